// Nixie and Nixie Switch on llvmpipe: characters merged side by side with their face ranges,
// the glow material on the switched character, and the switch over other models.

#include <gtest/gtest.h>

#include <vector>

#include "opstacking/miscresults.hpp"
#include "opstacking/modelfx.hpp"
#include "tests/opstacking/box_model.hpp"
#include "tests/opstacking/headless_engine.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using NixieGpuTest = HeadlessEngineTest;

// The inputs of a Nixie: material, base, then the characters (null: a mesh without faces).
struct tNixieInputs {
  explicit tNixieInputs(const std::vector<bool>& characters) {
    base = tTestMeshes::SquarePlane(4, 1);
    pointers = {&glow, base.get()};
    for (bool hasFaces : characters) {
      chars.push_back(hasFaces ? tTestMeshes::UnitCube() : tTestMeshes::Exec([](tIOpResult** r) {
        tMeshOpResult::GetOrCreate(r);
      }));
      pointers.push_back(chars.back().get());
    }
  }
  tMatOpResult glow;
  tTestMeshes::tSlot base;
  std::vector<tTestMeshes::tSlot> chars;
  std::vector<tIOpResult*> pointers;
};

const tF32 kOffset[3] = {5, 0, 0};
const tF32 kStride[3] = {0, 1, 0};

tModelNixieOpResult* RunNixie(tIOpResult** slot, const tNixieInputs& in) {
  ModelNixie(slot, kOffset, kStride, true, false, tU32(in.pointers.size()), in.pointers.data());
  return static_cast<tModelNixieOpResult*>(*slot);
}

// The centre of faces first .. end - 1 of m (their corners' mean).
tVector3 CentreOf(const tEditMesh& m, tU32 first, tU32 end) {
  tVector3 sum(0, 0, 0);
  tU32 n = 0;
  for (tU32 f = first; f < end; f++)
    for (tU32 c = 0; c < m.faces[f].cornerCount; c++, n++)
      sum += m.positions[m.faces[f].positions[c]].position;
  return n ? sum * (1.0f / tF32(n)) : sum;
}

TEST_F(NixieGpuTest, CharactersStandSideBySideWithTheirFaceRanges) {
  struct Case {
    const char* what;
    std::vector<bool> characters;
    std::vector<tF32> heights;  // of each recorded range's centre above the offset
  } cases[] = {
      {"three characters", {true, true, true}, {0, 1, 2}},
      {"a faceless character keeps its place", {true, false, true}, {0, 2}},
      {"none", {}, {}},
  };
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tNixieInputs in(c.characters);
    tModelNixieOpResult* r = RunNixie(&slot, in);
    EXPECT_EQ(r->glowMaterial, static_cast<tMaterial*>(&in.glow));
    ASSERT_EQ(r->charFaces.count, c.heights.size());  // rebuilt, not appended
    tU32 faces = tTestMeshes::Mesh(in.base)->faces.count;
    for (tU32 i = 0; i < r->charFaces.count; i++) {
      EXPECT_EQ(r->charFaces[i].first, faces);
      EXPECT_EQ(r->charFaces[i].end, faces + 6);
      faces += 6;
      const tVector3 centre = CentreOf(r->mesh, r->charFaces[i].first, r->charFaces[i].end);
      EXPECT_NEAR(centre.x, 5, 1e-5f);
      EXPECT_NEAR(centre.y, c.heights[i], 1e-5f);
    }
    EXPECT_EQ(r->mesh.faces.count, faces);
    ASSERT_NE(r->meshInst, nullptr);
    EXPECT_EQ(r->meshInst->count, 1u);
    EXPECT_EQ(r->meshInst->lods[0].mesh, &r->meshes[0]);
    EXPECT_TRUE(r->castsShadow && r->meshInst->castsShadow);
    ASSERT_EQ(r->entries.count, 1u);
    EXPECT_EQ(r->entries[0].renderable, r->meshInst);
  }
  delete slot;
}

TEST_F(NixieGpuTest, SwitchLightsOneCharacter) {
  tNixieInputs in({true, false, true});
  tIOpResult* nixie = nullptr;
  tModelNixieOpResult* source = RunNixie(&nixie, in);
  struct Case {
    tI32 which;
    tI32 lit;  // the range given the glow material, -1 for none
  } cases[] = {{0, 0}, {1, 1}, {2, -1}, {32, -1}, {-1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    tIOpResult* slot = nullptr;
    tModelNixieSwitchOp_Exec(&slot, c.which, source);
    tModelNixieOpResult* r = static_cast<tModelNixieOpResult*>(slot);
    ASSERT_EQ(r->mesh.faces.count, source->mesh.faces.count);
    ASSERT_EQ(r->charFaces.count, 2u);
    for (tU32 f = 0; f < r->mesh.faces.count; f++) {
      const bool lit =
          c.lit >= 0 && f >= r->charFaces[tU32(c.lit)].first && f < r->charFaces[tU32(c.lit)].end;
      EXPECT_EQ(r->mesh.faces[f].material,
                lit ? static_cast<tMaterial*>(&in.glow) : source->mesh.faces[f].material)
          << f;
    }
    ASSERT_NE(r->meshInst, nullptr);
    ASSERT_EQ(r->entries.count, 1u);
    EXPECT_EQ(r->entries[0].renderable, r->meshInst);
    delete slot;
  }
  // The source keeps its own materials.
  for (const tEditMesh::Face& f : source->mesh.faces)
    EXPECT_NE(f.material, static_cast<tMaterial*>(&in.glow));

  // Another model, or none, gives an empty result (also after a run over a Nixie).
  tTestBoxModel other;
  tIOpResult* slot = nullptr;
  tModelNixieSwitchOp_Exec(&slot, 0, source);
  for (tIOpResult* input : {static_cast<tIOpResult*>(&other), static_cast<tIOpResult*>(nullptr)}) {
    tModelNixieSwitchOp_Exec(&slot, 0, input);
    tModelNixieOpResult* r = static_cast<tModelNixieOpResult*>(slot);
    EXPECT_EQ(r->entries.count, 0u);
    EXPECT_EQ(r->mesh.faces.count, 0u);
    EXPECT_EQ(r->charFaces.count, 0u);
    EXPECT_EQ(r->meshInst, nullptr);
  }
  delete slot;
  delete nixie;
}

}  // namespace
