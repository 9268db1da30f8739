#include "modules/city/buildinggen/cgashape.hpp"

#include <cmath>

CgaScope::CgaScope()
    : size(1, 1, 1), position(0, 0, 0), axisX(1, 0, 0), axisY(0, 1, 0), axisZ(0, 0, 1) {
  UpdateCentre();
}

CgaScope CgaScope::FromBox(const tVector3& size, const tVector3& position) {
  CgaScope s;
  s.size = size;
  s.position = position;
  s.UpdateCentre();
  return s;
}

void CgaScope::UpdateCentre() {
  centre = position + (axisX * size.x + axisY * size.y + axisZ * size.z) * 0.5f;
}

bool CgaScope::IsFinite() const {
  const tF32* v = &size.x;
  for (tU32 i = 0; i < 18; i++)
    if (!std::isfinite(v[i])) return false;
  return true;
}

tI32 CgaScope::Overlaps(const CgaScope& a, const CgaScope& b) {
  const tVector3 axesA[3] = {a.axisX, a.axisY, a.axisZ};
  const tVector3 axesB[3] = {b.axisX, b.axisY, b.axisZ};
  return CgaObbOverlap(a.centre, axesA, a.size * 0.5f, b.centre, axesB, b.size * 0.5f) ? 0 : 2;
}

bool CgaObbOverlap(const tVector3& centreA, const tVector3 (&axesA)[3], const tVector3& halfA,
                   const tVector3& centreB, const tVector3 (&axesB)[3], const tVector3& halfB) {
  const tF32 eps = 1e-5f;
  tF32 R[3][3], AbsR[3][3];
  for (tU32 i = 0; i < 3; i++)
    for (tU32 j = 0; j < 3; j++) {
      R[i][j] = tVector3::Dot(axesA[i], axesB[j]);
      AbsR[i][j] = tAbs(R[i][j]) + eps;
    }
  const tVector3 d = centreB - centreA;
  const tF32 t[3] = {tVector3::Dot(d, axesA[0]), tVector3::Dot(d, axesA[1]),
                     tVector3::Dot(d, axesA[2])};
  const tF32* a = &halfA.x;
  const tF32* b = &halfB.x;
  // The axes of A, then those of B.
  for (tU32 i = 0; i < 3; i++) {
    tF32 rb = b[0] * AbsR[i][0] + b[1] * AbsR[i][1] + b[2] * AbsR[i][2];
    if (tAbs(t[i]) > a[i] + rb) return false;
  }
  for (tU32 j = 0; j < 3; j++) {
    tF32 ra = a[0] * AbsR[0][j] + a[1] * AbsR[1][j] + a[2] * AbsR[2][j];
    tF32 tj = t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j];
    if (tAbs(tj) > ra + b[j]) return false;
  }
  // The nine cross products A_i x B_j.
  for (tU32 i = 0; i < 3; i++) {
    const tU32 i1 = (i + 1) % 3, i2 = (i + 2) % 3;
    for (tU32 j = 0; j < 3; j++) {
      const tU32 j1 = (j + 1) % 3, j2 = (j + 2) % 3;
      tF32 ra = a[i1] * AbsR[i2][j] + a[i2] * AbsR[i1][j];
      tF32 rb = b[j1] * AbsR[i][j2] + b[j2] * AbsR[i][j1];
      tF32 tl = t[i2] * R[i1][j] - t[i1] * R[i2][j];
      if (tAbs(tl) > ra + rb) return false;
    }
  }
  return true;
}

CgaShape::CgaShape()
    : parent(nullptr), input(nullptr), uvRemapFlag(0), uvRemap{0, 0, 0, 0}, unexpanded(1) {
  name[0] = 0;
  uvScope = scope;
}

CgaShape::~CgaShape() {
  for (CgaShape* c : children) delete c;
}
