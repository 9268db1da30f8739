/*
 * Creates, runs and frees the per-instrument audio effects, each working in place on a pair of
 * float channel buffers. An instance is one zeroed memory block that carries the effect's state
 * (delay buffers, cursors, phases, filter history) from one block of audio to the next. Settings
 * are not copied into it: each process call reads them from the instrument's params, so a changed
 * value acts from the next block. The instance is an untyped pointer, so the type given when
 * processing must be the one it was created with. Delay and chorus share one delay line that runs
 * in two modes.
 */
#include "synth/wleffect.hpp"

#include <cmath>
#include <cstring>
#include <new>

#include "synth/wlmath.hpp"
#include "synth/wlsynth.hpp"
#include "system/memory.hpp"
#include "system/random.hpp"

namespace {

// A value whose exponent bits are all zero (zero or denormal) becomes +0: recirculating tails
// must not crawl through denormals whatever the thread's floating-point mode.
TWL_INLINE tF32 tWlFlushTiny(tF32 x) {
  // The test looks at the exponent bits alone, so infinities and NaNs pass through unchanged,
  // while -0 comes out as +0.
  tU32 bits;
  memcpy(&bits, &x, sizeof bits);
  return (bits & 0x7F800000u) ? x : 0.0f;
}

// Loop gains at or above 1 make a recirculating path grow without bound; songs can store up to
// 2.55 in any parameter. The caps are the values of the largest nominal setting.
constexpr tF32 kWlMaxDelayFeedback = 0.99f;
constexpr tF32 kWlMaxRoomSize = 1.0f;  // comb feedback 0.98

// No constructor runs: T must be a plain type for which all-zero bytes are a valid start.
// Allocation failure becomes null, so callers check before setting other fields.
template <class T>
T* tWlNewInstance() {
  void* block = nullptr;
  try {
    block = tAllocAligned(tU32(sizeof(T)));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  memset(block, 0, sizeof(T));
  return static_cast<T*>(block);
}

// ---------------------------------------------------------------------------------------------
// Delay line (delay and chorus)
// ---------------------------------------------------------------------------------------------

void tWlSetDelayTime(tWlDelayLine& line, tU32 samples) {
  // In chorus mode the write cursor runs freely round the whole buffer and the read cursor is
  // placed n samples behind it. In delay mode the loop itself is n long, and cursors beyond a
  // shortened loop are pulled back to its last sample: with both at 900, a new length of 500 puts
  // them at 499.
  const tU32 n = samples < 1 ? 1 : (samples > kWlDelayLineSamples ? kWlDelayLineSamples : samples);
  if (line.chorusMode) {
    line.read = line.write >= n ? line.write - n : line.write + kWlDelayLineSamples - n;
  } else {
    line.length = n;
    if (line.read > n - 1) line.read = n - 1;
    if (line.write > n - 1) line.write = n - 1;
  }
}

// In delay mode the read and write cursors start at 0 and move together, so the sum just stored is
// the one heard. With feedback 0.5, an input of 1 gives 1.5 at once, 0.25 one loop later, then
// 0.125. In chorus mode the old content is overwritten, so an input is heard once more at the read
// distance, and feedback is only its level. tWlSetDelayTime has to come first: a new delay line
// has length 0.
void tWlRunDelayLine(tWlDelayLine& line, tF32* x, tU32 frames, tF32 feedback) {
  const tF32 keep = line.chorusMode ? 0.0f : 1.0f;
  const tU32 wrap = line.chorusMode ? kWlDelayLineSamples : line.length;
  tF32* buffer = line.buffer;
  tU32 read = line.read, write = line.write;
  for (tU32 i = 0; i < frames; i++) {
    buffer[write] = tWlFlushTiny((keep * buffer[write] + x[i]) * feedback);
    x[i] += buffer[read];
    if (++write >= wrap) write = 0;
    if (++read >= wrap) read = 0;
  }
  line.read = read;
  line.write = write;
}

// ---------------------------------------------------------------------------------------------
// The seven types
// ---------------------------------------------------------------------------------------------

void tWlProcessDistortion(tWlDistortion& d, const tF32* p, tF32* left, tF32* right, tU32 frames) {
  // The power curve is tabulated because powf per sample would be costly; it is rebuilt only when
  // the exponent changes. With p[84] at 0.5 the entry a quarter of the way up holds 0.5, so quiet
  // samples are raised far more than loud ones.
  const tF32 a = 1.0f - p[84];
  if (a != d.exponent) {
    d.exponent = a;
    // 0^a is infinite for a negative exponent and 1 for zero: keep silence silent.
    d.curve[0] = 0.0f;
    for (tU32 i = 1; i < kWlDistortionTable; i++)
      d.curve[i] = powf(tF32(i) / tF32(kWlDistortionTable), a);
  }
  tF32* channels[2] = {left, right};
  for (tF32* x : channels) {
    for (tU32 i = 0; i < frames; i++) {
      const tF32 v = x[i];
      const tF32 y = d.curve[tWlIndex(fabsf(v) * 32767.0f, kWlDistortionTable - 1)];
      // The table covers magnitudes only; the sign is put back here, which keeps the curve
      // symmetrical about zero.
      x[i] = v > 0.0f ? y : (v < 0.0f ? -y : 0.0f);
    }
  }
}

// The time is cut to whole milliseconds first: 0.25 s at 44,100 Hz is 250 ms, or 11,025 samples.
// Under one millisecond gives 0, which tWlSetDelayTime raises to 1.
tU32 tWlDelaySamples(tF32 seconds, tU32 sampleRate) {
  const tF32 ms = tF32(tWlTrunc(seconds * 1000.0f));
  return tU32(tWlIndex(ms * tF32(sampleRate) * 0.001f, kWlDelayLineSamples));
}

void tWlProcessDelay(tWlDelay& d, tU32 sampleRate, const tF32* p, tF32* left, tF32* right,
                     tU32 frames) {
  const tF32 feedback = tWlClamp(p[89], 0.0f, kWlMaxDelayFeedback);
  tWlSetDelayTime(d.line[0], tWlDelaySamples(p[87], sampleRate));
  tWlSetDelayTime(d.line[1], tWlDelaySamples(p[88], sampleRate));
  tWlRunDelayLine(d.line[0], left, frames, feedback);
  tWlRunDelayLine(d.line[1], right, frames, feedback);
}

// The delay of each line is set once per block and holds for all its frames. Phase advances by 50
// x p[85] squared radians per second, whatever the block size: p[85] at 0.2 gives 2 radians per
// second.
void tWlProcessChorus(tWlChorus& c, tU32 sampleRate, const tF32* p, tF32* left, tF32* right,
                      tU32 frames) {
  const tF32 rate = tF32(sampleRate);
  const tF32 step = p[85] * p[85] / rate * tF32(frames) * 50.0f;
  const tF32 gain = p[98] * 0.7f;
  for (tU32 i = 0; i < kWlChorusLines; i++) {
    // With p[86] at 1 the sine sweeps this from 1 ms to 10 ms, clamped at both ends: a sine of 0
    // gives 5.5 ms, a sine of 1 would give 14.5 ms.
    const tF32 ms = tWlClamp((sinf(c.phase[i]) + 0.5f) * p[86] * 9.0f + 1.0f, 1.0f, 10.0f);
    tWlSetDelayTime(c.line[i], tU32(tWlTrunc(rate * ms * 0.001f)));
    // Even lines feed the left channel and odd ones the right. Lines on the same channel run in
    // series, as each adds its output to the samples the next one reads.
    tWlRunDelayLine(c.line[i], i % 2 ? right : left, frames, gain);
    // Wrapped so the phase keeps its precision however long the instrument plays.
    c.phase[i] += step;
    if (c.phase[i] >= tWlTwoPi) c.phase[i] = fmodf(c.phase[i], tWlTwoPi);
  }
}

void tWlProcessFlanger(tWlFlanger& f, tU32 sampleRate, const tF32* p, tF32* left, tF32* right,
                       tU32 frames) {
  const tF32 rate = tF32(sampleRate);
  // The delay is (1 - cos) x range + minDelay. With p[96] at 1, range is 6 ms, so the delay moves
  // between 0.1 ms and 12.1 ms, or about 4.4 to 534 samples at 44,100 Hz.
  const tF32 minDelay = rate * 0.1f * 0.001f;
  const tF32 range = (rate * 12.1f * 0.001f - minDelay) * (1.0f / 8192.0f) * p[96] * 4096.0f;
  const tF32 step = tF32(frames) * 0.1f * p[94];
  const tF32 limit = p[95];
  const tF32 feedback = p[97];
  const tF32 q = tF32(rate * 4.0f * 60.0f * 0.31830987f);
  const tF32 thetaScale = 1.0f / (rate * 240.0f * 0.31830987f);
  const tU32 mask = kWlFlangerHistory - 1;
  for (tU32 i = 0; i < frames; i++) {
    if (!f.sweepDown) {
      f.sweep += step;
      if (f.sweep > limit) f.sweep = 1.0f, f.sweepDown = 1;
    } else {
      f.sweep -= step;
      if (f.sweep < 0.0f) f.sweep = 0.01f, f.sweepDown = 0;
    }
    // A sweep of exactly 0, which a new instance keeps while p[94] is 0, counts as 1; otherwise
    // theta would stand still.
    const tF32 s = f.sweep != 0.0f ? f.sweep : 1.0f;
    // When the sweep value changes, the samples counted so far go into the channel offsets and the
    // count restarts. Left advances in proportion to s and right to 1 - s, so at 0.25 the right
    // moves three times as far, which pulls the channels apart.
    if (s != f.lastSweep) {
      const double n = double(f.counter);
      f.offset[0] = tF32(double(f.offset[0]) + double(s) * n * 120.0 / double(q));
      f.offset[1] = tF32(double(f.offset[1]) + double(1.0f - s) * n * 120.0 / double(q));
      f.counter = 0;
      f.lastSweep = s;
    }
    const tF32 theta = tF32(f.counter) * s * thetaScale;
    f.counter++;
    tF32* x[2] = {&left[i], &right[i]};
    for (tU32 c = 0; c < 2; c++) {
      const tF32 delay = tF32(1.0 - cos(double(theta) + double(f.offset[c]))) * range + minDelay;
      // The unsigned subtraction may wrap below zero and the mask brings it back into the ring,
      // which works only while kWlFlangerHistory is a power of two.
      const tU32 at = (f.write - tWlIndex(delay, mask)) & mask;
      // History holds the output, not the input, so this is a feedback loop. p[97] is used without
      // a cap; the clamp to -1..1 is what keeps the loop bounded.
      const tF32 y = tWlClamp(*x[c] - feedback * f.history[c][at], -1.0f, 1.0f);
      *x[c] = f.history[c][f.write] = tWlFlushTiny(y);
    }
    f.write = (f.write + 1) & mask;
  }
}

// Lengths are in samples and are not scaled by the sample rate: 1116 is 25.3 ms at 44,100 Hz but
// 23.3 ms at 48,000 Hz. The buffers must hold the longest comb, 1617, and the longest right
// all-pass, 556 + 23 = 579.
constexpr tU32 kWlCombLengths[kWlReverbCombs] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
constexpr tU32 kWlAllPassLengths[kWlReverbAllPasses] = {556, 441, 341, 225};
constexpr tU32 kWlAllPassSpread = 23;  // right all-passes are this much longer

// Needed once before the first block: with the zeroed length of 0, each position would return to 0
// after every sample.
void tWlInitReverb(tWlReverb& r) {
  for (tU32 i = 0; i < kWlReverbCombs; i++) r.comb[i].length = kWlCombLengths[i];
  for (tU32 i = 0; i < kWlReverbAllPasses; i++) {
    r.allPass[0][i].length = kWlAllPassLengths[i];
    r.allPass[1][i].length = kWlAllPassLengths[i] + kWlAllPassSpread;
  }
}

void tWlProcessReverb(tWlReverb& r, const tF32* p, tF32* left, tF32* right, tU32 frames) {
  // The accumulators hold kWlReverbMaxFrames samples; a longer block is left unprocessed instead
  // of overrunning them.
  if (frames > kWlReverbMaxFrames) return;
  const tF32 feedback = tWlClamp(p[90], 0.0f, kWlMaxRoomSize) * 0.28f + 0.7f;
  const tF32 damp1 = tWlClamp(p[91] * 0.4f, 0.0f, 1.0f);
  const tF32 damp2 = 1.0f - damp1;
  const tF32 wet = p[92] * 3.0f;
  const tF32 dry = (1.0f - p[92]) * 2.0f;
  // p[93] sets the stereo width of the reverb: at 1 each side gets only its own tail, at 0 both
  // get the same equal mix of the two.
  const tF32 wet1 = (1.0f + p[93]) / 2.0f * wet;
  const tF32 wet2 = (1.0f - p[93]) / 2.0f * wet;

  tF32* accLeft = r.accumulator[0];
  tF32* accRight = r.accumulator[1];
  for (tU32 i = 0; i < frames; i++) accLeft[i] = 0.0f;
  for (tWlReverbComb& comb : r.comb) {
    tU32 pos = comb.position;
    tF32 store = comb.store;
    for (tU32 i = 0; i < frames; i++) {
      const tF32 input = (left[i] + right[i]) * 0.015f;
      const tF32 out = comb.buffer[pos];
      // A low-pass inside the loop makes high frequencies die away sooner. damp1 and damp2 add up
      // to 1, so it adds no gain and the loop gain stays at feedback, at most 0.98.
      store = out * damp2 + store * damp1;
      comb.buffer[pos] = input + store * feedback;
      if (++pos >= comb.length) pos = 0;
      accLeft[i] += out;
    }
    comb.position = pos;
    comb.store = store;
  }
  // The combs run once, on the sum of both inputs. Both sides start from that same result, and
  // only the longer right all-passes make them differ.
  memcpy(accRight, accLeft, frames * sizeof(tF32));
  for (tU32 c = 0; c < 2; c++) {
    tF32* acc = r.accumulator[c];
    for (tWlReverbAllPass& ap : r.allPass[c]) {
      tU32 pos = ap.position;
      for (tU32 i = 0; i < frames; i++) {
        const tF32 b = ap.buffer[pos];
        const tF32 x = acc[i];
        acc[i] = b - x;
        ap.buffer[pos] = x + b * 0.5f;
        if (++pos >= ap.length) pos = 0;
      }
      ap.position = pos;
    }
  }
  for (tU32 i = 0; i < frames; i++) {
    const tF32 l = left[i], rr = right[i];
    left[i] = accLeft[i] * wet1 + accRight[i] * wet2 + l * dry;
    right[i] = accRight[i] * wet1 + accLeft[i] * wet2 + rr * dry;
  }
}

// One filter per row: the input gain, then ten weights for past outputs, newest first. The weights
// of the first row reach 181 yet add up to about 0.99999, so the terms nearly cancel; this is why
// the filter runs in double, as float rounding would disturb it.
const double kWlFormantCoefficients[5][11] = {
    {3.11044e-06, 8.943665402, -36.83889529, 92.01697887, -154.337906, 181.6233289, -151.8651235,
     89.09614114, -35.10298511, 8.388101016, -0.923313471},
    {4.36215e-06, 8.90438318, -36.55179099, 91.05750846, -152.422234, 179.1170248, -149.6496211,
     87.78352223, -34.60687431, 8.282228154, -0.914150747},
    {3.33819e-06, 8.893102966, -36.49532826, 90.96543286, -152.4545478, 179.4835618, -150.315433,
     88.43409371, -34.98612086, 8.407803364, -0.932568035},
    {1.13572e-06, 8.994734087, -37.2084849, 93.22900521, -156.6929844, 184.596544, -154.3755513,
     90.49663749, -35.58964535, 8.478996281, -0.929252233},
    {4.09431e-07, 8.997322763, -37.20218544, 93.11385476, -156.2530937, 183.7080141, -153.2631681,
     89.59539726, -35.12454591, 8.338655623, -0.910251753},
};

void tWlProcessFormant(tWlFormant& f, const tF32* p, tF32* left, tF32* right, tU32 frames) {
  // p[99] selects a row in steps, without blending: 0.5 gives row 2, and 1 or more the last row.
  const double* c = kWlFormantCoefficients[tWlIndex(p[99] * 4.0f, 4)];
  const double wet = p[100];
  tF32* channels[2] = {left, right};
  for (tU32 ch = 0; ch < 2; ch++) {
    double* h = f.history[ch];
    tF32* x = channels[ch];
    for (tU32 i = 0; i < frames; i++) {
      const double in = x[i];
      double r = c[0] * in;
      TWL_UNROLL
      for (tU32 k = 0; k < 10; k++) r += c[k + 1] * h[k];
      // Shifts from the oldest end, so each value is copied before it is overwritten.
      TWL_UNROLL
      for (tU32 k = 9; k > 0; k--) h[k] = h[k - 1];
      // The unmixed filter output is kept, so the wet level in p[100] has no influence on the
      // filter's state.
      h[0] = r;
      x[i] = tF32(r * wet + (1.0 - wet) * in);
    }
  }
}

// Maps a setting to a band gain: 0 mutes, 0.5 leaves the level as it is, 0.75 gives 3.5 and 1
// gives 11. Both branches meet at 1, so there is no jump at 0.5.
tF32 tWlEqGain(tF32 p) {
  if (p <= 0.5f) return p * 2.0f;
  const tF32 t = (p - 0.5f) * 2.0f;
  return t * t * 10.0f + 1.0f;
}

void tWlProcessEqualiser(tWlEqualiser& e, tU32 sampleRate, const tF32* p, tF32* left, tF32* right,
                         tU32 frames) {
  const tF32 lowGain = tWlEqGain(p[101]), midGain = tWlEqGain(p[102]), highGain = tWlEqGain(p[103]);
  const tF32 rate = tF32(sampleRate);
  // Coefficients of the one-pole low-passes at 880 Hz and 5000 Hz, about 0.125 and 0.697 at 44,100
  // Hz. Four in a row make each band edge steeper.
  const tF32 lf = 2.0f * sinf(880.0f * tWlPi / rate);
  const tF32 hf = 2.0f * sinf(5000.0f * tWlPi / rate);
  tF32* channels[2] = {left, right};
  for (tU32 ch = 0; ch < 2; ch++) {
    tF32* lo = e.low[ch];
    tF32* hi = e.high[ch];
    tF32* past = e.past[ch];
    tF32* x = channels[ch];
    for (tU32 i = 0; i < frames; i++) {
      const tF32 in = x[i];
      tF32 prev = in;
      TWL_UNROLL
      for (tU32 k = 0; k < 4; k++) prev = lo[k] += lf * (prev - lo[k]);
      const tF32 l = prev;
      prev = in;
      TWL_UNROLL
      for (tU32 k = 0; k < 4; k++) prev = hi[k] += hf * (prev - hi[k]);
      // The bands are split by subtraction: high is the input of three samples ago less the 5000
      // Hz low-pass, and mid is what remains after high and low. They add up to d, so with all
      // gains at 1 the output is the input three samples late.
      const tF32 d = past[2];
      const tF32 h = d - prev;
      const tF32 m = d - (h + l);
      x[i] = l * lowGain + m * midGain + h * highGain;
      past[2] = past[1];
      past[1] = past[0];
      past[0] = in;
    }
  }
}

}  // namespace

// Returns null for an unknown type or when memory runs out; tWlEffectProcess takes null as no
// effect. The caller owns the instance and releases it with tWlEffectDestroy.
void* tWlEffectCreate(tU32 type, tWlSynth& synth) {
  switch (type) {
    case kWlEffectDistortion: {
      tWlDistortion* d = tWlNewInstance<tWlDistortion>();
      if (d) d->exponent = -1.0f;
      return d;
    }
    case kWlEffectDelay:
      return tWlNewInstance<tWlDelay>();
    case kWlEffectChorus: {
      tWlChorus* c = tWlNewInstance<tWlChorus>();
      if (!c) return nullptr;
      // Random start phases keep the lines from sweeping in step. The seed is taken only after the
      // allocation has succeeded, so a failed one does not ask the synth for a seed.
      tRandom random(synth.NextSeed());
      for (tU32 i = 0; i < kWlChorusLines; i++) {
        // Has to be set here, as a zeroed line is in delay mode.
        c->line[i].chorusMode = 1;
        c->phase[i] = random.NextFloat();
      }
      return c;
    }
    case kWlEffectFlanger:
      return tWlNewInstance<tWlFlanger>();
    case kWlEffectReverb: {
      tWlReverb* r = tWlNewInstance<tWlReverb>();
      if (r) tWlInitReverb(*r);
      return r;
    }
    case kWlEffectFormant:
      return tWlNewInstance<tWlFormant>();
    case kWlEffectEqualiser:
      return tWlNewInstance<tWlEqualiser>();
    default:
      return nullptr;
  }
}

void tWlEffectProcess(tU32 type, void* instance, const tWlSynth& synth,
                      const tWlInstrument& instrument, tF32* left, tF32* right, tU32 frames) {
  // Without an instance the samples pass through untouched.
  if (!instance) return;
  const tF32* p = instrument.params;
  const tU32 rate = synth.sampleRate;
  switch (type) {
    case kWlEffectDistortion:
      tWlProcessDistortion(*static_cast<tWlDistortion*>(instance), p, left, right, frames);
      break;
    case kWlEffectDelay:
      tWlProcessDelay(*static_cast<tWlDelay*>(instance), rate, p, left, right, frames);
      break;
    case kWlEffectChorus:
      tWlProcessChorus(*static_cast<tWlChorus*>(instance), rate, p, left, right, frames);
      break;
    case kWlEffectFlanger:
      tWlProcessFlanger(*static_cast<tWlFlanger*>(instance), rate, p, left, right, frames);
      break;
    case kWlEffectReverb:
      tWlProcessReverb(*static_cast<tWlReverb*>(instance), p, left, right, frames);
      break;
    case kWlEffectFormant:
      tWlProcessFormant(*static_cast<tWlFormant*>(instance), p, left, right, frames);
      break;
    case kWlEffectEqualiser:
      tWlProcessEqualiser(*static_cast<tWlEqualiser*>(instance), rate, p, left, right, frames);
      break;
    default:
      break;
  }
}

// The type is not needed: every instance is one block from tAllocAligned, and no destructor runs,
// so effect types must not own other resources.
void tWlEffectDestroy(tU32, void* instance) { tFreeAligned(instance); }
