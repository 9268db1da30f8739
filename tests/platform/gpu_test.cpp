// The GPU layer on llvmpipe through EGL surfaceless: device attempts, argument checks, the
// formats, sRGB writes, unordered clears, mips, maps, append counters, queries and the
// headless swap chain.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "platform/gpu/gpu.hpp"

namespace {

using namespace tGpu;

// Drives a real device, context and swap chain and judges them by the bytes that come back. Tests
// on this fixture get a fresh device from SetUp, describe resources with Desc, create them with
// Texture and work on them through ctx. Results return through Read and ReadBuffer, which copy
// into a staging resource, map it and hand back plain bytes or words. Objects are reference
// counted by hand, so tests release what they created before TearDown releases the device. ctx
// comes from the device and is not released here; a test that replaces dev must fetch it again.
class GpuTest : public ::testing::Test {
 protected:
  // A failed assertion here makes gtest skip the test body, so tests use dev and ctx without
  // checking them. The two null arguments leave out the swap chain.
  void SetUp() override {
    ASSERT_EQ(CreateDeviceAndSwapChain(kDriverHardware, nullptr, nullptr, &dev), kOk);
    ctx = dev->ImmediateContext();
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and the swap chain test clears dev before creating its
    // own device, so dev can be null here.
    if (dev) dev->Release();
  }

  // Passing 0 for mips asks for the full chain: a 4x4 texture then reports 3 levels.
  static tTexture2dDesc Desc(uint32_t w, uint32_t h, tFormat f, uint32_t bind, uint32_t mips = 1) {
    tTexture2dDesc d{};
    d.width = w;
    d.height = h;
    d.mipLevels = mips;
    d.arraySize = 1;
    d.format = f;
    d.usage = kUsageDefault;
    d.bindFlags = bind;
    return d;
  }

  // Uses EXPECT because gtest's fatal assertions need a function returning void. A failed creation
  // is recorded and the caller still gets the pointer, so callers that can go on must check it for
  // null.
  tTexture2d* Texture(const tTexture2dDesc& d) {
    tTexture2d* t = nullptr;
    EXPECT_EQ(dev->CreateTexture2d(d, nullptr, &t), kOk);
    return t;
  }

  // Returns the bytes of one subresource by copying it to a staging texture of just that level's
  // size. Callers compare the size with width * height * texel bytes, which also proves that the
  // rows are tightly packed before they index into the result.
  std::vector<uint8_t> Read(tTexture2d* t, uint32_t sub) {
    tTexture2dDesc d = t->Desc();
    // Subresources are numbered level first, then slice, so the remainder is the level: with 3
    // levels, subresource 5 is level 2 of slice 1.
    uint32_t mip = sub % d.mipLevels;
    // Each level halves the size but never goes below 1. A 4x1 texture at level 1 is 2x1, where
    // the plain shift would give height 0.
    d.width = d.width >> mip ? d.width >> mip : 1;
    d.height = d.height >> mip ? d.height >> mip : 1;
    d.mipLevels = 1;
    d.arraySize = 1;
    d.usage = kUsageStaging;
    // A staging texture with bind flags is refused, as the "staging bound" case below expects, so
    // the source's flags must not carry over.
    d.bindFlags = 0;
    d.cpuAccess = kCpuRead;
    // Mip generation needs a render target binding, which was just dropped, so that flag has to go
    // too.
    d.miscFlags = 0;
    tTexture2d* s = Texture(d);
    if (!s) return {};
    ctx->CopySubresourceRegion(s, 0, 0, 0, t, sub, nullptr);
    tMapped m;
    EXPECT_EQ(ctx->Map(s, 0, kMapRead, &m), kOk);
    // The bytes are copied out before Unmap because the mapped pointer is only good until then.
    std::vector<uint8_t> bytes(static_cast<uint8_t*>(m.data),
                               static_cast<uint8_t*>(m.data) + m.depthPitch);
    ctx->Unmap(s, 0);
    s->Release();
    return bytes;
  }

  // The buffer counterpart of Read: it copies the whole buffer to a staging one and returns it as
  // 32-bit words. byteWidth must be a multiple of 4, since the vector holds byteWidth / 4 words
  // while memcpy writes byteWidth bytes.
  std::vector<uint32_t> ReadBuffer(tBuffer* b) {
    tBufferDesc d = b->Desc();
    d.usage = kUsageStaging;
    d.bindFlags = 0;
    d.cpuAccess = kCpuRead;
    // The copy is read as raw words, so the structured flag and its stride are both dropped.
    // byteWidth stays, because CopyResource copies whole resources of equal size.
    d.miscFlags = 0;
    d.structureStride = 0;
    tBuffer* s = nullptr;
    EXPECT_EQ(dev->CreateBuffer(d, nullptr, &s), kOk);
    if (!s) return {};
    ctx->CopyResource(s, b);
    tMapped m;
    EXPECT_EQ(ctx->Map(s, 0, kMapRead, &m), kOk);
    std::vector<uint32_t> words(d.byteWidth / 4);
    memcpy(words.data(), m.data, d.byteWidth);
    ctx->Unmap(s, 0);
    s->Release();
    return words;
  }

  tDevice* dev = nullptr;
  tContext* ctx = nullptr;
};

// Decodes a little-endian 16-bit float. For 0x3C00 the exponent is 15 and the mantissa 0, giving
// 1024 * 2^-10 = 1. Exponent 0 covers zero and subnormals, which have no implicit 1024. Pass
// finite values only: exponent 31 has no case of its own and would come out as 65536 or more.
static float Half(const uint8_t* p) {
  uint16_t h = uint16_t(p[0] | p[1] << 8);
  int e = (h >> 10) & 31, m = h & 1023;
  float v = e == 0 ? std::ldexp(float(m), -24) : std::ldexp(float(m + 1024), e - 25);
  return (h & 0x8000) ? -v : v;
}

// Stays off the fixture because it creates a device for each driver type itself.
TEST(GpuDevice, BothAttemptsGiveACoreContext) {
  for (tDriverType driver : {kDriverHardware, kDriverSoftware}) {
    tDevice* dev = nullptr;
    ASSERT_EQ(CreateDeviceAndSwapChain(driver, nullptr, nullptr, &dev), kOk) << driver;
    EXPECT_STRNE(dev->Renderer(), "");
    // Only the software request has its resulting type checked. A hardware request may end up on a
    // software renderer, as on a machine without a GPU.
    if (driver == kDriverSoftware) {
      EXPECT_EQ(dev->DriverType(), kDriverSoftware);
    }
    tAdapterDesc a;
    dev->GetAdapterDesc(&a);
    EXPECT_GT(a.sharedSystemMemory, 0u);
    EXPECT_STREQ(a.description, dev->Renderer());
    dev->Release();
  }
}

TEST(GpuDevice, MipCountAndSubresources) {
  EXPECT_EQ(FullMipCount(1, 1), 1u);
  // 128, 64, 32, 16, 8, 4, 2, 1 makes eight levels; the side that is already 1 stays there.
  EXPECT_EQ(FullMipCount(128, 1), 8u);
  // The larger side decides: 2048 is 2^11, so there are 11 halvings plus the top level.
  EXPECT_EQ(FullMipCount(100, 2048), 12u);
  EXPECT_EQ(FullMipCount(16384, 16384), 15u);
  // Level 2 of slice 3 with 8 levels per slice: 2 + 3 * 8 = 26. Read relies on the same numbering.
  EXPECT_EQ(SubresourceIndex(2, 3, 8), 26u);
}

// Each case spoils a description that is otherwise accepted. The unchanged one is created after
// the loop, which shows that the refusals come from the change and not from the base.
TEST_F(GpuTest, RefusesDescriptionsItCannotHonour) {
  tTexture2dDesc ok = Desc(16, 16, kFormatRGBA8Unorm, kBindShaderResource);
  struct Case {
    const char* what;
    void (*change)(tTexture2dDesc&);
  };
  // The base is 16x16 with one slice and one level. Its full chain has 5 levels (16, 8, 4, 2, 1),
  // so asking for 6 is one too many.
  const Case cases[] = {
      {"zero width", [](tTexture2dDesc& d) { d.width = 0; }},
      {"too many levels", [](tTexture2dDesc& d) { d.mipLevels = 6; }},
      {"cube not square",
       [](tTexture2dDesc& d) { d.miscFlags = kMiscTextureCube, d.arraySize = 6, d.height = 8; }},
      {"cube without six slices", [](tTexture2dDesc& d) { d.miscFlags = kMiscTextureCube; }},
      {"dynamic with mips",
       [](tTexture2dDesc& d) {
         // Zero levels means the full chain, here five, which a dynamic texture may not have.
         d.usage = kUsageDynamic, d.cpuAccess = kCpuWrite, d.mipLevels = 0;
       }},
      {"staging bound", [](tTexture2dDesc& d) { d.usage = kUsageStaging, d.cpuAccess = kCpuRead; }},
      {"depth as target",
       [](tTexture2dDesc& d) { d.format = kFormatD32Float, d.bindFlags = kBindRenderTarget; }},
      {"colour as depth", [](tTexture2dDesc& d) { d.bindFlags = kBindDepthStencil; }},
      {"sRGB unordered",
       [](tTexture2dDesc& d) {
         d.format = kFormatRGBA8UnormSrgb, d.bindFlags = kBindUnorderedAccess;
       }},
      {"mip generation without target",
       [](tTexture2dDesc& d) { d.miscFlags = kMiscGenerateMips, d.mipLevels = 0; }},
      {"unknown format", [](tTexture2dDesc& d) { d.format = kFormatUnknown; }},
  };
  for (const Case& c : cases) {
    tTexture2dDesc d = ok;
    c.change(d);
    // Starts as a non-null dummy so that the null check below proves a failed call clears the
    // output. The dummy is never dereferenced.
    tTexture2d* t = reinterpret_cast<tTexture2d*>(1);
    EXPECT_LT(dev->CreateTexture2d(d, nullptr, &t), 0) << c.what;
    EXPECT_EQ(t, nullptr) << c.what;
  }
  // Views the resource was not bound for.
  tTexture2d* t = Texture(ok);
  // The texture is bound as a shader resource only, so each of these three view kinds must be
  // turned down.
  tTargetView* rtv = nullptr;
  tDepthView* dsv = nullptr;
  tUnorderedView* uav = nullptr;
  EXPECT_LT(dev->CreateTargetView(t, nullptr, &rtv), 0);
  EXPECT_LT(dev->CreateDepthView(t, nullptr, &dsv), 0);
  EXPECT_LT(dev->CreateUnorderedView(t, nullptr, &uav), 0);
  t->Release();
  tBufferDesc b{64, kUsageDefault, kBindShaderResource, 0, kMiscBufferStructured, 24};
  tBuffer* buf = nullptr;
  EXPECT_LT(dev->CreateBuffer(b, nullptr, &buf), 0);  // 64 is not a multiple of 24
  // A failed compile must supply a log, and the log must name the offending identifier, so that
  // shader errors can be traced.
  const char* log = nullptr;
  tShader* shader = nullptr;
  EXPECT_LT(
      dev->CreateShader(kStageCompute, "#version 450\nvoid main() { nonsense; }", &shader, &log),
      0);
  // Fatal, because strstr on a null log would crash.
  ASSERT_NE(log, nullptr);
  EXPECT_NE(strstr(log, "nonsense"), nullptr) << log;
}

TEST_F(GpuTest, EveryFormatClearsAndReadsBack) {
  const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const struct {
    tFormat format;
    int channels, kind;  // kind: 0 unorm8, 1 srgb8, 2 unorm16, 3 half, 4 float
  } cases[] = {
      {kFormatRGBA8Unorm, 4, 0},  {kFormatRGBA8UnormSrgb, 4, 1}, {kFormatRGBA16Unorm, 4, 2},
      {kFormatRGBA16Float, 4, 3}, {kFormatRGBA32Float, 4, 4},    {kFormatR16Float, 1, 3},
      {kFormatR32Float, 1, 4},    {kFormatRG16Float, 2, 3},      {kFormatRG32Float, 2, 4},
      {kFormatR8Unorm, 1, 0},
  };
  for (const auto& c : cases) {
    // 4x4 is enough to have a texel away from the first row and column, which is the one examined.
    tTexture2d* t = Texture(Desc(4, 4, c.format, kBindRenderTarget | kBindShaderResource));
    tTargetView* rtv = nullptr;
    ASSERT_EQ(dev->CreateTargetView(t, nullptr, &rtv), kOk);
    ctx->ClearTargetView(rtv, colour);
    std::vector<uint8_t> raw = Read(t, 0);
    ASSERT_EQ(raw.size(), 16u * FormatBytes(c.format));
    // Texel 5 is the second pixel of the second row, so a clear that reached only the first row or
    // pixel would fail.
    const uint8_t* p = raw.data() + 5 * FormatBytes(c.format);
    for (int ch = 0; ch < c.channels; ++ch) {
      // The tolerance follows the format's precision. For the unorm formats it is half a step plus
      // a little slack: 0.25 * 255 = 63.75 is stored as 64, a quarter step off.
      float want = colour[ch], got = 0, tol = 1e-6f;
      switch (c.kind) {
        case 0:
          got = p[ch] / 255.0f, tol = 0.51f / 255;
          break;
        case 1:  // D3D writes sRGB targets encoded (0.25 -> 137); alpha stays linear
          got = p[ch] / 255.0f, tol = 0.51f / 255;
          // Only the power part of the sRGB curve is needed, as the colours used are all well
          // above its linear section near black.
          if (ch < 3) want = std::round(255 * (1.055f * std::pow(want, 1 / 2.4f) - 0.055f)) / 255;
          break;
        case 2:
          got = (p[2 * ch] | p[2 * ch + 1] << 8) / 65535.0f, tol = 0.51f / 65535;
          break;
        case 3:
          got = Half(p + 2 * ch), tol = 1e-3f;
          break;
        case 4:
          memcpy(&got, p + 4 * ch, 4);
          break;
      }
      EXPECT_NEAR(got, want, tol) << c.format << " channel " << ch;
    }
    rtv->Release();
    t->Release();
  }
  // Depth formats: the depth view clears, the read-back gives the depth.
  for (tFormat f : {kFormatR32Typeless, kFormatD32Float}) {
    tTexture2d* t = Texture(Desc(4, 4, f, kBindDepthStencil | kBindShaderResource));
    tDepthView* dsv = nullptr;
    tViewDesc v{};
    v.format = kFormatD32Float;
    v.dimension = kViewTexture2d;
    ASSERT_EQ(dev->CreateDepthView(t, &v, &dsv), kOk);
    tShaderView* srv = nullptr;
    v.format = kFormatR32Float;
    EXPECT_EQ(dev->CreateShaderView(t, &v, &srv), kOk);
    ctx->ClearDepthView(dsv, kClearDepth, 0.375f, 0);
    std::vector<uint8_t> raw = Read(t, 0);
    float d = 0;
    ASSERT_EQ(raw.size(), 64u);
    // Byte 20 is texel 5 at four bytes each.
    memcpy(&d, raw.data() + 20, 4);
    // 0.375 is 3/8, exact in binary, so the depth can be compared without a tolerance.
    EXPECT_EQ(d, 0.375f);
    srv->Release();
    dsv->Release();
    t->Release();
  }
}

// A view that is bound as a target is cleared where it is bound: only that view, every pixel
// and channel, whatever the scissor and the write masks say, and those stay as they were.
TEST_F(GpuTest, ClearsOfBoundTargetsTouchOnlyTheirViewWholly) {
  const uint32_t bind = kBindRenderTarget | kBindShaderResource;
  tTexture2d* a = Texture(Desc(4, 4, kFormatRGBA8Unorm, bind));
  tTexture2d* b = Texture(Desc(4, 4, kFormatRGBA8Unorm, bind));
  tTexture2d* depth = Texture(Desc(4, 4, kFormatD32Float, kBindDepthStencil));
  tTargetView* views[2] = {nullptr, nullptr};
  tDepthView* dsv = nullptr;
  ASSERT_EQ(dev->CreateTargetView(a, nullptr, &views[0]), kOk);
  ASSERT_EQ(dev->CreateTargetView(b, nullptr, &views[1]), kOk);
  ASSERT_EQ(dev->CreateDepthView(depth, nullptr, &dsv), kOk);
  const float red[4] = {1, 0, 0, 1}, green[4] = {0, 1, 0, 1}, blue[4] = {0, 0, 1, 0.5f};
  // These clears run before the targets are bound and give every surface known contents that
  // differ from what the later clears write.
  ctx->ClearTargetView(views[0], red);
  ctx->ClearTargetView(views[1], green);
  ctx->ClearDepthView(dsv, kClearDepth, 1.0f, 0);

  tBlendDesc blend{};
  // Without independent blending the second target could not have a write mask of its own.
  blend.independent = true;
  for (tTargetBlendDesc& t : blend.target) t = {false, 2, 1, 1, 2, 1, 1, 0xF};
  // Lets a single channel through. Were the later blue clear to obey it, the green written before
  // would survive in the second target.
  blend.target[1].writeMask = 0x1;
  tBlendState* blendState = nullptr;
  ASSERT_EQ(dev->CreateBlendState(blend, &blendState), kOk);
  const tRasterizerDesc raster = {3, 1, false, 0, 0.0f, 0.0f, true, true, false, false};
  tRasterizerState* rasterState = nullptr;
  ASSERT_EQ(dev->CreateRasterizerState(raster, &rasterState), kOk);
  const tDepthStencilDesc noWrite = {true, false, 2, false, 0xFF, 0xFF, {1, 1, 1, 8}, {1, 1, 1, 8}};
  tDepthStencilState* depthState = nullptr;
  ASSERT_EQ(dev->CreateDepthStencilState(noWrite, &depthState), kOk);
  ctx->SetBlendState(blendState, nullptr, ~0u);
  ctx->SetRasterizerState(rasterState);
  ctx->SetDepthStencilState(depthState, 0);
  // One pixel of sixteen: a clear that obeyed the scissor would leave the others at their old
  // values.
  ctx->SetScissorRect(tRect{0, 0, 1, 1});
  ctx->SetRenderTargets(2, views, dsv);

  // Only the second slot is cleared, so the first texture must stay red although it is bound
  // beside it.
  ctx->ClearTargetView(views[1], blue);
  ctx->ClearDepthView(dsv, kClearDepth, 0.375f, 0);
  const std::vector<uint8_t> pixelsA = Read(a, 0), pixelsB = Read(b, 0), depths = Read(depth, 0);
  ASSERT_EQ(pixelsA.size(), 64u);
  ASSERT_EQ(pixelsB.size(), 64u);
  ASSERT_EQ(depths.size(), 64u);
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t* pa = &pixelsA[4 * i];
    const uint8_t* pb = &pixelsB[4 * i];
    // Packs the first byte highest, so opaque red (255, 0, 0, 255) reads as 0xFF0000FF.
    EXPECT_EQ(pa[0] << 24 | pa[1] << 16 | pa[2] << 8 | pa[3], 0xFF0000FF) << "a, pixel " << i;
    EXPECT_EQ(pb[0], 0) << "b, pixel " << i;
    EXPECT_EQ(pb[1], 0) << "b, pixel " << i;
    EXPECT_EQ(pb[2], 255) << "b, pixel " << i;
    // 0.5 * 255 is 127.5, which may be rounded either way.
    EXPECT_NEAR(pb[3], 128, 1) << "b, pixel " << i;
    float d = 0;
    memcpy(&d, &depths[4 * i], 4);
    EXPECT_EQ(d, 0.375f) << "depth, pixel " << i;
  }
  // The first target cleared in its slot; the second keeps the clear before.
  ctx->ClearTargetView(views[0], green);
  const std::vector<uint8_t> afterA = Read(a, 0), afterB = Read(b, 0);
  EXPECT_EQ(afterA[1], 255);
  EXPECT_EQ(afterA[0], 0);
  EXPECT_EQ(afterB[2], 255);

  // Unbinds the targets first, so the context no longer uses the views that are released next, in
  // reverse order of creation.
  ctx->SetRenderTargets(0, nullptr, nullptr);
  for (tObject* o : std::initializer_list<tObject*>{depthState, rasterState, blendState, dsv,
                                                    views[1], views[0], depth, b, a})
    o->Release();
}

TEST_F(GpuTest, UnorderedClearsFillTheWholeLevel) {
  for (tFormat f : {kFormatRGBA8Unorm, kFormatRGBA32Float, kFormatR16Float}) {
    tTexture2d* t = Texture(Desc(8, 4, f, kBindUnorderedAccess | kBindShaderResource));
    tUnorderedView* u = nullptr;
    ASSERT_EQ(dev->CreateUnorderedView(t, nullptr, &u), kOk);
    const float v[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ctx->ClearUnorderedViewFloat(u, v);
    std::vector<uint8_t> raw = Read(t, 0);
    ASSERT_EQ(raw.size(), 32u * FormatBytes(f));
    // The last of the 8 * 4 = 32 texels, which a clear that stopped short would miss.
    const uint8_t* last = raw.data() + 31 * FormatBytes(f);
    // Only the 32-bit float format holds a whole float per channel: the last texel of the
    // others is shorter than four bytes.
    float got = 0;
    if (f == kFormatRGBA8Unorm)
      got = last[0] / 255.0f;
    else if (f == kFormatR16Float)
      got = Half(last);
    else
      memcpy(&got, last, 4);
    // 1.0 is exact in all three formats (255 / 255, half 0x3C00, float), so no tolerance is
    // needed.
    EXPECT_EQ(got, 1.0f) << f;
    u->Release();
    t->Release();
  }
}

TEST_F(GpuTest, GeneratedMipsAverageTheLevelAbove) {
  // Zero levels gives the chain 4x4, 2x2, 1x1. The render target flag is there because mip
  // generation is refused without it.
  tTexture2dDesc d = Desc(4, 4, kFormatRGBA8Unorm, kBindShaderResource | kBindRenderTarget, 0);
  d.miscFlags = kMiscGenerateMips;
  tTexture2d* t = Texture(d);
  ASSERT_EQ(t->Desc().mipLevels, 3u);
  std::vector<uint32_t> px(16);
  // Columns 0 and 1 are red, 2 and 3 green. The words are little-endian, so the lowest byte is the
  // red channel and the highest is alpha.
  for (uint32_t i = 0; i < 16; ++i) px[i] = (i % 4 < 2) ? 0xFF0000FFu : 0xFF00FF00u;  // red | green
  // The pitch of 16 is one row: four texels of four bytes.
  ctx->UpdateSubresource(t, 0, nullptr, px.data(), 16);
  tShaderView* srv = nullptr;
  ASSERT_EQ(dev->CreateShaderView(t, nullptr, &srv), kOk);
  ctx->GenerateMips(srv);
  std::vector<uint8_t> one = Read(t, 2);
  ASSERT_EQ(one.size(), 4u);
  // Half the texels are red and half green, so each channel averages 127.5 and may round either
  // way.
  EXPECT_NEAR(one[0], 128, 1);
  EXPECT_NEAR(one[1], 128, 1);
  std::vector<uint8_t> two = Read(t, 1);  // left half red, right half green
  ASSERT_EQ(two.size(), 16u);
  // Each level 1 texel averages a 2x2 block of a single colour, so the values are exact. Index 4 +
  // 1 is the green byte of the second texel.
  EXPECT_EQ(two[0], 255);
  EXPECT_EQ(two[4 + 1], 255);
  // A view of one level only covers that level.
  tViewDesc v{};
  v.dimension = kViewTexture2d;
  v.mostDetailedMip = 1;
  v.mipLevels = 1;
  tShaderView* level = nullptr;
  EXPECT_EQ(dev->CreateShaderView(t, &v, &level), kOk);
  // The levels are 0 to 2, so 3 is the first one outside the chain.
  v.mostDetailedMip = 3;
  tShaderView* beyond = nullptr;
  EXPECT_LT(dev->CreateShaderView(t, &v, &beyond), 0);
  level->Release();
  srv->Release();
  t->Release();
}

TEST_F(GpuTest, DynamicResourcesUploadThroughWriteMaps) {
  tTexture2dDesc d = Desc(4, 2, kFormatRGBA8Unorm, kBindShaderResource);
  d.usage = kUsageDynamic;
  d.cpuAccess = kCpuWrite;
  tTexture2d* t = Texture(d);
  tMapped m;
  EXPECT_LT(ctx->Map(t, 0, kMapRead, &m), 0);  // dynamic textures are written, never read
  ASSERT_EQ(ctx->Map(t, 0, kMapWriteDiscard, &m), kOk);
  // 4 texels * 4 bytes. The loop below counts straight through both rows, which is right only when
  // there is no padding between them.
  EXPECT_EQ(m.rowPitch, 16u);
  // The largest multiple is 8, giving 0x08101820, so no byte carries into the next. The four bytes
  // of a texel stay distinct, and swapped channels or texels would show.
  for (uint32_t i = 0; i < 8; ++i) static_cast<uint32_t*>(m.data)[i] = 0x01020304u * (i + 1);
  ctx->Unmap(t, 0);
  // Read copies through a staging texture, which is how a texture that cannot be mapped for
  // reading is still checked.
  std::vector<uint8_t> raw = Read(t, 0);
  ASSERT_EQ(raw.size(), 32u);
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t v;
    memcpy(&v, &raw[i * 4], 4);
    EXPECT_EQ(v, 0x01020304u * (i + 1));
  }
  t->Release();
  tBufferDesc bd{64, kUsageDynamic, kBindShaderResource, kCpuWrite, kMiscBufferStructured, 16};
  tBuffer* b = nullptr;
  ASSERT_EQ(dev->CreateBuffer(bd, nullptr, &b), kOk);
  ASSERT_EQ(ctx->Map(b, 0, kMapWriteDiscard, &m), kOk);
  for (uint32_t i = 0; i < 16; ++i) static_cast<uint32_t*>(m.data)[i] = i * 7;
  ctx->Unmap(b, 0);
  std::vector<uint32_t> words = ReadBuffer(b);
  ASSERT_EQ(words.size(), 16u);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(words[i], i * 7);
  b->Release();
}

TEST_F(GpuTest, AppendCounterCountsAndCopies) {
  // Room for 64 elements of 16 bytes, each one uvec4 in the shader.
  tBufferDesc items{64 * 16, kUsageDefault,         kBindShaderResource | kBindUnorderedAccess,
                    0,       kMiscBufferStructured, 16};
  tBuffer* buf = nullptr;
  ASSERT_EQ(dev->CreateBuffer(items, nullptr, &buf), kOk);
  tViewDesc v{};
  v.dimension = kViewBuffer;
  v.counter = true;
  tUnorderedView* uav = nullptr;
  ASSERT_EQ(dev->CreateUnorderedView(buf, &v, &uav), kOk);
  tBufferDesc countDesc{16, kUsageDefault, kBindShaderResource, 0, kMiscBufferStructured, 4};
  tBuffer* count = nullptr;
  ASSERT_EQ(dev->CreateBuffer(countDesc, nullptr, &count), kOk);
  tShader* cs = nullptr;
  const char* log = nullptr;
  // One group is 6 * 6 = 36 invocations. atomicAdd returns the value before the addition, so each
  // invocation gets a slot of its own. The counter of the view in slot 0 is reached through
  // storage binding 24, so this number must match the layer's.
  ASSERT_EQ(dev->CreateShader(kStageCompute, R"(#version 450
      layout(local_size_x = 6, local_size_y = 6) in;
      layout(std430, binding = 0) buffer Items { uvec4 items[]; };
      layout(std430, binding = 24) buffer Counter { uint counter; };
      void main() {
        uint i = atomicAdd(counter, 1u);
        items[i] = uvec4(gl_LocalInvocationIndex, 7u, 0u, 0u);
      })",
                              &cs, &log),
            kOk)
      << log;
  // The initial count passed when binding: zero restarts the counter, while all bits set leaves it
  // as it is.
  const uint32_t zero = 0, keep = 0xFFFFFFFFu;
  ctx->SetUnorderedViews(0, 1, &uav, &zero);
  ctx->SetShader(kStageCompute, cs);
  ctx->Dispatch(1, 1, 1);
  // The offset is in bytes, so 4 puts the count into the second word, read back as index 1.
  ctx->CopyStructureCount(count, 4, uav);
  EXPECT_EQ(ReadBuffer(count)[1], 36u);
  std::vector<uint32_t> words = ReadBuffer(buf);
  // Invocations run in no fixed order, so the test checks that every index from 0 to 35 turned up,
  // not where.
  std::vector<bool> seen(36, false);
  for (uint32_t i = 0; i < 36; ++i) {
    // Fatal, because the value is used as an index into seen.
    ASSERT_LT(words[i * 4], 36u);
    EXPECT_EQ(words[i * 4 + 1], 7u);
    seen[words[i * 4]] = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 36);
  // Binding again with "keep" goes on counting; with a count it starts there.
  ctx->SetUnorderedViews(0, 1, &uav, &keep);
  ctx->Dispatch(1, 1, 1);
  ctx->CopyStructureCount(count, 0, uav);
  EXPECT_EQ(ReadBuffer(count)[0], 72u);
  const uint32_t ten = 10;
  // Nothing is dispatched after this bind, so the count read back is the starting value itself.
  ctx->SetUnorderedViews(0, 1, &uav, &ten);
  ctx->CopyStructureCount(count, 0, uav);
  EXPECT_EQ(ReadBuffer(count)[0], 10u);
  // The shader and the view are unbound before their references are dropped.
  ctx->SetShader(kStageCompute, nullptr);
  ctx->SetUnorderedViews(0, 1, nullptr, nullptr);
  cs->Release();
  uav->Release();
  buf->Release();
  count->Release();
}

TEST_F(GpuTest, QueriesComplete) {
  tQuery *event = nullptr, *stamp0 = nullptr, *stamp1 = nullptr, *occlusion = nullptr;
  ASSERT_EQ(dev->CreateQuery(kQueryEvent, &event), kOk);
  ASSERT_EQ(dev->CreateQuery(kQueryTimestamp, &stamp0), kOk);
  ASSERT_EQ(dev->CreateQuery(kQueryTimestamp, &stamp1), kOk);
  ASSERT_EQ(dev->CreateQuery(kQueryOcclusion, &occlusion), kOk);
  EXPECT_EQ(ctx->GetData(event, nullptr, 0, true), kErrInvalidCall);  // never ended
  ctx->End(stamp0);
  // Nothing is drawn between Begin and End, so the count of passed samples must be 0. Timestamps
  // and the event take End alone.
  ctx->Begin(occlusion);
  ctx->End(occlusion);
  ctx->End(stamp1);
  ctx->End(event);
  // Polls until the result is something other than kNotReady, so an error comes back at once
  // instead of using up the whole wait.
  auto wait = [&](tQuery* q, void* data, uint32_t size) {
    // Up to ten seconds: a loaded machine may take long to finish the work.
    for (int i = 0; i < 100000; ++i) {
      tResult r = ctx->GetData(q, data, size, true);
      if (r != kNotReady) return r;
      usleep(100);
    }
    return kNotReady;
  };
  uint32_t done = 0;
  EXPECT_EQ(wait(event, &done, 4), kOk);
  EXPECT_EQ(done, 1u);
  // samples starts at 99 so that the 0 expected below must really have been written by the query.
  uint64_t t0 = 0, t1 = 0, samples = 99;
  EXPECT_EQ(wait(stamp0, &t0, 8), kOk);
  EXPECT_EQ(wait(stamp1, &t1, 8), kOk);
  EXPECT_GT(t0, 0u);  // llvmpipe's stamps need not follow the order of the work
  EXPECT_GT(t1, 0u);
  EXPECT_EQ(wait(occlusion, &samples, 8), kOk);
  EXPECT_EQ(samples, 0u);
  for (tQuery* q : {event, stamp0, stamp1, occlusion}) q->Release();
}

TEST_F(GpuTest, HeadlessSwapChainResizesOnlyWhenItsBufferIsFree) {
  dev->Release();
  // Cleared so that TearDown does not release the old device again if the creation below fails.
  dev = nullptr;
  tSwapChainDesc sd{32, 16, kFormatRGBA8UnormSrgb, 0, true};
  tSwapChain* swap = nullptr;
  ASSERT_EQ(CreateDeviceAndSwapChain(kDriverHardware, &sd, &swap, &dev), kOk);
  // The old context belonged to the device just released, so it must be replaced with the device.
  ctx = dev->ImmediateContext();
  tTexture2d* back = nullptr;
  // GetBuffer hands out a reference that the test must release, and that reference is what blocks
  // the first resize.
  ASSERT_EQ(swap->GetBuffer(&back), kOk);
  EXPECT_EQ(back->Desc().width, 32u);
  EXPECT_EQ(back->Desc().format, kFormatRGBA8UnormSrgb);
  tTargetView* rtv = nullptr;
  ASSERT_EQ(dev->CreateTargetView(back, nullptr, &rtv), kOk);
  EXPECT_EQ(swap->Present(0), kOk);
  EXPECT_EQ(swap->ResizeBuffers(64, 8, kFormatUnknown), kErrInvalidCall);
  back->Release();
  EXPECT_EQ(swap->ResizeBuffers(64, 8, kFormatUnknown), kErrInvalidCall);  // the view holds it
  rtv->Release();
  // Both references are gone by now, so the zero width alone causes this refusal, and the error
  // code differs from the one for a buffer in use.
  EXPECT_EQ(swap->ResizeBuffers(0, 8, kFormatUnknown), kErrInvalidArg);
  ASSERT_EQ(swap->ResizeBuffers(64, 8, kFormatUnknown), kOk);
  // The earlier pointer was released and must not be used again; the resized buffer has to be
  // fetched anew.
  ASSERT_EQ(swap->GetBuffer(&back), kOk);
  EXPECT_EQ(back->Desc().width, 64u);
  EXPECT_EQ(back->Desc().height, 8u);
  back->Release();
  // Released here, ahead of the device that TearDown drops.
  swap->Release();
}

}  // namespace
