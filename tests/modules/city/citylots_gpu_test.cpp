/*
 * Tests the operators that turn city lots into building and park models, and the preview of a
 * city, on lots made by hand and on a small city of two blocks. Buildings links a cube grammar to
 * one of nine inputs, and Vertices collects the corners, so a test sees which link was used and
 * where the cubes stand. The park test repeats the operator's random draws to predict each tree,
 * and the preview tests tell the drawn parts apart by vertex colour. Grammar and model are slots
 * of the fixture that each call refills, so a result must be read before the next call.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "engine/engine.hpp"
#include "engine/raytracekdtree.hpp"
#include "math/quat.hpp"
#include "modules/city/buildingops/buildingops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmo.hpp"
#include "system/random.hpp"
#include "tests/modules/city/city_fixture.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

class CityLotsGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    tTestMeshes::AddUnitCubeQuads(cube);
  }
  void TearDown() override {
    // The results go while the engine they were made under is still there.
    delete grammar;
    delete model;
    delete engine;
  }
  // A grammar whose every axiom becomes a unit cube in its scope.
  tBuildingGrammarOpResult* CubeGrammar() {
    tTextOpResult code;
    // The rule adds one shape, the cube, to each axiom. The shape counts further down rest on
    // this: two shapes for each edge that faces a street.
    code.SetText("axiom:NULL->S(1,1,1);I(0)");
    tMiscBuildingGrammarOp_Exec(&grammar, &code, 1, &cube);
    return static_cast<tBuildingGrammarOpResult*>(grammar);
  }
  // City buildings with only link k set (none for k >= 9).
  tCityModelOpResult* Buildings(tCityOpResult* city, tU32 k) {
    tBuildingGrammarOpResult* g[9] = {};
    // The other links stay null, so any cube in the model must come from link k.
    if (k < 9) g[k] = CubeGrammar();
    tModelCityBuildingsOp_Exec(&model, g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], g[8], city);
    return static_cast<tCityModelOpResult*>(model);
  }
  // The vertices of every mesh record.
  std::vector<tVector3> Vertices(const tCityModelOpResult* r) {
    std::vector<tVector3> out;
    // Only mesh 0 of a record is read, the same one the tree test builds from.
    for (const tCityMeshRecord* m : r->meshes)
      for (const tMesh::Vertex& v : m->meshes[0].vertices) out.push_back(v.position);
    return out;
  }
  tEngine* engine = nullptr;
  tMeshOpResult cube;
  tIOpResult* grammar = nullptr;
  tIOpResult* model = nullptr;
};

TEST_F(CityLotsGpuTest, RegistersByName) {
  LogLines log;
  EXPECT_TRUE(RegisterCityOps());
  EXPECT_TRUE(log.lines.empty());
  const struct {
    const char *cls, *name;
    const tOpExecFunc* exec;
  } ops[] = {
      {"City", "Lot Subdivision", tOpExecAddress<&tCityLotSubdivisionOp_Exec>()},
      {"Model", "City buildings", tOpExecAddress<&tModelCityBuildingsOp_Exec>()},
      {"Model", "City parks", tOpExecAddress<&tModelCityParksOp_Exec>()},
      {"Mesh", "City simple buildings", tOpExecAddress<&tMeshCitySimpleBuildingsOp_Exec>()},
      {"Mesh", "Roof", tOpExecAddress<&tMeshRoofOp_Exec>()},
  };
  for (const auto& o : ops) {
    const tOpDescriptor* d = FindOpDescriptor(o.cls, o.name);
    ASSERT_NE(d, nullptr) << o.name;
    EXPECT_EQ(GetOpExecFunc(d), o.exec) << o.name;
  }
  // Both City operators share one preview function, so a subdivided city is drawn by the same code
  // as a plain one.
  for (const char* name : {"City", "Lot Subdivision"})
    EXPECT_EQ(GetOpGizmoFunc(FindOpDescriptor("City", name)), tOpExecAddress<&tCityCityOp_Gizmo>());
}

// ---- City buildings ------------------------------------------------------------------------

TEST_F(CityLotsGpuTest, EachZoneAndDensityUsesItsOwnLink) {
  // The link is three times the zone plus the density, with residential starting at 0, industrial
  // at 3 and business at 6. Industrial with high density is 3 + 2 = 5, and residential with medium
  // density is 0 + 1 = 1.
  const struct {
    tU32 zone, density, link;
  } cases[] = {{kLotIndustrial, kLotHigh, 5},
               {kLotBusiness, kLotLow, 6},
               {kLotResidential, kLotMedium, 1},
               {kLotBusiness, kLotHigh, 8}};
  for (const auto& c : cases) {
    std::unique_ptr<tCityOpResult> city(
        LotCity({HandLot({tVector2(0, 0), tVector2(10, 0), tVector2(10, 10)}, c.zone, c.density)}));
    // The last round, k = 9, sets no link at all; the lot must still get its record and its log
    // line.
    for (tU32 k = 0; k <= 9; k++) {
      LogLines log;
      tCityModelOpResult* r = Buildings(city.get(), k);
      ASSERT_EQ(r->meshes.count, 1u) << "a record for every lot, grammar or not";
      EXPECT_EQ(r->scenes.count, 2u);
      EXPECT_EQ(!Vertices(r).empty(), k == c.link) << c.zone << " " << c.density << " " << k;
      ASSERT_EQ(log.lines.size(), 1u);
      EXPECT_EQ(log.lines[0], "0");  // the lot's mean population
    }
  }
}

TEST_F(CityLotsGpuTest, EveryStreetEdgeGetsOneAxiomPointingIntoTheLot) {
  // Clockwise, as a block kept whole: the cubes must still stand inside it.
  auto square = [](tU32 kind) {
    return HandLot({tVector2(0, 0), tVector2(0, 20), tVector2(20, 20), tVector2(20, 0)},
                   kLotResidential, kLotLow, kind);
  };
  std::unique_ptr<tCityOpResult> all(LotCity({square(0)}));
  const std::vector<tVector3> four = Vertices(Buildings(all.get(), 0));
  ASSERT_FALSE(four.empty());
  EXPECT_EQ(static_cast<tCityModelOpResult*>(model)->shapeCount,
            8u);  // per edge an axiom and its cube
  // The tolerance allows for rounding where the cubes are turned to their edges. A cube on the
  // wrong side of its edge would miss the bounds by a whole unit.
  for (const tVector3& p : four) {
    EXPECT_GE(p.x, -1e-4f);
    EXPECT_LE(p.x, 20 + 1e-4f);
    EXPECT_GE(p.z, -1e-4f);
    EXPECT_LE(p.z, 20 + 1e-4f);
  }
  // One street edge: a quarter of the cubes.
  tCityLot* one = square(1);
  // Kind 0 marks a street edge, and the kind is kept at the point where the edge starts. Point 2
  // is (20, 20), so this opens the edge to (20, 0) while the other three keep kind 1 and get no
  // axiom.
  one->points[2].edgeKind = 0;
  std::unique_ptr<tCityOpResult> single(LotCity({one}));
  const std::vector<tVector3> cubeOnly = Vertices(Buildings(single.get(), 0));
  EXPECT_EQ(four.size(), 4 * cubeOnly.size());
  EXPECT_EQ(static_cast<tCityModelOpResult*>(model)->shapeCount, 2u);
  // The edge from (20, 20) to (20, 0), walked from (20, 0): the cube lies against x = 20,
  // inside.
  for (const tVector3& p : cubeOnly) {
    // The cube fills x from 19 to 20 and, on the next line, z from 0 to 1.
    EXPECT_NEAR(p.x, 19.5f, 0.5f + 1e-4f);
    EXPECT_NEAR(p.z, 0.5f, 0.5f + 1e-4f);
  }
  // A skeleton lot: every edge faces a street.
  std::unique_ptr<tCityOpResult> city(TwoBlockCity(0.9f));
  tIOpResult* lots = nullptr;
  tCityOpResult* sub = Subdivide(LotArgs::SkeletonOnly(), city.get(), &lots);
  ASSERT_GT(sub->generator->lots.count, 0u);
  tU32 edges = 0;
  for (const tCityLot* l : sub->generator->lots) edges += l->points.count;
  // Link 2 is residential with high density, so the count is right only if each lot has that zone
  // and density and each of its edges got one cube.
  EXPECT_EQ(Vertices(Buildings(sub, 2)).size(), edges * cubeOnly.size());
  delete lots;
}

// The lot meshes' trees are left for the first scene build that takes them in: there they
// become what building each at once gives.
TEST_F(CityLotsGpuTest, LotMeshTreesAreBuiltWhenTheSceneIsBuilt) {
  std::unique_ptr<tCityOpResult> city(LotCity(
      {HandLot({tVector2(0, 0), tVector2(20, 0), tVector2(20, 20), tVector2(0, 20)},
               kLotResidential, kLotLow),
       HandLot({tVector2(30, 0), tVector2(40, 0), tVector2(40, 10)}, kLotResidential, kLotLow)}));
  tCityModelOpResult* r = Buildings(city.get(), 0);
  ASSERT_EQ(r->meshes.count, 2u);
  for (const tCityMeshRecord* m : r->meshes) {
    ASSERT_NE(m->instance->raytraceData, nullptr);
    EXPECT_EQ(m->instance->raytraceData->sourceMesh, &m->source);
    // No words yet: the tree knows its source mesh but has not been built.
    EXPECT_EQ(m->instance->raytraceData->words.count, 0u);
  }
  // This fills the waiting trees in place, so the instances read below still hold the same tree
  // objects.
  r->raytraceData.BuildFromScene(r->entries, false, OneCellKd);
  tU32 triangles = 0;
  for (tCityMeshRecord* m : r->meshes) {
    const tRaytraceKdTree& lazy = *m->instance->raytraceData;
    // The reference is built at once from the same mesh and source. Comparing the words byte for
    // byte, four bytes each, shows that waiting changes nothing in the tree.
    tRaytraceKdTree eager;
    eager.BuildFromMesh(&m->meshes[0], &m->source);
    ASSERT_GT(eager.triangleCount, 0u);
    EXPECT_EQ(lazy.triangleCount, eager.triangleCount);
    ASSERT_EQ(lazy.words.count, eager.words.count);
    EXPECT_EQ(memcmp(lazy.words.Data(), eager.words.Data(), eager.words.count * 4), 0);
    triangles += eager.triangleCount;
  }
  // Each lot mesh is in the scene once, so the scene's count is the plain sum.
  EXPECT_EQ(r->raytraceData.triangleCount, triangles);
}

TEST_F(CityLotsGpuTest, BuildingsSurviveDegenerateLots) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  // In order: no points, one point, two equal points, a triangle whose height is NaN, and a park
  // of two points. The park is left out of the buildings, hence four records and two scenes for
  // each.
  std::unique_ptr<tCityOpResult> city(
      LotCity({HandLot({}), HandLot({tVector2(1, 1)}), HandLot({tVector2(1, 1), tVector2(1, 1)}),
               HandLot({tVector2(0, 0), tVector2(5, 0), tVector2(5, 5)}, 0, 0, 0, nan),
               HandLot({tVector2(0, 0), tVector2(5, 0)}, kLotPark)}));
  tCityModelOpResult* r = Buildings(city.get(), 0);
  EXPECT_EQ(r->meshes.count, 4u);
  EXPECT_EQ(r->scenes.count, 8u);
  r = Buildings(city.get(), 9);
  EXPECT_EQ(r->meshes.count, 4u);
  // The park operator takes the one park lot and skips the other four. The texture scale runs from
  // zero to the largest float.
  for (const tVector2& uv :
       {tVector2(1, 1), tVector2(0, 0), tVector2(3.4028235e38f, 3.4028235e38f)}) {
    tModelCityParksOp_Exec(&model, uv, nullptr, nullptr, city.get());
    EXPECT_EQ(static_cast<tCityModelOpResult*>(model)->meshes.count, 1u);
  }
  // Without a city the model is still refilled, which drops the records of the run before.
  tModelCityBuildingsOp_Exec(&model, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr);
  EXPECT_EQ(static_cast<tCityModelOpResult*>(model)->meshes.count, 0u);
}

// ---- City parks ----------------------------------------------------------------------------

TEST_F(CityLotsGpuTest, ParksGetAGroundFacingUpAndOneTreePerRingEdge) {
  tCityLot* park = HandLot({tVector2(0, 0), tVector2(0, 10), tVector2(10, 10), tVector2(10, 0)},
                           kLotPark, kLotLow, 0, 2);
  // The first lot is no park and must add nothing, so one record is expected.
  std::unique_ptr<tCityOpResult> city(
      LotCity({HandLot({tVector2(0, 0), tVector2(1, 0), tVector2(0, 1)}), park}));
  tMesh treeMesh;
  tTestMeshes::BuildSphere(treeMesh, nullptr, tColor(), 4, 4);
  tMeshInst treeInst(&treeMesh, false, false, nullptr);
  tModelOpResult tree;
  tree.AddRenderable(&treeInst, tMatrix4x4());

  std::vector<std::vector<tF32>> runs;
  // Two runs must place the trees with exactly the same numbers, which holds only if the random
  // state starts afresh in each run.
  for (int run = 0; run < 2; run++) {
    tModelCityParksOp_Exec(&model, tVector2(2, 0.5f), &tree, nullptr, city.get());
    tCityModelOpResult* r = static_cast<tCityModelOpResult*>(model);
    ASSERT_EQ(r->meshes.count, 1u);
    const tMesh& ground = r->meshes[0]->meshes[0];
    ASSERT_GT(ground.vertices.count, 0u);
    for (const tMesh::Vertex& v : ground.vertices) {
      EXPECT_FLOAT_EQ(v.u, 2 * v.position.x);
      EXPECT_FLOAT_EQ(v.v, 0.5f * v.position.z);
      EXPECT_GT(v.normal.y, 0.99f);
      EXPECT_EQ(v.position.y, 2);
    }
    ASSERT_EQ(r->entries.count, 5u);  // the ground and four trees
    runs.emplace_back();
    tU32 trees = 0;
    tU32 state = 1;
    for (const tSceneData::Entry& e : r->entries) {
      // The ground is an entry too; trees are told from it by the child they refer to.
      if (e.child != &tree) continue;
      const tU32 j = trees++;
      // The middle of the square, at the park's height of 2.
      const tVector3 c(5, 2, 5);
      const tVector3 p(park->points[j].x, 2, park->points[j].y);
      const tVector3 q(park->points[(j + 1) % 4].x, 2, park->points[(j + 1) % 4].y);
      // Each tree takes three draws in the order u, v, phi, and the state runs on from tree to
      // tree, so the order must match the operator's. A draw over 2^31 lies between 0 and 1 and is
      // mapped to 0.1 to 0.9, which keeps the tree off the ends. From state 1 the first draw is
      // 16807, giving u of about 0.10001, and the second 282475249, giving v of about 0.2052.
      const tF32 u = tF32(state = tParkMillerStep(state)) / 2147483648.0f * 0.79999995f + 0.1f;
      const tF32 v = tF32(state = tParkMillerStep(state)) / 2147483648.0f * 0.79999995f + 0.1f;
      const tF32 phi = tF32(state = tParkMillerStep(state)) / 2147483648.0f * 2 * 3.1415927f;
      // The point goes from the centre towards p by u, then towards q by v, so it stays inside the
      // triangle of centre and edge. For the first edge t1 is about (4.5, 4.5) and the tree stands
      // near (3.58, 5.63) on the ground.
      const tVector3 t1 = c + (p - c) * u, at = t1 + (q - t1) * v;
      const tVector3& placed = e.transform.GetTranslation();
      EXPECT_NEAR(placed.x, at.x, 1e-4f);
      EXPECT_NEAR(placed.y, 2, 1e-5f);
      EXPECT_NEAR(placed.z, at.z, 1e-4f);
      // Upright, turned about the vertical by phi.
      const tMatrix4x4 turn(tQuat(tVector3(0, phi, 0)));
      // Only the turn is compared here; the translation was checked above.
      for (tU32 i = 0; i < 12; i++) EXPECT_NEAR(e.transform.m[i], turn.m[i], 1e-5f);
      for (tU32 i = 0; i < 16; i++) runs.back().push_back(e.transform.m[i]);
    }
    EXPECT_EQ(trees, 4u);
  }
  EXPECT_EQ(runs[0], runs[1]);
  // Without a tree only the ground.
  tModelCityParksOp_Exec(&model, tVector2(1, 1), nullptr, nullptr, city.get());
  EXPECT_EQ(static_cast<tCityModelOpResult*>(model)->entries.count, 1u);
}

// ---- preview -------------------------------------------------------------------------------

std::map<tU32, tU32> ColourCounts(const tMesh& m) {
  // Counts vertices, not lines. A colour that was not drawn has no entry, so at() throws for it
  // and count() gives 0.
  std::map<tU32, tU32> counts;
  for (const tMesh::Vertex& v : m.vertices) counts[v.colour.GetPacked()]++;
  return counts;
}

TEST_F(CityLotsGpuTest, ALotSubdivisionPreviewDrawsAreaJunctionsBlocksAndLots) {
  std::unique_ptr<tCityOpResult> city(TwoBlockCity(0.9f));
  tIOpResult* slot = nullptr;
  tCityOpResult* sub = Subdivide(LotArgs(), city.get(), &slot);
  const tStreetGenerator& g = *sub->generator;
  tOpGizmoContext context;
  tCityCityOp_Gizmo(sub, &context);
  // The preview is made of lines with two vertices each: 8 vertices are the four sides of the area
  // and 16 are a circle of eight lines about a junction. A lot has one such circle more than its
  // density, plus 20 vertices for each point; with density 2 and four points that is 16 x 3 + 20 x
  // 4 = 128.
  tU32 expected = 8 + 16 * g.nodes.count;
  for (const tStreetBlock* b : g.blocks) expected += 18 * b->outline.count;
  for (const tCityLot* l : g.lots) expected += 16 * (l->density + 1) + 20 * l->points.count;
  EXPECT_EQ(context.auxMesh.vertices.count, expected);
  const std::map<tU32, tU32> counts = ColourCounts(context.auxMesh);
  EXPECT_EQ(counts.at(0xFF3264C8u), 8u);
  EXPECT_EQ(counts.at(0xFFA7F1D9u), 18 * g.blocks[0]->outline.count);  // block 0's colour
  EXPECT_EQ(counts.count(0xFF32FAFAu), 0u);                            // no street
  EXPECT_EQ(counts.count(0xFFC89664u), 0u);                            // no corner
  // The City result itself shows its streets, corners and cross-sections too.
  tOpGizmoContext full;
  tCityCityOp_Gizmo(city.get(), &full);
  const std::map<tU32, tU32> all = ColourCounts(full.auxMesh);
  // Six vertices for each street: its line and the two strokes of the arrow head.
  EXPECT_EQ(all.at(0xFFFAFAFAu), 6 * city->generator->edges.count);  // Closed streets
  EXPECT_GT(all.at(0xFFC89664u), 0u);
  EXPECT_GT(all.at(0xFF7896C8u), 0u);
  EXPECT_EQ(all.at(0xFFA7F1D9u), 18 * city->generator->blocks[0]->outline.count);
  delete slot;
}

TEST_F(CityLotsGpuTest, ADensityTwoLotHasThreeCircles) {
  // A lot without points draws no outline, so the circles are alone in their colour. Centre and
  // height are set by hand because there are no points to take them from.
  tCityLot* lot = HandLot({}, kLotBusiness, kLotHigh);
  lot->centre = tVector2(30, 40);
  lot->meanHeight = 1;
  std::unique_ptr<tCityOpResult> city(LotCity({lot}));
  tOpGizmoContext context;
  tCityCityOp_Gizmo(city.get(), &context);
  std::map<int, tU32> radii;
  for (const tMesh::Vertex& v : context.auxMesh.vertices) {
    if (v.colour.GetPacked() != 0xFFC83232u) continue;
    EXPECT_NEAR(v.position.y, 1, 1e-5f);
    // Rounding the distance from the centre sorts the vertices into circles. The radius doubles
    // from 2 to 4 to 8, with 16 vertices in each.
    radii[int(std::lround(std::hypot(v.position.x - 30, v.position.z - 40)))]++;
  }
  EXPECT_EQ(radii, (std::map<int, tU32>{{2, 16}, {4, 16}, {8, 16}}));
}

TEST_F(CityLotsGpuTest, ADeferredStreetIsGreenWithCollapsedRetractions) {
  tCityOpResult city;
  city.generator = new tStreetGenerator;
  tStreetGenerator& g = *city.generator;
  g.size = tVector2(100, 100);
  tStreetEdge* e = new tStreetEdge;
  e->state = tStreetEdgeState::Deferred;
  // The street runs along x from the origin, so A is (0, 0) and the sideways direction S is z.
  e->SetNodes(g.NewNode(0, 0), g.NewNode(10, 0));
  g.edges.Append(e);
  tOpGizmoContext context;
  tCityCityOp_Gizmo(&city, &context);
  const std::map<tU32, tU32> counts = ColourCounts(context.auxMesh);
  EXPECT_EQ(counts.at(0xFF00FA00u), 6u);  // the street and its arrow head
  // Start marks: a line of no length at A + 0.1 S and a circle about A.
  std::vector<tVector3> start;
  for (const tMesh::Vertex& v : context.auxMesh.vertices)
    if (v.colour.GetPacked() == 0xFF32FAFAu) start.push_back(v.position);
  // Two vertices for the line and eight for a circle of four lines. The line comes first, and the
  // checks below rely on that order.
  ASSERT_EQ(start.size(), 2u + 8u);
  EXPECT_EQ(start[0].x, start[1].x);
  EXPECT_EQ(start[0].z, start[1].z);
  EXPECT_NEAR(start[0].z, 0.1f, 1e-6f);
  // A is the origin, so the distance from it is the circle's radius, 0.03.
  for (size_t i = 2; i < start.size(); i++)
    EXPECT_NEAR(std::hypot(start[i].x, start[i].z), 0.03f, 1e-6f);
}

}  // namespace
