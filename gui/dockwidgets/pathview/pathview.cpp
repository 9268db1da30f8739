/*
 * Connects a path widget, its combo box and its zoom sliders to the application's event
 * broadcaster. Events arrive in onEvent, which hands operators and times to the widget and keeps
 * the combo in step; changes made in the widget leave as TimeChanged and OpChanged broadcasts.
 * Combo entry i + 1 stands for pathOps[i], so both are refilled together in _updatePathCombo. A
 * change of the current entry, by the user or by code, runs _onPathComboChanged, which passes the
 * operator on to the widget.
 */
#include "gui/dockwidgets/pathview/pathview.hpp"

#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/dockwidgets/resolvedops.hpp"
#include "gui/dockwidgets/uiprofilemanager.hpp"
#include "opstacking/op.hpp"

tUI_MODULE_REGISTER(PathView, "Path")

    PathView::PathView(QWidget* parent)
    : PathViewUiModule(parent) {
  setupUi(this);
  setObjectName(typeName());
  connect(m_pathView, &tPathWidget::onTimeChanged, this, &PathView::_onPathViewTimeChanged);
  connect(m_pathView, &tPathWidget::onGetCamera, this, &PathView::_onPathViewNeedsCam);
  connect(m_pathView, &tPathWidget::onZoomChanged, this, &PathView::_onZoomChanged);
  connect(m_pathView, &tPathWidget::onOpChanged, this,
          [](tOp* op) { tEventManager::instance()->broadcast(tEvent(OpChanged, op)); });
  connect(m_autoFitButton, &QPushButton::clicked, this, &PathView::_onAutoFitClicked);
  connect(m_pathCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(_onPathComboChanged(int)));
  // sliderMoved reports the user's drags and not setValue, so the values _onZoomChanged writes do
  // not come back as new zooms.
  connect(m_verticalZoom, &QSlider::sliderMoved, this, &PathView::_onVerticalZoomChanged);
  connect(m_horizontalZoom, &QSlider::sliderMoved, this, &PathView::_onHorizontalZoomChanged);
  m_pathView->setKeyEditContainer(m_pathEditWidgetsCont);
  tEventManager* events = tEventManager::instance();
  for (tEventType type : {PathOpEdit, ProjectReset, ProjectLoaded, OpAdded, OpRemoved, OpSelected,
                          TimeChanged, ProjectFileChanged})
    events->addListener(type, this);
}

void PathView::onEvent(tEvent event) {
  switch (event.type) {
    case ProjectReset:
      m_pathView->setPathOp(nullptr);
      _updatePathCombo();
      break;
    case OpRemoved:
      // The operator is still on its page while this is announced, and goes right after.
      if (event.op &&
          (event.op == m_pathView->getEditedOp() || event.op == m_pathView->getPathOp()))
        m_pathView->setPathOp(nullptr);
      // The operator going away is still found on its page, so it is named here to be kept out of
      // the new list.
      _updatePathCombo(event.op);
      break;
    case ProjectLoaded:
    case OpAdded:
      _updatePathCombo();
      break;
    case ProjectFileChanged:
      // Without a path: File > New replaced the document without a reset of its own, and the
      // old paths are gone. (A save keeps the list and the path edited.)
      if (event.getText().isEmpty()) _updatePathCombo();
      break;
    case OpSelected:
      for (tU32 i = 0; i < pathOps.count; i++) {
        if (pathOps[i] == event.op) {
          // The new index reaches the widget through _onPathComboChanged. An operator without an
          // entry matches nothing, and the path shown stays.
          m_pathCombo->setCurrentIndex(int(i) + 1);
          break;
        }
      }
      break;
    case PathOpEdit:
      // Set directly and before the combo, so an operator missing from the list reaches the widget
      // as well.
      m_pathView->setPathOp(event.op);
      if (!event.op) {
        m_pathCombo->setCurrentIndex(0);
        break;
      }
      for (tU32 i = 0; i < pathOps.count; i++) {
        if (pathOps[i] == event.op) m_pathCombo->setCurrentIndex(int(i) + 1);
      }
      break;
    case TimeChanged:
      m_pathView->setTime(event.value);
      break;
    default:
      break;
  }
}

void PathView::_updatePathCombo(tOp* removing) {
  m_pathCombo->clear();
  pathOps.Clear();
  // The first entry of an empty combo becomes the current one, which announces index 0: a refill
  // therefore drops the path being edited.
  m_pathCombo->addItem("none");
  for (const tListedOp& l : tListOpsResolvingTo(tOpResultType::Path, removing)) {
    m_pathCombo->addItem(QString("Name: %0 - Page: %1").arg(l.name, l.page));
    pathOps.Append(l.op);
  }
}

void PathView::_onPathViewTimeChanged(tF32 time) {
  tEventManager::instance()->broadcast(tEvent(TimeChanged, time));
}

void PathView::_onPathViewNeedsCam(tVector3& camPos, tVector3& camLookAt) {
  // The editor camera of the render view, found as the status bar finds it; zeros without one.
  const RenderView* render =
      qobject_cast<RenderView*>(tUiProfileManager::instance()->findModule("Renderview"));
  if (!render || !render->getRenderWidget()) return;
  camPos = render->getRenderWidget()->getEye();
  camLookAt = render->getRenderWidget()->getTarget();
}

void PathView::_onPathComboChanged(int index) {
  // Clearing the combo announces -1, which as tU32 is 4294967295, above any count, and so falls
  // through both branches.
  if (index == 0) {
    m_pathView->setPathOp(nullptr);
  } else if (tU32(index) >= 1 && tU32(index) <= pathOps.count) {
    m_pathView->setPathOp(pathOps[tU32(index) - 1]);
  }
}

void PathView::_onAutoFitClicked() { m_pathView->_onFramePath(); }

void PathView::_onZoomChanged() {
  const tVector2 zoom = m_pathView->getZoom();
  for (QSlider* s : {m_horizontalZoom, m_verticalZoom}) s->setRange(1, 1000);
  // The cap keeps the float within int; the slider then stops at its own end, so a zoom of 5000
  // shows as 1000 while the widget keeps 5000.
  m_horizontalZoom->setValue(int(std::min(zoom.x, 2e9f)));
  m_verticalZoom->setValue(int(std::min(zoom.y, 2e9f)));
}

void PathView::_onHorizontalZoomChanged() {
  m_pathView->setZoom(tF32(m_horizontalZoom->value()), m_pathView->getZoom().y);
}

void PathView::_onVerticalZoomChanged() {
  m_pathView->setZoom(m_pathView->getZoom().x, tF32(m_verticalZoom->value()));
}
