#pragma once
// Small numeric helpers of the synthesizer: NaN-safe clamps and table indices, and tWlPair,
// a left/right pair of floats held in the two low lanes of one vector register so that both
// channels are computed by the same instructions (bitwise the same results as scalar code).

#include <cmath>

#include "system/types.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

constexpr tF32 tWlPi = 3.14159265358979f;
constexpr tF32 tWlTwoPi = 6.28318530717959f;

// Clamps into [lo, hi]; NaN yields lo, so a runaway value can never escape the range.
inline tF32 tWlClamp(tF32 x, tF32 lo, tF32 hi) { return x > lo ? (x < hi ? x : hi) : lo; }

// trunc(x) limited to [0, last]: a table index that stays inside the table for any x, NaN and
// infinities included.
inline tU32 tWlIndex(tF32 x, tU32 last) { return tU32(tWlClamp(x, 0.0f, tF32(last))); }

// trunc(x) as a signed integer, limited to +-2^30 so the conversion is always defined.
inline tI32 tWlTrunc(tF32 x) { return tI32(tWlClamp(x, -1073741824.0f, 1073741824.0f)); }

// floor(x + 0.5) limited to [0, last]: the counts and choices formed from 0..1 parameters.
inline tU32 tWlNearest(tF32 x, tU32 last) { return tWlIndex(floorf(x + 0.5f), last); }

#if defined(__SSE2__)
struct tWlPair {
  __m128 v;

  static tWlPair Splat(tF32 x) { return {_mm_set1_ps(x)}; }
  static tWlPair Set(tF32 left, tF32 right) { return {_mm_setr_ps(left, right, 0.0f, 0.0f)}; }
  // Two consecutive floats (left, right).
  // Unaligned 64-bit moves: pairs sit at any float boundary.
  static tWlPair Load(const tF32* p) {
    return {_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i_u*>(p)))};
  }
  void Store(tF32* p) const {
    _mm_storel_epi64(reinterpret_cast<__m128i_u*>(p), _mm_castps_si128(v));
  }
  tF32 Left() const { return _mm_cvtss_f32(v); }
  tF32 Right() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

  friend tWlPair operator+(tWlPair a, tWlPair b) { return {_mm_add_ps(a.v, b.v)}; }
  friend tWlPair operator-(tWlPair a, tWlPair b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend tWlPair operator*(tWlPair a, tWlPair b) { return {_mm_mul_ps(a.v, b.v)}; }
  // min(max(a, lo), hi) with a NaN lane yielding lo (maxps returns its second operand).
  static tWlPair Clamp(tWlPair a, tWlPair lo, tWlPair hi) {
    return {_mm_min_ps(_mm_max_ps(a.v, lo.v), hi.v)};
  }
  // Subtracts 1 from each lane above 1.
  static tWlPair WrapAboveOne(tWlPair a) {
    const __m128 one = _mm_set1_ps(1.0f);
    return {_mm_sub_ps(a.v, _mm_and_ps(_mm_cmpgt_ps(a.v, one), one))};
  }
  // trunc(lane x scale) masked to `mask` (a power of two minus 1): inside the table even for
  // NaN, whose conversion gives the integer indefinite value.
  void Indices(tF32 scale, tU32 mask, tU32* left, tU32* right) const {
    const __m128i i = _mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(scale)));
    *left = tU32(_mm_cvtsi128_si32(i)) & mask;
    *right = tU32(_mm_cvtsi128_si32(_mm_srli_si128(i, 4))) & mask;
  }
};
#else
struct tWlPair {
  tF32 l, r;

  static tWlPair Splat(tF32 x) { return {x, x}; }
  static tWlPair Set(tF32 left, tF32 right) { return {left, right}; }
  static tWlPair Load(const tF32* p) { return {p[0], p[1]}; }
  void Store(tF32* p) const {
    p[0] = l;
    p[1] = r;
  }
  tF32 Left() const { return l; }
  tF32 Right() const { return r; }

  friend tWlPair operator+(tWlPair a, tWlPair b) { return {a.l + b.l, a.r + b.r}; }
  friend tWlPair operator-(tWlPair a, tWlPair b) { return {a.l - b.l, a.r - b.r}; }
  friend tWlPair operator*(tWlPair a, tWlPair b) { return {a.l * b.l, a.r * b.r}; }
  static tWlPair Clamp(tWlPair a, tWlPair lo, tWlPair hi) {
    return {a.l > lo.l ? (a.l < hi.l ? a.l : hi.l) : lo.l,
            a.r > lo.r ? (a.r < hi.r ? a.r : hi.r) : lo.r};
  }
  static tWlPair WrapAboveOne(tWlPair a) {
    return {a.l > 1.0f ? a.l - 1.0f : a.l, a.r > 1.0f ? a.r - 1.0f : a.r};
  }
  void Indices(tF32 scale, tU32 mask, tU32* left, tU32* right) const {
    *left = tU32(tWlTrunc(l * scale)) & mask;
    *right = tU32(tWlTrunc(r * scale)) & mask;
  }
};
#endif
