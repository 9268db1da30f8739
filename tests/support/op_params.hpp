#pragma once
// Parameters of an operator type by their names, so that tests say which parameter they mean
// and do not break when the table gains one.
#include <gtest/gtest.h>

#include <cstring>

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
