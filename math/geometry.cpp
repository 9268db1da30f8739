/*
 * Computes box bounds, plane and ray hits, a frustum point test and cubic Bezier points. Boxes are
 * stored as centre and half size, so FromPoints and Merge work on minima and maxima and convert
 * back. Points are measured against planes by signed distance.
 */
#include "math/geometry.hpp"

#include <cstring>

void tAABB::FromPoints(const void* points, tU32 strideBytes, tU32 count) {
  // Starts inverted, so the first finite point replaces both bounds.
  tVector3 lo(tF32_MAX, tF32_MAX, tF32_MAX), hi(-tF32_MAX, -tF32_MAX, -tF32_MAX);
  const unsigned char* p = static_cast<const unsigned char*>(points);
  for (tU32 i = 0; i < count; i++, p += strideBytes) {
    tVector3 v;
    std::memcpy(&v, p, sizeof(v));
    lo.Min(v);
    hi.Max(v);
  }
  SetMinMax(lo, hi);
}

void tAABB::Merge(const tAABB& other) {
  // An empty box has minimum 1e30 and maximum -1e30, so the other box's bounds win.
  tVector3 hi = centre + halfSize, lo = centre - halfSize;
  hi.Max(other.centre + other.halfSize);
  lo.Min(other.centre - other.halfSize);
  centre = (hi + lo) * 0.5f;
  halfSize = (hi - lo) * 0.5f;
}

void tAABB::Transform(const tMatrix4x4& m) {
  // Absolute values give the farthest reach per output axis: half sizes (1, 2, 3) turned 90
  // degrees about z become (2, 1, 3). Collected in h because each axis reads the old halfSize.
  tVector3 h;
  for (int j = 0; j < 3; j++)
    h[j] = tAbs(m.m[0 * 4 + j] * halfSize.x) + tAbs(m.m[1 * 4 + j] * halfSize.y) +
           tAbs(m.m[2 * 4 + j] * halfSize.z);
  halfSize = h;
  centre *= m;
}

void tAABB::GetCorners(tVector3 out[8]) const {
  tVector3 lo = GetMin(), hi = GetMax();
  out[0].Set(lo.x, lo.y, lo.z);
  out[1].Set(hi.x, lo.y, lo.z);
  out[2].Set(hi.x, hi.y, lo.z);
  out[3].Set(lo.x, hi.y, lo.z);
  out[4].Set(lo.x, lo.y, hi.z);
  out[5].Set(hi.x, lo.y, hi.z);
  out[6].Set(hi.x, hi.y, hi.z);
  out[7].Set(lo.x, hi.y, hi.z);
}

tPlane::tPlane(const tVector3& p0, const tVector3& p1, const tVector3& p2) {
  // Swapping two points flips the normal and so exchanges front and behind.
  normal = tVector3::Cross(p2 - p1, p0 - p1);
  normal.Normalize();
  d = -tVector3::Dot(normal, p0);
}

tPlane::tPlane(const tVector3& point, const tVector3& normal_) : normal(normal_) {
  normal.Normalize();
  d = -tVector3::Dot(normal, point);
}

bool tPlane::IntersectSegment(const tVector3& p0, const tVector3& p1, tVector3* hit,
                              tF32* t) const {
  tF32 d0 = GetDistance(p0), d1 = GetDistance(p1);
  if (d0 == d1) return false;
  // Distances 3 and -1 give u = 0.75; ends strictly on one side give u outside 0..1.
  tF32 u = d0 / (d0 - d1);
  if (!(u >= 0 && u <= 1)) return false;
  if (hit) *hit = p0 + (p1 - p0) * u;
  if (t) *t = u;
  return true;
}

bool tRay::IntersectPlane(const tPlane& plane, tVector3* hit) const {
  tF32 den = tVector3::Dot(plane.normal, direction);
  if (!(tAbs(den) >= tEPSILON)) return false;
  tF32 t = -(tVector3::Dot(plane.normal, origin) + plane.d) / den;
  if (!(t >= 0)) return false;
  if (hit) *hit = GetPoint(t);
  return true;
}

bool tFrustumContains(const tVector3& p, const tVector4 planes[6]) {
  for (int i = 0; i < 6; i++) {
    const tVector4& q = planes[i];
    // Negated so that a NaN coordinate counts as outside.
    if (!(q.x * p.x + q.y * p.y + q.z * p.z + q.w >= -tEPSILON)) return false;
  }
  return true;
}

tF32 tTriangleArea2(const tVector3& p0, const tVector3& p1, const tVector3& p2) {
  return tVector3::Cross(p1 - p0, p2 - p0).Length();
}

void EvalCubicBezier(tF32 t, const tVector3& p0, const tVector3& p1, const tVector3& p2,
                     const tVector3& p3, tVector3& point, tVector3& tangent) {
  tF32 u = 1.0f - t;
  // Written before tangent reads the control points, so point must not alias one of them. At t = 0
  // the tangent is 3 * (p1 - p0).
  point = p0 * (u * u * u) + p1 * (3 * t * u * u) + p2 * (3 * t * t * u) + p3 * (t * t * t);
  tangent = p0 * (-3 * u * u) + p1 * (3 * u * u - 6 * t * u) + p2 * (6 * t * u - 3 * t * t) +
            p3 * (3 * t * t);
}
