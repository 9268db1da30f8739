#pragma once
// Fracture: "Slice" cuts a mesh into tagged pieces with random planes and caps them; "Explode"
// breaks a mesh (by tag) or a model (by renderable) into rigid parts flying apart over time.
// GUI thread only, inside stack processing.

#include "engine/editmesh.hpp"
#include "engine/mesh.hpp"
#include "math/geometry.hpp"
#include "math/quat.hpp"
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

// ---- Explode --------------------------------------------------------------------------------

// The millisecond clock whose reading seeds each Explode execution's random draws; tests set
// their own. tTimer::GetTimeMs by default.
using tExplodeClock = tU32 (*)();
extern tExplodeClock g_explodeClock;

// The parts of the input and their motion, kept between executions: a change of time alone
// recomputes one matrix per part. Nothing is released for the budgets (byte size 0).
class tModelExplodeOp : public tModelOpResult {
 public:
  struct Source {
    const tEditMesh* editMesh;  // what a renderable of the input was built from; not owned
    tSceneData* holder;         // the input's scene data holding such a renderable; not owned
  };
  struct Part {
    tEditMesh* editMesh;  // owned
    tMesh* mesh;          // owned
    tMeshInst* meshInst;  // owned; a Mesh input's parts only
    tMatrix4x4 baseMatrix;
    tI32 sourceIndex;          // into sources; -1 for a Mesh input
    tIRenderable* renderable;  // a Model input's source renderable, drawn alone; not owned
    tVector3 displacement;
    tQuat rotation;
    tF32 volume;
    tVector3 centre;  // pivot: the mean vertex position of mesh
    tVector3 axis;
    tF32 angularFactor;
    tVector3 velocity;
  };

  tModelExplodeOp();
  ~tModelExplodeOp() override;
  void ReleaseData() override {}
  tU32 GetByteSize() override { return 0; }

  void Update(tF32 time, const tVector3& gravity, tF32 massDensity, tF32 angularSpeed,
              tF32 ignitionTime, const tVector3& position, const tVector3& force,
              const tVector3& forceRandom, tIOpResult* input);
  void ClearParts();
  // Appends to the empty target the faces of source tagged tag, their vertices once each,
  // positions through the matrix; face normals and the box follow.
  static void CopyTaggedFaces(const tEditMesh& source, tU8 tag, tEditMesh& target,
                              const tMatrix4x4& matrix);
  tU32 FindOrAddSource(const tEditMesh* editMesh);
  void CollectSources(tSceneData& scene, const tMatrix4x4& matrix);
  void CollectParts(tSceneData& scene, const tMatrix4x4& matrix);
  void AddModelPart(tIRenderable* renderable, const tEditMesh* source, const tMatrix4x4& matrix);
  void InitPart(Part& part, const tVector3& position, const tVector3& force,
                const tVector3& forceRandom, tF32 massDensity, tU32& state);
  static void ComputeMassProperties(Part& part);
  static tF64 ComputeVolume(const tEditMesh& mesh) { return ::ComputeVolume(mesh); }

  tVector3 cachedPosition, cachedForce, cachedGravity;
  tF32 cachedIgnitionTime, cachedAngularSpeed;
  tArray<Source> sources;
  tArray<Part> parts;
  tF32 lastTime;

 private:
  // The edit mesh recorded by a renderable entry's ray-tracing tree (its own, else the scene's),
  // or null.
  static const tEditMesh* SourceOf(tIRenderable* renderable, tSceneData& scene);
  // The input's operator while an update runs: its changed flag and animation decide.
  tOp* m_inputOp = nullptr;
  tU32 m_inputRenderables = 0;
};

// "Time" and the explosion's parameters drive tModelExplodeOp::Update; the air, range, delay,
// type and collapse parameters reach the exec and are not used.
void tModelExplodeOp_Exec(tIOpResult** result, tF32 time, const tF32* gravity, tF32 massDensity,
                          tF32 angularSpeed, tF32 ignitionTime, tF32 airDensity, tF32 airConstant,
                          const tF32* position, tF32 range, const tF32* force,
                          const tF32* forceRandom, tF32 delay, const tF32* collapseRadius,
                          tI32 type, tI32 collapseShape, tIOpResult* input);

// Registers the module's exec functions with the descriptor table; false when one does not fit.
bool RegisterPhysicsOps();
