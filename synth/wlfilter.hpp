#pragma once
// tWlFilter: the one filter record of a synthesizer voice. It serves every kind: the ladder
// low-pass (kind 0), the biquad high-pass (1) and band-pass (2) and the notch (3). Both channels
// run together: every state value is a left, right pair.

#include "synth/wlmath.hpp"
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

// A ladder's coefficients and state held in registers for a frame loop: construct from the
// record, Step once per frame, Store back at the end. tWlFilter::Run and the voice's fused
// block loop share these steps, so both compute exactly the same values.
struct tWlLadderRun {
  // The previous stage values equal the stage values between frames (each step ends by
  // copying them), so only the previous input needs a register of its own.
  explicit tWlLadderRun(const tWlFilter& f)
      : k(tWlPair::Splat(f.k)),
        p(tWlPair::Splat(f.p)),
        r(tWlPair::Splat(f.r)),
        s1(tWlPair::Load(f.y1)),
        s2(tWlPair::Load(f.y2)),
        s3(tWlPair::Load(f.y3)),
        s4(tWlPair::Load(f.y4)),
        px(tWlPair::Load(f.x0Prev)) {}
  void Store(tWlFilter& f) const {
    s1.Store(f.y1);
    s2.Store(f.y2);
    s3.Store(f.y3);
    s4.Store(f.y4);
    px.Store(f.x0Prev);
    s1.Store(f.y1Prev);
    s2.Store(f.y2Prev);
    s3.Store(f.y3Prev);
  }
  TWL_INLINE tWlPair Step(tWlPair in) {
    const tWlPair x = in - r * s4;
    const tWlPair n1 = (x + px) * p - k * s1;
    const tWlPair n2 = (n1 + s1) * p - k * s2;
    const tWlPair n3 = (n2 + s2) * p - k * s3;
    s4 = (n3 + s3) * p - k * s4;
    px = x;
    s1 = n1;
    s2 = n2;
    s3 = n3;
    // Soft saturation of the output only; the feedback path keeps the raw stage.
    return s4 - tWlPair::Div(s4 * s4 * s4, tWlPair::Splat(6.0f));
  }

  tWlPair k, p, r, s1, s2, s3, s4, px;
};

// The biquad (high-pass, band-pass) and, with kNotch, the notch, whose input passes a one-frame
// delay first; used like tWlLadderRun.
template <bool kNotch>
struct tWlBiquadRun {
  explicit tWlBiquadRun(const tWlFilter& f)
      : b0(tWlPair::Splat(f.b0)),
        b1(tWlPair::Splat(f.b1)),
        b2(tWlPair::Splat(f.b2)),
        a1(tWlPair::Splat(f.a1)),
        a2(tWlPair::Splat(f.a2)),
        h1(tWlPair::Load(f.x1)),
        h2(tWlPair::Load(f.x2)),
        g1(tWlPair::Load(f.o1)),
        g2(tWlPair::Load(f.o2)),
        dl(tWlPair::Load(f.delay)) {}
  void Store(tWlFilter& f) const {
    h1.Store(f.x1);
    h2.Store(f.x2);
    g1.Store(f.o1);
    g2.Store(f.o2);
    if (kNotch) dl.Store(f.delay);
  }
  TWL_INLINE tWlPair Step(tWlPair x) {
    if (kNotch) {
      const tWlPair delayed = dl;
      dl = x;
      x = delayed;
    }
    const tWlPair y = b0 * x + b1 * h1 + b2 * h2 - a1 * g1 - a2 * g2;
    h2 = h1;
    h1 = x;
    g2 = g1;
    g1 = y;
    return y;
  }

  tWlPair b0, b1, b2, a1, a2, h1, h2, g1, g2, dl;
};
