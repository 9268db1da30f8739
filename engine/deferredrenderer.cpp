// The deferred renderer: G-buffer, geometry, forward and light passes, the shadow atlas and
// mask, and the screen quad.

#include "engine/deferredrenderer.hpp"

#include <cmath>
#include <cstring>

#include "engine/camera.hpp"
#include "engine/geometry_dx11.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/rendertargetpool.hpp"
#include "engine/scene.hpp"
#include "shaders/embedded.hpp"
#include "utils/profiler.hpp"

tDeferredRenderer* g_deferredRenderer = nullptr;

namespace {

// Sampler words of the passes.
const tU32 kSamplerPointClamped = 0xC1;
const tU32 kSamplerBilinearClamped = 2;
const tU32 kSamplerCompareLess = 8;

const tColor kOpaqueBlack(0, 0, 0, 255);

// Scissor rectangle (pixels from the top left) of a w x h view that holds every pixel the light
// can reach: the projection of the box around its range sphere, one pixel wider on each side.
// Empty when the light reaches nothing in view (a zero or not-a-number range lights nothing,
// Falloff); the whole view when the range is unbounded or the box reaches behind the camera.
tRect RangeRect(const tCamera& camera, const tLight& light, tI32 w, tI32 h) {
  const tRect whole(0, 0, w, h), none(0, 0, 0, 0);
  const tF32 r = light.range;
  if (!(r > 0) && !(r < 0)) return none;  // zero or not a number
  if (!(r > 0) || !(r < 3.0e38f)) return whole;
  const tMatrix4x4 toClip = camera.view * camera.projection;
  // Points this close to the camera's plane (or behind it) have no useful projection.
  const tF32 least = camera.projectionType == tCamera_Perspective ? 0.5f * camera.nearZ : -1e30f;
  tF32 x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
  tU32 behind = 0;
  for (tU32 c = 0; c < 8; ++c) {
    const tVector3 p = light.position + tVector3(c & 1 ? r : -r, c & 2 ? r : -r, c & 4 ? r : -r);
    const tVector4 q = tVector4(p.x, p.y, p.z, 1) * toClip;
    if (!(q.w > least)) {
      ++behind;
      continue;
    }
    const tF32 x = q.x / q.w, y = q.y / q.w;
    x0 = x < x0 ? x : x0, x1 = x > x1 ? x : x1;
    y0 = y < y0 ? y : y0, y1 = y > y1 ? y : y1;
  }
  if (behind == 8 && camera.projectionType == tCamera_Perspective) return none;
  if (behind) return whole;
  if (!(x0 <= x1 && y0 <= y1)) return whole;  // not-a-number matrices
  // Clip x grows to the right and clip y upwards; rows count from the top.
  auto pixel = [](tF32 v, tI32 size) {
    const tF32 p = (v + 1.0f) * 0.5f * tF32(size);
    return p < -1.0f ? -1.0f : p > tF32(size) + 1.0f ? tF32(size) + 1.0f : p;
  };
  tRect out(tI32(std::floor(pixel(x0, w))) - 1, tI32(std::floor(pixel(-y1, h))) - 1,
            tI32(std::ceil(pixel(x1, w))) + 1, tI32(std::ceil(pixel(-y0, h))) + 1);
  out.x0 = out.x0 < 0 ? 0 : out.x0, out.y0 = out.y0 < 0 ? 0 : out.y0;
  out.x1 = out.x1 > w ? w : out.x1, out.y1 = out.y1 > h ? h : out.y1;
  if (out.x0 >= out.x1 || out.y0 >= out.y1) return none;
  return out;
}

// False when cube face i of a light (its pyramid from the light out to far along the face axis)
// lies wholly outside one plane of the camera's frustum: no surface the camera sees lies in that
// face, and no caster in it can shade one. Conservative: true where unsure.
bool FaceMeetsView(const tCamera& camera, const tVector3& light, tU32 i, tF32 far) {
  tVector3 axis(0, 0, 0), u(0, 0, 0), v(0, 0, 0);
  const tF32 sign = i & 1 ? -far : far;
  switch (i >> 1) {
    case 0:
      axis.x = sign, u.y = far, v.z = far;
      break;
    case 1:
      axis.y = sign, u.x = far, v.z = far;
      break;
    default:
      axis.z = sign, u.x = far, v.y = far;
      break;
  }
  const tVector3 corners[5] = {light, light + axis + u + v, light + axis + u - v,
                               light + axis - u + v, light + axis - u - v};
  for (const tFrustumPlane& p : camera.planes) {
    tU32 outside = 0;
    for (const tVector3& c : corners) outside += tVector3::Dot(p.normal, c) + p.d < 0;
    if (outside == 5) return false;
  }
  return true;
}

}  // namespace

tDeferredRenderer::ShaderConstsAmbientPass::ShaderConstsAmbientPass()
    : ambient{0, 0, 0, 1}, imageIntensity(0) {}

void tSetRendererShadowQuality(tInt quality) {
  if (g_deferredRenderer) g_deferredRenderer->SetShadowQuality(quality);
}

tDeferredRenderer::tDeferredRenderer()
    : m_normalTarget(nullptr),
      m_faceNormalTarget(nullptr),
      m_positionTarget(nullptr),
      m_albedoTarget(nullptr),
      m_surfaceTarget(nullptr),
      m_environmentTarget(nullptr),
      m_shadowMask(nullptr),
      m_distanceAtlas(nullptr),
      m_faceSize(0) {
  m_deferredLightPixelShader = g_graphics->LoadPixelShader(tSHADER(ps_deferred_light));
  m_distancePixelShader = g_graphics->LoadPixelShader(tSHADER(ps_distance));
  m_shadowScreenPixelShader = g_graphics->LoadPixelShader(tSHADER(ps_shadow_screen));
  m_quadPixelShader = g_graphics->LoadPixelShader(tSHADER(ps_quad));
  m_distanceVertexShader = g_graphics->LoadVertexShader(tSHADER(vs_distance));
  m_quadVertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
  m_screenQuad = g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_QuadList, nullptr, nullptr);
  SetShadowQuality(2);
}

tDeferredRenderer::~tDeferredRenderer() {
  g_graphics->RemoveGeometry(m_screenQuad);
  if (m_distanceAtlas) g_graphics->RemoveTexture2d(m_distanceAtlas);
  ReleaseTargets();
}

void tDeferredRenderer::RenderScene(tScene& scene, const tCamera& camera, tTexture2dDx11* target,
                                    tTexture2dDx11* depthTarget) {
  tPROFILE_GPU("tDeferredRenderer::RenderScene");
  g_graphics->PushRenderState();
  const tRect rect(0, 0, tI32(target->width), tI32(target->height));
  tCuller::Cull(scene, camera, m_mainQueue);
  AcquireTargets(target->width, target->height);
  RenderGeoPass(camera, scene, target, depthTarget);
  RenderAlphaPass(target, depthTarget, scene, camera);
  RenderLightPasses(target, depthTarget, scene, camera, rect);
  g_graphics->PopRenderState();
}

void tDeferredRenderer::AcquireTargets(tU32 width, tU32 height) {
  if (m_albedoTarget && m_albedoTarget->width == width && m_albedoTarget->height == height) return;
  ReleaseTargets();
  tRenderTargetPool& pool = *g_renderTargetPool;
  m_albedoTarget = pool.AcquireTarget(width, height, tTexFormat_RGBA16, false);
  m_normalTarget = pool.AcquireTarget(width, height, tTexFormat_RGBA16F, false);
  m_faceNormalTarget = pool.AcquireTarget(width, height, tTexFormat_RGBA32F, false);
  m_surfaceTarget = pool.AcquireTarget(width, height, tTexFormat_RGBA16F, false);
  m_positionTarget = pool.AcquireTarget(width, height, tTexFormat_RGBA32F, false);
  m_environmentTarget = pool.AcquireTarget(width, height, tTexFormat_RGBA8, false);
  m_shadowMask = pool.AcquireTarget(width, height, tTexFormat_R16F, false);
}

void tDeferredRenderer::ReleaseTargets() {
  tTexture2dDx11** held[7] = {&m_albedoTarget,  &m_normalTarget,   &m_faceNormalTarget,
                              &m_surfaceTarget, &m_positionTarget, &m_environmentTarget,
                              &m_shadowMask};
  for (tTexture2dDx11** t : held) {
    if (*t && g_renderTargetPool) g_renderTargetPool->Release(*t);
    *t = nullptr;
  }
}

void tDeferredRenderer::RenderGeoPass(const tCamera& camera, tScene& scene, tTexture2dDx11* target,
                                      tTexture2dDx11* depthTarget) {
  tPROFILE_GPU("tDeferredRenderer::RenderGeoPass");
  tColor ambient = kOpaqueBlack;
  ShaderConstsAmbientPass& a = m_ambientConsts.consts;
  if (scene.root) {
    for (const tLight* light : scene.root->lights) ambient += light->ambient;
  }
  if (scene.root && scene.root->hasImageLighting) {
    for (tU32 c = 0; c < 3; ++c) a.irradiance[c] = scene.root->irradiance[c].GetTransposed();
    a.imageIntensity = scene.root->imageLightingIntensity;
  } else {
    for (tMatrix4x4& m : a.irradiance) m.Zero();
    a.imageIntensity = 0;
  }
  const tF32 k = 1.0f / 255.0f;
  a.ambient[0] = ambient.r * k, a.ambient[1] = ambient.g * k, a.ambient[2] = ambient.b * k;
  a.ambient[3] = ambient.a * k;

  // The clears go to the targets bound for the draws: a software rasteriser then folds them
  // into the draws instead of running each clear as a pass of its own.
  tRenderState& s = g_graphics->FreshRenderState();
  s.constantBuffers[4] = &m_ambientConsts;
  s.renderTargets[0] = m_albedoTarget;
  s.renderTargets[1] = m_normalTarget;
  s.renderTargets[2] = m_surfaceTarget;
  s.renderTargets[3] = m_positionTarget;
  s.renderTargets[4] = m_environmentTarget;
  s.renderTargets[5] = target;  // keeps the clear colour where nothing is drawn
  s.renderTargets[6] = m_faceNormalTarget;
  s.depthTarget = depthTarget;
  s.viewport = tRect(0, 0, tI32(m_albedoTarget->width), tI32(m_albedoTarget->height));
  const tU32 kTargetSlot = 1u << 5;
  g_graphics->Clear(tClear_Colour, camera.clearColour, kTargetSlot);
  g_graphics->Clear(tClear_Colour | tClear_Depth, kOpaqueBlack, ~kTargetSlot);
  m_mainQueue.Render(camera, tPass_All & ~tPass_Blended, false);
  g_graphics->GetRenderState().constantBuffers[4] = nullptr;
}

void tDeferredRenderer::RenderAlphaPass(tTexture2dDx11* target, tTexture2dDx11* depthTarget,
                                        tScene& scene, const tCamera& camera) {
  tPROFILE_GPU("tDeferredRenderer::RenderAlphaPass");
  if (!scene.root) return;
  tRenderState& s = g_graphics->FreshRenderState();
  s.renderTargets[0] = target;
  s.depthTarget = depthTarget;
  s.viewport = tRect(0, 0, tI32(m_albedoTarget->width), tI32(m_albedoTarget->height));
  // Less or equal, the materials' own default: the second light's pass of a blended surface
  // lies at the depth the first one wrote.
  s.depthWord = 3;
  // The instanced vertex shader reads the ambient block; the forward shader ignores it.
  s.constantBuffers[4] = &m_ambientConsts;
  for (tLight* light : scene.root->lights) {
    light->Activate(camera);
    m_mainQueue.Render(camera, tPass_All & ~tPass_Opaque, false);
  }
  g_graphics->GetRenderState().constantBuffers[4] = nullptr;
}

void tDeferredRenderer::RenderLightPasses(tTexture2dDx11* target, tTexture2dDx11* depthTarget,
                                          tScene& scene, const tCamera& camera, const tRect& rect) {
  tPROFILE_GPU("tDeferredRenderer::RenderLightPasses");
  if (!scene.root) return;
  for (tLight* light : scene.root->lights) {
    // Outside this rectangle the light adds nothing: its falloff is 0 beyond the range.
    const tRect scissor = RangeRect(camera, *light, rect.x1 - rect.x0, rect.y1 - rect.y0);
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = m_shadowMask;
    s.depthTarget = depthTarget;
    // The mask always holds this light's: effects read the last one.
    g_graphics->Clear(tClear_Colour, kOpaqueBlack);
    if (scissor.x1 <= scissor.x0) continue;
    if (light->HasShadows()) {
      RenderLightDistance(scene, *light, camera);
      RenderShadowMap(camera, *light, scissor);
    }
    tRenderState& q = g_graphics->GetRenderState();
    q.renderTargets[0] = target;
    q.depthTarget = depthTarget;
    q.textures[0] = m_albedoTarget;
    q.textures[1] = m_normalTarget;
    q.textures[2] = m_surfaceTarget;
    q.textures[3] = m_positionTarget;
    q.textures[4] = m_environmentTarget;
    q.textures[5] = m_shadowMask;
    q.samplers[5] = kSamplerBilinearClamped;
    q.blendMode = tU16(tBlend_Add);
    q.alphaBlendMode = 0xFFFF;
    q.pixelShader = m_deferredLightPixelShader;
    q.vertexShader = m_quadVertexShader;
    q.rasterFlags |= 1;
    q.scissor = scissor;
    light->Activate(camera);
    RenderQuad(rect, rect.x1 - rect.x0, rect.y1 - rect.y0, nullptr, tVector2(1, 1), tVector2(0, 0));
  }
}

void tDeferredRenderer::RenderLightDistance(tScene& scene, const tLight& light,
                                            const tCamera& camera) {
  tPROFILE_GPU("tDeferredRenderer::RenderLightDistance");
  tRenderState& s = g_graphics->FreshRenderState();
  s.colourWrite = 0;
  s.renderTargets[0] = nullptr;
  s.depthTarget = m_distanceAtlas;
  s.pixelShader = m_distancePixelShader;
  s.vertexShader = m_distanceVertexShader;
  g_graphics->Clear(tClear_Depth, kOpaqueBlack);

  // The far plane stays above the near one for the shortest ranges.
  tCamera face(90.0f, tLight::kShadowNear, light.GetShadowFar());
  tMatrix4x4 toLight;
  toLight.Translate(-light.position);
  const tI32 size = tI32(m_faceSize);
  for (tU32 i = 0; i < 6; ++i) {
    if (!light.shadowedFaces[i]) continue;
    // A face the camera cannot see into keeps the cleared (lit) depth: nothing samples it.
    if (!FaceMeetsView(camera, light.position, i, light.GetShadowFar())) continue;
    g_graphics->GetRenderState().viewport = tRect(tI32(i) * size, 0, tI32(i + 1) * size, size);
    tMatrix4x4 rotation;
    rotation.CubeFace(i);
    face.view = toLight * rotation;
    face.Update(m_faceSize, m_faceSize);
    // Casters beyond the range shade nothing the light reaches.
    tCuller::Cull(scene, face, m_shadowQueue, light.position, light.GetShadowFar());
    m_shadowQueue.Render(face, tPass_All & ~(tPass_Blended | tPass_Unshadowed), true);
  }
}

void tDeferredRenderer::RenderShadowMap(const tCamera& camera, tLight& light,
                                        const tRect& scissor) {
  tPROFILE_GPU("tDeferredRenderer::RenderShadowMap");
  // One screen pass over the G-buffer: its positions are the nearest opaque surfaces, the ones
  // drawing the scene again from the camera would find.
  tRenderState& s = g_graphics->FreshRenderState();
  s.pixelShader = m_shadowScreenPixelShader;
  s.vertexShader = m_quadVertexShader;
  s.renderTargets[0] = m_shadowMask;
  s.textures[1] = m_distanceAtlas;
  s.samplers[1] = kSamplerCompareLess;
  s.textures[3] = m_positionTarget;
  s.rasterFlags |= 1;
  s.scissor = scissor;
  m_shadowConsts.consts = light.GetShadowConstants();
  s.constantBuffers[5] = &m_shadowConsts;
  tMatrix4x4 fromLight;
  fromLight.Translate(-light.position);
  m_viewToLightConsts.consts = camera.inverseView * fromLight;
  s.constantBuffers[3] = &m_viewToLightConsts;
  light.Activate(camera);
  const tI32 w = tI32(m_shadowMask->width), h = tI32(m_shadowMask->height);
  RenderQuad(tRect(0, 0, w, h), w, h, nullptr, tVector2(1, 1), tVector2(0, 0));
  tRenderState& after = g_graphics->GetRenderState();
  after.constantBuffers[3] = nullptr;
  after.constantBuffers[5] = nullptr;
}

void tDeferredRenderer::SetShadowQuality(tInt quality) {
  static const tU32 kSizes[3] = {256, 512, 1024};
  const tU32 size = kSizes[quality < 0 ? 0 : quality > 2 ? 2 : quality];
  if (size == m_faceSize) return;
  m_faceSize = size;
  if (m_distanceAtlas) g_graphics->RemoveTexture2d(m_distanceAtlas);
  m_distanceAtlas =
      g_graphics->AddTexture2d(6 * size, size, tTexture_RenderTarget, tTexFormat_Depth);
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
