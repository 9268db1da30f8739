/*
 * Builds the lookup tables, allocates voices for notes and renders one instrument block by block.
 * A note start picks a voice and seeds its random state; rendering then advances that voice's
 * modulation, pitch and wavetable, mixes the voices into the caller's buffers and runs the effect
 * slots over the sum. The active and sounding flags tie the two together: a voice can be reused
 * without stealing only when both are false. Init must come before instruments are created, since
 * it nulls the slots, and Reset before the first note, since it draws the seeds.
 */
#include "synth/wlsynth.hpp"

#include <cmath>
#include <cstring>

#include "synth/wleffect.hpp"
#include "synth/wlmath.hpp"
#include "system/timer.hpp"

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

void tWlSetRenderFloatMode() {
#if defined(__SSE__)
  // Flush-to-zero (bit 15) and denormals-are-zero (bit 6), all six exceptions masked, round
  // to nearest: decaying filter and reverb tails otherwise crawl through denormals.
  _mm_setcsr(0x9FC0);
#endif
}

void tWlSynth::Init() {
  tRandom random;
  random.Seed(tTimer::GetTimeMs());
  FillTables(random);
  seedFromClock = true;
  // Copied after the tables are filled, so the stored stream continues past their draws instead of
  // repeating them.
  seeder = random;
}

void tWlSynth::Init(tU32 seed) {
  tRandom random(seed);
  FillTables(random);
  seedFromClock = false;
  seeder = random;
}

tU32 tWlSynth::NextSeed() { return seedFromClock ? tTimer::GetTimeMs() : seeder.Next(); }

// The order of the draws is part of the seeded result: moving one loop changes the tables after it
// and every later note seed.
void tWlSynth::FillTables(tRandom& random) {
  sampleRate = kWlSampleRate;
  for (tU32 i = 0; i < 4096; i++) {
    randomPhaseSine[i] = sinf(random.NextFloat() * tWlTwoPi);
    sine[i] = tF32(sin(double(i) * 6.283185307179586 / 4096.0));
    decay[i] = tF32(exp(-double(i) * 0.0012207031));
  }
  double f = 8.175800049786536;
  for (tU32 n = 0; n < 128; n++) {
    noteFrequency[n] = tF32(f);
    f *= 1.0594631433486938;
  }
  for (tU32 i = 0; i < 256; i++) this->random[i] = random.NextFloat();
  for (tU32 i = 0; i < 65536; i++)
    noise[i] = (random.NextFloat() * 10923.0f * 6.0f - 32766.0f) * 0.000030518509f;
  // Only nulls the pointers; instruments still in the slots must have been deleted by their owner.
  for (tWlInstrument*& slot : instruments) slot = nullptr;
}

tWlInstrument::tWlInstrument(tWlSynth* context)
    : lfoCarry{0.0f, 0.0f},
      lastVoice(nullptr),
      effects{},
      effectTypes{},
      silenceTime(0.0f),
      synth(context) {
  memset(params, 0, sizeof(params));
}

tWlInstrument::~tWlInstrument() {
  for (tU32 i = 0; i < kWlEffectSlots; i++) {
    if (effects[i]) tWlEffectDestroy(effectTypes[i], effects[i]);
    effects[i] = nullptr;
    effectTypes[i] = 0;
  }
}

void tWlInstrument::Reset() {
  lfoCarry[0] = lfoCarry[1] = 0.0f;
  for (tU32 i = 0; i < kWlEffectSlots; i++) {
    if (effects[i]) tWlEffectDestroy(effectTypes[i], effects[i]);
    effects[i] = nullptr;
    effectTypes[i] = 0;
  }
  for (tWlVoice& v : voices) {
    v.active = v.sounding = false;
    v.pitchBend = 0.0f;
    v.randomDetune = 0.0f;
    for (tF32& f : v.mod.slotFactor) f = 1.0f;
    tRandom phases(synth->NextSeed());
    v.DrawPhases(phases);
    tRandom positions(synth->NextSeed());
    v.DrawNoisePositions(positions);
  }
}

void tWlInstrument::NoteOn(tU32 note, tU32 velocity) {
  // p12 = 0 gives 1 voice, 0.5 gives trunc(8.5) = 8, 1 gives all 16.
  tU32 n = tWlIndex(params[kWlParamPolyphony] * 15.0f + 1.0f, kWlVoices);
  if (n < 1) n = 1;
  tWlVoice* voice = nullptr;
  for (tU32 i = 0; i < n && !voice; i++)
    if (!voices[i].active && !voices[i].sounding) voice = &voices[i];
  // With no free voice the one with the most rendered blocks since its note start is cut off; on
  // equal age the lowest index wins.
  if (!voice) {
    voice = &voices[0];
    for (tU32 i = 1; i < n; i++)
      if (voices[i].age > voice->age) voice = &voices[i];
  }
  // Below 0.5 the new voice continues the LFO phase of the voice rendered last; otherwise it
  // starts at phase 0.
  const tF32 lfo1 = params[kWlParamLfo1Sync] < 0.5f ? lfoCarry[0] : 0.0f;
  const tF32 lfo2 = params[kWlParamLfo2Sync] < 0.5f ? lfoCarry[1] : 0.0f;
  voice->NoteOn(note, velocity, lfo1, lfo2, *synth);
  lastVoice = voice;
}

bool tWlInstrument::NoteOff(tU32 note) {
  bool released = false;
  for (tWlVoice& v : voices) {
    // Compares the whole note number, so 60 and 188 share a pitch but need separate releases.
    if (v.active && v.note == note) {
      v.NoteOff();
      released = true;
    }
  }
  return released;
}

void tWlInstrument::AllNotesOff() {
  for (tWlVoice& v : voices)
    if (v.active) v.NoteOff();
}

namespace {

// Base frequency multiplied `count` times by `factor` (the bend ranges in semitones).
tF32 Steps(tF32 base, tF32 factor, tU32 count) {
  for (tU32 i = 0; i < count; i++) base *= factor;
  return base;
}

// Square up to 0.5, then linear; both pieces meet at 1. Examples: 0.25 gives 0.25, 0.75 gives 6, 1
// gives 11.
tF32 InstrumentGain(tF32 p) {
  return p <= 0.5f ? (2.0f * p) * (2.0f * p) : (p - 0.5f) * 20.0f + 1.0f;
}

}  // namespace

void tWlSynth::RenderInstrument(tWlInstrument* ins, tF32* left, tF32* right) {
  tWlSetRenderFloatMode();
  const tF32* p = ins->params;
  const tF32 gain = InstrumentGain(p[kWlParamGain]);
  tWlVoice* rendered[kWlVoices];
  tF32 velocity[kWlVoices];
  tU32 count = 0;
  for (tWlVoice& v : ins->voices) {
    if (!v.active && !v.sounding) continue;
    ins->silenceTime = 0.0f;
    v.age++;
    const bool running = v.UpdateModulation(*this, p);
    ins->lfoCarry[0] = v.mod.lfo1Phase;
    ins->lfoCarry[1] = v.mod.lfo2Phase;
    // A released voice drops to zero gain once no envelope used by a modulation slot was still
    // running at the start of the block.
    const tF32 velocityGain = (!v.active && !running) ? 0.0f : tF32(v.velocity) * 0.0078125f;

    const tF32 base = noteFrequency[v.note & 127];
    // The bend range is 1 semitone at parameter 0 and 13 at 1.
    const tF32 up = Steps(base, 1.0594631f, tWlIndex(p[kWlParamBendUp] * 12.0f + 1.0f, 255));
    const tF32 down = Steps(base, 0.94387424f, tWlIndex(p[kWlParamBendDown] * 12.0f + 1.0f, 255));
    const tF32 b = v.pitchBend;
    const tF32 bent = down + tWlClamp(1.0f + b, 0.0f, 1.0f) * (base - down);
    tF32 f =
        bent + tWlClamp(b, 0.0f, 1.0f) * (up - bent) + p[7] * p[7] * p[7] * v.randomDetune * 8.0f;
    // Glide closes 1 / (1 + 10 x p9) of the gap per block, 1/11 at p9 = 1, starting from the
    // voice's previous frequency, which a note start keeps.
    if (p[9] > 0.0f && v.frequency > 0.0f)
      f = v.frequency + (f - v.frequency) / (1.0f + p[9] * 10.0f);
    v.frequency = f;

    // Age was raised above, so a new note rebuilds in its first block (age 1), then at 5, 9 and so
    // on. Brightness falls with pitch: 1008 Hz gives 0.5 cubed = 0.125.
    if (v.age % 4 == 1) {
      const tF32 dim = 1.0f - tWlClamp((f - 8.0f) * 0.0005f, 0.0f, 1.0f);
      v.RebuildWavetable(*this, p, dim * dim * dim);
    }
    rendered[count] = &v;
    velocity[count++] = velocityGain;
  }

  // Noise, oscillators and filters, two voices at a time in the lanes of one vector, mixed in
  // voice order. Each voice's sound depends only on its own state, so doing this after every
  // voice's modulation, pitch and wavetable (instead of voice by voice) changes no value.
  tU32 i = 0;
  for (; i + 1 < count; i += 2) {
    tF32 sums[2];
    tWlVoice::RenderBlocks(rendered[i], rendered[i + 1], *this, p, velocity + i, gain, left, right,
                           sums);
    // The sum is of absolute samples before the instrument gain; a released voice stays reserved
    // until it falls to 1 or less.
    rendered[i]->sounding = sums[0] > 1.0f;
    rendered[i + 1]->sounding = sums[1] > 1.0f;
  }
  if (i < count) {
    const tF32 sum = rendered[i]->RenderBlock(*this, p, velocity[i], gain, left, right);
    rendered[i]->sounding = sum > 1.0f;
  }

  // Effects run on after the voices end so their tails ring out, and stop after 2 seconds of quiet
  // blocks.
  if (ins->silenceTime < 2.0f) {
    for (tU32 i = 0; i < kWlEffectSlots; i++) {
      tU32 type = tWlNearest(p[kWlParamEffectTypes + i] * 10.0f, 255);
      if (type > kWlEffectTypes) type = 0;
      if (ins->effects[i] && ins->effectTypes[i] != type) {
        tWlEffectDestroy(ins->effectTypes[i], ins->effects[i]);
        ins->effects[i] = nullptr;
        ins->effectTypes[i] = 0;
      }
      if (type == 0) continue;
      if (!ins->effects[i]) {
        ins->effects[i] = tWlEffectCreate(type, *this);
        if (!ins->effects[i]) continue;
        ins->effectTypes[i] = type;
      }
      tWlEffectProcess(type, ins->effects[i], *this, *ins, left, right, kWlBlockFrames);
    }
  }

  tF32 meanLeft, meanRight;
  tWlBlockLevel(left, right, kWlBlockFrames, &meanLeft, &meanRight);
  // Measured after the effects. A louder block only pauses the count; just a voice resets it.
  if (0.5f * (meanLeft + meanRight) < 0.00001f)
    ins->silenceTime += tF32(kWlBlockFrames) / tF32(sampleRate);
}

void tWlBlockLevel(const tF32* left, const tF32* right, tU32 frames, tF32* meanLeft,
                   tF32* meanRight) {
  tF32 l = 0.0f, r = 0.0f;
  for (tU32 i = 0; i < frames; i++) {
    l += fabsf(left[i]);
    r += fabsf(right[i]);
  }
  *meanLeft = frames ? l / tF32(frames) : 0.0f;
  *meanRight = frames ? r / tF32(frames) : 0.0f;
}

void tWlBlockToS16(const tF32* left, const tF32* right, tU32 frames, tF32 gain, tI16* out) {
  for (tU32 i = 0; i < frames; i++) {
    const tF32 s[2] = {left[i] * gain, right[i] * gain};
    // Clamping must precede the cast, because converting an out-of-range float to an integer is
    // undefined.
    for (tU32 c = 0; c < 2; c++) out[2 * i + c] = tI16(tWlClamp(s[c], -32768.0f, 32767.0f));
  }
}
