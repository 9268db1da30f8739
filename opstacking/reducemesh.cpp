// "ReduceMesh": quad edge rotations and the removal of the quads they collapse.

#include "opstacking/reducemesh.hpp"

#include <cstring>
#include <initializer_list>

#include "opstacking/opparams.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

bool IsRemoved(const tEditMesh::Face& f) { return GetReduceMeshMark(f) == kReduceMeshRemoved; }

// The corner of quad f whose wedge sits on position p, or 4.
tU32 FindCorner(const tEditMesh& mesh, const tEditMesh::Face& f, tU32 p) {
  for (tU32 k = 0; k < 4; ++k)
    if (f.wedges[k] < mesh.wedges.count && mesh.wedges[f.wedges[k]].position == p) return k;
  return 4;
}

}  // namespace

tU32 GetReduceMeshMark(const tEditMesh::Face& face) {
  tU32 mark;
  memcpy(&mark, &face.areaWeight, sizeof mark);
  return mark;
}

void SetReduceMeshMark(tEditMesh::Face& face, tU32 mark) {
  memcpy(&face.areaWeight, &mark, sizeof mark);
}

bool IsCollapsedQuad(const tEditMesh& mesh, const tEditMesh::Face& face) {
  if (face.cornerCount != 4) return false;
  tU32 p[4];
  for (tU32 k = 0; k < 4; ++k) {
    if (face.wedges[k] >= mesh.wedges.count) return false;
    p[k] = mesh.wedges[face.wedges[k]].position;
  }
  return p[0] == p[2] || p[1] == p[3];
}

void MarkCollapsedQuads(tEditMesh& mesh) {
  for (tEditMesh::Face& f : mesh.faces)
    if (IsCollapsedQuad(mesh, f)) SetReduceMeshMark(f, kReduceMeshRemoved);
}

tF32 RotateQuadEdge(tEditMesh& mesh, tU32 h) {
  if (h >= mesh.edges.count) return -1.0f;
  tEditMesh::Edge* E = mesh.edges.Data();
  const tU32 edgeCount = mesh.edges.count;
  const tI32 tw = E[h].twin;
  if (tw < 0 || tU32(tw) >= edgeCount) return -1.0f;
  const tU32 fi = E[h].face, gi = E[tU32(tw)].face;
  if (fi >= mesh.faces.count || gi >= mesh.faces.count || fi == gi) return -1.0f;
  tEditMesh::Face& F = mesh.faces[fi];
  tEditMesh::Face& G = mesh.faces[gi];
  if (IsRemoved(F) || IsRemoved(G)) return -1.0f;
  // The corner arithmetic below is modulo 4: beside a triangle or a larger face it would read
  // and write slots that are not corners of it.
  if (F.cornerCount != 4 || G.cornerCount != 4) return -1.0f;
  if (E[h].startWedge >= mesh.wedges.count) return -1.0f;
  const tU32 a = mesh.wedges[E[h].startWedge].position;
  const tU32 i = FindCorner(mesh, F, a), j = FindCorner(mesh, G, a);
  if (i == 4 || j == 4) return -1.0f;
  auto at = [](tU32 k) { return k & 3; };
  const tU32 fi0 = F.edges[i], fi1 = F.edges[at(i + 1)];
  const tU32 gj0 = G.edges[j], gjm = G.edges[at(j + 3)];
  for (tU32 e : {fi0, fi1, gj0, gjm})
    if (e >= edgeCount) return -1.0f;

  // Corners and start wedges.
  const tU32 gNext = G.wedges[at(j + 1)], fNextNext = F.wedges[at(i + 2)];
  F.wedges[at(i + 1)] = gNext;
  E[fi1].startWedge = gNext;
  G.wedges[j] = fNextNext;
  E[gj0].startWedge = fNextNext;

  // Twins, read before any change.
  const tI32 d = E[fi1].twin, e = E[gj0].twin;
  E[fi0].twin = e;
  E[gjm].twin = d;
  if (e >= 0 && tU32(e) < edgeCount) E[tU32(e)].twin = tI32(fi0);
  if (d >= 0 && tU32(d) < edgeCount) E[tU32(d)].twin = tI32(gjm);
  E[fi1].twin = tI32(gj0);
  E[gj0].twin = tI32(fi1);

  MarkCollapsedQuads(mesh);
  return 1.0f;
}

void tMeshReduceMeshOp_Exec(tIOpResult** result, tF32 /*epsilon: no tolerance is applied*/,
                            tI32 numIterations, tIOpResult* input) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  if (input) static_cast<tEditMesh&>(*mesh) = *static_cast<tMeshOpResult*>(input);
  mesh->UpdateEdges();
  for (tEditMesh::Face& f : mesh->faces) {
    if (f.cornerCount != 4)
      tWriteLog((tString("Error: No Quad face, number of verts in face != 4: ") +
                 tString::FromInt(f.cornerCount))
                    .c_str());
    SetReduceMeshMark(f, 0);
  }
  const tU32 repetitions = tOpClampCount(numIterations, 1, 255) - 1;
  for (tU32 r = 0; r < repetitions; ++r)
    for (tU32 h = 0; h < mesh->edges.count; ++h)
      if (RotateQuadEdge(*mesh, h) > 0) break;
  // The rotations moved wedges between corners; the corners' positions follow them (only the
  // slots that are corners of their face).
  for (tEditMesh::Face& f : mesh->faces) {
    const tU32 corners =
        f.cornerCount < tEditMesh::kMaxCorners ? f.cornerCount : tEditMesh::kMaxCorners;
    for (tU32 k = 0; k < corners; ++k)
      if (f.wedges[k] < mesh->wedges.count) f.positions[k] = mesh->wedges[f.wedges[k]].position;
  }
  // The last face fills each removed one's place, which is then visited again.
  bool removed = false;
  for (tU32 i = 0; i < mesh->faces.count;) {
    if (!IsRemoved(mesh->faces[i])) {
      ++i;
      continue;
    }
    mesh->faces[i] = mesh->faces[mesh->faces.count - 1];
    mesh->faces.Resize(mesh->faces.count - 1);
    removed = true;
  }
  // One compaction after all removals leaves the same arrays as one after each: it keeps the
  // order of what stays.
  if (removed) mesh->RemoveUnusedVertices();
  mesh->UpdateEdges();
  mesh->UpdateBoundingBox();
}
