#pragma once
// tDeferredRenderer (g_deferredRenderer): draws lit scenes into a colour and a depth target and
// offers RenderQuad, the screen-quad primitive of effects and views. Created by engine start-up
// after the render-target pool, destroyed before it; GUI thread only.
//
// This build has the quad primitive and the G-buffer accessors; the geometry, light and shadow
// passes come with the scene renderer. Until then the G-buffer targets are null and RenderScene
// only clears the target with the camera's clear colour.

#include "math/vector.hpp"
#include "system/types.hpp"

struct tTexture2dDx11;
class tCamera;
class tScene;
class tShaderDx11;
class tGeometryDx11;

class tDeferredRenderer {
 public:
  tDeferredRenderer();  // loads the quad shaders and creates the screen quad
  ~tDeferredRenderer();
  tDeferredRenderer(const tDeferredRenderer&) = delete;
  tDeferredRenderer& operator=(const tDeferredRenderer&) = delete;

  // The whole frame of one view into target (colour) and depthTarget.
  void RenderScene(tScene& scene, const tCamera& camera, tTexture2dDx11* target,
                   tTexture2dDx11* depthTarget);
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
  tTexture2dDx11* GetShadowMask() const { return m_shadowMask; }

 private:
  tTexture2dDx11* m_normalTarget;
  tTexture2dDx11* m_faceNormalTarget;
  tTexture2dDx11* m_positionTarget;
  tTexture2dDx11* m_albedoTarget;
  tTexture2dDx11* m_surfaceTarget;
  tTexture2dDx11* m_environmentTarget;
  tTexture2dDx11* m_shadowMask;
  tShaderDx11* m_quadPixelShader;   // "ps_quad.hlsl"
  tShaderDx11* m_quadVertexShader;  // "vs_quad.hlsl"
  tGeometryDx11* m_screenQuad;      // dynamic, layout 1, quad list; owned
};

// The one renderer; set by engine start-up, null before and after.
extern tDeferredRenderer* g_deferredRenderer;
