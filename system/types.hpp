#pragma once
// Fixed-size scalar types used throughout the system.

#include <cstddef>
#include <cstdint>
#include <cstring>

typedef int8_t tI8;
typedef uint8_t tU8;
typedef int16_t tI16;
typedef uint16_t tU16;
typedef int32_t tI32;
typedef uint32_t tU32;
typedef int64_t tI64;
typedef uint64_t tU64;
typedef int32_t tInt;
typedef float tF32;
typedef double tF64;

// The bits of a float and back, without a conversion (so the thread's float mode never
// touches them).
inline tU32 tFloatBits(tF32 v) {
  tU32 u;
  std::memcpy(&u, &v, sizeof u);
  return u;
}
inline tF32 tBitsFloat(tU32 u) {
  tF32 v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}
