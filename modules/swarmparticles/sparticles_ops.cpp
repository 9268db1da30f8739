#include "modules/swarmparticles/sparticles_ops.hpp"

#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

namespace {

constexpr tF32 kGridStep = 16385.0f / 268435456.0f;  // the f32 nearest to 1 / 16383
constexpr tU32 kSampleTreeDepth = 31;
constexpr tU32 kSampleTreeLeaf = 16;

tU32 FloatBits(tF32 v) {
  tU32 u;
  memcpy(&u, &v, 4);
  return u;
}

// A structured buffer of at least `count` 16-byte elements: the slot's when it is large
// enough, else a new one in its place.
void EnsureUnitBuffer(tBufferDx11*& buffer, tU32 count) {
  if (buffer && buffer->elementCount >= count) return;
  g_graphics->RemoveBuffer(buffer);
  buffer = g_graphics->AddBuffer(tBuffer_Unordered, count ? count : 1, 16);
}

}  // namespace

void tSwarmParticleOpResult::PackKdTree(tArray<tU32>& words, const tKdTree& tree,
                                        const tVector4& frame, const void* firstPoint,
                                        tU32 stride) {
  tArray<tKdNodeOffset> layout;
  const tU32 bytes = tree.Flatten(layout);
  words.Resize(bytes / 4);
  if (words.count) memset(words.Data(), 0, tU64(words.count) * 4);
  const tU8* points = static_cast<const tU8*>(firstPoint);
  const tF32 origin[3] = {frame.x, frame.y, frame.z};
  auto unit = [&layout](tU32 node) { return layout[node].offset / 16; };
  for (tU32 i = 0; i < tree.nodes.count; i++) {
    const tKdNode n = tree.nodes[i];
    tU32* w = words.Data() + layout[i].offset / 4;
    const tU32 parent = layout[i].parentOffset;
    w[1] = parent == 0xFFFFFFFFu ? parent : parent / 16;
    if (!tKdTree::IsLeaf(n)) {
      const tU32 axis = tKdTree::Axis(n);
      const tF32 split = tF32(tKdTree::Split(n)) * kGridStep / frame.w + origin[axis];
      w[0] = (FloatBits(split) & ~3u) | axis;
      w[2] = unit(tKdTree::Left(n));
      w[3] = unit(tKdTree::Right(n));
      continue;
    }
    const tU32 count = tKdTree::LeafCount(n);
    const tU32* list = tree.leafPrims.Data() + tKdTree::LeafFirst(n);
    w[0] = kSwarmKdLeafTag;
    w[2] = count;
    for (tU32 j = 0; j < count; j++) {
      tU32* u = w + 4 * (j + 1);
      memcpy(u, points + tU64(list[j]) * stride, 12);
      u[3] = list[j];
    }
  }
}

void tSwarmParticleOpResult::UploadKdTree(tBufferDx11*& nodeBuffer, const tKdTree& tree,
                                          const tVector4& frame, const void* firstPoint,
                                          tU32 stride) {
  tArray<tU32> words;
  PackKdTree(words, tree, frame, firstPoint, stride);
  if (!g_graphics) return;
  const tU32 units = words.count / 4;
  EnsureUnitBuffer(nodeBuffer, units);
  if (units) g_graphics->UpdateBuffer(nodeBuffer, 0, words.Data(), units, 16);
}

void tSwarmParticleOpResult::AddSurfaceSamples(const tEditMesh& mesh, tU32 count, tU32& randomState,
                                               tBufferDx11*& sampleBuffer, tBufferDx11*& nodeBuffer,
                                               tArray<tSwarmParticleSample>& samples, tKdTree& tree,
                                               tVector4& frame) {
  if (mesh.faces.count == 0) {
    // The area table would be empty: nowhere to put a sample.
    tWriteLog("SwarmParticles: a surface without faces gives no samples");
    return;
  }
  tArray<tF32> cdf;
  mesh.GetFaceAreaCdf(cdf);
  const tU32 first = samples.count;
  samples.Resize(first + count);
  const tF32 k = 1.0f / 2147483648.0f;
  for (tU32 i = first; i < samples.count; i++) {
    const tF32 u1 = tF32(randomState = tParkMillerStep(randomState)) * k;
    const tF32 u2 = tF32(randomState = tParkMillerStep(randomState)) * k;
    const tF32 u3 = tF32(randomState = tParkMillerStep(randomState)) * k;
    tSwarmParticleSample& s = samples[i];
    mesh.GetRandomSurfacePoint(cdf, u3, u2, u1, s.position, s.normal);
    s.pad0 = s.pad1 = 0;
  }

  if (g_graphics) {
    g_graphics->RemoveBuffer(sampleBuffer);
    if (samples.count) {
      sampleBuffer = g_graphics->AddBuffer(tBuffer_Unordered, samples.count, 32);
      g_graphics->UpdateBuffer(sampleBuffer, 0, samples.Data(), samples.count, 32);
    }
  }

  tree.Reset(samples.count);
  if (samples.count) {
    tAABB box;
    box.FromPoints(samples.Data(), sizeof(tSwarmParticleSample), samples.count);
    tKdTree::UnitFrameFromBox(frame, box);
    for (tU32 i = 0; i < samples.count; i++) {
      tVector3 u;
      tKdTree::NormalizePoint(frame, u, samples[i].position);
      tree.SetPrimitive(i, u, u, 1.0f);
    }
    tKdTreeGeneratorSah::Generate(tree, kSampleTreeDepth, kSampleTreeLeaf, nullptr);
  }
  UploadKdTree(nodeBuffer, tree, frame, samples.Data(), sizeof(tSwarmParticleSample));
}
