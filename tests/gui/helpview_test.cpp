// The help view and its page: structure, the mouse table, and the script tables and examples
// checked against the script compiler.
#include "gui/dockwidgets/helpview/helpview.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTextDocumentFragment>
#include <set>
#include <string>
#include <vector>

#include "opstacking/demodoc.hpp"
#include "opstacking/scriptcompiler.hpp"
#include "tests/support/demo_doc_fixture.hpp"

namespace {

// Reads the page from the compiled-in resources, which must be registered before the tests run. If
// the file cannot be opened, the check fails and the result is an empty string.
QString Page() {
  QFile file(":/html/help.html");
  EXPECT_TRUE(file.open(QIODevice::ReadOnly));
  return QString::fromUtf8(file.readAll());
}

// The plain texts of every element `tag` of the page, in order; preformatted text keeps its
// line breaks.
std::vector<QString> Elements(const QString& html, const QString& tag) {
  std::vector<QString> out;
  // The word boundary keeps "th" from matching "thead", and the lazy group ends at the first
  // closing tag, so an element nested in one of the same name would be cut short. The dot also
  // matches line breaks, so an element may span several lines.
  QRegularExpression re("<" + tag + "\\b[^>]*>(.*?)</" + tag + ">",
                        QRegularExpression::DotMatchesEverythingOption);
  for (auto it = re.globalMatch(html); it.hasNext();) {
    QString inner = it.next().captured(1);
    if (tag == "pre") {
      // The ampersand is decoded last; decoding it first would turn "&amp;lt;" into "&lt;" and
      // then wrongly into "<".
      inner.replace("&lt;", "<").replace("&gt;", ">").replace("&quot;", "\"").replace("&amp;", "&");
      out.push_back(inner.trimmed());
    } else {
      // Going through a document fragment drops inner markup and decodes entities, but it also
      // folds line breaks, which is why preformatted text takes the other branch.
      out.push_back(QTextDocumentFragment::fromHtml(inner).toPlainText().trimmed());
    }
  }
  return out;
}

// The header cells of the table that follows the heading holding `heading`.
std::vector<QString> TableKeys(const QString& html, const QString& heading) {
  // The first occurrence of the heading text counts, so it must not stand earlier on the page in
  // front of another table.
  const int at = html.indexOf(heading);
  EXPECT_GE(at, 0) << heading.toStdString();
  const int start = html.indexOf("<table", at), end = html.indexOf("</table>", at);
  return Elements(html.mid(start, end - start), "th");
}

TEST(HelpViewTest, ShowsThePageReadOnly) {
  HelpView view(nullptr);
  EXPECT_EQ(view.objectName().toStdString(), "HelpView");
  EXPECT_TRUE(view.m_txtHelp->isReadOnly());
  EXPECT_EQ(view.m_txtHelp->documentTitle().toStdString(), "Tavrin Bench Documentation");
  // This is the text as rendered, so the section numbers must be part of the page's own text.
  const QString text = view.m_txtHelp->toPlainText();
  for (const char* part :
       {"1 Working with Views", "1.1 Using the Mouse", "1.2 Using the Keyboard", "1.2.1 Viewport",
        "1.2.2 Operator page view", "1.2.3 Sequencer", "1.2.4 Path-editor", "2 Script System",
        "2.1 Variables", "2.2 Globals", "2.3 Functions", "2.4 Popular examples"}) {
    EXPECT_TRUE(text.contains(part)) << part;
  }
}

TEST(HelpViewTest, TheMouseTableHasItsFourRows) {
  const QString html = Page();
  const int at = html.indexOf("1.1 Using the Mouse");
  const QString table = html.mid(html.indexOf("<table", at),
                                 html.indexOf("</table>", at) - html.indexOf("<table", at));
  std::vector<std::string> rows;
  const std::vector<QString> keys = Elements(table, "th"), meanings = Elements(table, "td");
  // Keys and meanings are paired by position; the loop would read past the shorter list if the
  // counts differed.
  ASSERT_EQ(keys.size(), meanings.size());
  for (size_t i = 0; i < keys.size(); i++) {
    rows.push_back(keys[i].toStdString() + " | " + meanings[i].toStdString());
  }
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "LMB+drag | Scrolls a view",
                      "RMB+drag | Selects items in a view using a selection rectangle",
                      "LMB+ALT+drag | Zooms a view",
                      "MMB+drag | Moves the time marker of a view (if such exists)",
                  }));
}

TEST(HelpViewTest, TheKeyTablesHaveTheirRows) {
  const QString html = Page();
  const struct {
    const char* heading;
    size_t rows;
  } tables[] = {{"1.2.1 Viewport", 17},
                {"1.2.2 Operator page view", 13},
                {"1.2.3 Sequencer", 2},
                {"1.2.4 Path-editor", 13}};
  // Each row has one header cell, so the cell count is the row count. A key added to the help page
  // needs its number changed here as well.
  for (const auto& t : tables) EXPECT_EQ(TableKeys(html, t.heading).size(), t.rows) << t.heading;
}

// The tables name exactly what the compiler knows: every function an intrinsic, every
// global a predefined symbol, and every intrinsic and predefined symbol listed.
TEST(HelpViewTest, TheScriptTablesListWhatTheCompilerKnows) {
  const QString html = Page();
  std::set<std::string> functions, intrinsics;
  for (const QString& key : TableKeys(html, "2.3 Functions")) {
    // The table shows calls with their arguments; a key such as "f(x, y)" is cut to "f". A key
    // without a parenthesis is kept whole.
    functions.insert(key.left(key.indexOf('(')).toStdString());
  }
  for (const tScriptOpInfo& info : g_scriptOpcodes) {
    // An entry counts only if looking up its name returns that very entry. The comparison is by
    // address, so the loop must bind by reference; a copy would never match.
    if (info.count > 0 && tScriptFindIntrinsic(info.name) == &info) intrinsics.insert(info.name);
  }
  // Comparing sets finds names missing on either side, but not a function listed twice.
  EXPECT_EQ(functions, intrinsics);

  std::set<std::string> globals, predefined;
  for (const QString& key : TableKeys(html, "2.2 Globals")) globals.insert(key.toStdString());
  tArray<tScriptSymbolDef> defs;
  tScriptAppendPredefinedSymbols(defs);
  for (const tScriptSymbolDef& d : defs) predefined.insert(d.name);
  EXPECT_EQ(globals, predefined);
  // These two names must be absent from the whole page, not just from the table of globals.
  EXPECT_FALSE(html.contains("time_rel"));
  EXPECT_FALSE(html.contains("audio_peak"));
}

// The examples are compiled by an operator, so they need a document to hold one.
class HelpExamplesTest : public tDemoDocTest {};

TEST_F(HelpExamplesTest, EveryExampleCompiles) {
  tOp* path = Add("Misc", "Path", 0, 0);
  ASSERT_NE(path, nullptr);
  // The path is named before the first compile, so that a script referring to camPath can find it.
  path->userName.AssignCStr("camPath");
  tOp* transform = Add("Mesh", "Transform", 0, 2);
  ASSERT_NE(transform, nullptr);
  const std::vector<QString> examples = Elements(Page(), "pre");
  // Without the count, a page with no examples would pass the loop unnoticed.
  EXPECT_EQ(examples.size(), 4u);
  for (const QString& example : examples) {
    const QByteArray source = example.toUtf8();
    tString text;
    text.AssignCStr(source.constData());
    const tString errors = transform->CompileScript(text);
    EXPECT_STREQ(errors.c_str(), "") << source.constData();
    EXPECT_GT(transform->script.code.count, 0u) << source.constData();
  }
}

}  // namespace
