#pragma once
// The bitmap operators: one compute pass (two per iteration for the blur) writes the RGBA8
// texture of the operator's tBmpOpResult; stacked bitmap inputs are read as textures.
//
// Every exec takes its result slot, then its parameters (floats, ints, colours in descriptor
// order) and its inputs, and leaves a bitmap result in the slot on every path. Parameters
// outside their descriptor ranges (a crafted project file) are clamped before use and floats
// that are not finite count as 0. GUI thread only, with the device layer open.
//
// The constant blocks below are what the shaders of shaders/cs_bmp_*.hlsl read: offsets and
// widths are binding (D3D constant-buffer packing), colours are four f32 of byte / 255.

#include "engine/constbuffer_dx11.hpp"
#include "math/vector.hpp"
#include "opstacking/opresults.hpp"

class tShaderDx11;

// ---------------------------------------------------------------------------------------------
// The dispatch path
// ---------------------------------------------------------------------------------------------

// Sampler words of the bitmap shaders: bilinear with clamped, wrapped or mirrored U and V.
constexpr tU32 kBmpSamplerClamp = 194;
constexpr tU32 kBmpSamplerWrap = 50;
constexpr tU32 kBmpSamplerMirror = 770;
// The sampler word of a "Clamp borders" value: bit 0 clamps U, bit 1 clamps V, else wrap.
constexpr tU32 BmpClampBordersSampler(tU32 flags) {
  return 2u | ((flags & 1u) ? 0x40u : 0x10u) | ((flags & 2u) ? 0x80u : 0x20u);
}

// Sizes the result in *slot (when slot is given: from source, else from the inputs when
// inputCount > 0) and runs shader once: constants (constantsSize bytes, none for 0) at b0, the
// input count at b1, extraConstants at b2, target (null: the result's texture) at u0, the
// sampler word at s0, source at t0 or else the inputs' textures at t0..t(inputCount - 1).
// Group counts of 0 become ceil(size / 8) of the written texture. Nothing is dispatched when
// there is no texture to write or an input has none.
void DispatchBitmapShader(tShaderDx11* shader, tIOpResult** slot, const void* constants,
                          tU32 constantsSize, tTexture2dDx11* source, tTexture2dDx11* target,
                          tU32 samplerKey, tIConstBufferDx11* extraConstants, tU32 groupsX,
                          tU32 groupsY, tU32 inputCount, tIOpResult* const* inputs);

// Test hook: told of every dispatch DispatchBitmapShader makes (null: none). GUI thread.
struct tBmpDispatchRecord {
  const tShaderDx11* shader;
  tTexture2dDx11* target;
  tU32 groupsX, groupsY;
  tU32 samplerKey;
  tU32 inputCount;
};
typedef void (*tBmpDispatchHook)(const tBmpDispatchRecord& record, void* user);
void SetBmpDispatchHook(tBmpDispatchHook hook, void* user);

// ---------------------------------------------------------------------------------------------
// Constant blocks (slot 0)
// ---------------------------------------------------------------------------------------------

struct tBmpFillConsts {
  tF32 color[4];
};
static_assert(sizeof(tBmpFillConsts) == 16, "Fill block");

struct tBmpPerlinConsts {
  tI32 octaves;
  tI32 frequency;
  tF32 persistence;
  tF32 amplify;
  tF32 color0[4];
  tF32 color1[4];
  tI32 seed;
};
static_assert(sizeof(tBmpPerlinConsts) == 52, "Perlin block");

struct tBmpSinePlasmaConsts {
  tI32 count[2];
  tF32 shift[2];
  tF32 plasmaColor[4];
  tF32 backgroundColor[4];
};
static_assert(sizeof(tBmpSinePlasmaConsts) == 48, "Sine plasma block");

struct tBmpCellsConsts {
  tF32 color0[4];
  tF32 color1[4];
  tU32 points;  // per axis, 1..32
  tF32 regularity;
  tU32 pattern;  // 0 Stone, 1 Cobweb
  tU32 seed;
  tF32 amplify;
  tF32 gamma;
};
static_assert(sizeof(tBmpCellsConsts) == 56, "Cells block");
// The point table of "Cells" at b2: points x points entries of (x, y, 0, 1) in 0..1, row by row.
constexpr tU32 kBmpCellsMaxPoints = 32;
struct tBmpCellsTable {
  tVector4 points[kBmpCellsMaxPoints * kBmpCellsMaxPoints];
};
static_assert(sizeof(tBmpCellsTable) == 16384, "Cells point table");
// Fills the table as "Cells" does: every entry (0, 0, 0, 1), then points x points jittered
// cell centres from a Park-Miller state seeded with seed (seed + 1), r1 for x then r2 for y.
void FillBmpCellsTable(tBmpCellsTable& table, tU32 points, tF32 regularity, tU32 seed);

struct tBmpRectConsts {
  tF32 start[2];
  tF32 end[2];
  tF32 color[4];
};
static_assert(sizeof(tBmpRectConsts) == 32, "Rect block");

struct tBmpGlowConsts {
  tF32 center[2];
  tF32 radius[2];
  tF32 color[4];
  tI32 alpha;  // 0..255
  tI32 gamma;  // 0..255
};
static_assert(sizeof(tBmpGlowConsts) == 40, "Glow block");

struct tBmpMergeConsts {
  tU32 mode;  // Add, Sub, Mul, Difference, Average, Minimum, Maximum, Alpha, 1-Alpha
  tU8 zero[124];
};
static_assert(sizeof(tBmpMergeConsts) == 128, "Merge block");

struct tBmpAdjustConsts {
  tF32 brightness;
  tF32 contrast;
  tF32 gamma;
  tF32 hue;
  tF32 saturation;
};
static_assert(sizeof(tBmpAdjustConsts) == 20, "Adjust block");

struct tBmpColorConsts {
  tF32 color[4];
  tU32 mode;  // Add, Sub, Multiply, Grayscale, Invert
};
static_assert(sizeof(tBmpColorConsts) == 20, "Color block");

struct tBmpAlphaConsts {
  tU32 mode;  // this grey, 1 - this grey, input 2's grey, 1 - input 2's grey
};
static_assert(sizeof(tBmpAlphaConsts) == 4, "Alpha block");

struct tBmpPixelsConsts {
  tF32 color0[4];
  tF32 color1[4];
  tF32 percent;  // 0..100
  tI32 seed;
};
static_assert(sizeof(tBmpPixelsConsts) == 40, "Pixels block");

struct tBmpBlurConsts {
  tF32 amount[2];  // box radius in texels: Amount.x x width / 256, Amount.y x height / 256
  tF32 amplify;
};
static_assert(sizeof(tBmpBlurConsts) == 12, "Blur block");

struct tBmpTwirlConsts {
  tF32 amount[2];  // the centre, uv
  tF32 radius[2];
  tF32 strength;  // turns at the centre
};
static_assert(sizeof(tBmpTwirlConsts) == 20, "Twirl block");

struct tBmpRotoZoomConsts {
  tF32 zoom[2];
  tF32 scroll[2];
  tF32 angle;   // turns
  tU32 clampX;  // 0 or 1: bit 0 of "Clamp borders"
  tU32 clampY;  // bit 1
};
static_assert(sizeof(tBmpRotoZoomConsts) == 28, "Roto zoom block");

struct tBmpNormalsConsts {
  tF32 strength;
  tF32 intensity;
};
static_assert(sizeof(tBmpNormalsConsts) == 8, "Normals block");

struct tBmpLineConsts {
  tF32 color[4];
  tF32 start[2];
  tF32 end[2];
  tF32 thickness;  // pixels
  tF32 decay;
};
static_assert(sizeof(tBmpLineConsts) == 40, "Line block");

struct tBmpCircleConsts {
  tF32 color[4];
  tF32 position[2];
  tF32 radius;     // in widths
  tF32 thickness;  // pixels
  tF32 decay;
};
static_assert(sizeof(tBmpCircleConsts) == 36, "Circle block");

struct tBmpBumpConsts {
  tF32 ambient[4];
  tF32 diffuse[4];
  tF32 specular[4];
  tF32 position[3];
  tF32 specularAmount;
  tF32 bumpAmount;
};
static_assert(sizeof(tBmpBumpConsts) == 68, "Bump block");

struct tBmpPixelizeConsts {
  tI32 amount[2];  // block size in pixels, 1..256
};
static_assert(sizeof(tBmpPixelizeConsts) == 8, "Pixelize block");

struct tBmpDistortConsts {
  tF32 amount[2];
};
static_assert(sizeof(tBmpDistortConsts) == 8, "Distort block");

struct tBmpMultiplyConsts {
  tF32 zoom[2];
  tF32 scroll[2];
  tI32 count;       // 1..256
  tU32 mode;        // Add, Sub, Mul, Difference, Average, Minimum, Maximum
  tF32 angle;       // turns
  tF32 angleAgain;  // the same value
};
static_assert(sizeof(tBmpMultiplyConsts) == 32, "Multiply block");

// ---------------------------------------------------------------------------------------------
// Exec functions
// ---------------------------------------------------------------------------------------------

void tBmpFillOp_Exec(tIOpResult** result, tPoint size, tU32 color);
void tBmpPerlinOp_Exec(tIOpResult** result, tF32 persistence, tF32 amplify, tPoint size,
                       tI32 octaves, tI32 frequency, tI32 seed, tU32 color0, tU32 color1);
void tBmpSinePlasmaOp_Exec(tIOpResult** result, tVector2 shift, tPoint size, tPoint count,
                           tU32 plasmaColor, tU32 backgroundColor);
void tBmpCellsOp_Exec(tIOpResult** result, tF32 regularity, tF32 amplify, tF32 gamma, tPoint size,
                      tI32 points, tI32 pattern, tI32 seed, tU32 color0, tU32 color1);
void tBmpRectOp_Exec(tIOpResult** result, tVector2 rectStart, tVector2 rectEnd, tU32 color0,
                     tIOpResult* input);
void tBmpGlowOp_Exec(tIOpResult** result, tVector2 center, tVector2 radius, tI32 alpha, tI32 gamma,
                     tU32 color, tIOpResult* input);
void tBmpMergeOp_Exec(tIOpResult** result, tI32 mode, tU32 count, tIOpResult* in0, tIOpResult* in1,
                      tIOpResult* in2, tIOpResult* in3, tIOpResult* in4, tIOpResult* in5,
                      tIOpResult* in6, tIOpResult* in7);
void tBmpAdjustOp_Exec(tIOpResult** result, tF32 brightness, tF32 contrast, tF32 gamma, tF32 hue,
                       tF32 saturation, tIOpResult* input);
void tBmpColorOp_Exec(tIOpResult** result, tI32 mode, tU32 color, tIOpResult* input);
void tBmpAlphaOp_Exec(tIOpResult** result, tI32 mode, tU32 count, tIOpResult* in0, tIOpResult* in1);
void tBmpMaskOp_Exec(tIOpResult** result, tIOpResult* in0, tIOpResult* in1, tIOpResult* in2);
void tBmpPixelsOp_Exec(tIOpResult** result, tF32 percent, tI32 seed, tU32 color0, tU32 color1,
                       tIOpResult* input);
void tBmpBlurOp_Exec(tIOpResult** result, tVector2 amount, tF32 amplify, tI32 passes, tI32 mode,
                     tIOpResult* input);
void tBmpTwirlOp_Exec(tIOpResult** result, tVector2 amount, tVector2 radius, tF32 strength,
                      tIOpResult* input);
void tBmpRotoZoomOp_Exec(tIOpResult** result, tF32 angle, tVector2 zoom, tVector2 scroll,
                         tI32 clampBorders, tIOpResult* input);
void tBmpNormalsOp_Exec(tIOpResult** result, tF32 strength, tF32 intensity, tIOpResult* input);
void tBmpLineOp_Exec(tIOpResult** result, tVector2 start, tVector2 end, tF32 thickness, tF32 decay,
                     tU32 color, tIOpResult* input);
void tBmpCircleOp_Exec(tIOpResult** result, tVector2 position, tF32 radius, tF32 thickness,
                       tF32 decay, tU32 color, tIOpResult* input);
void tBmpBumpOp_Exec(tIOpResult** result, const tF32* position, tF32 specularAmount,
                     tF32 bumpAmount, tU32 ambient, tU32 diffuse, tU32 specular, tIOpResult* in0,
                     tIOpResult* in1);
void tBmpPixelizeOp_Exec(tIOpResult** result, tPoint amount, tIOpResult* input);
void tBmpDistortOp_Exec(tIOpResult** result, tVector2 amount, tIOpResult* in0, tIOpResult* in1);
// The input read back with the text drawn into it (bitmaptext.cpp): lengths are fractions of
// the input's width W or height H truncated to pixels (character height H x size, width
// W x stretch with 0 the face's own, line advance H x leading, extra advance W x kerning after
// every character, the start at W x position.x, H x position.y). Bytes are Latin-1
// characters, each measured and drawn at its own cell top-left, clipped to the part of the
// bitmap right of and below it; a line feed goes back to the start x one line advance lower.
// Flags: bit 0 bold, 1 italic, 2 underline. Alpha stays the input's. One upload per run.
void tBmpTextOp_Exec(tIOpResult** result, tVector2 position, tF32 size, tF32 stretch, tF32 leading,
                     tF32 kerning, tI32 flags, tU32 color, const char* font, const char* text,
                     tIOpResult* input);
void tBmpMultiplyOp_Exec(tIOpResult** result, tF32 angle, tVector2 zoom, tVector2 scroll,
                         tI32 count, tI32 mode, tI32 clampBorders, tIOpResult* input);
