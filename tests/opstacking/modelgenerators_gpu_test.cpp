// The bitmap-driven model scatterers (Heightfield, Tunnel, Spherefield) over bitmaps read back
// from the device, and Particles over the engine's particle system, on llvmpipe.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/modelops.hpp"
#include "opstacking/op.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"

namespace {

class tUnitBox : public tIRenderable {
 public:
  void GetRenderJobs(const tMatrix4x4&, tF32, tRenderJobQueue&) override {}
  tAABB GetBoundingBox() override { return tAABB(tVector3(-1, -1, -1), tVector3(1, 1, 1)); }
};

tU32 Grey(tU32 r, tU32 g, tU32 b) { return (11 * r + 16 * g + 5 * b) >> 5; }
tU32 Pack(tU32 r, tU32 g, tU32 b) { return r | g << 8 | b << 16 | 255u << 24; }

class ModelGeneratorsGpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
    input.AddRenderable(&box, tMatrix4x4());
  }
  void TearDown() override {
    for (tIOpResult* r : owned) delete r;
    delete engine;
  }

  // A bitmap result of w x h holding pixels (packed RGBA8, rows top to bottom).
  tIOpResult* Bitmap(tU32 w, tU32 h, const std::vector<tU32>& pixels) {
    owned.push_back(nullptr);
    tBmpOpResult* r = tBmpOpResult::GetOrCreate(&owned.back(), w, h);
    g_graphics->UpdateTexture2d(r->texture, pixels.data());
    return r;
  }
  tModelOpResult* Run(tIOpResult** slot) { return static_cast<tModelOpResult*>(*slot); }

  // Every entry is a copy of the input and nothing else.
  void ExpectCopiesOfInput(const tModelOpResult* r) {
    for (tU32 i = 0; i < r->entries.count; i++) {
      ASSERT_EQ(r->entries[i].child, &input) << i;
      ASSERT_EQ(r->entries[i].renderable, nullptr) << i;
    }
  }

  tEngine* engine = nullptr;
  tUnitBox box;
  tModelOpResult input;
  std::vector<tIOpResult*> owned;
};

tVector3 Row(const tMatrix4x4& m, tU32 i) {
  return tVector3(m.m[i * 4], m.m[i * 4 + 1], m.m[i * 4 + 2]);
}
tVector3 Translation(const tModelOpResult* r, tU32 i) {
  return r->entries[i].transform.GetTranslation();
}

TEST_F(ModelGeneratorsGpuTest, HeightfieldLiftsOneCopyPerPixelInReadingOrder) {
  // 1 x 1 white, "Height" 1: one copy at (0.5 gx, 255, -0.5 gy).
  tIOpResult* slot = nullptr;
  tModelHeightfieldOp_Exec(&slot, tVector2(2, 3), 1, Bitmap(1, 1, {Pack(255, 255, 255)}), &input);
  tModelOpResult* r = Run(&slot);
  ASSERT_EQ(r->entries.count, 1u);
  ExpectCopiesOfInput(r);
  ExpectVec3(Translation(r, 0), tVector3(1, 255, -1.5f), 1e-5f);
  ExpectVec3(Row(r->entries[0].transform, 0), tVector3(1, 0, 0), 0);

  r->raytraceData.pending = false;
  // 4 x 2: copy i is pixel i, k = i % 4 and j = i / 4, its grey times "Height".
  std::vector<tU32> pixels;
  for (tU32 i = 0; i < 8; i++) pixels.push_back(Pack(30 * i, 255 - 20 * i, 7 * i));
  tModelHeightfieldOp_Exec(&slot, tVector2(0.5f, 2), 0.25f, Bitmap(4, 2, pixels), &input);
  ASSERT_EQ(Run(&slot), r);  // the same result, refilled
  ASSERT_EQ(r->entries.count, 8u);
  ExpectCopiesOfInput(r);
  for (tU32 i = 0; i < 8; i++) {
    const tF32 k = tF32(i % 4), j = tF32(i / 4);
    const tF32 g = tF32(Grey(30 * i, 255 - 20 * i, 7 * i));
    SCOPED_TRACE(i);
    ExpectVec3(Translation(r, i), tVector3(-(k - 2) * 0.5f, g * 0.25f, (j - 1) * 2), 1e-4f);
  }
  EXPECT_EQ(r->renderableCount, 8u);
  EXPECT_TRUE(r->raytraceData.pending);  // marked again after the first run's mark was taken

  // A bitmap without texture places nothing and still leaves the result.
  owned.push_back(new tBmpOpResult());
  tModelHeightfieldOp_Exec(&slot, tVector2(1, 1), 1, owned.back(), &input);
  ASSERT_EQ(Run(&slot), r);
  EXPECT_EQ(r->entries.count, 0u);
  delete slot;
}

TEST_F(ModelGeneratorsGpuTest, HeightfieldOver4096SquaredHoldsOneMatrixPerPixelAndStopsThere) {
  const tU32 n = 4096;
  std::vector<tU32> pixels(size_t(n) * n);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = Pack(tU32(i % 251), 0, 0);
  tIOpResult* slot = nullptr;
  const tU32 inputEntries = input.entries.count;
  tModelHeightfieldOp_Exec(&slot, tVector2(1, 1), 1, Bitmap(n, n, pixels), &input);
  tModelOpResult* r = Run(&slot);
  ASSERT_EQ(r->entries.count, 16777216u);
  // Reserved once: the entries are all there is per copy, no doubling slack.
  EXPECT_EQ(r->entries.capacity, 16777216u);
  ExpectCopiesOfInput(r);
  EXPECT_EQ(input.entries.count, inputEntries);  // the input's scene is shared, not copied
  EXPECT_EQ(r->renderableCount, 16777216u);
  const tU32 last = n * n - 1;
  ExpectVec3(Translation(r, last),
             tVector3(-(4095.0f - 2048), tF32(Grey(last % 251, 0, 0)), 4095.0f - 2048), 0);

  // One column more is more than one array of entries is allowed to hold at this size: the
  // first 16,777,216 pixels in reading order, and a line that says so.
  pixels.resize(size_t(n + 1) * n);
  for (size_t i = 0; i < pixels.size(); i++) pixels[i] = Pack(tU32(i % 251), 0, 0);
  tLogCapture log;
  tModelHeightfieldOp_Exec(&slot, tVector2(1, 1), 1, Bitmap(n + 1, n, pixels), &input);
  ASSERT_EQ(r->entries.count, kMaxScatterCopies);
  EXPECT_EQ(log.Count("Heightfield: 16781312 copies cut at 16777216"), 1) << log.Text();
  const tF32 k = tF32(last % (n + 1)), j = tF32(last / (n + 1));
  ExpectVec3(Translation(r, last), tVector3(-(k - 2048.5f), tF32(Grey(last % 251, 0, 0)), j - 2048),
             0);
  delete slot;
}

TEST_F(ModelGeneratorsGpuTest, TunnelTurnsRingsAboutYAndScalesByGrey) {
  // 8 x 2, amplitude 0: ring k of both rows at k 2 pi / 8; pixel 3 black.
  const tU32 w = 8, h = 2;
  std::vector<tU32> pixels(w * h, Pack(128, 128, 128));  // grey 128: scale 0.5
  pixels[3] = Pack(0, 0, 0);
  const tF32 radius = 3, height = 1.5f;
  tIOpResult* slot = nullptr;
  tModelTunnelOp_Exec(&slot, height, radius, 0, 2, 0.25f, Bitmap(w, h, pixels), &input);
  tModelOpResult* r = Run(&slot);
  ASSERT_EQ(r->entries.count, w * h);
  ExpectCopiesOfInput(r);
  // The turning sense about Y, from the quarter turn: +z or -z.
  const tF32 sense = Translation(r, 2).z > 0 ? 1.0f : -1.0f;
  EXPECT_NEAR(tAbs(Translation(r, 2).z), radius, 1e-5f);
  for (tU32 j = 0; j < h; j++) {
    for (tU32 k = 0; k < w; k++) {
      SCOPED_TRACE(testing::Message() << "row " << j << " ring " << k);
      const tU32 i = j * w + k;
      const tF32 a = tF32(k) * 6.2831855f / tF32(w);
      const tVector3 p = Translation(r, i);
      ExpectVec3(
          p, tVector3(radius * std::cos(a), (tF32(j) - 1) * height, sense * radius * std::sin(a)),
          1e-5f);
      const tF32 s = i == 3 ? 0.0f : 0.5f;
      for (tU32 row = 0; row < 3; row++)
        EXPECT_NEAR(Row(r->entries[i].transform, row).Length(), s, 1e-6f) << row;
    }
  }

  // Amplitude 0.5, frequency 2, time 0.25: row j twisted by sin(j / 2 x 2 + 0.25) x 0.5.
  tModelTunnelOp_Exec(&slot, height, radius, 0.5f, 2, 0.25f, Bitmap(w, h, pixels), &input);
  ASSERT_EQ(r->entries.count, w * h);
  for (tU32 j = 0; j < h; j++) {
    const tF32 twist = std::sin(tF32(j) + 0.25f) * 0.5f;
    for (tU32 k = 0; k < w; k += 3) {
      const tF32 a = tF32(k) * 6.2831855f / tF32(w) + twist;
      SCOPED_TRACE(testing::Message() << "row " << j << " ring " << k);
      ExpectVec3(
          Translation(r, j * w + k),
          tVector3(radius * std::cos(a), (tF32(j) - 1) * height, sense * radius * std::sin(a)),
          1e-5f);
    }
  }
  delete slot;
}

TEST_F(ModelGeneratorsGpuTest, SpherefieldFillsLatitudeRingsFromTheFirstPixels) {
  tIOpResult* slot = nullptr;
  const tF32 scaling[3] = {1, 0, 0};
  const tF32 radius = 10;
  // Height 1: its only ring has sin 0 = 0.
  tModelSpherefieldOp_Exec(&slot, radius, scaling, Bitmap(8, 1, std::vector<tU32>(8, ~0u)), &input);
  tModelOpResult* r = Run(&slot);
  EXPECT_EQ(r->entries.count, 0u);

  // 8 x 4: rings of floor(8 sin(j pi / 4)) = 0, 5, 8, 5 copies, greys running over the pixels.
  std::vector<tU32> pixels;
  for (tU32 i = 0; i < 32; i++) pixels.push_back(Pack(8 * i, 8 * i, 8 * i));
  tModelSpherefieldOp_Exec(&slot, radius, scaling, Bitmap(8, 4, pixels), &input);
  const tU32 rings[4] = {0, 5, 8, 5};
  ASSERT_EQ(r->entries.count, 18u);
  ExpectCopiesOfInput(r);
  tU32 i = 0;
  for (tU32 j = 0; j < 4; j++) {
    const tF32 theta = tF32(j) * 3.14159265f / 4;
    tVector3 first;
    for (tU32 k = 0; k < rings[j]; k++, i++) {
      SCOPED_TRACE(testing::Message() << "ring " << j << " copy " << k);
      const tVector3 p = Translation(r, i);
      EXPECT_NEAR(p.Length(), radius, 1e-4f);
      EXPECT_NEAR(p.x, radius * std::cos(theta), 1e-4f);  // the latitude, poles on X
      // Spread evenly about X: copy k is k 2 pi / n from the ring's first copy.
      const tVector3 yz(0, p.y, p.z);
      if (k == 0) first = yz;
      EXPECT_NEAR(tVector3::Dot(yz, first),
                  first.Length() * first.Length() * std::cos(tF32(k) * 6.2831855f / rings[j]),
                  1e-3f);
      // Stretched along its own x by 1 + grey / 256 of pixel i, not of row j.
      const tF32 g = tF32(Grey(8 * i, 8 * i, 8 * i)) / 256;
      EXPECT_NEAR(Row(r->entries[i].transform, 0).Length(), 1 + g, 1e-5f);
      EXPECT_NEAR(Row(r->entries[i].transform, 1).Length(), 1, 1e-5f);
    }
  }
  delete slot;
}

// Particles over operators: the emitter mesh, the three paths and the material are operators
// holding results the test sets up; whether a path "changed in this update" is its mark.
class ParticlesGpuTest : public ModelGeneratorsGpuTest {
 protected:
  void SetUp() override {
    ModelGeneratorsGpuTest::SetUp();
    tMeshOpResult* m = new tMeshOpResult();
    const tVector3 up(0, 1, 0);
    const tU32 w0 = m->AddVertex(tVector3(0, 0, 0), up, tVector2(0, 0), tColor());
    const tU32 w1 = m->AddVertex(tVector3(0, 0, 1), up, tVector2(0, 1), tColor());
    const tU32 w2 = m->AddVertex(tVector3(1, 0, 1), up, tVector2(1, 1), tColor());
    m->AddTriangle(w0, w1, w2, nullptr);
    m->UpdateBoundingBox();
    mesh.result = m;
    material.result = new tMatOpResult();
    for (tOp* p : {&sizeA, &sizeB, &colour}) p->result = new tPathOpResult();
  }
  void TearDown() override {
    // The results go before the device they may hold resources of.
    for (tOp* p : {&mesh, &material, &sizeA, &sizeB, &colour}) {
      delete p->result;
      p->result = nullptr;
    }
    ModelGeneratorsGpuTest::TearDown();
  }
  static tPathOpResult& PathOf(tOp& op) { return *static_cast<tPathOpResult*>(op.result); }

  tModelParticleOpResult* Run(tIOpResult** slot, tF32 time, tOp* size, tOp* col, tOp* rot, tOp* mat,
                              tOp* in = nullptr) {
    tModelParticlesOp_Exec(slot, time, 50, 0.25f, 2, 3, 0.5f, 9.5f, 1, &mesh, size, col, rot, mat,
                           in ? 1 : 0, in);
    return static_cast<tModelParticleOpResult*>(*slot);
  }

  tOp mesh{FindOpDescriptor("Mesh", "Cube")};
  tOp material{FindOpDescriptor("Misc", "Material")};
  tOp sizeA{FindOpDescriptor("Misc", "Path")};
  tOp sizeB{FindOpDescriptor("Misc", "Path")};
  tOp colour{FindOpDescriptor("Misc", "Path")};
};

TEST_F(ParticlesGpuTest, WritesItsFieldsAndAddsTheInstance) {
  tIOpResult* slot = nullptr;
  tModelParticleOpResult* r = Run(&slot, 0.5f, nullptr, nullptr, nullptr, &material);
  tParticleSystem& ps = r->particles;
  EXPECT_EQ(ps.frequency, 50);
  EXPECT_EQ(ps.randomization, 0.25f);
  EXPECT_EQ(ps.lifeTime, 2);
  EXPECT_EQ(ps.velocity, 3);
  EXPECT_EQ(ps.stretch, 0.5f);
  ExpectVec3(ps.gravity, tVector3(0, -9.5f, 0), 0);
  EXPECT_EQ(ps.emitterMesh, static_cast<tMeshOpResult*>(mesh.result));
  EXPECT_EQ(ps.emitterMode, 1u);
  EXPECT_EQ(ps.emitterTable.count, 3u);  // the triangle's three wedges
  EXPECT_EQ(ps.material, static_cast<tMatOpResult*>(material.result));
  EXPECT_EQ(ps.lastTime, 0.5f);
  EXPECT_GT(ps.liveCount, 0u);
  EXPECT_EQ(r->particleInst.particleSystem, &ps);
  ASSERT_EQ(r->entries.count, 1u);
  EXPECT_EQ(r->entries[0].renderable, &r->particleInst);
  ExpectVec3(Row(r->entries[0].transform, 0), tVector3(1, 0, 0), 0);
  ExpectVec3(r->entries[0].transform.GetTranslation(), tVector3(0, 0, 0), 0);

  // With a model input: its scene under the identity, then the particles; a later time
  // advances the same system. An enum value a project file may hold falls back to Faces.
  tOp model{FindOpDescriptor("Model", "Transform")};
  model.result = new tModelOpResult();
  static_cast<tModelOpResult*>(model.result)->AddRenderable(&box, tMatrix4x4());
  tModelParticlesOp_Exec(&slot, 0.75f, 50, 0.25f, 2, 3, 0.5f, 9.5f, 7, &mesh, nullptr, nullptr,
                         nullptr, nullptr, 1, &model);
  ASSERT_EQ(static_cast<tModelParticleOpResult*>(slot), r);
  ASSERT_EQ(r->entries.count, 2u);
  EXPECT_EQ(r->entries[0].child, static_cast<tModelOpResult*>(model.result));
  EXPECT_EQ(r->entries[1].renderable, &r->particleInst);
  EXPECT_EQ(ps.emitterMode, 0u);
  EXPECT_EQ(ps.material, nullptr);
  EXPECT_EQ(ps.lastTime, 0.75f);
  delete slot;
}

TEST_F(ParticlesGpuTest, SamplersFollowTheirPathsOnlyWhenTheseChange) {
  PathOf(sizeA).channels[0].AddKey(0, 1, tPATH_LINEAR);
  PathOf(sizeA).channels[0].AddKey(2, 3, tPATH_LINEAR);
  PathOf(colour).channels[1].AddKey(4, 200, tPATH_LINEAR);
  sizeA.changed = 1;
  colour.changed = 1;
  tIOpResult* slot = nullptr;
  tModelParticleOpResult* r = Run(&slot, 0.1f, &sizeA, &colour, nullptr, nullptr);
  tParticleSystem& ps = r->particles;
  // 25 rows per time unit from 0 to the path's end.
  ASSERT_EQ(ps.sizeTable.rows.count, 51u);
  EXPECT_EQ(ps.sizeTable.rate, 25);
  EXPECT_NEAR(ps.sizeTable.rows[25].time, 1, 1e-5f);
  EXPECT_NEAR(ps.sizeTable.rows[25].values[0], 2, 1e-5f);
  EXPECT_EQ(ps.colourTable.rows.count, 101u);
  EXPECT_NEAR(ps.colourTable.Lookup(4)[1], 200, 1e-4f);
  EXPECT_EQ(ps.rotationTable.rows.count, 0u);  // unlinked

  // Unchanged "Size" keeps the old samples though its keys moved; a changed one is sampled
  // anew after this run's advance, so it shows from the next update on.
  sizeA.changed = 0;
  colour.changed = 0;
  PathOf(sizeA).channels[0].AddKey(4, 9, tPATH_LINEAR);
  Run(&slot, 0.2f, &sizeA, &colour, nullptr, nullptr);
  EXPECT_EQ(ps.sizeTable.rows.count, 51u);
  EXPECT_NEAR(ps.sizeTable.rows[50].values[0], 3, 1e-5f);
  sizeA.changed = 1;
  Run(&slot, 0.3f, &sizeA, &colour, nullptr, nullptr);
  EXPECT_EQ(ps.lastTime, 0.3f);
  ASSERT_EQ(ps.sizeTable.rows.count, 101u);
  EXPECT_NEAR(ps.sizeTable.rows[100].values[0], 9, 1e-5f);
  EXPECT_EQ(ps.colourTable.rows.count, 101u);

  // Another path operator in the link is sampled though unchanged; a link that is gone
  // leaves the default curve, as a reloaded project would have.
  sizeA.changed = 0;
  sizeB.changed = 0;
  PathOf(sizeB).channels[0].AddKey(1, 5, tPATH_LINEAR);
  Run(&slot, 0.4f, &sizeB, &colour, nullptr, nullptr);
  ASSERT_EQ(ps.sizeTable.rows.count, 26u);
  EXPECT_NEAR(ps.sizeTable.rows[25].values[0], 5, 1e-5f);
  Run(&slot, 0.5f, nullptr, &colour, nullptr, nullptr);
  EXPECT_EQ(ps.sizeTable.rows.count, 0u);
  EXPECT_EQ(ps.colourTable.rows.count, 101u);

  // A path operator without result samples an empty path: two rows of zeros.
  tOp empty{FindOpDescriptor("Misc", "Path")};
  empty.changed = 1;
  Run(&slot, 0.6f, &empty, &colour, nullptr, nullptr);
  ASSERT_EQ(ps.sizeTable.rows.count, 2u);
  EXPECT_EQ(ps.sizeTable.rows[1].values[0], 0);
  delete slot;
}

TEST(ModelGenerators, TableEntriesNameTheExecs) {
  ExpectTableEntry<&tModelHeightfieldOp_Exec>("Model", "Heightfield");
  ExpectTableEntry<&tModelTunnelOp_Exec>("Model", "Tunnel");
  ExpectTableEntry<&tModelSpherefieldOp_Exec>("Model", "Spherefield");
  ExpectTableEntry<&tModelParticlesOp_Exec>("Model", "Particles");
}

}  // namespace
