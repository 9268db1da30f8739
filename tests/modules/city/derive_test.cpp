/*
 * Compiles small building grammars from text, derives shape trees and checks their counts, names,
 * scopes, random draws and size limit. Many tests build a Derived, which compiles and derives in
 * its constructor, and then walk the roots in its shapes array. Others drive tBuildingGrammar
 * directly, so that they can set its random state or budget before the draws. An expanded shape
 * has unexpanded at 0 and its successors in children. The caller owns the roots, and deleting a
 * root frees its tree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/random.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

// The counts expected below follow by division: 12 / 3 = 4 floors per facade, and 10 / 2 = 5 or 8
// / 2 = 4 tiles per floor. A 10 wide facade therefore has 20 instances and an 8 wide one 16,
// together 72.
const char* const kFacadeGrammar =
    "axiom:NULL->S(10,12,8);ExtractFacades(){Facade}\n"
    "Facade:NULL->RepeatY(3){Floor}\n"
    "Floor:NULL->RepeatX(2){Tile}\n"
    "Tile:NULL->I(0)";

// The tree as one line per shape, depth first: name, flag, scope.
std::string Describe(const CgaShape* root) {
  // The depth of the size and the height of the position are left out, so trees that differ just
  // there compare equal.
  std::string out;
  CgaVisitShapes(root, [&out](const CgaShape* s) {
    out += std::string(s->name) + " " + std::to_string(s->unexpanded) + " " +
           std::to_string(s->scope.size.x) + "," + std::to_string(s->scope.size.y) + " " +
           std::to_string(s->scope.position.x) + "," + std::to_string(s->scope.position.z) + "|";
  });
  return out;
}

// Derive runs even when Compile returned false, so a test that relies on the grammar must check ok
// first. The destructor deletes the roots, so a copy would delete them twice.
struct Derived {
  Derived(const char* text, tI32 seed = 0,
          const tArray<tArray<tBuildingFootprintEdge*>*>* footprints = nullptr) {
    ok = g.Compile(text, nullptr, 0);
    g.Derive(seed, shapes, 0, footprints);
  }
  ~Derived() {
    for (CgaShape* s : shapes) delete s;
  }
  tBuildingGrammar g;
  tArray<CgaShape*> shapes;
  bool ok;
};

TEST(Derive, FacadeGrammarCounts) {
  Derived d(kFacadeGrammar);
  ASSERT_TRUE(d.ok);
  ASSERT_EQ(d.shapes.count, 1u);
  const CgaShape* axiom = d.shapes[0];
  EXPECT_EQ(axiom->unexpanded, 0);
  ASSERT_EQ(axiom->children.count, 4u);
  tU32 floors = 0, instances = 0;
  const tU32 perFacade[4] = {20, 16, 16, 20};
  for (tU32 f = 0; f < 4; f++) {
    const CgaShape* facade = axiom->children[f];
    EXPECT_STREQ(facade->name, "Facade");
    ASSERT_EQ(facade->children.count, 4u);
    tU32 here = 0;
    for (const CgaShape* floor : facade->children) {
      EXPECT_NEAR(floor->scope.size.y, 3, 1e-5f);
      floors++;
      for (const CgaShape* tile : floor->children) {
        ASSERT_EQ(tile->children.count, 1u);
        const CgaShape* inst = tile->children[0];
        EXPECT_EQ(inst->name[0], 0);
        EXPECT_EQ(inst->children.count, 0u);
        EXPECT_EQ(inst->unexpanded, 1) << "no rule has the empty name";
        here++;
      }
    }
    EXPECT_EQ(here, perFacade[f]) << "facade " << f;
    instances += here;
  }
  EXPECT_EQ(floors, 16u);
  EXPECT_EQ(instances, 72u);
  tU32 nodes = 0;
  CgaShape::CountNodes(axiom, nodes);
  EXPECT_EQ(nodes, 1u + 4 + 16 + 72 + 72);
}

TEST(Derive, BreadthFirstOrder) {
  // The expansion order shows in the draws: a rule that takes the random state's value per
  // shape would differ, so record the order through the occlusion insertions instead: every
  // child is made when its parent expands.
  Derived d("axiom:NULL->A;B\nA:NULL->C\nB:NULL->D;E\nC:NULL->F");
  ASSERT_TRUE(d.ok);
  const CgaShape* axiom = d.shapes[0];
  ASSERT_EQ(axiom->children.count, 2u);
  const CgaShape* a = axiom->children[0];
  const CgaShape* b = axiom->children[1];
  EXPECT_STREQ(a->name, "A");
  EXPECT_STREQ(b->name, "B");
  ASSERT_EQ(a->children.count, 1u);
  EXPECT_STREQ(a->children[0]->name, "C");
  ASSERT_EQ(a->children[0]->children.count, 1u);
  EXPECT_STREQ(a->children[0]->children[0]->name, "F");
  EXPECT_EQ(b->children.count, 2u);
  EXPECT_EQ(b->children[0]->unexpanded, 1) << "no rule named D";
  // Breadth first: axiom, A, B, C, D, E, F draw in that order, so with rules of weight 0.5
  // the outcome per shape follows the state sequence from seed + 1.
  Derived w("axiom:NULL->A;B~0.999\nA:NULL->C~0.5\nB:NULL->D~0.5\nC:NULL->E~0.5", 7);
  // Seed 7 starts at state 8. The first step gives 8 * 16807 = 134456, about 0.006 on the scale of
  // 100, so the axiom expands and A and B exist. The next draws are about 5.2 for A, 4.5 for B and
  // 66.9 for C: A and B expand, C does not.
  tU32 state = 8;
  std::vector<bool> draws;
  for (int i = 0; i < 4; i++) {
    state = tParkMillerStep(state);
    draws.push_back(tF32(state) * (1.0f / 2147483648.0f) * 100.0f < 50.0f);
  }
  const CgaShape* wa = w.shapes[0]->children[0];
  const CgaShape* wb = w.shapes[0]->children[1];
  EXPECT_EQ(wa->unexpanded == 0, draws[1]);
  EXPECT_EQ(wb->unexpanded == 0, draws[2]);
  // The fourth draw belongs to C only if A has expanded; otherwise D could be next in the queue.
  if (draws[1]) {
    EXPECT_EQ(wa->children[0]->unexpanded == 0, draws[3]);
  }
}

// Records 1 and 3 of the five are flagged, so the roots stand at x = 10 and 30, in list order. The
// expected centre of 31 is position 30 plus half of size 2.
TEST(Derive, AxiomsFromFlaggedFootprints) {
  tBuildingFootprintEdge edges[5];
  tArray<tBuildingFootprintEdge*> list;
  for (tI32 i = 0; i < 5; i++) {
    edges[i].scope = ScopeAt(tF32(i) * 10, 0, 0, 2, 2, 2);
    edges[i].scope.centre = tVector3(0, 0, 0);  // recomputed by the derivation
    edges[i].use = i == 1 || i == 3;
    list.Append(&edges[i]);
  }
  tArray<tArray<tBuildingFootprintEdge*>*> lists;
  lists.Append(&list);
  Derived d("axiom:NULL->I(0)", 0, &lists);
  ASSERT_EQ(d.shapes.count, 2u);
  EXPECT_FLOAT_EQ(d.shapes[0]->scope.position.x, 10);
  EXPECT_FLOAT_EQ(d.shapes[1]->scope.position.x, 30);
  EXPECT_FLOAT_EQ(d.shapes[1]->scope.centre.x, 31);
  EXPECT_FLOAT_EQ(d.shapes[1]->uvScope.position.x, 30);
  EXPECT_EQ(d.shapes[0]->children.count, 1u);

  for (tBuildingFootprintEdge& e : edges) e.use = 0;
  Derived none("axiom:NULL->I(0)", 0, &lists);
  ASSERT_EQ(none.shapes.count, 1u) << "no flagged record gives the default scope";
  EXPECT_FLOAT_EQ(none.shapes[0]->scope.size.x, 1);
  EXPECT_FLOAT_EQ(none.shapes[0]->scope.position.x, 0);
}

TEST(Derive, WithoutAxiomRuleTheAxiomStaysUnexpanded) {
  Derived d("A:NULL->B");
  ASSERT_EQ(d.shapes.count, 1u);
  EXPECT_STREQ(d.shapes[0]->name, "axiom");
  EXPECT_EQ(d.shapes[0]->unexpanded, 1);
  EXPECT_EQ(d.shapes[0]->children.count, 0u);
}

TEST(Derive, SeedDeterminesTheTree) {
  const char* text =
      "var:h=1|4;\naxiom:NULL->S(20,10,20);RepeatX(h){A}\nA:NULL->X~0.5\nA:NULL->Y(h)~0.5";
  // Seed -1 would give the state seed + 1 = 0, which multiplication can never leave. It is
  // expected to give the tree of seed 0 instead.
  Derived a(text, 5), b(text, 5), c(text, 6), m(text, -1), z(text, 0);
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(Describe(a.shapes[0]), Describe(b.shapes[0]));
  EXPECT_NE(Describe(a.shapes[0]), Describe(c.shapes[0]));
  EXPECT_EQ(Describe(m.shapes[0]), Describe(z.shapes[0]));
  // Deriving again into the same array replaces the old trees.
  a.g.Derive(5, a.shapes, 0, nullptr);
  ASSERT_EQ(a.shapes.count, 1u);
  EXPECT_EQ(Describe(a.shapes[0]), Describe(b.shapes[0]));
}

TEST(Derive, WeightsActAsProbabilities) {
  Derived d("axiom:NULL->S(10000,1,1);RepeatX(1){A}\nA:NULL->X~0.5");
  ASSERT_EQ(d.shapes[0]->children.count, 10000u);
  tU32 unexpanded = 0;
  // The flag is 0 or 1, so the sum counts the shapes whose draw missed the rule. For 10000 draws
  // the standard deviation of the share is 0.005, a quarter of the tolerance.
  for (const CgaShape* a : d.shapes[0]->children) unexpanded += a->unexpanded;
  EXPECT_NEAR(tF32(unexpanded) / 10000, 0.5f, 0.02f);
}

TEST(ChooseRule, DrawsOncePerShapeAndStaysBelowOneHundred) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("A:NULL->X~1", nullptr, 0));
  CgaShape other;
  tStrCopy(other.name, "Q");
  g.randomState = 1;
  EXPECT_EQ(g.ChooseRule(&other), nullptr);
  EXPECT_EQ(g.randomState, tParkMillerStep(1)) << "a draw also without a matching rule";
  // The state before 2^31 - 2 (the largest one): 16807 * prev = 2^31 - 2 (mod 2^31 - 1).
  const tU64 m = 2147483647ull;
  // m is prime, so by Fermat's little theorem 16807^(m - 2) is the inverse of 16807 modulo m. The
  // loop builds it by repeated squaring; the factors stay below 2^31, so the products fit in 64
  // bits.
  tU64 inverse = 1, base = 16807, e = m - 2;
  for (; e; e >>= 1, base = base * base % m)
    if (e & 1) inverse = inverse * base % m;
  const tU32 previous = tU32((m - 1) * inverse % m);
  ASSERT_EQ(tParkMillerStep(previous), 2147483646u);
  CgaShape a;
  tStrCopy(a.name, "A");
  // The next state, 2147483646, rounds to 2^31 as a tF32. Scaled plainly it would be exactly 100,
  // and a strict comparison with a weight of 100 would reject the rule.
  g.randomState = previous;
  EXPECT_EQ(g.ChooseRule(&a), g.rules[0]) << "a rule of weight 1 is always chosen";
}

TEST(Derive, ShapeBudgetEndsRunawayGrammars) {
  // The first grammar doubles its shapes per generation without end. The second asks one RepeatX
  // for a huge number of children, so the limit must also hold inside a single operation. The root
  // counts towards the 5000.
  const char* texts[] = {"A:NULL->A;A\naxiom:NULL->A",
                         "axiom:NULL->S(10,1,1);RepeatX(1/1000000000000000000000000000000){A}"};
  for (const char* text : texts) {
    LogLines log;
    tBuildingGrammar g;
    ASSERT_TRUE(g.Compile(text, nullptr, 0));
    g.shapeBudget = 5000;
    tArray<CgaShape*> shapes;
    g.Derive(0, shapes, 0, nullptr);
    tU32 nodes = 0;
    CgaShape::CountNodes(shapes[0], nodes);
    EXPECT_EQ(nodes, 5000u) << text;
    ASSERT_EQ(log.lines.size(), 1u) << text;
    EXPECT_NE(log.lines[0].find("5000"), std::string::npos) << log.lines[0];
    delete shapes[0];
  }
}

// One child per shape makes a single chain as deep as the budget is large, which CountNodes has to
// walk as well.
TEST(Derive, ChainAsDeepAsTheBudget) {
  LogLines log;
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("axiom:NULL->A\nA:NULL->A", nullptr, 0));
  tArray<CgaShape*> shapes;
  g.Derive(0, shapes, 0, nullptr);
  EXPECT_EQ(g.shapesMade, kCgaShapeBudget);
  tU32 nodes = 0;
  CgaShape::CountNodes(shapes[0], nodes);
  EXPECT_EQ(nodes, kCgaShapeBudget);
  EXPECT_EQ(log.lines.size(), 1u);
  delete shapes[0];  // iterative: a recursive destructor would overflow the stack here
}

}  // namespace
