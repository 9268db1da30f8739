// Process-wide set-up: quit requests from signals, the heap's trimming.

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/os.hpp"

namespace tOs {

namespace {
int g_quitPipe[2] = {-1, -1};  // [0] read end, watched by the caller; [1] written by OnSignal

// Async-signal-safe: one write, errno kept.
void OnSignal(int signal) {
  const int saved = errno;
  const char byte = char(signal);
  if (g_quitPipe[1] >= 0) {
    ssize_t n = write(g_quitPipe[1], &byte, 1);
    (void)n;  // a full pipe already holds a pending quit
  }
  errno = saved;
}
}  // namespace

bool InstallQuitSignals() {
  if (g_quitPipe[0] < 0 && pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  bool ok = sigaction(SIGINT, &action, nullptr) == 0;
  ok = sigaction(SIGTERM, &action, nullptr) == 0 && ok;
  return ok;
}

int QuitSignalDescriptor() { return g_quitPipe[0]; }

bool TakeQuitSignals() {
  if (g_quitPipe[0] < 0) return false;
  bool taken = false;
  char bytes[64];
  while (read(g_quitPipe[0], bytes, sizeof bytes) > 0) taken = true;
  return taken;
}

void TuneHeap() {
  // The heap top goes back to the system only when more than kTrimThreshold is free there,
  // and each growth asks kTopPad more than needed. The software rasteriser frees its large
  // per-draw blocks straight into the top, so the defaults trimmed (a system call) at every
  // draw. Blocks from 128 KiB up keep their mappings of their own (malloc stops adapting that
  // threshold once these are set; measured: raising it as well gained nothing).
  const int kTrimThreshold = 64 << 20, kTopPad = 16 << 20;
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
  mallopt(M_TOP_PAD, kTopPad);
}

}  // namespace tOs
