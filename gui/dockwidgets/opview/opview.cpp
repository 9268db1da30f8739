#include "gui/dockwidgets/opview/opview.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QSaveFile>
#include <QSplitter>
#include <QXmlStreamReader>
#include <algorithm>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dialogs/exportdlg.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/pagetree.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"
#include "system/log.hpp"
#include "system/xml.hpp"

tUI_MODULE_REGISTER(OpView, "Operators")

    namespace {
  const char* const kProjectFilter = "Tavrin Bench projects (*.tprj)";

  void Broadcast(const tEvent& event) { tEventManager::instance()->broadcast(event); }

  // The wait cursor for the life of the object.
  struct tWaitCursor {
    tWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~tWaitCursor() { QApplication::restoreOverrideCursor(); }
    tWaitCursor(const tWaitCursor&) = delete;
    tWaitCursor& operator=(const tWaitCursor&) = delete;
  };
}  // namespace

OpView::OpView(QWidget* parent) : OpViewUiModule(parent) {
  setObjectName(typeName());
  if (!g_demoDoc) tDemoDoc::Create();

  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setSpacing(0);
  layout->setContentsMargins(2, 2, 2, 2);
  m_hSplitter = new QSplitter(Qt::Horizontal, this);
  m_hSplitter->setObjectName("m_hSplitter");
  m_pageView = new tPageView(m_hSplitter);
  m_pageView->setObjectName("m_pageView");
  m_pageTree = new tPageTree(m_hSplitter);
  m_hSplitter->setStretchFactor(0, 2);
  layout->addWidget(m_hSplitter);

  m_exportDlg = new tExportDlg(this);
  connect(m_pageTree, &tPageTree::OnOpPageAdd, this, &OpView::_onOpPageAdd);
  connect(m_pageTree, &tPageTree::OnOpPageRemove, this, &OpView::_onOpPageRemove);
  connect(m_pageTree, &tPageTree::OnOpPageSwitch, this, &OpView::_onOpPageSwitch);
  connect(m_pageTree, &tPageTree::OnOpPageRenamed, this, &OpView::_onOpPageRenamed);

  setStringSetting("lastProject", QString());

  tEventManager* events = tEventManager::instance();
  for (tEventType type : {FileNew, ProjectReset, FileOpen, FileOpenDefault, FileOpenPath, FileSave,
                          FileSaveAs, AutoBackup, FileExport}) {
    events->addListener(type, this);
  }
}

OpView::~OpView() = default;

void OpView::applySettings() { m_lastProject = getStringSetting("lastProject", QString()); }

void OpView::storeSettings() { setStringSetting("lastProject", m_projectPath); }

void OpView::onEvent(tEvent event) {
  switch (event.type) {
    case ProjectReset:
      resetProject();
      createStartPage();
      break;
    case FileNew:
      newProject();
      break;
    case FileOpen:
      openProject();
      break;
    case FileOpenDefault:
      openDefaultProject();
      break;
    case FileOpenPath:
      openProjectPath(event.getText());
      break;
    case FileSave:
      save();
      break;
    case FileSaveAs:
      saveAs();
      break;
    case AutoBackup:
      autoBackup();
      break;
    case FileExport:
      exportDemo();
      break;
    default:
      break;
  }
}

// --- Project file ---------------------------------------------------------------------------

QByteArray OpView::writeProjectText() {
  tXmlDocument doc("tavrin");
  doc.root->AddAttribute("version")->SetString("5");
  tXmlElement* pages = doc.root->AddChild("pages");
  QList<tGuiOpPage*> scenes = m_pageMap.values();
  std::sort(scenes.begin(), scenes.end(), [](const tGuiOpPage* a, const tGuiOpPage* b) {
    return a->getPage()->id < b->getPage()->id;
  });
  for (const tGuiOpPage* scene : scenes) scene->saveToXml(pages);
  m_pageTree->saveToXml(doc.root);
  QByteArray out;
  doc.Write(out);
  return out;
}

bool OpView::saveProject(const QString& path, bool backup) {
  const char* failure =
      backup ? "Couldn't save automatic backup in backups folder!" : "Couldn't save project file!";
  // The old file is replaced only by a complete new one. Unbuffered: a buffered QSaveFile
  // loses a failing flush inside commit and would rename an incomplete file over the old one.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    tWriteLog("Failed to save project. Could not open file.");
    tShowMessageBox(this, QMessageBox::Critical, "Error", failure);
    return false;
  }
  bool written;
  {
    tWaitCursor wait;
    const QByteArray text = writeProjectText();
    written =
        file.write(text) == text.size() && file.error() == QFileDevice::NoError && file.commit();
  }
  if (!written) {
    tWriteLog("Failed to save project. Could not write file.");
    tShowMessageBox(this, QMessageBox::Critical, "Error", failure);
    return false;
  }
  if (!backup) setProjectFile(path);
  Broadcast(tEvent(ProjectSaved, path));
  return true;
}

bool OpView::loadProject(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    tShowMessageBox(this, QMessageBox::Critical, "Error", "Couldn't open project file!");
    return false;
  }
  QDomDocument dom;
  QString error;
  int line = 0, column = 0;
  // Built through the stream reader: several times faster than the simple reader on large
  // projects, the same tree.
  QXmlStreamReader reader(file.readAll());
  const bool parsed = dom.setContent(&reader, false, &error, &line, &column);
  file.close();
  if (!parsed) {
    // A damaged file is never adopted: the document stays as it is.
    tWriteLog(QString("Couldn't read project file %1: %2 (line %3, column %4)")
                  .arg(path, error)
                  .arg(line)
                  .arg(column)
                  .toUtf8()
                  .constData());
    tShowMessageBox(this, QMessageBox::Critical, "Error",
                    QString("Couldn't read project file!\n%1 (line %2, column %3)")
                        .arg(error)
                        .arg(line)
                        .arg(column));
    return false;
  }
  const QString version = dom.firstChildElement("tavrin").attribute("version");
  if (version != "5") {
    const QMessageBox::StandardButton answer = tShowMessageBox(
        this, QMessageBox::Warning, "Warning",
        "This project was created using another version of Tavrin Bench.\nDo you want to try "
        "opening this project anyway (could crash)?",
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return false;
  }
  {
    tWaitCursor wait;
    resetProject();
    readProject(dom);
    if (m_pageTree->topLevelItemCount() > 0) {
      m_pageTree->selectPage(tPageTree::itemPage(m_pageTree->topLevelItem(0)));
    }
    setProjectFile(path);
  }
  setWindowModified(false);
  Broadcast(tEvent(ProjectLoaded, path));
  return true;
}

void OpView::readProject(const QDomDocument& dom) {
  const QDomElement root = dom.documentElement();
  const QDomElement pages = root.firstChildElement("pages");
  for (QDomElement pe = pages.firstChildElement("page"); !pe.isNull();
       pe = pe.nextSiblingElement("page")) {
    tI32 id;
    tProjectReadInt(pe, "id", id);
    if (id != 0 && (!tProjectIdInRange(id) || g_demoDoc->PageExists(tID(id)))) {
      tWriteLog(QString("Page id %1 is invalid or already taken: the page gets a fresh id.")
                    .arg(id)
                    .toUtf8()
                    .constData());
      id = 0;
    }
    tOpPage* page = g_demoDoc->AddPage(tID(id));
    tGuiOpPage* scene = new tGuiOpPage(page);
    m_pageMap.insert(page, scene);
    scene->loadFromXml(pe);
  }
  g_demoDoc->ConnectPages();
  g_demoDoc->CompileScripts();
  m_pageTree->loadFromXml(root);
}

// --- Document life -----------------------------------------------------------------------------

void OpView::resetProject() {
  Broadcast(tEvent(OpShow, static_cast<tOp*>(nullptr)));
  Broadcast(tEvent(OpSelected, static_cast<tOp*>(nullptr)));
  m_pageTree->clear();
  _onOpPageSwitch(nullptr);
  tGuiOp::shownOpId = 0;
  tGuiOp::editedOpId = 0;
  {
    tGuiOpPage::tBatchRemoval batch;
    qDeleteAll(m_pageMap);
  }
  m_pageMap.clear();
}

void OpView::createStartPage() { m_pageTree->selectPage(createPage("Start page")->getPage()); }

tGuiOpPage* OpView::createPage(const QString& name) {
  tGuiOpPage* scene = new tGuiOpPage(name);
  m_pageMap.insert(scene->getPage(), scene);
  m_pageTree->addPageItem(scene->getPage());
  return scene;
}

void OpView::setProjectFile(const QString& path) {
  m_projectPath = path;
  setWindowModified(false);
  Broadcast(tEvent(ProjectFileChanged, path));
}

bool OpView::maybeSave() {
  if (!isWindowModified()) return true;
  const QMessageBox::StandardButton answer = tShowMessageBox(
      this, QMessageBox::Warning, "Warning",
      "The document has been modified.\nDo you want to save your changes?",
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Discard);
  if (answer == QMessageBox::Save) return save();
  return answer == QMessageBox::Discard;
}

bool OpView::save() {
  return m_projectPath.isEmpty() ? saveAs() : saveProject(m_projectPath, false);
}

bool OpView::saveAs() {
  const QString path = tGetSaveFileName(this, m_projectPath, kProjectFilter);
  if (path.isEmpty()) return false;
  return saveProject(path, false);
}

void OpView::newProject() {
  if (!maybeSave()) return;
  resetProject();
  createStartPage();
  setWindowModified(false);
  setProjectFile(QString());
}

void OpView::openProject() {
  if (!maybeSave()) return;
  const QString path = tGetOpenFileName(this, QString(), kProjectFilter);
  if (!path.isEmpty()) loadProject(path);
}

void OpView::openProjectPath(const QString& path) {
  if (maybeSave()) loadProject(path);
}

void OpView::openDefaultProject() {
  if (!m_lastProject.isEmpty() && QFileInfo(m_lastProject).isFile() && loadProject(m_lastProject)) {
    return;
  }
  const QString path = QCoreApplication::applicationDirPath() + "/default.tprj";
  if (QFileInfo(path).exists()) {
    loadProject(path);
  } else {
    createStartPage();
  }
}

void OpView::autoBackup() {
  if (!isWindowModified()) return;
  const QString folder = QDir(QCoreApplication::applicationDirPath()).absolutePath() + "/backups";
  if (!QDir().mkpath(folder)) {
    tShowMessageBox(this, QMessageBox::Warning, "Warning",
                    "Couldn't save automatic backup in backups folder!");
    return;
  }
  const QString base =
      m_projectPath.isEmpty() ? QStringLiteral("untitled") : QFileInfo(m_projectPath).baseName();
  const QString name =
      base + QDateTime::currentDateTime().toString("-yyyyMMdd-hhmmss") + QStringLiteral(".tprj");
  saveProject(folder + "/" + name, true);
}

void OpView::exportDemo() {
  m_exportDlg->setProjectPath(m_projectPath);
  tExecDialog(*m_exportDlg);
}

// --- Page tree -------------------------------------------------------------------------------

tPoint OpView::getInsertPosition() const {
  tGuiOpPage* scene = m_pageView->pageScene();
  return scene ? scene->getInsertAt() : tPoint(0, 0);
}

void OpView::_onOpPageAdd(tOpPage*& opPage) {
  tGuiOpPage* scene = new tGuiOpPage(QStringLiteral("New page"));
  m_pageMap.insert(scene->getPage(), scene);
  opPage = scene->getPage();
  setWindowModified(true);
}

void OpView::_onOpPageRemove(tOpPage* opPage) {
  tGuiOpPage* scene = getScene(opPage);
  if (!scene) return;
  // The other views keep plain pointers to shown, selected and edited operators.
  const tArray<tOp*> ops = opPage->ops;
  for (tOp* op : ops) Broadcast(tEvent(OpRemoved, op));
  if (m_pageView->scene() == scene) m_pageView->setScene(nullptr);
  m_pageMap.remove(opPage);
  delete scene;
  setWindowModified(true);
}

void OpView::_onOpPageSwitch(tOpPage* opPage) {
  tGuiOpPage* scene = opPage ? getScene(opPage) : nullptr;
  if (m_pageView->scene() == scene) return;
  m_pageView->setScene(scene);
  if (scene) m_pageView->setScrollPos(scene->getViewScrollPos());
}

void OpView::_onOpPageRenamed(tOpPage*) { setWindowModified(true); }
