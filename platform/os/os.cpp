/*
 * Implements threads, locks, time, memory figures and text output on pthreads, the monotonic
 * clock, /proc and plain write calls. CreateSuspendedThread allocates a tThreadRec and starts
 * ThreadMain, which publishes its kernel id and parks; ResumeThreadAfter reads the id and sets go;
 * JoinThread waits for the end and deletes the record. The record's mutex guards go, idKnown and
 * id, and one condition variable carries the signals both ways. A handle is the record's address,
 * so it must not be used after JoinThread.
 */
#include "platform/os/os.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace tOs {

void DebugOutput(const char* text) {
  if (!text) return;
  size_t n = strlen(text);
  while (n > 0) {
    // write may take only part of the text, so the loop continues after the bytes taken; an error
    // drops the rest.
    ssize_t w = write(2, text, n);
    if (w <= 0) return;
    text += w;
    n -= size_t(w);
  }
}

static std::atomic<tMessageBoxHandler> s_boxHandler{nullptr};

void SetMessageBoxHandler(tMessageBoxHandler handler) { s_boxHandler.store(handler); }

int MessageBox(const char* title, const char* text, unsigned flags) {
  // Loaded once into a local, so a handler cleared by another thread cannot become null between
  // the test and the call.
  tMessageBoxHandler h = s_boxHandler.load();
  if (h) return h(title, text, flags);
  DebugOutput(title ? title : "");
  DebugOutput(": ");
  DebugOutput(text ? text : "");
  DebugOutput("\n");
  return 1;
}

void ExitNow(int code) { _exit(code); }

int64_t CounterTicks() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Two seconds and 5 ns give 2000000005; widening before the product keeps it in 64 bits.
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t CounterFrequency() { return 1000000000; }

// The thread record lives on the heap until Join; the new thread parks on `go` until Resume.
struct tThreadRec {
  pthread_t thread;
  tThreadEntry entry;
  void* arg;
  std::mutex m;
  std::condition_variable cv;
  bool go = false;
  bool idKnown = false;
  unsigned id = 0;
};

static void* ThreadMain(void* p) {
  tThreadRec* rec = static_cast<tThreadRec*>(p);
  {
    std::unique_lock<std::mutex> lk(rec->m);
    rec->id = unsigned(syscall(SYS_gettid));
    rec->idKnown = true;
    rec->cv.notify_all();
    // Waiting releases the mutex, which lets ResumeThreadAfter in. JoinThread may have set go
    // before this thread took the lock; the predicate then passes at once.
    rec->cv.wait(lk, [rec] { return rec->go; });
  }
  unsigned r = rec->entry(rec->arg);
  return reinterpret_cast<void*>(uintptr_t(r));
}

tThreadHandle CreateSuspendedThread(tThreadEntry entry, void* arg) {
  tThreadRec* rec = new (std::nothrow) tThreadRec;
  if (!rec) return nullptr;
  rec->entry = entry;
  rec->arg = arg;
  if (pthread_create(&rec->thread, nullptr, ThreadMain, rec) != 0) {
    delete rec;
    return nullptr;
  }
  return rec;
}

unsigned ResumeThreadAfter(tThreadHandle handle, unsigned* idOut) {
  tThreadRec* rec = static_cast<tThreadRec*>(handle);
  if (!rec) return 0;
  std::unique_lock<std::mutex> lk(rec->m);
  // The new thread may not have run yet, so its id has to be awaited. *idOut is written before go
  // is set, so entry already finds it there.
  rec->cv.wait(lk, [rec] { return rec->idKnown; });
  if (idOut) *idOut = rec->id;
  rec->go = true;
  rec->cv.notify_all();
  return rec->id;
}

void SetThreadTimeCritical(tThreadHandle handle, bool timeCritical) {
  tThreadRec* rec = static_cast<tThreadRec*>(handle);
  if (!rec) return;
  sched_param sp{};
  if (timeCritical) {
    sp.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (pthread_setschedparam(rec->thread, SCHED_FIFO, &sp) == 0) return;
    // Without the privilege the thread simply stays at normal priority.
  }
  sp.sched_priority = 0;
  pthread_setschedparam(rec->thread, SCHED_OTHER, &sp);
}

void JoinThread(tThreadHandle handle) {
  tThreadRec* rec = static_cast<tThreadRec*>(handle);
  if (!rec) return;
  {
    // A thread created but never resumed must still be able to finish.
    std::unique_lock<std::mutex> lk(rec->m);
    // entry still runs in that case: the thread is released, not cancelled.
    rec->go = true;
    rec->cv.notify_all();
  }
  pthread_join(rec->thread, nullptr);
  delete rec;
}

unsigned CurrentThreadId() { return unsigned(syscall(SYS_gettid)); }

void YieldThread() { sched_yield(); }

void SleepMs(double ms) {
  if (ms <= 0) {
    sched_yield();
    return;
  }
  timespec ts;
  // Splits whole seconds from the rest: 1500.25 ms gives 1 s and 500250000 ns.
  ts.tv_sec = time_t(ms / 1000.0);
  ts.tv_nsec = long((ms - double(ts.tv_sec) * 1000.0) * 1e6);
  // A signal cuts nanosleep short and leaves the remaining time in ts, so the next round sleeps
  // only the rest.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

struct tLock {
  pthread_mutex_t m;
};

tLock* CreateLock() {
  tLock* l = new tLock;
  pthread_mutexattr_t a;
  pthread_mutexattr_init(&a);
  // The owning thread may enter again without blocking, and must leave as often as it entered.
  pthread_mutexattr_settype(&a, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&l->m, &a);
  pthread_mutexattr_destroy(&a);
  return l;
}

void DestroyLock(tLock* lock) {
  if (!lock) return;
  pthread_mutex_destroy(&lock->m);
  delete lock;
}

void EnterLock(tLock* lock) { pthread_mutex_lock(&lock->m); }
void LeaveLock(tLock* lock) { pthread_mutex_unlock(&lock->m); }

// Reads one "Key:  <n> kB" figure from a /proc file; false when absent.
static bool ReadKb(const char* path, const char* key, uint64_t* out) {
  FILE* f = fopen(path, "r");
  if (!f) return false;
  char line[256];
  size_t klen = strlen(key);
  bool found = false;
  while (fgets(line, sizeof line, f)) {
    // The colon test stops a key from matching a longer one that begins alike. The kB figure is
    // stored in bytes, so 16 becomes 16384.
    if (strncmp(line, key, klen) == 0 && line[klen] == ':') {
      unsigned long long v = 0;
      if (sscanf(line + klen + 1, "%llu", &v) == 1) {
        *out = uint64_t(v) * 1024;
        found = true;
      }
      break;
    }
  }
  fclose(f);
  return found;
}

bool QueryMemory(tMemoryFigures* out) {
  uint64_t memTotal = 0, memAvail = 0, vmSize = 0;
  if (!ReadKb("/proc/meminfo", "MemTotal", &memTotal) ||
      !ReadKb("/proc/meminfo", "MemAvailable", &memAvail) ||
      !ReadKb("/proc/self/status", "VmSize", &vmSize))
    return false;
  // The user address space of x86-64 Linux is 128 TiB unless a limit says less.
  uint64_t totalVirtual = uint64_t(1) << 47;
  rlimit rl;
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY && rl.rlim_cur < totalVirtual)
    totalVirtual = rl.rlim_cur;
  out->totalVirtual = totalVirtual;
  // The comparison keeps the unsigned subtraction from wrapping when more is mapped than the limit
  // allows.
  out->availVirtual = vmSize < totalVirtual ? totalVirtual - vmSize : 0;
  out->totalPhysical = memTotal;
  out->availPhysical = memAvail;
  return true;
}

}  // namespace tOs
