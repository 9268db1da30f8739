#include "gui/dockwidgets/renderview/renderview.hpp"

tUI_MODULE_REGISTER(RenderView, "Renderview")

    RenderView::RenderView(QWidget* parent)
    : RenderViewUiModule(parent) {
  setObjectName(typeName());
}

void RenderView::onEvent(tEvent) {}
