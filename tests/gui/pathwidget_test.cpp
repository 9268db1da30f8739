// The path widget: the key clipboard's bytes and its reader on foreign data, the scene
// rectangle, ruler and grid, selection, drags, the rubber band and the menus, adding keys,
// which commands mark the operator changed, the key panel following a re-sort, zoom limits
// and leaving the edited state.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "gui/dockwidgets/pathview/pathkeys.hpp"
#include "gui/widgets/trackedit.hpp"
#include "system/log.hpp"
#include "tests/gui/pathwidget_fixture.hpp"

namespace {

std::string Hex(const QByteArray& b) { return b.toHex().toUpper().toStdString(); }

// Snapshot of one key for comparing whole channels at once. Equality is exact on the floats, so
// expected values must be ones the widget computes without rounding, as the small whole numbers in
// these tests are.
struct KeyText {
  tF32 time, value;
  tU32 interpolation;
  tU8 selected;
  bool operator==(const KeyText& o) const {
    return time == o.time && value == o.value && interpolation == o.interpolation &&
           selected == o.selected;
  }
};
std::ostream& operator<<(std::ostream& os, const KeyText& k) {
  return os << "(" << k.time << ", " << k.value << ", " << k.interpolation << ", "
            << int(k.selected) << ")";
}
// Copies the keys in the channel's own order, so a comparison also checks sorting, and the result
// stays valid when the channel is changed afterwards.
std::vector<KeyText> Keys(const tPathChannel& c) {
  std::vector<KeyText> out;
  for (const tPathKey& k : c.keys) out.push_back({k.time, k.value, k.interpolation, k.selected});
  return out;
}

// Collects log text for as long as it lives. The destructor removes the handler instead of putting
// an earlier one back, so two of these must not overlap, and the object must stay where it was
// built because the log holds its address.
struct LogLines {
  LogLines() { tSetLogHandler(&Take, this); }
  ~LogLines() { tSetLogHandler(nullptr, nullptr); }
  // Static because the log takes a plain function pointer; self is the address handed over in the
  // constructor. The text is copied into a string, so the caller's buffer need not outlive the
  // call.
  static void Take(const char* text, void* self) {
    static_cast<LogLines*>(self)->lines.push_back(text);
  }
  std::vector<std::string> lines;
};

using PathWidgetTest = PathWidgetFixture;

// ---- clipboard

TEST_F(PathWidgetTest, CopyWritesBigEndianDoubleRecordsAndPastesAtTheTime) {
  // Each entry is channel, time, value and interpolation.
  Edit({{0, 2, 1, tPATH_LINEAR}, {0, 3, 4, tPATH_STEP}});
  K(0, 0).selected = K(0, 1).selected = 1;
  widget->_onCopyKeys();
  const QByteArray bytes = QApplication::clipboard()->mimeData()->data("tavrin-keys/binary");
  EXPECT_EQ(48, bytes.size());
  // A record is 24 bytes: time offset and value as doubles, then channel and interpolation as
  // 32-bit integers. Offsets count from the first copied key, so times 2 and 3 are written as 0
  // (all zero bytes) and 1 (3FF0...). The values 1 and 4 are 3FF0... and 4010...
  EXPECT_EQ(
      "0000000000000000"
      "3FF0000000000000"
      "00000000"
      "00000001"
      "3FF0000000000000"
      "4010000000000000"
      "00000000"
      "00000002",
      Hex(bytes));

  // With the originals gone, the channel afterwards holds the pasted keys alone: offsets 0 and 1
  // added to the time 10 give 10 and 11. Pasted keys arrive unselected although their sources were
  // selected.
  path->channels[0].Clear();
  widget->setTime(10);
  widget->_onPasteKeys();
  EXPECT_EQ((std::vector<KeyText>{{10, 1, tPATH_LINEAR, 0}, {11, 4, tPATH_STEP, 0}}),
            Keys(path->channels[0]));
}

TEST_F(PathWidgetTest, ChannelsPasteFromTheirOwnFirstKeyAndEmptySelectionCopiesNothing) {
  Edit({{0, 2, 1, tPATH_CUBIC}, {0, 4, 2, tPATH_CUBIC}, {1, 7, 5, tPATH_LINEAR}});
  // Nothing is selected yet, so this copy must leave no key data for a paste to find.
  widget->_onCopyKeys();
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->data("tavrin-keys/binary").isEmpty());

  widget->_onSelectAll();
  widget->_onCopyKeys();
  widget->setTime(20);
  widget->_onPasteKeys();
  // Channel 0 has its first key at 2, so its offsets are 0 and 2 and the copies land at 20 and 22.
  // The sources keep their selection.
  EXPECT_EQ((std::vector<KeyText>{{2, 1, 0, 1}, {4, 2, 0, 1}, {20, 1, 0, 0}, {22, 2, 0, 0}}),
            Keys(path->channels[0]));
  // Channel 1 counts from its own key at 7, which therefore lands at 20. Counted from the earliest
  // key of all channels, at 2, it would land at 25.
  EXPECT_EQ((std::vector<KeyText>{{7, 5, 1, 1}, {20, 5, 1, 0}}), Keys(path->channels[1]));
}

// Builds one clipboard record independently of the widget's writer. QDataStream is big-endian by
// default and writes a double in 8 bytes, which gives the same 24-byte layout that the copy test
// spells out. The fixed stream version keeps that encoding from following the Qt default.
QByteArray Record(double offset, double value, quint32 channel, quint32 interpolation) {
  QByteArray b;
  QDataStream s(&b, QIODevice::WriteOnly);
  s.setVersion(17);
  s << offset << value << channel << interpolation;
  return b;
}

TEST(PathKeysReader, SkipsForeignRecordsWithOneLogLine) {
  const double inf = INFINITY, nan = NAN;
  // Each case is read into an empty path of three channels at time 5. So channel 3 is the first
  // one out of range, offset -6 gives time -1, and 1e39 is a valid double but above the largest
  // float, about 3.4e38. A trailing piece shorter than 24 bytes is dropped without a log line, and
  // a bad record does not stop the good ones after it.
  struct Case {
    const char* what;
    QByteArray data;
    tU32 added;
    size_t logLines;
  } cases[] = {
      {"one good record", Record(1, 2, 1, 2), 1, 0},
      {"a partial record after it", Record(1, 2, 1, 2) + QByteArray(23, '\x7f'), 1, 0},
      {"channel at the count", Record(1, 2, 3, 0), 0, 1},
      {"channel far above", Record(1, 2, 0xffffffffu, 0), 0, 1},
      {"interpolation 3", Record(1, 2, 0, 3), 0, 1},
      {"infinite time", Record(inf, 2, 0, 0), 0, 1},
      {"time beyond floats", Record(1e39, 2, 0, 0), 0, 1},
      {"not-a-number value", Record(0, nan, 0, 0), 0, 1},
      {"time before 0", Record(-6, 2, 0, 0), 0, 1},
      {"good, bad, good", Record(0, 1, 0, 0) + Record(0, nan, 0, 0) + Record(1, 1, 2, 1), 2, 1},
      {"nothing", QByteArray(), 0, 0},
  };
  for (const Case& c : cases) {
    tPath path(3);
    // Built anew for each case, so the count holds only the lines of this read.
    LogLines log;
    EXPECT_EQ(c.added, tReadPathKeys(c.data, path, 5)) << c.what;
    EXPECT_EQ(c.logLines, log.lines.size()) << c.what;
    // Checks the keys themselves as well as the count, so that a record reported as skipped cannot
    // leave a bad key behind.
    for (tU32 ch = 0; ch < 3; ch++) {
      for (const tPathKey& k : path.channels[ch].keys) {
        EXPECT_TRUE(std::isfinite(k.time) && k.time >= 0 && std::isfinite(k.value)) << c.what;
        EXPECT_LE(k.interpolation, 2u) << c.what;
      }
    }
  }
}

// ---- scene rectangle, ruler and grid

TEST_F(PathWidgetTest, SceneRectangleOfAnEmptyPathAndOfOneLateKey) {
  tPathWidget fresh(nullptr);
  // Without an operator the rectangle has a fallback size. It is no minimum: the path type test
  // gets a scene only 20 pixels wide.
  EXPECT_EQ(QRectF(0, -15, 500, 30), fresh.sceneRect());
  path->channelCount = 3;
  path->channels[1].AddKey(90, 40, tPATH_LINEAR);  // fewer than two keys: only (0, 0) counts
  fresh.setPathOp(op);
  fresh.setZoom(50, 15);
  EXPECT_EQ(QRectF(0, -15, 500, 30), fresh.sceneRect());
  path->channels[1].AddKey(100, 20, tPATH_LINEAR);
  // The key was added straight to the path, behind the widget's back; setting the same zoom again
  // comes before the rectangle is read.
  fresh.setZoom(50, 15);
  // The width is the last time, 100 s at 50 pixels. The height is symmetric about zero and follows
  // the largest value, 40 at 15 pixels each way, although the later key has only 20.
  EXPECT_EQ(QRectF(0, -40 * 15, 100 * 50, 80 * 15), fresh.sceneRect());
}

TEST(PathWidgetGrid, RulerLabelsStepsAndValueDecades) {
  EXPECT_EQ("", tPathWidget::rulerLabel(0).toStdString());
  EXPECT_EQ("0:05", tPathWidget::rulerLabel(5).toStdString());
  EXPECT_EQ("1:01", tPathWidget::rulerLabel(61).toStdString());
  EXPECT_EQ("10:00", tPathWidget::rulerLabel(600).toStdString());
  // The arguments are the label width and the pixels per second. At 50 pixels a 40 pixel label
  // fits every second; at 10 pixels it needs 4 seconds, as 4 * 10 = 40.
  EXPECT_EQ(1, tPathWidget::rulerStep(40, 50));
  EXPECT_EQ(1, tPathWidget::rulerStep(40, 1000));
  EXPECT_EQ(4, tPathWidget::rulerStep(40, 10));
  // The argument is the pixels per unit, and a decade is listed only when its lines are far enough
  // apart. At 15 the 0.1 lines would be 1.5 pixels apart and are left out; at 101 they are 10.1
  // apart and appear. At 0.5 the tens would be 5 apart and are left out, while the hundreds at 50
  // stay.
  EXPECT_EQ((QVector<tF32>{1, 10, 100, 1000}), tPathWidget::valueGridDecades(15));
  EXPECT_EQ((QVector<tF32>{0.1f, 1, 10, 100, 1000}), tPathWidget::valueGridDecades(101));
  EXPECT_EQ((QVector<tF32>{100, 1000}), tPathWidget::valueGridDecades(0.5f));
}

TEST_F(PathWidgetTest, RulerLabelsShowWholeInsideTheirBoxes) {
  // Two keys far right, so that nothing but the grid lies under the first labels; the value
  // labels 40 pixels below the axis, clear of the ruler's.
  Edit({{0, 20, 0, tPATH_LINEAR}, {0, 30, 0, tPATH_LINEAR}}, 1, 100, 40);
  // Scrolled to the left end so that seconds 1 to 3, which are measured below, lie in the view.
  widget->horizontalScrollBar()->setValue(0);
  const QImage image = widget->viewport()->grab().toImage();
  const QRgb window = widget->palette().color(QPalette::Window).rgb();
  const QFontMetrics fm = widget->viewport()->fontMetrics();
  const int labelWidth = 2 * fm.horizontalAdvance("0:00");
  const QPoint axis = widget->mapFromScene(QPointF(0, 0));
  // The rows inside a label box, clear of the zero axis above and its edges.
  const int top = axis.y() + 3, bottom = axis.y() + fm.height() - 3;
  // The asserts here and in the loop keep the scan inside the image, since QImage::pixel has no
  // valid result outside it.
  ASSERT_LT(top, bottom);
  ASSERT_LT(bottom, image.height());
  for (int second : {1, 2, 3}) {
    const int x = widget->mapFromScene(QPointF(second * 100.0, 0)).x();
    ASSERT_LT(x + labelWidth, image.width());
    // Tells whether column c has, between top and bottom, a pixel of the window colour (ink false)
    // or one of a different colour (ink true).
    auto column = [&](int c, bool ink) {
      for (int y = top; y <= bottom; y++) {
        if ((image.pixel(c, y) == window) != ink) return true;
      }
      return false;
    };
    int boxLeft = -1;
    // Starts half a label left of the second's position, so the box is found even if it begins
    // before the grid line.
    for (int c = x - labelWidth / 2; c < x + labelWidth && boxLeft < 0; c++) {
      if (column(c, false)) boxLeft = c;  // the first column of the box's colour
    }
    ASSERT_GE(boxLeft, 0) << second;
    int inkLeft = -1;
    // Starts at the box edge itself. If that first column already holds a glyph pixel, inkLeft
    // equals boxLeft and the final check fails.
    for (int c = boxLeft; c < x + labelWidth && inkLeft < 0; c++) {
      if (column(c, true)) inkLeft = c;
    }
    ASSERT_GE(inkLeft, 0) << second;
    // A clipped label has its first glyph cut at the box's left edge.
    EXPECT_GT(inkLeft, boxLeft) << tPathWidget::rulerLabel(second).toStdString();
  }
}

TEST_F(PathWidgetTest, AFarKeyPaintsWithoutVisitingEverySecond) {
  Edit({{0, 0, 0, tPATH_LINEAR}, {0, 3.0e38f, 1, tPATH_LINEAR}});
  // The time 3.0e38 still fits a float, but scaled to pixels it is far beyond what scroll bars can
  // address, so the scene width is capped at 2^30.
  EXPECT_LE(widget->sceneRect().width(), double(1 << 30));
  QImage image(widget->viewport()->size(), QImage::Format_ARGB32);
  widget->viewport()->render(&image);  // returns: the ruler visits only what it draws
  widget->_onFramePath();
  // Fitting such a span into the view would need a scale close to zero; framing stops at 1 pixel
  // per second.
  EXPECT_GE(widget->getZoom().x, 1);
  widget->viewport()->render(&image);
}

// ---- selection, drags, band and menus

TEST_F(PathWidgetTest, ClickOnASelectedKeyKeepsTheSelectionElsewhereClears) {
  Edit({{0, 1, 1, 0}, {0, 3, 2, 0}, {1, 2, -1, 0}});
  widget->_onSelectAll();
  // A plain click on a key that is already selected must not reduce the selection, or several keys
  // could never be dragged together.
  Click(At(K(0, 1)));
  EXPECT_TRUE(K(0, 0).selected && K(0, 1).selected && K(1, 0).selected);
  Click(At(K(1, 0)) + QPoint(30, 30));  // empty space
  EXPECT_FALSE(K(0, 0).selected || K(0, 1).selected || K(1, 0).selected);
  Click(At(K(1, 0)));
  EXPECT_TRUE(K(1, 0).selected);
  // Clicking a key also makes its channel the active one, which later commands such as adding a
  // key act on.
  EXPECT_EQ(&path->channels[1], widget->getActiveChannel());
  Click(At(K(0, 0)));  // unselected: the others go
  EXPECT_TRUE(K(0, 0).selected && !K(1, 0).selected);
}

TEST_F(PathWidgetTest, DragsMoveTimeValueOrBothAndStopAtZero) {
  struct Case {
    Qt::KeyboardModifiers mods;
    QPoint by;
    tF32 time, value;
  } cases[] = {
      {Qt::NoModifier, QPoint(50, -40), 3, 4},       // 50 px = 1 s, -40 px = +2 units
      {Qt::ShiftModifier, QPoint(50, -40), 3, 2},    // time only
      {Qt::ControlModifier, QPoint(50, -40), 2, 4},  // value only
      {Qt::ShiftModifier | Qt::ControlModifier, QPoint(50, -40), 3, 4},
      {Qt::ShiftModifier, QPoint(-500, 0), 0, 2},  // 10 s to the left stops at 0
  };
  for (const Case& c : cases) {
    // Removes the key moved by the previous case, so that K(0, 0) is again the key at time 2 with
    // value 2.
    path->channels[0].Clear();
    Edit({{0, 2, 2, tPATH_LINEAR}});
    const QPoint from = At(K(0, 0));
    // One modifier limits the drag to one axis, and both together free both axes again. Widget
    // rows grow downwards, so a negative y raises the value.
    Drag(from, from + c.by, Qt::LeftButton, c.mods);
    EXPECT_FLOAT_EQ(c.time, K(0, 0).time) << int(c.mods);
    EXPECT_FLOAT_EQ(c.value, K(0, 0).value) << int(c.mods);
    EXPECT_TRUE(op->changed);
  }
}

TEST_F(PathWidgetTest, RubberBandSelectsWholeMarksAlsoOfHiddenChannels) {
  Edit({{0, 1, 0, 0}, {0, 4, 0, 0}, {2, 2, 1, 0}});
  widget->visibleChannelMenu()->actions()[2]->setChecked(false);  // "Position Z" hidden
  const QPoint a = At(K(0, 0)), z = At(K(2, 0));
  // From just outside the first mark to just outside the hidden channel's key.
  Press(a - QPoint(6, -6), Qt::RightButton);
  // The band now reaches 6 pixels beyond both marks and encloses them whole. The key at time 4
  // lies to the right of it. Hiding a channel does not protect its keys from the band.
  Move(z + QPoint(6, -6), Qt::RightButton);
  EXPECT_TRUE(K(0, 0).selected && K(2, 0).selected);
  EXPECT_FALSE(K(0, 1).selected);
  // The selection is worked out again on each move, so a key that was inside the band a moment ago
  // is dropped once its mark is no longer wholly covered.
  Move(z + QPoint(2, -6), Qt::RightButton);  // cuts through the hidden key's mark
  EXPECT_TRUE(K(0, 0).selected);
  EXPECT_FALSE(K(2, 0).selected);
  Release(z + QPoint(2, -6), Qt::RightButton);
  EXPECT_FALSE(widget->keyMenu()->isVisible());  // farther apart than 4 px: no menu
  EXPECT_FALSE(widget->viewMenu()->isVisible());
}

TEST_F(PathWidgetTest, ShortRightClickOpensTheKeyMenuCheckedByTheLastSelectedKey) {
  Edit({{0, 1, 0, tPATH_LINEAR}, {1, 2, 1, tPATH_STEP}, {1, 3, 1, tPATH_CUBIC}});
  K(0, 0).selected = K(1, 0).selected = 1;
  // Set on the active channel only. The last selected key is in channel 1, so the two checks below
  // show that the menu takes the interpolation from one channel and the clamp from another.
  path->channels[0].holdLast = 1;
  const QPoint at = At(K(1, 1));  // not selected: the menu still acts on the selection
  Press(at, Qt::RightButton);
  // The release is 2 pixels across and 1 down from the press, close enough to count as a click and
  // not as a rubber band.
  Release(at + QPoint(2, 1), Qt::RightButton);
  ASSERT_TRUE(widget->keyMenu()->isVisible());
  EXPECT_FALSE(K(1, 1).selected);
  const QList<QAction*> actions = widget->keyMenu()->actions();
  // Looks an entry up by its text. A missing entry is reported as a failure, so it can't pass for
  // one that is merely unchecked.
  auto checked = [&](const char* text) {
    for (QAction* a : actions) {
      if (a->text() == text) return a->isChecked();
    }
    ADD_FAILURE() << text;
    return false;
  };
  EXPECT_TRUE(checked("Step"));        // the last selected key, channel 1
  EXPECT_TRUE(checked("Clamp last"));  // the active channel 0 holds
  // Closed so that the next right click starts with no menu open.
  widget->keyMenu()->hide();

  Press(At(K(0, 0)) + QPoint(40, 40), Qt::RightButton);  // empty space: the view menu
  Release(At(K(0, 0)) + QPoint(40, 40), Qt::RightButton);
  EXPECT_TRUE(widget->viewMenu()->isVisible());
  widget->viewMenu()->hide();
}

TEST_F(PathWidgetTest, NoMenuAndNoShortcutWithoutAnOperator) {
  Press(QPoint(100, 100), Qt::RightButton);
  Release(QPoint(100, 100), Qt::RightButton);
  EXPECT_FALSE(widget->viewMenu()->isVisible());
  EXPECT_TRUE(widget->actions().isEmpty());
  Edit({});
  // The widget carries the actions of both menus, which is what makes their shortcuts work while
  // the menus are closed. The counts match, so no action is missing or shared between the menus.
  // Without an operator they are taken off again.
  EXPECT_EQ(widget->viewMenu()->actions().size() + widget->keyMenu()->actions().size(),
            widget->actions().size());
  widget->setPathOp(nullptr);
  EXPECT_TRUE(widget->actions().isEmpty());
}

// ---- adding

TEST_F(PathWidgetTest, NewKeysTakeTheInterpolationBeforeThemAndEachChannelsValue) {
  Edit({{0, 2, 1, tPATH_LINEAR},
        {0, 4, 3, tPATH_STEP},
        {1, 0, 5, tPATH_LINEAR},
        {1, 10, 15, tPATH_LINEAR}});
  widget->setTime(3);
  widget->_onAddKey();  // the active channel 0: after the linear key at 2
  // Time 3 is halfway between value 1 at 2 and value 3 at 4, so the new key gets 2 and leaves the
  // curve's value there unchanged. Its interpolation comes from the linear key before it.
  EXPECT_EQ((KeyText{3, 2, tPATH_LINEAR, 0}), Keys(path->channels[0])[1]);
  widget->setTime(1);
  widget->_onAddKey();  // before the first key
  // Before the first key there is no interpolation to take over, so it is cubic; the value is that
  // of the first key.
  EXPECT_EQ((KeyText{1, 1, tPATH_CUBIC, 0}), Keys(path->channels[0])[0]);

  widget->setTime(5);
  path->channels[0].holdLast = 1;
  widget->_onAddAllKey();
  // Time 5 is past the last key at 4. With holdLast set the channel stays at 3 there, and the step
  // interpolation of that last key is taken over.
  EXPECT_EQ((KeyText{5, 3, tPATH_STEP, 0}), Keys(path->channels[0]).back());
  // Channel 1 runs from 5 at time 0 to 15 at time 10, which is 10 at time 5. Channel 2 has no keys
  // and gets value 0 with the cubic default.
  EXPECT_EQ((KeyText{5, 10, tPATH_LINEAR, 0}), Keys(path->channels[1])[1]);
  EXPECT_EQ((KeyText{5, 0, tPATH_CUBIC, 0}), Keys(path->channels[2])[0]);
}

TEST_F(PathWidgetTest, CameraKeysTakeWhatTheReceiverWrites) {
  Edit({}, 6);
  int asked = 0;
  // The receiver answers through the two references. It is asked twice for one command and finds
  // pos at zero both times, so a receiver must write its answer on each call and must not count on
  // an earlier one.
  QObject::connect(widget, &tPathWidget::onGetCamera, [&](tVector3& pos, tVector3& at) {
    asked++;
    EXPECT_TRUE(pos.x == 0 && pos.y == 0 && pos.z == 0);
    pos = tVector3(1, 2, 3);
    at = tVector3(4, 5, 6);
  });
  widget->setTime(2);
  widget->_onAddCamPosLookAtKey();
  EXPECT_EQ(2, asked);
  // Position fills channels 0 to 2 and the look-at point 3 to 5, so channel c holds c + 1.
  for (tU32 c = 0; c < 6; c++) {
    ASSERT_EQ(1u, path->channels[c].keys.count) << c;
    EXPECT_EQ(tF32(c + 1), K(c, 0).value) << c;
    EXPECT_EQ(2.0f, K(c, 0).time) << c;
  }
}

// ---- marking the operator changed

TEST_F(PathWidgetTest, WhichCommandsMarkTheOperatorChanged) {
  // The fixture is passed to run as an argument, so the table needs no captures and each command
  // finds its keys only after the loop has set them up.
  struct Case {
    const char* what;
    bool marks;
    std::function<void(PathWidgetTest&)> run;
  };
  // The order matters in one place: paste follows cut, which leaves a key on the clipboard for it.
  const std::vector<Case> cases = {
      {"drag that moves", true,
       [](PathWidgetTest& t) {
         t.Drag(t.At(t.K(0, 0)), t.At(t.K(0, 0)) + QPoint(10, 0), Qt::LeftButton);
       }},
      {"add", true, [](PathWidgetTest& t) { t.widget->_onAddKey(); }},
      {"add all", true, [](PathWidgetTest& t) { t.widget->_onAddAllKey(); }},
      {"remove", true, [](PathWidgetTest& t) { t.widget->_onRemoveKeys(); }},
      {"cut", true, [](PathWidgetTest& t) { t.widget->_onCutKeys(); }},
      {"paste", true, [](PathWidgetTest& t) { t.widget->_onPasteKeys(); }},
      {"interpolation", true, [](PathWidgetTest& t) { t.widget->_onStepInterpolation(); }},
      {"edit", true,
       [](PathWidgetTest& t) {
         tFloatTrackEdit* e = t.widget->valueEditOf(&t.K(0, 1));
         e->setFocus();
         // The field shows 2; End and 5 make it 25, and Return commits it.
         QTest::keyClick(e, Qt::Key_End);
         QTest::keyClick(e, Qt::Key_5);
         QTest::keyClick(e, Qt::Key_Return);
       }},
      {"loop mode", true, [](PathWidgetTest& t) { t.widget->_onToggleContinueClampLast(); }},
      {"path type", true,
       [](PathWidgetTest& t) { t.widget->pathTypeMenu()->actions()[1]->trigger(); }},
      {"select all", false, [](PathWidgetTest& t) { t.widget->_onSelectAll(); }},
      {"frame", false, [](PathWidgetTest& t) { t.widget->_onFramePath(); }},
      {"hide", false, [](PathWidgetTest& t) { t.widget->_onHideAllChannels(); }},
      {"show", false, [](PathWidgetTest& t) { t.widget->_onShowAllChannels(); }},
      {"click without move", false, [](PathWidgetTest& t) { t.Click(t.At(t.K(0, 1))); }},
      {"click on a key of equal time", false, [](PathWidgetTest& t) { t.Click(t.At(t.K(1, 0))); }},
  };
  for (const Case& c : cases) {
    for (tPathChannel& ch : path->channels) ch.Clear();
    // Channel 1 has two keys at the same time, cubic then linear, so a needless re-sort that swaps
    // them can be noticed.
    Edit({{0, 1, 1, 0}, {0, 2, 2, 0}, {1, 3, 0, 0}, {1, 3, 0, 1}});
    // Gives the commands that work on the selection, such as remove, cut and interpolation, a key
    // to change.
    K(0, 0).selected = 1;
    int announced = 0;
    const QMetaObject::Connection counting =
        QObject::connect(widget, &tPathWidget::onOpChanged, [&](tOp* changed) {
          announced++;
          EXPECT_EQ(op, changed);
        });
    c.run(*this);
    // Lets work queued by the command run while the connection still counts.
    QApplication::processEvents();
    // The lambda refers to announced, which ends with this pass of the loop, so the connection
    // must not last into the next one.
    QObject::disconnect(counting);
    EXPECT_EQ(c.marks, bool(op->changed)) << c.what;
    // Checks only whether there was an announcement, since one command may send several.
    EXPECT_EQ(c.marks, announced > 0) << c.what;
    // Equal times keep their order unless a drag really moved a key.
    if (!c.marks) {
      EXPECT_EQ(tPATH_LINEAR, K(1, 1).interpolation) << c.what;
    }
  }
}

TEST_F(PathWidgetTest, PathTypeUpdatesTheSceneAndTheChannelEntries) {
  Edit({{0, 0, 1, 0}, {0, 2, 1, 0}, {4, 0, -2, 0}, {4, 8, 9, 0}}, 6, 10, 10);
  // At 10 pixels per unit the key of channel 4 at time 8 with value 9 sets the size: 80 wide and
  // 90 each way.
  EXPECT_EQ(QRectF(0, -90, 80, 180), widget->sceneRect());
  widget->pathTypeMenu()->actions()[2]->trigger();  // "3D"
  EXPECT_EQ(3u, path->channelCount);
  // With three channels left, channel 4 no longer counts. Time 2 and value 1 of channel 0 give 20
  // wide and 10 each way.
  EXPECT_EQ(QRectF(0, -10, 20, 20), widget->sceneRect());
  const QList<QAction*> entries = widget->visibleChannelMenu()->actions();
  // The menu keeps an entry for each of the six channels and hides those beyond the channel count.
  // The entries after them do not belong to a channel and stay.
  for (int i = 0; i < 6; i++) EXPECT_EQ(i < 3, entries[i]->isVisible()) << i;
  EXPECT_TRUE(entries[6]->isVisible() && entries[7]->isVisible() && entries[8]->isVisible());
}

// ---- the key panel

TEST_F(PathWidgetTest, PanelRowsPerChannelAndKey) {
  Edit({{0, 1, 1, 0}, {0, 2, 2, 0}, {1, 3, 0, 0}}, 2);
  QWidget* content = panel->widget();
  QStringList labels;
  for (QLabel* l : content->findChildren<QLabel*>()) labels << l->text();
  EXPECT_EQ((QStringList{"Time", "Value", "Position X", "Position Y"}), labels);
  // Three keys with a time and a value field each.
  EXPECT_EQ(6, content->findChildren<tFloatTrackEdit*>().size());
  EXPECT_EQ("color: #00ff00;", content->findChildren<QLabel*>()[3]->styleSheet());
  EXPECT_EQ("2", widget->timeEditOf(&K(0, 1))->text());
  widget->setPathOp(nullptr);
  // No events are processed in between, so the old rows must have left the panel by the time
  // setPathOp returns.
  EXPECT_TRUE(content->findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(nullptr, content->layout());
}

TEST_F(PathWidgetTest, AnEditThatReordersRebindsThePanelAndKeepsFocus) {
  Edit({{0, 1, 10, 0}, {0, 2, 20, 0}, {0, 3, 30, 0}});
  tFloatTrackEdit* first = widget->timeEditOf(&K(0, 0));
  first->setFocus();
  first->selectAll();
  QTest::keyClicks(first, "2.5");
  QTest::keyClick(first, Qt::Key_Return);
  QApplication::processEvents();  // the rebind waits for the edit's own handler
  // The times are now 2, 2.5 and 3, so the edited key has moved from index 0 to 1 and must have
  // brought its value 10 along.
  ASSERT_FLOAT_EQ(2.5f, K(0, 1).time);
  EXPECT_FLOAT_EQ(10, K(0, 1).value);
  // Looked up again, because after the re-sort the row of the moved key need not be the field that
  // was typed into.
  tFloatTrackEdit* moved = widget->timeEditOf(&K(0, 1));
  ASSERT_TRUE(moved);
  EXPECT_EQ("2.5", moved->text());
  EXPECT_EQ("10", widget->valueEditOf(&K(0, 1))->text());
  EXPECT_EQ("2", widget->timeEditOf(&K(0, 0))->text());
  EXPECT_EQ(moved, QApplication::focusWidget());
}

TEST_F(PathWidgetTest, ADragPastAnotherKeyRebindsOnRelease) {
  Edit({{0, 1, 1, 0}, {0, 2, 2, 0}});
  const QPoint from = At(K(0, 0));
  Press(from, Qt::LeftButton);
  Move(from + QPoint(100, 0), Qt::LeftButton);  // +2 s: past the key at 2
  Release(from + QPoint(100, 0), Qt::LeftButton);
  // At 50 pixels per second the key went from 1 to 3 and now comes second. The fields must follow
  // the new order, and the focus goes to the time field of the dragged key.
  ASSERT_FLOAT_EQ(3, K(0, 1).time);
  EXPECT_EQ("3", widget->timeEditOf(&K(0, 1))->text());
  EXPECT_EQ("2", widget->timeEditOf(&K(0, 0))->text());
  EXPECT_EQ(widget->timeEditOf(&K(0, 1)), QApplication::focusWidget());
}

// ---- zoom and framing limits, and leaving

TEST_F(PathWidgetTest, AltZoomAndFramingKeepScalesFiniteAndAtLeastOne) {
  Edit({{0, 0, 0, 0}, {0, 10, 5, 0}}, 1, 20, 20);
  // The zoom is scaled by the pointer position divided by the press position. Pressed at 0 there
  // is nothing to divide by, so both scales must stay at 20.
  Press(QPoint(0, 0), Qt::LeftButton, Qt::AltModifier);  // column and row 0
  Move(QPoint(200, 100), Qt::LeftButton, Qt::AltModifier);
  Release(QPoint(200, 100), Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(20, widget->getZoom().x);
  EXPECT_EQ(20, widget->getZoom().y);

  Press(QPoint(100, 100), Qt::LeftButton, Qt::AltModifier);
  Move(QPoint(300, 10), Qt::LeftButton, Qt::AltModifier);
  // Across, 20 * 300 / 100 = 60; down, 20 * 10 / 100 = 2.
  EXPECT_FLOAT_EQ(60, widget->getZoom().x);
  EXPECT_FLOAT_EQ(2, widget->getZoom().y);
  // Still measured from the press and the zoom at that moment, not from the previous move: 20 * 1
  // / 100 = 0.2.
  Move(QPoint(1, 1), Qt::LeftButton, Qt::AltModifier);
  EXPECT_EQ(1, widget->getZoom().y);  // 0.2 clamped
  Release(QPoint(1, 1), Qt::LeftButton, Qt::AltModifier);

  tPathWidget tiny(nullptr);
  // Ten seconds in 8 pixels would come to less than 1 pixel per second, so framing has to stop at
  // the lower limit.
  tiny.resize(8, 8);
  tiny.show();
  tiny.setPathOp(op);  // frames
  EXPECT_GE(tiny.getZoom().x, 1);
  EXPECT_GE(tiny.getZoom().y, 1);
  EXPECT_TRUE(std::isfinite(tiny.getZoom().x) && std::isfinite(tiny.getZoom().y));
}

TEST_F(PathWidgetTest, MiddleButtonSetsTheTimeAndAnnouncesIt) {
  Edit({{0, 0, 0, 0}, {0, 10, 5, 0}});
  QSignalSpy spy(widget, &tPathWidget::onTimeChanged);
  const QPoint zero = widget->mapFromScene(QPointF(0, 0));
  Press(zero + QPoint(100, 0), Qt::MiddleButton);
  Move(zero + QPoint(150, 0), Qt::MiddleButton);
  Move(zero - QPoint(30, 0), Qt::MiddleButton);
  // The press sets the time too, not only the moves. At 50 pixels per second the positions give 2,
  // 3 and -0.6, and the last is held at 0.
  ASSERT_EQ(3, spy.size());
  EXPECT_FLOAT_EQ(2, spy[0][0].value<tF32>());
  EXPECT_FLOAT_EQ(3, spy[1][0].value<tF32>());
  EXPECT_EQ(0, spy[2][0].value<tF32>());
  EXPECT_EQ(0, widget->getTime());
}

TEST_F(PathWidgetTest, TypedTimesBelowZeroOrBeyondFloatsAreRefused) {
  Edit({{0, 1, 1, 0}, {0, 2, 2, 0}});
  tFloatTrackEdit* time = widget->timeEditOf(&K(0, 1));
  // The first is negative; the other two are above the largest float, about 3.4e38, and would
  // become infinite.
  for (const char* typed : {"-1", "3.5e38", "400000000000000000000000000000000000000"}) {
    time->setText(typed);  // as pasted into the field: the validator never saw it typed
    // setText clears the modified flag, so it is set by hand to make the field look edited by the
    // user.
    time->setModified(true);
    emit time->editingFinished();
    QApplication::processEvents();
    EXPECT_EQ(2.0f, K(0, 1).time) << typed;
  }
  // After the refusals the same field must still take a good time. Selecting all first replaces
  // whatever text is left in it.
  time->selectAll();
  QTest::keyClicks(time, "7");
  QTest::keyClick(time, Qt::Key_Return);
  EXPECT_EQ(7.0f, K(0, 1).time);
}

}  // namespace
