#pragma once
// The exec functions of the Sequencer operators "Scene" and "Overlay". Each keeps one
// tSeqOpResult whose sequencer holds exactly one entry, rebuilt on every call; the entry points
// at the input's effect or texture without owning it. Stack processing knows these two by their
// exec (IsOpSequencerWindow): once they have a result they and their inputs run only inside
// their time window. GUI thread only, inside stack processing, with the device layer open (the
// sequencer loads its shaders when made).

#include "math/vector.hpp"
#include "opstacking/opresult.hpp"

class tOp;

// Overlay "U/V address mode" item -> the sampler key's address bits: Wrap 0x30, Clamp 0xC0,
// Mirror 0x300 (0x30 shifted by twice the index). An index past the items takes Clamp.
tU32 tSeqOverlayAddressBits(tI32 addressMode);

void tSeqSceneOp_Exec(tIOpResult** result, tF32 start, tF32 duration, tF32 timeOffset,
                      tF32 timeScale, tVector2 blendRatios, tI32 track, tI32 blending,
                      tIOpResult* input);
// The input arrives as its operator (the exec flag PassUnresolved): the texture is chosen by
// the resolved operator's result type.
void tSeqOverlayOp_Exec(tIOpResult** result, tF32 start, tF32 duration, tVector2 blendRatios,
                        const tF32* rectangle, tVector2 scrollUv, tVector2 tileUv, tI32 track,
                        tI32 blending, tI32 addressMode, tI32 filtered, tOp* input);
