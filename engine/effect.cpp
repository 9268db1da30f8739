// The effect graph walk: consumer counting, pool references, viewports and full-target passes.

#include "engine/effect.hpp"

#include <cmath>

#include "engine/deferredrenderer.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "shaders/embedded.hpp"

namespace {

// Into 0..1; not-a-number goes to fallback.
tF32 Unit(tF32 v, tF32 fallback) {
  // Not-a-number is the one value unequal to itself. It has to be caught before the clamp, where
  // both comparisons would fail and pass it through.
  if (!(v == v)) return fallback;
  return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
}

bool IsFullViewport(const tEffectViewport& v) {
  const tF32 full[4] = {0, 0, 1, 1};
  const tF32 got[4] = {v.x0, v.y0, v.x1, v.y1};
  // The test is written as not-less-than, so a not-a-number component counts as not full.
  for (int i = 0; i < 4; ++i)
    if (!(std::fabs(got[i] - full[i]) < 1e-5f)) return false;
  return true;
}

}  // namespace

tIEffect::tIEffect()
    : viewport{0, 0, 1, 1},
      passCount(1),
      filtered(0),
      consumerCount(-1),
      needsRun(1),
      result(nullptr) {}

tIEffect::~tIEffect() { inputs.Free(); }

tU32 tIEffect::AddInput(tIEffect* input) {
  inputs.Append(input);
  // The input added last wins: after a left-half and a right-half input the viewport is the right
  // half.
  viewport = input->viewport;
  return inputs.count;
}

void tIEffect::CountReferences(tIEffect* node) {
  if (node->consumerCount != -1) return;
  node->needsRun = 1;
  node->result = nullptr;
  node->consumerCount = 0;
  // The recursion has to come before the increments. An increment on an unvisited input would turn
  // -1 into 0, and the input would then look visited and be skipped. If two inputs both read one
  // effect, it ends at 2; the root stays at 0.
  for (tIEffect* input : node->inputs) CountReferences(input);
  for (tIEffect* input : node->inputs) input->consumerCount++;
}

void tIEffect::Render(tF32 time, tTexture2dDx11* target, tTexture2dDx11* depthTarget) {
  CountReferences(this);
  tRenderState& s = g_graphics->FreshRenderState();
  s.vertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
  s.renderTargets[0] = target;
  s.depthTarget = depthTarget;
  const tI32 size[2] = {tI32(target->width), tI32(target->height)};
  tTexture2dDx11* out = Process(time, size);
  tRenderState& r = g_graphics->GetRenderState();
  r.samplers[0] = filtered ? tEffectSampler_Bilinear : tEffectSampler_Point;
  tRect rect(0, 0, size[0], size[1]);
  // The viewport is read only after Process, since a merge resets its own to the full target while
  // running. A partial image gets black around it.
  if (!IsFullViewport(viewport)) {
    rect = GetPixelViewport(viewport, size);
    g_graphics->ApplyRenderState();
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 255));
  }
  // A graph that made nothing draws nothing.
  if (out)
    g_deferredRenderer->RenderQuad(rect, size[0], size[1], out, tVector2(1, 1), tVector2(0, 0));
  g_renderTargetPool->Release(out);
}

tTexture2dDx11* tIEffect::Process(tF32 time, const tI32* targetSize) {
  // The second and later consumers get the stored result; their references were added when it was
  // made.
  if (!needsRun) return result;
  tRenderState& s = g_graphics->PushRenderState();
  // A small stack array covers every effect of the system; wider nodes take the heap.
  tTexture2dDx11* local[8];
  tArray<tTexture2dDx11*> wide;
  tTexture2dDx11** in = local;
  if (inputs.count > 8) {
    wide.Resize(inputs.count);
    in = wide.Data();
  }
  for (tU32 i = 0; i < inputs.count; ++i) {
    in[i] = inputs[i]->Process(time, targetSize);
    // Process pops its own block: the one here is still this effect's.
    if (i < 16)
      s.samplers[i] = inputs[i]->filtered ? tEffectSampler_Bilinear : tEffectSampler_Point;
  }
  tRenderState& r = g_graphics->GetRenderState();
  r.textures[2] = g_deferredRenderer->GetPositionTarget();
  r.textures[3] = g_deferredRenderer->GetNormalTarget();
  tTexture2dDx11* out = Run(time, in, inputs.count, targetSize);
  g_graphics->PopRenderState();
  // Run hands over one reference, so three consumers need two more. The root has a count of 0 and
  // keeps just the one that Render releases.
  for (tI32 i = 1; i < consumerCount; ++i) g_renderTargetPool->AddRef(out);
  for (tU32 i = 0; i < inputs.count; ++i) g_renderTargetPool->Release(in[i]);
  needsRun = 0;
  // Back to not visited, so that the next Render counts this effect afresh.
  consumerCount = -1;
  result = out;
  return out;
}

tRect tIEffect::GetPixelViewport(const tEffectViewport& v, const tI32* targetSize) {
  const tF32 w = tF32(targetSize[0]), h = tF32(targetSize[1]);
  // Relative y runs down and pixel y up. In a 200 x 100 target, 0.25, 0, 0.75, 0.5 gives x 50 to
  // 150 and y 100 to 50, which the swap below turns into 50 to 100.
  tI32 x0 = tI32(w * Unit(v.x0, 0.0f)), y0 = tI32(h - h * Unit(v.y0, 0.0f));
  tI32 x1 = tI32(w * Unit(v.x1, 1.0f)), y1 = tI32(h - h * Unit(v.y1, 1.0f));
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // At least one pixel each way; the input effect takes its target size from this rectangle.
  if (x0 == x1) x1 = x0 + 1;
  if (y0 == y1) y1 = y0 + 1;
  return tRect(x0, y0, x1, y1);
}

void tIEffect::RenderQuad(tTexture2dDx11* target, tTexture2dDx11* tex0, tTexture2dDx11* tex1) {
  if (!target) return;
  tTexture2dDx11* depth = g_renderTargetPool->AcquireDepthTarget(target->width, target->height);
  tRenderState& s = g_graphics->GetRenderState();
  s.textures[0] = tex0;
  s.textures[1] = tex1;
  s.renderTargets[0] = target;
  s.depthTarget = depth;
  const tI32 w = tI32(target->width), h = tI32(target->height);
  // The sources are already in the state block, so the quad call itself gets no texture.
  g_deferredRenderer->RenderQuad(tRect(0, 0, w, h), w, h, nullptr, tVector2(1, 1), tVector2(0, 0));
  g_renderTargetPool->Release(depth);
}

tTexture2dDx11* tIEffect::RenderSimple(tTexture2dDx11* input, tShaderDx11* pixelShader) {
  if (!input) return nullptr;
  tTexture2dDx11* target =
      g_renderTargetPool->AcquireTarget(input->width, input->height, input->format, false);
  g_graphics->GetRenderState().pixelShader = pixelShader;
  RenderQuad(target, input, nullptr);
  return target;
}
