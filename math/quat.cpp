/*
 * Converts rotations between quaternions, Euler angles, axis and angle, and matrices, and
 * interpolates between them. In a product the right-hand factor acts first, the reverse of the
 * row-vector matrices. Most conversions rely on unit length: Rotate and ToMatrix3x3 scale their
 * result by the squared length, which GetAxis divides out again. RotateTowards chains FromArc,
 * Multiply, Slerp and GetAxis.
 */
#include "math/quat.hpp"

#include "math/matrix.hpp"

void tQuat::FromEuler(const tVector3& angles) {
  tF32 sx, cx, sy, cy, sz, cz;
  tSinCos(angles.x * 0.5f, sx, cx);
  tSinCos(angles.y * 0.5f, sy, cy);
  tSinCos(angles.z * 0.5f, sz, cz);
  x = sx * cy * cz - cx * sy * sz;
  y = cx * sy * cz + sx * cy * sz;
  z = cx * cy * sz - sx * sy * cz;
  w = cx * cy * cz + sx * sy * sz;
  Normalize();
}

void tQuat::FromMatrix3x3(const tMatrix3x3& mat) {
  auto e = [&mat](int r, int c) { return mat.m[r * 3 + c]; };
  // For a rotation this sum is 4w², so s equals 1 / (4w). The identity gives t = 4, s = 0.25 and w
  // = 1. Near a half turn w vanishes, and the other branches divide by the largest component
  // instead: diagonal (1, -1, -1) gives t = 0, then s = 4 and x = 1.
  tF32 t = e(0, 0) + e(1, 1) + e(2, 2) + 1.0f;
  if (t >= tEPSILON) {
    tF32 s = 0.5f / tSqrt(t);
    x = (e(2, 1) - e(1, 2)) * s;
    y = (e(0, 2) - e(2, 0)) * s;
    z = (e(1, 0) - e(0, 1)) * s;
    w = 0.25f / s;
  } else if (e(0, 0) > e(1, 1) && e(0, 0) > e(2, 2)) {
    tF32 s = 2.0f * tSqrt(1.0f + e(0, 0) - e(1, 1) - e(2, 2));
    x = s / 4;
    y = (e(1, 0) + e(0, 1)) / s;
    z = (e(2, 0) + e(0, 2)) / s;
    w = (e(2, 1) - e(1, 2)) / s;
  } else if (e(1, 1) > e(2, 2)) {
    tF32 s = 2.0f * tSqrt(1.0f + e(1, 1) - e(0, 0) - e(2, 2));
    x = (e(1, 0) + e(0, 1)) / s;
    y = s / 4;
    z = (e(2, 1) + e(1, 2)) / s;
    w = (e(0, 2) - e(2, 0)) / s;
  } else {
    tF32 s = 2.0f * tSqrt(1.0f + e(2, 2) - e(0, 0) - e(1, 1));
    x = (e(2, 0) + e(0, 2)) / s;
    y = (e(2, 1) + e(1, 2)) / s;
    z = s / 4;
    w = (e(1, 0) - e(0, 1)) / s;
  }
  Normalize();
}

void tQuat::FromAxisAngle(const tVector3& axis, tF32 angle) {
  tF32 s, c;
  tSinCos(angle * 0.5f, s, c);
  Set(axis.x * s, axis.y * s, axis.z * s, c);
}

void tQuat::FromArc(const tVector3& from, const tVector3& to) {
  tVector3 diff = from - to, sum = from + to;
  if (tAbs(diff.x) < tEPSILON && tAbs(diff.y) < tEPSILON && tAbs(diff.z) < tEPSILON) {
    Set(0, 0, 0, 1);
    return;
  }
  // Opposite vectors of equal length have a zero cross product and a zero w below, which Normalize
  // could not repair.
  if (tAbs(sum.x) < tEPSILON && tAbs(sum.y) < tEPSILON && tAbs(sum.z) < tEPSILON) {
    Set(0, 0, 0, -1);
    return;
  }
  tVector3 c = tVector3::Cross(from, to);
  // The vector part carries sin(angle) and w carries 1 + cos(angle), both times the two lengths,
  // so normalising yields the half-angle form without trigonometry. From x to y gives (0, 0, 1,
  // 1), then about (0, 0, 0.707, 0.707), a quarter turn.
  Set(c.x, c.y, c.z, tSqrt(to.LengthSqr() * from.LengthSqr()) + tVector3::Dot(from, to));
  Normalize();
}

tVector3 tQuat::Rotate(const tVector3& v) const {
  tQuat p;
  Multiply(tQuat(v.x, v.y, v.z, 0), p);
  p.Multiply(GetConjugate(), p);
  return tVector3(p.x, p.y, p.z);
}

tMatrix3x3 tQuat::ToMatrix3x3() const {
  tF32 xx = x * x, yy = y * y, zz = z * z, ww = w * w;
  return tMatrix3x3(xx - yy - zz + ww, 2 * (x * y + z * w), 2 * (x * z - y * w),  //
                    2 * (x * y - z * w), yy - xx - zz + ww, 2 * (y * z + x * w),  //
                    2 * (x * z + y * w), 2 * (y * z - x * w), zz - xx - yy + ww);
}

tVector3 tQuat::ToEuler() const {
  return tVector3(tATan2(2 * (y * z + x * w), w * w - x * x - y * y + z * z),
                  tASin(2 * (y * w - x * z)),
                  tATan2(2 * (x * y + z * w), w * w + x * x - y * y - z * z));
}

tVector3 tQuat::GetAxis(tU32 i) const {
  tMatrix3x3 m = ToMatrix3x3();
  const tF32* row = m.GetRow(i < 2 ? i : 2);
  tF32 k = 1.0f / LengthSqr();
  return tVector3(row[0] * k, row[1] * k, row[2] * k);
}

tQuat tQuat::Slerp(tF32 t, const tQuat& target) const {
  tQuat to = target;
  tF32 c = x * to.x + y * to.y + z * to.z + w * to.w;
  // A quaternion and its negative are the same rotation; flipping one when the dot product is
  // negative selects the shorter arc.
  if (c < 0) {
    c = -c;
    to *= -1.0f;
  }
  // Rounding can push c past 1, where tACos has no result.
  if (tAbs(c) >= 1.0f) return *this;
  tF32 theta = tACos(c);
  tF32 s = tSqrt(1.0f - c * c);
  if (tAbs(s) >= 0.001f) {
    tF32 a = tSin((1.0f - t) * theta) / s;
    tF32 b = tSin(t * theta) / s;
    a = a < 0 ? 0 : (a > 1 ? 1 : a);
    b = b < 0 ? 0 : (b > 1 ? 1 : b);
    return tQuat(a * x + b * to.x, a * y + b * to.y, a * z + b * to.z, a * w + b * to.w);
  }
  return tQuat((x + to.x) * 0.5f, (y + to.y) * 0.5f, (z + to.z) * 0.5f, (w + to.w) * 0.5f);
}

void tQuat::RotateTowards(tVector3& forward, const tVector3& from, const tVector3& to, tF32 t) {
  tF32 c = tVector3::Dot(from, to);
  // The dot product serves as a cosine, so from and to should be unit vectors; the limits exclude
  // angles within about 0.8 degrees of parallel or opposite. The orientation then stays put, but
  // forward is still refreshed below.
  if (c > -0.9999f && c < 0.9999f) {
    tQuat arc;
    arc.FromArc(from, to);
    tQuat goal;
    arc.Multiply(*this, goal);
    goal.Normalize();
    tF32 tc = t < 0 ? 0 : (t > 1 ? 1 : t);
    *this = Slerp(tc, goal);
  }
  forward = GetAxis(2);
  forward.Normalize();
}
