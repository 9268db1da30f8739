#pragma once
// A private Xvfb for tests that need a real X display: started on a display number the server
// picks itself (-displayfd), DISPLAY pointed at it, stopped with the object.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

class tTestXvfb {
 public:
  ~tTestXvfb() { Stop(); }

  // screen: Xvfb's geometry, e.g. "1024x768x24". reachable, when given, must answer true once
  // the display accepts clients. Servers started at the same moment can pick the same number
  // and the loser exits, so a start is retried a few times. True once the server is up and ours.
  bool Start(const char* screen, bool (*reachable)() = nullptr) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (StartOnce(screen, reachable)) return true;
      Stop();
    }
    return false;
  }

  void Stop() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    m_pid = -1;
  }

 private:
  bool StartOnce(const char* screen, bool (*reachable)()) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    m_pid = fork();
    if (m_pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen, "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // written once the server is up
    close(fds[0]);
    if (number.empty()) return false;
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // Our own server must be the one answering, not another test's that won the number.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(m_pid, nullptr, WNOHANG) != 0) {
        m_pid = -1;
        return false;
      }
      if (!reachable) {
        if (i == 4) return true;  // still running after 200 ms
      } else if (reachable()) {
        return true;
      }
      usleep(50000);
    }
    return false;
  }

  pid_t m_pid = -1;
};
