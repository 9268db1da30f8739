#pragma once
// Operator types of the tests' own, with exec functions standing in for the operator library.

#include <gtest/gtest.h>

#include "opstacking/demodoc.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/opexec.hpp"
#include "tests/support/demo_doc_fixture.hpp"

namespace optest {

constexpr void CopyName(char* dst, const char* src, tU32 capacity) {
  tU32 i = 0;
  for (; src[i] && i + 1 < capacity; i++) dst[i] = src[i];
  for (; i < capacity; i++) dst[i] = 0;
}

struct tParamSpec {
  tParamType type;
  const char* name;
  tOpParamValue value;
  tU32 linkTypes;
};

// A descriptor without exec function with the given parameters (in descriptor order), computed
// at compile time.
template <tU32 N>
constexpr tOpDescriptor MakeDescriptor(tU8 typeId, tOpResultType output, tU8 execFlags,
                                       const tParamSpec (&specs)[N], tU32 maxInputs,
                                       tU32 inputMask) {
  tOpDescriptor d{};
  d.typeId = typeId;
  d.outputType = output;
  d.execFlags = execFlags;
  d.minInputs = 0;
  d.maxInputs = maxInputs;
  for (tU32 i = 0; i < kOpMaxInputs; i++) d.inputTypes.masks[i] = inputMask;
  CopyName(d.name, "Probe", 32);
  d.shortcut = ' ';
  CopyName(d.opClass, output == tOpResultType::Bitmap ? "Bitmap" : "Misc", 32);
  CopyName(d.subClass, "Test", 32);
  tU32 strings = 0, links = 0, paths = 0, ints = 0, floats = 0, colors = 0;
  for (tU32 i = 0; i < N; i++) {
    if (specs[i].type == tParamType::None) continue;
    tOpParamDescriptor& p = d.params[i];
    p.type = specs[i].type;
    CopyName(p.name, specs[i].name, 64);
    p.defaultValue = specs[i].value;
    p.minValue = -1e30f;
    p.maxValue = 1e30f;
    p.linkTypes = specs[i].linkTypes;
    tU32 comps = GetParamComponents(p.type);
    switch (GetParamKind(p.type)) {
      case tParamKind::Float:
        floats += comps;
        break;
      case tParamKind::Int:
        ints += comps ? comps : 1;
        break;
      case tParamKind::Color:
        colors++;
        break;
      case tParamKind::String:
      case tParamKind::File:
        strings++;
        break;
      case tParamKind::Path:
        paths++;
        break;
      case tParamKind::Link:
        links++;
        break;
    }
  }
  d.paramSignature = PackOpParamSignature(strings, links, paths, ints, floats, colors);
  return d;
}

// The descriptor with its exec function (a function address is not a constant expression).
inline tOpDescriptor WithExec(const tOpDescriptor& d, const tOpExecFunc* exec) {
  tOpDescriptor copy = d;
  copy.execFunc = exec;
  return copy;
}

// A result of a test type with a settable size for the budgets.
class tTestResult : public tIOpResult {
 public:
  void ReleaseData() override {
    released++;
    bytes = 0;
  }
  tU32 GetByteSize() override { return bytes; }
  tU32 bytes = 0;
  tU32 released = 0;
  tU32 executions = 0;
};

inline tTestResult* EnsureResult(tIOpResult** result) {
  if (!*result) *result = new tTestResult();
  tTestResult* r = static_cast<tTestResult*>(*result);
  r->executions++;
  return r;
}

using DocTest = tDemoDocTest;

}  // namespace optest
