// Entry of the GUI tests: a private HOME and XDG folders before the application object
// exists (settings must never touch the user's own), Qt's offscreen platform unless a display
// platform is asked for, and the application identity that start-up sets.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>

#include "cautious_dialogs.hpp"
#include "gui/startup.hpp"
#include "tests/support/test_home.hpp"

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
  tAnswerDialogsCautiously();
  return RUN_ALL_TESTS();
}
