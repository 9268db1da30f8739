// Material defaults, activation into the render state, sort keys and the two process-wide
// materials.

#include "engine/material.hpp"

#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "engine/raytracekdtree.hpp"
#include "shaders/embedded.hpp"

// Keeps surface settings and writes them into the device layer's next render state, where a later
// draw commits them. The two global materials are constructed without shaders, so
// InitDefaultShaders has to run once g_graphics exists and before they are drawn with. Activate
// refreshes a material's constants from its fields and binds them by pointer, so the material must
// stay alive while a state refers to it.
tMaterial g_defaultMaterial;
tMaterial g_lineMaterial;
tU8 g_wireframe = 0;

tMaterial::tMaterial()
    : cullWord(2),
      depthBiasIndex(0),
      blendWord(0),
      alphaBlendWord(0xFFFF),
      depthTest(true),
      depthFunction(3),
      depthWrite(true),
      pixelShader(nullptr),
      vertexShader(nullptr),
      lighted(true),
      colour(255, 255, 255, 255),
      renderPass(0),
      emissiveBrightness(1.0f),
      pointSize(0.1f),
      changed(0),
      reflectionMode(0),
      reflectionAmount(0),
      refractiveIndex(0),
      maxSecondaryRays(0),
      densityInside(0),
      dispersion(0) {
  for (tU32 i = 0; i < tMaterialTex_Count; ++i) {
    textures[i] = nullptr;
    samplers[i] = 0xC2;
  }
  m_constantBuffer.consts.colour[3] = 1.0f;
}

tMaterial::tMaterial(const tMaterial& other) { *this = other; }

tMaterial::~tMaterial() { tRaytraceKdTree::ReleaseMaterialKey(raytraceKey); }

// raytraceKey is deliberately not copied: each destructor releases its own key, so a shared one
// would be released twice. The copied constants still hold the other material's id until the next
// full Activate.
tMaterial& tMaterial::operator=(const tMaterial& o) {
  if (this == &o) return *this;
  memcpy(textures, o.textures, sizeof textures);
  memcpy(samplers, o.samplers, sizeof samplers);
  cullWord = o.cullWord;
  depthBiasIndex = o.depthBiasIndex;
  blendWord = o.blendWord;
  alphaBlendWord = o.alphaBlendWord;
  depthTest = o.depthTest;
  depthFunction = o.depthFunction;
  depthWrite = o.depthWrite;
  pixelShader = o.pixelShader;
  vertexShader = o.vertexShader;
  lighted = o.lighted;
  colour = o.colour;
  renderPass = o.renderPass;
  emissiveBrightness = o.emissiveBrightness;
  pointSize = o.pointSize;
  changed = o.changed;
  reflectionMode = o.reflectionMode;
  reflectionAmount = o.reflectionAmount;
  refractiveIndex = o.refractiveIndex;
  maxSecondaryRays = o.maxSecondaryRays;
  densityInside = o.densityInside;
  dispersion = o.dispersion;
  m_constantBuffer.consts = o.m_constantBuffer.consts;
  return *this;
}

// Without full, only the raster, blend and depth words change; textures, samplers, shaders and
// constants stay as the block already has them.
void tMaterial::Activate(const tMaterial& m, bool full) {
  tRenderState& s = g_graphics->GetRenderState();
  if (full) {
    ShaderConsts& c = m.m_constantBuffer.consts;
    // Assigned, not or-ed, to drop the bits of the previous activation. Bit 0 is lighting and bit
    // i + 1 tells that texture i is set: lighted with textures 0 and 1 gives 1 + 2 + 4 = 7.
    c.flags = m.lighted ? 1u : 0u;
    for (tU32 i = 0; i < tMaterialTex_Count; ++i) {
      s.textures[i] = m.textures[i];
      s.samplers[i] = m.samplers[i];
      if (m.textures[i]) c.flags |= 2u << i;
    }
    // The ray tracer finds the material of a G-buffer pixel by the key its tree gives it.
    c.materialId = tRaytraceKdTree::MaterialKey(const_cast<tMaterial*>(&m));
    c.emissiveBrightness = m.emissiveBrightness;
    const tF32 k = 1.0f / 255.0f;
    c.colour[0] = m.colour.r * k;
    c.colour[1] = m.colour.g * k;
    c.colour[2] = m.colour.b * k;
    c.colour[3] = m.colour.a * k;
    s.constantBuffers[2] = &m.m_constantBuffer;
    s.pixelShader = m.pixelShader;
    s.vertexShader = m.vertexShader;
  }
  s.rasterFlags = tU8((s.rasterFlags & ~0xCu) | ((g_wireframe & 3u) << 2));
  // Cull word in bits 0 to 2, depth bias index in bits 3 to 5, higher bits kept. Cull 0 with bias
  // index 1 gives 8.
  s.rasterWord = (s.rasterWord & ~0x3Fu) | (m.cullWord & 7u) | ((m.depthBiasIndex & 7u) << 3);
  s.blendMode = tU16(m.blendWord);
  s.alphaBlendMode = tU16(m.alphaBlendWord);
  s.depthFlags =
      tU8((s.depthFlags & ~0xFu) | (m.depthTest ? 0x1u : 0u) | (m.depthWrite ? 0x4u : 0u));
}

// Pass from bit 24 up, blending in bit 16, a texture hash below: pass 1 with blending and no
// textures gives 0x01010000. Equal texture pairs get equal low bits, but different pairs can
// collide, so equal keys don't prove equal materials.
tU32 tMaterial::GetSortKey() const {
  const tU32 t0 = tU32(reinterpret_cast<uintptr_t>(textures[0])) & 0xFFFFu;
  const tU32 t1 = tU32(reinterpret_cast<uintptr_t>(textures[1])) & 0xFFFFu;
  return (((renderPass << 8) | (blendWord != 0 ? 1u : 0u)) << 16) | (t0 ^ t1);
}

void tMaterial::InitDefaultShaders() {
  tShaderDx11* ps = g_graphics->LoadPixelShader(tSHADER(ps_deferred_geo));
  tShaderDx11* vs = g_graphics->LoadVertexShader(tSHADER(vs_instanced_geo));
  g_defaultMaterial.pixelShader = ps;
  g_defaultMaterial.vertexShader = vs;
  g_defaultMaterial.cullWord = 0;
  g_lineMaterial.pixelShader = ps;
  g_lineMaterial.vertexShader = vs;
  // Set explicitly because the constructor starts with cull word 2.
  g_lineMaterial.cullWord = 0;
  g_lineMaterial.lighted = false;
  g_lineMaterial.depthBiasIndex = 1;
}
