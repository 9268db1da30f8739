#pragma once
// Fracture of meshes: "Slice" cuts a mesh into tagged pieces with random planes and caps them.
// GUI thread only, inside stack processing.

#include "engine/editmesh.hpp"
#include "math/geometry.hpp"
#include "opstacking/opresults.hpp"

// The working polygon of a split: corner positions, texture coordinates and normals.
struct tSlicePolygon {
  static constexpr tU32 kMaxCorners = 32;
  tVector3 positions[kMaxCorners];
  tVector2 texCoords[kMaxCorners];
  tVector3 normals[kMaxCorners];
  tU32 count = 0;

  // Corner `corner` of from; nothing once the polygon is full.
  void Append(const tSlicePolygon& from, tU32 corner);
};

// Splits the polygon by the plane (distance n . p + d; within 1e-5 counts as on it) into the
// part in front and the part behind, crossing points interpolated in position, texture
// coordinate and normal. True when the walk went from a corner in front to one behind. A
// polygon on the plane goes whole to the front.
bool SplitPolygon(const tSlicePolygon& polygon, const tPlane& plane, tSlicePolygon& front,
                  tSlicePolygon& back);
// Refills front and back with the parts of source on either side of the plane, faces from the
// last to the first; parts of 3..8 corners become faces with the default material and white
// coordinates and positions of their own, others are dropped.
void SplitFaces(const tEditMesh& source, const tPlane& plane, tEditMesh& front, tEditMesh& back);
// SplitFaces, then welds within 1e-5, with closeHoles caps both (the front's caps facing -n,
// the back's n), and gives each full normals and its box.
void SplitMesh(const tEditMesh& source, const tPlane& plane, tEditMesh& front, tEditMesh& back,
               bool closeHoles);
// Closes every hole: border chains joined by position, none for up to 2 corners, one face for
// 3..8, a fan from the first corner with normals `normal` beyond.
void CloseHoles(tEditMesh& mesh, const tVector3& normal);
// The enclosed volume (the zeroth volume integral of the polyhedral mass properties), in double
// precision from the face normals and corner positions; faces without a normal add nothing.
tF64 ComputeVolume(const tEditMesh& mesh);

// Most pieces a slice makes: the pass that would pass it carries the rest over whole, with one
// log line, and no further pass cuts (tags repeat after 256 anyway).
constexpr tU32 kSliceMaxPieces = 65536;

// The pieces of input after passes cutting passes (see tMeshSliceOp_Exec), at most maxPieces of
// them, in their final order; pieces are new edit meshes the caller deletes.
void SlicePieces(const tEditMesh& input, tF32 minimumArea, tF32 maximumArea, tU32 passes,
                 tU32 attempts, tU32 seed, bool closeHoles, tU32 maxPieces,
                 tArray<tEditMesh*>& pieces);

// Cuts (1..65535) passes over the pieces, last to first, each trying up to tries (1..65535)
// random planes of the seeded generator until both halves' areas lie in
// [minimumArea, maximumArea]; a piece no try splits stays whole. Piece i's faces get the tag
// (i + 1) mod 256.
void tMeshSliceOp_Exec(tIOpResult** result, tF32 minimumArea, tF32 maximumArea, tI32 cuts,
                       tI32 tries, tI32 seed, tI32 closeHoles, tIOpResult* input);

// Registers the module's exec functions with the descriptor table; false when one does not fit.
bool RegisterPhysicsOps();
