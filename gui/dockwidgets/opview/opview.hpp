#pragma once
// The operator view: shows the operator pages and their operators. Registered as "OpView" with the
// display name "Operators"; its widgets come with the view's own work, until then it is an empty
// view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(OpView)

    class OpView : public OpViewUiModule,
                   public tEventListener {
  Q_OBJECT
 public:
  explicit OpView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(OpView)
};
