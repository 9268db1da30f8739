/*
 * Builds a dock arrangement from a list of entries and takes it down again. activate creates each
 * entry's view through the registry, docks it and then restores the layout in m_state; deactivate
 * asks the views for consent, saves the layout back into m_state and removes the docks. Each entry
 * keeps a checkable menu action in step with its dock, and the fullscreen mode hides the other
 * views through these same actions. Views exist only between activate and deactivate, so their
 * settings have to be loaded and saved in that span, while m_state outlasts it.
 */
#include "gui/dockwidgets/uiprofile.hpp"

#include <QLabel>
#include <QSettings>

#include "gui/dockwidgets/uiprofilemanager.hpp"

// The numbers are the area codes given to addEntry, so renumbering them would move the views of
// existing profiles. A code outside 0 to 4 gives InvalidDropArea.
ADS::DropArea tUiProfileAreaToDropArea(int area) {
  switch (area) {
    case 0:
      return ADS::TopDropArea;
    case 1:
      return ADS::LeftDropArea;
    case 2:
      return ADS::RightDropArea;
    case 3:
      return ADS::BottomDropArea;
    case 4:
      return ADS::CenterDropArea;
    default:
      return ADS::InvalidDropArea;
  }
}

tUiProfileEntry::tUiProfileEntry(const QUuid& typeId, tUiProfileEntry* relativeEntry, int area)
    : typeId(typeId), relativeEntry(relativeEntry), area(area) {}

QAction* tUiProfileEntry::getToggleAction() {
  if (toggleAction) return toggleAction;
  // The view is the action's parent, so the action cannot outlive it; a new one is made after each
  // activation.
  toggleAction = new QAction(title, module);
  toggleAction->setCheckable(true);
  // Made before the view is placed (activation) it is shown; made later, it follows the view.
  const bool placed = content && container && container->containsSectionContent(content);
  toggleAction->setChecked(!placed || container->isSectionContentVisible(content));
  connect(toggleAction.data(), &QAction::triggered, this, &tUiProfileEntry::triggered);
  // Entries outlive an activation and may meet the same container again with a new action. The
  // unique connection keeps visibilityChanged from being called twice per signal then.
  if (container) {
    connect(container.data(), &ADS::ContainerWidget::sectionContentVisibilityChanged, this,
            &tUiProfileEntry::visibilityChanged, Qt::UniqueConnection);
  }
  return toggleAction;
}

// Decides by the dock's real visibility and not by the action's mark, which Qt has already flipped
// when this slot runs. setChecked does not emit triggered, so correcting the mark does not call
// this again.
void tUiProfileEntry::triggered() {
  if (!container || !content) return;
  if (container->isSectionContentVisible(content)) {
    container->hideSectionContent(content);
    if (toggleAction) toggleAction->setChecked(false);
  } else {
    container->showSectionContent(content);
    if (toggleAction) toggleAction->setChecked(true);
  }
}

void tUiProfileEntry::visibilityChanged(ADS::SectionContent::RefPtr sc, bool visible) {
  // The container sends this signal for all its docks, so the entry has to pick out its own.
  if (sc == content && toggleAction) toggleAction->setChecked(visible);
}

tUiProfile::tUiProfile(const QString& name, tUiProfileManager* manager)
    : QObject(nullptr), m_name(name), m_manager(manager) {}

tUiProfile::~tUiProfile() {
  // Has to come before the entries are deleted, because deactivate walks them.
  deactivate();
  qDeleteAll(m_entries);
}

// activate docks the entries in the order they were added, so relativeEntry has to be added
// earlier for its section to exist when it is needed. The profile deletes the entry in its
// destructor.
tUiProfileEntry* tUiProfile::addEntry(const QUuid& typeId, tUiProfileEntry* relativeEntry,
                                      int area) {
  tUiProfileEntry* entry = new tUiProfileEntry(typeId, relativeEntry, area);
  m_entries.append(entry);
  return entry;
}

void tUiProfile::setAction(QAction* action) {
  // Without this a replaced action would still switch to this profile.
  if (m_action) disconnect(m_action.data(), &QAction::triggered, this, &tUiProfile::triggered);
  m_action = action;
  if (!action) return;
  action->setCheckable(true);
  action->setChecked(isActive());
  connect(action, &QAction::triggered, this, &tUiProfile::triggered);
}

void tUiProfile::activate(ADS::ContainerWidget* container, QWidget* viewMenu) {
  if (!container) return;
  tUiModuleRegistry* registry = tUiModuleRegistry::instance();
  for (tUiProfileEntry* entry : m_entries) {
    // What a container that is gone left behind.
    entry->content.clear();
    entry->section = nullptr;
    entry->container = container;
    const QString t = entry->typeId.toString();
    // Has no parent until a dock takes it over, which is why the two early exits below delete it
    // by hand. The view is created as its child and goes with it.
    QWidget* contents = new QWidget(nullptr);
    contents->setObjectName("_dockContents" + t);
    tUiModule* module = registry->createModule(entry->typeId, contents);
    entry->module = module;
    if (!module) {
      // A type that is not registered gets no dock; entries placed next to it go against
      // the whole container instead.
      delete contents;
      continue;
    }
    entry->title = module->getGroup();
    QHBoxLayout* layout = new QHBoxLayout(contents);
    layout->setObjectName("_dockLayout" + t);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    contents->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    QLabel* label = new QLabel(entry->title);
    entry->content =
        ADS::SectionContent::newSectionContent("_dock" + t, container, label, contents);
    if (!entry->content) {
      // A second entry of the same view type: one dock per type.
      delete label;
      delete contents;
      // The view was destroyed along with contents, so the pointer must not stay behind for the
      // loops that test it.
      entry->module = nullptr;
      continue;
    }
    entry->contentsWidget = contents;
    entry->layout = layout;
    // Reads the title, module and container, so these have to be set by now.
    if (viewMenu) viewMenu->addAction(entry->getToggleAction());
    ADS::SectionWidget* relative =
        entry->relativeEntry ? entry->relativeEntry->section.data() : nullptr;
    entry->section = container->addSectionContent(entry->content, relative,
                                                  tUiProfileAreaToDropArea(entry->area));
    module->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    module->setObjectName("_dockModule" + t);
    layout->addWidget(module, 0);
    entry->moduleWidget = module;
  }
  m_container = container;
  m_viewMenu = viewMenu;
  if (m_action) m_action->setChecked(true);
  // Runs after the loop because the docks have to be in the container before they can be arranged.
  // Without a saved state, the arrangement given by the entries' areas stays.
  if (!m_state.isEmpty()) container->restoreState(m_state);
  for (tUiProfileEntry* entry : m_entries) {
    if (entry->module) entry->module->onProfileActivated();
  }
  emit activated();
}

bool tUiProfile::deactivate() {
  if (!m_container) return true;
  // All views are asked before anything is changed, so a refusal from the last one still leaves
  // the profile wholly active.
  for (tUiProfileEntry* entry : m_entries) {
    if (entry->module && !entry->module->canDeactivate()) return false;
  }
  // Left while one view is shown alone: keep the layout from before, the one the user built.
  m_state = isModuleFullscreen() ? m_fullscreenLayout : m_container->saveState();
  m_fullscreenLayout.clear();
  m_hiddenToggleActions.clear();
  for (tUiProfileEntry* entry : m_entries) {
    // Leaves the menu while the action still exists, since removing the dock takes the view and
    // its action along. With module cleared below, saveSettings passes over this entry until the
    // next activation.
    if (m_viewMenu && entry->toggleAction) m_viewMenu->removeAction(entry->toggleAction);
    if (entry->content) m_container->removeSectionContent(entry->content);
    entry->content.clear();
    entry->contentsWidget = nullptr;
    entry->layout = nullptr;
    entry->module = nullptr;
    entry->moduleWidget = nullptr;
    entry->toggleAction = nullptr;  // destroyed with the view, its parent
  }
  // Marks the profile as taken down: a later call, such as the one from the destructor, returns at
  // once.
  m_container = nullptr;
  if (m_action) m_action->setChecked(false);
  emit deactivated();
  return true;
}

void tUiProfile::toggleModuleFullscreen(tUiModule* module) {
  if (!m_container) return;
  // A non-empty m_fullscreenLayout is the sign that one view is shown alone; a second call then
  // goes back, whichever module is passed.
  if (!m_fullscreenLayout.isEmpty()) {
    restoreFromFullscreen();
    return;
  }
  m_fullscreenLayout = m_container->saveState();
  for (tUiProfileEntry* entry : m_entries) {
    if (!entry->module || entry->module == module) continue;
    QAction* action = entry->getToggleAction();
    // Views that are already hidden are not recorded. With A, B and C, where C is hidden, showing
    // A alone records only B, so going back marks B and leaves C unmarked.
    if (!action->isChecked()) continue;
    action->trigger();
    action->setChecked(false);
    m_hiddenToggleActions.append(action);
  }
}

void tUiProfile::leaveModuleFullscreen() {
  if (m_container && !m_fullscreenLayout.isEmpty()) restoreFromFullscreen();
}

void tUiProfile::restoreFromFullscreen() {
  // The layout brings the docks back; the loop after it only corrects the menu marks, as
  // setChecked does not run the actions' slots. Clearing m_fullscreenLayout ends the mode, so it
  // has to follow its last use.
  m_container->restoreState(m_fullscreenLayout);
  for (QAction* action : m_hiddenToggleActions) action->setChecked(true);
  m_hiddenToggleActions.clear();
  m_fullscreenLayout.clear();
}

tUiModule* tUiProfile::findModule(const QString& title) const {
  for (tUiProfileEntry* entry : m_entries) {
    // Titles stay after deactivation while the modules are cleared, so an inactive profile gives
    // null here.
    if (entry->title == title) return entry->module;
  }
  return nullptr;
}

// saveSettings writes m_state and not the live layout, so this has to run first if an active
// profile's current layout is to be saved.
void tUiProfile::storeLayout() {
  if (m_container) m_state = m_container->saveState();
}

void tUiProfile::restoreLayout() {
  if (m_container && !m_state.isEmpty()) m_container->restoreState(m_state);
}

void tUiProfile::loadSettings(QSettings& settings) {
  settings.beginGroup(m_name);
  // Only remembered here; the next activate or a call of restoreLayout applies it.
  m_state = settings.value("State").toByteArray();
  for (tUiProfileEntry* entry : m_entries) {
    if (entry->module) entry->module->loadSettings(settings);
  }
  settings.endGroup();
}

void tUiProfile::saveSettings(QSettings& settings) {
  settings.beginGroup(m_name);
  settings.setValue("State", m_state);
  // The groups nest: in a profile named "Main" the layout is stored as Main/State, and a view's
  // keys lie under Main and then the view's display name.
  for (tUiProfileEntry* entry : m_entries) {
    if (entry->module) entry->module->saveSettings(settings);
  }
  settings.endGroup();
}

void tUiProfile::triggered(bool) {
  tUiProfileManager* manager = m_manager ? m_manager : tUiProfileManager::instance();
  if (!manager->getContainer()) return;
  if (manager->getActiveProfile() == this) {
    // Triggering a checkable action flips its mark; the active profile keeps it.
    if (m_action) m_action->setChecked(true);
    return;
  }
  // The click has already set the mark, so it is taken back when the switch does not happen.
  if (!manager->switchTo(this) && m_action) m_action->setChecked(false);
}
