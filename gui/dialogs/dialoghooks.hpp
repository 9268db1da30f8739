#pragma once
// The modal boxes and file dialogs of the operator view and the editor's dialogs, and the clock
// that names their files, go through these functions, so that tests can answer them instead of
// running them. GUI thread only.

#include <QDateTime>
#include <QMessageBox>
#include <QString>

class QDialog;
class QWidget;

// Answers a box instead of exec() (tests); null runs the box.
typedef QMessageBox::StandardButton (*tMessageBoxHook)(QMessageBox& box);
// Answers a file dialog (save or open) instead of the platform's; null runs the dialog.
typedef QString (*tFileDialogHook)(QWidget* parent, bool save, const QString& start,
                                   const QString& filter);
// Answers a modal dialog's exec() (tests); null runs the dialog.
typedef int (*tDialogExecHook)(QDialog& dialog);
// Answers a one-line text question instead of the input dialog: the text, *ok false when
// cancelled. Null runs the dialog.
typedef QString (*tTextInputHook)(QWidget* parent, const QString& title, const QString& label,
                                  const QString& text, bool* ok);
// The local date and time instead of the system clock (tests); null reads the clock.
typedef QDateTime (*tClockHook)();
void tSetMessageBoxHook(tMessageBoxHook hook);
void tSetClockHook(tClockHook hook);
// The local date and time (the hook's, when set): names of backups and captures.
QDateTime tCurrentDateTime();
void tSetTextInputHook(tTextInputHook hook);
void tSetDialogExecHook(tDialogExecHook hook);
// dialog.exec(), or the hook's answer.
int tExecDialog(QDialog& dialog);
void tSetFileDialogHook(tFileDialogHook hook);

// A box with the icon, title, text and buttons; the answer (the hook's, when set).
QMessageBox::StandardButton tShowMessageBox(
    QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text,
    QMessageBox::StandardButtons buttons = QMessageBox::Ok,
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
// QInputDialog::getText with normal echo, or the hook's answer.
QString tGetText(QWidget* parent, const QString& title, const QString& label, const QString& text,
                 bool* ok);
// The platform's save-file or open-file dialog with an empty caption; empty when cancelled.
// A saved name (the hook's too) without any extension gets the one of the filter's first
// pattern.
QString tGetSaveFileName(QWidget* parent, const QString& start, const QString& filter);
QString tGetOpenFileName(QWidget* parent, const QString& start, const QString& filter);
