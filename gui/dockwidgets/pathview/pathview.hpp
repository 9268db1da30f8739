#pragma once
// The path view: shows the keys of the edited path. Registered as "PathView" with the display name
// "Path"; its widgets come with the view's own work, until then it is an empty view. GUI thread
// only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(PathView)

    class PathView : public PathViewUiModule,
                     public tEventListener {
  Q_OBJECT
 public:
  explicit PathView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(PathView)
};
