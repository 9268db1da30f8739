#pragma once
// Scalar helpers the whole system calls instead of the C library: single precision unless an
// overload says otherwise. Angles are in radians. Values only; no state.

#include <cmath>

#include "system/types.hpp"

// Largest finite values, used by the finiteness tests and as box seeds.
constexpr tF32 tF32_MAX = 3.4028235e38f;
constexpr tF64 tF64_MAX = 1.7976931348623157e308;
// Tolerance of equality, inversion and normalisation tests.
constexpr tF32 tEPSILON = 1e-5f;
constexpr tF32 tPI = 3.14159265f;

inline tF32 tSin(tF32 x) { return std::sin(x); }
inline tF64 tSin(tF64 x) { return std::sin(x); }
inline tF32 tCos(tF32 x) { return std::cos(x); }
inline tF32 tTan(tF32 x) { return std::tan(x); }
inline tF32 tASin(tF32 x) { return std::asin(x); }
inline tF32 tACos(tF32 x) { return std::acos(x); }
inline tF64 tACos(tF64 x) { return std::acos(x); }
inline tF32 tATan2(tF32 y, tF32 x) { return std::atan2(y, x); }
inline tF64 tATan2(tF64 y, tF64 x) { return std::atan2(y, x); }
inline tF32 tPow(tF32 x, tF32 y) { return std::pow(x, y); }
inline tF32 tExp(tF32 x) { return std::exp(x); }
inline tF32 tLog(tF32 x) { return std::log(x); }  // natural
inline tF32 tLog10(tF32 x) { return std::log10(x); }
inline tF32 tSqrt(tF32 x) { return std::sqrt(x); }
inline tF64 tSqrt(tF64 x) { return std::sqrt(x); }
inline tF32 tAbs(tF32 x) { return std::fabs(x); }
inline tF64 tAbs(tF64 x) { return std::fabs(x); }
// The most negative value maps to itself (two's complement) instead of overflowing.
inline tI32 tAbs(tI32 x) { return x < 0 ? tI32(0u - tU32(x)) : x; }

inline void tSinCos(tF32 x, tF32& s, tF32& c) {
  s = std::sin(x);
  c = std::cos(x);
}
inline tF32 tCot(tF32 x) { return 1.0f / std::tan(x); }
// One exponential serves both terms.
inline tF32 tSinh(tF32 x) {
  tF32 e = std::exp(x);
  return (e - 1.0f / e) * 0.5f;
}

// Floor and ceiling through truncation to a 32-bit integer; values outside the integer range
// (and not-a-number) and integral values come back unchanged.
inline tF32 tFloor(tF32 x) {
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return x;
  tI32 i = tI32(x);
  if (tF32(i) == x) return x;
  return tF32(x < 0.0f ? i - 1 : i);
}
inline tF32 tCeil(tF32 x) {
  if (!(x > -2147483648.0f && x < 2147483648.0f)) return x;
  tI32 i = tI32(x);
  if (tF32(i) == x) return x;
  return tF32(x > 0.0f ? i + 1 : i);
}
inline tF32 tRound(tF32 x) { return tFloor(x + 0.5f); }
// Result takes the sign of b.
inline tF32 tMod(tF32 a, tF32 b) { return a - b * tFloor(a / b); }

inline tF32 tDegToRad(tF32 x) { return x * 0.0027777778f * 6.2831855f; }
inline tF32 tRadToDeg(tF32 x) { return x * 0.15915494f * 360.0f; }
inline tF32 tStep(tF32 edge, tF32 x) { return x >= edge ? 1.0f : 0.0f; }

inline bool tIsNan(tF32 x) { return x != x; }
inline bool tIsNan(tF64 x) { return x != x; }
// The largest float counts as finite here; tIsFiniteStrict excludes it.
inline bool tIsFinite(tF32 x) { return !tIsNan(x) && x >= -tF32_MAX && x <= tF32_MAX; }
inline bool tIsFiniteStrict(tF32 x) { return x > -tF32_MAX && x < tF32_MAX; }
inline bool tIsFinite(tF64 x) { return !tIsNan(x) && x >= -tF64_MAX && x <= tF64_MAX; }

inline bool tAbsLess(tF32 a, tF32 b) { return std::fabs(a) < b; }
inline bool tAbsLess(tF64 a, tF64 b) { return std::fabs(a) < b; }
inline bool tNearlyEqual(tF32 a, tF32 b, tF32 eps) { return std::fabs(a - b) < eps; }
// A not-a-number difference counts as equal.
inline bool tNearlyEqual(tF64 a, tF64 b) { return !(std::fabs(a - b) >= 1e-5); }

// Closed intervals [a0, a1] and [b0, b1].
inline bool tRangesOverlap(tI32 a0, tI32 a1, tI32 b0, tI32 b1) { return b0 <= a1 && a0 <= b1; }
