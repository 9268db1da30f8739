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
  m_sbBitmapBudget = new QSpinBox(this);
  m_sbBitmapBudget->setObjectName("m_sbBitmapBudget");
  m_sbMeshBudget = new QSpinBox(this);
  m_sbMeshBudget->setObjectName("m_sbMeshBudget");
  for (QSpinBox* sb : {m_sbBitmapBudget, m_sbMeshBudget}) {
    sb->setRange(0, 4095);  // the budget is a u32 count of bytes
    sb->setSuffix(" MiB");
  }
  m_sbTimelineMax = new QDoubleSpinBox(this);
  m_sbTimelineMax->setObjectName("m_sbTimelineMax");
  m_sbTimelineMax->setRange(1.0, 100000.0);
  m_sbTimelineMax->setSuffix(" s");
  m_cbEnableSynth = new QCheckBox("Synthesizer audio output", this);
  m_cbEnableSynth->setObjectName("m_cbEnableSynth");
  m_cbMainToolbar = new QCheckBox("Main tool bar", this);
  m_cbMainToolbar->setObjectName("m_cbMainToolbar");
  m_cbOpviewToolbar = new QCheckBox("Operator view tool bar", this);
  m_cbOpviewToolbar->setObjectName("m_cbOpviewToolbar");

  QFormLayout* form = new QFormLayout;
  form->addRow("Bitmap budget", m_sbBitmapBudget);
  form->addRow("Mesh budget", m_sbMeshBudget);
  form->addRow("Timeline maximum", m_sbTimelineMax);
  form->addRow(m_cbEnableSynth);
  form->addRow(m_cbMainToolbar);
  form->addRow(m_cbOpviewToolbar);
  QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(buttons, &QDialogButtonBox::accepted, this, &tSettingsDlg::_onOk);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  QVBoxLayout* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons);
}

void tSettingsDlg::showEvent(QShowEvent* event) {
  m_sbBitmapBudget->setValue(int(m_settings->bitmapBudget / kMiB));
  m_sbMeshBudget->setValue(int(m_settings->meshBudget / kMiB));
  m_sbTimelineMax->setValue(double(m_settings->timelineMaximum));
  m_cbEnableSynth->setChecked(m_settings->enableSynth);
  m_cbMainToolbar->setChecked(m_settings->enableMainToolbar);
  m_cbOpviewToolbar->setChecked(m_settings->enableOpviewToolbar);
  QDialog::showEvent(event);
}

void tSettingsDlg::_onOk() {
  m_settings->bitmapBudget = tU32(m_sbBitmapBudget->value()) * kMiB;
  m_settings->meshBudget = tU32(m_sbMeshBudget->value()) * kMiB;
  m_settings->timelineMaximum = tF32(m_sbTimelineMax->value());
  m_settings->enableSynth = m_cbEnableSynth->isChecked();
  m_settings->enableMainToolbar = m_cbMainToolbar->isChecked();
  m_settings->enableOpviewToolbar = m_cbOpviewToolbar->isChecked();
  accept();
}
