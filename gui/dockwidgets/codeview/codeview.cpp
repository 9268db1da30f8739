#include "gui/dockwidgets/codeview/codeview.hpp"

tUI_MODULE_REGISTER(CodeView, "Code")

    CodeView::CodeView(QWidget* parent)
    : CodeViewUiModule(parent) {
  setObjectName(typeName());
}

void CodeView::onEvent(tEvent) {}
