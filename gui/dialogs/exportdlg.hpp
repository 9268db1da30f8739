#pragma once
// tExportDlg: the modal export of the demo script. The user picks a production demo operator
// and optionally a precalc one (combo boxes rebuilt on every show from the named Demo operators
// of the document); the dialog checks the choice, asks for the script file and writes the
// script and its C header beside it through tExportDemoScript. Owned by the operator view,
// which sets the project path before each show. GUI thread only.

#include <QDialog>
#include <QMetaType>
#include <QString>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class tOp;

Q_DECLARE_METATYPE(const tOp*)

namespace Ui {
// The form "ExportDlg" ("Export demo", 363 x 118).
class ExportDlg {
 public:
  void setupUi(QDialog* dialog);

  QVBoxLayout* verticalLayout_3;
  QLabel* label_3;
  QHBoxLayout* horizontalLayout;
  QVBoxLayout* verticalLayout;
  QLabel* label_2;
  QLabel* label;
  QVBoxLayout* verticalLayout_2;
  QComboBox* CbPrecalcOps;
  QComboBox* CbProdOps;
  QHBoxLayout* horizontalLayout_2;
  QPushButton* BtnExport;
  QPushButton* BtnCancel;
};
}  // namespace Ui

class tExportDlg : public QDialog, public Ui::ExportDlg {
  Q_OBJECT
 public:
  explicit tExportDlg(QWidget* parent);

  // The project file's path; empty for a project never saved.
  void setProjectPath(const QString& path) { m_projectPath = path; }
  // The script file first offered: the project's folder and base name (up to the first dot)
  // with ".tscr"; "untitled.tscr" in the application's folder for a project never saved.
  QString proposedScriptPath() const;

 public slots:
  void OnExportClicked();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void fillCombos();

  QString m_projectPath;
};
