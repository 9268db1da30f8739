/*
 * Holds the text-valued settings of a dock view and the registry that creates views by type id.
 * The typed getters and setters only convert to and from the text in m_settings; loadSettings and
 * saveSettings move that map between the view and the settings file. Both use the group that
 * createModule sets from the display name, so a view has to be created through the registry before
 * its settings are loaded or saved.
 */
#include "gui/dockwidgets/uimodule.hpp"

#include <QSettings>

// Every registered view's link anchor: referencing them here keeps the views' object files
// (and with them their registrations) in any program that uses the registry.
extern const char tUiModuleLink_CodeView;
extern const char tUiModuleLink_HelpView;
extern const char tUiModuleLink_LogView;
extern const char tUiModuleLink_OpView;
extern const char tUiModuleLink_ParamView;
extern const char tUiModuleLink_PathView;
extern const char tUiModuleLink_ProfilerView;
extern const char tUiModuleLink_RenderView;
extern const char tUiModuleLink_SequencerView;
extern const char tUiModuleLink_StatsView;
// A const array at namespace scope has internal linkage by default; this declaration makes it
// external, so the compiler cannot drop it, and the references it holds, as unused.
extern const char* const tUiModuleLinks[];
const char* const tUiModuleLinks[] = {
    &tUiModuleLink_CodeView,     &tUiModuleLink_HelpView,   &tUiModuleLink_LogView,
    &tUiModuleLink_OpView,       &tUiModuleLink_ParamView,  &tUiModuleLink_PathView,
    &tUiModuleLink_ProfilerView, &tUiModuleLink_RenderView, &tUiModuleLink_SequencerView,
    &tUiModuleLink_StatsView,
};

tUiModule::tUiModule(QWidget* parent) : QWidget(parent) {}

void tUiModule::loadSettings(QSettings& settings) {
  if (m_settings.isEmpty()) return;
  settings.beginGroup(m_group);
  // Only keys already in the map are read, so a view has to insert its defaults beforehand; a key
  // found only in the file is ignored. The present value serves as the default and survives when
  // the file lacks the key.
  for (auto it = m_settings.begin(); it != m_settings.end(); ++it) {
    it.value() = settings.value(it.key(), it.value()).toString();
  }
  settings.endGroup();
  applySettings();
}

void tUiModule::saveSettings(QSettings& settings) {
  // Tested before storeSettings is called, so a view that starts with an empty map is not asked to
  // fill it here.
  if (m_settings.isEmpty()) return;
  storeSettings();
  settings.beginGroup(m_group);
  for (auto it = m_settings.constBegin(); it != m_settings.constEnd(); ++it) {
    settings.setValue(it.key(), it.value());
  }
  settings.endGroup();
}

bool tUiModule::getBoolSetting(const QString& key, bool defaultValue) const {
  auto it = m_settings.constFind(key);
  // Only the exact text "true" counts as true; other text, such as "1", gives false and not the
  // default.
  return it == m_settings.constEnd() ? defaultValue : it.value() == QLatin1String("true");
}

void tUiModule::setBoolSetting(const QString& key, bool value) {
  m_settings.insert(key, value ? QStringLiteral("true") : QStringLiteral("false"));
}

float tUiModule::getFloatSetting(const QString& key, float defaultValue) const {
  auto it = m_settings.constFind(key);
  if (it == m_settings.constEnd()) return defaultValue;
  bool ok = false;
  const float value = it.value().toFloat(&ok);
  return ok ? value : defaultValue;
}

void tUiModule::setFloatSetting(const QString& key, float value) {
  // Six significant digits are kept, so 0.123456789 is stored as "0.123457" and may not read back
  // bit for bit.
  m_settings.insert(key, QString::number(double(value), 'g', 6));
}

QString tUiModule::getStringSetting(const QString& key, const QString& defaultValue) const {
  return m_settings.value(key, defaultValue);
}

void tUiModule::setStringSetting(const QString& key, const QString& value) {
  m_settings.insert(key, value);
}

QByteArray tUiModule::getByteArraySetting(const QString& key,
                                          const QByteArray& defaultValue) const {
  auto it = m_settings.constFind(key);
  if (it == m_settings.constEnd()) return defaultValue;
  return QByteArray::fromBase64(it.value().toLatin1());
}

void tUiModule::setByteArraySetting(const QString& key, const QByteArray& value) {
  // Base64 lets arbitrary bytes, zeros included, survive in a text map.
  m_settings.insert(key, QString::fromLatin1(value.toBase64()));
}

tUiModuleRegistry* tUiModuleRegistry::instance() {
  // Built inside the function so that it exists for whichever view registers first, as the order
  // of static initialisation across source files is not fixed.
  static tUiModuleRegistry registry;
  return &registry;
}

QUuid tUiModuleRegistry::typeIdOf(const QString& typeName) {
  // Renaming a view class changes its id, and with it the dock names that tUiProfile builds from
  // the id.
  return QUuid::createUuidV5(QUuid(), typeName);
}

void tUiModuleRegistry::registerModule(const QUuid& typeId, const QString& displayName,
                                       tUiModuleFactory factory) {
  tUiModuleInfo info;
  info.typeId = typeId;
  info.displayName = displayName;
  info.factory = factory;
  m_modules.insert(typeId, info);
}

const tUiModuleInfo* tUiModuleRegistry::find(const QUuid& typeId) const {
  auto it = m_modules.constFind(typeId);
  // Points into m_modules, so it should not be kept across a later registration.
  return it == m_modules.constEnd() ? nullptr : &it.value();
}

tUiModule* tUiModuleRegistry::createModule(const QUuid& typeId, QWidget* parent) const {
  const tUiModuleInfo* info = find(typeId);
  if (!info || !info->factory) return nullptr;
  tUiModule* module = info->factory(parent);
  // Set after the constructor has run, so getGroup is still empty inside a view's constructor.
  if (module) module->setGroup(info->displayName);
  return module;
}
