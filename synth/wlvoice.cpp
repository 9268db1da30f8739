// Voice sound generation. Sections, in order:
//   1. envelopes, LFOs and the inverse FFT (helpers)
//   2. the noise source, stepped per frame for one voice or two
//   3. note start and release, random phases, the modulation update
//   4. noise setup, the wavetable rebuild (spectrum A, scrambled spectrum B, FFT, scaling)
//   5. oscillator setup and the oscillator pairs (OscRun)
//   6. filter setup, the stage-by-stage renders
//   7. the block render of one voice or two side by side (RenderVoices)
#include "synth/wlvoice.hpp"

#include <cmath>
#include <cstring>

#include "synth/wlmath.hpp"
#include "synth/wlsynth.hpp"

namespace {

tF32 Cube(tF32 x) { return x * x * x; }

// Factor of the octave choice nearest(p8 x 8).
const tF32 kOctaveFactor[9] = {16.0f, 8.0f, 4.0f, 2.0f, 1.0f, 0.5f, 0.25f, 0.125f, 0.0625f};

// Envelope helper: log10 of the cubed setting, floored so that a setting of 0 stays finite.
tF32 EnvLog(tF32 v) {
  const tF32 c = v * v * v;
  return log10f((c > 0.000000001f ? c : 0.000000001f) * 0.94f);
}

// One block of an envelope; e points at attack, decay, sustain, release, curve.
tF32 StepEnvelope(tF32* level, tU32* stage, const tF32* e, tF32 decayFactor, tU32 sampleRate) {
  const tF32 g = tF32(sampleRate) * 0.000022675737f * 0.256f;
  const tF32 attack = e[0], decay = e[1], sustain = e[2], release = e[3], curve = e[4];
  tF32 l = *level;
  switch (*stage) {
    case kWlEnvAttack:
      l += -EnvLog(attack) * g;
      if (l >= 1.0f) {
        l = 1.0f;
        *stage = kWlEnvDecay;
      }
      break;
    case kWlEnvDecay: {
      const tF32 m = sustain < 0.99f ? sustain : 0.99f;
      const tF32 o = EnvLog(decayFactor * decay) * 0.25f * g;
      if (l >= m) {
        l += powf((l - m + 0.01f) / (1.0f - m), curve) * o;
        if (!(l > m)) {
          l = m;
          *stage = kWlEnvSustain;
        }
      } else {
        l = m;
        *stage = kWlEnvSustain;
      }
      break;
    }
    case kWlEnvSustain: {
      const tF32 m = sustain < 0.99f ? sustain : 0.99f;
      const tF32 o = EnvLog(decayFactor * decay) * 0.25f * g;
      if (l < m) {
        const tF32 up = l - o;
        l = up < m ? up : m;
      } else if (l > m) {
        const tF32 down = l + o;
        l = down > m ? down : m;
      }
      break;
    }
    case kWlEnvRelease:
      l += EnvLog(release) * 0.25f * g * powf(l, curve);
      if (l <= 0.00001f) {
        l = 0.0f;
        *stage = kWlEnvFinished;
      }
      break;
    default:
      break;
  }
  *level = l;
  return l;
}

// Into [0, 2 pi): the wrap happens at 2 pi itself, since a phase of exactly 2 pi would pick
// entry 256 of the 256-entry random table.
tF32 WrapPhase(tF32 phi) {
  if (phi >= tWlTwoPi) phi -= tWlTwoPi;
  if (phi >= tWlTwoPi) phi = fmodf(phi, tWlTwoPi);
  return phi;
}

// One block of an LFO; q points at rate, depth, shape (sync is read by the instrument). The
// output comes from the phase before the step.
tF32 StepLfo(tF32* phase, const tF32* q, const tF32* randomTable, tU32 sampleRate) {
  const tF32 rate = q[0], depth = q[1];
  const tF32 phi = WrapPhase(*phase);
  tF32 out;
  switch (tWlNearest(q[2] * 4.0f, 255)) {
    case 0:
      out = (sinf(phi) + 1.0f) * 0.5f;
      break;
    case 1: {
      const tF32 t = phi / tWlTwoPi;
      out = t - floorf(t);
      break;
    }
    case 2: {
      const tF32 t = phi / tWlTwoPi;
      out = 1.0f - (t - floorf(t));
      break;
    }
    case 3:
      out = phi < tWlPi ? 1.0f : 0.0f;
      break;
    case 4:
      out = randomTable[tWlIndex(phi / tWlTwoPi * 256.0f, 255)];
      break;
    default:
      out = 1.0f;
      break;
  }
  const tF32 d2 = depth * depth;
  tF32 next = phi + rate * rate / tF32(sampleRate) * 512.0f * 50.0f;
  *phase = WrapPhase(next);
  return out * d2 + (1.0f - d2);
}

// The twiddle factors of the stages, stage h at [h - 1, 2h - 1): each stage's factor turns by
// e^(+i pi / h), one rounded complex product per step from 1. The same every transform, so
// computed once instead of along a serial chain of products in every wavetable rebuild.
struct tFftTwiddles {
  tF32 re[kWlBins - 1], im[kWlBins - 1];
  tFftTwiddles() {
    for (tU32 h = 1; h < kWlBins; h <<= 1) {
      const tF32 stepRe = cosf(tWlPi / tF32(h));
      const tF32 stepIm = sinf(tWlPi / tF32(h));
      tF32 wr = 1.0f, wi = 0.0f;
      for (tU32 m = 0; m < h; m++) {
        re[h - 1 + m] = wr;
        im[h - 1 + m] = wi;
        const tF32 r = wr * stepRe - wi * stepIm;
        wi = wr * stepIm + wi * stepRe;
        wr = r;
      }
    }
  }
};

// In-place 512-point complex transform: bit reversal, then nine radix-2 stages whose twiddle
// factor turns by e^(+i pi / h); no scaling.
void InverseFft512(tF32 (*x)[2]) {
  static const tFftTwiddles twiddles;
  const tU32 n = kWlBins;
  for (tU32 i = 0, j = 0; i < n; i++) {
    if (i < j) {
      const tF32 re = x[i][0], im = x[i][1];
      x[i][0] = x[j][0];
      x[i][1] = x[j][1];
      x[j][0] = re;
      x[j][1] = im;
    }
    tU32 bit = n >> 1;
    while (bit != 0 && (j & bit) != 0) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
  }
  // Butterflies on (re, im) pairs: t = w x[j] as (wr re - wi im, wr im + wi re), the
  // subtraction done as the addition of the negated product, which is the same operation.
  // From the second stage on, two neighbouring butterflies (m, m + 1) share one vector.
  const tWlPair negateRe = tWlPair::Set(-1.0f, 1.0f);
  const tWlQuad negateRe2 = tWlQuad::Set(-1.0f, 1.0f, -1.0f, 1.0f);
  for (tU32 h = 1; h < n; h <<= 1) {
    const tF32* twiddleRe = twiddles.re + h - 1;
    const tF32* twiddleIm = twiddles.im + h - 1;
    if (h == 1) {
      const tWlPair vr = tWlPair::Splat(twiddleRe[0]), vi = tWlPair::Splat(twiddleIm[0]) * negateRe;
      for (tU32 i = 0; i < n; i += 2) {
        const tWlPair a = tWlPair::Load(x[i]), b = tWlPair::Load(x[i + 1]);
        const tWlPair t = vr * b + vi * b.Swap();
        (a - t).Store(x[i + 1]);
        (a + t).Store(x[i]);
      }
      continue;
    }
    for (tU32 m = 0; m < h; m += 2) {
      const tWlQuad vr =
          tWlQuad::Set(twiddleRe[m], twiddleRe[m], twiddleRe[m + 1], twiddleRe[m + 1]);
      const tWlQuad vi =
          tWlQuad::Set(twiddleIm[m], twiddleIm[m], twiddleIm[m + 1], twiddleIm[m + 1]) * negateRe2;
      for (tU32 i = m; i < n; i += 2 * h) {
        const tU32 j = i + h;
        const tWlQuad a = tWlQuad::Load(x[i]), b = tWlQuad::Load(x[j]);
        const tWlQuad t = vr * b + vi * b.SwapPairs();
        (a - t).Store(x[j]);
        (a + t).Store(x[i]);
      }
    }
  }
}

// The noise source of one voice (V = tWlPair) or two (tWlQuad) stepped one frame at a time:
// table reads times the amount, then, with the band limit, the ladder low-pass and the
// high-pass.
template <class V>
struct NoiseRunT {
  static constexpr int kVoices = tWlFilterLanes<V>::kRecords;

  NoiseRunT(const tWlSynth& synth, tWlVoice* const* v)
      : table(synth.noise),
        band(v[0]->noise.band),
        lowPass(Filters(v, &tWlNoise::lowPass).f),
        highPass(Filters(v, &tWlNoise::highPass).f) {
    for (int k = 0; k < kVoices; k++) {
      amount[k] = v[k]->noise.amount;
      pos[k][0] = v[k]->noise.posLeft & 65535u;
      pos[k][1] = v[k]->noise.posRight & 65535u;
    }
  }

  struct Records {
    const tWlFilter* f[2];
  };
  static Records Filters(tWlVoice* const* v, tWlFilter tWlNoise::*m) {
    Records r = {{&(v[0]->noise.*m), &(v[kVoices - 1]->noise.*m)}};
    return r;
  }

  TWL_INLINE V Frame() {
    V s = Read();
    if (band) s = highPass.Step(lowPass.Step(s));
    return s;
  }
  TWL_INLINE V Read();

  void Store(tWlVoice* const* v) const {
    tWlFilter* lp[2] = {&v[0]->noise.lowPass, &v[kVoices - 1]->noise.lowPass};
    tWlFilter* hp[2] = {&v[0]->noise.highPass, &v[kVoices - 1]->noise.highPass};
    for (int k = 0; k < kVoices; k++) {
      v[k]->noise.posLeft = pos[k][0];
      v[k]->noise.posRight = pos[k][1];
    }
    if (band) {
      lowPass.Store(lp);
      highPass.Store(hp);
    }
  }

  const tF32* table;
  bool band;
  tF32 amount[2];
  tU32 pos[2][2];
  tWlLadderRunT<V> lowPass;
  tWlBiquadRunT<V, false> highPass;
};

template <>
TWL_INLINE tWlPair NoiseRunT<tWlPair>::Read() {
  const tWlPair s = tWlPair::Set(table[pos[0][0]] * amount[0], table[pos[0][1]] * amount[0]);
  pos[0][0] = (pos[0][0] + 1) & 65535u;
  pos[0][1] = (pos[0][1] + 1) & 65535u;
  return s;
}

template <>
TWL_INLINE tWlQuad NoiseRunT<tWlQuad>::Read() {
  const tWlQuad s = tWlQuad::Set(table[pos[0][0]] * amount[0], table[pos[0][1]] * amount[0],
                                 table[pos[1][0]] * amount[1], table[pos[1][1]] * amount[1]);
  for (auto& p : pos) {
    p[0] = (p[0] + 1) & 65535u;
    p[1] = (p[1] + 1) & 65535u;
  }
  return s;
}

}  // namespace

tWlVoice::tWlVoice() {
  memset(static_cast<void*>(this), 0, sizeof(*this));
  for (tF32& f : mod.slotFactor) f = 1.0f;
  for (tF32& t : mod.target) t = 1.0f;
}

void tWlVoice::NoteOn(tU32 noteNumber, tU32 noteVelocity, tF32 lfo1Phase, tF32 lfo2Phase,
                      tWlSynth& synth) {
  note = noteNumber;
  velocity = noteVelocity;
  active = true;
  age = 0;
  tRandom detune(synth.NextSeed());
  randomDetune = 2.0f * detune.NextFloat() - 1.0f;
  gainLeft = gainRight = 0.0f;
  mod.env1Level = mod.env2Level = 0.0f;
  mod.env1Stage = mod.env2Stage = kWlEnvAttack;
  mod.lfo1Phase = lfo1Phase;
  mod.lfo2Phase = lfo2Phase;
  tRandom phases(synth.NextSeed());
  DrawPhases(phases);
  tRandom positions(synth.NextSeed());
  DrawNoisePositions(positions);
}

void tWlVoice::NoteOff() {
  active = false;
  tWlEnvRelease(&mod.env1Stage);
  tWlEnvRelease(&mod.env2Stage);
}

void tWlVoice::DrawPhases(tRandom& random) {
  for (tU32 k = 0; k < kWlMaxPairs; k++) {
    const tF32 u = random.NextFloat();
    tF32 right = u + 0.1f * random.NextFloat();
    // The right phase lies up to 0.1 after the left one; wrap it so that the first read stays
    // inside the wavetable.
    if (right >= 1.0f) right -= 1.0f;
    gen.phase[k][0] = u;
    gen.phase[k][1] = right;
  }
  gen.slowPhase = 100.0f * random.NextFloat();
  gen.incLeft = gen.incRight = 0.0f;
}

void tWlVoice::DrawNoisePositions(tRandom& random) {
  noise.posLeft = random.Next() % 32769u;
  noise.posRight = random.Next() % 32769u;
  noise.band = false;
  noise.amount = 0.0f;
}

tF32 tWlVoice::Modulation(tU32 target) const {
  tF32 v = 1.0f;
  for (const tWlModSlot& s : mod.modSlots)
    if (s.target == target) v *= s.value;
  return v;
}

bool tWlVoice::UpdateModulation(const tWlSynth& synth, const tF32* p) {
  const tU32 env1Before = mod.env1Stage, env2Before = mod.env2Stage;
  bool have[5] = {false, false, false, false, false};
  for (tU32 j = 0; j < kWlModSlots; j++) {
    tWlModSlot& slot = mod.modSlots[j];
    const tF32* q = p + kWlParamModSlots + 3 * j;
    slot.source = tWlNearest(q[0] * 14.0f, 14);
    const tF32 a = q[1];
    slot.amount = a <= 0.5f ? a * 2.0f : ((a - 0.5f) * 2.0f) * ((a - 0.5f) * 2.0f) * 9.0f + 1.0f;
    slot.target = tWlNearest(q[2] * 39.0f, kWlModTargets - 1);
    tF32 source = 1.0f;
    switch (slot.source) {
      case 1:
        if (!have[1])
          mod.lfo1 = mod.lfo1Out = StepLfo(&mod.lfo1Phase, p + 36, synth.random, synth.sampleRate);
        have[1] = true;
        source = mod.lfo1;
        break;
      case 2:
        if (!have[2])
          mod.lfo2 = mod.lfo2Out = StepLfo(&mod.lfo2Phase, p + 40, synth.random, synth.sampleRate);
        have[2] = true;
        source = mod.lfo2;
        break;
      case 3:
        if (!have[3])
          mod.env1 = StepEnvelope(&mod.env1Level, &mod.env1Stage, p + 26, Modulation(20),
                                  synth.sampleRate);
        have[3] = true;
        source = mod.env1;
        break;
      case 4:
        if (!have[4])
          mod.env2 = StepEnvelope(&mod.env2Level, &mod.env2Stage, p + 31, Modulation(21),
                                  synth.sampleRate);
        have[4] = true;
        source = mod.env2;
        break;
      default:
        break;
    }
    slot.value = source * slot.amount * mod.slotFactor[j];
  }
  for (tU32 k = 0; k < kWlModSlots; k++) mod.slotFactor[k] = Modulation(22 + k);
  for (tU32 t = 0; t < kWlModTargets; t++) mod.target[t] = Modulation(t);
  return (have[3] && !tWlEnvFinished(env1Before)) || (have[4] && !tWlEnvFinished(env2Before));
}

bool tWlVoice::SetupNoise(const tWlSynth& synth, const tF32* p, tF32 velocityGain) {
  const tF32 amount = p[17] * mod.target[11] * velocityGain;
  noise.amount = amount;
  noise.band = p[19] < 0.99f;
  if (noise.band && amount > 0.0f) {
    noise.highPass.SetCoefficients(p[18] - p[19], 0.05f, kWlFilterHighPass, synth.sampleRate);
    noise.lowPass.SetCoefficients(p[18] + p[19], 0.05f, kWlFilterLadder, synth.sampleRate);
  }
  return amount > 0.01f;
}

void tWlVoice::RenderNoise(const tWlSynth& synth, const tF32* p, tF32 velocityGain, tF32* buffer) {
  if (!SetupNoise(synth, p, velocityGain)) {
    memset(buffer, 0, sizeof(tF32) * 2 * kWlBlockFrames);
    return;
  }
  tWlVoice* self = this;
  NoiseRunT<tWlPair> run(synth, &self);
  for (tU32 i = 0; i < kWlBlockFrames; i++) run.Frame().Store(buffer + 2 * i);
  run.Store(&self);
}

void tWlVoice::RebuildWavetable(const tWlSynth& synth, const tF32* p, tF32 brightness) {
  const tF32* t = mod.target;
  tU32 bins = tWlIndex(brightness * 512.0f, kWlBins);
  if (bins < 4) bins = 4;
  const tU32 partials = tWlIndex(tWlClamp(p[2] * t[3], 0.0f, 1.0f) * 64.0f, 64) + 1;
  const tF32 width = tWlClamp(p[1] * t[1], 0.0f, 1.0f);
  const tF32 damping = tWlClamp(p[3] * t[2], 0.0f, 1.0f);
  const tF32 spacing = tWlClamp(p[16] * 4.0f * t[4], 0.0f, 4.0f);

  // Spectrum A: a bell of decay-table shape around each partial, reused while its inputs hold.
  if (bins != gen.cacheBins || partials != gen.cachePartials ||
      !(fabsf(damping - gen.cacheDamping) < 0.00001f) ||
      !(fabsf(spacing - gen.cacheSpacing) < 0.00001f) ||
      !(fabsf(width - gen.cacheBandwidth) < 0.00001f)) {
    memset(gen.spectrumA, 0, sizeof(gen.spectrumA));
    memset(gen.spectrumB, 0, sizeof(gen.spectrumB));
    for (tU32 k = 1; k <= partials; k++) {
      const tF32 position = 1.0f + spacing * tF32(2 * k - 1);
      const tF32 w = width * tF32(k) + 0.3f;
      const tF32 amplitude = 1.0f / powf(tF32(k), 1.0f + damping);
      // Bins farther than 5 widths get nothing; the bounds only save work, the test decides.
      const tF32 lo = floorf(position - 5.0f * w), hi = ceilf(position + 5.0f * w);
      const tU32 first = lo > 0.0f ? tU32(lo) : 0;
      const tU32 end = hi + 1.0f < tF32(bins) ? tU32(hi + 1.0f) : bins;
      // Four bins at a time; a bin at 5 widths or more adds +0, which leaves its (non-negative)
      // sum unchanged, and its table index, masked, stays inside the table.
      const tWlQuad pos4 = tWlQuad::Splat(position), w4 = tWlQuad::Splat(w);
      const tWlQuad amp4 = tWlQuad::Splat(amplitude), five = tWlQuad::Splat(5.0f);
      tU32 i = first;
      // Bin numbers below 2^24 count up exactly in floats.
      const tWlQuad four = tWlQuad::Splat(4.0f);
      tWlQuad bin = tWlQuad::Set(tF32(i), tF32(i + 1), tF32(i + 2), tF32(i + 3));
      for (; i + 4 <= end; i += 4, bin = bin + four) {
        const tWlQuad s = tWlQuad::Div(tWlQuad::Abs(pos4 - bin), w4);
        alignas(16) tU32 idx[4];
        s.StoreIndices(4095.0f * 0.2f, 4095u, idx);
        const tWlQuad d = tWlQuad::Set(synth.decay[idx[0]], synth.decay[idx[1]],
                                       synth.decay[idx[2]], synth.decay[idx[3]]);
        const tWlQuad v = tWlQuad::KeepBelow(amp4 * d, s, five);
        tF32* a = gen.spectrumA[i];
        (tWlQuad::Load(a) + v.DupLow()).Store(a);
        (tWlQuad::Load(a + 4) + v.DupHigh()).Store(a + 4);
      }
      for (; i < end; i++) {
        const tF32 s = fabsf(position - tF32(i)) / w;
        if (!(s < 5.0f)) continue;
        const tF32 v = amplitude * synth.decay[tWlIndex(4095.0f * 0.2f * s, 4095)];
        gen.spectrumA[i][0] += v;
        gen.spectrumA[i][1] += v;
      }
    }
    gen.spectrumA[0][0] = 1.0f;
    gen.spectrumA[0][1] = 0.0f;
    gen.cacheBins = bins;
    gen.cachePartials = partials;
    gen.cacheDamping = damping;
    gen.cacheSpacing = spacing;
    gen.cacheBandwidth = width;
  }

  // Spectrum B: the bins' phases scrambled along the slow phase.
  const tF32(*spectrum)[2] = gen.spectrumA;
  if (fabsf(gen.slowPhase) >= 0.00001f) {
    const tF32 a = p[4];
    for (tU32 i = 0; i < kWlBins; i++) {
      const tF32 d = fabsf(a) >= 0.00001f
                         ? (1.0f - a * synth.randomPhaseSine[i]) * gen.slowPhase * 512.0f
                         : 0.0f;
      const tU32 idx = tU32(tWlTrunc(tF32(i) / 512.0f * d)) & 511u;
      gen.spectrumB[i][0] = synth.sine[idx] * gen.spectrumA[i][0];
      gen.spectrumB[i][1] = synth.sine[(idx + 128) & 511u] * gen.spectrumA[i][1];
    }
    gen.spectrumB[0][0] = 1.0f;
    gen.spectrumB[0][1] = 0.0f;
    gen.slowPhase += a * a * a * 0.01f;
    if (gen.slowPhase >= 100.0f) gen.slowPhase -= 100.0f;
    spectrum = gen.spectrumB;
  }

  memcpy(gen.work, spectrum, sizeof(gen.work));
  InverseFft512(gen.work);

  tF32 peak = 0.0f;
  for (tU32 i = 0; i < kWlBins; i++) {
    const tF32 a = fabsf(gen.work[i][0]);
    if (a > peak) peak = a;
  }
  const tF32 scale = peak > 0.00001f ? peak : 0.00001f;
  tF32 sum = 0.0f;
  for (tU32 i = 0; i < kWlBins; i++) {
    gen.work[i][0] /= scale;
    sum += gen.work[i][0];
  }
  const tF32 mean = sum / tF32(kWlBins);
  for (tU32 i = 0; i < kWlBins; i++) {
    gen.work[i][0] -= mean;
    gen.wavetable[i] = gen.work[i][0];
  }
}

bool tWlVoice::SetupOscillators(const tWlSynth& synth, const tF32* p, tF32 velocityGain,
                                tWlOscSetup* o) {
  const tF32* t = mod.target;
  tF32 e = p[5] * 4.0f * velocityGain;
  if (!(e > 0.0f || gainLeft > 0.0f || gainRight > 0.0f)) return false;
  e *= t[5];
  tF32 top = e > gainLeft ? e : gainLeft;
  if (gainRight > top) top = gainRight;
  if (top < 0.001f) return false;

  o->pairs = tWlNearest(p[14] * 9.0f, kWlMaxPairs - 1) + 1;
  const tF32 octave = kOctaveFactor[tWlNearest(p[8] * 8.0f, 8)];
  const tF32 stereoDetune = Cube(t[8] * p[10]) * 10.0f;
  o->drive = t[10] * p[13] * 32.0f + 1.0f;
  const tF32 rate = tF32(synth.sampleRate);
  tF32 incLeft = octave * frequency + stereoDetune;
  tF32 incRight = octave * frequency - stereoDetune;
  if (p[11] >= 0.00001f) incLeft = incRight = p[11] * p[11] * 1000.0f;
  incLeft = incLeft * t[6] / rate;
  incRight = incRight * t[6] / rate;
  gen.incLeft = incLeft;
  gen.incRight = incRight;

  const tF32 pan = p[6];
  tF32 right = e * 0.1f;
  const tF32 left = pan > 0.5f ? (1.0f - (pan - 0.5f) * 2.0f) * right : right;
  if (pan < 0.5f) right = pan * 2.0f * right;
  o->targetLeft = left;
  o->targetRight = right;
  o->stepLeft = (left - gainLeft) / 512.0f;
  o->stepRight = (right - gainRight) / 512.0f;

  // Every pair after the first is spread further apart; increments play forwards.
  const tF32 spreadBase = t[9] * p[15];
  const tF32 spread = spreadBase * spreadBase * spreadBase * spreadBase / rate * 10.0f;
  for (tU32 k = 0; k < o->pairs; k++) {
    incLeft = fabsf(incLeft);
    incRight = fabsf(incRight);
    o->inc[k][0] = incLeft;
    o->inc[k][1] = incRight;
    incLeft += spread;
    incRight -= spread;
  }
  return true;
}

namespace {

// The oscillator pairs of one voice, two pairs per vector. Add runs over a range of frames in
// pieces of up to kPiece frames and three passes: the phases step in registers and leave their
// table indices in memory, then the table is read one index at a time (plain loads, no
// vector-to-integer moves), then the samples are shaped and summed. Every frame still receives
// pair 0, 1, 2, ... in order, so the sums are the same as one pass per pair over the whole
// buffer. The gain ramp is the same for every pair, so one ramp serves them all.
struct OscRun {
  static constexpr tU32 kPiece = 64;
  static constexpr tU32 kLanes = 4 * (kWlMaxPairs / 2);  // floats per frame at most

  OscRun(const tWlVoice& v, const tWlOscSetup& o)
      : vectors((o.pairs + 1) / 2),
        odd(o.pairs & 1),
        slow(false),
        gain(tWlPair::Set(v.gainLeft, v.gainRight)),
        step(tWlPair::Set(o.stepLeft, o.stepRight)) {
    // Drive and clipping depend only on the sample read and the block's drive: shaping the
    // table once per block gives every read the same value as shaping each read, with a
    // twentieth of the work for ten pairs.
    if (o.pairs) {
      const tWlQuad lo = tWlQuad::Splat(-1.0f), hi = tWlQuad::Splat(1.0f);
      const tWlQuad dr = tWlQuad::Splat(o.drive);
      for (tU32 i = 0; i < kWlBins; i += 4)
        tWlQuad::Clamp(tWlQuad::Load(v.gen.wavetable + i) * dr, lo, hi).Store(shaped + i);
    }
    for (tU32 j = 0; j < vectors; j++) {
      const tU32 k = 2 * j;
      const bool second = k + 1 < o.pairs;
      phase[j] =
          tWlQuad::Set(v.gen.phase[k][0], v.gen.phase[k][1], second ? v.gen.phase[k + 1][0] : 0.0f,
                       second ? v.gen.phase[k + 1][1] : 0.0f);
      inc[j] = tWlQuad::Set(o.inc[k][0], o.inc[k][1], second ? o.inc[k + 1][0] : 0.0f,
                            second ? o.inc[k + 1][1] : 0.0f);
      // Above one cycle per frame a single subtraction no longer wraps the phase.
      slow = slow || inc[j].AnyAboveOne();
    }
  }

  // Adds the pairs into `count` frames of (left, right), `stride` floats apart.
  void Add(tF32* frames, tU32 count, tU32 stride) {
    for (tU32 done = 0; done < count; done += kPiece) {
      const tU32 n = count - done < kPiece ? count - done : kPiece;
      AddPiece(frames + stride * done, n, stride);
    }
  }

  void AddPiece(tF32* frames, tU32 n, tU32 stride) {
    alignas(16) tU32 idx[kPiece * kLanes];
    switch (vectors) {
      case 1:
        slow ? Indices<1, true>(idx, n) : Indices<1, false>(idx, n);
        break;
      case 2:
        slow ? Indices<2, true>(idx, n) : Indices<2, false>(idx, n);
        break;
      case 3:
        slow ? Indices<3, true>(idx, n) : Indices<3, false>(idx, n);
        break;
      case 4:
        slow ? Indices<4, true>(idx, n) : Indices<4, false>(idx, n);
        break;
      default:
        slow ? Indices<5, true>(idx, n) : Indices<5, false>(idx, n);
        break;
    }
    switch (2 * vectors - odd) {
      case 1:
        Mix<1>(idx, frames, n, stride);
        break;
      case 2:
        Mix<2>(idx, frames, n, stride);
        break;
      case 3:
        Mix<3>(idx, frames, n, stride);
        break;
      case 4:
        Mix<4>(idx, frames, n, stride);
        break;
      case 5:
        Mix<5>(idx, frames, n, stride);
        break;
      case 6:
        Mix<6>(idx, frames, n, stride);
        break;
      case 7:
        Mix<7>(idx, frames, n, stride);
        break;
      case 8:
        Mix<8>(idx, frames, n, stride);
        break;
      case 9:
        Mix<9>(idx, frames, n, stride);
        break;
      default:
        Mix<10>(idx, frames, n, stride);
        break;
    }
  }

  // Table indices of n frames, 4 x kVectors per frame. The vectors' phase chains step side by
  // side in registers, so their latencies overlap.
  template <tU32 kVectors, bool kSlow>
  void Indices(tU32* idx, tU32 n) {
    constexpr tU32 kLanesUsed = 4 * kVectors;
    tWlQuad ph[kVectors], in[kVectors];
    for (tU32 j = 0; j < kVectors; j++) {
      ph[j] = phase[j];
      in[j] = inc[j];
    }
    for (tU32 i = 0; i < n; i++) {
      TWL_UNROLL
      for (tU32 j = 0; j < kVectors; j++) {
        ph[j].StoreIndices(511.0f, 511u, idx + kLanesUsed * i + 4 * j);
        ph[j] = tWlQuad::WrapAboveOne(ph[j] + in[j]);
        if (kSlow && ph[j].AnyAboveOne()) ph[j] = WrapMany(ph[j]);
      }
    }
    for (tU32 j = 0; j < kVectors; j++) phase[j] = ph[j];
  }

  // Shapes the samples of kPairs pairs and adds them into the frames in pair order.
  template <tU32 kPairs>
  void Mix(const tU32* idx, tF32* frames, tU32 n, tU32 stride) {
    const tF32* const t = shaped;
    constexpr tU32 kVectors = (kPairs + 1) / 2, kLanesUsed = 4 * kVectors;
    const tWlPair st = step;
    tWlPair g = gain;
    for (tU32 i = 0; i < n; i++) {
      const tWlQuad gg = tWlQuad::Join(g, g);
      tWlPair s = tWlPair::Load(frames + stride * i);
      TWL_UNROLL
      for (tU32 j = 0; j < kVectors; j++) {
        const tU32* x = idx + kLanesUsed * i + 4 * j;
        const tWlQuad out = tWlQuad::Set(t[x[0]], t[x[1]], t[x[2]], t[x[3]]) * gg;
        s = s + out.Low();
        if (2 * j + 1 < kPairs) s = s + out.High();
      }
      s.Store(frames + stride * i);
      g = g + st;
    }
    gain = g;
  }

  // The rest of "subtract 1 until at most 1" for lanes still above 1, in one exact step.
  static TWL_NOINLINE tWlQuad WrapMany(tWlQuad ph) {
    tF32 f[4];
    ph.Store(f);
    for (tF32& x : f)
      if (x > 1.0f) x -= ceilf(x - 1.0f);
    return tWlQuad::Load(f);
  }

  void Store(tWlVoice& v, const tWlOscSetup& o) const {
    for (tU32 j = 0; j < vectors; j++) {
      const tU32 k = 2 * j;
      v.gen.phase[k][0] = phase[j].Lane(0);
      v.gen.phase[k][1] = phase[j].Lane(1);
      if (k + 1 < o.pairs) {
        v.gen.phase[k + 1][0] = phase[j].Lane(2);
        v.gen.phase[k + 1][1] = phase[j].Lane(3);
      }
    }
    v.gainLeft = o.targetLeft;
    v.gainRight = o.targetRight;
  }

  tU32 vectors;
  bool odd;                          // the last vector holds one pair
  bool slow;                         // some increment above 1
  alignas(16) tF32 shaped[kWlBins];  // the wavetable after drive and clipping
  tWlPair gain, step;                // gain at the start of the next range, change per frame
  tWlQuad phase[kWlMaxPairs / 2], inc[kWlMaxPairs / 2];
};

// Filter switches and their parameters, in running order.
struct FilterSetting {
  tU32 on, cutoff, resonance, cutoffTarget, resonanceTarget, kind;
};
const FilterSetting kFilterSettings[4] = {
    {20, 21, 22, 12, 13, kWlFilterLadder},
    {23, 24, 25, 14, 15, kWlFilterHighPass},
    {106, 107, 108, 16, 17, kWlFilterBandPass},
    {109, 110, 111, 18, 19, kWlFilterNotch},
};

// Sets the coefficients of the switched-on filters; returns which are on.
void SetupFilters(tWlVoice& v, const tWlSynth& synth, const tF32* p, bool on[4]) {
  const tF32* t = v.mod.target;
  for (tU32 f = 0; f < 4; f++) {
    const FilterSetting& s = kFilterSettings[f];
    on[f] = p[s.on] > 0.5f;
    if (on[f])
      v.filters[f].SetCoefficients(p[s.cutoff] * t[s.cutoffTarget],
                                   p[s.resonance] * t[s.resonanceTarget], s.kind, synth.sampleRate);
  }
}

}  // namespace

bool tWlVoice::RenderOscillators(const tWlSynth& synth, const tF32* p, tF32 velocityGain,
                                 tF32* buffer) {
  tWlOscSetup o;
  if (!SetupOscillators(synth, p, velocityGain, &o)) return false;
  OscRun run(*this, o);
  run.Add(buffer, kWlBlockFrames, 2);
  run.Store(*this, o);
  return true;
}

void tWlVoice::RunFilters(const tWlSynth& synth, const tF32* p, tF32* buffer) {
  bool on[4];
  SetupFilters(*this, synth, p, on);
  for (tU32 f = 0; f < 4; f++)
    if (on[f]) filters[f].Run(buffer, kWlBlockFrames, kFilterSettings[f].kind);
}

namespace {

// The four voice filters of one voice or two, each stepped only when switched on.
template <class V>
struct VoiceFilterRunT {
  VoiceFilterRunT(tWlVoice* const* v, const bool switches[4])
      : lowPass(Records(v, kWlLowPass).f),
        highPass(Records(v, kWlHighPass).f),
        bandPass(Records(v, kWlBandPass).f),
        notch(Records(v, kWlNotch).f) {
    for (int f = 0; f < 4; f++) on[f] = switches[f];
  }
  struct Set {
    const tWlFilter* f[2];
  };
  static Set Records(tWlVoice* const* v, tU32 which) {
    Set s = {{&v[0]->filters[which], &v[tWlFilterLanes<V>::kRecords - 1]->filters[which]}};
    return s;
  }
  TWL_INLINE V Step(V s) {
    if (on[kWlLowPass]) s = lowPass.Step(s);
    if (on[kWlHighPass]) s = highPass.Step(s);
    if (on[kWlBandPass]) s = bandPass.Step(s);
    if (on[kWlNotch]) s = notch.Step(s);
    return s;
  }
  void Store(tWlVoice* const* v) const {
    const int last = tWlFilterLanes<V>::kRecords - 1;
    for (tU32 w = 0; w < 4; w++) {
      if (!on[w]) continue;
      tWlFilter* f[2] = {&v[0]->filters[w], &v[last]->filters[w]};
      if (w == kWlLowPass) lowPass.Store(f);
      if (w == kWlHighPass) highPass.Store(f);
      if (w == kWlBandPass) bandPass.Store(f);
      if (w == kWlNotch) notch.Store(f);
    }
  }

  tWlLadderRunT<V> lowPass;
  tWlBiquadRunT<V, false> highPass, bandPass;
  tWlBiquadRunT<V, true> notch;
  bool on[4];
};

// Left and right of voice k in a frame vector.
TWL_INLINE void Lanes(tWlPair s, int, tF32* l, tF32* r) {
  *l = s.Left();
  *r = s.Right();
}
TWL_INLINE void Lanes(tWlQuad s, int k, tF32* l, tF32* r) {
  const tWlPair h = k == 0 ? s.Low() : s.High();
  *l = h.Left();
  *r = h.Right();
}

// The block of one voice (V = tWlPair) or of two voices side by side in one vector
// (tWlQuad), whose setups are done and whose noise is either on for both or off for both.
// The block goes through in chunks, the stages skewed by one chunk: one loop makes the noise of
// chunk c while the voice filters run over chunk c - 1, so the recursive filter chains (noise
// low-pass, voice low-pass) overlap; the oscillators then add into chunk c. Each frame still
// passes noise, oscillators and filters in that order with the same values, and the voices are
// mixed in their order, frame by frame.
template <class V>
void RenderVoices(tWlVoice* const* v, const tWlSynth& synth, bool noiseOn, const bool* oscOn,
                  const tWlOscSetup* osc, const bool on[4], tF32 gain, tF32* left, tF32* right,
                  tF32* sums) {
  constexpr int kVoices = tWlFilterLanes<V>::kRecords;
  constexpr tU32 kStride = 2 * kVoices;  // floats per frame in the work buffer
  constexpr tU32 kChunk = 64, kChunks = kWlBlockFrames / kChunk;
  alignas(16) tF32 buffer[kStride * kWlBlockFrames];
  NoiseRunT<V> noiseRun(synth, v);
  OscRun oscA(*v[0], oscOn[0] ? osc[0] : tWlOscSetup{});
  OscRun oscB(*v[kVoices - 1],
              kVoices > 1 && oscOn[kVoices - 1] ? osc[kVoices - 1] : tWlOscSetup{});
  VoiceFilterRunT<V> f(v, on);
  const V zero = V::Splat(0.0f);
  tF32 sum[2] = {0.0f, 0.0f};
  for (tU32 c = 0; c <= kChunks; c++) {
    const bool make = c<kChunks, finish = c> 0;
    tF32* made = buffer + kStride * kChunk * c;
    const tU32 done = kChunk * (c - 1);
    for (tU32 k = 0; k < kChunk; k++) {
      if (make) (noiseOn ? noiseRun.Frame() : zero).Store(made + kStride * k);
      if (finish) {
        const tU32 i = done + k;
        const V s = f.Step(V::Load(buffer + kStride * i));
        for (int n = 0; n < kVoices; n++) {
          tF32 l, r;
          Lanes(s, n, &l, &r);
          left[i] += l * gain;
          right[i] += r * gain;
          sum[n] += fabsf(l) + fabsf(r);
        }
      }
    }
    if (make && oscOn[0]) oscA.Add(made, kChunk, kStride);
    if (make && kVoices > 1 && oscOn[kVoices - 1]) oscB.Add(made + 2, kChunk, kStride);
  }
  if (noiseOn) noiseRun.Store(v);
  for (int n = 0; n < kVoices; n++) {
    if (oscOn[n]) (n == 0 ? oscA : oscB).Store(*v[n], osc[n]);
    sums[n] = sum[n];
  }
  f.Store(v);
}

}  // namespace

tF32 tWlVoice::RenderBlock(const tWlSynth& synth, const tF32* p, tF32 velocityGain, tF32 gain,
                           tF32* left, tF32* right) {
  const bool noiseOn = SetupNoise(synth, p, velocityGain);
  tWlOscSetup o;
  const bool oscOn = SetupOscillators(synth, p, velocityGain, &o);
  bool on[4];
  SetupFilters(*this, synth, p, on);
  tWlVoice* self = this;
  tF32 sum;
  RenderVoices<tWlPair>(&self, synth, noiseOn, &oscOn, &o, on, gain, left, right, &sum);
  return sum;
}

void tWlVoice::RenderBlocks(tWlVoice* a, tWlVoice* b, const tWlSynth& synth, const tF32* p,
                            const tF32 velocityGain[2], tF32 gain, tF32* left, tF32* right,
                            tF32 sums[2]) {
  tWlVoice* v[2] = {a, b};
  bool noiseOn[2], oscOn[2];
  tWlOscSetup o[2];
  bool on[4];
  for (int n = 0; n < 2; n++) {
    noiseOn[n] = v[n]->SetupNoise(synth, p, velocityGain[n]);
    oscOn[n] = v[n]->SetupOscillators(synth, p, velocityGain[n], &o[n]);
    SetupFilters(*v[n], synth, p, on);  // the switches are the instrument's: the same for both
  }
  if (noiseOn[0] == noiseOn[1]) {
    RenderVoices<tWlQuad>(v, synth, noiseOn[0], oscOn, o, on, gain, left, right, sums);
    return;
  }
  for (int n = 0; n < 2; n++)
    RenderVoices<tWlPair>(&v[n], synth, noiseOn[n], &oscOn[n], &o[n], on, gain, left, right,
                          &sums[n]);
}
