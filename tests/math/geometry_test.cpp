/*
 * Checks boxes, planes, rays, frustum containment, triangle measures and curves against results
 * that can be worked out by hand. The tests share no state, so their order does not matter. Boxes
 * are read both through their centre and halfSize fields and through the min and max getters, so
 * the two views must agree. Degenerate input is pinned too: empty boxes, NaN, collinear points,
 * parallel segments and null outputs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "math/math.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

TEST(AABB, EmptyBoxAndMerge) {
  tAABB box;
  EXPECT_TRUE(box.IsEmpty());
  tU32 bits;
  std::memcpy(&bits, &box.halfSize.x, 4);
  // Compared as bits, so the marker must match exactly; another negative half size would fail
  // here.
  EXPECT_EQ(bits, 0xF149F2CAu);
  box.Merge(tAABB(tVector3(0, 0, 0), tVector3(1, 1, 1)));
  EXPECT_FALSE(box.IsEmpty());
  ExpectVec3(box.GetMin(), 0, 0, 0);
  ExpectVec3(box.GetMax(), 1, 1, 1);
  // Merging the empty box in changes nothing.
  box.Merge(tAABB());
  ExpectVec3(box.GetMin(), 0, 0, 0);
  ExpectVec3(box.GetMax(), 1, 1, 1);
  // Each bound merges on its own: x takes the new minimum -2 but keeps the old maximum 1, while y
  // takes only the new maximum 3.
  box.Merge(tAABB(tVector3(-2, 0.5f, 0.5f), tVector3(-1, 3, 0.6f)));
  ExpectVec3(box.GetMin(), -2, 0, 0);
  ExpectVec3(box.GetMax(), 1, 3, 1);
  box.Clear();
  EXPECT_TRUE(box.IsEmpty());
  // Ordered comparisons with NaN are false, so a plain "less than zero" test in IsEmpty would fail
  // here.
  box.halfSize.x = std::numeric_limits<tF32>::quiet_NaN();
  EXPECT_TRUE(box.IsEmpty());
}

TEST(AABB, MinMaxCentreAndCorners) {
  tAABB box(tVector3(0, 0, 0), tVector3(2, 4, 6));
  ExpectVec3(box.centre, 1, 2, 3);
  ExpectVec3(box.halfSize, 1, 2, 3);
  ExpectVec3(box.GetSize(), 2, 4, 6);
  tVector3 c[8];
  box.GetCorners(c);
  // Corners 0 to 3 go round the low z face; 4, 6 and 7 repeat the x and y of 0, 2 and 3 on the
  // high one.
  ExpectVec3(c[0], 0, 0, 0);
  ExpectVec3(c[1], 2, 0, 0);
  ExpectVec3(c[2], 2, 4, 0);
  ExpectVec3(c[3], 0, 4, 0);
  ExpectVec3(c[4], 0, 0, 6);
  ExpectVec3(c[6], 2, 4, 6);
  ExpectVec3(c[7], 0, 4, 6);
}

TEST(AABB, FromPointsReadsStridedUnalignedPoints) {
  // 16-byte records starting one byte in: position, then a float that must be skipped.
  unsigned char buf[1 + 3 * 16];
  // The fourth values lie outside the expected bounds, so a wrong stride shows up: at 12 bytes,
  // 100 would be read as the second point's x.
  const tF32 pts[3][4] = {{1, 5, -1, 100}, {-2, 0, 3, -100}, {0, 7, 2, 50}};
  for (int i = 0; i < 3; i++) std::memcpy(buf + 1 + i * 16, pts[i], 16);
  tAABB box;
  box.FromPoints(buf + 1, 16, 3);
  ExpectVec3(box.GetMin(), -2, 0, -1);
  ExpectVec3(box.GetMax(), 1, 7, 3);

  tAABB none;
  none.FromPoints(nullptr, 12, 0);
  EXPECT_TRUE(std::isinf(none.halfSize.x) && none.halfSize.x < 0);
  ExpectVec3(none.centre, 0, 0, 0);
  // Not the empty marker, but it merges like one.
  tAABB real(tVector3(1, 2, 3), tVector3(4, 5, 6));
  // A half size of minus infinity about 0 gives min +inf and max -inf, which never win a per-axis
  // comparison.
  real.Merge(none);
  ExpectVec3(real.GetMin(), 1, 2, 3);
  ExpectVec3(real.GetMax(), 4, 5, 6);
}

TEST(AABB, TransformKeepsTheRotatedBoxInside) {
  tAABB box(tVector3(-1, -2, -3), tVector3(1, 2, 3));
  tMatrix4x4 m;
  m.Rotate(tVector3(tPI / 2, 0, 0));  // quarter turn about z
  m.Translate(tVector3(10, 0, 0));
  box.Transform(m);
  // The quarter turn swaps the x and y half sizes; the translation is not turned with them.
  ExpectVec3(box.halfSize, 2, 1, 3);
  ExpectVec3(box.centre, 10, 0, 0);
  // A 45-degree turn grows the box to hold every corner.
  tAABB unit(tVector3(-1, -1, -1), tVector3(1, 1, 1));
  tMatrix4x4 r;
  r.Rotate(tVector3(tPI / 4, 0, 0));
  unit.Transform(r);
  ExpectVec3(unit.halfSize, 1.4142135f, 1.4142135f, 1);
}

TEST(Plane, ConstructionSideAndSegment) {
  // The normal follows the winding: (1,0,0) cross (0,1,0) is (0,0,1). Swapping two points would
  // flip it.
  tPlane p(tVector3(0, 0, 1), tVector3(1, 0, 1), tVector3(0, 1, 1));
  ExpectVec3(p.normal, 0, 0, 1);
  EXPECT_FLOAT_EQ(p.d, -1);
  tPlane q(tVector3(0, 2, 0), tVector3(0, 5, 0));
  ExpectVec3(q.normal, 0, 1, 0);
  EXPECT_FLOAT_EQ(q.GetDistance(tVector3(7, 3, -1)), 1);
  struct Case {
    tF32 y;
    tU32 side;
  };
  // Sides are 0 in front, 1 behind and 2 on the plane, where 5e-6 off still counts as on it.
  const Case sides[] = {{2 + 5e-6f, 2}, {2 - 5e-6f, 2}, {2.5f, 0}, {1.5f, 1}, {2, 2}};
  for (const Case& c : sides) EXPECT_EQ(q.GetSide(tVector3(0, c.y, 0)), c.side) << c.y;

  // Zero normal stays unnormalised rather than becoming not-a-number.
  tPlane z(tVector3(1, 1, 1), tVector3(2, 2, 2), tVector3(3, 3, 3));
  EXPECT_EQ(z.normal.LengthSqr(), 0);

  tVector3 hit;
  tF32 t = -1;
  // y runs from 0 to 8 and meets the plane at 2, so t = 2/8 and z = 0.25 * 4 = 1.
  EXPECT_TRUE(q.IntersectSegment(tVector3(0, 0, 0), tVector3(0, 8, 4), &hit, &t));
  EXPECT_FLOAT_EQ(t, 0.25f);
  ExpectVec3(hit, 0, 2, 1);
  EXPECT_TRUE(q.IntersectSegment(tVector3(0, 0, 0), tVector3(0, 8, 4), nullptr, nullptr));
  EXPECT_FALSE(q.IntersectSegment(tVector3(0, 3, 0), tVector3(0, 8, 4), &hit, &t));
  EXPECT_FALSE(q.IntersectSegment(tVector3(0, 3, 0), tVector3(5, 3, 4), &hit, &t));  // parallel
  EXPECT_FALSE(q.IntersectSegment(tVector3(0, 2, 0), tVector3(5, 2, 4), &hit, &t));  // within
  EXPECT_FLOAT_EQ(t, 0.25f);  // untouched on failure
}

TEST(Ray, IntersectPlane) {
  const tPlane ground(tVector3(0, 0, 0), tVector3(0, 1, 0));
  tVector3 hit;
  // 4 - 2t = 0 gives t = 2, so x = 1 + 2 = 3.
  EXPECT_TRUE(tRay(tVector3(1, 4, 1), tVector3(1, -2, 0)).IntersectPlane(ground, &hit));
  ExpectVec3(hit, 3, 0, 1);
  EXPECT_FALSE(tRay(tVector3(1, 4, 1), tVector3(0, 1, 0)).IntersectPlane(ground, &hit));
  EXPECT_FALSE(tRay(tVector3(1, 4, 1), tVector3(1, 0, 0)).IntersectPlane(ground, &hit));
  // A ray reaching the plane from behind hits as well, and the output may be null.
  EXPECT_TRUE(tRay(tVector3(0, -1, 0), tVector3(0, 1, 0)).IntersectPlane(ground, nullptr));
  ExpectVec3(tRay(tVector3(1, 1, 1), tVector3(0, 0, 2)).GetPoint(1.5f), 1, 1, 4);
}

TEST(Frustum, ContainsWithTolerance) {
  // The box -1..1 on every axis as six inward-facing planes.
  const tVector4 planes[6] = {tVector4(1, 0, 0, 1),  tVector4(-1, 0, 0, 1), tVector4(0, 1, 0, 1),
                              tVector4(0, -1, 0, 1), tVector4(0, 0, 1, 1),  tVector4(0, 0, -1, 1)};
  EXPECT_TRUE(tFrustumContains(tVector3(0, 0, 0), planes));
  EXPECT_TRUE(tFrustumContains(tVector3(1, -1, 1), planes));
  EXPECT_TRUE(tFrustumContains(tVector3(1 + 5e-6f, 0, 0), planes));
  EXPECT_FALSE(tFrustumContains(tVector3(1.001f, 0, 0), planes));
  EXPECT_FALSE(tFrustumContains(tVector3(0, 0, -2), planes));
  // A check that only rejects distances below the tolerance would let NaN through.
  EXPECT_FALSE(tFrustumContains(tVector3(std::numeric_limits<tF32>::quiet_NaN(), 0, 0), planes));
}

TEST(Triangle, AreaAndOrientation) {
  // The result is twice the area: 2 * 3 = 6 for a triangle of area 3.
  EXPECT_FLOAT_EQ(tTriangleArea2(tVector3(0, 0, 0), tVector3(2, 0, 0), tVector3(0, 3, 0)), 6);
  EXPECT_FLOAT_EQ(tTriangleArea2(tVector3(0, 0, 0), tVector3(1, 1, 1), tVector3(2, 2, 2)), 0);
  EXPECT_GT(tOrient2D(tVector2(0, 0), tVector2(1, 0), tVector2(0, 1)), 0);
  EXPECT_LT(tOrient2D(tVector2(0, 0), tVector2(0, 1), tVector2(1, 0)), 0);
  // The tVector3 overload ignores z: only x and y give 2 * 2 = 4.
  EXPECT_FLOAT_EQ(tOrient2D(tVector3(0, 0, 5), tVector3(2, 0, -1), tVector3(0, 2, 9)), 4);
}

TEST(Curves, BezierEndsAndDerivative) {
  const tVector3 p0(0, 0, 0), p1(1, 2, 0), p2(3, 2, 1), p3(4, 0, 1);
  tVector3 pt, tan;
  EvalCubicBezier(0, p0, p1, p2, p3, pt, tan);
  ExpectVec3(pt, 0, 0, 0);
  // The tangent is not normalised: at 0 it is 3 * (p1 - p0), at 1 it is 3 * (p3 - p2).
  ExpectVec3(tan, 3, 6, 0);
  EvalCubicBezier(1, p0, p1, p2, p3, pt, tan);
  ExpectVec3(pt, 4, 0, 1);
  ExpectVec3(tan, 3, -6, 0);
  EvalCubicBezier(0.5f, p0, p1, p2, p3, pt, tan);
  ExpectVec3(pt, 2, 1.5f, 0.5f);
  // The tangent is the derivative: compare with a central difference.
  const tF32 h = 1e-3f;
  tVector3 a, b, unused;
  EvalCubicBezier(0.3f - h, p0, p1, p2, p3, a, unused);
  EvalCubicBezier(0.3f + h, p0, p1, p2, p3, b, unused);
  EvalCubicBezier(0.3f, p0, p1, p2, p3, pt, tan);
  tVector3 diff = (b - a) / (2 * h);
  // Dividing by 2h = 0.002 magnifies float rounding about 500 times, hence the wider tolerance.
  ExpectVec3(tan, diff.x, diff.y, diff.z, 2e-3f);
}

TEST(Curves, HermiteEndsAndTangents) {
  EXPECT_FLOAT_EQ(EvalHermite(0, 3, 7, 10, -4), 3);
  EXPECT_FLOAT_EQ(EvalHermite(1, 3, 7, 10, -4), 7);
  const tF32 h = 1e-3f;
  // Arguments after t are both end values, then both end slopes. The differences are one-sided to
  // keep t within 0..1.
  EXPECT_NEAR((EvalHermite(h, 3, 7, 10, -4) - EvalHermite(0, 3, 7, 10, -4)) / h, 10, 0.05f);
  EXPECT_NEAR((EvalHermite(1, 3, 7, 10, -4) - EvalHermite(1 - h, 3, 7, 10, -4)) / h, -4, 0.05f);
}

}  // namespace
