#include "gui/dockwidgets/sequencerview/sequencerview.hpp"

#include <QSignalBlocker>
#include <QStringList>
#include <QTimerEvent>

#include "gui/dockwidgets/resolvedops.hpp"
#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "opstacking/op.hpp"

tUI_MODULE_REGISTER(SequencerView, "Sequencer")

    SequencerView::SequencerView(QWidget* parent)
    : SequencerViewUiModule(parent) {
  setupUi(this);
  setObjectName(typeName());
  connect(m_demoSeqView, &tDemoSeqView::onOpSelected, this, &SequencerView::_onOpSelected);
  connect(m_demoSeqView, &tDemoSeqView::onOpChanged, this,
          [this](tOp* op, tInt) { _onOpWasChanged(op); });
  connect(m_demoSeqView, &tDemoSeqView::onTimeChanged, this, &SequencerView::_onDemoSeqTimeChanged);
  connect(m_demoCombo, SIGNAL(currentIndexChanged(int)), this, SLOT(_onDemoComboChanged(int)));
  // New is not followed: the user may still cancel it. The reset that clears the document
  // sends DemoOpEdit without operator first, and the new document's ProjectFileChanged after.
  tEventManager* events = tEventManager::instance();
  for (tEventType type : {ProjectReset, ProjectLoaded, OpAdded, OpRemoved, OpSelected, OpChanged,
                          DemoOpEdit, TimeChanged, ProjectFileChanged})
    events->addListener(type, this);
  m_timer = startTimer(1000, Qt::CoarseTimer);
}

void SequencerView::timerEvent(QTimerEvent* event) {
  if (event->timerId() == m_timer) m_demoSeqView->viewport()->update();
}

void SequencerView::onEvent(tEvent event) {
  switch (event.type) {
    case ProjectReset:
      m_demoSeqView->setDemoOp(nullptr);
      _updateDemoComboBox();
      break;
    case OpAdded:
      _updateDemoComboBox();
      break;
    case OpRemoved:
      // The operator is still on its page while this is announced, and goes right after.
      _updateDemoComboBox(event.op);
      m_demoSeqView->onOpRemoved(event.op);
      break;
    case ProjectLoaded:
      _updateDemoComboBox();
      _onDemoComboChanged(0);
      break;
    case ProjectFileChanged:
      // Without a path: File > New replaced the document without a reset of its own, and the
      // old demos are gone.
      if (event.getText().isEmpty()) _updateDemoComboBox();
      break;
    case OpSelected:
      for (tU32 i = 0; i < m_demoOps.count; i++) {
        if (m_demoOps[i] == event.op) {
          m_demoCombo->setCurrentIndex(int(i));
          break;
        }
      }
      break;
    case OpChanged:
      // A rename, a link or a move can make a demo valid or invalid, or rename it.
      _updateDemoComboBox();
      if (m_broadcasting) break;
      if (event.op && event.op->GetResultType() != tU16(tOpResultType::Sequencer)) break;
      m_demoSeqView->refresh();
      break;
    case DemoOpEdit:
      m_demoSeqView->setDemoOp(event.op);
      break;
    case TimeChanged:
      m_demoSeqView->setTime(event.value);
      break;
    default:
      break;
  }
}

void SequencerView::_updateDemoComboBox(tOp* removing) {
  tArray<tOp*> stack;
  QStringList texts;
  tArray<tOp*> ops;
  for (const tListedOp& l : tListOpsResolvingTo(tOpResultType::Demo, removing)) {
    texts.append(QString("Name: %0 - Page: %1 - Opcount: %2")
                     .arg(l.name, l.page)
                     .arg(l.op->GetStackOps(stack)));
    ops.Append(l.op);
  }
  // Unchanged (most edits): the list the user may be looking at stays as it is.
  bool same = ops.count == m_demoOps.count && texts.size() == m_demoCombo->count();
  for (tU32 i = 0; same && i < ops.count; i++) {
    same = ops[i] == m_demoOps[i] && texts[int(i)] == m_demoCombo->itemText(int(i));
  }
  if (same) return;
  m_demoCombo->clear();
  m_demoOps.Clear();
  for (tU32 i = 0; i < ops.count; i++) {
    // The first item's index change arrives while the list is still empty: filling the combo
    // does not change the demo shown.
    m_demoCombo->addItem(texts[int(i)]);
    m_demoOps.Append(ops[i]);
  }
  const int shown = m_demoOps.Find(m_demoSeqView->getDemoOp());
  if (shown > 0) {
    const QSignalBlocker block(m_demoCombo);
    m_demoCombo->setCurrentIndex(shown);
  }
}

void SequencerView::_onOpWasChanged(tOp* op) {
  m_broadcasting = true;
  tEventManager::instance()->broadcast(tEvent(OpChanged, op));
  m_broadcasting = false;
}

void SequencerView::_onOpSelected(tOp* op) {
  tEventManager::instance()->broadcast(tEvent(OpSelected, op));
}

void SequencerView::_onDemoSeqTimeChanged(tF32 time) {
  tEventManager::instance()->broadcast(tEvent(TimeChanged, time));
}

void SequencerView::_onDemoComboChanged(int index) {
  if (tU32(index) < m_demoOps.count) m_demoSeqView->setDemoOp(m_demoOps[tU32(index)]);
}
