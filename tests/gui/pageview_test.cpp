// The page view's gestures under real mouse events at 96 DPI: moving selections by cells,
// link drags with Ctrl and Alt, right-button menus and bands, hand panning, double-click,
// wheel zoom and the add command.
#include <QScrollBar>
#include <QWheelEvent>
#include <cstring>
#include <functional>

#include "gui/dialogs/addopdlg.hpp"
#include "pageview_fixture.hpp"

namespace {

using PageViewGestures = tPageViewTest;

// Gives "x,y" only. The width is checked separately where a gesture can change it.
std::string Where(const tOp* op) {
  return std::to_string(op->pos.x) + "," + std::to_string(op->pos.y);
}

// A drag moves the whole selection or nothing: if one operator would leave the page or land on a
// foreign one, all stay where they were. The move is refused, not cut short at the edge.
TEST_F(PageViewGestures, SelectionsMoveByWholeCells) {
  struct Case {
    const char* what;
    QPoint start[2];  // two operators of width 3
    int pressed;      // which one the drag starts on
    bool both;        // both selected
    QPoint pixels;    // the drag in scene pixels
    const char* after;
  };
  // The distance is divided by the cell size and cut toward zero: 45 / 20 gives 2, 19 / 20 gives 0
  // and -41 / 20 gives -2, not -3. The cell under the mouse does not count: a press 4 pixels into
  // a cell and a drag of 19 ends in the next cell, yet nothing moves. At the right edge, 190 + 2 +
  // 3 columns would end beyond column 193.
  const Case cases[] = {
      {"45 px right is two cells", {{10, 10}, {30, 30}}, 0, false, {45, 0}, "12,10 30,30"},
      {"19 px is none", {{10, 10}, {30, 30}}, 0, false, {19, 16}, "10,10 30,30"},
      {"down and left", {{10, 10}, {30, 30}}, 0, false, {-41, 35}, "8,12 30,30"},
      {"onto its own selection's cells", {{10, 10}, {13, 10}}, 0, true, {60, 0}, "13,10 16,10"},
      {"onto another operator", {{10, 10}, {13, 10}}, 0, false, {40, 0}, "10,10 13,10"},
      {"past the left edge", {{1, 10}, {30, 30}}, 0, false, {-40, 0}, "1,10 30,30"},
      {"below the last row", {{10, 94}, {30, 30}}, 0, false, {0, 17}, "10,94 30,30"},
      {"the last row sideways", {{10, 94}, {30, 30}}, 0, false, {60, 0}, "13,94 30,30"},
      {"to the last row", {{10, 93}, {30, 30}}, 0, false, {0, 17}, "10,94 30,30"},
      {"past the right edge", {{190, 10}, {30, 30}}, 0, false, {40, 0}, "190,10 30,30"},
  };
  for (const Case& c : cases) {
    // A page for each case, since the operators of the last one would block cells.
    scene = NewPage(c.what);
    tGuiOp* a = Op("Bitmap", "Fill", c.start[0].x(), c.start[0].y(), 3);
    tGuiOp* b = Op("Bitmap", "Fill", c.start[1].x(), c.start[1].y(), 3);
    ASSERT_TRUE(a && b) << c.what;
    if (c.both) b->setSelected(true), a->setSelected(true);
    // Drops whatever the setup reported, so that the journal holds the drag alone.
    journal.clear();
    tGuiOp* pressed = c.pressed == 0 ? a : b;
    // Cell() keeps clear of the resize zones. A press in one of them would start a resize instead.
    const QPointF from = Cell(pressed->getOp()->pos.x, pressed->getOp()->pos.y);
    Drag(from, from + QPointF(c.pixels), Qt::LeftButton);
    EXPECT_EQ(Where(a->getOp()) + " " + Where(b->getOp()), c.after) << c.what;
    // The graphics item must sit exactly on its operator's cell after the drag, also when the move
    // was refused.
    EXPECT_EQ(a->pos(), QPointF(a->getOp()->pos.x * 20, a->getOp()->pos.y * 17)) << c.what;
    // Looking at a is enough: each drag in the table starts on it, so it moves whenever anything
    // does.
    const bool moved =
        Where(a->getOp()) != std::to_string(c.start[0].x()) + "," + std::to_string(c.start[0].y());
    // The press selects and reports at once. The move adds a single report without an operator,
    // however many moved.
    std::vector<std::string> expected = {"selected Fill"};
    if (moved) expected.push_back("changed null -1");
    EXPECT_EQ(journal, expected) << c.what;
  }
}

TEST_F(PageViewGestures, ADragFromAnEdgeZoneResizesInsteadOfMoving) {
  tGuiOp* a = Op("Bitmap", "Fill", 10, 10, 3);
  ASSERT_TRUE(a);
  // Pixel 57 of 60 lies in the right zone, and 6 pixels down is above the bottom zone, so only the
  // width can change.
  const QPointF rightZone(10 * 20 + 57, 10 * 17 + 6);  // the last 9 pixels of its 60
  Drag(rightZone, rightZone + QPointF(40, 0), Qt::LeftButton);
  EXPECT_EQ(Where(a->getOp()), "10,10");
  // 40 pixels are two cells, so the width goes from 3 to 5 while the position stays.
  EXPECT_EQ(a->getOp()->size.x, 5);
  // Reported once, at the release, like a move.
  EXPECT_EQ(journal, (std::vector<std::string>{"selected Fill", "changed Fill -1"}));
}

// The gestures run one after another on the same operator, so a cursor left behind by one of them
// would spoil the hovers that follow it.
TEST_F(PageViewGestures, EdgeCursorsShowOnHoverAfterEveryKindOfClick) {
  tGuiOp* a = Op("Bitmap", "Fill", 10, 10, 3);
  ASSERT_TRUE(a);
  QWidget* vp = pv->viewport();
  const tOp* op = a->getOp();
  // The zones of the operator as it stands (a resize below widens it).
  auto right = [op] { return QPointF((op->pos.x + op->size.x) * 20 - 3, op->pos.y * 17 + 6); };
  // 20 pixels in from the left is far from the right zone, so only the height cursor can apply.
  auto bottom = [op] { return QPointF(op->pos.x * 20 + 20, (op->pos.y + 1) * 17 - 3); };
  // Here both zones overlap, which calls for the diagonal cursor.
  auto corner = [op] {
    return QPointF((op->pos.x + op->size.x) * 20 - 3, (op->pos.y + 1) * 17 - 3);
  };
  const QPointF inside = Cell(10, 10), away = Cell(30, 30);
  // The resize comes last because it changes the operator that the others work on.
  const struct {
    const char* what;
    std::function<void()> gesture;
  } clicks[] = {
      {"none yet", [] {}},
      {"a click on the operator",
       [&] {
         Mouse(QEvent::MouseButtonPress, inside, Qt::LeftButton, Qt::LeftButton);
         Mouse(QEvent::MouseButtonRelease, inside, Qt::LeftButton, Qt::NoButton);
       }},
      {"a click on empty space",
       [&] {
         Mouse(QEvent::MouseButtonPress, away, Qt::LeftButton, Qt::LeftButton);
         Mouse(QEvent::MouseButtonRelease, away, Qt::LeftButton, Qt::NoButton);
       }},
      {"a pan by hand", [&] { Drag(away, away + QPointF(30, 20), Qt::LeftButton); }},
      {"a resize", [&] { Drag(right(), right() + QPointF(20, 0), Qt::LeftButton); }},
  };
  for (const auto& c : clicks) {
    c.gesture();
    // Built after the gesture, so the points follow the new size: the right zone is probed at x
    // 257 before the resize and at x 277 after it.
    const struct {
      QPointF at;
      Qt::CursorShape shape;
    } hovers[] = {{right(), Qt::SizeHorCursor},
                  {bottom(), Qt::SizeVerCursor},
                  {corner(), Qt::SizeFDiagCursor},
                  {inside, Qt::ArrowCursor}};
    for (const auto& h : hovers) {
      tPageHover(pv, h.at);
      EXPECT_EQ(vp->cursor().shape(), h.shape) << c.what << " " << h.at.x() << "," << h.at.y();
    }
    // Leaving the operator must bring the arrow back, whatever zone was last shown.
    tPageHover(pv, away);
    EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor) << c.what << " away";
  }
  // One cell of 20 pixels takes the width from 3 to 4. Without this check a gesture that missed
  // the zone would go unnoticed.
  EXPECT_EQ(op->size.x, 4);  // the resize happened
}

TEST_F(PageViewGestures, PreviewsOutlineWhereTheDragLands) {
  tGuiOp* a = Op("Bitmap", "Fill", 10, 10, 3);
  ASSERT_TRUE(a);
  const QColor highlight = pv->palette().color(QPalette::Highlight);
  const QPointF from = Cell(10, 10);
  Mouse(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  // A move event names no button of its own. The held button is passed in the set of pressed ones.
  // The drag stays open so that the preview can be looked at.
  Mouse(QEvent::MouseMove, from + QPointF(45, 40), Qt::NoButton, Qt::LeftButton);
  QImage image = pv->viewport()->grab().toImage();
  // Two cells right and two down: the outline's top edge, away from the operator itself.
  EXPECT_EQ(image.pixelColor(ToView(QPointF(12 * 20 + 30, 12 * 17))), highlight);
  // The preview is only an outline: 8 pixels below its top edge the highlight colour is absent.
  // The probe at x 270 is also clear of the operator itself, which still covers 200 to 260.
  EXPECT_NE(image.pixelColor(ToView(QPointF(12 * 20 + 30, 12 * 17 + 8))), highlight);
  Mouse(QEvent::MouseButtonRelease, from + QPointF(45, 40), Qt::LeftButton, Qt::NoButton);
  // Moved there: the operator's own body, no outline left.
  EXPECT_EQ(Where(a->getOp()), "12,12");
  // Grabbed again, since the first image shows the state before the release.
  image = pv->viewport()->grab().toImage();
  EXPECT_NE(image.pixelColor(ToView(QPointF(12 * 20 + 30, 12 * 17))), highlight);
}

// A drag with Ctrl or Alt links the operator under the press to a parameter of the one under the
// release. Where a cell is empty, a Store or a Load is created to stand in as source or target.
TEST_F(PageViewGestures, LinkDragsPickTheParameter) {
  struct Case {
    const char* what;
    const char* source[2];  // class and type; null: the drag starts on an empty cell
    const char* target[2];  // null: it ends on an empty cell
    // An empty choice closes the menu. It also stands for cases in which no menu should open, and
    // then the list of expected menus is empty too.
    const char* menuChoice;
    Qt::KeyboardModifiers mods;
    const char* storageName;  // answered to the Alt question; null cancels
    const char* linked;       // the target parameter that names the source, "" for none
    std::vector<std::string> journal;
    std::vector<std::string> menus;
  };
  // One fitting parameter is linked at once and several ask through the menu. When a new operator
  // is needed, its "added" comes before the "changed" of the link. Closing the menu or cancelling
  // the name leaves the link out, but a Store created before the question remains.
  const Case cases[] = {
      {"one fitting parameter: no menu",
       {"Bitmap", "Fill"},
       {"Model", "Heightfield"},
       "",
       Qt::ControlModifier,
       nullptr,
       "Heightmap",
       {"changed null -1"},
       {}},
      {"several: the menu",
       {"Mesh", "Cube"},
       {"Model", "Model"},
       "Mesh 2",
       Qt::ControlModifier,
       nullptr,
       "Mesh 2",
       {"changed null -1"},
       {"Mesh 1,Mesh 2,Mesh 3"}},
      {"several, the menu closed",
       {"Mesh", "Cube"},
       {"Model", "Model"},
       "",
       Qt::ControlModifier,
       nullptr,
       "",
       {},
       {"Mesh 1,Mesh 2,Mesh 3"}},
      {"none fits",
       {"Bitmap", "Fill"},
       {"Mesh", "Cube"},
       "",
       Qt::ControlModifier,
       nullptr,
       "",
       {},
       {}},
      {"onto empty space: a Load",
       {"Bitmap", "Fill"},
       {nullptr, nullptr},
       "",
       Qt::ControlModifier,
       nullptr,
       "Load",
       {"added Load", "changed null -1"},
       {}},
      {"from empty space: a Store first",
       {nullptr, nullptr},
       {"Model", "Heightfield"},
       "",
       Qt::ControlModifier,
       nullptr,
       "Heightmap",
       {"added Store", "changed null -1"},
       {}},
      {"Alt names the source",
       {"Bitmap", "Fill"},
       {nullptr, nullptr},
       "",
       Qt::AltModifier,
       "Rock & Roll",
       "Load",
       {"added Load", "changed null -1"},
       {}},
      {"Alt cancelled: the Store stays, no link",
       {nullptr, nullptr},
       {"Model", "Heightfield"},
       "",
       Qt::AltModifier,
       nullptr,
       "",
       {"added Store"},
       {}},
  };
  for (const Case& c : cases) {
    scene = NewPage(c.what);
    boxes().clear();
    menus.clear();
    textQuestions().clear();
    // A text left over from an earlier case would answer this one's question.
    textAnswers().clear();
    // With nothing queued, the text hook cancels, which is how a null name plays the Cancel
    // button.
    if (c.storageName) textAnswers().push_back(QString::fromUtf8(c.storageName));
    tGuiOp* source = c.source[0] ? Op(c.source[0], c.source[1], 10, 10, 3) : nullptr;
    tGuiOp* target = c.target[0] ? Op(c.target[0], c.target[1], 30, 20, 3) : nullptr;
    // Queued only when a menu is expected. One that opens anyway is recorded as "unexpected: ..."
    // and fails the comparison of menus.
    if (c.menuChoice[0] || !c.menus.empty()) AnswerMenu(c.menuChoice);
    journal.clear();
    Drag(Cell(10, 10), Cell(30, 20), Qt::LeftButton, c.mods);
    EXPECT_EQ(journal, c.journal) << c.what;
    EXPECT_EQ(menus, c.menus) << c.what;
    // The case is recognised by its text, so renaming it in the table means renaming it here.
    const bool none = std::strcmp(c.what, "none fits") == 0;
    EXPECT_EQ(boxes().size(), none ? 1u : 0u) << c.what;
    if (none && !boxes().empty()) {
      EXPECT_EQ(boxes()[0].title, "Error");
      EXPECT_EQ(boxes()[0].text, "No compatible parameter found!");
    }
    // Without a source of its own, the case expects a Store at the cell where the drag began.
    tOp* src = source ? source->getOp() : scene->getPage()->GetOpAt(tPoint(10, 10));
    ASSERT_TRUE(src) << c.what;
    if (!source) {
      EXPECT_STREQ(src->descriptor->name, "Store") << c.what;
    }
    tOp* dst = target ? target->getOp() : scene->getPage()->GetOpAt(tPoint(30, 20));
    std::string linked;
    if (dst) {
      for (tU32 i = 0; i < dst->paramCount; i++) {
        // The type is tested first, so GetLink is called only for link parameters.
        if (dst->GetParamDescriptor(i).type == tParamType::Link && dst->GetLink(i) == src->id) {
          // A Load is written by its type name, not by its parameter's name, to match the table.
          linked = std::strcmp(dst->descriptor->name, "Load") == 0
                       ? "Load"
                       : dst->GetParamDescriptor(i).name;
        }
      }
    }
    EXPECT_EQ(linked, c.linked) << c.what;
    if (c.mods & Qt::AltModifier) {
      ASSERT_EQ(textQuestions().size(), 1u) << c.what;
      // Nothing follows the last bar: the question offers no name to start from.
      EXPECT_EQ(textQuestions()[0], "Enter name|Storage name for source operator:|") << c.what;
      // The name goes to the source operator, also when the source is an existing Fill and the new
      // operator is the Load.
      EXPECT_STREQ(src->userName.c_str(), c.storageName ? c.storageName : "") << c.what;
    }
    // The link drag must hand the view back in rubber band mode, whether it succeeded or was
    // cancelled.
    EXPECT_FALSE(pv->dragMode() != QGraphicsView::RubberBandDrag) << c.what;
  }
}

// Press and release fall on the same cell. The Store made there is then both ends of the drag, so
// no Load is added and no link is reported.
TEST_F(PageViewGestures, ACtrlClickOnAnEmptyCellLeavesALoneStore) {
  Mouse(QEvent::MouseButtonPress, Cell(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  Mouse(QEvent::MouseButtonRelease, Cell(5, 5), Qt::LeftButton, Qt::NoButton, Qt::ControlModifier);
  EXPECT_EQ(journal, (std::vector<std::string>{"added Store"}));
  ASSERT_EQ(scene->getPage()->ops.count, 1u);
  EXPECT_STREQ(scene->getPage()->ops[0]->descriptor->name, "Store");
}

// The right button does two jobs: a press and release on nearly the same spot opens a menu, a
// longer drag draws a selection band.
TEST_F(PageViewGestures, RightClicksOpenMenusAndRightDragsSelect) {
  tGuiOp* a = Op("Misc", "Load", 10, 10, 3);
  tGuiOp* p = Op("Misc", "Path", 10, 20, 3);
  tGuiOp* d = Op("Misc", "Demo", 10, 30, 3);
  tGuiOp* f = Op("Bitmap", "Fill", 20, 10, 3);
  ASSERT_TRUE(a && p && d && f);
  struct Case {
    const char* what;
    QPointF press, release;
    bool keepSelection;  // f selected beforehand as well
    const char* menu;    // "" for none
  };
  // The distance is the sum of both axes: 3,0 and 2,1 make 3 and still count as a click, while 2,2
  // makes 4 and is a band, although its straight length is below 3. Show, Goto and the edit
  // entries depend on a single operator, so a click within a selection of two leaves them out.
  const Case cases[] = {
      {"on a Load", Cell(10, 10), Cell(10, 10) + QPointF(3, 0), false,
       "Show,Goto,Remove,Cut,Copy,Rename,Bypass,Hide"},
      {"on a path", Cell(10, 20), Cell(10, 20), false,
       "Show,Edit path,Remove,Cut,Copy,Rename,Bypass,Hide"},
      {"on a demo", Cell(10, 30), Cell(10, 30), false,
       "Show,Edit timeline,Remove,Cut,Copy,Rename,Bypass,Hide"},
      {"on a plain operator", Cell(20, 10), Cell(20, 10), false,
       "Show,Remove,Cut,Copy,Rename,Bypass,Hide"},
      {"within a selection", Cell(10, 10), Cell(10, 10), true,
       "Remove,Cut,Copy,Rename,Bypass,Hide"},
      {"on empty space", Cell(50, 50), Cell(50, 50) + QPointF(2, 1), false,
       "Add,Add unfiltered,Paste,Remove,Select all,Find,Show grid,Zoom in,Zoom out"},
      {"4 px is a band", Cell(50, 50), Cell(50, 50) + QPointF(2, 2), false, ""},
  };
  for (const Case& c : cases) {
    scene->clearSelection();
    if (c.keepSelection) {
      a->setSelected(true);
      f->setSelected(true);
    }
    menus.clear();
    // The queued empty answer closes the menu again. The band case queues nothing, so a menu there
    // would be recorded as unexpected.
    if (c.menu[0]) AnswerMenu("");
    Mouse(QEvent::MouseButtonPress, c.press, Qt::RightButton, Qt::RightButton);
    Mouse(QEvent::MouseMove, c.release, Qt::NoButton, Qt::RightButton);
    Mouse(QEvent::MouseButtonRelease, c.release, Qt::RightButton, Qt::NoButton);
    // Menus are answered from a zero timer, so pending events have to run before the record is
    // compared.
    QApplication::processEvents();
    EXPECT_EQ(menus, c.menu[0] ? std::vector<std::string>{c.menu} : std::vector<std::string>{})
        << c.what;
    if (c.keepSelection) {
      // A right click on a selected operator must not reduce the selection to that one.
      EXPECT_TRUE(a->isSelected() && f->isSelected()) << c.what;
    }
  }
  // A right drag across two operators selects them by band and opens nothing.
  scene->clearSelection();
  menus.clear();
  // The band runs from 180,155 to 424,363. The Fill at x 400 to 460 is only partly inside and is
  // selected all the same. The Demo in row 30 starts at y 510, out of reach.
  Drag(Cell(9, 9) - QPointF(4, 4), Cell(21, 21), Qt::RightButton);
  QApplication::processEvents();
  EXPECT_TRUE(menus.empty());
  EXPECT_TRUE(a->isSelected());
  EXPECT_TRUE(p->isSelected());
  EXPECT_TRUE(f->isSelected());
  EXPECT_FALSE(d->isSelected());
  // The scene took the right press as a left one for its insert cell.
  Mouse(QEvent::MouseButtonPress, Cell(60, 40), Qt::RightButton, Qt::RightButton);
  // The answer has to be waiting before the release, which completes the click that opens the
  // menu.
  AnswerMenu("");
  Mouse(QEvent::MouseButtonRelease, Cell(60, 40), Qt::RightButton, Qt::NoButton);
  EXPECT_EQ(scene->getInsertAt().x, 60);
  EXPECT_EQ(scene->getInsertAt().y, 40);
  // What the status bar shows as the page position.
  EXPECT_EQ(view->getInsertPosition().x, 60);
  EXPECT_EQ(view->getInsertPosition().y, 40);
}

TEST_F(PageViewGestures, ALeftDragOnEmptySpacePansTheView) {
  Op("Bitmap", "Fill", 0, 0, 3);
  pv->horizontalScrollBar()->setValue(400);
  pv->verticalScrollBar()->setValue(300);
  QApplication::processEvents();
  const QPoint start(300, 200);
  QWidget* vp = pv->viewport();
  // Works in viewport pixels, unlike Mouse(), which takes scene positions. During a pan the scene
  // slides under the mouse, so a fixed scene position would no longer mean the same pixel.
  auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(type, at, vp->mapToGlobal(at), b, bs, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, start + QPoint(30, 20), Qt::NoButton, Qt::LeftButton);
  EXPECT_EQ(vp->cursor().shape(), Qt::ClosedHandCursor);
  send(QEvent::MouseMove, start + QPoint(50, 40), Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, start + QPoint(50, 40), Qt::LeftButton, Qt::NoButton);
  // The view follows the whole way from the press, not just the last step: 400 - 50 gives 350 and
  // 300 - 40 gives 260.
  EXPECT_EQ(pv->horizontalScrollBar()->value(), 350);
  EXPECT_EQ(pv->verticalScrollBar()->value(), 260);
  EXPECT_EQ(vp->cursor().shape(), Qt::ArrowCursor);
  // The same drag with the right button would have selected by band. With the left one the
  // selection stays empty.
  EXPECT_TRUE(scene->selectedItems().isEmpty());
}

TEST_F(PageViewGestures, DoubleClickShowsAndCtrlWheelZooms) {
  tGuiOp* f = Op("Bitmap", "Fill", 4, 4, 3);
  ASSERT_TRUE(f);
  QWidget* vp = pv->viewport();
  const QPoint at = ToView(Cell(4, 4));
  // A real double-click arrives as press, release, double-click, release. The first click is sent
  // too, so the view sees the full sequence.
  QTest::mouseClick(vp, Qt::LeftButton, Qt::NoModifier, at);
  QMouseEvent dbl(QEvent::MouseButtonDblClick, at, vp->mapToGlobal(at), Qt::LeftButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(vp, &dbl);
  QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(tGuiOp::shownOpId, f->getOp()->id);
  ASSERT_FALSE(journal.empty());
  // Only the last entry is compared, because the first click may have left entries of its own.
  EXPECT_EQ(journal.back(), "show Fill");

  auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
    // A delta of 120 is one notch of an ordinary wheel. The pixel delta stays empty, as with a
    // plain mouse.
    QWheelEvent e(QPointF(100, 100), vp->mapToGlobal(QPoint(100, 100)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
  };
  EXPECT_EQ(pv->getZoom(), 1.0f);
  wheel(120, Qt::ControlModifier);
  EXPECT_EQ(pv->getZoom(), 1.15f);
  // The expected value is the float widened to qreal. A double 1.15 would differ in its last
  // digits and fail.
  EXPECT_EQ(pv->transform().m11(), qreal(1.15f));
  wheel(-120, Qt::ControlModifier);
  EXPECT_EQ(pv->getZoom(), 1.0f);  // 1.15f * 0.86956525f is exactly 1 in float
  // Read after the zooming, which can change the scroll position by itself.
  const int before = pv->verticalScrollBar()->value();
  wheel(-120, Qt::NoModifier);  // scrolls
  EXPECT_EQ(pv->getZoom(), 1.0f);
  // Turning the wheel toward the user scrolls down, so the value grows while the zoom stays.
  EXPECT_GT(pv->verticalScrollBar()->value(), before);
}

// The add dialog offers types that fit the operator above the insert cell: below a mesh, those
// that take a mesh, and with nothing above, those that need no input. Shift+A shows both.
TEST_F(PageViewGestures, TheAddCommandFiltersByTheOperatorAbove) {
  tGuiOp* mesh = Op("Mesh", "Cube", 12, 3, 3);
  ASSERT_TRUE(mesh);
  struct Case {
    const char* what;
    tPoint insertAt;
    bool unfiltered;
    const char* cls;  // the class and type the answer picks
    const char* type;
    bool meshRowShown;  // Mesh "Transform": takes a mesh
    bool fillRowShown;  // Bitmap "Fill": needs no input
    const char* added;  // where the operator lands, "" for none
  };
  // The cases share one page, so earlier additions stay and the order matters. From the mesh at
  // 12,3 the search reaches an insert cell three columns to the left, but not four. On the
  // occupied cell the dialog still opens, but the chosen operator is not added.
  const Case cases[] = {
      {"below the mesh", {12, 4}, false, "Mesh", "Transform", true, false, "12,4"},
      {"three columns left of it", {9, 4}, false, "Mesh", "Transform", true, false, "9,4"},
      {"four columns left: nothing above", {8, 4}, false, "Bitmap", "Fill", false, true, "8,4"},
      {"row 0", {0, 0}, false, "Bitmap", "Fill", false, true, "0,0"},
      {"unfiltered", {40, 40}, true, "Mesh", "Transform", true, true, "40,40"},
      {"on an occupied cell", {12, 3}, false, "Bitmap", "Fill", false, true, ""},
  };
  // The hook is a lambda without captures, so the current case and the fixture reach it through
  // statics.
  static const Case* current = nullptr;
  static tPageViewTest* self = nullptr;
  self = this;
  // The dialog is run by the test: it checks what is shown, then chooses by key.
  tSetDialogExecHook([](QDialog& dialog) {
    tAddOpDlg* dlg = qobject_cast<tAddOpDlg*>(&dialog);
    // Another dialog, or one opened while no case is running, is turned down instead of leaving
    // the test waiting.
    if (!dlg || !current) return int(QDialog::Rejected);
    const tOpDescriptor* transform = FindOpDescriptor("Mesh", "Transform");
    const tOpDescriptor* fill = FindOpDescriptor("Bitmap", "Fill");
    // isHidden() asks whether the row itself was hidden. isVisible() would also depend on the
    // dialog being on screen.
    EXPECT_EQ(!dlg->typeRow(transform)->isHidden(), current->meshRowShown) << current->what;
    EXPECT_EQ(!dlg->typeRow(fill)->isHidden(), current->fillRowShown) << current->what;
    // The dialog's corner belongs on the insert cell: for 12,4 that is scene point 240,68, mapped
    // through the view to the screen.
    EXPECT_EQ(dlg->pos(), self->pv->viewport()->mapToGlobal(self->ToView(
                              QPointF(current->insertAt.x * 20, current->insertAt.y * 17))))
        << current->what;
    dlg->OnLabelBtnClick(FindOpDescriptor(current->cls, current->type)->typeId);
    // The click has already set the result, which is returned as if the dialog had been run
    // normally.
    return dlg->result();
  });
  for (const Case& c : cases) {
    current = &c;
    scene->getInsertAt() = c.insertAt;
    journal.clear();
    Key(Qt::Key_A, c.unfiltered ? Qt::ShiftModifier : Qt::NoModifier);
    tOp* added = nullptr;
    for (tOp* op : scene->getPage()->ops) {
      // The mesh is skipped because the last case inserts at its very cell and would otherwise
      // find it as the new operator.
      if (op != mesh->getOp() && op->pos.x == c.insertAt.x && op->pos.y == c.insertAt.y) added = op;
    }
    if (!c.added[0]) {
      EXPECT_FALSE(added) << c.what;
      EXPECT_TRUE(journal.empty()) << c.what;
      // A refused add leaves the insert cell in its row, so another attempt starts from the same
      // place.
      EXPECT_EQ(scene->getInsertAt().y, c.insertAt.y) << c.what;
      continue;
    }
    ASSERT_TRUE(added) << c.what;
    EXPECT_STREQ(added->descriptor->name, c.type) << c.what;
    // The new operator is announced before it is selected, so a listener knows of it by the time
    // the selection names it.
    EXPECT_EQ(journal, (std::vector<std::string>{std::string("added ") + c.type,
                                                 std::string("selected ") + c.type}))
        << c.what;
    EXPECT_EQ(tGuiOp::editedOpId, added->id) << c.what;
    EXPECT_EQ(scene->selectedItems().size(), 1) << c.what;
    // The insert cell moves down one row, from 12,4 to 12,5, so the next add lands below the new
    // operator and is filtered by it.
    EXPECT_EQ(scene->getInsertAt().y, c.insertAt.y + 1) << c.what;
  }
  // The static outlives this test while the table it points into does not, so the pointer is
  // cleared.
  current = nullptr;
  // Hooks stay installed beyond a test. This one rejects each dialog, so none opened later can run
  // the checks above.
  tSetDialogExecHook([](QDialog&) { return int(QDialog::Rejected); });
}

}  // namespace
