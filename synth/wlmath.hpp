#pragma once
// Small numeric helpers of the synthesizer: NaN-safe clamps and table indices, and tWlPair,
// a left/right pair of floats held in the two low lanes of one vector register so that both
// channels are computed by the same instructions (bitwise the same results as scalar code).

#include <cmath>

#include "system/types.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Per-frame steps are forced inline: the compiler's size limit would otherwise keep them as
// calls that reload their constants every frame.
#if defined(__GNUC__)
#define TWL_INLINE inline __attribute__((always_inline))
#define TWL_NOINLINE __attribute__((noinline))
#else
#define TWL_INLINE inline
#define TWL_NOINLINE
#endif
// Full unrolling of a short loop over a compile-time count, so its values stay in registers.
#if defined(__GNUC__) && !defined(__clang__)
#define TWL_UNROLL _Pragma("GCC unroll 16")
#elif defined(__clang__)
#define TWL_UNROLL _Pragma("unroll")
#else
#define TWL_UNROLL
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
  tWlPair Swap() const { return {_mm_shuffle_ps(v, v, 0xE1)}; }  // (right, left)
  tF32 Left() const { return _mm_cvtss_f32(v); }
  tF32 Right() const { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

  friend tWlPair operator+(tWlPair a, tWlPair b) { return {_mm_add_ps(a.v, b.v)}; }
  friend tWlPair operator-(tWlPair a, tWlPair b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend tWlPair operator*(tWlPair a, tWlPair b) { return {_mm_mul_ps(a.v, b.v)}; }
  static tWlPair Div(tWlPair a, tWlPair b) { return {_mm_div_ps(a.v, b.v)}; }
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
// Four floats: two oscillator pairs (left, right, left, right) or four spectrum bins.
struct tWlQuad {
  __m128 v;

  static tWlQuad Splat(tF32 x) { return {_mm_set1_ps(x)}; }
  static tWlQuad Set(tF32 a, tF32 b, tF32 c, tF32 d) { return {_mm_setr_ps(a, b, c, d)}; }
  static tWlQuad Load(const tF32* p) { return {_mm_loadu_ps(p)}; }
  static tWlQuad LoadAligned(const tF32* p) { return {_mm_load_ps(p)}; }  // p 16-byte aligned
  void Store(tF32* p) const { _mm_storeu_ps(p, v); }
  tWlPair Low() const { return {v}; }
  tWlPair High() const { return {_mm_movehl_ps(v, v)}; }
  static tWlQuad Join(tWlPair low, tWlPair high) { return {_mm_movelh_ps(low.v, high.v)}; }

  friend tWlQuad operator+(tWlQuad a, tWlQuad b) { return {_mm_add_ps(a.v, b.v)}; }
  friend tWlQuad operator-(tWlQuad a, tWlQuad b) { return {_mm_sub_ps(a.v, b.v)}; }
  friend tWlQuad operator*(tWlQuad a, tWlQuad b) { return {_mm_mul_ps(a.v, b.v)}; }
  static tWlQuad Div(tWlQuad a, tWlQuad b) { return {_mm_div_ps(a.v, b.v)}; }
  static tWlQuad Abs(tWlQuad a) { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), a.v)}; }
  static tWlQuad Min(tWlQuad a, tWlQuad b) { return {_mm_min_ps(a.v, b.v)}; }
  static tWlQuad Clamp(tWlQuad a, tWlQuad lo, tWlQuad hi) {
    return {_mm_min_ps(_mm_max_ps(a.v, lo.v), hi.v)};
  }
  // Lanes where a < b keep their value, the others become +0.
  static tWlQuad KeepBelow(tWlQuad x, tWlQuad a, tWlQuad b) {
    return {_mm_and_ps(x.v, _mm_cmplt_ps(a.v, b.v))};
  }
  static tWlQuad WrapAboveOne(tWlQuad a) {
    const __m128 one = _mm_set1_ps(1.0f);
    return {_mm_sub_ps(a.v, _mm_and_ps(_mm_cmpgt_ps(a.v, one), one))};
  }
  bool AnyAboveOne() const { return _mm_movemask_ps(_mm_cmpgt_ps(v, _mm_set1_ps(1.0f))) != 0; }
  // (a, a, b, b) and (c, c, d, d) of (a, b, c, d).
  tWlQuad SwapPairs() const { return {_mm_shuffle_ps(v, v, 0xB1)}; }  // (b, a, d, c)
  tWlQuad DupLow() const { return {_mm_unpacklo_ps(v, v)}; }
  tWlQuad DupHigh() const { return {_mm_unpackhi_ps(v, v)}; }
  tF32 Lane(int i) const {
    alignas(16) tF32 f[4];
    _mm_store_ps(f, v);
    return f[i];
  }
  // trunc(lane x scale) & mask for each lane (see tWlPair::Indices).
  void Indices(tF32 scale, tU32 mask, tU32* out) const {
    const __m128i i = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(scale))),
                                    _mm_set1_epi32(tI32(mask)));
    // Through registers: a wide store read back in narrow pieces can miss store forwarding.
    out[0] = tU32(_mm_cvtsi128_si32(i));
    out[1] = tU32(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0x55)));
    out[2] = tU32(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0xAA)));
    out[3] = tU32(_mm_cvtsi128_si32(_mm_shuffle_epi32(i, 0xFF)));
  }
  // The same indices in one store; out 16-byte aligned. For reading back much later.
  void StoreIndices(tF32 scale, tU32 mask, tU32* out) const {
    const __m128i i = _mm_and_si128(_mm_cvttps_epi32(_mm_mul_ps(v, _mm_set1_ps(scale))),
                                    _mm_set1_epi32(tI32(mask)));
    _mm_store_si128(reinterpret_cast<__m128i*>(out), i);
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
  tWlPair Swap() const { return {r, l}; }
  tF32 Left() const { return l; }
  tF32 Right() const { return r; }

  friend tWlPair operator+(tWlPair a, tWlPair b) { return {a.l + b.l, a.r + b.r}; }
  friend tWlPair operator-(tWlPair a, tWlPair b) { return {a.l - b.l, a.r - b.r}; }
  friend tWlPair operator*(tWlPair a, tWlPair b) { return {a.l * b.l, a.r * b.r}; }
  static tWlPair Div(tWlPair a, tWlPair b) { return {a.l / b.l, a.r / b.r}; }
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
struct tWlQuad {
  tF32 f[4];

  static tWlQuad Splat(tF32 x) { return {{x, x, x, x}}; }
  static tWlQuad Set(tF32 a, tF32 b, tF32 c, tF32 d) { return {{a, b, c, d}}; }
  static tWlQuad Load(const tF32* p) { return {{p[0], p[1], p[2], p[3]}}; }
  static tWlQuad LoadAligned(const tF32* p) { return Load(p); }
  void Store(tF32* p) const {
    for (int i = 0; i < 4; i++) p[i] = f[i];
  }
  tWlPair Low() const { return {f[0], f[1]}; }
  tWlPair High() const { return {f[2], f[3]}; }
  static tWlQuad Join(tWlPair low, tWlPair high) { return {{low.l, low.r, high.l, high.r}}; }
  template <class Op>
  static tWlQuad Map(tWlQuad a, tWlQuad b, Op op) {
    return {{op(a.f[0], b.f[0]), op(a.f[1], b.f[1]), op(a.f[2], b.f[2]), op(a.f[3], b.f[3])}};
  }
  friend tWlQuad operator+(tWlQuad a, tWlQuad b) {
    return Map(a, b, [](tF32 x, tF32 y) { return x + y; });
  }
  friend tWlQuad operator-(tWlQuad a, tWlQuad b) {
    return Map(a, b, [](tF32 x, tF32 y) { return x - y; });
  }
  friend tWlQuad operator*(tWlQuad a, tWlQuad b) {
    return Map(a, b, [](tF32 x, tF32 y) { return x * y; });
  }
  static tWlQuad Div(tWlQuad a, tWlQuad b) {
    return Map(a, b, [](tF32 x, tF32 y) { return x / y; });
  }
  static tWlQuad Abs(tWlQuad a) {
    return Map(a, a, [](tF32 x, tF32) { return std::fabs(x); });
  }
  static tWlQuad Min(tWlQuad a, tWlQuad b) {
    return Map(a, b, [](tF32 x, tF32 y) { return y < x ? y : x; });
  }
  static tWlQuad Clamp(tWlQuad a, tWlQuad lo, tWlQuad hi) {
    tWlQuad r;
    for (int i = 0; i < 4; i++) r.f[i] = tWlClamp(a.f[i], lo.f[i], hi.f[i]);
    return r;
  }
  static tWlQuad KeepBelow(tWlQuad x, tWlQuad a, tWlQuad b) {
    tWlQuad r;
    for (int i = 0; i < 4; i++) r.f[i] = a.f[i] < b.f[i] ? x.f[i] : 0.0f;
    return r;
  }
  static tWlQuad WrapAboveOne(tWlQuad a) {
    return Map(a, a, [](tF32 x, tF32) { return x > 1.0f ? x - 1.0f : x; });
  }
  bool AnyAboveOne() const { return f[0] > 1.0f || f[1] > 1.0f || f[2] > 1.0f || f[3] > 1.0f; }
  tWlQuad SwapPairs() const { return {{f[1], f[0], f[3], f[2]}}; }
  tWlQuad DupLow() const { return {{f[0], f[0], f[1], f[1]}}; }
  tWlQuad DupHigh() const { return {{f[2], f[2], f[3], f[3]}}; }
  tF32 Lane(int i) const { return f[i]; }
  void Indices(tF32 scale, tU32 mask, tU32* out) const {
    for (int i = 0; i < 4; i++) out[i] = tU32(tWlTrunc(f[i] * scale)) & mask;
  }
  void StoreIndices(tF32 scale, tU32 mask, tU32* out) const { Indices(scale, mask, out); }
};
#endif
