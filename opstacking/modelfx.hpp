#pragma once
// Model operators that lay out or animate copies of their inputs: Sequence (a row, wave, arc or
// path of input models spelling a text). GUI thread only, inside stack processing; arguments
// follow the exec calling convention (opexec.hpp).

#include "opstacking/modelops.hpp"

// Sequence: "Count" items, item u showing input k + 1 when the text's character at the whole
// seconds of time plus u is alphabet[k] (the last match among the first inputCount - 1
// characters), else input 0. Mode 0 Linear, 1 Sine, 2 Radial, 3 Path (nothing without a path);
// the first three scale item u by scale to the power u + 1. Values that are not finite count as
// 0, the count and mode are brought into their ranges. The array form reads
// inputs[0 .. inputCount).
void ModelSequence(tIOpResult** result, tF32 time, const tF32* translation, const tF32* rotation,
                   const tF32* scale, tF32 sineFreq, tF32 sineAmp, tF32 radius, tF32 arc,
                   tF32 pathLen, tI32 count, tI32 mode, const char* text, const char* alphabet,
                   tIOpResult* path, tU32 inputCount, tIOpResult* const* inputs);
void tModelSequenceOp_Exec(tIOpResult** result, tF32 time, const tF32* translation,
                           const tF32* rotation, const tF32* scale, tF32 sineFreq, tF32 sineAmp,
                           tF32 radius, tF32 arc, tF32 pathLen, tI32 count, tI32 mode,
                           const char* text, const char* alphabet, tIOpResult* path,
                           tU32 inputCount, ...);
