/*
 * Converts a rewrite grammar to genome bytes and back, formats it as text and picks free or random
 * symbols. Decode moves one position through the genome: ParseSymbols fills the axiom, then each
 * rule takes a ParseLetters for its left side and a ParseSymbols for its right, every call
 * returning where the next read starts. Encode writes the same layout through SymbolName. Names
 * have no terminator; the first byte that is not a capital letter ends one. Decode keeps rules
 * already present, so a reused grammar needs its rules cleared first.
 */
#include "opstacking/genetic/rewritegrammar.hpp"

#include "system/log.hpp"
#include "system/random.hpp"

namespace {

// Plain char may be signed, and a genome byte B0 would then compare as -80, so the readers cast
// the byte to unsigned before testing it.
constexpr unsigned char kNameStart = 0xB0;
constexpr char kRuleStart = ';';
// Six letters after the leading 1 keep every value below 2 x 26^6 < 2^31.
constexpr tU32 kMaxLetters = 6;

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }

// Reads one name's letters from genome[pos] (just past its B0) into the value.
tU32 ParseLetters(const tString& genome, tU32 pos, tRewriteSymbol& value) {
  const tU32 n = genome.Length();
  value = 1;
  for (tU32 letters = 0; pos < n && IsLetter(genome[pos]); pos++, letters++) {
    // Surplus letters still move pos, so the whole name is consumed. B0 B D gives 1, then 27, then
    // 27 x 26 + 3 = 705.
    if (letters < kMaxLetters) value = value * 26 + (genome[pos] - 'A');
  }
  return pos;
}

void AppendName(tString& out, tRewriteSymbol symbol) {
  out.Append(tRewriteGrammar::SymbolName(symbol));
}

}  // namespace

bool tRewriteGrammar::HasName(tRewriteSymbol symbol) {
  if (symbol < 1) return false;
  while (symbol >= 26) symbol /= 26;
  // Only the leading digit is left: 677 goes to 26 and then 1 (named), 52 goes to 2 (not named).
  return symbol == 1;
}

tString tRewriteGrammar::SymbolName(tRewriteSymbol symbol) {
  if (!HasName(symbol)) {
    // Written as nothing: the genome would otherwise never end.
    tWriteLog((tString("Rewrite grammar: symbol ") + tString::FromInt(symbol) +
               tString(" has no name and is left out"))
                  .c_str());
    return tString();
  }
  // Values below 2^31 need at most six letters, since 26^7 is already larger.
  char letters[8];
  tU32 n = 0;
  // Digits come out lowest first, 705 giving D and then B, so the next loop writes them backwards.
  for (tRewriteSymbol v = symbol; v != 1; v /= 26) letters[n++] = char('A' + v % 26);
  tString name = tString::FromChar(char(kNameStart));
  while (n > 0) name.AppendChar(letters[--n]);
  return name;
}

tString tRewriteGrammar::SymbolToString(tRewriteSymbol symbol) {
  return tString("S(") + tString::FromInt(symbol) + tString(")");
}

tString tRewriteGrammar::RuleToString(const tRewriteRule& rule) {
  tString s("<");
  s += SymbolToString(rule.left);
  s += "> -> ";
  for (tRewriteSymbol r : rule.right) s += SymbolToString(r);
  return s;
}

void tRewriteGrammar::Encode(tString& out) const {
  out = "";
  for (tRewriteSymbol s : axiom) AppendName(out, s);
  for (const tRewriteRule& rule : rules) {
    out.AppendChar(kRuleStart);
    AppendName(out, rule.left);
    for (tRewriteSymbol s : rule.right) AppendName(out, s);
  }
}

tU32 tRewriteGrammar::ParseSymbols(const tString& genome, tU32 pos, tArray<tRewriteSymbol>& out) {
  const tU32 n = genome.Length();
  while (pos < n) {
    const char c = genome[pos];
    if (c == kRuleStart) return pos + 1;
    if (static_cast<unsigned char>(c) == kNameStart) {
      tRewriteSymbol v;
      pos = ParseLetters(genome, pos + 1, v);
      out.Append(v);
    } else {
      pos++;
    }
  }
  return pos;
}

void tRewriteGrammar::Decode(tString& genome) {
  axiom.Clear();
  tU32 pos = ParseSymbols(genome, 0, axiom);
  const tU32 n = genome.Length();
  while (pos < n) {
    // Bytes ahead of a rule's name are passed over, so a doubled ';' adds no empty rule.
    if (static_cast<unsigned char>(genome[pos]) != kNameStart) {
      pos++;
      continue;
    }
    rules.emplace_back();
    tRewriteRule& rule = rules.back();
    pos = ParseLetters(genome, pos + 1, rule.left);
    pos = ParseSymbols(genome, pos, rule.right);
  }
  genome = "";
}

tString& tRewriteGrammar::ToString(tString& out) const {
  out = "Axiom: ";
  for (tRewriteSymbol s : axiom) out += SymbolToString(s);
  for (tU32 i = 0; i < rules.size(); i++) {
    out += "\n  Rule ";
    out += tString::FromInt(tI32(i));
    out += ": ";
    out += RuleToString(rules[i]);
  }
  return out;
}

void tRewriteGrammar::AddSymbol(tArray<tRewriteSymbol>& list, tRewriteSymbol symbol) {
  if (list.Find(symbol) < 0) list.Append(symbol);
}

void tRewriteGrammar::CollectSymbols(const tArray<tRewriteSymbol>& first,
                                     tArray<tRewriteSymbol>& out) const {
  // out must not be the array passed as first, which this would empty.
  out.Clear();
  for (tRewriteSymbol s : first) AddSymbol(out, s);
  for (tRewriteSymbol s : axiom) AddSymbol(out, s);
  for (const tRewriteRule& rule : rules) {
    AddSymbol(out, rule.left);
    for (tRewriteSymbol s : rule.right) AddSymbol(out, s);
  }
}

tRewriteSymbol tRewriteGrammar::NewSymbol(const tArray<tRewriteSymbol>& list) {
  // Named values come in blocks [26^k, 2 x 26^k): past a block's end go to the next one.
  tI64 blockStart = 26;
  // 64 bits wide, so the search can pass the 32-bit maximum without overflowing.
  for (tI64 v = 26;; v++) {
    if (v == 2 * blockStart) {
      blockStart *= 26;
      v = blockStart;
    }
    if (v > 0x7FFFFFFF) return 1;  // every named 32-bit value taken: unreachable in practice
    if (list.Find(tRewriteSymbol(v)) < 0) return tRewriteSymbol(v);
  }
}

tRewriteSymbol tRewriteGrammar::RandomSymbol(const tArray<tRewriteSymbol>& list, tU32& state) {
  // The state advances even for an empty list. The draw is by index, so a symbol listed twice is
  // twice as likely.
  state = tParkMillerStep(state);
  return list.count ? list[state % list.count] : 1;
}
