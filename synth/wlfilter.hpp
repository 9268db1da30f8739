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

// Filter records seen as the lanes of one vector: tWlPair holds one record's left and right,
// tWlQuad two records (two voices) side by side.
template <class V>
struct tWlFilterLanes;

template <>
struct tWlFilterLanes<tWlPair> {
  static constexpr int kRecords = 1;
  static tWlPair Coef(const tWlFilter* const* f, tF32 tWlFilter::*m) {
    return tWlPair::Splat(f[0]->*m);
  }
  static tWlPair State(const tWlFilter* const* f, tF32 (tWlFilter::*m)[2]) {
    return tWlPair::Load(f[0]->*m);
  }
  static void Put(tWlPair v, tWlFilter* const* f, tF32 (tWlFilter::*m)[2]) { v.Store(f[0]->*m); }
};

template <>
struct tWlFilterLanes<tWlQuad> {
  static constexpr int kRecords = 2;
  static tWlQuad Coef(const tWlFilter* const* f, tF32 tWlFilter::*m) {
    return tWlQuad::Join(tWlPair::Splat(f[0]->*m), tWlPair::Splat(f[1]->*m));
  }
  static tWlQuad State(const tWlFilter* const* f, tF32 (tWlFilter::*m)[2]) {
    return tWlQuad::Join(tWlPair::Load(f[0]->*m), tWlPair::Load(f[1]->*m));
  }
  static void Put(tWlQuad v, tWlFilter* const* f, tF32 (tWlFilter::*m)[2]) {
    v.Low().Store(f[0]->*m);
    v.High().Store(f[1]->*m);
  }
};

// A ladder's coefficients and state held in registers for a frame loop: construct from the
// record(s), Step once per frame, Store back at the end. tWlFilter::Run and the voice's block
// loop share these steps, so both compute exactly the same values.
template <class V>
struct tWlLadderRunT {
  using L = tWlFilterLanes<V>;
  // The previous stage values equal the stage values between frames (each step ends by
  // copying them), so only the previous input needs a register of its own.
  explicit tWlLadderRunT(const tWlFilter* const* f)
      : k(L::Coef(f, &tWlFilter::k)),
        p(L::Coef(f, &tWlFilter::p)),
        r(L::Coef(f, &tWlFilter::r)),
        s1(L::State(f, &tWlFilter::y1)),
        s2(L::State(f, &tWlFilter::y2)),
        s3(L::State(f, &tWlFilter::y3)),
        s4(L::State(f, &tWlFilter::y4)),
        px(L::State(f, &tWlFilter::x0Prev)) {}
  explicit tWlLadderRunT(const tWlFilter& f) : tWlLadderRunT(Records(&f)) {}
  static const tWlFilter* const* Records(const tWlFilter* const& f) { return &f; }

  void Store(tWlFilter* const* f) const {
    L::Put(s1, f, &tWlFilter::y1);
    L::Put(s2, f, &tWlFilter::y2);
    L::Put(s3, f, &tWlFilter::y3);
    L::Put(s4, f, &tWlFilter::y4);
    L::Put(px, f, &tWlFilter::x0Prev);
    L::Put(s1, f, &tWlFilter::y1Prev);
    L::Put(s2, f, &tWlFilter::y2Prev);
    L::Put(s3, f, &tWlFilter::y3Prev);
  }
  void Store(tWlFilter& f) const {
    tWlFilter* one = &f;
    Store(&one);
  }

  TWL_INLINE V Step(V in) {
    const V x = in - r * s4;
    const V n1 = (x + px) * p - k * s1;
    const V n2 = (n1 + s1) * p - k * s2;
    const V n3 = (n2 + s2) * p - k * s3;
    s4 = (n3 + s3) * p - k * s4;
    px = x;
    s1 = n1;
    s2 = n2;
    s3 = n3;
    // Soft saturation of the output only; the feedback path keeps the raw stage.
    return s4 - V::Div(s4 * s4 * s4, V::Splat(6.0f));
  }

  V k, p, r, s1, s2, s3, s4, px;
};

// The biquad (high-pass, band-pass) and, with kNotch, the notch, whose input passes a one-frame
// delay first; used like tWlLadderRunT.
template <class V, bool kNotch>
struct tWlBiquadRunT {
  using L = tWlFilterLanes<V>;
  explicit tWlBiquadRunT(const tWlFilter* const* f)
      : b0(L::Coef(f, &tWlFilter::b0)),
        b1(L::Coef(f, &tWlFilter::b1)),
        b2(L::Coef(f, &tWlFilter::b2)),
        a1(L::Coef(f, &tWlFilter::a1)),
        a2(L::Coef(f, &tWlFilter::a2)),
        h1(L::State(f, &tWlFilter::x1)),
        h2(L::State(f, &tWlFilter::x2)),
        g1(L::State(f, &tWlFilter::o1)),
        g2(L::State(f, &tWlFilter::o2)),
        dl(L::State(f, &tWlFilter::delay)) {}
  explicit tWlBiquadRunT(const tWlFilter& f) : tWlBiquadRunT(Records(&f)) {}
  static const tWlFilter* const* Records(const tWlFilter* const& f) { return &f; }

  void Store(tWlFilter* const* f) const {
    L::Put(h1, f, &tWlFilter::x1);
    L::Put(h2, f, &tWlFilter::x2);
    L::Put(g1, f, &tWlFilter::o1);
    L::Put(g2, f, &tWlFilter::o2);
    if (kNotch) L::Put(dl, f, &tWlFilter::delay);
  }
  void Store(tWlFilter& f) const {
    tWlFilter* one = &f;
    Store(&one);
  }

  TWL_INLINE V Step(V x) {
    if (kNotch) {
      const V delayed = dl;
      dl = x;
      x = delayed;
    }
    const V y = b0 * x + b1 * h1 + b2 * h2 - a1 * g1 - a2 * g2;
    h2 = h1;
    h1 = x;
    g2 = g1;
    g1 = y;
    return y;
  }

  V b0, b1, b2, a1, a2, h1, h2, g1, g2, dl;
};

using tWlLadderRun = tWlLadderRunT<tWlPair>;
template <bool kNotch>
using tWlBiquadRun = tWlBiquadRunT<tWlPair, kNotch>;
