#pragma once
// The model operators' result classes, the scene assembly and the exec functions. Every exec
// reuses the result in its slot (its address is stable for the operator's life), empties its
// scene data and fills it anew; scene data only points at renderables, lights and child scene
// data that the results of the operator's own inputs and links own, which the framework keeps
// alive and refreshes first. GUI thread only, inside stack processing. Arguments follow the
// exec calling convention (opexec.hpp).

#include "engine/light.hpp"
#include "engine/mesh.hpp"
#include "engine/particlesystem.hpp"
#include "opstacking/opresults.hpp"

class tOp;

// A mesh instance over up to four levels of detail, built from edit meshes (Model, Split
// tagged mesh).
class tModelModelOpResult : public tModelOpResult {
 public:
  static constexpr tU32 kLods = 4;
  tModelModelOpResult();
  ~tModelModelOpResult() override;  // the instance, then the meshes

  // meshes[n] from editMesh (dynamic or static GPU buffers), lods[n] = {it, distance}, n + 1.
  // Nothing when all four levels are taken. Needs the device layer.
  void AddLod(const tEditMesh& editMesh, bool dynamic, tF32 distance, tU32& n);

  tMeshInst::Lod lods[kLods];  // point into meshes
  tMesh meshes[kLods];
  tMeshInst* meshInst;  // owned; null until the first run with a mesh
};

// One point light, pointed at by the scene data's light list (and by every scene merging it).
class tModelLightOpResult : public tModelOpResult {
 public:
  tLight light;
};

// The engine's particle system as one renderable of the scene data. Between runs it keeps the
// particles, the samplers and which path operator each sampler was last filled from.
class tModelParticleOpResult : public tModelOpResult {
 public:
  tModelParticleOpResult() : particleInst(&particles), sampledFrom{} {}

  tParticleSystem particles;  // needs the device layer
  tParticleSysInst particleInst;
  // "Size", "Color" and "Rotation": the operator each sampler was filled from; not owned and
  // only compared, never followed (null: the sampler is empty).
  const tOp* sampledFrom[3];
};

// Marks the scene's ray-tracing tree for a rebuild when it is next needed.
inline void MarkRaytraceTree(tModelOpResult* r) {
  r->raytraceData.BuildFromScene(r->entries, true, GoodKd);
}

// Parts fly into place: every renderable reachable from source (depth first, in entry order,
// counter numbering them) goes to target as a direct entry under A x entry x parent, A moving
// part k by t = max(0, duration - (localTime - k spread)) seconds of rotation and (normalised)
// direction. With a marker renderable each part also gets a marker scaled by its largest box
// extent; with a connection renderable and t < connectionSecs a chain of pieces of
// connectionLength from the part's place towards it, at most kMaxConnectionPieces per part.
// No lights, image-based lighting or ray-tracing marks are carried. Returns the number of
// parts whose chain was cut at that cap.
constexpr tU32 kMaxConnectionPieces = 10000;
tU32 AssembleScene(tSceneData& target, const tSceneData& source, const tMatrix4x4& parent,
                   tU32& counter, tF32 localTime, tF32 duration, tF32 spread,
                   const tVector3& direction, const tVector3& rotation, tF32 connectionLength,
                   tIRenderable* connection, tIRenderable* marker, tF32 connectionSecs);

// The irradiance-map matrix (red, green or blue) of nine SH coefficients L00, L1-1, L10, L11,
// L2-2, L2-1, L20, L21, L22: a unit normal n as (x, y, z, 1) gives the irradiance n M n^T.
void BuildIrradianceMatrix(const tF32* coefficients, tMatrix4x4& out);
// The matrices of the IBL sceneries (0 Grace Cathedral, 1 Eucalyptus Grove, 2 and above
// St. Peters Basilica) in the order red, green, blue.
void GetSceneryIrradiance(tI32 scenery, tMatrix4x4* out);

// Scale s, then the rotation of the Euler angles rotate (turns), then translate.
tMatrix4x4 MakeModelTransform(const tF32* translate, const tF32* rotate, tF32 scale);

// Stacked model inputs: an exec of up to 64 inputs names them in00 .. in77 (octal digits).
#define tMODEL_INPUTS_8(p)                                                                  \
  tIOpResult *p##0, tIOpResult *p##1, tIOpResult *p##2, tIOpResult *p##3, tIOpResult *p##4, \
      tIOpResult *p##5, tIOpResult *p##6, tIOpResult *p##7
#define tMODEL_INPUTS_64                                                                  \
  tMODEL_INPUTS_8(in0), tMODEL_INPUTS_8(in1), tMODEL_INPUTS_8(in2), tMODEL_INPUTS_8(in3), \
      tMODEL_INPUTS_8(in4), tMODEL_INPUTS_8(in5), tMODEL_INPUTS_8(in6), tMODEL_INPUTS_8(in7)

// The execs behind the table entries and the array forms they forward to (inputs[0 .. count)).
void tModelModelOp_Exec(tIOpResult** result, tOp* op, tF32 distance1, tF32 distance2,
                        tF32 distance3, tI32 castsShadow, tI32 buildRaytraceTree, tI32 animatedMesh,
                        tIOpResult* mesh1, tIOpResult* mesh2, tIOpResult* mesh3, tIOpResult* input);
// Model without an operator: dynamic says whether the GPU meshes are rebuilt often.
void ModelModel(tIOpResult** result, bool dynamic, const tF32* distances, bool castsShadow,
                bool buildRaytraceTree, tIOpResult* const* links, tIOpResult* input);
void tModelTransformOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                            tF32 scale, tIOpResult* input);
void tModelMergeOp_Exec(tIOpResult** result, tI32 mergeType, tU32 count, tMODEL_INPUTS_64);
void ModelMerge(tIOpResult** result, tI32 mergeType, tU32 count, tIOpResult* const* inputs);
void tModelMultiplyOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                           const tF32* linearScale, tF32 radius, const tF32* rotation,
                           tF32 timeStart, tF32 timeEnd, const tF32* scale, const tF32* upVector,
                           const tF32* randomTrans, const tF32* randomRotation,
                           const tF32* randomScale, tI32 mode, tI32 count, tI32 uniformScale,
                           tI32 seed, tI32 continuous, tI32 rotateFirst, const char* funcName,
                           tIOpResult* path, tIOpResult* input);
void tModelCenterOp_Exec(tIOpResult** result, tI32 axes, tIOpResult* input);
void tModelInstancingOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                             tF32 scale, tF32 skipProbability, tI32 numInstances, tI32 useAbove,
                             tU32 count, tMODEL_INPUTS_64);
void ModelInstancing(tIOpResult** result, const tF32* translate, const tF32* rotate, tF32 scale,
                     tF32 skipProbability, tI32 numInstances, tI32 useAbove, tU32 count,
                     tIOpResult* const* inputs);
void tModelAssembleParamsOp_Exec(tIOpResult** result, tF32 timeOffset, const tF32* direction,
                                 const tF32* rotation, tF32 connectionSecs, tIOpResult* input);
void tModelAssembleOp_Exec(tIOpResult** result, tF32 time, tF32 duration, tF32 spread,
                           tF32 timeOffset, const tF32* direction, const tF32* rotation,
                           tF32 connectionLength, tF32 connectionSecs, tIOpResult* connectionModel,
                           tIOpResult* markerModel, tIOpResult* markerPov, tU32 count,
                           tIOpResult* in0, tIOpResult* in1, tIOpResult* in2, tIOpResult* in3,
                           tIOpResult* in4, tIOpResult* in5, tIOpResult* in6, tIOpResult* in7);
void tModelSplitTaggedMeshOp_Exec(tIOpResult** result, tU32 count, tIOpResult* input);
void tModelLightOp_Exec(tIOpResult** result, const tF32* position, tF32 range, tF32 brightness,
                        tF32 shadowBias, tI32 castsShadows, tI32 shadowedFaces, tU32 diffuse,
                        tU32 ambient, tU32 count, tIOpResult* input);
void tModelIBLOp_Exec(tIOpResult** result, tF32 brightness, tI32 scenery, tU32 count,
                      tIOpResult* input);

// The bitmap-driven scatterers (modelgenerators.cpp). Each copy is one child entry pointing at
// the input's scene data under a matrix; pixels are used in reading order, one per copy, their
// grey (11 R + 16 G + 5 B) >> 5. At most kMaxScatterCopies copies (one line to the log when a
// bitmap asks for more). A bitmap without texture, or one that does not read back, places
// nothing.
constexpr tU32 kMaxScatterCopies = 1u << 24;  // 4096 x 4096, 1.34 GB of entries
// Pixel (k, j) of w x h at (-(k - w/2) gridSize.x, grey x height, (j - h/2) gridSize.y).
void tModelHeightfieldOp_Exec(tIOpResult** result, tVector2 gridSize, tF32 height,
                              tIOpResult* heightmap, tIOpResult* input);
// Rings about +Y: row j at (j - h/2) height, twisted by sin(j/h frequency + time) amplitude
// radians; copy k scaled by grey/256, moved out by radius and turned by k 2 pi / w + twist.
void tModelTunnelOp_Exec(tIOpResult** result, tF32 height, tF32 radius, tF32 amplitude,
                         tF32 frequency, tF32 time, tIOpResult* texture, tIOpResult* input);
// Latitude rings of a sphere with its poles on X: ring j (latitude j pi / h) holds
// floor(w sin(j pi / h)) copies spread about X, each stretched by 1 + grey/256 x scaling.
void tModelSpherefieldOp_Exec(tIOpResult** result, tF32 radius, const tF32* scaling,
                              tIOpResult* texture, tIOpResult* input);
// The particle system set up from the parameters and the emitter mesh, advanced to time; the
// samplers of "Size", "Color" and "Rotation" are refilled (25 rows per time unit) when their
// operator changed in this update or is another than last time, and emptied when unlinked.
// Links and inputs arrive as operators.
void tModelParticlesOp_Exec(tIOpResult** result, tF32 time, tF32 frequency, tF32 randomization,
                            tF32 lifeTime, tF32 velocity, tF32 stretch, tF32 gravity,
                            tI32 emitterMode, tOp* emitterMesh, tOp* size, tOp* colour,
                            tOp* rotation, tOp* material, tU32 count, tOp* input);
