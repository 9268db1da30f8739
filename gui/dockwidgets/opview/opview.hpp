#pragma once
// The operator view: shows the operator pages and their operators. Registered as "OpView" with the
// display name "Operators"; its widgets come with the view's own work, until then it is an empty
// view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"

tUI_MODULE_BASE(OpView)

    class OpView : public OpViewUiModule,
                   public tEventListener {
  Q_OBJECT
 public:
  explicit OpView(QWidget* parent);
  void onEvent(tEvent event) override;

  // The insert cell (column, row) of the page scene the page view shows; (0, 0) without one.
  // The page view keeps it current once it exists.
  tPoint insertPosition = tPoint(0, 0);

  tUI_MODULE(OpView)
};
