// Subdivide and Smooth on stock primitives: the cube's points under both smoothness ends, open
// borders, seams, valences past eight, bad input, relaxation and the exec through the table.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/material.hpp"
#include "opstacking/meshops.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/mesh_ops.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

using namespace tTestMeshes;

tSlot Plane4() { return SquarePlane(2, 4); }
tSlot OpenTorus() {
  return Exec(
      [](tIOpResult** r) { tMeshTorusOp_Exec(r, 1, 0.25f, 0, 0.5f, tPoint(8, 8), nullptr); });
}
tSlot Tube() {
  return Exec([](tIOpResult** r) { tMeshCylinderOp_Exec(r, 0.5f, 1, 1, 2, 8, 0, nullptr); });
}
tSlot Subdivide(tIOpResult* input, tF32 smoothness, tI32 iterations = 0) {
  return Exec([&](tIOpResult** r) { tMeshSubdivideOp_Exec(r, smoothness, iterations, input); });
}

bool Finite(const tVector3& v) { return tIsFinite(v.x) && tIsFinite(v.y) && tIsFinite(v.z); }

// Whether some position lies within tolerance of p on every axis.
bool HasPosition(const tEditMesh& m, const tVector3& p, tF32 tolerance = 1e-6f) {
  for (const tEditMesh::Position& q : m.positions)
    if (tAbs(q.position.x - p.x) <= tolerance && tAbs(q.position.y - p.y) <= tolerance &&
        tAbs(q.position.z - p.z) <= tolerance)
      return true;
  return false;
}

tU32 TotalCorners(const tEditMesh& m) {
  tU32 n = 0;
  for (const tEditMesh::Face& f : m.faces) n += f.cornerCount;
  return n;
}

void ExpectFiniteQuads(const tEditMesh& m, tU32 faces) {
  EXPECT_EQ(m.faces.count, faces);
  for (const tEditMesh::Position& p : m.positions) ASSERT_TRUE(Finite(p.position));
  for (const tEditMesh::Face& f : m.faces) {
    ASSERT_EQ(f.cornerCount, 4);
    for (tU32 k = 0; k < 4; ++k) ASSERT_LT(f.positions[k], m.positions.count);
  }
}

// ---- subdivision ----------------------------------------------------------------------------

TEST(MeshSubdivideTest, CubePointsUnderFullSmoothing) {
  tSlot cube = UnitCube();
  ASSERT_EQ(Mesh(cube)->positions.count, 8u);
  ASSERT_EQ(Mesh(cube)->faces.count, 6u);
  tSlot out = Subdivide(cube.get(), 1);
  const tEditMesh& m = *Mesh(out);
  ExpectFiniteQuads(m, 24);
  EXPECT_EQ(m.positions.count, 26u);
  EXPECT_FALSE(m.allTriangles);
  // Face points are never blended, edge points are the Catmull-Clark ones, and a corner keeps
  // (n - 2)/n of itself plus 1/n^2 of its new edge and face points: 11/36, not 10/36.
  EXPECT_TRUE(HasPosition(m, tVector3(0.5f, 0, 0)));
  EXPECT_TRUE(HasPosition(m, tVector3(0, 0.375f, 0.375f)));
  const tF32 c = 11.0f / 36;
  for (tF32 x : {-c, c})
    for (tF32 y : {-c, c})
      for (tF32 z : {-c, c}) EXPECT_TRUE(HasPosition(m, tVector3(x, y, z))) << x << y << z;
  EXPECT_FALSE(HasPosition(m, tVector3(10.0f / 36, 10.0f / 36, 10.0f / 36), 1e-4f));
  // Full normals and the box follow.
  for (const tEditMesh::Face& f : m.faces) EXPECT_NEAR(f.normal.Length(), 1, 1e-5);
  ExpectVec3(m.boundingBox.halfSize, 0.5f, 0.5f, 0.5f);
}

TEST(MeshSubdivideTest, ZeroSmoothnessSplitsOnTheSurface) {
  tSlot cube = UnitCube();
  for (tF32 s : {0.0f, std::numeric_limits<tF32>::quiet_NaN()}) {
    tSlot out = Subdivide(cube.get(), s);
    const tEditMesh& m = *Mesh(out);
    ExpectFiniteQuads(m, 24);
    ASSERT_EQ(m.positions.count, 26u);
    for (const tEditMesh::Position& p : m.positions) {
      const tVector3& q = p.position;
      // On a face of the cube: one coordinate at +-0.5, none beyond.
      const tF32 most = tAbs(q.x) > tAbs(q.y) ? tAbs(q.x) : tAbs(q.y);
      EXPECT_FLOAT_EQ(tAbs(q.z) > most ? tAbs(q.z) : most, 0.5f) << s;
    }
    for (tF32 x : {-0.5f, 0.5f})
      for (tF32 y : {-0.5f, 0.5f})
        for (tF32 z : {-0.5f, 0.5f}) EXPECT_TRUE(HasPosition(m, tVector3(x, y, z))) << s;
    EXPECT_TRUE(HasPosition(m, tVector3(0, 0.5f, 0.5f)));
  }
}

TEST(MeshSubdivideTest, IterationsArePassesOfFourQuadsPerCorner) {
  tSlot cube = UnitCube();
  // Item index 0 .. 5 is 1 .. 6 passes; an index past the list counts as the default.
  const struct {
    tI32 item;
    tU32 faces;
  } cases[] = {{0, 24}, {1, 96}, {2, 384}, {5, 24576}, {6, 24}, {-3, 24}, {1000, 24}};
  for (const auto& c : cases) {
    tSlot out = Subdivide(cube.get(), 1, c.item);
    EXPECT_EQ(Mesh(out)->faces.count, c.faces) << c.item;
  }
  // An odd number of passes ends in the result's own mesh as well: a refill reuses it.
  tIOpResult* slot = nullptr;
  tMeshSubdivideOp_Exec(&slot, 1, 2, cube.get());
  tMeshSubdivideOp_Exec(&slot, 1, 1, cube.get());
  tSlot own(slot);
  EXPECT_EQ(Mesh(own)->faces.count, 96u);
}

TEST(MeshSubdivideTest, OpenBordersFollowTheBorderRule) {
  struct Case {
    const char* name;
    std::function<tSlot()> input;
  } const cases[] = {
      {"plane", Plane4}, {"open torus", OpenTorus}, {"tube", Tube}, {"sphere", DefaultSphere}};
  for (const Case& c : cases) {
    tSlot in = c.input();
    const tU32 corners = TotalCorners(*Mesh(in));
    tSlot out = Subdivide(in.get(), 1, 1);
    SCOPED_TRACE(c.name);
    ExpectFiniteQuads(*Mesh(out), 4 * corners);
  }
  // The plane stays flat and its corners (one face each) stay.
  tSlot plane = Subdivide(Plane4().get(), 1, 1);
  for (const tEditMesh::Position& p : Mesh(plane)->positions) EXPECT_EQ(p.position.y, 0);
  for (tF32 x : {-1.0f, 1.0f})
    for (tF32 z : {-1.0f, 1.0f}) EXPECT_TRUE(HasPosition(*Mesh(plane), tVector3(x, 0, z), 0));
  ExpectVec3(Mesh(plane)->boundingBox.halfSize, 1, 0, 1);

  // A rim position of the tube moves towards (Q1 + 6P + Q2) / 8 of its rim neighbours; the
  // rim's edge points stay the midpoints.
  tSlot tube = Tube();
  const tEditMesh& in = *Mesh(tube);
  for (tF32 s : {1.0f, 0.5f}) {
    tSlot out = Subdivide(tube.get(), s);
    const tF32 step = 6.2831855f / 8;
    auto rim = [&](tI32 j) {
      return tVector3(0.5f * std::cos(step * tF32(j)), -0.5f, 0.5f * std::sin(step * tF32(j)));
    };
    const tVector3 p = rim(0), q1 = rim(-1), q2 = rim(1);
    ASSERT_TRUE(HasPosition(in, p, 1e-6f));
    const tVector3 want = p + ((q1 + p * 6 + q2) * 0.125f - p) * s;
    EXPECT_TRUE(HasPosition(*Mesh(out), want, 1e-5f)) << s;
    EXPECT_FALSE(HasPosition(*Mesh(out), p, 1e-4f)) << s;
    EXPECT_TRUE(HasPosition(*Mesh(out), (p + q2) * 0.5f, 1e-5f)) << s;
  }
}

// Three quads in a row on a shared-wedge grid, the last one with wedges of its own along the
// edge it shares (a texture seam). Subdivided as one level with the edit mesh call.
TEST(MeshSubdivideTest, SeamsKeepOnePositionAndTwoWedges) {
  tEditMesh src;
  src.AddGrid(3, 1, tVector2(3, 1), nullptr);  // wedges 0..3 on top, 4..7 below
  tEditMesh::Face& last = src.faces[2];
  for (tU32 k = 0; k < 4; ++k) {
    const tU32 w = last.wedges[k];
    if (w != 2 && w != 6) continue;  // the column at x = 0.5
    const tEditMesh::Wedge old = src.wedges[w];
    const tU32 t = src.AddTexCoord(tVector2(5, 5), tColor(255, 255, 255, 255));
    last.wedges[k] = src.AddWedge(old.position, old.normal, t);
  }
  src.UpdateEdges();
  tEditMesh out;
  out.Subdivide(src, 1);
  ASSERT_EQ(out.faces.count, 12u);
  auto wedgesAt = [&](const tVector3& p) {
    tU32 n = 0;
    for (const tEditMesh::Wedge& w : out.wedges)
      n += (out.positions[w.position].position - p).Length() < 1e-6f ? 1 : 0;
    return n;
  };
  auto positionsAt = [&](const tVector3& p) {
    tU32 n = 0;
    for (const tEditMesh::Position& q : out.positions)
      n += (q.position - p).Length() < 1e-6f ? 1 : 0;
    return n;
  };
  const tVector3 seamMid(0.5f, 0, 0), plainMid(-0.5f, 0, 0);
  EXPECT_EQ(positionsAt(seamMid), 1u);
  EXPECT_EQ(wedgesAt(seamMid), 2u);
  EXPECT_EQ(positionsAt(plainMid), 1u);
  EXPECT_EQ(wedgesAt(plainMid), 1u);
  // The seam's ends: one vertex point each, with one wedge per source wedge.
  for (const tVector3& end : {tVector3(0.5f, 0, 0.5f), tVector3(0.5f, 0, -0.5f)}) {
    EXPECT_EQ(positionsAt(end), 1u);
    EXPECT_EQ(wedgesAt(end), 2u);
  }
  // The seam's own coordinates travel with the last quad's corners: its two vertex wedges and
  // the edge point between them.
  tU32 fives = 0;
  for (const tEditMesh::TexCoord& t : out.texCoords) fives += t.u == 5 && t.v == 5 ? 1 : 0;
  EXPECT_EQ(fives, 3u);
}

TEST(MeshSubdivideTest, FacesKeepTheirMaterialAndStartUnmarked) {
  tMaterial material;
  tIOpResult* inSlot = nullptr;
  tMeshOpResult* tri = tMeshOpResult::GetOrCreate(&inSlot);
  tSlot in(inSlot);
  tU32 w[3];
  const tVector3 corners[3] = {tVector3(0, 0, 0), tVector3(0, 0, 1), tVector3(1, 0, 0)};
  for (tU32 i = 0; i < 3; ++i)
    w[i] = tri->AddVertex(corners[i], tVector3(0, 1, 0), tVector2(0, 0), tColor());
  tEditMesh::Face& f = tri->faces[tri->AddTriangle(w[0], w[1], w[2], &material)];
  f.selected = 1;
  f.selectionTag = 7;
  tri->positions[0].selected = 1;
  tri->positions[0].selectionTag = 3;
  tSlot out = Subdivide(in.get(), 1);
  const tEditMesh& m = *Mesh(out);
  ExpectFiniteQuads(m, 3);
  for (const tEditMesh::Face& q : m.faces) {
    EXPECT_EQ(q.material, &material);
    EXPECT_EQ(q.selected, 0);
    EXPECT_EQ(q.selectionTag, 0);
  }
  for (const tEditMesh::Position& p : m.positions) {
    EXPECT_EQ(p.selected, 0);
    EXPECT_EQ(p.selectionTag, 0);
  }
  // The face point is the corners' mean.
  EXPECT_TRUE(HasPosition(m, tVector3(1.0f / 3, 0, 1.0f / 3)));
}

TEST(MeshSubdivideTest, BadInputStaysFiniteAndBounded) {
  // Three quads on one edge, a face of zero area and a face with a corner twice.
  tIOpResult* inSlot = nullptr;
  tMeshOpResult* in = tMeshOpResult::GetOrCreate(&inSlot);
  tSlot input(inSlot);
  tU32 a, b;
  tTestMeshes::AddNonManifoldQuads(*in, a, b);
  in->AddQuad(a, b, a, in->AddVertex(tVector3(3, 3, 3), tVector3(), tVector2(), tColor()), nullptr);
  in->WeldPositions(1e-5f);
  const tU32 corners = TotalCorners(*in);
  for (tF32 s : {1.0f, -2.0f, std::numeric_limits<tF32>::quiet_NaN()})
    for (tI32 iterations : {0, 2}) {
      tSlot out = Subdivide(input.get(), s, iterations);
      ExpectFiniteQuads(*Mesh(out), corners * (iterations ? 16 : 1));
    }
  // No input: an empty mesh.
  tSlot none = Subdivide(nullptr, 1, 5);
  EXPECT_EQ(Mesh(none)->faces.count, 0u);
  EXPECT_EQ(Mesh(none)->positions.count, 0u);
}

// ---- smoothing ------------------------------------------------------------------------------

tSlot Smooth(tIOpResult* input, tF32 amount) {
  return Exec([&](tIOpResult** r) { tMeshSmoothOp_Exec(r, amount, input); });
}

TEST(MeshSmoothTest, ZeroAmountKeepsEveryPosition) {
  for (auto build : {UnitCube, DefaultSphere, Plane4}) {
    tSlot in = build();
    for (tF32 a : {0.0f, std::numeric_limits<tF32>::quiet_NaN()}) {
      tSlot out = Smooth(in.get(), a);
      ASSERT_EQ(Mesh(out)->positions.count, Mesh(in)->positions.count);
      for (tU32 i = 0; i < Mesh(in)->positions.count; ++i)
        EXPECT_EQ(Mesh(out)->positions[i].position, Mesh(in)->positions[i].position) << i;
    }
  }
}

TEST(MeshSmoothTest, MovesTowardsTheNeighbourMean) {
  // Each corner of a 1 x 1 plane has two neighbours, each border edge counted once.
  tSlot plane =
      Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(1, 1), tPoint(1, 1), nullptr); });
  const tEditMesh& in = *Mesh(plane);
  for (tF32 a : {1.0f, 0.5f, -1.0f}) {
    tSlot out = Smooth(plane.get(), a);
    ASSERT_EQ(Mesh(out)->positions.count, 4u);
    for (tU32 i = 0; i < 4; ++i) {
      const tVector3 p = in.positions[i].position;
      // The neighbours share one coordinate with p.
      tVector3 sum = p;
      for (tU32 j = 0; j < 4; ++j) {
        const tVector3 q = in.positions[j].position;
        if (j != i && (q.x == p.x || q.z == p.z)) sum += q;
      }
      const tVector3 want = p + (sum * (1.0f / 3) - p) * a;
      SCOPED_TRACE(a);
      ExpectVec3(Mesh(out)->positions[i].position, want);
      // Positive amounts pull inwards, negative ones push away.
      const tF32 r = Mesh(out)->positions[i].position.Length();
      if (a > 0) {
        EXPECT_LT(r, p.Length());
      } else {
        EXPECT_GT(r, p.Length());
      }
    }
  }
  // A closed cube: each corner and its three neighbours, every shared edge counted once.
  tSlot cube = Smooth(UnitCube().get(), 1);
  for (const tEditMesh::Position& p : Mesh(cube)->positions)
    ExpectVec3(p.position,
               tVector3(p.position.x > 0 ? 0.25f : -0.25f, p.position.y > 0 ? 0.25f : -0.25f,
                        p.position.z > 0 ? 0.25f : -0.25f));
  ExpectVec3(Mesh(cube)->boundingBox.halfSize, 0.25f, 0.25f, 0.25f);
  // No input: empty.
  tSlot none = Smooth(nullptr, 1);
  EXPECT_EQ(Mesh(none)->positions.count, 0u);
}

// ---- through the table ----------------------------------------------------------------------

class MeshSubdivideProcessTest : public tDemoDocTest {};

TEST_F(MeshSubdivideProcessTest, StackedBelowACube) {
  Add("Mesh", "Cube", 0, 0);
  tOp* sub = Add("Mesh", "Subdivide", 0, 1);
  tOp* smooth = Add("Mesh", "Smooth", 0, 2);
  Connect();
  ASSERT_EQ(smooth->error, tOpError::None);
  // Two passes (item 1) at smoothness 0: the cube's corners stay, smoothing then moves them.
  sub->GetIntBase(Param(sub, "Iterations"))[0] = 1;
  sub->GetFloatBase(Param(sub, "Smoothness"))[0] = 0;
  smooth->GetFloatBase(Param(smooth, "Amount"))[0] = 0;
  sub->SetChanged(true);
  smooth->SetChanged(true);
  EXPECT_EQ(smooth->Process(0, nullptr, nullptr), 1);
  const tEditMesh& m = *static_cast<tMeshOpResult*>(smooth->result);
  EXPECT_EQ(m.faces.count, 96u);
  EXPECT_TRUE(HasPosition(m, tVector3(0.5f, 0.5f, 0.5f)));
}

}  // namespace
