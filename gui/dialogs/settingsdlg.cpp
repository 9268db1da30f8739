#include "gui/dialogs/settingsdlg.hpp"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/editorsettings.hpp"

namespace {
const tU32 kMiB = 1048576u;
}

tSettingsDlg::tSettingsDlg(tEditorSettings* settings, QWidget* parent)
    : QDialog(parent), m_settings(settings) {
  setWindowTitle("Editor settings");
  QFormLayout* form = new QFormLayout;
  m_fields.fill(nullptr, kEditorSettingCount);
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    if (!info.label) continue;
    QWidget* field = nullptr;
    if (info.bytes) {
      QSpinBox* sb = new QSpinBox(this);
      sb->setRange(0, 4095);  // the budget is a u32 count of bytes
      sb->setSuffix(" MiB");
      form->addRow(info.label, sb);
      field = sb;
    } else if (info.seconds) {
      QDoubleSpinBox* sb = new QDoubleSpinBox(this);
      sb->setRange(1.0, 100000.0);
      sb->setSuffix(" s");
      form->addRow(info.label, sb);
      field = sb;
    } else {
      QCheckBox* cb = new QCheckBox(info.label, this);
      form->addRow(cb);
      field = cb;
    }
    field->setObjectName(info.widgetName);
    m_fields[i] = field;
  }
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &tSettingsDlg::_onOk);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void tSettingsDlg::showEvent(QShowEvent* event) {
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    if (!m_fields[i]) continue;
    if (info.bytes) {
      static_cast<QSpinBox*>(m_fields[i])->setValue(int(m_settings->*info.bytes / kMiB));
    } else if (info.seconds) {
      static_cast<QDoubleSpinBox*>(m_fields[i])->setValue(double(m_settings->*info.seconds));
    } else {
      static_cast<QCheckBox*>(m_fields[i])->setChecked(m_settings->*info.flag);
    }
  }
  QDialog::showEvent(event);
}

void tSettingsDlg::_onOk() {
  for (int i = 0; i < kEditorSettingCount; i++) {
    const tEditorSettingInfo& info = kEditorSettingInfos[i];
    if (!m_fields[i]) continue;
    if (info.bytes) {
      m_settings->*info.bytes = tU32(static_cast<QSpinBox*>(m_fields[i])->value()) * kMiB;
    } else if (info.seconds) {
      m_settings->*info.seconds = tF32(static_cast<QDoubleSpinBox*>(m_fields[i])->value());
    } else {
      m_settings->*info.flag = static_cast<QCheckBox*>(m_fields[i])->isChecked();
    }
  }
  accept();
}
