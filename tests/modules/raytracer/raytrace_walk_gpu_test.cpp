// The ray tracer's shared node walk (shaders/raytrace_walk.hlsli) in a test shader on
// llvmpipe, against the CPU walker of the node words: the same triangle and distance for
// random rays on a mesh-level tree and on rotated, scaled instances, rays grazing an edge aside.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/mesh.hpp"
#include "engine/scene.hpp"
#include "modules/raytracer/raytrace_ops.hpp"
#include "tests/engine/raytrace_walker.hpp"
#include "tests/modules/raytracer/raytrace_gpu_walk.hpp"
#include "tests/support/texture_read.hpp"

namespace {

class RaytraceWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{16, 16}, 0);
  }
  void TearDown() override {
    meshes.clear();
    delete engine;
  }

  // A mesh of n random small triangles inside [-1, 1]^3.
  tMesh* Soup(tU32 n, tU32 seed) {
    meshes.emplace_back(new tMesh());
    tMesh* m = meshes.back().get();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> U(-1, 1), E(-0.08f, 0.08f);
    for (tU32 i = 0; i < n; i++) {
      const tVector3 c(U(rng), U(rng), U(rng));
      tU32 k[3];
      for (tU32& v : k) {
        v = m->AddVertex(c + tVector3(E(rng), E(rng), E(rng)), tColor(255, 255, 255, 255));
        m->vertices[v].normal = tVector3(0, 1, 0);
      }
      m->AddTriangle(k[0], k[1], k[2], nullptr);
    }
    m->boundingBox.FromPoints(m->vertices.Data(), sizeof(tMesh::Vertex), m->vertices.count);
    return m;
  }

  // The smallest barycentric margin of a leaf entry's triangle at the ray's point t: near 0
  // on an edge.
  static float EdgeMargin(const std::vector<uint32_t>& w, tU32 entry, const tGpuWalkRay& r,
                          float t) {
    if ((entry + 4) * 4 > w.size()) return 0.0f;
    float m[12];
    memcpy(m, &w[entry * 4 + 4], sizeof m);
    const float p[3] = {r.o[0] + t * r.d[0], r.o[1] + t * r.d[1], r.o[2] + t * r.d[2]};
    const float u = m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3];
    const float v = m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7];
    return std::fmin(std::fmin(u, v), 1.0f - u - v);
  }

  // The GPU walk agrees with the CPU walker: the same triangle and t within 1e-5 relative, but
  // for a few rays that graze an edge of the triangle either found.
  void Compare(const tRaytraceKdTree& t, bool meshLevel, tRaytraceWalker& walker, int minHits) {
    const std::vector<tGpuWalkRay> rays = tGpuWalkRays(t, 10000, 31);
    tGpuWalk walk;
    ASSERT_NE(walk.shader, nullptr);
    walk.Prepare(t, meshLevel, rays);
    walk.Dispatch();
    const std::vector<tGpuWalkHit> gpu = walk.Hits();
    int hits = 0, grazing = 0;
    for (size_t i = 0; i < rays.size(); i++) {
      const tWalkHit c = walker.Walk(t.root.rootUnit, meshLevel, rays[i].o, rays[i].d, INFINITY);
      ASSERT_FALSE(walker.broken) << "ray " << i;
      const tGpuWalkHit& g = gpu[i];
      hits += c.hit;
      const bool same =
          (g.hit != 0) == c.hit && (!c.hit || (g.recordUnit == c.recordUnit &&
                                               std::fabs(g.T() - c.t) <= 1e-5f * std::fabs(c.t)));
      if (same) continue;
      // The margins are those of the top tree's ray; an instance's triangle sees another ray,
      // so there only the count of disagreements is held down.
      if (!meshLevel) {
        grazing++;
        continue;
      }
      const bool gpuOnEdge = g.hit && EdgeMargin(walker.w, g.entryUnit, rays[i], g.T()) < 1e-4f;
      const bool cpuOnEdge = c.hit && EdgeMargin(walker.w, c.entryUnit, rays[i], c.t) < 1e-4f;
      EXPECT_TRUE(gpuOnEdge || cpuOnEdge)
          << "ray " << i << ": gpu " << g.hit << " t " << g.T() << " record " << g.recordUnit
          << ", cpu " << c.hit << " t " << c.t << " record " << c.recordUnit;
      grazing++;
    }
    EXPECT_GT(hits, minHits);
    EXPECT_LE(grazing, 10);
  }

  tEngine* engine = nullptr;
  std::vector<std::unique_ptr<tMesh>> meshes;
};

TEST_F(RaytraceWalkTest, MeshLevelTreeGivesTheWalkersHits) {
  tMesh* m = Soup(10000, 5);
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  ASSERT_EQ(tree.triangleCount, 10000u);
  const std::vector<uint32_t> words = tTestRead::Words(tree.buffer);
  tRaytraceWalker walker(words);
  Compare(tree, true, walker, 5000);
}

TEST_F(RaytraceWalkTest, RotatedScaledInstancesGiveTheWalkersHits) {
  tMesh* m = Soup(10000, 6);
  tMeshInst inst(m, false, true, nullptr);
  tSceneData scene;
  struct Placement {
    tVector3 axis;
    tF32 angle, scale;
    tVector3 at;
  };
  const Placement places[3] = {{tVector3(0, 0, 1), 0.6f, 0.5f, tVector3(-3, 0, 0)},
                               {tVector3(1, 1, 0), 2.1f, 1.3f, tVector3(0, 1, 0.5f)},
                               {tVector3(-1, 2, 3), -1.2f, 2.0f, tVector3(4, -1, 2)}};
  for (const Placement& p : places) {
    tMatrix4x4 mtx;
    mtx.Transformation(p.at, tQuat(p.axis.Normalized(), p.angle),
                       tVector3(p.scale, p.scale, p.scale), 0);
    scene.AddRenderable(&inst, mtx);
  }
  tRaytraceKdTree& top = scene.raytraceData;
  top.BuildFromScene(scene.entries, false, OneCellKd);
  ASSERT_EQ(top.triangleCount, 30000u);
  const std::vector<uint32_t> words = tTestRead::Words(top.buffer);
  tRaytraceWalker walker(words);
  for (const tRaytraceSubtreeRef& r : top.subtrees)
    walker.roots[r.key] = r.offset + r.tree->root.rootUnit;
  Compare(top, false, walker, 2000);
}

}  // namespace
