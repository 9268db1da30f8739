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
    const tF32 fc = c * c * 20000.0f + 30.0f;
    const tF32 f = 2.0f * fc / rate;
    k = 3.6f * f - 1.6f * f * f - 1.0f;
    p = (k + 1.0f) * 0.5f;
    r = expf((1.0f - p) * 1.386249f) * d;
  } else if (kind == kWlFilterHighPass || kind == kWlFilterBandPass) {
    const tF32 w = (c * c * 10000.0f + 30.0f) * 2.0f * tWlPi / rate;
    const tF32 sn = sinf(w);
    const tF32 cs = cosf(w);
    const tF32 z = (1.0f - d) * 0.150515f * w / sn;
    const tF32 alpha = sn * (expf(z) - expf(-z)) * 0.5f;
    if (kind == kWlFilterHighPass) {
      b0 = b2 = (1.0f + cs) * 0.5f;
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
    a2 = d * d;
    b0 = b2 = (1.0f - d) * (1.0f - d) / ((fabsf(cs) + 1.0f) * 2.0f) + d;
    b1 = -2.0f * cs * b0;
  }
}

void tWlFilter::Run(tF32* frames, tU32 count, tU32 kind) {
  if (kind == kWlFilterLadder) {
    const tWlPair vk = tWlPair::Splat(k), vp = tWlPair::Splat(p), vr = tWlPair::Splat(r);
    const tWlPair sixth = tWlPair::Splat(1.0f / 6.0f);
    tWlPair s1 = tWlPair::Load(y1), s2 = tWlPair::Load(y2), s3 = tWlPair::Load(y3);
    tWlPair s4 = tWlPair::Load(y4);
    tWlPair px = tWlPair::Load(x0Prev), p1 = tWlPair::Load(y1Prev), p2 = tWlPair::Load(y2Prev);
    tWlPair p3 = tWlPair::Load(y3Prev);
    for (tU32 i = 0; i < count; i++) {
      const tWlPair in = tWlPair::Load(frames + 2 * i);
      const tWlPair x = in - vr * s4;
      s1 = (x + px) * vp - vk * s1;
      s2 = (s1 + p1) * vp - vk * s2;
      s3 = (s2 + p2) * vp - vk * s3;
      s4 = (s3 + p3) * vp - vk * s4;
      px = x;
      p1 = s1;
      p2 = s2;
      p3 = s3;
      // Soft saturation of the output only; the feedback path keeps the raw stage.
      (s4 - s4 * s4 * s4 * sixth).Store(frames + 2 * i);
    }
    s1.Store(y1);
    s2.Store(y2);
    s3.Store(y3);
    s4.Store(y4);
    px.Store(x0Prev);
    p1.Store(y1Prev);
    p2.Store(y2Prev);
    p3.Store(y3Prev);
    return;
  }
  const tWlPair vb0 = tWlPair::Splat(b0), vb1 = tWlPair::Splat(b1), vb2 = tWlPair::Splat(b2);
  const tWlPair va1 = tWlPair::Splat(a1), va2 = tWlPair::Splat(a2);
  tWlPair h1 = tWlPair::Load(x1), h2 = tWlPair::Load(x2);
  tWlPair g1 = tWlPair::Load(o1), g2 = tWlPair::Load(o2);
  tWlPair dl = tWlPair::Load(delay);
  const bool notch = kind == kWlFilterNotch;
  for (tU32 i = 0; i < count; i++) {
    tWlPair x = tWlPair::Load(frames + 2 * i);
    if (notch) {
      const tWlPair delayed = dl;
      dl = x;
      x = delayed;
    }
    const tWlPair y = vb0 * x + vb1 * h1 + vb2 * h2 - va1 * g1 - va2 * g2;
    h2 = h1;
    h1 = x;
    g2 = g1;
    g1 = y;
    y.Store(frames + 2 * i);
  }
  h1.Store(x1);
  h2.Store(x2);
  g1.Store(o1);
  g2.Store(o2);
  dl.Store(delay);
}
