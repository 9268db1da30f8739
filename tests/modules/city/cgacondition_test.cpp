/*
 * Checks how condition texts compile into a CgaCondition and what the compiled condition answers
 * for a shape. The first fixture compiles an empty grammar and one 4 x 12 x 3 shape, and its
 * Compile helper returns the raised message, or an empty string when the text was accepted. The
 * second fixture adds shapes to the grammar's occlusion tree, because occlusion conditions are
 * answered from the shapes around the tested one. A text has to compile before its condition is
 * evaluated, and each compile replaces the one before.
 */
#include <gtest/gtest.h>

#include <string>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

class Conditions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(grammar.Compile("", nullptr, 0));
    shape.scope = ScopeAt(0, 0, 0, 4, 12, 3);
  }
  std::string Compile(const char* text) {
    // Start from a fresh condition, so that options of the last text, such as a target name,
    // cannot show up in this one.
    condition = CgaCondition();
    return RaisedBy([&] { condition.Compile(text, grammar, params); });
  }

  tBuildingGrammar grammar;
  CgaTextParts params = Params({"p"});
  CgaCondition condition;
  CgaShape shape;
};

// With S.X = 4, S.Y = 12 and S.Z = 3, equality has a small tolerance: 12.000001 still equals 12,
// while 12.0001 does not. An empty side counts as 0, so ">-1" asks whether 0 > -1.
TEST_F(Conditions, HoldAtHeightTwelve) {
  struct Case {
    const char* text;
    bool holds;
  } cases[] = {
      {"NULL", true},       {"Shape.Visible(anything)", true},
      {"S.Y>10", true},     {"S.Y>=12", true},
      {"S.Y<=12", true},    {"S.Y==12.000001", true},
      {"S.Y!=12", false},   {"S.Y<12", false},
      {"S.Y>12", false},    {"S.Y!=12.1", true},
      {"S.Y==S.X*3", true}, {">-1", true},
      {"S.X+S.Z<8", true},  {"S.Y==12.0001", false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(c.text), "") << c.text;
    EXPECT_EQ(condition.Evaluate(grammar, &shape), c.holds) << c.text;
  }
}

// The two-character operators must win over their first character: "<=" must not be read as "<"
// followed by "=1".
TEST_F(Conditions, KindsAndOperators) {
  struct Case {
    const char* text;
    tI32 kind;
    const char* op;
  } cases[] = {
      {"NULL", kCgaCondAlways, ""},
      {"Shape.Visible(", kCgaCondVisible, ""},
      {"S.X<=1", kCgaCondCompare, "<="},
      {"S.X<1", kCgaCondCompare, "<"},
      {"S.X>=1", kCgaCondCompare, ">="},
      {"S.X>1", kCgaCondCompare, ">"},
      {"S.X!=1", kCgaCondCompare, "!="},
      {"S.X==1", kCgaCondCompare, "=="},
      {"Shape.Occludes()=\"none\"", kCgaCondOcclusion, ""},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(c.text), "") << c.text;
    EXPECT_EQ(condition.kind, c.kind) << c.text;
    EXPECT_STREQ(condition.op, c.op) << c.text;
  }
}

// Two different operators make the inequality invalid, but the same one twice passes that check:
// in "S.X<S.Y<S.Z" the second "<" is left in a side, where the expression lexer refuses it.
// Occlusion results take a single "=", unlike comparisons.
TEST_F(Conditions, CompileMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"S.Y", "Invalid inequality condition"},
      {"", "Invalid inequality condition"},
      {"a<b>c", "Invalid inequality condition"},
      {"S.X<S.Y<=S.Z", "Invalid inequality condition"},
      {"S.X>=S.Y==S.Z", "Invalid inequality condition"},
      {"S.X=1", "Invalid inequality condition"},
      {"S.X<S.Y<S.Z", "Cannot lex arithmetic expression"},
      {"h>1", "Unknown variable 'h'"},
      {"Shape.Occludes()==\"none\"", "Unknown occlusion result specified"},
      {"Shape.Occludes()", "Unknown occlusion result specified"},
      {"Shape.Occludes()=\"all\"", "Unknown occlusion result specified"},
      {"Shape.Occludes(=\"none\"", "No closing ')' for '('"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.text), c.message) << c.text;
}

TEST_F(Conditions, OcclusionOptions) {
  // The number after "distance" belongs to that option, and the remaining quoted string becomes
  // the target name.
  ASSERT_EQ(Compile("Shape.Occludes(\"noparent\",\"noroot\",\"distance\",2.5,\"Wall\")=\"none\""),
            "");
  EXPECT_EQ(condition.kind, kCgaCondOcclusion);
  EXPECT_EQ(condition.parentCheck, 0);
  EXPECT_EQ(condition.rootCheck, 0);
  EXPECT_EQ(condition.hasDistance, 1);
  EXPECT_FLOAT_EQ(condition.distance, 2.5f);
  EXPECT_STREQ(condition.targetName.c_str(), "Wall");
  EXPECT_EQ(condition.wantedOcclusion, 2);
  // Without options both checks are on again. The wanted results are coded as 0 for part, 1 for
  // full and 2 for none.
  ASSERT_EQ(Compile("Shape.Occludes()=\"full\""), "");
  EXPECT_EQ(condition.wantedOcclusion, 1);
  EXPECT_EQ(condition.parentCheck, 1);
  EXPECT_EQ(condition.rootCheck, 1);
  ASSERT_EQ(Compile("Shape.Occludes()=\"part\""), "");
  EXPECT_EQ(condition.wantedOcclusion, 0);
}

TEST_F(Conditions, ParametersBindToTheShapeArguments) {
  ASSERT_EQ(Compile("p*2>S.X"), "");
  EXPECT_FALSE(condition.Evaluate(grammar, &shape)) << "no argument: the side is 0";
  CgaShapeArg* a = shape.arguments.Append();
  a->value = 3;
  // The name stays empty because p is bound by position: 3 * 2 = 6 exceeds S.X = 4.
  a->name[0] = 0;
  EXPECT_TRUE(condition.Evaluate(grammar, &shape));
}

// An axiom, a child inside it and, where asked, a sibling overlapping the child, all made
// through the tree as a derivation makes them.
class Occlusion : public Conditions {
 protected:
  void SetUp() override {
    Conditions::SetUp();
    axiom = new CgaShape;
    axiom->scope = ScopeAt(0, 0, 0, 10, 10, 10);
    grammar.occlusionTree.Insert(axiom);
    tArray<CgaShapeArg> none;
    child = CgaAddChild(grammar, axiom, "A", ScopeAt(1, 1, 1, 2, 2, 2), none);
  }
  // Destroying a shape frees its subtree, so deleting the axiom also frees the child and the
  // shapes the tests add below it.
  void TearDown() override { delete axiom; }
  bool Holds(const char* text) {
    EXPECT_EQ(Compile(text), "") << text;
    return condition.Evaluate(grammar, child);
  }

  CgaShape* axiom = nullptr;
  CgaShape* child = nullptr;
};

// The child spans 1 to 3 inside the axiom's 0 to 10, and even full containment is answered as
// "part". Here the axiom is both parent and root, so turning off either check removes the only
// overlap.
TEST_F(Occlusion, AChildIsOccludedByItsParentUnlessNoParent) {
  EXPECT_TRUE(Holds("Shape.Occludes()=\"part\""));
  EXPECT_FALSE(Holds("Shape.Occludes()=\"none\""));
  EXPECT_FALSE(Holds("Shape.Occludes()=\"full\""));
  EXPECT_TRUE(Holds("Shape.Occludes(\"noparent\")=\"none\""));
  EXPECT_TRUE(Holds("Shape.Occludes(\"noroot\")=\"none\"")) << "the parent is the axiom";
}

TEST_F(Occlusion, OtherShapesCountWithBothChecksOff) {
  tArray<CgaShapeArg> none;
  CgaShape* apart = CgaAddChild(grammar, axiom, "B", ScopeAt(6, 6, 6), none);
  EXPECT_TRUE(Holds("Shape.Occludes(\"noparent\",\"noroot\")=\"none\""));
  // C spans 2.5 to 3.5 and so cuts into the child's 1 to 3. It is neither an ancestor nor a root,
  // so no option hides it.
  CgaAddChild(grammar, axiom, "C", ScopeAt(2.5f, 2.5f, 2.5f), none);
  EXPECT_TRUE(Holds("Shape.Occludes(\"noparent\",\"noroot\")=\"part\""));
  // A grandchild is not occluded by its grandparent when the parent check is off.
  CgaShape* grand =
      CgaAddChild(grammar, apart, "D", ScopeAt(6.2f, 6.2f, 6.2f, 0.5f, 0.5f, 0.5f), none);
  ASSERT_EQ(Compile("Shape.Occludes(\"noparent\",\"noroot\")=\"none\""), "");
  EXPECT_TRUE(condition.Evaluate(grammar, grand));
  // D lies at 6.2 to 6.7 inside its parent B at 6 to 7. The axiom is still skipped, so only B can
  // give this "part".
  ASSERT_EQ(Compile("Shape.Occludes(\"noroot\")=\"part\""), "");
  EXPECT_TRUE(condition.Evaluate(grammar, grand));
}

}  // namespace
