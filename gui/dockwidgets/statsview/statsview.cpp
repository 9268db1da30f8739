#include "gui/dockwidgets/statsview/statsview.hpp"

tUI_MODULE_REGISTER(StatsView, "Statistics")

    StatsView::StatsView(QWidget* parent)
    : StatsViewUiModule(parent) {
  setObjectName(typeName());
}

void StatsView::onEvent(tEvent) {}
