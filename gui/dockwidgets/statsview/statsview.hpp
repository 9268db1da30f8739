#pragma once
// The statistics view: shows memory and drawing figures. Registered as "StatsView" with the display
// name "Statistics"; its widgets come with the view's own work, until then it is an empty view. GUI
// thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(StatsView)

    class StatsView : public StatsViewUiModule,
                      public tEventListener {
  Q_OBJECT
 public:
  explicit StatsView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(StatsView)
};
