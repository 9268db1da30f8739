// Mesh operators: the result's get-or-create, the shared helpers and the primitives "Plane",
// "Cube", "Torus", "Ring", "Sphere" and "Cylinder".

#include "opstacking/meshops.hpp"
#include "opstacking/opparams.hpp"

#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "system/memory.hpp"

namespace {

const tVector3 kZero(0, 0, 0);
constexpr tF32 kTwoPi = 6.2831855f;

}  // namespace

// ---- result and helpers ---------------------------------------------------------------------

tMeshOpResult* tMeshOpResult::GetOrCreate(tIOpResult** result) {
  // A failed allocation stops in the allocator with its message, so the slot is never left
  // empty.
  if (!*result) return tGetOrCreateOpResult<tMeshOpResult>(result, "meshops", __LINE__);
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(*result);
  mesh->Empty();
  return mesh;
}

tMeshOpResult* CopyMeshInput(tIOpResult** result, tIOpResult* input) {
  tMeshOpResult* r = tMeshOpResult::GetOrCreate(result);
  if (input) r->Merge(*static_cast<tMeshOpResult*>(input), tMatrix4x4());
  return r;
}

void AddTransformedGrid(tIOpResult** result, const tVector3& rotation, const tVector3& translation,
                        const tVector2& size, tU32 sx, tU32 sy, tMaterial* material) {
  const tQuat q(rotation);
  tMatrix4x4 m(q);
  m.Translate(translation);
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(*result);
  const tU32 first = mesh->positions.count;
  mesh->AddGrid(sx, sy, size, material);
  for (tU32 i = first; i < mesh->positions.count; ++i) {
    tVector3& p = mesh->positions[i].position;
    p = p * m;
  }
}

tU32 GetPixelOrBlack(const tU32* pixels, tI32 width, tI32 height, tI32 x, tI32 y) {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0xFF000000u;
  return pixels[tU64(y) * tU64(width) + tU64(x)];
}

void ApplySelectionMode(tU8* selected, tU32 mode) {
  switch (mode) {
    case 0:
    case 1:
      *selected = 1;
      break;
    case 2:
      *selected = 0;
      break;
    case 3:
      *selected = *selected == 0 ? 1 : 0;
      break;
    default:
      break;
  }
}

tMaterial* GetLinkedMaterial(tIOpResult* materialResult) {
  return materialResult ? static_cast<tMatOpResult*>(materialResult) : nullptr;
}

// ---- primitives -----------------------------------------------------------------------------

void tMeshPlaneOp_Exec(tIOpResult** result, tVector2 size, tPoint segments, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  size.Set(tOpFiniteOr0(size.x), tOpFiniteOr0(size.y));
  mesh->AddGrid(tOpClampCount(segments.x, 1, 512), tOpClampCount(segments.y, 1, 512), size,
                GetLinkedMaterial(material));
  // Every normal is already up: no normal update, no edges.
  mesh->boundingBox.halfSize.Set(tAbs(size.x) * 0.5f, 0, tAbs(size.y) * 0.5f);
  mesh->boundingBox.centre.Zero();
}

void tMeshCubeOp_Exec(tIOpResult** result, const tF32* sizeIn, const tI32* segmentsIn,
                      tI32 /*uvMapping: every side keeps its own 0..1*/, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tMaterial* mat = GetLinkedMaterial(material);
  const tVector3 size(tOpFiniteOr0(sizeIn[0]), tOpFiniteOr0(sizeIn[1]), tOpFiniteOr0(sizeIn[2]));
  const tU32 sx = tOpClampCount(segmentsIn[0], 1, 512), sy = tOpClampCount(segmentsIn[1], 1, 512),
             sz = tOpClampCount(segmentsIn[2], 1, 512);
  mesh->Reserve(2 * ((sx + 1) * (sy + 1) + (sy + 1) * (sz + 1) + (sx + 1) * (sz + 1)),
                2 * (sx * sy + sy * sz + sx * sz));
  const tF32 halfPi = 1.5707964f, pi = 3.1415927f;
  struct Side {
    tVector3 rotation, translation;
    tVector2 size;
    tU32 sx, sy;
  };
  const Side sides[6] = {
      {tVector3(halfPi, 0, 0), tVector3(0, 0, size.z / 2), tVector2(size.x, size.y), sx, sy},
      {tVector3(-halfPi, 0, 0), tVector3(0, 0, -size.z / 2), tVector2(size.x, size.y), sx, sy},
      {tVector3(0, 0, -halfPi), tVector3(size.x / 2, 0, 0), tVector2(size.y, size.z), sy, sz},
      {tVector3(0, 0, halfPi), tVector3(-size.x / 2, 0, 0), tVector2(size.y, size.z), sy, sz},
      {tVector3(0, 0, 0), tVector3(0, size.y / 2, 0), tVector2(size.x, size.z), sx, sz},
      {tVector3(pi, 0, 0), tVector3(0, -size.y / 2, 0), tVector2(size.x, size.z), sx, sz},
  };
  for (const Side& s : sides)
    AddTransformedGrid(result, s.rotation, s.translation, s.size, s.sx, s.sy, mat);
  mesh->WeldPositions(mesh->GetWeldEpsilon());
  mesh->RemoveUnusedVertices();
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

void tMeshTorusOp_Exec(tIOpResult** result, tF32 radius, tF32 thickness, tF32 phase, tF32 angle,
                       tPoint segments, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tMaterial* mat = GetLinkedMaterial(material);
  const tU32 sx = tOpClampCount(segments.x, 3, 512), sy = tOpClampCount(segments.y, 3, 512);
  radius = tOpFiniteOr0(radius);
  thickness = tOpFiniteOr0(thickness);
  phase = tOpFiniteOr0(phase);
  angle = tOpFiniteOr0(angle);
  // A full ring closes on its first row; an open one has a row of its own at each end.
  const tU32 rows = angle < 1 ? sy + 1 : sy;
  const tU32 row = sx + 1;  // wedges per row: the seam column at u = 1 has its own
  mesh->Reserve((sy + 1) * row, sx * sy);
  for (tU32 i = 0; i < rows; ++i) {
    const tF32 phi = (tF32(i) * kTwoPi / tF32(sy)) * angle;
    const tF32 cp = tCos(phi), sp = tSin(phi);
    for (tU32 j = 0; j < sx; ++j) {
      const tF32 theta = tF32(j) * kTwoPi / tF32(sx) + phase * kTwoPi;
      const tF32 r = radius + thickness * tCos(theta);
      mesh->AddPosition(tVector3(r * cp, thickness * tSin(theta), -r * sp));
      mesh->AddNormal(kZero);
    }
  }
  const tU32 positionCount = rows * sx;
  for (tU32 i = 0; i <= sy; ++i)
    for (tU32 j = 0; j <= sx; ++j) {
      const tU32 t =
          mesh->AddTexCoord(tVector2(tF32(j) / tF32(sx), tF32(i) / tF32(sy)), tOPAQUE_WHITE);
      const tU32 p = (i * sx + (j < sx ? j : 0)) % positionCount;
      mesh->AddWedge(p, p, t);
    }
  for (tU32 i = 0; i < sy; ++i)
    for (tU32 j = 0; j < sx; ++j) {
      const tU32 w = i * row + j;
      mesh->AddQuad(w + 1, w, w + row, w + row + 1, mat);
    }
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

void tMeshRingOp_Exec(tIOpResult** result, tF32 radius, tF32 width, tI32 segments, tI32 edges,
                      tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tMaterial* mat = GetLinkedMaterial(material);
  const tU32 s = tOpClampCount(segments, 1, 512), e = tOpClampCount(edges, 3, 512);
  radius = tOpFiniteOr0(radius);
  width = tOpFiniteOr0(width);
  mesh->Reserve((s + 1) * (e + 1), s * e);
  for (tU32 i = 0; i <= s; ++i) {
    const tF32 r = radius + width * tF32(i) / tF32(s);
    for (tU32 j = 0; j <= e; ++j) {
      const tU32 t =
          mesh->AddTexCoord(tVector2(tF32(i) / tF32(s), tF32(j) / tF32(e)), tOPAQUE_WHITE);
      if (j < e) {
        const tF32 a = kTwoPi * tF32(j) / tF32(e);
        const tU32 p = mesh->AddPosition(tVector3(-tSin(a) * r, 0, tCos(a) * r));
        mesh->AddWedge(p, mesh->AddNormal(kZero), t);
      } else {
        // The closing column: the row's first position.
        mesh->AddWedge(i * e, mesh->normals.count - 1, t);
      }
    }
  }
  const tU32 row = e + 1;
  for (tU32 i = 0; i < s; ++i)
    for (tU32 j = 0; j < e; ++j) {
      const tU32 w = row * i + j;
      mesh->AddQuad(w, w + 1, w + row + 1, w + row, mat);
    }
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

void tMeshSphereOp_Exec(tIOpResult** result, tF32 radius, tPoint segments, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tMaterial* mat = GetLinkedMaterial(material);
  const tU32 sx = tOpClampCount(segments.x, 3, 256), sy = tOpClampCount(segments.y, 3, 256);
  radius = tOpFiniteOr0(radius);
  const tU32 c = sx + 1;
  mesh->Reserve((sy + 1) * c, sx * sy);
  // Every row turns through the same angles.
  tF32 sinPhi[256], cosPhi[256];
  for (tU32 j = 0; j < sx; ++j) {
    const tF32 phi = (tF32(j) / tF32(sx)) * kTwoPi;
    sinPhi[j] = tSin(phi);
    cosPhi[j] = tCos(phi);
  }
  // The weld (1e-5 of the largest side) merges each pole's sx positions into its first and
  // nothing else: the closest other positions, neighbours in the rows next to the poles, lie
  // about 2 sin^2(pi / 256) = 3e-4 of the radius apart on the largest axis at 256 segments,
  // and more at fewer. So for radii well inside the float range each pole gets one position
  // (its first column's) right away, which is exactly the weld's result. Other radii (0, the
  // smallest, the largest) go through the weld itself: there rounding may merge more.
  const tF32 size = tAbs(radius);
  const bool polesOnly = size >= 1e-30f && size <= 1e30f;
  for (tU32 i = 0; i <= sy; ++i) {
    const tF32 theta = (tF32(i) / tF32(sy)) * tPI;
    const tF32 st = tSin(theta), ct = tCos(theta);
    const bool pole = i == 0 || i == sy;
    for (tU32 j = 0; j < sx; ++j) {
      const tU32 n = mesh->AddNormal(kZero);
      const tU32 t =
          mesh->AddTexCoord(tVector2(tF32(i) / tF32(sy), tF32(j) / tF32(sx)), tOPAQUE_WHITE);
      const tU32 p = polesOnly && pole && j > 0
                         ? mesh->wedges[i * c].position
                         : mesh->AddPosition(tVector3(radius * st * sinPhi[j], radius * ct,
                                                      radius * st * cosPhi[j]));
      mesh->AddWedge(p, n, t);
    }
    const tEditMesh::Wedge first = mesh->wedges[i * c];
    mesh->AddWedge(first.position, first.normal,
                   mesh->AddTexCoord(tVector2(tF32(i) / tF32(sy), 1), tOPAQUE_WHITE));
  }
  // Welding before the faces exist gives the same mesh as welding after (a face takes each
  // corner's position from its wedge) without renumbering every face.
  if (!polesOnly) mesh->WeldPositions(mesh->GetWeldEpsilon());
  for (tU32 s = 0; s < sx; ++s) {
    mesh->AddTriangle(s, c + s, c + s + 1, mat);
    mesh->AddTriangle((sy - 1) * c + s + 1, (sy - 1) * c + s, sy * c + s, mat);
    for (tU32 r = 1; r + 1 < sy; ++r)
      mesh->AddQuad((r + 1) * c + s, (r + 1) * c + s + 1, r * c + s + 1, r * c + s, mat);
  }
  mesh->UpdateNormals(true);
  // The layout starts by taking the box of all positions, which is the sphere's box.
  mesh->LayoutUV(tVector2(1, 1), 1, false, false, 0, false);
}

void tMeshCylinderOp_Exec(tIOpResult** result, tF32 radius, tF32 height, tF32 constriction,
                          tI32 segments, tI32 edges, tI32 closeness, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tMaterial* mat = GetLinkedMaterial(material);
  const tU32 s = tOpClampCount(segments, 1, 256), e = tOpClampCount(edges, 3, 256);
  radius = tOpFiniteOr0(radius);
  height = tOpFiniteOr0(height);
  constriction = tOpFiniteOr0(constriction);
  const bool top = closeness & 1, bottom = closeness & 2;
  const tU32 caps = (top ? 1 : 0) + (bottom ? 1 : 0);
  mesh->Reserve((s + 1) * (e + 1) + caps * (e + 1), s * e + caps * e);
  for (tU32 i = 0; i <= s; ++i) {
    const tF32 r = radius + (tF32(i) / tF32(s)) * (radius * constriction - radius);
    const tF32 y = tF32(i) * height / tF32(s) - height / 2;
    for (tU32 j = 0; j < e; ++j) {
      const tF32 a = tF32(j) * kTwoPi / tF32(e);
      mesh->AddPosition(tVector3(tCos(a) * r, y, tSin(a) * r));
      mesh->AddNormal(kZero);
    }
  }
  for (tU32 i = 0; i <= s; ++i)
    for (tU32 j = 0; j <= e; ++j)
      mesh->AddTexCoord(tVector2(tF32(i) / tF32(s), tF32(j) / tF32(e)), tOPAQUE_WHITE);
  for (tU32 i = 0; i <= s; ++i)
    for (tU32 j = 0; j <= e; ++j) {
      const tU32 p = i * e + (j < e ? j : 0);
      mesh->AddWedge(p, p, i * (e + 1) + j);
    }
  const tU32 row = e + 1;
  for (tU32 i = 0; i < s; ++i)
    for (tU32 j = 0; j < e; ++j) {
      const tU32 w = i * row + j;
      mesh->AddQuad(w, w + row, w + row + 1, w + 1, mat);
    }
  // A cap: a centre and a ring of wedges over the rim positions, with coordinates on the
  // unit disc; the bottom faces down, the top up.
  auto cap = [&](tF32 y, tU32 rim, bool up) {
    const tU32 centre =
        mesh->AddVertex(tVector3(0, y, 0), kZero, tVector2(0.5f, 0.5f), tOPAQUE_WHITE);
    for (tU32 j = 0; j < e; ++j) {
      const tF32 a = tF32(j) * kTwoPi / tF32(e);
      const tU32 t =
          mesh->AddTexCoord(tVector2((tCos(a) + 1) / 2, (tSin(a) + 1) / 2), tOPAQUE_WHITE);
      mesh->AddWedge(rim + j, mesh->AddNormal(kZero), t);
    }
    for (tU32 k = 1; k <= e; ++k) {
      const tU32 previous = centre + k, next = centre + 1 + k % e;
      if (up)
        mesh->AddTriangle(next, previous, centre, mat);
      else
        mesh->AddTriangle(centre, previous, next, mat);
    }
  };
  if (bottom) cap(-height / 2, 0, false);
  if (top) cap(height / 2, s * e, true);
  mesh->UpdateBoundingBox();
  mesh->UpdateNormals(true);
}
