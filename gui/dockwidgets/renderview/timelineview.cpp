/*
 * Turns elapsed clock time, mouse positions and skip commands into one demo time, and paints that
 * time over a ruler. The play clock is a pair, m_clockStart and m_timeOffset: a tick adds the
 * seconds since the start to the offset, so a jump in time has to reset both together. New times
 * pass through _clamp before they reach m_time. The song player is looked up from the demo
 * operator at each use; when there is none, the time runs on without sound.
 */
#include "gui/dockwidgets/renderview/timelineview.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QTimerEvent>
#include <cmath>

#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "system/timer.hpp"

tTimelineView::tClock tTimelineView::s_clock = nullptr;

namespace {

double NowSeconds(tTimelineView::tClock clock) {
  if (clock) return clock();
  return double(tTimer::GetTicks()) / double(tTimer::GetFrequency());
}

}  // namespace

tTimelineView::tTimelineView(QWidget* parent) : QWidget(parent) { _restartClock(); }

tTimelineView::~tTimelineView() = default;

// ---- mapping --------------------------------------------------------------------------------

tF32 tTimelineView::pixelToTime(int x, int width, tF32 maximum) {
  // Positions outside the widget are not cut off here: a drag past the left edge gives a negative
  // time, which the callers limit. With width 600 and maximum 300, pixel 150 is 75 s.
  if (maximum <= 0.0f || width <= 0) return 0.0f;
  return tF32(x) / tF32(width) * maximum;
}

int tTimelineView::timeToPixel(tF32 t, int width, tF32 maximum) {
  if (maximum <= 0.0f || width <= 0) return -1;
  const int x = int(std::floor(tF32(width) / maximum * t));
  // The maximum itself would fall one pixel outside: at width 600 and maximum 300, t = 300 maps to
  // 600 and is drawn at 599.
  return x < width - 1 ? x : width - 1;
}

tF32 tTimelineView::_eventTime(const QMouseEvent* event) const {
  return pixelToTime(event->pos().x(), width(), m_maxTime);
}

// ---- time -----------------------------------------------------------------------------------

tWlPlayer* tTimelineView::_player(tOp* op) const {
  tIOpResult* result = op ? op->GetResult() : nullptr;
  // The type check has to precede the static_cast, because only a demo result holds a song.
  if (!result || op->GetResultType() != tU16(tOpResultType::Demo)) return nullptr;
  return &static_cast<tDemoOpResult*>(result)->song.player;
}

void tTimelineView::_restartClock() { m_clockStart = NowSeconds(s_clock); }

tF32 tTimelineView::_clamp(tF32 t) const {
  if (!m_looping && m_maxTime <= 0.0f) return 0.0f;
  const tF32 lower = m_looping ? m_loopStart : 0.0f;
  const tF32 upper = m_looping ? m_loopEnd : m_maxTime;
  if (t < lower) return lower;
  return t < upper ? t : upper;
}

void tTimelineView::setTime(tF32 seconds) {
  // A listener that hands an announced time back through setTime ends here; otherwise each tick
  // would restart the clock and seek the song.
  if (std::fabs(m_time - seconds) < 1e-5f) return;
  m_time = _clamp(seconds);
  m_timeOffset = m_time;
  _restartClock();
  if (tWlPlayer* player = _player(m_demoOp)) player->Seek(m_time);
  update();
}

void tTimelineView::setMaxTime(tF32 seconds) {
  if (std::fabs(seconds - m_maxTime) < 1e-5f) return;
  // Stored before setTime runs, since _clamp reads the new maximum. Lowering it from 60 to 30 with
  // the time at 40 moves the time, and the song, back to 30 when not looping.
  m_maxTime = seconds;
  if (seconds >= m_time) {
    update();
    return;
  }
  setTime(seconds);
  emit OnTimeChanged(m_time);
}

void tTimelineView::setDemoOp(tOp* op) {
  if (op != m_demoOp && m_playing) {
    // The old player must be stopped while m_demoOp still names its operator. The new one needs no
    // start here: the next tick finds it idle and plays it.
    if (tWlPlayer* player = _player(m_demoOp)) player->Stop();
  }
  m_demoOp = op;
}

void tTimelineView::forgetDemoOp(tOp* op) {
  if (!op || op != m_demoOp) return;
  // Stops the player whether or not the timeline is playing, and needs the operator's result to be
  // still alive. The timer is left running.
  if (tWlPlayer* player = _player(m_demoOp)) player->Stop();
  m_demoOp = nullptr;
}

void tTimelineView::setLoopRegion(tF32 start, tF32 end) {
  m_loopStart = start;
  m_loopEnd = end;
  update();
}

void tTimelineView::playTick() {
  // Computed from the clock rather than by adding 10 ms a tick, so late timer events cause no
  // drift: 2.5 s after a restart at offset 10 the time is 12.5.
  tF32 t = tF32((NowSeconds(s_clock) - m_clockStart) * 1000.0 * 0.001) + m_timeOffset;
  tWlPlayer* player = _player(m_demoOp);
  if (player && !player->IsPlaying()) player->Play(m_time);
  const bool region =
      m_looping && m_loopStart < m_maxTime && std::fabs(m_loopEnd - m_loopStart) >= 1e-5f;
  if (region) {
    // The region may reach past the maximum, as a drag beyond the right edge leaves it, so the
    // wrap happens at whichever comes first. With a loop from 10 to 20, a tick at 20.01 continues
    // from 10.
    const tF32 end = m_loopEnd < m_maxTime ? m_loopEnd : m_maxTime;
    if (t < m_loopStart || t > end) {
      // The song plays on: a wrap does not seek it.
      t = m_loopStart;
      m_timeOffset = m_loopStart;
      _restartClock();
    }
  } else if (t > m_maxTime) {
    t = 0.0f;
    m_timeOffset = 0.0f;
    _restartClock();
  }
  m_time = _clamp(t);
  update();
  emit OnTimeChanged(m_time);
}

void tTimelineView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timerId) playTick();
}

// ---- slots ----------------------------------------------------------------------------------

void tTimelineView::OnToggleLooping() {
  m_looping = !m_looping;
  repaint();
}

void tTimelineView::OnTogglePlayPause() {
  if (m_playing) {
    killTimer(m_timerId);
    m_timerId = -1;
    m_playing = false;
    if (tWlPlayer* player = _player(m_demoOp)) player->Stop();
    return;
  }
  m_playing = true;
  // Playing resumes from m_time, which a pause leaves untouched. The player is not started here
  // but by the first tick.
  _restartClock();
  m_timeOffset = m_time;
  m_timerId = startTimer(10);
}

void tTimelineView::OnSkipForward() {
  setTime(m_maxTime);
  emit OnTimeChanged(m_time);
}

void tTimelineView::OnSkipBackward() {
  setTime(0.0f);
  emit OnTimeChanged(m_time);
}

// ---- mouse ----------------------------------------------------------------------------------

void tTimelineView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->buttons() & Qt::RightButton) {
    const tF32 t = _eventTime(event);
    // Both ends start at the pressed pixel, so a right click without a drag leaves an empty
    // region, which playTick does not loop over.
    m_loopStart = m_loopEnd = t > 0.0f ? t : 0.0f;
  }
  // Handling the press as a move makes a plain click seek at once.
  mouseMoveEvent(event);
}

void tTimelineView::mouseMoveEvent(QMouseEvent* event) {
  event->ignore();
  const tF32 t = _eventTime(event);
  if (event->buttons() & Qt::RightButton) {
    m_loopEnd = t > 0.0f ? t : 0.0f;
    repaint();
  } else if (event->buttons() & (Qt::LeftButton | Qt::MiddleButton)) {
    setTime(t);
    emit OnTimeChanged(m_time);
  }
}

// _clamp and playTick take m_loopStart as the lower bound, which a leftward drag breaks until the
// button is released.
void tTimelineView::mouseReleaseEvent(QMouseEvent*) {
  // A region dragged to the left is kept in order.
  if (m_loopEnd < m_loopStart) std::swap(m_loopStart, m_loopEnd);
}

// ---- painting -------------------------------------------------------------------------------

tTimelineRuler tTimelineView::layoutRuler(int width, tF32 maximum, const QFontMetrics& metrics) {
  tTimelineRuler r;
  if (maximum <= 0.0f || width <= 0) return r;
  const tF32 step = maximum < 60.0f ? 5.0f : 30.0f;
  // Major ticks; the drawn ones delimit the intervals of the one-second ticks.
  QVector<tF32> bounds;
  for (int k = 0; tF32(k) * step <= maximum; k++) {
    const int x = timeToPixel(tF32(k) * step, width, maximum);
    // Ticks closer than 5 pixels to the last one are dropped, and a dropped tick does not start an
    // interval of its own.
    if (r.major.isEmpty() ? x >= 0 : x > r.major.last() + 4) {
      r.major.append(x);
      bounds.append(tF32(k) * step);
    }
  }
  // Closes the last interval so that one-second ticks reach the end: a maximum of 42 gives bounds
  // 0, 5 and so on to 40, then 42.
  if (bounds.isEmpty() || bounds.last() < maximum) bounds.append(maximum);
  for (int i = 0; i + 1 < bounds.size(); i++) {
    int previous = -1;
    bool first = true;
    // Thinning restarts at each bound, which keeps the small ticks aligned with the major ones. At
    // 2 pixels a second, every third second is drawn: 0, 6, 12.
    for (int k = 0; bounds[i] + tF32(k) <= bounds[i + 1]; k++) {
      const int x = timeToPixel(bounds[i] + tF32(k), width, maximum);
      if (first ? x >= 0 : x > previous + 4) {
        r.minor.append(x);
        previous = x;
        first = false;
      }
    }
  }
  int lastLabel = 0;
  for (int k = 0; tF32(k) * step <= maximum; k++) {
    const tF32 s = tF32(k) * step;
    const int x = timeToPixel(s, width, maximum);
    if (k > 0 && x < lastLabel + 50) continue;
    lastLabel = x;
    // The factor lies just above 1/60, so truncation gives 1 minute for 60 s and not 0; 90 s
    // becomes "01:30".
    const int minutes = int(s * 0.016666668f);
    const int seconds = int(s - tF32(minutes) * 60.0f);
    const QString text = QString::asprintf("%.2i:%.2i", minutes, seconds);
    const int w = metrics.horizontalAdvance(text);
    r.labels.append(text);
    // Labels are centred on their tick except at the ends, where they are shifted to stay inside
    // the widget.
    r.labelX.append(x == 0 ? 2 : x > width - w ? width - w : x - w / 2);
  }
  return r;
}

void tTimelineView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Drawn from back to front: the ruler stays readable over the region, and the cursor lies on
  // top.
  _drawLoopRegion(painter);
  _drawTimeRuler(painter);
  _drawTimeCursor(painter);
}

void tTimelineView::_drawLoopRegion(QPainter& painter) {
  const int left = timeToPixel(m_loopStart, width(), m_maxTime);
  // Also keeps the division below from meeting a maximum of 0.
  if (left < 0) return;
  const int span = int(std::floor(tF32(width()) / m_maxTime * (m_loopEnd - m_loopStart)));
  painter.setPen(Qt::NoPen);
  painter.setBrush(
      QBrush(palette().color(QPalette::Dark), m_looping ? Qt::SolidPattern : Qt::Dense6Pattern));
  const int top = fontMetrics().height();
  painter.drawRect(left, top, span < width() - 1 ? span : width() - 1, height());
}

void tTimelineView::_drawTimeRuler(QPainter& painter) {
  const QFontMetrics metrics = fontMetrics();
  const tTimelineRuler r = layoutRuler(width(), m_maxTime, metrics);
  const int top = metrics.height();
  QVector<QLine> lines;
  for (int x : r.major) lines.append(QLine(x, top, x, height()));
  for (int x : r.minor) lines.append(QLine(x, 18, x, height()));
  painter.setPen(palette().color(QPalette::Text));
  painter.drawLines(lines);
  for (int i = 0; i < r.labels.size(); i++) painter.drawText(r.labelX[i], top - 2, r.labels[i]);
}

void tTimelineView::_drawTimeCursor(QPainter& painter) {
  const int x = timeToPixel(m_time, width(), m_maxTime);
  if (x < 0) return;
  painter.setPen(palette().color(QPalette::Highlight));
  painter.drawLine(x, 0, x, height());
}
