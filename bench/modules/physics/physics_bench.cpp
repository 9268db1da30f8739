// "Slice" of a 10^5-quad torus with 4 cuts and caps, what a user waits for after changing its
// seed, and one split of the whole torus through its middle taken apart: the faces' split,
// the weld of both halves (the share printed), and the caps with the normals.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "modules/physics/physicsops.hpp"
#include "opstacking/meshops.hpp"

namespace {

constexpr tI32 kSegments = 316;  // 316 x 316 = 99,856 quads

void BM_SliceTorusFourCuts(benchmark::State& state) {
  tIOpResult* input = nullptr;
  tMeshTorusOp_Exec(&input, 1, 0.25f, 0, 1, tPoint(kSegments, kSegments), nullptr);
  const tEditMesh& torus = *static_cast<tMeshOpResult*>(input);
  const tPlane plane(tVector3(0.1f, 0, 0), tVector3(1, 0.2f, 0.1f).Normalized());
  tIOpResult* slot = nullptr;
  tEditMesh front, back;
  double sliceSeconds = 0, splitSeconds = 0, weldSeconds = 0, finishSeconds = 0;
  tI32 seed = 0;
  for (auto _ : state) {
    const double t0 = tBenchThreadCpuSeconds();
    tMeshSliceOp_Exec(&slot, 0.5f, 10, 4, 10, seed++ & 1, 1, input);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    SplitFaces(torus, plane, front, back);
    benchmark::ClobberMemory();
    const double t2 = tBenchThreadCpuSeconds();
    front.WeldPositions(1e-5f);
    back.WeldPositions(1e-5f);
    benchmark::ClobberMemory();
    const double t3 = tBenchThreadCpuSeconds();
    CloseHoles(front, -plane.normal);
    CloseHoles(back, plane.normal);
    front.UpdateNormals(true);
    back.UpdateNormals(true);
    benchmark::ClobberMemory();
    const double t4 = tBenchThreadCpuSeconds();
    sliceSeconds += t1 - t0;
    splitSeconds += t2 - t1;
    weldSeconds += t3 - t2;
    finishSeconds += t4 - t3;
  }
  const double runs = double(state.iterations());
  const double oneSplit = splitSeconds + weldSeconds + finishSeconds;
  state.counters["input_faces"] = double(torus.faces.count);
  state.counters["faces"] = double(static_cast<tMeshOpResult*>(slot)->faces.count);
  state.counters["slice_ms"] = sliceSeconds * 1e3 / runs;
  state.counters["split_ms"] = oneSplit * 1e3 / runs;
  state.counters["split_faces_ms"] = splitSeconds * 1e3 / runs;
  state.counters["weld_ms"] = weldSeconds * 1e3 / runs;
  state.counters["caps_normals_ms"] = finishSeconds * 1e3 / runs;
  state.counters["weld_share"] = weldSeconds / oneSplit;
  delete slot;
  delete input;
}
BENCHMARK(BM_SliceTorusFourCuts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
