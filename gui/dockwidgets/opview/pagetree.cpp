/*
 * Shows the document's pages as a tree of names and operator counts, and lets the user add,
 * remove, rename, sort and nest them. An item holds a bare pointer to its page; the tree creates
 * and deletes items but not pages, and asks for both through signals. Selection drives the page
 * switch: a changed selection, by mouse or from code, ends in OnSelectionChanged, which emits the
 * page to show. Renames arrive the same way, through itemChanged.
 */
#include "gui/dockwidgets/opview/pagetree.hpp"

#include <QAction>
#include <QHeaderView>
#include <QTreeWidgetItemIterator>

#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/oppage.hpp"

tPageTree::tPageTree(QWidget* parent) : QTreeWidget(parent) {
  setObjectName("m_pageTree");
  setColumnCount(2);
  setHeaderLabels({"Pages", "Operators"});
  header()->setDefaultSectionSize(150);
  header()->setMinimumSectionSize(5);
  header()->setSortIndicatorShown(false);
  header()->setSectionResizeMode(QHeaderView::ResizeToContents);
  setFocusPolicy(Qt::ClickFocus);
  setFrameShape(QFrame::StyledPanel);
  setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::InternalMove);
  setDefaultDropAction(Qt::CopyAction);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAlternatingRowColors(true);
  setUniformRowHeights(true);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // With sorting off, items stay where they were inserted or dragged; "Sort by name" orders them
  // once, on request.
  setSortingEnabled(false);
  createActions();
  connect(this, &QTreeWidget::itemSelectionChanged, this, &tPageTree::OnSelectionChanged);
  connect(this, &QTreeWidget::itemChanged, this, &tPageTree::OnItemChanged);
}

void tPageTree::createActions() {
  struct Entry {
    const char* text;
    QKeySequence shortcut;
    void (tPageTree::*slot)();
  };
  const Entry entries[] = {
      {"Add new", QKeySequence("a"), &tPageTree::OnAddPage},
      {"Remove", QKeySequence(QKeySequence::Delete), &tPageTree::OnRemovePage},
      {"Rename", QKeySequence("r"), &tPageTree::OnRenamePage},
      {nullptr, QKeySequence(), nullptr},
      {"Sort by name", QKeySequence(), &tPageTree::OnSortByName},
  };
  for (const Entry& e : entries) {
    QAction* action = new QAction(this);
    if (!e.text) {
      action->setSeparator(true);
    } else {
      action->setText(e.text);
      action->setShortcut(e.shortcut);
      // The bare keys "a" and "r" fire only while the tree itself has focus, so they can still be
      // typed into the name editor.
      action->setShortcutContext(Qt::WidgetShortcut);
      connect(action, &QAction::triggered, this, e.slot);
    }
    addAction(action);
  }
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

// Matches the visible menu text, so relabelling an action in createActions breaks lookups by the
// old text.
QAction* tPageTree::findAction(const QString& text) const {
  for (QAction* a : actions()) {
    if (a->text() == text) return a;
  }
  return nullptr;
}

tOpPage* tPageTree::itemPage(const QTreeWidgetItem* item) {
  return item ? static_cast<tOpPage*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

// The item is filled before it joins the tree; set afterwards, its texts and data would raise
// itemChanged.
QTreeWidgetItem* tPageTree::newItem(QTreeWidgetItem* parent, tOpPage* page, const QString& name) {
  QTreeWidgetItem* item = new QTreeWidgetItem();
  item->setText(0, name);
  item->setText(1, QString::number(page->ops.count));
  item->setData(0, Qt::UserRole, QVariant::fromValue(static_cast<void*>(page)));
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  parent->addChild(item);
  return item;
}

QTreeWidgetItem* tPageTree::addPageItem(tOpPage* page) {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  QTreeWidgetItem* parent = invisibleRootItem();
  // A new page nests under the selected one; without a selection it goes to the top level.
  if (selected.size() == 1) parent = selected.first();
  QTreeWidgetItem* item = newItem(parent, page, tProjectDisplayText(page->name.c_str()));
  if (parent != invisibleRootItem()) parent->setExpanded(true);
  return item;
}

void tPageTree::selectPage(tOpPage* page) {
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it) {
    if (itemPage(*it) == page) {
      // This changes the selection, so OnOpPageSwitch is emitted before the call returns, unless
      // the item was already selected.
      setCurrentItem(*it);
      (*it)->setSelected(true);
      return;
    }
  }
}

void tPageTree::updateOpCounts(const tOp* leaving) {
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it) {
    tOpPage* page = itemPage(*it);
    if (!page) continue;
    // An operator about to go is still counted by its page: with 5 operators, one of them leaving,
    // the tree shows 4.
    const tU32 count = page->ops.count - (leaving && leaving->page == page ? 1 : 0);
    (*it)->setText(1, QString::number(count));
  }
}

void tPageTree::OnItemChanged(QTreeWidgetItem* item, int column) {
  // Column 1 is rewritten with every operator count; only the name column renames.
  if (column != 0) return;
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.size() != 1 || selected.first() != item) return;
  tOpPage* page = itemPage(item);
  if (!page) return;
  // The name is stored before the signal, so receivers already read the new one.
  page->name = item->text(0).toUtf8().constData();
  emit OnOpPageRenamed(page);
}

void tPageTree::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  emit OnOpPageSwitch(selected.isEmpty() ? nullptr : itemPage(selected.first()));
}

void tPageTree::OnSortByName() { sortItems(0, Qt::AscendingOrder); }

void tPageTree::OnRemovePage() {
  // Items are collected first because the loop below moves and deletes them, which must not happen
  // under a running iterator.
  QList<QTreeWidgetItem*> doomed;
  for (QTreeWidgetItemIterator it(this, QTreeWidgetItemIterator::Selected); *it; ++it) {
    doomed.append(*it);
  }
  for (QTreeWidgetItem* item : doomed) {
    // The nested items move up into the removed item's place, in their order.
    QTreeWidgetItem* parent = item->parent() ? item->parent() : invisibleRootItem();
    const int index = parent->indexOfChild(item);
    // Deleting an item deletes its children too, so they are taken out first. For an item at index
    // 2, two children go to 3 and 4 and end at 2 and 3.
    const QList<QTreeWidgetItem*> children = item->takeChildren();
    parent->insertChildren(index + 1, children);
    emit OnOpPageRemove(itemPage(item));
    delete item;
  }
}

void tPageTree::OnRenamePage() {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.size() == 1) editItem(selected.first(), 0);
}

void tPageTree::OnAddPage() {
  tOpPage* page = nullptr;
  // The receiver fills in the page by reference, so it must run before emit returns; a page left
  // null adds no item.
  emit OnOpPageAdd(page);
  if (!page) return;
  QTreeWidgetItem* item = addPageItem(page);
  setCurrentItem(item);
  item->setSelected(true);
}
