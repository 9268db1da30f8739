#include <gtest/gtest.h>

#include <set>
#include <string>

#include "modules/tinylsys3/tinylsys3ops.hpp"
#include "tests/support/log_capture.hpp"

namespace {

tLsys3Symbol Axiom(tF32 a = 1, tF32 b = 1, tF32 c = 1, tF32 d = 1) {
  tLsys3Symbol w('W');
  const tF32 p[4] = {a, b, c, d};
  for (tU32 i = 0; i < 4; i++) w.params[i] = p[i];
  return w;
}

// The production of rules (stripped as the operator strips them) from axiom.
tArray<tLsys3Symbol> Produce(const char* rules, tU32 iterations, tI32 seed = 1,
                             const tLsys3Symbol& axiom = Axiom()) {
  tString text;
  tLsys3StripRules(rules, text);
  tLsys3Grammar g;
  g.Load(text);
  tArray<tLsys3Symbol> out;
  g.Rewrite(axiom, out, iterations, seed);
  return out;
}

std::string Text(const tArray<tLsys3Symbol>& p) { return tLsys3ProductionText(p).c_str(); }

std::string ProductionOf(const char* rules, tU32 iterations, tI32 seed = 1,
                         const tLsys3Symbol& axiom = Axiom()) {
  return Text(Produce(rules, iterations, seed, axiom));
}

tF32 Value(const char* expression, const tF32* params = nullptr) {
  static const tF32 kOnes[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  tLsys3Grammar g;
  g.Load(expression);
  tF32 r = -12345;
  g.Evaluate(0, g.text.Length(), params ? params : kOnes, r);
  return r;
}

TEST(Lsys3Rewrite, Productions) {
  struct Case {
    const char* rules;
    tU32 iterations;
    const char* axiom;  // one character with parameters 1
    const char* expected;
  } cases[] = {
      {"W;F;\nF;FF;", 0, "W", "W"},
      {"W;F;\nF;FF;", 1, "W", "F"},
      {"W;F;\nF;FF;", 3, "W", "FFFF"},
      {"W;F;\r\nF;FF;\r\n", 3, "W", "FFFF"},  // CR LF line ends
      {" W ; F ;\n F ; F F ; ", 2, "W", "FF"},
      {"", 5, "W", "W"},
      {"F(0);G;F;FF;", 1, "F", "FF"},        // weight 0 is never chosen
      {"F(0);X;", 1, "F", "F"},              // weight sum 0 keeps the symbol
      {"F(0-1);X;", 1, "F", ""},             // no running sum passes a negative limit
      {"F(1/0);X;F;Y;", 1, "F", "Y"},        // an infinite weight counts as 0
      {"F(0/0);X;F;Y;", 1, "F", "Y"},        // so does not-a-number
      {"Fxyz;X;", 1, "F", "X"},              // a field without "(" weighs 1
      {"W;F;F;FF", 2, "W", "F"},             // the rule without its second ";" is dropped
      {"W;F),;", 1, "W", "F),"},             // stray characters are symbols
      {"W;F(;", 1, "W", "F("},               // "(" as the field's last character
      {"W;AB;A;X;B;YZ;", 2, "W", "XYZ"},     // every symbol of a production is rewritten
      {"W;\xE9\xE9;\xE9;F;", 2, "W", "FF"},  // predecessors above 127
  };
  for (const Case& c : cases)
    EXPECT_EQ(ProductionOf(c.rules, c.iterations, 1, tLsys3Symbol(tU8(c.axiom[0]))), c.expected)
        << c.rules << " x" << c.iterations;
}

TEST(Lsys3Rewrite, DefaultTextGivesUnitParameters) {
  tArray<tLsys3Symbol> p = Produce("W;F;\nF;FF;", 1, 1, Axiom(3, 4, 5, 6));
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p[0].character, 'F');
  for (tF32 v : p[0].params) EXPECT_EQ(v, 1.0f);
}

TEST(Lsys3Rewrite, ParametersComeFromTheReplacedSymbol) {
  tArray<tLsys3Symbol> p = Produce("W;F(a*2,b+1);", 1, 1, Axiom(3, 4, 1, 1));
  ASSERT_EQ(p.count, 1u);
  const tF32 expected[8] = {6, 5, 1, 1, 1, 1, 1, 1};
  for (tU32 i = 0; i < 8; i++) EXPECT_EQ(p[0].params[i], expected[i]) << i;
  // Ten parameters keep the first eight; "," alone adds none.
  p = Produce("W;F(1,2,3,4,,5,6,7,8,9,10)G;", 1);
  ASSERT_EQ(Text(p), "FG");
  for (tU32 i = 0; i < 8; i++) EXPECT_EQ(p[0].params[i], tF32(i + 1)) << i;
  // Parameters flow through the generations.
  p = Produce("W;F(a+1);F;F(a*10);", 2, 1, Axiom(2));
  ASSERT_EQ(p.count, 1u);
  EXPECT_EQ(p[0].params[0], 30.0f);
}

// The characters a production holds.
std::set<char> Characters(const std::string& s) { return std::set<char>(s.begin(), s.end()); }

// Sixteen F with parameter 0 set to a, then rules: the first draws of a small seed are all
// small, so the choice shows only over many symbols.
std::string SixteenF(const char* a, const std::string& rules) {
  std::string w = "W;";
  for (int i = 0; i < 16; i++) w += std::string("F(") + a + ")";
  return ProductionOf((w + ";" + rules).c_str(), 2);
}

TEST(Lsys3Rewrite, ConditionsChooseByWeight) {
  const char* rules = "F(a>2);X;F;Y;";
  EXPECT_EQ(SixteenF("1", rules), std::string(16, 'Y'));
  const std::string large = SixteenF("5", rules);
  EXPECT_EQ(large.size(), 16u);
  EXPECT_EQ(Characters(large), (std::set<char>{'X', 'Y'}));
}

TEST(Lsys3Rewrite, LargeFiniteWeightsStillChoose) {
  // Each weight fits a float, their sum does not.
  const std::string big = "300000000000000000000000000000000000000";
  const std::string p = SixteenF("1", "F(" + big + ");X;F(" + big + ");Y;");
  EXPECT_EQ(p.size(), 16u);
  EXPECT_EQ(Characters(p), (std::set<char>{'X', 'Y'}));
}

TEST(Lsys3Rewrite, SeedDecidesTheProduction) {
  const char* rules = "W;F;F;FF;F;F[+F]F;F;F[-F]F;";
  const std::string a = ProductionOf(rules, 4, 7);
  EXPECT_EQ(ProductionOf(rules, 4, 7), a);
  bool other = false;
  for (tI32 seed = 8; seed < 16 && !other; seed++) other = ProductionOf(rules, 4, seed) != a;
  EXPECT_TRUE(other);
  // -1 starts the generator where 0 does.
  EXPECT_EQ(ProductionOf(rules, 4, -1), ProductionOf(rules, 4, 0));
}

TEST(Lsys3Rewrite, AppendsToTheOutputAndReusesItsLists) {
  tString text;
  tLsys3StripRules("W;F;\nF;FF;", text);
  tLsys3Grammar g;
  g.Load(text);
  tArray<tLsys3Symbol> out;
  out.Append(tLsys3Symbol('Q'));
  g.Rewrite(Axiom(), out, 3, 1);
  EXPECT_EQ(Text(out), "QFFFF");
  const void* storage[2] = {g.lists[0].Data(), g.lists[1].Data()};
  out.Clear();
  g.Rewrite(Axiom(), out, 3, 1);
  EXPECT_EQ(Text(out), "FFFF");
  EXPECT_EQ(g.lists[0].Data(), storage[0]);
  EXPECT_EQ(g.lists[1].Data(), storage[1]);
  // Loading again replaces every rule.
  g.Load("W;G;");
  out.Clear();
  g.Rewrite(Axiom(), out, 3, 1);
  EXPECT_EQ(Text(out), "G");
}

TEST(Lsys3Rewrite, ProductionStopsBeforePassingTheCap) {
  tLogCapture log;
  tArray<tLsys3Symbol> p = Produce("W;F;F;FF;", 10000);
  // Iteration n holds 2^(n - 1) symbols: 22 is the last that fits.
  EXPECT_EQ(p.count, kLsys3MaxSymbols);
  ASSERT_EQ(log.lines.size(), 1u) << log.Text();
  EXPECT_EQ(log.lines[0],
            "LSys3: iteration 23 would pass 2097152 symbols; the production of the one before is "
            "kept");
  // A production that fits writes nothing.
  log.lines.clear();
  EXPECT_EQ(Produce("W;F;F;FF;", 22).count, kLsys3MaxSymbols);
  EXPECT_TRUE(log.lines.empty());
}

TEST(Lsys3Evaluate, Values) {
  const tF32 params[8] = {3, 4, 5, 6, 7, 8, 9, 10};
  struct Case {
    const char* text;
    tF32 expected;
  } cases[] = {
      {"2+3*4", 20},   {"(2+3)*4", 20},
      {"-a", -3},      {"1.25", 1.25f},
      {"1.2.5", 1.7f}, {"3_3", 1},
      {"2~0", 0},      {"5_4", 0},
      {"7/2", 3.5f},   {"2^3", 8},
      {"1<2", 1},      {"2<1", 0},
      {"2>1", 1},      {"2=2", 1},
      {"2=3", 0},      {"2+", 2},
      {"2x3", 2},      {"2+-3", -1},
      {"h-a", 7},      {"b*(c+d)", 44},
      {".5", 0.5f},    {"10.", 10},
      {"", 0},         {"()", 0},
      {"((1))", 1},    {"1+1+1+1+1+1+1+1+1+1+1+1", 10},  // nine operators take part
  };
  for (const Case& c : cases) EXPECT_NEAR(Value(c.text, params), c.expected, 1e-6f) << c.text;
}

TEST(Lsys3Evaluate, StopsAtCommaAndParenthesis) {
  const tF32 ones[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  tLsys3Grammar g;
  g.Load("2+3,4)5");
  tF32 r = 0;
  EXPECT_EQ(g.Evaluate(0, g.text.Length(), ones, r), 3u);
  EXPECT_EQ(r, 5.0f);
  EXPECT_EQ(g.Evaluate(4, g.text.Length(), ones, r), 5u);
  EXPECT_EQ(r, 4.0f);
  // The end bounds the scan.
  EXPECT_EQ(g.Evaluate(0, 1, ones, r), 1u);
  EXPECT_EQ(r, 2.0f);
}

TEST(Lsys3Evaluate, DeepNestingReadsAsZero) {
  auto nested = [](tU32 levels, bool closed) {
    return std::string(levels, '(') + "5" + (closed ? std::string(levels, ')') : "");
  };
  EXPECT_EQ(Value(nested(64, true).c_str()), 5.0f);
  EXPECT_EQ(Value(nested(65, true).c_str()), 0.0f);
  EXPECT_EQ(Value((nested(65, true) + "+2").c_str()), 2.0f) << "the scan continues after it";
  EXPECT_EQ(Value(nested(10000, false).c_str()), 0.0f);
  EXPECT_EQ(Value(nested(10000, true).c_str()), 0.0f);
}

TEST(Lsys3Evaluate, HashDrawsContinueAcrossEvaluations) {
  std::set<tF32> seen;
  for (int i = 0; i < 8; i++) {
    const tF32 v = Value("0#1");
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
    seen.insert(v);
  }
  EXPECT_EQ(seen.size(), 8u);
  // Operators past the ninth take no part, "#" included.
  EXPECT_EQ(Value("1+1+1+1+1+1+1+1+1+1+0#1"), 10.0f);
}

TEST(Lsys3ProductionText, LowBytesInOrder) {
  tArray<tLsys3Symbol> p;
  for (tI32 c : {tI32('F'), tI32('['), 0x1E9, tI32(']')}) p.Append(tLsys3Symbol(c));
  EXPECT_EQ(Text(p), "F[\xE9]");
  EXPECT_EQ(Text(tArray<tLsys3Symbol>()), "");
}

TEST(Lsys3StripRules, RemovesBlanksAndLineEndsOnly) {
  tString s;
  tLsys3StripRules(" W;\tF;\r\nF; F\vF;\n", s);
  EXPECT_STREQ(s.c_str(), "W;\tF;F;F\vF;");
  tLsys3StripRules(nullptr, s);
  EXPECT_STREQ(s.c_str(), "");
}

}  // namespace
