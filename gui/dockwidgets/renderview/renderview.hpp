#pragma once
// The render view ("Renderview"): the render widget above a control row with the timeline,
// the time field, the playback buttons and the loop box. It turns the editor's events into the
// render widget's operator, gizmo operator, time and frames and the timeline's demo operator
// and length, and announces the timeline's and the time field's changes as TimeChanged. It
// keeps the figures the main window's status bar reads. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"
#include "system/types.hpp"
#include "ui_renderview.h"

class tOp;
class tEngineWidget;

// The render widget's state that the main window's status bar reads. The view refreshes it
// after every event that can change it; until a render widget exists the values stay as
// constructed (nothing shown).
struct tRenderWidgetState {
  tOp* shownOp = nullptr;               // not owned; null: nothing shown
  tF32 stackUpdateMs = 0.0f;            // the last processing that executed anything, in ms
  tVector3 eye = tVector3(10, 10, 10);  // editor camera position
  tF32 zoom = 1.0f;                     // bitmap and render-target view zoom factor
  tU32 fxCameraMode = 0;                // 0 fixed, 1 free, 2 link
  tInt width = 0;                       // of the render widget, in pixels
  tInt height = 0;
};

tUI_MODULE_BASE(RenderView)

    class RenderView : public RenderViewUiModule,
                       public Ui::RenderView,
                       public tEventListener {
  Q_OBJECT
 public:
  explicit RenderView(QWidget* parent);
  ~RenderView() override;
  void onEvent(tEvent event) override;

  tRenderWidget* getRenderWidget() const { return m_renderView; }
  // The widget the engine presents to; it owns the synthesizer output switch.
  tEngineWidget* engineWidget() const;
  // "mm:ss:hh" of a time, as the time field shows it.
  static QString formatTime(tF32 seconds);

  // What the render widget shows, refreshed by the view.
  tRenderWidgetState renderWidget;

 private slots:
  void _onTimelineTimeChanged(float time);
  void _onTimeEditEdited(const QString& text);
  void _onToggleViewFullscreen();

 protected:
  void resizeEvent(QResizeEvent* event) override;

  tUI_MODULE(RenderView)

      private : void _showOp(tOp* op);
  void _setTime(tF32 time);
  void _updateTimelineMaximum();
  void _refreshState();

  bool m_broadcasting = false;  // our own TimeChanged is under way
  bool m_editingTime = false;   // the time comes from the time field
};
