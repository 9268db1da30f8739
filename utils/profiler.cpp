// Zone colours, the CPU and GPU recorders, thread registration and the log timer.

#include "utils/profiler.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "system/log.hpp"
#include "system/random.hpp"

tProfiler* g_mainProfiler = nullptr;

// A thread's recorder is trusted only while the profiler that made it lives: each profiler gets
// a new generation, so a pointer left behind by an earlier profiler is never followed.
static std::atomic<tU32> s_generation{0};
static thread_local tProfilerCpuThread* t_thread = nullptr;
static thread_local tU32 t_generation = 0;

// ---- zones ----------------------------------------------------------------------------------

tColor tProfilerZone::ColourOf(const char* name) {
  if (strcmp(name, "Master") == 0) return tColor(255, 255, 255, 255);
  tU32 h = 5381;
  for (const char* p = name; *p; ++p) h = h * 33u + tU32(tI32(static_cast<signed char>(*p)));
  tRandom random(h);
  tU32 x[5];
  for (tU32& v : x) v = random.Next();
  tU8 c[3] = {tU8((x[0] & 0x7F) + 128), tU8(x[1] % 160 + 96), tU8(x[2] % 192 + 64)};
  tU32 t = x[3] % 3, k = x[4] & 1;
  return tColor(c[t], c[(t + 1 + k) % 3], c[(t + 2 - k) % 3], 255);
}

tProfilerZone::tProfilerZone(const char* name_) : name(name_), colour(ColourOf(name_)) {}

tU32 tProfilerEntry::GetDepth() const {
  tU32 depth = 0;
  for (const tProfilerEntry* e = parent; e; e = e->parent) ++depth;
  return depth;
}

// ---- frames ---------------------------------------------------------------------------------

tIProfilerFrame::tIProfilerFrame() : entryCount(0), ticksPerSecond(0) {
  memset(static_cast<void*>(entries), 0, sizeof entries);
}

void tIProfilerFrame::Clear() {
  entryCount = 0;
  memset(static_cast<void*>(entries), 0, sizeof entries);
}

void tIProfilerFrame::CopyFrom(const tIProfilerFrame& source) {
  if (&source == this) return;
  memcpy(static_cast<void*>(entries), source.entries, sizeof entries);
  entryCount = source.entryCount;
  ticksPerSecond = source.ticksPerSecond;
  for (tProfilerEntry& e : entries)
    if (e.parent) e.parent = entries + (e.parent - source.entries);
}

tProfilerCpuFrame::tProfilerCpuFrame() { ticksPerSecond = tU64(tTimer::GetFrequency()); }

tProfilerGpuFrame::tProfilerGpuFrame(tIProfilerGpuQueries* queries)
    : disjointQuery(queries->AddQuery(true)), m_queries(queries) {}

tProfilerGpuFrame::~tProfilerGpuFrame() { m_queries->RemoveQuery(disjointQuery); }

tProfilerResolve tProfilerGpuFrame::Resolve(tArray<tQueryDx11*>& freeQueries) {
  tProfilerResolve result = tProfilerResolve_Done;
  for (tU32 i = 0; i < entryCount && result == tProfilerResolve_Done; ++i) {
    tProfilerEntry& e = entries[i];
    for (tQueryDx11** slot : {&e.startQuery, &e.endQuery}) {
      if (!*slot) continue;
      tU64& value = slot == &e.startQuery ? e.start : e.end;
      tProfilerQueryAnswer answer = m_queries->GetQueryData(*slot, value);
      if (answer == tProfilerQuery_NotReady) {
        result = tProfilerResolve_Pending;
        break;
      }
      if (answer == tProfilerQuery_Failed) {
        result = tProfilerResolve_Failed;
        break;
      }
      freeQueries.Append(*slot);
      *slot = nullptr;
    }
  }
  if (result == tProfilerResolve_Done) {
    tProfilerQueryAnswer answer = m_queries->GetQueryData(disjointQuery, ticksPerSecond);
    if (answer == tProfilerQuery_NotReady) return tProfilerResolve_Pending;
    if (answer == tProfilerQuery_Failed) result = tProfilerResolve_Failed;
  }
  if (result == tProfilerResolve_Pending) return result;
  if (result == tProfilerResolve_Failed) {
    // Nothing of this frame can be trusted; its queries go back to the pool for reuse.
    for (tU32 i = 0; i < entryCount; ++i) {
      tProfilerEntry& e = entries[i];
      for (tQueryDx11** slot : {&e.startQuery, &e.endQuery}) {
        if (*slot) freeQueries.Append(*slot);
        *slot = nullptr;
      }
    }
    return result;
  }
  for (tU32 i = 0; i < entryCount; ++i) entries[i].children = 0;
  for (tU32 i = 0; i < entryCount; ++i) {
    tProfilerEntry& e = entries[i];
    // A timestamp pair out of order (a zone left open across frames) counts as empty.
    e.total = e.end >= e.start ? e.end - e.start : 0;
    if (e.parent) e.parent->children += e.total;
  }
  for (tU32 i = 0; i < entryCount; ++i) {
    tProfilerEntry& e = entries[i];
    e.self = e.total >= e.children ? e.total - e.children : 0;
  }
  return tProfilerResolve_Done;
}

// ---- recorders ------------------------------------------------------------------------------

tIProfilerThread::tIProfilerThread(const char* name_)
    : frameIndex(0), name(name_), stack{}, top(0), masterZone("Master"), m_skipped(0) {}

tProfilerEntry* tIProfilerThread::PushEntry(tIProfilerFrame& frame, const tProfilerZone* zone) {
  if (m_skipped || frame.entryCount >= tPROFILER_FRAME_ENTRIES ||
      top + 1 >= tPROFILER_STACK_SLOTS) {
    // Everything opened inside a zone that was not recorded is not recorded either, so the
    // stack keeps matching the entries.
    ++m_skipped;
    return nullptr;
  }
  tProfilerEntry* e = frame.entries + frame.entryCount++;
  // A zone left open across NextFrame belongs to the frame before: links stay inside a frame,
  // so copies, the children sums and the depth walk never reach a frame that was reused.
  const uintptr_t parent = reinterpret_cast<uintptr_t>(stack[top]);
  const uintptr_t first = reinterpret_cast<uintptr_t>(frame.entries);
  e->parent = parent - first < sizeof frame.entries ? stack[top] : nullptr;
  e->zone = zone;
  stack[++top] = e;
  return e;
}

tProfilerEntry* tIProfilerThread::PopEntry() {
  if (m_skipped) {
    --m_skipped;
    return nullptr;
  }
  if (top == 0) return nullptr;  // an end without a begin
  return stack[top--];
}

tProfilerCpuThread::tProfilerCpuThread(const tThreadCtx* context)
    : tIProfilerThread("Main (CPU)"), threadContext(context), currentFrame(frames) {
  SetCurrent(this);
  BeginZone(&masterZone);
}

tProfilerCpuThread* tProfilerCpuThread::GetCurrent() {
  return t_generation == s_generation.load(std::memory_order_relaxed) ? t_thread : nullptr;
}

void tProfilerCpuThread::SetCurrent(tProfilerCpuThread* thread) {
  t_thread = thread;
  t_generation = s_generation.load(std::memory_order_relaxed);
}

void tProfilerCpuThread::NextFrame() {
  tScopedLock hold(lock);
  frameIndex = (frameIndex + 1) & (tPROFILER_CPU_FRAMES - 1);
  currentFrame = frames + frameIndex;
  currentFrame->Clear();
  EndZone();  // "Master" of the frame just finished
  BeginZone(&masterZone);
}

tIProfilerFrame& tProfilerCpuThread::CopyLastFrame(tIProfilerFrame& out) {
  tScopedLock hold(lock);
  out.CopyFrom(frames[(frameIndex - 1) & (tPROFILER_CPU_FRAMES - 1)]);
  return out;
}

tProfilerGpuThread::tProfilerGpuThread(tIProfilerGpuQueries* queries)
    : tIProfilerThread("Main (GPU)"),
      currentFrame(nullptr),
      lastFrame(nullptr),
      m_queries(queries),
      m_dropped(0) {
  if (!m_queries) return;
  currentFrame = GetFreeFrame();
  lastFrame = GetFreeFrame();
  m_queries->BeginQuery(currentFrame->disjointQuery);
  BeginZone(&masterZone);
}

tProfilerGpuThread::~tProfilerGpuThread() {
  for (tProfilerGpuFrame* f : allFrames) delete f;
  for (tQueryDx11*& q : allQueries) m_queries->RemoveQuery(q);
}

tQueryDx11* tProfilerGpuThread::AllocQuery() {
  if (freeQueries.count) {
    tQueryDx11* q = freeQueries[freeQueries.count - 1];
    freeQueries.count--;
    return q;
  }
  tQueryDx11* q = m_queries->AddQuery(false);
  allQueries.Append(q);
  return q;
}

tProfilerGpuFrame* tProfilerGpuThread::GetFreeFrame() {
  if (freeFrames.count) {
    tProfilerGpuFrame* f = freeFrames[freeFrames.count - 1];
    freeFrames.count--;
    return f;
  }
  tProfilerGpuFrame* f = new tProfilerGpuFrame(m_queries);
  allFrames.Append(f);
  return f;
}

void tProfilerGpuThread::BeginZone(const tProfilerZone* zone) {
  if (!m_queries) return;
  tProfilerEntry* e = PushEntry(*currentFrame, zone);
  if (!e) return;
  e->startQuery = AllocQuery();
  m_queries->EndQuery(e->startQuery);
}

void tProfilerGpuThread::EndZone() {
  if (!m_queries) return;
  tProfilerEntry* e = PopEntry();
  if (!e) return;
  e->endQuery = AllocQuery();
  m_queries->EndQuery(e->endQuery);
}

bool tProfilerGpuThread::ResolveQueued() {
  while (queuedFrames.count) {
    tProfilerGpuFrame* oldest = queuedFrames[0];
    tProfilerResolve r = oldest->Resolve(freeQueries);
    if (r == tProfilerResolve_Pending) return false;
    queuedFrames.RemoveAt(0);
    if (r == tProfilerResolve_Failed) {
      // Error answers are not figures: the frame is dropped and the last frame stays.
      freeFrames.Append(oldest);
      ++m_dropped;
      continue;
    }
    freeFrames.Append(lastFrame);
    lastFrame = oldest;
  }
  return true;
}

void tProfilerGpuThread::NextFrame() {
  if (!m_queries) return;
  // "Master" ends inside the frame's disjoint interval and before the frame is queued, so a
  // queued frame never waits for a query that was not issued.
  EndZone();
  m_queries->EndQuery(currentFrame->disjointQuery);
  queuedFrames.Append(currentFrame);
  while (queuedFrames.count > tPROFILER_GPU_IN_FLIGHT) {
    // The GPU is more than four frames behind: wait for the oldest frame's answers.
    if (!ResolveQueued()) tThread::Yield();
  }
  currentFrame = GetFreeFrame();
  currentFrame->Clear();
  m_queries->BeginQuery(currentFrame->disjointQuery);
  BeginZone(&masterZone);
}

tIProfilerFrame& tProfilerGpuThread::CopyLastFrame(tIProfilerFrame& out) {
  if (!m_queries) {
    out.Clear();
    return out;
  }
  ResolveQueued();
  out.CopyFrom(*lastFrame);
  return out;
}

// ---- the profiler ---------------------------------------------------------------------------

void tProfiler::Create(tIProfilerGpuQueries* gpuQueries) {
  if (g_mainProfiler) return;
  g_mainProfiler = new tProfiler(gpuQueries);
}

void tProfiler::Destroy() {
  delete g_mainProfiler;
  g_mainProfiler = nullptr;
}

tProfiler::tProfiler(tIProfilerGpuQueries* gpuQueries) : gpuThread(gpuQueries) {
  ++s_generation;
  allThreads.Append(&gpuThread);
}

tProfiler::~tProfiler() {
  // Every thread's recorder pointer dies with this profiler, also on threads not reached here.
  ++s_generation;
  for (tProfilerCpuThread* t : cpuThreads) delete t;
}

void tProfiler::RegisterThread(const tThreadCtx& context) {
  tScopedLock hold(lock);
  for (tProfilerCpuThread* t : cpuThreads)
    if (t->threadContext->id == context.id) return;
  tProfilerCpuThread* t = new tProfilerCpuThread(&context);
  cpuThreads.Append(t);
  tProfilerCpuThread::SetCurrent(t);
  allThreads.Append(t);
}

// ---- log timer ------------------------------------------------------------------------------

tScopedLogTimer::tScopedLogTimer(const char* name_) : name(name_), timer() {}

tScopedLogTimer::~tScopedLogTimer() {
  tU64 ticks = tU64(tTimer::GetTicks() - timer.start);
  tWriteLog(FormatLine(name.c_str(), ticks, tU64(tTimer::GetFrequency())).c_str());
}

tString tScopedLogTimer::FormatLine(const char* name, tU64 ticks, tU64 frequency) {
  tF32 ms = tF32(double(ticks) / double(frequency) * 1000.0);
  tString text("ProfZone [");
  text += name;
  text += "]: ";
  text += tString::FromFloat(ms);
  text += "ms";
  return text;
}
