/*
 * Drives the swarm particle operator through its exec function in a headless engine and compares
 * what comes back with a CPU reference, with geometry or with earlier calls. The operator's result
 * lives in one slot that successive calls update, so the order of the times passed decides what
 * happens: a later time runs a pass, the same time or NaN runs none, and an earlier one restarts.
 * A call shows the particles as they were before its own pass, so a pass is judged from the call
 * after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "modules/swarmparticles/sparticles_ops.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmo.hpp"
#include "tests/modules/swarm/swarm_fixture.hpp"
#include "tests/modules/swarmparticles/sparticles_reference.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// The operator's defaults.
tSwarmParticleParams Defaults() {
  // The values are bound by position, and Call names them in the same order: perception radius 10,
  // vision 300 degrees, wall distance 5, entity distance 2, agility 1, acceleration 3. The worked
  // numbers in the tests below rest on these, so a changed default shifts what they expect.
  return tSwarmParticleParams{0,     1,     10,   300,  5,   2, 1, 3,
                              0.95f, 0.95f, 1.8f, 0.3f, 100, 4, 1, 10000};
}

tSwarmParticleParams AtTime(tSwarmParticleParams p, tF32 t) {
  p.time = t;
  return p;
}

// Copies a buffer through its staging copy into CPU words. A null buffer gives an empty vector,
// which lets Inputs read obstacle and habitat buffers that a setup without those meshes may not
// have.
std::vector<tU32> ReadWords(tBufferDx11* b) {
  std::vector<tU32> out;
  if (!b) return out;
  out.resize(b->elementCount * b->stride / 4);
  g_graphics->CopyBufferToStaging(b);
  g_graphics->ReadBuffer(b, tU32(out.size() * 4), out.data());
  return out;
}

// Owns the engine, a spawn plane and the result slot for one test. Tests keep the pointer from
// Call across later calls, which relies on the operator updating the object in the slot in place;
// once the slot is deleted, that pointer is dead.
class SwarmParticlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{16, 16}, 0);
    tMeshPlaneOp_Exec(&plane, tVector2(20, 20), tPoint(4, 4), nullptr);
  }
  // The results go before the engine, so the engine they were made under still exists while they
  // are destroyed.
  void TearDown() override {
    delete slot;
    delete plane;
    delete sphere;
    delete engine;
  }
  tSwarmParticleOpResult* Call(const tSwarmParticleParams& p, tIOpResult* initial,
                               tIOpResult* obstacle = nullptr, tIOpResult* habitat = nullptr,
                               std::vector<tIOpResult*> inputs = {}) {
    // An empty list stands for the fixture's own model. A test that wants no instances has to pass
    // an empty model, as ZeroParticlesTouchNoBuffer does.
    if (inputs.empty()) inputs.push_back(&model.model);
    tIOpResult* in[8] = {};
    for (size_t i = 0; i < inputs.size() && i < 8; i++) in[i] = inputs[i];
    tSwarmParticleOpResult_Exec(&slot, p.time, p.inputWeight, p.perceptionRadius, p.visionDegrees,
                                p.wallDistance, p.entityDistance, p.agility, p.acceleration,
                                p.velocityDamp, p.rotationDamp, p.habitatMaxHeightDiff, p.variation,
                                p.particleCount, p.groupSize, p.seed, p.surfaceSamples, initial,
                                obstacle, habitat, tU32(inputs.size()), in[0], in[1], in[2], in[3],
                                in[4], in[5], in[6], in[7]);
    return static_cast<tSwarmParticleOpResult*>(slot);
  }
  tIOpResult* Sphere(tF32 radius) {
    tMeshSphereOp_Exec(&sphere, radius, tPoint(32, 16), nullptr);
    return sphere;
  }

  // What the next pass reads, kept before it runs: the particles and the packed words.
  struct PassInputs {
    std::vector<tSwarmParticle> particles;
    std::vector<tU32> particleNodes, obstacleWords, obstacleNodes, habitatWords, habitatNodes;
    tSwarmParticleShaderConsts consts;
  };
  // Taken after a call, this describes the pass which that call ran: the particles shown are that
  // pass's input, and the nodes and constants were made for it. The call that follows shows the
  // output to compare.
  static PassInputs Inputs(tSwarmParticleOpResult* r) {
    PassInputs in;
    in.particles.assign(r->particles.begin(), r->particles.end());
    in.particleNodes = ReadWords(r->particleNodes);
    in.obstacleWords = ReadWords(r->obstacleBuffer);
    in.obstacleNodes = ReadWords(r->obstacleNodes);
    in.habitatWords = ReadWords(r->habitatBuffer);
    in.habitatNodes = ReadWords(r->habitatNodes);
    in.consts = r->consts;
    return in;
  }
  // Every particle of r equals the reference step over in within 1e-4.
  static void ExpectReference(const PassInputs& in, const tSwarmParticleOpResult* r) {
    tSwarmReference::Inputs ref;
    ref.previous = in.particles.data();
    ref.particleNodes = in.particleNodes.data();
    // The words are reinterpreted in place, so in has to outlive ref. Step reads obstacles and
    // habitat only when the matching flag in consts is set.
    ref.obstacles = reinterpret_cast<const tSwarmParticleSample*>(in.obstacleWords.data());
    ref.obstacleNodes = in.obstacleNodes.data();
    ref.habitat = reinterpret_cast<const tSwarmParticleSample*>(in.habitatWords.data());
    ref.habitatNodes = in.habitatNodes.data();
    ASSERT_EQ(r->particles.count, in.particles.size());
    tU32 bad = 0;
    for (tU32 i = 0; i < r->particles.count; i++) {
      const tSwarmParticle e = tSwarmReference::Step(in.consts, ref, i);
      const tSwarmParticle& g = r->particles[i];
      const tF32* a = &e.position.x;
      const tF32* b = &g.position.x;
      for (tU32 k = 0; k < 16; k++) {
        // Written as a negated comparison so that a NaN on either side counts as a difference. bad
        // counts each one, while the messages stop after the first five.
        if (!(std::fabs(a[k] - b[k]) <= 1e-4f) && bad++ < 5)
          ADD_FAILURE() << "particle " << i << " word " << k << ": " << b[k] << " vs " << a[k];
      }
      EXPECT_EQ(g.positionW, 1.0f);
      EXPECT_EQ(g.velocityW, 1.0f);
      EXPECT_EQ(g.angularW, 1.0f);
    }
    EXPECT_EQ(bad, 0u);
  }

  tEngine* engine = nullptr;
  tSwarmTestModel model;
  tIOpResult* plane = nullptr;
  tIOpResult* sphere = nullptr;
  tIOpResult* slot = nullptr;
};

TEST_F(SwarmParticlesTest, RegistersTheExecAndTheCallback) {
  tLogCapture log;
  EXPECT_TRUE(RegisterSwarmParticleOps());
  const tOpDescriptor* d = FindOpDescriptor("Model", "SwarmParticles");
  ASSERT_TRUE(d);
  EXPECT_EQ(GetOpExecFunc(d), tOpExecAddress<&tSwarmParticleOpResult_Exec>());
  EXPECT_EQ(GetOpGizmoFunc(d), tOpExecAddress<&tModelSwarmParticlesOp_Gizmo>());
  EXPECT_TRUE(log.lines.empty()) << log.Text();
}

TEST_F(SwarmParticlesTest, FirstCallRestartsAndRunsOnePassOfATenth) {
  tLogCapture log;
  tSwarmParticleOpResult* r = Call(Defaults(), plane);
  EXPECT_EQ(r->passCount, 1u);
  EXPECT_EQ(r->consts.dt, 0.1f);
  EXPECT_EQ(r->consts.count, 100u);
  ASSERT_EQ(r->particles.count, 100u);
  EXPECT_EQ(r->entries.count, 100u) << "one instance per particle";
  EXPECT_EQ(r->lastGroups, 2u);
  for (const tSwarmParticle& p : r->particles) {
    EXPECT_EQ(p.position.y, 0.0f) << "spawned on the plane, shown before the pass";
    EXPECT_EQ(p.velocity.Length(), 0.0f);
  }
  EXPECT_TRUE(log.Contains("KD NODES: "));
  for (const char* t : {"TOTAL SWARM OP", "GPU Readback", "DEBUG", "KD Compute", "GPU Roundtrip"})
    EXPECT_TRUE(log.Contains(std::string("ProfZone [") + t + "]")) << t;
  EXPECT_FALSE(log.Contains("has problems"));
}

TEST_F(SwarmParticlesTest, CallsAtOneTimeRunNoPassAndShowTheSameParticles) {
  const tSwarmParticleParams p = Defaults();
  tSwarmParticleOpResult* r = Call(p, plane);
  Call(AtTime(p, 0.05f), plane);
  EXPECT_EQ(r->passCount, 2u);
  // The call that ran pass 2 showed what pass 1 had written, so the snapshot waits for a repeated
  // call at the same time. It is compared byte for byte with one more repeat, 64 bytes per
  // particle.
  Call(AtTime(p, 0.05f), plane);
  const std::vector<tSwarmParticle> shown(r->particles.begin(), r->particles.end());
  Call(AtTime(p, 0.05f), plane);
  EXPECT_EQ(r->passCount, 2u);
  EXPECT_EQ(memcmp(shown.data(), r->particles.Data(), shown.size() * 64), 0);
  Call(AtTime(p, NAN), plane);
  EXPECT_EQ(r->passCount, 2u) << "no time, no pass";
  EXPECT_EQ(r->lastTime, 0.05f);
}

// A time lower than the last one restarts the operator. The restart has to draw the same random
// sequence again, since particles, habitat samples and obstacle samples are compared bit for bit
// with those of the first call.
TEST_F(SwarmParticlesTest, GoingBackRestartsWithTheSameParticlesAndSamples) {
  const tSwarmParticleParams p = Defaults();
  tIOpResult* ball = Sphere(3);
  tSwarmParticleOpResult* r = Call(p, plane, ball, plane);
  const std::vector<tSwarmParticle> spawn(r->particles.begin(), r->particles.end());
  const std::vector<tSwarmParticleSample> habitat(r->habitatSamples.begin(),
                                                  r->habitatSamples.end());
  const std::vector<tSwarmParticleSample> obstacles(r->obstacleSamples.begin(),
                                                    r->obstacleSamples.end());
  ASSERT_EQ(habitat.size(), 10000u);
  ASSERT_GT(obstacles.size(), 10000u) << "border samples before the sphere's";
  Call(AtTime(p, 0.1f), plane, ball, plane);
  Call(AtTime(p, 0.2f), plane, ball, plane);
  EXPECT_NE(memcmp(spawn.data(), r->particles.Data(), spawn.size() * 64), 0) << "they moved";
  Call(AtTime(p, 0.0f), plane, ball, plane);
  ASSERT_EQ(r->particles.count, spawn.size());
  EXPECT_EQ(memcmp(spawn.data(), r->particles.Data(), spawn.size() * 64), 0);
  ASSERT_EQ(r->habitatSamples.count, habitat.size());
  EXPECT_EQ(memcmp(habitat.data(), r->habitatSamples.Data(), habitat.size() * 32), 0);
  ASSERT_EQ(r->obstacleSamples.count, obstacles.size());
  EXPECT_EQ(memcmp(obstacles.data(), r->obstacleSamples.Data(), obstacles.size() * 32), 0);
}

TEST_F(SwarmParticlesTest, TheSceneShowsWhatThePreviousPassWrote) {
  const tSwarmParticleParams p = Defaults();
  tSwarmParticleOpResult* r = Call(p, plane);
  Call(AtTime(p, 0.1f), plane);
  // The call at 0.1 ran the pass whose inputs are kept here, and the call at 0.2 shows its output.
  // Reading them after the later call would pair that output with the wrong nodes and constants.
  const PassInputs in = Inputs(r);
  Call(AtTime(p, 0.2f), plane);
  ExpectReference(in, r);
  ASSERT_EQ(r->entries.count, 100u);
  EXPECT_EQ(r->entries[7].transform.GetTranslation().x, r->particles[7].position.x);
}

TEST_F(SwarmParticlesTest, OnePassEqualsTheReferenceForEveryRow) {
  // The rows take the ends of the ranges. A vision of 0 gives a cone cosine of 1, which admits
  // just what lies straight ahead, and 360 gives -1, which admits each direction; damping 0 stops
  // a particle outright and 1 loses no speed.
  struct Row {
    tF32 vision, velocityDamp, rotationDamp;
    bool obstacles, habitat;
  } const rows[] = {
      {0, 0.95f, 0.95f, false, false},  {360, 0.95f, 0.95f, false, false},
      {300, 0, 0, false, false},        {300, 1, 1, false, false},
      {300, 0.95f, 0.95f, true, false}, {300, 0.95f, 0.95f, false, true},
      {360, 1, 0.5f, true, true},
  };
  tIOpResult* ball = Sphere(4);
  for (const Row& row : rows) {
    delete slot;
    slot = nullptr;
    tSwarmParticleParams p = Defaults();
    p.particleCount = 1000;
    p.surfaceSamples = 2000;
    p.visionDegrees = row.vision;
    p.velocityDamp = row.velocityDamp;
    p.rotationDamp = row.rotationDamp;
    tIOpResult* obstacle = row.obstacles ? ball : nullptr;
    tIOpResult* habitat = row.habitat ? plane : nullptr;
    tSwarmParticleOpResult* r = Call(p, plane, obstacle, habitat);
    Call(AtTime(p, 0.1f), plane, obstacle, habitat);
    const PassInputs in = Inputs(r);
    // A habitat alone sets hasObstacles as well, because its border samples go into the obstacle
    // list. An obstacle mesh alone does not set hasHabitat.
    EXPECT_EQ(in.consts.hasObstacles, row.obstacles || row.habitat ? 1u : 0u);
    EXPECT_EQ(in.consts.hasHabitat, row.habitat ? 1u : 0u);
    Call(AtTime(p, 0.15f), plane, obstacle, habitat);
    SCOPED_TRACE(testing::Message()
                 << "vision " << row.vision << " damp " << row.velocityDamp << " obstacles "
                 << row.obstacles << " habitat " << row.habitat);
    ExpectReference(in, r);
  }
}

// A model of n boxes along x, at x = offset + 3 k.
struct Instances {
  explicit Instances(tU32 n, tF32 offset = 0) {
    for (tU32 k = 0; k < n; k++) {
      tMatrix4x4 m;
      m.GetTranslation().Set(offset + 3.0f * tF32(k), 1, 0);
      model.AddRenderable(&box, m);
    }
  }
  // Shifts the instances and keeps their number, so the operator follows them instead of
  // restarting.
  void MoveBy(const tVector3& d) {
    for (tSceneData::Entry& e : model.entries) e.transform.GetTranslation() += d;
  }
  // model is given the address of box. Declared first, box is destroyed after model.
  tSwarmTestBox box;
  tModelOpResult model;
};

TEST_F(SwarmParticlesTest, CollectedParticlesFollowTheirInstances) {
  Instances five(5);
  tSwarmParticleParams p = Defaults();
  tSwarmParticleOpResult* r = Call(p, nullptr, nullptr, nullptr, {&five.model});
  ASSERT_EQ(r->particles.count, 5u);
  EXPECT_EQ(r->entries.count, 5u);
  // With an input weight of 1 the particles take the instances' positions within the call, and the
  // velocity comes from the displacement over the step: 0.5 / 0.1 = 5 along z.
  five.MoveBy(tVector3(0, 0, 0.5f));
  Call(AtTime(p, 0.1f), nullptr, nullptr, nullptr, {&five.model});
  for (tU32 k = 0; k < 5; k++) {
    const tSwarmParticle& q = r->particles[k];
    EXPECT_NEAR(q.position.x, 3.0f * tF32(k), 1e-4f);
    EXPECT_NEAR(q.position.z, 0.5f, 1e-4f);
    EXPECT_NEAR(q.velocity.z, 5.0f, 1e-3f) << "0.5 in a tenth of a second";
    EXPECT_EQ(q.angular.Length(), 0.0f);
  }
  // Weight 0: the pass alone moves them, far from the moved instances.
  p.inputWeight = 0;
  five.MoveBy(tVector3(0, 0, 100));
  // Two calls, since the first runs the pass with weight 0 and the second shows its result. The
  // instances stand at z = 100.5 by now, so particles below 50 cannot have followed them.
  Call(AtTime(p, 0.2f), nullptr, nullptr, nullptr, {&five.model});
  Call(AtTime(p, 0.3f), nullptr, nullptr, nullptr, {&five.model});
  for (const tSwarmParticle& q : r->particles) EXPECT_LT(q.position.z, 50.0f);
  // A sixth instance restarts the collection.
  Instances six(6);
  Call(AtTime(p, 0.4f), nullptr, nullptr, nullptr, {&six.model});
  EXPECT_EQ(r->particles.count, 6u);
  EXPECT_EQ(r->entries.count, 6u);
}

TEST_F(SwarmParticlesTest, ZeroParticlesTouchNoBuffer) {
  tModelOpResult empty;
  tSwarmParticleOpResult* r = Call(Defaults(), nullptr, nullptr, nullptr, {&empty});
  Call(AtTime(Defaults(), 0.1f), nullptr, nullptr, nullptr, {&empty});
  EXPECT_EQ(r->passCount, 0u);
  EXPECT_EQ(r->particlesA, nullptr);
  EXPECT_EQ(r->particlesB, nullptr);
  EXPECT_EQ(r->particleNodes, nullptr);
  EXPECT_EQ(r->entries.count, 0u);
  // A spawn mesh without faces spawns none either, with one line.
  tMeshOpResult faceless;
  tLogCapture log;
  Call(AtTime(Defaults(), 0.0f), &faceless);
  EXPECT_EQ(r->particles.count, 0u);
  EXPECT_EQ(r->passCount, 0u);
  EXPECT_EQ(log.Count("SwarmParticles: an initial location without faces spawns no particles"), 1);
}

TEST_F(SwarmParticlesTest, GroupsCoverTheCountWithOneSpare) {
  tSwarmParticleParams p = Defaults();
  p.particleCount = 128;
  tSwarmParticleOpResult* r = Call(p, plane);
  // 128 fills two groups of 64, and the rule count / 64 + 1 adds a third; 100 gives 1 + 1 = 2 in
  // the same way.
  EXPECT_EQ(r->lastGroups, 3u);
}

TEST_F(SwarmParticlesTest, CallbackDrawsAPointAndALinePerSample) {
  tSwarmParticleParams p = Defaults();
  p.surfaceSamples = 300;
  tIOpResult* ball = Sphere(3);
  tSwarmParticleOpResult* r = Call(p, plane, ball, plane);
  const tU32 obstacles = r->obstacleSamples.count, habitat = r->habitatSamples.count;
  ASSERT_GT(obstacles, 300u);
  tOpGizmoContext context;
  tModelSwarmParticlesOp_Gizmo(r, &context);
  const tMesh& aux = context.auxMesh;
  // Each sample adds three vertices: first the point, then the two ends of its line. Obstacles
  // come before habitat, so with 400 obstacles the first habitat line uses vertices 1201 and 1202.
  ASSERT_EQ(aux.vertices.count, 3 * (obstacles + habitat));
  tU32 points = 0, lines = 0;
  for (const tMesh::Section* s : aux.sections) {
    if (s->primitiveType == 0) points += s->primitives.count;
    if (s->primitiveType == 1) lines += s->primitives.count;
  }
  EXPECT_EQ(points, obstacles + habitat);
  EXPECT_EQ(lines, obstacles + habitat);
  for (tU32 i = 0; i < obstacles + habitat; i++) {
    const tMesh::Vertex *a = &aux.vertices[3 * i + 1], *b = &aux.vertices[3 * i + 2];
    const bool red = i < obstacles;
    EXPECT_EQ(a->colour.r, red ? 255 : 0);
    EXPECT_EQ(a->colour.g, red ? 0 : 255);
    EXPECT_NEAR((b->position - a->position).Length(), red ? 0.5f : 0.2f, 1e-5f);
  }
}

TEST_F(SwarmParticlesTest, HundredThousandParticlesOnFullSurfacesStayFinite) {
  tIOpResult* ground = nullptr;
  tMeshPlaneOp_Exec(&ground, tVector2(1000, 1000), tPoint(8, 8), nullptr);
  tIOpResult* ball = Sphere(50);
  tSwarmParticleParams p = Defaults();
  p.particleCount = 100000;
  p.surfaceSamples = 65535;
  p.groupSize = 31;
  // The rows change vision and damping on the same slot without a restart, so each pass starts
  // from the state the one before left. Speeds and spins can pile up over the passes, and an
  // overflow or a division by zero would surface as a value that is not finite.
  struct Row {
    tF32 vision, damp;
  } const rows[] = {{0, 0}, {360, 1}, {300, 0.95f}};
  tLogCapture log;
  tSwarmParticleOpResult* r = Call(p, ground, ball, ground);
  ASSERT_EQ(r->habitatSamples.count, 65535u);
  tF32 t = 0;
  for (const Row& row : rows) {
    p.visionDegrees = row.vision;
    p.velocityDamp = p.rotationDamp = row.damp;
    Call(AtTime(p, t += 0.1f), ground, ball, ground);
  }
  // NaN adds no pass, so the count stays at 4: the first call and one for each of the three rows.
  Call(AtTime(p, NAN), ground, ball, ground);
  EXPECT_EQ(r->passCount, 4u);
  ASSERT_EQ(r->particles.count, 100000u);
  for (const tSwarmParticle& q : r->particles) {
    const tF32* w = &q.position.x;
    for (tU32 k = 0; k < 16; k++) ASSERT_TRUE(std::isfinite(w[k]));
  }
  EXPECT_FALSE(log.Contains("has problems"));
  EXPECT_FALSE(log.Contains("Angular momentum"));
  delete ground;
}

// ---- scenarios whose outcome follows from the geometry
// --------------------------------------------

TEST_F(SwarmParticlesTest, HabitatsHoldThePassOnTheirSurfaces) {
  // A finely faceted sphere of radius 4 about the origin and a plane of side 8 through it: a
  // particle goes onto the tangent plane of its nearest sample, which lies on the sphere within
  // the facets' sag and the samples' spacing over these distances.
  tIOpResult* ball = nullptr;
  tIOpResult* square = nullptr;
  tMeshSphereOp_Exec(&ball, 4.0f, tPoint(128, 64), nullptr);
  tMeshPlaneOp_Exec(&square, tVector2(8, 8), tPoint(4, 4), nullptr);
  const std::unique_ptr<tIOpResult> ownBall(ball), ownSquare(square);
  struct Case {
    const char* name;
    tIOpResult* spawn;
    tIOpResult* habitat;
    bool plane;  // the habitat: the plane y = 0, else the sphere
  } const cases[] = {{"spawned on the sphere, living on the plane", ball, square, true},
                     {"spawned on the plane, living on the sphere", square, ball, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete slot;
    slot = nullptr;
    tSwarmParticleParams p = Defaults();
    p.particleCount = 500;
    p.surfaceSamples = 30000;
    tSwarmParticleOpResult* r = Call(p, c.spawn, nullptr, c.habitat);
    // The largest distance is taken, so the check below asks for at least one particle well off
    // the habitat. The square's middle lies 4 off the sphere, and its corners sqrt(32) - 4 = 1.66.
    tF32 offSurface = 0;
    for (const tSwarmParticle& q : r->particles)
      offSurface = std::max(
          offSurface, c.plane ? std::fabs(q.position.y) : std::fabs(q.position.Length() - 4.0f));
    EXPECT_GT(offSurface, 1.0f) << "the spawn lies off the habitat";
    Call(AtTime(p, 0.1f), c.spawn, nullptr, c.habitat);
    ASSERT_EQ(r->particles.count, 500u);
    for (const tSwarmParticle& q : r->particles) {
      if (c.plane) {
        // Onto the plane, and moving along it.
        ASSERT_NEAR(q.position.y, 0.0f, 1e-4f);
        ASSERT_NEAR(q.velocity.y, 0.0f, 1e-4f);
      } else {
        const tF32 d = q.position.Length();
        // On the tangent plane a point t beside its sample is sqrt(16 + t * t) from the centre,
        // 4.02 for t = 0.4, so the limit leaves room for the spacing of the samples. For the same
        // reason the velocity may keep a small radial part.
        ASSERT_NEAR(d, 4.0f, 0.03f);
        ASSERT_LE(std::fabs(tVector3::Dot(q.velocity, q.position * (1.0f / d))),
                  0.05f * q.velocity.Length() + 1e-5f);
      }
    }
  }
}

TEST_F(SwarmParticlesTest, AWallPushesALoneParticleStraightAway) {
  // One particle taken from an instance 2 above a sphere obstacle of radius 4, inside the wall
  // distance of 5, at rest: the walls' normals around it add up to the way out.
  const struct {
    tVector3 at;
  } cases[] = {{tVector3(0, 6, 0)}, {tVector3(-3, -3.5f, 2)}, {tVector3(0, 0, -4.8f)}};
  tIOpResult* ball = Sphere(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y << "," << c.at.z);
    delete slot;
    slot = nullptr;
    Instances one(1);
    // The box starts at (0, 1, 0), so that offset is taken off to land it at c.at.
    one.MoveBy(c.at - tVector3(0, 1, 0));
    tSwarmParticleParams p = Defaults();
    // Weight 0 keeps the instance from pulling the particle back to c.at before the moved position
    // is read.
    p.inputWeight = 0;
    p.surfaceSamples = 20000;
    tSwarmParticleOpResult* r = Call(p, nullptr, ball, nullptr, {&one.model});
    ASSERT_EQ(r->particles.count, 1u);
    EXPECT_NEAR((r->particles[0].position - c.at).Length(), 0.0f, 1e-5f);
    Call(AtTime(p, 0.1f), nullptr, ball, nullptr, {&one.model});
    const tSwarmParticle& q = r->particles[0];
    const tVector3 out = c.at.Normalized();
    // The summed normals are far longer than 1, so the velocity change is cut to 3 * 0.1 = 0.3 and
    // damping leaves 0.285. The lower bound is half of that, 0.1425.
    const tF32 speed = q.velocity.Length();
    // The push is capped at the acceleration over the step, then damped.
    EXPECT_GT(speed, 0.5f * p.acceleration * 0.1f * p.velocityDamp);
    EXPECT_LE(speed, p.acceleration * 0.1f * p.velocityDamp + 1e-5f);
    EXPECT_GT(tVector3::Dot(q.velocity * (1.0f / speed), out), 0.99f);
    EXPECT_NEAR((q.position - (c.at + q.velocity * 0.1f)).Length(), 0.0f, 1e-5f);
  }
}

TEST_F(SwarmParticlesTest, TwoParticlesMoveAsMirrorImages) {
  // Two particles at rest 3 apart on x, each in the other's view, alone: whatever the rules,
  // the pass treats them alike, so they move by opposite amounts along the line between them.
  Instances two(2);
  tSwarmParticleParams p = Defaults();
  p.inputWeight = 0;
  tSwarmParticleOpResult* r = Call(p, nullptr, nullptr, nullptr, {&two.model});
  ASSERT_EQ(r->particles.count, 2u);
  // Separation starts below an entity distance of 2, so at 3 the first pass steers by cohesion
  // alone: 0.3 damped to 0.285, a shift of 0.0285 each and a gap of 2.943. In the next pass
  // alignment points against cohesion and both have length 1, so they cancel and damping alone
  // leaves 0.271.
  for (tF32 t : {0.1f, 0.2f, 0.3f}) {
    Call(AtTime(p, t), nullptr, nullptr, nullptr, {&two.model});
    const tSwarmParticle &a = r->particles[0], &b = r->particles[1];
    SCOPED_TRACE(t);
    EXPECT_NEAR(a.position.x + b.position.x, 3.0f, 1e-4f) << "the centre stays";
    EXPECT_NEAR(a.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(b.position.y, 1.0f, 1e-5f);
    EXPECT_NEAR(a.position.z, b.position.z, 1e-5f);
    EXPECT_NEAR(a.velocity.x, -b.velocity.x, 1e-5f);
    EXPECT_NEAR(a.velocity.y, 0.0f, 1e-5f);
    EXPECT_NEAR(b.velocity.y, 0.0f, 1e-5f);
    // Cohesion outweighs separation beyond the entity distance: they close in.
    EXPECT_GT(a.velocity.x, 0.0f);
    EXPECT_LT(b.position.x - a.position.x, 3.0f);
  }
}

}  // namespace
