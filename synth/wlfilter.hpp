#pragma once
// tWlFilter: the one filter record of a synthesizer voice. It serves every kind: the ladder
// low-pass (kind 0), the biquad high-pass (1) and band-pass (2) and the notch (3). Both channels
// run together: every state value is a left, right pair.

#include "system/types.hpp"

enum tWlFilterKind : tU32 {
  kWlFilterLadder = 0,
  kWlFilterHighPass = 1,
  kWlFilterBandPass = 2,
  kWlFilterNotch = 3,
};

class tWlFilter {
 public:
  tWlFilter() { Clear(); }
  void Clear();  // coefficients and histories to 0

  // cutoff is clamped to 0..1 and resonance to 0..0.85; sampleRate in frames per second.
  // Only the coefficients of `kind` are written; the histories are kept.
  void SetCoefficients(tF32 cutoff, tF32 resonance, tU32 kind, tU32 sampleRate);

  // Filters `frames` interleaved stereo frames (left, right) in place. Kind 0 runs the ladder,
  // 3 the notch and any other the biquad.
  void Run(tF32* frames, tU32 count, tU32 kind);

  // Ladder coefficients and, per channel (index 0 left, 1 right), the four stage values and
  // the previous input and stage values.
  tF32 k, p, r;
  tF32 y1[2], y2[2], y3[2], y4[2];
  tF32 x0Prev[2], y1Prev[2], y2Prev[2], y3Prev[2];

  // Biquad coefficients and, per channel, two input and two output histories; the notch's
  // one-frame input delay is `delay`.
  tF32 b0, b1, b2, a1, a2;
  tF32 x1[2], x2[2], o1[2], o2[2];
  tF32 delay[2];
};
