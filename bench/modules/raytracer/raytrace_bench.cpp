// The ray tracer's walk of the packed node words: 10^6 random rays on a torus of 10^5
// triangles walked by the CPU walker of the words beside the reference library's
// rtcIntersect1 over the same triangles, both on one thread, with the ratio; and the shader
// walk (shaders/raytrace_walk.hlsli) on the device, its rays per second printed beside.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/engine/bench_device.hpp"
#include "bench/engine/bench_rates.hpp"
#include "bench/engine/bench_torus.hpp"
#include "engine/raytracekdtree.hpp"
#include "tests/engine/raytrace_walker.hpp"
#include "tests/modules/raytracer/raytrace_gpu_walk.hpp"
#include "tests/support/texture_read.hpp"

namespace {

constexpr tU32 kTriangles = 100000;
constexpr tU32 kRays = 1000000;

struct tFixture {
  tRaytraceKdTree tree;
  std::vector<uint32_t> words;
  std::vector<tGpuWalkRay> rays;  // in the tree's unit cube
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
};

tFixture& Fixture() {
  static tFixture* f = [] {
    tBenchDevice(16, 16);
    tFixture* x = new tFixture();
    tMesh* m = tBenchTorus(kTriangles);
    x->tree.BuildFromMesh(m, nullptr);
    x->words = tTestRead::Words(x->tree.buffer);
    x->rays = tGpuWalkRays(x->tree, kRays, 3);
    // The library's scene over the same triangles, in the same unit cube as the rays.
    x->device = rtcNewDevice("threads=1");
    x->scene = rtcNewScene(x->device);
    RTCGeometry g = rtcNewGeometry(x->device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const tU32 nv = m->vertices.count;
    float* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), nv));
    const tRaytraceRoot& r = x->tree.root;
    for (tU32 i = 0; i < nv; i++) {
      const tVector3 p = (m->vertices[i].position - r.origin) * (1.0f / r.side);
      v[3 * i] = p.x, v[3 * i + 1] = p.y, v[3 * i + 2] = p.z;
    }
    const tU32 nt = tBenchTriangleCount(m);
    unsigned* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), nt));
    tU32 k = 0;
    for (const tMesh::Section* s : m->sections)
      for (const tMesh::Primitive& p : s->primitives)
        for (tU32 c = 0; c < 3; c++) idx[k++] = p.index[c];
    rtcCommitGeometry(g);
    rtcAttachGeometry(x->scene, g);
    rtcReleaseGeometry(g);
    rtcSetSceneBuildQuality(x->scene, RTC_BUILD_QUALITY_HIGH);
    rtcCommitScene(x->scene);
    return x;
  }();
  return *f;
}

void BM_WalkerOfPackedWords(benchmark::State& state) {
  tFixture& f = Fixture();
  tRaytraceWalker walker(f.words);
  tU32 hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const tGpuWalkRay& r : f.rays)
      hits += walker.Walk(f.tree.root.rootUnit, true, r.o, r.d, INFINITY).hit;
    benchmark::DoNotOptimize(hits);
  }
  if (walker.broken) state.SkipWithError("broken words");
  state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
  state.counters["hits"] = hits;
  state.counters["leaves/ray"] = double(walker.steps) / (double(state.iterations()) * kRays);
}

void BM_LibraryIntersect1(benchmark::State& state) {
  tFixture& f = Fixture();
  RTCIntersectContext context;
  rtcInitIntersectContext(&context);
  tU32 hits = 0;
  for (auto _ : state) {
    hits = 0;
    for (const tGpuWalkRay& r : f.rays) {
      RTCRayHit rh;
      rh.ray.org_x = r.o[0], rh.ray.org_y = r.o[1], rh.ray.org_z = r.o[2];
      rh.ray.dir_x = r.d[0], rh.ray.dir_y = r.d[1], rh.ray.dir_z = r.d[2];
      rh.ray.tnear = 0.0f;
      rh.ray.tfar = INFINITY;
      rh.ray.mask = ~0u;
      rh.ray.flags = 0;
      rh.ray.time = 0.0f;
      rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
      rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
      rtcIntersect1(f.scene, &context, &rh);
      hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
  state.counters["hits"] = hits;
}

void BM_ShaderWalk(benchmark::State& state) {
  tFixture& f = Fixture();
  tGpuWalk walk;
  if (!walk.shader) {
    state.SkipWithError("the walk shader does not convert");
    return;
  }
  walk.Prepare(f.tree, true, f.rays);
  for (auto _ : state) {
    walk.Dispatch();
    tBenchFinish();
  }
  tU32 hits = 0;
  for (const tGpuWalkHit& h : walk.Hits()) hits += h.hit;
  state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
  state.counters["hits"] = hits;
}

BENCHMARK(BM_WalkerOfPackedWords)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LibraryIntersect1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ShaderWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
  tBenchRateReporter reporter;
  if (!reporter.RunAll(&argc, argv)) return tBenchRefusedExitCode;
  std::printf(
      "\n10^6 rays on %u triangles, one thread: the CPU walker of the packed words against the "
      "library's rtcIntersect1 (rays/s; goal: within 3x, ratio at least 0.33):\n",
      tBenchTriangleCount(tBenchTorus(kTriangles)));
  reporter.PrintRatio("BM_WalkerOfPackedWords/min_time:2.000/real_time",
                      "BM_LibraryIntersect1/min_time:2.000/real_time");
  std::printf("The shader walk on the device beside the CPU walker (rays/s):\n");
  reporter.PrintRatio("BM_ShaderWalk/min_time:2.000/real_time",
                      "BM_WalkerOfPackedWords/min_time:2.000/real_time");
  return 0;
}
