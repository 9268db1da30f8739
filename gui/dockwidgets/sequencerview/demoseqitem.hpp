#pragma once
// tDemoSeqItem: the box of one sequencer entry (a Scene or Overlay operator stacked on the shown
// demo operator) in the sequencer view's scene. Its x and width are the entry's start time and
// duration at the view's time scale, its row is the entry's track. Dragging the box writes the
// start time and the track, dragging its right edge the duration; the box shows the entry's
// name and a strip of 32 x 32 previews rendered from the entry at the slots' times.
//
// Entries read from a project may hold any values: the box is placed and drawn with the start
// time and duration limited to finite values of at least 0 and the track to 0 .. 1000, and
// placing it never writes them back; only the user's moves do. Created and deleted by the
// sequencer view only; never owns its operator. GUI thread only (the previews render inside
// paint, on the thread that drives the render view).

#include <QColor>
#include <QGraphicsObject>
#include <QHash>
#include <QPixmap>

#include "system/types.hpp"

class tOp;

class tDemoSeqItem : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr tInt kMaxTrack = 1000;
  // Preview cells: a 32-pixel preview every 36 pixels, from 4 pixels into the box; the last
  // 41 pixels stay free for the grip.
  static constexpr tInt kPreviewSize = 32;
  static constexpr tInt kSlotPitch = 36;

  // op: the entry, resolved; color: the view's colEntry, read at every paint. No parent item.
  tDemoSeqItem(tOp* op, tF32 timeScale, const QColor* color);

  tOp* getOp() const { return m_op; }
  // As placed and drawn (limited; see above).
  tF32 getStartTime() const;
  tF32 getDuration() const;
  tF32 getEndTime() const { return getStartTime() + getDuration(); }
  tInt getTrack() const;
  // The height of a box and a track row: the application font's height + 37.
  static tInt trackHeight();

  void setTimeScale(tF32 scale);
  tF32 getTimeScale() const { return m_timeScale; }
  // Forgets the previews and places the box from the parameters.
  void updatePosition();
  // The number of preview slots and the x of slot j in item coordinates.
  tInt slotCount() const;
  tF32 slotX(tInt j) const;
  // Whether slot j holds a rendered preview.
  bool hasPreview(tInt j) const { return m_previews.contains(j); }
  QPixmap preview(tInt j) const { return m_previews.value(j); }
  // The time slot j stands for: the time at the left edge of its 36-pixel cell.
  tF32 slotTime(tInt j) const;
  // The title: the user name in double quotation marks, else the type's name.
  QString title() const;

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 signals:
  void onOpChanged(tOp* op, tInt paramIdx = 0);

 protected:
  QVariant itemChange(GraphicsItemChange change, const QVariant& value) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  // Renders the entry at time into the 32 x 32 preview; false (nothing stored) when there is no
  // device or the entry gave no sequencer.
  bool _renderPreview(tF32 time, QPixmap& out);
  void _changed();
  tF32 _width() const;

  const QColor* m_color;
  tOp* m_op;
  tF32 m_timeScale;
  bool m_resizing = false;
  bool m_placing = false;           // updatePosition is placing the box: nothing is written
  tI32* m_track;                    // parameter 2, base value
  tF32* m_duration;                 // parameter 1, base value, seconds
  tF32* m_startTime;                // parameter 0, base value, seconds
  QHash<tInt, QPixmap> m_previews;  // by slot; only slots that were seen
  QPixmap m_checker;
  tInt m_fontHeight;  // of the application font, as last placed
};
