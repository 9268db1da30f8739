#pragma once
// The fixture of the ray tracer's GPU tests: an engine on llvmpipe with its G-buffer targets,
// the exec's links and inputs as results owned here, builders of small scenes, a Run over an
// input image and read-back of the traced image, the task count and the G-buffer's keys.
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
#include "modules/raytracer/raytrace_ops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/test_meshes.hpp"
#include "tests/support/texture_read.hpp"

constexpr tU32 kSize = 64;  // the engine's and the G-buffer's size

// The bytes of the constant data at an offset.
template <class T>
T At(const tRaytraceEffect::ShaderConsts& c, size_t offset) {
  T v;
  memcpy(&v, reinterpret_cast<const char*>(&c) + offset, sizeof v);
  return v;
}

// A box of half sizes h about the origin, 12 triangles, one material.
inline void BuildBox(tMesh& mesh, tMaterial* material, const tVector3& h) {
  for (int i = 0; i < 8; i++) {
    const tVector3 p((i & 1) ? h.x : -h.x, (i & 2) ? h.y : -h.y, (i & 4) ? h.z : -h.z);
    tMesh::Vertex& v = mesh.vertices[mesh.AddVertex(p, tColor(255, 255, 255, 255))];
    v.normal = v.faceNormal = p.Normalized();
  }
  // Corner i has x, y, z from bits 0, 1, 2; each quad turns so that (B - A) x (C - A) of its
  // triangles points out of the box.
  const tU32 quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4},
                            {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
  for (const auto& q : quads) {
    mesh.AddTriangle(q[0], q[1], q[2], material);
    mesh.AddTriangle(q[0], q[2], q[3], material);
  }
  mesh.FinishLoading(tMesh::kStatic, true);
}
inline void BuildBox(tMesh& mesh, tMaterial* material, float h) {
  BuildBox(mesh, material, tVector3(h, h, h));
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
    tFxRaytraceOp_Exec(&result, time, clouds, maxSecondaryRays, raysWithShadow, &pov, &sceneResult,
                       skyLink, effectInput, &model);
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
  tF32 time = 0.5f;  // the exec's parameters
  tI32 clouds = 7, maxSecondaryRays = 3, raysWithShadow = 2;
  std::vector<std::unique_ptr<tMatOpResult>> materials;
  std::vector<std::unique_ptr<tMesh>> meshes;
  std::vector<std::unique_ptr<tMeshInst>> insts;
  std::vector<std::unique_ptr<tLight>> lights;
  std::vector<tTexture2dDx11*> textures;
  std::vector<tTextureCubeDx11*> cubes;
  std::unique_ptr<tOp> modelOp;
};

// A mirror and a plain quad side by side before the camera, a red box behind it.
class RaytraceSceneTest : public RaytraceOpsTest {
 protected:
  void BuildScene(bool withBox) {
    clouds = 0;
    mirror = NewMaterial(tColor(255, 255, 255, 255));
    mirror->reflectionMode = 1;
    mirror->reflectionAmount = 1.0f;
    mirror->maxSecondaryRays = 5;
    // Ambient white only: a hit shows its albedo.
    tLight* l = NewLight(tVector3(0, 0, 0));
    l->ambient = tColor(255, 255, 255, 255);
    l->brightness = 0.0f;
    model.lights.Append(l);
    sceneResult.SetSceneData(&model);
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
