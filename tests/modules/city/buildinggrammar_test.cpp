/*
 * Checks how grammar text is compiled into rules, variables, inputs and error messages, and how
 * the commands of a compiled rule create child shapes. Most tests are tables of small texts, each
 * compiled by a fresh grammar whose public lists are then inspected. A few compile repeatedly with
 * one grammar on purpose, since each compile must replace the results of the one before. The last
 * test runs commands directly on a hand-made shape, without going through a derivation.
 */
#include <gtest/gtest.h>

#include <string>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opresult.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

TEST(Compile, EmptyTextGivesTheBuiltInsAndNoRule) {
  tBuildingGrammar g;
  EXPECT_TRUE(g.Compile("", nullptr, 0));
  EXPECT_EQ(g.errors.count, 0u);
  EXPECT_EQ(g.rules.count, 0u);
  // A compile starts out with four built-in variables, so a text that declares one of its own
  // gives 5 in the tests below.
  EXPECT_EQ(g.variables.count, 4u);
}

TEST(Compile, Messages) {
  // Both strings exist to break a length limit: a name of 128 characters, and a condition whose
  // right side alone is 260 digits long. They are tried as rule, symbol and variable names and as
  // part of a comparison.
  const std::string name128(128, 'n'), part256 = "A:S.X>" + std::string(260, '1') + "->B";
  struct Case {
    std::string text;
    std::string message;
    tI32 line;
  } cases[] = {
      {"var:h=10", "Bad structure in variable declaration", 1},
      {"var:h=10;\nvar:k", "Bad structure in variable declaration", 2},
      {"var:h=1=2;", "Cannot lex arithmetic expression", 1},
      {"var:h;x=1;", "Bad structure in variable declaration", 1},
      {"var:LOD=1;", "A variable with the same name already exists", 1},
      {"var:S.X=1;", "A variable with the same name already exists", 1},
      {"var:h=1;\nvar:h=2;", "A variable with the same name already exists", 2},
      {"var:index=1;", "Variable name is reserved:", 1},
      {"var:Push=1;", "Variable name is reserved:", 1},
      {"var:a|b=1;", "Invalid random variable declaration", 1},
      {"var:h=1:2|3;", "Invalid random variable declaration", 1},
      {"var:h=g;", "Unknown variable 'g'", 1},
      {"var:h=h;", "Unknown variable 'h'", 1},
      {"priority:99999999999", "Bad priority definition", 1},
      {"priority:2147483648", "Bad priority definition", 1},
      {"priority:-2147483649", "Bad priority definition", 1},
      {"axiom->X", "Line incomplete", 1},
      {"A:NULL", "Line incomplete", 1},
      {"A:B~1", "Line incomplete", 1},
      {"A->B:NULL", "Line incomplete", 1},
      {"C", "Line incomplete", 1},
      {":NULL->B", "Missing rule name.", 1},
      {"(x):NULL->B", "Missing rule name.", 1},
      {"A)x(:NULL->B", "Missing rule name.", 1},
      {"A(x,index):NULL->B", "Illegal parameter name: index", 1},
      {"A(S.Y):NULL->B", "Illegal parameter name: S.Y", 1},
      {"A(x:NULL->B", "No closing ')' for '('", 1},
      {"A:NULL->B(1", "No closing ')' for '('", 1},
      {"A:NULL->B{C", "No closing '}' for '{'", 1},
      {"axiom:->X", "Invalid inequality condition", 1},
      {"A:NULL->(1)", "Expected an identifier.", 1},
      {"A:NULL->B(2*-3)", "Misplaced operator in arithmetic expression", 1},
      {"A:Shape.Occludes()==\"none\"->B", "Unknown occlusion result specified", 1},
      {name128 + ":NULL->B", kCgaNameTooLong, 1},
      {"A:NULL->" + name128, kCgaNameTooLong, 1},
      {"var:" + name128 + "=1;", kCgaNameTooLong, 1},
      {part256, kCgaPartTooLong, 1},
  };
  for (const Case& c : cases) {
    tBuildingGrammar g;
    EXPECT_FALSE(g.Compile(c.text.c_str(), nullptr, 0)) << c.text;
    // This has to stop the test when it fails, because the checks after it read errors[0].
    ASSERT_EQ(g.errors.count, 1u) << c.text;
    EXPECT_EQ(std::string(g.errors[0].message), c.message) << c.text;
    EXPECT_EQ(g.errors[0].line, c.line) << c.text;
  }
}

TEST(Compile, Priorities) {
  // Without a priority line a rule gets 1, but a priority line without a number gives 0. Text
  // after the digits is ignored, so 7x reads as 7. The smallest value is written as -2147483647 -
  // 1 because the literal 2147483648 does not fit an int.
  struct Case {
    const char* text;
    tI32 priority;
  } cases[] = {
      {"priority:7x\nA:NULL->B", 7},
      {"priority:\nA:NULL->B", 0},
      {"priority:-3\nA:NULL->B", -3},
      {"A:NULL->B", 1},
      {"priority:2147483647\nA:NULL->B", 2147483647},
      {"priority:-2147483648\nA:NULL->B", -2147483647 - 1},
      {"priority:-\nA:NULL->B", 0},
  };
  for (const Case& c : cases) {
    tBuildingGrammar g;
    ASSERT_TRUE(g.Compile(c.text, nullptr, 0)) << c.text;
    ASSERT_EQ(g.rules.count, 1u);
    EXPECT_EQ(g.rules[0]->priority, c.priority) << c.text;
  }
}

TEST(Compile, VariableDeclarations) {
  // Two values parted by | or : make a range, and a further :1 adds a step. The constant flag
  // comes from constvar alone and combines with a range. Text after the closing semicolon is
  // ignored.
  struct Case {
    const char* text;
    int hasRange, hasStep, constant;
  } cases[] = {
      {"var:h=10;", 0, 0, 0},        {"var:h=5|10;", 1, 0, 0},   {"var:h=5:10;", 1, 0, 0},
      {"var:h=5|10:1;", 1, 1, 0},    {"constvar:h=1;", 0, 0, 1}, {"constvar:h=0|1;", 1, 0, 1},
      {"var:h=10;ignored", 0, 0, 0},
  };
  for (const Case& c : cases) {
    tBuildingGrammar g;
    ASSERT_TRUE(g.Compile(c.text, nullptr, 0)) << c.text;
    ASSERT_EQ(g.variables.count, 5u);
    CgaVariable* v = g.FindVariable("h");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->hasRange, c.hasRange) << c.text;
    EXPECT_EQ(v->hasStep, c.hasStep) << c.text;
    EXPECT_EQ(v->constant, c.constant) << c.text;
  }
}

TEST(Compile, BarAndColonDeclareTheSameRandomVariable) {
  tBuildingGrammar bar, colon;
  ASSERT_TRUE(bar.Compile("var:h=5|10;", nullptr, 0));
  ASSERT_TRUE(colon.Compile("var:h=5:10;", nullptr, 0));
  CgaScope scope;
  for (int i = 0; i < 20; i++) {
    const tF32 v = bar.FindVariable("h")->Evaluate(bar, scope);
    // The two grammars are evaluated in turn and must agree on each of the 20 draws, so a draw
    // from one must not advance the random sequence of the other.
    EXPECT_EQ(v, colon.FindVariable("h")->Evaluate(colon, scope));
    EXPECT_GE(v, 5);
    EXPECT_LE(v, 10);
  }
}

TEST(Compile, Rules) {
  tBuildingGrammar g;
  ASSERT_TRUE(
      g.Compile("var:h=3;\n"
                "axiom:NULL->X\n"
                "A : NULL -> B ~ 0.25\n"
                "A(x,y):S.Y>x->B;C(1,h,Win,x,,2+y);;D #note\n",
                nullptr, 0));
  ASSERT_EQ(g.rules.count, 3u);
  EXPECT_STREQ(g.rules[0]->name, "axiom");
  EXPECT_EQ(g.rules[0]->condition.kind, kCgaCondAlways);
  EXPECT_EQ(g.rules[0]->weight, 1.0f);
  EXPECT_EQ(g.rules[0]->commands.count, 1u);
  EXPECT_EQ(g.rules[1]->weight, 0.25f);
  const CgaRule* r = g.rules[2];
  EXPECT_EQ(r->condition.kind, kCgaCondCompare);
  // The empty command between the two semicolons is skipped and the note after # is cut off, which
  // leaves B, C and D.
  ASSERT_EQ(r->commands.count, 3u);
  const CgaCmdSymbol* c = static_cast<const CgaCmdSymbol*>(r->commands[1]);
  EXPECT_STREQ(c->name.c_str(), "C");
  // -1 means that C is not a parameter of this rule, so the symbol keeps its literal name.
  EXPECT_EQ(c->parameterIndex, -1);
  // 1 and h are expressions, Win a name, x (a parameter's own name) a name, "" skipped.
  ASSERT_EQ(c->arguments.count, 5u);
  EXPECT_EQ(c->expressions.count, 3u);
  EXPECT_EQ(c->arguments[0].expression, 0);
  EXPECT_EQ(c->arguments[1].expression, 1);
  EXPECT_EQ(c->arguments[2].expression, -1);
  EXPECT_STREQ(c->arguments[2].name, "Win");
  EXPECT_STREQ(c->arguments[3].name, "x");
  // The number indexes the expressions list, not the arguments: the fifth argument is the third
  // expression, since Win and x took no entry there.
  EXPECT_EQ(c->arguments[4].expression, 2);
  EXPECT_STREQ(static_cast<const CgaCmdSymbol*>(r->commands[2])->name.c_str(), "D");
}

TEST(Compile, SymbolNamesAndParameterIndex) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("var:h=1;\nWall:NULL->X\nA(Wall,k):NULL->k;Wall", nullptr, 0));
  struct Case {
    const char* text;
    bool symbol;
  } cases[] = {
      {"Wall", true}, {"Door", true}, {"h", false}, {"index", false}, {"12", false},
      {"S.X", false}, {"a+b", false}, {"", false},  {"2r", true},     {"LOD", false},
  };
  // A name counts as a symbol even when no rule defines it, like Door, or when it starts with a
  // digit, like 2r. Variables, plain numbers and arithmetic do not.
  for (const Case& c : cases) EXPECT_EQ(g.IsSymbolName(c.text), c.symbol) << c.text;
  const CgaRule* r = g.rules[1];
  // k is the second parameter. Wall below resolves to parameter 0 although a rule of that name
  // exists, so parameters take precedence over rules.
  EXPECT_EQ(static_cast<const CgaCmdSymbol*>(r->commands[0])->parameterIndex, 1);
  EXPECT_EQ(static_cast<const CgaCmdSymbol*>(r->commands[1])->parameterIndex, 0);
}

TEST(Compile, ErrorKeepsEarlierLines) {
  tBuildingGrammar g;
  EXPECT_FALSE(g.Compile("A:NULL->B\n\nC", nullptr, 0));
  ASSERT_EQ(g.errors.count, 1u);
  EXPECT_EQ(g.errors[0].line, 2);
  EXPECT_STREQ(g.errors[0].message, "Line incomplete");
  ASSERT_EQ(g.rules.count, 1u);
  EXPECT_STREQ(g.rules[0]->name, "A");
  // A failing declaration or rule adds nothing; what came before stays.
  EXPECT_FALSE(g.Compile("var:a=1;\nA:NULL->B\nvar:a=2;", nullptr, 0));
  EXPECT_EQ(g.errors[0].line, 3);
  EXPECT_EQ(g.variables.count, 5u);
  // The second declaration of a is rejected before it can change anything: the count stays at 4 +
  // 1 and a evaluates to 1, not 2.
  EXPECT_EQ(g.FindVariable("a")->value.Evaluate(g, CgaScope(), nullptr), 1);
  EXPECT_FALSE(g.Compile("A:NULL->B\nC:NULL->D(2+)", nullptr, 0));
  EXPECT_EQ(g.rules.count, 1u);
  // The next compile starts afresh.
  EXPECT_TRUE(g.Compile("var:x=1;", nullptr, 0));
  EXPECT_EQ(g.errors.count, 0u);
  EXPECT_EQ(g.rules.count, 0u);
  EXPECT_EQ(g.variables.count, 5u);
}

TEST(Compile, LineBreaksNumberAlike) {
  for (const char* br : {"\n", "\r", "\r\n", "\n\n", "\r\n\r\n"}) {
    // The faulty declaration lacks its semicolon and comes fourth, after a rule, a comment and a
    // line of blanks. Those two in between are counted, while a doubled break counts once, so the
    // number is 4 for each kind of break.
    const std::string text =
        std::string("A:NULL->B") + br + "# only a comment" + br + "   " + br + "var:h=1" + br;
    tBuildingGrammar g;
    EXPECT_FALSE(g.Compile(text.c_str(), nullptr, 0));
    ASSERT_EQ(g.errors.count, 1u);
    EXPECT_EQ(g.errors[0].line, 4) << "break " << (br[0] == '\n' ? "LF" : "CR");
  }
  tBuildingGrammar g;
  EXPECT_TRUE(g.Compile("var:h=1;\nvar:k=2;", nullptr, 0)) << "the last character is kept";
  EXPECT_NE(g.FindVariable("k"), nullptr);
}

TEST(Compile, InputsKeepTheirSlotIndex) {
  tIOpResult a, c;
  tIOpResult* slots[3] = {&a, nullptr, &c};
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("", slots, 3));
  ASSERT_EQ(g.inputs.count, 2u);
  // Names come from the slot number and not from the position in the list: the empty slot 1 is
  // left out, yet the input after it is still called 2.
  EXPECT_STREQ(g.inputs[0]->name, "0");
  EXPECT_STREQ(g.inputs[1]->name, "2");
  EXPECT_EQ(g.FindInput("2")->editMesh, &c);
  EXPECT_EQ(g.FindInput("2")->sceneData, nullptr);
  EXPECT_EQ(g.FindInput("1"), nullptr);

  // A model input refers to the model's result as its scene data.
  const tOpDescriptor* building = FindOpDescriptor("Model", "Building");
  ASSERT_NE(building, nullptr);
  tOp modelOp(building);
  c.op = &modelOp;
  ASSERT_TRUE(g.Compile("", slots, 3));
  EXPECT_EQ(g.FindInput("2")->sceneData, &c);
  EXPECT_EQ(g.FindInput("2")->editMesh, nullptr);
  EXPECT_EQ(g.FindInput("0")->editMesh, &a);
  // modelOp was declared after c and is destroyed before it, so the pointer is cleared while the
  // op still exists.
  c.op = nullptr;
}

TEST(Compile, ResetsTheOcclusionTree) {
  tBuildingGrammar g;
  CgaShape s;
  // 500 lies outside the starting root, whose max is 100, so inserting this shape forces the tree
  // to grow and the root stops being a leaf. The compile has to undo that.
  s.scope = ScopeAt(500, 0, 0);
  g.occlusionTree.Insert(&s);
  ASSERT_FALSE(g.occlusionTree.root->IsLeaf());
  ASSERT_TRUE(g.Compile("", nullptr, 0));
  EXPECT_TRUE(g.occlusionTree.root->IsLeaf());
  EXPECT_EQ(g.occlusionTree.root->shapes.count, 0u);
  EXPECT_EQ(g.occlusionTree.root->max, tVector3(100, 100, 100));
}

TEST(Commands, ASymbolMakesAChildWithItsArguments) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("var:h=4;\nA(n,k):NULL->k(n*2,Win,h);B", nullptr, 0));
  CgaShape axiom;
  axiom.scope = ScopeAt(0, 0, 0, 3, 5, 7);
  // The first argument becomes n, a bare number 1.5, and the second becomes k, which carries the
  // name Door and the value 0.
  for (tF32 v : {1.5f, 0.0f}) {
    CgaShapeArg* a = axiom.arguments.Append();
    a->value = v;
    tStrCopy(a->name, v == 0 ? "Door" : "");
  }
  for (CgaCommand* c : g.rules[0]->commands) c->Execute(g, &axiom);
  ASSERT_EQ(axiom.children.count, 2u);
  const CgaShape* k = axiom.children[0];
  EXPECT_STREQ(k->name, "Door") << "named by the shape's argument";
  EXPECT_EQ(k->parent, &axiom);
  EXPECT_EQ(k->unexpanded, 1);
  EXPECT_EQ(k->scope.size, tVector3(3, 5, 7));
  ASSERT_EQ(k->arguments.count, 3u);
  // n * 2 is evaluated with the shape's own argument: 1.5 * 2 = 3. Win stays a name, and h is read
  // from the grammar's variable.
  EXPECT_EQ(k->arguments[0].value, 3.0f);
  EXPECT_STREQ(k->arguments[1].name, "Win");
  EXPECT_EQ(k->arguments[2].value, 4.0f);
  EXPECT_STREQ(axiom.children[1]->name, "B");
  // The count is 2 and not 3, as the axiom was never inserted: just the children made by the
  // commands are.
  EXPECT_EQ(g.occlusionTree.root->shapes.count, 2u) << "children enter the occlusion tree";
}

}  // namespace
