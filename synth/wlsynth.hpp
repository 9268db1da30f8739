#pragma once
// The synthesizer context tWlSynth (sample rate, lookup tables, the 32 instrument slots) and
// the instrument tWlInstrument (112 parameters, 16 voices, voice allocation, effect slots).
//
// Threads: Init and instrument creation, Reset and deletion belong to the owner (the song
// player, on the GUI thread, while nothing renders); NoteOn, NoteOff, AllNotesOff and
// RenderInstrument run on the thread that renders. Nothing here locks.

#include "synth/wlvoice.hpp"
#include "system/random.hpp"
#include "system/types.hpp"

constexpr tU32 kWlSampleRate = 44100;  // the output's rate, the default of Init
constexpr tU32 kWlVoices = 16;
constexpr tU32 kWlInstrumentSlots = 32;
constexpr tU32 kWlEffectSlots = 10;

// Parameter indices whose role the code names directly; the rest are read by number next to
// their use.
enum tWlParam : tU32 {
  kWlParamGain = 0,
  kWlParamPolyphony = 12,
  kWlParamLfo1Sync = 39,
  kWlParamLfo2Sync = 43,
  kWlParamModSlots = 44,     // three per slot: source, amount, target
  kWlParamEffectTypes = 74,  // one per effect slot
  kWlParamBendUp = 104,
  kWlParamBendDown = 105,
};

class tWlInstrument;

class tWlSynth {
 public:
  // Fills the tables and clears the instrument slots; the sample rate becomes kWlSampleRate.
  // Without a seed every random draw (tables and note starts) is seeded from the clock in
  // milliseconds; with one, the tables and every later note start follow from it, so two
  // contexts initialised with one seed render bitwise the same.
  void Init();
  void Init(tU32 seed);

  // Renders one block of kWlBlockFrames frames of the instrument's sounding voices and adds it
  // into left and right (kWlBlockFrames floats each, cleared by the caller), runs the effect
  // slots and keeps the silence time. Sets the calling thread's floating-point mode to flush
  // denormals to zero (all exceptions masked, round to nearest) and leaves it so.
  void RenderInstrument(tWlInstrument* instrument, tF32* left, tF32* right);

  // Seed for one group of random draws: the clock in ms, or the next value of the seeded
  // stream. Called on the thread that starts notes.
  tU32 NextSeed();

  tU32 sampleRate;                                 // frames per second
  tF32 randomPhaseSine[4096];                      // sin(u x 2 pi), u random in [0, 1)
  tF32 sine[4096];                                 // sin(i x 2 pi / 4096)
  tF32 decay[4096];                                // exp(-i x 0.0012207031)
  tF32 noteFrequency[128];                         // Hz of note n, 440 at note 69
  tF32 random[256];                                // u
  tF32 noise[65536];                               // about -1..1
  tWlInstrument* instruments[kWlInstrumentSlots];  // null when empty; owned by the song player
  bool seedFromClock;
  tRandom seeder;  // the stream NextSeed draws from when not seeded from the clock

 private:
  void FillTables(tRandom& random);
};

// Loads the floating-point mode the renderer needs: flush-to-zero and denormals-are-zero,
// all exceptions masked, rounding to nearest. Affects only the calling thread.
void tWlSetRenderFloatMode();

class tWlInstrument {
 public:
  // synth: the context whose tables and seeds the instrument uses; must outlive it.
  explicit tWlInstrument(tWlSynth* synth);
  ~tWlInstrument();  // destroys the effect instances
  tWlInstrument(const tWlInstrument&) = delete;
  tWlInstrument& operator=(const tWlInstrument&) = delete;

  // For a new instrument: clears the LFO carry and effect slots; every voice silent with fresh
  // phases and noise positions and slot factors 1.
  void Reset();
  // Allocates a voice (the first free among the first trunc(p12 x 15 + 1), else the oldest of
  // them) and starts it; note 0..255 (low 7 bits pick the pitch), velocity 1..255.
  void NoteOn(tU32 note, tU32 velocity);
  // Releases every active voice holding the note; true when one was released.
  bool NoteOff(tU32 note);
  void AllNotesOff();

  tF32 params[kWlParamCount];  // the patch, nominally 0..1 (songs reach 2.55)
  tF32 lfoCarry[2];            // LFO 1 and 2 phase of the voice rendered last, radians
  tWlVoice voices[kWlVoices];
  tWlVoice* lastVoice;               // of the latest note start; null before
  void* effects[kWlEffectSlots];     // instances, null when none (wleffect.hpp)
  tU32 effectTypes[kWlEffectSlots];  // type of each instance, 0 none
  tF32 silenceTime;                  // seconds of silent output since a voice sounded
  tWlSynth* synth;
};

// Mean absolute level of each channel of a block of `frames` frames.
void tWlBlockLevel(const tF32* left, const tF32* right, tU32 frames, tF32* meanLeft,
                   tF32* meanRight);
// Interleaves a block into 16-bit samples (left first): x x gain clamped to -32768..32767 and
// truncated toward zero.
void tWlBlockToS16(const tF32* left, const tF32* right, tU32 frames, tF32 gain, tI16* out);
