// The natural-skin simulation on the CPU: repeatable runs, a still activator, the cell bounds
// at the parameters' range ends, the one-cell row and a path short of channels.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "modules/naturalskin/naturalskin.hpp"

namespace {

// Drives the simulation directly, without a graphics device, and checks what it leaves in the
// shared work arrays: cells, production, source factors, Laplacians and pixels. Each test adjusts
// a common set of defaults, builds a path for the production values, simulates, then reads the
// arrays. Another run refills those same arrays, so a test that compares two runs has to copy the
// first. The expectations range from exact bitmaps and bounds to single steps worked out by hand.
constexpr tU32 kWhite = 0xFFFFFFFFu, kRed = 0xFF0000FFu;

tNaturalSkinSettings Defaults() {
  tNaturalSkinSettings s;
  s.initial = tVector4(1, 1, 1, 1);
  s.diffusion = tVector4(0.005f, 0.043f, 0.043f, 0.043f);
  s.removal = tVector4(0.6f, 0.45f, 0.45f, 0.45f);
  s.saturation = tVector4(0, 0, 0, 0);
  s.seed = 1, s.mode = 0, s.color0 = kWhite, s.color1 = kRed;
  return s;
}

// Two channels rising along the row, so that production varies from cell to cell.
tPath RisingPath(tU32 channels = 2) {
  // Channel c runs from 0.01 * (c + 1) to 0.05 * (c + 1), so the channels can be told apart: the
  // fourth ends at 0.2.
  tPath p(channels);
  for (tU32 c = 0; c < channels; c++) {
    p.channels[c].AddKey(0, 0.01f * tF32(c + 1), tPATH_LINEAR);
    p.channels[c].AddKey(1, 0.05f * tF32(c + 1), tPATH_LINEAR);
  }
  return p;
}

void ExpectCellsInBounds(const char* what) {
  const tNaturalSkinWork& w = tNaturalSkinWorkArrays();
  // The condition is written as "inside the range" so that a NaN, for which both comparisons are
  // false, fails as well.
  for (const tVector4& c : w.cells)
    for (tF32 v : {c.x, c.y, c.z, c.w})
      ASSERT_TRUE(v >= kNaturalSkinMin && v <= kNaturalSkinMax) << what << ": " << v;
}

TEST(NaturalSkin, SameParametersGiveTheSameBitmapAndTheSeedMatters) {
  const tPath path = RisingPath();
  for (tI32 mode : {0, 1}) {
    tNaturalSkinSettings s = Defaults();
    s.mode = mode;
    tNaturalSkinSimulate(s, &path, 64, 48);
    // This has to be a copy: the next run writes to the same arrays, and a reference would compare
    // the bitmap with itself.
    const tArray<tU32> first = tNaturalSkinWorkArrays().pixels;
    tNaturalSkinSimulate(s, &path, 64, 48);
    const tArray<tU32>& second = tNaturalSkinWorkArrays().pixels;
    ASSERT_EQ(first.count, 64u * 48u);
    ASSERT_EQ(second.count, first.count);
    EXPECT_EQ(memcmp(first.Data(), second.Data(), first.count * 4), 0) << mode;
    // The pattern is not flat: the activator changes along the rows.
    bool varies = false;
    for (tU32 i = 1; i < first.count; i++) varies = varies || first[i] != first[0];
    EXPECT_TRUE(varies) << mode;
    s.seed = 77;
    tNaturalSkinSimulate(s, &path, 64, 48);
    EXPECT_NE(memcmp(first.Data(), tNaturalSkinWorkArrays().pixels.Data(), first.count * 4), 0);
  }
}

TEST(NaturalSkin, StillActivatorGivesColor1Everywhere) {
  const tPath path = RisingPath(4);
  for (tI32 mode : {0, 1}) {
    // At 1 the mix reaches color1 exactly; 3.5 shows that a larger activator is held there and
    // does not run past the colour.
    for (tF32 a : {1.0f, 3.5f}) {
      tNaturalSkinSettings s = Defaults();
      s.mode = mode;
      s.initial = tVector4(a, 0.5f, 2, 3);
      s.diffusion.x = 0;
      // The source factors are scaled from removal.x, so zero here stops reaction and production
      // as well as decay. With no diffusion either, the activator has to keep its initial value
      // exactly.
      s.removal = tVector4(0, 0, 0, 0);
      tNaturalSkinSimulate(s, &path, 32, 16);
      for (tU32 p : tNaturalSkinWorkArrays().pixels) ASSERT_EQ(p, kRed) << mode << " " << a;
      for (const tVector4& c : tNaturalSkinWorkArrays().cells) EXPECT_EQ(c.x, a);
    }
  }
}

TEST(NaturalSkin, CellsStayWithinTheirBoundsAtTheRangeEnds) {
  const tPath path = RisingPath(4);
  // Products of such values overflow to infinity, and differences of infinities give NaN, so the
  // bounds have to hold against both.
  const tF32 big = FLT_MAX;
  struct Case {
    const char* name;
    tVector4 initial, diffusion, removal, saturation;
  } cases[] = {
      {"all zero", tVector4(0, 0, 0, 0), tVector4(0, 0, 0, 0), tVector4(0, 0, 0, 0),
       tVector4(0, 0, 0, 0)},
      {"largest", tVector4(big, big, big, big), tVector4(1, 1, 1, 1), tVector4(big, big, big, big),
       tVector4(big, big, big, big)},
      {"large initial, no removal", tVector4(big, big, 0, big), tVector4(1, 1, 1, 1),
       tVector4(0, 0, 0, 0), tVector4(0, 0, 0, 0)},
      {"strong growth", tVector4(1000, 1e-6f, 1, 1), tVector4(1, 0, 1, 0), tVector4(1000, 0, 0, 0),
       tVector4(0, 0, 0, 0)},
  };
  for (const Case& c : cases)
    for (tI32 mode : {0, 1, 7}) {
      // Mode 7 is neither of the two modes tested elsewhere; the bounds must hold for it too.
      tNaturalSkinSettings s = Defaults();
      s.initial = c.initial, s.diffusion = c.diffusion, s.removal = c.removal;
      s.saturation = c.saturation, s.mode = mode;
      tNaturalSkinSimulate(s, &path, 16, 8);
      ExpectCellsInBounds(c.name);
    }
  // The largest bitmap with the largest parameters.
  tNaturalSkinSettings s = Defaults();
  s.initial = cases[1].initial, s.diffusion = cases[1].diffusion;
  s.removal = cases[1].removal, s.saturation = cases[1].saturation;
  tNaturalSkinSimulate(s, &path, 8192, 8192);
  EXPECT_EQ(tNaturalSkinWorkArrays().pixels.count, 8192u * 8192u);
  ExpectCellsInBounds("8192 x 8192");
}

TEST(NaturalSkin, OneCellRowTakesThePathsStart) {
  tPath path(2);
  path.channels[0].AddKey(0, 0.25f, tPATH_LINEAR);
  path.channels[0].AddKey(1, 0.75f, tPATH_LINEAR);
  path.channels[1].AddKey(0, 0.5f, tPATH_LINEAR);
  path.channels[1].AddKey(1, 0.9f, tPATH_LINEAR);
  // Columns sit at i / (width - 1) along the path, which would be 0 / 0 for a single column; the
  // start of the path is expected instead.
  tNaturalSkinSimulate(Defaults(), &path, 1, 8);
  const tNaturalSkinWork& w = tNaturalSkinWorkArrays();
  // Production is held per column, not per pixel: eight rows still need one entry.
  ASSERT_EQ(w.production.count, 1u);
  EXPECT_FLOAT_EQ(w.production[0].x, 0.25f);
  EXPECT_FLOAT_EQ(w.production[0].y, 0.5f);
  EXPECT_EQ(w.pixels.count, 8u);
  EXPECT_EQ(w.laplacians[0].x, 0);  // its own neighbour on both sides
  ExpectCellsInBounds("one cell");
}

TEST(NaturalSkin, ProductionComesFromThePathsFirstChannels) {
  const tPath one = RisingPath(1), six = RisingPath(6);
  tNaturalSkinSimulate(Defaults(), &one, 5, 1);
  // The reference stays bound to the shared arrays, so after the second run below it shows that
  // run's values.
  const tNaturalSkinWork& w = tNaturalSkinWorkArrays();
  for (tU32 i = 0; i < 5; i++) {
    // Five columns cover the path from end to end: column 2 is halfway and gets 0.01 + 0.04 * 2 /
    // 4 = 0.03.
    EXPECT_NEAR(w.production[i].x, 0.01f + 0.04f * tF32(i) / 4, 1e-6) << i;
    EXPECT_EQ(w.production[i].y, 0);  // a one-channel path supplies no second value
    // The missing fourth channel reads as 1, unlike the second, which reads as 0.
    EXPECT_EQ(w.production[i].w, 1);
  }
  tNaturalSkinSimulate(Defaults(), &six, 5, 1);
  EXPECT_NEAR(w.production[4].w, 0.2f, 1e-6);  // the fourth channel's end
  // Source factors: "Removal".x within 0.5 % either way.
  for (tF32 f : w.source) EXPECT_TRUE(f >= 0.6f * 0.995f && f <= 0.6f * 1.005f) << f;
}

TEST(NaturalSkin, OneStepFollowsTheReaction) {
  // Three cells from the same state: the Laplacian is 0 in the first row.
  tNaturalSkinSettings s = Defaults();
  s.initial = tVector4(0.5f, 2, 0, 0);
  s.saturation = tVector4(0.25f, 0.5f, 0, 0);
  tPath path(2);
  path.channels[0].AddKey(0, 0.1f, tPATH_LINEAR);
  path.channels[1].AddKey(0, 0.2f, tPATH_LINEAR);
  // With a height of 1 the cells advance by a single step, so they can be checked against the
  // formula directly.
  tNaturalSkinSimulate(s, &path, 3, 1);
  const tNaturalSkinWork& w = tNaturalSkinWorkArrays();
  // The factor varies with the seed around 0.6, so the expectations use the one actually drawn.
  const tF32 si = w.source[1];
  // a^2 / ((b + 0.5)(1 + 0.25 a^2)) = 0.25 / (2.5 * 1.0625)
  EXPECT_NEAR(w.cells[1].x, 0.5f + si * (0.25f / 2.65625f + 0.1f) - 0.6f * 0.5f, 1e-6);
  // With a factor of 0.6 this is 2 + 0.15 - 0.9 + 0.2 = 1.45.
  EXPECT_NEAR(w.cells[1].y, 2 + si * 0.25f - 0.45f * 2 + 0.2f, 1e-6);
  s.mode = 1;
  tNaturalSkinSimulate(s, &path, 3, 1);
  // In mode 1 the same amount is added to the activator and taken from the second value. With a
  // factor of 0.6 it is about 0.402, which gives 0.602 and 0.898.
  const tF32 h = si * 2 * (0.25f / 1.0625f + 0.1f);
  EXPECT_NEAR(w.cells[1].x, 0.5f + h - 0.3f, 1e-6);
  EXPECT_NEAR(w.cells[1].y, 2 + 0.2f - h - 0.9f, 1e-6);
  // The pixel mixes by the activator: k = a.
  const tF32 k = w.cells[1].x;
  // White and red differ only in green and blue, so both take this value, cut down to an integer:
  // k = 0.602 gives 101. The activator is the one after the step, not the initial 0.5.
  const tU32 g = tU32(tI32(255 - 255 * k));
  EXPECT_EQ(w.pixels[1], 0xFF0000FFu | g << 8 | g << 16);
}

}  // namespace
