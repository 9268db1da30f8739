// Eye adaptation with tone mapping, depth of field and ambient obscurance on llvmpipe.

#include <limits>

#include "engine/effects_multipass.hpp"
#include "tests/engine/effect_fixture.hpp"

namespace {

// What an 8-bit sRGB target stores of a linear value, read back as linear again.
float ThroughSrgb8(float v) {
  // Reproduces the loss of an 8-bit target: encode to sRGB, round to one of 256 steps, decode
  // again. A linear 0.5 encodes to about 0.7354, rounds to 188/255 and comes back as about 0.503.
  // Clamping comes first because the target holds nothing outside 0..1.
  v = std::clamp(v, 0.0f, 1.0f);
  const float e = v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
  const float q = std::round(e * 255.0f) / 255.0f;
  return q <= 0.04045f ? q / 12.92f : std::pow((q + 0.055f) / 1.055f, 2.4f);
}

// Every texel of the current luminance target of the last run.
std::vector<float> AdaptedLuminance(const tHdrEffect& hdr) {
  // The index has already flipped when a run ends: after the first run it is 1, and the target
  // just written is 0.
  std::vector<float> all = tTestRead::Pixels(hdr.luminanceTargets[1 - hdr.currentIndex]);
  std::vector<float> red;
  // Pixels come back as four floats each, and the single-channel target has its luminance in the
  // first.
  for (size_t i = 0; i < all.size(); i += 4) red.push_back(all[i]);
  return red;
}

// A failed ASSERT leaves only this helper, at the first bad value, and the calling test goes on.
// The empty check stops a missing readback from passing unnoticed.
void ExpectAll(const std::vector<float>& values, float want, float tolerance) {
  ASSERT_FALSE(values.empty());
  for (float v : values) ASSERT_NEAR(v, want, tolerance);
}

TEST_F(EffectTest, FirstHdrFrameAdaptsFullyAndBackgroundCountsAsWhite) {
  // The first two cases share a colour and differ only in alpha: alpha 1 gives the weighted sum
  // 0.363, alpha 0 gives 1.
  struct Case {
    float r, g, b, a, luminance;
  } cases[] = {
      {0.2f, 0.4f, 0.6f, 1, 0.299f * 0.2f + 0.587f * 0.4f + 0.114f * 0.6f},
      {0.2f, 0.4f, 0.6f, 0, 1.0f},  // background
      {0, 0, 0, 1, 0.001f},         // the floor
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a);
    tImageEffect source(Flat(16, 16, c.r, c.g, c.b, c.a));
    tHdrEffect hdr;
    // A half-speed step would stop short of the source's luminance, so reaching it below shows
    // that the first frame ignores the speed.
    hdr.adaptationSpeed = 0.5f;
    hdr.AddInput(&source);
    RenderToFloats(hdr, 16, 16);
    EXPECT_FLOAT_EQ(hdr.adaptationSpeed, 0.5f) << "the operator's speed stays for later frames";
    ASSERT_NE(hdr.luminanceTargets[0], nullptr);
    EXPECT_EQ(hdr.luminanceTargets[0]->width, 512u);
    EXPECT_EQ(hdr.luminanceTargets[0]->format, tU32(tTexFormat_R16F));
    EXPECT_EQ(hdr.currentIndex, 1);
    // The tolerance is relative, so the 0.001 floor is held as tightly as white; half floats round
    // by up to about 0.05 percent.
    ExpectAll(AdaptedLuminance(hdr), c.luminance, c.luminance * 2e-3f);
  }
}

TEST_F(EffectTest, HdrKeepsTheAdaptedLuminanceAtSpeedZeroAndAgainstNaN) {
  tImageEffect bright(Flat(16, 16, 1, 1, 1, 1));
  tImageEffect dark(Flat(16, 16, 0.1f, 0.1f, 0.1f, 1));
  tHdrEffect hdr;
  hdr.AddInput(&bright);
  RenderToFloats(hdr, 16, 16);
  ExpectAll(AdaptedLuminance(hdr), 1.0f, 2e-3f);
  hdr.ClearInputs();
  hdr.AddInput(&dark);
  // One effect serves all three speeds, so its state carries over: any drift towards the dark 0.1,
  // or a NaN stored by one run, would still show in the next.
  for (float speed : {0.0f, std::numeric_limits<float>::quiet_NaN(), -5.0f}) {
    SCOPED_TRACE(speed);
    hdr.adaptationSpeed = speed;
    const std::vector<float> out = RenderToFloats(hdr, 16, 16);
    ExpectAll(AdaptedLuminance(hdr), 1.0f, 2e-3f);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
  }
  for (tU32 r : References()) EXPECT_LE(r, 1u);  // only the two luminance targets are held
}

TEST_F(EffectTest, ToneMappingMatchesTheCpuReference) {
  const float rgb[3] = {0.6f, 0.3f, 0.15f};
  // With a flat source the adapted luminance is that of every pixel, so one colour is enough for
  // the reference.
  tImageEffect source(Flat(8, 8, rgb[0], rgb[1], rgb[2], 1));
  tHdrEffect hdr;
  hdr.middleGray = 0.5f;
  hdr.whitePointSquared = 4.0f;
  hdr.AddInput(&source);
  const std::vector<float> out = RenderToFloats(hdr, 8, 8);
  // CPU: adapted luminance (Rec. 601 weights), then the photographic curve on Y. The sRGB
  // result reads back linear through the float target.
  const float adapted = 0.299f * rgb[0] + 0.587f * rgb[1] + 0.114f * rgb[2] + 0.0001f;
  // Row-major matrices between linear sRGB and XYZ, the second being the inverse of the first.
  const float m[9] = {0.4124564f, 0.3575761f, 0.1804375f, 0.2126729f, 0.7151522f,
                      0.0721750f, 0.0193339f, 0.1191920f, 0.9503041f};
  const float inv[9] = {3.2404542f, -1.5371385f, -0.4985314f, -0.9692660f, 1.8760108f,
                        0.0415560f, 0.0556434f,  -0.2040259f, 1.0572252f};
  float xyz[3];
  for (int r = 0; r < 3; ++r)
    xyz[r] = m[r * 3] * rgb[0] + m[r * 3 + 1] * rgb[1] + m[r * 3 + 2] * rgb[2];
  const float sum = xyz[0] + xyz[1] + xyz[2];
  // Chromaticity is set aside here so that the curve changes Y alone and the hue survives.
  const float x = xyz[0] / sum, y = xyz[1] / sum;
  const float ls = xyz[1] * 0.5f / adapted;
  // The 4 is the squared white point: a scaled luminance of 2 would map to exactly 1. Here about
  // 0.474 maps to about 0.359.
  const float mapped = ls * (1 + ls / 4.0f) / (1 + ls);
  const float out3[3] = {x * mapped / y, mapped, (1 - x - y) * mapped / y};
  ASSERT_EQ(out.size(), 8u * 8u * 4u);
  for (int c = 0; c < 3; ++c) {
    const float linear = inv[c * 3] * out3[0] + inv[c * 3 + 1] * out3[1] + inv[c * 3 + 2] * out3[2];
    EXPECT_NEAR(out[c], ThroughSrgb8(linear), 0.01f * linear) << c;
  }
  EXPECT_FLOAT_EQ(out[3], 1.0f);
  // A chain from 512 down to 1 has ten levels.
  EXPECT_FLOAT_EQ(hdr.luminanceMipLevels, 10.0f);
}

TEST(DepthOfField, KernelRows) {
  tVector4 rows[32];
  // One sample: a single tap at the centre instead of a division by zero.
  rows[0] = tVector4(9, 9, 9, 9);
  // The nines set beforehand prove that the row is really written.
  tDof2Effect::BuildKernel(0.7f, 1.5f, rows, 0.3f, 1);
  EXPECT_EQ(rows[0].x, 0.0f);
  EXPECT_EQ(rows[0].y, 0.0f);
  EXPECT_EQ(rows[0].z, 0.0f);
  // Three samples along the angle, a third of a step off along angle + offset.
  const float angle = 0.5f, offset = 1.0f, aspect = 2.0f;
  tDof2Effect::BuildKernel(angle, aspect, rows, offset, 3);
  for (int i = 0; i < 3; ++i) {
    // Three samples span 0 to 1 in steps of 1 / (3 - 1), giving 0, 0.5 and 1.
    const float t = float(i) * 0.5f;
    EXPECT_NEAR(rows[i].x, t * std::cos(angle) / aspect + 0.33f * 0.5f * std::cos(angle + offset),
                1e-6f);
    EXPECT_NEAR(rows[i].y, t * std::sin(angle) + 0.33f * 0.5f * std::sin(angle + offset), 1e-6f);
    EXPECT_EQ(rows[i].w, 0.0f);
  }
}

TEST_F(EffectTest, DepthOfFieldRunsWithAnySampleCount) {
  for (tU32 samples : {0u, 1u, 12u, 32u, 1000u}) {
    SCOPED_TRACE(samples);
    tImageEffect source(Image(24, 16, samples + 1));
    tDof2Effect dof;
    dof.samplesPerBlur = samples;
    dof.lowSamplesPerBlur = samples;
    dof.AddInput(&source);
    const std::vector<float> out = RenderToFloats(dof, 24, 16);
    ASSERT_EQ(out.size(), 24u * 16u * 4u);
    for (float v : out) ASSERT_TRUE(std::isfinite(v));
    // The effect writes the limited count back into its own field, so 0 returns as at least 1 and
    // 1000 as at most 32.
    EXPECT_GE(dof.samplesPerBlur, 1u);
    EXPECT_LE(dof.samplesPerBlur, 32u);
    // Unlike the HDR effect, which keeps its luminance targets between frames, this one must hold
    // no target after a run.
    for (tU32 r : References()) EXPECT_EQ(r, 0u);
  }
}

TEST_F(EffectTest, AmbientOcclusionWithoutGeometryIsWhite) {
  for (tU8 blurred : {0, 1}) {
    SCOPED_TRACE(int(blurred));
    tImageEffect source(Image(16, 16, 11));
    tSsao2Effect ao;
    ao.blurred = blurred;
    ao.samples = 0;  // clamped to one tap
    ao.camera = tCamera(90.0f, 0.5f, 250.0f);
    ao.AddInput(&source);
    const std::vector<float> out = RenderToFloats(ao, 16, 16);
    // Blurring an all-white result leaves it white, so both settings share one expectation.
    ExpectAll(out, 1.0f, 1e-6f);
    // The test sets only the camera; these values are derived from it, the tangent of half of 90
    // degrees being 1.
    EXPECT_NEAR(ao.tanHalfFov, 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(ao.farDistance, 250.0f);
    for (tU32 r : References()) EXPECT_EQ(r, 0u);
  }
}

}  // namespace
