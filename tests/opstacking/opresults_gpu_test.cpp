// The bitmap result classes on llvmpipe: bytes of the first mip level, release, and the blur
// form's second texture.

#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "opstacking/opresults.hpp"

namespace {

class BitmapResultTest : public ::testing::Test {
 protected:
  // The window is opened before a test starts because the helpers below work through g_graphics.
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override { delete engine; }
  static tU32 Textures() { return g_graphics->GetStatistics()[tStat_Textures2d]; }
  static tTexture2dDx11* Texture(tU32 w, tU32 h, tU32 format) {
    return g_graphics->AddTexture2d(w, h, 0, format);  // mipmapped: only level 0 counts
  }
  tEngine* engine = nullptr;
};

TEST_F(BitmapResultTest, BytesOfTheFirstLevelAndNoneAfterRelease) {
  // The byte counts are width times height times bytes per pixel: 4 for RGBA8, 8 for RGBA16 and 16
  // for RGBA32F, so 64 by 32 in RGBA8 gives 8192.
  struct Case {
    tU32 w, h, format, bytes;
  } cases[] = {{64, 32, tTexFormat_RGBA8, 64 * 32 * 4},
               {16, 16, tTexFormat_RGBA16, 16 * 16 * 8},
               {8, 4, tTexFormat_RGBA32F, 8 * 4 * 16}};
  for (const Case& c : cases) {
    tBmpOpResult r;
    EXPECT_EQ(r.GetByteSize(), 0u);
    // The tests compare with a count taken beforehand, so textures that already exist do not
    // matter.
    const tU32 before = Textures();
    r.texture = Texture(c.w, c.h, c.format);
    EXPECT_EQ(r.GetByteSize(), c.bytes);
    tOpResultFigures f;
    ASSERT_TRUE(r.GetFigures(f));
    EXPECT_EQ(f.width, c.w);
    EXPECT_EQ(f.height, c.h);
    r.ReleaseData();
    EXPECT_EQ(r.texture, nullptr);
    EXPECT_EQ(r.GetByteSize(), 0u);
    EXPECT_EQ(Textures(), before);
    r.ReleaseData();  // twice is harmless
  }
}

TEST_F(BitmapResultTest, BlurFormKeepsItsSecondTextureUntilDestroyed) {
  const tU32 before = Textures();
  tBmpBlurOpResult* r = new tBmpBlurOpResult();
  r->texture = Texture(16, 16, tTexFormat_RGBA8);
  r->tempTexture = Texture(16, 16, tTexFormat_RGBA8);
  EXPECT_EQ(r->GetByteSize(), 16u * 16u * 4u);  // the second texture is not counted
  // Releases the main texture alone. The second one stays alive until the destructor runs, which
  // is why the count is one above the start here and equal to it after the delete.
  static_cast<tIOpResult*>(r)->ReleaseData();
  EXPECT_EQ(r->texture, nullptr);
  ASSERT_NE(r->tempTexture, nullptr);
  EXPECT_EQ(Textures(), before + 1);
  tArray<tU32> pixels;
  EXPECT_TRUE(g_graphics->ReadTexture2d(r->tempTexture, pixels));  // still a live texture
  delete static_cast<tIOpResult*>(r);
  EXPECT_EQ(Textures(), before);
}

TEST_F(BitmapResultTest, DeletingThroughEitherPartRemovesTheTextureOnce) {
  const tU32 before = Textures();
  tNaturalSkinOpResult* skin = new tNaturalSkinOpResult();
  skin->texture = Texture(8, 8, tTexFormat_RGBA8);
  tBmpOpResult* bmp = new tBmpOpResult();
  bmp->texture = Texture(8, 8, tTexFormat_RGBA8);
  EXPECT_EQ(Textures(), before + 2);
  // Deleting through a base class needs a virtual destructor there to reach the whole object. The
  // count must drop by exactly one each time: no change would be a leak.
  delete static_cast<tGpuBitmap*>(skin);
  EXPECT_EQ(Textures(), before + 1);
  delete static_cast<tIOpResult*>(bmp);
  EXPECT_EQ(Textures(), before);
}

}  // namespace
