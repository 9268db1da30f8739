// The model operators that build GPU meshes, on llvmpipe: Model's levels of detail and mesh
// instance, Split tagged mesh, and Merge's immediate ray-tracing builds.

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "opstacking/modelops.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

// Each test gets its own headless engine, because the operators create GPU meshes. The tests
// delete their results at the end of the body, so the meshes are gone before TearDown deletes the
// engine.
class ModelGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override { delete engine; }
  tEngine* engine = nullptr;
};

// A row of n unit quads along x in the plane y = 0, facing up, the face tags given.
void AddQuadRow(tEditMesh& m, const std::vector<tU8>& tags, tF32 depth = 1.0f) {
  // Every quad adds four vertices of its own and shares none with its neighbour. A split can
  // therefore take any set of faces without cutting through a shared vertex.
  for (size_t i = 0; i < tags.size(); i++) {
    const tF32 x = tF32(i);
    const tVector3 up(0, 1, 0);
    // Only this first corner gets the colour with alpha 4. The split test looks for that alpha at
    // index 0 of each piece.
    const tU32 w0 = m.AddVertex(tVector3(x, 0, 0), up, tVector2(0, 0), tColor(1, 2, 3, 4));
    const tU32 w1 = m.AddVertex(tVector3(x, 0, depth), up, tVector2(0, 1), tColor());
    const tU32 w2 = m.AddVertex(tVector3(x + 1, 0, depth), up, tVector2(1, 1), tColor());
    const tU32 w3 = m.AddVertex(tVector3(x + 1, 0, 0), up, tVector2(1, 0), tColor());
    // The corner order turns so that the geometric normal is +y: (0, 0, depth) x (1, 0, depth) =
    // (0, depth, 0). With depth 0 the quad collapses to a line without area.
    const tU32 f = m.AddQuad(w0, w1, w2, w3, nullptr);
    m.faces[f].selectionTag = tags[i];
    // The normal is set by hand, so it points up even where the quad has no area to derive it
    // from.
    m.faces[f].normal = up;
  }
  m.UpdateBoundingBox();
}

tModelModelOpResult* r0(tIOpResult* slot) { return static_cast<tModelModelOpResult*>(slot); }

// Runs the operator with shadows on, ray tracing off and the distances 20, 40 and 60 for Mesh 1 to
// 3. The null second argument means there is no operator to ask whether the stack is animated.
tModelModelOpResult* RunModel(tIOpResult** slot, tIOpResult* input, tIOpResult* m1, tIOpResult* m2,
                              tIOpResult* m3) {
  tModelModelOp_Exec(slot, nullptr, 20, 40, 60, 1, 0, 0, m1, m2, m3, input);
  return static_cast<tModelModelOpResult*>(*slot);
}

// Level 0 is the input at distance 0. Linked meshes follow in link order with their own distance,
// and an unlinked one takes up no level: with Mesh 1 and 3, level 2 is Mesh 3 at 60.
TEST_F(ModelGpuTest, ModelLevelsOfDetailLeaveNoGaps) {
  tMeshOpResult base, a, b;
  // Two, one and three quads give 4, 2 and 6 triangles, so the triangle count alone tells which
  // mesh a level was built from.
  AddQuadRow(base, {0, 0});
  AddQuadRow(a, {0});
  AddQuadRow(b, {0, 0, 0});
  struct Case {
    const char* what;
    tIOpResult *m1, *m2, *m3;
    std::vector<tF32> distances;
    std::vector<tU32> triangles;  // of each level's mesh
  } cases[] = {
      {"input only", nullptr, nullptr, nullptr, {0}, {4}},
      {"Mesh 2 only", nullptr, &a, nullptr, {0, 40}, {4, 2}},
      {"Mesh 1 and 3", &a, nullptr, &b, {0, 20, 60}, {4, 2, 6}},
      {"all three", &b, &a, &b, {0, 20, 40, 60}, {4, 6, 2, 6}},
  };
  // The slot is kept over all cases, so each run refills the result of the case before it, and
  // levels left over from that would show in the counts.
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tModelModelOpResult* r = RunModel(&slot, &base, c.m1, c.m2, c.m3);
    ASSERT_NE(r->meshInst, nullptr);
    ASSERT_EQ(r->meshInst->count, c.distances.size());
    EXPECT_TRUE(r->meshInst->castsShadow);
    EXPECT_EQ(r->meshInst->raytraceData, nullptr);  // "Generate Raytrace KD Tree" off
    for (size_t i = 0; i < c.distances.size(); i++) {
      EXPECT_EQ(r->meshInst->lods[i].mesh, &r->meshes[i]);
      EXPECT_EQ(r->meshInst->lods[i].distance, c.distances[i]);
      tU32 primitives = 0;
      // Sections not in use may remain in a refilled mesh, so only those in use are summed.
      for (tMesh::Section* s : r->meshes[i].sections)
        if (s->inUse) primitives += s->primitives.count;
      EXPECT_EQ(primitives, c.triangles[i]) << i;
    }
    ASSERT_EQ(r->entries.count, 1u);
    EXPECT_EQ(r->entries[0].renderable, r->meshInst);
  }
  // Dynamic GPU meshes when the stack is animated; static without an operator to ask.
  EXPECT_EQ(r0(slot)->meshes[0].usageMode, tU32(tMesh::kStatic));
  const tF32 distances[3] = {20, 40, 60};
  tIOpResult* const links[3] = {&a, nullptr, nullptr};
  // Only Mesh 1 is linked, which gives two levels. The first flag asks for dynamic meshes, and it
  // has to reach both.
  ModelModel(&slot, true, distances, true, false, links, &base);
  EXPECT_EQ(r0(slot)->meshes[0].usageMode, tU32(tMesh::kDynamic));
  EXPECT_EQ(r0(slot)->meshes[1].usageMode, tU32(tMesh::kDynamic));
  // With the ray-tracing flag the instance builds its tree from the input's mesh.
  tModelModelOp_Exec(&slot, nullptr, 20, 40, 60, 0, 1, 0, nullptr, nullptr, nullptr, &base);
  tModelModelOpResult* r = static_cast<tModelModelOpResult*>(slot);
  ASSERT_NE(r->meshInst->raytraceData, nullptr);
  EXPECT_EQ(r->meshInst->raytraceData->triangleCount, 4u);
  EXPECT_FALSE(r->meshInst->castsShadow);
  delete slot;
}

// Each distinct tag gives one child, a pair of the piece's mesh and a Model result over it. Tags
// 2, 0, 2 give first a piece with two faces, then one with a single face.
TEST_F(ModelGpuTest, SplitTaggedMeshKeepsWholeFacesPerTag) {
  struct Case {
    const char* what;
    std::vector<tU8> tags;
    tF32 depth;
    std::vector<tU32> faces;  // faces per child, highest tag first
  } cases[] = {
      {"all tag 0: one child with every quad", {0, 0, 0}, 1.0f, {3}},
      {"tags 2, 0, 2", {2, 0, 2}, 1.0f, {2, 1}},
      {"no area: vertices but no faces", {0, 0}, 0.0f, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tMeshOpResult input;
    AddQuadRow(input, c.tags, c.depth);
    tIOpResult* slot = nullptr;
    tModelSplitTaggedMeshOp_Exec(&slot, 1, &input);
    tModelOpResult* r = static_cast<tModelOpResult*>(slot);
    ASSERT_EQ(r->subResults.count, c.faces.size());
    // One above the largest 8-bit tag, so the first piece passes. After that each piece must have
    // lower tags than the piece before it.
    tU32 lastTag = 256;
    for (tU32 i = 0; i < r->subResults.count; i++) {
      const tMeshOpResult* piece = static_cast<const tMeshOpResult*>(r->subResults[i].first);
      const tModelModelOpResult* model =
          static_cast<const tModelModelOpResult*>(r->subResults[i].second);
      ASSERT_NE(piece, nullptr);
      ASSERT_NE(model, nullptr);
      ASSERT_EQ(piece->faces.count, c.faces[i]);
      EXPECT_EQ(piece->positions.count % 4, 0u);
      for (const tEditMesh::Face& f : piece->faces) {
        EXPECT_EQ(f.cornerCount, 4);  // the quad stays whole
        EXPECT_LT(tU32(f.selectionTag), lastTag);
        ExpectVec3(f.normal, 0, 1, 0);
      }
      // A piece without faces has no first face to read a tag from.
      if (piece->faces.count) lastTag = piece->faces[0].selectionTag;
      ASSERT_NE(model->meshInst, nullptr);
      EXPECT_FALSE(model->meshInst->castsShadow);
      ASSERT_NE(model->meshInst->raytraceData, nullptr);
      // A quad counts as two triangles. The piece without faces still has ray-tracing data, with a
      // count of 0.
      EXPECT_EQ(model->meshInst->raytraceData->triangleCount, 2 * c.faces[i]);
      EXPECT_EQ(piece->texCoords[0].colour.a, 4);  // corners carry their attributes
    }
    // The pieces' own trees are built by now, while the tree over the whole split scene is only
    // marked.
    EXPECT_TRUE(r->raytraceData.pending);
    // A rerun replaces the pieces (the old ones are deleted; ASan reports a leak otherwise).
    tModelSplitTaggedMeshOp_Exec(&slot, 1, &input);
    EXPECT_EQ(r->subResults.count, c.faces.size());
    delete slot;
  }
}

TEST_F(ModelGpuTest, MergeBuildsAtOnceUnlessNone) {
  tMeshOpResult mesh;
  AddQuadRow(mesh, {0, 0});
  tIOpResult* model = nullptr;
  // Built with the ray-tracing flag on, so the merged scenes have triangle data below their two
  // entries.
  tModelModelOp_Exec(&model, nullptr, 20, 40, 60, 1, 1, 0, nullptr, nullptr, nullptr, &mesh);
  struct Case {
    tI32 type;
    bool pending;
    tU32 instanceLevel;
  } cases[] = {{0, true, 0}, {4, false, 0}, {3, false, 10000}, {1, false, 10000}};
  for (const Case& c : cases) {
    tIOpResult* slot = nullptr;
    tIOpResult* inputs[2] = {model, model};
    // Type 0 only leaves the mark. The other types must clear it, fill the words and set the
    // instance level that the table gives for them.
    ModelMerge(&slot, c.type, 2, inputs);
    tModelOpResult* r = static_cast<tModelOpResult*>(slot);
    EXPECT_EQ(r->entries.count, 2u);
    EXPECT_EQ(r->raytraceData.pending, c.pending) << c.type;
    if (!c.pending) {
      EXPECT_GT(r->raytraceData.words.count, 0u) << c.type;
      EXPECT_EQ(r->raytraceData.instanceLevel, c.instanceLevel) << c.type;
    }
    delete slot;
  }
  // Deleted last, since the merged results refer to this model.
  delete model;
}

}  // namespace
