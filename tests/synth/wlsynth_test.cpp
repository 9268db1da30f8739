// Synthesizer context and instruments: tables, voice allocation, envelopes, release,
// deterministic seeding and a sweep of every parameter.
#include "synth/wlsynth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "synth/wlvoice.hpp"
#include "synth_test_util.hpp"
#include "tests/support/synth_patch.hpp"

namespace {

TEST(WlSynthTables, SpotValues) {
  tSynthRig rig;
  const tWlSynth& s = *rig.synth;
  EXPECT_EQ(s.sampleRate, 44100u);
  EXPECT_NEAR(s.noteFrequency[69], 440.0, 0.01);
  EXPECT_NEAR(s.noteFrequency[0], 8.1758, 0.0001);
  EXPECT_NEAR(s.noteFrequency[81] / s.noteFrequency[69], 2.0, 0.0001);
  EXPECT_FLOAT_EQ(s.sine[0], 0.0f);
  EXPECT_FLOAT_EQ(s.sine[1024], 1.0f);
  EXPECT_NEAR(s.sine[4095], -0.00153398, 1e-7);
  EXPECT_FLOAT_EQ(s.decay[0], 1.0f);
  EXPECT_NEAR(s.decay[4095], 0.0067462, 1e-6);
  for (tU32 i = 0; i < 256; i++) {
    EXPECT_GE(s.random[i], 0.0f);
    EXPECT_LT(s.random[i], 1.0f);
  }
  float lo = 1, hi = -1;
  for (tF32 v : s.noise) lo = std::min(lo, v), hi = std::max(hi, v);
  EXPECT_LT(lo, -0.99f);
  EXPECT_GT(hi, 0.99f);
  EXPECT_LE(hi, 1.0003f);
  for (tWlInstrument* slot : s.instruments) EXPECT_EQ(slot, nullptr);
}

TEST(WlSynthTables, SeedDecidesTheRandomTables) {
  tSynthRig a(7), b(7), c(8);
  EXPECT_EQ(memcmp(a.synth->noise, b.synth->noise, sizeof(a.synth->noise)), 0);
  EXPECT_EQ(
      memcmp(a.synth->randomPhaseSine, b.synth->randomPhaseSine, sizeof(a.synth->randomPhaseSine)),
      0);
  EXPECT_NE(memcmp(a.synth->random, c.synth->random, sizeof(a.synth->random)), 0);
}

// Voice allocation: how many voices a polyphony setting lets notes use, and that the oldest
// of them is stolen once they are all busy.
struct PolyCase {
  tF32 polyphony;
  tU32 voices;
};

class WlVoiceAllocation : public ::testing::TestWithParam<PolyCase> {};

TEST_P(WlVoiceAllocation, UsesFreeVoicesThenStealsTheOldest) {
  tSynthRig rig;
  rig.PlainPatch();
  rig.ins->params[kWlParamPolyphony] = GetParam().polyphony;
  const tU32 n = GetParam().voices;
  std::set<const tWlVoice*> used;
  for (tU32 k = 0; k < n; k++) {
    rig.ins->NoteOn(40 + k, 100);
    used.insert(rig.ins->lastVoice);
    rig.Render(1);  // ages the voices: the first one is the oldest
  }
  EXPECT_EQ(used.size(), n);
  for (tU32 i = n; i < kWlVoices; i++) EXPECT_FALSE(rig.ins->voices[i].active) << i;
  // Two notes in one block on a full instrument take the two oldest voices.
  rig.ins->NoteOn(90, 100);
  EXPECT_EQ(rig.ins->lastVoice, &rig.ins->voices[0]);
  EXPECT_EQ(rig.ins->voices[0].note, 90u);
  rig.ins->NoteOn(91, 100);
  if (n > 1) {
    EXPECT_EQ(rig.ins->lastVoice, &rig.ins->voices[1]);
    EXPECT_EQ(rig.ins->voices[0].note, 90u);
  } else {
    EXPECT_EQ(rig.ins->lastVoice, &rig.ins->voices[0]);
  }
  EXPECT_EQ(rig.ins->lastVoice->note, 91u);
  EXPECT_EQ(rig.ins->lastVoice->age, 0u);
}

INSTANTIATE_TEST_SUITE_P(Polyphony, WlVoiceAllocation,
                         ::testing::Values(PolyCase{0.0f, 1}, PolyCase{0.5f, 8}, PolyCase{1.0f, 16},
                                           PolyCase{2.55f, 16}));

TEST(WlVoiceAllocationFree, ASilentVoiceIsReusedBeforeStealing) {
  tSynthRig rig;
  rig.PlainPatch();
  rig.ins->params[kWlParamPolyphony] = 0.2f;  // trunc(4) = 4 voices
  for (tU32 k = 0; k < 4; k++) {
    rig.ins->NoteOn(50 + k, 100);
    rig.Render(1);
  }
  // Voice 2 is released; without an envelope it is silent after its ramp block.
  rig.ins->voices[2].NoteOff();
  rig.Render(3);
  EXPECT_FALSE(rig.ins->voices[2].sounding);
  rig.ins->NoteOn(70, 100);
  EXPECT_EQ(rig.ins->lastVoice, &rig.ins->voices[2]);
  EXPECT_TRUE(rig.ins->voices[0].active);
  EXPECT_EQ(rig.ins->voices[0].note, 50u);
}

TEST(WlInstrumentNotes, NoteOffReleasesOnlyThatNote) {
  tSynthRig rig;
  rig.PlainPatch();
  rig.ins->NoteOn(60, 100);
  rig.ins->NoteOn(60, 90);
  rig.ins->NoteOn(62, 100);
  EXPECT_FALSE(rig.ins->NoteOff(61));
  EXPECT_TRUE(rig.ins->NoteOff(60));
  tU32 held = 0;
  for (const tWlVoice& v : rig.ins->voices) {
    if (v.note == 60 && v.velocity) {
      EXPECT_FALSE(v.active);
      EXPECT_EQ(v.mod.env1Stage, tU32(kWlEnvRelease));
      EXPECT_EQ(v.mod.env2Stage, tU32(kWlEnvRelease));
    }
    held += v.active;
  }
  EXPECT_EQ(held, 1u);
  rig.ins->AllNotesOff();
  for (const tWlVoice& v : rig.ins->voices) EXPECT_FALSE(v.active);
}

// A released voice with no envelope as a source ramps its gains to 0 over one block and is
// silent (not sounding, zero output) from the next block on.
TEST(WlInstrumentNotes, ReleaseWithoutEnvelopeFallsSilentWithinOneBlock) {
  tSynthRig rig;
  rig.PlainPatch();
  rig.ins->NoteOn(57, 127);
  rig.Render(8);
  ASSERT_TRUE(rig.ins->voices[0].sounding);
  tF32 held = 0;
  for (tU32 i = 7 * 512; i < 8 * 512; i++) held = std::max(held, std::fabs(rig.left[i]));
  ASSERT_GT(held, 0.01f);
  rig.ins->NoteOff(57);
  rig.left.clear();
  rig.Render(2);
  // The ramp block starts near the held level and ends near 0 (a 220 Hz cycle is 200 frames).
  tF32 head = 0, tail = 0;
  for (tU32 i = 0; i < 200; i++) head = std::max(head, std::fabs(rig.left[i]));
  for (tU32 i = 492; i < 512; i++) tail = std::max(tail, std::fabs(rig.left[i]));
  EXPECT_GT(head, held * 0.5f);
  EXPECT_LT(tail, held * 0.05f);
  for (tU32 i = 512; i < 1024; i++) ASSERT_EQ(rig.left[i], 0.0f) << i;
  EXPECT_FALSE(rig.ins->voices[0].sounding);
  EXPECT_NEAR(rig.ins->silenceTime, 512 / 44100.0, 1e-6);
}

TEST(WlInstrumentNotes, SilenceTimeGrowsOnlyWhileNothingSounds) {
  tSynthRig rig;
  rig.PlainPatch();
  rig.Render(10);
  EXPECT_NEAR(rig.ins->silenceTime, 10 * 512 / 44100.0, 1e-4);
  rig.ins->NoteOn(60, 100);
  rig.Render(1);
  EXPECT_EQ(rig.ins->silenceTime, 0.0f);
}

// Envelope 1 routed through a slot (source 3, amount 1, target 7 which changes nothing), curve
// 0: attack, decay and release move by fixed steps per block. The blocks follow from
// g = 0.256 and L(v) = log10(v^3 x 0.94): e.g. attack 0.5 adds 0.238 per block, so it reaches 1
// in block 5; decay 0.5 takes 0.0595 per block from 1 down to sustain 0.5 in 9 more blocks.
struct EnvCase {
  tF32 attack, decay, sustain, release;
  tU32 attackBlock, sustainBlock, releaseBlocks;
};

class WlEnvelope : public ::testing::TestWithParam<EnvCase> {};

TEST_P(WlEnvelope, ReachesItsLevelsAtTheExpectedBlock) {
  const EnvCase& c = GetParam();
  tSynthRig rig;
  rig.PlainPatch();
  tF32* p = rig.ins->params;
  p[tWlPatchModSource(0)] = 3.0f / 14.0f;  // envelope 1
  p[tWlPatchModAmount(0)] = 0.5f;          // 1
  p[tWlPatchModTarget(0)] = 7.0f / 39.0f;  // 7
  p[kWlPatchEnv1Attack] = c.attack;
  p[kWlPatchEnv1Decay] = c.decay;
  p[kWlPatchEnv1Sustain] = c.sustain;
  p[kWlPatchEnv1Release] = c.release;
  p[kWlPatchEnv1Curve] = 0.0f;
  rig.ins->NoteOn(60, 100);
  const tWlVoice& v = rig.ins->voices[0];
  tU32 block = 0;
  while (v.mod.env1Stage == kWlEnvAttack && block < 1000) rig.Render(1), block++;
  EXPECT_EQ(block, c.attackBlock);
  EXPECT_EQ(v.mod.env1Level, 1.0f);
  while (v.mod.env1Stage == kWlEnvDecay && block < 1000) rig.Render(1), block++;
  EXPECT_EQ(block, c.sustainBlock);
  EXPECT_EQ(v.mod.env1Stage, tU32(kWlEnvSustain));
  EXPECT_FLOAT_EQ(v.mod.env1Level, c.sustain);
  rig.Render(3);
  EXPECT_FLOAT_EQ(v.mod.env1Level, c.sustain);
  rig.ins->NoteOff(60);
  tU32 released = 0;
  while (v.mod.env1Stage == kWlEnvRelease && released < 1000) rig.Render(1), released++;
  EXPECT_EQ(released, c.releaseBlocks);
  EXPECT_EQ(v.mod.env1Stage, tU32(kWlEnvFinished));
  EXPECT_EQ(v.mod.env1Level, 0.0f);
  // The running envelope kept the released voice audible until it finished.
  EXPECT_GT(released, 1u);
}

INSTANTIATE_TEST_SUITE_P(Settings, WlEnvelope,
                         ::testing::Values(EnvCase{0.5f, 0.5f, 0.5f, 0.5f, 5, 14, 9},
                                           EnvCase{0.0f, 0.0f, 0.25f, 1.0f, 1, 3, 146},
                                           EnvCase{1.0f, 1.0f, 0.8f, 0.25f, 146, 263, 7}));

// A patch that uses everything: unison, noise band, every filter, both LFOs and envelopes.
void RichPatch(tF32* p) {
  for (tU32 i = 0; i < kWlParamCount; i++) p[i] = 0.5f;
  p[kWlPatchUnisonPairs] = 1.0f;  // ten pairs
  p[kWlPatchLowPassOn] = p[kWlPatchHighPassOn] = p[kWlPatchBandPassOn] = p[kWlPatchNotchOn] = 1.0f;
  p[kWlPatchNoiseBand] = 0.3f;  // on
  for (tU32 j = 0; j < kWlModSlots; j++) {
    p[tWlPatchModSource(j)] = tF32(1 + j % 4) / 14.0f;  // LFO 1 .. envelope 2
    p[tWlPatchModTarget(j)] = tF32(5 + 2 * j) / 39.0f;  // 5, 7, .., 19
  }
  for (tU32 i = 0; i < kWlEffectSlots; i++) p[tWlPatchEffectType(i)] = 0.0f;  // no effects
}

std::vector<tF32> RenderSong(tU32 seed) {
  tSynthRig rig(seed);
  RichPatch(rig.ins->params);
  for (tU32 b = 0; b < 40; b++) {
    if (b % 5 == 0) rig.ins->NoteOn(48 + b, 60 + b);
    if (b % 7 == 3) rig.ins->NoteOff(48 + b - 3);
    rig.Render(1);
  }
  std::vector<tF32> out = rig.left;
  out.insert(out.end(), rig.right.begin(), rig.right.end());
  return out;
}

TEST(WlSynthSeed, OneSeedRendersBitwiseTheSame) {
  const std::vector<tF32> a = RenderSong(99), b = RenderSong(99), c = RenderSong(100);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(memcmp(a.data(), b.data(), a.size() * sizeof(tF32)), 0);
  EXPECT_NE(memcmp(a.data(), c.data(), a.size() * sizeof(tF32)), 0);
  double energy = 0;
  for (tF32 x : a) energy += double(x) * x;
  EXPECT_GT(energy, 1.0);
}

// Every parameter at 0, 0.5 and 1 on top of the rich patch: notes start, glide, get stolen
// and released. The sanitizer run checks that no table is read outside; here the output
// stays finite and the phases stay in their ranges.
TEST(WlSynthSweep, EveryParameterAtZeroHalfAndOne) {
  const tF32 values[3] = {0.0f, 0.5f, 1.0f};
  for (tU32 i = 0; i < kWlParamCount; i++) {
    for (tF32 value : values) {
      tSynthRig rig(i * 3 + tU32(value * 2));
      RichPatch(rig.ins->params);
      rig.ins->params[i] = value;
      for (tU32 b = 0; b < 12; b++) {
        if (b % 3 == 0) rig.ins->NoteOn(20 + 9 * b, 127);
        if (b == 9) rig.ins->AllNotesOff();
        rig.Render(1);
      }
      bool finite = true;
      for (size_t k = 0; k < rig.left.size(); k++)
        finite = finite && std::isfinite(rig.left[k]) && std::isfinite(rig.right[k]);
      EXPECT_TRUE(finite) << "parameter " << i << " = " << value;
      for (const tWlVoice& v : rig.ins->voices) {
        for (tU32 k = 0; k < kWlMaxPairs; k++) {
          ASSERT_TRUE(v.gen.phase[k][0] >= 0.0f && v.gen.phase[k][0] <= 1.0f) << i;
          ASSERT_TRUE(v.gen.phase[k][1] >= 0.0f && v.gen.phase[k][1] <= 1.0f) << i;
        }
        ASSERT_TRUE(v.mod.lfo1Phase >= 0.0f && v.mod.lfo1Phase < tF32(2 * M_PI)) << i;
        ASSERT_TRUE(v.mod.lfo2Phase >= 0.0f && v.mod.lfo2Phase < tF32(2 * M_PI)) << i;
      }
    }
  }
}

TEST(WlSynthBlocks, LevelAndSixteenBitConversion) {
  const tF32 left[4] = {0.5f, -0.5f, 40000.0f, -40000.0f};
  const tF32 right[4] = {1.0f, -1.0f, 0.0f, 0.0f};
  tF32 ml, mr;
  tWlBlockLevel(left, right, 4, &ml, &mr);
  EXPECT_FLOAT_EQ(ml, 20000.25f);
  EXPECT_FLOAT_EQ(mr, 0.5f);
  tI16 out[8];
  tWlBlockToS16(left, right, 4, 1.0f, out);
  const tI16 expected[8] = {0, 1, 0, -1, 32767, 0, -32768, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(out[i], expected[i]) << i;
}

}  // namespace
