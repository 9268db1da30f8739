#pragma once
// The "NaturalSkin" operator: a row of W cells (activator a, a second substance b and two
// components carried along) runs a reaction-diffusion step per bitmap row, so the image shows
// the pattern's history from top to bottom; each pixel mixes "Color0" and "Color1" by the
// activator clamped to [0, 1]. The simulation runs on the CPU into the module's working arrays,
// reused from run to run; the pixels go to the result's texture in one upload. GUI thread.

#include "engine/path.hpp"
#include "math/vector.hpp"
#include "opstacking/opresults.hpp"
#include "system/array.hpp"
#include "system/types.hpp"

// Cell values are kept within these after every step (not-a-number goes to the lower one).
constexpr tF32 kNaturalSkinMin = 1e-6f;
constexpr tF32 kNaturalSkinMax = 1000.0f;

struct tNaturalSkinSettings {
  tVector4 initial, diffusion, removal, saturation;
  tI32 seed;
  tI32 mode;  // 0 activator-inhibitor, 1 activator-depletion, others leave the cells alone
  tU32 color0, color1;  // packed, red in the lowest byte
};

// The module's working arrays; each run empties and refills them.
struct tNaturalSkinWork {
  tArray<tVector4> cells, production, laplacians;
  tArray<tF32> source;
  tArray<tU32> pixels;  // width x height, row 0 first
};
tNaturalSkinWork& tNaturalSkinWorkArrays();

// Runs width x height cell updates with production from path (null: none) into the working
// arrays' pixels. width and height >= 1.
void tNaturalSkinSimulate(const tNaturalSkinSettings& s, const tPath* path, tU32 width,
                          tU32 height);

// The exec: "Width" and "Height" are enum items n for 2^n (0..13); the input count is unused.
void tBmpNaturalSkinOp_Exec(tIOpResult** result, const tF32* initial, const tF32* diffusion,
                            const tF32* removal, const tF32* saturation, tI32 seed, tI32 width,
                            tI32 height, tI32 mode, tU32 color0, tU32 color1, tIOpResult* addition,
                            tU32 count);

// Registers the exec with the operator table; false (and logged) when it does not match.
bool RegisterNaturalSkinOps();
