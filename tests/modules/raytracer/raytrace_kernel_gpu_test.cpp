// The ray tracer's kernel on llvmpipe, headless, in scenes made here: traced images against the
// CPU reference (raytrace_reference.hpp), refraction cases, shadow rays, the sky with and
// without clouds, the bounce limit, and finite pixels at the parameters' extremes; and scenes
// whose expected pixels follow from their geometry alone: what a turned mirror shows, and where
// the shadow of a box falls on a floor seen in a mirror.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "tests/modules/raytracer/raytrace_fixture.hpp"
#include "tests/modules/raytracer/raytrace_reference.hpp"

namespace {

tMatrix4x4 Pose(const tVector3& at, const tVector3& axis, float angle, float scale) {
  tMatrix4x4 m;
  m.Transformation(at, tQuat(axis.Normalized(), angle), tVector3(scale, scale, scale), 0);
  return m;
}

constexpr float kHalfPi = 1.5707964f;

// Geometry of the scenes, for expectations that need no copy of the kernel's rules.
struct tRay {
  tVector3 from, dir;
};

tVector3 Reflected(const tVector3& d, const tVector3& n) {
  return d - n * (2.0f * tVector3::Dot(d, n));
}

// Entry distance of the ray into the box of centre c and half sizes h grown by grow (shrunk when
// negative); negative when it misses or the box lies behind.
float BoxEntry(const tRay& r, const tVector3& c, const tVector3& h, float grow,
               float maxT = 1e30f) {
  float t0 = 0.0f, t1 = maxT;
  const float from[3] = {r.from.x, r.from.y, r.from.z}, dir[3] = {r.dir.x, r.dir.y, r.dir.z};
  const float lo[3] = {c.x - h.x - grow, c.y - h.y - grow, c.z - h.z - grow};
  const float hi[3] = {c.x + h.x + grow, c.y + h.y + grow, c.z + h.z + grow};
  for (int k = 0; k < 3; k++) {
    if (std::fabs(dir[k]) < 1e-12f) {
      if (from[k] < lo[k] || from[k] > hi[k]) return -1.0f;
      continue;
    }
    float a = (lo[k] - from[k]) / dir[k], b = (hi[k] - from[k]) / dir[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
    if (t0 > t1) return -1.0f;
  }
  return t0;
}

// Whether the ray meets the box for certain (1), misses it for certain (0), or passes within
// margin of its surface (-1).
int MeetsBox(const tRay& r, const tVector3& c, const tVector3& h, float margin,
             float maxT = 1e30f) {
  const bool inner = BoxEntry(r, c, h, -margin, maxT) >= 0.0f;
  const bool outer = BoxEntry(r, c, h, margin, maxT) >= 0.0f;
  return inner ? 1 : outer ? -1 : 0;
}

tVector3 At(const std::vector<float>& image, size_t i) {
  return tVector3(image[i * 4], image[i * 4 + 1], image[i * 4 + 2]);
}

class RaytraceKernelTest : public RaytraceOpsTest {
 protected:
  // One traced frame of model from camera over a constant input, with what the reference
  // needs kept.
  struct Frame {
    std::vector<float> traced, position, normal;
    std::vector<tU32> keys;
  };
  Frame TraceFrame(tIOpResult* sky = nullptr) {
    pov.camera = camera;
    Exec(sky);
    Frame f;
    g_graphics->BeginFrame();
    RenderGBuffer();
    f.traced = Trace(Image(kSize, kSize, input));
    f.position = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
    f.normal = tTestRead::Pixels(g_deferredRenderer->GetNormalTarget());
    g_graphics->EndFrame();
    f.keys.resize(f.position.size() / 4);
    for (size_t i = 0; i < f.keys.size(); i++) memcpy(&f.keys[i], &f.position[i * 4 + 3], 4);
    return f;
  }
  // The reference's image of the frame and each pixel's hits.
  std::vector<float> Reference(const Frame& f, std::vector<tU32>* hits = nullptr) {
    const std::vector<uint32_t> words = tTestRead::Words(Effect()->boundTree->buffer);
    const std::vector<uint32_t> hash = tTestRead::Words(Effect()->hashBuffer);
    tRaytraceReference ref(Effect()->constBuffer.consts, words, hash);
    std::vector<float> out(f.traced.size());
    if (hits) hits->assign(f.keys.size(), 0);
    for (size_t i = 0; i < f.keys.size(); i++) {
      tU32 n = 0;
      const tRtVec c = ref.Pixel(input, &f.position[i * 4], &f.normal[i * 4], &n);
      out[i * 4] = c.x, out[i * 4 + 1] = c.y, out[i * 4 + 2] = c.z, out[i * 4 + 3] = input[3];
      if (hits) (*hits)[i] = n;
    }
    return out;
  }
  // Every pixel of the traced frame within 2/255 of the reference; the pixels that differ from
  // the input (so that a scene that traces nothing cannot pass).
  int ExpectMatchesReference(const Frame& f) {
    const std::vector<float> ref = Reference(f);
    int traced = 0, off = 0;
    for (size_t i = 0; i < f.keys.size(); i++) {
      bool changed = false;
      for (int k = 0; k < 3; k++) {
        const float g = f.traced[i * 4 + k], r = ref[i * 4 + k];
        if (std::fabs(g - r) > 2.0f / 255.0f && off++ < 10)
          ADD_FAILURE() << "pixel " << i % kSize << ", " << i / kSize << " channel " << k
                        << ": traced " << g << ", reference " << r;
        changed = changed || std::fabs(g - input[k]) > 1e-4f;
      }
      traced += changed;
    }
    return traced;
  }
  tMaterial* Refracting(float index, float density, float dispersion, const tColor& colour) {
    tMaterial* m = NewMaterial(colour);
    m->reflectionMode = 2;
    m->reflectionAmount = 1.0f;
    m->refractiveIndex = index;
    m->densityInside = density;
    m->dispersion = dispersion;
    m->maxSecondaryRays = 8;
    return m;
  }
  tMaterial* Mirror(float amount) {
    tMaterial* m = NewMaterial(tColor(255, 255, 255, 255));
    m->reflectionMode = 1;
    m->reflectionAmount = amount;
    m->maxSecondaryRays = 10;
    return m;
  }
  void AddSquare(tMaterial* m, const tMatrix4x4& where) {
    tMesh* mesh = NewMesh();
    tTestMeshes::BuildSquare(*mesh, m, tColor(255, 255, 255, 255));
    Add(mesh, where);
  }
  tLight* AddLight(const tVector3& at, float range, float brightness, tU8 ambient) {
    tLight* l = NewLight(at);
    l->range = range;
    l->brightness = brightness;
    l->ambient = tColor(ambient, ambient, ambient, 255);
    model.lights.Append(l);
    sceneResult.SetSceneData(&model);
    return l;
  }
  void Finish(tRaytraceBuildMode mode = OneCellKd) {
    model.raytraceData.BuildFromScene(model.entries, false, mode);
  }

  float input[4] = {0.25f, 0.5f, 0.75f, 1.0f};
};

TEST_F(RaytraceKernelTest, FloorMirrorSphereAndOccluderMatchTheReference) {
  clouds = 0;
  maxSecondaryRays = 5;
  raysWithShadow = 2;
  tMaterial* floor = NewMaterial(tColor(200, 200, 200, 255));
  AddSquare(floor, Pose(tVector3(0, 0, 4), tVector3(1, 0, 0), kHalfPi, 6.0f));
  AddSquare(Mirror(0.8f), Pose(tVector3(-1.4f, 1.0f, 4.5f), tVector3(0, 1, 0), -0.5f, 1.0f));
  tMesh* sphere = NewMesh();
  tTestMeshes::BuildSphere(*sphere, Refracting(1.5f, 0.3f, 0.0f, tColor(200, 230, 255, 255)),
                           tColor(255, 255, 255, 255), 16, 32);
  Add(sphere, Pose(tVector3(1.0f, 0.8f, 4.0f), tVector3(0, 1, 0), 0.0f, 0.7f));
  tMesh* box = NewMesh();
  BuildBox(*box, NewMaterial(tColor(255, 60, 40, 255)), 0.4f);
  Add(box, Pose(tVector3(0.2f, 0.4f, 6.0f), tVector3(0, 1, 0), 0.4f, 1.0f));
  AddLight(tVector3(0.5f, 4.0f, 3.0f), 12.0f, 1.5f, 30);
  Finish();
  camera.view.LookAt(tVector3(0, 2.0f, -1.0f), tVector3(0, 0.6f, 4.5f), tVector3(0, 1, 0));
  camera.Update(kSize, kSize);
  const Frame f = TraceFrame();
  EXPECT_GT(ExpectMatchesReference(f), 300);
}

TEST_F(RaytraceKernelTest, RefractionCasesMatchTheReference) {
  struct Case {
    const char* name;
    float index, density, dispersion, thickness;
  } const cases[] = {
      {"index 1 goes straight", 1.0f, 0.0f, 0.0f, 1.0f},
      {"index 1.5", 1.5f, 0.0f, 0.0f, 1.0f},
      {"total internal reflection", 2.5f, 0.0f, 0.0f, 1.0f},
      {"dispersion 2", 1.5f, 0.0f, 2.0f, 1.0f},
      {"density 1, thin", 1.0f, 1.0f, 0.0f, 0.3f},
      {"density 1, thick", 1.0f, 1.0f, 0.0f, 1.2f},
  };
  std::vector<float> seen;  // red at a pixel that sees the white wall through each slab
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model.Clear();
    model.lights.Clear();
    insts.clear();
    clouds = 0;
    maxSecondaryRays = 8;
    raysWithShadow = 0;
    // A white wall with a black bar behind a refracting slab tilted about y.
    AddSquare(NewMaterial(tColor(255, 255, 255, 255)), Placed(tVector3(0, 0, 8), 6.0f));
    tMesh* bar = NewMesh();
    BuildBox(*bar, NewMaterial(tColor(0, 0, 0, 255)), 0.25f);
    Add(bar, Pose(tVector3(0.3f, 0, 7.5f), tVector3(0, 0, 1), 0.0f, 1.0f));
    tMesh* slab = NewMesh();
    tMaterial* glass = Refracting(c.index, c.density, c.dispersion, tColor(255, 255, 255, 255));
    BuildBox(*slab, glass, tVector3(1.5f, 1.5f, 0.5f * c.thickness));
    Add(slab, Pose(tVector3(0, 0, 4), tVector3(0, 1, 0), 0.5f, 1.0f));
    AddLight(tVector3(0, 0, 0), 0.0f, 0.0f, 255);  // ambient only: a hit shows its albedo
    Finish();
    camera.view.SetIdentity();
    camera.Update(kSize, kSize);
    const Frame f = TraceFrame();
    EXPECT_GT(ExpectMatchesReference(f), 100);
    const size_t left = (kSize / 2) * kSize + kSize / 4;  // clear of the bar
    ASSERT_EQ(f.keys[left], glass->raytraceKey);
    seen.push_back(f.traced[left * 4]);
    if (c.index == 1.0f && c.density == 0.0f) {
      // Straight through: the wall's white, the bar's black where the camera sees them.
      int white = 0;
      for (size_t i = 0; i < f.keys.size(); i++) white += f.traced[i * 4] == 1.0f;
      EXPECT_GT(white, 500);
    }
    if (c.dispersion > 0.0f) {
      int apart = 0;
      for (size_t i = 0; i < f.keys.size(); i++)
        apart += std::fabs(f.traced[i * 4] - f.traced[i * 4 + 2]) > 0.5f;
      EXPECT_GT(apart, 0) << "red and blue see the bar's edge at different pixels";
    }
  }
  EXPECT_EQ(seen[0], 1.0f);
  EXPECT_LT(seen[5], seen[4] - 0.02f) << "thicker glass is darker";
  EXPECT_LT(seen[4], seen[0] - 0.01f) << "than glass without density";
}

TEST_F(RaytraceKernelTest, ShadowRaysDarkenTheReflectedFloorBehindTheOccluder) {
  clouds = 0;
  maxSecondaryRays = 3;
  tMaterial* floor = NewMaterial(tColor(255, 255, 255, 255));
  AddSquare(floor, Pose(tVector3(0, -1, 4), tVector3(1, 0, 0), kHalfPi, 8.0f));
  // A mirror facing the camera and tilted down, so that it shows the floor.
  AddSquare(Mirror(1.0f), Pose(tVector3(0, 0.5f, 5), tVector3(1, 0, 0), -0.6f, 1.2f));
  tMesh* box = NewMesh();
  BuildBox(*box, NewMaterial(tColor(255, 255, 255, 255)), 0.5f);
  Add(box, Placed(tVector3(0, 1.5f, 2.5f)));
  AddLight(tVector3(0, 4.0f, 2.5f), 20.0f, 1.0f, 20);
  Finish();
  raysWithShadow = 0;
  const Frame lit = TraceFrame();
  EXPECT_GT(ExpectMatchesReference(lit), 100);
  raysWithShadow = 1;
  const Frame shadowed = TraceFrame();
  EXPECT_GT(ExpectMatchesReference(shadowed), 100);
  const float ambient = 20.0f / 255.0f;
  int darker = 0;
  for (size_t i = 0; i < lit.keys.size(); i++) {
    const float a = lit.traced[i * 4], b = shadowed.traced[i * 4];
    EXPECT_LE(b, a + 1e-6f) << i;
    // In the shadow only the ambient term stays: the light's whole contribution is gone.
    if (b < a - 0.05f) {
      darker++;
      EXPECT_NEAR(b, ambient, 2.0f / 255.0f) << i;
    }
  }
  EXPECT_GT(darker, 20);
}

TEST_F(RaytraceKernelTest, MirrorFacingOnlyTheSky) {
  clouds = 0;
  tMaterial* m = Mirror(0.9f);
  AddSquare(m, Placed(tVector3(0, 0, 3), 2.0f));
  Finish();
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(255, 128, 0, 255)));
  struct Case {
    tMatOpResult* sky;
    float colour[3];
  } const cases[] = {{sky, {1.0f, 128.0f / 255.0f, 0.0f}}, {nullptr, {0, 0, 0}}};
  for (const Case& c : cases) {
    const Frame f = TraceFrame(c.sky);
    int seen = 0;
    for (size_t i = 0; i < f.keys.size(); i++) {
      if (f.keys[i] != m->raytraceKey) continue;
      seen++;
      for (int k = 0; k < 3; k++)
        ASSERT_NEAR(f.traced[i * 4 + k], 0.1f * input[k] + 0.9f * c.colour[k], 1e-5f) << i;
    }
    EXPECT_GT(seen, 1000);
  }
}

// The atlases at work: a hit's diffuse tile at its texture coordinate, and the sky's cube.
TEST_F(RaytraceKernelTest, MirrorShowsTheDiffuseTileAndTheSkysCubeFace) {
  clouds = 0;
  tMaterial* m = Mirror(1.0f);
  AddSquare(m, Placed(tVector3(0, 0, 3), 2.0f));
  AddLight(tVector3(0, 0, 0), 0.0f, 0.0f, 255);
  tMaterial* textured = NewMaterial(tColor(255, 255, 255, 255));
  textured->textures[0] = Bitmap(32, 32, 0xFF00C000u);  // green 192
  tMesh* box = NewMesh();
  BuildBox(*box, textured, 4.0f);
  for (tMesh::Vertex& v : box->vertices) v.u = v.v = 0.5f;  // the tile's middle
  // Behind the camera, off to the left: the mirror's left pixels see it, the rest the sky.
  Add(box, Placed(tVector3(-5.5f, 0, -6)));
  Finish();
  tMaterial* sky = NewMaterial(tColor(255, 255, 255, 255));
  cubes.push_back(g_graphics->AddTextureCube(8, tTexture_NoMips, tTexFormat_RGBA8));
  for (tU32 f = 0; f < 6; f++) {
    const std::vector<tU32> face(64, 0xFF000000u | (f * 40u) << 16 | 0x20u);
    g_graphics->UpdateCubeFace(cubes.back(), face.data(), f);
  }
  sky->textures[6] = cubes.back();
  const Frame f = TraceFrame(static_cast<tMatOpResult*>(sky));
  int green = 0, negativeZ = 0;
  for (size_t i = 0; i < f.keys.size(); i++) {
    if (f.keys[i] != m->raytraceKey) continue;
    const float* c = &f.traced[i * 4];
    if (std::fabs(c[1] - 192.0f / 255) < 1e-5f && c[0] == 0.0f && c[2] == 0.0f) {
      green++;
    } else {
      // Reflections run back along -z: the cube's -z face (5).
      ASSERT_NEAR(c[0], 32.0f / 255, 1e-5f) << i;
      ASSERT_NEAR(c[2], 200.0f / 255, 1e-5f) << i;
      negativeZ++;
    }
  }
  EXPECT_GT(green, 100);
  EXPECT_GT(negativeZ, 100);
}

TEST_F(RaytraceKernelTest, CorridorOfTwoMirrorsEndsAfterMaxSecondaryRays) {
  clouds = 0;
  // Both wide enough that no ray of the view drifts off them within 7 bounces.
  AddSquare(Mirror(1.0f), Placed(tVector3(0, 0, 3), 100.0f));
  AddSquare(Mirror(1.0f), Placed(tVector3(0, 0, -3), 100.0f));
  Finish();
  for (tI32 limit : {1, 4, 7}) {
    maxSecondaryRays = limit;
    const Frame f = TraceFrame();
    const std::vector<uint32_t> tasks = tTestRead::Words(Effect()->taskBuffer);
    const tU32 n = TaskCount();
    ASSERT_GT(n, 1000u);
    std::vector<tU32> hits;
    Reference(f, &hits);
    for (tU32 t = 0; t < n; t++) {
      float followed;
      memcpy(&followed, &tasks[t * 24 + 19], 4);
      ASSERT_EQ(followed, float(limit)) << "task " << t;
      const tU32 x = tasks[t * 24], y = tasks[t * 24 + 1];
      ASSERT_EQ(hits[y * kSize + x], tU32(limit)) << "task " << t;
    }
  }
}

TEST_F(RaytraceKernelTest, CloudsChangeOnlyTheSkyAndFollowTime) {
  tMaterial* m = Mirror(1.0f);
  // Tilted back, so that it shows the sky above the horizon.
  AddSquare(m, Pose(tVector3(0, 0, 3), tVector3(1, 0, 0), 0.6f, 1.0f));
  AddSquare(NewMaterial(tColor(0, 255, 0, 255)), Placed(tVector3(1.4f, 0, 3), 0.3f));
  Finish();
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(60, 110, 220, 255)));
  clouds = 0;
  const Frame plain = TraceFrame(sky);
  const float blue[3] = {60.0f / 255, 110.0f / 255, 220.0f / 255};
  clouds = 50;
  time = 3.0f;
  const Frame a = TraceFrame(sky);
  const Frame again = TraceFrame(sky);
  time = 40.0f;
  const Frame later = TraceFrame(sky);
  int cloudy = 0, moved = 0;
  for (size_t i = 0; i < plain.keys.size(); i++) {
    const float* p = &plain.traced[i * 4];
    if (plain.keys[i] == m->raytraceKey) {
      for (int k = 0; k < 3; k++) ASSERT_NEAR(p[k], blue[k], 1e-5f) << i;
    }
    for (int k = 0; k < 4; k++) {
      ASSERT_EQ(a.traced[i * 4 + k], again.traced[i * 4 + k]) << i;
      if (plain.keys[i] == m->raytraceKey) continue;
      ASSERT_EQ(a.traced[i * 4 + k], p[k]) << i;
    }
    cloudy += std::fabs(a.traced[i * 4] - p[0]) > 0.01f;
    moved += std::fabs(a.traced[i * 4] - later.traced[i * 4]) > 0.01f;
  }
  EXPECT_GT(cloudy, 50);
  EXPECT_GT(moved, 20);
}

TEST_F(RaytraceKernelTest, ExtremeParametersLeaveEveryPixelFinite) {
  clouds = 255;
  maxSecondaryRays = 255;
  raysWithShadow = 255;
  time = 3.0e38f;
  struct Extreme {
    tU32 mode;
    float amount, index, dispersion, density, emissive;
  } const extremes[] = {{1, 0.999f, 1.0f, 0.0f, 0.0f, 10.0f},
                        {2, 0.999f, 0.001f, 4.0f, 3.0e38f, 10.0f},
                        {2, 1.0f, 4.0f, 4.0f, 1.0f, 10.0f},
                        {2, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f}};
  float x = -1.5f;
  for (const Extreme& e : extremes) {
    tMaterial* m = NewMaterial(tColor(255, 255, 255, 255));
    m->reflectionMode = e.mode;
    m->reflectionAmount = e.amount;
    m->refractiveIndex = e.index;
    m->dispersion = e.dispersion;
    m->densityInside = e.density;
    m->emissiveBrightness = e.emissive;
    m->maxSecondaryRays = 255;
    tMesh* sphere = NewMesh();
    tTestMeshes::BuildSphere(*sphere, m, tColor(255, 255, 255, 255), 8, 16);
    Add(sphere, Placed(tVector3(x, 0, 4), 0.6f));
    x += 1.0f;
  }
  AddSquare(Mirror(1.0f), Placed(tVector3(0, 0, 7), 6.0f));
  for (int i = 0; i < 32; i++) AddLight(tVector3(float(i % 4), 1, 2), 0.0f, 10.0f, 10);
  Finish();
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(tColor(255, 255, 255, 255)));
  const Frame f = TraceFrame(sky);
  ASSERT_EQ(f.traced.size(), size_t(kSize) * kSize * 4);
  for (size_t i = 0; i < f.traced.size(); i++) ASSERT_TRUE(std::isfinite(f.traced[i])) << i;
  EXPECT_GT(TaskCount(), 100u);
}

// A mirror turned by 45 degrees about y sends the view sideways: each of its pixels shows the
// box its reflected ray meets first, or the sky when it meets neither.
TEST_F(RaytraceKernelTest, TurnedMirrorShowsWhatItsReflectedRaysMeet) {
  clouds = 0;
  tMaterial* mirror = Mirror(1.0f);
  AddSquare(mirror, Pose(tVector3(0, 0, 3), tVector3(0, 1, 0), kHalfPi / 2, 1.2f));
  const struct {
    tVector3 centre, half;
    tColor colour;
  } boxes[] = {{tVector3(-3.0f, 0.3f, 3.0f), tVector3(0.6f, 0.5f, 0.8f), tColor(255, 60, 40, 255)},
               {tVector3(3.0f, -0.2f, 2.6f), tVector3(0.5f, 0.6f, 0.5f), tColor(40, 200, 90, 255)}};
  for (const auto& b : boxes) {
    tMesh* mesh = NewMesh();
    BuildBox(*mesh, NewMaterial(b.colour), b.half);
    Add(mesh, Placed(b.centre));
  }
  AddLight(tVector3(0, 0, 0), 0.0f, 0.0f, 255);  // ambient only: a hit shows its albedo
  Finish();
  const tColor skyColour(60, 110, 220, 255);
  tMatOpResult* sky = static_cast<tMatOpResult*>(NewMaterial(skyColour));
  camera.view.SetIdentity();
  camera.Update(kSize, kSize);
  const Frame f = TraceFrame(sky);
  auto unit = [](const tColor& c) { return tVector3(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f); };
  int seen[3] = {0, 0, 0}, skipped = 0;
  for (size_t i = 0; i < f.keys.size(); i++) {
    if (f.keys[i] != mirror->raytraceKey) continue;
    // The camera sits at the origin with the identity view: view space is world space.
    const tVector3 p = At(f.position, i);
    const tVector3 n = At(f.normal, i).Normalized();
    const tRay r{p, Reflected(p.Normalized(), n)};
    int which = 2;  // the sky
    float nearest = 1e30f;
    bool unsure = false;
    for (int b = 0; b < 2; b++) {
      const int meets = MeetsBox(r, boxes[b].centre, boxes[b].half, 0.03f);
      if (meets < 0) unsure = true;
      const float t = BoxEntry(r, boxes[b].centre, boxes[b].half, 0.0f);
      if (meets == 1 && t < nearest) nearest = t, which = b;
    }
    if (unsure) {
      skipped++;
      continue;
    }
    const tVector3 expected = which < 2 ? unit(boxes[which].colour) : unit(skyColour);
    const tVector3 got = At(f.traced, i);
    EXPECT_NEAR(got.x, expected.x, 2.0f / 255) << "pixel " << i % kSize << "," << i / kSize;
    EXPECT_NEAR(got.y, expected.y, 2.0f / 255) << "pixel " << i % kSize << "," << i / kSize;
    EXPECT_NEAR(got.z, expected.z, 2.0f / 255) << "pixel " << i % kSize << "," << i / kSize;
    seen[which]++;
  }
  // Both boxes and the sky in view, the edges a small part of the mirror.
  EXPECT_GT(seen[0], 50);
  EXPECT_GT(seen[2], 50);
  EXPECT_LT(skipped, (seen[0] + seen[1] + seen[2]) / 4);
  EXPECT_EQ(seen[1], 0) << "the mirror faces away from the green box";
}

// The floor seen in a tilted mirror is dark exactly where the line from the floor to the light
// passes through the box: the shadow's outline follows from the geometry.
TEST_F(RaytraceKernelTest, ShadowInTheMirrorLiesWhereTheBoxBlocksTheLight) {
  clouds = 0;
  maxSecondaryRays = 3;
  raysWithShadow = 1;
  const float floorY = -1.0f, floorHalf = 8.0f;
  tMaterial* floor = NewMaterial(tColor(255, 255, 255, 255));
  AddSquare(floor, Pose(tVector3(0, floorY, 4), tVector3(1, 0, 0), kHalfPi, floorHalf));
  tMaterial* mirror = Mirror(1.0f);
  AddSquare(mirror, Pose(tVector3(0, 0.5f, 5), tVector3(1, 0, 0), -0.6f, 1.2f));
  const tVector3 boxCentre(0.3f, 1.2f, 2.8f), boxHalf(0.5f, 0.3f, 0.4f);
  tMesh* box = NewMesh();
  BuildBox(*box, NewMaterial(tColor(255, 255, 255, 255)), boxHalf);
  Add(box, Placed(boxCentre));
  const tVector3 light(0, 4.0f, 2.5f);
  AddLight(light, 20.0f, 1.0f, 20);
  Finish();
  camera.view.SetIdentity();
  camera.Update(kSize, kSize);
  const Frame f = TraceFrame();
  const float ambient = 20.0f / 255.0f;
  int shadowed = 0, lit = 0;
  for (size_t i = 0; i < f.keys.size(); i++) {
    if (f.keys[i] != mirror->raytraceKey) continue;
    const tVector3 p = At(f.position, i);
    const tRay r{p, Reflected(p.Normalized(), At(f.normal, i).Normalized())};
    if (r.dir.y >= -1e-3f) continue;  // not towards the floor
    const float t = (floorY - p.y) / r.dir.y;
    const tVector3 hit = p + r.dir * t;
    if (std::fabs(hit.x) > floorHalf - 0.1f || std::fabs(hit.z - 4) > floorHalf - 0.1f) continue;
    // Rays that meet the box on the way show the box, not the floor.
    if (MeetsBox(r, boxCentre, boxHalf, 0.03f, t) != 0) continue;
    const tVector3 toLight = light - hit;
    const int blocked = MeetsBox(tRay{hit, toLight}, boxCentre, boxHalf, 0.03f, 1.0f);
    if (blocked < 0) continue;  // on the shadow's outline
    const float red = f.traced[i * 4];
    if (blocked == 1) {
      shadowed++;
      EXPECT_NEAR(red, ambient, 2.0f / 255) << "pixel " << i % kSize << "," << i / kSize;
    } else {
      lit++;
      EXPECT_GT(red, ambient + 0.05f) << "pixel " << i % kSize << "," << i / kSize;
    }
  }
  EXPECT_GT(shadowed, 20);
  EXPECT_GT(lit, 100);
}

}  // namespace
