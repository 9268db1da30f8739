// The ray tracer's trees: BuildFromMesh over 10^5 triangles of a torus (triangle records, the
// clipped surface-area build, packing and the upload on the device) beside the bare kd build of
// the same triangles' boxes and the reference library's BVH build of them, all on every core;
// and MeshesChanged over an unchanged mesh of 10^6 vertices beside a memcpy of its bytes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/engine/bench_device.hpp"
#include "bench/engine/bench_rates.hpp"
#include "bench/engine/bench_torus.hpp"
#include "bench/support/bench_support.hpp"
#include "bench/support/embree_bvh.hpp"
#include "engine/mesh.hpp"
#include "engine/raytracekdtree.hpp"

namespace {

// Times tree building and change detection and prints how the rates compare with baselines over
// the same data. The three build benchmarks ask for a torus of the same triangle count, and the
// last two share one cached mesh, so the ratios set equal input side by side. After the run main
// finds the rates by benchmark name, so its strings have to follow the registrations, suffixes
// included.
constexpr tU32 kTriangles = 100000;

// Both results start as corner 0, so the loop can begin at 1 without sentinel values. Corners with
// x of 2, 5 and 1 give lo.x = 1 and hi.x = 5.
void TriangleBox(const tMesh* m, const tMesh::Primitive& p, tVector3& lo, tVector3& hi) {
  lo = hi = m->vertices[p.index[0]].position;
  for (tU32 k = 1; k < 3; k++) {
    lo.Min(m->vertices[p.index[k]].position);
    hi.Max(m->vertices[p.index[k]].position);
  }
}

void BM_BuildFromMesh(benchmark::State& state) {
  tBenchDevice(16, 16);
  tMesh* m = tBenchTorus(kTriangles);
  tRaytraceKdTree tree;
  for (auto _ : state) {
    // A word of the checksum changes, nothing of the geometry: every pass rebuilds.
    m->vertices[0].id = m->vertices[0].id == 0.0f ? 1.0f : 0.0f;
    // A return of 0 counts as no rebuild and flags the run, since such a pass would not time a
    // build.
    if (tree.BuildFromMesh(m, nullptr) == 0) state.SkipWithError("not rebuilt");
    tBenchFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * tBenchTriangleCount(m));
  state.counters["units"] = tree.unitCount;
  // Read from the global build tree, so these describe the last build. refs can exceed the
  // triangle count, because a kd split may put one triangle in several leaves.
  state.counters["refs"] = g_kdBuildTree.leafPrims.count;
  state.counters["nodes"] = g_kdBuildTree.nodes.count;
}

void BM_BareKdBuild(benchmark::State& state) {
  const tMesh* m = tBenchTorus(kTriangles);
  const tMesh::Section* s = m->sections[0];
  tKdTree tree;
  for (auto _ : state) {
    tVector4 frame;
    tKdTree::UnitFrameFromBox(frame, m->boundingBox);
    // Reset takes the count before SetPrimitive fills the slots by index. The boxes are computed
    // and normalised inside the timing, so their cost is part of this baseline.
    tree.Reset(s->primitives.count);
    for (tU32 i = 0; i < s->primitives.count; i++) {
      tVector3 lo, hi, nl, nh;
      TriangleBox(m, s->primitives[i], lo, hi);
      tKdTree::NormalizePoint(frame, nl, lo);
      tKdTree::NormalizePoint(frame, nh, hi);
      tree.SetPrimitive(i, nl, nh, 1.0f);
    }
    if (!tKdTreeGeneratorSah::Generate(tree, 64, 0, nullptr)) state.SkipWithError("refused");
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * s->primitives.count);
  state.counters["refs"] = tree.leafPrims.count;
  state.counters["nodes"] = tree.nodes.count;
}

void BM_LibraryBvhBuild(benchmark::State& state) {
  const tMesh* m = tBenchTorus(kTriangles);
  const tMesh::Section* s = m->sections[0];
  // In Embree, threads=0 means all hardware threads. The device is made once, outside the timing,
  // and released after the last pass.
  RTCDevice device = rtcNewDevice("threads=0");
  std::vector<RTCBuildPrimitive> prims(s->primitives.count);
  for (auto _ : state) {
    for (tU32 i = 0; i < s->primitives.count; i++) {
      tVector3 l, h;
      TriangleBox(m, s->primitives[i], l, h);
      // Fields go in by position: lower corner, geometry id 0, upper corner, primitive id i. The
      // array is refilled in every pass because Embree's builder may reorder its input.
      prims[i] = {l.x, l.y, l.z, 0, h.x, h.y, h.z, i};
    }
    benchmark::DoNotOptimize(tBenchEmbree::Build(device, prims));
  }
  rtcReleaseDevice(device);
  state.SetItemsProcessed(int64_t(state.iterations()) * s->primitives.count);
}

// One vertex per triangle corner, as meshes built from edit meshes have them.
tMesh* MillionVertexMesh() {
  static tMesh* cached = nullptr;
  if (cached) return cached;
  tMesh* m = new tMesh();
  tRandom r(5);
  for (tU32 i = 0; i < 1000000; i++) {
    const tU32 k =
        m->AddVertex(tVector3(r.NextFloat(-1, 1), r.NextFloat(-1, 1), r.NextFloat(-1, 1)),
                     tColor(255, 255, 255, 255));
    m->vertices[k].normal = tVector3(0, 1, 0);
  }
  // The last start is 999996, so 333333 triangles use vertices 0 to 999998; vertex 999999 belongs
  // to none but still counts in the vertex bytes.
  for (tU32 i = 0; i + 2 < 1000000; i += 3) m->AddTriangle(i, i + 1, i + 2, nullptr);
  cached = m;
  return m;
}

tU64 MeshBytes(const tMesh* m) {
  return tU64(m->vertices.count) * sizeof(tMesh::Vertex) +
         tU64(m->sections[0]->primitives.count) * sizeof(tMesh::Primitive);
}

void BM_MeshesChangedUnchanged(benchmark::State& state) {
  tArray<tMesh*> meshes;
  meshes.Append(MillionVertexMesh());
  tArray<tU32> sums;
  // Fills sums before the timing, so that the timed calls compare against matching values and a
  // true result means an error.
  tRaytraceKdTree::MeshesChanged(sums, meshes);
  for (auto _ : state)
    if (tRaytraceKdTree::MeshesChanged(sums, meshes)) state.SkipWithError("changed");
  state.SetItemsProcessed(int64_t(state.iterations()) * meshes[0]->vertices.count);
  state.SetBytesProcessed(int64_t(state.iterations()) * MeshBytes(meshes[0]));
}

void BM_MemcpySameBytes(benchmark::State& state) {
  const tMesh* m = MillionVertexMesh();
  const tU64 vbytes = tU64(m->vertices.count) * sizeof(tMesh::Vertex);
  std::vector<char> out(MeshBytes(m));
  for (auto _ : state) {
    memcpy(out.data(), m->vertices.Data(), vbytes);
    // MeshBytes sized the buffer from the same two arrays, so what remains after the vertices is
    // exactly the primitives' bytes.
    memcpy(out.data() + vbytes, m->sections[0]->primitives.Data(), out.size() - vbytes);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * m->vertices.count);
  state.SetBytesProcessed(int64_t(state.iterations()) * out.size());
}

// Real time, because the main thread's CPU time would miss the work of other threads. UseRealTime
// and MinTime also add the suffix "/min_time:3.000/real_time" to the name that main looks up.
BENCHMARK(BM_BuildFromMesh)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_BareKdBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_LibraryBvhBuild)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1);
BENCHMARK(BM_MeshesChangedUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  tBenchRateReporter reporter;
  if (!reporter.RunAll(&argc, argv)) return tBenchRefusedExitCode;
  std::printf(
      "\nBuildFromMesh of %u triangles against the bare kd build and the library BVH "
      "(triangles/s; goal: at least 0.5 against the bare kd build):\n",
      tBenchTriangleCount(tBenchTorus(kTriangles)));
  reporter.PrintRatio("BM_BuildFromMesh/min_time:3.000/real_time",
                      "BM_BareKdBuild/min_time:3.000/real_time");
  reporter.PrintRatio("BM_BuildFromMesh/min_time:3.000/real_time",
                      "BM_LibraryBvhBuild/min_time:1.000/real_time");
  std::printf(
      "\nMeshesChanged over 10^6 unchanged vertices against a memcpy of the same bytes "
      "(vertices/s; goal: at least 0.5):\n");
  reporter.PrintRatio("BM_MeshesChangedUnchanged", "BM_MemcpySameBytes");
  return 0;
}
