/*
 * Holds the profiles and moves the editor from one to another, with at most one active at a time.
 * Activation by name or by pointer filters out the cases with nothing to do and ends in switchTo,
 * which empties the old profile's container and fills one for the new. Loading activates a profile
 * before the stored layouts are read; saving captures the live layout before writing. The
 * full-screen calls and the view look-up go to the active profile.
 */
#include "gui/dockwidgets/uiprofilemanager.hpp"

#include <QMenu>
#include <QSettings>

#include "gui/mainwnd.hpp"
#include "system/log.hpp"

tUiProfileManager* tUiProfileManager::instance() {
  static tUiProfileManager manager;
  return &manager;
}

tUiProfileManager::tUiProfileManager() : QObject(nullptr) {}

tUiProfileManager::~tUiProfileManager() { qDeleteAll(m_profiles); }

void tUiProfileManager::setMainWindow(tMainWnd* mainWnd) { m_mainWnd = mainWnd; }

tUiProfile* tUiProfileManager::addProfile(const QString& name) {
  tUiProfile* profile = new tUiProfile(name, this);
  m_profiles.append(profile);
  return profile;
}

tUiProfile* tUiProfileManager::findProfile(const QString& name) const {
  for (tUiProfile* p : m_profiles) {
    if (p->getName() == name) return p;
  }
  return nullptr;
}

tUiProfile* tUiProfileManager::getActiveProfile() const {
  // A profile whose container was destroyed with its window is active no more.
  return m_active && m_active->isActive() ? m_active.data() : nullptr;
}

void tUiProfileManager::createMenuActions(QMenu* menu) {
  // The profiles outlive a window, so the menu of a later window gives each of them a new action
  // here.
  for (tUiProfile* p : m_profiles) p->setAction(menu->addAction(p->getName()));
}

bool tUiProfileManager::activateProfile(const QString& name) {
  tUiProfile* profile = findProfile(name);
  if (!profile) return true;
  return activateProfile(profile);
}

bool tUiProfileManager::activateProfile(tUiProfile* profile) {
  if (!profile || !m_container || getActiveProfile() == profile) return true;
  return switchTo(profile);
}

bool tUiProfileManager::switchTo(tUiProfile* profile) {
  tUiProfile* active = getActiveProfile();
  // Leaving comes first because it can be refused: nothing has changed up to here, whereas
  // createDockContainer deletes the old container.
  if (active && !active->deactivate()) return false;
  // The old container goes with everything in it; without a main window (tests) the emptied
  // one is used again.
  if (m_mainWnd) m_container = m_mainWnd->createDockContainer();
  m_active = profile;
  profile->activate(m_container, m_viewMenu);
  return true;
}

void tUiProfileManager::leaveModuleFullscreen() {
  if (tUiProfile* p = getActiveProfile()) p->leaveModuleFullscreen();
}

void tUiProfileManager::toggleModuleFullscreen(tUiModule* module) {
  if (tUiProfile* p = getActiveProfile()) p->toggleModuleFullscreen(module);
}

tUiModule* tUiProfileManager::findModule(const QString& title) const {
  tUiProfile* p = getActiveProfile();
  return p ? p->findModule(title) : nullptr;
}

void tUiProfileManager::loadSettings(QSettings& settings) {
  settings.beginGroup("UIProfileManager");
  QString name = settings.value("ActiveProfile", "Default").toString();
  if (!findProfile(name)) {
    // A profile that no longer exists must not leave the editor without any view.
    tWriteLog(QString("UI profile \"%1\" does not exist, activating \"Default\"")
                  .arg(name)
                  .toLocal8Bit()
                  .constData());
    name = "Default";
  }
  activateProfile(name);
  // Closed before the loop, so that each profile reads from the same level at which saveSettings
  // lets it write.
  settings.endGroup();
  tUiProfile* active = getActiveProfile();
  for (tUiProfile* p : m_profiles) {
    p->loadSettings(settings);
    // The profile was activated before its stored state was read, so the layout has to be applied
    // once more.
    if (p == active && m_container) p->restoreLayout();
  }
}

void tUiProfileManager::saveSettings(QSettings& settings) {
  tUiProfile* active = getActiveProfile();
  // With no active profile the name stored earlier stays, and the next load tries it again.
  if (active) {
    settings.beginGroup("UIProfileManager");
    settings.setValue("ActiveProfile", active->getName());
    settings.endGroup();
  }
  for (tUiProfile* p : m_profiles) {
    // Must precede the profile's saveSettings, or the file would get the layout from before the
    // user's latest changes.
    if (p == active && m_container) p->storeLayout();
    p->saveSettings(settings);
  }
}
