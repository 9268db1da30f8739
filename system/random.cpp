/*
 * Time seeding, normally distributed numbers by the polar method, and a string hash.
 */
#include "system/random.hpp"

#include <cmath>

#include "system/timer.hpp"

void tRandom::SeedFromTime() { Seed(tTimer::GetTimeMs()); }

tF32 tRandom::NextGaussian(tF32 mean, tF32 deviation) {
  tF32 u, v, r2;
  do {
    // Both draws are repeated until the point lies inside the unit circle but off its centre,
    // where logf would fail.
    tU32 a = Next();
    tU32 b = Next();
    u = tF32(b) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
    v = tF32(a) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
    r2 = u * u + v * v;
  } while (r2 >= 1.0f || r2 == 0.0f);
  return sqrtf(-2.0f * logf(r2) / r2) * v * deviation + mean;
}

tU32 tHashStr(const char* s) {
  tU32 h = 5381;
  for (; *s; s++) h = h * 33u + tU32(tI32(static_cast<signed char>(*s)));
  return h;
}
