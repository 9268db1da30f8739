#pragma once
// A renderable that draws nothing and has a unit box: the part the model benchmarks copy.
#include "engine/scene.hpp"

class tBoxRenderable : public tIRenderable {
 public:
  void GetRenderJobs(const tMatrix4x4&, tF32, tRenderJobQueue&) override {}
  tAABB GetBoundingBox() override { return tAABB(tVector3(-1, -1, -1), tVector3(1, 1, 1)); }
};
