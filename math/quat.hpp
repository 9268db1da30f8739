#pragma once
// Rotation quaternion x, y, z, w (w last, identity (0, 0, 0, 1)). Rotations are unit
// quaternions, but products and interpolations are not renormalised unless stated. Products
// are Hamilton products; a vector v rotates as the vector part of q (v, 0) conjugate(q).

#include "math/vector.hpp"

class tQuat {
 public:
  tQuat() : x(0), y(0), z(0), w(1) {}
  tQuat(tF32 x_, tF32 y_, tF32 z_, tF32 w_) : x(x_), y(y_), z(z_), w(w_) {}
  explicit tQuat(const tVector3& angles) { FromEuler(angles); }
  explicit tQuat(const tMatrix3x3& m) { FromMatrix3x3(m); }
  tQuat(const tVector3& axis, tF32 angle) { FromAxisAngle(axis, angle); }
  void Set(tF32 x_, tF32 y_, tF32 z_, tF32 w_) { x = x_, y = y_, z = z_, w = w_; }

  // Radians; the result turns about x first, then y, then z (as tVector3::Rotate), normalised.
  void FromEuler(const tVector3& angles);
  // Standard conversion of a matrix that rotates column vectors, normalised. For the system's
  // row-vector matrices it yields the inverse rotation: FromMatrix3x3(q.ToMatrix3x3()) is
  // q's conjugate, so a caller decomposing a row-vector matrix conjugates the result.
  void FromMatrix3x3(const tMatrix3x3& m);
  // The axis is taken as given (not normalised); angle in radians.
  void FromAxisAngle(const tVector3& axis, tF32 angle);
  // Shortest arc turning `from` towards `to`. Equal directions give the identity; exactly
  // opposite ones give (0, 0, 0, -1), which is no rotation.
  void FromArc(const tVector3& from, const tVector3& to);

  // out = this (x) other; out may alias either operand.
  void Multiply(const tQuat& other, tQuat& out) const;
  tQuat& operator*=(const tQuat& other) {
    Multiply(other, *this);
    return *this;
  }
  tQuat operator*(tF32 s) const { return tQuat(x * s, y * s, z * s, w * s); }
  tQuat& operator*=(tF32 s) { return x *= s, y *= s, z *= s, w *= s, *this; }
  // True when some component differs by at least 1e-5.
  bool operator!=(const tQuat& b) const {
    return !(tAbs(x - b.x) < tEPSILON && tAbs(y - b.y) < tEPSILON && tAbs(z - b.z) < tEPSILON &&
             tAbs(w - b.w) < tEPSILON);
  }

  tF32 LengthSqr() const { return x * x + y * y + z * z + w * w; }
  tF32 Length() const { return tSqrt(LengthSqr()); }
  // Unchanged when the length is below 1e-5.
  void Normalize() {
    tF32 l = Length();
    if (l >= tEPSILON) *this *= 1.0f / l;
  }
  tQuat Normalized() const {
    tQuat q = *this;
    q.Normalize();
    return q;
  }
  void Conjugate() { x = -x, y = -y, z = -z; }
  tQuat GetConjugate() const { return tQuat(-x, -y, -z, w); }

  // q (v, 0) conjugate(q), without normalising q.
  tVector3 Rotate(const tVector3& v) const;
  // Rows such that v x ToMatrix3x3() equals Rotate(v) for a unit quaternion.
  tMatrix3x3 ToMatrix3x3() const;
  // Angles about x, y, z in radians, the inverse of FromEuler; the y term is not clamped.
  tVector3 ToEuler() const;
  // Image of the x axis (0), y axis (1) or z axis (any other i).
  tVector3 GetAxis(tU32 i) const;
  // From this towards target by t (0..1) on the shorter arc; not normalised.
  tQuat Slerp(tF32 t, const tQuat& target) const;
  // Turns this orientation by the share t (clamped to 0..1) of the arc from `from` to `to`,
  // unless the two are (nearly) parallel or opposite; forward receives the turned z axis,
  // normalised.
  void RotateTowards(tVector3& forward, const tVector3& from, const tVector3& to, tF32 t);

  tF32 x, y, z, w;
};

inline void tQuat::Multiply(const tQuat& o, tQuat& out) const {
  tF32 rx = w * o.x + o.w * x + (y * o.z - z * o.y);
  tF32 ry = w * o.y + o.w * y + (z * o.x - x * o.z);
  tF32 rz = w * o.z + o.w * z + (x * o.y - y * o.x);
  tF32 rw = w * o.w - (x * o.x + y * o.y + z * o.z);
  out.Set(rx, ry, rz, rw);
}

inline tVector3 tVector3::operator*(const tQuat& q) const { return q.Rotate(*this); }
