#pragma once
// tSequencer: the timeline runtime. Entries show an effect chain (scene) or a texture (overlay)
// during a time window on a numbered track; Run renders the entries active at a time into an
// intermediate target one by one, composites them in ascending track order with the merge
// shader and copies the composite into the output. tDemo adds the letter box. The sequencer
// operators rebuild their sequencers on every execution; entries own neither effects nor
// textures, which belong to the operator results. GUI thread only, inside a device frame.
//
// Memory policy: both arrays keep their storage across Clear and Run; the intermediate targets
// are borrowed from the render-target pool for one Run only.

#include "engine/effects.hpp"
#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

struct tTexture2dDx11;
class tIEffect;
class tShaderDx11;

class tSequencer {
 public:
  enum : tU32 { kScene = 0, kOverlay = 1 };
  // Plain data, copied as bytes.
  struct Entry {
    tU32 type;                // kScene or kOverlay; others draw nothing
    tIEffect* effect;         // scene: root of the chain; not owned
    tF32 timeOffset;          // scene: added to the scaled local time
    tF32 timeScale;           // scene: factor on the time since start
    tTexture2dDx11* texture;  // overlay: not owned
    tU8 filtered;             // overlay: trilinear instead of point sampling
    tVector4 rect;            // overlay: x0, y0, x1, y1, fractions of the output, y down
    tF32 scrollUv[2];         // overlay: texture-coordinate offset
    tF32 tileUv[2];           // overlay: texture-coordinate scale
    tU32 samplerKey;          // overlay: address bits 0x10/0x20 wrap U/V, 0x100/0x200 mirror
    tU32 track;               // lower tracks composite first
    tF32 start, duration;     // seconds; active for start <= t <= start + duration
    tU32 blendMode;           // tMergeEffect::kAdd .. kOver
    tF32 blendRatios[2];      // composite so far, entry
  };
  // The merge shader's constants, shared with the merge effect.
  typedef tMergeEffect::ShaderConsts ShaderConsts;

  tSequencer();  // loads the quad vertex and the merge pixel shader: the device must be open
  ~tSequencer();
  tSequencer(const tSequencer&) = delete;
  tSequencer& operator=(const tSequencer&) = delete;

  void Clear();
  // Appends a copy; returns the new end time.
  tF32 AddEntry(const Entry& entry);
  void Merge(const tSequencer& other);
  // Rebuilds the active list for that time, in ascending track order.
  void CollectActiveEntries(tF32 time);
  void RenderEntry(const Entry& entry, tF32 time, tTexture2dDx11* target,
                   tTexture2dDx11* depthTarget);
  // Renders the sequencer at time into target (into rect, y up, when given). True when time
  // lies after the end time: then nothing is drawn. Active entries with nothing to show (a
  // scene without effect, an overlay without texture) take no part in the composite.
  bool Run(tF32 time, tTexture2dDx11* target, tTexture2dDx11* depthTarget,
           const tRect* rect = nullptr);

  tF32 length;                    // largest start + duration since the last Clear; 0 when empty
  tArray<Entry> entries;          // insertion order
  tArray<Entry*> activeEntries;   // into entries; valid until the next change of entries
  tShaderDx11* quadVertexShader;  // "vs_quad.hlsl"
  tShaderDx11* mergePixelShader;  // "ps_merge.hlsl"
};

// A sequencer shown in a letter box of its aspect ratio; the demo operator's result.
class tDemo : public tSequencer {
 public:
  tDemo() : aspect(4.0f / 3.0f) {}
  bool Render(tF32 time, tTexture2dDx11* target, tTexture2dDx11* depthTarget);
  // The centred rectangle of that aspect (width / height) inside width x height.
  static tRect CalcLetterBox(tI32 width, tI32 height, tF32 aspect);

  tF32 aspect;  // width / height; 4/3 unless the operator's "Letter box" says otherwise
};
