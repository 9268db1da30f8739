#pragma once
// The parameter view ("Parameters"): edits the parameters and the animation script of the
// operator last selected anywhere in the editor. It follows OpSelected and OpRemoved, and
// announces every edit as OpChanged and a link editor's go-to request as OpGoto. It never owns
// the operator: OpRemoved of it, or OpSelected without one, drops the rows before the operator
// goes. The settings "showAssembler" and "showAnimationScript" keep the script toggles per
// profile. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "ui_paramview.h"

tUI_MODULE_BASE(ParamView)

    class ParamView : public ParamViewUiModule,
                      public Ui::ParamView,
                      public tEventListener {
  Q_OBJECT
 public:
  explicit ParamView(QWidget* parent);
  void applySettings() override;
  void storeSettings() override;
  void onEvent(tEvent event) override;

 private slots:
  void _onOpWasChanged(tOp* op);
  void _onOpGoto(tID opId);

  tUI_MODULE(ParamView)
};
