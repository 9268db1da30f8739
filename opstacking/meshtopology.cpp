// Mesh topology and attribute operators: "Extrude", "Triangulate", "Insideout", "Merge", "Flat
// shade", "Color", "Options UV" and "Layout UV". Each copies its input (or, for Merge, all of
// them) into its result and rebuilds what it changes.

#include <cstdarg>
#include <cstring>

#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"

namespace {

const tVector3 kZero(0, 0, 0);

// One extrusion segment over the selected faces of m.
class tExtrudeSegment {
 public:
  tExtrudeSegment(tEditMesh& m, tF32 step, const tMatrix3x3& a, bool individual)
      : m_mesh(m), m_step(step), m_a(a), m_individual(individual) {}

  void Run() {
    tEditMesh& m = m_mesh;
    m.GetPositionNormals(m_normals);
    m.UpdateEdges();
    for (tEditMesh::Position& p : m.positions) p.scratch = 0;
    Classify();
    Direction();
    MoveInside();
    Reattach();
    m.UpdateNormals(true);
  }

 private:
  bool Selected(tU32 face) const {
    const tEditMesh::Face& f = m_mesh.faces[face];
    return f.selected && f.edges[0] != tEditMesh::kNone;
  }
  tU32 StartPosition(tU32 edge) const {
    return m_mesh.wedges[m_mesh.edges[edge].startWedge].position;
  }

  // Border edges: those of a selected face whose twin's face is not selected. Edges without a
  // twin (open borders of the mesh) are none: nothing is built along them.
  void Classify() {
    tEditMesh& m = m_mesh;
    m_border.Resize(m.edges.count);
    if (m_border.count) memset(m_border.Data(), 0, m_border.count);
    for (tU32 i = 0; i < m.faces.count; ++i) {
      if (!Selected(i)) continue;
      const tEditMesh::Face& f = m.faces[i];
      bool border = false;
      for (tU32 k = 0; k < f.cornerCount; ++k) {
        const tU32 e = f.edges[k];
        const tI32 t = m.edges[e].twin;
        if (t < 0 || Selected(m.edges[tU32(t)].face)) continue;
        m_border[e] = 1;
        m_borderEdges.Append(e);
        border = true;
      }
      (border ? m_borderFaces : m_innerFaces).Append(i);
    }
    // Positions the selection's border runs through get new positions; the others move.
    m_onBorder.Resize(m.positions.count);
    if (m_onBorder.count) memset(m_onBorder.Data(), 0, m_onBorder.count);
    for (tU32 e : m_borderEdges) {
      m_onBorder[StartPosition(e)] = 1;
      m_onBorder[m.wedges[m.edges[e].endWedge].position] = 1;
    }
  }

  void Direction() {
    tVector3 sum;
    for (tU32 i : m_innerFaces) sum += m_mesh.faces[i].normal;
    for (tU32 i : m_borderFaces) sum += m_mesh.faces[i].normal;
    const tF32 length = sum.Length();
    m_direction = length > 0 && tIsFinite(length) ? sum * (1.0f / length) : kZero;
  }

  // (p + step d) A, or p where that leaves the float range.
  tVector3 Moved(tU32 position) const {
    const tVector3& p = m_mesh.positions[position].position;
    const tVector3& d =
        m_individual && position < m_normals.count ? m_normals[position] : m_direction;
    const tVector3 q = (p + d * m_step) * m_a;
    return tIsFinite(q) ? q : p;
  }

  // Every position of a selected face off the selection's border moves once: the corners of
  // inner faces and also those of border faces that no border edge touches (the middle of a
  // selected patch, a corner on the mesh's open border).
  void MoveInside() {
    tEditMesh& m = m_mesh;
    auto move = [&](tU32 face) {
      const tEditMesh::Face& f = m.faces[face];
      for (tU32 k = 0; k < f.cornerCount; ++k) {
        tEditMesh::Position& p = m.positions[f.positions[k]];
        if (p.scratch || m_onBorder[f.positions[k]]) continue;
        p.position = Moved(f.positions[k]);
        p.scratch = 1;
      }
    };
    for (tU32 i : m_innerFaces) move(i);
    for (tU32 i : m_borderFaces) move(i);
  }

  // A new position (P + step d) A under a new wedge with the texture coordinate of the wedge
  // moved by 0.001, its colour and a zero normal.
  tU32 NewWedge(tU32 oldWedge, tU32 position) {
    tEditMesh& m = m_mesh;
    const tEditMesh::TexCoord t = m.texCoords[m.wedges[oldWedge].texCoord];
    const tU32 tc = m.AddTexCoord(tVector2(t.u + 0.001f, t.v + 0.001f), t.colour);
    return m.AddWedge(position, m.AddNormal(kZero), tc);
  }
  tU32 NewPosition(tU32 from) { return m_mesh.AddPosition(Moved(from)); }

  // The fan of selected faces around the corner's position, walked forwards from the corner's
  // own edge, ends at a border edge leaving the position (whose new position the corner
  // takes), at the mesh's open border, or back at the start; that end names the fan.
  tU32 FanEnd(tU32 edge) const {
    const tEditMesh& m = m_mesh;
    const tU32 position = StartPosition(edge);
    tU32 lowest = edge;
    for (tU32 e = edge, steps = 0; steps <= m.edges.count; ++steps) {
      if (m_border[e]) return e;
      const tI32 t = m.edges[e].twin;
      if (t < 0) return e;
      const tU32 next = m.edges[tU32(t)].next;
      if (StartPosition(next) != position || !Selected(m.edges[next].face)) return e;
      if (next == edge) return lowest;
      e = next;
      lowest = e < lowest ? e : lowest;
    }
    return lowest;
  }

  void Reattach() {
    tEditMesh& m = m_mesh;
    // One new position per border edge start, in list order, under the mapped wedge.
    tArray<tU32> fanWedge, fanPosition;  // per fan end edge
    fanWedge.Resize(m.edges.count);
    fanPosition.Resize(m.edges.count);
    if (m.edges.count) {
      memset(fanWedge.Data(), 0xFF, m.edges.count * sizeof(tU32));
      memset(fanPosition.Data(), 0xFF, m.edges.count * sizeof(tU32));
    }
    for (tU32 e : m_borderEdges) {
      const tU32 a = m.edges[e].startWedge;
      fanPosition[e] = NewPosition(m.wedges[a].position);
      fanWedge[e] = NewWedge(a, fanPosition[e]);
    }
    // Every corner of a selected face on the selection's border takes its fan's position: the
    // border edge's mapped wedge when it holds the edge's start wedge, else a wedge of its own.
    // The new wedge per corner, by the corner's edge; kNone where the corner stays.
    tArray<tU32> mapped;
    mapped.Resize(m.edges.count);
    if (mapped.count) memset(mapped.Data(), 0xFF, mapped.count * sizeof(tU32));
    tArray<tU32> corners;  // face << 3 | corner of every corner that changes
    for (tU32 list = 0; list < 2; ++list) {
      const tArray<tU32>& faces = list ? m_borderFaces : m_innerFaces;
      for (tU32 i : faces) {
        const tU32 count = m.faces[i].cornerCount;
        for (tU32 k = 0; k < count; ++k) {
          const tU32 p = m.faces[i].positions[k];
          if (!m_onBorder[p]) continue;
          const tU32 e = m.faces[i].edges[k];
          const tU32 end = FanEnd(e);
          const tU32 w = m.faces[i].wedges[k];
          tU32 nw;
          if (fanWedge[end] != tEditMesh::kNone && m.edges[end].startWedge == w) {
            nw = fanWedge[end];
          } else {
            if (fanPosition[end] == tEditMesh::kNone) fanPosition[end] = NewPosition(p);
            nw = NewWedge(w, fanPosition[end]);
          }
          corners.Append(i << 3 | k);
          mapped[e] = nw;
        }
      }
    }
    // The side walls read the old corners: they are taken before the corners change.
    struct tWall {
      tU32 w[4];
      tMaterial* material;
    };
    tArray<tWall> walls;
    auto newWedgeOf = [&](tU32 face, tU32 corner) {
      const tU32 w = mapped[m.faces[face].edges[corner]];
      return w != tEditMesh::kNone ? w : m.faces[face].wedges[corner];
    };
    for (tU32 e : m_borderEdges) {
      const tEditMesh::Edge& edge = m.edges[e];
      const tEditMesh::Face& f = m.faces[edge.face];
      tU32 k = 0;
      while (f.edges[k] != e) ++k;
      const tU32 next = k + 1 < f.cornerCount ? k + 1 : 0;
      walls.Append(tWall{
          {edge.startWedge, edge.endWedge, newWedgeOf(edge.face, next), newWedgeOf(edge.face, k)},
          f.material});
    }
    for (tU32 c : corners) {
      tEditMesh::Face& f = m.faces[c >> 3];
      const tU32 k = c & 7, w = mapped[f.edges[k]];
      f.wedges[k] = w;
      f.positions[k] = m.wedges[w].position;
    }
    for (const tWall& w : walls) m.AddFace(w.w, 4, w.material);
  }

  tEditMesh& m_mesh;
  const tF32 m_step;
  const tMatrix3x3 m_a;
  const bool m_individual;
  tArray<tVector3> m_normals;  // per position
  tArray<tU8> m_border;        // per edge
  tArray<tU8> m_onBorder;      // per position
  tArray<tU32> m_borderEdges, m_borderFaces, m_innerFaces;
  tVector3 m_direction;
};

}  // namespace

void tMeshExtrudeOp_Exec(tIOpResult** result, tF32 length, const tF32* scale, const tF32* rotate,
                         tI32 segments, tI32 direction, tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  const tU32 count = tU32(segments < 1 ? 1 : segments > 255 ? 255 : segments);
  if (!tIsFinite(length)) length = 0;
  // A = S R for row vectors: scale first, then turn, about the origin.
  tMatrix3x3 a = tQuat(tVector3(rotate[0], rotate[1], rotate[2])).ToMatrix3x3();
  for (tU32 r = 0; r < 3; ++r)
    for (tU32 c = 0; c < 3; ++c) a.m[r * 3 + c] *= scale[r];
  const tF32 step = length / tF32(count);
  for (tU32 i = 0; i < count; ++i) tExtrudeSegment(*mesh, step, a, direction == 1).Run();
  mesh->UpdateBoundingBox();
}

void tMeshTriangulateOp_Exec(tIOpResult** result, tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  mesh->Triangulate();
  mesh->WeldPositions(1e-5f);
}

void tMeshInsideoutOp_Exec(tIOpResult** result, tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  for (tEditMesh::Position& p : mesh->positions) p.position = -p.position;
  mesh->UpdateBoundingBox();
  mesh->UpdateNormals(true);
}

void tMeshMergeOp_Exec(tIOpResult** result, tU32 count, ...) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  if (count > kOpMaxInputs) count = kOpMaxInputs;
  va_list args;
  va_start(args, count);
  const tMatrix4x4 identity;
  for (tU32 i = 0; i < count; ++i) {
    tIOpResult* input = va_arg(args, tIOpResult*);
    if (input) mesh->Merge(*static_cast<tMeshOpResult*>(input), identity);
  }
  va_end(args);
}

void tMeshFlatShadeOp_Exec(tIOpResult** result, tF32 smoothness, tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  if (!input) return;
  if (!tIsFinite(smoothness)) smoothness = 0;
  // The smoothed copy: one normal per position, then full normals.
  tEditMesh q(*mesh);
  q.normals.Resize(q.positions.count);
  if (q.normals.count)
    memset(static_cast<void*>(q.normals.Data()), 0, q.normals.count * sizeof(tVector3));
  for (tEditMesh::Wedge& w : q.wedges) w.normal = w.position;
  q.UpdateNormals(true);
  if (tAbs(smoothness - 1) < 1e-5f) {
    static_cast<tEditMesh&>(*mesh) = q;
    return;
  }
  // The smooth normal of a position: Q's position normal, the same at every corner. Q keeps
  // the faces in order but may have dropped unused positions, so it is found through them.
  tArray<tVector3> qNormals, smooth;
  q.GetPositionNormals(qNormals);
  smooth.Resize(mesh->positions.count);
  if (smooth.count) memset(static_cast<void*>(smooth.Data()), 0, smooth.count * sizeof(tVector3));
  for (tU32 i = 0; i < mesh->faces.count && i < q.faces.count; ++i) {
    const tEditMesh::Face &f = mesh->faces[i], &g = q.faces[i];
    for (tU32 k = 0; k < f.cornerCount && k < tEditMesh::kMaxCorners; ++k)
      if (f.positions[k] < smooth.count && g.positions[k] < qNormals.count)
        smooth[f.positions[k]] = qNormals[g.positions[k]];
  }
  // One normal and wedge per corner: the face normal blended towards the smooth one.
  tArray<tEditMesh::Wedge> old;
  tEditMesh::SwapArrays(old, mesh->wedges);
  mesh->normals.Clear();
  for (tEditMesh::Face& f : mesh->faces) {
    for (tU32 k = 0; k < f.cornerCount && k < tEditMesh::kMaxCorners; ++k) {
      if (f.wedges[k] >= old.count) {
        f.wedges[k] = tEditMesh::kNone;
        continue;
      }
      const tEditMesh::Wedge& w = old[f.wedges[k]];
      const tVector3 s = f.positions[k] < smooth.count ? smooth[f.positions[k]] : f.normal;
      const tU32 n = mesh->AddNormal(f.normal + (s - f.normal) * smoothness);
      f.wedges[k] = mesh->AddWedge(w.position, n, w.texCoord);
    }
  }
}

void tMeshColorOp_Exec(tIOpResult** result, tU32 color, tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  const tColor c = tColor::FromPacked(color);
  for (tEditMesh::TexCoord& t : mesh->texCoords) t.colour = c;
}

void tMeshOptionsUVOp_Exec(tIOpResult** result, tVector2 scaleUV, tVector2 scrollUV, tI32 selection,
                           tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  for (tEditMesh::Wedge& w : mesh->wedges) w.scratch = 0;
  for (const tEditMesh::Face& f : mesh->faces) {
    const bool passes =
        selection == 0 || (selection == 1 && f.selected) || (selection == 2 && !f.selected);
    if (!passes) continue;
    for (tU32 k = 0; k < f.cornerCount && k < tEditMesh::kMaxCorners; ++k)
      if (f.wedges[k] < mesh->wedges.count) mesh->wedges[f.wedges[k]].scratch = 1;
  }
  // A coordinate that several flagged wedges share moves once.
  tArray<tU8> done;
  done.Resize(mesh->texCoords.count);
  if (done.count) memset(done.Data(), 0, done.count);
  for (const tEditMesh::Wedge& w : mesh->wedges) {
    if (!w.scratch || w.texCoord >= done.count || done[w.texCoord]) continue;
    done[w.texCoord] = 1;
    tEditMesh::TexCoord& t = mesh->texCoords[w.texCoord];
    t.u = t.u * scaleUV.x + scrollUV.x;
    t.v = t.v * scaleUV.y + scrollUV.y;
  }
}

void tMeshLayoutUVOp_Exec(tIOpResult** result, tVector2 uvScale, tI32 mode, tI32 flipUV,
                          tI32 flipAxis, tI32 nonNormalized, tI32 recalculateNormals,
                          tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  mesh->LayoutUV(uvScale, tU32(mode), recalculateNormals != 0, flipUV != 0, tU32(flipAxis),
                 nonNormalized != 0);
}
