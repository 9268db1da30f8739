#pragma once
// tDemoSeqView: the graphics view of the sequencer view. It shows the entries (the stacked
// inputs) of one demo operator as tDemoSeqItem boxes on a time ruler, one row per track, marks
// the gaps between entries and paints their overlaps red, and draws the time line at the demo
// time. Left drags move entries (or pan over empty space), Alt with a left drag zooms the time
// axis, the middle button scrubs the time, the right button draws a rubber band or opens the
// menu ("Show gaps", G). Scene x = time x time scale; the ruler takes the rows above F + 4 (F
// the view's font height), track k starts at F + 4 + k x the box height.
//
// The entries are owned by the view; the operators are not. The owner clears the view (null
// demo) or calls onOpRemoved before an operator goes. GUI thread only.

#include <QColor>
#include <QGraphicsLineItem>
#include <QGraphicsView>
#include <QList>
#include <QMenu>
#include <QPoint>
#include <QVector>

#include "system/types.hpp"

class tOp;
class tDemoSeqItem;

class tDemoSeqView : public QGraphicsView {
  Q_OBJECT
  Q_PROPERTY(
      QColor colGrid READ getColGrid WRITE setColGrid DESIGNABLE true SCRIPTABLE true STORED true)
  Q_PROPERTY(QColor colEntry READ getColEntry WRITE setColEntry
                 DESIGNABLE true SCRIPTABLE true STORED true)

 public:
  struct tGap {
    tF32 start, end;  // seconds
  };

  explicit tDemoSeqView(QWidget* parent);
  ~tDemoSeqView() override;

  void setDemoOp(tOp* op);
  tOp* getDemoOp() const { return m_demoOp; }
  void setTime(tF32 time);
  tF32 getTime() const { return m_time; }
  // Rebuilds the entries and the scene rectangle.
  void refresh();
  void setTimeScale(tF32 scale);
  tF32 getTimeScale() const { return m_timeScale; }
  const QList<tDemoSeqItem*>& getEntries() const { return m_entries; }
  QMenu* menu() { return &m_menu; }
  bool getShowGaps() const { return m_showGaps; }

  // The largest track of the demo's error-free sequencer inputs (0 without any), at most
  // tDemoSeqItem::kMaxTrack.
  tInt largestTrack() const;
  // The gaps between the entries, as the foreground marks them.
  QVector<tGap> gaps() const;
  // The tick spacing in pixels of the ruler's six levels (0.01 s .. 1000 s) at a time scale, in
  // single precision as the ruler computes it; a level below 10 pixels is not drawn.
  static QVector<tF32> rulerSpacings(tF32 timeScale);
  // The ruler's label of a time: minutes, seconds and hundredths, "%.2i:%.2i:%.2i".
  static QString rulerLabel(double seconds);
  // The label of tick n of ruler level k (0.01 × 10^k s): n × 10^k hundredths, counted in
  // integers so that no tick reads a hundredth early.
  static QString rulerTickLabel(long long n, int level);

  QColor getColGrid() const { return m_colGrid; }
  void setColGrid(const QColor& c) { m_colGrid = c; }
  QColor getColEntry() const { return m_colEntry; }
  void setColEntry(const QColor& c) { m_colEntry = c; }

 signals:
  void onTimeChanged(tF32 time);
  void onOpSelected(tOp* op);
  void onOpChanged(tOp* op, tInt paramIdx = 0);

 public slots:
  // Every entry of op places itself again; the scene repaints.
  void onOpWasChanged(tOp* op, tInt paramIdx);
  // Deletes the entries of op (the demo itself: the view shows no demo).
  void onOpRemoved(tOp* op);
  void _onShowGaps(bool checked);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void drawBackground(QPainter* painter, const QRectF& rect) override;
  void drawForeground(QPainter* painter, const QRectF& rect) override;

 private:
  void _rebuildEntries();
  void _updateSceneRect();
  void _updateTimeLine();
  tInt _rowHeight() const;  // of the first entry's box, 0 without entries
  tDemoSeqItem* _entryAt(const QPoint& pos) const;

  QGraphicsLineItem m_timeLine;
  tOp* m_demoOp = nullptr;  // not owned
  tF32 m_time = 0;
  tF32 m_timeScale = 10;           // pixels per second
  QList<tDemoSeqItem*> m_entries;  // owned
  QPoint m_lastPos;                // viewport pixels
  QPoint m_pressPos;               // viewport pixels
  bool m_panning = false;
  bool m_showGaps = true;
  QMenu m_menu;
  QColor m_colEntry;
  QColor m_colGrid;
  QVector<QRectF> m_boxes;  // the overlap sweep's working list, kept between paints
};
