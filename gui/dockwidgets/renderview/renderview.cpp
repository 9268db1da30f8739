#include "gui/dockwidgets/renderview/renderview.hpp"

// The synthesizer's headers use "slots" as a member name, which Qt defines as a keyword.
#pragma push_macro("slots")
#undef slots
#include "synth/wldxthread.hpp"
#pragma pop_macro("slots")

tUI_MODULE_REGISTER(RenderView, "Renderview")

    RenderView::RenderView(QWidget* parent)
    : RenderViewUiModule(parent) {
  setObjectName(typeName());
}

RenderView::~RenderView() {
  if (m_synthOutputOpen) wlDxShutdown();
}

void RenderView::onEvent(tEvent) {}
