// The parameter editors on an operator of the tests' own type, under Qt's offscreen platform:
// what each one shows, what it writes into the base value, and that every edit marks the
// operator changed and names its parameter.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "gui/dialogs/colorpickerdlg.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/op.hpp"
#include "tests/gui/editor_op_type.hpp"
#include "tests/support/log_capture.hpp"

using namespace editortest;

namespace {

// One operator of the type, and the commits its editors make.
class ParamEditors : public ::testing::Test {
 protected:
  void SetUp() override {
    op.reset(new tOp(&EditorType()));
    // Cleared after construction, so that TakeChanged() reports what an editor did and not how the
    // operator began.
    op->changed = 0;
  }
  // A template because connect() needs the signal of the editor's own class. The indices are
  // gathered in order, and the lambda uses the fixture, which outlives the editors that the tests
  // create.
  template <class Editor>
  void Watch(Editor* editor) {
    QObject::connect(editor, &Editor::onParamChanged, [this](tInt idx) { commits.push_back(idx); });
  }
  // Whether the operator was marked changed since the last call (and clears the mark).
  bool TakeChanged() {
    const bool was = op->changed != 0;
    op->changed = 0;
    return was;
  }

  // The editors hold pointers into this operator's base and animated values, so it has to outlive
  // them. As a fixture member it does, since the editors are locals of the test body.
  std::unique_ptr<tOp> op;
  std::vector<tInt> commits;
};

// Delivered straight to the widget and handled before this returns, so the widget need not be
// shown. The first of the two button arguments is the one that caused the event, NoButton for a
// move; the second is the set held down afterwards.
void Mouse(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button,
           Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(pos), QPointF(w->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}
// Sends one key press per character, carrying just the text and no key code, so an editor that
// commits on typing does so once per character.
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
  }
}

// Counts paint events and returns false, so the watched widget still gets them and paints as
// usual.
struct tPaintCounter : QObject {
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) paints++;
    return false;
  }
  int paints = 0;
};

}  // namespace

TEST_F(ParamEditors, FloatComponentCommitsEveryDragStep) {
  tParamFloatTrackEdit edit(op->GetFloatBase(kScale), op->GetFloatAnim(kScale), op.get(), kScale);
  Watch(&edit);
  *op->GetIntAnim(kSize) = 99;  // a script's value, replaced by the base at every commit
  // The drag uses the right button and starts at x = 20, so the move to x = 30 is ten pixels long.
  Mouse(&edit, QEvent::MouseButtonPress, QPoint(20, 5), Qt::RightButton, Qt::RightButton);
  Mouse(&edit, QEvent::MouseMove, QPoint(30, 5), Qt::NoButton, Qt::RightButton);
  // Ten pixels add 0.05 to the starting 1. The animated value follows the base at once, without
  // waiting for a script to run.
  EXPECT_EQ(*op->GetFloatBase(kScale), 1.05f);
  EXPECT_EQ(*op->GetFloatAnim(kScale), 1.05f);
  // The edit was on kScale, yet kSize is back at its base of 5: a commit copies base values of
  // other parameters too.
  EXPECT_EQ(*op->GetIntAnim(kSize), 5);
  EXPECT_TRUE(TakeChanged());
  // The pointer has not moved since the last event, and still another 0.05 is added. A step is
  // therefore not the distance from the previous event.
  Mouse(&edit, QEvent::MouseMove, QPoint(30, 5), Qt::NoButton, Qt::RightButton);
  Mouse(&edit, QEvent::MouseButtonRelease, QPoint(30, 5), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(*op->GetFloatBase(kScale), 1.1f);
  EXPECT_TRUE(TakeChanged());
  // Press, two moves and release make two commits in all, both naming the parameter.
  EXPECT_EQ(commits, (std::vector<tInt>{tInt(kScale), tInt(kScale)}));
}

TEST_F(ParamEditors, IntComponentBoundsAreTruncatedIntoTheIntRange) {
  // The pointers are moved on by one to edit the second component, while the parameter index stays
  // that of the whole parameter.
  tParamIntTrackEdit edit(op->GetIntBase(kSize) + 1, op->GetIntAnim(kSize) + 1, op.get(), kSize);
  const auto* validator = qobject_cast<const QIntValidator*>(edit.validator());
  ASSERT_NE(validator, nullptr);
  EXPECT_EQ(validator->bottom(), 0);
  // The upper bound stops at the largest int and does not wrap to a negative number, which would
  // make the validator refuse everything typed.
  EXPECT_EQ(validator->top(), std::numeric_limits<int>::max());
  EXPECT_EQ(edit.text().toStdString(), "6");
  Watch(&edit);
  edit.selectAll();
  Type(&edit, "2000000000");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(&edit, &enter);
  // The second component goes from 6 to the typed number, and the first keeps its 5.
  EXPECT_EQ(op->GetIntBase(kSize)[1], 2000000000);
  EXPECT_EQ(op->GetIntBase(kSize)[0], 5);
  EXPECT_EQ(commits, std::vector<tInt>{tInt(kSize)});
}

TEST_F(ParamEditors, AnimatedValueBoxFollowsTheScript) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* edit = new tParamFloatTrackEdit(op->GetFloatBase(kScale), op->GetFloatAnim(kScale),
                                        op.get(), kScale);
  layout->addWidget(edit);
  window.resize(220, 40);
  window.show();
  QApplication::processEvents();
  // Installed after the first paint, so the count covers only what happens from here on.
  tPaintCounter counter;
  edit->installEventFilter(&counter);

  // The box ends at column width - 6 and is 12 pixels wider than its text. In an editor 200 wide
  // with a text of 50, it starts at 200 - 50 - 17 = 133 and ends at 194, which makes 62 columns.
  const auto boxLeftOf = [edit](const QString& text) {
    return edit->width() - edit->fontMetrics().horizontalAdvance(text) - 17;
  };
  // Takes the outline colour at both ends of the middle row and requires another colour one pixel
  // further out, so the box can be neither wider nor narrower. Row 7 is the first one inside the
  // top outline, where the fill shows.
  const auto expectBox = [edit](int left) {
    const QImage image = edit->grab().toImage();
    const int mid = edit->height() / 2;
    EXPECT_EQ(image.pixelColor(left, mid), QColor(24, 24, 24)) << left;
    EXPECT_EQ(image.pixelColor(edit->width() - 6, mid), QColor(24, 24, 24));
    EXPECT_NE(image.pixelColor(left - 1, mid), QColor(24, 24, 24)) << left;
    EXPECT_NE(image.pixelColor(edit->width() - 5, mid), QColor(24, 24, 24));
    EXPECT_EQ(image.pixelColor(left + 1, 7), QColor(16, 16, 16)) << left;
    // Away from the rounded corners: outline rows 6 and H - 7, outside them nothing.
    EXPECT_EQ(image.pixelColor(left + 4, 6), QColor(24, 24, 24)) << left;
    EXPECT_EQ(image.pixelColor(left + 4, edit->height() - 7), QColor(24, 24, 24)) << left;
    EXPECT_NE(image.pixelColor(left + 4, 5), QColor(24, 24, 24)) << left;
    EXPECT_NE(image.pixelColor(left + 4, edit->height() - 6), QColor(24, 24, 24)) << left;
  };
  expectBox(boxLeftOf("1"));

  *op->GetFloatAnim(kScale) = 123.456f;  // the script's value
  // Called directly, so the test does not depend on a timer.
  edit->poll();
  // No event loop has run since poll(), so the painting must have happened inside it; an update()
  // would still be waiting in the queue.
  EXPECT_GT(counter.paints, 0);
  EXPECT_EQ(edit->text().toStdString(), "1");  // the base value stays
  // The longer text moves the left edge outwards, while the right edge stays where it was.
  expectBox(boxLeftOf("123.456"));
}

TEST_F(ParamEditors, ANarrowComponentShowsTheBoxOnlyWhileAScriptDrivesIt) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  layout->setContentsMargins(0, 0, 0, 0);
  *op->GetIntBase(kTint) = 255;
  auto* edit =
      new tParamIntTrackEdit(op->GetIntBase(kTint), op->GetIntAnim(kTint), op.get(), kTint);
  layout->addWidget(edit);
  // At its least width the field holds its number, not the number and the box.
  edit->setFixedWidth(edit->minimumSizeHint().width());
  window.show();
  QApplication::processEvents();
  // The editor's own least width leaves at least two characters more than a plain QLineEdit asks
  // for, so the number is not cut off.
  EXPECT_GE(edit->width(), edit->QLineEdit::minimumSizeHint().width() +
                               edit->fontMetrics().horizontalAdvance("00"));
  // Looks for the outline colour along the middle row at whatever column, since in so narrow a
  // field the box's place is not the point.
  const auto outlined = [edit] {
    const QImage image = edit->grab().toImage();
    for (int x = 0; x < image.width(); x++) {
      if (image.pixelColor(x, edit->height() / 2) == QColor(24, 24, 24)) return true;
    }
    return false;
  };
  // No script has moved the value away from its base yet, so the field keeps its room for the
  // number. Setting 100 against the base of 255 is what brings the box in.
  EXPECT_FALSE(outlined());
  *op->GetIntAnim(kTint) = 100;  // the script's value
  edit->poll();
  EXPECT_TRUE(outlined());
}

TEST_F(ParamEditors, EnumCommitsOnlyTheUsersChoice) {
  tComboBox combo(op.get(), kMode);
  Watch(&combo);
  EXPECT_EQ(combo.count(), 3);
  EXPECT_EQ(combo.currentIndex(), 1);
  // Changing the index from code moves the display only: the base stays 1. Otherwise refreshing
  // the widget would itself count as an edit.
  combo.setCurrentIndex(0);
  EXPECT_EQ(*op->GetIntBase(kMode), 1);
  EXPECT_TRUE(commits.empty());
  // QComboBox sends activated() when the user picks an item, so emitting it plays the user's part.
  emit combo.activated(2);
  EXPECT_EQ(*op->GetIntBase(kMode), 2);
  EXPECT_TRUE(TakeChanged());
  EXPECT_EQ(commits, std::vector<tInt>{tInt(kMode)});

  // The stored value lies outside the alternatives, which shows as index -1, no item. A negative
  // value must end the same way, and neither may be replaced by a valid choice.
  tComboBox past(op.get(), kPast);
  EXPECT_EQ(past.currentIndex(), -1);
  *op->GetIntBase(kPast) = -3;
  past._updateWidget();
  EXPECT_EQ(past.currentIndex(), -1);
}

TEST_F(ParamEditors, MixedFlagsPackComboAndToggle) {
  tFlagsFrame frame(op.get(), kMixed);
  Watch(&frame);
  const auto combos = frame.findChildren<QComboBox*>();
  const auto buttons = frame.findChildren<QToolButton*>();
  ASSERT_EQ(combos.size(), 1);
  ASSERT_EQ(buttons.size(), 1);
  EXPECT_EQ(combos[0]->count(), 3);
  // The base starts at 4: the combo's two low bits are 0 and the toggle's bit 2 is set.
  EXPECT_EQ(combos[0]->currentIndex(), 0);
  EXPECT_TRUE(buttons[0]->isChecked());
  EXPECT_EQ(buttons[0]->text().toStdString(), "D");
  // Beside a combo the toggle keeps its own width; in a frame of toggles alone the buttons expand
  // to share the row.
  EXPECT_EQ(buttons[0]->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
  EXPECT_EQ(buttons[0]->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);

  combos[0]->setCurrentIndex(2);  // the third alternative: bit 0 cleared, bit 1 set
  // Three alternatives need two bits, so the combo's index 2 goes into bits 0 and 1, and the
  // toggle's 4 has to survive the write.
  EXPECT_EQ(*op->GetIntBase(kMixed), 2 | 4);
  EXPECT_TRUE(TakeChanged());
  buttons[0]->click();
  EXPECT_EQ(*op->GetIntBase(kMixed), 2);
  EXPECT_EQ(commits, (std::vector<tInt>{tInt(kMixed), tInt(kMixed)}));
}

TEST_F(ParamEditors, ToggleFlagsExpandOneBitEach) {
  tFlagsFrame frame(op.get(), kToggles);
  Watch(&frame);
  const auto buttons = frame.findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_TRUE(frame.findChildren<QComboBox*>().isEmpty());
  // The base starts at 5, bits 0 and 2. Clicking the middle button sets bit 1 and gives 7, then
  // clicking the first clears bit 0 and gives 6.
  const bool checked[] = {true, false, true};
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(buttons[i]->isChecked(), checked[i]) << i;
    EXPECT_EQ(buttons[i]->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding) << i;
  }
  buttons[1]->click();
  EXPECT_EQ(*op->GetIntBase(kToggles), 7);
  buttons[0]->click();
  EXPECT_EQ(*op->GetIntBase(kToggles), 6);
  EXPECT_EQ(commits.size(), 2u);
}

TEST_F(ParamEditors, FlagFieldWidths) {
  // A field takes the fewest bits that can hold its highest index: five alternatives run from 0 to
  // 4 and need three bits, nine need four. A single alternative still takes one bit, as an on and
  // off switch.
  const struct {
    int alternatives;
    tU32 bits;
  } widths[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}};
  for (const auto& w : widths) EXPECT_EQ(tFlagsFrame::fieldBits(w.alternatives), w.bits);

  // "a|b;c|d|e|f;g|h|i|j|k;l": fields at bits 0, 1, 3 and 6.
  tFlagsFrame frame(op.get(), kWidths);
  const auto combos = frame.findChildren<QComboBox*>();
  ASSERT_EQ(combos.size(), 3);
  // Index 4 at bit 3 is 32. Adding index 3 at bit 1 makes 38, and the toggle at bit 6 makes 102,
  // so each edit keeps the fields set before it.
  combos[2]->setCurrentIndex(4);
  EXPECT_EQ(*op->GetIntBase(kWidths), 4 << 3);
  combos[1]->setCurrentIndex(3);
  EXPECT_EQ(*op->GetIntBase(kWidths), (4 << 3) | (3 << 1));
  frame.findChildren<QToolButton*>()[0]->click();
  EXPECT_EQ(*op->GetIntBase(kWidths), (1 << 6) | (4 << 3) | (3 << 1));

  // Bits past a field's alternatives show no item.
  *op->GetIntBase(kWidths) = 7 << 3;
  tFlagsFrame past(op.get(), kWidths);
  // The third combo has five alternatives in three bits, so the stored 7 is above its last index,
  // 4.
  EXPECT_EQ(past.findChildren<QComboBox*>()[2]->currentIndex(), -1);
}

TEST_F(ParamEditors, FlagsBeyondThirtyTwoBitsShowWhatFits) {
  tLogCapture log;
  tFlagsFrame first(op.get(), kWide);
  tFlagsFrame second(op.get(), kWide);
  // Fields past the 32nd bit get no button, and the frame is still built with those that fit.
  EXPECT_EQ(first.findChildren<QToolButton*>().size(), 32);
  EXPECT_EQ(second.findChildren<QToolButton*>().size(), 32);
  // Counts the log lines that name the parameter. Two frames were made for it and just one line
  // may appear, so opening the view again does not fill the log.
  int lines = 0;
  for (const std::string& line : log.lines) lines += line.find("\"Wide\"") != std::string::npos;
  EXPECT_EQ(lines, 1) << log.Text();
  // The top bit is a field like the others.
  auto buttons = first.findChildren<QToolButton*>();
  buttons[31]->click();
  // Clicking the last button clears bit 31 and leaves the other 31 set. The comparison is unsigned
  // because that bit is the sign of the stored int.
  EXPECT_EQ(tU32(*op->GetIntBase(kWide)), 0x7fffffffu);
}

TEST_F(ParamEditors, BoolToggledTwiceReturnsAndCommitsTwice) {
  tBoolButton button(op.get(), kOn);
  Watch(&button);
  EXPECT_EQ(button.text().toStdString(), "No");
  EXPECT_FALSE(button.isChecked());
  button.click();
  EXPECT_EQ(*op->GetIntBase(kOn), 1);
  EXPECT_EQ(button.text().toStdString(), "Yes");
  EXPECT_TRUE(button.isChecked());
  EXPECT_TRUE(TakeChanged());
  button.click();
  EXPECT_EQ(*op->GetIntBase(kOn), 0);
  EXPECT_EQ(button.text().toStdString(), "No");
  // The mark was taken after the first click, so this one comes from the second, although the
  // value is back where it began.
  EXPECT_TRUE(TakeChanged());
  EXPECT_EQ(commits, (std::vector<tInt>{tInt(kOn), tInt(kOn)}));
}

TEST_F(ParamEditors, StringCommitsEveryTypedChangeAsUtf8) {
  tLineEdit edit(op.get(), kName);
  Watch(&edit);
  EXPECT_EQ(edit.text(), QString::fromUtf8("h\xc3\xa9llo"));
  // setText() changes what is shown without committing, so refreshing the field from code cannot
  // write back into the operator.
  edit.setText("set by code");
  EXPECT_STREQ(op->GetString(kName), "h\xc3\xa9llo");
  EXPECT_TRUE(commits.empty());
  edit.selectAll();
  // The literal is split because a hex escape takes in as many hex digits as follow, and "\xac5"
  // would be read as one escape. The first character replaces the selection and the second is
  // added to it, which makes two commits.
  Type(&edit, QString::fromUtf8("\xe2\x82\xac"
                                "5"));
  EXPECT_STREQ(op->GetString(kName),
               "\xe2\x82\xac"
               "5");
  EXPECT_EQ(commits.size(), 2u);
  EXPECT_TRUE(TakeChanged());
}

TEST_F(ParamEditors, TextCommitsEveryChangeOfTheDocument) {
  tTextEdit edit(op.get(), kBody);
  Watch(&edit);
  EXPECT_EQ(edit.toPlainText().toStdString(), "one\ntwo");
  EXPECT_EQ(edit.lineWrapMode(), QTextEdit::NoWrap);
  EXPECT_EQ(edit.minimumHeight(), 100);
  EXPECT_TRUE(commits.empty());
  edit.moveCursor(QTextCursor::End);
  // Inserted by code and still committed, unlike the line edit: here each change of the document
  // counts. The newline and the letter go in as one change, hence one commit.
  edit.insertPlainText(QString::fromUtf8("\n\xc3\xa9"));
  EXPECT_STREQ(op->GetString(kBody), "one\ntwo\n\xc3\xa9");
  EXPECT_EQ(commits, std::vector<tInt>{tInt(kBody)});
  EXPECT_TRUE(TakeChanged());
}

// Takes the place of the modal file dialog, which would block the test. It returns the prepared
// answer and records what it was asked; the members are static because Open is a static function
// and has no object to keep them in.
struct tFileAnswer {
  static QString answer;
  static QString caption, dir, filter;
  static QString Open(QWidget*, const QString& c, const QString& d, const QString& f) {
    caption = c;
    dir = d;
    filter = f;
    return answer;
  }
};
QString tFileAnswer::answer, tFileAnswer::caption, tFileAnswer::dir, tFileAnswer::filter;

TEST_F(ParamEditors, FileSelectorStoresRelativePathsAndForwardsTyping) {
  // The hook is shared by all selectors, so the former function is kept here and put back at the
  // end.
  const tFileSelector::tOpenFileFunc saved = tFileSelector::s_openFile;
  tFileSelector::s_openFile = &tFileAnswer::Open;
  tFileSelector selector(op.get(), kSong);
  Watch(&selector);
  auto* line = selector.findChild<tLineEdit*>();
  auto* button = selector.findChild<QToolButton*>();
  ASSERT_NE(line, nullptr);
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(line->text().toStdString(), "songs/a.song");
  EXPECT_EQ(button->text().toStdString(), "...");

  // Typing a path reaches the other views too.
  line->end(false);
  // Typed into the inner line edit, but the commit is seen on the selector, which passes the
  // signal on.
  Type(line, "x");
  EXPECT_STREQ(op->GetString(kSong), "songs/a.songx");
  EXPECT_EQ(commits, std::vector<tInt>{tInt(kSong)});
  EXPECT_TRUE(TakeChanged());

  tFileAnswer::answer = QString();  // cancelled
  button->click();
  EXPECT_EQ(tFileAnswer::caption.toStdString(), "Select file");
  // The dialog is offered the path as stored now, with the typed "x" included.
  EXPECT_EQ(tFileAnswer::dir.toStdString(), "songs/a.songx");
  EXPECT_EQ(tFileAnswer::filter.toStdString(), "All files (*.*)");
  EXPECT_STREQ(op->GetString(kSong), "songs/a.songx");
  // A cancelled dialog comes back as an empty answer, which must neither wipe the stored path nor
  // mark the operator.
  EXPECT_FALSE(TakeChanged());

  // An absolute path below the current directory is stored relative to it, as "music/tune.song".
  tFileAnswer::answer = QDir::current().absoluteFilePath("music/tune.song");
  button->click();
  EXPECT_STREQ(op->GetString(kSong), "music/tune.song");
  EXPECT_EQ(line->text().toStdString(), "music/tune.song");
  EXPECT_TRUE(TakeChanged());
  // One commit came from typing and one from choosing a file. The cancelled dialog added none, and
  // neither did refreshing the line with the new path.
  EXPECT_EQ(commits.size(), 2u);
  tFileSelector::s_openFile = saved;
}

namespace {

// The colour frame's swatch: its plain QWidget child.
QWidget* Swatch(QWidget& frame) {
  // Each child is a QWidget to a cast, so the exact class name is what tells the swatch from the
  // editors and the button. Null if there is none.
  for (QWidget* w : frame.findChildren<QWidget*>()) {
    if (!strcmp(w->metaObject()->className(), "QWidget")) return w;
  }
  return nullptr;
}

// The brightness expected on screen for a stored channel: 0 and 255 stay as they are, while 64
// becomes 136 and 128 becomes 186.
int Shown(int channel) { return int(std::lround(255.0 * std::pow(channel / 255.0, 0.45454544))); }

}  // namespace

TEST_F(ParamEditors, ColourSwatchFollowsTheGammaFormula) {
  tColorFrame rgb(op.get(), kColor);
  rgb.resize(400, 30);
  rgb.show();
  QApplication::processEvents();
  EXPECT_EQ(rgb.findChildren<tParamIntTrackEdit*>().size(), 3);
  QWidget* swatch = Swatch(rgb);
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->width(), 60);
  const QImage opaque = swatch->grab().toImage();
  // The first two points lie where the half-transparent swatch below shows a white and a black
  // cell. Equal colours at both mean that no checkerboard shows through an opaque colour.
  for (QPoint p : {QPoint(1, 1), QPoint(5, 1), QPoint(30, 10)}) {
    const QColor c = opaque.pixelColor(p);
    EXPECT_NEAR(c.red(), Shown(64), 1) << p.x();
    EXPECT_NEAR(c.green(), Shown(128), 1) << p.x();
    EXPECT_NEAR(c.blue(), Shown(200), 1) << p.x();
  }

  // Half-transparent red over the checkerboard: a white cell at (1, 1), a black one at (5, 1).
  tColorFrame rgba(op.get(), kTint);
  rgba.resize(400, 30);
  rgba.show();
  QApplication::processEvents();
  EXPECT_EQ(rgba.findChildren<tParamIntTrackEdit*>().size(), 4);
  const QImage blended = Swatch(rgba)->grab().toImage();
  // About 0.502. Over white, green comes to 255 * 0.498 = 127 and red stays 255; over black, red
  // is 128 and green 0. The cells alternate in both directions, so (5, 5) is white again.
  const double a = 128 / 255.0;
  EXPECT_NEAR(blended.pixelColor(1, 1).red(), 255, 2);
  EXPECT_NEAR(blended.pixelColor(1, 1).green(), 255 * (1 - a), 2);
  EXPECT_NEAR(blended.pixelColor(5, 1).red(), 255 * a, 2);
  EXPECT_NEAR(blended.pixelColor(5, 1).green(), 0, 2);
  EXPECT_NEAR(blended.pixelColor(5, 5).green(), 255 * (1 - a), 2);  // white again
}

TEST_F(ParamEditors, TheSwatchGivesWayBeforeTheChannels) {
  QWidget row;  // the frame in a row, as the parameter view places it
  auto* layout = new QHBoxLayout(&row);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* frame = new tColorFrame(op.get(), kTint);
  layout->addWidget(frame);
  QWidget* swatch = Swatch(*frame);
  ASSERT_NE(swatch, nullptr);
  const QList<tParamIntTrackEdit*> channels = frame->findChildren<tParamIntTrackEdit*>();
  ASSERT_EQ(channels.size(), 4);
  // The least width one channel asks for, used as the lower bound for all four.
  const int room = channels[0]->minimumSizeHint().width();
  row.show();
  // From wide to the frame's least: 60 pixels of swatch while the channels have room, then
  // narrower down to 20, the channels never below their least.
  int last = 60;
  for (int w = 500; w >= frame->minimumSizeHint().width(); w -= 10) {
    row.resize(w, 30);
    // The first round can lay out the row and post work for the frame inside it, so a second one
    // runs before measuring.
    for (int i = 0; i < 2; i++) QApplication::processEvents();
    // While the row shrinks the swatch may stay or narrow, but not grow back.
    EXPECT_LE(swatch->width(), last) << w;
    EXPECT_GE(swatch->width(), 20) << w;
    for (tParamIntTrackEdit* c : channels) EXPECT_GE(c->width(), room) << w;
    last = swatch->width();
  }
  // Makes sure the loop got as far as narrowing the swatch; had it stayed at 60 throughout, the
  // checks above would have tested nothing.
  EXPECT_LT(last, 60);
  row.resize(500, 30);
  for (int i = 0; i < 2; i++) QApplication::processEvents();
  // The narrowing is not kept: with room again the swatch returns to its full 60 pixels.
  EXPECT_EQ(swatch->width(), 60);
}

TEST_F(ParamEditors, ColourComponentsCommitAsTheFrame) {
  tColorFrame frame(op.get(), kColor);
  Watch(&frame);
  auto edits = frame.findChildren<tParamIntTrackEdit*>();
  ASSERT_EQ(edits.size(), 3);
  EXPECT_EQ(edits[1]->text().toStdString(), "128");
  edits[1]->selectAll();
  Type(edits[1], "7");
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(edits[1], &enter);
  EXPECT_EQ(op->GetIntBase(kColor)[1], 7);
  // The inner editor commits on Return, and the frame passes that on once, with the colour
  // parameter's index and not the component's.
  EXPECT_EQ(commits, std::vector<tInt>{tInt(kColor)});
  EXPECT_TRUE(TakeChanged());
}

TEST_F(ParamEditors, ClosingThePickerKeepsTheLastColour) {
  tColorFrame frame(op.get(), kTint);
  Watch(&frame);
  frame.resize(400, 30);
  frame.show();
  QApplication::processEvents();
  QToolButton* choose = frame.findChild<QToolButton*>();
  ASSERT_NE(choose, nullptr);
  EXPECT_EQ(choose->text().toStdString(), "...");
  bool alphaEnabled = false;
  // Queued before the click because the click does not return while the popup is open. The timer
  // fires inside the popup's own event loop, where the dialog exists and can be worked.
  QTimer::singleShot(0, [&] {
    auto* dlg = frame.findChild<tColorPickerDlg*>();
    ASSERT_NE(dlg, nullptr);
    // Where it opens is checked on X11 (offscreen adds frame margins of its own).
    alphaEnabled = dlg->SbAlpha->isEnabled();
    // The dialog opens with the parameter's current colour, whose red is 255.
    EXPECT_EQ(dlg->SbRed->value(), 255);
    dlg->SbGreen->setValue(90);
    dlg->SbAlpha->setValue(200);
    dlg->close();
  });
  choose->click();  // runs the popup until the timer closes it
  EXPECT_TRUE(alphaEnabled);
  // Red was not touched in the dialog and must come back unchanged along with the edited channels.
  EXPECT_EQ(op->GetIntBase(kTint)[0], 255);
  EXPECT_EQ(op->GetIntBase(kTint)[1], 90);
  EXPECT_EQ(op->GetIntBase(kTint)[3], 200);
  EXPECT_EQ(op->GetIntAnim(kTint)[1], 90);  // marked changed with the base copied
  EXPECT_TRUE(TakeChanged());
  // One commit for the green and one for the alpha, made while the dialog was open; closing it
  // adds no third and takes nothing back.
  EXPECT_EQ(commits, (std::vector<tInt>{tInt(kTint), tInt(kTint)}));
  const auto edits = frame.findChildren<tParamIntTrackEdit*>();
  // The editors follow the dialog too, in the order red, green, blue, alpha.
  EXPECT_EQ(edits[1]->text().toStdString(), "90");
  EXPECT_EQ(edits[3]->text().toStdString(), "200");
  // The swatch shows it: 90 of green over a white cell, at 200 of alpha.
  const QImage swatch = Swatch(frame)->grab().toImage();
  const double a = 200 / 255.0;
  // The brightness curve is applied before the blending: 90 shows as 159, and 159 * 0.784 + 255 *
  // 0.216 is about 180.
  EXPECT_NEAR(swatch.pixelColor(1, 1).green(), Shown(90) * a + 255 * (1 - a), 2);
}
