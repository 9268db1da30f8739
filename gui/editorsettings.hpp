#pragma once
// tEditorSettings: editor-wide settings that belong to no single view. The main window holds
// the record by value; the settings dialog edits it in place. GUI thread only.

#include "system/types.hpp"

struct tEditorSettings {
  tU32 meshBudget = 1073741824u;    // bytes for results of Mesh operators
  tU32 bitmapBudget = 1073741824u;  // bytes for results of Bitmap operators
  tF32 timelineMaximum = 30.0f;     // end of the timeline in seconds
  bool enableSynth = false;         // synthesizer audio output on
  bool enableMainToolbar = true;
  bool enableOpviewToolbar = true;
  bool startInFullscreen = false;  // the window goes full screen whenever it is shown
};
