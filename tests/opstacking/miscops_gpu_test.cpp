// The Misc operators through the descriptor table and stack processing, on llvmpipe (the demo's
// audio output on SDL's dummy driver): textures borrowed and copied, cubes, render targets from
// the pool, paths, scenes, texts, the demo with its song, and points of view.

#include "opstacking/miscops.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/deferredrenderer.hpp"
#include "engine/path.hpp"
#include "math/quat.hpp"
#include "miscops_fixture.hpp"
#include "opstacking/opscript.hpp"
#include "shaders/embedded.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/song_writer.hpp"
#include "tests/support/texture_read.hpp"

using namespace misctest;

namespace {

// Casts an operator's untyped result to the type its exec is expected to have made. Nothing checks
// the cast, so T must match the operator. Before the first successful Update there may be no
// result, which is why several tests assert non-null first.
template <class T>
T* Result(tOp* op) {
  return static_cast<T*>(op->result);
}

// ---- words -----------------------------------------------------------------------------------

TEST(MiscWords, SamplerWordsOfTheFlagsGroups) {
  // A word is the sum of an address part and a filter part. Wrap gives 48, Clamp 192 and Mirror
  // 768; Nearest adds 1, Bilinear 2 and Trilinear 4. Clamp with Trilinear is therefore 192 + 4 =
  // 196. The flags 0x7F hold 3 in both two-bit groups, so they give 0 just like the 3 | 3 << 2
  // row.
  const struct {
    tI32 flags;  // address | filter << 2
    tU32 word;
  } cases[] = {
      {1 | 2 << 2, 196},  // Clamp, Trilinear
      {0 | 1 << 2, 50},   // Wrap, Bilinear
      {2 | 0 << 2, 769},  // Mirror, Nearest
      {0 | 0 << 2, 49},   // Wrap, Nearest
      {2 | 2 << 2, 772},  // Mirror, Trilinear
      {3 | 3 << 2, 0},    // the unused values of both groups
      {1 | 3 << 2, 192},  // Clamp, no filter bit: bilinear
      {0 | 2 << 2, 52},   // the environment map's default
      {0x7F, 0},          // bits above the groups are not read
  };
  for (const auto& c : cases) EXPECT_EQ(tMiscSamplerWord(c.flags), c.word) << c.flags;
}

TEST(MiscWords, BlendWordsEncodeFactorsAndOperations) {
  // Factors: 1 zero, 2 one, 3 source colour, 4 inverse source colour, 5 source alpha, 6 inverse
  // source alpha, 9 destination colour. Operations: 1 add, 2 subtract.
  const struct {
    // The word packs three nibbles: source factor in bits 0 to 3, destination factor in bits 4 to
    // 7, operation in bits 8 to 11. Item 1 has 5, 6 and 1, so 5 + 6 * 16 + 1 * 256 = 357. Items
    // outside 1 to 6 give 0, which the material tests treat as no blending.
    tI32 item;
    tU32 word, src, dst, op;
  } cases[] = {
      {0, 0, 0, 0, 0},   {1, 357, 5, 6, 1}, {2, 290, 2, 2, 1}, {3, 322, 2, 4, 1}, {4, 546, 2, 2, 2},
      {5, 281, 9, 1, 1}, {6, 313, 9, 3, 1}, {7, 0, 0, 0, 0},   {-1, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    const tU32 w = tMiscBlendWord(c.item);
    // The whole word is compared first and then its nibbles, so a failure shows which factor or
    // operation moved and not just that the number differs.
    EXPECT_EQ(w, c.word) << c.item;
    EXPECT_EQ(w & 0xF, c.src) << c.item;
    EXPECT_EQ((w >> 4) & 0xF, c.dst) << c.item;
    EXPECT_EQ((w >> 8) & 0xF, c.op) << c.item;
  }
}

TEST(MiscWords, LetterBoxAspects) {
  // Items 0 to 3 are the known formats; anything past them or negative falls back to 4:3, the
  // aspect of item 0.
  const struct {
    tI32 item;
    tF32 aspect;
  } cases[] = {{0, 1.3333334f}, {1, 1.7777778f}, {2, 1.6f},
               {3, 2.35f},      {4, 1.3333334f}, {-2, 1.3333334f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(tMiscLetterBoxAspect(c.item), c.aspect) << c.item;
}

TEST(MiscText, JoinInputTextsPutsEachInputOnItsOwnLine) {
  // The three results cover a set text, one whose text was never set, and a plain null pointer in
  // the input array. The join must accept all three without reading through the null.
  tTextOpResult x, empty, y;
  x.SetText("x");
  y.SetText("line two");
  tTextOpResult* one[1] = {&x};
  tTextOpResult* three[3] = {&x, &empty, nullptr};
  tTextOpResult* two[2] = {&y, &x};
  const struct {
    // Each input contributes its text plus a newline, even when it has none, and the own text
    // follows without one. For "end" with the inputs x, empty and null that is "x\n", "\n", "\n"
    // and "end". A null own text counts as empty, so the string then ends in the last input's
    // newline.
    const char* text;
    tTextOpResult* const* inputs;
    tU32 count;
    const char* joined;
  } cases[] = {
      {"abc", nullptr, 0, "abc"},         {"abc", one, 1, "x\nabc"},       {"", one, 1, "x\n"},
      {nullptr, two, 2, "line two\nx\n"}, {"end", three, 3, "x\n\n\nend"},  // no text yet and no
                                                                            // result count as empty
  };
  for (const auto& c : cases) {
    // The joined string is a new array owned by the caller, hence the delete[] after the
    // comparison.
    char* s = JoinInputTexts(c.text, c.inputs, c.count);
    EXPECT_STREQ(s, c.joined);
    delete[] s;
  }
}

// Adds nothing to the fixture; it gives the tests of the directly executed operators a suite name
// of their own.
class MiscExecTest : public MiscOpTest {};

// ---- Texture 2D --------------------------------------------------------------------------------

TEST_F(MiscExecTest, Texture2DSharesCopiesWithMipsAndSharesAgain) {
  // Walks one result through borrow, copy, refresh, resize and borrow again. The texture counter
  // is the ownership check: it may rise by one while the result has its own copy and must fall
  // back to the bitmap's single texture as soon as it shares again.
  tOp* bitmap = Place(kBitmapSource, 0, 0);
  tOp* tex = Add("Misc", "Texture 2D", 0, 1);
  Connect();
  SetInts(bitmap, "Color", {10, 20, 30, 255});
  SetInts(tex, "Mipmaps", {0});
  const tU32 before = Stat(tStat_Textures2d);
  ASSERT_TRUE(Update(tex));
  tTex2dOpResult* r = Result<tTex2dOpResult>(tex);
  ASSERT_NE(r, nullptr);
  tTexture2dDx11* shared = BitmapTexture(bitmap);
  EXPECT_EQ(r->texture, shared);
  EXPECT_EQ(r->ownsTexture, 0);
  const tU32 withBitmap = Stat(tStat_Textures2d);
  EXPECT_EQ(withBitmap, before + 1) << "the bitmap's texture only";

  // Asking for mipmaps forces a copy, because the bitmap's own texture is left as it is. The
  // result now owns what it points to, and the counter shows exactly one texture more.
  SetInts(tex, "Mipmaps", {1});
  ASSERT_TRUE(Update(tex));
  tTexture2dDx11* copy = r->texture;
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, shared);
  EXPECT_EQ(r->ownsTexture, 1);
  EXPECT_TRUE(copy->mipmapped);
  EXPECT_EQ(copy->format, tU32(tTexFormat_RGBA8));
  EXPECT_EQ(copy->width, 8u);
  EXPECT_EQ(copy->height, 4u);
  EXPECT_EQ(Stat(tStat_Textures2d), withBitmap + 1);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(copy, pixels));
  // The packed colour holds red in the lowest byte and alpha in the highest, so {10, 20, 30, 255}
  // reads back as 0xFF1E140A.
  for (tU32 p : pixels) ASSERT_EQ(p, 0xFF1E140Au);
  // The chain was regenerated: the last level has the colour too.
  const std::vector<uint8_t> top = tTestRead::Raw(copy->texture, copy->mipCount - 1);
  ASSERT_GE(top.size(), 4u);
  EXPECT_EQ(top[0], 10);
  EXPECT_EQ(top[2], 30);

  // The same size again: the copy is refreshed in place; a new colour reaches it.
  SetInts(bitmap, "Color", {200, 0, 0, 255});
  // The pointer must stay the same while the content changes: {200, 0, 0, 255} packs to
  // 0xFF0000C8. A new texture here would also leave anything that kept the old pointer dangling.
  ASSERT_TRUE(Update(tex));
  EXPECT_EQ(r->texture, copy);
  ASSERT_TRUE(g_graphics->ReadTexture2d(copy, pixels));
  EXPECT_EQ(pixels[0], 0xFF0000C8u);
  // A new input size: a new copy of that size.
  SetInts(bitmap, "Size", {16, 2});
  // The copy cannot be refreshed at another size, so it is replaced. The unchanged count below
  // shows that the old copy was released and not left behind.
  ASSERT_TRUE(Update(tex));
  EXPECT_EQ(r->texture->width, 16u);
  EXPECT_EQ(r->texture->height, 2u);
  EXPECT_EQ(Stat(tStat_Textures2d), withBitmap + 1);

  // Back to borrowing: the copy has to be freed before the pointer is overwritten, otherwise the
  // counter would stay one too high.
  SetInts(tex, "Mipmaps", {0});
  ASSERT_TRUE(Update(tex));
  EXPECT_EQ(r->texture, BitmapTexture(bitmap));
  EXPECT_EQ(r->ownsTexture, 0);
  EXPECT_EQ(Stat(tStat_Textures2d), withBitmap);
}

TEST_F(MiscExecTest, Texture2DBorrowsARenderTargetWhateverItsMipmaps) {
  tOp* target = Add("Misc", "Render target", 0, 0);
  tOp* tex = Add("Misc", "Texture 2D", 0, 1);
  Connect();
  // The order matters for the counter. The first pass also runs the Render target operator, which
  // creates textures of its own, so the count is compared only on the second pass, when the target
  // already exists.
  for (tI32 mipmaps : {1, 0}) {
    SetInts(tex, "Mipmaps", {mipmaps});
    const tU32 before = Stat(tStat_Textures2d);
    ASSERT_TRUE(Update(tex));
    tTex2dOpResult* r = Result<tTex2dOpResult>(tex);
    EXPECT_EQ(r->texture, Result<tR2tOpResult>(target)->colorTarget);
    EXPECT_NE(r->texture, nullptr);
    EXPECT_EQ(r->ownsTexture, 0);
    if (mipmaps == 0) {
      EXPECT_EQ(Stat(tStat_Textures2d), before);
    }
  }
}

TEST_F(MiscExecTest, Texture2DGivesUpItsCopyForARenderTargetInput) {
  // Calls the exec functions directly instead of going through Update, so that one result slot can
  // be given inputs of different kinds in turn. The test therefore sets each input result's op
  // pointer by hand and deletes the results itself.
  tIOpResult* slot = nullptr;
  tIOpResult* bitmap = nullptr;
  BitmapSourceExec(&bitmap, tPoint(4, 4), 0xFFFFFFFFu);
  tOp* bitmapOp = Place(kBitmapSource, 0, 0);
  tOp* targetOp = Add("Misc", "Render target", 10, 0);
  bitmap->op = bitmapOp;
  tIOpResult* target = nullptr;
  tMiscRenderTargetOp_Exec(&target, tPoint(8, 8), 0);
  target->op = targetOp;
  const tU32 before = Stat(tStat_Textures2d);
  // The slot starts null, so this call creates the result, and with mipmaps on over a bitmap it
  // also makes the copy counted in the next line.
  tMiscTexture2DOp_Exec(&slot, 1, 0, bitmap);
  EXPECT_EQ(Stat(tStat_Textures2d), before + 1);
  // A render target is borrowed whatever the mipmap setting, so the copy made for the bitmap must
  // go when the input changes kind. The counter returning to its earlier value proves it.
  tMiscTexture2DOp_Exec(&slot, 1, 0, target);
  EXPECT_EQ(Stat(tStat_Textures2d), before);
  EXPECT_EQ(static_cast<tTex2dOpResult*>(slot)->texture,
            static_cast<tR2tOpResult*>(target)->colorTarget);
  // No input at all (a direct call): nothing.
  tMiscTexture2DOp_Exec(&slot, 1, 0, nullptr);
  EXPECT_EQ(static_cast<tTex2dOpResult*>(slot)->texture, nullptr);
  delete slot;
  delete target;
  delete bitmap;
}

// ---- Texture cube ------------------------------------------------------------------------------

TEST_F(MiscExecTest, TextureCubeTakesTheSmallestFaceAndReCreatesOnlyOnAChange) {
  // Link name, size, red channel; the face each lands on in cube order.
  const struct {
    // Every face has its own red value, so a face copied to the wrong slice shows at once. The
    // links run left, right, top, bottom, front, back while the slices run +X, -X, +Y, -Y, +Z, -Z,
    // which is why left lands on 1 and front on 5.
    const char* link;
    tI32 w, h;
    tI32 red;
    tU32 face;
  } faces[] = {
      {"Left face", 256, 256, 10, 1},  {"Right face", 512, 256, 20, 0},
      {"Top face", 128, 512, 30, 2},   {"Bottom face", 256, 256, 40, 3},
      {"Front face", 256, 256, 50, 5}, {"Back face", 512, 512, 60, 4},
  };
  tOp* cubeOp = Add("Misc", "Texture cube", 0, 10);
  std::vector<tOp*> sources;
  for (tU32 i = 0; i < 6; i++) {
    tOp* s = Place(kBitmapSource, tI32(10 * i), 0);
    SetInts(s, "Size", {faces[i].w, faces[i].h});
    SetInts(s, "Color", {faces[i].red, 0, 0, 255});
    SetLink(cubeOp, faces[i].link, s);
    sources.push_back(s);
  }
  // The smallest side over all faces sets the cube's size. Here that is the 128 of the 128 x 512
  // top face, so every other face has to be scaled down to it.
  const tU32 before = Stat(tStat_TexturesCube);
  ASSERT_TRUE(Update(cubeOp));
  tTexCubeOpResult* r = Result<tTexCubeOpResult>(cubeOp);
  ASSERT_NE(r->texture, nullptr);
  tTextureCubeDx11* cube = r->texture;
  EXPECT_EQ(cube->size, 128u);
  EXPECT_TRUE(cube->mipmapped);
  EXPECT_EQ(Stat(tStat_TexturesCube), before + 1);
  for (const auto& f : faces) {
    // Reads level 0 and then the last level of each slice. The last level is right only if the
    // chain is generated after the faces are copied in; generated earlier it would hold older
    // content.
    const std::vector<uint8_t> level0 =
        tTestRead::Raw(cube->texture, tGpu::SubresourceIndex(0, f.face, cube->mipCount));
    ASSERT_FALSE(level0.empty());
    EXPECT_EQ(level0[0], f.red) << f.link;
    const std::vector<uint8_t> last = tTestRead::Raw(
        cube->texture, tGpu::SubresourceIndex(cube->mipCount - 1, f.face, cube->mipCount));
    ASSERT_FALSE(last.empty());
    EXPECT_EQ(last[0], f.red) << f.link << ": the chain follows the copy";
  }

  ASSERT_TRUE(Update(cubeOp)) << "nothing changed";
  EXPECT_EQ(r->texture, cube);
  // sources follows the order of the faces table, so index 1 is the right face, which lies in
  // slice 0. That slice is the one read back below.
  SetInts(sources[1], "Color", {21, 0, 0, 255});  // same sizes: the same cube, new content
  ASSERT_TRUE(Update(cubeOp));
  EXPECT_EQ(r->texture, cube);
  EXPECT_EQ(tTestRead::Raw(cube->texture, tGpu::SubresourceIndex(0, 0, cube->mipCount))[0], 21);

  // The mipmap setting is part of what the cube is made with, so changing it replaces the cube
  // even though the size stays 128. The count stays at one because the old cube is released.
  SetInts(cubeOp, "Mipmaps", {0});
  ASSERT_TRUE(Update(cubeOp));
  ASSERT_NE(r->texture, nullptr);
  EXPECT_FALSE(r->texture->mipmapped);
  EXPECT_EQ(r->texture->size, 128u);
  EXPECT_EQ(Stat(tStat_TexturesCube), before + 1);

  // Index 2 is the top face. Its shorter side drops to 64, which becomes the new minimum over all
  // six and forces a smaller cube.
  SetInts(sources[2], "Size", {64, 512});
  ASSERT_TRUE(Update(cubeOp));
  EXPECT_EQ(r->texture->size, 64u);
  EXPECT_EQ(Stat(tStat_TexturesCube), before + 1);
}

// ---- Render target -----------------------------------------------------------------------------

TEST_F(MiscExecTest, RenderTargetKeepsItsTargetsUntilSizeOrFormatChange) {
  tOp* op = Add("Misc", "Render target", 0, 0);
  SetInts(op, "Size", {64, 32});
  SetInts(op, "Format", {0});
  ASSERT_TRUE(Update(op));
  tR2tOpResult* r = Result<tR2tOpResult>(op);
  tTexture2dDx11* color = r->colorTarget;
  tTexture2dDx11* depth = r->depthTarget;
  // Both targets are checked before anything is read through them; the pool may refuse a size, as
  // a later test shows.
  ASSERT_TRUE(color && depth);
  EXPECT_EQ(color->format, tU32(tTexFormat_RGBA8));
  EXPECT_EQ(depth->format, tU32(tTexFormat_Depth));
  EXPECT_EQ(color->width, 64u);
  EXPECT_EQ(depth->height, 32u);
  EXPECT_FALSE(color->mipmapped);
  EXPECT_EQ(PoolReferences(color), 1u);
  EXPECT_EQ(PoolReferences(depth), 1u);

  // Runs the exec again with identical parameters. If it acquired its targets without noticing
  // that it already holds them, the reference counts would climb to 2 and the textures could never
  // return to the pool.
  op->SetChanged(true);  // executed again, nothing new
  ASSERT_TRUE(Update(op));
  EXPECT_EQ(r->colorTarget, color);
  EXPECT_EQ(r->depthTarget, depth);
  EXPECT_EQ(PoolReferences(color), 1u);
  EXPECT_EQ(PoolReferences(depth), 1u);

  SetInts(op, "Format", {1});
  ASSERT_TRUE(Update(op));
  EXPECT_EQ(r->colorTarget->format, tU32(tTexFormat_RGBA16F));
  EXPECT_NE(r->colorTarget, color);
  // The old colour target has gone back to the pool with no references, though the texture itself
  // still exists there, so looking it up by pointer remains valid.
  EXPECT_EQ(PoolReferences(color), 0u);
  // The depth target of the same key comes back from the pool; one reference in all.
  EXPECT_EQ(PoolReferences(r->colorTarget), 1u);
  EXPECT_EQ(PoolReferences(r->depthTarget), 1u);
  EXPECT_EQ(PoolReferencesHeld(), 2u);

  // Values a project file may hold: an unknown format is ARGB16, sizes below 1 are 1.
  SetInts(op, "Format", {5});
  SetInts(op, "Size", {0, -3});
  // Both sides are clamped separately, so {0, -3} gives a 1 x 1 target. The two references held
  // afterwards show that the earlier pair was handed back.
  ASSERT_TRUE(Update(op));
  EXPECT_EQ(r->colorTarget->format, tU32(tTexFormat_RGBA16F));
  EXPECT_EQ(r->colorTarget->width, 1u);
  EXPECT_EQ(r->colorTarget->height, 1u);
  EXPECT_EQ(r->depthTarget->width, 1u);
  EXPECT_EQ(PoolReferencesHeld(), 2u);
}

// The device's largest texture side lowered for a scope (ends with the scope, even on failure).
struct tTextureSizeLimit {
  // Takes effect on the shared device, so it has to be undone before other tests run. The
  // destructor passes 0, which lifts the limit, and it also runs when a failed ASSERT leaves the
  // scope early.
  explicit tTextureSizeLimit(tU32 size) { g_graphics->GetDevice()->LimitTextureSize(size); }
  ~tTextureSizeLimit() { g_graphics->GetDevice()->LimitTextureSize(0); }
};

// Sizes the device refuses leave the operators without textures and write one log line per
// run; the editor goes on, and a size it accepts works again.
TEST_F(MiscExecTest, RenderTargetAndCubeSizesTheDeviceRefusesLeaveNoTexture) {
  // Both operators first get working textures at the normal limit. The refused sizes later must
  // then release something real, not merely fail to create it.
  tOp* target = Add("Misc", "Render target", 0, 0);
  SetInts(target, "Size", {32, 32});
  ASSERT_TRUE(Update(target));
  tR2tOpResult* r = Result<tR2tOpResult>(target);
  ASSERT_TRUE(r->colorTarget && r->depthTarget);
  tOp* cubeOp = Add("Misc", "Texture cube", 0, 10);
  tI32 column = 10;
  for (const char* link :
       {"Left face", "Right face", "Top face", "Bottom face", "Front face", "Back face"}) {
    // The column is advanced before it is used, so the six faces stand at 20, 30 and so on up to
    // 70, clear of the cube operator at 10 or less.
    tOp* face = Place(kBitmapSource, column += 10, 0);
    SetInts(face, "Size", {128, 128});
    SetLink(cubeOp, link, face);
  }
  ASSERT_TRUE(Update(cubeOp));
  tTexCubeOpResult* cube = Result<tTexCubeOpResult>(cubeOp);
  ASSERT_NE(cube->texture, nullptr);
  const tU32 cubes = Stat(tStat_TexturesCube);
  {
    tTextureSizeLimit limit(64);
    tLogCapture log;
    // The width of 128 exceeds the limit of 64 while the height would fit; one side too large is
    // enough. Colour and depth are dropped together, so the result is never left with half a pair,
    // and Update still succeeds.
    SetInts(target, "Size", {128, 16});
    ASSERT_TRUE(Update(target));
    EXPECT_EQ(r->colorTarget, nullptr);
    EXPECT_EQ(r->depthTarget, nullptr);
    EXPECT_EQ(PoolReferencesHeld(), 0u) << "the old pair went back to the pool";
    EXPECT_EQ(log.Count("Render target: the device cannot create a 128 x 16 target"), 1)
        << log.Text();
    SetInts(target, "Size", {64, 64});
    ASSERT_TRUE(Update(target));
    ASSERT_NE(r->colorTarget, nullptr) << "within the limit";

    // Toggling the mipmaps forces the operator to make another cube of 128, which is now over the
    // limit. The old cube is already released at that point, so the count ends one lower and the
    // pointer is null.
    SetInts(cubeOp, "Mipmaps", {0});  // a new cube of 128
    ASSERT_TRUE(Update(cubeOp));
    EXPECT_EQ(cube->texture, nullptr);
    EXPECT_EQ(Stat(tStat_TexturesCube), cubes - 1);
    EXPECT_EQ(log.Count("Texture cube: the device cannot create a 128 cube"), 1) << log.Text();
  }
  // The limit has ended with the inner scope. The very size that was refused now works, so a
  // failure leaves nothing behind that would block a later attempt.
  SetInts(target, "Size", {128, 16});
  ASSERT_TRUE(Update(target));
  ASSERT_TRUE(r->colorTarget && r->depthTarget);
  EXPECT_EQ(r->colorTarget->width, 128u);
  EXPECT_EQ(PoolReferencesHeld(), 2u);
  SetInts(cubeOp, "Mipmaps", {1});
  ASSERT_TRUE(Update(cubeOp));
  ASSERT_NE(cube->texture, nullptr);
  EXPECT_EQ(cube->texture->size, 128u);
  EXPECT_EQ(Stat(tStat_TexturesCube), cubes);
}

// ---- Path, Scene, Text -------------------------------------------------------------------------

TEST_F(MiscExecTest, PathCopiesTheOperatorsPathDeeply) {
  tOp* op = Add("Misc", "Path", 0, 0);
  // For a path parameter the base value is itself the tPath, so the keys are added in place. That
  // bypasses the setters that would mark the operator, hence the explicit SetChanged below.
  tPath* own = static_cast<tPath*>(op->params[Param(op, "Path")].baseValue);
  // Fills separate channels with different key types, one hold flag and different key counts, and
  // leaves the rest empty, so that the comparison below covers empty channels as well.
  own->channels[0].AddKey(0, 1, tPATH_LINEAR);
  own->channels[0].AddKey(2, 5, tPATH_LINEAR);
  own->channels[3].AddKey(1, -4, tPATH_STEP);
  own->channels[3].holdLast = 1;
  own->channels[5].AddKey(7, 9, tPATH_CUBIC);
  op->SetChanged(true);
  ASSERT_TRUE(Update(op));
  tPathOpResult* r = Result<tPathOpResult>(op);
  EXPECT_EQ(r->channelCount, own->channelCount);
  for (tU32 c = 0; c < tPath::kMaxChannels; c++) {
    ASSERT_EQ(r->channels[c].keys.count, own->channels[c].keys.count) << c;
    EXPECT_EQ(r->channels[c].holdLast, own->channels[c].holdLast) << c;
    for (tU32 k = 0; k < r->channels[c].keys.count; k++) {
      EXPECT_EQ(r->channels[c].keys[k].time, own->channels[c].keys[k].time);
      EXPECT_EQ(r->channels[c].keys[k].value, own->channels[c].keys[k].value);
      // Each key points back to its channel. A plain memory copy would leave that pointer aimed at
      // the operator's path, which may change or be freed while the result is still in use.
      EXPECT_EQ(r->channels[c].keys[k].channel, &r->channels[c]) << "the copy's own keys";
    }
  }
  tF32 v[6] = {};
  // Channel 0 runs linearly from 1 at time 0 to 5 at time 2, so time 1 gives 3. With shared keys,
  // the change to 100 below would turn that into 50.5.
  r->Evaluate(1, v);
  EXPECT_FLOAT_EQ(v[0], 3);
  own->channels[0].keys[1].value = 100;  // the result does not share the operator's keys
  r->Evaluate(1, v);
  EXPECT_FLOAT_EQ(v[0], 3);
}

TEST_F(MiscExecTest, ScriptsReadAPathOperatorThroughAFullUpdate) {
  // The path stands far from the POV and is not stacked above it. Its user name is the one
  // connection between them, found when the script is compiled.
  tOp* path = Add("Misc", "Path", 40, 0);
  path->userName = "p";
  tPath* own = static_cast<tPath*>(path->params[Param(path, "Path")].baseValue);
  for (tU32 c = 0; c < 3; c++) {
    // Each channel rises from 0 at time 0 to 8, 16 or 24 at time 4. At time 1, a quarter of the
    // way, the three channels give 2, 4 and 6.
    own->channels[c].AddKey(0, 0, tPATH_LINEAR);
    own->channels[c].AddKey(4, 8 * tF32(c + 1), tPATH_LINEAR);
  }
  tOp* pov = Add("Misc", "POV", 0, 0);
  Connect();
  // An empty string from CompileScript means the script compiled without an error. The script
  // writes the animated value of Position, so the check below reads GetFloatAnim and not the base
  // value.
  ASSERT_EQ(pov->CompileScript("Position = path(\"p\", 1, 0);"), tString(""));
  ASSERT_TRUE(Update(pov));
  ASSERT_NE(path->result, nullptr) << "the path ran first, as a link of the script";
  const tF32* position = pov->GetFloatAnim(Param(pov, "Position"));
  EXPECT_FLOAT_EQ(position[0], 2);
  EXPECT_FLOAT_EQ(position[1], 4);
  EXPECT_FLOAT_EQ(position[2], 6);
  // The directional default looks along -z from there.
  tMatrix4x4 want;
  want.LookAt(tVector3(2, 4, 6), tVector3(2, 4, 5), tVector3(0, 1, 0));
  const tMatrix4x4& view = Result<tPovOpResult>(pov)->camera.view;
  for (int i = 0; i < 16; i++) EXPECT_NEAR(view.m[i], want.m[i], 1e-5f) << i;
}

TEST_F(MiscExecTest, SceneFlattensItsInputModel) {
  tOp* model = Place(kModelSource, 0, 0);
  tOp* scene = Add("Misc", "Scene", 0, 1);
  Connect();
  ASSERT_TRUE(Update(scene));
  tSceneOpResult* r = Result<tSceneOpResult>(scene);
  tSceneData* data = Result<tModelOpResult>(model);
  // The scene result points at the model's own data and copies nothing: root and the single flat
  // entry must be the same pointer as the model's result.
  EXPECT_EQ(r->root, data);
  ASSERT_EQ(r->flat.count, 1u);
  EXPECT_EQ(r->flat[0].sceneData, data);
  EXPECT_EQ(r->flat[0].renderable, nullptr);
  ASSERT_TRUE(Update(scene));
  EXPECT_EQ(r->flat.count, 1u) << "reset, not appended";
  tIOpResult* slot = scene->result;
  // A null input must clear both root and the flat list. Keeping either would leave pointers into
  // model data that the scene no longer has as its input.
  tMiscSceneOp_Exec(&slot, nullptr);
  EXPECT_EQ(r->root, nullptr);
  EXPECT_EQ(r->flat.count, 0u);
}

TEST_F(MiscExecTest, TextJoinsItsInputsBeforeItsOwnText) {
  // abc stands directly below x and so has it as a stacked input. alone is placed at column 20,
  // away from both, and shows the text without any join.
  tOp* x = Add("Misc", "Text", 0, 0);
  tOp* abc = Add("Misc", "Text", 0, 1);
  tOp* alone = Add("Misc", "Text", 20, 0);
  Connect();
  x->SetString(Param(x, "Text"), "x");
  abc->SetString(Param(abc, "Text"), "abc");
  alone->SetString(Param(alone, "Text"), "abc");
  x->SetChanged(true);
  abc->SetChanged(true);
  alone->SetChanged(true);
  ASSERT_EQ(abc->stackedInputs.count, 1u);
  ASSERT_TRUE(Update(abc));
  ASSERT_TRUE(Update(alone));
  EXPECT_STREQ(Result<tTextOpResult>(abc)->text, "x\nabc");
  EXPECT_STREQ(Result<tTextOpResult>(alone)->text, "abc");
  EXPECT_STREQ(Result<tTextOpResult>(x)->text, "x");
  // Only x is marked as changed. abc must still run again, because a change in an input has to
  // reach the operators below it.
  x->SetString(Param(x, "Text"), "y y");
  x->SetChanged(true);
  ASSERT_TRUE(Update(abc));
  EXPECT_STREQ(Result<tTextOpResult>(abc)->text, "y y\nabc");
}

// Sixty-four inputs reach the variadic exec in order.
TEST_F(MiscExecTest, TextTakesAllSixtyFourInputsInOrder) {
  std::vector<tOp*> inputs;
  std::string want;
  for (tI32 i = 0; i < 64; i++) {
    // Each text is 3 columns wide and starts at 3 * i, so 64 of them fill columns 0 to 191
    // exactly. The operator of width 192 in the next row touches them all, and the inputs are
    // expected from left to right.
    tOp* t = Place(*FindOpDescriptor("Misc", "Text"), 3 * i, 0, 3);
    const std::string s = std::to_string(i);
    t->SetString(Param(t, "Text"), s.c_str());
    want += s + "\n";
    inputs.push_back(t);
  }
  tOp* all = Place(*FindOpDescriptor("Misc", "Text"), 0, 1, 192);
  Connect();
  // Checked before the update, so a failure tells a connection problem apart from a wrong join.
  // The expected string ends in a newline because the lower operator has no text of its own.
  ASSERT_EQ(all->stackedInputs.count, 64u);
  ASSERT_TRUE(Update(all));
  EXPECT_EQ(std::string(Result<tTextOpResult>(all)->text), want);
}

// ---- Demo ------------------------------------------------------------------------------------

class DemoExecTest : public MiscOpTest {
 protected:
  // The base fixture is taken down before the files go. A file written twice is listed twice; the
  // second remove then fails and its result is ignored.
  void TearDown() override {
    MiscOpTest::TearDown();
    for (const std::string& p : files) remove(p.c_str());
  }
  // A song file of instruments tones; its path.
  std::string WriteSong(const std::string& name, tU32 instruments) {
    // The number of instruments serves as the song's fingerprint: the tests read the player's
    // instrumentCount to tell which file, if any, was loaded.
    tTestSong song;
    for (tU32 i = 0; i < instruments; i++) {
      tTestInstrument ins = ToneInstrument();
      ins.events.push_back(tTestEvent{1, uint8_t(60 + i), 100});
      song.instruments.push_back(ins);
    }
    return WriteFile(name, song.Bytes());
  }
  // Writes below the test's temporary directory, replacing a file of the same name, and records
  // the path for TearDown. The name is appended as it is, so it may contain folders, but these
  // must already exist.
  std::string WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
    const std::string path = testing::TempDir() + name;
    FILE* f = fopen(path.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    if (f) {
      fwrite(bytes.data(), 1, bytes.size(), f);
      fclose(f);
    }
    files.push_back(path);
    return path;
  }
  // Builds one column of the stack: an effect in row 0 with a Sequencer Scene directly below it in
  // row 1. The caller places the demo in row 2 and then calls Connect.
  tOp* Scene(tI32 x, tF32 start, tF32 duration, tI32 track) {
    Place(kEffectSource, x, 0);
    tOp* s = Add("Sequencer", "Scene", x, 1);
    SetFloats(s, "Start time", {start});
    SetFloats(s, "Duration", {duration});
    SetInts(s, "Track", {track});
    return s;
  }
  // The width has to reach over the scenes meant as inputs. Scenes at columns 0 and 10 need 20,
  // while a single one at 0 is reached with 4.
  tOp* Demo(tI32 width) { return Add("Misc", "Demo", 0, 2, width); }
  void SetSong(tOp* demo, const std::string& path) {
    demo->SetString(Param(demo, "Song path"), path.c_str());
    demo->SetChanged(true);
  }
  static tWlPlayer& Player(tOp* demo) { return Result<tDemoOpResult>(demo)->song.player; }

  std::vector<std::string> files;
};

// The tracks are 4 and then 1, so entries sorted by track would come out reversed; the expected
// order is that of the inputs. The length is the latest end, the larger of 0 + 10 and 5 + 20,
// which is 25.
TEST_F(DemoExecTest, DemoGathersEveryInputsEntriesInOrder) {
  Scene(0, 0, 10, 4);
  Scene(10, 5, 20, 1);
  tOp* demo = Demo(20);
  Connect();
  ASSERT_EQ(demo->stackedInputs.count, 2u);
  SetInts(demo, "Letter box", {2});
  SetFloats(demo, "Song volume", {0.75f});
  ASSERT_TRUE(Update(demo));
  tDemoOpResult* r = Result<tDemoOpResult>(demo);
  ASSERT_EQ(r->entries.count, 2u);
  EXPECT_EQ(r->entries[0].track, 4u);
  EXPECT_EQ(r->entries[1].track, 1u);
  EXPECT_EQ(r->entries[1].start, 5.0f);
  EXPECT_EQ(r->length, 25.0f);
  EXPECT_FLOAT_EQ(r->aspect, 1.6f);
  EXPECT_FLOAT_EQ(r->song.player.volume, 0.75f);

  // Executed again: rebuilt, not appended; an unknown letter box is 4:3.
  SetInts(demo, "Letter box", {9});
  // A second run that appended to the old list would give four entries. The length alone would not
  // reveal that, since the latest end stays 25.
  ASSERT_TRUE(Update(demo));
  EXPECT_EQ(r->entries.count, 2u);
  EXPECT_EQ(r->length, 25.0f);
  EXPECT_FLOAT_EQ(r->aspect, 1.3333334f);
}

TEST_F(DemoExecTest, AnUnchangedSongPathReadsTheFileOnce) {
  Scene(0, 0, 1, 0);
  tOp* demo = Demo(4);
  Connect();
  const std::string path = WriteSong("demo_once.tsong", 1);
  SetSong(demo, path);
  ASSERT_TRUE(Update(demo));
  EXPECT_EQ(Player(demo).instrumentCount, 1u);
  // Overwrites the file behind the operator's back. The volume change then makes the exec run
  // again with the same path, so an instrument count still at 1 shows that the path, not the
  // file's content, decides about reading.
  WriteSong("demo_once.tsong", 3);  // the same name, another song
  SetFloats(demo, "Song volume", {2});
  ASSERT_TRUE(Update(demo));
  EXPECT_EQ(Player(demo).instrumentCount, 1u) << "not read again";
  EXPECT_FLOAT_EQ(Player(demo).volume, 2.0f);
}

TEST_F(DemoExecTest, AGoodSongAfterAMissingOneLoadsAgain) {
  Scene(0, 0, 1, 0);
  tOp* demo = Demo(4);
  Connect();
  const std::string good = WriteSong("demo_good.tsong", 2);
  const std::string missing = testing::TempDir() + "demo_no_such_song.tsong";
  const struct {
    const std::string* path;
    // The last step is the important one. If a failed load kept the earlier song's name, going
    // back to that path would look unchanged and the player would stay empty. The stored name is
    // therefore cleared on failure. The repeated missing path checks that failing twice is
    // harmless.
    tU32 instruments;
  } steps[] = {{&good, 2}, {&missing, 0}, {&missing, 0}, {&good, 2}};
  for (const auto& s : steps) {
    SetSong(demo, *s.path);
    ASSERT_TRUE(Update(demo));
    EXPECT_EQ(Player(demo).instrumentCount, s.instruments) << *s.path;
    EXPECT_STREQ(Result<tDemoOpResult>(demo)->song.songName.c_str(),
                 s.instruments ? s.path->c_str() : "");
  }
}

TEST_F(DemoExecTest, LongPathsAndFilesThatAreNoSongs) {
  Scene(0, 0, 1, 0);
  tOp* demo = Demo(4);
  Connect();
  // A 300-character path, in folders (a name alone may not exceed 255 bytes): a missing file,
  // then one that exists.
  const std::string outer = testing::TempDir() + std::string(100, 'a');
  const std::string inner = outer + "/" + std::string(100, 'b');
  // A folder left over from an interrupted run counts as success, so the test can be started again
  // without cleaning up by hand.
  ASSERT_EQ(mkdir(outer.c_str(), 0700) == 0 || errno == EEXIST, true);
  ASSERT_EQ(mkdir(inner.c_str(), 0700) == 0 || errno == EEXIST, true);
  // WriteFile puts the temporary directory in front, so that prefix is cut off here. The 7 stands
  // for the slash and the six characters of ".tsong", which brings the full path to exactly 300.
  // This needs a temporary directory whose own path has at most 92 characters, since the two
  // folders and their slash already take 201.
  const std::string name = inner.substr(testing::TempDir().size()) + "/" +
                           std::string(300 - inner.size() - 7, 'c') + ".tsong";
  const std::string longPath = testing::TempDir() + name;
  ASSERT_EQ(longPath.size(), 300u);
  SetSong(demo, longPath);
  ASSERT_TRUE(Update(demo));
  EXPECT_EQ(Player(demo).instrumentCount, 0u);
  WriteSong(name, 1);
  // Setting the volume is just a way to make the exec run again. The path is the same as before,
  // but because the failed load did not keep it as the current song, the file is now tried once
  // more.
  SetFloats(demo, "Song volume", {1});
  ASSERT_TRUE(Update(demo));
  EXPECT_EQ(Player(demo).instrumentCount, 1u);
  EXPECT_EQ(Result<tDemoOpResult>(demo)->song.songName.c_str(), longPath);
  // The file goes first, then the inner and the outer folder, since rmdir refuses a folder that is
  // not empty. TearDown tries the file again without effect.
  remove(longPath.c_str());
  rmdir(inner.c_str());
  rmdir(outer.c_str());

  // Bytes that are no song: loaded as far as they are whole, one log line, nothing shown.
  const std::string junk = WriteFile("demo_junk.tsong", {0x05, 0x00, 0x78});
  // The capture starts after the file is written, so the single line counted below comes from the
  // load itself.
  tLogCapture log;
  SetSong(demo, junk);
  ASSERT_TRUE(Update(demo));
  EXPECT_EQ(Player(demo).instrumentCount, 0u);
  EXPECT_EQ(log.lines.size(), 1u) << log.Text();
}

// ---- Material ----------------------------------------------------------------------------------

class MaterialExecTest : public MiscOpTest {
 protected:
  void SetUp() override {
    MiscOpTest::SetUp();
    material = Add("Misc", "Material", 0, 0);
  }
  tMatOpResult* Mat() { return Result<tMatOpResult>(material); }
  // The tests compare shader pointers, which relies on loading the same embedded shader twice
  // giving the same object. The forward shader belongs to blended materials and the deferred one
  // to the geometry pass.
  static tShaderDx11* Pixel(bool forward) {
    return forward ? g_graphics->LoadPixelShader(tSHADER(ps_forward_alpha))
                   : g_graphics->LoadPixelShader(tSHADER(ps_deferred_geo));
  }
  tOp* material = nullptr;
};

TEST_F(MaterialExecTest, EveryFieldInItsPlace) {
  // Each value differs from the others wherever its type allows, so two fields swapped in the exec
  // show up as a mismatch.
  SetFloats(material, "Emissive Brightness", {2.5f});
  SetFloats(material, "Reflection amount", {0.5f});
  SetFloats(material, "Density Inside", {0.25f});
  SetFloats(material, "Dispersion", {1.5f});
  SetFloats(material, "Refractive index", {1.33f});
  SetInts(material, "Render pass", {7});
  SetInts(material, "Two sided", {1});
  SetInts(material, "Lighted", {0});
  SetInts(material, "Reflection", {2});
  SetInts(material, "Max 2ndary rays", {9});
  SetInts(material, "Diffuse color", {10, 20, 30, 0});
  // The order here is that of the texture slots, and samplers[i] is checked against it. The last
  // name really has two spaces; it must match the descriptor's spelling to be found.
  const char* const flags[7] = {"Diffuse flags",     "Bump flags",     "Specular flags",
                                "Roughness flags",   "Metallic flags", "Emissive flags",
                                "Environment  flags"};
  const tI32 values[7] = {1 | 2 << 2, 0 | 1 << 2, 2 | 0 << 2, 0, 3 | 3 << 2, 1, 2 | 2 << 2};
  // Uses the same encoding as the sampler word test. Value 1 is Clamp with Nearest, so 192 + 1 =
  // 193; 3 in both groups gives 0.
  const tU32 words[7] = {196, 50, 769, 49, 0, 193, 772};
  for (tU32 i = 0; i < 7; i++) SetInts(material, flags[i], {values[i]});
  ASSERT_TRUE(Update(material));
  tMatOpResult* m = Mat();
  ASSERT_NE(m, nullptr);
  for (tU32 i = 0; i < 7; i++) {
    EXPECT_EQ(m->textures[i], nullptr) << "unlinked map " << i;
    EXPECT_EQ(m->samplers[i], words[i]) << flags[i];
  }
  // A two-sided material has cull word 0, and the one-sided run further down expects 2.
  EXPECT_EQ(m->cullWord, 0u);
  EXPECT_EQ(m->blendWord, 0u);
  EXPECT_EQ(m->alphaBlendWord, 0xFFFFu);
  EXPECT_TRUE(m->depthTest);
  EXPECT_TRUE(m->depthWrite);
  EXPECT_EQ(m->pixelShader, Pixel(false));
  EXPECT_EQ(m->vertexShader, g_graphics->LoadVertexShader(tSHADER(vs_instanced_geo)));
  EXPECT_FALSE(m->lighted);
  // The alpha of 0 is kept as entered: {10, 20, 30, 0} packs to 0x001E140A, with nothing in the
  // top byte.
  EXPECT_EQ(m->colour.GetPacked(), 0x001E140Au);
  EXPECT_EQ(m->emissiveBrightness, 2.5f);
  EXPECT_EQ(m->reflectionMode, 2u);
  EXPECT_EQ(m->reflectionAmount, 0.5f);
  EXPECT_EQ(m->refractiveIndex, 1.33f);
  EXPECT_EQ(m->maxSecondaryRays, 9u);
  EXPECT_EQ(m->densityInside, 0.25f);
  EXPECT_EQ(m->dispersion, 1.5f);
  EXPECT_EQ(m->renderPass, 0u) << "the render pass is not stored";
  EXPECT_EQ(m->changed, 1);

  // The ray tracer clears the flag; the next execution sets it again. One sided culls backs.
  m->changed = 0;
  SetInts(material, "Two sided", {0});
  SetInts(material, "Reflection", {3});  // past the items: Off
  ASSERT_TRUE(Update(material));
  EXPECT_EQ(Mat(), m);
  EXPECT_EQ(m->changed, 1);
  EXPECT_EQ(m->cullWord, 2u);
  EXPECT_EQ(m->reflectionMode, 0u);
}

TEST_F(MaterialExecTest, ZBufferAndBlendingChooseDepthStatesAndShaders) {
  const struct {
    tI32 zBuffer;
    bool test, write;
  } depth[] = {{0, true, true}, {1, true, false}, {2, false, true}, {3, true, true}};
  // Item 1 tests without writing and item 2 writes without testing. Item 3 lies past the list and
  // acts like item 0, with both on.
  for (const auto& d : depth) {
    SetInts(material, "Z-Buffer", {d.zBuffer});
    ASSERT_TRUE(Update(material));
    EXPECT_EQ(Mat()->depthTest, d.test) << "Z-Buffer " << d.zBuffer;
    EXPECT_EQ(Mat()->depthWrite, d.write) << "Z-Buffer " << d.zBuffer;
  }
  const tU32 words[] = {0, 357, 290, 322, 546, 281, 313, 0};
  // Any non-zero blend word selects the forward shader and a zero word the deferred one. Item 7
  // lies past the list, so it gives word 0 and the deferred shader again.
  for (tI32 item = 0; item < 8; item++) {
    SetInts(material, "Blending", {item});
    ASSERT_TRUE(Update(material));
    EXPECT_EQ(Mat()->blendWord, words[item]) << item;
    EXPECT_EQ(Mat()->pixelShader, Pixel(words[item] != 0)) << item;
  }
  // The loop above ends on an unblended item, so blending is switched on once more to test the
  // step from a blended material straight back to item 0.
  SetInts(material, "Blending", {1});
  ASSERT_TRUE(Update(material));
  EXPECT_EQ(Mat()->pixelShader, Pixel(true));
  SetInts(material, "Blending", {0});
  ASSERT_TRUE(Update(material));
  EXPECT_EQ(Mat()->pixelShader, Pixel(false)) << "back to the geometry pass";
}

TEST_F(MaterialExecTest, LinkedMapsFillTheirSlots) {
  tOp* bitmap = Place(kBitmapSource, 0, 3);
  tOp* tex = Add("Misc", "Texture 2D", 0, 4);
  tOp* cube = Add("Misc", "Texture cube", 20, 4);
  for (const char* face :
       {"Left face", "Right face", "Top face", "Bottom face", "Front face", "Back face"}) {
    SetLink(cube, face, bitmap);
  }
  SetLink(material, "Bump map", tex);
  SetLink(material, "Environment map", cube);
  ASSERT_TRUE(Update(material));
  tMatOpResult* m = Mat();
  ASSERT_NE(Result<tTex2dOpResult>(tex)->texture, nullptr);
  ASSERT_NE(Result<tTexCubeOpResult>(cube)->texture, nullptr);
  EXPECT_EQ(m->textures[tMaterialTex_Bump], Result<tTex2dOpResult>(tex)->texture);
  EXPECT_EQ(m->textures[tMaterialTex_Environment], Result<tTexCubeOpResult>(cube)->texture);
  // These are the slots left after bump at 1 and environment at 6. They must stay null, so that a
  // map linked to one slot does not spill into another.
  for (tU32 i : {0u, 2u, 3u, 4u, 5u}) EXPECT_EQ(m->textures[i], nullptr) << i;
  EXPECT_EQ(m->samplers[tMaterialTex_Diffuse], 50u) << "the default word, no map";
  EXPECT_EQ(m->samplers[tMaterialTex_Environment], 52u);
  (void)bitmap;
}

// What each blend word does on the device: a source colour drawn over a cleared target, against
// the factors and operations the word names (the alpha channel with the alpha counterparts).
TEST_F(MaterialExecTest, BlendWordsReachTheDevicesBlendState) {
  const float S[4] = {0.8f, 0.4f, 0.2f, 0.6f}, D[4] = {0.2f, 0.5f, 0.9f, 0.5f};
  auto byte = [](float v) { return tU8(v * 255.0f + 0.5f); };
  // The colours are rounded to bytes and turned back into floats, so the expected values start
  // from what the 8-bit textures really hold. A 0.5, for instance, is stored as 128, which is
  // about 0.502.
  const tU8 s8[4] = {byte(S[0]), byte(S[1]), byte(S[2]), byte(S[3])};
  const tU8 d8[4] = {byte(D[0]), byte(D[1]), byte(D[2]), byte(D[3])};
  float s[4], d[4];
  for (int c = 0; c < 4; c++) s[c] = s8[c] / 255.0f, d[c] = d8[c] / 255.0f;
  // D3D factor numbering, for channel c (the alpha channel reads alphas throughout).
  auto factor = [&](tU32 f, int c) -> float {
    switch (f) {
      case 1:
        return 0;
      case 2:
        return 1;
      case 3:
        return s[c];
      case 4:
        return 1 - s[c];
      case 5:
        return s[3];
      case 6:
        return 1 - s[3];
      case 7:
        return d[3];
      case 8:
        return 1 - d[3];
      case 9:
        return d[c];
      case 10:
        return 1 - d[c];
    }
    ADD_FAILURE() << "factor " << f;
    return 0;
  };
  // Source and target are filled with one uniform colour each, so neither filtering nor the exact
  // pixel read can affect the result.
  tTexture2dDx11* source = g_graphics->AddTexture2d(2, 2, tTexture_NoMips, tTexFormat_RGBA8);
  const tU32 packed = tColor(s8[0], s8[1], s8[2], s8[3]).GetPacked();
  const tU32 sourcePixels[4] = {packed, packed, packed, packed};
  g_graphics->UpdateTexture2d(source, sourcePixels);
  tTexture2dDx11* target = g_graphics->AddTexture2d(4, 4, tTexture_RenderTarget, tTexFormat_RGBA8);
  for (tI32 item = 0; item < 7; item++) {
    SCOPED_TRACE(testing::Message() << "Blending " << item);
    SetInts(material, "Blending", {item});
    ASSERT_TRUE(Update(material));
    const tU32 w = Mat()->blendWord;
    // The clear runs under a state of its own that binds just the target. Applying it first is
    // necessary because Clear works on what is bound at that moment.
    tRenderState& clear = g_graphics->FreshRenderState();
    clear.renderTargets[0] = target;
    g_graphics->ApplyRenderState();
    g_graphics->Clear(tClear_Colour, tColor(d8[0], d8[1], d8[2], d8[3]));
    tRenderState& st = g_graphics->FreshRenderState();
    st.renderTargets[0] = target;
    st.samplers[0] = 1;  // point
    // Called after the fresh state has its target and sampler, so the blend settings under test
    // land in the state that the quad is drawn with.
    tMaterial::Activate(*Mat(), false);
    g_deferredRenderer->RenderQuad(tRect(0, 0, 4, 4), 4, 4, source, tVector2(1, 1), tVector2(0, 0));
    // Takes the source out of the render state again, so the state no longer points at it when the
    // texture is removed after the loop.
    g_graphics->GetRenderState().textures[0] = nullptr;
    tArray<tU32> pixels;
    ASSERT_TRUE(g_graphics->ReadTexture2d(target, pixels));
    // Index 5 is the pixel at (1, 1) of the 4 x 4 target, away from the quad's edges.
    const tColor got = tColor::FromPacked(pixels[5]);
    const tU8 channels[4] = {got.r, got.g, got.b, got.a};
    for (int c = 0; c < 4; c++) {
      float want = s[c];
      // Without blending the source simply replaces the target. Item 1 gives red 0.8 * 0.6 + 0.2 *
      // 0.4 = 0.56. Item 4 subtracts the target from the source, so blue becomes 0.2 - 0.9 and is
      // clamped to 0, as an 8-bit target does.
      if (w != 0) {
        const float a = s[c] * factor(w & 0xF, c), b = d[c] * factor((w >> 4) & 0xF, c);
        want = ((w >> 8) & 0xF) == 2 ? a - b : a + b;
        want = want < 0 ? 0 : want > 1 ? 1 : want;
      }
      // Allows two and a half steps of 255 for the rounding in the blend and in the stored byte.
      EXPECT_NEAR(channels[c] / 255.0f, want, 2.5f / 255.0f) << "channel " << c;
    }
  }
  g_graphics->RemoveTexture2d(target);
  g_graphics->RemoveTexture2d(source);
}

// ---- POV ---------------------------------------------------------------------------------------

class PovExecTest : public MiscOpTest {
 protected:
  void SetUp() override {
    MiscOpTest::SetUp();
    pov = Add("Misc", "POV", 0, 0);
  }
  tCamera& Camera() { return Result<tPovOpResult>(pov)->camera; }
  // Compares element by element with a tolerance, since the expected and the actual matrices reach
  // the same view through different floating-point steps.
  static void ExpectMatrix(const tMatrix4x4& got, const tMatrix4x4& want, tF32 tolerance = 1e-5f) {
    for (int i = 0; i < 16; i++) EXPECT_NEAR(got.m[i], want.m[i], tolerance) << "element " << i;
  }
  // The view a look-at from eye to target with that up vector gives.
  static tMatrix4x4 LookAt(const tVector3& eye, const tVector3& target, const tVector3& up) {
    tMatrix4x4 m;
    m.LookAt(eye, target, up);
    return m;
  }
  tOp* pov = nullptr;
};

TEST_F(PovExecTest, PerspectiveAndOrthographicCamerasWithClearColourAndViewport) {
  SetInts(pov, "ClearColor", {10, 20, 30, 0});
  SetFloats(pov, "Viewport", {0.1f, 0.2f, 0.8f, 0.9f});
  SetFloats(pov, "Field of view (Y)", {60});
  SetFloats(pov, "Near plane", {0.5f});
  SetFloats(pov, "Far plane", {200});
  ASSERT_TRUE(Update(pov));
  tPovOpResult* r = Result<tPovOpResult>(pov);
  // Remembered now so that the later runs can show the camera is updated in place. Overwriting the
  // whole camera with a temporary one would replace this pointer.
  const tIConstBufferDx11* buffer = r->camera.GetConstantBuffer();
  EXPECT_EQ(Camera().projectionType, tU32(tCamera_Perspective));
  EXPECT_EQ(Camera().fovY, 60.0f);
  EXPECT_EQ(Camera().nearZ, 0.5f);
  EXPECT_EQ(Camera().farZ, 200.0f);
  EXPECT_EQ(Camera().clearColour.GetPacked(), 0x001E140Au);
  EXPECT_EQ(r->viewport.x, 0.1f);
  EXPECT_EQ(r->viewport.w, 0.9f);

  SetInts(pov, "Projection", {1});
  SetFloats(pov, "Ortho size", {4, 6, 8});
  // Ortho size holds full extents, so {4, 6, 8} gives half extents of 2, 3 and 4. Running three
  // times catches an exec that halves the parameter itself: the left side would then drift from -2
  // to -1 and -0.5.
  for (int run = 0; run < 3; run++) {
    pov->SetChanged(true);
    ASSERT_TRUE(Update(pov));
    EXPECT_EQ(Camera().projectionType, tU32(tCamera_Orthographic));
    EXPECT_EQ(Camera().orthoLeft, -2.0f) << "run " << run;
    EXPECT_EQ(Camera().orthoRight, 2.0f);
    EXPECT_EQ(Camera().orthoBottom, 3.0f);  // bottom hy, top -hy
    EXPECT_EQ(Camera().orthoTop, -3.0f);
    EXPECT_EQ(Camera().orthoNear, -4.0f);
    EXPECT_EQ(Camera().orthoFar, 4.0f);
  }
  EXPECT_EQ(pov->GetFloatAnim(Param(pov, "Ortho size"))[0], 4.0f) << "the parameter is kept";
  EXPECT_EQ(r->camera.GetConstantBuffer(), buffer) << "the result's own constant buffer";
  SetInts(pov, "Projection", {2});  // past the items: perspective
  ASSERT_TRUE(Update(pov));
  EXPECT_EQ(Camera().projectionType, tU32(tCamera_Perspective));
}

TEST_F(PovExecTest, LookAtAndDirectionalViews) {
  const tMatrix4x4 identity;
  const struct {
    // Each row names a degenerate or limiting case with the view it must give. An eye at or almost
    // at its target, or a direction as short as 0.001, has no usable heading and yields the
    // identity instead of a matrix full of invalid numbers.
    const char* what;
    tI32 type;
    tVector3 position, lookAt, direction;
    tF32 tilt;
    tMatrix4x4 view;
  } cases[] = {
      {"look-at", 0, {1, 2, 3}, {1, 2, 10}, {0, 0, 1}, 0, LookAt({1, 2, 3}, {1, 2, 10}, {0, 1, 0})},
      {"look-at onto itself", 0, {1, 2, 3}, {1, 2, 3}, {0, 0, 1}, 0, identity},
      {"look-at nearly onto itself", 0, {1, 2, 3}, {1, 2, 3.000001f}, {0, 0, 1}, 0, identity},
      {"directional",
       1,
       {0, 0, 5},
       {9, 9, 9},
       {0, 0, -3},
       0,
       LookAt({0, 0, 5}, {0, 0, 2}, {0, 1, 0})},
      {"straight down: X is up",
       1,
       {0, 4, 0},
       {},
       {0, -1, 0},
       0,
       LookAt({0, 4, 0}, {0, 3, 0}, {1, 0, 0})},
      {"looking down by look-at",
       0,
       {0, 4, 0},
       {0, -2, 0},
       {},
       0,
       LookAt({0, 4, 0}, {0, -2, 0}, {1, 0, 0})},
      {"no direction", 1, {0, 0, 5}, {}, {0, 0, 0.001f}, 0, identity},
      {"tilt a quarter about +z",
       1,
       {0, 0, 0},
       {},
       {0, 0, 1},
       1.5707964f,
       LookAt({0, 0, 0}, {0, 0, 1}, {-1, 0, 0})},
      {"tilt a quarter about -z",
       1,
       {0, 0, 0},
       {},
       {0, 0, -1},
       1.5707964f,
       LookAt({0, 0, 0}, {0, 0, -1}, {1, 0, 0})},
      {"camera type past the items: directional",
       7,
       {0, 0, 5},
       {9, 9, 9},
       {0, 0, -3},
       0,
       LookAt({0, 0, 5}, {0, 0, 2}, {0, 1, 0})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every parameter is set for every case, so nothing from the row before can leak into the
    // next. The directional rows carry a look-at of (9, 9, 9) where it must be ignored.
    SetInts(pov, "Camera type", {c.type});
    SetFloats(pov, "Position", {c.position.x, c.position.y, c.position.z});
    SetFloats(pov, "Look-at", {c.lookAt.x, c.lookAt.y, c.lookAt.z});
    SetFloats(pov, "Direction", {c.direction.x, c.direction.y, c.direction.z});
    SetFloats(pov, "Tilt", {c.tilt});
    ASSERT_TRUE(Update(pov));
    // Looking straight down makes the usual Y up parallel to the view, so X takes its place. The
    // tilt turns the up vector about the viewing direction: a quarter turn takes Y to -X when
    // looking along +z and to +X along -z.
    ExpectMatrix(Camera().view, c.view);
  }
}

TEST_F(PovExecTest, AttachedCamerasFollowTheChosenEntry) {
  tOp* model = Place(kModelSource, 20, 0);
  SetLink(pov, "Attach", model);
  SetInts(pov, "Camera type", {2});
  SetFloats(pov, "Position", {1, 2, 3});
  // For an attached camera the direction is read as rotation angles, here a quarter turn about y,
  // not as a vector to look along.
  SetFloats(pov, "Direction", {0, 1.5707964f, 0});
  ASSERT_TRUE(Update(pov));
  // One entry, translated by x = 0 (the source's "X"): E = identity at first.
  tMatrix4x4 local(tQuat(tVector3(0, 1.5707964f, 0)));
  local.Translate(tVector3(1, 2, 3));
  ExpectMatrix(Camera().view, local);

  // Three entries; an index past them takes the last.
  tModelOpResult* scene = Result<tModelOpResult>(model);
  // Appends straight to the model's result, giving entries at x = 0, 10 and 20. The operator knows
  // nothing of them, so they last only until it runs again.
  for (tF32 x : {10.0f, 20.0f}) {
    tSceneData::Entry e = {};
    e.transform.Translate(tVector3(x, 0, 0));
    scene->entries.Append(e);
  }
  for (tI32 index : {1, 2, 5, 65535}) {
    SCOPED_TRACE(index);
    SetInts(pov, "Attach to Object #", {index});
    pov->SetChanged(true);
    // Keeps the model from running again, which would rebuild its result and discard the appended
    // entries. The POV is marked instead, so that it alone executes.
    model->changed = 0;
    ASSERT_TRUE(Update(pov));
    tMatrix4x4 inverse;
    // The view uses the inverse of the entry's transform, so an entry at x = 10 contributes a
    // shift of -10. Indices 5 and 65535 lie past the three entries and are held to the last one,
    // at x = 20.
    inverse.Translate(tVector3(index == 1 ? -10.0f : -20.0f, 0, 0));
    ExpectMatrix(Camera().view, inverse * local, 1e-4f);
  }
  // Without a model or without entries: the identity view.
  scene->entries.Clear();
  pov->SetChanged(true);
  model->changed = 0;
  ASSERT_TRUE(Update(pov));
  ExpectMatrix(Camera().view, tMatrix4x4());
  SetLink(pov, "Attach", nullptr);
  ASSERT_TRUE(Update(pov));
  ExpectMatrix(Camera().view, tMatrix4x4());
}

}  // namespace
