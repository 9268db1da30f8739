// Mesh topology and attribute operators on stock primitives: Extrude's table of selections,
// Triangulate, Insideout, Merge, Flat shade, Color, Options UV and Layout UV, bad input and the
// variadic Merge through the exec call.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/material.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/mesh_ops.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

using namespace tTestMeshes;

tSlot Cube() { return UnitCube(); }
tSlot Plane(tF32 size, tI32 segments) { return SquarePlane(size, segments); }
tSlot Sphere() { return DefaultSphere(); }

bool Finite(const tVector3& v) { return tIsFinite(v.x) && tIsFinite(v.y) && tIsFinite(v.z); }

tVector3 Corner(const tEditMesh& m, const tEditMesh::Face& f, tU32 k) {
  return m.positions[f.positions[k]].position;
}
tVector3 Centre(const tEditMesh& m, const tEditMesh::Face& f) {
  tVector3 c;
  m.GetFaceCenter(c, tU32(&f - m.faces.Data()));
  return c;
}

// ---- Extrude --------------------------------------------------------------------------------

struct tExtrudeParams {
  tF32 length = 1;
  tVector3 scale{1, 1, 1}, rotate{0, 0, 0};
  tI32 segments = 1, direction = 0;
};

tSlot Extrude(tIOpResult* in, const tExtrudeParams& p) {
  return Exec([&](tIOpResult** r) {
    tMeshExtrudeOp_Exec(r, p.length, &p.scale.x, &p.rotate.x, p.segments, p.direction, in);
  });
}

// Selects the faces whose centre passes the test; returns how many.
tU32 SelectFaces(tEditMesh& m, const std::function<bool(const tVector3&)>& pick,
                 tMaterial* material = nullptr) {
  tU32 n = 0;
  for (tEditMesh::Face& f : m.faces) {
    f.selected = pick(Centre(m, f)) ? 1 : 0;
    if (f.selected && material) f.material = material;
    n += f.selected;
  }
  return n;
}

// The faces the extrusion added (after the input's), each a quad facing away from the middle
// of its own selected face's box: side walls.
std::vector<const tEditMesh::Face*> Walls(const tEditMesh& out, tU32 inputFaces) {
  std::vector<const tEditMesh::Face*> walls;
  for (tU32 i = inputFaces; i < out.faces.count; ++i) walls.push_back(&out.faces[i]);
  return walls;
}

TEST(MeshExtrudeTest, OneQuadOfAClosedBox) {
  tMaterial material;
  tSlot cube = Cube();
  ASSERT_EQ(SelectFaces(
                *Mesh(cube), [](const tVector3& c) { return c.y > 0.25f; }, &material),
            1u);
  tExtrudeParams p;
  p.length = 0.75f;
  tSlot out = Extrude(cube.get(), p);
  const tEditMesh& m = *Mesh(out);
  ASSERT_EQ(m.positions.count, 12u);
  ASSERT_EQ(m.faces.count, 10u);
  // The quad keeps its selection and sits on four new positions moved along its normal.
  tU32 caps = 0;
  for (const tEditMesh::Face& f : m.faces) {
    if (!f.selected) continue;
    ++caps;
    for (tU32 k = 0; k < 4; ++k) {
      const tVector3 c = Corner(m, f, k);
      EXPECT_NEAR(c.y, 1.25f, 1e-6);
      EXPECT_NEAR(tAbs(c.x), 0.5f, 1e-6);
      EXPECT_NEAR(tAbs(c.z), 0.5f, 1e-6);
      EXPECT_GE(f.positions[k], 8u);
    }
    ExpectVec3(f.normal, 0, 1, 0);
  }
  EXPECT_EQ(caps, 1u);
  // Four side quads with the quad's material, unselected, facing outwards.
  const auto walls = Walls(m, 6);
  ASSERT_EQ(walls.size(), 4u);
  for (const tEditMesh::Face* w : walls) {
    EXPECT_EQ(w->cornerCount, 4);
    EXPECT_EQ(w->material, &material);
    EXPECT_EQ(w->selected, 0);
    EXPECT_EQ(w->selectionTag, 0);
    const tVector3 c = Centre(m, *w);
    EXPECT_NEAR(c.y, 0.875f, 1e-6);
    EXPECT_GT(tVector3::Dot(w->normal, tVector3(c.x, 0, c.z)), 0.49f);
  }
  ExpectVec3(m.boundingBox.halfSize, 0.5f, 0.875f, 0.5f);
}

TEST(MeshExtrudeTest, SegmentsCompoundScaleAndRotate) {
  tSlot cube = Cube();
  SelectFaces(*Mesh(cube), [](const tVector3& c) { return c.y > 0.25f; });
  // Two segments of length 1 with scale 0.5: p goes to ((p + d) 0.5 + d) 0.5.
  tExtrudeParams p;
  p.length = 2;
  p.segments = 2;
  p.scale = tVector3(0.5f, 0.5f, 0.5f);
  tSlot out = Extrude(cube.get(), p);
  const tEditMesh& m = *Mesh(out);
  EXPECT_EQ(m.positions.count, 16u);
  EXPECT_EQ(m.faces.count, 14u);
  for (const tEditMesh::Face& f : m.faces) {
    if (!f.selected) continue;
    for (tU32 k = 0; k < 4; ++k) {
      const tVector3 c = Corner(m, f, k);
      EXPECT_NEAR(c.y, 0.875f, 1e-6);
      EXPECT_NEAR(tAbs(c.x), 0.125f, 1e-6);
      EXPECT_NEAR(tAbs(c.z), 0.125f, 1e-6);
    }
  }
  // Rotate is in radians: a quarter of pi about y turns the cap's corners onto the axes.
  tExtrudeParams turn;
  turn.length = 0;
  turn.rotate = tVector3(0, 0.78539816f, 0);
  tSlot turned = Extrude(cube.get(), turn);
  for (const tEditMesh::Face& f : Mesh(turned)->faces) {
    if (!f.selected) continue;
    for (tU32 k = 0; k < 4; ++k) {
      const tVector3 c = Corner(*Mesh(turned), f, k);
      EXPECT_NEAR(tAbs(c.x) + tAbs(c.z), 0.70710678f, 1e-5);
      EXPECT_NEAR(tAbs(c.x) * tAbs(c.z), 0, 1e-5);
      EXPECT_NEAR(c.y, 0.5f, 1e-5);
    }
  }
}

TEST(MeshExtrudeTest, IndividualNormalsMoveEachPositionAlongItsOwn) {
  tSlot cube = Cube();
  SelectFaces(*Mesh(cube), [](const tVector3& c) { return c.y > 0.25f; });
  tExtrudeParams p;
  p.direction = 1;
  tSlot out = Extrude(cube.get(), p);
  const tF32 s = 1 / std::sqrt(3.0f);
  for (const tEditMesh::Face& f : Mesh(out)->faces) {
    if (!f.selected) continue;
    for (tU32 k = 0; k < 4; ++k) {
      const tVector3 c = Corner(*Mesh(out), f, k);
      EXPECT_NEAR(c.y, 0.5f + s, 1e-5);
      EXPECT_NEAR(tAbs(c.x), 0.5f + s, 1e-5);
      EXPECT_NEAR(tAbs(c.z), 0.5f + s, 1e-5);
    }
  }
}

// Selections on a plane of unit quads in y = 0, extruded by 1 in one or two segments: every
// corner of a selected face ends at the extruded height, with walls only along the
// selection's border, never along the plane's open border.
TEST(MeshExtrudeTest, SelectionsOnAPlane) {
  struct Case {
    const char* name;
    tI32 segments;
    std::function<bool(const tVector3&)> pick;
    tU32 selected, walls, newPositions;
  } const cases[] = {
      // A quad on the plane's open border: three walls, the cap whole.
      {"open border", 1, [](const tVector3& c) { return tAbs(c.x - 0.5f) < 0.1f && c.z > 1; }, 1, 3,
       4},
      // The plane's own corner belongs to no other face: it moves in place.
      {"corner", 1, [](const tVector3& c) { return c.x < -1 && c.z > 1; }, 1, 2, 3},
      // A 2 x 2 patch: its middle position rises with it (in place).
      {"patch", 1, [](const tVector3& c) { return tAbs(c.x) < 1 && tAbs(c.z) < 1; }, 4, 8, 8},
      // Twice over: the second segment extrudes corners that no longer share wedges.
      {"patch twice", 2, [](const tVector3& c) { return tAbs(c.x) < 1 && tAbs(c.z) < 1; }, 4, 16,
       16},
      // A row along the open border: walls on its inner side only, five new positions a
      // segment (the border's last position among them).
      {"row twice", 2, [](const tVector3& c) { return c.z > 1; }, 4, 8, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tSlot plane = Plane(4, 4);
    const tEditMesh& in = *Mesh(plane);
    ASSERT_EQ(SelectFaces(*Mesh(plane), c.pick), c.selected);
    tExtrudeParams p;
    p.segments = c.segments;
    tSlot out = Extrude(plane.get(), p);
    const tEditMesh& m = *Mesh(out);
    EXPECT_EQ(m.faces.count, in.faces.count + c.walls);
    EXPECT_EQ(m.positions.count, in.positions.count + c.newPositions);
    tU32 selected = 0;
    for (const tEditMesh::Face& f : m.faces) {
      selected += f.selected;
      for (tU32 k = 0; k < f.cornerCount; ++k) {
        const tVector3 q = Corner(m, f, k);
        ASSERT_TRUE(Finite(q));
        if (f.selected) {
          EXPECT_NEAR(q.y, 1, 1e-6);
        }
      }
      EXPECT_NEAR(f.normal.Length(), 1, 1e-5);  // no wall without area
    }
    EXPECT_EQ(selected, c.selected);
  }
}

TEST(MeshExtrudeTest, NothingSelectedMovesNothing) {
  tSlot cube = Cube();
  tExtrudeParams p;
  p.segments = 3;
  tSlot out = Extrude(cube.get(), p);
  ASSERT_EQ(Mesh(out)->positions.count, 8u);
  EXPECT_EQ(Mesh(out)->faces.count, 6u);
  for (tU32 i = 0; i < 8; ++i)
    EXPECT_EQ(Mesh(out)->positions[i].position, Mesh(cube)->positions[i].position);
}

TEST(MeshExtrudeTest, BadInputStaysFinite) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  // Many segments at a large scale: the positions stop where they would leave the float range.
  tSlot cube = Cube();
  SelectFaces(*Mesh(cube), [](const tVector3& c) { return c.y > 0.25f; });
  tExtrudeParams big;
  big.segments = 255;
  big.scale = tVector3(10, 10, 10);
  tSlot out = Extrude(cube.get(), big);
  EXPECT_EQ(Mesh(out)->faces.count, 6u + 4 * 255);
  EXPECT_EQ(Mesh(out)->positions.count, 8u + 4 * 255);
  for (const tEditMesh::Position& q : Mesh(out)->positions) ASSERT_TRUE(Finite(q.position));
  // NaN length, scale or rotation: nothing moves.
  tExtrudeParams bad;
  bad.length = nan;
  bad.scale = tVector3(nan, 1, 1);
  bad.rotate = tVector3(0, nan, 0);
  bad.segments = 1000;
  tSlot still = Extrude(cube.get(), bad);
  for (const tEditMesh::Position& q : Mesh(still)->positions) {
    ASSERT_TRUE(Finite(q.position));
    EXPECT_NEAR(tAbs(q.position.y), 0.5f, 1e-6);
  }
  // Three selected quads on one edge and a face of no area.
  tIOpResult* slot = nullptr;
  tMeshOpResult* in = tMeshOpResult::GetOrCreate(&slot);
  tSlot input(slot);
  tU32 a, b;
  tTestMeshes::AddNonManifoldQuads(*in, a, b);
  in->UpdateNormals(true);
  for (tU32 i = 0; i < in->faces.count; ++i) in->faces[i].selected = i != 1;
  tExtrudeParams p;
  p.segments = 3;
  for (tI32 direction : {0, 1}) {
    p.direction = direction;
    tSlot odd = Extrude(input.get(), p);
    for (const tEditMesh::Position& q : Mesh(odd)->positions) ASSERT_TRUE(Finite(q.position));
  }
  // No input: empty.
  tSlot none = Extrude(nullptr, p);
  EXPECT_EQ(Mesh(none)->faces.count, 0u);
}

// ---- Triangulate, Insideout, Merge ----------------------------------------------------------

TEST(MeshTopologyTest, TriangulateFansAndWelds) {
  // Two unit quads side by side with their own positions along the edge they touch.
  tIOpResult* slot = nullptr;
  tMeshOpResult::GetOrCreate(&slot);
  tSlot in(slot);
  const tVector3 noTurn(0, 0, 0);
  AddTransformedGrid(&slot, noTurn, tVector3(0, 0, 0), tVector2(1, 1), 1, 1, nullptr);
  AddTransformedGrid(&slot, noTurn, tVector3(1, 0, 0), tVector2(1, 1), 1, 1, nullptr);
  ASSERT_EQ(Mesh(in)->positions.count, 8u);
  tSlot out = Exec([&](tIOpResult** r) { tMeshTriangulateOp_Exec(r, in.get()); });
  const tEditMesh& m = *Mesh(out);
  EXPECT_TRUE(m.allTriangles);
  ASSERT_EQ(m.faces.count, 4u);
  EXPECT_EQ(m.positions.count, 6u);
  // Each quad's two triangles share two positions.
  for (tU32 quad = 0; quad < 2; ++quad) {
    const tEditMesh::Face& t0 = m.faces[quad];
    const tEditMesh::Face& t1 = m.faces[2 + quad];
    tU32 shared = 0;
    for (tU32 i = 0; i < 3; ++i)
      for (tU32 j = 0; j < 3; ++j) shared += t0.positions[i] == t1.positions[j] ? 1 : 0;
    EXPECT_EQ(shared, 2u) << quad;
  }
}

TEST(MeshTopologyTest, InsideoutMirrorsThroughTheOrigin) {
  tSlot cube = Cube();
  for (tEditMesh::Position& p : Mesh(cube)->positions) p.position += tVector3(1, 2, 3);
  Mesh(cube)->UpdateBoundingBox();
  tSlot once = Exec([&](tIOpResult** r) { tMeshInsideoutOp_Exec(r, cube.get()); });
  tSlot twice = Exec([&](tIOpResult** r) { tMeshInsideoutOp_Exec(r, once.get()); });
  const tEditMesh &a = *Mesh(cube), &b = *Mesh(once), &c = *Mesh(twice);
  ASSERT_EQ(c.positions.count, a.positions.count);
  for (tU32 i = 0; i < a.positions.count; ++i) {
    EXPECT_EQ(b.positions[i].position, -a.positions[i].position);
    EXPECT_EQ(c.positions[i].position, a.positions[i].position);
  }
  // The mirrored faces face inwards; the box moved with them.
  ExpectVec3(b.boundingBox.centre, -1, -2, -3);
  for (const tEditMesh::Face& f : b.faces)
    EXPECT_LT(tVector3::Dot(f.normal, Centre(b, f) - b.boundingBox.centre), 0);
  for (const tEditMesh::Face& f : c.faces)
    EXPECT_GT(tVector3::Dot(f.normal, Centre(c, f) - c.boundingBox.centre), 0);
}

TEST(MeshTopologyTest, MergeKeepsInputOrderAndSkipsMissingOnes) {
  tSlot plane = Plane(1, 1), cube = Cube(), sphere = Sphere();
  tSlot out = Exec([&](tIOpResult** r) {
    tMeshMergeOp_Exec(r, 4, plane.get(), static_cast<tIOpResult*>(nullptr), cube.get(),
                      sphere.get());
  });
  const tEditMesh& m = *Mesh(out);
  const tEditMesh* parts[3] = {Mesh(plane), Mesh(cube), Mesh(sphere)};
  tU32 face = 0, offset = 0;
  for (const tEditMesh* part : parts) {
    for (tU32 i = 0; i < part->faces.count; ++i, ++face)
      for (tU32 k = 0; k < part->faces[i].cornerCount; ++k)
        ASSERT_EQ(m.faces[face].positions[k], part->faces[i].positions[k] + offset) << face;
    offset += part->positions.count;
  }
  EXPECT_EQ(m.faces.count, face);
  EXPECT_EQ(m.positions.count, offset);
  EXPECT_FALSE(m.allTriangles);
  ExpectVec3(m.boundingBox.halfSize, 1, 1, 1);
  // No inputs: empty.
  tSlot none = Exec([](tIOpResult** r) { tMeshMergeOp_Exec(r, 0); });
  EXPECT_EQ(Mesh(none)->faces.count, 0u);
}

// ---- Flat shade -----------------------------------------------------------------------------

tSlot FlatShade(tIOpResult* in, tF32 smoothness) {
  return Exec([&](tIOpResult** r) { tMeshFlatShadeOp_Exec(r, smoothness, in); });
}

TEST(MeshFlatShadeTest, BlendsFaceNormalsTowardsPositionNormals) {
  tSlot sphere = Sphere();
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  for (tF32 s : {0.0f, nan}) {
    tSlot flat = FlatShade(sphere.get(), s);
    const tEditMesh& m = *Mesh(flat);
    for (const tEditMesh::Face& f : m.faces)
      for (tU32 k = 0; k < f.cornerCount; ++k)
        EXPECT_EQ(m.normals[m.wedges[f.wedges[k]].normal], f.normal);
    ASSERT_EQ(m.positions.count, Mesh(sphere)->positions.count);
    for (tU32 i = 0; i < m.positions.count; ++i)
      EXPECT_EQ(m.positions[i].position, Mesh(sphere)->positions[i].position);
  }
  // 1: the smoothed copy, radial on a sphere.
  tSlot smooth = FlatShade(sphere.get(), 1);
  for (const tEditMesh::Wedge& w : Mesh(smooth)->wedges) {
    const tVector3 radial = Mesh(smooth)->positions[w.position].position.Normalized();
    EXPECT_GT(tVector3::Dot(Mesh(smooth)->normals[w.normal], radial), 0.99f);
  }
  // Between: every corner of a cube's corner position blends towards the same normal, the
  // position normal of the copy, (1, 1, 1)/sqrt 3 at (0.5, 0.5, 0.5).
  tSlot cube = Cube();
  tSlot half = FlatShade(cube.get(), 0.5f);
  const tEditMesh& m = *Mesh(half);
  const tF32 r = 1 / std::sqrt(3.0f);
  tU32 seen = 0;
  for (const tEditMesh::Face& f : m.faces)
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      const tVector3 p = Corner(m, f, k);
      if (!(p.x > 0 && p.y > 0 && p.z > 0)) continue;
      ++seen;
      const tVector3 want = f.normal + (tVector3(r, r, r) - f.normal) * 0.5f;
      ExpectVec3(m.normals[m.wedges[f.wedges[k]].normal], want);
    }
  EXPECT_EQ(seen, 3u);
}

// ---- attributes -----------------------------------------------------------------------------

TEST(MeshAttributeTest, ColorPaintsEveryCoordinate) {
  tSlot cube = Cube();
  tSlot out = Exec([&](tIOpResult** r) { tMeshColorOp_Exec(r, 0x80402010u, cube.get()); });
  ASSERT_GT(Mesh(out)->texCoords.count, 0u);
  for (const tEditMesh::TexCoord& t : Mesh(out)->texCoords)
    EXPECT_EQ(t.colour, tColor(0x10, 0x20, 0x40, 0x80));
}

TEST(MeshAttributeTest, OptionsUVMovesEachCoordinateOnce) {
  // A 2 x 1 plane whose two quads share their middle column's coordinates through separate
  // wedges.
  tSlot plane =
      Exec([](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(2, 1), tPoint(2, 1), nullptr); });
  tEditMesh& in = *Mesh(plane);
  tEditMesh::Face& right = in.faces[1];
  for (tU32 k = 0; k < 4; ++k) {
    const tEditMesh::Wedge old = in.wedges[right.wedges[k]];
    right.wedges[k] = in.AddWedge(old.position, old.normal, old.texCoord);
  }
  const tVector2 scale(2, 3), scroll(0.5f, -1);
  auto options = [&](tI32 selection) {
    return Exec(
        [&](tIOpResult** r) { tMeshOptionsUVOp_Exec(r, scale, scroll, selection, plane.get()); });
  };
  tSlot all = options(0);
  ASSERT_EQ(Mesh(all)->texCoords.count, in.texCoords.count);
  for (tU32 i = 0; i < in.texCoords.count; ++i) {
    EXPECT_FLOAT_EQ(Mesh(all)->texCoords[i].u, in.texCoords[i].u * 2 + 0.5f) << i;
    EXPECT_FLOAT_EQ(Mesh(all)->texCoords[i].v, in.texCoords[i].v * 3 - 1) << i;
  }
  // Selected without any selected face, and Unselected with every face selected: unchanged.
  tSlot none = options(1);
  for (tEditMesh::Face& f : in.faces) f.selected = 1;
  tSlot unselected = options(2);
  for (const tSlot* s : {&none, &unselected})
    for (tU32 i = 0; i < in.texCoords.count; ++i) {
      EXPECT_EQ(Mesh(*s)->texCoords[i].u, in.texCoords[i].u);
      EXPECT_EQ(Mesh(*s)->texCoords[i].v, in.texCoords[i].v);
    }
  // Only the right quad: its corners' coordinates move, the left quad's outer column stays.
  in.faces[0].selected = 0;
  tSlot one = options(1);
  for (tU32 i = 0; i < in.texCoords.count; ++i) {
    const bool moved = in.texCoords[i].u > 0.25f;
    EXPECT_FLOAT_EQ(Mesh(one)->texCoords[i].u,
                    moved ? in.texCoords[i].u * 2 + 0.5f : in.texCoords[i].u);
  }
}

TEST(MeshAttributeTest, LayoutUVTakesItsParameters) {
  tSlot sphere = Sphere();
  // Mode 3 (Plane) puts every corner at (0, 0); 7 counts as Cube.
  tSlot flat = Exec([&](tIOpResult** r) {
    tMeshLayoutUVOp_Exec(r, tVector2(1, 1), 3, 0, 0, 0, 0, sphere.get());
  });
  for (const tEditMesh::TexCoord& t : Mesh(flat)->texCoords) EXPECT_TRUE(t.u == 0 && t.v == 0);
  tSlot cube = Cube();
  tSlot laid = Exec(
      [&](tIOpResult** r) { tMeshLayoutUVOp_Exec(r, tVector2(2, 4), 7, 1, 0, 0, 1, cube.get()); });
  tEditMesh want(*Mesh(cube));
  want.LayoutUV(tVector2(2, 4), 0, true, true, 0, false);
  ASSERT_EQ(Mesh(laid)->texCoords.count, want.texCoords.count);
  for (tU32 i = 0; i < want.texCoords.count; ++i) {
    EXPECT_EQ(Mesh(laid)->texCoords[i].u, want.texCoords[i].u);
    EXPECT_EQ(Mesh(laid)->texCoords[i].v, want.texCoords[i].v);
  }
  tF32 largest = 0;
  for (const tEditMesh::TexCoord& t : want.texCoords) largest = t.u > largest ? t.u : largest;
  EXPECT_FLOAT_EQ(largest, 2);  // flipped: u from the vertical axis, scaled by 2
}

// ---- through the exec call ------------------------------------------------------------------

class MeshTopologyProcessTest : public tDemoDocTest {};

TEST_F(MeshTopologyProcessTest, MergeReadsEveryStackedInput) {
  for (tI32 i = 0; i < 3; ++i) Add("Mesh", i == 1 ? "Sphere" : "Cube", 4 * i, 0, 4, 1);
  tOp* merge = Add("Mesh", "Merge", 0, 1, 12, 1);
  tOp* inside = Add("Mesh", "Insideout", 0, 2, 12, 1);
  Connect();
  ASSERT_EQ(merge->stackedInputs.count, 3u);
  EXPECT_EQ(inside->Process(0, nullptr, nullptr), 1);
  const tEditMesh& m = *static_cast<tMeshOpResult*>(inside->result);
  EXPECT_EQ(m.faces.count, 6u + 256 + 6);
}

}  // namespace
