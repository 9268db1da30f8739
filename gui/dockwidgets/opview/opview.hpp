#pragma once
// The operator view: the document's operator pages (one tGuiOpPage scene per page, kept in the
// page map), the page tree and the view that shows the current page. It owns the document's
// file life: the project path, the modified flag (the view's window-modified state), and the
// project file's save and load. Registered as "OpView" with the display name "Operators".
// GUI thread only.

#include <QMap>
#include <QString>

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"

class QDomDocument;
class QSplitter;
class tGuiOpPage;
class tOpPage;
class tExportDlg;
class tPageTree;
class tPageView;

tUI_MODULE_BASE(OpView)

    class OpView : public OpViewUiModule,
                   public tEventListener {
  Q_OBJECT
 public:
  // Creates the document when none exists yet.
  explicit OpView(QWidget* parent);
  // Leaves the page scenes and the document's pages alone (they belong to the document).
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

  // Deletes every page scene with its operators and document page; empties the tree.
  void resetProject();
  void createStartPage();
  // A new document page with its scene (in the page map) and its tree item.
  tGuiOpPage* createPage(const QString& name);
  void setProjectFile(const QString& path);
  QString getProjectFile() const { return m_projectPath; }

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
  tExportDlg* getExportDlg() const { return m_exportDlg; }

  tPageTree* getPageTree() const { return m_pageTree; }
  tPageView* getPageView() const { return m_pageView; }
  const QMap<tOpPage*, tGuiOpPage*>& getPageMap() const { return m_pageMap; }
  tGuiOpPage* getScene(tOpPage* page) const { return m_pageMap.value(page, nullptr); }

  // The insert cell (column, row) of the page scene the page view shows; (0, 0) without one.
  tPoint getInsertPosition() const;

 private slots:
  void _onOpPageAdd(tOpPage*& opPage);
  // Every operator of the page is announced with OpRemoved before the scene deletes it.
  void _onOpPageRemove(tOpPage* opPage);
  void _onOpPageSwitch(tOpPage* opPage);
  void _onOpPageRenamed(tOpPage* opPage);

 private:
  // Reads the parsed document; the checks have passed.
  void readProject(const QDomDocument& dom);

  QMap<tOpPage*, tGuiOpPage*> m_pageMap;  // one scene per document page; scenes not parented
  QString m_lastProject;                  // the "lastProject" setting, used by the default open
  QString m_projectPath;                  // empty for a new document
  QSplitter* m_hSplitter;
  tPageView* m_pageView;
  tPageTree* m_pageTree;
  tExportDlg* m_exportDlg;  // child of the view, reused for every export

  tUI_MODULE(OpView)
};
