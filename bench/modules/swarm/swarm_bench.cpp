// One swarm step of 100,000 entities with "FlockSize" 8, and its neighbour work timed apart:
// the flock tree build and the 8-nearest queries, beside nanoflann building over the same unit
// positions and answering the same queries. Goal: the neighbour work within 2x of nanoflann.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <nanoflann.hpp>
#include <vector>

#include "bench/support/bench_times.hpp"
#include "tests/modules/swarm/swarm_fixture.hpp"

namespace {

// All benchmarks here share one flock, built on first use and moved on by a few steps. The tree
// and library benchmarks work on a copy of its unit positions taken at that point, so they see the
// same points even after BM_SwarmStep has moved the flock further. Each query iteration covers
// every entity, which lets main add build and query milliseconds into the neighbour work of one
// step and set the two sums against each other.
constexpr tU32 kEntities = 100000;
constexpr tU32 kNeighbours = 8;

tSwarmParams Params() {
  tSwarmParams p = tSwarmDefaultParams();
  p.entityCount = kEntities;
  p.flockSize = kNeighbours;
  return p;
}

// A flock after a few steps, so neighbours are the flock's own, not the spawn grid's.
struct Flock {
  Flock() {
    // links holds the address of this object's own scene, so a Flock must not be copied or moved;
    // TheFlock hands out a reference to the one static.
    links = tSwarmLinks{&scene.model, nullptr, nullptr};
    const tSwarmParams p = Params();
    result.Restart(p, nullptr);
    for (int i = 0; i < 3; i++) result.Step(p, 0.1f, links, nullptr, 0);
    // A snapshot after the third step; later steps do not change it.
    for (const tSwarmEntity& e : result.entities) unit.push_back(e.unitPosition);
  }
  tSwarmTestModel scene;
  tSwarmLinks links;
  tSwarmOpResult result;
  std::vector<tVector3> unit;  // the flock tree's keys
};

Flock& TheFlock() {
  static Flock f;
  return f;
}

struct Cloud {
  const std::vector<tVector3>* pts;
  size_t kdtree_get_point_count() const { return pts->size(); }
  // Indexes from x, so d = 2 reads z. This relies on tVector3 holding x, y and z as consecutive
  // floats.
  float kdtree_get_pt(size_t i, size_t d) const { return (&(*pts)[i].x)[d]; }
  template <class B>
  bool kdtree_get_bbox(B&) const {
    // False tells nanoflann to compute the bounding box from the points itself.
    return false;
  }
};
typedef nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>
    LibraryIndex;

void BM_SwarmStep(benchmark::State& state) {
  Flock& f = TheFlock();
  const tSwarmParams p = Params();
  // The state carries over, so each iteration steps the flock from where the last one left it.
  for (auto _ : state) f.result.Step(p, 0.02f, f.links, nullptr, 0);
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_FlockTreeBuild(benchmark::State& state) {
  Flock& f = TheFlock();
  tKdTree tree;
  for (auto _ : state) {
    tree.Reset(kEntities);
    // The same position is passed twice, so each primitive is a point without extent.
    for (tU32 i = 0; i < kEntities; i++) tree.SetPrimitive(i, f.unit[i], f.unit[i], 1.0f);
    // BM_FlockQueries generates its tree with the same 64 and 8, so the queries run on the kind of
    // tree whose build is timed here.
    tKdTreeGeneratorSimple::Generate(tree, 64, 8);
    benchmark::DoNotOptimize(tree.nodes.data);
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_LibraryBuild(benchmark::State& state) {
  Flock& f = TheFlock();
  const Cloud cloud{&f.unit};
  for (auto _ : state) {
    // A new index in each iteration, so nothing carries over from the previous build. The 8 is the
    // largest leaf size, and BM_LibraryQueries uses it too.
    LibraryIndex index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(8));
    index.buildIndex();
    benchmark::DoNotOptimize(&index);
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_FlockQueries(benchmark::State& state) {
  Flock& f = TheFlock();
  tKdTree tree;
  tree.Reset(kEntities);
  for (tU32 i = 0; i < kEntities; i++) tree.SetPrimitive(i, f.unit[i], f.unit[i], 1.0f);
  // Built before the loop, so only the queries are timed.
  tKdTreeGeneratorSimple::Generate(tree, 64, 8);
  tArray<tKdNeighbour> found;
  for (auto _ : state) {
    for (tU32 i = 0; i < kEntities; i++) {
      tree.FindNearest(found, kNeighbours, f.unit[i]);
      benchmark::DoNotOptimize(found.data);
    }
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

void BM_LibraryQueries(benchmark::State& state) {
  Flock& f = TheFlock();
  const Cloud cloud{&f.unit};
  LibraryIndex index(3, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(8));
  index.buildIndex();
  // knnSearch fills both arrays, nearest first, with squared distances. The query points are
  // themselves in the index, so an entity counts among its own neighbours.
  uint32_t idx[kNeighbours];
  float dist[kNeighbours];
  for (auto _ : state) {
    for (tU32 i = 0; i < kEntities; i++)
      benchmark::DoNotOptimize(index.knnSearch(&f.unit[i].x, kNeighbours, idx, dist));
  }
  state.SetItemsProcessed(state.iterations() * kEntities);
}

BENCHMARK(BM_SwarmStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlockTreeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FlockQueries)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryQueries)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tBenchTimeReporter reporter;
  if (!tBenchRunTimed(&argc, argv, reporter)) return tBenchRefusedExitCode;
  auto& t = reporter.ms;
  if (reporter.Has(
          {"BM_FlockTreeBuild", "BM_FlockQueries", "BM_LibraryBuild", "BM_LibraryQueries"})) {
    // With a build of 20 ms and queries of 60 ms against 15 and 45, the sums are 80 and 60 and the
    // ratio is 1.33.
    const double ours = t["BM_FlockTreeBuild"] + t["BM_FlockQueries"];
    const double library = t["BM_LibraryBuild"] + t["BM_LibraryQueries"];
    std::printf("\nneighbour work of one step (%u entities, %u nearest), ms:\n", kEntities,
                kNeighbours);
    std::printf("  build  ours %8.2f  nanoflann %8.2f  ratio %.2f\n", t["BM_FlockTreeBuild"],
                t["BM_LibraryBuild"], t["BM_FlockTreeBuild"] / t["BM_LibraryBuild"]);
    std::printf("  query  ours %8.2f  nanoflann %8.2f  ratio %.2f\n", t["BM_FlockQueries"],
                t["BM_LibraryQueries"], t["BM_FlockQueries"] / t["BM_LibraryQueries"]);
    std::printf("  total  ours %8.2f  nanoflann %8.2f  ratio %.2f (goal: at most 2.00)\n", ours,
                library, ours / library);
    // The step is not among the names required above, as it may be filtered out alone. count tests
    // for it without inserting an entry, which t[...] would do.
    if (t.count("BM_SwarmStep"))
      std::printf("  whole step %.2f ms, of which the neighbour work %.0f %%\n", t["BM_SwarmStep"],
                  100.0 * ours / t["BM_SwarmStep"]);
  }
  return 0;
}
