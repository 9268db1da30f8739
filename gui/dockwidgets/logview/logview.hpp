#pragma once
// The log view: shows the editor's log. Registered as "LogView" with the display name "Log";
// its widgets come with the view's own work, until then it is an empty view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(LogView)

    class LogView : public LogViewUiModule,
                    public tEventListener {
  Q_OBJECT
 public:
  explicit LogView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(LogView)
};
