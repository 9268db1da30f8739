/*
 * Presents an operator page as a Qt scene on a cell grid whose pixel sizes are recomputed from the
 * DPI at each call. A press and release close together place the insert cell, which the background
 * pass marks. The foreground pass draws the link arrows over the items and records the scroll
 * position for a later return to the page. Destruction runs in a fixed order: items, then the
 * page, then the reconnection of the remaining pages, which a living tBatchRemoval postpones to
 * its own end.
 */
#include "gui/dockwidgets/opview/guioppage.hpp"

#include <QSet>

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QScrollBar>
#include <cmath>
#include <cstdlib>

#include "gui/dockwidgets/opview/guiop.hpp"
#include "opstacking/demodoc.hpp"

namespace {
qreal g_dpiOverride = 0;
int g_batchRemovals = 0;  // live tBatchRemoval objects
}  // namespace

tGuiOpPage::tBatchRemoval::tBatchRemoval() { g_batchRemovals++; }

tGuiOpPage::tBatchRemoval::~tBatchRemoval() {
  // A counter instead of a flag lets batches nest: with two alive, the inner destructor takes it
  // from 2 to 1 and only the outer one reconnects.
  if (--g_batchRemovals == 0 && g_demoDoc) g_demoDoc->ConnectPages();
}

tGuiOpPage::tGuiOpPage(const QString& pageName, QObject* parent)
    : tGuiOpPage(g_demoDoc->AddPage(0), parent) {
  m_page->name = pageName.toUtf8().constData();
}

tGuiOpPage::tGuiOpPage(tOpPage* page, QObject* parent)
    : QGraphicsScene(parent),
      m_page(page),
      m_insertAt(0, 0),
      m_viewScrollPos(0, 0),
      m_pressButton(0),
      m_pressPos(0, 0),
      m_colInsertAt(palette().color(QPalette::Highlight)) {
  setupScene();
}

tGuiOpPage::~tGuiOpPage() {
  // Items first: each removes its operator while the page still exists.
  clear();
  if (g_demoDoc) {
    g_demoDoc->RemovePage(m_page->id);
    if (g_batchRemovals == 0) g_demoDoc->ConnectPages();
  }
}

void tGuiOpPage::setupScene() {
  setSceneRect(0, 0, kOpPageColumns * cellWidth(), kOpPageRows * cellHeight());
  setItemIndexMethod(QGraphicsScene::NoIndex);
}

int tGuiOpPage::incInsertAtY() {
  if (m_insertAt.y < kOpPageRows - 1) m_insertAt.y++;
  return m_insertAt.y;
}

tGuiOp* tGuiOpPage::findGuiOp(tID opId) const {
  const QList<QGraphicsItem*> all = items();
  for (QGraphicsItem* item : all) {
    tGuiOp* op = qgraphicsitem_cast<tGuiOp*>(item);
    if (op && op->getOp() && op->getOp()->id == opId) return op;
  }
  return nullptr;
}

QList<tGuiOp*> tGuiOpPage::opsTopmostFirst() const {
  // A region query sorts by stacking order; one around every item finds them all.
  const QRectF around = itemsBoundingRect().united(sceneRect()).adjusted(-1, -1, 1, 1);
  QList<tGuiOp*> ops;
  // Remembers what the region query returned, so the second pass adds just the items it missed and
  // lists no operator twice.
  QSet<const QGraphicsItem*> listed;
  for (QGraphicsItem* item : items(around, Qt::IntersectsItemBoundingRect, Qt::DescendingOrder)) {
    if (tGuiOp* op = qgraphicsitem_cast<tGuiOp*>(item)) {
      ops.append(op);
      listed.insert(item);
    }
  }
  // An item without area (a cell of no pixels) meets no region: it still belongs to the page,
  // stacked as inserted, the last on top.
  const QList<QGraphicsItem*> all = items();
  for (int i = all.size() - 1; i >= 0; i--) {
    tGuiOp* op = qgraphicsitem_cast<tGuiOp*>(all[i]);
    if (op && !listed.contains(all[i])) ops.append(op);
  }
  return ops;
}

float tGuiOpPage::dpiScale() {
  qreal dpi = g_dpiOverride;
  if (dpi <= 0) {
    QScreen* screen = QGuiApplication::primaryScreen();
    dpi = screen ? screen->logicalDotsPerInch() : 96.0;
  }
  // The factor is 1/96, so 96 DPI gives scale 1 and 144 DPI gives 1.5.
  return float(dpi) * 0.010416667f;
}

// Sizes are cut to whole pixels: at 144 DPI a cell is 30 wide, and its height of 25.5 becomes 25.
int tGuiOpPage::cellWidth() { return int(dpiScale() * 20.0f); }
int tGuiOpPage::cellHeight() { return int(dpiScale() * 17.0f); }
int tGuiOpPage::resizeZoneWidth() { return int(dpiScale() * 9.0f); }
void tGuiOpPage::setDpiOverride(qreal dpi) { g_dpiOverride = dpi; }

QRect tGuiOpPage::opPixelRect(const tOp* op) {
  const int cw = cellWidth(), ch = cellHeight();
  // At 96 DPI an operator at cell (2, 3) of size 4 x 1 covers x 40, y 51, width 80, height 17.
  return QRect(op->pos.x * cw, op->pos.y * ch, op->size.x * cw, op->size.y * ch);
}

void tGuiOpPage::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsScene::mousePressEvent(event);
  m_pressButton = int(event->button());
  m_pressPos = event->scenePos();
}

void tGuiOpPage::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsScene::mouseReleaseEvent(event);
  const QPointF pos = event->scenePos();
  const int cw = cellWidth(), ch = cellHeight();
  // Tells a click from a drag: the pointer may move up to one cell in each direction, so with
  // cells 20 wide a shift of 20 pixels still counts and 21 does not.
  const bool small = std::abs(int(pos.x() - m_pressPos.x())) <= cw &&
                     std::abs(int(pos.y() - m_pressPos.y())) <= ch;
  if (small && (m_pressButton == Qt::LeftButton || m_pressButton == Qt::RightButton)) {
    // Truncation picks the cell under the pointer: with 20 x 17 cells, (50, 40) gives cell (2, 2).
    m_insertAt = tPoint(int(pos.x() / cw), int(pos.y() / ch));
    invalidate();
  }
}

void tGuiOpPage::drawBackground(QPainter* painter, const QRectF& rect) {
  QGraphicsScene::drawBackground(painter, rect);
  drawInsertAt(painter);
}

void tGuiOpPage::drawForeground(QPainter* painter, const QRectF& rect) {
  QGraphicsScene::drawForeground(painter, rect);
  storeViewScrollPos();
  drawLinkArrows(painter);
}

void tGuiOpPage::drawInsertAt(QPainter* painter) {
  const int cw = cellWidth(), ch = cellHeight();
  painter->save();
  painter->translate(m_insertAt.x * cw, m_insertAt.y * ch);
  // The marker fades from half opacity at the insert cell to nothing four cells further right.
  QLinearGradient gradient(0, 0, 4 * cw, 0);
  QColor from = m_colInsertAt, to = m_colInsertAt;
  from.setAlpha(127);
  to.setAlpha(0);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter->fillRect(QRect(0, 0, 4 * cw + 1, ch + 1), gradient);
  painter->restore();
}

void tGuiOpPage::storeViewScrollPos() {
  const QList<QGraphicsView*> all = views();
  if (all.isEmpty()) return;
  m_viewScrollPos = tPoint(all.first()->horizontalScrollBar()->value(),
                           all.first()->verticalScrollBar()->value());
}

QPointF rectLineIntersection(const QRectF& r, const QLineF& line) {
  const QLineF edges[4] = {QLineF(r.topLeft(), r.topRight()), QLineF(r.topRight(), r.bottomRight()),
                           QLineF(r.bottomRight(), r.bottomLeft()),
                           QLineF(r.bottomLeft(), r.topLeft())};
  QPointF best = line.p2();
  qreal bestDist = -1;
  for (const QLineF& edge : edges) {
    QPointF p;
    // Crossings on the extension of an edge or of the line are ignored; only those within both
    // segments count.
    if (edge.intersects(line, &p) != QLineF::BoundedIntersection) continue;
    const qreal d = std::fabs(p.x() - line.p2().x()) + std::fabs(p.y() - line.p2().y());
    if (bestDist < 0 || d < bestDist) {
      bestDist = d;
      best = p;
    }
  }
  return best;
}

void tDrawArrow(QPainter* painter, const QPointF& from, const QPointF& to) {
  // Adding pi turns the direction back towards the start, so both head corners lie behind the tip:
  // an arrow from (0, 0) to (100, 0) gets corners near (93, 4) and (93, -4).
  const float theta = std::atan2(float(to.y() - from.y()), float(to.x() - from.x())) + 3.1415927f;
  const float a = 0.5235988f;
  painter->drawLine(QPoint(int(from.x()), int(from.y())), QPoint(int(to.x()), int(to.y())));
  const QPoint tri[3] = {
      QPoint(int(to.x() + 8.0f * std::cos(theta - a)), int(to.y() + 8.0f * std::sin(theta - a))),
      QPoint(int(to.x() + 8.0f * std::cos(theta + a)), int(to.y() + 8.0f * std::sin(theta + a))),
      QPoint(int(to.x()), int(to.y()))};
  painter->drawPolygon(tri, 3);
}

void tGuiOpPage::drawLinkArrows(QPainter* painter) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  const QColor dark = palette().color(QPalette::Dark);
  painter->setPen(QPen(QBrush(dark), 1, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin));
  painter->setBrush(QBrush(dark, Qt::SolidPattern));
  for (tOp* op : m_page->ops) {
    if (op->error == tOpError::Cycle) continue;
    for (tOp* link : op->linkInputs) {
      // The rectangle of an operator on another page would be in that page's coordinates, so such
      // a link gets no arrow.
      if (link->page != m_page) continue;
      const QRectF ro = opPixelRect(op), rl = opPixelRect(link);
      const QLineF line(ro.center(), rl.center());
      // Both ends are cut from the same centre-to-centre line: the arrow leaves the operator's box
      // on the side facing the input and its head touches the border of the input's box.
      tDrawArrow(painter, rectLineIntersection(ro, line), rectLineIntersection(rl, line));
    }
  }
  painter->restore();
}
