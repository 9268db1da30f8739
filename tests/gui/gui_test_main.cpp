// Entry of the GUI tests: a private HOME and XDG folders before the application object
// exists (settings must never touch the user's own), Qt's offscreen platform unless a display
// platform is asked for, and the application identity that start-up sets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTemporaryDir>

#include "gui/dialogs/dialoghooks.hpp"
#include "gui/startup.hpp"
#include "tests/support/test_home.hpp"

namespace {
// No test may wait on a modal box or file dialog: unless a test answers them itself, boxes are
// answered with their most cautious button and file dialogs are cancelled.
QMessageBox::StandardButton CautiousAnswer(QMessageBox& box) {
  for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Ok}) {
    if (box.standardButtons() & b) return b;
  }
  return QMessageBox::NoButton;
}
QString CancelledFileDialog(QWidget*, bool, const QString&, const QString&) { return QString(); }
int RejectedDialog(QDialog&) { return QDialog::Rejected; }
}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!tUsePrivateHome(home)) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  ::testing::InitGoogleTest(&argc, argv);
  // Listing needs no application; Qt's platform plugins keep a few blocks until exit, which
  // the leak checker of a sanitizer build would report at test discovery.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  tInitResources();
  tSetTestApplicationIdentity();
  tSetMessageBoxHook(&CautiousAnswer);
  tSetFileDialogHook(&CancelledFileDialog);
  tSetDialogExecHook(&RejectedDialog);
  return RUN_ALL_TESTS();
}
