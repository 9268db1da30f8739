#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "engine/engine.hpp"
#include "engine/material.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "modules/city/citygen/streetitems.hpp"
#include "opstacking/miscresults.hpp"
#include "tests/modules/city/city_fixture.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

// A model with a unit box, so that merging it enters the scene.
struct Model {
  tModelOpResult model;
  Model() {
    model.boundingBox.halfSize = tVector3(1, 1, 1);
    model.boundingBox.centre = tVector3(0, 0, 0);
  }
};

tF32 PathLength(const tArray<tStreetVertex*>& list, tU32 first, tU32 count) {
  tPath p;
  BuildStreetSidePath(p, list, 0, first, count);
  return p.channels[0].keys.count < 2 ? -1 : p.GetEndTime();
}

// Items along a path of that length, start 0 (-1: no path).
tU32 Along(tF32 length, tF32 spacing) { return length < 0 ? 0 : tU32(std::ceil(length / spacing)); }

class StreetsOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    city.reset(TwoBlockCity(0.5f, true));
  }
  void TearDown() override {
    delete slot;
    city.reset();
    delete engine;
  }
  tCityModelOpResult* Run(tF32 cornerDistance = 1, tF32 junctionDistance = 0.5f,
                          tF32 postDistance = 2, bool items = true) {
    tModelStreetsOp_Exec(
        &slot, cornerDistance, junctionDistance, postDistance, tVector2(1, 1), tVector2(1, 1),
        &street, &curb, &marks, items ? &cornerStone.model : nullptr,
        items ? &junctionCorner.model : nullptr, items ? &post.model : nullptr, city.get());
    return static_cast<tCityModelOpResult*>(slot);
  }
  tU32 Count(const tSceneData& s, const Model& m) const {
    tU32 n = 0;
    for (const tSceneData::Entry& e : s.entries) n += e.child == &m.model;
    return n;
  }
  tEngine* engine = nullptr;
  std::unique_ptr<tCityOpResult> city;
  tIOpResult* slot = nullptr;
  tMatOpResult street, curb, marks;
  Model cornerStone, junctionCorner, post;
};

TEST_F(StreetsOpTest, OneMeshPerStreetAndJunctionAndItemsAlongThem) {
  const tStreetGenerator& g = *city->generator;
  tCityModelOpResult* r = Run();
  ASSERT_EQ(r->meshes.count, g.edges.count + g.nodes.count);
  tU32 stones = 0, corners = 0, posts = 0;
  for (const tStreetEdge* e : g.edges) {
    stones += Along(PathLength(e->sideAVertices, 0, e->sideAVertices.count), 1);
    stones += Along(PathLength(e->sideBVertices, 0, e->sideBVertices.count), 1);
  }
  for (const tStreetNode* n : g.nodes) {
    tU32 from = 0;
    for (tI32 to : n->ringStarts) {
      const tF32 len = PathLength(n->ringVertices, from, tU32(to) - from + 1);
      corners += Along(len, 0.5f);
      posts += Along(len, 2);
      from = tU32(to) + 1;
    }
  }
  EXPECT_GT(stones, 1000u);
  EXPECT_GT(corners, 0u);
  EXPECT_EQ(Count(*r, cornerStone), stones);
  EXPECT_EQ(Count(*r, junctionCorner), corners);
  EXPECT_EQ(Count(*r, post), posts);
  // Every mesh record is in the scene once; its tree is left for the tracer.
  tU32 meshEntries = 0;
  for (const tSceneData::Entry& e : r->entries) meshEntries += e.renderable != nullptr;
  EXPECT_EQ(meshEntries, r->meshes.count);
  EXPECT_TRUE(r->raytraceData.pending);
  // Corner stones follow the slope of the rising streets (1.2 over 200): some point up or
  // down along them.
  bool leaning = false;
  for (tU32 i = 0; i < r->entries.count; i++)
    if (r->entries[i].child == &cornerStone.model &&
        std::fabs(r->entries[i].transform.m[1]) > 1e-3f)
      leaning = true;
  EXPECT_TRUE(leaning);

  // A second run rebuilds the same; without models only the meshes remain.
  EXPECT_EQ(Run()->entries.count, r->entries.count);
  r = Run(1, 0.5f, 2, false);
  EXPECT_EQ(r->entries.count, r->meshes.count);
  EXPECT_EQ(r->meshes.count, g.edges.count + g.nodes.count);
}

// The exec builds no tree: the scene's stays pending without words and each mesh record's
// waits for a scene build; one over the entries then holds every street triangle.
TEST_F(StreetsOpTest, TreesAreBuiltOnlyWhenATraceReadsThem) {
  for (int run = 0; run < 2; run++) {
    tCityModelOpResult* r = Run();
    EXPECT_TRUE(r->raytraceData.pending);
    EXPECT_EQ(r->raytraceData.words.count, 0u);
    EXPECT_EQ(r->raytraceData.triangleCount, 0u);
    tU32 triangles = 0;
    for (const tCityMeshRecord* m : r->meshes) {
      ASSERT_NE(m->instance->raytraceData, nullptr);
      EXPECT_EQ(m->instance->raytraceData->triangleCount, 0u) << "not built yet";
      for (const tMesh::Section* s : m->meshes[0].sections)
        if (s->primitiveType == tMesh::kTriangles) triangles += s->primitives.count;
    }
    ASSERT_GT(triangles, 0u);
    tRaytraceKdTree traced;
    traced.BuildFromScene(r->entries, false, CopiedGoodKd);
    EXPECT_EQ(traced.triangleCount, triangles) << run;
  }
}

TEST_F(StreetsOpTest, MaterialsReachTheirFaces) {
  // The street record's mesh has sections for the street, curb and marks materials.
  tCityModelOpResult* r = Run();
  const tMesh& m = r->meshes[0]->meshes[0];
  bool seen[3] = {};
  for (const tMesh::Section* s : m.sections) {
    seen[0] = seen[0] || s->material == &street;
    seen[1] = seen[1] || s->material == &curb;
    seen[2] = seen[2] || s->material == &marks;
  }
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
}

TEST_F(StreetsOpTest, TheMeshesStayReadableAfterTheRun) {
  // Ray tracing a merged mesh and fracturing read each record's edit mesh after the exec.
  tCityModelOpResult* r = Run(1, 0.5f, 2, false);
  tU32 triangles = 0;
  for (const tCityMeshRecord* m : r->meshes) {
    ASSERT_NE(m->instance->raytraceData, nullptr);
    const tEditMesh* source = m->instance->raytraceData->sourceMesh;
    ASSERT_NE(source, nullptr);
    for (const tEditMesh::Face& f : source->faces) triangles += f.cornerCount - 2u;
  }
  EXPECT_GT(triangles, 0u);
  r->raytraceData.BuildFromScene(r->entries, false, BigStaticMesh);
  EXPECT_EQ(r->raytraceData.triangleCount, triangles);
}

TEST_F(StreetsOpTest, DistancesAtTheEndsOfTheirRanges) {
  const struct {
    tF32 distance;
    bool capped;
  } cases[] = {{0.01f, false}, {3.4e38f, false}, {1e-5f, true}, {1e-44f, false}};
  for (const auto& c : cases) {
    LogLines log;
    tCityModelOpResult* r = Run(c.distance, c.distance, c.distance);
    tU32 lines = 0;
    for (const std::string& l : log.lines)
      lines += l == "Streets: placements stopped at the cap of " +
                        std::to_string(kMaxStreetPlacements) + " per run.";
    EXPECT_EQ(lines, c.capped ? 1u : 0u) << c.distance;
    if (c.capped) {
      EXPECT_EQ(r->entries.count, r->meshes.count + kMaxStreetPlacements);
    }
  }
  // Texture scales at both ends still build every mesh.
  for (tF32 uv : {0.0f, 3.4e38f}) {
    tModelStreetsOp_Exec(&slot, 1, 1, 1, tVector2(uv, uv), tVector2(uv, uv), &street, &curb, &marks,
                         nullptr, nullptr, nullptr, city.get());
    EXPECT_EQ(static_cast<tCityModelOpResult*>(slot)->meshes.count,
              city->generator->edges.count + city->generator->nodes.count);
  }
  // No network: nothing at all.
  tCityOpResult empty;
  tModelStreetsOp_Exec(&slot, 1, 1, 1, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr, nullptr,
                       &cornerStone.model, nullptr, nullptr, &empty);
  EXPECT_EQ(static_cast<tCityModelOpResult*>(slot)->entries.count, 0u);
  EXPECT_EQ(static_cast<tCityModelOpResult*>(slot)->meshes.count, 0u);
}

}  // namespace
