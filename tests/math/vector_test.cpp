/*
 * Checks vectors of two to four components, integer points and rectangles, and packed colours
 * against small numbers worked out by hand. Degenerate input gets special attention: zero vectors,
 * segments of no length, ties and sums that overflow a colour channel. Random vectors are tested
 * by stepping the same generator alongside and comparing both the values and the final state, so
 * the order of draws is part of what callers may rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "math/math.hpp"
#include "system/random.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

TEST(Vector3, LayoutIsThreePackedFloats) {
  tVector3 v[2] = {tVector3(1, 2, 3), tVector3(4, 5, 6)};
  tF32 f[6];
  // The copy takes 24 bytes across both vectors. Padding after the first z would shift the second
  // vector and spoil f[3] onwards.
  std::memcpy(f, v, sizeof(f));
  for (int i = 0; i < 6; i++) EXPECT_EQ(f[i], tF32(i + 1));
}

TEST(Vector3, NormalizeLeavesZeroAndScalesOthers) {
  tVector3 z(0, 0, 0);
  z.Normalize();
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 0);
  ExpectVec3(tVector3(3, 0, 4).Normalized(), 0.6f, 0, 0.8f);
  // The fast forms skip the test and so turn zero into not-a-number.
  EXPECT_TRUE(std::isnan(tVector3(0, 0, 0).NormalizedFast().x));
  ExpectVec3(tVector3(0, -2, 0).NormalizedFast(), 0, -1, 0);
}

TEST(Vector3, EqualityUsesTolerancePerComponent) {
  EXPECT_TRUE(tVector3(1, 2, 3) == tVector3(1.000009f, 2, 3));
  EXPECT_FALSE(tVector3(1, 2, 3) == tVector3(1, 2, 3.0001f));
  EXPECT_TRUE(tVector3(1, 2, 3) != tVector3(1, 2.0001f, 3));
  EXPECT_FALSE(tVector4(1, 2, 3, 4) != tVector4(1, 2, 3, 4.000001f));
  EXPECT_TRUE(tVector4(1, 2, 3, 4) != tVector4(1, 2, 3, 4.001f));
}

TEST(Vector3, MaxAbsComponentBreaksTiesTowardsY) {
  struct Case {
    tVector3 v;
    tU32 index;
  };
  // y wins any tie it takes part in, the zero vector included, and x wins over z: (2, 1, 2) gives
  // 0.
  const Case cases[] = {
      {tVector3(1, 1, 1), 1},  {tVector3(-3, 1, 2), 0}, {tVector3(1, -3, 2), 1},
      {tVector3(1, 2, -3), 2}, {tVector3(2, 1, 2), 0},  {tVector3(0, 0, 0), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.MaxAbsComponent(), c.index) << c.v.ToString().c_str();
}

TEST(Vector3, CrossAngleCollinearAndClamp) {
  ExpectVec3(tVector3::Cross(tVector3::Axis[0], tVector3::Axis[1]), 0, 0, 1);
  ExpectVec3(tVector3::Cross(tVector3::Axis[1], tVector3::Axis[2]), 1, 0, 0);
  // These vectors are almost opposite, so the computed cosine may round to just below -1, where
  // acos returns not-a-number. The result must still be pi.
  EXPECT_NEAR(tVector3::AngleBetween(tVector3(1, 0, 0), tVector3(-1, 1e-7f, 0)), 3.14159265f,
              1e-5f);
  // The inputs need not have unit length: 2 / (2 * sqrt(2)) = 0.7071, the cosine of pi / 4.
  EXPECT_NEAR(tVector3::AngleBetween(tVector3(2, 0, 0), tVector3(1, 1, 0)), 0.78539816f, 1e-6f);
  EXPECT_TRUE(tVector3::IsCollinear(tVector3(1, 2, 3), tVector3(-2, -4, -6)));
  EXPECT_FALSE(tVector3::IsCollinear(tVector3(1, 2, 3), tVector3(1, 2, 3.01f)));
  tVector3 c(-5, 0.5f, 7);
  c.Clamp(0, 1);
  ExpectVec3(c, 0, 0.5f, 1);
  tVector3 lo(1, 5, 3), hi(1, 5, 3);
  lo.Min(tVector3(2, 4, 3));
  hi.Max(tVector3(2, 4, 3));
  ExpectVec3(lo, 1, 4, 3);
  ExpectVec3(hi, 2, 5, 3);
}

TEST(Vector3, RotateTurnsAboutXThenYThenZ) {
  // A quarter turn about x takes y to z; a following quarter turn about y takes z to x.
  tVector3 v(0, 1, 0);
  v.Rotate(tVector3(tPI / 2, tPI / 2, 0));
  ExpectVec3(v, 1, 0, 0);
  // The other order would give a different image.
  v.Set(0, 1, 0);
  // The turn about y leaves (0, 1, 0) alone, and the one about z then takes it to -x.
  v.Rotate(tVector3(0, tPI / 2, tPI / 2));
  ExpectVec3(v, -1, 0, 0);
  v.Set(2, 1, 0);
  // The offset from the pivot is (1, 0, 0), which turns to (0, 1, 0); adding the pivot back gives
  // (1, 2, 0).
  v.RotateAround(tVector3(1, 1, 0), tVector3(0, 0, tPI / 2));
  ExpectVec3(v, 1, 2, 0);
}

TEST(Vector3, RandomDrawsInTheGivenOrder) {
  tU32 state = 7, expect = 7;
  tF32 r[3];
  for (tF32& x : r) {
    expect = tParkMillerStep(expect);
    // Dividing by 2^31 brings the state into 0..1, and * 2 - 1 stretches that to -1..1. The draws
    // are kept in the order they are made, so the checks below can tell which one each component
    // used.
    x = tF32(expect) * (1.0f / 2147483648.0f) * 2 - 1;
  }
  tVector3 v = tVector3::Random(tVector3(10, 20, 30), state);
  EXPECT_EQ(state, expect);
  // The first draw goes to z and the last to x. Reversing that would change the vectors a given
  // seed produces.
  EXPECT_FLOAT_EQ(v.x, r[2] * 10);
  EXPECT_FLOAT_EQ(v.y, r[1] * 20);
  EXPECT_FLOAT_EQ(v.z, r[0] * 30);

  tU32 one = 7;
  tVector3 u = tVector3::RandomUniform(tVector3(1, 2, 3), one);
  // RandomUniform advances the state once and shares that draw among the components, so the result
  // lies on the line through the given extents.
  EXPECT_EQ(one, tParkMillerStep(7));
  EXPECT_FLOAT_EQ(u.x, r[0]);
  EXPECT_FLOAT_EQ(u.y, r[0] * 2);
  EXPECT_FLOAT_EQ(u.z, r[0] * 3);
}

TEST(Vector3, ToStringUsesShortNumbers) {
  EXPECT_STREQ(tVector3(1, 0.5f, -2).ToString().c_str(), "(1,0.5,-2)");
  EXPECT_STREQ(tVector3(0.125f, 100, 1e-3f).ToString().c_str(), "(0.125,100,0.001)");
}

TEST(Vector3, TransformsTreatTheVectorAsARow) {
  tMatrix4x4 m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  // (x, y, z, 1) x M with w dropped.
  ExpectVec3(tVector3(1, 0, 0) * m, 1 + 13, 2 + 14, 3 + 15);
  // For x this is 1 * 5 from the second row, 2 * 9 from the third and 13 from the last, which the
  // implied 1 adds.
  ExpectVec3(tVector3(0, 1, 2) * m, 5 + 18 + 13, 6 + 20 + 14, 7 + 22 + 15);
  tVector4 v4(1, 1, 0, 2);
  v4.Transform(m);
  // Here w is 2, so the last row counts twice: 1 + 5 + 2 * 13.
  EXPECT_FLOAT_EQ(v4.x, 1 + 5 + 26);
  EXPECT_FLOAT_EQ(v4.w, 4 + 8 + 32);
  tMatrix3x3 m3(1, 2, 3, 4, 5, 6, 7, 8, 9);
  tVector3 v(0, 1, 1);
  v *= m3;
  ExpectVec3(v, 11, 13, 15);
}

TEST(Vector2, OperationsAndSegmentDistance) {
  tVector2 v(1, 0);
  v.Rotate(tPI / 2);
  EXPECT_NEAR(v.x, 0, 1e-6f);
  EXPECT_NEAR(v.y, 1, 1e-6f);
  EXPECT_NEAR(tVector2(1, 0).AngleTo(tVector2(0, -1)), -tPI / 2, 1e-6f);
  // Not wrapped: from nearly -pi to nearly +pi is almost a full turn.
  EXPECT_GT(tVector2(-1, -1e-3f).AngleTo(tVector2(-1, 1e-3f)), 6.0f);
  tVector2 p = tVector2(2, 3).Perpendicular();
  EXPECT_EQ(p.x, 3);
  EXPECT_EQ(p.y, -2);
  tVector2 r(1.5f, -1.5f);
  r.Round();
  EXPECT_EQ(r.x, 2);
  EXPECT_EQ(r.y, -1);
  EXPECT_TRUE(tVector2(1, 1).EqualsWithin(tVector2(1.05f, 0.95f), 0.1f));
  EXPECT_FALSE(tVector2(1, 1).EqualsWithin(tVector2(1.2f, 1), 0.1f));

  const tVector2 a(-1, 0), b(1, 0);
  EXPECT_FLOAT_EQ(tVector2::SegmentDistanceSqr(tVector2(0, 1), a, b), 1);
  // Both ends coincide, so there is no direction to project on and the distance to that single
  // point is used.
  EXPECT_FLOAT_EQ(tVector2::SegmentDistanceSqr(tVector2(0, 1), tVector2(), tVector2()), 1);
  // The nearest point is clamped to a, which gives 2^2 + 1^2 = 5. The next case clamps to b: 3^2 +
  // 4^2 = 25.
  EXPECT_FLOAT_EQ(tVector2::SegmentDistanceSqr(tVector2(-3, 1), a, b), 5);   // before a
  EXPECT_FLOAT_EQ(tVector2::SegmentDistanceSqr(tVector2(4, -4), a, b), 25);  // past b
  EXPECT_FLOAT_EQ(tVector2::SegmentDistance(tVector2(0.5f, -2), a, b), 2);
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  // A segment of unknown length measures to its start.
  EXPECT_FLOAT_EQ(tVector2::SegmentDistanceSqr(tVector2(0, 1), a, tVector2(nan, 0)), 2);
}

TEST(Vector2d, SegmentNormalAndEquality) {
  // The direction (0, 4) becomes (dy, -dx) / length = (1, 0). A segment of no length, checked
  // next, gives zero and not a division by zero.
  tVector2d n = tVector2d::SegmentNormal(tVector2d(1, 1), tVector2d(1, 5));
  EXPECT_DOUBLE_EQ(n.x, 1);
  EXPECT_DOUBLE_EQ(n.y, 0);
  n = tVector2d::SegmentNormal(tVector2d(2, 2), tVector2d(2, 2));
  EXPECT_EQ(n.x, 0);
  EXPECT_EQ(n.y, 0);
  EXPECT_TRUE(tVector2d(1, 2) == tVector2d(1 + 5e-6, 2));
  EXPECT_TRUE(tVector2d(1, 2) != tVector2d(1, 2.0001));
  EXPECT_DOUBLE_EQ(tVector2d(3, 4).Normalized().y, 0.8);
}

TEST(PointAndRect, SizesAndNormalize) {
  tRect r(5, 5, 1, 1);
  r.Normalize();
  EXPECT_EQ(r, tRect(1, 1, 5, 5));
  EXPECT_EQ(r.GetWidth(), 4);
  EXPECT_EQ(r.GetSize(), tPoint(4, 4));
  // The left and top edges stay put while the others move: 1 + 10 = 11 and 1 + 2 = 3.
  r.SetWidth(10);
  r.SetHeight(2);
  EXPECT_EQ(r, tRect(tPoint(1, 1), tPoint(11, 3)));
  EXPECT_NE(r, tRect(1, 1, 11, 4));
  tPoint p(1, 2);
  p += tPoint(3, 4);
  EXPECT_EQ(p, tPoint(4, 6));
  EXPECT_EQ(p - tPoint(1, 1), tPoint(3, 5));
  EXPECT_EQ(tMaxInt(), 2147483647);
  tVector3i a(1, 5, -2);
  a.Min(tVector3i(0, 6, -3));
  EXPECT_EQ(a.x, 0);
  EXPECT_EQ(a.y, 5);
  EXPECT_EQ(a[2], -3);
}

TEST(Color, PackingSaturationAndGrey) {
  tColor c(1, 2, 3, 4);
  // Red is in the lowest byte and alpha in the highest.
  EXPECT_EQ(c.GetPacked(), 0x04030201u);
  EXPECT_EQ(c.SwapRB(), 0x04010203u);
  EXPECT_EQ(tColor::FromPacked(0x80402010u), tColor(0x10, 0x20, 0x40, 0x80));
  // Channels stop at 255 instead of wrapping: 200 + 100 would otherwise become 44.
  EXPECT_EQ(tColor(200, 100, 50, 255) + tColor(100, 200, 250, 10), tColor(255, 255, 255, 255));
  tColor s(10, 20, 30, 40);
  s += tColor(1, 2, 3, 4);
  EXPECT_EQ(s, tColor(11, 22, 33, 44));
  EXPECT_EQ(tColor(255, 255, 255).Grey(), 255);
  // Green carries half of the weight, as 64 gives 32; a plain average would give 21.
  EXPECT_EQ(tColor(0, 64, 0).Grey(), 32);
  EXPECT_EQ(tColor().GetPacked(), 0xFF000000u);
  tVector4 f = tColor(255, 0, 51, 255).ToVector4();
  EXPECT_FLOAT_EQ(f.x, 1);
  EXPECT_FLOAT_EQ(f.z, 0.2f);
  EXPECT_FLOAT_EQ(tColor(0, 255, 0).ToVector3().y, 1);
}

TEST(Color, Palette) {
  EXPECT_EQ(tColor::FromPalette(tPALETTE_RED), tColor(255, 0, 0, 255));
  EXPECT_EQ(tColor::FromPalette(tPALETTE_ORANGE), tColor(215, 108, 0, 255));
  EXPECT_EQ(tColor::FromPalette(tPALETTE_PINK), tColor(255, 0, 128, 255));
  EXPECT_EQ(tColor::FromPalette(tPALETTE_LIGHTGREY), tColor(204, 204, 204, 255));
  // 12 still has a colour of its own. From 13 on, the checks expect opaque black as the fallback.
  EXPECT_EQ(tColor::FromPalette(12), tColor(204, 204, 204, 255));
  EXPECT_EQ(tColor::FromPalette(13), tColor(0, 0, 0, 255));
  EXPECT_EQ(tColor::FromPalette(0xFFFFFFFFu), tColor(0, 0, 0, 255));
}

}  // namespace
