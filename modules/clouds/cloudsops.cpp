// The "Clouds" effect and operator (see cloudsops.hpp; the shader's rules are at the top of
// shaders/ps_clouds.hlsl).
#include "modules/clouds/cloudsops.hpp"

#include <cmath>

#include "engine/constbuffer_dx11.hpp"
#include "engine/effects.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/profiler_queries_dx11.hpp"  // the profiler, as the engine exposes it
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "shaders/embedded.hpp"

namespace {

// Takes red from the lowest byte, then green and blue; the top byte is ignored. 0x000080FF becomes
// (1, 0.502, 0), as 128 / 255 is about 0.502.
tVector3 Colour(tU32 packed) {
  return tVector3(tF32(packed & 255), tF32((packed >> 8) & 255), tF32((packed >> 16) & 255)) *
         (1.0f / 255.0f);
}

}  // namespace

tCloudsEffect::tCloudsEffect() : camera(45.0f, 0.1f, 1000.0f) {
  constants = ShaderConsts();  // zeros, the identity matrix
  constants.aspectRatio = constants.minusOne = constants.cotHalfFov = 0;
  constants.time = constants.cloudyness = constants.lowerLevel = constants.upperLevel = 0;
  constants.pad0 = constants.pad1 = constants.pad2 = constants.pad3 = 0;
  constants.marchingSteps = 0;
  m_shader = g_graphics->LoadPixelShader(tSHADER(ps_clouds));
}

// The time argument goes unused: the shader's clock is constants.time, set by the exec. Everything
// that depends on the view is filled in here, because it needs the size of the input image.
tTexture2dDx11* tCloudsEffect::Run(tF32, tTexture2dDx11** in, tU32 count, const tI32*) {
  tPROFILE_GPU("tCloudsEffect::Run");
  if (count < 1 || !in[0]) return nullptr;
  // Has to come before the reads below, which take the inverse view and the aspect from the
  // updated camera.
  camera.Update(in[0]->width, in[0]->height);
  constants.invViewMatrix = camera.inverseView;
  constants.aspectRatio = camera.aspect;
  constants.minusOne = -1.0f;
  // fovY is in degrees, so pi / 360 turns it into half the angle in radians: 45 degrees gives 1 /
  // tan(22.5 degrees), about 2.414.
  constants.cotHalfFov = 1.0f / std::tan(camera.fovY * 3.14159265358979f / 360.0f);
  tConstBufferDx11<ShaderConsts, tStage_Pixel> buffer;
  buffer.consts = constants;
  // Slot 3, a pool target like the input, one quad and the slot cleared again.
  return tEffectPass::Single(in, count, m_shader, &buffer);
}

void tFxCloudsOp_Exec(tIOpResult** result, tF32 time, tF32 cloudyness, const tF32* windVelocity,
                      tF32 lowerLevel, tF32 upperLevel, const tF32* sunDirection,
                      tI32 marchingSteps, tU32 skyColor, tU32 sunColor, tIOpResult* pointOfView,
                      tIOpResult* input) {
  tCloudsEffect* e = tFxOpResult::GetOrCreate<tCloudsEffect>(result, "cloudsops", __LINE__);
  // Without a linked view the effect keeps the camera it has, at first the 45-degree one from the
  // constructor.
  if (pointOfView) e->camera = static_cast<tPovOpResult*>(pointOfView)->camera;
  tCloudsEffect::ShaderConsts& c = e->constants;
  c.skyColor = Colour(skyColor);
  c.sunColor = Colour(sunColor);
  // Scaled to unit length below: (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
  tVector3 sun(sunDirection[0], sunDirection[1], sunDirection[2]);
  const tF32 length = sun.Length();
  // A zero direction stays zero: the shader then adds no sun light.
  if (length > 0) sun = sun * (1.0f / length);
  c.sunDirection = sun;
  c.windVelocity = tVector3(windVelocity[0], windVelocity[1], windVelocity[2]);
  c.time = time;
  c.cloudyness = cloudyness;
  c.lowerLevel = lowerLevel;
  c.upperLevel = upperLevel;
  c.marchingSteps = marchingSteps;
  tFxOpResult::AttachEffect(static_cast<tFxOpResult*>(*result),
                            static_cast<const tFxOpResult*>(input), e);
}

bool RegisterCloudsOps() { return tRegisterOpExec<&tFxCloudsOp_Exec>("tFxCloudsOp_Exec"); }
