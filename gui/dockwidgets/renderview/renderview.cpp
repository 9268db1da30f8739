#include "gui/dockwidgets/renderview/renderview.hpp"

#include <QResizeEvent>

#include <QVBoxLayout>

#include "gui/dockwidgets/renderview/enginewidget.hpp"

tUI_MODULE_REGISTER(RenderView, "Renderview")

    RenderView::RenderView(QWidget* parent)
    : RenderViewUiModule(parent) {
  setObjectName(typeName());
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_engineWidget = new tEngineWidget(this);
  layout->addWidget(m_engineWidget);
}

RenderView::~RenderView() = default;

void RenderView::onEvent(tEvent) {}

void RenderView::resizeEvent(QResizeEvent* event) {
  RenderViewUiModule::resizeEvent(event);
  renderWidget.width = width();
  renderWidget.height = height();
}
