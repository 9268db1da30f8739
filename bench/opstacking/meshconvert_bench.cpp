// "Create displaced" from a 1024 x 1024 height map while a user tunes its "Scale": what each
// change waits for (the read-back, the vertices and faces, Smooth, full normals, the box),
// beside the read-back of the same bitmap plus tEditMesh::Smooth of the same relief alone, the
// two steps no relief can skip; the goal is within 2x of them. Both run once untimed first: a
// user tuning "Scale" has the result from before, and a round on the shared machine otherwise
// mostly times the first touch of fresh memory, of which few rounds fit in the time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "bench/engine/bench_device.hpp"
#include "bench/support/bench_support.hpp"
#include "opstacking/meshconvert.hpp"

namespace {

constexpr double kGoalOverReference = 2.0;
constexpr tU32 kSide = 1024;

// A lit disc with a rippled red falling towards its rim, black around it: walls where it ends.
tIOpResult* HeightMap(tIOpResult** slot) {
  tBmpOpResult* b = tBmpOpResult::GetOrCreate(slot, kSide, kSide);
  std::vector<tU32> pixels(size_t(kSide) * kSide);
  const double c = kSide / 2.0, radius = kSide * 0.4;
  for (tU32 y = 0; y < kSide; ++y)
    for (tU32 x = 0; x < kSide; ++x) {
      const double d = std::hypot(x - c, y - c);
      tU32 red = 0;
      if (d < radius)
        red = 1 + tU32(200 * (1 - d / radius) + 50 * (1 + std::sin(x * 0.05) * std::cos(y * 0.07)));
      pixels[size_t(y) * kSide + x] = 0xFF000000u | (red > 255 ? 255 : red);
    }
  g_graphics->UpdateTexture2d(b->texture, pixels.data());
  return b;
}

void BM_CreateDisplacedTuningScale(benchmark::State& state) {
  tBenchDevice(64, 64);
  tIOpResult* bitmapSlot = nullptr;
  tIOpResult* bitmap = HeightMap(&bitmapSlot);
  // The relief before smoothing, the input of the reference's Smooth.
  tIOpResult* unsmoothedSlot = nullptr;
  tMeshCreateDisplacedOp_Exec(&unsmoothedSlot, tVector2(10, 10), 1, 0.2f, 0, nullptr, bitmap);
  const tEditMesh& unsmoothed = *static_cast<tMeshOpResult*>(unsmoothedSlot);
  tEditMesh work;
  tArray<tU32> pixels;
  tIOpResult* slot = nullptr;
  tF32 scale = 1;
  tMeshCreateDisplacedOp_Exec(&slot, tVector2(10, 10), scale, 0.2f, 1, nullptr, bitmap);
  work = unsmoothed;
  work.Smooth(1);
  double execSeconds = 0, execWallSeconds = 0, readSeconds = 0, smoothSeconds = 0;
  double smoothWallSeconds = 0;
  for (auto _ : state) {
    scale += 1e-3f;
    const auto wall = std::chrono::steady_clock::now();
    const double t0 = tBenchThreadCpuSeconds();
    tMeshCreateDisplacedOp_Exec(&slot, tVector2(10, 10), scale, 0.2f, 1, nullptr, bitmap);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    execWallSeconds += tBenchSecondsSince(wall);
    g_graphics->ReadTexture2d(static_cast<tBmpOpResult*>(bitmap)->texture, pixels);
    benchmark::DoNotOptimize(pixels.Data());
    const double t2 = tBenchThreadCpuSeconds();
    work = unsmoothed;  // not timed
    const auto smoothWall = std::chrono::steady_clock::now();
    const double t3 = tBenchThreadCpuSeconds();
    work.Smooth(1);
    benchmark::ClobberMemory();
    const double t4 = tBenchThreadCpuSeconds();
    smoothWallSeconds += tBenchSecondsSince(smoothWall);
    execSeconds += t1 - t0;
    readSeconds += t2 - t1;
    smoothSeconds += t4 - t3;
  }
  const double frames = double(state.iterations());
  const tEditMesh& mesh = *static_cast<tMeshOpResult*>(slot);
  state.counters["positions"] = mesh.positions.count;
  state.counters["faces"] = mesh.faces.count;
  state.counters["exec_ms"] = execSeconds * 1e3 / frames;
  state.counters["readback_ms"] = readSeconds * 1e3 / frames;
  state.counters["smooth_ms"] = smoothSeconds * 1e3 / frames;
  state.counters["reference_ms"] = (readSeconds + smoothSeconds) * 1e3 / frames;
  state.counters["exec_over_reference"] = execSeconds / (readSeconds + smoothSeconds);
  // The edge build of both and the exec's normals run on several threads for a relief this
  // size: elapsed times count them all (on a busy machine also the waits for a core).
  state.counters["exec_wall_ms"] = execWallSeconds * 1e3 / frames;
  state.counters["exec_wall_over_reference"] = execWallSeconds / (readSeconds + smoothWallSeconds);
  state.counters["goal_at_most"] = kGoalOverReference;
  delete slot;
  delete unsmoothedSlot;
  delete bitmapSlot;
}
BENCHMARK(BM_CreateDisplacedTuningScale)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
