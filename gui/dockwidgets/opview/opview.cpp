// The operator view. Sections: the form; construction and settings; events; the project file;
// the document's life (reset, pages, the modified flag, the keeper of a profile switch); the
// file commands; the page view's and the page tree's signals; the stored-operator list.
#include "gui/dockwidgets/opview/opview.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSaveFile>
#include <QSpacerItem>
#include <QSplitter>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <algorithm>

#include "gui/dialogs/capturedlg.hpp"
#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dialogs/exportdlg.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/pagetree.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "gui/mainwnd.hpp"
#include "gui/widgets/compactbuttons.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opdescriptors.hpp"
#include "opstacking/oppage.hpp"
#include "system/log.hpp"
#include "system/xml.hpp"

tUI_MODULE_REGISTER(OpView, "Operators")

    namespace {
  const char* const kProjectFilter = "Tavrin Bench projects (*.tprj)";

  void Broadcast(const tEvent& event) { tEventManager::instance()->broadcast(event); }

  // The wait cursor for the life of the object.
  struct tWaitCursor {
    // Qt stacks override cursors, so each set needs exactly one restore; tying the pair to a scope
    // keeps that true on every way out.
    tWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~tWaitCursor() { QApplication::restoreOverrideCursor(); }
    tWaitCursor(const tWaitCursor&) = delete;
    tWaitCursor& operator=(const tWaitCursor&) = delete;
  };

  // What a view destroyed while the main window lives (a profile switch) leaves for the next
  // one: the document's page scenes, the tree's items in their arrangement, the path and flag.
  struct tKeptDocument {
    // True from the destruction of one view until the next view adopts the document or
    // dropKeptDocument deletes it.
    bool kept = false;
    QMap<tOpPage*, tGuiOpPage*> pages;
    QList<QTreeWidgetItem*> treeItems;  // top-level items, owned while kept
    QList<QTreeWidgetItem*> expanded;   // the items the tree showed expanded (a view's state)
    // Null when the old view showed no page.
    tOpPage* shownPage = nullptr;
    QString projectPath;
    bool modified = false;
  };
  tKeptDocument& Kept() {
    // Outlives the single view, which is what carries the document from one OpView to the next;
    // reset by assigning a fresh tKeptDocument.
    static tKeptDocument kept;
    return kept;
  }

  QToolButton* ToolButton(QWidget * parent, const char* name, const char* text, const char* icon) {
    QToolButton* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(text));
    b->setIcon(QIcon(QString::fromUtf8(icon)));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    return b;
  }

  QFrame* Separator(QWidget * parent, const char* name) {
    QFrame* f = new QFrame(parent);
    f->setObjectName(name);
    f->setFrameShape(QFrame::HLine);
    f->setFrameShadow(QFrame::Sunken);
    return f;
  }
}  // namespace

// --- The form -------------------------------------------------------------------------------

void Ui::OpView::setupUi(QWidget* view) {
  view->setObjectName("OpView");
  view->resize(1334, 621);
  view->setWindowTitle("Form");
  horizontalLayout = new QHBoxLayout(view);
  horizontalLayout->setObjectName("horizontalLayout");
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(2, 2, 2, 2);
  verticalLayout = new QVBoxLayout();
  verticalLayout->setObjectName("verticalLayout");
  verticalLayout->setSpacing(0);

  tCompactToolBar* bar = new tCompactToolBar(view);
  _opviewToolbar = bar;
  _opviewToolbar->setObjectName("_opviewToolbar");
  _opviewToolbar->setFrameShape(QFrame::StyledPanel);
  _opviewToolbar->setFrameShadow(QFrame::Raised);
  _opviewToolbar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  horizontalLayout_2 = new QHBoxLayout(_opviewToolbar);
  horizontalLayout_2->setObjectName("horizontalLayout_2");
  horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
  m_addButton = ToolButton(bar, "m_addButton", "Add", ":/icons/doc_plus.png");
  m_addUnfilteredButton =
      ToolButton(bar, "m_addUnfilteredButton", "Add unfiltered", ":/icons/doc_plus.png");
  m_removeButton = ToolButton(bar, "m_removeButton", "Remove", ":/icons/trash.png");
  line_2 = Separator(bar, "line_2");
  m_findButton = ToolButton(bar, "m_findButton", "Find", ":/icons/zoom.png");
  m_showGridButton = ToolButton(bar, "m_showGridButton", "Show/hide grid", ":/icons/cogs.png");
  m_showGridButton->setCheckable(false);
  line_3 = Separator(bar, "line_3");
  m_copyButton = ToolButton(bar, "m_copyButton", "Copy", ":/icons/clipboard_copy.png");
  m_pasteButton = ToolButton(bar, "m_pasteButton", "Paste", ":/icons/clipboard_paste.png");
  m_selectAllButton = ToolButton(bar, "m_selectAllButton", "Select all", ":/icons/magic_wand.png");
  line = Separator(bar, "line");
  m_zoomInButton = ToolButton(bar, "m_zoomInButton", "Zoom in", ":/icons/round_plus.png");
  m_zoomOutButton = ToolButton(bar, "m_zoomOutButton", "Zoom out", ":/icons/round_minus.png");
  // The order of this list is the order of the buttons on the toolbar.
  for (QWidget* w : std::initializer_list<QWidget*>{
           m_addButton, m_addUnfilteredButton, m_removeButton, line_2, m_findButton,
           m_showGridButton, line_3, m_copyButton, m_pasteButton, m_selectAllButton, line,
           m_zoomInButton, m_zoomOutButton}) {
    horizontalLayout_2->addWidget(w);
  }
  // The expanding spacer takes the spare width, so the buttons stay together at the left.
  horizontalLayout_2->addItem(
      new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  bar->compactButtons();
  verticalLayout->addWidget(_opviewToolbar);

  m_hSplitter = new QSplitter(Qt::Horizontal, view);
  m_hSplitter->setObjectName("m_hSplitter");
  m_pageView = new tPageView(m_hSplitter);
  m_pageView->setObjectName("m_pageView");
  QSizePolicy pagePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  // The splitter reads the stretch from the size policy: when the window grows, the extra width
  // goes to the page view first.
  pagePolicy.setHorizontalStretch(2);
  m_pageView->setSizePolicy(pagePolicy);
  m_pageView->setMinimumSize(0, 0);
  m_pageView->setFrameShape(QFrame::StyledPanel);
  m_pageView->setFrameShadow(QFrame::Sunken);
  m_pageView->setBackgroundBrush(QBrush(Qt::black, Qt::NoBrush));
  m_vSplitter = new QSplitter(Qt::Vertical, m_hSplitter);
  m_vSplitter->setObjectName("m_vSplitter");
  m_vSplitter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  m_vSplitter->setFrameShape(QFrame::NoFrame);
  m_pageTree = new tPageTree(m_vSplitter);
  m_storedOpsTree = new QTreeWidget(m_vSplitter);
  m_storedOpsTree->setObjectName("m_storedOpsTree");
  m_storedOpsTree->setColumnCount(2);
  m_storedOpsTree->setHeaderLabels({"Stored operators", "Position"});
  m_storedOpsTree->setFocusPolicy(Qt::ClickFocus);
  m_storedOpsTree->setFrameShape(QFrame::StyledPanel);
  m_storedOpsTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_storedOpsTree->setDropIndicatorShown(false);
  m_storedOpsTree->setDragDropMode(QAbstractItemView::InternalMove);
  m_storedOpsTree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_storedOpsTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_storedOpsTree->setAlternatingRowColors(true);
  m_storedOpsTree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  m_storedOpsTree->setIndentation(0);
  m_storedOpsTree->setRootIsDecorated(false);
  m_storedOpsTree->setItemsExpandable(false);
  // With sorting on, rows move when their text changes, so a row number identifies nothing; rows
  // are found by the operator id stored in them.
  m_storedOpsTree->setSortingEnabled(true);
  m_storedOpsTree->header()->setDefaultSectionSize(150);
  m_storedOpsTree->header()->setMinimumSectionSize(5);
  m_storedOpsTree->header()->setHighlightSections(false);
  verticalLayout->addWidget(m_hSplitter);
  horizontalLayout->addLayout(verticalLayout);
}

// --- Construction and settings --------------------------------------------------------------

OpView::OpView(QWidget* parent) : OpViewUiModule(parent) {
  // A document left by an earlier view is reused; a new one is created only when there is none.
  if (!g_demoDoc) tDemoDoc::Create();
  // Both dialogs are children of the view, so Qt deletes them with it, and they are reused each
  // time they are opened.
  m_captureDlg = new tCaptureDlg(this);
  m_exportDlg = new tExportDlg(this);
  setupUi(this);
  setObjectName(typeName());
  for (QTreeWidget* tree :
       {static_cast<QTreeWidget*>(m_storedOpsTree), static_cast<QTreeWidget*>(m_pageTree)}) {
    tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    tree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  }

  connect(m_addButton, &QToolButton::clicked, m_pageView, &tPageView::_onOpAdd);
  connect(m_addUnfilteredButton, &QToolButton::clicked, m_pageView, &tPageView::_onOpAddUnfiltered);
  connect(m_removeButton, &QToolButton::clicked, m_pageView, &tPageView::_onOpRemoveSelected);
  connect(m_findButton, &QToolButton::clicked, m_pageView, &tPageView::_onFindOps);
  connect(m_showGridButton, &QToolButton::clicked, m_pageView, &tPageView::_onShowGrid);
  connect(m_copyButton, &QToolButton::clicked, m_pageView, &tPageView::_onOpCopy);
  connect(m_pasteButton, &QToolButton::clicked, m_pageView, &tPageView::_onOpPaste);
  connect(m_selectAllButton, &QToolButton::clicked, m_pageView, &tPageView::_onSelectAll);
  connect(m_zoomInButton, &QToolButton::clicked, m_pageView, &tPageView::_onZoomIn);
  connect(m_zoomOutButton, &QToolButton::clicked, m_pageView, &tPageView::_onZoomOut);

  connect(m_pageView, &tPageView::onOpShow, this, &OpView::_onOpShow);
  connect(m_pageView, &tPageView::onOpAdded, this, &OpView::_onOpAdded);
  connect(m_pageView, &tPageView::onOpRemoved, this, &OpView::_onOpRemoved);
  connect(m_pageView, &tPageView::onOpSelected, this, &OpView::_onOpSelected);
  connect(m_pageView, &tPageView::onOpChanged, this, &OpView::_onOpWasChanged);
  connect(m_pageView, &tPageView::onOpGoto, this, &OpView::_onOpGoto);
  connect(m_pageView, &tPageView::onPathOpEdit, this, &OpView::_onPathOpEdit);
  connect(m_pageView, &tPageView::onDemoOpEdit, this, &OpView::_onDemoOpEdit);
  connect(m_pageTree, &tPageTree::OnOpPageAdd, this, &OpView::_onOpPageAdd);
  connect(m_pageTree, &tPageTree::OnOpPageRemove, this, &OpView::_onOpPageRemove);
  connect(m_pageTree, &tPageTree::OnOpPageSwitch, this, &OpView::_onOpPageSwitch);
  connect(m_pageTree, &tPageTree::OnOpPageRenamed, this, &OpView::_onOpPageRenamed);
  connect(m_storedOpsTree, &QTreeWidget::itemSelectionChanged, this,
          &OpView::_onStoredOpTreeSelectionChanged);

  // Never divided, the splitters would keep the trees at their least sizes, the page names
  // cut off: they start with the page tree at its preferred size, the page view taking what
  // is left. Stored below, this is also the division a first start restores.
  const QSize tree = m_pageTree->sizeHint();
  // At a width of 1334 and a preferred tree width of 300 the page view gets 1034. If the tree
  // wanted 900, the remaining 434 would be too little, so both get 900 and the splitter scales
  // them to fit.
  m_hSplitter->setSizes({qMax(width() - tree.width(), tree.width()), tree.width()});
  m_vSplitter->setSizes({tree.height(), m_storedOpsTree->sizeHint().height()});
  // The map holds every key with its value now, the default of a later load.
  OpView::storeSettings();
  applyToolbarSetting();

  tEventManager* events = tEventManager::instance();
  // These are the event types that onEvent has cases for; a new case there needs its type added
  // here.
  for (tEventType type :
       {FileNew, ProjectReset, FileOpen, FileOpenDefault, FileOpenPath, FileSave, FileSaveAs,
        AutoBackup, FileExport, FileCapture, OpGoto, ToolbarSettingsChanged, OpChanged}) {
    events->addListener(type, this);
  }
  // By now the form is built, the signals are connected and the listeners are registered, which
  // adopting needs because it selects a page in the tree.
  if (tMainWnd::instance() && Kept().kept) adoptKeptDocument();
}

OpView::~OpView() {
  tKeptDocument& kept = Kept();
  // Nothing is kept when the main window is already gone, when there are no pages, or when the
  // keeper is still full; in the last case a second document would overwrite the first and lose
  // its scenes.
  if (!tMainWnd::instance() || m_pageMap.isEmpty() || kept.kept) return;
  // A profile switch: the next view takes the document over as it stands.
  kept.kept = true;
  kept.pages = m_pageMap;
  // Read before the scene is detached, since afterwards the page view no longer knows which page
  // it showed.
  kept.shownPage = m_pageView->pageScene() ? m_pageView->pageScene()->getPage() : nullptr;
  // The scenes outlive this view, so the page view lets go of the shown one before it is
  // destroyed.
  m_pageView->setScene(nullptr);
  // The expanded state lives in the tree widget and not in the items, so it has to be collected
  // before they are taken out.
  for (QTreeWidgetItemIterator it(m_pageTree); *it; ++it) {
    if ((*it)->isExpanded()) kept.expanded.append(*it);
  }
  while (m_pageTree->topLevelItemCount()) kept.treeItems.append(m_pageTree->takeTopLevelItem(0));
  kept.projectPath = m_projectPath;
  kept.modified = isWindowModified();
  // The scenes belong to the keeper from here on.
  m_pageMap.clear();
}

// Takes over what the destructor of the previous view left, in the reverse direction: scenes, tree
// items, path, then the shown page and the modified flag.
void OpView::adoptKeptDocument() {
  tKeptDocument& kept = Kept();
  m_pageMap = kept.pages;
  m_pageTree->addTopLevelItems(kept.treeItems);
  // Works only after the items are in the tree, because an item without a tree has no expanded
  // state to set.
  for (QTreeWidgetItem* item : kept.expanded) item->setExpanded(true);
  m_projectPath = kept.projectPath;
  // The flag and the page are copied out because the keeper is emptied before they are used.
  const bool modified = kept.modified;
  tOpPage* shown = kept.shownPage;
  // Empties the keeper without deleting anything: it holds plain pointers, and their owner is now
  // this view.
  kept = tKeptDocument();
  if (shown) m_pageTree->selectPage(shown);
  // Set last, so that nothing done while restoring decides whether the document counts as
  // modified.
  setModified(modified);
}

// Deletes a kept document that no view will take over: its tree items, its scenes and, through
// them, its pages and operators. Does nothing when the keeper is empty.
void OpView::dropKeptDocument() {
  tKeptDocument& kept = Kept();
  if (!kept.kept) return;
  qDeleteAll(kept.treeItems);
  {
    // The inner block ends the batch, and so reconnects the pages once, after the last scene is
    // gone.
    tGuiOpPage::tBatchRemoval batch;
    qDeleteAll(kept.pages);
  }
  kept = tKeptDocument();
}

void OpView::applySettings() {
  m_pageView->setZoom(getFloatSetting("zoom", 1.0f));
  // Only remembered here; openDefaultProject does the loading. The current project's path is kept
  // apart in m_projectPath.
  m_lastProject = getStringSetting("lastProject", QString());
  m_hSplitter->restoreState(getByteArraySetting("hsplitterState", QByteArray()));
  m_vSplitter->restoreState(getByteArraySetting("vsplitterState", QByteArray()));
}

void OpView::storeSettings() {
  setFloatSetting("zoom", m_pageView->getZoom());
  // The project open now becomes the last project of the next start. An untitled document stores
  // an empty path, which makes openDefaultProject fall back to the default project.
  setStringSetting("lastProject", m_projectPath);
  setByteArraySetting("hsplitterState", m_hSplitter->saveState());
  setByteArraySetting("vsplitterState", m_vSplitter->saveState());
}

void OpView::applyToolbarSetting() {
  tMainWnd* wnd = tMainWnd::instance();
  // Without a main window there are no editor settings to ask, and the toolbar stays visible.
  _opviewToolbar->setVisible(!wnd || wnd->getEditorSettings()->enableOpviewToolbar);
}

// --- Events ---------------------------------------------------------------------------------

void OpView::onEvent(tEvent event) {
  switch (event.type) {
    case ProjectReset:
      // Unlike FileNew, this neither asks about unsaved changes nor touches the project path.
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
    case FileCapture:
      captureDemo();
      break;
    case OpGoto:
      _onOpGoto(tID(event.opId));
      break;
    case ToolbarSettingsChanged:
      applyToolbarSetting();
      break;
    case OpChanged:
      // Edits of the other views (parameters, scripts, path keys, sequencer entries) change
      // the document as much as the page view's do; a link set in the parameter view moves
      // an arrow of the shown page.
      if (!m_broadcasting) {
        // The OpChanged this view sends itself also arrives here. It is let through without
        // effect, because _onOpWasChanged marks the document and updates the scene on its own.
        setModified(true);
        if (tGuiOpPage* scene = m_pageView->pageScene()) scene->update();
      }
      break;
    default:
      break;
  }
}

// --- Project file ---------------------------------------------------------------------------

QByteArray OpView::writeProjectText() {
  tXmlDocument doc("tavrin");
  // Must match the version loadProject accepts without asking.
  doc.root->AddAttribute("version")->SetString("5");
  tXmlElement* pages = doc.root->AddChild("pages");
  QList<tGuiOpPage*> scenes = m_pageMap.values();
  // The map is ordered by page address, which differs from run to run; sorting by id gives the
  // same document the same page order in every file.
  std::sort(scenes.begin(), scenes.end(), [](const tGuiOpPage* a, const tGuiOpPage* b) {
    return a->getPage()->id < b->getPage()->id;
  });
  for (const tGuiOpPage* scene : scenes) scene->saveToXml(pages);
  m_pageTree->saveToXml(doc.root);
  QByteArray out;
  // The text of the last write, and a little more, in one block: growing a 17 MB text by
  // doubling copies it a dozen times.
  out.reserve(m_lastTextBytes + m_lastTextBytes / 8);
  doc.Write(out);
  // For example, after a text of 16,000,000 bytes the next write reserves 18,000,000. Before the
  // first write nothing is known and the text grows as usual.
  m_lastTextBytes = out.size();
  return out;
}

// Writes the project to the path and reports failure in a message box, returning false. A backup
// uses the same route but leaves the project path and the modified flag alone, since the user's
// own file is still out of date.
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
    // The block ends the wait cursor before a message box can appear.
    tWaitCursor wait;
    const QByteArray text = writeProjectText();
    // The checks run from left to right, so commit is reached only after a complete write. Without
    // a commit, QSaveFile drops its temporary file and the old project stays in place.
    written =
        file.write(text) == text.size() && file.error() == QFileDevice::NoError && file.commit();
  }
  if (!written) {
    tWriteLog("Failed to save project. Could not write file.");
    tShowMessageBox(this, QMessageBox::Critical, "Error", failure);
    return false;
  }
  if (!backup) setProjectFile(path);
  // Sent for backups too, then with the path of the backup file.
  Broadcast(tEvent(ProjectSaved, path));
  return true;
}

// Everything that can be refused comes first: opening, parsing and the version question all return
// false with the current document untouched. Only then is the old document dropped and the new one
// built. Unsaved changes are not asked about here; callers do that with maybeSave where it is
// wanted.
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
  // A different root element or a missing attribute reads as an empty string, so such a file
  // raises the version question as well.
  const QString version = dom.firstChildElement("tavrin").attribute("version");
  if (version != "5") {
    const QMessageBox::StandardButton answer = tShowMessageBox(
        this, QMessageBox::Warning, "Warning",
        "This project was created using another version of Tavrin Bench.\nDo you want to try "
        "opening this project anyway (could crash)?",
        QMessageBox::Yes | QMessageBox::No);
    // Any answer but Yes, closing the box included, leaves the document as it is.
    if (answer != QMessageBox::Yes) return false;
  }
  {
    tWaitCursor wait;
    // From here there is no way back: the old document is gone.
    resetProject();
    readProject(dom);
    if (m_pageTree->topLevelItemCount() > 0) {
      // Shows the first page in tree order, which need not be the first in the file.
      m_pageTree->selectPage(tPageTree::itemPage(m_pageTree->topLevelItem(0)));
    }
    setProjectFile(path);
  }
  setModified(false);
  // Sent last, when pages, links, scripts and path are all in place for the listeners.
  Broadcast(tEvent(ProjectLoaded, path));
  return true;
}

// Builds the document in stages over an empty one: all pages with their operators, then the links,
// then the scripts, then the tree. A link may point to a page further down in the file, so nothing
// is connected before the last page is read.
void OpView::readProject(const QDomDocument& dom) {
  const QDomElement root = dom.documentElement();
  const QDomElement pages = root.firstChildElement("pages");
  for (QDomElement pe = pages.firstChildElement("page"); !pe.isNull();
       pe = pe.nextSiblingElement("page")) {
    tI32 id;
    tProjectReadInt(pe, "id", id);
    // Id 0 asks for a fresh one and passes unchecked. If two pages carry id 7, the first keeps it
    // and the second is logged and gets a new id, so links by id stay unambiguous.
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
  // Scripts refer to operators by name, so they are compiled after all operators exist and the
  // pages are connected.
  g_demoDoc->CompileScripts();
  // Comes last because the tree's entries stand for pages that must exist by then.
  m_pageTree->loadFromXml(root);
}

// --- Document life -----------------------------------------------------------------------------

void OpView::resetProject() {
  // The null events go out first, while the operators are still alive, so the other views let go
  // of their pointers before anything is deleted. The tree, the shown scene and the scenes
  // themselves follow. Afterwards there are no pages left; callers add a start page or read a
  // project.
  Broadcast(tEvent(OpShow, static_cast<tOp*>(nullptr)));
  Broadcast(tEvent(OpSelected, static_cast<tOp*>(nullptr)));
  // The timeline and the path editor hold operators too.
  Broadcast(tEvent(DemoOpEdit, static_cast<tOp*>(nullptr)));
  Broadcast(tEvent(PathOpEdit, static_cast<tOp*>(nullptr)));
  m_pageTree->clear();
  // Detaches the shown scene and empties the stored-operator list before the scenes are deleted.
  _onOpPageSwitch(nullptr);
  // These ids are shared by all items; left standing, they could match an operator of the next
  // document that has the same id.
  tGuiOp::shownOpId = 0;
  tGuiOp::editedOpId = 0;
  {
    // Reconnects once at the end of the block instead of once per page.
    tGuiOpPage::tBatchRemoval batch;
    qDeleteAll(m_pageMap);
  }
  // The map holds pointers to deleted scenes until this line, so nothing that looks up a scene may
  // come between.
  m_pageMap.clear();
}

void OpView::createStartPage() { m_pageTree->selectPage(createPage("Start page")->getPage()); }

// Makes page, scene and tree item together, without marking the document as modified; a start page
// is no edit by the user.
tGuiOpPage* OpView::createPage(const QString& name) {
  tGuiOpPage* scene = new tGuiOpPage(name);
  m_pageMap.insert(scene->getPage(), scene);
  m_pageTree->addPageItem(scene->getPage());
  return scene;
}

// Makes the path the document's own file and declares the document unchanged against it. An empty
// path means an untitled document, for which save asks for a name.
void OpView::setProjectFile(const QString& path) {
  m_projectPath = path;
  setModified(false);
  Broadcast(tEvent(ProjectFileChanged, path));
}

void OpView::setModified(bool modified) {
  setWindowModified(modified);
  // Qt hands a child's set to its window but never a clear; the main window's close prompt
  // reads its own flag.
  if (tMainWnd* wnd = tMainWnd::instance()) wnd->setWindowModified(modified);
}

// --- File commands ----------------------------------------------------------------------------

bool OpView::maybeSave() {
  // The main window also carries the code view's edits, which live in the project too.
  const tMainWnd* wnd = tMainWnd::instance();
  if (!isWindowModified() && !(wnd && wnd->isWindowModified())) return true;
  const QMessageBox::StandardButton answer = tShowMessageBox(
      this, QMessageBox::Warning, "Warning",
      "The document has been modified.\nDo you want to save your changes?",
      QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Discard);
  // The outcome of the save decides: if it fails, or the user cancels the file dialog, the calling
  // command stops and no changes are lost.
  if (answer == QMessageBox::Save) return save();
  // Cancel returns false and stops the command; only Discard goes on without saving.
  return answer == QMessageBox::Discard;
}

bool OpView::save() {
  return m_projectPath.isEmpty() ? saveAs() : saveProject(m_projectPath, false);
}

bool OpView::saveAs() {
  const QString path = tGetSaveFileName(this, m_projectPath, kProjectFilter);
  // An empty path means the dialog was cancelled. The project path changes only after a successful
  // write, in saveProject.
  if (path.isEmpty()) return false;
  return saveProject(path, false);
}

void OpView::newProject() {
  // The question comes before anything is torn down, so Cancel leaves the document intact.
  if (!maybeSave()) return;
  resetProject();
  createStartPage();
  setModified(false);
  setProjectFile(QString());
}

void OpView::openProject() {
  if (!maybeSave()) return;
  // Cancelling here also keeps the current document, even if its changes were to be discarded.
  const QString path = tGetOpenFileName(this, QString(), kProjectFilter);
  if (!path.isEmpty()) loadProject(path);
}

void OpView::openProjectPath(const QString& path) {
  if (maybeSave()) loadProject(path);
}

// Tries the last project, then default.tprj beside the program, then falls back to a start page.
// It does not ask about unsaved changes.
void OpView::openDefaultProject() {
  // A last project that was moved or deleted is passed over without a message; one that exists but
  // fails to load reports its error and the default project is tried next.
  if (!m_lastProject.isEmpty() && QFileInfo(m_lastProject).isFile() && loadProject(m_lastProject)) {
    return;
  }
  const QString path = QCoreApplication::applicationDirPath() + "/default.tprj";
  // A damaged default project leaves the document empty: the start page stands in.
  if (!(QFileInfo(path).exists() && loadProject(path)) && m_pageMap.isEmpty()) createStartPage();
}

void OpView::autoBackup() {
  // An unchanged document gets no backup.
  if (!isWindowModified()) return;
  const QString folder = QDir(QCoreApplication::applicationDirPath()).absolutePath() + "/backups";
  // mkpath also succeeds when the folder already exists, so only a real failure ends here.
  if (!QDir().mkpath(folder)) {
    tShowMessageBox(this, QMessageBox::Warning, "Warning",
                    "Couldn't save automatic backup in backups folder!");
    return;
  }
  const QString base =
      m_projectPath.isEmpty() ? QStringLiteral("untitled") : QFileInfo(m_projectPath).baseName();
  // The time down to the second keeps earlier backups from being replaced. baseName stops at the
  // first dot, so intro.v2.tprj is backed up under a name starting with intro-.
  const QString name =
      base + tCurrentDateTime().toString("-yyyyMMdd-hhmmss") + QStringLiteral(".tprj");
  saveProject(folder + "/" + name, true);
}

void OpView::exportDemo() {
  // Set at each opening, because the dialog lives as long as the view while the project path
  // changes.
  m_exportDlg->setProjectPath(m_projectPath);
  tExecDialog(*m_exportDlg);
}

void OpView::captureDemo() {
  // Collects the operators of all pages whose result is a demo and which have no error; the dialog
  // opens only if there is at least one.
  tArray<tOp*> demos;
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* op : page->ops) {
      if (op->error == tOpError::None && op->GetResultType() == tU16(tOpResultType::Demo)) {
        demos.Append(op);
      }
    }
  }
  if (demos.count == 0) {
    tShowMessageBox(this, QMessageBox::Information, "Information",
                    "There are no demo operators in this project or they have errors!");
    return;
  }
  m_captureDlg->setDemoOps(demos);
  tExecDialog(*m_captureDlg);
}

// --- Page view and page tree signals ----------------------------------------------------------

tPoint OpView::getInsertPosition() const {
  // Without a shown page the answer is cell (0, 0).
  tGuiOpPage* scene = m_pageView->pageScene();
  return scene ? scene->getInsertAt() : tPoint(0, 0);
}

void OpView::_onOpShow(tOp* op) {
  // An operator of another type, or null, sends a null DemoOpShow, so listeners do not keep an
  // earlier demo while something else is shown.
  const bool demo = op && op->GetResultType() == tU16(tOpResultType::Demo);
  Broadcast(tEvent(DemoOpShow, demo ? op : static_cast<tOp*>(nullptr)));
  Broadcast(tEvent(OpShow, op));
}

void OpView::_onOpAdded(tOp* op) {
  setModified(true);
  m_pageTree->updateOpCounts();
  Broadcast(tEvent(OpAdded, op));
}

// Runs while the operator still exists, so listeners can read it as they drop their pointers to
// it.
void OpView::_onOpRemoved(tOp* op) {
  Broadcast(tEvent(OpRemoved, op));
  // An operator without a row gives null, which delete ignores. Deleting a tree item also takes it
  // out of the tree.
  if (op) delete findStoredOp(op->id);
  setModified(true);
  // Announced before it goes, the operator is still on its page.
  m_pageTree->updateOpCounts(op);
}

void OpView::_onOpSelected(tOp* op) { Broadcast(tEvent(OpSelected, op)); }

void OpView::_onOpWasChanged(tOp* op, tInt paramIdx) {
  // The range check comes before the index into the descriptor. A paramIdx of -1 stands for a
  // change to the operator as a whole and is handled separately.
  const bool link = op && paramIdx >= 0 && tU32(paramIdx) < kOpMaxParams &&
                    op->descriptor->params[paramIdx].type == tParamType::Link;
  if (paramIdx == -1 || link) {
    // Only changes visible on the page need a redraw: the operator itself or a link, whose arrow
    // moves. Other parameter values leave the picture as it is.
    if (tGuiOpPage* scene = m_pageView->pageScene()) scene->update();
  }
  // Holds during the broadcast only, so that onEvent can tell this view's own OpChanged from one
  // sent by another view.
  m_broadcasting = true;
  Broadcast(tEvent(OpChanged, op));
  m_broadcasting = false;
  if (paramIdx == -1) {
    if (!op) {
      // Several operators changed at once (moves, links, pastes): the whole list again.
      refillStoredOps();
    } else {
      // Brings one row in line with the user name: a cleared name removes the row, an existing row
      // is rewritten, and a newly named operator gets a row if it is on the shown page.
      QTreeWidgetItem* item = findStoredOp(op->id);
      if (item && !op->userName.c_str()[0]) {
        delete item;
      } else if (item) {
        setStoredOpItem(item, op);
      } else if (op->userName.c_str()[0] && m_pageView->pageScene() &&
                 op->page == m_pageView->pageScene()->getPage()) {
        // Constructing the item with the tree as parent already inserts it.
        setStoredOpItem(new QTreeWidgetItem(m_storedOpsTree), op);
      }
    }
  }
  setModified(true);
}

void OpView::_onOpGoto(tID opId) {
  tOp* op = g_demoDoc ? g_demoDoc->FindOp(opId) : nullptr;
  // An id that no longer belongs to an operator is ignored, as when a row or event refers to a
  // deleted one.
  if (!op || !op->page) return;
  tGuiOpPage* scene = getScene(op->page);
  if (!scene) return;
  m_pageTree->selectPage(op->page);
  // Makes sure the right scene is set even if selecting the page in the tree did not switch it;
  // gotoOp needs the item's own scene in the view.
  if (m_pageView->scene() != scene) m_pageView->setScene(scene);
  scene->update();
  m_pageView->gotoOp(scene->findGuiOp(opId));
}

void OpView::_onPathOpEdit(tOp* op) { Broadcast(tEvent(PathOpEdit, op)); }
void OpView::_onDemoOpEdit(tOp* op) { Broadcast(tEvent(DemoOpEdit, op)); }

// The new page goes back to the page tree through the reference. No tree item is added here,
// unlike in createPage.
void OpView::_onOpPageAdd(tOpPage*& opPage) {
  tGuiOpPage* scene = new tGuiOpPage(QStringLiteral("New page"));
  m_pageMap.insert(scene->getPage(), scene);
  opPage = scene->getPage();
  setModified(true);
}

void OpView::_onOpPageRemove(tOpPage* opPage) {
  tGuiOpPage* scene = getScene(opPage);
  // A page without a scene in this view is ignored.
  if (!scene) return;
  // The other views keep plain pointers to shown, selected and edited operators.
  const tArray<tOp*> ops = opPage->ops;
  for (tOp* op : ops) Broadcast(tEvent(OpRemoved, op));
  // The view lets go of the scene before it is deleted, and the stored-operator list is emptied
  // with it.
  if (m_pageView->scene() == scene) _onOpPageSwitch(nullptr);
  // Taken out first, so the map never holds a deleted scene; deleting the scene then removes the
  // page and its operators from the document.
  m_pageMap.remove(opPage);
  delete scene;
  setModified(true);
}

void OpView::_onOpPageSwitch(tOpPage* opPage) {
  tGuiOpPage* scene = opPage ? getScene(opPage) : nullptr;
  // Null, or a page this view has no scene for, leaves the view and the list empty.
  if (!scene) {
    m_storedOpsTree->clear();
    m_pageView->setScene(nullptr);
    return;
  }
  // Selecting the shown page again changes nothing and so keeps the scroll position.
  if (m_pageView->scene() == scene) return;
  m_pageView->setScene(scene);
  // Follows setScene, because the position belongs to the new scene; it is the one stored at that
  // page's last paint.
  m_pageView->setScrollPos(scene->getViewScrollPos());
  scene->update();
  refillStoredOps();
}

void OpView::_onOpPageRenamed(tOpPage*) { setModified(true); }

// --- Stored-operator list -----------------------------------------------------------------------

void OpView::setStoredOpItem(QTreeWidgetItem* item, tOp* op) {
  item->setText(0, tProjectDisplayText(op->userName.c_str()));
  // The position is stored as text, for example 12/3 for column 12 and row 3, and sorts as text:
  // 10/2 comes before 9/2.
  item->setText(1, QString("%1/%2").arg(op->pos.x).arg(op->pos.y));
  // The id links the row to its operator without a pointer, so a row that outlives its operator
  // can do no more than fail a lookup.
  item->setData(0, Qt::UserRole, QVariant::fromValue(tU32(op->id)));
}

QTreeWidgetItem* OpView::findStoredOp(tID id) const {
  for (int i = 0; i < m_storedOpsTree->topLevelItemCount(); i++) {
    QTreeWidgetItem* item = m_storedOpsTree->topLevelItem(i);
    if (item->data(0, Qt::UserRole).toUInt() == id) return item;
  }
  return nullptr;
}

void OpView::refillStoredOps() {
  // Clearing can change the selection; the handler below ignores an empty one, so refilling never
  // jumps to an operator.
  m_storedOpsTree->clear();
  tGuiOpPage* scene = m_pageView->pageScene();
  if (!scene) return;
  for (tOp* op : scene->getPage()->ops) {
    // Only operators with a user name are listed.
    if (op->userName.c_str()[0]) setStoredOpItem(new QTreeWidgetItem(m_storedOpsTree), op);
  }
}

void OpView::_onStoredOpTreeSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = m_storedOpsTree->selectedItems();
  // Single selection means the first entry is the only one.
  if (!selected.isEmpty()) _onOpGoto(tID(selected.first()->data(0, Qt::UserRole).toUInt()));
}
