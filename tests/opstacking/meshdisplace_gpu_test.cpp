// "Displace" on the device: the bitmap is read back and its grey level scales the passing
// positions (All directions) or moves them along their normals (Normal direction).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "opstacking/meshops.hpp"

namespace {

using tSlot = std::unique_ptr<tIOpResult>;

tMeshOpResult* Mesh(const tSlot& s) { return static_cast<tMeshOpResult*>(s.get()); }

class MeshDisplaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<tEngine>();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    tIOpResult* r = nullptr;
    const tF32 size[3] = {1, 1, 1};
    const tI32 seg[3] = {2, 2, 2};
    tMeshCubeOp_Exec(&r, size, seg, 0, nullptr);
    cube.reset(r);
  }
  void TearDown() override {
    bitmaps.clear();
    engine.reset();
  }
  // A 4 x 4 bitmap of one colour (red lowest byte).
  tIOpResult* Bitmap(tU32 colour) {
    tIOpResult* slot = nullptr;
    tBmpOpResult* b = tBmpOpResult::GetOrCreate(&slot, 4, 4);
    bitmaps.emplace_back(slot);
    std::vector<tU32> pixels(16, colour);
    g_graphics->UpdateTexture2d(b->texture, pixels.data());
    return b;
  }
  tSlot Displace(tI32 mode, tI32 selection, tIOpResult* input, tIOpResult* bitmap) {
    tIOpResult* r = nullptr;
    tMeshDisplaceOp_Exec(&r, 1, mode, selection, 0, input, bitmap);
    return tSlot(r);
  }

  std::unique_ptr<tEngine> engine;
  std::vector<tSlot> bitmaps;
  tSlot cube;
};

TEST_F(MeshDisplaceTest, WhiteKeepsBlackPullsOntoTheOrigin) {
  tSlot white = Displace(0, 0, cube.get(), Bitmap(0xFFFFFFFFu));
  const tEditMesh &in = *Mesh(cube), &w = *Mesh(white);
  ASSERT_EQ(w.positions.count, in.positions.count);
  for (tU32 i = 0; i < in.positions.count; ++i)
    EXPECT_EQ(w.positions[i].position, in.positions[i].position) << i;

  // Black on the selected positions only (those with x > 0).
  tIOpResult* r = nullptr;
  const tVector3 at(0.5f, 0, 0), noTurn(0, 0, 0), box(0.5f, 2, 2);
  tMeshSelectCubeOp_Exec(&r, &at.x, &noTurn.x, &box.x, 0, 0, 0, cube.get());
  tSlot selected(r);
  tSlot black = Displace(0, 1, selected.get(), Bitmap(0xFF000000u));
  for (tU32 i = 0; i < in.positions.count; ++i) {
    const tVector3& p = in.positions[i].position;
    const tVector3& q = Mesh(black)->positions[i].position;
    EXPECT_EQ(q, p.x > 0.25f ? tVector3(0, 0, 0) : p) << i;
  }
}

TEST_F(MeshDisplaceTest, NormalDirectionMovesAlongPositionNormals) {
  // Grey (11 x 255 + 16 x 0 + 5 x 255) >> 5 = 127 from magenta.
  tSlot out = Displace(1, 0, cube.get(), Bitmap(0xFFFF00FFu));
  const tEditMesh& in = *Mesh(cube);
  tArray<tVector3> normals;
  tEditMesh copy = in;
  copy.UpdateNormals(true);
  copy.GetPositionNormals(normals);
  const tF32 d = 127.0f / 255;
  for (tU32 i = 0; i < in.positions.count; ++i) {
    const tVector3 want = in.positions[i].position + normals[i] * d;
    const tVector3& q = Mesh(out)->positions[i].position;
    EXPECT_NEAR(q.x, want.x, 1e-5) << i;
    EXPECT_NEAR(q.y, want.y, 1e-5) << i;
    EXPECT_NEAR(q.z, want.z, 1e-5) << i;
  }
  // The centre of each side moves straight out by d.
  EXPECT_NEAR(Mesh(out)->boundingBox.GetMax().y, 0.5f + d, 1e-5);
}

// The grey level's bilinear blend between pixels, on the CPU.
TEST(MeshDisplaceSampleTest, BilinearGreyOfTheFourPixels) {
  const tU32 pixels[4] = {0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0x00FFFFFFu};  // 2 x 2
  EXPECT_FLOAT_EQ(SampleGrey(pixels, 2, 2, 0, 1), tF32((11 * 255) >> 5));
  EXPECT_FLOAT_EQ(SampleGrey(pixels, 2, 2, 1, 1), tF32((16 * 255) >> 5));
  EXPECT_FLOAT_EQ(SampleGrey(pixels, 2, 2, 0, 0), tF32((5 * 255) >> 5));
  EXPECT_FLOAT_EQ(SampleGrey(pixels, 2, 2, 2, -1), tF32((32 * 255) >> 5));  // clamped
  EXPECT_FLOAT_EQ(SampleGrey(pixels, 2, 2, 0.5f, 1), tF32((11 * 255 >> 5) + (16 * 255 >> 5)) / 2);
}

}  // namespace
