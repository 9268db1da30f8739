// The clouds effect on llvmpipe: the constants its exec and Run write, the output's size and
// format, and pixels against a C++ copy of the shader's rules (ps_clouds.hlsl).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "modules/clouds/cloudsops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"
#include "tests/support/texture_read.hpp"

namespace {

// ---- the reference: clouds_layer.hlsli's noise and ps_clouds.hlsl's march ------------------

float Frac(float x) { return x - std::floor(x); }
float Saturate(float x) { return x < 0 ? 0 : x > 1 ? 1 : x; }
float Clamp(float x, float lo, float hi) { return x < lo ? lo : x > hi ? hi : x; }

// The result is a fraction that depends only on the coordinates, so a lattice corner gets the same
// value from each of the cells that share it. Hash(0, 0) is 0, as both products vanish.
float Hash(float x, float y) {
  x = Frac(x * 0.1031f), y = Frac(y * 0.1030f);
  const float d = x * (y + 33.33f) + y * (x + 33.33f);
  x += d, y += d;
  return Frac((x + y) * x);
}

// Blends the hashed values of the four cell corners. The weight 3f^2 - 2f^3 has slope 0 at f = 0
// and f = 1, so neighbouring cells join without a crease; f = 0.25 gives 0.15625.
float ValueNoise(float x, float y) {
  const float ix = std::floor(x), iy = std::floor(y), fx = x - ix, fy = y - iy;
  const float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
  const float a = Hash(ix, iy), b = Hash(ix + 1, iy), c = Hash(ix, iy + 1),
              d = Hash(ix + 1, iy + 1);
  const float ab = a + (b - a) * ux, cd = c + (d - c) * ux;
  return ab + (cd - ab) * uy;
}

// Four octaves of weight 0.5, 0.25, 0.125 and 0.0625 add up to 0.9375 at most, so a cloudyness of
// 0, which sets the threshold to 1, gives no cloud at all.
float CloudNoise(float x, float y) {
  float n = 0, amplitude = 0.5f;
  for (int o = 0; o < 4; o++) {
    n += amplitude * ValueNoise(x, y);
    // The shift keeps the octaves from lining up at the origin, where each would otherwise sample
    // the same lattice corner.
    x = x * 2.03f + 1.7f, y = y * 2.03f + 1.7f;
    amplitude *= 0.5f;
  }
  return n;
}

// Works from the constants the effect holds after its run, so the values filled in by the exec and
// by Run take part in the comparison. u and v are the pixel centre in 0..1; the input colour comes
// back whole where the ray meets no layer.
tVector4 Reference(const tCloudsEffect::ShaderConsts& k, float u, float v, const tVector4& in) {
  // Negated so that a NaN level also counts as no layer, besides equal and swapped levels.
  if (!(k.lowerLevel < k.upperLevel)) return in;
  tVector3 view((2 * u - 1) * k.aspectRatio, (2 * v - 1) * k.minusOne, k.cotHalfFov);
  view = view.Normalized();
  // The w of 0 leaves the eye's translation out: only the direction is rotated into the world.
  const tVector4 w = tVector4(view, 0) * k.invViewMatrix;
  const tVector3 dir = tVector3(w.x, w.y, w.z).Normalized();
  const tVector3 eye = k.invViewMatrix.GetTranslation();
  // A nearly level ray is dropped, since the crossings below divide by dir.y.
  if (std::fabs(dir.y) < 1e-3f) return in;
  const float limit = 1e7f, thickness = k.upperLevel - k.lowerLevel;
  // From here on lengths are in units of the layer's thickness, with the layer between 0 and 1. An
  // eye at height 0 below a layer from 1 to 1.5 gets y = -2, and straight up the crossings are at
  // 2 and 3.
  const float y = Clamp((eye.y - k.lowerLevel) / thickness, -limit, limit);
  const float ta = -y / dir.y, tb = (1 - y) / dir.y;
  // Ordering the two crossings serves rays from above and below alike. The 0 starts the march at
  // the eye when it is inside the layer.
  const float t0 = std::fmax(std::fmin(ta, tb), 0.0f), t1 = std::fmax(ta, tb);
  if (t1 <= 0) return in;
  const int n = k.marchingSteps < 1 ? 1 : k.marchingSteps > 255 ? 255 : k.marchingSteps;
  const float dt = (t1 - t0) / float(n), s = std::fmin(dt, 1e4f);
  // Eye and wind are clamped separately before the subtraction, so a quotient that overflows to
  // infinity cannot turn the noise coordinate into NaN.
  const float ox = Clamp(eye.x / thickness, -limit, limit) -
                   Clamp(k.windVelocity.x * k.time / thickness, -limit, limit);
  const float oz = Clamp(eye.z / thickness, -limit, limit) -
                   Clamp(k.windVelocity.z * k.time / thickness, -limit, limit);
  const float threshold = 1 - Saturate(k.cloudyness);
  float transmittance = 1;
  for (int i = 0; i < n; i++) {
    const float t = t0 + (float(i) + 0.5f) * dt;
    const float h = Saturate(y + dir.y * t);
    const float noise = CloudNoise(ox + dir.x * t, oz + dir.z * t);
    // Density rises from 0 at the threshold to full 0.25 above it. The second factor fades it to 0
    // at both faces of the layer: h = 0.5 gives 1, h = 0.25 gives 0.75.
    const float d = Saturate((noise - threshold) * 4) * Saturate(4 * h * (1 - h));
    // Each step multiplies what is left of the light behind it. Full density over one whole
    // thickness would leave exp(-3), about 0.05.
    transmittance *= std::exp(-3 * d * s);
  }
  const tVector3 toSun = k.sunDirection * -1.0f;
  float forward = Saturate(tVector3::Dot(dir, toSun));
  forward = std::pow(forward, 8.0f);
  // Half depends on how high the sun stands, half on looking towards it. A zero sun direction
  // makes both halves 0.
  const float sun = 0.5f * Saturate(toSun.y) + 0.5f * forward;
  tVector4 out;
  const float sky[3] = {k.skyColor.x, k.skyColor.y, k.skyColor.z};
  const float sunC[3] = {k.sunColor.x, k.sunColor.y, k.sunColor.z};
  float rgb[3];
  for (int c = 0; c < 3; c++) {
    const float light = 0.6f + 0.4f * sky[c] + sunC[c] * sun;
    // A ray that crosses the layer without meeting cloud ends in the sky colour, not the input
    // colour; only alpha is carried over from the input.
    rgb[c] = sky[c] * transmittance + light * (1 - transmittance);
  }
  return tVector4(rgb[0], rgb[1], rgb[2], in.w);
}

// ---- fixture ---------------------------------------------------------------------------------

const tF32 kWind[3] = {0.1f, 0, 0.05f};
// Length 2 on purpose: the constants must hold it normalised.
const tF32 kSunDown[3] = {0, -2, 0};
const tF32 kNoSun[3] = {0, 0, 0};

// Exec has to come before Effect, At and RunEffect, which all read the result it fills, and
// MakeInput before RunEffect. Each texture RunEffect returns goes back to the pool through
// Release.
class CloudsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    pov = new tPovOpResult();
    source = new tFxOpResult(nullptr);
  }
  // The engine is deleted last, after the results and the input texture. A test that removes the
  // input itself must set it to null.
  void TearDown() override {
    delete result;
    delete source;
    delete pov;
    if (input) g_graphics->RemoveTexture2d(input);
    delete engine;
  }
  // The exec with the defaults but for the arguments given.
  void Exec(tU32 sky = 0x00C8823Cu, const tF32* sunDir = kSunDown, tF32 lower = 3000,
            tF32 upper = 4000, tI32 steps = 55, tU32 sun = 0x00204080u, tF32 cloudyness = 0.5f) {
    tFxCloudsOp_Exec(&result, 0.5f, cloudyness, kWind, lower, upper, sunDir, steps, sky, sun, pov,
                     source);
  }
  tCloudsEffect* Effect() {
    return static_cast<tCloudsEffect*>(static_cast<tFxOpResult*>(result)->effect);
  }
  template <class T>
  T At(tU32 offset) {
    T v;
    memcpy(&v, reinterpret_cast<const char*>(&Effect()->constants) + offset, sizeof v);
    return v;
  }
  // A w x h RGBA32F input of one colour.
  void MakeInput(tU32 w, tU32 h, tU32 format = tTexFormat_RGBA32F) {
    // The pointer is overwritten, so an earlier input has to be removed first. Only the float
    // format holds inputColour; the other gets a fixed colour and does not suit the reference
    // comparison.
    input = g_graphics->AddTexture2d(w, h, tTexture_NoMips, format);
    if (format == tTexFormat_RGBA32F) {
      std::vector<float> px(size_t(w) * h * 4);
      for (size_t i = 0; i < px.size(); i += 4)
        px[i] = inputColour.x, px[i + 1] = inputColour.y, px[i + 2] = inputColour.z,
        px[i + 3] = inputColour.w;
      g_graphics->UpdateTexture2d(input, px.data());
    } else {
      std::vector<tU32> px(size_t(w) * h, 0xFF336699u);
      g_graphics->UpdateTexture2d(input, px.data());
    }
  }
  tTexture2dDx11* RunEffect() {
    tI32 size[2] = {tI32(input->width), tI32(input->height)};
    return Effect()->Run(0, &input, 1, size);
  }
  // The camera at eye looking along +y (up) or -y (down).
  void Look(const tVector3& eye, bool up) {
    const tF32 s = up ? 1.0f : -1.0f;
    // The inverse view is written directly: its third row sends the view's forward axis to (0, s,
    // 0) and its last row holds the eye. The camera then takes the inverse of that.
    const tMatrix4x4 inv(1, 0, 0, 0, 0, 0, -s, 0, 0, s, 0, 0, eye.x, eye.y, eye.z, 1);
    pov->camera.view = inv.GetInverse();
  }
  void ExpectMatchesReference(tTexture2dDx11* out, const char* what) {
    const std::vector<float> px = tTestRead::Pixels(out);
    const tU32 w = out->width, h = out->height;
    tU32 clouded = 0;
    // A sparse grid of samples is enough: 9 rows of 11 for a 96 x 64 output.
    for (tU32 y = 1; y < h; y += 7)
      for (tU32 x = 2; x < w; x += 9) {
        const tVector4 r =
            Reference(Effect()->constants, (x + 0.5f) / w, (y + 0.5f) / h, inputColour);
        const float* p = &px[(size_t(y) * w + x) * 4];
        for (int c = 0; c < 4; c++)
          ASSERT_NEAR(p[c], (&r.x)[c], 2e-2) << what << " at " << x << ", " << y << " c" << c;
        // Lets a test require that cloud was visible, since a match alone would also pass on an
        // empty layer.
        clouded += std::fabs(r.x - Effect()->constants.skyColor.x) > 0.02f;
      }
    lastClouded = clouded;
  }

  tEngine* engine = nullptr;
  tIOpResult* result = nullptr;
  tPovOpResult* pov = nullptr;
  tFxOpResult* source = nullptr;
  tTexture2dDx11* input = nullptr;
  tVector4 inputColour{0.1f, 0.7f, 0.2f, 0.6f};
  tU32 lastClouded = 0;
};

TEST_F(CloudsTest, ANewEffectStartsWithTheIdentityAndZeros) {
  tCloudsEffect e;
  const tMatrix4x4 identity;
  EXPECT_EQ(memcmp(&e.constants.invViewMatrix, &identity, sizeof identity), 0);
  const char* bytes = reinterpret_cast<const char*>(&e.constants);
  // The matrix fills the first 64 bytes; the wind starts at 128, where this check ends.
  for (tU32 o = 64; o < 128; o++) EXPECT_EQ(bytes[o], 0) << o;
  EXPECT_EQ(e.camera.fovY, 45.0f);
  EXPECT_EQ(e.camera.farZ, 1000.0f);
}

TEST_F(CloudsTest, ExecWritesItsFieldsAndAttachesTheInput) {
  Exec();
  // Red is the lowest byte of a packed colour: 0x3C is 60.
  EXPECT_NEAR(At<tF32>(80), 60 / 255.0f, 1e-6);
  Exec(0x000000FFu);  // "Sky color" (255, 0, 0)
  EXPECT_EQ(At<tF32>(80), 1.0f);
  EXPECT_EQ(At<tF32>(84), 0.0f);
  EXPECT_EQ(At<tF32>(88), 0.0f);
  EXPECT_NEAR(At<tF32>(96), 0x80 / 255.0f, 1e-6);  // sun colour
  EXPECT_EQ(At<tF32>(116), -1.0f);                 // (0, -2, 0) normalised
  EXPECT_EQ(At<tF32>(128), 0.1f);
  EXPECT_EQ(At<tF32>(136), 0.05f);
  EXPECT_EQ(At<tF32>(140), 0.5f);
  EXPECT_EQ(At<tF32>(148), 3000.0f);
  EXPECT_EQ(At<tF32>(152), 4000.0f);
  EXPECT_EQ(At<tI32>(156), 55);
  Exec(0x000000FFu, kNoSun);
  // A zero vector has no direction to normalise and must stay zero instead of becoming NaN.
  for (tU32 o = 112; o < 124; o += 4) EXPECT_EQ(At<tF32>(o), 0.0f) << o;
  EXPECT_EQ(Effect()->inputs.count, 0u);  // the source result has no effect of its own
}

TEST_F(CloudsTest, RunFillsTheCameraFieldsAndKeepsTheInputsSizeAndFormat) {
  pov->viewport = tVector4(0.25f, 0.25f, 0.5f, 0.75f);
  pov->camera.fovY = 60;
  Exec();
  for (tU32 format : {tTexFormat_RGBA32F, tTexFormat_RGBA8}) {
    MakeInput(320, 200, format);
    tTexture2dDx11* out = RunEffect();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width, 320u);
    EXPECT_EQ(out->height, 200u);
    EXPECT_EQ(out->format, format);
    // 320 / 200: the aspect comes from the input's size alone. With the viewport's 0.5 x 0.75 it
    // would be about 1.07.
    EXPECT_FLOAT_EQ(At<tF32>(64), 1.6f);
    EXPECT_EQ(At<tF32>(68), -1.0f);
    EXPECT_NEAR(At<tF32>(72), 1.0f / std::tan(30.0f * 3.14159265f / 180.0f), 1e-5);
    g_renderTargetPool->Release(out);
    g_graphics->RemoveTexture2d(input);
    input = nullptr;
  }
}

TEST_F(CloudsTest, LookingUpThroughTheLayerAndDownPastItMatchTheReference) {
  MakeInput(96, 64);
  Look(tVector3(0.3f, 0, -0.2f), true);
  Exec(0x00C8823Cu, kSunDown, 1, 1.5f, 24, 0x00204080u, 0.7f);
  tTexture2dDx11* out = RunEffect();
  ExpectMatchesReference(out, "up");
  EXPECT_GT(lastClouded, 5u);  // the layer shows
  g_renderTargetPool->Release(out);
  // Inside the layer looking up: the march starts at the eye.
  Look(tVector3(0, 1.2f, 0), true);
  // y is (1.2 - 1) / 0.5 = 0.4, so the march runs from 0 to 0.6.
  Exec(0x00C8823Cu, kSunDown, 1, 1.5f, 24, 0x00204080u, 0.7f);
  out = RunEffect();
  ExpectMatchesReference(out, "inside");
  g_renderTargetPool->Release(out);
  // Below the layer looking down: no ray reaches it, the input stays.
  Look(tVector3(0, 0, 0), false);
  Exec(0x00C8823Cu, kSunDown, 1, 1.5f, 24);
  out = RunEffect();
  const std::vector<float> px = tTestRead::Pixels(out);
  for (size_t i = 0; i < px.size(); i += 4) ASSERT_NEAR(px[i + 1], inputColour.y, 1e-6) << i / 4;
  g_renderTargetPool->Release(out);
}

TEST_F(CloudsTest, NoLayerAndNoSunAreLeftAlone) {
  MakeInput(48, 32);
  Look(tVector3(0, 0, 0), true);
  struct Case {
    tF32 lower, upper;
  } cases[] = {{2, 2}, {3, 1}};
  for (const Case& c : cases) {
    Exec(0x00C8823Cu, kSunDown, c.lower, c.upper);
    tTexture2dDx11* out = RunEffect();
    const std::vector<float> px = tTestRead::Pixels(out);
    // Exact equality holds because these pixels must pass through without any blending.
    for (size_t i = 0; i < px.size(); i++) ASSERT_EQ(px[i], (&inputColour.x)[i % 4]) << i;
    g_renderTargetPool->Release(out);
  }
  // A zero sun direction adds no sun light: the same as a black sun.
  Exec(0x00C8823Cu, kNoSun, 1, 1.5f, 24, 0x00FFFFFFu, 0.8f);
  tTexture2dDx11* lit = RunEffect();
  const std::vector<float> a = tTestRead::Pixels(lit);
  ExpectMatchesReference(lit, "zero sun");
  // The opposite case: a real direction with a black colour. Both runs leave only the ambient part
  // of the light.
  Exec(0x00C8823Cu, kSunDown, 1, 1.5f, 24, 0, 0.8f);
  tTexture2dDx11* dark = RunEffect();
  const std::vector<float> b = tTestRead::Pixels(dark);
  for (size_t i = 0; i < a.size(); i++) ASSERT_NEAR(a[i], b[i], 1e-5) << i;
  g_renderTargetPool->Release(lit);
  g_renderTargetPool->Release(dark);
}

// Very thin layers push the scaled eye far out of range: 10 / 1e-30 is 1e31 before the clamp. Only
// finiteness is checked here, not the colours.
TEST_F(CloudsTest, TheMostStepsAndTheLargestLevelsGiveFinitePixels) {
  MakeInput(64, 40);
  const tF32 big = FLT_MAX;
  struct Case {
    tF32 lower, upper;
    bool up;
  } cases[] = {{0, big, true},
               {0, big, false},
               {big / 2, big, true},
               {0, 1e-30f, true},
               {1e-30f, 2e-30f, false}};
  for (const Case& c : cases) {
    Look(tVector3(1e3f, 10, -1e3f), c.up);
    tFxCloudsOp_Exec(&result, big, 1, kWind, c.lower, c.upper, kSunDown, 255, 0xFFFFFF, 0xFFFFFF,
                     pov, source);
    tTexture2dDx11* out = RunEffect();
    const std::vector<float> px = tTestRead::Pixels(out);
    for (size_t i = 0; i < px.size(); i++)
      ASSERT_TRUE(std::isfinite(px[i])) << c.lower << " " << c.upper << " at " << i;
    g_renderTargetPool->Release(out);
  }
}

}  // namespace
