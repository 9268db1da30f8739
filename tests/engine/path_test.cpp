/*
 * Checks animation curves made of timed keys, from one channel through a path of several channels
 * to a table sampled from a path. Keys enter through AddKey in any order and are kept sorted by
 * time, which evaluation, key search, bounds and reversal build on. The key type shapes the curve
 * between keys, while holdLast chooses between looping and holding after the last one. A path
 * passes a time to its channels in use, and the sampler evaluates the path at a fixed rate so that
 * lookups merely pick a row. Expected values are worked out by hand, with separate cases for
 * empty, equal-time and non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/path.hpp"

namespace {

const tF32 kNan = std::numeric_limits<tF32>::quiet_NaN();
const tF32 kInf = std::numeric_limits<tF32>::infinity();

// Serves both as a key to insert and as a time with its expected result.
struct TimeValue {
  tF32 time, value;
};

// Linear keys (0, 0) and (2, 10).
tPathChannel LinearRamp(tU32 holdLast) {
  // The later key goes in first, so tests on this ramp also depend on AddKey sorting by time.
  tPathChannel c;
  c.AddKey(2, 10, tPATH_LINEAR);
  c.AddKey(0, 0, tPATH_LINEAR);
  c.holdLast = holdLast;
  return c;
}

TEST(PathChannel, LinearLoopingAndHolding) {
  const tPathChannel loop = LinearRamp(0);
  // Past the end the time wraps by the length 2: 5.5 becomes 1.5 and gives 7.5. The last key's own
  // time does not wrap and gives 10, and times before the first key hold the first value.
  const TimeValue looping[] = {{1, 5}, {-1, 0}, {0, 0},       {2, 10},
                               {3, 5}, {4, 0},  {5.5f, 7.5f}, {-100, 0}};
  for (const TimeValue& c : looping) EXPECT_FLOAT_EQ(loop.Evaluate(c.time), c.value) << c.time;
  const tPathChannel hold = LinearRamp(1);
  const TimeValue holding[] = {{1, 5}, {3, 10}, {4, 10}, {1e9f, 10}, {-1, 0}};
  for (const TimeValue& c : holding) EXPECT_FLOAT_EQ(hold.Evaluate(c.time), c.value) << c.time;
  EXPECT_FLOAT_EQ(tPathChannel().Evaluate(3), 0);
}

TEST(PathChannel, CubicUsesOneSidedTangentsAtTheEnds) {
  tPathChannel c;
  c.AddKey(0, 0, tPATH_CUBIC);
  c.AddKey(1, 10, tPATH_CUBIC);
  c.AddKey(2, 0, tPATH_CUBIC);
  c.holdLast = 1;
  // The start tangent is the one-sided 10 and the middle one (0 - 0) / 2 = 0, so halfway gives 0.5
  // * 10 + 0.125 * 10 = 6.25.
  EXPECT_FLOAT_EQ(c.Evaluate(0.5f), 6.25f);
  EXPECT_FLOAT_EQ(c.Evaluate(1.5f), 6.25f);  // mirror image: tangent 0 at the middle key
  EXPECT_FLOAT_EQ(c.Evaluate(1), 10);
  // Near the middle key the slope is flat.
  EXPECT_NEAR((c.Evaluate(1.001f) - c.Evaluate(0.999f)) / 0.002f, 0, 0.05f);
  // Near the first key the slope is the one-sided tangent 10 per unit.
  EXPECT_NEAR(c.Evaluate(0.001f) / 0.001f, 10, 0.05f);

  // Four keys: central tangents (v2 - v0) / 2 at both inner keys.
  tPathChannel d;
  const TimeValue keys[] = {{0, 0}, {1, 2}, {2, 6}, {3, 6}};
  for (const TimeValue& k : keys) d.AddKey(k.time, k.value, tPATH_CUBIC);
  // Segment 1 at u = 0.5: Hermite(2, 6, m0 = 3, m1 = 2).
  EXPECT_FLOAT_EQ(d.Evaluate(1.5f), 0.5f * 2 + 0.125f * 3 + 0.5f * 6 - 0.125f * 2);
}

TEST(PathChannel, StepHoldsUntilTheNextKey) {
  tPathChannel c;
  c.AddKey(0, 1, tPATH_STEP);
  c.AddKey(1, 2, tPATH_STEP);
  c.AddKey(2, 3, tPATH_STEP);
  c.holdLast = 1;
  // At exactly t = 1 the earlier key still rules and 2 applies only after it. The last key is
  // different: its value is returned at its own time 2.
  const TimeValue cases[] = {{0.5f, 1}, {1, 1}, {1.5f, 2}, {1.999f, 2}, {2, 3}, {7, 3}};
  for (const TimeValue& k : cases) EXPECT_FLOAT_EQ(c.Evaluate(k.time), k.value) << k.time;
}

TEST(PathChannel, KeysAtEqualTimesAreKept) {
  tPathChannel c;
  c.AddKey(0, 0, tPATH_LINEAR);
  c.AddKey(1, 4, tPATH_LINEAR);
  c.AddKey(1, 8, tPATH_LINEAR);
  c.AddKey(2, 8, tPATH_LINEAR);
  ASSERT_EQ(c.keys.count, 4u);
  for (tU32 i = 0; i + 1 < c.keys.count; i++) EXPECT_LE(c.keys[i].time, c.keys[i + 1].time);
  for (const tPathKey& k : c.keys) {
    EXPECT_EQ(k.channel, &c);
    EXPECT_EQ(k.selected, 0);
  }
  // The first segment reaching t = 1 decides: whichever of the two keys sorted first.
  EXPECT_FLOAT_EQ(c.Evaluate(1), c.keys[1].value);
  EXPECT_FLOAT_EQ(c.Evaluate(1.5f), 8);
}

TEST(PathChannel, KeysAllAtOneTimeHoldInsteadOfWrapping) {
  tPathChannel c;
  c.AddKey(3, 1, tPATH_CUBIC);
  c.AddKey(3, 1, tPATH_CUBIC);
  c.AddKey(3, 1, tPATH_CUBIC);
  // Changed after insertion, so the 9 is certainly in the last slot however keys of equal time are
  // ordered.
  c.keys[2].value = 9;
  ASSERT_EQ(c.holdLast, 0u);
  EXPECT_FLOAT_EQ(c.Evaluate(3), 1);
  EXPECT_FLOAT_EQ(c.Evaluate(2), 1);
  // The keys span no time, so there is no period to wrap by, and the last value holds even though
  // holdLast is 0.
  for (tF32 t : {3.5f, 100.0f, kInf}) EXPECT_FLOAT_EQ(c.Evaluate(t), 9) << t;
}

TEST(PathChannel, NonFiniteTimesGiveDefinedValues) {
  const tPathChannel loop = LinearRamp(0), hold = LinearRamp(1);
  EXPECT_FLOAT_EQ(loop.Evaluate(kNan), 0);
  EXPECT_FLOAT_EQ(hold.Evaluate(kNan), 0);
  EXPECT_FLOAT_EQ(loop.Evaluate(-kInf), 0);
  EXPECT_FLOAT_EQ(hold.Evaluate(kInf), 10);
  // Wrapping infinity has no phase: the first value.
  EXPECT_FLOAT_EQ(loop.Evaluate(kInf), 0);
  // Huge times stay within the key values.
  for (tF32 t : {1e30f, 3.0e38f}) {
    // At 1e30 neighbouring floats lie far more than the period of 2 apart, so the phase is
    // arbitrary and only the value range can be checked.
    tF32 v = loop.Evaluate(t);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, 10);
  }
  // A not-a-number key time sorts somewhere but never sends the search past the keys.
  tPathChannel bad = LinearRamp(0);
  bad.AddKey(kNan, 3, tPATH_LINEAR);
  // A result that is not a number is accepted here; the check only excludes infinity.
  for (tF32 t : {-1.0f, 0.5f, 1.5f, 5.0f, kNan}) EXPECT_FALSE(std::isinf(bad.Evaluate(t)));
}

TEST(PathChannel, KeyEditing) {
  tPathChannel c;
  c.AddKey(1, 10, tPATH_LINEAR);
  c.AddKey(3, 30, tPATH_STEP);
  c.AddKey(2, 20, tPATH_CUBIC);
  EXPECT_EQ(c.FindKeyAtOrBefore(0.5f), nullptr);
  EXPECT_EQ(c.FindKeyAtOrBefore(2), &c.keys[1]);
  EXPECT_EQ(c.FindKeyAtOrBefore(2.5f)->value, 20);
  EXPECT_EQ(c.FindKeyAtOrBefore(9)->value, 30);
  EXPECT_EQ(c.FindKeyAtOrBefore(kNan), nullptr);
  EXPECT_FLOAT_EQ(c.GetStartTime(), 1);
  EXPECT_FLOAT_EQ(c.GetEndTime(), 3);
  // A quarter of the range 1..3 is time 1.5, halfway between the values 10 and 20.
  EXPECT_FLOAT_EQ(c.EvaluateNormalized(0.25f), 15);

  // Reverse mirrors times inside 1..3: values now run 30, 20, 10.
  c.Reverse();
  ASSERT_EQ(c.keys.count, 3u);
  // A time t becomes 1 + 3 - t, so the key (3, 30) moves to time 1. The array order has to turn
  // round too, or the keys would no longer be sorted.
  const TimeValue reversed[] = {{1, 30}, {2, 20}, {3, 10}};
  for (tU32 i = 0; i < 3; i++) {
    EXPECT_FLOAT_EQ(c.keys[i].time, reversed[i].time);
    EXPECT_FLOAT_EQ(c.keys[i].value, reversed[i].value);
  }
  c.RemoveKey(1);
  ASSERT_EQ(c.keys.count, 2u);
  EXPECT_FLOAT_EQ(c.keys[1].value, 10);
  c.Clear();
  EXPECT_EQ(c.keys.count, 0u);
  // Clearing keeps the allocated storage for later keys.
  EXPECT_GT(c.keys.capacity, 0u);
  EXPECT_FLOAT_EQ(c.GetEndTime(), 0);
}

TEST(PathChannel, CopiesOwnTheirKeys) {
  tPathChannel a = LinearRamp(1);
  // Copy construction and assignment are both tested: each must point the copied keys at their new
  // channel, as a plain memberwise copy would leave them pointing at a.
  tPathChannel b(a);
  tPathChannel c;
  c = a;
  for (const tPathKey& k : b.keys) EXPECT_EQ(k.channel, &b);
  for (const tPathKey& k : c.keys) EXPECT_EQ(k.channel, &c);
  a.keys[1].value = -1;
  // Time 5 gives 10 only if holdLast was copied too; a looping channel would wrap to 1 and give 5.
  EXPECT_FLOAT_EQ(b.Evaluate(5), 10);
  EXPECT_EQ(c.holdLast, 1u);
}

TEST(PathChannel, CurveBounds) {
  // Starts from non-zero values so that the reset to zero on failure is visible.
  tVector2 lo(5, 5), hi(5, 5);
  tPathChannel one;
  one.AddKey(4, 7, tPATH_LINEAR);
  EXPECT_FALSE(one.GetCurveBounds(lo, hi));
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(hi.y, 0);

  tPathChannel lin;
  lin.AddKey(1, 3, tPATH_LINEAR);
  lin.AddKey(4, -2, tPATH_STEP);
  lin.AddKey(6, 5, tPATH_LINEAR);
  ASSERT_TRUE(lin.GetCurveBounds(lo, hi));
  EXPECT_FLOAT_EQ(lo.x, 1);
  EXPECT_FLOAT_EQ(lo.y, -2);
  EXPECT_FLOAT_EQ(hi.x, 6);
  EXPECT_FLOAT_EQ(hi.y, 5);

  // Cubic segments add their Bezier control values: on the flat top (1, 10)-(2, 10) both
  // inner controls reach 10 + 10 / 6.
  tPathChannel cub;
  const TimeValue keys[] = {{0, 0}, {1, 10}, {2, 10}, {3, 0}};
  for (const TimeValue& k : keys) cub.AddKey(k.time, k.value, tPATH_CUBIC);
  ASSERT_TRUE(cub.GetCurveBounds(lo, hi));
  EXPECT_FLOAT_EQ(lo.x, 0);
  EXPECT_FLOAT_EQ(hi.x, 3);
  EXPECT_FLOAT_EQ(lo.y, 0);
  // The tangent at the key (1, 10) is (10 - 0) / 2 = 5, and a Bezier control lies a third of it
  // away. The box encloses the controls, so it is larger than the curve, which peaks at 11.25 on
  // this segment.
  EXPECT_FLOAT_EQ(hi.y, 10 + 10.0f / 6);
}

TEST(Path, EvaluatesItsChannelsOnly) {
  tPath p(2);
  EXPECT_EQ(p.channelCount, 2u);
  p.channels[0].AddKey(0, 0, tPATH_LINEAR);
  p.channels[0].AddKey(2, 10, tPATH_LINEAR);
  p.channels[1].AddKey(1, 4, tPATH_STEP);
  p.channels[1].AddKey(5, 8, tPATH_STEP);
  // The slot exists although the path uses two channels. A start time of -9 or a value of 99 in
  // the results would reveal that it was read.
  p.channels[2].AddKey(-9, 99, tPATH_STEP);  // beyond the channel count
  tF32 out[6] = {-1, -1, -1, -1, -1, -1};
  p.Evaluate(1, out);
  EXPECT_FLOAT_EQ(out[0], 5);
  EXPECT_FLOAT_EQ(out[1], 4);
  EXPECT_EQ(out[2], -1);
  EXPECT_FLOAT_EQ(p.GetStartTime(), 0);
  EXPECT_FLOAT_EQ(p.GetEndTime(), 5);
  EXPECT_FLOAT_EQ(p.GetDuration(), 5);
  // Each channel over its own key range.
  p.EvaluateNormalized(0.5f, out);
  // Half of 0..2 is time 1 for channel 0, half of 1..5 is time 3 for channel 1. A shared range
  // 0..5 would put both at 2.5 and give 2.5 for channel 0.
  EXPECT_FLOAT_EQ(out[0], 5);
  EXPECT_FLOAT_EQ(out[1], 4);

  tArray<tPathKey*> all = p.GetAllKeys();
  // 2 + 2 + 1: this list includes the key of channel 2, whereas Evaluate, Reverse and Clear stop
  // at the channel count.
  ASSERT_EQ(all.count, 5u);
  EXPECT_EQ(all[0]->channel, &p.channels[0]);
  EXPECT_FLOAT_EQ(all[1]->time, 2);
  EXPECT_EQ(all[2]->channel, &p.channels[1]);

  p.Reverse();
  EXPECT_FLOAT_EQ(p.channels[1].keys[0].value, 8);
  EXPECT_FLOAT_EQ(p.channels[2].keys[0].value, 99);  // untouched
  p.Clear();
  EXPECT_EQ(p.channels[0].keys.count, 0u);
  EXPECT_EQ(p.channels[2].keys.count, 1u);
  // A requested count above six is cut to six.
  EXPECT_EQ(tPath(9).channelCount, 6u);
}

TEST(Path, EmptyChannelsCountAsTimeZero) {
  tPath empty(3);
  EXPECT_EQ(empty.GetStartTime(), 0);
  EXPECT_EQ(empty.GetEndTime(), 0);
  EXPECT_EQ(empty.GetDuration(), 0);
  tPath late(2);
  late.channels[0].AddKey(5, 1, tPATH_LINEAR);
  late.channels[0].AddKey(9, 2, tPATH_LINEAR);
  EXPECT_FLOAT_EQ(late.GetStartTime(), 0);  // channel 1 has no keys
  // Lowering the count takes the empty channel out of the minimum, which then rises from 0 to 5.
  late.channelCount = 1;
  EXPECT_FLOAT_EQ(late.GetStartTime(), 5);
}

TEST(Path, Bounds) {
  tPath p(1);
  p.channels[0].AddKey(3, 4, tPATH_LINEAR);
  tVector2 lo, hi;
  EXPECT_FALSE(p.GetBounds(lo, hi));
  EXPECT_EQ(lo.x, 0);
  EXPECT_EQ(lo.y, 0);
  EXPECT_EQ(hi.x, 0);
  EXPECT_EQ(hi.y, 0);

  tPath q(2);
  q.channels[0].AddKey(1, 2, tPATH_LINEAR);
  q.channels[0].AddKey(3, 6, tPATH_LINEAR);
  q.channels[1].AddKey(2, -5, tPATH_LINEAR);
  q.channels[1].AddKey(7, -1, tPATH_LINEAR);
  // The result joins both channel boxes: times 1..3 and 2..7 give 1..7, values 2..6 and -5..-1
  // give -5..6.
  ASSERT_TRUE(q.GetBounds(lo, hi));
  EXPECT_FLOAT_EQ(lo.x, 1);
  EXPECT_FLOAT_EQ(lo.y, -5);
  EXPECT_FLOAT_EQ(hi.x, 7);
  EXPECT_FLOAT_EQ(hi.y, 6);
  // A channel without bounds still adds the point (0, 0).
  tPath r(2);
  r.channels[0].AddKey(1, 2, tPATH_LINEAR);
  r.channels[0].AddKey(3, 6, tPATH_LINEAR);
  ASSERT_TRUE(r.GetBounds(lo, hi));
  EXPECT_FLOAT_EQ(lo.x, 0);
  EXPECT_FLOAT_EQ(lo.y, 0);
}

TEST(PathSampler, TabulatesAtTheRate) {
  tPath p(2);
  p.channels[0].AddKey(0, 0, tPATH_LINEAR);
  p.channels[0].AddKey(2, 10, tPATH_LINEAR);
  p.channels[1].AddKey(0, 1, tPATH_STEP);
  p.channels[1].AddKey(1, 2, tPATH_STEP);
  p.channels[0].holdLast = p.channels[1].holdLast = 1;
  tPathSampler s;
  ASSERT_TRUE(s.Sample(p, 4));
  ASSERT_EQ(s.rows.count, 9u);  // trunc(2 * 4) + 1
  EXPECT_FLOAT_EQ(s.rate, 4);
  for (tU32 i = 0; i < s.rows.count; i++) {
    EXPECT_FLOAT_EQ(s.rows[i].time, i * 0.25f);
    // Room for the maximum of six channels, though Evaluate fills just the two in use.
    tF32 v[6];
    p.Evaluate(i * 0.25f, v);
    EXPECT_FLOAT_EQ(s.rows[i].values[0], v[0]);
    EXPECT_FLOAT_EQ(s.rows[i].values[1], v[1]);
  }
  // Row at or before the time, clamped to the table, no interpolation.
  EXPECT_FLOAT_EQ(s.Lookup(0.6f)[0], 2.5f);
  // 0.75 * 4 is exactly row 3. The 0.6 above gives 2.4, cut to row 2 at time 0.5, hence 2.5 and
  // not the interpolated 3.
  EXPECT_FLOAT_EQ(s.Lookup(0.75f)[0], 3.75f);
  EXPECT_FLOAT_EQ(s.Lookup(-3)[0], 0);
  EXPECT_FLOAT_EQ(s.Lookup(50)[0], 10);
  // Non-finite times have to be settled before the row number becomes an integer, as that
  // conversion is undefined for them. Not-a-number reads the first row, infinity the last.
  EXPECT_FLOAT_EQ(s.Lookup(kNan)[0], 0);
  EXPECT_FLOAT_EQ(s.Lookup(kInf)[0], 10);
  EXPECT_FLOAT_EQ(s.Lookup(0.6f)[1], 1);
  EXPECT_FLOAT_EQ(s.Lookup(1.1f)[1], 2);

  // Resampling reuses the table.
  ASSERT_TRUE(s.Sample(p, 2));
  EXPECT_EQ(s.rows.count, 5u);
}

TEST(PathSampler, EmptyPathsAndBadRates) {
  tPath empty(6);
  tPathSampler s;
  ASSERT_TRUE(s.Sample(empty, 10));
  // A duration of 0 would give one row by the formula trunc(duration * rate) + 1, but the table is
  // expected to hold two.
  ASSERT_EQ(s.rows.count, 2u);
  EXPECT_FLOAT_EQ(s.rows[1].time, 0.1f);
  for (int c = 0; c < 6; c++) EXPECT_EQ(s.Lookup(1)[c], 0);

  tPath p(1);
  p.channels[0].AddKey(0, 3, tPATH_LINEAR);
  p.channels[0].AddKey(1e9f, 4, tPATH_LINEAR);
  for (tF32 rate : {0.0f, -2.0f, kNan, kInf}) {
    EXPECT_FALSE(s.Sample(p, rate)) << rate;
    // A failed call also drops the rows of the earlier successful one, so stale values cannot be
    // read.
    EXPECT_EQ(s.rows.count, 0u);
    EXPECT_EQ(s.Lookup(0.5f)[0], 0);  // an empty table reads as zeros
  }
  // More rows than a 32-bit count can hold, so the request must be refused before the product is
  // converted.
  EXPECT_FALSE(s.Sample(p, 60));  // 6e10 rows
  // With an end time that is not a number there is no duration to derive a row count from, so
  // sampling fails even at a good rate.
  p.channels[0].keys[1].time = kNan;
  EXPECT_FALSE(s.Sample(p, 60));
}

}  // namespace
