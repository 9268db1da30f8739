/*
 * Draws one operator of a page as a graphics item and turns mouse input into selection and
 * resizing. The item adds its operator to the page when built and removes it when destroyed. The
 * operator holds position and size in cells, which are converted to pixels here on each use.
 * Painting combines a cached body, the markers and a cached label. The shown and edited ids are
 * shared by all items; between beginShownStackPass() and endShownStackPass(), membership in the
 * shown operator's input tree comes from a prepared set instead of a walk per item.
 */
#include "gui/dockwidgets/opview/guiop.hpp"

#include <QFontMetrics>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QPainter>
#include <QPixmapCache>
#include <QSet>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/projectfile.hpp"
#include "opstacking/demodoc.hpp"

// 0 means no operator. Ids rather than pointers are kept, so a lookup after the operator is gone
// finds nothing instead of following a dangling pointer.
tID tGuiOp::shownOpId = 0;
tID tGuiOp::editedOpId = 0;

namespace {
// Pixels at the bottom edge that resize the height. Hover and press both test it, so the cursor
// matches what a drag will do.
constexpr int kBottomZone = 5;

QColor DescriptorColor(tU32 c) {
  // Red sits in the lowest byte: 0xff8040 gives red 64, green 128, blue 255. The top byte is
  // ignored.
  return QColor(int(c & 0xff), int((c >> 8) & 0xff), int((c >> 16) & 0xff));
}

QGraphicsView* FirstView(const QGraphicsScene* scene) {
  if (!scene) return nullptr;
  const QList<QGraphicsView*> views = scene->views();
  return views.isEmpty() ? nullptr : views.first();
}

// On the viewport, where the page view sets and unsets its own gesture cursors: a cursor of
// the viewport hides any of the view's, so both must live on the one widget.
void SetViewCursor(const QGraphicsScene* scene, Qt::CursorShape shape) {
  QGraphicsView* view = FirstView(scene);
  if (!view) return;
  if (shape == Qt::ArrowCursor) {
    view->viewport()->unsetCursor();
  } else {
    view->viewport()->setCursor(shape);
  }
}
}  // namespace

tGuiOp::tGuiOp(const QString& opClass, const QString& opName, tPoint pos, tGuiOpPage* scene,
               tPoint size, tID id, bool connect)
    : m_page(scene->getPage()), m_scene(scene), m_op(nullptr), m_resizeMode(0) {
  m_op = m_page->AddOp(opClass.toUtf8().constData(), opName.toUtf8().constData(), pos, size, id);
  // The item stays without an operator: its bounds are empty, and painting and mouse presses
  // return at once. updatePosition() has no such check and needs an operator.
  if (!m_op) return;
  // ItemIsMovable is left out, so Qt's own mouse handling never drags an item by pixels; its place
  // comes from the operator's cell through updatePosition().
  setFlags(ItemIsSelectable | ItemIsFocusable | ItemClipsToShape);
  setAcceptHoverEvents(true);
  updatePosition();
  // Connects the pages of the whole document, so a caller adding many operators can pass false and
  // connect once at the end.
  if (connect && g_demoDoc) g_demoDoc->ConnectPages();
}

tGuiOp::~tGuiOp() {
  if (m_op) m_page->RemoveOp(m_op->id);
}

void tGuiOp::updatePosition() {
  prepareGeometryChange();
  setPos(m_op->pos.x * tGuiOpPage::cellWidth(), m_op->pos.y * tGuiOpPage::cellHeight());
}

QRectF tGuiOp::boundingRect() const {
  if (!m_op) return QRectF();
  return QRectF(0, 0, m_op->size.x * tGuiOpPage::cellWidth(),
                m_op->size.y * tGuiOpPage::cellHeight());
}

QPainterPath tGuiOp::shape() const {
  QPainterPath path;
  path.addRect(boundingRect());
  return path;
}

void tGuiOp::setAsEdited() {
  editedOpId = m_op ? m_op->id : 0;
  if (m_scene) m_scene->invalidate();
}

void tGuiOp::setAsShown() {
  shownOpId = m_op ? m_op->id : 0;
  // The whole scene is redrawn because other items change too: the previous one loses its marker,
  // and another input tree gets the brighter fill.
  if (m_scene) m_scene->invalidate();
}

namespace {
// The shown operator's input tree and the operator itself; false (list empty) without one.
bool CollectShownStack(tArray<tOp*>& list) {
  list.Clear();
  if (!g_demoDoc) return false;
  tOp* shown = g_demoDoc->FindOp(tGuiOp::shownOpId);
  if (!shown) return false;
  list.Reserve(g_demoDoc->GetOpCount());
  for (tOp* input : shown->inputs) input->CollectStack(list);
  list.Append(shown);
  // Walks such as selectStack() expect visited to be 0 on every operator when they start.
  for (tOp* o : list) o->visited = 0;
  return true;
}

struct tShownStackPass {
  // Counts nested begin and end pairs; only the outermost pair builds and empties the set.
  int depth = 0;
  QSet<const tOp*> ops;
};
tShownStackPass g_shownPass;
}  // namespace

void tGuiOp::beginShownStackPass() {
  if (g_shownPass.depth++ > 0) return;
  static tArray<tOp*> list;
  // Without a shown operator the list is empty, so the set is too and no item counts as part of
  // the stack. The set is not refreshed until the outermost end, so the connections and the shown
  // id must not change during a pass.
  CollectShownStack(list);
  g_shownPass.ops.clear();
  for (tOp* o : list) g_shownPass.ops.insert(o);
}

void tGuiOp::endShownStackPass() {
  // An end without a begin is ignored, so the depth cannot go below zero.
  if (g_shownPass.depth > 0 && --g_shownPass.depth == 0) g_shownPass.ops.clear();
}

bool tGuiOp::isInShownStack() const {
  if (!m_op) return false;
  if (g_shownPass.depth > 0) return g_shownPass.ops.contains(m_op);
  // Reused between calls: every painted item asks.
  static tArray<tOp*> list;
  if (!CollectShownStack(list)) return false;
  for (tOp* o : list) {
    if (o == m_op) return true;
  }
  return false;
}

QString tGuiOp::getCacheKey() const {
  // Separated fields, the free text last: no two looks can share a key. The pixel size and
  // outline colour go in too, since the body is drawn at the current DPI and palette.
  const QGraphicsView* view = FirstView(m_scene);
  const QColor outline =
      view ? view->palette().color(QPalette::Window) : m_scene->palette().color(QPalette::Window);
  // The five flags stand side by side: 10001 is an operator without error, not selected, not
  // bypassed, not hidden and in the shown stack. The user's name is appended after the last arg(),
  // so a %1 inside it is not taken for a placeholder.
  return QString("op|%1|%2x%3|%4x%5|%6%7%8%9%10|%11|")
             .arg(m_op->descriptor->typeId)
             .arg(m_op->size.x)
             .arg(m_op->size.y)
             .arg(tGuiOpPage::cellWidth())
             .arg(tGuiOpPage::cellHeight())
             .arg(m_op->error == tOpError::None ? 1 : 0)
             .arg(isSelected() ? 1 : 0)
             .arg(m_op->bypassed ? 1 : 0)
             .arg(m_op->hidden ? 1 : 0)
             .arg(isInShownStack() ? 1 : 0)
             .arg(outline.rgba(), 0, 16) +
         tProjectDisplayText(m_op->userName.c_str());
}

QString tGuiOp::getLabel() const {
  const char* text = m_op->userName.c_str();
  // A Load shows the name of the operator it links to. If that one is not found, its own name is
  // used; if the chosen name is empty, the type name appears without quotes. The paramCount test
  // protects the read of parameter 0.
  if (std::strcmp(m_op->descriptor->name, "Load") == 0 && g_demoDoc && m_op->paramCount > 0) {
    if (const tOp* linked = g_demoDoc->FindOp(m_op->GetLink(0))) text = linked->userName.c_str();
  }
  if (text[0]) return QString("\"%1\"").arg(tProjectDisplayText(text));
  return QString::fromUtf8(m_op->descriptor->name);
}

QPixmap tGuiOp::renderBody() const {
  const int w = m_op->size.x * tGuiOpPage::cellWidth();
  const int h = m_op->size.y * tGuiOpPage::cellHeight();
  QPixmap pixmap(w, h);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);

  QColor fill(180, 50, 50);
  if (m_op->error == tOpError::None) {
    fill = DescriptorColor(m_op->descriptor->color);
    // Keeps hue and saturation but sets the brightness to 200, so (100, 50, 50) becomes about
    // (200, 100, 100). An operator with an error stays red even inside the stack.
    if (isInShownStack()) fill = QColor::fromHsv(fill.hsvHue(), fill.hsvSaturation(), 200, 255);
  }
  // The dotted pattern leaves gaps in the transparent pixmap, so the page shows through a hidden
  // or bypassed operator.
  const QBrush brush(fill, m_op->hidden || m_op->bypassed ? Qt::Dense5Pattern : Qt::SolidPattern);
  const QGraphicsView* view = FirstView(m_scene);
  const QColor outline =
      view ? view->palette().color(QPalette::Window) : m_scene->palette().color(QPalette::Window);
  const int x1 = 0, y1 = 0, x2 = w - 1, y2 = h - 1;
  // Clockwise from the top left, with both top corners cut by 5 pixels. For a body of 100 by 20
  // the points are (5,0), (94,0), (99,5), (99,19), (0,19) and (0,5).
  const QPoint corners[6] = {QPoint(x1 + 5, y1), QPoint(x2 - 5, y1), QPoint(x2, y1 + 5),
                             QPoint(x2, y2),     QPoint(x1, y2),     QPoint(x1, y1 + 5)};
  const char* type = m_op->descriptor->name;
  const bool load = std::strcmp(type, "Load") == 0, store = std::strcmp(type, "Store") == 0;
  if (load || store) {
    if (store) {
      // The Load shape upside down: cut corners at the bottom.
      p.translate(0, h - 1);
      p.scale(1, -1);
    }
    p.setBrush(brush);
    // The polygon's edge takes the fill colour, so that only the edges drawn below stand out.
    p.setPen(fill);
    p.drawPolygon(corners, 6, Qt::WindingFill);
    p.setPen(outline);
    // Both shapes get their outline on the top, the left and the cut corner between or below them.
    // For a Store the painter is flipped, so y2 is the top edge on screen.
    if (load) {
      p.drawLine(x1 + 5, y1, x2 - 5, y1);
      p.drawLine(x1, y2, x1, y1 + 5);
      p.drawLine(x1, y1 + 5, x1 + 5, y1);
    } else {
      p.drawLine(x1, y1 + 5, x1 + 5, y1);
      p.drawLine(x2, y2, x1, y2);
      p.drawLine(x1, y2, x1, y1 + 5);
    }
  } else {
    p.setBrush(brush);
    p.setPen(outline);
    // A one-pixel pen reaches one pixel past the rectangle's width and height, hence the size less
    // one: at width 100 the outline covers columns 0 to 99.
    p.drawRect(QRect(x1, y1, x2 - x1, y2 - y1));
  }
  return pixmap;
}

void tGuiOp::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  if (!m_op) return;
  const QString key = getCacheKey();
  QPixmap body;
  // The pixmap cache may drop entries at any time, so a miss is normal and the body is simply
  // drawn again.
  if (!QPixmapCache::find(key, &body)) {
    body = renderBody();
    QPixmapCache::insert(key, body);
  }
  const QString label = getLabel();
  const int w = m_op->size.x * tGuiOpPage::cellWidth();
  const int h = m_op->size.y * tGuiOpPage::cellHeight();

  painter->save();
  if (option) painter->setClipRect(option->exposedRect);
  painter->drawPixmap(0, 0, body);
  drawMarkers(painter);

  const bool selected = isSelected();
  const QColor haloColor = selected ? Qt::white : Qt::black;
  // Selection wins over the grey of bypassed and hidden operators; the halo has the opposite
  // colour, which keeps the text readable on any fill.
  QColor text = Qt::white;
  if (selected) {
    text = Qt::black;
  } else if (m_op->bypassed || m_op->hidden) {
    text = QColor(160, 160, 164);
  }
  // The label with its halo is five text runs: drawn once per look into the pixmap cache, so
  // that a full page repaints without laying out and rasterising thousands of runs.
  const QFont font = painter->font();
  // Built from the look and the text, not from the operator, so operators that look alike share
  // one pixmap. Whatever affects the drawing below must be part of this key, or a stale label
  // would appear.
  const QString labelKey = QString("label|%1x%2|%3|%4|%5|")
                               .arg(w)
                               .arg(h)
                               .arg(haloColor.rgba(), 0, 16)
                               .arg(text.rgba(), 0, 16)
                               .arg(font.key()) +
                           label;
  QPixmap labelPixmap;
  if (!QPixmapCache::find(labelKey, &labelPixmap)) {
    labelPixmap = QPixmap(w, h);
    labelPixmap.fill(Qt::transparent);
    QPainter lp(&labelPixmap);
    lp.setFont(font);
    lp.setRenderHint(QPainter::TextAntialiasing, true);
    lp.setPen(haloColor);
    // Four copies, each one pixel off diagonally. At 100 by 20 they are centred on x 49 or 51 and
    // y 9 or 11, while the text itself is centred on (50, 10).
    const QRect halo[4] = {QRect(2, 1, w - 6, h - 4), QRect(4, 1, w - 6, h - 4),
                           QRect(4, 3, w - 6, h - 4), QRect(2, 3, w - 6, h - 4)};
    for (const QRect& r : halo) lp.drawText(r, Qt::AlignCenter, label);
    lp.setPen(text);
    lp.drawText(QRect(2, 1, w - 4, h - 2), Qt::AlignCenter, label);
    lp.end();
    QPixmapCache::insert(labelKey, labelPixmap);
  }
  painter->drawPixmap(0, 0, labelPixmap);
  // The width is measured again only when the label's look changes, not on every repaint.
  if (m_labelWidthKey != labelKey) {
    m_labelWidthKey = labelKey;
    m_labelWidth = QFontMetrics(font).horizontalAdvance(label);
  }

  if (m_op->bypassed && !m_op->hidden) {
    painter->setPen(Qt::white);
    for (int x : {10, 12, 14}) painter->drawLine(x, 1, x, h - 1);
  }
  // A label that would reach into the resize zone at the right counts as too wide, and the tooltip
  // then gives it in full.
  const bool tooWide = m_labelWidth >= w - tGuiOpPage::resizeZoneWidth() - 2;
  painter->restore();
  const QString tip = tooWide ? label : QString();
  if (toolTip() != tip) setToolTip(tip);
}

void tGuiOp::drawMarkers(QPainter* painter) const {
  if (m_op->id == shownOpId) {
    painter->setPen(QColor(255, 0, 0));
    painter->setBrush(QColor(255, 0, 0));
    // With its outline the rectangle covers 2 by 2 pixels from (2, 4). The blue one starts at row
    // 8, so an operator that is both shown and edited displays both marks.
    painter->drawRect(QRect(QPoint(2, 4), QPoint(3, 5)).adjusted(0, 0, -1, -1));
  }
  if (m_op->id == editedOpId) {
    painter->setPen(QColor(0, 0, 255));
    painter->setBrush(QColor(0, 0, 255));
    painter->drawRect(QRect(QPoint(2, 8), QPoint(3, 9)).adjusted(0, 0, -1, -1));
  }
}

void tGuiOp::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  const QPointF p = event->pos();
  const QRectF r = boundingRect();
  const bool right = p.x() >= r.width() - tGuiOpPage::resizeZoneWidth();
  const bool bottom = p.y() >= r.height() - kBottomZone;
  Qt::CursorShape shape = Qt::ArrowCursor;
  if (right && bottom) {
    shape = Qt::SizeFDiagCursor;
  } else if (right) {
    shape = Qt::SizeHorCursor;
  } else if (bottom) {
    shape = Qt::SizeVerCursor;
  }
  SetViewCursor(m_scene, shape);
}

void tGuiOp::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  QGraphicsObject::hoverLeaveEvent(event);
  SetViewCursor(m_scene, Qt::ArrowCursor);
}

void tGuiOp::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mousePressEvent(event);
  // Anything but the left button alone stops here, after the base class has handled selection.
  if (!m_op || event->buttons() != Qt::LeftButton) return;
  const QPointF p = event->pos();
  const QRectF r = boundingRect();
  // Bit 1 resizes the width and bit 2 the height, so a press in the corner gives 3.
  if (p.x() >= r.width() - tGuiOpPage::resizeZoneWidth()) m_resizeMode |= 1;
  if (p.y() >= r.height() - kBottomZone) m_resizeMode |= 2;
  if (event->modifiers() & Qt::ShiftModifier) selectStack(event->modifiers() & Qt::ControlModifier);
}

void tGuiOp::selectStack(bool outputs) {
  // Everything stacked-connected to this operator through its inputs (or, with Ctrl, its
  // outputs); this operator is marked first, so the walk never passes through it.
  std::vector<tGuiOp*> items{this};
  // Holds every operator whose visited flag is set, including those without an item, so that all
  // of them can be reset below.
  std::vector<tOp*> marked{m_op};
  std::vector<tOp*> pending;
  m_op->visited = 1;
  auto visit = [&](tOp* o) {
    if (o->visited) return;
    o->visited = 1;
    marked.push_back(o);
    if (tGuiOp* item = m_scene->findGuiOp(o->id)) items.push_back(item);
    pending.push_back(o);
  };
  // Only the first step has a direction; from there the walk follows inputs and outputs alike.
  // Shift-clicking an operator with input B therefore also selects the other operators stacked on
  // B.
  for (tOp* o : outputs ? m_op->stackedOutputs : m_op->stackedInputs) {
    visit(o);
    while (!pending.empty()) {
      tOp* next = pending.back();
      pending.pop_back();
      for (tOp* out : next->stackedOutputs) visit(out);
      for (tOp* in : next->stackedInputs) visit(in);
    }
  }
  for (tOp* o : marked) o->visited = 0;
  // Selecting comes after the reset, since code reacting to the selection may walk the operators
  // and needs visited at 0.
  for (tGuiOp* item : items) item->setSelected(true);
}

void tGuiOp::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (m_resizeMode == 0 || !m_op) {
    QGraphicsObject::mouseMoveEvent(event);
    return;
  }
  const QPointF p = event->pos();
  tPoint size = m_op->size;
  if (m_resizeMode & 1) {
    // Rounds to the nearest cell edge: 2.4 cells give 2, 2.5 give 3. The size stays at least one
    // cell and ends at the page's edge.
    const int w = int(std::floor(float(p.x()) / float(tGuiOpPage::cellWidth()) + 0.5f));
    size.x = w <= 0 ? 1 : std::min(w, kOpPageColumns - m_op->pos.x);
  }
  if (m_resizeMode & 2) {
    const int h = int(std::floor(float(p.y()) / float(tGuiOpPage::cellHeight()) + 0.5f));
    size.y = h <= 0 ? 1 : std::min(h, kOpPageRows - m_op->pos.y);
  }
  // Most moves stay within the same cell; returning here avoids reconnecting all pages for each of
  // them.
  if (size.x == m_op->size.x && size.y == m_op->size.y) return;
  // Must come before ResizeOp(), because boundingRect() reads the operator's size and the scene
  // has to learn of the change while the old bounds still hold.
  prepareGeometryChange();
  m_page->ResizeOp(m_op, size);
  if (g_demoDoc) g_demoDoc->ConnectPages();
  m_scene->invalidate();
}

void tGuiOp::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mouseReleaseEvent(event);
  // A press only adds bits, so a mode left over here would carry into the next drag.
  m_resizeMode = 0;
}
