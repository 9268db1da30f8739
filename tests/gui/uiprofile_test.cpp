// UI profiles in the editor: the built-in "Default" layout, the View and Profiles menus,
// single-view full screen, storing and restoring the layout across restarts, and the two
// mended faults (an unknown active profile, a damaged stored layout).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/floatingwidget.hpp"
#include "gui/dockwidgets/logview/logview.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/mainwnd.hpp"
#include "tests/support/dock_layout.hpp"
#include "tests/support/log_capture.hpp"

using namespace ADS;

namespace {

// Display names of the registered views by dock name ("_dock" + type id).
std::map<QString, std::string> DockNames() {
  std::map<QString, std::string> names;
  for (const tUiModuleInfo& info : tUiModuleRegistry::instance()->modules()) {
    names["_dock" + info.typeId.toString()] = info.displayName.toStdString();
  }
  return names;
}

// The layout by the views' display names ("?" for a dock of no registered view).
std::string Tree(ContainerWidget* c) {
  const std::map<QString, std::string> names = DockNames();
  return tDescribeDockLayout(
      c,
      [&names](const QString& dock) {
        auto it = names.find(dock);
        return it == names.end() ? std::string("?") : it->second;
      },
      false);
}

const char* const kDefaultTree =
    "H[V[H[(Renderview),(Parameters)],H[(Operators),(Code)],H[(Sequencer),(Path)]],"
    "V[(Statistics),(Help),(Log),(Profiler)]]";

QString SettingsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Pellmoor Labs";
}

class UiProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(SettingsPath()).removeRecursively();
    ForgetLayouts();
  }
  void TearDown() override {
    wnd.reset();
    QApplication::processEvents();
  }
  void Open() {
    wnd.reset(new tMainWnd(QString()));
    wnd->show();
    QApplication::processEvents();
  }
  // Profiles live as long as the process: a new start begins without their layouts.
  void ForgetLayouts() {
    for (tUiProfile* p : tUiProfileManager::instance()->getProfiles()) p->setState(QByteArray());
  }
  // Closing saves everything, as the real close does; then a start as in a new process.
  void CloseAndReopen() {
    wnd->close();
    wnd.reset();
    QApplication::processEvents();
    ForgetLayouts();
    Open();
  }
  tUiProfile* Active() { return tUiProfileManager::instance()->getActiveProfile(); }
  ContainerWidget* Container() { return Active() ? Active()->getContainer() : nullptr; }
  tUiProfileEntry* Entry(const char* title) {
    for (tUiProfileEntry* e : Active()->getEntries()) {
      if (e->title == title) return e;
    }
    return nullptr;
  }
  std::vector<std::string> Checked(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions()) {
      if (a->isCheckable() && a->isChecked()) out.push_back(a->text().toStdString());
    }
    return out;
  }
  tLogCapture log;
  std::unique_ptr<tMainWnd> wnd;
};

TEST_F(UiProfileTest, DefaultProfilePlacesTheViewsAndFillsTheMenus) {
  Open();
  ASSERT_TRUE(Active());
  EXPECT_EQ(Active()->getName().toStdString(), "Default");
  ContainerWidget* c = Container();
  ASSERT_TRUE(c);
  EXPECT_EQ(wnd->centralWidget(), c);
  EXPECT_EQ(Tree(c), kDefaultTree);

  // Object names carry the type id's text form.
  const QString code = tUiModuleRegistry::typeIdOf("CodeView").toString();
  EXPECT_TRUE(c->findChild<QWidget*>("_dockContents" + code));
  EXPECT_TRUE(c->findChild<QHBoxLayout*>("_dockLayout" + code));
  tUiModule* codeView = c->findChild<tUiModule*>("_dockModule" + code);
  ASSERT_TRUE(codeView);
  EXPECT_STREQ(codeView->metaObject()->className(), "CodeView");
  EXPECT_TRUE(c->findContent("_dock" + code));

  // Display names find the views of the active profile.
  EXPECT_STREQ(tUiProfileManager::instance()->findModule("Renderview")->metaObject()->className(),
               "RenderView");
  EXPECT_STREQ(Active()->findModule("Operators")->metaObject()->className(), "OpView");
  EXPECT_EQ(Active()->findModule("Nothing"), nullptr);

  // One toggle action per view after the window's own entries; one profile action.
  std::vector<std::string> views;
  for (QAction* a : wnd->m_viewMenu->actions()) {
    if (a->isCheckable() && a->isChecked()) views.push_back(a->text().toStdString());
  }
  EXPECT_EQ(views,
            (std::vector<std::string>{"Operators", "Renderview", "Sequencer", "Statistics", "Code",
                                      "Parameters", "Profiler", "Log", "Help", "Path"}));
  EXPECT_EQ(Checked(wnd->m_profilesMenu), (std::vector<std::string>{"Default"}));

  // Triggering the active profile's action changes nothing and keeps its mark.
  QAction* profileAction = Active()->getAction();
  ASSERT_TRUE(profileAction);
  profileAction->trigger();
  EXPECT_TRUE(profileAction->isChecked());
  EXPECT_EQ(Container(), c);
  EXPECT_EQ(Tree(c), kDefaultTree);
}

TEST_F(UiProfileTest, ToggleActionsHideAndShowTheirView) {
  Open();
  ContainerWidget* c = Container();
  QAction* log = Entry("Log")->getToggleAction();
  log->trigger();
  EXPECT_FALSE(log->isChecked());
  EXPECT_FALSE(c->isSectionContentVisible(Entry("Log")->content));
  log->trigger();
  EXPECT_TRUE(log->isChecked());
  EXPECT_TRUE(c->isSectionContentVisible(Entry("Log")->content));
  // The check mark follows the container, whatever hid the view.
  c->hideSectionContent(Entry("Help")->content);
  EXPECT_FALSE(Entry("Help")->getToggleAction()->isChecked());
}

TEST_F(UiProfileTest, FullScreenHidesExactlyTheOtherVisibleViewsAndReturns) {
  Open();
  ContainerWidget* c = Container();
  tUiProfile* p = Active();
  Entry("Log")->getToggleAction()->trigger();  // hidden before full screen
  const QByteArray before = c->saveState();

  p->leaveModuleFullscreen();  // nothing shown alone: nothing happens
  EXPECT_EQ(c->saveState(), before);

  tUiModule* render = p->findModule("Renderview");
  tUiProfileManager::instance()->toggleModuleFullscreen(render);
  EXPECT_TRUE(p->isModuleFullscreen());
  std::vector<std::string> visible;
  for (tUiProfileEntry* e : p->getEntries()) {
    if (c->isSectionContentVisible(e->content)) visible.push_back(e->title.toStdString());
    EXPECT_EQ(e->getToggleAction()->isChecked(), e->title == "Renderview")
        << e->title.toStdString();
  }
  EXPECT_EQ(visible, std::vector<std::string>{"Renderview"});
  EXPECT_EQ(Tree(c), "V[(Renderview)]");

  p->toggleModuleFullscreen(render);
  EXPECT_FALSE(p->isModuleFullscreen());
  QApplication::processEvents();  // the section index records laid-out places
  EXPECT_EQ(c->saveState().toHex().toStdString(), before.toHex().toStdString());
  for (tUiProfileEntry* e : p->getEntries()) {
    const bool shown = e->title != "Log";
    EXPECT_EQ(c->isSectionContentVisible(e->content), shown) << e->title.toStdString();
    EXPECT_EQ(e->getToggleAction()->isChecked(), shown) << e->title.toStdString();
  }

  // Closing leaves full screen first, so the stored layout is the normal one.
  p->toggleModuleFullscreen(p->findModule("Code"));
  CloseAndReopen();
  EXPECT_EQ(Container()->saveState(), before);
}

TEST_F(UiProfileTest, TheLayoutSurvivesARestartWithFloatingAndHiddenViews) {
  Open();
  ContainerWidget* c = Container();
  EXPECT_TRUE(c->moveContent(Entry("Path")->content, c->sectionOf(Entry("Operators")->content),
                             CenterDropArea));
  FloatingWidget* f = c->floatContent(Entry("Help")->content, QPoint(200, 150));
  ASSERT_TRUE(f);
  f->resize(320, 240);
  Entry("Profiler")->getToggleAction()->trigger();
  c->floatContent(Entry("Statistics")->content, QPoint(40, 40));
  c->hideSectionContent(Entry("Statistics")->content);
  QApplication::processEvents();
  const std::string tree = Tree(c);
  EXPECT_EQ(tree,
            "H[V[H[(Renderview),(Parameters)],H[(Operators,Path),(Code)],(Sequencer)],(Log)] "
            "{Help} {Statistics-}");
  const QByteArray state = c->saveState();
  const QByteArray geometry = f->saveGeometry();

  CloseAndReopen();
  c = Container();
  ASSERT_TRUE(c);
  EXPECT_EQ(Tree(c), tree);
  EXPECT_EQ(c->saveState(), state);
  EXPECT_EQ(c->floatingOf(Entry("Help")->content)->saveGeometry(), geometry);
  EXPECT_FALSE(Entry("Profiler")->getToggleAction()->isChecked());
  EXPECT_FALSE(Entry("Statistics")->getToggleAction()->isChecked());
  EXPECT_TRUE(Entry("Help")->getToggleAction()->isChecked());

  // What the settings file holds.
  wnd->close();
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  EXPECT_EQ(s.value("UIProfileManager/ActiveProfile").toString().toStdString(), "Default");
  EXPECT_EQ(s.value("Default/State").toByteArray(), state);
}

TEST_F(UiProfileTest, AnUnknownActiveProfileFallsBackToDefault) {
  {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
    s.setValue("UIProfileManager/ActiveProfile", "Gone");
  }
  Open();
  ASSERT_TRUE(Active());
  EXPECT_EQ(Active()->getName().toStdString(), "Default");
  EXPECT_EQ(Tree(Container()), kDefaultTree);
  EXPECT_GE(log.Count("UI profile \"Gone\" does not exist, activating \"Default\""), 1);
  wnd->close();
  QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  EXPECT_EQ(s.value("UIProfileManager/ActiveProfile").toString().toStdString(), "Default");
}

TEST_F(UiProfileTest, ADamagedStoredLayoutLeavesTheBuiltLayoutAndIsLogged) {
  Open();
  Entry("Log")->getToggleAction()->trigger();
  wnd->close();
  wnd.reset();
  QByteArray state;
  {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
    state = s.value("Default/State").toByteArray();
    ASSERT_GT(state.size(), 80);
    state.chop(state.size() / 2);
    s.setValue("Default/State", state);
  }
  log.lines.clear();
  ForgetLayouts();
  Open();
  EXPECT_EQ(Tree(Container()), kDefaultTree);
  // The layout is restored after the views exist, so the line reaches the new log view, the
  // receiver of every later line.
  LogView* view = qobject_cast<LogView*>(tUiProfileManager::instance()->findModule("Log"));
  ASSERT_NE(view, nullptr);
  std::vector<std::string> lines = log.lines;
  for (const QString& line : view->m_logEdit->toPlainText().split('\n')) {
    lines.push_back(line.toStdString());
  }
  bool logged = false;
  for (const std::string& line : lines) logged |= line.rfind("damaged layout", 0) == 0;
  EXPECT_TRUE(logged);
}

// A view that refuses to be left, to keep its profile active.
struct tStubbornView : tUiModule {
  explicit tStubbornView(QWidget* parent) : tUiModule(parent) {}
  bool canDeactivate() override { return allow; }
  static bool allow;
};
bool tStubbornView::allow = false;
tUiModule* MakeStubborn(QWidget* parent) { return new tStubbornView(parent); }

TEST(UiProfileManagerTest, EntryAreasMapToDropAreas) {
  const std::pair<int, DropArea> cases[] = {
      {0, TopDropArea},    {1, LeftDropArea},    {2, RightDropArea},   {3, BottomDropArea},
      {4, CenterDropArea}, {5, InvalidDropArea}, {-1, InvalidDropArea}};
  for (const auto& c : cases) EXPECT_EQ(tUiProfileAreaToDropArea(c.first), c.second) << c.first;
  EXPECT_EQ(int(TopDropArea), 1);
  EXPECT_EQ(int(RightDropArea), 2);
  EXPECT_EQ(int(BottomDropArea), 4);
  EXPECT_EQ(int(LeftDropArea), 8);
  EXPECT_EQ(int(CenterDropArea), 16);
}

TEST(UiProfileManagerTest, SwitchingProfilesAndRefusals) {
  tStubbornView::allow = false;  // a repeated run starts where the last one left it
  const QUuid stubborn = tUiModuleRegistry::typeIdOf("ProfileTestStubbornView");
  tUiModuleRegistry::instance()->registerModule(stubborn, "Stubborn", &MakeStubborn);
  tUiProfileManager manager;
  tUiProfile* first = manager.addProfile("First");
  tUiProfileEntry* log = first->addEntry(tUiModuleRegistry::typeIdOf("LogView"), nullptr, 4);
  first->addEntry(stubborn, log, 2);
  first->addEntry(tUiModuleRegistry::typeIdOf("Unregistered"), log, 3);  // gets no dock
  tUiProfile* second = manager.addProfile("Second");
  second->addEntry(tUiModuleRegistry::typeIdOf("HelpView"), nullptr, 4);
  QMenu profiles;
  QMenu views;
  manager.createMenuActions(&profiles);
  manager.setViewMenu(&views);

  // Without a container every request is ignored.
  EXPECT_TRUE(manager.activateProfile("First"));
  EXPECT_EQ(manager.getActiveProfile(), nullptr);

  ContainerWidget container;
  manager.setContainer(&container);
  EXPECT_TRUE(manager.activateProfile("Nope"));  // unknown: nothing changes
  EXPECT_EQ(manager.getActiveProfile(), nullptr);
  EXPECT_TRUE(manager.activateProfile("First"));
  EXPECT_EQ(manager.getActiveProfile(), first);
  EXPECT_EQ(Tree(&container), "H[(Log),(Stubborn)]");
  EXPECT_EQ(views.actions().size(), 2);
  EXPECT_EQ(second->findModule("Help"), nullptr);  // inactive profile

  // The stubborn view keeps its profile: by name, and through the menu action.
  EXPECT_FALSE(manager.activateProfile("Second"));
  EXPECT_EQ(manager.getActiveProfile(), first);
  second->getAction()->trigger();
  EXPECT_FALSE(second->getAction()->isChecked());
  EXPECT_TRUE(first->getAction()->isChecked());
  EXPECT_EQ(manager.getActiveProfile(), first);

  tStubbornView::allow = true;
  QPointer<tUiModule> logView = first->findModule("Log");
  ASSERT_TRUE(logView);
  second->getAction()->trigger();
  EXPECT_EQ(manager.getActiveProfile(), second);
  EXPECT_TRUE(second->getAction()->isChecked());
  EXPECT_FALSE(first->getAction()->isChecked());
  EXPECT_FALSE(logView);  // left: its views are destroyed
  EXPECT_EQ(first->findModule("Log"), nullptr);
  EXPECT_FALSE(first->getState().isEmpty());  // the layout it was left with
  EXPECT_EQ(Tree(&container), "H[(Help)]");
  EXPECT_EQ(views.actions().size(), 1);
  tStubbornView::allow = false;
  EXPECT_TRUE(manager.activateProfile(first));  // nothing in "Second" refuses
  EXPECT_EQ(manager.getActiveProfile(), first);
  EXPECT_EQ(Tree(&container), "H[(Log),(Stubborn)]");
  tStubbornView::allow = true;
}

}  // namespace
