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

// In-place 512-point complex transform: bit reversal, then nine radix-2 stages whose twiddle
// factor turns by e^(+i pi / h); no scaling.
void InverseFft512(tF32 (*x)[2]) {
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
  for (tU32 h = 1; h < n; h <<= 1) {
    const tF32 stepRe = cosf(tWlPi / tF32(h));
    const tF32 stepIm = sinf(tWlPi / tF32(h));
    tF32 wr = 1.0f, wi = 0.0f;
    for (tU32 m = 0; m < h; m++) {
      for (tU32 i = m; i < n; i += 2 * h) {
        const tU32 j = i + h;
        const tF32 tr = wr * x[j][0] - wi * x[j][1];
        const tF32 ti = wr * x[j][1] + wi * x[j][0];
        x[j][0] = x[i][0] - tr;
        x[j][1] = x[i][1] - ti;
        x[i][0] += tr;
        x[i][1] += ti;
      }
      const tF32 r = wr * stepRe - wi * stepIm;
      wi = wr * stepIm + wi * stepRe;
      wr = r;
    }
  }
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
  mod.env1Stage = mod.env2Stage = kWlEnvRelease;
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
  for (const tWlModSlot& s : mod.slots)
    if (s.target == target) v *= s.value;
  return v;
}

bool tWlVoice::UpdateModulation(const tWlSynth& synth, const tF32* p) {
  const tU32 env1Before = mod.env1Stage, env2Before = mod.env2Stage;
  bool have[5] = {false, false, false, false, false};
  for (tU32 j = 0; j < kWlModSlots; j++) {
    tWlModSlot& slot = mod.slots[j];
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
  return (have[3] && env1Before != kWlEnvFinished) || (have[4] && env2Before != kWlEnvFinished);
}

void tWlVoice::RenderNoise(const tWlSynth& synth, const tF32* p, tF32 velocityGain, tF32* buffer) {
  const tF32 amount = p[17] * mod.target[11] * velocityGain;
  noise.amount = amount;
  noise.band = p[19] < 0.99f;
  if (noise.band && amount > 0.0f) {
    noise.highPass.SetCoefficients(p[18] - p[19], 0.05f, kWlFilterHighPass, synth.sampleRate);
    noise.lowPass.SetCoefficients(p[18] + p[19], 0.05f, kWlFilterLadder, synth.sampleRate);
  }
  if (!(amount > 0.01f)) {
    memset(buffer, 0, sizeof(tF32) * 2 * kWlBlockFrames);
    return;
  }
  tU32 l = noise.posLeft & 65535u, r = noise.posRight & 65535u;
  for (tU32 i = 0; i < kWlBlockFrames; i++) {
    buffer[2 * i] = synth.noise[l] * amount;
    buffer[2 * i + 1] = synth.noise[r] * amount;
    l = (l + 1) & 65535u;
    r = (r + 1) & 65535u;
  }
  noise.posLeft = l;
  noise.posRight = r;
  if (noise.band) {
    noise.lowPass.Run(buffer, kWlBlockFrames, kWlFilterLadder);
    noise.highPass.Run(buffer, kWlBlockFrames, kWlFilterHighPass);
  }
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
      for (tU32 i = first; i < end; i++) {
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

bool tWlVoice::RenderOscillators(const tWlSynth& synth, const tF32* p, tF32 velocityGain,
                                 tF32* buffer) {
  const tF32* t = mod.target;
  tF32 e = p[5] * 4.0f * velocityGain;
  if (!(e > 0.0f || gainLeft > 0.0f || gainRight > 0.0f)) return false;
  e *= t[5];
  tF32 top = e > gainLeft ? e : gainLeft;
  if (gainRight > top) top = gainRight;
  if (top < 0.001f) return false;

  const tU32 pairs = tWlNearest(p[14] * 9.0f, kWlMaxPairs - 1) + 1;
  const tF32 octave = kOctaveFactor[tWlNearest(p[8] * 8.0f, 8)];
  const tF32 stereoDetune = Cube(t[8] * p[10]) * 10.0f;
  const tF32 drive = t[10] * p[13] * 32.0f + 1.0f;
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
  const tF32 spreadBase = t[9] * p[15];
  const tF32 spread = spreadBase * spreadBase * spreadBase * spreadBase / rate * 10.0f;

  const tF32* table = gen.wavetable;
  const tWlPair step = tWlPair::Set((left - gainLeft) / 512.0f, (right - gainRight) / 512.0f);
  const tWlPair vdrive = tWlPair::Splat(drive);
  const tWlPair lo = tWlPair::Splat(-1.0f), hi = tWlPair::Splat(1.0f);
  for (tU32 k = 0; k < pairs; k++) {
    incLeft = fabsf(incLeft);
    incRight = fabsf(incRight);
    tWlPair gain = tWlPair::Set(gainLeft, gainRight);
    tF32* phase = gen.phase[k];
    if (incLeft <= 1.0f && incRight <= 1.0f && phase[0] <= 1.0f && phase[1] <= 1.0f) {
      // Phases stay in [0, 1] and one subtraction wraps them.
      const tWlPair inc = tWlPair::Set(incLeft, incRight);
      tWlPair ph = tWlPair::Load(phase);
      for (tU32 i = 0; i < kWlBlockFrames; i++) {
        tU32 il, ir;
        ph.Indices(511.0f, 511u, &il, &ir);
        const tWlPair w = tWlPair::Set(table[il], table[ir]);
        const tWlPair v = tWlPair::Clamp(w * vdrive, lo, hi) * gain;
        (tWlPair::Load(buffer + 2 * i) + v).Store(buffer + 2 * i);
        gain = gain + step;
        ph = tWlPair::WrapAboveOne(ph + inc);
      }
      ph.Store(phase);
    } else {
      // Above one cycle per frame: the same steps, wrapping by as many cycles as needed.
      const tF32 inc[2] = {incLeft, incRight};
      tF32 g[2] = {gain.Left(), gain.Right()};
      const tF32 dg[2] = {step.Left(), step.Right()};
      for (tU32 c = 0; c < 2; c++) {
        tF32 ph = phase[c];
        for (tU32 i = 0; i < kWlBlockFrames; i++) {
          const tF32 w = table[tWlIndex(ph * 511.0f, 511)] * drive;
          buffer[2 * i + c] += tWlClamp(w, -1.0f, 1.0f) * g[c];
          g[c] += dg[c];
          ph += inc[c];
          if (ph > 1.0f) {
            ph -= 1.0f;
            if (ph > 1.0f) ph -= ceilf(ph - 1.0f);
          }
        }
        phase[c] = ph;
      }
    }
    incLeft += spread;
    incRight -= spread;
  }
  gainLeft = left;
  gainRight = right;
  return true;
}

void tWlVoice::RunFilters(const tWlSynth& synth, const tF32* p, tF32* buffer) {
  const tF32* t = mod.target;
  struct Setting {
    tU32 on, cutoff, resonance, cutoffTarget, resonanceTarget, kind;
  };
  static const Setting kSettings[4] = {
      {20, 21, 22, 12, 13, kWlFilterLadder},
      {23, 24, 25, 14, 15, kWlFilterHighPass},
      {106, 107, 108, 16, 17, kWlFilterBandPass},
      {109, 110, 111, 18, 19, kWlFilterNotch},
  };
  for (tU32 f = 0; f < 4; f++) {
    const Setting& s = kSettings[f];
    if (!(p[s.on] > 0.5f)) continue;
    filters[f].SetCoefficients(p[s.cutoff] * t[s.cutoffTarget],
                               p[s.resonance] * t[s.resonanceTarget], s.kind, synth.sampleRate);
    filters[f].Run(buffer, kWlBlockFrames, s.kind);
  }
}
