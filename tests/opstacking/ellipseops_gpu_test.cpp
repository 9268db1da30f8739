// Ellipse over mesh inputs, on llvmpipe: the bent piece copies, the merged and welded mesh with
// its instance, one model per piece, and Extract Ellipse Mesh over the result.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "opstacking/ellipseops.hpp"
#include "opstacking/miscresults.hpp"
#include "tests/opstacking/headless_engine.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using EllipseGpuTest = HeadlessEngineTest;

// The unit cube moved to x a - T .. a, y 0 .. 1, z -0.5 .. 0.5: one ring piece across.
tTestMeshes::tSlot RingBox(tF32 a, tF32 thickness) {
  tTestMeshes::tSlot cube = tTestMeshes::UnitCube();
  tMatrix4x4 m;
  m.Scale(tVector3(thickness, 1, 1));
  m.Translate(tVector3(a - thickness / 2, 0.5f, 0));
  return tTestMeshes::Exec(
      [&](tIOpResult** r) { tMeshOpResult::GetOrCreate(r)->Merge(*tTestMeshes::Mesh(cube), m); });
}

tModelEllipseOpResult* RunEllipse(tIOpResult** slot, tIOpResult* input, tI32 count, tI32 limit,
                                  bool singleSegmentModels, tIOpResult* selector = nullptr) {
  tIOpResult* inputs[1] = {input};
  ModelEllipse(slot, tVector2(1, 1), 0.5f, 0, count, 0, 1, limit, 0, singleSegmentModels, true,
               selector, 1, inputs);
  return static_cast<tModelEllipseOpResult*>(*slot);
}

TEST_F(EllipseGpuTest, MeshPieceIsBentBetweenTheEdges) {
  tTestMeshes::tSlot box = RingBox(1, 0.5f);
  tArray<tVector2> ring;
  SampleEllipse(ring, 1, 1, 4);
  tIOpResult* slot = nullptr;
  tModelEllipseOpResult* r = RunEllipse(&slot, box.get(), 4, 1, false);
  ASSERT_EQ(r->segments.count, 1u);
  EXPECT_EQ(r->segments[0].model, nullptr);
  const tEditMesh& piece = *r->segments[0].mesh;
  const tEditMesh& in = *tTestMeshes::Mesh(box);
  ASSERT_EQ(piece.positions.count, in.positions.count);
  for (tU32 i = 0; i < in.positions.count; i++) {
    const tVector3& p = in.positions[i].position;
    // Piece 0 runs from ring point 3 to ring point 0; the inner edge lies T inwards.
    const tVector2 outer = p.z < 0 ? ring[3] : ring[0];
    const tVector2 at = p.x > 0.75f ? outer : outer * 0.5f;
    ExpectVec3(piece.positions[i].position, tVector3(at.x, p.y, at.y), 1e-4f);
  }
  // The merged mesh is drawn through one instance under the identity.
  ASSERT_NE(r->meshInst, nullptr);
  EXPECT_TRUE(r->meshInst->castsShadow);
  EXPECT_NE(r->meshInst->raytraceData, nullptr);
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].renderable, r->meshInst);
  EXPECT_EQ(r->mesh.faces.count, in.faces.count);
  delete slot;
}

TEST_F(EllipseGpuTest, MergedOrOneModelPerPiece) {
  tTestMeshes::tSlot box = RingBox(1, 0.5f);
  const tU32 boxFaces = tTestMeshes::Mesh(box)->faces.count;
  tIOpResult* slot = nullptr;
  for (int round = 0; round < 2; round++) {  // the second run rebuilds from scratch
    tModelEllipseOpResult* r = RunEllipse(&slot, box.get(), 4, 0, false);
    ASSERT_EQ(r->segments.count, 4u);
    // Neighbouring pieces share their end faces' corners, which the weld joins.
    EXPECT_EQ(r->mesh.positions.count, 4u * 8u - 4u * 4u);
    EXPECT_EQ(r->mesh.faces.count, 4 * boxFaces);

    tTestMeshes::tSlot extracted =
        tTestMeshes::Exec([&](tIOpResult** e) { tMeshExtractEllipseMeshOp_Exec(e, r); });
    EXPECT_EQ(tTestMeshes::Mesh(extracted)->positions.count, 16u);
    EXPECT_EQ(tTestMeshes::Mesh(extracted)->faces.count, 4 * boxFaces);
    EXPECT_NEAR(tTestMeshes::Mesh(extracted)->boundingBox.halfSize.y, 0.5f, 1e-5f);
    EXPECT_GT(tTestMeshes::Mesh(extracted)->edges.count, 0u);
  }

  tModelEllipseOpResult* r = RunEllipse(&slot, box.get(), 4, 0, true);
  ASSERT_EQ(r->segments.count, 4u);
  EXPECT_EQ(r->mesh.positions.count, 0u);
  ASSERT_EQ(r->entries.count, 4u);
  for (tU32 i = 0; i < 4; i++) {
    const tModelModelOpResult* model = r->segments[i].model;
    ASSERT_NE(model, nullptr);
    ASSERT_NE(model->meshInst, nullptr);
    EXPECT_TRUE(model->meshInst->castsShadow);
    EXPECT_EQ(r->entries[i].child, model);
    ASSERT_EQ(model->entries.count, 1u);
    EXPECT_EQ(model->entries[0].renderable, model->meshInst);
  }
  tTestMeshes::tSlot extracted =
      tTestMeshes::Exec([&](tIOpResult** e) { tMeshExtractEllipseMeshOp_Exec(e, r); });
  EXPECT_EQ(tTestMeshes::Mesh(extracted)->positions.count, 0u);
  delete slot;
}

TEST_F(EllipseGpuTest, DegenerateMeshInputsStayFinite) {
  tTestMeshes::tSlot flat = RingBox(1, 0.5f);
  for (tEditMesh::Position& p : tTestMeshes::Mesh(flat)->positions) p.position.z = 0.3f;
  tTestMeshes::tSlot empty =
      tTestMeshes::Exec([](tIOpResult** e) { tMeshOpResult::GetOrCreate(e); });
  tPathOpResult none;  // selector value 0 everywhere, input 5 past the inputs
  none.channels[0].AddKey(0, 5, tPATH_LINEAR);
  struct Case {
    const char* what;
    tIOpResult* input;
    tIOpResult* selector;
    tU32 segments;
  } cases[] = {
      {"one z", flat.get(), nullptr, 4},
      {"no positions", empty.get(), nullptr, 4},
      {"every piece skipped", flat.get(), &none, 0},
  };
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tModelEllipseOpResult* r = RunEllipse(&slot, c.input, 4, 0, false, c.selector);
    EXPECT_EQ(r->segments.count, c.segments);
    for (const tEditMesh::Position& p : r->mesh.positions)
      EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.z));
    ASSERT_NE(r->meshInst, nullptr);
  }
  // One z places every position at the middle of its piece: on the outer edge's midpoint.
  tModelEllipseOpResult* r = RunEllipse(&slot, flat.get(), 4, 1, false);
  const tEditMesh& piece = *r->segments[0].mesh;
  for (tU32 i = 0; i < piece.positions.count; i++) {
    if (tTestMeshes::Mesh(flat)->positions[i].position.x > 0.75f) {
      EXPECT_NEAR(piece.positions[i].position.x, std::cos(3.14159265f / 4), 1e-4f);
    }
    EXPECT_NEAR(piece.positions[i].position.z, 0.0f, 2e-4f);  // ring points lie on 0.0001 steps
  }
  delete slot;
}

}  // namespace
