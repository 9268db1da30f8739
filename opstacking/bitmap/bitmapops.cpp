// The bitmap operators: the result's get-or-create, the one dispatch path and the exec functions.
//
// Index of this file:
//   1. Helpers      parameter clamping, colours, shader lookup
//   2. Results      tBmpOpResult::GetOrCreate and GetOrCreateForInputs
//   3. Dispatch     DispatchBitmapShader and its test hook
//   4. Generators   Fill, Perlin, Sine plasma, Cells
//   5. Filters      Rect, Glow, Adjust, Color, Pixels, Normals, Line, Circle, Pixelize
//   6. Distortions  Twirl, Roto zoom, Multiply
//   7. Combiners    Merge, Alpha, Mask, Bump, Distort
//   8. Blur         two passes per iteration over the blur result's two textures

#include "opstacking/bitmap/bitmapops.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "shaders/embedded.hpp"
#include "system/log.hpp"
#include "system/memory.hpp"
#include "system/random.hpp"

// ---------------------------------------------------------------------------------------------
// 1. Helpers
// ---------------------------------------------------------------------------------------------

namespace {

// The descriptor ranges of the parameters the execs clamp (a project file may hold anything).
constexpr tI32 kMaxBitmapSize = 16384;

// Expects lo <= hi. Values outside go to the nearer end; they do not wrap.
tI32 ClampInt(tI32 v, tI32 lo, tI32 hi) { return v < lo ? lo : v > hi ? hi : v; }
// Zero and negative sizes become 1, so a generator's texture has at least one pixel on each side
// and its dispatch at least one group.
tU32 ClampSize(tI32 v) { return tU32(ClampInt(v, 1, kMaxBitmapSize)); }
// Floats that are not finite reach the shaders as 0.
tF32 Finite(tF32 v) { return std::isfinite(v) ? v : 0.0f; }

// The lowest byte goes to out[0], and out must have room for four floats. The factor is about 1 /
// 255, so 0xff0000ff gives 1, 0, 0, 1.
void UnpackColor(tU32 packed, tF32* out) {
  for (tU32 i = 0; i < 4; i++) out[i] = tF32((packed >> (8 * i)) & 0xffu) * 0.003921569f;
}

void SetPair(tF32* out, tVector2 v) {
  out[0] = Finite(v.x);
  out[1] = Finite(v.y);
}

// Should this yield null, DispatchBitmapShader returns before drawing, after the result has been
// created and sized.
tShaderDx11* Shader(const unsigned char* blob, tU32 size, const char* name) {
  return g_graphics->LoadComputeShader(blob, size, name);
}

// The cast is unchecked, so each input wired to these operators must be a bitmap result. Null
// stands both for a missing input and for one without a texture, and callers treat the two alike.
tTexture2dDx11* TextureOf(tIOpResult* input) {
  return input ? static_cast<tBmpOpResult*>(input)->texture : nullptr;
}

// The result in the slot, created without a texture when the slot is empty.
tBmpOpResult* SlotResult(tIOpResult** slot) {
  return tGetOrCreateOpResult<tBmpOpResult>(slot, "bitmapops", __LINE__);
}

// A filter with one input: its texture is the source, and the result takes its size. An input
// without a texture (the device could not make it) leaves the result without one as well.
void DispatchFilter(tShaderDx11* shader, tIOpResult** result, const void* consts, tU32 size,
                    tIOpResult* input, tU32 samplerKey = kBmpSamplerClamp) {
  if (!TextureOf(input)) {
    // Dropping the old image keeps later operators from reading a stale one. A filter fed by this
    // result then takes the same branch, so the gap passes down the chain.
    SlotResult(result)->ReleaseData();
    return;
  }
  DispatchBitmapShader(shader, result, consts, size, TextureOf(input), nullptr, samplerKey, nullptr,
                       0, 0, 0, nullptr);
}

// There is one hook for the whole process, and null turns it off. It runs after a dispatch has
// been issued, not when DispatchBitmapShader returns early.
tBmpDispatchHook g_dispatchHook = nullptr;
void* g_dispatchHookUser = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. Results
// ---------------------------------------------------------------------------------------------

bool tBmpOpResult::EnsureTexture(tTexture2dDx11*& t, tU32 width, tU32 height) {
  // With a matching size the texture and its old pixels are kept, so the shader that follows has
  // to write the whole image.
  if (t && t->width == width && t->height == height) return true;
  // The old texture goes before the new one is requested, so the two need not exist together. The
  // reference is then overwritten even on failure, which leaves the caller with null instead of a
  // removed texture.
  if (t) g_graphics->RemoveTexture2d(t);
  // The unordered flag is needed because DispatchBitmapShader binds the texture as a compute
  // shader's output view.
  t = g_graphics->TryAddTexture2d(width, height, tTexture_NoMips | tTexture_Unordered,
                                  tTexFormat_RGBA8);
  if (t) return true;
  char line[128];
  snprintf(line, sizeof line, "Bitmap: the device cannot create a %u x %u texture", width, height);
  tWriteLog(line);
  return false;
}

// The result comes back even when the texture could not be made, so a null texture is the sign of
// failure. Generators ignore the return value, because DispatchBitmapShader finds the same result
// through the slot.
tBmpOpResult* tBmpOpResult::GetOrCreate(tIOpResult** slot, tU32 width, tU32 height) {
  tBmpOpResult* r = SlotResult(slot);
  EnsureTexture(r->texture, width, height);
  return r;
}

tBmpOpResult* tBmpOpResult::GetOrCreateForInputs(tIOpResult** slot, tU32 count,
                                                 tIOpResult* const* inputs) {
  // Width and height are minimised separately, so the size may match no single input: 256 x 64
  // with 128 x 128 gives 128 x 64.
  tU32 width = 0, height = 0;
  bool complete = count > 0;
  for (tU32 i = 0; i < count && complete; i++) {
    const tTexture2dDx11* t = TextureOf(inputs[i]);
    // One input without a texture is enough to give up. The result is then emptied below instead
    // of keeping an image made from other inputs.
    complete = t != nullptr;
    if (!complete) break;
    if (!width || t->width < width) width = t->width;
    if (!height || t->height < height) height = t->height;
  }
  if (complete) return GetOrCreate(slot, width, height);
  tBmpOpResult* r = SlotResult(slot);
  r->ReleaseData();
  return r;
}

// ---------------------------------------------------------------------------------------------
// 3. Dispatch
// ---------------------------------------------------------------------------------------------

void SetBmpDispatchHook(tBmpDispatchHook hook, void* user) {
  g_dispatchHook = hook;
  g_dispatchHookUser = user;
}

// Picks the texture to write, binds constants and inputs, and dispatches. An explicit target wins
// over the slot's texture, and a source wins over the input list for both size and binding. With
// neither source nor inputs the slot's texture is used as it is, so generators must size it
// beforehand. The constants are read through the caller's pointer, which must stay valid until
// this returns.
void DispatchBitmapShader(tShaderDx11* shader, tIOpResult** slot, const void* constants,
                          tU32 constantsSize, tTexture2dDx11* source, tTexture2dDx11* target,
                          tU32 samplerKey, tIConstBufferDx11* extraConstants, tU32 groupsX,
                          tU32 groupsY, tU32 inputCount, tIOpResult* const* inputs) {
  tBmpOpResult* result = nullptr;
  if (slot) {
    if (source)
      result = tBmpOpResult::GetOrCreate(slot, source->width, source->height);
    else if (inputCount)
      result = tBmpOpResult::GetOrCreateForInputs(slot, inputCount, inputs);
    else
      result = SlotResult(slot);
  }
  tTexture2dDx11* written = target ? target : result ? result->texture : nullptr;
  // Covers a failed texture, an emptied result, a null shader, and a call with neither slot nor
  // target. The hook is not told of such a call.
  if (!written || !shader) return;
  // This matters when a target is given without a slot, since the input check in
  // GetOrCreateForInputs has not run then.
  for (tU32 i = 0; !source && i < inputCount; i++)
    if (!TextureOf(inputs[i])) return;

  tRawConstBufferDx11<tStage_Compute> block;
  block.data = constants;
  block.size = constantsSize;
  // The shader receives the input count in buffer 1, apart from the operator's own constants in
  // buffer 0, so operators need no count field in their blocks.
  tConstBufferDx11<tU32, tStage_Compute> count;
  count.consts = inputCount;

  tRenderState& s = g_graphics->FreshRenderState();
  // An operator without parameters, such as the mask, passes size 0 and gets no buffer here.
  s.constantBuffers[0] = constantsSize ? &block : nullptr;
  s.constantBuffers[1] = &count;
  s.constantBuffers[2] = extraConstants;
  s.unorderedViews[0] = written;
  s.samplers[0] = samplerKey;
  s.computeShader = shader;
  if (source) {
    s.textures[0] = source;
  } else {
    // At most 16 inputs are bound, in list order, so an input's position decides its texture slot.
    for (tU32 i = 0; i < inputCount && i < 16; i++) s.textures[i] = TextureOf(inputs[i]);
  }
  // Sizes are whole pixels, so the group counts never see a parameter's NaN.
  if (!groupsX) groupsX = tU32(std::ceil(tF32(written->width) * 0.125f));
  // Zero asks for one group per started eight pixels: a height of 100 gives ceil(12.5) = 13
  // groups. Rounding down would leave the last four rows without a group. The blur passes its own
  // counts.
  if (!groupsY) groupsY = tU32(std::ceil(tF32(written->height) * 0.125f));
  g_graphics->ApplyRenderState();
  g_graphics->Dispatch(groupsX, groupsY);
  // block and count are locals and the state points at them, so the state is started afresh before
  // they go out of scope.
  g_graphics->FreshRenderState();
  if (g_dispatchHook) {
    tBmpDispatchRecord record = {shader, written, groupsX, groupsY, samplerKey, inputCount};
    g_dispatchHook(record, g_dispatchHookUser);
  }
}

// ---------------------------------------------------------------------------------------------
// 4. Generators
// ---------------------------------------------------------------------------------------------

void tBmpFillOp_Exec(tIOpResult** result, tPoint size, tU32 color) {
  tBmpFillConsts c;
  UnpackColor(color, c.color);
  // This has to come before the dispatch, which neither sizes nor creates a texture when it gets
  // no source and no inputs.
  tBmpOpResult::GetOrCreate(result, ClampSize(size.x), ClampSize(size.y));
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_fill)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, 0, nullptr);
}

void tBmpPerlinOp_Exec(tIOpResult** result, tF32 persistence, tF32 amplify, tPoint size,
                       tI32 octaves, tI32 frequency, tI32 seed, tU32 color0, tU32 color1) {
  tBmpPerlinConsts c;
  // Integers are held to their ranges, while the float parameters below are merely made finite and
  // otherwise pass through as given. An octave count of 0 becomes 1, and 50 becomes 10.
  c.octaves = ClampInt(octaves, 1, 10);
  c.frequency = ClampInt(frequency, 1, 8);
  c.persistence = Finite(persistence);
  c.amplify = Finite(amplify);
  UnpackColor(color0, c.color0);
  UnpackColor(color1, c.color1);
  c.seed = ClampInt(seed, 0, 65535);
  tBmpOpResult::GetOrCreate(result, ClampSize(size.x), ClampSize(size.y));
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_perlin)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, 0, nullptr);
}

void tBmpSinePlasmaOp_Exec(tIOpResult** result, tVector2 shift, tPoint size, tPoint count,
                           tU32 plasmaColor, tU32 backgroundColor) {
  tBmpSinePlasmaConsts c;
  // A count of 0 or less becomes 1, so the shader does not receive zero waves on either axis.
  c.count[0] = ClampInt(count.x, 1, 65535);
  c.count[1] = ClampInt(count.y, 1, 65535);
  SetPair(c.shift, shift);
  UnpackColor(plasmaColor, c.plasmaColor);
  UnpackColor(backgroundColor, c.backgroundColor);
  tBmpOpResult::GetOrCreate(result, ClampSize(size.x), ClampSize(size.y));
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_sineplasma)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, 0, nullptr);
}

// Places one point in each cell of a points x points grid over the unit square, moved from the
// cell's centre by a random amount. points must not exceed kBmpCellsMaxPoints, or the index would
// run past the table.
void FillBmpCellsTable(tBmpCellsTable& table, tU32 points, tF32 regularity, tU32 seed) {
  // Entries beyond points * points keep this value, so the buffer has no undefined contents.
  for (tVector4& p : table.points) p = tVector4(0, 0, 0, 1);
  tRandom random(seed);
  // Regularity 1 removes the jitter and leaves exact cell centres; 0 lets a point move by up to
  // half a cell each way.
  const tF32 jitter = 1.0f - regularity;
  const tF32 n = tF32(points);
  for (tU32 j = 0; j < points; j++) {
    for (tU32 k = 0; k < points; k++) {
      // The draws go row by row, x before y, and are made even when the jitter is 0. Changing
      // their order or number would change the picture a given seed produces.
      const tF32 r1 = tF32(random.Next()) * (1.0f / 2147483648.0f);
      const tF32 r2 = tF32(random.Next()) * (1.0f / 2147483648.0f);
      tVector4& p = table.points[j * points + k];
      // With 4 points and no jitter, column 1 lands at 1.5 / 4 = 0.375. With full jitter and r1 =
      // 0.25 it lands at 1.25 / 4 = 0.3125.
      p.x = ((r1 - 0.5f) * jitter + tF32(k) + 0.5f) / n;
      p.y = ((r2 - 0.5f) * jitter + tF32(j) + 0.5f) / n;
    }
  }
}

void tBmpCellsOp_Exec(tIOpResult** result, tF32 regularity, tF32 amplify, tF32 gamma, tPoint size,
                      tI32 points, tI32 pattern, tI32 seed, tU32 color0, tU32 color1) {
  tBmpCellsConsts c;
  UnpackColor(color0, c.color0);
  UnpackColor(color1, c.color1);
  // "Points" allows 40 but the table holds 32 x 32.
  c.points = tU32(ClampInt(points, 1, tI32(kBmpCellsMaxPoints)));
  // Finite comes first because NaN fails both comparisons and would slip through the clamp. A NaN
  // therefore counts as regularity 0, the full jitter.
  regularity = Finite(regularity);
  c.regularity = regularity < 0 ? 0 : regularity > 1 ? 1 : regularity;
  c.pattern = tU32(ClampInt(pattern, 0, 1));
  c.seed = tU32(ClampInt(seed, 0, 65535));
  c.amplify = Finite(amplify);
  c.gamma = Finite(gamma);
  tConstBufferDx11<tBmpCellsTable, tStage_Compute> table;
  // The table is built from the clamped values in c, not the raw parameters, so it agrees with
  // what the shader reads and stays within its bounds.
  FillBmpCellsTable(table.consts, c.points, c.regularity, c.seed);
  tBmpOpResult::GetOrCreate(result, ClampSize(size.x), ClampSize(size.y));
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_cells)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, &table, 0, 0, 0, nullptr);
}

// ---------------------------------------------------------------------------------------------
// 5. Filters
// ---------------------------------------------------------------------------------------------

void tBmpRectOp_Exec(tIOpResult** result, tVector2 rectStart, tVector2 rectEnd, tU32 color0,
                     tIOpResult* input) {
  tBmpRectConsts c;
  // The corners go on in the order given; start is not swapped with end when it lies beyond it.
  SetPair(c.start, rectStart);
  SetPair(c.end, rectEnd);
  UnpackColor(color0, c.color);
  DispatchFilter(Shader(tSHADER(cs_bmp_rect)), result, &c, sizeof c, input);
}

void tBmpGlowOp_Exec(tIOpResult** result, tVector2 center, tVector2 radius, tI32 alpha, tI32 gamma,
                     tU32 color, tIOpResult* input) {
  tBmpGlowConsts c;
  SetPair(c.center, center);
  SetPair(c.radius, radius);
  UnpackColor(color, c.color);
  // Both stay on the 0 to 255 scale here, unlike the colour, which UnpackColor has brought to 0 to
  // 1.
  c.alpha = ClampInt(alpha, 0, 255);
  c.gamma = ClampInt(gamma, 0, 255);
  DispatchFilter(Shader(tSHADER(cs_bmp_glow)), result, &c, sizeof c, input);
}

void tBmpAdjustOp_Exec(tIOpResult** result, tF32 brightness, tF32 contrast, tF32 gamma, tF32 hue,
                       tF32 saturation, tIOpResult* input) {
  // The initialiser is positional, so its order must follow the field order of tBmpAdjustConsts.
  tBmpAdjustConsts c = {Finite(brightness), Finite(contrast), Finite(gamma), Finite(hue),
                        Finite(saturation)};
  DispatchFilter(Shader(tSHADER(cs_bmp_adjust)), result, &c, sizeof c, input);
}

void tBmpColorOp_Exec(tIOpResult** result, tI32 mode, tU32 color, tIOpResult* input) {
  tBmpColorConsts c;
  UnpackColor(color, c.color);
  // Clamping before the cast matters: -1 becomes mode 0, whereas a bare cast would turn it into a
  // huge unsigned number. Modes above 4 act as 4.
  c.mode = tU32(ClampInt(mode, 0, 4));
  DispatchFilter(Shader(tSHADER(cs_bmp_color)), result, &c, sizeof c, input);
}

void tBmpPixelsOp_Exec(tIOpResult** result, tF32 percent, tI32 seed, tU32 color0, tU32 color1,
                       tIOpResult* input) {
  tBmpPixelsConsts c;
  UnpackColor(color0, c.color0);
  UnpackColor(color1, c.color1);
  // The percentage is not limited to a range here; the shader gets any finite value as it is.
  c.percent = Finite(percent);
  c.seed = ClampInt(seed, 0, 65535);
  DispatchFilter(Shader(tSHADER(cs_bmp_pixels)), result, &c, sizeof c, input);
}

void tBmpNormalsOp_Exec(tIOpResult** result, tF32 strength, tF32 intensity, tIOpResult* input) {
  tBmpNormalsConsts c = {Finite(strength), Finite(intensity)};
  DispatchFilter(Shader(tSHADER(cs_bmp_normals)), result, &c, sizeof c, input);
}

void tBmpLineOp_Exec(tIOpResult** result, tVector2 start, tVector2 end, tF32 thickness, tF32 decay,
                     tU32 color, tIOpResult* input) {
  tBmpLineConsts c;
  UnpackColor(color, c.color);
  SetPair(c.start, start);
  SetPair(c.end, end);
  c.thickness = Finite(thickness);
  c.decay = Finite(decay);
  DispatchFilter(Shader(tSHADER(cs_bmp_line)), result, &c, sizeof c, input);
}

void tBmpCircleOp_Exec(tIOpResult** result, tVector2 position, tF32 radius, tF32 thickness,
                       tF32 decay, tU32 color, tIOpResult* input) {
  tBmpCircleConsts c;
  UnpackColor(color, c.color);
  SetPair(c.position, position);
  c.radius = Finite(radius);
  c.thickness = Finite(thickness);
  c.decay = Finite(decay);
  DispatchFilter(Shader(tSHADER(cs_bmp_circle)), result, &c, sizeof c, input);
}

void tBmpPixelizeOp_Exec(tIOpResult** result, tPoint amount, tIOpResult* input) {
  // An amount of 0 is raised to 1, so the shader does not receive a zero block size.
  tBmpPixelizeConsts c = {{ClampInt(amount.x, 1, 256), ClampInt(amount.y, 1, 256)}};
  DispatchFilter(Shader(tSHADER(cs_bmp_pixelize)), result, &c, sizeof c, input);
}

// ---------------------------------------------------------------------------------------------
// 6. Distortions
// ---------------------------------------------------------------------------------------------

void tBmpTwirlOp_Exec(tIOpResult** result, tVector2 amount, tVector2 radius, tF32 strength,
                      tIOpResult* input) {
  tBmpTwirlConsts c;
  SetPair(c.amount, amount);
  SetPair(c.radius, radius);
  c.strength = Finite(strength);
  DispatchFilter(Shader(tSHADER(cs_bmp_twirl)), result, &c, sizeof c, input);
}

void tBmpRotoZoomOp_Exec(tIOpResult** result, tF32 angle, tVector2 zoom, tVector2 scroll,
                         tI32 clampBorders, tIOpResult* input) {
  tBmpRotoZoomConsts c;
  SetPair(c.zoom, zoom);
  SetPair(c.scroll, scroll);
  c.angle = Finite(angle);
  // Bit 0 stands for x and bit 1 for y: 2 clamps y alone and 3 clamps both. The same parameter
  // also picks the sampler below, so flags and sampler have to stay in step.
  c.clampX = tU32(clampBorders) & 1u;
  c.clampY = (tU32(clampBorders) >> 1) & 1u;
  DispatchFilter(Shader(tSHADER(cs_bmp_rotzoom)), result, &c, sizeof c, input,
                 BmpClampBordersSampler(tU32(clampBorders)));
}

void tBmpMultiplyOp_Exec(tIOpResult** result, tF32 angle, tVector2 zoom, tVector2 scroll,
                         tI32 count, tI32 mode, tI32 clampBorders, tIOpResult* input) {
  tBmpMultiplyConsts c;
  SetPair(c.zoom, zoom);
  SetPair(c.scroll, scroll);
  c.count = ClampInt(count, 1, 256);
  c.mode = tU32(ClampInt(mode, 0, 6));
  c.angle = Finite(angle);
  // The block carries the angle twice. Copying the cleaned value keeps both equal, also when the
  // parameter was not finite and became 0.
  c.angleAgain = c.angle;
  // Here the border choice travels in the sampler alone; this function sets no clamp flags in the
  // constants, unlike the roto zoom.
  DispatchFilter(Shader(tSHADER(cs_bmp_multiply)), result, &c, sizeof c, input,
                 BmpClampBordersSampler(tU32(clampBorders)));
}

// ---------------------------------------------------------------------------------------------
// 7. Combiners
// ---------------------------------------------------------------------------------------------

void tBmpMergeOp_Exec(tIOpResult** result, tI32 mode, tU32 count, tIOpResult* in0, tIOpResult* in1,
                      tIOpResult* in2, tIOpResult* in3, tIOpResult* in4, tIOpResult* in5,
                      tIOpResult* in6, tIOpResult* in7) {
  tBmpMergeConsts c;
  // mode is the one field set afterwards, so the rest of the block reaches the shader as zeros
  // instead of stack contents.
  memset(&c, 0, sizeof c);
  c.mode = tU32(ClampInt(mode, 0, 8));
  // Only the first count inputs were handed over; the rest are not read.
  tIOpResult* all[8] = {in0, in1, in2, in3, in4, in5, in6, in7};
  tIOpResult* inputs[8] = {};
  // The cap keeps the copy within the two arrays of eight. A null among the first count inputs
  // still counts as missing and empties the whole result.
  if (count > 8) count = 8;
  for (tU32 i = 0; i < count; i++) inputs[i] = all[i];
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_merge)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, count, inputs);
}

void tBmpAlphaOp_Exec(tIOpResult** result, tI32 mode, tU32 count, tIOpResult* in0,
                      tIOpResult* in1) {
  tBmpAlphaConsts c = {tU32(ClampInt(mode, 0, 3))};
  if (count > 2) count = 2;
  // With a count of 1 the second input is ignored even if it is set, and the result takes the size
  // of in0 alone.
  tIOpResult* inputs[2] = {in0, count > 1 ? in1 : nullptr};
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_alpha)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, count, inputs);
}

void tBmpMaskOp_Exec(tIOpResult** result, tIOpResult* in0, tIOpResult* in1, tIOpResult* in2) {
  tIOpResult* inputs[3] = {in0, in1, in2};
  // All three inputs are required; if one has no texture, the result is emptied. Its size is the
  // smallest width and the smallest height among them.
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_mask)), result, nullptr, 0, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, 3, inputs);
}

void tBmpBumpOp_Exec(tIOpResult** result, const tF32* position, tF32 specularAmount,
                     tF32 bumpAmount, tU32 ambient, tU32 diffuse, tU32 specular, tIOpResult* in0,
                     tIOpResult* in1) {
  tBmpBumpConsts c;
  UnpackColor(ambient, c.ambient);
  UnpackColor(diffuse, c.diffuse);
  UnpackColor(specular, c.specular);
  // position must point at three floats; it is read without a null check.
  for (tU32 i = 0; i < 3; i++) c.position[i] = Finite(position[i]);
  c.specularAmount = Finite(specularAmount);
  c.bumpAmount = Finite(bumpAmount);
  tIOpResult* inputs[2] = {in0, in1};
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_bump)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerClamp, nullptr, 0, 0, 2, inputs);
}

void tBmpDistortOp_Exec(tIOpResult** result, tVector2 amount, tIOpResult* in0, tIOpResult* in1) {
  tBmpDistortConsts c;
  SetPair(c.amount, amount);
  tIOpResult* inputs[2] = {in0, in1};
  // The wrap sampler makes a lookup pushed past one edge continue from the opposite edge, where
  // the other combiners clamp.
  DispatchBitmapShader(Shader(tSHADER(cs_bmp_distort)), result, &c, sizeof c, nullptr, nullptr,
                       kBmpSamplerWrap, nullptr, 0, 0, 2, inputs);
}

// ---------------------------------------------------------------------------------------------
// 8. Blur
// ---------------------------------------------------------------------------------------------

void tBmpBlurOp_Exec(tIOpResult** result, tVector2 amount, tF32 amplify, tI32 passes, tI32 mode,
                     tIOpResult* input) {
  // The blur keeps its own result type for the second texture. It sizes both textures itself and
  // dispatches with explicit targets and a null slot, so DispatchBitmapShader does not touch the
  // result.
  tBmpBlurOpResult* r = tGetOrCreateOpResult<tBmpBlurOpResult>(result, "bitmapops", __LINE__);
  tTexture2dDx11* in = TextureOf(input);
  // Both textures are checked against the input: the budgets release only the first, so the
  // second may still have an older size.
  if (!in || !tBmpOpResult::EnsureTexture(r->texture, in->width, in->height) ||
      !tBmpOpResult::EnsureTexture(r->tempTexture, in->width, in->height)) {
    // If either texture fails, both are given up, so that no half-prepared result or old image is
    // left to be read.
    r->ReleaseData();
    if (r->tempTexture) g_graphics->RemoveTexture2d(r->tempTexture);
    return;
  }
  const tU32 w = in->width, h = in->height;
  // The amount is relative to a 256 pixel image, so the blur looks alike at each resolution: 4
  // stays 4 at a width of 256 and becomes 8 at 512.
  tBmpBlurConsts c = {{Finite(amount.x) * tF32(w) / 256.0f, Finite(amount.y) * tF32(h) / 256.0f},
                      Finite(amplify)};
  // Indexed by mode: 0 wraps, 1 clamps and 2 mirrors at the border.
  const tU32 samplers[3] = {kBmpSamplerWrap, kBmpSamplerClamp, kBmpSamplerMirror};
  const tU32 sampler = samplers[ClampInt(mode, 0, 2)];
  tShaderDx11* horizontal = Shader(tSHADER(cs_bmp_hblur));
  tShaderDx11* vertical = Shader(tSHADER(cs_bmp_vblur));
  // The parameter counts extra passes, so 0 still blurs once and 9 blurs ten times.
  const tI32 iterations = ClampInt(passes, 0, 9) + 1;
  for (tI32 i = 0; i < iterations; i++) {
    // The first round reads the input and later rounds read the previous round's output. Going
    // through tempTexture means a pass does not read the texture it writes, and the input stays
    // unchanged. The group counts 1 and h give one group per row.
    DispatchBitmapShader(horizontal, nullptr, &c, sizeof c, i == 0 ? in : r->texture,
                         r->tempTexture, sampler, nullptr, 1, h, 0, nullptr);
    // Writes back to r->texture, so the finished image ends there after any number of rounds. The
    // counts w and 1 give one group per column.
    DispatchBitmapShader(vertical, nullptr, &c, sizeof c, r->tempTexture, r->texture, sampler,
                         nullptr, w, 1, 0, nullptr);
  }
}
