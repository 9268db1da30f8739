#include "gui/dockwidgets/opview/opview.hpp"

tUI_MODULE_REGISTER(OpView, "Operators")

    OpView::OpView(QWidget* parent)
    : OpViewUiModule(parent) {
  setObjectName(typeName());
}

void OpView::onEvent(tEvent) {}
