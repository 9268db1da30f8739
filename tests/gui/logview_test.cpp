// The log view: one plain-text paragraph per log line, the clear button, lines from other
// threads, and which view receives the lines when views come and go.
#include "gui/dockwidgets/logview/logview.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gui/docking/containerwidget.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "system/log.hpp"

namespace {

// Reads the document block by block. An empty QTextDocument still has one empty block, so a view
// without lines gives one empty string, not an empty vector.
std::vector<std::string> Paragraphs(LogView& view) {
  std::vector<std::string> lines;
  for (QTextBlock b = view.m_logEdit->document()->begin(); b.isValid(); b = b.next()) {
    lines.push_back(b.text().toStdString());
  }
  return lines;
}

// All views share the same static handler function, so the function alone does not tell which view
// is installed. The context pointer does, and it is only compared, never followed.
bool Installed(LogView* view) {
  void* context = nullptr;
  return tGetLogHandler(&context) == &LogView::lineHandler && context == view;
}

// Runs the event loop until done() holds; a failing condition ends after a generous while
// (the result is checked by the caller, never the time).
template <class F>
bool ProcessUntil(F done) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < 10000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  // Asked once more after the loop, so a condition met during the last round of events still
  // counts even if the time has run out.
  return done();
}

class LogViewTest : public ::testing::Test {
 protected:
  // The log handler and the wakeup are global. Clearing them keeps one test's setup from receiving
  // the lines of the next.
  void TearDown() override {
    tSetLogHandler(nullptr, nullptr);
    tSetLogWakeup(nullptr);
  }
};

TEST_F(LogViewTest, FormAsBuilt) {
  LogView view(nullptr);
  EXPECT_EQ(view.objectName().toStdString(), "LogView");
  EXPECT_EQ(view._clearLogButton->text().toStdString(), "Clear log");
  EXPECT_FALSE(view._clearLogButton->icon().isNull());  // ":/icons/trash.png"
  EXPECT_EQ(view.m_logEdit->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_FALSE(view.m_logEdit->isReadOnly());
  EXPECT_EQ(view.m_logEdit->tabStopDistance(), 80.0);
  EXPECT_EQ(view.m_logEdit->font().styleHint(), QFont::Monospace);
  // The style hint is only a request to the font matching. QFontInfo describes the font really
  // found, which is what decides whether columns line up.
  EXPECT_TRUE(QFontInfo(view.m_logEdit->font()).fixedPitch())
      << QFontInfo(view.m_logEdit->font()).family().toStdString();
  EXPECT_TRUE(Installed(&view));
}

TEST_F(LogViewTest, EveryLineIsOnePlainParagraphShownFromItsStart) {
  LogView view(nullptr);
  view.resize(300, 200);
  view.show();
  const char* lines[] = {
      "first",
      "a<b>&c",
      "#include <cmath>",
      "<b>not bold</b> &amp; C:/Rock & Roll/x.tprj",
      "shader.hlsl(12,5): error X3004: undeclared identifier 'tex' <- here",
  };
  for (const char* line : lines) tWriteLog(line);
  // Read straight after writing, with no event processing between: lines written on the GUI thread
  // must be in the view as soon as tWriteLog returns.
  EXPECT_EQ(Paragraphs(view), std::vector<std::string>(std::begin(lines), std::end(lines)));
  EXPECT_EQ(view.m_logEdit->document()->toHtml().count("<b>"), 0);  // nothing formatted

  // a long burst keeps the newest line in view, scrolled back to its start
  const std::string wide(400, 'w');
  for (int i = 0; i < 200; i++) tWriteLog((wide + std::to_string(i)).c_str());
  QApplication::processEvents();
  QScrollBar* v = view.m_logEdit->verticalScrollBar();
  QScrollBar* h = view.m_logEdit->horizontalScrollBar();
  EXPECT_GT(v->maximum(), 0);
  EXPECT_EQ(v->value(), v->maximum());
  EXPECT_GT(h->maximum(), 0);
  EXPECT_EQ(h->value(), h->minimum());
}

TEST_F(LogViewTest, BytesThatAreNotUtf8ShowAsReplacementCharacters) {
  LogView view(nullptr);
  tWriteLog("genome \xff\xfe end");
  tWriteLog("caf\xc3\xa9");  // valid UTF-8 stays as it is
  ASSERT_EQ(Paragraphs(view).size(), 2u);
  // Each bad byte becomes its own U+FFFD, so two bytes give two marks and the text around them
  // survives.
  EXPECT_EQ(view.m_logEdit->document()->firstBlock().text(),
            QString("genome ") + QChar(0xFFFD) + QChar(0xFFFD) + " end");
  EXPECT_EQ(view.m_logEdit->document()->lastBlock().text(), QString("caf") + QChar(0xE9));
}

TEST_F(LogViewTest, ALongSessionKeepsTheNewestLines) {
  LogView view(nullptr);
  view.resize(300, 200);
  view.show();
  const int extra = 500, total = LogView::kMaxLines + extra;
  // The notice stands just before line kMaxLines and must still be in the view at the end. With a
  // limit no larger than `extra` it would itself have dropped off the top.
  ASSERT_GE(LogView::kMaxLines, 1000);
  for (int i = 0; i < total; i++) tWriteLog(("line " + std::to_string(i)).c_str());
  QApplication::processEvents();
  const std::vector<std::string> lines = Paragraphs(view);
  ASSERT_EQ(int(lines.size()), LogView::kMaxLines);
  // The oldest dropped off the top, and the first drop was said once, before its line.
  const std::string said = "The log keeps its newest " + std::to_string(LogView::kMaxLines) +
                           " lines; older ones drop off the top.";
  EXPECT_EQ(std::count(lines.begin(), lines.end(), said), 1);
  const auto at = std::find(lines.begin(), lines.end(), said);
  ASSERT_NE(at, lines.end());
  ASSERT_NE(at + 1, lines.end());
  EXPECT_EQ(*(at + 1), "line " + std::to_string(LogView::kMaxLines));
  EXPECT_EQ(lines.front(), "line " + std::to_string(extra + 1));
  EXPECT_EQ(lines.back(), "line " + std::to_string(total - 1));
  QScrollBar* v = view.m_logEdit->verticalScrollBar();
  EXPECT_EQ(v->value(), v->maximum());  // still showing the newest
}

TEST_F(LogViewTest, ClearEmptiesAndTheNextLineIsTheFirst) {
  LogView view(nullptr);
  tWriteLog("one");
  tWriteLog("two");
  view._clearLogButton->click();
  EXPECT_TRUE(view.m_logEdit->toPlainText().isEmpty());
  tWriteLog("three");
  // The new line must fill the empty paragraph that clearing leaves; appending after it would give
  // an empty string first.
  EXPECT_EQ(Paragraphs(view), (std::vector<std::string>{"three"}));
}

TEST_F(LogViewTest, LinesOfAnotherThreadArriveInOrderWithoutAnotherLine) {
  LogView view(nullptr);
  // The worker is joined before any event is processed, so all 500 lines are waiting when the loop
  // starts, and the document is read on the GUI thread only.
  std::thread([] {
    for (int i = 0; i < 500; i++) tWriteLog(("worker " + std::to_string(i)).c_str());
  }).join();
  // no line of the GUI thread and no explicit flush: the event loop brings them
  ASSERT_TRUE(ProcessUntil([&] { return Paragraphs(view).size() >= 500; }));
  const std::vector<std::string> got = Paragraphs(view);
  ASSERT_EQ(got.size(), 500u);
  for (int i = 0; i < 500; i++) EXPECT_EQ(got[size_t(i)], "worker " + std::to_string(i));
}

TEST_F(LogViewTest, TheNewestViewReceivesAndTheOlderLeavesItInstalled) {
  std::unique_ptr<LogView> older(new LogView(nullptr));
  std::unique_ptr<LogView> newer(new LogView(nullptr));
  tWriteLog("to the newer");
  EXPECT_TRUE(Paragraphs(*older).size() == 1 && older->m_logEdit->toPlainText().isEmpty());
  EXPECT_EQ(Paragraphs(*newer), (std::vector<std::string>{"to the newer"}));
  // Destroying a view may remove the handler only if that view is the one installed. An
  // unconditional removal would cut off the newer view here.
  older.reset();
  EXPECT_TRUE(Installed(newer.get()));
  tWriteLog("still the newer");
  EXPECT_EQ(Paragraphs(*newer).back(), "still the newer");
  // Kept only to compare the address after the view is gone; Installed does not follow it.
  LogView* last = newer.get();
  newer.reset();
  EXPECT_FALSE(Installed(last));
  EXPECT_EQ(tGetLogHandler(nullptr), nullptr);
  tWriteLog("nobody");  // the debugger output only
}

TEST_F(LogViewTest, AfterAProfileSwitchNoLineReachesTheDestroyedView) {
  tUiProfileManager manager;
  ADS::ContainerWidget container;
  container.resize(400, 300);
  tUiProfile* withLog = manager.addProfile("WithLog");
  withLog->addEntry(LogView::typeId(), nullptr, 4);
  tUiProfile* without = manager.addProfile("Without");
  without->addEntry(tUiModuleRegistry::typeIdOf("HelpView"), nullptr, 4);
  manager.setContainer(&container);
  ASSERT_TRUE(manager.activateProfile("WithLog"));
  LogView* view = qobject_cast<LogView*>(manager.findModule("Log"));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(Installed(view));
  tWriteLog("while shown");
  EXPECT_EQ(Paragraphs(*view), (std::vector<std::string>{"while shown"}));

  ASSERT_TRUE(manager.activateProfile("Without"));
  // processEvents does not carry out deletions deferred with deleteLater at this level, so they
  // are sent explicitly. Otherwise the old view could still be alive and the writes below would
  // prove nothing.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(tGetLogHandler(nullptr), nullptr);
  tWriteLog("after the switch");  // a freed view here is what the sanitizer build catches
  std::thread([] { tWriteLog("from a worker after the switch"); }).join();
  // Gives a wakeup posted for the worker's line the chance to run while no view exists.
  QApplication::processEvents();
}

}  // namespace
