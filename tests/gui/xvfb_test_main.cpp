// Entry of the GUI tests that need real top-level windows (floating dock windows, drags across
// windows): a private X server of their own (Xvfb, no window manager) on the xcb platform,
// with the same private HOME and XDG folders and application identity as the offscreen tests.
// Listing the tests (CTest's discovery) starts no server.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <cstring>
#include <string>

#include "gui/startup.hpp"
#include "test_home.hpp"

namespace {

pid_t g_server = -1;

void StopServer() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
  }
  g_server = -1;
}

// Starts Xvfb on a display number it picks itself; true once it is up and still ours.
bool StartServer() {
  int fds[2];
  if (pipe(fds) != 0) return false;
  g_server = fork();
  if (g_server == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
           "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // written once the server is up
  close(fds[0]);
  if (number.empty()) return false;
  // Servers started at the same moment can pick the same number; the loser exits at once.
  usleep(200000);
  if (waitpid(g_server, nullptr, WNOHANG) != 0) {
    g_server = -1;
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  return true;
}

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
  bool started = false;
  for (int attempt = 0; attempt < 5 && !started; attempt++) {
    started = StartServer();
    if (!started) StopServer();
  }
  if (!started) {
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
    rc = RUN_ALL_TESTS();
  }
  StopServer();
  return rc;
}
