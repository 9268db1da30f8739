// Random text compiled as an animation script; what compiles is listed and run twice. The
// same bytes are also run as raw bytecode: neither the compiler nor the machine may read or
// write outside their buffers, and compiled statements must leave the stack balanced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "opstacking/scriptcompiler.hpp"
#include "opstacking/scriptvm.hpp"

namespace {

class Finder : public tIScriptOpFinder {
 public:
  tU32 FindOpsByUserName(const char* name, tMatch* matches, tU32 maxMatches) override {
    // "p" is a path operator, "q" names two operators, "m" is a mesh.
    tU32 n = 0;
    if (std::strcmp(name, "p") == 0) n = 1;
    if (std::strcmp(name, "q") == 0) n = 2;
    if (std::strcmp(name, "m") == 0) n = 1;
    if (n > maxMatches) n = maxMatches;
    for (tU32 i = 0; i < n; i++) {
      matches[i].op = nullptr;
      matches[i].id = name[0] == 'p' ? 1 : 2 + i;
      matches[i].resultType = name[0] == 'm' ? 1 : tSCRIPT_PATH_RESULT_TYPE;
    }
    return n;
  }
};

class Machine : public tParamScriptVm {
 public:
  explicit Machine(const tScriptParamValues& v) : tParamScriptVm(v, 1.25f, 2.0f) {}
  bool EvaluatePath(tU32 id, tF32 t, tF32 channels[6]) override {
    if (id != 1) return false;
    for (int i = 0; i < 4; i++) channels[i] = t * tF32(i);
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 16) return 0;
  tF32 floatBase[4] = {1, 2, 3, 4}, floatAnim[4] = {1, 2, 3, 4};
  tI32 intBase[5] = {5, 10, 20, 30, 40}, intAnim[5] = {5, 10, 20, 30, 40};
  tScriptParamValues values;
  values.floatBase = floatBase;
  values.floatAnim = floatAnim;
  values.floatCount = 4;
  values.intBase = intBase;
  values.intAnim = intAnim;
  values.intCount = 5;

  tArray<tScriptSymbolDef> defs;
  tScriptAppendPredefinedSymbols(defs);
  defs.Append(tScriptMakeParamSymbol("pos", true, 3, 0, -10.0f, 10.0f));
  defs.Append(tScriptMakeParamSymbol("s", true, 1, 3, 0.0f, 1.0f));
  defs.Append(tScriptMakeParamSymbol("n", false, 1, 0, 0.0f, 255.0f));
  defs.Append(tScriptMakeParamSymbol("c", false, 4, 1, 0.0f, 255.0f));

  tString source(reinterpret_cast<const char*>(data), tU32(size));
  tCompiledScript script;
  tScriptCompiler compiler;
  Finder finder;
  bool ok = compiler.Compile(source, script, defs, &finder);
  if (ok != (script.errors.Length() == 0)) abort();
  if (ok) {
    tScriptCompiler::GetAssemblerText(script.code);
    for (int run = 0; run < 2; run++) {
      Machine vm(values);
      vm.Run(script);
      if (vm.Depth() != 0) abort();
    }
  }

  // The bytes as bytecode with a few locals.
  tCompiledScript raw;
  for (size_t i = 0; i < size; i++) raw.code.Append(data[i]);
  raw.localCount = size ? data[0] % 16 : 0;
  tScriptCompiler::GetAssemblerText(raw.code);
  Machine vm(values);
  vm.Run(raw);
  return 0;
}
