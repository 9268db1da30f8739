#pragma once
// tWlVoice: one voice of a synthesizer instrument. It owns everything it needs to sound (the
// spectra and the wavetable built from them, ten stereo oscillator pairs, the noise source,
// four filters and the modulation state), all inside the object, so rendering allocates
// nothing. A voice is driven by its instrument (wlsynth.hpp) on the thread that renders, one
// block of kWlBlockFrames frames at a time; buffers handed to it are interleaved stereo
// (left, right) frames.

#include "synth/wlfilter.hpp"
#include "system/random.hpp"
#include "system/types.hpp"

class tWlSynth;

constexpr tU32 kWlBlockFrames = 512;  // frames per block; envelopes and pitch step per block
constexpr tU32 kWlParamCount = 112;
constexpr tU32 kWlMaxPairs = 10;  // unison oscillator pairs
constexpr tU32 kWlMaxPartials = 65;
constexpr tU32 kWlBins = 512;  // spectrum bins = wavetable samples
constexpr tU32 kWlModSlots = 8;
constexpr tU32 kWlModTargets = 40;  // target numbers 0..39

// Envelope stages.
enum tWlEnvStage : tU32 {
  kWlEnvAttack = 0,
  kWlEnvDecay = 1,
  kWlEnvSustain = 2,
  kWlEnvRelease = 3,
  kWlEnvFinished = 4,
};

// Envelope stage operations: release from any stage; finished once the release has ended.
inline void tWlEnvRelease(tU32* stage) { *stage = kWlEnvRelease; }
inline bool tWlEnvFinished(tU32 stage) { return stage == kWlEnvFinished; }

// Voice filters in their running order; parameters 20, 23, 106 and 109 switch them on.
enum tWlVoiceFilter : tU32 { kWlLowPass = 0, kWlHighPass = 1, kWlBandPass = 2, kWlNotch = 3 };

struct tWlModSlot {
  tU32 source;  // 1 LFO 1, 2 LFO 2, 3 envelope 1, 4 envelope 2, other: constant 1
  tU32 target;  // 0..39
  tF32 amount;  // mapped amount, 0..10 for parameters 0..1
  tF32 value;   // source value x amount x slot factor, of the last update
};

struct tWlModulation {
  tF32 env1Level;
  tU32 env1Stage;  // tWlEnvStage
  tF32 env2Level;
  tU32 env2Stage;
  tF32 lfo1Phase;  // radians, [0, 2 pi)
  tF32 lfo1Out;
  tF32 lfo2Phase;
  tF32 lfo2Out;
  // Source values of the current block.
  tF32 lfo1, lfo2, env1, env2;
  tWlModSlot modSlots[kWlModSlots];
  tF32 slotFactor[kWlModSlots];  // from targets 22..29 of the previous update; 1 after Reset
  // Modulation value of every target after the last update (1 when nothing aims at it).
  tF32 target[kWlModTargets];
};

struct tWlNoise {
  tU32 posLeft, posRight;  // read positions into the noise table, 0..65535
  bool band;               // band limit on (noise bandwidth below 0.99)
  tF32 amount;
  tWlFilter highPass;
  tWlFilter lowPass;  // ladder
};

struct tWlGenerator {
  tF32 slowPhase;              // 0..100, drives the spectrum scrambling
  tF32 phase[kWlMaxPairs][2];  // left, right oscillator phases in cycles, [0, 1]
  tF32 incLeft, incRight;      // cycles per frame of the last block
  tF32 spectrumA[kWlBins][2];  // re, im
  tF32 spectrumB[kWlBins][2];
  tF32 work[kWlBins][2];    // the inverse transform's buffer
  tF32 wavetable[kWlBins];  // real parts of `work`, normalised
  // Inputs spectrum A was built from; bins 0 means "not built yet".
  tU32 cacheBins, cachePartials;
  tF32 cacheSpacing, cacheDamping, cacheBandwidth;
};

// One block's oscillator settings (tWlVoice::SetupOscillators).
struct tWlOscSetup {
  tU32 pairs;                    // 1..kWlMaxPairs
  tF32 inc[kWlMaxPairs][2];      // left, right cycles per frame of each pair, non-negative
  tF32 drive;                    // >= 1 for parameters in range
  tF32 targetLeft, targetRight;  // gains reached at the block's end
  tF32 stepLeft, stepRight;      // gain change per frame
};

class tWlVoice {
 public:
  tWlVoice();

  // Starts a note (velocity 1..255); LFO phases in radians. Random parts are drawn from
  // generators seeded through synth.NextSeed(). Frequency and the sounding flag are kept so
  // that a glide starts from the previous pitch.
  void NoteOn(tU32 note, tU32 velocity, tF32 lfo1Phase, tF32 lfo2Phase, tWlSynth& synth);
  // Releases the note: not active, both envelopes in release.
  void NoteOff();

  // Fresh oscillator and slow phases; fresh noise positions.
  void DrawPhases(tRandom& random);
  void DrawNoisePositions(tRandom& random);

  // One block of envelopes, LFOs and the eight slots from parameters p (kWlParamCount).
  // True when an envelope used as a source was still running before this update.
  bool UpdateModulation(const tWlSynth& synth, const tF32* p);
  // Product of the slot values aimed at `target` right now; 1 when none.
  tF32 Modulation(tU32 target) const;

  // Noise, oscillators and the switched-on filters of one block in a single pass, added into
  // the instrument's buffers as output x gain; the same values as RenderNoise,
  // RenderOscillators and RunFilters in turn. Returns the block's sum of |left| + |right| of
  // the voice's own output.
  tF32 RenderBlock(const tWlSynth& synth, const tF32* p, tF32 velocityGain, tF32 gain, tF32* left,
                   tF32* right);
  // RenderBlock of two voices of one instrument, a mixed before b, computed side by side in
  // the lanes of one vector; sums receives each voice's sum.
  static void RenderBlocks(tWlVoice* a, tWlVoice* b, const tWlSynth& synth, const tF32* p,
                           const tF32 velocityGain[2], tF32 gain, tF32* left, tF32* right,
                           tF32 sums[2]);

  // The stages one at a time, over a buffer of kWlBlockFrames interleaved frames.
  // Writes (not adds) the band-limited noise.
  void RenderNoise(const tWlSynth& synth, const tF32* p, tF32 velocityGain, tF32* buffer);
  // Adds the oscillator pairs; false when nothing was added.
  bool RenderOscillators(const tWlSynth& synth, const tF32* p, tF32 velocityGain, tF32* buffer);
  // Runs the switched-on filters in place.
  void RunFilters(const tWlSynth& synth, const tF32* p, tF32* buffer);

  // Rebuilds the wavetable with brightness 0..1 (spectrum, scrambling, inverse FFT, scaling).
  void RebuildWavetable(const tWlSynth& synth, const tF32* p, tF32 brightness);

  // Block setup shared by the single pass and the stages. Noise: amount, band flag and filter
  // coefficients; true when the block has noise (amount above 0.01).
  bool SetupNoise(const tWlSynth& synth, const tF32* p, tF32 velocityGain);
  // Oscillators: pair count, increments, drive and gain ramp; false when they are silent.
  bool SetupOscillators(const tWlSynth& synth, const tF32* p, tF32 velocityGain,
                        tWlOscSetup* setup);

  bool active;     // the note is held
  bool sounding;   // the last block's output summed above 1
  tU32 age;        // blocks rendered since the note started
  tF32 frequency;  // Hz after glide; 0 before the first note
  tU32 note;
  tU32 velocity;             // 1..255
  tF32 randomDetune;         // [-1, 1), drawn at note start
  tF32 pitchBend;            // -1..1
  tF32 gainLeft, gainRight;  // oscillator gains reached at the end of the last block
  tWlModulation mod;
  tWlNoise noise;
  tWlFilter filters[4];  // tWlVoiceFilter order
  tWlGenerator gen;
};
