// The parameter view: the rows built for an operator (header, groups, editors per type, the
// script rows and the state label), following selection and removal, the script toggles and
// their settings, the state label's ticks and the events an edit and a go-to send.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "gui/dockwidgets/paramview/linkframe.hpp"
#include "gui/dockwidgets/paramview/paramview.hpp"
#include "gui/dockwidgets/paramview/paramwidget.hpp"
#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "gui/style.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/gui/named_op.hpp"
#include "tests/support/screenshot.hpp"

namespace {

// One item of a layout as text: a label's text, another widget's class, a sub-layout as its
// items in brackets; spacers as "~".
std::string Describe(QLayoutItem* item) {
  // Of layout() and widget(), an item answers only the one that fits it, and a spacer answers null
  // to both, so the tests run in turn and "~" is what remains. Sub-layouts recurse: a row of a
  // label and two editors reads "['Size' tParamIntTrackEdit tParamIntTrackEdit]".
  if (QLayout* sub = item->layout()) {
    std::string s = "[";
    for (int i = 0; i < sub->count(); i++) s += (i ? " " : "") + Describe(sub->itemAt(i));
    return s + "]";
  }
  if (QWidget* w = item->widget()) {
    if (QLabel* label = qobject_cast<QLabel*>(w)) return "'" + label->text().toStdString() + "'";
    // Tool buttons read as their text, so the script toggles show their state as <Hide> or <ASM>.
    // A tBoolButton falls through to its class name, because it is a parameter's editor and not a
    // toggle.
    if (QToolButton* b = qobject_cast<QToolButton*>(w)) {
      if (!qobject_cast<tBoolButton*>(w)) return "<" + b->text().toStdString() + ">";
    }
    const std::string cls = w->metaObject()->className();
    // The class name is compared whole, so a bare QFrame, used as a separator line, becomes "-"
    // while a derived class with its own meta-object keeps its name.
    return cls == "QFrame" ? "-" : cls;
  }
  return "~";
}

// Gives one string per top-level item in layout order, so comparing the result checks the order of
// the rows as well as their contents.
std::vector<std::string> Rows(tParamWidget& view) {
  std::vector<std::string> rows;
  QLayout* layout = view.contentFrame()->layout();
  for (int i = 0; i < layout->count(); i++) rows.push_back(Describe(layout->itemAt(i)));
  return rows;
}

// A type of the tests' own: a float3, a parameter opening two groups, a path and a link.
const tOpDescriptor& GroupedType() {
  // Built once and kept for the whole run: operators refer to their type by pointer, so the
  // descriptor has to outlive each of them.
  static const tOpDescriptor d = [] {
    tOpDescriptor t{};
    t.typeId = 252;
    t.outputType = tOpResultType::Mesh;
    t.color = 0x00336699;  // red 0x99, green 0x66, blue 0x33
    snprintf(t.name, sizeof t.name, "Grouped");
    snprintf(t.opClass, sizeof t.opClass, "Mesh");
    // Starts from a zeroed descriptor, so what is not set here stays zero. The maximum of 100
    // leaves room for the 7 and the 5 that the tests type.
    auto param = [](tParamType type, const char* name) {
      tOpParamDescriptor p{};
      p.type = type;
      snprintf(p.name, sizeof p.name, "%s", name);
      p.maxValue = 100;
      return p;
    };
    t.params[0] = param(tParamType::Float3, "Pos");
    t.params[1] = param(tParamType::Int, "Count");
    t.params[2] = param(tParamType::Path, "Track");
    t.params[3] = param(tParamType::Link, "Target");
    t.params[3].linkTypes = tOpTypeBits(tOpResultType::Bitmap);
    // Two groups name the same first parameter, so both titles must appear ahead of "Count", in
    // the order of this table: "Place", then "Again".
    snprintf(t.paramGroups[0].title, 32, "Place");
    snprintf(t.paramGroups[0].firstParam, 32, "Count");
    snprintf(t.paramGroups[1].title, 32, "Again");
    snprintf(t.paramGroups[1].firstParam, 32, "Count");
    snprintf(t.paramGroups[2].title, 32, "Never");  // an empty name matches nothing
    // "Cased" names "count" in lower case, which must not match the parameter "Count". Neither
    // this title nor "Never" may turn up in the expected rows.
    snprintf(t.paramGroups[3].title, 32, "Cased");
    snprintf(t.paramGroups[3].firstParam, 32, "count");
    // Computed from the filled descriptor, so every change to the fields belongs above this line.
    t.paramSignature = ComputeOpParamSignature(t);
    return t;
  }();
  return d;
}

// Keeps the events in order of arrival, so a test can check how many came as well as what they
// carry.
struct Received : tEventListener {
  std::vector<tEvent> events;
  void onEvent(tEvent event) override { events.push_back(event); }
};

// Gives each test a new document with one page and a visible view. The operator fill is complete
// by itself, while nop has nothing above it and so supplies the error case.
class ParamViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    page = g_demoDoc->AddPage(0);
    page->name = "Main";
    fill = tAddNamedOp(page, "Bitmap", "Fill", 0, 0, "base");
    nop = tAddNamedOp(page, "Misc", "Nop", 0, 3, "");
    g_demoDoc->ConnectPages();
    view.reset(new ParamView(nullptr));
    // The settings test gives its second view this same group name before loading what the first
    // one saved.
    view->setGroup("Parameters");
    view->resize(500, 700);
    view->show();
  }
  void TearDown() override {
    // The view goes first: a test may end with an operator still selected, and the view keeps
    // reading the shown operator for as long as it lives.
    view.reset();
    qApp->setStyleSheet(QString());  // what a test loaded
    tDemoDoc::Destroy();
  }
  // Goes through the event manager, the road a selection takes to the view, and null empties the
  // view. A test that shows a tOp of its own must select null before it returns, because that
  // operator is destroyed before TearDown resets the view.
  void Select(tOp* op) { tEventManager::instance()->broadcast(tEvent(OpSelected, op)); }
  tParamWidget& Params() { return *view->m_paramView; }
  // Searches by the text a button shows now, so a toggle that was clicked has to be asked for by
  // its new text, "Show" instead of "Hide". Null when no button has that text.
  QToolButton* Button(const char* text) {
    for (QToolButton* b : Params().contentFrame()->findChildren<QToolButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  // Looked up anew on each call, since selecting another operator replaces the rows and the label
  // with them.
  tOpStateLabel* State() { return Params().contentFrame()->findChild<tOpStateLabel*>(); }

  tOpPage* page;
  tOp *fill, *nop;
  std::unique_ptr<ParamView> view;
};

TEST_F(ParamViewTest, RowsPerOperatorType) {
  // The expected colour is worked out from the descriptor, with red in the lowest byte: 0x00336699
  // would give "#996633". Eight characters hold the "#", six digits and the terminator.
  const std::string fillHeader = [this] {
    char color[8];
    const tU32 c = fill->descriptor->color;
    snprintf(color, sizeof color, "#%02x%02x%02x", c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff);
    return std::string("'<b>Fill : <font color=") + color + ">Bitmap</font></b>'";
  }();
  // Belongs to no page, and the view must show it all the same.
  tOp grouped(&GroupedType());
  struct Case {
    tOp* op;
    std::vector<std::string> rows;
  };
  // The toggles as a new view has them: the script editor is shown, so its button offers "Hide",
  // and the listing is hidden, so the other offers "ASM".
  const std::string script = "[- 'Animation script' - <Hide> <ASM>]";
  const std::vector<Case> cases = {
      {fill,
       {fillHeader, "[- -]", "['Size' tParamIntTrackEdit tParamIntTrackEdit]",
        "['Color' tColorFrame]", "~", script, "tScriptEditor", "[- -]", "'OK'"}},
      {nop,
       {"'<b>Nop : <font color=#" +
            QString::asprintf("%02x%02x%02x", nop->descriptor->color & 0xff,
                              (nop->descriptor->color >> 8) & 0xff,
                              (nop->descriptor->color >> 16) & 0xff)
                .toStdString() +
            ">Misc</font></b>'",
        "[- -]", "~", script, "tScriptEditor", "[- -]", "'Error: Not enough operators above!'"}},
      {&grouped,
       {"'<b>Grouped : <font color=#996633>Mesh</font></b>'", "[- -]",
        "['Pos' tParamFloatTrackEdit tParamFloatTrackEdit tParamFloatTrackEdit]", "[- 'Place' -]",
        "[- 'Again' -]", "['Count' tParamIntTrackEdit]",
        "['Track' 'Use path editor to edit this parameter!']", "['Target' tLinkFrame]", "~", script,
        "tScriptEditor", "[- -]", "'OK'"}},
  };
  // The selections follow one another without emptying the view in between, so a row left over
  // from the previous operator would fail the comparison.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op->descriptor->name);
    Select(c.op);
    EXPECT_EQ(Params().getOp(), c.op);
    EXPECT_TRUE(Params().contentFrame()->isVisible());
    EXPECT_EQ(Rows(Params()), c.rows);
  }
  Select(nullptr);
}

TEST_F(ParamViewTest, LabelsShareTheWidestNameAndEveryComponentReportsItsIndex) {
  tOp grouped(&GroupedType());
  Select(&grouped);
  // "Target" is taken as the widest of the four names, and its width is what all four labels must
  // share.
  const int widest = Params().fontMetrics().horizontalAdvance("Target");
  for (const char* name : {"Pos", "Count", "Track", "Target"}) {
    bool found = false;
    for (QLabel* l : Params().contentFrame()->findChildren<QLabel*>()) {
      if (l->text() == name) {
        found = true;
        EXPECT_EQ(l->width(), widest) << name;
      }
    }
    EXPECT_TRUE(found) << name;
  }
  // The three editors belong to one parameter, so each signal carries index 0. Which component was
  // edited shows only in the base value that changed.
  QSignalSpy spy(&Params(), &tParamWidget::onOpChanged);
  const QList<tParamFloatTrackEdit*> edits =
      Params().contentFrame()->findChildren<tParamFloatTrackEdit*>();
  ASSERT_EQ(edits.size(), 3);
  // Selecting all first makes the 7 replace the old text. A count of i + 1 means that typing and
  // Return together send one signal per editor.
  for (int i = 0; i < edits.size(); i++) {
    edits[i]->setFocus();
    edits[i]->selectAll();
    QTest::keyClicks(edits[i], "7");
    QTest::keyClick(edits[i], Qt::Key_Return);
    ASSERT_EQ(spy.count(), i + 1);
    EXPECT_EQ(spy.last().at(0).value<tOp*>(), &grouped);
    EXPECT_EQ(spy.last().at(1).toInt(), 0);
    EXPECT_EQ(grouped.GetFloatBase(0)[i], 7.0f);
  }
  Select(nullptr);
}

TEST_F(ParamViewTest, SelectingTheShownOperatorKeepsEveryEditor) {
  Select(fill);
  // A widget reports focus only inside the active window, so without this the focus checks would
  // fail whatever the view does.
  QApplication::setActiveWindow(view.get());
  const QList<QWidget*> before = Params().contentFrame()->findChildren<QWidget*>();
  tParamIntTrackEdit* edit = Params().contentFrame()->findChild<tParamIntTrackEdit*>();
  edit->setFocus();
  ASSERT_TRUE(edit->hasFocus());
  Select(fill);
  // The lists hold pointers, so equality means that the very same widgets are still there and
  // nothing was rebuilt with the same look.
  EXPECT_EQ(Params().contentFrame()->findChildren<QWidget*>(), before);
  EXPECT_TRUE(edit->hasFocus());
}

TEST_F(ParamViewTest, RemovalEmptiesOnlyForTheShownOperator) {
  Select(fill);
  const QList<QWidget*> before = Params().contentFrame()->findChildren<QWidget*>();
  // Another operator's removal has to leave the shown rows alone, down to the widget pointers.
  tEventManager::instance()->broadcast(tEvent(OpRemoved, nop));
  EXPECT_EQ(Params().getOp(), fill);
  EXPECT_EQ(Params().contentFrame()->findChildren<QWidget*>(), before);
  // The event is sent while the operator still exists. The view lets go of it here, and only then
  // is it taken off the page below.
  tEventManager::instance()->broadcast(tEvent(OpRemoved, fill));
  EXPECT_EQ(Params().getOp(), nullptr);
  EXPECT_TRUE(Params().contentFrame()->findChildren<QWidget*>().isEmpty());
  EXPECT_EQ(Params().contentFrame()->layout()->count(), 0);
  EXPECT_FALSE(Params().contentFrame()->isVisible());
  // The operator can go now: nothing polls it any more.
  page->RemoveOp(fill->id);
  g_demoDoc->ConnectPages();
  // Runs the event loop for a while so that timers can fire; a tick that still held the removed
  // operator would read it now.
  QTest::qWait(150);
  // After being emptied by a removal, the view must still build rows for the next selection.
  Select(nop);
  EXPECT_EQ(Params().getOp(), nop);
  Select(nullptr);
  EXPECT_TRUE(Params().contentFrame()->findChildren<QWidget*>().isEmpty());
}

TEST_F(ParamViewTest, ScriptTogglesAndTheirSettings) {
  Select(fill);
  QToolButton* hide = Button("Hide");
  QToolButton* asmButton = Button("ASM");
  ASSERT_TRUE(hide && asmButton);
  tScriptEditor* editor = Params().scriptEditor();
  EXPECT_TRUE(editor->isVisible());
  // isHidden() looks at the widget's own flag, while isVisible() also needs its parents to be
  // shown. The listing is therefore tested for its own state, apart from the editor around it.
  EXPECT_TRUE(editor->listingEdit()->isHidden());
  QTest::mouseClick(asmButton, Qt::LeftButton);
  EXPECT_EQ(asmButton->text(), QString("No ASM"));
  EXPECT_TRUE(editor->listingEdit()->isVisible());
  QTest::mouseClick(hide, Qt::LeftButton);
  EXPECT_EQ(hide->text(), QString("Show"));
  EXPECT_TRUE(editor->isHidden());

  QTemporaryDir dir;
  const QString file = dir.filePath("profile.ini");
  {
    // The block ends the QSettings object, and its destructor writes the file that the second view
    // reads below.
    QSettings settings(file, QSettings::IniFormat);
    view->saveSettings(settings);
  }
  // The toggles are stored as the words "true" and "false": the script was hidden and the listing
  // shown by the two clicks above.
  EXPECT_EQ(view->getSettings().value("showAnimationScript"), QString("false"));
  EXPECT_EQ(view->getSettings().value("showAssembler"), QString("true"));
  // A new view starts from the defaults, so the hidden script and the shown listing found below
  // can come only from the loaded file.
  view.reset(new ParamView(nullptr));
  view->setGroup("Parameters");
  view->show();
  {
    QSettings settings(file, QSettings::IniFormat);
    view->loadSettings(settings);
  }
  // Another operator than the one the toggles were clicked on: the settings belong to the view and
  // take effect when rows are built.
  Select(nop);
  ASSERT_TRUE(Button("Show") && Button("No ASM"));
  EXPECT_TRUE(Params().scriptEditor()->isHidden());
  // The listing comes back together with the script editor, because its own toggle stayed on while
  // the editor was hidden.
  QTest::mouseClick(Button("Show"), Qt::LeftButton);
  EXPECT_TRUE(Params().scriptEditor()->isVisible());
  EXPECT_TRUE(Params().scriptEditor()->listingEdit()->isVisible());
  Select(nullptr);
}

TEST_F(ParamViewTest, EditsAndGotoLeaveAsEvents) {
  Received received;
  // Selections are not listened for, so the Select() below adds nothing to the list and the counts
  // start from zero.
  tEventManager::instance()->addListener(OpChanged, &received);
  tEventManager::instance()->addListener(OpGoto, &received);
  tOp grouped(&GroupedType());
  Select(&grouped);
  tParamIntTrackEdit* count = Params().contentFrame()->findChild<tParamIntTrackEdit*>();
  count->setFocus();
  count->selectAll();
  QTest::keyClicks(count, "5");
  QTest::keyClick(count, Qt::Key_Return);
  ASSERT_EQ(received.events.size(), 1u);
  EXPECT_EQ(received.events[0].type, OpChanged);
  EXPECT_EQ(received.events[0].op, &grouped);
  // A script edit takes the same road.
  Params().scriptEditor()->sourceEdit()->setFocus();
  // One typed character is enough here; the source pane needs no Return to send its change.
  QTest::keyClicks(Params().scriptEditor()->sourceEdit(), "C");
  ASSERT_EQ(received.events.size(), 2u);
  EXPECT_EQ(received.events[1].op, &grouped);
  // Go-to names the linked operator in the second integer.
  tLinkFrame* link = Params().contentFrame()->findChild<tLinkFrame*>();
  link->setLink(fill->id);
  // Setting the link may have sent events of its own. They are dropped, so the one event counted
  // next is the click's.
  received.events.clear();
  QTest::mouseClick(link->gotoButton(), Qt::LeftButton);
  ASSERT_EQ(received.events.size(), 1u);
  EXPECT_EQ(received.events[0].type, OpGoto);
  // A go-to carries an id and no operator pointer, so a listener has to look the operator up.
  EXPECT_EQ(received.events[0].op, nullptr);
  EXPECT_EQ(tID(received.events[0].opId), fill->id);
  Select(nullptr);
}

TEST_F(ParamViewTest, StateLabelFollowsTheErrorOnItsTicks) {
  tOp* cube = tAddNamedOp(page, "Misc", "Texture cube", 5, 5, "");
  // Links all link parameters first, so the operator starts without an error and clearing a single
  // link is enough to cause one.
  for (tU32 i = 0; i < cube->paramCount; i++) {
    if (cube->GetParamDescriptor(i).type == tParamType::Link) cube->SetLink(i, fill->id);
  }
  g_demoDoc->ConnectPages();
  Select(cube);
  EXPECT_EQ(State()->text(), QString("OK"));
  tLinkFrame* first = Params().contentFrame()->findChild<tLinkFrame*>();
  QTest::mouseClick(first->clearButton(), Qt::LeftButton);
  EXPECT_EQ(first->lineEdit()->text(), QString("<< Empty >> (Required link!)"));
  // The label reads the error on its own timer, so the text changes some time after the click. The
  // wait ends as soon as the text matches and fails after 5000 ms.
  EXPECT_TRUE(QTest::qWaitFor(
      [this] { return State()->text() == "Error: A required link is not specified!"; }, 5000));
  EXPECT_EQ(State()->styleSheet(), QString("color: red;"));
  first->setLink(fill->id);
  EXPECT_TRUE(QTest::qWaitFor([this] { return State()->text() == "OK"; }, 5000));
  // Recovery has to take the red away as well as change the text.
  EXPECT_TRUE(State()->styleSheet().isEmpty());
  // A code the label does not know leaves it as it was.
  cube->error = tOpError(42);
  // Long enough for the label to tick with the unknown code set; checking at once would prove
  // nothing.
  QTest::qWait(250);
  EXPECT_EQ(State()->text(), QString("OK"));
  cube->error = tOpError::None;
  Select(nullptr);
}

TEST_F(ParamViewTest, UserNamesWithMarkupShowAsPlainText) {
  // Set before the selection, so the name is already there when the row is built. The expected
  // text ends with the page's name in brackets.
  fill->userName.AssignCStr("<b>R&D</b>");
  tOp grouped(&GroupedType());
  grouped.SetLink(3, fill->id);
  Select(&grouped);
  tLinkFrame* link = Params().contentFrame()->findChild<tLinkFrame*>();
  EXPECT_EQ(link->lineEdit()->text(), QString("<b>R&D</b> (Main)"));
  Select(nullptr);
}

}  // namespace

TEST_F(ParamViewTest, ColourRowsAtTheDefaultWidthShowEveryChannelWithoutScrolling) {
  Style style(":/style/tbench.css", false);  // as the editor starts
  ASSERT_TRUE(style.load());
  tOp* perlin = tAddNamedOp(page, "Bitmap", "Perlin", 5, 0, "");
  tOp* pov = tAddNamedOp(page, "Misc", "POV", 10, 0, "");
  g_demoDoc->ConnectPages();
  view->resize(370, 700);  // the view in the built-in layout on a 1920 x 1080 screen
  for (tOp* op : {perlin, pov}) {
    Select(op);
    // A change of rows and style posts layout events that can post more, so a few rounds run
    // before widths are measured.
    for (int i = 0; i < 3; i++) QApplication::processEvents();
    const QList<tColorFrame*> colours = Params().contentFrame()->findChildren<tColorFrame*>();
    ASSERT_FALSE(colours.empty()) << op->descriptor->name;
    for (tColorFrame* colour : colours) {
      // The expected room starts from QLineEdit's own minimum, called by its qualified name to
      // pass by the hint of tParamIntTrackEdit itself.
      for (tParamIntTrackEdit* channel : colour->findChildren<tParamIntTrackEdit*>()) {
        // Three digits beside the field's frame, margins and one more character.
        const int room = channel->QLineEdit::minimumSizeHint().width() +
                         channel->fontMetrics().horizontalAdvance("00");
        EXPECT_GE(channel->width(), room) << op->descriptor->name;
      }
    }
    // A content frame no wider than the viewport means that nothing has to be scrolled sideways to
    // reach a channel.
    EXPECT_LE(Params().contentFrame()->width(), Params().viewport()->width())
        << op->descriptor->name;
    tSaveScreenshot(*view, (std::string("44-params-") + op->descriptor->name + ".png").c_str());
  }
}
