#include "gui/dialogs/dialoghooks.hpp"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QRegularExpression>

namespace {
tMessageBoxHook g_messageBoxHook = nullptr;
tFileDialogHook g_fileDialogHook = nullptr;
tDialogExecHook g_dialogExecHook = nullptr;
tTextInputHook g_textInputHook = nullptr;
tClockHook g_clockHook = nullptr;

// The extension of the filter's first pattern ("Projects (*.tprj)" gives "tprj"), empty when
// the pattern names none.
QString FilterSuffix(const QString& filter) {
  const QRegularExpressionMatch m =
      QRegularExpression(QStringLiteral("\\*\\.([A-Za-z0-9_]+)")).match(filter);
  return m.hasMatch() ? m.captured(1) : QString();
}

// The name as typed, with the suffix appended when its file name has no dot at all (the
// dialog's own rule for a default suffix): "p1" is written as "p1.tprj", "v1.2" as typed.
QString WithSuffix(const QString& path, const QString& suffix) {
  if (path.isEmpty() || suffix.isEmpty() || QFileInfo(path).fileName().contains('.')) return path;
  return path + '.' + suffix;
}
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
  const QString suffix = FilterSuffix(filter);
  if (g_fileDialogHook) return WithSuffix(g_fileDialogHook(parent, true, start, filter), suffix);
  QFileDialog dialog(parent, QString(), start, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The dialog appends it itself before it asks about overwriting, so the question is about
  // the file that will be written.
  dialog.setDefaultSuffix(suffix);
  if (dialog.exec() != QDialog::Accepted) return QString();
  const QStringList files = dialog.selectedFiles();
  return files.isEmpty() ? QString() : WithSuffix(files.first(), suffix);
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
