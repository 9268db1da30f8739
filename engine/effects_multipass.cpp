// Eye adaptation with tone mapping, depth of field and ambient obscurance.

#include "engine/effects_multipass.hpp"

#include <cmath>

#include "engine/effects.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "shaders/embedded.hpp"
#include "utils/profiler.hpp"

using tEffectPass::AcquireLike;
using tEffectPass::Finite;

namespace {
const tF32 kPi = 3.14159265358979f;
}  // namespace

// ---- HDR ----------------------------------------------------------------------------------------

tHdrEffect::tHdrEffect()
    : luminanceTargets{nullptr, nullptr},
      currentIndex(0),
      adaptationSpeed(1.0f),
      elapsedSeconds(0),
      luminanceMipLevels(0),
      middleGray(0.18f),
      whitePointSquared(1.0f) {
  m_luminanceShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_luminance));
  m_toneMappingShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_tonemapping));
}

tHdrEffect::~tHdrEffect() {
  // An effect can be destroyed after the pool is gone, and then there is nothing to hand back to.
  // Unlike pass results, these two targets are held from frame to frame, so no consumer releases
  // them.
  if (!g_renderTargetPool) return;
  g_renderTargetPool->Release(luminanceTargets[0]);
  g_renderTargetPool->Release(luminanceTargets[1]);
}

tTexture2dDx11* tHdrEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  if (count < 1 || !in[0]) return nullptr;
  // The previous target of a first frame holds whatever the pool's last user left in it: that
  // frame must not blend with it at all, however short the time since construction.
  bool first = false;
  // The constructor leaves both null, so the first run comes here. If only one is missing, both
  // are replaced, and the pair starts again as a first frame.
  if (!luminanceTargets[0] || !luminanceTargets[1]) {
    first = true;
    for (tTexture2dDx11*& t : luminanceTargets) {
      g_renderTargetPool->Release(t);
      t = g_renderTargetPool->AcquireTarget(kLuminanceSize, kLuminanceSize, tTexFormat_R16F, true);
    }
  }
  elapsedSeconds = adaptationTimer.Restart() * 0.001f;
  // One target is written while the other, from the run before, is read, as a pass cannot do both
  // on one texture. With index 0 this run writes target 0 and reads 1; the next writes 1 and reads
  // 0.
  tTexture2dDx11* current = luminanceTargets[currentIndex];
  tTexture2dDx11* previous = luminanceTargets[1 - currentIndex];
  tRenderState& s = g_graphics->GetRenderState();
  {
    tConstBufferDx11<ShaderConstsLuminancePass, tStage_Pixel> constants;
    // A negative or not-a-number speed would carry its poison into every later frame. The
    // first frame adapts at once without touching the field: the operator wrote it and does
    // not write it again until its values change.
    const tF32 speed = first ? 4096.0f : Finite(adaptationSpeed);
    // Finite has already turned not-a-number into 0; this test removes negative speeds.
    constants.consts.adaptationSpeed = speed > 0.0f ? speed : 0.0f;
    constants.consts.elapsedSeconds = first && elapsedSeconds < 1.0f ? 1.0f : elapsedSeconds;
    s.constantBuffers[3] = &constants;
    s.pixelShader = m_luminanceShader;
    RenderQuad(current, in[0], previous);
  }
  // The smaller levels average the luminance just drawn, so they have to be built after that pass
  // and before tone mapping, which is told the number of levels.
  g_graphics->GenerateMips(current);
  tTexture2dDx11* out =
      g_renderTargetPool->AcquireTarget(in[0]->width, in[0]->height, tTexFormat_RGBA8_SRGB, false);
  luminanceMipLevels = tF32(current->mipCount);
  {
    tConstBufferDx11<ShaderConstsToneMapping, tStage_Pixel> constants;
    constants.consts.luminanceMipLevels = luminanceMipLevels;
    constants.consts.middleGray = Finite(middleGray);
    constants.consts.whitePointSquared = Finite(whitePointSquared, 1.0f);
    s.constantBuffers[3] = &constants;
    s.pixelShader = m_toneMappingShader;
    // The slots are the other way round from the first pass: luminance in slot 0 and the image in
    // slot 1.
    RenderQuad(out, current, in[0]);
  }
  // Turned only after both passes, so that this run's luminance is the previous one next time.
  currentIndex = tU8(1 - currentIndex);
  return out;
}

// ---- depth of field
// -------------------------------------------------------------------------------

tDof2Effect::DoFShaderConsts::DoFShaderConsts()
    : samplesPerBlur(1), lowSamplesPerBlur(1), lowThreshold(0), pad(0) {
  for (auto& kernel : kernels)
    for (tVector4& row : kernel) row = tVector4(0, 0, 0, 1);
}

tDof2Effect::tDof2Effect()
    : focalDistance(10),
      focalLength(0.05f),
      aperture(0.025f),
      maxCoc(0.01f),
      sensorHeight(0.024f),
      bokehAngle(0),
      samplesPerBlur(12),
      lowSamplesPerBlur(6),
      lowThreshold(0.003f) {
  for (auto& kernel : kernels)
    for (tVector4& row : kernel) row = tVector4(0, 0, 0, 1);
  m_cocShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_dof2_coc));
  m_blurShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_dof2));
  m_mergeShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_dof2_merge));
}

void tDof2Effect::BuildKernel(tF32 angle, tF32 aspect, tVector4* dst, tF32 offsetAngle,
                              tU32 count) {
  if (count > kMaxSamples) count = kMaxSamples;
  // One tap has no spread: it sits at the centre.
  const tF32 s = count > 1 ? 1.0f / tF32(count - 1) : 0.0f;
  for (tU32 i = 0; i < count; ++i) {
    const tF32 t = tF32(i) * s;
    dst[i] = tVector4(t * std::cos(angle) / aspect + 0.33f * s * std::cos(angle + offsetAngle),
                      t * std::sin(angle) + 0.33f * s * std::sin(angle + offsetAngle), 0, 0);
  }
}

void tDof2Effect::FillConsts(DoFShaderConsts& c) const {
  for (tU32 k = 0; k < 4; ++k)
    for (tU32 i = 0; i < kMaxSamples; ++i) c.kernels[k][i] = kernels[k][i];
  c.samplesPerBlur = samplesPerBlur;
  c.lowSamplesPerBlur = lowSamplesPerBlur;
  c.lowThreshold = Finite(lowThreshold);
}

tTexture2dDx11* tDof2Effect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tPROFILE_GPU("tDof2Effect::Run");
  if (count < 1 || !in[0]) return nullptr;
  auto clampCount = [](tU32 n) { return n < 1 ? 1u : n > kMaxSamples ? tU32(kMaxSamples) : n; };
  // The clamped counts are stored back in the fields, because FillConsts sends the fields and they
  // must agree with the kernels built below.
  samplesPerBlur = clampCount(samplesPerBlur);
  lowSamplesPerBlur = clampCount(lowSamplesPerBlur);
  tRenderState& s = g_graphics->GetRenderState();

  tTexture2dDx11* coc = AcquireLike(in[0]);
  {
    tConstBufferDx11<CoCShaderConsts, tStage_Pixel> constants;
    constants.consts = CoCShaderConsts{Finite(focalDistance), Finite(focalLength), Finite(aperture),
                                       Finite(maxCoc), Finite(sensorHeight, 1)};
    s.constantBuffers[3] = &constants;
    s.pixelShader = m_cocShader;
    RenderQuad(coc, in[0], nullptr);
  }

  tTexture2dDx11* a = AcquireLike(in[0]);
  tTexture2dDx11* b = AcquireLike(in[0]);
  const tF32 aspect = tF32(in[0]->width) / tF32(in[0]->height);
  const tF32 theta = Finite(bokehAngle);
  tConstBufferDx11<DoFShaderConsts, tStage_Pixel> constants;
  // Kernels come in pairs of one direction, the full count at even and the low count at odd
  // indices. Over both passes there are three directions 120 degrees apart: for a bokeh angle of 0
  // they are -90, -210 and 30 degrees. The second is used in both passes, with a turned offset in
  // the merge.
  BuildKernel(theta - kPi / 2, aspect, kernels[0], 0, samplesPerBlur);
  BuildKernel(theta - kPi / 2, aspect, kernels[1], 0, lowSamplesPerBlur);
  BuildKernel(theta - 7 * kPi / 6, aspect, kernels[2], 0, samplesPerBlur);
  BuildKernel(theta - 7 * kPi / 6, aspect, kernels[3], 0, lowSamplesPerBlur);
  FillConsts(constants.consts);
  s.constantBuffers[3] = &constants;
  s.pixelShader = m_blurShader;
  // This pass writes two images at once. RenderQuad sets only target 0, so the second is bound and
  // unbound here; left bound, b would be output and input of the merge pass together.
  s.renderTargets[1] = b;
  RenderQuad(a, coc, nullptr);
  s.renderTargets[1] = nullptr;
  // Given back before the next acquire, so that the pool may lend it out again as the output.
  g_renderTargetPool->Release(coc);

  tTexture2dDx11* out = AcquireLike(in[0]);
  BuildKernel(theta - 7 * kPi / 6, aspect, kernels[0], kPi / 3, samplesPerBlur);
  BuildKernel(theta - 7 * kPi / 6, aspect, kernels[1], kPi / 3, lowSamplesPerBlur);
  BuildKernel(theta + kPi / 6, aspect, kernels[2], 0, samplesPerBlur);
  BuildKernel(theta + kPi / 6, aspect, kernels[3], 0, lowSamplesPerBlur);
  // The same constants object is still bound to slot 3, so refilling it is enough for the merge
  // pass.
  FillConsts(constants.consts);
  s.pixelShader = m_mergeShader;
  RenderQuad(out, a, b);
  g_renderTargetPool->Release(a);
  g_renderTargetPool->Release(b);
  s.constantBuffers[3] = nullptr;
  return out;
}

// ---- ambient obscurance
// ---------------------------------------------------------------------------

tSsao2Effect::tSsao2Effect()
    : tanHalfFov(0),
      radius(1),
      samples(16),
      bias(0.01f),
      epsilon(0.01f),
      intensity(1),
      contrast(1),
      farDistance(1000),
      blurred(1),
      camera(45.0f, 0.1f, 1000.0f) {
  m_aoShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_ssao2));
  m_blurShader = g_graphics->LoadPixelShader(tSHADER(ps_fx_ssao2_blur));
}

tTexture2dDx11* tSsao2Effect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  if (count < 1 || !in[0]) return nullptr;
  camera.Update(in[0]->width, in[0]->height);
  tRenderState& s = g_graphics->GetRenderState();
  tTexture2dDx11* out = nullptr;
  {
    tPROFILE_GPU("SSAO: AO pass");
    // The field of view is in degrees: 90 gives a half angle of 45 and a tangent of 1. This field
    // and farDistance are taken from the camera on every run, so values set from outside do not
    // last.
    tanHalfFov = std::tan(camera.fovY * kPi / 180.0f / 2.0f);
    farDistance = camera.farZ;
    tConstBufferDx11<ShaderConstsSsao, tStage_Pixel> constants;
    // The spiral table has 32 entries.
    const tU32 n = samples < 1 ? 1u : samples > kMaxSamples ? tU32(kMaxSamples) : samples;
    constants.consts =
        ShaderConstsSsao{Finite(tanHalfFov, 1), Finite(radius),     n,
                         Finite(bias),          Finite(epsilon),    Finite(intensity),
                         Finite(contrast, 1),   Finite(farDistance)};
    s.constantBuffers[3] = &constants;
    s.pixelShader = m_aoShader;
    out = AcquireLike(in[0]);
    RenderQuad(out, in[0], nullptr);
  }
  if (!blurred) return out;
  tPROFILE_GPU("SSAO: blur passes");
  tConstBufferDx11<ShaderConstsBlur, tStage_Pixel> constants;
  constants.consts = ShaderConstsBlur{1, 0};
  s.constantBuffers[3] = &constants;
  tTexture2dDx11* g = RenderSimple(out, m_blurShader);
  // The second blur pass differs only in these two numbers. They are changed in the object already
  // bound, after the first pass has drawn with the old ones.
  constants.consts = ShaderConstsBlur{0, 1};
  tTexture2dDx11* final = RenderSimple(g, m_blurShader);
  s.constantBuffers[3] = nullptr;
  // RenderSimple does not release its input, so both intermediate images are given back here and
  // only the last one leaves.
  g_renderTargetPool->Release(out);
  g_renderTargetPool->Release(g);
  return final;
}
