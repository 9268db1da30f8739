#pragma once
// The help view: the built-in help page (":/html/help.html"), read-only. Registered as
// "HelpView" with the display name "Help"; reacts to no event. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "ui_helpview.h"

tUI_MODULE_BASE(HelpView)

    class HelpView : public HelpViewUiModule,
                     public Ui::HelpView,
                     public tEventListener {
  Q_OBJECT
 public:
  // Builds the form and loads the page; a missing resource leaves the view empty.
  explicit HelpView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(HelpView)
};
