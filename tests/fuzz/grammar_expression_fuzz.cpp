// Random text compiled as a grammar expression and as a rule condition, against variables of
// every kind and three parameters. What compiles is evaluated on random scopes and shapes
// with fewer, as many or more arguments than parameters; the fast run must give the checked
// run's value bit for bit, and neither may read outside its stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/random.hpp"
#include "tests/fuzz/grammar_fuzz_scopes.hpp"

namespace {

const char kVariables[] =
    "var:h=10;\nvar:r=0|S.X:0.5;\nconstvar:c=1|LOD+3;\nvar:w=h*2-r%3;\nvar:z=0:0;\n";

void SetPart(CgaTextPart& part, const char* text) {
  std::strncpy(part.text, text, kCgaPartSize - 1);
  part.text[kCgaPartSize - 1] = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  static tBuildingGrammar* grammar = nullptr;
  if (!grammar) {
    grammar = new tBuildingGrammar;
    if (!grammar->Compile(kVariables, nullptr, 0)) abort();
  }
  tBuildingGrammar& g = *grammar;
  g.ClearConstantCache();
  g.randomState = 1;

  char text[4097];
  std::memcpy(text, data, size);
  text[size] = 0;
  CgaTextParts params;
  for (const char* p : {"p", "q", "index"}) SetPart(*params.Append(), p);

  tRandom r(size ? data[0] : 0);
  CgaShape shape;
  const tU32 args = size ? data[size - 1] % 5 : 0;
  for (tU32 i = 0; i < args; i++) {
    CgaShapeArg* a = shape.arguments.Append();
    a->value = r.NextFloat(-10, 10);
    a->name[0] = 0;
  }

  CgaExpression e;
  bool compiled = true;
  try {
    e.Compile(text, g, params);
  } catch (const CgaCompileFault& fault) {
    if (!fault.message[0] || std::strlen(fault.message) >= kCgaPartSize) abort();
    compiled = false;
  }
  if (compiled) {
    for (const CgaToken& t : e.tokens)
      if (t.kind < kCgaTokOperator || t.kind > kCgaTokRelative) abort();
    for (int i = 0; i < 4; i++) {
      shape.scope = FuzzScope(r);
      const tU32 state = g.randomState;
      g.ClearConstantCache();
      const tF32 a = e.Evaluate(g, shape.scope, &shape);
      g.randomState = state;
      g.ClearConstantCache();
      const tF32 b = e.EvaluateChecked(g, shape.scope, &shape);
      if (std::memcmp(&a, &b, sizeof a) != 0) abort();
      e.Evaluate(g, shape.scope, nullptr);
    }
  }

  CgaCondition condition;
  try {
    condition.Compile(text, g, params);
    for (int i = 0; i < 4; i++) {
      shape.scope = FuzzScope(r);
      condition.Evaluate(g, &shape);
    }
  } catch (const CgaCompileFault&) {
  }
  return 0;
}
