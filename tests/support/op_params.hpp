#pragma once
// Parameters of an operator type by their names, so that tests say which parameter they mean
// and do not break when the table gains one.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>

#include "opstacking/op.hpp"
#include "opstacking/opdescriptors.hpp"

// The position of the parameter called name in d's list; a test failure and kOpMaxParams when
// d has none of that name.
inline tU32 tOpParamIndex(const tOpDescriptor& d, const char* name) {
  for (tU32 i = 0; i < kOpMaxParams; i++) {
    if (d.params[i].type != tParamType::None && !strcmp(d.params[i].name, name)) return i;
  }
  ADD_FAILURE() << d.name << " has no parameter \"" << name << "\"";
  return kOpMaxParams;
}

// The parameter called name of d; a test failure and an empty parameter when d has none.
inline const tOpParamDescriptor& tOpParam(const tOpDescriptor& d, const char* name) {
  static const tOpParamDescriptor empty{};
  const tU32 i = tOpParamIndex(d, name);
  return i < kOpMaxParams ? d.params[i] : empty;
}

// Writes v into the first components of op's numeric parameter called name (integer or float
// storage by the function) and marks op changed.
inline void tSetOpInts(tOp* op, const char* name, std::initializer_list<tI32> v) {
  tI32* base = op->GetIntBase(tOpParamIndex(*op->descriptor, name));
  for (tI32 x : v) *base++ = x;
  op->SetChanged(true);
}
inline void tSetOpFloats(tOp* op, const char* name, std::initializer_list<tF32> v) {
  tF32* base = op->GetFloatBase(tOpParamIndex(*op->descriptor, name));
  for (tF32 x : v) *base++ = x;
  op->SetChanged(true);
}
