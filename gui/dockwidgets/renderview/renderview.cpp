#include "gui/dockwidgets/renderview/renderview.hpp"

#include <QAction>
#include <QResizeEvent>
#include <cmath>

#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/renderview/timelineview.hpp"
#include "gui/dockwidgets/uiprofile.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "gui/editorsettings.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"

tUI_MODULE_REGISTER(RenderView, "Renderview")

    namespace {
  // The operator the render views show, by id: a view made by a UI profile switch shows it
  // again, and an id never names a freed operator (the document is asked each time).
  tID g_shownOpId = 0;

  // A time field part ("mm", "ss" or "hh"); what does not read as a number counts as 0.
  int FieldPart(const QString& text, int at) {
    bool ok = false;
    const int v = text.mid(at, 2).toInt(&ok, 10);
    return ok ? v : 0;
  }

}  // namespace

RenderView::RenderView(QWidget* parent) : RenderViewUiModule(parent) {
  setupUi(this);
  setObjectName(typeName());

  // Space plays and pauses while the focus is anywhere inside the view.
  QAction* play = new QAction(this);
  play->setShortcut(QKeySequence(QStringLiteral("Space")));
  play->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  connect(play, &QAction::triggered, m_btnDemoPlayPause, &QToolButton::click);
  addAction(play);

  connect(m_renderView, &tRenderWidget::onToggleFullscreen, this,
          &RenderView::_onToggleViewFullscreen);
  connect(m_timelineView, &tTimelineView::OnTimeChanged, this, &RenderView::_onTimelineTimeChanged);
  connect(m_timeEdit, &QLineEdit::textEdited, this, &RenderView::_onTimeEditEdited);
  connect(m_btnDemoPlayPause, &QToolButton::clicked, m_timelineView,
          &tTimelineView::OnTogglePlayPause);
  connect(m_btnDemoSkipForward, &QToolButton::clicked, m_timelineView,
          &tTimelineView::OnSkipForward);
  connect(m_btnDemoSkipBackward, &QToolButton::clicked, m_timelineView,
          &tTimelineView::OnSkipBackward);
  connect(m_cbDemoLoop, &QCheckBox::toggled, m_timelineView, &tTimelineView::OnToggleLooping);

  const tEventType types[] = {
      DemoOpEdit, OpChanged,   OpShow,         OpSelected,     OpRemoved,   EditorSettingsChanged,
      RenderTick, TimeChanged, CaptureStarted, CaptureStopped, ProjectReset};
  for (tEventType t : types) tEventManager::instance()->addListener(t, this);

  if (g_shownOpId && g_demoDoc) _showOp(g_demoDoc->FindOp(g_shownOpId));
  _updateTimelineMaximum();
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
      if (!event.op) break;
      if (m_renderView->getOperator() == event.op) _showOp(nullptr);
      if (m_renderView->getGizmoOperator() == event.op)
        m_renderView->setGizmoOperator(m_renderView->getOperator());
      // Its song must not play on once the operator is gone.
      m_timelineView->forgetDemoOp(event.op);
      break;
    case ProjectReset:
      _showOp(nullptr);
      m_renderView->setGizmoOperator(nullptr);
      m_timelineView->forgetDemoOp(m_timelineView->getDemoOp());
      break;
    case DemoOpEdit:
      m_timelineView->setDemoOp(event.op);
      _showOp(event.op);
      break;
    case OpShow:
      _showOp(event.op);
      break;
    case OpChanged:
    case EditorSettingsChanged:
      // A gizmo operator outside the shown stack, say, draws in the picture all the same.
      m_renderView->invalidatePicture();
      _updateTimelineMaximum();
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
      // Our own announcement is applied once, after the broadcast.
      if (!m_broadcasting) _setTime(event.value);
      break;
    default:
      break;
  }
  _refreshState();
}

void RenderView::_showOp(tOp* op) {
  g_shownOpId = op ? op->id : 0;
  m_renderView->setOperator(op);
  _updateTimelineMaximum();
}

void RenderView::_onTimelineTimeChanged(float time) {
  m_broadcasting = true;
  tEventManager::instance()->broadcast(tEvent(TimeChanged, tF32(time)));
  m_broadcasting = false;
  _setTime(time);
}

void RenderView::_onTimeEditEdited(const QString& text) {
  const tF32 time = tF32(FieldPart(text, 0)) * 60.0f + tF32(FieldPart(text, 3)) +
                    tF32(FieldPart(text, 6)) * 0.01f;
  // The timeline clamps first, so every view hears the time the timeline really holds. The
  // field keeps what is being typed into it while that is the time; a time the timeline
  // clamped is shown as clamped, the cursor staying where it was.
  m_timelineView->setTime(time);
  const tF32 held = m_timelineView->getTime();
  m_editingTime = true;
  _onTimelineTimeChanged(held);
  m_editingTime = false;
  if (std::fabs(held - time) >= 1e-5f) {
    const int cursor = m_timeEdit->cursorPosition();
    m_timeEdit->setText(formatTime(held));
    m_timeEdit->setCursorPosition(cursor);
  }
}

void RenderView::_onToggleViewFullscreen() {
  if (tUiProfile* profile = tUiProfileManager::instance()->getActiveProfile())
    profile->toggleModuleFullscreen(this);
}

QString RenderView::formatTime(tF32 seconds) {
  const int minutes = int(seconds * 0.016666668f);
  const int whole = int(seconds);
  const int hundredths = int((seconds - tF32(whole)) * 100.0f);
  return QString::asprintf("%.2i:%.2i:%.2i", minutes, whole % 60, hundredths);
}

void RenderView::_setTime(tF32 time) {
  m_renderView->setTime(time);
  m_timelineView->setTime(time);
  if (!m_editingTime) m_timeEdit->setText(formatTime(time));
}

void RenderView::_updateTimelineMaximum() {
  tF32 maximum = tEditorSettings().timelineMaximum;
  if (tMainWnd* main = tMainWnd::instance()) maximum = main->getEditorSettings()->timelineMaximum;
  tOp* op = m_renderView->getOperator();
  tIOpResult* result = op ? op->GetResult() : nullptr;
  if (result) {
    const tU16 type = op->GetResultType();
    if (type == tU16(tOpResultType::Sequencer))
      maximum = static_cast<tSeqOpResult*>(result)->length;
    else if (type == tU16(tOpResultType::Demo))
      maximum = static_cast<tDemoOpResult*>(result)->length;
  }
  m_timelineView->setMaxTime(maximum);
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
