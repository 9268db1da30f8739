// The previews of a sequencer entry on llvmpipe (the engine widget's headless device): nothing
// but the checker while the entry's tree awaits its first run, then one picture per visible
// slot, each the entry at its slot's time as a direct run of the sequencer draws it, and a
// slot scrolled into view gets its own; the render widget's state and the pool come back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>

#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "gui/dockwidgets/sequencerview/demoseqview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/oppage.hpp"

namespace {

// The entry at time as 32 x 32 BGRA pixels, rendered directly.
QImage Direct(tOp* entry, tF32 time) {
  entry->Process(time, nullptr, nullptr);
  tTexture2dDx11* color = g_renderTargetPool->AcquireTarget(32, 32, tTexFormat_RGBA8_SRGB, false);
  tTexture2dDx11* depth = g_renderTargetPool->AcquireDepthTarget(32, 32);
  static_cast<tSeqOpResult*>(entry->GetResult())->Run(time, color, depth, nullptr);
  tArray<tU32> px;
  EXPECT_TRUE(g_graphics->ReadTexture2d(color, px));
  g_renderTargetPool->Release(depth);
  g_renderTargetPool->Release(color);
  QImage image(32, 32, QImage::Format_ARGB32);
  for (int i = 0; i < 32 * 32; i++) {
    const tU32 p = px[tU32(i)];
    image.setPixel(i % 32, i / 32, (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu));
  }
  return image;
}

int HeldPoolTargets() {
  int held = 0;
  for (const tRenderTargetPoolEntry& e : g_renderTargetPool->GetEntries()) held += e.references > 0;
  return held;
}

TEST(SequencerPreview, SlotsShowTheirOwnTimesOnceTheTreeHasRun) {
  tEngineWidget engine(nullptr);
  ASSERT_TRUE(g_graphics && g_demoDoc);
  {
    tOpPage* page = g_demoDoc->AddPage(0);
    tOp* fill = page->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(3, 1));
    tOp* overlay = page->AddOp("Sequencer", "Overlay", tPoint(0, 1), tPoint(3, 1));
    tOp* demo = page->AddOp("Misc", "Demo", tPoint(0, 2), tPoint(3, 1));
    ASSERT_TRUE(fill && overlay && demo);
    fill->GetIntBase(0)[0] = fill->GetIntBase(0)[1] = 4;
    const tI32 rgba[4] = {200, 40, 10, 255};
    for (int i = 0; i < 4; i++) fill->GetIntBase(1)[i] = rgba[i];
    *overlay->GetFloatBase(1) = 40;  // 400 px at 10 px/s: 10 slots
    g_demoDoc->ConnectPages();
    for (tOp* op : page->ops) op->SetChanged(true);

    tDemoSeqView view(nullptr);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.resize(300, 200);
    view.show();
    view.setDemoOp(demo);
    QApplication::processEvents();
    tDemoSeqItem* entry = view.getEntries().first();
    ASSERT_EQ(10, entry->slotCount());
    QImage shot(view.viewport()->size(), QImage::Format_ARGB32);
    view.viewport()->render(&shot);
    for (int j = 0; j < 10; j++) EXPECT_FALSE(entry->hasPreview(j)) << j;  // the checker

    ASSERT_EQ(1, demo->Process(0, nullptr, nullptr));
    const int heldBefore = HeldPoolTargets();
    g_graphics->GetRenderState().scissor = tRect(1, 2, 3, 4);
    view.viewport()->render(&shot);
    const tRect scissor = g_graphics->GetRenderState().scissor;  // the widget's state is back
    EXPECT_TRUE(scissor.x0 == 1 && scissor.y0 == 2 && scissor.x1 == 3 && scissor.y1 == 4);
    EXPECT_EQ(heldBefore, HeldPoolTargets());              // both preview targets went back
    const int last = (view.viewport()->width() - 4) / 36;  // slots starting inside the view
    for (int j = 0; j < 10; j++) EXPECT_EQ(j <= last, entry->hasPreview(j)) << j;
    EXPECT_EQ(Direct(overlay, entry->slotTime(0)),
              entry->preview(0).toImage().convertToFormat(QImage::Format_ARGB32));

    view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
    QApplication::processEvents();
    view.viewport()->render(&shot);
    ASSERT_TRUE(entry->hasPreview(9));
    EXPECT_EQ(Direct(overlay, entry->slotTime(9)),
              entry->preview(9).toImage().convertToFormat(QImage::Format_ARGB32));
    const QRgb centre = entry->preview(9).toImage().pixel(16, 16);  // the fill's orange
    EXPECT_GT(qRed(centre), qGreen(centre));
    EXPECT_GT(qGreen(centre), qBlue(centre));
    view.setDemoOp(nullptr);
  }
}

}  // namespace
