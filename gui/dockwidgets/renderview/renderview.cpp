#include "gui/dockwidgets/renderview/renderview.hpp"

#include <QResizeEvent>
#include <QVBoxLayout>

#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"

tUI_MODULE_REGISTER(RenderView, "Renderview")

    namespace {
  // The operator the render views show, by id: a view made by a UI profile switch shows it
  // again, and an id never names a freed operator (the document is asked each time).
  tID g_shownOpId = 0;

}  // namespace

RenderView::RenderView(QWidget* parent) : RenderViewUiModule(parent) {
  setObjectName(typeName());
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_renderView = new tRenderWidget(this);
  m_renderView->setObjectName("m_renderView");
  m_renderView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  m_renderView->setFocusPolicy(Qt::WheelFocus);
  m_renderView->setContextMenuPolicy(Qt::PreventContextMenu);
  layout->addWidget(m_renderView);

  const tEventType types[] = {
      DemoOpEdit, OpChanged,   OpShow,         OpSelected,     OpRemoved,   EditorSettingsChanged,
      RenderTick, TimeChanged, CaptureStarted, CaptureStopped, ProjectReset};
  for (tEventType t : types) tEventManager::instance()->addListener(t, this);

  if (g_shownOpId && g_demoDoc) _showOp(g_demoDoc->FindOp(g_shownOpId));
  _refreshState();
}

RenderView::~RenderView() = default;

tEngineWidget* RenderView::engineWidget() const { return m_renderView; }

void RenderView::onEvent(tEvent event) {
  switch (event.type) {
    case OpSelected:
      m_renderView->setGizmoOperator(event.op ? event.op : m_renderView->getOperator());
      break;
    case OpRemoved:
      if (event.op && m_renderView->getOperator() == event.op) _showOp(nullptr);
      if (event.op && m_renderView->getGizmoOperator() == event.op)
        m_renderView->setGizmoOperator(m_renderView->getOperator());
      break;
    case ProjectReset:
      _showOp(nullptr);
      m_renderView->setGizmoOperator(nullptr);
      break;
    case DemoOpEdit:
    case OpShow:
      _showOp(event.op);
      break;
    case RenderTick:
      m_renderView->renderFrame();
      break;
    case CaptureStarted:
      m_renderView->setCaptureRunning(true);
      break;
    case CaptureStopped:
      m_renderView->setCaptureRunning(false);
      break;
    case TimeChanged:
      m_renderView->setTime(event.value);
      break;
    default:
      break;
  }
  _refreshState();
}

void RenderView::_showOp(tOp* op) {
  g_shownOpId = op ? op->id : 0;
  m_renderView->setOperator(op);
}

void RenderView::_refreshState() {
  renderWidget.shownOp = m_renderView->getOperator();
  renderWidget.stackUpdateMs = m_renderView->getStackUpdateTime();
  renderWidget.eye = m_renderView->getEye();
  renderWidget.zoom = m_renderView->getZoom();
  renderWidget.fxCameraMode = m_renderView->getFxCameraMode();
  renderWidget.width = m_renderView->width();
  renderWidget.height = m_renderView->height();
}

void RenderView::resizeEvent(QResizeEvent* event) {
  RenderViewUiModule::resizeEvent(event);
  _refreshState();
}
