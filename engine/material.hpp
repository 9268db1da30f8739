#pragma once
// tMaterial: everything a draw needs besides geometry and camera. Textures and shaders are not
// owned (textures belong to the operator results that made them, shaders to the device layer);
// the material is owned by its operator result or editor object and must outlive the render
// job queues filled with it in the same frame. GUI thread only.

#include "engine/constbuffer_dx11.hpp"
#include "math/color.hpp"
#include "system/types.hpp"

class tShaderDx11;

// Texture slots of a material.
enum : tU32 {
  tMaterialTex_Diffuse = 0,
  tMaterialTex_Bump,
  tMaterialTex_Specular,
  tMaterialTex_Roughness,
  tMaterialTex_Metallic,
  tMaterialTex_Emissive,
  tMaterialTex_Environment,  // a cube
  tMaterialTex_Count
};

// Blend words of the Material operator's "Blending" choices: source factor in bits 0-3,
// destination in 4-7, operation in 8-11 (Direct3D 11 numbering).
enum : tU32 {
  tBlend_Off = 0,
  tBlend_Alpha = 0x165,
  tBlend_Add = 0x122,
  tBlend_AddSmooth = 0x142,
  tBlend_Subtract = 0x222,
  tBlend_Mul = 0x119,
  tBlend_Mul2x = 0x139,
};

class tMaterial {
 public:
  // Constant buffer slot 2 (pixel stage), in shader packing: 28 bytes.
  struct ShaderConsts {
    tF32 colour[4];  // 0..1
    tF32 emissiveBrightness;
    tU32 materialId;  // the ray-tracing key (tRaytraceKdTree::MaterialKey)
    tU32 flags;       // bit 0 lighted; bits 1-7: texture slots 0-6 hold a texture
  };

  tMaterial();
  // Copies every field; the copy's constant buffer refers to its own constants.
  tMaterial(const tMaterial& other);
  tMaterial& operator=(const tMaterial& other);
  ~tMaterial();  // gives its ray-tracing key back

  // Writes the material into the device's next render state: with full, textures, samplers,
  // constants (slot 2) and shaders, then always the wireframe switch, cull, depth bias, blend
  // and depth test and write. The depth function stays as the state has it. Needs g_graphics.
  static void Activate(const tMaterial& material, bool full);
  // (render pass << 8 | blended) << 16 | (low 16 bits of texture 0 ^ of texture 1).
  tU32 GetSortKey() const;
  bool IsBlended() const { return blendWord != 0; }
  // Gives the default and the line material their shaders; engine start-up calls it once the
  // device layer is open.
  static void InitDefaultShaders();

  const ShaderConsts& GetConsts() const { return m_constantBuffer.consts; }
  const tIConstBufferDx11* GetConstantBuffer() const { return &m_constantBuffer; }

  void* textures[tMaterialTex_Count];  // tTexture2dDx11*, the last a tTextureCubeDx11*; null
  tU32 samplers[tMaterialTex_Count];   // sampler words; 0xC2 (bilinear, clamped)
  tU32 cullWord;                       // 0 none (two-sided), 1 front, 2 back faces culled
  tU32 depthBiasIndex;                 // into the device's depth-bias table {0, 1500, -1500, 0}
  tU32 blendWord;                      // 0 opaque; see tBlend_*
  tU32 alphaBlendWord;                 // 0xFFFF: derived from the colour blend
  bool depthTest;                      // true
  tU32 depthFunction;                  // 3 (less or equal); not applied by Activate
  bool depthWrite;                     // true
  tShaderDx11* pixelShader;            // null
  tShaderDx11* vertexShader;           // null
  bool lighted;                        // true
  tColor colour;                       // white; multiplies the diffuse term
  tU32 renderPass;                     // lower passes draw first; only the low 8 bits sort
  tF32 emissiveBrightness;             // 1
  tF32 pointSize;                      // 0.1: size of the quads points are drawn as
  // Read by the ray tracer only.
  tU8 changed;          // 1 after the Material operator wrote it; the ray tracer clears it
  tU32 reflectionMode;  // 0 off, 1 reflect, 2 refract
  tF32 reflectionAmount;
  tF32 refractiveIndex;
  tU32 maxSecondaryRays;
  tF32 densityInside;
  tF32 dispersion;
  // The ray tracer's key of this material (16 bits, bit 0 clear): 0 until a ray-tracing tree
  // first uses it, never copied, released by the destructor.
  tU32 raytraceKey = 0;

 private:
  // Activate fills it from a const material: the bytes it uploads are not the material.
  mutable tConstBufferDx11<ShaderConsts, tStage_Pixel> m_constantBuffer;
};
static_assert(sizeof(tMaterial::ShaderConsts) == 28, "the shaders' material block");

// Faces with no material of their own; constructed at program start, shaders from start-up.
extern tMaterial g_defaultMaterial;
// Lines, circles and overlays; the gizmos and overlay meshes copy it for their own materials.
extern tMaterial g_lineMaterial;
// 0 solid; set by the render view around drawing a result, copied into every activation's
// wireframe bits.
extern tU8 g_wireframe;
