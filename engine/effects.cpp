// The single-pass effects: input, blur, merge, adjust, radial blur, fog, save, downsample, FXAA,
// halo, debug and noise.

#include "engine/effects.hpp"

#include <cmath>
#include <cstring>

#include "engine/deferredrenderer.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "shaders/embedded.hpp"

namespace tEffectPass {

tF32 Finite(tF32 v, tF32 fallback) { return std::isfinite(v) ? v : fallback; }

tTexture2dDx11* AcquireLike(const tTexture2dDx11* input) {
  if (!input) return nullptr;
  return g_renderTargetPool->AcquireTarget(input->width, input->height, input->format, false);
}

// The caller receives the one reference on the new target and keeps the constants alive until the
// call returns. A missing input returns before anything is acquired or bound.
tTexture2dDx11* Single(tTexture2dDx11** inputs, tU32 inputCount, tShaderDx11* pixelShader,
                       tIConstBufferDx11* constants) {
  if (inputCount < 1 || !inputs[0]) return nullptr;
  tRenderState& s = g_graphics->GetRenderState();
  s.constantBuffers[3] = constants;
  s.pixelShader = pixelShader;
  tTexture2dDx11* target = AcquireLike(inputs[0]);
  tIEffect::RenderQuad(target, inputs[0], nullptr);
  // The constants usually live on the caller's stack, so the block must not keep pointing at them
  // after the draw.
  s.constantBuffers[3] = nullptr;
  return target;
}

}  // namespace tEffectPass

using tEffectPass::Finite;

namespace {

// Each bad component becomes 0 by itself and the good ones stay. Nothing is clamped, so values
// above 1 pass.
tVector4 FiniteColour(const tVector4& c) {
  return tVector4(Finite(c.x), Finite(c.y), Finite(c.z), Finite(c.w));
}

}  // namespace

// ---- input ------------------------------------------------------------------------------------

tInputEffect::tInputEffect(tScene* s, const tCamera& c, const tEffectViewport& v)
    : scene(s), camera(c) {
  viewport = v;
}

tTexture2dDx11* tInputEffect::Run(tF32, tTexture2dDx11**, tU32, const tI32* targetSize) {
  if (!scene) return nullptr;
  // The scene is drawn only as large as it will appear: a left-half viewport in a 1920 x 1080
  // target gives a 960 x 1080 image. GetPixelViewport returns at least one pixel each way, so
  // neither size is zero.
  const tRect r = GetPixelViewport(viewport, targetSize);
  const tU32 w = tU32(r.x1 - r.x0), h = tU32(r.y1 - r.y0);
  tTexture2dDx11* target = g_renderTargetPool->AcquireTarget(w, h, tTexFormat_RGBA16F, false);
  tTexture2dDx11* depth = g_renderTargetPool->AcquireDepthTarget(w, h);
  camera.Update(w, h);
  g_deferredRenderer->RenderScene(*scene, camera, target, depth);
  // Depth is needed only while the scene is drawn; the colour target leaves with its single
  // reference.
  g_renderTargetPool->Release(depth);
  return target;
}

// ---- blur -------------------------------------------------------------------------------------

tBlurEffect::tBlurEffect() : distance(0, 0) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_blur));
}

tTexture2dDx11* tBlurEffect::Run(tF32, tTexture2dDx11** inputs, tU32 inputCount, const tI32*) {
  if (inputCount < 1 || !inputs[0]) return nullptr;
  tTexture2dDx11* input = inputs[0];
  if (passCount == 0) {
    // Process releases the inputs after Run, so an input handed on as the result needs a reference
    // of its own.
    g_renderTargetPool->AddRef(input);
    return input;
  }
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  constants.consts.distanceX = Finite(distance.x);
  constants.consts.distanceY = Finite(distance.y);
  tRenderState& s = g_graphics->GetRenderState();
  s.constantBuffers[3] = &constants;
  s.pixelShader = m_shader;
  // Replaces the sampler that Process chose from the input's filtered flag.
  s.samplers[0] = tEffectSampler_Bilinear;
  tTexture2dDx11* a = g_renderTargetPool->AcquireTarget(input->width, input->height, input->format,
                                                        input->mipmapped);
  tTexture2dDx11* b = passCount > 1
                          ? g_renderTargetPool->AcquireTarget(input->width, input->height,
                                                              input->format, input->mipmapped)
                          : nullptr;
  // The two targets swap roles after each pass, so b holds the newest image. With three passes the
  // first target is written from the input, the second from the first, and the first again from
  // the second. It ends up in b and is returned, while the other, now in a, is released. A single
  // pass needs no second target, and a ends up null.
  for (tU32 i = 0; i < passCount; ++i) {
    RenderQuad(a, i == 0 ? input : b, nullptr);
    std::swap(a, b);
  }
  if (passCount > 1) g_renderTargetPool->Release(a);
  return b;
}

// ---- merge ------------------------------------------------------------------------------------

tMergeEffect::tMergeEffect()
    : viewport0{0, 0, 1, 1},
      viewport1{0, 0, 1, 1},
      clearColour(0, 0, 0, 1),
      mode(kAdd),
      ratios(1, 1),
      depthTest(0) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_merge));
}

tTexture2dDx11* tMergeEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32* size) {
  // AddInput left the viewport of the last input here. The merged image already has its inputs in
  // place and covers the whole target, so keeping that viewport would make Render squeeze it into
  // that part a second time.
  viewport = tEffectViewport{0, 0, 1, 1};
  if (count < 1 || !in[0]) return nullptr;
  // Read now and not when the input was added: the inputs have run by this time, and one that is
  // itself a merge has just reset its viewport to full.
  viewport0 = inputs.count > 0 ? inputs[0]->viewport : tEffectViewport{0, 0, 1, 1};
  viewport1 = inputs.count > 1 ? inputs[1]->viewport : tEffectViewport{0, 0, 1, 1};
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  ShaderConsts& c = constants.consts;
  c.viewport0 = viewport0;
  c.viewport1 = viewport1;
  c.clearColour = FiniteColour(clearColour);
  c.mode = mode;
  c.ratios[0] = Finite(ratios.x);
  c.ratios[1] = Finite(ratios.y);
  c.depthTest = depthTest;
  // The output takes the size of the final target, not of an input, because the viewports are
  // fractions of that target. Sizes below one become one.
  const tU32 w = tU32(size[0] > 0 ? size[0] : 1), h = tU32(size[1] > 0 ? size[1] : 1);
  tTexture2dDx11* out = g_renderTargetPool->AcquireTarget(w, h, in[0]->format, false);
  tTexture2dDx11* depth = g_renderTargetPool->AcquireDepthTarget(w, h);
  tRenderState& s = g_graphics->GetRenderState();
  s.constantBuffers[3] = &constants;
  s.pixelShader = m_shader;
  s.textures[0] = in[0];
  // A merge with one input still draws, with an empty second slot and a full second viewport.
  s.textures[1] = count > 1 ? in[1] : nullptr;
  s.renderTargets[0] = out;
  s.depthTarget = depth;
  g_deferredRenderer->RenderQuad(tRect(0, 0, tI32(w), tI32(h)), tI32(w), tI32(h), nullptr,
                                 tVector2(1, 1), tVector2(0, 0));
  s.constantBuffers[3] = nullptr;
  g_renderTargetPool->Release(depth);
  return out;
}

// ---- adjust, radial blur, fog -------------------------------------------------------------------

tAdjustEffect::tAdjustEffect()
    : colourScale(1, 1, 1, 1), subtractColour(0, 0, 0, 0), addColour(0, 0, 0, 0), contrast(1) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_adjust));
}

tTexture2dDx11* tAdjustEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  constants.consts.colourScale = FiniteColour(colourScale);
  constants.consts.subtractColour = FiniteColour(subtractColour);
  constants.consts.addColour = FiniteColour(addColour);
  // A bad contrast falls back to 1, the constructor's value, where the colours fall back to 0. The
  // constants stay on this stack frame until Single has drawn.
  constants.consts.contrast = Finite(contrast, 1.0f);
  return tEffectPass::Single(in, count, m_shader, &constants);
}

tRadialBlurEffect::tRadialBlurEffect()
    : origin(0.5f, 0.5f, 0), stepLength(0.001f), strength(1), steps(8) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_radialblur));
}

tTexture2dDx11* tRadialBlurEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  ShaderConsts& c = constants.consts;
  // A bad origin falls back to the middle of the image.
  c.origin[0] = Finite(origin.x, 0.5f);
  c.origin[1] = Finite(origin.y, 0.5f);
  c.origin[2] = Finite(origin.z);
  c.stepLength = Finite(stepLength);
  c.strength = Finite(strength);
  c.steps = steps;
  return tEffectPass::Single(in, count, m_shader, &constants);
}

tFogEffect::tFogEffect() : type(kLinear), start(0), end(100), density(0.01f), colour(1, 1, 1, 1) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_fog));
}

tTexture2dDx11* tFogEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  ShaderConsts& c = constants.consts;
  // The type and the three numbers fill the first 16-byte row and the colour the second, so the
  // member order has to stay in step with the shader.
  c.type = type;
  c.start = Finite(start);
  c.end = Finite(end);
  c.density = Finite(density);
  c.colour = FiniteColour(colour);
  return tEffectPass::Single(in, count, m_shader, &constants);
}

// ---- save, downsample, FXAA ---------------------------------------------------------------------

tSaveEffect::tSaveEffect() : saveTarget(nullptr), depthTarget(nullptr) {}

tTexture2dDx11* tSaveEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  if (count < 1 || !in[0]) return nullptr;
  // The result is the input itself, not the copy, so it needs one more reference to outlive the
  // release in Process. The image is passed on even when nothing can be saved.
  g_renderTargetPool->AddRef(in[0]);
  // Only a render target can take the copy.
  if (saveTarget && saveTarget->renderTarget && saveTarget->format != tTexFormat_Depth) {
    // No pixel shader selects the renderer's copy shader.
    g_graphics->GetRenderState().pixelShader = nullptr;
    RenderQuad(saveTarget, in[0], nullptr);
  }
  return in[0];
}

tDownsampleEffect::tDownsampleEffect() : amount(0.5f, 0.5f) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_quad));
}

tTexture2dDx11* tDownsampleEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  if (count < 1 || !in[0]) return nullptr;
  // Factors into 0..1 (not-a-number keeps the size): never a zero or oversized target.
  auto factor = [](tF32 f) { return !(f == f) ? 1.0f : f < 0.0f ? 0.0f : f > 1.0f ? 1.0f : f; };
  // The conversion cuts off fractions: a width of 5 at 0.5 gives 2. A factor of 0 gives 0, which
  // the acquire call below raises to 1.
  const tU32 w = tU32(tF32(in[0]->width) * factor(amount.x));
  const tU32 h = tU32(tF32(in[0]->height) * factor(amount.y));
  tTexture2dDx11* out =
      g_renderTargetPool->AcquireTarget(w > 1 ? w : 1, h > 1 ? h : 1, in[0]->format, false);
  tRenderState& s = g_graphics->GetRenderState();
  // This effect's own flag decides here, in place of the input's flag that Process applied. The
  // same flag also tells consumers how to sample the smaller image.
  s.samplers[0] = filtered ? tEffectSampler_Bilinear : tEffectSampler_Point;
  s.pixelShader = m_shader;
  RenderQuad(out, in[0], nullptr);
  return out;
}

tFxaaEffect::tFxaaEffect() { m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_fxaa)); }

tTexture2dDx11* tFxaaEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  // Set here so that edge smoothing does not depend on the input's filtered flag.
  g_graphics->GetRenderState().samplers[0] = 0xC2;  // the device default: bilinear, clamped
  return tEffectPass::Single(in, count, m_shader, nullptr);
}

// ---- halo, debug, noise -------------------------------------------------------------------------

tHaloEffect::tHaloEffect()
    : colour(1, 1, 1, 1),
      screenPosition(0.5f, 0.5f, 0, 1),
      size(0.1f, 0.1f),
      power(1),
      occlusionTest(0) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_halo));
}

tTexture2dDx11* tHaloEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  ShaderConsts& c = constants.consts;
  c.colour = FiniteColour(colour);
  // Not a colour, but its four components need the same check.
  c.screenPosition = FiniteColour(screenPosition);
  c.size[0] = Finite(size.x);
  c.size[1] = Finite(size.y);
  c.power = Finite(power, 1.0f);
  c.occlusionTest = occlusionTest;
  return tEffectPass::Single(in, count, m_shader, &constants);
}

tDebugEffect::tDebugEffect() : depthRange(0.1f, 100.0f) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_debug));
}

tTexture2dDx11* tDebugEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  constants.consts.nearZ = Finite(depthRange.x);
  // If both ends are bad the range becomes 0 to 1 and not an empty one.
  constants.consts.farZ = Finite(depthRange.y, 1.0f);
  tRenderState& s = g_graphics->GetRenderState();
  // Process and RenderQuad fill slots 0 to 3, so the extra buffers start at 4. They are asked for
  // again on every run.
  s.textures[4] = g_deferredRenderer->GetAlbedoTarget();
  s.textures[5] = g_deferredRenderer->GetSurfaceTarget();
  s.textures[6] = g_deferredRenderer->GetEnvironmentTarget();
  s.textures[7] = g_deferredRenderer->GetShadowMask();
  return tEffectPass::Single(in, count, m_shader, &constants);
}

tNoiseEffect::tNoiseEffect() : colour(1, 1, 1, 1), type(kAdditive), time(0) {
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_fx_noise));
}

tTexture2dDx11* tNoiseEffect::Run(tF32 t, tTexture2dDx11** in, tU32 count, const tI32*) {
  // Here the time given to Render is used; a bad time becomes 0.
  time = Finite(t);
  tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
  constants.consts.colour = FiniteColour(colour);
  constants.consts.type = type;
  constants.consts.time = time;
  return tEffectPass::Single(in, count, m_shader, &constants);
}
