#include "gui/dockwidgets/logview/logview.hpp"

tUI_MODULE_REGISTER(LogView, "Log")

    LogView::LogView(QWidget* parent)
    : LogViewUiModule(parent) {
  setObjectName(typeName());
}

void LogView::onEvent(tEvent) {}
