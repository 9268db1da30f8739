/*
 * Turns grammar text into a renderable building in two steps: one operator compiles the text and
 * keeps the grammar with a compiled flag, the other derives shape trees from it and gathers the
 * geometry. Models named by instance shapes go straight into the result scene, while edit meshes
 * collect in one mesh that joins the scene as a single instance. The gizmo later draws the boxes
 * of the stored shapes. Geometry and boxes both come from the first derived tree only.
 */
#include "modules/city/buildingops/buildingops.hpp"

#include <cmath>
#include <cstdarg>

#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmo.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"

namespace {

constexpr tU32 kWireRed = 0xFF0000FFu;  // opaque red, red in the lowest byte

// B: rows X, Y, Z (fourth component 0) and the position (1).
tMatrix4x4 ScopeBasis(const CgaScope& s) {
  const tVector3 &x = s.axisX, &y = s.axisY, &z = s.axisZ, &p = s.position;
  return tMatrix4x4(x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, p.x, p.y, p.z, 1);
}

// One projected coordinate: the view-space offset from the UV scope's centre over its size,
// the centre's value where the size cannot divide.
tF32 Project(tF32 offset, tF32 size, tF32 centreValue) {
  // A zero size or an overflowing quotient falls back to the centre's value, so this division
  // passes no infinity or NaN on to the texture coordinates.
  const tF32 q = offset / size;
  return size != 0 && std::isfinite(q) ? q : centreValue;
}

void RemapMesh(tEditMesh& target, const tEditMesh& source, const tMatrix4x4& world,
               const CgaShape& shape) {
  tEditMesh t;
  t.Merge(source, world);
  // Each wedge its own coordinate: shared ones would end with the last wedge's projection.
  const tU32 wedgeCount = t.wedges.count;
  for (tU32 w = 0; w < wedgeCount; w++) {
    tEditMesh::Wedge& wedge = t.wedges[w];
    tEditMesh::TexCoord tc = {0, 0, tColor()};
    if (wedge.texCoord < t.texCoords.count) tc = t.texCoords[wedge.texCoord];
    wedge.texCoord = t.AddTexCoord(tVector2(tc.u, tc.v), tc.colour);
  }
  const CgaScope& uv = shape.uvScope;
  tMatrix4x4 view;
  view.LookAt(uv.centre - uv.axisZ, uv.centre, uv.axisY);
  for (tU32 w = 0; w < wedgeCount; w++) {
    const tEditMesh::Wedge& wedge = t.wedges[w];
    if (wedge.position >= t.positions.count) continue;
    const tVector3 p = t.positions[wedge.position].position * view;
    // The scope's centre maps to u 0.5 and v -0.5. At p.x = 1, size 4, scale 2 and offset 0.1, u
    // is 0.75 and ends as 1.6.
    const tF32 u = Project(p.x, uv.size.x, 0) + 0.5f;
    const tF32 v = -0.5f - Project(p.y, uv.size.y, 0);
    tEditMesh::TexCoord& tc = t.texCoords[wedge.texCoord];
    tc.u = u * shape.uvRemap[0] + shape.uvRemap[2];
    tc.v = v * shape.uvRemap[1] + shape.uvRemap[3];
  }
  target.Merge(t, tMatrix4x4());
}

void AddOneShape(tSceneData& scene, tEditMesh& mesh, const CgaShape& s) {
  if (!s.input) return;
  const tSceneData* model = dynamic_cast<const tSceneData*>(s.input->sceneData);
  const tEditMesh* edit = dynamic_cast<const tEditMesh*>(s.input->editMesh);
  if (!model && !edit) return;
  const tVector3& sz = s.scope.size;
  // Vectors multiply from the left, so local acts before the scope's basis. An edit mesh is
  // stretched to the scope: with size 4, x = 0.5 goes to 0.5 * 4 + 2 = 4, the far side. A model
  // keeps its own size and is only moved to the centre.
  tMatrix4x4 local;
  if (edit) local.Scale(sz);
  local.GetTranslation() = sz * 0.5f;
  const tMatrix4x4 world = local * ScopeBasis(s.scope);
  if (model)
    scene.Merge(*model, world);
  else if (!s.uvRemapFlag)
    mesh.Merge(*edit, world);
  else
    RemapMesh(mesh, *edit, world, s);
}

}  // namespace

tModelBuildingOpResult::tModelBuildingOpResult() : meshInst(&mesh, false, false, nullptr) {
  // The instance carries the mesh's tree: a scene build gathers renderables' trees, and the
  // mesh scene, never built as a scene, is flattened into its one instance.
  meshInst.raytraceData = new tRaytraceKdTree();
}

tModelBuildingOpResult::~tModelBuildingOpResult() {
  // Each entry must be the root of its own tree, since deleting a shape deletes everything below
  // it.
  for (CgaShape* s : shapes) delete s;
}

void AddShapeToScene(tSceneData& scene, tEditMesh& mesh, const CgaShape* shape) {
  CgaVisitShapes(shape, [&](const CgaShape* s) { AddOneShape(scene, mesh, *s); });
}

void AddShapeWireBoxes(tMesh& aux, const CgaShape* shape) {
  const tColor red = tColor::FromPacked(kWireRed);
  CgaVisitShapes(shape, [&](const CgaShape* s) {
    tVector3 corners[8];
    s->scope.Corners(corners);
    aux.AddWireBox(corners, red);
  });
}

void tMiscBuildingGrammarOp_Exec(tIOpResult** result, tTextOpResult* code, tU32 count, ...) {
  tIOpResult* inputs[kOpMaxInputs];
  if (count > kOpMaxInputs) count = kOpMaxInputs;
  va_list args;
  va_start(args, count);
  // Each variadic argument must be passed as a tIOpResult*, because va_arg reads it as that type;
  // arguments past kOpMaxInputs are ignored.
  for (tU32 i = 0; i < count; i++) inputs[i] = va_arg(args, tIOpResult*);
  va_end(args);

  tBuildingGrammarOpResult* r =
      tGetOrCreateOpResult<tBuildingGrammarOpResult>(result, "buildingops", __LINE__);
  const tString text(code && code->text ? code->text : "");
  r->compiled = r->grammar.Compile(text, inputs, count);
  for (const CgaGrammarError& e : r->grammar.errors)
    tWriteLog((tString(tIntToStr(e.line)) + ": " + e.message).c_str());
}

void tModelBuildingOp_Exec(tIOpResult** result, tI32 seed, tI32 lodLevel,
                           tBuildingGrammarOpResult* grammar) {
  // Read before the call below, which may fill *result.
  const bool existed = *result != nullptr;
  tModelBuildingOpResult* r =
      tGetOrCreateOpResult<tModelBuildingOpResult>(result, "buildingops", __LINE__);
  if (existed) {
    r->Clear();
    r->mesh.Clear();
  }
  r->editMesh.Clear();
  r->meshScene.Clear();
  if (grammar && grammar->compiled) {
    grammar->grammar.Derive(seed, r->shapes, lodLevel, nullptr);
    if (r->shapes.count) AddShapeToScene(*r, r->editMesh, r->shapes[0]);
    r->mesh.FromEditMesh(r->editMesh, 0);
    if (r->editMesh.faces.count) {
      // The tree is built from the converted mesh, so FromEditMesh has to come first; without
      // faces no instance is added.
      r->meshInst.raytraceData->BuildFromMesh(&r->mesh, &r->editMesh);
      r->meshScene.AddRenderable(&r->meshInst, tMatrix4x4());
      r->Merge(r->meshScene, tMatrix4x4());
    }
  }
  // Runs after both kinds of merge, and also without a usable grammar, so the tree matches what
  // the scene then holds.
  r->raytraceData.BuildFromScene(r->entries, false, GoodKd);
}

void tModelBuildingOp_Gizmo(tModelBuildingOpResult* result, tOpGizmoContext* context) {
  tMesh& aux = context->auxMesh;
  if (result && result->shapes.count) {
    tU32 count = 0;
    CgaShape::CountNodes(result->shapes[0], count);
    // Eight corners per box; CountNodes and the drawing use the same visit, so the reserve matches
    // the boxes added.
    aux.Reserve(8 * count);
    AddShapeWireBoxes(aux, result->shapes[0]);
  }
  aux.FinishLoading(tMesh::kDynamic, true);
}

bool RegisterBuildingOps() {
  bool ok = tRegisterOpExec<&tMiscBuildingGrammarOp_Exec>("tMiscBuildingGrammarOp_Exec");
  // The call stands left of && so that an earlier failure does not skip this registration.
  ok = tRegisterOpExec<&tModelBuildingOp_Exec>("tModelBuildingOp_Exec") && ok;
  return tRegisterOpGizmo<&tModelBuildingOp_Gizmo>("tModelBuildingOp_Gizmo") && ok;
}
