/*
 * Sends particle samples and their packed kd-tree to GPU buffers, reads the buffers back and
 * compares them byte for byte with the same data packed on the CPU. The operator's static
 * functions take the buffer pointers by reference and may create or replace the buffers, so the
 * fixture holds the pointers and releases whatever they name at the end.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "modules/swarmparticles/sparticles_ops.hpp"
#include "opstacking/meshops.hpp"

namespace {

class SwarmBuffersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{16, 16}, 0);
  }
  void TearDown() override {
    // The buffers are released through g_graphics, so this has to come before the engine is
    // deleted.
    g_graphics->RemoveBuffer(sampleBuffer);
    g_graphics->RemoveBuffer(nodeBuffer);
    delete engine;
  }
  static std::vector<tU32> Read(tBufferDx11* b) {
    // Elements times bytes per element, divided by 4 to count 32-bit words.
    std::vector<tU32> out(b->elementCount * b->stride / 4);
    // Direct3D 11 does not let the CPU map a default-usage buffer for reading, so the contents go
    // to a staging copy first.
    g_graphics->CopyBufferToStaging(b);
    g_graphics->ReadBuffer(b, tU32(out.size() * 4), out.data());
    return out;
  }
  tEngine* engine = nullptr;
  tBufferDx11* sampleBuffer = nullptr;
  tBufferDx11* nodeBuffer = nullptr;
};

TEST_F(SwarmBuffersTest, SamplesAndPackedTreeReachTheirBuffers) {
  tIOpResult* plane = nullptr;
  tMeshPlaneOp_Exec(&plane, tVector2(4, 2), tPoint(3, 3), nullptr);
  tArray<tSwarmParticleSample> samples;
  tKdTree tree;
  tVector4 frame;
  tU32 state = 2;
  tSwarmParticleOpResult::AddSurfaceSamples(*static_cast<tMeshOpResult*>(plane), 300, state,
                                            sampleBuffer, nodeBuffer, samples, tree, frame);
  ASSERT_TRUE(sampleBuffer && nodeBuffer);
  EXPECT_EQ(sampleBuffer->elementCount, 300u);
  EXPECT_EQ(sampleBuffer->stride, 32u);
  const std::vector<tU32> s = Read(sampleBuffer);
  EXPECT_EQ(memcmp(s.data(), samples.Data(), 300 * 32), 0);
  tArray<tU32> words;
  // The call above also filled tree and frame; packing them again here gives the words the node
  // buffer should hold.
  tSwarmParticleOpResult::PackKdTree(words, tree, frame, samples.Data(), 32);
  ASSERT_EQ(nodeBuffer->elementCount, words.count / 4);
  EXPECT_EQ(nodeBuffer->stride, 16u);
  const std::vector<tU32> n = Read(nodeBuffer);
  EXPECT_EQ(memcmp(n.data(), words.Data(), words.count * 4), 0);
  // Appending replaces the sample buffer with one holding both runs.
  tSwarmParticleOpResult::AddSurfaceSamples(*static_cast<tMeshOpResult*>(plane), 20, state,
                                            sampleBuffer, nodeBuffer, samples, tree, frame);
  // 300 + 20: the earlier samples are kept and the new ones added.
  EXPECT_EQ(sampleBuffer->elementCount, 320u);
  delete plane;
}

TEST_F(SwarmBuffersTest, LargeEnoughNodeBufferIsKeptASmallOneReplaced) {
  tArray<tSwarmParticleSample> points;
  points.Resize(40);
  tKdTree tree;
  tree.Reset(40);
  for (tU32 i = 0; i < 40; i++) {
    points[i] = tSwarmParticleSample{tVector3(tF32(i), 0, 0), 0, tVector3(0, 1, 0), 0};
    // The tree works on positions scaled to [0, 1]: point 39 lands at 1. The last component of
    // frame below, 1 / 39, is that same scale.
    const tVector3 u(tF32(i) / 39.0f, 0, 0);
    tree.SetPrimitive(i, u, u, 1.0f);
  }
  ASSERT_TRUE(tKdTreeGeneratorSimple::Generate(tree, 31, 4));
  const tVector4 frame(0, 0, 0, 1.0f / 39.0f);
  tArray<tU32> words;
  tSwarmParticleOpResult::PackKdTree(words, tree, frame, points.Data(), 32);
  const tU32 units = words.count / 4;

  // A unit is 16 bytes, or four words. The ten spare units let the test tell an overwrite from a
  // replacement by the element count.
  nodeBuffer = g_graphics->AddBuffer(tBuffer_Unordered, units + 10, 16);
  tBufferDx11* kept = nodeBuffer;
  tSwarmParticleOpResult::UploadKdTree(nodeBuffer, tree, frame, points.Data(), 32);
  EXPECT_EQ(nodeBuffer, kept);
  EXPECT_EQ(nodeBuffer->elementCount, units + 10) << "overwritten in place";
  std::vector<tU32> n = Read(nodeBuffer);
  // Only the packed words are compared; what the ten spare units hold is left open.
  EXPECT_EQ(memcmp(n.data(), words.Data(), words.count * 4), 0);

  g_graphics->RemoveBuffer(nodeBuffer);
  // One unit too small, the tightest case in which the buffer must be replaced.
  nodeBuffer = g_graphics->AddBuffer(tBuffer_Unordered, units - 1, 16);
  tSwarmParticleOpResult::UploadKdTree(nodeBuffer, tree, frame, points.Data(), 32);
  EXPECT_EQ(nodeBuffer->elementCount, units) << "replaced by one of the packed size";
  n = Read(nodeBuffer);
  EXPECT_EQ(memcmp(n.data(), words.Data(), words.count * 4), 0);
}

}  // namespace
