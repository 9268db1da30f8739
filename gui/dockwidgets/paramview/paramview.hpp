#pragma once
// The parameter view: shows the parameters of the selected operator. Registered as "ParamView" with
// the display name "Parameters"; its widgets come with the view's own work, until then it is an
// empty view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(ParamView)

    class ParamView : public ParamViewUiModule,
                      public tEventListener {
  Q_OBJECT
 public:
  explicit ParamView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(ParamView)
};
