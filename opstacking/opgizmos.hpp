#pragma once
// The render-view callbacks of the mesh "Transform", "Select cube" and "Bend" and the model
// "Light", "Transform" and "Instancing" operators (the last two share one). The render view runs
// them through tOp::ExecGizmo while their operator is selected and has a result, after the gizmo
// state word was reset to 0, the auxiliary transform to the identity and the auxiliary mesh
// emptied. A callback that drags a handle writes the parameters' base values, sets the state
// word to 1 and marks its operator changed; the others only draw guides into the auxiliary mesh
// (finished as dynamic geometry, so the device layer must be open). The transform handles run
// only when the context has a widget set and scene data. GUI thread only.

#include "math/color.hpp"
#include "opstacking/opgizmo.hpp"

class tIOpResult;
class tOp;

// The guides' line colours.
const tColor kGizmoSelectionCubeColour(215, 108, 0, 255);  // also the light's range circles
const tColor kGizmoAxisMarkerColour(255, 255, 0, 255);
const tColor kGizmoControlMarkerColour(0, 255, 255, 255);
const tColor kGizmoCurveColour(255, 0, 128, 255);

// The widgets edit the base "Translate", "Rotate" and "Scale"; idle, all three sit at the
// centre of the result mesh's box.
void tMeshTransformOp_Gizmo(tIOpResult* result, tOpGizmoContext* context, tOp* op);
// The unit wire box under the selection volume's matrix (base "Translate", "Rotate" in turns,
// "Scale") as the gizmo matrix.
void tMeshSelectCubeOp_Gizmo(tIOpResult* result, tOpGizmoContext* context, tOp* op);
// In world space, from the animated values: a cross of length 1 at each axis end across the
// axis, three lines of length 0.2 at each control point, the 20-segment curve through them. An
// axis without length draws nothing, as the exec then bends nothing.
void tMeshBendOp_Gizmo(tIOpResult* result, tOpGizmoContext* context, tOp* op);

// The translate widget (made current) on "Position"; idle, the pivots follow it. Three unit
// circles of 50 segments in the axis planes under the gizmo matrix: scale "Range", then
// translation "Position".
void tModelLightOp_Gizmo(tIOpResult* result, tOpGizmoContext* context, tOp* op);
// The current widget on "Translate", "Rotate" and the uniform "Scale" (the scale widget's
// value starts at (s, s, s) and the component dragged furthest becomes the new s); idle, the
// pivots sit at the centre of the result's scene box.
void tModelTransformOp_Gizmo(tIOpResult* result, tOpGizmoContext* context, tOp* op);
