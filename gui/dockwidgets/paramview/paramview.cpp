/*
 * Connects the parameter widget to the editor's events: selection and removal decide which
 * operator it shows, and its edits and go-to requests are broadcast to the other listeners.
 */
#include "gui/dockwidgets/paramview/paramview.hpp"

tUI_MODULE_REGISTER(ParamView, "Parameters")

    ParamView::ParamView(QWidget* parent)
    : ParamViewUiModule(parent) {
  setupUi(this);
  setObjectName(typeName());
  connect(m_paramView, &tParamWidget::onOpChanged, this, &ParamView::_onOpWasChanged);
  connect(m_paramView, &tParamWidget::onOpGoto, this, &ParamView::_onOpGoto);
  // These starting values equal the fallbacks that applySettings passes.
  setBoolSetting("showAssembler", false);
  setBoolSetting("showAnimationScript", true);
  tEventManager::instance()->addListener(OpSelected, this);
  tEventManager::instance()->addListener(OpRemoved, this);
}

void ParamView::applySettings() {
  m_paramView->setShowAsm(getBoolSetting("showAssembler", false));
  m_paramView->setShowAnimScript(getBoolSetting("showAnimationScript", true));
}

void ParamView::storeSettings() {
  setBoolSetting("showAssembler", m_paramView->getShowAsm());
  setBoolSetting("showAnimationScript", m_paramView->getShowAnimScript());
}

void ParamView::onEvent(tEvent event) {
  switch (event.type) {
    case OpSelected:
      m_paramView->setOp(event.op);
      break;
    case OpRemoved:
      if (m_paramView->getOp() && m_paramView->getOp() == event.op) m_paramView->setOp(nullptr);
      break;
    default:
      break;
  }
}

// The widget's signal also carries the parameter index, which this slot drops, so listeners learn
// which operator changed but not which parameter.
void ParamView::_onOpWasChanged(tOp* op) {
  tEventManager::instance()->broadcast(tEvent(OpChanged, op));
}

void ParamView::_onOpGoto(tID opId) {
  // The id travels as the event's integer argument.
  tEventManager::instance()->broadcast(tEvent(OpGoto, tInt(opId)));
}
