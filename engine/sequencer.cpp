// The sequencer's entry list, the active entries at a time, compositing and the letter box.

#include "engine/sequencer.hpp"

#include <cmath>

#include "engine/deferredrenderer.hpp"
#include "engine/effect.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "shaders/embedded.hpp"
#include "utils/profiler.hpp"

namespace {

// Run draws each active entry into one working target, merges it with the composite so far from a
// second into a third, swaps those two, and at the end copies the composite into the caller's
// target. CollectActiveEntries picks the entries for that time and RenderEntry draws one of them.
// The active list holds pointers into the entry list, so it must be collected again after entries
// are added. Shader and target state goes through g_graphics, and the working targets go back to
// the pool before Run returns.
const tColor kOpaqueBlack(0, 0, 0, 255);
const tU32 kClearAll = tClear_Colour | tClear_Depth | tClear_Stencil;

// Run asks this before RenderEntry, which returns without touching the target for a scene without
// effect; the picture of the entry before it would then be composited again.
bool HasContent(const tSequencer::Entry& e) {
  if (e.type == tSequencer::kScene) return e.effect != nullptr;
  if (e.type == tSequencer::kOverlay) return e.texture != nullptr;
  return true;
}

}  // namespace

tSequencer::tSequencer() : length(0) {
  quadVertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
  mergePixelShader = g_graphics->LoadPixelShader(tSHADER(ps_merge));
}

tSequencer::~tSequencer() {
  entries.Free();
  activeEntries.Free();
}

void tSequencer::Clear() {
  entries.count = 0;
  activeEntries.count = 0;
  // AddEntry only ever raises the length, so it has to be reset here.
  length = 0;
}

tF32 tSequencer::AddEntry(const Entry& entry) {
  // The active list points into the entries, which may move when they grow.
  activeEntries.count = 0;
  entries.Append(entry);
  // With length 4, an entry at start 2 with duration 3 raises it to 5; a later one ending at 3
  // leaves it at 5.
  const tF32 end = entry.start + entry.duration;
  if (end > length) length = end;
  return length;
}

// Entries keep their own start times and tracks, so both timelines overlap rather than follow each
// other.
void tSequencer::Merge(const tSequencer& other) {
  // Merging into itself would read entries while they grow.
  if (&other == this) return;
  for (const Entry& e : other.entries) AddEntry(e);
}

void tSequencer::CollectActiveEntries(tF32 time) {
  activeEntries.count = 0;
  for (Entry& e : entries) {
    if (time < e.start) continue;
    // Both ends are inclusive: at time 2 an entry over 0 to 2 and one over 2 to 4 are both active.
    // The negated test also drops an entry whose end is not a number.
    if (!(time <= e.start + e.duration)) continue;
    activeEntries.Append(&e);
  }
  activeEntries.Sort([](const Entry* a, const Entry* b) { return a->track > b->track; });
}

void tSequencer::RenderEntry(const Entry& e, tF32 time, tTexture2dDx11* target,
                             tTexture2dDx11* depthTarget) {
  if (e.type == kScene) {
    if (!e.effect) return;
    // At time 5, start 3, scale 2 and offset 1 give local time 5. The next line turns negative and
    // not-a-number results into 0.
    tF32 local = (time - e.start) * e.timeScale + e.timeOffset;
    if (!(local > 0)) local = 0;
    e.effect->Render(local, target, depthTarget);
  } else if (e.type == kOverlay) {
    const tF32 w = tF32(target->width), h = tF32(target->height);
    // The entry's y runs down and the quad's runs up, so y0 and y1 swap roles. On a 200 x 100
    // target the fractions 0, 0, 1, 0.25 become 0, 75, 200, 100, the top quarter.
    const tRect rect(tI32(w * e.rect.x), tI32(h * (1 - e.rect.w)), tI32(w * e.rect.z),
                     tI32(h * (1 - e.rect.y)));
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = target;
    s.depthTarget = depthTarget;
    // The filter choice and the address bits share one key: a filtered overlay that wraps in U
    // gives 0x14.
    s.samplers[0] = (e.filtered ? 4u : 1u) | e.samplerKey;
    s.viewport = tRect(0, 0, tI32(target->width), tI32(target->height));
    g_graphics->ApplyRenderState();
    // The quad may cover only part of the target, which still holds the previous entry's picture.
    g_graphics->Clear(tClear_Colour, kOpaqueBlack);
    if (!e.texture) return;
    g_deferredRenderer->RenderQuad(rect, tI32(target->width), tI32(target->height), e.texture,
                                   tVector2(e.tileUv[0], e.tileUv[1]),
                                   tVector2(e.scrollUv[0], e.scrollUv[1]));
  }
}

bool tSequencer::Run(tF32 time, tTexture2dDx11* target, tTexture2dDx11* depthTarget,
                     const tRect* rect) {
  tPROFILE_GPU("tSequencer::Run");
  // Nothing is borrowed yet, so this return has nothing to release. A time equal to the length
  // still renders.
  if (time > length) return true;
  // An empty rectangle (a letter box of a target a pixel high) still composes one pixel.
  tI32 w = rect ? rect->GetWidth() : tI32(target->width);
  tI32 h = rect ? rect->GetHeight() : tI32(target->height);
  if (w < 1) w = 1;
  if (h < 1) h = 1;
  tTexture2dDx11* depth = g_renderTargetPool->AcquireDepthTarget(tU32(w), tU32(h));
  tTexture2dDx11* entryTarget =
      g_renderTargetPool->AcquireTarget(tU32(w), tU32(h), tTexFormat_RGBA16, false);
  tTexture2dDx11* current =
      g_renderTargetPool->AcquireTarget(tU32(w), tU32(h), tTexFormat_RGBA16, false);
  tTexture2dDx11* next =
      g_renderTargetPool->AcquireTarget(tU32(w), tU32(h), tTexFormat_RGBA16, false);
  // The loop swaps current and next; these keep the two acquired textures for the release at the
  // end.
  tTexture2dDx11* const a0 = current;
  tTexture2dDx11* const a1 = next;

  tRenderState& s = g_graphics->FreshRenderState();
  s.renderTargets[0] = current;
  s.depthTarget = depth;
  g_graphics->ApplyRenderState();
  g_graphics->Clear(kClearAll, kOpaqueBlack);

  CollectActiveEntries(time);
  tU32 composited = 0;
  for (tU32 k = 0; k < activeEntries.count; ++k) {
    const Entry& e = *activeEntries[k];
    // An entry with nothing to show (an overlay of a material without a diffuse map) takes no
    // part: composited as black it would darken the tracks below it in most modes.
    if (!HasContent(e)) continue;
    // Counts composited entries, not k: if the first active entry is skipped, the second gets i =
    // 0 and so replaces the black.
    const tU32 i = composited++;
    RenderEntry(e, time, entryTarget, depth);
    tConstBufferDx11<ShaderConsts, tStage_Pixel> constants;
    ShaderConsts& c = constants.consts;
    c.viewport0 = c.viewport1 = tEffectViewport{0, 0, 1, 1};
    c.clearColour = tVector4(0, 0, 0, 0);
    c.depthTest = 0;
    // The first entry over the black composite is the entry itself.
    c.mode = i == 0 ? tU32(tMergeEffect::kOver) : e.blendMode;
    c.ratios[0] = i == 0 ? 1.0f : e.blendRatios[0];
    c.ratios[1] = i == 0 ? 1.0f : e.blendRatios[1];
    // Fetched afresh because RenderEntry has set render state of its own.
    tRenderState& m = g_graphics->FreshRenderState();
    m.vertexShader = quadVertexShader;
    m.pixelShader = mergePixelShader;
    // Both inputs have the working size: texel centres, no filtering.
    m.samplers[0] = m.samplers[1] = tEffectSampler_Point;
    m.textures[0] = current;
    m.textures[1] = entryTarget;
    // The merge reads current, so it has to write to another texture.
    m.renderTargets[0] = next;
    m.depthTarget = depth;
    m.constantBuffers[3] = &constants;
    g_deferredRenderer->RenderQuad(tRect(0, 0, tI32(next->width), tI32(next->height)),
                                   tI32(next->width), tI32(next->height), nullptr, tVector2(1, 1),
                                   tVector2(0, 0));
    // After the swap current is the newest composite; with no entries it stays the cleared black
    // one.
    tTexture2dDx11* t = current;
    current = next;
    next = t;
    // The constants end with this pass of the loop, so the state must not keep their address.
    g_graphics->GetRenderState().constantBuffers[3] = nullptr;
  }

  tRenderState& f = g_graphics->FreshRenderState();
  f.renderTargets[0] = target;
  f.depthTarget = depthTarget;
  g_graphics->ApplyRenderState();
  // Clears the whole target, so what lies outside rect stays black.
  g_graphics->Clear(kClearAll, kOpaqueBlack);
  f.pixelShader = nullptr;
  f.vertexShader = nullptr;
  f.samplers[0] = tEffectSampler_Point;
  f.textures[0] = current;
  const tI32 tw = tI32(target->width), th = tI32(target->height);
  g_deferredRenderer->RenderQuad(rect ? *rect : tRect(0, 0, tw, th), tw, th, current,
                                 tVector2(1, 1), tVector2(0, 0));
  // The composite returns to the pool below, where another user may render into it, so it must not
  // stay set as an input.
  g_graphics->GetRenderState().textures[0] = nullptr;

  g_renderTargetPool->Release(depth);
  g_renderTargetPool->Release(entryTarget);
  g_renderTargetPool->Release(a1);
  g_renderTargetPool->Release(a0);
  return false;
}

bool tDemo::Render(tF32 time, tTexture2dDx11* target, tTexture2dDx11* depthTarget) {
  // Run sizes its working targets by this box, so entries are rendered at the box's size, not the
  // whole target's.
  const tRect box = CalcLetterBox(tI32(target->width), tI32(target->height), aspect);
  return Run(time, target, depthTarget, &box);
}

tRect tDemo::CalcLetterBox(tI32 width, tI32 height, tF32 aspect) {
  // An aspect that is not a positive number has no box: the whole target.
  if (!(aspect > 0) || !std::isfinite(aspect)) return tRect(0, 0, width, height);
  // Full width is tried first: 1000 x 1000 at aspect 2 gives height 500. At 1920 x 1080 and 4/3
  // the height would be 1440, too tall, so the full height is used with width 1440 and x runs from
  // 240 to 1680.
  tF32 bh = std::trunc(tF32(width) / aspect);
  tI32 bw = width;
  if (bh > tF32(height)) {
    bh = tF32(height);
    bw = tI32(std::trunc(tF32(height) * aspect));
  }
  // The same margin is taken off both sides, so an odd remainder makes the box one pixel larger:
  // width 101 with bw 100 gives x0 = 0 and a box 101 wide.
  const tI32 x0 = (width - bw) / 2, y0 = (height - tI32(bh)) / 2;
  return tRect(x0, y0, width - x0, height - y0);
}
