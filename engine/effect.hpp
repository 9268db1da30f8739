#pragma once
// tIEffect: one node of a post-processing graph. An effect reads the result textures of its
// input effects and produces one result texture, lent by the render-target pool. Render walks
// the graph below an effect once per frame: every effect runs at most once, and its result stays
// borrowed from the pool exactly until its last consumer has run, so that a long chain needs
// only a few live targets. Effects belong to the operator results that create them; inputs are
// borrowed. GUI thread only, inside a device frame.
//
// Inside Run: shader-resource slots 0 and 1 carry the pass inputs, slot 2 the renderer's
// view-space positions and slot 3 its view-space normals; constant-buffer slot 3 is the effect's.

#include "math/vector.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

struct tTexture2dDx11;
class tShaderDx11;

// Relative rectangle: fractions of the target, origin top left, y down.
struct tEffectViewport {
  tF32 x0, y0, x1, y1;
};

class tIEffect {
 public:
  tIEffect();
  virtual ~tIEffect();  // frees the inputs array only
  tIEffect(const tIEffect&) = delete;
  tIEffect& operator=(const tIEffect&) = delete;

  // The effect's own work. inputs: the input results in input order; targetSize: width and
  // height of the final target of this Render. Returns a pool texture with one reference for
  // the caller (newly acquired, or an input on which Run took an extra reference).
  virtual tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                              const tI32* targetSize) = 0;

  // Appends an input and takes over its viewport; returns the new input count.
  tU32 AddInput(tIEffect* input);
  void ClearInputs() { inputs.count = 0; }
  // Runs the graph below this effect and draws the result into target (its viewport part).
  void Render(tF32 time, tTexture2dDx11* target, tTexture2dDx11* depthTarget);
  tTexture2dDx11* Process(tF32 time, const tI32* targetSize);
  static void CountReferences(tIEffect* node);
  // The pixel rectangle (y up) of a relative viewport in a target of targetSize. Components
  // outside 0..1 (and not-a-number ones) are clamped into the target; never empty.
  static tRect GetPixelViewport(const tEffectViewport& viewport, const tI32* targetSize);
  // One pass over the whole target with the pixel shader of the render-state block (or the
  // renderer's copy shader): tex0 in slot 0, tex1 in slot 1. Sampler words are the caller's.
  static void RenderQuad(tTexture2dDx11* target, tTexture2dDx11* tex0, tTexture2dDx11* tex1);
  // A new target like input (no mips) drawn from input with pixelShader.
  static tTexture2dDx11* RenderSimple(tTexture2dDx11* input, tShaderDx11* pixelShader);

  tEffectViewport viewport;  // 0, 0, 1, 1
  tU32 passCount;            // 1; read by the blur only (its iterations)
  tU8 filtered;              // consumers sample this result bilinear when set, else point
  tArray<tIEffect*> inputs;  // not owned
  tI32 consumerCount;        // during Render: edges reading this effect; -1 = not visited
  tU8 needsRun;              // during Render: the result is still to be made
  tTexture2dDx11* result;    // meaningful only during Render
};

// Sampler words of the effect passes.
enum : tU32 {
  tEffectSampler_Point = 1,     // point, clamped
  tEffectSampler_Bilinear = 2,  // bilinear, clamped
};
