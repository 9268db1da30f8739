// "Explode" with 256 parts when only "Time" changes, what a user scrubbing the timeline waits
// for, beside filling the same 256 scene entries with AddRenderable and fixed matrices (goal
// within 3x); "Slice" of a 10^5-quad torus with 4 cuts and caps, what a user waits for after
// changing its seed, and one split of the whole torus through its middle taken apart: the
// faces' split, the weld of both halves (the share printed), and the caps with the normals.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "engine/engine.hpp"
#include "modules/physics/physicsops.hpp"
#include "opstacking/meshops.hpp"

namespace {

constexpr tI32 kSegments = 316;  // 316 x 316 = 99,856 quads
constexpr double kGoalOverFill = 3.0;

void BM_ExplodeScrubbingTime(benchmark::State& state) {
  tEngine* engine = new tEngine();
  engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  {
    // 256 unit cubes on a 16 x 16 grid, tagged 0..255.
    tIOpResult* cubeSlot = nullptr;
    const tF32 size[3] = {1, 1, 1};
    const tI32 segments[3] = {1, 1, 1};
    tMeshCubeOp_Exec(&cubeSlot, size, segments, 0, nullptr);
    tMeshOpResult input;
    for (tU32 i = 0; i < 256; ++i) {
      // The face count before the merge marks where this cube's faces begin, so the tagging loop
      // below leaves the earlier cubes alone.
      const tU32 first = input.faces.count;
      tMatrix4x4 m;
      // Centres run from -15 to 15 in steps of 2, which leaves a gap of 1 between unit cubes. Cube
      // 17 lands at x = -13, z = -13.
      m.Translate(tVector3(tF32(i % 16) * 2 - 15, 0, tF32(i / 16) * 2 - 15));
      input.Merge(*static_cast<tMeshOpResult*>(cubeSlot), m);
      // The tag is a byte, so 256 cubes use up its range; a 257th would get tag 0 again.
      for (tU32 f = first; f < input.faces.count; ++f) input.faces[f].selectionTag = tU8(i);
    }
    const tVector3 gravity(0, -9.81f, 0), position(0, 0, 0), force(5, 5, 5),
        random(0.5f, 0.5f, 0.5f);
    const tVector3 radius(1, 1, 1);
    tIOpResult* slot = nullptr;
    tF32 time = 2;
    // Time is captured by reference, so advancing it in the loop changes that one argument and
    // nothing else between calls.
    auto run = [&]() {
      tModelExplodeOp_Exec(&slot, time, &gravity.x, 1, 1, 1, 1, 0.5f, &position.x, 1, &force.x,
                           &random.x, 1, &radius.x, 0, 0, &input);
    };
    run();  // builds the parts
    // Taken only after the first run, because the slot is null until then. The loop reads the
    // parts through this reference, so it counts on later runs keeping the same object in the
    // slot.
    tModelExplodeOp& r = *static_cast<tModelExplodeOp*>(slot);
    tSceneData fill;
    double updateSeconds = 0, fillSeconds = 0;
    for (auto _ : state) {
      // Advanced before the clock is read, so the step itself is not timed.
      time += 0.001f;
      const double t0 = tBenchThreadCpuSeconds();
      run();
      benchmark::ClobberMemory();
      const double t1 = tBenchThreadCpuSeconds();
      // Clearing is timed as part of the fill. Without it the entries of every pass would pile up.
      fill.Clear();
      // The same part meshes go in with matrices that are already there, so this side bears no
      // cost for computing motion.
      for (const tModelExplodeOp::Part& p : r.parts) fill.AddRenderable(p.meshInst, p.baseMatrix);
      benchmark::ClobberMemory();
      const double t2 = tBenchThreadCpuSeconds();
      updateSeconds += t1 - t0;
      fillSeconds += t2 - t1;
    }
    const double runs = double(state.iterations());
    state.counters["parts"] = double(r.parts.count);
    state.counters["entries"] = double(r.entries.count);
    state.counters["update_us"] = updateSeconds * 1e6 / runs;
    state.counters["fill_us"] = fillSeconds * 1e6 / runs;
    // Both sums cover the same passes, so the iteration count cancels out: 30 us against 12 us
    // gives 2.5, within the goal.
    state.counters["update_over_fill"] = updateSeconds / fillSeconds;
    state.counters["goal_at_most"] = kGoalOverFill;
    delete slot;
    delete cubeSlot;
  }
  // The engine goes last: the block above has already ended, and with it the input mesh, the fill
  // scene and both slots' results.
  delete engine;
}
BENCHMARK(BM_ExplodeScrubbingTime)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

void BM_SliceTorusFourCuts(benchmark::State& state) {
  tIOpResult* input = nullptr;
  tMeshTorusOp_Exec(&input, 1, 0.25f, 0, 1, tPoint(kSegments, kSegments), nullptr);
  const tEditMesh& torus = *static_cast<tMeshOpResult*>(input);
  const tPlane plane(tVector3(0.1f, 0, 0), tVector3(1, 0.2f, 0.1f).Normalized());
  tIOpResult* slot = nullptr;
  // Both halves live across iterations, so from the second pass on the split receives them with
  // the previous contents still in place.
  tEditMesh front, back;
  double sliceSeconds = 0, splitSeconds = 0, weldSeconds = 0, finishSeconds = 0;
  tI32 seed = 0;
  for (auto _ : state) {
    const double t0 = tBenchThreadCpuSeconds();
    // The seed alternates 0, 1, 0, 1, so each call differs from the one before it in the seed
    // alone.
    tMeshSliceOp_Exec(&slot, 0.5f, 10, 4, 10, seed++ & 1, 1, input);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    // This split starts from the untouched torus, not from the slice result, so its stages are
    // measured independently of the call above.
    SplitFaces(torus, plane, front, back);
    benchmark::ClobberMemory();
    const double t2 = tBenchThreadCpuSeconds();
    front.WeldPositions(1e-5f);
    back.WeldPositions(1e-5f);
    benchmark::ClobberMemory();
    const double t3 = tBenchThreadCpuSeconds();
    // A cap has to face out of its half. The front half lies on the side the plane's normal points
    // to, so its cap looks against the normal and the back half's cap along it.
    CloseHoles(front, -plane.normal);
    CloseHoles(back, plane.normal);
    // Normals come after the caps so that the new faces are covered too.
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
  // The full slice is left out of this sum, so the weld share refers to the single split: 3 ms, 4
  // ms and 3 ms give 0.4.
  const double oneSplit = splitSeconds + weldSeconds + finishSeconds;
  state.counters["input_faces"] = double(torus.faces.count);
  state.counters["faces"] = double(static_cast<tMeshOpResult*>(slot)->faces.count);
  state.counters["slice_ms"] = sliceSeconds * 1e3 / runs;
  state.counters["split_ms"] = oneSplit * 1e3 / runs;
  state.counters["split_faces_ms"] = splitSeconds * 1e3 / runs;
  state.counters["weld_ms"] = weldSeconds * 1e3 / runs;
  state.counters["caps_normals_ms"] = finishSeconds * 1e3 / runs;
  state.counters["weld_share"] = weldSeconds / oneSplit;
  // Deleted only after the counters, which still read face counts from both results.
  delete slot;
  delete input;
}
BENCHMARK(BM_SliceTorusFourCuts)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
