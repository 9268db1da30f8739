// Lights and materials: defaults, constants, render-state words, sort keys and the shadow-face
// depth factors. The render state is that of a device layer that never opens a device.

#include "engine/material.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"

namespace {

// Puts materials and lights through Activate and checks what lands in the shared render state and
// in their own shader constants. SetUp makes g_graphics a device layer with a fresh state, without
// opening a window, so the tests compare state words and pointers and draw nothing. State() reads
// that state back after each activation; it persists between activations within a test, which
// several checks depend on. TearDown deletes the layer and resets g_wireframe, so neither leaks
// into the next test.
class MaterialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphics = new tGraphicsDx11();
    g_graphics->FreshRenderState();
  }
  void TearDown() override {
    delete g_graphics;
    g_graphics = nullptr;
    g_wireframe = 0;
  }
  tRenderState& State() { return g_graphics->GetRenderState(); }
  // Fake texture records: only their addresses matter here.
  void* Texture(uintptr_t address) { return reinterpret_cast<void*>(address); }
};

TEST_F(MaterialTest, DefaultsAndFlags) {
  tMaterial m;
  EXPECT_EQ(m.cullWord, 2u);
  EXPECT_EQ(m.alphaBlendWord, 0xFFFFu);
  EXPECT_EQ(m.depthFunction, 3u);
  EXPECT_TRUE(m.depthTest && m.depthWrite && m.lighted);
  EXPECT_EQ(m.colour, tColor(255, 255, 255, 255));
  for (tU32 s : m.samplers) EXPECT_EQ(s, 0xC2u);
  EXPECT_EQ(m.GetConsts().colour[3], 1.0f);

  struct Case {
    const char* name;
    bool lighted;
    tU32 slots;  // bit i: texture slot i set
    // Expected value: bit 0 is lighting and bit i + 1 is texture slot i, so slot 6 gives 0x80, and
    // lighting with all seven slots gives 0xFF.
    tU32 flags;
  } const cases[] = {
      {"no textures, lighted", true, 0, 0x1}, {"no textures, unlit", false, 0, 0x0},
      {"diffuse", true, 1u << 0, 0x3},        {"environment in slot 6", false, 1u << 6, 0x80},
      {"all seven", true, 0x7F, 0xFF},
  };
  for (const Case& k : cases) {
    tMaterial c;
    c.lighted = k.lighted;
    for (tU32 i = 0; i < tMaterialTex_Count; ++i)
      if (k.slots & (1u << i)) c.textures[i] = Texture(0x1000 + 16 * i);
    tMaterial::Activate(c, true);
    EXPECT_EQ(c.GetConsts().flags, k.flags) << k.name;
    // The G-buffer's material id is the key the ray-tracing trees give the material.
    EXPECT_NE(c.raytraceKey, 0u) << k.name;
    EXPECT_EQ(c.GetConsts().materialId, c.raytraceKey) << k.name;
    // Empty slots are compared too. The state carries over between cases, so the slot 0 texture
    // from the diffuse case must be overwritten with null by the environment case.
    for (tU32 i = 0; i < tMaterialTex_Count; ++i) EXPECT_EQ(State().textures[i], c.textures[i]);
  }
}

TEST_F(MaterialTest, FullActivationWritesTexturesConstantsAndShaders) {
  tMaterial m;
  m.textures[1] = Texture(0x2000);
  m.samplers[1] = 0x31;
  m.colour = tColor(255, 0, 51, 255);
  m.emissiveBrightness = 3.0f;
  m.cullWord = 1;
  m.depthBiasIndex = 2;
  m.blendWord = tBlend_Alpha;
  m.alphaBlendWord = 0x122;
  m.depthWrite = false;
  m.pixelShader = reinterpret_cast<tShaderDx11*>(uintptr_t(0x40));
  // Planted value that differs from the material's default depth function, 3, so a write by
  // Activate would show.
  State().depthWord = 5;
  tMaterial::Activate(m, true);
  const tRenderState& s = State();
  EXPECT_EQ(s.textures[1], m.textures[1]);
  EXPECT_EQ(s.samplers[1], 0x31u);
  EXPECT_EQ(s.constantBuffers[2], m.GetConstantBuffer());
  EXPECT_EQ(s.pixelShader, m.pixelShader);
  EXPECT_EQ(s.vertexShader, nullptr);
  // Colour bytes are scaled to 0..1: 51 / 255 = 0.2.
  EXPECT_FLOAT_EQ(m.GetConsts().colour[2], 0.2f);
  EXPECT_EQ(m.GetConsts().emissiveBrightness, 3.0f);
  // The raster word packs the cull mode in bits 0 to 2 and the depth bias index in bits 3 to 5.
  EXPECT_EQ(s.rasterWord & 7u, 1u);
  EXPECT_EQ((s.rasterWord >> 3) & 7u, 2u);
  EXPECT_EQ(s.blendMode, tBlend_Alpha);
  EXPECT_EQ(s.alphaBlendMode, 0x122);
  // Bits 0 and 1 hold the depth test, still on by default; bits 2 and 3 hold depth writing, turned
  // off above.
  EXPECT_EQ(s.depthFlags & 0x3, 0x1);
  EXPECT_EQ(s.depthFlags & 0xC, 0x0);
  EXPECT_EQ(s.depthWord, 5u);  // the depth function is the state's own
  EXPECT_EQ(s.rasterFlags & 0xC, 0);
}

TEST_F(MaterialTest, StatesOnlyActivationLeavesTheRestAndFollowsTheWireframeSwitch) {
  tMaterial first, second;
  first.textures[0] = Texture(0x3000);
  first.pixelShader = reinterpret_cast<tShaderDx11*>(uintptr_t(0x50));
  tMaterial::Activate(first, true);
  // The second material has no textures or shader of its own, so if a states-only activation wrote
  // them, the first one's pointers below would turn null.
  second.cullWord = 0;
  second.blendWord = tBlend_Add;
  g_wireframe = 1;
  tMaterial::Activate(second, false);
  const tRenderState& s = State();
  EXPECT_EQ(s.textures[0], first.textures[0]);
  EXPECT_EQ(s.pixelShader, first.pixelShader);
  EXPECT_EQ(s.constantBuffers[2], first.GetConstantBuffer());
  EXPECT_EQ(s.rasterWord & 7u, 0u);
  EXPECT_EQ(s.blendMode, tBlend_Add);
  EXPECT_EQ(s.rasterFlags & 0xC, 0x4);
  // The switch is read at each activation, so activating the same material again is enough to
  // return to solid fill.
  g_wireframe = 0;
  tMaterial::Activate(second, false);
  EXPECT_EQ(State().rasterFlags & 0xC, 0);
}

TEST_F(MaterialTest, SortKeys) {
  tMaterial opaque, blended, pass1, shared, differentHigh;
  blended.blendWord = tBlend_Add;
  pass1.renderPass = 1;
  pass1.textures[0] = Texture(0xFFFF);
  opaque.textures[0] = Texture(0x12340);
  opaque.textures[1] = Texture(0x56780);
  // Same low 16 bits as the textures of the opaque material but different high bits, which the key
  // ignores; the two keys must therefore collide.
  differentHigh.textures[0] = Texture(0x9990000 + 0x2340);
  differentHigh.textures[1] = Texture(0x1110000 + 0x6780);
  // The low 16 bits of the key are the XOR of the texture addresses' low halves: 0x2340 ^ 0x6780 =
  // 0x44C0. Blending sets bit 16 and the render pass starts at bit 24.
  EXPECT_EQ(opaque.GetSortKey(), 0x2340u ^ 0x6780u);
  EXPECT_EQ(blended.GetSortKey(), 0x10000u);
  EXPECT_EQ(pass1.GetSortKey(), 0x1000000u | 0xFFFFu);
  EXPECT_EQ(differentHigh.GetSortKey(), opaque.GetSortKey());
  // The pass outranks everything below it: even the blended key, 0x10000, stays under pass 1's
  // 0x1000000.
  for (const tMaterial* m : {&opaque, &blended, &shared})
    EXPECT_LT(m->GetSortKey(), pass1.GetSortKey());
  EXPECT_LT(opaque.GetSortKey(), blended.GetSortKey());
  tMaterial wide;
  wide.renderPass = 0x101;  // only the low 8 bits take effect
  EXPECT_EQ(wide.GetSortKey(), 0x1000000u);
}

TEST_F(MaterialTest, CopiesKeepTheirOwnConstantBuffer) {
  tMaterial a;
  a.colour = tColor(1, 2, 3, 4);
  a.renderPass = 7;
  tMaterial b(a);
  EXPECT_EQ(b.colour, a.colour);
  EXPECT_EQ(b.renderPass, 7u);
  // The copy's buffer must point at the copy's constants. A plain member copy would leave it
  // pointing into the source material, and activating b would then bind the constants of a.
  EXPECT_EQ(b.GetConstantBuffer()->data, &b.GetConsts());
  tMaterial::Activate(b, true);
  EXPECT_EQ(State().constantBuffers[2], b.GetConstantBuffer());
}

TEST_F(MaterialTest, LightConstants) {
  tLight light;
  EXPECT_FALSE(light.HasShadows());
  // A single shadowed face out of the light's set is enough to make HasShadows true.
  light.shadowedFaces[4] = true;
  EXPECT_TRUE(light.HasShadows());
  light.position.Set(1, 2, 3);
  light.diffuse = tColor(255, 0, 0, 255);
  light.range = 4.0f;
  tCamera camera(60.0f, 0.1f, 100.0f);
  camera.view.LookAt(tVector3(0, 0, -10), tVector3(0, 0, 0), tVector3(0, 1, 0));
  camera.Update(64, 64);
  light.Activate(camera);
  const tLight::ShaderConsts& c = light.GetConsts();
  const tVector3 vp = light.position * camera.view;
  EXPECT_FLOAT_EQ(c.viewPosition[2], vp.z);
  EXPECT_FLOAT_EQ(c.worldPosition[1], 2.0f);
  // The camera sits at the origin of its own view space, whatever its world position, here z =
  // -10.
  EXPECT_NEAR(c.viewCameraPosition[0], 0.0f, 1e-5f);
  EXPECT_NEAR(c.viewCameraPosition[2], 0.0f, 1e-5f);
  EXPECT_EQ(c.diffuse[0], 1.0f);
  EXPECT_EQ(c.ambient[3], 1.0f);
  EXPECT_EQ(c.brightness, 10.0f);
  // The reciprocal of the range: 1 / 4 = 0.25.
  EXPECT_EQ(c.invRange, 0.25f);
  EXPECT_FLOAT_EQ(c.shadowBias, 0.0001f);
  EXPECT_EQ(State().constantBuffers[1], light.GetConstantBuffer());
  // A zero range is not clamped for this constant; the division gives infinity.
  light.range = 0;
  light.Activate(camera);
  EXPECT_TRUE(std::isinf(light.GetConsts().invRange));
}

TEST_F(MaterialTest, ShadowFarStaysAboveNear) {
  // x and y turn a face's view distance into depth; they must stay finite and positive for
  // every range the parameter allows.
  for (float range : {0.01f, 0.05f, 0.1f, 0.2f, 1.0f, 500.0f, 0.0f, NAN}) {
    tLight light;
    light.range = range;
    const float f = light.GetShadowFar();
    // This also rules out NaN, since a comparison with NaN is false: a NaN range has to be
    // replaced before it reaches the result.
    EXPECT_GT(f, tLight::kShadowNear) << range;
    // With near n and far f, the two plane conditions below give x = n * f / (f - n) and y = f /
    // (f - n). A far plane equal to the near one would divide by zero, and a smaller one would
    // make x negative.
    const tVector2 k = light.GetShadowConstants();
    EXPECT_TRUE(std::isfinite(k.x) && std::isfinite(k.y)) << range;
    EXPECT_GT(k.x, 0.0f) << range;
    // Depth 0 at the near plane and 1 at the far plane: y - x / d.
    EXPECT_NEAR(k.y - k.x / tLight::kShadowNear, 0.0f, 1e-4f) << range;
    EXPECT_NEAR(k.y - k.x / f, 1.0f, 1e-4f) << range;
  }
  // A range well above the near plane is used as the far plane unchanged.
  tLight far;
  far.range = 50.0f;
  EXPECT_EQ(far.GetShadowFar(), 50.0f);
}

}  // namespace
