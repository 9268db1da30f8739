#pragma once
// The street meshes of a city: one segment of road, curbs, sidewalks and lane marks between two
// consecutive cross-sections of a street, and the "City mesh" operator that lays the road or
// the sidewalk surfaces of a whole network into one mesh. The street and junction builders
// themselves are tStreetEdge::BuildMesh and tStreetNode::BuildMesh. GUI thread.

#include "modules/city/streetgen/streetgen.hpp"

class tIOpResult;
class tCityOpResult;

// Appends the faces of one stretch between the cross-sections (a0, b0) and (a1, b1) of sides
// A and B: road (inner points lowered by offset), lane marks (at 0.7 x offset, only with a
// marks material), curbs and sidewalks, each when selected. Null materials are the default
// material. Leaves box and normals alone.
void BuildStreetSegment(const tStreetVertex& a0, const tStreetVertex& b0, const tStreetVertex& a1,
                        const tStreetVertex& b1, tVector2 streetUv, tVector2 curbUv,
                        const tVector3& offset, tEditMesh& mesh, tMaterial* streetMaterial,
                        tMaterial* curbMaterial, tMaterial* marksMaterial,
                        const tStreetMeshParts& parts);

// Mode 0 (Sidewalk): the sidewalks of every street and junction; 1 (Street): the road
// surfaces. No curbs, no marks, unit texture scales, no materials. An input without a network
// gives an empty mesh.
void tMeshCityMeshOp_Exec(tIOpResult** result, tI32 mode, tCityOpResult* input);

// Registers the street mesh and street item execs by name; false (and logged) on a mismatch.
bool RegisterCityStreetOps();
