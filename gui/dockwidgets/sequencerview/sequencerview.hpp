#pragma once
// The sequencer view: shows the demo's entries on the timeline. Registered as "SequencerView" with
// the display name "Sequencer"; its widgets come with the view's own work, until then it is an
// empty view. GUI thread only.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

tUI_MODULE_BASE(SequencerView)

    class SequencerView : public SequencerViewUiModule,
                          public tEventListener {
  Q_OBJECT
 public:
  explicit SequencerView(QWidget* parent);
  void onEvent(tEvent event) override;

  tUI_MODULE(SequencerView)
};
