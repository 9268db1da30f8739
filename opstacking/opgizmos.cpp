// The operators' render-view callbacks: transform handles on parameter base values and the
// guide lines of the selection cube, the bend curve and the light's range.

#include "opstacking/opgizmos.hpp"

#include "math/geometry.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opresults.hpp"

namespace {

constexpr tF32 kTwoPi = 6.2831855f;
constexpr tF32 kHalfPi = 1.5707964f;

tVector3 Load(const tF32* v) { return tVector3(v[0], v[1], v[2]); }
void Store(const tVector3& v, tF32* out) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

// The widget set's current widget on the three values: its result, 0 without widgets or scene
// data to draw the handles into.
tI32 RunWidgets(tOpGizmoContext& c, tVector3& scale, tVector3& rotate, tVector3& translate) {
  if (!c.transformWidgets || !c.sceneData) return 0;
  return c.transformWidgets->Process(c.input, c.camera, *c.sceneData, scale, rotate, translate);
}

// Idle handles sit at the centre of what the operator made (a box that is not finite or empty
// leaves them where they are).
void PlaceWidgets(tOpGizmoContext& c, const tAABB& box) {
  if (c.transformWidgets && !box.IsEmpty() && tIsFinite(box.centre))
    c.transformWidgets->SetPosition(box.centre);
}

// The lines of length `length` centred on p along each direction.
void AddCross(tMesh& mesh, const tVector3& p, const tVector3* directions, tU32 count, tF32 length,
              const tColor& colour) {
  for (tU32 k = 0; k < count; ++k) {
    const tVector3 half = directions[k] * (length * 0.5f);
    mesh.AddColoredLine(p - half, p + half, colour);
  }
}

}  // namespace

// ---- mesh ------------------------------------------------------------------------------------

void tMeshTransformOp_Gizmo(tIOpResult* result, tOpGizmoContext* c, tOp* op) {
  tVector3 translate = Load(op->GetFloatBase(0)), rotate = Load(op->GetFloatBase(1)),
           scale = Load(op->GetFloatBase(2));
  c->gizmoState = RunWidgets(*c, scale, rotate, translate);
  if (c->gizmoState == 1) {
    Store(translate, op->GetFloatBase(0));
    Store(rotate, op->GetFloatBase(1));
    Store(scale, op->GetFloatBase(2));
    op->SetChanged(true);
    return;
  }
  PlaceWidgets(*c, static_cast<tMeshOpResult*>(result)->boundingBox);
}

void tMeshSelectCubeOp_Gizmo(tIOpResult*, tOpGizmoContext* c, tOp* op) {
  // The matrix of the exec's selection volume.
  c->auxTransform.Transformation(Load(op->GetFloatBase(3)),
                                 tQuat(Load(op->GetFloatBase(4)) * kTwoPi),
                                 Load(op->GetFloatBase(5)), 0);
  c->auxMesh.AddWireBox(nullptr, kGizmoSelectionCubeColour);
  c->auxMesh.FinishLoading(tMesh::kDynamic, true);
}

void tMeshBendOp_Gizmo(tIOpResult*, tOpGizmoContext* c, tOp* op) {
  const tVector3 u = Load(op->GetFloatAnim(0)).Normalized(), a0 = Load(op->GetFloatAnim(2));
  tVector3 a = Load(op->GetFloatAnim(3)) - a0;
  const tF32 length = a.Length();
  if (length > 0 && tIsFinite(length)) {
    a.Normalize();
    tMatrix4x4 l;
    l.LookAt(tVector3(0, 0, 0), a, u);
    // The columns: across the axis twice, then along it.
    const tVector3 columns[3] = {tVector3(l.m[0], l.m[4], l.m[8]), tVector3(l.m[1], l.m[5], l.m[9]),
                                 tVector3(l.m[2], l.m[6], l.m[10])};
    // A point given in the axis frame (z a fraction of the axis), as the exec maps it: the
    // columns of l are the frame, so its transpose takes frame coordinates to the world.
    const tMatrix4x4 toWorld = l.GetTransposed();
    auto world = [&](const tVector3& p) { return a0 + tVector3(p.x, p.y, p.z * length) * toWorld; };
    tMesh& mesh = c->auxMesh;
    AddCross(mesh, a0, columns, 2, 1.0f, kGizmoAxisMarkerColour);
    AddCross(mesh, a0 + a * length, columns, 2, 1.0f, kGizmoAxisMarkerColour);
    tVector3 control[4];
    for (tU32 k = 0; k < 4; ++k) {
      control[k] = Load(op->GetFloatAnim(4 + k));
      AddCross(mesh, world(control[k]), columns, 3, 0.2f, kGizmoControlMarkerColour);
    }
    tVector3 previous(0, 0, 0);
    for (tU32 s = 0; s <= 20; ++s) {
      tVector3 b, db;
      EvalCubicBezier(tF32(s) * 0.05f, control[0], control[1], control[2], control[3], b, db);
      const tVector3 p = world(b);
      if (s > 0) mesh.AddColoredLine(previous, p, kGizmoCurveColour);
      previous = p;
    }
  }
  c->auxMesh.FinishLoading(tMesh::kDynamic, true);
}

// ---- model -----------------------------------------------------------------------------------

void tModelLightOp_Gizmo(tIOpResult*, tOpGizmoContext* c, tOp* op) {
  tF32* position = op->GetFloatBase(0);
  if (c->transformWidgets && c->sceneData) {
    tTransformWidgetSet& set = *c->transformWidgets;
    set.current = &set.translateWidget;
    set.scaleWidget.value = tVector3(1, 1, 1);
    set.rotateWidget.value = tVector3(0, 0, 0);
    set.translateWidget.value = Load(position);
    c->gizmoState = set.translateWidget.Process(c->input, c->camera, *c->sceneData);
    Store(set.translateWidget.value, position);
    if (c->gizmoState == 1)
      op->SetChanged(true);
    else
      set.SetPosition(Load(position));
  }
  const tVector3 planes[3] = {tVector3(0, 0, kHalfPi), tVector3(0, kHalfPi, 0),
                              tVector3(kHalfPi, 0, 0)};
  for (const tVector3& angles : planes) {
    tMatrix4x4 m;
    m.Transformation(tVector3(0, 0, 0), tQuat(angles), tVector3(1, 1, 1), 0);
    c->auxMesh.AddCircle(50, m, kGizmoSelectionCubeColour);
  }
  c->auxMesh.FinishLoading(tMesh::kDynamic, true);
  const tF32 range = *op->GetFloatBase(1);
  c->auxTransform.Transformation(Load(position), tQuat(tVector3(0, 0, 0)),
                                 tVector3(range, range, range), 0);
}

void tModelTransformOp_Gizmo(tIOpResult* result, tOpGizmoContext* c, tOp* op) {
  // "Scale" is one factor: the widget edits a vector of it, and the operator's storage past
  // that one float belongs to other parameters.
  tF32* uniform = op->GetFloatBase(2);
  tVector3 translate = Load(op->GetFloatBase(0)), rotate = Load(op->GetFloatBase(1)),
           scale(*uniform, *uniform, *uniform);
  c->gizmoState = RunWidgets(*c, scale, rotate, translate);
  if (c->gizmoState == 1) {
    Store(translate, op->GetFloatBase(0));
    Store(rotate, op->GetFloatBase(1));
    tF32 s = *uniform, moved = 0;
    for (tU32 k = 0; k < 3; ++k)
      if (tAbs(scale[k] - *uniform) > moved) {
        moved = tAbs(scale[k] - *uniform);
        s = scale[k];
      }
    *uniform = s;
    op->SetChanged(true);
    return;
  }
  PlaceWidgets(*c, static_cast<tModelOpResult*>(result)->boundingBox);
}
