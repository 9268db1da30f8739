// Explode on llvmpipe: parts of a tagged mesh and of a model, their motion before and after
// ignition, the mass rule, parts left out at infinity, re-initialisation and the model input's
// own renderables.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "modules/physics/physicsops.hpp"
#include "opstacking/opexec.hpp"
#include "system/timer.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using namespace tTestMeshes;

tU32 g_clock = 41;
tU32 TestClock() { return g_clock; }

class ExplodeGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    g_explodeClock = &TestClock;
  }
  void TearDown() override {
    slot.reset();
    g_explodeClock = &tTimer::GetTimeMs;
    delete engine;
  }

  struct Params {
    tF32 time = 0;
    tVector3 gravity{0, 0, 0};
    tF32 density = 1, angularSpeed = 0, ignition = 1;
    tVector3 position{0, 0, 0}, force{5, 5, 5}, forceRandom{0, 0, 0};
  };
  tModelExplodeOp* Run(tIOpResult* input, const Params& p) {
    tIOpResult* r = slot.release();
    const tVector3 radius(1, 1, 1);
    tModelExplodeOp_Exec(&r, p.time, &p.gravity.x, p.density, p.angularSpeed, p.ignition, 1, 0.5f,
                         &p.position.x, 1, &p.force.x, &p.forceRandom.x, 1, &radius.x, 0, 0, input);
    slot.reset(r);
    return static_cast<tModelExplodeOp*>(r);
  }

  tEngine* engine = nullptr;
  tSlot slot;
};

// Unit cubes centred at the given points, their faces tagged 1, 2, 3, ... in order.
tSlot TaggedCubes(const std::vector<tVector3>& centres) {
  tSlot cube = UnitCube();
  tIOpResult* r = nullptr;
  tMeshOpResult* out = tMeshOpResult::GetOrCreate(&r);
  for (size_t i = 0; i < centres.size(); ++i) {
    const tU32 first = out->faces.count;
    tMatrix4x4 m;
    m.Translate(centres[i]);
    out->Merge(*Mesh(cube), m);
    for (tU32 f = first; f < out->faces.count; ++f) out->faces[f].selectionTag = tU8(i + 1);
  }
  return tSlot(r);
}

TEST_F(ExplodeGpuTest, MeshPartsByTagInOrder) {
  // All faces tagged 0: one part, drawn where it was before ignition.
  tSlot cube = UnitCube();
  tModelExplodeOp* r = Run(cube.get(), Params());
  ASSERT_EQ(r->parts.count, 1u);
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->parts[0].sourceIndex, -1);
  EXPECT_EQ(r->entries[0].renderable, r->parts[0].meshInst);
  for (tU32 i = 0; i < 16; ++i) EXPECT_NEAR(r->entries[0].transform.m[i], tMatrix4x4().m[i], 1e-6);
  EXPECT_NEAR(r->parts[0].volume, 1, 1e-5);
  EXPECT_EQ(r->parts[0].editMesh->faces.count, 6u);
  EXPECT_TRUE(r->raytraceData.pending);

  // Three pieces: three parts in tag order, each its own cube.
  tSlot three = TaggedCubes({tVector3(3, 0, 0), tVector3(0, 3, 0), tVector3(0, 0, 3)});
  slot.reset();
  r = Run(three.get(), Params());
  ASSERT_EQ(r->parts.count, 3u);
  ASSERT_EQ(r->entries.count, 3u);
  ExpectVec3(r->parts[0].centre, 3, 0, 0);
  ExpectVec3(r->parts[1].centre, 0, 3, 0);
  ExpectVec3(r->parts[2].centre, 0, 0, 3);
  for (const tModelExplodeOp::Part& p : r->parts) {
    EXPECT_EQ(p.editMesh->faces.count, 6u);
    for (const tEditMesh::Face& f : p.editMesh->faces) EXPECT_EQ(f.selectionTag, 0);
  }
}

TEST_F(ExplodeGpuTest, PartsFlyByForceOverMass) {
  tSlot cubes = TaggedCubes({tVector3(2, 0, 0), tVector3(0, -4, 0)});
  Params p;
  p.force = tVector3(5, 3, 1);
  p.time = 3;  // 2 after ignition
  for (tF32 density : {1.0f, 2.0f}) {
    p.density = density;
    tModelExplodeOp* r = Run(cubes.get(), p);
    ASSERT_EQ(r->parts.count, 2u);
    const tVector3 d[2] = {tVector3(1, 0, 0), tVector3(0, -1, 0)};
    for (tU32 k = 0; k < 2; ++k) {
      const tVector3 want((p.force.x + 1) * 0.01f / density * d[k].x,
                          (p.force.y + 1) * 0.01f / density * d[k].y,
                          (p.force.z + 1) * 0.01f / density * d[k].z);
      ExpectVec3(r->parts[k].velocity, want, 1e-6f);
      // No spin: the part is only moved, by 2 x velocity.
      ExpectVec3(r->entries[k].transform.GetTranslation(), want * 2, 1e-5f);
    }
  }
  // Gravity pulls every part by g dt^2 / 2 on top.
  p.density = 1;
  p.gravity = tVector3(0, -10, 0);
  tModelExplodeOp* r = Run(cubes.get(), p);
  EXPECT_NEAR(r->entries[0].transform.GetTranslation().y, -20, 1e-4);
  // Before ignition nothing moves.
  p.time = 0.5f;
  r = Run(cubes.get(), p);
  for (const tSceneData::Entry& e : r->entries) ExpectVec3(e.transform.GetTranslation(), 0, 0, 0);
}

TEST_F(ExplodeGpuTest, APartAtInfinityIsLeftOut) {
  tSlot cubes = TaggedCubes({tVector3(0, 0, 0), tVector3(3, 0, 0)});
  // Explode from the first part's centre: it has no direction to fly in.
  Params p;
  p.position = Run(cubes.get(), p)->parts[0].centre;
  p.force = tVector3(3e38f, 3e38f, 3e38f);
  p.time = 1e18f;  // dt^2 stays finite: gravity 0 adds nothing
  tModelExplodeOp* r = Run(cubes.get(), p);
  ASSERT_EQ(r->parts.count, 2u);
  // The other is gone.
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].renderable, r->parts[0].meshInst);
}

TEST_F(ExplodeGpuTest, ReinitialisesOnlyWhenTimeDoesNotAdvance) {
  tSlot cubes = TaggedCubes({tVector3(2, 0, 0)});
  Params p;
  p.forceRandom = tVector3(3, 3, 3);
  p.time = 2;
  g_clock = 100;
  const tVector3 first = Run(cubes.get(), p)->parts[0].velocity;
  g_clock = 200;  // other draws, were it to re-initialise
  p.time = 2.5f;
  EXPECT_EQ(Run(cubes.get(), p)->parts[0].velocity, first);
  p.time = 2.5f;  // the same time again
  const tVector3 again = Run(cubes.get(), p)->parts[0].velocity;
  EXPECT_FALSE(again == first);
  // The same clock gives the same draws.
  g_clock = 100;
  p.time = 1;
  EXPECT_EQ(Run(cubes.get(), p)->parts[0].velocity, first);
}

// A model input: mesh instances built with ray-tracing data from edit meshes of their own.
struct tModelInput {
  explicit tModelInput(tU32 count) {
    for (tU32 i = 0; i < count; ++i) {
      sources.push_back(UnitCube());
      meshes.emplace_back(new tMesh);
      meshes.back()->FromEditMesh(*Mesh(sources.back()), tMesh::kStatic);
      instances.emplace_back(new tMeshInst(meshes.back().get(), true, true, Mesh(sources.back())));
    }
  }
  std::vector<tSlot> sources;
  std::vector<std::unique_ptr<tMesh>> meshes;
  std::vector<std::unique_ptr<tMeshInst>> instances;
};

TEST_F(ExplodeGpuTest, ModelOfOneInstance) {
  tModelInput parts(1);
  tModelOpResult model;
  tMatrix4x4 place;
  place.Translate(tVector3(1, 2, 3));
  model.AddRenderable(parts.instances[0].get(), place);
  tLogCapture log;
  tModelExplodeOp* r = Run(&model, Params());
  EXPECT_EQ(log.Count("Creating from model1"), 1) << log.Text();
  EXPECT_EQ(log.Count(std::string("0 / 1: mtx: ") + place.ToString().c_str() + " Anim:0"), 1)
      << log.Text();
  ASSERT_EQ(r->parts.count, 1u);
  ASSERT_EQ(r->sources.count, 1u);
  EXPECT_EQ(r->sources[0].editMesh, Mesh(parts.sources[0]));
  EXPECT_EQ(r->parts[0].meshInst, nullptr);
  ExpectVec3(r->parts[0].centre, 1, 2, 3);
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].renderable, parts.instances[0].get());
  ExpectVec3(r->entries[0].transform.GetTranslation(), 1, 2, 3);
}

TEST_F(ExplodeGpuTest, EachModelPartDrawsOnlyItsOwnRenderable) {
  tModelInput parts(2);
  tModelOpResult inner, model;
  tMatrix4x4 a, b, up;
  a.Translate(tVector3(-2, 0, 0));
  b.Translate(tVector3(2, 0, 0));
  up.Translate(tVector3(0, 5, 0));
  inner.AddRenderable(parts.instances[0].get(), a);
  inner.AddRenderable(parts.instances[1].get(), b);
  model.Merge(inner, up);
  Params p;
  p.time = 3;
  tModelExplodeOp* r = Run(&model, p);
  ASSERT_EQ(r->parts.count, 2u);
  ASSERT_EQ(r->entries.count, 2u);
  for (tU32 k = 0; k < 2; ++k) {
    EXPECT_EQ(r->entries[k].renderable, parts.instances[k].get()) << k;
    EXPECT_EQ(r->entries[k].child, nullptr) << k;
    EXPECT_EQ(r->sources[tU32(r->parts[k].sourceIndex)].holder, &inner);
  }
  // Each flies from its own place: away from the origin along x, lifted by the parent.
  ExpectVec3(r->parts[0].centre, -2, 5, 0);
  EXPECT_LT(r->entries[0].transform.GetTranslation().x, -2);
  EXPECT_GT(r->entries[1].transform.GetTranslation().x, 2);
  EXPECT_EQ(r->renderableCount, 2u);
}

TEST_F(ExplodeGpuTest, OtherInputsGiveNoParts) {
  tModelExplodeOp* r = Run(nullptr, Params());
  EXPECT_EQ(r->parts.count, 0u);
  EXPECT_EQ(r->entries.count, 0u);
  struct tOther : tIOpResult {
  } other;
  r = Run(&other, Params());
  EXPECT_EQ(r->parts.count, 0u);
  EXPECT_EQ(r->GetByteSize(), 0u);
  EXPECT_TRUE(RegisterPhysicsOps());
  const tOpDescriptor* d = FindOpDescriptor("Model", "Explode");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(GetOpExecFunc(d), tOpExecAddress<&tModelExplodeOp_Exec>());
}

}  // namespace
