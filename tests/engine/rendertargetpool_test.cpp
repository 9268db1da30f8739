// Engine start-up order and the render-target pool on llvmpipe, headless, with the pool's clock
// injected so that the 2000 ms purge is exact.

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"

namespace {

tU32 s_now = 0;
tU32 TestClock() { return s_now; }

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{64, 48}, 0);
    // The same pool on a clock the test turns by hand.
    delete g_renderTargetPool;
    s_now = 100000;
    g_renderTargetPool = new tRenderTargetPool(&TestClock);
    pool = g_renderTargetPool;
  }
  void TearDown() override { delete engine; }
  tU32 Targets() const { return g_graphics->GetStatistics()[tStat_RenderTargets]; }

  tEngine* engine = nullptr;
  tRenderTargetPool* pool = nullptr;
};

TEST(Engine, CreatesAndDestroysTheSingletonsInOrder) {
  EXPECT_EQ(g_graphics, nullptr);
  tEngine* engine = new tEngine();
  EXPECT_NE(g_graphics, nullptr);
  EXPECT_EQ(g_renderTargetPool, nullptr);  // the pool needs the device's window
  engine->OpenWindow(tWindow_Headless, tEngineSize{32, 16}, 0);
  ASSERT_NE(g_renderTargetPool, nullptr);
  EXPECT_EQ(g_graphics->GetWidth(), 32u);
  EXPECT_EQ(g_graphics->GetHeight(), 16u);
  tTexture2dDx11* t = g_renderTargetPool->AcquireTarget(8, 8, tTexFormat_RGBA16F, false);
  EXPECT_NE(t, nullptr);
  delete engine;  // the pool removes its texture while the device layer still exists
  EXPECT_EQ(g_graphics, nullptr);
  EXPECT_EQ(g_renderTargetPool, nullptr);
  EXPECT_EQ(g_deferredRenderer, nullptr);
}

TEST_F(PoolTest, ReleasedTargetIsHandedBackForTheSameKeyOnly) {
  tU32 base = Targets();
  tTexture2dDx11* a = pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false);
  tTexture2dDx11* b = pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false);
  EXPECT_NE(a, b);  // both held: two textures
  EXPECT_EQ(Targets(), base + 2);
  pool->Release(a);
  EXPECT_EQ(pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false), a);
  pool->Release(a);
  // A key that differs in one part does not take the free target.
  struct {
    tU32 w, h, format;
    bool mips;
  } others[] = {{32, 32, tTexFormat_RGBA16F, true},
                {16, 32, tTexFormat_RGBA16F, false},
                {32, 16, tTexFormat_RGBA16F, false},
                {32, 32, tTexFormat_RGBA32F, false}};
  for (const auto& k : others) {
    tTexture2dDx11* t = pool->AcquireTarget(k.w, k.h, k.format, k.mips);
    EXPECT_NE(t, a);
    EXPECT_EQ(t->mipmapped, k.mips);
    EXPECT_EQ(t->format, k.format);
  }
  EXPECT_EQ(pool->GetEntries().count, 6u);
  EXPECT_EQ(pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false), a);
}

TEST_F(PoolTest, FormatsGetTheirKindOfTarget) {
  tTexture2dDx11* depth = pool->AcquireDepthTarget(16, 16);
  EXPECT_NE(depth->depthView, nullptr);
  EXPECT_EQ(depth->unorderedView, nullptr);
  EXPECT_EQ(depth->targetView, nullptr);
  EXPECT_FALSE(depth->mipmapped);
  tTexture2dDx11* colour = pool->AcquireTarget(16, 16, tTexFormat_RGBA8, false);
  EXPECT_NE(colour->unorderedView, nullptr);
  EXPECT_NE(colour->targetView, nullptr);
  tTexture2dDx11* mipped = pool->AcquireTarget(16, 16, tTexFormat_RGBA16F, true);
  EXPECT_TRUE(mipped->mipmapped);
  EXPECT_EQ(mipped->mipCount, 5u);
  // sRGB targets never have mips, so asking for them never finds a match.
  tTexture2dDx11* srgb = pool->AcquireTarget(16, 16, tTexFormat_RGBA8_SRGB, true);
  EXPECT_FALSE(srgb->mipmapped);
  EXPECT_EQ(srgb->unorderedView, nullptr);
  pool->Release(srgb);
  EXPECT_NE(pool->AcquireTarget(16, 16, tTexFormat_RGBA8_SRGB, true), srgb);
}

TEST_F(PoolTest, PurgeDestroysTargetsUnusedForMoreThan2000Ms) {
  tTexture2dDx11* a = pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false);
  tTexture2dDx11* held = pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false);
  tU32 base = Targets();
  pool->Release(a);
  s_now += 2000;
  pool->Purge();
  EXPECT_EQ(Targets(), base);  // exactly 2000 ms: kept
  EXPECT_EQ(pool->GetEntries()[0].texture, a);
  s_now += 1;
  g_graphics->BeginFrame();
  g_graphics->EndFrame();  // purges at the end of the frame
  EXPECT_EQ(Targets(), base - 1);
  EXPECT_EQ(pool->GetEntries()[0].texture, nullptr);
  EXPECT_EQ(pool->GetEntries()[1].texture, held);  // held targets are never purged
  // The emptied entry is reused by the next creation, whatever its key.
  tTexture2dDx11* c = pool->AcquireTarget(8, 8, tTexFormat_R16F, false);
  EXPECT_EQ(pool->GetEntries().count, 2u);
  EXPECT_EQ(pool->GetEntries()[0].texture, c);
}

TEST_F(PoolTest, OnlyAcquireAndAddRefStampTheLastUse) {
  tTexture2dDx11* a = pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false);
  s_now += 1500;
  pool->AddRef(a);  // two holders, stamped now
  s_now += 1500;
  pool->Release(a);
  pool->Purge();
  EXPECT_EQ(pool->GetEntries()[0].texture, a);  // one holder left
  s_now += 600;
  pool->Release(a);  // released long after the stamp: purged at the very next purge
  pool->Purge();
  EXPECT_EQ(pool->GetEntries()[0].texture, nullptr);
}

TEST_F(PoolTest, TexturesOutsideThePoolAreIgnored) {
  tTexture2dDx11* a = pool->AcquireTarget(32, 32, tTexFormat_RGBA16F, false);
  tTexture2dDx11* outside =
      g_graphics->AddTexture2d(32, 32, tTexture_RenderTarget, tTexFormat_RGBA16F);
  pool->AddRef(outside);
  pool->Release(outside);
  pool->Release(nullptr);
  pool->AddRef(nullptr);
  EXPECT_EQ(pool->GetEntries().count, 1u);
  EXPECT_EQ(pool->GetEntries()[0].references, 1u);
  pool->Release(a);
  pool->Release(a);  // one too many: the count stays at zero
  EXPECT_EQ(pool->GetEntries()[0].references, 0u);
  g_graphics->RemoveTexture2d(outside);
}

}  // namespace
