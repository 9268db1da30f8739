#include "gui/dockwidgets/helpview/helpview.hpp"

tUI_MODULE_REGISTER(HelpView, "Help")

    HelpView::HelpView(QWidget* parent)
    : HelpViewUiModule(parent) {
  setObjectName(typeName());
}

void HelpView::onEvent(tEvent) {}
