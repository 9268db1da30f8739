#pragma once
// The reference library's binary BVH build over primitive boxes, with the settings every
// benchmark that sets a build of ours beside it uses: medium quality, depth 64, leaves of 1 to
// 8 primitives, nodes of two children with their boxes. The primitive array is the build's
// scratch: fill it again before every build.
#include <embree3/rtcore.h>

#include <vector>

namespace tBenchEmbree {

inline void* CreateNode(RTCThreadLocalAllocator alloc, unsigned int, void*) {
  return rtcThreadLocalAlloc(alloc, 2 * sizeof(void*) + 2 * sizeof(RTCBounds), 16);
}
inline void SetChildren(void* node, void** children, unsigned int count, void*) {
  for (unsigned i = 0; i < count && i < 2; i++) static_cast<void**>(node)[i] = children[i];
}
inline void SetBounds(void* node, const RTCBounds** bounds, unsigned int count, void*) {
  RTCBounds* b = reinterpret_cast<RTCBounds*>(static_cast<char*>(node) + 2 * sizeof(void*));
  for (unsigned i = 0; i < count && i < 2; i++) b[i] = *bounds[i];
}
inline void* CreateLeaf(RTCThreadLocalAllocator alloc, const RTCBuildPrimitive* prims, size_t count,
                        void*) {
  unsigned* p =
      static_cast<unsigned*>(rtcThreadLocalAlloc(alloc, sizeof(unsigned) * (count + 1), 16));
  p[0] = unsigned(count);
  for (size_t i = 0; i < count; i++) p[i + 1] = prims[i].primID;
  return p;
}

// Builds and releases one BVH; returns the root it had (for DoNotOptimize).
inline void* Build(RTCDevice device, std::vector<RTCBuildPrimitive>& prims) {
  RTCBVH bvh = rtcNewBVH(device);
  RTCBuildArguments args = rtcDefaultBuildArguments();
  args.byteSize = sizeof(args);
  args.buildQuality = RTC_BUILD_QUALITY_MEDIUM;
  args.maxBranchingFactor = 2;
  args.maxDepth = 64;
  args.minLeafSize = 1;
  args.maxLeafSize = 8;
  args.bvh = bvh;
  args.primitives = prims.data();
  args.primitiveCount = prims.size();
  args.primitiveArrayCapacity = prims.size();
  args.createNode = CreateNode;
  args.setNodeChildren = SetChildren;
  args.setNodeBounds = SetBounds;
  args.createLeaf = CreateLeaf;
  void* root = rtcBuildBVH(&args);
  rtcReleaseBVH(bvh);
  return root;
}

}  // namespace tBenchEmbree
