// A camera and a material drawing on llvmpipe, headless: the engine start-up gives the default
// materials their shaders, and a triangle under a model matrix lands on the pixels that the
// camera's matrices put it on.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.hpp"
#include "engine/engine.hpp"
#include "engine/geometry_dx11.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"

namespace {

struct MeshVertex {  // vertex layout 0, 52 bytes
  float position[3];
  float id;
  float normal[3];
  float uv[2];
  tU32 colour;
  float faceNormal[3];
};
static_assert(sizeof(MeshVertex) == 52, "vertex layout 0");

const tU32 kSize = 64;

class CameraDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kSize, kSize}, 0);
    target = g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_RGBA8);
  }
  void TearDown() override {
    g_graphics->RemoveTexture2d(target);
    delete engine;
  }

  // Pixel (column, row from the top) where the camera puts world point p under the model.
  static void Project(const tCamera& c, const tMatrix4x4& model, const tVector3& p, float& x,
                      float& y) {
    tVector4 h = tVector4(p, 1.0f) * (model * c.view * c.projection);
    x = (h.x / h.w + 1.0f) * 0.5f * float(kSize);
    y = (1.0f - h.y / h.w) * 0.5f * float(kSize);
  }

  tEngine* engine = nullptr;
  tTexture2dDx11* target = nullptr;
};

TEST_F(CameraDrawTest, StartUpGivesTheDefaultMaterialsShaders) {
  EXPECT_NE(g_defaultMaterial.pixelShader, nullptr);
  EXPECT_NE(g_defaultMaterial.vertexShader, nullptr);
  EXPECT_EQ(g_defaultMaterial.cullWord, 0u);
  EXPECT_EQ(g_lineMaterial.pixelShader, g_defaultMaterial.pixelShader);
  EXPECT_FALSE(g_lineMaterial.lighted);
  EXPECT_EQ(g_lineMaterial.depthBiasIndex, 1u);
}

TEST_F(CameraDrawTest, TriangleLandsWhereTheMatricesSay) {
  tCamera camera(60.0f, 0.5f, 50.0f);
  camera.view.LookAt(tVector3(1, 2, -6), tVector3(0.5f, 0, 0), tVector3(0, 1, 0));
  camera.Update(kSize, kSize);
  tMatrix4x4 model;
  model.Scale(tVector3(1.5f, 1.0f, 1.0f));
  model.Translate(tVector3(0.5f, 0.25f, 0.0f));
  const tVector3 corners[3] = {tVector3(-1, -1, 0), tVector3(0, 1, 0), tVector3(1, -1, 0)};

  tGeometryDx11* g =
      g_graphics->AddGeometry(tGeometry_Static, 0, tPrim_TriangleList, nullptr, nullptr);
  void *v, *i;
  g_graphics->BeginLoadGeometry(g, 3, &v, 0, &i);
  MeshVertex* mv = static_cast<MeshVertex*>(v);
  for (int k = 0; k < 3; ++k) {
    mv[k] = MeshVertex{
        {corners[k].x, corners[k].y, corners[k].z}, 1, {0, 0, -1}, {0, 0}, 0xFFFFFFFFu, {0, 0, -1}};
  }
  g_graphics->EndLoadGeometry(g, -1);

  tRenderState& s = g_graphics->FreshRenderState();
  s.renderTargets[0] = target;
  s.depthTarget = nullptr;
  s.viewport = tRect(0, 0, kSize, kSize);
  g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 255));
  tMaterial material = g_defaultMaterial;
  material.colour = tColor(0, 255, 0, 255);
  tMaterial::Activate(material, true);
  camera.Activate(tMatrix4x4());
  g_graphics->DrawGeometry(g, model.m, 1);

  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(target, pixels));
  ASSERT_EQ(pixels.count, kSize * kSize);
  float px[3], py[3];
  for (int k = 0; k < 3; ++k) Project(camera, model, corners[k], px[k], py[k]);
  // Pixels well inside (a step towards the centroid from each corner, and the centroid) are
  // the material's green; pixels clear of the projected triangle's bounds stay black.
  const float cx = (px[0] + px[1] + px[2]) / 3, cy = (py[0] + py[1] + py[2]) / 3;
  auto at = [&](float x, float y) { return pixels[tU32(y) * kSize + tU32(x)] & 0xFFFFFFu; };
  EXPECT_EQ(at(cx, cy), 0x00FF00u);
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(at(px[k] + (cx - px[k]) * 0.3f, py[k] + (cy - py[k]) * 0.3f), 0x00FF00u) << k;
  float x0 = kSize, x1 = 0, y0 = kSize, y1 = 0;
  for (int k = 0; k < 3; ++k) {
    x0 = std::fmin(x0, px[k]), x1 = std::fmax(x1, px[k]);
    y0 = std::fmin(y0, py[k]), y1 = std::fmax(y1, py[k]);
  }
  ASSERT_GT(x1 - x0, 10.0f);  // the triangle covers a good part of the target
  ASSERT_GT(y1 - y0, 10.0f);
  tU32 painted = 0, outside = 0;
  for (tU32 y = 0; y < kSize; ++y)
    for (tU32 x = 0; x < kSize; ++x) {
      if ((pixels[y * kSize + x] & 0xFFFFFFu) == 0) continue;
      ++painted;
      if (x + 1.0f < x0 || x > x1 + 1.0f || y + 1.0f < y0 || y > y1 + 1.0f) ++outside;
    }
  EXPECT_GT(painted, 20u);
  EXPECT_EQ(outside, 0u);
  g_graphics->RemoveGeometry(g);
}

}  // namespace
