/*
 * Checks the thread wrapper with its per-thread context, the recursive mutex, and the timer with
 * its smoothed average. The thread tests start a Worker that spins until told to stop, then look
 * at what it recorded after joining it. The timer tests really sleep, so their bounds leave slack
 * for a busy machine.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "system/core.hpp"

namespace {

// Records what Run sees of its own thread, then yields until stop is set. A started Worker
// therefore ends only after someone sets stop.
class Worker : public tThread {
 public:
  std::atomic<bool> stop{false};
  std::atomic<int> runs{0};
  tThreadCtx* seen = nullptr;
  tU32 seenId = 0;
  std::atomic<int>* finished = nullptr;  // counts returns from Run where the test can see it
  tU32 Run() override {
    // These two fields are not atomic. The test reads them after Join, which makes the writes
    // visible to it.
    seen = GetCurrent();
    seenId = CurrentId();
    runs++;
    while (!stop) Yield();
    if (finished) ++*finished;
    return 7;
  }
  ~Worker() override {
    // Stopping and joining has to happen here, while the members still exist; by the time the base
    // destructor ran, Run would be spinning on a destroyed flag.
    stop = true;
    Join();
  }
};

TEST(Thread, JoinWithoutStartDoesNothing) {
  tThread t;
  t.Join();
  EXPECT_EQ(t.handle, nullptr);
}

TEST(Thread, ContextIsPublishedBeforeRun) {
  Worker w;
  w.Start();
  w.SetPriority(8);  // best effort, never a failure
  EXPECT_EQ(w.ctx.priority, 8);
  w.SetPriority(4);
  w.stop = true;
  w.Join();
  EXPECT_EQ(w.runs, 1);
  EXPECT_EQ(w.seen, &w.ctx);
  EXPECT_EQ(w.ctx.thread, &w);
  EXPECT_EQ(w.ctx.id, w.seenId);
  EXPECT_EQ(w.threadId, w.seenId);
  EXPECT_NE(w.seenId, tThread::CurrentId());
}

TEST(Thread, DefaultContextOnOtherThreads) {
  // The test's own thread was not started through tThread, so it gets a default context with id 0
  // and no thread object.
  tThreadCtx* c = tThread::GetCurrent();
  EXPECT_EQ(c->id, 0u);
  EXPECT_EQ(c->thread, nullptr);
  EXPECT_EQ(c->priority, 0);
}

TEST(Thread, DestroyingAStartedThreadWaitsForRun) {
  std::atomic<int> finished{0};
  Worker* w = new Worker;
  // The count lives outside the Worker because it is read after the delete.
  w->finished = &finished;
  w->Start();
  delete w;  // stops and joins
  EXPECT_EQ(finished, 1) << "Run had returned when the destructor did";
}

TEST(Mutex, IsRecursiveAndExcludesOtherThreads) {
  tMutex m;
  m.Lock();
  // With a mutex that is not recursive, this second lock by the same thread would hang.
  m.Lock();
  EXPECT_TRUE(m.locked);
  m.Unlock();
  m.Unlock();
  // A plain long, guarded by the mutex alone: without exclusion, updates would be lost and the sum
  // would fall short of 200000.
  long counter = 0;
  std::thread a([&] {
    for (int i = 0; i < 100000; i++) {
      tScopedLock l(m);
      counter++;
    }
  });
  for (int i = 0; i < 100000; i++) {
    tScopedLock l(m);
    counter++;
  }
  a.join();
  EXPECT_EQ(counter, 200000);
}

TEST(Timer, SmoothedAverageWeightsOlderIntervals) {
  tSmoothedValue v;
  v.Add(10.0f, 0.01f);
  EXPECT_FLOAT_EQ(v.Get(), 10.0f);  // the first sample is exact
  v.Add(20.0f, 0.01f);
  // The older sample's weight, about 0.966, against 1 for the new one, so the average comes to
  // about 15.09 and leans slightly to the newer value.
  float c = powf(0.5f, 0.05f);
  EXPECT_NEAR(v.Get(), (c * 10.0f + 20.0f) / (c + 1.0f), 1e-4f);
  v.Reset();
  EXPECT_EQ(v.Get(), 0.0f);
}

TEST(Timer, RestartMeasuresIntervals) {
  tTimer t;
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  float ms = t.Restart();
  EXPECT_GE(ms, 9.0f);
  EXPECT_LT(ms, 1000.0f);
  EXPECT_FLOAT_EQ(t.GetAverageMs(), ms);
  // Restart also moved the starting point, so the elapsed time counts from that call.
  EXPECT_LT(t.GetElapsedMs(), ms);
  EXPECT_EQ(tTimer::GetFrequency(), 1000000000);
  // One tick is a nanosecond, so 2500000 ticks are 2.5 ms.
  EXPECT_FLOAT_EQ(tTimer::TicksToMs(2500000), 2.5f);
}

TEST(Timer, MillisecondClockCountsFromProcessStart) {
  // Counted from process start, so it stays small and exact however long the machine is up.
  tU32 a = tTimer::GetTimeMs();
  std::this_thread::sleep_for(std::chrono::milliseconds(3));
  tU32 b = tTimer::GetTimeMs();
  EXPECT_LT(a, 600000u);
  EXPECT_GE(b - a, 3u);
  EXPECT_LT(b - a, 1000u);
}

}  // namespace
