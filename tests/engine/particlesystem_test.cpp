// The particle system: emission counts and directions, fixed steps and the one-second bound,
// ageing with front/back compaction, the 20,000-slot limit, emitters, and drawing on llvmpipe
// (every one of 20,000 quads lands in its own pixel; axes are not bent by the model matrix).

#include "engine/particlesystem.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/camera.hpp"
#include "engine/editmesh.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/material.hpp"
#include "engine/renderjob.hpp"

namespace {

typedef tParticleSystem::Particle Particle;

// Gives each test its own engine with a headless window, because DrawAndCount needs the global
// graphics object. Tests that only simulate run on the same fixture.
class ParticleTest : public ::testing::Test {
 protected:
  // 200 * 100 = 20,000 pixels, one for each particle slot, which the full-capacity drawing test
  // relies on.
  static const tU32 kWidth = 200, kHeight = 100;
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kWidth, kHeight}, 0);
  }
  void TearDown() override { delete engine; }

  // The live counts are compared first, so the byte comparison covers the same number of slots on
  // both sides and ignores dead ones. The random state is included to catch a run that drew more
  // numbers but ended with equal particles.
  static bool SameParticles(const tParticleSystem& a, const tParticleSystem& b) {
    return a.liveCount == b.liveCount && a.randomState == b.randomState &&
           std::memcmp(a.particles.Data(), b.particles.Data(), sizeof(Particle) * a.liveCount) == 0;
  }
  // Draws the system in an orthographic camera of one unit per pixel (y up) into a fresh
  // target; returns the pixels whose colour is not black.
  tU32 DrawAndCount(tParticleSystem& ps, const tMatrix4x4& world) {
    tTexture2dDx11* target =
        g_graphics->AddTexture2d(kWidth, kHeight, tTexture_RenderTarget, tTexFormat_RGBA8);
    tRenderState& s = g_graphics->FreshRenderState();
    s.renderTargets[0] = target;
    s.depthTarget = nullptr;
    s.viewport = tRect(0, 0, kWidth, kHeight);
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 255));
    // A local copy that ps.material points to while drawing. The pointer must be reset before
    // returning, or the system would keep the address of a dead local.
    tMaterial material = g_lineMaterial;
    material.cullWord = 0;
    ps.material = &material;
    tCamera camera(0, tF32(kWidth), 0, tF32(kHeight), -10, 10);
    camera.Update(kWidth, kHeight);
    tRenderJobQueue queue;
    tParticleSysInst instance(&ps);
    instance.GetRenderJobs(world, 0, queue);
    g_graphics->BeginFrame();
    queue.Render(camera, tPass_All, false);
    tArray<tU32> pixels;
    EXPECT_TRUE(g_graphics->ReadTexture2d(target, pixels));
    g_graphics->EndFrame();
    tU32 n = 0;
    // Masks off the alpha byte: the background was cleared with alpha 255 and would otherwise
    // count as drawn.
    for (tU32 p : pixels) n += (p & 0xFFFFFF) != 0;
    g_graphics->RemoveTexture2d(target);
    ps.material = nullptr;
    return n;
  }

  tEngine* engine = nullptr;
};

// ---- emission and time --------------------------------------------------------------------------

TEST_F(ParticleTest, DefaultsAtHalfASecondHoldFiftyParticlesLaunchedUpwards) {
  tParticleSystem ps;
  ps.Update(0.5f);
  EXPECT_EQ(ps.liveCount, 50u);
  for (tU32 i = 0; i < ps.liveCount; ++i) {
    const Particle& p = ps.particles[i];
    // Life starts at 1 and falls by decay per second, so the age can be recovered: life 0.97 at
    // decay 0.1 means 0.3 s.
    const tF32 age = (1 - p.life) / p.decay;
    EXPECT_NEAR(p.decay, 0.1f, 1e-6f);
    EXPECT_GE(age, 0.0f);
    EXPECT_LE(age, 0.5f + 1e-4f);
    // Launched at speed 1 upwards from the origin, with a sideways spread of at most 1.
    EXPECT_NEAR(p.velocity.y + 9.81f * age, 1.0f, 1e-3f);
    EXPECT_LE(std::fabs(p.velocity.x), 1.0f);
    EXPECT_LE(std::fabs(p.velocity.z), 1.0f);
    // The closed formula for a throw at speed 1: at age 0.3 the height is 0.3 - 0.44 = -0.14. The
    // stepped motion has to agree with it to within 0.001.
    EXPECT_NEAR(p.position.y, age - 0.5f * 9.81f * age * age, 1e-3f);
  }
  EXPECT_FALSE(ps.boundingBox.IsEmpty());
}

TEST_F(ParticleTest, SameTimeChangesNothingAndJumpsSimulateOneSecond) {
  tParticleSystem a, b;
  a.Update(0.3f);
  b.Update(0.3f);
  // No time has passed since the previous call, so neither the particles nor the random state may
  // move.
  a.Update(0.3f);
  EXPECT_TRUE(SameParticles(a, b));
  // A 5 s jump is the same simulation as a 1 s one.
  tParticleSystem jump, second;
  jump.Update(5.0f);
  second.Update(1.0f);
  // 100 emission moments in a second; the float accumulator may leave the last one just short.
  EXPECT_NEAR(tF32(jump.liveCount), 100.0f, 1.0f);
  EXPECT_TRUE(SameParticles(jump, second));
  EXPECT_EQ(jump.lastTime, 5.0f);
  // Going back only moves the last time; the next update continues from there.
  const tU32 live = jump.liveCount;
  jump.Update(2.0f);
  EXPECT_EQ(jump.liveCount, live);
  EXPECT_EQ(jump.lastTime, 2.0f);
  // Half a second after the moved-back time adds 50 particles at 100 per second. Had the last time
  // stayed at 5, this call would add none. Nothing dies meanwhile, as a decay of 0.1 lasts ten
  // seconds.
  jump.Update(2.5f);
  EXPECT_NEAR(tF32(jump.liveCount), tF32(live) + 50.0f, 1.0f);
}

TEST_F(ParticleTest, SameParametersAndTimesGiveTheSameParticles) {
  tEditMesh mesh;
  // The last corner leaves the plane, so the two triangles differ in normal and in area (0.5 and
  // about 0.87).
  const tVector3 corners[4] = {tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 1, 0),
                               tVector3(0, 1, 1)};
  tU32 w[4];
  for (int k = 0; k < 4; ++k)
    w[k] = mesh.AddVertex(corners[k], tVector3(0, 0, 1), tVector2(0, 0), tColor());
  mesh.AddTriangle(w[0], w[1], w[2], nullptr);
  mesh.AddTriangle(w[0], w[2], w[3], nullptr);
  mesh.UpdateNormals(false);
  struct Case {
    tEditMesh* mesh;
    tU32 mode;
    tF32 randomization, stretch;
  } cases[] = {
      {nullptr, 0, 0, 0}, {&mesh, 0, 0.5f, 0}, {&mesh, 1, 0.25f, 0.1f}, {nullptr, 0, 1, 0}};
  // Covers a repeated time, a step back from 1.2 to 0.9 and a jump of 1.1 s that is cut to one
  // second. At 300 per second that makes about 360 + 300 particles.
  const tF32 times[] = {0.1f, 0.45f, 0.45f, 1.2f, 0.9f, 2.0f};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " r " << c.randomization);
    tParticleSystem a, b;
    // a runs through completely before b starts, so random numbers drawn from a source shared by
    // both systems would show up as a difference.
    for (tParticleSystem* ps : {&a, &b}) {
      ps->SetEmitter(c.mesh, c.mode);
      ps->randomization = c.randomization;
      ps->stretch = c.stretch;
      ps->frequency = 300;
      for (tF32 t : times) ps->Update(t);
    }
    EXPECT_GT(a.liveCount, 300u);
    EXPECT_TRUE(SameParticles(a, b));
  }
}

TEST_F(ParticleTest, AParticleLivesItsLifeTimeAndIsRemovedInTheNextStep) {
  tParticleSystem ps;
  ps.lifeTime = 1;
  ps.frequency = 1;
  ps.gravity = tVector3(0, 0, 0);
  const tF32 step = 1.0f / 30.0f;
  tF32 born = -1, died = -1;
  // 120 steps are four seconds, enough for a birth after about one second and a life of one more;
  // the bound stops the loop if the particle never dies.
  for (int i = 1; i <= 120 && died < 0; ++i) {
    const tF32 t = tF32(i) * step;
    ps.Update(t);
    if (born < 0 && ps.liveCount == 1) {
      // With a life time of 1 the decay is 1 per second, so the life already lost equals the age
      // in seconds.
      born = t - (1 - ps.particles[0].life);  // its emission moment
      // Stops further births. A second particle would otherwise appear about when the first dies,
      // and the live count might not reach zero.
      ps.frequency = 0;
    }
    if (born >= 0 && ps.liveCount == 0) {
      died = t;
      EXPECT_GE(died - born, 1.0f - 1e-4f);
      // Death is noticed on a step, so removal may come up to one step of 1/30 s after the life
      // has run out.
      EXPECT_LE(died - born, 1.0f + step + 1e-4f);
    }
  }
  // Both start at -1. Without these two checks a run in which nothing was born or died would pass,
  // as the checks in the loop would be skipped.
  EXPECT_GT(born, 0.0f);
  EXPECT_GT(died, 0.0f);
}

TEST_F(ParticleTest, LifeTimeZeroOrNegativeDecaysOnePerSecond) {
  // A plain 1 / lifeTime would be infinite for 0, negative for -3, which makes life grow, and not
  // a number for the last case. All three must fall back to a decay of 1.
  for (tF32 life : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(life);
    tParticleSystem ps;
    ps.lifeTime = life;
    ps.Update(0.1f);
    ASSERT_GT(ps.liveCount, 0u);
    for (tU32 i = 0; i < ps.liveCount; ++i) EXPECT_EQ(ps.particles[i].decay, 1.0f);
  }
}

TEST_F(ParticleTest, TheTwentyThousandSlotsHoldAtAnyRate) {
  const tF32 inf = std::numeric_limits<float>::infinity();
  struct Case {
    tF32 frequency;
    tU32 wantLive;
  } cases[] = {{100000, 20000}, {1e9f, 20000}, {3.4e38f, 20000}, {inf, 0}, {-5, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frequency);
    tParticleSystem ps;
    ps.lifeTime = 100;
    ps.frequency = c.frequency;
    ps.Update(1.0f);
    EXPECT_EQ(ps.liveCount, c.wantLive);
    // Only a positive, finite rate has a usable period 1 / frequency. Less than one period may be
    // left over, or a backlog would burst out once slots become free.
    if (c.frequency > 0 && c.frequency < inf) {
      // The emission time runs down while full.
      EXPECT_LT(ps.emissionAccumulator, 1 / c.frequency);
      const tU32 state = ps.randomState;
      ps.Update(1.5f);
      EXPECT_EQ(ps.liveCount, tParticleSystem::kMaxParticles);
      EXPECT_EQ(ps.randomState, state);  // no particle was made
    }
  }
}

// ---- ageing and compaction ----------------------------------------------------------------------

TEST_F(ParticleTest, DeadParticlesAreReplacedFromTheBack) {
  // 'a'.. survive one step of 0.1 s (life 1), 'D' die (life 0.05); letters are size factors.
  struct Case {
    // Slot order before and after one step. For "aDbDc", c from the back fills the hole in slot 1
    // and the D now at the back is dropped, giving "acb". For "aDbcD" the dead one at the back
    // goes first, so that c and not D is moved, again giving "acb".
    const char* before;
    const char* after;
  } cases[] = {{"abc", "abc"},   {"DDD", ""},      {"Dab", "ba"},   {"abD", "ab"},
               {"aDbDc", "acb"}, {"DDa", "a"},     {"aDDD", "a"},   {"D", ""},
               {"", ""},         {"aDbcD", "acb"}, {"DabcD", "cab"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    tParticleSystem ps;
    // No births, so the result holds nothing but the survivors of the hand-filled slots.
    ps.frequency = 0;
    ps.gravity = tVector3(0, 0, 0);
    ps.liveCount = tU32(std::strlen(c.before));
    for (tU32 i = 0; i < ps.liveCount; ++i) {
      Particle& p = ps.particles[i];
      p = Particle{};
      p.decay = 1;
      // With decay 1, a step of 0.1 s takes 0.05 below zero and 1 down to 0.9.
      p.life = c.before[i] == 'D' ? 0.05f : 1.0f;
      // The letter travels as its character code, which a float holds exactly, so the cast back
      // below recovers it.
      p.sizeFactor = tF32(c.before[i]);
    }
    ps.Update(0.1f);
    std::string got;
    for (tU32 i = 0; i < ps.liveCount; ++i) {
      got += char(ps.particles[i].sizeFactor);
      // A particle moved into a hole and then aged again would show 0.8; one moved without ageing
      // would show 1.
      EXPECT_NEAR(ps.particles[i].life, 0.9f, 1e-6f);  // aged exactly once
    }
    EXPECT_EQ(got, c.after);
  }
}

// ---- emitters -----------------------------------------------------------------------------------

TEST_F(ParticleTest, WedgesAreChosenEquallyAndLaunchAlongTheirNormals) {
  tEditMesh mesh;
  std::vector<tVector3> normals;
  for (int i = 0; i < 10; ++i) {
    const tF32 a = tF32(i) * 0.6f;
    normals.push_back(tVector3(std::cos(a), std::sin(a), 0.5f).Normalized());
    // The x position encodes the wedge number. The normal is stored three times too long, so the
    // velocity checks also show that its length does not scale the launch speed: 2, not 6.
    mesh.AddVertex(tVector3(tF32(i), 0, 0), normals.back() * 3.0f, tVector2(0, 0), tColor());
  }
  tParticleSystem ps;
  ps.SetEmitter(&mesh, tParticleSystem::kEmitWedges);
  EXPECT_EQ(ps.emitterTable.count, 10u);
  // Wedges weigh 1 each, so the total is their number; for faces it is the summed area.
  EXPECT_EQ(ps.emitterTotal, 10.0f);
  // Without gravity the velocity stays constant, and position - velocity * age leads back to the
  // launch point.
  ps.gravity = tVector3(0, 0, 0);
  ps.lifeTime = 100;
  ps.frequency = 10000;
  ps.velocity = 2;
  ps.Update(1.0f);
  ASSERT_EQ(ps.liveCount, 10000u);
  std::vector<int> picks(10, 0);
  for (tU32 i = 0; i < ps.liveCount; ++i) {
    const Particle& p = ps.particles[i];
    const tF32 age = (1 - p.life) / p.decay;
    const tVector3 start = p.position - p.velocity * age;
    const int w = int(std::lround(start.x));
    ASSERT_GE(w, 0);
    ASSERT_LT(w, 10);
    ++picks[w];
    EXPECT_NEAR(p.velocity.x, normals[w].x * 2, 1e-4f);
    EXPECT_NEAR(p.velocity.y, normals[w].y * 2, 1e-4f);
    EXPECT_NEAR(p.velocity.z, normals[w].z * 2, 1e-4f);
  }
  // 10,000 picks at a chance of 1 in 10 have a standard deviation of 30, so 150 allows five of
  // them.
  for (int n : picks) EXPECT_NEAR(n, 1000, 150);
}

TEST_F(ParticleTest, FacesAreChosenByArea) {
  // Two triangles side by side in z = 0, the second three times the area of the first.
  tEditMesh mesh;
  // Legs of 1 and 1 give area 0.5, legs of 3 and 1 give 1.5. The total is 2, and the second
  // triangle should receive 1.5 / 2 = 0.75 of the particles.
  const tVector3 p[6] = {tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(0, 1, 0),
                         tVector3(2, 0, 0), tVector3(5, 0, 0), tVector3(2, 1, 0)};
  tU32 w[6];
  for (int k = 0; k < 6; ++k)
    w[k] = mesh.AddVertex(p[k], tVector3(0, 0, 1), tVector2(0, 0), tColor());
  mesh.AddTriangle(w[0], w[2], w[1], nullptr);
  mesh.AddTriangle(w[3], w[5], w[4], nullptr);
  mesh.UpdateNormals(false);
  tParticleSystem ps;
  ps.SetEmitter(&mesh, tParticleSystem::kEmitFaces);
  EXPECT_FLOAT_EQ(ps.emitterTotal, 2.0f);
  ps.gravity = tVector3(0, 0, 0);
  ps.lifeTime = 100;
  ps.frequency = 8000;
  ps.Update(1.0f);
  ASSERT_GE(ps.liveCount, 7999u);
  tU32 second = 0;
  for (tU32 i = 0; i < ps.liveCount; ++i) {
    const Particle& q = ps.particles[i];
    const tF32 age = (1 - q.life) / q.decay;
    const tVector3 start = q.position - q.velocity * age;
    EXPECT_NEAR(start.z, 0.0f, 1e-4f);
    // The absolute value is taken because the winding decides to which side of z = 0 the normal
    // points.
    EXPECT_NEAR(std::fabs(q.velocity.z), 1.0f, 1e-4f);  // along the face normal
    // The first triangle ends at x = 1 and the second begins at x = 2, so the launch point tells
    // them apart. The margin covers rounding from tracing back.
    second += start.x >= 2.0f - 1e-4f;
  }
  EXPECT_NEAR(tF32(second) / tF32(ps.liveCount), 0.75f, 0.03f);
}

TEST_F(ParticleTest, UnknownModesAndEmptyMeshesEmitLikeNoEmitter) {
  tEditMesh mesh;
  // One wedge away from the origin and no faces: if an unknown mode used this mesh after all, the
  // particles would start at (3, 3, 3) and differ from the plain system.
  mesh.AddVertex(tVector3(3, 3, 3), tVector3(1, 0, 0), tVector2(0, 0), tColor());
  tEditMesh empty;
  struct Case {
    tEditMesh* mesh;
    tU32 mode;
  } cases[] = {{&mesh, 2}, {&mesh, 77}, {&empty, 0}, {&empty, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    tParticleSystem plain, other;
    other.SetEmitter(c.mesh, c.mode);
    EXPECT_EQ(other.emitterTable.count, 0u);
    plain.Update(0.7f);
    other.Update(0.7f);
    // The random state is compared as well, so the fallback must draw exactly as many numbers as a
    // system without an emitter.
    EXPECT_TRUE(SameParticles(plain, other));
  }
}

// ---- drawing ------------------------------------------------------------------------------------

TEST_F(ParticleTest, TwentyThousandParticlesAreAllDrawn) {
  tParticleSystem ps;
  ps.liveCount = tParticleSystem::kMaxParticles;
  for (tU32 i = 0; i < ps.liveCount; ++i) {
    Particle& p = ps.particles[i];
    p = Particle{};
    // Slots are filled by hand, row by row, onto pixel centres: i = 201 lands at (1.5, 1.5).
    p.position = tVector3(tF32(i % kWidth) + 0.5f, tF32(i / kWidth) + 0.5f, 0);
    p.life = 0.5f;  // full size and opaque without tables
    p.decay = 1;
    p.sizeFactor = 0.45f;  // a diamond inside its own pixel that covers the centre
  }
  // With one pixel per particle no quad can hide another, so a single lost quad lowers the count
  // to 19,999.
  EXPECT_EQ(DrawAndCount(ps, tMatrix4x4()), kWidth * kHeight);
  // When the last particle dies nothing is drawn.
  ps.liveCount = 0;
  EXPECT_EQ(DrawAndCount(ps, tMatrix4x4()), 0u);
}

TEST_F(ParticleTest, ModelTranslationDoesNotBendTheQuadAxes) {
  tParticleSystem ps;
  ps.liveCount = 1;
  Particle& p = ps.particles[0];
  p = Particle{};
  p.position = tVector3(50.5f, 50.5f, 0);
  p.life = 0.5f;
  p.decay = 1;
  p.sizeFactor = 8;  // a diamond of half-diagonal 8: about 128 pixels
  const tU32 plain = DrawAndCount(ps, tMatrix4x4());
  // The area is 2 * 8 * 8 = 128; the margin allows for pixels cut by the slanted edges.
  EXPECT_NEAR(tF32(plain), 128.0f, 16.0f);
  tMatrix4x4 moved;
  // A whole-pixel shift to (90.5, 80.5) keeps the diamond inside the target and its edges on the
  // same pixel pattern, so the counts must match exactly. Adding the translation to the quad axes
  // would change its shape.
  moved.Translate(tVector3(40, 30, 0));
  EXPECT_EQ(DrawAndCount(ps, moved), plain);
}

}  // namespace
