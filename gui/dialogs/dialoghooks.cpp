#include "gui/dialogs/dialoghooks.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>

namespace {
tMessageBoxHook g_messageBoxHook = nullptr;
tFileDialogHook g_fileDialogHook = nullptr;
tDialogExecHook g_dialogExecHook = nullptr;
tTextInputHook g_textInputHook = nullptr;
tClockHook g_clockHook = nullptr;
}  // namespace

void tSetClockHook(tClockHook hook) { g_clockHook = hook; }
QDateTime tCurrentDateTime() { return g_clockHook ? g_clockHook() : QDateTime::currentDateTime(); }

void tSetMessageBoxHook(tMessageBoxHook hook) { g_messageBoxHook = hook; }
void tSetFileDialogHook(tFileDialogHook hook) { g_fileDialogHook = hook; }
void tSetTextInputHook(tTextInputHook hook) { g_textInputHook = hook; }
void tSetDialogExecHook(tDialogExecHook hook) { g_dialogExecHook = hook; }

int tExecDialog(QDialog& dialog) {
  return g_dialogExecHook ? g_dialogExecHook(dialog) : dialog.exec();
}

QMessageBox::StandardButton tShowMessageBox(QWidget* parent, QMessageBox::Icon icon,
                                            const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons,
                                            QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, title, text, buttons, parent);
  box.setDefaultButton(defaultButton);
  if (g_messageBoxHook) return g_messageBoxHook(box);
  return QMessageBox::StandardButton(box.exec());
}

QString tGetSaveFileName(QWidget* parent, const QString& start, const QString& filter) {
  if (g_fileDialogHook) return g_fileDialogHook(parent, true, start, filter);
  return QFileDialog::getSaveFileName(parent, QString(), start, filter);
}

QString tGetOpenFileName(QWidget* parent, const QString& start, const QString& filter) {
  if (g_fileDialogHook) return g_fileDialogHook(parent, false, start, filter);
  return QFileDialog::getOpenFileName(parent, QString(), start, filter);
}

QString tGetText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                 bool* ok) {
  if (g_textInputHook) return g_textInputHook(parent, title, label, text, ok);
  return QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, ok);
}
