/*
 * Pins down how the scalar helpers behave at their edges: halves and negative numbers in rounding,
 * values too large for an integer, infinities, not-a-number and the exact limits of comparisons.
 * The tests share nothing but the two constants below and can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "math/scalar.hpp"

namespace {

const tF32 kInf = std::numeric_limits<tF32>::infinity();
const tF32 kNan = std::numeric_limits<tF32>::quiet_NaN();

struct RoundingCase {
  tF32 x, floor, ceil, round;
};

TEST(Scalar, FloorCeilRoundGoThroughIntegerTruncation) {
  // Halves go towards positive infinity, as with floor(x + 0.5): 2.5 becomes 3, but -2.5 becomes
  // -2 and -1.5 becomes -1. std::round would give -3 and -2 there.
  const RoundingCase cases[] = {
      {-1.5f, -2, -1, -1}, {1.5f, 1, 2, 2},    {2.5f, 2, 3, 3},
      {-2.5f, -3, -2, -2}, {3.0f, 3, 3, 3},    {-3.0f, -3, -3, -3},
      {0.25f, 0, 1, 0},    {-0.25f, -1, 0, 0}, {1e9f, 1e9f, 1e9f, 1e9f},
  };
  for (const RoundingCase& c : cases) {
    EXPECT_EQ(tFloor(c.x), c.floor) << c.x;
    EXPECT_EQ(tCeil(c.x), c.ceil) << c.x;
    EXPECT_EQ(tRound(c.x), c.round) << c.x;
  }
}

TEST(Scalar, FloorAndCeilReturnValuesOutsideTheIntegerRangeUnchanged) {
  // 3e9 is past the 32-bit limit of 2147483647, where a conversion to tI32 would be undefined.
  // Floats this large have no fraction, so returning them as they are is exact.
  const tF32 big[] = {3e9f, -3e9f, 1e30f, -1e30f, kInf, -kInf};
  for (tF32 x : big) {
    EXPECT_EQ(tFloor(x), x);
    EXPECT_EQ(tCeil(x), x);
  }
  EXPECT_TRUE(std::isnan(tFloor(kNan)));
  EXPECT_TRUE(std::isnan(tCeil(kNan)));
}

TEST(Scalar, ModTakesTheSignOfTheDivisor) {
  // With a floored quotient, -1 - 3 * floor(-1 / 3) = -1 + 3 = 2, where std::fmod would give -1.
  EXPECT_FLOAT_EQ(tMod(-1, 3), 2);
  EXPECT_FLOAT_EQ(tMod(7, 3), 1);
  EXPECT_FLOAT_EQ(tMod(1, -3), -2);
  EXPECT_FLOAT_EQ(tMod(5.5f, 2), 1.5f);
}

TEST(Scalar, FinitenessTestsTreatTheLargestFloatDifferently) {
  const tF32 maxF = std::numeric_limits<tF32>::max();
  EXPECT_TRUE(tIsFinite(maxF));
  EXPECT_TRUE(tIsFinite(-maxF));
  EXPECT_FALSE(tIsFiniteStrict(maxF));
  EXPECT_TRUE(tIsFiniteStrict(1e38f));
  for (tF32 x : {kInf, -kInf, kNan}) {
    EXPECT_FALSE(tIsFinite(x));
    EXPECT_FALSE(tIsFiniteStrict(x));
  }
  EXPECT_TRUE(tIsFinite(std::numeric_limits<tF64>::max()));
  EXPECT_FALSE(tIsFinite(std::numeric_limits<tF64>::infinity()));
  EXPECT_FALSE(tIsFinite(std::numeric_limits<tF64>::quiet_NaN()));
  EXPECT_TRUE(tIsNan(kNan));
  EXPECT_FALSE(tIsNan(kInf));
}

TEST(Scalar, ToleranceComparisons) {
  EXPECT_TRUE(tNearlyEqual(1.0f, 1.000005f, 1e-5f));
  EXPECT_FALSE(tNearlyEqual(1.0f, 1.0001f, 1e-5f));
  // The float form rejects a not-a-number, the opposite of the double form below, so the two
  // cannot be swapped freely.
  EXPECT_FALSE(tNearlyEqual(kNan, kNan, 1e-5f));
  // The double form counts a not-a-number difference as equal.
  EXPECT_TRUE(tNearlyEqual(std::nan(""), 1.0));
  EXPECT_FALSE(tNearlyEqual(1.0, 1.0001));
  EXPECT_TRUE(tAbsLess(-0.5f, 1.0f));
  EXPECT_FALSE(tAbsLess(-1.0f, 1.0f));
  EXPECT_TRUE(tAbsLess(-0.5, 1.0));
}

TEST(Scalar, AngleConversionsAndHyperbolicSine) {
  EXPECT_NEAR(tDegToRad(180), 3.14159265f, 1e-6f);
  EXPECT_NEAR(tRadToDeg(3.14159265f), 180.0f, 1e-4f);
  EXPECT_NEAR(tRadToDeg(tDegToRad(37)), 37.0f, 1e-4f);
  for (tF32 x : {-2.0f, -0.5f, 0.0f, 0.7f, 3.0f}) EXPECT_NEAR(tSinh(x), std::sinh(x), 1e-5f);
  EXPECT_NEAR(tCot(0.3f), 1.0f / std::tan(0.3f), 1e-5f);
  tF32 s, c;
  tSinCos(0.4f, s, c);
  EXPECT_FLOAT_EQ(s, std::sin(0.4f));
  EXPECT_FLOAT_EQ(c, std::cos(0.4f));
}

TEST(Scalar, IntegerHelpers) {
  EXPECT_EQ(tAbs(tI32(-7)), 7);
  EXPECT_EQ(tAbs(tI32(7)), 7);
  // The positive counterpart of the smallest tI32 does not fit, so the result stays negative.
  EXPECT_EQ(tAbs(std::numeric_limits<tI32>::min()), std::numeric_limits<tI32>::min());
  EXPECT_TRUE(tRangesOverlap(0, 5, 5, 9));  // closed intervals touch
  EXPECT_TRUE(tRangesOverlap(3, 4, 0, 10));
  EXPECT_FALSE(tRangesOverlap(0, 4, 5, 9));
  EXPECT_FALSE(tRangesOverlap(6, 9, 0, 5));
  EXPECT_EQ(tStep(1, 1), 1);
  EXPECT_EQ(tStep(1, 0.999f), 0);
}

}  // namespace
