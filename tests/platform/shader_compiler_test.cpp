// The shader converter without a GPU: error texts, the binding and location rules, the cbuffer
// copy tables and the blob.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/gpu/shader_compiler.hpp"

namespace {

// Feeds short HLSL sources to the converter and checks its three results: the log on refusal, the
// GLSL text, and the blob. Convert hands back the whole result, so tests that need a good shader
// assert ok first and print the log when it isn't. Reflect then parses the blob again, which means
// the reflection checks cover both writing and parsing. The last two tests convert nothing and go
// through tables of semantics and file names. No state passes from one test to the next.
tGpu::tShaderConversion Convert(tGpu::tShaderStage stage, const std::string& source,
                                const char* name = "test.hlsl") {
  tGpu::tShaderConversion c;
  tGpu::ConvertHlsl(stage, source.data(), source.size(), name, &c);
  return c;
}

// The null fourth argument shows that the GLSL pointer is optional when only the reflection is
// wanted. gtest's ASSERT macros can't be used in a function that returns a value, so a failed
// parse is recorded and the zeroed reflection is still returned to the caller.
tGpu::tShaderReflection Reflect(const tGpu::tShaderConversion& c) {
  tGpu::tShaderReflection r{};
  EXPECT_TRUE(tGpu::ParseShaderBlob(c.blob.data(), c.blob.size(), &r, nullptr));
  return r;
}

TEST(ShaderConverter, RefusedConstructsFailWithTheirReason) {
  // Each row breaks one rule, and its reason is searched for as a substring, so the rest of the
  // message may change freely. In the first row the undeclared name stands on the third line of
  // the source, hence "bad.hlsl:3".
  const struct {
    tGpu::tShaderStage stage;
    const char* source;
    const char* reason;  // part of the log
  } cases[] = {
      {tGpu::kStagePixel, "float4 main() : SV_Target0\n{\n  return nothing;\n}\n", "bad.hlsl:3"},
      {tGpu::kStagePixel,
       "struct S { float4 a; float b; };\ncbuffer C : register(b0) { S s; };\n"
       "float4 main() : SV_Target0 { return s.a * s.b; }\n",
       "struct inside a cbuffer"},
      {tGpu::kStageCompute,
       "RWStructuredBuffer<float3> o : register(u0);\n"
       "[numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID) { o[i.x] = 1; }\n",
       "pad the element"},
      {tGpu::kStageVertex,
       "float4 main(float4 p : POSITION0, float4 x : BLENDWEIGHT0) : SV_Position"
       " { return p * x; }\n",
       "BLENDWEIGHT0"},
      {tGpu::kStageVertex,
       "struct O { float4 p : SV_Position; float4 x : FOG0; };\n"
       "O main(float4 p : POSITION0) { O o; o.p = p; o.x = p; return o; }\n",
       "FOG0"},
      {tGpu::kStageCompute,
       "RWTexture2D<float4> o : register(u0);\n"
       "[numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID) { o[i.xy] *= 2; }\n",
       "typed unordered read"},
      {tGpu::kStagePixel,
       "cbuffer C : register(b0) { float4x4 m[2]; };\n"
       "float4 main() : SV_Target0 { return m[1][0]; }\n",
       "arrays of matrices"},
      {tGpu::kStagePixel,
       "Texture2D t : register(t16); SamplerState s : register(s0);\n"
       "float4 main(float4 p : SV_Position) : SV_Target0 { return t.Sample(s, p.xy); }\n",
       "t0..t15"},
      {tGpu::kStagePixel,
       "struct O { float4 c[2] : SV_Target0; };\n"
       "O main() { O o; o.c[0] = 1; o.c[1] = 0; return o; }\n",
       "share target"},
  };
  for (const auto& c : cases) {
    // The file name is passed explicitly because the first row expects to find it in the log in
    // front of the line number.
    tGpu::tShaderConversion r = Convert(c.stage, c.source, "bad.hlsl");
    EXPECT_FALSE(r.ok) << c.source;
    // A refused shader leaves no blob behind, so a caller can't store a half-finished one.
    EXPECT_TRUE(r.blob.empty());
    EXPECT_NE(r.log.find(c.reason), std::string::npos) << r.log;
  }
}

TEST(ShaderConverter, ScalarUnorderedReadsGetTheirR32Format) {
  // The += on a and the InterlockedAdd on b both read the image, and GLSL needs a declared format
  // for that. One-channel float and uint have r32f and r32ui; the float4 read in the refusal table
  // has no such way out.
  tGpu::tShaderConversion c =
      Convert(tGpu::kStageCompute,
              "RWTexture2D<float> a : register(u0); RWTexture2D<uint> b : register(u1);\n"
              "RWTexture2D<float4> w : register(u2);\n"
              "[numthreads(1, 1, 1)] void main(uint3 i : SV_DispatchThreadID) {\n"
              "  a[i.xy] += 1; InterlockedAdd(b[i.xy], 1); w[i.xy] = 1; }\n");
  ASSERT_TRUE(c.ok) << c.log;
  // The search text starts in the middle of the layout list, so whatever qualifiers come before
  // the format don't matter.
  EXPECT_NE(c.glsl.find("r32f) uniform image2D a"), std::string::npos) << c.glsl;
  EXPECT_NE(c.glsl.find("r32ui) uniform uimage2D b"), std::string::npos) << c.glsl;
  // Written only: no format, so any target format can be stored.
  EXPECT_NE(c.glsl.find("binding = 2) uniform writeonly image2D w"), std::string::npos) << c.glsl;
}

TEST(ShaderConverter, UnreadableFileFailsWithoutText) {
  tGpu::tShaderConversion c;
  // An empty log is what sets an unreadable file apart from a refused source, which also returns
  // false but gives a reason.
  EXPECT_FALSE(tGpu::ConvertHlslFile(tGpu::kStagePixel, "/nonexistent/ps_x.hlsl", &c));
  EXPECT_TRUE(c.log.empty());
}

TEST(ShaderConverter, PixelInputsLinkBySemanticNotOrder) {
  tGpu::tShaderConversion c =
      Convert(tGpu::kStagePixel,
              "struct I { float4 p : SV_Position; float3 n : NORMAL1; float4 col : COLOR0;\n"
              "  float2 uv : TEXCOORD5; };\n"
              "float4 main(I i) : SV_Target0 { return float4(i.n, 1) * i.col * i.uv.x; }\n");
  ASSERT_TRUE(c.ok) << c.log;
  // Numbering by declaration order would give small consecutive locations. The expected 15, 12 and
  // 5 hold whatever the order of the struct, so a vertex shader that lists the same semantics
  // differently still links.
  EXPECT_NE(c.glsl.find("layout(location = 15) in"), std::string::npos) << c.glsl;
  EXPECT_NE(c.glsl.find("layout(location = 12) in"), std::string::npos);
  EXPECT_NE(c.glsl.find("layout(location = 5) in"), std::string::npos);
}

TEST(ShaderConverter, TexturesSamplersAndConstantsGetTheirUnits) {
  // Texture a is sampled through two samplers, and GL binds a texture and its sampler together on
  // one unit, so the pair has to be split over two units. Texture b is only loaded and needs no
  // sampler.
  tGpu::tShaderConversion c = Convert(
      tGpu::kStagePixel,
      "Texture2D a : register(t3); Texture2D b : register(t5);\n"
      "SamplerState s1 : register(s1); SamplerState s2 : register(s2);\n"
      "cbuffer M : register(b2) { float4 tint; };\n"
      "float4 main(float4 p : SV_Position) : SV_Target0 {\n"
      "  return (a.Sample(s1, p.xy) + a.Sample(s2, p.xy) + b.Load(int3(0, 0, 0))) * tint; }\n");
  ASSERT_TRUE(c.ok) << c.log;
  tGpu::tShaderReflection r = Reflect(c);
  EXPECT_EQ(r.stage, tGpu::kStagePixel);
  // The mask has one bit for each b register in use: b2 alone gives 1 << 2, which is 4.
  EXPECT_EQ(r.constantMask, 1u << 2);
  // A lone float4 lies at offset 0 in both layouts, so no copy table is needed.
  EXPECT_TRUE(r.repacked.empty());
  ASSERT_EQ(r.textures.size(), 3u);
  // The order of the bindings isn't fixed by the test, so each expected one sets a flag, and the
  // size check above rules out extras. The first pair keeps the register number 3 as its unit, the
  // second moves to 16, just past t0..t15, and the load has sampler -1 on unit 5.
  bool firstPair = false, secondPair = false, loadOnly = false;
  for (const tGpu::tTextureBinding& t : r.textures) {
    firstPair |= t.view == 3 && t.sampler == 1 && t.unit == 3;
    secondPair |= t.view == 3 && t.sampler == 2 && t.unit == 16;
    loadOnly |= t.view == 5 && t.sampler == -1 && t.unit == 5;
  }
  EXPECT_TRUE(firstPair && secondPair && loadOnly);
  // The pixel stage's b2 is uniform block 14 + 2.
  EXPECT_NE(c.glsl.find("binding = 16"), std::string::npos) << c.glsl;
}

TEST(ShaderConverter, ConstantBlocksOutsideStd140GetACopyTable) {
  tGpu::tShaderConversion c =
      Convert(tGpu::kStageVertex,
              "cbuffer P : register(b1) { float a; float3 b; float2 c; float3 d; float e; };\n"
              "float4 main(float4 p : POSITION0) : SV_Position { return p * a + float4(b + d, c.x) "
              "* e; }\n");
  ASSERT_TRUE(c.ok) << c.log;
  tGpu::tShaderReflection r = Reflect(c);
  ASSERT_EQ(r.repacked.size(), 1u);
  const tGpu::tConstantLayout& l = r.repacked[0];
  EXPECT_EQ(l.slot, 1u);
  // D3D: a 0, b 4, c 16, d 32, e 44. std140: a 0, b 16, c 32, d 48, e 60.
  ASSERT_EQ(l.copies.size(), 4u);
  // Entries are source offset, target offset and size in bytes. Five members need only four
  // copies, because d and e touch in both layouts: 12 bytes at 32 and 4 at 44 become one run of
  // 16, going to 48.
  const tGpu::tConstantCopy expected[4] = {{0, 0, 4}, {4, 16, 12}, {16, 32, 8}, {32, 48, 16}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(l.copies[i].src, expected[i].src) << i;
    EXPECT_EQ(l.copies[i].dst, expected[i].dst) << i;
    EXPECT_EQ(l.copies[i].size, expected[i].size) << i;
  }
  // The last run ends at 48 + 16 = 64, which is already a multiple of 16, so the block needs no
  // padding at its end.
  EXPECT_EQ(l.glSize, 64u);
}

TEST(ShaderConverter, BlobRoundTripsAndRefusesDamage) {
  tGpu::tShaderConversion c =
      Convert(tGpu::kStageCompute,
              "RWTexture2D<float4> o : register(u1);\n"
              "[numthreads(8, 4, 2)] void main(uint3 i : SV_DispatchThreadID) { o[i.xy] = 1; }\n");
  ASSERT_TRUE(c.ok) << c.log;
  tGpu::tShaderReflection r{};
  const char* glsl = nullptr;
  ASSERT_TRUE(tGpu::ParseShaderBlob(c.blob.data(), c.blob.size(), &r, &glsl));
  EXPECT_EQ(r.stage, tGpu::kStageCompute);
  EXPECT_EQ(r.threads[0], 8u);
  EXPECT_EQ(r.threads[1], 4u);
  EXPECT_EQ(r.threads[2], 2u);
  // Building a string from the bare pointer works only if the GLSL inside the blob ends with a
  // zero byte.
  EXPECT_EQ(std::string(glsl), c.glsl);
  // The cuts go from nothing at all to a single missing byte, so the parser has to compare the
  // sizes with the length it is given before it reads.
  for (size_t cut : {size_t(0), size_t(3), size_t(20), c.blob.size() - 1})
    EXPECT_FALSE(tGpu::ParseShaderBlob(c.blob.data(), cut, &r, &glsl)) << cut;
  std::vector<uint8_t> bad = c.blob;
  // One flipped bit in the first byte is enough for a refusal, although the length is still right.
  bad[0] ^= 1;
  EXPECT_FALSE(tGpu::ParseShaderBlob(bad.data(), bad.size(), &r, &glsl));
  EXPECT_FALSE(tGpu::ParseShaderBlob(nullptr, 100, &r, &glsl));
}

TEST(ShaderConverter, VertexInputsTakeTheLayoutTable) {
  // The locations follow a table and no formula: TEXCOORD 0 is 3, but TEXCOORD 1, 2 and 4 are 6, 7
  // and 9. Case is ignored, as the lower-case row shows, and -1 answers a semantic or index
  // without a place as well as a null name.
  const struct {
    const char* semantic;
    uint32_t index;
    int location;
  } cases[] = {{"POSITION", 0, 0}, {"POSITION", 1, 1},  {"NORMAL", 0, 2},   {"TEXCOORD", 0, 3},
               {"COLOR", 0, 4},    {"NORMAL", 1, 5},    {"TEXCOORD", 1, 6}, {"TEXCOORD", 4, 9},
               {"texcoord", 2, 7}, {"TEXCOORD", 5, -1}, {"TANGENT", 0, -1}, {nullptr, 0, -1}};
  for (const auto& c : cases)
    EXPECT_EQ(tGpu::VertexInputLocation(c.semantic, c.index), c.location)
        << (c.semantic ? c.semantic : "null") << c.index;
}

TEST(ShaderConverter, StageFollowsTheFileName) {
  // Only the last part of the path counts: "ps/quad.hlsl" lies in a folder named ps, yet its file
  // name has no stage prefix and is refused.
  const struct {
    const char* path;
    bool known;
    tGpu::tShaderStage stage;
  } cases[] = {{"vs_quad.hlsl", true, tGpu::kStageVertex},
               {"../shaders/ps_quad.hlsl", true, tGpu::kStagePixel},
               {"x/cs_bmp_fill.hlsl", true, tGpu::kStageCompute},
               {"gs_x.hlsl", true, tGpu::kStageGeometry},
               {"ps/quad.hlsl", false, tGpu::kStageVertex},
               {"common.hlsl", false, tGpu::kStageVertex}};
  for (const auto& c : cases) {
    tGpu::tShaderStage stage = tGpu::kStageVertex;
    EXPECT_EQ(tGpu::StageFromName(c.path, &stage), c.known) << c.path;
    // For a refused name the stage is not compared, so callers have to look at the return value
    // before using it.
    if (c.known) {
      EXPECT_EQ(stage, c.stage) << c.path;
    }
  }
}

}  // namespace
