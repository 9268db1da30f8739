#pragma once
// Plain value vectors, integer points and rectangles. Layouts are fixed (vertex, constant-buffer
// and file layouts rely on them): the fields below and nothing else, no virtual functions.
// Equality tests use the tolerance 1e-5 per component. Transforms by matrices and quaternions
// treat vectors as rows (v' = v x M); they are defined in matrix.hpp and quat.hpp, which this
// header pulls in at its end so every user sees them.

#include "math/scalar.hpp"
#include "system/string.hpp"
#include "system/types.hpp"

class tMatrix3x3;
class tMatrix4x4;
class tQuat;

class tVector2 {
 public:
  tVector2() : x(0), y(0) {}
  tVector2(tF32 x_, tF32 y_) : x(x_), y(y_) {}
  void Set(tF32 x_, tF32 y_) { x = x_, y = y_; }
  void Zero() { x = y = 0; }

  tVector2 operator+(const tVector2& b) const { return tVector2(x + b.x, y + b.y); }
  tVector2 operator-(const tVector2& b) const { return tVector2(x - b.x, y - b.y); }
  tVector2& operator+=(const tVector2& b) { return x += b.x, y += b.y, *this; }
  tVector2& operator-=(const tVector2& b) { return x -= b.x, y -= b.y, *this; }
  tVector2 operator*(tF32 s) const { return tVector2(x * s, y * s); }
  tVector2& operator*=(tF32 s) { return x *= s, y *= s, *this; }
  tVector2 operator/(tF32 s) const { return *this * (1.0f / s); }
  tVector2& operator/=(tF32 s) { return *this *= 1.0f / s; }
  tVector2 operator*(const tVector2& b) const { return tVector2(x * b.x, y * b.y); }
  tVector2& operator*=(const tVector2& b) { return x *= b.x, y *= b.y, *this; }
  tVector2 operator-() const { return tVector2(-x, -y); }
  tF32& operator[](tU32 i) { return (&x)[i]; }  // i in 0..1
  tF32 operator[](tU32 i) const { return (&x)[i]; }

  static tF32 Dot(const tVector2& a, const tVector2& b) { return a.x * b.x + a.y * b.y; }
  tF32 LengthSqr() const { return x * x + y * y; }
  tF32 Length() const { return tSqrt(LengthSqr()); }
  static tF32 Distance(const tVector2& a, const tVector2& b) { return (b - a).Length(); }
  // Unchanged when the length is not above 0.
  void Normalize() {
    tF32 l = Length();
    if (l > 0) *this *= 1.0f / l;
  }
  tVector2 Normalized() const {
    tVector2 v = *this;
    v.Normalize();
    return v;
  }
  static tVector2 Lerp(const tVector2& a, const tVector2& b, tF32 t) { return a + (b - a) * t; }
  void Min(const tVector2& b) { x = b.x < x ? b.x : x, y = b.y < y ? b.y : y; }
  void Max(const tVector2& b) { x = b.x > x ? b.x : x, y = b.y > y ? b.y : y; }
  tVector2 Perpendicular() const { return tVector2(y, -x); }

  // Counter-clockwise by `angle` radians.
  void Rotate(tF32 angle);
  // Signed angle from this direction to b in radians, not wrapped into -pi..pi.
  tF32 AngleTo(const tVector2& b) const { return tATan2(b.y, b.x) - tATan2(y, x); }
  bool EqualsWithin(const tVector2& b, tF32 eps) const {
    return tAbs(x - b.x) < eps && tAbs(y - b.y) < eps;
  }
  void Round() { x = tFloor(x + 0.5f), y = tFloor(y + 0.5f); }
  // Squared distance from p to the segment a-b; a degenerate segment measures to a.
  static tF32 SegmentDistanceSqr(const tVector2& p, const tVector2& a, const tVector2& b);
  static tF32 SegmentDistance(const tVector2& p, const tVector2& a, const tVector2& b) {
    return tSqrt(SegmentDistanceSqr(p, a, b));
  }

  tF32 x, y;
};

// Double-precision planar vector for the city generator's geometry.
class tVector2d {
 public:
  tVector2d() : x(0), y(0) {}
  tVector2d(tF64 x_, tF64 y_) : x(x_), y(y_) {}
  void Set(tF64 x_, tF64 y_) { x = x_, y = y_; }
  void Zero() { x = y = 0; }

  tVector2d operator+(const tVector2d& b) const { return tVector2d(x + b.x, y + b.y); }
  tVector2d operator-(const tVector2d& b) const { return tVector2d(x - b.x, y - b.y); }
  tVector2d& operator+=(const tVector2d& b) { return x += b.x, y += b.y, *this; }
  tVector2d& operator-=(const tVector2d& b) { return x -= b.x, y -= b.y, *this; }
  tVector2d operator*(tF64 s) const { return tVector2d(x * s, y * s); }
  tVector2d& operator*=(tF64 s) { return x *= s, y *= s, *this; }
  tVector2d operator-() const { return tVector2d(-x, -y); }
  bool operator==(const tVector2d& b) const { return tAbs(x - b.x) < 1e-5 && tAbs(y - b.y) < 1e-5; }
  bool operator!=(const tVector2d& b) const { return !(*this == b); }

  static tF64 Dot(const tVector2d& a, const tVector2d& b) { return a.x * b.x + a.y * b.y; }
  tF64 LengthSqr() const { return x * x + y * y; }
  tF64 Length() const { return tSqrt(LengthSqr()); }
  static tF64 Distance(const tVector2d& a, const tVector2d& b) { return (b - a).Length(); }
  void Normalize() {
    tF64 l = Length();
    if (l > 0) *this *= 1.0 / l;
  }
  tVector2d Normalized() const {
    tVector2d v = *this;
    v.Normalize();
    return v;
  }
  tVector2d Perpendicular() const { return tVector2d(y, -x); }
  tF64 AngleTo(const tVector2d& b) const { return tATan2(b.y, b.x) - tATan2(y, x); }
  // Unit normal (dy, -dx) / |b - a| of the segment a-b, (0, 0) for a degenerate one.
  static tVector2d SegmentNormal(const tVector2d& a, const tVector2d& b);

  tF64 x, y;
};

class tVector3 {
 public:
  tVector3() : x(0), y(0), z(0) {}
  tVector3(tF32 x_, tF32 y_, tF32 z_) : x(x_), y(y_), z(z_) {}
  void Set(tF32 x_, tF32 y_, tF32 z_) { x = x_, y = y_, z = z_; }
  void Zero() { x = y = z = 0; }

  // The unit axes x, y, z by index 0..2.
  static const tVector3 Axis[3];

  tVector3 operator+(const tVector3& b) const { return tVector3(x + b.x, y + b.y, z + b.z); }
  tVector3 operator-(const tVector3& b) const { return tVector3(x - b.x, y - b.y, z - b.z); }
  tVector3& operator+=(const tVector3& b) { return x += b.x, y += b.y, z += b.z, *this; }
  tVector3& operator-=(const tVector3& b) { return x -= b.x, y -= b.y, z -= b.z, *this; }
  tVector3 operator*(tF32 s) const { return tVector3(x * s, y * s, z * s); }
  tVector3& operator*=(tF32 s) { return x *= s, y *= s, z *= s, *this; }
  tVector3 operator/(tF32 s) const { return *this * (1.0f / s); }
  tVector3& operator/=(tF32 s) { return *this *= 1.0f / s; }
  tVector3 operator*(const tVector3& b) const { return tVector3(x * b.x, y * b.y, z * b.z); }
  tVector3& operator*=(const tVector3& b) { return x *= b.x, y *= b.y, z *= b.z, *this; }
  tVector3 operator-() const { return tVector3(-x, -y, -z); }
  bool operator==(const tVector3& b) const {
    return tAbs(x - b.x) < tEPSILON && tAbs(y - b.y) < tEPSILON && tAbs(z - b.z) < tEPSILON;
  }
  bool operator!=(const tVector3& b) const { return !(*this == b); }
  tF32& operator[](tU32 i) { return (&x)[i]; }  // i in 0..2
  tF32 operator[](tU32 i) const { return (&x)[i]; }

  static tF32 Dot(const tVector3& a, const tVector3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
  }
  static tVector3 Cross(const tVector3& a, const tVector3& b) {
    return tVector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
  }
  tF32 LengthSqr() const { return x * x + y * y + z * z; }
  tF32 Length() const { return tSqrt(LengthSqr()); }
  static tF32 Distance(const tVector3& a, const tVector3& b) { return (b - a).Length(); }
  // Unchanged when the length is not above 0.
  void Normalize() {
    tF32 l = Length();
    if (l > 0) *this *= 1.0f / l;
  }
  tVector3 Normalized() const {
    tVector3 v = *this;
    v.Normalize();
    return v;
  }
  // Without the length test: a zero vector becomes not-a-number.
  void NormalizeFast() { *this *= 1.0f / Length(); }
  tVector3 NormalizedFast() const { return *this * (1.0f / Length()); }
  static tVector3 Lerp(const tVector3& a, const tVector3& b, tF32 t) { return a + (b - a) * t; }
  void Min(const tVector3& b) {
    x = b.x < x ? b.x : x, y = b.y < y ? b.y : y, z = b.z < z ? b.z : z;
  }
  void Max(const tVector3& b) {
    x = b.x > x ? b.x : x, y = b.y > y ? b.y : y, z = b.z > z ? b.z : z;
  }
  // Radians, 0..pi.
  static tF32 AngleBetween(const tVector3& a, const tVector3& b) {
    return tATan2(Cross(a, b).Length(), Dot(a, b));
  }
  static bool IsCollinear(const tVector3& a, const tVector3& b) {
    tVector3 c = Cross(a, b);
    return tAbs(c.x) < tEPSILON && tAbs(c.y) < tEPSILON && tAbs(c.z) < tEPSILON;
  }
  // 0, 1 or 2; ties of x and y go to y, and z wins only when strictly larger.
  tU32 MaxAbsComponent() const {
    tF32 ax = tAbs(x), ay = tAbs(y), az = tAbs(z);
    if (az > (ax > ay ? ax : ay)) return 2;
    return ax > ay ? 0 : 1;
  }
  void Clamp(tF32 lo, tF32 hi) {
    for (tU32 i = 0; i < 3; i++) {
      tF32& c = (*this)[i];
      c = c < lo ? lo : (c < hi ? c : hi);
    }
  }
  tVector2 ToVector2XZ() const { return tVector2(x, z); }

  // In place, radians: about x first, then y, then z.
  void Rotate(const tVector3& angles);
  void RotateAround(const tVector3& centre, const tVector3& angles) {
    *this -= centre;
    Rotate(angles);
    *this += centre;
  }
  // Three Park-Miller steps on the caller's state, each mapped to -1..1; the first draw scales
  // z, the second y, the third x.
  static tVector3 Random(const tVector3& extent, tU32& state);
  // One step shared by all three components.
  static tVector3 RandomUniform(const tVector3& extent, tU32& state);

  // As a point: (x, y, z, 1) x M with w dropped, no division.
  tVector3 operator*(const tMatrix4x4& m) const;
  tVector3& operator*=(const tMatrix4x4& m) { return *this = *this * m; }
  tVector3 operator*(const tMatrix3x3& m) const;
  tVector3& operator*=(const tMatrix3x3& m) { return *this = *this * m; }
  // Rotation by q (tQuat::Rotate).
  tVector3 operator*(const tQuat& q) const;
  tVector3& operator*=(const tQuat& q) { return *this = *this * q; }

  // "(x,y,z)" with the numbers as tString::FromFloat writes them.
  tString ToString() const;

  tF32 x, y, z;
};
static_assert(sizeof(tVector3) == 12, "tVector3 is three packed floats");

class tVector4 {
 public:
  tVector4() : x(0), y(0), z(0), w(0) {}
  tVector4(tF32 x_, tF32 y_, tF32 z_, tF32 w_) : x(x_), y(y_), z(z_), w(w_) {}
  tVector4(const tVector3& v, tF32 w_) : x(v.x), y(v.y), z(v.z), w(w_) {}
  void Set(tF32 x_, tF32 y_, tF32 z_, tF32 w_) { x = x_, y = y_, z = z_, w = w_; }
  void Zero() { x = y = z = w = 0; }
  void SetZeroOneOne() { x = 0, y = 0, z = 1, w = 1; }

  tVector4 operator+(const tVector4& b) const {
    return tVector4(x + b.x, y + b.y, z + b.z, w + b.w);
  }
  tVector4 operator-(const tVector4& b) const {
    return tVector4(x - b.x, y - b.y, z - b.z, w - b.w);
  }
  tVector4& operator+=(const tVector4& b) { return x += b.x, y += b.y, z += b.z, w += b.w, *this; }
  tVector4& operator-=(const tVector4& b) { return x -= b.x, y -= b.y, z -= b.z, w -= b.w, *this; }
  tVector4 operator*(tF32 s) const { return tVector4(x * s, y * s, z * s, w * s); }
  tVector4& operator*=(tF32 s) { return x *= s, y *= s, z *= s, w *= s, *this; }
  tVector4 operator/(tF32 s) const { return *this * (1.0f / s); }
  tVector4& operator/=(tF32 s) { return *this *= 1.0f / s; }
  tVector4 operator*(const tVector4& b) const {
    return tVector4(x * b.x, y * b.y, z * b.z, w * b.w);
  }
  tVector4& operator*=(const tVector4& b) { return x *= b.x, y *= b.y, z *= b.z, w *= b.w, *this; }
  // True when some component differs by at least 1e-5.
  bool operator!=(const tVector4& b) const {
    return !(tAbs(x - b.x) < tEPSILON && tAbs(y - b.y) < tEPSILON && tAbs(z - b.z) < tEPSILON &&
             tAbs(w - b.w) < tEPSILON);
  }
  tF32& operator[](tU32 i) { return (&x)[i]; }  // i in 0..3
  tF32 operator[](tU32 i) const { return (&x)[i]; }

  // v x M with all four components.
  void Transform(const tMatrix4x4& m);
  tVector4 operator*(const tMatrix4x4& m) const;

  tF32 x, y, z, w;
};

// Every component finite (the largest float counts as finite, as for scalars).
inline bool tIsFinite(const tVector2& v) { return tIsFinite(v.x) && tIsFinite(v.y); }
inline bool tIsFinite(const tVector3& v) {
  return tIsFinite(v.x) && tIsFinite(v.y) && tIsFinite(v.z);
}

// Integer triple: kd-tree cells and grid coordinates.
class tVector3i {
 public:
  tVector3i() : x(0), y(0), z(0) {}
  tVector3i(tI32 x_, tI32 y_, tI32 z_) : x(x_), y(y_), z(z_) {}
  tVector3i operator-(const tVector3i& b) const { return tVector3i(x - b.x, y - b.y, z - b.z); }
  tI32& operator[](tU32 i) { return (&x)[i]; }  // i in 0..2
  tI32 operator[](tU32 i) const { return (&x)[i]; }
  void Min(const tVector3i& b) {
    x = b.x < x ? b.x : x, y = b.y < y ? b.y : y, z = b.z < z ? b.z : z;
  }
  void Max(const tVector3i& b) {
    x = b.x > x ? b.x : x, y = b.y > y ? b.y : y, z = b.z > z ? b.z : z;
  }

  tI32 x, y, z;
};

// Point or size in pixels or grid cells.
class tPoint {
 public:
  tPoint() : x(0), y(0) {}
  tPoint(tI32 x_, tI32 y_) : x(x_), y(y_) {}
  void Set(tI32 x_, tI32 y_) { x = x_, y = y_; }
  bool operator==(const tPoint& b) const { return x == b.x && y == b.y; }
  bool operator!=(const tPoint& b) const { return !(*this == b); }
  tPoint& operator+=(const tPoint& b) { return x += b.x, y += b.y, *this; }
  tPoint operator+(const tPoint& b) const { return tPoint(x + b.x, y + b.y); }
  tPoint operator-(const tPoint& b) const { return tPoint(x - b.x, y - b.y); }

  tI32 x, y;
};

inline tI32 tMaxInt() { return 2147483647; }

// Width is x1 - x0 and height y1 - y0 (the far edges are exclusive).
class tRect {
 public:
  tRect() : x0(0), y0(0), x1(0), y1(0) {}
  tRect(tI32 x0_, tI32 y0_, tI32 x1_, tI32 y1_) : x0(x0_), y0(y0_), x1(x1_), y1(y1_) {}
  tRect(const tPoint& topLeft, const tPoint& bottomRight)
      : x0(topLeft.x), y0(topLeft.y), x1(bottomRight.x), y1(bottomRight.y) {}
  void Set(tI32 x0_, tI32 y0_, tI32 x1_, tI32 y1_) { x0 = x0_, y0 = y0_, x1 = x1_, y1 = y1_; }
  bool operator==(const tRect& b) const {
    return x0 == b.x0 && y0 == b.y0 && x1 == b.x1 && y1 == b.y1;
  }
  bool operator!=(const tRect& b) const { return !(*this == b); }
  tPoint GetSize() const { return tPoint(x1 - x0, y1 - y0); }
  tI32 GetWidth() const { return x1 - x0; }
  tI32 GetHeight() const { return y1 - y0; }
  void SetWidth(tI32 w) { x1 = x0 + w; }
  void SetHeight(tI32 h) { y1 = y0 + h; }
  // Orders the corners so that x0 <= x1 and y0 <= y1.
  void Normalize() {
    if (x1 < x0) {
      tI32 t = x0;
      x0 = x1, x1 = t;
    }
    if (y1 < y0) {
      tI32 t = y0;
      y0 = y1, y1 = t;
    }
  }

  tI32 x0, y0, x1, y1;
};

#include "math/matrix.hpp"
#include "math/quat.hpp"
