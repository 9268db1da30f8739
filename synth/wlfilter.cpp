/*
 * Turns cutoff and resonance into coefficients kept in the record, then filters stereo blocks in
 * place with them. High-pass, band-pass and notch share b0 to a2, so Run needs the kind last set
 * among those. Histories carry over between blocks until Clear.
 */
#include "synth/wlfilter.hpp"

#include <cmath>
#include <cstring>

#include "synth/wlmath.hpp"

void tWlFilter::Clear() { memset(static_cast<void*>(this), 0, sizeof(*this)); }

void tWlFilter::SetCoefficients(tF32 cutoff, tF32 resonance, tU32 kind, tU32 sampleRate) {
  const tF32 c = tWlClamp(cutoff, 0.0f, 1.0f);
  const tF32 d = tWlClamp(resonance, 0.0f, 0.85f);
  const tF32 rate = tF32(sampleRate);
  if (kind == kWlFilterLadder) {
    // Squaring spreads out the low end: cutoff 0.5 gives 5030 Hz.
    const tF32 fc = c * c * 20000.0f + 30.0f;
    const tF32 f = 2.0f * fc / rate;
    k = 3.6f * f - 1.6f * f * f - 1.0f;
    p = (k + 1.0f) * 0.5f;
    // Feedback gain falls from about 4d at p = 0 to d at p = 1.
    r = expf((1.0f - p) * 1.386249f) * d;
  } else if (kind == kWlFilterHighPass || kind == kWlFilterBandPass) {
    const tF32 w = (c * c * 10000.0f + 30.0f) * 2.0f * tWlPi / rate;
    const tF32 sn = sinf(w);
    const tF32 cs = cosf(w);
    const tF32 z = (1.0f - d) * 0.150515f * w / sn;
    const tF32 alpha = sn * (expf(z) - expf(-z)) * 0.5f;
    if (kind == kWlFilterHighPass) {
      b0 = b2 = (1.0f + cs) * 0.5f;
      // b0 + b1 + b2 is 0, so a constant input dies away.
      b1 = -(1.0f + cs);
    } else {
      b0 = sn * 0.5f;
      b1 = 0.0f;
      b2 = -sn * 0.5f;
    }
    a1 = -2.0f * cs;
    a2 = 1.0f - alpha;
    const tF32 a0 = 1.0f + alpha;
    b0 /= a0;
    b1 /= a0;
    b2 /= a0;
    a1 /= a0;
    a2 /= a0;
  } else if (kind == kWlFilterNotch) {
    const tF32 w = (c * c * 20000.0f + 30.0f) * 2.0f * tWlPi / rate;
    const tF32 cs = cosf(w);
    a1 = -2.0f * cs * d;
    // Poles sit at radius d, at most 0.85, which keeps the notch stable.
    a2 = d * d;
    b0 = b2 = (1.0f - d) * (1.0f - d) / ((fabsf(cs) + 1.0f) * 2.0f) + d;
    b1 = -2.0f * cs * b0;
  }
}

void tWlFilter::Run(tF32* frames, tU32 count, tU32 kind) {
  if (kind == kWlFilterLadder) {
    // The run steps a copy of the state; without the final Store the next block would resume from
    // old histories.
    tWlLadderRun run(*this);
    for (tU32 i = 0; i < count; i++) run.Step(tWlPair::Load(frames + 2 * i)).Store(frames + 2 * i);
    run.Store(*this);
  } else if (kind == kWlFilterNotch) {
    tWlBiquadRun<true> run(*this);
    for (tU32 i = 0; i < count; i++) run.Step(tWlPair::Load(frames + 2 * i)).Store(frames + 2 * i);
    run.Store(*this);
  } else {
    tWlBiquadRun<false> run(*this);
    for (tU32 i = 0; i < count; i++) run.Step(tWlPair::Load(frames + 2 * i)).Store(frames + 2 * i);
    run.Store(*this);
  }
}
