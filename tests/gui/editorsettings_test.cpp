#include "gui/editorsettings.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSettings>
#include <QSpinBox>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <string>

#include "gui/dialogs/settingsdlg.hpp"

namespace {

const tU32 kMiB = 1048576u;

// The stored form of every field, as the settings file has always spelled it, with a value
// that differs from its default.
struct tStoredField {
  const char* path;
  QVariant changed;
  QVariant defaultValue;
};
const tStoredField kStored[] = {
    {"General/OperatorClassBudgets/Bitmap", 5u * kMiB, 1073741824u},
    {"General/OperatorClassBudgets/Mesh", 3u * kMiB, 1073741824u},
    {"General/MainWindow/TimelineMaximum", 12.5f, 30.0f},
    {"General/Audio/EnableWavelark", true, false},
    {"General/Toolbars/EnableMainToolbar", false, true},
    {"General/Toolbars/EnableOpviewToolbar", false, true},
    {"General/MainWindow/StartInFullscreen", true, false},
};

tEditorSettings Changed() {
  tEditorSettings e;
  e.bitmapBudget = 5u * kMiB;
  e.meshBudget = 3u * kMiB;
  e.timelineMaximum = 12.5f;
  e.enableSynth = true;
  e.enableMainToolbar = false;
  e.enableOpviewToolbar = false;
  e.startInFullscreen = true;
  return e;
}

void ExpectEqual(const tEditorSettings& a, const tEditorSettings& b, const char* what) {
  EXPECT_EQ(a.bitmapBudget, b.bitmapBudget) << what;
  EXPECT_EQ(a.meshBudget, b.meshBudget) << what;
  EXPECT_EQ(a.timelineMaximum, b.timelineMaximum) << what;
  EXPECT_EQ(a.enableSynth, b.enableSynth) << what;
  EXPECT_EQ(a.enableMainToolbar, b.enableMainToolbar) << what;
  EXPECT_EQ(a.enableOpviewToolbar, b.enableOpviewToolbar) << what;
  EXPECT_EQ(a.startInFullscreen, b.startInFullscreen) << what;
}

TEST(EditorSettingsTest, EveryFieldIsDeclaredOnceUnderItsKey) {
  ASSERT_EQ(kEditorSettingCount, int(sizeof kStored / sizeof kStored[0]));
  QStringList declared, expected;
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    declared << QString(info.group) + "/" + info.key;
    EXPECT_EQ((info.bytes != nullptr) + (info.seconds != nullptr) + (info.flag != nullptr), 1)
        << info.key;
  }
  for (const tStoredField& f : kStored) expected << f.path;
  declared.sort();
  expected.sort();
  EXPECT_EQ(declared, expected);

  const tEditorSettings defaults;
  EXPECT_EQ(defaults.bitmapBudget, 1073741824u);
  EXPECT_EQ(defaults.meshBudget, 1073741824u);
  EXPECT_EQ(defaults.timelineMaximum, 30.0f);
  EXPECT_FALSE(defaults.enableSynth);
  EXPECT_TRUE(defaults.enableMainToolbar);
  EXPECT_TRUE(defaults.enableOpviewToolbar);
  EXPECT_FALSE(defaults.startInFullscreen);
}

TEST(EditorSettingsTest, WriteThenReadGivesTheRecordAndMissingKeysTheirDefaults) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  {
    QSettings s(dir.filePath("written.ini"), QSettings::IniFormat);
    tWriteEditorSettings(s, Changed());
    for (const tStoredField& f : kStored) {
      EXPECT_EQ(s.value(f.path), f.changed) << f.path;
    }
    tEditorSettings read;
    tReadEditorSettings(s, &read);
    ExpectEqual(read, Changed(), "written");
  }
  {
    QSettings s(dir.filePath("empty.ini"), QSettings::IniFormat);
    tEditorSettings read = Changed();
    tReadEditorSettings(s, &read);
    ExpectEqual(read, tEditorSettings(), "empty file");
    // One key present: that field from the file, the others their defaults.
    s.setValue("General/MainWindow/TimelineMaximum", 99.0f);
    tReadEditorSettings(s, &read);
    tEditorSettings expected;
    expected.timelineMaximum = 99.0f;
    ExpectEqual(read, expected, "one key");
  }
}

TEST(EditorSettingsTest, DialogShowsTheLabelledFieldsInDeclarationOrder) {
  tEditorSettings record = Changed();
  tSettingsDlg dlg(&record, nullptr);
  dlg.show();
  QFormLayout* form = dlg.findChild<QFormLayout*>();
  ASSERT_NE(form, nullptr);
  QStringList rows;
  for (int r = 0; r < form->rowCount(); r++) {
    QLayoutItem* item = form->itemAt(r, QFormLayout::FieldRole);
    if (!item) item = form->itemAt(r, QFormLayout::SpanningRole);
    ASSERT_TRUE(item && item->widget()) << r;
    rows << item->widget()->objectName();
  }
  EXPECT_EQ(rows, (QStringList{"m_sbBitmapBudget", "m_sbMeshBudget", "m_sbTimelineMax",
                               "m_cbEnableSynth", "m_cbMainToolbar", "m_cbOpviewToolbar"}));
  EXPECT_EQ(dlg.findChild<QSpinBox*>("m_sbBitmapBudget")->value(), 5);
  EXPECT_EQ(dlg.findChild<QSpinBox*>("m_sbMeshBudget")->value(), 3);
  EXPECT_EQ(dlg.findChild<QDoubleSpinBox*>("m_sbTimelineMax")->value(), 12.5);
  EXPECT_TRUE(dlg.findChild<QCheckBox*>("m_cbEnableSynth")->isChecked());
  EXPECT_FALSE(dlg.findChild<QCheckBox*>("m_cbMainToolbar")->isChecked());
  EXPECT_EQ(dlg.findChild<QCheckBox*>("m_cbOpviewToolbar")->text().toStdString(),
            "Operator view tool bar");
  // OK writes what is shown back, and leaves the field the dialog does not show alone.
  dlg.findChild<QCheckBox*>("m_cbMainToolbar")->setChecked(true);
  dlg.findChild<QDoubleSpinBox*>("m_sbTimelineMax")->setValue(40.0);
  QMetaObject::invokeMethod(&dlg, "_onOk");
  tEditorSettings expected = Changed();
  expected.enableMainToolbar = true;
  expected.timelineMaximum = 40.0f;
  ExpectEqual(record, expected, "after OK");
}

}  // namespace
