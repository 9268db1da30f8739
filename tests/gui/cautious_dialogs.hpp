#pragma once
// Shared by the GUI test entries: no test may wait on a modal box, file dialog or dialog run by
// the views. Unless a test answers them itself, boxes get their most cautious button, file
// dialogs and text questions are cancelled and dialogs rejected.
#include <QDialog>
#include <QMessageBox>

#include "gui/dialogs/dialoghooks.hpp"

inline void tAnswerDialogsCautiously() {
  tSetMessageBoxHook([](QMessageBox& box) {
    for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
      if (box.standardButtons() & b) return b;
    }
    return QMessageBox::NoButton;
  });
  tSetFileDialogHook([](QWidget*, bool, const QString&, const QString&) { return QString(); });
  tSetDialogExecHook([](QDialog&) { return int(QDialog::Rejected); });
  tSetTextInputHook([](QWidget*, const QString&, const QString&, const QString&, bool* ok) {
    *ok = false;
    return QString();
  });
}
