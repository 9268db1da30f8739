#pragma once
// tDeferredRenderer (g_deferredRenderer): draws lit scenes into a colour and a depth target and
// offers RenderQuad, the screen-quad primitive of effects and views. Created by engine start-up
// after the render-target pool, destroyed before it; GUI thread only.
//
// A frame: the scene is culled into the main queue; the geometry pass writes the opaque
// surfaces into the G-buffer (render targets 0 to 6, target 5 being the caller's output, which
// receives the ambient, image-based and emissive colour); blended surfaces are drawn forward
// once per light; then each light builds its shadows (the cube faces of its distance atlas that
// can shade what the camera sees, and the screen-space shadow mask, made from the G-buffer's
// positions in one screen pass) and adds itself with one screen quad. A light's screen passes
// stay inside the screen rectangle of its range, where all of its light falls.
//
// Ownership: the renderer owns the distance atlas, the screen quad and its two queues, and holds
// one pool reference on each of its seven G-buffer targets; shaders belong to the device layer.
// The shadow shader finds atlas coordinates arithmetically, so no direction lookup texture is
// made.

#include "engine/constbuffer_dx11.hpp"
#include "engine/renderjob.hpp"
#include "math/matrix.hpp"
#include "math/vector.hpp"
#include "system/types.hpp"

struct tTexture2dDx11;
class tCamera;
class tLight;
class tScene;
class tShaderDx11;
class tGeometryDx11;

class tDeferredRenderer {
 public:
  // Constant-buffer slot 4 of the geometry pass, in shader packing: 212 bytes.
  struct ShaderConstsAmbientPass {
    tMatrix4x4 irradiance[3];  // red, green, blue; transposed
    tF32 ambient[4];           // 0..1
    tF32 imageIntensity;
    ShaderConstsAmbientPass();  // identity matrices, colour (0, 0, 0, 1), intensity 0
  };

  tDeferredRenderer();  // loads its shaders, creates the screen quad, shadow quality 2
  ~tDeferredRenderer();
  tDeferredRenderer(const tDeferredRenderer&) = delete;
  tDeferredRenderer& operator=(const tDeferredRenderer&) = delete;

  // The whole frame of one view into target (colour) and depthTarget. The scene's flat list is
  // expanded in place by culling. The caller's next render state is kept.
  void RenderScene(tScene& scene, const tCamera& camera, tTexture2dDx11* target,
                   tTexture2dDx11* depthTarget);
  // 0 low, 1 medium, 2 high: shadow faces of 256, 512 or 1024 texels; other values are taken
  // as the nearest of these. A new quality replaces the atlas.
  void SetShadowQuality(tInt quality);
  // One screen quad with the device's next render state: rect in pixels, y up (row 0 at the
  // bottom) inside a viewport of width x height; texture coordinates from offset to offset +
  // scale, texture row 0 at the top. texture (when given) goes to slot 0; a block without pixel
  // or vertex shader gets the renderer's textured-quad pair. No culling, no depth test.
  void RenderQuad(const tRect& rect, tI32 width, tI32 height, tTexture2dDx11* texture,
                  const tVector2& scale, const tVector2& offset);

  // G-buffer targets of the last RenderScene, null until one ran.
  tTexture2dDx11* GetAlbedoTarget() const { return m_albedoTarget; }
  tTexture2dDx11* GetNormalTarget() const { return m_normalTarget; }
  tTexture2dDx11* GetSurfaceTarget() const { return m_surfaceTarget; }
  tTexture2dDx11* GetPositionTarget() const { return m_positionTarget; }
  tTexture2dDx11* GetEnvironmentTarget() const { return m_environmentTarget; }
  tTexture2dDx11* GetFaceNormalTarget() const { return m_faceNormalTarget; }
  // The last light's shadow mask: 1 shadowed, 0 lit; 0 also where that light does not reach.
  tTexture2dDx11* GetShadowMask() const { return m_shadowMask; }
  tTexture2dDx11* GetDistanceAtlas() const { return m_distanceAtlas; }
  tU32 GetFaceSize() const { return m_faceSize; }
  const tRenderJobQueue& GetMainQueue() const { return m_mainQueue; }

 private:
  void RenderGeoPass(const tCamera& camera, tScene& scene, tTexture2dDx11* target,
                     tTexture2dDx11* depthTarget);
  void RenderAlphaPass(tTexture2dDx11* target, tTexture2dDx11* depthTarget, tScene& scene,
                       const tCamera& camera);
  void RenderLightPasses(tTexture2dDx11* target, tTexture2dDx11* depthTarget, tScene& scene,
                         const tCamera& camera, const tRect& rect);
  void RenderLightDistance(tScene& scene, const tLight& light, const tCamera& camera);
  void RenderShadowMap(const tCamera& camera, tLight& light, const tRect& scissor);
  void AcquireTargets(tU32 width, tU32 height);
  void ReleaseTargets();

  tTexture2dDx11* m_normalTarget;
  tTexture2dDx11* m_faceNormalTarget;
  tTexture2dDx11* m_positionTarget;
  tTexture2dDx11* m_albedoTarget;
  tTexture2dDx11* m_surfaceTarget;
  tTexture2dDx11* m_environmentTarget;
  tTexture2dDx11* m_shadowMask;
  tTexture2dDx11* m_distanceAtlas;  // depth, 6 faces side by side; owned
  tShaderDx11* m_deferredLightPixelShader;
  tShaderDx11* m_distancePixelShader;
  tShaderDx11* m_shadowScreenPixelShader;
  tShaderDx11* m_quadPixelShader;
  tShaderDx11* m_distanceVertexShader;
  tShaderDx11* m_quadVertexShader;
  tGeometryDx11* m_screenQuad;  // dynamic, layout 1, quad list; owned
  tU32 m_faceSize;
  tRenderJobQueue m_mainQueue;
  tRenderJobQueue m_shadowQueue;
  tConstBufferDx11<ShaderConstsAmbientPass, tStage_Pixel | tStage_Vertex> m_ambientConsts;
  tConstBufferDx11<tVector2, tStage_Pixel> m_shadowConsts;
  tConstBufferDx11<tMatrix4x4, tStage_Pixel> m_viewToLightConsts;  // slot 3 of the mask pass
};
static_assert(sizeof(tDeferredRenderer::ShaderConstsAmbientPass) == 212, "the ambient block");

// The one renderer; set by engine start-up, null before and after.
extern tDeferredRenderer* g_deferredRenderer;

// The main window's shadow-quality hook: sets the quality of g_deferredRenderer, if any.
void tSetRendererShadowQuality(tInt quality);
