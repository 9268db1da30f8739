#pragma once
// The city operators that work on lots: "Lot Subdivision" cuts the blocks of a city into zoned
// lots with the box and the skeleton subdividers; "City buildings" grows a grammar building on
// every lot, "City parks" covers the park lots with ground and trees, "City simple buildings"
// extrudes every lot into a grey block with a hip roof; "Roof" makes nothing. The preview
// callback draws a city's network, blocks and lots in the render view. GUI thread.

#include "engine/editmesh.hpp"
#include "engine/mesh.hpp"
#include "modules/city/citygen/citygen.hpp"
#include "opstacking/opresults.hpp"

class tMaterial;
class tEditMesh;
struct tOpGizmoContext;

// ---- Lot Subdivision ------------------------------------------------------------------------

struct tObbLotParams {
  tF32 streetAccessProbability;
  tF32 areaMin;
  tF32 areaMax;
  tF32 frontSideMinimum;
  tI32 seed;
  tVector2 splitRandom;
};

struct tSkeletonLotParams {
  tF32 minLotSize;
  tF32 maxRuntime;  // the wavefront's largest offset; 0: none
};

// The generator's lot-subdivider shape; params is the matching block above. Both append new
// lots (zone, mean population and block of lot) that the caller owns.
bool SubdivideLotObb(tCityLot* lot, tArray<tCityLot*>& out, void* params);
bool SubdivideLotSkeleton(tCityLot* lot, tArray<tCityLot*>& out, void* params);

void tCityLotSubdivisionOp_Exec(tIOpResult** result, tF32 streetAccessProbability, tF32 areaMin,
                                tF32 areaMax, tF32 frontSideMinimum, tVector2 splitRandom,
                                tF32 minLotSize, tF32 maxRuntime, tF32 industrialThreshold,
                                tF32 residentialThreshold, tF32 parksAmount, tI32 useObb, tI32 seed,
                                tI32 useSkeleton, tCityOpResult* input);

// ---- lot rings ------------------------------------------------------------------------------

// The lot's points counter-clockwise (positive area in the ground plane), linked as a ring in
// ring: a clockwise lot walked in reverse from its first point, each edge keeping its kind (the
// reversed edge from q to p takes p's kind). Lots without area stay in their order. Footprints
// and simple buildings grow inward and face outward only on counter-clockwise rings.
void LotRingCounterClockwise(const tCityLot& lot, tArray<tCityLotPoint>& ring);

// ---- models of lots -------------------------------------------------------------------------

// One GPU mesh with its instance; the instance owns its ray-tracing tree.
struct tCityMeshRecord {
  tCityMeshRecord(const tEditMesh& source);
  ~tCityMeshRecord();
  tCityMeshRecord(const tCityMeshRecord&) = delete;
  tCityMeshRecord& operator=(const tCityMeshRecord&) = delete;

  // The record's own copy of the edit mesh: the instance's ray-tracing tree keeps pointing at
  // it (merged-mesh ray tracing and fracture read it long after the exec's mesh is gone).
  tEditMesh source;
  tMeshInst::Lod lods;  // meshes[0], distance 0
  tMesh meshes[4];      // only the first is filled
  tMeshInst* instance;
};

// The result of the city model operators; the base's scene data is the output scene.
class tCityModelOpResult : public tModelOpResult {
 public:
  tCityModelOpResult() = default;
  ~tCityModelOpResult() override;

  // Empties the output scene and deletes every mesh record and sub-scene.
  void Clear();
  // A mesh record built from mesh, its instance added to scene; the record.
  tCityMeshRecord* AddMesh(const tEditMesh& mesh, tSceneData& scene);

  tArray<tCityMeshRecord*> meshes;  // owned
  tArray<tSceneData*> scenes;       // owned, merged into the output scene
  tU32 shapeCount = 0;              // shapes the last run derived (City buildings)
};

// The hip roof of the lot's counter-clockwise ring from its straight skeleton: three corners
// (x, height, y) per triangle, heights the offset of the wavefront; empty when the skeleton
// fails. Whether it finished.
bool BuildLotRoof(const tCityLot& lot, tArray<tVector3>& roofTriangles);

class tBuildingGrammarOpResult;

void tModelCityBuildingsOp_Exec(tIOpResult** result, tBuildingGrammarOpResult* residentialLow,
                                tBuildingGrammarOpResult* residentialMedium,
                                tBuildingGrammarOpResult* residentialHigh,
                                tBuildingGrammarOpResult* industrialLow,
                                tBuildingGrammarOpResult* industrialMedium,
                                tBuildingGrammarOpResult* industrialHigh,
                                tBuildingGrammarOpResult* businessLow,
                                tBuildingGrammarOpResult* businessMedium,
                                tBuildingGrammarOpResult* businessHigh, tCityOpResult* input);
void tModelCityParksOp_Exec(tIOpResult** result, tVector2 uvScaling, tModelOpResult* tree,
                            tIOpResult* material, tCityOpResult* input);
void tMeshCitySimpleBuildingsOp_Exec(tIOpResult** result, tIOpResult* material,
                                     tCityOpResult* input);
void tMeshRoofOp_Exec(tIOpResult** result, tF32 height, const char* coords, tIOpResult* material);

// ---- preview --------------------------------------------------------------------------------

// Draws the result's area, streets, junctions, blocks and lots into the auxiliary mesh.
void tCityCityOp_Gizmo(tCityOpResult* result, tOpGizmoContext* context);

// Registers the execs above and the callback; false (and logged) when one does not match.
bool RegisterCityLotOps();
