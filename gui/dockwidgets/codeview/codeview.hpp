#pragma once
// The code view: shows path functions in C++, compiled into the runtime module. Registered as
// "CodeView" with the display name "Code"; its widgets come with the view's own work, until then it
// is an empty view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(CodeView)

    class CodeView : public CodeViewUiModule,
                     public tEventListener {
  Q_OBJECT
 public:
  explicit CodeView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(CodeView)
};
