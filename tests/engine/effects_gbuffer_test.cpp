// The effects that read the renderer's geometry buffers, on rendered geometry: a sphere in front
// of a square, both seen by the deferred renderer, then fog, halo occlusion, the debug grid,
// ambient occlusion and depth of field over a smooth image, each against a CPU reference that
// reads the same buffers back. An effect that ignored the view-space positions would meet its
// reference only on the background.

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "engine/camera.hpp"
#include "engine/effects.hpp"
#include "engine/effects_multipass.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "engine/scene.hpp"
#include "tests/engine/effect_fixture.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

const tU32 kSize = 64;

struct V3 {
  float x, y, z;
};
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }
int Inside(int v) { return v < 0 ? 0 : v >= int(kSize) ? int(kSize) - 1 : v; }

// Smooth values in 0..1, so that a sample one texel off changes little.
tTestImage SmoothImage() {
  tTestImage image;
  image.width = image.height = kSize;
  for (tU32 y = 0; y < kSize; ++y)
    for (tU32 x = 0; x < kSize; ++x)
      image.rgba.insert(image.rgba.end(),
                        {0.5f + 0.5f * std::sin(float(x) * 0.21f), float(y) / float(kSize - 1),
                         0.5f + 0.5f * std::cos(float(x + y) * 0.13f), 0.75f});
  return image;
}

// A unit sphere 3 in front of the camera rising through a square of side 4 at 2.5, seen with a
// 90 degree field of view: background around, the square, the sphere's cap in the middle with a
// crease where it meets the square.
class GBufferEffectTest : public EffectTest {
 protected:
  void SetUp() override {
    EffectTest::SetUp();
    lit = g_defaultMaterial;
    lit.cullWord = 0;
    sphere.reset(new tMesh());
    square.reset(new tMesh());
    tTestMeshes::BuildSphere(*sphere, &lit, tColor(200, 150, 100, 255));
    tTestMeshes::BuildSquare(*square, &lit, tColor(80, 160, 240, 255));
    sphereInst.reset(new tMeshInst(sphere.get(), false, false, nullptr));
    squareInst.reset(new tMeshInst(square.get(), false, false, nullptr));
    root.AddRenderable(sphereInst.get(), tTestMeshes::Placed(tVector3(0, 0, 3)));
    root.AddRenderable(squareInst.get(), tTestMeshes::Placed(tVector3(0, 0, 2.5f), 2.0f));
    scene.SetSceneData(&root);
    camera.Update(kSize, kSize);
    tTexture2dDx11* colour = Target(kSize, kSize);
    tTexture2dDx11* depth = Target(kSize, kSize, tTexFormat_Depth);
    g_graphics->BeginFrame();
    g_deferredRenderer->RenderScene(scene, camera, colour, depth);
    g_graphics->EndFrame();
    positions = tTestRead::Pixels(g_deferredRenderer->GetPositionTarget());
    normals = tTestRead::Pixels(g_deferredRenderer->GetNormalTarget());
    ASSERT_EQ(positions.size(), size_t(kSize) * kSize * 4);
    // The three kinds of pixel are all there.
    tU32 background = 0, near = 0, far = 0;
    for (tU32 i = 0; i < kSize * kSize; ++i) {
      const float z = positions[i * 4 + 2];
      background += z == 0;
      near += z > 1.9f && z < 2.45f;
      far += z > 2.49f && z < 2.51f;
    }
    ASSERT_GT(background, 100u);
    ASSERT_GT(near, 100u);
    ASSERT_GT(far, 500u);
  }
  void TearDown() override {
    sphereInst.reset();
    squareInst.reset();
    sphere.reset();
    square.reset();
    EffectTest::TearDown();
  }

  V3 Position(int x, int y) const {
    const float* p = &positions[(size_t(y) * kSize + size_t(x)) * 4];
    return {p[0], p[1], p[2]};
  }
  float PositionW(int x, int y) const { return positions[(size_t(y) * kSize + size_t(x)) * 4 + 3]; }
  V3 Normal(int x, int y) const {
    const float* n = &normals[(size_t(y) * kSize + size_t(x)) * 4];
    return {n[0], n[1], n[2]};
  }
  float Z(int x, int y) const { return Position(x, y).z; }

  tMaterial lit;
  std::unique_ptr<tMesh> sphere, square;
  std::unique_ptr<tMeshInst> sphereInst, squareInst;
  tSceneData root;
  tScene scene;
  tCamera camera{90.0f, 0.1f, 100.0f};
  std::vector<float> positions, normals;
};

const float* Px(const std::vector<float>& image, int x, int y) {
  return &image[(size_t(y) * kSize + size_t(x)) * 4];
}

// ---- fog
// -----------------------------------------------------------------------------------------

TEST_F(GBufferEffectTest, FogFollowsTheViewDistance) {
  const tTestImage image = SmoothImage();
  const struct {
    tU32 type;
    float start, end, density;
  } cases[] = {{tFogEffect::kLinear, 1.5f, 6.0f, 0},
               {tFogEffect::kExponential, 0, 0, 0.3f},
               {tFogEffect::kExponentialSquared, 0, 0, 0.25f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    tImageEffect source(image);
    tFogEffect fog;
    fog.type = c.type;
    fog.start = c.start;
    fog.end = c.end;
    fog.density = c.density;
    fog.colour = tVector4(0.2f, 0.4f, 0.9f, 1);
    fog.AddInput(&source);
    const std::vector<float> out = RenderToFloats(fog, kSize, kSize);
    tU32 fogged = 0;
    for (int y = 0; y < int(kSize); ++y)
      for (int x = 0; x < int(kSize); ++x) {
        const V3 p = Position(x, y);
        const float d = std::sqrt(Dot(p, p));
        float f = c.type == tFogEffect::kLinear ? Clamp((c.end - d) / (c.end - c.start), 0, 1)
                  : c.type == tFogEffect::kExponential
                      ? std::exp(-d * c.density)
                      : std::exp(-(d * c.density) * (d * c.density));
        const float* s = image.At(tU32(x), tU32(y));
        const float fogColour[3] = {0.2f, 0.4f, 0.9f};
        for (int k = 0; k < 3; ++k) {
          const float expected = fogColour[k] + f * (s[k] - fogColour[k]);
          EXPECT_NEAR(Px(out, x, y)[k], expected, 1e-4f) << x << "," << y << " d " << d;
        }
        EXPECT_NEAR(Px(out, x, y)[3], s[3], 1e-6f);
        fogged += f < 0.8f;
      }
    EXPECT_GT(fogged, 500u);  // the geometry is well inside the fog
  }
}

// ---- halo
// ----------------------------------------------------------------------------------------

TEST_F(GBufferEffectTest, HaloOcclusionCountsTheTapsBehindTheHalo) {
  const tTestImage image = SmoothImage();
  const float texel = 1.0f / float(kSize);
  const struct {
    int x, y;  // the texel at the halo's centre
    float depth;
  } cases[] = {
      {32, 32, 1.5f},  // in front of the sphere
      {32, 32, 2.2f},  // behind the sphere's cap
      {12, 32, 2.0f},  // in front of the square beside the sphere
      {12, 32, 3.0f},  // behind the square
      {1, 1, 1.0f},    // background only
  };
  std::vector<float> visibilities;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " at " << c.depth);
    const float u = (float(c.x) + 0.5f) * texel, v = (float(c.y) + 0.5f) * texel;
    tImageEffect source(image);
    tHaloEffect halo;
    halo.colour = tVector4(1.0f, 0.5f, 0.25f, 1);
    halo.screenPosition = tVector4(u, v, c.depth, 1);
    halo.size = tVector2(0.3f, 0.2f);
    halo.power = 2.0f;
    halo.occlusionTest = 1;
    halo.AddInput(&source);
    const std::vector<float> out = RenderToFloats(halo, kSize, kSize);
    // The nine taps four texels apart, in their order: background resets the count.
    const int taps[9][2] = {{0, 0},  {1, 0},   {1, 1},  {0, 1}, {-1, 1},
                            {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};
    float count = 0;
    for (const auto& t : taps) {
      const float z = Z(Inside(c.x + 4 * t[0]), Inside(c.y + 4 * t[1]));
      if (z < 0.0001f)
        count = 0;
      else if (c.depth < z)
        count += 1;
    }
    const float visibility = count / 9.0f;
    visibilities.push_back(visibility);
    for (int y = 0; y < int(kSize); ++y)
      for (int x = 0; x < int(kSize); ++x) {
        const float px = (float(x) + 0.5f) * texel, py = (float(y) + 0.5f) * texel;
        const float dx = (px - u) / 0.3f, dy = (py - v) / 0.2f;
        const float f = visibility > 0
                            ? std::pow(std::max(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f), 2.0f)
                            : 0.0f;
        const float* s = image.At(tU32(x), tU32(y));
        const float colour[3] = {1.0f, 0.5f, 0.25f};
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(Px(out, x, y)[k], s[k] + f * colour[k] * visibility, 1e-4f) << x << "," << y;
      }
  }
  // The geometry decides: seen in front of each surface, hidden behind it and on the background.
  EXPECT_EQ(visibilities, (std::vector<float>{1, 0, 1, 0, 0}));
}

// ---- debug grid
// ----------------------------------------------------------------------------------

TEST_F(GBufferEffectTest, DebugGridShowsEachBufferInItsCell) {
  const std::vector<float> albedo = tTestRead::Pixels(g_deferredRenderer->GetAlbedoTarget());
  const std::vector<float> surface = tTestRead::Pixels(g_deferredRenderer->GetSurfaceTarget());
  const std::vector<float> environment =
      tTestRead::Pixels(g_deferredRenderer->GetEnvironmentTarget());
  const std::vector<float> shadow = tTestRead::Pixels(g_deferredRenderer->GetShadowMask());
  tImageEffect source(SmoothImage());
  tDebugEffect debug;
  debug.depthRange = tVector2(0.5f, 10.0f);
  debug.AddInput(&source);
  const std::vector<float> out = RenderToFloats(debug, kSize, kSize);
  const int W = int(kSize), H = int(kSize);
  tU32 distanceCells = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const int column = 3 * x < W ? 0 : 3 * x < 2 * W ? 1 : 2;
      const int row = 2 * y < H ? 0 : 1;
      const int tx = 3 * x - column * W, ty = 2 * y - row * H;
      float expected[4];
      auto take = [&](const std::vector<float>& from) {
        std::copy(Px(from, tx, ty), Px(from, tx, ty) + 4, expected);
      };
      if (row == 0) {
        take(column == 0 ? albedo : column == 1 ? environment : normals);
      } else if (column == 0) {
        take(surface);
      } else if (column == 1) {
        // The distance from all four components less the near plane, as grey.
        const V3 p = Position(tx, ty);
        const float w = PositionW(tx, ty) - 0.5f;
        const V3 q = {p.x - 0.5f, p.y - 0.5f, p.z - 0.5f};
        const float g = std::sqrt(Dot(q, q) + w * w) / 9.5f;
        std::fill(expected, expected + 4, g);
        distanceCells += p.z != 0;
      } else {
        const float s = Px(shadow, tx, ty)[0];
        expected[0] = expected[1] = expected[2] = s;
        expected[3] = 1;
      }
      for (int k = 0; k < 4; ++k)
        EXPECT_NEAR(Px(out, x, y)[k], expected[k], 2e-3f) << x << "," << y << " channel " << k;
    }
  EXPECT_GT(distanceCells, 200u);
}

// ---- ambient occlusion
// ---------------------------------------------------------------------------

struct tAoParams {
  float radius = 0.5f;
  tU32 samples = 12;
  float bias = 0.01f, epsilon = 0.01f, intensity = 1.0f, contrast = 1.0f;
  float tanHalfFov = 1.0f, farDistance = 100.0f;
};

// The obscurance of one pixel before the shader's two-by-two smoothing, from the buffers: spiral
// taps over the disk of the world radius, each in front of the surface adding to the sum.
float ReferenceObscurance(const std::vector<float>& positions, const std::vector<float>& normals,
                          int x, int y, const tAoParams& a) {
  static const float kTurns[32] = {1, 1, 2, 3, 2, 5, 2, 3, 2, 3, 3, 5, 5, 3,  4,  7,
                                   5, 5, 7, 9, 8, 5, 5, 7, 7, 7, 8, 5, 8, 11, 12, 7};
  const float* pp = Px(positions, x, y);
  const float* nn = Px(normals, x, y);
  const V3 p{pp[0], pp[1], pp[2]}, n{nn[0], nn[1], nn[2]};
  if (p.z < 0.8f || p.z > a.farDistance) return 1.0f;
  const float rotation = float(((3 * x) ^ (x * y + y)) * 10);
  const float diskRadius = a.radius * float(kSize) / (std::max(p.z, 0.1f) * a.tanHalfFov);
  const tU32 count = a.samples < 1 ? 1 : a.samples > 32 ? 32 : a.samples;
  const float turns = kTurns[count - 1];
  float sum = 0;
  for (tU32 k = 0; k < count; ++k) {
    const float alpha = (float(k) + 0.5f) / float(count);
    const float angle = alpha * turns * 6.28318530718f + rotation;
    const int tx = int(float(x) + std::cos(angle) * alpha * diskRadius);
    const int ty = int(float(y) + std::sin(angle) * alpha * diskRadius);
    if (tx < 0 || ty < 0 || tx >= int(kSize) || ty >= int(kSize)) continue;
    const float* q = Px(positions, tx, ty);
    const V3 v = Sub(V3{q[0], q[1], q[2]}, p);
    const float vv = Dot(v, v);
    if (vv < a.radius * a.radius)
      sum += std::max(Dot(v, n) - p.z * a.bias, 0.0f) / (vv + a.epsilon);
  }
  return std::pow(std::max(1.0f - sum * 2.0f * a.intensity / float(count), 0.0f), a.contrast);
}

TEST_F(GBufferEffectTest, AmbientObscuranceMatchesTheBuffersQuadByQuad) {
  const tAoParams params;
  tImageEffect source(SmoothImage());
  tSsao2Effect ao;
  ao.radius = params.radius;
  ao.samples = params.samples;
  ao.bias = params.bias;
  ao.epsilon = params.epsilon;
  ao.intensity = params.intensity;
  ao.contrast = params.contrast;
  ao.blurred = 0;
  ao.camera = tCamera(90.0f, 0.1f, params.farDistance);
  ao.AddInput(&source);
  const std::vector<float> out = RenderToFloats(ao, kSize, kSize);
  // The shader evens the obscurance out within each two-by-two block, keeping its mean: blocks
  // wholly on geometry are compared by their means, the background is white.
  tU32 blocks = 0, close = 0, occluded = 0;
  for (int by = 0; by < int(kSize); by += 2)
    for (int bx = 0; bx < int(kSize); bx += 2) {
      float gpu = 0, cpu = 0;
      int onGeometry = 0;
      for (int k = 0; k < 4; ++k) {
        const int x = bx + (k & 1), y = by + (k >> 1);
        gpu += Px(out, x, y)[0] * 0.25f;
        cpu += ReferenceObscurance(positions, normals, x, y, params) * 0.25f;
        onGeometry += Z(x, y) != 0;
        if (Z(x, y) == 0) {
          EXPECT_EQ(Px(out, x, y)[0], 1.0f) << x << "," << y;
        }
      }
      if (onGeometry != 4) continue;
      ++blocks;
      close += std::fabs(gpu - cpu) < 0.03f;
      occluded += cpu < 0.8f;
      EXPECT_NEAR(gpu, cpu, 0.15f) << bx << "," << by;
    }
  EXPECT_GT(blocks, 500u);
  EXPECT_GE(close, blocks * 97 / 100);
  EXPECT_GT(occluded, 10u);  // the crease where the sphere rises from the square
}

TEST_F(GBufferEffectTest, AmbientObscuranceBlurKeepsDepthEdges) {
  tImageEffect source(SmoothImage());
  std::vector<float> plain, blurred;
  for (tU8 blur : {0, 1}) {
    tSsao2Effect ao;
    ao.radius = 0.5f;
    ao.samples = 12;
    ao.blurred = blur;
    ao.camera = tCamera(90.0f, 0.1f, 100.0f);
    ao.AddInput(&source);
    (blur ? blurred : plain) = RenderToFloats(ao, kSize, kSize);
  }
  // Two passes of 13 taps two texels apart, each weighed by its depth difference.
  static const float kGauss[7] = {0.111220f, 0.107798f, 0.098151f, 0.083953f,
                                  0.067458f, 0.050920f, 0.036108f};
  auto pass = [&](const std::vector<float>& in, int dx, int dy) {
    std::vector<float> o(in.size());
    for (int y = 0; y < int(kSize); ++y)
      for (int x = 0; x < int(kSize); ++x) {
        float* d = &o[(size_t(y) * kSize + size_t(x)) * 4];
        const float zc = Z(x, y);
        if (zc == 0) {
          std::copy(Px(in, x, y), Px(in, x, y) + 4, d);
          continue;
        }
        float sum = 0, weights = 0;
        for (int k = -12; k <= 12; k += 2) {
          const int tx = Inside(x + dx * k), ty = Inside(y + dy * k);
          const float w = kGauss[std::abs(k) / 2] + 1.0f / (1.0f + std::fabs(Z(tx, ty) - zc));
          sum += w * Px(in, tx, ty)[0];
          weights += w;
        }
        std::fill(d, d + 4, sum / weights);
      }
    return o;
  };
  const std::vector<float> expected = pass(pass(plain, 1, 0), 0, 1);
  float changed = 0;
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      EXPECT_NEAR(Px(blurred, x, y)[0], Px(expected, x, y)[0], 1e-4f) << x << "," << y;
      changed = std::max(changed, std::fabs(Px(expected, x, y)[0] - Px(plain, x, y)[0]));
    }
  EXPECT_GT(changed, 0.05f);
}

// ---- depth of field
// ------------------------------------------------------------------------------

// Texture reads as the device makes them: point sampling takes the texel under the coordinate,
// bilinear sampling weighs the four around it; both clamp at the border.
struct tSampled {
  const std::vector<float>* image;
  float Texel(int x, int y, int c) const { return Px(*image, Inside(x), Inside(y))[c]; }
  float Point(float u, float v, int c) const {
    return Texel(int(std::floor(u * kSize)), int(std::floor(v * kSize)), c);
  }
  float Bilinear(float u, float v, int c) const {
    const float fx = u * kSize - 0.5f, fy = v * kSize - 0.5f;
    const int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
    const float ax = fx - float(x0), ay = fy - float(y0);
    const float top = Texel(x0, y0, c) + ax * (Texel(x0 + 1, y0, c) - Texel(x0, y0, c));
    const float bottom =
        Texel(x0, y0 + 1, c) + ax * (Texel(x0 + 1, y0 + 1, c) - Texel(x0, y0 + 1, c));
    return top + ay * (bottom - top);
  }
  void Sample(bool bilinear, float u, float v, float* out) const {
    for (int c = 0; c < 4; ++c) out[c] = bilinear ? Bilinear(u, v, c) : Point(u, v, c);
  }
};

struct tDofKernels {
  tVector4 rows[4][32];
  tU32 high, low;
  float lowThreshold;
};

// One directional blur of the bokeh: the high or the low kernel by the centre's circle of
// confusion; sharper taps behind a blurred centre weigh less.
void DirectionalBlur(const tSampled& t, bool bilinear, float u, float v, const tDofKernels& k,
                     int highKernel, int lowKernel, float* rgb) {
  float centre[4];
  t.Sample(bilinear, u, v, centre);
  const float coc = centre[3];
  const bool high = std::fabs(coc) > k.lowThreshold;
  const tVector4* rows = k.rows[high ? highKernel : lowKernel];
  const tU32 n = std::min(high ? k.high : k.low, 32u);
  float sum[3] = {0, 0, 0}, weights = 0;
  for (tU32 j = 0; j < n; ++j) {
    float c[4];
    t.Sample(bilinear, u + rows[j].x * std::fabs(coc), v + rows[j].y * std::fabs(coc), c);
    float w = 1;
    if (std::fabs(c[3]) + 0.02f < std::fabs(coc) && c[3] < coc)
      w = std::min(30.0f * std::fabs(c[3]), 1.0f);
    for (int i = 0; i < 3; ++i) sum[i] += w * c[i];
    weights += w;
  }
  for (int i = 0; i < 3; ++i) rgb[i] = weights <= 0 ? centre[i] : sum[i] / weights;
}

TEST_F(GBufferEffectTest, DepthOfFieldBlursByTheCircleOfConfusion) {
  const tTestImage image = SmoothImage();
  tImageEffect source(image);  // unfiltered: its passes sample by point
  tDof2Effect dof;
  dof.focalDistance = 2.2f;
  dof.aperture = 0.2f;
  dof.maxCoc = 0.08f;
  dof.AddInput(&source);
  const std::vector<float> out = RenderToFloats(dof, kSize, kSize);

  // Circle of confusion from the distance of all four position components.
  std::vector<float> coc(size_t(kSize) * kSize * 4);
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      const V3 p = Position(x, y);
      const float w = PositionW(x, y);
      float d = std::sqrt(Dot(p, p) + w * w);
      if (d <= 1.0f) d = 1000.0f;
      float c = std::fabs(d - dof.focalDistance) / d * dof.aperture * dof.focalLength /
                (dof.focalDistance - dof.focalLength) / dof.sensorHeight;
      c = Clamp(c, 0, dof.maxCoc);
      if (d < dof.focalDistance) c = -c;
      float* o = &coc[(size_t(y) * kSize + size_t(x)) * 4];
      std::copy(image.At(tU32(x), tU32(y)), image.At(tU32(x), tU32(y)) + 3, o);
      o[3] = c;
    }
  // The two passes with the kernels the effect builds: the first by point from the circle of
  // confusion, the second from both of its targets (the second through the bilinear default).
  const float kPi = 3.14159265358979f, aspect = 1.0f, theta = dof.bokehAngle;
  tDofKernels k;
  k.high = dof.samplesPerBlur;
  k.low = dof.lowSamplesPerBlur;
  k.lowThreshold = dof.lowThreshold;
  tDof2Effect::BuildKernel(theta - kPi / 2, aspect, k.rows[0], 0, k.high);
  tDof2Effect::BuildKernel(theta - kPi / 2, aspect, k.rows[1], 0, k.low);
  tDof2Effect::BuildKernel(theta - 7 * kPi / 6, aspect, k.rows[2], 0, k.high);
  tDof2Effect::BuildKernel(theta - 7 * kPi / 6, aspect, k.rows[3], 0, k.low);
  std::vector<float> first(coc.size()), both(coc.size());
  const tSampled cocTex{&coc};
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      const float u = (float(x) + 0.5f) / kSize, v = (float(y) + 0.5f) / kSize;
      float a[3], b[3];
      DirectionalBlur(cocTex, false, u, v, k, 0, 1, a);
      DirectionalBlur(cocTex, false, u, v, k, 2, 3, b);
      float* f = &first[(size_t(y) * kSize + size_t(x)) * 4];
      float* o = &both[(size_t(y) * kSize + size_t(x)) * 4];
      for (int i = 0; i < 3; ++i) f[i] = a[i], o[i] = a[i] + b[i];
      f[3] = o[3] = Px(coc, x, y)[3];
    }
  tDof2Effect::BuildKernel(theta - 7 * kPi / 6, aspect, k.rows[0], kPi / 3, k.high);
  tDof2Effect::BuildKernel(theta - 7 * kPi / 6, aspect, k.rows[1], kPi / 3, k.low);
  tDof2Effect::BuildKernel(theta + kPi / 6, aspect, k.rows[2], 0, k.high);
  tDof2Effect::BuildKernel(theta + kPi / 6, aspect, k.rows[3], 0, k.low);
  const tSampled firstTex{&first}, bothTex{&both};
  tU32 pixels = 0, close = 0, blurredAway = 0;
  double error = 0;
  for (int y = 0; y < int(kSize); ++y)
    for (int x = 0; x < int(kSize); ++x) {
      const float u = (float(x) + 0.5f) / kSize, v = (float(y) + 0.5f) / kSize;
      float a[3], b[3];
      DirectionalBlur(firstTex, false, u, v, k, 0, 1, a);
      DirectionalBlur(bothTex, true, u, v, k, 2, 3, b);
      float worst = 0, moved = 0;
      for (int i = 0; i < 3; ++i) {
        const float expected = (a[i] + b[i]) / 3.0f;
        worst = std::max(worst, std::fabs(Px(out, x, y)[i] - expected));
        moved = std::max(moved, std::fabs(expected - image.At(tU32(x), tU32(y))[i]));
      }
      EXPECT_FLOAT_EQ(Px(out, x, y)[3], 1.0f);
      ++pixels;
      close += worst < 0.01f;
      error += worst;
      blurredAway += moved > 0.03f;
    }
  // Taps on a texel border may fall either way: nearly every pixel and the mean agree.
  EXPECT_GE(close, pixels * 99 / 100);
  EXPECT_LT(error / pixels, 1e-3);
  EXPECT_GT(blurredAway, 300u);  // the square and the background lie far out of focus
}

}  // namespace
