// Geometry drawn on llvmpipe, headless, and read back: instanced draws larger than the instance
// ring, quad lists beyond 16,384 quads, and indexed static geometry. Every test paints pixels
// that would stay black if the wrong matrices or vertices were used.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/geometry_dx11.hpp"
#include "tests/support/test_shaders.hpp"

namespace {

// Layout 1 positions, moved by the instance matrix when there is one.
const char* const kInstancedVs =
    "struct VertexIn {\n"
    "  float3 position : POSITION0; float2 uv : TEXCOORD0;\n"
    "  float4 r0 : TEXCOORD1; float4 r1 : TEXCOORD2; float4 r2 : TEXCOORD3; float4 r3 : "
    "TEXCOORD4;\n"
    "};\n"
    "struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };\n"
    "VertexOut main(VertexIn i) {\n"
    "  VertexOut o;\n"
    "  o.position = mul(float4(i.position, 1.0), float4x4(i.r0, i.r1, i.r2, i.r3));\n"
    "  o.uv = i.uv;\n"
    "  return o;\n"
    "}\n";
const char* const kPlainVs =
    "struct VertexIn { float3 position : POSITION0; float2 uv : TEXCOORD0; };\n"
    "struct VertexOut { float4 position : SV_Position; float2 uv : TEXCOORD0; };\n"
    "VertexOut main(VertexIn i) {\n"
    "  VertexOut o;\n"
    "  o.position = float4(i.position, 1.0);\n"
    "  o.uv = i.uv;\n"
    "  return o;\n"
    "}\n";
const char* const kWhitePs =
    "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target0 {\n"
    "  return float4(1, 1, 1, 1);\n"
    "}\n";

struct Vertex {  // layout 1
  float x, y, z, u, v;
};

class GeometryDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphics = new tGraphicsDx11();
    g_graphics->OpenWindow(64, 64, tWindow_Headless, 0);
    instancedVs = shaders.Compile(tShader_Vertex, kInstancedVs, "vs_instanced_test.hlsl");
    plainVs = shaders.Compile(tShader_Vertex, kPlainVs, "vs_plain_test.hlsl");
    whitePs = shaders.Compile(tShader_Pixel, kWhitePs, "ps_white_test.hlsl");
  }
  void TearDown() override {
    g_graphics->RemoveTexture2d(target);
    delete g_graphics;
    g_graphics = nullptr;
  }

  // A black w x h target drawn into with no culling, no depth and the given vertex shader.
  void Target(tU32 w, tU32 h, tShaderDx11* vs) {
    target = g_graphics->AddTexture2d(w, h, tTexture_RenderTarget, tTexFormat_RGBA8);
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = target;
    s.depthTarget = nullptr;
    s.depthFlags = 0;
    s.rasterWord = 0;  // no culling
    s.viewport = tRect(0, 0, tI32(w), tI32(h));
    s.vertexShader = vs;
    s.pixelShader = whitePs;
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 255));
  }

  // Pixels of the target that were painted white, and whether pixel i is one of them.
  std::vector<bool> Painted() {
    tArray<tU32> pixels;
    EXPECT_TRUE(g_graphics->ReadTexture2d(target, pixels));
    std::vector<bool> white(pixels.count);
    for (tU32 i = 0; i < pixels.count; ++i) white[i] = (pixels[i] & 0xFFFFFF) == 0xFFFFFF;
    return white;
  }
  static size_t Count(const std::vector<bool>& v) {
    size_t n = 0;
    for (bool b : v) n += b;
    return n;
  }

  // The four corners of pixel (x, y) of a w x h target, shrunk to 80 %, clockwise from the top
  // left; centred on the origin when centred is true.
  static void PixelQuad(Vertex* q, tU32 x, tU32 y, tU32 w, tU32 h, bool centred) {
    float cx = centred ? 0.0f : -1.0f + (2.0f * float(x) + 1.0f) / float(w);
    float cy = centred ? 0.0f : 1.0f - (2.0f * float(y) + 1.0f) / float(h);
    float hx = 0.8f / float(w), hy = 0.8f / float(h);
    q[0] = {cx - hx, cy + hy, 0.5f, 0, 0};
    q[1] = {cx + hx, cy + hy, 0.5f, 1, 0};
    q[2] = {cx + hx, cy - hy, 0.5f, 1, 1};
    q[3] = {cx - hx, cy - hy, 0.5f, 0, 1};
  }

  // Converted at run time; a source that does not convert fails the test.
  tTestShaders shaders{
      [](const char* name, const std::string& log) { ADD_FAILURE() << name << ": " << log; }};
  tShaderDx11* instancedVs = nullptr;
  tShaderDx11* plainVs = nullptr;
  tShaderDx11* whitePs = nullptr;
  tTexture2dDx11* target = nullptr;
};

TEST_F(GeometryDrawTest, HundredThousandInstancesEachPaintTheirOwnPixel) {
  const tU32 w = 400, h = 250, n = w * h;  // one pixel per instance, 100,000
  Target(w, h, instancedVs);
  tGeometryDx11* quad = g_graphics->AddGeometry(1, 1, tPrim_QuadList, nullptr, nullptr);
  void *v, *i;
  g_graphics->BeginLoadGeometry(quad, 4, &v, 0, &i);
  PixelQuad(static_cast<Vertex*>(v), 0, 0, w, h, true);
  g_graphics->EndLoadGeometry(quad, -1);
  std::vector<float> matrices(size_t(n) * 16, 0.0f);
  for (tU32 k = 0; k < n; ++k) {
    float* m = matrices.data() + size_t(k) * 16;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[12] = -1.0f + (2.0f * float(k % w) + 1.0f) / float(w);
    m[13] = 1.0f - (2.0f * float(k / w) + 1.0f) / float(h);
  }
  g_graphics->DrawGeometry(quad, matrices.data(), n);
  std::vector<bool> painted = Painted();
  EXPECT_EQ(Count(painted), size_t(n));
  for (tU32 k : {0u, 65535u, 65536u, 80000u, n - 1}) EXPECT_TRUE(painted[k]) << "instance " << k;
}

TEST_F(GeometryDrawTest, EveryQuadBeyond16384HasItsOwnVertices) {
  const tU32 w = 200, h = 100, n = 20000;  // a particle system's worth of quads
  Target(w, h, plainVs);
  struct Fill {
    static void Run(tGeometryDx11* g, void*) {
      void *v, *i;
      g_graphics->BeginLoadGeometry(g, n * 4, &v, 0, &i);
      for (tU32 k = 0; k < n; ++k)
        PixelQuad(static_cast<Vertex*>(v) + 4 * k, k % w, k / w, w, h, false);
      g_graphics->EndLoadGeometry(g, -1);
    }
  };
  tGeometryDx11* quads =
      g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_QuadList, &Fill::Run, nullptr);
  g_graphics->DrawGeometry(quads, nullptr, 0);
  EXPECT_EQ(g_graphics->GetStatistics()[tStat_Triangles], 2 * n);
  std::vector<bool> painted = Painted();
  EXPECT_EQ(Count(painted), size_t(n));
  for (tU32 k : {0u, 16383u, 16384u, n - 1}) EXPECT_TRUE(painted[k]) << "quad " << k;
}

TEST_F(GeometryDrawTest, IndexedStaticGeometryDrawsItsIndexRange) {
  Target(16, 16, plainVs);
  // A first static load ahead of it, so that its indices do not start at offset 0.
  tGeometryDx11* first =
      g_graphics->AddGeometry(tGeometry_Static | tGeometry_Indexed32, 1, 0, nullptr, nullptr);
  tGeometryDx11* g =
      g_graphics->AddGeometry(tGeometry_Static | tGeometry_Indexed32, 1, 0, nullptr, nullptr);
  for (tGeometryDx11* geometry : {first, g}) {
    void *v, *i;
    g_graphics->BeginLoadGeometry(geometry, 4, &v, 6, &i);
    Vertex* q = static_cast<Vertex*>(v);
    float s = geometry == first ? 0.0f : 1.0f;  // the first one is degenerate
    q[0] = {-s, s, 0.5f, 0, 0};
    q[1] = {s, s, 0.5f, 1, 0};
    q[2] = {s, -s, 0.5f, 1, 1};
    q[3] = {-s, -s, 0.5f, 0, 1};
    const tU32 idx[6] = {0, 1, 2, 0, 2, 3};
    memcpy(i, idx, sizeof idx);
    g_graphics->EndLoadGeometry(geometry, -1);
  }
  EXPECT_EQ(g->indexOffset, 24u);
  EXPECT_EQ(g->vertexOffset, 80u);
  g_graphics->DrawGeometry(g, nullptr, 0);
  EXPECT_EQ(Count(Painted()), 256u);
}

}  // namespace
