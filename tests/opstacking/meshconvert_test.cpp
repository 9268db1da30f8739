// The mesh converters without a device: results created on a null input, the cell face table
// of "Create displaced", the silhouette edges of "Silhouette Extrude", the scene walk of
// "Model To Mesh", and their descriptor entries.

#include <gtest/gtest.h>

#include <vector>

#include "engine/material.hpp"
#include "math/matrix.hpp"
#include "opstacking/meshconvert.hpp"
#include "tests/opstacking/box_model.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using tTestMeshes::Exec;
using tTestMeshes::Mesh;

TEST(BitmapConverters, ANullInputGivesAnEmptyMeshInACreatedResult) {
  const tTestMeshes::tSlot flat =
      Exec([](tIOpResult** r) { tMeshBitmapToMeshOp_Exec(r, nullptr); });
  const tTestMeshes::tSlot relief = Exec([](tIOpResult** r) {
    tMeshCreateDisplacedOp_Exec(r, tVector2(1, 1), 1, 1, 1, nullptr, nullptr);
  });
  for (const tTestMeshes::tSlot* s : {&flat, &relief}) {
    ASSERT_NE(s->get(), nullptr);
    EXPECT_EQ(Mesh(*s)->positions.count, 0u);
    EXPECT_EQ(Mesh(*s)->faces.count, 0u);
    EXPECT_EQ(Mesh(*s)->boundingBox.halfSize.x, tAABB::kEmpty);
  }
  // A filled slot is emptied, not replaced.
  tIOpResult* slot = nullptr;
  tMeshPlaneOp_Exec(&slot, tVector2(1, 1), tPoint(1, 1), nullptr);
  tIOpResult* const plane = slot;
  tMeshBitmapToMeshOp_Exec(&slot, nullptr);
  const tTestMeshes::tSlot owned(slot);
  EXPECT_EQ(slot, plane);
  EXPECT_EQ(Mesh(owned)->faces.count, 0u);
}

TEST(CreateDisplacedCells, EveryRowOfTheFaceTable) {
  // Corners TL, TR, BR, BL; top wedges 10, 11, 12, 13 and bottom wedges 20, 21, 22, 23.
  typedef std::vector<std::vector<tU32>> tFaces;
  const struct {
    const char* what;
    bool valid[4];
    tFaces faces;
  } cases[] = {
      {"all four", {1, 1, 1, 1}, {{10, 11, 12, 13}, {23, 22, 21, 20}}},
      {"BL missing", {1, 1, 1, 0}, {{10, 11, 12}, {10, 12, 22, 20}, {22, 21, 20}}},
      {"TL missing", {0, 1, 1, 1}, {{11, 12, 13}, {11, 13, 23, 21}, {23, 22, 21}}},
      {"TR missing", {1, 0, 1, 1}, {{12, 13, 10}, {12, 10, 20, 22}, {20, 23, 22}}},
      {"BR missing", {1, 1, 0, 1}, {{13, 10, 11}, {13, 11, 21, 23}, {21, 20, 23}}},
      {"TL and TR", {1, 1, 0, 0}, {{10, 11, 21, 20}}},
      {"TR and BR", {0, 1, 1, 0}, {{11, 12, 22, 21}}},
      {"BR and BL", {0, 0, 1, 1}, {{12, 13, 23, 22}}},
      {"BL and TL", {1, 0, 0, 1}, {{13, 10, 20, 23}}},
      {"diagonal TL BR", {1, 0, 1, 0}, {}},
      {"diagonal TR BL", {0, 1, 0, 1}, {}},
      {"only TR", {0, 1, 0, 0}, {}},
      {"none", {0, 0, 0, 0}, {}},
  };
  tMaterial material;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tEditMesh mesh;
    // 24 wedges, so every index used names one.
    for (tU32 i = 0; i < 24; ++i)
      mesh.AddVertex(tVector3(tF32(i), 0, 0), tVector3(0, 0, 1), tVector2(0, 0), tColor());
    tU32 top[4], bottom[4];
    for (tU32 k = 0; k < 4; ++k) {
      top[k] = c.valid[k] ? 10 + k : tEditMesh::kNone;
      bottom[k] = c.valid[k] ? 20 + k : tEditMesh::kNone;
    }
    EXPECT_EQ(AddDisplacedCellFaces(mesh, top, bottom, &material), tU32(c.faces.size()));
    ASSERT_EQ(mesh.faces.count, tU32(c.faces.size()));
    for (tU32 f = 0; f < mesh.faces.count; ++f) {
      const tEditMesh::Face& face = mesh.faces[f];
      EXPECT_EQ(face.material, &material);
      ASSERT_EQ(face.cornerCount, c.faces[f].size()) << "face " << f;
      for (tU32 k = 0; k < face.cornerCount; ++k)
        EXPECT_EQ(face.wedges[k], c.faces[f][k]) << "face " << f << " corner " << k;
    }
  }
}

// ---- Silhouette Extrude ---------------------------------------------------------------------

// The unit cube about the origin over eight shared positions, corners ordered outward.
tTestMeshes::tSlot WeldedCube() {
  return Exec([](tIOpResult** r) {
    tMeshOpResult* m = tMeshOpResult::GetOrCreate(r);
    for (tU32 i = 0; i < 8; ++i)
      m->AddVertex(tVector3(i & 1 ? 0.5f : -0.5f, i & 2 ? 0.5f : -0.5f, i & 4 ? 0.5f : -0.5f),
                   tVector3(0, 0, 0), tVector2(0, 0), tColor());
    const tU32 quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                              {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (const auto& q : quads) m->AddQuad(q[0], q[1], q[2], q[3], nullptr);
    m->UpdateNormals(false);
    m->UpdateBoundingBox();
  });
}

TEST(SilhouetteExtrude, TheEdgesAroundTheFacesThatSeeTheAxis) {
  const tTestMeshes::tSlot cube = WeldedCube();
  for (tU32 f = 0; f < 6; ++f) {
    const tVector3& n = Mesh(cube)->faces[f].normal;
    ASSERT_EQ(tAbs(n.x) + tAbs(n.y) + tAbs(n.z), 1.0f) << "face " << f;
  }
  // Axis 7 is past the list and counts as X.
  for (tI32 axis : {0, 1, 2, 7}) {
    SCOPED_TRACE(axis);
    const tU32 a = axis == 7 ? 0 : tU32(axis);
    const tTestMeshes::tSlot s =
        Exec([&](tIOpResult** r) { tMeshSilhouetteExtrudeOp_Exec(r, axis, cube.get()); });
    const tEditMesh& m = *Mesh(s);
    // The eight edges of the two faces across the axis; the four along it lie between side
    // faces of sign 0.
    ASSERT_EQ(m.positions.count, 16u);
    EXPECT_EQ(m.wedges.count, 16u);
    EXPECT_EQ(m.faces.count, 0u);
    for (tU32 i = 0; i < 16; i += 2) {
      const tVector3 &p = m.positions[i].position, &q = m.positions[i + 1].position;
      EXPECT_EQ(tAbs(p[a]), 0.5f);
      EXPECT_EQ(p[a], q[a]) << "an edge across the axis, not along it";
      EXPECT_NE(p, q);
    }
    ExpectVec3(m.boundingBox.halfSize, 0.5f, 0.5f, 0.5f);
  }
}

TEST(SilhouetteExtrude, BordersAndMeshesWithoutFacesGiveNothing) {
  // A plane along its normal: the faces all face up, only its border edges have one face.
  const tTestMeshes::tSlot plane = tTestMeshes::SquarePlane(2, 3);
  tTestMeshes::tSlot points = Exec([](tIOpResult** r) {
    tMeshOpResult* m = tMeshOpResult::GetOrCreate(r);
    m->AddVertex(tVector3(1, 2, 3), tVector3(0, 1, 0), tVector2(0, 0), tColor());
  });
  for (tIOpResult* in : {plane.get(), points.get(), static_cast<tIOpResult*>(nullptr)}) {
    const tTestMeshes::tSlot s =
        Exec([&](tIOpResult** r) { tMeshSilhouetteExtrudeOp_Exec(r, 1, in); });
    EXPECT_EQ(Mesh(s)->positions.count, 0u);
    EXPECT_EQ(Mesh(s)->boundingBox.halfSize.x, tAABB::kEmpty);
  }
  // The plane seen from the side: every inner edge lies between faces of one sign.
  const tTestMeshes::tSlot side =
      Exec([&](tIOpResult** r) { tMeshSilhouetteExtrudeOp_Exec(r, 0, plane.get()); });
  EXPECT_EQ(Mesh(side)->positions.count, 0u);
}

// ---- Model To Mesh --------------------------------------------------------------------------

// A box renderable carrying the tree a mesh instance built from source would carry: one built as
// one mesh, or as a scene when sceneLevel is set.
struct tTreeRenderable : tTestBoxRenderable {
  explicit tTreeRenderable(const tEditMesh* source, bool sceneLevel = false)
      : tTestBoxRenderable(tVector3(0, 0, 0), tVector3(1, 1, 1)) {
    if (!source) return;
    raytraceData = new tRaytraceKdTree();
    raytraceData->sourceMesh = source;
    raytraceData->instanceLevel = sceneLevel ? 10000 : 0;
  }
};

tMatrix4x4 Moved(const tVector3& t) {
  tMatrix4x4 m;
  m.Translate(t);
  return m;
}

TEST(ModelToMesh, EveryUseOfAMeshUnderItsOwnTransformChildFirst) {
  // One triangle with its first corner at (1, 0, 0).
  tEditMesh triangle;
  for (const tVector3& p : {tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 0, 1)})
    triangle.AddVertex(p, tVector3(0, 0, 1), tVector2(0, 0), tColor());
  triangle.AddTriangle(0, 1, 2, nullptr);
  triangle.UpdateBoundingBox();
  tTreeRenderable part(&triangle);
  // Sub-scene a turns the part a quarter about z; sub-scene b moves it up.
  tMatrix4x4 quarter;
  quarter.Rotate(tVector3(0, 0, 1.5707964f));
  tSceneData a, b;
  a.AddRenderable(&part, quarter);
  b.AddRenderable(&part, Moved(tVector3(0, 10, 0)));
  tModelOpResult model;
  model.Merge(a, Moved(tVector3(5, 0, 0)));
  model.Merge(b, tMatrix4x4());
  const tTestMeshes::tSlot s = Exec([&](tIOpResult** r) { tMeshModelToMeshOp_Exec(r, &model); });
  const tEditMesh& m = *Mesh(s);
  ASSERT_EQ(m.positions.count, 6u);
  ASSERT_EQ(m.faces.count, 2u);
  // Turned first, then moved: (1, 0, 0) -> (0, +-1, 0) -> (5, +-1, 0).
  const tVector3 turned = tVector3(1, 0, 0) * quarter;
  ASSERT_NEAR(tAbs(turned.y), 1.0f, 1e-6f);
  ExpectVec3(m.positions[0].position, turned + tVector3(5, 0, 0));
  ExpectVec3(m.positions[3].position, 1, 10, 0);
  EXPECT_EQ(m.faces[1].positions[0], 3u);
  // Normals are not recomputed and no edges built.
  EXPECT_EQ(m.edges.count, 0u);
}

TEST(ModelToMesh, RenderablesWithoutAMeshTreeGiveNothing) {
  tEditMesh triangle;
  for (const tVector3& p : {tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 0, 1)})
    triangle.AddVertex(p, tVector3(0, 0, 1), tVector2(0, 0), tColor());
  triangle.AddTriangle(0, 1, 2, nullptr);
  tTreeRenderable plain(nullptr), sceneTree(&triangle, true);
  tModelOpResult model;
  model.AddRenderable(&plain, tMatrix4x4());
  model.AddRenderable(&sceneTree, tMatrix4x4());
  tSceneData child;
  child.AddRenderable(&plain, tMatrix4x4());
  model.Merge(child, tMatrix4x4());
  for (tIOpResult* in : {static_cast<tIOpResult*>(&model), static_cast<tIOpResult*>(nullptr)}) {
    const tTestMeshes::tSlot s = Exec([&](tIOpResult** r) { tMeshModelToMeshOp_Exec(r, in); });
    EXPECT_EQ(Mesh(s)->positions.count, 0u);
    EXPECT_EQ(Mesh(s)->faces.count, 0u);
  }
}

TEST(MeshConverters, TableEntriesCallTheExecs) {
  ExpectTableEntry<&tMeshBitmapToMeshOp_Exec>("Mesh", "Bitmap to mesh");
  ExpectTableEntry<&tMeshCreateDisplacedOp_Exec>("Mesh", "Create displaced");
  ExpectTableEntry<&tMeshSilhouetteExtrudeOp_Exec>("Mesh", "Silhouette Extrude");
  ExpectTableEntry<&tMeshModelToMeshOp_Exec>("Mesh", "Model To Mesh");
}

}  // namespace
