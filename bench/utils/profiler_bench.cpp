// Cost of one CPU profiler zone (open and close of a scope) against the two counter reads it
// cannot do without, and the cost of a zone on an unregistered thread.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "utils/profiler.hpp"

namespace {

// A frame holds 512 zones: a new frame every 500 keeps every zone recorded.
constexpr int kZonesPerFrame = 500;

void BM_ProfilerCpuZone(benchmark::State& state) {
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  tProfilerCpuThread* t = tProfilerCpuThread::GetCurrent();
  int n = 0;
  for (auto _ : state) {
    { tPROFILE_CPU("tBench::Zone"); }
    if (++n == kZonesPerFrame) {
      n = 0;
      t->NextFrame();
    }
  }
  tProfilerCpuFrame frame;
  benchmark::DoNotOptimize(t->CopyLastFrame(frame).entryCount);
  state.counters["ns_per_scope"] = benchmark::Counter(
      double(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  tProfiler::Destroy();
}
BENCHMARK(BM_ProfilerCpuZone);

void BM_TwoCounterReads(benchmark::State& state) {
  for (auto _ : state) {
    tI64 a = tTimer::GetTicks();
    tI64 b = tTimer::GetTicks();
    benchmark::DoNotOptimize(b - a);
  }
}
BENCHMARK(BM_TwoCounterReads);

void BM_ProfilerZoneUnregistered(benchmark::State& state) {
  for (auto _ : state) {
    tPROFILE_CPU("tBench::Idle");
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ProfilerZoneUnregistered);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
