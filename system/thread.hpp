#pragma once
// tThread: base of the system's worker threads (the audio output thread). tMutex: a recursive
// lock. Threads run their Run() once; destruction waits for it to return.

#include "system/types.hpp"

class tThread;

// Published to a started thread before it runs; read back through tThread::GetCurrent.
struct tThreadCtx {
  tU32 id;          // operating-system thread id
  tThread* thread;  // owning object, null for the default context
  tI32 priority;    // last priority set: 4 normal, 8 time critical
};

class tThread {
 public:
  tThread();
  virtual ~tThread();  // Join: a derived class tells Run to stop first
  virtual tU32 Run() { return 0; }

  void Start();  // at most once
  // 4 = normal, anything else = time critical (best effort: without the privilege the thread
  // stays normal). Before Start it only records p.
  void SetPriority(tI32 p);
  void Join();

  static tThreadCtx* GetCurrent();  // the default context (id 0) on threads not started here
  static tU32 CurrentId();
  static void Yield();

  tThreadCtx ctx;
  tU32 threadId;
  void* handle;  // null before Start and after Join

 private:
  static unsigned Entry(void* self);
};

class tMutex {
 public:
  tMutex();
  ~tMutex();
  tMutex(const tMutex&) = delete;
  tMutex& operator=(const tMutex&) = delete;
  void Lock();  // recursive for the same thread
  void Unlock();

  bool locked;  // informational
  void* section;
};

class tScopedLock {
 public:
  explicit tScopedLock(tMutex& m) : mutex(&m) { mutex->Lock(); }
  ~tScopedLock() { mutex->Unlock(); }
  tScopedLock(const tScopedLock&) = delete;
  tScopedLock& operator=(const tScopedLock&) = delete;

 private:
  tMutex* mutex;
};
