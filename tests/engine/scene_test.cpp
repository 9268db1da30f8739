// Scene data, flattening and culling with a recording renderable: boxes and counts, merged
// lights and image-based lighting, hierarchical expansion kept across culls.

#include "engine/scene.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "engine/camera.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/renderjob.hpp"

namespace {

// A unit box about its origin that adds one job per call and remembers the calls.
class Probe : public tIRenderable {
 public:
  explicit Probe(bool empty = false) : m_empty(empty) {}
  void GetRenderJobs(const tMatrix4x4& world, tF32 distance, tRenderJobQueue& queue) override {
    calls.push_back(world.GetTranslation());
    distances.push_back(distance);
    queue.Add(reinterpret_cast<tGeometryDx11*>(this), &g_defaultMaterial, world, false);
  }
  tAABB GetBoundingBox() override {
    tAABB b;
    if (!m_empty) b.SetMinMax(tVector3(-0.5f, -0.5f, -0.5f), tVector3(0.5f, 0.5f, 0.5f));
    return b;
  }
  std::vector<tVector3> calls;
  std::vector<float> distances;

 private:
  bool m_empty;
};

tMatrix4x4 At(const tVector3& t) {
  tMatrix4x4 m;
  m.Translate(t);
  return m;
}

// Looking along +z from the origin, 90 degrees, far 100.
tCamera Forward() {
  tCamera c(90.0f, 1.0f, 100.0f);
  c.view.LookAt(tVector3(0, 0, 0), tVector3(0, 0, 1), tVector3(0, 1, 0));
  c.Update(64, 64);
  return c;
}

TEST(SceneDataTest, RenderablesAndBoxes) {
  tSceneData s;
  EXPECT_TRUE(s.boundingBox.IsEmpty());
  EXPECT_EQ(s.imageLightingIntensity, 1.0f);
  Probe p, empty(true);
  s.AddRenderable(&empty, At(tVector3(100, 0, 0)));
  EXPECT_EQ(s.entries.count, 0u);
  EXPECT_EQ(s.renderableCount, 0u);
  EXPECT_TRUE(s.boundingBox.IsEmpty());
  s.AddRenderable(&p, At(tVector3(2, 0, 0)));
  s.AddRenderable(&p, At(tVector3(-2, 0, 0)));
  EXPECT_EQ(s.renderableCount, 2u);
  EXPECT_EQ(s.boundingBox.GetMin(), tVector3(-2.5f, -0.5f, -0.5f));
  EXPECT_EQ(s.boundingBox.GetMax(), tVector3(2.5f, 0.5f, 0.5f));
  s.Clear();
  EXPECT_EQ(s.entries.count, 0u);
  EXPECT_TRUE(s.boundingBox.IsEmpty());
  EXPECT_EQ(s.irradiance[0].m[0], 0.0f);
}

TEST(SceneDataTest, MergeTakesLightsAndImageLighting) {
  tLight l1, l2;
  tSceneData lit, emptyChild, plain, parent;
  lit.lights.Append(&l1);
  lit.hasImageLighting = true;
  lit.imageLightingIntensity = 3.0f;
  lit.irradiance[1].m[5] = 7.0f;
  Probe p;
  lit.AddRenderable(&p, tMatrix4x4());
  emptyChild.lights.Append(&l2);
  parent.Merge(lit, At(tVector3(0, 5, 0)));
  EXPECT_TRUE(parent.hasImageLighting);
  EXPECT_EQ(parent.imageLightingIntensity, 3.0f);
  EXPECT_EQ(parent.irradiance[1].m[5], 7.0f);
  parent.Merge(emptyChild, tMatrix4x4());
  EXPECT_EQ(parent.entries.count, 1u);  // no entry for the empty child...
  ASSERT_EQ(parent.lights.count, 2u);   // ...but its lights
  EXPECT_EQ(parent.lights[1], &l2);
  EXPECT_FALSE(parent.hasImageLighting);  // taken over from the empty child too
  EXPECT_EQ(parent.irradiance[1].m[5], 7.0f);
  parent.Merge(lit, At(tVector3(0, -5, 0)));  // the same child twice: two entries
  EXPECT_EQ(parent.entries.count, 2u);
  EXPECT_EQ(parent.renderableCount, 2u);
  EXPECT_NEAR(parent.boundingBox.GetMax().y, 5.5f, 1e-5f);
  parent.Merge(parent, tMatrix4x4());  // into itself: nothing
  EXPECT_EQ(parent.entries.count, 2u);
}

// Many copies at once give what as many Merge calls give: entries, counts, box, lights and
// image-based lighting, onto a scene that already holds something.
TEST(SceneDataTest, MergeCopiesMatchesMergeCopyByCopy) {
  tLight light;
  Probe p;
  tSceneData child, emptyChild;
  child.AddRenderable(&p, At(tVector3(0.25f, 0, 0)));
  child.AddRenderable(&p, At(tVector3(-1, 2, 0)));
  child.lights.Append(&light);
  child.hasImageLighting = true;
  child.imageLightingIntensity = 2.0f;
  child.irradiance[2].m[3] = 4.0f;
  emptyChild.lights.Append(&light);
  std::vector<tMatrix4x4> transforms;
  for (int i = 0; i < 300; i++) {  // turned, scaled and moved, some mirrored
    tMatrix4x4 m;
    m.Scale(tVector3(1 + 0.01f * i, i % 3 ? 1.0f : -0.5f, 2));
    m.Rotate(tVector3(0.1f * i, 0.02f * i, -0.3f));
    m.Translate(tVector3(tF32(i % 17) - 8, tF32(i / 17), -0.5f * i));
    transforms.push_back(m);
  }
  for (const tSceneData* c : {&child, &emptyChild}) {
    SCOPED_TRACE(c == &child ? "child" : "empty child");
    tSceneData one, many;
    one.AddRenderable(&p, At(tVector3(50, 0, 0)));
    many.AddRenderable(&p, At(tVector3(50, 0, 0)));
    for (const tMatrix4x4& m : transforms) one.Merge(*c, m);
    many.MergeCopies(*c, transforms.data(), 100);
    many.MergeCopies(*c, transforms.data() + 100, 200);
    ASSERT_EQ(many.entries.count, one.entries.count);
    for (tU32 i = 0; i < one.entries.count; i++) {
      EXPECT_EQ(many.entries[i].renderable, one.entries[i].renderable) << i;
      EXPECT_EQ(many.entries[i].child, one.entries[i].child) << i;
      for (int k = 0; k < 16; k++)
        EXPECT_EQ(many.entries[i].transform.m[k], one.entries[i].transform.m[k]) << i;
    }
    EXPECT_EQ(many.renderableCount, one.renderableCount);
    for (tU32 j = 0; j < 3; j++) {
      EXPECT_NEAR(many.boundingBox.GetMin()[j], one.boundingBox.GetMin()[j], 1e-3f) << j;
      EXPECT_NEAR(many.boundingBox.GetMax()[j], one.boundingBox.GetMax()[j], 1e-3f) << j;
    }
    ASSERT_EQ(many.lights.count, 300u);
    EXPECT_EQ(many.lights[299], &light);
    EXPECT_EQ(many.hasImageLighting, one.hasImageLighting);
    EXPECT_EQ(many.irradiance[2].m[3], one.irradiance[2].m[3]);
    EXPECT_EQ(many.imageLightingIntensity, one.imageLightingIntensity);
  }
  // Translations alone: the same as Merge under the identity moved by each.
  std::vector<tVector3> moves;
  for (int i = 0; i < 50; i++) moves.push_back(tVector3(tF32(i % 7) * 3, -tF32(i), 0.5f * i));
  tSceneData one, many;
  for (const tVector3& t : moves) one.Merge(child, At(t));
  many.MergeTranslatedCopies(child, moves.data(), 50);
  ASSERT_EQ(many.entries.count, 50u);
  for (tU32 i = 0; i < 50; i++) {
    EXPECT_EQ(many.entries[i].child, &child) << i;
    for (int k = 0; k < 16; k++)
      EXPECT_EQ(many.entries[i].transform.m[k], one.entries[i].transform.m[k]) << i;
  }
  EXPECT_EQ(many.renderableCount, 100u);
  EXPECT_EQ(many.lights.count, 50u);
  for (tU32 j = 0; j < 3; j++) {
    EXPECT_NEAR(many.boundingBox.GetMin()[j], one.boundingBox.GetMin()[j], 1e-4f) << j;
    EXPECT_NEAR(many.boundingBox.GetMax()[j], one.boundingBox.GetMax()[j], 1e-4f) << j;
  }

  tSceneData self;
  self.AddRenderable(&p, tMatrix4x4());
  self.MergeCopies(self, transforms.data(), 3);  // into itself: nothing
  self.MergeTranslatedCopies(self, moves.data(), 3);
  EXPECT_EQ(self.entries.count, 1u);
}

TEST(CullerTest, HierarchyIsExpandedOnlyWhereVisible) {
  Probe front, back;
  tSceneData ahead, behind, root;
  for (int i = 0; i < 3; ++i) ahead.AddRenderable(&front, At(tVector3(float(i), 0, 0)));
  behind.AddRenderable(&back, tMatrix4x4());
  root.Merge(ahead, At(tVector3(0, 0, 10)));
  root.Merge(behind, At(tVector3(0, 0, -10)));
  tScene scene;
  scene.SetSceneData(&root);
  ASSERT_EQ(scene.flat.count, 1u);
  tRenderJobQueue queue;
  const tCamera forward = Forward();
  tCuller::Cull(scene, forward, queue);
  EXPECT_EQ(front.calls.size(), 3u);
  EXPECT_EQ(back.calls.size(), 0u);
  EXPECT_EQ(front.calls[0].z, 10.0f);
  for (size_t i = 0; i < front.calls.size(); ++i)  // from the eye to the box centre
    EXPECT_NEAR(front.distances[i], front.calls[i].Length(), 1e-4f);
  // The root and "ahead" were replaced by their entries; "behind" waits unexpanded.
  tU32 renderables = 0, subScenes = 0;
  for (const tScene::FlatEntry& e : scene.flat) {
    renderables += e.renderable != nullptr;
    if (e.sceneData) {
      ++subScenes;
      EXPECT_EQ(e.sceneData, &behind);
    }
  }
  EXPECT_EQ(renderables, 3u);
  EXPECT_EQ(subScenes, 1u);
  ASSERT_EQ(queue.GetCount(), 1u);
  EXPECT_EQ(queue.GetJob(0).instances.count, 3u);
  // Again with the same camera: the same jobs, nothing expanded twice.
  const tU32 flat = scene.flat.count;
  tCuller::Cull(scene, forward, queue);
  EXPECT_EQ(scene.flat.count, flat);
  EXPECT_EQ(queue.GetJob(0).instances.count, 3u);
  // Turned around, the other sub-scene is expanded now.
  tCamera backward = Forward();
  backward.view.LookAt(tVector3(0, 0, 0), tVector3(0, 0, -1), tVector3(0, 1, 0));
  backward.Update(64, 64);
  tCuller::Cull(scene, backward, queue);
  EXPECT_EQ(back.calls.size(), 1u);
  EXPECT_EQ(scene.flat.count, flat);  // one sub-scene entry became one renderable
  EXPECT_EQ(queue.GetCount(), 1u);
}

TEST(CullerTest, EmptyAndUnrootedScenesGiveNoJobs) {
  tSceneData root;
  tScene scene;
  scene.SetSceneData(&root);
  tRenderJobQueue queue;
  tCuller::Cull(scene, Forward(), queue);
  EXPECT_EQ(queue.GetCount(), 0u);
  tScene none;
  none.SetSceneData(nullptr);
  tCuller::Cull(none, Forward(), queue);
  EXPECT_EQ(queue.GetCount(), 0u);
  // A renderable under a transform that is not a number lands nowhere.
  Probe p;
  tMatrix4x4 bad;
  bad.m[12] = NAN;
  root.AddRenderable(&p, bad);
  root.AddRenderable(&p, At(tVector3(0, 0, 5)));
  scene.SetSceneData(&root);
  tCuller::Cull(scene, Forward(), queue);
  EXPECT_EQ(p.calls.size(), 1u);
  EXPECT_EQ(p.calls[0].z, 5.0f);
}

}  // namespace
