/*
 * Checks how the swarm operator packs a kd tree into words, draws samples on a mesh surface and
 * finds the border of a habitat. PointTree and Border prepare the inputs in their constructors.
 * Packed words are compared with the tree they came from, unit by unit and through a separate
 * walk. The sampling and border tests work on simple meshes whose right answer follows from their
 * shape.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "modules/swarmparticles/sparticles_ops.hpp"
#include "opstacking/meshops.hpp"
#include "system/random.hpp"
#include "tests/modules/swarmparticles/kdpack_walker.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// Random points in a box of side x side / 2 x side as samples; the tree over their unit frame.
struct PointTree {
  // Order matters here: the frame comes from the box of the samples, and the points are normalised
  // with it before they go into the tree. Primitive i is sample i, which lets the tests turn a
  // packed index back into a sample. The tree isn't built yet, so a test calls Build or Generate
  // before Pack.
  explicit PointTree(tU32 n, tF32 side = 10, tU32 seed = 3) {
    tRandom r(seed);
    samples.Resize(n);
    for (tSwarmParticleSample& s : samples) {
      memset(static_cast<void*>(&s), 0, sizeof s);
      s.position.Set(r.NextFloat() * side, r.NextFloat() * side * 0.5f, r.NextFloat() * side);
    }
    tAABB box;
    box.FromPoints(samples.Data(), 32, n);
    tKdTree::UnitFrameFromBox(frame, box);
    tree.Reset(n);
    for (tU32 i = 0; i < n; i++) {
      tVector3 u;
      tKdTree::NormalizePoint(frame, u, samples[i].position);
      tree.SetPrimitive(i, u, u, 1.0f);
    }
  }
  void Pack() { tSwarmParticleOpResult::PackKdTree(words, tree, frame, samples.Data(), 32); }

  tArray<tSwarmParticleSample> samples;
  tKdTree tree;
  tVector4 frame;
  tArray<tU32> words;
};

TEST(SwarmKdPack, OneLeafIsOnePlusNUnits) {
  PointTree t(5);
  t.tree.Build();
  t.Pack();
  // One header unit and five point units of four words each make 24 words.
  ASSERT_EQ(t.words.count, (1u + 5u) * 4u);
  EXPECT_EQ(t.words[0], 3u) << "leaf tag";
  EXPECT_EQ(t.words[1], 0xFFFFFFFFu) << "the root has no parent";
  EXPECT_EQ(t.words[2], 5u);
  for (tU32 j = 0; j < 5; j++) {
    const tU32* u = t.words.Data() + 4 * (j + 1);
    const tU32 prim = u[3];
    ASSERT_LT(prim, 5u);
    EXPECT_EQ(memcmp(u, &t.samples[prim].position, 12), 0) << "the caller's point, not the grid's";
  }
}

TEST(SwarmKdPack, InnerNodesCarryTheAxisInTheSplitWordAndLinkTheirFamily) {
  PointTree t(2000);
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t.tree, 31, 16, nullptr));
  t.Pack();
  tArray<tKdNodeOffset> layout;
  // Flatten returns bytes, so this ties the word count to the layout used below, where a unit is
  // 16 bytes.
  ASSERT_EQ(t.tree.Flatten(layout), t.words.count * 4);
  tU32 inner = 0, axes[3] = {};
  for (tU32 i = 0; i < t.tree.nodes.count; i++) {
    const tKdNode n = t.tree.nodes[i];
    const tU32* w = t.words.Data() + layout[i].offset / 4;
    if (tKdTree::IsLeaf(n)) {
      EXPECT_EQ(w[0], 3u);
      EXPECT_EQ(w[2], tKdTree::LeafCount(n));
      continue;
    }
    inner++;
    const tU32 a = tKdTree::Axis(n);
    axes[a]++;
    // Undoes the frame: the split is a grid step out of 16383, divided by the scale w and moved by
    // the offset. Split 8191 with w = 0.1 and offset 0 gives about 5.0. The axis then takes the
    // place of the two lowest bits of this float.
    const tF32 expected = tF32(tKdTree::Split(n)) * 6.1038882e-5f / t.frame.w + (&t.frame.x)[a];
    tU32 bits;
    memcpy(&bits, &expected, 4);
    EXPECT_EQ(w[0] & ~3u, bits & ~3u) << "only the two low bits differ";
    EXPECT_EQ(w[0] & 3u, a);
    // The lower child follows its parent; both children name it.
    const tU32 self = layout[i].offset / 16;
    EXPECT_EQ(w[2], self + 1);
    EXPECT_GT(w[3], w[2]);
    EXPECT_EQ(t.words[4 * w[2] + 1], self);
    EXPECT_EQ(t.words[4 * w[3] + 1], self);
  }
  EXPECT_GT(inner, 50u);
  // The product is zero if one axis has no split, so one check covers the three.
  EXPECT_GT(axes[0] * axes[1] * axes[2], 0u) << "every axis is split somewhere";
}

TEST(SwarmKdPack, WalkedWordsFindWhatFindNearestFinds) {
  PointTree t(10000);
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t.tree, 31, 16, nullptr));
  t.Pack();
  const tF32 step = 1.0f / (16383.0f * t.frame.w);  // one grid step in world units
  tRandom r(11);
  tArray<tKdNeighbour> found;
  tU32 same = 0;
  for (tU32 i = 0; i < 500; i++) {
    const tVector3 q(r.NextFloat() * 10, r.NextFloat() * 5, r.NextFloat() * 10);
    tVector3 u;
    tKdTree::NormalizePoint(t.frame, u, q);
    // This search runs on grid points, while the packed walk below reads the exact positions, so
    // two nearly equal candidates can swap. Then the distances may differ by two grid steps,
    // 0.0012 if w is 0.1.
    t.tree.FindNearest(found, 1, u);
    ASSERT_EQ(found.count, 1u);
    const tPackedNearest walked = tWalkPackedNearest(t.words.Data(), t.words.count / 4, q);
    ASSERT_LT(walked.index, 10000u);
    if (walked.index == found[0].prim) {
      same++;
      continue;
    }
    // Otherwise a tie the grid could not tell apart.
    const tF32 a = std::sqrt(walked.dist2);
    const tF32 b = (t.samples[tU32(found[0].prim)].position - q).Length();
    EXPECT_NEAR(a, b, 2 * step) << i;
  }
  EXPECT_GT(same, 490u);
}

TEST(SwarmSurfaceSamples, AppendingKeepsTheOldSamplesFirst) {
  tIOpResult* plane = nullptr;
  tMeshPlaneOp_Exec(&plane, tVector2(4, 2), tPoint(2, 2), nullptr);
  const tEditMesh& m = *static_cast<tMeshOpResult*>(plane);
  tArray<tSwarmParticleSample> samples;
  tKdTree tree;
  tVector4 frame;
  tBufferDx11 *sampleBuffer = nullptr, *nodeBuffer = nullptr;
  tU32 state = 5;
  tSwarmParticleOpResult::AddSurfaceSamples(m, 100, state, sampleBuffer, nodeBuffer, samples, tree,
                                            frame);
  ASSERT_EQ(samples.count, 100u);
  EXPECT_NE(state, 5u) << "the caller's state advances";
  const tArray<tSwarmParticleSample> first(samples);
  // Three draws per sample, the face from the third and the point from the other two.
  tU32 s = 5;
  // Each draw seeds the next one. They are handed over in reverse, so the last draw picks the
  // face; another order would give other points for the same seed.
  const tU32 r1 = tParkMillerStep(s), r2 = tParkMillerStep(r1), r3 = tParkMillerStep(r2);
  tArray<tF32> cdf;
  m.GetFaceAreaCdf(cdf);
  tVector3 p, n;
  const tF32 k = 1.0f / 2147483648.0f;
  m.GetRandomSurfacePoint(cdf, tF32(r3) * k, tF32(r2) * k, tF32(r1) * k, p, n);
  EXPECT_EQ(memcmp(&p, &samples[0].position, 12), 0);
  EXPECT_EQ(memcmp(&n, &samples[0].normal, 12), 0);
  EXPECT_EQ(samples[0].pad0, 0u);

  tSwarmParticleOpResult::AddSurfaceSamples(m, 50, state, sampleBuffer, nodeBuffer, samples, tree,
                                            frame);
  ASSERT_EQ(samples.count, 150u);
  EXPECT_EQ(memcmp(samples.Data(), first.Data(), 100 * sizeof(tSwarmParticleSample)), 0);
  EXPECT_EQ(tree.primCount, 150u) << "the tree covers old and new";
  for (const tSwarmParticleSample& x : samples) {
    EXPECT_LE(std::fabs(x.position.x), 2.0f);
    EXPECT_EQ(x.position.y, 0.0f);
    EXPECT_FLOAT_EQ(x.normal.y, 1.0f);
  }
  delete plane;
}

// With no face there is no area to draw from, so the seed and the samples stay as they are, while
// the tree and frame still cover the two samples held. These lie 1 apart on x, hence the scale of
// 1.
TEST(SwarmSurfaceSamples, FacelessMeshAppendsNothingAndLogsOnce) {
  tEditMesh m;
  m.AddPosition(tVector3(1, 2, 3));
  tArray<tSwarmParticleSample> samples;
  samples.Resize(2);
  memset(static_cast<void*>(samples.Data()), 0, 2 * sizeof(tSwarmParticleSample));
  samples[1].position.Set(1, 0, 0);
  tKdTree tree;
  tVector4 frame(0, 0, 0, 1);
  tBufferDx11 *sampleBuffer = nullptr, *nodeBuffer = nullptr;
  tU32 state = 9;
  tLogCapture log;
  tSwarmParticleOpResult::AddSurfaceSamples(m, 100, state, sampleBuffer, nodeBuffer, samples, tree,
                                            frame);
  EXPECT_EQ(samples.count, 2u);
  EXPECT_EQ(state, 9u);
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(tree.primCount, 2u) << "the samples held are still covered";
  EXPECT_EQ(frame.w, 1.0f) << "the frame of the two samples";
  // Asked for none, a faceless mesh is quiet.
  tSwarmParticleOpResult::AddSurfaceSamples(m, 0, state, sampleBuffer, nodeBuffer, samples, tree,
                                            frame);
  EXPECT_EQ(log.lines.size(), 1u);
}

// Samples of mesh with their tree, as a restart makes them, and the border found in them.
struct Border {
  Border(const tEditMesh& mesh, tU32 count, tF32 wall = 5, tF32 height = 1.8f) {
    tBufferDx11 *sampleBuffer = nullptr, *nodeBuffer = nullptr;
    tU32 state = 2;
    tVector4 frame(0, 0, 0, 1);
    tSwarmParticleOpResult::AddSurfaceSamples(mesh, count, state, sampleBuffer, nodeBuffer, samples,
                                              tree, frame);
    // The capture starts after the sampling, so lines counts only what DetectBorder logs.
    tLogCapture log;
    tSwarmParticleOpResult::DetectBorder(samples, tree, frame, wall, height, found);
    lines = tU32(log.lines.size());
  }
  tArray<tSwarmParticleSample> samples;
  tKdTree tree;
  tArray<tSwarmParticleSample> found;
  tU32 lines = 0;
};

TEST(SwarmBorder, FlatHabitatIsFlaggedAlongItsEdgesOnly) {
  tIOpResult* plane = nullptr;
  tMeshPlaneOp_Exec(&plane, tVector2(100, 100), tPoint(10, 10), nullptr);
  const Border b(*static_cast<tMeshOpResult*>(plane), 10000);
  ASSERT_GT(b.found.count, 0u);
  EXPECT_EQ(b.lines, b.found.count) << "one line per border sample";
  tU32 sides[4] = {};
  for (const tSwarmParticleSample& s : b.found) {
    const tF32 x = s.position.x, z = s.position.z;
    // Distance to the nearest side: at (48, 0) the gaps are 2, 98, 50 and 50, so edge is 2 and
    // only side 0 is checked, where the normal's x has to be negative. The != below can be exact,
    // as edge is one of the four gaps.
    const tF32 edge = std::fmin(std::fmin(50 - x, x + 50), std::fmin(50 - z, z + 50));
    EXPECT_LE(edge, 4.5f) << x << ", " << z;
    EXPECT_NEAR(s.normal.Length(), 1, 1e-4f);
    // The vector points towards the neighbours, away from the rim.
    const tF32 inward[4] = {-s.normal.x, s.normal.x, -s.normal.z, s.normal.z};
    const tF32 gaps[4] = {50 - x, x + 50, 50 - z, z + 50};
    for (tU32 k = 0; k < 4; k++) {
      if (gaps[k] != edge) continue;
      sides[k]++;
      EXPECT_GT(inward[k], 0) << k;
    }
  }
  for (tU32 c : sides) EXPECT_GT(c, 0u);
  delete plane;
}

TEST(SwarmBorder, ClosedSphereHasNoBorder) {
  tIOpResult* sphere = nullptr;
  tMeshSphereOp_Exec(&sphere, 10, tPoint(48, 24), nullptr);
  // On a closed surface a sample has neighbours all around it, so nothing looks like a rim.
  const Border b(*static_cast<tMeshOpResult*>(sphere), 10000);
  EXPECT_EQ(b.found.count, 0u);
  delete sphere;
}

TEST(SwarmBorder, DegenerateScalesFlagNothing) {
  tIOpResult* plane = nullptr;
  tMeshPlaneOp_Exec(&plane, tVector2(10, 10), tPoint(2, 2), nullptr);
  const tEditMesh& m = *static_cast<tMeshOpResult*>(plane);
  // No wall distance or no height range: no division, no border.
  EXPECT_EQ(Border(m, 500, 0, 1.8f).found.count, 0u);
  EXPECT_EQ(Border(m, 500, 5, 0).found.count, 0u);
  // The same mesh and count with ordinary scales does have a border, so the zeros above come from
  // the scales.
  EXPECT_GT(Border(m, 500, 5, 1.8f).found.count, 0u);
  // Stood upright with a tiny height range every neighbour is too high: no weight, no border.
  tEditMesh wall(m);
  // Moves z into y, which stands the flat plane upright and gives neighbours different heights.
  for (tEditMesh::Position& q : wall.positions) q.position.Set(q.position.x, q.position.z, 0);
  EXPECT_EQ(Border(wall, 500, 5, 1e-6f).found.count, 0u);
  // A height range of 100 brings the border back, so the upright geometry alone doesn't suppress
  // it.
  EXPECT_GT(Border(wall, 500, 5, 100).found.count, 0u);
  delete plane;
}

}  // namespace
