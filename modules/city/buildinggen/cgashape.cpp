#include "modules/city/buildinggen/cgashape.hpp"

#include <cmath>

#include "math/quat.hpp"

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

namespace {

// The separating-axis test on B's axes in A's frame (R[i][j] = A_i . B_j) and the centres'
// offset in it, t; a and b are the half extents.
bool ObbOverlapInFrameOfA(const tF32 (&R)[3][3], const tF32 (&t)[3], const tF32* a, const tF32* b) {
  const tF32 eps = 1e-5f;
  tF32 AbsR[3][3];
  for (tU32 i = 0; i < 3; i++)
    for (tU32 j = 0; j < 3; j++) AbsR[i][j] = tAbs(R[i][j]) + eps;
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

}  // namespace

bool CgaObbOverlap(const tVector3& centreA, const tVector3 (&axesA)[3], const tVector3& halfA,
                   const tVector3& centreB, const tVector3 (&axesB)[3], const tVector3& halfB) {
  tF32 R[3][3];
  for (tU32 i = 0; i < 3; i++)
    for (tU32 j = 0; j < 3; j++) R[i][j] = tVector3::Dot(axesA[i], axesB[j]);
  const tVector3 d = centreB - centreA;
  const tF32 t[3] = {tVector3::Dot(d, axesA[0]), tVector3::Dot(d, axesA[1]),
                     tVector3::Dot(d, axesA[2])};
  return ObbOverlapInFrameOfA(R, t, &halfA.x, &halfB.x);
}

bool CgaAabbObbOverlap(const tVector3& centreA, const tVector3& halfA, const tVector3& centreB,
                       const tVector3 (&axesB)[3], const tVector3& halfB) {
  // The world axes' dot products are the components themselves (up to the sign of a zero,
  // which no comparison sees).
  tF32 R[3][3];
  for (tU32 i = 0; i < 3; i++)
    for (tU32 j = 0; j < 3; j++) R[i][j] = axesB[j][i];
  const tVector3 d = centreB - centreA;
  const tF32 t[3] = {d.x, d.y, d.z};
  return ObbOverlapInFrameOfA(R, t, &halfA.x, &halfB.x);
}

CgaShape::CgaShape()
    : parent(nullptr), input(nullptr), uvRemapFlag(0), uvRemap{0, 0, 0, 0}, unexpanded(1) {
  name[0] = 0;
  uvScope = scope;
}

void CgaScope::Translate(const tVector3& t) {
  const tVector3 d = axisX * t.x + axisY * t.y + axisZ * t.z;
  position += d;
  centre += d;
}

void CgaScope::Rotate(const tVector3& angles) {
  // qz * qy * qx: qx acts first; all three about the axes as they were before the call.
  const tQuat qx(axisX, angles.x), qy(axisY, angles.y), qz(axisZ, angles.z);
  tQuat q;
  qz.Multiply(qy, q);
  q.Multiply(qx, q);
  axisX = q.Rotate(axisX);
  axisY = q.Rotate(axisY);
  axisZ = q.Rotate(axisZ);
  UpdateCentre();
}

tU32 CgaScope::ComponentFaces(tI32 mode, CgaScope (&faces)[4]) const {
  const tVector3& P = position;
  const tVector3& s = size;
  auto face = [](CgaScope& f, const tVector3& sz, const tVector3& pos, const tVector3& x,
                 const tVector3& y, const tVector3& z) {
    f.size = sz;
    f.position = pos;
    f.axisX = x;
    f.axisY = y;
    f.axisZ = z;
    f.centre = pos + (x * sz.x + y * sz.y) * 0.5f;
  };
  if (mode == 0) {
    face(faces[0], tVector3(s.x, s.y, 0), P, axisX, axisY, axisZ);
    face(faces[1], tVector3(s.z, s.y, 0), P + axisX * s.x, axisZ, axisY, -axisX);
    face(faces[2], tVector3(s.z, s.y, 0), P + axisZ * s.z, -axisZ, axisY, axisX);
    face(faces[3], tVector3(s.x, s.y, 0), P + axisX * s.x + axisZ * s.z, -axisX, axisY, -axisZ);
    return 4;
  }
  if (mode == 1) {
    face(faces[0], tVector3(s.x, s.z, 0), P + axisY * s.y, axisX, axisZ, -axisY);
    return 1;
  }
  return 0;
}

void CgaScope::Corners(tVector3 (&c)[8]) const {
  const tVector3 x = axisX * size.x, y = axisY * size.y, z = axisZ * size.z;
  c[0] = position + z;
  c[1] = position;
  c[2] = position + x;
  c[3] = position + x + z;
  for (tU32 i = 0; i < 4; i++) c[i + 4] = c[i] + y;
}

CgaShape::~CgaShape() {
  // Iterative, same order as the recursive form: each child before its own children's turn,
  // children in order. A derived chain can be as deep as the shape budget.
  tArray<CgaShape*> stack;
  for (tU32 i = children.count; i-- > 0;) stack.Append(children[i]);
  children.Clear();
  while (stack.count) {
    CgaShape* s = stack[--stack.count];
    for (tU32 i = s->children.count; i-- > 0;) stack.Append(s->children[i]);
    s->children.Clear();
    delete s;
  }
}

void CgaShape::CountNodes(const CgaShape* shape, tU32& counter) {
  CgaVisitShapes(shape, [&counter](const CgaShape*) { counter++; });
}
