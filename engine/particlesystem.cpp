// The particle simulation (ageing with in-place compaction, integration, emission from meshes)
// and the camera-facing quads of its draw.

#include "engine/particlesystem.hpp"

#include <cmath>

#include "engine/camera.hpp"
#include "engine/editmesh.hpp"
#include "engine/geometry_dx11.hpp"
#include "engine/mesh.hpp"
#include "engine/renderjob.hpp"
#include "math/quat.hpp"
#include "system/random.hpp"
#include "utils/profiler.hpp"

namespace {

tF32 Unit(tU32 x) { return tF32(x) * (1.0f / 2147483648.0f); }

// Table colours are 0..255 by contract; anything else is held to a byte.
tU8 Byte(tF32 v) {
  if (!(v > 0)) return 0;
  return v >= 255.0f ? tU8(255) : tU8(tI32(v));
}

// Turned by angle (radians) about the unit axis f: q v q* with q = (f sin(a/2), cos(a/2)).
tVector3 Turn(const tVector3& v, const tVector3& f, tF32 angle) {
  return tQuat(f, angle).Rotate(v);
}

}  // namespace

tParticleSystem::tParticleSystem()
    : emitterMode(0),
      frequency(100.0f),
      velocity(1.0f),
      lifeTime(10.0f),
      randomization(0.0f),
      stretch(0.0f),
      gravity(0, -9.81f, 0),
      lastTime(0),
      emissionAccumulator(0),
      liveCount(0),
      emitterMesh(nullptr),
      emitterTotal(0),
      material(nullptr),
      randomState(1) {
  geometry = g_graphics->AddGeometry(tGeometry_Dynamic, 0, tPrim_QuadList, &FillGeometry, this);
  particles.Resize(kMaxParticles);
}

tParticleSystem::~tParticleSystem() {
  // The device layer removes every geometry at shut-down: a system outliving it has none left.
  if (g_graphics) g_graphics->RemoveGeometry(geometry);
  emitterTable.Free();
  sizeTable.rows.Free();
  colourTable.rows.Free();
  rotationTable.rows.Free();
  particles.Free();
}

tU32 tParticleSystem::Next() { return randomState = tParkMillerStep(randomState); }

void tParticleSystem::SetEmitter(tEditMesh* mesh, tU32 mode) {
  emitterMode = mode;
  emitterMesh = mesh;
  emitterTotal = 0;
  emitterTable.count = 0;
  if (!mesh) return;
  if (mode == kEmitFaces) {
    tF32 sum = 0;
    for (tU32 f = 0; f < mesh->faces.count; ++f) {
      // A face whose area is not finite weighs nothing, as in the surface samplers.
      const tF32 area = mesh->GetFaceArea(f);
      if (std::isfinite(area)) sum += area;
      emitterTable.Append(sum);
    }
    emitterTotal = sum;
  } else if (mode == kEmitWedges) {
    for (tU32 w = 0; w < mesh->wedges.count; ++w) emitterTable.Append(tF32(w + 1));
    emitterTotal = tF32(mesh->wedges.count);
  }
}

void tParticleSystem::Integrate(Particle* p, tU32 count, tF32 step) const {
  const tVector3 fall = gravity * (0.5f * step * step), dv = gravity * step;
  for (tU32 i = 0; i < count; ++i) {
    p[i].position += p[i].velocity * step + fall;
    p[i].velocity += dv;
  }
}

void tParticleSystem::AgeAndCompact(tF32 step) {
  // Front walk keeps survivors in place; a death opens a hole that the back walk fills with
  // the next survivor from the end, so every particle is aged exactly once.
  Particle* p = particles.Data();
  tI32 i = 0, j = tI32(liveCount) - 1;
  bool front = true;
  while (i <= j) {
    if (front) {
      p[i].life -= step * p[i].decay;
      if (p[i].life >= 0)
        ++i;
      else
        front = false;
    } else {
      Particle& q = p[j--];
      q.life -= step * q.decay;
      if (q.life >= 0) {
        p[i++] = q;
        front = true;
      }
    }
  }
  liveCount = tU32(j + 1);
}

void tParticleSystem::Emit(tF32 age) {
  Particle& p = particles[liveCount];
  p.sizeFactor = 1 - Unit(Next()) * randomization;
  Next();  // drawn and not used: part of the sequence
  const tF32 speed = (1 - Unit(Next()) * randomization) * velocity;
  if (!emitterMesh || emitterTable.count == 0) {
    p.position = tVector3(0, 0, 0);
    const tU32 a = Next(), b = Next();
    p.velocity = tVector3((2 * Unit(b) - 1) * speed, speed, (2 * Unit(a) - 1) * speed);
  } else {
    const tU32 c = Next();
    const tU32 index = tEditMesh::SearchCdf(emitterTable, Unit(c) * emitterTotal);
    Next();  // drawn and not used
    tVector3 position(0, 0, 0), direction(0, 0, 0);
    if (emitterMode == kEmitFaces) {
      const tU32 d = Next(), e = Next();
      // The mesh is not owned and may have shrunk since SetEmitter.
      if (index < emitterMesh->faces.count)
        emitterMesh->GetRandomFacePoint(index, Unit(e), Unit(d), position, direction);
    } else if (index < emitterMesh->wedges.count) {
      const tEditMesh::Wedge& w = emitterMesh->wedges[index];
      if (w.position < emitterMesh->positions.count)
        position = emitterMesh->positions[w.position].position;
      if (w.normal < emitterMesh->normals.count) direction = emitterMesh->normals[w.normal];
    }
    if (direction.Length() > 0) direction.Normalize();
    p.position = position;
    p.velocity = direction * speed;
  }
  const tF32 life = (1 - Unit(Next()) * randomization) * lifeTime;
  p.decay = life > 0 ? 1 / life : 1;
  p.life = 1 - p.decay * age;
  Integrate(&p, 1, age);
  ++liveCount;
}

void tParticleSystem::Update(tF32 time) {
  tPROFILE_CPU("tParticleSystem::Update");
  if (time == lastTime) return;
  tF32 dt = time - lastTime;
  if (!(dt > 0)) dt = 0;
  if (dt > kMaxSimulated) dt = kMaxSimulated;
  lastTime = time;
  boundingBox.Clear();
  // An infinite rate has no interval to count down by.
  const bool emits = frequency > 0 && std::isfinite(frequency);
  const tF32 interval = emits ? 1 / frequency : 0;
  while (dt > 0) {
    const tF32 step = dt < kMaxStep ? dt : kMaxStep;
    dt -= step;
    AgeAndCompact(step);
    Integrate(particles.Data(), liveCount, step);
    if (!emits) continue;
    emissionAccumulator += step;
    while (emissionAccumulator >= interval) {
      if (liveCount == kMaxParticles) {
        // Full: the rest of the emission time runs down without particles, at once rather
        // than one interval at a time (a huge rate would spin here).
        emissionAccumulator = std::fmod(emissionAccumulator, interval);
        break;
      }
      emissionAccumulator -= interval;
      Emit(emissionAccumulator);
    }
  }
  if (liveCount) boundingBox.FromPoints(particles.Data(), sizeof(Particle), liveCount);
}

void tParticleSystem::FillGeometry(tGeometryDx11* geometry, void* user) {
  const tParticleSystem& ps = *static_cast<const tParticleSystem*>(user);
  tVector3 r, u, f;
  tCamera::GetBillboardAxes(r, u, &f);
  // Axes are directions: the model matrix turns them but its translation must not bend them.
  const tMatrix3x3 model = g_currentModelMatrix.GetRotation3x3();
  r = (r * model).Normalized();
  u = (u * model).Normalized();
  f = (f * model).Normalized();

  void* v = nullptr;
  void* indices = nullptr;
  g_graphics->BeginLoadGeometry(geometry, 4 * kMaxParticles, &v, 0, &indices);
  tMesh::Vertex* out = static_cast<tMesh::Vertex*>(v);
  const bool sized = ps.sizeTable.rows.count > 0, coloured = ps.colourTable.rows.count > 0,
             rotated = ps.rotationTable.rows.count > 0;
  const tF32 kPi = 3.14159265358979f;
  for (tU32 k = 0; k < ps.liveCount; ++k) {
    const Particle& p = ps.particles[k];
    const tF32 age = 1 - p.life;
    const tF32 curve = std::sin(p.life * kPi);
    const tF32 s = (sized ? ps.sizeTable.Lookup(age)[0] : curve) * p.sizeFactor;
    tColor colour;
    if (coloured) {
      const tF32* c = ps.colourTable.Lookup(age);
      colour = tColor(Byte(c[0]), Byte(c[1]), Byte(c[2]), Byte(c[3]));
    } else {
      const tF32 alpha = curve < 0 ? 0 : curve > 1 ? 1 : curve;
      colour = tColor(255, 255, 255, tU8(alpha * 255));
    }
    const tF32 angle = rotated ? ps.rotationTable.Lookup(age)[0] : 0;
    tVector3 a, b, e = p.position, m = p.position;
    if (ps.stretch == 0) {
      a = u * s;
      b = r * s;
      if (angle != 0) {
        a = Turn(a, f, angle);
        b = Turn(b, f, angle);
      }
    } else {
      a = Turn(p.velocity.Normalized(), f, angle) * s;
      b = Turn(a, f, kPi / 2);
      e = p.position + p.velocity * ps.stretch;
      m = (p.position + e) * 0.5f;
    }
    const tVector3 corner[4] = {e + a, m + b, p.position - a, m - b};
    static const tF32 kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (tU32 c = 0; c < 4; ++c) {
      tMesh::Vertex& q = out[4 * k + c];
      q.position = corner[c];
      q.id = 1.0f;
      q.normal = f;
      q.u = kUv[c][0];
      q.v = kUv[c][1];
      q.colour = colour;
      q.faceNormal = f;
    }
  }
  g_graphics->EndLoadGeometry(geometry, tI32(4 * ps.liveCount));
}

void tParticleSysInst::GetRenderJobs(const tMatrix4x4& world, tF32, tRenderJobQueue& queue) {
  queue.Add(particleSystem->geometry, particleSystem->material, world, false);
}

tAABB tParticleSysInst::GetBoundingBox() { return particleSystem->boundingBox; }
