// Random bytes as a grammar genome: decoding accepts anything, every decoded symbol has a
// name, and decode, encode, decode gives the same grammar (and encoding it again the same
// bytes). The readable form is built too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "opstacking/genetic/rewritegrammar.hpp"

namespace {

bool SameGrammar(const tRewriteGrammar& a, const tRewriteGrammar& b) {
  if (a.axiom != b.axiom || a.rules.size() != b.rules.size()) return false;
  for (size_t i = 0; i < a.rules.size(); i++)
    if (a.rules[i].left != b.rules[i].left || a.rules[i].right != b.rules[i].right) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  tString genome(reinterpret_cast<const char*>(data), tU32(size));
  tRewriteGrammar first;
  first.Decode(genome);
  if (genome.Length() != 0) abort();
  tArray<tRewriteSymbol> symbols;
  first.CollectSymbols(tArray<tRewriteSymbol>(), symbols);
  for (tRewriteSymbol s : symbols)
    if (!tRewriteGrammar::HasName(s)) abort();

  tString encoded, again;
  first.Encode(encoded);
  tString copy(encoded);
  tRewriteGrammar second;
  second.Decode(copy);
  if (!SameGrammar(first, second)) abort();
  second.Encode(again);
  if (again.Length() != encoded.Length() ||
      !tMemEqual(again.c_str(), encoded.c_str(), encoded.Length()))
    abort();
  if (encoded.Length() > size + 1) abort();  // names never grow: skipped bytes only shrink it

  tString text;
  second.ToString(text);
  if (tRewriteGrammar::NewSymbol(symbols) < 26) abort();
  return 0;
}
