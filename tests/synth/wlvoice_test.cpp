// Voice sound generation: pitch of rendered notes, the wavetable, start phases, the LFO wrap,
// noise and the filters.
#include "synth/wlvoice.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "synth/wlfilter.hpp"
#include "synth/wlmath.hpp"
#include "synth/wlsynth.hpp"
#include "synth_test_util.hpp"

namespace {

// The strongest component of a held note lies at the pitch the patch gives it.
struct PitchCase {
  const char* name;
  tF32 fixed;   // p11
  tF32 octave;  // p8
  tU32 note;
  double hz;
};

class WlVoicePitch : public ::testing::TestWithParam<PitchCase> {};

TEST_P(WlVoicePitch, SpectralPeakWhereThePatchPutsIt) {
  const PitchCase& c = GetParam();
  tSynthRig rig;
  rig.PlainPatch();
  rig.ins->params[kWlPatchFixedFrequency] = c.fixed;
  rig.ins->params[kWlPatchOctave] = c.octave;
  rig.ins->NoteOn(c.note, 100);
  rig.Render(36);
  const double peak = PeakFrequency(rig.left, 16384, 44100.0);
  EXPECT_NEAR(peak, c.hz, c.hz * 0.005) << c.name;
  EXPECT_NEAR(PeakFrequency(rig.right, 16384, 44100.0), c.hz, c.hz * 0.005) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Patches, WlVoicePitch,
    ::testing::Values(PitchCase{"fixed 0.5 is 250 Hz", 0.5f, 0.5f, 69, 250.0},
                      PitchCase{"fixed ignores note and octave", 0.5f, 0.0f, 30, 250.0},
                      PitchCase{"fixed 0.3 is 90 Hz", 0.3f, 0.5f, 69, 90.0},
                      PitchCase{"note 69 at octave factor 1", 0.0f, 0.5f, 69, 440.0},
                      PitchCase{"octave factor 2", 0.0f, 0.375f, 69, 880.0},
                      PitchCase{"p8 = 0 raises four octaves", 0.0f, 0.0f, 33, 55.0 * 16},
                      PitchCase{"octave factor 1/16", 0.0f, 1.0f, 105, 3520.0 / 16}),
    [](const ::testing::TestParamInfo<PitchCase>& i) { return std::to_string(i.index); });

TEST(WlVoiceWavetable, NormalisedAndCentred) {
  tSynthRig rig;
  rig.PlainPatch();
  tF32* p = rig.ins->params;
  p[2] = 0.5f;  // 33 partials
  p[4] = 0.7f;  // scrambled
  rig.ins->NoteOn(60, 100);
  rig.Render(1);
  const tWlVoice& v = rig.ins->voices[0];
  EXPECT_EQ(v.gen.cachePartials, 33u);
  double peak = 0, mean = 0;
  for (tF32 x : v.gen.wavetable) peak = std::max(peak, std::fabs(double(x))), mean += x;
  EXPECT_LE(peak, 2.0);
  EXPECT_GT(peak, 0.5);
  EXPECT_NEAR(mean / 512, 0.0, 1e-5);
}

TEST(WlVoiceWavetable, OnePartialIsOneSineCycle) {
  tSynthRig rig;
  rig.PlainPatch();  // p2 = 0: one partial at bin 1; p4 = 0: no scrambling
  rig.ins->NoteOn(60, 100);
  rig.Render(1);
  const tF32* w = rig.ins->voices[0].gen.wavetable;
  // Correlation with one cycle of sine and cosine: the first harmonic dominates.
  double s1 = 0, c1 = 0, s2 = 0, c2 = 0, e = 0;
  for (int i = 0; i < 512; i++) {
    const double a = 2 * M_PI * i / 512;
    s1 += w[i] * sin(a), c1 += w[i] * cos(a), s2 += w[i] * sin(2 * a), c2 += w[i] * cos(2 * a);
    e += double(w[i]) * w[i];
  }
  const double first = (s1 * s1 + c1 * c1) / 256, second = (s2 * s2 + c2 * c2) / 256;
  EXPECT_GT(first / e, 0.99);
  EXPECT_LT(second / e, 0.01);
}

TEST(WlVoiceWavetable, SpectrumIsCachedWhileItsInputsHold) {
  tSynthRig rig;
  rig.PlainPatch();
  rig.ins->params[kWlPatchPartials] = 0.25f;
  rig.ins->NoteOn(60, 100);
  rig.Render(1);
  tWlVoice& v = rig.ins->voices[0];
  // Mark the cached spectrum: a rebuild with the same inputs must keep the mark.
  v.gen.spectrumA[3][0] = 123.0f;
  rig.Render(4);  // block 5 rebuilds the wavetable
  EXPECT_EQ(v.gen.spectrumA[3][0], 123.0f);
  rig.ins->params[kWlPatchDamping] = 0.5f;  // changes: rebuilt
  rig.Render(4);
  EXPECT_NE(v.gen.spectrumA[3][0], 123.0f);
}

TEST(WlVoiceStart, RightPhaseWrapsIntoTheTable) {
  tSynthRig rig;
  tU32 wrapped = 0;
  for (tU32 seed = 0; seed < 200; seed++) {
    tRandom r(seed);
    tWlVoice v;
    v.DrawPhases(r);
    for (tU32 k = 0; k < kWlMaxPairs; k++) {
      const tF32 l = v.gen.phase[k][0], rt = v.gen.phase[k][1];
      ASSERT_GE(l, 0.0f);
      ASSERT_LT(l, 1.0f);
      ASSERT_GE(rt, 0.0f);
      ASSERT_LT(rt, 1.0f);
      // The right phase trails the left one by at most 0.1 of a cycle, across the wrap too.
      const tF32 offset = rt >= l ? rt - l : rt + 1.0f - l;
      ASSERT_LE(offset, 0.1f + 1e-6f);
      wrapped += rt < l;
    }
    EXPECT_GE(v.gen.slowPhase, 0.0f);
    EXPECT_LE(v.gen.slowPhase, 100.0f);
  }
  EXPECT_GT(wrapped, 0u);  // the case the wrap exists for did occur
}

TEST(WlVoiceLfo, PhaseOfTwoPiWrapsToZero) {
  tSynthRig rig;
  rig.PlainPatch();
  tF32* p = rig.ins->params;
  p[44] = 1.0f / 14.0f;  // slot 0 source LFO 1
  p[45] = 0.5f;
  p[46] = 7.0f / 39.0f;
  p[36] = 0.0f;  // rate 0: the phase stays where it is
  p[37] = 1.0f;  // full depth
  p[38] = 1.0f;  // shape 4, random steps
  tWlVoice& v = rig.ins->voices[0];
  v.NoteOn(60, 100, tF32(2 * M_PI), 0.0f, *rig.synth);
  ASSERT_EQ(v.mod.lfo1Phase, tWlTwoPi);
  v.UpdateModulation(*rig.synth, p);
  EXPECT_EQ(v.mod.lfo1Phase, 0.0f);
  EXPECT_EQ(v.mod.lfo1, rig.synth->random[0]);
  // The same phase always yields the same step of the random table.
  v.UpdateModulation(*rig.synth, p);
  EXPECT_EQ(v.mod.lfo1, rig.synth->random[0]);
}

struct LfoShapeCase {
  tF32 shape;
  tF32 phase;
  tF32 expected;  // at depth 1
};

class WlVoiceLfoShape : public ::testing::TestWithParam<LfoShapeCase> {};

TEST_P(WlVoiceLfoShape, OutputFromThePhaseBeforeTheStep) {
  tSynthRig rig;
  tF32* p = rig.ins->params;
  p[44] = 1.0f / 14.0f;
  p[45] = 0.5f;
  p[46] = 7.0f / 39.0f;
  p[36] = 0.5f;
  p[37] = 1.0f;
  p[38] = GetParam().shape;
  tWlVoice& v = rig.ins->voices[0];
  v.NoteOn(60, 100, GetParam().phase, 0.0f, *rig.synth);
  v.UpdateModulation(*rig.synth, p);
  EXPECT_NEAR(v.mod.lfo1, GetParam().expected, 1e-5);
  // rate 0.5: 0.25 / 44100 x 512 x 50 radians per block.
  EXPECT_NEAR(v.mod.lfo1Phase, GetParam().phase + 0.25 / 44100 * 512 * 50, 1e-5);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WlVoiceLfoShape,
                         ::testing::Values(LfoShapeCase{0.0f, tF32(M_PI / 2), 1.0f},
                                           LfoShapeCase{0.0f, tF32(3 * M_PI / 2), 0.0f},
                                           LfoShapeCase{0.25f, tF32(M_PI / 2), 0.25f},
                                           LfoShapeCase{0.5f, tF32(M_PI / 2), 0.75f},
                                           LfoShapeCase{0.75f, 1.0f, 1.0f},
                                           LfoShapeCase{0.75f, 4.0f, 0.0f}));

TEST(WlVoiceNoise, AmountAtMostOneHundredthClearsTheBuffer) {
  tSynthRig rig;
  tF32* p = rig.ins->params;
  p[19] = 1.0f;  // no band limit
  tWlVoice& v = rig.ins->voices[0];
  std::vector<tF32> buf(2 * kWlBlockFrames, 7.0f);
  p[17] = 0.01f;
  v.RenderNoise(*rig.synth, p, 1.0f, buf.data());
  for (tF32 x : buf) ASSERT_EQ(x, 0.0f);
  p[17] = 0.5f;
  const tU32 start = v.noise.posLeft;
  v.RenderNoise(*rig.synth, p, 1.0f, buf.data());
  EXPECT_EQ(buf[0], rig.synth->noise[start] * 0.5f);
  EXPECT_EQ(buf[2 * 511], rig.synth->noise[(start + 511) & 65535] * 0.5f);
  EXPECT_EQ(v.noise.posLeft, (start + 512) & 65535);
}

// Steady-state gain of each filter kind: the pass frequency keeps its level, the cut one
// loses most of it.
struct FilterCase {
  tU32 kind;
  tF32 cutoff, resonance;
  double passHz, cutHz;
};

double FilterGain(tU32 kind, tF32 cutoff, tF32 resonance, double hz) {
  tWlFilter f;
  f.SetCoefficients(cutoff, resonance, kind, 44100);
  std::vector<tF32> buf(2 * kWlBlockFrames);
  double in = 0, out = 0;
  for (tU32 b = 0; b < 40; b++) {
    for (tU32 i = 0; i < kWlBlockFrames; i++) {
      const tF32 x = tF32(0.5 * sin(2 * M_PI * hz * (b * 512 + i) / 44100.0));
      buf[2 * i] = buf[2 * i + 1] = x;
      if (b >= 20) in += double(x) * x;
    }
    f.Run(buf.data(), kWlBlockFrames, kind);
    if (b >= 20)
      for (tU32 i = 0; i < kWlBlockFrames; i++) {
        EXPECT_EQ(buf[2 * i], buf[2 * i + 1]);  // both channels run the same filter
        out += double(buf[2 * i]) * buf[2 * i];
      }
  }
  return std::sqrt(out / in);
}

class WlFilterResponse : public ::testing::TestWithParam<FilterCase> {};

TEST_P(WlFilterResponse, PassesAndCutsTheRightBand) {
  const FilterCase& c = GetParam();
  const double pass = FilterGain(c.kind, c.cutoff, c.resonance, c.passHz);
  const double cut = FilterGain(c.kind, c.cutoff, c.resonance, c.cutHz);
  EXPECT_GT(pass, 0.2);
  EXPECT_LT(cut, pass * 0.15);
}

// Cutoffs: ladder c^2 x 20000 + 30 Hz (0.2 gives 830 Hz), high-pass and band-pass c^2 x 10000
// + 30 Hz (0.3 gives 930 Hz), notch c^2 x 20000 + 30 Hz (0.5 gives 5030 Hz).
INSTANTIATE_TEST_SUITE_P(Kinds, WlFilterResponse,
                         ::testing::Values(FilterCase{kWlFilterLadder, 0.2f, 0.0f, 100, 8000},
                                           FilterCase{kWlFilterLadder, 0.2f, 0.85f, 100, 8000},
                                           FilterCase{kWlFilterHighPass, 0.3f, 0.0f, 8000, 60},
                                           FilterCase{kWlFilterBandPass, 0.3f, 0.5f, 930, 60},
                                           FilterCase{kWlFilterNotch, 0.5f, 0.5f, 15000, 5030}));

TEST(WlFilterNotch, ResonanceZeroHasNoFeedbackAndDelaysByOneFrame) {
  tWlFilter f;
  f.SetCoefficients(0.5f, 0.0f, kWlFilterNotch, 44100);
  EXPECT_EQ(f.a1, 0.0f);
  EXPECT_EQ(f.a2, 0.0f);
  std::vector<tF32> buf(2 * kWlBlockFrames, 0.0f);
  buf[0] = buf[1] = 1.0f;  // impulse
  f.Run(buf.data(), kWlBlockFrames, kWlFilterNotch);
  EXPECT_EQ(buf[0], 0.0f);
  EXPECT_FLOAT_EQ(buf[2], f.b0);
  EXPECT_FLOAT_EQ(buf[4], f.b1);
  EXPECT_FLOAT_EQ(buf[6], f.b2);
  for (tU32 i = 4; i < kWlBlockFrames; i++) ASSERT_EQ(buf[2 * i], 0.0f);
}

}  // namespace

namespace {

// The single-pass block (what the instrument renders) against the stages run one after
// another over a buffer and then mixed: the same samples, the same sum and the same state.
struct BlockCase {
  const char* name;
  tU32 param[3];
  tF32 value[3];
};

class WlVoiceBlock : public ::testing::TestWithParam<BlockCase> {};

void AllOnPatch(tF32* p) {
  for (tU32 i = 0; i < kWlParamCount; i++) p[i] = 0.5f;
  p[14] = 1.0f;
  p[17] = 0.4f;
  p[19] = 0.2f;
  p[20] = p[23] = p[106] = p[109] = 1.0f;
  for (tU32 j = 0; j < 8; j++) {
    p[44 + 3 * j] = tF32(1 + j % 4) / 14.0f;
    p[46 + 3 * j] = tF32(1 + 2 * j) / 39.0f;
  }
}

TEST_P(WlVoiceBlock, SinglePassEqualsTheStages) {
  const BlockCase& c = GetParam();
  tSynthRig rig;
  tF32* p = rig.ins->params;
  AllOnPatch(p);
  for (int k = 0; k < 3; k++)
    if (c.param[k] < kWlParamCount) p[c.param[k]] = c.value[k];
  rig.ins->NoteOn(64, 110);
  rig.Render(6);
  std::unique_ptr<tWlVoice> a(new tWlVoice), b(new tWlVoice);
  memcpy(static_cast<void*>(a.get()), &rig.ins->voices[0], sizeof(tWlVoice));
  memcpy(static_cast<void*>(b.get()), &rig.ins->voices[0], sizeof(tWlVoice));
  const tF32 velocity = 110 * 0.0078125f, gain = 1.7f;

  std::vector<tF32> l1(kWlBlockFrames, 0.25f), r1(kWlBlockFrames, -0.25f);
  const tF32 sum1 = a->RenderBlock(*rig.synth, p, velocity, gain, l1.data(), r1.data());

  std::vector<tF32> buf(2 * kWlBlockFrames), l2(kWlBlockFrames, 0.25f), r2(kWlBlockFrames, -0.25f);
  b->RenderNoise(*rig.synth, p, velocity, buf.data());
  b->RenderOscillators(*rig.synth, p, velocity, buf.data());
  b->RunFilters(*rig.synth, p, buf.data());
  tF32 sum2 = 0;
  for (tU32 i = 0; i < kWlBlockFrames; i++) {
    l2[i] += buf[2 * i] * gain;
    r2[i] += buf[2 * i + 1] * gain;
    sum2 += std::fabs(buf[2 * i]) + std::fabs(buf[2 * i + 1]);
  }
  EXPECT_EQ(memcmp(l1.data(), l2.data(), l1.size() * sizeof(tF32)), 0) << c.name;
  EXPECT_EQ(memcmp(r1.data(), r2.data(), r1.size() * sizeof(tF32)), 0) << c.name;
  EXPECT_EQ(sum1, sum2) << c.name;
  EXPECT_GT(sum1, 1.0f) << c.name;
  EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(tWlVoice)), 0) << c.name;
}

constexpr tU32 kNone = kWlParamCount;

INSTANTIATE_TEST_SUITE_P(
    Patches, WlVoiceBlock,
    ::testing::Values(BlockCase{"everything on", {kNone, kNone, kNone}, {0, 0, 0}},
                      BlockCase{"no band limit", {19, kNone, kNone}, {1.0f, 0, 0}},
                      BlockCase{"no noise", {17, kNone, kNone}, {0.0f, 0, 0}},
                      BlockCase{"no oscillators", {5, kNone, kNone}, {0.0f, 0, 0}},
                      BlockCase{"three pairs, two filters", {14, 20, 109}, {0.25f, 0.0f, 0.0f}},
                      BlockCase{"one pair, notch only", {14, 20, 23}, {0.0f, 0.0f, 0.0f}},
                      BlockCase{"no filters", {20, 23, 106}, {0.0f, 0.0f, 0.0f}},
                      BlockCase{"above one cycle per frame", {8, 11, 14}, {0.0f, 1.5f, 0.6f}}),
    [](const ::testing::TestParamInfo<BlockCase>& i) { return std::to_string(i.index); });

// Two voices rendered side by side equal the two rendered one after the other: the same mix,
// the same sums, the same states; also when only one of them has noise.
struct PairCase {
  tF32 velocityA, velocityB;
};

class WlVoicePair : public ::testing::TestWithParam<PairCase> {};

TEST_P(WlVoicePair, SideBySideEqualsOneAfterTheOther) {
  tSynthRig rig;
  tF32* p = rig.ins->params;
  AllOnPatch(p);
  rig.ins->NoteOn(48, 100);
  rig.ins->NoteOn(55, 60);
  rig.Render(5);
  tWlVoice* v[2][2];
  std::vector<std::unique_ptr<tWlVoice>> keep;
  for (int copy = 0; copy < 2; copy++)
    for (int n = 0; n < 2; n++) {
      keep.emplace_back(new tWlVoice);
      memcpy(static_cast<void*>(keep.back().get()), &rig.ins->voices[n], sizeof(tWlVoice));
      v[copy][n] = keep.back().get();
    }
  const tF32 velocity[2] = {GetParam().velocityA, GetParam().velocityB};
  std::vector<tF32> l1(kWlBlockFrames, 0.1f), r1(kWlBlockFrames, 0.2f);
  std::vector<tF32> l2(kWlBlockFrames, 0.1f), r2(kWlBlockFrames, 0.2f);
  tF32 sums1[2];
  tWlVoice::RenderBlocks(v[0][0], v[0][1], *rig.synth, p, velocity, 0.8f, l1.data(), r1.data(),
                         sums1);
  const tF32 a = v[1][0]->RenderBlock(*rig.synth, p, velocity[0], 0.8f, l2.data(), r2.data());
  const tF32 b = v[1][1]->RenderBlock(*rig.synth, p, velocity[1], 0.8f, l2.data(), r2.data());
  EXPECT_EQ(memcmp(l1.data(), l2.data(), l1.size() * sizeof(tF32)), 0);
  EXPECT_EQ(memcmp(r1.data(), r2.data(), r1.size() * sizeof(tF32)), 0);
  EXPECT_EQ(sums1[0], a);
  EXPECT_EQ(sums1[1], b);
  EXPECT_GT(a + b, 1.0f);
  for (int n = 0; n < 2; n++) EXPECT_EQ(memcmp(v[0][n], v[1][n], sizeof(tWlVoice)), 0) << n;
}

// Noise amount 0.4 x velocity: 0.01 and below has none.
INSTANTIATE_TEST_SUITE_P(Velocities, WlVoicePair,
                         ::testing::Values(PairCase{0.78f, 0.47f}, PairCase{0.78f, 0.02f},
                                           PairCase{0.0f, 0.5f}));

// Each frame receives, pair after pair, the table sample at each phase driven and clipped to
// [-1, 1], times the gain ramping from the last block's gain: the sums a plain loop makes.
TEST(WlVoiceOscillators, AddTheDrivenAndClippedTableReadsPairByPair) {
  tSynthRig rig;
  rig.PlainPatch();
  tF32* p = rig.ins->params;
  p[kWlPatchPartials] = 0.3f;
  p[13] = 0.5f;                          // drive 17: most samples clip
  p[kWlPatchUnisonPairs] = 2.0f / 9.0f;  // three pairs: two vectors, the second half used
  p[kWlPatchSpread] = 0.6f;
  tWlVoice& v = rig.ins->voices[0];
  v.NoteOn(57, 100, 0.0f, 0.0f, *rig.synth);
  v.frequency = 220.0f;
  v.gainLeft = 0.01f;
  v.gainRight = 0.03f;
  v.RebuildWavetable(*rig.synth, p, 1.0f);
  tWlOscSetup o;
  ASSERT_TRUE(v.SetupOscillators(*rig.synth, p, 1.0f, &o));
  ASSERT_EQ(o.pairs, 3u);
  ASSERT_GT(o.drive, 10.0f);
  const tWlVoice start = v;
  std::vector<tF32> buf(2 * kWlBlockFrames, 0.0f);
  ASSERT_TRUE(v.RenderOscillators(*rig.synth, p, 1.0f, buf.data()));
  tF32 phase[kWlMaxPairs][2];
  memcpy(phase, start.gen.phase, sizeof(phase));
  tF32 gain[2] = {start.gainLeft, start.gainRight};
  const tF32 step[2] = {o.stepLeft, o.stepRight};
  int clipped = 0;
  for (tU32 i = 0; i < kWlBlockFrames; i++) {
    for (int c = 0; c < 2; c++) {
      tF32 sum = 0.0f;
      for (tU32 k = 0; k < o.pairs; k++) {
        const tU32 at = tU32(tI32(phase[k][c] * 511.0f)) & 511u;
        const tF32 driven = start.gen.wavetable[at] * o.drive;
        clipped += driven > 1.0f || driven < -1.0f;
        sum += (driven < -1.0f ? -1.0f : driven > 1.0f ? 1.0f : driven) * gain[c];
        phase[k][c] += o.inc[k][c];
        if (phase[k][c] > 1.0f) phase[k][c] -= 1.0f;
      }
      ASSERT_EQ(buf[2 * i + c], sum) << "frame " << i << " channel " << c;
      gain[c] += step[c];
    }
  }
  EXPECT_GT(clipped, int(kWlBlockFrames));
  EXPECT_EQ(v.gen.phase[2][1], phase[2][1]);
}

// Above one cycle per frame the phase loses as many whole cycles as it gained.
TEST(WlVoiceOscillators, FastPhasesWrapByWholeCycles) {
  tSynthRig rig;
  rig.PlainPatch();
  tF32* p = rig.ins->params;
  p[11] = 2.5f;  // 6250 Hz ...
  p[44] = 0.0f;
  tWlVoice& v = rig.ins->voices[0];
  v.NoteOn(60, 100, 0.0f, 0.0f, *rig.synth);
  v.frequency = 440.0f;
  v.mod.target[6] = 20.0f;  // ... times 20: 2.8 cycles per frame
  std::vector<tF32> buf(2 * kWlBlockFrames, 0.0f);
  const tF32 start = v.gen.phase[0][0];
  ASSERT_TRUE(v.RenderOscillators(*rig.synth, p, 1.0f, buf.data()));
  const tF32 inc = v.gen.incLeft;
  ASSERT_GT(inc, 2.0f);
  tF32 expected = start;
  for (tU32 i = 0; i < kWlBlockFrames; i++) {
    expected += inc;
    while (expected > 1.0f) expected -= 1.0f;
  }
  EXPECT_EQ(v.gen.phase[0][0], expected);
  EXPECT_GE(v.gen.phase[0][1], 0.0f);
  EXPECT_LE(v.gen.phase[0][1], 1.0f);
}

}  // namespace
