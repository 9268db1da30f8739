#pragma once
// tRaytraceKdTree: the ray tracer's acceleration structure as the scene data and mesh instances
// hold it. This is the stand-in until the ray tracer's own tree exists: it records what a build
// was given (the mesh's box, triangles and distinct materials) and builds no nodes, so it never
// holds GPU objects. Owned by value by every tSceneData, on the heap by a tMeshInst that asked
// for ray-tracing data. GUI thread only.

#include "math/geometry.hpp"
#include "system/array.hpp"

class tEditMesh;
class tMaterial;
class tMesh;

class tRaytraceKdTree {
 public:
  tRaytraceKdTree();  // empty: no nodes, empty box, rebuild pending
  ~tRaytraceKdTree();
  tRaytraceKdTree(const tRaytraceKdTree&) = delete;
  tRaytraceKdTree& operator=(const tRaytraceKdTree&) = delete;

  // Takes the finished mesh's box, its triangle count and its distinct materials; the edit mesh
  // may be null.
  void BuildFromMesh(tMesh* mesh, const tEditMesh* editMesh);

  tAABB box;
  tU32 triangleCount;
  tArray<tMaterial*> materials;  // distinct, in order of first use
  tU32 nodeCount;                // 0: the stand-in builds no nodes
  bool rebuildPending;           // true until the first build
};
