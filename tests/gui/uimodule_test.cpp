// Dock views and the view registry: type ids, the ten registered views, the settings map
// with its typed accessors and its load and save under the view's group.
#include "gui/dockwidgets/uimodule.hpp"
#include "gui/notifysystem.hpp"

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>
#include <memory>
#include <string>

namespace {

// A version 5 UUID is a SHA-1 hash of a namespace and a name, so each id here follows from the
// class name alone. The literal texts pin that: hashing a different namespace or spelling gives
// other ids and fails.
TEST(UiModuleRegistry, TypeIdsAreNameBasedVersion5UuidsInTheNilNamespace) {
  struct Case {
    const char* typeName;
    const char* id;
  };
  const Case cases[] = {
      {"CodeView", "{d4fb105b-a7f4-5796-9c05-31a816d7c0f2}"},
      {"LogView", "{1a356e2a-435f-5581-a77a-1fcc92415750}"},
  };
  for (const Case& c : cases) {
    const QUuid id = tUiModuleRegistry::typeIdOf(c.typeName);
    EXPECT_EQ(id.toString().toStdString(), c.id) << c.typeName;
    EXPECT_EQ(id.version(), QUuid::Sha1) << c.typeName;
    EXPECT_EQ(id.variant(), QUuid::DCE) << c.typeName;
  }
}

// The test registers nothing itself, so a lookup succeeds only if the view was entered earlier.
TEST(UiModuleRegistry, TheTenViewsAreRegisteredBeforeMain) {
  struct Case {
    const char* typeName;
    const char* displayName;
  };
  const Case cases[] = {
      {"CodeView", "Code"},         {"HelpView", "Help"},         {"LogView", "Log"},
      {"OpView", "Operators"},      {"ParamView", "Parameters"},  {"PathView", "Path"},
      {"ProfilerView", "Profiler"}, {"RenderView", "Renderview"}, {"SequencerView", "Sequencer"},
      {"StatsView", "Statistics"},
  };
  tUiModuleRegistry* registry = tUiModuleRegistry::instance();
  for (const Case& c : cases) {
    const tUiModuleInfo* info = registry->find(tUiModuleRegistry::typeIdOf(c.typeName));
    ASSERT_NE(info, nullptr) << c.typeName;
    EXPECT_EQ(info->displayName.toStdString(), c.displayName);
    // The parent lives for one pass of the loop and deletes the created view as its child, so no
    // view needs an explicit delete.
    QWidget parent;
    tUiModule* view = registry->createModule(info->typeId, &parent);
    ASSERT_NE(view, nullptr) << c.typeName;
    EXPECT_EQ(view->parentWidget(), &parent);
    EXPECT_EQ(view->getGroup().toStdString(), c.displayName);  // the group is the display name
    // Views keep no settings until their own work gives them some.
    const QStringList keys = view->getSettings().keys();
    // List comparison depends on order, so the expected keys are written in ascending order.
    if (std::string(c.typeName) == "OpView") {
      EXPECT_EQ(keys, (QStringList{"hsplitterState", "lastProject", "vsplitterState", "zoom"}));
    } else if (std::string(c.typeName) == "ParamView") {
      EXPECT_EQ(keys, (QStringList{"showAnimationScript", "showAssembler"}));
    } else {
      EXPECT_TRUE(keys.isEmpty()) << c.typeName;
    }
    // A view class without its own Q_OBJECT would report the name of its base here, and the
    // superclass check would fail too.
    EXPECT_EQ(view->metaObject()->className(), std::string(c.typeName));
    EXPECT_EQ(view->metaObject()->superClass(), &tUiModule::staticMetaObject);
    EXPECT_NE(dynamic_cast<tEventListener*>(view), nullptr) << c.typeName;
  }
  QWidget parent;
  // An id nobody registered gives null and must not leave a half-built child on the parent.
  EXPECT_EQ(registry->createModule(QUuid::createUuidV5(QUuid(), QString("NoView")), &parent),
            nullptr);
  EXPECT_TRUE(parent.children().isEmpty());
}

tUiModule* MakePlain(QWidget* parent) { return new tUiModule(parent); }
struct tMarked : tUiModule {
  explicit tMarked(QWidget* p) : tUiModule(p) { setObjectName("second"); }
};
tUiModule* MakeMarked(QWidget* parent) { return new tMarked(parent); }

// The registry is shared by the whole process and this entry stays in it, so the test uses an id
// of its own rather than one of the ten views.
TEST(UiModuleRegistry, ASecondRegistrationReplacesTheFirst) {
  tUiModuleRegistry* registry = tUiModuleRegistry::instance();
  const QUuid id = tUiModuleRegistry::typeIdOf("RegistryTestView");
  registry->registerModule(id, "First", &MakePlain);
  registry->registerModule(id, "Second", &MakeMarked);
  QWidget parent;
  // Declared after the parent, the view is destroyed first and takes itself off the parent's child
  // list. In the reverse order both would delete it.
  std::unique_ptr<tUiModule> view(registry->createModule(id, &parent));
  ASSERT_TRUE(view);
  EXPECT_EQ(view->objectName().toStdString(), "second");
  EXPECT_EQ(view->getGroup().toStdString(), "Second");
}

TEST(UiModuleSettings, TypedAccessorsStoreTextAndReadItBack) {
  tUiModule m(nullptr);
  // bools: only "true" reads as true
  struct BoolCase {
    const char* stored;
    bool expected;
  };
  for (const BoolCase& c : {BoolCase{"true", true}, BoolCase{"True", false}, BoolCase{"1", false},
                            BoolCase{"false", false}, BoolCase{"", false}}) {
    m.setStringSetting("b", c.stored);
    // The default passed is the opposite of the expected value, so an accessor that merely fell
    // back to its default would fail.
    EXPECT_EQ(m.getBoolSetting("b", !c.expected), c.expected) << c.stored;
  }
  m.setBoolSetting("b", true);
  EXPECT_EQ(m.getStringSetting("b", "").toStdString(), "true");
  m.setBoolSetting("b", false);
  EXPECT_EQ(m.getStringSetting("b", "").toStdString(), "false");
  EXPECT_TRUE(m.getBoolSetting("absent", true));

  struct FloatCase {
    float value;
    const char* text;
  };
  // The text keeps six significant digits: 1234567 is stored as 1.23457e+06 and reads back as
  // 1234570. The read is therefore compared with the text, not with the original value.
  for (const FloatCase& c : {FloatCase{0.5f, "0.5"}, FloatCase{1234567.0f, "1.23457e+06"},
                             FloatCase{-2.25f, "-2.25"}, FloatCase{1e-7f, "1e-07"}}) {
    m.setFloatSetting("f", c.value);
    EXPECT_EQ(m.getStringSetting("f", "").toStdString(), c.text);
    EXPECT_FLOAT_EQ(m.getFloatSetting("f", 9.0f), QString(c.text).toFloat());
  }
  // Text that does not parse yields the caller's default, just as an absent key does, and not
  // zero.
  m.setStringSetting("f", "not a number");
  EXPECT_EQ(m.getFloatSetting("f", 3.5f), 3.5f);
  EXPECT_EQ(m.getFloatSetting("absent", 4.5f), 4.5f);

  // The explicit length is needed because the first byte is zero, where a length taken from the
  // terminator would stop. Base64 lets such bytes live in a map of text.
  const QByteArray bytes("\x00\xff\x10 splitter", 12);
  m.setByteArraySetting("s", bytes);
  EXPECT_EQ(m.getStringSetting("s", "").toStdString(), bytes.toBase64().toStdString());
  EXPECT_EQ(m.getByteArraySetting("s", QByteArray()), bytes);
  EXPECT_EQ(m.getByteArraySetting("absent", "x"), QByteArray("x"));
  EXPECT_EQ(m.getStringSetting("absent", "dflt").toStdString(), "dflt");
}

// Counts the hooks and keeps a value that storeSettings writes into the map.
struct tCountingModule : tUiModule {
  tCountingModule() : tUiModule(nullptr) {}
  void applySettings() override { applied++; }
  void storeSettings() override {
    stored++;
    // Without this check the hook would add a key to an empty map, and the module would no longer
    // count as one without settings.
    if (!getSettings().isEmpty()) setFloatSetting("zoom", zoom);
  }
  int applied = 0, stored = 0;
  float zoom = 1.0f;
};

TEST(UiModuleSettings, LoadAndSaveOnlyTheKeysOfTheMapUnderTheGroup) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.ini");
  {
    QSettings s(path, QSettings::IniFormat);
    s.setValue("Default/Operators/zoom", "2.5");
    s.setValue("Default/Operators/other", "kept");
    s.setValue("Default/Empty/zoom", "7");
  }
  tCountingModule empty;
  empty.setGroup("Empty");
  tCountingModule ops;
  ops.setGroup("Operators");
  // Setting a key before loading both declares it and supplies its default: loading fills in only
  // keys already in the map.
  ops.setFloatSetting("zoom", 1.0f);
  ops.setStringSetting("lastProject", "a.tprj");
  {
    QSettings s(path, QSettings::IniFormat);
    // The module's own group nests inside this one, so zoom is found at Default/Operators/zoom.
    s.beginGroup("Default");
    empty.loadSettings(s);
    ops.loadSettings(s);
    s.endGroup();
  }
  // an empty map takes no part: nothing read, no hook
  EXPECT_TRUE(empty.getSettings().isEmpty());
  EXPECT_EQ(empty.applied, 0);
  EXPECT_EQ(ops.applied, 1);
  EXPECT_EQ(ops.getFloatSetting("zoom", 0), 2.5f);
  EXPECT_EQ(ops.getStringSetting("lastProject", "").toStdString(), "a.tprj");  // absent: default
  EXPECT_FALSE(ops.getSettings().contains("other"));

  // Only the member changes; the map still holds 2.5. The file can end up with 0.75 only if saving
  // calls storeSettings before it writes the map.
  ops.zoom = 0.75f;
  {
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup("Default");
    empty.saveSettings(s);
    ops.saveSettings(s);
    s.endGroup();
  }
  EXPECT_EQ(empty.stored, 0);
  EXPECT_EQ(ops.stored, 1);
  QSettings s(path, QSettings::IniFormat);
  EXPECT_EQ(s.value("Default/Operators/zoom").toString().toStdString(), "0.75");
  EXPECT_EQ(s.value("Default/Operators/lastProject").toString().toStdString(), "a.tprj");
  // Saving writes the map's keys without clearing the group, so foreign keys survive.
  EXPECT_EQ(s.value("Default/Operators/other").toString().toStdString(), "kept");
  EXPECT_EQ(s.value("Default/Empty/zoom").toString().toStdString(), "7");
}

}  // namespace
