// "Heightfield" over a 512 x 512 bitmap (262,144 copies of one model) as a user dragging
// "Height" waits for it, a new height every update, beside the read-back of the same bitmap
// alone, which the exec starts with (goal: the whole exec at most 3 times the read-back).
// Wall-clock figures (the driver may copy on threads of its own), the median of five runs, and
// the calling thread's CPU time beside them, which a busy machine's waiting does not inflate.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/engine/bench_device.hpp"
#include "bench/opstacking/bench_box.hpp"
#include "bench/support/bench_support.hpp"
#include "opstacking/modelops.hpp"

namespace {

constexpr tU32 kSize = 512;
constexpr double kGoalRatio = 3.0;

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_HeightfieldBesideReadBack(benchmark::State& state) {
  tBenchDevice(64, 64);
  tIOpResult* bitmap = nullptr;
  tBmpOpResult* bmp = tBmpOpResult::GetOrCreate(&bitmap, kSize, kSize);
  tArray<tU32> image;
  image.Resize(kSize * kSize);
  for (tU32 i = 0; i < image.count; i++)
    image[i] = (i * 7 & 255) | (i / kSize & 255) << 8 | (i % kSize & 255) << 16 | 255u << 24;
  g_graphics->UpdateTexture2d(bmp->texture, image.Data());
  tBoxRenderable part;
  tModelOpResult input;
  input.AddRenderable(&part, tMatrix4x4());
  tIOpResult* result = nullptr;
  tModelHeightfieldOp_Exec(&result, tVector2(1, 1), 1, bitmap, &input);  // entries reserved

  double heightfieldSeconds = 0, readBackSeconds = 0, heightfieldCpu = 0, readBackCpu = 0;
  tF32 height = 1;
  for (auto _ : state) {
    height += 0.01f;
    const double c0 = tBenchThreadCpuSeconds(), t0 = Now();
    tModelHeightfieldOp_Exec(&result, tVector2(1, 1), height, bitmap, &input);
    const double c1 = tBenchThreadCpuSeconds(), t1 = Now();
    {
      tArray<tU32> pixels;  // as the exec does: a fresh array, freed when done
      g_graphics->ReadTexture2d(bmp->texture, pixels);
      benchmark::DoNotOptimize(pixels.Data());
    }
    const double c2 = tBenchThreadCpuSeconds(), t2 = Now();
    heightfieldSeconds += t1 - t0;
    readBackSeconds += t2 - t1;
    heightfieldCpu += c1 - c0;
    readBackCpu += c2 - c1;
  }
  const tModelOpResult* r = static_cast<const tModelOpResult*>(result);
  if (r->entries.count != kSize * kSize) state.SkipWithError("copies missing");
  const double n = double(state.iterations());
  const double heightfieldMs = heightfieldSeconds * 1e3 / n, readBackMs = readBackSeconds * 1e3 / n;
  state.counters["copies"] = double(kSize) * kSize;
  state.counters["ms_heightfield"] = heightfieldMs;
  state.counters["ms_read_back"] = readBackMs;
  state.counters["ratio"] = heightfieldMs / readBackMs;
  state.counters["goal_ratio"] = kGoalRatio;
  state.counters["cpu_ratio"] = heightfieldCpu / readBackCpu;
  delete result;
  delete bitmap;
}
BENCHMARK(BM_HeightfieldBesideReadBack)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
