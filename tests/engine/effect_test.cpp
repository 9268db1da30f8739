// The effect graph walk and the single-pass effects on llvmpipe: shared inputs run once, pool
// references come back, viewports place the image, and blur, merge, adjust and downsample match
// CPU references. Bad parameters draw nothing or clamp, never a device error.

#include <algorithm>
#include <limits>

#include "engine/effects.hpp"
#include "tests/engine/effect_fixture.hpp"

namespace {

// NaN makes every ordered comparison false, so a parameter check written as a plain range test can
// let it through. The tests below feed it to viewports, sizes and effect strengths.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// ---- graph walk ---------------------------------------------------------------------------------

TEST_F(EffectTest, SharedInputRunsOnceAndEveryReferenceComesBack) {
  // The graph is a diamond: source feeds both adjust and blur, and both feed merge, so a walk that
  // simply recursed would run source twice.
  tImageEffect source(Image(16, 8, 1));
  tAdjustEffect adjust;
  tBlurEffect blur;
  blur.distance = tVector2(1, 0);
  blur.passCount = 2;
  tMergeEffect merge;
  adjust.AddInput(&source);
  blur.AddInput(&source);
  merge.AddInput(&adjust);
  merge.AddInput(&blur);
  tTexture2dDx11* target = Target(16, 8);
  merge.Render(0, target, nullptr);  // the pool makes its entries
  const std::vector<tU32> before = References();
  for (tU32 r : before) EXPECT_EQ(r, 0u);
  // Reset after the warm-up render, so that the count below covers the second render alone.
  source.runs = 0;
  merge.Render(0, target, nullptr);
  EXPECT_EQ(source.runs, 1);
  EXPECT_EQ(References(), before);  // no new entry: the same targets were reused
  for (tIEffect* e : {static_cast<tIEffect*>(&source), static_cast<tIEffect*>(&adjust),
                      static_cast<tIEffect*>(&blur), static_cast<tIEffect*>(&merge)}) {
    // The bookkeeping must be back at its resting values after a render, because the next render
    // counts consumers again on the same effect objects.
    EXPECT_EQ(e->consumerCount, -1);
    EXPECT_EQ(e->needsRun, 0);
  }
}

TEST_F(EffectTest, InputListedTwiceIsCountedAndReleasedTwice) {
  tImageEffect source(Image(8, 8, 2));
  tMergeEffect merge;
  merge.AddInput(&source);
  merge.AddInput(&source);
  // Runs the counting step without rendering, so that the counts can be read before a render puts
  // them back to rest.
  tIEffect::CountReferences(&merge);
  // Consumers are counted per input slot, not per distinct effect: merge lists source twice, which
  // gives 2. The root has no consumer and ends at 0, which differs from the resting -1.
  EXPECT_EQ(source.consumerCount, 2);
  EXPECT_EQ(merge.consumerCount, 0);
  // Counting alone leaves its results in place, so both effects are set by hand to the -1 that a
  // finished render leaves behind, before the full render starts.
  merge.consumerCount = -1;
  source.consumerCount = -1;
  merge.Render(0, Target(8, 8), nullptr);
  EXPECT_EQ(source.runs, 1);
  for (tU32 r : References()) EXPECT_EQ(r, 0u);
}

TEST_F(EffectTest, AddInputTakesTheViewportAndClearKeepsStorage) {
  tImageEffect a(Image(4, 4, 3)), b(Image(4, 4, 4));
  a.viewport = tEffectViewport{0.1f, 0.2f, 0.3f, 0.4f};
  b.viewport = tEffectViewport{0.5f, 0.5f, 1, 1};
  tBlurEffect blur;
  EXPECT_EQ(blur.AddInput(&a), 1u);
  EXPECT_FLOAT_EQ(blur.viewport.y0, 0.2f);
  // The viewport of the latest input replaces the earlier one: after a, y0 is 0.2; after b, x0 is
  // 0.5. The return value is the new number of inputs.
  EXPECT_EQ(blur.AddInput(&b), 2u);
  EXPECT_FLOAT_EQ(blur.viewport.x0, 0.5f);
  blur.ClearInputs();
  EXPECT_EQ(blur.inputs.count, 0u);
  EXPECT_GE(blur.inputs.capacity, 2u);
}

// ---- viewports ----------------------------------------------------------------------------------

TEST(EffectViewport, PixelRectangles) {
  struct Case {
    tEffectViewport v;
    // Left, top, right, bottom in pixels, with right and bottom exclusive. Rows count downwards
    // while viewport y counts upwards: y from 0.25 to 0.5 on 480 rows gives top 480 * (1 - 0.5) =
    // 240 and bottom 480 * (1 - 0.25) = 360.
    tRect expected;
  } cases[] = {
      {{0, 0, 1, 1}, tRect(0, 0, 640, 480)},
      {{0, 0, 0.5f, 1}, tRect(0, 0, 320, 480)},
      {{0.5f, 1, 0, 0}, tRect(0, 0, 320, 480)},         // corners reversed
      {{0.25f, 0, 0.25f, 1}, tRect(160, 0, 161, 480)},  // zero width: one pixel
      {{0, 0.5f, 1, 0.5f}, tRect(0, 240, 640, 241)},
      {{0, 0.25f, 1, 0.5f}, tRect(0, 240, 640, 360)},  // y up: the upper half of the lower part
      {{-1, -2, 3, 4}, tRect(0, 0, 640, 480)},         // outside 0..1: clamped
      {{kNaN, kNaN, kNaN, kNaN}, tRect(0, 0, 640, 480)},
      {{2, 0, 3, 1}, tRect(640, 0, 641, 480)},  // wholly outside: a column past the edge
  };
  const tI32 size[2] = {640, 480};
  for (const Case& c : cases) {
    const tRect r = tIEffect::GetPixelViewport(c.v, size);
    EXPECT_EQ(r, c.expected) << c.v.x0 << " " << c.v.y0 << " " << c.v.x1 << " " << c.v.y1 << " -> "
                             << r.x0 << " " << r.y0 << " " << r.x1 << " " << r.y1;
  }
}

TEST_F(EffectTest, HalfViewportDrawsTheLeftHalfAndClearsTheRest) {
  tImageEffect source(Flat(4, 4, 1, 1, 1, 1));
  source.viewport = tEffectViewport{0, 0, 0.5f, 1};
  tTexture2dDx11* target = Target(640, 480, tTexFormat_RGBA8);
  tRenderState& s = g_graphics->FreshRenderState();
  s.renderTargets[0] = target;
  // Red appears in neither expected half, so a pixel that the render left untouched shows up as
  // wrong.
  g_graphics->Clear(tClear_Colour, tColor(255, 0, 0, 255));
  source.Render(0, target, nullptr);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(target, pixels));
  // Mismatches are counted and checked once, since a check per pixel could print up to 307200
  // failures. The expected result is opaque white for x below 320 and opaque black from there on.
  tU32 wrong = 0;
  for (tU32 y = 0; y < 480; ++y)
    for (tU32 x = 0; x < 640; ++x)
      if (pixels[y * 640 + x] != (x < 320 ? 0xFFFFFFFFu : 0xFF000000u)) ++wrong;
  EXPECT_EQ(wrong, 0u);
}

TEST_F(EffectTest, NearlyFullViewportCountsAsFull) {
  tImageEffect source(Flat(4, 4, 0, 1, 0, 1));
  // The gaps are 0.000005 of the target, about 0.00016 pixel at 32 pixels. They must not cost a
  // row or column at the border, so each pixel has to come out green.
  source.viewport = tEffectViewport{0.000005f, 0, 1, 0.999995f};
  tTexture2dDx11* target = Target(32, 32, tTexFormat_RGBA8);
  source.Render(0, target, nullptr);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(target, pixels));
  for (tU32 p : pixels) ASSERT_EQ(p, 0xFF00FF00u);
}

// ---- blur ---------------------------------------------------------------------------------------

// Clamped bilinear sample of channel c at texel-space position (px, py) (centres at +0.5).
float Bilinear(const tTestImage& im, float px, float py, int c) {
  // Moves texel centres to whole numbers: px = 3.5 gives u = 3, so x0 = 3, fx = 0 and the result
  // is exactly texel 3.
  const float u = px - 0.5f, v = py - 0.5f;
  // Floor is needed because a bare cast rounds towards zero. For u = -0.8 it gives x0 = -1 and fx
  // = 0.2, where the cast would give 0 and a negative fraction.
  const int x0 = int(std::floor(u)), y0 = int(std::floor(v));
  const float fx = u - float(x0), fy = v - float(y0);
  auto at = [&](int x, int y) {
    // Each neighbour is clamped separately, so positions beyond the border repeat the edge texel,
    // and x0 + 1 stays inside the image at the last column.
    x = std::clamp(x, 0, int(im.width) - 1);
    y = std::clamp(y, 0, int(im.height) - 1);
    return im.At(tU32(x), tU32(y))[c];
  };
  const float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
  const float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
  return top + (bottom - top) * fy;
}

// One blur pass: five weighted samples along (dx, dy) around each pixel. It reads im and writes
// out, so results already written never feed into later pixels.
tTestImage BlurReference(const tTestImage& im, float dx, float dy) {
  // The copy also supplies alpha, since the loop below writes only the three colour channels.
  tTestImage out = im;
  // Offsets are in texels and get scaled by the distance. At distance 1, the offset 1.3846 falls
  // between the texels 1 and 2 away, so one bilinear sample blends both, about 0.615 to 0.385.
  const float offsets[5] = {0, 1.3846154f, -1.3846154f, 3.2307692f, -3.2307692f};
  // The weights add up to 1 within float rounding, so a flat image keeps its brightness through
  // any number of passes.
  const float weights[5] = {0.22702703f, 0.31621623f, 0.31621623f, 0.07027027f, 0.07027027f};
  for (tU32 y = 0; y < im.height; ++y)
    for (tU32 x = 0; x < im.width; ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        for (int k = 0; k < 5; ++k)
          sum +=
              weights[k] * Bilinear(im, x + 0.5f + offsets[k] * dx, y + 0.5f + offsets[k] * dy, c);
        out.rgba[(size_t(y) * im.width + x) * 4 + c] = sum;
      }
  return out;
}

void ExpectNear(const std::vector<float>& got, const tTestImage& want, float tolerance) {
  // The size check must come first because the loop indexes both arrays by got.size(). A failed
  // ASSERT leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.rgba.size());
  tU32 bad = 0;
  // Written as a negated "<=" so that a NaN counts as bad, which a plain ">" would miss. Only the
  // first five mismatches are printed, but bad goes on counting them all.
  for (size_t i = 0; i < got.size(); ++i)
    if (!(std::fabs(got[i] - want.rgba[i]) <= tolerance) && bad++ < 5)
      ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": " << got[i] << " vs "
                    << want.rgba[i];
  EXPECT_EQ(bad, 0u);
}

TEST_F(EffectTest, BlurMatchesTheCpuReference) {
  const tTestImage image = Image(16, 12, 5);
  struct Case {
    float dx, dy;
    tU32 passes;
  } cases[] = {{1, 0, 1}, {0, 1, 1}, {2, 0, 1}, {1.5f, 0, 2}, {0, 0.5f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy << " x" << c.passes);
    tImageEffect source(image);
    tBlurEffect blur;
    blur.distance = tVector2(c.dx, c.dy);
    blur.passCount = c.passes;
    blur.AddInput(&source);
    tTestImage want = image;
    // Each pass takes the previous pass's result as its input, so passCount 3 is the reference
    // applied three times over, not one wider blur.
    for (tU32 i = 0; i < c.passes; ++i) want = BlurReference(want, c.dx, c.dy);
    // The tolerance is wider than in the other comparisons because texture filtering may round its
    // blend fractions, while the reference works in full float.
    ExpectNear(RenderToFloats(blur, 16, 12), want, 0.01f);
  }
}

TEST_F(EffectTest, BlurWithoutPassesReturnsItsInputWithAReference) {
  const tTestImage image = Image(8, 8, 6);
  tImageEffect source(image);
  tBlurEffect blur;
  blur.passCount = 0;
  blur.distance = tVector2(3, 0);
  blur.AddInput(&source);
  // The test acts as the graph walk here: it acquires the input itself, and so holds one reference
  // that it must release.
  tTexture2dDx11* in[1] = {g_renderTargetPool->AcquireTarget(8, 8, tTexFormat_RGBA32F, false)};
  const tI32 size[2] = {8, 8};
  tTexture2dDx11* out = blur.Run(0, in, 1, size);
  EXPECT_EQ(out, in[0]);
  // One reference comes from AcquireTarget above and one from Run, which adds its own when it
  // hands back its input. That is why two releases follow, both on the same target.
  EXPECT_EQ(g_renderTargetPool->GetEntries()[0].references, 2u);
  g_renderTargetPool->Release(out);
  g_renderTargetPool->Release(in[0]);
  // The same setting through a full render: with no passes the image must arrive unchanged, even
  // though the distance is 3.
  ExpectNear(RenderToFloats(blur, 8, 8), image, 1e-6f);
}

// ---- merge --------------------------------------------------------------------------------------

float Luminance(const float* c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

TEST_F(EffectTest, MergeModesMatchTheCpuReference) {
  // Input 1 has half the width and sits in the right half; a few pixels share the luminance of
  // input 0 so that brighter and darker must pick input 1 on the tie.
  tTestImage a = Image(16, 8, 7), b = Image(8, 8, 8);
  // Rows 0, 3 and 6 get the ties. Input 1 starts at target column 8, so its column 4 lies over
  // column 12 of input 0. Colours are equal there but alpha is 0.9 against 0.2, which reveals the
  // input that was picked.
  for (tU32 y = 0; y < 8; y += 3) {
    float* p = &a.rgba[(size_t(y) * 16 + 12) * 4];
    float* q = &b.rgba[(size_t(y) * 8 + 4) * 4];
    p[0] = q[0] = 0.5f, p[1] = q[1] = 0.25f, p[2] = q[2] = 0.75f;
    p[3] = 0.9f, q[3] = 0.2f;
  }
  const float clear[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  const float r0 = 0.75f, r1 = 0.5f;
  // Six valid modes run as 0 to 5; the seventh round turns into mode 9, which must give zero in
  // all channels, alpha included.
  for (tU32 mode = 0; mode <= 6; ++mode) {
    SCOPED_TRACE(mode);
    tImageEffect s0(a), s1(b);
    // The right half of a 16 pixel target is 8 pixels, the width of b, so its texels land one to
    // one and filtering doesn't blur the comparison.
    s1.viewport = tEffectViewport{0.5f, 0, 1, 1};
    tMergeEffect merge;
    merge.AddInput(&s0);
    merge.AddInput(&s1);
    merge.mode = mode == 6 ? 9 : mode;
    merge.ratios = tVector2(r0, r1);
    merge.clearColour = tVector4(clear[0], clear[1], clear[2], clear[3]);
    tTestImage want = a;
    for (tU32 y = 0; y < 8; ++y)
      for (tU32 x = 0; x < 16; ++x) {
        const float* c0 = a.At(x, y);
        // Where input 1 doesn't reach, the clear colour takes its place in the formula, including
        // the luminance comparison and the alpha used by mode 5.
        const float* c1 = x >= 8 ? b.At(x - 8, y) : clear;
        float* o = &want.rgba[(size_t(y) * 16 + x) * 4];
        for (int k = 0; k < 4; ++k) {
          switch (merge.mode) {
            case 0:
              o[k] = r0 * c0[k] + r1 * c1[k];
              break;
            case 1:
              // Negative differences stop at zero: values 0.2 and 0.8 give 0.15 - 0.4 = -0.25, so
              // the result is 0.
              o[k] = std::max(r0 * c0[k] - r1 * c1[k], 0.0f);
              break;
            case 2:
              o[k] = (r0 * c0[k]) * (r1 * c1[k]);
              break;
            case 3:
              // The strict comparison sends ties to input 1, here and in mode 4. These two modes
              // select a whole pixel, alpha included, and ignore the ratios.
              o[k] = Luminance(c0) > Luminance(c1) ? c0[k] : c1[k];
              break;
            case 4:
              o[k] = Luminance(c0) < Luminance(c1) ? c0[k] : c1[k];
              break;
            case 5:
              // Input 1 is laid over input 0 using its own alpha before any ratio. With values 0.4
              // and 0.6 and alpha 0.2: 0.3 * 0.8 + 0.3 = 0.54.
              o[k] = (r0 * c0[k]) * (1 - c1[3]) + r1 * c1[k];
              break;
            default:
              o[k] = 0;
              break;
          }
        }
      }
    ExpectNear(RenderToFloats(merge, 16, 8), want, 1e-4f);
    EXPECT_EQ(merge.viewport.x0, 0.0f);  // the merge result covers the whole target
    // The placement of the second input is kept in viewport1 instead of replacing the viewport of
    // the merge itself.
    EXPECT_EQ(merge.viewport1.x0, 0.5f);
  }
}

// ---- adjust, downsample -------------------------------------------------------------------------

TEST_F(EffectTest, AdjustMatchesTheCpuReference) {
  const tTestImage image = Image(8, 4, 9);
  tImageEffect source(image);
  tAdjustEffect adjust;
  adjust.colourScale = tVector4(1.5f, 1, 0.5f, 1);
  adjust.subtractColour = tVector4(0.1f, 0, 0.2f, 0);
  adjust.addColour = tVector4(0, 0.3f, 0, 0);
  adjust.contrast = 1.25f;
  adjust.AddInput(&source);
  tTestImage want = image;
  // Order matters: scale, contrast around 0.5, subtract, add, then the floor at zero. Red 0.8
  // becomes 1.2, then 1.375, then 1.275, with no upper limit. Blue 0.1 becomes 0.05, then -0.0625,
  // then -0.2625, and ends at 0. Alpha is forced to 1.
  for (size_t i = 0; i < want.rgba.size(); ++i) {
    const int c = int(i % 4);
    want.rgba[i] = c == 3
                       ? 1.0f
                       : std::max(((image.rgba[i] * adjust.colourScale[c] - 0.5f) * 1.25f + 0.5f) -
                                      adjust.subtractColour[c] + adjust.addColour[c],
                                  0.0f);
  }
  ExpectNear(RenderToFloats(adjust, 8, 4), want, 1e-4f);
}

TEST_F(EffectTest, DownsampleSizes) {
  struct Case {
    // Factors on the 640 x 480 input. The result is held between one pixel and the input size:
    // 0.001 gives 0.64 and so 1, -3 gives 1, and 2 stays at 480. NaN counts as full size.
    float ax, ay;
    tU32 w, h;
  } cases[] = {
      {0.5f, 0.5f, 320, 240}, {0.001f, 0.001f, 1, 1}, {0, 0, 1, 1},
      {-3, 0.25f, 1, 120},    {kNaN, 2, 640, 480},    {1, 1, 640, 480},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ax << "," << c.ay);
    tImageEffect source(Flat(640, 480, 0.5f, 0.5f, 0.5f, 1));
    tDownsampleEffect down;
    down.amount = tVector2(c.ax, c.ay);
    down.AddInput(&source);
    // The probe sits between the downsample and the final copy, because the 16 x 16 target read
    // back at the end says nothing about the size of the intermediate texture.
    tProbeEffect probe;
    probe.AddInput(&down);
    const std::vector<float> out = RenderToFloats(probe, 16, 16);
    EXPECT_EQ(probe.seenWidth, c.w);
    EXPECT_EQ(probe.seenHeight, c.h);
    EXPECT_EQ(probe.seenFormat, tU32(tTexFormat_RGBA32F));
    EXPECT_NEAR(out[0], 0.5f, 1e-6f);
  }
}

// ---- every single-pass effect -------------------------------------------------------------------

TEST_F(EffectTest, EveryEffectRunsOnBadParametersWithoutLeavingReferences) {
  tImageEffect source(Image(24, 16, 10));
  // This target belongs to the fixture, not to the pool, so it doesn't appear in the reference
  // counts checked at the end.
  tTexture2dDx11* saved = Target(24, 16);
  tBlurEffect blur;
  blur.distance = tVector2(kNaN, -4);
  tAdjustEffect adjust;
  adjust.contrast = kNaN;
  adjust.colourScale = tVector4(kNaN, 1, 1, 1);
  tRadialBlurEffect radial;
  radial.steps = 4;
  radial.strength = kNaN;
  tFogEffect fog;
  fog.density = kNaN;
  fog.type = 1;
  tSaveEffect save;
  save.saveTarget = saved;
  tFxaaEffect fxaa;
  tHaloEffect halo;
  halo.size = tVector2(0, kNaN);
  halo.power = kNaN;
  tNoiseEffect noise;
  noise.type = 7;
  tIEffect* chain[] = {&blur, &adjust, &radial, &fog, &save, &fxaa, &halo, &noise};
  tIEffect* previous = &source;
  // Each effect takes the one before it as its input, so noise becomes the root and rendering it
  // pulls the whole chain, from source onwards.
  for (tIEffect* e : chain) {
    e->AddInput(previous);
    previous = e;
  }
  const std::vector<float> out = RenderToFloats(noise, 24, 16, 1.5f);
  ASSERT_EQ(out.size(), 24u * 16u * 4u);
  // A NaN from any parameter must not reach the output, since later effects would carry it on.
  for (float v : out) ASSERT_TRUE(std::isfinite(v));
  EXPECT_FLOAT_EQ(noise.time, 1.5f);
  for (tU32 r : References()) EXPECT_EQ(r, 0u);
  // The save target holds the copy of what reached it.
  const std::vector<float> copy = tTestRead::Pixels(saved);
  ASSERT_EQ(copy.size(), out.size());
  // Only checks that something other than zero was written; the exact values depend on the three
  // effects and the fog ahead of the save.
  bool painted = false;
  for (float v : copy) painted = painted || v != 0.0f;
  EXPECT_TRUE(painted);
}

TEST_F(EffectTest, EffectsWithoutInputsDrawNothing) {
  tTexture2dDx11* target = Target(8, 8, tTexFormat_RGBA8);
  tRenderState& s = g_graphics->FreshRenderState();
  s.renderTargets[0] = target;
  // Fills the target with blue first, so that any draw or clear by the effects becomes visible.
  g_graphics->Clear(tClear_Colour, tColor(0, 0, 255, 255));
  tBlurEffect blur;
  tMergeEffect merge;
  tFxaaEffect fxaa;
  tDownsampleEffect down;
  tInputEffect input(nullptr, tCamera(60, 0.1f, 100), tEffectViewport{0, 0, 1, 1});
  for (tIEffect* e : {static_cast<tIEffect*>(&blur), static_cast<tIEffect*>(&merge),
                      static_cast<tIEffect*>(&fxaa), static_cast<tIEffect*>(&down),
                      static_cast<tIEffect*>(&input)})
    e->Render(0, target, nullptr);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(target, pixels));
  // Still the blue from above: alpha is in the top byte, then blue, green and red. Unlike a
  // partial viewport, an effect without input doesn't even clear the target.
  for (tU32 p : pixels) ASSERT_EQ(p, 0xFFFF0000u);
}

TEST_F(EffectTest, RadialBlurWithOneStepAddsTheCentreTwice) {
  const tTestImage image = Flat(8, 8, 0.25f, 0.125f, 0.5f, 1);
  tImageEffect source(image);
  tRadialBlurEffect radial;
  radial.origin = tVector3(0, 0, 0);
  radial.steps = 1;
  radial.strength = 1000;  // amount 1 everywhere but at the origin
  radial.AddInput(&source);
  tTestImage want = image;
  // Colour doubles and alpha stays: 0.25, 0.125, 0.5, 1 becomes 0.5, 0.25, 1, 1. The image is
  // flat, so the position of the extra sample makes no difference.
  for (size_t i = 0; i < want.rgba.size(); ++i) want.rgba[i] *= (i % 4 == 3) ? 1.0f : 2.0f;
  ExpectNear(RenderToFloats(radial, 8, 8), want, 1e-5f);
}

TEST_F(EffectTest, FxaaSoftensAnEdgeAndLeavesFlatAreas) {
  // A vertical edge: black left of x = 8, white from it; green varies per row so that alpha
  // (the centre's green) can be told apart from red.
  tTestImage image = Flat(16, 16, 0, 0, 0, 1);
  for (tU32 y = 0; y < 16; ++y)
    for (tU32 x = 8; x < 16; ++x) {
      float* p = &image.rgba[(size_t(y) * 16 + x) * 4];
      p[0] = p[1] = p[2] = 1.0f;
    }
  tImageEffect source(image);
  tFxaaEffect fxaa;
  fxaa.AddInput(&source);
  const std::vector<float> out = RenderToFloats(fxaa, 16, 16);
  ASSERT_EQ(out.size(), 16u * 16u * 4u);
  // The two rows at the top and the bottom are left out, so the checks cover only rows with
  // neighbours on both sides.
  for (tU32 y = 2; y < 14; ++y) {
    SCOPED_TRACE(y);
    for (tU32 x = 0; x < 16; ++x) {
      const float* p = &out[(size_t(y) * 16 + x) * 4];
      // Input alpha is 1 everywhere, so the 0 expected left of the edge proves that the effect
      // replaces alpha instead of passing it on.
      EXPECT_FLOAT_EQ(p[3], x < 8 ? 0.0f : 1.0f);  // the centre's luma
      // Only the two columns touching the edge may change. Each moves towards the other but stays
      // on its own side of 0.5, so the edge gets softer without shifting.
      if (x == 7) {
        EXPECT_GT(p[0], 0.01f);
        EXPECT_LT(p[0], 0.5f);
      } else if (x == 8) {
        EXPECT_GT(p[0], 0.5f);
        EXPECT_LT(p[0], 0.99f);
      } else {
        EXPECT_FLOAT_EQ(p[0], x < 8 ? 0.0f : 1.0f);
      }
    }
  }
}

}  // namespace
