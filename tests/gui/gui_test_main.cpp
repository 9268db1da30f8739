// Entry of the GUI tests: a private HOME and XDG folders before the application object
// exists (settings must never touch the user's own), Qt's offscreen platform unless a display
// platform is asked for, and the application identity that start-up sets.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include "gui/startup.hpp"

int main(int argc, char** argv) {
  QTemporaryDir home;
  if (!home.isValid()) return 2;
  const QByteArray root = home.path().toLocal8Bit();
  qputenv("HOME", root);
  qputenv("XDG_CONFIG_HOME", root + "/config");
  qputenv("XDG_DATA_HOME", root + "/data");
  qputenv("XDG_CACHE_HOME", root + "/cache");
  qputenv("XDG_RUNTIME_DIR", root + "/runtime");
  QDir(home.path()).mkpath("runtime");
  chmod((root + "/runtime").constData(), 0700);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  ::testing::InitGoogleTest(&argc, argv);
  // Listing needs no application; Qt's platform plugins keep a few blocks until exit, which
  // the leak checker of a sanitizer build would report at test discovery.
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
  QApplication app(argc, argv);
  tInitResources();
  QCoreApplication::setApplicationName("Tavrin Bench");
  QCoreApplication::setApplicationVersion("5");
  QCoreApplication::setOrganizationName("Pellmoor Labs");
  return RUN_ALL_TESTS();
}
