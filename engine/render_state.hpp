#pragma once
// tRenderState: the plain block drawing code fills and the device layer commits before every
// draw, dispatch and clear. Copied and compared as bytes: always clear a block as a whole.

#include "math/color.hpp"
#include "math/vector.hpp"
#include "system/types.hpp"

struct tTexture2dDx11;
class tShaderDx11;
class tIConstBufferDx11;

struct tRenderState {
  tU32 depthWord;  // bits 0-3: depth function - 1 (0 never ... 7 always)
  tU8 depthFlags;  // bits 0-1: depth test; bits 2-3: depth write
  tU8 pad0[3];
  tU32 rasterWord;  // bits 0-2: cull mode - 1; bits 3-5: depth-bias index
  tU8 rasterFlags;  // bits 0-1: scissor test; bits 2-3: wireframe
  tU8 pad1[3];
  tU16 blendMode;       // 0 = off; source | destination << 4 | operation << 8
  tU16 alphaBlendMode;  // 0xFFFF = follow the colour factors
  tU8 colourWrite;      // bits 0-1: write all channels
  tU8 pad2[3];
  void* unorderedViews[8];  // compute slots: tTexture2dDx11* or tBufferDx11*, or null
  void* textures[16];       // shader-resource slots: any record whose first member is its view
  tU32 samplers[16];        // sampler words
  tTexture2dDx11* renderTargets[8];
  tTexture2dDx11* depthTarget;  // null binds no depth view
  tRect viewport;               // pixels; x1 = 0 means x0 + back-buffer width, y1 likewise
  tRect scissor;                // left, top, right, bottom in pixels
  tShaderDx11* pixelShader;
  tShaderDx11* vertexShader;
  tShaderDx11* geometryShader;
  tShaderDx11* computeShader;
  tIConstBufferDx11* constantBuffers[14];
};
