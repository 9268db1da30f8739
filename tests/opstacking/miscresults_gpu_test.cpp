// What the texture and render-target results release, on llvmpipe.

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/rendertargetpool.hpp"
#include "opstacking/miscresults.hpp"

namespace {

class MiscResultGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override { delete engine; }
  static tU32 Stat(tU32 which) { return g_graphics->GetStatistics()[which]; }
  static tU32 References(tTexture2dDx11* t) {
    for (const tRenderTargetPoolEntry& e : g_renderTargetPool->GetEntries()) {
      if (e.texture == t) return e.references;
    }
    ADD_FAILURE() << "not a pool target";
    return 0;
  }
  tEngine* engine = nullptr;
};

TEST_F(MiscResultGpuTest, ATexture2DResultRemovesOnlyATextureItOwns) {
  for (bool owns : {false, true}) {
    SCOPED_TRACE(owns ? "owning" : "borrowing");
    const tU32 before = Stat(tStat_Textures2d);
    tTexture2dDx11* texture = g_graphics->AddTexture2d(8, 8, 0, tTexFormat_RGBA8);
    tTex2dOpResult* r = new tTex2dOpResult();
    r->texture = texture;
    r->ownsTexture = owns;
    delete static_cast<tIOpResult*>(r);
    EXPECT_EQ(Stat(tStat_Textures2d), owns ? before : before + 1);
    if (!owns) {
      tArray<tU32> pixels;
      EXPECT_TRUE(g_graphics->ReadTexture2d(texture, pixels)) << "the input's texture lives";
      g_graphics->RemoveTexture2d(texture);
    }
  }
}

TEST_F(MiscResultGpuTest, ACubeResultRemovesItsCube) {
  const tU32 before = Stat(tStat_TexturesCube);
  tTexCubeOpResult* r = new tTexCubeOpResult();
  r->texture = g_graphics->AddTextureCube(16, 0, tTexFormat_RGBA8);
  ASSERT_NE(r->texture, nullptr);
  EXPECT_EQ(Stat(tStat_TexturesCube), before + 1);
  delete static_cast<tIOpResult*>(r);
  EXPECT_EQ(Stat(tStat_TexturesCube), before);
}

TEST_F(MiscResultGpuTest, ARenderTargetResultGivesBackOneReferenceOnEachTarget) {
  tR2tOpResult* r = new tR2tOpResult();
  r->colorTarget = g_renderTargetPool->AcquireTarget(16, 8, tTexFormat_RGBA8, false);
  r->depthTarget = g_renderTargetPool->AcquireTarget(16, 8, tTexFormat_Depth, false);
  tTexture2dDx11* color = r->colorTarget;
  tTexture2dDx11* depth = r->depthTarget;
  g_renderTargetPool->AddRef(color);  // another holder, as an effect run would be
  EXPECT_EQ(References(color), 2u);
  delete static_cast<tIOpResult*>(r);
  EXPECT_EQ(References(color), 1u);
  EXPECT_EQ(References(depth), 0u);
  g_renderTargetPool->Release(color);

  tR2tOpResult* empty = new tR2tOpResult();  // no targets yet: nothing to give back
  delete static_cast<tIOpResult*>(empty);
}

}  // namespace
