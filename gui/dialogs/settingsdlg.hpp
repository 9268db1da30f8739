#pragma once
// tSettingsDlg: the modal "Editor settings" dialog. It edits the main window's record in place:
// OK writes every field it shows, Cancel leaves the record untouched. Its fields are the entries
// of kEditorSettingInfos that name a widget of the form; budgets are shown in whole MiB (bytes
// >> 20), the timeline maximum in whole seconds, and values outside a box's range are shown,
// and written back, limited to it. startInFullscreen is not edited here.

#include <QDialog>

#include "ui_settingsdlg.h"

struct tEditorSettings;

class tSettingsDlg : public QDialog, public Ui::SettingsDlg {
  Q_OBJECT
 public:
  // settings: not owned, must outlive the dialog.
  tSettingsDlg(tEditorSettings* settings, QWidget* parent);

 protected:
  // Fills the widgets from the record, every time the dialog is shown.
  void showEvent(QShowEvent* event) override;

 private slots:
  void _onOk();

 private:
  tEditorSettings* m_settings;
};
