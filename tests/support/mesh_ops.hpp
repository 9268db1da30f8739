#pragma once
// Mesh operator results in the tests: an owned result slot, an exec run into a fresh one, and
// stock primitives as their operators build them.
#include <functional>
#include <memory>

#include "opstacking/meshops.hpp"

namespace tTestMeshes {

using tSlot = std::unique_ptr<tIOpResult>;

inline tMeshOpResult* Mesh(const tSlot& s) { return static_cast<tMeshOpResult*>(s.get()); }

// The result exec leaves in an empty slot.
inline tSlot Exec(const std::function<void(tIOpResult**)>& exec) {
  tIOpResult* r = nullptr;
  exec(&r);
  return tSlot(r);
}

// The "Cube" of side 1 with one segment per side: 6 quads over 8 positions.
inline tSlot UnitCube() {
  const tF32 size[3] = {1, 1, 1};
  const tI32 segments[3] = {1, 1, 1};
  return Exec([&](tIOpResult** r) { tMeshCubeOp_Exec(r, size, segments, 0, nullptr); });
}

// A square "Plane" of segments x segments quads in y = 0.
inline tSlot SquarePlane(tF32 size, tI32 segments) {
  return Exec([&](tIOpResult** r) {
    tMeshPlaneOp_Exec(r, tVector2(size, size), tPoint(segments, segments), nullptr);
  });
}

// The default "Sphere": radius 1, 16 x 16 segments.
inline tSlot DefaultSphere() {
  return Exec([](tIOpResult** r) { tMeshSphereOp_Exec(r, 1, tPoint(16, 16), nullptr); });
}

}  // namespace tTestMeshes
