#pragma once
// The UI-profile manager: every profile (in creation order, never deleted), the active one,
// the docking container, the main window and the View menu. One process-wide instance; the
// main window defines the profiles and hands over its container and menus, and the settings
// store loads and saves the profiles with everything else. GUI thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "gui/dockwidgets/uiprofile.hpp"

class QMenu;
class QSettings;
class tMainWnd;

class tUiProfileManager : public QObject {
  Q_OBJECT
 public:
  // The process-wide manager.
  static tUiProfileManager* instance();
  // A manager of its own (tests); the editor uses instance().
  tUiProfileManager();
  ~tUiProfileManager() override;

  // Creates a profile with the name and appends it.
  tUiProfile* addProfile(const QString& name);
  // The first profile with that name, or null.
  tUiProfile* findProfile(const QString& name) const;
  const QList<tUiProfile*>& getProfiles() const { return m_profiles; }

  void setContainer(ADS::ContainerWidget* container) { m_container = container; }
  ADS::ContainerWidget* getContainer() const { return m_container; }
  void setMainWindow(tMainWnd* mainWnd);
  void setViewMenu(QWidget* viewMenu) { m_viewMenu = viewMenu; }
  QWidget* getViewMenu() const { return m_viewMenu; }
  // The active profile; null when none (or when its container is gone).
  tUiProfile* getActiveProfile() const;

  // One checkable action per profile, in order; run before any profile is activated.
  void createMenuActions(QMenu* menu);

  // True unless the active profile refused to be left. Unknown names, no container and the
  // profile being active already change nothing.
  bool activateProfile(const QString& name);
  bool activateProfile(tUiProfile* profile);
  // The switch itself (the profile's menu action): leaves the active profile, takes a new
  // container and activates the profile in it. False when the active profile refused.
  bool switchTo(tUiProfile* profile);

  void leaveModuleFullscreen();
  void toggleModuleFullscreen(tUiModule* module);
  tUiModule* findModule(const QString& title) const;

  void loadSettings(QSettings& settings);
  void saveSettings(QSettings& settings);

 private:
  QList<tUiProfile*> m_profiles;  // owned
  QPointer<tUiProfile> m_active;
  QPointer<ADS::ContainerWidget> m_container;
  QPointer<tMainWnd> m_mainWnd;
  QPointer<QWidget> m_viewMenu;
};
