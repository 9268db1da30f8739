#pragma once
// The GPU swarm particles' data preparation: random samples on mesh surfaces in a structured
// buffer, and any point kd tree packed into 16-byte units a compute shader walks without
// pointers. GUI thread only; the buffers belong to the device layer (g_graphics) and are
// created, replaced and written only while it exists.
//
// Packed tree, offsets in 16-byte units, depth first with the lower child right after its
// parent and the upper subtree after the lower one; parent -1 at the root.
//   inner node: split position (world units) as f32 with its two low bits holding the axis
//               (0 x, 1 y, 2 z), parent, lower child, upper child
//   leaf:       3, parent, n, 0; then n units of x, y, z (f32) and the primitive index (u32)

#include "math/kdtree.hpp"
#include "math/quat.hpp"
#include "opstacking/opresults.hpp"
#include "system/random.hpp"

struct tBufferDx11;

// Structured-buffer element, 32 bytes.
struct tSwarmParticleSample {
  tVector3 position;
  tU32 pad0;        // 0
  tVector3 normal;  // the face normal for surface samples
  tU32 pad1;        // 0
};
static_assert(sizeof(tSwarmParticleSample) == 32, "the shader's sample stride");

constexpr tU32 kSwarmKdLeafTag = 3;  // word 0 of a leaf: no axis has this value

// The particle record the compute pass reads and writes, 64 bytes.
struct tSwarmParticle {
  tVector3 position;
  tF32 positionW;  // 1.0
  tVector3 velocity;
  tF32 velocityW;  // 1.0
  tQuat orientation;
  tVector3 angular;  // angular momentum
  tF32 angularW;     // 1.0
};
static_assert(sizeof(tSwarmParticle) == 64, "the shader's particle stride");

// Per particle on the CPU: which input it shows and at what scale.
struct tSwarmParticleRandom {
  tU32 value;  // a raw Park-Miller state value
  tF32 scale;  // normal, mean 1, deviation "Variation"
};

// The pass's constants (constant-buffer slot 3, compute stage), 52 bytes.
struct tSwarmParticleShaderConsts {
  tF32 dt = 0;
  tU32 count = 0;
  tU32 groupSize = 4;
  tU32 hasObstacles = 0;
  tU32 hasHabitat = 0;
  tF32 perceptionRadius = 10;
  tF32 visionDegrees = 300;
  tF32 wallDistance = 5;
  tF32 entityDistance = 2;
  tF32 agility = 1;
  tF32 acceleration = 3;
  tF32 velocityDamp = 0.95f;
  tF32 rotationDamp = 0.95f;
};
static_assert(sizeof(tSwarmParticleShaderConsts) == 52, "thirteen words");

struct tSwarmParticleParams {
  tF32 time, inputWeight, perceptionRadius, visionDegrees, wallDistance, entityDistance, agility,
      acceleration, velocityDamp, rotationDamp, habitatMaxHeightDiff, variation;
  tI32 particleCount, groupSize, seed, surfaceSamples;
};

// The particles of a swarm: spawned on a mesh or collected from the first input's instances,
// moved by one compute pass per evaluation with a later time, read back one call later and
// drawn as instances. The seven buffers are owned; null until first needed.
class tSwarmParticleOpResult : public tModelOpResult {
 public:
  typedef tSwarmParticleShaderConsts ShaderConsts;

  tSwarmParticleOpResult();
  ~tSwarmParticleOpResult() override;  // removes the buffers while the device layer exists

  // The exec's work after the result exists; inputs[0 .. count) are model results or null.
  void Run(const tSwarmParticleParams& p, const tEditMesh* initial, const tEditMesh* obstacle,
           const tEditMesh* habitatMesh, tU32 count, tIOpResult* const* inputs);

  // Appends count samples of mesh (area-weighted faces, three draws from randomState each),
  // uploads the whole array into a new sample buffer, builds tree and frame over all samples
  // (surface-area heuristic, depth 31, leaf size 16) and uploads it into the node buffer. A
  // mesh without faces appends nothing (one log line when count asked for some) and the samples
  // already held are uploaded as for count 0.
  static void AddSurfaceSamples(const tEditMesh& mesh, tU32 count, tU32& randomState,
                                tBufferDx11*& sampleBuffer, tBufferDx11*& nodeBuffer,
                                tArray<tSwarmParticleSample>& samples, tKdTree& tree,
                                tVector4& frame);
  // The packed words of tree (frame: the one its points were mapped with), the points read at
  // firstPoint + index x stride.
  static void PackKdTree(tArray<tU32>& words, const tKdTree& tree, const tVector4& frame,
                         const void* firstPoint, tU32 stride);
  // PackKdTree into nodeBuffer, which is kept when it holds enough 16-byte elements and
  // replaced otherwise.
  static void UploadKdTree(tBufferDx11*& nodeBuffer, const tKdTree& tree, const tVector4& frame,
                           const void* firstPoint, tU32 stride);
  // The border samples of the habitat samples (tree and frame over them) appended to out, each
  // with the unit direction towards its neighbours' weighted centroid.
  static void DetectBorder(const tArray<tSwarmParticleSample>& habitat, const tKdTree& tree,
                           const tVector4& frame, tF32 wallDistance, tF32 maxHeightDiff,
                           tArray<tSwarmParticleSample>& out);

  // The stages of an exec, apart for the benchmark. ReadBack maps the staging copy of A into
  // the particles; BuildParticleTree builds the tree over their positions; Pass uploads it,
  // swaps A and B and runs the compute pass with consts, starting A's read-back; RebuildScene
  // makes the scene data from the particles (spawned: instances of the inputs).
  void ReadBack();
  void BuildParticleTree(tKdTree& tree, tVector4& frame) const;
  void Pass(const tKdTree& tree, const tVector4& frame);
  void RebuildScene(bool spawned, tU32 count, tIOpResult* const* inputs);

  // The scene walks of the collection and the follow step.
  void CollectScene(const tSceneData& scene, const tMatrix4x4& parent);
  void CollectInstance(tIRenderable* renderable, const tMatrix4x4& world);
  void FollowScene(const tSceneData& scene, const tMatrix4x4& parent);
  void FollowInstance(tIRenderable* renderable, const tMatrix4x4& world);

  tRandom random;                    // state 1 after construction
  tF32 lastTime;                     // -1 after construction
  tArray<tSwarmParticle> particles;  // the CPU copy of the particle buffer
  tArray<tSwarmParticleRandom> randoms;
  tArray<tIRenderable*> renderables;  // collection mode, one per particle; not owned
  tArray<tMatrix4x4> previousMatrices;
  tArray<tQuat> rotationOffsets;
  tArray<tSwarmParticleSample> obstacleSamples;  // habitat border samples, then obstacle ones
  tArray<tSwarmParticleSample> habitatSamples;
  tBufferDx11* particlesA;  // the pass's output, read back at the next call
  tBufferDx11* particlesB;  // the pass's input
  tBufferDx11* particleNodes;
  tBufferDx11* obstacleBuffer;
  tBufferDx11* obstacleNodes;
  tBufferDx11* habitatBuffer;
  tBufferDx11* habitatNodes;
  tU32 passCount;       // compute passes run so far (for tests and statistics)
  tU32 lastGroups;      // thread groups of the last pass
  ShaderConsts consts;  // of the last pass

 private:
  // The walks' context.
  tU32 m_walkIndex;
  tF32 m_walkDt;
  tF32 m_walkWeight;
  tF32 m_walkVariation;
};

struct tOpGizmoContext;

void tSwarmParticleOpResult_Exec(tIOpResult** result, tF32 time, tF32 inputWeight,
                                 tF32 perceptionRadius, tF32 visionDegrees, tF32 wallDistance,
                                 tF32 entityDistance, tF32 agility, tF32 acceleration,
                                 tF32 velocityDamp, tF32 rotationDamp, tF32 habitatMaxHeightDiff,
                                 tF32 variation, tI32 particleCount, tI32 groupSize, tI32 seed,
                                 tI32 surfaceSamples, tIOpResult* initialLocation,
                                 tIOpResult* obstacleSurface, tIOpResult* habitatSurface,
                                 tU32 count, tIOpResult* in0, tIOpResult* in1, tIOpResult* in2,
                                 tIOpResult* in3, tIOpResult* in4, tIOpResult* in5, tIOpResult* in6,
                                 tIOpResult* in7);
// Red points and 0.5-long lines for the obstacle samples, green ones 0.2 long for the habitat's.
void tModelSwarmParticlesOp_Gizmo(tSwarmParticleOpResult* result, tOpGizmoContext* context);

// Registers the exec and the callback; false (and logged) when one does not match.
bool RegisterSwarmParticleOps();
