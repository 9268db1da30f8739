// Track edits and the value observer under Qt's offscreen platform: text form, drags, wheel,
// typing, the text menu, and polls driven by the test itself (the 50 ms timers never get to run:
// nothing here waits).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <limits>
#include <memory>

#include "gui/widgets/trackedit.hpp"

namespace {

// Exposes the poll and the steps to the tests.
struct tTestFloatEdit : tFloatTrackEdit {
  // The edit works on the caller's variable by reference, so the variable has to outlive the edit;
  // the tests declare it first.
  tTestFloatEdit(float& v, float lo, float hi) : tFloatTrackEdit(v, lo, hi, nullptr) {}
  using tFloatTrackEdit::_addDelta;
};
struct tTestIntEdit : tIntTrackEdit {
  tTestIntEdit(int& v, int lo, int hi) : tIntTrackEdit(v, lo, hi) {}
  using tIntTrackEdit::_addDelta;
};

// Sent straight to the widget, focused or not. The edits follow Shift and Control through these
// key events: the mouse and wheel events below carry no modifiers, so pressing the key first is
// what changes a step.
void SendKey(QWidget* w, int key, const QString& text = QString(),
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QKeyEvent press(QEvent::KeyPress, key, mods, text);
  QApplication::sendEvent(w, &press);
}
void ReleaseKey(QWidget* w, int key) {
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
  QApplication::sendEvent(w, &release);
}
// One key press per character, so the field's validator sees the text grow as it does under a
// user's hands. setText, in contrast, goes past the validator.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) SendKey(w, c.unicode(), QString(c));
}
// The global position is filled in from the local one, to agree with the place where a drag puts
// the cursor back.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
// A right-button drag in one motion of dx pixels from (20, 5), released where it ended.
void RightDrag(QWidget* w, int dx) {
  Mouse(w, QEvent::MouseButtonPress, QPoint(20, 5), Qt::RightButton, Qt::RightButton);
  Mouse(w, QEvent::MouseMove, QPoint(20 + dx, 5), Qt::NoButton, Qt::RightButton);
  Mouse(w, QEvent::MouseButtonRelease, QPoint(20 + dx, 5), Qt::RightButton, Qt::NoButton);
}
// The delta is in eighths of a degree, 120 being one notch. Returns whether the widget took the
// event, since an ignored one is meant for its parent.
bool Wheel(QWidget* w, int delta) {
  const QPoint pos(10, 5);
  QWheelEvent e(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
  return e.isAccepted();
}
// As Qt delivers a wheel from the window system: up the parents while ignored. (Qt does not
// pass on synthesized wheel events, and none but the window system's are spontaneous.)
void WheelFromTheSystem(QWidget* w, int delta) {
  const QPoint global = w->mapToGlobal(QPoint(10, 5));
  for (; w; w = w->parentWidget()) {
    // The pointer stays at one place on the screen, so its local position is worked out again for
    // each parent. The climb ends at the first widget that accepts, or after the top-level window.
    const QPoint pos = w->mapFromGlobal(global);
    QWheelEvent e(QPointF(pos), QPointF(global), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
    if (e.isAccepted()) return;
  }
}
// A context menu is a top-level window of its own, so it is found among those and not below the
// edit. Hidden menus are passed over.
QMenu* OpenMenu() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (QMenu* menu = qobject_cast<QMenu*>(w)) {
      if (menu->isVisible()) return menu;
    }
  }
  return nullptr;
}
// Closing hides the menu, so the next search no longer finds it and the loop ends. Called at the
// end of tests so that an open menu does not reach the next one.
void CloseMenus() {
  while (QMenu* menu = OpenMenu()) menu->close();
  QApplication::processEvents();
}

// A shown window holding the edit, active, with the edit focused when asked.
struct tHost {
  explicit tHost(QWidget* edit, bool focus) {
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    window.show();
    QApplication::setActiveWindow(&window);
    if (focus) edit->setFocus(Qt::OtherFocusReason);
    QApplication::processEvents();
  }
  QWidget window;
};

// Adds one to the counter for each edit the widget announces. The connection keeps the pointer, so
// the counter must stay valid as long as edits can happen.
int Count(tITrackEdit& edit, int* counter) {
  QObject::connect(&edit, &tITrackEdit::onValueEdited, [counter] { (*counter)++; });
  return *counter;
}

}  // namespace

// Rounded to three decimals, then zeros are dropped after the point alone: 3.14159 gives 3.142,
// 0.0004 gives 0.000 and so "0", but 100 keeps its zeros.
TEST(FloatToText, ThreeDecimalsWithoutTrailingZeros) {
  const struct {
    float value;
    const char* text;
  } cases[] = {{1.5f, "1.5"},       {2.0f, "2"},    {10.0f, "10"},
               {100.0f, "100"},     {0.0004f, "0"}, {-0.25f, "-0.25"},
               {3.14159f, "3.142"}, {0.0f, "0"},    {250.5f, "250.5"}};
  for (const auto& c : cases) {
    EXPECT_EQ(tFloatTrackEdit::_floatToText(c.value).toStdString(), c.text) << c.value;
  }
}

// Ten pixels add 0.05, so a plain pixel is worth 0.005. Shift makes that ten times larger (0.5 in
// all) and Control ten times smaller (0.005 in all).
TEST(TrackEditDrag, FloatStepsByModifierFromThePressPoint) {
  const struct {
    int key;  // held while dragging; 0: none
    float expected;
    const char* text;
  } cases[] = {
      {0, 1.05f, "1.05"}, {Qt::Key_Shift, 1.5f, "1.5"}, {Qt::Key_Control, 1.005f, "1.005"}};
  for (const auto& c : cases) {
    float v = 1.0f;
    auto* edit = new tTestFloatEdit(v, 0.0f, 10.0f);
    tHost host(edit, false);
    int edits = 0;
    Count(*edit, &edits);
    // Must come before the drag, which reads the modifier state left by the key press.
    if (c.key) SendKey(edit, c.key);
    // Puts the cursor somewhere else first, so the check below proves that the drag brought it
    // back to the press point.
    QCursor::setPos(QPoint(500, 400));
    RightDrag(edit, 10);
    EXPECT_EQ(v, c.expected) << c.text;
    EXPECT_EQ(edit->text().toStdString(), c.text);
    EXPECT_EQ(edits, 1) << c.text;
    EXPECT_EQ(QCursor::pos(), edit->mapToGlobal(QPoint(20, 5))) << c.text;
    // The drag changed the value: its release opens no menu.
    EXPECT_EQ(OpenMenu(), nullptr) << c.text;
    CloseMenus();
  }
}

// With Control an integer moves by 1 / 20 per pixel. At 19 px the sum is 0.95, not yet a whole
// step, so neither value nor signal changes. One pixel further it reaches 1, which shows that the
// first 19 px were kept and not thrown away.
TEST(TrackEditDrag, IntegerWithControlNeedsTwentyPixels) {
  int v = 5;
  auto* edit = new tTestIntEdit(v, 0, 100);
  tHost host(edit, false);
  int edits = 0;
  Count(*edit, &edits);
  SendKey(edit, Qt::Key_Control);
  Mouse(edit, QEvent::MouseButtonPress, QPoint(20, 5), Qt::RightButton, Qt::RightButton);
  Mouse(edit, QEvent::MouseMove, QPoint(39, 5), Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(edits, 0);
  Mouse(edit, QEvent::MouseMove, QPoint(40, 5), Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(v, 6);
  EXPECT_EQ(edit->text().toStdString(), "6");
  EXPECT_EQ(edits, 1);
  Mouse(edit, QEvent::MouseButtonRelease, QPoint(40, 5), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(OpenMenu(), nullptr);
  CloseMenus();
}

// Forty pixels to the right would raise the value, but it is already 100. No step is taken, so
// there is no signal and the cursor is not moved back.
TEST(TrackEditDrag, AtTheMaximumNothingMoves) {
  int v = 100;
  auto* edit = new tTestIntEdit(v, 0, 100);
  tHost host(edit, false);
  int edits = 0;
  Count(*edit, &edits);
  const QPoint away(600, 300);
  QCursor::setPos(away);
  Mouse(edit, QEvent::MouseButtonPress, QPoint(20, 5), Qt::RightButton, Qt::RightButton);
  Mouse(edit, QEvent::MouseMove, QPoint(60, 5), Qt::NoButton, Qt::RightButton);
  EXPECT_EQ(v, 100);
  EXPECT_EQ(edit->text().toStdString(), "100");
  EXPECT_EQ(edits, 0);
  EXPECT_EQ(QCursor::pos(), away);
  // Nothing was dragged, so the release is a click: the text menu.
  Mouse(edit, QEvent::MouseButtonRelease, QPoint(60, 5), Qt::RightButton, Qt::NoButton);
  EXPECT_NE(OpenMenu(), nullptr);
  CloseMenus();
}

TEST(TrackEditDrag, StepsClampAndSkipNonFiniteValues) {
  int i = 2147483600;
  tTestIntEdit wide(i, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
  // Only 47 below the largest int, so adding 1000 in int arithmetic would overflow. The result is
  // the maximum, and true reports that the value changed.
  EXPECT_TRUE(wide._addDelta(1000.0f));  // past the type's end: clamped, not wrapped
  EXPECT_EQ(i, std::numeric_limits<int>::max());
  // False means the value stayed as it was: it is at its maximum, and 0.9 is less than one whole
  // step.
  EXPECT_FALSE(wide._addDelta(0.9f));

  for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                    -std::numeric_limits<float>::infinity()}) {
    float v = bad;
    tTestFloatEdit edit(v, 0.0f, 10.0f);
    const std::string shown = edit.text().toStdString();
    EXPECT_FALSE(shown.empty());
    EXPECT_FALSE(edit._addDelta(5.0f)) << shown;
    // Compares the bytes, because NaN is not equal even to itself. The step must leave the value
    // exactly as it was.
    EXPECT_EQ(std::memcmp(&v, &bad, sizeof v), 0) << shown;
    EXPECT_EQ(edit.text().toStdString(), shown);
    // Typing replaces it.
    edit.selectAll();
    Type(&edit, "2.5");
    SendKey(&edit, Qt::Key_Return);
    EXPECT_EQ(v, 2.5f) << shown;
  }
}

TEST(TrackEditMenu, RightClickWithoutDragOpensTheTextMenu) {
  float v = 1.0f;
  auto* edit = new tTestFloatEdit(v, 0.0f, 10.0f);
  tHost host(edit, false);
  RightDrag(edit, 1);  // below the 2-pixel threshold: a click
  EXPECT_NE(OpenMenu(), nullptr);
  EXPECT_EQ(v, 1.0f);
  CloseMenus();
}

TEST(TrackEditWheel, WithoutFocusTheParentScrolls) {
  float v = 1.0f;
  QScrollArea area;
  auto* content = new QWidget;
  // Far taller than the 200 px area, so that there is something to scroll.
  content->setMinimumSize(200, 2000);
  auto* edit = new tTestFloatEdit(v, 0.0f, 10.0f);
  edit->setParent(content);
  edit->setGeometry(10, 10, 100, 24);
  area.setWidget(content);
  area.resize(300, 200);
  area.show();
  QApplication::setActiveWindow(&area);
  QApplication::processEvents();
  edit->clearFocus();  // the window gave it to its first field
  ASSERT_FALSE(edit->hasFocus());
  // Without focus the edit ignores the wheel, which lets the event climb to the scroll area in the
  // next call. A form can then be scrolled past its fields without changing their values.
  EXPECT_FALSE(Wheel(edit, -120));
  WheelFromTheSystem(edit, -120);
  EXPECT_EQ(v, 1.0f);
  EXPECT_GT(area.verticalScrollBar()->value(), 0);
}

// One notch is 0.01 for a float and 1 for an integer, times ten with Shift and a tenth with
// Control. For the integer that tenth is no whole step: the value stays 1, yet the wheel is still
// accepted and does not scroll the parent.
TEST(TrackEditWheel, WithFocusStepsPerNotch) {
  const struct {
    bool integer;
    int key;
    int delta;
    float expected;
  } cases[] = {{false, 0, 120, 1.01f},
               {false, 0, -120, 0.99f},
               {false, Qt::Key_Control, 120, 1.001f},
               {false, Qt::Key_Shift, -120, 0.9f},
               {true, 0, 120, 2.0f},
               {true, Qt::Key_Shift, 120, 11.0f},
               {true, Qt::Key_Control, 120, 1.0f}};
  for (const auto& c : cases) {
    float f = 1.0f;
    int i = 1;
    // The cast gives both branches one common pointer type; the two edit classes are unrelated
    // below that base.
    tITrackEdit* edit = c.integer ? static_cast<tITrackEdit*>(new tTestIntEdit(i, -100, 100))
                                  : new tTestFloatEdit(f, -100.0f, 100.0f);
    tHost host(edit, true);
    ASSERT_TRUE(edit->hasFocus());
    if (c.key) SendKey(edit, c.key);
    EXPECT_TRUE(Wheel(edit, c.delta));
    EXPECT_EQ(c.integer ? float(i) : f, c.expected) << c.integer << " " << c.key << " " << c.delta;
    // Releasing any key clears both modifiers.
    ReleaseKey(edit, Qt::Key_A);
    Wheel(edit, c.delta);
    const float plain = c.integer ? float(c.delta > 0 ? 1 : -1) : (c.delta > 0 ? 0.01f : -0.01f);
    EXPECT_FLOAT_EQ(c.integer ? float(i) : f, c.expected + plain);
  }
}

// Typing changes only the text; the variable stays 1 until Enter. The 5 would be a fourth decimal
// and is turned away, so 1.234 is written.
TEST(TrackEditTyping, EnterWritesAcceptedText) {
  float v = 1.0f;
  auto* edit = new tTestFloatEdit(v, 0.0f, 10.0f);
  tHost host(edit, true);
  int edits = 0;
  Count(*edit, &edits);
  edit->selectAll();
  Type(edit, "1.2345");  // the fourth decimal is refused while typing
  EXPECT_EQ(edit->text().toStdString(), "1.234");
  EXPECT_EQ(v, 1.0f);
  SendKey(edit, Qt::Key_Return);
  EXPECT_EQ(v, 1.234f);
  EXPECT_EQ(edits, 1);
  // Leaving the field afterwards writes nothing more.
  edit->clearFocus();
  EXPECT_EQ(edits, 1);
}

// The refused texts cover empty or unfinished input, an exponent, a comma, values out of range,
// letters, and too many decimals or, for integers, any decimals at all.
TEST(TrackEditTyping, RefusedTextIsNeverWritten) {
  // The texts as they stand in the field (set as a paste or a script would, past the
  // validator), then committed as Enter or leaving the field would.
  const char* floats[] = {"", "-", "1e5", "1,5", "11", "-1", "1.2345", "abc"};
  for (const char* text : floats) {
    float v = 3.0f;
    tTestFloatEdit edit(v, 0.0f, 10.0f);
    int edits = 0;
    Count(edit, &edits);
    edit.setText(text);
    // setText clears the modified mark, and unmodified text is not written anyway. Without this
    // line the test would pass without reaching the check of the text.
    edit.setModified(true);
    edit._updateParam();
    SendKey(&edit, Qt::Key_Return);
    EXPECT_EQ(v, 3.0f) << text;
    EXPECT_EQ(edits, 0) << text;
    EXPECT_EQ(edit.text().toStdString(), text);  // the field keeps it
    // ... until the value changes elsewhere.
    v = 4.0f;
    edit.poll();
    EXPECT_EQ(edit.text().toStdString(), "4") << text;
  }
  const char* ints[] = {"", "-", "1e5", "1,5", "101", "1.5"};
  for (const char* text : ints) {
    int v = 3;
    tTestIntEdit edit(v, -100, 100);
    int edits = 0;
    Count(edit, &edits);
    edit.setText(text);
    edit.setModified(true);
    edit._updateParam();
    EXPECT_EQ(v, 3) << text;
    EXPECT_EQ(edits, 0) << text;
  }
}

// The field shows 0.123 for 0.12345. Writing back text nobody touched would cut the value to three
// decimals, so both leaving the field and pressing Enter must do nothing.
TEST(TrackEditTyping, TabbingThroughLeavesTheValue) {
  float v = 0.12345f;
  auto* edit = new tTestFloatEdit(v, 0.0f, 10.0f);
  auto* next = new QLineEdit;
  tHost host(edit, true);
  // Added once the host is up, so that the edit has the focus first and then loses it to a real
  // neighbour.
  host.window.layout()->addWidget(next);
  int edits = 0;
  Count(*edit, &edits);
  EXPECT_EQ(edit->text().toStdString(), "0.123");
  ASSERT_TRUE(edit->hasFocus());
  next->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  ASSERT_TRUE(next->hasFocus());
  SendKey(edit, Qt::Key_Return);  // Enter on untouched text writes nothing either
  EXPECT_EQ(v, 0.12345f);
  EXPECT_EQ(edits, 0);
}

// An action serves as a ready-made receiver: its trigger() slot raises a signal that can be
// counted. The two observed variables have separate receivers, so a notice sent to the wrong one
// shows up.
TEST(MemObserver, NotifiesOncePerChangeSeen) {
  int a = 1, b = 2;
  QAction first, second;
  int firstCount = 0, secondCount = 0;
  QObject::connect(&first, &QAction::triggered, [&] { firstCount++; });
  QObject::connect(&second, &QAction::triggered, [&] { secondCount++; });
  tGuiMemObserver observer;
  observer.observe(&a, &first, SLOT(trigger()));
  observer.observe(&b, &second, SLOT(trigger()));
  // Nothing has changed since observe(), so the first poll must be silent and not report the
  // starting values.
  observer.poll();
  EXPECT_EQ(firstCount + secondCount, 0);
  a = 5;
  a = 6;  // two writes between polls
  // The observer compares against the value it saw last: going from 1 over 5 to 6 is one change,
  // and the second poll finds nothing new.
  observer.poll();
  observer.poll();
  EXPECT_EQ(firstCount, 1);
  EXPECT_EQ(secondCount, 0);
  b = 7;
  observer.poll();
  EXPECT_EQ(secondCount, 1);
  a = 6;  // the same bytes again: nothing
  observer.poll();
  EXPECT_EQ(firstCount, 1);
}

// Polls are called directly. They bring the text up to date with a variable changed from outside,
// without announcing an edit.
TEST(MemObserver, FloatEditFollowsVisibleChangesOnly) {
  float v = 1.0f;
  tTestFloatEdit edit(v, 0.0f, 10.0f);
  int edits = 0;
  Count(edit, &edits);
  // Enough to change the stored float, but at three decimals it still reads 1.
  v += 0.000001f;
  edit.poll();
  EXPECT_EQ(edit.text().toStdString(), "1");
  v = 1.5f;
  edit.poll();
  EXPECT_EQ(edit.text().toStdString(), "1.5");
  EXPECT_EQ(edits, 0);  // a change from elsewhere is no edit

  int i = 3;
  tTestIntEdit ints(i, 0, 10);
  i = 4;
  ints.poll();
  EXPECT_EQ(ints.text().toStdString(), "4");
}
