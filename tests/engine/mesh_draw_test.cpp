// Meshes, scenes and the job queue drawing on llvmpipe, headless: ten thousand instances of one
// mesh in one instanced batch, camera-facing point quads, and input that must draw nothing.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/camera.hpp"
#include "engine/editmesh.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/renderjob.hpp"
#include "engine/scene.hpp"

namespace {

// Draws meshes through a headless engine into a 100 x 100 texture and judges the result by painted
// pixels and batch statistics. Geometry starts as an edit mesh or as loose points, becomes the
// sections of a tMesh, and reaches the job queue either through a scene and the culler or by a
// direct Add. Queue rendering then draws into the target that SetUp bound and cleared to black.
// Statistics and pixels are read after Render and before EndFrame.
const tU32 kSize = 100;

class MeshDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kSize, kSize}, 0);
    target = g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_RGBA8);
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = target;
    // Without a depth target no pixel can be lost to a depth test against earlier draws.
    s.depthTarget = nullptr;
    s.viewport = tRect(0, 0, kSize, kSize);
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 255));
  }
  void TearDown() override {
    // The texture is released through g_graphics while the engine is still alive.
    g_graphics->RemoveTexture2d(target);
    delete engine;
  }

  // One unit of the orthographic camera per pixel, y up.
  static tCamera PixelCamera() {
    tCamera c(0, tF32(kSize), 0, tF32(kSize), -10, 10);
    c.Update(kSize, kSize);
    return c;
  }

  tU32 PaintedPixels() {
    tArray<tU32> pixels;
    EXPECT_TRUE(g_graphics->ReadTexture2d(target, pixels));
    tU32 n = 0;
    // Alpha is masked out because the cleared background is opaque black, 0xFF000000, and would
    // otherwise count as painted.
    for (tU32 p : pixels) n += (p & 0xFFFFFF) != 0;
    return n;
  }

  tEngine* engine = nullptr;
  tTexture2dDx11* target = nullptr;
};

// A white square of side 0.6 about the origin, as two triangles.
void BuildSquare(tEditMesh& e) {
  const tVector3 c[4] = {tVector3(-0.3f, -0.3f, 0), tVector3(-0.3f, 0.3f, 0),
                         tVector3(0.3f, 0.3f, 0), tVector3(0.3f, -0.3f, 0)};
  tU32 w[4];
  for (int k = 0; k < 4; ++k)
    w[k] = e.AddVertex(c[k], tVector3(0, 0, -1), tVector2(0, 0), tColor(255, 255, 255, 255));
  // Added as one quad, not as triangles, so the edit mesh is not all triangles and the conversion
  // to a tMesh has to split it.
  e.AddQuad(w[0], w[1], w[2], w[3], nullptr);
  e.UpdateNormals(false);
  e.UpdateBoundingBox();
}

TEST_F(MeshDrawTest, TenThousandInstancesDrawInOneBatch) {
  tEditMesh e;
  BuildSquare(e);
  tMesh mesh;
  mesh.FromEditMesh(e, tMesh::kStatic);  // the quad is fanned on a copy
  EXPECT_FALSE(e.allTriangles);
  tMeshInst instance(&mesh, false, false, nullptr);
  tSceneData root;
  for (tU32 y = 0; y < kSize; ++y)
    for (tU32 x = 0; x < kSize; ++x) {
      tMatrix4x4 m;
      // Centres each square on a pixel centre. It spans x + 0.2 to x + 0.8, which covers that one
      // centre and no neighbour's, so 100 x 100 instances paint 10,000 pixels only if every matrix
      // is used.
      m.Translate(tVector3(tF32(x) + 0.5f, tF32(y) + 0.5f, 0));
      root.AddRenderable(&instance, m);
    }
  tScene scene;
  scene.SetSceneData(&root);
  tRenderJobQueue queue;
  const tCamera camera = PixelCamera();
  tCuller::Cull(scene, camera, queue);
  // All instances share one geometry and material, so the culler must merge them into a single
  // job.
  ASSERT_EQ(queue.GetCount(), 1u);
  g_graphics->BeginFrame();
  queue.Render(camera, tPass_All, false);
  EXPECT_EQ(g_graphics->GetStatistics()[tStat_Batches], 1u);
  EXPECT_EQ(g_graphics->GetStatistics()[tStat_Instances], kSize * kSize);
  EXPECT_EQ(PaintedPixels(), kSize * kSize);
  g_graphics->EndFrame();
}

TEST_F(MeshDrawTest, PassFlagsZeroDrawsNothing) {
  tEditMesh e;
  BuildSquare(e);
  tMesh mesh;
  mesh.FromEditMesh(e, tMesh::kStatic);
  tRenderJobQueue queue;
  tMatrix4x4 m;
  // Scaling comes before the move: the square grows to 60 x 60 and then lands on 20 to 80 on both
  // axes, about 3,600 pixels. The other way round, the offset would be scaled as well and push it
  // off the target.
  m.Scale(tVector3(100, 100, 1));
  m.Translate(tVector3(50, 50, 0));
  queue.Add(mesh.sections[0]->geometry, mesh.sections[0]->material, m, false);
  g_graphics->BeginFrame();
  queue.Render(PixelCamera(), 0, false);
  EXPECT_EQ(g_graphics->GetStatistics()[tStat_Batches], 0u);
  EXPECT_EQ(PaintedPixels(), 0u);
  // The same queue drawn again with all passes does paint, which shows that the zero flags, not a
  // bad job, kept the first call empty. Render leaves the jobs in the queue.
  queue.Render(PixelCamera(), tPass_All, false);
  EXPECT_GT(PaintedPixels(), 3000u);
  g_graphics->EndFrame();
}

TEST_F(MeshDrawTest, PointQuadsFaceTheCamera) {
  // A copy, so that the point size set here does not change the global line material.
  tMaterial points = g_lineMaterial;
  points.pointSize = 2.0f;
  tMesh mesh;
  mesh.AddColoredPoint(tVector3(20, 30, 0), tColor(255, 0, 0, 255), &points);
  mesh.AddColoredPoint(tVector3(70, 60, 0), tColor(255, 0, 0, 255), &points);
  mesh.FinishLoading(tMesh::kStatic, true);
  ASSERT_NE(mesh.sections[0]->geometry, nullptr);
  EXPECT_TRUE(mesh.sections[0]->geometry->dynamic);  // points are rebuilt at every draw
  tRenderJobQueue queue;
  queue.Add(mesh.sections[0]->geometry, &points, tMatrix4x4(), false);
  g_graphics->BeginFrame();
  queue.Render(PixelCamera(), tPass_All, false);
  tArray<tU32> pixels;
  ASSERT_TRUE(g_graphics->ReadTexture2d(target, pixels));
  // Rows are stored top first; the camera's y grows upwards.
  auto red = [&](tU32 x, tU32 y) {
    // World row 30 is stored at row 100 - 1 - 30 = 69. Red is the lowest byte of a pixel, so pure
    // red reads as 0xFF.
    return (pixels[(kSize - 1 - y) * kSize + x] & 0xFFFFFF) == 0xFF;
  };
  EXPECT_TRUE(red(20, 30));
  EXPECT_TRUE(red(70, 60));
  // A point size of 2 reaches 2 units to each side, so the quad around x = 20 ends at 22 and
  // leaves 25 black.
  EXPECT_FALSE(red(25, 30));
  EXPECT_EQ(PaintedPixels(), 2u * 16u);  // two quads of 4 x 4 pixels
  g_graphics->EndFrame();
}

TEST_F(MeshDrawTest, EmptyAndBrokenInputDrawsNothing) {
  tEditMesh empty;
  tMesh none;
  none.FromEditMesh(empty, tMesh::kStatic);
  EXPECT_EQ(none.sections.count, 0u);
  tMesh unused;
  unused.GetSection(&g_defaultMaterial, tMesh::kTriangles);  // a section with no vertices
  unused.FinishLoading(tMesh::kDynamic, true);
  // The section itself remains, but without vertices it gets no geometry, so drawing must cope
  // with a null here.
  EXPECT_EQ(unused.sections[0]->geometry, nullptr);
  tMeshInst a(&none, false, false, nullptr), b(&unused, false, false, nullptr);
  tEditMesh e;
  BuildSquare(e);
  tMesh square;
  square.FromEditMesh(e, tMesh::kStatic);
  tMeshInst c(&square, false, false, nullptr);
  tSceneData root;
  tMatrix4x4 bad;
  // The square is valid and would draw with a good matrix; one NaN element must be enough to keep
  // it out.
  bad.m[13] = NAN;
  root.AddRenderable(&a, tMatrix4x4());
  root.AddRenderable(&b, tMatrix4x4());
  root.AddRenderable(&c, bad);
  tScene scene;
  scene.SetSceneData(&root);
  tRenderJobQueue queue;
  g_graphics->BeginFrame();
  tCuller::Cull(scene, PixelCamera(), queue);
  queue.Render(PixelCamera(), tPass_All, false);
  const tU32* stats = g_graphics->GetStatistics();
  EXPECT_EQ(stats[tStat_Batches], 0u);
  EXPECT_EQ(stats[tStat_Instances], 0u);
  EXPECT_EQ(stats[tStat_Triangles], 0u);
  EXPECT_EQ(PaintedPixels(), 0u);
  g_graphics->EndFrame();
}

}  // namespace
