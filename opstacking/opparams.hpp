// Reading operator parameters that a project file may hold out of their ranges.
#pragma once

#include "math/scalar.hpp"
#include "system/types.hpp"

// A count parameter brought into its range: 0 would divide by zero in the steps that use it,
// and values past the top would overflow element counts.
inline tU32 tOpClampCount(tI32 value, tI32 lo, tI32 hi) {
  return tU32(value < lo ? lo : value > hi ? hi : value);
}

// A length, size or fraction that is not finite counts as 0.
inline tF32 tOpFiniteOr0(tF32 value) { return tIsFinite(value) ? value : 0.0f; }
