/*
 * Runs a tThread's Run on an operating-system thread and gives code there its context through a
 * thread-local pointer, with one shared default context for other threads; tMutex wraps an
 * operating-system lock.
 */
#include "system/thread.hpp"

#include "platform/os/os.hpp"

namespace {
tThreadCtx g_defaultCtx = {0, nullptr, 0};
thread_local tThreadCtx* t_currentCtx = nullptr;
}  // namespace

tThread::tThread() : ctx{0, nullptr, 0}, threadId(0), handle(nullptr) {}

tThread::~tThread() { Join(); }

unsigned tThread::Entry(void* self) {
  tThread* t = static_cast<tThread*>(self);
  // Set before Run, so GetCurrent called from Run finds this object's ctx.
  t_currentCtx = &t->ctx;
  return t->Run();
}

void tThread::Start() {
  handle = tOs::CreateSuspendedThread(&tThread::Entry, this);
  if (!handle) return;
  // The context is complete before the thread runs: it waits for the resume.
  ctx.thread = this;
  ctx.priority = 4;
  threadId = tOs::ResumeThreadAfter(handle, &ctx.id);
}

void tThread::SetPriority(tI32 p) {
  if (handle) tOs::SetThreadTimeCritical(handle, p != 4);
  ctx.priority = p;
}

void tThread::Join() {
  // The null handle makes a repeated Join return at once, so the destructor may follow an explicit
  // Join.
  if (!handle) return;
  tOs::JoinThread(handle);
  handle = nullptr;
}

tThreadCtx* tThread::GetCurrent() { return t_currentCtx ? t_currentCtx : &g_defaultCtx; }

tU32 tThread::CurrentId() { return tOs::CurrentThreadId(); }

void tThread::Yield() { tOs::YieldThread(); }

tMutex::tMutex() : locked(false), section(tOs::CreateLock()) {}

tMutex::~tMutex() { tOs::DestroyLock(static_cast<tOs::tLock*>(section)); }

void tMutex::Lock() {
  tOs::EnterLock(static_cast<tOs::tLock*>(section));
  // Both writes to locked happen while the lock is held: after entering here, before leaving in
  // Unlock.
  locked = true;
}

void tMutex::Unlock() {
  locked = false;
  tOs::LeaveLock(static_cast<tOs::tLock*>(section));
}
