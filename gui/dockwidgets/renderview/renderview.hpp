#pragma once
// The render view: shows the result of the shown operator. Registered as "RenderView" with the
// display name "Renderview"; its widgets come with the view's own work, until then it is an empty
// view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"
#include "system/types.hpp"

class tOp;
class tEngineWidget;

// The render widget's state that the main window's status bar reads. The render widget keeps
// it current; until it exists the values stay as constructed (nothing shown).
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

  // The widget the engine presents to; it owns the synthesizer output switch.
  tEngineWidget* engineWidget() const { return m_engineWidget; }

  // What the render widget shows; its size follows the view while the view is the widget.
  tRenderWidgetState renderWidget;

 protected:
  void resizeEvent(QResizeEvent* event) override;

  tUI_MODULE(RenderView)

      private : tEngineWidget* m_engineWidget = nullptr;  // owned through Qt
};
