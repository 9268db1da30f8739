// The descriptor table's exec entries and constant blocks of the bitmap family; the blur, the
// distortions, the drawing filters and the two-input combiners on llvmpipe (passes, samplers
// and textures of the blur, every shader against its CPU reference, also with parameters of 0
// and NaN); and the family run through stack processing and the budgets.

#include <cstring>
#include <limits>

#include "bitmap_fixture.hpp"
#include "gpu_doc_fixture.hpp"
#include "opstacking/opexec.hpp"
#include "shaders/embedded.hpp"
#include "tests/support/demo_doc_fixture.hpp"

namespace {

using tBmpRef::Address;
using tBmpRef::Image;
using tBmpRef::Px;

// Side of the square sources. The Multiply rows rely on this value: a scroll of 0.5 + 3 / 64 moves
// a copy by exactly three texels, so another size would put their samples between texels.
constexpr tU32 kSize = 64;
// Goes to the execs as it is, while the reference constants get 0 in its place. A matching row
// therefore proves that the exec itself replaced the bad value before the shader ran.
const tF32 kNaN = std::numeric_limits<tF32>::quiet_NaN();

// The table checks the signatures when it compiles; this checks each entry names its function.
TEST(BitmapOpTable, ExecEntriesHoldTheirFunctions) {
  // Holds 23 names, as many as the table entries 0 to 22 that the second loop goes through.
  // Addresses are compared because two execs with the same parameter list could be swapped and
  // still compile.
  const struct {
    const char* name;
    const tOpExecFunc* func;
  } entries[] = {
      {"Fill", tOpExecAddress<&tBmpFillOp_Exec>()},
      {"Perlin", tOpExecAddress<&tBmpPerlinOp_Exec>()},
      {"Sine plasma", tOpExecAddress<&tBmpSinePlasmaOp_Exec>()},
      {"Cells", tOpExecAddress<&tBmpCellsOp_Exec>()},
      {"Rect", tOpExecAddress<&tBmpRectOp_Exec>()},
      {"Glow", tOpExecAddress<&tBmpGlowOp_Exec>()},
      {"Merge", tOpExecAddress<&tBmpMergeOp_Exec>()},
      {"Adjust", tOpExecAddress<&tBmpAdjustOp_Exec>()},
      {"Color", tOpExecAddress<&tBmpColorOp_Exec>()},
      {"Alpha", tOpExecAddress<&tBmpAlphaOp_Exec>()},
      {"Mask", tOpExecAddress<&tBmpMaskOp_Exec>()},
      {"Pixels", tOpExecAddress<&tBmpPixelsOp_Exec>()},
      {"Blur", tOpExecAddress<&tBmpBlurOp_Exec>()},
      {"Twirl", tOpExecAddress<&tBmpTwirlOp_Exec>()},
      {"Roto zoom", tOpExecAddress<&tBmpRotoZoomOp_Exec>()},
      {"Normals", tOpExecAddress<&tBmpNormalsOp_Exec>()},
      {"Line", tOpExecAddress<&tBmpLineOp_Exec>()},
      {"Circle", tOpExecAddress<&tBmpCircleOp_Exec>()},
      {"Bump", tOpExecAddress<&tBmpBumpOp_Exec>()},
      {"Pixelize", tOpExecAddress<&tBmpPixelizeOp_Exec>()},
      {"Distort", tOpExecAddress<&tBmpDistortOp_Exec>()},
      {"Multiply", tOpExecAddress<&tBmpMultiplyOp_Exec>()},
      {"Text", tOpExecAddress<&tBmpTextOp_Exec>()},
  };
  for (const auto& e : entries) {
    const tOpDescriptor* d = FindOpDescriptor("Bitmap", e.name);
    // An assert, since the next line dereferences the descriptor; a renamed operator ends the test
    // here with its name instead of crashing.
    ASSERT_NE(d, nullptr) << e.name;
    EXPECT_EQ(d->execFunc, e.func) << e.name;
  }
  // Every operator of the bitmap family (table entries 0 to 22) has its exec.
  for (const tOpDescriptor& d : g_opDescriptors) {
    // The loop sees the whole table, so operators of other classes, and bitmap entries beyond
    // index 22, are skipped by class name and index.
    if (strcmp(d.opClass, "Bitmap") != 0 || GetOpDescriptorIndex(&d) > 22) continue;
    EXPECT_FALSE(IsOpExecMissing(d)) << d.name;
  }
}

TEST(BitmapOpTable, ConstantBlocksKeepTheirOffsets) {
  // Direct3D packs constants into 16-byte registers and lets no vector cross a register boundary,
  // so a moved field would feed the shader wrong values without any compile error. In the Bump
  // block three colours fill bytes 0 to 47, the 12-byte position follows at 48, the specular
  // amount completes that register at 60 and the bump amount opens the next one at 64.
  const struct {
    const char* name;
    size_t offset, expected;
  } fields[] = {
      {"Perlin seed", offsetof(tBmpPerlinConsts, seed), 48},
      {"Perlin color 1", offsetof(tBmpPerlinConsts, color1), 32},
      {"Sine plasma shift", offsetof(tBmpSinePlasmaConsts, shift), 8},
      {"Sine plasma background", offsetof(tBmpSinePlasmaConsts, backgroundColor), 32},
      {"Cells points", offsetof(tBmpCellsConsts, points), 32},
      {"Cells pattern", offsetof(tBmpCellsConsts, pattern), 40},
      {"Cells gamma", offsetof(tBmpCellsConsts, gamma), 52},
      {"Rect color", offsetof(tBmpRectConsts, color), 16},
      {"Glow alpha", offsetof(tBmpGlowConsts, alpha), 32},
      {"Glow gamma", offsetof(tBmpGlowConsts, gamma), 36},
      {"Adjust saturation", offsetof(tBmpAdjustConsts, saturation), 16},
      {"Color mode", offsetof(tBmpColorConsts, mode), 16},
      {"Pixels percent", offsetof(tBmpPixelsConsts, percent), 32},
      {"Pixels seed", offsetof(tBmpPixelsConsts, seed), 36},
      {"Blur amplify", offsetof(tBmpBlurConsts, amplify), 8},
      {"Twirl strength", offsetof(tBmpTwirlConsts, strength), 16},
      {"Roto zoom angle", offsetof(tBmpRotoZoomConsts, angle), 16},
      {"Roto zoom clamp Y", offsetof(tBmpRotoZoomConsts, clampY), 24},
      {"Line start", offsetof(tBmpLineConsts, start), 16},
      {"Line decay", offsetof(tBmpLineConsts, decay), 36},
      {"Circle radius", offsetof(tBmpCircleConsts, radius), 24},
      {"Circle decay", offsetof(tBmpCircleConsts, decay), 32},
      {"Bump position", offsetof(tBmpBumpConsts, position), 48},
      {"Bump specular amount", offsetof(tBmpBumpConsts, specularAmount), 60},
      {"Bump amount", offsetof(tBmpBumpConsts, bumpAmount), 64},
      {"Multiply count", offsetof(tBmpMultiplyConsts, count), 16},
      {"Multiply angle again", offsetof(tBmpMultiplyConsts, angleAgain), 28},
  };
  for (const auto& f : fields) EXPECT_EQ(f.offset, f.expected) << f.name;
}

// ---- Blur

class BlurTest : public BitmapOpTest {
 protected:
  // Compares shader pointers, so it depends on LoadComputeShader returning, for the same blob, the
  // object that the exec dispatched. The tSHADER macro supplies all three arguments at the call
  // sites.
  int Count(const unsigned char* blob, tU32 size, const char* name) {
    const tShaderDx11* s = g_graphics->LoadComputeShader(blob, size, name);
    int n = 0;
    for (const tBmpDispatchRecord& r : dispatches) n += r.shader == s;
    return n;
  }
  // An unchecked downcast that gives access to tempTexture. Pass it only results made by
  // tBmpBlurOp_Exec; another bitmap result has no such member.
  static tBmpBlurOpResult* Blur(tIOpResult* r) { return static_cast<tBmpBlurOpResult*>(r); }
};

TEST_F(BlurTest, EachPassesItemRunsThatManyIterationsOfBothPasses) {
  tIOpResult* in = Input(Gradient(40, 24));
  // The item is a zero-based menu index, so 0, 4 and 9 mean 1, 5 and 10 iterations, which is 2, 10
  // and 20 dispatches.
  for (tI32 item : {0, 4, 9}) {
    tIOpResult** slot = Slot();
    dispatches.clear();
    tBmpBlurOp_Exec(slot, tVector2(3, 3), 1.0f, item, 1, in);
    EXPECT_EQ(Count(tSHADER(cs_bmp_hblur)), item + 1);
    EXPECT_EQ(Count(tSHADER(cs_bmp_vblur)), item + 1);
    ASSERT_EQ(dispatches.size(), size_t(2 * (item + 1)));
    tBmpBlurOpResult* r = Blur(*slot);
    // The passes alternate: each even dispatch blurs along the rows into tempTexture, each odd one
    // along the columns into texture. The order matters because the last write has to land in
    // texture, the one that readers of the result use.
    for (size_t i = 0; i < dispatches.size(); i++) {
      const bool horizontal = i % 2 == 0;
      EXPECT_EQ(dispatches[i].target, horizontal ? r->tempTexture : r->texture);
      // A horizontal pass has one group per row (1 x 24 for the 40 x 24 input) and a vertical pass
      // one group per column (40 x 1), so a single group handles a complete row or column.
      EXPECT_EQ(dispatches[i].groupsX, horizontal ? 1u : 40u);
      EXPECT_EQ(dispatches[i].groupsY, horizontal ? 24u : 1u);
      EXPECT_EQ(dispatches[i].samplerKey, kBmpSamplerClamp);
    }
  }
}

TEST_F(BlurTest, ModesPickTheirSamplersAndKeepAConstantImageConstant) {
  // Averaging equal colours gives the same colour wherever the samples fall, so this image must
  // survive every address mode. A border colour leaking in, or weights that don't add up to 1,
  // would shift it.
  const tU32 grey = Pack(90, 140, 200, 255);
  tIOpResult* in = Input(Constant(kSize, kSize, grey));
  const struct {
    tI32 mode;
    tU32 sampler;
    // The amounts of one million make the box far larger than the image; the passes must still
    // finish and still return the constant colour.
    tF32 amount;
  } cases[] = {{0, 50, 9}, {1, 194, 9}, {2, 770, 9}, {1, 194, 1e6f}, {0, 50, 1e6f}};
  for (const auto& c : cases) {
    tIOpResult** slot = Slot();
    dispatches.clear();
    tBmpBlurOp_Exec(slot, tVector2(c.amount, c.amount), 1.0f, 2, c.mode, in);
    ASSERT_FALSE(dispatches.empty());
    EXPECT_EQ(dispatches[0].samplerKey, c.sampler) << c.mode;
    std::string report;
    EXPECT_EQ(Mismatches(
                  Read(*slot), [&](int, int) { return tBmpRef::Color(grey); }, 1, &report),
              0)
        << "mode " << c.mode << " amount " << c.amount << "\n"
        << report;
  }
}

TEST_F(BlurTest, AnImpulseSpreadsToTheBoxOfItsAmount) {
  // The lit pixel has different x and y, so swapped axes show up. The surroundings are opaque
  // black, which keeps alpha at 255 throughout and leaves the spread to the colour channels.
  const Image impulse = Bytes(kSize, kSize, [](int x, int y) {
    return x == 20 && y == 30 ? Pack(255, 255, 255, 255) : Pack(0, 0, 0, 255);
  });
  tIOpResult* in = Input(impulse);
  const struct {
    tF32 ax, ay, amplify;
    // Amounts count in 256ths of the image: 100 becomes 100 x 64 / 256 = 25 texels either side,
    // which reaches past the left edge from x = 20, and 10 becomes 2.5, a box that ends within a
    // texel. The third row uses item 1, hence two iterations.
    tI32 mode, passes;
  } cases[] = {{8, 8, 4, 1, 0}, {10, 4, 9, 0, 0}, {6, 12, 1, 2, 1}, {100, 2, 1, 1, 0}};
  // Indexed by the operator's mode number, so the order must stay wrap, clamp, mirror to match
  // modes 0, 1 and 2.
  const Address modes[3] = {Address::Wrap, Address::Clamp, Address::Mirror};
  for (const auto& c : cases) {
    tIOpResult** slot = Slot();
    tBmpBlurOp_Exec(slot, tVector2(c.ax, c.ay), c.amplify, c.passes, c.mode, in);
    const Image expected =
        tBmpRef::Blur(impulse, c.ax, c.ay, c.amplify, modes[c.mode], c.passes + 1);
    std::string report;
    EXPECT_EQ(Mismatches(
                  Read(*slot), [&](int x, int y) { return expected.At(x, y); }, 1, &report),
              0)
        << "amount " << c.ax << ", " << c.ay << "\n"
        << report;
  }
  // A box of (8 x 64 / 256) = 2 texels either side: 5 x 5 pixels lit, nothing beyond.
  tIOpResult** slot = Slot();
  // Spreading the impulse over 25 pixels leaves 255 / 25 = 10.2 in each, and the amplify of 25
  // brings that back to full white, so the box shows as plain 255 against 0.
  tBmpBlurOp_Exec(slot, tVector2(8, 8), 25.0f, 0, 1, in);
  const Image got = Read(*slot);
  // The window of 9 x 9 pixels around (20, 30) adds a margin of two pixels to the expected box,
  // enough to catch a box that is one texel too wide on any side.
  for (int y = 26; y <= 34; y++) {
    for (int x = 16; x <= 24; x++) {
      const bool inside = std::abs(x - 20) <= 2 && std::abs(y - 30) <= 2;
      // Only the low byte is compared, which is the first channel in Pack's order. The impulse is
      // white, so its colour channels agree, and alpha is 255 inside and outside the box alike.
      EXPECT_EQ(got.bytes[size_t(y) * kSize + x] & 0xffu, inside ? 255u : 0u) << x << ", " << y;
    }
  }
}

TEST_F(BlurTest, OddSizesAreCoveredByBothPasses) {
  // Widths and heights that are no multiple of the passes' strips and runs.
  for (const auto& size : {std::pair<tU32, tU32>{37, 29}, {5, 70}, {70, 3}, {1, 1}}) {
    const Image src = Gradient(size.first, size.second);
    tIOpResult* in = Input(src);
    tIOpResult** slot = Slot();
    // Item 1 runs two iterations, so the second horizontal pass reads what the first vertical pass
    // wrote; pixels missed at the right or bottom edge would spread into the rest. Mirroring also
    // has to cope with a side of a single texel.
    tBmpBlurOp_Exec(slot, tVector2(20, 30), 1.0f, 1, 2, in);
    const Image expected = tBmpRef::Blur(src, 20, 30, 1.0f, Address::Mirror, 2);
    const Image got = Read(*slot);
    ASSERT_EQ(got.w, size.first);
    std::string report;
    EXPECT_EQ(Mismatches(
                  got, [&](int x, int y) { return expected.At(x, y); }, 1, &report),
              0)
        << size.first << " x " << size.second << "\n"
        << report;
  }
}

TEST_F(BlurTest, BothTexturesFollowTheInputAfterARelease) {
  // Taken before the inputs exist, so the count at the end can show that deleting the result frees
  // both of its textures and leaves just the two inputs.
  const tU32 before = g_graphics->GetStatistics()[tStat_Textures2d];
  tIOpResult* small = Input(Constant(32, 16, Pack(1, 2, 3, 255)));
  tIOpResult* large = Input(Constant(48, 40, Pack(4, 5, 6, 255)));
  // A plain local instead of a Slot(), because the test deletes the result itself to look at the
  // texture count afterwards.
  tIOpResult* r = nullptr;
  tBmpBlurOp_Exec(&r, tVector2(2, 2), 1.0f, 0, 1, small);
  ASSERT_NE(r, nullptr);
  tBmpBlurOpResult* blur = Blur(r);
  ASSERT_NE(blur->texture, nullptr);
  ASSERT_NE(blur->tempTexture, nullptr);
  // The budget releases only the first texture; the next input has another size.
  r->ReleaseData();
  // The size drops to 0 although the second texture is still allocated at 32 x 16. Rebuilding must
  // therefore check each texture on its own: one is missing, the other has the wrong size.
  EXPECT_EQ(r->GetByteSize(), 0u);
  tBmpBlurOp_Exec(&r, tVector2(2, 2), 1.0f, 0, 1, large);
  for (tTexture2dDx11* t : {blur->texture, blur->tempTexture}) {
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 48u);
    EXPECT_EQ(t->height, 40u);
  }
  // 7680 bytes, the first texture alone; the temporary one isn't part of the size that the budgets
  // see.
  EXPECT_EQ(r->GetByteSize(), 48u * 40u * 4u);
  // Index 100 is column 4 of row 2 at a width of 48, a pixel inside the image whose colour can
  // only come from the large input.
  EXPECT_EQ(Read(r).bytes[100], Pack(4, 5, 6, 255));
  // The second release is followed by an input of the same size, so this time the temporary
  // texture already fits and just the first one has to be made again.
  r->ReleaseData();
  tBmpBlurOp_Exec(&r, tVector2(2, 2), 1.0f, 0, 1, large);
  EXPECT_EQ(blur->texture->width, 48u);
  EXPECT_EQ(blur->tempTexture->width, 48u);
  delete r;
  EXPECT_EQ(g_graphics->GetStatistics()[tStat_Textures2d], before + 2);  // the two inputs
}

// ---- samplers and group counts of the other execs

TEST_F(BitmapOpTest, ClampBordersPickTheSampler) {
  tIOpResult* in = Input(Gradient(16, 16));
  // Bit 0 of the flags clamps X and bit 1 clamps Y. The keys show that the bits act independently:
  // 98 is 48 above 50, 146 is 96 above it, and 194 is 144 above it, the sum of both steps.
  const struct {
    tI32 flags;
    tU32 sampler;
  } cases[] = {{0, 50}, {1, 98}, {2, 146}, {3, 194}};
  for (const auto& c : cases) {
    dispatches.clear();
    // Roto zoom runs first and Multiply second, which fixes the order of the two records checked
    // below. Both must turn the same flags into the same sampler.
    tBmpRotoZoomOp_Exec(Slot(), 0.1f, tVector2(1, 1), tVector2(0.5f, 0.5f), c.flags, in);
    tBmpMultiplyOp_Exec(Slot(), 0.1f, tVector2(1, 1), tVector2(0.5f, 0.5f), 2, 0, c.flags, in);
    ASSERT_EQ(dispatches.size(), 2u);
    EXPECT_EQ(dispatches[0].samplerKey, c.sampler) << c.flags;
    EXPECT_EQ(dispatches[1].samplerKey, c.sampler) << c.flags;
  }
  // Evaluated by the compiler, so BmpClampBordersSampler has to remain constexpr and swapped X and
  // Y bits stop the build.
  static_assert(BmpClampBordersSampler(1) == 98, "X clamped only");
}

TEST_F(BitmapOpTest, BumpAndDistortBindTwoInputsAtTheSmallestSize) {
  // The smaller width comes from the first input and the smaller height from the second. The
  // result of 40 x 24 matches neither of them, so an exec that copies the size of one input fails.
  tIOpResult* a = Input(Gradient(40, 64));
  tIOpResult* b = Input(Gradient(64, 24));
  const tF32 position[3] = {1, 1, 0.5f};
  dispatches.clear();
  tIOpResult** bump = Slot();
  tBmpBumpOp_Exec(bump, position, 1, 1, 0xffffffffu, 0xffffffffu, 0xff808080u, a, b);
  tIOpResult** distort = Slot();
  tBmpDistortOp_Exec(distort, tVector2(0.1f, 0.1f), a, b);
  ASSERT_EQ(dispatches.size(), 2u);
  EXPECT_EQ(dispatches[0].inputCount, 2u);
  EXPECT_EQ(dispatches[1].inputCount, 2u);
  EXPECT_EQ(dispatches[0].samplerKey, kBmpSamplerClamp);
  // Bump clamps at the borders while Distort wraps, so an offset that leaves the image reads from
  // its opposite side.
  EXPECT_EQ(dispatches[1].samplerKey, kBmpSamplerWrap);
  for (tIOpResult* r : {*bump, *distort}) {
    EXPECT_EQ(static_cast<tBmpOpResult*>(r)->texture->width, 40u);
    EXPECT_EQ(static_cast<tBmpOpResult*>(r)->texture->height, 24u);
  }
}

TEST_F(BitmapOpTest, PixelizeMakesConstantBlocksAndDistortByNothingIsTheIdentity) {
  const Image src = Gradient(kSize, kSize);
  tIOpResult* in = Input(src);
  tIOpResult** slot = Slot();
  tBmpPixelizeOp_Exec(slot, tPoint(8, 8), in);
  const Image blocks = Read(*slot);
  int uneven = 0;
  // Each pixel is compared with the top left pixel of its block: clearing the low three bits takes
  // x = 21 to 16 and y = 13 to 8. Blocks of 8 divide the 64 pixels evenly, so none is cut at the
  // edge.
  for (tU32 y = 0; y < kSize; y++)
    for (tU32 x = 0; x < kSize; x++)
      uneven += blocks.bytes[y * kSize + x] != blocks.bytes[(y & ~7u) * kSize + (x & ~7u)];
  EXPECT_EQ(uneven, 0);
  EXPECT_NE(blocks.bytes[0], blocks.bytes[8]);  // neighbouring blocks differ on a gradient
  tIOpResult* offsets = Input(Gradient(kSize, kSize));
  tIOpResult** same = Slot();
  tBmpDistortOp_Exec(same, tVector2(0, 0), in, offsets);
  // Compared byte for byte: with an amount of 0 the offsets drop out, each sample falls on its own
  // texel centre, and filtering has nothing to blend.
  EXPECT_EQ(Read(*same).bytes, src.bytes);
}

// ---- every shader against its CPU reference, with bad parameters among the rows

struct FilterCase {
  std::string name;
  std::function<void(tIOpResult**)> run;
  std::function<Px(int, int)> expected;
};

TEST_F(BitmapOpTest, ShadersMatchTheirReferences) {
  const Image src = Gradient(kSize, kSize);
  // The first two channels swing around the middle value 128, so offsets and slopes of both signs
  // occur: x = 5 gives 128 + 59 = 187, y = 0 gives 128 + 60 = 188. Bump and Distort both take this
  // image as their second input.
  const Image bumps = Bytes(kSize, kSize, [](int x, int y) {
    return Pack(128 + int(60 * std::sin(x * 0.3)), 128 + int(60 * std::cos(y * 0.2)), 200, 255);
  });
  tIOpResult* in = Input(src);
  tIOpResult* normals = Input(bumps);
  const tU32 color = Pack(250, 200, 20, 200);
  const Px pc = tBmpRef::Color(color);
  std::vector<FilterCase> cases;

  // Twirl: amount, radius, strength.
  const struct {
    // The later rows hold the values that break a division: a radius of 0 on one axis, NaN for
    // both radii, and NaN for the strength.
    tF32 cx, cy, rx, ry, strength;
  } twirls[] = {{0.5f, 0.5f, 0.4f, 0.3f, 0.3f},
                {0.3f, 0.6f, 0, 0.2f, 1},
                {0.5f, 0.5f, kNaN, kNaN, 1},
                {0.5f, 0.5f, 0.3f, 0.3f, kNaN}};
  for (const auto& t : twirls) {
    // States the rule the exec has to follow, non-finite becomes 0, for the reference only; the
    // run lambda below passes the raw values.
    auto f = [](tF32 v) { return std::isfinite(v) ? v : 0.0f; };
    tBmpTwirlConsts c = {{f(t.cx), f(t.cy)}, {f(t.rx), f(t.ry)}, f(t.strength)};
    cases.push_back({"Twirl",
                     [=](tIOpResult** s) {
                       tBmpTwirlOp_Exec(s, tVector2(t.cx, t.cy), tVector2(t.rx, t.ry), t.strength,
                                        in);
                     },
                     [=, &src](int x, int y) { return tBmpRef::Twirl(c, src, x, y); }});
  }
  // Roto zoom: angle, zoom, scroll, borders.
  const struct {
    tF32 angle, zx, zy, sx, sy;
    tI32 borders;
  } rotos[] = {{0.1f, 1.5f, 0.7f, 0.4f, 0.55f, 0},
               {-0.3f, 2, 2, 0.5f, 0.5f, 3},
               {0.05f, 0.8f, 1.2f, 0.2f, 0.9f, 1},
               {0.2f, 0, 0, 0.5f, 0.5f, 3},
               {kNaN, kNaN, 1, 0.5f, 0.5f, 2}};
  for (const auto& r : rotos) {
    auto f = [](tF32 v) { return std::isfinite(v) ? v : 0.0f; };
    // The border flags are split into one value per axis: 3 gives 1 and 1, 2 gives 0 and 1. The
    // scroll isn't filtered here because each row has finite scrolls, while angle and zoom can be
    // NaN.
    tBmpRotoZoomConsts c = {
        {f(r.zx), f(r.zy)}, {r.sx, r.sy}, f(r.angle), tU32(r.borders & 1), tU32(r.borders >> 1)};
    cases.push_back({"Roto zoom",
                     [=](tIOpResult** s) {
                       tBmpRotoZoomOp_Exec(s, r.angle, tVector2(r.zx, r.zy), tVector2(r.sx, r.sy),
                                           r.borders, in);
                     },
                     [=, &src](int x, int y) { return tBmpRef::RotoZoom(c, src, x, y); }});
  }
  // Normals: strength, intensity.
  for (const auto& n : {std::pair<tF32, tF32>{0.5f, 0.5f}, {1, 1}, {0.2f, 0}}) {
    // The pairs end with an intensity of 0.
    tBmpNormalsConsts c = {n.first, n.second};
    cases.push_back({"Normals",
                     [=](tIOpResult** s) { tBmpNormalsOp_Exec(s, n.first, n.second, in); },
                     [=, &src](int x, int y) { return tBmpRef::Normals(c, src, x, y); }});
  }
  // Line: start, end, thickness, decay.
  const struct {
    // The third row is a line of no length, where projecting a pixel onto the line would divide 0
    // by 0, and it also has a decay of 0. The last two rows have a thickness of 0 and NaN for both
    // thickness and decay.
    tF32 x0, y0, x1, y1, thickness, decay;
  } lines[] = {{0.1f, 0.2f, 0.9f, 0.7f, 3, 1},
               {0.5f, 0.1f, 0.5f, 0.9f, 6, 2.5f},
               {0.3f, 0.3f, 0.3f, 0.3f, 8, 0},
               {0.1f, 0.1f, 0.8f, 0.9f, 0, 1},
               {0.1f, 0.1f, 0.8f, 0.9f, kNaN, kNaN}};
  for (const auto& l : lines) {
    tBmpLineConsts c;
    // Copies the four floats of the colour as they are. The block starts uninitialised, so each
    // field has to be set here before the lambda copies it.
    memcpy(c.color, pc.c, 16);
    c.start[0] = l.x0, c.start[1] = l.y0, c.end[0] = l.x1, c.end[1] = l.y1;
    c.thickness = std::isfinite(l.thickness) ? l.thickness : 0;
    c.decay = std::isfinite(l.decay) ? l.decay : 0;
    cases.push_back({"Line",
                     [=](tIOpResult** s) {
                       tBmpLineOp_Exec(s, tVector2(l.x0, l.y0), tVector2(l.x1, l.y1), l.thickness,
                                       l.decay, color, in);
                     },
                     [=, &src](int x, int y) { return tBmpRef::Line(c, src, x, y); }});
  }
  // Circle: position, radius, thickness, decay.
  const struct {
    // Besides two ordinary rings there is a radius of 0, a thickness of 0, and a row with NaN in
    // all three sizes, which must draw the same as three zeros.
    tF32 x, y, radius, thickness, decay;
  } circles[] = {{0.5f, 0.5f, 0.3f, 4, 1},
                 {0.2f, 0.7f, 0.1f, 2, 3},
                 {0.5f, 0.5f, 0, 6, 1},
                 {0.5f, 0.5f, 0.2f, 0, 1},
                 {0.5f, 0.5f, kNaN, kNaN, kNaN}};
  for (const auto& k : circles) {
    tBmpCircleConsts c;
    memcpy(c.color, pc.c, 16);
    c.position[0] = k.x, c.position[1] = k.y;
    c.radius = std::isfinite(k.radius) ? k.radius : 0;
    c.thickness = std::isfinite(k.thickness) ? k.thickness : 0;
    c.decay = std::isfinite(k.decay) ? k.decay : 0;
    cases.push_back({"Circle",
                     [=](tIOpResult** s) {
                       tBmpCircleOp_Exec(s, tVector2(k.x, k.y), k.radius, k.thickness, k.decay,
                                         color, in);
                     },
                     [=, &src](int x, int y) { return tBmpRef::Circle(c, src, x, y); }});
  }
  // Pixelize: amount (0 and negative clamp to 1).
  for (const auto& a : {tPoint(8, 8), tPoint(5, 3), tPoint(0, -4), tPoint(300, 7)}) {
    // Mirrors the exec's limits of 1 to 256: (0, -4) becomes (1, 1), which leaves the image
    // unchanged, and (300, 7) becomes (256, 7), blocks wider than the image. With (5, 3) the last
    // block of a row is cut, since 64 is 12 x 5 + 4.
    tBmpPixelizeConsts c = {{std::min(std::max(a.x, 1), 256), std::min(std::max(a.y, 1), 256)}};
    cases.push_back({"Pixelize", [=](tIOpResult** s) { tBmpPixelizeOp_Exec(s, a, in); },
                     [=, &src](int x, int y) { return tBmpRef::Pixelize(c, src, x, y); }});
  }
  // Bump: position, amounts, colours.
  {
    const tF32 position[3] = {0.8f, 0.2f, 0.6f};
    const tU32 ambient = Pack(60, 60, 60, 255), diffuse = Pack(200, 180, 160, 255),
               specular = Pack(128, 128, 255, 255);
    tBmpBumpConsts c;
    memcpy(c.ambient, tBmpRef::Color(ambient).c, 16);
    memcpy(c.diffuse, tBmpRef::Color(diffuse).c, 16);
    memcpy(c.specular, tBmpRef::Color(specular).c, 16);
    memcpy(c.position, position, 12);
    c.specularAmount = 0.7f;
    c.bumpAmount = 1.5f;
    cases.push_back(
        {"Bump",
         [=](tIOpResult** s) {
           // The array position is captured by value, and that is needed: its scope closes before
           // the rows run, so the pointer passed here must point at the lambda's own copy.
           tBmpBumpOp_Exec(s, position, 0.7f, 1.5f, ambient, diffuse, specular, in, normals);
         },
         [=, &src, &bumps](int x, int y) { return tBmpRef::Bump(c, src, bumps, x, y); }});
  }
  // Distort: amount.
  for (const auto& a : {tVector2(0.2f, -0.1f), tVector2(1.5f, 0.7f)}) {
    // The second amount can push samples by more than the image's width, which brings the wrapping
    // of the sampler into the comparison.
    tBmpDistortConsts c = {{a.x, a.y}};
    cases.push_back(
        {"Distort", [=](tIOpResult** s) { tBmpDistortOp_Exec(s, a, in, normals); },
         [=, &src, &bumps](int x, int y) { return tBmpRef::Distort(c, src, bumps, x, y); }});
  }
  // Multiply: every mode with quarter turns and whole-texel scrolls, so that each copy is read
  // at texel centres (the GPU's filter rounds every sample to its own bytes, which sums of
  // copies read between texels would add up), and one copy under a zoom and a small turn.
  const struct {
    // Angles are fractions of a full turn, so 0.25 is a quarter turn. The first seven rows go
    // through modes 0 to 6 with two to four copies each; the last two use a single copy, one of
    // them with a zoom of 0.
    tF32 angle, zoom, sx, sy;
    tI32 count;
    tU32 mode;
    tI32 borders;
  } multiplies[] = {{0.25f, 1, 0.5f + 3 / 64.0f, 0.5f - 5 / 64.0f, 3, 0, 0},
                    {0.25f, 1, 0.5f + 3 / 64.0f, 0.5f - 5 / 64.0f, 3, 1, 3},
                    {0.5f, 1, 0.5f + 7 / 64.0f, 0.5f, 2, 2, 0},
                    {0.25f, 1, 0.5f + 3 / 64.0f, 0.5f - 5 / 64.0f, 3, 3, 3},
                    {0.25f, 1, 0.5f + 3 / 64.0f, 0.5f - 5 / 64.0f, 4, 4, 0},
                    {0.75f, 1, 0.5f, 0.5f + 9 / 64.0f, 3, 5, 1},
                    {0.25f, 1, 0.5f + 3 / 64.0f, 0.5f - 5 / 64.0f, 3, 6, 2},
                    {0.05f, 1.3f, 0.45f, 0.55f, 1, 0, 0},
                    {0.1f, 0, 0.5f, 0.5f, 1, 0, 3}};
  for (const auto& m : multiplies) {
    // The angle is stored twice because the block has a second angle field at offset 28. The
    // borders aren't in the block: on the GPU they choose the sampler, so the reference gets them
    // as a separate argument.
    tBmpMultiplyConsts c = {{m.zoom, m.zoom}, {m.sx, m.sy}, m.count, m.mode, m.angle, m.angle};
    cases.push_back(
        {"Multiply",
         [=](tIOpResult** s) {
           tBmpMultiplyOp_Exec(s, m.angle, tVector2(m.zoom, m.zoom), tVector2(m.sx, m.sy), m.count,
                               tI32(m.mode), m.borders, in);
         },
         [=, &src](int x, int y) { return tBmpRef::Multiply(c, src, tU32(m.borders), x, y); }});
  }

  for (size_t i = 0; i < cases.size(); i++) {
    tIOpResult** slot = Slot();
    cases[i].run(slot);
    Image got = Read(*slot);
    ASSERT_EQ(got.w, kSize) << cases[i].name;
    std::string report;
    EXPECT_EQ(Mismatches(got, cases[i].expected, 1, &report), 0)
        << cases[i].name << " (row " << i << ")\n"
        << report;
  }
}

}  // namespace

// ---- through stack processing, as the editor runs them

class BitmapStackTest : public optest::GpuDocTest {};

TEST_F(BitmapStackTest, EveryOperatorRunsWithItsDefaultsOverFillInputs) {
  // Left edge of the next group of operators. For two inputs the fills sit at columns 0 and 4, the
  // operator below spans 0 to 7, and the next group starts at 12, so no operator picks up a
  // neighbour's fill.
  tI32 column = 0;
  int ran = 0;
  for (tU32 i = 0; i <= 22; i++) {
    const tOpDescriptor& d = g_opDescriptors[i];
    if (!strcmp(d.name, "Text")) continue;
    // Fills of 512 x 512 (the default size) above, one per required input.
    for (tU32 k = 0; k < d.minInputs; k++) {
      tOp* fill = Add("Bitmap", "Fill", column + tI32(4 * k), 0, 4);
      // Gives each input its own first colour component, 40, 80 and so on, so the inputs differ
      // from each other.
      fill->GetIntAnim(Param(fill, "Color"))[0] = tI32(40 * (k + 1));
    }
    tOp* op = Add("Bitmap", d.name, column, 1, tI32(4 * (d.minInputs ? d.minInputs : 1)));
    column += 4 * tI32(d.minInputs + 1);
    // Called again for each operator, because the links have to include the ones just added before
    // Process follows them.
    Connect();
    ASSERT_EQ(op->Process(0, nullptr, nullptr), 1) << d.name;
    ASSERT_NE(op->result, nullptr) << d.name;
    tTexture2dDx11* t = static_cast<tBmpOpResult*>(op->result)->texture;
    ASSERT_NE(t, nullptr) << d.name;
    EXPECT_EQ(t->width, 512u) << d.name;
    EXPECT_EQ(t->height, 512u) << d.name;
    ran++;
  }
  // 23 entries less Text. Without this count, a skipped entry would let the test pass unnoticed.
  EXPECT_EQ(ran, 22);
}

TEST_F(BitmapStackTest, MergeGetsItsInputCountAndBlurItsPasses) {
  tOp* a = Add("Bitmap", "Fill", 0, 0, 4);
  tOp* b = Add("Bitmap", "Fill", 4, 0, 4);
  // Each fill shrinks one side only and keeps the default 512 for the other. The merged size of 64
  // x 32 can thus only come from taking the minimum per axis over both inputs.
  a->GetIntAnim(Param(a, "Size"))[0] = 64;
  a->GetIntAnim(Param(a, "Color"))[0] = 100;
  b->GetIntAnim(Param(b, "Size"))[1] = 32;
  b->GetIntAnim(Param(b, "Color"))[1] = 50;
  tOp* merge = Add("Bitmap", "Merge", 0, 1, 8);
  tOp* blur = Add("Bitmap", "Blur", 0, 2, 8);
  blur->GetIntAnim(Param(blur, "Passes"))[0] = 3;
  Connect();
  int horizontal = 0;
  SetBmpDispatchHook(
      [](const tBmpDispatchRecord& r, void* count) {
        // A horizontal blur pass is the only dispatch here with a single group across; the fills,
        // the merge and the vertical passes need more for widths of 64 and 512. The lambda
        // captures nothing, so the counter comes in through the pointer.
        if (r.groupsX == 1) ++*static_cast<int*>(count);
      },
      &horizontal);
  ASSERT_EQ(blur->Process(0, nullptr, nullptr), 1);
  // The hook holds the address of a local variable, so it has to be removed before that variable
  // goes out of scope.
  SetBmpDispatchHook(nullptr, nullptr);
  // Passes item 3 means four iterations, each with one horizontal pass.
  EXPECT_EQ(horizontal, 4);
  tTexture2dDx11* merged = static_cast<tBmpOpResult*>(merge->result)->texture;
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->width, 64u);
  EXPECT_EQ(merged->height, 32u);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(merged, pixels));
  EXPECT_EQ(pixels[0], 100u | 50u << 8 | 255u << 24);  // Add of both colours, alpha saturated
  tTexture2dDx11* blurred = static_cast<tBmpOpResult*>(blur->result)->texture;
  ASSERT_NE(blurred, nullptr);
  EXPECT_EQ(blurred->width, 64u);
}

TEST_F(BitmapStackTest, AReleasedResultIsRebuiltAtItsSizeAndCountedAgain) {
  const tU32 bytes = 64 * 48 * 4;
  // One result takes 64 x 48 x 4 = 12288 bytes and the limit is 18432, so a second result, which
  // would bring the total to 24576, forces an eviction.
  tOpBudget::Set(tU16(tOpResultType::Bitmap), bytes + bytes / 2);  // room for one result
  tOp* fill = Add("Bitmap", "Fill", 0, 0, 4);
  tOp* blur = Add("Bitmap", "Blur", 0, 1, 4);
  // Placed at column 8, away from the blur's columns 0 to 3, so processing it doesn't touch the
  // blur and leaves the blur's result the older one.
  tOp* other = Add("Bitmap", "Fill", 8, 0, 4);
  for (tOp* f : {fill, other}) {
    f->GetIntAnim(Param(f, "Size"))[0] = 64;
    f->GetIntAnim(Param(f, "Size"))[1] = 48;
  }
  Connect();
  ASSERT_EQ(blur->Process(0, nullptr, nullptr), 1);
  tBmpBlurOpResult* r = static_cast<tBmpBlurOpResult*>(blur->result);
  ASSERT_NE(r->texture, nullptr);
  // Processing another bitmap evicts the least recently used results of the class.
  ASSERT_EQ(other->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(r->texture, nullptr);
  EXPECT_NE(r->tempTexture, nullptr);  // the budgets release only the first texture
  ASSERT_EQ(blur->Process(0, nullptr, nullptr), 1);
  // The result object survives the eviction and only its texture is made again, so pointers to the
  // result stay valid.
  EXPECT_EQ(blur->result, r);
  ASSERT_NE(r->texture, nullptr);
  EXPECT_EQ(r->texture->width, 64u);
  EXPECT_EQ(r->texture->height, 48u);
  EXPECT_EQ(r->tempTexture->width, 64u);
  tArray<tOpBudgetEntry> entries;
  tOpBudget::Find(tU16(tOpResultType::Bitmap))->GetEntriesByRecency(entries);
  ASSERT_GT(entries.count, 0u);
  // The list starts with the most recently used entry, and the blur was processed last.
  EXPECT_EQ(entries[0].op, blur);
  // The rebuilt result is counted with 12288 bytes again, without its temporary texture.
  EXPECT_EQ(entries[0].size, bytes);
}
