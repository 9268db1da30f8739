#pragma once
// The render view: shows the result of the shown operator. Registered as "RenderView" with the
// display name "Renderview"; its widgets come with the view's own work, until then it is an empty
// view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(RenderView)

    class RenderView : public RenderViewUiModule,
                       public tEventListener {
  Q_OBJECT
 public:
  explicit RenderView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(RenderView)
};
