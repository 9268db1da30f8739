#pragma once
// The operator view: the document's operator pages (one tGuiOpPage scene per page, kept in the
// page map), the page tree, the stored-operator list and the view that shows the current page.
// It owns the document's file life: the project path, the modified flag (the view's
// window-modified state, mirrored onto the main window's, whose close prompt reads it), the
// project file's save and load, backups, export and capture. It turns the page view's and the
// page tree's signals into broadcasts. Registered as "OpView" with the display name
// "Operators". GUI thread only.

#include <QMap>
#include <QString>

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"
#include "opstacking/op.hpp"

class QDomDocument;
class QFrame;
class QHBoxLayout;
class QSplitter;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;
class tCaptureDlg;
class tGuiOpPage;
class tOpPage;
class tExportDlg;
class tPageTree;
class tPageView;

namespace Ui {
// The form "OpView" (1334 x 621): the toolbar above the page view and, beside it, the page tree
// above the stored-operator list.
class OpView {
 public:
  void setupUi(QWidget* view);

  QHBoxLayout* horizontalLayout;
  QVBoxLayout* verticalLayout;
  QFrame* _opviewToolbar;
  QHBoxLayout* horizontalLayout_2;
  QToolButton* m_addButton;
  QToolButton* m_addUnfilteredButton;
  QToolButton* m_removeButton;
  QFrame* line_2;
  QToolButton* m_findButton;
  QToolButton* m_showGridButton;
  QFrame* line_3;
  QToolButton* m_copyButton;
  QToolButton* m_pasteButton;
  QToolButton* m_selectAllButton;
  QFrame* line;
  QToolButton* m_zoomInButton;
  QToolButton* m_zoomOutButton;
  QSplitter* m_hSplitter;
  tPageView* m_pageView;
  QSplitter* m_vSplitter;
  tPageTree* m_pageTree;
  QTreeWidget* m_storedOpsTree;
};
}  // namespace Ui

tUI_MODULE_BASE(OpView)

    class OpView : public OpViewUiModule,
                   public Ui::OpView,
                   public tEventListener {
  Q_OBJECT
 public:
  // Creates the document when none exists yet. A view created while the main window keeps
  // the scenes of an earlier view (a profile switch) adopts them with the tree, the project
  // path and the modified flag.
  explicit OpView(QWidget* parent);
  // Leaves the page scenes and the document's pages alone (they belong to the document); while
  // a main window lives it hands them, with the tree's items, to the keeper for the next view.
  ~OpView() override;
  void onEvent(tEvent event) override;
  void applySettings() override;
  void storeSettings() override;

  // Writes the whole document through a temporary file that replaces the old one only when
  // every byte was written, so a failure leaves the old file whole. Not a backup: the path
  // becomes the project path and the modified flag is cleared. ProjectSaved in both cases.
  // False (logged, "Couldn't save project file!" shown, modified flag kept) on failure.
  bool saveProject(const QString& path, bool backup);
  // Replaces the document by the file's. False, with the document unchanged, when the file
  // cannot be opened or parsed (the error shown with line and column) or the user declines
  // the version question.
  bool loadProject(const QString& path);
  // The project text of the current document, as saveProject writes it.
  QByteArray writeProjectText();

  // Announces that no operator is shown, selected or edited, empties the tree and deletes
  // every page scene with its operators and document page.
  void resetProject();
  void createStartPage();
  // A new document page with its scene (in the page map) and its tree item.
  tGuiOpPage* createPage(const QString& name);
  void setProjectFile(const QString& path);
  QString getProjectFile() const { return m_projectPath; }
  // The modified flag, on the view and on the main window (when there is one).
  void setModified(bool modified);
  bool isModified() const { return isWindowModified(); }

  // The file commands.
  bool maybeSave();
  bool save();
  bool saveAs();
  void newProject();
  void openProject();
  void openProjectPath(const QString& path);
  void openDefaultProject();
  void autoBackup();
  // Hands the project path to the export dialog and runs it.
  void exportDemo();
  // Hands the demo operators without error to the capture dialog and runs it.
  void captureDemo();
  tExportDlg* getExportDlg() const { return m_exportDlg; }
  tCaptureDlg* getCaptureDlg() const { return m_captureDlg; }

  tPageTree* getPageTree() const { return m_pageTree; }
  tPageView* getPageView() const { return m_pageView; }
  QTreeWidget* getStoredOpsTree() const { return m_storedOpsTree; }
  QFrame* getToolbar() const { return _opviewToolbar; }
  const QMap<tOpPage*, tGuiOpPage*>& getPageMap() const { return m_pageMap; }
  tGuiOpPage* getScene(tOpPage* page) const { return m_pageMap.value(page, nullptr); }

  // The insert cell (column, row) of the page scene the page view shows; (0, 0) without one.
  tPoint getInsertPosition() const;

  // Called by the main window's destructor: deletes what a destroyed view left for the next.
  static void dropKeptDocument();

 private slots:
  void _onOpShow(tOp* op);
  void _onOpAdded(tOp* op);
  void _onOpRemoved(tOp* op);
  void _onOpSelected(tOp* op);
  // op null: a change of several operators (move, link, paste); the stored list is rebuilt.
  void _onOpWasChanged(tOp* op, tInt paramIdx);
  void _onOpGoto(tID opId);
  void _onPathOpEdit(tOp* op);
  void _onDemoOpEdit(tOp* op);
  void _onOpPageAdd(tOpPage*& opPage);
  // Every operator of the page is announced with OpRemoved before the scene deletes it.
  void _onOpPageRemove(tOpPage* opPage);
  void _onOpPageSwitch(tOpPage* opPage);
  void _onOpPageRenamed(tOpPage* opPage);
  void _onStoredOpTreeSelectionChanged();

 private:
  // Reads the parsed document; the checks have passed.
  void readProject(const QDomDocument& dom);
  // The stored-operator list for the page the view shows.
  void refillStoredOps();
  QTreeWidgetItem* findStoredOp(tID id) const;
  void setStoredOpItem(QTreeWidgetItem* item, tOp* op);
  void applyToolbarSetting();
  void adoptKeptDocument();

  QMap<tOpPage*, tGuiOpPage*> m_pageMap;  // one scene per document page; scenes not parented
  QString m_lastProject;                  // the "lastProject" setting, used by the default open
  QString m_projectPath;                  // empty for a new document
  tCaptureDlg* m_captureDlg;              // child of the view, reused for every capture
  tExportDlg* m_exportDlg;                // child of the view, reused for every export
  bool m_broadcasting = false;            // set while the view sends OpChanged itself
  int m_lastTextBytes = 0;                // size of the last project text written

  tUI_MODULE(OpView)
};
