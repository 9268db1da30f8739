#pragma once
// The path view ("Path"): lists the document's path operators (also forwarding operators that
// resolve to one) in a combo box and edits the chosen one in a path widget between two zoom
// sliders, with the key edits in a scroll area beside it. It follows project resets and
// loads, operator additions, removals and selections, PathOpEdit and TimeChanged, and
// broadcasts TimeChanged when the user moves the time in the widget and OpChanged for every
// edit of the path. The camera keys take the
// render view's editor camera. It keeps no settings and never owns an operator. GUI thread
// only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "math/vector.hpp"
#include "system/array.hpp"
#include "ui_pathview.h"

tUI_MODULE_BASE(PathView)

    class PathView : public PathViewUiModule,
                     public Ui::PathView,
                     public tEventListener {
  Q_OBJECT
 public:
  explicit PathView(QWidget* parent);
  void onEvent(tEvent event) override;

  // The operators of the combo's entries 1, 2, ... (entry 0 is "none"); not owned.
  const tArray<tOp*>& getPathOps() const { return pathOps; }

 private slots:
  void _onPathViewTimeChanged(tF32 time);
  void _onPathViewNeedsCam(tVector3& camPos, tVector3& camLookAt);
  void _onPathComboChanged(int index);
  void _onAutoFitClicked();
  void _onZoomChanged();
  void _onVerticalZoomChanged();
  void _onHorizontalZoomChanged();

 private:
  // Refills the combo; removing, when not null, is an operator about to go that is left out.
  void _updatePathCombo(tOp* removing = nullptr);

  tArray<tOp*> pathOps;

  tUI_MODULE(PathView)
};
