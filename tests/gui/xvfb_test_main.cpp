// Entry of the GUI tests that need real top-level windows (floating dock windows, drags across
// windows): a private X server of their own (Xvfb, no window manager) on the xcb platform,
// with the same private HOME and XDG folders and application identity as the offscreen tests.
// Listing the tests (CTest's discovery) starts no server.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstring>
#include <string>

#include "cautious_dialogs.hpp"
#include "gui/startup.hpp"
#include "tests/support/test_home.hpp"
#include "tests/support/xvfb.hpp"

#ifndef TAVRIN_XVFB_SCREEN
#define TAVRIN_XVFB_SCREEN "1280x1024x24"
#endif

namespace {

tTestXvfb g_server;

bool Listing(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (Listing(argc, argv)) return RUN_ALL_TESTS();
  if (!g_server.Start(TAVRIN_XVFB_SCREEN)) {
    fprintf(stderr, "could not start Xvfb\n");
    return 1;
  }
  int rc = 1;
  {
    QTemporaryDir home;
    if (!tUsePrivateHome(home)) return 2;
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    tInitResources();
    tSetTestApplicationIdentity();
    tAnswerDialogsCautiously();
    rc = RUN_ALL_TESTS();
  }
  g_server.Stop();
  return rc;
}
