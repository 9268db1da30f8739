// The operator view's file commands, backups, capture, broadcasts and stored-operator list
// under Qt's offscreen platform; the modified flag, page removal and a profile switch inside a
// whole main window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/dialogs/capturedlg.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/oppage.hpp"
#include "opview_fixture.hpp"
#include "tests/support/qt_print.hpp"

namespace {
// Every broadcast of the listed types as "type" or "type+op" (or "type:text").
struct tEventLog : tEventListener {
  explicit tEventLog(std::initializer_list<tEventType> types) {
    for (tEventType t : types) tEventManager::instance()->addListener(t, this);
  }
  void onEvent(tEvent event) override {
    std::string e = std::to_string(event.type);
    if (event.op) e += "+op";
    if (!event.text.isEmpty()) e += ":" + event.text.toStdString();
    entries.push_back(e);
    ops.push_back(event.op);
  }
  std::vector<std::string> entries;
  std::vector<tOp*> ops;
};
std::string E(int type, const char* suffix = "") { return std::to_string(type) + suffix; }

QDateTime BackupClock() { return QDateTime(QDate(2018, 3, 3), QTime(14, 5, 9)); }
}  // namespace

class OpViewFile : public tOpViewTest {
 protected:
  // The backups folder lies beside the test program, shared by the cases ctest runs at once:
  // each holds it for its whole run.
  void SetUp() override {
    const QByteArray lock =
        (QCoreApplication::applicationDirPath() + "/backups.lock").toLocal8Bit();
    m_lock = open(lock.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(m_lock, 0);
    ASSERT_EQ(flock(m_lock, LOCK_EX), 0);
    tOpViewTest::SetUp();
  }
  void TearDown() override {
    tSetClockHook(nullptr);
    tSetDialogExecHook([](QDialog&) { return int(QDialog::Rejected); });
    QDir(QCoreApplication::applicationDirPath() + "/backups").removeRecursively();
    tOpViewTest::TearDown();
    if (m_lock >= 0) close(m_lock);
  }
  int m_lock = -1;
  std::vector<std::string> PageNames() const {
    std::vector<std::string> names;
    for (tOpPage* p : g_demoDoc->pages) names.push_back(p->name.c_str());
    return names;
  }
};

TEST_F(OpViewFile, NewOnAnUnmodifiedDocumentGivesOneShownStartPage) {
  AddPage("Old");
  view->setModified(false);
  view->newProject();
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(PageNames(), std::vector<std::string>{"Start page"});
  ASSERT_EQ(view->getPageTree()->selectedItems().size(), 1);
  EXPECT_EQ(tPageTree::itemPage(view->getPageTree()->selectedItems()[0]), g_demoDoc->pages[0]);
  EXPECT_EQ(view->getPageView()->pageScene(), view->getScene(g_demoDoc->pages[0]));
  EXPECT_EQ(view->getProjectFile(), QString());
  EXPECT_FALSE(view->isModified());
}

TEST_F(OpViewFile, NewOnAModifiedDocumentAsks) {
  struct Case {
    const char* name;
    QMessageBox::StandardButton answer;
    const char* projectPath;  // "" none; "missing/..." an unwritable one
    bool reset;
  };
  const Case cases[] = {
      {"cancel keeps everything", QMessageBox::Cancel, "", false},
      {"save without a path, save-as cancelled", QMessageBox::Save, "", false},
      {"save into a folder that is not there", QMessageBox::Save, "missing/p.tprj", false},
      {"discard resets", QMessageBox::Discard, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->resetProject();
    AddPage("Mine");
    const QString path = c.projectPath[0] ? Path(c.projectPath) : QString();
    view->setProjectFile(path);
    view->setModified(true);
    boxes().clear();
    answer() = c.answer;
    view->newProject();
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes()[0].title, "Warning");
    EXPECT_EQ(boxes()[0].text,
              "The document has been modified.\nDo you want to save your changes?");
    EXPECT_EQ(PageNames(), std::vector<std::string>{c.reset ? "Start page" : "Mine"});
    EXPECT_EQ(view->isModified(), !c.reset);
    EXPECT_EQ(view->getProjectFile(), c.reset ? QString() : path);
  }
}

TEST_F(OpViewFile, BackupsOnlyOfModifiedDocumentsNamedByProjectAndClock) {
  tSetClockHook(&BackupClock);
  const QString folder = QCoreApplication::applicationDirPath() + "/backups";
  struct Case {
    const char* projectName;  // "" never saved
    const char* backup;
  };
  const Case cases[] = {{"", "untitled-20180303-140509.tprj"},
                        {"demo.tprj", "demo-20180303-140509.tprj"},
                        {"my.scene.tprj", "my-20180303-140509.tprj"}};
  AddPage("P");
  view->setModified(false);
  view->autoBackup();
  EXPECT_FALSE(QDir(folder).exists()) << "nothing to back up";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.projectName);
    const QString project = c.projectName[0] ? Path(c.projectName) : QString();
    view->setProjectFile(project);
    view->setModified(true);
    tEventLog log{ProjectSaved, ProjectFileChanged};
    view->autoBackup();
    const QString backup = folder + "/" + c.backup;
    EXPECT_TRUE(QFileInfo(backup).isFile());
    EXPECT_EQ(log.entries, std::vector<std::string>{E(ProjectSaved, ":") + backup.toStdString()});
    EXPECT_EQ(view->getProjectFile(), project);
    EXPECT_TRUE(view->isModified());
  }
}

TEST_F(OpViewFile, AnUncreatableBackupsFolderWarnsAndKeepsTheFlag) {
  tSetClockHook(&BackupClock);
  const QString folder = QCoreApplication::applicationDirPath() + "/backups";
  QDir(folder).removeRecursively();
  {
    QFile blocker(folder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  AddPage("P");
  view->setModified(true);
  view->autoBackup();
  QFile::remove(folder);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Warning");
  EXPECT_EQ(boxes()[0].text, "Couldn't save automatic backup in backups folder!");
  EXPECT_TRUE(view->isModified());
}

TEST_F(OpViewFile, ADamagedLastProjectOpensTheStartPage) {
  QFile bad(Path("bad.tprj"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  bad.write("<tavrin version=\"5\"><pages><page id=");
  bad.close();
  view->setStringSetting("lastProject", Path("bad.tprj"));
  view->applySettings();
  view->openDefaultProject();
  EXPECT_EQ(PageNames(), std::vector<std::string>{"Start page"});
  EXPECT_EQ(view->getPageView()->pageScene(), view->getScene(g_demoDoc->pages[0]));
}

TEST_F(OpViewFile, ResetLetsGoOfShownSelectedAndEditedOperators) {
  AddPage("P");
  tEventLog log{OpShow, OpSelected, DemoOpEdit, PathOpEdit};
  view->newProject();
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{E(OpShow), E(OpSelected), E(DemoOpEdit), E(PathOpEdit)}));
}

TEST_F(OpViewFile, CaptureOffersTheDemosWithoutErrors) {
  tGuiOpPage* scene = AddPage("P");
  view->captureDemo();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Information");
  EXPECT_EQ(boxes()[0].text, "There are no demo operators in this project or they have errors!");

  AddOp(scene, "Bitmap", "Fill", 0, 0);
  AddOp(scene, "Sequencer", "Overlay", 0, 1);
  AddOp(scene, "Misc", "Demo", 0, 2);
  AddOp(scene, "Misc", "Demo", 0, 10);  // nothing above: an error
  static int runs;
  runs = 0;
  tSetDialogExecHook([](QDialog& d) {
    runs += qobject_cast<tCaptureDlg*>(&d) != nullptr;
    return int(QDialog::Rejected);
  });
  boxes().clear();
  view->captureDemo();
  EXPECT_TRUE(boxes().empty());
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(view->getCaptureDlg()->m_demoComboBox->count(), 1);
}

TEST_F(OpViewFile, FormSettingsAndToolbar) {
  EXPECT_EQ(view->getSettings().keys(),
            (QStringList{"hsplitterState", "lastProject", "vsplitterState", "zoom"}));
  EXPECT_EQ(view->getSettings().value("zoom"), "1");
  view->setFloatSetting("zoom", 2.5f);
  view->applySettings();
  EXPECT_EQ(view->getPageView()->getZoom(), 2.5f);
  EXPECT_EQ(view->getPageView()->transform().m11(), 2.5);
  view->setStringSetting("zoom", "no number");
  view->applySettings();
  EXPECT_EQ(view->getPageView()->getZoom(), 1.0f);

  const char* buttons[] = {"m_addButton",    "m_addUnfilteredButton", "m_removeButton",
                           "m_findButton",   "m_showGridButton",      "m_copyButton",
                           "m_pasteButton",  "m_selectAllButton",     "m_zoomInButton",
                           "m_zoomOutButton"};
  for (const char* b : buttons) EXPECT_NE(view->findChild<QToolButton*>(b), nullptr) << b;
  EXPECT_EQ(view->getStoredOpsTree()->headerItem()->text(0), "Stored operators");
  EXPECT_EQ(view->getStoredOpsTree()->headerItem()->text(1), "Position");
  // The zoom button reaches the page view.
  view->m_zoomInButton->click();
  EXPECT_GT(view->getPageView()->getZoom(), 1.0f);
}

TEST_F(OpViewFile, ShowAnnouncesTheDemoFirst) {
  tGuiOpPage* scene = AddPage("P");
  AddOp(scene, "Sequencer", "Overlay", 0, 0);
  tOp* demo = AddOp(scene, "Misc", "Demo", 0, 1)->getOp();
  tOp* fill = AddOp(scene, "Bitmap", "Fill", 10, 0)->getOp();
  tEventLog log{DemoOpShow, OpShow};
  emit view->getPageView()->onOpShow(demo);
  emit view->getPageView()->onOpShow(fill);
  EXPECT_EQ(log.entries, (std::vector<std::string>{E(DemoOpShow, "+op"), E(OpShow, "+op"),
                                                   E(DemoOpShow), E(OpShow, "+op")}));
  EXPECT_EQ(log.ops[0], demo);
  EXPECT_EQ(log.ops[3], fill);
}

TEST_F(OpViewFile, StoredOperatorsFollowNamesAndChanges) {
  tGuiOpPage* scene = AddPage("P");
  view->getPageTree()->selectPage(scene->getPage());
  tOp* a = AddOp(scene, "Bitmap", "Fill", 2, 3)->getOp();
  tOp* b = AddOp(scene, "Bitmap", "Fill", 2, 6)->getOp();
  QTreeWidget* list = view->getStoredOpsTree();
  tPageView* pv = view->getPageView();
  auto rows = [list]() {
    std::vector<std::string> r;
    for (int i = 0; i < list->topLevelItemCount(); i++) {
      r.push_back(list->topLevelItem(i)->text(0).toStdString() + " " +
                  list->topLevelItem(i)->text(1).toStdString());
    }
    return r;
  };
  a->userName.AssignCStr("alpha");
  emit pv->onOpChanged(a, -1);
  EXPECT_EQ(rows(), std::vector<std::string>{"alpha 2/3"});
  a->userName.AssignCStr("beta");
  emit pv->onOpChanged(a, -1);
  EXPECT_EQ(rows(), std::vector<std::string>{"beta 2/3"});
  // A change without operator (a move of several): the whole list again.
  b->userName.AssignCStr("gamma");
  a->pos = tPoint(4, 3);
  emit pv->onOpChanged(nullptr, -1);
  list->sortItems(0, Qt::AscendingOrder);
  EXPECT_EQ(rows(), (std::vector<std::string>{"beta 4/3", "gamma 2/6"}));
  a->userName.AssignCStr("");
  emit pv->onOpChanged(a, -1);
  EXPECT_EQ(rows(), std::vector<std::string>{"gamma 2/6"});
  // Selecting an entry goes to its operator's page.
  tGuiOpPage* other = AddPage("Q");
  view->getPageTree()->selectPage(other->getPage());
  EXPECT_TRUE(rows().empty());
  view->getPageTree()->selectPage(scene->getPage());
  list->topLevelItem(0)->setSelected(true);
  EXPECT_EQ(pv->pageScene(), scene);
  emit pv->onOpRemoved(b);
  EXPECT_TRUE(rows().empty());
}

TEST_F(OpViewFile, GotoOfAnUnknownIdIsIgnored) {
  tGuiOpPage* scene = AddPage("P");
  tGuiOpPage* other = AddPage("Q");
  tOp* op = AddOp(other, "Bitmap", "Fill", 1, 1)->getOp();
  view->getPageTree()->selectPage(scene->getPage());
  tEventManager::instance()->broadcast(tEvent(OpGoto, tInt(12345)));
  EXPECT_EQ(view->getPageView()->pageScene(), scene);
  tEventManager::instance()->broadcast(tEvent(OpGoto, tInt(op->id)));
  EXPECT_EQ(view->getPageView()->pageScene(), other);
}

// ---- Inside a main window -----------------------------------------------------------------

class OpViewInWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    QDir(config + "/Pellmoor Labs").removeRecursively();
    ASSERT_TRUE(dir.isValid());
    wnd.reset(new tMainWnd(QString()));
    view = qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
    ASSERT_NE(view, nullptr);
    view->resetProject();
    page = view->createPage("Work");
    view->getPageTree()->selectPage(page->getPage());
    view->setModified(false);
  }
  void TearDown() override { wnd.reset(); }
  tOp* Add(const char* cls, const char* name, int x, int y) {
    tGuiOp* item = new tGuiOp(cls, name, tPoint(x, y), page, tPoint(0, 0), 0, true);
    EXPECT_NE(item->getOp(), nullptr) << name;
    page->addItem(item);
    return item->getOp();
  }
  void Expect(bool modified, const char* what) {
    EXPECT_EQ(view->isModified(), modified) << what;
    EXPECT_EQ(wnd->isWindowModified(), modified) << what;
  }

  QTemporaryDir dir;
  std::unique_ptr<tMainWnd> wnd;
  OpView* view = nullptr;
  tGuiOpPage* page = nullptr;
};

TEST_F(OpViewInWindow, EveryEditSetsTheFlagOnViewAndWindowAndSaveClearsBoth) {
  tOp* op = Add("Bitmap", "Fill", 0, 0);
  tPageView* pv = view->getPageView();
  auto broadcast = [op]() { tEventManager::instance()->broadcast(tEvent(OpChanged, op)); };
  const struct {
    const char* what;
    std::function<void()> edit;
  } edits[] = {
      {"add", [&] { emit pv->onOpAdded(op); }},
      {"remove", [&] { emit pv->onOpRemoved(op); }},
      {"move, link or paste", [&] { emit pv->onOpChanged(nullptr, -1); }},
      {"rename or bypass", [&] { emit pv->onOpChanged(op, -1); }},
      {"parameter (parameter view)", broadcast},
      {"script (parameter view)", broadcast},
      {"path key (path view)", broadcast},
      {"sequencer drag (sequencer view)", broadcast},
      {"page add", [&] { view->getPageTree()->findAction("Add new")->trigger(); }},
      {"page rename", [&] { emit view->getPageTree()->OnOpPageRenamed(page->getPage()); }},
  };
  int n = 0;
  for (const auto& e : edits) {
    view->getPageTree()->selectPage(page->getPage());
    e.edit();
    Expect(true, e.what);
    ASSERT_TRUE(view->saveProject(dir.filePath(QString("p%1.tprj").arg(n++)), false));
    Expect(false, e.what);
  }
  // A backup leaves both set.
  emit pv->onOpAdded(op);
  ASSERT_TRUE(view->saveProject(dir.filePath("backup.tprj"), true));
  Expect(true, "after a backup");
}

TEST_F(OpViewInWindow, RemovingAPageLeavesNoViewHoldingItsOperators) {
  tOp* op = Add("Misc", "Path", 0, 0);
  tPageView* pv = view->getPageView();
  emit pv->onOpSelected(op);
  emit pv->onOpShow(op);
  emit pv->onPathOpEdit(op);
  emit pv->onDemoOpEdit(op);
  RenderView* render =
      qobject_cast<RenderView*>(tUiProfileManager::instance()->findModule("Renderview"));
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->renderWidget.shownOp, op);
  tEventLog removed{OpRemoved};
  view->getPageTree()->selectPage(page->getPage());
  view->getPageTree()->findAction("Remove")->trigger();
  EXPECT_EQ(removed.entries, std::vector<std::string>{E(OpRemoved, "+op")});
  EXPECT_EQ(render->renderWidget.shownOp, nullptr);
  EXPECT_EQ(render->getRenderWidget()->getOperator(), nullptr);
  // Ticks and repaints of every view after the removal (the sanitizer build checks them).
  for (tEventType t : {RenderTick, ProfilerTick, StatsTick}) {
    tEventManager::instance()->broadcast(tEvent(t));
  }
  wnd->show();
  QCoreApplication::processEvents();
  wnd->repaint();
}

TEST_F(OpViewInWindow, AProfileSwitchKeepsTheDocumentInTheNextView) {
  tGuiOpPage* second = view->createPage("Second");  // below "Work", which is selected
  view->getPageTree()->topLevelItem(0)->setExpanded(true);
  view->getPageTree()->selectPage(second->getPage());
  view->setProjectFile(dir.filePath("kept.tprj"));
  view->setModified(true);
  const QByteArray before = view->writeProjectText();
  tUiProfileManager* profiles = tUiProfileManager::instance();
  ASSERT_TRUE(profiles->switchTo(profiles->findProfile("Default")));
  OpView* next = qobject_cast<OpView*>(profiles->findModule("Operators"));
  ASSERT_NE(next, nullptr);
  ASSERT_NE(next, view);
  EXPECT_EQ(next->getPageMap().size(), 2);
  ASSERT_EQ(next->getPageTree()->topLevelItemCount(), 1);
  EXPECT_EQ(next->getPageTree()->topLevelItem(0)->childCount(), 1);
  EXPECT_TRUE(next->getPageTree()->topLevelItem(0)->isExpanded());
  EXPECT_EQ(next->getPageView()->pageScene(), second);
  EXPECT_EQ(next->getProjectFile(), dir.filePath("kept.tprj"));
  EXPECT_TRUE(next->isModified());
  EXPECT_EQ(next->writeProjectText(), before);
}

TEST_F(OpViewInWindow, TheToolbarFollowsTheEditorSetting) {
  EXPECT_FALSE(view->getToolbar()->isHidden());
  for (bool shown : {false, true}) {
    wnd->getEditorSettings()->enableOpviewToolbar = shown;
    tEventManager::instance()->broadcast(tEvent(ToolbarSettingsChanged));
    EXPECT_EQ(view->getToolbar()->isHidden(), !shown);
  }
}
