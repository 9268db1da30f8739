/*
 * Shows the entries of one demo operator as boxes under a time ruler and handles zooming, panning,
 * scrubbing and selecting. setDemoOp and refresh rebuild the boxes from the resolved demo's
 * stacked inputs and then fit the scene rectangle, whose height needs the first box. Scene x is
 * the product of time and scale, so a change of either places the time line anew. Qt paints the
 * ruler from drawBackground, then the items, then gaps and overlaps from drawForeground. Edits
 * made in a box leave through the onOpChanged signal, scrubbing and selecting through signals of
 * their own.
 */
#include "gui/dockwidgets/sequencerview/demoseqview.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "opstacking/op.hpp"

namespace {
const double kMaxPixels = double(1 << 30);

QPen GridPen(const QColor& color, int width) {
  return QPen(QBrush(color), width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
}

// A stacked input that can be an entry: a sequencer operator with start, duration and track.
bool IsEntry(tOp* op) {
  // The count is tested first, so descriptors 0 to 2 are asked for only where they exist.
  // tDemoSeqItem relies on these types when it takes its pointers to the base values.
  if (op->descriptor->outputType != tOpResultType::Sequencer || op->paramCount < 3) return false;
  return op->GetParamDescriptor(0).type == tParamType::Float &&
         op->GetParamDescriptor(1).type == tParamType::Float &&
         op->GetParamDescriptor(2).type == tParamType::Int;
}
}  // namespace

tDemoSeqView::tDemoSeqView(QWidget* parent) : QGraphicsView(parent) {
  m_colEntry = palette().color(QPalette::Button);
  m_colGrid = palette().color(QPalette::Window).darker(110);
  // Ruler, gaps and overlaps belong to no item, so an item's own update region would not cover
  // them.
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  QGraphicsScene* s = new QGraphicsScene(this);
  s->setItemIndexMethod(QGraphicsScene::NoIndex);
  setScene(s);
  m_timeLine.setPen(QPen(palette().color(QPalette::Highlight)));
  // Above the boxes, which keep the default z value of 0.
  m_timeLine.setZValue(2);
  m_timeLine.setFlag(QGraphicsItem::ItemIgnoresTransformations);
  s->addItem(&m_timeLine);
  _updateTimeLine();
  // The scale already is 10; the call gives the empty scene its first rectangle, 30 s * 10 = 300
  // pixels wide.
  setTimeScale(10);
  QAction* gaps = m_menu.addAction("Show gaps");
  // The shortcut works only while a widget that holds the action has the focus, which is why the
  // action is also added to the view itself below.
  gaps->setShortcutContext(Qt::WidgetShortcut);
  gaps->setShortcut(QKeySequence("G"));
  gaps->setCheckable(true);
  // Checked before the signal is connected, so the slot does not run here; m_showGaps starts as
  // true to match.
  gaps->setChecked(true);
  connect(gaps, &QAction::toggled, this, &tDemoSeqView::_onShowGaps);
  addAction(gaps);
}

tDemoSeqView::~tDemoSeqView() {
  qDeleteAll(m_entries);
  scene()->removeItem(&m_timeLine);  // a member: the scene must not delete it
}

// Null is allowed: the boxes go and the scene falls back to its empty size.
void tDemoSeqView::setDemoOp(tOp* op) {
  m_demoOp = op;
  _rebuildEntries();
  _updateSceneRect();
}

void tDemoSeqView::setTime(tF32 time) {
  m_time = time;
  _updateTimeLine();
}

void tDemoSeqView::refresh() {
  _rebuildEntries();
  _updateSceneRect();
}

void tDemoSeqView::setTimeScale(tF32 scale) {
  m_timeScale = scale;
  for (tDemoSeqItem* e : m_entries) e->setTimeScale(scale);
  _updateSceneRect();
  _updateTimeLine();
}

// Builds all boxes anew, so selection and previews are lost. Two inputs that resolve to the same
// operator give two boxes for it.
void tDemoSeqView::_rebuildEntries() {
  qDeleteAll(m_entries);
  m_entries.clear();
  if (!m_demoOp) return;
  // A listed Nop, Store or Load shows the entries of the demo it forwards.
  for (tOp* in : m_demoOp->Resolve()->stackedInputs) {
    tOp* op = in->Resolve();
    // A stacked input of another kind has no start, duration and track to show.
    if (!IsEntry(op)) continue;
    tDemoSeqItem* item = new tDemoSeqItem(op, m_timeScale, &m_colEntry);
    connect(item, &tDemoSeqItem::onOpChanged, this, &tDemoSeqView::onOpChanged);
    m_entries.append(item);
    scene()->addItem(item);
    item->updatePosition();
  }
}

tInt tDemoSeqView::_rowHeight() const {
  return m_entries.isEmpty() ? 0 : tInt(m_entries.first()->boundingRect().height());
}

tInt tDemoSeqView::largestTrack() const {
  tU32 largest = 0;
  if (!m_demoOp) return 0;
  for (tOp* in : m_demoOp->Resolve()->stackedInputs) {
    tOp* op = in->Resolve();
    if (op->error != tOpError::None || !IsEntry(op)) continue;
    largest = std::max(largest, tU32(*op->GetIntBase(2)));
  }
  return tInt(std::min(largest, tU32(tDemoSeqItem::kMaxTrack)));
}

// With an end at 45 s, scale 10, font height 15, rows of 52 pixels and largest track 2, the scene
// is 450 wide and 15 + 4 + 3 * 52 = 175 high.
void tDemoSeqView::_updateSceneRect() {
  double end = 0;
  for (tDemoSeqItem* e : m_entries) end = std::max(end, double(e->getEndTime()));
  if (m_entries.isEmpty()) end = 30;
  const double width = std::min(kMaxPixels, end * m_timeScale);
  const double height = fontMetrics().height() + 4 + double(largestTrack() + 1) * _rowHeight();
  scene()->setSceneRect(0, 0, width, height);
  _updateTimeLine();
  scene()->invalidate();
}

void tDemoSeqView::_updateTimeLine() {
  const double x = std::min(kMaxPixels, double(m_time) * m_timeScale);
  // The line spans just the visible height, so its ends are taken from the viewport and change
  // with scrolling and resizing.
  const double top = mapToScene(0, 0).y(), bottom = mapToScene(0, viewport()->height()).y();
  const QLineF old = m_timeLine.line();
  // An unchanged line returns before ensureVisible, so a repeated call does not pull a view
  // scrolled elsewhere back to the time line.
  if (std::fabs(old.x1() - x) <= 1e-12 && std::fabs(old.x2() - x) <= 1e-12 &&
      std::fabs(old.y1() - top) <= 1e-12 && std::fabs(old.y2() - bottom) <= 1e-12)
    return;
  m_timeLine.setLine(x, top, x, bottom);
  // Horizontally only: the line is as tall as the view, and vertical margins would scroll the
  // view down at every step.
  ensureVisible(QRectF(x, mapToScene(viewport()->rect().center()).y(), 0, 0), 50, 0);
}

void tDemoSeqView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  _updateTimeLine();
}

void tDemoSeqView::onOpWasChanged(tOp* op, tInt) {
  // No early exit: several boxes can show the same operator.
  for (tDemoSeqItem* e : m_entries) {
    if (e->getOp() == op) e->updatePosition();
  }
  scene()->invalidate();
}

void tDemoSeqView::onOpRemoved(tOp* op) {
  // The resolved demo counts as well, since its stacked inputs are the ones shown. Resolve is
  // called here, so the demo must still be intact.
  if (op && m_demoOp && (op == m_demoOp || op == m_demoOp->Resolve())) {
    setDemoOp(nullptr);
    return;
  }
  // Runs backwards because takeAt shifts the boxes behind the removed one.
  for (int i = m_entries.size() - 1; i >= 0; i--) {
    if (m_entries[i]->getOp() != op) continue;
    delete m_entries.takeAt(i);
  }
  scene()->invalidate();
}

void tDemoSeqView::_onShowGaps(bool checked) {
  m_showGaps = checked;
  scene()->invalidate(QRectF(), QGraphicsScene::ForegroundLayer);
}

// ---- painting

QVector<tF32> tDemoSeqView::rulerSpacings(tF32 timeScale) {
  // At 20 pixels per second the levels are about 0.2, 2, 20, 200, 2000 and 20000 pixels apart, and
  // the ruler starts drawing with the third.
  QVector<tF32> d;
  tF32 spacing = timeScale * 0.01f;
  for (int k = 0; k < 6; k++) {
    d.append(spacing);
    spacing = spacing * 10.0f;
  }
  return d;
}

// Cuts off below a hundredth: 75.5 gives "01:15:50".
QString tDemoSeqView::rulerLabel(double t) {
  const long long whole = static_cast<long long>(t);
  const int hundredths = int((t - std::floor(t)) * 100);
  return QString::asprintf("%.2lli:%.2lli:%.2i", whole / 60, whole % 60, hundredths);
}

// Tick 7 of level 3 is 7 * 1000 = 7000 hundredths, or 70 s: "01:10:00".
QString tDemoSeqView::rulerTickLabel(long long n, int level) {
  long long hundredths = n;
  for (int k = 0; k < level; k++) hundredths *= 10;
  const long long whole = hundredths / 100;
  return QString::asprintf("%.2lli:%.2lli:%.2i", whole / 60, whole % 60, int(hundredths % 100));
}

void tDemoSeqView::drawBackground(QPainter* painter, const QRectF& r) {
  painter->fillRect(r, palette().color(QPalette::Window).darker(130));
  const QFontMetrics fm = fontMetrics();
  const int f = fm.height();
  const int w = fm.horizontalAdvance("00:00:00");
  const int c = w / 2;
  const double bottom = sceneRect().bottom();
  int u = 1, lastLabel = 0;
  const QVector<tF32> spacings = rulerSpacings(m_timeScale);
  for (int k = 0; k < 6; k++) {
    const tF32 d = spacings[k];
    // A skipped level leaves u alone, so the finest drawn level has 1-pixel lines and each coarser
    // one is a pixel wider.
    if (d < 10) continue;
    painter->setPen(GridPen(m_colGrid, u));
    // From the first tick whose label can reach the exposed columns: a far scroll costs only
    // what it shows.
    for (long long n = std::max(0LL, static_cast<long long>((r.left() - w) / d));; n++) {
      const double x = double(n) * d;
      // The label is centred on its tick, so a tick just right of the exposed part can still show
      // half a label there.
      if (x - c > r.right()) break;
      if (n % 10 == 0) continue;  // a tick of a coarser level
      // Compares the spacing with the last label's width: after a 50-pixel label, ticks 20 pixels
      // apart get no text and ticks 200 apart do.
      if (d > lastLabel + 4) {
        const QString text = rulerTickLabel(n, k);
        lastLabel = fm.horizontalAdvance(text);
        const int left = int(x - lastLabel / 2);
        if (left >= 0) {
          painter->setPen(palette().color(QPalette::WindowText));
          painter->drawText(left, f, text);
          painter->setPen(GridPen(m_colGrid, u));
        }
      }
      painter->drawLine(QLineF(std::trunc(x), f + 4, std::trunc(x), bottom));
    }
    u++;
  }
  painter->setPen(GridPen(m_colGrid, 1));
  const int h = _rowHeight();
  painter->drawLine(QLineF(r.left(), f + 3, r.right(), f + 3));
  painter->drawLine(QLineF(r.left(), f + 4, r.right(), f + 4));
  // One line more than there are rows, to close the last one: largest track 2 gives four lines.
  for (int k = 0; k <= largestTrack() + 1; k++) {
    const double y = f + 4 + double(k) * h;
    painter->drawLine(QLineF(r.left(), y, r.right(), y));
  }
}

// Sorted by start and freed of enclosed entries, the list also has rising ends, so comparing
// neighbours is enough. Entries 2-10, 3-5 and 12-15 leave 2-10 and 12-15, with gaps 0-2 and 10-12;
// had 3-5 stayed, 5-12 would count as a gap.
QVector<tDemoSeqView::tGap> tDemoSeqView::gaps() const {
  QList<tDemoSeqItem*> sorted = m_entries;
  std::stable_sort(sorted.begin(), sorted.end(), [](tDemoSeqItem* a, tDemoSeqItem* b) {
    return a->getStartTime() < b->getStartTime();
  });
  // Going down from the end, a removal leaves the indices still to be visited valid.
  for (int i = sorted.size() - 1; i >= 0; i--) {
    for (int j = 0; j < i; j++) {
      if (sorted[j]->getStartTime() <= sorted[i]->getStartTime() &&
          sorted[j]->getEndTime() >= sorted[i]->getEndTime()) {
        sorted.removeAt(i);  // lies inside an earlier entry
        break;
      }
    }
  }
  QVector<tGap> out;
  if (!sorted.isEmpty() && sorted.first()->getStartTime() > 0)
    out.append({0, sorted.first()->getStartTime()});
  for (int i = 0; i + 1 < sorted.size(); i++) {
    const tF32 end = sorted[i]->getEndTime(), next = sorted[i + 1]->getStartTime();
    if (end < next) out.append({end, next});
  }
  return out;
}

void tDemoSeqView::drawForeground(QPainter* painter, const QRectF& r) {
  QGraphicsView::drawForeground(painter, r);
  const int f = fontMetrics().height();
  painter->setPen(Qt::NoPen);
  if (m_showGaps) {
    QColor gap = palette().color(QPalette::Window);
    gap.setAlpha(128);
    // Capped because a colour component may not exceed 255.
    gap.setRed(std::min(255, gap.red() + 20));
    for (const tGap& g : gaps()) {
      painter->fillRect(QRectF(double(g.start) * m_timeScale, f + 5,
                               double(g.end - g.start) * m_timeScale, r.bottom()),
                        gap);
    }
  }
  // Overlaps: the boxes are their shapes, so a sweep over the boxes sorted by their left edge
  // finds every intersecting pair without testing each against all. Each overlap is painted
  // from both sides, as each box sees the other.
  QColor red(Qt::red);
  red.setAlpha(128);
  m_boxes.clear();
  for (tDemoSeqItem* e : m_entries) m_boxes.append(e->sceneBoundingRect());
  std::sort(m_boxes.begin(), m_boxes.end(),
            [](const QRectF& a, const QRectF& b) { return a.left() < b.left(); });
  for (int i = 0; i < m_boxes.size(); i++) {
    // Later boxes start even further right, so the first one beyond the right edge ends the
    // search. For 0-100, 50-80 and 120-200 the first box is tested against the second only.
    for (int j = i + 1; j < m_boxes.size() && m_boxes[j].left() < m_boxes[i].right(); j++) {
      const QRectF common = m_boxes[i].intersected(m_boxes[j]);
      // Boxes on different rows can share a stretch of time, yet their intersection is empty.
      if (common.isEmpty() || !common.intersects(r)) continue;
      // Two fills at about half opacity cover roughly three quarters of what lies below.
      painter->fillRect(common, red);
      painter->fillRect(common, red);
    }
  }
}

// ---- mouse

tDemoSeqItem* tDemoSeqView::_entryAt(const QPoint& pos) const {
  // Null over empty space and also where the time line is hit, as it lies above the boxes.
  return dynamic_cast<tDemoSeqItem*>(itemAt(pos));
}

void tDemoSeqView::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->localPos().toPoint();
  m_pressPos = m_lastPos = pos;
  if (event->button() == Qt::LeftButton) {
    if (!itemAt(pos)) {
      setCursor(Qt::ClosedHandCursor);
      m_panning = true;
    }
    QGraphicsView::mousePressEvent(event);
  } else if (event->button() == Qt::MiddleButton) {
    // Handled like a move, so a plain click already sets the time.
    mouseMoveEvent(event);
  } else {
    // The right button draws the drag mode's rubber band, as the left one would.
    QMouseEvent left(QEvent::MouseButtonPress, event->localPos(), event->windowPos(),
                     event->screenPos(), Qt::NoButton, Qt::LeftButton, event->modifiers());
    QGraphicsView::mousePressEvent(&left);
  }
}

void tDemoSeqView::mouseMoveEvent(QMouseEvent* event) {
  const QPoint pos = event->localPos().toPoint();
  const QPoint d = pos - m_lastPos;
  m_lastPos = pos;
  const Qt::MouseButtons held = event->buttons() | event->button();
  if (held & Qt::LeftButton) {
    // Tested first, so Alt zooms even if the press began a pan. Each pixel changes the scale by
    // 0.5: 20 pixels to the right turn 10 into 20. The lower bound of 1 keeps divisions by the
    // scale valid.
    if (event->modifiers() & Qt::AltModifier) {
      setTimeScale(std::max(m_timeScale + tF32(d.x()) * 0.5f, 1.0f));
    } else if (!m_demoOp || m_panning) {
      // Scrolls against the cursor's movement, so the scene follows the cursor.
      horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
      verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
      event->accept();
    } else {
      QGraphicsView::mouseMoveEvent(event);
      // The base class may just have moved or resized a box, which can shift the last end or the
      // largest track.
      _updateSceneRect();
    }
  } else if (held & Qt::MiddleButton) {
    // Left of the scene's origin counts as time 0; x = 250 at scale 10 gives 25 s.
    m_time = tF32(std::max(mapToScene(pos).x(), 0.0) / m_timeScale);
    _updateTimeLine();
    emit onTimeChanged(m_time);
  } else if (held & Qt::RightButton) {
    QMouseEvent left(QEvent::MouseMove, event->localPos(), event->windowPos(), event->screenPos(),
                     Qt::NoButton, Qt::LeftButton, event->modifiers());
    QGraphicsView::mouseMoveEvent(&left);
  }
}

void tDemoSeqView::mouseReleaseEvent(QMouseEvent* event) {
  const QPoint pos = event->localPos().toPoint();
  QGraphicsView::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton) {
    // A press on empty space that ends over a box was a pan and selects nothing.
    if (m_panning) {
      setCursor(Qt::ArrowCursor);
      m_panning = false;
    } else if (tDemoSeqItem* entry = _entryAt(pos)) {
      emit onOpSelected(entry->getOp());
    }
  } else if (event->button() == Qt::RightButton) {
    QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, pos, event->globalPos(),
                                event->modifiers());
    QGraphicsView::contextMenuEvent(&menuEvent);
    const QPoint moved = pos - m_pressPos;
    // The menu opens for a click, not after a rubber band: a shift of 2 + 1 pixels still opens it,
    // 2 + 2 does not.
    if (std::abs(moved.x()) + std::abs(moved.y()) < 4) m_menu.popup(event->globalPos());
  }
}
