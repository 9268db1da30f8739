#pragma once
// tPageTree: the tree of the document's operator pages in the operator view. Column 0 shows a
// page's name, column 1 its operator count; every item keeps its tOpPage in the user-role data
// of column 0. The hierarchy is the user's own and means nothing to the document: items move
// by drag and drop inside the tree. The tree does not own pages: its context menu ("Add new"
// a, "Remove" Delete, "Rename" r, "Sort by name"; shortcuts only while it has focus) asks the
// operator view through its signals to create, remove, show and rename them. Its arrangement
// is the project file's "pagetree" element. GUI thread only.

#include <QList>
#include <QSet>
#include <QTreeWidget>

class QDomElement;
class tOp;
class tOpPage;
class tXmlElement;

class tPageTree : public QTreeWidget {
  Q_OBJECT
 public:
  explicit tPageTree(QWidget* parent = nullptr);
  // 150 x 250 pixels: where the operator view's splitters start the tree.
  QSize sizeHint() const override { return QSize(150, 250); }

  // A new item for a page of the document: the last child of the one selected item (which is
  // expanded), else at the top level. Not selected.
  QTreeWidgetItem* addPageItem(tOpPage* page);
  // Selects the first item, in tree order, standing for the page.
  void selectPage(tOpPage* page);
  // Rewrites column 1 of every item. leaving, when not null, is an operator announced as
  // removed that its page still holds: it is not counted.
  void updateOpCounts(const tOp* leaving = nullptr);
  // The context-menu action with that text ("Add new", ...), or null.
  QAction* findAction(const QString& text) const;
  // The page an item stands for (null for none).
  static tOpPage* itemPage(const QTreeWidgetItem* item);

  // Appends the "pagetree" element to the root.
  void saveToXml(tXmlElement* root);
  void saveItemToXml(QTreeWidgetItem* item, tXmlElement* parent);
  // Items from the root's first "pagetree" child. Items naming no page of the document, or a
  // page already listed, are skipped with a log line (their children move up a level); then
  // every page still without an item gets one at the top level, so each page can be reached.
  void loadFromXml(const QDomElement& root);
  void loadItemsFromXml(QTreeWidgetItem* parent, const QDomElement& parentElement);

 signals:
  // The receiver creates a document page with its scene and stores it in opPage (null on
  // emission); it leaves it null to refuse.
  void OnOpPageAdd(tOpPage*& opPage);
  // The receiver deletes the page, its scene and its operators.
  void OnOpPageRemove(tOpPage* opPage);
  // Show that page, or none.
  void OnOpPageSwitch(tOpPage* opPage);
  void OnOpPageRenamed(tOpPage* opPage);

 public slots:
  // A change of column 0 of the one selected item renames its page; other changes (the
  // operator counts of column 1) leave it.
  void OnItemChanged(QTreeWidgetItem* item, int column);
  void OnSelectionChanged();
  // Every level, by the column-0 text; the tree stays unsorted afterwards.
  void OnSortByName();
  // Removes the selected pages; the items nested in a removed item take its place, so their
  // pages stay reachable.
  void OnRemovePage();
  void OnRenamePage();
  void OnAddPage();

 private:
  QTreeWidgetItem* newItem(QTreeWidgetItem* parent, tOpPage* page, const QString& name);
  void createActions();

  // The item names of the last save in the file's byte form; the document being written
  // borrows them.
  QList<QByteArray> m_savedNames;
  // While loading: the pages that have an item.
  QSet<tOpPage*> m_listedPages;
};
