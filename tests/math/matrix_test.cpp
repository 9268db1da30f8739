/*
 * Checks the 4x4 and 3x3 matrix types against hand-computed numbers, the plain definitions and a
 * second implementation of the point transform. The tests share one convention: elements are
 * stored row by row, vectors are rows placed left of the matrix, and the translation sits in
 * elements 12 to 14, so a product applies its left factor first. Random inputs come from
 * generators with fixed seeds, which makes a failing case repeatable. The helpers at the top draw
 * those inputs and compare whole matrices or raw float bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "math/math.hpp"
#include "system/random.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

// A tolerance of 0 asks for equal values, though 0 and -0 still count as equal. A not-a-number
// fails under any tolerance, even against another one.
void ExpectMatrixNear(const tMatrix4x4& a, const tMatrix4x4& b, tF32 tol = 1e-5f) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

tMatrix4x4 RandomMatrix(tRandom& r) {
  tMatrix4x4 m;
  for (tF32& v : m.m) v = r.NextFloat(-2, 2);
  return m;
}

TEST(Matrix4x4, MultiplyMatchesTheDefinition) {
  tRandom r(3);
  for (int n = 0; n < 20; n++) {
    tMatrix4x4 a = RandomMatrix(r), b = RandomMatrix(r), out;
    a.Multiply(b, out);
    for (int i = 0; i < 4; i++)
      for (int j = 0; j < 4; j++) {
        tF32 sum = 0;
        for (int k = 0; k < 4; k++) sum += a.m[i * 4 + k] * b.m[k * 4 + j];
        EXPECT_NEAR(out.m[i * 4 + j], sum, 1e-5f);
      }
    // In place on either side gives the same product.
    tMatrix4x4 left = a, right = b;
    left *= b;
    // Here right is operand and output at once, so Multiply must not overwrite an element it still
    // has to read. The zero tolerance below demands the same values as with a separate output.
    a.Multiply(right, right);
    ExpectMatrixNear(left, out, 0);
    ExpectMatrixNear(right, out, 0);
    ExpectMatrixNear(a * b, out, 0);
  }
}

// The point transform as the earlier four-wide code computed it; the scalar form must give the
// same bits for every input, as results are compared bitwise elsewhere.
tVector3 FourWideTransform(const tVector3& v, const tMatrix4x4& mat) {
  const tF32* m = mat.m;
#if defined(__SSE__)
  // The grouping (x*row0 + y*row1) + (z*row2 + row3) is part of the expected result: float
  // addition is not associative, so another grouping can round differently. The fourth lane is
  // computed too, but dropped on return.
  const __m128 r = _mm_add_ps(
      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.x), _mm_loadu_ps(m)),
                 _mm_mul_ps(_mm_set1_ps(v.y), _mm_loadu_ps(m + 4))),
      _mm_add_ps(_mm_mul_ps(_mm_set1_ps(v.z), _mm_loadu_ps(m + 8)), _mm_loadu_ps(m + 12)));
  tF32 out[4];
  _mm_storeu_ps(out, r);
  return tVector3(out[0], out[1], out[2]);
#else
  tF32 out[3];
  for (int c = 0; c < 3; c++) {
    // volatile makes each half get stored as a tF32 before the final addition, so no extra
    // precision is carried into it.
    volatile tF32 xy = v.x * m[c] + v.y * m[4 + c];  // the lanes' order of operations
    volatile tF32 zw = v.z * m[8 + c] + m[12 + c];
    out[c] = xy + zw;
  }
  return tVector3(out[0], out[1], out[2]);
#endif
}

tU32 Bits(tF32 f) {
  tU32 u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}

// Values over the whole range: magnitudes from 2^-140 (subnormal) to 2^100, exact zeros of
// both signs and infinities, so rounding, overflow and underflow all occur.
tF32 WideValue(tRandom& r) {
  switch (r.NextInt(0, 15)) {
    case 0:
      return 0.0f;
    case 1:
      return -0.0f;
    case 2:
      return r.NextInt(0, 1) ? std::numeric_limits<tF32>::infinity()
                             : -std::numeric_limits<tF32>::infinity();
    default:
      // A draw of 0 gives the exponent -140 and 240 gives 100. Two factors near 2^100 multiply to
      // about 2^200, past the float limit just below 2^128, while two tiny ones underflow.
      return std::ldexp(r.NextFloat(-1, 1), tI32(r.NextInt(0, 240)) - 140);
  }
}

TEST(Matrix4x4, PointTransformIsBitwiseTheFourWideForm) {
  tRandom r(11);
  for (int n = 0; n < 20000; n++) {
    tMatrix4x4 m;
    const bool wide = n % 2 == 1;
    for (tF32& e : m.m) e = wide ? WideValue(r) : r.NextFloat(-2, 2);
    tVector3 v =
        wide ? tVector3(WideValue(r), WideValue(r), WideValue(r))
             : tVector3(r.NextFloat(-100, 100), r.NextFloat(-100, 100), r.NextFloat(-100, 100));
    const tVector3 got = v * m, want = FourWideTransform(v, m);
    const tF32 g[3] = {got.x, got.y, got.z}, w[3] = {want.x, want.y, want.z};
    for (int c = 0; c < 3; c++) {
      // Zero times infinity, or the sum of opposite infinities, gives a not-a-number whose sign
      // and payload may differ between the two forms, so just its presence is compared. Other
      // results must match bit for bit.
      if (std::isnan(w[c]))
        EXPECT_TRUE(std::isnan(g[c])) << "case " << n << " component " << c;
      else
        ASSERT_EQ(Bits(g[c]), Bits(w[c])) << "case " << n << " component " << c;
    }
    tVector3 inPlace = v;
    inPlace *= m;
    ASSERT_EQ(Bits(inPlace.x), Bits(got.x));
  }
}

TEST(Matrix4x4, InvertGivesTheInverseOfWellConditionedMatrices) {
  tRandom r(11);
  for (int n = 0; n < 20; n++) {
    tMatrix4x4 a = RandomMatrix(r);
    for (int i = 0; i < 4; i++) a.m[i * 5] += 5;  // diagonally dominant
    tMatrix4x4 inv = a;
    ASSERT_TRUE(inv.Invert());
    ExpectMatrixNear(a * inv, tMatrix4x4(), 1e-5f);
    ExpectMatrixNear(inv * a, tMatrix4x4(), 1e-5f);
    EXPECT_NEAR(a.Determinant() * inv.Determinant(), 1.0f, 1e-4f);
  }
}

TEST(Matrix4x4, InvertRefusesSingularAndNonFiniteMatrices) {
  // Determinant 1e-6: below the tolerance.
  const tMatrix4x4 small(0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 0.01f, 0, 0, 0, 0, 1);
  EXPECT_NEAR(small.Determinant(), 1e-6f, 1e-9f);
  tMatrix4x4 m = small;
  EXPECT_FALSE(m.Invert());
  ExpectMatrixNear(m, small, 0);
  // GetInverse returns a matrix and no flag, so a refusal shows up just as the unchanged source.
  // Code that must know has to call Invert.
  ExpectMatrixNear(small.GetInverse(), small, 0);

  const tF32 bad[] = {std::numeric_limits<tF32>::quiet_NaN(),
                      std::numeric_limits<tF32>::infinity()};
  for (tF32 v : bad) {
    tMatrix4x4 n;
    n.m[5] = v;
    tMatrix4x4 copy = n;
    EXPECT_FALSE(n.Invert());
    // A not-a-number does not equal itself, so element 5 needs the second test to count as
    // unchanged.
    for (int i = 0; i < 16; i++)
      EXPECT_TRUE(n.m[i] == copy.m[i] || (std::isnan(n.m[i]) && std::isnan(copy.m[i])));
  }
}

TEST(Matrix4x4, DeterminantAndTranspose) {
  // The 1, 2, 3 in the last row do not affect the determinant, because the last column is zero
  // above its final 1. That leaves 2 * 3 * 4 = 24.
  tMatrix4x4 m(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1);
  EXPECT_FLOAT_EQ(m.Determinant(), 24);
  tMatrix4x4 swapRows(0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
  EXPECT_FLOAT_EQ(swapRows.Determinant(), -1);
  tMatrix4x4 t = m.GetTransposed();
  EXPECT_EQ(t.m[3], 1);
  EXPECT_EQ(t.m[7], 2);
  EXPECT_EQ(t.m[12], 0);
  t.Transpose();
  ExpectMatrixNear(t, m, 0);
}

TEST(Matrix4x4, TranslateScaleAndAccessors) {
  tMatrix4x4 m;
  m.Translate(tVector3(1, 2, 3));
  EXPECT_EQ(m.m[12], 1);
  EXPECT_EQ(m.m[13], 2);
  EXPECT_EQ(m.m[14], 3);
  EXPECT_EQ(m.m[15], 1);
  ExpectVec3(tVector3(0, 0, 0) * m, 1, 2, 3);
  // Translate then scale: points move, then grow (row vectors apply left to right).
  m.Scale(tVector3(2, 3, 4));
  // Per component: (1 + 1) * 2 = 4, (1 + 2) * 3 = 9, (1 + 3) * 4 = 16. The stored translation is
  // scaled as well, which the next check sees.
  ExpectVec3(tVector3(1, 1, 1) * m, 4, 9, 16);
  ExpectVec3(m.GetTranslation(), 2, 6, 12);
  // GetTranslation gives access to the matrix's own last row, so Set changes elements 12 to 14 in
  // place.
  m.GetTranslation().Set(7, 8, 9);
  EXPECT_EQ(m.m[13], 8);
  tVector4 c = m.GetColumn(1);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 3);
  EXPECT_EQ(c.w, 8);
  tMatrix3x3 r = m.GetRotation3x3();
  EXPECT_EQ(r.m[0], 2);
  EXPECT_EQ(r.m[4], 3);
  EXPECT_EQ(r.m[8], 4);
}

// Rotation about z or y as a row-vector matrix, built through the quaternion.
tMatrix4x4 AxisRotation(const tVector3& axis, tF32 angle) { return tMatrix4x4(tQuat(axis, angle)); }

// Row-vector order: a turn by angles.z about z, then angles.y about y, then angles.x about z.
TEST(Matrix4x4, RotateIsZYZ) {
  const tVector3 cases[] = {tVector3(0.3f, 0, 0), tVector3(0, 0.7f, 0), tVector3(0, 0, -1.1f),
                            tVector3(0.4f, -0.9f, 1.3f), tVector3(2.5f, 1.0f, -0.2f)};
  for (const tVector3& a : cases) {
    tMatrix4x4 expect = AxisRotation(tVector3(0, 0, 1), a.z) *
                        AxisRotation(tVector3(0, 1, 0), a.y) * AxisRotation(tVector3(0, 0, 1), a.x);
    tMatrix4x4 m;
    m.Rotate(a);
    ExpectMatrixNear(m, expect, 1e-5f);
  }
  // A quarter turn by either z angle alone takes x to y.
  tMatrix4x4 q;
  q.Rotate(tVector3(tPI / 2, 0, 0));
  ExpectVec3(tVector3(1, 0, 0) * q, 0, 1, 0);
  // Rotate multiplies on the right of what is there.
  tMatrix4x4 t;
  t.Translate(tVector3(1, 0, 0));
  t.Rotate(tVector3(tPI / 2, 0, 0));
  // The origin moves to (1, 0, 0) and then turns to (0, 1, 0). Multiplying on the left would turn
  // first and leave it at (1, 0, 0).
  ExpectVec3(tVector3(0, 0, 0) * t, 0, 1, 0);
}

TEST(Matrix4x4, TransformationOrders) {
  const tVector3 t(1, 2, 3), s(2, 3, 4), p(1, -1, 0.5f);
  const tQuat q(tVector3(0.2f, 0.3f, -0.5f));
  struct Case {
    tU32 order;
    tVector3 expect;
  };
  // Each expectation spells out its order from the inside outwards; order 4 leaves the point where
  // it was. The unequal scale factors matter, since with a uniform scale a swap of scale and
  // rotation would go unnoticed.
  const Case cases[] = {
      {0, q.Rotate(p * s) + t},
      {1, q.Rotate(p * s + t)},
      {2, (q.Rotate(p) + t) * s},
      {3, q.Rotate(p + t) * s},
      {4, p},
  };
  for (const Case& c : cases) {
    tMatrix4x4 m;
    m.Transformation(t, q, s, c.order);
    tVector3 got = p * m;
    ExpectVec3(got, c.expect.x, c.expect.y, c.expect.z, 1e-5f);
  }
}

TEST(Matrix4x4, LookAtIsLeftHanded) {
  tMatrix4x4 v;
  v.LookAt(tVector3(0, 0, -5), tVector3(0, 0, 0), tVector3(0, 1, 0));
  ExpectVec3(tVector3(0, 0, 0) * v, 0, 0, 5);
  ExpectVec3(tVector3(1, 2, -5) * v, 1, 2, 0);
  // Looking down +x: the world's -z is to the right.
  v.LookAt(tVector3(1, 1, 1), tVector3(5, 1, 1), tVector3(0, 1, 0));
  ExpectVec3(tVector3(3, 1, 0) * v, 1, 0, 2);
  // Degenerate direction: nothing to normalise, and no not-a-number either.
  v.LookAt(tVector3(1, 1, 1), tVector3(1, 1, 1), tVector3(0, 1, 0));
  for (tF32 e : v.m) EXPECT_FALSE(std::isnan(e));
}

TEST(Matrix4x4, PerspectiveMapsDepthZeroToOne) {
  tMatrix4x4 p;
  p.Perspective(90, 1, 1, 101);
  EXPECT_NEAR(p.m[0], 1, 1e-6f);
  EXPECT_NEAR(p.m[5], 1, 1e-6f);
  // The depth terms are far / (far - near) = 101 / 100 and -near * far / (far - near) = -1.01.
  // Depth 1 gives 1.01 - 1.01 = 0, and depth 101 gives 102.01 - 1.01 = 101, which the divide by w
  // = 101 turns into 1.
  EXPECT_NEAR(p.m[10], 1.01f, 1e-6f);
  EXPECT_NEAR(p.m[14], -1.01f, 1e-6f);
  EXPECT_EQ(p.m[11], 1);
  EXPECT_EQ(p.m[15], 0);
  for (tF32 z : {1.0f, 101.0f}) {
    tVector4 c(0, 0, z, 1);
    c.Transform(p);
    EXPECT_NEAR(c.z / c.w, z == 1 ? 0 : 1, 1e-6f);
    EXPECT_EQ(c.w, z);
  }
  p.Perspective(60, 2, 0.5f, 10);
  EXPECT_NEAR(p.m[5], 1.7320508f, 1e-5f);
  EXPECT_NEAR(p.m[0], 0.8660254f, 1e-5f);
}

TEST(Matrix4x4, OrthoMapsTheBoxToClipSpace) {
  tMatrix4x4 o;
  o.Ortho(-2, 6, -1, 3, 1, 11);
  ExpectVec3(tVector3(-2, -1, 1) * o, -1, -1, 0);
  ExpectVec3(tVector3(6, 3, 11) * o, 1, 1, 1);
  ExpectVec3(tVector3(2, 1, 6) * o, 0, 0, 0.5f);
}

TEST(Matrix4x4, CubeFaceRows) {
  // Each entry holds the upper 3x3 block row by row. Its third column is the viewing direction,
  // which runs +x, -x, +y, -y, +z, -z over the faces.
  const tF32 rows[6][9] = {
      {0, 0, 1, 0, 1, 0, -1, 0, 0}, {0, 0, -1, 0, 1, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 0, -1, 0},
      {1, 0, 0, 0, 0, -1, 0, 1, 0}, {1, 0, 0, 0, 1, 0, 0, 0, 1},  {-1, 0, 0, 0, 1, 0, 0, 0, -1},
  };
  for (tU32 f = 0; f < 6; f++) {
    tMatrix4x4 m;
    m.CubeFace(f);
    for (int i = 0; i < 3; i++) {
      for (int j = 0; j < 3; j++) EXPECT_EQ(m.m[i * 4 + j], rows[f][i * 3 + j]) << "face " << f;
      EXPECT_EQ(m.m[i * 4 + 3], 0);
      EXPECT_EQ(m.m[12 + i], 0);
    }
    EXPECT_EQ(m.m[15], 1);
    EXPECT_NEAR(m.Determinant(), 1, 1e-6f) << "face " << f << " is a rotation";
  }
  // Face 0 looks down +x: that direction becomes view z.
  tMatrix4x4 m;
  m.CubeFace(0);
  ExpectVec3(tVector3(1, 0, 0) * m, 0, 0, 1);
  // 6 is the first index past the faces. The result is all zeros, element 15 included, not the
  // identity.
  for (tU32 f : {6u, 100u}) {
    m.CubeFace(f);
    for (tF32 e : m.m) EXPECT_EQ(e, 0);
  }
}

TEST(Matrix4x4, ToStringListsRows) {
  EXPECT_STREQ(tMatrix4x4().ToString().c_str(), "[{1,0,0,0} | {0,1,0,0} | {0,0,1,0} | {0,0,0,1}]");
  tMatrix4x4 m(0.5f, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -16);
  EXPECT_STREQ(m.ToString().c_str(), "[{0.5,2,3,4} | {5,6,7,8} | {9,10,11,12} | {13,14,15,-16}]");
}

TEST(Matrix3x3, InvertTransposeAndColumns) {
  tMatrix3x3 m(2, 1, 0, 0, 3, 1, 1, 0, 4);
  EXPECT_FLOAT_EQ(m.Determinant(), 25);
  tMatrix3x3 inv = m;
  ASSERT_TRUE(inv.Invert());
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      tF32 sum = 0;
      for (int k = 0; k < 3; k++) sum += m.m[i * 3 + k] * inv.m[k * 3 + j];
      EXPECT_NEAR(sum, i == j ? 1 : 0, 1e-6f);
    }
  // The second row is twice the first, so the determinant is 0 and Invert must refuse and leave
  // the matrix as it was.
  tMatrix3x3 singular(1, 2, 3, 2, 4, 6, 0, 1, 1);
  tMatrix3x3 copy = singular;
  EXPECT_FALSE(singular.Invert());
  for (int i = 0; i < 9; i++) EXPECT_EQ(singular.m[i], copy.m[i]);
  tVector3 c = m.GetColumn(2);
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 1);
  EXPECT_EQ(c.z, 4);
  EXPECT_EQ(m.GetRow(1)[1], 3);
  m.Transpose();
  EXPECT_EQ(m.m[1], 0);
  EXPECT_EQ(m.m[3], 1);
  EXPECT_EQ(m.m[6], 0);
}

}  // namespace
