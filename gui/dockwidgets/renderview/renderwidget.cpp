#include "gui/dockwidgets/renderview/renderwidget.hpp"

#include <QApplication>
#include <QProgressBar>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <cmath>

#include "engine/deferredrenderer.hpp"
#include "engine/effect.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/sequencer.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opresults.hpp"
#include "system/timer.hpp"
#include "utils/profiler.hpp"

namespace {

const tU32 kSamplerPointWrap = 0x31;  // point filtering, wrap in U and V
// Set by whichever render widget put up the wait cursor of the running update.
bool g_waitCursorShown = false;

bool HasArea(const tTexture2dDx11* texture) {
  return texture && texture->width > 0 && texture->height > 0;
}

}  // namespace

tRenderWidget::tRenderWidget(QWidget* parent) : tEngineWidget(parent) {
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_progressBar = new QProgressBar(this);
  m_progressBar->setTextVisible(false);
  m_progressBar->setRange(0, 100);
  m_progressBar->hide();
  layout->addWidget(m_progressBar, 1);

  // Black where column and row square agree, else white.
  tU32 pixels[64 * 64];
  for (tU32 y = 0; y < 64; y++)
    for (tU32 x = 0; x < 64; x++) pixels[y * 64 + x] = (x / 32 == y / 32) ? 0xFF000000u : ~0u;
  m_checkerboard = g_graphics->AddTexture2d(64, 64, tTexture_NoMips, tTexFormat_RGBA8);
  g_graphics->UpdateTexture2d(m_checkerboard, pixels);
}

tRenderWidget::~tRenderWidget() {
  _endProgress();
  if (g_graphics) g_graphics->RemoveTexture2d(m_checkerboard);
}

void tRenderWidget::setOperator(tOp* op) {
  if (op == m_op) return;
  m_op = op;
  m_updated = true;
  if (!op) return;
  _renderOp();
}

void tRenderWidget::setBitmapView(bool tiled, bool visualizeAlpha, tF32 zoom, tI32 offsetX,
                                  tI32 offsetY) {
  m_tiled = tiled;
  m_visualizeAlpha = visualizeAlpha;
  m_zoom = zoom;
  m_offsetX = offsetX;
  m_offsetY = offsetY;
}

void tRenderWidget::paintEvent(QPaintEvent*) {
  // One engine widget presents at a time; a capture renders on its own.
  if (m_captureRunning || !isPresenting() || !g_graphics) return;
  g_graphics->BeginFrame();
  _renderOp();
  g_graphics->EndFrame();
  if (g_mainProfiler) g_mainProfiler->GetGpuThread().NextFrame();
}

void tRenderWidget::resizeEvent(QResizeEvent* event) {
  tEngineWidget::resizeEvent(event);
  const QSize s = event->size();
  if (s.width() > 0 && s.height() > 0 && g_graphics && isPresenting())
    g_graphics->Resize(tU32(s.width()), tU32(s.height()));
}

bool tRenderWidget::progressCallback(tU32 done, tU32 total, void* user) {
  tRenderWidget* w = static_cast<tRenderWidget*>(user);
  if (total == 0) return true;  // nothing to run: no percentage to show
  const tU32 percent = tU32(tF32(done) / tF32(total) * 100.0f);
  if (percent == 0) w->m_progressStartMs = tTimer::GetTimeMs();
  if (tTimer::GetTimeMs() - w->m_progressStartMs < 250) return true;
  w->m_progressBar->show();
  w->m_progressBar->setValue(int(percent));
  if (!g_waitCursorShown) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    g_waitCursorShown = true;
  }
  if (percent >= 100) w->_endProgress();
  return true;
}

bool tRenderWidget::progressShown() const { return m_progressBar->isVisible(); }

void tRenderWidget::_endProgress() {
  m_progressBar->hide();
  if (g_waitCursorShown) {
    QApplication::restoreOverrideCursor();
    g_waitCursorShown = false;
  }
}

void tRenderWidget::_renderOp() {
  tPROFILE_CPU("tRenderWidget::_renderOp");
  if (!m_op || m_op->error != tOpError::None) {
    _renderEmpty();
    m_updated = false;
    return;
  }
  const tI64 before = tTimer::GetTicks();
  const tI32 processed = m_op->Process(m_time, &progressCallback, this);
  // A cancelled or failed run never reaches 100 %: the cursor goes back here.
  _endProgress();
  if (processed == 1) {
    m_stackUpdateMs =
        tF32(double(tTimer::GetTicks() - before) / double(tTimer::GetFrequency()) * 1000.0);
    m_updated = true;
  }
  tIOpResult* result = m_op->GetResult();
  if (!result) {
    _renderEmpty();
    m_updated = false;
    return;
  }
  tTexture2dDx11* back = g_graphics->GetBackBufferTarget();
  tTexture2dDx11* depth = g_graphics->GetDefaultDepthTarget();
  switch (tOpResultType(m_op->GetResultType())) {
    case tOpResultType::Bitmap:
      _renderBitmapOp(static_cast<tBmpOpResult*>(result)->texture);
      break;
    case tOpResultType::RenderTarget:
      _renderRenderTargetOp(static_cast<tR2tOpResult*>(result)->colorTarget);
      break;
    case tOpResultType::Effect: {
      tPROFILE_CPU("tRenderWidget::_renderPostFxOp");
      tPROFILE_GPU("tRenderWidget::_renderPostFxOp");
      tIEffect* effect = static_cast<tFxOpResult*>(result)->effect;
      if (effect) {
        effect->Render(m_time, back, depth);
      } else {
        _renderEmpty();
      }
      break;
    }
    case tOpResultType::Sequencer:
      static_cast<tSeqOpResult*>(result)->Run(m_time, back, depth, nullptr);
      break;
    case tOpResultType::Demo:
      static_cast<tDemoOpResult*>(result)->Render(m_time, back, depth);
      break;
    default:
      _renderEmpty();
      break;
  }
  m_updated = false;
}

void tRenderWidget::_renderEmpty() {
  g_graphics->FreshRenderState();
  // The palette colour is meant as seen: the sRGB target encodes it again on the way out.
  const QColor c = palette().brush(QPalette::Window).color();
  auto linear = [](tF32 v) { return tU8(std::pow(v, 2.2f) * 255.0f); };
  const tColor colour(linear(tF32(c.redF())), linear(tF32(c.greenF())), linear(tF32(c.blueF())),
                      255);
  g_graphics->Clear(tClear_Colour | tClear_Depth | tClear_Stencil, colour);
}

void tRenderWidget::_renderBitmapOp(tTexture2dDx11* texture) {
  _renderEmpty();
  if (!HasArea(texture)) return;
  const tF32 W = tF32(g_graphics->GetWidth()), H = tF32(g_graphics->GetHeight());
  tRenderState& s = g_graphics->FreshRenderState();
  s.samplers[0] = kSamplerPointWrap;
  if (m_visualizeAlpha)
    g_deferredRenderer->RenderQuad(tRect(0, 0, tI32(W), tI32(H)), tI32(W), tI32(H), m_checkerboard,
                                   tVector2(W / 64.0f, H / 64.0f), tVector2(0.0f, 0.0f));
  s.blendMode = tU16(tBlend_Alpha);
  s.alphaBlendMode = 0xFFFF;
  const tF32 m = m_tiled ? 3.0f : 1.0f;
  const tF32 w = tF32(texture->width) * m_zoom * m, h = tF32(texture->height) * m_zoom * m;
  const tI32 left = m_offsetX;
  const tI32 bottom = tI32(H - h - tF32(m_offsetY));
  const tI32 right = tI32(w + tF32(m_offsetX));
  const tI32 top = tI32(tF32(bottom) + h);
  g_deferredRenderer->RenderQuad(tRect(left, bottom, right, top), tI32(W), tI32(H), texture,
                                 tVector2(m, m), tVector2(0.0f, 0.0f));
}

void tRenderWidget::_renderRenderTargetOp(tTexture2dDx11* texture) {
  _renderEmpty();
  if (!HasArea(texture)) return;
  const tI32 W = tI32(g_graphics->GetWidth()), H = tI32(g_graphics->GetHeight());
  g_graphics->FreshRenderState();
  const tF32 h = tF32(texture->height) * m_zoom;
  const tI32 bottom = H - tI32(h) - 8;
  const tRect rect(8, bottom, tI32(tF32(texture->width) * m_zoom + 8.0f), tI32(tF32(bottom) + h));
  g_deferredRenderer->RenderQuad(rect, W, H, texture, tVector2(1.0f, 1.0f), tVector2(0.0f, 0.0f));
}
