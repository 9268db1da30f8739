// The engine widget on real X11 windows in the test program's own Xvfb: the device presents
// into the widget's native window through an EGL window surface.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThread>
#include <memory>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "platform/gpu/window.hpp"
#include "system/array.hpp"

namespace {

// Shows the widget at 320 x 200 and waits until the server has mapped it.
void ShowAndSettle(QWidget& widget) {
  widget.resize(320, 200);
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

}  // namespace
