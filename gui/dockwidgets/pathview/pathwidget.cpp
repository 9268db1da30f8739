// Sections: construction and menus; the owner's operations; scene rectangle and time line;
// painting (grid, curves, keys); mouse; key commands; clipboard; the key panel and sorting.
#include "gui/dockwidgets/pathview/pathwidget.hpp"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "engine/path.hpp"
#include "gui/dockwidgets/pathview/pathkeys.hpp"
#include "gui/widgets/trackedit.hpp"
#include "opstacking/op.hpp"

namespace {

// The position in the table is the channel number. The camera commands count on the first three
// being the position and the last three the target.
const struct {
  const char* name;
  Qt::GlobalColor color;
} kChannels[tPath::kMaxChannels] = {
    {"Position X", Qt::red},   {"Position Y", Qt::green},   {"Position Z", Qt::blue},
    {"Target X", Qt::darkRed}, {"Target Y", Qt::darkGreen}, {"Target Z", Qt::darkBlue},
};

// Bounds the key edits: times run from 0 up to it, values from its negative up to it.
const tF32 kFloatMax = 3.4028235e38f;
// Scene coordinates stay within this many pixels of 0: a key at a time near the float range
// would otherwise give scroll ranges and paint coordinates no integer holds.
const double kSceneLimit = double(1 << 30);

// Works in double, before any conversion to int. A time of 1e30 at 100 pixels per second gives
// 1073741824, and a NaN comes out as the upper limit too, because the comparison in std::min fails
// for it.
double Limit(double v) { return std::max(-kSceneLimit, std::min(kSceneLimit, v)); }

// A scale that is finite and at least 1, else the fallback.
tF32 SaneScale(tF32 scale, tF32 fallback) {
  // The fallback is raised to 1 as well, so the result can be divided by. An infinite scale with
  // fallback 40 gives 40; a scale of 0.2 gives 1.
  if (!std::isfinite(scale)) return std::max(fallback, 1.0f);
  return std::max(scale, 1.0f);
}

QPen GridPen(const QColor& color, int width, Qt::PenStyle style) {
  return QPen(QBrush(color), width, style, Qt::SquareCap, Qt::BevelJoin);
}

// The first key index whose time is at least t.
tU32 LowerBound(const tArray<tPathKey>& keys, tF32 t) {
  // Needs keys sorted by time. For times 1, 2, 2, 5 and t = 2 the range shrinks from 0..4 to 0..2,
  // 0..1 and 1..1, so the first of the equal keys is returned; t = 6 returns 4, the count, which
  // callers must test before indexing.
  tU32 lo = 0, hi = keys.count;
  while (lo < hi) {
    const tU32 mid = (lo + hi) / 2;
    if (keys[mid].time < t)
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo;
}

}  // namespace

// ---- construction and menus

const char* tPathWidget::channelName(tU32 channel) {
  return channel < tPath::kMaxChannels ? kChannels[channel].name : "";
}

QColor tPathWidget::channelColor(tU32 channel) {
  return channel < tPath::kMaxChannels ? QColor(kChannels[channel].color) : QColor();
}

// Order matters in the body: the menus exist before an operator can be set, and the scene must be
// in place before the time line is added to it and before _updateSceneRect gives it its first
// rectangle. That call runs without a path and so uses the default extents.
tPathWidget::tPathWidget(QWidget* parent)
    : QGraphicsView(parent),
      m_pathTypeMenu("Path type"),
      m_visibleChannelMenu("Visible channel"),
      m_cameraMenu("Camera"),
      m_addMenu("Add"),
      m_interpolationGroup(this),
      m_continuationGroup(this),
      m_pathTypeGroup(this),
      m_rubberBand(QRubberBand::Rectangle, this) {
  qRegisterMetaType<tF32>("tF32");  // the time of onTimeChanged, also across queues
  m_colMajorAxes = palette().color(QPalette::Window).darker(150);
  m_colMinorAxes = palette().color(QPalette::Window).darker(110);
  _buildMenus();
  m_rubberBand.hide();
  setScene(new QGraphicsScene(this));
  setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
  m_timeLine.setPen(QPen(palette().color(QPalette::Highlight), 1));
  m_timeLine.setZValue(2);
  m_timeLine.setFlag(QGraphicsItem::ItemIgnoresTransformations);
  scene()->addItem(&m_timeLine);
  _updateSceneRect();
}

tPathWidget::~tPathWidget() {
  // The line is a member: the scene must not delete it.
  scene()->removeItem(&m_timeLine);
}

QAction* tPathWidget::_addAction(QMenu* menu, const QString& text, const char* slot,
                                 const QKeySequence& shortcut) {
  QAction* a = menu->addAction(text, this, slot, shortcut);
  // Limits the key to the time this view has the focus, so single letters such as X or A can still
  // be typed elsewhere. The view must also own the action, which setPathOp arranges.
  a->setShortcutContext(Qt::WidgetShortcut);
  return a;
}

void tPathWidget::_buildMenus() {
  _addAction(&m_keyMenu, "Remove", SLOT(_onRemoveKeys()), QKeySequence::Delete);
  _addAction(&m_keyMenu, "Cut", SLOT(_onCutKeys()), QKeySequence("X"));
  _addAction(&m_keyMenu, "Copy", SLOT(_onCopyKeys()), QKeySequence("C"));
  m_keyMenu.addSeparator();
  const struct {
    const char* text;
    const char* slot;
    const char* key;
  } interpolations[3] = {{"Cubic", SLOT(_onCubicInterpolation()), "Q"},
                         {"Linear", SLOT(_onLinearInterpolation()), "Y"},
                         {"Step", SLOT(_onStepInterpolation()), "S"}};
  // A key's interpolation value is used as the index into m_interpolationActions when the key menu
  // opens, so the order of these three entries must follow the values.
  for (int i = 0; i < 3; i++) {
    QAction* a = _addAction(&m_keyMenu, interpolations[i].text, interpolations[i].slot,
                            QKeySequence(interpolations[i].key));
    a->setCheckable(true);
    a->setActionGroup(&m_interpolationGroup);
    m_interpolationActions[i] = a;
  }
  m_interpolationActions[0]->setChecked(true);
  m_keyMenu.addSeparator();
  m_loopAction = _addAction(&m_keyMenu, "Loop path", SLOT(_onToggleContinueLoop()));
  m_clampAction = _addAction(&m_keyMenu, "Clamp last", SLOT(_onToggleContinueClampLast()));
  // The group is exclusive: ticking one of the two clears the other, which is how the menu shows a
  // channel's single holdLast flag.
  for (QAction* a : {m_loopAction, m_clampAction}) {
    a->setCheckable(true);
    a->setActionGroup(&m_continuationGroup);
  }
  m_loopAction->setChecked(true);

  _addAction(&m_addMenu, "Active channel", SLOT(_onAddKey()), QKeySequence("A"));
  _addAction(&m_addMenu, "All channels", SLOT(_onAddAllKey()), QKeySequence("W"));
  m_addMenu.addMenu(&m_cameraMenu);
  _addAction(&m_cameraMenu, "Position", SLOT(_onAddCamPosKey()), QKeySequence("P"));
  _addAction(&m_cameraMenu, "Look-at", SLOT(_onAddCamLookAtKey()), QKeySequence("L"));
  _addAction(&m_cameraMenu, "Position && look-at", SLOT(_onAddCamPosLookAtKey()),
             QKeySequence("K"));

  m_viewMenu.addMenu(&m_addMenu);
  _addAction(&m_viewMenu, "Paste", SLOT(_onPasteKeys()), QKeySequence("V"));
  _addAction(&m_viewMenu, "Frame path", SLOT(_onFramePath()), QKeySequence("F"));
  _addAction(&m_viewMenu, "Select all", SLOT(_onSelectAll()), QKeySequence("Ctrl+A"));
  m_viewMenu.addSeparator();
  m_viewMenu.addMenu(&m_pathTypeMenu);
  // The position in this menu is the meaning: _onPathTypeChanged takes the index plus 1 as the
  // channel count. An entry or separator put in front would shift all of them.
  for (int i = 0; i < 6; i++) {
    QAction* a = _addAction(&m_pathTypeMenu, QString("%1D").arg(i + 1), SLOT(_onPathTypeChanged()));
    a->setCheckable(true);
    a->setActionGroup(&m_pathTypeGroup);
    m_pathTypeActions[i] = a;
  }
  m_viewMenu.addMenu(&m_visibleChannelMenu);
  for (int i = 0; i < 6; i++) {
    QAction* a = m_visibleChannelMenu.addAction(kChannels[i].name);
    a->setShortcut(QKeySequence(QString::number(i + 1)));
    a->setShortcutContext(Qt::WidgetShortcut);
    a->setCheckable(true);
    a->setChecked(true);
    // The tick itself is the visibility state, read back by isChannelVisible while painting; a
    // change therefore needs a repaint and does not touch the path.
    connect(a, &QAction::triggered, this, [this] { scene()->invalidate(); });
    m_channelActions[i] = a;
  }
  m_visibleChannelMenu.addSeparator();
  _addAction(&m_visibleChannelMenu, "Show all channels", SLOT(_onShowAllChannels()));
  _addAction(&m_visibleChannelMenu, "Hide all channels", SLOT(_onHideAllChannels()));
  m_viewMenu.addSeparator();
}

// ---- the owner's operations

void tPathWidget::setPathOp(tOp* op) {
  // An operator may forward to another one. Both are kept: m_editedOp is what the caller handed
  // in, m_pathOp the one that holds the path in its parameter 0 and is marked when a key changes.
  // Without a path there, op is treated like null.
  tOp* pathOp = op ? op->Resolve() : nullptr;
  tPath* path = nullptr;
  if (pathOp && pathOp->paramCount > 0 && pathOp->GetParamDescriptor(0).type == tParamType::Path)
    path = static_cast<tPath*>(pathOp->params[0].baseValue);
  // With nothing to edit, the actions leave the view so that their shortcuts stop working. The
  // pointers are cleared before the three updates below, which then take their empty case and
  // remove the edits of the old path.
  if (!path) {
    const QList<QAction*> own = actions();
    for (int i = own.size() - 1; i >= 0; i--) removeAction(own[i]);
    m_editedOp = m_pathOp = nullptr;
    m_path = nullptr;
    m_activeChannel = nullptr;
    _updateSceneRect();
    scene()->invalidate();
    _updateKeyEdits();
    return;
  }
  m_editedOp = op;
  m_pathOp = pathOp;
  m_path = path;
  m_activeChannel = &m_path->channels[0];
  _updateVisibleChannelEntries();
  // Going from one path straight to another finds the actions already on the view; these are left
  // in place and not added a second time.
  const QList<QAction*> own = actions();
  for (QMenu* menu : {&m_viewMenu, &m_keyMenu}) {
    for (QAction* a : menu->actions()) {
      if (!own.contains(a)) addAction(a);
    }
  }
  _updateSceneRect();
  // Replaces the zoom by one that fits the new path and announces it, so the owner's sliders
  // follow.
  _onFramePath();
  _updateKeyEdits();
}

void tPathWidget::_updateVisibleChannelEntries() {
  if (!m_path) return;
  const tU32 count = m_path->channelCount;
  // Ticks the entry for the current number of channels, and the loop below hides the visibility
  // entries beyond it: a path of 3 channels ticks 3D and offers the first three channels.
  if (count >= 1 && count <= 6) m_pathTypeActions[count - 1]->setChecked(true);
  for (tU32 i = 0; i < 6; i++) m_channelActions[i]->setVisible(i < count);
}

void tPathWidget::setTime(tF32 time) {
  // Sends no onTimeChanged. The owner answers that signal with a broadcast that comes back here,
  // and a signal from here would start the round again.
  m_time = time;
  _updateTimeLine();
}

void tPathWidget::setZoom(tF32 horizontal, tF32 vertical) {
  // A scale that is not finite keeps the current one, and one below 1 becomes 1. No onZoomChanged
  // is sent, so a slider that calls this is not written to in return.
  m_hScale = SaneScale(horizontal, m_hScale);
  m_vScale = SaneScale(vertical, m_vScale);
  _updateSceneRect();
}

// Remembers the container without filling it; the edits appear with the next _updateKeyEdits. The
// container must already hold a content widget by then, or no edits are made.
void tPathWidget::setKeyEditContainer(QScrollArea* container) { m_keyEditContainer = container; }

tFloatTrackEdit* tPathWidget::timeEditOf(const tPathKey* key) const {
  // The map goes by the key's address inside its channel's array. Adding or removing keys can move
  // them, so the edits must be rebuilt before the next lookup. Gives null for a key without an
  // edit.
  return m_keyEdits.value(const_cast<tPathKey*>(key), nullptr);
}

tFloatTrackEdit* tPathWidget::valueEditOf(const tPathKey* key) const {
  return m_valueEdits.value(const_cast<tPathKey*>(key), nullptr);
}

bool tPathWidget::isChannelVisible(tU32 channel) const {
  return channel < 6 && m_channelActions[channel]->isChecked();
}

void tPathWidget::_markChanged() {
  // Marks the operator that holds the path, which is not the one handed to setPathOp when that one
  // forwards. Callers sort the keys first, so that listeners of the signal find them in order.
  if (!m_pathOp) return;
  m_pathOp->SetChanged(false);
  // Also when it was marked already: the project holds an edit that must be saved.
  emit onOpChanged(m_pathOp);
}

// ---- scene rectangle and time line

void tPathWidget::_updateSceneRect() {
  tVector2 lo(0, 0), hi(0, 0);
  if (m_path && m_path->channelCount) m_path->GetBounds(lo, hi);
  // A path that is empty, or ends at time 0, still gets 10 seconds of width, and one whose values
  // are all about 0 gets a height of 1 unit each way, so the scene does not collapse.
  tF32 t = hi.x;
  if (std::fabs(t) < 1e-5f) t = 10;
  tF32 v = std::max(std::fabs(lo.y), std::fabs(hi.y));
  if (v < 1e-5f) v = 1;
  // The larger of the two extremes counts on both sides, which keeps the zero axis in the middle.
  // Values from -3 to 2 at 40 pixels per unit give top = -120 and a height of 240; y grows
  // downwards, hence the minus.
  const double top = Limit(-double(v) * m_vScale);
  scene()->setSceneRect(QRectF(0, top, Limit(double(t) * m_hScale), -2 * top));
  _updateTimeLine();
  scene()->invalidate(QRectF(), QGraphicsScene::AllLayers);
}

void tPathWidget::_updateTimeLine() {
  const double x = Limit(double(m_hScale) * m_time);
  const QRectF r = scene()->sceneRect();
  // The line covers the scene and the visible area, whichever reaches further, so it has no
  // visible end when the view is taller than the scene.
  const double top = std::min(mapToScene(0, 0).y(), r.top());
  const double bottom = std::max(mapToScene(0, viewport()->height()).y(), r.bottom());
  const QLineF old = m_timeLine.line();
  // With the line unchanged, nothing is scrolled: a view the user moved away from the time line is
  // not pulled back by an update that leaves it where it was.
  if (std::fabs(old.x1() - x) > 1e-12 || std::fabs(old.x2() - x) > 1e-12 ||
      std::fabs(old.y1() - top) > 1e-12 || std::fabs(old.y2() - bottom) > 1e-12) {
    m_timeLine.setLine(x, top, x, bottom);
    // Horizontally only: the line is as tall as the view, and a margin above and below it
    // would scroll the view down by the margin at every step.
    const double middle = mapToScene(viewport()->rect().center()).y();
    ensureVisible(QRectF(x, middle, 0, 0), 50, 0);
  }
}

void tPathWidget::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  // The line's length depends on the visible area, which has just changed.
  _updateTimeLine();
}

// ---- painting

QString tPathWidget::rulerLabel(tI64 second) {
  // Second 75 reads 1:15 and second 60 reads 1:00. Second 0 gives an empty text, for which
  // _drawLabel draws nothing.
  if (second == 0) return QString();
  return QString::asprintf("%.1lli:%.2lli", static_cast<long long>(second / 60),
                           static_cast<long long>(second % 60));
}

tI64 tPathWidget::rulerStep(tF32 labelWidth, tF32 horizontalScale) {
  // The number of seconds one label takes up, rounded: a width of 56 pixels gives 6 seconds at 10
  // pixels per second and 1 at 100. At 200 it would round to 0, and the ruler's loop would not
  // advance, so 1 is the least.
  const double step = std::floor(double(labelWidth) / double(horizontalScale) + 0.5);
  return step < 1 ? 1 : tI64(std::min(step, 1e15));
}

QVector<tF32> tPathWidget::valueGridDecades(tF32 verticalScale) {
  QVector<tF32> decades;
  for (tF32 d : {0.1f, 1.0f, 10.0f, 100.0f, 1000.0f}) {
    // At 40 pixels per unit the 0.1 lines would be 4 pixels apart and are dropped; 1, 10, 100 and
    // 1000 stay.
    if (d * verticalScale > 10) decades.append(d);
  }
  return decades;
}

void tPathWidget::drawBackground(QPainter* painter, const QRectF& rect) {
  painter->fillRect(rect, palette().color(QPalette::Window).darker(130));
  _drawGrid(painter, rect);
}

void tPathWidget::_drawGrid(QPainter* painter, const QRectF& rect) {
  const QRectF scene = sceneRect();
  const int exposedTop = int(rect.top()), exposedBottom = int(rect.bottom());
  const QPen minor = GridPen(m_colMinorAxes, 1, Qt::DashLine);

  // Time ruler: only the labelled seconds inside the exposed columns are visited, so a far key
  // costs nothing.
  const double labelWidth = 2.0 * painter->fontMetrics().horizontalAdvance("0:00");
  const tI64 step = rulerStep(tF32(labelWidth), m_hScale);
  const double right = std::min(scene.right() + 2, rect.right() + labelWidth);
  // Starts one label width early because labels are centred on their line, so one whose line is
  // left of the exposed part can still reach into it.
  const double firstSecond = std::max(0.0, (rect.left() - labelWidth) / m_hScale);
  // Starts at a multiple of the step, so the same seconds are labelled wherever the view is
  // scrolled: with step 6 and a first second of 13, ceil(13 / 6) = 3 gives second 18.
  for (tI64 s = tI64(std::ceil(firstSecond / double(step))) * step; double(s) * m_hScale <= right;
       s += step) {
    const int x = int(double(s) * m_hScale);
    painter->setPen(minor);
    painter->drawLine(x, exposedTop, x, exposedBottom);
    _drawLabel(painter, QPointF(x, 0), rulerLabel(s));
  }

  // Value grid, decades that are at least 10 pixels apart.
  for (tF32 d : valueGridDecades(m_vScale)) {
    // Nine lines on each side of zero, for decade 10 those from -90 to 90; the next decade goes on
    // at 100. Zero is left to the major axis drawn below.
    for (int i = -9; i <= 9; i++) {
      if (i == 0) continue;
      const tF32 v = tF32(i) * d;
      const int y = int(Limit(-double(v) * m_vScale));
      painter->setPen(minor);
      painter->drawLine(int(scene.left()), y, int(scene.right()), y);
      _drawLabel(painter, QPointF(0, y), QString::number(double(v), 'f', 1));
    }
  }

  painter->setPen(GridPen(m_colMajorAxes, 2, Qt::SolidLine));
  painter->drawLine(int(scene.left()), 0, int(scene.right()), 0);
  // At x = 1 the pen of width 2 covers 0 to 2, so the whole axis lies inside the scene instead of
  // losing half at its left edge.
  painter->drawLine(1, exposedTop, 1, exposedBottom);
  painter->drawLine(int(scene.right()), exposedTop, int(scene.right()), exposedBottom);
}

void tPathWidget::_drawLabel(QPainter* painter, const QPointF& point, const QString& text) {
  if (text.isEmpty()) return;
  // The ink box of a string can be narrower than its advance (it leaves out the trailing
  // space): the box takes the wider, so that the right-aligned text is never clipped.
  const QFontMetrics fm = painter->fontMetrics();
  const QRect measured = fm.boundingRect(text + " ");
  const int width = std::max(measured.width(), fm.horizontalAdvance(text + " "));
  QRectF box(point.x() - width / 2.0, point.y() - measured.height() / 2.0, width,
             measured.height());
  // Value labels are centred on x = 0, which would put half of each outside the scene; they move
  // to the right of the edge.
  if (box.x() < 0) box.moveLeft(2);
  if (point.y() == 0) box.moveTop(point.y());  // hangs below the zero axis
  painter->setPen(palette().color(QPalette::WindowText));
  painter->fillRect(box, palette().color(QPalette::Window));
  painter->drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
}

void tPathWidget::drawForeground(QPainter* painter, const QRectF& rect) {
  // The foreground is painted after the items, so curves and key marks lie over the time line.
  QGraphicsView::drawForeground(painter, rect);
  _drawCurves(painter, rect);
}

void tPathWidget::_drawCurves(QPainter* painter, const QRectF& rect) {
  if (!m_path) return;
  const tF32 start = m_path->GetStartTime(), end = m_path->GetEndTime();
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    if (!isChannelVisible(i)) continue;
    const tPathChannel& c = m_path->channels[i];
    QPen pen(channelColor(i), &c == m_activeChannel ? 2 : 1);
    // A channel without keys gets 0 for both ends, so its solid span is a single point at time 0
    // and the rest of the path is dotted.
    const tF32 first = c.keys.count ? c.keys[0].time : 0;
    const tF32 last = c.keys.count ? c.keys[c.keys.count - 1].time : 0;
    // Only the part of each span inside the exposed columns is sampled, so zooming in keeps
    // about one sample per 5 pixels.
    const tF32 left = tF32(std::max(0.0, rect.left() / m_hScale));
    const tF32 right = tF32(std::max(0.0, rect.right() / m_hScale));
    // Solid between the channel's own keys, dotted where the path goes on without them. With the
    // path running from 0 to 10 and keys from 2 to 6, the spans are 0 to 2 dotted, 2 to 6 solid
    // and 6 to 10 dotted.
    const struct {
      tF32 a, b;
      Qt::PenStyle style;
    } spans[3] = {
        {start, first, Qt::DotLine}, {first, last, Qt::SolidLine}, {last, end, Qt::DotLine}};
    for (const auto& s : spans) {
      const tF32 a = std::max(s.a, left), b = std::min(s.b, right);
      // Drops a span that lies outside the exposed columns or runs backwards.
      if (a > b) continue;
      pen.setStyle(s.style);
      painter->setPen(pen);
      _drawCurve(painter, c, a, b);
    }
  }
  _drawKeys(painter, rect);
}

void tPathWidget::_drawCurve(QPainter* painter, const tPathChannel& channel, tF32 a, tF32 b) {
  // The span's width in pixels divided by 5: 1000 pixels take 200 samples, 100 pixels the minimum
  // of 32 and 5000 the maximum of 256. The minimum also keeps the division by n - 1 below from
  // being one by 0.
  const double span = (double(b) * m_hScale - double(a) * m_hScale) * 0.2;
  const int n = int(std::max(32.0, std::min(256.0, std::ceil(span))));
  m_points.resize(n);
  for (int k = 0; k < n; k++) {
    tF32 t = a + tF32(k) / tF32(n - 1) * (b - a);
    // Rounding in float can carry the last sample just past b, into the next span; it is held at
    // the ends.
    t = t < a ? a : std::min(t, b);
    m_points[k] =
        QPointF(Limit(double(t) * m_hScale), Limit(-double(channel.Evaluate(t)) * m_vScale));
  }
  painter->drawPolyline(m_points.constData(), n);
}

void tPathWidget::_drawKeys(QPainter* painter, const QRectF& rect) {
  // Marks go into one layer as pixels, drawn once: a framed path of tens of thousands of keys
  // would cost a rectangle call each. The layer covers the exposed rectangle at the device's
  // pixel ratio.
  const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
  const QSize size(std::max(1, int(std::ceil(rect.width() * dpr))),
                   std::max(1, int(std::ceil(rect.height() * dpr))));
  if (m_markLayer.size() != size) m_markLayer = QImage(size, QImage::Format_ARGB32_Premultiplied);
  // The image is kept from one paint to the next while its size stays the same, so the marks of
  // the last paint must be wiped first.
  m_markLayer.fill(Qt::transparent);
  const QColor text = palette().color(QPalette::WindowText);
  // The pixels are written straight into a premultiplied image, so the colour has to be
  // premultiplied by its alpha beforehand.
  const QRgb ink = qPremultiply(text.rgba());
  // The mark's 8 pixels in device pixels: 8 at ratio 1, 12 at 1.5 and 16 at 2.
  const int side = std::max(1, int(8 * dpr + 0.5));
  const QFontMetrics fm = painter->fontMetrics();
  painter->setPen(text);
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    if (!isChannelVisible(i)) continue;
    const tArray<tPathKey>& keys = m_path->channels[i].keys;
    // Keys are sorted by time: only those whose mark or label can reach the exposed columns.
    const double margin = 300;
    // Relies on sorted keys. The margin leaves room for labels, which are centred on their key and
    // much wider than its mark.
    tU32 k = LowerBound(keys, tF32((rect.left() - margin) / m_hScale));
    const tF32 stop = tF32((rect.right() + margin) / m_hScale);
    for (; k < keys.count && keys[k].time <= stop; k++) {
      const tPathKey& key = keys[k];
      const QPointF p(Limit(double(key.time) * m_hScale), Limit(-double(key.value) * m_vScale));
      if (key.selected) {
        const QString label =
            QString("(%1/%2)").arg(double(key.time), 0, 'f', 3).arg(double(key.value), 0, 'f', 3);
        const QSize box = fm.size(Qt::TextSingleLine, label);
        // Labels go to the painter at once while marks wait in the layer, which is drawn after the
        // loop: a mark therefore covers a label it meets.
        painter->drawText(
            QRectF(p.x() - box.width() / 2.0, p.y() - box.height() - 5, box.width(), box.height()),
            label);
      }
      // From scene to layer pixels, with 4 as half the mark. A key at x = 100 with the exposed
      // part starting at 20 and ratio 2 begins in column (100 - 4 - 20) * 2 = 152.
      const double fx = std::floor((p.x() - 4 - rect.left()) * dpr + 0.5);
      const double fy = std::floor((p.y() - 4 - rect.top()) * dpr + 0.5);
      // Tested while still double: a key far outside is dropped before its position is converted
      // to int.
      if (fx >= size.width() || fy >= size.height() || fx + side < 0 || fy + side < 0) continue;
      _putMark(int(fx), int(fy), side, ink, key.selected != 0);
    }
  }
  // Set after the marks are in, which are placed in device pixels. It makes drawImage map the
  // layer back onto the exposed rectangle at its scene size.
  m_markLayer.setDevicePixelRatio(dpr);
  painter->drawImage(rect.topLeft(), m_markLayer);
}

void tPathWidget::_putMark(int x0, int y0, int side, QRgb ink, bool filled) {
  const int w = m_markLayer.width(), h = m_markLayer.height();
  const int x1 = x0 + side, y1 = y0 + side;  // inclusive: the outline of a rectangle call
  // Cuts the mark to the layer's columns; a mark wholly to one side leaves left above right and
  // writes nothing.
  const int left = std::max(x0, 0), right = std::min(x1, w - 1);
  if (left > right) return;
  for (int y = std::max(y0, 0); y <= std::min(y1, h - 1); y++) {
    QRgb* row = reinterpret_cast<QRgb*>(m_markLayer.scanLine(y));
    if (filled || y == y0 || y == y1) {
      for (int x = left; x <= right; x++) row[x] = ink;
    } else {
      // An edge cut off by the layer's border is left out and not moved to the border. One test
      // for each edge is enough: left <= right above already means that x0 lies before the right
      // border and x1 not before column 0.
      if (x0 >= 0) row[x0] = ink;
      if (x1 < w) row[x1] = ink;
    }
  }
}

// ---- mouse

tPathKey* tPathWidget::_keyAt(const QPointF& scenePoint) const {
  // Returns the first key whose mark holds the point, lowest channel first and earliest time
  // within a channel. The pointer goes into the channel's array, so it must not be kept across
  // adding, removing or sorting keys.
  if (!m_path) return nullptr;
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    tArray<tPathKey>& keys = m_path->channels[i].keys;
    // Marks are 8 pixels wide: only keys within 4 pixels in time can hold the point.
    tU32 k = LowerBound(keys, tF32((scenePoint.x() - 5) / m_hScale));
    for (; k < keys.count; k++) {
      const double x = Limit(double(keys[k].time) * m_hScale);
      // Keys are sorted by time, so once a mark begins to the right of the point, all later ones
      // do too.
      if (x - 4 > scenePoint.x()) break;
      const double y = Limit(-double(keys[k].value) * m_vScale);
      if (QRectF(x - 4, y - 4, 8, 8).contains(scenePoint)) return &keys[k];
    }
  }
  return nullptr;
}

void tPathWidget::mousePressEvent(QMouseEvent* event) {
  m_lastPos = m_pressPos = event->pos();
  // An Alt drag scales from these values and the press position, not from the last step, so going
  // back to the press point restores the zoom.
  m_hScaleAtPress = m_hScale;
  m_vScaleAtPress = m_vScale;
  if (event->button() == Qt::RightButton) {
    m_pressedOnKey = _keyAt(mapToScene(event->pos())) != nullptr;
    if (!m_pressedOnKey) {
      m_rubberBand.setGeometry(QRect(event->pos(), QSize()));
      m_rubberBand.show();
    }
  } else if (event->button() == Qt::MiddleButton) {
    _moveStep(event);
  } else {
    m_dragMoved = 0;
    // Selects first, so that a key just hit belongs to the drag that follows. The move step then
    // sees a distance of 0, because m_lastPos was set above, and shifts no key.
    _selectionStep(event);
    _moveStep(event);
  }
}

void tPathWidget::_selectionStep(QMouseEvent* event) {
  tPathKey* hit = _keyAt(mapToScene(event->pos()));
  // Pressing a key that is already selected keeps the whole selection, so a group can be dragged
  // by one of its members. Any other press clears it, and a hit key becomes the only selected one.
  if (m_path && (!hit || !hit->selected)) {
    for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
      for (tPathKey& k : m_path->channels[i].keys) k.selected = 0;
    }
  }
  if (hit) {
    _focusEdit(timeEditOf(hit));
    hit->selected = 1;
    // The active channel follows the key: the next key added with A goes here, and the loop and
    // clamp commands act on it.
    m_activeChannel = hit->channel;
  }
  scene()->invalidate();
  if (!hit) {
    setCursor(Qt::ClosedHandCursor);
    event->accept();
  }
}

void tPathWidget::_focusEdit(tFloatTrackEdit* edit) {
  // There is no edit when the key panel has no container or has not been filled.
  if (!edit) return;
  edit->setFocus(Qt::OtherFocusReason);
  if (m_keyEditContainer) m_keyEditContainer->ensureWidgetVisible(edit, 50, 50);
}

void tPathWidget::mouseMoveEvent(QMouseEvent* event) {
  _moveStep(event);
  // Moved on after the step, so each step sees the distance from the event before and the steps of
  // a drag add up.
  m_lastPos = event->pos();
}

void tPathWidget::_moveStep(QMouseEvent* event) {
  const Qt::MouseButtons buttons = event->buttons() | event->button();
  // With several buttons held, the left one goes before the middle one and the middle one before
  // the right one.
  if (buttons & Qt::LeftButton) {
    const QPoint d = event->pos() - m_lastPos;
    const Qt::KeyboardModifiers mods =
        event->modifiers() &
        (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Zooms by the ratio of the current position to the press position: pressed at x = 200 with
    // scale 40 and dragged to 300, the horizontal scale becomes 60. Both axes change at once, and
    // keys stay as they are.
    if (mods & Qt::AltModifier) {
      // A press on column or row 0 gives no ratio to zoom by: that scale stays.
      if (m_pressPos.x() > 0)
        m_hScale =
            SaneScale(tF32(event->pos().x()) / tF32(m_pressPos.x()) * m_hScaleAtPress, m_hScale);
      if (m_pressPos.y() > 0)
        m_vScale =
            SaneScale(tF32(event->pos().y()) / tF32(m_pressPos.y()) * m_vScaleAtPress, m_vScale);
      _updateSceneRect();
      return;
    }
    // Shift limits the move to time and Ctrl to value; both together move in both directions, like
    // no modifier at all. Meta alone moves no key, and the drag scrolls the view.
    const bool moveTime = mods == Qt::NoModifier || (mods & Qt::ShiftModifier);
    const bool moveValue = mods == Qt::NoModifier || (mods & Qt::ControlModifier);
    bool treated = false, moved = false;
    if (m_path && (moveTime || moveValue)) {
      // Pixels to units: 20 pixels to the right at 40 pixels per second are half a second. dv is
      // subtracted below because y grows downwards.
      const tF32 dt = tF32(d.x()) / m_hScale, dv = tF32(d.y()) / m_vScale;
      for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
        for (tPathKey& k : m_path->channels[i].keys) {
          if (!k.selected) continue;
          treated = true;
          const tF32 t = moveTime ? std::max(0.0f, k.time + dt) : k.time;
          const tF32 v = moveValue ? k.value - dv : k.value;
          // A key held at time 0 and pulled further left does not count as moved, unless its value
          // changes.
          if (t != k.time || v != k.value) moved = true;
          k.time = t;
          k.value = v;
        }
      }
    }
    if (treated) {
      // A click that moved nothing leaves the order and the operator alone.
      if (moved) {
        m_dragMoved = 1;
        // Painting and hit tests search the keys by time, so the order is restored at each step.
        // The edits are not rebuilt here but at the release, which spares a rebuild of the panel
        // for each mouse move.
        _sortKeys();
        _markChanged();
        _updateSceneRect();
      }
      return;
    }
    // Nothing selected took the drag, so it scrolls the view along with the mouse.
    horizontalScrollBar()->setValue(horizontalScrollBar()->value() - d.x());
    verticalScrollBar()->setValue(verticalScrollBar()->value() - d.y());
    event->accept();
  } else if (buttons & Qt::MiddleButton) {
    // Left of the path's start the time stays at 0.
    m_time = tF32(std::max(0.0, mapToScene(event->pos()).x() / m_hScale));
    _updateTimeLine();
    emit onTimeChanged(m_time);
  } else if (buttons & Qt::RightButton) {
    _bandStep(event);
  }
}

void tPathWidget::_bandStep(QMouseEvent* event) {
  // Normalised, so the band can be drawn in any direction from the press point.
  const QRect band = QRect(m_pressPos, event->pos()).normalized();
  m_rubberBand.setGeometry(band);
  if (!m_pressedOnKey) m_rubberBand.show();
  if (m_path) {
    const QRectF area = mapToScene(band).boundingRect();
    for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
      for (tPathKey& k : m_path->channels[i].keys) {
        const double x = Limit(double(k.time) * m_hScale), y = Limit(-double(k.value) * m_vScale);
        const QRectF mark(std::trunc(x - 4), std::trunc(y - 4), 8, 8);
        // The band replaces the selection: keys outside lose theirs, in each channel of the path.
        // The mark has to lie in the band completely.
        k.selected = area.contains(mark) ? 1 : 0;
      }
    }
  }
  scene()->invalidate();
}

void tPathWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    setCursor(Qt::ArrowCursor);
    event->accept();
    // The drag is over: edits that a re-sort left on other keys follow their keys again.
    _rebindKeyEdits();
  } else if (event->button() == Qt::RightButton) {
    // Takes the positions from the release before the base class handles it. The band is hidden
    // before _contextMenuStep, which may open a menu.
    QContextMenuEvent menu(QContextMenuEvent::Mouse, event->pos(), event->globalPos(),
                           event->modifiers());
    QGraphicsView::mouseReleaseEvent(event);
    m_rubberBand.hide();
    _contextMenuStep(&menu);
  } else {
    QGraphicsView::mouseReleaseEvent(event);
  }
}

void tPathWidget::contextMenuEvent(QContextMenuEvent* event) { _contextMenuStep(event); }

void tPathWidget::_contextMenuStep(QContextMenuEvent* event) {
  QGraphicsView::contextMenuEvent(event);
  if (!m_pathOp) return;
  // Less than 4 pixels, across and down added up, still counts as a click: from (100, 100) to
  // (102, 101) is 3 and opens a menu, to (103, 101) is 4 and does not.
  const QPoint d = m_pressPos - event->pos();
  if (std::abs(d.x()) + std::abs(d.y()) >= 4) return;  // that was a rubber band
  if (!_keyAt(mapToScene(event->pos()))) {
    m_viewMenu.popup(event->globalPos());
    return;
  }
  // The last selected key, going channel by channel and in time order, decides which interpolation
  // is ticked; the others may differ. Without one it is cubic.
  const tPathKey* last = nullptr;
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    for (const tPathKey& k : m_path->channels[i].keys) {
      if (k.selected) last = &k;
    }
  }
  const tU32 interpolation = last ? last->interpolation : tPATH_CUBIC;
  // setChecked moves the tick without running the entry's slot, which hangs on triggered, so
  // opening the menu changes no key.
  m_interpolationActions[interpolation < 3 ? interpolation : 0]->setChecked(true);
  (m_activeChannel && m_activeChannel->holdLast ? m_clampAction : m_loopAction)->setChecked(true);
  m_keyMenu.popup(event->globalPos());
}

void tPathWidget::mouseDoubleClickEvent(QMouseEvent* event) {
  QGraphicsView::mouseDoubleClickEvent(event);
  if (tPathKey* key = _keyAt(mapToScene(event->pos()))) _focusEdit(timeEditOf(key));
}

// ---- key commands

void tPathWidget::_addKeyToChannel(tPathChannel& channel, tF32 value) {
  // A new key continues the interpolation of the key before it, so that stretch of the curve keeps
  // its kind; with no earlier key it is cubic.
  const tPathKey* before = channel.FindKeyAtOrBefore(m_time);
  channel.AddKey(m_time, value, before ? before->interpolation : tPATH_CUBIC);
  _updateSceneRect();
  // Adding can move the channel's keys in memory, which makes the address maps stale; they are
  // rebuilt before listeners are told of the change.
  _updateKeyEdits();
  _markChanged();
}

void tPathWidget::_onAddKey() {
  if (!m_path || !m_activeChannel) return;
  // The value the curve already has at this time, so the new key starts on the curve.
  _addKeyToChannel(*m_activeChannel, m_activeChannel->Evaluate(m_time));
}

void tPathWidget::_onAddAllKey() {
  if (!m_path) return;
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    tPathChannel& c = m_path->channels[i];
    _addKeyToChannel(c, c.Evaluate(m_time));
  }
}

void tPathWidget::_onAddCamPosKey() {
  if (!m_path) return;
  tVector3 pos(0, 0, 0), lookAt(0, 0, 0);
  // The receiver fills both vectors through references, so the connection must be direct. If none
  // does, the keys are added with value 0.
  emit onGetCamera(pos, lookAt);
  const tF32 v[3] = {pos.x, pos.y, pos.z};
  // A path with fewer than three channels takes the leading components: with two channels these
  // are x and y.
  for (tU32 i = 0; i < std::min(m_path->channelCount, 3u); i++)
    _addKeyToChannel(m_path->channels[i], v[i]);
}

void tPathWidget::_onAddCamLookAtKey() {
  if (!m_path) return;
  tVector3 pos(0, 0, 0), lookAt(0, 0, 0);
  emit onGetCamera(pos, lookAt);
  const tF32 v[3] = {lookAt.x, lookAt.y, lookAt.z};
  // The look-at starts at channel 3, so i - 3 runs over x, y, z. A path of three channels or fewer
  // gets no key.
  for (tU32 i = 3; i < m_path->channelCount && i < 6; i++)
    _addKeyToChannel(m_path->channels[i], v[i - 3]);
}

void tPathWidget::_onAddCamPosLookAtKey() {
  _onAddCamPosKey();
  _onAddCamLookAtKey();
}

void tPathWidget::_onRemoveKeys() {
  if (!m_path) return;
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    tPathChannel& c = m_path->channels[i];
    // Goes from the last key to the first, so a removal shifts only keys already visited. The
    // decrement inside the test lets the unsigned index stop after 0.
    for (tU32 k = c.keys.count; k-- > 0;) {
      if (c.keys[k].selected) c.RemoveKey(k);
    }
  }
  _updateSceneRect();
  _updateKeyEdits();
  _markChanged();
}

void tPathWidget::_onCutKeys() {
  // Must come first: the keys to copy are found by their selection, and removing deletes them.
  _onCopyKeys();
  _onRemoveKeys();
}

void tPathWidget::_setInterpolation(tU32 interpolation) {
  if (!m_path) return;
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    for (tPathKey& k : m_path->channels[i].keys) {
      if (k.selected) k.interpolation = interpolation;
    }
  }
  _markChanged();
  _updateSceneRect();
}

void tPathWidget::_onCubicInterpolation() { _setInterpolation(tPATH_CUBIC); }
void tPathWidget::_onLinearInterpolation() { _setInterpolation(tPATH_LINEAR); }
void tPathWidget::_onStepInterpolation() { _setInterpolation(tPATH_STEP); }

// The loop mode and the channel count change what the operator's result holds a copy of:
// the operator must run again.
void tPathWidget::_onToggleContinueLoop() {
  if (!m_activeChannel) return;
  // The mode belongs to a channel, not to the path: the other channels keep theirs.
  m_activeChannel->holdLast = 0;
  _markChanged();
  _updateSceneRect();
}

void tPathWidget::_onToggleContinueClampLast() {
  if (!m_activeChannel) return;
  m_activeChannel->holdLast = 1;
  _markChanged();
  _updateSceneRect();
}

void tPathWidget::_onPathTypeChanged() {
  if (!m_path) return;
  QAction* a = qobject_cast<QAction*>(sender());
  // The menu position tells which entry was used: index 2 is 3D. A call that did not come from one
  // of these entries gives -1 and changes nothing.
  const int index = m_pathTypeMenu.actions().indexOf(a);
  if (index < 0) return;
  m_path->channelCount = tU32(index + 1);
  // The pointer difference is the active channel's index. With channel 4 active and 3D chosen, 4
  // >= 3 holds and channel 0 takes over, so no key is added to a channel beyond the count. The
  // keys of channels cut off stay in the path.
  if (m_activeChannel - m_path->channels >= index + 1) m_activeChannel = &m_path->channels[0];
  _updateVisibleChannelEntries();
  _updateKeyEdits();
  _markChanged();
  _updateSceneRect();
}

void tPathWidget::_onShowAllChannels() {
  // setChecked does not send triggered, so the repaint tied to each entry stays out and one is
  // asked for below.
  for (QAction* a : m_channelActions) a->setChecked(true);
  scene()->invalidate();
}

void tPathWidget::_onHideAllChannels() {
  for (QAction* a : m_channelActions) a->setChecked(false);
  scene()->invalidate();
}

void tPathWidget::_onSelectAll() {
  if (!m_path) return;
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    for (tPathKey& k : m_path->channels[i].keys) k.selected = 1;
  }
  scene()->invalidate();
}

void tPathWidget::_onFramePath() {
  if (!m_pathOp || !m_path) return;
  tVector2 lo(0, 0), hi(0, 0);
  if (m_path->channelCount) m_path->GetBounds(lo, hi);
  tF32 v = std::max(std::fabs(lo.y), std::fabs(hi.y));
  if (v < 1e-5f) v = 5;
  tF32 t = hi.x;
  if (std::fabs(t) < 1e-5f) t = 10;
  // A viewport of 8 pixels or less, or a path far beyond it, would give scales of 0 or below.
  m_hScale = SaneScale((tF32(viewport()->width()) - 8) / t, 1);
  // Twice v, because the scene reaches equally far above and below zero: 408 pixels and a largest
  // value of 5 give 400 / 10 = 40.
  m_vScale = SaneScale((tF32(viewport()->height()) - 8) / (2 * v), 1);
  _updateSceneRect();
  emit onZoomChanged();
}

void tPathWidget::_onKeyEdited() {
  if (!m_path) return;
  // Runs inside the edit's own signal: the panel may only be rebuilt once that returned.
  if (_sortKeys()) QMetaObject::invokeMethod(this, "_rebindKeyEdits", Qt::QueuedConnection);
  _markChanged();
  _updateSceneRect();
}

// ---- clipboard

void tPathWidget::_onCopyKeys() {
  if (!m_path) return;
  QMimeData* mime = new QMimeData;
  // Selected keys of hidden channels are copied too; visibility is not asked.
  mime->setData(kPathKeysMimeType, tWritePathKeys(*m_path));
  // The clipboard takes over the mime object, so it is not deleted here.
  QApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
}

void tPathWidget::_onPasteKeys() {
  if (!m_path) return;
  const QMimeData* mime = QApplication::clipboard()->mimeData(QClipboard::Clipboard);
  QByteArray data;
  // Other clipboard content leaves data empty, which the reader takes as no records.
  if (mime && mime->hasFormat(kPathKeysMimeType)) data = mime->data(kPathKeysMimeType);
  tReadPathKeys(data, *m_path, m_time);
  _updateSceneRect();
  _updateKeyEdits();
  _markChanged();
}

// ---- the key panel and sorting

void tPathWidget::_updateKeyEdits() {
  // Whatever a sort left to follow up is settled by rebuilding, so its state is dropped here. The
  // maps are emptied before the widgets go, so they hold no pointer to a deleted edit.
  m_rebindPending = false;
  m_hasFocusRef = false;
  m_keyEdits.clear();
  m_valueEdits.clear();
  m_editRefs.clear();
  if (!m_keyEditContainer) return;
  QWidget* content = m_keyEditContainer->widget();
  if (!content) return;
  // Direct children are enough, since each deletes its own. The old layout must go as well,
  // because a widget that has one does not take the new column.
  qDeleteAll(content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  delete content->layout();
  if (!m_path) return;

  const bool shown = content->isVisible();
  if (shown) content->hide();
  QVBoxLayout* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  QHBoxLayout* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  header->setSpacing(0);
  header->addWidget(new QLabel("Time", content), 1, Qt::AlignHCenter);
  header->addStretch(1);
  header->addWidget(new QLabel("Value", content), 1, Qt::AlignHCenter);
  column->addLayout(header);
  for (tU32 i = 0; i < m_path->channelCount && i < 6; i++) {
    QHBoxLayout* title = new QHBoxLayout;
    title->setContentsMargins(0, 0, 0, 0);
    title->setSpacing(0);
    auto line = [content] {
      QFrame* f = new QFrame(content);
      f->setFrameShape(QFrame::HLine);
      f->setFrameShadow(QFrame::Sunken);
      return f;
    };
    QLabel* name = new QLabel(channelName(i), content);
    name->setStyleSheet("color: " + channelColor(i).name() + ";");
    title->addWidget(line(), 1);
    title->addWidget(name, 0);
    title->addWidget(line(), 1);
    column->addLayout(title);
    QGridLayout* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    tArray<tPathKey>& keys = m_path->channels[i].keys;
    for (tU32 k = 0; k < keys.count; k++) {
      tFloatTrackEdit* time = new tFloatTrackEdit(keys[k].time, 0, kFloatMax, content);
      tFloatTrackEdit* value = new tFloatTrackEdit(keys[k].value, -kFloatMax, kFloatMax, content);
      connect(time, &tITrackEdit::onValueEdited, this, &tPathWidget::_onKeyEdited);
      connect(value, &tITrackEdit::onValueEdited, this, &tPathWidget::_onKeyEdited);
      grid->addWidget(time, int(k), 0);
      grid->addWidget(value, int(k), 1);
      // Found by key address for focusing after a click; m_editRefs below goes the other way, from
      // the edit to channel, key index and field, 0 for time and 1 for value.
      m_keyEdits.insert(&keys[k], time);
      m_valueEdits.insert(&keys[k], value);
      m_editRefs.insert(time, tEditRef{i, k, 0});
      m_editRefs.insert(value, tEditRef{i, k, 1});
    }
    column->addLayout(grid);
  }
  // Takes up the spare height, so the rows stay together at the top.
  column->addItem(new QSpacerItem(1, 1, QSizePolicy::Preferred, QSizePolicy::Expanding));
  // Shown with their parent in one layout pass (each one shown into a visible panel would lay
  // out all the others again), and at once, so a rebind can hand focus to an edit.
  if (shown) content->show();
}

bool tPathWidget::_sortKeys() {
  if (!m_path) return false;
  // Which key the focused edit shows, unless an earlier re-sort already follows one.
  if (!m_rebindPending) {
    // Must be looked up before the keys move: the index stored with the edit still names the right
    // key at this point. A focus outside the panel finds nothing.
    const auto it = m_editRefs.constFind(QApplication::focusWidget());
    m_hasFocusRef = it != m_editRefs.constEnd();
    if (m_hasFocusRef) m_focusRef = it.value();
  }
  bool reordered = false;
  for (tU32 c = 0; c < m_path->channelCount && c < 6; c++) {
    tArray<tPathKey>& keys = m_path->channels[c].keys;
    const tU32 n = keys.count;
    tU32 i = 1;
    while (i < n && !(keys[i].time < keys[i - 1].time)) i++;
    // Covers channels with no key or one key as well, where i starts at or past n. The usual case
    // costs one walk and no copying.
    if (i >= n) continue;  // already in order
    m_order.Resize(n);
    for (tU32 k = 0; k < n; k++) m_order[k] = k;
    // Sorts indices instead of keys, because the focused key's new place is read from them.
    // Stable, so keys at equal times keep their order: times 3, 1, 2 give the order 1, 2, 0.
    std::stable_sort(m_order.Data(), m_order.Data() + n,
                     [&keys](tU32 a, tU32 b) { return keys[a].time < keys[b].time; });
    m_sorted.Resize(n);
    for (tU32 k = 0; k < n; k++) m_sorted[k] = keys[m_order[k]];
    // Written back into the same slots, so the array does not move and the address maps still
    // point into it, though a slot may now hold another key.
    for (tU32 k = 0; k < n; k++) keys[k] = m_sorted[k];
    // Follows the focused key to its new slot: with the order 1, 2, 0, the key from index 0 is
    // found at k = 2. Repeated sorts during a drag each carry the index on from the last one.
    if (m_hasFocusRef && m_focusRef.channel == c) {
      for (tU32 k = 0; k < n; k++) {
        if (m_order[k] == m_focusRef.index) {
          m_focusRef.index = k;
          break;
        }
      }
    }
    reordered = true;
  }
  // Stays set until the edits are rebuilt, so a further sort does not look up the focus again,
  // when the stored indices no longer match.
  if (reordered) m_rebindPending = true;
  return reordered;
}

void tPathWidget::_rebindKeyEdits() {
  // A rebuild in the meantime has cleared the flag, so a queued call that comes late, or a second
  // one, does nothing.
  if (!m_rebindPending) return;
  // Copied first, because _updateKeyEdits resets m_hasFocusRef.
  const bool follow = m_hasFocusRef;
  const tEditRef ref = m_focusRef;
  _updateKeyEdits();
  if (!follow || !m_path || ref.channel >= m_path->channelCount) return;
  tArray<tPathKey>& keys = m_path->channels[ref.channel].keys;
  if (ref.index >= keys.count) return;
  tPathKey* key = &keys[ref.index];
  // The old edit is gone; the focus goes to the new edit of the same key and the same field, so
  // typing can go on.
  _focusEdit(ref.field ? valueEditOf(key) : timeEditOf(key));
}
