#pragma once
// The transform gizmos: handles that edit a translation, a rotation (in turns, 1 = a full
// revolution, about x, y and z) or scale factors directly in the 3D view. A widget is drawn at
// a world position, sized by its distance from the camera so that it keeps about the same size
// on screen; hovering highlights the handle under the cursor, dragging changes the value along
// the handle's axis or plane. All handle geometry is built once, as whole pre-highlighted
// meshes, so a frame only picks the instance to draw. The render view owns one
// tTransformWidgetSet; the gizmo callbacks of the operators run it on their parameter values.
// GUI thread only; construct with the device layer open (the meshes get their geometry).

#include "engine/camera.hpp"
#include "engine/material.hpp"
#include "engine/mesh.hpp"
#include "math/geometry.hpp"
#include "math/vector.hpp"

class tSceneData;

// The record the render view fills every frame before it runs the selected operator's gizmo
// callback.
struct tGizmoInput {
  enum : tU32 { kLeft = 1, kMiddle = 2, kRight = 3 };
  tI32 x, y;  // cursor in pixels from the viewport's top-left corner
  tI32 reserved0, reserved1;
  // 0 while the cursor is not over the view, kRight (3) while the right button is held,
  // otherwise bit 0 the left and bit 1 the middle button.
  tU32 buttons;
  // The drag button: the left one. The right button's 3 has bit 0 set too, but a right click
  // opens the view's menu and must not edit the value under it.
  bool IsDragHeld() const { return (buttons & kLeft) && buttons != kRight; }
};

// One whole widget mesh (with one handle or none highlighted) and its instance.
struct tTransformWidgetView {
  tTransformWidgetView() : instance(&mesh, false, false, nullptr) {}
  tMesh mesh;
  tMeshInst instance;  // one level at distance 0, no shadow, no ray-tracing data
};

class tITransformWidget {
 public:
  // Handle ids of the translate and scale widgets; the rotate widget's rings are 1 (z ring,
  // the XY plane), 2 (y ring, XZ) and 3 (x ring, YZ).
  enum : tI32 { kNone = 0, kPlaneXY = 1, kPlaneXZ = 2, kPlaneYZ = 3, kArrowX, kArrowY, kArrowZ };

  tITransformWidget();
  virtual ~tITransformWidget() {}
  tITransformWidget(const tITransformWidget&) = delete;
  tITransformWidget& operator=(const tITransformWidget&) = delete;

  // One frame: size, hover or drag, and the widget added to sceneData. 1 for a drag frame (the
  // value may have changed), else 0.
  tI32 Process(const tGizmoInput& input, const tCamera& camera, tSceneData& sceneData);
  virtual tI32 Interact(const tGizmoInput& input, const tCamera& camera) = 0;
  // The cursor ray relative to the widget's centre, in world axes and units.
  tRay PickRay(const tGizmoInput& input, const tCamera& camera) const;
  // The ray's hit on the plane through the centre normal to axis (0 x, 1 y, 2 z); false when
  // the ray is parallel to it or meets it behind the eye.
  static bool HitPlane(const tRay& ray, tU32 axis, tVector3& hit);

  tVector3 value;              // translation, rotation in turns, or scale factors
  tI32 activeHandle;           // kNone, or the handle under the cursor or being dragged
  tVector3 position;           // world position of the centre; callers set it between drags
  tMeshInst* currentInstance;  // drawn this frame: idle, or with the active handle highlighted
  tMaterial material;          // all handles: opaque, no depth test, drawn in the last pass
  tVector3 dragPoint;          // last hit on the active handle's plane, relative to position
  tF32 screenScale;            // size factor of the current frame
  tMesh baseMesh;              // empty
  tMeshInst baseInstance;      // shows baseMesh

 protected:
  // Index of the view with handle (or ring) h highlighted: the views list the YZ plane (or
  // the x ring) before the XZ plane (the y ring).
  static tU32 ViewIndex(tI32 h) { return h == 2 ? 3u : h == 3 ? 2u : tU32(h); }
  // The hover result: a handle, its highlighted instance and the grab point.
  void Select(tI32 handle, tMeshInst* instance, const tVector3& hit);
};

// Three axis arrows and three plane squares (translate) or triangles (scale).
class tAxisWidget : public tITransformWidget {
 public:
  enum : tU32 { kViews = 7 };
  tI32 Interact(const tGizmoInput& input, const tCamera& camera) override;
  // The view with handle h highlighted (kNone: idle).
  tTransformWidgetView& View(tI32 handle);
  // The plane a handle is dragged in (and picked in): 2 (z = 0), 1 (y = 0) or 0 (x = 0).
  static tU32 DragPlane(tI32 handle);

  // Views in the order idle, XY plane, YZ plane, XZ plane, X, Y and Z arrow highlighted.
  tTransformWidgetView views[kViews];

 protected:
  explicit tAxisWidget(bool triangles);
  void Hover(const tRay& ray);
  // hit: on the drag plane, relative to the centre; delta: hit - dragPoint in the handle's axes.
  virtual void Drag(const tVector3& hit, const tVector3& delta) = 0;
};

class tTranslateWidget : public tAxisWidget {
 public:
  tTranslateWidget() : tAxisWidget(false) {}

 protected:
  void Drag(const tVector3& hit, const tVector3& delta) override;
};

class tScaleWidget : public tAxisWidget {
 public:
  tScaleWidget() : tAxisWidget(true) {}

 protected:
  void Drag(const tVector3& hit, const tVector3& delta) override;
};

// Three rings of radius 5 in the axis planes.
class tRotateWidget : public tITransformWidget {
 public:
  enum : tU32 { kViews = 4 };
  tRotateWidget();
  tI32 Interact(const tGizmoInput& input, const tCamera& camera) override;
  tTransformWidgetView& View(tI32 ring);

  // Views in the order idle, Z ring, X ring, Y ring highlighted.
  tTransformWidgetView views[kViews];
};

class tTransformWidgetSet {
 public:
  enum : tI32 { kTranslate = 0, kRotate = 1, kScale = 2 };
  tTransformWidgetSet() : current(&translateWidget) {}
  // Runs the current widget on the three values (in/out); its Process result.
  tI32 Process(const tGizmoInput& input, const tCamera& camera, tSceneData& sceneData,
               tVector3& scale, tVector3& rotation, tVector3& translation);
  // kTranslate, kRotate or kScale; other modes change nothing.
  void SetMode(tI32 mode);
  void SetPosition(const tVector3& position);

  tITransformWidget* current;  // one of the three below
  tScaleWidget scaleWidget;
  tRotateWidget rotateWidget;
  tTranslateWidget translateWidget;
};
