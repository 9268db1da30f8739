#pragma once
// The render view: shows the result of the shown operator in its render widget. Registered as
// "RenderView" with the display name "Renderview". It turns the editor's events into the render
// widget's operator, gizmo operator, time and frames, and keeps the figures the main window's
// status bar reads. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"
#include "system/types.hpp"

class tOp;
class tEngineWidget;
class tRenderWidget;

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
                       public tEventListener {
  Q_OBJECT
 public:
  explicit RenderView(QWidget* parent);
  ~RenderView() override;
  void onEvent(tEvent event) override;

  tRenderWidget* getRenderWidget() const { return m_renderView; }
  // The widget the engine presents to; it owns the synthesizer output switch.
  tEngineWidget* engineWidget() const;

  // What the render widget shows, refreshed by the view.
  tRenderWidgetState renderWidget;

 protected:
  void resizeEvent(QResizeEvent* event) override;

  tUI_MODULE(RenderView)

      private : void _showOp(tOp* op);
  void _refreshState();

  tRenderWidget* m_renderView = nullptr;  // owned through Qt
};
