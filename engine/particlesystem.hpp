#pragma once
// tParticleSystem: CPU particles for the particles operator. Up to 20,000 particles are
// emitted from the faces or wedges of an edit mesh (or from the origin) at a fixed frequency,
// fly under gravity, age over a random life time and are drawn as camera-facing quads whose
// size, colour and rotation follow sampled paths over their age. Driven by absolute time:
// Update continues from the previous time in steps of at most 1/30 s (and at most 1 s per
// call), so the same parameters, emitter and times always give the same particles. Owned by
// the operator's result; GUI thread only (FillGeometry runs inside the draw).
//
// Memory policy: the particle array is sized once to kMaxParticles and never grows; dead
// particles are removed in place by the pass that ages them. The emitter table is rebuilt by
// SetEmitter only.
//
// tParticleSysInst: a particle system in a scene data; draws with the system's geometry.

#include "engine/path.hpp"
#include "engine/scene.hpp"
#include "math/geometry.hpp"
#include "math/vector.hpp"
#include "system/array.hpp"

class tEditMesh;
class tGeometryDx11;
class tMaterial;

class tParticleSystem {
 public:
  static constexpr tU32 kMaxParticles = 20000;
  static constexpr tF32 kMaxStep = 1.0f / 30.0f;  // seconds
  static constexpr tF32 kMaxSimulated = 1.0f;     // seconds per Update
  enum : tU32 { kEmitFaces = 0, kEmitWedges = 1 };

  struct Particle {
    tVector3 position;  // world units
    tVector3 velocity;  // units per second
    tF32 life;          // 1 at birth, falls to 0; dead once negative
    tF32 decay;         // life lost per second: 1 / this particle's life time
    tF32 sizeFactor;    // random scale of the drawn size
  };

  tParticleSystem();  // needs g_graphics: creates the dynamic quad geometry
  ~tParticleSystem();
  tParticleSystem(const tParticleSystem&) = delete;
  tParticleSystem& operator=(const tParticleSystem&) = delete;

  // mesh: not owned, must stay alive while set; null emits from the origin. mode: kEmit*;
  // other modes build no table (emission from the origin).
  void SetEmitter(tEditMesh* mesh, tU32 mode);
  // Simulates from the last time to time; an earlier time only moves the last time back.
  void Update(tF32 time);
  void Integrate(Particle* particles, tU32 count, tF32 step) const;
  // The device layer's fill callback; user is the particle system.
  static void FillGeometry(tGeometryDx11* geometry, void* user);

  tU32 emitterMode;            // kEmit*, as given to SetEmitter
  tF32 frequency;              // particles per second; 0 or less (or not finite) emits nothing
  tF32 velocity;               // emission speed, units per second
  tF32 lifeTime;               // seconds
  tF32 randomization;          // size, speed and life time scaled by 1 - r x this, r in [0, 1)
  tF32 stretch;                // seconds of travel the quads are stretched by; 0 = square
  tVector3 gravity;            // units per second squared
  tGeometryDx11* geometry;     // owned; dynamic quad list of vertex layout 0
  tArray<Particle> particles;  // always kMaxParticles records; the first liveCount are alive
  tAABB boundingBox;           // of the live positions after the last simulated Update
  tF32 lastTime;
  tF32 emissionAccumulator;  // seconds since the last emission moment
  tU32 liveCount;
  tPathSampler sizeTable;      // size over age, channel 0
  tPathSampler colourTable;    // red, green, blue, alpha over age, channels 0-3, 0..255
  tPathSampler rotationTable;  // radians over age, channel 0
  tEditMesh* emitterMesh;      // not owned
  tF32 emitterTotal;           // last entry of the emitter table
  tArray<tF32> emitterTable;   // cumulative weights of the faces or wedges
  tMaterial* material;         // of the render job; not owned
  tU32 randomState;            // Park-Miller state

 private:
  tU32 Next();
  void AgeAndCompact(tF32 step);
  void Emit(tF32 age);
};

class tParticleSysInst : public tIRenderable {
 public:
  explicit tParticleSysInst(tParticleSystem* system) : particleSystem(system) {}
  // One job: the system's geometry and material under world; never casts a shadow.
  void GetRenderJobs(const tMatrix4x4& world, tF32 distance, tRenderJobQueue& queue) override;
  tAABB GetBoundingBox() override;

  tParticleSystem* particleSystem;  // not owned
};
