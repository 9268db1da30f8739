#pragma once
// Park-Miller minimal standard generator (x 16807 mod 2^31 - 1) and the two hashes.
// Procedural content depends on the exact sequence, seeding and draw order.

#include "system/types.hpp"

// One step by Carta's method (no division); u32 wrap-around throughout.
inline tU32 tParkMillerStep(tU32 state) {
  tU32 lo = (state & 0xFFFFu) * 16807u;
  tU32 hi = (state >> 16) * 16807u;
  tU32 d = lo + ((hi & 0x7FFFu) << 16) + (hi >> 15);
  return (d & 0x7FFFFFFFu) + (d >> 31);
}

class tRandom {
 public:
  tRandom() : state(1) {}
  explicit tRandom(tU32 seed) { Seed(seed); }

  // Seed s starts at s + 1; 0xFFFFFFFF (and so 0) starts at 1.
  void Seed(tU32 seed) { state = seed == 0xFFFFFFFFu ? 1u : seed + 1u; }
  void SeedFromTime();

  tU32 Next() { return state = tParkMillerStep(state); }
  tF32 NextFloat() { return tF32(Next()) * (1.0f / 2147483648.0f); }  // [0, 1]
  tF32 NextFloat(tF32 min, tF32 max) {
    return tF32(Next()) * (1.0f / 2147483648.0f) * (max - min) + min;
  }
  // Requires max - min + 1 != 0.
  tU32 NextInt(tU32 min, tU32 max) { return min + Next() % (max - min + 1u); }
  tF32 NextGaussian(tF32 mean, tF32 deviation);

  tU32 state;
};

// djb2 over signed characters.
tU32 tHashStr(const char* s);
// 32-bit integer mix.
inline tU32 tHashInt(tU32 x) {
  x = x ^ 61u ^ (x >> 16);
  x = x * 9u;
  x = x ^ (x >> 4);
  x = x * 0x27D4EB2Du;
  x = x ^ (x >> 15);
  return x;
}
