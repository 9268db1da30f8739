/*
 * Holds the longer vector operations: in-place rotation, distance to a segment, segment normals,
 * random vectors and text output. The random functions keep no state of their own; they advance
 * the caller's, so equal starting states give equal sequences.
 */
#include "math/vector.hpp"

const tVector3 tVector3::Axis[3] = {tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 0, 1)};

void tVector2::Rotate(tF32 angle) {
  tF32 s, c;
  tSinCos(angle, s, c);
  tF32 nx = x * c - y * s;
  y = x * s + y * c;
  x = nx;
}

tF32 tVector2::SegmentDistanceSqr(const tVector2& p, const tVector2& a, const tVector2& b) {
  tVector2 ab = b - a;
  tF32 len2 = ab.LengthSqr();
  // The negated comparisons also catch not-a-number.
  if (!(len2 != 0) || tIsNan(len2)) return (p - a).LengthSqr();
  // t is the position of the projection along the segment. For p = (1, 3), a = (0, 0), b = (4, 0)
  // it is 4 / 16 = 0.25, the nearest point is (1, 0) and the result is 9.
  tF32 t = Dot(p - a, ab) / len2;
  if (!(t >= 0)) return (p - a).LengthSqr();
  if (t > 1) return (p - b).LengthSqr();
  return (p - (a + ab * t)).LengthSqr();
}

tVector2d tVector2d::SegmentNormal(const tVector2d& a, const tVector2d& b) {
  tVector2d d = b - a;
  tF64 len = d.Length();
  if (len == 0) return tVector2d(0, 0);
  return tVector2d(d.y / len, -d.x / len);
}

void tVector3::Rotate(const tVector3& angles) {
  tF32 s, c;
  tSinCos(angles.x, s, c);
  // Each turn works on the previous one's output, with a temporary holding the new value while the
  // old is still needed.
  tF32 ny = y * c - z * s;
  z = y * s + z * c;
  y = ny;
  tSinCos(angles.y, s, c);
  tF32 nx = x * c + z * s;
  z = -x * s + z * c;
  x = nx;
  tSinCos(angles.z, s, c);
  nx = x * c - y * s;
  y = x * s + y * c;
  x = nx;
}

namespace {
// One generator step mapped to -1..1.
tF32 SignedDraw(tU32& state) {
  state = tParkMillerStep(state);
  return tF32(state) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
}
}  // namespace

tVector3 tVector3::Random(const tVector3& extent, tU32& state) {
  tF32 r1 = SignedDraw(state);
  tF32 r2 = SignedDraw(state);
  tF32 r3 = SignedDraw(state);
  return tVector3(r3 * extent.x, r2 * extent.y, r1 * extent.z);
}

tVector3 tVector3::RandomUniform(const tVector3& extent, tU32& state) {
  // A single draw keeps the result on the line through extent: a draw of 0.5 turns (1, 2, 3) into
  // (0.5, 1, 1.5).
  return extent * SignedDraw(state);
}

tString tVector3::ToString() const {
  tString s("(");
  s += tString::FromFloat(x);
  s += ',';
  s += tString::FromFloat(y);
  s += ',';
  s += tString::FromFloat(z);
  s += ')';
  return s;
}
