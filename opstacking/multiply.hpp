#pragma once
// The copy generator shared by the Mesh and Model "Multiply" operators: one placement matrix
// (and the next copy's, for joining copies) per copy, handed to a callback that merges the
// input under it. Row vectors throughout (A then B is A x B); rotations in turns. GUI thread.

#include "math/matrix.hpp"
#include "opstacking/opresult.hpp"

class tPath;

// Callback per copy, in copy order: user data, the input result, the copy's placement, the
// following copy's placement without its random part (Linear) or the placement again, and
// the "Continuous in X direction" flag passed through.
typedef void (*tMultiplyCopyCallback)(void* user, tIOpResult* input, const tMatrix4x4& placement,
                                      const tMatrix4x4& next, bool continuous);

enum tMultiplyMode : tI32 {
  kMultiplyLinear = 0,
  kMultiplyCircular,
  kMultiplyAlongPath,
  kMultiplyFunc
};

// Copies never exceed this many per run, whatever a project file holds.
constexpr tI32 kMaxMultiplyCount = 65536;

// One copy's random matrix from the caller's Park-Miller state: 7 draws with uniformScale
// (one scale draw shared by the three axes), 9 without; scale s + 1, then translation and
// rotation (rotation about the origin after the translation unless rotateFirst). Zero extents
// give the identity (the draws still advance the state).
void MakeRandomTransform(tMatrix4x4& out, tU32* state, const tVector3& randomTrans,
                         const tVector3& randomRotation, const tVector3& randomScale,
                         bool uniformScale, bool rotateFirst);

// Modes: Linear (Count + 1 copies, each one more accumulated step), Circular (Count + 1 copies
// about y at radius), Along path (Count copies between the two times; none without a path),
// Func (Count copies at the runtime module's function of that name at t = k / Count; none for
// a null name; a value that is not finite puts its copy at the origin). Count is brought into
// 0 .. kMaxMultiplyCount; seed starts the random state at seed + 1 (tRandom's rule). Returns
// the number of copies made.
tU32 GenerateMultiplyCopies(tI32 mode, tI32 count, const tVector3& translate,
                            const tVector3& rotate, const tVector3& linearScale, tF32 radius,
                            const tVector3& rotation, tF32 timeStart, tF32 timeEnd,
                            const tVector3& scale, const tVector3& upVector, const tPath* path,
                            const char* funcName, const tVector3& randomTrans,
                            const tVector3& randomRotation, const tVector3& randomScale,
                            bool uniformScale, tU32 seed, bool continuous, bool rotateFirst,
                            void* user, tIOpResult* input, tMultiplyCopyCallback callback);

// GenerateMultiplyCopies from the two Multiply execs' arguments (the path link's result or null).
tU32 GenerateMultiplyCopiesForExec(const tF32* translate, const tF32* rotate,
                                   const tF32* linearScale, tF32 radius, const tF32* rotation,
                                   tF32 timeStart, tF32 timeEnd, const tF32* scale,
                                   const tF32* upVector, const tF32* randomTrans,
                                   const tF32* randomRotation, const tF32* randomScale, tI32 mode,
                                   tI32 count, tI32 uniformScale, tI32 seed, tI32 continuous,
                                   tI32 rotateFirst, const char* funcName, tIOpResult* path,
                                   void* user, tIOpResult* input, tMultiplyCopyCallback callback);

// The Mesh operator's callback: user is the operator's tMeshOpResult, input a tMeshOpResult.
// Continuous stretches the copy along x from its placement (at the input's box minimum x) to
// next (at its maximum x) onto the plane x = 0 of each.
void MergeMultiplyCopy(void* user, tIOpResult* input, const tMatrix4x4& placement,
                       const tMatrix4x4& next, bool continuous);

void tMeshMultiplyOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                          const tF32* linearScale, tF32 radius, const tF32* rotation,
                          tF32 timeStart, tF32 timeEnd, const tF32* scale, const tF32* upVector,
                          const tF32* randomTrans, const tF32* randomRotation,
                          const tF32* randomScale, tI32 mode, tI32 count, tI32 uniformScale,
                          tI32 seed, tI32 continuous, tI32 rotateFirst, const char* funcName,
                          tIOpResult* path, tIOpResult* input);
