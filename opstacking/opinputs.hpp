#pragma once
// Reading the stacked inputs of an exec whose inputs arrive as a variadic tail (opexec.hpp).

#include <cstdarg>

#include "opstacking/opdescriptors.hpp"
#include "opstacking/opresult.hpp"

// Reads count input results (at most kOpMaxInputs) from args into out, which has room for
// kOpMaxInputs; returns how many it read.
inline tU32 tReadOpInputs(va_list args, tU32 count, tIOpResult** out) {
  if (count > kOpMaxInputs) count = kOpMaxInputs;
  for (tU32 i = 0; i < count; i++) out[i] = va_arg(args, tIOpResult*);
  return count;
}

// In an exec declared (..., tU32 count, ...): declares tIOpResult* inputs[kOpMaxInputs] holding
// the stacked inputs and brings count down to how many were read.
#define tOP_READ_VARIADIC_INPUTS(inputs, count)       \
  tIOpResult* inputs[kOpMaxInputs] = {};              \
  {                                                   \
    va_list inputArgs_;                               \
    va_start(inputArgs_, count);                      \
    count = tReadOpInputs(inputArgs_, count, inputs); \
    va_end(inputArgs_);                               \
  }
