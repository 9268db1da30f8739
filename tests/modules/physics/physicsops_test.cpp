// Fracture: the polygon split table, mesh splits of a cube with their caps and volumes, hole
// capping by chain length, and Slice's determinism, tags and area window.

#include "modules/physics/physicsops.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "engine/material.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using namespace tTestMeshes;

tSlot Cube() { return UnitCube(); }

tSlot Slice(tIOpResult* in, tI32 cuts, tF32 minArea, tF32 maxArea, tI32 seed, bool close,
            tI32 tries = 10) {
  return Exec([&](tIOpResult** r) {
    tMeshSliceOp_Exec(r, minArea, maxArea, cuts, tries, seed, close ? 1 : 0, in);
  });
}

// Every used field of the mesh as bytes (records have padding).
std::string Snapshot(const tEditMesh& m) {
  std::string s;
  auto add = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
  for (const tEditMesh::Position& p : m.positions) add(&p.position, sizeof p.position);
  add(m.normals.Data(), m.normals.count * sizeof(tVector3));
  for (const tEditMesh::TexCoord& t : m.texCoords) add(&t, 2 * sizeof(tF32));
  for (const tEditMesh::Wedge& w : m.wedges) add(&w, 3 * sizeof(tU32));
  for (const tEditMesh::Face& f : m.faces) {
    add(f.wedges, sizeof f.wedges);
    add(&f.selectionTag, 1);
    add(&f.cornerCount, 1);
  }
  return s;
}

bool IsClosed(tEditMesh m) {
  m.UpdateEdges();
  for (const tEditMesh::Edge& e : m.edges)
    if (e.twin < 0) return false;
  return m.edges.count > 0;
}

// The faces tagged tag alone.
tEditMesh Piece(const tEditMesh& m, tU8 tag) {
  tEditMesh p(m);
  tArray<tU32> drop;
  for (tU32 i = p.faces.count; i-- > 0;)
    if (p.faces[i].selectionTag != tag) drop.Append(i);
  p.RemoveFaces(drop.Data(), drop.count);
  return p;
}

// ---- SplitPolygon ---------------------------------------------------------------------------

enum tClass { kBack, kOn, kFront };

// The table: what each (previous, current) pair appends to the front and the back, with C the
// current corner, P the previous one and I the crossing point.
const char* const kFrontRow[3][3] = {{"", "C", "IC"}, {"", "C", "C"}, {"I", "C", "C"}};
const char* const kBackRow[3][3] = {{"C", "C", "I"}, {"PC", "", ""}, {"IC", "", ""}};

tSlicePolygon TwoCorners(tClass a, tClass b) {
  const tF32 y[3] = {-1, 0, 1};
  tSlicePolygon p;
  p.count = 2;
  p.positions[0] = tVector3(0, y[a], 0);
  p.positions[1] = tVector3(1, y[b], 0);
  for (tU32 k = 0; k < 2; ++k) {
    p.texCoords[k].Set(tF32(k), 0);
    p.normals[k] = tVector3(0, 0, 1);
  }
  return p;
}

// The corners of q as labels: A, B for the polygon's own corners, I for the crossing point.
std::string Labels(const tSlicePolygon& q, const tSlicePolygon& p) {
  std::string s;
  for (tU32 k = 0; k < q.count; ++k) {
    const tVector3& v = q.positions[k];
    s += v == p.positions[0] ? 'A' : v == p.positions[1] ? 'B' : tAbs(v.y) < 1e-6f ? 'I' : '?';
  }
  return s;
}

TEST(SplitPolygonTest, TheNineClassPairs) {
  const tPlane plane(tVector3(0, 0, 0), tVector3(0, 1, 0));
  for (tClass a : {kBack, kOn, kFront})
    for (tClass b : {kBack, kOn, kFront}) {
      const tSlicePolygon p = TwoCorners(a, b);
      tSlicePolygon front, back;
      const bool crossed = SplitPolygon(p, plane, front, back);
      // Corner 0 follows corner 1, then corner 1 follows corner 0.
      std::string wantFront, wantBack;
      for (tU32 c = 0; c < 2; ++c) {
        const tClass pc = c ? a : b, cc = c ? b : a;
        const char self = c ? 'B' : 'A', previous = c ? 'A' : 'B';
        for (tU32 side = 0; side < 2; ++side) {
          std::string& out = side ? wantBack : wantFront;
          for (const char* r = side ? kBackRow[pc][cc] : kFrontRow[pc][cc]; *r; ++r)
            out += *r == 'C' ? self : *r == 'P' ? previous : 'I';
        }
      }
      SCOPED_TRACE(std::to_string(a) + " " + std::to_string(b));
      EXPECT_EQ(Labels(front, p), wantFront);
      EXPECT_EQ(Labels(back, p), wantBack);
      EXPECT_EQ(crossed, (a == kFront && b == kBack) || (a == kBack && b == kFront));
    }
}

TEST(SplitPolygonTest, CrossingsInterpolateEveryAttribute) {
  tSlicePolygon p;
  p.count = 2;
  p.positions[0] = tVector3(0, -1, 0);
  p.positions[1] = tVector3(1, 3, 0);
  p.texCoords[0].Set(0, 0);
  p.texCoords[1].Set(4, 8);
  p.normals[0] = tVector3(0, 0, 1);
  p.normals[1] = tVector3(0, 0, 3);
  tSlicePolygon front, back;
  ASSERT_TRUE(SplitPolygon(p, tPlane(tVector3(0, 0, 0), tVector3(0, 1, 0)), front, back));
  ASSERT_EQ(back.count, 3u);  // I, then A; then I
  ExpectVec3(back.positions[2], 0.25f, 0, 0);
  EXPECT_NEAR(back.texCoords[2].x, 1, 1e-6);
  EXPECT_NEAR(back.texCoords[2].y, 2, 1e-6);
  ExpectVec3(back.normals[2], 0, 0, 1.5f);  // not renormalised
  // A quad on the plane goes whole to the front.
  tSlicePolygon flat;
  flat.count = 4;
  for (tU32 k = 0; k < 4; ++k) flat.positions[k] = tVector3(tF32(k & 1), 0, tF32(k >> 1));
  EXPECT_FALSE(SplitPolygon(flat, tPlane(tVector3(0, 0, 0), tVector3(0, 1, 0)), front, back));
  EXPECT_EQ(front.count, 4u);
  EXPECT_EQ(back.count, 0u);
}

// ---- SplitMesh and ComputeVolume ------------------------------------------------------------

TEST(SplitMeshTest, CubeHalvesAreClosedWithOneCapInThePlane) {
  tSlot cube = Cube();
  EXPECT_NEAR(ComputeVolume(*Mesh(cube)), 1, 1e-6);
  struct Case {
    tVector3 point, normal;
    tU32 capCorners;
  } const cases[] = {
      {tVector3(0.2f, 0, 0), tVector3(1, 0, 0), 4},
      {tVector3(0.3f, 0.3f, 0.3f), tVector3(1, 1, 1), 3},
      {tVector3(0, 0, 0), tVector3(1, 1, 1), 6},
      {tVector3(0.1f, 0, 0), tVector3(1, 0.4f, 0.2f), 4},
  };
  for (const Case& c : cases) {
    const tPlane plane(c.point, c.normal.Normalized());
    tEditMesh front, back;
    SplitMesh(*Mesh(cube), plane, front, back, true);
    SCOPED_TRACE(c.capCorners);
    EXPECT_TRUE(IsClosed(front));
    EXPECT_TRUE(IsClosed(back));
    for (const tEditMesh* m : {&front, &back}) {
      tU32 caps = 0;
      for (const tEditMesh::Face& f : m->faces) {
        bool onPlane = true;
        for (tU32 k = 0; k < f.cornerCount; ++k)
          onPlane =
              onPlane && tAbs(plane.GetDistance(m->positions[f.positions[k]].position)) < 1e-5f;
        if (!onPlane) continue;
        ++caps;
        EXPECT_EQ(f.cornerCount, c.capCorners);
        // The front's cap faces back along the normal, the back's along it.
        const tF32 facing = tVector3::Dot(f.normal, plane.normal);
        EXPECT_NEAR(facing, m == &front ? -1 : 1, 1e-4);
      }
      EXPECT_EQ(caps, 1u);
      EXPECT_EQ(m->faces[0].material, &g_defaultMaterial);
    }
    EXPECT_NEAR(ComputeVolume(front) + ComputeVolume(back), 1, 1e-5);
    EXPECT_GT(ComputeVolume(front), 0);
    EXPECT_GT(ComputeVolume(back), 0);
  }
  // Without caps both halves are open shells.
  tEditMesh front, back;
  SplitMesh(*Mesh(cube), tPlane(tVector3(0, 0, 0), tVector3(0, 1, 0)), front, back, false);
  EXPECT_FALSE(IsClosed(front));
  EXPECT_EQ(front.faces.count, 5u);
  EXPECT_EQ(back.faces.count, 5u);
}

// ---- CloseHoles -----------------------------------------------------------------------------

TEST(CloseHolesTest, CapsByChainLength) {
  auto vertex = [](tEditMesh& m, tF32 x, tF32 z) {
    return m.AddVertex(tVector3(x, 0, z), tVector3(0, 1, 0), tVector2(x, z), tColor());
  };
  // A pentagon face: one cap of five corners, wound against it.
  tEditMesh pentagon;
  tU32 w[5];
  for (tU32 k = 0; k < 5; ++k)
    w[k] = vertex(pentagon, std::cos(-1.2566371f * tF32(k)), std::sin(-1.2566371f * tF32(k)));
  pentagon.AddFace(w, 5, nullptr);
  CloseHoles(pentagon, tVector3(0, -1, 0));
  ASSERT_EQ(pentagon.faces.count, 2u);
  EXPECT_EQ(pentagon.faces[1].cornerCount, 5);
  EXPECT_EQ(pentagon.faces[1].positions[0], pentagon.faces[0].positions[0]);
  EXPECT_EQ(pentagon.faces[1].positions[1], pentagon.faces[0].positions[4]);
  EXPECT_TRUE(IsClosed(pentagon));
  EXPECT_EQ(pentagon.normals[pentagon.wedges[pentagon.faces[1].wedges[0]].normal],
            tVector3(0, 0, 0));

  // A fan of twelve triangles: a border of twelve corners, capped by a fan of ten triangles
  // from its first corner, each corner with the given normal.
  tEditMesh fan;
  const tU32 centre = vertex(fan, 0, 0);
  tU32 rim[12];
  for (tU32 k = 0; k < 12; ++k)
    rim[k] = vertex(fan, std::cos(-0.5235988f * tF32(k)), std::sin(-0.5235988f * tF32(k)));
  for (tU32 k = 0; k < 12; ++k) fan.AddTriangle(centre, rim[k], rim[(k + 1) % 12], nullptr);
  CloseHoles(fan, tVector3(0, -1, 0));
  ASSERT_EQ(fan.faces.count, 22u);
  for (tU32 i = 12; i < 22; ++i) {
    EXPECT_EQ(fan.faces[i].cornerCount, 3);
    EXPECT_EQ(fan.faces[i].positions[0], fan.faces[12].positions[0]);
    EXPECT_EQ(fan.normals[fan.wedges[fan.faces[i].wedges[1]].normal], tVector3(0, -1, 0));
  }
  EXPECT_TRUE(fan.allTriangles);
  EXPECT_TRUE(IsClosed(fan));

  // Two border chains of two half-edges each (a face paired with a second one of the other
  // orientation over one edge): nothing to cap. The first face alone has a cap.
  tEditMesh open;
  const tU32 y = vertex(open, 0, 0), z = vertex(open, 1, 0), x = vertex(open, 0, 1),
             v = vertex(open, 1, 1);
  open.AddTriangle(x, y, z, nullptr);
  tEditMesh single(open);
  open.AddTriangle(z, x, v, nullptr);
  CloseHoles(open, tVector3(0, 1, 0));
  EXPECT_EQ(open.faces.count, 2u);
  CloseHoles(single, tVector3(0, 1, 0));
  EXPECT_EQ(single.faces.count, 2u);
}

// ---- Slice ----------------------------------------------------------------------------------

TEST(SliceTest, SameSeedSameMeshOtherSeedOtherPlanes) {
  tSlot cube = Cube();
  tSlot a = Slice(cube.get(), 3, 0.3f, 6, 5, true);
  tSlot b = Slice(cube.get(), 3, 0.3f, 6, 5, true);
  tSlot c = Slice(cube.get(), 3, 0.3f, 6, 6, true);
  EXPECT_GT(Mesh(a)->faces.count, 6u);
  EXPECT_EQ(Snapshot(*Mesh(a)), Snapshot(*Mesh(b)));
  EXPECT_NE(Snapshot(*Mesh(a)), Snapshot(*Mesh(c)));
  // A refill of the same slot gives the same again.
  tIOpResult* slot = a.release();
  tMeshSliceOp_Exec(&slot, 0.3f, 6, 3, 10, 5, 1, cube.get());
  a.reset(slot);
  EXPECT_EQ(Snapshot(*Mesh(a)), Snapshot(*Mesh(b)));
}

TEST(SliceTest, OneCutGivesTwoClosedPiecesOfTheWholeVolume) {
  tSlot cube = Cube();
  for (tI32 seed : {0, 1, 2, 3}) {
    tSlot out = Slice(cube.get(), 1, 0.01f, 100, seed, true, 100);
    const tEditMesh& m = *Mesh(out);
    SCOPED_TRACE(seed);
    for (const tEditMesh::Face& f : m.faces)
      ASSERT_TRUE(f.selectionTag == 1 || f.selectionTag == 2);
    const tEditMesh one = Piece(m, 1), two = Piece(m, 2);
    ASSERT_GT(one.faces.count, 0u);
    ASSERT_GT(two.faces.count, 0u);
    EXPECT_TRUE(IsClosed(one));
    EXPECT_TRUE(IsClosed(two));
    EXPECT_NEAR(ComputeVolume(one) + ComputeVolume(two), 1, 1e-5);
  }
}

TEST(SliceTest, AWindowNoCutMeetsKeepsTheInput) {
  tSlot cube = Cube();
  tMaterial material;
  tEditMesh& in = *Mesh(cube);
  for (tEditMesh::Face& f : in.faces) f.material = &material;
  for (tEditMesh::TexCoord& t : in.texCoords) t.colour = tColor(1, 2, 3, 4);
  // Both halves of any cut of a surface of 6 cannot stay below 2.9.
  tSlot out = Slice(cube.get(), 1, 0.01f, 2.9f, 0, true);
  const tEditMesh& m = *Mesh(out);
  ASSERT_EQ(m.faces.count, in.faces.count);
  ASSERT_EQ(m.positions.count, in.positions.count);
  for (const tEditMesh::Face& f : m.faces) {
    EXPECT_EQ(f.selectionTag, 1);
    EXPECT_EQ(f.material, &material);
  }
  for (const tEditMesh::TexCoord& t : m.texCoords) EXPECT_EQ(t.colour, tColor(1, 2, 3, 4));
  for (tU32 i = 0; i < m.positions.count; ++i)
    EXPECT_EQ(m.positions[i].position, in.positions[i].position);
}

TEST(SliceTest, TagsRepeatAfter255Pieces) {
  tSlot cube = Cube();
  // Nine passes that accept almost any cut without caps: several hundred pieces.
  tSlot out = Slice(cube.get(), 9, 1e-6f, 100, 0, false);
  const tEditMesh& m = *Mesh(out);
  // Each piece's faces are one run of its tag, piece i tagged (i + 1) mod 256.
  tU32 piece = 0;
  for (tU32 i = 0; i < m.faces.count; ++i) {
    if (i == 0 || m.faces[i].selectionTag != m.faces[i - 1].selectionTag) ++piece;
    ASSERT_EQ(m.faces[i].selectionTag, piece & 255) << i;
  }
  EXPECT_GT(piece, 257u);
}

TEST(SliceTest, StopsAtTheMostPieces) {
  tSlot cube = Cube();
  tLogCapture log;
  tArray<tEditMesh*> pieces;
  SlicePieces(*Mesh(cube), 1e-6f, 100, 6, 10, 0, false, 5, pieces);
  EXPECT_EQ(pieces.count, 5u);
  EXPECT_EQ(log.Count("Slice: 5 pieces reached, no further cuts"), 1) << log.Text();
  tF32 area = 0;
  for (tEditMesh* p : pieces) {
    area += p->GetSurfaceArea();
    delete p;
  }
  EXPECT_NEAR(area, 6, 1e-3);  // without caps the pieces hold the cube's surface
}

TEST(SliceTest, RegistersWithTheTable) {
  EXPECT_TRUE(RegisterPhysicsOps());
  const tOpDescriptor* d = FindOpDescriptor("Mesh", "Slice");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetOpExecFunc(d), tOpExecAddress<&tMeshSliceOp_Exec>());
}

TEST(SliceTest, BadInputStaysFinite) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  // No input, NaN positions, the largest area window, an open non-manifold mesh.
  tSlot none = Slice(nullptr, 3, 0.01f, 1, 0, true);
  EXPECT_EQ(Mesh(none)->faces.count, 0u);
  tSlot cube = Cube();
  tSlot broken = Cube();
  Mesh(broken)->positions[0].position.x = nan;
  tSlot kept = Slice(broken.get(), 2, 0.01f, 100, 0, true);
  EXPECT_EQ(Mesh(kept)->faces.count, 6u);
  tSlot huge = Slice(cube.get(), 2, 3.4e38f, 3.4e38f, 0, true);
  EXPECT_EQ(Mesh(huge)->faces.count, 6u);
  tSlot plane =
      Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(2, 2), tPoint(3, 3), nullptr); });
  tSlot cut = Slice(plane.get(), 3, 0.01f, 100, 0, true);
  for (const tEditMesh::Position& p : Mesh(cut)->positions)
    ASSERT_TRUE(tIsFinite(p.position.x) && tIsFinite(p.position.y) && tIsFinite(p.position.z));
}

}  // namespace
