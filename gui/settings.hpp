#pragma once
// The settings store: one INI file per user ("Pellmoor Labs"/"Tavrin", user scope), read and
// written in one go by every entered settings holder. GUI thread only.

#include <QList>

class QSettings;

// Interface of every object that keeps settings.
class SettingsHolder {
 public:
  virtual ~SettingsHolder() {}
  virtual void loadSettings(QSettings& settings) = 0;
  virtual void saveSettings(QSettings& settings) = 0;
};

// The process-wide holder list (pointers, not owned), in order of entry; holders append
// themselves and are never removed.
QList<SettingsHolder*>& tGetSettingsHolders();

// Open the settings file, let every holder of the list read (write) its part, close it.
void tLoadAllSettings(const QList<SettingsHolder*>& holders);
void tSaveAllSettings(const QList<SettingsHolder*>& holders);
