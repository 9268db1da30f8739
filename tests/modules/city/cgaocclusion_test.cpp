/*
 * Checks the box overlap tests and the octree that answers occlusion queries with them. The
 * general box test and the shortcut for an axis-aligned first box are held against a table and
 * against each other. The tree tests insert shapes and look at how the root grows, when leaves
 * split and where both stop, and finally compare queries with a plain scan over the shapes. In
 * these answers 0 means that something overlaps and 2 means that nothing does. The tree only
 * refers to shapes, so they have to outlive its use.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "math/quat.hpp"
#include "modules/city/buildinggen/cgaocclusion.hpp"
#include "modules/city/buildinggen/cgashape.hpp"
#include "system/random.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

TEST(CgaOverlap, BoxPairs) {
  CgaScope turned = ScopeAt(3, 0, 0, 2, 1, 2);
  const tF32 h = std::sqrt(0.5f);
  turned.axisX = tVector3(h, 0, -h);  // 45 degrees about Y
  turned.axisZ = tVector3(h, 0, h);
  // The centre is stored, so it must be refreshed once the axes change. Here it becomes about
  // (4.414, 0.5, 0), and the box spans x from 3 to 5.83 and z from -1.41 to 1.41.
  turned.UpdateCentre();
  struct Case {
    const char* what;
    CgaScope a, b;
    tI32 overlaps;
  } cases[] = {
      {"face to face", ScopeAt(0, 0, 0), ScopeAt(1, 0, 0), 0},
      {"0.001 apart", ScopeAt(0, 0, 0), ScopeAt(1.001f, 0, 0), 2},
      {"0.001 apart above", ScopeAt(0, 0, 0), ScopeAt(0, 1.001f, 0), 2},
      {"edge to edge", ScopeAt(0, 0, 0), ScopeAt(1, 1, 0), 0},
      {"contained", ScopeAt(0, 0, 0, 10, 10, 10), ScopeAt(4, 4, 4), 0},
      {"far", ScopeAt(0, 0, 0), ScopeAt(50, 50, 50), 2},
      // The boxes overlap on every world axis; only the turned box's own X axis separates.
      {"turned, apart", ScopeAt(0, 0, 1, 3.5f, 1, 1), turned, 2},
      {"turned, reaching", ScopeAt(0, 0, 0, 3.2f, 1, 1), turned, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CgaScope::Overlaps(c.a, c.b), c.overlaps) << c.what;
    EXPECT_EQ(CgaScope::Overlaps(c.b, c.a), c.overlaps) << c.what << ", swapped";
    // Every first box here is axis-aligned.
    const tVector3 axes[3] = {c.b.axisX, c.b.axisY, c.b.axisZ};
    // This function takes half sizes and returns true for an overlap, whereas Overlaps returns 0
    // for one.
    EXPECT_EQ(CgaAabbObbOverlap(c.a.centre, c.a.size * 0.5f, c.b.centre, axes, c.b.size * 0.5f),
              c.overlaps == 0)
        << c.what << ", axis-aligned first";
  }
}

// With the first box's axes the world's, the shortcut answers as the general test does: on
// random turned boxes near, touching and apart.
TEST(CgaOverlap, AxisAlignedFirstBoxAnswersAsTheGeneralTest) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> U(-1, 1), S(0, 2);
  const tVector3 world[3] = {tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 0, 1)};
  int overlapping = 0;
  for (int i = 0; i < 20000; i++) {
    const tVector3 ca(U(rng), U(rng), U(rng)), ha(S(rng), S(rng), S(rng));
    // Adding 2 keeps the z component between 1 and 3, so the vector to normalise can never be
    // zero.
    const tQuat q(tVector3(U(rng), U(rng), U(rng) + 2).Normalized(), 3.2f * U(rng));
    const tVector3 axes[3] = {q.Rotate(world[0]), q.Rotate(world[1]), q.Rotate(world[2])};
    // Every eighth pair keeps B axis-aligned and face to face with A.
    const bool aligned = i % 8 == 0;
    const tVector3 hb(S(rng), S(rng), S(rng));
    // B's centre lies ha.x + hb.x away in the aligned case, which is exact contact, where rounding
    // could make the two tests disagree. Otherwise it lies within 4 of the origin on each axis,
    // which gives near and distant pairs.
    const tVector3 cb =
        aligned ? ca + tVector3(ha.x + hb.x, 0, 0) : tVector3(U(rng), U(rng), U(rng)) * 4;
    const tVector3(&b)[3] = aligned ? world : axes;
    const bool general = CgaObbOverlap(ca, world, ha, cb, b, hb);
    EXPECT_EQ(CgaAabbObbOverlap(ca, ha, cb, b, hb), general) << i;
    overlapping += general;
  }
  // Both answers have to be common in the sample, or the agreement above would say little.
  EXPECT_GT(overlapping, 2000);
  EXPECT_LT(overlapping, 18000);
}

// Shapes owned by the test; the tree only refers to them.
class Tree : public ::testing::Test {
 protected:
  ~Tree() override {
    for (CgaShape* s : shapes) delete s;
  }
  CgaShape* Make(const CgaScope& scope, CgaShape* parent = nullptr) {
    CgaShape* s = new CgaShape;
    s->scope = scope;
    // Only the upward link is set. If the shape were also listed in its parent's children,
    // deleting the parent would free it and the destructor would free it again.
    s->parent = parent;
    shapes.push_back(s);
    return s;
  }
  CgaShape* Add(const CgaScope& scope, CgaShape* parent = nullptr) {
    CgaShape* s = Make(scope, parent);
    EXPECT_TRUE(tree.Insert(s));
    return s;
  }
  // Counts the levels below n, so a lone leaf has depth 0. deepestCount receives the shape count
  // of the first leaf found at the greatest depth.
  static tI32 Depth(const CgaOcclusionNode* n, tU32* deepestCount = nullptr) {
    if (n->IsLeaf()) {
      if (deepestCount) *deepestCount = n->shapes.count;
      return 0;
    }
    tI32 best = 0;
    for (const CgaOcclusionNode* c : n->children) {
      tU32 count = 0;
      tI32 d = Depth(c, &count) + 1;
      if (d > best) {
        best = d;
        if (deepestCount) *deepestCount = count;
      }
    }
    return best;
  }
  // The answer without a tree: every shape made so far, in order.
  tI32 BruteForce(const CgaShape* shape, bool parentCheck, bool rootCheck) const {
    for (const CgaShape* p : shapes) {
      if (p == shape) continue;
      bool ancestor = false;
      // Every ancestor up to the root is exempt when the parent check is off, not only the direct
      // parent.
      for (const CgaShape* a = shape->parent; a; a = a->parent) ancestor |= a == p;
      if (!parentCheck && ancestor) continue;
      // A root here is any shape without a parent, so a test can have many of them.
      if (!rootCheck && !p->parent) continue;
      if (CgaScope::Overlaps(p->scope, shape->scope) == 0) return 0;
    }
    return 2;
  }

  CgaOcclusionTree tree;
  std::vector<CgaShape*> shapes;
};

TEST_F(Tree, AFarShapeGrowsTheRootByDoubling) {
  Add(ScopeAt(500, 0, 0));
  // The root starts 200 wide. One doubling takes x to 300, the second to 700, which is the first
  // to reach the shape at 500.
  EXPECT_EQ(tree.growthCount, 2u);
  EXPECT_EQ(tree.root->min, tVector3(-100, -700, -700));
  EXPECT_EQ(tree.root->max, tVector3(700, 100, 100));
  // The first root is the octant at the low x end and the high y and z ends.
  const CgaOcclusionNode* first = tree.root->children[6]->children[6];
  EXPECT_EQ(first->min, tVector3(-100, -100, -100));
  EXPECT_EQ(first->max, tVector3(100, 100, 100));
  // Each growth adds a new root and seven siblings for the old one: 1 + 2 * 8 = 17.
  EXPECT_EQ(tree.nodeCount, 17u);
  // A listed shape does not occlude itself, so a shape alone in the tree gets 2.
  EXPECT_EQ(tree.root->Query(shapes[0], true, true), 2);
  tree.Reset();
  EXPECT_TRUE(tree.root->IsLeaf());
  EXPECT_EQ(tree.root->min, tVector3(-100, -100, -100));
  EXPECT_EQ(tree.root->max, tVector3(100, 100, 100));
  EXPECT_EQ(tree.nodeCount, 1u);
}

TEST_F(Tree, TheHundredFiftyFirstShapeSplitsALeaf) {
  for (int i = 0; i < 150; i++) Add(ScopeAt(-90.0f + i, 0, 0, 0.5f, 0.5f, 0.5f));
  EXPECT_TRUE(tree.root->IsLeaf());
  EXPECT_EQ(tree.root->shapes.count, 150u);
  Add(ScopeAt(60, 50, 50, 0.5f, 0.5f, 0.5f));
  ASSERT_FALSE(tree.root->IsLeaf());
  EXPECT_EQ(tree.root->shapes.count, 0u);
  EXPECT_EQ(tree.nodeCount, 9u);
  tU32 listed = 0;
  for (const CgaOcclusionNode* c : tree.root->children) listed += c->shapes.count;
  // A box reaching into several octants is listed in each of them. The row touches the planes y =
  // 0 and z = 0 that divide the root, so the sum may exceed 151.
  EXPECT_GE(listed, 151u);
}

// The 400 boxes share one place and cannot be told apart, so only the depth limit ends the
// splitting. A node at depth 14 may still split, which puts the deepest leaf at 15. Its cell is
// 200 / 2^15, about 0.006 wide, and still holds them all.
TEST_F(Tree, NoLeafSplitsBelowDepthFourteen) {
  for (int i = 0; i < 400; i++) Add(ScopeAt(37.1234f, 11.77f, -53.21f, 1e-4f, 1e-4f, 1e-4f));
  tU32 deepest = 0;
  EXPECT_EQ(Depth(tree.root, &deepest), 15);
  EXPECT_EQ(deepest, 400u);
}

TEST_F(Tree, ShapesCoveringTheRootStayWithinTheNodeBudget) {
  // Each box covers the whole root and would be listed in all eight children, so a split would
  // only multiply the lists.
  for (int i = 0; i < 1000; i++) Add(ScopeAt(-100, -100, -100, 200, 200, 200));
  EXPECT_LE(tree.nodeCount, kCgaOcclusionNodeBudget);
  EXPECT_EQ(tree.nodeCount, 1u) << "a split that separates nothing is not made";
  // One small shape more lets a split separate something: the leaf splits at twice its count.
  Add(ScopeAt(10, 10, 10));
  for (int i = 0; i < 1000; i++) Add(ScopeAt(-100, -100, -100, 200, 200, 200));
  EXPECT_GT(tree.nodeCount, 1u);
  EXPECT_LE(tree.nodeCount, kCgaOcclusionNodeBudget);
  CgaShape* probe = Make(ScopeAt(10, 10, 10));
  EXPECT_EQ(tree.root->Query(probe, true, true), 0);
}

TEST_F(Tree, ScopesThatAreNotFiniteAreNeitherListedNorAnswered) {
  Add(ScopeAt(0, 0, 0, 10, 10, 10));
  const tF32 inf = 1.0f / 0.0f;
  CgaShape* infinite = Make(ScopeAt(inf, 0, 0));  // what 'T(1/0,0,0)' makes
  CgaShape* nan = Make(ScopeAt(0, 0, 0));
  // Position and remaining sizes are ordinary, and a finite unit box here would overlap the listed
  // one. The expected 2 therefore comes from the NaN alone.
  nan->scope.size.y = std::nanf("");
  for (CgaShape* s : {infinite, nan}) {
    EXPECT_FALSE(tree.Insert(s));
    EXPECT_EQ(tree.growthCount, 0u);
    EXPECT_EQ(tree.root->shapes.count, 1u);
    EXPECT_EQ(tree.root->Query(s, true, true), 2);
  }
}

// 1e30 is finite but would take more than 90 doublings to reach. Insert gives up at the limit and
// returns false, the root keeps the size it has grown to, and nearby shapes can still be added.
TEST_F(Tree, GrowthIsBounded) {
  CgaShape* far = Make(ScopeAt(1e30f, 0, 0));
  EXPECT_FALSE(tree.Insert(far));
  EXPECT_EQ(tree.growthCount, kCgaMaxRootGrowth);
  EXPECT_EQ(tree.root->Query(far, true, true), 2);
  CgaShape* near = Add(ScopeAt(5, 5, 5));
  EXPECT_EQ(tree.root->Query(near, true, true), 2);
}

TEST_F(Tree, AnswersDoNotDependOnTheTreeShape) {
  tRandom r(7);
  // A cluster dense enough to split deep, a few boxes covering everything so that the
  // budget runs out, and shapes with parents so that both checks matter.
  for (int i = 0; i < 40; i++) Add(ScopeAt(-100, -100, -100, 200, 200, 200));
  std::vector<CgaShape*> made;
  for (int i = 0; i < 1500; i++) {
    // Parents are drawn from the shapes already made, so the chains cannot form a loop. They
    // ignore position, so an ancestor may or may not overlap.
    CgaShape* parent = made.empty() || i % 3 == 0 ? nullptr : made[r.Next() % made.size()];
    CgaScope s = ScopeAt(r.NextFloat(-90, 90), r.NextFloat(-90, 90), r.NextFloat(-20, 20),
                         r.NextFloat(0.1f, 6), r.NextFloat(0.1f, 6), r.NextFloat(0.1f, 6));
    made.push_back(Add(s, parent));
  }
  EXPECT_FALSE(tree.root->IsLeaf());
  int parts = 0;
  for (CgaShape* s : made)
    for (int checks = 0; checks < 4; checks++) {
      // The two low bits run through the four combinations. With the root check on, a parentless
      // cover overlaps every shape and the answer is 0, so the passes with it off are the ones
      // that depend on the smaller shapes.
      const bool parent = checks & 1, root = checks & 2;
      const tI32 answer = tree.root->Query(s, parent, root);
      ASSERT_EQ(answer, BruteForce(s, parent, root));
      parts += answer == 0;
    }
  EXPECT_GT(parts, 100);
}

}  // namespace
