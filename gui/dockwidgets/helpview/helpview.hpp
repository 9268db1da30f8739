#pragma once
// The help view: shows the built-in help page. Registered as "HelpView" with the display name
// "Help"; its widgets come with the view's own work, until then it is an empty view. GUI thread
// only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(HelpView)

    class HelpView : public HelpViewUiModule,
                     public tEventListener {
  Q_OBJECT
 public:
  explicit HelpView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(HelpView)
};
