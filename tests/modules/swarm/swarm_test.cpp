/*
 * Drives the swarm operator through its exec, and in places through Restart and Step directly, and
 * checks the entities it leaves behind. The state lives in the result object, so successive Exec
 * calls with new times form one timeline: a later time steps the entities on, an earlier one
 * restarts them, and an equal one changes nothing. Many tests hold a second result that was only
 * restarted with the same parameters, whose entities give the starting state to measure against.
 * Others run a second timeline in parallel and compare the two byte for byte, which relies on
 * equal parameters giving equal flights.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "tests/modules/swarm/swarm_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace {

class SwarmTest : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so both results go while the model scene they
  // were given still exists. A test that never filled a slot leaves it null, and deleting null
  // does nothing.
  ~SwarmTest() override {
    delete slot;
    delete other;
  }

  // The exec with p, the links and the stacked inputs.
  tSwarmOpResult* Exec(const tSwarmParams& p, std::vector<tIOpResult*> inputs = {},
                       tIOpResult* surface = nullptr, tIOpResult* pov = nullptr,
                       tIOpResult** into = nullptr) {
    // Without a target the call works on slot, so repeated calls in one test continue the same
    // swarm. Passing &other runs a second swarm with its own entities and its own last time.
    tIOpResult** s = into ? into : &slot;
    // The exec takes eight separate input arguments, so places without an input are passed as
    // null.
    tIOpResult* in[8] = {};
    for (size_t i = 0; i < inputs.size() && i < 8; i++) in[i] = inputs[i];
    const tF32 loc[3] = {p.location.x, p.location.y, p.location.z};
    tSwarmOpResult_Exec(s, loc, p.time, p.size, p.initialVel, p.interDistance, p.minAccel,
                        p.maxAccel, p.agility, p.attraction, p.interestTime, p.weights,
                        p.horizontalAlign, tVector2(360, 180), 0, 2, p.maxCalculationDistance,
                        p.restrict2D, p.alwaysUpwards, p.seed, p.entityCount, p.flockSize,
                        p.surfaceSamples, &model, surface, pov, tU32(inputs.size()), in[0], in[1],
                        in[2], in[3], in[4], in[5], in[6], in[7]);
    return static_cast<tSwarmOpResult*>(*s);
  }

  // Has to stay declared before model, which is a reference into it and is bound in declaration
  // order.
  tSwarmTestModel scene;
  tModelOpResult& model = scene.model;
  // Starts null so that the first exec creates the result; pointers returned by Exec stay usable
  // through later calls on the same slot.
  tIOpResult* slot = nullptr;
  tIOpResult* other = nullptr;
};

// Works on its own copy, so the caller's parameters keep their time and can be reused for the next
// step.
tSwarmParams AtTime(tSwarmParams p, tF32 t) {
  p.time = t;
  return p;
}

// The comparison is of raw bytes, stricter than comparing floats: 0 and -0 differ, while equal NaN
// patterns match. The counts are compared first, so memcmp never reads past the shorter array.
bool SameEntities(const tSwarmOpResult* a, const tSwarmOpResult* b) {
  return a->entities.count == b->entities.count &&
         memcmp(a->entities.Data(), b->entities.Data(), a->entities.count * sizeof(tSwarmEntity)) ==
             0;
}

// Where and how the entities fly: everything but the interest timers, which a restart's negative
// step winds up by its own dt.
bool SameFlight(const tSwarmOpResult* a, const tSwarmOpResult* b) {
  if (a->entities.count != b->entities.count) return false;
  for (tU32 i = 0; i < a->entities.count; i++) {
    // The timers are cleared in copies, leaving the results themselves untouched for later steps.
    tSwarmEntity x = a->entities[i], y = b->entities[i];
    x.interestTimer = y.interestTimer = 0;
    if (memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

// ASSERT_TRUE leaves only this helper, at the first bad entity; the calling test carries on after
// it.
void ExpectFinite(const tSwarmOpResult* r) {
  for (const tSwarmEntity& e : r->entities) {
    ASSERT_TRUE(std::isfinite(e.position.x) && std::isfinite(e.position.y) &&
                std::isfinite(e.position.z));
    ASSERT_TRUE(std::isfinite(e.speed));
    ASSERT_TRUE(std::isfinite(e.orientation.x) && std::isfinite(e.orientation.w));
  }
}

tF32 Angle(const tVector3& a, const tVector3& b) { return tVector3::AngleBetween(a, b); }

// ---- registration ----------------------------------------------------------------------------

TEST_F(SwarmTest, RegistersBothExecsByNameWithTheSignatureCheck) {
  // Capturing starts before registration, so that a complaint logged by it is seen by the
  // empty-log check below.
  tLogCapture log;
  EXPECT_TRUE(RegisterSwarmOps());
  const tOpDescriptor* a = FindOpDescriptor("Misc", "SwarmAttractor");
  const tOpDescriptor* s = FindOpDescriptor("Model", "Swarm");
  ASSERT_TRUE(a && s);
  EXPECT_EQ(GetOpExecFunc(a), tOpExecAddress<&tMiscSwarmAttractorOp_Exec>());
  EXPECT_EQ(GetOpExecFunc(s), tOpExecAddress<&tSwarmOpResult_Exec>());
  EXPECT_TRUE(log.lines.empty()) << log.Text();
  // The name belongs to an exec with another signature, so registering this function under it must
  // be refused, and the function registered before must stay in place.
  EXPECT_FALSE(tRegisterOpExec<&tMiscSwarmAttractorOp_Exec>("tSwarmOpResult_Exec"));
  EXPECT_EQ(GetOpExecFunc(s), tOpExecAddress<&tSwarmOpResult_Exec>()) << "kept";
}

// The negative amount has to arrive with its sign, since the sign decides between pulling and
// pushing. The fresh record then pins the defaults: amount 1, falloff 0.
TEST_F(SwarmTest, AttractorExecWritesItsRecord) {
  const tF32 loc[3] = {1, 2, 3};
  tMiscSwarmAttractorOp_Exec(&other, -2.5f, loc, 3, 0);
  const tSwarmAttractor& a = static_cast<tSwarmAttractorOpResult*>(other)->attractor;
  EXPECT_EQ(a.amount, -2.5f);
  EXPECT_EQ(a.falloff, 3);
  EXPECT_EQ(a.location.x, 1);
  EXPECT_EQ(a.location.z, 3);
  tSwarmAttractorOpResult fresh;
  EXPECT_EQ(fresh.attractor.amount, 1.0f);
  EXPECT_EQ(fresh.attractor.falloff, 0);
}

// ---- time ------------------------------------------------------------------------------------

TEST_F(SwarmTest, FirstExecAtTimeZeroStepsWithDtOne) {
  tSwarmParams p = tSwarmDefaultParams();
  p.flockSize = 1;  // no steering: the flight is plain integration
  // Restarted but never stepped, so it keeps the starting positions, speeds and orientations that
  // the exec's own restart produces from the same parameters.
  tSwarmOpResult spawn;
  spawn.Restart(p, nullptr);
  tSwarmOpResult* r = Exec(p);
  ASSERT_EQ(r->entities.count, 100u);
  EXPECT_EQ(r->entries.count, 100u) << "one child scene per entity";
  EXPECT_TRUE(r->raytraceData.pending) << "the ray-trace tree is only marked";
  for (tU32 i = 0; i < 100; i++) {
    const tSwarmEntity &e = r->entities[i], &s = spawn.entities[i];
    // A new result's last time is -1, so time 0 gives dt = 1. The path is half the acceleration
    // plus the speed, along the entity's own axis 2: with acceleration 1 and a starting speed of
    // 10 it moves 10.5 and ends at speed 11.
    const tVector3 expected =
        s.position + s.orientation.GetAxis(2) * (0.5f * p.minAccel.x + s.speed);
    EXPECT_NEAR(e.position.x, expected.x, 1e-4f);
    EXPECT_NEAR(e.position.y, expected.y, 1e-4f);
    EXPECT_NEAR(e.position.z, expected.z, 1e-4f);
    EXPECT_FLOAT_EQ(e.speed, s.speed + p.minAccel.x);
    // The instance sits at the entity, scaled by its size.
    const tMatrix4x4& m = r->entries[i].transform;
    EXPECT_FLOAT_EQ(m.GetTranslation().x, e.position.x);
    EXPECT_NEAR(tVector3(m.m[0], m.m[1], m.m[2]).Length(), e.size, 1e-4f);
  }
}

TEST_F(SwarmTest, GoingBackRestartsAndTheNegativeStepMovesNothing) {
  const tSwarmParams p = tSwarmDefaultParams();
  // Both swarms go back, one from 5 to 2 and the other from 7 to 3, so their negative steps differ
  // (-3 and -4). They must still agree, which shows that the size of the step back has no effect
  // on the flight.
  tSwarmOpResult* a = Exec(AtTime(p, 5));
  Exec(AtTime(p, 2));
  tSwarmOpResult* b = Exec(AtTime(p, 7), {}, nullptr, nullptr, &other);
  Exec(AtTime(p, 3), {}, nullptr, nullptr, &other);
  EXPECT_TRUE(SameFlight(a, b));
  // The inner call advances the second swarm from 3 to 4, a normal forward step, so from here on b
  // no longer holds the restarted state.
  EXPECT_FALSE(SameFlight(a, Exec(AtTime(p, 4), {}, nullptr, nullptr, &other))) << "it flies on";
  tSwarmOpResult spawn;
  spawn.Restart(p, nullptr);
  for (tU32 i = 0; i < a->entities.count; i++) {
    const tSwarmEntity &e = a->entities[i], &s = spawn.entities[i];
    EXPECT_EQ(memcmp(&e.position, &s.position, sizeof e.position), 0) << i;
    EXPECT_EQ(e.speed, s.speed) << i;
    EXPECT_EQ(e.pendingTime, 0) << "reset when simulated";
    // Position and speed must match to the bit, but the orientation is only compared by its
    // forward axis within a tolerance.
    EXPECT_NEAR(Angle(e.orientation.GetAxis(2), s.orientation.GetAxis(2)), 0, 1e-3f) << i;
  }
  // The restart still records the time asked for, so the next step is measured from 2.
  EXPECT_EQ(a->lastTime, 2);
}

TEST_F(SwarmTest, SameTimeKeepsTheSceneEvenAfterAWeightChange) {
  tSwarmParams p = AtTime(tSwarmDefaultParams(), 1);
  tSwarmOpResult* r = Exec(p);
  Exec(AtTime(p, 1.5f));
  const std::vector<tSwarmEntity> before(r->entities.begin(), r->entities.end());
  // Hides the fixture's member of the same name within this test; Exec goes on using the member
  // through model.
  const std::vector<tSceneData::Entry> scene(r->entries.begin(), r->entries.end());
  p.time = 1.5f;
  // Each of these changes would alter the steering if a step ran. As the time equals the last one,
  // neither entities nor scene entries may differ by a byte.
  p.weights[0] = 5;
  p.weights[2] = 0;
  p.flockSize = 9;
  Exec(p);
  ASSERT_EQ(r->entities.count, before.size());
  EXPECT_EQ(memcmp(r->entities.Data(), before.data(), before.size() * sizeof(tSwarmEntity)), 0);
  ASSERT_EQ(r->entries.count, scene.size());
  EXPECT_EQ(memcmp(r->entries.Data(), scene.data(), scene.size() * sizeof(tSceneData::Entry)), 0);
}

TEST_F(SwarmTest, TimesThatAreNotFiniteDoNotStep) {
  const tSwarmParams p = tSwarmDefaultParams();
  // On a new result this must not even cause the first restart: there are no entities, and the
  // last time keeps its initial -1.
  tSwarmOpResult* r = Exec(AtTime(p, NAN));
  EXPECT_EQ(r->entities.count, 0u);
  EXPECT_EQ(r->lastTime, -1.0f);
  Exec(AtTime(p, 1));
  const std::vector<tSwarmEntity> before(r->entities.begin(), r->entities.end());
  // Minus infinity lies before the last time, yet it must not count as going back. The last time
  // has to stay 1, or the next finite step would be measured from a value that is not finite.
  for (tF32 t : {NAN, INFINITY, -INFINITY}) {
    Exec(AtTime(p, t));
    EXPECT_EQ(memcmp(r->entities.Data(), before.data(), before.size() * sizeof(tSwarmEntity)), 0);
    EXPECT_EQ(r->lastTime, 1);
  }
}

// ---- steering --------------------------------------------------------------------------------

TEST_F(SwarmTest, FlockSizeOneNeverTurnsAndAcceleratesAtMinAccel) {
  tSwarmParams p = tSwarmDefaultParams();
  p.flockSize = 1;
  tSwarmOpResult spawn;
  spawn.Restart(p, nullptr);
  tSwarmOpResult* r = Exec(p);
  const tF32 times[] = {0.5f, 1.0f, 3.0f};  // the last jump is cut to one second
  // Sums the time steps: 1 for the first, then 0.5, 0.5 and the jump from 1 to 3 counted as 1,
  // giving 3. With a minimum acceleration of 1 each entity ends 3 faster than it started.
  tF32 grown = 1;                           // the first step's dt
  for (tF32 t : times) {
    // Read before the exec, which moves lastTime on to t.
    const tF32 prev = r->lastTime;
    Exec(AtTime(p, t));
    grown += std::min(t - prev, 1.0f);
  }
  for (tU32 i = 0; i < r->entities.count; i++) {
    const tSwarmEntity &e = r->entities[i], &s = spawn.entities[i];
    EXPECT_EQ(memcmp(&e.orientation, &s.orientation, sizeof e.orientation), 0) << i;
    EXPECT_NEAR(e.speed, s.speed + p.minAccel.x * grown, 1e-4f) << "no drag either";
  }
}

// The flock size stays at 4, so neighbours still exist; with every weight at zero they must have
// no influence, and the orientation must keep its exact bytes.
TEST_F(SwarmTest, NoWeightsNoAttractorsNoLevellingTurnsNobody) {
  tSwarmParams p = tSwarmDefaultParams();
  for (tF32& w : p.weights) w = 0;
  p.horizontalAlign = 0;
  tSwarmOpResult spawn;
  spawn.Restart(p, nullptr);
  tSwarmOpResult* r = Exec(p);
  Exec(AtTime(p, 0.5f));
  for (tU32 i = 0; i < r->entities.count; i++)
    EXPECT_EQ(memcmp(&r->entities[i].orientation, &spawn.entities[i].orientation, sizeof(tQuat)), 0)
        << i;
}

TEST(SwarmAttraction, FiveFalloffs) {
  tSwarmEntity e;
  // Zeroing puts the entity at the origin and leaves attraction as its only value. The cast to
  // void* tells the compiler that writing raw bytes over the class is intended.
  memset(static_cast<void*>(&e), 0, sizeof e);
  e.attraction = 2;
  // Strength |amount| x attraction = 3 at distance L = 3.
  struct Case {
    // With strength 3 and L = 3 the factors are: 0 gives 3, 1 gives 3 / 3 = 1, 2 gives 3 / 9, 3
    // gives 3 * 3 = 9 and 4 gives 3 * 9 = 27. The value 7 stands outside that range and behaves
    // like 0.
    tI32 falloff;
    tF32 k;
  } const cases[] = {{0, 3}, {1, 1}, {2, 1.0f / 3}, {3, 9}, {4, 27}, {7, 3}};
  for (const Case& c : cases) {
    for (tF32 amount : {1.5f, -1.5f}) {
      const tSwarmAttractor a{amount, c.falloff, tVector3(0, 0, 3)};
      tVector3 s(0, 0, 0);
      tF32 w = 0;
      e.AddAttraction(a, s, w);
      // The weight grows by the size of the pull whatever its sign; only the direction sum s turns
      // round for a negative amount.
      EXPECT_NEAR(w, c.k, 1e-5f) << c.falloff;
      EXPECT_NEAR(s.z, amount > 0 ? c.k : -c.k, 1e-5f) << c.falloff << " pushes when negative";
      EXPECT_EQ(s.x, 0);
    }
  }
  // An attractor on the entity adds nothing.
  tVector3 s(0, 0, 0);
  // At distance zero there is no direction to pull in, so the weight has to stay untouched too.
  tF32 w = 0;
  e.AddAttraction(tSwarmAttractor{1, 0, tVector3(0, 0, 0)}, s, w);
  EXPECT_EQ(w, 0);
}

// One entity at the origin that turns fully within a step (agility) and is not levelled.
tSwarmParams LoneEntity() {
  tSwarmParams p = tSwarmDefaultParams();
  p.entityCount = 1;
  // A flock of one is not steered at all, so even a single entity needs 2 here to react to
  // attractors.
  p.flockSize = 2;
  p.interDistance.Set(0, 0);
  p.agility.Set(1000, 0);
  p.attraction.Set(1, 0);
  p.horizontalAlign = 0;
  return p;
}

TEST_F(SwarmTest, StepOverSixAttractorsHeedsTheFourNearest) {
  const tSwarmParams p = LoneEntity();
  // The first four lie at distances 2, 1.5, 1 and about 1.41. The two at 50 and 60 are a thousand
  // times stronger, so heeding either would swamp the rest. The four add up to (1, 0, 0) + (0, 1,
  // 0) + (0, 0, -1) + (-0.5, 0.5, 0) = (0.5, 1.5, -1), which is the heading expected after the
  // step.
  const tSwarmAttractor list[6] = {
      {1, 0, tVector3(2, 0, 0)},  {1, 0, tVector3(0, 1.5f, 0)},   {-1, 0, tVector3(0, 0, 1)},
      {1, 1, tVector3(-1, 1, 0)}, {1000, 0, tVector3(0, -50, 0)}, {1000, 0, tVector3(60, 0, 0)},
  };
  tSwarmOpResult r;
  r.Restart(p, nullptr);
  ASSERT_EQ(r.entities[0].position.Length(), 0);
  tVector3 s(0, 0, 0);
  tF32 w = 0;
  for (tU32 i = 0; i < 4; i++) r.entities[0].AddAttraction(list[i], s, w);
  s.Normalize();
  const tVector3 before = r.entities[0].orientation.GetAxis(2);
  // Makes sure that the entity does not already face the target, in which case the check after the
  // step would prove nothing.
  ASSERT_GT(Angle(before, s), 0.1f);
  tSwarmLinks links{&model, nullptr, nullptr};
  r.Step(p, 1, links, list, 6);
  EXPECT_NEAR(Angle(r.entities[0].orientation.GetAxis(2), s), 0, 1e-3f);
  // A lone pusher turns the entity away from itself.
  const tSwarmAttractor push = {-2, 4, tVector3(0, 0, 5)};
  // A fresh result, so the turn made in r has no part in this one. The pusher sits at +z and the
  // entity must end up facing -z.
  tSwarmOpResult q;
  q.Restart(p, nullptr);
  q.Step(p, 1, links, &push, 1);
  EXPECT_NEAR(Angle(q.entities[0].orientation.GetAxis(2), tVector3(0, 0, -1)), 0, 1e-3f);
}

TEST_F(SwarmTest, OnlySwarmAttractorInputsAttract) {
  const tSwarmParams p = LoneEntity();
  // An input of another type is skipped, and the flight must equal that of a swarm with no inputs,
  // byte for byte.
  tMeshOpResult mesh;
  tSwarmOpResult* plain = Exec(p);
  tSwarmOpResult* withMesh = Exec(p, {&mesh}, nullptr, nullptr, &other);
  EXPECT_TRUE(SameEntities(plain, withMesh));
  ExpectFinite(withMesh);
  // One attractor reaches the step through the stacked input.
  tIOpResult* attractor = nullptr;
  // The entity has moved only some tens of units by then, which at this distance shifts the
  // direction by a few 1e-4 radians, within the tolerance of 1e-3.
  const tF32 loc[3] = {0, 1e5f, 0};  // far enough for one direction from anywhere near
  tMiscSwarmAttractorOp_Exec(&attractor, 1, loc, 0, 0);
  Exec(AtTime(p, 1), {attractor}, nullptr, nullptr, &other);
  EXPECT_NEAR(Angle(withMesh->entities[0].orientation.GetAxis(2), tVector3(0, 1, 0)), 0, 1e-3f);
  // The fixture frees only its two swarm results; a result made by a test is the test's to delete,
  // once the last exec using it is done.
  delete attractor;
}

// ---- camera thinning -------------------------------------------------------------------------

TEST_F(SwarmTest, MaxDistanceZeroThinsEveryEntity) {
  tSwarmParams p = tSwarmDefaultParams();
  p.maxCalculationDistance = 0;
  tPovOpResult pov;
  tSwarmOpResult spawn;
  spawn.Restart(p, nullptr);
  tSwarmOpResult* r = Exec(p, {}, nullptr, &pov);
  // The two steps, 1 and 0.5, both go unsimulated and add up to the 1.5 checked below, while the
  // positions stay exactly at the spawn.
  Exec(AtTime(p, 0.5f), {}, nullptr, &pov);
  ExpectFinite(r);
  for (tU32 i = 0; i < r->entities.count; i++) {
    EXPECT_EQ(memcmp(&r->entities[i].position, &spawn.entities[i].position, sizeof(tVector3)), 0);
    EXPECT_FLOAT_EQ(r->entities[i].pendingTime, 1.5f) << "time is pending";
  }
  EXPECT_EQ(r->entries.count, 100u) << "still drawn";
}

TEST_F(SwarmTest, FarEntitiesAreThinnedNearOnesSimulated) {
  tSwarmParams p = tSwarmDefaultParams();
  p.location.Set(0, 0, 5000);  // every entity beyond the default 1000 from the camera
  tPovOpResult pov;
  tSwarmOpResult* r = Exec(p, {}, nullptr, &pov);
  for (const tSwarmEntity& e : r->entities) EXPECT_FLOAT_EQ(e.pendingTime, 1);
  // A pending time of 0 after this exec marks an entity that was simulated. The bound of 95 out of
  // 100 leaves room for a few that were still skipped.
  p.maxCalculationDistance = 1e9f;  // now all are near: nearly all simulated
  Exec(AtTime(p, 1), {}, nullptr, &pov);
  tU32 simulated = 0;
  for (const tSwarmEntity& e : r->entities) simulated += e.pendingTime == 0;
  EXPECT_GT(simulated, 95u);
}

// ---- surfaces --------------------------------------------------------------------------------

tIOpResult* Sphere(tF32 radius) {
  tIOpResult* s = nullptr;
  tMeshSphereOp_Exec(&s, radius, tPoint(32, 16), nullptr);
  return s;
}

// A plane in y = 0 facing up, open all round.
tIOpResult* Plane(tVector2 size, tPoint segments) {
  tIOpResult* s = nullptr;
  tMeshPlaneOp_Exec(&s, size, segments, nullptr);
  return s;
}

TEST_F(SwarmTest, ClosedSphereHasNoBorderAndHoldsTheFlock) {
  tIOpResult* sphere = Sphere(5);
  tSwarmParams p = tSwarmDefaultParams();
  // The swarm's location lies well outside the sphere of radius 5, so entities found near its
  // surface got there by projection.
  p.location.Set(0, 20, 0);
  tSwarmOpResult* r = Exec(p, {}, sphere);
  EXPECT_EQ(r->boundarySamples.count, 0u);
  // Twice the surfaceSamples parameter of 1000. The border list is empty because a closed mesh has
  // no open edge.
  EXPECT_EQ(r->surfaceSamples.count, 2000u);
  const tF32 area = 4 * 3.14159265f * 25;
  // The mean distance between samples if 1000 share the area: 314.16 / 1000 = 0.314, whose root is
  // about 0.56. That is how far an entity may be off the radius.
  const tF32 spacing = std::sqrt(area / 1000);
  for (tF32 t : {0.25f, 0.5f, 1.0f, 2.0f}) Exec(AtTime(p, t), {}, sphere);
  ExpectFinite(r);
  for (const tSwarmEntity& e : r->entities)
    EXPECT_NEAR(e.position.Length(), 5, spacing) << "kept on the sphere";
  delete sphere;
}

TEST_F(SwarmTest, PlaneBorderSamplesPointInward) {
  tIOpResult* plane = Plane(tVector2(10, 6), tPoint(4, 3));
  tSwarmParams p = tSwarmDefaultParams();
  p.surfaceSamples = 500;
  tSwarmOpResult* r = Exec(p, {}, plane);
  // An open mesh gets as many border samples as the surfaceSamples parameter asks for.
  ASSERT_EQ(r->boundarySamples.count, 500u);
  // Counts for the rims at x = 5, x = -5, z = 3 and z = -3, in that order. Each must receive at
  // least one sample, so a border found on only some edges fails.
  tU32 sides[4] = {};
  for (const tSwarmBoundarySample& b : r->boundarySamples) {
    EXPECT_NEAR(b.side.Length(), 1, 1e-5f);
    EXPECT_NEAR(b.side.y, 0, 1e-6f);
    const bool onX = std::fabs(std::fabs(b.position.x) - 5) < 1e-4f;
    const bool onZ = std::fabs(std::fabs(b.position.z) - 3) < 1e-4f;
    ASSERT_TRUE(onX || onZ) << "on the rim";
    // Inward: towards the centre across the edge the sample lies on.
    if (onX) {
      EXPECT_NEAR(b.side.x, b.position.x > 0 ? -1 : 1, 1e-5f);
      sides[b.position.x > 0 ? 0 : 1]++;
    } else {
      EXPECT_NEAR(b.side.z, b.position.z > 0 ? -1 : 1, 1e-5f);
      sides[b.position.z > 0 ? 2 : 3]++;
    }
  }
  for (tU32 c : sides) EXPECT_GT(c, 0u);
  for (const tSwarmEntity& e : r->entities) EXPECT_NEAR(e.position.y, 0, 1e-4f);
  delete plane;
}

TEST_F(SwarmTest, RestartLeavesTheLinkedMeshAsItWas) {
  tIOpResult* sphere = Sphere(3);
  // Positions a weld of 0.03 would merge.
  tMeshOpResult* m = static_cast<tMeshOpResult*>(sphere);
  m->positions[1].position = m->positions[0].position + tVector3(0.01f, 0, 0);
  // Taken after the position was moved and before the first exec, so it holds exactly what the
  // operator is handed.
  const tEditMesh copy(*m);
  tSwarmParams p = tSwarmDefaultParams();
  Exec(p, {}, sphere);
  // Time -1 lies before 0, so the surface is prepared a second time, and that must not touch the
  // linked mesh either.
  Exec(AtTime(p, -1), {}, sphere);  // restarts
  auto same = [](const tArrayBase& a, const tArrayBase& b) {
    return a.count == b.count && memcmp(a.data, b.data, a.count * a.elemSize) == 0;
  };
  EXPECT_TRUE(same(m->positions, copy.positions));
  EXPECT_TRUE(same(m->wedges, copy.wedges));
  EXPECT_TRUE(same(m->faces, copy.faces));
  EXPECT_TRUE(same(m->edges, copy.edges));
  EXPECT_LT(static_cast<tSwarmOpResult*>(slot)->surfaceMesh.positions.count, m->positions.count)
      << "the result welded its own copy";
  delete sphere;
}

TEST_F(SwarmTest, FacelessSurfaceSpawnsInTheCubeAndIsNotProjected) {
  tMeshOpResult faceless;
  // A lone position far from the spawn cube: with no face there is nothing to sample, and an
  // entity drawn towards it would show up in the comparison with the plain swarm.
  faceless.AddPosition(tVector3(100, 100, 100));
  const tSwarmParams p = tSwarmDefaultParams();
  tSwarmOpResult* r = Exec(p, {}, &faceless);
  tSwarmOpResult* plain = Exec(p, {}, nullptr, nullptr, &other);
  EXPECT_TRUE(SameEntities(r, plain));
  Exec(AtTime(p, 1), {}, &faceless);
  ExpectFinite(r);
}

TEST_F(SwarmTest, SurfaceLinkedAfterTheRestartWaitsForTheNext) {
  tIOpResult* sphere = Sphere(5);
  const tSwarmParams p = tSwarmDefaultParams();
  tSwarmOpResult* r = Exec(p);
  tSwarmOpResult* plain = Exec(p, {}, nullptr, nullptr, &other);
  // Samples are taken by a restart only. This is a forward step, so the new link has no effect yet
  // and both swarms stay identical.
  Exec(AtTime(p, 1), {}, sphere);
  Exec(AtTime(p, 1), {}, nullptr, nullptr, &other);
  EXPECT_TRUE(SameEntities(r, plain)) << "no projection without samples";
  Exec(AtTime(p, 0), {}, sphere);  // the restart samples it
  EXPECT_EQ(r->surfaceSamples.count, 2000u);
  delete sphere;
}

// ---- bad input -------------------------------------------------------------------------------

TEST_F(SwarmTest, HundredThousandEntitiesAtOnePoint) {
  tSwarmParams p = tSwarmDefaultParams();
  p.entityCount = 100000;
  p.flockSize = 50;
  // All entities start at the same place, so distances between neighbours are zero and a division
  // by one would surface as a value that is not finite.
  p.interDistance.Set(0, 0);
  tSwarmOpResult* r = Exec(p);
  ExpectFinite(r);
  Exec(AtTime(p, 0.5f));
  ExpectFinite(r);
}

TEST_F(SwarmTest, MillionSurfaceSamples) {
  tIOpResult* plane = Plane(tVector2(100, 100), tPoint(8, 8));
  tSwarmParams p = tSwarmDefaultParams();
  p.surfaceSamples = 1000000;
  tSwarmOpResult* r = Exec(p, {}, plane);
  // The same proportions as with small counts: two surface samples and one border sample for each
  // one asked for.
  EXPECT_EQ(r->surfaceSamples.count, 2000000u);
  EXPECT_EQ(r->boundarySamples.count, 1000000u);
  Exec(AtTime(p, 1), {}, plane);
  ExpectFinite(r);
  delete plane;
}

}  // namespace
