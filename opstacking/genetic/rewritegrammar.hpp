#pragma once
// tRewriteGrammar: a symbol-rewriting grammar (an axiom and rules that each rewrite one symbol
// into a sequence), the genome the genetic optimiser evolves, and its byte encoding. Nothing
// here derives the rules. Any thread; no shared state.
//
// Genome bytes: a symbol name is the byte B0 followed by the base-26 digits of the symbol
// (A = 0 .. Z = 25) after a leading digit 1 that is not written: 1 is B0, 26 is B0 A, 51 is
// B0 Z, 676 is B0 A A. The genome is the axiom's names, then for every rule ';', the name of
// its left-hand symbol and the names of its right-hand symbols.

#include <vector>

#include "system/array.hpp"
#include "system/string.hpp"

// A symbol: 1 or a value whose base-26 digits start with 1 (26..51, 676..1351, ...).
typedef tI32 tRewriteSymbol;

struct tRewriteRule {
  tRewriteSymbol left;
  tArray<tRewriteSymbol> right;  // possibly empty
};

class tRewriteGrammar {
 public:
  // Replaces out by the genome.
  void Encode(tString& out) const;
  // Empties the axiom, fills it and appends the rules read from genome; any bytes are
  // accepted (others are skipped). Consumes genome: it is left empty.
  void Decode(tString& genome);
  // "Axiom: S(26)" then per rule a line "  Rule i: <S(l)> -> S(a)S(b)..."; returns out.
  tString& ToString(tString& out) const;
  // The distinct symbols, in order of first appearance, of first, the axiom, and each rule's
  // left and right sides.
  void CollectSymbols(const tArray<tRewriteSymbol>& first, tArray<tRewriteSymbol>& out) const;

  // The name in genome bytes. A value without a name (0, 52, ...) gives "" and a log line.
  static tString SymbolName(tRewriteSymbol symbol);
  static bool HasName(tRewriteSymbol symbol);
  // "S(" value ")".
  static tString SymbolToString(tRewriteSymbol symbol);
  static tString RuleToString(const tRewriteRule& rule);
  // The smallest symbol from 26 upward that has a name and is not in list (676 once 26..51
  // are taken).
  static tRewriteSymbol NewSymbol(const tArray<tRewriteSymbol>& list);
  // Appends symbol to list unless it is there already.
  static void AddSymbol(tArray<tRewriteSymbol>& list, tRewriteSymbol symbol);
  // One Park-Miller step of state, then the element at r mod count; 1 for an empty list.
  static tRewriteSymbol RandomSymbol(const tArray<tRewriteSymbol>& list, tU32& state);
  // Reads names from genome[pos] into out until a ';' (consumed) or the end; other bytes are
  // skipped. Letters past the sixth of a name are skipped too, so every value fits in 32
  // bits. Returns the position after what was read.
  static tU32 ParseSymbols(const tString& genome, tU32 pos, tArray<tRewriteSymbol>& out);

  tArray<tRewriteSymbol> axiom;
  std::vector<tRewriteRule> rules;  // in order
};
