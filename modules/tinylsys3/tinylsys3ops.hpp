#pragma once
// The L-system of the "LSys3" operator: a stochastic, parametric grammar whose rules text is
// parsed into rule records per predecessor byte, rewritten from the axiom W for a number of
// iterations, and read back as a list of symbols (a character with eight parameters). GUI
// thread only: the "#" operator draws from one process-wide generator.
//
// Rules text, after blanks, line feeds and carriage returns are removed: a rule is one
// character, a predecessor field up to ";" (empty, or "(weight, ...)"), and a successor field
// up to ";" whose characters become symbols, each optionally followed by "(p0, p1, ...)".
// Expressions are read strictly from left to right without precedence.

#include "system/array.hpp"
#include "system/string.hpp"
#include "system/types.hpp"

// One symbol of a production: a character code (0..255 when parsed) and its parameters
// "a" to "h", 1.0 when not given.
struct tLsys3Symbol {
  static constexpr tU32 kParams = 8;
  tLsys3Symbol() : tLsys3Symbol(0) {}
  explicit tLsys3Symbol(tI32 c) : character(c) {
    for (tF32& p : params) p = 1.0f;
  }

  tI32 character;
  tF32 params[kParams];
};

// Longest production a rewrite keeps: the iteration that would pass it is not taken.
constexpr tU32 kLsys3MaxSymbols = 2097152;
// Nesting depth of parentheses an expression evaluates; a deeper group reads as 0.
constexpr tU32 kLsys3MaxDepth = 64;
// Operators that take part in one expression; later ones and their operands are ignored.
constexpr tU32 kLsys3MaxOperators = 9;

class tLsys3Grammar {
 public:
  // Positions in the stripped text; each end is the position of the ";" closing the field.
  struct Rule {
    tU32 predecessorStart, predecessorEnd;
    tU32 successorStart, successorEnd;
  };

  // Empties the rule lists, keeps a copy of text and parses it. A rule whose two ";" are not
  // both there ends the parsing and is not added.
  void Load(const tString& text);
  // Rewrites axiom for the iterations and appends the final production to output. The rule
  // choice draws from a generator seeded with seed (seed + 1, or 1 for -1). Stops early, with
  // one log line, when an iteration would pass kLsys3MaxSymbols.
  void Rewrite(const tLsys3Symbol& axiom, tArray<tLsys3Symbol>& output, tU32 iterations, tI32 seed);
  // Evaluates the expression of the loaded text from position up to end (or a "," or ")"
  // met on the way, left unconsumed) against the symbol parameters params[0..7]; returns the
  // position at which it stopped.
  tU32 Evaluate(tU32 position, tU32 end, const tF32* params, tF32& result);

  tString text;                   // stripped rules text
  tArray<Rule> rules[256];        // by predecessor byte, in text order
  tArray<tF32> weights;           // of the rules being chosen from (working storage)
  tArray<tLsys3Symbol> lists[2];  // current and next production, reused

 private:
  tU32 EvaluateAt(tU32 position, tU32 end, const tF32* params, tF32& result, tU32 depth);
  // A "(" list from position (after the "("): expressions separated by ",", up to ")" or end;
  // the first kParams values go to out. Returns the position after the ")" (or end).
  tU32 EvaluateList(tU32 position, tU32 end, const tF32* params, tF32* out);
  // The weight of rule r for a symbol with params, counted as 0 when not finite.
  tF32 Weight(const Rule& r, const tF32* params);
  // Appends the successor of r evaluated against params to next; false when that would pass
  // kLsys3MaxSymbols.
  bool Expand(const Rule& r, const tF32* params, tArray<tLsys3Symbol>& next);
};

// The rules as Load expects them: rules (null reads as empty) without " ", "\n" and "\r".
void tLsys3StripRules(const char* rules, tString& out);

// The low byte of every symbol's character, in order.
tString tLsys3ProductionText(const tArray<tLsys3Symbol>& production);
