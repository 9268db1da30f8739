// The docking container: placing contents in the five drop areas, hiding and showing them,
// removing them, floating them, dragging them onto drop areas, and saving and restoring the
// whole layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QToolButton>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "tests/support/screenshot.hpp"

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/dropoverlay.hpp"
#include "gui/docking/floatingwidget.hpp"
#include "gui/docking/sectionwidget.hpp"
#include "tests/support/dock_layout.hpp"
#include "tests/support/log_capture.hpp"

using namespace ADS;

namespace {

// Fixture around one shown container. Content() makes a named content and files it under its
// container, Add() places it relative to another content's section or to the whole container, and
// Tree() turns the resulting arrangement into a string that the tests compare. Where the container
// argument is null, the fixture's own container is meant, so a test can drive a second container
// through the same helpers.
class DockingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    container.reset(new ContainerWidget);
    // A fixed size, because saved layouts are compared byte by byte and the drag tests compute
    // points from the container's width.
    container->resize(1000, 700);
    container->show();
  }
  void TearDown() override {
    container.reset();
    QApplication::processEvents();
  }

  // Makes a content with a label as title and an empty page, but does not place it. A name already
  // taken in c yields a null pointer, which is filed like the others, so a test must not reuse a
  // name it still needs.
  SectionContent::RefPtr Content(const std::string& name, ContainerWidget* c = nullptr) {
    c = c ? c : container.get();
    QWidget* page = new QWidget;
    page->setObjectName(QString::fromStdString("page_" + name));
    SectionContent::RefPtr sc = SectionContent::newSectionContent(
        QString::fromStdString(name), c, new QLabel(QString::fromStdString(name)), page);
    contents[c][name] = sc;
    return sc;
  }
  // An empty relative gives a null target, which means the container itself. A named one must
  // already be placed in a section, since its section is looked up before the new content is made.
  // Returns the section that received the content.
  SectionWidget* Add(const std::string& name, const std::string& relative, DropArea area,
                     ContainerWidget* c = nullptr) {
    c = c ? c : container.get();
    SectionWidget* target = relative.empty() ? nullptr : c->sectionOf(contents[c][relative]);
    return c->addSectionContent(Content(name, c), target, area);
  }
  // H[...] and V[...] are splitters, (a,b*) is a section with its tabs and * on the current one,
  // {a} is a floating window and {a-} a hidden one, and a lone - means no section. The loop here
  // appends <a> for contents that are hidden without a floating window, in alphabetical order
  // because the map is sorted.
  std::string Tree(ContainerWidget* c = nullptr) {
    c = c ? c : container.get();
    std::string s = tDescribeDockLayout(c, tDockUniqueName, true);
    for (auto& kv : contents[c]) {
      // The null check covers refused contents and names that operator[] added to the map on a
      // mere lookup.
      if (kv.second && !c->isSectionContentVisible(kv.second) && !c->floatingOf(kv.second)) {
        s += " <" + kv.first + ">";
      }
    }
    return s;
  }
  // The default arrangement of the editor, in letters.
  void BuildDefaultLike(ContainerWidget* c = nullptr) {
    // The order of these calls shapes the tree. Render, op and seq first form one vertical
    // splitter, and stats at the right edge then wraps it in a horizontal one. Prof, log and help
    // each go directly below stats, so they end up in reverse order: stats, help, log, prof.
    Add("op", "", CenterDropArea, c);
    Add("render", "", TopDropArea, c);
    Add("seq", "", BottomDropArea, c);
    Add("stats", "", RightDropArea, c);
    Add("code", "op", RightDropArea, c);
    Add("param", "render", RightDropArea, c);
    Add("prof", "stats", BottomDropArea, c);
    Add("log", "stats", BottomDropArea, c);
    Add("help", "stats", BottomDropArea, c);
    Add("path", "seq", RightDropArea, c);
  }

  tLogCapture log;
  std::unique_ptr<ContainerWidget> container;
  // Keyed by container first, since two containers may hold contents of the same name.
  std::map<ContainerWidget*, std::map<std::string, SectionContent::RefPtr>> contents;
};

// What Tree() returns after BuildDefaultLike(): ten sections of one tab each.
const char* const kDefaultTree =
    "H[V[H[(render*),(param*)],H[(op*),(code*)],H[(seq*),(path*)]],V[(stats*),(help*),(log*),(prof*"
    ")]]";

TEST_F(DockingTest, ContentsGoIntoTheFiveAreasOfASectionOrTheContainer) {
  // An area along the direction of the surrounding splitter adds a place to it, and one across it
  // nests a splitter. With V[a,b], top of a gives V[x,a,b], while left of a gives V[H[x,a],b] and
  // left of the container gives H[x,V[a,b]]. The centre of the container and an invalid area on a
  // both add a tab to a's section.
  struct Case {
    const char* relative;  // "" for the container
    DropArea area;
    const char* tree;
  };
  // Start: a above b in one vertical splitter.
  const Case cases[] = {
      {"a", TopDropArea, "V[(x*),(a*),(b*)]"},     {"a", BottomDropArea, "V[(a*),(x*),(b*)]"},
      {"a", LeftDropArea, "V[H[(x*),(a*)],(b*)]"}, {"a", RightDropArea, "V[H[(a*),(x*)],(b*)]"},
      {"a", CenterDropArea, "V[(a,x*),(b*)]"},     {"a", InvalidDropArea, "V[(a,x*),(b*)]"},
      {"", TopDropArea, "V[(x*),(a*),(b*)]"},      {"", BottomDropArea, "V[(a*),(b*),(x*)]"},
      {"", LeftDropArea, "H[(x*),V[(a*),(b*)]]"},  {"", RightDropArea, "H[V[(a*),(b*)],(x*)]"},
      {"", CenterDropArea, "V[(a,x*),(b*)]"},
  };
  for (const Case& c : cases) {
    container.reset(new ContainerWidget);
    // Entries are keyed by the container's address, which a later container can get again. Old
    // entries would then count as its contents and show up in Tree().
    contents.clear();
    Add("a", "", LeftDropArea);  // the first content always opens the first section
    EXPECT_EQ(Tree(), "H[(a*)]");
    // A root with a single section takes the direction of the next placement: H[(a*)] becomes
    // V[(a*),(b*)] without a nested splitter.
    Add("b", "a", BottomDropArea);
    ASSERT_EQ(Tree(), "V[(a*),(b*)]");
    SectionWidget* s = Add("x", c.relative, c.area);
    EXPECT_EQ(Tree(), c.tree) << c.relative << " " << c.area;
    EXPECT_EQ(s, container->sectionOf(contents[container.get()]["x"]));
  }
  container.reset(new ContainerWidget);
  contents.clear();
  BuildDefaultLike();
  EXPECT_EQ(Tree(), kDefaultTree);
}

TEST_F(DockingTest, ContentsAreUniqueByNameAndPlacedOnce) {
  // Made but not placed: the name is taken from here on, before the content is in any section.
  SectionContent::RefPtr a = Content("a");
  {
    // Refused contents leave their widgets with the caller.
    QLabel title;
    // Both widgets live on the stack, so a refusal that deleted or adopted them would end in a
    // double deletion.
    QWidget content;
    EXPECT_FALSE(SectionContent::newSectionContent("a", container.get(), &title, &content));
    EXPECT_FALSE(SectionContent::newSectionContent("", container.get(), &title, &content));
  }
  ASSERT_TRUE(container->addSectionContent(a));
  EXPECT_EQ(container->addSectionContent(a), nullptr);
  ContainerWidget other;
  EXPECT_EQ(other.addSectionContent(a), nullptr);  // of another container
  EXPECT_EQ(Tree(), "H[(a*)]");
}

TEST_F(DockingTest, HiddenContentsReturnToTheirSectionAndTab) {
  Add("a", "", CenterDropArea);
  Add("b", "a", CenterDropArea);
  Add("c", "a", CenterDropArea);
  Add("d", "a", RightDropArea);
  std::vector<std::pair<std::string, bool>> changes;
  QObject::connect(container.get(), &ContainerWidget::sectionContentVisibilityChanged,
                   [&](SectionContent::RefPtr sc, bool v) {
                     changes.push_back({sc->uniqueName().toStdString(), v});
                   });
  // A reference into the map stays valid while other entries are added, so it can be kept through
  // the test.
  auto& c = contents[container.get()];
  ASSERT_EQ(Tree(), "H[(a,b,c*),(d*)]");

  EXPECT_TRUE(container->hideSectionContent(c["b"]));
  EXPECT_FALSE(container->hideSectionContent(c["b"]));  // already hidden
  EXPECT_FALSE(container->isSectionContentVisible(c["b"]));
  EXPECT_EQ(Tree(), "H[(a,c*),(d*)] <b>");
  EXPECT_TRUE(container->showSectionContent(c["b"]));
  EXPECT_FALSE(container->showSectionContent(c["b"]));  // already shown
  // Back at index 1, between a and c, and now the current tab in place of c.
  EXPECT_EQ(Tree(), "H[(a,b*,c),(d*)]");

  // The only content of a section takes the section with it; shown again, it goes beside the
  // neighbour it had (here: right of the first section).
  EXPECT_TRUE(container->hideSectionContent(c["d"]));
  EXPECT_EQ(Tree(), "H[(a,b*,c)] <d>");
  EXPECT_TRUE(container->showSectionContent(c["d"]));
  EXPECT_EQ(Tree(), "H[(a,b*,c),(d*)]");

  // Everything hidden: no section left; showing opens the first one again.
  for (const char* n : {"a", "b", "c", "d"}) container->hideSectionContent(c[n]);
  EXPECT_EQ(Tree(), "- <a> <b> <c> <d>");
  container->showSectionContent(c["c"]);
  EXPECT_EQ(Tree(), "H[(c*)] <a> <b> <d>");

  // One entry for each call that changed something, in call order. The refused second hide and
  // second show of b add none, which leaves nine.
  const std::vector<std::pair<std::string, bool>> expected = {
      {"b", false}, {"b", true},  {"d", false}, {"d", true}, {"a", false},
      {"b", false}, {"c", false}, {"d", false}, {"c", true}};
  EXPECT_EQ(changes, expected);
}

TEST_F(DockingTest, RemovingDestroysTheWidgetsAndFreesTheName) {
  BuildDefaultLike();
  auto& c = contents[container.get()];
  // Removal is tried from three states: op docked, log hidden and help floating.
  container->hideSectionContent(c["log"]);
  container->floatContent(c["help"], QPoint(50, 50));
  for (const char* name : {"op", "log", "help"}) {
    QPointer<QWidget> title = c[name]->titleWidget();
    QPointer<QWidget> page = c[name]->contentWidget();
    ASSERT_TRUE(title && page);
    EXPECT_TRUE(container->removeSectionContent(c[name])) << name;
    // Checked with no event processing in between, so the widgets must be gone when the call
    // returns and not merely scheduled for deletion.
    EXPECT_FALSE(title) << name;
    EXPECT_FALSE(page) << name;
    EXPECT_FALSE(container->removeSectionContent(c[name])) << name;
    EXPECT_FALSE(container->isSectionContentVisible(c[name]));
    // A removed content is neither visible nor floating, so if it stayed in the map Tree() would
    // list it as hidden.
    c.erase(name);
  }
  EXPECT_TRUE(container->floatingWidgets().isEmpty());
  // Code lost its only partner op, so their splitter is gone and code sits directly in the
  // vertical one.
  EXPECT_EQ(Tree(), "H[V[H[(render*),(param*)],(code*),H[(seq*),(path*)]],V[(stats*),(prof*)]]");
  EXPECT_TRUE(Content("op"));  // the name is free again
}

TEST_F(DockingTest, SaveRestoreSaveGivesTheSameBytes) {
  BuildDefaultLike();
  auto& c = contents[container.get()];
  container->addSectionContent(Content("extra"), container->sectionOf(c["stats"]), CenterDropArea);
  // Adding extra made it the current tab. Going back to index 0 gives the state a current tab that
  // differs from the last one added.
  container->sectionOf(c["stats"])->setCurrentIndex(0);
  QApplication::processEvents();
  QSplitter* root = container->rootSplitter();
  // QSplitter spreads any surplus or shortage over its children, so the two numbers must add up to
  // the space it has for the exact values to come back after the restore.
  root->setSizes({640, 356});
  QApplication::processEvents();
  const QByteArray first = container->saveState();
  const std::string tree = Tree();

  // Into the same container...
  ASSERT_TRUE(container->restoreState(first));
  QApplication::processEvents();
  EXPECT_EQ(Tree(), tree);
  // Compared as hex so that a mismatch prints readable text.
  EXPECT_EQ(container->saveState().toHex().toStdString(), first.toHex().toStdString());
  EXPECT_EQ(container->rootSplitter()->sizes(), (QList<int>{640, 356}));

  // ...and into a new one holding the same contents in another arrangement.
  ContainerWidget other;
  // The saved layout holds sizes, so equal bytes can be expected only from a container of the same
  // size.
  other.resize(container->size());
  other.show();
  for (const char* n :
       {"path", "stats", "help", "log", "op", "extra", "render", "param", "prof", "code", "seq"}) {
    Add(n, "", RightDropArea, &other);
  }
  QApplication::processEvents();
  ASSERT_TRUE(other.restoreState(first));
  QApplication::processEvents();
  EXPECT_EQ(Tree(&other), tree);
  EXPECT_EQ(other.saveState().toHex().toStdString(), first.toHex().toStdString());
}

TEST_F(DockingTest, FloatingAndHiddenContentsRoundTrip) {
  BuildDefaultLike();
  auto& c = contents[container.get()];
  container->addSectionContent(Content("tab"), container->sectionOf(c["op"]), CenterDropArea);
  FloatingWidget* f = container->floatContent(c["help"], QPoint(120, 90));
  ASSERT_TRUE(f);
  f->resize(300, 200);
  FloatingWidget* g = container->floatContent(c["code"], QPoint(400, 300));
  ASSERT_TRUE(g);
  container->hideSectionContent(c["code"]);  // a hidden floating window
  container->hideSectionContent(c["tab"]);   // hidden, its section still there
  container->hideSectionContent(c["path"]);  // hidden, its section gone with it
  QApplication::processEvents();
  EXPECT_TRUE(container->isSectionContentVisible(c["help"]));
  EXPECT_FALSE(container->isSectionContentVisible(c["code"]));
  const std::string tree = Tree();
  // Op and seq each stand alone in their row, because code floats and path is hidden. Code is
  // listed as {code-} and not as <code>, since its floating window still exists.
  EXPECT_EQ(tree,
            "H[V[H[(render*),(param*)],(op*),(seq*)],V[(stats*),(log*),(prof*)]] {help} {code-} "
            "<path> <tab>");
  const QByteArray first = container->saveState();

  ContainerWidget other;
  other.resize(container->size());
  other.show();
  // A restore only arranges contents that the container already has, so the same names must be
  // made first.
  BuildDefaultLike(&other);
  Add("tab", "", CenterDropArea, &other);
  QApplication::processEvents();
  ASSERT_TRUE(other.restoreState(first));
  QApplication::processEvents();
  EXPECT_EQ(Tree(&other), tree);
  ASSERT_EQ(other.floatingWidgets().size(), 2);
  FloatingWidget* restored = other.floatingOf(contents[&other]["help"]);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->saveGeometry(), f->saveGeometry());
  EXPECT_EQ(restored->isVisible(), true);
  EXPECT_EQ(other.floatingOf(contents[&other]["code"])->isVisible(), false);
  EXPECT_EQ(other.saveState().toHex().toStdString(), first.toHex().toStdString());

  // The hidden ones come back where they were: "tab" into the op section at its index.
  other.showSectionContent(contents[&other]["tab"]);
  other.showSectionContent(contents[&other]["code"]);
  EXPECT_EQ(Tree(&other),
            "H[V[H[(render*),(param*)],(op,tab*),(seq*)],V[(stats*),(log*),(prof*)]] {help} {code} "
            "<path>");
}

TEST_F(DockingTest, RestoringABadValueKeepsTheLayoutAndLogs) {
  BuildDefaultLike();
  const QByteArray good = container->saveState();
  QByteArray truncated = good.left(good.size() - 9);
  QByteArray badMagic = good;
  // The first byte is the highest of the number: setting it to 1 turns 4919 into 4919 + 16777216 =
  // 16782135, the value expected in the log.
  badMagic[0] = 1;
  QByteArray badCount = good;
  // The index is tied to the saved format. If the fields before the count change in size, it has
  // to move too, or this case damages something else.
  badCount[60 + 8] = 0x7f;  // floating count in the hierarchy
  struct Case {
    const char* what;
    QByteArray bytes;
    // The start of the single line expected in the log, or null where nothing may be logged.
    const char* log;
  };
  const Case cases[] = {
      {"empty", QByteArray(), nullptr},
      {"bad magic", badMagic, "invalid format (magic=16782135)"},
      {"truncated", truncated, "damaged layout"},
      {"bad count", badCount, "damaged layout"},
  };
  for (const Case& c : cases) {
    log.lines.clear();
    EXPECT_FALSE(container->restoreState(c.bytes)) << c.what;
    EXPECT_EQ(Tree(), kDefaultTree) << c.what;
    if (c.log) {
      ASSERT_EQ(log.lines.size(), 1u) << c.what;
      // With position 0, rfind tries only the start of the line, so this is a prefix test.
      EXPECT_EQ(log.lines[0].rfind(c.log, 0), 0u) << log.lines[0];
    } else {
      EXPECT_TRUE(log.lines.empty());
    }
  }
  // Names the container does not have are skipped; its own unnamed contents stay visible.
  ContainerWidget other;
  Add("op", "", CenterDropArea, &other);
  Add("mine", "", RightDropArea, &other);
  ASSERT_TRUE(other.restoreState(good));
  // Of the ten saved names only op exists here, so the saved splitters shrink to its section.
  // Mine, unknown to the saved layout, follows at the right.
  EXPECT_EQ(Tree(&other), "H[(op*),(mine*)]");
}

TEST_F(DockingTest, DropOverlayMapsMarkersToAreas) {
  Add("a", "", CenterDropArea);
  Add("b", "a", RightDropArea);
  QApplication::processEvents();
  DropOverlay* overlay = container->dropOverlay();
  SectionWidget* b = container->sectionOf(contents[container.get()]["b"]);
  for (DropArea area : {TopDropArea, RightDropArea, BottomDropArea, LeftDropArea, CenterDropArea}) {
    // Starts as null here and as b in the loop below, so that areaAt() has to write the target in
    // both cases.
    SectionWidget* target = nullptr;
    EXPECT_EQ(overlay->areaAt(overlay->markerRect(b, area).center(), &target), area);
    EXPECT_EQ(target, b);
  }
  // A null section asks for the markers of the container itself, tested here for its four edges.
  for (DropArea area : {TopDropArea, RightDropArea, BottomDropArea, LeftDropArea}) {
    SectionWidget* target = b;
    EXPECT_EQ(overlay->areaAt(overlay->markerRect(nullptr, area).center(), &target), area);
    EXPECT_EQ(target, nullptr);
  }
  SectionWidget* target = nullptr;
  const QPoint corner = b->mapTo(container.get(), QPoint(60, 60));
  // Being inside a section is not enough; the point has to lie on a marker.
  EXPECT_EQ(overlay->areaAt(corner, &target), InvalidDropArea);
}

// Sends the event straight to w even when the point lies outside it, as happens while a pressed
// widget holds the mouse. The local position is worked out anew for each event, because w may have
// moved with its window. The buttons are those held after the event, so a release passes none.
void Mouse(QWidget* w, QEvent::Type type, const QPoint& global, Qt::MouseButtons buttons) {
  QMouseEvent e(type, w->mapFromGlobal(global), global, Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(DockingTest, DraggingATabFloatsItAndDroppingDocksItAgain) {
  Add("a", "", CenterDropArea);
  Add("b", "a", CenterDropArea);
  Add("c", "a", RightDropArea);
  QApplication::processEvents();
  auto& c = contents[container.get()];
  ASSERT_EQ(Tree(), "H[(a,b*),(c*)]");
  SectionWidget* left = container->sectionOf(c["a"]);
  QWidget* tab = left->contents()[0].titleWidget;
  const QPoint start = tab->mapToGlobal(tab->rect().center());

  // A click makes the tab current and floats nothing.
  Mouse(tab, QEvent::MouseButtonPress, start, Qt::LeftButton);
  Mouse(tab, QEvent::MouseButtonRelease, start, Qt::NoButton);
  EXPECT_EQ(Tree(), "H[(a*,b),(c*)]");

  // Moving inside the tab row floats nothing; leaving it floats the content.
  Mouse(tab, QEvent::MouseButtonPress, start, Qt::LeftButton);
  Mouse(tab, QEvent::MouseMove, start + QPoint(20, 0), Qt::LeftButton);
  EXPECT_TRUE(container->floatingWidgets().isEmpty());
  const QPoint away = left->mapToGlobal(left->rect().center());
  // The title widget that was pressed keeps receiving the events, although its content leaves the
  // section during this very call.
  Mouse(tab, QEvent::MouseMove, away, Qt::LeftButton);
  ASSERT_EQ(container->floatingWidgets().size(), 1);
  FloatingWidget* f = container->floatingWidgets().first();
  EXPECT_EQ(f->data().content, c["a"]);
  EXPECT_TRUE(f->isWindow());
  EXPECT_EQ(Tree(), "H[(b*),(c*)] {a}");
  EXPECT_TRUE(container->dropOverlay()->isVisible());

  // Over the bottom marker of c's section, then released there.
  SectionWidget* right = container->sectionOf(c["c"]);
  const QPoint target =
      container->mapToGlobal(container->dropOverlay()->markerRect(right, BottomDropArea).center());
  Mouse(tab, QEvent::MouseMove, target, Qt::LeftButton);
  EXPECT_EQ(container->dropOverlay()->currentArea(), BottomDropArea);
  EXPECT_EQ(container->dropOverlay()->currentSection(), right);
  Mouse(tab, QEvent::MouseButtonRelease, target, Qt::NoButton);
  EXPECT_EQ(Tree(), "H[(b*),V[(c*),(a*)]]");
  EXPECT_FALSE(container->dropOverlay()->isVisible());
  QApplication::processEvents();

  // A floating window's title drags it; released away from every marker it stays floating,
  // released on the container's left edge marker it docks along the whole left side.
  f = container->floatContent(c["b"], QPoint(30, 30));
  ASSERT_TRUE(f);
  QWidget* handle = f->data().titleWidget;
  f->resize(300, 200);
  const QPoint grab = handle->mapToGlobal(handle->rect().center());
  Mouse(handle, QEvent::MouseButtonPress, grab, Qt::LeftButton);
  // In a container 1000 wide this is (600, 60). It must lie on no marker, or the release would
  // dock b.
  const QPoint nowhere = container->mapToGlobal(QPoint(container->width() / 2 + 100, 60));
  // Taken before the drag, because the window shrinks to its title while it is dragged.
  const QSize open = f->size();
  Mouse(handle, QEvent::MouseMove, grab + QPoint(1, 0), Qt::LeftButton);  // not yet a drag
  EXPECT_EQ(f->pos(), QPoint(30, 30));
  Mouse(handle, QEvent::MouseMove, nowhere, Qt::LeftButton);
  // Shrunk to its title, the window keeps clear above the cursor.
  EXPECT_FALSE(f->data().contentWidget->isVisible());
  EXPECT_LT(f->height(), 40);
  EXPECT_LT(f->geometry().bottom(), nowhere.y() - 50);
  EXPECT_NEAR(f->geometry().center().x(), nowhere.x(), 3);
  const QPoint dropped = f->pos();
  Mouse(handle, QEvent::MouseButtonRelease, nowhere, Qt::NoButton);
  EXPECT_EQ(Tree(), "V[(c*),(a*)] {b}");
  EXPECT_EQ(f->size(), open);  // open again where it was let go
  EXPECT_EQ(f->pos(), dropped);
  EXPECT_TRUE(f->data().contentWidget->isVisible());
  Mouse(handle, QEvent::MouseButtonPress, nowhere, Qt::LeftButton);
  const QPoint leftEdge =
      container->mapToGlobal(container->dropOverlay()->markerRect(nullptr, LeftDropArea).center());
  Mouse(handle, QEvent::MouseMove, leftEdge, Qt::LeftButton);
  Mouse(handle, QEvent::MouseButtonRelease, leftEdge, Qt::NoButton);
  EXPECT_EQ(Tree(), "H[(b*),V[(c*),(a*)]]");
  EXPECT_TRUE(container->floatingWidgets().isEmpty());
}

TEST_F(DockingTest, CloseButtonsHideTheirContent) {
  Add("a", "", CenterDropArea);
  Add("b", "a", CenterDropArea);
  auto& c = contents[container.get()];
  // The button belongs to the section and acts on its current tab, here b, which was added last.
  QToolButton* close = container->sectionOf(c["a"])->findChild<QToolButton*>("closeButton");
  ASSERT_TRUE(close);
  close->click();
  EXPECT_EQ(Tree(), "H[(a*)] <b>");
  FloatingWidget* f = container->floatContent(c["a"], QPoint(10, 10));
  ASSERT_TRUE(f);
  f->findChild<QToolButton*>("closeButton")->click();
  EXPECT_FALSE(container->isSectionContentVisible(c["a"]));
  EXPECT_FALSE(f->isVisible());
  // Closing a floating window only hides it: a keeps its window and is listed as {a-}.
  EXPECT_EQ(Tree(), "- {a-} <b>");
}

TEST_F(DockingTest, AContentAloneInItsSectionComesBackWhereItWas) {
  struct Case {
    const char* start;  // "default" or a smaller arrangement built below
    const char* closed;
    // Without the trailing name of the closed content, which the check below appends.
    const char* hiddenTree;
  };
  const Case cases[] = {
      // Its splitter keeps others: the neighbour after it, or before it when it was last.
      {"default", "stats",
       "H[V[H[(render*),(param*)],H[(op*),(code*)],H[(seq*),(path*)]],"
       "V[(help*),(log*),(prof*)]]"},
      {"default", "log",
       "H[V[H[(render*),(param*)],H[(op*),(code*)],H[(seq*),(path*)]],"
       "V[(stats*),(help*),(prof*)]]"},
      {"default", "prof",
       "H[V[H[(render*),(param*)],H[(op*),(code*)],H[(seq*),(path*)]],"
       "V[(stats*),(help*),(log*)]]"},
      // Its splitter goes with it and the neighbour moves up a level.
      {"default", "render",
       "H[V[(param*),H[(op*),(code*)],H[(seq*),(path*)]],"
       "V[(stats*),(help*),(log*),(prof*)]]"},
      {"default", "path",
       "H[V[H[(render*),(param*)],H[(op*),(code*)],(seq*)],"
       "V[(stats*),(help*),(log*),(prof*)]]"},
      // The root keeps one section, or hands the top over to the neighbour splitter.
      {"pair", "a", "H[(b*)]"},
      {"pair", "b", "H[(a*)]"},
      {"nested", "a", "V[(b*),(c*)]"},
  };
  for (const Case& c : cases) {
    container.reset(new ContainerWidget);
    container->resize(1000, 700);
    container->show();
    contents.clear();
    const std::string start = c.start;
    if (start == "default") {
      BuildDefaultLike();
    } else {
      Add("a", "", CenterDropArea);
      Add("b", "a", RightDropArea);
      // Gives H[(a*),V[(b*),(c*)]]. Closing a makes the inner splitter the root, and showing a
      // again must put a horizontal one back above it.
      if (start == "nested") Add("c", "b", BottomDropArea);
    }
    // Lets the layout settle first, so that the saved sizes are the real ones and can be compared
    // with those after the reopening.
    QApplication::processEvents();
    const std::string before = Tree();
    const QByteArray layout = container->saveState();
    auto& sc = contents[container.get()];
    QToolButton* close = container->sectionOf(sc[c.closed])->findChild<QToolButton*>("closeButton");
    ASSERT_TRUE(close) << c.closed;
    close->click();
    QApplication::processEvents();
    EXPECT_EQ(Tree(), std::string(c.hiddenTree) + " <" + c.closed + ">") << c.closed;
    ASSERT_TRUE(container->showSectionContent(sc[c.closed]));
    QApplication::processEvents();
    EXPECT_EQ(Tree(), before) << c.closed;
    // The same places and sizes as before it was closed.
    EXPECT_EQ(container->saveState().toHex().toStdString(), layout.toHex().toStdString())
        << c.closed;
  }
}

TEST_F(DockingTest, AContentWhoseNeighbourWentTooGoesToTheRightEdge) {
  Add("a", "", CenterDropArea);
  Add("b", "a", BottomDropArea);
  Add("c", "a", RightDropArea);
  auto& c = contents[container.get()];
  ASSERT_EQ(Tree(), "V[H[(a*),(c*)],(b*)]");
  // Hiding a leaves V[(c*),(b*)] with c as the neighbour to return to. Hiding c then leaves b as
  // the neighbour of c.
  container->hideSectionContent(c["a"]);
  container->hideSectionContent(c["c"]);
  EXPECT_EQ(Tree(), "V[(b*)] <a> <c>");
  container->showSectionContent(c["a"]);  // beside c, which is hidden
  // With its neighbour hidden, a goes to the right edge of the container, and the root with its
  // single section turns from vertical to horizontal.
  EXPECT_EQ(Tree(), "H[(b*),(a*)] <c>");
  container->showSectionContent(c["c"]);  // above b, its neighbour when hidden
  EXPECT_EQ(Tree(), "H[V[(c*),(b*)],(a*)]");
}

// A window manager puts a newly mapped main window on top; restored floating windows must
// come up after it and above it, not be shown before it is.
TEST_F(DockingTest, RestoredFloatingWindowsWaitForTheirWindowAndGoAboveIt) {
  BuildDefaultLike();
  container->floatContent(contents[container.get()]["help"], QPoint(120, 90))->resize(200, 150);
  const QByteArray state = container->saveState();
  container.reset();

  QWidget window;
  window.setGeometry(0, 0, 800, 600);
  ContainerWidget* restored = new ContainerWidget(&window);
  restored->resize(800, 600);
  BuildDefaultLike(restored);
  ASSERT_TRUE(restored->restoreState(state));
  FloatingWidget* f = restored->floatingOf(contents[restored]["help"]);
  ASSERT_TRUE(f);
  // The wanted state and the state on screen differ while the main window is hidden. The
  // container's own visibility answer follows the wanted one.
  EXPECT_TRUE(f->isLogicallyVisible());
  EXPECT_FALSE(f->isVisible());
  EXPECT_TRUE(restored->isSectionContentVisible(contents[restored]["help"]));

  window.show();
  window.raise();  // what the window manager does with the new window
  // No events are processed before this check, so showing the main window must bring up the
  // floating one directly.
  EXPECT_TRUE(f->isVisible());
  tSettle();
  // Which window is on top is checked only under X11, after the windows have settled.
  if (QGuiApplication::platformName() == "xcb") {
    EXPECT_EQ(QApplication::topLevelAt(f->geometry().center()), f);
  }
  // Hidden by its close button, it stays hidden when the window is shown again.
  f->findChild<QToolButton*>("closeButton")->click();
  window.hide();
  window.show();
  EXPECT_FALSE(f->isVisible());
}

}  // namespace
