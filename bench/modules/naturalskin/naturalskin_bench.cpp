// Natural-skin speed: a 4096 x 4096 exec on the headless device (16.8 million cell updates and
// one upload of 64 MiB), cell updates per second, and the upload alone beside the whole exec
// (goal: the upload at most 10 % of it).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/engine/bench_device.hpp"
#include "bench/support/bench_support.hpp"
#include "modules/naturalskin/naturalskin.hpp"
#include "opstacking/miscresults.hpp"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_Exec4096(benchmark::State& state) {
  tBenchDevice(16, 16);
  tPathOpResult path;
  path.channels[0].AddKey(0, 0.01f, tPATH_LINEAR);
  path.channels[0].AddKey(1, 0.05f, tPATH_LINEAR);
  const tF32 initial[4] = {1, 1, 1, 1}, diffusion[4] = {0.005f, 0.043f, 0.043f, 0.043f},
             removal[4] = {0.6f, 0.45f, 0.45f, 0.45f}, saturation[4] = {0, 0, 0, 0};
  tIOpResult* result = nullptr;
  double exec = 0, upload = 0;
  for (auto _ : state) {
    const double t0 = Now();
    tBmpNaturalSkinOp_Exec(&result, initial, diffusion, removal, saturation, 1, 12, 12, 0,
                           0xFFFFFFFFu, 0xFF0000FFu, &path, 0);
    tBenchFinish();
    const double t1 = Now();
    // The exec's last step on its own, with the same pixels.
    g_graphics->UpdateTexture2d(static_cast<tNaturalSkinOpResult*>(result)->texture,
                                tNaturalSkinWorkArrays().pixels.Data());
    tBenchFinish();
    exec += t1 - t0;
    upload += Now() - t1;
  }
  const double n = double(state.iterations()), cells = 4096.0 * 4096.0;
  state.counters["exec_ms"] = exec / n * 1e3;
  state.counters["upload_ms"] = upload / n * 1e3;
  state.counters["cell_updates_per_s"] = cells * n / exec;
  state.counters["upload_share_pct"] = upload / exec * 100;
  state.counters["goal_share_pct"] = 10;
  delete result;
}
BENCHMARK(BM_Exec4096)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

TAVRIN_BENCHMARK_MAIN();
