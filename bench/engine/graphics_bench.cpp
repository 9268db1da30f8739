// Device-layer figures on the GL driver at hand (llvmpipe in CI), headless: texture upload and
// read-back throughput for 1024 x 1024 RGBA8 and RGBA16F, and the cost of an empty frame
// (BeginFrame + Clear + EndFrame) at 1280 x 720. Wall-clock times: the GPU work is waited for.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "bench_device.hpp"
#include "engine/graphics_dx11.hpp"

namespace {

tGraphicsDx11* Device() { return tBenchDevice(1280, 720); }

void Finish() { tBenchFinish(); }

const tU32 kSide = 1024;

void BM_Upload(benchmark::State& state) {
  tU32 format = tU32(state.range(0));
  tTexture2dDx11* t = Device()->AddTexture2d(kSide, kSide, tTexture_NoMips, format);
  std::vector<tU8> pixels(size_t(kSide) * kSide * t->bytesPerPixel, 0x5A);
  for (auto _ : state) {
    Device()->UpdateTexture2d(t, pixels.data());
    Finish();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
  Device()->RemoveTexture2d(t);
}
BENCHMARK(BM_Upload)
    ->Arg(tTexFormat_RGBA8)
    ->Arg(tTexFormat_RGBA16F)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Read-back through a staging copy kept between reads, as ReadTexture2d does.
void BM_ReadBack(benchmark::State& state) {
  tU32 format = tU32(state.range(0));
  tTexture2dDx11* t = Device()->AddTexture2d(kSide, kSide, tTexture_RenderTarget, format);
  Device()->GetRenderState().renderTargets[0] = t;
  Device()->Clear(tClear_Colour, tColor(10, 20, 30, 40));
  tGpu::tTexture2dDesc d = t->texture->Desc();
  d.usage = tGpu::kUsageStaging;
  d.bindFlags = 0;
  d.cpuAccess = tGpu::kCpuRead;
  tGpu::tTexture2d* staging = nullptr;
  Device()->GetDevice()->CreateTexture2d(d, nullptr, &staging);
  std::vector<tU8> out(size_t(kSide) * kSide * t->bytesPerPixel);
  tGpu::tContext* ctx = Device()->GetContext();
  for (auto _ : state) {
    ctx->CopyResource(staging, t->texture);
    tGpu::tMapped m;
    ctx->Map(staging, 0, tGpu::kMapRead, &m);
    memcpy(out.data(), m.data, out.size());
    ctx->Unmap(staging, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
  staging->Release();
  Device()->FreshRenderState();
  Device()->RemoveTexture2d(t);
}
BENCHMARK(BM_ReadBack)
    ->Arg(tTexFormat_RGBA8)
    ->Arg(tTexFormat_RGBA16F)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The device layer's own read-back into packed pixels (RGBA8 only).
void BM_ReadTexture2d(benchmark::State& state) {
  tTexture2dDx11* t = Device()->AddTexture2d(kSide, kSide, tTexture_RenderTarget, tTexFormat_RGBA8);
  tArray<tU32> pixels;
  for (auto _ : state) {
    Device()->ReadTexture2d(t, pixels);
    benchmark::DoNotOptimize(pixels.Data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSide * kSide * 4);
  Device()->RemoveTexture2d(t);
}
BENCHMARK(BM_ReadTexture2d)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmptyFrame1280x720(benchmark::State& state) {
  Device()->FreshRenderState();
  for (auto _ : state) {
    Device()->BeginFrame();
    Device()->Clear(tClear_Colour | tClear_Depth, tColor(30, 60, 90, 255));
    Device()->EndFrame();
  }
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EmptyFrame1280x720)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

TAVRIN_BENCHMARK_MAIN()
