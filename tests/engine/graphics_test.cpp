// The device layer on llvmpipe, headless: textures and buffers with their statistics, read-back,
// render targets with unordered views, depth targets, append counters, the frame fence, resizes,
// queries and the fatal error text.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "platform/os/os.hpp"
#include "tests/support/texture_read.hpp"

namespace {

// Exercises the device layer through its public calls and checks results on three levels: the
// record's fields, the statistics, and the bytes read back from the GPU. Tests bind resources by
// writing into the render state, then call Clear or Dispatch, which act on what is bound there.
// Read-back goes through ReadTexture2d for converted pixels, ReadRaw for a subresource's own bytes
// and ReadBufferWords for buffers. Statistics are compared with values saved before a step,
// because opening the window already creates targets of its own. Size, memory and error-text rules
// are tested as static functions without a window, and fatal paths run as death tests.
class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphics = new tGraphicsDx11();
    g_graphics->Initialize();
    g_graphics->OpenWindow(64, 48, tWindow_Headless, 0);
  }
  void TearDown() override {
    delete g_graphics;
    g_graphics = nullptr;
  }

  const tU32* Stats() const { return g_graphics->GetStatistics(); }

  // Reads one subresource of a layer texture through a staging copy.
  std::vector<tU8> ReadRaw(tGpu::tTexture2d* texture, tU32 subresource) {
    // An empty vector stands for a failed read. The check here does not stop the test, so callers
    // assert the size before they index into the bytes.
    std::vector<tU8> bytes = tTestRead::Raw(texture, subresource);
    EXPECT_FALSE(bytes.empty());
    return bytes;
  }

  std::vector<tU32> ReadBufferWords(tBufferDx11* buffer) {
    // Filled with ones beforehand, so that words the read leaves alone do not pass for zeros.
    std::vector<tU32> words(buffer->elementCount * buffer->stride / 4, 0xFFFFFFFFu);
    // ReadBuffer takes its data from the staging copy, so the copy has to be made first or it
    // would return older contents.
    g_graphics->CopyBufferToStaging(buffer);
    g_graphics->ReadBuffer(buffer, tU32(words.size() * 4), words.data());
    return words;
  }

  tGpu::tShader* Compute(const char* glsl) {
    // Stays null when compilation fails, with the log added to the test output; callers assert on
    // it. The caller owns the shader and releases it.
    tGpu::tShader* shader = nullptr;
    const char* log = nullptr;
    EXPECT_EQ(g_graphics->GetDevice()->CreateShader(tGpu::kStageCompute, glsl, &shader, &log),
              tGpu::kOk)
        << (log ? log : "");
    return shader;
  }

  // Texture memory of every live record.
  tU32 LiveTextureMemory() const {
    // An independent total to hold against the running statistic: a resize or removal that forgets
    // to add or subtract a texture makes the two differ.
    tU32 sum = 0;
    for (const tTexture2dDx11* t : g_graphics->GetTextures2d())
      sum += tGraphicsDx11::TextureMemory(*t);
    // Six faces of the top level only; mip levels of a cube are not part of this sum.
    for (const tTextureCubeDx11* c : g_graphics->GetTexturesCube())
      sum += 6 * c->size * c->size * c->bytesPerPixel;
    return sum;
  }
};

// The expected value is the position of the highest set bit plus one: 127 gives 7, 128 gives 8,
// and 255 still gives 8. Pairs on both sides of a power of two catch a result that is off by one.
TEST(GraphicsMipCount, CountsLevelsWithIntegers) {
  // The float logarithm gave one level too few for exact powers such as 128, 2048 and 16384.
  const struct {
    tU32 n, levels;
  } cases[] = {{1, 1},   {2, 2},     {3, 2},     {127, 7},   {128, 8},   {255, 8},
               {256, 9}, {1000, 10}, {2048, 12}, {4095, 12}, {8192, 14}, {16384, 15}};
  for (const auto& c : cases) EXPECT_EQ(tGraphicsDx11::MipCount(c.n), c.levels) << c.n;
}

// The two sizes are added and capped at the largest 32-bit value. 1 + 0xFFFFFFFF is the smallest
// sum that no longer fits and would wrap to 0, while 1 GiB + 2 GiB still fits and has to come out
// exactly.
TEST(GraphicsAdapterMemory, SaturatesInsteadOfWrapping) {
  const tU64 GiB = 1ull << 30, most = 0xFFFFFFFFull;
  const struct {
    tU64 dedicated, shared;
    tU32 expected;
  } cases[] = {
      {0, 8 * GiB, tU32(most)},  // 16 GiB of RAM, no dedicated memory: wrapped to 0 before
      {0, 3 * GiB, tU32(3 * GiB)},    {1 * GiB, 2 * GiB, tU32(3 * GiB)},
      {0, most, tU32(most)},          {1, most, tU32(most)},
      {4 * GiB, 4 * GiB, tU32(most)},  // 8 GiB: wrapped to 0 before
      {~0ull, ~0ull, tU32(most)},     {0, 0, 0},
  };
  for (const auto& c : cases) {
    // Zeroed first, so the two sizes set below are the only values that are not zero.
    tGpu::tAdapterDesc desc = {};
    desc.dedicatedVideoMemory = c.dedicated;
    desc.sharedSystemMemory = c.shared;
    EXPECT_EQ(tGraphicsDx11::AdapterMemory(desc), c.expected) << c.dedicated << " + " << c.shared;
  }
}

TEST_F(GraphicsTest, MipmappedTextureAddsTheFormulaBytes) {
  tU32 before = Stats()[tStat_TextureMemory];
  tU32 textures = Stats()[tStat_Textures2d];
  tTexture2dDx11* t = g_graphics->AddTexture2d(256, 256, 0, tTexFormat_RGBA8);
  EXPECT_TRUE(t->mipmapped);
  EXPECT_EQ(t->mipCount, 9u);
  EXPECT_EQ(t->texture->Desc().mipLevels, t->mipCount);
  // Nine levels from 256 x 256 down to 1 x 1 hold 87,381 texels; at 4 bytes each that is 349,524.
  EXPECT_EQ(Stats()[tStat_TextureMemory] - before, 349524u);
  EXPECT_EQ(Stats()[tStat_Textures2d], textures + 1);
  g_graphics->RemoveTexture2d(t);
  // Removal takes the pointer by reference and nulls it, so the caller keeps no stale address.
  EXPECT_EQ(t, nullptr);
  EXPECT_EQ(Stats()[tStat_TextureMemory], before);
  EXPECT_EQ(Stats()[tStat_Textures2d], textures);
}

TEST_F(GraphicsTest, FlagsChooseMipsViewsAndCounters) {
  // Mips are on by default. NoMips or RenderTarget turns them off, and MippedTarget brings them
  // back for a render target.
  const struct {
    tU32 flags;
    bool mipmapped, target, unordered;
  } cases[] = {
      {0, true, false, false},
      {tTexture_NoMips, false, false, false},
      {tTexture_RenderTarget, false, true, false},
      {tTexture_NoMips | tTexture_Unordered, false, false, true},
      {tTexture_RenderTarget | tTexture_Unordered, false, true, true},
      {tTexture_RenderTarget | tTexture_Unordered | tTexture_MippedTarget, true, true, true},
  };
  for (const auto& c : cases) {
    tU32 targets = Stats()[tStat_RenderTargets], textures = Stats()[tStat_Textures2d];
    tTexture2dDx11* t = g_graphics->AddTexture2d(32, 16, c.flags, tTexFormat_RGBA16F);
    EXPECT_EQ(t->mipmapped, c.mipmapped) << c.flags;
    // The longer side decides: 32, 16, 8, 4, 2, 1 makes six levels, the 16-pixel side staying at 1
    // for the last two.
    EXPECT_EQ(t->mipCount, c.mipmapped ? 6u : 1u) << c.flags;
    EXPECT_EQ(t->targetView != nullptr, c.target) << c.flags;
    EXPECT_EQ(t->unorderedView != nullptr, c.unordered) << c.flags;
    EXPECT_NE(t->shaderView, nullptr) << c.flags;
    // A texture counts either as a render target or as a 2D texture, not as both; an unordered
    // view alone leaves it a 2D texture.
    EXPECT_EQ(Stats()[tStat_RenderTargets], targets + (c.target ? 1 : 0)) << c.flags;
    EXPECT_EQ(Stats()[tStat_Textures2d], textures + (c.target ? 0 : 1)) << c.flags;
    g_graphics->RemoveTexture2d(t);
  }
  EXPECT_EQ(Stats()[tStat_Textures1d], 0u);
  EXPECT_EQ(Stats()[tStat_Textures3d], 0u);
}

TEST_F(GraphicsTest, UpdateAndReadBackRoundTrip) {
  const tU32 w = 20, h = 12;
  std::vector<tU32> pixels(w * h);
  // The product wraps modulo 2^32, and because the multiplier is odd each pixel gets a different
  // value. Swapped rows or a wrong row pitch therefore cannot go unnoticed.
  for (tU32 i = 0; i < w * h; ++i) pixels[i] = i * 2654435761u;
  // Flags of 0 create a mipmapped texture, so the upload and the read are also tested on the top
  // level of a chain.
  for (tU32 flags : {0u, tU32(tTexture_NoMips)}) {
    tTexture2dDx11* t = g_graphics->AddTexture2d(w, h, flags, tTexFormat_RGBA8);
    g_graphics->UpdateTexture2d(t, pixels.data());
    tArray<tU32> back;
    ASSERT_TRUE(g_graphics->ReadTexture2d(t, back));
    ASSERT_EQ(back.count, w * h);
    EXPECT_EQ(memcmp(back.Data(), pixels.data(), w * h * 4), 0) << flags;
    g_graphics->RemoveTexture2d(t);
  }
}

// The standard sRGB curve for a linear value from 0 to 1, with its straight piece near black.
static float SrgbEncode(float l) {
  return l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1 / 2.4f) - 0.055f;
}

TEST_F(GraphicsTest, ClearedTargetsReadBackRedInTheLowestByte) {
  const tColor colour(255, 64, 0, 128);
  for (tU32 format : {tU32(tTexFormat_RGBA8), tU32(tTexFormat_RGBA8_SRGB)}) {
    tTexture2dDx11* t = g_graphics->AddTexture2d(8, 4, tTexture_RenderTarget, format);
    // Clear has no texture parameter; it reaches the target through slot 0 of the render state.
    g_graphics->GetRenderState().renderTargets[0] = t;
    g_graphics->Clear(tClear_Colour, colour);
    tArray<tU32> back;
    ASSERT_TRUE(g_graphics->ReadTexture2d(t, back));
    ASSERT_EQ(back.count, 32u);
    // An sRGB target encodes the linear clear colour when it is stored: 64 / 255 = 0.251 becomes
    // about 0.538, which is 137 of 255. Red 255 and blue 0 are the same in both formats, so green
    // is the channel that tells them apart.
    tU32 g = format == tTexFormat_RGBA8 ? 64 : tU32(std::lround(SrgbEncode(64 / 255.0f) * 255));
    for (tU32 p : back) {
      EXPECT_EQ(p & 0xFF, 255u);
      // One step of tolerance covers rounding in the driver's conversion.
      EXPECT_NEAR(double((p >> 8) & 0xFF), double(g), 1.0) << format;
      EXPECT_EQ((p >> 16) & 0xFF, 0u);
      EXPECT_EQ(p >> 24, 128u);  // alpha is never encoded
    }
    g_graphics->RemoveTexture2d(t);
  }
}

// The slot mask picks which of the bound colour targets a clear reaches.
TEST_F(GraphicsTest, ClearReachesOnlyTheColourSlotsItNames) {
  tTexture2dDx11* t[3];
  tRenderState& s = g_graphics->GetRenderState();
  for (tU32 i = 0; i < 3; ++i) {
    t[i] = g_graphics->AddTexture2d(4, 4, tTexture_RenderTarget, tTexFormat_RGBA8);
    s.renderTargets[i] = t[i];
  }
  // Without a mask the clear reaches all three targets, which gives each a known colour before the
  // narrower clears.
  g_graphics->Clear(tClear_Colour, tColor(10, 20, 30, 40));
  g_graphics->Clear(tClear_Colour, tColor(200, 0, 0, 255), 1u << 1);
  // All slots except 0 and 1, so of the three bound targets just slot 2 changes. The mask also
  // names slots beyond the three bound here.
  g_graphics->Clear(tClear_Colour, tColor(0, 0, 200, 255), ~(1u << 1) & ~1u);
  // Red sits in the lowest byte: (10, 20, 30, 40) reads as 0x281E140A. Slot 0 keeps this first
  // colour, slot 1 holds red 200 = 0xC8, and slot 2 holds blue 200.
  const tU32 want[3] = {0x281E140Au, 0xFF0000C8u, 0xFFC80000u};
  for (tU32 i = 0; i < 3; ++i) {
    tArray<tU32> back;
    ASSERT_TRUE(g_graphics->ReadTexture2d(t[i], back));
    ASSERT_EQ(back.count, 16u);
    for (tU32 p : back) EXPECT_EQ(p, want[i]) << "slot " << i;
  }
  for (tTexture2dDx11* texture : t) g_graphics->RemoveTexture2d(texture);
}

TEST_F(GraphicsTest, EveryFormatCreatesClearsAndReadsBackWhereItConverts) {
  for (tU32 format = 0; format < tTexFormat_Count; ++format) {
    // Depth has no colour target view, so it cannot take part; it has a test of its own.
    if (format == tTexFormat_Depth) continue;
    tTexture2dDx11* t = g_graphics->AddTexture2d(4, 4, tTexture_RenderTarget, format);
    ASSERT_NE(t->targetView, nullptr) << format;
    g_graphics->GetRenderState().renderTargets[0] = t;
    g_graphics->Clear(tClear_Colour, tColor(255, 255, 255, 255));
    tArray<tU32> back;
    // Three marked entries, fewer than the 16 pixels, show what a failed conversion does: the
    // array still grows to 16 but its old entries keep their values.
    back.Resize(3);
    for (tU32& p : back) p = 0xDEADBEEFu;
    bool converted = g_graphics->ReadTexture2d(t, back);
    EXPECT_EQ(back.count, 16u);
    if (format == tTexFormat_RGBA8 || format == tTexFormat_RGBA8_SRGB) {
      EXPECT_TRUE(converted);
      for (tU32 p : back) EXPECT_EQ(p, 0xFFFFFFFFu) << format;
    } else {
      EXPECT_FALSE(converted) << format;
      // Only the three marked entries can be checked, since the content of the entries added by
      // the resize is not promised.
      for (tU32 i = 0; i < 3; ++i) EXPECT_EQ(back[i], 0xDEADBEEFu) << format;
      // The clear happened: every texel's first channel reads 1.
      std::vector<tU8> raw = ReadRaw(t->texture, 0);
      // The rows must arrive without padding, because the loop below steps from texel to texel by
      // bytesPerPixel alone.
      ASSERT_EQ(raw.size(), 16u * t->bytesPerPixel);
      for (tU32 i = 0; i < 16; ++i) {
        const tU8* texel = raw.data() + i * t->bytesPerPixel;
        switch (format) {
          case tTexFormat_R8:
            EXPECT_EQ(texel[0], 0xFF);
            break;
          case tTexFormat_RGBA16:
            // Two bytes are joined with the low one first, giving the full 16-bit channel.
            EXPECT_EQ(texel[0] | texel[1] << 8, 0xFFFF);
            break;
          case tTexFormat_RGBA16F:
          case tTexFormat_R16F:
          case tTexFormat_RG16F:
            EXPECT_EQ(texel[0] | texel[1] << 8, 0x3C00) << format;  // half 1.0
            break;
          default: {
            // Only the 32-bit float formats are left: read the float inside the texel.
            ASSERT_GE(t->bytesPerPixel, 4u) << format;
            float v = 0;
            // memcpy reads the float from a byte array without breaking alignment or aliasing
            // rules.
            memcpy(&v, texel, 4);
            EXPECT_EQ(v, 1.0f) << format;
            break;
          }
        }
      }
    }
    g_graphics->RemoveTexture2d(t);
  }
}

TEST_F(GraphicsTest, DepthTextureHasDepthAndShaderViewsOnly) {
  // Flags of 0 would give a colour texture a mip chain; the depth format overrides that and keeps
  // one level.
  tTexture2dDx11* t = g_graphics->AddTexture2d(16, 8, 0, tTexFormat_Depth);
  EXPECT_FALSE(t->mipmapped);
  EXPECT_EQ(t->mipCount, 1u);
  EXPECT_NE(t->depthView, nullptr);
  EXPECT_NE(t->shaderView, nullptr);
  EXPECT_EQ(t->targetView, nullptr);
  // Cleared through the bound depth target: reads 1.0 everywhere.
  tRenderState& s = g_graphics->GetRenderState();
  s.depthTarget = t;
  // The colour argument plays no part in the depth value, which becomes 1.0.
  g_graphics->Clear(tClear_Depth, tColor());
  std::vector<tU8> raw = ReadRaw(t->texture, 0);
  // Four bytes per texel, one 32-bit float each, 512 bytes in all.
  ASSERT_EQ(raw.size(), 16u * 8 * 4);
  for (size_t i = 0; i < raw.size(); i += 4) {
    float v;
    memcpy(&v, &raw[i], 4);
    ASSERT_EQ(v, 1.0f);
  }
  // Removing the bound depth target puts the default one back.
  g_graphics->RemoveTexture2d(t);
  EXPECT_EQ(s.depthTarget, g_graphics->GetDefaultDepthTarget());
  // The default depth target has no shader view, so a pass that wants to sample depth needs a
  // depth texture made with AddTexture2d.
  EXPECT_EQ(g_graphics->GetDefaultDepthTarget()->shaderView, nullptr);
}

TEST_F(GraphicsTest, RenderTargetWithUnorderedViewWorksAsBoth) {
  tTexture2dDx11* t = g_graphics->AddTexture2d(
      16, 16, tTexture_RenderTarget | tTexture_Unordered | tTexture_MippedTarget, tTexFormat_RGBA8);
  tRenderState& s = g_graphics->GetRenderState();
  s.renderTargets[0] = t;
  // Blue everywhere first, through the target view, so the later check shows both the pixels the
  // compute pass wrote and those it left alone.
  g_graphics->Clear(tClear_Colour, tColor(0, 0, 255, 255));
  // A compute pass writes green into the left quarter through the unordered view.
  tGpu::tShader* cs = Compute(R"(#version 450
    layout(local_size_x = 8, local_size_y = 8) in;
    layout(binding = 0, rgba8) uniform writeonly image2D u0;
    void main() {
      ivec2 p = ivec2(gl_GlobalInvocationID.xy);
      if (p.x < 4) imageStore(u0, p, vec4(0.0, 1.0, 0.0, 1.0));
    })");
  ASSERT_NE(cs, nullptr);
  // Direct3D 11 does not let a resource be bound as a render target and an unordered view at once,
  // so the target slot is emptied before the view is set.
  s.renderTargets[0] = nullptr;
  s.unorderedViews[0] = t;
  g_graphics->GetContext()->SetShader(tGpu::kStageCompute, cs);
  // 2 x 2 groups of 8 x 8 invocations cover the 16 x 16 texture exactly once.
  g_graphics->Dispatch(2, 2);
  tArray<tU32> back;
  ASSERT_TRUE(g_graphics->ReadTexture2d(t, back));
  for (tU32 y = 0; y < 16; ++y)
    for (tU32 x = 0; x < 16; ++x)
      ASSERT_EQ(back[y * 16 + x], x < 4 ? 0xFF00FF00u : 0xFFFF0000u) << x << "," << y;
  // The context gives up the shader before it is released.
  g_graphics->GetContext()->SetShader(tGpu::kStageCompute, nullptr);
  cs->Release();
  g_graphics->RemoveTexture2d(t);
  // Removal also clears the slot that still pointed at the texture; otherwise the next dispatch
  // would bind a dead record.
  EXPECT_EQ(s.unorderedViews[0], nullptr);
}

TEST_F(GraphicsTest, AppendCounterAndStructureCountCopy) {
  // The commit sets the hidden counter to the element count; each invocation consumes one item.
  tBufferDx11* items = g_graphics->AddBuffer(tBuffer_Unordered | tBuffer_Counter, 64, 16);
  // A single 4-byte element that receives the copied counter, as the hidden counter cannot be read
  // directly.
  tBufferDx11* count = g_graphics->AddBuffer(tBuffer_Unordered | tBuffer_SingleValue, 1, 4);
  std::vector<float> zeros(64 * 4, 0.0f);
  g_graphics->UpdateBuffer(items, 0, zeros.data(), 64, 16);
  // Adding 0xFFFFFFFF subtracts one, and atomicAdd returns the value from before. The first
  // invocation thus sees 64 and takes item 63, and no two invocations can take the same one.
  tGpu::tShader* cs = Compute(R"(#version 450
    layout(local_size_x = 1) in;
    layout(std430, binding = 0) buffer Items { vec4 items[]; };
    layout(std430, binding = 24) buffer Counter { uint counter; };
    void main() {
      uint i = atomicAdd(counter, 0xFFFFFFFFu) - 1u;
      items[i] = vec4(float(i) + 1.0, 0.0, 0.0, 0.0);
    })");
  ASSERT_NE(cs, nullptr);
  tRenderState& s = g_graphics->GetRenderState();
  s.unorderedViews[0] = items;
  g_graphics->GetContext()->SetShader(tGpu::kStageCompute, cs);
  // Ten groups of one invocation consume items 63 down to 54 and leave the counter at 54, whatever
  // order they run in.
  g_graphics->Dispatch(10, 1);
  g_graphics->CopyStructureCount(count->buffer, items);
  EXPECT_EQ(ReadBufferWords(count)[0], 54u);
  std::vector<tU32> words = ReadBufferWords(items);
  for (tU32 i = 0; i < 64; ++i) {
    // An element is four words, so its first float is at word i * 4. Consumed items hold their
    // index plus one; the rest keep the zeros of the upload.
    float x;
    memcpy(&x, &words[i * 4], 4);
    EXPECT_EQ(x, i >= 54 ? float(i + 1) : 0.0f) << i;
  }
  g_graphics->GetContext()->SetShader(tGpu::kStageCompute, nullptr);
  cs->Release();
  g_graphics->RemoveBuffer(items);
  g_graphics->RemoveBuffer(count);
  EXPECT_EQ(s.unorderedViews[0], nullptr);
}

TEST_F(GraphicsTest, UpdateBufferWritesOnlyItsRange) {
  tBufferDx11* b = g_graphics->AddBuffer(tBuffer_Unordered, 8, 16);
  std::vector<tU8> fill(128, 0xAA), data(48);
  // The values 1 to 48 never equal the 0xAA fill, so each byte shows which upload it came from.
  for (tU32 i = 0; i < 48; ++i) data[i] = tU8(i + 1);
  g_graphics->UpdateBuffer(b, 0, fill.data(), 8, 16);
  // Element 2 for three elements of 16 bytes is the byte range 32 to 79; byte 32 receives the
  // value 1.
  g_graphics->UpdateBuffer(b, 2, data.data(), 3, 16);
  std::vector<tU8> back(128);
  g_graphics->CopyBufferToStaging(b);
  g_graphics->ReadBuffer(b, 128, back.data());
  for (tU32 i = 0; i < 128; ++i) EXPECT_EQ(back[i], i >= 32 && i < 80 ? tU8(i - 31) : 0xAA) << i;
  // Region copy of 16-byte elements: two elements from the start to element 5.
  tBufferDx11* c = g_graphics->AddBuffer(tBuffer_Unordered, 8, 16);
  g_graphics->UpdateBuffer(c, 0, fill.data(), 8, 16);
  // Reading past b's first two elements would bring values from 1 to 48 into c, and the check
  // below would find them.
  g_graphics->CopyBufferRegion(c, 5, b, 2);
  g_graphics->CopyBufferToStaging(c);
  g_graphics->ReadBuffer(c, 128, back.data());
  for (tU32 i = 0; i < 128; ++i) EXPECT_EQ(back[i], 0xAA) << i;  // b starts with 32 bytes of 0xAA
  tRenderState& s = g_graphics->GetRenderState();
  // Buffers can sit in texture slots too, so removal has to search these as well as the unordered
  // slots.
  s.textures[3] = b;
  g_graphics->RemoveBuffer(b);
  EXPECT_EQ(s.textures[3], nullptr);
  EXPECT_EQ(b, nullptr);
  g_graphics->RemoveBuffer(c);
  // A named variable is needed because the call takes a reference to the pointer.
  tBufferDx11* none = nullptr;
  g_graphics->RemoveBuffer(none);  // null does nothing
}

TEST_F(GraphicsTest, CubeFacesAreAddressedByTheRealLevelCount) {
  // 128 is an exact power of two with eight levels, the case where a level count that is one short
  // would matter.
  const tU32 size = 128;
  tTextureCubeDx11* c = g_graphics->AddTextureCube(size, 0, tTexFormat_RGBA8);
  EXPECT_EQ(c->mipCount, 8u);
  EXPECT_EQ(c->texture->Desc().mipLevels, 8u);
  std::vector<tU32> face(size * size, 0xFF3366CCu);
  g_graphics->UpdateCubeFace(c, face.data(), 2);
  for (tU32 f = 0; f < 6; ++f) {
    // In Direct3D 11 numbering, level + face x levels, face 2 begins at 2 x 8 = 16. A count of 7
    // would give 14, a small level of face 1.
    std::vector<tU8> raw = ReadRaw(c->texture, tGpu::SubresourceIndex(0, f, 8));
    ASSERT_EQ(raw.size(), size * size * 4u);
    tU32 first;
    memcpy(&first, raw.data(), 4);
    if (f == 2)
      EXPECT_EQ(first, 0xFF3366CCu);
    else
      EXPECT_NE(first, 0xFF3366CCu) << f;
  }
  // Regenerated mips carry the face's colour down to 1 x 1.
  std::vector<tU8> last = ReadRaw(c->texture, tGpu::SubresourceIndex(7, 2, 8));
  ASSERT_EQ(last.size(), 4u);
  // Averaging equal texels should keep the colour; the tolerance of 1 allows for rounding on the
  // way down.
  EXPECT_NEAR(last[0], 0xCC, 1);
  EXPECT_NEAR(last[2], 0x33, 1);
  g_graphics->RemoveTextureCube(c);
}

TEST_F(GraphicsTest, RenderTargetCubeFacesBindAndAreForgotten) {
  tU32 targets = Stats()[tStat_RenderTargets], before = Stats()[tStat_TextureMemory];
  tTextureCubeDx11* c = g_graphics->AddTextureCube(8, tTexture_RenderTarget, tTexFormat_RGBA16F);
  EXPECT_EQ(Stats()[tStat_RenderTargets], targets + 1);
  // Six faces of 8 x 8 pixels at 8 bytes each, 3,072 bytes, with a single level.
  EXPECT_EQ(Stats()[tStat_TextureMemory] - before, 6u * 8 * 8 * 8);
  tRenderState& s = g_graphics->GetRenderState();
  // A face is bound like an ordinary 2D target, through its own record inside the cube.
  s.renderTargets[0] = &c->faces[4];
  g_graphics->Clear(tClear_Colour, tColor(255, 0, 0, 255));
  std::vector<tU8> raw = ReadRaw(c->texture, tGpu::SubresourceIndex(0, 4, c->mipCount));
  ASSERT_EQ(raw.size(), 8u * 8 * 8);
  EXPECT_EQ(raw[0] | raw[1] << 8, 0x3C00);  // red 1.0 on face 4
  // The neighbouring face must not be red, which shows that the view covers one face and not the
  // whole cube.
  raw = ReadRaw(c->texture, tGpu::SubresourceIndex(0, 3, c->mipCount));
  EXPECT_NE(raw[0] | raw[1] << 8, 0x3C00);
  // A second face in another slot, so that removal has to look for each face in each slot rather
  // than stop at the first match.
  s.renderTargets[2] = &c->faces[1];
  g_graphics->RemoveTextureCube(c);
  EXPECT_EQ(s.renderTargets[0], nullptr);
  EXPECT_EQ(s.renderTargets[2], nullptr);
  EXPECT_EQ(Stats()[tStat_RenderTargets], targets);
  EXPECT_EQ(Stats()[tStat_TextureMemory], before);
}

TEST_F(GraphicsTest, RegionCopyLandsAtTheDestinationPoint) {
  tTexture2dDx11* src = g_graphics->AddTexture2d(8, 8, tTexture_NoMips, tTexFormat_RGBA8);
  tTexture2dDx11* dst = g_graphics->AddTexture2d(8, 8, tTexture_NoMips, tTexFormat_RGBA8);
  std::vector<tU32> a(64), zero(64, 0);
  // The opaque alpha makes pixel 0 differ from the zeroed destination, so each copied pixel can be
  // recognised.
  for (tU32 i = 0; i < 64; ++i) a[i] = 0xFF000000u | i;
  g_graphics->UpdateTexture2d(src, a.data());
  g_graphics->UpdateTexture2d(dst, zero.data());
  // The block runs from (1, 2) up to but not including (4, 4), and lands with its corner at (5,
  // 6), touching the right and bottom edges of the destination.
  g_graphics->CopyTextureRegion(dst, src->texture, 5, 6, 1, 2, 4, 4, 0);  // 3 x 2 block
  tArray<tU32> back;
  ASSERT_TRUE(g_graphics->ReadTexture2d(dst, back));
  for (tU32 y = 0; y < 8; ++y)
    for (tU32 x = 0; x < 8; ++x) {
      bool inside = x >= 5 && y >= 6;
      // Maps a destination pixel back to its source: (5, 6) must hold a[2 * 8 + 1], which is
      // 0xFF000011.
      tU32 want = inside ? a[(y - 6 + 2) * 8 + (x - 5 + 1)] : 0u;
      EXPECT_EQ(back[y * 8 + x], want) << x << "," << y;
    }
  g_graphics->RemoveTexture2d(src);
  g_graphics->RemoveTexture2d(dst);
}

TEST_F(GraphicsTest, OnlyTheFirstEndFrameDoesNotWait) {
  std::vector<bool> waited;
  for (int i = 0; i < 5; ++i) {
    g_graphics->BeginFrame();
    // Batches and triangles are per-frame counts, so BeginFrame sets them back to zero; memory and
    // texture counts live on.
    EXPECT_EQ(Stats()[tStat_Batches], 0u);
    EXPECT_EQ(Stats()[tStat_Triangles], 0u);
    g_graphics->Clear(tClear_Colour | tClear_Depth, tColor(10, 20, 30, 255));
    g_graphics->EndFrame();
    // Read straight after EndFrame, as the answer concerns the latest one.
    waited.push_back(g_graphics->EndFrameWaited());
  }
  EXPECT_EQ(waited, (std::vector<bool>{false, true, true, true, true}));
}

TEST_F(GraphicsTest, TextureMemoryMatchesLiveRecordsAfterResizes) {
  // Two textures that do not depend on the window size. They stay alive through the resizes, so
  // their share of the memory must neither vanish nor be counted twice.
  tTexture2dDx11* extra = g_graphics->AddTexture2d(100, 60, 0, tTexFormat_RGBA32F);
  tTextureCubeDx11* cube = g_graphics->AddTextureCube(16, tTexture_NoMips, tTexFormat_R16F);
  EXPECT_EQ(Stats()[tStat_TextureMemory], LiveTextureMemory());
  // A zero in either dimension, as from a minimised window, leaves the last size of 320 x 200 in
  // force. A repeated size must not count its targets twice, and 1 x 1 is the smallest size
  // accepted.
  const struct {
    tU32 w, h, wantW, wantH;
  } steps[] = {{64, 48, 64, 48}, {320, 200, 320, 200},   {0, 0, 320, 200},       {0, 90, 320, 200},
               {1, 1, 1, 1},     {1280, 720, 1280, 720}, {1280, 720, 1280, 720}, {33, 17, 33, 17}};
  for (const auto& step : steps) {
    g_graphics->Resize(step.w, step.h);
    EXPECT_EQ(g_graphics->GetWidth(), step.wantW);
    EXPECT_EQ(g_graphics->GetHeight(), step.wantH);
    EXPECT_EQ(Stats()[tStat_TextureMemory], LiveTextureMemory()) << step.w << "x" << step.h;
    // Still two after each step, so targets replaced by a resize leave the count; the two extra
    // textures are not render targets.
    EXPECT_EQ(Stats()[tStat_RenderTargets], 2u);
    // Fetched again after each Resize, since the old record may have been replaced.
    tTexture2dDx11* back = g_graphics->GetBackBufferTarget();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->texture->Desc().width, step.wantW);
    EXPECT_EQ(g_graphics->GetRenderState().renderTargets[0], back);
    // The new targets draw: clear and read the back buffer.
    g_graphics->BeginFrame();
    g_graphics->Clear(tClear_Colour | tClear_Depth, tColor(1, 2, 3, 4));
    tArray<tU32> pixels;
    ASSERT_TRUE(g_graphics->ReadTexture2d(back, pixels));
    EXPECT_EQ(pixels.count, step.wantW * step.wantH);
    g_graphics->EndFrame();
  }
  g_graphics->RemoveTexture2d(extra);
  g_graphics->RemoveTextureCube(cube);
  EXPECT_EQ(Stats()[tStat_TextureMemory], LiveTextureMemory());
}

TEST_F(GraphicsTest, QueriesForTheProfiler) {
  tQueryDx11* stamp = g_graphics->AddQuery(false);
  tQueryDx11* disjoint = g_graphics->AddQuery(true);
  EXPECT_EQ(Stats()[tStat_Queries], 2u);
  // The disjoint query encloses the time stamp, because a stamp is only meaningful with the
  // frequency that applied around it. A time stamp has no begin, only an end.
  g_graphics->BeginQuery(disjoint);
  g_graphics->EndQuery(stamp);
  g_graphics->EndQuery(disjoint);
  // Hands the recorded commands to the GPU, so the polling below is not waiting for work still
  // held back.
  g_graphics->GetContext()->Flush();
  tU64 time = 0, frequency = 0;
  // Polls for about a second at least, 5,000 tries of 0.2 ms, so a lost result fails the test
  // instead of hanging it. On a timeout the time stays 0 and the check after the loop reports it.
  int tries = 0;
  while (!g_graphics->GetQueryData(stamp, time) && tries++ < 5000) tOs::SleepMs(0.2);
  EXPECT_GT(time, 0u);
  EXPECT_TRUE(g_graphics->GetQueryData(disjoint, frequency));
  // 10^9 ticks per second, so a time stamp counts nanoseconds.
  EXPECT_EQ(frequency, 1000000000u);
  g_graphics->RemoveQuery(stamp);
  g_graphics->RemoveQuery(disjoint);
  EXPECT_EQ(stamp, nullptr);
  EXPECT_EQ(Stats()[tStat_Queries], 0u);
  g_graphics->RemoveQuery(stamp);  // null does nothing
}

TEST(GraphicsError, TextHasHeadingFileLineAndSignedError) {
  char text[256];
  // The error is printed as a signed decimal: -2147024809 is the bit pattern 0x80070057. The
  // buffer's size is passed along with it.
  tGraphicsDx11::ErrorText(-2147024809, "engine/texture_dx11.cpp", 123, text, sizeof text);
  EXPECT_STREQ(text,
               "Direct3D11 Runtime Error\n\nFile: engine/texture_dx11.cpp\nLine: 123\nError: "
               "-2147024809");
}

// EXPECT_EXIT runs the statement in a child process, so the changed environment does not reach
// other tests. The message is matched against the child's standard error, and code 255 is what an
// exit status of -1 becomes in eight bits.
TEST(GraphicsErrorDeathTest, NoGl45CoreDeviceShowsTheDeviceMessageAndExits) {
  // A driver capped below 4.5 core cannot run the shaders: neither attempt may succeed.
  EXPECT_EXIT(
      {
        setenv("MESA_GL_VERSION_OVERRIDE", "4.1", 1);
        tGraphicsDx11 graphics;
        graphics.OpenWindow(32, 32, tWindow_Headless, 0);
      },
      ::testing::ExitedWithCode(255), "Couldn't create Direct3D 11 device!");
}

TEST(GraphicsErrorDeathTest, HandleErrorShowsTheBoxAndExits) {
  // HandleError does not return to its caller, so it can only be tested in a process of its own.
  EXPECT_EXIT(tGraphicsDx11::HandleError(-3, "a.cpp", 7), ::testing::ExitedWithCode(255),
              "Direct3D11 Runtime Error");
}

}  // namespace
