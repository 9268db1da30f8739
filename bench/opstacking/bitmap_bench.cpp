// Bitmap operators on the GL driver at hand (llvmpipe in CI), headless, each exec waited for:
// a 1024 x 1024 Perlin of 8 octaves beside the same size computed on the CPU with libnoise's
// Perlin module (8 octaves, mapped to the same two colours), and a 1024 x 1024 blur of 10
// iterations of a 9-texel box beside OpenCV's box filter run 10 times in each direction. The
// ratios are printed at the end (passes per second, above 1: ours is faster; the goal is 0.5).
#include <benchmark/benchmark.h>
#include <libnoise/noise.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <vector>

#include "bench/engine/bench_device.hpp"
#include "bench/engine/bench_rates.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/engine.hpp"
#include "opstacking/bitmap/bitmapops.hpp"

namespace {

constexpr tI32 kSize = 1024;
constexpr tU32 kColor0 = 0xff2060c0u, kColor1 = 0xff80f0ffu;

void Engine() {
  static tEngine* engine = [] {
    tEngine* e = new tEngine();
    e->OpenWindow(tWindow_Headless, tEngineSize{64, 64}, 0);
    fprintf(stderr, "renderer: %s\n", g_graphics->GetDevice()->Renderer());
    return e;
  }();
  (void)engine;
}

void BM_PerlinExec(benchmark::State& state) {
  Engine();
  tIOpResult* result = nullptr;
  auto run = [&] {
    tBmpPerlinOp_Exec(&result, 0.5f, 1.5f, tPoint(kSize, kSize), 8, 2, 0, kColor0, kColor1);
    tBenchFinish();
  };
  run();  // the texture is made once
  for (auto _ : state) run();
  state.SetItemsProcessed(int64_t(state.iterations()));
  delete result;
}

// The same image on one CPU core: libnoise's Perlin at every pixel centre, scaled to the same
// lattice frequency, mapped between the two colours into RGBA8.
void BM_LibnoisePerlin(benchmark::State& state) {
  noise::module::Perlin perlin;
  perlin.SetOctaveCount(8);
  perlin.SetFrequency(2.0);
  perlin.SetPersistence(0.5);
  std::vector<tU32> pixels(size_t(kSize) * kSize);
  auto channel = [](tU32 c, int i) { return float((c >> (8 * i)) & 255u); };
  for (auto _ : state) {
    for (tI32 y = 0; y < kSize; y++) {
      for (tI32 x = 0; x < kSize; x++) {
        double v = perlin.GetValue((x + 0.5) / kSize, (y + 0.5) / kSize, 0.5);
        float t = float(v * 0.75 + 0.5);
        t = t < 0 ? 0 : t > 1 ? 1 : t;
        tU32 p = 0;
        for (int i = 0; i < 4; i++)
          p |= tU32(channel(kColor0, i) + (channel(kColor1, i) - channel(kColor0, i)) * t)
               << (8 * i);
        pixels[size_t(y) * kSize + x] = p;
      }
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// A noise image for the blurs, the same bytes on both sides.
const std::vector<tU8>& ImageBytes() {
  static const std::vector<tU8> bytes = tBenchNoiseBytes(size_t(kSize) * kSize * 4);
  return bytes;
}

// Passes item 9 (10 iterations) with an Amount of 1, a box radius of 1024 / 256 = 4 texels.
void BM_BlurExec(benchmark::State& state) {
  Engine();
  tIOpResult* input = nullptr;
  tBmpOpResult* in = tBmpOpResult::GetOrCreate(&input, kSize, kSize);
  g_graphics->UpdateTexture2d(in->texture, ImageBytes().data());
  tIOpResult* result = nullptr;
  auto run = [&] {
    tBmpBlurOp_Exec(&result, tVector2(1, 1), 1.0f, 9, 1, input);
    tBenchFinish();
  };
  run();
  for (auto _ : state) run();
  state.SetItemsProcessed(int64_t(state.iterations()));
  delete result;
  delete input;
}

void BM_OpenCvBoxBlur(benchmark::State& state) {
  cv::Mat a(kSize, kSize, CV_8UC4, const_cast<tU8*>(ImageBytes().data()));
  cv::Mat b, c;
  for (auto _ : state) {
    a.copyTo(c);
    for (int i = 0; i < 10; i++) {
      cv::blur(c, b, cv::Size(9, 1), cv::Point(-1, -1), cv::BORDER_REPLICATE);
      cv::blur(b, c, cv::Size(1, 9), cv::Point(-1, -1), cv::BORDER_REPLICATE);
    }
    benchmark::DoNotOptimize(c.data);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  for (auto* b : {benchmark::RegisterBenchmark("BM_PerlinExec", BM_PerlinExec),
                  benchmark::RegisterBenchmark("BM_LibnoisePerlin", BM_LibnoisePerlin),
                  benchmark::RegisterBenchmark("BM_BlurExec", BM_BlurExec),
                  benchmark::RegisterBenchmark("BM_OpenCvBoxBlur", BM_OpenCvBoxBlur)})
    b->Unit(benchmark::kMillisecond)->UseRealTime();
  tBenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\n%d x %d, %s; runs per second, above 1 means ours is faster (goal: above 0.5):\n",
              kSize, kSize, g_graphics ? g_graphics->GetDevice()->Renderer() : "no device");
  std::printf("Perlin, 8 octaves: ours (GPU exec) against libnoise (CPU, one thread)\n");
  reporter.PrintRatio("BM_PerlinExec/real_time", "BM_LibnoisePerlin/real_time");
  std::printf(
      "Blur, 10 iterations of a 9-texel box: ours (GPU exec) against OpenCV blur (CPU, "
      "%d threads)\n",
      cv::getNumThreads());
  reporter.PrintRatio("BM_BlurExec/real_time", "BM_OpenCvBoxBlur/real_time");
  return 0;
}
