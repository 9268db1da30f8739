// "ReduceMesh": the log of faces that are not quads, one rotation per repetition from the
// lowest half-edge, the rotation's corners and twins, collapsed quads removed with their
// vertices, and the half-edges beside triangles and pentagons left alone.

#include "opstacking/reducemesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/opstacking/table_entry.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using tTestMeshes::Exec;
using tTestMeshes::Mesh;
using tTestMeshes::tSlot;
typedef std::vector<std::vector<tU32>> tCorners;

// A mesh result with one wedge per position (wedge i on position i) and the given faces.
tSlot Build(const std::vector<tVector3>& points, const tCorners& faces) {
  return Exec([&](tIOpResult** r) {
    tMeshOpResult* m = tMeshOpResult::GetOrCreate(r);
    for (const tVector3& p : points) m->AddVertex(p, tVector3(0, 1, 0), tVector2(0, 0), tColor());
    for (const std::vector<tU32>& f : faces) m->AddFace(f.data(), tU32(f.size()), nullptr);
    m->UpdateBoundingBox();
  });
}

tSlot Reduce(tIOpResult* input, tI32 iterations, tF32 epsilon = 0.5f) {
  return Exec([&](tIOpResult** r) { tMeshReduceMeshOp_Exec(r, epsilon, iterations, input); });
}

// The positions of a face's corners through its wedges.
std::vector<tU32> Corners(const tEditMesh& m, const tEditMesh::Face& f) {
  std::vector<tU32> c;
  for (tU32 k = 0; k < f.cornerCount; ++k) c.push_back(m.wedges[f.wedges[k]].position);
  return c;
}

// The unit cube over eight positions (bit 0 x, bit 1 y, bit 2 z), corners ordered outward.
tSlot Cube() {
  std::vector<tVector3> p;
  for (tU32 i = 0; i < 8; ++i)
    p.push_back(tVector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f));
  return Build(
      p, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

// F = (a, b, c, d) and G = (b, a, e, f) with a..f the positions 0..5: two quads folded along
// a-b.
tSlot TwoQuads() {
  return Build({tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 0, 1), tVector3(0, 0, 1),
                tVector3(1, 0, -1), tVector3(0, 0, -1)},
               {{0, 1, 2, 3}, {1, 0, 4, 5}});
}

// The half-edge of face f leaving position p.
tU32 HalfEdgeFrom(const tEditMesh& m, tU32 f, tU32 p) {
  const tEditMesh::Face& face = m.faces[f];
  for (tU32 k = 0; k < face.cornerCount; ++k)
    if (m.wedges[face.wedges[k]].position == p) return face.edges[k];
  ADD_FAILURE() << "no corner on " << p;
  return 0;
}

TEST(ReduceMesh, OneIterationCopiesTheInputAndLogsEveryFaceThatIsNotAQuad) {
  const tSlot in =
      Build({tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 0, 1), tVector3(0, 0, 1),
             tVector3(2, 0, 0), tVector3(2, 0, 1), tVector3(3, 0, 0)},
            {{0, 1, 2, 3}, {1, 4, 5}, {4, 6, 5, 2, 1}});
  tLogCapture log;
  const tSlot out = Reduce(in.get(), 1);
  ASSERT_EQ(log.lines.size(), 2u) << log.Text();
  EXPECT_EQ(log.lines[0], "Error: No Quad face, number of verts in face != 4: 3");
  EXPECT_EQ(log.lines[1], "Error: No Quad face, number of verts in face != 4: 5");
  const tEditMesh &a = *Mesh(in), &b = *Mesh(out);
  ASSERT_EQ(b.positions.count, a.positions.count);
  ASSERT_EQ(b.faces.count, a.faces.count);
  for (tU32 f = 0; f < a.faces.count; ++f) {
    EXPECT_EQ(Corners(b, b.faces[f]), Corners(a, a.faces[f])) << f;
    EXPECT_EQ(memcmp(b.faces[f].positions, a.faces[f].positions, sizeof a.faces[f].positions), 0);
  }
  EXPECT_EQ(b.edges.count, 3u + 4u + 5u);  // fresh half-edges
  EXPECT_EQ(b.boundingBox.centre, a.boundingBox.centre);
  // "Epsilon" changes nothing.
  const tSlot other = Reduce(in.get(), 2, 1e9f), same = Reduce(in.get(), 2, 0.5f);
  ASSERT_EQ(Mesh(other)->faces.count, Mesh(same)->faces.count);
  for (tU32 f = 0; f < Mesh(same)->faces.count; ++f)
    EXPECT_EQ(Corners(*Mesh(other), Mesh(other)->faces[f]),
              Corners(*Mesh(same), Mesh(same)->faces[f]));
}

TEST(ReduceMesh, TheRotationMovesTheSharedEdgeOneStepAroundTheHexagon) {
  const tSlot slot = TwoQuads();
  tEditMesh& m = *Mesh(slot);
  m.UpdateEdges();
  const tU32 h = HalfEdgeFrom(m, 0, 0);                     // a -> b in F
  ASSERT_EQ(m.edges[h].twin, tI32(HalfEdgeFrom(m, 1, 1)));  // b -> a in G
  EXPECT_EQ(RotateQuadEdge(m, h), 1.0f);
  EXPECT_EQ(Corners(m, m.faces[0]), (std::vector<tU32>{0, 4, 2, 3}));  // (a, e, c, d)
  EXPECT_EQ(Corners(m, m.faces[1]), (std::vector<tU32>{1, 2, 4, 5}));  // (b, c, e, f)
  const tEditMesh::Face &F = m.faces[0], &G = m.faces[1];
  // F's half-edge 1 now starts at e and G's half-edge 1 at c; they are each other's twins.
  EXPECT_EQ(m.wedges[m.edges[F.edges[1]].startWedge].position, 4u);
  EXPECT_EQ(m.wedges[m.edges[G.edges[1]].startWedge].position, 2u);
  EXPECT_EQ(m.edges[F.edges[1]].twin, tI32(G.edges[1]));
  EXPECT_EQ(m.edges[G.edges[1]].twin, tI32(F.edges[1]));
  // a -> e came from G's border, b -> c from F's border.
  EXPECT_EQ(m.edges[F.edges[0]].twin, -1);
  EXPECT_EQ(m.edges[G.edges[0]].twin, -1);
  EXPECT_FALSE(IsCollapsedQuad(m, F));
  EXPECT_EQ(GetReduceMeshMark(F), 0u);
  // The border half-edges do not turn.
  for (tU32 e = 0; e < m.edges.count; ++e)
    if (m.edges[e].twin < 0) {
      EXPECT_EQ(RotateQuadEdge(m, e), -1.0f) << e;
    }
  EXPECT_EQ(RotateQuadEdge(m, m.edges.count), -1.0f);
}

TEST(ReduceMesh, TwoIterationsOnAClosedMeshRotateTheLowestHalfEdgesEdgeOnly) {
  const tSlot in = Cube();
  tEditMesh copy = *Mesh(in);
  copy.UpdateEdges();
  // The expected rotation, by the rule on the faces of half-edge 0 and its twin.
  const tEditMesh::Edge& h = copy.edges[0];
  ASSERT_GE(h.twin, 0);
  const tU32 fi = h.face, gi = copy.edges[tU32(h.twin)].face;
  const std::vector<tU32> F = Corners(copy, copy.faces[fi]), G = Corners(copy, copy.faces[gi]);
  const tU32 a = copy.wedges[h.startWedge].position;
  tU32 i = 0, j = 0;
  while (F[i] != a) ++i;
  while (G[j] != a) ++j;
  std::vector<tU32> wantF = F, wantG = G;
  wantF[(i + 1) % 4] = G[(j + 1) % 4];
  wantG[j] = F[(i + 2) % 4];

  tLogCapture log;
  const tSlot out = Reduce(in.get(), 2);
  EXPECT_TRUE(log.lines.empty()) << log.Text();
  const tEditMesh& m = *Mesh(out);
  ASSERT_EQ(m.faces.count, 6u);
  EXPECT_EQ(m.positions.count, 8u);
  for (tU32 f = 0; f < 6; ++f) {
    const std::vector<tU32> want = f == fi ? wantF : f == gi ? wantG : Corners(copy, copy.faces[f]);
    EXPECT_EQ(Corners(m, m.faces[f]), want) << f;
    for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(m.faces[f].positions[k], want[k]);
  }
  EXPECT_NE(wantF, F);
  // Fresh half-edges: still a closed mesh, every one with a twin.
  ASSERT_EQ(m.edges.count, 24u);
  for (const tEditMesh::Edge& e : m.edges) EXPECT_GE(e.twin, 0);
}

TEST(ReduceMesh, ACollapsedQuadGoesWithTheVerticesNoFaceUses) {
  // G = (b, a, d, f): the rotation makes F = (a, d, c, d), whose corners 1 and 3 meet.
  const tSlot in = Build({tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 0, 1),
                          tVector3(0, 0, 1), tVector3(9, 9, 9), tVector3(0, 0, -1)},
                         {{0, 1, 2, 3}, {1, 0, 3, 5}});
  {
    tEditMesh m = *Mesh(in);
    m.UpdateEdges();
    EXPECT_EQ(RotateQuadEdge(m, HalfEdgeFrom(m, 0, 0)), 1.0f);
    EXPECT_TRUE(IsCollapsedQuad(m, m.faces[0]));
    EXPECT_EQ(GetReduceMeshMark(m.faces[0]), kReduceMeshRemoved);
    EXPECT_EQ(GetReduceMeshMark(m.faces[1]), 0u);
    // A removed face takes part in no further rotation.
    for (tU32 e = 0; e < m.edges.count; ++e) EXPECT_EQ(RotateQuadEdge(m, e), -1.0f) << e;
  }
  const tSlot out = Reduce(in.get(), 2);
  const tEditMesh& m = *Mesh(out);
  ASSERT_EQ(m.faces.count, 1u);
  // G became (b, c, d, f); a and the unused (9, 9, 9) are gone.
  ASSERT_EQ(m.positions.count, 4u);
  std::vector<tVector3> corners;
  for (tU32 p : Corners(m, m.faces[0])) corners.push_back(m.positions[p].position);
  EXPECT_EQ(corners, (std::vector<tVector3>{tVector3(1, 0, 0), tVector3(1, 0, 1), tVector3(0, 0, 1),
                                            tVector3(0, 0, -1)}));
  EXPECT_EQ(m.boundingBox.centre, tVector3(0.5f, 0, 0));
}

TEST(ReduceMesh, HalfEdgesBesideTrianglesAndPentagonsDoNotTurn) {
  // A quad between a triangle and a pentagon.
  const tSlot in =
      Build({tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 0, 1), tVector3(0, 0, 1),
             tVector3(0.5f, 0, -1), tVector3(2, 0, 0), tVector3(2, 0, 1), tVector3(1.5f, 0, 2)},
            {{0, 1, 2, 3}, {1, 0, 4}, {1, 5, 6, 7, 2}});
  tEditMesh m = *Mesh(in);
  m.UpdateEdges();
  const tEditMesh before = m;
  for (tU32 e = 0; e < m.edges.count; ++e) EXPECT_EQ(RotateQuadEdge(m, e), -1.0f) << e;
  for (tU32 f = 0; f < m.faces.count; ++f)
    EXPECT_EQ(memcmp(&m.faces[f], &before.faces[f], sizeof(tEditMesh::Face)), 0) << f;
  for (tU32 e = 0; e < m.edges.count; ++e)
    EXPECT_EQ(memcmp(&m.edges[e], &before.edges[e], sizeof(tEditMesh::Edge)), 0) << e;
  // The exec with every repetition: the same faces, and nothing written past a face's corners.
  const tSlot out = Reduce(in.get(), 255);
  ASSERT_EQ(Mesh(out)->faces.count, 3u);
  for (tU32 f = 0; f < 3; ++f) {
    const tEditMesh::Face& face = Mesh(out)->faces[f];
    EXPECT_EQ(Corners(*Mesh(out), face), Corners(before, before.faces[f]));
    for (tU32 k = face.cornerCount; k < tEditMesh::kMaxCorners; ++k) {
      EXPECT_EQ(face.wedges[k], 0u);
      EXPECT_EQ(face.positions[k], 0u);
    }
  }
}

TEST(ReduceMesh, EveryRepetitionOnOpenAndClosedMeshesKeepsAValidMesh) {
  const tSlot plane = tTestMeshes::SquarePlane(2, 4), cube = Cube(), empty = Build({}, {});
  for (tIOpResult* in : {plane.get(), cube.get(), empty.get(), static_cast<tIOpResult*>(nullptr)}) {
    const tSlot out = Reduce(in, 255);
    const tEditMesh& m = *Mesh(out);
    for (const tEditMesh::Face& f : m.faces) {
      EXPECT_EQ(f.cornerCount, 4);
      EXPECT_TRUE(m.IsFaceUsable(f));
    }
    for (const tEditMesh::Position& p : m.positions)
      EXPECT_TRUE(std::isfinite(p.position.x + p.position.y + p.position.z));
  }
  // Counts past the range are brought into it.
  const tSlot low = Reduce(cube.get(), -5), high = Reduce(cube.get(), 100000);
  EXPECT_EQ(Mesh(low)->faces.count, 6u);
  EXPECT_LE(Mesh(high)->faces.count, 6u);
}

TEST(ReduceMesh, TableEntryCallsTheExec) {
  ExpectTableEntry<&tMeshReduceMeshOp_Exec>("Mesh", "ReduceMesh");
}

}  // namespace
