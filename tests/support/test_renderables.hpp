#pragma once
// A renderable that only has a box (and, when given a source mesh, the mesh-level ray-tracing
// tree a mesh instance built from it would carry), for scene tests that draw nothing.
#include "engine/raytracekdtree.hpp"
#include "engine/scene.hpp"

class tTestBoxRenderable : public tIRenderable {
 public:
  // A box of half size (1, 1, 1) about the origin; with a source, a tree of that edit mesh
  // built as one mesh, or as a scene when sceneLevel is set.
  explicit tTestBoxRenderable(const tEditMesh* source = nullptr, bool sceneLevel = false) {
    box.centre.Zero();
    box.halfSize = tVector3(1, 1, 1);
    if (!source) return;
    raytraceData = new tRaytraceKdTree();
    raytraceData->sourceMesh = source;
    raytraceData->instanceLevel = sceneLevel ? 10000 : 0;
  }
  void GetRenderJobs(const tMatrix4x4&, tF32, tRenderJobQueue&) override {}
  tAABB GetBoundingBox() override { return box; }
  tAABB box;
};
