/*
 * Checks that the editor's settings survive the trip through a settings file and through the
 * settings dialog. The table kStored spells out the expected keys and values, Changed() gives the
 * matching record, and ExpectEqual compares two records field by field. The first tests hold the
 * declaration table and the read and write functions against these; the later ones open the dialog
 * on a record, press OK or Cancel and look at what the record holds afterwards. Budgets are bytes
 * in the record but whole MiB in the dialog.
 */
#include "gui/editorsettings.hpp"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QPushButton>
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

// Must agree with the changed column of kStored. No field keeps its default, so a field that is
// skipped on writing or reading shows up as a difference. 12.5 is exact in binary, which lets the
// tests compare floats with plain equality.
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

// Names the compared situation in a failure. A field added to the record needs a line here too,
// otherwise a difference in it goes unnoticed.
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
  // The loop below runs over the declared table, so its length is settled first against the
  // expected one.
  ASSERT_EQ(kEditorSettingCount, int(sizeof kStored / sizeof kStored[0]));
  QStringList declared, expected;
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    declared << QString(info.group) + "/" + info.key;
    // Each comparison yields 0 or 1, so a sum of 1 means that exactly one of the three member
    // kinds is set for the entry.
    EXPECT_EQ((info.bytes != nullptr) + (info.seconds != nullptr) + (info.flag != nullptr), 1)
        << info.key;
  }
  for (const tStoredField& f : kStored) expected << f.path;
  // Sorting makes the order of declaration irrelevant here but keeps duplicates, so a key declared
  // twice still fails the comparison.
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
    // Starts from non-default values, so a read that merely left missing keys untouched would
    // fail.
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

TEST(EditorSettingsTest, DialogFieldsAreTheFormsWidgetsInDeclarationOrder) {
  tEditorSettings record = Changed();
  tSettingsDlg dlg(&record, nullptr);
  QStringList named;
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    // Entries without a widget name are not in the dialog. That leaves six of the seven;
    // startInFullscreen is the one left out.
    if (!info.widgetName) continue;
    QWidget* field = dlg.findChild<QWidget*>(info.widgetName);
    ASSERT_NE(field, nullptr) << info.widgetName;
    // className() gives the exact class, so a derived widget would not pass. Flags need a check
    // box, byte and second fields a spin box.
    EXPECT_STREQ(field->metaObject()->className(), info.flag ? "QCheckBox" : "QSpinBox");
    named << info.widgetName;
  }
  // Unlike the key comparison in the first test, this one is unsorted: the order of the table
  // counts.
  EXPECT_EQ(named, (QStringList{"m_sbBudgetBmp", "m_sbBudgetMesh", "m_sbTimlineMax",
                                "m_enableWavelarkCheckbox", "m_enableMainToolbar",
                                "m_enableOpviewToolbar"}));
  EXPECT_EQ(dlg.windowTitle(), "Editor settings");
  EXPECT_EQ(dlg.m_enableWavelarkCheckbox->text(), "Enable Wavelark Synth");
  EXPECT_EQ(dlg.m_enableOpviewToolbar->text(), "Show opview toolbar");
  EXPECT_FALSE(dlg.windowFlags() & Qt::WindowContextHelpButtonHint);
  // Lowest value, highest value and step, in MiB for the two budgets and in seconds for the
  // timeline.
  const struct {
    QSpinBox* box;
    int lo, hi, step;
  } ranges[] = {{dlg.m_sbBudgetBmp, 128, 1536, 16},
                {dlg.m_sbBudgetMesh, 64, 1024, 16},
                {dlg.m_sbTimlineMax, 10, 600, 10}};
  for (const auto& r : ranges) {
    EXPECT_EQ(r.box->minimum(), r.lo) << r.box->objectName().toStdString();
    EXPECT_EQ(r.box->maximum(), r.hi) << r.box->objectName().toStdString();
    EXPECT_EQ(r.box->singleStep(), r.step) << r.box->objectName().toStdString();
  }
  dlg.show();
  // Changed()'s budgets lie below their ranges: shown limited, and OK writes them limited.
  EXPECT_EQ(dlg.m_sbBudgetBmp->value(), 128);
  EXPECT_EQ(dlg.m_sbBudgetMesh->value(), 64);
  // 12.5 seconds lose their fraction in the integer box.
  EXPECT_EQ(dlg.m_sbTimlineMax->value(), 12);
  EXPECT_TRUE(dlg.m_enableWavelarkCheckbox->isChecked());
  EXPECT_FALSE(dlg.m_enableMainToolbar->isChecked());
  // OK writes what is shown back, and leaves the field the dialog does not show alone.
  dlg.m_enableMainToolbar->setChecked(true);
  dlg.m_sbTimlineMax->setValue(40);
  dlg.m_btnBox->button(QDialogButtonBox::Ok)->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  // Starts from the record as it was before the dialog, so startInFullscreen stays true; both
  // budgets move up to the lower end of their ranges, although nobody touched those boxes.
  tEditorSettings expected = Changed();
  expected.bitmapBudget = 128u * kMiB;
  expected.meshBudget = 64u * kMiB;
  expected.enableMainToolbar = true;
  expected.timelineMaximum = 40.0f;
  ExpectEqual(record, expected, "after OK");
}

TEST(EditorSettingsTest, DialogShowsWholeMebibytesAndSecondsWithinItsRanges) {
  // Each case gives the record's values, what the boxes show for them, and what OK stores.
  // Fractions are dropped before limiting: 100 MiB plus one byte less than a MiB shows 100, not
  // 101, and OK stores exactly 100 MiB. 2 GiB is 2048 MiB, is limited to 1536 and comes back as
  // 1610612736 bytes.
  struct Case {
    const char* what;
    tU32 bitmap, mesh;
    tF32 timeline;
    int shownBitmap, shownMesh, shownTimeline;
    tU32 okBitmap, okMesh;
    tF32 okTimeline;
  } cases[] = {
      {"defaults", 1073741824u, 1073741824u, 30.0f, 1024, 1024, 30, 1073741824u, 1073741824u,
       30.0f},
      {"2 GiB bitmaps, 32 MiB meshes", 2147483648u, 32u * kMiB, 45.7f, 1536, 64, 45, 1610612736u,
       64u * kMiB, 45.0f},
      {"not whole MiB", 300u * kMiB + 12345u, 100u * kMiB + kMiB - 1, 600.9f, 300, 100, 600,
       300u * kMiB, 100u * kMiB, 600.0f},
      {"above the ranges", 0xffffffffu, 4000u * kMiB, 1e9f, 1536, 1024, 600, 1536u * kMiB,
       1024u * kMiB, 600.0f},
  };
  for (const Case& c : cases) {
    // Both buttons get a fresh record and dialog, since OK changes the record it was given.
    for (bool ok : {true, false}) {
      tEditorSettings record;
      record.bitmapBudget = c.bitmap;
      record.meshBudget = c.mesh;
      record.timelineMaximum = c.timeline;
      // Set against its default, so a dialog that reset the hidden field would be noticed under
      // either button.
      record.startInFullscreen = true;
      tSettingsDlg dlg(&record, nullptr);
      dlg.show();
      EXPECT_EQ(dlg.m_sbBudgetBmp->value(), c.shownBitmap) << c.what;
      EXPECT_EQ(dlg.m_sbBudgetMesh->value(), c.shownMesh) << c.what;
      EXPECT_EQ(dlg.m_sbTimlineMax->value(), c.shownTimeline) << c.what;
      dlg.m_btnBox->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel)->click();
      EXPECT_EQ(dlg.result(), ok ? QDialog::Accepted : QDialog::Rejected) << c.what;
      // Cancel has to leave the exact original, including bytes and fractions that the boxes
      // cannot show.
      EXPECT_EQ(record.bitmapBudget, ok ? c.okBitmap : c.bitmap) << c.what;
      EXPECT_EQ(record.meshBudget, ok ? c.okMesh : c.mesh) << c.what;
      EXPECT_EQ(record.timelineMaximum, ok ? c.okTimeline : c.timeline) << c.what;
      EXPECT_TRUE(record.startInFullscreen) << c.what;
    }
  }
}

}  // namespace
