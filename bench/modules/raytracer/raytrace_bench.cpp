// The ray tracer's walk of the packed node words: 10^6 random rays on a torus of 10^5
// triangles walked by the CPU walker of the words beside the reference library's
// rtcIntersect1 over the same triangles, both on one thread, with the ratio; the shader walk
// (shaders/raytrace_walk.hlsli) on the device, its rays per second printed beside; and a whole
// traced frame of 640 x 360 (a half mirror floor under the torus, one light with shadow rays,
// one bounce): ms per pass and the kernel's rays per second beside the bare walk's; and a frame
// over 1,600 instances traced through a one-cell tree beside the effect's own surface-area one.
#include <benchmark/benchmark.h>
#include <embree3/rtcore.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/engine/bench_device.hpp"
#include "bench/engine/bench_rates.hpp"
#include "bench/engine/bench_torus.hpp"
#include "engine/deferredrenderer.hpp"
#include "engine/engine.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/raytracekdtree.hpp"
#include "engine/rendertargetpool.hpp"
#include "modules/raytracer/raytrace_ops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"
#include "tests/engine/raytrace_walker.hpp"
#include "tests/modules/raytracer/raytrace_gpu_walk.hpp"
#include "tests/support/test_meshes.hpp"
#include "tests/support/texture_read.hpp"

namespace {

// Fixtures are built on first use by function statics, so meshes, trees and rays are prepared
// outside the timed loops and shared by the benchmarks that need them. Fixture() gives one ray set
// to the CPU walker, to Embree and to the shader walk, which makes their rates and hit counts
// comparable. Frame() leaves a G-buffer in the renderer for the traced-frame runs;
// BM_TracedInstances draws its own scene over it and puts the torus back afterwards. main then
// looks the results up by full benchmark name to print ratios, so the registrations and those
// strings must stay in step.
constexpr tU32 kTriangles = 100000;
constexpr tU32 kRays = 1000000;
constexpr tU32 kFrameWidth = 640, kFrameHeight = 360;

// The engine of the whole binary, at the frame's size (its device serves every benchmark).
void OpenEngine() {
  // The lambda runs on the first call only, so each fixture can call OpenEngine without opening a
  // second window. The engine is never deleted.
  static tEngine* engine = [] {
    tOs::TuneHeap();
    tEngine* e = new tEngine();
    e->OpenWindow(tWindow_Headless, tEngineSize{kFrameWidth, kFrameHeight}, 0);
    fprintf(stderr, "renderer: %s\n", g_graphics->GetDevice()->Renderer());
    return e;
  }();
  (void)engine;
}

// One torus in two forms: the packed tree with its words copied to CPU memory, and an Embree scene
// over the same triangles. The rays serve both forms because the scene's vertices are moved into
// the tree's unit cube.
struct tFixture {
  tRaytraceKdTree tree;
  std::vector<uint32_t> words;
  std::vector<tGpuWalkRay> rays;  // in the tree's unit cube
  RTCDevice device = nullptr;
  RTCScene scene = nullptr;
};

tFixture& Fixture() {
  static tFixture* f = [] {
    OpenEngine();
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
    // Embree owns this memory and hands it out to be written in place; it has to be filled before
    // rtcCommitGeometry.
    float* v = static_cast<float*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), nv));
    const tRaytraceRoot& r = x->tree.root;
    for (tU32 i = 0; i < nv; i++) {
      // Maps a mesh position into the unit cube with one scale for all axes, so the shape is not
      // distorted. With an origin of -2 and a side of 4 along an axis, a coordinate of 1 becomes
      // (1 + 2) * 0.25 = 0.75.
      const tVector3 p = (m->vertices[i].position - r.origin) * (1.0f / r.side);
      v[3 * i] = p.x, v[3 * i + 1] = p.y, v[3 * i + 2] = p.z;
    }
    const tU32 nt = tBenchTriangleCount(m);
    unsigned* idx = static_cast<unsigned*>(rtcSetNewGeometryBuffer(
        g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), nt));
    // k runs on across all sections, whose indices go in as they stand because they address the
    // mesh's one vertex array. The buffer holds 3 * nt entries, so tBenchTriangleCount must count
    // the same primitives that these loops visit.
    tU32 k = 0;
    for (const tMesh::Section* s : m->sections)
      for (const tMesh::Primitive& p : s->primitives)
        for (tU32 c = 0; c < 3; c++) idx[k++] = p.index[c];
    rtcCommitGeometry(g);
    rtcAttachGeometry(x->scene, g);
    // The scene took its own reference when the geometry was attached, so dropping this one does
    // not destroy it.
    rtcReleaseGeometry(g);
    // The quality has to be set before the commit that builds the hierarchy. High quality trades a
    // longer build for faster traversal, and the build is not timed.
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
    // Restarting the count in each iteration makes the counter the hits of one pass over the rays,
    // whatever the number of iterations.
    hits = 0;
    for (const tGpuWalkRay& r : f.rays)
      hits += walker.Walk(f.tree.root.rootUnit, true, r.o, r.d, INFINITY).hit;
    benchmark::DoNotOptimize(hits);
  }
  // Checked once after the loop, so the test adds nothing to the timing; a broken walk turns the
  // run into an error rather than a rate.
  if (walker.broken) state.SkipWithError("broken words");
  // One item is one ray, so items per second reads as rays per second: three iterations count
  // 3,000,000 items.
  state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
  state.counters["hits"] = hits;
  // Unlike hits, steps is not reset between iterations, hence the division by the rays of all
  // iterations together.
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
      // Filled afresh for each ray, because rtcIntersect1 writes its result into the same struct:
      // on a hit it shortens tfar and sets the hit fields. A reused struct would start the next
      // ray with the last one's limit.
      RTCRayHit rh;
      rh.ray.org_x = r.o[0], rh.ray.org_y = r.o[1], rh.ray.org_z = r.o[2];
      rh.ray.dir_x = r.d[0], rh.ray.dir_y = r.d[1], rh.ray.dir_z = r.d[2];
      rh.ray.tnear = 0.0f;
      rh.ray.tfar = INFINITY;
      rh.ray.mask = ~0u;
      rh.ray.flags = 0;
      rh.ray.time = 0.0f;
      // Must be invalid before the call. A miss leaves it untouched, and that is how the count
      // below tells a hit from a miss.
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
  // Done before the loop, so the timing covers dispatches and not the setup of tree and rays.
  walk.Prepare(f.tree, true, f.rays);
  for (auto _ : state) {
    // A dispatch only queues work on the device. Without the wait that follows, the loop would
    // time the submission instead of the walk.
    walk.Dispatch();
    tBenchFinish();
  }
  // Read after timing ends, so these are the hits of the last dispatch, comparable with the
  // one-pass counts of the CPU benchmarks.
  tU32 hits = 0;
  for (const tGpuWalkHit& h : walk.Hits()) hits += h.hit;
  state.SetItemsProcessed(int64_t(state.iterations()) * kRays);
  state.counters["hits"] = hits;
}

// The traced frame: the G-buffer drawn once, then every iteration one Run of the effect.
struct tFrameFixture {
  tMatOpResult floor, torus, sky;
  tMesh square;
  tMeshInst* floorInst = nullptr;
  tMeshInst* torusInst = nullptr;
  tLight light;
  tModelOpResult model;
  tSceneOpResult scene;
  tPovOpResult pov;
  tScene frame;
  tIOpResult* result = nullptr;
  tTexture2dDx11* input = nullptr;
  tTexture2dDx11* target = nullptr;
  tTexture2dDx11* depth = nullptr;
};

tFrameFixture& Frame() {
  static tFrameFixture* f = [] {
    OpenEngine();
    tFrameFixture* x = new tFrameFixture();
    // Drawn with the default material's shaders.
    for (tMaterial* m : {static_cast<tMaterial*>(&x->floor), static_cast<tMaterial*>(&x->torus),
                         static_cast<tMaterial*>(&x->sky)})
      *m = g_defaultMaterial;
    x->floor.reflectionMode = 1;
    x->floor.reflectionAmount = 0.5f;
    x->floor.maxSecondaryRays = 1;
    x->floor.cullWord = 0;
    x->torus.colour = tColor(220, 120, 60, 255);
    x->sky.colour = tColor(90, 140, 230, 255);
    tTestMeshes::BuildSquare(x->square, &x->floor, tColor(255, 255, 255, 255));
    tMesh* t = tBenchTorus(kTriangles);
    for (tMesh::Section* s : t->sections) s->material = &x->torus;
    t->FinishLoading(tMesh::kStatic, true);
    x->floorInst = new tMeshInst(&x->square, false, true, nullptr);
    x->torusInst = new tMeshInst(t, false, true, nullptr);
    tMatrix4x4 flat;
    // 1.5707964 is half of pi: a quarter turn about x, which lays the square down as the floor.
    flat.Transformation(tVector3(0, 0, 0), tQuat(tVector3(1, 0, 0), 1.5707964f), tVector3(6, 6, 6),
                        0);
    x->model.AddRenderable(x->floorInst, flat);
    tMatrix4x4 up;
    up.Transformation(tVector3(0, 0.6f, 0), tQuat(tVector3(1, 0, 0), 0.0f),
                      tVector3(1.5f, 1.5f, 1.5f), 0);
    x->model.AddRenderable(x->torusInst, up);
    x->light.position = tVector3(1, 4, -1);
    x->light.range = 20;
    x->light.brightness = 1.5f;
    x->model.lights.Append(&x->light);
    // Built from the model's entries, so both renderables have to be added before this.
    x->model.raytraceData.BuildFromScene(x->model.entries, false, OneCellKd);
    x->scene.SetSceneData(&x->model);
    x->pov.camera.view.LookAt(tVector3(0, 2.5f, -4.5f), tVector3(0, 0.3f, 0), tVector3(0, 1, 0));
    // The view has to be set before this call, and the size matches the targets and the effect's
    // output.
    x->pov.camera.Update(kFrameWidth, kFrameHeight);
    x->target = g_graphics->AddTexture2d(kFrameWidth, kFrameHeight, tTexture_RenderTarget,
                                         tTexFormat_RGBA32F);
    x->depth = g_graphics->AddTexture2d(kFrameWidth, kFrameHeight, tTexture_RenderTarget,
                                        tTexFormat_Depth);
    x->frame.SetSceneData(&x->model);
    g_graphics->BeginFrame();
    // Each Run reads the G-buffer that this leaves behind, so nothing else may draw between here
    // and the runs without restoring it.
    g_deferredRenderer->RenderScene(x->frame, x->pov.camera, x->target, x->depth);
    g_graphics->EndFrame();
    // Four floats per pixel, 640 * 360 * 4 = 921,600 in all, each 0.5: a flat image as the
    // effect's input.
    std::vector<float> grey(size_t(kFrameWidth) * kFrameHeight * 4, 0.5f);
    x->input =
        g_graphics->AddTexture2d(kFrameWidth, kFrameHeight, tTexture_NoMips, tTexFormat_RGBA32F);
    g_graphics->UpdateTexture2d(x->input, grey.data());
    return x;
  }();
  return *f;
}

// Arg: the bounces; 0 leaves pass 2 nothing to trace, so its time is pass 1's.
void BM_TracedFrame(benchmark::State& state) {
  tFrameFixture& f = Frame();
  const tI32 bounces = tI32(state.range(0));
  // Running the operator passes the bounce count on and fills f.result, so the effect pointer can
  // only be taken afterwards. The result is kept in the fixture and handed back in for the next
  // argument.
  tFxRaytraceOp_Exec(&f.result, 0.0f, 0, bounces, 1, &f.pov, &f.scene, &f.sky, nullptr, &f.model);
  tRaytraceEffect* e = static_cast<tRaytraceEffect*>(static_cast<tFxOpResult*>(f.result)->effect);
  const tI32 size[2] = {tI32(kFrameWidth), tI32(kFrameHeight)};
  tTexture2dDx11* in[1] = {f.input};
  for (auto _ : state) {
    tTexture2dDx11* a = e->Run(0.0f, in, 1, size);
    tBenchFinish();
    // Run's output comes from the render target pool. Giving it back each time lets the pool reuse
    // it; otherwise every iteration would hold on to one more texture.
    g_renderTargetPool->Release(a);
  }
  // What the frame traced: tasks, and the hits (one shadow ray each at most).
  tU32 tasks = 0;
  // The count lives in device memory and has to be copied to a staging buffer before the CPU can
  // read it. It is what the last Run left.
  g_graphics->CopyBufferToStaging(e->taskCountBuffer);
  g_graphics->ReadBuffer(e->taskCountBuffer, 4, &tasks);
  const std::vector<uint32_t> words = tTestRead::Words(e->taskBuffer);
  double hits = 0;
  // A task takes 24 words. The second condition stops at the end of the buffer should the count go
  // beyond it: with 240 words, t = 9 passes (240 <= 240) and t = 10 does not (264 > 240).
  for (tU32 t = 0; t < tasks && (t + 1) * 24 <= words.size(); t++) {
    float h;
    // Word 19 holds the bits of a float, and memcpy reads them as one without breaking the
    // aliasing rules.
    memcpy(&h, &words[t * 24 + 19], 4);
    hits += h;
  }
  state.counters["tasks"] = tasks;
  // One ray per task and at most one shadow ray per hit: 1,000 tasks with 600 hits give 1,600.
  // This is an upper bound. Without bounces nothing is traced in pass 2, hence zero.
  state.counters["rays"] = bounces ? tasks + hits : 0;
}

// An instanced scene: a half mirror floor under a grid of small spheres, each its own instance
// of one mesh, the G-buffer drawn at the first iteration. Arg 0: the effect traces the model's
// tree built as one cell (every ray tests every instance's box); arg 1: the model's tree is
// pending and the effect builds its own, surface-area nodes over the instances.
constexpr tU32 kGridSide = 40;  // 1,600 instances

struct tInstancedFixture {
  tMatOpResult floor, ball, sky;
  tMesh square, sphere;
  tMeshInst* floorInst = nullptr;
  tMeshInst* ballInst = nullptr;
  tLight light;
  // Both models get the same entries and differ only in their ray-tracing tree, so the two runs
  // trace the same picture.
  tModelOpResult model[2];  // one cell, pending
  tSceneOpResult scene;
  tPovOpResult pov;
  tScene frame;
  // One result per model, so each keeps its own effect and the two runs do not disturb each
  // other's tree.
  tIOpResult* result[2] = {nullptr, nullptr};
};

tInstancedFixture& Instanced() {
  static tInstancedFixture* f = [] {
    OpenEngine();
    tInstancedFixture* x = new tInstancedFixture();
    for (tMaterial* m : {static_cast<tMaterial*>(&x->floor), static_cast<tMaterial*>(&x->ball),
                         static_cast<tMaterial*>(&x->sky)})
      *m = g_defaultMaterial;
    x->floor.reflectionMode = 1;
    x->floor.reflectionAmount = 0.5f;
    x->floor.maxSecondaryRays = 1;
    x->floor.cullWord = 0;
    x->ball.colour = tColor(220, 120, 60, 255);
    x->sky.colour = tColor(90, 140, 230, 255);
    tTestMeshes::BuildSquare(x->square, &x->floor, tColor(255, 255, 255, 255));
    tTestMeshes::BuildSphere(x->sphere, &x->ball, tColor(255, 255, 255, 255), 6, 12);
    x->floorInst = new tMeshInst(&x->square, false, true, nullptr);
    x->ballInst = new tMeshInst(&x->sphere, false, true, nullptr);
    tMatrix4x4 flat;
    flat.Transformation(tVector3(0, 0, 0), tQuat(tVector3(1, 0, 0), 1.5707964f), tVector3(6, 6, 6),
                        0);
    // The grid covers 8 units with 40 cells a side, so a step is 0.2.
    const tF32 step = 8.0f / tF32(kGridSide);
    for (tModelOpResult& m : x->model) {
      m.AddRenderable(x->floorInst, flat);
      // The remainder gives the column and the quotient the row, with each ball in the middle of
      // its cell. For i = 41 both are 1, so x and z are -4 + 1.5 * 0.2 = -3.7. The ball's size is
      // 0.3 * 0.2 = 0.06, which keeps neighbours apart.
      for (tU32 i = 0; i < kGridSide * kGridSide; i++) {
        const tVector3 at(-4 + (tF32(i % kGridSide) + 0.5f) * step, 0.3f,
                          -4 + (tF32(i / kGridSide) + 0.5f) * step);
        m.AddRenderable(x->ballInst, tTestMeshes::Placed(at, 0.3f * step));
      }
      // The models store the light's address, so the values set after this loop still reach both.
      m.lights.Append(&x->light);
    }
    x->light.position = tVector3(1, 4, -1);
    x->light.range = 20;
    x->light.brightness = 1.5f;
    x->model[0].raytraceData.BuildFromScene(x->model[0].entries, false, OneCellKd);
    // Left pending on purpose: the effect then builds its own tree, which is what argument 1
    // measures.
    x->model[1].raytraceData.BuildFromScene(x->model[1].entries, true, GoodKd);
    // The drawn scene is model[0] for both arguments. That is enough for the G-buffer, as the
    // entries are the same.
    x->scene.SetSceneData(&x->model[0]);
    x->pov.camera.view.LookAt(tVector3(0, 2.5f, -4.5f), tVector3(0, 0.3f, 0), tVector3(0, 1, 0));
    x->pov.camera.Update(kFrameWidth, kFrameHeight);
    x->frame.SetSceneData(&x->model[0]);
    for (tU32 k = 0; k < 2; k++)
      tFxRaytraceOp_Exec(&x->result[k], 0.0f, 0, 1, 1, &x->pov, &x->scene, &x->sky, nullptr,
                         &x->model[k]);
    return x;
  }();
  return *f;
}

void BM_TracedInstances(benchmark::State& state) {
  tFrameFixture& base = Frame();  // its input image and G-buffer targets
  tInstancedFixture& f = Instanced();
  // Google Benchmark may call this function several times while it settles on an iteration count,
  // so each call draws its G-buffer before the loop and restores the torus's after it.
  g_graphics->BeginFrame();
  g_deferredRenderer->RenderScene(f.frame, f.pov.camera, base.target, base.depth);
  g_graphics->EndFrame();
  const tU32 k = tU32(state.range(0));
  tRaytraceEffect* e =
      static_cast<tRaytraceEffect*>(static_cast<tFxOpResult*>(f.result[k])->effect);
  const tI32 size[2] = {tI32(kFrameWidth), tI32(kFrameHeight)};
  tTexture2dDx11* in[1] = {base.input};
  for (auto _ : state) {
    tTexture2dDx11* a = e->Run(0.0f, in, 1, size);
    tBenchFinish();
    g_renderTargetPool->Release(a);
  }
  state.counters["instances"] = kGridSide * kGridSide;
  // Shows which tree was traced: 1 for the effect's own, 0 for the model's.
  state.counters["own tree"] = e->tree == &e->ownTree;
  // The G-buffer of the torus frame again, for any benchmark after this one.
  g_graphics->BeginFrame();
  g_deferredRenderer->RenderScene(base.frame, base.pov.camera, base.target, base.depth);
  g_graphics->EndFrame();
}

// UseRealTime and MinTime(2) add "/min_time:2.000/real_time" to the run's name, which main spells
// out in its lookups. Wall time is needed where the thread waits for the device, since CPU time
// would leave that wait out.
BENCHMARK(BM_WalkerOfPackedWords)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_LibraryIntersect1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ShaderWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// Both arguments are needed, because main gets the time of pass 2 by subtracting one run from the
// other.
BENCHMARK(BM_TracedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_TracedInstances)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

// Milliseconds per iteration and the counters of each run, by name.
class tFrameReporter : public tBenchRateReporter {
 public:
  std::map<std::string, std::map<std::string, double>> figures;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto& f = figures[r.benchmark_name()];
      // The adjusted time is in the unit the benchmark was registered with, so this is
      // milliseconds only while the registrations say kMillisecond.
      f["ms"] = r.GetAdjustedRealTime();
      for (const auto& c : r.counters) f[c.first] = c.second;
    }
    tBenchRateReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  tFrameReporter reporter;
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
  // The lookup inserts an empty map for a run that was filtered out, which the empty() tests below
  // then catch. References into a std::map survive later insertions, so none stays valid after one
  // is looked up.
  auto& none = reporter.figures["BM_TracedFrame/0/min_time:2.000/real_time"];
  auto& one = reporter.figures["BM_TracedFrame/1/min_time:2.000/real_time"];
  auto walk = reporter.rate.find("BM_ShaderWalk/min_time:2.000/real_time");
  if (!none.empty() && !one.empty() && walk != reporter.rate.end()) {
    // With 12 ms at no bounces and 30 ms at one, pass 1 is 12 ms and pass 2 is 18 ms; 900,000 rays
    // in 0.018 s then make 5 * 10^7 rays per second.
    const double pass1 = none["ms"], pass2 = one["ms"] - none["ms"];
    // Timing noise can make the difference zero or negative; the rate is then given as 0 instead
    // of a meaningless number.
    const double kernelRate = pass2 > 0 ? one["rays"] / (pass2 / 1000.0) : 0.0;
    std::printf(
        "\nA traced frame of %u x %u, one bounce, shadow rays for one light: pass 1 %.2f ms, "
        "pass 2 %.2f ms (%.0f tasks, at most %.0f rays)\n",
        kFrameWidth, kFrameHeight, pass1, pass2, one["tasks"], one["rays"]);
    std::printf("  kernel %.4g rays/s vs bare walk %.4g rays/s  ratio %.2f (goal: at least 0.5)\n",
                kernelRate, walk->second, kernelRate / walk->second);
  }
  // The number after the name is the argument: 0 for the one-cell tree, 1 for the effect's own. A
  // ratio below 1 means the effect's own tree is faster.
  auto& cell = reporter.figures["BM_TracedInstances/0/min_time:2.000/real_time"];
  auto& sah = reporter.figures["BM_TracedInstances/1/min_time:2.000/real_time"];
  if (!cell.empty() && !sah.empty())
    std::printf(
        "\nA traced frame of %u x %u over %u instances: the model's one-cell tree %.2f ms, the "
        "effect's own surface-area tree %.2f ms  ratio %.2f (goal: at most 0.5)\n",
        kFrameWidth, kFrameHeight, kGridSide * kGridSide, cell["ms"], sah["ms"],
        sah["ms"] / cell["ms"]);
  return 0;
}
