#pragma once
// Positions in an instrument's patch of the parameters tests and benchmarks set, beside those
// the synthesizer names itself (kWlParam* in synth/wlsynth.hpp), so that a test says which
// parameter it means. The numbers are the ones the voice code reads.
#include "synth/wlsynth.hpp"

enum tWlPatchParam : tU32 {
  kWlPatchWidth = 1,            // spectrum width
  kWlPatchPartials = 2,         // how many partials the spectrum has
  kWlPatchDamping = 3,          // of the higher partials
  kWlPatchVoiceVolume = 5,      // 0.5: unit gain
  kWlPatchPan = 6,              // 0.5: centred
  kWlPatchOctave = 8,           // 0.5: octave factor 1
  kWlPatchFixedFrequency = 11,  // 0: follows the note
  kWlPatchUnisonPairs = 14,     // 1: ten pairs
  kWlPatchSpread = 15,          // of the unison pairs
  kWlPatchNoiseBand = 19,       // below 0.99 the noise is band-limited
  kWlPatchLowPassOn = 20,
  kWlPatchLowPassCutoff = 21,
  kWlPatchHighPassOn = 23,
  kWlPatchEnv1Attack = 26,
  kWlPatchEnv1Decay = 27,
  kWlPatchEnv1Sustain = 28,
  kWlPatchEnv1Release = 29,
  kWlPatchEnv1Curve = 30,
  kWlPatchBandPassOn = 106,
  kWlPatchNotchOn = 109,
};

// Modulation slot j (of eight): its source, amount and target.
constexpr tU32 tWlPatchModSource(tU32 j) { return kWlParamModSlots + 3 * j; }
constexpr tU32 tWlPatchModAmount(tU32 j) { return kWlParamModSlots + 3 * j + 1; }
constexpr tU32 tWlPatchModTarget(tU32 j) { return kWlParamModSlots + 3 * j + 2; }
// The effect type of slot i (of kWlEffectSlots).
constexpr tU32 tWlPatchEffectType(tU32 i) { return kWlParamEffectTypes + i; }
