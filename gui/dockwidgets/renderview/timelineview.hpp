#pragma once
// tTimelineView: the time bar of the render view. While a demo plays it owns the editor's demo
// time: a 10 ms timer advances it from a high-resolution clock, keeps it inside [0, maximum]
// or inside the loop region, and starts, seeks and stops the song player of the demo operator
// being edited (through the player's locked operations, as the audio thread renders it). The
// mouse seeks (left or middle button) and marks the loop region (right button); the ruler
// shows minutes and seconds with the time as a cursor. Every time change of its own is
// announced with OnTimeChanged; times set elsewhere come back through setTime, which emits
// nothing. A maximum of 0 or below has no pixels: times are 0 and nothing is drawn.
// GUI thread only.

#include <QFontMetrics>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include "system/types.hpp"

class tOp;
class tWlPlayer;

// Where the ruler's lines and labels go for one width and maximum.
struct tTimelineRuler {
  QVector<int> major;   // pixels of the major ticks (from the font height down)
  QVector<int> minor;   // pixels of the one-second ticks (from y = 18 down)
  QStringList labels;   // "mm:ss"
  QVector<int> labelX;  // left edge of each label
};

class tTimelineView : public QWidget {
  Q_OBJECT
 public:
  explicit tTimelineView(QWidget* parent);
  ~tTimelineView() override;

  void setTime(tF32 seconds);
  tF32 getTime() const { return m_time; }
  void setMaxTime(tF32 seconds);
  tF32 getMaxTime() const { return m_maxTime; }
  // The demo operator whose song follows the timeline (none: null). Switching it while
  // playing stops the previous one's player.
  void setDemoOp(tOp* op);
  tOp* getDemoOp() const { return m_demoOp; }
  // The operator is about to be deleted: when it is the demo operator, its player stops and
  // the timeline forgets it.
  void forgetDemoOp(tOp* op);

  bool isPlaying() const { return m_playing; }
  bool isLooping() const { return m_looping; }
  tF32 getLoopStart() const { return m_loopStart; }
  tF32 getLoopEnd() const { return m_loopEnd; }
  void setLoopRegion(tF32 start, tF32 end);

  // One step of the play clock, as the 10 ms timer runs it.
  void playTick();
  // Test seam: the clock in seconds the play ticks read (null: the performance counter).
  typedef double (*tClock)();
  static void setClock(tClock clock) { s_clock = clock; }

  // The time of a pixel and the pixel of a time for this width and maximum (-1: no pixel).
  static tF32 pixelToTime(int x, int width, tF32 maximum);
  static int timeToPixel(tF32 t, int width, tF32 maximum);
  static tTimelineRuler layoutRuler(int width, tF32 maximum, const QFontMetrics& metrics);

 signals:
  void OnTimeChanged(float time);

 public slots:
  void OnToggleLooping();
  void OnTogglePlayPause();
  void OnSkipForward();
  void OnSkipBackward();

 protected:
  void timerEvent(QTimerEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  tWlPlayer* _player(tOp* op) const;
  tF32 _clamp(tF32 t) const;
  void _restartClock();
  tF32 _eventTime(const QMouseEvent* event) const;
  void _drawLoopRegion(class QPainter& painter);
  void _drawTimeRuler(class QPainter& painter);
  void _drawTimeCursor(class QPainter& painter);

  tF32 m_time = 0.0f;
  tOp* m_demoOp = nullptr;  // not owned
  tF32 m_maxTime = 300.0f;
  tF32 m_timeOffset = 0.0f;  // the time at the last restart of the play clock
  tF32 m_loopStart = 0.0f, m_loopEnd = 0.0f;
  tI32 m_timerId = -1;
  bool m_playing = false;
  bool m_looping = false;  // the render view's loop box starts off too
  double m_clockStart = 0.0;

  static tClock s_clock;
};
