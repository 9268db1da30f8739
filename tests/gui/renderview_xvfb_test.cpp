// The engine widget on real X11 windows in the test program's own Xvfb: the device presents
// into the widget's native window through an EGL window surface. With TAVRIN_SCREENSHOT_DIR
// set, the render view's window showing a bitmap is saved there as "renderview-bitmap.png".
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QThread>
#include <memory>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/renderview/timelineview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "platform/gpu/window.hpp"
#include "system/array.hpp"

namespace {

// Shows the widget (320 x 200 unless told) and waits until the server has mapped it.
void ShowAndSettle(QWidget& widget, QSize size = QSize(320, 200)) {
  widget.resize(size);
  widget.show();
  for (int i = 0; i < 50; i++) {
    QApplication::processEvents();
    QThread::msleep(10);
  }
}

// Clears the back buffer to colour, presents it and compares the window with the read-back.
void ExpectPresented(tGpu::tWindowHandle window, const tColor& colour) {
  tArray<tU32> back;
  for (int i = 0; i < 2; ++i) {  // the first swap of a new surface may not reach the server
    g_graphics->BeginFrame();
    g_graphics->FreshRenderState();
    g_graphics->Clear(tClear_Colour | tClear_Depth, colour);
    ASSERT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), back));
    g_graphics->EndFrame();
  }
  std::vector<uint32_t> shown;
  ASSERT_TRUE(tGpu::ReadWindowPixels(window, 0, 0, 320, 200, &shown));
  ASSERT_EQ(shown.size(), size_t(back.count));
  int wrong = 0;
  for (size_t i = 0; i < shown.size(); i++) {
    const tU32 b = back[tU32(i)];  // red, green, blue, alpha bytes
    const uint32_t rgb = ((b & 0xFF) << 16) | (b & 0xFF00) | ((b >> 16) & 0xFF);
    wrong += (shown[i] & 0xFFFFFF) != rgb;
  }
  EXPECT_EQ(wrong, 0) << "window " << std::hex << shown[0] << ", back buffer " << back[0];
}

TEST(EngineWidgetXvfb, PresentsIntoItsOwnWindowAndALaterWidgetsWindow) {
  tEngineWidget::setEngineKept(true);
  auto first = std::make_unique<tEngineWidget>(nullptr);
  ShowAndSettle(*first);
  ASSERT_NE(g_graphics, nullptr);
  const tGpu::tWindowHandle firstWindow = tGpu::tWindowHandle(first->winId());
  EXPECT_EQ(g_graphics->GetWindow(), firstWindow);
  ExpectPresented(firstWindow, tColor(200, 40, 10, 255));

  // a profile switch: the new view's window takes over before the old one goes
  tEngineWidget second(nullptr);
  ShowAndSettle(second);
  first.reset();
  const tGpu::tWindowHandle secondWindow = tGpu::tWindowHandle(second.winId());
  EXPECT_EQ(g_graphics->GetWindow(), secondWindow);
  ExpectPresented(secondWindow, tColor(20, 180, 90, 255));
  tEngineWidget::setEngineKept(false);
}

// Window pixels (0xRRGGBB) as a PNG in $TAVRIN_SCREENSHOT_DIR; nothing when it is unset.
void SaveWindow(const std::vector<uint32_t>& pixels, int w, int h, const char* file) {
  const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
  if (dir.isEmpty()) return;
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) image.setPixel(x, y, pixels[size_t(y) * size_t(w) + size_t(x)]);
  EXPECT_TRUE(image.save(QString::fromLocal8Bit(dir) + "/" + file)) << file;
}

TEST(RenderViewXvfb, AShownBitmapReachesTheWindowUpright) {
  tEngineWidget::setEngineKept(true);
  {
    RenderView view(nullptr);
    ShowAndSettle(view, QSize(480, 300));
    tRenderWidget& widget = *view.getRenderWidget();
    const int w = widget.width(), h = widget.height();
    ASSERT_GT(w, 80);
    ASSERT_GT(h, 80);
    EXPECT_EQ(g_graphics->GetWidth(), tU32(w));
    tOp* fill = g_demoDoc->AddPage()->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(3, 1));
    tI32* size = fill->GetIntBase(0);
    size[0] = size[1] = 64;
    tI32* colour = fill->GetIntBase(1);
    colour[0] = 255;
    colour[1] = colour[2] = 0;
    fill->SetChanged(true);
    g_demoDoc->ConnectPages();
    tEventManager::instance()->broadcast(tEvent(OpShow, fill));
    for (int i = 0; i < 2; i++) tEventManager::instance()->broadcast(tEvent(RenderTick));

    std::vector<uint32_t> shown;
    const tGpu::tWindowHandle window = tGpu::tWindowHandle(widget.winId());
    ASSERT_TRUE(tGpu::ReadWindowPixels(window, 0, 0, tU32(w), tU32(h), &shown));
    auto at = [&](int x, int y) { return shown[size_t(y) * size_t(w) + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(10, 10), 0xFF0000u);
    EXPECT_EQ(at(73, 73), 0xFF0000u);
    EXPECT_NE(at(9, 9), 0xFF0000u);
    EXPECT_NE(at(74, 74), 0xFF0000u);
    EXPECT_NE(at(10, h - 11), 0xFF0000u);  // not mirrored to the bottom

    SaveWindow(shown, w, h, "renderview-bitmap.png");

    // The whole dock: the bitmap in the render widget's place above the control row.
    std::vector<uint32_t> dock;
    const int dw = view.width(), dh = view.height();
    ASSERT_TRUE(
        tGpu::ReadWindowPixels(tGpu::tWindowHandle(view.winId()), 0, 0, tU32(dw), tU32(dh), &dock));
    const QPoint origin = widget.mapTo(&view, QPoint(0, 0));
    EXPECT_EQ(dock[size_t(origin.y() + 20) * size_t(dw) + size_t(origin.x() + 20)] & 0xFFFFFF,
              0xFF0000u);
    const int row = view.m_timelineView->mapTo(&view, QPoint(0, 0)).y() + 4;
    int changes = 0;
    for (int x = 1; x < dw; x++)
      changes += dock[size_t(row) * size_t(dw) + size_t(x)] !=
                 dock[size_t(row) * size_t(dw) + size_t(x - 1)];
    EXPECT_GT(changes, 4);  // the ruler's labels and ticks, the field, the buttons
    SaveWindow(dock, dw, dh, "renderview-dock.png");

    // The default cube as the mesh view shows it after a viewport reset.
    tOp* cube = fill->page->AddOp("Mesh", "Cube", tPoint(4, 0), tPoint(3, 1));
    g_demoDoc->ConnectPages();
    tEventManager::instance()->broadcast(tEvent(OpShow, cube));
    for (QAction* a : widget.actions())
      if (a->text() == "Reset viewport") a->trigger();
    for (int i = 0; i < 2; i++) tEventManager::instance()->broadcast(tEvent(RenderTick));
    ASSERT_TRUE(tGpu::ReadWindowPixels(window, 0, 0, tU32(w), tU32(h), &shown));
    EXPECT_GT((at(w / 2, h / 2) >> 8) & 0xFF, ((at(2, 2) >> 8) & 0xFF) + 40);
    SaveWindow(shown, w, h, "renderview-cube.png");
    tEventManager::instance()->broadcast(tEvent(ProjectReset));
  }
  tEngineWidget::setEngineKept(false);
}

}  // namespace
