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
  ~RenderView() override;  // closes the synthesizer output when it is open on its behalf
  void onEvent(tEvent event) override;

  // Whether the synthesizer audio output is open on behalf of this view: the main window sets
  // it after opening the output with wlDxInit (whatever that reported) and clears it after
  // closing it with wlDxShutdown.
  bool synthOutputOpen() const { return m_synthOutputOpen; }
  void setSynthOutputOpen(bool open) { m_synthOutputOpen = open; }

  tUI_MODULE(RenderView)

      private : bool m_synthOutputOpen = false;
};
