// The script editor: no compile while building, one compile and one signal per typed
// character, the highlighter's formats per token class, the error label, the listing and the
// line numbers of a scrolled source, the listing kept up in place, and the fixed-pitch faces of
// the code panes.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>
#include <string>

#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "gui/style.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "tests/support/op_params.hpp"

namespace {

class ScriptEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tDemoDoc::Create();
    page = g_demoDoc->AddPage(0);
    op = page->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(3, 1));
    ASSERT_TRUE(op);
    g_demoDoc->ConnectPages();
  }
  void TearDown() override {
    editor.reset();
    tDemoDoc::Destroy();
  }
  void Build(const char* source) {
    op->CompileScript(source);
    op->changed = 0;
    editor.reset(new tScriptEditor(op, nullptr));
    editor->resize(600, 400);
    editor->show();
    QApplication::processEvents();
  }
  // Types text at the end of the source pane with real key events.
  void Type(const QString& text) {
    QTextEdit* src = editor->sourceEdit();
    src->setFocus();
    src->moveCursor(QTextCursor::End);
    QTest::keyClicks(src, text);
  }
  // The format the highlighter gave the character at pos of the block.
  QTextCharFormat FormatAt(int blockNumber, int pos) {
    const QTextBlock block = editor->sourceEdit()->document()->findBlockByNumber(blockNumber);
    QTextCharFormat found;
    for (const QTextLayout::FormatRange& r : block.layout()->formats()) {
      if (pos >= r.start && pos < r.start + r.length) found = r.format;  // later ranges win
    }
    return found;
  }

  tOpPage* page = nullptr;
  tOp* op = nullptr;
  std::unique_ptr<tScriptEditor> editor;
};

TEST_F(ScriptEditorTest, BuildingCompilesNothingAndEmitsNothing) {
  Build("Size.x = 1;");
  const tArray<tU8> code(op->script.code);
  ASSERT_GT(code.count, 0u) << op->script.errors.c_str();
  op->script.code.Clear();  // a compile while building would bring it back
  QSignalSpy spy(editor.get(), &tScriptEditor::onOpChanged);
  editor.reset(new tScriptEditor(op, nullptr));
  QApplication::processEvents();
  EXPECT_EQ(spy.count(), 0);
  EXPECT_EQ(op->script.code.count, 0u);
  EXPECT_FALSE(op->changed);
  EXPECT_EQ(editor->sourceEdit()->toPlainText(), QString("Size.x = 1;"));
}

TEST_F(ScriptEditorTest, EachTypedCharacterRecompilesAndEmitsMinusOneOnce) {
  Build("");
  QSignalSpy spy(editor.get(), &tScriptEditor::onOpChanged);
  const QString text = "Size.y = 34;";
  for (int i = 0; i < text.size(); i++) {
    op->changed = 0;
    Type(text.mid(i, 1));
    ASSERT_EQ(spy.count(), i + 1) << "after " << i + 1 << " characters";
    EXPECT_EQ(spy.last().at(0).toInt(), -1);
    EXPECT_TRUE(op->changed);
    EXPECT_EQ(QString::fromUtf8(op->script.source.c_str()), text.left(i + 1));
  }
  EXPECT_GT(op->script.code.count, 0u);
  EXPECT_EQ(editor->listingEdit()->toPlainText(),
            QString::fromUtf8(tScriptCompiler::GetAssemblerText(op->script.code).c_str()));
  EXPECT_FALSE(editor->listingEdit()->toPlainText().isEmpty());
}

TEST_F(ScriptEditorTest, HighlighterFormatsEachTokenClass) {
  Build(
      "scalar a = sin(1.5e3);\n"
      "// sin of 1.5\n"
      "minimum pathway min 7\n");
  const QColor mnemonic(80, 120, 160), number(250, 0, 0), comment(120, 120, 120);
  struct Case {
    int block;
    const char* token;
    bool coloured;
    QColor color;
    bool bold;
  };
  const Case cases[] = {
      {0, "scalar", true, mnemonic, true}, {0, "sin", true, mnemonic, true},
      {0, "1.5e3", true, number, false},   {0, "a ", false, {}, false},
      {1, "//", true, comment, false},     {1, "sin", true, comment, false},
      {1, "1.5", true, comment, false},    {1, "of", true, comment, false},
      {2, "minimum", false, {}, false},    {2, "pathway", false, {}, false},
      {2, "min ", true, mnemonic, true},   {2, "7", true, number, false},
  };
  QTextDocument* doc = editor->sourceEdit()->document();
  for (const Case& c : cases) {
    const QString line = doc->findBlockByNumber(c.block).text();
    const QString token = QString::fromLatin1(c.token).trimmed();
    int at = QString(c.token).endsWith(' ') ? line.indexOf(QRegExp("\\b" + token + "\\b"))
                                            : line.indexOf(token);
    ASSERT_GE(at, 0) << c.token;
    for (int i = at; i < at + token.size(); i++) {
      const QTextCharFormat f = FormatAt(c.block, i);
      SCOPED_TRACE(std::string(c.token) + " at " + std::to_string(i));
      EXPECT_EQ(f.hasProperty(QTextFormat::ForegroundBrush), c.coloured);
      if (c.coloured) {
        EXPECT_EQ(f.foreground().color(), c.color);
      }
      EXPECT_EQ(f.fontWeight() == 75, c.bold);
    }
  }
}

TEST_F(ScriptEditorTest, ErrorLabelShowsTheLinesAndHidesAfterTheFix) {
  Build("");
  EXPECT_TRUE(editor->errorLabel()->isHidden());
  Type("Nothing = 1;");
  EXPECT_TRUE(editor->errorLabel()->isVisible());
  EXPECT_TRUE(editor->errorLabel()->text().startsWith("1: "))
      << editor->errorLabel()->text().toStdString();
  QTextEdit* src = editor->sourceEdit();
  src->selectAll();
  QTest::keyClick(src, Qt::Key_Delete);
  Type("Size.x = 1;");
  EXPECT_TRUE(editor->errorLabel()->isHidden());
  EXPECT_TRUE(editor->errorLabel()->text().isEmpty());
}

TEST_F(ScriptEditorTest, StoredErrorsShowWhenBuilt) {
  Build("Size = ;\n\nSize = [1];\nbad");
  EXPECT_FALSE(op->script.errors.Length() == 0);
  EXPECT_TRUE(editor->errorLabel()->isVisible());
  EXPECT_EQ(editor->errorLabel()->text(), QString::fromUtf8(op->script.errors.c_str()));
}

// A script faulty on every line: the label shows the first messages and how many more there
// are, so that it stays a few lines tall; the operator keeps every message.
TEST_F(ScriptEditorTest, ManyErrorsShowTheFirstMessagesAndHowManyMore) {
  const int shown = tScriptEditor::kShownErrors;
  for (const int faulty : {1, shown, shown + 1, 3 * shown}) {
    SCOPED_TRACE(faulty);
    std::string source;
    for (int i = 0; i < faulty; i++) source += "bad;\n";
    Build(source.c_str());
    const QStringList messages = QString::fromUtf8(op->script.errors.c_str()).split('\n');
    ASSERT_EQ(messages.size(), faulty);
    QStringList expected = messages.mid(0, shown);
    if (faulty > shown) expected.append(QString("(%1 more errors)").arg(faulty - shown));
    EXPECT_EQ(editor->errorLabel()->text(), expected.join('\n'));
    EXPECT_LE(editor->errorLabel()->sizeHint().height(),
              (shown + 2) * editor->errorLabel()->fontMetrics().lineSpacing());
  }
}

// Marks a block so that the test sees whether the document kept it or made a new one.
struct tKeptBlock : QTextBlockUserData {};

TEST_F(ScriptEditorTest, ListingFollowsTheCodeAndKeepsTheLinesThatStayed) {
  std::string source;
  for (int i = 0; i < 50; i++) source += "Size.x = Size.x + 1.5;\n";
  Build(source.c_str());
  QTextDocument* listing = editor->listingEdit()->document();
  EXPECT_FALSE(listing->isUndoRedoEnabled());
  const auto listed = [this] {
    return QString::fromUtf8(tScriptCompiler::GetAssemblerText(op->script.code).c_str());
  };
  ASSERT_EQ(editor->listingEdit()->toPlainText(), listed());
  listing->firstBlock().setUserData(new tKeptBlock);
  listing->lastBlock().setUserData(new tKeptBlock);
  const int blocks = listing->blockCount();
  // A digit typed into the number of line 25, then taken back: the code changes twice.
  QTextEdit* src = editor->sourceEdit();
  QTextCursor cursor(src->document()->findBlockByNumber(24));
  cursor.movePosition(QTextCursor::EndOfBlock);
  cursor.movePosition(QTextCursor::Left, QTextCursor::MoveAnchor, 4);  // before "1.5;"
  src->setTextCursor(cursor);
  src->setFocus();
  const tArray<tU8> before(op->script.code);
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "typed" : "taken back");
    if (typed) {
      QTest::keyClicks(src, "7");
    } else {
      QTest::keyClick(src, Qt::Key_Backspace);
    }
    EXPECT_EQ(op->script.code != before, typed);
    EXPECT_EQ(editor->listingEdit()->toPlainText(), listed());
    EXPECT_EQ(listing->blockCount(), blocks);
    EXPECT_NE(listing->firstBlock().userData(), nullptr);
    EXPECT_NE(listing->lastBlock().userData(), nullptr);
  }
}

TEST_F(ScriptEditorTest, ScrolledSourceNumbersOnlyTheVisibleLines) {
  std::string source;
  for (int i = 0; i < 120; i++) source += "Size.x = 1;\n";
  Build(source.c_str());
  QTextEdit* src = editor->sourceEdit();
  QScrollBar* bar = src->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum() / 2);
  const QVector<tScriptEditor::NumberBar::Line> lines = editor->numberBar()->visibleLines();
  ASSERT_FALSE(lines.isEmpty());
  EXPECT_GT(lines.first().number, 1);
  EXPECT_LT(lines.last().number, 120);
  // Each number sits on its own line: the baseline follows the line's position in the viewport.
  const int ascent = editor->numberBar()->fontMetrics().ascent();
  for (int i = 0; i < lines.size(); i++) {
    if (i) {
      EXPECT_EQ(lines[i].number, lines[i - 1].number + 1);
    }
    const QTextBlock block = src->document()->findBlockByNumber(lines[i].number - 1);
    const QRectF box = src->document()->documentLayout()->blockBoundingRect(block);
    EXPECT_EQ(lines[i].baseline, int(box.top()) - bar->value() + ascent + 1);
    EXPECT_GE(int(box.top()) + box.height(), bar->value());
    EXPECT_LE(int(box.top()), bar->value() + src->viewport()->height());
  }
}

TEST_F(ScriptEditorTest, AsmPaneToggles) {
  Build("");
  editor->setAsmVisible(false);
  EXPECT_TRUE(editor->listingEdit()->isHidden());
  editor->setAsmVisible(true);
  EXPECT_TRUE(editor->listingEdit()->isVisible());
}

// A face shows code in columns when the font system calls it fixed-pitch and narrow and wide
// letters take the same room.
void ExpectFixedPitch(const QFont& font, const char* what) {
  const QFontInfo info(font);
  EXPECT_TRUE(info.fixedPitch()) << what << ": " << info.family().toStdString();
  const QFontMetrics metrics(font);
  EXPECT_EQ(metrics.horizontalAdvance("iiiiii"), metrics.horizontalAdvance("MMMMMM"))
      << what << ": " << info.family().toStdString();
}

// The faces the editors actually use, bare and under the built-in style sheet (which names the
// code faces by family), whatever faces the machine's aliases would choose for those names.
TEST_F(ScriptEditorTest, CodePanesShowAFixedPitchFace) {
  tOp* title = page->AddOp("Bitmap", "Text", tPoint(0, 3), tPoint(3, 1));
  ASSERT_TRUE(title);
  for (const bool styled : {false, true}) {
    SCOPED_TRACE(styled ? "built-in style" : "no style sheet");
    std::unique_ptr<Style> style;
    if (styled) {
      style.reset(new Style(":/style/tbench.css", false));
      ASSERT_TRUE(style->load());
    }
    Build("Size.x = 1;");
    ExpectFixedPitch(editor->sourceEdit()->font(), "source");
    ExpectFixedPitch(editor->listingEdit()->font(), "listing");
    ExpectFixedPitch(tScriptEditor::NumberBar::numberFont(), "line numbers");
    if (!styled) {  // the sheet gives the text parameters the face of the other rows
      tTextEdit text(title, tOpParamIndex(*title->descriptor, "Text"));
      ExpectFixedPitch(text.font(), "text parameter");
    }
    editor.reset();
    qApp->setStyleSheet(QString());
  }
}

TEST_F(ScriptEditorTest, BadInputCompilesListsAndColoursWithoutCrash) {
  std::string big;
  for (int i = 0; i < 10000; i++) big += "Size.x = 1; // line\n";
  big += std::string(20000, 'x') + "\n";
  big += "\x01\x02\x1f Size\x7f = \xff\xfe [1, 2];\n";
  Build("Size.x = 1;");  // faulty sources keep the last good bytecode
  QSignalSpy spy(editor.get(), &tScriptEditor::onOpChanged);
  editor->sourceEdit()->document()->setModified(true);
  editor->sourceEdit()->setPlainText(QString::fromUtf8(big.c_str()));
  editor->sourceEdit()->document()->setModified(true);
  Type(" ");
  EXPECT_GE(spy.count(), 1);
  EXPECT_TRUE(editor->errorLabel()->isVisible());
  EXPECT_FALSE(editor->errorLabel()->text().isEmpty());
  EXPECT_FALSE(editor->listingEdit()->toPlainText().isEmpty());
}

}  // namespace
