// The page tree inside the operator view: its menu commands and shortcuts, what they ask the
// view to do with the document's pages, and the arrangement they leave.
#include <QApplication>
#include <QTest>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "opstacking/oppage.hpp"
#include "opview_fixture.hpp"

namespace {
// Records the OpRemoved broadcasts (the operators' ids, read while they still exist).
class tRemovedJournal : public tEventListener {
 public:
  // Listening starts at construction and only for OpRemoved, so create the journal right before
  // the command under test. Removals made earlier are then not counted.
  tRemovedJournal() { tEventManager::instance()->addListener(OpRemoved, this); }
  // An event that carries no operator is kept as id 0 rather than skipped, so it still changes the
  // length of the list that the test compares.
  void onEvent(tEvent event) override { ids.push_back(event.op ? event.op->id : 0); }
  std::vector<tID> ids;
};

// The tree's arrangement as "name(child,child)" text, top level separated by spaces.
std::string Shape(QTreeWidgetItem* item) {
  // Column 0 holds the page name. A leaf gives just that name and a parent adds its children
  // recursively, so A holding B and C(D) reads "A(B,C(D))".
  std::string s = item->text(0).toStdString();
  if (item->childCount() == 0) return s;
  s += "(";
  for (int i = 0; i < item->childCount(); i++) {
    if (i) s += ",";
    s += Shape(item->child(i));
  }
  return s + ")";
}
std::string Shape(tPageTree* tree) {
  std::string s;
  for (int i = 0; i < tree->topLevelItemCount(); i++) {
    if (i) s += " ";
    s += Shape(tree->topLevelItem(i));
  }
  return s;
}
}  // namespace

class PageTree : public tOpViewTest {
 protected:
  // The base SetUp has to run first, because the view is used right after it. Showing and
  // activating the window before focusing the tree matters for the key tests, whose shortcuts
  // react only while the tree has focus.
  void SetUp() override {
    tOpViewTest::SetUp();
    tree = view->getPageTree();
    view->resize(900, 600);
    view->show();
    QApplication::setActiveWindow(view);
    tree->setFocus();
  }
  // Matches by page pointer, not by name, so pages with equal names stay distinct. The iterator
  // also walks nested items. The result is null when the page has no item, which Nest does not
  // check for.
  QTreeWidgetItem* ItemOf(tGuiOpPage* scene) {
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
      if (tPageTree::itemPage(*it) == scene->getPage()) return *it;
    }
    return nullptr;
  }
  // Puts the item of a page below the item of another (as a drag would).
  void Nest(tGuiOpPage* child, tGuiOpPage* parent) {
    // A top-level item has a null parent(), so the invisible root stands in for it. takeChild
    // detaches the item with its subtree without deleting it, and this must come before addChild,
    // since Qt does not insert an item that still belongs to a parent.
    QTreeWidgetItem* c = ItemOf(child);
    QTreeWidgetItem* from = c->parent() ? c->parent() : tree->invisibleRootItem();
    ItemOf(parent)->addChild(from->takeChild(from->indexOfChild(c)));
  }
  void Select(tGuiOpPage* scene) { tree->selectPage(scene->getPage()); }

  tPageTree* tree = nullptr;
};

TEST_F(PageTree, PrefersOneHundredFiftyByTwoHundredFiftyPixels) {
  EXPECT_EQ(tree->sizeHint(), QSize(150, 250));
  // A tree of its own, with pages in it, prefers the same.
  tPageTree other;
  AddPage("A");
  AddPage("B");
  EXPECT_EQ(other.sizeHint(), QSize(150, 250));
}

TEST_F(PageTree, MenuHoldsTheFourCommandsWithTheirShortcuts) {
  struct Case {
    const char* text;
    QKeySequence shortcut;
  };
  const Case cases[] = {{"Add new", QKeySequence("a")},
                        {"Remove", QKeySequence(QKeySequence::Delete)},
                        {"Rename", QKeySequence("r")},
                        {"Sort by name", QKeySequence()}};
  for (const Case& c : cases) {
    QAction* action = tree->findAction(c.text);
    ASSERT_NE(action, nullptr) << c.text;
    EXPECT_EQ(action->shortcut(), c.shortcut) << c.text;
    // With widget context the plain letters "a" and "r" trigger commands only while the tree
    // itself has focus, not while another widget of the window takes typing.
    EXPECT_EQ(action->shortcutContext(), Qt::WidgetShortcut) << c.text;
  }
  const QList<QAction*> acts = tree->actions();
  // Five actions are the four commands plus one separator at index 3, so three entries stand above
  // it and one below.
  ASSERT_EQ(acts.size(), 5);
  EXPECT_TRUE(acts[3]->isSeparator());
  // Under this policy Qt builds the context menu from the widget's own actions(), so the list
  // checked above is also what the menu shows.
  EXPECT_EQ(tree->contextMenuPolicy(), Qt::ActionsContextMenu);
}

TEST_F(PageTree, AddNewPlacesTheItemByTheSelection) {
  struct Case {
    const char* name;
    bool selectParent;
    const char* shape;
  };
  const Case cases[] = {{"none selected: top level", false, "A(B) New page"},
                        {"one selected: its last child", true, "A(B,New page)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view->resetProject();
    tGuiOpPage* a = AddPage("A");
    tGuiOpPage* b = AddPage("B");
    Nest(b, a);
    // Collapsed beforehand so that the last check can tell whether the command opened A, which is
    // expected only when the new page goes below it.
    ItemOf(a)->setExpanded(false);
    if (c.selectParent) {
      Select(a);
    } else {
      tree->clearSelection();
    }
    view->setWindowModified(false);
    // The old count doubles as the index of the new page: with A and B present it is 2, and the
    // added page is pages[2] wherever its item sits in the tree.
    const tU32 pages = g_demoDoc->pages.count;
    tree->findAction("Add new")->trigger();

    EXPECT_EQ(Shape(tree), c.shape);
    ASSERT_EQ(g_demoDoc->pages.count, pages + 1);
    tOpPage* added = g_demoDoc->pages[pages];
    EXPECT_STREQ(added->name.c_str(), "New page");
    EXPECT_TRUE(view->isWindowModified());
    // The new page is selected and shown.
    ASSERT_EQ(tree->selectedItems().size(), 1);
    EXPECT_EQ(tPageTree::itemPage(tree->selectedItems()[0]), added);
    ASSERT_NE(view->getScene(added), nullptr);
    EXPECT_EQ(view->getPageView()->scene(), view->getScene(added));
    EXPECT_EQ(ItemOf(a)->isExpanded(), c.selectParent);
  }
}

TEST_F(PageTree, ShortcutsWorkWhileTheTreeHasFocus) {
  tGuiOpPage* a = AddPage("A");
  Select(a);
  QTest::keyClick(tree, Qt::Key_A);
  EXPECT_EQ(Shape(tree), "A(New page)");
  // Adding left the new page selected, so Delete removes that one and not A.
  QTest::keyClick(tree, Qt::Key_Delete);
  EXPECT_EQ(Shape(tree), "A");
  EXPECT_EQ(g_demoDoc->pages.count, 1u);
}

TEST_F(PageTree, SortOrdersEveryLevelAndStaysUnsorted) {
  tGuiOpPage* c = AddPage("c");
  tGuiOpPage* a = AddPage("a");
  tGuiOpPage* b = AddPage("b");
  tGuiOpPage* z = AddPage("z");
  tGuiOpPage* y = AddPage("y");
  tGuiOpPage* x2 = AddPage("x2");
  tGuiOpPage* x1 = AddPage("x1");
  Nest(z, b);
  Nest(y, b);
  Nest(x2, y);
  Nest(x1, y);
  EXPECT_EQ(Shape(tree), "c a b(z,y(x2,x1))");
  tree->findAction("Sort by name")->trigger();
  // Siblings are reordered within their own parent and no item changes level: z,y becomes y,z
  // below b, and x2,x1 becomes x1,x2 below y.
  EXPECT_EQ(Shape(tree), "a b(y(x1,x2),z) c");
  // Later items go where adding puts them, not into sorted places.
  tree->clearSelection();
  // "0" sorts before "a", so finding it at the end shows that the sort was applied once and did
  // not stay switched on.
  AddPage("0");
  EXPECT_EQ(Shape(tree), "a b(y(x1,x2),z) c 0");
  EXPECT_FALSE(tree->isSortingEnabled());
  (void)a;
  (void)c;
}

TEST_F(PageTree, RemovingAnItemKeepsItsNestedPagesInItsPlace) {
  tGuiOpPage* a = AddPage("A");
  tGuiOpPage* b = AddPage("B");
  tGuiOpPage* c = AddPage("C");
  tGuiOpPage* d = AddPage("D");
  tGuiOpPage* e = AddPage("E");
  // The three moves turn the flat list into "A B(C,D(E))". Removing B should lift C and D into its
  // place while E stays below D.
  Nest(c, b);
  Nest(d, b);
  Nest(e, d);
  tGuiOp* op1 = AddOp(b, "Bitmap", "Fill", 0, 0);
  tGuiOp* op2 = AddOp(b, "Bitmap", "Fill", 0, 3);
  ASSERT_TRUE(op1 && op2);
  std::vector<tID> ids = {op1->getOp()->id, op2->getOp()->id};
  // Both id lists are sorted before comparing, so the test does not depend on the order in which
  // the operators are removed.
  std::sort(ids.begin(), ids.end());
  // Read before the command runs, because the page is gone from the document afterwards.
  const tID removedPage = b->getPage()->id;
  Select(b);
  EXPECT_EQ(view->getPageView()->scene(), b);
  view->setWindowModified(false);

  tRemovedJournal removed;
  tree->findAction("Remove")->trigger();

  EXPECT_EQ(Shape(tree), "A C D(E)");
  std::sort(removed.ids.begin(), removed.ids.end());
  EXPECT_EQ(removed.ids, ids);
  EXPECT_FALSE(g_demoDoc->PageExists(removedPage));
  EXPECT_EQ(g_demoDoc->pages.count, 4u);
  EXPECT_EQ(view->getPageMap().size(), 4);
  EXPECT_TRUE(view->isWindowModified());
  // Every page left can still be reached through the tree, and the saved tree names them all.
  for (tGuiOpPage* s : {a, c, d, e}) {
    ASSERT_NE(ItemOf(s), nullptr);
  }
  const std::string text = Save();
  for (tGuiOpPage* s : {a, c, d, e}) {
    EXPECT_NE(text.find("pageid=\"" + std::to_string(s->getPage()->id) + "\""), std::string::npos);
  }
  // B was the page on display, so the view must have switched to another scene. Which one is left
  // open here.
  EXPECT_NE(view->getPageView()->scene(), nullptr);
}

TEST_F(PageTree, RemoveWithoutSelectionDoesNothing) {
  AddPage("A");
  tree->clearSelection();
  tree->findAction("Remove")->trigger();
  EXPECT_EQ(Shape(tree), "A");
  EXPECT_EQ(g_demoDoc->pages.count, 1u);
}

TEST_F(PageTree, OnlyTheNameColumnOfTheSelectedItemRenames) {
  tGuiOpPage* a = AddPage("A");
  tGuiOpPage* b = AddPage("B");
  Select(a);
  std::vector<tOpPage*> renamed;
  QObject::connect(tree, &tPageTree::OnOpPageRenamed, [&](tOpPage* p) { renamed.push_back(p); });
  view->setWindowModified(false);

  // The operator count column is rewritten on every edit of the page.
  ItemOf(a)->setText(1, "7");
  // The refresh also writes to column 1, so neither a direct edit there nor this call may count as
  // a rename.
  tree->updateOpCounts();
  EXPECT_TRUE(renamed.empty());
  EXPECT_FALSE(view->isWindowModified());

  ItemOf(b)->setText(0, "other");  // not selected
  EXPECT_STREQ(b->getPage()->name.c_str(), "B");

  ItemOf(a)->setText(0, "Intro");
  EXPECT_STREQ(a->getPage()->name.c_str(), "Intro");
  // Exactly one signal shows that the edits to the count column and to the unselected B raised
  // none.
  ASSERT_EQ(renamed.size(), 1u);
  EXPECT_EQ(renamed[0], a->getPage());
  EXPECT_TRUE(view->isWindowModified());

  // An empty name is accepted and stored as it is, not rejected or replaced.
  ItemOf(a)->setText(0, "");
  EXPECT_STREQ(a->getPage()->name.c_str(), "");
}

TEST_F(PageTree, RenameOpensTheEditorOnTheSelectedItemOnly) {
  tGuiOpPage* a = AddPage("A");
  tree->clearSelection();
  // Row 0, column 0 is A's name cell. indexWidget gives null for it until an editor is open there,
  // which is how the test sees whether Rename took effect.
  const QModelIndex name = tree->model()->index(0, 0);
  tree->findAction("Rename")->trigger();
  EXPECT_EQ(tree->indexWidget(name), nullptr);
  Select(a);
  tree->findAction("Rename")->trigger();
  EXPECT_NE(tree->indexWidget(name), nullptr);
  EXPECT_EQ(tree->indexWidget(tree->model()->index(0, 1)), nullptr);
}

TEST_F(PageTree, SelectionSwitchesThePageAndCountsFollowThePages) {
  tGuiOpPage* a = AddPage("A");
  tGuiOpPage* b = AddPage("B");
  AddOp(b, "Bitmap", "Fill", 0, 0);
  AddOp(b, "Bitmap", "Fill", 0, 2);
  Select(b);
  EXPECT_EQ(view->getPageView()->scene(), b);
  Select(a);
  EXPECT_EQ(view->getPageView()->scene(), a);
  // The counts are compared only after this explicit refresh, which covers both pages and not just
  // the one on display.
  tree->updateOpCounts();
  EXPECT_EQ(ItemOf(a)->text(1), "0");
  EXPECT_EQ(ItemOf(b)->text(1), "2");
  // With nothing selected the view shows no scene at all, rather than keeping the last page.
  tree->clearSelection();
  EXPECT_EQ(view->getPageView()->scene(), nullptr);
}
