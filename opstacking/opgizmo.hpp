#pragma once
// The render view's gizmo context as the gizmo call and the callbacks use it: the editor camera,
// the input record (engine/transformwidget.hpp), the overlay mesh with its instance and
// transform, the transform handles, the scene data drawn into and the gizmo state. The gizmo
// call resets and reads it; the render view derives its own context from this. GUI thread only.

#include "engine/camera.hpp"
#include "engine/mesh.hpp"
#include "engine/transformwidget.hpp"
#include "math/matrix.hpp"
#include "system/types.hpp"

struct tOpGizmoContext {
  tOpGizmoContext()
      : camera(45.0f, 0.1f, 1000.0f),
        auxInstance(&auxMesh, false, false, nullptr),
        transformWidgets(nullptr),
        sceneData(nullptr),
        gizmoState(0) {}
  virtual ~tOpGizmoContext() {}
  // Empties the auxiliary (overlay) mesh the callbacks draw their guides into.
  virtual void ClearAuxMesh() { auxMesh.Clear(); }

  tGizmoInput input = {0, 0, 0, 0, 0};
  tMesh auxMesh;            // lines and points of the callbacks' guides; emptied before each
  tMatrix4x4 auxTransform;  // identity before each callback
  tCamera camera;           // the editor camera: perspective, 45 degrees, near 0.1, far 1000
  tMeshInst auxInstance;    // shows auxMesh
  // The view's handles (their meshes need the device, so the view makes them); not owned, null
  // until the view sets it. Its context menu switches them with SetMode.
  tTransformWidgetSet* transformWidgets;
  tSceneData* sceneData;  // the scene data the gizmos draw into; not owned, may be null
  tI32 gizmoState;        // 0 before each callback; 1 while a gizmo is dragged
};
