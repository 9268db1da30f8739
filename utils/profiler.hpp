#pragma once
// The frame profiler: one recorder per measured thread, each keeping its frames as a tree of
// named zones, plus one recorder of GPU timestamps. Instrumented code opens a zone with a scope
// object on a function-local static zone descriptor:
//
//   void tCuller::Cull() {
//     tPROFILE_CPU("tCuller::Cull");
//     ...
//   }
//
// Zone entry and exit allocate nothing and take no lock: entries live in preallocated frames
// and the open zones in a fixed stack. A CPU recorder is written only by its own thread; its
// NextFrame and CopyLastFrame take its lock so another thread may copy the finished frame. The
// GPU recorder runs on the thread that owns the device context (the GUI thread) and is not
// locked.
//
// The GPU recorder issues its timestamp queries through tIProfilerGpuQueries, which the engine
// implements over its device layer (engine/profiler_queries_dx11.hpp); this library knows the
// device layer's query record only by name.

#include "math/color.hpp"
#include "system/array.hpp"
#include "system/string.hpp"
#include "system/thread.hpp"
#include "system/timer.hpp"
#include "system/types.hpp"

struct tQueryDx11;  // the device layer's query record: opaque here, only handed back

// A zone site. Function-local static, built once from a string literal that outlives it.
struct tProfilerZone {
  explicit tProfilerZone(const char* name);  // derives the colour from the name
  const char* name;                          // not owned
  tColor colour;                             // stable between runs; opaque white for "Master"

  static tColor ColourOf(const char* name);
};

// One measured zone in a frame. Counter values are ticks of the frame's ticks per second.
struct tProfilerEntry {
  const tProfilerZone* zone;
  tU64 start;              // counter at entry (CPU: high-resolution counter; GPU: timestamp)
  tU64 end;                // counter at exit
  tU64 self;               // total minus children
  tU64 total;              // end minus start
  tU64 children;           // sum of the totals of the zones opened directly inside this one
  tProfilerEntry* parent;  // the zone open when this one began, in the same frame; null: Master
  tQueryDx11* startQuery;  // GPU only: issued at entry, null once read
  tQueryDx11* endQuery;    // GPU only: issued at exit, null once read

  tU32 GetDepth() const;  // parent links up to the root: 0 for "Master"
};

enum : tU32 {
  tPROFILER_FRAME_ENTRIES = 512,  // zones per frame, "Master" included
  tPROFILER_STACK_SLOTS = 32,     // slot 0 stays null: 31 open zones, "Master" included
  tPROFILER_CPU_FRAMES = 32,      // ring of each CPU recorder
  tPROFILER_GPU_IN_FLIGHT = 4,    // queued GPU frames allowed after NextFrame
};

// A frame of entries in the order their zones were opened. Zones beyond the 512th of a frame
// or nested deeper than the stack are not recorded (their end calls still match).
class tIProfilerFrame {
 public:
  tIProfilerFrame();
  virtual ~tIProfilerFrame() {}
  tIProfilerFrame(const tIProfilerFrame&) = delete;
  tIProfilerFrame& operator=(const tIProfilerFrame&) = delete;

  void Clear();  // entry count 0 and every slot zeroed
  // Copies all slots, the count and the rate; parent links are moved into this frame, so the
  // copy stays whole after the source frame is reused.
  void CopyFrom(const tIProfilerFrame& source);

  tProfilerEntry entries[tPROFILER_FRAME_ENTRIES];
  tU32 entryCount;
  tU64 ticksPerSecond;
};

class tProfilerCpuFrame : public tIProfilerFrame {
 public:
  tProfilerCpuFrame();  // ticks per second = the high-resolution counter's frequency
};

// Timestamp queries as the device layer offers them. GPU-context thread only.
enum tProfilerQueryAnswer : tU32 {
  tProfilerQuery_Ready,     // value holds the answer
  tProfilerQuery_NotReady,  // ask again later
  tProfilerQuery_Failed,    // no usable answer will come (an error, or a disjoint interval)
};
class tIProfilerGpuQueries {
 public:
  virtual ~tIProfilerGpuQueries() {}
  // A timestamp query, or with disjoint true a timestamp-disjoint one. Never null.
  virtual tQueryDx11* AddQuery(bool disjoint) = 0;
  virtual void RemoveQuery(tQueryDx11*& query) = 0;  // nulls the pointer
  virtual void BeginQuery(tQueryDx11* query) = 0;
  virtual void EndQuery(tQueryDx11* query) = 0;
  // Timestamp: value = the GPU counter; disjoint query: value = ticks per second.
  virtual tProfilerQueryAnswer GetQueryData(tQueryDx11* query, tU64& value) = 0;
};

enum tProfilerResolve : tU32 {
  tProfilerResolve_Done,     // every value is in
  tProfilerResolve_Pending,  // some answer is not there yet; resolving again continues
  tProfilerResolve_Failed,   // an answer failed: the frame holds no usable figures
};

class tProfilerGpuFrame : public tIProfilerFrame {
 public:
  explicit tProfilerGpuFrame(tIProfilerGpuQueries* queries);  // creates the disjoint query
  ~tProfilerGpuFrame() override;                              // removes it
  // Reads the answers, handing every read query to freeQueries. On failure every query still
  // held by the frame goes to freeQueries too.
  tProfilerResolve Resolve(tArray<tQueryDx11*>& freeQueries);

  tQueryDx11* disjointQuery;  // owned

 private:
  tIProfilerGpuQueries* m_queries;  // not owned
};

// A per-thread recorder.
class tIProfilerThread {
 public:
  explicit tIProfilerThread(const char* name = "Unnamed");
  virtual ~tIProfilerThread() {}
  tIProfilerThread(const tIProfilerThread&) = delete;
  tIProfilerThread& operator=(const tIProfilerThread&) = delete;

  // Closes the frame being recorded and starts the next.
  virtual void NextFrame() = 0;
  // Copies the newest finished frame into out.
  virtual tIProfilerFrame& CopyLastFrame(tIProfilerFrame& out) = 0;

  const char* GetName() const { return name; }

  tU32 frameIndex;  // CPU: ring index of the frame being recorded; stays 0 for the GPU
  const char* name;
  tProfilerEntry* stack[tPROFILER_STACK_SLOTS];  // slot 0 null; open zones in 1 .. top
  tU32 top;                                      // innermost open zone; 0 when none
  tProfilerZone masterZone;                      // "Master": spans each frame
  tMutex lock;                                   // frame switching against copying

 protected:
  // The next entry of frame for zone, pushed on the stack; null when the frame is full or the
  // stack is at its limit (the zone is then only counted, so its end call matches).
  tProfilerEntry* PushEntry(tIProfilerFrame& frame, const tProfilerZone* zone);
  // Pops the innermost zone; null when the matching begin was not recorded.
  tProfilerEntry* PopEntry();

  tU32 m_skipped;  // zones begun but not recorded, still open
};

class tProfilerCpuThread : public tIProfilerThread {
 public:
  // Sets the calling thread's recorder to this one and opens "Master" in frame 0: construct on
  // the thread it records.
  explicit tProfilerCpuThread(const tThreadCtx* context);
  void NextFrame() override;
  tIProfilerFrame& CopyLastFrame(tIProfilerFrame& out) override;

  void BeginZone(const tProfilerZone* zone) {
    tProfilerEntry* e = PushEntry(*currentFrame, zone);
    if (e) e->start = tU64(tTimer::GetTicks());
  }
  void EndZone() {
    tU64 now = tU64(tTimer::GetTicks());
    tProfilerEntry* e = PopEntry();
    if (e) Close(e, now);
  }

  // The calling thread's recorder of the live profiler, or null when it is not registered.
  static tProfilerCpuThread* GetCurrent();
  static void SetCurrent(tProfilerCpuThread* thread);

  const tThreadCtx* threadContext;  // the registered thread's, not owned
  tProfilerCpuFrame frames[tPROFILER_CPU_FRAMES];
  tProfilerCpuFrame* currentFrame;  // into frames

 private:
  void Close(tProfilerEntry* e, tU64 now) {
    e->end = now;
    e->total = now - e->start;
    e->self = e->total - e->children;
    if (e->parent) e->parent->children += e->total;
  }
};

class tProfilerGpuThread : public tIProfilerThread {
 public:
  // queries null: a recorder that measures nothing (no device).
  explicit tProfilerGpuThread(tIProfilerGpuQueries* queries);
  ~tProfilerGpuThread() override;  // removes every frame and query through the device layer
  // Ends "Master" and the frame's disjoint query, queues the frame, resolves what has been
  // answered (waiting while more than 4 frames are queued) and starts the next frame.
  void NextFrame() override;
  // Resolves what has been answered, then copies the newest resolved frame.
  tIProfilerFrame& CopyLastFrame(tIProfilerFrame& out) override;

  void BeginZone(const tProfilerZone* zone);
  void EndZone();
  tQueryDx11* AllocQuery();
  tProfilerGpuFrame* GetFreeFrame();

  // Frames dropped because a query failed, since construction.
  tU32 GetDroppedFrames() const { return m_dropped; }
  tU32 GetQueuedCount() const { return queuedFrames.count; }

  tArray<tProfilerGpuFrame*> freeFrames;
  tArray<tProfilerGpuFrame*> queuedFrames;  // FIFO, oldest first
  tArray<tProfilerGpuFrame*> allFrames;     // owns
  tArray<tQueryDx11*> freeQueries;
  tArray<tQueryDx11*> allQueries;   // owns
  tProfilerGpuFrame* currentFrame;  // being recorded
  tProfilerGpuFrame* lastFrame;     // newest resolved

 private:
  // Resolves queued frames oldest first until one is still pending; true when none is.
  bool ResolveQueued();

  tIProfilerGpuQueries* m_queries;  // not owned; null: nothing is measured
  tU32 m_dropped;
};

class tProfiler {
 public:
  // Creates the one profiler in g_mainProfiler. gpuQueries: the device layer's timestamp
  // queries (must outlive the profiler), or null to measure the CPU only.
  static void Create(tIProfilerGpuQueries* gpuQueries);
  static void Destroy();  // deletes it and nulls g_mainProfiler

  explicit tProfiler(tIProfilerGpuQueries* gpuQueries);
  ~tProfiler();  // must run while the device layer exists
  tProfiler(const tProfiler&) = delete;
  tProfiler& operator=(const tProfiler&) = delete;

  // Run on the thread being registered; a thread already registered keeps its recorder.
  void RegisterThread(const tThreadCtx& context);
  void RegisterCurrentThread() { RegisterThread(*tThread::GetCurrent()); }

  tProfilerGpuThread& GetGpuThread() { return gpuThread; }
  // The GPU recorder first, then the CPU recorders in registration order; the profiler view
  // walks it without the lock.
  const tArray<tIProfilerThread*>& GetThreads() const { return allThreads; }

  tArray<tProfilerCpuThread*> cpuThreads;  // owns
  tArray<tIProfilerThread*> allThreads;
  tMutex lock;  // guards the two lists
  tProfilerGpuThread gpuThread;
};

// The one profiler; null outside its lifetime.
extern tProfiler* g_mainProfiler;

// Zone on the calling thread's CPU recorder; nothing happens on an unregistered thread.
class tProfilerCpuScope {
 public:
  explicit tProfilerCpuScope(const tProfilerZone* zone)
      : m_thread(tProfilerCpuThread::GetCurrent()) {
    if (m_thread) m_thread->BeginZone(zone);
  }
  ~tProfilerCpuScope() {
    if (m_thread) m_thread->EndZone();
  }
  tProfilerCpuScope(const tProfilerCpuScope&) = delete;
  tProfilerCpuScope& operator=(const tProfilerCpuScope&) = delete;

 private:
  tProfilerCpuThread* m_thread;
};

// Zone on the GPU recorder; opened on the device context's thread. Nothing without a profiler.
class tProfilerGpuScope {
 public:
  explicit tProfilerGpuScope(const tProfilerZone* zone)
      : m_thread(g_mainProfiler ? &g_mainProfiler->GetGpuThread() : nullptr) {
    if (m_thread) m_thread->BeginZone(zone);
  }
  ~tProfilerGpuScope() {
    if (m_thread) m_thread->EndZone();
  }
  tProfilerGpuScope(const tProfilerGpuScope&) = delete;
  tProfilerGpuScope& operator=(const tProfilerGpuScope&) = delete;

 private:
  tProfilerGpuThread* m_thread;
};

#define tPROFILE_JOIN2_(a, b) a##b
#define tPROFILE_JOIN_(a, b) tPROFILE_JOIN2_(a, b)
// A zone for the rest of the enclosing block, named "tClass::Method".
#define tPROFILE_CPU(name)                                         \
  static tProfilerZone tPROFILE_JOIN_(tProfZone_, __LINE__)(name); \
  tProfilerCpuScope tPROFILE_JOIN_(tProfScope_, __LINE__)(&tPROFILE_JOIN_(tProfZone_, __LINE__))
#define tPROFILE_GPU(name)                                         \
  static tProfilerZone tPROFILE_JOIN_(tProfZone_, __LINE__)(name); \
  tProfilerGpuScope tPROFILE_JOIN_(tProfScope_, __LINE__)(&tPROFILE_JOIN_(tProfZone_, __LINE__))

// Writes "ProfZone [name]: <ms>ms" to the log when the scope ends. Any thread.
class tScopedLogTimer {
 public:
  explicit tScopedLogTimer(const char* name);  // copies the name, starts the timer
  ~tScopedLogTimer();
  tScopedLogTimer(const tScopedLogTimer&) = delete;
  tScopedLogTimer& operator=(const tScopedLogTimer&) = delete;

  // The line for a scope of ticks counter ticks at frequency ticks per second.
  static tString FormatLine(const char* name, tU64 ticks, tU64 frequency);

  tString name;
  tTimer timer;
};
