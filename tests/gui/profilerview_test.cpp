// The profiler view: the drawing's bands, insets and rows (painted into an image), its minimum
// height, and the view's ticks: repaints unless paused or skipped, frame ends always.
#include "gui/dockwidgets/profilerview/profilerview.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <memory>

#include "tests/support/fake_profiler_thread.hpp"

namespace {

struct tPicture {
  explicit tPicture(int width = 600, int height = 400)
      : image(width, height, QImage::Format_RGB32) {
    image.fill(Qt::black);
  }
  // Paints threads, drawing the rows that meet visible (default: all); returns the content
  // end. fh is the painter font's height.
  int Paint(tArray<tIProfilerThread*>* threads, QRect visible = QRect()) {
    QPainter painter(&image);
    painter.setPen(Qt::white);
    fh = painter.fontMetrics().height();
    tIProfilerFrame scratch;
    return tProfilerWidget::Paint(painter, image.width(), threads, scratch,
                                  visible.isNull() ? image.rect() : visible);
  }
  // Rows of column x between y0 and y1 holding colour.
  int RowsWith(int x, int y0, int y1, QRgb colour) const {
    int n = 0;
    for (int y = y0; y < y1; y++) n += image.pixel(x, y) == colour;
    return n;
  }
  bool Anywhere(int y0, int y1, QRgb colour) const {
    for (int y = y0; y < y1; y++)
      for (int x = 0; x < image.width(); x++)
        if (image.pixel(x, y) == colour) return true;
    return false;
  }
  QImage image;
  int fh = 0;
};

// A chain of six zones over the whole frame, each inside the one before, in colours of their own.
TEST(ProfilerDrawing, NestedZonesAreInsetThreePixelsPerLevel) {
  static tProfilerZone zones[6] = {tProfilerZone("Master"), tProfilerZone("d1"),
                                   tProfilerZone("d2"),     tProfilerZone("d3"),
                                   tProfilerZone("d4"),     tProfilerZone("d5")};
  const QRgb colours[6] = {qRgb(250, 0, 0),   qRgb(0, 250, 0),   qRgb(0, 0, 250),
                           qRgb(250, 250, 0), qRgb(0, 250, 250), qRgb(250, 0, 250)};
  tFakeProfilerThread thread("Main (CPU)");
  for (int d = 0; d < 6; d++) {
    zones[d].colour = tColor(tU8(qRed(colours[d])), tU8(qGreen(colours[d])), tU8(qBlue(colours[d])),
                             10);  // alpha is ignored
    thread.Add(&zones[d], 1000, 2000, d - 1);
  }
  tArray<tIProfilerThread*> threads;
  threads.Append(&thread);
  tPicture picture;
  const int end = picture.Paint(&threads);
  const int fh = picture.fh;
  const int y0 = fh + 1;
  EXPECT_EQ(end, y0 + 27 + 6 * fh + 5);
  // Down the middle of the band: each level's ring is 3 px, depth 4 is the 2 px core.
  const int x = 300;
  for (int d = 0; d < 4; d++) {
    EXPECT_EQ(picture.RowsWith(x, y0, y0 + 26, colours[d]), 6) << d;
    EXPECT_EQ(picture.image.pixel(x, y0 + 3 * d), colours[d]) << d;
  }
  EXPECT_EQ(picture.RowsWith(x, y0, y0 + 26, colours[4]), 2);
  EXPECT_EQ(picture.image.pixel(x, y0 + 12), colours[4]);
  EXPECT_EQ(picture.image.pixel(x, y0 + 13), colours[4]);
  EXPECT_FALSE(picture.Anywhere(y0, y0 + 26, colours[5]));  // depth 5: no bar
  // The bar is exactly its rectangle: nothing below the band, left and right insets hold.
  EXPECT_EQ(picture.image.pixel(x, y0 + 26), qRgb(0, 0, 0));
  EXPECT_EQ(picture.image.pixel(0, y0 + 5), colours[0]);
  EXPECT_EQ(picture.image.pixel(599, y0 + 5), colours[0]);
  EXPECT_EQ(picture.image.pixel(12, y0 + 13), colours[4]);
  EXPECT_EQ(picture.image.pixel(11, y0 + 13), colours[3]);
  EXPECT_EQ(picture.image.pixel(599 - 12, y0 + 13), colours[4]);
  // Every zone has its text row, depth 5 included, in its colour.
  EXPECT_TRUE(picture.Anywhere(y0 + 27 + 5 * fh, y0 + 27 + 6 * fh, colours[5]));
}

TEST(ProfilerDrawing, BarsFollowTheTimeScaleOfFirstStartToLastEnd) {
  static tProfilerZone master("Master"), a("a"), b("b");
  master.colour = tColor(200, 0, 0);
  a.colour = tColor(0, 200, 0);
  b.colour = tColor(0, 0, 200);
  tFakeProfilerThread thread("T");
  thread.Add(&master, 0, 4000);
  thread.Add(&a, 1000, 2000, 0);
  thread.Add(&b, 2000, 3000, 0);  // began last: its end is the scale's end
  tArray<tIProfilerThread*> threads;
  threads.Append(&thread);
  tPicture picture(300);
  picture.Paint(&threads);
  const int y = picture.fh + 1 + 13;
  // 3000 ticks over 300 px: a covers 100..197 (inset 3), b 203..297.
  EXPECT_EQ(picture.image.pixel(99, y), qRgb(200, 0, 0));
  EXPECT_EQ(picture.image.pixel(103, y), qRgb(0, 200, 0));
  EXPECT_EQ(picture.image.pixel(196, y), qRgb(0, 200, 0));
  EXPECT_EQ(picture.image.pixel(203, y), qRgb(0, 0, 200));
  EXPECT_EQ(picture.image.pixel(296, y), qRgb(0, 0, 200));
  EXPECT_EQ(picture.image.pixel(299, y), qRgb(200, 0, 0));  // Master runs past the edge
}

TEST(ProfilerDrawing, EmptyThreadsShowTheirNameOnlyAndOddTimestampsAreHarmless) {
  static tProfilerZone master("Master"), odd("odd");
  tFakeProfilerThread empty("GPU"), one("CPU"), damaged("Other");
  one.Add(&master, 50, 60);
  damaged.Add(&master, 5000, 5000);  // zero duration
  damaged.Add(&odd, 0, 1, 0);        // before the frame's start: wraps around
  tArray<tIProfilerThread*> threads;
  threads.Append(&empty);
  tPicture picture;
  const int alone = picture.Paint(&threads);
  const int fh = picture.fh;
  EXPECT_EQ(alone, fh + 1);
  threads.Append(&one);
  EXPECT_EQ(picture.Paint(&threads), (fh + 1) + (fh + 1) + 27 + fh + 5);
  threads.Append(&damaged);
  EXPECT_EQ(picture.Paint(&threads), (fh + 1) + 2 * (fh + 1 + 27 + 5) + 3 * fh);
}

// A paint of part of the widget (a scrolled view) skips the other rows but draws the same
// pixels where it draws.
TEST(ProfilerDrawing, APartialPaintMatchesTheWholeInsideItsArea) {
  static tProfilerZone master("Master"), a("tWorker::Run"), b("tWorker::Step");
  tFakeProfilerThread one("A"), two("B");
  for (tFakeProfilerThread* t : {&one, &two}) {
    t->Add(&master, 0, 100000);
    for (int i = 0; i < 30; i++) {
      const int parent = int(t->Add(&a, 1000 + 3000 * i, 3500 + 3000 * i, 0));
      t->Add(&b, 1200 + 3000 * i, 2400 + 3000 * i, parent);
    }
  }
  tArray<tIProfilerThread*> threads;
  threads.Append(&one);
  threads.Append(&two);
  tPicture whole(400, 2400), part(400, 2400);
  const int end = whole.Paint(&threads);
  ASSERT_GT(end, 1200);
  for (const QRect area :
       {QRect(0, 0, 400, 40), QRect(0, 500, 400, 90), QRect(0, end - 60, 400, 60)}) {
    part.image.fill(Qt::black);
    EXPECT_EQ(part.Paint(&threads, area), end);
    EXPECT_EQ(part.image.copy(area), whole.image.copy(area)) << area.y();
    // Far from the area nothing was drawn.
    const int far = area.y() > 1000 ? 100 : 1100;
    EXPECT_EQ(part.image.copy(0, far, 400, 50), tPicture(400, 50).image);
  }
}

TEST(ProfilerDrawing, MinimumHeightIsTheContentPlus50RaisedToAHundred) {
  const int cases[][2] = {{0, 100}, {50, 100}, {51, 200}, {149, 200}, {150, 200}, {151, 300}};
  for (const auto& c : cases) EXPECT_EQ(tProfilerWidget::MinimumHeightFor(c[0]), c[1]) << c[0];
  ASSERT_EQ(g_mainProfiler, nullptr);
  tProfilerWidget widget(nullptr);
  widget.resize(300, 40);
  QImage image(300, 40, QImage::Format_RGB32);
  widget.render(&image);
  EXPECT_EQ(widget.minimumHeight(), 100);  // no profiler: an empty drawing
  tPicture picture;
  EXPECT_EQ(picture.Paint(nullptr), 0);
}

// Counts the paints of a widget.
class tPaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) paints++;
    return false;
  }
  int paints = 0;
};

class ProfilerViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tProfiler::Create(nullptr);
    g_mainProfiler->RegisterCurrentThread();
    gui = tProfilerCpuThread::GetCurrent();
    view.reset(new ProfilerView(nullptr));
    view->resize(600, 400);
    view->show();
    view->m_profView->installEventFilter(&counter);
    Settle();
    counter.paints = 0;
  }
  void TearDown() override {
    view.reset();
    tProfiler::Destroy();
  }
  static void Settle() {
    for (int i = 0; i < 3; i++) QApplication::processEvents();
  }
  // One tick as the main window sends it, then the event loop runs.
  void Tick() {
    tEventManager::instance()->broadcast(tEvent(ProfilerTick));
    Settle();
  }
  std::unique_ptr<ProfilerView> view;
  tProfilerCpuThread* gui = nullptr;
  tPaintCounter counter;
};

TEST_F(ProfilerViewTest, FormHoldsPauseAndTheFrequencies) {
  EXPECT_EQ(view->objectName().toStdString(), "ProfilerView");
  EXPECT_TRUE(view->_pauseButton->isCheckable());
  EXPECT_FALSE(view->_pauseButton->isChecked());
  EXPECT_EQ(view->_pauseButton->text().toStdString(), "Pause");
  EXPECT_FALSE(view->_pauseButton->icon().isNull());
  ASSERT_EQ(view->_profilerFreqCombo->count(), 4);
  EXPECT_EQ(view->_profilerFreqCombo->itemText(0).toStdString(), "Every frame");
  EXPECT_EQ(view->_profilerFreqCombo->itemText(3).toStdString(), "Skip 3 frames");
  EXPECT_EQ(view->_profilerFreqCombo->currentIndex(), 0);
  const tUiModuleInfo* info = tUiModuleRegistry::instance()->find(ProfilerView::typeId());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->displayName.toStdString(), "Profiler");
}

TEST_F(ProfilerViewTest, PauseFreezesThePictureWhileFramesStillEnd) {
  ASSERT_NE(gui, nullptr);
  const tU32 first = gui->frameIndex;
  for (int i = 0; i < 3; i++) Tick();
  EXPECT_EQ(counter.paints, 3);
  EXPECT_EQ(gui->frameIndex, (first + 3) % tPROFILER_CPU_FRAMES);
  // The profiler's threads are drawn: the GUI thread's recorder with its frames.
  EXPECT_GE(view->m_profView->minimumHeight(), 200);

  view->_pauseButton->click();
  ASSERT_TRUE(view->_pauseButton->isChecked());
  Settle();
  counter.paints = 0;
  for (int i = 0; i < 3; i++) Tick();
  EXPECT_EQ(counter.paints, 0);
  EXPECT_EQ(gui->frameIndex, (first + 6) % tPROFILER_CPU_FRAMES);

  view->_pauseButton->click();
  Settle();
  counter.paints = 0;
  Tick();
  EXPECT_EQ(counter.paints, 1);
}

TEST_F(ProfilerViewTest, FrequencySkipsTicksBetweenRepaints) {
  for (int skip = 0; skip < 4; skip++) {
    view->_profilerFreqCombo->setCurrentIndex(skip);
    Settle();
    for (int i = 0; i < 2 * (skip + 1); i++) Tick();  // settle into the rhythm
    counter.paints = 0;
    for (int i = 0; i < 4 * (skip + 1); i++) Tick();
    EXPECT_EQ(counter.paints, 4) << skip;
  }
}

TEST(ProfilerViewAlone, WithoutAProfilerTicksDoNothingButRepaint) {
  ASSERT_EQ(g_mainProfiler, nullptr);
  ProfilerView view(nullptr);
  tEventManager::instance()->broadcast(tEvent(ProfilerTick));
  tEventManager::instance()->broadcast(tEvent(StatsTick));  // ignored
  QApplication::processEvents();
  EXPECT_EQ(tProfilerCpuThread::GetCurrent(), nullptr);
}

}  // namespace
