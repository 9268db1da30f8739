#pragma once
// tSettingsDlg: the modal editor-settings dialog. It edits the main window's record in place:
// OK (accepted) writes every field it shows, Cancel leaves the record untouched. Its fields are
// the labelled entries of kEditorSettingInfos, in that order; budgets are shown in whole
// mebibytes. startInFullscreen is not edited here.

#include <QDialog>
#include <QVector>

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
  // One per entry of kEditorSettingInfos (a spin box or a check box); null where unlabelled.
  QVector<QWidget*> m_fields;
};
