// The timeline under Qt's offscreen platform: the play clock (a fake seconds clock), wrap, loop
// and clamp, the demo's song player, the mouse seek and loop region, and the ruler's layout.
#include "gui/dockwidgets/renderview/timelineview.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QSignalSpy>
#include <memory>

#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"

namespace {

// Seconds as the timeline sees them. Time moves only when a test changes this, which makes the
// play results exact.
double g_seconds = 0.0;
double FakeClock() { return g_seconds; }

// The button is the one that caused the event and held is the set still down: a move has no button
// of its own, a release no longer holds its button. The event is handled before this returns.
void Mouse(QWidget& w, QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons held) {
  QMouseEvent e(type, QPointF(x, 5), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

class TimelineTest : public ::testing::Test {
 protected:
  // The clock is in place before the view is built and starts away from zero. With a width of 600
  // and the initial maximum of 300 s, one pixel is half a second.
  void SetUp() override {
    g_seconds = 100.0;
    tTimelineView::setClock(&FakeClock);
    timeline.reset(new tTimelineView(nullptr));
    timeline->resize(600, 30);
  }
  void TearDown() override {
    timeline.reset();
    tTimelineView::setClock(nullptr);
  }
  // Plays for that many seconds in one tick.
  void Advance(double seconds) {
    g_seconds += seconds;
    timeline->playTick();
  }
  std::unique_ptr<tTimelineView> timeline;
};

// From 299, half a second gives 299.5; one more would be 300.5, which becomes 0 and not the excess
// 0.5. The next tick counts on from there to 2. Each of the three ticks emits one signal, while
// setTime and the toggle before them add none to the count.
TEST_F(TimelineTest, PlayingPastTheMaximumWrapsToZeroWithoutLooping) {
  EXPECT_FALSE(timeline->isLooping());
  timeline->setTime(299.0f);
  timeline->OnTogglePlayPause();
  EXPECT_TRUE(timeline->isPlaying());
  QSignalSpy spy(timeline.get(), &tTimelineView::OnTimeChanged);
  Advance(0.5);
  EXPECT_FLOAT_EQ(timeline->getTime(), 299.5f);
  Advance(1.0);
  EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
  Advance(2.0);
  EXPECT_FLOAT_EQ(timeline->getTime(), 2.0f);
  ASSERT_EQ(spy.count(), 3);
  EXPECT_FLOAT_EQ(spy.last().at(0).toFloat(), 2.0f);
  timeline->OnTogglePlayPause();
  EXPECT_FALSE(timeline->isPlaying());

  // At the maximum, play restarts at 0 on the first tick.
  timeline->OnSkipForward();
  EXPECT_FLOAT_EQ(timeline->getTime(), 300.0f);
  timeline->OnTogglePlayPause();
  Advance(0.01);
  EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
}

TEST_F(TimelineTest, TheLoopRegionBoundsPlayingAndTheSongIsNotSeekedByAWrap) {
  tEngineWidget engine(nullptr);  // the demo result's sequencer needs the device
  tOp demo(FindOpDescriptor("Misc", "Demo"));
  tDemoOpResult* result = new tDemoOpResult();
  demo.result = result;
  tWlPlayer& player = result->song.player;
  timeline->setDemoOp(&demo);

  timeline->setLoopRegion(10.0f, 20.0f);
  timeline->setTime(25.0f);
  timeline->OnToggleLooping();  // the toggle does not clamp
  EXPECT_FLOAT_EQ(timeline->getTime(), 25.0f);
  timeline->OnTogglePlayPause();
  EXPECT_FALSE(player.IsPlaying());  // the first tick starts it
  // The tick moves 25 to 25.01, past the region's end at 20, so the time goes to the loop start at
  // 10. The song is started in the same tick, with the time from before it.
  Advance(0.01);
  EXPECT_FLOAT_EQ(timeline->getTime(), 10.0f);
  EXPECT_TRUE(player.IsPlaying());
  EXPECT_FLOAT_EQ(player.GetSongTime(), 25.0f);  // the time before that tick
  timeline->OnTogglePlayPause();
  EXPECT_FALSE(player.IsPlaying());

  timeline->setTime(12.0f);
  // Setting the time while paused moves the song as well, unlike the wrap further down.
  EXPECT_FLOAT_EQ(player.GetSongTime(), 12.0f);  // a seek
  timeline->OnTogglePlayPause();
  // The player's song time stands still here, so it shows seeks alone: it must stay at 12 while
  // the timeline goes to 17 and then, by 17 + 4 = 21, wraps to 10.
  Advance(5.0);
  EXPECT_FLOAT_EQ(timeline->getTime(), 17.0f);
  EXPECT_FLOAT_EQ(player.GetSongTime(), 12.0f);
  Advance(4.0);  // 21: back to the loop start, the song runs on
  EXPECT_FLOAT_EQ(timeline->getTime(), 10.0f);
  EXPECT_FLOAT_EQ(player.GetSongTime(), 12.0f);
  EXPECT_TRUE(player.IsPlaying());

  // A removed demo operator is forgotten and its song stopped.
  timeline->forgetDemoOp(&demo);
  EXPECT_EQ(timeline->getDemoOp(), nullptr);
  EXPECT_FALSE(player.IsPlaying());
  // The timeline is still playing, so this tick must not start the forgotten song again.
  Advance(1.0);
  EXPECT_FALSE(player.IsPlaying());
  timeline->OnTogglePlayPause();
}

// With looping on and no region marked, a tick of any length ends at 0, although playing goes on.
TEST_F(TimelineTest, LoopingWithoutARegionHoldsTheStart) {
  timeline->OnToggleLooping();
  timeline->OnTogglePlayPause();
  for (int i = 0; i < 3; i++) {
    Advance(1.0);
    EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
  }
  timeline->OnTogglePlayPause();
}

TEST_F(TimelineTest, SetTimeIgnoresTinyStepsAndTheMaximumMovesTheTimeOnlyDownwards) {
  timeline->setTime(100.0f);
  QSignalSpy spy(timeline.get(), &tTimelineView::OnTimeChanged);
  timeline->setTime(100.000005f);
  EXPECT_FLOAT_EQ(timeline->getTime(), 100.0f);
  EXPECT_EQ(spy.count(), 0);  // setTime emits nothing
  timeline->setTime(400.0f);
  EXPECT_FLOAT_EQ(timeline->getTime(), 300.0f);  // clamped to the maximum
  // Raising the maximum to 500 leaves the time at 300 and is silent. Lowering it to 42 pulls the
  // time down with it, and that forced change is announced once.
  timeline->setMaxTime(500.0f);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FLOAT_EQ(timeline->getTime(), 300.0f);
  timeline->setMaxTime(42.0f);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_FLOAT_EQ(spy.last().at(0).toFloat(), 42.0f);
  EXPECT_FLOAT_EQ(timeline->getTime(), 42.0f);
}

TEST_F(TimelineTest, TheMouseSeeksAndRightDragsMarkANormalisedLoopRegion) {
  QSignalSpy spy(timeline.get(), &tTimelineView::OnTimeChanged);
  Mouse(*timeline, QEvent::MouseButtonPress, 0, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
  // Pixel 599 of 600 is 599 / 600 * 300 = 299.5 s, so the last pixel falls just short of the
  // maximum.
  Mouse(*timeline, QEvent::MouseMove, 599, Qt::NoButton, Qt::LeftButton);
  EXPECT_FLOAT_EQ(timeline->getTime(), 599.0f / 600.0f * 300.0f);
  Mouse(*timeline, QEvent::MouseButtonRelease, 599, Qt::LeftButton, Qt::NoButton);
  Mouse(*timeline, QEvent::MouseButtonPress, 300, Qt::MiddleButton, Qt::MiddleButton);
  EXPECT_FLOAT_EQ(timeline->getTime(), 150.0f);
  Mouse(*timeline, QEvent::MouseButtonRelease, 300, Qt::MiddleButton, Qt::NoButton);
  // Press, move and press again: three seeks. The releases announce nothing, and the first press
  // counts although the time was already 0.
  EXPECT_EQ(spy.count(), 3);  // every seek announces the time, even one that finds it there

  // Dragged from right to left: 480 px is 240 s and 120 px is 60 s. The ends are swapped so that
  // the start is the smaller one.
  Mouse(*timeline, QEvent::MouseButtonPress, 480, Qt::RightButton, Qt::RightButton);
  Mouse(*timeline, QEvent::MouseMove, 120, Qt::NoButton, Qt::RightButton);
  Mouse(*timeline, QEvent::MouseButtonRelease, 120, Qt::RightButton, Qt::NoButton);
  EXPECT_FLOAT_EQ(timeline->getLoopStart(), 60.0f);
  EXPECT_FLOAT_EQ(timeline->getLoopEnd(), 240.0f);
  EXPECT_FLOAT_EQ(timeline->getTime(), 150.0f);  // a right drag does not seek
}

TEST(TimelineMapping, PixelsAndTimesWithAndWithoutAMaximum) {
  EXPECT_FLOAT_EQ(tTimelineView::pixelToTime(0, 600, 300.0f), 0.0f);
  EXPECT_FLOAT_EQ(tTimelineView::pixelToTime(599, 600, 300.0f), 299.5f);
  // 300 s would be pixel 600, one past the edge, and is held at 599.
  EXPECT_EQ(tTimelineView::timeToPixel(300.0f, 600, 300.0f), 599);
  EXPECT_EQ(tTimelineView::timeToPixel(150.0f, 600, 300.0f), 300);
  // Without a positive maximum there is no scale to divide by: pixels map to time 0, times to -1,
  // meaning no pixel, and the ruler is empty.
  for (tF32 maximum : {0.0f, -5.0f}) {
    EXPECT_FLOAT_EQ(tTimelineView::pixelToTime(300, 600, maximum), 0.0f);
    EXPECT_EQ(tTimelineView::timeToPixel(1.0f, 600, maximum), -1);
    const tTimelineRuler r = tTimelineView::layoutRuler(600, maximum, QFontMetrics(QFont()));
    EXPECT_TRUE(r.major.isEmpty() && r.minor.isEmpty() && r.labels.isEmpty());
  }
}

TEST_F(TimelineTest, AZeroMaximumKeepsTheTimeAtZeroAndDrawsNothing) {
  timeline->setTime(10.0f);
  timeline->setMaxTime(0.0f);
  EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
  // The middle of the view would be half the maximum, which is still 0.
  Mouse(*timeline, QEvent::MouseButtonPress, 300, Qt::LeftButton, Qt::LeftButton);
  EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
  timeline->OnTogglePlayPause();
  Advance(1.0);
  EXPECT_FLOAT_EQ(timeline->getTime(), 0.0f);
  timeline->OnTogglePlayPause();
  timeline->repaint();  // nothing to draw, nothing divided by zero
}

// At 2 px per second the major ticks stand 30 s or 60 px apart, giving 11 of them with both ends.
TEST(TimelineRuler, FiveMinutesOverSixHundredPixels) {
  const QFontMetrics metrics{QFont()};
  const tTimelineRuler r = tTimelineView::layoutRuler(600, 300.0f, metrics);
  QVector<int> major;
  // The last tick would fall on 600 and is drawn on the last pixel, 599.
  for (int i = 0; i <= 10; i++) major.append(i < 10 ? 60 * i : 599);
  EXPECT_EQ(r.major, major);
  QStringList labels;
  for (int i = 0; i <= 10; i++) labels << QString::asprintf("%.2i:%.2i", i * 30 / 60, i * 30 % 60);
  EXPECT_EQ(r.labels, labels);
  EXPECT_EQ(r.labelX.first(), 2);
  EXPECT_EQ(r.labelX.last(), 600 - metrics.horizontalAdvance("05:00"));  // right-aligned
  // Inner labels are centred on their tick; the first and last are moved inwards to stay within
  // the widget.
  EXPECT_EQ(r.labelX[1], 60 - metrics.horizontalAdvance("00:30") / 2);
  // One-second ticks 2 px apart: every third one is drawn, restarting at each major tick.
  QVector<int> firstInterval;
  for (int x : r.minor) {
    if (x > 60) break;
    firstInterval.append(x);
  }
  // The value 60 appears twice: once as the end of the first interval and once as the start of the
  // second.
  EXPECT_EQ(firstInterval, (QVector<int>{0, 6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60}));
  // Ten intervals with 11 ticks each, 0 to 60 px in steps of 6 with both ends included.
  EXPECT_EQ(r.minor.size(), 10 * 11);
}

}  // namespace
