#pragma once
// The operators that put the building grammar to work: "Building Grammar" compiles grammar
// text into a reusable rule set, "Building" derives one building from it and turns the shapes
// into a model scene, outlining every shape in the render view. AddShapeToScene serves the
// city's buildings too. GUI thread.

#include "engine/editmesh.hpp"
#include "engine/mesh.hpp"
#include "engine/scene.hpp"
#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "opstacking/opresult.hpp"
#include "opstacking/opresults.hpp"

class tTextOpResult;
struct tOpGizmoContext;

class tBuildingGrammarOpResult : public tIOpResult {
 public:
  tBuildingGrammarOpResult() : compiled(false) {}

  tBuildingGrammar grammar;  // compiled in place on every run
  bool compiled;             // the last compile reported no error
};

// The output scene is the base's scene data.
class tModelBuildingOpResult : public tModelOpResult {
 public:
  tModelBuildingOpResult();
  ~tModelBuildingOpResult() override;  // the shape trees first, then the members in reverse

  tArray<CgaShape*> shapes;  // owned axiom shapes of the last derivation
  tEditMesh editMesh;        // all instanced mesh geometry, world space
  tSceneData meshScene;      // the single instance of mesh; its tree stays pending
  tMesh mesh;                // built from editMesh
  tMeshInst meshInst;        // over mesh: one level, no shadow, the mesh's ray-tracing tree
};

// The inputs: count Mesh or Model results (null for an empty slot).
void tMiscBuildingGrammarOp_Exec(tIOpResult** result, tTextOpResult* code, tU32 count, ...);
void tModelBuildingOp_Exec(tIOpResult** result, tI32 seed, tI32 lodLevel,
                           tBuildingGrammarOpResult* grammar);
void tModelBuildingOp_Gizmo(tModelBuildingOpResult* result, tOpGizmoContext* context);

// Converts a shape and its subtree, parent before children: each instance of a model input is
// merged into scene centred in its box, each instance of a mesh input merged into mesh scaled
// to its box (with the planar UV projection where the shape's remap flag is set).
void AddShapeToScene(tSceneData& scene, tEditMesh& mesh, const CgaShape* shape);
// Appends the red wire box of the shape's scope, and of each shape below it.
void AddShapeWireBoxes(tMesh& aux, const CgaShape* shape);

// Registers the two execs and the callback with the operator table; false (and logged) when
// one does not match its table entry.
bool RegisterBuildingOps();
