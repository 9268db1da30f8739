// Page scenes and operator items: grid geometry by DPI, the insert cell, resizing, stack
// selection, hover cursors, painting of the body and label, and what deleting them does.
#include <QCoreApplication>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QImage>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOptionGraphicsItem>
#include <algorithm>

#include "opview_fixture.hpp"

namespace {

using GuiOpGeometry = tOpViewTest;

// The expected numbers are the 96 DPI values scaled and cut to whole pixels: at 144 DPI a cell
// height of 17 * 1.5 = 25.5 becomes 25, and a zone of 9 * 1.5 = 13.5 becomes 13. Rounding to
// nearest would fail here.
TEST_F(GuiOpGeometry, CellsAndResizeZonesFollowTheDpi) {
  struct {
    qreal dpi;
    int cw, ch, zone;
  } cases[] = {{96, 20, 17, 9}, {120, 25, 21, 11}, {144, 30, 25, 13}};
  for (auto& c : cases) {
    tGuiOpPage::setDpiOverride(c.dpi);
    EXPECT_EQ(tGuiOpPage::cellWidth(), c.cw) << c.dpi;
    EXPECT_EQ(tGuiOpPage::cellHeight(), c.ch) << c.dpi;
    EXPECT_EQ(tGuiOpPage::resizeZoneWidth(), c.zone) << c.dpi;
  }
}

TEST_F(GuiOpGeometry, ItemStandsOnItsCells) {
  struct {
    qreal dpi;
    QPointF pos;
    QSizeF size;
  } cases[] = {{96, {200, 51}, {80, 17}}, {144, {300, 75}, {120, 25}}};
  for (auto& c : cases) {
    // The override comes before the page and item are made, so both take their geometry at this
    // DPI. Cell (10, 3) at 96 DPI then stands at 10 * 20 = 200 and 3 * 17 = 51.
    tGuiOpPage::setDpiOverride(c.dpi);
    tGuiOpPage* scene = AddPage();
    tGuiOp* item = AddOp(scene, "Bitmap", "Fill", 10, 3, 4, 1);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->pos(), c.pos) << c.dpi;
    EXPECT_EQ(item->boundingRect(), QRectF(QPointF(0, 0), c.size)) << c.dpi;
    // The operator is 4 cells wide and 1 high, so width / 4 and height give back one cell. The
    // page is 194 columns by 95 rows, which is 3880 by 1615 at 96 DPI.
    EXPECT_EQ(scene->sceneRect(), QRectF(0, 0, 194 * c.size.width() / 4, 95 * c.size.height()));
  }
}

// With an item, pos is in item coordinates and the event goes straight to that item, without the
// scene's own search for what lies under the mouse. With a null item, pos is in scene coordinates
// and the scene handles the event itself.
void SendMouse(QGraphicsScene* scene, QGraphicsItem* item, QEvent::Type type, QPointF pos,
               Qt::MouseButton button, Qt::KeyboardModifiers mods = Qt::NoModifier) {
  QGraphicsSceneMouseEvent e(type);
  const QPointF scenePos = item ? item->mapToScene(pos) : pos;
  e.setPos(pos);
  e.setScenePos(scenePos);
  e.setButton(button);
  // buttons() tells what is still held after the event, so a release reports none while button()
  // still names the one let go.
  e.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::MouseButtons(button));
  // The button-down positions are set to the position of this same event. On a move they therefore
  // do not hold the point where the drag began.
  e.setButtonDownPos(button, pos);
  e.setButtonDownScenePos(button, scenePos);
  e.setModifiers(mods);
  if (item) {
    scene->sendEvent(item, &e);
  } else {
    QCoreApplication::sendEvent(scene, &e);
  }
}

TEST_F(GuiOpGeometry, ClicksSetTheInsertCell) {
  tGuiOpPage* scene = AddPage();
  // The cases share one scene and run in order: a click that is refused must leave the cell of the
  // last accepted one, here (15, 5). With cells of 20 by 17, a press at (105, 40) falls in column
  // 105 / 20 = 5 and row 40 / 17 = 2.
  struct {
    QPointF press, release;
    Qt::MouseButton button;
    tPoint insert;
  } cases[] = {
      {{105, 40}, {110, 44}, Qt::LeftButton, tPoint(5, 2)},
      {{305, 90}, {305, 90}, Qt::RightButton, tPoint(15, 5)},
      {{10, 10}, {41, 10}, Qt::LeftButton, tPoint(15, 5)},  // moved more than a cell
      {{10, 10}, {10, 28}, Qt::LeftButton, tPoint(15, 5)},
      {{10, 10}, {10, 10}, Qt::MiddleButton, tPoint(15, 5)},
      {{3885, 10}, {3885, 10}, Qt::LeftButton, tPoint(194, 0)},  // beyond the last column
  };
  for (auto& c : cases) {
    SendMouse(scene, nullptr, QEvent::GraphicsSceneMousePress, c.press, c.button);
    SendMouse(scene, nullptr, QEvent::GraphicsSceneMouseRelease, c.release, c.button);
    EXPECT_EQ(scene->getInsertAt().x, c.insert.x) << c.press.x() << "," << c.press.y();
    EXPECT_EQ(scene->getInsertAt().y, c.insert.y) << c.press.x() << "," << c.press.y();
  }
  // getInsertAt() hands out a reference, so the cell can be set directly. Row 94 is the last of
  // the 95 rows, and stepping down from it stays there.
  scene->getInsertAt() = tPoint(3, 93);
  EXPECT_EQ(scene->incInsertAtY(), 94);
  EXPECT_EQ(scene->incInsertAtY(), 94);
}

TEST_F(GuiOpGeometry, EdgeDragsResizeWithinThePage) {
  tGuiOpPage* scene = AddPage();
  tGuiOp* right = AddOp(scene, "Bitmap", "Fill", 190, 10, 1, 1);
  tGuiOp* bottom = AddOp(scene, "Bitmap", "Fill", 20, 94, 3, 1);
  tGuiOp* mid = AddOp(scene, "Bitmap", "Fill", 20, 20, 3, 1);
  ASSERT_TRUE(right && bottom && mid);
  // The item is one cell, 20 wide, with a resize zone of 9, so x = 15 lies in the right zone.
  SendMouse(scene, right, QEvent::GraphicsSceneMousePress, {15, 8}, Qt::LeftButton);
  EXPECT_TRUE(right->isResizing());
  SendMouse(scene, right, QEvent::GraphicsSceneMouseMove, {2000, 8}, Qt::LeftButton);
  // The pointer is 100 cells out, but the width stops at the page edge: 194 columns - column 190 =
  // 4.
  EXPECT_EQ(right->getOp()->size.x, 4);
  SendMouse(scene, right, QEvent::GraphicsSceneMouseRelease, {2000, 8}, Qt::LeftButton);
  EXPECT_FALSE(right->isResizing());

  // At x = 5 the press is outside the right zone of this 60 wide item, so only the height is
  // dragged. The item already stands in the last row, which leaves it no room to grow.
  SendMouse(scene, bottom, QEvent::GraphicsSceneMousePress, {5, 15}, Qt::LeftButton);
  SendMouse(scene, bottom, QEvent::GraphicsSceneMouseMove, {5, 500}, Qt::LeftButton);
  EXPECT_EQ(bottom->getOp()->size.y, 1);
  SendMouse(scene, bottom, QEvent::GraphicsSceneMouseRelease, {5, 500}, Qt::LeftButton);

  // Both edges at once, rounded to the nearest cell; outside the zones nothing resizes.
  SendMouse(scene, mid, QEvent::GraphicsSceneMousePress, {55, 15}, Qt::LeftButton);
  SendMouse(scene, mid, QEvent::GraphicsSceneMouseMove, {109, 42}, Qt::LeftButton);
  // The size follows the pointer's place in the item, not the distance moved: 109 / 20 = 5.45
  // gives 5 and 42 / 17 = 2.47 gives 2. Adding the 54 pixels moved to the old width of 60 would
  // give 5.7 cells instead.
  EXPECT_EQ(mid->getOp()->size.x, 5);
  EXPECT_EQ(mid->getOp()->size.y, 2);
  EXPECT_EQ(mid->boundingRect(), QRectF(0, 0, 100, 34));
  SendMouse(scene, mid, QEvent::GraphicsSceneMouseRelease, {109, 42}, Qt::LeftButton);
  SendMouse(scene, mid, QEvent::GraphicsSceneMousePress, {10, 5}, Qt::LeftButton);
  EXPECT_FALSE(mid->isResizing());
  SendMouse(scene, mid, QEvent::GraphicsSceneMouseRelease, {10, 5}, Qt::LeftButton);
}

TEST_F(GuiOpGeometry, ShiftSelectsTheStack) {
  tGuiOpPage* scene = AddPage();
  tGuiOp* top = AddOp(scene, "Mesh", "Cube", 0, 0, 4, 1);
  tGuiOp* middle = AddOp(scene, "Mesh", "Transform", 0, 1, 4, 1);
  tGuiOp* bottom = AddOp(scene, "Mesh", "Transform", 0, 2, 4, 1);
  tGuiOp* apart = AddOp(scene, "Mesh", "Cube", 10, 0, 4, 1);
  ASSERT_TRUE(top && middle && bottom && apart);
  // Shift alone adds the operators above the clicked one, Shift with Ctrl those below it. The
  // operator standing apart must stay unselected in both cases.
  struct {
    Qt::KeyboardModifiers mods;
    bool top, bottom;
  } cases[] = {{Qt::ShiftModifier, true, false},
               {Qt::ShiftModifier | Qt::ControlModifier, false, true}};
  for (auto& c : cases) {
    // Without this the operator selected in the first case would still count in the second.
    scene->clearSelection();
    SendMouse(scene, middle, QEvent::GraphicsSceneMousePress, {20, 8}, Qt::LeftButton, c.mods);
    EXPECT_TRUE(middle->isSelected());
    EXPECT_EQ(top->isSelected(), c.top);
    EXPECT_EQ(bottom->isSelected(), c.bottom);
    EXPECT_FALSE(apart->isSelected());
    // The visited marks live on the operators and outlast the click, so the selection must leave
    // them at 0 on each page of the document.
    for (tOpPage* p : g_demoDoc->pages) {
      for (tOp* o : p->ops) EXPECT_EQ(o->visited, 0);
    }
  }
}

TEST_F(GuiOpGeometry, HoverCursorShowsTheResizeZone) {
  tGuiOpPage* scene = AddPage();
  // The cursor is read from a view's viewport, so the scene needs a view before the hover events
  // are sent.
  QGraphicsView graphicsView(scene);
  tGuiOp* item = AddOp(scene, "Bitmap", "Fill", 0, 0, 4, 1);
  ASSERT_TRUE(item);
  // The item is 80 by 17 with zones of 9, so the right zone starts near x = 71 and the bottom one
  // near y = 8. The arrow case comes last and so also shows that a resize cursor is taken back.
  struct {
    QPointF pos;
    Qt::CursorShape shape;
  } cases[] = {{{75, 14}, Qt::SizeFDiagCursor},
               {{75, 3}, Qt::SizeHorCursor},
               {{30, 14}, Qt::SizeVerCursor},
               {{30, 3}, Qt::ArrowCursor}};
  for (auto& c : cases) {
    QGraphicsSceneHoverEvent e(QEvent::GraphicsSceneHoverMove);
    e.setPos(c.pos);
    scene->sendEvent(item, &e);
    // On the viewport, where the page view's own cursors live too.
    EXPECT_EQ(graphicsView.viewport()->cursor().shape(), c.shape) << c.pos.x() << "," << c.pos.y();
  }
}

using GuiOpPainting = tOpViewTest;

// Draws an item alone into an image of its own size, without a scene or view drawing around it.
// The bounding rectangle starts at (0, 0), so image pixels are item coordinates; a 4 by 1 operator
// gives 80 by 17 pixels at 96 DPI.
QImage Paint(tGuiOp* item) {
  const QRectF r = item->boundingRect();
  QImage image(r.size().toSize(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  QStyleOptionGraphicsItem option;
  // A default option has an empty exposed rectangle; paint code that limits itself to it would
  // draw nothing.
  option.exposedRect = r;
  item->paint(&painter, &option, nullptr);
  return image;
}

TEST_F(GuiOpPainting, ErrorsAndBypassStripes) {
  tGuiOpPage* scene = AddPage();
  tGuiOp* lonely = AddOp(scene, "Mesh", "Transform", 0, 10, 4, 1);  // no input: an error
  ASSERT_TRUE(lonely);
  ASSERT_NE(lonely->getOp()->error, tOpError::None);
  EXPECT_EQ(Paint(lonely).pixelColor(75, 2), QColor(180, 50, 50));

  // Hidden wins over bypassed: an operator that is both gets no stripes.
  struct {
    bool bypassed, hidden, stripes;
  } cases[] = {{true, false, true}, {true, true, false}, {false, false, false}};
  int row = 20;
  for (auto& c : cases) {
    tGuiOp* fill = AddOp(scene, "Bitmap", "Fill", 0, row++, 4, 1);
    ASSERT_TRUE(fill);
    fill->getOp()->bypassed = c.bypassed;
    fill->getOp()->hidden = c.hidden;
    const QImage image = Paint(fill);
    // In the striped case each of the three pixels must be white; in the others none of them may
    // be.
    for (int x : {10, 12, 14}) {
      EXPECT_EQ(image.pixelColor(x, 3) == QColor(Qt::white), c.stripes)
          << x << " bypassed " << c.bypassed << " hidden " << c.hidden;
    }
  }
}

TEST_F(GuiOpPainting, LabelsOfLoadOperators) {
  tGuiOpPage* scene = AddPage();
  tGuiOp* named = AddOp(scene, "Bitmap", "Fill", 0, 0);
  tGuiOp* plain = AddOp(scene, "Bitmap", "Fill", 10, 0);
  tGuiOp* load = AddOp(scene, "Misc", "Load", 20, 0);
  ASSERT_TRUE(named && plain && load);
  named->getOp()->userName = "tex";
  tOp* l = load->getOp();
  // A resolved link decides the label: the target's name in quotes, or the type name when the
  // target has none, even if the loader has its own name. Only when the link finds no operator, as
  // with id 12345, does the loader's own name count.
  struct {
    tID link;
    const char* own;
    const char* label;
  } cases[] = {
      {named->getOp()->id, "", "\"tex\""},
      {named->getOp()->id, "mine", "\"tex\""},
      {plain->getOp()->id, "mine", "Load"},
      {12345, "mine", "\"mine\""},
      {12345, "", "Load"},
  };
  for (auto& c : cases) {
    l->SetLink(0, c.link);
    l->userName = c.own;
    EXPECT_EQ(load->getLabel().toStdString(), c.label);
  }
  EXPECT_EQ(named->getLabel().toStdString(), "\"tex\"");
  EXPECT_EQ(plain->getLabel().toStdString(), "Fill");
}

TEST_F(GuiOpPainting, CollidingLooksGetTwoBodies) {
  const tOpDescriptor* one = FindOpDescriptorById(1);
  const tOpDescriptor* eleven = FindOpDescriptorById(11);
  ASSERT_TRUE(one && eleven);
  tGuiOpPage* scene = AddPage();
  // Type 1 at 12 by 3 cells and type 11 at 2 by 3 both read 1123 when the numbers are simply
  // joined, so the key has to keep its parts apart.
  tGuiOp* a = AddOp(scene, one->opClass, one->name, 0, 0, 12, 3);
  tGuiOp* b = AddOp(scene, eleven->opClass, eleven->name, 0, 10, 2, 3);
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->getCacheKey(), b->getCacheKey());
  // Starting from an empty cache, the pixmaps found below can only come from these two paints.
  QPixmapCache::clear();
  Paint(a);
  Paint(b);
  QPixmap pa, pb;
  ASSERT_TRUE(QPixmapCache::find(a->getCacheKey(), &pa));
  ASSERT_TRUE(QPixmapCache::find(b->getCacheKey(), &pb));
  // The widths of 12 * 20 and 2 * 20 pixels show that neither body replaced the other.
  EXPECT_EQ(pa.width(), 240);
  EXPECT_EQ(pb.width(), 40);
  // Same type, size, name and states share one key; a new name gives a new one.
  tGuiOp* twin = AddOp(scene, one->opClass, one->name, 0, 20, 12, 3);
  ASSERT_TRUE(twin);
  EXPECT_EQ(twin->getCacheKey(), a->getCacheKey());
  twin->getOp()->userName = "renamed";
  EXPECT_NE(twin->getCacheKey(), a->getCacheKey());
}

TEST_F(GuiOpPainting, ShownStackIsBrighter) {
  tGuiOpPage* scene = AddPage();
  tGuiOp* top = AddOp(scene, "Mesh", "Cube", 0, 0, 4, 1);
  tGuiOp* bottom = AddOp(scene, "Mesh", "Transform", 0, 1, 4, 1);
  tGuiOp* apart = AddOp(scene, "Mesh", "Cube", 10, 0, 4, 1);
  ASSERT_TRUE(top && bottom && apart);
  // Taken before anything is shown, as the reference for the hue. The pixel lies near the right
  // end, clear of the markers at the left.
  const QColor plainColour = Paint(top).pixelColor(75, 2);
  bottom->setAsShown();
  // The shown operator is one static id shared by the items; the stack is what feeds that
  // operator, so top belongs to it and apart does not.
  EXPECT_EQ(tGuiOp::shownOpId, bottom->getOp()->id);
  EXPECT_TRUE(top->isInShownStack());
  EXPECT_TRUE(bottom->isInShownStack());
  EXPECT_FALSE(apart->isInShownStack());
  const QColor shown = Paint(top).pixelColor(75, 2);
  EXPECT_EQ(shown.value(), 200);
  EXPECT_EQ(shown.hue(), plainColour.hue());
  // The markers: red for shown, blue for edited (short labels keep the text off them).
  bottom->getOp()->userName = "x";
  top->setAsEdited();
  EXPECT_EQ(Paint(bottom).pixelColor(2, 4), QColor(255, 0, 0));
  EXPECT_EQ(Paint(top).pixelColor(3, 9), QColor(0, 0, 255));
}

using GuiOpLifetime = tOpViewTest;

TEST_F(GuiOpLifetime, ItemsOwnOperatorsAndScenesTheirPages) {
  tGuiOpPage* a = AddPage("a");
  tGuiOpPage* b = new tGuiOpPage(QString("b"));  // outside the view's map: deleted here
  tGuiOp* target = AddOp(b, "Bitmap", "Fill", 0, 0);
  tGuiOp* loader = AddOp(a, "Misc", "Load", 0, 0);
  ASSERT_TRUE(target && loader);
  loader->getOp()->SetLink(0, target->getOp()->id);
  // SetLink stores only an id; the link input is counted once the pages are connected.
  g_demoDoc->ConnectPages();
  ASSERT_EQ(loader->getOp()->linkInputs.count, 1u);
  // Refused creations leave no operator behind.
  tGuiOp* refused = new tGuiOp("Bitmap", "Fill", tPoint(0, 0), a, tPoint(0, 0), 0, false);
  // A refused item exists but has a null operator, and its destructor must cope with that.
  EXPECT_EQ(refused->getOp(), nullptr);
  delete refused;
  EXPECT_EQ(a->getPage()->ops.count, 1u);
  // Deleting page b's scene removes its page and its operators; the link is unresolved.
  const tID bId = b->getPage()->id;
  delete b;
  EXPECT_FALSE(g_demoDoc->PageExists(bId));
  // ConnectPages is not called again here, so deleting the scene must itself drop the link from
  // the other page.
  EXPECT_EQ(loader->getOp()->linkInputs.count, 0u);
  EXPECT_EQ(a->findGuiOp(loader->getOp()->id), loader);
  EXPECT_EQ(a->findGuiOp(12345), nullptr);
  // The id is kept because the item and its operator are both gone after the delete.
  const tID id = loader->getOp()->id;
  delete loader;
  EXPECT_EQ(g_demoDoc->FindOp(id), nullptr);
}

}  // namespace
