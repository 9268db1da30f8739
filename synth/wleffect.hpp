#pragma once
// The effect slots' three operations by type (1..7; 0 and above 7 are none). An instance is
// one zeroed block owned by its instrument slot: created on the first block of a new type,
// destroyed on a type change or with the instrument.

#include "system/types.hpp"

class tWlSynth;
class tWlInstrument;

constexpr tU32 kWlEffectTypes = 7;

// A new instance of `type`, or null (the slot stays empty and creation is tried again next
// block).
void* tWlEffectCreate(tU32 type);
// Processes one block in place; frames per channel.
void tWlEffectProcess(tU32 type, void* instance, const tWlSynth& synth,
                      const tWlInstrument& instrument, tF32* left, tF32* right, tU32 frames);
void tWlEffectDestroy(tU32 type, void* instance);
