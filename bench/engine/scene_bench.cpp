// Culling and the render job sort: 10^5 renderables in a four-level scene hierarchy (time per
// frame, re-rooted and warm), and the queue's radix sort of 10^5 jobs beside std::stable_sort
// of the same jobs by the same keys, with the ratio printed.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

#include "bench/engine/bench_rates.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/camera.hpp"
#include "engine/material.hpp"
#include "engine/renderjob.hpp"
#include "engine/scene.hpp"
#include "system/random.hpp"

namespace {

// A unit box that adds one job of its own geometry (an address that is never drawn).
class Box : public tIRenderable {
 public:
  // The made-up address is a multiple of 64 and not null (n = 0 gives 64), so the boxes have
  // distinct geometries; it must not be dereferenced.
  explicit Box(tU32 n) : m_geometry(reinterpret_cast<tGeometryDx11*>(uintptr_t(n + 1) * 64)) {}
  void GetRenderJobs(const tMatrix4x4& world, tF32, tRenderJobQueue& queue) override {
    // All boxes share one material, so their jobs differ by geometry alone: at most 100 distinct
    // pairs for 10^5 instances.
    queue.Add(m_geometry, &g_defaultMaterial, world, true);
  }
  tAABB GetBoundingBox() override {
    return tAABB(tVector3(-0.5f, -0.5f, -0.5f), tVector3(0.5f, 0.5f, 0.5f));
  }

 private:
  tGeometryDx11* m_geometry;
};

// root -> 10 -> 10 -> 10 -> 100 renderables: 10^5 in all, spread over a 1000-unit square.
struct Hierarchy {
  std::vector<Box*> boxes;
  std::vector<tSceneData*> nodes;
  tSceneData root;
  // Works bottom up: a node is filled completely before it is merged into its parent, so no Merge
  // sees a half-built child.
  Hierarchy() {
    for (tU32 i = 0; i < 100; ++i) boxes.push_back(new Box(i));
    for (int a = 0; a < 10; ++a) {
      tSceneData* l1 = Node();
      for (int b = 0; b < 10; ++b) {
        tSceneData* l2 = Node();
        for (int c = 0; c < 10; ++c) {
          tSceneData* l3 = Node();
          // Integer division gives the row: i = 37 lands at x = 8.4, z = 3.6. A cell of boxes
          // spans 10.8 + 1 = 11.8 units, just under the 12-unit step, so neighbours do not
          // overlap.
          for (tU32 i = 0; i < 100; ++i)
            l3->AddRenderable(boxes[i], At(float(i % 10) * 1.2f, float(i / 10) * 1.2f));
          l2->Merge(*l3, At(float(c) * 12, 0));
        }
        l1->Merge(*l2, At(0, float(b) * 12));
      }
      // Five blocks to a row, two rows: a = 7 goes to x = 260, z = 130.
      root.Merge(*l1, At(float(a % 5) * 130, float(a / 5) * 130));
    }
  }
  ~Hierarchy() {
    for (tSceneData* n : nodes) delete n;
    for (Box* b : boxes) delete b;
  }
  tSceneData* Node() {
    nodes.push_back(new tSceneData());
    return nodes.back();
  }
  static tMatrix4x4 At(float x, float z) {
    tMatrix4x4 m;
    m.Translate(tVector3(x, 0, z));
    return m;
  }
};

// Sees about half of the hierarchy.
tCamera HalfView() {
  tCamera c(60.0f, 0.5f, 2000.0f);
  // Stands near the middle of the x extent (about 0 to 640) and looks towards larger x, which
  // leaves the lower half behind it.
  c.view.LookAt(tVector3(320, 50, 130), tVector3(700, 0, 130), tVector3(0, 1, 0));
  c.Update(1280, 720);
  return c;
}

void BM_CullRerooted(benchmark::State& state) {
  Hierarchy h;
  tScene scene;
  tRenderJobQueue queue;
  const tCamera camera = HalfView();
  tU32 instances = 0;
  for (auto _ : state) {
    // Setting the root inside the loop puts the work it causes into every pass; BM_CullWarm sets
    // it once, before its timing.
    scene.SetSceneData(&h.root);
    tCuller::Cull(scene, camera, queue);
    instances = 0;
    // One job can carry many instances, so visible boxes are summed over the jobs. The sum
    // restarts at 0 in each pass, so the counter shows a single frame.
    for (tU32 i = 0; i < queue.GetCount(); ++i) instances += queue.GetJob(i).instances.count;
  }
  state.counters["visible"] = instances;
}

void BM_CullWarm(benchmark::State& state) {
  Hierarchy h;
  tScene scene;
  tRenderJobQueue queue;
  const tCamera camera = HalfView();
  scene.SetSceneData(&h.root);
  tCuller::Cull(scene, camera, queue);
  for (auto _ : state) tCuller::Cull(scene, camera, queue);
}

// 10^5 distinct pairs over 1000 materials with assorted passes, blending and textures.
struct Jobs {
  // Sized once and declared before queue, because the jobs keep pointers into it; growing it later
  // could leave them dangling.
  std::vector<tMaterial> materials;
  tRenderJobQueue queue;
  Jobs() : materials(1000) {
    tU32 state = 1;
    for (tMaterial& m : materials) {
      state = tParkMillerStep(state);
      m.renderPass = state % 3;
      m.blendWord = (state >> 3) % 4 == 0 ? tU32(tBlend_Alpha) : 0u;
      // The mask leaves fake addresses that are multiples of 16 below 2^20; they serve as values
      // and must not be dereferenced.
      m.textures[0] = reinterpret_cast<void*>(uintptr_t((state >> 5) & 0xFFFF0));
      state = tParkMillerStep(state);
      m.textures[1] = reinterpret_cast<void*>(uintptr_t(state & 0xFFFF0));
    }
    // 7919 % 1000 is 919, which shares no factor with 1000, so the materials come in scattered
    // order (0, 919, 838, ...) and each one gets 100 jobs.
    for (tU32 i = 0; i < 100000; ++i)
      queue.Add(reinterpret_cast<tGeometryDx11*>(uintptr_t(i + 1) * 64),
                &materials[(i * 7919) % 1000], tMatrix4x4(), false);
  }
};

void BM_RadixSortJobs(benchmark::State& state) {
  Jobs j;
  for (auto _ : state) {
    j.queue.Sort();
    benchmark::DoNotOptimize(&j.queue.GetJob(0));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * j.queue.GetCount());
}

void BM_StdStableSortJobs(benchmark::State& state) {
  Jobs j;
  std::vector<const tRenderJob*> jobs;
  for (tU32 i = 0; i < j.queue.GetCount(); ++i) jobs.push_back(&j.queue.GetJob(i));
  // Allocated outside the timing and refilled from jobs in every pass, so the sort starts from the
  // original order rather than from its own output.
  std::vector<std::pair<tU32, const tRenderJob*>> keyed(jobs.size());
  for (auto _ : state) {
    // The same work as the queue's: keys from the materials, then a stable order.
    for (size_t i = 0; i < jobs.size(); ++i) keyed[i] = {jobs[i]->material->GetSortKey(), jobs[i]};
    // Compares keys alone: std::pair's own order would break ties by address instead of leaving
    // them in queue order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    benchmark::DoNotOptimize(keyed.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * jobs.size());
}

BENCHMARK(BM_CullRerooted)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CullWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RadixSortJobs)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StdStableSortJobs)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tBenchRateReporter reporter;
  if (!reporter.RunAll(&argc, argv)) return tBenchRefusedExitCode;
  std::printf(
      "\nradix sort against std::stable_sort on 10^5 jobs (jobs/s; goal: ratio at least 2):\n");
  reporter.PrintRatio("BM_RadixSortJobs", "BM_StdStableSortJobs");
  return 0;
}
