// Instrument effects: each algorithm's defining case, the slot loop's type changes, the
// feedback caps, every parameter byte a song can hold, allocation-free processing and seeded
// chorus phases.
#include "synth/wleffect.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "synth/wlmath.hpp"
#include "synth/wlsynth.hpp"
#include "synth_test_util.hpp"
#include "system/memory.hpp"
#include "system/random.hpp"

namespace {

// One effect instance run directly on blocks, outside the slot loop.
class tEffectRig {
 public:
  explicit tEffectRig(tU32 type, tU32 seed = 77) : rig(seed), type(type) {
    for (tF32& p : rig.ins->params) p = 0.5f;
    instance = tWlEffectCreate(type, *rig.synth);
  }
  ~tEffectRig() { tWlEffectDestroy(type, instance); }
  tEffectRig(const tEffectRig&) = delete;
  tEffectRig& operator=(const tEffectRig&) = delete;

  tF32* params() { return rig.ins->params; }
  void Process(tF32* left, tF32* right, tU32 frames = kWlBlockFrames) {
    tWlEffectProcess(type, instance, *rig.synth, *rig.ins, left, right, frames);
  }
  template <class T>
  T& As() {
    return *static_cast<T*>(instance);
  }

  tSynthRig rig;
  tU32 type;
  void* instance;
};

// A block of noise in -amplitude..amplitude.
void Noise(tRandom& random, tF32* x, tF32 amplitude = 1.0f, tU32 frames = kWlBlockFrames) {
  for (tU32 i = 0; i < frames; i++) x[i] = random.NextFloat(-amplitude, amplitude);
}

bool AllFinite(const tF32* x, tU32 n) {
  for (tU32 i = 0; i < n; i++)
    if (!std::isfinite(x[i])) return false;
  return true;
}

TEST(WlEffectSlots, CreateGivesZeroedInstancesOfTheSevenTypesOnly) {
  tSynthRig rig;
  EXPECT_EQ(tWlEffectCreate(0, *rig.synth), nullptr);
  EXPECT_EQ(tWlEffectCreate(8, *rig.synth), nullptr);
  for (tU32 type = 1; type <= kWlEffectTypes; type++) {
    void* e = tWlEffectCreate(type, *rig.synth);
    ASSERT_NE(e, nullptr) << type;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(e) % 16, 0u) << type;
    tWlEffectDestroy(type, e);
  }
  tEffectRig distortion(kWlEffectDistortion);
  EXPECT_EQ(distortion.As<tWlDistortion>().exponent, -1.0f);
  tEffectRig reverb(kWlEffectReverb);
  EXPECT_EQ(reverb.As<tWlReverb>().comb[7].length, 1617u);
  EXPECT_EQ(reverb.As<tWlReverb>().allPass[1][3].length, 248u);
  tEffectRig delay(kWlEffectDelay);
  EXPECT_EQ(delay.As<tWlDelay>().line[1].buffer[kWlDelayLineSamples - 1], 0.0f);
}

TEST(WlEffectSlots, TypeChangeSwapsTheInstanceInTheSameBlock) {
  tSynthRig rig;
  for (tF32& p : rig.ins->params) p = 0.0f;
  rig.ins->params[74] = 0.1f;  // distortion
  rig.ins->params[87] = rig.ins->params[88] = 0.01f;
  rig.Render(1);
  EXPECT_EQ(rig.ins->effectTypes[0], tU32(kWlEffectDistortion));
  ASSERT_NE(rig.ins->effects[0], nullptr);
  EXPECT_EQ(static_cast<tWlDistortion*>(rig.ins->effects[0])->exponent, 1.0f);
  rig.ins->params[74] = 0.2f;  // delay
  rig.Render(1);
  EXPECT_EQ(rig.ins->effectTypes[0], tU32(kWlEffectDelay));
  ASSERT_NE(rig.ins->effects[0], nullptr);
  // Processed in that block: both lines were given their 10 ms.
  EXPECT_EQ(static_cast<tWlDelay*>(rig.ins->effects[0])->line[0].length, 441u);
  rig.ins->params[74] = 0.8f;  // above 7: none
  rig.Render(1);
  EXPECT_EQ(rig.ins->effectTypes[0], 0u);
  EXPECT_EQ(rig.ins->effects[0], nullptr);
}

// Distortion with p84 = 0 is linear: quantised to 1/32768 below, limited to 32767/32768.
TEST(WlDistortion, LinearCurveQuantisesAndLimits) {
  tEffectRig e(kWlEffectDistortion);
  e.params()[84] = 0.0f;
  const tF32 in[8] = {0.0f, 1e-6f, 0.3f, -0.3f, 0.999f, 1.0f, 2.0f, -2.0f};
  tF32 left[8], right[8];
  memcpy(left, in, sizeof in);
  memcpy(right, in, sizeof in);
  e.Process(left, right, 8);
  for (int i = 0; i < 8; i++) {
    const tF32 a = fabsf(in[i]) < 1.0f ? fabsf(in[i]) : 1.0f;
    const tF32 expected = std::copysign(floorf(a * 32767.0f) / 32768.0f, in[i]);
    EXPECT_EQ(left[i], in[i] == 0.0f ? 0.0f : expected) << in[i];
    EXPECT_EQ(right[i], left[i]);
  }
  EXPECT_EQ(left[6], 32767.0f / 32768.0f);
  EXPECT_EQ(left[7], -32767.0f / 32768.0f);
}

TEST(WlDistortion, CurveIsRebuiltOnlyForANewExponent) {
  tEffectRig e(kWlEffectDistortion);
  tWlDistortion& d = e.As<tWlDistortion>();
  tF32 left[kWlBlockFrames] = {}, right[kWlBlockFrames] = {};
  e.params()[84] = 0.5f;
  e.Process(left, right);
  EXPECT_EQ(d.exponent, 0.5f);
  EXPECT_FLOAT_EQ(d.curve[8192], 0.5f);  // (1/4)^0.5
  d.curve[8192] = 9.0f;                  // marks the table
  e.Process(left, right);
  EXPECT_EQ(d.curve[8192], 9.0f);
  e.params()[84] = 0.0f;
  e.Process(left, right);
  EXPECT_EQ(d.curve[8192], 0.25f);
}

// Amounts above 1 give a negative exponent: silence and the smallest values must stay 0
// instead of becoming 0^-x (infinite) and 0 x inf (NaN).
TEST(WlDistortion, AmountsAboveOneKeepZerosAtZero) {
  tEffectRig e(kWlEffectDistortion);
  for (tF32 amount : {1.0f, 1.5f, 2.55f}) {
    e.params()[84] = amount;
    tF32 left[4] = {0.0f, 1e-7f, -1e-7f, 0.5f}, right[4] = {0.0f, 0.0f, 0.0f, -0.5f};
    e.Process(left, right, 4);
    EXPECT_EQ(e.As<tWlDistortion>().curve[0], 0.0f);
    for (int i = 0; i < 3; i++) EXPECT_EQ(left[i], 0.0f) << amount << " " << i;
    EXPECT_TRUE(AllFinite(left, 4) && AllFinite(right, 4)) << amount;
    EXPECT_EQ(right[0], 0.0f);
    EXPECT_EQ(left[3], -right[3]);
  }
}

// An impulse through the delay: the first frame gives x + x f, then an echo of f^k every
// length frames.
struct DelayCase {
  tF32 seconds;
  tF32 feedback;
  tU32 length;
  tF32 gain;  // feedback in effect
};

class WlDelay : public ::testing::TestWithParam<DelayCase> {};

TEST_P(WlDelay, ImpulseEchoesEveryLengthFrames) {
  const DelayCase& c = GetParam();
  tEffectRig e(kWlEffectDelay);
  e.params()[87] = e.params()[88] = c.seconds;
  e.params()[89] = c.feedback;
  const tU32 blocks = 3;
  std::vector<tF32> left(blocks * kWlBlockFrames, 0.0f), right(left);
  left[0] = right[0] = 1.0f;
  for (tU32 b = 0; b < blocks; b++)
    e.Process(&left[b * kWlBlockFrames], &right[b * kWlBlockFrames]);
  EXPECT_EQ(e.As<tWlDelay>().line[0].length, c.length);
  EXPECT_FLOAT_EQ(left[0], 1.0f + c.gain);
  double echo = c.gain;
  for (tU32 i = 1; i < left.size(); i++) {
    if (i % c.length == 0) echo *= c.gain;
    const double expected = i % c.length == 0 ? echo : 0.0;
    ASSERT_NEAR(left[i], expected, 1e-6 + 1e-5 * expected) << i;
    ASSERT_EQ(right[i], left[i]) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Times, WlDelay,
                         ::testing::Values(DelayCase{0.0f, 0.5f, 1, 0.5f},       // 0 ms: one sample
                                           DelayCase{0.0049f, 0.5f, 176, 0.5f},  // 4 ms steps
                                           DelayCase{0.01f, 0.9f, 441, 0.9f},
                                           DelayCase{0.001f, 1.0f, 44, 0.99f},
                                           DelayCase{0.001f, 2.55f, 44, 0.99f}));

TEST(WlDelay, LongestTimeFitsTheLine) {
  tEffectRig e(kWlEffectDelay);
  e.params()[87] = 2.55f;
  e.params()[88] = 0.0f;
  tF32 left[kWlBlockFrames] = {}, right[kWlBlockFrames] = {};
  e.Process(left, right);
  EXPECT_EQ(e.As<tWlDelay>().line[0].length, 112455u);
  EXPECT_EQ(e.As<tWlDelay>().line[1].length, 1u);
}

// Feedback caps: the out-of-range settings behave exactly like the largest nominal one, so a
// song's loud bytes ring long but never overflow.
struct CapCase {
  const char* name;
  tU32 type;
  tU32 param;
  tF32 inRange;  // the largest nominal value
  tF32 outside;  // a song byte beyond it
  tF32 other;    // a smaller value, which must sound different
};

class WlFeedbackCap : public ::testing::TestWithParam<CapCase> {};

std::vector<tF32> RenderNoise(tU32 type, tU32 param, tF32 value, tU32 blocks) {
  tEffectRig e(type);
  e.params()[param] = value;
  tRandom random(5);
  std::vector<tF32> out;
  for (tU32 b = 0; b < blocks; b++) {
    tF32 left[kWlBlockFrames], right[kWlBlockFrames];
    Noise(random, left);
    Noise(random, right);
    e.Process(left, right);
    out.insert(out.end(), left, left + kWlBlockFrames);
    out.insert(out.end(), right, right + kWlBlockFrames);
  }
  return out;
}

TEST_P(WlFeedbackCap, OutOfRangeBehavesLikeTheLargestNominalValue) {
  const CapCase& c = GetParam();
  const tU32 blocks = 2000;  // 23 s: enough for an unstable loop to overflow
  const std::vector<tF32> outside = RenderNoise(c.type, c.param, c.outside, blocks);
  const std::vector<tF32> inRange = RenderNoise(c.type, c.param, c.inRange, blocks);
  const std::vector<tF32> other = RenderNoise(c.type, c.param, c.other, 20);
  ASSERT_TRUE(AllFinite(outside.data(), tU32(outside.size()))) << c.name;
  EXPECT_EQ(memcmp(outside.data(), inRange.data(), outside.size() * sizeof(tF32)), 0) << c.name;
  EXPECT_NE(memcmp(other.data(), inRange.data(), other.size() * sizeof(tF32)), 0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Loops, WlFeedbackCap,
    ::testing::Values(CapCase{"delay feedback", kWlEffectDelay, 89, 0.99f, 2.55f, 0.98f},
                      CapCase{"reverb room size", kWlEffectReverb, 90, 1.0f, 2.55f, 0.99f},
                      CapCase{"reverb damping", kWlEffectReverb, 91, 2.5f, 2.55f, 2.4f}),
    [](const ::testing::TestParamInfo<CapCase>& info) {
      std::string s = info.param.name;
      for (char& ch : s)
        if (ch == ' ') ch = '_';
      return s;
    });

TEST(WlChorus, PhasesComeFromTheSeededStreamAndWrap) {
  tEffectRig a(kWlEffectChorus, 0), b(kWlEffectChorus, 0);
  const tWlChorus& ca = a.As<tWlChorus>();
  for (tU32 i = 0; i < kWlChorusLines; i++) {
    EXPECT_EQ(ca.phase[i], b.As<tWlChorus>().phase[i]) << i;
    EXPECT_GE(ca.phase[i], 0.0f);
    EXPECT_LT(ca.phase[i], 1.0f);
    EXPECT_EQ(ca.line[i].chorusMode, 1u);
  }
  EXPECT_NE(ca.phase[0], ca.phase[1]);
  // The fastest rate: 3.77 radians per block. The sine the wrapped phases give matches an
  // unwrapped double-precision phase.
  a.params()[85] = 2.55f;
  double reference[kWlChorusLines];
  for (tU32 i = 0; i < kWlChorusLines; i++) reference[i] = ca.phase[i];
  const tF32 step = 2.55f * 2.55f / 44100.0f * 512.0f * 50.0f;
  for (tU32 block = 0; block < 1000; block++) {
    tF32 left[kWlBlockFrames] = {}, right[kWlBlockFrames] = {};
    a.Process(left, right);
    for (tU32 i = 0; i < kWlChorusLines; i++) {
      reference[i] += step;
      ASSERT_GE(ca.phase[i], 0.0f) << block;
      ASSERT_LT(ca.phase[i], tF32(2 * M_PI)) << block;
      ASSERT_NEAR(sin(ca.phase[i]), sin(reference[i]), 1e-3) << block;
    }
  }
}

// The chorus adds its delayed copies, gain p98 x 0.7 each, through three lines in series per
// channel: an impulse comes out at 1 and at each line's delay.
TEST(WlChorus, ImpulseThroughThreeTapsPerChannel) {
  tEffectRig e(kWlEffectChorus);
  e.params()[86] = 0.0f;  // depth 0: every tap 1 ms = 44 samples
  e.params()[98] = 0.5f;
  std::vector<tF32> left(kWlBlockFrames, 0.0f), right(left);
  left[0] = 1.0f;
  e.Process(left.data(), right.data());
  const tF32 g = 0.35f;
  // Three taps of 44 in series: (1 + g z^-44)^3.
  const tF32 expected[4] = {1.0f, 3 * g, 3 * g * g, g * g * g};
  for (tU32 i = 0; i < kWlBlockFrames; i++) {
    const tF32 want = i % 44 == 0 && i / 44 < 4 ? expected[i / 44] : 0.0f;
    ASSERT_NEAR(left[i], want, 1e-6) << i;
    ASSERT_EQ(right[i], 0.0f) << i;
  }
}

TEST(WlReverb, NoWetPassesTheDryInputTimesTwo) {
  tEffectRig e(kWlEffectReverb);
  e.params()[92] = 0.0f;
  tRandom random(3);
  for (tU32 b = 0; b < 20; b++) {
    tF32 left[kWlBlockFrames], right[kWlBlockFrames], inL[kWlBlockFrames], inR[kWlBlockFrames];
    Noise(random, left);
    Noise(random, right);
    memcpy(inL, left, sizeof left);
    memcpy(inR, right, sizeof right);
    e.Process(left, right);
    for (tU32 i = 0; i < kWlBlockFrames; i++) {
      ASSERT_EQ(left[i], inL[i] * 2.0f) << b << " " << i;
      ASSERT_EQ(right[i], inR[i] * 2.0f) << b << " " << i;
    }
  }
  // The tail was built all along: wet output appears as soon as it is turned up.
  e.params()[92] = 1.0f;
  tF32 left[kWlBlockFrames] = {}, right[kWlBlockFrames] = {};
  e.Process(left, right);
  double energy = 0;
  for (tU32 i = 0; i < kWlBlockFrames; i++) energy += double(left[i]) * left[i];
  EXPECT_GT(energy, 1e-4);
}

TEST(WlReverb, BlocksLongerThanTheAccumulatorsPassUnchanged) {
  tEffectRig e(kWlEffectReverb);
  std::vector<tF32> left(kWlReverbMaxFrames + 1, 0.25f), right(left);
  e.Process(left.data(), right.data(), tU32(left.size()));
  for (tF32 x : left) ASSERT_EQ(x, 0.25f);
}

TEST(WlFormant, VowelsAboveFourUseTheLast) {
  std::vector<tF32> outputs[3];
  const tF32 vowels[3] = {1.0f, 2.55f, 0.75f};
  for (int k = 0; k < 3; k++) {
    tEffectRig e(kWlEffectFormant);
    e.params()[99] = vowels[k];
    e.params()[100] = 1.0f;
    tRandom random(11);
    for (tU32 b = 0; b < 8; b++) {
      tF32 left[kWlBlockFrames], right[kWlBlockFrames];
      Noise(random, left, 0.5f);
      Noise(random, right, 0.5f);
      e.Process(left, right);
      outputs[k].insert(outputs[k].end(), left, left + kWlBlockFrames);
    }
    ASSERT_TRUE(AllFinite(outputs[k].data(), tU32(outputs[k].size())));
  }
  EXPECT_EQ(memcmp(outputs[0].data(), outputs[1].data(), outputs[0].size() * sizeof(tF32)), 0);
  EXPECT_NE(memcmp(outputs[0].data(), outputs[2].data(), outputs[0].size() * sizeof(tF32)), 0);
}

TEST(WlFormant, NoWetPassesTheInput) {
  tEffectRig e(kWlEffectFormant);
  e.params()[100] = 0.0f;
  tRandom random(2);
  tF32 left[kWlBlockFrames], right[kWlBlockFrames], in[kWlBlockFrames];
  Noise(random, left);
  Noise(random, right);
  memcpy(in, left, sizeof in);
  e.Process(left, right);
  for (tU32 i = 0; i < kWlBlockFrames; i++) ASSERT_EQ(left[i], in[i]) << i;
}

// Unit gains on all three bands: low + mid + high rebuilds the input three frames late.
TEST(WlEqualiser, UnitGainsDelayTheInputByThreeFrames) {
  tEffectRig e(kWlEffectEqualiser);
  e.params()[101] = e.params()[102] = e.params()[103] = 0.5f;
  tRandom random(9);
  std::vector<tF32> in, out;
  for (tU32 b = 0; b < 4; b++) {
    tF32 left[kWlBlockFrames], right[kWlBlockFrames];
    Noise(random, left);
    Noise(random, right);
    in.insert(in.end(), left, left + kWlBlockFrames);
    e.Process(left, right);
    out.insert(out.end(), left, left + kWlBlockFrames);
  }
  for (tU32 i = 0; i < out.size(); i++) ASSERT_NEAR(out[i], i >= 3 ? in[i - 3] : 0.0f, 1e-6) << i;
}

TEST(WlEqualiser, BandGainsShapeTheSpectrum) {
  // Low band only: a 100 Hz tone passes, a 10 kHz tone is suppressed.
  for (double hz : {100.0, 10000.0}) {
    tEffectRig e(kWlEffectEqualiser);
    e.params()[101] = 0.5f;
    e.params()[102] = e.params()[103] = 0.0f;
    double energyIn = 0, energyOut = 0;
    for (tU32 b = 0; b < 20; b++) {
      tF32 left[kWlBlockFrames], right[kWlBlockFrames];
      for (tU32 i = 0; i < kWlBlockFrames; i++)
        left[i] = right[i] = tF32(sin(2 * M_PI * hz * double(b * kWlBlockFrames + i) / 44100));
      for (tU32 i = 0; i < kWlBlockFrames; i++) energyIn += double(left[i]) * left[i];
      e.Process(left, right);
      for (tU32 i = 0; i < kWlBlockFrames; i++) energyOut += double(left[i]) * left[i];
    }
    if (hz < 1000)
      EXPECT_GT(energyOut / energyIn, 0.8) << hz;
    else
      EXPECT_LT(energyOut / energyIn, 0.01) << hz;
  }
}

TEST(WlFlanger, OutputStaysWithinOneAndMoves) {
  tEffectRig e(kWlEffectFlanger);
  e.params()[97] = 1.0f;
  tRandom random(4);
  bool differs = false;
  for (tU32 b = 0; b < 50; b++) {
    tF32 left[kWlBlockFrames], right[kWlBlockFrames], in[kWlBlockFrames];
    Noise(random, left, 2.0f);
    Noise(random, right, 2.0f);
    memcpy(in, left, sizeof in);
    e.Process(left, right);
    for (tU32 i = 0; i < kWlBlockFrames; i++) {
      ASSERT_LE(fabsf(left[i]), 1.0f);
      ASSERT_LE(fabsf(right[i]), 1.0f);
      differs = differs || fabsf(left[i] - tWlClamp(in[i], -1.0f, 1.0f)) > 1e-3f;
    }
  }
  EXPECT_TRUE(differs);
  EXPECT_LT(e.As<tWlFlanger>().write, kWlFlangerHistory);
}

// A song may hold any byte 0..255 (x 0.01) in any effect parameter. Every slot holds one of
// the seven types; each parameter in turn runs through every byte on loud noise, with the
// others at a few fixed settings.
TEST(WlEffectInput, EveryParameterByteGivesFiniteOutput) {
  for (tF32 base : {0.0f, 0.5f, 2.55f}) {
    for (tU32 param = 84; param <= 103; param++) {
      tSynthRig rig(param);
      for (tF32& p : rig.ins->params) p = base;
      void* effects[kWlEffectTypes];
      for (tU32 t = 0; t < kWlEffectTypes; t++) effects[t] = tWlEffectCreate(t + 1, *rig.synth);
      tRandom random(param);
      for (tU32 byte = 0; byte < 256; byte++) {
        rig.ins->params[param] = tF32(byte) * 0.01f;
        tF32 left[kWlBlockFrames], right[kWlBlockFrames];
        Noise(random, left, 1.5f);
        Noise(random, right, 1.5f);
        for (tU32 t = 0; t < kWlEffectTypes; t++)
          tWlEffectProcess(t + 1, effects[t], *rig.synth, *rig.ins, left, right, kWlBlockFrames);
        ASSERT_TRUE(AllFinite(left, kWlBlockFrames) && AllFinite(right, kWlBlockFrames))
            << "p" << param << " = " << byte << ", others " << base;
      }
      for (tU32 t = 0; t < kWlEffectTypes; t++) tWlEffectDestroy(t + 1, effects[t]);
    }
  }
}

TEST(WlEffectProcessing, ThousandBlocksAllocateNothing) {
  tSynthRig rig;
  for (tF32& p : rig.ins->params) p = 0.5f;
  void* effects[kWlEffectTypes];
  for (tU32 t = 0; t < kWlEffectTypes; t++) effects[t] = tWlEffectCreate(t + 1, *rig.synth);
  tF32 left[kWlBlockFrames], right[kWlBlockFrames];
  tRandom random(8);
  Noise(random, left);
  Noise(random, right);
  // The first block builds the distortion curve (inside its instance).
  for (tU32 t = 0; t < kWlEffectTypes; t++)
    tWlEffectProcess(t + 1, effects[t], *rig.synth, *rig.ins, left, right, kWlBlockFrames);
  const tU64 blocks = tGetAllocatedBlocks(), bytes = tGetAllocatedBytes();
  for (tU32 b = 0; b < 1000; b++) {
    rig.ins->params[84] = b % 2 ? 0.5f : 0.6f;  // a changing curve is rebuilt in place
    for (tU32 t = 0; t < kWlEffectTypes; t++)
      tWlEffectProcess(t + 1, effects[t], *rig.synth, *rig.ins, left, right, kWlBlockFrames);
  }
  EXPECT_EQ(tGetAllocatedBlocks(), blocks);
  EXPECT_EQ(tGetAllocatedBytes(), bytes);
  for (tU32 t = 0; t < kWlEffectTypes; t++) tWlEffectDestroy(t + 1, effects[t]);
}

// Through the slot loop with notes playing: one seed renders a chorus bitwise the same.
std::vector<tF32> RenderChorusSong(tU32 seed) {
  tSynthRig rig(seed);
  rig.PlainPatch();
  rig.ins->params[74] = 0.3f;  // chorus
  rig.ins->params[75] = 0.3f;  // a second one, with its own phases
  rig.ins->params[85] = 0.8f;
  rig.ins->params[86] = 1.0f;
  rig.ins->params[98] = 0.8f;
  for (tU32 b = 0; b < 30; b++) {
    if (b % 6 == 0) rig.ins->NoteOn(50 + b, 100);
    rig.Render(1);
  }
  std::vector<tF32> out = rig.left;
  out.insert(out.end(), rig.right.begin(), rig.right.end());
  return out;
}

TEST(WlChorus, SeededRendersAreBitwiseEqual) {
  const std::vector<tF32> a = RenderChorusSong(41), b = RenderChorusSong(41);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(tF32)), 0);
  double energy = 0;
  for (tF32 x : a) energy += double(x) * x;
  EXPECT_GT(energy, 1.0);
}

}  // namespace
