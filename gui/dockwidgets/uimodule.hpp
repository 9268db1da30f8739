#pragma once
// Dock views and the view registry.
//
// Every dockable view is a tUiModule: a widget with a small settings map (every value held as
// text) that is loaded from and saved to the settings file under the view's group, and hooks
// that the UI profiles call. Views are created by type id through tUiModuleRegistry; each
// view class registers itself during static initialisation (see tUI_MODULE_REGISTER).
// GUI thread only, except that registration runs before main.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QUuid>
#include <QWidget>

class QSettings;

class tUiModule : public QWidget {
  Q_OBJECT
 public:
  // No window flags, an empty map and an empty group.
  explicit tUiModule(QWidget* parent);

  // After the map was filled from the settings file: apply the values to the widgets.
  virtual void applySettings() {}
  // Before the map is written: put the current state into it.
  virtual void storeSettings() {}
  // After the view's profile was activated and its layout restored.
  virtual void onProfileActivated() {}
  // Asked before the view's profile is left; false keeps the profile.
  virtual bool canDeactivate() { return true; }
  virtual QString getInfoText() { return QString(); }

  // Read (write) every key of the map under the view's group of the open settings; a view
  // with an empty map takes no part. The caller has opened the profile's group.
  void loadSettings(QSettings& settings);
  void saveSettings(QSettings& settings);

  // Getters return the default when the key is absent; setters insert or replace.
  bool getBoolSetting(const QString& key, bool defaultValue) const;
  void setBoolSetting(const QString& key, bool value);
  float getFloatSetting(const QString& key, float defaultValue) const;
  void setFloatSetting(const QString& key, float value);
  QString getStringSetting(const QString& key, const QString& defaultValue) const;
  void setStringSetting(const QString& key, const QString& value);
  QByteArray getByteArraySetting(const QString& key, const QByteArray& defaultValue) const;
  void setByteArraySetting(const QString& key, const QByteArray& value);

  const QMap<QString, QString>& getSettings() const { return m_settings; }
  // The settings group: the display name once the registry created the view; empty before.
  QString getGroup() const { return m_group; }
  void setGroup(const QString& group) { m_group = group; }

 private:
  QMap<QString, QString> m_settings;  // sorted by key
  QString m_group;
};

// Makes a new view owned by parent.
typedef tUiModule* (*tUiModuleFactory)(QWidget* parent);

struct tUiModuleInfo {
  QUuid typeId;
  QString displayName;
  tUiModuleFactory factory = nullptr;
};

class tUiModuleRegistry {
 public:
  // The registry, built empty on first use (safe against concurrent first calls), living
  // until the static objects are destroyed.
  static tUiModuleRegistry* instance();

  // The type id of a view class: name-based UUID version 5 of its class name in the nil
  // namespace (text form: 38 characters, lower-case hexadecimal in braces).
  static QUuid typeIdOf(const QString& typeName);

  // A second registration with the same id replaces the first.
  void registerModule(const QUuid& typeId, const QString& displayName, tUiModuleFactory factory);
  // A new view with its group set to the display name, or null for an unknown id.
  tUiModule* createModule(const QUuid& typeId, QWidget* parent) const;
  // The record of an id, or null.
  const tUiModuleInfo* find(const QUuid& typeId) const;
  const QMap<QUuid, tUiModuleInfo>& modules() const { return m_modules; }

 private:
  tUiModuleRegistry() = default;
  QMap<QUuid, tUiModuleInfo> m_modules;
};

// The intermediate class of a view, e.g. tUI_MODULE_BASE(HelpView) gives HelpViewUiModule.
// It adds no data and no virtual operation.
#define tUI_MODULE_BASE(Class)                                       \
  class Class##UiModule : public tUiModule {                         \
   public:                                                           \
    explicit Class##UiModule(QWidget* parent) : tUiModule(parent) {} \
  };

// Inside the view class: its static type data, its factory and its registration.
#define tUI_MODULE(Class)                    \
 public:                                     \
  static QString typeName();                 \
  static QUuid typeId();                     \
  static QString displayName();              \
  static tUiModule* create(QWidget* parent); \
  static void registerType();                \
                                             \
 private:

// In the view's source file: defines the above and registers the view before main. The
// link anchor makes the registry's object file pull this one in from a static library.
#define tUI_MODULE_REGISTER(Class, DisplayName)                                             \
  QString Class::typeName() { return QStringLiteral(#Class); }                              \
  QUuid Class::typeId() {                                                                   \
    static const QUuid id = tUiModuleRegistry::typeIdOf(typeName());                        \
    return id;                                                                              \
  }                                                                                         \
  QString Class::displayName() { return QStringLiteral(DisplayName); }                      \
  tUiModule* Class::create(QWidget* parent) { return new Class(parent); }                   \
  void Class::registerType() {                                                              \
    tUiModuleRegistry::instance()->registerModule(typeId(), displayName(), &Class::create); \
  }                                                                                         \
  extern const char tUiModuleLink_##Class;                                                  \
  const char tUiModuleLink_##Class = 0;                                                     \
  namespace {                                                                               \
  [[maybe_unused]] const bool s_##Class##Registered = (Class::registerType(), true);        \
  }
