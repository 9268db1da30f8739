#pragma once
// tProfilerWidget: draws, for every thread the profiler knows, the zones of that thread's last
// completed frame: a 26 px band of bars on a common time axis (nested zones inset 3 px per level
// on every side), then one text row per zone with its name, total and self time in ms. Keeps no
// picture: every paint copies the frames afresh. A plain widget (no meta-object). GUI thread.

#include <QRect>
#include <QWidget>

#include "system/array.hpp"
#include "utils/profiler.hpp"

class QPainter;

class tProfilerWidget : public QWidget {
 public:
  explicit tProfilerWidget(QWidget* parent);

  // Draws the last frame of each of threads (null: none) from y 0 down, width px wide, with the
  // painter's font and pen; scratch receives each thread's frame in turn. Only rows meeting
  // `visible` are drawn (the picture elsewhere would be clipped anyway). Returns the y where the
  // content ends.
  static int Paint(QPainter& painter, int width, const tArray<tIProfilerThread*>* threads,
                   tIProfilerFrame& scratch, const QRect& visible);
  // The widget's minimum height for content ending at contentEnd: contentEnd + 50 raised to
  // the next multiple of 100.
  static int MinimumHeightFor(int contentEnd);

 protected:
  // Paints the live profiler's threads (nothing without a profiler) and sets the minimum
  // height, so the scroll area around the widget scrolls a tall picture.
  void paintEvent(QPaintEvent* event) override;

 private:
  tIProfilerFrame m_frame;  // filled for each thread of a paint; 512 entries, never reallocated
};
