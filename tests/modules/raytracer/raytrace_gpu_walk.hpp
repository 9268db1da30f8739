/*
 * Random rays are traced through a k-d tree on the GPU, and their hits are read back for
 * comparison or timing. tGpuWalkRays makes the rays on the CPU; tGpuWalk then uploads them in
 * Prepare, walks them in Dispatch and returns one record per ray, in ray order, from Hits. Prepare
 * must come first, as it sets the ray count and buffers the other two use; Dispatch may then be
 * repeated, each run overwriting the same hits.
 */
#pragma once
// The ray tracer's shared node walk (shaders/raytrace_walk.hlsli) in a shader of its own: rays
// in a tree's unit cube in, the nearest hit of each out. For the walk's tests and its benchmark;
// needs g_graphics open and TAVRIN_SHADER_DIR naming the shaders folder.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "engine/raytracekdtree.hpp"
#include "modules/raytracer/raytrace_ops.hpp"
#include "tests/support/test_shaders.hpp"

struct tGpuWalkRay {
  float o[3], d[3];
};

struct tGpuWalkHit {
  // Same order and size (16 bytes) as the uint4 the shader writes, so Hits copies records straight
  // in; tBits is the distance's float bits, which T() reinterprets.
  tU32 hit, tBits, recordUnit, entryUnit;
  float T() const {
    float t;
    memcpy(&t, &tBits, 4);
    return t;
  }
};

// n rays from a sphere around the tree's box towards points inside it, in its unit cube.
inline std::vector<tGpuWalkRay> tGpuWalkRays(const tRaytraceKdTree& t, tU32 n, tU32 seed) {
  const tVector3 lo = t.box.GetMin(), hi = t.box.GetMax(), centre = t.box.centre;
  // The box's full diagonal, twice the distance from centre to corner, so each origin starts
  // outside the box.
  const float radius = (hi - lo).Length();
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> U(0, 1), N(-1, 1);
  std::vector<tGpuWalkRay> rays(n);
  for (tGpuWalkRay& r : rays) {
    tVector3 dir(N(rng), N(rng), N(rng));
    dir.Normalize();
    const tVector3 o = centre + dir * radius;
    const tVector3 target(lo.x + U(rng) * (hi.x - lo.x), lo.y + U(rng) * (hi.y - lo.y),
                          lo.z + U(rng) * (hi.z - lo.z));
    const tVector3 ou = (o - t.root.origin) * (1.0f / t.root.side);
    // Origin and direction share one scale and the direction is not normalized, so t is the same
    // in world and cube space and the target lies at t = 1. With side 4 and root origin 0, x from
    // 8 to 2 gives origin 2, direction -1.5, and 2 - 1.5 = 0.5 = 2 / 4.
    const tVector3 du = (target - o) * (1.0f / t.root.side);
    memcpy(r.o, &ou.x, 12);
    memcpy(r.d, &du.x, 12);
  }
  return rays;
}

class tGpuWalk {
 public:
  tGpuWalk() {
    // The embedded source is named as a file in the shaders folder, where its include of
    // raytrace_walk.hlsli is found.
    const std::string name = std::string(TAVRIN_SHADER_DIR) + "/cs_walk_test.hlsl";
    shader = m_shaders.Compile(tShader_Compute, kSource, name.c_str());
  }
  ~tGpuWalk() {
    g_graphics->RemoveBuffer(m_rays);
    g_graphics->RemoveBuffer(m_hits);
    g_graphics->RemoveBuffer(m_hash);
  }
  // A copy would remove the same buffers a second time.
  tGpuWalk(const tGpuWalk&) = delete;
  tGpuWalk& operator=(const tGpuWalk&) = delete;

  // Loads the rays and the tree's subtree table.
  void Prepare(const tRaytraceKdTree& tree, bool meshLevel, const std::vector<tGpuWalkRay>& rays) {
    std::vector<tU32> table(tRaytraceEffect::kHashWords);
    tRaytraceEffect::FillSubtreeTable(&tree, table.data());
    if (!m_hash) m_hash = g_graphics->AddBuffer(tBuffer_Unordered, 4096, 16);
    // Reads 4096 * 16 bytes, 16384 words, so the table must hold at least that many.
    g_graphics->UpdateBuffer(m_hash, 0, table.data(), 4096, 16);
    // Two float4 per ray with the fourth floats left 0: ray 1 has its origin at floats 8 to 10 and
    // direction at 12 to 14, the shader's rays[2] and rays[3].
    std::vector<float> packed(rays.size() * 8, 0.0f);
    for (size_t i = 0; i < rays.size(); i++) {
      memcpy(&packed[i * 8], rays[i].o, 12);
      memcpy(&packed[i * 8 + 4], rays[i].d, 12);
    }
    m_count = tU32(rays.size());
    g_graphics->RemoveBuffer(m_rays);
    g_graphics->RemoveBuffer(m_hits);
    m_rays = g_graphics->AddBuffer(tBuffer_Unordered, 2 * m_count, 16);
    g_graphics->UpdateBuffer(m_rays, 0, packed.data(), 2 * m_count, 16);
    m_hits = g_graphics->AddBuffer(tBuffer_Unordered, m_count, 16);
    m_consts.consts = Consts{tree.root.rootUnit, meshLevel ? 1u : 0u, m_count, 0};
    // Borrowed from the tree, so the tree's buffer must live until the last Dispatch.
    m_nodes = tree.buffer;
  }
  // One dispatch over the prepared rays (not waited for).
  void Dispatch() {
    tRenderState& s = g_graphics->FreshRenderState();
    s.computeShader = shader;
    // Slots must match the registers in kSource: t0 to t2, u0 and b0.
    s.textures[0] = m_nodes;
    s.textures[1] = m_hash;
    s.textures[2] = m_rays;
    s.unorderedViews[0] = m_hits;
    s.constantBuffers[0] = &m_consts;
    // Rounds up to whole groups of 64: 65 rays take 2 groups, and the 63 spare threads return at
    // the rayCount test.
    g_graphics->Dispatch((m_count + 63) / 64, 1);
    g_graphics->FreshRenderState();
  }
  std::vector<tGpuWalkHit> Hits() {
    std::vector<tGpuWalkHit> hits(m_count);
    g_graphics->CopyBufferToStaging(m_hits);
    g_graphics->ReadBuffer(m_hits, m_count * 16, hits.data());
    return hits;
  }

  tShaderDx11* shader;  // null when the source did not convert

 private:
  static constexpr const char* kSource =
      "StructuredBuffer<uint4> rtNodes : register(t0);\n"
      "StructuredBuffer<uint4> rtHash : register(t1);\n"
      "#include \"raytrace_walk.hlsli\"\n"
      "cbuffer Walk : register(b0) { uint rootUnit; uint meshLevel; uint rayCount; uint pad; };\n"
      "StructuredBuffer<float4> rays : register(t2);\n"
      "RWStructuredBuffer<uint4> hits : register(u0);\n"
      "[numthreads(64, 1, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
      "  if (id.x >= rayCount) return;\n"
      "  RtWalkBegin();\n"
      "  RtHit h = RtWalk(rootUnit, meshLevel != 0, rays[2 * id.x].xyz, rays[2 * id.x + 1].xyz,\n"
      "                   kRtFar);\n"
      "  hits[id.x] = uint4(h.hit ? 1 : 0, asuint(h.t), h.recordUnit, h.entryUnit); }\n";
  struct Consts {
    // Field order follows cbuffer Walk; pad fills the 16 bytes a constant buffer's size must be a
    // multiple of.
    tU32 rootUnit, meshLevel, rayCount, pad;
  };
  tTestShaders m_shaders;
  tConstBufferDx11<Consts, tStage_Compute> m_consts;
  tBufferDx11* m_nodes = nullptr;
  tBufferDx11* m_hash = nullptr;
  tBufferDx11* m_rays = nullptr;
  tBufferDx11* m_hits = nullptr;
  tU32 m_count = 0;
};
