// The main window's shortcuts as a user presses them, on real X11 windows in the test program's
// own Xvfb; the log and help views as a user sees them (with TAVRIN_SCREENSHOT_DIR set, each
// is also saved there as a PNG to look at).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <memory>
#include <vector>

#include "gui/dockwidgets/helpview/helpview.hpp"
#include "gui/dockwidgets/logview/logview.hpp"
#include "gui/mainwnd.hpp"
#include "gui/style.hpp"
#include "system/log.hpp"
#include "tests/support/screenshot.hpp"

namespace {

struct tCounter : tEventListener {
  explicit tCounter(std::initializer_list<tEventType> types) {
    for (tEventType t : types) tEventManager::instance()->addListener(t, this);
  }
  void onEvent(tEvent event) override { types.push_back(event.type); }
  std::vector<tInt> types;
};

TEST(ShellOnX11, ShortcutsReachTheirCommands) {
  std::unique_ptr<tMainWnd> wnd(new tMainWnd(QString()));
  wnd->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd.get()));
  wnd->activateWindow();  // no window manager here: the window takes the focus itself
  ASSERT_TRUE(QTest::qWaitForWindowActive(wnd.get()));
  tCounter counter{FileSave, FileSaveAs, FileExport};
  const struct {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    std::vector<tInt> events;
  } presses[] = {
      {Qt::Key_S, Qt::ControlModifier, {FileSave}},
      {Qt::Key_S, Qt::ControlModifier | Qt::AltModifier, {FileSaveAs}},
      {Qt::Key_F5, Qt::NoModifier, {FileExport}},
  };
  for (const auto& p : presses) {
    counter.types.clear();
    QTest::keyClick(wnd.get(), p.key, p.modifiers);
    tSettle();
    EXPECT_EQ(counter.types, p.events) << p.key;  // once each, nothing else
  }
  counter.types.clear();
  for (bool fullScreen : {true, false}) {
    QTest::keyClick(wnd.get(), Qt::Key_Return, Qt::AltModifier);
    tSettle();
    EXPECT_EQ(wnd->isFullScreen(), fullScreen);
    EXPECT_EQ(wnd->m_actFullScreen->isChecked(), fullScreen);
  }
  EXPECT_TRUE(counter.types.empty());
  wnd->setWindowModified(false);
  wnd->close();
}

class ViewsOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    style.reset(new Style(":/style/tbench.css", false));
    ASSERT_TRUE(style->load());
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    tSetLogHandler(nullptr, nullptr);
    tSetLogWakeup(nullptr);
  }
  std::unique_ptr<Style> style;
};

TEST_F(ViewsOnX11, LogViewShowsItsLinesBelowTheToolBar) {
  LogView view(nullptr);
  view.resize(720, 300);
  view.show();
  const char* lines[] = {
      "Loading CSS File: :/style/tbench.css",
      "Project loaded: /home/user/demos/Rock & Roll/intro.tprj",
      "shaders/deferred.hlsl(42,17): error X3004: undeclared identifier 'g_shadowMap'",
      "#include <cmath> and a<b>&c stay as written",
      "genome bytes: \xff\xfe (not UTF-8)",
  };
  for (const char* line : lines) tWriteLog(line);
  tSettle();
  EXPECT_EQ(view.m_logEdit->document()->blockCount(), 5);
  // the tool bar sits above the text, the button inside it, both with room
  EXPECT_GT(view._logViewToolbar->height(), view._clearLogButton->height() - 1);
  EXPECT_LT(view._logViewToolbar->geometry().bottom(), view.m_logEdit->geometry().top() + 1);
  EXPECT_FALSE(view._clearLogButton->icon().isNull());
  tSaveScreenshot(view, "33-shell-logview.png");
}

TEST_F(ViewsOnX11, HelpViewShowsThePage) {
  HelpView view(nullptr);
  view.resize(720, 560);
  view.show();
  tSettle();
  EXPECT_EQ(view.m_txtHelp->documentTitle().toStdString(), "Tavrin Bench Documentation");
  EXPECT_GT(view.m_txtHelp->document()->size().height(), view.m_txtHelp->viewport()->height());
  tSaveScreenshot(view, "33-shell-helpview.png");
  view.m_txtHelp->verticalScrollBar()->setValue(view.m_txtHelp->verticalScrollBar()->maximum());
  tSettle();
  tSaveScreenshot(view, "33-shell-helpview-scripts.png");
}

}  // namespace
