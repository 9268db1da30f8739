// The deferred renderer on llvmpipe, headless: a lit sphere against a CPU reference of the light
// model, point-light shadows at every quality, ambient, image-based and emissive light without
// lights, blended materials through the forward pass, the G-buffer's pool references, and the
// edge cases of the shadow shader and of lights without range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/camera.hpp"
#include "engine/deferredrenderer.hpp"
#include "engine/engine.hpp"
#include "engine/geometry_dx11.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/light.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/rendertargetpool.hpp"
#include "engine/scene.hpp"
#include "shaders/embedded.hpp"
#include "tests/support/test_meshes.hpp"
#include "tests/support/test_shaders.hpp"
#include "tests/support/texture_read.hpp"

namespace {

const tU32 kSize = 64;
const float kPi = 3.14159265358979f;

struct Vec3 {
  float x, y, z;
};
Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Normalised(Vec3 a) {
  float l = std::sqrt(Dot(a, a));
  return l > 0 ? a * (1.0f / l) : a;
}
float Saturate(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The light model of one light at view-space position light on a dielectric or metal surface:
// the CPU reference the light quad must match.
Vec3 ReferenceLight(Vec3 p, Vec3 n, Vec3 albedo, Vec3 env, float s, float metallic, float rho,
                    Vec3 light, float range, Vec3 diffuse, float brightness) {
  Vec3 L = light - p;
  float d2 = Dot(L, L);
  float x = std::sqrt(d2) / range;
  if (x >= 1) return {0, 0, 0};
  float a = 16 * std::pow(1 - std::pow(x, 4.0f), 2.0f) / (d2 + 1);
  Vec3 V = Normalised(Vec3{0, 0, 0} - p), l = Normalised(L), H = Normalised(V + l);
  float nl = Saturate(Dot(n, l)), nv = Saturate(Dot(n, V)), nh = Saturate(Dot(n, H));
  float vh = Saturate(Dot(V, H));
  float alpha2 = std::pow(rho, 4.0f);
  float D = alpha2 / (kPi * std::pow(nh * nh * (alpha2 - 1) + 1, 2.0f));
  float k = (rho + 1) * (rho + 1) * 0.125f;
  float visibility = 1 / ((nv * (1 - k) + k) * (nl * (1 - k) + k));
  float fresnel = s + (1 - s) * std::exp2((-5.55473f * vh - 6.98316f) * vh);
  float S = D * visibility * fresnel;
  Vec3 dielectric = albedo * (1 / kPi) + Vec3{S, S, S} * 0.25f;
  Vec3 metal{(env.x + S * 0.25f) * albedo.x, (env.y + S * 0.25f) * albedo.y,
             (env.z + S * 0.25f) * albedo.z};
  Vec3 c = (dielectric + (metal - dielectric) * metallic) * (nl * a * brightness);
  return {c.x * diffuse.x, c.y * diffuse.y, c.z * diffuse.z};
}

using tTestMeshes::BuildSphere;
using tTestMeshes::BuildSquare;

using tTestMeshes::Placed;

class DeferredRendererTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kSize, kSize}, 0);
    target = g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_RGBA32F);
    depth = g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_Depth);
    lit = g_defaultMaterial;
    lit.cullWord = 0;
    camera.clearColour = tColor(0, 0, 255, 255);
    camera.Update(kSize, kSize);  // view identity: at the origin, looking along +z
    scene.SetSceneData(&root);
  }
  void TearDown() override {
    g_graphics->RemoveTexture2d(target);
    g_graphics->RemoveTexture2d(depth);
    delete engine;
  }

  // One frame of the scene; the output's pixels, four floats each, row 0 at the top.
  std::vector<float> Render() {
    scene.SetSceneData(&root);
    g_graphics->BeginFrame();
    g_deferredRenderer->RenderScene(scene, camera, target, depth);
    std::vector<float> out = tTestRead::Pixels(target);
    g_graphics->EndFrame();
    return out;
  }
  static const float* At(const std::vector<float>& pixels, tU32 x, tU32 y) {
    return &pixels[(size_t(y) * kSize + x) * 4];
  }
  // A light of that range and brightness, white, no ambient.
  tLight& AddLight(const tVector3& position, float range, float brightness) {
    lights.push_back(new tLight());
    tLight& l = *lights.back();
    l.position = position;
    l.range = range;
    l.brightness = brightness;
    root.lights.Append(&l);
    return l;
  }
  void TearDownLights() {
    for (tLight* l : lights) delete l;
  }

  tEngine* engine = nullptr;
  tTexture2dDx11* target = nullptr;
  tTexture2dDx11* depth = nullptr;
  tMaterial lit;
  tCamera camera{90.0f, 0.1f, 100.0f};
  tSceneData root;
  tScene scene;
  std::vector<tLight*> lights;
};

TEST_F(DeferredRendererTest, LitSphereMatchesTheLightModel) {
  tMesh sphere;
  BuildSphere(sphere, &lit, tColor(255, 255, 255, 255));
  lit.colour = tColor(200, 150, 100, 255);
  tMeshInst instance(&sphere, false, false, nullptr);
  root.AddRenderable(&instance, Placed(tVector3(0, 0, 3)));
  tLight& light = AddLight(tVector3(2, 2, 1), 10.0f, 1.5f);
  light.diffuse = tColor(255, 204, 153, 255);
  // Straight on from the origin, and from the side, where view space differs from world space.
  for (int side = 0; side < 2; ++side) {
    if (side) camera.view.LookAt(tVector3(2.5f, 1, 0.5f), tVector3(0, 0, 3), tVector3(0, 1, 0));
    camera.Update(kSize, kSize);
    const std::vector<float> out = Render();
    const std::vector<float> position = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
    const std::vector<float> normal = tTestRead::Pixels(g_deferredRenderer->GetNormalTarget());
    const std::vector<float> albedo = tTestRead::Pixels(g_deferredRenderer->GetAlbedoTarget());
    const std::vector<float> surface = tTestRead::Pixels(g_deferredRenderer->GetSurfaceTarget());
    const tVector3 c = tVector3(0, 0, 3) * camera.view, l = light.position * camera.view;
    const Vec3 centre{c.x, c.y, c.z}, lightView{l.x, l.y, l.z};
    tU32 covered = 0, checked = 0;
    for (tU32 y = 0; y < kSize; ++y)
      for (tU32 x = 0; x < kSize; ++x) {
        const float* p = At(position, x, y);
        if (p[2] == 0) {  // background keeps the clear colour and gets no light
          EXPECT_NEAR(At(out, x, y)[0], 0.0f, 1e-6f);
          EXPECT_NEAR(At(out, x, y)[2], 1.0f, 1e-6f);
          continue;
        }
        ++covered;
        const Vec3 P{p[0], p[1], p[2]};
        const Vec3 n{At(normal, x, y)[0], At(normal, x, y)[1], At(normal, x, y)[2]};
        // The geometry pass: the sphere's own normal, the material colour, default surface.
        EXPECT_GT(Dot(n, Normalised(P - centre)), 0.995f) << side << ": " << x << "," << y;
        EXPECT_NEAR(std::sqrt(Dot(P - centre, P - centre)), 1.0f, 0.02f);
        EXPECT_NEAR(At(albedo, x, y)[0], 200 / 255.0f, 2e-3f);
        EXPECT_NEAR(At(albedo, x, y)[2], 100 / 255.0f, 2e-3f);
        EXPECT_EQ(At(surface, x, y)[0], 0.0f);
        EXPECT_EQ(At(surface, x, y)[1], 0.0f);
        EXPECT_EQ(At(surface, x, y)[2], 1.0f);
        EXPECT_EQ(At(surface, x, y)[3], 1.0f);
        const Vec3 A{At(albedo, x, y)[0], At(albedo, x, y)[1], At(albedo, x, y)[2]};
        const Vec3 ref = ReferenceLight(P, n, A, Vec3{0, 0, 0}, 0, 0, 1, lightView, 10.0f,
                                        Vec3{1, 0.8f, 0.6f}, 1.5f);
        const float* o = At(out, x, y);
        // No ambient light and no image: the output is this light alone.
        EXPECT_NEAR(o[0], ref.x, 2e-3f + 2e-3f * ref.x) << side << ": " << x << "," << y;
        EXPECT_NEAR(o[1], ref.y, 2e-3f + 2e-3f * ref.y) << side << ": " << x << "," << y;
        EXPECT_NEAR(o[2], ref.z, 2e-3f + 2e-3f * ref.z) << side << ": " << x << "," << y;
        checked += ref.x > 0.05f;
      }
    EXPECT_GT(covered, 100u) << side;
    EXPECT_GT(checked, 50u) << side;  // a good part of the sphere faces the light
  }
  TearDownLights();
}

TEST_F(DeferredRendererTest, OccluderShadowsAtEveryQuality) {
  // A wall at z = 10, a light to the right, and a small square halfway between the light and
  // the wall point (-1, 0, 10), seen by the camera elsewhere on the screen.
  tMesh wall, blocker;
  BuildSquare(wall, &lit, tColor(255, 255, 255, 255));
  BuildSquare(blocker, &lit, tColor(255, 255, 255, 255));
  tMeshInst wallInstance(&wall, true, false, nullptr),
      blockerInstance(&blocker, true, false, nullptr);
  root.AddRenderable(&wallInstance, Placed(tVector3(0, 0, 10), 10.0f));
  root.AddRenderable(&blockerInstance, Placed(tVector3(1, 0, 7.5f), 0.25f));
  tLight& light = AddLight(tVector3(3, 0, 5), 20.0f, 10.0f);
  // With 90 degrees, wall point (-1, 0, 10) is at x = (1 - 0.1) / 2 of the screen.
  const tU32 shadowX = tU32(0.45f * kSize), litX = 48, row = kSize / 2;
  std::vector<float> out = Render();
  const float unshadowed = At(out, shadowX, row)[0];
  EXPECT_GT(unshadowed, 0.01f);  // no shadowed face: lit everywhere
  EXPECT_EQ(At(tTestRead::Pixels(g_deferredRenderer->GetShadowMask()), shadowX, row)[0], 0.0f);
  for (bool& face : light.shadowedFaces) face = true;
  for (tInt quality : {0, 1, 2}) {
    g_deferredRenderer->SetShadowQuality(quality);
    EXPECT_EQ(g_deferredRenderer->GetFaceSize(), 256u << quality);
    out = Render();
    const std::vector<float> mask = tTestRead::Pixels(g_deferredRenderer->GetShadowMask());
    EXPECT_EQ(At(mask, shadowX, row)[0], 1.0f) << quality;
    EXPECT_EQ(At(out, shadowX, row)[0], 0.0f) << quality;  // only the (black) ambient
    EXPECT_EQ(At(mask, litX, row)[0], 0.0f) << quality;
    EXPECT_GT(At(out, litX, row)[0], 0.001f) << quality;
  }
  TearDownLights();
}

// The mask comes from the G-buffer's view-space positions: from any camera, every covered pixel
// is shadowed exactly where the segment from its world position to the light crosses the
// blocker, away from the blocker's blurred outline.
TEST_F(DeferredRendererTest, ShadowMaskFollowsTheGeometryFromEveryCamera) {
  tMesh wall, blocker;
  BuildSquare(wall, &lit, tColor(255, 255, 255, 255));
  BuildSquare(blocker, &lit, tColor(255, 255, 255, 255));
  tMeshInst wallInstance(&wall, true, false, nullptr),
      blockerInstance(&blocker, true, false, nullptr);
  const tVector3 blockerAt(1, 0, 7.5f);
  const float half = 0.5f;
  root.AddRenderable(&wallInstance, Placed(tVector3(0, 0, 10), 10.0f));
  root.AddRenderable(&blockerInstance, Placed(blockerAt, half));
  tLight& light = AddLight(tVector3(3, 0.5f, 5), 20.0f, 10.0f);
  for (bool& face : light.shadowedFaces) face = true;
  struct Case {
    tVector3 eye, at;
    tInt quality;
  };
  const Case cases[] = {
      {tVector3(0, 0, 0), tVector3(0, 0, 1), 2},
      {tVector3(-3, 2, 0), tVector3(0, 0, 10), 0},
      {tVector3(4, -1, 1), tVector3(-1, 0, 10), 1},
      {tVector3(0.5f, 3, 2), tVector3(0, -1, 10), 2},
  };
  for (const Case& c : cases) {
    g_deferredRenderer->SetShadowQuality(c.quality);
    camera.view.LookAt(c.eye, c.at, tVector3(0, 1, 0));
    camera.Update(kSize, kSize);
    Render();
    const std::vector<float> position = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
    const std::vector<float> mask = tTestRead::Pixels(g_deferredRenderer->GetShadowMask());
    tU32 shadowed = 0, lit = 0;
    for (tU32 y = 0; y < kSize; ++y)
      for (tU32 x = 0; x < kSize; ++x) {
        const float* p = At(position, x, y);
        const float m = At(mask, x, y)[0];
        if (p[2] == 0) {
          EXPECT_EQ(m, 0.0f) << x << "," << y;  // no surface: nothing to shade
          continue;
        }
        const tVector3 world = tVector3(p[0], p[1], p[2]) * camera.inverseView;
        // Surfaces lit at a grazing angle shade themselves between the atlas's texels (the
        // depth bias is a constant): they are left out, as the outline is.
        const tVector3 offset = world - light.position;
        if (std::fabs(offset.z) < 0.5f * offset.Length()) continue;
        // So do directions along the seams of two cube faces, whose lookups sit at face edges.
        const float ax = std::fabs(offset.x), ay = std::fabs(offset.y), az = std::fabs(offset.z);
        const float major = std::max(ax, std::max(ay, az));
        const float second = ax == major   ? std::max(ay, az)
                             : ay == major ? std::max(ax, az)
                                           : std::max(ax, ay);
        if (second > 0.95f * major) continue;
        // Where the light's ray to this point crosses the blocker's plane, in blocker units.
        float expected = 0.0f;
        if (world.z > blockerAt.z + 0.01f) {
          const float t = (blockerAt.z - light.position.z) / (world.z - light.position.z);
          const tVector3 q = light.position + (world - light.position) * t;
          const float dx = std::fabs(q.x - blockerAt.x) / half, dy = std::fabs(q.y) / half;
          const float edge = dx > dy ? dx : dy;
          if (std::fabs(edge - 1.0f) < 0.15f) continue;  // the outline is filtered
          expected = edge < 1.0f ? 1.0f : 0.0f;
        }
        // The constant depth bias leaves sloped lit surfaces a little acne at low qualities.
        if (expected == 1.0f) {
          EXPECT_EQ(m, 1.0f) << c.eye.x << " " << c.eye.y << ": " << x << "," << y;
        } else {
          EXPECT_LT(m, 0.5f) << c.eye.x << " " << c.eye.y << ": " << x << "," << y;
        }
        shadowed += expected == 1.0f;
        lit += expected == 0.0f;
      }
    EXPECT_GT(shadowed, 10u) << c.eye.x << " " << c.eye.y;
    EXPECT_GT(lit, 100u) << c.eye.x << " " << c.eye.y;
  }
  TearDownLights();
}

// A light of short range lights only its neighbourhood, where the light quad must reach every
// pixel: the CPU reference over the whole picture, from straight on and from the side, with a
// second light (shadowed) that leaves the coverage alpha as the geometry pass wrote it.
TEST_F(DeferredRendererTest, ShortRangeLightsMatchTheLightModelEverywhere) {
  tMesh wall;
  BuildSquare(wall, &lit, tColor(255, 255, 255, 255));
  tMeshInst instance(&wall, false, false, nullptr);
  root.AddRenderable(&instance, Placed(tVector3(0, 0, 6), 8.0f));
  struct Case {
    tVector3 light, eye, at;
    float range;
  };
  const Case cases[] = {
      {tVector3(2, 1.5f, 5), tVector3(0, 0, 0), tVector3(0, 0, 1), 2.0f},
      {tVector3(-2.5f, -1, 5.5f), tVector3(0, 0, 0), tVector3(0, 0, 1), 1.5f},
      {tVector3(1, -2, 5), tVector3(3, 2, 1), tVector3(0, 0, 6), 2.5f},
      // The camera inside the range: the whole view.
      {tVector3(0, 0, 1), tVector3(0, 0, 0), tVector3(0, 0, 1), 6.5f},
  };
  for (const Case& c : cases) {
    root.lights.Clear();
    TearDownLights();
    lights.clear();
    tLight& light = AddLight(c.light, c.range, 2.0f);
    // In view but out of reach of the wall (4 away at least): adds no colour, and must add no
    // alpha either.
    tLight& far = AddLight(tVector3(0, 0, 2), 3.0f, 2.0f);
    for (bool& face : far.shadowedFaces) face = true;
    camera.view.LookAt(c.eye, c.at, tVector3(0, 1, 0));
    camera.Update(kSize, kSize);
    const std::vector<float> out = Render();
    const std::vector<float> position = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
    const std::vector<float> normal = tTestRead::Pixels(g_deferredRenderer->GetNormalTarget());
    const std::vector<float> albedo = tTestRead::Pixels(g_deferredRenderer->GetAlbedoTarget());
    const tVector3 l = light.position * camera.view;
    tU32 litPixels = 0, darkPixels = 0;
    for (tU32 y = 0; y < kSize; ++y)
      for (tU32 x = 0; x < kSize; ++x) {
        const float* p = At(position, x, y);
        if (p[2] == 0) continue;
        const Vec3 P{p[0], p[1], p[2]};
        const Vec3 n{At(normal, x, y)[0], At(normal, x, y)[1], At(normal, x, y)[2]};
        const Vec3 A{At(albedo, x, y)[0], At(albedo, x, y)[1], At(albedo, x, y)[2]};
        const Vec3 ref = ReferenceLight(P, n, A, Vec3{0, 0, 0}, 0, 0, 1, Vec3{l.x, l.y, l.z},
                                        c.range, Vec3{1, 1, 1}, 2.0f);
        const float* o = At(out, x, y);
        EXPECT_NEAR(o[0], ref.x, 2e-3f + 2e-3f * ref.x) << c.light.x << ": " << x << "," << y;
        EXPECT_NEAR(o[1], ref.y, 2e-3f + 2e-3f * ref.y) << c.light.x << ": " << x << "," << y;
        // Lights add colour only: the surface stays opaque for a merge over another picture.
        EXPECT_EQ(o[3], 1.0f) << c.light.x << ": " << x << "," << y;
        litPixels += ref.x > 0.01f;
        darkPixels += ref.x == 0.0f;
      }
    // The mask left is the far light's: it reaches nothing here, so nothing is shadowed by it.
    const std::vector<float> mask = tTestRead::Pixels(g_deferredRenderer->GetShadowMask());
    for (tU32 i = 0; i < kSize * kSize; ++i) ASSERT_EQ(mask[size_t(i) * 4], 0.0f) << i;
    EXPECT_GT(litPixels, 40u) << c.light.x;
    if (c.range < 3) {
      EXPECT_GT(darkPixels, 400u) << c.light.x;
    }
  }
  TearDownLights();
}

// Shadow faces that the camera cannot see into are not drawn, nor casters beyond the light's
// range: such a caster adds no triangles to the frame, one in reach in a face the camera looks
// into does.
TEST_F(DeferredRendererTest, ShadowFacesDrawOnlyWhatCanShadeTheView) {
  tMesh wall, sphere;
  BuildSquare(wall, &lit, tColor(255, 255, 255, 255));
  BuildSphere(sphere, &lit, tColor(255, 255, 255, 255), 8, 16);
  tMeshInst wallInstance(&wall, true, false, nullptr),
      casterInstance(&sphere, true, false, nullptr);
  tLight& light = AddLight(tVector3(10, 0, 2), 5.0f, 10.0f);
  // The camera looks along +z with 90 degrees: it sees x <= z, so the light's +x face (x from
  // 10 to 15, z within 2 +- 5) lies wholly outside, its -x face reaches into the view.
  struct Case {
    tU32 face;
    tVector3 caster;
    float size;
    bool drawn;
  };
  const Case cases[] = {
      {0, tVector3(13, 0, 2), 1.0f, false},
      {1, tVector3(7, 0, 2), 1.0f, true},
      // Inside the -x face's frustum, but its nearest point is 5.6 from the light.
      {1, tVector3(5.5f, 4.4f, 2), 0.5f, false},
  };
  for (const Case& c : cases) {
    for (bool& f : light.shadowedFaces) f = false;
    light.shadowedFaces[c.face] = true;
    tU32 triangles[2] = {0, 0};
    for (int withCaster = 0; withCaster < 2; ++withCaster) {
      tSceneData data;
      data.lights.Append(&light);
      data.AddRenderable(&wallInstance, Placed(tVector3(0, 0, 20), 20.0f));
      if (withCaster) data.AddRenderable(&casterInstance, Placed(c.caster, c.size));
      tScene view;
      view.SetSceneData(&data);
      g_graphics->BeginFrame();
      g_deferredRenderer->RenderScene(view, camera, target, depth);
      triangles[withCaster] = g_graphics->GetStatistics()[tStat_Triangles];
      g_graphics->EndFrame();
    }
    if (c.drawn) {
      EXPECT_GT(triangles[1], triangles[0]) << c.face;
    } else {
      EXPECT_EQ(triangles[1], triangles[0]) << c.face;
    }
  }
  TearDownLights();
}

TEST_F(DeferredRendererTest, WithoutLightsOnlyAmbientImageAndEmissiveShow) {
  tMaterial unlit = lit, blended = lit;
  unlit.lighted = false;
  blended.blendWord = tBlend_Add;
  tTexture2dDx11* glow = g_graphics->AddTexture2d(1, 1, tTexture_NoMips, tTexFormat_RGBA8);
  const tU32 glowTexel = 0xFF996633u;  // (0.2, 0.4, 0.6)
  g_graphics->UpdateTexture2d(glow, &glowTexel);
  lit.textures[tMaterialTex_Emissive] = glow;
  lit.emissiveBrightness = 0.5f;
  lit.colour = tColor(255, 128, 0, 255);
  unlit.colour = tColor(0, 255, 255, 255);
  tMesh left, right, over;
  BuildSquare(left, &lit, tColor(255, 255, 255, 255));
  BuildSquare(right, &unlit, tColor(255, 255, 255, 255));
  BuildSquare(over, &blended, tColor(255, 255, 255, 255));
  tMeshInst l(&left, false, false, nullptr), r(&right, false, false, nullptr),
      o(&over, false, false, nullptr);
  root.AddRenderable(&l, Placed(tVector3(-2, 0, 5)));
  root.AddRenderable(&r, Placed(tVector3(2, 0, 5)));
  root.AddRenderable(&o, Placed(tVector3(0, 3, 5)));
  // Irradiance that is the same in every direction: only element (3, 3) of each form.
  root.hasImageLighting = true;
  root.imageLightingIntensity = 2.0f;
  const float e[3] = {0.1f, 0.2f, 0.3f};
  for (int c = 0; c < 3; ++c) {
    root.irradiance[c].Zero();
    root.irradiance[c].m[15] = e[c];
  }
  const std::vector<float> out = Render();
  const float* a = At(out, tU32(0.3f * kSize), kSize / 2);  // left square, lighted
  const float* b = At(out, tU32(0.7f * kSize), kSize / 2);  // right square, unlit
  const float lighted[3] = {1.0f, 128 / 255.0f, 0.0f}, plain[3] = {0, 1, 1};
  const float glowRgb[3] = {0.2f, 0.4f, 0.6f};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(a[c], 2 * e[c] * lighted[c] + 0.5f * glowRgb[c], 3e-3f) << c;
    EXPECT_NEAR(b[c], (2 * e[c] + 1) * plain[c], 3e-3f) << c;
  }
  // Blended jobs are drawn once per light: none here, the clear colour stays.
  const float* top = At(out, kSize / 2, 10);
  EXPECT_EQ(top[0], 0.0f);
  EXPECT_EQ(top[2], 1.0f);
  g_graphics->RemoveTexture2d(glow);
}

TEST_F(DeferredRendererTest, BlendedMaterialsAreDrawnForwardOncePerLight) {
  tMaterial blended = lit;
  blended.blendWord = tBlend_Add;
  blended.lighted = false;
  blended.pixelShader = g_graphics->LoadPixelShader(tSHADER(ps_forward_alpha));
  blended.colour = tColor(255, 128, 64, 255);
  tMesh back, front;
  BuildSquare(back, &lit, tColor(255, 255, 255, 255));
  BuildSquare(front, &blended, tColor(128, 128, 128, 255));
  tMeshInst b(&back, false, false, nullptr), f(&front, false, false, nullptr);
  root.AddRenderable(&b, Placed(tVector3(-2, 0, 6), 2.0f));  // covers the left half
  root.AddRenderable(&f, Placed(tVector3(0, 0, 5), 1.0f));   // across the middle
  AddLight(tVector3(-2, 0, 3), 10.0f, 1.0f);
  AddLight(tVector3(-2, 1, 3), 10.0f, 1.0f);
  const std::vector<float> out = Render();
  // Over the background: clear colour plus the vertex colour twice and the material colour
  // (unlit forward path), once per light.
  const float c = 128 / 255.0f, k = 2 * c * c;
  const float* over = At(out, kSize / 2 + 4, kSize / 2);
  EXPECT_NEAR(over[0], k * 1.0f, 3e-3f);
  EXPECT_NEAR(over[1], k * 128 / 255.0f, 3e-3f);
  EXPECT_NEAR(over[2], 1.0f + k * 64 / 255.0f, 3e-3f);
  // Not part of the G-buffer: no geometry there.
  const std::vector<float> position = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
  EXPECT_EQ(At(position, kSize / 2 + 4, kSize / 2)[2], 0.0f);
  // Over the lit square the lights still add to what the forward pass left.
  const float* mixed = At(out, kSize / 2 - 4, kSize / 2);
  const float* plainLit = At(out, 14, kSize / 2);
  EXPECT_GT(mixed[0], k);
  EXPECT_GT(plainLit[0], 0.0f);
  TearDownLights();
}

TEST_F(DeferredRendererTest, TargetsFollowTheOutputSizeAndReferencesReturn) {
  tMesh sphere;
  BuildSphere(sphere, &lit, tColor(255, 255, 255, 255));
  tMeshInst instance(&sphere, true, false, nullptr);
  root.AddRenderable(&instance, Placed(tVector3(0, 0, 4)));
  tLight& light = AddLight(tVector3(2, 2, 1), 10.0f, 1.0f);
  light.shadowedFaces[4] = true;
  Render();
  tTexture2dDx11* albedo = g_deferredRenderer->GetAlbedoTarget();
  ASSERT_NE(albedo, nullptr);
  const tArray<tRenderTargetPoolEntry>& entries = g_renderTargetPool->GetEntries();
  const tU32 count = entries.count;
  std::vector<tU32> references;
  for (const tRenderTargetPoolEntry& e : entries) references.push_back(e.references);
  Render();  // same size: nothing acquired, every count as before
  EXPECT_EQ(g_deferredRenderer->GetAlbedoTarget(), albedo);
  ASSERT_EQ(entries.count, count);
  for (tU32 i = 0; i < count; ++i) EXPECT_EQ(entries[i].references, references[i]) << i;
  tU32 held = 0;
  for (tU32 r : references) held += r;
  EXPECT_EQ(held, 7u);  // the seven G-buffer targets

  tTexture2dDx11* small = g_graphics->AddTexture2d(32, 16, tTexture_RenderTarget, tTexFormat_RGBA8);
  tTexture2dDx11* smallDepth =
      g_graphics->AddTexture2d(32, 16, tTexture_RenderTarget, tTexFormat_Depth);
  camera.Update(32, 16);
  g_graphics->BeginFrame();
  g_deferredRenderer->RenderScene(scene, camera, small, smallDepth);
  g_graphics->EndFrame();
  tTexture2dDx11* all[7] = {
      g_deferredRenderer->GetAlbedoTarget(),     g_deferredRenderer->GetNormalTarget(),
      g_deferredRenderer->GetFaceNormalTarget(), g_deferredRenderer->GetSurfaceTarget(),
      g_deferredRenderer->GetPositionTarget(),   g_deferredRenderer->GetEnvironmentTarget(),
      g_deferredRenderer->GetShadowMask()};
  const tU32 formats[7] = {tTexFormat_RGBA16,  tTexFormat_RGBA16F, tTexFormat_RGBA32F,
                           tTexFormat_RGBA16F, tTexFormat_RGBA32F, tTexFormat_RGBA8,
                           tTexFormat_R16F};
  for (int i = 0; i < 7; ++i) {
    ASSERT_NE(all[i], nullptr);
    EXPECT_EQ(all[i]->width, 32u);
    EXPECT_EQ(all[i]->height, 16u);
    EXPECT_EQ(all[i]->format, formats[i]);
  }
  held = 0;
  for (const tRenderTargetPoolEntry& e : entries) held += e.references;
  EXPECT_EQ(held, 7u);  // the 64 x 64 set went back
  g_graphics->RemoveTexture2d(small);
  g_graphics->RemoveTexture2d(smallDepth);
  TearDownLights();
}

TEST_F(DeferredRendererTest, ShadowQualityReplacesTheAtlasOnlyWhenItChanges) {
  EXPECT_EQ(g_deferredRenderer->GetFaceSize(), 1024u);  // the constructor's quality 2
  tTexture2dDx11* atlas = g_deferredRenderer->GetDistanceAtlas();
  ASSERT_NE(atlas, nullptr);
  EXPECT_EQ(atlas->width, 6u * 1024u);
  EXPECT_EQ(atlas->format, tTexFormat_Depth);
  // The shadow shader finds atlas coordinates arithmetically: the renderer holds no cube (a
  // direction lookup would be 6 x 2048 x 2048 RG32F texels, 192 MiB at this quality).
  const tU32* stats = g_graphics->GetStatistics();
  EXPECT_EQ(stats[tStat_TexturesCube], 0u);
  const tU32 memory = stats[tStat_TextureMemory];
  const tU32 atlasTexel = atlas->bytesPerPixel;
  g_deferredRenderer->SetShadowQuality(2);
  EXPECT_EQ(g_deferredRenderer->GetDistanceAtlas(), atlas);
  EXPECT_EQ(stats[tStat_TextureMemory], memory);
  g_deferredRenderer->SetShadowQuality(0);
  EXPECT_EQ(g_deferredRenderer->GetDistanceAtlas()->width, 6u * 256u);
  EXPECT_EQ(g_deferredRenderer->GetDistanceAtlas()->height, 256u);
  // Replaced, not added; and the atlas is all that follows the quality.
  EXPECT_EQ(stats[tStat_TexturesCube], 0u);
  EXPECT_EQ(memory - stats[tStat_TextureMemory], 6u * (1024u * 1024u - 256u * 256u) * atlasTexel);
  // The main window's hook.
  tSetRendererShadowQuality(1);
  EXPECT_EQ(g_deferredRenderer->GetFaceSize(), 512u);
  EXPECT_EQ(memory - stats[tStat_TextureMemory], 6u * (1024u * 1024u - 512u * 512u) * atlasTexel);
  EXPECT_EQ(stats[tStat_TexturesCube], 0u);
}

TEST_F(DeferredRendererTest, ZeroRangeLightsAddNothing) {
  tMesh sphere;
  BuildSphere(sphere, &lit, tColor(255, 255, 255, 255));
  tMeshInst instance(&sphere, true, false, nullptr);
  root.AddRenderable(&instance, Placed(tVector3(0, 0, 4)));
  const std::vector<float> dark = Render();
  tLight& light = AddLight(tVector3(0, 0, 3), 0.0f, 10.0f);  // on the sphere's surface
  for (bool& face : light.shadowedFaces) face = true;
  const std::vector<float> out = Render();
  ASSERT_EQ(out.size(), dark.size());
  for (size_t i = 0; i < out.size(); ++i) {
    ASSERT_TRUE(std::isfinite(out[i])) << i;
    if (i % 4 != 3) {
      ASSERT_EQ(out[i], dark[i]) << i;  // alpha is checked with short-range lights
    }
  }
  TearDownLights();
}

// The shadow shader alone over an atlas whose face 4 is empty (depth 1) and whose other faces
// hold an occluder at depth 0, for directions from the light drawn by a full-screen quad.
TEST_F(DeferredRendererTest, ShadowLookupStaysInsideItsFace) {
  tTestShaders shaders;
  tShaderDx11* direction = shaders.Compile(tShader_Vertex, R"(
cbuffer Camera : register(b0) { float4x4 v, p, mvp, ivt, iv; };
cbuffer Direction : register(b3) { float4 fromLight; };
struct VertexIn { float3 position : POSITION0; float2 uv : TEXCOORD0; };
struct VertexOut { float4 position : SV_Position; float3 fromLight : TEXCOORD0; };
VertexOut main(VertexIn i) {
  VertexOut o;
  o.position = mul(float4(i.position, 1.0), mvp);
  o.fromLight = fromLight.xyz;
  return o;
})",
                                           "vs_direction");
  tShaderDx11* faces = shaders.Compile(tShader_Pixel, R"(
cbuffer Face : register(b3) { float4 faceSize; };
float4 main(float4 position : SV_Position, out float depth : SV_Depth) : SV_Target0 {
  int face = int(position.x / faceSize.x);
  depth = face == 4 ? 1.0 : 0.0;
  return float4(0, 0, 0, 1);
})",
                                       "ps_faces");
  ASSERT_NE(direction, nullptr);
  ASSERT_NE(faces, nullptr);
  g_deferredRenderer->SetShadowQuality(0);
  const tU32 n = g_deferredRenderer->GetFaceSize();
  tTexture2dDx11* atlas =
      g_graphics->AddTexture2d(6 * n, n, tTexture_RenderTarget, tTexFormat_Depth);
  tTexture2dDx11* mask = g_graphics->AddTexture2d(4, 4, tTexture_RenderTarget, tTexFormat_R32F);
  struct {
    float size[4];
  } faceConsts = {{float(n), 0, 0, 0}};
  tRawConstBufferDx11<tStage_Pixel> faceBuffer;
  faceBuffer.data = &faceConsts;
  faceBuffer.size = sizeof faceConsts;
  {
    // RenderQuad turns the depth test off, and with it depth writes: a quad of our own.
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = nullptr;
    s.colourWrite = 0;
    s.depthTarget = atlas;
    s.depthWord = 7;  // always
    s.rasterWord = 0;
    s.viewport = tRect(0, 0, tI32(6 * n), tI32(n));
    s.pixelShader = faces;
    s.vertexShader = g_graphics->LoadVertexShader(tSHADER(vs_quad));
    s.constantBuffers[3] = &faceBuffer;
    tCamera clip(-1, 1, -1, 1, -1, 1);
    clip.Update(6 * n, n);
    clip.Activate(tMatrix4x4());
    tGeometryDx11* quad =
        g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_QuadList, nullptr, nullptr);
    void* v = nullptr;
    void* i = nullptr;
    g_graphics->BeginLoadGeometry(quad, 4, &v, 0, &i);
    const float corners[4][5] = {
        {-1, -1, 0, 0, 1}, {-1, 1, 0, 0, 0}, {1, 1, 0, 1, 0}, {1, -1, 0, 1, 1}};
    memcpy(v, corners, sizeof corners);
    g_graphics->EndLoadGeometry(quad);
    g_graphics->DrawGeometry(quad, nullptr, 0);
    g_graphics->RemoveGeometry(quad);
  }
  tLight light;
  light.range = 10.0f;
  light.shadowBias = 0.0f;
  tVector2 factors = light.GetShadowConstants();
  tRawConstBufferDx11<tStage_Pixel> shadowBuffer;
  shadowBuffer.data = &factors;
  shadowBuffer.size = sizeof factors;
  struct Case {
    float x, y, z;
    float mask;  // 1 shadowed
  };
  const Case cases[] = {
      {0.3f, 0.2f, 1.0f, 0.0f},    // inside face 4
      {1.0f, 0.0f, 1.0f, 0.0f},    // x and z tie: face 4 at its right edge, not face 5
      {1.0f, 1.0f, 1.0f, 0.0f},    // three-way tie, same face
      {-0.2f, 0.1f, -1.0f, 1.0f},  // face 5 holds the occluder
      {1.0f, 0.2f, 0.1f, 1.0f},    // face 0 too
      {0.0f, 0.0f, 0.0f, 0.0f},    // at the light itself: nothing in between
  };
  for (const Case& c : cases) {
    float direction4[4] = {c.x, c.y, c.z, 0};
    tRawConstBufferDx11<tStage_Vertex> directionBuffer;
    directionBuffer.data = direction4;
    directionBuffer.size = sizeof direction4;
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = mask;
    s.depthTarget = nullptr;
    s.pixelShader = g_graphics->LoadPixelShader(tSHADER(ps_shadow));
    s.vertexShader = direction;
    s.textures[1] = atlas;
    s.samplers[1] = 8;
    s.constantBuffers[3] = &directionBuffer;
    s.constantBuffers[5] = &shadowBuffer;
    light.Activate(camera);
    g_deferredRenderer->RenderQuad(tRect(0, 0, 4, 4), 4, 4, nullptr, tVector2(1, 1),
                                   tVector2(0, 0));
    const std::vector<float> m = tTestRead::Pixels(mask);
    EXPECT_EQ(m[0], c.mask) << c.x << " " << c.y << " " << c.z;
    g_graphics->FreshRenderState();
  }
  g_graphics->RemoveTexture2d(atlas);
  g_graphics->RemoveTexture2d(mask);
}

}  // namespace
