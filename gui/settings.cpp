#include "gui/settings.hpp"

#include <QSettings>

#include "gui/dockwidgets/uiprofilemanager.hpp"

QList<SettingsHolder*>& tGetSettingsHolders() {
  static QList<SettingsHolder*> holders;
  return holders;
}

void tLoadAllSettings(const QList<SettingsHolder*>& holders) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  for (SettingsHolder* h : holders) h->loadSettings(settings);
  tUiProfileManager::instance()->loadSettings(settings);
}

void tSaveAllSettings(const QList<SettingsHolder*>& holders) {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, "Pellmoor Labs", "Tavrin");
  for (SettingsHolder* h : holders) h->saveSettings(settings);
  tUiProfileManager::instance()->saveSettings(settings);
  settings.sync();
}
