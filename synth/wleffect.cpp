#include "synth/wleffect.hpp"

// No effect type is built yet: creation yields none, so every slot stays empty and the
// instrument's output passes unchanged.
void* tWlEffectCreate(tU32) { return nullptr; }

void tWlEffectProcess(tU32, void*, const tWlSynth&, const tWlInstrument&, tF32*, tF32*, tU32) {}

void tWlEffectDestroy(tU32, void*) {}
