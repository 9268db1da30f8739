// The render view under Qt's offscreen platform: the events it turns into the render widget's
// operator, gizmo operator, time and frames, and the figures it keeps for the status bar.
#include "gui/dockwidgets/renderview/renderview.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "system/array.hpp"

namespace {

void Broadcast(tEventType type, tOp* op = nullptr) {
  tEventManager::instance()->broadcast(tEvent(type, op));
}

tU32 BackPixel(tU32 x, tU32 y) {
  tArray<tU32> px;
  EXPECT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
  return px[y * g_graphics->GetWidth() + x] & 0xFFFFFFu;
}

class RenderViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As under a main window: the engine and the document outlive the views.
    tEngineWidget::setEngineKept(true);
    view.reset(new RenderView(nullptr));
    page = g_demoDoc->AddPage();
    fill = page->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(3, 1));
    tI32* size = fill->GetIntBase(0);
    size[0] = size[1] = 64;
    tI32* colour = fill->GetIntBase(1);
    colour[0] = 255;
    colour[1] = colour[2] = 0;  // red
    fill->SetChanged(true);
    adjust = page->AddOp("Bitmap", "Adjust", tPoint(0, 1), tPoint(3, 1));
    g_demoDoc->ConnectPages();
  }
  void TearDown() override {
    Broadcast(ProjectReset);
    view.reset();
    tEngineWidget::setEngineKept(false);
  }
  tRenderWidget& widget() { return *view->getRenderWidget(); }
  std::unique_ptr<RenderView> view;
  tOpPage* page = nullptr;
  tOp* fill = nullptr;
  tOp* adjust = nullptr;
};

TEST_F(RenderViewTest, ShowsAndSelectsWhatTheEventsName) {
  Broadcast(OpShow, fill);
  EXPECT_EQ(widget().getOperator(), fill);
  EXPECT_EQ(view->renderWidget.shownOp, fill);
  EXPECT_GT(view->renderWidget.stackUpdateMs, 0.0f);
  Broadcast(OpSelected, adjust);
  EXPECT_EQ(widget().getGizmoOperator(), adjust);
  Broadcast(OpSelected);  // nothing selected: the shown operator's gizmo
  EXPECT_EQ(widget().getGizmoOperator(), fill);
  Broadcast(DemoOpEdit, adjust);
  EXPECT_EQ(widget().getOperator(), adjust);
  tEventManager::instance()->broadcast(tEvent(TimeChanged, 12.5f));
  EXPECT_EQ(widget().getTime(), 12.5f);
}

TEST_F(RenderViewTest, RemovingTheShownAndSelectedOperatorLeavesNeither) {
  Broadcast(OpShow, fill);
  Broadcast(OpSelected, fill);
  Broadcast(OpRemoved, adjust);  // another one: nothing changes
  EXPECT_EQ(widget().getOperator(), fill);
  Broadcast(OpRemoved, fill);
  EXPECT_EQ(widget().getOperator(), nullptr);
  EXPECT_EQ(widget().getGizmoOperator(), nullptr);
  EXPECT_EQ(view->renderWidget.shownOp, nullptr);
  // A view made later does not bring it back.
  view.reset(new RenderView(nullptr));
  EXPECT_EQ(widget().getOperator(), nullptr);
}

TEST_F(RenderViewTest, TicksDrawFramesExceptDuringACapture) {
  Broadcast(OpShow, fill);
  Broadcast(RenderTick);
  EXPECT_EQ(BackPixel(20, 20), 0x0000FFu);
  Broadcast(CaptureStarted);
  g_graphics->FreshRenderState();
  g_graphics->Clear(tClear_Colour, tColor(0, 255, 0, 255));
  Broadcast(RenderTick);
  EXPECT_EQ(BackPixel(20, 20), 0x00FF00u);
  Broadcast(CaptureStopped);
  Broadcast(RenderTick);
  EXPECT_EQ(BackPixel(20, 20), 0x0000FFu);
}

TEST_F(RenderViewTest, AViewRecreatedByAProfileSwitchShowsTheSameBitmapAgain) {
  Broadcast(OpShow, adjust);
  Broadcast(RenderTick);
  ASSERT_EQ(BackPixel(20, 20), 0x0000FFu);
  view.reset();  // the profile switched away: no render view
  ASSERT_NE(g_demoDoc, nullptr);
  EXPECT_EQ(g_demoDoc->FindOp(adjust->id), adjust);
  g_graphics->FreshRenderState();
  g_graphics->Clear(tClear_Colour, tColor(0, 255, 0, 255));
  view.reset(new RenderView(nullptr));  // and back
  EXPECT_EQ(widget().getOperator(), adjust);
  EXPECT_EQ(view->renderWidget.shownOp, adjust);
  Broadcast(RenderTick);
  EXPECT_EQ(BackPixel(20, 20), 0x0000FFu);
}

}  // namespace
