#include "gui/dockwidgets/renderview/renderview.hpp"

#include <QResizeEvent>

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

void RenderView::resizeEvent(QResizeEvent* event) {
  RenderViewUiModule::resizeEvent(event);
  renderWidget.width = width();
  renderWidget.height = height();
}
