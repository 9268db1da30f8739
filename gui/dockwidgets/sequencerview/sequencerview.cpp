#include "gui/dockwidgets/sequencerview/sequencerview.hpp"

tUI_MODULE_REGISTER(SequencerView, "Sequencer")

    SequencerView::SequencerView(QWidget* parent)
    : SequencerViewUiModule(parent) {
  setObjectName(typeName());
}

void SequencerView::onEvent(tEvent) {}
