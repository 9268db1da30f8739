// The deferred renderer's frame at 1280 x 720 on the GL driver at hand (llvmpipe in CI),
// headless, each frame waited for, in ms. The scene: 100 instances of one sphere mesh (576
// triangles) on a floor, ten of them blended, and 4 point lights with all six faces shadowed.
// Passes are told apart by frames that differ in one thing: the empty frame (no renderables, no
// lights), the geometry pass (no lights), the light quads (4 lights without shadows, all
// opaque), the forward pass (the blended ten added) and the shadows (the faces turned on). The
// goal is 30 frames per second on a 15-core machine.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "bench/engine/bench_device.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/camera.hpp"
#include "engine/deferredrenderer.hpp"
#include "engine/engine.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/scene.hpp"
#include "shaders/embedded.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

const tU32 kWidth = 1280, kHeight = 720;

enum tVariant : int { kEmpty, kGeometry, kLights, kForward, kFull, kVariantCount };
const char* const kVariantNames[kVariantCount] = {"Empty", "Geometry", "Lights", "Forward", "Full"};

struct tBenchScene {
  tEngine* engine;
  tTexture2dDx11* target;
  tTexture2dDx11* depth;
  tMaterial opaque, blended;
  tMesh sphere, floor;
  tMeshInst* sphereInstance;
  tMeshInst* blendedInstance;
  tMeshInst* floorInstance;
  tLight lights[4];
  tCamera camera{60.0f, 0.1f, 100.0f};
};

tBenchScene& Scene() {
  static tBenchScene* s = [] {
    tOs::TuneHeap();
    tBenchScene* b = new tBenchScene();
    b->engine = new tEngine();
    b->engine->OpenWindow(tWindow_Headless, tEngineSize{kWidth, kHeight}, 0);
    fprintf(stderr, "renderer: %s\n", g_graphics->GetDevice()->Renderer());
    b->target =
        g_graphics->AddTexture2d(kWidth, kHeight, tTexture_RenderTarget, tTexFormat_RGBA16F);
    b->depth = g_graphics->AddTexture2d(kWidth, kHeight, tTexture_RenderTarget, tTexFormat_Depth);
    b->opaque = g_defaultMaterial;
    b->blended = g_defaultMaterial;
    b->blended.blendWord = tBlend_Alpha;
    b->blended.pixelShader = g_graphics->LoadPixelShader(tSHADER(ps_forward_alpha));
    tTestMeshes::BuildSphere(b->sphere, &b->opaque, tColor(200, 200, 200, 255), 12, 24);
    tTestMeshes::BuildSquare(b->floor, &b->opaque, tColor(255, 255, 255, 255));
    // The blended spheres are the same mesh drawn with the other material: a second mesh.
    b->sphereInstance = new tMeshInst(&b->sphere, true, false, nullptr);
    static tMesh blendedSphere;
    tTestMeshes::BuildSphere(blendedSphere, &b->blended, tColor(200, 200, 255, 128), 12, 24);
    b->blendedInstance = new tMeshInst(&blendedSphere, true, false, nullptr);
    b->floorInstance = new tMeshInst(&b->floor, true, false, nullptr);
    const tVector3 at[4] = {tVector3(-5, 3, -5), tVector3(5, 3, -5), tVector3(-5, 3, 5),
                            tVector3(5, 3, 5)};
    for (int i = 0; i < 4; ++i) {
      b->lights[i].position = at[i];
      b->lights[i].range = 12.0f;
      b->lights[i].brightness = 4.0f;
      b->lights[i].ambient = tColor(10, 10, 10, 255);
    }
    b->camera.view.LookAt(tVector3(0, 9, -16), tVector3(0, 0, 0), tVector3(0, 1, 0));
    b->camera.Update(kWidth, kHeight);
    return b;
  }();
  return *s;
}

// Scene data of one variant (kept for the whole run).
tSceneData& Data(tVariant v) {
  static std::map<int, tSceneData*> data;
  auto found = data.find(v);
  if (found != data.end()) return *found->second;
  tBenchScene& b = Scene();
  tSceneData* d = new tSceneData();
  if (v != kEmpty) {
    for (int z = 0; z < 10; ++z)
      for (int x = 0; x < 10; ++x) {
        tMatrix4x4 m;
        m.Scale(tVector3(0.6f, 0.6f, 0.6f));
        m.Translate(tVector3(float(x) * 2 - 9, 0.6f, float(z) * 2 - 9));
        const bool blended = (v == kForward || v == kFull) && (x + z * 10) % 10 == 3;
        d->AddRenderable(blended ? b.blendedInstance : b.sphereInstance, m);
      }
    tMatrix4x4 m;
    m.Scale(tVector3(12, 12, 12));
    tMatrix4x4 flat;
    flat.Rotate(tVector3(3.14159265f / 2, 0, 0));  // the square faces up
    d->AddRenderable(b.floorInstance, m * flat);
  }
  if (v >= kLights)
    for (tLight& l : b.lights) d->lights.Append(&l);
  data[v] = d;
  return *d;
}

void Frame(tVariant v) {
  tBenchScene& b = Scene();
  for (tLight& l : b.lights)
    for (bool& face : l.shadowedFaces) face = v == kFull;
  tScene scene;
  scene.SetSceneData(&Data(v));
  g_graphics->BeginFrame();
  g_deferredRenderer->RenderScene(scene, b.camera, b.target, b.depth);
  g_graphics->EndFrame();
  tBenchFinish();
}

std::map<std::string, double> g_ms, g_cpuMs;

// CPU time of every thread of the process: llvmpipe's rasteriser threads included, so the
// figure counts the frame's work whatever else the machine runs.
double ProcessCpuMs() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

class tMsReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs)
      if (r.iterations > 0) {
        g_ms[r.benchmark_name()] = r.GetAdjustedRealTime();  // in the unit: ms
        auto cpu = r.counters.find("cpu_all_ms");
        if (cpu != r.counters.end()) g_cpuMs[r.benchmark_name()] = cpu->second;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

void BM_Frame(benchmark::State& state, tVariant v) {
  Frame(v);  // the pool makes its targets, the queue its records
  const double cpu = ProcessCpuMs();
  for (auto _ : state) Frame(v);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["cpu_all_ms"] = (ProcessCpuMs() - cpu) / double(state.iterations());
}

}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  for (int v = 0; v < kVariantCount; ++v)
    benchmark::RegisterBenchmark((std::string("BM_Frame/") + kVariantNames[v]).c_str(), BM_Frame,
                                 tVariant(v))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(5);  // the machine is shared: medians of five
  tMsReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  auto median = [](const std::map<std::string, double>& figures, int v) {
    const std::string prefix = std::string("BM_Frame/") + kVariantNames[v] + "/";
    for (const auto& e : figures)
      if (e.first.compare(0, prefix.size(), prefix) == 0 && e.first.size() > 7 &&
          e.first.compare(e.first.size() - 7, 7, "_median") == 0)
        return e.second;
    return -1.0;
  };
  auto ms = [&](int v) { return median(g_ms, v); };
  auto cpu = [&](int v) { return median(g_cpuMs, v); };
  if (ms(kFull) < 0) return 0;
  std::printf(
      "\n%u x %u, %s; median ms per frame, each pass as the difference of two frames\n"
      "(a pass cheaper than the noise can come out below 0); beside it the CPU time of all\n"
      "the process's threads, which a busy machine stretches less than the wall clock:\n",
      kWidth, kHeight, g_graphics ? g_graphics->GetDevice()->Renderer() : "no device");
  std::printf("                                    wall ms   all-thread CPU ms\n");
  auto row = [&](const char* name, int v, int minus) {
    std::printf("  %-32s %8.2f  %8.2f\n", name, minus < 0 ? ms(v) : ms(v) - ms(minus),
                minus < 0 ? cpu(v) : cpu(v) - cpu(minus));
  };
  row("empty frame", kEmpty, -1);
  row("geometry pass (100 meshes)", kGeometry, kEmpty);
  row("light quads (4 lights)", kLights, kGeometry);
  row("forward pass (10 blended x 4)", kForward, kLights);
  row("shadows (4 lights x 6 faces)", kFull, kForward);
  std::printf("  whole frame                      %8.2f  %8.2f  = %.1f frames/s (goal 30)\n",
              ms(kFull), cpu(kFull), 1000.0 / ms(kFull));
  return 0;
}
