// The ray-tracing kd trees on llvmpipe, headless: change detection, the build frame's failure
// paths, the node words bit for bit, instance records, the scene builds with their subtree
// copies, the refused builds, and the words traced by a CPU walker against brute force.

#include "engine/raytracekdtree.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/editmesh.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/scene.hpp"
#include "platform/os/os.hpp"
#include "tests/engine/raytrace_walker.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/texture_read.hpp"

namespace {

typedef std::array<tVector3, 3> tTri;

int g_errorBoxes = 0;
std::string g_lastBox;
int CountBox(const char* title, const char* text, unsigned) {
  g_errorBoxes++;
  g_lastBox = std::string(title) + ": " + text;
  return 1;
}

class RaytraceTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{16, 16}, 0);
    tOs::SetMessageBoxHandler(&CountBox);
    g_errorBoxes = 0;
  }
  void TearDown() override {
    tOs::SetMessageBoxHandler(nullptr);
    meshes.clear();
    delete engine;
  }

  // A mesh of the triangles in one section, with normals and texture coordinates from rng.
  tMesh* MakeMesh(const std::vector<tTri>& tris, tMaterial* material = nullptr, uint32_t seed = 1) {
    meshes.emplace_back(new tMesh());
    tMesh* m = meshes.back().get();
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> U(-1, 1);
    for (const tTri& t : tris) {
      tU32 i[3];
      for (int k = 0; k < 3; k++) {
        i[k] = m->AddVertex(t[k], tColor(255, 255, 255, 255));
        tMesh::Vertex& v = m->vertices[i[k]];
        v.normal = tVector3(U(rng), U(rng), U(rng)).Normalized();
        v.u = U(rng), v.v = U(rng);
      }
      m->AddTriangle(i[0], i[1], i[2], material);
    }
    m->boundingBox.FromPoints(m->vertices.Data(), sizeof(tMesh::Vertex), m->vertices.count);
    return m;
  }

  static std::vector<uint32_t> ReadBack(const tRaytraceKdTree& t) {
    return tTestRead::Words(t.buffer);
  }

  tEngine* engine = nullptr;
  std::vector<std::unique_ptr<tMesh>> meshes;
};

tTri Tri(float x0, float y0, float z0, float x1, float y1, float z1, float x2, float y2, float z2) {
  return tTri{tVector3(x0, y0, z0), tVector3(x1, y1, z1), tVector3(x2, y2, z2)};
}

// A soup of n small random triangles in [-1, 1]^3.
std::vector<tTri> Soup(int n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> C(-0.92f, 0.92f), E(-0.08f, 0.08f);
  std::vector<tTri> tris;
  for (int i = 0; i < n; i++) {
    const tVector3 c(C(rng), C(rng), C(rng));
    tTri t;
    for (auto& v : t) v = c + tVector3(E(rng), E(rng), E(rng));
    tris.push_back(t);
  }
  return tris;
}

bool HasNan(const tArray<tU32>& words) {
  for (tU32 w : words)
    if ((w & 0x7F800000u) == 0x7F800000u && (w & 0x7FFFFF)) return true;
  return false;
}

// ---- change detection ------------------------------------------------------------------------

TEST_F(RaytraceTreeTest, RebuildsOnlyWhenVerticesMaterialsOrIndicesChange) {
  tMaterial red, blue;
  tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 0, 1, 0), Tri(0, 0, 1, 1, 0, 1, 0, 1, 1)}, &red);
  tRaytraceKdTree tree;
  EXPECT_NE(tree.BuildFromMesh(m, nullptr), 0u);
  const tArray<tU32> words = tree.words;
  const tU32 frame = tree.uploadFrame;

  // Same vertices: nothing is built, only the source mesh is taken.
  tEditMesh source;
  tRaytraceKdTree::frameCounter++;
  EXPECT_EQ(tree.BuildFromMesh(m, &source), 0u);
  EXPECT_EQ(tree.sourceMesh, &source);
  EXPECT_EQ(tree.uploadFrame, frame);
  EXPECT_TRUE(tree.words == words);

  // A material of its own now rebuilds, as does an index swap.
  m->sections[0]->material = &blue;
  EXPECT_NE(tree.BuildFromMesh(m, &source), 0u);
  EXPECT_EQ(tree.materials.count, 1u);
  EXPECT_EQ(tree.materials[0], &blue);
  tMesh::Primitive& p = m->sections[0]->primitives[0];
  std::swap(p.index[0], p.index[1]);
  EXPECT_NE(tree.BuildFromMesh(m, &source), 0u);
  EXPECT_EQ(tree.BuildFromMesh(m, &source), 0u);

  // One vertex word and the mesh count rebuild too.
  m->vertices[0].position.z += 0.25f;
  EXPECT_NE(tree.BuildFromMesh(m, nullptr), 0u);
  tArray<tMesh*> two;
  two.Append(m);
  two.Append(m);
  EXPECT_NE(tree.BuildFromMeshes(two, nullptr), 0u);
  EXPECT_EQ(tree.triangleCount, 4u);
  EXPECT_EQ(tree.BuildFromMeshes(two, nullptr), 0u);
}

// ---- keys -------------------------------------------------------------------------------------

TEST_F(RaytraceTreeTest, KeysAreUniqueAmongLiveObjectsAndReusedAfterRelease) {
  std::vector<std::unique_ptr<tRaytraceKdTree>> trees;
  for (int i = 0; i < 100; i++) trees.emplace_back(new tRaytraceKdTree());
  for (int i = 0; i < 100; i++) {
    EXPECT_NE(trees[i]->key, 0u);
    EXPECT_LE(trees[i]->key, 0xFFFFFFu);
    for (int j = 0; j < i; j++) EXPECT_NE(trees[i]->key, trees[j]->key);
  }

  // Material keys: 16 bits with bit 0 clear, one per live material, 0 for none; when they run
  // out one line is logged and a released key serves the next material.
  EXPECT_EQ(tRaytraceKdTree::MaterialKey(nullptr), 0u);
  std::vector<std::unique_ptr<tMaterial>> mats;
  tLogCapture log;
  std::vector<tU32> seen(1u << 16, 0);
  tU32 last = 0;
  for (;;) {
    mats.emplace_back(new tMaterial());
    const tU32 k = tRaytraceKdTree::MaterialKey(mats.back().get());
    if (k == 0) break;
    ASSERT_EQ(k & 1, 0u);
    ASSERT_LE(k, 0xFFFEu);
    ASSERT_EQ(seen[k]++, 0u) << "key " << k << " handed out twice";
    last = k;
    ASSERT_LT(mats.size(), 40000u);
  }
  EXPECT_GE(mats.size(), 32000u);  // a few keys may be held by materials of other tests
  EXPECT_EQ(log.lines.size(), 1u) << log.Text();
  tMaterial extra;
  EXPECT_EQ(tRaytraceKdTree::MaterialKey(&extra), 0u);
  EXPECT_EQ(log.lines.size(), 1u) << "exhaustion is logged once";
  mats.erase(mats.end() - 2);  // the material holding `last`
  tMaterial again;
  EXPECT_EQ(tRaytraceKdTree::MaterialKey(&again), last);
}

// ---- build frame ------------------------------------------------------------------------------

// Degenerate triangles keep a zero transform, which no ray meets, and the build logs their
// count in one line however many there are.
TEST_F(RaytraceTreeTest, DegenerateTrianglesKeepAZeroTransformAndLogOneCountedLine) {
  for (tU32 bad : {1u, 1000u}) {
    tLogCapture log;
    std::vector<tTri> tris = {Tri(0, 0, 0, 1, 1, 1, 0, 1, 0)};
    for (tU32 i = 0; i < bad; i++) {
      const tF32 c = 0.1f + 0.0008f * tF32(i);
      tris.push_back(Tri(c, 0.5f, 0.5f, c, 0.5f, 0.5f, c, 0.5f, 0.5f));
    }
    tMesh* m = MakeMesh(tris);
    tRaytraceKdTree tree;
    tree.BuildFromMesh(m, nullptr);
    EXPECT_EQ(log.Count("Raytrace: " + std::to_string(bad) + " degenerate triangles skipped"), 1)
        << log.Text();
    EXPECT_EQ(log.lines.size(), 1u) << log.Text();
    EXPECT_EQ(tree.triangleCount, bad + 1);
    for (tU32 i = 1; i <= bad; i++)
      for (tF32 f : g_raytraceBuild.primitives[i].unitTriangle) ASSERT_EQ(f, 0.0f) << i;
    bool any = false;
    for (tF32 f : g_raytraceBuild.primitives[0].unitTriangle) any |= f != 0.0f;
    EXPECT_TRUE(any);
    // The shading records (the node words hold integers of any pattern, negative ropes too).
    tArray<tU32> records;
    for (tU32 i = 0; i < tree.root.rootUnit * 4; i++) records.Append(tree.words[i]);
    EXPECT_FALSE(HasNan(records));
    EXPECT_EQ(g_errorBoxes, 0);
    // A rebuild without them logs nothing.
    m->sections[0]->primitives.count = 1;
    m->vertices[0].position.x = 0.01f;
    tLogCapture quiet;
    tree.BuildFromMesh(m, nullptr);
    EXPECT_TRUE(quiet.lines.empty()) << quiet.Text();
  }
}

TEST_F(RaytraceTreeTest, MeshAtOnePointShowsScaleTooLowOnceAndLeavesNoNan) {
  tLogCapture log;
  tMesh* m = MakeMesh({Tri(2, 2, 2, 2, 2, 2, 2, 2, 2), Tri(2, 2, 2, 2, 2, 2, 2, 2, 2)});
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(g_errorBoxes, 1);
  EXPECT_EQ(g_lastBox, "Tavrin - Error: Scale too low");
  EXPECT_EQ(log.Count("Raytrace: 2 degenerate triangles skipped"), 1) << log.Text();
  EXPECT_EQ(log.lines.size(), 1u) << "one line per build, not one per triangle: " << log.Text();
  EXPECT_FALSE(HasNan(tree.words));
  EXPECT_EQ(g_raytraceBuild.invSide, 0.0f);

  // Rebuilt at another single point: no second box for the same tree.
  for (tMesh::Vertex& v : m->vertices) v.position = tVector3(3, 3, 3);
  m->boundingBox.FromPoints(m->vertices.Data(), sizeof(tMesh::Vertex), m->vertices.count);
  EXPECT_NE(tree.BuildFromMesh(m, nullptr), 0u);
  EXPECT_EQ(g_errorBoxes, 1);
  EXPECT_FALSE(HasNan(tree.words));

  // Once it has built with a good side, a bad one shows the box again.
  m->vertices[0].position = tVector3(0, 0, 0);
  m->boundingBox.FromPoints(m->vertices.Data(), sizeof(tMesh::Vertex), m->vertices.count);
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(g_errorBoxes, 1);
  for (tMesh::Vertex& v : m->vertices) v.position = tVector3(1, 1, 1);
  m->boundingBox.FromPoints(m->vertices.Data(), sizeof(tMesh::Vertex), m->vertices.count);
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(g_errorBoxes, 2);
}

TEST_F(RaytraceTreeTest, HugeBoxLogsTheWarningWithBothCorners) {
  tLogCapture log;
  tMesh* m = MakeMesh({Tri(-1e6f, 0, 0, 1e6f, 0, 0, 0, 1, 0)});
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(log.Count("Warning: Raytraced BBox too large : {-1e+06,0,0} ~ {1e+06,1,0}"), 1)
      << log.Text();
  EXPECT_GT(tree.root.side, 0.0f);
}

// ---- words ------------------------------------------------------------------------------------

// One leaf and a 2 x 2 subtree by hand: every node word and rope as the format fixes it.
TEST_F(RaytraceTreeTest, PackedNodeWordsBitForBit) {
  tRaytraceKdTree tree;
  tRaytraceBuildState& S = g_raytraceBuild;
  tRaytraceKdTree::ClearWorkLists();
  tAABB frame(tVector3(0, 0, 0), tVector3(1, 1, 1));
  tRaytraceKdTree::CheckBounds(frame, &tree, 2, 0);
  ASSERT_EQ(tree.words.count, 32u);  // 2 triangles: 8 units, one block of 8
  tMesh::Vertex v[3];
  memset(static_cast<void*>(v), 0, sizeof v);
  v[0].position = tVector3(0.1f, 0.1f, 0.1f);
  v[1].position = tVector3(0.2f, 0.1f, 0.1f);
  v[2].position = tVector3(0.1f, 0.2f, 0.1f);
  tRaytraceKdTree::AddTriangle(&v[0], &v[1], &v[2], 6, 1.0f);
  for (auto& x : v) x.position.x += 0.7f;
  tRaytraceKdTree::AddTriangle(&v[0], &v[1], &v[2], 8, 0.0f);

  // root: x at 8000; lower = leaf {0}; upper = y at 4000 with an empty lower leaf and {1}.
  tKdTree& kd = g_kdBuildTree;
  kd.nodes.Clear(), kd.leaves.Clear(), kd.leafPrims.Clear();
  const tU32 p0 = 0, p1 = 1;
  const tU32 rootN = kd.AddInterior(0, 8000);
  const tU32 lower = kd.AddLeaf({0, 0, 0}, {8000, 16383, 16383}, &p0, 1);
  const tU32 upper = kd.AddInterior(1, 4000);
  const tU32 ul = kd.AddLeaf({8000, 0, 0}, {16383, 4000, 16383}, nullptr, 0);
  const tU32 uu = kd.AddLeaf({8000, 4000, 0}, {16383, 16383, 16383}, &p1, 1);
  kd.SetChildren(rootN, lower, upper);
  kd.SetChildren(upper, ul, uu);
  const tU32 zero[6] = {0, 0, 0, 0, 0, 0};
  kd.ComputeRopes(0, zero, {0, 0, 0}, {16383, 16383, 16383});

  const tRaytraceRoot r = tRaytraceKdTree::PackNodes(0);
  EXPECT_EQ(r.rootUnit, 8u);
  EXPECT_EQ(r.side, 1.0f);
  // Offsets: root 0, lower leaf 2 (+2 header +4 entry = 8), upper 8, ul 10, uu 12 (-> 18).
  ASSERT_EQ(tree.words.count, (8u + 18u) * 4);
  const tU32* w = tree.words.Data();
  const tU32 root[8] = {0x80000000u, 0 | 8000u << 4, 1 | 4000u << 4, 0x3FFF0u, 12, 10, 2, 2};
  for (int i = 0; i < 8; i++) EXPECT_EQ(w[8 * 4 + i], root[i]) << "root word " << i;
  const tU32 inner[8] = {0x80000000u, 1 | 4000u << 4, 0x3FFF0u, 0x3FFF0u, 4, 4, 2, 2};
  for (int i = 0; i < 8; i++) EXPECT_EQ(w[16 * 4 + i], inner[i]) << "upper word " << i;

  // The lower leaf: one triangle, rope +x forward to the upper node (8 - 2 = 6 units).
  const tU32* h = w + 10 * 4;
  EXPECT_EQ(h[0], 1u << 16 | 0u << 2);
  EXPECT_EQ(h[1], 8000u >> 6);  // -x on the boundary: rope 0
  EXPECT_EQ(h[5], 6u << 8 | (8000u & 63) << 2);
  EXPECT_EQ(h[2], 16383u >> 6);
  EXPECT_EQ(h[6], (16383u & 63) << 2);
  // Its entry: 12 units after triangle 0's record, refract bit set, key 6, the rows.
  const tU32* e = w + 12 * 4;
  EXPECT_EQ(e[0], 12u | 1u);
  EXPECT_EQ(e[1], 6u);
  EXPECT_EQ(0, memcmp(e + 4, S.primitives[0].unitTriangle, 48));

  // The empty leaf is its header alone: word 0 = minimum x << 2, and its rope -x goes back to
  // the lower leaf: (2 - 10) & 0xFFFFFF << 8 | maximum x >> 6.
  const tU32* eh = w + 18 * 4;
  EXPECT_EQ(eh[0], 8000u << 2);
  EXPECT_EQ(eh[1], (tU32(2 - 10) & 0xFFFFFF) << 8 | 16383u >> 6);
  EXPECT_EQ(eh[6], 2u << 8 | (4000u & 63) << 2);  // +y forward to uu
  EXPECT_EQ(eh[2], 0u << 8 | 4000u >> 6);         // -y on the boundary: rope 0
  EXPECT_EQ(eh[4], (0u << 16 | 0u) << 2);
  // uu: minimum z 0, minimum y 4000; ropes -y back to ul, -x back to the lower leaf.
  const tU32* uh = w + 20 * 4;
  EXPECT_EQ(uh[0], 1u << 16 | 8000u << 2);
  EXPECT_EQ(uh[4], (0u << 16 | 4000u) << 2);
  EXPECT_EQ(uh[2], (tU32(10 - 12) & 0xFFFFFF) << 8 | 16383u >> 6);
  EXPECT_EQ(uh[1], (tU32(2 - 12) & 0xFFFFFF) << 8 | 16383u >> 6);
  const tU32* ue = w + 22 * 4;
  EXPECT_EQ(ue[0], 22u - 4u);
  EXPECT_EQ(ue[1], 8u);
}

TEST_F(RaytraceTreeTest, ShadingRecordAndOneTriangleTree) {
  tMaterial glass;
  glass.reflectionMode = 2;
  tMesh* m = MakeMesh({Tri(0, 0, 0, 2, 0, 0, 0, 1, 0)}, &glass);
  m->vertices[0].normal = tVector3(0, 0, 1);
  m->vertices[1].normal = tVector3(1, 0, 0);
  m->vertices[2].normal = tVector3(0, -1, 0);
  m->vertices[0].u = 0, m->vertices[0].v = 0;
  m->vertices[1].u = 1, m->vertices[1].v = 0;
  m->vertices[2].u = 0, m->vertices[2].v = 1;
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  ASSERT_EQ(tree.triangleCount, 1u);
  EXPECT_EQ(tree.root.rootUnit, 8u);
  EXPECT_EQ(tree.instanceLevel, 0u);
  EXPECT_EQ(tree.unitCount, tree.words.count / 4);

  tRaytraceTriangleRecord rec;
  memcpy(&rec, tree.words.Data(), sizeof rec);
  EXPECT_EQ(rec.normals[0], 127u | 127u << 8 | 255u << 16);
  EXPECT_EQ(rec.normals[1], 255u | 127u << 8 | 127u << 16);
  EXPECT_EQ(rec.normals[2], 127u | 0u << 8 | 127u << 16);
  // T = (B - A) * 1 - (C - A) * 0 points along x; n(A) x T = z x x = +y.
  EXPECT_EQ(rec.bitangent, 127u | 255u << 8 | 127u << 16);
  const tF32 st[6] = {0, 0, 1, 0, 0, 1};
  EXPECT_EQ(0, memcmp(rec.texCoords, st, sizeof st));
  // In the unit cube (side 2) the triangle's doubled area is 1 * 0.5.
  EXPECT_FLOAT_EQ(rec.texelRatio, 1.0f / 0.5f);
  EXPECT_EQ(rec.materialKey, glass.raytraceKey);
  EXPECT_EQ(rec.normal[2], 1.0f);

  // The root is the leaf: header at unit 8, its entry at 10 pointing back 10 units to record 0,
  // with the refract bit.
  const tU32* h = tree.words.Data() + 8 * 4;
  EXPECT_EQ(h[0] >> 16, 1u);
  const tU32* e = tree.words.Data() + 10 * 4;
  EXPECT_EQ(e[0], 10u | 1u);
  EXPECT_EQ(e[1], glass.raytraceKey);

  // The words reached the GPU.
  const std::vector<uint32_t> gpu = ReadBack(tree);
  ASSERT_GE(gpu.size(), tree.words.count);
  EXPECT_EQ(0, memcmp(gpu.data(), tree.words.Data(), tree.words.count * 4));
}

TEST_F(RaytraceTreeTest, InstanceRecordWords) {
  tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 0, 1, 0)});
  tRaytraceKdTree sub, top;
  sub.BuildFromMesh(m, nullptr);
  tRaytraceKdTree::ClearWorkLists();
  tRaytraceKdTree::CheckBounds(tAABB(tVector3(-4, -4, -4), tVector3(4, 4, 4)), &top, 0, 2);
  tRaytraceKdTree::AddInstance(tVector3(1, 2, 3), tQuat(0.5f, 0.5f, 0.5f, -0.5f), 2.0f, &sub, 77);
  tRaytraceKdTree::AddInstance(tVector3(0, 0, 0), tQuat(0.5f, 0.5f, 0.5f, 0.5f), 1.0f, &sub, 78);
  const tRaytraceInstanceRecord& a = g_raytraceBuild.instanceRecords[0];
  const tRaytraceInstanceRecord& b = g_raytraceBuild.instanceRecords[1];
  EXPECT_EQ(a.key, 77u | 0x10000000u | 0x40000000u);
  tU32 half;
  const tF32 h = 0.5f;
  memcpy(&half, &h, 4);
  EXPECT_EQ(a.rotX, half | 1u) << "w < 0 sets bit 0";
  EXPECT_EQ(b.rotX, half & ~1u) << "w > 0 clears it";
  EXPECT_EQ(a.rotY, 0.5f);
  EXPECT_EQ(a.rotZ, 0.5f);
  // s' = frame side / (largest side of the subtree box x |scale|).
  const tF32 S = sub.box.GetSize().x;
  EXPECT_FLOAT_EQ(a.scale, 8.0f / (S * 2.0f));
  // T is minus the image of the subtree box's minimum corner: mapping it back gives 0.
  tQuat q(0.5f, 0.5f, 0.5f, -0.5f);
  const tVector3 corner =
      sub.box.GetMin() * 2.0f * q.GetConjugate().ToMatrix3x3() + tVector3(1, 2, 3);
  const tVector3 unit = (corner - tVector3(-4, -4, -4)) * (1.0f / 8.0f);
  const tVector3 T(a.t[0], a.t[1], a.t[2]);
  const tVector3 mapped = q.Rotate(unit + T) * a.scale;
  EXPECT_NEAR(mapped.x, 0.0f, 1e-5f);
  EXPECT_NEAR(mapped.y, 0.0f, 1e-5f);
  EXPECT_NEAR(mapped.z, 0.0f, 1e-5f);
}

// ---- scene builds -----------------------------------------------------------------------------

TEST_F(RaytraceTreeTest, SmallRotationComponentsArePushedOutToOneThousandth) {
  tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 0, 1, 0)});
  tMeshInst inst(m, false, true, nullptr);
  struct Case {
    tF32 x;
    tF32 expect;
  };
  // The record holds the inverse rotation (local from world), so x comes back negated.
  for (const Case c : {Case{0.0004f, -0.001f}, Case{-0.0004f, 0.001f}, Case{0.0f, 0.0f}}) {
    tSceneData scene;
    const tQuat q(c.x, 0, 0, std::sqrt(1 - c.x * c.x));
    scene.AddRenderable(&inst, tMatrix4x4(q));
    scene.raytraceData.BuildFromScene(scene.entries, false, GoodKd);
    const tRaytraceInstanceRecord& r = g_raytraceBuild.instanceRecords[0];
    tF32 x;
    const tU32 bits = r.rotX & ~1u;
    memcpy(&x, &bits, 4);
    EXPECT_NEAR(x, c.expect, 1e-6f) << c.x;
    if (c.x == 0.0f) {
      EXPECT_EQ(x, 0.0f);
    }
    EXPECT_EQ(r.rotY, 0.0f);
    EXPECT_EQ(r.rotZ, 0.0f);
  }
}

TEST_F(RaytraceTreeTest, DeferredAndEmptyScenes) {
  tLogCapture log;
  tMesh* empty = MakeMesh({});
  tMeshInst inst(empty, false, true, nullptr);
  tSceneData scene;
  tSceneData::Entry e = {&inst, nullptr, tMatrix4x4()};
  scene.entries.Append(e);
  scene.raytraceData.BuildFromScene(scene.entries, true, GoodKd);
  EXPECT_TRUE(scene.raytraceData.pending);
  EXPECT_EQ(log.lines.size(), 0u);
  scene.raytraceData.BuildFromScene(scene.entries, false, GoodKd);
  EXPECT_FALSE(scene.raytraceData.pending);
  EXPECT_EQ(log.Count("ERROR: No subtrees"), 1) << log.Text();
  EXPECT_EQ(scene.raytraceData.words.count, 0u);
}

TEST_F(RaytraceTreeTest, InstancesOfOneMeshShareOneSubtree) {
  tMesh* m = MakeMesh(Soup(50, 3));
  tMeshInst inst(m, false, true, nullptr);
  tSceneData scene;
  for (int i = 0; i < 3; i++) {
    tMatrix4x4 t;
    t.GetTranslation() = tVector3(3.0f * i, 0, 0);
    scene.AddRenderable(&inst, t);
  }
  for (tRaytraceBuildMode mode : {OneCellKd, FastKd, GoodKd}) {
    scene.raytraceData.BuildFromScene(scene.entries, false, mode);
    EXPECT_EQ(scene.raytraceData.triangleCount, 150u) << mode;
    ASSERT_EQ(scene.raytraceData.subtrees.count, 1u) << mode;
    EXPECT_EQ(scene.raytraceData.subtrees[0].tree, inst.raytraceData);
    EXPECT_EQ(scene.raytraceData.subtrees[0].key, inst.raytraceData->key);
    EXPECT_EQ(scene.raytraceData.instanceLevel, 10000u);
    EXPECT_EQ(scene.raytraceData.materials.count, 1u);
  }
}

// Units of a subtree's copy inside the instance tree's buffer.
bool CopyMatches(const std::vector<uint32_t>& gpu, const tRaytraceSubtreeRef& r) {
  const tArray<tU32>& w = r.tree->words;
  if (gpu.size() < (r.offset + r.tree->unitCount) * 4u) return false;
  return memcmp(gpu.data() + r.offset * 4, w.Data(), w.count * 4) == 0;
}

TEST_F(RaytraceTreeTest, OneCellKdCopiesSubtreesAndRecopiesAfterADroppedReference) {
  tMesh* a = MakeMesh(Soup(20, 4));
  tMesh* b = MakeMesh(Soup(30, 5));
  tMesh* c = MakeMesh(Soup(40, 6));
  tMeshInst ia(a, false, true, nullptr), ib(b, false, true, nullptr), ic(c, false, true, nullptr);
  tSceneData scene;
  for (tMeshInst* i : {&ia, &ib, &ic}) scene.AddRenderable(i, tMatrix4x4());
  tRaytraceKdTree& t = scene.raytraceData;
  t.BuildFromScene(scene.entries, false, OneCellKd);
  ASSERT_EQ(t.subtrees.count, 3u);
  EXPECT_EQ(t.subtrees[0].offset, 0u);
  EXPECT_EQ(t.subtrees[1].offset, ia.raytraceData->unitCount);
  // The copies, then the reserved region of 3 instances (2 units each, rounded up to 8).
  EXPECT_EQ(t.root.rootUnit, ia.raytraceData->unitCount + ib.raytraceData->unitCount +
                                 ic.raytraceData->unitCount + 8);
  std::vector<uint32_t> gpu = ReadBack(t);
  for (const tRaytraceSubtreeRef& r : t.subtrees) {
    EXPECT_TRUE(CopyMatches(gpu, r));
    EXPECT_EQ(r.copiedFrame, r.tree->uploadFrame);
  }

  // Without the first mesh the others move to the front and are copied there again.
  scene.entries.RemoveAt(0);
  tRaytraceKdTree::frameCounter++;
  t.BuildFromScene(scene.entries, false, OneCellKd);
  ASSERT_EQ(t.subtrees.count, 2u);
  EXPECT_EQ(t.subtrees[0].tree, ib.raytraceData);
  EXPECT_EQ(t.subtrees[0].offset, 0u);
  gpu = ReadBack(t);
  for (const tRaytraceSubtreeRef& r : t.subtrees) EXPECT_TRUE(CopyMatches(gpu, r));

  // A rebuilt subtree is copied again; the buffer only grows.
  const tU32 elements = t.buffer->elementCount;
  c->vertices[0].position.x += 0.01f;
  tRaytraceKdTree::frameCounter++;
  EXPECT_NE(ic.raytraceData->BuildFromMesh(c, nullptr), 0u);
  t.BuildFromScene(scene.entries, false, OneCellKd);
  gpu = ReadBack(t);
  for (const tRaytraceSubtreeRef& r : t.subtrees) EXPECT_TRUE(CopyMatches(gpu, r));
  EXPECT_GE(t.buffer->elementCount, elements);
}

TEST_F(RaytraceTreeTest, BigStaticMeshMergesTheSourceMeshes) {
  tEditMesh e;
  const tU32 w0 = e.AddVertex(tVector3(0, 0, 0), tVector3(0, 0, 1), tVector2(0, 0), tColor());
  const tU32 w1 = e.AddVertex(tVector3(1, 0, 0), tVector3(0, 0, 1), tVector2(1, 0), tColor());
  const tU32 w2 = e.AddVertex(tVector3(1, 1, 0), tVector3(0, 0, 1), tVector2(1, 1), tColor());
  const tU32 w3 = e.AddVertex(tVector3(0, 1, 0), tVector3(0, 0, 1), tVector2(0, 1), tColor());
  e.AddQuad(w0, w1, w2, w3, nullptr);
  e.UpdateBoundingBox();
  tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 1, 1, 0), Tri(0, 0, 0, 1, 1, 0, 0, 1, 0)});
  tMeshInst inst(m, false, true, &e);
  tMeshInst noSource(m, false, true, nullptr);
  tSceneData child, scene;
  tMatrix4x4 right;
  right.GetTranslation() = tVector3(5, 0, 0);
  child.AddRenderable(&inst, tMatrix4x4());
  child.AddRenderable(&noSource, tMatrix4x4());
  scene.AddRenderable(&inst, tMatrix4x4());
  scene.Merge(child, right);
  scene.raytraceData.BuildFromScene(scene.entries, false, BigStaticMesh);
  EXPECT_EQ(scene.raytraceData.instanceLevel, 0u);
  EXPECT_EQ(scene.raytraceData.triangleCount, 4u);  // the quad twice, fanned
  EXPECT_NEAR(scene.raytraceData.box.GetMax().x, 6.0f, 1e-4f);
  EXPECT_NE(scene.raytraceData.buffer, nullptr);
  // Unchanged: the merged mesh is not rebuilt; after an instance build it is.
  const tU32 frame = scene.raytraceData.uploadFrame;
  tRaytraceKdTree::frameCounter++;
  scene.raytraceData.BuildFromScene(scene.entries, false, BigStaticMesh);
  EXPECT_EQ(scene.raytraceData.uploadFrame, frame);
  scene.raytraceData.BuildFromScene(scene.entries, false, GoodKd);
  scene.raytraceData.BuildFromScene(scene.entries, false, BigStaticMesh);
  EXPECT_EQ(scene.raytraceData.instanceLevel, 0u);
  EXPECT_EQ(scene.raytraceData.triangleCount, 4u);
}

// ---- refused builds ---------------------------------------------------------------------------

TEST_F(RaytraceTreeTest, OverfullLeafIsRefusedAndLeavesAnEmptyTree) {
  tLogCapture log;
  // Identical triangles: no split helps, so the builder makes one leaf of all of them.
  std::vector<tTri> same(32768, Tri(0, 0, 0, 1, 0, 0, 0, 1, 0));
  tMesh* m = MakeMesh(same);
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(log.lines.size(), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("32768")) << log.Text();
  EXPECT_EQ(tree.words.count, 0u);
  EXPECT_EQ(tree.triangleCount, 0u);
  EXPECT_EQ(tree.root.rootUnit, 0u);

  // One fewer fits.
  m->sections[0]->primitives.count = 32767;
  tLogCapture log2;
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(log2.lines.size(), 0u) << log2.Text();
  EXPECT_EQ(tree.triangleCount, 32767u);
  const tU32* h = tree.words.Data() + tree.root.rootUnit * 4;
  EXPECT_EQ(h[0] >> 16, 32767u);
}

// An instance leaf's header must keep bit 30 clear to be told from the records before it.
TEST_F(RaytraceTreeTest, OverfullInstanceLeafIsRefused) {
  tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 0, 1, 0)});
  tMeshInst inst(m, false, true, nullptr);
  tSceneData scene;
  for (tU32 i = 0; i < 16384; i++) {
    tMatrix4x4 t;
    t.GetTranslation() = tVector3(tF32(i % 128), tF32(i / 128), 0);
    scene.AddRenderable(&inst, t);
  }
  tRaytraceKdTree& tree = scene.raytraceData;
  {
    tLogCapture log;
    tree.BuildFromScene(scene.entries, false, OneCellKd);
    EXPECT_EQ(log.lines.size(), 1u) << log.Text();
    EXPECT_TRUE(log.Contains("16384")) << log.Text();
    EXPECT_EQ(tree.words.count, 0u);
  }
  scene.entries.count = 16383;
  tLogCapture log;
  tree.BuildFromScene(scene.entries, false, OneCellKd);
  EXPECT_EQ(log.lines.size(), 0u) << log.Text();
  const tU32* h = tree.words.Data() + (tree.root.rootUnit + 2 * 16383) * 4;
  EXPECT_EQ(h[0] >> 16, 16383u);
  EXPECT_EQ(h[0] & 0x40000000u, 0u);
}

// A scene past what one leaf holds: the surface-area nodes with copied subtrees build it, and
// rays down onto each half-filled cell of the grid hit the triangle's half and miss the other.
TEST_F(RaytraceTreeTest, CopiedGoodKdBuildsScenesPastOneLeafsInstances) {
  tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 0, 1, 0)});
  tMeshInst inst(m, false, true, nullptr);
  tSceneData scene;
  const tU32 columns = 130, rows = 130;  // 16,900 instances
  for (tU32 i = 0; i < columns * rows; i++) {
    tMatrix4x4 t;
    t.GetTranslation() = tVector3(tF32(i % columns), tF32(i / columns), 0);
    scene.AddRenderable(&inst, t);
  }
  tRaytraceKdTree& tree = scene.raytraceData;
  tLogCapture log;
  tree.BuildFromScene(scene.entries, false, CopiedGoodKd);
  EXPECT_TRUE(log.lines.empty()) << log.Text();
  EXPECT_EQ(tree.triangleCount, columns * rows);
  ASSERT_GT(tree.words.count, 0u);
  ASSERT_EQ(tree.subtrees.count, 1u);
  EXPECT_EQ(tree.subtrees[0].offset, 0u);
  EXPECT_NE(tree.subtrees[0].copiedFrame, 0u) << "the mesh's tree is copied in";
  const std::vector<uint32_t> gpu = ReadBack(tree);
  EXPECT_TRUE(CopyMatches(gpu, tree.subtrees[0]));
  tRaytraceWalker walker(gpu);
  walker.roots[tree.subtrees[0].key] = tree.subtrees[0].offset + inst.raytraceData->root.rootUnit;
  std::mt19937 rng(7);
  std::uniform_int_distribution<tU32> cell(0, columns * rows - 1);
  const tF32 inv = 1.0f / tree.root.side;
  for (int k = 0; k < 2000; k++) {
    const tU32 c = cell(rng);
    for (const tF32 f : {0.25f, 0.75f}) {
      const tVector3 o(tF32(c % columns) + f, tF32(c / columns) + f, -1.0f);
      const tVector3 ou = (o - tree.root.origin) * inv;
      const tVector3 du = tVector3(0, 0, 1) * inv;
      const tWalkHit h = walker.Walk(tree.root.rootUnit, false, &ou.x, &du.x, INFINITY);
      ASSERT_FALSE(walker.broken) << "cell " << c;
      ASSERT_EQ(h.hit, f < 0.5f) << "cell " << c << " at " << f;
      if (h.hit) {
        ASSERT_NEAR(h.t, 1.0f, 1e-3f) << "cell " << c;
      }
    }
  }
}

TEST_F(RaytraceTreeTest, BadInputGivesAnEmptyTreeOrSoundWords) {
  // More primitives than the builder takes: its own line, nothing built.
  {
    tLogCapture log;
    tMesh* m = MakeMesh({Tri(0, 0, 0, 1, 0, 0, 0, 1, 0)});
    tMesh::Primitive p = m->sections[0]->primitives[0];
    for (tU32 i = 0; i < (1u << 20); i++) m->sections[0]->primitives.Append(p);
    tRaytraceKdTree tree;
    tree.BuildFromMesh(m, nullptr);
    EXPECT_TRUE(log.Contains("kd-tree: build refused")) << log.Text();
    EXPECT_EQ(tree.words.count, 0u);
    EXPECT_EQ(tree.triangleCount, 0u);
  }
  // Empty sections, indices past the vertices, NaN positions: a tree whose walks stay inside.
  tMesh* m = MakeMesh(Soup(200, 9));
  m->GetSection(nullptr, tMesh::kTriangles);
  tMaterial other;
  m->GetSection(&other, tMesh::kTriangles)->inUse = true;
  m->AddTriangle(0, 1, 100000, nullptr);
  const float nan = std::nanf("");
  m->vertices[3].position = tVector3(nan, nan, nan);
  m->vertices[4].position.y = nan;
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  EXPECT_EQ(tree.triangleCount, 200u);
  const std::vector<uint32_t> gpu = ReadBack(tree);
  tRaytraceWalker walker(gpu);
  std::mt19937 rng(2);
  std::uniform_real_distribution<float> U(0, 1);
  for (int i = 0; i < 500; i++) {
    const float o[3] = {U(rng), U(rng), -0.5f}, d[3] = {U(rng) - 0.5f, U(rng) - 0.5f, 1};
    walker.Walk(tree.root.rootUnit, true, o, d, INFINITY);
  }
  EXPECT_FALSE(walker.broken);
}

// ---- tracing the words ------------------------------------------------------------------------

struct tWorldTri {
  tWorldTri(const tVector3& a_, const tVector3& b, const tVector3& c, tU32 index_, tU32 instance_)
      : a(a_), e1(b - a_), e2(c - a_), index(index_), instance(instance_) {}
  tVector3 a, e1, e2;
  tU32 index;     // triangle index inside its mesh
  tU32 instance;  // which instance it belongs to
};

// Nearest hit over all triangles; tolerance widens the barycentric test (grazing rays).
// Plain float arithmetic with early rejection: the sanitizer build runs it unoptimised.
struct tBrute {
  bool hit = false;
  float t = INFINITY;
  tU32 index = 0, instance = 0;
};
tBrute BruteForce(const std::vector<tWorldTri>& tris, const tVector3& o, const tVector3& d,
                  float tolerance) {
  tBrute best;
  for (const tWorldTri& tri : tris) {
    const float* e1 = &tri.e1.x;
    const float* e2 = &tri.e2.x;
    const float p[3] = {d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2],
                        d.x * e2[1] - d.y * e2[0]};
    const float det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
    if (det == 0.0f) continue;
    const float inv = 1.0f / det;
    const float s[3] = {o.x - tri.a.x, o.y - tri.a.y, o.z - tri.a.z};
    const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
    if (u < -tolerance || u > 1 + tolerance) continue;
    const float q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2],
                        s[0] * e1[1] - s[1] * e1[0]};
    const float v = (d.x * q[0] + d.y * q[1] + d.z * q[2]) * inv;
    if (v < -tolerance || u + v > 1 + tolerance) continue;
    const float t = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) * inv;
    if (t < 0 || t >= best.t) continue;
    best.hit = true, best.t = t, best.index = tri.index, best.instance = tri.instance;
  }
  return best;
}

// Rays from a sphere around the scene towards points inside its box, traced through the words
// and by brute force: the same nearest hits, but for rays grazing an edge.
void CompareWithBruteForce(const std::vector<uint32_t>& gpu, tRaytraceWalker& walker,
                           const tRaytraceKdTree& top, bool meshLevel,
                           const std::vector<tWorldTri>& tris,
                           const std::map<uint32_t, std::pair<uint32_t, uint32_t>>& bases,
                           int minHits) {
  const tVector3 lo = top.box.GetMin(), hi = top.box.GetMax();
  const tVector3 centre = top.box.centre;
  const float radius = (hi - lo).Length();
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> U(0, 1), N(-1, 1);
  int hits = 0, grazing = 0;
  for (int i = 0; i < 10000; i++) {
    tVector3 dir(N(rng), N(rng), N(rng));
    dir.Normalize();
    const tVector3 o = centre + dir * radius;
    const tVector3 target(lo.x + U(rng) * (hi.x - lo.x), lo.y + U(rng) * (hi.y - lo.y),
                          lo.z + U(rng) * (hi.z - lo.z));
    const tVector3 d = target - o;
    const tBrute b = BruteForce(tris, o, d, 0.0f);
    const tVector3 ou = (o - top.root.origin) * (1.0f / top.root.side);
    const tVector3 du = d * (1.0f / top.root.side);
    const tWalkHit h = walker.Walk(top.root.rootUnit, meshLevel, &ou.x, &du.x, INFINITY);
    ASSERT_FALSE(walker.broken) << "ray " << i;
    hits += b.hit;
    tU32 index = 0, instance = 0;
    if (h.hit) {
      // Which subtree copy holds the record, and which triangle it is there.
      for (const auto& kv : bases) {
        const uint32_t base = kv.second.first, units = kv.second.second;
        if (h.recordUnit >= base && h.recordUnit < base + units) {
          index = (h.recordUnit - base) / 4;
          instance = kv.first;
        }
      }
    }
    const float tolT = 1e-3f * (1.0f + b.t);
    const bool same =
        h.hit == b.hit && (!b.hit || (std::fabs(h.t - b.t) <= tolT &&
                                      (index == b.index || std::fabs(h.t - b.t) <= 1e-5f)));
    if (same) continue;
    // Only a ray within a hair of an edge may disagree: a hit found with a widened test at the
    // walker's distance, or the brute-force hit lost when the test is narrowed.
    const tBrute wide = BruteForce(tris, o, d, 1e-3f);
    const tBrute narrow = BruteForce(tris, o, d, -1e-3f);
    const bool bruteOnEdge = b.hit && (!narrow.hit || narrow.t > b.t + tolT);
    const bool walkerOnEdge =
        h.hit && (!b.hit || h.t < b.t - tolT) && wide.hit && std::fabs(wide.t - h.t) <= tolT;
    const bool explained = bruteOnEdge || walkerOnEdge;
    EXPECT_TRUE(explained) << "ray " << i << ": walker " << h.hit << " t " << h.t << " tri "
                           << index << " (" << instance << "), brute force " << b.hit << " t "
                           << b.t << " tri " << b.index << " (" << b.instance << ")";
    grazing++;
  }
  EXPECT_GT(hits, minHits);
  EXPECT_LE(grazing, 10);
  (void)gpu;
}

// The same for an instance-level tree: its buffer walked with the root of every subtree copy.
void CompareInstancesWithBruteForce(const tRaytraceKdTree& top, const std::vector<tWorldTri>& tris,
                                    int minHits) {
  const std::vector<uint32_t> gpu = tTestRead::Words(top.buffer);
  tRaytraceWalker walker(gpu);
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> bases;
  for (const tRaytraceSubtreeRef& r : top.subtrees) {
    walker.roots[r.key] = r.offset + r.tree->root.rootUnit;
    if (r.tree->instanceLevel == 0) bases[r.key] = {r.offset, 4 * r.tree->triangleCount};
  }
  CompareWithBruteForce(gpu, walker, top, false, tris, bases, minHits);
}

// The soup's triangles under each placement, instance k under placements[k].
std::vector<tWorldTri> PlacedSoup(const std::vector<tTri>& soup, const tMatrix4x4* placements,
                                  tU32 count) {
  std::vector<tWorldTri> tris;
  for (tU32 k = 0; k < count; k++)
    for (tU32 i = 0; i < soup.size(); i++)
      tris.emplace_back(soup[i][0] * placements[k], soup[i][1] * placements[k],
                        soup[i][2] * placements[k], i, k);
  return tris;
}

TEST_F(RaytraceTreeTest, WalkerFindsTheBruteForceHitsOnAMesh) {
  const std::vector<tTri> soup = Soup(10000, 21);
  tMesh* m = MakeMesh(soup);
  tRaytraceKdTree tree;
  tree.BuildFromMesh(m, nullptr);
  ASSERT_EQ(tree.triangleCount, 10000u);
  const std::vector<uint32_t> gpu = ReadBack(tree);
  tRaytraceWalker walker(gpu);
  std::vector<tWorldTri> tris;
  for (tU32 i = 0; i < soup.size(); i++)
    tris.emplace_back(soup[i][0], soup[i][1], soup[i][2], i, 0);
  std::map<uint32_t, std::pair<uint32_t, uint32_t>> bases = {{0, {0, 4 * 10000}}};
  CompareWithBruteForce(gpu, walker, tree, true, tris, bases, 8000);
  EXPECT_GT(walker.steps, 10000u);
}

TEST_F(RaytraceTreeTest, WalkerFindsTheBruteForceHitsOnRotatedScaledInstances) {
  const std::vector<tTri> soup = Soup(10000, 22);
  tMesh* m = MakeMesh(soup);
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
  std::vector<tWorldTri> tris;
  for (tU32 k = 0; k < 3; k++) {
    const Placement& p = places[k];
    tMatrix4x4 mtx;
    mtx.Transformation(p.at, tQuat(p.axis.Normalized(), p.angle),
                       tVector3(p.scale, p.scale, p.scale), 0);
    scene.AddRenderable(&inst, mtx);
    for (tU32 i = 0; i < soup.size(); i++)
      tris.emplace_back(soup[i][0] * mtx, soup[i][1] * mtx, soup[i][2] * mtx, i, k);
  }
  tRaytraceKdTree& top = scene.raytraceData;
  top.BuildFromScene(scene.entries, false, OneCellKd);
  ASSERT_EQ(top.triangleCount, 30000u);
  CompareInstancesWithBruteForce(top, tris, 3000);
}

}  // namespace

namespace {

tMatrix4x4 Place(const tVector3& axis, tF32 angle, tF32 scale, const tVector3& at) {
  tMatrix4x4 m;
  m.Transformation(at, tQuat(axis.Normalized(), angle), tVector3(scale, scale, scale), 0);
  return m;
}

// A built child scene is one subtree of its own instances, referenced by key from the top tree
// whose buffer holds both copies; a pending one is flattened into its parent's instances.
TEST_F(RaytraceTreeTest, WalkerFindsTheBruteForceHitsThroughNestedAndPendingScenes) {
  const std::vector<tTri> soup = Soup(3000, 23);
  tMesh* m = MakeMesh(soup);
  tMeshInst inst(m, false, true, nullptr);
  const tMatrix4x4 t1 = Place(tVector3(0, 1, 0), 0.7f, 0.8f, tVector3(-1, 0, 0));
  const tMatrix4x4 t2 = Place(tVector3(1, 0, 1), -1.9f, 1.1f, tVector3(1.5f, 0.5f, 0));
  const tMatrix4x4 t3 = Place(tVector3(1, 2, 0), 2.5f, 0.6f, tVector3(0, 0, 1));
  const tMatrix4x4 u1 = Place(tVector3(0, 0, 1), 0.3f, 1.0f, tVector3(0, 4, 0));
  const tMatrix4x4 u2 = Place(tVector3(1, 1, 1), 1.3f, 0.5f, tVector3(-4, -2, 1));
  const tMatrix4x4 u3 = Place(tVector3(0, 1, 1), -0.4f, 1.7f, tVector3(4, 0, -2));
  const tMatrix4x4 u4 = Place(tVector3(1, 0, 0), 1.0f, 1.2f, tVector3(0, -4, 2));

  tSceneData built, pendingScene, top;
  built.AddRenderable(&inst, t1);
  built.AddRenderable(&inst, t2);
  built.raytraceData.BuildFromScene(built.entries, false, GoodKd);
  pendingScene.AddRenderable(&inst, t3);
  pendingScene.raytraceData.BuildFromScene(pendingScene.entries, true, GoodKd);
  top.Merge(built, u1);
  top.Merge(built, u2);
  top.Merge(pendingScene, u3);
  top.AddRenderable(&inst, u4);
  top.raytraceData.BuildFromScene(top.entries, false, OneCellKd);

  const tRaytraceKdTree& t = top.raytraceData;
  EXPECT_EQ(t.triangleCount, 6u * 3000);
  ASSERT_EQ(t.subtrees.count, 2u);
  EXPECT_EQ(t.subtrees[0].tree, &built.raytraceData);
  EXPECT_EQ(t.subtrees[1].tree, inst.raytraceData);
  EXPECT_EQ(t.buildFrame, inst.raytraceData->buildFrame);

  const tMatrix4x4 placements[6] = {t1 * u1, t2 * u1, t1 * u2, t2 * u2, t3 * u3, u4};
  const std::vector<uint32_t> gpu = ReadBack(t);
  for (const tRaytraceSubtreeRef& r : t.subtrees) EXPECT_TRUE(CopyMatches(gpu, r));
  CompareInstancesWithBruteForce(t, PlacedSoup(soup, placements, 6), 1000);
}

// A deferred mesh tree stays empty until a scene build takes it in, here through a pending
// child scene; it then holds the words of a tree built at once, and the scene traces to the
// brute-force hits.
TEST_F(RaytraceTreeTest, DeferredMeshTreeIsBuiltByTheFirstSceneBuildThatTakesItIn) {
  const std::vector<tTri> soup = Soup(2000, 24);
  tMesh* m = MakeMesh(soup);
  tEditMesh source;
  tRaytraceKdTree eager;
  eager.BuildFromMesh(m, &source);
  tMeshInst inst(m, false, false, nullptr);
  inst.raytraceData = new tRaytraceKdTree();
  tRaytraceKdTree& lazy = *inst.raytraceData;
  lazy.DeferMeshBuild(m, &source);
  EXPECT_EQ(lazy.sourceMesh, &source);
  EXPECT_EQ(lazy.triangleCount, 0u);
  EXPECT_EQ(lazy.words.count, 0u);

  const tMatrix4x4 t1 = Place(tVector3(0, 1, 0), 0.7f, 0.8f, tVector3(-1, 0, 0));
  const tMatrix4x4 u1 = Place(tVector3(1, 0, 1), -1.9f, 1.1f, tVector3(1.5f, 0.5f, 0));
  tSceneData child, top;
  child.AddRenderable(&inst, t1);
  child.raytraceData.BuildFromScene(child.entries, true, GoodKd);
  top.Merge(child, u1);
  top.AddRenderable(&inst, tMatrix4x4());
  EXPECT_EQ(lazy.words.count, 0u) << "marking scenes builds nothing";
  top.raytraceData.BuildFromScene(top.entries, false, OneCellKd);

  EXPECT_EQ(lazy.deferredMesh, nullptr);
  EXPECT_EQ(lazy.triangleCount, 2000u);
  EXPECT_EQ(lazy.instanceLevel, 0u);
  EXPECT_EQ(lazy.sourceMesh, &source);
  ASSERT_EQ(lazy.words.count, eager.words.count);
  EXPECT_EQ(memcmp(lazy.words.Data(), eager.words.Data(), eager.words.count * 4), 0);
  EXPECT_EQ(ReadBack(lazy), ReadBack(eager));
  EXPECT_EQ(lazy.box.centre, eager.box.centre);
  EXPECT_EQ(lazy.box.halfSize, eager.box.halfSize);
  EXPECT_EQ(lazy.root.rootUnit, eager.root.rootUnit);

  const tRaytraceKdTree& t = top.raytraceData;
  ASSERT_EQ(t.triangleCount, 2u * 2000);
  ASSERT_EQ(t.subtrees.count, 1u);
  const tMatrix4x4 placements[2] = {t1 * u1, tMatrix4x4()};
  CompareInstancesWithBruteForce(t, PlacedSoup(soup, placements, 2), 1000);
}

}  // namespace

namespace {

TEST_F(RaytraceTreeTest, NodeBufferGrowsTwofoldAndNeverShrinks) {
  tRaytraceKdTree tree;
  tree.BuildFromMesh(MakeMesh(Soup(10, 30)), nullptr);
  tBufferDx11* first = tree.buffer;
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->elementCount, tree.unitCount);
  tree.BuildFromMesh(MakeMesh(Soup(400, 31)), nullptr);
  ASSERT_NE(tree.buffer, nullptr);
  EXPECT_EQ(tree.buffer->elementCount, 2 * tree.unitCount);
  const tU32 grown = tree.buffer->elementCount;
  tBufferDx11* second = tree.buffer;
  tree.BuildFromMesh(MakeMesh(Soup(10, 32)), nullptr);
  EXPECT_EQ(tree.buffer, second);
  EXPECT_EQ(tree.buffer->elementCount, grown);
  const std::vector<uint32_t> gpu = ReadBack(tree);
  EXPECT_EQ(0, memcmp(gpu.data(), tree.words.Data(), tree.words.count * 4));
}

// A re-created instance buffer has lost its copies: every subtree is copied into the new one.
TEST_F(RaytraceTreeTest, RecreatedInstanceBufferGetsEveryCopyAgain) {
  tMeshInst a(MakeMesh(Soup(30, 33)), false, true, nullptr);
  tMeshInst b(MakeMesh(Soup(30, 34)), false, true, nullptr);
  tSceneData scene;
  scene.AddRenderable(&a, tMatrix4x4());
  tRaytraceKdTree& t = scene.raytraceData;
  t.BuildFromScene(scene.entries, false, OneCellKd);
  const tU32 before = t.buffer->elementCount;
  for (int i = 0; i < 40; i++) scene.AddRenderable(&b, tMatrix4x4());
  t.BuildFromScene(scene.entries, false, OneCellKd);
  ASSERT_EQ(t.buffer->elementCount, 2 * t.unitCount);
  ASSERT_GT(t.buffer->elementCount, before);
  ASSERT_EQ(t.subtrees.count, 2u);
  const std::vector<uint32_t> gpu = ReadBack(t);
  for (const tRaytraceSubtreeRef& r : t.subtrees) {
    EXPECT_TRUE(CopyMatches(gpu, r));
    EXPECT_EQ(r.copiedFrame, r.tree->uploadFrame);
  }
}

TEST_F(RaytraceTreeTest, SmallOperations) {
  tMeshInst a(MakeMesh(Soup(5, 35)), false, true, nullptr);
  tMeshInst b(MakeMesh(Soup(5, 36)), false, true, nullptr);
  tSceneData scene;
  scene.AddRenderable(&a, tMatrix4x4());
  scene.AddRenderable(&b, tMatrix4x4());
  tRaytraceKdTree& t = scene.raytraceData;
  t.BuildFromScene(scene.entries, false, GoodKd);
  EXPECT_EQ(t.FindSubtreeRef(a.raytraceData), 0);
  EXPECT_EQ(t.FindSubtreeRef(b.raytraceData), 1);
  EXPECT_EQ(t.FindSubtreeRef(&t), -1);
  EXPECT_GT(g_raytraceBuild.primitives.count, 0u);
  tRaytraceKdTree::ClearWorkLists();
  EXPECT_EQ(g_raytraceBuild.primitives.count, 0u);
  EXPECT_EQ(g_raytraceBuild.instanceRecords.count, 0u);
  t.Invalidate();
  EXPECT_TRUE(t.pending);
  EXPECT_EQ(t.triangleCount, 0u);
  EXPECT_EQ(t.buildFrame, 0u);
  EXPECT_EQ(t.words.count, 0u);

  // Words not in whole blocks of 8 units are logged and packed all the same.
  tLogCapture log;
  tRaytraceKdTree::CheckBounds(tAABB(tVector3(0, 0, 0), tVector3(1, 1, 1)), &t, 0, 1);
  tRaytraceKdTree::AddInstance(tVector3(0, 0, 0), tQuat(), 1.0f, a.raytraceData, 5);
  t.words.Resize(36);
  g_kdBuildTree.Build();
  const tRaytraceRoot r = tRaytraceKdTree::PackNodes(0);
  EXPECT_EQ(log.Count("KD misaligned input: 4"), 1) << log.Text();
  EXPECT_EQ(r.rootUnit, 9u);
  EXPECT_EQ(t.words[9 * 4], 0x40000000u | 0x10000000u | 5u);
}

}  // namespace

namespace {

// Rebuilds of one scene tree over changing scenes: entries dropped and added, subtrees rebuilt,
// frames advancing. After every build each copy in the buffer matches its subtree and the words
// trace what brute force finds.
TEST_F(RaytraceTreeTest, RepeatedSceneBuildsKeepEveryCopyCurrent) {
  std::vector<std::vector<tTri>> soups;
  std::vector<tMesh*> ms;
  std::vector<std::unique_ptr<tMeshInst>> insts;
  for (uint32_t k = 0; k < 4; k++) {
    soups.push_back(Soup(200 + 100 * k, 40 + k));
    ms.push_back(MakeMesh(soups.back()));
    insts.emplace_back(new tMeshInst(ms.back(), false, true, nullptr));
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> U(-1, 1);
  tSceneData scene;
  for (int round = 0; round < 12; round++) {
    // Sometimes a mesh moves a vertex (its tree rebuilds), sometimes the frame advances.
    const uint32_t changed = rng() % 4;
    if (rng() % 2) {
      soups[changed][0][0].x += 0.01f;
      ms[changed]->vertices[0].position = soups[changed][0][0];
      insts[changed]->raytraceData->BuildFromMesh(ms[changed], nullptr);
    }
    if (rng() % 2) tRaytraceKdTree::frameCounter++;
    scene.Clear();
    std::vector<std::pair<uint32_t, tMatrix4x4>> placed;
    for (uint32_t k = 0; k < 4; k++) {
      if (rng() % 3 == 0) continue;
      const tMatrix4x4 m = Place(tVector3(U(rng), U(rng), 1), U(rng) * 3, 0.5f + (U(rng) + 1),
                                 tVector3(U(rng) * 4, U(rng) * 4, U(rng) * 4));
      scene.AddRenderable(insts[k].get(), m);
      placed.emplace_back(k, m);
    }
    if (placed.empty()) continue;
    tRaytraceKdTree& t = scene.raytraceData;
    t.BuildFromScene(scene.entries, false, OneCellKd);
    const std::vector<uint32_t> gpu = ReadBack(t);
    ASSERT_EQ(t.subtrees.count, placed.size()) << "round " << round;
    for (const tRaytraceSubtreeRef& r : t.subtrees)
      ASSERT_TRUE(CopyMatches(gpu, r)) << "round " << round;

    std::vector<tWorldTri> tris;
    for (const auto& p : placed)
      for (tU32 i = 0; i < soups[p.first].size(); i++)
        tris.emplace_back(soups[p.first][i][0] * p.second, soups[p.first][i][1] * p.second,
                          soups[p.first][i][2] * p.second, i, p.first);
    tRaytraceWalker walker(gpu);
    for (const tRaytraceSubtreeRef& r : t.subtrees)
      walker.roots[r.key] = r.offset + r.tree->root.rootUnit;
    int agree = 0, rays = 300;
    for (int i = 0; i < rays; i++) {
      const tVector3 o(U(rng) * 12, U(rng) * 12, U(rng) * 12);
      const tVector3 d = tVector3(U(rng) * 3, U(rng) * 3, U(rng) * 3) - o;
      const tBrute b = BruteForce(tris, o, d, 0.0f);
      const tVector3 ou = (o - t.root.origin) * (1.0f / t.root.side);
      const tVector3 du = d * (1.0f / t.root.side);
      const tWalkHit h = walker.Walk(t.root.rootUnit, false, &ou.x, &du.x, INFINITY);
      ASSERT_FALSE(walker.broken) << "round " << round;
      agree += h.hit == b.hit && (!b.hit || std::fabs(h.t - b.t) <= 1e-3f * (1 + b.t));
    }
    EXPECT_GE(agree, rays - 2) << "round " << round;
  }
}

}  // namespace
