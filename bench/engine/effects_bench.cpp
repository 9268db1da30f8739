// Every effect's passes at 1280 x 720 on the GL driver at hand (llvmpipe in CI), headless: one
// Run on a 1280 x 720 RGBA16F input per iteration, waited for, in ms. The blur also runs
// horizontal then vertical on an RGBA8 image beside OpenCV's 9 x 9 GaussianBlur on the CPU on
// the same image; the ratio is printed at the end (above 1: ours is faster).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "bench/engine/bench_device.hpp"
#include "bench/engine/bench_rates.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/deferredrenderer.hpp"
#include "engine/effects.hpp"
#include "engine/effects_multipass.hpp"
#include "engine/engine.hpp"
#include "engine/rendertargetpool.hpp"
#include "shaders/embedded.hpp"

namespace {

const tU32 kWidth = 1280, kHeight = 720;

void Engine() {
  static tEngine* engine = [] {
    tEngine* e = new tEngine();
    e->OpenWindow(tWindow_Headless, tEngineSize{kWidth, kHeight}, 0);
    fprintf(stderr, "renderer: %s\n", g_graphics->GetDevice()->Renderer());
    return e;
  }();
  (void)engine;
}

// The same pseudo-random RGBA8 image for both sides.
const std::vector<tU8>& ImageBytes() {
  static const std::vector<tU8> bytes = tBenchNoiseBytes(size_t(kWidth) * kHeight * 4);
  return bytes;
}

// A pool target of that format holding the image, kept for the whole run.
tTexture2dDx11* Input(tU32 format) {
  static std::map<tU32, tTexture2dDx11*> inputs;
  auto found = inputs.find(format);
  if (found != inputs.end()) return found->second;
  Engine();
  tTexture2dDx11* upload =
      g_graphics->AddTexture2d(kWidth, kHeight, tTexture_NoMips, tTexFormat_RGBA8);
  g_graphics->UpdateTexture2d(upload, ImageBytes().data());
  tTexture2dDx11* t = g_renderTargetPool->AcquireTarget(kWidth, kHeight, format, false);
  tRenderState& s = g_graphics->FreshRenderState();
  s.vertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
  s.samplers[0] = tEffectSampler_Point;
  tIEffect::RenderQuad(t, upload, nullptr);
  g_graphics->RemoveTexture2d(upload);
  inputs[format] = t;
  return t;
}

// One Run of effect on input (given count times) in the state Process gives it.
void RunOnce(tIEffect& effect, tTexture2dDx11* input, tU32 count) {
  static const tI32 size[2] = {tI32(kWidth), tI32(kHeight)};
  tRenderState& s = g_graphics->FreshRenderState();
  s.vertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
  g_graphics->PushRenderState();
  tTexture2dDx11* in[2] = {input, input};
  for (tU32 i = 0; i < count; ++i) s.samplers[i] = tEffectSampler_Point;
  s.textures[2] = g_deferredRenderer->GetPositionTarget();
  s.textures[3] = g_deferredRenderer->GetNormalTarget();
  tTexture2dDx11* out = effect.Run(0.5f, in, count, size);
  g_graphics->PopRenderState();
  g_renderTargetPool->Release(out);
}

struct tEffectCase {
  const char* name;
  std::function<tIEffect*()> make;
  tU32 inputs;
};

std::vector<tEffectCase>& Cases() {
  static std::vector<tEffectCase> cases = {
      {"Blur",
       [] {
         auto* e = new tBlurEffect();
         e->distance = tVector2(1, 0);
         return e;
       },
       1},
      {"Merge", [] { return new tMergeEffect(); }, 2},
      {"Adjust", [] { return new tAdjustEffect(); }, 1},
      {"RadialBlur", [] { return new tRadialBlurEffect(); }, 1},
      {"Fog", [] { return new tFogEffect(); }, 1},
      {"Save",
       [] {
         // The copy goes into a render target of its own, as a render-target operator's.
         static tTexture2dDx11* target =
             g_graphics->AddTexture2d(kWidth, kHeight, tTexture_RenderTarget, tTexFormat_RGBA16F);
         auto* e = new tSaveEffect();
         e->saveTarget = target;
         return e;
       },
       1},
      {"Downsample", [] { return new tDownsampleEffect(); }, 1},
      {"Fxaa", [] { return new tFxaaEffect(); }, 1},
      {"Halo", [] { return new tHaloEffect(); }, 1},
      {"Debug", [] { return new tDebugEffect(); }, 1},
      {"Noise", [] { return new tNoiseEffect(); }, 1},
      {"Hdr", [] { return new tHdrEffect(); }, 1},
      {"Dof2", [] { return new tDof2Effect(); }, 1},
      {"Ssao2", [] { return new tSsao2Effect(); }, 1},
  };
  return cases;
}

void BM_Effect(benchmark::State& state, tU32 index) {
  Engine();
  const tEffectCase& c = Cases()[index];
  std::unique_ptr<tIEffect> effect(c.make());
  tTexture2dDx11* input = Input(tTexFormat_RGBA16F);
  RunOnce(*effect, input, c.inputs);  // the pool makes its targets
  tBenchFinish();
  for (auto _ : state) {
    RunOnce(*effect, input, c.inputs);
    tBenchFinish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Both directions of the blur on the RGBA8 image: the 9 x 9 Gaussian of the comparison.
void BM_BlurBothDirections(benchmark::State& state) {
  Engine();
  tTexture2dDx11* input = Input(tTexFormat_RGBA8);
  tBlurEffect horizontal, vertical;
  horizontal.distance = tVector2(1, 0);
  vertical.distance = tVector2(0, 1);
  auto run = [&] {
    static const tI32 size[2] = {tI32(kWidth), tI32(kHeight)};
    tRenderState& s = g_graphics->FreshRenderState();
    s.vertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
    g_graphics->PushRenderState();
    tTexture2dDx11* in[1] = {input};
    tTexture2dDx11* h = horizontal.Run(0, in, 1, size);
    in[0] = h;
    tTexture2dDx11* v = vertical.Run(0, in, 1, size);
    g_graphics->PopRenderState();
    g_renderTargetPool->Release(h);
    g_renderTargetPool->Release(v);
    tBenchFinish();
  };
  run();
  for (auto _ : state) run();
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// The same blur on the CPU: the folded kernel's weights are a Gaussian of sigma about 1.73
// (binomial of order 12) over 9 taps.
void BM_OpenCvGaussianBlur(benchmark::State& state) {
  cv::Mat src(int(kHeight), int(kWidth), CV_8UC4, const_cast<tU8*>(ImageBytes().data()));
  cv::Mat dst;
  for (auto _ : state) {
    cv::GaussianBlur(src, dst, cv::Size(9, 9), 1.7320508, 1.7320508, cv::BORDER_REPLICATE);
    benchmark::DoNotOptimize(dst.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  for (tU32 i = 0; i < Cases().size(); ++i)
    benchmark::RegisterBenchmark((std::string("BM_Effect/") + Cases()[i].name).c_str(), BM_Effect,
                                 i)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("BM_BlurBothDirections", BM_BlurBothDirections)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("BM_OpenCvGaussianBlur", BM_OpenCvGaussianBlur)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  tBenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n%u x %u, %s; ms per pass:\n", kWidth, kHeight,
              g_graphics ? g_graphics->GetDevice()->Renderer() : "no device");
  for (const auto& r : reporter.rate)
    std::printf("  %-28s %9.3f ms\n", r.first.c_str(), 1e3 / r.second);
  std::printf(
      "blur 9 x 9 on RGBA8, ours (GPU, both directions) against OpenCV GaussianBlur (CPU, %d "
      "threads), passes/s, above 1 means we are faster:\n",
      cv::getNumThreads());
  reporter.PrintRatio("BM_BlurBothDirections/real_time", "BM_OpenCvGaussianBlur/real_time");
  return 0;
}
