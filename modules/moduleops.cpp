/*
 * Makes the modules' operators known at start-up by calling each module's own registration
 * function in turn; no result is looked at here, so an exec that fails to match does not keep the
 * later modules from registering.
 */
#include "modules/moduleops.hpp"

#include "modules/city/buildingops/buildingops.hpp"
#include "modules/city/citygen/citygen.hpp"
#include "modules/clouds/cloudsops.hpp"
#include "modules/naturalskin/naturalskin.hpp"
#include "modules/physics/physicsops.hpp"
#include "modules/raytracer/raytrace_ops.hpp"
#include "modules/swarm/Swarm.hpp"
#include "modules/swarmparticles/sparticles_ops.hpp"
#include "modules/tinylsys3/tinylsys3ops.hpp"
#include "modules/tsvg/tsvgops.hpp"

void RegisterModuleOps() {
  RegisterSwarmOps();
  RegisterSwarmParticleOps();
  RegisterBuildingOps();
  RegisterRaytraceOps();
  RegisterLsys3Ops();
  RegisterCityOps();
  RegisterPhysicsOps();
  RegisterTsvgOps();
  RegisterNaturalSkinOps();
  RegisterCloudsOps();
}
