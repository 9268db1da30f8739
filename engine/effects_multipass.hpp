#pragma once
// The effects with several passes and data of their own: eye adaptation with tone mapping,
// depth of field with a hexagonal bokeh, and ambient obscurance with its bilateral blur. Same
// ownership, threading and parameter rules as engine/effects.hpp; one input each.

#include "engine/camera.hpp"
#include "engine/effect.hpp"
#include "system/timer.hpp"

// Adapts a luminance over wall-clock time (512 x 512 R16F ping-pong pair, mean in the last mip)
// and tone-maps the input by it into an sRGB target.
class tHdrEffect : public tIEffect {
 public:
  enum : tU32 { kLuminanceSize = 512 };
  struct ShaderConstsLuminancePass {
    tF32 adaptationSpeed, elapsedSeconds;
  };
  struct ShaderConstsToneMapping {
    tF32 luminanceMipLevels, middleGray, whitePointSquared;
  };
  tHdrEffect();
  ~tHdrEffect() override;  // returns the luminance targets to the pool
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tTexture2dDx11* luminanceTargets[2];  // held from the first run until destruction
  tU8 currentIndex;                     // the target written this frame
  tTimer adaptationTimer;
  tF32 adaptationSpeed;  // 1/s; the frame that makes the targets adapts fully (4096) instead
  tF32 elapsedSeconds;
  tF32 luminanceMipLevels;
  tF32 middleGray;
  tF32 whitePointSquared;

 private:
  tShaderDx11* m_luminanceShader;
  tShaderDx11* m_toneMappingShader;
};

class tDof2Effect : public tIEffect {
 public:
  enum : tU32 { kMaxSamples = 32 };
  struct CoCShaderConsts {
    tF32 focalDistance, focalLength, aperture, maxCoc, sensorHeight;
  };
  struct DoFShaderConsts {
    tVector4 kernels[4][kMaxSamples];
    tU32 samplesPerBlur, lowSamplesPerBlur;
    tF32 lowThreshold, pad;
    DoFShaderConsts();  // kernel rows (0, 0, 0, 1)
  };
  tDof2Effect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;
  // count (1..32) taps along angle, a third of a step off along angle + offsetAngle; x divided
  // by aspect. One tap sits at offset 0.
  static void BuildKernel(tF32 angle, tF32 aspect, tVector4* dst, tF32 offsetAngle, tU32 count);

  tF32 focalDistance;  // metres
  tF32 focalLength;    // metres
  tF32 aperture;       // metres
  tF32 maxCoc;         // image heights
  tF32 sensorHeight;   // metres
  tF32 bokehAngle;     // radians
  tVector4 kernels[4][kMaxSamples];
  tU32 samplesPerBlur;     // 1..32
  tU32 lowSamplesPerBlur;  // 1..32
  tF32 lowThreshold;       // image heights

 private:
  void FillConsts(DoFShaderConsts& c) const;
  tShaderDx11* m_cocShader;
  tShaderDx11* m_blurShader;
  tShaderDx11* m_mergeShader;
};

class tSsao2Effect : public tIEffect {
 public:
  enum : tU32 { kMaxSamples = 32 };
  struct ShaderConstsSsao {
    tF32 tanHalfFov, radius;
    tU32 samples;
    tF32 bias, epsilon, intensity, contrast, farDistance;
  };
  struct ShaderConstsBlur {
    tI32 dx, dy;
  };
  tSsao2Effect();
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tF32 tanHalfFov;  // written by Run
  tF32 radius;      // metres
  tU32 samples;     // 1..32
  tF32 bias, epsilon, intensity, contrast;
  tF32 farDistance;  // written by Run
  tU8 blurred;
  tCamera camera;  // the point of view; 45 degrees, 0.1 .. 1000 until the operator sets one

 private:
  tShaderDx11* m_aoShader;
  tShaderDx11* m_blurShader;
};

static_assert(sizeof(tDof2Effect::CoCShaderConsts) == 20, "circle-of-confusion constants");
static_assert(sizeof(tDof2Effect::DoFShaderConsts) == 2064, "depth-of-field constants");
static_assert(sizeof(tSsao2Effect::ShaderConstsSsao) == 32, "ambient-occlusion constants");
