// The "Raytrace" effect operator on llvmpipe, headless: its constant data, the atlases, the
// exec's rebuild rule and log lines, the task buffer and dispatch sizes, the cut tables, and
// traced images of small scenes made here (a mirror before a red box).

#include "modules/raytracer/raytrace_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/deferredrenderer.hpp"
#include "engine/engine.hpp"
#include "engine/gpubitmap.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/rendertargetpool.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_meshes.hpp"
#include "tests/support/texture_read.hpp"

namespace {

constexpr tU32 kSize = 64;

// The bytes of the constant data at an offset.
template <class T>
T At(const tRaytraceEffect::ShaderConsts& c, size_t offset) {
  T v;
  memcpy(&v, reinterpret_cast<const char*>(&c) + offset, sizeof v);
  return v;
}

// A box of half size h about the origin, 12 triangles, one material.
void BuildBox(tMesh& mesh, tMaterial* material, float h) {
  for (int i = 0; i < 8; i++) {
    const tVector3 p((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
    tMesh::Vertex& v = mesh.vertices[mesh.AddVertex(p, tColor(255, 255, 255, 255))];
    v.normal = v.faceNormal = p.Normalized();
  }
  const tU32 quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                            {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
  for (const auto& q : quads) {
    mesh.AddTriangle(q[0], q[1], q[2], material);
    mesh.AddTriangle(q[0], q[2], q[3], material);
  }
  mesh.FinishLoading(tMesh::kStatic, true);
}

using tTestMeshes::Placed;

class RaytraceOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kSize, kSize}, 0);
    target = g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_RGBA32F);
    depth = g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_Depth);
    camera.Update(kSize, kSize);  // at the origin, looking along +z
    pov.camera = camera;
  }
  void TearDown() override {
    for (tTexture2dDx11*& t : textures) g_graphics->RemoveTexture2d(t);
    for (tTextureCubeDx11*& c : cubes) g_graphics->RemoveTextureCube(c);
    delete result;
    result = nullptr;
    meshes.clear();
    insts.clear();
    g_graphics->RemoveTexture2d(target);
    g_graphics->RemoveTexture2d(depth);
    delete engine;
  }

  tMaterial* NewMaterial(const tColor& colour) {
    materials.emplace_back(new tMatOpResult());
    tMaterial* m = materials.back().get();
    *m = g_defaultMaterial;
    m->cullWord = 0;
    m->colour = colour;
    return m;
  }
  // An RGBA8 texture of one colour.
  tTexture2dDx11* Bitmap(tU32 w, tU32 h, tU32 packed) {
    textures.push_back(g_graphics->AddTexture2d(w, h, tTexture_NoMips, tTexFormat_RGBA8));
    std::vector<tU32> pixels(size_t(w) * h, packed);
    g_graphics->UpdateTexture2d(textures.back(), pixels.data());
    return textures.back();
  }
  // A float image of one colour.
  tTexture2dDx11* Image(tU32 w, tU32 h, const float rgba[4]) {
    textures.push_back(g_graphics->AddTexture2d(w, h, tTexture_NoMips, tTexFormat_RGBA32F));
    std::vector<float> pixels(size_t(w) * h * 4);
    for (size_t i = 0; i < pixels.size(); i++) pixels[i] = rgba[i % 4];
    g_graphics->UpdateTexture2d(textures.back(), pixels.data());
    return textures.back();
  }
  // A mesh instance with ray-tracing data added to model.
  void Add(tMesh* mesh, const tMatrix4x4& where) {
    insts.emplace_back(new tMeshInst(mesh, false, true, nullptr));
    model.AddRenderable(insts.back().get(), where);
  }
  tMesh* NewMesh() {
    meshes.emplace_back(new tMesh());
    return meshes.back().get();
  }
  // A mesh of one triangle per material (each its own section).
  tMesh* Triangles(const std::vector<tMaterial*>& ms) {
    tMesh* m = NewMesh();
    for (size_t i = 0; i < ms.size(); i++) {
      const float x = float(i);
      tU32 k[3];
      const tVector3 p[3] = {tVector3(x, 0, 0), tVector3(x + 0.5f, 1, 0), tVector3(x + 1, 0, 0)};
      for (int j = 0; j < 3; j++) {
        k[j] = m->AddVertex(p[j], tColor(255, 255, 255, 255));
        m->vertices[k[j]].normal = tVector3(0, 0, -1);
      }
      m->AddTriangle(k[0], k[1], k[2], ms[i]);
    }
    m->FinishLoading(tMesh::kStatic, true);
    return m;
  }
  tLight* NewLight(const tVector3& at) {
    lights.emplace_back(new tLight());
    lights.back()->position = at;
    return lights.back().get();
  }

  void Exec(tIOpResult* skyLink = nullptr, tIOpResult* effectInput = nullptr) {
    tFxRaytraceOp_Exec(&result, 0.5f, 7, 3, 2, &pov, &sceneResult, skyLink, effectInput, &model);
  }
  // The Model input's operator marked changed, as stack processing leaves it for the exec.
  void MarkModelChanged() {
    if (!modelOp) modelOp.reset(new tOp(FindOpDescriptorByExecName("tFxRaytraceOp_Exec")));
    modelOp->changed = 1;
    model.op = modelOp.get();
  }
  tRaytraceEffect* Effect() {
    return static_cast<tRaytraceEffect*>(static_cast<tFxOpResult*>(result)->effect);
  }
  // The G-buffer of the model from camera.
  void RenderGBuffer() {
    frame.SetSceneData(&model);
    g_deferredRenderer->RenderScene(frame, camera, target, depth);
  }
  // One Run over input; the traced image.
  std::vector<float> Trace(tTexture2dDx11* input, tI32 w = kSize, tI32 h = kSize) {
    const tI32 size[2] = {w, h};
    tTexture2dDx11* in[1] = {input};
    tTexture2dDx11* a = Effect()->Run(0.0f, in, 1, size);
    EXPECT_NE(a, nullptr);
    if (!a) return {};
    std::vector<float> out = tTestRead::Pixels(a);
    g_renderTargetPool->Release(a);
    return out;
  }
  tU32 TaskCount() {
    tU32 n = ~0u;
    g_graphics->CopyBufferToStaging(Effect()->taskCountBuffer);
    g_graphics->ReadBuffer(Effect()->taskCountBuffer, 4, &n);
    return n;
  }
  // The material key each G-buffer pixel shows.
  std::vector<tU32> PixelKeys() {
    const std::vector<float> p = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
    std::vector<tU32> keys(p.size() / 4);
    for (size_t i = 0; i < keys.size(); i++) memcpy(&keys[i], &p[i * 4 + 3], 4);
    return keys;
  }

  tEngine* engine = nullptr;
  tTexture2dDx11* target = nullptr;
  tTexture2dDx11* depth = nullptr;
  tCamera camera{60.0f, 0.1f, 100.0f};
  tPovOpResult pov;
  tSceneOpResult sceneResult;
  tModelOpResult model;
  tScene frame;
  tIOpResult* result = nullptr;
  std::vector<std::unique_ptr<tMatOpResult>> materials;
  std::vector<std::unique_ptr<tMesh>> meshes;
  std::vector<std::unique_ptr<tMeshInst>> insts;
  std::vector<std::unique_ptr<tLight>> lights;
  std::vector<tTexture2dDx11*> textures;
  std::vector<tTextureCubeDx11*> cubes;
  std::unique_ptr<tOp> modelOp;
};

TEST_F(RaytraceOpsTest, RegistersItsExecUnderTheTablesName) {
  EXPECT_TRUE(RegisterRaytraceOps());
  const tOpDescriptor* d = FindOpDescriptorByExecName("tFxRaytraceOp_Exec");
  ASSERT_NE(d, nullptr);
  EXPECT_NE(GetOpExecFunc(d), nullptr);
}

TEST_F(RaytraceOpsTest, ConstantDataDefaultsAndFieldsAfterARun) {
  tRaytraceEffect::ShaderConsts c;
  for (int i = 0; i < 16; i++) EXPECT_EQ(At<float>(c, i * 4), i % 5 == 0 ? 1.0f : 0.0f) << i;
  EXPECT_EQ(At<float>(c, 64 + 12), 1.0f);
  for (size_t b = 80; b < 80 + 32 * 432; b++) {
    if ((b - 80) % 432 >= 396) continue;
    ASSERT_EQ(At<tU8>(c, b), 0) << b;
  }
  for (int l = 0; l < 32; l++) {
    const size_t o = 13904 + l * 64;
    EXPECT_EQ(At<float>(c, o + 12), 1.0f);  // 1 / range
    EXPECT_EQ(At<float>(c, o + 28), 1.0f);  // diffuse alpha
    EXPECT_EQ(At<float>(c, o + 32), 0.0f);  // brightness
    EXPECT_EQ(At<float>(c, o + 44), 1.0f);  // shadow bias
    EXPECT_EQ(At<float>(c, o + 60), 1.0f);  // ambient alpha
  }

  tMesh* box = NewMesh();
  BuildBox(*box, NewMaterial(tColor(255, 0, 0, 255)), 1.0f);
  Add(box, Placed(tVector3(0, 0, 5)));
  model.raytraceData.BuildFromScene(model.entries, false, GoodKd);
  tLight* l = NewLight(tVector3(1, 2, 3));
  l->range = 4.0f;
  model.lights.Append(l);
  sceneResult.SetSceneData(&model);
  Exec();
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  Trace(Image(40, 30, grey));
  const tRaytraceEffect::ShaderConsts& k = Effect()->constBuffer.consts;
  // A GoodKd scene tree keeps its subtrees in their own buffers: the effect traces its own.
  ASSERT_EQ(Effect()->tree, &Effect()->ownTree);
  const tRaytraceKdTree& t = Effect()->ownTree;
  EXPECT_EQ(At<tU32>(k, 15952), 1u);
  EXPECT_EQ(At<tU32>(k, 15956), t.root.rootUnit);
  EXPECT_EQ(At<tI32>(k, 15960), 7);
  EXPECT_EQ(At<tI32>(k, 15964), -1);  // no "Sky"
  EXPECT_EQ(At<tU32>(k, 15968), 40u);
  EXPECT_EQ(At<tU32>(k, 15972), 30u);
  EXPECT_EQ(At<tI32>(k, 15976), 3);
  EXPECT_EQ(At<tI32>(k, 15980), 2);
  EXPECT_EQ(At<float>(k, 15984), t.root.origin.x);
  EXPECT_EQ(At<float>(k, 15992), t.root.origin.z);
  EXPECT_EQ(At<float>(k, 15996), t.root.side);
  EXPECT_FLOAT_EQ(At<float>(k, 16000), 1.0f / t.root.side);
  EXPECT_EQ(At<float>(k, 16004), 0.5f);
  EXPECT_FLOAT_EQ(At<float>(k, 64), 40.0f / 30.0f);
  EXPECT_FLOAT_EQ(At<float>(k, 72), 1.0f / std::tan(30.0f * 3.14159265f / 180.0f));
  EXPECT_EQ(At<float>(k, 13904 + 12), 0.25f);
  EXPECT_EQ(At<float>(k, 13904 + 4), 2.0f);
  // The material's record with its key, and the sky's after it.
  EXPECT_EQ(At<tU32>(k, 80 + 400), materials[0]->raytraceKey);
  EXPECT_EQ(At<float>(k, 80 + 384), 1.0f);
  EXPECT_EQ(At<tU32>(k, 80 + 432 + 400), g_defaultMaterial.raytraceKey);
}

TEST_F(RaytraceOpsTest, AtlasTilesRectsAndCopies) {
  tMaterial* small = NewMaterial(tColor(255, 255, 255, 255));
  tMaterial* wide = NewMaterial(tColor(255, 255, 255, 255));
  tMaterial* env = NewMaterial(tColor(255, 255, 255, 255));
  small->textures[0] = Bitmap(64, 64, 0xFF0000FFu);
  wide->textures[0] = Bitmap(256, 128, 0xFF00FF00u);
  cubes.push_back(g_graphics->AddTextureCube(128, tTexture_NoMips, tTexFormat_RGBA8));
  env->textures[6] = cubes.back();
  Add(Triangles({small, wide, env}), tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, false, OneCellKd);
  ASSERT_EQ(model.raytraceData.materials.count, 3u);
  tLogCapture log;
  Exec();
  tRaytraceEffect* e = Effect();
  EXPECT_EQ(log.Count("Allocating tex for 2 tiles: 512x256 = 0.5 MB"), 1) << log.Text();
  EXPECT_EQ(log.Count("Allocating tex for 6 tiles: 384x384 = 0.5625 MB"), 1) << log.Text();
  ASSERT_EQ(e->materialRecords.count, 4u);
  struct Rect {
    tU32 record, slot;
    float r[4];
  } const rects[] = {{0, 0, {0, 0, 0.125f, 0.25f}},
                     {1, 0, {0.5f, 0, 0.5f, 0.5f}},
                     {2, 6, {0, 0, 1.0f / 3, 1.0f / 3}},
                     {2, 11, {2.0f / 3, 1.0f / 3, 1.0f / 3, 1.0f / 3}}};
  for (const Rect& c : rects)
    for (int i = 0; i < 4; i++)
      EXPECT_FLOAT_EQ(e->materialRecords[c.record].rects[c.slot][i], c.r[i])
          << c.record << " slot " << c.slot;
  EXPECT_EQ(e->materialRecords[0].presentSlots, 1u);
  EXPECT_EQ(e->materialRecords[2].presentSlots, 1u << 6);
  EXPECT_EQ(e->materialRecords[1].sizes[0][0], 256.0f);
  EXPECT_EQ(e->materialRecords[1].sizes[0][3], 1.0f / 256);
  EXPECT_EQ(e->atlases[0]->texture->width, 512u);
  EXPECT_EQ(e->atlases[6]->texture->height, 384u);
  for (tU32 s = 1; s < 6; s++) EXPECT_EQ(e->atlases[s]->texture->width, 16u) << s;
  const std::vector<float> before = tTestRead::Pixels(e->atlases[0]->texture);
  EXPECT_EQ(before[(10 * 512 + 300) * 4 + 1], 1.0f);  // the wide tile is green

  // The wide material replaced by another of the same size and the same material count: the
  // tile is copied again although no material is marked changed.
  tMaterial* blue = NewMaterial(tColor(255, 255, 255, 255));
  blue->textures[0] = Bitmap(256, 128, 0xFFFF0000u);
  blue->changed = 0;
  model.Clear();
  insts.clear();
  Add(Triangles({small, blue, env}), tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, false, OneCellKd);
  MarkModelChanged();
  Exec();
  EXPECT_EQ(e->tree, &model.raytraceData);
  const std::vector<float> after = tTestRead::Pixels(e->atlases[0]->texture);
  EXPECT_EQ(after[(10 * 512 + 300) * 4 + 1], 0.0f);
  EXPECT_EQ(after[(10 * 512 + 300) * 4 + 2], 1.0f);
  EXPECT_EQ(after[(10 * 512 + 10) * 4 + 0], 1.0f);  // the small tile stays red
}

TEST_F(RaytraceOpsTest, NewResultLogsAndUnchangedExecBuildsNothing) {
  tMesh* m = Triangles({NewMaterial(tColor(255, 0, 0, 255)), NewMaterial(tColor(0, 255, 0, 255))});
  Add(m, tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, true, GoodKd);  // pending: the effect builds
  tLogCapture log;
  const tU32 frame0 = tRaytraceKdTree::frameCounter;
  Exec();
  tRaytraceEffect* e = Effect();
  const std::string at = "   @" + std::to_string(tI32(tU32(reinterpret_cast<uintptr_t>(&result))));
  EXPECT_EQ(log.Count("Force refresh: " + at), 1) << log.Text();
  EXPECT_TRUE(log.Contains("Final KD Upload: ")) << log.Text();
  EXPECT_TRUE(log.Contains("MB" + at)) << log.Text();
  EXPECT_EQ(log.Count("No of Used Materials: 2"), 1) << log.Text();
  EXPECT_TRUE(log.Contains("Core Raytrace Shader has size: ")) << log.Text();
  EXPECT_EQ(e->tree, &e->ownTree);
  EXPECT_EQ(e->boundTree, &e->ownTree);
  EXPECT_EQ(e->ownTree.triangleCount, 2u);
  EXPECT_EQ(tRaytraceKdTree::frameCounter, frame0 + 1);
  const tU32 built = e->ownTree.uploadFrame;

  log.lines.clear();
  Exec();
  EXPECT_EQ(Effect(), e);
  EXPECT_FALSE(log.Contains("Final KD Upload")) << log.Text();
  EXPECT_FALSE(log.Contains("Force refresh")) << log.Text();
  EXPECT_EQ(e->ownTree.uploadFrame, built);
  EXPECT_EQ(tRaytraceKdTree::frameCounter, frame0 + 2);
}

TEST_F(RaytraceOpsTest, TaskBufferAndDispatchFollowTheLargerSize) {
  Exec();
  tRaytraceEffect* e = Effect();
  EXPECT_EQ(e->taskCapacity, 256u);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  tLogCapture log;
  Trace(Image(100, 100, grey), 100, 100);
  EXPECT_EQ(e->lastDispatch.pass2X, 157u);
  EXPECT_EQ(e->lastDispatch.pass1X, 13u);
  EXPECT_EQ(e->taskCapacity, 10000u);
  EXPECT_EQ(log.Count("Reallocate pixel tracer tasks buffer"), 1);
  // A target smaller than the input still leaves room for every input pixel.
  Trace(Image(120, 100, grey), 50, 50);
  EXPECT_EQ(e->taskCapacity, 12000u);
  EXPECT_EQ(e->lastDispatch.pass2X, 12000u / 64 + 1);
}

TEST_F(RaytraceOpsTest, FortyMaterialsAndLightsAreCutToTheTables) {
  std::vector<tMaterial*> ms;
  for (int i = 0; i < 40; i++) ms.push_back(NewMaterial(tColor(tU8(i), 0, 0, 255)));
  Add(Triangles(ms), tMatrix4x4());
  model.raytraceData.BuildFromScene(model.entries, false, GoodKd);
  for (int i = 0; i < 40; i++) model.lights.Append(NewLight(tVector3(float(i), 1, 2)));
  sceneResult.SetSceneData(&model);
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(0, 0, 255, 255)));
  tLogCapture log;
  Exec(sky);
  const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
  Trace(Image(8, 8, grey), 8, 8);
  tRaytraceEffect* e = Effect();
  const tRaytraceEffect::ShaderConsts& k = e->constBuffer.consts;
  EXPECT_EQ(e->materialRecords.count, 32u);
  EXPECT_EQ(At<tI32>(k, 15964), 31);
  EXPECT_EQ(At<tU32>(k, 80 + 31 * 432 + 400), sky->raytraceKey);
  EXPECT_EQ(At<float>(k, 80 + 31 * 432 + 392), 1.0f);  // the sky's blue
  EXPECT_EQ(At<tU32>(k, 80 + 30 * 432 + 400), ms[30]->raytraceKey);
  EXPECT_EQ(At<tU32>(k, 15952), 32u);
  EXPECT_EQ(At<float>(k, 13904), 0.0f);  // light record 0 is light 0's
  EXPECT_EQ(At<float>(k, 13904 + 4), 1.0f);
  EXPECT_EQ(At<float>(k, 13904 + 31 * 64), 31.0f);
  // Nothing past the data: the buffer object after it is whole.
  EXPECT_EQ(e->constBuffer.data, static_cast<const void*>(&e->constBuffer.consts));
  EXPECT_EQ(e->constBuffer.size, 16008u);
  EXPECT_EQ(e->constBuffer.stageMask, tU32(tStage_Compute));
  EXPECT_EQ(log.Count("Raytrace: only 31 of 40 materials are traced"), 1) << log.Text();
  EXPECT_EQ(log.Count("Raytrace: only 32 of 40 lights are traced"), 1) << log.Text();
  Trace(Image(8, 8, grey), 8, 8);
  EXPECT_EQ(log.Count("Raytrace: only 32 of 40 lights are traced"), 1) << log.Text();
}

// A mirror and a plain quad side by side before the camera, a red box behind it.
class RaytraceSceneTest : public RaytraceOpsTest {
 protected:
  void BuildScene(bool withBox) {
    mirror = NewMaterial(tColor(255, 255, 255, 255));
    mirror->reflectionMode = 1;
    mirror->reflectionAmount = 1.0f;
    plain = NewMaterial(tColor(0, 255, 0, 255));
    tMesh* m = NewMesh();
    tTestMeshes::BuildSquare(*m, mirror, tColor(255, 255, 255, 255));
    Add(m, Placed(tVector3(-0.7f, 0, 3), 0.6f));
    tMesh* p = NewMesh();
    tTestMeshes::BuildSquare(*p, plain, tColor(255, 255, 255, 255));
    Add(p, Placed(tVector3(0.7f, 0, 3), 0.6f));
    if (withBox) {
      tMesh* b = NewMesh();
      BuildBox(*b, NewMaterial(tColor(255, 0, 0, 255)), 4.0f);
      Add(b, Placed(tVector3(0, 0, -6)));
    }
    model.raytraceData.BuildFromScene(model.entries, false, GoodKd);
  }
  tMaterial* mirror = nullptr;
  tMaterial* plain = nullptr;
};

TEST_F(RaytraceSceneTest, MirrorShowsTheRedBoxAndOtherPixelsKeepTheInput) {
  BuildScene(true);
  Exec();
  g_graphics->BeginFrame();
  RenderGBuffer();
  const float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  const std::vector<float> out = Trace(Image(kSize, kSize, input));
  const std::vector<tU32> keys = PixelKeys();
  g_graphics->EndFrame();
  int mirrored = 0, kept = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    const float* c = &out[i * 4];
    if (keys[i] == mirror->raytraceKey) {
      mirrored++;
      EXPECT_NEAR(c[0], 1.0f, 1e-5f) << i;
      EXPECT_NEAR(c[1], 0.0f, 1e-5f) << i;
      EXPECT_NEAR(c[2], 0.0f, 1e-5f) << i;
    } else {
      kept++;
      for (int k = 0; k < 4; k++) ASSERT_EQ(c[k], input[k]) << i;
    }
  }
  EXPECT_GT(mirrored, 200);
  EXPECT_GT(kept, 200);
  EXPECT_EQ(TaskCount(), tU32(mirrored));
}

TEST_F(RaytraceSceneTest, BadInputGivesNoTaskOrTheSkyAndFinitePixels) {
  BuildScene(false);
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(0, 0, 255, 255)));
  Exec(sky);
  g_graphics->BeginFrame();
  RenderGBuffer();
  const std::vector<tU32> keys = PixelKeys();
  const float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  // Nothing behind the mirror: its pixels show the sky.
  std::vector<float> out = Trace(Image(kSize, kSize, input));
  int mirrored = 0;
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] != mirror->raytraceKey) continue;
    mirrored++;
    EXPECT_EQ(out[i * 4 + 0], 0.0f);
    EXPECT_EQ(out[i * 4 + 2], 1.0f);
  }
  EXPECT_GT(mirrored, 200);
  // An input of another size than the G-buffer: no task, the input unchanged.
  out = Trace(Image(32, 32, input), 32, 32);
  EXPECT_EQ(TaskCount(), 0u);
  for (size_t i = 0; i < out.size(); i++) ASSERT_EQ(out[i], input[i % 4]) << i;
  // A field of view that is not finite, and an empty tree: finite pixels, the sky or the input.
  pov.camera.fovY = NAN;
  model.Clear();
  model.raytraceData.Invalidate();
  tFxRaytraceOp_Exec(&result, 0, 0, 1, 0, &pov, &sceneResult, nullptr, nullptr, nullptr);
  out = Trace(Image(kSize, kSize, input));
  g_graphics->EndFrame();
  for (size_t i = 0; i < out.size(); i++) ASSERT_TRUE(std::isfinite(out[i])) << i;
  for (size_t i = 0; i < keys.size(); i++) {
    if (keys[i] == mirror->raytraceKey) continue;
    for (int k = 0; k < 4; k++) ASSERT_EQ(out[i * 4 + k], input[k]) << i;
  }
}

}  // namespace
