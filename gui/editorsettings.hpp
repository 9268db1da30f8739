#pragma once
// tEditorSettings: editor-wide settings that belong to no single view. The main window holds
// the record by value; the settings dialog edits it in place. GUI thread only.
//
// Every field is declared once, in kEditorSettingInfos (editorsettings.cpp): its group and key
// in the settings file, its default and how the settings dialog shows it. Loading, saving, the
// record's defaults and the dialog all read that table.

#include "system/types.hpp"

class QSettings;

struct tEditorSettings {
  tEditorSettings();  // every field at its declared default

  tU32 meshBudget;         // bytes for results of Mesh operators
  tU32 bitmapBudget;       // bytes for results of Bitmap operators
  tF32 timelineMaximum;    // end of the timeline in seconds
  bool enableSynth;        // synthesizer audio output on
  bool enableMainToolbar;  // main tool bar shown
  bool enableOpviewToolbar;
  bool startInFullscreen;  // the window goes full screen whenever it is shown
};

// One stored field. Exactly one of the member pointers is set, and it tells the value's kind.
struct tEditorSettingInfo {
  const char* group;               // settings group, "/"-separated from the file's root
  const char* key;                 // key within the group
  tU32 tEditorSettings::*bytes;    // a byte count; the dialog shows whole mebibytes
  tF32 tEditorSettings::*seconds;  // a time in seconds
  bool tEditorSettings::*flag;     // a switch
  double defaultValue;             // also the value of a missing key
  const char* widgetName;          // object name of its settings-dialog field; null: not there
};

extern const tEditorSettingInfo kEditorSettingInfos[];
extern const int kEditorSettingCount;

// Reads every declared field (a missing key gives its default) and writes every one.
void tReadEditorSettings(QSettings& settings, tEditorSettings* out);
void tWriteEditorSettings(QSettings& settings, const tEditorSettings& in);
