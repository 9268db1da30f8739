// Mesh selection operators: "Select cube", "Select random", "Select by normal", "Select mesh",
// "Set material" and "Delete faces". The selection is the selected flag and tag of each
// position and face; it travels down the stack because every exec starts from a copy.

#include <cmath>

#include "engine/material.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "system/random.hpp"

namespace {

constexpr tF32 kTwoPi = 6.2831855f;
constexpr tU32 kModeSet = 0, kModeAdd = 1;

tU8 ClampTag(tI32 tag) { return tU8(tag < 0 ? 0 : tag > 255 ? 255 : tag); }

// Marks one hit element: the flag by the mode, the tag from the operator.
template <class T>
void Hit(T& element, tU32 mode, tU8 tag) {
  ApplySelectionMode(&element.selected, mode);
  element.selectionTag = tag;
}

template <class T>
void ClearSelection(tArray<T>& elements) {
  for (T& e : elements) e.selected = 0, e.selectionTag = 0;
}

// The six inward planes of the transformed cube of corners +-0.5; false when the volume is
// degenerate (a Scale component 0 or not finite), which hits nothing.
bool MakeCubePlanes(const tVector3& translate, const tVector3& rotate, const tVector3& scale,
                    tPlane planes[6]) {
  for (tU32 a = 0; a < 3; ++a)
    if (!tIsFinite(scale[a]) || scale[a] == 0) return false;
  tMatrix4x4 m;
  m.Transformation(translate, tQuat(rotate * kTwoPi), scale, 0);
  tVector3 corner[8];
  for (tU32 i = 0; i < 8; ++i)
    corner[i] = tVector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f) * m;
  // Axis a with b, c such that e_b x e_c = e_a: the plane (p + e_c, p, p + e_b) faces +a.
  for (tU32 a = 0; a < 3; ++a) {
    const tU32 b = 1u << ((a + 1) % 3), c = 1u << ((a + 2) % 3), lo = 0, hi = 1u << a;
    planes[a * 2] = tPlane(corner[lo | c], corner[lo], corner[lo | b]);
    planes[a * 2 + 1] = tPlane(corner[hi | b], corner[hi], corner[hi | c]);
  }
  return true;
}

bool InsideCube(const tPlane planes[6], const tVector3& p) {
  for (tU32 i = 0; i < 6; ++i)
    if (!(planes[i].GetDistance(p) >= -1e-5f)) return false;
  return true;
}

// The face test of the face primitives: all corners (contains) or any corner (intersects)
// pass inside(position).
template <class F>
bool FaceHit(const tEditMesh& mesh, const tEditMesh::Face& face, bool all, F inside) {
  if (!mesh.IsFaceUsable(face)) return false;
  for (tU32 k = 0; k < face.cornerCount; ++k) {
    const bool in = inside(mesh.positions[face.positions[k]].position);
    if (all && !in) return false;
    if (!all && in) return true;
  }
  return all;
}

}  // namespace

bool PassesPositionFilter(const tEditMesh::Position& p, tI32 selection, tI32 tag) {
  // Clamped as the selectors clamp the tag they write, so a stored value past 255 finds them.
  const tU8 t = ClampTag(tag);
  if (t != 0 && t != p.selectionTag) return false;
  return selection == 0 || (selection == 1 && p.selected) || (selection == 2 && !p.selected);
}

void tMeshSelectCubeOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                            const tF32* scale, tI32 primitive, tI32 mode, tI32 tag,
                            tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tU32 m = tU32(mode);
  const tU8 t = ClampTag(tag);
  tPlane planes[6];
  const bool solid = MakeCubePlanes(tVector3(translate[0], translate[1], translate[2]),
                                    tVector3(rotate[0], rotate[1], rotate[2]),
                                    tVector3(scale[0], scale[1], scale[2]), planes);
  auto inside = [&](const tVector3& p) { return solid && InsideCube(planes, p); };
  if (primitive == 0) {
    for (tEditMesh::Position& p : r->positions) {
      if (inside(p.position))
        Hit(p, m, t);
      else if (m == kModeSet)
        p.selected = 0, p.selectionTag = 0;
    }
  } else if (primitive == 1 || primitive == 2) {
    for (tEditMesh::Face& f : r->faces) {
      if (m == kModeAdd && f.selectionTag != t) continue;
      if (FaceHit(*r, f, primitive == 1, inside))
        Hit(f, m, t);
      else if (m == kModeSet)
        f.selected = 0, f.selectionTag = 0;
    }
  }
}

void tMeshSelectRandomOp_Exec(tIOpResult** result, tF32 amount, tI32 primitive, tI32 mode, tI32 tag,
                              tI32 seed, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tU32 m = tU32(mode);
  const tU8 t = ClampTag(tag);
  tRandom random{tU32(seed)};
  auto select = [&](auto& elements) {
    if (m == kModeSet) ClearSelection(elements);
    for (auto& e : elements)
      if (random.NextFloat() <= amount) Hit(e, m, t);
  };
  if (primitive == 0)
    select(r->positions);
  else if (primitive == 1 || primitive == 2)  // Edge selects faces as Face does
    select(r->faces);
}

void tMeshSelectByNormalOp_Exec(tIOpResult** result, const tF32* normal, tF32 range,
                                tI32 withBackfaces, tI32 primitive, tI32 mode, tI32 tag,
                                tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tU32 m = tU32(mode);
  const tU8 t = ClampTag(tag);
  const tVector3 n = tVector3(normal[0], normal[1], normal[2]).Normalized();
  auto hits = [&](const tVector3& v) {
    const tF32 d = tVector3::Dot(v, n);
    return (withBackfaces || d >= 0) && 1 - tAbs(d) < range;
  };
  if (primitive == 0) {
    if (m == kModeSet) ClearSelection(r->positions);
    // Per wedge, so a position on several wedges is tested (and toggled) once for each.
    for (const tEditMesh::Wedge& w : r->wedges) {
      if (w.position >= r->positions.count || w.normal >= r->normals.count) continue;
      if (hits(r->normals[w.normal])) Hit(r->positions[w.position], m, t);
    }
  } else if (primitive == 1 || primitive == 2) {
    if (m == kModeSet) ClearSelection(r->faces);
    for (tEditMesh::Face& f : r->faces)
      if (hits(f.normal)) Hit(f, m, t);
  }
}

void tMeshSelectMeshOp_Exec(tIOpResult** result, tF32 inputIndex, tU32 count, tIOpResult* in0,
                            tIOpResult* in1, tIOpResult* in2, tIOpResult* in3, tIOpResult* in4,
                            tIOpResult* in5, tIOpResult* in6, tIOpResult* in7) {
  tIOpResult* const inputs[8] = {in0, in1, in2, in3, in4, in5, in6, in7};
  if (count > 8) count = 8;
  // NaN and negative values count as 0; past the inputs, the last one.
  tU32 index = inputIndex >= 1 ? (inputIndex < 8 ? tU32(inputIndex) : 7u) : 0u;
  if (count && index > count - 1) index = count - 1;
  CopyMeshInput(result, count ? inputs[index] : nullptr);
}

void tMeshSetMaterialOp_Exec(tIOpResult** result, tI32 applyOn, tI32 tag, tIOpResult* input,
                             tIOpResult* material) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  tMaterial* mat = GetLinkedMaterial(material);
  if (!mat) mat = &g_defaultMaterial;
  const tI32 t = ClampTag(tag);
  for (tEditMesh::Face& f : r->faces) {
    if (t != 0 && t != f.selectionTag) continue;
    if (applyOn == 0 || (applyOn == 1 && f.selected) || (applyOn == 2 && !f.selected))
      f.material = mat;
  }
}

void tMeshDeleteFacesOp_Exec(tIOpResult** result, tI32 tag, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tU8 t = ClampTag(tag);
  tArray<tU32> doomed;
  for (tU32 i = r->faces.count; i-- > 0;) {
    const tEditMesh::Face& f = r->faces[i];
    if (f.selected && (f.selectionTag == 0 || f.selectionTag == t)) doomed.Append(i);
  }
  if (doomed.count) r->RemoveFaces(doomed.Data(), doomed.count);
  r->UpdateBoundingBox();
}
