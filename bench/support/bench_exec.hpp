#pragma once
// A typical mid-sized exec function and its descriptor: the bare exec call other benchmarks
// compare their per-execution cost with.

#include "opstacking/opexec.hpp"
#include "opstacking/opresult.hpp"

class tBenchResult : public tIOpResult {
 public:
  tU32 GetByteSize() override { return 4096; }
  tU32 sum = 0;
};

// Seven parameters of four kinds and one input: a typical mid-sized exec function.
__attribute__((noinline)) inline void BenchExec(tIOpResult** result, tVector2 scale,
                                                const tF32* offset, tF32 amount, tI32 mode,
                                                tI32 seed, tU32 color, const char* name, tU32 count,
                                                tIOpResult* in0) {
  if (!*result) *result = new tBenchResult();
  tBenchResult* r = static_cast<tBenchResult*>(*result);
  r->sum += tU32(scale.x + offset[2] + amount) + tU32(mode + seed) + color + tU32(name[0]) + count +
            (in0 ? 1u : 0u);
}

inline tOpDescriptor MakeBenchExecDescriptor() {
  tOpDescriptor d{};
  d.typeId = 250;
  d.outputType = tOpResultType::Bitmap;
  d.execFlags = tU8(tOpExecFlags::PassInputCount);
  d.execFunc = tOpExecAddress<&BenchExec>();
  d.maxInputs = 2;
  for (tU32& m : d.inputTypes.masks) m = tU32(tOpResultType::Any);
  const tParamType types[7] = {tParamType::Float2, tParamType::Float3, tParamType::Float,
                               tParamType::Enum,   tParamType::Int,    tParamType::Rgba,
                               tParamType::String};
  for (tU32 i = 0; i < 7; i++) {
    d.params[i].type = types[i];
    d.params[i].name[0] = char('A' + i);
    d.params[i].maxValue = 1e30f;
  }
  d.params[6].defaultValue = tOpParamValue("bench");
  d.paramSignature = ComputeOpParamSignature(d);
  return d;
}
