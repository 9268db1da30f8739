#pragma once
// The single-pass effects (and the two that only place or copy: input, save). Each is created
// and refilled by one Effect operator, which owns it; fields are plain and written by that
// operator on every execution. The constant structures are laid out as the shaders read them
// (16-byte rows) and bound to constant-buffer slot 3 for the pass. Construct with the device
// layer open: every effect looks up its pixel shader once. GUI thread only.
//
// Parameters come from operators unchecked: Run clamps sizes and factors into a valid range and
// gives not-a-number amounts a neutral value, so no input reaches the device as an error.

#include "engine/camera.hpp"
#include "engine/effect.hpp"

class tScene;

// Renders a scene at the pixel size of its viewport; the viewport then places the image.
class tInputEffect : public tIEffect {
 public:
  tInputEffect(tScene* scene, const tCamera& camera, const tEffectViewport& viewport);
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tScene* scene;  // not owned
  tCamera camera;
};

// One direction of a separable nine-tap Gaussian, passCount times.
class tBlurEffect : public tIEffect {
 public:
  struct ShaderConsts {
    tF32 distanceX, distanceY;  // pixels
  };
  tBlurEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector2 distance;  // pixels

 private:
  tShaderDx11* m_shader;
};

// Two inputs placed by their viewports and combined by a blend mode.
class tMergeEffect : public tIEffect {
 public:
  enum : tU32 { kAdd, kSubtract, kMultiply, kBrighter, kDarker, kOver, kModeCount };
  struct ShaderConsts {
    tEffectViewport viewport0, viewport1;
    tVector4 clearColour;
    tU32 mode;
    tF32 ratios[2];
    tU32 depthTest;
  };
  tMergeEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tEffectViewport viewport0, viewport1;  // copied from the inputs by Run
  tVector4 clearColour;                  // 0..1
  tU32 mode;                             // k*; others give black
  tVector2 ratios;
  tU32 depthTest;  // 0 or 1; not read by the shader

 private:
  tShaderDx11* m_shader;
};

class tAdjustEffect : public tIEffect {
 public:
  struct ShaderConsts {
    tVector4 colourScale, subtractColour, addColour;
    tF32 contrast;
  };
  tAdjustEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector4 colourScale;  // colour x brightness
  tVector4 subtractColour, addColour;
  tF32 contrast;

 private:
  tShaderDx11* m_shader;
};

class tRadialBlurEffect : public tIEffect {
 public:
  struct ShaderConsts {
    tF32 origin[3];
    tF32 stepLength, strength;
    tU32 steps;
  };
  tRadialBlurEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector3 origin;  // texture coordinates u, v; z unused
  tF32 stepLength;  // texture-coordinate units
  tF32 strength;
  tU32 steps;

 private:
  tShaderDx11* m_shader;
};

class tFogEffect : public tIEffect {
 public:
  enum : tU32 { kLinear, kExponential, kExponentialSquared };
  struct ShaderConsts {
    tU32 type;
    tF32 start, end, density;
    tVector4 colour;
  };
  tFogEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tU32 type;
  tF32 start, end, density;
  tVector4 colour;

 private:
  tShaderDx11* m_shader;
};

// Passes its input on and leaves a copy in the save target.
class tSaveEffect : public tIEffect {
 public:
  tSaveEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tTexture2dDx11* saveTarget;   // a render-target operator's texture; not owned; may be null
  tTexture2dDx11* depthTarget;  // that operator's depth target, kept for its users; not read
};

class tDownsampleEffect : public tIEffect {
 public:
  tDownsampleEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector2 amount;  // width and height factors, 0..1

 private:
  tShaderDx11* m_shader;
};

class tFxaaEffect : public tIEffect {
 public:
  tFxaaEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

 private:
  tShaderDx11* m_shader;
};

class tHaloEffect : public tIEffect {
 public:
  struct ShaderConsts {
    tVector4 colour;
    tVector4 screenPosition;
    tF32 size[2];
    tF32 power;
    tU32 occlusionTest;
  };
  tHaloEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector4 colour;
  tVector4 screenPosition;  // u, v, view depth, clip w
  tVector2 size;            // texture-coordinate units
  tF32 power;
  tU32 occlusionTest;  // 0 or 1

 private:
  tShaderDx11* m_shader;
};

// The renderer's buffers in a 3 x 2 grid.
class tDebugEffect : public tIEffect {
 public:
  struct ShaderConsts {
    tF32 nearZ, farZ;
  };
  tDebugEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector2 depthRange;  // near, far

 private:
  tShaderDx11* m_shader;
};

class tNoiseEffect : public tIEffect {
 public:
  enum : tU32 { kAdditive, kSubtractive, kMultiplicative };
  struct ShaderConsts {
    tVector4 colour;
    tU32 type;
    tF32 time;
  };
  tNoiseEffect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tVector4 colour;
  tU32 type;
  tF32 time;  // written by Run

 private:
  tShaderDx11* m_shader;
};

static_assert(sizeof(tMergeEffect::ShaderConsts) == 64, "merge constants");
static_assert(sizeof(tAdjustEffect::ShaderConsts) == 52, "adjust constants");
static_assert(sizeof(tRadialBlurEffect::ShaderConsts) == 24, "radial blur constants");
static_assert(sizeof(tFogEffect::ShaderConsts) == 32, "fog constants");
static_assert(sizeof(tHaloEffect::ShaderConsts) == 48, "halo constants");
static_assert(sizeof(tNoiseEffect::ShaderConsts) == 24, "noise constants");

// Helpers the effect passes share (engine/effects.cpp).
namespace tEffectPass {
// v, or fallback when v is not a number or infinite.
tF32 Finite(tF32 v, tF32 fallback = 0.0f);
// A target of input's size and format, no mips; null without input.
tTexture2dDx11* AcquireLike(const tTexture2dDx11* input);
// The common single pass: constants (may be null) at slot 3, pixelShader, a target like
// inputs[0] drawn from it. Null when there is no input.
tTexture2dDx11* Single(tTexture2dDx11** inputs, tU32 inputCount, tShaderDx11* pixelShader,
                       tIConstBufferDx11* constants);
}  // namespace tEffectPass
