#include "gui/dockwidgets/profilerview/profilerwidget.hpp"

#include <QPaintEvent>
#include <QPainter>

namespace {

// A scaled time position in pixels. Timestamps out of order (an unresolved GPU query) must not
// overflow the conversion.
int Pixels(float x) {
  const float limit = 16777216.0f;
  return int(x > -limit ? (x < limit ? x : limit) : -limit);
}

QString Milliseconds(tU64 ticks, tU64 ticksPerSecond) {
  const double ms = ticksPerSecond ? double(ticks) * 1000.0 / double(ticksPerSecond) : 0.0;
  return QString::number(ms, 'f', 2);
}

}  // namespace

tProfilerWidget::tProfilerWidget(QWidget* parent) : QWidget(parent) {}

int tProfilerWidget::MinimumHeightFor(int contentEnd) { return (contentEnd + 50 + 99) / 100 * 100; }

int tProfilerWidget::Paint(QPainter& painter, int width, const tArray<tIProfilerThread*>* threads,
                           tIProfilerFrame& scratch, const QRect& visible) {
  const QPen initialPen = painter.pen();
  const int fh = painter.fontMetrics().height();
  const float w = float(width);
  int y = 0;
  if (!threads) return y;
  // Text layout is most of a paint: rows outside the visible area are counted, not drawn.
  const auto shown = [&](int top, int height) {
    return top < visible.bottom() + 1 && top + height > visible.top();
  };
  for (tIProfilerThread* thread : *threads) {
    const tIProfilerFrame& frame = thread->CopyLastFrame(scratch);
    painter.setPen(initialPen);
    if (shown(y, fh)) {
      painter.drawText(QRect(0, y, width, fh), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromUtf8(thread->GetName()));
    }
    const int y0 = y + fh + 1;  // the 26 px band of bars starts here
    y = y0;
    if (frame.entryCount == 0) continue;

    const tU64 start = frame.entries[0].start;
    const tU64 duration = frame.entries[frame.entryCount - 1].end - start;
    const double inverse = duration ? 1.0 / double(duration) : 0.0;
    y += 27;
    const bool bandShown = shown(y0, 26);
    for (tU32 i = 0; i < frame.entryCount; i++, y += fh) {
      const bool rowShown = shown(y, fh);
      if (!rowShown && !bandShown) continue;
      const tProfilerEntry& e = frame.entries[i];
      const int d = int(e.GetDepth());
      const float relStart = float(double(e.start - start) * inverse);
      const float relLength = float(double(e.total) * inverse);
      const QRect bar(Pixels(w * relStart) + 3 * d, y0 + 3 * d, Pixels(w * relLength) - 6 * d,
                      26 - 6 * d);
      const tColor& c = e.zone->colour;
      const QColor colour(c.r, c.g, c.b);  // opaque whatever the zone's alpha
      if (rowShown) {
        painter.setPen(colour);
        painter.drawText(QRect(0, y, width, fh), Qt::AlignTop | Qt::AlignLeft,
                         QString::fromUtf8(e.zone->name));
        painter.drawText(QRect(width - 100, y, 50, fh), Qt::AlignTop | Qt::AlignRight,
                         Milliseconds(e.total, frame.ticksPerSecond));
        painter.drawText(QRect(width - 50, y, 50, fh), Qt::AlignTop | Qt::AlignRight,
                         Milliseconds(e.self, frame.ticksPerSecond));
      }
      // Filled to exactly the bar: an outline in the same colour would add a row and a column.
      if (bandShown && bar.width() >= 1 && bar.height() >= 1) painter.fillRect(bar, colour);
    }
    y += 5;
  }
  return y;
}

void tProfilerWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int end = Paint(painter, width(), g_mainProfiler ? &g_mainProfiler->GetThreads() : nullptr,
                        m_frame, event->rect());
  painter.end();
  const int height = MinimumHeightFor(end);
  if (minimumHeight() != height) setMinimumHeight(height);
}
