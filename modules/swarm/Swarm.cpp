/*
 * Moves a flock of entities through time and emits one placed copy of a linked model for each. The
 * swarm exec gathers parameters and links and calls Run, which respawns the flock through Restart
 * when needed and then advances it with Step. Restart samples the linked surface and its open
 * border into point trees that last until the next restart, while Step rebuilds the flock and
 * attractor trees itself. A tree's queries must be normalized with the frame it was built in.
 * Spawning and steering draw from one random sequence, so the order of draws is part of the
 * result.
 */
#include "modules/swarm/Swarm.hpp"

#include <cmath>
#include <cstring>

#include "engine/camera.hpp"
#include "engine/profiler_queries_dx11.hpp"  // the profiler, as the engine exposes it
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"

namespace {

constexpr tF32 kTurnThreshold = 0.0872664675f;  // 5 degrees: smaller turns are not applied
constexpr tF32 kWeldEpsilon = 0.03f;
constexpr tU32 kFlockLeafSize = 8;
constexpr tU32 kLeafSize = 64;
constexpr tU32 kMaxDepth = 64;
constexpr tU32 kAttractorsPerEntity = 4;
constexpr tU32 kSurfaceNeighbours = 10;

// The negated test also sends NaN to 0, since a comparison with NaN is false.
tF32 Clamp01(tF32 v) { return !(v > 0.0f) ? 0.0f : (v > 1.0f ? 1.0f : v); }

// Points of stride bytes (a tVector3 at offset 0 of each) as point primitives of tree in the
// frame of their box, which frame receives; an empty list leaves an empty tree and the frame.
void BuildPointTree(tKdTree& tree, tVector4& frame, const void* points, tU32 stride, tU32 count,
                    tU32 leafSize) {
  // The reset comes before the early return, so that an empty list also drops the points of an
  // earlier build.
  tree.Reset(count);
  if (count == 0) return;
  tAABB box;
  box.FromPoints(points, stride, count);
  tKdTree::UnitFrameFromBox(frame, box);
  const tU8* p = static_cast<const tU8*>(points);
  for (tU32 i = 0; i < count; i++) {
    tVector3 u;
    // The index is widened before the multiplication, so the byte offset cannot wrap at 32 bits.
    tKdTree::NormalizePoint(frame, u, *reinterpret_cast<const tVector3*>(p + tU64(i) * stride));
    tree.SetPrimitive(i, u, u, 1.0f);
  }
  tKdTreeGeneratorSimple::Generate(tree, kMaxDepth, leafSize);
}

// Boundary samples along the mesh's open edges, chosen by length.
void SampleBorder(const tEditMesh& m, tU32 count, tRandom& random,
                  tArray<tSwarmBoundarySample>& out) {
  tArray<tU32> border;
  tArray<tF32> cumulative;
  tF32 total = 0;
  // Gives null for a wedge or position index out of range. Such edges never enter the border list,
  // so the sampling loop may dereference the result unchecked.
  auto corner = [&m](tU32 wedge) -> const tVector3* {
    if (wedge >= m.wedges.count || m.wedges[wedge].position >= m.positions.count) return nullptr;
    return &m.positions[m.wedges[wedge].position].position;
  };
  for (tU32 i = 0; i < m.edges.count; i++) {
    const tEditMesh::Edge& e = m.edges[i];
    const tVector3 *a = corner(e.startWedge), *b = corner(e.endWedge);
    // An edge with a twin has a face on its other side, so only edges with a negative twin are
    // border.
    if (e.twin >= 0 || !a || !b) continue;
    total += tVector3::Distance(*a, *b);
    border.Append(i);
    cumulative.Append(total);
  }
  if (border.count == 0) return;
  out.Reserve(count);
  for (tU32 i = 0; i < count; i++) {
    // Picks an edge in proportion to its length: edges of length 1 and 3 give the running sums 1
    // and 4, and a draw of 0.5 becomes u = 2, which falls to the second.
    const tF32 u = random.NextFloat() * total;
    const tEditMesh::Edge& e = m.edges[border[tEditMesh::SearchCdf(cumulative, u)]];
    const tF32 t = random.NextFloat();
    const tVector3 &a = *corner(e.startWedge), &b = *corner(e.endWedge);
    const tVector3 d = (b - a).Normalized();
    const tVector3 n = e.face < m.faces.count ? m.faces[e.face].normal : tVector3(0, 0, 0);
    tSwarmBoundarySample* s = out.Append();
    s->position = a + (b - a) * t;
    // Lies in the face's plane, at right angles to the edge. With normal (0, 0, 1) and direction
    // (1, 0, 0) it is (0, 1, 0), which is inward for an edge running counter-clockwise about the
    // normal.
    s->side = tVector3::Cross(n, d).Normalized();
  }
}

}  // namespace

tSwarmAttractorOpResult::~tSwarmAttractorOpResult() {}

// Adds one attractor's pull to the direction sum s and its strength to w. A negative amount
// reverses the direction and counts by its magnitude: amount -4, attraction 0.5 and distance 2
// with linear falloff give k = 2 / 2 = 1, directed away from the attractor.
void tSwarmEntity::AddAttraction(const tSwarmAttractor& a, tVector3& s, tF32& w) const {
  const tVector3 d = a.amount >= 0 ? a.location - position : position - a.location;
  const tF32 L = d.Length();
  // At the attractor itself there is no direction, and the divisions by L below would blow up.
  if (L < tEPSILON) return;
  tF32 k = tAbs(a.amount) * attraction;
  switch (a.falloff) {
    case tSwarmFalloff_Linear:
      k /= L;
      break;
    case tSwarmFalloff_Quadratic:
      k /= L * L;
      break;
    case tSwarmFalloff_LinearInv:
      k *= L;
      break;
    case tSwarmFalloff_QuadraticInv:
      k *= L * L;
      break;
    default:
      break;
  }
  s += d * (1.0f / L) * k;
  w += k;
}

// Scales the value by one plus a Gaussian draw, so the variation is relative: a draw of 0.1 turns
// 2 into 2.2, and a value of 0 stays 0.
tF32 tSwarmVary(tF32 value, tF32 variation, tRandom& random) {
  return value * (1.0f + random.NextGaussian(0.0f, variation));
}

// Turns q by the fraction t of the way and returns its new forward axis, computed from q itself as
// the z column of its rotation matrix. The identity gives (0, 0, 1). Dividing by the squared
// length cancels what rounding the normalization leaves.
tVector3 tSwarmTurnTowards(tQuat& q, const tVector3& from, const tVector3& to, tF32 t) {
  tVector3 forward;
  q.RotateTowards(forward, from, to, t);
  q.Normalize();
  const tF32 k = 1.0f / q.LengthSqr();
  return tVector3(2 * (q.x * q.z + q.y * q.w), 2 * (q.y * q.z - q.x * q.w),
                  q.w * q.w + q.z * q.z - q.x * q.x - q.y * q.y) *
         k;
}

// The time of -1 marks a flock that has never run and makes the first Run restart. The frames
// begin with zero offset and scale 1, so they can be read before any tree is built.
tSwarmOpResult::tSwarmOpResult()
    : lastTime(-1.0f),
      flockFrame(0, 0, 0, 1),
      boundaryFrame(0, 0, 0, 1),
      surfaceFrame(0, 0, 0, 1),
      attractorFrame(0, 0, 0, 1) {}

tSwarmOpResult::~tSwarmOpResult() {}

// Respawns everything from the seed. The per-entity traits such as size, agility and attraction
// are drawn only here, so changing those parameters has no effect on a living flock until the next
// restart.
void tSwarmOpResult::Restart(const tSwarmParams& p, const tEditMesh* surface) {
  random.Seed(tU32(p.seed));
  surfaceSamples.Clear();
  boundarySamples.Clear();
  surfaceMesh.Clear();
  const tU32 sampleCount = p.surfaceSamples > 0 ? tU32(p.surfaceSamples) : 0;
  if (surface) {
    // Works on a copy, because welding and the edge update modify the mesh while the linked one is
    // const.
    surfaceMesh = *surface;
    surfaceMesh.WeldPositions(kWeldEpsilon);
    // Seeded with the state as it stands; the state itself does not move.
    surfaceMesh.SampleSurface(random.state, sampleCount, surfaceSamples);
    // Samples are stored as pairs of position and normal, hence the double stride and halved
    // count. Primitive i of the tree is the pair starting at surfaceSamples[2 * i].
    BuildPointTree(surfaceTree, surfaceFrame, surfaceSamples.Data(), 2 * sizeof(tVector3),
                   surfaceSamples.count / 2, kLeafSize);
    // Follows the welding, so that the open edges are found on the merged positions.
    surfaceMesh.UpdateEdges();
    SampleBorder(surfaceMesh, sampleCount, random, boundarySamples);
  } else {
    surfaceTree.Reset(0);
  }
  // Also runs without a surface, where the empty sample list clears the tree of the previous mesh.
  BuildPointTree(boundaryTree, boundaryFrame, boundarySamples.Data(), sizeof(tSwarmBoundarySample),
                 boundarySamples.count, kLeafSize);

  const tU32 n = p.entityCount > 0 ? tU32(p.entityCount) : 0;
  entities.Resize(n);
  for (tSwarmEntity& e : entities) {
    memset(static_cast<void*>(&e), 0, sizeof e);
    // Separate declarators fix the order of the three draws. As function arguments they would be
    // evaluated in an unspecified order, and a seed could give different flocks.
    const tF32 u1 = random.NextFloat(), u2 = random.NextFloat(), u3 = random.NextFloat();
    e.orientation.FromEuler(tVector3(u3, u2, u1));
  }
  // Half the side of a cube with room for n entities at the mean spacing: 1000 entities at
  // distance 2 give h = 10 * 2 * 0.5 = 10, a cube of side 20 holding ten per side.
  const tF32 h = powf(tF32(n), 0.33333334f) * p.interDistance.x * 0.5f;
  const tU32 samples = surfaceSamples.count / 2;
  for (tSwarmEntity& e : entities) {
    const tF32 u1 = random.NextFloat(), u2 = random.NextFloat(), u3 = random.NextFloat();
    e.position.Set(p.location.x + (2 * u3 - 1) * h, p.location.y + (2 * u2 - 1) * h,
                   p.location.z + (2 * u1 - 1) * h);
    // A surface without samples (no faces, no area) spawns in the cube as if unlinked.
    if (surface && samples) e.position = surfaceSamples[2 * (random.Next() % samples)];
    e.speed = tSwarmVary(p.initialVel.x, p.initialVel.y, random);
    e.size = tSwarmVary(p.size.x, p.size.y, random);
    e.agility = tSwarmVary(p.agility.x, p.agility.y, random);
    e.maxAccel = tSwarmVary(p.maxAccel.x, p.maxAccel.y, random);
    e.minAccel = tSwarmVary(p.minAccel.x, p.minAccel.y, random);
    e.interDistance = tSwarmVary(p.interDistance.x, p.interDistance.y, random);
    e.attraction = tSwarmVary(p.attraction.x, p.attraction.y, random);
    e.interestTimer = tSwarmVary(p.interestTime.x, p.interestTime.y, random);
    e.pendingTime = 0;
  }
}

// Advances the flock by dt and rebuilds the output scene. The trees keep the positions from the
// start of the step, whereas entities are updated in place, so an entity sees neighbours of lower
// index already moved.
void tSwarmOpResult::Step(const tSwarmParams& p, tF32 dt, const tSwarmLinks& links,
                          const tSwarmAttractor* attractors, tU32 attractorCount) {
  Clear();
  const tU32 n = entities.count;

  // The flock tree, rebuilt from the positions every step.
  tAABB box;
  // Reads a tVector3 at the start of each entity, so position must remain the first member of
  // tSwarmEntity.
  box.FromPoints(entities.Data(), sizeof(tSwarmEntity), n);
  if (n) tKdTree::UnitFrameFromBox(flockFrame, box);
  const tF32 R = flockFrame.w;
  flockTree.Reset(n);
  for (tU32 i = 0; i < n; i++) {
    tSwarmEntity& e = entities[i];
    e.interestTimer -= dt;
    if (e.interestTimer < 0)
      e.interestTimer = tSwarmVary(p.interestTime.x, p.interestTime.y, random);
    tKdTree::NormalizePoint(flockFrame, e.unitPosition, e.position);
    flockTree.SetPrimitive(i, e.unitPosition, e.unitPosition, 1.0f);
  }
  if (n) tKdTreeGeneratorSimple::Generate(flockTree, kMaxDepth, kFlockLeafSize);

  // The attractor tree keeps its last frame while there are none.
  attractorTree.Reset(0);
  if (attractorCount)
    BuildPointTree(attractorTree, attractorFrame, &attractors[0].location, sizeof(tSwarmAttractor),
                   attractorCount, kLeafSize);

  tVector3 camera(0, 0, 0);
  if (links.camera) {
    // A copy is updated because the linked camera is const.
    tCamera c(*links.camera);
    c.Update(100, 100);
    camera = c.GetPosition();
  }

  const tF32 coll = p.weights[0], cohe = p.weights[1], align = p.weights[2];
  const bool flocking = p.flockSize >= 2;
  const bool onSurface = links.surface && surfaceSamples.count > 0;
  const bool borderPush = links.surface && boundarySamples.count > 0;
  const bool levelling = p.horizontalAlign != 0 && !p.restrict2D;
  for (tU32 i = 0; i < n; i++) {
    tSwarmEntity& e = entities[i];
    // A cached copy of the forward axis. Code that turns the orientation before the move must
    // refresh it, or the entity travels along its old heading.
    tVector3 fwd = e.orientation.GetAxis(2);
    tF32 accel = p.minAccel.x;
    // A maximum distance of 0 thins as if every entity were beyond it.
    const tF32 f = p.maxCalculationDistance != 0
                       ? Clamp01((camera - e.position).Length() / p.maxCalculationDistance)
                       : 1.0f;
    // Skipped time accumulates and is caught up at the next simulated step. At distance 30 with a
    // maximum of 40, f is 0.75 and the entity is simulated in about one step of four, with roughly
    // four steps' time. Without a camera no number is drawn.
    e.pendingTime += dt;
    const bool simulated = !links.camera || random.NextFloat() > f;
    if (simulated) {
      // At most one time unit is caught up at once, and negative time, possible after a rewind,
      // counts as none.
      const tF32 dtA = e.pendingTime < 0 ? 0 : (e.pendingTime > 1 ? 1 : e.pendingTime);
      e.pendingTime = 0;
      tVector3 s(0, 0, 0);
      tF32 w = 0;

      tVector3 q;
      if (attractorCount) {
        tKdTree::NormalizePoint(attractorFrame, q, e.position);
        // Only the nearest few attractors act, chosen by distance and not by strength.
        attractorTree.FindNearest(queryResults, kAttractorsPerEntity, q);
        for (const tKdNeighbour& r : queryResults) e.AddAttraction(attractors[r.prim], s, w);
      }

      // Turning, levelling and drag belong to this block. With a flock size below 2 the entity
      // just moves along its present forward axis, accelerating by p.minAccel.x.
      if (flocking) {
        // The tree's distances are squared grid steps, so the wanted spacing is converted
        // likewise: frame scale 0.1 and spacing 2 give 0.2 of the grid's range, then squared in 64
        // bits to avoid wrapping.
        const tU32 steps = tU32(Clamp01(R * e.interDistance) * tKdTree::kGridMax);
        const tU64 T = tU64(steps) * steps;
        flockTree.FindNearest(queryResults, tU32(p.flockSize), e.unitPosition);
        tVector3 centroid = e.position, headingSum = fwd;
        tF32 speedSum = e.speed;
        tU32 m = 1;
        for (const tKdNeighbour& r : queryResults) {
          // The entity is in the tree too and finds itself, so flockSize counts it. Its own share
          // is already in the starting sums.
          if (r.prim == i) continue;
          const tSwarmEntity& o = entities[tU32(r.prim)];
          tVector3 d = (e.position - o.position).Normalized();
          // Neighbours at practically the same place have no separating direction, so +z stands
          // in.
          if (d.LengthSqr() < tEPSILON) d.Set(0, 0, 1);
          centroid += o.position;
          m++;
          if (r.dist2 < T) {
            s += d * coll;
            w += coll;
          }
          speedSum += o.speed;
          headingSum += o.orientation.GetAxis(2);
        }
        if (m >= 2) {
          const tF32 averageSpeed = speedSum / tF32(m);
          const tVector3 v = centroid * (1.0f / tF32(m)) - e.position;
          const tF32 vl = v.Length();
          if (vl >= tEPSILON) {
            s += v * (cohe / vl);
            w += cohe;
          }
          const tF32 hl = headingSum.Length();
          if (hl >= tEPSILON) {
            s += headingSum * (align / hl);
            w += align;
          }
          const tF32 u = random.NextFloat();
          // An entity faster than its neighbourhood's average gets a share of its minimum
          // acceleration, a slower one a value between its limits. With limits 1 and 3 and u = 0.5
          // that is 0.5 against 2.
          accel =
              e.speed > averageSpeed ? e.minAccel * u : e.minAccel + u * (e.maxAccel - e.minAccel);
        }

        if (borderPush) {
          tKdTree::NormalizePoint(boundaryFrame, q, e.position);
          // Overwrites queryResults, so the flock's neighbours must have been used up by now.
          boundaryTree.FindNearest(queryResults, 1, q);
          // The threshold is the flock frame's, as the steering above uses it.
          if (queryResults.count && queryResults[0].dist2 <= T) {
            const tSwarmBoundarySample& b = boundarySamples[tU32(queryResults[0].prim)];
            // Steers for a point one spacing to the side of the border sample, not for the border
            // itself.
            const tVector3 dir = (b.position + b.side * e.interDistance - e.position).Normalized();
            s += dir * coll;
            w += coll;
          }
        }

        // Here w only tells whether anything steered. Normalizing s drops its length, so the
        // weights matter relative to each other.
        if (tAbs(w) >= tEPSILON) {
          s.Normalize();
          const tF32 angle = tACos(tVector3::Dot(s, fwd));
          if (angle > kTurnThreshold) {
            // Agility is a turn rate in radians per time unit: for dtA 0.1, agility 2 and angle 1,
            // t is 0.2 and the turn 0.2 radians. The speed then shrinks by cos(0.2), about 0.98,
            // so sharp turns brake.
            const tF32 t = Clamp01(dtA * e.agility / angle);
            fwd = tSwarmTurnTowards(e.orientation, fwd, s, t);
            const tF32 c = tCos(t * angle);
            e.speed *= c > 0 ? c : 0;
          }
        }

        if (levelling) {
          const tVector3 side = e.orientation.GetAxis(0);
          // The horizontal direction at right angles to fwd, equal to world up cross fwd. Forward
          // (0, 0, 1) gives (1, 0, 0). It vanishes for vertical flight, where no level exists.
          tVector3 target(fwd.z, 0, -fwd.x);
          if (target.Length() >= tEPSILON) {
            target.Normalize();
            const tF32 c = tVector3::Dot(target, side);
            // When the side axis is already level, or exactly reversed, the cross product gives no
            // usable axis, and in the first case A would be a zero divisor.
            if (tAbs(c - 1) >= tEPSILON && tAbs(c + 1) >= tEPSILON) {
              const tF32 A = tACos(c);
              tVector3 axis = tVector3::Cross(side, target);
              if (axis.Length() >= tEPSILON) {
                axis.Normalize();
                const tF32 t = Clamp01(dtA * p.horizontalAlign / A);
                // A quaternion takes half the rotation angle. The full angle A * t is dtA *
                // horizontalAlign, capped at A so that the roll does not overshoot.
                const tF32 h = A * t * 0.5f;
                const tF32 sh = tSin(h);
                const tQuat rotation(axis.x * sh, axis.y * sh, axis.z * sh, tCos(h));
                rotation.Multiply(e.orientation, e.orientation);
                e.orientation.Normalize();
                fwd = e.orientation.GetAxis(2);
              }
            }
          }
        }

        // Drag proportional to speed: under a steady acceleration of 1 the speed settles at 1 /
        // 0.2 = 5.
        accel += -0.2f * e.speed;
      }

      // Motion under constant acceleration, using the speed from before the update below. With dtA
      // 0.5, acceleration 2 and speed 4 the distance is 0.5 * (0.5 + 4) = 2.25, and the speed
      // becomes 5.
      const tF32 distance = dtA * (0.5f * accel * dtA + e.speed);
      e.position += fwd * distance;
      e.speed += accel * dtA;

      if (onSurface) {
        tKdTree::NormalizePoint(surfaceFrame, q, e.position);
        surfaceTree.FindNearest(queryResults, kSurfaceNeighbours, q);
        const tU32 found = queryResults.count;
        tVector3 P(0, 0, 0), N(0, 0, 0);
        for (const tKdNeighbour& r : queryResults) {
          P += surfaceSamples[2 * tU32(r.prim)];
          N += surfaceSamples[2 * tU32(r.prim) + 1];
        }
        P *= 1.0f / tF32(found);
        N.Normalize();
        // Drops the entity onto the plane through the mean sample P with the mean normal N: for N
        // = (0, 1, 0) and P at height 2, an entity at height 5 lands at 2.
        e.position -= N * tVector3::Dot(N, e.position - P);
        const tVector3 v = e.position - P;
        const tVector3 vd = v.Normalized();
        // The spread of the samples on the entity's side bounds how far it may leave P.
        tVector3 C = P;
        tU32 inC = 1;
        const tF32 dP = tVector3::Dot(vd, P);
        for (const tKdNeighbour& r : queryResults) {
          const tVector3& sp = surfaceSamples[2 * tU32(r.prim)];
          if (tVector3::Dot(vd, sp) - dP <= tEPSILON) {
            C += sp;
            inC++;
          }
        }
        C *= 1.0f / tF32(inC);
        const tF32 radius = 2 * (C - P).Length();
        if (v.Length() > radius) e.position = P + vd * (radius - tEPSILON);
        // Opposing normals can cancel to a sum that has no unit direction, and then the
        // orientation is left alone.
        if (tAbs(N.Length() - 1) < 0.01f) {
          const tVector3 up = e.orientation.GetAxis(1);
          tVector3 turned;
          // Tolerates a tilt of up to about 26 degrees, where the cosine is 0.9, and corrects a
          // larger one in full.
          if (tAbs(tVector3::Dot(up, N) - 1) >= 0.1f) e.orientation.RotateTowards(turned, up, N, 1);
        }
      }
      // Comes after the surface alignment, so world up wins when both apply.
      if (p.alwaysUpwards) {
        tVector3 turned;
        e.orientation.RotateTowards(turned, e.orientation.GetAxis(1), tVector3(0, 1, 0), 1);
      }
    }

    // Outside the simulated branch, because the scene is refilled every step and skipped entities
    // must still appear in it.
    if (links.model) {
      tMatrix4x4 m;
      m.Transformation(e.position, e.orientation, tVector3(e.size, e.size, e.size), 0);
      Merge(*links.model, m);
    }
  }
  raytraceData.BuildFromScene(entries, true, GoodKd);
}

void tSwarmOpResult::Run(const tSwarmParams& p, const tSwarmLinks& links,
                         const tSwarmAttractor* attractors, tU32 attractorCount) {
  // A NaN or infinite time would spread through dt into every position, so the call leaves the
  // flock as it was.
  if (!tIsFiniteStrict(p.time)) return;
  // The flock respawns when the entity count changes, on the first run, and when time runs
  // backwards.
  const bool restart = entities.count != tU32(p.entityCount > 0 ? p.entityCount : 0) ||
                       lastTime == -1.0f || lastTime > p.time;
  if (restart) Restart(p, links.surface);
  // After a restart this is still measured from the old time: a first run at 0 gives 1, a rewind
  // from 5 to 2 gives -3.
  const tF32 dt = p.time - lastTime;
  lastTime = p.time;
  // An unchanged time keeps the existing scene, but a fresh flock is stepped regardless so that
  // its scene gets built.
  if (!restart && dt == 0) return;
  Step(p, dt, links, attractors, attractorCount);
}

void tMiscSwarmAttractorOp_Exec(tIOpResult** result, tF32 amount, const tF32* location,
                                tI32 falloff, tU32 /*count*/) {
  tSwarmAttractorOpResult* r =
      tGetOrCreateOpResult<tSwarmAttractorOpResult>(result, "Swarm", __LINE__);
  r->attractor.amount = amount;
  r->attractor.falloff = falloff;
  r->attractor.location.Set(location[0], location[1], location[2]);
}

void tSwarmOpResult_Exec(tIOpResult** result, const tF32* location, tF32 time, tVector2 size,
                         tVector2 initialVel, tVector2 interDistance, tVector2 minAccel,
                         tVector2 maxAccel, tVector2 agility, tVector2 attraction,
                         tVector2 interestTime, const tF32* weights, tF32 horizontalAlign,
                         tVector2 /*fov*/, tF32 /*hitFallScale*/, tF32 /*hitDistractorTtl*/,
                         tF32 maxCalculationDistance, tI32 restrict2D, tI32 alwaysUpwards,
                         tI32 seed, tI32 entityCount, tI32 flockSize, tI32 surfaceSamples,
                         tIOpResult* model, tIOpResult* surfaceMesh, tIOpResult* pov, tU32 count,
                         tIOpResult* in0, tIOpResult* in1, tIOpResult* in2, tIOpResult* in3,
                         tIOpResult* in4, tIOpResult* in5, tIOpResult* in6, tIOpResult* in7) {
  tPROFILE_CPU("tSwarmOpResult::tSwarmOpResult_Exec");
  // The result carries the flock from call to call; the parameters and links are gathered anew
  // each time.
  tSwarmOpResult* r = tGetOrCreateOpResult<tSwarmOpResult>(result, "Swarm", __LINE__);
  tSwarmParams p;
  p.location.Set(location[0], location[1], location[2]);
  p.time = time;
  p.size = size;
  p.initialVel = initialVel;
  p.interDistance = interDistance;
  p.minAccel = minAccel;
  p.maxAccel = maxAccel;
  p.agility = agility;
  p.attraction = attraction;
  p.interestTime = interestTime;
  for (tU32 i = 0; i < 4; i++) p.weights[i] = weights[i];
  p.horizontalAlign = horizontalAlign;
  p.maxCalculationDistance = maxCalculationDistance;
  p.restrict2D = restrict2D != 0;
  p.alwaysUpwards = alwaysUpwards != 0;
  p.seed = seed;
  p.entityCount = entityCount;
  p.flockSize = flockSize;
  p.surfaceSamples = surfaceSamples;

  tSwarmLinks links;
  // A missing input or one of another type casts to null and counts as unlinked.
  links.model = dynamic_cast<const tModelOpResult*>(model);
  links.surface = dynamic_cast<const tMeshOpResult*>(surfaceMesh);
  const tPovOpResult* camera = dynamic_cast<const tPovOpResult*>(pov);
  links.camera = camera ? &camera->camera : nullptr;

  // Only SwarmAttractor results attract; any other input is skipped.
  tIOpResult* const inputs[8] = {in0, in1, in2, in3, in4, in5, in6, in7};
  tSwarmAttractor attractors[8];
  tU32 attractorCount = 0;
  for (tU32 i = 0; i < count && i < 8; i++) {
    if (const tSwarmAttractorOpResult* a = dynamic_cast<const tSwarmAttractorOpResult*>(inputs[i]))
      attractors[attractorCount++] = a->attractor;
  }
  r->Run(p, links, attractors, attractorCount);
}

bool RegisterSwarmOps() {
  bool ok = tRegisterOpExec<&tMiscSwarmAttractorOp_Exec>("tMiscSwarmAttractorOp_Exec");
  // The call stands before ok, so the second exec is registered even if the first failed.
  return tRegisterOpExec<&tSwarmOpResult_Exec>("tSwarmOpResult_Exec") && ok;
}
