// The sequencer view: entry boxes (place, track snapping, moves and resizes, title, preview
// slots), the graphics view (scene, ruler levels and labels, tracks, gaps, overlaps, pan, Alt
// zoom, scrub, selection, removal) and the dock view (combo, events, what leaves the project
// unmodified, entries from a project with values out of range).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPainter>
#include <QPicture>
#include <QScrollBar>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "gui/dockwidgets/sequencerview/demoseqview.hpp"
#include "gui/dockwidgets/sequencerview/sequencerview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/gui/named_op.hpp"

namespace {

// Registers itself in the constructor, so it records what is broadcast from then on.
// SequencerViewTest::SetUp sends ProjectLoaded before a test body runs, so a recorder made in the
// body starts without it. Events are kept as copies in order of arrival, and tests check both
// their number and their contents.
struct Received : tEventListener {
  explicit Received(tEventType type) { tEventManager::instance()->addListener(type, this); }
  std::vector<tEvent> events;
  void onEvent(tEvent event) override { events.push_back(event); }
};

// Delivers the event synchronously through sendEvent, so its effects can be checked as soon as
// this returns. "button" is the one that changed and "held" the ones down afterwards: a press
// passes the button in both, a move passes NoButton and the held one, a release the button and
// NoButton. "at" is in the coordinates of the receiving widget.
void Send(QWidget* to, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
          Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QMouseEvent e(type, at, to->mapToGlobal(at), button, held, mods);
  QApplication::sendEvent(to, &e);
}

// The application font at a pixel size whose line height is 13, for the whole test.
class FontHeight13 {
 public:
  // Tries pixel sizes 8 to 19 and stops at the first whose line height is 13. If none fits, the
  // font stays as it was, so the test using this has to assert the height itself before relying on
  // pixel positions.
  FontHeight13() : m_old(QApplication::font()) {
    QFont f = m_old;
    for (int px = 8; px < 20; px++) {
      f.setPixelSize(px);
      if (QFontMetrics(f).height() == 13) {
        QApplication::setFont(f);
        return;
      }
    }
  }
  ~FontHeight13() { QApplication::setFont(m_old); }

 private:
  QFont m_old;
};

// Writes parameters 0 (start in seconds), 1 (duration in seconds) and 2 (track) straight into the
// operator and broadcasts nothing. A view that is already built has to be built again, by Show()
// or a DemoOpEdit broadcast, to pick the values up.
void SetEntry(tOp* op, tF32 start, tF32 duration, tI32 track) {
  *op->GetFloatBase(0) = start;
  *op->GetFloatBase(1) = duration;
  *op->GetIntBase(2) = track;
}

// The texts a widget paints, in order: its paint is recorded into a picture and played back
// onto a device whose engine keeps only the text.
class tTextEngine : public QPaintEngine {
 public:
  // Claims all features so that QPainter hands its calls over as they are instead of emulating
  // some of them by other drawing. The empty overrides below then drop the shapes and pixmaps, and
  // drawTextItem collects the strings.
  tTextEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
  void drawPath(const QPainterPath&) override {}
  void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
  Type type() const override { return QPaintEngine::User; }
  QStringList texts;
};

class tTextDevice : public QPaintDevice {
 public:
  QPaintEngine* paintEngine() const override { return &m_engine; }
  QStringList texts() const { return m_engine.texts; }

 protected:
  // QPainter asks the device for its size and resolution. The answers describe a 4096 x 4096 pixel
  // surface of 96 dpi and 32 bits, with one device pixel per logical pixel.
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
      case PdmHeight:
        return 4096;
      case PdmDpiX:
      case PdmDpiY:
      case PdmPhysicalDpiX:
      case PdmPhysicalDpiY:
        return 96;
      case PdmDepth:
        return 32;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        // Qt expects this ratio multiplied by its fixed scale factor, so the bare factor means a
        // ratio of 1, in agreement with the case above.
        return int(QPaintDevice::devicePixelRatioFScale());
      default:
        return 0;
    }
  }

 private:
  // Mutable because paintEngine() is const but must return a pointer through which the painter
  // changes the engine.
  mutable tTextEngine m_engine;
};

QStringList PaintedTexts(QWidget* widget) {
  QPicture picture;
  widget->render(&picture);
  tTextDevice device;
  QPainter painter(&device);
  picture.play(&painter);
  painter.end();
  return device.texts();
}

class SequencerTest : public ::testing::Test {
 protected:
  // Builds the document that the tests below measure: intro covers 0 to 10 s on track 0, middle 12
  // to 20 s on track 3 and outro 15 to 25 s on track 1. At 10 pixels per second that makes a scene
  // 250 pixels wide, with one gap from 10 to 12 s. Changing these numbers changes the expected
  // values in many tests.
  void SetUp() override {
    tDemoDoc::Create();
    page = g_demoDoc->AddPage(0);
    page->name = "Show";
    // Three overlay entries, each on a bitmap of its own, stacked on the demo below them.
    for (int x : {0, 3, 6}) tAddNamedOp(page, "Bitmap", "Fill", x, 0, "");
    intro = tAddNamedOp(page, "Sequencer", "Overlay", 0, 1, "intro");
    middle = tAddNamedOp(page, "Sequencer", "Overlay", 3, 1, "");
    outro = tAddNamedOp(page, "Sequencer", "Overlay", 6, 1, "outro");
    demo = page->AddOp("Misc", "Demo", tPoint(0, 2), tPoint(9, 1));
    demo->userName.AssignCStr("party");
    g_demoDoc->ConnectPages();
    for (tOp* op : page->ops) EXPECT_EQ(tOpError::None, op->error) << op->descriptor->name;
    SetEntry(intro, 0, 10, 0);
    SetEntry(middle, 12, 8, 3);
    SetEntry(outro, 15, 10, 1);
    // The marks start at zero so that AnyChanged() later reports what the view did and not what
    // building the document did.
    ClearChanged();
  }
  // The views go first because their entries point to operators that belong to the document.
  void TearDown() override {
    view.reset();
    seq.reset();
    tDemoDoc::Destroy();
  }
  void ClearChanged() {
    for (tOp* op : page->ops) op->changed = 0;
  }
  bool AnyChanged() {
    for (tOp* op : page->ops) {
      if (op->changed) return true;
    }
    return false;
  }
  // Makes a new view on each call, so entries fetched from the previous one must be looked up
  // again. Aligning to the top left keeps a scene smaller than the window from being centred. The
  // demo is set after the resize, and the pending events are handled before the view is returned.
  tDemoSeqView* Show(int w = 800, int h = 400) {
    seq.reset(new tDemoSeqView(nullptr));
    seq->setDragMode(QGraphicsView::RubberBandDrag);
    seq->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    seq->resize(w, h);
    seq->show();
    seq->setDemoOp(demo);
    QApplication::processEvents();
    return seq.get();
  }
  // Searches the view made by Show() and returns null if the operator has no box there.
  tDemoSeqItem* EntryOf(tOp* op) {
    for (tDemoSeqItem* e : seq->getEntries()) {
      if (e->getOp() == op) return e;
    }
    return nullptr;
  }
  QPoint ViewPoint(double sceneX, double sceneY) {
    return seq->mapFromScene(QPointF(sceneX, sceneY));
  }

  tOpPage* page;
  tOp *intro, *middle, *outro, *demo;
  std::unique_ptr<tDemoSeqView> seq;
  std::unique_ptr<SequencerView> view;
};

// ---- the entry box

TEST_F(SequencerTest, BoxFromStartDurationAndTrackSnapsToTrackRows) {
  // Box positions depend on the font height. With 13, the top of a box is at 18 + 50 * track, so
  // track 2 gives 118, and at 10 pixels per second the start of 3 s gives x = 30 and the duration
  // of 10 s a width of 100.
  FontHeight13 font;
  ASSERT_EQ(13, QFontMetrics(QApplication::font()).height());
  SetEntry(intro, 3, 10, 2);
  tDemoSeqItem item(intro, 10, nullptr);
  EXPECT_EQ(QPointF(30, 118), item.pos());
  EXPECT_EQ(QRectF(0, 0, 100, 50), item.boundingRect());
  EXPECT_FALSE(intro->changed);  // placing writes nothing

  // Each case gives the position asked for, then the track, start and position that result. The
  // start keeps the fraction (55.5 px is 5.55 s) while the box sits on the whole pixel 55. The
  // step from track 0 to 1 lies between y = 41 and 42. Positions left of zero or above the first
  // track are limited to start 0 and track 0.
  struct Case {
    QPointF to;
    tI32 track;
    tF32 start;
    QPointF at;
  } cases[] = {
      {{55.5, 42}, 1, 5.55f, {55, 68}},
      {{55.5, 41}, 0, 5.55f, {55, 18}},
      {{-20, 300}, 6, 0, {0, 318}},
      {{10, -500}, 0, 1, {10, 18}},
  };
  for (const Case& c : cases) {
    // Cleared for each case, so that the mark checked below comes from this move and not from an
    // earlier one.
    intro->changed = 0;
    item.setPos(c.to);
    EXPECT_EQ(c.track, *intro->GetIntBase(2)) << c.to.x() << "," << c.to.y();
    EXPECT_FLOAT_EQ(c.start, *intro->GetFloatBase(0)) << c.to.x() << "," << c.to.y();
    EXPECT_EQ(c.at, item.pos());
    EXPECT_TRUE(intro->changed);
  }
}

TEST_F(SequencerTest, TitleIsTheQuotedUserNameElseTheTypeName) {
  // An operator made straight from its descriptor, on no page and with no user name. Its type
  // differs from Overlay, which shows that the fallback reads the descriptor's name.
  tOp scene(FindOpDescriptor("Sequencer", "Scene"));
  tDemoSeqItem named(intro, 10, nullptr), unnamed(middle, 10, nullptr), other(&scene, 10, nullptr);
  EXPECT_EQ("\"intro\"", named.title().toStdString());
  EXPECT_EQ("Overlay", unnamed.title().toStdString());
  EXPECT_EQ("Scene", other.title().toStdString());
}

// One entry goes through three drags in turn, each starting from the result of the one before. A
// grab 8 pixels from the right edge resizes and one 10 pixels away already moves, so the limit
// lies between them. The y stays the same throughout, which keeps the track out of the test.
TEST_F(SequencerTest, PressNearTheRightEdgeResizesElsewhereMoves) {
  Show();
  tDemoSeqItem* e = EntryOf(intro);  // [0, 10] on track 0: 100 px wide
  ASSERT_TRUE(e);
  const double y = e->scenePos().y() + 20;
  // 8 px left of the right edge: a resize by 50 px = 5 s.
  Send(seq->viewport(), QEvent::MouseButtonPress, ViewPoint(92, y), Qt::LeftButton, Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseMove, ViewPoint(142, y), Qt::NoButton, Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseButtonRelease, ViewPoint(142, y), Qt::LeftButton,
       Qt::NoButton);
  EXPECT_FLOAT_EQ(15, *intro->GetFloatBase(1));
  EXPECT_FLOAT_EQ(0, *intro->GetFloatBase(0));
  // 10 px left of the right edge (now at 150): a move by 30 px = 3 s.
  Send(seq->viewport(), QEvent::MouseButtonPress, ViewPoint(140, y), Qt::LeftButton,
       Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseMove, ViewPoint(170, y), Qt::NoButton, Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseButtonRelease, ViewPoint(170, y), Qt::LeftButton,
       Qt::NoButton);
  EXPECT_FLOAT_EQ(15, *intro->GetFloatBase(1));
  EXPECT_FLOAT_EQ(3, *intro->GetFloatBase(0));
  // Resizing far to the left stops at 0.
  const double right = e->scenePos().x() + e->boundingRect().width();
  // The entry now runs from 3 to 18 s, so its right edge is at 180 and the press at 178. Dragging
  // 398 pixels left would take 39.8 s from a duration of 15 s, and the result must be 0 and not
  // negative.
  Send(seq->viewport(), QEvent::MouseButtonPress, ViewPoint(right - 2, y), Qt::LeftButton,
       Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseMove, ViewPoint(right - 400, y), Qt::NoButton, Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseButtonRelease, ViewPoint(right - 400, y), Qt::LeftButton,
       Qt::NoButton);
  EXPECT_EQ(0, *intro->GetFloatBase(1));
}

TEST_F(SequencerTest, PreviewSlotsOfA400PixelEntryAndTheCheckerBeforeAnyProcessing) {
  SetEntry(intro, 0, 40, 0);
  // Wide enough to show the whole 400 pixel entry, so that no slot lacks a preview merely for
  // being out of sight.
  Show(1200, 300);
  tDemoSeqItem* e = EntryOf(intro);
  ASSERT_EQ(10, e->slotCount());
  for (int j = 0; j < 10; j++) EXPECT_EQ(4 + 36 * j, e->slotX(j)) << j;
  EXPECT_FLOAT_EQ(0, e->slotTime(0));
  // Time is counted from the first slot, not from the left edge of the box: slot 1 lies 36 pixels
  // further, and 400 pixels stand for 40 s, which gives 3.6 s.
  EXPECT_FLOAT_EQ(36 * 40.0f / 400, e->slotTime(1));
  // Everything is still marked changed as after loading: every slot shows the checker and
  // nothing is kept.
  for (tOp* op : page->ops) op->changed = 1;
  QImage image(seq->viewport()->size(), QImage::Format_ARGB32);
  seq->viewport()->render(&image);
  for (int j = 0; j < 10; j++) EXPECT_FALSE(e->hasPreview(j)) << j;
  // The two samples lie in the same row of the first slot, which starts at x = 4: one 10 pixels
  // into it, the other 22. They fall on different squares of the checker, hence the two colours.
  // The row is measured from below the title line.
  const QPoint cell = seq->mapFromScene(e->scenePos() + QPointF(e->slotX(0) + 20, 0));
  const int top = seq->fontMetrics().height() + 1;
  EXPECT_EQ(QColor(20, 20, 20), image.pixelColor(cell.x() - 10, cell.y() + top + 4));
  EXPECT_EQ(QColor(0, 0, 0), image.pixelColor(cell.x() + 2, cell.y() + top + 4));
}

// ---- the graphics view

TEST_F(SequencerTest, WithoutDemoTheSceneIs30SecondsAndALeftDragPans) {
  // Built by hand because Show() would set a demo and the rubber band mode. The window of 120
  // pixels is narrower than the 300 pixel scene, which leaves room to scroll: dragging 20 pixels
  // left takes the bar from 100 to 120.
  seq.reset(new tDemoSeqView(nullptr));
  seq->resize(120, 80);
  seq->show();
  QApplication::processEvents();
  EXPECT_EQ(300, seq->sceneRect().width());
  QScrollBar* bar = seq->horizontalScrollBar();
  bar->setValue(100);
  Send(seq->viewport(), QEvent::MouseButtonPress, QPoint(50, 30), Qt::LeftButton, Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseMove, QPoint(30, 30), Qt::NoButton, Qt::LeftButton);
  Send(seq->viewport(), QEvent::MouseButtonRelease, QPoint(30, 30), Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(120, bar->value());
}

TEST_F(SequencerTest, SceneTracksAndRulerLevels) {
  Show();
  const int f = seq->fontMetrics().height(), h = tDemoSeqItem::trackHeight();
  EXPECT_EQ(3, seq->largestTrack());  // five lines below the ruler: rows 0 to 3 bounded
  // The width is the end of outro, 25 s at 10 pixels per second. The height is the ruler, f + 4,
  // and four rows for tracks 0 to 3, including track 2, which has no entry.
  EXPECT_EQ(QRectF(0, 0, 250, f + 4 + 4 * h), seq->sceneRect());

  // Level l has a tick every 10^(l - 2) seconds, so index 2 is 1 s and index 3 is 10 s. A level
  // needs at least 10 pixels between ticks to be drawn, and the exact float result decides at that
  // limit, so rewriting the calculation can make a level appear or vanish.
  const QVector<tF32> at10 = tDemoSeqView::rulerSpacings(10);
  EXPECT_EQ(9.999999f, at10[2]);  // the 1 s level stays below 10 and is skipped
  EXPECT_LT(at10[0], 10);
  EXPECT_LT(at10[1], 10);
  EXPECT_GE(at10[3], 10);
  const QVector<tF32> at100 = tDemoSeqView::rulerSpacings(100);
  EXPECT_EQ(10.0f, at100[1]);  // the 0.1 s level is drawn
  // Labels read minutes, seconds and hundredths: 61.5 s is 1 minute, 1 second and 50 hundredths.
  EXPECT_EQ("01:01:50", tDemoSeqView::rulerLabel(615 / 10.0).toStdString());
  EXPECT_EQ("00:10:00", tDemoSeqView::rulerLabel(10).toStdString());
}

TEST_F(SequencerTest, RulerLabelsReadWholeTicks) {
  SetEntry(outro, 1000, 10, 1);  // the demo runs to 1010 s: 10,100 pixels at 10 per second
  Show(800, 200);
  QScrollBar* bar = seq->horizontalScrollBar();
  // Each scroll position brings a round time into view at 10 pixels per second: from 600 pixels
  // the window starts at 60 s and contains 100 s, which is 01:40:00. The 9500 is beyond the end of
  // the bar, which stops at its maximum, where 1000 s is visible.
  const struct {
    int scroll;  // the scroll bar dragged to this many pixels
    const char* label;
    const char* early;  // a hundredth short of it
  } cases[] = {
      {600, "01:40:00", "01:39:99"},
      {1600, "03:20:00", "03:19:99"},
      {9500, "16:40:00", "16:39:99"},
      {0, "00:50:00", "00:49:99"},
  };
  for (const auto& c : cases) {
    bar->setValue(c.scroll);
    QApplication::processEvents();
    const QStringList texts = PaintedTexts(seq->viewport());
    EXPECT_TRUE(texts.contains(c.label)) << c.label << ": " << texts.join(' ').toStdString();
    EXPECT_FALSE(texts.contains(c.early)) << c.label;
    for (const QString& text : texts) {
      // Picks the ruler labels out of all painted texts by their form, so entry titles are passed
      // over. At this scale the finest level drawn is 10 s, so hundredths other than 00 would be a
      // rounding error.
      if (text.size() == 8 && text[2] == ':') {
        EXPECT_TRUE(text.endsWith(":00")) << text.toStdString();
      }
    }
  }
  // A tick is given by its whole number and its level, not by a float time: tick 123 of level 1 is
  // 123 tenths, 12.3 s, and reads 00:12:30.
  const struct {
    long long n;
    int level;
    const char* label;
  } ticks[] = {{1, 4, "01:40:00"}, {2, 4, "03:20:00"},  {1, 5, "16:40:00"},
               {7, 0, "00:00:07"}, {61, 2, "01:01:00"}, {123, 1, "00:12:30"}};
  for (const auto& t : ticks)
    EXPECT_EQ(tDemoSeqView::rulerTickLabel(t.n, t.level).toStdString(), t.label);
}

TEST_F(SequencerTest, GapsBetweenEntries) {
  // In the first case the gap search must remember the furthest end so far, 20 s, and not the 16 s
  // at which the last entry stops. In the second the entries are out of order, time before the
  // first start counts as a gap, and 2 + 10 meeting 12 leaves none. In the third the entries touch
  // or overlap. Time after the last end is never listed.
  struct Case {
    std::vector<std::vector<tF32>> entries;  // start, duration per entry
    std::vector<std::vector<tF32>> gaps;
  } cases[] = {
      {{{0, 10}, {12, 8}, {14, 2}}, {{10, 12}}},  // the third lies inside the second
      {{{2, 10}, {12, 8}, {4, 1}}, {{0, 2}}},
      {{{0, 5}, {5, 5}, {3, 9}}, {}},
  };
  tOp* ops[3] = {intro, middle, outro};
  for (const auto& c : cases) {
    for (int i = 0; i < 3; i++) SetEntry(ops[i], c.entries[i][0], c.entries[i][1], 0);
    Show();
    const QVector<tDemoSeqView::tGap> gaps = seq->gaps();
    ASSERT_EQ(c.gaps.size(), size_t(gaps.size()));
    for (int i = 0; i < gaps.size(); i++) {
      EXPECT_EQ(c.gaps[size_t(i)][0], gaps[i].start);
      EXPECT_EQ(c.gaps[size_t(i)][1], gaps[i].end);
    }
  }
}

TEST_F(SequencerTest, OverlapsArePaintedRed) {
  SetEntry(outro, 5, 10, 0);  // overlaps intro [0, 10] from 5 to 10 on track 0
  Show();
  // A neutral grey has equal red and green, so any surplus of red in the samples must come from
  // the overlap marking.
  seq->setColEntry(QColor(48, 48, 48));
  seq->refresh();
  QImage image(seq->viewport()->size(), QImage::Format_ARGB32);
  seq->viewport()->render(&image);
  const double y = EntryOf(intro)->scenePos().y() + 30;
  // x = 75 is 7.5 s, inside the overlap of 5 to 10 s, while x = 30 is 3 s, where intro is alone.
  const QColor inside = image.pixelColor(ViewPoint(75, y));
  const QColor outside = image.pixelColor(ViewPoint(30, y));
  EXPECT_GT(inside.red(), inside.green() + 60);
  EXPECT_LT(std::abs(outside.red() - outside.green()), 10);
}

TEST_F(SequencerTest, AltDragZoomsAndNeverBelowOne) {
  Show();
  tF32 before = seq->getTimeScale();
  Send(seq->viewport(), QEvent::MouseButtonPress, QPoint(400, 300), Qt::LeftButton, Qt::LeftButton,
       Qt::AltModifier);
  Send(seq->viewport(), QEvent::MouseMove, QPoint(420, 300), Qt::NoButton, Qt::LeftButton,
       Qt::AltModifier);
  // Half a unit of scale per pixel, so 20 pixels to the right add 10. The next move ends 400
  // pixels left of the press, which would take the scale far below zero, and it stops at 1.
  EXPECT_EQ(before + 10, seq->getTimeScale());
  Send(seq->viewport(), QEvent::MouseMove, QPoint(0, 300), Qt::NoButton, Qt::LeftButton,
       Qt::AltModifier);
  EXPECT_EQ(1, seq->getTimeScale());
  Send(seq->viewport(), QEvent::MouseButtonRelease, QPoint(0, 300), Qt::LeftButton, Qt::NoButton,
       Qt::AltModifier);
  EXPECT_EQ(1, EntryOf(intro)->getTimeScale());
  EXPECT_FALSE(AnyChanged());  // zooming places the boxes again and writes nothing
}

// ---- the dock view

class SequencerViewTest : public SequencerTest {
 protected:
  void SetUp() override {
    // The base fixture builds the document first, then the dock view is created, and the broadcast
    // makes it read the demos. "seq" stays empty in these tests, so EntryOf() and ViewPoint(),
    // which go through it, cannot be used here; View() takes its place.
    SequencerTest::SetUp();
    view.reset(new SequencerView(nullptr));
    view->resize(900, 400);
    view->show();
    tEventManager::instance()->broadcast(tEvent(ProjectLoaded));
    QApplication::processEvents();
  }
  tDemoSeqView* View() { return view->m_demoSeqView; }
};

TEST_F(SequencerViewTest, LoadingShowsTheFirstDemoAndLeavesTheProjectUnmodified) {
  ASSERT_EQ(1, view->m_demoCombo->count());
  tArray<tOp*> stack;
  EXPECT_EQ(QString("Name: party - Page: Show - Opcount: %1").arg(demo->GetStackOps(stack)),
            view->m_demoCombo->itemText(0));
  EXPECT_EQ(demo, View()->getDemoOp());
  EXPECT_EQ(3, View()->getEntries().size());
  EXPECT_FALSE(AnyChanged());
}

TEST_F(SequencerViewTest, ScrubBroadcastsTheTime) {
  Received times(TimeChanged);
  View()->horizontalScrollBar()->setValue(0);
  // Scene x = 150 is 15 s, and y = 2 lies within the ruler. The move then goes 400 pixels left,
  // past the start, and the time must be limited to 0. The release adds no third event.
  const QPoint at = View()->mapFromScene(QPointF(150, 2));
  Send(View()->viewport(), QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton);
  Send(View()->viewport(), QEvent::MouseMove, at - QPoint(400, 0), Qt::NoButton, Qt::MiddleButton);
  Send(View()->viewport(), QEvent::MouseButtonRelease, at - QPoint(400, 0), Qt::MiddleButton,
       Qt::NoButton);
  ASSERT_EQ(2u, times.events.size());
  EXPECT_FLOAT_EQ(15, times.events[0].value);
  EXPECT_EQ(0, times.events[1].value);
  EXPECT_EQ(0, View()->getTime());
}

TEST_F(SequencerViewTest, ReleaseOnAnEntrySelectsItAfterAPanNot) {
  Received selected(OpSelected);
  tDemoSeqItem* e = nullptr;
  for (tDemoSeqItem* i : View()->getEntries()) {
    if (i->getOp() == middle) e = i;
  }
  ASSERT_TRUE(e);
  // Press and release at the same point make a click, which selects without writing a new
  // position.
  const QPoint on = View()->mapFromScene(e->sceneBoundingRect().center());
  Send(View()->viewport(), QEvent::MouseButtonPress, on, Qt::LeftButton, Qt::LeftButton);
  Send(View()->viewport(), QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(1u, selected.events.size());
  EXPECT_EQ(middle, selected.events[0].op);
  EXPECT_FALSE(AnyChanged());  // a click does not move the entry

  // x = 110 is 11 s, in the free space before middle on its own row, so the press starts a pan.
  // The release lands on the entry, yet the count of selections must stay at 1.
  const QPoint empty = View()->mapFromScene(QPointF(110, e->scenePos().y() + 10));
  Send(View()->viewport(), QEvent::MouseButtonPress, empty, Qt::LeftButton, Qt::LeftButton);
  Send(View()->viewport(), QEvent::MouseMove, on, Qt::NoButton, Qt::LeftButton);
  Send(View()->viewport(), QEvent::MouseButtonRelease, on, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(1u, selected.events.size());
}

TEST_F(SequencerViewTest, RemovalOfAnEntryOrOfTheDemo) {
  // The order matters: OpRemoved goes out while the operator still exists, so that listeners can
  // drop their pointers to it, and the page removes it afterwards. The demo below is treated the
  // same way.
  tEventManager::instance()->broadcast(tEvent(OpRemoved, middle));
  page->RemoveOp(middle->id);
  g_demoDoc->ConnectPages();
  EXPECT_EQ(2, View()->getEntries().size());
  for (tDemoSeqItem* e : View()->getEntries()) EXPECT_NE(middle, e->getOp());

  tEventManager::instance()->broadcast(tEvent(OpRemoved, demo));
  EXPECT_EQ(nullptr, View()->getDemoOp());
  EXPECT_EQ(0, View()->getEntries().size());
  EXPECT_EQ(0u, view->getDemoOps().count);  // the demo being removed is not listed
  page->RemoveOp(demo->id);
  g_demoDoc->ConnectPages();
  QImage image(View()->viewport()->size(), QImage::Format_ARGB32);
  // Paints once more after the demo is gone, which would use any pointer to it that the view had
  // kept.
  View()->viewport()->render(&image);
}

TEST_F(SequencerViewTest, NewIsFollowedOnlyThroughTheResetsDemoOpEdit) {
  tEventManager::instance()->broadcast(tEvent(FileNew));  // the user may still cancel it
  EXPECT_EQ(demo, View()->getDemoOp());
  // The cast gives the null pointer the operator type, so that the event is built as one that
  // carries an operator.
  tEventManager::instance()->broadcast(tEvent(DemoOpEdit, static_cast<tOp*>(nullptr)));
  EXPECT_EQ(nullptr, View()->getDemoOp());
  // Selection reaches the view through a change of the combo box. The box still stands on this
  // demo, so nothing is triggered, and it takes the DemoOpEdit below to show the demo again.
  tEventManager::instance()->broadcast(tEvent(OpSelected, demo));
  EXPECT_EQ(nullptr, View()->getDemoOp());  // already the combo's entry: no change
  tEventManager::instance()->broadcast(tEvent(DemoOpEdit, demo));
  EXPECT_EQ(demo, View()->getDemoOp());
}

TEST_F(SequencerViewTest, AMoveIsAnnouncedOnceAndNotRebuiltByItsOwnBroadcast) {
  Received changes(OpChanged);
  tDemoSeqItem* e = View()->getEntries().first();
  const tOp* op = e->getOp();
  e->setPos(e->pos() + QPointF(40, 0));
  ASSERT_EQ(1u, changes.events.size());
  EXPECT_EQ(op, changes.events[0].op);
  // Comparing the pointers shows that the same item is still there. A rebuild in answer to its own
  // broadcast would replace the item while it is being moved.
  EXPECT_EQ(e, View()->getEntries().first());  // its own broadcast rebuilt nothing
  tEventManager::instance()->broadcast(tEvent(OpChanged, intro));  // another view's: rebuilt
  // Checks the number alone, because the rebuild has replaced the items and e must not be used any
  // more.
  EXPECT_EQ(3, View()->getEntries().size());
}

TEST_F(SequencerViewTest, EntriesWithValuesOutOfRangeAreDrawnLimited) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  const tF32 inf = std::numeric_limits<tF32>::infinity();
  // Together the three entries cover negative, NaN, infinite and very large values. The view has
  // to limit them when it reads them, because they can come from a project file, while the
  // operators keep what was stored.
  SetEntry(intro, -5, nan, -3);
  SetEntry(middle, 3e38f, inf, 2000000000);
  SetEntry(outro, nan, 1e30f, 7);
  tEventManager::instance()->broadcast(tEvent(DemoOpEdit, demo));
  EXPECT_EQ(1000, View()->largestTrack());
  EXPECT_LE(View()->sceneRect().width(), double(1 << 30));
  for (tDemoSeqItem* e : View()->getEntries()) {
    EXPECT_GE(e->getStartTime(), 0);
    EXPECT_TRUE(std::isfinite(e->getEndTime()));
    EXPECT_GE(e->getTrack(), 0);
    EXPECT_LE(e->getTrack(), 1000);
  }
  // Goes to the far end and then to a large scale, where pixel positions are greatest. Painting
  // must still finish, so the work for ticks and tracks has to depend on what is visible and not
  // on the length of the scene.
  View()->horizontalScrollBar()->setValue(View()->horizontalScrollBar()->maximum());
  View()->setTimeScale(1000);
  QImage image(View()->viewport()->size(), QImage::Format_ARGB32);
  View()->viewport()->render(&image);                // returns
  EXPECT_TRUE(std::isnan(*outro->GetFloatBase(0)));  // drawing wrote nothing back
  EXPECT_EQ(-3, *intro->GetIntBase(2));
}

TEST_F(SequencerViewTest, ShortRightClickOpensTheMenuALongerDragDoesNot) {
  QWidget* vp = View()->viewport();
  Send(vp, QEvent::MouseButtonPress, QPoint(300, 300), Qt::RightButton, Qt::RightButton);
  // Two pixels across and one down still count as a click. Two and two, further below, are already
  // a drag, so the limit lies between them.
  Send(vp, QEvent::MouseMove, QPoint(302, 301), Qt::NoButton, Qt::RightButton);
  Send(vp, QEvent::MouseButtonRelease, QPoint(302, 301), Qt::RightButton, Qt::NoButton);
  ASSERT_TRUE(View()->menu()->isVisible());
  EXPECT_EQ("Show gaps", View()->menu()->actions()[0]->text().toStdString());
  // Hidden again, so that the second check can see whether the drag opened it anew.
  View()->menu()->hide();
  Send(vp, QEvent::MouseButtonPress, QPoint(300, 300), Qt::RightButton, Qt::RightButton);
  Send(vp, QEvent::MouseMove, QPoint(302, 302), Qt::NoButton, Qt::RightButton);
  Send(vp, QEvent::MouseButtonRelease, QPoint(302, 302), Qt::RightButton, Qt::NoButton);
  EXPECT_FALSE(View()->menu()->isVisible());
  View()->menu()->actions()[0]->trigger();  // "Show gaps" off
  EXPECT_FALSE(View()->getShowGaps());
}

TEST_F(SequencerViewTest, TheListFollowsRenamesAndDemosMadeValidLater) {
  // A second demo added below nothing is listed once it has an entry above it.
  tOp* second = page->AddOp("Misc", "Demo", tPoint(20, 2), tPoint(3, 1));
  g_demoDoc->ConnectPages();
  tEventManager::instance()->broadcast(tEvent(OpAdded, second));
  // With no entry above it the demo carries an error, and the combo box leaves such demos out.
  ASSERT_NE(second->error, tOpError::None);
  EXPECT_EQ(1, view->m_demoCombo->count());
  tAddNamedOp(page, "Bitmap", "Fill", 20, 0, "");
  tAddNamedOp(page, "Sequencer", "Overlay", 20, 1, "");
  g_demoDoc->ConnectPages();
  ASSERT_EQ(second->error, tOpError::None);
  // Connecting the pages made the second demo valid, but the view learns of it through a
  // broadcast. This one names no operator, and the list must be read again all the same.
  tEventManager::instance()->broadcast(tEvent(OpChanged));
  ASSERT_EQ(2, view->m_demoCombo->count());
  // The shown demo stays shown, and a rename shows in its item.
  EXPECT_EQ(demo, View()->getDemoOp());
  // Combo items and getDemoOps() share one order, so an index into one is valid for the other. It
  // is looked up because the new demo may come before the shown one.
  EXPECT_EQ(view->m_demoCombo->currentIndex(), int(view->getDemoOps().Find(demo)));
  demo->userName.AssignCStr("festival");
  tEventManager::instance()->broadcast(tEvent(OpChanged, demo));
  EXPECT_TRUE(view->m_demoCombo->itemText(int(view->getDemoOps().Find(demo)))
                  .startsWith("Name: festival - Page: Show"));
  EXPECT_EQ(demo, View()->getDemoOp());
}

TEST_F(SequencerViewTest, ANopOnTheDemoIsListedUnderItsOwnName) {
  tOp* nop = tAddNamedOp(page, "Misc", "Nop", 0, 3, "relay");
  g_demoDoc->ConnectPages();
  tEventManager::instance()->broadcast(tEvent(OpAdded, nop));
  ASSERT_EQ(2u, view->getDemoOps().count);
  const int at = view->getDemoOps().Find(nop);
  ASSERT_GE(at, 0);
  EXPECT_TRUE(view->m_demoCombo->itemText(at).startsWith("Name: relay - Page: Show - Opcount: "));
  // There are two items, so 1 - at is the other one. Moving the box to the demo makes the
  // selection of the Nop below a real change, without which the view would not follow it.
  view->m_demoCombo->setCurrentIndex(1 - at);  // the demo itself first
  EXPECT_EQ(demo, View()->getDemoOp());
  tEventManager::instance()->broadcast(tEvent(OpSelected, nop));
  EXPECT_EQ(nop, View()->getDemoOp());
  EXPECT_EQ(3, View()->getEntries().size());  // the entries of the demo it forwards
}

}  // namespace
