/*
 * Draws one entry as a box and turns mouse drags on it into parameter values. The item holds
 * pointers to the operator's base values instead of copies, so its geometry follows the current
 * parameters. updatePosition leads from the parameters to the position; a drag leads back through
 * itemChange for start and track, or through mouseMoveEvent for the duration. Both kinds of drag
 * end in _changed, which drops the previews and tells the listeners. paint fills the preview cache
 * for the slots in view.
 */
#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"

#include <qdrawutil.h>
#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "utils/profiler.hpp"

namespace {
// Seconds beyond this are drawn as this; pixel extents are limited to 2^30.
const tF32 kMaxSeconds = 1e7f;
const double kMaxPixels = double(1 << 30);

// Infinity ends at the limit too: -3 gives 0 and 2e7 gives 1e7.
tF32 LimitSeconds(tF32 v) {
  if (!(v >= 0)) return 0;  // also not-a-number
  return std::min(v, kMaxSeconds);
}

int FontHeight() { return QFontMetrics(QApplication::font()).height(); }

// Gives both pool targets back however the preview ends.
struct tPreviewTargets {
  tTexture2dDx11* color = nullptr;
  tTexture2dDx11* depth = nullptr;
  ~tPreviewTargets() {
    if (g_renderTargetPool) {
      g_renderTargetPool->Release(depth);
      g_renderTargetPool->Release(color);
    }
  }
};
}  // namespace

// Reads parameters 0 and 1 as floats and 2 as an integer, so the operator must have them with
// these types. The pointers are fetched once, hence op must outlive the item.
tDemoSeqItem::tDemoSeqItem(tOp* op, tF32 timeScale, const QColor* color)
    : m_color(color),
      m_op(op),
      m_timeScale(timeScale),
      m_track(op->GetIntBase(2)),
      m_duration(op->GetFloatBase(1)),
      m_startTime(op->GetFloatBase(0)),
      m_checker(kPreviewSize, kPreviewSize),
      m_fontHeight(FontHeight()) {
  // Without ItemSendsGeometryChanges Qt would not report moves to itemChange, and a drag would
  // write nothing.
  setFlags(ItemIsMovable | ItemIsSelectable | ItemIsFocusable | ItemClipsToShape |
           ItemSendsGeometryChanges);
  m_checker.fill(Qt::black);
  QPainter p(&m_checker);
  p.fillRect(0, 0, 16, 16, QColor(20, 20, 20));
  p.fillRect(16, 16, 16, 16, QColor(20, 20, 20));
  p.end();
  updatePosition();
}

tF32 tDemoSeqItem::getStartTime() const { return LimitSeconds(*m_startTime); }
tF32 tDemoSeqItem::getDuration() const { return LimitSeconds(*m_duration); }

tInt tDemoSeqItem::getTrack() const { return std::max(0, std::min(kMaxTrack, tInt(*m_track))); }

tInt tDemoSeqItem::trackHeight() { return FontHeight() + 37; }

// Multiplied in double and then limited: 1e7 s at 200 pixels per second would be 2e9 pixels and
// becomes 2^30.
tF32 tDemoSeqItem::_width() const {
  return tF32(std::min(kMaxPixels, double(getDuration()) * m_timeScale));
}

QRectF tDemoSeqItem::boundingRect() const { return QRectF(0, 0, _width(), m_fontHeight + 37); }

void tDemoSeqItem::setTimeScale(tF32 scale) {
  if (scale == m_timeScale) return;
  m_timeScale = scale;
  updatePosition();
}

void tDemoSeqItem::updatePosition() {
  // The cache is keyed by slot number, and a new scale, start or duration gives the same slot
  // another time.
  m_previews.clear();
  prepareGeometryChange();
  // Kept: the box's geometry is asked for far more often than the font changes.
  m_fontHeight = FontHeight();
  // Placing shows the values; it must not write them (nor re-execute the demo).
  m_placing = true;
  // With a font height of 15 a row is 52 pixels high, so track 2 lies at y = 2 * 52 + 15 + 5 =
  // 124.
  setPos(std::min(kMaxPixels, double(getStartTime()) * m_timeScale),
         getTrack() * (m_fontHeight + 37) + m_fontHeight + 5);
  m_placing = false;
  update();
}

QVariant tDemoSeqItem::itemChange(GraphicsItemChange change, const QVariant& value) {
  if (change != ItemPositionChange) return QGraphicsObject::itemChange(change, value);
  QPointF p = value.toPointF();
  const double x = std::max(0.0, std::min(kMaxPixels, p.x()));
  const int h = int(boundingRect().height());
  const int a = m_fontHeight;
  // The inverse of the placing, switching rows about halfway. With font height 15, y = 124 gives
  // (26 - 19 + 124) / 52 = 2, and y = 96 gives 103 / 52 = 1.
  int track = (h / 2 - (a + 4) + int(p.y())) / h;
  if (track < 0) track = 0;
  if (!m_placing) {
    const tF32 start = std::max(tF32(x / m_timeScale), 0.0f);
    // Only a real change is written and announced: it re-executes the demo.
    if (start != *m_startTime || track != *m_track) {
      *m_track = track;
      *m_startTime = start;
      _changed();
    }
  }
  // The returned point replaces the proposed one, so the box snaps to its row and to whole pixels,
  // while the start time written above keeps the fraction.
  return QPointF(std::trunc(x), std::min(track, kMaxTrack) * h + a + 5);
}

void tDemoSeqItem::_changed() {
  m_op->SetChanged(true);
  m_previews.clear();
  // Gaps and overlaps are painted in the foreground layer and depend on where this box lies.
  if (scene()) scene()->invalidate(QRectF(), QGraphicsScene::ForegroundLayer);
  emit onOpChanged(m_op, 0);
}

void tDemoSeqItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mousePressEvent(event);
  // The grip is the last 9 pixels, where paint draws its dots. Once it is held, moves no longer
  // reach the base class, so the box stays in place while its width changes.
  if (event->button() == Qt::LeftButton && event->pos().x() >= _width() - 9) m_resizing = true;
}

void tDemoSeqItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!m_resizing) {
    QGraphicsObject::mouseMoveEvent(event);
    return;
  }
  // Pixels become seconds through the scale: 20 pixels at 10 pixels per second add 2 s. The sum
  // starts from the limited duration, so a stored not-a-number counts as 0.
  const tF32 dx = tF32(event->pos().x() - event->lastPos().x());
  *m_duration = std::max(getDuration() + dx / m_timeScale, 0.0f);
  prepareGeometryChange();
  _changed();
}

void tDemoSeqItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsObject::mouseReleaseEvent(event);
  m_resizing = false;
}

QString tDemoSeqItem::title() const {
  if (m_op->userName.Length()) return "\"" + QString::fromUtf8(m_op->userName.c_str()) + "\"";
  return QString::fromUtf8(m_op->descriptor->name);
}

// A slot must start before width - 41, so its 32 pixels end before the grip. At x = 0 and width
// 200 the room is 200 - 41 - 4 = 155, which gives 5 slots, the last from 148 to 180.
tInt tDemoSeqItem::slotCount() const {
  const double s0 = std::trunc(scenePos().x() + 4);
  const double room = scenePos().x() + _width() - 41 - s0;
  return room > 0 ? tInt(std::ceil(room / kSlotPitch)) : 0;
}

tF32 tDemoSeqItem::slotX(tInt j) const {
  return tF32(std::trunc(scenePos().x() + 4) + double(kSlotPitch) * j - scenePos().x());
}

// The 4-pixel margin is taken off before scaling. With start 5, duration 20 and width 200, slot 2
// at x = 76 stands for 5 + 72 / 200 * 20 = 12.2 s. A box without width would divide by zero.
tF32 tDemoSeqItem::slotTime(tInt j) const {
  const double w = _width();
  if (w <= 0) return getStartTime();
  return getStartTime() + tF32((slotX(j) - 4) / w * getDuration());
}

void tDemoSeqItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  painter->setClipRect(option->exposedRect);
  const QRectF box = boundingRect();
  const double w = box.width(), h = box.height();
  const QBrush fill(*m_color);
  qDrawShadePanel(painter, box.toRect(), QPalette(*m_color), isSelected(), 1, &fill);

  painter->setPen(m_color->darker(200));
  for (int dx : {3, 5, 7, 9}) {
    for (int y = 2; y < h - 2; y += 2) painter->drawPoint(int(w - dx), y);
  }

  // The title repeats every half view width; only the boxes the exposed part meets are drawn,
  // and a view too narrow to halve still gets one.
  const QList<QGraphicsView*> views = scene() ? scene()->views() : QList<QGraphicsView*>();
  QGraphicsView* view = views.isEmpty() ? nullptr : views.first();
  const int half = view ? view->viewport()->width() / 2 : 0;
  const double s = half > 0 ? half : std::max(1.0, w);
  // A box 1000 pixels wide in a 600-pixel viewport has titles at 0, 300, 600 and 900.
  const double boxes = std::ceil(w / s);
  const QRectF exposed = option->exposedRect;
  painter->setPen(QApplication::palette().color(QPalette::WindowText));
  const QString text = title();
  for (double j = std::max(0.0, std::floor(exposed.left() / s));
       j < boxes && j * s <= exposed.right(); j++) {
    painter->drawText(QRectF(j * s, 0, s, 20), Qt::AlignHCenter | Qt::AlignTop, text);
  }

  if (!view) return;
  const QRectF visible = view->mapToScene(view->viewport()->rect()).boundingRect();
  const double s0 = std::trunc(scenePos().x() + 4);
  const tInt count = slotCount();
  // The first slot whose right edge reaches the visible part: with s0 = 4 and the left edge at
  // 100, slot 2 (76 to 108). With no slots last is -1 and the loop does not run.
  const tInt first =
      tInt(std::max(0.0, std::ceil((visible.left() - kPreviewSize - s0) / kSlotPitch)));
  const tInt last =
      tInt(std::min(double(count - 1), std::floor((visible.right() - s0) / kSlotPitch)));
  const double top = painter->fontMetrics().height() + 1;
  for (tInt j = first; j <= last; j++) {
    const QRectF target(slotX(j), top, kPreviewSize, kPreviewSize);
    const auto cached = m_previews.constFind(j);
    if (cached != m_previews.constEnd()) {
      painter->drawPixmap(target.topLeft(), cached.value());
      continue;
    }
    // Nothing of the entry's tree has run since it was loaded or changed: no picture yet.
    tArray<tOp*> stack;
    m_op->GetStackOps(stack);
    bool allChanged = true;
    for (tOp* o : stack) allChanged = allChanged && o->changed;
    QPixmap picture;
    if (allChanged || !_renderPreview(slotTime(j), picture)) {
      // The checker is not cached, so a later paint tries this slot again.
      painter->drawPixmap(target.topLeft(), m_checker);
      continue;
    }
    painter->drawPixmap(target.topLeft(), picture);
    m_previews.insert(j, picture);
  }
}

bool tDemoSeqItem::_renderPreview(tF32 time, QPixmap& out) {
  if (!g_graphics || !g_renderTargetPool) return false;
  tPreviewTargets targets;
  targets.color =
      g_renderTargetPool->AcquireTarget(kPreviewSize, kPreviewSize, tTexFormat_RGBA8_SRGB, false);
  targets.depth = g_renderTargetPool->AcquireDepthTarget(kPreviewSize, kPreviewSize);
  // Processed for the slot's time before the result is fetched and run.
  m_op->Process(time, nullptr, nullptr);
  tOp* resolved = m_op->Resolve();
  tIOpResult* result = resolved->GetResult();
  if (!result || resolved->GetResultType() != tU16(tOpResultType::Sequencer)) return false;
  // The render widget draws its next frame on the state it had set up.
  g_graphics->PushRenderState();
  static_cast<tSeqOpResult*>(result)->Run(time, targets.color, targets.depth, nullptr);
  g_graphics->PopRenderState();
  if (tProfilerCpuThread* cpu = tProfilerCpuThread::GetCurrent()) cpu->NextFrame();
  if (g_mainProfiler) g_mainProfiler->GetGpuThread().NextFrame();
  tArray<tU32> pixels;
  if (!g_graphics->ReadTexture2d(targets.color, pixels) ||
      pixels.count < tU32(kPreviewSize * kPreviewSize))
    return false;
  QImage image(kPreviewSize, kPreviewSize, QImage::Format_ARGB32);
  for (int y = 0; y < kPreviewSize; y++) {
    tU32* row = reinterpret_cast<tU32*>(image.scanLine(y));
    for (int x = 0; x < kPreviewSize; x++) {
      const tU32 p = pixels[tU32(y * kPreviewSize + x)];
      // Green and alpha stay, red and blue change places: 0x11223344 becomes 0x11443322.
      row[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);  // RGBA to BGRA
    }
  }
  out = QPixmap::fromImage(image);
  return true;
}
