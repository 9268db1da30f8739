#pragma once
// Model operators that lay out or animate copies of their inputs: Sequence (a row, wave, arc or
// path of input models spelling a text), Nixie and Nixie Switch (a row of character meshes, one
// of them lit) and Flash (strikes of a piece model growing and fading over time). GUI thread
// only, inside stack processing; arguments follow the exec calling convention (opexec.hpp).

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

// ---- Nixie ----------------------------------------------------------------------------------

// A row of character meshes merged into one mesh, with the faces of each character that has any
// and the material that lights one of them. Rebuilt on every run, one mesh instance over
// meshes[0].
class tModelNixieOpResult : public tModelModelOpResult {
 public:
  struct CharFaces {
    tU32 first, end;  // faces first .. end - 1 of mesh
  };
  tModelNixieOpResult() : castsShadow(false), buildRaytraceTree(false), glowMaterial(nullptr) {}

  bool castsShadow;
  bool buildRaytraceTree;
  tEditMesh mesh;               // base and characters
  tMaterial* glowMaterial;      // the Nixie's material input; not owned, may be null
  tArray<CharFaces> charFaces;  // per character with faces, in input order
};

// Nixie: inputs[0] the glow material, inputs[1] the base mesh, then one mesh per character,
// character k placed at offset + (k - 2) stride. Needs the device layer.
void ModelNixie(tIOpResult** result, const tF32* charOffset, const tF32* charStride,
                bool castsShadow, bool buildRaytraceTree, tU32 inputCount,
                tIOpResult* const* inputs);
void tModelNixieOp_Exec(tIOpResult** result, const tF32* charOffset, const tF32* charStride,
                        tI32 castsShadow, tI32 buildRaytraceTree, tU32 inputCount, ...);
// Nixie Switch: a copy of the input Nixie result with the faces of character "Which" given the
// glow material (none when "Which" names no range or there is no material). Any other model
// gives an empty result. Needs the device layer.
void tModelNixieSwitchOp_Exec(tIOpResult** result, tI32 which, tIOpResult* input);

// ---- Flash ----------------------------------------------------------------------------------

// Strikes alive between runs: born as "Time" advances, each grows over its strike duration,
// fades from its start over its fade duration and is dropped afterwards. Strikes own their
// matrices only; every drawn segment is a child entry of the "Piece" scene data.
class tModelFlashOpResult : public tModelOpResult {
 public:
  struct Strike {
    tF32 startTime;        // seconds
    tU32 segmentCount;     // 1 .. 2 x "Detail"
    tF32 size;             // scale of the piece
    tMatrix4x4* matrices;  // segmentCount placements; owned (new[])
  };
  tModelFlashOpResult() : lastTime(3.4028235e38f), randomState(1) {}
  ~tModelFlashOpResult() override;  // every record's matrices

  // Frees the matrices of every record of retired and empties it.
  void FreeRetired();

  tF32 lastTime;  // "Time" of the previous run; the largest float before the first
  tArray<Strike> strikes;
  tArray<Strike> retired;  // waiting for FreeRetired within a run
  tU32 randomState;        // Park-Miller state for the life of the result
};

// Flash. "Seed" is not read (the generator runs for the life of the result). Values that are
// not finite count as 0; a strike duration of 0 or less shows the whole strike at once and
// fades as if it lasted 1e-6 s; a piece without a box gives segments of length 0.
void tModelFlashOp_Exec(tIOpResult** result, tF32 detailVariation, tF32 size, tF32 sizeVariation,
                        tF32 time, tF32 frequency, tF32 strikeDuration, tF32 fadeDuration,
                        tF32 directionRandom, tF32 range, const tF32* target, tF32 attraction,
                        tF32 distraction, tI32 seed, tI32 detail, tIOpResult* piece,
                        tU32 inputCount);
