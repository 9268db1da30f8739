// The "Sphere" exec at Segments (256, 256) while a user drags "Radius": what each frame waits
// for, refilling the same result. Beside it the normal update alone on the same sphere, its
// share of the exec, and the exec's multiple of it against the goal of at most 1.5.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "opstacking/meshops.hpp"

namespace {

constexpr double kGoalExecOverNormals = 1.5;

void BM_SphereExecDraggingRadius(benchmark::State& state) {
  tIOpResult* slot = nullptr;
  tF32 radius = 0.5f;
  tMeshSphereOp_Exec(&slot, radius, tPoint(256, 256), nullptr);  // the first drag step
  tMeshOpResult* sphere = static_cast<tMeshOpResult*>(slot);
  // Each frame's exec, then the normal update it runs, alone, on the same sphere: the two
  // figures share the machine's state of the moment, so the ratio holds on a busy machine.
  double execSeconds = 0, normalsSeconds = 0;
  for (auto _ : state) {
    radius += 1e-4f;
    const double t0 = tBenchThreadCpuSeconds();
    tMeshSphereOp_Exec(&slot, radius, tPoint(256, 256), nullptr);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    sphere->UpdateNormals(true);
    benchmark::ClobberMemory();
    normalsSeconds += tBenchThreadCpuSeconds() - t1;
    execSeconds += t1 - t0;
  }
  const double frames = double(state.iterations());
  const double execMs = execSeconds * 1e3 / frames, normalsMs = normalsSeconds * 1e3 / frames;
  state.counters["faces"] = sphere->faces.count;
  state.counters["exec_ms"] = execMs;
  state.counters["normals_ms"] = normalsMs;
  state.counters["normals_share"] = normalsMs / execMs;
  state.counters["exec_over_normals"] = execMs / normalsMs;
  state.counters["goal_at_most"] = kGoalExecOverNormals;
  delete slot;
}
BENCHMARK(BM_SphereExecDraggingRadius)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
