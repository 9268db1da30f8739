#pragma once
// UI profiles: named arrangements of dock views. A profile's entries say which views it shows
// and where each is first placed (relative to the whole container or to an earlier entry);
// activating it fills a docking container with new instances of those views, created through
// the view registry, and then restores the profile's saved layout ("State"). A profile can
// show one of its views alone (module full screen) and return to the layout before.
// GUI thread only.

#include <QAction>
#include <QByteArray>
#include <QHBoxLayout>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QWidget>

#include "gui/docking/containerwidget.hpp"
#include "gui/docking/sectionwidget.hpp"
#include "gui/dockwidgets/uimodule.hpp"

class QSettings;
class tUiProfileManager;

// The drop area of an entry's area: 0 top, 1 left, 2 right, 3 bottom, 4 center; other values
// are invalid.
ADS::DropArea tUiProfileAreaToDropArea(int area);

// The placement of one view in a profile, and the view's dock while the profile is active.
class tUiProfileEntry : public QObject {
  Q_OBJECT
 public:
  // relativeEntry: an entry added before (null: the whole container); area as above.
  tUiProfileEntry(const QUuid& typeId, tUiProfileEntry* relativeEntry, int area);

  // The view's checkable entry of the View menu, made on first use (parent: the view).
  QAction* getToggleAction();

  QUuid typeId;
  tUiProfileEntry* relativeEntry;  // not owned; may be null
  int area;
  QString title;                             // the view's display name, filled at activation
  ADS::SectionContent::RefPtr content;       // the dock content while active
  QPointer<ADS::SectionWidget> section;      // where the content was first placed
  QPointer<ADS::ContainerWidget> container;  // of the last activation
  QPointer<QWidget> contentsWidget;          // hosts the view inside the dock
  QPointer<QHBoxLayout> layout;              // of the contents widget
  QPointer<tUiModule> module;                // the view; null when its type is not registered
  QPointer<QWidget> moduleWidget;            // the same view as placed in the layout
  QPointer<QAction> toggleAction;

 public slots:
  void triggered();
  void visibilityChanged(ADS::SectionContent::RefPtr sc, bool visible);
};

class tUiProfile : public QObject {
  Q_OBJECT
 public:
  // No parent, no entries, no container. manager: the manager whose container a menu switch
  // uses (null: the process-wide one).
  explicit tUiProfile(const QString& name, tUiProfileManager* manager = nullptr);
  ~tUiProfile() override;

  QString getName() const { return m_name; }
  const QList<tUiProfileEntry*>& getEntries() const { return m_entries; }
  QByteArray getState() const { return m_state; }
  void setState(const QByteArray& state) { m_state = state; }
  ADS::ContainerWidget* getContainer() const { return m_container; }
  QAction* getAction() const { return m_action; }
  bool isActive() const { return m_container != nullptr; }
  bool isModuleFullscreen() const { return !m_fullscreenLayout.isEmpty(); }

  // Appends an entry; the relative entry must be one added before. The profile owns it.
  tUiProfileEntry* addEntry(const QUuid& typeId, tUiProfileEntry* relativeEntry, int area);
  // Makes the action checkable, keeps it and connects it to triggered.
  void setAction(QAction* action);

  void activate(ADS::ContainerWidget* container, QWidget* viewMenu);
  // False (nothing changed) when a view refuses; true when left or not active.
  bool deactivate();

  // Shows the given view alone, or, when a view is shown alone, returns to the layout before.
  void toggleModuleFullscreen(tUiModule* module);
  void leaveModuleFullscreen();
  // The view of the first entry with that title; null when none (or not active).
  tUiModule* findModule(const QString& title) const;

  void storeLayout();
  void restoreLayout();
  void loadSettings(QSettings& settings);
  void saveSettings(QSettings& settings);

 signals:
  void activated();
  void deactivated();

 public slots:
  void triggered(bool checked);

 private:
  void restoreFromFullscreen();

  QByteArray m_fullscreenLayout;          // the layout before one view went full screen
  QList<QAction*> m_hiddenToggleActions;  // of the views hidden for full screen
  QByteArray m_state;
  QPointer<QAction> m_action;
  QString m_name;
  QList<tUiProfileEntry*> m_entries;  // owned
  QPointer<ADS::ContainerWidget> m_container;
  QPointer<QWidget> m_viewMenu;
  tUiProfileManager* m_manager;
};
