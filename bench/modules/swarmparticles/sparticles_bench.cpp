// One SwarmParticles call with 100,000 particles on the device (llvmpipe headless), its stages
// timed apart: the read-back, the particle tree's build and pack, the compute pass and the
// scene rebuild; the tree's build and pack beside nanoflann building over the same points.
// Goal: build and pack within 2x of nanoflann's build.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nanoflann.hpp>
#include <vector>

#include "bench/support/bench_times.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "modules/swarmparticles/sparticles_ops.hpp"
#include "opstacking/meshops.hpp"
#include "tests/modules/swarm/swarm_fixture.hpp"

namespace {

// One engine, ground and particle result are set up on first use and shared by all benchmarks
// here. Each stage is then timed by calling the result's own methods directly, in loops that
// repeat that stage alone, while BM_WholeCall goes through the operator. The stages work on
// whatever particles the earlier benchmarks left behind. main compares only the tree's build and
// pack with the library's build.
constexpr tI32 kParticles = 100000;

// A flock on a 1000 x 1000 ground after a few passes; the device stays open for the run.
struct Flock {
  Flock() {
    // The window comes first, since the ground mesh and the particle buffers need the device it
    // opens.
    engine.OpenWindow(tWindow_Headless, tEngineSize{16, 16}, 0);
    tMeshPlaneOp_Exec(&ground, tVector2(1000, 1000), tPoint(8, 8), nullptr);
    // The values follow the field order of tSwarmParticleParams, so a field added or moved there
    // shifts them.
    params = tSwarmParticleParams{0,     1,     10,   300,  5,          2, 1, 3,
                                  0.95f, 0.95f, 1.8f, 0.3f, kParticles, 4, 1, 10000};
    // Passes at times 0, 0.1, 0.2 and 0.3; the member time starts at 0.3, so BM_WholeCall goes on
    // from the last one.
    for (int i = 0; i < 4; i++) Call(0.1f * tF32(i));
  }
  // The body runs before any member is destroyed, so both results are released while the engine
  // still exists. The engine is declared first and therefore goes last.
  ~Flock() {
    delete result;
    delete ground;
  }
  void Call(tF32 time) {
    // Kept in a member because BM_SceneRebuild passes the same array again outside a call.
    inputs[0] = &model.model;
    tSwarmParticleOpResult_Exec(
        &result, time, params.inputWeight, params.perceptionRadius, params.visionDegrees,
        params.wallDistance, params.entityDistance, params.agility, params.acceleration,
        params.velocityDamp, params.rotationDamp, params.habitatMaxHeightDiff, params.variation,
        params.particleCount, params.groupSize, params.seed, params.surfaceSamples, ground, nullptr,
        ground, 1, inputs[0], nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  tSwarmParticleOpResult* R() { return static_cast<tSwarmParticleOpResult*>(result); }

  tEngine engine;
  tSwarmTestModel model;
  tIOpResult* ground = nullptr;
  tIOpResult* result = nullptr;
  tIOpResult* inputs[1] = {};
  tSwarmParticleParams params;
  tF32 time = 0.3f;
};

Flock& TheFlock() {
  static Flock f;
  return f;
}

struct Cloud {
  const tArray<tSwarmParticle>* pts;
  size_t kdtree_get_point_count() const { return pts->count; }
  // Counts on from position.x, so the position's three floats have to lie side by side.
  float kdtree_get_pt(size_t i, size_t d) const { return (&(*pts)[tU32(i)].position.x)[d]; }
  template <class B>
  bool kdtree_get_bbox(B&) const {
    return false;
  }
};

void BM_WholeCall(benchmark::State& state) {
  Flock& f = TheFlock();
  // Time moves on in every iteration, so no call repeats the time of the one before.
  for (auto _ : state) f.Call(f.time += 0.05f);
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_ReadBack(benchmark::State& state) {
  tSwarmParticleOpResult* r = TheFlock().R();
  for (auto _ : state) {
    // The copy to staging has to come before ReadBack, which takes the particles from there; both
    // are part of the timed cost.
    g_graphics->CopyBufferToStaging(r->particlesA);
    r->ReadBack();
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_TreeBuildAndPack(benchmark::State& state) {
  tSwarmParticleOpResult* r = TheFlock().R();
  // Declared outside the loop, so later iterations can reuse the storage of the first.
  tKdTree tree;
  tVector4 frame;
  tArray<tU32> words;
  for (auto _ : state) {
    // This sets frame, which the packing below needs, so the two cannot change places.
    r->BuildParticleTree(tree, frame);
    tSwarmParticleOpResult::PackKdTree(words, tree, frame, r->particles.Data(), 64);
    benchmark::DoNotOptimize(words.data);
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_LibraryBuild(benchmark::State& state) {
  const Cloud cloud{&TheFlock().R()->particles};
  typedef nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>
      Index;
  for (auto _ : state) {
    // Only the build is timed on this side; there is no counterpart to the packing, which the
    // ratio in main counts against our tree.
    Index index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(16));
    index.buildIndex();
    benchmark::DoNotOptimize(&index);
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_Pass(benchmark::State& state) {
  tSwarmParticleOpResult* r = TheFlock().R();
  tKdTree tree;
  tVector4 frame;
  // Built once before the loop: the passes all use this tree, and its cost stays out of their
  // time.
  r->BuildParticleTree(tree, frame);
  // 16 words of 4 bytes, matching the 64 bytes read below. A small read is enough, since it is
  // there for the wait.
  std::vector<tU32> sink(16);
  for (auto _ : state) {
    r->Pass(tree, frame);
    // Waits for the pass: the read-back maps what it wrote.
    g_graphics->ReadBuffer(r->particlesA, 64, sink.data());
  }
  state.SetItemsProcessed(state.iterations() * kParticles);
}

void BM_SceneRebuild(benchmark::State& state) {
  Flock& f = TheFlock();
  // f.inputs was set by the calls in the constructor, so it already points at the model.
  for (auto _ : state) f.R()->RebuildScene(true, 1, f.inputs);
  state.SetItemsProcessed(state.iterations() * kParticles);
}

BENCHMARK(BM_WholeCall)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
// No UseRealTime here or on the library's build: both are pure CPU work and are compared by the
// same clock. It also keeps their names free of a suffix, as main looks them up.
BENCHMARK(BM_TreeBuildAndPack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pass)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SceneRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tBenchTimeReporter reporter;
  if (!tBenchRunTimed(&argc, argv, reporter)) return tBenchRefusedExitCode;
  auto& t = reporter.ms;
  // A filtered run may lack either figure, and then no ratio is printed.
  if (reporter.Has({"BM_TreeBuildAndPack", "BM_LibraryBuild"})) {
    std::printf(
        "\nparticle tree of %d particles: build and pack %.2f ms, nanoflann build %.2f ms, "
        "ratio %.2f (goal: at most 2.00)\n",
        kParticles, t["BM_TreeBuildAndPack"], t["BM_LibraryBuild"],
        t["BM_TreeBuildAndPack"] / t["BM_LibraryBuild"]);
  }
  return 0;
}
