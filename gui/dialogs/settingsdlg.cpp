/*
 * Copies the editor settings between the record and the form by walking one table in both
 * directions. Each entry selects its field by a member pointer and its widget by object name;
 * showing fills the widgets, OK writes them back and accepts.
 */
#include "gui/dialogs/settingsdlg.hpp"

#include <QCheckBox>
#include <QSpinBox>
#include <climits>
#include <cmath>

#include "gui/editorsettings.hpp"

tSettingsDlg::tSettingsDlg(tEditorSettings* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
  setupUi(this);
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  connect(m_btnBox, &QDialogButtonBox::accepted, this, &tSettingsDlg::_onOk);
  connect(m_btnBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void tSettingsDlg::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    if (!info.widgetName) continue;
    if (info.bytes) {
      findChild<QSpinBox*>(info.widgetName)->setValue(int(m_settings->*info.bytes >> 20));
    } else if (info.seconds) {
      // Whole seconds toward zero; the box limits the rest.
      const double s = std::trunc(double(m_settings->*info.seconds));
      // Clamped before the cast, because converting NaN or an out-of-range double to int is
      // undefined: 90.7 shows 90, NaN shows 0.
      const int whole = s != s ? 0 : int(std::max(double(INT_MIN), std::min(double(INT_MAX), s)));
      findChild<QSpinBox*>(info.widgetName)->setValue(whole);
    } else {
      findChild<QCheckBox*>(info.widgetName)->setChecked(m_settings->*info.flag);
    }
  }
}

void tSettingsDlg::_onOk() {
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    if (!info.widgetName) continue;
    if (info.bytes) {
      // Undoes the shift by 20: a budget of 64 is stored as 67108864 bytes.
      m_settings->*info.bytes = tU32(findChild<QSpinBox*>(info.widgetName)->value()) << 20;
    } else if (info.seconds) {
      m_settings->*info.seconds = tF32(findChild<QSpinBox*>(info.widgetName)->value());
    } else {
      m_settings->*info.flag = findChild<QCheckBox*>(info.widgetName)->isChecked();
    }
  }
  accept();
}
