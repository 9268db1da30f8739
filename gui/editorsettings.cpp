/*
 * Fills, reads and writes the settings record by walking one table, whose rows tie a settings path
 * to a field through a member pointer. The constructor, the reader and the writer test the three
 * pointers of a row and act on the one that is set. A new field of an existing kind therefore
 * needs only its declaration and a row; without the row it would stay uninitialized.
 */
#include "gui/editorsettings.hpp"

#include <QSettings>
#include <QString>
#include <QVariant>
#include <cmath>

namespace {
typedef tEditorSettings S;
}

// In the order the settings dialog shows them.
const tEditorSettingInfo kEditorSettingInfos[] = {
    {"General/OperatorClassBudgets", "Bitmap", &S::bitmapBudget, nullptr, nullptr, 1073741824.0,
     "m_sbBudgetBmp"},
    {"General/OperatorClassBudgets", "Mesh", &S::meshBudget, nullptr, nullptr, 1073741824.0,
     "m_sbBudgetMesh"},
    {"General/MainWindow", "TimelineMaximum", nullptr, &S::timelineMaximum, nullptr, 30.0,
     "m_sbTimlineMax"},
    {"General/Audio", "EnableWavelark", nullptr, nullptr, &S::enableSynth, 0.0,
     "m_enableWavelarkCheckbox"},
    {"General/Toolbars", "EnableMainToolbar", nullptr, nullptr, &S::enableMainToolbar, 1.0,
     "m_enableMainToolbar"},
    {"General/Toolbars", "EnableOpviewToolbar", nullptr, nullptr, &S::enableOpviewToolbar, 1.0,
     "m_enableOpviewToolbar"},
    {"General/MainWindow", "StartInFullscreen", nullptr, nullptr, &S::startInFullscreen, 0.0,
     nullptr},
};
// Counted here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere.
const int kEditorSettingCount = int(sizeof kEditorSettingInfos / sizeof kEditorSettingInfos[0]);

tEditorSettings::tEditorSettings() {
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    if (info.bytes) this->*info.bytes = tU32(info.defaultValue);
    if (info.seconds) this->*info.seconds = tF32(info.defaultValue);
    if (info.flag) this->*info.flag = info.defaultValue != 0.0;
  }
}

namespace {
// Gives, for example, "General/Audio/EnableWavelark". QSettings resolves it relative to the open
// group, so readers and writers must be called at the same group level.
QString PathOf(const tEditorSettingInfo& info) { return QString(info.group) + "/" + info.key; }
}  // namespace

void tReadEditorSettings(QSettings& settings, tEditorSettings* out) {
  // A hand-edited value that is not a number takes the default: a budget of 0 would evict
  // every result on every update.
  const tEditorSettings defaults;
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    const QVariant value = settings.value(PathOf(info));
    bool ok = value.isValid();
    if (info.bytes) {
      const tU32 bytes = value.toUInt(&ok);
      out->*info.bytes = ok ? bytes : defaults.*info.bytes;
    }
    if (info.seconds) {
      const tF32 seconds = value.toFloat(&ok);
      // The text "inf" or "nan" converts successfully, so ok alone would let it through.
      out->*info.seconds = ok && std::isfinite(seconds) ? seconds : defaults.*info.seconds;
    }
    // Only a missing key gives the default here: toBool reports no failure and takes text other
    // than "0", "false" or an empty one as true.
    if (info.flag) out->*info.flag = ok ? value.toBool() : defaults.*info.flag;
  }
}

// Fields still at their default are written too, so a default changed later in the table reaches
// only files that lack the key.
void tWriteEditorSettings(QSettings& settings, const tEditorSettings& in) {
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    const QString path = PathOf(info);
    if (info.bytes) settings.setValue(path, in.*info.bytes);
    if (info.seconds) settings.setValue(path, in.*info.seconds);
    if (info.flag) settings.setValue(path, in.*info.flag);
  }
}
