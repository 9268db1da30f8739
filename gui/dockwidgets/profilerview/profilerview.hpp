#pragma once
// The profiler view: the timed zones of every thread's last profiler frame (tProfilerWidget)
// under a tool bar with Pause and a repaint frequency. Registered as "ProfilerView" with the
// display name "Profiler". On every ProfilerTick it asks for a repaint (unless paused, and only
// every second, third or fourth tick when the frequency says so) and then, paused or not, ends
// the calling (GUI) thread's CPU profiler frame. Stores no settings. GUI thread only.

#include "gui/dockwidgets/profilerview/profilerwidget.hpp"
#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "ui_profilerview.h"

tUI_MODULE_BASE(ProfilerView)

    class ProfilerView : public ProfilerViewUiModule,
                         public Ui::ProfilerView,
                         public tEventListener {
  Q_OBJECT
 public:
  // Builds the form (Pause released, "Every frame") and subscribes to ProfilerTick.
  explicit ProfilerView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(ProfilerView)

      private : int m_ticksSinceRepaint = 0;  // ticks skipped since the last repaint request
};
