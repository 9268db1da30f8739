#include "gui/dockwidgets/paramview/paramview.hpp"

tUI_MODULE_REGISTER(ParamView, "Parameters")

    ParamView::ParamView(QWidget* parent)
    : ParamViewUiModule(parent) {
  setObjectName(typeName());
}

void ParamView::onEvent(tEvent) {}
