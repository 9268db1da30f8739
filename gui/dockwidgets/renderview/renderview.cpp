#include "gui/dockwidgets/renderview/renderview.hpp"

#include "synth/wldxthread.hpp"

tUI_MODULE_REGISTER(RenderView, "Renderview")

    RenderView::RenderView(QWidget* parent)
    : RenderViewUiModule(parent) {
  setObjectName(typeName());
}

RenderView::~RenderView() {
  if (m_synthOutputOpen) wlDxShutdown();
}

void RenderView::onEvent(tEvent) {}
