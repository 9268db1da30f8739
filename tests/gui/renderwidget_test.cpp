// The render widget under Qt's offscreen platform: frames drawn into the headless back buffer.
#include "gui/dockwidgets/renderview/renderwidget.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPaintEvent>
#include <cmath>

#include "engine/graphics_dx11.hpp"
#include "system/array.hpp"

namespace {

void Paint(tRenderWidget& w) {
  QPaintEvent e(w.rect());
  QCoreApplication::sendEvent(&w, &e);
}

tU32 BackPixel(tU32 x, tU32 y) {
  tArray<tU32> px;
  EXPECT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
  return px[y * g_graphics->GetWidth() + x];
}

TEST(RenderWidget, NoOperatorShowsThePaletteWindowColourAsSeen) {
  tRenderWidget w(nullptr);
  Paint(w);
  const QColor c = w.palette().brush(QPalette::Window).color();
  const tU32 p = BackPixel(5, 5);
  const int want[3] = {c.red(), c.green(), c.blue()};
  for (int i = 0; i < 3; i++) {
    const int got = int((p >> (8 * i)) & 0xFF);
    EXPECT_LE(got, want[i] + 1) << i;
    EXPECT_GE(got, want[i] - 9) << i;
  }
  EXPECT_EQ(w.getOperator(), nullptr);
}

TEST(RenderWidget, ACaptureRunPaintsNothing) {
  tRenderWidget w(nullptr);
  g_graphics->FreshRenderState();
  g_graphics->Clear(tClear_Colour, tColor(0, 0, 255, 255));
  w.setCaptureRunning(true);
  Paint(w);
  EXPECT_EQ(BackPixel(5, 5) & 0xFFFFFF, 0xFF0000u);
}

}  // namespace
