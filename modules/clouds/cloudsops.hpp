#pragma once
// The "Clouds" effect: the pixel shader "ps_clouds" marches every pixel's camera ray through a
// cloud layer between the heights "Lower level" and "Upper level", its density the noise of
// the ray-trace kernel's cloud include carried by the wind, lit by the sun over the sky colour;
// rays that do not reach the layer keep the input image. The operator's exec copies the
// parameters and the linked point of view into the effect; Run draws one quad. GUI thread.

#include <cstddef>

#include "engine/camera.hpp"
#include "engine/effect.hpp"
#include "math/matrix.hpp"
#include "math/vector.hpp"

class tIOpResult;
class tShaderDx11;

class tCloudsEffect : public tIEffect {
 public:
  // Constant-buffer slot 3 of the pixel stage: ten float4 rows as "ps_clouds" reads them.
  struct ShaderConsts {
    tMatrix4x4 invViewMatrix;  // row-major, row 3 the eye
    tF32 aspectRatio;
    tF32 minusOne;
    tF32 cotHalfFov;
    tF32 pad0;
    tVector3 skyColor;
    tF32 pad1;
    tVector3 sunColor;
    tF32 pad2;
    tVector3 sunDirection;  // unit length, or zero
    tF32 pad3;
    tVector3 windVelocity;
    tF32 time;
    tF32 cloudyness;
    tF32 lowerLevel;
    tF32 upperLevel;
    tI32 marchingSteps;
  };

  tCloudsEffect();
  ~tCloudsEffect() override = default;
  tTexture2dDx11* Run(tF32 time, tTexture2dDx11** inputs, tU32 inputCount,
                      const tI32* targetSize) override;

  tCamera camera;  // the linked point of view's, updated by Run for the input's size
  ShaderConsts constants;

 private:
  tShaderDx11* m_shader;
};

static_assert(sizeof(tCloudsEffect::ShaderConsts) == 160, "ten float4 rows");
static_assert(offsetof(tCloudsEffect::ShaderConsts, invViewMatrix) == 0, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, aspectRatio) == 64, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, minusOne) == 68, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, cotHalfFov) == 72, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, skyColor) == 80, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, sunColor) == 96, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, sunDirection) == 112, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, windVelocity) == 128, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, time) == 140, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, cloudyness) == 144, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, lowerLevel) == 148, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, upperLevel) == 152, "");
static_assert(offsetof(tCloudsEffect::ShaderConsts, marchingSteps) == 156, "");

// The exec: colours packed red in the lowest byte; the point of view's result, then the input.
void tFxCloudsOp_Exec(tIOpResult** result, tF32 time, tF32 cloudyness, const tF32* windVelocity,
                      tF32 lowerLevel, tF32 upperLevel, const tF32* sunDirection,
                      tI32 marchingSteps, tU32 skyColor, tU32 sunColor, tIOpResult* pointOfView,
                      tIOpResult* input);

// Registers the exec with the operator table; false (and logged) when it does not match.
bool RegisterCloudsOps();
