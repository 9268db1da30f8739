/*
 * Pins the exact output of the random generator and of the two hash functions, so a change in
 * either shows up as a changed number. A default tRandom starts from state 1, and its ranged,
 * float and Gaussian draws all use up the same sequence, so the expected values depend on the
 * order of calls.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "system/core.hpp"

namespace {

TEST(Random, ParkMillerSequence) {
  tRandom r;
  EXPECT_EQ(r.Next(), 16807u);
  EXPECT_EQ(r.Next(), 282475249u);
  EXPECT_EQ(r.Next(), 1622650073u);
  tRandom s;
  tU32 v = 0;
  // The value after 10000 steps from state 1 is the usual check for multiplier 16807 modulo 2^31 -
  // 1.
  for (int i = 0; i < 10000; i++) v = s.Next();
  EXPECT_EQ(v, 1043618065u);
}

TEST(Random, SeedingRules) {
  // The state is the seed plus 1. Seed 0xFFFFFFFF wraps to 0, where a multiplicative generator
  // would stay for good, so 1 is used instead.
  for (tU32 seed : {0u, 0xFFFFFFFFu}) {
    tRandom r(seed);
    EXPECT_EQ(r.state, 1u);
    EXPECT_EQ(r.Next(), 16807u);
  }
  tRandom stuck(0x7FFFFFFEu);  // state 2^31 - 1 maps to itself
  EXPECT_EQ(stuck.Next(), 0x7FFFFFFFu);
  EXPECT_EQ(stuck.Next(), 0x7FFFFFFFu);
  tRandom big(0x90000000u);
  EXPECT_LT(big.Next(), 0x7FFFFFFFu);  // large states fall into the cycle after one step
}

TEST(Random, DerivedDraws) {
  tRandom r;
  EXPECT_EQ(r.NextInt(0, 9), 7u);  // 16807 mod 10
  tRandom five;
  for (int i = 0; i < 10; i++) EXPECT_EQ(five.NextInt(5, 5), 5u);
  tRandom f;
  for (int i = 0; i < 10000; i++) {
    float x = f.NextFloat();
    ASSERT_GE(x, 0.0f);
    ASSERT_LE(x, 1.0f);
  }
  // Draws are the sequence over 2^31: 16807, 282475249 and 1622650073 from state 1.
  tRandom m;
  EXPECT_FLOAT_EQ(m.NextFloat(), 7.826369e-6f);
  EXPECT_FLOAT_EQ(m.NextFloat(), 0.13153779f);
  EXPECT_FLOAT_EQ(m.NextFloat(2.0f, 4.0f), 3.5112106f);  // 2 + 2 x 0.75560532
  tRandom top(0x7FFFFFFEu);  // state 2^31 - 1, the largest: a draw of exactly 1
  EXPECT_EQ(top.NextFloat(), 1.0f);
}

TEST(Random, GaussianUsesTheFirstDrawOfThePair) {
  tRandom r;
  float g = r.NextGaussian(0.0f, 1.0f);
  tRandom q;
  float a, b, r2;
  int pairs = 0;
  // Replays the polar method on a second generator: pairs in -1..1 are drawn until one lies inside
  // the unit circle.
  do {
    a = float(q.Next()) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
    b = float(q.Next()) * (1.0f / 2147483648.0f) * 2.0f - 1.0f;
    r2 = a * a + b * b;
    pairs++;
  } while (r2 >= 1.0f);
  EXPECT_GT(pairs, 1);  // from state 1 the first pair falls outside the circle
  EXPECT_FLOAT_EQ(g, sqrtf(-2.0f * logf(r2) / r2) * a);
  // Equal states show that each Gaussian starts from fresh pairs and draws nothing beyond the
  // accepted one.
  EXPECT_EQ(r.state, q.state);
  tRandom stats(5);
  double sum = 0, sq = 0;
  for (int i = 0; i < 20000; i++) {
    double x = stats.NextGaussian(3.0f, 2.0f);
    sum += x;
    sq += x * x;
  }
  double mean = sum / 20000, var = sq / 20000 - mean * mean;
  // The mean of 20000 draws with deviation 2 has a standard error of about 0.014, so 0.1 leaves a
  // wide margin.
  EXPECT_NEAR(mean, 3.0, 0.1);
  EXPECT_NEAR(var, 4.0, 0.3);
}

TEST(Hash, KnownValues) {
  EXPECT_EQ(tHashStr(""), 5381u);
  // 5381 x 33 + 97 = 177670.
  EXPECT_EQ(tHashStr("a"), 177670u);
  EXPECT_EQ(tHashStr("\x80"), 5381u * 33u - 128u);  // signed characters
  EXPECT_EQ(tHashInt(0), 0xC0A9496Au);
  EXPECT_EQ(tHashInt(1), 0x27922C9Du);
}

}  // namespace
