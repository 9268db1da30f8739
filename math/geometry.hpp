#pragma once
// Boxes, planes, rays, the frustum point test, triangle measures and cubic curves, on the
// row-vector conventions of the vectors and matrices. Values only.

#include "math/matrix.hpp"
#include "math/vector.hpp"

// Axis-aligned box stored as half size and centre (min = centre - halfSize, max = centre +
// halfSize). The empty box has halfSize -1e30 on every axis and centre 0, so that merging it
// with a real box leaves the real box.
class tAABB {
 public:
  static constexpr tF32 kEmpty = -1e30f;

  tAABB() { Clear(); }
  tAABB(const tVector3& min, const tVector3& max) { SetMinMax(min, max); }

  void Clear() {
    halfSize.Set(kEmpty, kEmpty, kEmpty);
    centre.Zero();
  }
  // Also true when halfSize.x is not a number.
  bool IsEmpty() const { return halfSize.x == kEmpty || tIsNan(halfSize.x); }
  void SetMinMax(const tVector3& min, const tVector3& max) {
    centre = (min + max) * 0.5f;
    halfSize = (max - min) * 0.5f;
  }
  // Bounds of `count` points, each three floats at the start of every `strideBytes` bytes
  // (no alignment needed). With count 0 the half size is -infinity: not the empty marker,
  // but it merges like an empty box.
  void FromPoints(const void* points, tU32 strideBytes, tU32 count);
  void Merge(const tAABB& other);
  // Box around this box transformed by m (translation included). An empty box becomes a huge
  // one: test IsEmpty first.
  void Transform(const tMatrix4x4& m);

  tVector3 GetMin() const { return centre - halfSize; }
  tVector3 GetMax() const { return centre + halfSize; }
  tVector3 GetSize() const { return halfSize * 2.0f; }
  // Four corners at min z counter-clockwise from min, then the same four at max z.
  void GetCorners(tVector3 out[8]) const;

  tVector3 halfSize;
  tVector3 centre;
};

// Points p with normal . p + d = 0; the constructors normalise the normal when it is not zero.
class tPlane {
 public:
  tPlane() : normal(0, 1, 0), d(0) {}
  tPlane(const tVector3& p0, const tVector3& p1, const tVector3& p2);
  tPlane(const tVector3& point, const tVector3& normal_);

  tF32 GetDistance(const tVector3& p) const { return tVector3::Dot(normal, p) + d; }
  // 0 in front (distance above 1e-5), 2 on the plane (at least -1e-5), 1 behind.
  tU32 GetSide(const tVector3& p) const {
    tF32 dist = GetDistance(p);
    if (dist > tEPSILON) return 0;
    if (dist >= -tEPSILON) return 2;
    return 1;
  }
  // Crossing of the segment p0-p1 at parameter t in 0..1; equal end distances give no hit.
  // hit and t are written only on success and when not null.
  bool IntersectSegment(const tVector3& p0, const tVector3& p1, tVector3* hit, tF32* t) const;

  tVector3 normal;
  tF32 d;
};

// Direction need not have unit length.
class tRay {
 public:
  tRay() {}
  tRay(const tVector3& origin_, const tVector3& direction_)
      : origin(origin_), direction(direction_) {}
  tVector3 GetPoint(tF32 t) const { return origin + direction * t; }
  // Hit at t >= 0; false for rays parallel to the plane (|n . dir| < 1e-5) or pointing away.
  bool IntersectPlane(const tPlane& plane, tVector3* hit) const;

  tVector3 origin;
  tVector3 direction;
};

// True when p is in front of or within 1e-5 behind each of the six planes (x, y, z, d).
bool tFrustumContains(const tVector3& p, const tVector4 planes[6]);
// Twice the triangle's area.
tF32 tTriangleArea2(const tVector3& p0, const tVector3& p1, const tVector3& p2);
// On x and y: positive when a, b, c turn counter-clockwise in a right-handed frame.
inline tF32 tOrient2D(const tVector2& a, const tVector2& b, const tVector2& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
inline tF32 tOrient2D(const tVector3& a, const tVector3& b, const tVector3& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
// Point and derivative (with respect to t) of the cubic Bezier p0..p3 at t.
void EvalCubicBezier(tF32 t, const tVector3& p0, const tVector3& p1, const tVector3& p2,
                     const tVector3& p3, tVector3& point, tVector3& tangent);
// Cubic Hermite from p0 (tangent m0) at t = 0 to p1 (tangent m1) at t = 1.
inline tF32 EvalHermite(tF32 t, tF32 p0, tF32 p1, tF32 m0, tF32 m1) {
  tF32 t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * p0 + (t3 - 2 * t2 + t) * m0 + (-2 * t3 + 3 * t2) * p1 +
         (t3 - t2) * m1;
}
