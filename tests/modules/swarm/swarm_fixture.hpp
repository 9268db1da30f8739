#pragma once
// What the swarm's tests and benchmark share: the operator's default parameters and a model
// scene holding one renderable with a box, which is all an entity's instance needs.
#include "modules/swarm/Swarm.hpp"

class tSwarmTestBox : public tIRenderable {
 public:
  void GetRenderJobs(const tMatrix4x4&, tF32, tRenderJobQueue&) override {}
  tAABB GetBoundingBox() override { return tAABB(tVector3(-1, -1, -1), tVector3(1, 1, 1)); }
};

// A model result instancing one tSwarmTestBox.
struct tSwarmTestModel {
  tSwarmTestModel() { model.AddRenderable(&box, tMatrix4x4()); }
  tSwarmTestBox box;
  tModelOpResult model;
};

// The "Swarm" operator's defaults.
inline tSwarmParams tSwarmDefaultParams() {
  tSwarmParams p;
  p.location.Set(0, 0, 0);
  p.time = 0;
  p.size.Set(1, 0.3f);
  p.initialVel.Set(10, 0.3f);
  p.interDistance.Set(1, 0.3f);
  p.minAccel.Set(1, 0.3f);
  p.maxAccel.Set(10, 0.3f);
  p.agility.Set(1, 0.3f);
  p.attraction.Set(1, 0.3f);
  p.interestTime.Set(6, 0.3f);
  for (tF32& w : p.weights) w = 1;
  p.horizontalAlign = 1;
  p.maxCalculationDistance = 1000;
  p.restrict2D = false;
  p.alwaysUpwards = false;
  p.seed = 1;
  p.entityCount = 100;
  p.flockSize = 4;
  p.surfaceSamples = 1000;
  return p;
}
