// Render states, constant buffers and shaders through the device layer on llvmpipe, headless:
// pixels of triangles drawn with known states, sampler words, D3D-packed constants, the state
// caches and the constant-buffer pool, the shader cache and the hot reload.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "shaders/embedded.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_shaders.hpp"

namespace {

// Draws small triangles or runs compute shaders through g_graphics and reads the results back to
// compare them with hand-computed values. The fixture opens a 64 x 48 headless window and a 32 x
// 32 target. A test clears the target, calls Fresh to get a reset block, overrides the fields
// under study, then calls Draw, which commits the block, and Pixel, which reads the target back.
// The block is shared state that each reset overwrites, so overrides come after Fresh. The reload
// tests add a temporary source tree whose file times they set by hand.
struct CameraConsts {
  float m[5][16];
};

// Pixel shader returning a constant colour (slot 3).
const char* const kColourPs =
    "cbuffer Colour : register(b3) { float4 colour; };\n"
    "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD0) : SV_Target0 { return colour; }\n";

// The vertex buffer and the target are the fixture's to give back; the two shader records are only
// borrowed from the device layer and the test compiler. The constant buffers are members, so they
// are destroyed after TearDown, when g_graphics is already null.
class RenderStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphics = new tGraphicsDx11();
    g_graphics->Initialize();
    g_graphics->OpenWindow(64, 48, tWindow_Headless, 0);
    // Fills five identity matrices: in a row of 16 floats, k % 5 == 0 picks 0, 5, 10 and 15, the
    // diagonal. Test vertices can therefore be given directly in clip space.
    for (int i = 0; i < 5; ++i)
      for (int k = 0; k < 16; ++k) m_camera.consts.m[i][k] = (k % 5 == 0) ? 1.0f : 0.0f;
    m_vs = g_graphics->LoadVertexShader(tSHADER(vs_quad));
    m_colourPs = m_shaders.Compile(tShader_Pixel, kColourPs, "ps_colour_test.hlsl");
    m_target = g_graphics->AddTexture2d(32, 32, tTexture_RenderTarget, tTexFormat_RGBA8);
  }
  void TearDown() override {
    // The vertex buffer came straight from the device and not from the device layer's own calls,
    // so it is released here, before the layer is deleted.
    if (m_vertices) m_vertices->Release();
    if (!g_graphics) return;  // the test destroyed the device layer itself
    g_graphics->RemoveTexture2d(m_target);
    delete g_graphics;
    g_graphics = nullptr;
  }

  const tU32* Stats() const { return g_graphics->GetStatistics(); }

  // A fresh block drawing the colour shader into the 32 x 32 target.
  tRenderState& Fresh(float r, float g, float b, float a) {
    // This resets the one current block, so anything a test set earlier is lost. The reference
    // stays good for overriding fields up to the draw.
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = m_target;
    s.depthTarget = nullptr;
    s.viewport = tRect(0, 0, 32, 32);
    s.vertexShader = m_vs;
    s.pixelShader = m_colourPs;
    s.constantBuffers[0] = &m_camera;
    m_colour.consts[0] = r;
    m_colour.consts[1] = g;
    m_colour.consts[2] = b;
    m_colour.consts[3] = a;
    // The block keeps the address of m_colour, not its values. A test may change m_colour.consts
    // after this call and the next Draw sends the new numbers. Tests with their own pixel shaders
    // reuse this slot for texture coordinates, a mip level or a comparison reference.
    s.constantBuffers[3] = &m_colour;
    return s;
  }

  // Commits the next block and draws triangles of (x, y, z, u, v) vertices with layout 1.
  void Draw(const std::vector<float>& vertices) {
    // The buffer of the previous draw is kept until the next one or until TearDown, so each Draw
    // replaces it here. The null assignment matters for the empty path and for a failed creation,
    // as TearDown would otherwise release the same buffer twice.
    if (m_vertices) m_vertices->Release();
    m_vertices = nullptr;
    // With no vertices the call still commits the block and sets layout and topology, so a test
    // can bind buffers of its own and issue the draw itself.
    if (vertices.empty()) {
      g_graphics->ApplyRenderState();
      g_graphics->GetContext()->SetInputLayout(g_graphics->GetInputLayout(1));
      g_graphics->GetContext()->SetTopology(tGpu::kTopologyTriangleList);
      return;
    }
    tGpu::tBufferDesc d = {
        tU32(vertices.size() * 4), tGpu::kUsageDefault, tGpu::kBindVertexBuffer, 0, 0, 0};
    // A failed assertion returns from Draw only, not from the calling test, which then goes on to
    // read a target nothing was drawn into.
    ASSERT_EQ(g_graphics->GetDevice()->CreateBuffer(d, vertices.data(), &m_vertices), tGpu::kOk);
    g_graphics->ApplyRenderState();
    tGpu::tContext* ctx = g_graphics->GetContext();
    // A vertex is five floats, 20 bytes. A triangle is 15 floats: a 60-byte buffer, and 15 / 5 = 3
    // vertices in the draw call below.
    const tU32 stride = 20, offset = 0;
    ctx->SetInputLayout(g_graphics->GetInputLayout(1));
    ctx->SetVertexBuffers(0, 1, &m_vertices, &stride, &offset);
    ctx->SetTopology(tGpu::kTopologyTriangleList);
    ctx->Draw(tU32(vertices.size() / 5), 0);
  }

  // The base order is bottom left, top, bottom right, which is clockwise with y pointing up.
  // Swapping the second and third vertices turns the winding round without moving the shape, so
  // both versions cover pixel (16, 16).
  static std::vector<float> Triangle(bool clockwise, float z) {
    std::vector<float> v = {-0.5f, -0.5f, z, 0, 0, 0.0f, 0.5f, z, 0, 0, 0.5f, -0.5f, z, 0, 0};
    if (!clockwise)
      for (int k = 0; k < 5; ++k) std::swap(v[5 + k], v[10 + k]);
    return v;
  }
  // Both triangles are clockwise, so they survive the default culling of back faces. The texture
  // coordinates put v = 0 at the top edge, where y is 1.
  static std::vector<float> FullQuad(float z = 0.5f) {
    return {-1, -1, z, 0, 1, -1, 1, z, 0, 0, 1, 1,  z, 1, 0,
            -1, -1, z, 0, 1, 1,  1, z, 1, 0, 1, -1, z, 1, 1};
  }

  // Copies the whole texture back for each call and indexes it by row, y * width + x. A failed
  // read is recorded as a test failure, and an empty result gives 0 instead of an access past the
  // end.
  tU32 Pixel(tTexture2dDx11* t, tU32 x, tU32 y) {
    tArray<tU32> pixels;
    EXPECT_TRUE(g_graphics->ReadTexture2d(t, pixels));
    return pixels.count ? pixels[y * t->width + x] : 0;
  }
  // Channel 0 is the lowest byte, red, and channel 3 the highest, alpha. For 0xFFFF0000, opaque
  // blue, channels 0 to 3 give 0, 0, 255, 255.
  static int Channel(tU32 pixel, int c) { return int((pixel >> (8 * c)) & 0xFF); }

  // Goes through a reset block of its own, so it has to run before Fresh; called afterwards it
  // would wipe the shaders and overrides of the coming draw.
  void ClearTarget(const tColor& c) {
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = m_target;
    s.depthTarget = nullptr;
    g_graphics->Clear(tClear_Colour, c);
  }

  tConstBufferDx11<CameraConsts, tStage_Pixel | tStage_Vertex> m_camera;
  tConstBufferDx11<float[4], tStage_Pixel> m_colour;
  // Converted at run time; a source that does not convert fails the test.
  tTestShaders m_shaders{
      [](const char* name, const std::string& log) { ADD_FAILURE() << name << ": " << log; }};
  tShaderDx11* m_vs = nullptr;
  tShaderDx11* m_colourPs = nullptr;
  tTexture2dDx11* m_target = nullptr;
  tGpu::tBuffer* m_vertices = nullptr;
};

// ---- rasterizer, depth, blend, scissor, viewport
// -------------------------------------------------

TEST_F(RenderStateTest, ClockwiseFacesFrontAndCullModesChooseTheFaces) {
  // Clockwise is the front: cull 1 removes the clockwise triangle and keeps the other, cull 2 does
  // the opposite, and 0 keeps both. A removed triangle leaves the cleared 0 in the pixel.
  const struct {
    bool clockwise;
    tU32 cull;  // the stored value: 0 none, 1 front, 2 back
    bool drawn;
  } cases[] = {{true, 0, true},  {true, 1, false}, {true, 2, true},
               {false, 0, true}, {false, 1, true}, {false, 2, false}};
  for (const auto& c : cases) {
    ClearTarget(tColor(0, 0, 0, 0));
    tRenderState& s = Fresh(1, 0, 0, 1);
    s.rasterWord = c.cull;
    Draw(Triangle(c.clockwise, 0.5f));
    EXPECT_EQ(Pixel(m_target, 16, 16), c.drawn ? 0xFF0000FFu : 0u)
        << "clockwise " << c.clockwise << " cull " << c.cull;
  }
}

TEST_F(RenderStateTest, DepthFunctionsTestAndWriteAgainstTheDepthTarget) {
  // The depth texture has the size of the colour target because the two are bound together.
  tTexture2dDx11* depth = g_graphics->AddTexture2d(32, 32, 0, tTexFormat_Depth);
  const struct {
    tU32 depthWord;  // function - 1
    tU8 depthFlags;
    // With "less", red at 0.25 beats the cleared 1 and stores 0.25, then green at 0.75 fails
    // against it. With "greater", neither 0.25 nor 0.75 is above 1, so the colour clear remains.
    tU32 expected;                      // red near triangle first, then green far one
  } cases[] = {{1, 0x5, 0xFF0000FFu},   // less: the far one fails
               {3, 0x5, 0xFF0000FFu},   // less-equal likewise
               {4, 0x5, 0u},            // greater: nothing beats the cleared depth 1
               {1, 0x0, 0xFF00FF00u},   // no test: the last one wins
               {7, 0x1, 0xFF00FF00u}};  // always, no writes
  for (const auto& c : cases) {
    tRenderState& clear = g_graphics->FreshRenderState();
    clear.renderTargets[0] = m_target;
    clear.depthTarget = depth;
    // Colour and depth are both cleared for each case, since depth left by the case before would
    // decide the first triangle of this one.
    g_graphics->Clear(tClear_Colour | tClear_Depth, tColor(0, 0, 0, 0));
    tRenderState& s = Fresh(1, 0, 0, 1);
    s.depthTarget = depth;
    s.depthWord = c.depthWord;
    s.depthFlags = c.depthFlags;
    Draw(Triangle(true, 0.25f));
    // Only the constants change between the two draws; the block and its depth settings stay.
    // Green shows up only if the second Draw commits the constants anew.
    m_colour.consts[0] = 0;
    m_colour.consts[1] = 1;
    Draw(Triangle(true, 0.75f));
    EXPECT_EQ(Pixel(m_target, 16, 16), c.expected) << "depth word " << c.depthWord;
  }
  g_graphics->RemoveTexture2d(depth);
}

TEST_F(RenderStateTest, BlendModesCombineSourceAndTarget) {
  // The source is (1, 0, 0, 0.5) over a target of (0, 0, 1, 0). Alpha blending gives red 1 x 0.5
  // and blue 1 x (1 - 0.5), both about 128. An alpha word of 0xFFFF makes alpha follow the colour
  // word, so 0.5 x 0.5 = 0.25, about 64; the word 0 takes the source alpha as it is, about 128.
  const struct {
    tU16 blend, alphaBlend;
    int rgba[4];
  } cases[] = {
      {0, 0xFFFF, {255, 0, 0, 128}},        // off: the source as it is
      {0x165, 0xFFFF, {128, 0, 128, 64}},   // alpha blend; alpha a*a + 0
      {0x165, 0, {128, 0, 128, 128}},       // alpha one, zero, add
      {0x122, 0xFFFF, {255, 0, 255, 128}},  // one, one, add
      {0x532, 0xFFFF, {255, 0, 255, 128}},  // max of source colour and one
  };
  for (const auto& c : cases) {
    // The target alpha is cleared to 0 so that the expected alpha comes from the source term
    // alone.
    ClearTarget(tColor(0, 0, 255, 0));
    tRenderState& s = Fresh(1, 0, 0, 0.5f);
    s.blendMode = c.blend;
    s.alphaBlendMode = c.alphaBlend;
    Draw(Triangle(true, 0.5f));
    tU32 p = Pixel(m_target, 16, 16);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(Channel(p, k), c.rgba[k], 1) << "blend " << c.blend << " channel " << k;
  }
}

TEST_F(RenderStateTest, ColourWriteOffKeepsTheTarget) {
  ClearTarget(tColor(0, 0, 255, 255));
  tRenderState& s = Fresh(1, 0, 0, 1);
  // Set after both resets, so the clear to blue is still written and only the red triangle is held
  // back.
  s.colourWrite = 0;
  Draw(Triangle(true, 0.5f));
  EXPECT_EQ(Pixel(m_target, 16, 16), 0xFFFF0000u);
}

TEST_F(RenderStateTest, ScissorLimitsDrawingOnlyWhenSwitchedOn) {
  // The rectangle is the same in both rounds and only the switch differs. With 0 the quad must
  // fill the target in spite of the rectangle.
  for (tU8 flags : {tU8(0), tU8(1)}) {
    ClearTarget(tColor(0, 0, 0, 0));
    tRenderState& s = Fresh(1, 0, 0, 1);
    s.rasterFlags = flags;
    // The values are left, top, right and bottom. Pixel (20, 20) tells this apart from a position
    // with a size: it is past the right edge 16, but would be inside a 16-wide box starting at 8.
    s.scissor = tRect(8, 8, 16, 16);
    Draw(FullQuad());
    EXPECT_EQ(Pixel(m_target, 10, 10), 0xFF0000FFu);
    EXPECT_EQ(Pixel(m_target, 4, 4), flags ? 0u : 0xFF0000FFu);
    EXPECT_EQ(Pixel(m_target, 20, 20), flags ? 0u : 0xFF0000FFu);
  }
}

TEST_F(RenderStateTest, ZeroViewportCoversTheBackBufferSize) {
  // The texture is as large as the window, 64 x 48, so a viewport that falls back to the back
  // buffer's size fills it exactly.
  tTexture2dDx11* big = g_graphics->AddTexture2d(64, 48, tTexture_RenderTarget, tTexFormat_RGBA8);
  const struct {
    tRect viewport;
    tU32 right, bottom;  // pixels drawn below these
  } cases[] = {{tRect(0, 0, 0, 0), 64, 48}, {tRect(0, 0, 32, 24), 32, 24}};
  for (const auto& c : cases) {
    tRenderState& clear = g_graphics->FreshRenderState();
    clear.renderTargets[0] = big;
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 0));
    tRenderState& s = Fresh(1, 0, 0, 1);
    s.renderTargets[0] = big;
    s.viewport = c.viewport;
    Draw(FullQuad());
    tArray<tU32> pixels;
    ASSERT_TRUE(g_graphics->ReadTexture2d(big, pixels));
    tU32 drawn = 0;
    for (tU32 y = 0; y < 48; ++y)
      for (tU32 x = 0; x < 64; ++x) drawn += pixels[y * 64 + x] == 0xFF0000FFu;
    // The count and the corner check work together: 32 x 24 must give 768 red pixels, and the last
    // pixel inside the expected area must be one of them. A region of the right size in the wrong
    // place fails the second check.
    EXPECT_EQ(drawn, c.right * c.bottom);
    EXPECT_EQ(pixels[(c.bottom - 1) * 64 + c.right - 1], 0xFF0000FFu);
  }
  g_graphics->RemoveTexture2d(big);
}

TEST_F(RenderStateTest, IndexedDrawsStartAtTheGivenIndexIn16And32Bits) {
  // Four corners of the left half; indices after a two-index offset, 16 and 32 bits.
  const std::vector<float> corners = {-1, -1, 0.5f, 0, 0, -1, 1,  0.5f, 0, 0,
                                      0,  1,  0.5f, 0, 0, 0,  -1, 0.5f, 0, 0};
  // The two leading 9s point past the four corners, so a draw that ignored the start index would
  // fetch vertices that are not there. The six after them form the triangles 0-1-2 and 0-2-3.
  const tU16 indices16[8] = {9, 9, 0, 1, 2, 0, 2, 3};
  const tU32 indices32[8] = {9, 9, 0, 1, 2, 0, 2, 3};
  for (tU32 bytes : {2u, 4u}) {
    ClearTarget(tColor(0, 0, 0, 0));
    Fresh(1, 0, 0, 1);
    Draw({});  // commits and sets the layout; draws nothing
    tGpu::tBuffer* vb = nullptr;
    tGpu::tBuffer* ib = nullptr;
    tGpu::tBufferDesc d = {
        tU32(corners.size() * 4), tGpu::kUsageDefault, tGpu::kBindVertexBuffer, 0, 0, 0};
    ASSERT_EQ(g_graphics->GetDevice()->CreateBuffer(d, corners.data(), &vb), tGpu::kOk);
    d.byteWidth = 8 * bytes;
    d.bindFlags = tGpu::kBindIndexBuffer;
    // The cast gives both branches of the conditional a common pointer type; the 16-bit and 32-bit
    // arrays have none of their own.
    ASSERT_EQ(g_graphics->GetDevice()->CreateBuffer(
                  d, bytes == 2 ? static_cast<const void*>(indices16) : indices32, &ib),
              tGpu::kOk);
    tGpu::tContext* ctx = g_graphics->GetContext();
    const tU32 stride = 20, offset = 0;
    ctx->SetVertexBuffers(0, 1, &vb, &stride, &offset);
    ctx->SetIndexBuffer(ib, bytes, 0);
    // Six indices starting at the third one. The offset counts indices, not bytes, so the same 2
    // works for both widths.
    ctx->DrawIndexed(6, 2, 0);
    // One pixel per triangle: (4, 4) lies in 0-1-2 and (12, 28) in 0-2-3, on either side of their
    // shared diagonal. Pixel (20, 16) is in the right half, which must stay clear.
    EXPECT_EQ(Pixel(m_target, 4, 4), 0xFF0000FFu) << bytes;
    EXPECT_EQ(Pixel(m_target, 12, 28), 0xFF0000FFu) << bytes;
    EXPECT_EQ(Pixel(m_target, 20, 16), 0u) << bytes;
    ctx->SetIndexBuffer(nullptr, 2, 0);
    vb->Release();
    ib->Release();
  }
}

TEST_F(RenderStateTest, LayoutZeroReadsTheMeshVertexAndInstanceRows) {
  // The output colour mixes several inputs so that a wrong offset shows: colour times id, plus the
  // difference of the two normals. The position is a row vector times the four instance rows, so
  // the translation sits in the last row.
  const char* vs =
      "struct In { float3 p : POSITION0; float id : POSITION1; float3 n : NORMAL0;\n"
      "  float2 uv : TEXCOORD0; float4 c : COLOR0; float3 fn : NORMAL1; float4 r0 : TEXCOORD1;\n"
      "  float4 r1 : TEXCOORD2; float4 r2 : TEXCOORD3; float4 r3 : TEXCOORD4; };\n"
      "struct Out { float4 pos : SV_Position; float4 c : COLOR0; };\n"
      "Out main(In i) { Out o; float4x4 w = float4x4(i.r0, i.r1, i.r2, i.r3);\n"
      "  o.pos = mul(float4(i.p, 1), w); o.c = i.c * i.id + float4(i.fn - i.n, 0); return o; }\n";
  const char* ps =
      "float4 main(float4 p : SV_Position, float4 c : COLOR0) : SV_Target0 { return c; }\n";
  tShaderDx11* v = m_shaders.Compile(tShader_Vertex, vs, "vs_layout0_test.hlsl");
  tShaderDx11* p = m_shaders.Compile(tShader_Pixel, ps, "ps_layout0_test.hlsl");
  ASSERT_TRUE(v && p);
  // Three 52-byte vertices of a small clockwise triangle around the origin.
  struct Vertex {
    float p[3], id, n[3], uv[2];
    tU8 c[4];
    float fn[3];
  };
  // The size is 9 floats, 4 colour bytes and 3 more floats: 36 + 4 + 12 = 52. It has to agree with
  // the stride given below, or the second vertex would be read from the wrong place.
  static_assert(sizeof(Vertex) == 52, "mesh vertex");
  Vertex verts[3] = {{{-0.2f, -0.2f, 0.5f}, 1, {0, 0, 0}, {0, 0}, {0, 255, 0, 255}, {0, 0, 0}},
                     {{0.0f, 0.2f, 0.5f}, 1, {0, 0, 0}, {0, 0}, {0, 255, 0, 255}, {0, 0, 0}},
                     {{0.2f, -0.2f, 0.5f}, 1, {0, 0, 0}, {0, 0}, {0, 255, 0, 255}, {0, 0, 0}}};
  // Both normals get the same non-zero z, so they cancel in the shader. Reading either from a
  // wrong offset would leave a remainder in the blue channel.
  verts[0].n[2] = verts[1].n[2] = verts[2].n[2] = 0.5f;
  verts[0].fn[2] = verts[1].fn[2] = verts[2].fn[2] = 0.5f;  // fn - n = 0
  verts[0].c[0] = verts[1].c[0] = verts[2].c[0] = 255;      // red first
  // Two identity matrices whose fourth rows move x by -0.5 and +0.5. Each is 16 floats, the
  // 64-byte stride of the second stream.
  float instances[2][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.5f, 0, 0, 1},
                            {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1}};
  tGpu::tDevice* dev = g_graphics->GetDevice();
  tGpu::tBuffer* vb[2] = {nullptr, nullptr};
  tGpu::tBufferDesc d = {sizeof verts, tGpu::kUsageDefault, tGpu::kBindVertexBuffer, 0, 0, 0};
  ASSERT_EQ(dev->CreateBuffer(d, verts, &vb[0]), tGpu::kOk);
  d.byteWidth = sizeof instances;
  ASSERT_EQ(dev->CreateBuffer(d, instances, &vb[1]), tGpu::kOk);
  ClearTarget(tColor(0, 0, 0, 0));
  tRenderState& s = Fresh(0, 0, 0, 0);
  s.vertexShader = v;
  s.pixelShader = p;
  // The block has to be committed by hand here, after the shaders are set, because the draw goes
  // straight to the context instead of through Draw.
  g_graphics->ApplyRenderState();
  tGpu::tContext* ctx = g_graphics->GetContext();
  const tU32 strides[2] = {52, 64}, offsets[2] = {0, 0};
  ctx->SetInputLayout(g_graphics->GetInputLayout(0));
  ctx->SetVertexBuffers(0, 2, vb, strides, offsets);
  ctx->SetTopology(tGpu::kTopologyTriangleList);
  ctx->DrawInstanced(3, 2, 0, 0);
  // Red and green are 255 and blue is 0, so the pixel is opaque yellow. The triangle is 0.2 to
  // each side of its centre and the centres are 1 apart, which leaves the middle pixel clear.
  EXPECT_EQ(Pixel(m_target, 8, 16), 0xFF00FFFFu);   // instance 0, x = -0.5
  EXPECT_EQ(Pixel(m_target, 24, 16), 0xFF00FFFFu);  // instance 1, x = +0.5
  EXPECT_EQ(Pixel(m_target, 16, 16), 0u);
  vb[0]->Release();
  vb[1]->Release();
}

// ---- samplers
// ------------------------------------------------------------------------------------

TEST_F(RenderStateTest, SamplerWordsChooseFilterAndAddressing) {
  const char* ps =
      "Texture2D tex : register(t0); SamplerState smp : register(s0);\n"
      "cbuffer At : register(b3) { float2 uv; float2 unused; };\n"
      "float4 main(float4 p : SV_Position) : SV_Target0 { return tex.SampleLevel(smp, uv, 0); }\n";
  tShaderDx11* sample = m_shaders.Compile(tShader_Pixel, ps, "ps_sample_test.hlsl");
  ASSERT_TRUE(sample);
  // 4 x 4 texels: red = 60 x + 10, green = 60 y + 10.
  tTexture2dDx11* tex = g_graphics->AddTexture2d(4, 4, tTexture_NoMips, tTexFormat_RGBA8);
  tU32 texels[16];
  for (tU32 y = 0; y < 4; ++y)
    for (tU32 x = 0; x < 4; ++x)
      texels[y * 4 + x] = (60 * x + 10) | (60 * y + 10) << 8 | 255u << 24;
  g_graphics->UpdateTexture2d(tex, texels);
  // Texels hold 10, 70, 130 and 190 along each axis. At 0.25 the position is 0.25 x 4 - 0.5 = 0.5,
  // halfway between 10 and 70: 40. For 1.375, wrapping gives 0.375, the centre of texel 1 (70);
  // mirroring gives 0.625, the centre of texel 2 (130); clamping gives the last texel (190).
  const struct {
    tU32 word;
    float u, v;
    int red, green;
  } cases[] = {
      {0x01, 0.3f, 0.8f, 70, 190},        // point, clamp
      {0x02, 0.25f, 0.25f, 40, 40},       // bilinear between texels 0 and 1
      {0xC2, 1.375f, 1.375f, 190, 190},   // the default word clamps
      {0x32, 1.375f, -0.625f, 70, 70},    // wrap on U and V
      {0x302, 1.375f, 1.375f, 130, 130},  // mirror on U and V
      {0x212, 1.375f, 1.375f, 70, 130},   // wrap U, mirror V
      {0x312, 1.375f, 1.375f, 70, 130},   // wrap wins over mirror on U
      {0x05, 0.2f, 0.2f, 10, 10},         // point wins over trilinear (bilinear: 28)
  };
  for (const auto& c : cases) {
    ClearTarget(tColor(0, 0, 0, 0));
    // The first two colour constants serve as the shader's uv. The coordinate is the same for the
    // whole quad, so any covered pixel would do for the check.
    tRenderState& s = Fresh(c.u, c.v, 0, 0);
    s.pixelShader = sample;
    s.textures[0] = tex;
    s.samplers[0] = c.word;
    Draw(FullQuad());
    tU32 p = Pixel(m_target, 16, 16);
    EXPECT_NEAR(Channel(p, 0), c.red, 2) << "word " << std::hex << c.word;
    EXPECT_NEAR(Channel(p, 1), c.green, 2) << "word " << std::hex << c.word;
  }
  g_graphics->RemoveTexture2d(tex);
}

TEST_F(RenderStateTest, TrilinearWordBlendsMipLevelsAndWraps) {
  const char* ps =
      "Texture2D tex : register(t0); SamplerState smp : register(s0);\n"
      "cbuffer At : register(b3) { float2 uv; float lod; float unused; };\n"
      "float4 main(float4 p : SV_Position) : SV_Target0 {\n"
      "  return tex.SampleLevel(smp, uv, lod); }\n";
  tShaderDx11* sample = m_shaders.Compile(tShader_Pixel, ps, "ps_lod_test.hlsl");
  ASSERT_TRUE(sample);
  // 2 x 2 texels, red 0 at (0, 0) and 200 elsewhere: level 1 averages them to 150.
  tTexture2dDx11* tex = g_graphics->AddTexture2d(2, 2, 0, tTexFormat_RGBA8);
  // The expected values need a second level to blend with, so the test stops here if the texture
  // was made without one.
  ASSERT_EQ(tex->mipCount, 2u);
  const tU32 texels[4] = {0xFF000000u, 0xFF0000C8u, 0xFF0000C8u, 0xFF0000C8u};
  g_graphics->UpdateTexture2d(tex, texels);
  // A level of 0.4 is nearer to 0 than to 1, so bilinear stays on level 0. Coordinates 0.25 hit
  // the centre of texel (0, 0), so neighbours add nothing and the difference between 0 and 60
  // comes from the mip blend alone. Wrapping brings 1.25 and -0.75 back to 0.25.
  const struct {
    tU32 word;
    float u, v, lod;
    int red;
  } cases[] = {
      {0x02, 0.25f, 0.25f, 0.4f, 0},     // bilinear: the nearest level, 0
      {0x34, 0.25f, 0.25f, 0.4f, 60},    // trilinear: 0.6 x 0 + 0.4 x 150
      {0x34, 1.25f, -0.75f, 0.4f, 60},   // and wraps on U and V
      {0x02, 1.25f, -0.75f, 0.0f, 200},  // clamp reaches texel (1, 0)
  };
  for (const auto& c : cases) {
    ClearTarget(tColor(0, 0, 0, 0));
    tRenderState& s = Fresh(c.u, c.v, c.lod, 0);
    s.pixelShader = sample;
    s.textures[0] = tex;
    s.samplers[0] = c.word;
    Draw(FullQuad());
    EXPECT_NEAR(Channel(Pixel(m_target, 16, 16), 0), c.red, 3)
        << "word " << std::hex << c.word << " u " << c.u;
  }
  g_graphics->RemoveTexture2d(tex);
}

TEST_F(RenderStateTest, ComparisonSamplerComparesLessEvenWithThePointBit) {
  const char* ps =
      "Texture2D<float> depth : register(t0); SamplerComparisonState smp : register(s0);\n"
      "cbuffer At : register(b3) { float2 uv; float ref; float unused; };\n"
      "float4 main(float4 p : SV_Position) : SV_Target0 {\n"
      "  return depth.SampleCmpLevelZero(smp, uv, ref).xxxx; }\n";
  tShaderDx11* cmp = m_shaders.Compile(tShader_Pixel, ps, "ps_compare_test.hlsl");
  ASSERT_TRUE(cmp);
  tTexture2dDx11* depth = g_graphics->AddTexture2d(8, 8, 0, tTexFormat_Depth);
  tRenderState& clear = g_graphics->FreshRenderState();
  // Without a colour target the clear touches the depth texture alone.
  clear.renderTargets[0] = nullptr;
  clear.depthTarget = depth;
  g_graphics->Clear(tClear_Depth, tColor());  // depth 1
  // The sampler tests whether the reference is less than the stored depth 1. A reference of 0.5
  // passes and gives 255; 1.0 is equal, which a strict "less" rejects. The words ending in 9 add
  // the point bit, which must not switch the comparison off.
  const struct {
    tU32 word;
    float ref;
    int expected;
  } cases[] = {{0x08, 0.5f, 255}, {0x08, 1.0f, 0}, {0x09, 0.5f, 255}, {0x09, 1.0f, 0}};
  for (const auto& c : cases) {
    // The clear value 7 is neither expected result, so a draw that wrote nothing cannot pass for a
    // comparison that returned 0.
    ClearTarget(tColor(7, 7, 7, 7));
    tRenderState& s = Fresh(0.5f, 0.5f, c.ref, 0);
    s.pixelShader = cmp;
    s.textures[0] = depth;
    s.samplers[0] = c.word;
    Draw(FullQuad());
    EXPECT_EQ(Channel(Pixel(m_target, 16, 16), 0), c.expected)
        << "word " << c.word << " ref " << c.ref;
  }
  g_graphics->RemoveTexture2d(depth);
}

// ---- constant buffers
// ----------------------------------------------------------------------------

TEST_F(RenderStateTest, ConstantsInD3DPackingArriveWithTheirValues) {
  const char* cs =
      "cbuffer Packed : register(b2) { float a; float3 b; float2 c; float2 d; float4x4 m;\n"
      "  float e; float3 f; };\n"
      "RWStructuredBuffer<float4> o : register(u0);\n"
      "[numthreads(1, 1, 1)] void main() {\n"
      "  o[0] = float4(a, b); o[1] = float4(c, d); o[2] = m[0]; o[3] = m[3];\n"
      "  o[4] = float4(e, f); o[5] = mul(float4(1, 2, 3, 1), m); }\n";
  tShaderDx11* shader = m_shaders.Compile(tShader_Compute, cs, "cs_packing_test.hlsl");
  ASSERT_TRUE(shader);
  struct Packed {
    float a, b[3], c[2], d[2], m[16], e, f[3];
  };
  // HLSL packs in 16-byte registers: a with b, c with d, four for the matrix, e with f. Seven
  // registers make 112 bytes, and the C++ struct matches only while no padding is added.
  static_assert(sizeof(Packed) == 112, "D3D packing without padding");
  tConstBufferDx11<Packed, tStage_Compute> consts;
  float* all = &consts.consts.a;
  // Numbering the 28 floats 1 to 28 makes each value name its own position, so a shifted field
  // shows at once in the results.
  for (int i = 0; i < 28; ++i) all[i] = float(i + 1);
  // Eight elements of 16 bytes match the 32 floats of the read buffer. The shader fills the first
  // six, which are the 24 values compared.
  tBufferDx11* out = g_graphics->AddBuffer(tBuffer_Unordered, 8, 16);
  tRenderState& s = g_graphics->FreshRenderState();
  s.computeShader = shader;
  s.unorderedViews[0] = out;
  s.constantBuffers[2] = &consts;
  g_graphics->Dispatch(1, 1);
  float got[32];
  // The data must be copied to the staging buffer first, as that is what the read takes it from.
  g_graphics->CopyBufferToStaging(out);
  g_graphics->ReadBuffer(out, sizeof got, got);
  const float* m = consts.consts.m;
  float row[4];
  // The product of the row vector (1, 2, 3, 1) with a matrix stored row by row. For k = 0 the
  // entries are 9, 13, 17 and 21: 9 + 26 + 51 + 21 = 107.
  for (int k = 0; k < 4; ++k) row[k] = 1 * m[k] + 2 * m[4 + k] + 3 * m[8 + k] + m[12 + k];
  const float expected[24] = {1,    2,    3,    4,    5,      6,      7,      8,
                              m[0], m[1], m[2], m[3], m[12],  m[13],  m[14],  m[15],
                              25,   26,   27,   28,   row[0], row[1], row[2], row[3]};
  for (int i = 0; i < 24; ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << "value " << i;
  // The slots are emptied before the buffer is removed, so the block does not go on pointing at
  // it.
  s.constantBuffers[2] = nullptr;
  s.unorderedViews[0] = nullptr;
  g_graphics->RemoveBuffer(out);
}

TEST_F(RenderStateTest, ComputeWritesAnRgba8TextureThroughItsUnorderedView) {
  const char* cs =
      "cbuffer C : register(b0) { float4 colour; };\n"
      "RWTexture2D<float4> o : register(u0);\n"
      "[numthreads(4, 4, 1)] void main(uint3 i : SV_DispatchThreadID) {\n"
      "  o[i.xy] = colour * float4(i.x / 7.0, 1, 1, 1); }\n";
  tShaderDx11* shader = m_shaders.Compile(tShader_Compute, cs, "cs_store_test.hlsl");
  ASSERT_TRUE(shader);
  tTexture2dDx11* t =
      g_graphics->AddTexture2d(8, 8, tTexture_RenderTarget | tTexture_Unordered, tTexFormat_RGBA8);
  tConstBufferDx11<float[4], tStage_Compute> colour;
  colour.consts[0] = 1.0f;
  colour.consts[1] = 0.5f;
  colour.consts[2] = 0.0f;
  colour.consts[3] = 1.0f;
  tRenderState& s = g_graphics->FreshRenderState();
  s.computeShader = shader;
  s.unorderedViews[0] = t;
  s.constantBuffers[0] = &colour;
  // Two by two groups of 4 x 4 threads cover the 8 x 8 texture, one thread per texel.
  g_graphics->Dispatch(2, 2);
  // Emptying the slot changes only the block. ApplyRenderState carries it to the context, so the
  // texture is no longer bound for writing when it is read.
  s.unorderedViews[0] = nullptr;
  g_graphics->ApplyRenderState();
  // At x = 7 the factor 7 / 7 leaves red at 1, giving 0xFF; at x = 0 red is 0. Green is 0.5 in
  // both, stored as 0x80.
  EXPECT_EQ(Pixel(t, 7, 5), 0xFF0080FFu);
  EXPECT_EQ(Pixel(t, 0, 0), 0xFF008000u);
  g_graphics->RemoveTexture2d(t);
}

TEST_F(RenderStateTest, PoolReusesBuffersOfTheExactSizeOnly) {
  struct Bytes52 {
    tU8 b[52];
  };
  struct Bytes64 {
    tU8 b[64];
  };
  tConstBufferDx11<float[4], tStage_Pixel> a, b;
  tConstBufferDx11<Bytes52, tStage_Pixel> c;
  tConstBufferDx11<Bytes64, tStage_Pixel> d;
  tRenderState& s = g_graphics->FreshRenderState();
  s.constantBuffers[0] = &a;
  s.constantBuffers[1] = &b;
  s.constantBuffers[4] = &c;
  s.constantBuffers[5] = &d;
  const tU32 before = g_graphics->GetConstantPoolSize();
  g_graphics->CommitConstantBuffers();
  ASSERT_EQ(g_graphics->GetConstantPoolSize(), before + 4);
  // Buffers are rounded up to 16 bytes, so 52 becomes 64. The entry still remembers 52, which is
  // why the third and fourth buffers do not share an entry although both take 64 bytes. The first
  // two have equal sizes but are bound together, so they need one each.
  const tU32 sizes[4] = {16, 16, 52, 64}, bytes[4] = {16, 16, 64, 64};
  for (tU32 i = 0; i < 4; ++i) {
    EXPECT_EQ(g_graphics->GetConstantPoolEntrySize(before + i), sizes[i]);
    EXPECT_EQ(g_graphics->GetConstantPoolBufferBytes(before + i), bytes[i]);
  }
  const tU32 created = Stats()[tStat_ConstantBuffers];
  g_graphics->CommitConstantBuffers();
  // With one slot fewer the commit needs less than the pool holds. The pool must neither shrink
  // nor create anything.
  s.constantBuffers[1] = nullptr;
  g_graphics->CommitConstantBuffers();
  EXPECT_EQ(g_graphics->GetConstantPoolSize(), before + 4);
  EXPECT_EQ(Stats()[tStat_ConstantBuffers], created);
}

TEST_F(RenderStateTest, DestroyedConstantBufferLeavesItsSlotsEmpty) {
  tRenderState& s = g_graphics->FreshRenderState();
  {
    // The inner scope ends while the block still names this buffer in two slots. Its destructor
    // has to empty both and leave slot 1, which holds another buffer, alone.
    tConstBufferDx11<float[4], tStage_Pixel> local;
    s.constantBuffers[0] = &local;
    s.constantBuffers[7] = &local;
    s.constantBuffers[1] = &m_colour;
  }
  EXPECT_EQ(s.constantBuffers[0], nullptr);
  EXPECT_EQ(s.constantBuffers[7], nullptr);
  EXPECT_EQ(s.constantBuffers[1], &m_colour);
}

// ---- state caches and the stack
// ------------------------------------------------------------------

TEST_F(RenderStateTest, StateObjectsAreCreatedOncePerKey) {
  Fresh(1, 0, 0, 1);
  Draw(Triangle(true, 0.5f));
  // The count is taken after a first draw, which has already created the objects for the default
  // keys. What follows measures only additions.
  const tU32 first = Stats()[tStat_StateObjects];
  Draw(Triangle(true, 0.5f));
  EXPECT_EQ(Stats()[tStat_StateObjects], first) << "identical draws";
  tRenderState& s = g_graphics->GetRenderState();
  s.textures[3] = m_target;
  s.viewport = tRect(0, 0, 16, 16);
  Draw(Triangle(true, 0.5f));
  EXPECT_EQ(Stats()[tStat_StateObjects], first) << "textures and viewport only";
  s.blendMode = 0x165;
  Draw(Triangle(true, 0.5f));
  EXPECT_EQ(Stats()[tStat_StateObjects], first + 1) << "a new blend key";
  // Going back to blend 0 uses a key already seen, so the new sampler word alone accounts for the
  // second extra object.
  s.blendMode = 0;
  s.samplers[5] = 0x01;
  Draw(Triangle(true, 0.5f));
  EXPECT_EQ(Stats()[tStat_StateObjects], first + 2) << "a new sampler word";
  s.samplers[5] = 0xC2;
  s.blendMode = 0x165;
  Draw(Triangle(true, 0.5f));
  EXPECT_EQ(Stats()[tStat_StateObjects], first + 2) << "keys seen before";
}

// A size change replaces only the two default targets: the shader records callers hold, the
// input layouts and the cached state objects stay valid and are reused.
TEST_F(RenderStateTest, AResizeKeepsShadersLayoutsAndCachedStates) {
  Fresh(1, 0, 0, 1);
  Draw(FullQuad());
  const tU32 shaders = Stats()[tStat_Shaders];
  const tU32 states = Stats()[tStat_StateObjects];
  tGpu::tInputLayout* layout = g_graphics->GetInputLayout(1);
  g_graphics->Resize(80, 60);
  EXPECT_EQ(Stats()[tStat_Shaders], shaders);
  EXPECT_GE(g_graphics->GetShaders().Find(m_colourPs), 0);
  // Find gives an index, so 0 or more means the record is still in the cache.
  EXPECT_GE(g_graphics->GetShaders().Find(m_vs), 0);
  EXPECT_EQ(g_graphics->GetInputLayout(1), layout);
  // The target is a texture of its own and not one of the window's, so it keeps its 32 x 32 size
  // and can be drawn into again after the resize.
  Fresh(0, 0, 1, 1);
  Draw(FullQuad());
  EXPECT_EQ(Stats()[tStat_StateObjects], states) << "the same keys after the resize";
  EXPECT_EQ(Pixel(m_target, 16, 16), 0xFFFF0000u);
}

// The device layer gives back every object it made for itself when it is destroyed.
TEST_F(RenderStateTest, DestructionReleasesTheInputLayouts) {
  tGpu::tInputLayout* layouts[2] = {g_graphics->GetInputLayout(0), g_graphics->GetInputLayout(1)};
  for (tGpu::tInputLayout* l : layouts) {
    ASSERT_NE(l, nullptr);
    // The extra reference keeps the layouts alive past the device layer, so that their counts can
    // still be read after the delete.
    l->AddRef();
  }
  // Done here because TearDown returns early once g_graphics is null and would not remove the
  // target.
  g_graphics->RemoveTexture2d(m_target);
  delete g_graphics;
  g_graphics = nullptr;
  for (tGpu::tInputLayout* l : layouts) {
    EXPECT_EQ(l->RefCount(), 1u) << "only the test's own reference is left";
    l->Release();
  }
}

TEST_F(RenderStateTest, PushAndPopRestoreTheBlock) {
  tRenderState& s = Fresh(1, 0, 0, 1);
  tRenderState saved;
  memcpy(static_cast<void*>(&saved), &s, sizeof saved);
  // Pushing saves a copy and leaves the live block at its address, so references taken earlier,
  // such as s, go on naming the current state.
  EXPECT_EQ(&g_graphics->PushRenderState(), &s);
  s.blendMode = 0x122;
  s.samplers[2] = 0x34;
  g_graphics->PushRenderState();
  s.rasterWord = 0;
  // The inner pop brings back the raster word 2 but keeps blend 0x122, which was set before the
  // second push. The outer pop then undoes the blend and sampler changes too.
  EXPECT_EQ(g_graphics->PopRenderState().rasterWord, 2u);
  EXPECT_EQ(s.blendMode, 0x122);
  EXPECT_EQ(&g_graphics->PopRenderState(), &s);
  // Compares the raw bytes, padding included, with the copy taken before the first push.
  EXPECT_EQ(memcmp(&s, &saved, sizeof saved), 0);
}

TEST_F(RenderStateTest, FreshBlockHoldsTheDefaults) {
  // Fills the block with a recognisable pattern first, so a field the reset forgets keeps 0x5A
  // bytes instead of happening to hold the right value.
  memset(static_cast<void*>(&g_graphics->GetRenderState()), 0x5A, sizeof(tRenderState));
  const tRenderState& s = g_graphics->FreshRenderState();
  EXPECT_EQ(s.depthWord, 1u);
  EXPECT_NE(s.depthFlags & 0x3, 0);
  EXPECT_NE(s.depthFlags & 0xC, 0);
  EXPECT_EQ(s.rasterWord, 2u);
  EXPECT_EQ(s.blendMode, 0);
  EXPECT_EQ(s.alphaBlendMode, 0xFFFF);
  EXPECT_NE(s.colourWrite & 0x3, 0);
  for (tU32 w : s.samplers) EXPECT_EQ(w, 0xC2u);
  EXPECT_EQ(s.renderTargets[0], g_graphics->GetBackBufferTarget());
  EXPECT_EQ(s.depthTarget, g_graphics->GetDefaultDepthTarget());
  EXPECT_TRUE(s.viewport == tRect(0, 0, 64, 48));
  EXPECT_TRUE(s.scissor == tRect(0, 0, 0, 0));
  // The padding has to be cleared as well, or two equal blocks could differ when compared byte by
  // byte.
  for (const tU8 p : s.pad0) EXPECT_EQ(p, 0);
  for (const tU8 p : s.pad2) EXPECT_EQ(p, 0);
  EXPECT_EQ(s.constantBuffers[13], nullptr);
}

// ---- the shader cache and the hot reload
// -----------------------------------------------------------

TEST_F(RenderStateTest, OneRecordPerBlobAddress) {
  const tU32 before = Stats()[tStat_Shaders];
  tShaderDx11* a = g_graphics->LoadPixelShader(tSHADER(ps_quad));
  EXPECT_EQ(g_graphics->LoadPixelShader(tSHADER(ps_quad)), a);
  // The copy has the same bytes and is loaded under the same source name, but lies at another
  // address. Getting a second record proves that the address is the key, not the contents or the
  // name.
  std::vector<unsigned char> copy(g_shader_ps_quad, g_shader_ps_quad + g_shader_ps_quad_size);
  tShaderDx11* b = g_graphics->LoadPixelShader(copy.data(), tU32(copy.size()), "ps_quad.hlsl");
  EXPECT_NE(a, b);
  EXPECT_EQ(Stats()[tStat_Shaders], before + 2);
  EXPECT_EQ(a->type, tU32(tShader_Pixel));
  EXPECT_NE(a->shader, nullptr);
  EXPECT_NE(b->shader, a->shader);
  g_graphics->RemoveShader(b);
  // RemoveShader sets the caller's pointer to null. The record for the original address is
  // untouched, so loading it once more still returns the first one.
  EXPECT_EQ(b, nullptr);
  EXPECT_EQ(Stats()[tStat_Shaders], before + 1);
  EXPECT_EQ(g_graphics->LoadPixelShader(tSHADER(ps_quad)), a);
}

// Adds a temporary bin and shaders tree and makes bin the working directory, because the records
// store source paths relative to it, starting with "../shaders". Times are offsets from a fixed
// start, so no test has to wait for the clock.
class ShaderReloadTest : public RenderStateTest {
 protected:
  void SetUp() override {
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/tavrin_reload_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_root = pattern;
    mkdir((m_root + "/bin").c_str(), 0755);
    mkdir((m_root + "/shaders").c_str(), 0755);
    mkdir((m_root + "/shaders/effects").c_str(), 0755);
    char cwd[1024];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    m_oldCwd = cwd;
    ASSERT_EQ(chdir((m_root + "/bin").c_str()), 0);
    m_time = 1000000000;
    // The source exists before any test compiles, because a record takes its path and time from
    // the file when it is made.
    Write(Source(1, 0, 0), 0);
    RenderStateTest::SetUp();
  }
  void TearDown() override {
    RenderStateTest::TearDown();
    // An empty string means SetUp stopped before it changed the directory. Otherwise the process
    // leaves the tree before the tree is deleted.
    if (!m_oldCwd.empty()) {
      EXPECT_EQ(chdir(m_oldCwd.c_str()), 0);
    }
    std::string cmd = "rm -rf '" + m_root + "'";
    EXPECT_EQ(system(cmd.c_str()), 0);
  }
  static std::string Source(float r, float g, float b) {
    char text[400];
    snprintf(text, sizeof text,
             "// reloaded\n"
             "float4 main(float4 p : SV_Position) : SV_Target0\n"
             "{ return float4(%g, %g, %g, 1); }\n",
             r, g, b);
    return text;
  }
  std::string Path() const { return m_root + "/shaders/effects/ps_reload.hlsl"; }
  // Writes the source with a modification time `seconds` after the start.
  void Write(const std::string& text, long seconds) {
    FILE* f = fopen(Path().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    // The time is set after the file is closed, as writing would otherwise replace it with the
    // current time.
    Touch(seconds);
  }
  void Touch(long seconds) {
    utimbuf t = {time_t(m_time + seconds), time_t(m_time + seconds)};
    ASSERT_EQ(utime(Path().c_str(), &t), 0);
  }
  // Leaves the block set up with this shader, so a test can follow with a plain Draw to see
  // whether a reload reaches a block that was already filled.
  tU32 DrawnColour(tShaderDx11* ps) {
    tRenderState& s = Fresh(0, 0, 0, 0);
    s.pixelShader = ps;
    Draw(FullQuad());
    return Pixel(m_target, 16, 16);
  }

  tLogCapture m_log;  // the lines written while the test runs
  std::string m_root, m_oldCwd;
  long m_time = 0;
};

TEST_F(ShaderReloadTest, EditedSourceIsSwappedInAndErrorsKeepTheOldShader) {
  tShaderDx11* ps = m_shaders.Compile(tShader_Pixel, Source(1, 0, 0).c_str(), "ps_reload.hlsl");
  ASSERT_TRUE(ps);
  EXPECT_STREQ(ps->path, "../shaders/effects/ps_reload.hlsl");
  EXPECT_EQ(ps->modTime, m_time);
  EXPECT_EQ(DrawnColour(ps), 0xFF0000FFu);
  // Unchanged files compile nothing.
  tGpu::tShader* object = ps->shader;
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(ps->shader, object);
  // An edit is swapped in; the record stays, and the block that bound it draws the new code.
  Write(Source(0, 1, 0), 10);
  g_graphics->ReloadChangedShaders();
  EXPECT_NE(ps->shader, object);
  // The new file time is stored with the record, so the next call sees no change.
  EXPECT_EQ(ps->modTime, m_time + 10);
  Draw(FullQuad());  // the same block as the last draw
  EXPECT_EQ(Pixel(m_target, 16, 16), 0xFF00FF00u);
  // A syntax error logs "file:line" text and keeps the last good shader.
  Write("// broken\nfloat4 main() : SV_Target0\n{ return undefinedThing; }\n", 20);
  object = ps->shader;
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(ps->shader, object);
  EXPECT_TRUE(m_log.Contains("ps_reload.hlsl:3")) << m_log.Text();
  EXPECT_EQ(DrawnColour(ps), 0xFF00FF00u);
  // Not compiled again until it is saved again; fixed, it compiles.
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(ps->shader, object);
  Write(Source(0, 0, 1), 30);
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(DrawnColour(ps), 0xFFFF0000u);
  // A restored older file is not compiled.
  Write(Source(1, 1, 1), 5);
  // The file's time, start + 5, is below the start + 30 the record holds. White would appear if
  // any difference in time counted as an edit.
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(DrawnColour(ps), 0xFFFF0000u);
}

TEST_F(ShaderReloadTest, EditedIncludeReloadsTheSourceNamingIt) {
  const std::string include = m_root + "/shaders/effects/reload_colour.hlsli";
  // An assertion that fails in here leaves only the lambda, not the test.
  auto writeInclude = [&](const char* colour, long seconds) {
    FILE* f = fopen(include.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fprintf(f, "static const float4 kColour = float4(%s);\n", colour);
    fclose(f);
    utimbuf t = {time_t(m_time + seconds), time_t(m_time + seconds)};
    ASSERT_EQ(utime(include.c_str(), &t), 0);
  };
  writeInclude("0, 0, 1, 1", -5);  // older than the source
  Write(
      "#include \"reload_colour.hlsli\"\n"
      "float4 main(float4 p : SV_Position) : SV_Target0\n{ return kColour; }\n",
      0);
  // The text compiled here is plain red, while the file on disk names the include. Nothing from
  // disk is drawn until a reload happens.
  tShaderDx11* ps = m_shaders.Compile(tShader_Pixel, Source(1, 0, 0).c_str(), "ps_reload.hlsl");
  ASSERT_TRUE(ps);
  EXPECT_EQ(ps->modTime, m_time);
  tGpu::tShader* object = ps->shader;
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(ps->shader, object);  // an older include changes nothing
  writeInclude("0, 1, 0, 1", 10);
  g_graphics->ReloadChangedShaders();
  // The source itself still has the start time; the record takes the newer time of the include.
  // Otherwise the include would look changed at each later call, which the last check here rules
  // out.
  EXPECT_EQ(ps->modTime, m_time + 10);
  EXPECT_EQ(DrawnColour(ps), 0xFF00FF00u);
  object = ps->shader;
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(ps->shader, object);
}

TEST_F(ShaderReloadTest, SourceThatCannotBeReadIsLoggedAndRetriedAtTheNextChange) {
  tShaderDx11* ps = m_shaders.Compile(tShader_Pixel, Source(1, 0, 0).c_str(), "ps_reload.hlsl");
  ASSERT_TRUE(ps);
  // Mid-save the name is a folder for a moment: it has a newer time but cannot be read.
  ASSERT_EQ(remove(Path().c_str()), 0);
  // A folder has a modification time like a file, so the change is noticed, yet reading it as text
  // fails.
  ASSERT_EQ(mkdir(Path().c_str(), 0755), 0);
  Touch(10);
  g_graphics->ReloadChangedShaders();
  EXPECT_TRUE(m_log.Contains("Couldn't compile shader \"../shaders/effects/ps_reload.hlsl\"!"))
      << m_log.Text();
  EXPECT_EQ(DrawnColour(ps), 0xFF0000FFu);
  // The folder has to go first, because a file cannot be opened for writing under its name.
  ASSERT_EQ(rmdir(Path().c_str()), 0);
  // The time 20 is later than the 10 of the failed attempt, so this counts as a new change.
  Write(Source(0, 1, 0), 20);
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(DrawnColour(ps), 0xFF00FF00u);
}

TEST_F(ShaderReloadTest, SourceNotFoundNeverReloads) {
  // File names are case-sensitive here, so the upper-case name does not match the file on disk.
  // The record then gets an empty path and the time -1, and the reload leaves it alone.
  tShaderDx11* ps = m_shaders.Compile(tShader_Pixel, Source(1, 0, 0).c_str(), "PS_RELOAD.hlsl");
  ASSERT_TRUE(ps);
  EXPECT_STREQ(ps->path, "");
  EXPECT_EQ(ps->modTime, -1);
  tGpu::tShader* object = ps->shader;
  g_graphics->ReloadChangedShaders();
  EXPECT_EQ(ps->shader, object);
}

}  // namespace
