#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "math/kdtree.hpp"
#include "system/core.hpp"
#include "tests/support/log_capture.hpp"

namespace {

tKdTree& Filled(tKdTree& t, const std::vector<std::pair<tVector3, tVector3>>& boxes) {
  t.Reset(tU32(boxes.size()));
  for (tU32 i = 0; i < boxes.size(); i++) t.SetPrimitive(i, boxes[i].first, boxes[i].second, 1.0f);
  return t;
}

TEST(KdQuantise, GridBounds) {
  struct {
    float v;
    tU32 lo, hi;
  } cases[] = {{0.0f, 0, 0}, {1.0f, 16383, 16383}, {0.5f, 8191, 8192}, {1.0f / 16383, 1, 1}};
  for (auto& c : cases) {
    EXPECT_EQ(tKdQuantizeLower(c.v), c.lo) << c.v;
    EXPECT_EQ(tKdQuantizeUpper(c.v), c.hi) << c.v;
  }
  tKdTree t;
  t.Reset(1);
  EXPECT_EQ(t.rootMin.x, 16383);
  EXPECT_EQ(t.rootMax.z, 0);
  t.SetPrimitive(0, tVector3(0.5f, 0.0f, 1.0f), tVector3(0.5f, 0.0f, 1.0f), 1.0f);
  EXPECT_EQ(t.prims[0].x, 8191u | 8192u << 16);
  EXPECT_EQ(t.prims[0].z, 16383u | 16383u << 16);
  EXPECT_EQ(t.setCount, 1u);
}

TEST(KdTree, TrivialBuildIsOneLeaf) {
  tKdTree t;
  Filled(t, {{tVector3(0.1f, 0.1f, 0.1f), tVector3(0.2f, 0.2f, 0.2f)},
             {tVector3(0.5f, 0.6f, 0.7f), tVector3(0.9f, 0.9f, 0.9f)}});
  t.Build();
  ASSERT_EQ(t.nodes.count, 1u);
  EXPECT_TRUE(tKdTree::IsLeaf(t.nodes[0]));
  EXPECT_EQ(tKdTree::LeafCount(t.nodes[0]), 2u);
  EXPECT_EQ(tKdTree::LeafRecord(t.nodes[0]), 0u);
  EXPECT_EQ(tKdTree::LeafFirst(t.nodes[0]), 0u);
  ASSERT_EQ(t.leaves.count, 1u);
  for (tU32 f = 0; f < 6; f++) EXPECT_EQ(t.leaves[0].ropes[f], 0u);
  EXPECT_EQ(t.leaves[0].cellMin[0], t.rootMin.x);
  EXPECT_EQ(t.leaves[0].cellMax[2], t.rootMax.z);
}

// Root split along x with two leaves, built by hand.
void TwoLeafTree(tKdTree& t, tU32 leftCount, tU32 rightCount) {
  t.Reset(leftCount + rightCount);
  for (tU32 i = 0; i < leftCount + rightCount; i++) {
    float x = i < leftCount ? 0.1f : 0.8f;
    t.SetPrimitive(i, tVector3(x, 0.2f, 0.2f), tVector3(x + 0.05f, 0.3f, 0.3f), 1.0f);
  }
  std::vector<tU32> ids(leftCount + rightCount);
  for (tU32 i = 0; i < ids.size(); i++) ids[i] = i;
  tU32 root = t.AddInterior(0, 8000);
  tVector3i mid = t.rootMax;
  mid.x = 8000;
  tVector3i midLo = t.rootMin;
  midLo.x = 8000;
  tU32 l = t.AddLeaf(t.rootMin, mid, ids.data(), leftCount);
  tU32 r = t.AddLeaf(midLo, t.rootMax, ids.data() + leftCount, rightCount);
  t.SetChildren(root, l, r);
  const tU32 zero[6] = {};
  t.ComputeRopes(0, zero, t.rootMin, t.rootMax);
}

TEST(KdTree, RopesAcrossTheSplit) {
  tKdTree t;
  TwoLeafTree(t, 1, 1);
  ASSERT_EQ(t.nodes.count, 3u);
  EXPECT_EQ(tKdTree::Left(t.nodes[0]), 1u);
  EXPECT_EQ(tKdTree::Right(t.nodes[0]), 2u);
  const tU32 left[6] = {0, 2, 0, 0, 0, 0}, right[6] = {1, 0, 0, 0, 0, 0};
  for (tU32 f = 0; f < 6; f++) {
    EXPECT_EQ(t.leaves[0].ropes[f], left[f]) << f;
    EXPECT_EQ(t.leaves[1].ropes[f], right[f]) << f;
  }
}

TEST(KdTree, RopeStopsAtAStraddlingNeighbour) {
  // Root splits x; its right child splits y at a position inside the left cell's y extent, so
  // the left leaf's +x rope stays at that interior node.
  tKdTree t;
  t.Reset(1);
  t.SetPrimitive(0, tVector3(0, 0, 0), tVector3(1, 1, 1), 1.0f);
  tU32 ids[1] = {0};
  tU32 root = t.AddInterior(0, 8000);
  tU32 l = t.AddLeaf({0, 0, 0}, {8000, 16383, 16383}, ids, 1);
  tU32 ri = t.AddInterior(1, 5000);
  tU32 r0 = t.AddLeaf({8000, 0, 0}, {16383, 5000, 16383}, ids, 1);
  tU32 r1 = t.AddLeaf({8000, 5000, 0}, {16383, 16383, 16383}, ids, 1);
  t.SetChildren(root, l, ri);
  t.SetChildren(ri, r0, r1);
  const tU32 zero[6] = {};
  t.ComputeRopes(0, zero, t.rootMin, t.rootMax);
  EXPECT_EQ(t.leaves[0].ropes[1], ri);
  // The leaves on the right see the left leaf across -x and each other across y.
  EXPECT_EQ(t.leaves[1].ropes[0], l);
  EXPECT_EQ(t.leaves[1].ropes[3], r1);
  EXPECT_EQ(t.leaves[2].ropes[2], r0);
}

TEST(KdTree, FlattenOffsets) {
  tKdTree t;
  TwoLeafTree(t, 3, 5);
  tArray<tKdNodeOffset> out;
  EXPECT_EQ(t.Flatten(out), 176u);
  ASSERT_EQ(out.count, 3u);
  EXPECT_EQ(out[0].offset, 0u);
  EXPECT_EQ(out[1].offset, 16u);
  EXPECT_EQ(out[2].offset, 80u);
  EXPECT_EQ(out[0].parentOffset, 0xFFFFFFFFu);
  EXPECT_EQ(out[1].parentOffset, 0u);
  EXPECT_EQ(out[2].parentOffset, 0u);
}

TEST(KdTree, UnitFrameTakesTheLargestExtent) {
  tVector4 f;
  tAABB box(tVector3(1, 2, 3), tVector3(3, 6, 7));  // 2 x 4 x 4
  tKdTree::UnitFrameFromBox(f, box);
  EXPECT_FLOAT_EQ(f.w, 0.25f);
  EXPECT_FLOAT_EQ(f.x, 1.0f);
  EXPECT_FLOAT_EQ(f.y, 2.0f);
  EXPECT_FLOAT_EQ(f.z, 3.0f);
  tVector3 p;
  tKdTree::NormalizePoint(f, p, tVector3(2, 10, 4));
  EXPECT_FLOAT_EQ(p.x, 0.25f);
  EXPECT_FLOAT_EQ(p.y, 1.0f);  // clamped
  EXPECT_FLOAT_EQ(p.z, 0.25f);
  tKdTree::NormalizePoint(f, p, tVector3(0.0f / 0.0f, -5, 2));
  EXPECT_EQ(p.x, 0.0f);  // NaN lands on the cube
  EXPECT_EQ(p.y, 0.0f);
}

// Brute force over the primitives, with the distance the tree measures.
std::vector<tU64> BruteDistances(const tKdTree& t, const tVector3& p) {
  const float pc[3] = {p.x, p.y, p.z};
  std::vector<tU64> d;
  for (tU32 i = 0; i < t.primCount; i++) {
    tU64 sum = 0;
    for (tU32 a = 0; a < 3; a++) {
      tI64 lo = tKdQuantizeLower(pc[a]), hi = tKdQuantizeUpper(pc[a]);
      tI64 pmin = t.prims[i].Lo(a), pmax = t.prims[i].Hi(a), g = 0;
      if (hi < pmin)
        g = pmin - hi;
      else if (lo > pmax)
        g = lo - pmax;
      sum += tU64(g * g);
    }
    d.push_back(sum);
  }
  std::sort(d.begin(), d.end());
  return d;
}

void RandomBoxes(tKdTree& t, tU32 n, tU32 seed, float maxSize) {
  tRandom r(seed);
  t.Reset(n);
  for (tU32 i = 0; i < n; i++) {
    tVector3 lo(r.NextFloat() * 0.98f, r.NextFloat() * 0.98f, r.NextFloat() * 0.98f);
    tVector3 hi(lo.x + r.NextFloat() * maxSize, lo.y + r.NextFloat() * maxSize,
                lo.z + r.NextFloat() * maxSize);
    hi = tVector3(std::min(hi.x, 1.0f), std::min(hi.y, 1.0f), std::min(hi.z, 1.0f));
    t.SetPrimitive(i, lo, hi, 0.5f + r.NextFloat());
  }
}

// Every primitive exactly once across the leaves (no clipping: straddlers may repeat).
void ExpectAllPrimitivesReachable(const tKdTree& t) {
  std::vector<int> seen(t.primCount, 0);
  for (tU32 i = 0; i < t.leafPrims.count; i++) seen[t.leafPrims[i]]++;
  for (tU32 i = 0; i < t.primCount; i++) ASSERT_GE(seen[i], 1) << i;
}

TEST(KdNearest, MatchesBruteForceOnRandomBoxes) {
  for (int builder = 0; builder < 3; builder++) {
    tKdTree t;
    RandomBoxes(t, 10000, 17 + builder, 0.01f);
    bool ok = builder == 0   ? tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr)
              : builder == 1 ? tKdTreeGeneratorSimple::Generate(t, 64, 8)
                             : (t.Build(), true);
    ASSERT_TRUE(ok);
    ExpectAllPrimitivesReachable(t);
    if (builder != 2) {
      EXPECT_GT(t.nodes.count, 100u);
    }
    tRandom r(99);
    tArray<tKdNeighbour> res;
    for (int q = 0; q < 50; q++) {
      tVector3 p(r.NextFloat(), r.NextFloat(), r.NextFloat());
      tU32 k = 1 + r.NextInt(0, 9);
      t.FindNearest(res, k, p);
      std::vector<tU64> brute = BruteDistances(t, p);
      ASSERT_EQ(res.count, k);
      for (tU32 i = 1; i < k; i++) ASSERT_LE(res[i - 1].dist2, res[i].dist2);
      // A straddling primitive can be reported once per leaf holding it; without the repeats,
      // everything nearer than the k-th result must be exactly the nearest primitives.
      std::vector<tU64> unique;
      std::vector<tU64> seen;
      for (tU32 i = 0; i < k; i++) {
        if (std::find(seen.begin(), seen.end(), res[i].prim) != seen.end()) continue;
        seen.push_back(res[i].prim);
        unique.push_back(res[i].dist2);
      }
      for (tU32 i = 0; i < unique.size() && unique[i] < res[k - 1].dist2; i++)
        ASSERT_EQ(unique[i], brute[i]) << builder << " q" << q << " i" << i;
      ASSERT_GE(res[k - 1].dist2, brute[unique.size() - 1]);
    }
  }
}

// The query as first written: near child first, far subtrees pruned by the plane distance only.
// The query may prune more but must report exactly these neighbours in this order.
void PlanePrunedNearest(const tKdTree& t, std::vector<tKdNeighbour>& results, tU32 k,
                        const tVector3& p) {
  results.assign(k + 1, tKdNeighbour{~tU64(0), 0});
  tU64 r2 = ~tU64(0);
  tU32 found = 0;
  const float pc[3] = {p.x, p.y, p.z};
  tI64 qlo[3], qhi[3];
  for (tU32 a = 0; a < 3; a++) {
    qlo[a] = tKdQuantizeLower(pc[a]);
    qhi[a] = tKdQuantizeUpper(pc[a]);
  }
  const tU32 kVisited = 0x80000000u;
  std::vector<tU32> stack{0};
  while (!stack.empty()) {
    tU32 entry = stack.back();
    tKdNode n = t.nodes[entry & ~kVisited];
    if (!tKdTree::IsLeaf(n)) {
      tU32 a = tKdTree::Axis(n);
      tI64 s = tKdTree::Split(n);
      bool nearLeft = qlo[a] < s;
      if (!(entry & kVisited)) {
        stack.back() = entry | kVisited;
        stack.push_back(nearLeft ? tKdTree::Left(n) : tKdTree::Right(n));
      } else {
        tU64 gap = tU64(std::min(std::llabs(qlo[a] - s), std::llabs(qhi[a] - s)));
        if (found == k && gap * gap >= r2)
          stack.pop_back();
        else
          stack.back() = nearLeft ? tKdTree::Right(n) : tKdTree::Left(n);
      }
      continue;
    }
    stack.pop_back();
    for (tU32 i = 0; i < tKdTree::LeafCount(n); i++) {
      tU32 prim = t.leafPrims[tKdTree::LeafFirst(n) + i];
      tU64 d = 0;
      for (tU32 a = 0; a < 3; a++) {
        tI64 pmin = t.prims[prim].Lo(a), pmax = t.prims[prim].Hi(a), g = 0;
        if (qhi[a] < pmin)
          g = pmin - qhi[a];
        else if (qlo[a] > pmax)
          g = qlo[a] - pmax;
        d += tU64(g * g);
      }
      if (d < r2) {
        found = std::min(found + 1, k);
        tU32 j = found;
        while (j > 0 && results[j - 1].dist2 > d) {
          results[j] = results[j - 1];
          j--;
        }
        results[j] = {d, prim};
      }
    }
    if (found == k) r2 = results[k - 1].dist2;
  }
  results.resize(found);
}

void ExpectSameNeighbours(const tKdTree& t, tU32 seed, const char* what) {
  tRandom r(seed);
  tArray<tKdNeighbour> res;
  std::vector<tKdNeighbour> want;
  for (int q = 0; q < 300; q++) {
    // Random points, points on a coarse lattice (on split planes, equal distances) and the
    // cube's corners, outside the primitives' root box.
    tVector3 p(r.NextFloat(), r.NextFloat(), r.NextFloat());
    if (q % 3 == 1)
      p = tVector3(r.NextInt(0, 8) / 8.0f, r.NextInt(0, 8) / 8.0f, r.NextInt(0, 8) / 8.0f);
    if (q % 50 == 2) p = tVector3(tF32(q % 2), 1.0f, 0.0f);
    const tU32 ks[] = {1, 2, 3, 8, 16, 60};
    const tU32 k = ks[q % 6];
    t.FindNearest(res, k, p);
    PlanePrunedNearest(t, want, k, p);
    ASSERT_EQ(res.count, want.size()) << what << " q" << q;
    for (tU32 i = 0; i < res.count; i++) {
      ASSERT_EQ(res[i].dist2, want[i].dist2) << what << " q" << q << " i" << i;
      ASSERT_EQ(res[i].prim, want[i].prim) << what << " q" << q << " i" << i;
    }
  }
}

TEST(KdNearest, SameNeighboursInTheSameOrderAsThePlaneTest) {
  struct Case {
    const char* name;
    int input;    // 0 random points, 1 points on a lattice, 2 small boxes, 3 large boxes
    int builder;  // 0 surface area, 1 surface area with minimum 8, 2 simple, 3 single leaf
  };
  const Case cases[] = {
      {"points sah", 0, 0},   {"points sah8", 0, 1},    {"points simple", 0, 2},
      {"lattice sah", 1, 0},  {"lattice simple", 1, 2}, {"boxes sah", 2, 0},
      {"boxes simple", 2, 2}, {"large simple", 3, 2},   {"boxes leaf", 2, 3},
  };
  for (const Case& c : cases) {
    tKdTree t;
    const tU32 n = 4000;
    if (c.input >= 2) {
      RandomBoxes(t, n, 31, c.input == 2 ? 0.01f : 0.3f);
    } else {
      tRandom r(7);
      t.Reset(n);
      for (tU32 i = 0; i < n; i++) {
        tVector3 p(r.NextFloat() * 0.8f + 0.1f, r.NextFloat() * 0.8f + 0.1f,
                   r.NextFloat() * 0.8f + 0.1f);
        if (c.input == 1)
          p = tVector3(r.NextInt(1, 15) / 16.0f, r.NextInt(1, 15) / 16.0f,
                       r.NextInt(1, 15) / 16.0f);
        t.SetPrimitive(i, p, p, 1.0f);
      }
    }
    bool ok = c.builder == 0   ? tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr)
              : c.builder == 1 ? tKdTreeGeneratorSah::Generate(t, 64, 8, nullptr)
              : c.builder == 2 ? tKdTreeGeneratorSimple::Generate(t, 64, 8)
                               : (t.Build(), true);
    ASSERT_TRUE(ok) << c.name;
    if (c.input < 2) {
      EXPECT_LE(t.cellSlack, 1u) << c.name;  // a point reaches at most one step out of a cell
    }
    ExpectSameNeighbours(t, 3, c.name);
  }
}

TEST(KdNearest, DuplicatesAcrossLeavesAndEdgeQueries) {
  tKdTree t;
  // One box across the split, so both leaves hold it.
  t.Reset(2);
  t.SetPrimitive(0, tVector3(0.2f, 0.2f, 0.2f), tVector3(0.7f, 0.3f, 0.3f), 1.0f);
  t.SetPrimitive(1, tVector3(0.9f, 0.9f, 0.9f), tVector3(0.95f, 0.95f, 0.95f), 1.0f);
  tU32 l0[1] = {0}, r0[2] = {0, 1};
  tU32 root = t.AddInterior(0, 8000);
  tVector3i mid = t.rootMax, midLo = t.rootMin;
  mid.x = midLo.x = 8000;
  t.SetChildren(root, t.AddLeaf(t.rootMin, mid, l0, 1), t.AddLeaf(midLo, t.rootMax, r0, 2));
  EXPECT_EQ(t.cellSlack, tKdTree::kNoCellSlack);  // made by hand: only the plane test
  tArray<tKdNeighbour> res;
  t.FindNearest(res, 10, tVector3(0.3f, 0.25f, 0.25f));
  ASSERT_EQ(res.count, 3u);  // every reference, the shared box twice
  EXPECT_EQ(res[0].dist2, 0u);
  EXPECT_EQ(res[0].prim, 0u);
  EXPECT_EQ(res[1].prim, 0u);
  EXPECT_EQ(res[2].prim, 1u);
  t.FindNearest(res, 0, tVector3(0.3f, 0.25f, 0.25f));
  EXPECT_EQ(res.count, 0u);
  tKdTree empty;
  empty.FindNearest(res, 3, tVector3(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(res.count, 0u);
}

TEST(KdNearest, CoincidingCrowdGivesTheFirstKInLeafOrder) {
  // One leaf of identical points and a far one: the k held at distance 0 are the leaf's first.
  tKdTree t;
  t.Reset(1001);
  for (tU32 i = 0; i < 1000; i++)
    t.SetPrimitive(i, tVector3(0.4f, 0.4f, 0.4f), tVector3(0.4f, 0.4f, 0.4f), 1);
  t.SetPrimitive(1000, tVector3(0.9f, 0.9f, 0.9f), tVector3(0.9f, 0.9f, 0.9f), 1);
  ASSERT_TRUE(tKdTreeGeneratorSimple::Generate(t, 64, 8));
  tArray<tKdNeighbour> res;
  t.FindNearest(res, 5, tVector3(0.4f, 0.4f, 0.4f));
  ASSERT_EQ(res.count, 5u);
  for (tU32 j = 0; j < 5; j++) {
    EXPECT_EQ(res[j].dist2, 0u);
    EXPECT_EQ(res[j].prim, j);
  }
  // Beside the crowd nothing sits at distance 0: the walk goes on to the far point.
  t.FindNearest(res, 1001, tVector3(0.4f, 0.4f, 0.4f));
  ASSERT_EQ(res.count, 1001u);
  EXPECT_EQ(res[1000].prim, 1000u);
}

TEST(KdSah, EdgeCases) {
  tLogCapture log;
  tKdTree t;
  t.Reset(0);
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr));
  ASSERT_EQ(t.nodes.count, 1u);
  EXPECT_EQ(tKdTree::LeafCount(t.nodes[0]), 0u);

  Filled(t, {{tVector3(0.1f, 0.1f, 0.1f), tVector3(0.9f, 0.9f, 0.9f)}});
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr));
  EXPECT_EQ(t.nodes.count, 1u);  // one primitive of weight 1 never pays for a split

  // All boxes equal and zero-size boxes: built without a fault, every primitive reachable.
  t.Reset(500);
  for (tU32 i = 0; i < 500; i++)
    t.SetPrimitive(i, tVector3(0.5f, 0.5f, 0.5f), tVector3(i % 2 ? 0.5f : 0.6f, 0.6f, 0.6f),
                   i % 3 ? 0.0f : -1.0f);
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr));
  ExpectAllPrimitivesReachable(t);
  ASSERT_TRUE(tKdTreeGeneratorSimple::Generate(t, 64, 4));
  ExpectAllPrimitivesReachable(t);
}

TEST(KdSah, SplitSidesForTouchingAndPlanarPrimitives) {
  // Two clusters far apart force a split between them; a primitive ending at the split goes
  // left, one starting there goes right, and a planar one lies on exactly one side.
  tKdTree t;
  t.Reset(41);
  tU32 i = 0;
  for (; i < 20; i++) t.SetPrimitive(i, tVector3(0.0f, 0, 0), tVector3(0.1f, 0.1f, 0.1f), 1.0f);
  for (; i < 40; i++) t.SetPrimitive(i, tVector3(0.9f, 0.9f, 0.9f), tVector3(1, 1, 1), 1.0f);
  t.SetPrimitive(40, tVector3(0.5f, 0.5f, 0.5f), tVector3(0.5f, 0.6f, 0.6f), 1.0f);
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr));
  ASSERT_FALSE(tKdTree::IsLeaf(t.nodes[0]));
  std::vector<int> seen(41, 0);
  for (tU32 k = 0; k < t.leafPrims.count; k++) seen[t.leafPrims[k]]++;
  EXPECT_EQ(seen[40], 1);  // the planar primitive is not duplicated
}

// Keeps only the copies that reach the cube's lower x face: every right-hand copy goes.
bool ClipAwayRight(const tKdTree&, tU32, tVector3& lo, tVector3&) { return lo.x <= 0.0f; }

TEST(KdSah, ClipCallbackDropsASide) {
  // Two slabs at the ends of x make x the only useful split axis; a long primitive along x
  // straddles those splits.
  tKdTree t;
  t.Reset(41);
  for (tU32 i = 0; i < 20; i++)
    t.SetPrimitive(i, tVector3(0.0f, 0.0f, 0.0f), tVector3(0.05f, 1.0f, 1.0f), 1.0f);
  for (tU32 i = 20; i < 40; i++)
    t.SetPrimitive(i, tVector3(0.95f, 0.0f, 0.0f), tVector3(1, 1, 1), 1.0f);
  t.SetPrimitive(40, tVector3(0.0f, 0.4f, 0.4f), tVector3(1.0f, 0.6f, 0.6f), 1.0f);
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr));
  int withoutClip = 0;
  for (tU32 k = 0; k < t.leafPrims.count; k++) withoutClip += t.leafPrims[k] == 40;
  ASSERT_TRUE(tKdTreeGeneratorSah::Generate(t, 64, 0, &ClipAwayRight));
  int withClip = 0;
  for (tU32 k = 0; k < t.leafPrims.count; k++) withClip += t.leafPrims[k] == 40;
  EXPECT_GE(withoutClip, 2);
  EXPECT_EQ(withClip, 1);
}

// Triangles' boxes: a closed sphere mesh (many shared edges, long thin triangles near the
// poles) or a soup of small random triangles.
void TriangleBoxes(tKdTree& t, tU32 n, bool sphere, tU32 seed) {
  tRandom r(seed);
  t.Reset(n);
  const tU32 rings = tU32(std::sqrt(n / 2.0)) + 2;
  for (tU32 i = 0; i < n; i++) {
    tVector3 c[3];
    if (sphere) {
      const tU32 quad = i / 2, ring = quad / rings, seg = quad % rings;
      auto at = [&](tU32 a, tU32 b) {
        const float th = 3.14159265f * float(a) / float(rings), ph = 6.2831853f * float(b) / rings;
        return tVector3(0.5f + 0.45f * std::sin(th) * std::cos(ph), 0.5f + 0.45f * std::cos(th),
                        0.5f + 0.45f * std::sin(th) * std::sin(ph));
      };
      c[0] = at(ring, seg);
      c[1] = i % 2 ? at(ring + 1, seg + 1) : at(ring + 1, seg);
      c[2] = i % 2 ? at(ring, seg + 1) : at(ring + 1, seg + 1);
    } else {
      tVector3 m(r.NextFloat() * 0.96f + 0.02f, r.NextFloat() * 0.96f + 0.02f,
                 r.NextFloat() * 0.96f + 0.02f);
      for (tVector3& v : c)
        v = tVector3(m.x + r.NextFloat(-0.02f, 0.02f), m.y + r.NextFloat(-0.02f, 0.02f),
                     m.z + r.NextFloat(-0.02f, 0.02f));
    }
    tVector3 lo(std::min({c[0].x, c[1].x, c[2].x}), std::min({c[0].y, c[1].y, c[2].y}),
                std::min({c[0].z, c[1].z, c[2].z}));
    tVector3 hi(std::max({c[0].x, c[1].x, c[2].x}), std::max({c[0].y, c[1].y, c[2].y}),
                std::max({c[0].z, c[1].z, c[2].z}));
    t.SetPrimitive(i, lo, hi, 0.5f + r.NextFloat());
  }
}

// Shrinks every clipped copy to its lower half along x and drops those starting past 0.9: a
// callback that changes the events, so the threads' copies of them must agree too.
bool ClipHalfX(const tKdTree&, tU32, tVector3& lo, tVector3& hi) {
  if (lo.x > 0.9f) return false;
  hi.x = lo.x + (hi.x - lo.x) * 0.5f;
  return true;
}

template <class T>
bool SameBytes(const tArray<T>& a, const tArray<T>& b) {
  return a.count == b.count &&
         (a.count == 0 || std::memcmp(a.Data(), b.Data(), a.count * sizeof(T)) == 0);
}

TEST(KdSah, EveryThreadCountBuildsTheSameTreeAndLog) {
  struct Case {
    const char* name;
    int input;  // 0 sphere mesh, 1 triangle soup, 2 random boxes
    tU32 count, maxDepth;
    tU64 minPrims;
    tKdClipCallback clip;
  };
  const Case cases[] = {
      // 20,000 primitives are enough for the axes of the top nodes to run on threads too.
      {"sphere", 0, 20000, 64, 0, nullptr},     {"soup", 1, 20000, 64, 0, nullptr},
      {"soup min 8", 1, 10000, 64, 8, nullptr}, {"boxes clipped", 2, 8000, 64, 0, &ClipHalfX},
      {"soup shallow", 1, 8000, 9, 0, nullptr},  // many depth warnings
  };
  for (const Case& c : cases) {
    tKdTree one, many;
    for (tKdTree* t : {&one, &many}) {
      if (c.input == 2)
        RandomBoxes(*t, c.count, 8, 0.05f);
      else
        TriangleBoxes(*t, c.count, c.input == 0, 4);
    }
    std::vector<std::string> oneLog;
    {
      tLogCapture log;
      ASSERT_TRUE(tKdTreeGeneratorSah::Generate(one, c.maxDepth, c.minPrims, c.clip, 1)) << c.name;
      oneLog = log.lines;
    }
    EXPECT_GT(one.nodes.count, 1000u) << c.name;
    for (tU32 threads : {2u, 3u, 8u, 0u}) {
      tLogCapture log;
      ASSERT_TRUE(tKdTreeGeneratorSah::Generate(many, c.maxDepth, c.minPrims, c.clip, threads))
          << c.name;
      EXPECT_TRUE(SameBytes(one.nodes, many.nodes)) << c.name << " threads " << threads;
      EXPECT_TRUE(SameBytes(one.leaves, many.leaves)) << c.name << " threads " << threads;
      EXPECT_TRUE(SameBytes(one.leafPrims, many.leafPrims)) << c.name << " threads " << threads;
      EXPECT_EQ(log.lines, oneLog) << c.name << " threads " << threads;
    }
    if (c.maxDepth < 64) {
      EXPECT_GT(oneLog.size(), 10u) << c.name;
    }
  }
}

// A limit met while building on several threads logs exactly what one thread logs, once.
TEST(KdSah, LimitOnSeveralThreadsLogsAsOneThread) {
  tKdTree t;
  const tU32 n = 1u << 20;  // one leaf of them all is one more than a leaf holds
  t.Reset(n);
  for (tU32 i = 0; i < n; i++)
    t.SetPrimitive(i, tVector3(0.5f, 0.5f, 0.5f), tVector3(0.5f, 0.5f, 0.5f), 1);
  std::vector<std::string> oneLog;
  {
    tLogCapture log;
    EXPECT_FALSE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr, 1));
    oneLog = log.lines;
  }
  ASSERT_EQ(oneLog.size(), 1u);
  tLogCapture log;
  EXPECT_FALSE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr, 8));
  EXPECT_EQ(log.lines, oneLog);
  EXPECT_EQ(t.nodes.count, 0u);
}

TEST(KdBuilders, MaxDepthWarningAndLimits) {
  tLogCapture log;
  tKdTree t;
  RandomBoxes(t, 2000, 5, 0.01f);
  ASSERT_TRUE(tKdTreeGeneratorSimple::Generate(t, 2, 1));
  EXPECT_EQ(log.Count("WARNING: max depth almost reached"), 2);  // both nodes at depth 1
  log.lines.clear();
  EXPECT_FALSE(tKdTreeGeneratorSah::Generate(t, 1000, 0, nullptr));
  EXPECT_EQ(t.nodes.count, 0u);
  EXPECT_FALSE(log.lines.empty());
  t.Reset((1u << 20) + 1);
  EXPECT_FALSE(tKdTreeGeneratorSah::Generate(t, 64, 0, nullptr));
}

TEST(KdSimple, LeavesForIdenticalPointsAndTinyCells) {
  tKdTree t;
  t.Reset(50);
  for (tU32 i = 0; i < 50; i++)
    t.SetPrimitive(i, tVector3(0.3f, 0.3f, 0.3f), tVector3(0.3f, 0.3f, 0.3f), 1);
  ASSERT_TRUE(tKdTreeGeneratorSimple::Generate(t, 64, 4));
  EXPECT_EQ(t.nodes.count, 1u);  // identical points never split
  RandomBoxes(t, 6, 3, 0.2f);
  ASSERT_TRUE(tKdTreeGeneratorSimple::Generate(t, 64, 8));
  EXPECT_EQ(t.nodes.count, 1u);  // n <= leaf size
}

}  // namespace
