/*
 * Checks arithmetic expressions and the grammar variables built from them. A text is compiled into
 * postfix tokens, which are then evaluated on a stack the expression keeps, reading the scope, the
 * level of detail, variables and the shape's arguments. The expression tests share one grammar and
 * shape, and compare results with known values and with EvaluateChecked. The variable tests
 * compile grammars of their own and watch randomState, since a ranged variable advances it on a
 * draw while a cached constant leaves it alone.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

// A grammar with the variable h = 10 and the rule parameters p and q.
class Expressions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(grammar.Compile("var:h=10;", nullptr, 0));
    shape.scope = ScopeAt(0, 0, 0, 8, 12, 3);
    // Arguments bind to parameters by position, so p is 3 and q is 4.
    for (tF32 v : {3.0f, 4.0f}) {
      CgaShapeArg* a = shape.arguments.Append();
      a->value = v;
      a->name[0] = 0;
    }
  }
  std::string Compile(const char* text) {
    return RaisedBy([&] { e.Compile(text, grammar, params); });
  }
  tF32 Value(const char* text) {
    // The message is checked before evaluating, because a failed compile leaves an empty
    // expression that would quietly give 0.
    std::string m = Compile(text);
    EXPECT_EQ(m, "") << text;
    return e.Evaluate(grammar, shape.scope, &shape);
  }

  tBuildingGrammar grammar;
  CgaTextParts params = Params({"p", "q"});
  CgaShape shape;
  CgaExpression e;
};

// The remainder operator binds more loosely than the others: 7%4*2 is 7%8 = 7, and 2+3%4 is 5%4 =
// 1. It groups from the left, so 10%4%3 is 2%3 = 2. Its result takes the sign of the divisor: -7%4
// is 1 and 7%(-4) is -1.
TEST_F(Expressions, Values) {
  struct Case {
    const char* text;
    tF32 value;
  } cases[] = {
      {"2+3*4", 14},
      {"(2+3)*4", 20},
      {"7%4*2", 7},
      {"7%4", 3},
      {"-7%4", 1},
      {"7%(-4)", -1},
      {"-2+5", 3},
      {"-2*3+1", -5},
      {"2*(-3)", -6},
      {"1.5r", 1.5f},
      {"1.5r*2", 3},
      {"S.X/2", 4},
      {"S.Y", 12},
      {"h*2", 20},
      {"p+q", 7},
      {"p(3)", 0},
      {"(*3)", 0},
      {"+()", 0},
      {"", 0},
      {"2.", 2},
      {"8/2/2", 2},
      {"8-2-2", 4},
      {"2+3%4", 1},
      {"10%4%3", 2},
      {"+4", 4},
      {"LOD", 0},
      {"0.25*4", 1},
      {"-(2+3)", -5},
      {"1/0", 1.0f / 0.0f},
      {"p%2", 1},
      {"q%p", 1},
      {"p-q", -1},
      {"p/q", 0.75f},
      {"10/p*q", 13.333333f},
      {"-p%q", 1},
      {"7%p", 1},
      {"h-p*q/2", 4},
      {"2-3-4", -5},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(Value(c.text), c.value) << c.text;
    const tF32 reference = e.EvaluateChecked(grammar, shape.scope, &shape);
    const tF32 fast = e.Evaluate(grammar, shape.scope, &shape);
    // The bits are compared instead of the values, since == would accept 0 for -0 and would refuse
    // two identical NaNs.
    EXPECT_EQ(0, std::memcmp(&reference, &fast, sizeof fast)) << c.text;
  }
  grammar.lod = 3;
  EXPECT_EQ(Value("LOD*2"), 6);
}

// A sign is accepted only at the start or right after an opening brace, so "2*-3" fails although
// "2*(-3)" compiles. A number must begin with a digit and has no exponent form: "1e5" is read as 1
// followed by the name e5. Names stop before an underscore, so "g_2" complains about g, while
// "h_2" gets past the known h and fails at the underscore.
TEST_F(Expressions, CompileMessages) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"2*-3", "Misplaced operator in arithmetic expression"},
      {"*2", "Misplaced operator in arithmetic expression"},
      {"7%-4", "Misplaced operator in arithmetic expression"},
      {"2++3", "Misplaced operator in arithmetic expression"},
      {"2+", "Arithmetic expression is incomplete"},
      {"-", "Arithmetic expression is incomplete"},
      {"2(3)", "Misplaced opening brace in arithmetic expressison"},
      {"h(3)", "Misplaced opening brace in arithmetic expressison"},
      {")", "Misplaced closing brace in arithmetic expression"},
      {"(2+)", "Misplaced closing brace in arithmetic expression"},
      {"(2", "Mismatch of opening and closing braces in arithmetic expression"},
      {"2)", "Mismatch of opening and closing braces in arithmetic expression"},
      {"-()", "Misplaced unary operator"},
      {"h_2", "Cannot lex arithmetic expression"},
      {"g_2", "Unknown variable 'g'"},
      {"height", "Unknown variable 'height'"},
      {".5", "Cannot lex arithmetic expression"},
      {"1e5", "Unknown variable 'e5'"},
      {"2<3", "Cannot lex arithmetic expression"},
  };
  for (const Case& c : cases) EXPECT_EQ(Compile(c.text), c.message) << c.text;
}

TEST_F(Expressions, AFailedCompileLeavesAnEmptyExpression) {
  for (const char* bad : {"2+", "h_2", "(2", "-()"}) {
    // Compile something valid first, so that the empty token list below shows that the failed
    // compile cleared it.
    ASSERT_EQ(Value("2r*3"), 6);
    EXPECT_NE(Compile(bad), "") << bad;
    EXPECT_EQ(e.tokens.count, 0u) << bad;
    EXPECT_EQ(e.relative, 0) << bad;
    EXPECT_EQ(e.Evaluate(grammar, shape.scope, &shape), 0) << bad;
  }
}

// The suffix r marks the expression as relative only when that number is the whole text. Even
// braces around it drop the flag, while the number itself is still used: "1.5r*2" evaluates to 3.
TEST_F(Expressions, RelativeFlagOnlyForOneRelativeNumber) {
  struct Case {
    const char* text;
    int relative;
  } cases[] = {{"1.5r", 1}, {"2r", 1}, {"1.5r*2", 0}, {"(1r)", 0}, {"3", 0}, {"p", 0}};
  for (const Case& c : cases) {
    ASSERT_EQ(Compile(c.text), "") << c.text;
    EXPECT_EQ(e.relative, c.relative) << c.text;
  }
}

TEST_F(Expressions, PostfixOrder) {
  ASSERT_EQ(Compile("-p*2+q"), "");
  std::string postfix;
  for (const CgaToken& t : e.tokens)
    postfix += t.kind == kCgaTokOperator    ? std::string(1, t.op)
               : t.kind == kCgaTokParameter ? "$" + std::to_string(t.index)
                                            : std::to_string(int(t.value));
  // Reads as $0, 2, *, N, $1, +, where N is the unary minus. It comes after the product, so with p
  // = 3 and q = 4 the steps are 3*2 = 6, then -6, then -6+4 = -2.
  EXPECT_EQ(postfix, "$02*N$1+");
}

TEST_F(Expressions, MissingArgumentsMakeTheWholeExpressionZero) {
  ASSERT_EQ(Compile("p+q+100"), "");
  EXPECT_EQ(e.Evaluate(grammar, shape.scope, &shape), 107);
  // Dropping q while keeping p must give 0 and not 103: a missing argument voids the whole sum
  // instead of counting as 0 in its place. A null shape has no arguments at all and gives the
  // same.
  shape.arguments.count = 1;
  EXPECT_EQ(e.Evaluate(grammar, shape.scope, &shape), 0);
  EXPECT_EQ(e.Evaluate(grammar, shape.scope, nullptr), 0);
}

TEST_F(Expressions, StackIsReusedAcrossEvaluations) {
  ASSERT_EQ(Compile("1+2*3-4"), "");
  EXPECT_EQ(e.Evaluate(grammar, shape.scope, &shape), 3);
  // Taken after the first evaluation, which may still have to allocate the stack. From then on the
  // block must stay where it is.
  const void* block = e.stack.data;
  for (int i = 0; i < 10; i++) EXPECT_EQ(e.Evaluate(grammar, shape.scope, &shape), 3);
  EXPECT_EQ(e.stack.data, block);
}

// The range 0|10:3 can give 0, 3, 6 and 9. The upper end 10 is not a multiple of the step and must
// not appear. The generator starts from a fixed state, so the 1000 draws are the same on each run.
TEST(Variables, SteppedRangeGivesOnlyMultiplesOfTheStep) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("var:s=0|10:3;", nullptr, 0));
  CgaVariable* s = g.FindVariable("s");
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->hasRange && s->hasStep && !s->constant);
  std::set<tF32> seen;
  CgaScope scope;
  for (int i = 0; i < 1000; i++) seen.insert(s->Evaluate(g, scope));
  EXPECT_EQ(seen, (std::set<tF32>{0, 3, 6, 9}));
}

// The range is written backwards on purpose: 10|0 has to act like 0|10, giving the scaled draw
// times 10 and not 10 minus that.
TEST(Variables, EachDrawIsOneParkMillerStep) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("var:r=10|0;", nullptr, 0));
  CgaVariable* r = g.FindVariable("r");
  CgaScope scope;
  tRandom reference;  // state 1, as after construction
  for (int i = 0; i < 50; i++) {
    const tF32 v = r->Evaluate(g, scope);
    const tU32 expected = reference.Next();
    ASSERT_EQ(g.randomState, expected);
    EXPECT_FLOAT_EQ(v, tF32(expected) * 4.656613e-10f * 10.0f);
  }
}

TEST(Variables, ConstantsAgreeUntilTheCacheIsEmptied) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("constvar:c=0|10;\nvar:twice=c*2;", nullptr, 0));
  CgaVariable* c = g.FindVariable("c");
  CgaVariable* twice = g.FindVariable("twice");
  CgaScope scope;
  const tF32 first = c->Evaluate(g, scope);
  // Read after the first draw, so the 20 rounds below show that neither c nor twice, which reads
  // c, moves the generator.
  const tU32 state = g.randomState;
  for (int i = 0; i < 20; i++) {
    EXPECT_EQ(c->Evaluate(g, scope), first);
    EXPECT_EQ(twice->Evaluate(g, scope), first * 2);
  }
  EXPECT_EQ(g.randomState, state) << "a cached constant draws nothing";
  g.ClearConstantCache();
  const tF32 second = c->Evaluate(g, scope);
  EXPECT_NE(second, first);
  EXPECT_EQ(g.randomState, tParkMillerStep(state));
}

TEST(Variables, RecompilingEmptiesTheConstantCache) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("constvar:c=0|10;", nullptr, 0));
  CgaScope scope;
  g.FindVariable("c")->Evaluate(g, scope);
  EXPECT_EQ(g.constantCache.count, 1u);
  ASSERT_TRUE(g.Compile("constvar:c=0|10;", nullptr, 0));
  EXPECT_EQ(g.constantCache.count, 0u);
  // Read after the recompile, so the check counts only the draw made by the new variable.
  const tU32 state = g.randomState;
  g.FindVariable("c")->Evaluate(g, scope);
  EXPECT_EQ(g.randomState, tParkMillerStep(state)) << "the new variable draws afresh";
}

TEST(Variables, BuiltInsReadTheScopeAndTheLevelOfDetail) {
  tBuildingGrammar g;
  ASSERT_TRUE(g.Compile("", nullptr, 0));
  const char* names[4] = {"S.X", "S.Y", "S.Z", "LOD"};
  // The built-ins take the first four places in this order, before any variable a grammar text
  // defines.
  for (tU32 i = 0; i < 4; i++) EXPECT_STREQ(g.variables[i]->name, names[i]);
  g.lod = 2;
  CgaScope scope = ScopeAt(0, 0, 0, 5, 6, 7);
  EXPECT_EQ(g.variables[0]->Evaluate(g, scope), 5);
  EXPECT_EQ(g.variables[1]->Evaluate(g, scope), 6);
  EXPECT_EQ(g.variables[2]->Evaluate(g, scope), 7);
  EXPECT_EQ(g.variables[3]->Evaluate(g, scope), 2);
}

TEST(Variables, DoublingChainsAreRefusedBeforeTheyGetSlow) {
  std::string text = "var:v0=1;\n";
  // Each variable refers to the previous one twice, so the cost at least doubles per line and
  // would pass 2^20 = 1048576 steps after about twenty lines.
  for (int i = 1; i < 40; i++)
    text += "var:v" + std::to_string(i) + "=v" + std::to_string(i - 1) + "+v" +
            std::to_string(i - 1) + ";\n";
  tBuildingGrammar g;
  ASSERT_FALSE(g.Compile(text.c_str(), nullptr, 0));
  EXPECT_STREQ(g.errors[0].message,
               "Expression too costly: more than 1048576 steps per evaluation");
  // The bounds are loose because the exact line depends on how steps are counted per token.
  EXPECT_GT(g.errors[0].line, 10);
  EXPECT_LT(g.errors[0].line, 25);
  // What was accepted still evaluates, and exactly.
  CgaVariable* last = g.variables[g.variables.count - 1];
  CgaScope scope;
  EXPECT_EQ(last->Evaluate(g, scope), tF32(1u << (g.errors[0].line - 2)));
}

}  // namespace
