// The deferred renderer's screen quad and its stand-in scene pass.

#include "engine/deferredrenderer.hpp"

#include "engine/camera.hpp"
#include "engine/geometry_dx11.hpp"
#include "engine/graphics_dx11.hpp"
#include "shaders/embedded.hpp"

tDeferredRenderer* g_deferredRenderer = nullptr;

tDeferredRenderer::tDeferredRenderer()
    : m_normalTarget(nullptr),
      m_faceNormalTarget(nullptr),
      m_positionTarget(nullptr),
      m_albedoTarget(nullptr),
      m_surfaceTarget(nullptr),
      m_environmentTarget(nullptr),
      m_shadowMask(nullptr) {
  m_quadPixelShader = g_graphics->LoadPixelShader(tSHADER(ps_quad));
  m_quadVertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
  m_screenQuad = g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_QuadList, nullptr, nullptr);
}

tDeferredRenderer::~tDeferredRenderer() { g_graphics->RemoveGeometry(m_screenQuad); }

void tDeferredRenderer::RenderScene(tScene&, const tCamera& camera, tTexture2dDx11* target,
                                    tTexture2dDx11* depthTarget) {
  tRenderState& s = g_graphics->PushRenderState();
  for (tTexture2dDx11*& t : s.renderTargets) t = nullptr;
  s.renderTargets[0] = target;
  s.depthTarget = depthTarget;
  g_graphics->Clear(tClear_Colour | tClear_Depth | tClear_Stencil, camera.clearColour);
  g_graphics->PopRenderState();
}

void tDeferredRenderer::RenderQuad(const tRect& rect, tI32 width, tI32 height,
                                   tTexture2dDx11* texture, const tVector2& scale,
                                   const tVector2& offset) {
  tRenderState& s = g_graphics->GetRenderState();
  s.rasterWord &= ~7u;  // no culling
  s.depthFlags &= tU8(~3u);
  s.viewport = tRect(0, 0, width, height);
  if (texture) s.textures[0] = texture;
  if (!s.pixelShader) s.pixelShader = m_quadPixelShader;
  if (!s.vertexShader) s.vertexShader = m_quadVertexShader;

  tCamera camera(0.0f, tF32(width), 0.0f, tF32(height), -1.0f, 1.0f);
  camera.Update(tU32(width), tU32(height));
  camera.Activate(tMatrix4x4());

  struct Vertex {
    tF32 x, y, z, u, v;
  };
  void* v = nullptr;
  void* i = nullptr;
  g_graphics->BeginLoadGeometry(m_screenQuad, 4, &v, 0, &i);
  const tF32 x0 = tF32(rect.x0), y0 = tF32(rect.y0), x1 = tF32(rect.x1), y1 = tF32(rect.y1);
  Vertex* q = static_cast<Vertex*>(v);
  q[0] = Vertex{x0, y0, 0, offset.x, offset.y + scale.y};
  q[1] = Vertex{x0, y1, 0, offset.x, offset.y};
  q[2] = Vertex{x1, y1, 0, offset.x + scale.x, offset.y};
  q[3] = Vertex{x1, y0, 0, offset.x + scale.x, offset.y + scale.y};
  g_graphics->EndLoadGeometry(m_screenQuad);
  g_graphics->DrawGeometry(m_screenQuad, nullptr, 0);
}
