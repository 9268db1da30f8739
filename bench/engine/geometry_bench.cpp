// Geometry figures on the GL driver at hand (llvmpipe in CI), headless: dynamic vertex upload
// through the ring (MB/s), and instanced draws through the instance ring (instances per second,
// wall-clock with the GPU work waited for).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "bench_device.hpp"
#include "engine/geometry_dx11.hpp"
#include "tests/support/test_shaders.hpp"

namespace {

tGraphicsDx11* Device() { return tBenchDevice(256, 256); }

void Finish() { tBenchFinish(); }

// One dynamic load of range(0) KiB of 52-byte vertices per iteration.
void BM_DynamicUpload(benchmark::State& state) {
  tGeometryDx11* g =
      Device()->AddGeometry(tGeometry_Dynamic, 0, tPrim_TriangleList, nullptr, nullptr);
  tU32 vertices = tU32(state.range(0)) * 1024 / 52;
  std::vector<tU8> source(size_t(vertices) * 52, 0x3C);
  for (auto _ : state) {
    void *v, *i;
    Device()->BeginLoadGeometry(g, vertices, &v, 0, &i);
    memcpy(v, source.data(), source.size());
    Device()->EndLoadGeometry(g, -1);
  }
  Finish();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
  Device()->RemoveGeometry(g);
}
BENCHMARK(BM_DynamicUpload)->Arg(64)->Arg(1024)->Arg(8192)->UseRealTime();

tShaderDx11* Compile(tU32 type, const char* source, const char* name) {
  static tTestShaders shaders;  // the device keeps using them until the process ends
  Device();
  return shaders.Compile(type, source, name);
}

// Layout 1 positions moved by the instance matrix, painted white.
void UseInstancedShaders() {
  static tShaderDx11* vs =
      Compile(tShader_Vertex,
              "struct VertexIn { float3 position : POSITION0; float2 uv : TEXCOORD0;\n"
              "  float4 r0 : TEXCOORD1; float4 r1 : TEXCOORD2; float4 r2 : TEXCOORD3;\n"
              "  float4 r3 : TEXCOORD4; };\n"
              "float4 main(VertexIn i) : SV_Position {\n"
              "  return mul(float4(i.position, 1.0), float4x4(i.r0, i.r1, i.r2, i.r3));\n"
              "}\n",
              "vs_instanced_bench.hlsl");
  static tShaderDx11* ps =
      Compile(tShader_Pixel, "float4 main(float4 p : SV_Position) : SV_Target0 { return 1; }\n",
              "ps_white_bench.hlsl");
  tRenderState& s = Device()->FreshRenderState();
  s.vertexShader = vs;
  s.pixelShader = ps;
  s.depthFlags = 0;
  s.rasterWord = 0;  // no culling
}

// range(0) instances of a small triangle per draw, one draw per iteration.
void BM_InstancedDraw(benchmark::State& state) {
  UseInstancedShaders();
  tGeometryDx11* g = Device()->AddGeometry(1, 1, tPrim_TriangleList, nullptr, nullptr);
  void *v, *i;
  Device()->BeginLoadGeometry(g, 3, &v, 0, &i);
  const float tri[15] = {0, 0, 0.5f, 0, 0, 0.01f, 0, 0.5f, 1, 0, 0, 0.01f, 0.5f, 0, 1};
  memcpy(v, tri, sizeof tri);
  Device()->EndLoadGeometry(g, -1);
  tU32 count = tU32(state.range(0));
  std::vector<float> matrices(size_t(count) * 16, 0.0f);
  for (tU32 k = 0; k < count; ++k) {
    float* m = matrices.data() + size_t(k) * 16;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = float(k % 100) * 0.02f - 1.0f;
    m[13] = float(k / 100 % 100) * 0.02f - 1.0f;
  }
  for (auto _ : state) {
    Device()->DrawGeometry(g, matrices.data(), count);
    Finish();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * count);
  Device()->RemoveGeometry(g);
}
BENCHMARK(BM_InstancedDraw)->Arg(1000)->Arg(100000)->UseRealTime();

}  // namespace

TAVRIN_BENCHMARK_MAIN()
