#include "gui/dockwidgets/opview/pagetree.hpp"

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
  setSortingEnabled(false);
  connect(this, &QTreeWidget::itemSelectionChanged, this, &tPageTree::OnSelectionChanged);
  connect(this, &QTreeWidget::itemChanged, this, &tPageTree::OnItemChanged);
}

tOpPage* tPageTree::itemPage(const QTreeWidgetItem* item) {
  return item ? static_cast<tOpPage*>(item->data(0, Qt::UserRole).value<void*>()) : nullptr;
}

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
  if (selected.size() == 1) parent = selected.first();
  QTreeWidgetItem* item = newItem(parent, page, tProjectDisplayText(page->name.c_str()));
  if (parent != invisibleRootItem()) parent->setExpanded(true);
  return item;
}

void tPageTree::selectPage(tOpPage* page) {
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it) {
    if (itemPage(*it) == page) {
      setCurrentItem(*it);
      (*it)->setSelected(true);
      return;
    }
  }
}

void tPageTree::updateOpCounts() {
  QTreeWidgetItemIterator it(this);
  for (; *it; ++it) {
    if (tOpPage* page = itemPage(*it)) (*it)->setText(1, QString::number(page->ops.count));
  }
}

void tPageTree::OnItemChanged(QTreeWidgetItem* item, int) {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  if (selected.size() != 1 || selected.first() != item) return;
  tOpPage* page = itemPage(item);
  if (!page) return;
  page->name = item->text(0).toUtf8().constData();
  emit OnOpPageRenamed(page);
}

void tPageTree::OnSelectionChanged() {
  const QList<QTreeWidgetItem*> selected = selectedItems();
  emit OnOpPageSwitch(selected.isEmpty() ? nullptr : itemPage(selected.first()));
}
