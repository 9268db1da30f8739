#pragma once
// The swarm: "SwarmAttractor" makes one point attractor, "Swarm" flies a flock of entities
// steered by their neighbours, the attractors stacked above it and an optional surface, and
// draws each entity as an instance of a linked model. The flock is kept in the result and
// advanced by the change of "Time" since the previous exec, so the state depends on the
// sequence of evaluated times. Every lookup goes through a tKdTree over points quantised in a
// unit frame (origin xyz, scale w: tKdTree::UnitFrameFromBox). GUI thread only.

#include "math/kdtree.hpp"
#include "math/quat.hpp"
#include "opstacking/opresults.hpp"
#include "system/random.hpp"

// "Falloff" items of an attractor.
enum tSwarmFalloff : tI32 {
  tSwarmFalloff_None = 0,
  tSwarmFalloff_Linear = 1,        // k / L
  tSwarmFalloff_Quadratic = 2,     // k / L^2
  tSwarmFalloff_LinearInv = 3,     // k L
  tSwarmFalloff_QuadraticInv = 4,  // k L^2
};

struct tSwarmAttractor {
  tF32 amount;   // >= 0 pulls, < 0 pushes; |amount| is the strength
  tI32 falloff;  // tSwarmFalloff; other values act as None
  tVector3 location;
};

class tSwarmAttractorOpResult : public tIOpResult {
 public:
  tSwarmAttractorOpResult() : attractor{1.0f, tSwarmFalloff_None, tVector3(0, 0, 0)} {}
  ~tSwarmAttractorOpResult() override;

  tSwarmAttractor attractor;
};

struct tSwarmEntity {
  // Adds a's pull (or push) on this entity to the steering sum s and its strength to w.
  void AddAttraction(const tSwarmAttractor& a, tVector3& s, tF32& w) const;

  tVector3 position;      // world units
  tVector3 unitPosition;  // in the flock tree's frame, clamped to [0, 1]; refreshed every step
  tQuat orientation;      // z axis the heading, y up, x side
  tF32 speed;             // world units per second along the heading
  tF32 size;              // uniform scale of the instance
  tF32 minAccel, maxAccel, agility, interDistance, attraction;
  tF32 interestTimer;  // seconds
  tF32 pendingTime;    // simulation seconds since the entity last moved
};

// A sample on an open border edge; side points from the edge into its face.
struct tSwarmBoundarySample {
  tVector3 position;
  tVector3 side;  // unit, or zero for a degenerate edge
};

// value x (1 + g), g normal with deviation `variation`, drawn from random.
tF32 tSwarmVary(tF32 value, tF32 variation, tRandom& random);
// Turns q by the share t of the shortest arc from `from` to `to`, normalises it and returns its
// z axis.
tVector3 tSwarmTurnTowards(tQuat& q, const tVector3& from, const tVector3& to, tF32 t);

// The exec's parameters, as the operator holds them.
struct tSwarmParams {
  tVector3 location;
  tF32 time;
  tVector2 size, initialVel, interDistance, minAccel, maxAccel, agility, attraction,
      interestTime;  // value, variation
  tF32 weights[4];   // separation (and border push), cohesion, alignment, unused
  tF32 horizontalAlign;
  tF32 maxCalculationDistance;
  bool restrict2D;
  bool alwaysUpwards;
  tI32 seed;
  tI32 entityCount;
  tI32 flockSize;
  tI32 surfaceSamples;
};

// The linked results of an exec; each may be null.
struct tSwarmLinks {
  const tSceneData* model;   // instanced once per entity
  const tEditMesh* surface;  // spawned on and kept on
  const tCamera* camera;     // thins the simulation by distance
};

class tSwarmOpResult : public tModelOpResult {
 public:
  tSwarmOpResult();
  ~tSwarmOpResult() override;

  // The exec's work after the result exists: restart when due, then one step unless the time
  // stands still. A time that is not finite changes nothing.
  void Run(const tSwarmParams& p, const tSwarmLinks& links, const tSwarmAttractor* attractors,
           tU32 attractorCount);
  // Rebuilds entities, surface and boundary samples and their trees from the seed.
  void Restart(const tSwarmParams& p, const tEditMesh* surface);
  // Advances the flock by dt and rebuilds the scene data. The projection and the border push
  // act only while a surface is linked and the last restart left samples of it.
  void Step(const tSwarmParams& p, tF32 dt, const tSwarmLinks& links,
            const tSwarmAttractor* attractors, tU32 attractorCount);

  tRandom random;                     // every draw of the simulation; state 1 after construction
  tF32 lastTime;                      // "Time" of the previous exec; -1 after construction
  tArray<tKdNeighbour> queryResults;  // reused by every query
  tKdTree flockTree;                  // entities' unit positions
  tVector4 flockFrame;
  tKdTree boundaryTree;
  tVector4 boundaryFrame;
  tKdTree surfaceTree;
  tVector4 surfaceFrame;
  tKdTree attractorTree;
  tVector4 attractorFrame;
  tArray<tSwarmEntity> entities;
  tArray<tVector3> surfaceSamples;  // position, normal, position, normal, ...
  tArray<tSwarmBoundarySample> boundarySamples;
  // The linked surface as the last restart welded it: a copy, as the linked operator's own
  // mesh belongs to that operator.
  tEditMesh surfaceMesh;
};

void tMiscSwarmAttractorOp_Exec(tIOpResult** result, tF32 amount, const tF32* location,
                                tI32 falloff, tU32 count);
// Inputs that are not SwarmAttractor results are skipped.
void tSwarmOpResult_Exec(tIOpResult** result, const tF32* location, tF32 time, tVector2 size,
                         tVector2 initialVel, tVector2 interDistance, tVector2 minAccel,
                         tVector2 maxAccel, tVector2 agility, tVector2 attraction,
                         tVector2 interestTime, const tF32* weights, tF32 horizontalAlign,
                         tVector2 fov, tF32 hitFallScale, tF32 hitDistractorTtl,
                         tF32 maxCalculationDistance, tI32 restrict2D, tI32 alwaysUpwards,
                         tI32 seed, tI32 entityCount, tI32 flockSize, tI32 surfaceSamples,
                         tIOpResult* model, tIOpResult* surfaceMesh, tIOpResult* pov, tU32 count,
                         tIOpResult* in0, tIOpResult* in1, tIOpResult* in2, tIOpResult* in3,
                         tIOpResult* in4, tIOpResult* in5, tIOpResult* in6, tIOpResult* in7);

// Registers both execs with the operator table; false (and logged) when one does not match.
bool RegisterSwarmOps();
