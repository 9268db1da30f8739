#pragma once
// The profiler view: shows the timed zones of the last profiler frame per thread. Registered as
// "ProfilerView" with the display name "Profiler"; its widgets come with the view's own work, until
// then it is an empty view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(ProfilerView)

    class ProfilerView : public ProfilerViewUiModule,
                         public tEventListener {
  Q_OBJECT
 public:
  explicit ProfilerView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(ProfilerView)
};
