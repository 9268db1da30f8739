// The operator view's file commands, backups, capture, broadcasts and stored-operator list
// under Qt's offscreen platform; the modified flag, page removal and a profile switch inside a
// whole main window.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/path.hpp"
#include "gui/dialogs/capturedlg.hpp"
#include "gui/dockwidgets/paramview/linkframe.hpp"
#include "gui/dockwidgets/paramview/paramview.hpp"
#include "gui/dockwidgets/paramview/paramwidget.hpp"
#include "gui/dockwidgets/paramview/scripteditor.hpp"
#include "gui/dockwidgets/pathview/pathview.hpp"
#include "gui/dockwidgets/pathview/pathwidget.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "gui/dockwidgets/sequencerview/demoseqview.hpp"
#include "gui/dockwidgets/sequencerview/sequencerview.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/mainwnd.hpp"
#include "gui/widgets/paramwidgets.hpp"
#include "opstacking/oppage.hpp"
#include "opview_fixture.hpp"
#include "page_mouse.hpp"
#include "tests/support/qt_print.hpp"

namespace {
// Every broadcast of the listed types as "type" or "type+op" (or "type:text").
struct tEventLog : tEventListener {
  // Subscribes at construction, so tests create the log after their setup to keep the setup's own
  // broadcasts out of it.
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
  // Runs parallel to entries, with null where the event carried no operator.
  std::vector<tOp*> ops;
};
// Builds an expected entry: the type's number, then the suffix, such as "+op" for an event with an
// operator.
std::string E(int type, const char* suffix = "") { return std::to_string(type) + suffix; }

// A fixed time in place of the real one; backup names show it as 20180303-140509.
QDateTime BackupClock() { return QDateTime(QDate(2018, 3, 3), QTime(14, 5, 9)); }
}  // namespace

// Runs the file commands on a view without a main window, while holding a lock between processes
// on the backups folder.
class OpViewFile : public tOpViewTest {
 protected:
  // The backups folder lies beside the test program, shared by the cases ctest runs at once:
  // each holds it for its whole run.
  void SetUp() override {
    const QByteArray lock =
        (QCoreApplication::applicationDirPath() + "/backups.lock").toLocal8Bit();
    // Close-on-exec keeps the descriptor out of child programs, which would otherwise go on
    // holding the lock after this test closed it.
    m_lock = open(lock.constData(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(m_lock, 0);
    // Waits here until another process lets go. It comes before the base setup, so nothing of the
    // test runs without the lock.
    ASSERT_EQ(flock(m_lock, LOCK_EX), 0);
    tOpViewTest::SetUp();
  }
  void TearDown() override {
    tSetClockHook(nullptr);
    // Stays installed after the test, so that a later dialog is rejected instead of waiting for a
    // user.
    tSetDialogExecHook([](QDialog&) { return int(QDialog::Rejected); });
    // Must happen while the lock is still held; after the close below, the folder may already
    // belong to another process.
    QDir(QCoreApplication::applicationDirPath() + "/backups").removeRecursively();
    tOpViewTest::TearDown();
    // Closing the descriptor gives up the lock. It stays -1 when the open failed, and then there
    // is nothing to close.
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
  // An unmodified document is replaced without a question.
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
  // Only a discard resets. A save that comes to nothing has to act like a cancel: with an empty
  // path the file dialog's hook returns an empty name, and "missing" is a folder that was never
  // created.
  const Case cases[] = {
      {"cancel keeps everything", QMessageBox::Cancel, "", false},
      {"save without a path, save-as cancelled", QMessageBox::Save, "", false},
      {"save into a folder that is not there", QMessageBox::Save, "missing/p.tprj", false},
      {"discard resets", QMessageBox::Discard, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty document, so that Mine is its only page and the names can be
    // compared as a whole list.
    view->resetProject();
    AddPage("Mine");
    const QString path = c.projectPath[0] ? Path(c.projectPath) : QString();
    view->setProjectFile(path);
    view->setModified(true);
    boxes().clear();
    answer() = c.answer;
    view->newProject();
    // Only the first box is compared, because a failed save may be followed by a box of its own.
    ASSERT_FALSE(boxes().empty());
    EXPECT_EQ(boxes()[0].title, "Warning");
    EXPECT_EQ(boxes()[0].text,
              "The document has been modified.\nDo you want to save your changes?");
    EXPECT_EQ(PageNames(), std::vector<std::string>{c.reset ? "Start page" : "Mine"});
    EXPECT_EQ(view->isModified(), !c.reset);
    EXPECT_EQ(view->getProjectFile(), c.reset ? QString() : path);
  }
}

TEST_F(OpViewFile, SaveAsGivesATypedNameWithoutExtensionTheProjectsOwn) {
  // Only p1 has no suffix and gets one. v1.2 counts as having the suffix 2 and stays as typed, and
  // the capitals of P3.TPRJ are kept.
  const struct {
    const char* typed;
    const char* written;
  } cases[] = {{"p1", "p1.tprj"}, {"p2.tprj", "p2.tprj"}, {"v1.2", "v1.2"}, {"P3.TPRJ", "P3.TPRJ"}};
  for (const auto& c : cases) {
    fileAnswer() = Path(c.typed);
    // Goes through the event instead of calling saveAs, so the view's handling of the command is
    // covered too.
    tEventManager::instance()->broadcast(tEvent(FileSaveAs));
    EXPECT_TRUE(QFileInfo(Path(c.written)).isFile()) << c.typed;
    EXPECT_EQ(view->getProjectFile(), Path(c.written)) << c.typed;
    // Where a suffix was added, no second file may be left under the bare name.
    if (qstrcmp(c.typed, c.written) != 0) {
      EXPECT_FALSE(QFileInfo::exists(Path(c.typed))) << c.typed;
    }
  }
}

// The editor's own file dialog, typed into as a user does: the name gets its extension before
// the dialog asks about replacing a file, so the question names the file that is written.
TEST_F(OpViewFile, TheSaveDialogAddsTheExtensionAndAsksAboutTheFileItWrites) {
  // Removes the fixture's canned answer, so that the real dialog opens.
  tSetFileDialogHook(nullptr);
  view->setProjectFile(Path("start.tprj"));
  // Static, so the timer's lambda can reach it without a capture; cleared because the test may run
  // more than once in a process.
  static std::vector<std::string> s_seen;
  s_seen.clear();
  // Types p1 into the dialog that opens, answers Yes to a replace question.
  QTimer answerer;
  // saveAs does not return while its dialog is open, so the answers have to come from a timer that
  // fires inside the dialog's own event loop.
  answerer.setInterval(10);
  QObject::connect(&answerer, &QTimer::timeout, [] {
    // A replace question opens on top of the file dialog and is then the active modal widget, so
    // the box is tried first.
    QWidget* top = QApplication::activeModalWidget();
    if (QMessageBox* box = qobject_cast<QMessageBox*>(top)) {
      s_seen.push_back("box: " + box->text().toStdString());
      box->button(QMessageBox::Yes)->click();
    } else if (QFileDialog* dialog = qobject_cast<QFileDialog*>(top)) {
      // The timer fires every 10 ms. The mark on the dialog makes sure that the name is typed only
      // once into each one.
      if (dialog->property("typed").toBool()) return;
      dialog->setProperty("typed", true);
      QLineEdit* name = dialog->findChild<QLineEdit*>("fileNameEdit");
      // Rejecting lets saveAs return, so a missing field fails the test instead of hanging it.
      if (!name) {
        s_seen.push_back("no name field");
        dialog->reject();
        return;
      }
      s_seen.push_back("typed");
      // Queued: a question the dialog asks inside its accept is this timer's to answer.
      QTimer::singleShot(0, name, [name] {
        // The field may hold the current project's name; selecting it all makes p1 replace that
        // text.
        name->selectAll();
        QTest::keyClicks(name, "p1");
        QTest::keyClick(name, Qt::Key_Return);
      });
    }
  });
  answerer.start();
  ASSERT_TRUE(view->saveAs());
  // No box entry: p1.tprj does not exist yet, so there is nothing to ask about.
  EXPECT_EQ(s_seen, std::vector<std::string>{"typed"});
  EXPECT_TRUE(QFileInfo(Path("p1.tprj")).isFile());
  EXPECT_FALSE(QFileInfo::exists(Path("p1")));
  EXPECT_EQ(view->getProjectFile(), Path("p1.tprj"));
  // Once more: p1.tprj is there now, and the question is about it.
  s_seen.clear();
  // Makes the second save differ from the first; finding this name in the file below proves that
  // it was really overwritten.
  AddPage("Second");
  ASSERT_TRUE(view->saveAs());
  answerer.stop();
  ASSERT_EQ(s_seen.size(), 2u);
  EXPECT_EQ(s_seen[0], "typed");
  EXPECT_NE(s_seen[1].find("p1.tprj already exists"), std::string::npos) << s_seen[1];
  QFile saved(Path("p1.tprj"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  EXPECT_TRUE(saved.readAll().contains("Second"));
  EXPECT_FALSE(QFileInfo::exists(Path("p1")));
}

TEST_F(OpViewFile, BackupsOnlyOfModifiedDocumentsNamedByProjectAndClock) {
  tSetClockHook(&BackupClock);
  const QString folder = QCoreApplication::applicationDirPath() + "/backups";
  struct Case {
    const char* projectName;  // "" never saved
    const char* backup;
  };
  // The name is cut at its first dot, not its last: my.scene.tprj becomes my. A document without a
  // file is called untitled.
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
    // Created after the path and the flag are set, and anew for each case, so that it holds only
    // what the backup itself sends.
    tEventLog log{ProjectSaved, ProjectFileChanged};
    view->autoBackup();
    const QString backup = folder + "/" + c.backup;
    EXPECT_TRUE(QFileInfo(backup).isFile());
    // Exactly one event, carrying the backup's path. A ProjectFileChanged beside it would mean
    // that the view had taken the backup for its project file.
    EXPECT_EQ(log.entries, std::vector<std::string>{E(ProjectSaved, ":") + backup.toStdString()});
    EXPECT_EQ(view->getProjectFile(), project);
    EXPECT_TRUE(view->isModified());
  }
}

TEST_F(OpViewFile, AnUncreatableBackupsFolderWarnsAndKeepsTheFlag) {
  tSetClockHook(&BackupClock);
  const QString folder = QCoreApplication::applicationDirPath() + "/backups";
  // A folder already at this path would stop the blocking file from being created.
  QDir(folder).removeRecursively();
  {
    QFile blocker(folder);  // a file where the folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  }
  AddPage("P");
  view->setModified(true);
  view->autoBackup();
  // Removed ahead of the ASSERT, which leaves the test at once on failure and would leave the file
  // in the way of later cases.
  QFile::remove(folder);
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Warning");
  EXPECT_EQ(boxes()[0].text, "Couldn't save automatic backup in backups folder!");
  EXPECT_TRUE(view->isModified());
}

TEST_F(OpViewFile, ADamagedLastProjectOpensTheStartPage) {
  QFile bad(Path("bad.tprj"));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // Breaks off in the middle of a tag, so the file exists and can be read but cannot be parsed.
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
  // All four come without an operator, which tells each view to drop the one it holds. The order
  // is part of the check.
  EXPECT_EQ(log.entries,
            (std::vector<std::string>{E(OpShow), E(OpSelected), E(DemoOpEdit), E(PathOpEdit)}));
}

TEST_F(OpViewFile, CaptureOffersTheDemosWithoutErrors) {
  tGuiOpPage* scene = AddPage("P");
  // The page is still empty, so the information box comes up.
  view->captureDemo();
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0].title, "Information");
  EXPECT_EQ(boxes()[0].text, "There are no demo operators in this project or they have errors!");

  // Stacked in rows 0, 1 and 2, each operator takes the one above as its input, which makes the
  // first demo valid.
  AddOp(scene, "Bitmap", "Fill", 0, 0);
  AddOp(scene, "Sequencer", "Overlay", 0, 1);
  AddOp(scene, "Misc", "Demo", 0, 2);
  AddOp(scene, "Misc", "Demo", 0, 10);  // nothing above: an error
  // Static, so that the hook's lambda can count without a capture; it counts only dialogs that are
  // the capture dialog.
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
  // Two demos are on the page, but the one in row 10 has no input and is not offered.
  EXPECT_EQ(view->getCaptureDlg()->m_demoComboBox->count(), 1);
}

TEST_F(OpViewFile, FormSettingsAndToolbar) {
  EXPECT_EQ(view->getSettings().keys(),
            (QStringList{"hsplitterState", "lastProject", "vsplitterState", "zoom"}));
  EXPECT_EQ(view->getSettings().value("zoom"), "1");
  view->setFloatSetting("zoom", 2.5f);
  view->applySettings();
  EXPECT_EQ(view->getPageView()->getZoom(), 2.5f);
  // The setting has to reach the scale that is really drawn, not only the stored zoom.
  EXPECT_EQ(view->getPageView()->transform().m11(), 2.5);
  // Text that is not a number gives the default 1, not the 2.5 that was in force before.
  view->setStringSetting("zoom", "no number");
  view->applySettings();
  EXPECT_EQ(view->getPageView()->getZoom(), 1.0f);

  const char* buttons[] = {"m_addButton",    "m_addUnfilteredButton", "m_removeButton",
                           "m_findButton",   "m_showGridButton",      "m_copyButton",
                           "m_pasteButton",  "m_selectAllButton",     "m_zoomInButton",
                           "m_zoomOutButton"};
  // Looked up by object name, so renaming a button in the form breaks this check.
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
  // Showing a demo sends it in both events. Showing another operator first sends DemoOpShow
  // without one, which clears the demo shown before; hence the four entries, with demo at index 0
  // and fill at 3.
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
  // Gives each row as "name x/y", so an operator alpha at 2,3 reads "alpha 2/3".
  auto rows = [list]() {
    std::vector<std::string> r;
    for (int i = 0; i < list->topLevelItemCount(); i++) {
      r.push_back(list->topLevelItem(i)->text(0).toStdString() + " " +
                  list->topLevelItem(i)->text(1).toStdString());
    }
    return r;
  };
  a->userName.AssignCStr("alpha");
  // The name was set directly on the operator, so the list learns of it only through this signal.
  // b has no name yet and must not appear.
  emit pv->onOpChanged(a, -1);
  EXPECT_EQ(rows(), std::vector<std::string>{"alpha 2/3"});
  a->userName.AssignCStr("beta");
  emit pv->onOpChanged(a, -1);
  // Renaming changes the row in place; alpha must not be left beside beta.
  EXPECT_EQ(rows(), std::vector<std::string>{"beta 2/3"});
  // A change without operator (a move of several): the whole list again.
  b->userName.AssignCStr("gamma");
  a->pos = tPoint(4, 3);
  emit pv->onOpChanged(nullptr, -1);
  // Sorted so that the comparison does not depend on the order in which the rebuilt list was
  // filled.
  list->sortItems(0, Qt::AscendingOrder);
  EXPECT_EQ(rows(), (std::vector<std::string>{"beta 4/3", "gamma 2/6"}));
  // An empty name means no longer stored, so the row goes although the operator stays on the page.
  a->userName.AssignCStr("");
  emit pv->onOpChanged(a, -1);
  EXPECT_EQ(rows(), std::vector<std::string>{"gamma 2/6"});
  // Selecting an entry goes to its operator's page.
  tGuiOpPage* other = AddPage("Q");
  view->getPageTree()->selectPage(other->getPage());
  // The list covers the selected page only, and Q has no operators.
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
  // No operator has this id, so the view must stay on P. The second broadcast shows that a known
  // id does change the page.
  tEventManager::instance()->broadcast(tEvent(OpGoto, tInt(12345)));
  EXPECT_EQ(view->getPageView()->pageScene(), scene);
  tEventManager::instance()->broadcast(tEvent(OpGoto, tInt(op->id)));
  EXPECT_EQ(view->getPageView()->pageScene(), other);
}

// ---- Inside a main window -----------------------------------------------------------------

class OpViewInWindow : public ::testing::Test {
 protected:
  // Builds a main window and takes the operator view from it, so that edits pass through the same
  // connections as in the editor. The document is then cut down to one selected, unmodified page.
  void SetUp() override {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Stored settings are removed before the window is built, or an earlier run could change its
    // layout and profile.
    QDir(config + "/Pellmoor Labs").removeRecursively();
    ASSERT_TRUE(dir.isValid());
    wnd.reset(new tMainWnd(QString()));
    // Borrowed: the view belongs to the window's modules, and TearDown destroys only the window.
    view = qobject_cast<OpView*>(tUiProfileManager::instance()->findModule("Operators"));
    ASSERT_NE(view, nullptr);
    view->resetProject();
    page = view->createPage("Work");
    view->getPageTree()->selectPage(page->getPage());
    view->setModified(false);
  }
  void TearDown() override {
    wnd.reset();
    tGuiOpPage::setDpiOverride(0);
  }
  // Puts the operator straight onto the page without the page view's gestures. The place must be
  // free, since a page can refuse an operator.
  tOp* Add(const char* cls, const char* name, int x, int y, int w = 0) {
    tGuiOp* item = new tGuiOp(cls, name, tPoint(x, y), page, tPoint(w, 0), 0, true);
    EXPECT_NE(item->getOp(), nullptr) << name;
    page->addItem(item);
    return item->getOp();
  }
  // The view's flag and the window's are checked as a pair, because the window only follows the
  // view and could lag behind.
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
  // The page view's edits by the user's own mouse and keys, on the window as it is shown.
  tGuiOpPage::setDpiOverride(96);  // cells of 20 x 17
  // Large enough that the farthest cell used, 40,12 at pixel 804,210, can lie inside the page
  // view.
  wnd->resize(1600, 1000);
  wnd->show();
  // Showing and laying out take several rounds of events; the mouse positions below are right only
  // after that.
  for (int i = 0; i < 3; i++) QApplication::processEvents();
  tPageView* pv = view->getPageView();
  ASSERT_EQ(pv->scene(), page);
  QApplication::setActiveWindow(wnd.get());
  pv->setFocus();
  tOp* a = Add("Bitmap", "Fill", 2, 2, 3);
  tOp* b = Add("Bitmap", "Fill", 2, 6, 3);
  view->setModified(false);
  // Inside the cell, clear of the edge zones; the right-edge zone of a.
  auto cell = [](int x, int y) { return QPointF(x * 20 + 4, y * 17 + 6); };
  // Reads position and size at the time of the call, so it follows a through moves and resizes. At
  // first, with a at 2,2 and 3 wide, it gives 97,40, three pixels inside the edge.
  auto rightEdge = [a] { return QPointF((a->pos.x + a->size.x) * 20 - 3, a->pos.y * 17 + 6); };
  auto click = [pv](QPointF at, Qt::KeyboardModifiers mods) {
    tPageMouse(pv, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
    tPageMouse(pv, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
  };
  auto key = [pv](Qt::Key k) {
    pv->setFocus();
    QTest::keyClick(pv, k);
  };
  // Static, because the hook's lambda returns it without a capture. It stands for what a user
  // would type in the rename dialog.
  static QString s_name;
  s_name = "renamed";
  tSetTextInputHook([](QWidget*, const QString&, const QString&, const QString&, bool* ok) {
    *ok = true;
    return s_name;
  });
  // A path with one key for the path view, and a demo with one entry for the sequencer view.
  tOp* path = Add("Misc", "Path", 16, 2, 3);
  // Points into the path operator's parameter, so the checks at the end see what the path view did
  // to the key.
  tPath* keys = static_cast<tPath*>(path->params[0].baseValue);
  keys->channels[0].AddKey(1, 0, 0);
  Add("Bitmap", "Fill", 16, 6, 3);
  // Below a Fill in row 6 and above the Demo in row 8, so that ConnectPages can link the three and
  // the demo gets its one entry.
  tOp* entry = Add("Sequencer", "Overlay", 16, 7, 3);
  tOp* demo = Add("Misc", "Demo", 16, 8, 3);
  g_demoDoc->ConnectPages();
  *entry->GetFloatBase(0) = 2;  // start
  *entry->GetFloatBase(1) = 5;  // duration
  // Clears what the setup did, so that the first row starts unmodified.
  view->setModified(false);
  PathView* pathView = qobject_cast<PathView*>(tUiProfileManager::instance()->findModule("Path"));
  SequencerView* sequencer =
      qobject_cast<SequencerView*>(tUiProfileManager::instance()->findModule("Sequencer"));
  ASSERT_NE(pathView, nullptr);
  ASSERT_NE(sequencer, nullptr);
  // A left drag by the mouse on a view's viewport.
  auto drag = [](QWidget* to, QPoint from, QPoint by) {
    const struct {
      QEvent::Type type;
      QPoint at;
      Qt::MouseButton button;
      Qt::MouseButtons held;
    } steps[] = {{QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton},
                 {QEvent::MouseMove, from + by / 2, Qt::NoButton, Qt::LeftButton},
                 {QEvent::MouseMove, from + by, Qt::NoButton, Qt::LeftButton},
                 {QEvent::MouseButtonRelease, from + by, Qt::LeftButton, Qt::NoButton}};
    // The first move goes half way, so the views see a drag in progress and not a jump. Moves name
    // no button of their own; the left one is only held.
    for (const auto& step : steps) {
      QMouseEvent e(step.type, step.at, to->mapToGlobal(step.at), step.button, step.held,
                    Qt::NoModifier);
      QApplication::sendEvent(to, &e);
    }
  };
  ParamView* paramView =
      qobject_cast<ParamView*>(tUiProfileManager::instance()->findModule("Parameters"));
  ASSERT_NE(paramView, nullptr);
  tParamWidget* params = paramView->m_paramView;
  // The rows run in this order and build on each other: later ones use the place, size and
  // selection that earlier ones left. Putting a row in between also shifts the numbers of the
  // saved files, one of which is read below.
  const struct {
    const char* what;
    std::function<void()> edit;
    bool modifies;
  } edits[] = {
      {"a click selects", [&] { click(cell(a->pos.x, a->pos.y), Qt::NoModifier); }, false},
      {"move", [&] { tPageDrag(pv, cell(2, 2), cell(2, 2) + QPointF(45, 0), Qt::LeftButton); },
       true},
      {"resize wider",
       [&] { tPageDrag(pv, rightEdge(), rightEdge() + QPointF(40, 0), Qt::LeftButton); }, true},
      {"resize taller",
       [&] {
         // Two pixels above the lower edge of a's first row, which is its only row at this point.
         // The 17 pixels down add one row.
         const QPointF bottom(a->pos.x * 20 + 10, (a->pos.y + 1) * 17 - 2);
         tPageDrag(pv, bottom, bottom + QPointF(0, 17), Qt::LeftButton);
       },
       true},
      {"an edge drag back to where it began",
       [&] {
         // The edge goes two cells out and back before the release, so the size ends as it began
         // and the flag must stay clear.
         const QPointF from = rightEdge();
         tPageMouse(pv, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
         tPageMouse(pv, QEvent::MouseMove, from + QPointF(40, 0), Qt::NoButton, Qt::LeftButton);
         tPageMouse(pv, QEvent::MouseMove, from, Qt::NoButton, Qt::LeftButton);
         tPageMouse(pv, QEvent::MouseButtonRelease, from, Qt::LeftButton, Qt::NoButton);
       },
       false},
      {"resize onto another operator is refused",
       [&] {
         // By now a is two rows high. 68 pixels are four more rows, down to row 7, which would
         // cover part of b in row 6.
         const QPointF from(a->pos.x * 20 + 10, (a->pos.y + a->size.y) * 17 - 2);
         tPageMouse(pv, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
         tPageMouse(pv, QEvent::MouseMove, from + QPointF(0, 68), Qt::NoButton, Qt::LeftButton);
         tPageMouse(pv, QEvent::MouseButtonRelease, from + QPointF(0, 68), Qt::LeftButton,
                    Qt::NoButton);
       },
       false},
      {"add (a Ctrl click on an empty cell)", [&] { click(cell(30, 12), Qt::ControlModifier); },
       true},
      {"link (a Ctrl drag to empty space)",
       [&] {
         // Dropping on an empty cell creates an operator there. Together with the Ctrl click
         // above, this gives the two additions counted at the end.
         tPageDrag(pv, cell(a->pos.x, a->pos.y), cell(40, 12), Qt::LeftButton, Qt::ControlModifier);
       },
       true},
      {"rename",
       [&] {
         // Selects a again, since the Ctrl gestures above may have changed the selection. The
         // bypass row after this one sends its key without a click and relies on it too.
         click(cell(a->pos.x, a->pos.y), Qt::NoModifier);
         key(Qt::Key_R);
       },
       true},
      {"bypass", [&] { key(Qt::Key_B); }, true},
      {"parameter (parameter view)",
       [&] {
         click(cell(b->pos.x, b->pos.y), Qt::NoModifier);  // its rows in the parameter view
         tParamIntTrackEdit* size = params->contentFrame()->findChild<tParamIntTrackEdit*>();
         // An ASSERT inside a lambda leaves only the lambda. The loop goes on, and the flag check
         // then fails as well.
         ASSERT_NE(size, nullptr);
         size->setFocus();
         // Selects the old number, so that 64 replaces it instead of being added to it.
         size->selectAll();
         QTest::keyClicks(size, "64");
         QTest::keyClick(size, Qt::Key_Return);
       },
       true},
      {"script (parameter view)",
       [&] {
         QTextEdit* source = params->scriptEditor()->sourceEdit();
         source->setFocus();
         // b is still selected from the row above, so the letter goes into its script; a single
         // key stroke has to be enough to set the flag.
         QTest::keyClicks(source, "C");
       },
       true},
      {"path key (path view)",
       [&] {
         click(cell(path->pos.x, path->pos.y), Qt::NoModifier);
         key(Qt::Key_P);  // the path view edits it
         tPathWidget* graph = pathView->m_pathView;
         // Confirms that the key press reached the path view before its key is looked for.
         ASSERT_EQ(graph->getPathOp(), path);
         ASSERT_EQ(keys->channels[0].keys.count, 1u);
         const tPathKey& k = keys->channels[0].keys[0];
         const tVector2 z = graph->getZoom();
         // Finds the key on screen: time times zoom gives x, and the value is negated because
         // scene coordinates grow downwards.
         const QPoint at =
             graph->mapFromScene(QPointF(double(k.time) * z.x, -double(k.value) * z.y));
         // To the right and up, so both the time and the value must grow.
         drag(graph->viewport(), at, QPoint(30, -20));
       },
       true},
      {"sequencer drag (sequencer view)",
       [&] {
         click(cell(demo->pos.x, demo->pos.y), Qt::NoModifier);
         key(Qt::Key_Q);  // the sequencer edits it
         tDemoSeqView* track = sequencer->m_demoSeqView;
         ASSERT_EQ(track->getDemoOp(), demo);
         ASSERT_EQ(track->getEntries().size(), 1);
         const tDemoSeqItem* item = track->getEntries().first();
         // The middle of the bar, away from its ends, so the drag moves the entry and leaves its
         // duration of 5 alone.
         const QPoint at = track->mapFromScene(item->sceneBoundingRect().center());
         drag(track->viewport(), at, QPoint(40, 0));
       },
       true},
      {"page add", [&] { view->getPageTree()->findAction("Add new")->trigger(); }, true},
      {"page rename", [&] { emit view->getPageTree()->OnOpPageRenamed(page->getPage()); }, true},
      {"remove",
       [&] {
         // Has to stay the last row: a is gone afterwards, and the rows above use it.
         click(cell(a->pos.x, a->pos.y), Qt::NoModifier);
         key(Qt::Key_Delete);
       },
       true},
  };
  const tU32 opsBefore = page->getPage()->ops.count;
  int n = 0;
  for (const auto& e : edits) {
    // Page add and the views' own edits may leave another page shown, so each row starts on the
    // work page.
    view->getPageTree()->selectPage(page->getPage());
    e.edit();
    Expect(e.modifies, e.what);
    // A real save, not a backup, so it must clear both flags; that also gives the next row a clean
    // start. The files are numbered from p0 in row order.
    ASSERT_TRUE(view->saveProject(dir.filePath(QString("p%1.tprj").arg(n++)), false));
    Expect(false, e.what);
  }
  // Takes the rename answer out again, so that it does not reach later tests.
  tSetTextInputHook(nullptr);
  // The gestures did what they say: the parameter and script typed, two operators added by
  // Ctrl, one removed.
  EXPECT_EQ(b->GetIntBase(tOpParamIndex(*b->descriptor, "Size"))[0], 64);
  EXPECT_STREQ(b->script.source.c_str(), "C");
  // Plus the operators from the Ctrl click and the Ctrl drag, less the deleted a.
  EXPECT_EQ(page->getPage()->ops.count, opsBefore + 2 - 1);
  // The path key was dragged later and higher, the entry later.
  ASSERT_EQ(keys->channels[0].keys.count, 1u);
  EXPECT_GT(keys->channels[0].keys[0].time, 1);
  EXPECT_GT(keys->channels[0].keys[0].value, 0);
  EXPECT_GT(*entry->GetFloatBase(0), 2);
  EXPECT_EQ(*entry->GetFloatBase(1), 5);
  // What a resize leaves is in the file.
  QFile saved(dir.filePath("p3.tprj"));
  ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
  // Runs of white space become one space, so line breaks in the file do not matter to the search
  // below.
  const QByteArray text = saved.readAll().simplified();
  // p3 is the file of the fourth row, resize taller: 3 cells plus 40 / 20 make a width of 5, and 1
  // row plus 17 / 17 a height of 2.
  EXPECT_TRUE(text.contains("width=\"5\" height=\"2\"")) << text.constData();
  // A backup leaves both set.
  emit pv->onOpAdded(b);
  // With true the file is written as a backup, which must not count as saving the document.
  ASSERT_TRUE(view->saveProject(dir.filePath("backup.tprj"), true));
  Expect(true, "after a backup");
}

TEST_F(OpViewInWindow, ThePageTreeCountsWhatTheMouseAndKeysAddAndRemove) {
  tGuiOpPage::setDpiOverride(96);  // cells of 20 x 17
  wnd->resize(1600, 1000);
  wnd->show();
  for (int i = 0; i < 3; i++) QApplication::processEvents();
  tPageView* pv = view->getPageView();
  ASSERT_EQ(pv->scene(), page);
  QApplication::setActiveWindow(wnd.get());
  QTreeWidgetItem* row = nullptr;
  // The iterator visits nested rows too, so the page is found at any depth of the tree.
  for (QTreeWidgetItemIterator it(view->getPageTree()); *it; ++it) {
    if ((*it)->text(0) == "Work") row = *it;
  }
  ASSERT_NE(row, nullptr);
  auto cell = [](int x, int y) { return QPointF(x * 20 + 4, y * 17 + 6); };
  auto click = [pv](QPointF at, Qt::KeyboardModifiers mods) {
    tPageMouse(pv, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, mods);
    tPageMouse(pv, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, mods);
  };
  auto key = [pv](const QKeySequence& keys) {
    pv->setFocus();
    QTest::keySequence(pv, keys);
  };
  Add("Bitmap", "Fill", 2, 2, 3);
  Add("Bitmap", "Fill", 2, 6, 3);
  Add("Bitmap", "Fill", 8, 6, 3);
  // Add goes past the page view, so the starting count is refreshed by hand. The gestures below
  // must bring it up to date themselves.
  view->getPageTree()->updateOpCounts();
  ASSERT_EQ(row->text(1), "3");
  // The counts carry over from step to step: 3 at the start, 4 after the add, 3 after one removal,
  // and 0 once all are selected and deleted.
  const struct {
    const char* what;
    std::function<void()> gesture;
    const char* count;
  } steps[] = {
      {"a Ctrl click adds", [&] { click(cell(20, 12), Qt::ControlModifier); }, "4"},
      {"Delete removes the selected",
       [&] {
         click(cell(2, 2), Qt::NoModifier);
         key(QKeySequence(Qt::Key_Delete));
       },
       "3"},
      {"Delete removes all selected",
       [&] {
         key(QKeySequence("Ctrl+A"));
         key(QKeySequence(Qt::Key_Delete));
       },
       "0"},
  };
  for (const auto& s : steps) {
    s.gesture();
    EXPECT_EQ(row->text(1).toStdString(), s.count) << s.what;
    // The page itself is counted too, so a row that shows the right number for the wrong reason is
    // caught.
    EXPECT_EQ(QString::number(page->getPage()->ops.count).toStdString(), s.count) << s.what;
  }
}

TEST_F(OpViewInWindow, ALinkSetInTheParameterViewRedrawsTheArrowsOnScreen) {
  tGuiOpPage::setDpiOverride(96);
  wnd->resize(1600, 1000);
  wnd->show();
  for (int i = 0; i < 3; i++) QApplication::processEvents();
  tPageView* pv = view->getPageView();
  tOp* source = Add("Bitmap", "Fill", 2, 2, 3);
  // The hook below finds the operator in the link menu by this name.
  source->userName = "source";
  tOp* load = Add("Misc", "Load", 9, 7, 3);
  // The cells between the two boxes, where the arrow runs, in viewport pixels.
  const QRect between = QRect(pv->mapFromScene(QPointF(5 * 20 + 2, 3 * 17 + 2)),
                              pv->mapFromScene(QPointF(9 * 20 - 2, 7 * 17 - 2)));
  // The area runs from 102,53 to 178,117 in the page, before scrolling. If part of it lay outside
  // the viewport, the pictures would not show the arrow's cells.
  ASSERT_TRUE(pv->viewport()->rect().contains(between));
  QWidget* vp = pv->viewport();
  // Handles waiting events first, so that due repaints are done, then copies the window's pixels
  // as they stand. It does not ask the view to draw, so a missing repaint stays visible.
  auto onScreen = [&] {
    for (int i = 0; i < 3; i++) QApplication::processEvents();
    const QPoint at = vp->mapTo(wnd.get(), between.topLeft());
    return QGuiApplication::primaryScreen()
        ->grabWindow(wnd->winId(), at.x(), at.y(), between.width(), between.height())
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  };
  // The user selects the Load and picks the source in its link field.
  tPageMouse(pv, QEvent::MouseButtonPress, QPointF(9 * 20 + 4, 7 * 17 + 6), Qt::LeftButton,
             Qt::LeftButton);
  tPageMouse(pv, QEvent::MouseButtonRelease, QPointF(9 * 20 + 4, 7 * 17 + 6), Qt::LeftButton,
             Qt::NoButton);
  // Taken after the Load is selected, so that the selection's own redrawing does not count as the
  // change.
  const QImage before = onScreen();
  QWidget* params = tUiProfileManager::instance()->findModule("Parameters");
  ASSERT_NE(params, nullptr);
  tLinkFrame* field = params->findChild<tLinkFrame*>();
  ASSERT_NE(field, nullptr);
  // The menu function is static and shared by all link fields, so it is kept and put back right
  // after the click, ahead of any ASSERT that could leave the test.
  const tLinkFrame::tMenuExecFunc oldMenu = tLinkFrame::s_execMenu;
  tLinkFrame::s_execMenu = [](QMenu& menu, const QPoint&) -> QAction* {
    for (QAction* a : menu.actions()) {
      if (a->text() == "source") return a;
    }
    // Without a matching entry the menu counts as dismissed, and the link check below fails.
    return nullptr;
  };
  QTest::mouseClick(field->lineEdit(), Qt::LeftButton);
  tLinkFrame::s_execMenu = oldMenu;
  // The link field stores the operator's id, and the change must be in the document before the
  // pictures are compared.
  ASSERT_EQ(load->GetLink(0), source->id);
  // The arrow now runs through the cells between the boxes on screen, not only in a fresh
  // rendering of the page.
  EXPECT_NE(onScreen(), before) << "the arrow is missing on screen";
  // grab draws the widget anew. If this passes and the check above fails, the arrow is drawn
  // correctly but the screen was not refreshed.
  EXPECT_NE(vp->grab(between).toImage().convertToFormat(QImage::Format_RGB32), before);
}

TEST_F(OpViewInWindow, RemovingAPageLeavesNoViewHoldingItsOperators) {
  tOp* op = Add("Misc", "Path", 0, 0);
  tPageView* pv = view->getPageView();
  // Hands the operator to the views in each way the page view offers, so that the removal has
  // references to clear.
  emit pv->onOpSelected(op);
  emit pv->onOpShow(op);
  emit pv->onPathOpEdit(op);
  emit pv->onDemoOpEdit(op);
  RenderView* render =
      qobject_cast<RenderView*>(tUiProfileManager::instance()->findModule("Renderview"));
  ASSERT_NE(render, nullptr);
  EXPECT_EQ(render->renderWidget.shownOp, op);
  tEventLog removed{OpRemoved};
  // The Remove action works on the selected page.
  view->getPageTree()->selectPage(page->getPage());
  view->getPageTree()->findAction("Remove")->trigger();
  EXPECT_EQ(removed.entries, std::vector<std::string>{E(OpRemoved, "+op")});
  // Both the module's own pointer and the one in its widget must be cleared; either could be used
  // at the next repaint.
  EXPECT_EQ(render->renderWidget.shownOp, nullptr);
  EXPECT_EQ(render->getRenderWidget()->getOperator(), nullptr);
  // Ticks and repaints of every view after the removal (the sanitizer build checks them).
  for (tEventType t : {RenderTick, ProfilerTick, StatsTick}) {
    // These make the views update and draw, which would touch the removed operator if one of them
    // still held it.
    tEventManager::instance()->broadcast(tEvent(t));
  }
  wnd->show();
  QCoreApplication::processEvents();
  wnd->repaint();
}

TEST_F(OpViewInWindow, AProfileSwitchKeepsTheDocumentInTheNextView) {
  tGuiOpPage* second = view->createPage("Second");  // below "Work", which is selected
  // Changes the tree from how a new one might look, so the check further down shows that the state
  // was carried over.
  view->getPageTree()->topLevelItem(0)->setExpanded(true);
  view->getPageTree()->selectPage(second->getPage());
  view->setProjectFile(dir.filePath("kept.tprj"));
  view->setModified(true);
  // The full project text is the widest comparison: any difference in pages or operators after the
  // switch shows in it.
  const QByteArray before = view->writeProjectText();
  tUiProfileManager* profiles = tUiProfileManager::instance();
  ASSERT_TRUE(profiles->switchTo(profiles->findProfile("Default")));
  // The switch builds a new view, so it is looked up again, and the members view and page are not
  // used to reach it.
  OpView* next = qobject_cast<OpView*>(profiles->findModule("Operators"));
  ASSERT_NE(next, nullptr);
  ASSERT_NE(next, view);
  EXPECT_EQ(next->getPageMap().size(), 2);
  // Two pages but only one row at the top, since Second was created below Work and has to stay its
  // child.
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
  // The toolbar starts visible, so hiding comes first; each pass then changes the state and cannot
  // succeed by doing nothing.
  for (bool shown : {false, true}) {
    wnd->getEditorSettings()->enableOpviewToolbar = shown;
    // Writing the setting does not tell the view anything; this event makes it read the value.
    tEventManager::instance()->broadcast(tEvent(ToolbarSettingsChanged));
    EXPECT_EQ(view->getToolbar()->isHidden(), !shown);
  }
}
