// The natural-skin exec on llvmpipe: the pixels reach the texture in one upload, the texture
// stays while the size does, and the enum items give the sizes.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "modules/naturalskin/naturalskin.hpp"
#include "opstacking/miscresults.hpp"

namespace {

// Runs the natural-skin operator against a headless engine and reads the texture back from the
// graphics device. The fixture passes the address of one result slot to every run, so a later run
// meets the result left by the earlier one; that is what lets the test tell a kept texture from a
// replaced one. The expected pixels come from the simulation's shared work arrays, not from stored
// values.
class NaturalSkinExec : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    path.channels[0].AddKey(0, 0.01f, tPATH_LINEAR);
    path.channels[0].AddKey(1, 0.05f, tPATH_LINEAR);
  }
  void TearDown() override {
    // The result goes first, while the engine that its texture was created under still exists.
    delete result;
    delete engine;
  }
  void Exec(tI32 width, tI32 height) {
    const tF32 initial[4] = {1, 1, 1, 1}, diffusion[4] = {0.005f, 0.043f, 0.043f, 0.043f},
               removal[4] = {0.6f, 0.45f, 0.45f, 0.45f}, saturation[4] = {0, 0, 0, 0};
    tBmpNaturalSkinOp_Exec(&result, initial, diffusion, removal, saturation, 1, width, height, 0,
                           0xFFFFFFFFu, 0xFF0000FFu, &path, 0);
  }
  tEngine* engine = nullptr;
  tIOpResult* result = nullptr;
  tPathOpResult path;
};

TEST_F(NaturalSkinExec, UploadsThePixelsAndKeepsTheTextureForTheSameSize) {
  // The arguments are item indices, with size 2^index: 6 gives 64 and 5 gives 32.
  Exec(6, 5);  // 64 x 32
  tNaturalSkinOpResult* r = static_cast<tNaturalSkinOpResult*>(result);
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->texture, nullptr);
  EXPECT_EQ(r->texture->width, 64u);
  EXPECT_EQ(r->texture->height, 32u);
  EXPECT_FALSE(r->texture->mipmapped);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(r->texture, pixels));
  // These are the arrays of the latest run, so compare before the next Exec.
  const tArray<tU32>& expected = tNaturalSkinWorkArrays().pixels;
  ASSERT_EQ(pixels.count, expected.count);
  for (tU32 i = 0; i < pixels.count; i++) ASSERT_EQ(pixels[i], expected[i]) << i;

  const tTexture2dDx11* kept = r->texture;
  Exec(6, 5);
  EXPECT_EQ(r->texture, kept);
  Exec(0, 3);  // W = 1
  ASSERT_NE(r->texture, nullptr);
  EXPECT_EQ(r->texture->width, 1u);
  EXPECT_EQ(r->texture->height, 8u);
  Exec(99, -1);  // not an item: the default 256
  EXPECT_EQ(r->texture->width, 256u);
  EXPECT_EQ(r->texture->height, 256u);
}

}  // namespace
