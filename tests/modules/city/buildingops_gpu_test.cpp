/*
 * Runs short grammar texts through the grammar and building operators on a headless engine and
 * checks the merged mesh, scene entries, ray tracing data, gizmo lines, texture coordinates and
 * log lines that come out. Build compiles into one result slot and derives from it into a second;
 * both slots belong to the fixture, so a later run in the same test works on what the earlier one
 * left. The model instance and deep chain tests also call Compile and Derive on a grammar of their
 * own and convert the shapes directly.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/engine.hpp"
#include "modules/city/buildingops/buildingops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmo.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

// On a box 10 wide, 12 high and 8 deep this gives 4 facades of 4 floors each (12 / 3), with 5
// tiles per floor on the two faces 10 wide (10 / 2) and 4 on the two faces 8 wide (8 / 2). The
// gizmo test's counts follow from these numbers.
const char* const kFacadeGrammar =
    "axiom:NULL->S(10,12,8);ExtractFacades(){Facade}\n"
    "Facade:NULL->RepeatY(3){Floor}\n"
    "Floor:NULL->RepeatX(2){Tile}\n"
    "Tile:NULL->I(0)";

class BuildingOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override {
    // Results go before the engine, so they are destroyed while it still exists; a slot no test
    // filled is null, which delete ignores.
    delete building;
    delete grammar;
    delete engine;
  }
  // Compiles text over the given inputs and derives it with the seed.
  tModelBuildingOpResult* Build(const char* text, tIOpResult* input = nullptr, tI32 seed = 0) {
    tTextOpResult code;
    code.SetText(text);
    // Both operators get the address of their slot, so a second Build reruns on the first one's
    // results. The input stays owned by the caller.
    tMiscBuildingGrammarOp_Exec(&grammar, &code, 1, input);
    tModelBuildingOp_Exec(&building, seed, 0, static_cast<tBuildingGrammarOpResult*>(grammar));
    return static_cast<tModelBuildingOpResult*>(building);
  }
  tEngine* engine = nullptr;
  tIOpResult* grammar = nullptr;
  tIOpResult* building = nullptr;
};

// A unit quad in the plane z = 0 about the origin whose four wedges share one coordinate.
void AddSharedQuad(tEditMesh& m) {
  // The wedges share one coordinate on purpose: a remap that wrote to it in place would let the
  // last wedge overwrite the others. The value 7 makes an untouched coordinate easy to tell.
  const tU32 tc = m.AddTexCoord(tVector2(7, 7), tColor());
  const tU32 n = m.AddNormal(tVector3(0, 0, -1));
  const tF32 corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
  tU32 w[4];
  for (tU32 i = 0; i < 4; i++)
    w[i] = m.AddWedge(m.AddPosition(tVector3(corners[i][0], corners[i][1], 0)), n, tc);
  m.AddQuad(w[0], w[1], w[2], w[3], nullptr);
  m.UpdateBoundingBox();
}

void Bounds(const tEditMesh& m, tVector3& lo, tVector3& hi) {
  lo = tVector3(1e30f, 1e30f, 1e30f);
  // The box starts inverted, so the first position replaces both corners; a mesh without positions
  // leaves lo above hi.
  hi = -lo;
  for (const tEditMesh::Position& p : m.positions) {
    lo = tVector3(std::min(lo.x, p.position.x), std::min(lo.y, p.position.y),
                  std::min(lo.z, p.position.z));
    hi = tVector3(std::max(hi.x, p.position.x), std::max(hi.y, p.position.y),
                  std::max(hi.z, p.position.z));
  }
}

TEST_F(BuildingOpsTest, RegistersByNameWithTheSignatureCheck) {
  LogLines log;
  EXPECT_TRUE(RegisterBuildingOps());
  const tOpDescriptor* g = FindOpDescriptor("Misc", "Building Grammar");
  const tOpDescriptor* b = FindOpDescriptor("Model", "Building");
  ASSERT_TRUE(g && b);
  EXPECT_EQ(GetOpExecFunc(g), tOpExecAddress<&tMiscBuildingGrammarOp_Exec>());
  EXPECT_EQ(GetOpExecFunc(b), tOpExecAddress<&tModelBuildingOp_Exec>());
  EXPECT_EQ(GetOpGizmoFunc(b), tOpExecAddress<&tModelBuildingOp_Gizmo>());
  EXPECT_TRUE(log.lines.empty());
  // A function under another type's name, or a name no type uses, is refused and logged.
  EXPECT_FALSE(tRegisterOpExec<&tModelBuildingOp_Exec>("tMiscBuildingGrammarOp_Exec"));
  EXPECT_FALSE(tRegisterOpExec<&tModelBuildingOp_Exec>("tNoSuchOp_Exec"));
  EXPECT_FALSE(tRegisterOpGizmo<&tModelBuildingOp_Exec>("tModelBuildingOp_Gizmo"));
  EXPECT_EQ(log.lines.size(), 3u);
  EXPECT_EQ(GetOpExecFunc(g), tOpExecAddress<&tMiscBuildingGrammarOp_Exec>()) << "kept";
  EXPECT_EQ(GetOpGizmoFunc(b), tOpExecAddress<&tModelBuildingOp_Gizmo>()) << "kept";
}

TEST_F(BuildingOpsTest, CompileErrorLogsOneLineAndGivesAnEmptyScene) {
  tMeshOpResult cube;
  tTestMeshes::AddUnitCubeQuads(cube);
  Build("axiom:NULL->I(0)", &cube);
  // The good run must leave an entry first, otherwise the zero counts at the end could not show
  // that a failed compile clears the earlier scene.
  ASSERT_EQ(static_cast<tModelBuildingOpResult*>(building)->entries.count, 1u);
  tTextOpResult code;
  code.SetText("axiom:NULL->I(0)\nA:NULL->S(1,2)");
  {
    LogLines log;
    tMiscBuildingGrammarOp_Exec(&grammar, &code, 1, &cube);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "2: Invalid number of parameters.");
  }
  EXPECT_FALSE(static_cast<tBuildingGrammarOpResult*>(grammar)->compiled);
  tModelBuildingOp_Exec(&building, 0, 0, static_cast<tBuildingGrammarOpResult*>(grammar));
  tModelBuildingOpResult* r = static_cast<tModelBuildingOpResult*>(building);
  EXPECT_EQ(r->entries.count, 0u);
  EXPECT_EQ(r->editMesh.faces.count, 0u);
}

TEST_F(BuildingOpsTest, MeshInstanceFillsItsBox) {
  tMeshOpResult cube;
  tTestMeshes::AddUnitCubeQuads(cube);
  tModelBuildingOpResult* r = Build("axiom:NULL->S(2,3,4);I(0)", &cube);
  ASSERT_TRUE(static_cast<tBuildingGrammarOpResult*>(grammar)->compiled);
  tVector3 lo, hi;
  Bounds(r->editMesh, lo, hi);
  // Half extent and centre agree on each axis, which places the box from the origin to (2, 3, 4).
  EXPECT_NEAR((hi.x - lo.x) / 2, 1, 1e-5f);
  EXPECT_NEAR((hi.y - lo.y) / 2, 1.5f, 1e-5f);
  EXPECT_NEAR((hi.z - lo.z) / 2, 2, 1e-5f);
  EXPECT_NEAR((hi.x + lo.x) / 2, 1, 1e-5f);
  EXPECT_NEAR((hi.y + lo.y) / 2, 1.5f, 1e-5f);
  EXPECT_NEAR((hi.z + lo.z) / 2, 2, 1e-5f);
  ASSERT_EQ(r->entries.count, 1u) << "the mesh scene is merged";
  EXPECT_EQ(r->meshScene.entries.count, 1u);
  // A second run rebuilds from scratch.
  Build("axiom:NULL->S(2,3,4);I(0)", &cube);
  // r comes from the first run, so the second must refill the same result object; one entry and
  // two faces show that nothing was added to the old contents.
  EXPECT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->editMesh.faces.count, 2u);
}

// The instanced mesh reaches the output scene's tree (what the ray tracer reads), at once and
// after a rebuild, without the scene build finding nothing to hold.
TEST_F(BuildingOpsTest, InstancedMeshIsInTheSceneTree) {
  tMeshOpResult cube;
  tTestMeshes::AddUnitCubeQuads(cube);
  for (int run = 0; run < 2; run++) {
    LogLines log;
    tModelBuildingOpResult* r = Build("axiom:NULL->S(2,3,4);I(0)", &cube);
    for (const std::string& line : log.lines)
      EXPECT_EQ(line.find("No subtrees"), std::string::npos);
    ASSERT_NE(r->meshInst.raytraceData, nullptr);
    EXPECT_EQ(r->meshInst.raytraceData->triangleCount, 4u) << run;
    EXPECT_FALSE(r->raytraceData.pending);
    EXPECT_EQ(r->raytraceData.triangleCount, 4u) << run;
    EXPECT_GT(r->raytraceData.words.count, 0u) << run;
    ASSERT_EQ(r->raytraceData.subtrees.count, 1u);
    EXPECT_EQ(r->raytraceData.subtrees[0].tree, r->meshInst.raytraceData);
    // The box of the tree is the mesh's: (0, 0, 0) to (2, 3, 4).
    EXPECT_NEAR(r->raytraceData.box.centre.y, 1.5f, 1e-4f);
    EXPECT_NEAR(r->raytraceData.box.halfSize.z, 2.0f, 1e-4f);
  }
}

TEST_F(BuildingOpsTest, ModelInstanceIsOnlyCentred) {
  tMeshOpResult cube;
  tTestMeshes::AddUnitCubeQuads(cube);
  tModelBuildingOpResult* inner = Build("axiom:NULL->I(0)", &cube);
  // Takes the inner result out of the fixture's slot, so TearDown leaves it alone and the test
  // deletes it at the end.
  tIOpResult* innerSlot = building;
  building = nullptr;
  // The inner building's result resolves to a model: make it look like one to the compile.
  tModelOpResult model;
  model.Merge(*inner, tMatrix4x4());
  ASSERT_EQ(model.entries.count, 1u);
  tBuildingGrammar g;
  tIOpResult* slots[1] = {&model};
  ASSERT_TRUE(g.Compile("axiom:NULL->S(2,3,4);T(5,0,0);I(0)", slots, 1));
  // Compile names a result a model by its operator; without one it is taken as a mesh, so
  // place the input record by hand as a model.
  g.inputs[0]->sceneData = &model;
  g.inputs[0]->editMesh = nullptr;
  tArray<CgaShape*> shapes;
  g.Derive(0, shapes, 0, nullptr);
  tSceneData scene;
  tEditMesh mesh;
  AddShapeToScene(scene, mesh, shapes[0]);
  ASSERT_EQ(scene.entries.count, 1u);
  const tVector3 t = scene.entries[0].transform.GetTranslation();
  // S and T put the scope's centre at (2 / 2 + 5, 3 / 2, 4 / 2) = (6, 1.5, 2), and the model is
  // moved there at its own size. A mesh input would be stretched to the scope instead.
  EXPECT_NEAR(t.x, 6, 1e-5f);
  EXPECT_NEAR(t.y, 1.5f, 1e-5f);
  EXPECT_NEAR(t.z, 2, 1e-5f);
  EXPECT_NEAR(scene.entries[0].transform.m[0], 1, 1e-6f) << "no scaling";
  EXPECT_EQ(mesh.faces.count, 0u);
  for (CgaShape* s : shapes) delete s;
  delete innerSlot;
}

TEST_F(BuildingOpsTest, GizmoOutlinesEveryShape) {
  tMeshOpResult cube;
  tTestMeshes::AddUnitCubeQuads(cube);
  tModelBuildingOpResult* r = Build(kFacadeGrammar, &cube);
  tOpGizmoContext context;
  tModelBuildingOp_Gizmo(r, &context);
  // Each shape gives a box of 8 corners and 12 edges: 1 axiom + 4 facades + 16 floors + 72 tiles +
  // 72 instances = 165. The tiles are 4 floors times 5 + 5 + 4 + 4.
  EXPECT_EQ(context.auxMesh.vertices.count, 165u * 8);
  tU32 lines = 0;
  for (const tMesh::Section* s : context.auxMesh.sections)
    if (s->primitiveType == tMesh::kLines) lines += s->primitives.count;
  EXPECT_EQ(lines, 165u * 12);
  // 72 instances on their faces: the mesh holds 72 cubes.
  EXPECT_EQ(r->editMesh.faces.count, 72u * 2);
}

TEST_F(BuildingOpsTest, RemapGivesEveryWedgeItsOwnProjection) {
  tMeshOpResult quad;
  AddSharedQuad(quad);
  // The second prefix moves the scope away from the origin before SetupUV. The projection is
  // relative to the stored uv scope, so both runs must give the same ranges.
  for (const char* prefix : {"", "T(10,0,5);"}) {
    tModelBuildingOpResult* r = Build(
        (std::string("axiom:NULL->") + prefix + "SetupUV();RemapUV(1,1,0,0);I(0)").c_str(), &quad);
    const tEditMesh& m = r->editMesh;
    ASSERT_EQ(m.wedges.count, 4u);
    tF32 uLo = 1e9f, uHi = -1e9f, vLo = 1e9f, vHi = -1e9f;
    for (tU32 w = 0; w < 4; w++) {
      const tEditMesh::TexCoord& tc = m.texCoords[m.wedges[w].texCoord];
      for (tU32 o = 0; o < w; o++) EXPECT_NE(m.wedges[o].texCoord, m.wedges[w].texCoord);
      uLo = std::min(uLo, tc.u), uHi = std::max(uHi, tc.u), vLo = std::min(vLo, tc.v),
      vHi = std::max(vHi, tc.v);
    }
    EXPECT_NEAR(uLo, 0, 1e-5f) << prefix;
    EXPECT_NEAR(uHi, 1, 1e-5f) << prefix;
    EXPECT_NEAR(vLo, -1, 1e-5f) << prefix;
    EXPECT_NEAR(vHi, 0, 1e-5f) << prefix;
  }
  // Without RemapUV the input's own coordinates stay.
  tModelBuildingOpResult* r = Build("axiom:NULL->I(0)", &quad);
  for (const tEditMesh::TexCoord& tc : r->editMesh.texCoords) EXPECT_FLOAT_EQ(tc.u, 7);
}

TEST_F(BuildingOpsTest, ChainAsDeepAsTheBudgetIsConvertedAndOutlined) {
  LogLines log;
  tBuildingGrammar g;
  // A produces itself without end, so the budget alone stops the derivation and leaves a chain
  // with one child per shape.
  ASSERT_TRUE(g.Compile("axiom:NULL->A\nA:NULL->A", nullptr, 0));
  g.shapeBudget = 100000;  // far deeper than a recursive walk's stack allows
  tArray<CgaShape*> shapes;
  g.Derive(0, shapes, 0, nullptr);
  tSceneData scene;
  tEditMesh mesh;
  AddShapeToScene(scene, mesh, shapes[0]);
  tMesh aux;
  AddShapeWireBoxes(aux, shapes[0]);
  // The budget counts the root too, so 100000 shapes give 100000 boxes of 8 corners.
  EXPECT_EQ(aux.vertices.count, 100000u * 8);
  delete shapes[0];
}

}  // namespace
