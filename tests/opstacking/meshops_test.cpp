// Mesh operators: the result's get-or-create, the transformed grid, the pixel fetch, the
// selection modes, and the six primitives with their counts, closedness, orientation, seams,
// refills, bad input and their entries in the descriptor table.

#include "opstacking/meshops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/material.hpp"
#include "opexec_fixture.hpp"
#include "opstacking/miscresults.hpp"
#include "tests/support/expect_vec3.hpp"

using namespace optest;
#include "tests/opstacking/table_entry.hpp"

namespace {

// Calls the mesh-building functions directly on an empty result slot and inspects the arrays of
// the mesh they leave there. A face names its corners both as positions and as wedges, and a wedge
// picks a position, a normal and a texture coordinate, so many checks are about positions being
// shared while normals or coordinates stay split. The primitives' execs are bound into closures,
// which lets one table of expected counts drive the build, the geometry checks and a refill of the
// same slot. A test that fills a slot itself owns the object and deletes it. The last test instead
// builds through document operators and their Process call.
tMeshOpResult* Mesh(tIOpResult* r) { return static_cast<tMeshOpResult*>(r); }

// ---- get or create --------------------------------------------------------------------------

TEST(MeshResultTest, GetOrCreateRefillsTheSameObjectKeepingStorage) {
  // A null slot makes GetOrCreate allocate the object and store it in the slot; the same slot
  // passed again further down has to give back the same pointer.
  tIOpResult* slot = nullptr;
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(&slot);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(static_cast<tIOpResult*>(mesh), slot);
  EXPECT_EQ(slot->repeatCount, 0u);
  EXPECT_EQ(mesh->positions.count, 0u);
  EXPECT_TRUE(mesh->boundingBox.IsEmpty());
  EXPECT_TRUE(mesh->allTriangles);

  // A grid of quads clears allTriangles and fills the arrays, so that the second GetOrCreate has
  // something to reset. The edges need their own UpdateEdges call.
  mesh->AddGrid(3, 2, tVector2(1, 1), nullptr);
  mesh->UpdateEdges();
  mesh->UpdateBoundingBox();
  const tU32 edges = mesh->edges.count;
  const void* storage = mesh->positions.Data();
  const tU32 capacity = mesh->faces.capacity;
  ASSERT_GT(edges, 0u);
  ASSERT_FALSE(mesh->allTriangles);

  EXPECT_EQ(tMeshOpResult::GetOrCreate(&slot), mesh);
  EXPECT_EQ(slot, static_cast<tIOpResult*>(mesh));
  // Emptying sets the counts to 0 but keeps the allocation: the data pointer and capacity noted
  // above must be unchanged afterwards. Code that refills a result can therefore meet old bytes
  // beyond the count.
  for (const tArrayBase* a : {static_cast<const tArrayBase*>(&mesh->positions),
                              static_cast<const tArrayBase*>(&mesh->normals),
                              static_cast<const tArrayBase*>(&mesh->texCoords),
                              static_cast<const tArrayBase*>(&mesh->wedges),
                              static_cast<const tArrayBase*>(&mesh->faces)})
    EXPECT_EQ(a->count, 0u);
  EXPECT_EQ(mesh->positions.Data(), storage);
  EXPECT_EQ(mesh->faces.capacity, capacity);
  EXPECT_TRUE(mesh->boundingBox.IsEmpty());
  ExpectVec3(mesh->boundingBox.centre, 0, 0, 0);
  EXPECT_TRUE(mesh->allTriangles);
  EXPECT_EQ(mesh->edges.count, edges);  // until something rebuilds them
  delete slot;
}

// Rotation comes before translation: (-0.5, 0, 0.5) turned a quarter about x becomes (-0.5, -0.5,
// 0), and adding (0, 0, 0.5) gives (-0.5, -0.5, 0.5). In the opposite order the translation would
// be turned as well.
TEST(MeshResultTest, TransformedGridMovesOnlyItsOwnPositions) {
  struct Case {
    tVector3 rotation, translation;
    tVector3 corner0;  // the grid's (-0.5, 0, 0.5) moved
  } const cases[] = {
      {tVector3(0, 0, 0), tVector3(1, 2, 3), tVector3(0.5f, 2, 3.5f)},
      {tVector3(1.5707964f, 0, 0), tVector3(0, 0, 0.5f), tVector3(-0.5f, -0.5f, 0.5f)},
      {tVector3(0, 0, -1.5707964f), tVector3(0.5f, 0, 0), tVector3(0.5f, 0.5f, 0.5f)},
  };
  for (const Case& c : cases) {
    tIOpResult* slot = nullptr;
    tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(&slot);
    // A vertex already in the mesh must stay where it is. It takes index 0 in positions, normals
    // and wedges, so the 1 x 1 grid adds positions 1 to 4 and its first face starts at wedge 1.
    mesh->AddVertex(tVector3(7, 7, 7), tVector3(), tVector2(), tColor());
    AddTransformedGrid(&slot, c.rotation, c.translation, tVector2(1, 1), 1, 1, nullptr);
    ASSERT_EQ(mesh->positions.count, 5u);
    ExpectVec3(mesh->positions[0].position, 7, 7, 7);
    ExpectVec3(mesh->positions[1].position, c.corner0);
    // The normals still point along +y even where the grid was turned: the helper moves positions
    // alone. A caller that turns a grid has to recompute the normals afterwards.
    for (tU32 n = 1; n < mesh->normals.count; ++n) ExpectVec3(mesh->normals[n], 0, 1, 0);
    ExpectVec3(mesh->faces[0].normal, 0, 1, 0);
    EXPECT_EQ(mesh->faces[0].wedges[0], 1u);
    delete slot;
  }
}

// Pixels are stored row by row, so (0, 1) is index 1 * 3 + 0 = 3, value 4. Each axis needs its own
// bounds check: (3, 0) would also give index 3 and fetch the next row's first pixel instead of
// opaque black.
TEST(MeshHelpersTest, PixelOrBlackOutsideTheImage) {
  const tU32 pixels[6] = {1, 2, 3, 4, 5, 6};  // 3 x 2
  struct Case {
    tI32 x, y;
    tU32 expected;
  } const cases[] = {{0, 0, 1},
                     {2, 0, 3},
                     {0, 1, 4},
                     {2, 1, 6},
                     {-1, 0, 0xFF000000u},
                     {3, 0, 0xFF000000u},
                     {0, -1, 0xFF000000u},
                     {0, 2, 0xFF000000u}};
  for (const Case& c : cases)
    EXPECT_EQ(GetPixelOrBlack(pixels, 3, 2, c.x, c.y), c.expected) << c.x << "," << c.y;
}

// Modes 0 and 1 both end with the flag set, 2 clears it, 3 toggles it and 4 leaves it alone. Both
// starting values are tried for each mode, because a toggle looks like a set when it starts from
// 0.
TEST(MeshHelpersTest, SelectionModes) {
  struct Case {
    tU32 mode;
    tU8 before, after;
  } const cases[] = {{0, 0, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 1}, {2, 0, 0},
                     {2, 1, 0}, {3, 0, 1}, {3, 1, 0}, {4, 1, 1}, {4, 0, 0}};
  for (const Case& c : cases) {
    tU8 flag = c.before;
    ApplySelectionMode(&flag, c.mode);
    EXPECT_EQ(flag, c.after) << "mode " << c.mode << " from " << int(c.before);
  }
}

// ---- primitives -----------------------------------------------------------------------------

// One primitive's exec with its parameters bound.
using tExec = std::function<void(tIOpResult**)>;

// The closure copies its parameters, so it can outlive this call and be run repeatedly on one slot
// with the same input.
tExec Plane(tF32 w, tF32 h, tI32 sx, tI32 sy) {
  return [=](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(w, h), tPoint(sx, sy), nullptr); };
}
tExec Cube(tVector3 size, tI32 sx, tI32 sy, tI32 sz) {
  return [=](tIOpResult** r) {
    // The exec takes pointers to three values, so the arrays are built inside the closure and live
    // until the exec returns. Arrays made outside it would have to be captured too.
    const tF32 s[3] = {size.x, size.y, size.z};
    const tI32 n[3] = {sx, sy, sz};
    tMeshCubeOp_Exec(r, s, n, 0, nullptr);
  };
}
tExec Torus(tF32 radius, tF32 thickness, tF32 phase, tF32 angle, tI32 sx, tI32 sy) {
  return [=](tIOpResult** r) {
    tMeshTorusOp_Exec(r, radius, thickness, phase, angle, tPoint(sx, sy), nullptr);
  };
}
tExec Ring(tF32 radius, tF32 width, tI32 segments, tI32 edges) {
  return [=](tIOpResult** r) { tMeshRingOp_Exec(r, radius, width, segments, edges, nullptr); };
}
tExec Sphere(tF32 radius, tI32 sx, tI32 sy) {
  return [=](tIOpResult** r) { tMeshSphereOp_Exec(r, radius, tPoint(sx, sy), nullptr); };
}
tExec Cylinder(tF32 radius, tF32 height, tF32 constriction, tI32 segments, tI32 edges,
               tI32 closeness) {
  return [=](tIOpResult** r) {
    tMeshCylinderOp_Exec(r, radius, height, constriction, segments, edges, closeness, nullptr);
  };
}

// Which way each face must face.
enum class tFacing { Up, Outward, CylinderClosed };

// Positions are counted after shared corners have been joined, while triangles and quads count
// faces by their number of corners. The name also matters: a case whose name starts with "torus"
// gets the torus version of the outward check.
struct tPrimitiveCase {
  const char* name;
  tExec exec;
  tU32 positions, triangles, quads;
  bool closed;  // every edge has a twin once the edges are rebuilt
  tFacing facing;
};

// The counts follow from the segment numbers. The 16 x 16 sphere has 15 inner rows of 16 plus two
// poles, 242 positions, with 2 * 16 triangles at the poles and 14 * 16 quads between. The cylinder
// of 4 segments and 8 edges has 5 rows of 8 plus two cap centres, 42. The half torus has 17 rows
// of 8 instead of 16, as its ends do not meet, and so it is not closed.
std::vector<tPrimitiveCase> PrimitiveCases() {
  return {
      {"plane 1x1", Plane(1, 1, 1, 1), 4, 0, 1, false, tFacing::Up},
      {"plane 3x2", Plane(2, 1, 3, 2), 12, 0, 6, false, tFacing::Up},
      {"plane 8x8", Plane(1, 3, 8, 8), 81, 0, 64, false, tFacing::Up},
      {"cube 1", Cube(tVector3(1, 1, 1), 1, 1, 1), 8, 0, 6, true, tFacing::Outward},
      {"cube 2x1x3", Cube(tVector3(1, 2, 3), 2, 1, 3), 24, 0, 22, true, tFacing::Outward},
      {"cube 4", Cube(tVector3(1, 1, 1), 4, 4, 4), 6 * 16 + 2, 0, 96, true, tFacing::Outward},
      {"torus", Torus(1, 0.5f, 0, 1, 8, 16), 128, 0, 128, true, tFacing::Outward},
      {"torus 3x3", Torus(1, 0.25f, 0.3f, 1, 3, 3), 9, 0, 9, true, tFacing::Outward},
      {"torus half", Torus(1, 0.5f, 0.1f, 0.5f, 8, 16), 136, 0, 128, false, tFacing::Outward},
      {"ring", Ring(1, 1, 1, 8), 16, 0, 8, false, tFacing::Up},
      {"ring 3x5", Ring(0.5f, 2, 3, 5), 20, 0, 15, false, tFacing::Up},
      {"ring 2x40", Ring(1, 0.1f, 2, 40), 120, 0, 80, false, tFacing::Up},
      {"sphere", Sphere(0.5f, 16, 16), 16 * 15 + 2, 32, 224, true, tFacing::Outward},
      {"sphere 3x3", Sphere(1, 3, 3), 3 * 2 + 2, 6, 3, true, tFacing::Outward},
      {"sphere 40x7", Sphere(2, 40, 7), 40 * 6 + 2, 80, 200, true, tFacing::Outward},
      {"cylinder", Cylinder(0.5f, 1, 1, 4, 8, 3), 40 + 2, 16, 32, true, tFacing::CylinderClosed},
      {"cylinder 1x3", Cylinder(1, 2, 0.5f, 1, 3, 3), 6 + 2, 6, 3, true, tFacing::CylinderClosed},
      {"cylinder 6x30", Cylinder(0.2f, 3, 2, 6, 30, 3), 210 + 2, 60, 180, true,
       tFacing::CylinderClosed},
      {"tube", Cylinder(0.5f, 1, 1, 4, 8, 0), 40, 0, 32, false, tFacing::CylinderClosed},
  };
}

tU32 CountCorners(const tEditMesh& m, tU32 corners) {
  tU32 n = 0;
  for (const tEditMesh::Face& f : m.faces) n += f.cornerCount == corners ? 1 : 0;
  return n;
}

// Takes the mesh by value because UpdateEdges rewrites the edge list, and the caller's mesh must
// stay as the exec left it. A negative twin marks an edge with a face on one side alone. A mesh
// without edges counts as not closed, so an empty build cannot pass as a closed one.
bool IsClosed(tEditMesh m) {
  m.UpdateEdges();
  for (const tEditMesh::Edge& e : m.edges)
    if (e.twin < 0) return false;
  return m.edges.count > 0;
}

// The fields of every element in use, and the box, for comparing two builds (field by field:
// padding bytes carry whatever the storage held).
std::string Snapshot(const tEditMesh& m) {
  // The string serves as a byte buffer. Edges and face materials are left out, so equal snapshots
  // say nothing about those. The corner arrays go in whole, which means that even the slot a
  // triangle does not use must come out the same in both builds.
  std::string s;
  auto add = [&](const void* p, size_t n) { s.append(static_cast<const char*>(p), n); };
  for (const tEditMesh::Position& p : m.positions) {
    add(&p.position, sizeof p.position);
    add(&p.scratch, sizeof p.scratch);
    add(&p.selected, 1);
    add(&p.selectionTag, 1);
  }
  add(m.normals.Data(), m.normals.count * sizeof(tVector3));
  add(m.texCoords.Data(), m.texCoords.count * sizeof(tEditMesh::TexCoord));
  add(m.wedges.Data(), m.wedges.count * sizeof(tEditMesh::Wedge));
  for (const tEditMesh::Face& f : m.faces) {
    add(&f.normal, sizeof f.normal);
    add(f.wedges, sizeof f.wedges);
    add(f.positions, sizeof f.positions);
    add(&f.cornerCount, 1);
  }
  add(&m.boundingBox, sizeof m.boundingBox);
  return s;
}

TEST(MeshPrimitivesTest, CountsClosednessAndFacing) {
  // Runs each case in two stages: the first build is checked for counts and then face by face, and
  // the second exec on the filled slot must reproduce it exactly. SCOPED_TRACE puts the case's
  // name in a failure message.
  for (const tPrimitiveCase& c : PrimitiveCases()) {
    SCOPED_TRACE(c.name);
    tIOpResult* slot = nullptr;
    c.exec(&slot);
    tMeshOpResult* mesh = Mesh(slot);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions.count, c.positions);
    EXPECT_EQ(CountCorners(*mesh, 3), c.triangles);
    EXPECT_EQ(CountCorners(*mesh, 4), c.quads);
    EXPECT_EQ(mesh->faces.count, c.triangles + c.quads);
    EXPECT_EQ(IsClosed(*mesh), c.closed);
    EXPECT_FALSE(mesh->boundingBox.IsEmpty());
    for (const tEditMesh::Face& f : mesh->faces) {
      // Asserted first, since the checks below use the face's indices to reach into the other
      // arrays. With no material linked, the face must point at the shared default one.
      ASSERT_TRUE(mesh->IsFaceUsable(f));
      EXPECT_EQ(f.material, &g_defaultMaterial);
      EXPECT_NEAR(f.normal.Length(), 1, 1e-4f);
      tVector3 centre;
      mesh->GetFaceCenter(centre, tU32(&f - mesh->faces.Data()));
      switch (c.facing) {
        case tFacing::Up:
          ExpectVec3(f.normal, 0, 1, 0);
          break;
        case tFacing::Outward: {
          // Away from the tube's circle (radius 1) for a torus, from the centre otherwise.
          tVector3 inner = centre;
          // Outward on a torus means away from the nearest point of the tube's centre line.
          // Projecting a corner onto y = 0 and normalising it gives that point only for radius 1,
          // which all the torus cases in the table use. Measured from the origin, faces on the
          // inner side of the ring would seem to face inwards.
          if (!std::strncmp(c.name, "torus", 5)) {
            tVector3 axis;  // the tube centres of the corners, averaged
            for (tU32 k = 0; k < f.cornerCount; ++k) {
              const tVector3& p = mesh->positions[f.positions[k]].position;
              axis += tVector3(p.x, 0, p.z).Normalized() * (1.0f / f.cornerCount);
            }
            inner = centre - axis;
          }
          EXPECT_GT(tVector3::Dot(f.normal, inner), 0) << "face " << &f - mesh->faces.Data();
          break;
        }
        case tFacing::CylinderClosed:
          if (f.cornerCount == 3) {
            // Caps: the bottom faces down, the top up.
            EXPECT_NEAR(std::fabs(f.normal.y), 1, 1e-5f);
            // The cylinder is centred on the origin, so the bottom cap has a negative centre y and
            // a normal of -1, and the product is positive for both caps. A flipped cap gives a
            // negative product.
            EXPECT_GT(f.normal.y * centre.y, 0);
          } else {
            // Sides are compared by their x and z parts alone, because a constriction other than 1
            // tilts them and gives the normal a y part.
            EXPECT_GT(f.normal.x * centre.x + f.normal.z * centre.z, 0);
          }
          break;
      }
      for (tU32 k = 0; k < f.cornerCount; ++k) {
        const tEditMesh::Wedge& w = mesh->wedges[f.wedges[k]];
        const tVector3& n = mesh->normals[w.normal];
        EXPECT_NEAR(n.Length(), 1, 1e-4f);
        // Smoothed corner normals may lean away from the face, but by less than 90 degrees. A zero
        // or reversed normal fails here even where the face normal is right.
        EXPECT_GT(tVector3::Dot(n, f.normal), 0.0f);
        const tEditMesh::TexCoord& t = mesh->texCoords[w.texCoord];
        EXPECT_TRUE(std::isfinite(t.u) && std::isfinite(t.v));
        EXPECT_EQ(t.colour.GetPacked(), 0xFFFFFFFFu);
      }
    }
    // A second exec on the filled slot builds the same mesh into the same object.
    const std::string first = Snapshot(*mesh);
    c.exec(&slot);
    EXPECT_EQ(Mesh(slot), mesh);
    EXPECT_TRUE(Snapshot(*mesh) == first);
    delete slot;
  }
}

TEST(MeshPrimitivesTest, EveryFaceCarriesTheLinkedMaterial) {
  // Faces hold a bare pointer to the material, so it is declared outside the loop and outlives the
  // meshes. The expected value is the tMaterial part of the object, whose address may differ from
  // the tIOpResult pointer passed in; an exec has to cast through tMatOpResult to reach it.
  tMatOpResult linked;
  tIOpResult* link = &linked;  // as the exec call hands over a linked result
  const tF32 size[3] = {1, 1, 1};
  const tI32 segments[3] = {2, 2, 2};
  const std::function<void(tIOpResult**)> execs[] = {
      [&](tIOpResult** r) { tMeshPlaneOp_Exec(r, tVector2(1, 1), tPoint(2, 2), link); },
      [&](tIOpResult** r) { tMeshCubeOp_Exec(r, size, segments, 1, link); },
      [&](tIOpResult** r) { tMeshTorusOp_Exec(r, 1, 0.5f, 0, 1, tPoint(4, 5), link); },
      [&](tIOpResult** r) { tMeshRingOp_Exec(r, 1, 1, 2, 6, link); },
      [&](tIOpResult** r) { tMeshSphereOp_Exec(r, 0.5f, tPoint(5, 4), link); },
      [&](tIOpResult** r) { tMeshCylinderOp_Exec(r, 0.5f, 1, 1, 2, 5, 3, link); },
  };
  for (const auto& exec : execs) {
    tIOpResult* slot = nullptr;
    exec(&slot);
    ASSERT_GT(Mesh(slot)->faces.count, 0u);
    for (const tEditMesh::Face& f : Mesh(slot)->faces)
      EXPECT_EQ(f.material, static_cast<tMaterial*>(&linked));
    delete slot;
  }
}

TEST(MeshPrimitivesTest, PlaneOfOneQuad) {
  tIOpResult* slot = nullptr;
  Plane(1, 1, 1, 1)(&slot);
  tMeshOpResult* m = Mesh(slot);
  // The vertices are numbered row by row, so walking round the quad goes 0, 1, 3, 2; in the order
  // 0, 1, 2, 3 its outline would cross itself.
  const tU32 order[4] = {0, 1, 3, 2};
  for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(m->faces[0].wedges[k], order[k]);
  for (const tVector3& n : m->normals) ExpectVec3(n, 0, 1, 0);
  ExpectVec3(m->boundingBox.halfSize, 0.5f, 0, 0.5f);
  ExpectVec3(m->boundingBox.centre, 0, 0, 0);
  // The exec leaves the edges unbuilt, so code that needs them has to call UpdateEdges first, as
  // IsClosed does.
  EXPECT_EQ(m->edges.count, 0u);
  delete slot;
}

// The sides are built apart and joined by position, yet each corner keeps its side's own normal.
// Sizes from a thousandth up to 200 check that joining works at both scales without merging
// neighbouring lattice points.
TEST(MeshPrimitivesTest, CubeSidesKeepHardEdgesAndTheirOwnCoordinates) {
  struct Case {
    tVector3 size;
    tI32 sx, sy, sz;
  } const cases[] = {{tVector3(1, 1, 1), 1, 1, 1},
                     {tVector3(2, 1, 3), 2, 1, 3},
                     {tVector3(200, 200, 200), 1, 1, 1},
                     {tVector3(1e-3f, 2e-3f, 1e-3f), 2, 2, 2}};
  const tVector3 axes[6] = {tVector3(0, 0, 1),  tVector3(0, 0, -1), tVector3(1, 0, 0),
                            tVector3(-1, 0, 0), tVector3(0, 1, 0),  tVector3(0, -1, 0)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size.x);
    tIOpResult* slot = nullptr;
    Cube(c.size, c.sx, c.sy, c.sz)(&slot);
    tMeshOpResult* m = Mesh(slot);
    // Faces are stored side after side in the order of axes: +z, -z, +x, -x, +y, -y. A 2 x 1 x 3
    // cube has 2, 2, 3, 3, 6 and 6 of them, 22 in all, and 3 * 2 * 4 - 1 * 0 * 2 = 24 positions.
    const tU32 perSide[6] = {tU32(c.sx * c.sy), tU32(c.sx * c.sy), tU32(c.sy * c.sz),
                             tU32(c.sy * c.sz), tU32(c.sx * c.sz), tU32(c.sx * c.sz)};
    // Distinct lattice points on the surface: all minus the interior ones.
    const tU32 expectedPositions =
        tU32((c.sx + 1) * (c.sy + 1) * (c.sz + 1) - (c.sx - 1) * (c.sy - 1) * (c.sz - 1));
    EXPECT_EQ(m->positions.count, expectedPositions);
    EXPECT_TRUE(IsClosed(*m));
    ExpectVec3(m->boundingBox.halfSize, c.size * 0.5f, c.size.x * 1e-5f);
    tU32 face = 0;
    for (tU32 side = 0; side < 6; ++side)
      for (tU32 q = 0; q < perSide[side]; ++q, ++face) {
        const tEditMesh::Face& f = m->faces[face];
        ExpectVec3(f.normal, axes[side], 1e-5f);
        for (tU32 k = 0; k < 4; ++k) {
          const tEditMesh::Wedge& w = m->wedges[f.wedges[k]];
          ExpectVec3(m->normals[w.normal], axes[side], 1e-5f);
        }
      }
    // Each side maps 0..1 across itself.
    if (c.sx == 1 && c.sy == 1 && c.sz == 1)
      for (const tEditMesh::Face& f : m->faces) {
        // Two corners at 0 and two at 1 add up to 2 in each direction, whichever corner the side
        // starts from.
        tF32 su = 0, sv = 0;
        for (tU32 k = 0; k < 4; ++k) {
          const tEditMesh::TexCoord& t = m->texCoords[m->wedges[f.wedges[k]].texCoord];
          su += t.u, sv += t.v;
        }
        EXPECT_FLOAT_EQ(su, 2);
        EXPECT_FLOAT_EQ(sv, 2);
      }
    delete slot;
  }
}

// The largest u range over a face's corners.
tF32 WidestFace(const tEditMesh& m, tU32 component) {
  // Finds faces that stretch over a seam. With 16 columns a face normally spans 1/16 in u; if the
  // closing column reused the first column's 0, it would run from 15/16 back to 0. Component 0
  // measures u, any other value measures v.
  tF32 widest = 0;
  for (const tEditMesh::Face& f : m.faces) {
    tF32 lo = 1e9f, hi = -1e9f;
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      const tEditMesh::TexCoord& t = m.texCoords[m.wedges[f.wedges[k]].texCoord];
      const tF32 c = component ? t.v : t.u;
      lo = std::fmin(lo, c), hi = std::fmax(hi, c);
    }
    widest = std::fmax(widest, hi - lo);
  }
  return widest;
}

TEST(MeshPrimitivesTest, SphereWeldsItsPolesAndSplitsItsSeam) {
  struct Case {
    tF32 radius;
    tI32 sx, sy;
  } const cases[] = {{0.5f, 16, 16}, {1e-4f, 16, 16}, {300, 12, 9}, {1, 5, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    tIOpResult* slot = nullptr;
    Sphere(c.radius, c.sx, c.sy)(&slot);
    tMeshOpResult* m = Mesh(slot);
    EXPECT_EQ(m->positions.count, tU32(c.sx * (c.sy - 1) + 2));
    tU32 poles = 0;
    // The tolerance scales with the radius, so that the same check holds for 1e-4 and for 300.
    // Without the weld each column would bring its own copy of the pole.
    for (const tEditMesh::Position& p : m->positions)
      poles += std::fabs(std::fabs(p.position.y) - c.radius) < c.radius * 1e-6f ? 1 : 0;
    EXPECT_EQ(poles, 2u);
    EXPECT_LT(WidestFace(*m, 0), 0.5f);
    // A top pole corner takes u from the direction between its two neighbours.
    for (tU32 s = 0; s < tU32(c.sx); ++s) {
      // Faces are stored column by column with sy faces in each, so index s * sy is the top
      // triangle of column s and its corner 0 is the pole.
      const tEditMesh::Face& f = m->faces[s * tU32(c.sy)];
      ASSERT_EQ(f.cornerCount, 3);
      const tVector3 between =
          (m->positions[f.positions[1]].position + m->positions[f.positions[2]].position)
              .Normalized();
      // The factor is 1 / (2 pi), so directions map to 0..1 with +x at 0.5. If the stored u is
      // 1.03 and the computed one 0.03, they differ by a whole turn, and the next line adds 1
      // before comparing.
      tF32 u = std::atan2(between.z, between.x) * 0.15915494f + 0.5f;
      const tF32 stored = m->texCoords[m->wedges[f.wedges[0]].texCoord].u;
      if (stored - u > 0.5f) u += 1;  // moved across the seam with its face
      EXPECT_NEAR(stored, u, 1e-5f);
      EXPECT_FLOAT_EQ(m->texCoords[m->wedges[f.wedges[0]].texCoord].v, 0);
    }
    for (tU32 a = 0; a < 3; ++a) {
      EXPECT_LE(m->boundingBox.halfSize[a], c.radius * 1.00001f);
      // A coarse sphere need not have a vertex on every axis, as with 5 columns, so the box may
      // fall short of the radius. The lower bound still catches a flattened or wrongly scaled one.
      EXPECT_GT(m->boundingBox.halfSize[a], c.radius * 0.7f);
    }
    // v runs from the top pole (0) to the bottom one (1).
    for (const tEditMesh::Face& f : m->faces)
      for (tU32 k = 0; k < f.cornerCount; ++k) {
        const tEditMesh::Wedge& w = m->wedges[f.wedges[k]];
        const tF32 y = m->positions[w.position].position.y / c.radius;
        const tF32 v = m->texCoords[w.texCoord].v;
        // At the top y / radius is 1 and v is 0.5 - 0.5 = 0; at the bottom it is 1. The clamp
        // keeps a ratio that rounding has pushed just past 1 from turning asin into NaN.
        EXPECT_NEAR(v, 0.5f - std::asin(std::fmax(-1.0f, std::fmin(1.0f, y))) / 3.14159265f, 1e-3f);
      }
    delete slot;
  }
}

TEST(MeshPrimitivesTest, SphereIsWeldedAsFarAsTheWeldGoes) {
  // Radii near the ends of the float range can merge more or fewer positions, so kAny skips the
  // count there and leaves the repeat weld as the check. Radius 0 puts all positions on one point,
  // which leaves exactly one.
  constexpr tU32 kAny = ~0u;
  struct Case {
    tF32 radius;
    tI32 sx, sy;
    tU32 positions;  // 0: two poles and sx (sy - 1) rows; kAny: whatever the weld leaves
  } const cases[] = {{0.5f, 256, 256, 0}, {1e-30f, 16, 16, 0},  {1e30f, 9, 200, 0},
                     {-2, 3, 3, 0},       {300, 256, 7, 0},     {7e-3f, 250, 256, 0},
                     {0, 16, 16, 1},      {1e-38f, 8, 8, kAny}, {3e38f, 5, 5, kAny}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    tIOpResult* slot = nullptr;
    Sphere(c.radius, c.sx, c.sy)(&slot);
    tMeshOpResult* m = Mesh(slot);
    const tU32 expected = c.positions ? c.positions : tU32(c.sx * (c.sy - 1) + 2);
    EXPECT_TRUE(c.positions == kAny || m->positions.count == expected) << m->positions.count;
    // Welding once more merges nothing: nothing was left within the tolerance.
    tEditMesh again = *m;
    // The tolerance is taken from the mesh itself, and the weld runs on a copy so that both counts
    // can be compared.
    again.WeldPositions(again.GetWeldEpsilon());
    EXPECT_EQ(again.positions.count, m->positions.count);
    delete slot;
  }
}

TEST(MeshPrimitivesTest, TorusRowsEndsAndSeam) {
  struct Case {
    tF32 phase, angle;
    tU32 rows;
    tF32 endPhi;
  } const cases[] = {{0, 0.5f, 17, 3.1415927f}, {0.25f, 1, 16, 0}, {0, 0.25f, 17, 1.5707964f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.angle);
    tIOpResult* slot = nullptr;
    Torus(1, 0.5f, c.phase, c.angle, 8, 16)(&slot);
    tMeshOpResult* m = Mesh(slot);
    ASSERT_EQ(m->positions.count, c.rows * 8);
    // Row 0 at phi = 0 (z = 0, x > 0) starting at angle Phase around the tube; the last row at
    // the end angle.
    const tVector3& first = m->positions[0].position;
    EXPECT_NEAR(first.z, 0, 1e-5f);
    // Phase is also a fraction of a turn, around the tube: 0.25 starts at the top, y = 0.5 *
    // sin(pi / 2) = 0.5.
    EXPECT_NEAR(first.y, 0.5f * std::sin(c.phase * 6.2831855f), 1e-5f);
    if (c.rows == 17) {
      const tVector3& last = m->positions[16 * 8].position;
      // The absolute value matters for the half turn, where a tiny rounding error in z decides
      // whether atan2 returns pi or -pi.
      EXPECT_NEAR(std::fabs(std::atan2(-last.z, last.x)), c.endPhi, 1e-4f);
    }
    EXPECT_LT(WidestFace(*m, 0), 0.5f);  // the seam column has its own u = 1
    EXPECT_LT(WidestFace(*m, 1), 0.5f);
    delete slot;
  }
}

TEST(MeshPrimitivesTest, RingClosesOnItsFirstColumn) {
  for (tI32 edges : {3, 8, 17}) {
    tIOpResult* slot = nullptr;
    Ring(1, 1, 1, edges)(&slot);
    tMeshOpResult* m = Mesh(slot);
    ASSERT_EQ(m->faces.count, tU32(edges));
    const tEditMesh::Face& last = m->faces[edges - 1];
    const tEditMesh::Face& first = m->faces[0];
    // The last face shares its closing positions with face 0, which leaves no gap, but uses
    // separate wedges there. That is what lets v reach 1 at a point where the first face has 0.
    EXPECT_EQ(last.positions[1], first.positions[0]);
    EXPECT_EQ(last.positions[2], first.positions[3]);
    // The closing column's coordinate is v = 1, not the first column's 0.
    EXPECT_FLOAT_EQ(m->texCoords[m->wedges[last.wedges[1]].texCoord].v, 1);
    // Inner radius Radius, outer Radius + Width.
    ExpectVec3(m->positions[first.positions[0]].position, 0, 0, 1);
    ExpectVec3(m->positions[first.positions[3]].position, 0, 0, 2);
    delete slot;
  }
  // Radius 0: the inner band's first corners coincide, and it still faces up.
  tIOpResult* slot = nullptr;
  Ring(0, 1, 2, 6)(&slot);
  for (const tEditMesh::Face& f : Mesh(slot)->faces) ExpectVec3(f.normal, 0, 1, 0);
  delete slot;
}

TEST(MeshPrimitivesTest, CylinderTubeAndCone) {
  // Closeness 0: an open tube with two rims of Edges boundary edges.
  tIOpResult* slot = nullptr;
  Cylinder(0.5f, 1, 1, 4, 8, 0)(&slot);
  // Copied because the edges are rebuilt on it. Two rims of 8 edges each have a face on one side
  // alone, which makes 16.
  tEditMesh tube = *Mesh(slot);
  tube.UpdateEdges();
  tU32 open = 0;
  for (const tEditMesh::Edge& e : tube.edges) open += e.twin < 0 ? 1 : 0;
  EXPECT_EQ(open, 16u);
  // One cap each.
  for (tI32 closeness : {1, 2}) {
    // The same slot is refilled for each variant, so the counts hold only if the exec empties the
    // mesh first. Closeness 1 adds the top cap, 2 the bottom one and 3 both.
    Cylinder(0.5f, 1, 1, 4, 8, closeness)(&slot);
    EXPECT_EQ(CountCorners(*Mesh(slot), 3), 8u);
    for (const tEditMesh::Face& f : Mesh(slot)->faces) {
      if (f.cornerCount != 3) continue;
      EXPECT_FLOAT_EQ(f.normal.y, closeness == 1 ? 1.0f : -1.0f);
    }
  }
  // Constriction 0: the top row is the apex; the tip band is lit all the same.
  Cylinder(0.5f, 1, 0, 4, 8, 2)(&slot);
  tMeshOpResult* cone = Mesh(slot);
  tU32 apex = 0;
  for (const tEditMesh::Position& p : cone->positions)
    apex += p.position.x == 0 && p.position.z == 0 && std::fabs(p.position.y - 0.5f) < 1e-6f;
  // One position for each of the 8 edges. Code that works on the cone must accept quads with two
  // corners at the same point; the loop below checks that their normals still have length 1.
  EXPECT_EQ(apex, 8u);  // the row's positions coincide; nothing welds them
  for (const tEditMesh::Face& f : cone->faces) {
    EXPECT_NEAR(f.normal.Length(), 1, 1e-4f);
    for (tU32 k = 0; k < f.cornerCount; ++k)
      EXPECT_NEAR(cone->normals[cone->wedges[f.wedges[k]].normal].Length(), 1, 1e-4f);
  }
  delete slot;
}

// The face counts show the lower limits: the torus becomes 3 x 3 = 9, the ring 1 x 3 = 3, and the
// cylinder 3 sides plus 2 * 3 cap triangles = 9. The huge plane shows an upper one, with 1 << 30
// segments brought down to 512.
TEST(MeshPrimitivesTest, BadInputGivesFiniteMeshes) {
  struct Case {
    const char* name;
    tExec exec;
    tU32 faces;  // with every count raised to its minimum
  } const cases[] = {
      {"plane", Plane(NAN, -1, 0, -5), 1},
      {"cube", Cube(tVector3(NAN, 0, -2), 0, -1, 0), 6},
      {"torus", Torus(NAN, NAN, NAN, NAN, 0, -3), 9},
      {"ring", Ring(NAN, -1, 0, 0), 3},
      {"sphere", Sphere(NAN, 0, 1), 9},
      {"sphere 0", Sphere(0, 3, 3), 9},
      {"cylinder", Cylinder(NAN, NAN, NAN, 0, 0, 3), 9},
      {"cylinder 0", Cylinder(0, 0, 1, 1, 3, 3), 9},
      {"plane huge", Plane(1, 1, 1 << 30, 1), 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tIOpResult* slot = nullptr;
    c.exec(&slot);
    tMeshOpResult* m = Mesh(slot);
    EXPECT_EQ(m->faces.count, c.faces);
    for (const tEditMesh::Position& p : m->positions)
      EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
                  std::isfinite(p.position.z));
    for (const tVector3& n : m->normals)
      EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    for (const tEditMesh::TexCoord& t : m->texCoords)
      EXPECT_TRUE(std::isfinite(t.u) && std::isfinite(t.v));
    // The layout of coinciding positions stays finite too.
    m->LayoutUV(tVector2(1, 1), 2, true, false, 0, false);
    for (const tEditMesh::TexCoord& t : m->texCoords)
      EXPECT_TRUE(std::isfinite(t.u) && std::isfinite(t.v));
    delete slot;
  }
}

// ---- the descriptor table -------------------------------------------------------------------

template <auto F>
void ExpectEntry(const char* name) {
  // Passing the exec as a template argument fixes its exact type at compile time, so the table
  // entry can be compared with the signature as well as the name. The name must match the table's
  // text.
  ExpectTableEntry<F>("Mesh", name);
}

TEST(MeshPrimitivesTest, TableEntriesNameTheExecsWithTheirSignatures) {
  ExpectEntry<&tMeshPlaneOp_Exec>("Plane");
  ExpectEntry<&tMeshCubeOp_Exec>("Cube");
  ExpectEntry<&tMeshTorusOp_Exec>("Torus");
  ExpectEntry<&tMeshRingOp_Exec>("Ring");
  ExpectEntry<&tMeshSphereOp_Exec>("Sphere");
  ExpectEntry<&tMeshCylinderOp_Exec>("Cylinder");
  ExpectEntry<&tMeshSelectCubeOp_Exec>("Select cube");
  ExpectEntry<&tMeshSelectRandomOp_Exec>("Select random");
  ExpectEntry<&tMeshSelectByNormalOp_Exec>("Select by normal");
  ExpectEntry<&tMeshSelectMeshOp_Exec>("Select mesh");
  ExpectEntry<&tMeshSetMaterialOp_Exec>("Set material");
  ExpectEntry<&tMeshDeleteFacesOp_Exec>("Delete faces");
  ExpectEntry<&tMeshTransformOp_Exec>("Transform");
  ExpectEntry<&tMeshCenterOp_Exec>("Center");
  ExpectEntry<&tMeshBendOp_Exec>("Bend");
  ExpectEntry<&tMeshTwistOp_Exec>("Twist");
  ExpectEntry<&tMeshBulgeOp_Exec>("Bulge");
  ExpectEntry<&tMeshWaveOp_Exec>("Wave");
  ExpectEntry<&tMeshVertexNoiseOp_Exec>("Vertex noise");
  ExpectEntry<&tMeshAttractorOp_Exec>("Attractor");
  ExpectEntry<&tMeshDisplaceOp_Exec>("Displace");
  ExpectEntry<&tMeshSubdivideOp_Exec>("Subdivide");
  ExpectEntry<&tMeshSmoothOp_Exec>("Smooth");
  ExpectEntry<&tMeshExtrudeOp_Exec>("Extrude");
  ExpectEntry<&tMeshTriangulateOp_Exec>("Triangulate");
  ExpectEntry<&tMeshInsideoutOp_Exec>("Insideout");
  ExpectEntry<&tMeshMergeOp_Exec>("Merge");
  ExpectEntry<&tMeshFlatShadeOp_Exec>("Flat shade");
  ExpectEntry<&tMeshColorOp_Exec>("Color");
  ExpectEntry<&tMeshOptionsUVOp_Exec>("Options UV");
  ExpectEntry<&tMeshLayoutUVOp_Exec>("Layout UV");
}

using MeshProcessTest = DocTest;

TEST_F(MeshProcessTest, OperatorsBuildThroughTheExecCall) {
  struct Case {
    const char* name;
    // No parameters are set, so these counts come from the operators' default values. They equal
    // those of the first case of each primitive in PrimitiveCases.
    tU32 positions, faces;
  } const cases[] = {{"Plane", 4, 1}, {"Cube", 8, 6},       {"Torus", 128, 128},
                     {"Ring", 16, 8}, {"Sphere", 242, 256}, {"Cylinder", 42, 48}};
  tI32 x = 0;
  for (const Case& c : cases) {
    tOp* op = Add("Mesh", c.name, x, 0);
    x += 10;
    Connect();
    // Checked before Process, so that a wrongly placed or connected operator is reported as such
    // and not as a missing mesh.
    ASSERT_EQ(op->error, tOpError::None) << c.name;
    EXPECT_EQ(op->Process(0, nullptr, nullptr), 1) << c.name;
    tMeshOpResult* m = Mesh(op->result);
    ASSERT_NE(m, nullptr) << c.name;
    EXPECT_EQ(m->positions.count, c.positions) << c.name;
    EXPECT_EQ(m->faces.count, c.faces) << c.name;
  }
  // Parameters arrive in their slots: a 3 x 2 plane of size 4 x 6.
  tOp* plane = Add("Mesh", "Plane", 0, 5);
  Connect();
  // The slots are looked up by parameter name, so the test does not depend on their order in the
  // table. A 3 x 2 plane has 6 faces, and a size of 4 x 6 gives half sizes 2 and 3.
  tI32* segments = plane->GetIntBase(Param(plane, "Segments"));
  segments[0] = 3, segments[1] = 2;
  tF32* size = plane->GetFloatBase(Param(plane, "Size"));
  size[0] = 4, size[1] = 6;
  // The values were written through bare pointers, which cannot tell the operator that anything
  // changed, so it is marked by hand before Process.
  plane->SetChanged(true);
  EXPECT_EQ(plane->Process(0, nullptr, nullptr), 1);
  tMeshOpResult* m = Mesh(plane->result);
  EXPECT_EQ(m->faces.count, 6u);
  ExpectVec3(m->boundingBox.halfSize, 2, 0, 3);
}

}  // namespace
