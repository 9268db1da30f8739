#pragma once
// The statistics view: memory in use on the machine and by the process, the open document's
// size, the two operator-class budgets and the 3D engine's resource counts, all read afresh on
// every StatsTick (every 250 ms while the main window is active). Registered as "StatsView"
// with the display name "Statistics". No controls, no settings. GUI thread only.
//
// Sources that do not exist yet at a tick (no graphics device, no document, no Bitmap or Mesh
// budget, a failed memory query) leave their rows as they were: the initial texts until the
// source appears.

#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"
#include "system/types.hpp"
#include "ui_statsview.h"

tUI_MODULE_BASE(StatsView)

    class StatsView : public StatsViewUiModule,
                      public Ui::StatsView,
                      public tEventListener {
  Q_OBJECT
 public:
  // Builds the form and subscribes to StatsTick; reads no figure yet.
  explicit StatsView(QWidget* parent);
  void onEvent(tEvent event) override;

  // Reads every figure and writes all 21 value labels that have a source.
  void updateStats();

  // bytes with a unit of 1024 chosen by strict thresholds: up to 1024 "n Bytes", then KB, MB,
  // GB and TB with `decimals` decimals ("1.0 KB" for 1025, "1024.0 KB" for exactly 1 MiB).
  static QString formatByteSize(tU64 bytes, int decimals);
  // "used / total (p %)": used with one decimal, total with none, p truncated toward zero
  // (above 100 when used exceeds total; 0 for a total of 0).
  static QString formatUsage(tU64 used, tU64 total);

  // The distinct output types (structure operators' "any" counted as one more) and type ids of
  // the descriptor table: the "available" figures of the two operator rows.
  static tU32 availableOpClasses();
  static tU32 availableOpTypes();

  tUI_MODULE(StatsView)
};
