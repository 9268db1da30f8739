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
#include "opstacking/opresults.hpp"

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

class tSwarmParticleOpResult : public tModelOpResult {
 public:
  // Appends count samples of mesh (area-weighted faces, three draws from randomState each),
  // uploads the whole array into a new sample buffer, builds tree and frame over all samples
  // (surface-area heuristic, depth 31, leaf size 16) and uploads it into the node buffer. A
  // mesh without faces appends nothing, touches nothing else and logs one line.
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
};
