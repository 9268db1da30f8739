/*
 * Routes log lines to one installed handler and to the debugger output. A line written on the
 * handler's thread is delivered directly, after the waiting ones; a line from another thread is
 * queued under the lock, and a wakeup may ask the handler's thread to flush. Handler and wakeup
 * are copied under the lock and called after its release.
 */
#include "system/log.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "platform/os/os.hpp"

namespace {
struct tLogState {
  std::mutex lock;
  tLogHandler handler = nullptr;
  void* context = nullptr;
  unsigned handlerThread = 0;
  tLogWakeup wakeup = nullptr;
  std::vector<std::string> pending;  // lines from other threads, for the handler
};

tLogState& State() {
  static tLogState* s = new tLogState;  // never destroyed: logging may run during exit
  return *s;
}

// Called with the lock not held: the handler may log itself.
void DeliverPending(tLogHandler h, void* ctx) {
  tLogState& s = State();
  std::vector<std::string> lines;
  {
    // The swap empties the queue in one short step. The lock must be gone before the handler runs:
    // std::mutex is not recursive, and a handler that logs would lock it again.
    std::lock_guard<std::mutex> g(s.lock);
    lines.swap(s.pending);
  }
  for (const std::string& l : lines) h(l.c_str(), ctx);
}
}  // namespace

void tSetLogHandler(tLogHandler handler, void* context) {
  tLogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.handler = handler;
  s.context = context;
  s.handlerThread = tOs::CurrentThreadId();
  if (!handler) s.pending.clear();
}

tLogHandler tGetLogHandler(void** context) {
  tLogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  if (context) *context = s.context;
  return s.handler;
}

void tSetLogWakeup(tLogWakeup wakeup) {
  tLogState& s = State();
  std::lock_guard<std::mutex> g(s.lock);
  s.wakeup = wakeup;
}

void tWriteLog(const char* text) {
  if (!text) text = "";
  tLogState& s = State();
  tLogHandler h;
  void* ctx;
  bool onHandlerThread;
  tLogWakeup wakeup = nullptr;
  {
    std::lock_guard<std::mutex> g(s.lock);
    h = s.handler;
    ctx = s.context;
    onHandlerThread = h && s.handlerThread == tOs::CurrentThreadId();
    if (h && !onHandlerThread) {
      // Only the line that finds the queue empty triggers the wakeup; later ones are covered by
      // the same flush.
      if (s.pending.empty()) wakeup = s.wakeup;
      s.pending.emplace_back(text);
    }
  }
  if (wakeup) wakeup();
  if (onHandlerThread) {
    // Queued lines go first, so the handler sees them before this newer one.
    DeliverPending(h, ctx);
    h(text, ctx);
  }
  tOs::DebugOutput(text);
  tOs::DebugOutput("\n");
}

void tFlushLog() {
  tLogState& s = State();
  tLogHandler h;
  void* ctx;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.handler || s.handlerThread != tOs::CurrentThreadId()) return;
    h = s.handler;
    ctx = s.context;
  }
  DeliverPending(h, ctx);
}

int tShowError(const char* text) { return tOs::MessageBox("Tavrin - Error", text, 0x2010); }

void tExit() { tOs::ExitNow(-1); }
