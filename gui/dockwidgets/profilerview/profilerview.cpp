#include "gui/dockwidgets/profilerview/profilerview.hpp"

tUI_MODULE_REGISTER(ProfilerView, "Profiler")

    ProfilerView::ProfilerView(QWidget* parent)
    : ProfilerViewUiModule(parent) {
  setObjectName(typeName());
}

void ProfilerView::onEvent(tEvent) {}
