#pragma once
// The sequencer view ("Sequencer"): a combo box of the document's demo operators (also
// forwarding operators that resolve to one) above the graphics view of the chosen demo's
// entries. It follows project resets and loads, operator additions, removals, selections and
// changes, DemoOpEdit and TimeChanged; it broadcasts OpSelected for an entry the user released
// on, OpChanged for an entry the user moved or resized, and TimeChanged for a scrub. Every
// second it repaints, so that previews still missing are drawn. It keeps no settings and never
// owns an operator. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "system/array.hpp"
#include "ui_sequencerview.h"

tUI_MODULE_BASE(SequencerView)

    class SequencerView : public SequencerViewUiModule,
                          public Ui::SequencerView,
                          public tEventListener {
  Q_OBJECT
 public:
  explicit SequencerView(QWidget* parent);
  void onEvent(tEvent event) override;

  // The operators of the combo's entries, in order; not owned.
  const tArray<tOp*>& getDemoOps() const { return m_demoOps; }

 protected:
  void timerEvent(QTimerEvent* event) override;

 private slots:
  void _onOpWasChanged(tOp* op);
  void _onOpSelected(tOp* op);
  void _onDemoSeqTimeChanged(tF32 time);
  void _onDemoComboChanged(int index);

 private:
  // Refills the combo; removing, when not null, is an operator about to go that is left out.
  void _updateDemoComboBox(tOp* removing = nullptr);

  tArray<tOp*> m_demoOps;
  bool m_broadcasting = false;  // the view's own OpChanged is being delivered
  int m_timer = 0;

  tUI_MODULE(SequencerView)
};
