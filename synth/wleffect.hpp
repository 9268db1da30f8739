#pragma once
// The effect slots' three operations by type (1..7; 0 and above 7 are none). An instance is
// one zeroed 16-byte aligned block from the counted allocator, owned by its instrument slot:
// created on the first block of a new type, destroyed on a type change or with the
// instrument. Every buffer lives inside the block, so processing allocates nothing.
//
// Each type reads its own fixed instrument parameters (two slots of one type share their
// settings). Parameters are nominally 0..1 but songs store bytes x 0.01 (up to 2.55): every
// value in that range gives finite output, and the feedback paths are kept below unity gain.
//
// Threads: all three run on the thread that renders the instrument.

#include "system/types.hpp"

class tWlSynth;
class tWlInstrument;

constexpr tU32 kWlEffectTypes = 7;

enum tWlEffectType : tU32 {
  kWlEffectNone = 0,
  kWlEffectDistortion = 1,
  kWlEffectDelay = 2,
  kWlEffectChorus = 3,
  kWlEffectFlanger = 4,
  kWlEffectReverb = 5,
  kWlEffectFormant = 6,
  kWlEffectEqualiser = 7,
};

// A new instance of `type`, or null for none or when memory runs out (the slot stays empty
// and creation is tried again next block). The chorus draws its start phases from a seed of
// synth.NextSeed(), so a seeded context renders its choruses the same every time.
void* tWlEffectCreate(tU32 type, tWlSynth& synth);
// Processes one block in place; frames per channel.
void tWlEffectProcess(tU32 type, void* instance, const tWlSynth& synth,
                      const tWlInstrument& instrument, tF32* left, tF32* right, tU32 frames);
void tWlEffectDestroy(tU32 type, void* instance);  // null does nothing

// ---------------------------------------------------------------------------------------------
// Instance layouts (zeroed at creation; read by the tests)
// ---------------------------------------------------------------------------------------------

constexpr tU32 kWlDistortionTable = 32768;
constexpr tU32 kWlDelayLineSamples = 192000;
constexpr tU32 kWlFlangerHistory = 4096;
constexpr tU32 kWlReverbMaxFrames = 4096;  // longer blocks pass the reverb unprocessed
constexpr tU32 kWlReverbCombs = 8;
constexpr tU32 kWlReverbAllPasses = 4;
constexpr tU32 kWlChorusLines = 6;

struct tWlDistortion {
  tF32 exponent;                   // the curve's, -1 until the first block builds it
  tF32 curve[kWlDistortionTable];  // (i / 32768)^exponent; entry 0 is always 0
};

// A delay line. Delay mode: a recirculating echo of `length` samples whose read and write
// positions coincide. Chorus mode: a plain tap `read` samples behind `write` over the whole
// buffer, storing the input times the gain without recirculation.
struct tWlDelayLine {
  tU32 chorusMode;  // 0 delay, 1 chorus
  tF32 buffer[kWlDelayLineSamples];
  tU32 length;  // delay mode: 1..192000 (0 until the first time is set)
  tU32 read;
  tU32 write;
};

struct tWlDelay {
  tWlDelayLine line[2];  // left, right
};

struct tWlChorus {
  tWlDelayLine line[kWlChorusLines];  // even lines run over the left channel, odd the right
  tF32 phase[kWlChorusLines];         // radians, 0..2 pi
};

struct tWlFlanger {
  tU32 write;
  tU32 sweepDown;  // 0 moving up
  tF32 history[2][kWlFlangerHistory];
  tI32 counter;    // frames since the sweep value last changed
  tF32 offset[2];  // phase offsets, left and right
  tF32 sweep;
  tF32 lastSweep;
};

struct tWlReverbComb {
  tF32 buffer[1617];  // the longest comb
  tU32 length;
  tU32 position;
  tF32 store;  // low-pass state
};

struct tWlReverbAllPass {
  tF32 buffer[579];  // the longest all-pass
  tU32 length;
  tU32 position;
};

// Both channels' combs have the same lengths and all see the same mono input, so their states
// never differ: one bank feeds both accumulators (bitwise what two banks would give).
struct tWlReverb {
  tWlReverbComb comb[kWlReverbCombs];
  tWlReverbAllPass allPass[2][kWlReverbAllPasses];  // left, right
  tF32 accumulator[2][kWlReverbMaxFrames];
};

struct tWlFormant {
  double history[2][10];  // per channel, newest first
};

struct tWlEqualiser {
  tF32 low[2][4];   // low-pass poles per channel
  tF32 high[2][4];  // high-pass band poles per channel
  tF32 past[2][3];  // the inputs of one, two and three frames before
};
