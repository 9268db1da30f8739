// The render view under Qt's offscreen platform: the events it turns into the render widget's
// operator, gizmo operator, time and frames, and the figures it keeps for the status bar.
#include "gui/dockwidgets/renderview/renderview.hpp"

#include <gtest/gtest.h>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QTest>
#include <memory>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/renderview/timelineview.hpp"
#include "gui/editorsettings.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "system/array.hpp"

namespace {

void Broadcast(tEventType type, tOp* op = nullptr) {
  tEventManager::instance()->broadcast(tEvent(type, op));
}

// Reads the whole back buffer and picks one pixel, with the buffer's width as the row stride. Red
// is in the low byte and the alpha byte is masked off, so red reads 0x0000FF and green 0x00FF00.
tU32 BackPixel(tU32 x, tU32 y) {
  tArray<tU32> px;
  EXPECT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
  return px[y * g_graphics->GetWidth() + x] & 0xFFFFFFu;
}

// Gives the tests a live view and a page with a 64 x 64 red Fill and an Adjust beneath it; each
// test picks what is shown by broadcasting.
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
    // Adjust lies in the row right below Fill with the same column and width, and ConnectPages
    // links them from these positions. It passes the red through at its default settings, which
    // the profile switch test relies on.
    adjust = page->AddOp("Bitmap", "Adjust", tPoint(0, 1), tPoint(3, 1));
    g_demoDoc->ConnectPages();
  }
  void TearDown() override {
    // The reset goes out while the view still exists to hear it; only then is the view destroyed
    // and the engine no longer kept.
    Broadcast(ProjectReset);
    view.reset();
    tEngineWidget::setEngineKept(false);
  }
  // Looks the widget up through the current view, so the result is right again after a test
  // replaces the view; a reference held across view.reset() would dangle.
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
  // No tick has been sent yet: showing an operator processes and times its stack at once.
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
  // Green serves as a marker: a tick that drew would put the bitmap's red back at (20, 20).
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
  // Wipes the red of the earlier frame, so the last check passes only if the new view draws.
  g_graphics->FreshRenderState();
  g_graphics->Clear(tClear_Colour, tColor(0, 255, 0, 255));
  view.reset(new RenderView(nullptr));  // and back
  // No event was sent to the new view: it takes up the operator last shown by itself.
  EXPECT_EQ(widget().getOperator(), adjust);
  EXPECT_EQ(view->renderWidget.shownOp, adjust);
  Broadcast(RenderTick);
  EXPECT_EQ(BackPixel(20, 20), 0x0000FFu);
}

// Records the times of the TimeChanged broadcasts.
struct tTimeListener : tEventListener {
  tTimeListener() { tEventManager::instance()->addListener(TimeChanged, this); }
  void onEvent(tEvent event) override { times.push_back(event.value); }
  std::vector<tF32> times;
};

TEST_F(RenderViewTest, TypingATimeBroadcastsItAndTimesFromElsewhereShowInTheField) {
  view->m_timelineView->setMaxTime(600.0f);
  tTimeListener listener;
  view->m_timeEdit->setFocus();
  view->m_timeEdit->setCursorPosition(0);
  // The six digits fill minutes, seconds and hundredths and the cursor skips the colons: 1 x 60 +
  // 30 + 0.50 = 90.5 s.
  QTest::keyClicks(view->m_timeEdit, "013050");
  EXPECT_EQ(view->m_timeEdit->text(), QString("01:30:50"));
  ASSERT_FALSE(listener.times.empty());
  EXPECT_FLOAT_EQ(listener.times.back(), 90.5f);
  EXPECT_FLOAT_EQ(view->m_timelineView->getTime(), 90.5f);
  EXPECT_FLOAT_EQ(widget().getTime(), 90.5f);

  // Beyond the timeline: every view hears the clamped time, and the field shows it.
  view->m_timeEdit->selectAll();
  // The digits stand for 99 x 60 + 99 + 0.99 = 6039.99 s, far above the 600 s set above.
  QTest::keyClicks(view->m_timeEdit, "999999");
  EXPECT_FLOAT_EQ(listener.times.back(), 600.0f);
  EXPECT_FLOAT_EQ(widget().getTime(), 600.0f);
  EXPECT_EQ(view->m_timeEdit->text(), QString("10:00:00"));

  // The field cuts to hundredths and doesn't round, 75.257 giving 15.25 s after the minute, while
  // the timeline keeps the full value.
  tEventManager::instance()->broadcast(tEvent(TimeChanged, 75.257f));
  EXPECT_EQ(view->m_timeEdit->text(), QString("01:15:25"));
  EXPECT_FLOAT_EQ(view->m_timelineView->getTime(), 75.257f);
  // Cutting also keeps 59.999 below the next minute, and 6039.99 shows that minutes may take three
  // digits: 100 x 60 + 39.99.
  const struct {
    tF32 time;
    const char* text;
  } cases[] = {{0.0f, "00:00:00"}, {59.999f, "00:59:99"}, {6039.99f, "100:39:99"}};
  for (const auto& c : cases) EXPECT_EQ(RenderView::formatTime(c.time), QString(c.text));
}

TEST_F(RenderViewTest, TheTimeFieldShowsTheTimeTheTimelineHolds) {
  // Row by row: 013050 is 90.5 s and stops at 30; 203000 is 20 x 60 + 30 = 1230 s and stops at
  // 600; with a maximum of 0 even 0.01 s becomes 0.
  const struct {
    tF32 maximum;
    const char* typed;
    const char* shown;
    tF32 time;
  } cases[] = {
      {30.0f, "013050", "00:30:00", 30.0f},   // above the end: the end
      {30.0f, "002512", "00:25:12", 25.12f},  // within: as typed
      {600.0f, "203000", "10:00:00", 600.0f},
      {0.0f, "000001", "00:00:00", 0.0f},
  };
  for (const auto& c : cases) {
    view->m_timelineView->setMaxTime(c.maximum);
    view->m_timeEdit->setFocus();
    view->m_timeEdit->selectAll();
    QTest::keyClicks(view->m_timeEdit, c.typed);
    EXPECT_EQ(view->m_timeEdit->text(), QString(c.shown)) << c.typed;
    EXPECT_NEAR(view->m_timelineView->getTime(), c.time, 1e-4f) << c.typed;
    EXPECT_EQ(view->m_timeEdit->text(), RenderView::formatTime(widget().getTime())) << c.typed;
  }
}

TEST_F(RenderViewTest, ASequencersLengthIsTheTimelinesMaximumUntilAnotherKindIsShown) {
  tOp* overlay = page->AddOp("Sequencer", "Overlay", tPoint(0, 2), tPoint(3, 1));
  // The two floats add up to the maximum expected below: 32 + 10 = 42.
  overlay->GetFloatBase(0)[0] = 32.0f;
  overlay->GetFloatBase(1)[0] = 10.0f;
  overlay->SetChanged(true);
  g_demoDoc->ConnectPages();
  // Taken before a sequencer is shown, so it is the value that showing a bitmap must bring back.
  const tF32 settings = view->m_timelineView->getMaxTime();
  EXPECT_FLOAT_EQ(settings, tEditorSettings().timelineMaximum);
  Broadcast(OpShow, overlay);
  EXPECT_FLOAT_EQ(view->m_timelineView->getMaxTime(), 42.0f);
  Broadcast(OpShow, fill);
  EXPECT_FLOAT_EQ(view->m_timelineView->getMaxTime(), settings);

  // The edited demo's operator is forgotten when it goes.
  Broadcast(DemoOpEdit, overlay);
  EXPECT_EQ(view->m_timelineView->getDemoOp(), overlay);
  Broadcast(OpRemoved, overlay);
  EXPECT_EQ(view->m_timelineView->getDemoOp(), nullptr);
  EXPECT_EQ(widget().getOperator(), nullptr);
}

TEST_F(RenderViewTest, SpacePlaysOnlyWhileTheFocusIsInsideTheView) {
  QWidget window;
  QHBoxLayout* layout = new QHBoxLayout(&window);
  QLineEdit* elsewhere = new QLineEdit(&window);
  layout->addWidget(elsewhere);
  view->setParent(&window);
  layout->addWidget(view.get());
  window.show();
  // Keyboard focus only takes effect in the active window, so this comes before the setFocus
  // calls.
  QApplication::setActiveWindow(&window);
  EXPECT_FALSE(view->m_cbDemoLoop->isChecked());
  EXPECT_FALSE(view->m_timelineView->isLooping());

  elsewhere->setFocus();
  QTest::keyClick(elsewhere, Qt::Key_Space);
  EXPECT_FALSE(view->m_timelineView->isPlaying());
  widget().setFocus();
  QTest::keyClick(&widget(), Qt::Key_Space);
  EXPECT_TRUE(view->m_timelineView->isPlaying());
  EXPECT_TRUE(view->m_btnDemoPlayPause->isChecked());
  QTest::keyClick(&widget(), Qt::Key_Space);
  EXPECT_FALSE(view->m_timelineView->isPlaying());
  view->m_cbDemoLoop->click();
  EXPECT_TRUE(view->m_timelineView->isLooping());
  // The window would delete the view as its child when it goes out of scope, and the fixture's
  // unique_ptr would delete it again.
  view->setParent(nullptr);
}

}  // namespace
