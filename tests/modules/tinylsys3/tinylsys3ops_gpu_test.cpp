#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/engine.hpp"
#include "engine/material.hpp"
#include "modules/tinylsys3/tinylsys3ops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "tests/opstacking/gpu_doc_fixture.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// The operator's parameters at their defaults.
struct Params {
  const char* rules = "W;F;\nF;FF;";
  tF32 rotationUnits[3] = {1, 1, 1};
  tI32 texMode = 0;
  tI32 showProduction = 0;
  tI32 twoSided = 0;
  tF32 scaleDecayUV[4] = {1, 1, 1, 1};
  tPoint iterSeed = tPoint(1, 1);
  tPoint details = tPoint(1, 1);
  tF32 axiomParams[4] = {1, 1, 1, 1};
};

class Lsys3OpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override {
    delete result;
    delete engine;
  }
  // Executes with count Material inputs (a, b).
  tLsys3OpResult* Run(const Params& p, tU32 count = 0, tIOpResult* a = nullptr,
                      tIOpResult* b = nullptr) {
    tMiscLSys3Op_Exec(&result, p.rotationUnits, p.scaleDecayUV, p.axiomParams, p.texMode,
                      p.showProduction, p.twoSided, p.iterSeed, p.details, p.rules, count, a, b);
    return static_cast<tLsys3OpResult*>(result);
  }
  static Params With(const char* rules, tPoint details = tPoint(1, 1)) {
    Params p;
    p.rules = rules;
    p.details = details;
    return p;
  }
  // Vertex k of ring j of tube i (from 1), every tube having dx + 1 rings of dy + 1.
  const tMesh::Vertex& At(tU32 i, tU32 j, tU32 k, tU32 dx, tU32 dy) const {
    const tMesh& m = static_cast<tLsys3OpResult*>(result)->mesh;
    return m.vertices[(i - 1) * (dx + 1) * (dy + 1) + j * (dy + 1) + k];
  }
  // With dy = 2 the first two points of a ring lie opposite: their middle is the centre.
  tVector3 Centre(tU32 i, tU32 j, tU32 dx) const {
    return (At(i, j, 0, dx, 2).position + At(i, j, 1, dx, 2).position) * 0.5f;
  }
  tF32 Radius(tU32 i, tU32 j, tU32 dx) const {
    return (At(i, j, 0, dx, 2).position - Centre(i, j, dx)).Length();
  }

  tEngine* engine = nullptr;
  tIOpResult* result = nullptr;
};

tU32 Bits(tF32 f) {
  tU32 b;
  memcpy(&b, &f, sizeof b);
  return b;
}

bool SameTriangle(const tMesh::Primitive& p, tU32 a, tU32 b, tU32 c) {
  return p.index[0] == a && p.index[1] == b && p.index[2] == c;
}

TEST_F(Lsys3OpTest, RegistersByNameWithTheSignatureCheck) {
  tLogCapture log;
  EXPECT_TRUE(RegisterLsys3Ops());
  const tOpDescriptor* d = FindOpDescriptor("Misc", "LSys3");
  ASSERT_TRUE(d);
  EXPECT_EQ(GetOpExecFunc(d), tOpExecAddress<&tMiscLSys3Op_Exec>());
  EXPECT_TRUE(log.lines.empty()) << log.Text();
}

TEST_F(Lsys3OpTest, DefaultModelIsOneUnitTube) {
  tLsys3OpResult* r = Run(Params());
  ASSERT_EQ(r->segments.count, 2u);
  ASSERT_EQ(r->mesh.vertices.count, 4u);
  ASSERT_EQ(r->sections.count, 1u);
  EXPECT_EQ(r->sections[0]->material, &g_defaultMaterial);
  const tArray<tMesh::Primitive>& t = r->sections[0]->primitives;
  ASSERT_EQ(t.count, 2u);
  EXPECT_TRUE(SameTriangle(t[0], 2, 3, 0));
  EXPECT_TRUE(SameTriangle(t[1], 3, 1, 0));
  for (tU32 j = 0; j < 2; j++) {
    // One side: both points of a ring sit at angle 0 (and 2 pi), radius 1 from the y axis.
    const tMesh::Vertex& a = At(1, j, 0, 1, 1);
    const tMesh::Vertex& b = At(1, j, 1, 1, 1);
    ExpectVec3(a.position, 0, tF32(j), -1);
    ExpectVec3(b.position, a.position);
    ExpectVec3(a.normal, 0, 0, -1);
    EXPECT_EQ(Bits(a.id), 1065353216u);
    EXPECT_EQ(a.colour.r & a.colour.g & a.colour.b & a.colour.a, 255);
    ExpectVec3(a.faceNormal, a.normal, 0);
    EXPECT_EQ(a.u, 0.0f);
    EXPECT_EQ(b.u, 1.0f);
    EXPECT_NEAR(a.v, 0.01f * tF32(j), 1e-7f);
  }
  // The model: one instance of the dynamic mesh with its own ray-tracing tree, the scene's
  // tree marked for a rebuild.
  ASSERT_TRUE(r->meshInst);
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].renderable, r->meshInst);
  EXPECT_EQ(r->meshInst->lods[0].mesh, &r->mesh);
  EXPECT_EQ(r->meshInst->count, 1u);
  EXPECT_FALSE(r->meshInst->castsShadow);
  EXPECT_TRUE(r->meshInst->raytraceData);
  EXPECT_TRUE(r->raytraceData.pending);
  EXPECT_EQ(r->mesh.usageMode, tU32(tMesh::kDynamic));
  EXPECT_NEAR(r->mesh.boundingBox.centre.y, 0.5f, 1e-6f);
  EXPECT_NEAR(r->mesh.boundingBox.halfSize.y, 0.5f, 1e-6f);
  // The next run refills the same result.
  const tIOpResult* first = result;
  Run(Params());
  EXPECT_EQ(result, first);
  EXPECT_EQ(r->mesh.vertices.count, 4u);
  EXPECT_EQ(r->entries.count, 1u);
}

TEST_F(Lsys3OpTest, FourSidesMakeASquareTube) {
  Params p;
  p.details = tPoint(1, 4);
  tLsys3OpResult* r = Run(p);
  ASSERT_EQ(r->mesh.vertices.count, 10u);
  EXPECT_EQ(r->sections[0]->primitives.count, 8u);
  ASSERT_TRUE(r->meshInst && r->meshInst->raytraceData);
  EXPECT_EQ(r->meshInst->raytraceData->triangleCount, 8u) << "built from the mesh";
  const tF32 corners[5][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  for (tU32 j = 0; j < 2; j++)
    for (tU32 k = 0; k < 5; k++) {
      const tMesh::Vertex& v = At(1, j, k, 1, 4);
      ExpectVec3(v.position, corners[k][0], tF32(j), corners[k][1]);
      ExpectVec3(v.normal, corners[k][0], 0, corners[k][1]);
      EXPECT_FLOAT_EQ(v.u, 0.25f * tF32(k));
    }
}

TEST_F(Lsys3OpTest, TwoSidedAddsTheReversedTriangles) {
  Params p;
  p.details = tPoint(1, 4);
  p.twoSided = 1;
  tLsys3OpResult* r = Run(p);
  EXPECT_EQ(r->mesh.vertices.count, 10u);
  const tArray<tMesh::Primitive>& t = r->sections[0]->primitives;
  ASSERT_EQ(t.count, 16u);
  // Per quad: the two front triangles, then the same two wound the other way.
  for (tU32 k = 0; k < 4; k++) {
    const tU32 T = k, N = T + 5;
    EXPECT_TRUE(SameTriangle(t[4 * k], N, N + 1, T)) << k;
    EXPECT_TRUE(SameTriangle(t[4 * k + 1], N + 1, T + 1, T)) << k;
    EXPECT_TRUE(SameTriangle(t[4 * k + 2], T, N + 1, N)) << k;
    EXPECT_TRUE(SameTriangle(t[4 * k + 3], T, T + 1, N + 1)) << k;
  }
}

TEST_F(Lsys3OpTest, BranchLeavesTheStemEndTurned) {
  Params p = With("W;F[+F]F;", tPoint(1, 2));
  p.rotationUnits[0] = 0.5f;
  tLsys3OpResult* r = Run(p);
  ASSERT_EQ(r->segments.count, 4u);
  ASSERT_EQ(r->mesh.vertices.count, 18u);
  // Turtle (x, y, z) is vertex (x, z, -y): the stem grows along +y.
  ExpectVec3(Centre(1, 0, 1), 0, 0, 0);
  ExpectVec3(Centre(1, 1, 1), 0, 1, 0);
  ExpectVec3(Centre(2, 0, 1), 0, 1, 0);
  ExpectVec3(Centre(2, 1, 1), 0, 1, -1);
  ExpectVec3(Centre(3, 0, 1), 0, 1, 0);
  ExpectVec3(Centre(3, 1, 1), 0, 2, 0);
  // The branch's end ring faces along its heading: its points lie in the plane z = -1.
  EXPECT_NEAR(At(2, 1, 0, 1, 2).position.z, -1, 1e-5f);
  EXPECT_NEAR(At(2, 1, 1, 1, 2).position.z, -1, 1e-5f);
  EXPECT_NEAR(Radius(2, 1, 1), 1, 1e-5f);
  // A "]" without "[" changes nothing.
  r = Run(With("W;F]F;", tPoint(1, 2)));
  ASSERT_EQ(r->segments.count, 3u);
  ExpectVec3(Centre(2, 1, 1), 0, 2, 0);
}

TEST_F(Lsys3OpTest, TubesBendAlongTheBezierFromTheParent) {
  Params p = With("W;F[+F];", tPoint(2, 2));
  p.rotationUnits[0] = 0.5f;
  Run(p);
  // Turtle P0 (0,0,1), P1 (0,0,4/3), P2 (0,2/3,1), P3 (0,1,1); at t = 1/2 (0, 3/8, 9/8).
  ExpectVec3(Centre(2, 1, 2), 0, 1.125f, -0.375f);
}

TEST_F(Lsys3OpTest, ScaleAndDecayShapeTheTubes) {
  Params p = With("W;FF;", tPoint(1, 2));
  p.scaleDecayUV[0] = 2;
  p.scaleDecayUV[1] = 0.5f;
  Run(p);
  // Steps 1 then 0.5, widths 0.5 then 0.25; the root takes the first segment's width.
  ExpectVec3(Centre(1, 0, 1), 0, 0, 0);
  ExpectVec3(Centre(1, 1, 1), 0, 2, 0);
  ExpectVec3(Centre(2, 1, 1), 0, 3, 0);
  EXPECT_NEAR(Radius(1, 0, 1), 1, 1e-5f);
  EXPECT_NEAR(Radius(1, 1, 1), 1, 1e-5f);
  EXPECT_NEAR(Radius(2, 1, 1), 0.5f, 1e-5f);
  // "#" sets the width the tube ends with.
  Run(With("W;F#(3)F;", tPoint(1, 2)));
  EXPECT_NEAR(Radius(2, 0, 1), 1, 1e-5f);
  EXPECT_NEAR(Radius(2, 1, 1), 3, 1e-5f);
}

TEST_F(Lsys3OpTest, MaterialsChooseTheSectionModuloTheirCount) {
  tMatOpResult first, second;
  tLsys3OpResult* r = Run(With("W;F!F!F!F;"), 2, &first, &second);
  ASSERT_EQ(r->sections.count, 2u);
  EXPECT_EQ(r->sections[0]->material, &first);
  EXPECT_EQ(r->sections[1]->material, &second);
  // Tubes 1 and 3 (vertices 0..3 and 8..11) in the first, 2 and 4 in the second.
  for (tU32 s = 0; s < 2; s++) {
    const tArray<tMesh::Primitive>& t = r->sections[s]->primitives;
    ASSERT_EQ(t.count, 4u);
    for (tU32 i = 0; i < t.count; i++)
      for (tU32 c = 0; c < 3; c++) EXPECT_EQ(t[i].index[c] / 4 % 2, s) << s << " " << i;
    EXPECT_TRUE(r->sections[s]->geometry) << "drawn";
  }
  // An empty input slot draws with the default material.
  r = Run(With("W;F;"), 1, nullptr);
  ASSERT_EQ(r->sections.count, 1u);
  EXPECT_EQ(r->sections[0]->material, &g_defaultMaterial);
}

TEST_F(Lsys3OpTest, TextureModes) {
  Params p = With("W;F(1,3);", tPoint(1, 4));
  p.scaleDecayUV[2] = 2;
  p.scaleDecayUV[3] = 50;
  const tF32 expected[3][2][5] = {
      {{0, 0.25f, 0.5f, 0.75f, 1}, {0, 0.25f, 0.5f, 0.75f, 1}},  // Default
      {{-1, -0.5f, 0, 0.5f, 1}, {-1, -0.5f, 0, 0.5f, 1}},        // Bidirectional
      {{2, 2, 2, 2, 2}, {6, 6, 6, 6, 6}},  // Fixed: z x parameter 1 of the root, then of F
  };
  for (tI32 mode = 0; mode < 3; mode++) {
    p.texMode = mode;
    Run(p);
    for (tU32 j = 0; j < 2; j++)
      for (tU32 k = 0; k < 5; k++) {
        const tMesh::Vertex& v = At(1, j, k, 1, 4);
        EXPECT_FLOAT_EQ(v.u, expected[mode][j][k]) << mode << " " << j << " " << k;
        EXPECT_FLOAT_EQ(v.v, 0.5f * tF32(j)) << "0.01 x w x length";
      }
  }
}

TEST_F(Lsys3OpTest, NonFiniteValuesGiveNoNotANumber) {
  const std::string big = "300000000000000000000000000000000000000";  // 3e38
  struct Case {
    std::string rules;
    tF32 scale;
    tU32 tubes;  // kept
  } cases[] = {
      // Ends past the float range: the second tube's end, then both tubes' scaled lengths.
      {"W;FF(" + big + ");", 1, 1},
      {"W;FF;", 3e38f, 0},
      {"W;#(0/0)F;", 1, 1},                            // width 0
      {"W;F(0/0)F(1/0);", 1, 2},                       // moves of length 0
      {"W;+(1/0)-(0/0)^(0-1/0)&((0-1)^0.5)F;", 1, 1},  // no turns
  };
  for (const Case& c : cases) {
    Params p = With(c.rules.c_str(), tPoint(2, 3));
    p.scaleDecayUV[0] = c.scale;
    tLsys3OpResult* r = Run(p);
    EXPECT_EQ(r->mesh.vertices.count, c.tubes * 12) << c.rules;
    EXPECT_EQ(r->sections[0]->primitives.count, c.tubes * 12) << c.rules;
    for (const tMesh::Vertex& v : r->mesh.vertices) {
      const tF32* f = &v.position.x;
      for (tU32 i = 0; i < sizeof v / 4; i++) {  // word 9 is the colour
        if (i != 9) {
          ASSERT_TRUE(std::isfinite(f[i])) << c.rules << " word " << i;
        }
      }
    }
  }
}

TEST_F(Lsys3OpTest, TooManyVerticesBuildNoTubes) {
  tLogCapture log;
  tLsys3OpResult* r = Run(With("W;F;", tPoint(10000, 10000)));
  EXPECT_EQ(r->mesh.vertices.count, 0u);
  EXPECT_EQ(r->entries.count, 0u);
  EXPECT_FALSE(r->meshInst);
  ASSERT_EQ(log.lines.size(), 1u) << log.Text();
  EXPECT_EQ(log.lines[0], "LSys3: 1 of 1 tubes left out: the mesh would pass 16777216 vertices");
}

TEST_F(Lsys3OpTest, ProductionWithoutFEmptiesTheScene) {
  tLsys3OpResult* r = Run(Params());
  ASSERT_TRUE(r->meshInst);
  r = Run(With("W;G[+G]X;"));
  EXPECT_EQ(r->segments.count, 1u);
  EXPECT_EQ(r->mesh.vertices.count, 0u);
  EXPECT_FALSE(r->meshInst);
  EXPECT_EQ(r->entries.count, 0u);
}

TEST_F(Lsys3OpTest, LogsTheProductionOnRequest) {
  tLogCapture log;
  Params p = With("W;F[+F];");
  Run(p);
  EXPECT_TRUE(log.lines.empty()) << log.Text();
  p.showProduction = 1;
  Run(p);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Result: 5 symbols : F[+F]");
}

TEST_F(Lsys3OpTest, RulesWithCarriageReturnsGrow) {
  Params p = With("W;F;\r\nF;FF;\r\n");
  p.iterSeed = tPoint(3, 1);
  EXPECT_EQ(Run(p)->segments.count, 5u);
  // Iterations and details outside their ranges are taken at the nearest end.
  p.iterSeed = tPoint(-5, 1);
  p.details = tPoint(0, -3);
  tLsys3OpResult* r = Run(p);
  EXPECT_EQ(r->segments.count, 2u);
  EXPECT_EQ(r->mesh.vertices.count, 4u);
}

// Through stack processing as the editor runs it: the generic exec call hands over the
// parameters, the input count and the Material results above.
class Lsys3StackTest : public optest::GpuDocTest {};

TEST_F(Lsys3StackTest, MaterialsAboveGiveTheSections) {
  ASSERT_TRUE(RegisterLsys3Ops());
  tOp* first = Add("Misc", "Material", 0, 0, 4);
  tOp* second = Add("Misc", "Material", 4, 0, 4);
  tOp* lsys = Add("Misc", "LSys3", 0, 1, 8);
  lsys->SetString(Param(lsys, "Rules"), "W;F!F(2);");
  lsys->GetIntAnim(Param(lsys, "Details"))[1] = 4;
  lsys->GetFloatAnim(Param(lsys, "ScaleDecayUV"))[0] = 3;
  Connect();
  ASSERT_EQ(lsys->Process(0, nullptr, nullptr), 1);
  tLsys3OpResult* r = static_cast<tLsys3OpResult*>(lsys->result);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->sections.count, 2u);
  EXPECT_EQ(r->sections[0]->material, static_cast<tMatOpResult*>(first->result));
  EXPECT_EQ(r->sections[1]->material, static_cast<tMatOpResult*>(second->result));
  ASSERT_EQ(r->mesh.vertices.count, 20u);
  // The second tube ends 3 x (1 + 2) up.
  EXPECT_NEAR(r->mesh.vertices[19].position.y, 9, 1e-5f);
  EXPECT_EQ(r->entries.count, 1u);
}

}  // namespace
