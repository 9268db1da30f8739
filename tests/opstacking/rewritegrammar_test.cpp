// The rewrite-grammar genome: names, the byte encoding both ways, the readable form and the
// symbol utilities.

#include "opstacking/genetic/rewritegrammar.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "opstacking/genetic/geneticalgorithm.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// Passes the length explicitly, so the copy covers the whole string and does not depend on where a
// terminator falls.
std::string Bytes(const tString& s) { return std::string(s.c_str(), s.Length()); }

// Converts to a std::vector so that one EXPECT_EQ checks count, order and values together and
// prints both lists when they differ.
std::vector<tI32> Values(const tArray<tRewriteSymbol>& a) {
  return std::vector<tI32>(a.begin(), a.end());
}

// Keeps the order given and any repeats; the CollectSymbols test relies on repeated symbols
// reaching the grammar unchanged.
tArray<tRewriteSymbol> List(std::initializer_list<tI32> values) {
  tArray<tRewriteSymbol> a;
  for (tI32 v : values) a.Append(v);
  return a;
}

// Decode empties the string it is given, so the bytes go into a local tString first and the
// caller's text stays whole.
tRewriteGrammar Decoded(const std::string& bytes) {
  tRewriteGrammar g;
  tString genome(bytes.data(), tU32(bytes.size()));
  g.Decode(genome);
  return g;
}

// The output string starts with text in it, so each comparison also proves that Encode replaces
// the old content instead of appending to it.
std::string Encoded(const tRewriteGrammar& g) {
  tString out("left over");
  g.Encode(out);
  return Bytes(out);
}

// A name is the byte B0 followed by letters, and its value starts at 1 and takes value * 26 +
// letter for each one, with A as 0. So "AZ" gives 1, 26, 701, and n letters cover 26^n to 2 * 26^n
// - 1. The literals are split after \xB0 because a following A or B would otherwise be read as
// another hex digit.
TEST(RewriteGrammarNames, NamedSymbolsAndTheirBytes) {
  const struct {
    tI32 symbol;
    const char* name;
  } cases[] = {{1, "\xB0"},
               {26,
                "\xB0"
                "A"},
               {27,
                "\xB0"
                "B"},
               {51,
                "\xB0"
                "Z"},
               {676,
                "\xB0"
                "AA"},
               {701,
                "\xB0"
                "AZ"},
               {1351,
                "\xB0"
                "ZZ"},
               {17576,
                "\xB0"
                "AAA"},
               {617831551,
                "\xB0"
                "ZZZZZZ"}};
  for (const auto& c : cases) {
    EXPECT_TRUE(tRewriteGrammar::HasName(c.symbol)) << c.symbol;
    EXPECT_EQ(Bytes(tRewriteGrammar::SymbolName(c.symbol)), c.name) << c.symbol;
    // And back through the decoder.
    EXPECT_EQ(Values(Decoded(c.name).axiom), std::vector<tI32>{c.symbol}) << c.symbol;
  }
}

// The values tried lie just outside the named ranges: 25 and 52 border the one-letter range 26 to
// 51, while 675 and 1352 border the two-letter range 676 to 1351. Zero, a negative value and the
// largest 32-bit value cover the extremes.
TEST(RewriteGrammarNames, SymbolsWithoutANameGiveAnEmptyNameAndALogLine) {
  for (tI32 symbol : {0, -1, 2, 25, 52, 675, 1352, 0x7FFFFFFF}) {
    // A fresh capture for each symbol keeps the count at one line, which also shows that HasName
    // and SymbolName do not both log.
    tLogCapture log;
    EXPECT_FALSE(tRewriteGrammar::HasName(symbol)) << symbol;
    EXPECT_EQ(Bytes(tRewriteGrammar::SymbolName(symbol)), "") << symbol;
    EXPECT_EQ(log.lines.size(), 1u) << symbol;
    EXPECT_TRUE(log.Contains("symbol " + std::to_string(symbol) + " has no name")) << log.Text();
  }
  // An unnamed symbol is left out of the genome instead of looping.
  tRewriteGrammar g;
  // 52 sits between two named symbols, so the result shows that encoding goes on after the one it
  // drops.
  g.axiom = List({26, 52, 27});
  EXPECT_EQ(Encoded(g),
            "\xB0"
            "A\xB0"
            "B");
}

// Walks the built-in genome through decode, encode and the readable form. Each 0x3B is a ';' that
// ends the axiom or a rule, giving the axiom A and the rules A -> A B and B -> B B.
TEST(RewriteGrammarCoding, TheTargetGenomeDecodesAndEncodesBack) {
  const tString& target = GetGrammarTargetGenome();
  ASSERT_EQ(target.Length(), 16u);
  const unsigned char expected[16] = {0xB0, 0x41, 0x3B, 0xB0, 0x41, 0xB0, 0x41, 0xB0,
                                      0x42, 0x3B, 0xB0, 0x42, 0xB0, 0x42, 0xB0, 0x42};
  EXPECT_EQ(Bytes(target), std::string(reinterpret_cast<const char*>(expected), 16));

  tRewriteGrammar g;
  // Works on a copy, because Decode eats its argument and the target is a const reference that
  // must keep its bytes.
  tString genome(target);
  g.Decode(genome);
  EXPECT_EQ(genome.Length(), 0u);  // consumed
  EXPECT_EQ(Values(g.axiom), (std::vector<tI32>{26}));
  // Stops the test here on a wrong count, since the lines below index both rules.
  ASSERT_EQ(g.rules.size(), 2u);
  EXPECT_EQ(g.rules[0].left, 26);
  EXPECT_EQ(Values(g.rules[0].right), (std::vector<tI32>{26, 27}));
  EXPECT_EQ(g.rules[1].left, 27);
  EXPECT_EQ(Values(g.rules[1].right), (std::vector<tI32>{27, 27}));
  // The last rule has no ';' after it, so encoding must put separators between parts and none at
  // the end to match byte for byte.
  EXPECT_EQ(Encoded(g), Bytes(target));

  tString text;
  EXPECT_EQ(std::string(g.ToString(text).c_str()),
            "Axiom: S(26)\n  Rule 0: <S(26)> -> S(26)S(27)\n  Rule 1: <S(27)> -> S(27)S(27)");
}

// No input is refused: bytes with no meaning at their place are passed over and the rest still
// decodes. The expected lists pin down what remains.
TEST(RewriteGrammarCoding, DecodingAcceptsAnyBytes) {
  const struct {
    const char* genome;
    std::vector<tI32> axiom;
    // Each rule is flattened with its left side in front, so {26, 27} stands for 26 -> 27 and {27}
    // for a rule with an empty right side.
    std::vector<std::vector<tI32>> rules;  // left symbol first
  } cases[] = {
      {"", {}, {}},
      {"\xB0", {1}, {}},
      {"xy\xB0"
       "Aq\xB0"
       "b",
       {26, 1},
       {}},  // other bytes, lowercase included, skipped
      {";\xB0"
       "A\xB0"
       "B",
       {},
       {{26, 27}}},  // a leading ';' leaves the axiom empty
      {"\xB0"
       "A;;;\xB0"
       "B\xB0"
       "C",
       {26},
       {{27, 28}}},  // stray ';' skipped
      {"\xB0"
       "A;"
       "\xB0"
       "B;"
       "\xB0"
       "C\xB0"
       "A",
       {26},
       {{27}, {28, 26}}},  // empty right side
      {"\xB0"
       "A;junk",
       {26},
       {}},  // a rule starts only with B0
      // Letters past the sixth are skipped: the value keeps within 32 bits.
      {"\xB0"
       "AAAAAAA",
       {308915776},
       {}},
      {"\xB0"
       "ZZZZZZZZZZZZ\xB0"
       "B",
       {617831551, 27},
       {}},
  };
  for (const auto& c : cases) {
    const tRewriteGrammar g = Decoded(c.genome);
    EXPECT_EQ(Values(g.axiom), c.axiom) << c.genome;
    ASSERT_EQ(g.rules.size(), c.rules.size()) << c.genome;
    for (size_t r = 0; r < c.rules.size(); r++) {
      // Rebuilds the same flattened form from the decoded rule, so both sides and their order are
      // compared at once.
      std::vector<tI32> rule{g.rules[r].left};
      for (tI32 s : g.rules[r].right) rule.push_back(s);
      EXPECT_EQ(rule, c.rules[r]) << c.genome << " rule " << r;
    }
  }
}

// Starts with a grammar that holds nothing: the readable form still prints the axiom label, while
// the genome has no bytes at all.
TEST(RewriteGrammarCoding, RulesWithEmptySidesAndTheEmptyGrammar) {
  tRewriteGrammar g;
  tString text;
  EXPECT_EQ(std::string(g.ToString(text).c_str()), "Axiom: ");
  EXPECT_EQ(Encoded(g), "");

  g.axiom = List({1});
  g.rules.push_back(tRewriteRule{26, tArray<tRewriteSymbol>()});
  // Symbol 1 is a bare B0, so 1 followed by 51 encodes as B0 B0 Z. The second B0 ends the first
  // name, and no separator is needed between symbols.
  g.rules.push_back(tRewriteRule{676, List({1, 51})});
  const std::string bytes = Encoded(g);
  EXPECT_EQ(bytes,
            "\xB0;\xB0"
            "A;\xB0"
            "AA\xB0\xB0"
            "Z");
  EXPECT_EQ(std::string(g.ToString(text).c_str()),
            "Axiom: S(1)\n  Rule 0: <S(26)> -> \n  Rule 1: <S(676)> -> S(1)S(51)");
  const tRewriteGrammar back = Decoded(bytes);
  EXPECT_EQ(Values(back.axiom), (std::vector<tI32>{1}));
  ASSERT_EQ(back.rules.size(), 2u);
  EXPECT_EQ(back.rules[0].left, 26);
  EXPECT_EQ(back.rules[0].right.count, 0u);
  EXPECT_EQ(back.rules[1].left, 676);
  EXPECT_EQ(Values(back.rules[1].right), (std::vector<tI32>{1, 51}));

  // Decode empties the axiom and appends rules.
  tRewriteGrammar again = Decoded(bytes);
  tString genome(
      "\xB0"
      "B;\xB0"
      "C");
  // The two rules already held stay in place and the new genome adds 28 with an empty right side,
  // hence three. A caller that wants only the new rules needs an empty grammar.
  again.Decode(genome);
  EXPECT_EQ(Values(again.axiom), (std::vector<tI32>{27}));
  EXPECT_EQ(again.rules.size(), 3u);
}

// The search starts at 26, so symbol 1 is not handed out even when the list is empty. It jumps
// over the unnamed gaps: with 26 to 51 taken the next is 676, and with the two-letter names gone
// too it is 17576.
TEST(RewriteGrammarSymbols, NewSymbolIsTheSmallestNamedFreeValue) {
  tArray<tRewriteSymbol> full;
  for (tI32 s = 26; s <= 51; s++) full.Append(s);
  tArray<tRewriteSymbol> fuller(full);
  for (tI32 s = 676; s <= 1351; s++) fuller.Append(s);
  tArray<tRewriteSymbol> withGap(full);
  withGap.Append(676);
  EXPECT_EQ(tRewriteGrammar::NewSymbol(List({26, 27, 29})), 28);
  EXPECT_EQ(tRewriteGrammar::NewSymbol(List({})), 26);
  // Neither 1 nor 52 blocks a candidate, and 27 being taken does not matter while 26 is free.
  EXPECT_EQ(tRewriteGrammar::NewSymbol(List({1, 27, 52})), 26);
  EXPECT_EQ(tRewriteGrammar::NewSymbol(full), 676);
  EXPECT_EQ(tRewriteGrammar::NewSymbol(withGap), 677);
  EXPECT_EQ(tRewriteGrammar::NewSymbol(fuller), 17576);
}

TEST(RewriteGrammarSymbols, CollectAddAndRandom) {
  tRewriteGrammar g;
  g.axiom = List({27, 31, 27});
  g.rules.push_back(tRewriteRule{28, List({26, 31})});
  g.rules.push_back(tRewriteRule{27, List({676})});
  tArray<tRewriteSymbol> out = List({5});
  // The 5 already in the output must vanish. The order is the passed list, the axiom, then each
  // rule's left and right side, keeping first occurrences: 31, 29 from the list, 27 from the
  // axiom, 28 and 26 from the first rule, 676 from the second.
  g.CollectSymbols(List({31, 29, 31}), out);
  EXPECT_EQ(Values(out), (std::vector<tI32>{31, 29, 27, 28, 26, 676}));

  tArray<tRewriteSymbol> list = List({26});
  // Adding a symbol that is already present leaves the list alone, while a new one goes to the
  // end.
  tRewriteGrammar::AddSymbol(list, 26);
  tRewriteGrammar::AddSymbol(list, 30);
  EXPECT_EQ(Values(list), (std::vector<tI32>{26, 30}));

  // One Park-Miller step (1 -> 16807), then r mod count: never one past the end.
  tU32 state = 1;
  const tArray<tRewriteSymbol> three = List({40, 41, 42});
  EXPECT_EQ(tRewriteGrammar::RandomSymbol(three, state), 41);  // 16807 mod 3 = 1
  EXPECT_EQ(state, 16807u);
  std::vector<int> seen(3, 0);
  for (int i = 0; i < 3000; i++) {
    const tI32 s = tRewriteGrammar::RandomSymbol(three, state);
    // These two checks must stop the test, because s - 40 indexes the three counters below.
    ASSERT_GE(s, 40);
    ASSERT_LE(s, 42);
    seen[size_t(s - 40)]++;
  }
  // An even spread gives about 1000 of the 3000 draws to each symbol. The state sequence is fixed,
  // so the outcome is the same on each run.
  for (int n : seen) EXPECT_GT(n, 800);
  // With nothing to choose from the result falls back to symbol 1, and the state still moves on,
  // so an empty list uses up a random step as well.
  state = 7;
  EXPECT_EQ(tRewriteGrammar::RandomSymbol(List({}), state), 1);
  EXPECT_NE(state, 7u);
}

}  // namespace
