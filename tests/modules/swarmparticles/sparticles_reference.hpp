/*
 * Computes the next state of one particle from the state before the pass, without writing to its
 * inputs, so particles can be stepped in any order. Step gathers neighbours and walls into one
 * steering vector, integrates velocity and position from it, pulls the result onto the habitat,
 * and turns the orientation last because that needs the final velocity. The three tree walks share
 * one layout of four-word units: a leaf header is followed by its points, and an inner unit names
 * its two children.
 */
#pragma once
// The compute pass of shaders/cs_sparticles.hlsl on the CPU, statement for statement: the
// tests' reference for one step. Trees are the packed words of tSwarmParticleOpResult.
#include <cmath>
#include <cstring>

#include "modules/swarmparticles/sparticles_ops.hpp"

namespace tSwarmReference {

struct V3 {
  float x, y, z;
  V3() : x(0), y(0), z(0) {}
  V3(float a, float b, float c) : x(a), y(b), z(c) {}
  explicit V3(const tVector3& v) : x(v.x), y(v.y), z(v.z) {}
  float operator[](unsigned i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
inline V3 operator+(V3 a, V3 b) { return V3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline V3 operator-(V3 a, V3 b) { return V3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline V3 operator*(V3 a, float s) { return V3(a.x * s, a.y * s, a.z * s); }
inline V3 operator/(V3 a, float s) { return V3(a.x / s, a.y / s, a.z / s); }
inline float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V3 Cross(V3 a, V3 b) {
  return V3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(V3 a) { return std::sqrt(Dot(a, a)); }
// A zero vector, or one with a NaN length, gives zero, so a direction that doesn't exist adds
// nothing to a sum.
inline V3 SafeNormalize(V3 v) {
  const float l = Length(v);
  return l > 0 ? v / l : V3();
}
struct Q {
  V3 v;
  float w;
};
inline V3 Rotate(Q q, V3 v) {
  const V3 t = Cross(q.v, v) * 2.0f;
  return v + t * q.w + Cross(q.v, t);
}
inline Q Mul(Q a, Q b) {
  return Q{b.v * a.w + a.v * b.w + Cross(a.v, b.v), a.w * b.w - Dot(a.v, b.v)};
}
inline float AsFloat(tU32 u) {
  float f;
  memcpy(&f, &u, 4);
  return f;
}
inline V3 PointOf(const tU32* u) { return V3(AsFloat(u[0]), AsFloat(u[1]), AsFloat(u[2])); }

struct Inputs {
  const tSwarmParticle* previous;
  const tU32* particleNodes;
  const tSwarmParticleSample* obstacles;
  const tU32* obstacleNodes;
  const tSwarmParticleSample* habitat;
  const tU32* habitatNodes;
};

// Popping an inner node and pushing its two children grows a stack by one per level, so 64 entries
// cover a tree some 60 levels deep. A push onto a full stack is dropped, which skips that subtree
// rather than writing past the end.
constexpr tU32 kStack = 64;

inline tSwarmParticle Step(const tSwarmParticleShaderConsts& c, const Inputs& in, tU32 i) {
  const tSwarmParticle& me = in.previous[i];
  V3 p(me.position), v(me.velocity);
  Q q{V3(me.orientation.x, me.orientation.y, me.orientation.z), me.orientation.w};
  const V3 fwd = Rotate(q, V3(0, 0, 1));
  // Half the vision angle in radians: 300 degrees gives cos(150 degrees), about -0.87, so only a
  // rear cone of 60 degrees is hidden.
  const float cone = std::cos(c.visionDegrees * (3.14159265f / 360.0f));
  const float r2 = c.perceptionRadius * c.perceptionRadius;

  V3 separation, centreSum, meanVelocity;
  tU32 found = 0;
  tU32 stack[kStack];
  tU32 top = 0;
  stack[top++] = 0;
  // The walk stops at groupSize neighbours, so their choice depends on visiting order and not on
  // distance alone; reordering the pushes would change the result.
  while (top > 0 && found < c.groupSize) {
    const tU32 unit = stack[--top];
    const tU32* w = in.particleNodes + 4 * unit;
    if (w[0] == kSwarmKdLeafTag) {
      for (tU32 k = 0; k < w[2] && found < c.groupSize; k++) {
        const tU32* u = in.particleNodes + 4 * (unit + 1 + k);
        const V3 d = PointOf(u) - p;
        const float d2 = Dot(d, d);
        // Skips the particle itself, points at its exact position, which would divide by zero
        // below, and those out of range; NaN fails the negated tests too.
        if (u[3] == i || !(d2 > 0) || !(d2 < r2)) continue;
        const float dist = std::sqrt(d2);
        if (Dot(d / dist, fwd) < cone) continue;
        found++;
        if (dist < c.entityDistance)
          separation = separation - d / dist * (1 - dist / c.entityDistance);
        centreSum = centreSum + PointOf(u);
        meanVelocity = meanVelocity + V3(in.previous[u[3]].velocity);
      }
      continue;
    }
    // The two low bits of the split hold the axis; left in, they shift the float by at most three
    // units in its last place.
    const tU32 axis = w[0] & 3;
    const float gap = p[axis] - AsFloat(w[0]);
    const tU32 nearChild = gap < 0 ? w[2] : w[3];
    const tU32 farChild = gap < 0 ? w[3] : w[2];
    // The far child goes in first so that the near one is popped first, and it is left out when
    // the splitting plane lies beyond the radius.
    if (gap * gap < r2 && top < kStack) stack[top++] = farChild;
    if (top < kStack) stack[top++] = nearChild;
  }
  V3 steer = separation;
  if (found > 0) {
    steer = steer + SafeNormalize(centreSum / float(found) - p);
    steer = steer + SafeNormalize(meanVelocity / float(found) - v);
  }

  if (c.hasObstacles) {
    const float w2 = c.wallDistance * c.wallDistance;
    top = 0;
    stack[top++] = 0;
    while (top > 0) {
      const tU32 unit = stack[--top];
      const tU32* w = in.obstacleNodes + 4 * unit;
      if (w[0] == kSwarmKdLeafTag) {
        for (tU32 k = 0; k < w[2]; k++) {
          const tU32* u = in.obstacleNodes + 4 * (unit + 1 + k);
          const V3 d = PointOf(u) - p;
          const float d2 = Dot(d, d);
          if (!(d2 < w2)) continue;
          steer = steer + V3(in.obstacles[u[3]].normal) * (1 - std::sqrt(d2) / c.wallDistance);
        }
        continue;
      }
      const tU32 axis = w[0] & 3;
      const float gap = p[axis] - AsFloat(w[0]);
      if (gap * gap < w2 && top < kStack) stack[top++] = gap < 0 ? w[3] : w[2];
      if (top < kStack) stack[top++] = gap < 0 ? w[2] : w[3];
    }
  }

  const float limit = c.acceleration * c.dt;
  V3 dv = steer * limit;
  const float dl = Length(dv);
  if (dl > limit) dv = dv * (limit / dl);
  v = (v + dv) * c.velocityDamp;
  p = p + v * c.dt;

  const V3 up = Rotate(q, V3(0, 1, 0));
  V3 spin = V3(me.angular) * c.rotationDamp;
  if (c.hasHabitat) {
    float best = 3.4e38f;
    tU32 nearest = 0xFFFFFFFFu;
    tU32 stackUnit[kStack];
    float stackGap[kStack];
    stackUnit[0] = 0;
    stackGap[0] = 0;
    top = 1;
    while (top > 0) {
      top--;
      tU32 unit = stackUnit[top];
      // The gap is the squared distance to the splitting plane, a lower bound for that subtree.
      // best may have shrunk since the push, so the test belongs here, at the pop.
      if (stackGap[top] >= best) continue;
      for (;;) {
        const tU32* w = in.habitatNodes + 4 * unit;
        if (w[0] == kSwarmKdLeafTag) {
          for (tU32 k = 0; k < w[2]; k++) {
            const tU32* u = in.habitatNodes + 4 * (unit + 1 + k);
            const V3 d = PointOf(u) - p;
            const float d2 = Dot(d, d);
            if (d2 < best) {
              best = d2;
              nearest = u[3];
            }
          }
          break;
        }
        const tU32 axis = w[0] & 3;
        const float gap = p[axis] - AsFloat(w[0]);
        if (top < kStack) {
          stackUnit[top] = gap < 0 ? w[3] : w[2];
          stackGap[top] = gap * gap;
          top++;
        }
        unit = gap < 0 ? w[2] : w[3];
      }
    }
    if (nearest != 0xFFFFFFFFu) {
      const tSwarmParticleSample& s = in.habitat[nearest];
      const V3 n(s.normal);
      // Drops p along n onto the sample's tangent plane, then removes the velocity across it. Both
      // need a normal of unit length.
      p = p - n * Dot(p - V3(s.position), n);
      v = v - n * Dot(v, n);
      const V3 cr = Cross(up, n);
      spin = spin + SafeNormalize(cr) * (std::atan2(Length(cr), Dot(up, n)) * c.agility * c.dt);
    }
  }

  const V3 dir = SafeNormalize(v);
  if (Dot(dir, dir) > 0) {
    const V3 cr = Cross(fwd, dir);
    spin = spin + SafeNormalize(cr) * (std::atan2(Length(cr), Dot(fwd, dir)) * c.agility * c.dt);
  }
  // A first-order step, half of spin * dt times q, changes the length of q, hence the
  // normalisation; a zero length falls back to identity.
  const Q dq = Mul(Q{spin * (0.5f * c.dt), 0}, q);
  q = Q{q.v + dq.v, q.w + dq.w};
  const float ql = std::sqrt(Dot(q.v, q.v) + q.w * q.w);
  q = ql > 0 ? Q{q.v / ql, q.w / ql} : Q{V3(), 1};

  tSwarmParticle out;
  out.position = tVector3(p.x, p.y, p.z);
  out.positionW = 1.0f;
  out.velocity = tVector3(v.x, v.y, v.z);
  out.velocityW = 1.0f;
  out.orientation = tQuat(q.v.x, q.v.y, q.v.z, q.w);
  out.angular = tVector3(spin.x, spin.y, spin.z);
  out.angularW = 1.0f;
  return out;
}

}  // namespace tSwarmReference
