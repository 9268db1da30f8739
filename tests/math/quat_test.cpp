#include <gtest/gtest.h>

#include <cmath>

#include "math/math.hpp"
#include "system/random.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

void ExpectQuat(const tQuat& q, tF32 x, tF32 y, tF32 z, tF32 w, tF32 tol = 1e-5f) {
  EXPECT_NEAR(q.x, x, tol);
  EXPECT_NEAR(q.y, y, tol);
  EXPECT_NEAR(q.z, z, tol);
  EXPECT_NEAR(q.w, w, tol);
}

// q and -q are the same rotation.
void ExpectSameRotation(const tQuat& a, const tQuat& b, tF32 tol = 1e-5f) {
  tF32 dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  EXPECT_NEAR(std::fabs(dot), 1.0f, tol);
}

tVector3 RandomAngles(tRandom& r) {
  return tVector3(r.NextFloat(-1.5f, 1.5f), r.NextFloat(-1.4f, 1.4f), r.NextFloat(-3, 3));
}

TEST(Quat, EulerConventions) {
  ExpectQuat(tQuat(tVector3(0, 0, 0)), 0, 0, 0, 1);
  tQuat q;
  q.FromEuler(tVector3(0, 0, tPI / 2));
  ExpectVec3(q.Rotate(tVector3(1, 0, 0)), tVector3(0, 1, 0));
  ExpectVec3(q.ToEuler(), tVector3(0, 0, tPI / 2));

  tRandom r(5);
  for (int i = 0; i < 50; i++) {
    tVector3 a = RandomAngles(r);
    tQuat e(a);
    EXPECT_NEAR(e.Length(), 1, 1e-6f);
    ExpectVec3(e.ToEuler(), a, 1e-4f);
    // Same order as rotating the vector about x, then y, then z.
    tVector3 v(0.3f, -1.2f, 0.8f), w = v;
    w.Rotate(a);
    ExpectVec3(e.Rotate(v), w, 1e-5f);
  }
}

TEST(Quat, MatrixAgreesWithRotate) {
  tRandom r(9);
  for (int i = 0; i < 50; i++) {
    tQuat q(RandomAngles(r));
    tVector3 v(r.NextFloat(-2, 2), r.NextFloat(-2, 2), r.NextFloat(-2, 2));
    ExpectVec3(v * q.ToMatrix3x3(), q.Rotate(v));
    ExpectVec3(v * tMatrix4x4(q), q.Rotate(v));
    ExpectVec3(v * q, q.Rotate(v));
    for (tU32 axis = 0; axis < 3; axis++)
      ExpectVec3(q.GetAxis(axis), q.Rotate(tVector3::Axis[axis]));
    ExpectVec3(q.GetAxis(7), q.Rotate(tVector3::Axis[2]));
  }
  // GetAxis divides out the squared length of a scaled quaternion.
  tQuat q(tVector3(0.2f, 0.5f, -0.4f));
  ExpectVec3((q * 2.0f).GetAxis(1), q.GetAxis(1));
}

TEST(Quat, FromMatrix3x3GivesTheConjugateOfARowVectorMatrix) {
  tRandom r(13);
  for (int i = 0; i < 50; i++) {
    tQuat q(RandomAngles(r));
    tQuat back(q.ToMatrix3x3());
    ExpectSameRotation(back, q.GetConjugate());
    // So the conjugate undoes the matrix's rotation.
    tVector3 v(1, 2, 3);
    ExpectVec3(back.GetConjugate().Rotate(v), v * q.ToMatrix3x3(), 1e-4f);
  }
}

TEST(Quat, FromMatrix3x3HalfTurnBranches) {
  // Half turns have trace -1, so each takes the branch of its largest diagonal element.
  const tVector3 axes[] = {tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 0, 1),
                           tVector3(0.6f, 0.8f, 0), tVector3(0, 0.6f, -0.8f)};
  for (const tVector3& axis : axes) {
    tQuat q(axis, tPI);
    tQuat back;
    back.FromMatrix3x3(q.ToMatrix3x3());
    EXPECT_NEAR(back.Length(), 1, 1e-5f);
    ExpectSameRotation(back, q, 1e-4f);
  }
}

TEST(Quat, ProductComposesRotations) {
  tQuat a(tVector3(0.3f, 0, 0.5f)), b(tVector3(-0.2f, 1.0f, 0.1f)), ab;
  a.Multiply(b, ab);
  tVector3 v(1, -2, 0.5f);
  ExpectVec3(ab.Rotate(v), a.Rotate(b.Rotate(v)));
  tQuat c = a;
  c *= b;
  ExpectQuat(c, ab.x, ab.y, ab.z, ab.w, 0);
  // Hamilton units: i j = k.
  tQuat i(1, 0, 0, 0), j(0, 1, 0, 0), k;
  i.Multiply(j, k);
  ExpectQuat(k, 0, 0, 1, 0, 0);
}

TEST(Quat, NormalizeConjugateAndCompare) {
  tQuat z(0, 0, 0, 0);
  z.Normalize();
  ExpectQuat(z, 0, 0, 0, 0, 0);
  ExpectQuat(tQuat(0, 3, 0, 4).Normalized(), 0, 0.6f, 0, 0.8f);
  tQuat c(1, 2, 3, 4);
  c.Conjugate();
  ExpectQuat(c, -1, -2, -3, 4, 0);
  EXPECT_FALSE(tQuat(1, 2, 3, 4) != tQuat(1, 2, 3, 4.000005f));
  EXPECT_TRUE(tQuat(1, 2, 3, 4) != tQuat(1, 2, 3.00002f, 4));
  // The axis is used as given.
  ExpectQuat(tQuat(tVector3(0, 0, 2), tPI), 0, 0, 2, 0, 1e-6f);
}

TEST(Quat, SlerpCases) {
  const tQuat id;
  tQuat third(tVector3(0, 0, 1), 2 * tPI / 3);
  ExpectSameRotation(id.Slerp(0.5f, third), tQuat(tVector3(0, 0, 1), tPI / 3));
  ExpectQuat(id.Slerp(0, third), 0, 0, 0, 1);
  ExpectQuat(id.Slerp(1, third), third.x, third.y, third.z, third.w);
  // q towards -q is the same rotation: q comes back.
  tQuat q(tVector3(0.3f, 0.2f, 0.1f));
  ExpectQuat(q.Slerp(0.7f, q * -1.0f), q.x, q.y, q.z, q.w);
  // The shorter way: -third is reached through third's sign flip.
  ExpectSameRotation(id.Slerp(0.5f, third * -1.0f), tQuat(tVector3(0, 0, 1), tPI / 3));
  // So close that sqrt(1 - c^2) < 0.001: the average whatever t is.
  tQuat near(0, 0, 0.0005f, 0.9999999f);
  for (tF32 t : {0.0f, 0.3f, 1.0f})
    ExpectQuat(id.Slerp(t, near), 0, 0, 0.00025f, (1 + 0.9999999f) * 0.5f, 1e-7f);
  // Outside 0..1 the weights are clamped to 0..1.
  ExpectQuat(id.Slerp(1.5f, third), third.x, third.y, third.z, third.w, 1e-6f);
  ExpectQuat(id.Slerp(-1.0f, third), 0, 0, 0, 1, 1e-6f);
}

TEST(Quat, FromArc) {
  tQuat q;
  q.FromArc(tVector3(1, 0, 0), tVector3(1, 0, 0));
  ExpectQuat(q, 0, 0, 0, 1);
  q.FromArc(tVector3(1, 0, 0), tVector3(-1, 0, 0));
  ExpectQuat(q, 0, 0, 0, -1);
  q.FromArc(tVector3(1, 0, 0), tVector3(0, 1, 0));
  ExpectVec3(q.Rotate(tVector3(1, 0, 0)), tVector3(0, 1, 0));
  // Lengths do not matter for the direction.
  tVector3 from(0, 0, 3), to(1, 1, 0);
  q.FromArc(from, to);
  EXPECT_NEAR(q.Length(), 1, 1e-6f);
  ExpectVec3(q.Rotate(from.Normalized()), to.Normalized());
}

TEST(Quat, RotateTowards) {
  tQuat q;
  tVector3 forward;
  q.RotateTowards(forward, tVector3(0, 0, 1), tVector3(1, 0, 0), 1);
  ExpectVec3(forward, tVector3(1, 0, 0));
  tQuat h;
  h.RotateTowards(forward, tVector3(0, 0, 1), tVector3(1, 0, 0), 0.5f);
  ExpectVec3(forward, tVector3(0.70710678f, 0, 0.70710678f));
  // t is clamped to 0..1.
  tQuat c;
  c.RotateTowards(forward, tVector3(0, 0, 1), tVector3(1, 0, 0), 4);
  ExpectVec3(forward, tVector3(1, 0, 0));
  // Parallel or opposite directions leave the orientation and report its z axis.
  tQuat p(tVector3(0, 0.5f, 0));
  const tQuat before = p;
  p.RotateTowards(forward, tVector3(0, 0, 1), tVector3(0, 0, -1), 1);
  ExpectQuat(p, before.x, before.y, before.z, before.w, 0);
  ExpectVec3(forward, before.Rotate(tVector3(0, 0, 1)));
}

}  // namespace
