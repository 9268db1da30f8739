#pragma once
// tSettingsDlg: the modal editor-settings dialog. It edits the main window's record in place:
// OK (accepted) writes every field it shows, Cancel leaves the record untouched. Budgets are
// shown in whole mebibytes. startInFullscreen is not edited here.

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QSpinBox;
struct tEditorSettings;

class tSettingsDlg : public QDialog {
  Q_OBJECT
 public:
  // settings: not owned, must outlive the dialog.
  tSettingsDlg(tEditorSettings* settings, QWidget* parent);

 protected:
  void showEvent(QShowEvent* event) override;

 private slots:
  void _onOk();

 private:
  tEditorSettings* m_settings;
  QSpinBox* m_sbBitmapBudget;
  QSpinBox* m_sbMeshBudget;
  QDoubleSpinBox* m_sbTimelineMax;
  QCheckBox* m_cbEnableSynth;
  QCheckBox* m_cbMainToolbar;
  QCheckBox* m_cbOpviewToolbar;
};
