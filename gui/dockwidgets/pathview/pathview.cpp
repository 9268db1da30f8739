#include "gui/dockwidgets/pathview/pathview.hpp"

tUI_MODULE_REGISTER(PathView, "Path")

    PathView::PathView(QWidget* parent)
    : PathViewUiModule(parent) {
  setObjectName(typeName());
}

void PathView::onEvent(tEvent) {}
