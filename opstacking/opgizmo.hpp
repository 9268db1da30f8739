#pragma once
// The part of the render view's gizmo context that the gizmo call resets and reads, and the
// per-frame input record the transform handles read. The render view derives its full context
// (editor camera, input, overlay mesh instance, transform widgets, scene data) from this.
// GUI thread only.

#include "engine/mesh.hpp"
#include "math/matrix.hpp"
#include "system/types.hpp"

struct tGizmoInput {
  tI32 x, y;  // cursor in pixels from the viewport's top-left corner
  tI32 reserved0, reserved1;
  // 0 while the cursor is not over the view, 3 while the right button is held, otherwise bit 0
  // the left and bit 1 the middle button.
  tU32 buttons;
};

struct tOpGizmoContext {
  tOpGizmoContext() : gizmoState(0) {}
  virtual ~tOpGizmoContext() {}
  // Empties the auxiliary (overlay) mesh the callbacks draw their guides into.
  virtual void ClearAuxMesh() { auxMesh.Clear(); }

  tGizmoInput input = {0, 0, 0, 0, 0};
  tMesh auxMesh;            // lines and points of the callbacks' guides; emptied before each
  tMatrix4x4 auxTransform;  // identity before each callback
  tI32 gizmoState;          // 0 before each callback; 1 while a gizmo is dragged
};
