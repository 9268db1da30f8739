#include "gui/mainwnd.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "gui/dialogs/settingsdlg.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/opview/pagetree.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "gui/dockwidgets/pathview/pathview.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/style.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/oppage.hpp"
#include "synth/wldxthread.hpp"

// Reaches the window's private parts that the tests observe.
struct tMainWndTestAccess {
  static void setState(tMainWnd* w, Qt::ApplicationState s) { w->_onAppStateChanged(s); }
  static std::vector<tInt> timerIds(tMainWnd* w) {
    return {w->m_renderTimerId, w->m_statusTimerId, w->m_backupTimerId, w->m_shaderTimerId};
  }
  static tInt backupTimerId(tMainWnd* w) { return w->m_backupTimerId; }
  static tU32 stillTicks(tMainWnd* w) { return w->m_stillTicks; }
  static QString statusText(tMainWnd* w, int i) { return w->m_statusLabels[i].text(); }
  static void updateStatusBar(tMainWnd* w) { w->updateStatusBar(); }
  static QString gitBranch(tMainWnd* w) { return w->m_gitBranch; }
  static QAction* recent(tMainWnd* w, int i) { return w->m_recentFileActs[i]; }
  static QAction* recentSeparator(tMainWnd* w) { return w->m_recentSeparator; }
};

namespace {

typedef tMainWndTestAccess Access;

// Journal of event types (and "reload" for the shader hook), shared by the tests.
std::vector<std::string> g_journal;

struct tJournal : tEventListener {
  explicit tJournal(std::initializer_list<tEventType> types) {
    for (tEventType t : types) tEventManager::instance()->addListener(t, this);
  }
  void onEvent(tEvent event) override {
    std::string entry = std::to_string(event.type);
    if (event.op) entry += "+op";
    if (!event.text.isEmpty()) entry += ":" + event.text.toStdString();
    g_journal.push_back(entry);
    if (action) action(event);
  }
  std::function<void(const tEvent&)> action;
};

void RunEventLoop(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

std::string S(int type) { return std::to_string(type); }

// Runs the event loop until the window's size and every splitter division in it have held
// still for a few rounds: on a loaded machine the deferred layout work (the first-start room
// for the main views, the engine widget's device) lands later than a fixed number of passes.
void SettleLayout(QWidget* window) {
  auto snapshot = [window] {
    QList<int> all{window->width(), window->height()};
    for (QSplitter* s : window->findChildren<QSplitter*>()) all += s->sizes();
    return all;
  };
  QList<int> last = snapshot();
  for (int still = 0, round = 0; still < 3 && round < 150; round++) {
    RunEventLoop(20);
    const QList<int> now = snapshot();
    still = now == last ? still + 1 : 0;
    last = now;
  }
}

class MainWndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_journal.clear();
    // Every test starts from a fresh settings file and recent-files store.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir(config + "/Pellmoor Labs").removeRecursively();
    oldDir = QDir::currentPath();
  }
  void TearDown() override {
    wnd.reset();
    tMainWnd::setQuestionFunc(nullptr);
    tMainWnd::engineHooks() = tEngineHooks();
    qApp->setStyleSheet(QString());  // what a test loaded
    QDir::setCurrent(oldDir);
  }
  void Open(const QString& path = QString()) { wnd.reset(new tMainWnd(path)); }
  // A window without a project, shown at size and laid out.
  void OpenShown(QSize size) {
    Open();
    wnd->resize(size);
    wnd->show();
    SettleLayout(wnd.get());
  }
  // Closes the window, which stores its layout, and shows a new one at size.
  void CloseAndOpenShown(QSize size) {
    wnd->setWindowModified(false);
    ASSERT_TRUE(wnd->close());
    wnd.reset();
    OpenShown(size);
  }
  // Divides the splitter as sizes say, then expects the window shown again at size to divide
  // the splitter that find finds in it the same way. A window its minimum kept wider than size
  // is shown again as wide as it was, so that both divide the same room.
  void ExpectDivisionKept(QSplitter* splitter, const QList<int>& sizes, QSize size,
                          QSplitter* (*find)(int&)) {
    splitter->setSizes(sizes);
    SettleLayout(wnd.get());
    const QList<int> chosen = splitter->sizes();
    CloseAndOpenShown(size.expandedTo(wnd->size()));
    int index = -1;
    splitter = find(index);
    ASSERT_NE(splitter, nullptr);
    EXPECT_EQ(splitter->sizes(), chosen);
    wnd->setWindowModified(false);
  }
  std::unique_ptr<tMainWnd> wnd;
  QString oldDir;
};

TEST_F(MainWndTest, ConstructionOpensTheProjectOrTheDefault) {
  for (const char* path : {"", "/data/scene.tprj"}) {
    g_journal.clear();
    tJournal journal{FileOpenDefault, FileOpenPath, EditorSettingsChanged, ToolbarSettingsChanged};
    Open(path);
    const std::string open = *path ? S(FileOpenPath) + ":" + path : S(FileOpenDefault);
    // settings are applied twice (while loading, then once more), the open request comes last
    EXPECT_EQ(g_journal, (std::vector<std::string>{
                             S(EditorSettingsChanged), S(ToolbarSettingsChanged),
                             S(EditorSettingsChanged), S(ToolbarSettingsChanged), open}));
    EXPECT_EQ(tMainWnd::instance(), wnd.get());
    EXPECT_EQ(wnd->windowTitle().toStdString(), "Tavrin Bench 5 - [untitled.tprj[*]]");
    EXPECT_EQ(wnd->objectName().toStdString(), "MainWnd");
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(wnd->width(), int(tF32(screen.width()) * 0.8f));
    EXPECT_EQ(wnd->height(), int(tF32(screen.height()) * 0.8f));
    SettingsHolder* holder = wnd.get();
    EXPECT_TRUE(tGetSettingsHolders().contains(holder));
    wnd.reset();
    EXPECT_FALSE(tGetSettingsHolders().contains(holder));
    EXPECT_EQ(tMainWnd::instance(), nullptr);  // no dangling window for whoever asks next
  }
}

TEST_F(MainWndTest, TimersTickInOrderAndPauseWhileInactive) {
  tJournal journal{RenderTick, ProfilerTick, StatsTick, AutoBackup};
  Open();
  // the render view's engine widget filled the hook when it opened the device
  EXPECT_NE(tMainWnd::engineHooks().reloadChangedShaders, nullptr);
  tMainWnd::engineHooks().reloadChangedShaders = []() { g_journal.push_back("reload"); };
  Access::setState(wnd.get(), Qt::ApplicationInactive);
  g_journal.clear();

  Access::setState(wnd.get(), Qt::ApplicationActive);
  for (tInt id : Access::timerIds(wnd.get())) EXPECT_NE(id, 0);
  RunEventLoop(600);
  int renders = 0, stats = 0;
  for (size_t i = 0; i < g_journal.size(); i++) {
    const std::string& e = g_journal[i];
    if (e == S(RenderTick)) {
      renders++;
      ASSERT_LT(i + 1, g_journal.size());
      EXPECT_EQ(g_journal[i + 1], S(ProfilerTick)) << i;
    } else if (e == S(ProfilerTick)) {
      EXPECT_EQ(g_journal[i - 1], S(RenderTick)) << i;
    } else if (e == "reload") {
      ASSERT_LT(i + 1, g_journal.size());
      EXPECT_EQ(g_journal[i + 1], S(StatsTick)) << i;
    } else if (e == S(StatsTick)) {
      stats++;
      EXPECT_EQ(g_journal[i - 1], "reload") << i;
    }
  }
  EXPECT_GE(stats, 1);
  EXPECT_GT(renders, stats);  // once per refresh against 250 ms
  EXPECT_EQ(Access::statusText(wnd.get(), 1).left(5).toStdString(), "FPS: ");

  // the 60 s timer is not waited for: its tick is delivered by hand
  g_journal.clear();
  QTimerEvent backup(Access::backupTimerId(wnd.get()));
  QCoreApplication::sendEvent(wnd.get(), &backup);
  EXPECT_EQ(g_journal, (std::vector<std::string>{S(AutoBackup)}));

  for (Qt::ApplicationState pause : {Qt::ApplicationInactive, Qt::ApplicationHidden}) {
    Access::setState(wnd.get(), pause);
    for (tInt id : Access::timerIds(wnd.get())) EXPECT_EQ(id, 0);
    EXPECT_EQ(Access::statusText(wnd.get(), 1).toStdString(), "Rendering paused");
    g_journal.clear();
    RunEventLoop(300);
    EXPECT_TRUE(g_journal.empty()) << pause;
    Access::setState(wnd.get(), Qt::ApplicationSuspended);  // changes nothing
    for (tInt id : Access::timerIds(wnd.get())) EXPECT_EQ(id, 0);
    Access::setState(wnd.get(), Qt::ApplicationActive);
    RunEventLoop(100);
    EXPECT_FALSE(g_journal.empty()) << pause;
  }
}

TEST_F(MainWndTest, WithVsyncNoMoreFramesAreDrawnThanTheScreenShows) {
  tJournal journal{RenderTick};
  Open();
  // Room for the longest status texts: the layout stays as it is while the loop runs.
  wnd->resize(1600, 1000);
  wnd->show();
  ASSERT_NE(g_graphics, nullptr);
  ASSERT_TRUE(g_graphics->IsVsync());  // the default: no "--no-vsync"
  const QScreen* screen = wnd->windowHandle()->screen();
  const double hz = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
  RenderView* render = wnd->findChild<RenderView*>();
  ASSERT_NE(render, nullptr);
  tRenderWidget* widget = render->getRenderWidget();
  tOpPage* page = g_demoDoc->AddPage();
  tOp* cube = page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(3, 1));
  g_demoDoc->ConnectPages();
  const struct {
    tOp* shown;
    int heldKey;  // held in the render widget while the loop runs; 0 none
  } cases[] = {{nullptr, 0}, {cube, 0}, {cube, Qt::Key_W}};
  for (const auto& c : cases) {
    Access::setState(wnd.get(), Qt::ApplicationInactive);
    tEventManager::instance()->broadcast(tEvent(OpShow, c.shown));
    Access::setState(wnd.get(), Qt::ApplicationActive);
    // The first frames of what is shown, until the layout has settled around its status texts
    // (a still picture draws again only when it changed).
    for (int round = 0; round < 20; round++) {
      const tU32 drawn = widget->framesDrawn();
      RunEventLoop(200);
      if (round > 0 && widget->framesDrawn() == drawn) break;
    }
    if (c.heldKey) QTest::keyPress(widget, Qt::Key(c.heldKey));
    g_journal.clear();
    const tU32 drawnBefore = widget->framesDrawn();
    QElapsedTimer clock;
    clock.start();
    RunEventLoop(500);
    const double seconds = double(clock.nsecsElapsed()) * 1e-9;
    const int ticks = int(g_journal.size()), drawn = int(widget->framesDrawn() - drawnBefore);
    if (c.heldKey) QTest::keyRelease(widget, Qt::Key(c.heldKey));
    const std::string what = std::string(c.shown ? "cube" : "nothing") + (c.heldKey ? " W" : "");
    // One tick of slack for each end of the loop, which cut a period.
    EXPECT_LE(ticks, int(seconds * hz) + 2) << what;
    EXPECT_GE(ticks, 1) << what;
    EXPECT_LE(drawn, int(seconds * hz) + 2) << what;
    if (c.heldKey) {
      EXPECT_GE(drawn, ticks) << what;  // the camera moves: every tick draws
    } else {
      EXPECT_EQ(drawn, 0) << what;  // nothing changes: the window keeps the picture
    }
  }
  // A resize of the view, or a view option, brings the still picture up again, once.
  widget->resize(widget->width() + 10, widget->height());
  for (int i = 0; i < 3; i++) tEventManager::instance()->broadcast(tEvent(RenderTick));
  const tU32 drawn = widget->framesDrawn();
  widget->resize(widget->width() + 10, widget->height());
  for (int i = 0; i < 3; i++) tEventManager::instance()->broadcast(tEvent(RenderTick));
  EXPECT_EQ(widget->framesDrawn(), drawn + 1);
  QAction* grid = nullptr;
  for (QAction* a : widget->actions()) {
    if (a->text() == "Show grid") grid = a;
  }
  ASSERT_NE(grid, nullptr);
  grid->trigger();
  for (int i = 0; i < 3; i++) tEventManager::instance()->broadcast(tEvent(RenderTick));
  EXPECT_EQ(widget->framesDrawn(), drawn + 2);
  Access::setState(wnd.get(), Qt::ApplicationInactive);
}

TEST_F(MainWndTest, AnEditorThatDrawsNothingTicksSlowlyUntilInputArrives) {
  tJournal journal{RenderTick};
  Open();
  wnd->resize(1600, 1000);
  wnd->show();
  const QScreen* screen = wnd->windowHandle()->screen();
  const double hz = screen && screen->refreshRate() >= 1 ? screen->refreshRate() : 60.0;
  tEventManager::instance()->broadcast(tEvent(OpShow, static_cast<tOp*>(nullptr)));
  Access::setState(wnd.get(), Qt::ApplicationActive);
  // Half a second of ticks without a frame, and more while the layout settles.
  for (int round = 0; round < 50 && Access::stillTicks(wnd.get()) < 30; round++) RunEventLoop(100);
  ASSERT_GE(Access::stillTicks(wnd.get()), 30u);
  g_journal.clear();
  QElapsedTimer clock;
  clock.start();
  RunEventLoop(1000);
  const double seconds = double(clock.nsecsElapsed()) * 1e-9;
  EXPECT_GE(g_journal.size(), 1u);  // the ticks go on, for the profiler and the timeline
  EXPECT_LE(int(g_journal.size()), int(seconds * hz / 6) + 2);
  // A key or the mouse anywhere in the editor brings the full rate back at once.
  QWidget* anywhere = wnd->statusBar();
  const struct {
    const char* what;
    std::function<void()> input;
  } inputs[] = {
      {"key", [&] { QTest::keyClick(anywhere, Qt::Key_Shift); }},
      {"mouse", [&] { QTest::mouseMove(anywhere, QPoint(5, 5)); }},
      {"click", [&] { QTest::mouseClick(anywhere, Qt::LeftButton); }},
  };
  for (const auto& in : inputs) {
    for (int round = 0; round < 50 && Access::stillTicks(wnd.get()) < 30; round++) {
      RunEventLoop(100);
    }
    ASSERT_GE(Access::stillTicks(wnd.get()), 30u) << in.what;
    in.input();
    EXPECT_EQ(Access::stillTicks(wnd.get()), 0u) << in.what;
  }
  Access::setState(wnd.get(), Qt::ApplicationInactive);
}

TEST_F(MainWndTest, DestructionLetsGoOfEveryOperatorThenResets) {
  tJournal journal{OpSelected, OpShow, DemoOpEdit, PathOpEdit, ProjectReset};
  Open();
  g_journal.clear();
  wnd.reset();
  // The operator view of the profile answers the reset with its own announcements.
  EXPECT_EQ(g_journal, (std::vector<std::string>{S(OpSelected), S(OpShow), S(DemoOpEdit),
                                                 S(PathOpEdit), S(ProjectReset), S(OpShow),
                                                 S(OpSelected), S(DemoOpEdit), S(PathOpEdit)}));
}

TEST_F(MainWndTest, ClosePromptAnswers) {
  struct Case {
    bool modified;
    QMessageBox::StandardButton answer;
    bool saveSucceeds;  // the FileSave listener clears the modified mark
    bool closes;
    int saves;
  } cases[] = {
      {false, QMessageBox::NoButton, false, true, 0}, {true, QMessageBox::Save, true, true, 1},
      {true, QMessageBox::Save, false, false, 1},  // failed or cancelled save: stay open
      {true, QMessageBox::Discard, false, true, 0},   {true, QMessageBox::Cancel, false, false, 0},
  };
  static QMessageBox::StandardButton s_answer;
  static int s_asked;
  static std::string s_box;
  for (const Case& c : cases) {
    s_answer = c.answer;
    s_asked = 0;
    s_box.clear();
    tMainWnd::setQuestionFunc([](QMessageBox& box) {
      s_asked++;
      s_box = box.windowTitle().toStdString() + "|" + box.text().toStdString() + "|" +
              std::to_string(box.standardButtons()) + "|" +
              std::to_string(box.defaultButton() == box.button(QMessageBox::Discard));
      return s_answer;
    });
    tJournal journal{FileSave};
    Open();
    wnd->show();
    wnd->setWindowModified(c.modified);
    journal.action = [&](const tEvent&) {
      if (c.saveSucceeds) wnd->setWindowModified(false);
    };
    g_journal.clear();
    EXPECT_EQ(wnd->close(), c.closes) << c.answer;
    EXPECT_EQ(int(g_journal.size()), c.saves) << c.answer;
    EXPECT_EQ(s_asked, c.modified ? 1 : 0);
    if (c.modified) {
      EXPECT_EQ(s_box,
                "Warning|The document has been modified.\nDo you want to save your "
                "changes?|" +
                    std::to_string(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel) +
                    "|1");
    }
    // the settings are saved before the question, whatever the answer
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
    EXPECT_TRUE(settings.contains("General/MainWindow/Geometry"));
    wnd.reset();
  }
}

TEST_F(MainWndTest, SettingsRoundTripThroughTheIniFile) {
  {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
    s.setValue("General/MainWindow/TimelineMaximum", 42.5f);
    s.setValue("General/OperatorClassBudgets/Mesh", 1048576u);
    s.setValue("General/Toolbars/EnableMainToolbar", false);
  }
  Open();
  const tEditorSettings* e = wnd->getEditorSettings();
  EXPECT_EQ(e->timelineMaximum, 42.5f);
  EXPECT_EQ(e->meshBudget, 1048576u);
  EXPECT_EQ(e->bitmapBudget, 1073741824u);  // missing key: default
  EXPECT_FALSE(e->enableMainToolbar);
  EXPECT_TRUE(e->enableOpviewToolbar);
  EXPECT_FALSE(wnd->_mainToolbar->isVisibleTo(wnd.get()));
  wnd->getEditorSettings()->enableSynth = true;
  wnd->setWindowModified(false);
  wnd->close();
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  EXPECT_TRUE(s.value("General/Audio/EnableWavelark").toBool());
  EXPECT_EQ(s.value("General/MainWindow/TimelineMaximum").toFloat(), 42.5f);
}

TEST_F(MainWndTest, ProjectFileChangesTheTitleAndTheRecentFiles) {
  Open();
  auto changed = [](const char* path) {
    tEventManager::instance()->broadcast(tEvent(ProjectFileChanged, QString(path)));
  };
  EXPECT_FALSE(Access::recentSeparator(wnd.get())->isVisible());
  for (const char* p : {"/p/1.tprj", "/p/2.tprj", "/p/3.tprj", "/p/4.tprj", "/p/5.tprj",
                        "/p/6.tprj", "/p/3.tprj", "/p/A.tprj", "/p/a.tprj"}) {
    changed(p);
  }
  EXPECT_EQ(wnd->windowTitle().toStdString(), "Tavrin Bench 5 - [/p/a.tprj[*]]");
  QSettings store;
  EXPECT_EQ(store.value("5/Main window/Recent files").toStringList(),
            (QStringList{"/p/a.tprj", "/p/A.tprj", "/p/3.tprj", "/p/6.tprj", "/p/5.tprj"}));
  EXPECT_EQ(Access::recent(wnd.get(), 0)->text().toStdString(), "&1 a.tprj");
  EXPECT_EQ(Access::recent(wnd.get(), 4)->text().toStdString(), "&5 5.tprj");
  EXPECT_EQ(Access::recent(wnd.get(), 2)->data().toString().toStdString(), "/p/3.tprj");
  EXPECT_TRUE(Access::recentSeparator(wnd.get())->isVisible());
  // a new project leaves the list alone
  changed("");
  EXPECT_EQ(wnd->windowTitle().toStdString(), "Tavrin Bench 5 - [untitled.tprj[*]]");
  EXPECT_EQ(store.value("5/Main window/Recent files").toStringList().size(), 5);
  // the recent entries sit between "Capture" and the separator before "&Exit"
  const QList<QAction*> acts = wnd->m_fileMenu->actions();
  ASSERT_EQ(acts.size(), 9 + 6);
  EXPECT_EQ(acts[6]->text().toStdString(), "Capture");
  EXPECT_EQ(acts[7], Access::recentSeparator(wnd.get()));
  EXPECT_EQ(acts[8], Access::recent(wnd.get(), 0));
  EXPECT_TRUE(acts[13]->isSeparator());
  EXPECT_EQ(acts[14]->text().toStdString(), "&Exit");
  // an entry opens its full path
  g_journal.clear();
  tJournal journal{FileOpenPath};
  Access::recent(wnd.get(), 1)->trigger();
  EXPECT_EQ(g_journal, (std::vector<std::string>{S(FileOpenPath) + ":/p/A.tprj"}));
}

// An edit before the first project event marks the window: without the placeholder in the
// title Qt warns on every edit, and the warnings fill the log view.
TEST_F(MainWndTest, AnEditRightAfterTheStartMarksTheTitleQuietly) {
  static QStringList s_warnings;
  s_warnings.clear();
  Open();
  wnd->createWinId();
  const QtMessageHandler old = qInstallMessageHandler(
      [](QtMsgType, const QMessageLogContext&, const QString& text) { s_warnings.append(text); });
  wnd->setWindowModified(true);
  qInstallMessageHandler(old);
  EXPECT_TRUE(s_warnings.filter("[*]").isEmpty()) << s_warnings.join("\n").toStdString();
  EXPECT_TRUE(wnd->isWindowModified());
}

TEST_F(MainWndTest, GitBranchPrefixesTheTitle) {
  struct Case {
    const char* head;
    const char* prefix;
  } cases[] = {
      {"ref: refs/heads/feature/splash\n", " {git: splash} "},
      {"ref: refs/heads/main\r\n", " {git: main} "},
      {"3f2a9c\n", " {git: 3f2a9c} "},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    QTemporaryDir root;
    QDir(root.path()).mkpath("bin");
    if (c.head) {
      QDir(root.path()).mkpath(".git");
      QFile head(root.filePath(".git/HEAD"));
      ASSERT_TRUE(head.open(QIODevice::WriteOnly));
      head.write(c.head);
    }
    QDir::setCurrent(root.filePath("bin"));
    Open();
    EXPECT_EQ(Access::gitBranch(wnd.get()).toStdString(), c.prefix);
    tEventManager::instance()->broadcast(tEvent(ProjectFileChanged, QString()));
    EXPECT_EQ(wnd->windowTitle().toStdString(),
              std::string(c.prefix) + "Tavrin Bench 5 - [untitled.tprj[*]]");
    wnd.reset();
    QDir::setCurrent(oldDir);
  }
}

TEST_F(MainWndTest, FullScreenIsStoredOnCloseAndAppliedOnEveryShow) {
  Open();
  EXPECT_NE(wnd->qt_metacast("SettingsHolder"), nullptr);
  EXPECT_NE(wnd->qt_metacast("tEventListener"), nullptr);
  EXPECT_NE(wnd->qt_metacast("Ui::MainWnd"), nullptr);
  wnd->show();
  EXPECT_FALSE(wnd->isFullScreen());
  wnd->m_actFullScreen->trigger();
  EXPECT_TRUE(wnd->isFullScreen());
  EXPECT_TRUE(wnd->close());
  EXPECT_FALSE(wnd->isFullScreen());  // left before the settings were saved
  EXPECT_TRUE(wnd->getEditorSettings()->startInFullscreen);
  wnd.reset();

  Open();  // the stored switch comes back from the settings file
  EXPECT_TRUE(wnd->getEditorSettings()->startInFullscreen);
  EXPECT_FALSE(wnd->m_actFullScreen->isChecked());
  for (int i = 0; i < 2; i++) {
    wnd->show();
    EXPECT_TRUE(wnd->isFullScreen()) << i;
    EXPECT_TRUE(wnd->m_actFullScreen->isChecked()) << i;
    wnd->setWindowState(Qt::WindowNoState);  // back to normal, then hidden:
    wnd->hide();                             // the next show goes full screen again
  }
}

TEST_F(MainWndTest, CommandsBroadcastTheirEvents) {
  Open();
  tJournal journal{FileNew, FileOpen, FileSave, FileSaveAs, FileExport, FileCapture};
  for (QAction* act : {wnd->m_actFileNew, wnd->m_actFileOpen, wnd->m_actFileSave,
                       wnd->m_actFileSaveAs, wnd->m_actFileExport, wnd->m_actFileCapture}) {
    act->trigger();
  }
  EXPECT_EQ(g_journal, (std::vector<std::string>{S(FileNew), S(FileOpen), S(FileSave),
                                                 S(FileSaveAs), S(FileExport), S(FileCapture)}));
  static int quality = -1;
  tMainWnd::engineHooks().setShadowQuality = [](tInt q) { quality = q; };
  wnd->m_actShadowQualiHigh->trigger();
  EXPECT_EQ(quality, 2);
  EXPECT_FALSE(wnd->m_actShadowQualiMedium->isChecked());
  wnd->m_actShadowQualiLow->trigger();
  EXPECT_EQ(quality, 0);
  EXPECT_FALSE(wnd->m_actShadowQualiHigh->isChecked());
}

RenderView* ActiveRenderView() {
  return qobject_cast<RenderView*>(tUiProfileManager::instance()->findModule("Renderview"));
}

bool OutputOn() { return *wlDxDriverName() != 0; }

// Waits until the output thread has written at least n blocks since it was opened.
bool WaitForBlocks(tU64 n) {
  for (int i = 0; i < 300 && wlDxBlocksWritten() < n; i++) QThread::msleep(10);
  return wlDxBlocksWritten() >= n;
}

TEST_F(MainWndTest, EditorSettingsReachTheBudgetsAndTheSynthesizerOutput) {
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  ASSERT_FALSE(OutputOn());
  {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
    s.setValue("General/OperatorClassBudgets/Bitmap", 5u * 1048576u);
    s.setValue("General/OperatorClassBudgets/Mesh", 7u * 1048576u);
    s.setValue("General/Audio/EnableWavelark", true);
  }
  Open();
  ASSERT_TRUE(tOpBudget::Find(4) && tOpBudget::Find(1));  // Bitmap and Mesh classes
  EXPECT_EQ(tOpBudget::Find(4)->budget, 5u * 1048576u);
  EXPECT_EQ(tOpBudget::Find(1)->budget, 7u * 1048576u);
  RenderView* render = ActiveRenderView();
  ASSERT_NE(render, nullptr);
  EXPECT_TRUE(render->engineWidget()->synthEnabled());
  EXPECT_TRUE(OutputOn());

  // applying again without a change leaves the running output alone (a reopen restarts the
  // block count)
  ASSERT_TRUE(WaitForBlocks(4));
  const tU64 blocks = wlDxBlocksWritten();
  wnd->applyEditorSettings();
  EXPECT_GE(wlDxBlocksWritten(), blocks);
  EXPECT_TRUE(render->engineWidget()->synthEnabled());

  tEditorSettings* e = wnd->getEditorSettings();
  e->bitmapBudget = 1048576u;
  e->meshBudget = 3u * 1048576u;
  e->enableSynth = false;
  wnd->applyEditorSettings();
  EXPECT_EQ(tOpBudget::Find(4)->budget, 1048576u);
  EXPECT_EQ(tOpBudget::Find(1)->budget, 3u * 1048576u);
  EXPECT_FALSE(render->engineWidget()->synthEnabled());
  EXPECT_FALSE(OutputOn());
  wnd->applyEditorSettings();  // off twice: still off
  EXPECT_FALSE(OutputOn());

  // the settings dialog's OK applies at once
  for (bool on : {true, false}) {
    static bool s_on;
    s_on = on;
    QTimer::singleShot(0, []() {
      tSettingsDlg* dlg = qobject_cast<tSettingsDlg*>(QApplication::activeModalWidget());
      if (!dlg) return;
      dlg->findChild<QCheckBox*>("m_enableWavelarkCheckbox")->setChecked(s_on);
      QMetaObject::invokeMethod(dlg, "_onOk");
    });
    wnd->m_actEditorSettings->trigger();
    EXPECT_EQ(e->enableSynth, on);
    EXPECT_EQ(render->engineWidget()->synthEnabled(), on);
    EXPECT_EQ(OutputOn(), on);
  }

  // the view that holds the open output closes it when it goes
  e->enableSynth = true;
  wnd->applyEditorSettings();
  ASSERT_TRUE(OutputOn());
  wnd.reset();
  EXPECT_FALSE(OutputOn());
}

// A result that reports the figures it is given.
struct tFiguresResult : tIOpResult {
  explicit tFiguresResult(const tOpResultFigures& f, bool has = true) : figures(f), has(has) {}
  bool GetFigures(tOpResultFigures& out) override {
    out = figures;
    return has;
  }
  tOpResultFigures figures;
  bool has;
};

// An operator of the first type with that output type, holding result (owned by it; may be
// null).
std::unique_ptr<tOp> OpOfType(tOpResultType type, tIOpResult* result) {
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (d.outputType != type) continue;
    std::unique_ptr<tOp> op(new tOp(&d));
    op->result = result;
    return op;
  }
  ADD_FAILURE() << "no operator type of output type " << tU32(type);
  return nullptr;
}

tOpResultFigures Figures(tU32 w, tU32 h, tU32 positions, tU32 faces, tU32 objects, tVector3 box) {
  tOpResultFigures f;
  f.width = w, f.height = h, f.positions = positions, f.faces = faces, f.objects = objects;
  f.boxSize = box;
  return f;
}

TEST(StatusBarTest, FirstLabelByTheShownResult) {
  const tVector3 camera(1, 2, 3);
  struct Case {
    tOpResultType type;
    bool result, hasFigures;
    tOpResultFigures figures;
    tF32 zoom;
    tU32 mode;
    const char* text;
  } cases[] = {
      {tOpResultType::Bitmap, true, true, Figures(256, 256, 0, 0, 0, {}), 2.0f, 0,
       "Bitmap size: 256x256, Zoom: 2x"},
      {tOpResultType::Bitmap, true, true, Figures(256, 256, 0, 0, 0, {}), 1.0f, 0,
       "Bitmap size: 256x256, Zoom: 1x"},
      {tOpResultType::Bitmap, true, true, Figures(512, 128, 0, 0, 0, {}), 1.5f, 0,
       "Bitmap size: 512x128, Zoom: 1.5x"},
      {tOpResultType::RenderTarget, true, true, Figures(1280, 720, 0, 0, 0, {}), 0.5f, 0,
       "Target size: 1280x720, Zoom: 0.5x"},
      // a Cube of size 2
      {tOpResultType::Mesh, true, true, Figures(0, 0, 8, 6, 0, tVector3(2, 2, 2)), 1.0f, 0,
       "Camera: 1.00/2.00/3.00, Positions: 8, Faces: 6, AABB size: 2.00/2.00/2.00"},
      {tOpResultType::Model, true, true, Figures(0, 0, 0, 0, 3, tVector3(4, 1, 2.5f)), 1.0f, 0,
       "Camera: 1.00/2.00/3.00, Objects: 3, AABB size: 4.00/1.00/2.50"},
      {tOpResultType::Effect, true, true, {}, 1.0f, 0, "Camera: 1.00/2.00/3.00, Mode: fixed"},
      {tOpResultType::Effect, true, true, {}, 1.0f, 1, "Camera: 1.00/2.00/3.00, Mode: free"},
      {tOpResultType::Effect, true, true, {}, 1.0f, 2, "Camera: 1.00/2.00/3.00, Mode: link"},
      {tOpResultType::Mesh, false, false, {}, 1.0f, 0, "-"},    // not executed yet
      {tOpResultType::Mesh, true, false, {}, 1.0f, 0, "-"},     // no figures reported
      {tOpResultType::Material, true, true, {}, 1.0f, 0, "-"},  // a kind without figures
  };
  for (const Case& c : cases) {
    std::unique_ptr<tOp> op =
        OpOfType(c.type, c.result ? new tFiguresResult(c.figures, c.hasFigures) : nullptr);
    ASSERT_TRUE(op);
    tRenderWidgetState widget;
    widget.shownOp = op.get();
    widget.eye = camera;
    widget.zoom = c.zoom;
    widget.fxCameraMode = c.mode;
    char buffer[256];
    tFormatShownOpFigures(buffer, sizeof buffer, widget);
    EXPECT_STREQ(buffer, c.text) << tU32(c.type);
  }
  tRenderWidgetState nothing;
  char buffer[8];
  tFormatShownOpFigures(buffer, sizeof buffer, nothing);
  EXPECT_STREQ(buffer, "-");
}

TEST_F(MainWndTest, StatusBarReadsTheViewsOfTheProfile) {
  Open();
  OpView* opView = qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
  RenderView* render = ActiveRenderView();
  ASSERT_TRUE(opView && render);
  Access::updateStatusBar(wnd.get());
  EXPECT_EQ(Access::statusText(wnd.get(), 0).toStdString(), "-");  // nothing shown
  EXPECT_EQ(Access::statusText(wnd.get(), 2).toStdString(),
            "Page position: 0/0, Stack update: 0 ms");

  std::unique_ptr<tOp> op =
      OpOfType(tOpResultType::Bitmap, new tFiguresResult(Figures(256, 256, 0, 0, 0, {})));
  render->renderWidget.shownOp = op.get();
  render->renderWidget.zoom = 2.0f;
  // The insert cell of the page the operator view shows.
  tGuiOpPage* shown = opView->getPageView()->pageScene();
  ASSERT_TRUE(shown);
  shown->getInsertAt() = tPoint(12, 40);
  const struct {
    tF32 ms;
    const char* text;
  } updates[] = {{3.7f, "Page position: 12/40, Stack update: 3 ms"},
                 {0.4f, "Page position: 12/40, Stack update: 0 ms"}};
  for (const auto& u : updates) {
    render->renderWidget.stackUpdateMs = u.ms;
    Access::updateStatusBar(wnd.get());
    EXPECT_EQ(Access::statusText(wnd.get(), 2).toStdString(), u.text);
  }
  EXPECT_EQ(Access::statusText(wnd.get(), 0).toStdString(), "Bitmap size: 256x256, Zoom: 2x");

  // without a graphics device every counter reads 0; the size is the render widget's and
  // follows it
  wnd->show();
  for (const QSize size : {QSize(900, 600), QSize(1200, 900)}) {
    wnd->resize(size);
    QApplication::processEvents();
    const QWidget* widget = render->getRenderWidget();
    ASSERT_GT(widget->width(), 0);
    Access::updateStatusBar(wnd.get());
    const std::string second = Access::statusText(wnd.get(), 1).toStdString();
    EXPECT_EQ(second.substr(0, 5), "FPS: ");
    const std::string tail = "), Batches: 0, Instances: 0, Triangles: 0, Lines: 0, Vertices: 0 (@" +
                             std::to_string(widget->width()) + "x" +
                             std::to_string(widget->height()) + ")";
    ASSERT_GE(second.size(), tail.size());
    EXPECT_EQ(second.substr(second.size() - tail.size()), tail);
  }
  render->renderWidget.shownOp = nullptr;
}

TEST_F(MainWndTest, HighShadowQualityIsCheckedAtStartLikeTheRenderer) {
  Open();
  EXPECT_TRUE(wnd->m_actShadowQualiHigh->isChecked());
  EXPECT_FALSE(wnd->m_actShadowQualiMedium->isChecked());
  EXPECT_FALSE(wnd->m_actShadowQualiLow->isChecked());
  wnd->m_actShadowQualiLow->trigger();
  EXPECT_TRUE(wnd->m_actShadowQualiLow->isChecked());
  EXPECT_FALSE(wnd->m_actShadowQualiHigh->isChecked());
}

TEST_F(MainWndTest, ValuesThatAreNoNumbersTakeTheirDefaults) {
  {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
    s.setValue("General/OperatorClassBudgets/Bitmap", "lots");
    s.setValue("General/OperatorClassBudgets/Mesh", "-5");
    s.setValue("General/MainWindow/TimelineMaximum", "half a minute");
    s.setValue("General/MainWindow/Geometry", "not a geometry");
  }
  Open();  // a hand-edited file never stops the start
  const tEditorSettings* e = wnd->getEditorSettings();
  EXPECT_EQ(e->bitmapBudget, 1073741824u);
  EXPECT_EQ(e->meshBudget, 1073741824u);
  EXPECT_EQ(e->timelineMaximum, 30.0f);
  ASSERT_TRUE(tOpBudget::Find(4));
  EXPECT_EQ(tOpBudget::Find(4)->budget, 1073741824u);
}

TEST_F(MainWndTest, AnAmpersandInARecentFileIsText) {
  Open();
  tEventManager::instance()->broadcast(tEvent(ProjectFileChanged, QString("/p/Rock & Roll.tprj")));
  QAction* first = Access::recent(wnd.get(), 0);
  EXPECT_EQ(first->text().toStdString(), "&1 Rock && Roll.tprj");
  EXPECT_EQ(first->data().toString().toStdString(), "/p/Rock & Roll.tprj");
  // as a menu shows it: the access key 1, then the name as written
  EXPECT_EQ(QAction(first->text()).iconText().toStdString(), "1 Rock & Roll.tprj");
}

TEST_F(MainWndTest, TheToolBarsContextMenuAndTheSettingAgree) {
  Open();
  wnd->show();
  EXPECT_EQ(wnd->_mainToolbar->windowTitle().toStdString(), "Main tool bar");
  QAction* toggle = wnd->_mainToolbar->toggleViewAction();  // what its context menu shows
  ASSERT_TRUE(toggle->isChecked());
  toggle->trigger();
  EXPECT_FALSE(wnd->_mainToolbar->isVisible());
  EXPECT_FALSE(wnd->getEditorSettings()->enableMainToolbar);
  toggle->trigger();
  EXPECT_TRUE(wnd->_mainToolbar->isVisible());
  EXPECT_TRUE(wnd->getEditorSettings()->enableMainToolbar);
  toggle->trigger();
  wnd->close();
  wnd.reset();
  Open();  // the hidden bar stays hidden
  EXPECT_FALSE(wnd->getEditorSettings()->enableMainToolbar);
  EXPECT_FALSE(wnd->_mainToolbar->isVisibleTo(wnd.get()));
}

TEST_F(MainWndTest, ClosingInFullScreenSavesTheNormalGeometry) {
  Open();
  wnd->show();
  wnd->setGeometry(40, 50, 640, 400);
  QApplication::processEvents();
  const QSize normal = wnd->size();
  wnd->m_actFullScreen->trigger();
  QApplication::processEvents();
  ASSERT_TRUE(wnd->isFullScreen());
  EXPECT_TRUE(wnd->close());
  wnd.reset();
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  QMainWindow probe;
  ASSERT_TRUE(probe.restoreGeometry(s.value("General/MainWindow/Geometry").toByteArray()));
  EXPECT_EQ(probe.size(), normal);
  EXPECT_FALSE(probe.windowState() & Qt::WindowFullScreen);
  EXPECT_TRUE(s.value("General/MainWindow/StartInFullscreen").toBool());
}

TEST_F(MainWndTest, CancellingTheCloseQuestionLeavesTheWindowAsItWas) {
  tMainWnd::setQuestionFunc([](QMessageBox&) { return QMessageBox::Cancel; });
  // Full screen last: the settings saved on the way to the question store it.
  for (bool fullScreen : {false, true}) {
    Open();
    wnd->show();
    wnd->setGeometry(40, 50, 640, 400);
    QApplication::processEvents();
    if (fullScreen) wnd->m_actFullScreen->trigger();
    QApplication::processEvents();
    ASSERT_EQ(wnd->isFullScreen(), fullScreen);
    wnd->setWindowModified(true);
    wnd->m_actFileExit->trigger();  // File > Exit, then Cancel in the question
    QApplication::processEvents();
    EXPECT_TRUE(wnd->isVisible()) << fullScreen;
    EXPECT_EQ(wnd->isFullScreen(), fullScreen);
    EXPECT_EQ(wnd->m_actFullScreen->isChecked(), fullScreen);
    // The toggle still works from there.
    wnd->m_actFullScreen->trigger();
    QApplication::processEvents();
    EXPECT_EQ(wnd->isFullScreen(), !fullScreen);
    EXPECT_EQ(wnd->m_actFullScreen->isChecked(), !fullScreen);
    wnd->setWindowModified(false);
    wnd.reset();
  }
}

TEST_F(MainWndTest, AboutShowsTheTitleInBoldAndTheWindowIcon) {
  Open();
  static QString s_text;
  static QSize s_picture;
  QTimer::singleShot(0, []() {
    QMessageBox* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    s_text = box->windowTitle() + "|" + box->text();
    s_picture = box->iconPixmap().size();
    box->accept();
  });
  wnd->m_actAbout->trigger();
  EXPECT_TRUE(s_text.startsWith("About|<b>Tavrin Bench 5</b><br><br>")) << s_text.toStdString();
  EXPECT_EQ(s_picture, QSize(64, 64));
}

// The scale comes from the screen the process starts with, so each figure is checked in a
// child run of this program with the font DPI forced.
TEST(DpiScaleTest, LogicalDpiOver96) {
  const QByteArray expected = qgetenv("TAVRIN_EXPECT_DPI_SCALE");
  if (!expected.isEmpty()) {  // the child
    EXPECT_FLOAT_EQ(tDpiScale(), expected.toFloat());
    return;
  }
  for (const char* dpi : {"96", "120"}) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QT_FONT_DPI", dpi);
    env.insert("TAVRIN_EXPECT_DPI_SCALE", std::string(dpi) == "96" ? "1.0" : "1.25");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=DpiScaleTest.LogicalDpiOver96"});
    ASSERT_TRUE(child.waitForFinished(30000)) << dpi;
    EXPECT_EQ(child.exitCode(), 0) << dpi << "\n" << child.readAllStandardOutput().toStdString();
  }
}

TEST(SettingsDlgTest, OkWritesTheRecordCancelLeavesIt) {
  for (bool ok : {true, false}) {
    tEditorSettings record;
    record.meshBudget = 64u * 1048576u;
    tSettingsDlg dlg(&record, nullptr);
    dlg.show();
    QSpinBox* mesh = dlg.findChild<QSpinBox*>("m_sbBudgetMesh");
    QCheckBox* synth = dlg.findChild<QCheckBox*>("m_enableWavelarkCheckbox");
    ASSERT_TRUE(mesh && synth);
    EXPECT_EQ(mesh->value(), 64);
    mesh->setValue(300);
    synth->setChecked(true);
    if (ok) {
      QMetaObject::invokeMethod(&dlg, "_onOk");
    } else {
      dlg.reject();
    }
    EXPECT_EQ(dlg.result(), ok ? QDialog::Accepted : QDialog::Rejected);
    EXPECT_EQ(record.meshBudget, (ok ? 300u : 64u) * 1048576u);
    EXPECT_EQ(record.enableSynth, ok);
    EXPECT_EQ(record.bitmapBudget, 1073741824u);
  }
}

}  // namespace

namespace {
// The nearest splitter dividing in orientation above a view's section, and the index in it of
// the part holding the view.
QSplitter* SplitterAround(const char* title, Qt::Orientation orientation, int& index) {
  QWidget* view = tUiProfileManager::instance()->findModule(title);
  for (QWidget* w = view; w && w->parentWidget(); w = w->parentWidget()) {
    QSplitter* splitter = qobject_cast<QSplitter*>(w->parentWidget());
    if (splitter && splitter->orientation() == orientation && splitter->count() > 1) {
      index = splitter->indexOf(w);
      return splitter;
    }
  }
  return nullptr;
}
QSplitter* RenderColumn(int& index) { return SplitterAround("Renderview", Qt::Vertical, index); }
QSplitter* OperatorRow(int& index) { return SplitterAround("Operators", Qt::Horizontal, index); }
int Sum(const QList<int>& sizes) {
  int total = 0;
  for (int s : sizes) total += s;
  return total;
}
}  // namespace

TEST_F(MainWndTest, AFirstStartGivesTheRenderViewHalfItsColumnAndALaterOneWhatWasLeft) {
  OpenShown(QSize(1536, 864));  // a common desktop's 80 %, not the offscreen screen's
  int index = -1;
  QSplitter* column = RenderColumn(index);
  ASSERT_NE(column, nullptr);
  QList<int> sizes = column->sizes();
  ASSERT_GT(Sum(sizes), 0);
  EXPECT_GE(sizes[index] * 100, Sum(sizes) * 45) << sizes[index] << " of " << Sum(sizes);
  // The user's own division is stored with the layout and comes back as it was.
  sizes[index] = Sum(sizes) / 5;
  sizes[(index + 1) % sizes.size()] += Sum(column->sizes()) - Sum(sizes);
  ExpectDivisionKept(column, sizes, QSize(1536, 864), RenderColumn);
}

QSplitter* PathRow(int& index) { return SplitterAround("Path", Qt::Horizontal, index); }

TEST_F(MainWndTest, TheBuiltInLayoutGivesThePathViewAUsableGraph) {
  Style style(":/style/tbench.css", false);  // as the editor starts
  ASSERT_TRUE(style.load());
  const struct {
    QSize window;
    int graph;  // the least width of the path graph
  } cases[] = {{{1600, 1000}, 300}, {{1280, 1024}, 200}, {{1024, 819}, 100}};
  for (const auto& c : cases) {
    OpenShown(c.window);
    PathView* path = qobject_cast<PathView*>(tUiProfileManager::instance()->findModule("Path"));
    ASSERT_NE(path, nullptr);
    EXPECT_GE(path->m_pathView->width(), c.graph) << c.window.width() << "x" << c.window.height();
    // The sequencer beside it keeps the larger part of the row.
    int index = -1;
    QSplitter* row = PathRow(index);
    ASSERT_NE(row, nullptr);
    const QList<int> sizes = row->sizes();
    for (int i = 0; i < sizes.size(); i++) {
      if (i != index) {
        EXPECT_GT(sizes[i], sizes[index]) << c.window.width() << " " << i;
      }
    }
    wnd->setWindowModified(false);
    wnd.reset();
  }
  // The user's own division of the row comes back as it was.
  OpenShown(QSize(1600, 1000));
  int index = -1;
  QSplitter* row = PathRow(index);
  ASSERT_NE(row, nullptr);
  QList<int> sizes = row->sizes();
  sizes[index] -= 100;
  sizes[(index + 1) % sizes.size()] += 100;
  ExpectDivisionKept(row, sizes, QSize(1600, 1000), PathRow);
}

namespace {
OpView* Operators() {
  return qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
}
// The operator view's own row: the page view, then the page tree above the stored operators.
QSplitter* PageTreeRow(int& index) {
  OpView* view = Operators();
  if (!view) return nullptr;
  index = view->m_hSplitter->indexOf(view->m_vSplitter);
  return view->m_hSplitter;
}
}  // namespace

TEST_F(MainWndTest, TheBuiltInLayoutShowsThePageTreeAtItsPreferredWidth) {
  Style style(":/style/tbench.css", false);  // as the editor starts
  ASSERT_TRUE(style.load());
  for (QSize window : {QSize(1600, 1000), QSize(1280, 1024), QSize(1024, 819)}) {
    OpenShown(window);
    OpView* view = Operators();
    ASSERT_NE(view, nullptr);
    view->createPage("Textures");
    view->createPage("Scenes");
    for (int i = 0; i < 3; i++) QApplication::processEvents();
    tPageTree* tree = view->getPageTree();
    const std::string at = std::to_string(window.width()) + "x" + std::to_string(window.height());
    EXPECT_GE(tree->width(), tree->sizeHint().width()) << at;
    // The page names are seen whole, without scrolling the tree sideways.
    EXPECT_GE(tree->viewport()->width(), tree->header()->sectionSize(0)) << at;
    EXPECT_GE(tree->height(), view->getStoredOpsTree()->height() / 2) << at;
    EXPECT_GT(view->getPageView()->width(), tree->width()) << at;
    wnd->setWindowModified(false);
    wnd.reset();
  }
  // The user's own division comes back as it was.
  OpenShown(QSize(1600, 1000));
  int index = -1;
  QSplitter* row = PageTreeRow(index);
  ASSERT_NE(row, nullptr);
  ASSERT_EQ(index, 1);
  QList<int> sizes = row->sizes();
  sizes[0] -= 60;
  sizes[1] += 60;
  ExpectDivisionKept(row, sizes, QSize(1600, 1000), PageTreeRow);
}

TEST_F(MainWndTest, TheBuiltInLayoutFitsA1280By1024ScreenAndGivesTheOperatorsTheirRow) {
  Style style(":/style/tbench.css", false);  // as the editor starts: it widens the buttons
  ASSERT_TRUE(style.load());
  OpenShown(QSize(1024, 819));  // 80 % of the screen
  const QSize least = wnd->minimumSizeHint();
  EXPECT_LE(least.width(), 1280);
  EXPECT_LE(least.height(), 1024);
  EXPECT_LE(wnd->width(), 1280);
  int index = -1;
  QSplitter* row = OperatorRow(index);
  ASSERT_NE(row, nullptr);
  QList<int> sizes = row->sizes();
  for (int i = 0; i < sizes.size(); i++) {
    if (i != index) {
      EXPECT_GT(sizes[index], sizes[i]) << i;
    }
  }
  // The user's own division of the row comes back as it was.
  const int moved = sizes[index] - row->widget(index)->minimumSizeHint().width();
  ASSERT_GT(moved, 20);
  sizes[index] -= moved / 2;
  sizes[(index + 1) % sizes.size()] += moved / 2;
  ExpectDivisionKept(row, sizes, QSize(1024, 819), OperatorRow);
}
