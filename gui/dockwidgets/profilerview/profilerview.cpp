#include "gui/dockwidgets/profilerview/profilerview.hpp"

tUI_MODULE_REGISTER(ProfilerView, "Profiler")

    ProfilerView::ProfilerView(QWidget* parent)
    : ProfilerViewUiModule(parent) {
  setObjectName(typeName());
  setupUi(this);
  tEventManager::instance()->addListener(ProfilerTick, this);
}

void ProfilerView::onEvent(tEvent event) {
  if (event.type != ProfilerTick) return;
  if (!_pauseButton->isChecked()) {
    // The frequency items skip 0 to 3 ticks between repaints.
    if (m_ticksSinceRepaint >= _profilerFreqCombo->currentIndex()) {
      m_profView->update();
      m_ticksSinceRepaint = 0;
    } else {
      m_ticksSinceRepaint++;
    }
  }
  // The GUI thread's frames end here, on every tick: none without a profiler or before the
  // thread is registered.
  if (tProfilerCpuThread* thread = tProfilerCpuThread::GetCurrent()) thread->NextFrame();
}
