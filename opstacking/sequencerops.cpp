// The Sequencer operators: one timeline entry each, rebuilt on every execution.

#include "opstacking/sequencerops.hpp"

#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"

namespace {

const char kFile[] = "sequencerops";

// "Blending": Additive .. None, in the merge effect's numbering.
constexpr tI32 kBlendItems = 6;

// The fields both kinds of entry share.
void SetWindow(tSequencer::Entry& e, tF32 start, tF32 duration, tVector2 blendRatios, tI32 track,
               tI32 blending, tI32 blendingDefault) {
  e.track = tU32(track);
  e.start = start;
  e.duration = duration;
  e.blendMode = tU32(tOpEnumIndex(blending, kBlendItems, blendingDefault));
  e.blendRatios[0] = blendRatios.x;
  e.blendRatios[1] = blendRatios.y;
}

// The result's sequencer with e as its only entry; its length the entry's end, at least 0.
void Publish(tIOpResult** result, const tSequencer::Entry& e) {
  tSeqOpResult* r = tGetOrCreateOpResult<tSeqOpResult>(result, kFile, __LINE__);
  r->Clear();
  r->AddEntry(e);
}

// The texture an overlay shows of its input operator's result; null when that result has none
// (a material without a diffuse map, an input that has not run).
tTexture2dDx11* OverlayTexture(tOp* input) {
  if (!input) return nullptr;
  tIOpResult* r = input->GetResult();
  if (!r) return nullptr;
  switch (tOpResultType(input->GetResultType())) {
    case tOpResultType::Bitmap:
      return static_cast<tBmpOpResult*>(r)->texture;
    case tOpResultType::Material:
      return static_cast<tTexture2dDx11*>(
          static_cast<tMatOpResult*>(r)->textures[tMaterialTex_Diffuse]);
    case tOpResultType::RenderTarget:
      return static_cast<tR2tOpResult*>(r)->colorTarget;
    default:
      return nullptr;
  }
}

}  // namespace

tU32 tSeqOverlayAddressBits(tI32 addressMode) {
  return 0x30u << (2 * tOpEnumIndex(addressMode, 3, 1));
}

void tSeqSceneOp_Exec(tIOpResult** result, tF32 start, tF32 duration, tF32 timeOffset,
                      tF32 timeScale, tVector2 blendRatios, tI32 track, tI32 blending,
                      tIOpResult* input) {
  tSequencer::Entry e = {};
  e.type = tSequencer::kScene;
  e.effect = input ? static_cast<tFxOpResult*>(input)->effect : nullptr;
  e.timeOffset = timeOffset;
  e.timeScale = timeScale;
  SetWindow(e, start, duration, blendRatios, track, blending, tMergeEffect::kOver);
  Publish(result, e);
}

void tSeqOverlayOp_Exec(tIOpResult** result, tF32 start, tF32 duration, tVector2 blendRatios,
                        const tF32* rectangle, tVector2 scrollUv, tVector2 tileUv, tI32 track,
                        tI32 blending, tI32 addressMode, tI32 filtered, tOp* input) {
  tSequencer::Entry e = {};
  e.type = tSequencer::kOverlay;
  e.texture = OverlayTexture(input);
  e.filtered = filtered ? 1 : 0;
  e.rect = tVector4(rectangle[0], rectangle[1], rectangle[2], rectangle[3]);
  e.scrollUv[0] = scrollUv.x;
  e.scrollUv[1] = scrollUv.y;
  e.tileUv[0] = tileUv.x;
  e.tileUv[1] = tileUv.y;
  e.samplerKey = tSeqOverlayAddressBits(addressMode);
  SetWindow(e, start, duration, blendRatios, track, blending, tMergeEffect::kAdd);
  Publish(result, e);
}
