#pragma once
// tRenderWidget: draws the shown operator's result into the engine's back buffer. Each paint
// brings the operator's stack up to date at the demo time (timing what executed), then draws
// by result kind: bitmaps and render targets as screen quads, effects, sequencers, demos and
// scenes through the engine. Result objects belong to their operators and are read for one
// paint only. GUI thread only.

#include <QSize>

#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "system/types.hpp"

class QProgressBar;
class tOp;
struct tTexture2dDx11;

class tRenderWidget : public tEngineWidget {
  Q_OBJECT
 public:
  explicit tRenderWidget(QWidget* parent);
  ~tRenderWidget() override;

  // Shows op (null: nothing). Showing the shown operator again does nothing; another one is
  // processed at once so the next paint draws a finished frame.
  void setOperator(tOp* op);
  tOp* getOperator() const { return m_op; }
  void setGizmoOperator(tOp* op) { m_gizmoOp = op; }
  void setTime(tF32 seconds) { m_time = seconds; }
  tF32 getTime() const { return m_time; }
  // While a capture runs the capture loop owns the device: paints draw nothing.
  void setCaptureRunning(bool running) { m_captureRunning = running; }
  // Milliseconds of the last processing that executed anything.
  tF32 getStackUpdateTime() const { return m_stackUpdateMs; }

  // The bitmap view: tiled 3 x 3, alpha over a checkerboard, zoom, top-left offset in pixels.
  void setBitmapView(bool tiled, bool visualizeAlpha, tF32 zoom, tI32 offsetX, tI32 offsetY);

  QSize sizeHint() const override { return QSize(120, 500); }

  // The progress callback handed to tOp::Process (user: the widget). A bar and the wait cursor
  // appear only for processing that runs longer than 250 ms; a total of 0 shows nothing.
  static bool progressCallback(tU32 done, tU32 total, void* user);
  bool progressShown() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void _renderOp();
  void _renderEmpty();
  void _renderBitmapOp(tTexture2dDx11* texture);
  void _renderRenderTargetOp(tTexture2dDx11* texture);
  void _endProgress();

  tOp* m_op = nullptr;       // not owned
  tOp* m_gizmoOp = nullptr;  // not owned
  tF32 m_stackUpdateMs = 0.0f;
  bool m_updated = false;
  tF32 m_time = 0.0f;
  bool m_captureRunning = false;
  tTexture2dDx11* m_checkerboard = nullptr;  // 64 x 64, two 32-pixel squares a side
  bool m_tiled = false;
  bool m_visualizeAlpha = true;
  tF32 m_zoom = 1.0f;
  tI32 m_offsetX = 10, m_offsetY = 10;
  QProgressBar* m_progressBar = nullptr;  // child
  tU32 m_progressStartMs = 0;
};
