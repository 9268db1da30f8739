// The transform gizmos: pre-highlighted handle meshes, the cursor ray, hover tests with their
// priorities and the drags of the translate, scale and rotate widgets.

#include "engine/transformwidget.hpp"

#include <cmath>

#include "engine/graphics_dx11.hpp"
#include "engine/scene.hpp"

namespace {

const tF32 kTwoPi = 6.28318530717959f;

tVector3 Axis(tU32 i) {
  return tVector3(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f);
}

// Axis colours: 130 normally, 255 highlighted.
tColor AxisColour(tU32 axis, bool highlighted) {
  const tU8 c = highlighted ? 255 : 130;
  return tColor(axis == 0 ? c : 0, axis == 1 ? c : 0, axis == 2 ? c : 0, 255);
}

// A line from the centre to 5 d and a cone (no base) from 4 d to the tip at 5 d.
void AddArrow(tMesh& m, tMaterial* material, tU32 axis, const tColor& colour) {
  const tVector3 d = Axis(axis), u = Axis(axis == 0 ? 1 : 0), v = Axis(axis == 2 ? 1 : 2);
  const tU32 centre = m.AddVertex(tVector3(0, 0, 0), colour);
  const tU32 tip = m.AddVertex(d * 5.0f, colour);
  m.AddLine(centre, tip, material);
  tU32 ring[5];
  for (tU32 i = 0; i < 5; ++i) {
    const tF32 a = kTwoPi * tF32(i) / 5.0f;
    ring[i] = m.AddVertex(d * 4.0f + (u * std::cos(a) + v * std::sin(a)) * 0.25f, colour);
  }
  for (tU32 i = 0; i < 5; ++i) m.AddTriangle(tip, ring[i], ring[(i + 1) % 5], material);
}

// The whole translate or scale widget with one handle (or none) highlighted.
void BuildAxisView(tMesh& m, tMaterial* material, bool triangles, tI32 highlighted) {
  // Plane handles: the two axes spanning the plane, and the axis normal to it (its colour).
  static const struct {
    tI32 handle;
    tU32 a, b, normal;
  } kPlanes[3] = {{tITransformWidget::kPlaneXY, 0, 1, 2},
                  {tITransformWidget::kPlaneXZ, 0, 2, 1},
                  {tITransformWidget::kPlaneYZ, 1, 2, 0}};
  for (const auto& p : kPlanes) {
    const tColor fill = AxisColour(p.normal, highlighted == p.handle);
    const tVector3 a = Axis(p.a), b = Axis(p.b), o(0, 0, 0);
    if (triangles) {
      m.AddTriangle(m.AddVertex(a, fill), m.AddVertex(b, fill), m.AddVertex(o, fill), material);
      continue;
    }
    const tU32 v0 = m.AddVertex(o, fill), v1 = m.AddVertex(a, fill), v2 = m.AddVertex(a + b, fill),
               v3 = m.AddVertex(b, fill);
    m.AddTriangle(v0, v1, v2, material);
    m.AddTriangle(v0, v2, v3, material);
    // The outline of the outer edges is always bright.
    const tColor edge = AxisColour(p.normal, true);
    const tU32 e1 = m.AddVertex(a, edge), e2 = m.AddVertex(a + b, edge), e3 = m.AddVertex(b, edge);
    m.AddLine(e1, e2, material);
    m.AddLine(e2, e3, material);
  }
  for (tU32 axis = 0; axis < 3; ++axis)
    AddArrow(m, material, axis,
             AxisColour(axis, highlighted == tITransformWidget::kArrowX + tI32(axis)));
  m.FinishLoading(tMesh::kDynamic, true);
}

// The three rings with one (or none) highlighted.
void BuildRingView(tMesh& m, tMaterial* material, tI32 highlighted) {
  // Ring id, the axes spanning its plane, its colour axis.
  static const struct {
    tI32 ring;
    tU32 u, v, axis;
  } kRings[3] = {{1, 0, 1, 2}, {2, 0, 2, 1}, {3, 1, 2, 0}};
  for (const auto& r : kRings) {
    const tColor colour = AxisColour(r.axis, highlighted == r.ring);
    const tVector3 u = Axis(r.u), v = Axis(r.v);
    tU32 first = 0;
    for (tU32 i = 0; i < 50; ++i) {
      const tF32 a = kTwoPi * tF32(i) / 49.0f;
      const tU32 k = m.AddVertex((u * std::sin(a) + v * std::cos(a)) * 5.0f, colour);
      if (i == 0) first = k;
    }
    for (tU32 i = 0; i < 50; ++i) m.AddLine(first + i, first + (i + 1) % 50, material);
  }
  m.FinishLoading(tMesh::kDynamic, true);
}

bool Within(tF32 v, tF32 lo, tF32 hi) { return v >= lo && v <= hi; }

// atan2 moved into [0, 2 pi).
tF32 Angle(tF32 a, tF32 b) {
  const tF32 r = std::atan2(a, b);
  return r < 0 ? r + kTwoPi : r;
}

}  // namespace

// ---- base
// -----------------------------------------------------------------------------------------

tITransformWidget::tITransformWidget()
    : value(0, 0, 0),
      activeHandle(kNone),
      position(0, 0, 0),
      currentInstance(nullptr),
      material(g_lineMaterial),
      dragPoint(0, 0, 0),
      screenScale(1),
      baseInstance(&baseMesh, false, false, nullptr) {
  material.blendWord = 0;
  material.depthTest = false;
  material.depthFunction = 7;  // always; unused while the depth test is off
  material.renderPass = 255;
}

tI32 tITransformWidget::Process(const tGizmoInput& input, const tCamera& camera,
                                tSceneData& sceneData) {
  const tMatrix4x4 vp = camera.view * camera.projection;
  const tF32* m = vp.m;
  // 0.04 x the clip-space w of the centre: its view depth for a perspective camera.
  screenScale = (position.x * m[3] + position.y * m[7] + position.z * m[11] + m[15]) * 0.04f;
  const tI32 result = Interact(input, camera);
  tMatrix4x4 transform;
  transform.Scale(tVector3(screenScale, screenScale, screenScale));
  transform.Translate(position);
  sceneData.AddRenderable(currentInstance, transform);
  sceneData.AddRenderable(&baseInstance, tMatrix4x4());
  return result;
}

tRay tITransformWidget::PickRay(const tGizmoInput& input, const tCamera& camera) const {
  const tF32 w = tF32(g_graphics->GetWidth()), h = tF32(g_graphics->GetHeight());
  const tF32 nx = 2.0f * tF32(input.x) / w - 1.0f, ny = 1.0f - 2.0f * tF32(input.y) / h;
  const tVector4 p = tVector4(nx, ny, 1, 1) * camera.projection.GetInverse();
  tVector3 direction = tVector3(p.x, p.y, p.z) * camera.inverseView.GetRotation3x3();
  if (direction.Length() > 0) direction.Normalize();
  return tRay(camera.GetPosition() - position, direction);
}

bool tITransformWidget::HitPlane(const tRay& ray, tU32 axis, tVector3& hit) {
  const tVector3 n = Axis(axis);
  const tF32 den = tVector3::Dot(n, ray.direction);
  if (!(std::fabs(den) >= 0.00001f)) return false;
  const tF32 t = -tVector3::Dot(n, ray.origin) / den;
  if (t < 0) return false;
  hit = ray.GetPoint(t);
  return true;
}

void tITransformWidget::Select(tI32 handle, tMeshInst* instance, const tVector3& hit) {
  activeHandle = handle;
  currentInstance = instance;
  dragPoint = hit;
}

// ---- translate and scale
// --------------------------------------------------------------------------

tAxisWidget::tAxisWidget(bool triangles) {
  static const tI32 kHighlighted[kViews] = {kNone,   kPlaneXY, kPlaneYZ, kPlaneXZ,
                                            kArrowX, kArrowY,  kArrowZ};
  for (tU32 i = 0; i < kViews; ++i)
    BuildAxisView(views[i].mesh, &material, triangles, kHighlighted[i]);
  currentInstance = &views[0].instance;
}

tTransformWidgetView& tAxisWidget::View(tI32 handle) { return views[ViewIndex(handle)]; }

tU32 tAxisWidget::DragPlane(tI32 handle) {
  // The Y arrow is picked in z = 0 and dragged there too: dragged in x = 0 its grab point
  // would jump to another point of the ray on the first drag frame.
  switch (handle) {
    case kPlaneXZ:
    case kArrowZ:
      return 1;
    case kPlaneYZ:
      return 0;
    default:
      return 2;
  }
}

void tAxisWidget::Hover(const tRay& ray) {
  Select(kNone, &views[0].instance, dragPoint);
  const tF32 s = screenScale;
  tVector3 h;
  auto pick = [&](tI32 handle) { Select(handle, &View(handle).instance, h); };
  // Later planes win: x = 0 over y = 0 over z = 0.
  if (HitPlane(ray, 2, h)) {
    if (Within(h.x, 0, s) && Within(h.y, 0, s))
      pick(kPlaneXY);
    else if (Within(h.x, -0.5f * s, 0.5f * s) && Within(h.y, 0, 5 * s))
      pick(kArrowY);
    else if (Within(h.y, -0.5f * s, 0.5f * s) && Within(h.x, 0, 5 * s))
      pick(kArrowX);
  }
  if (HitPlane(ray, 1, h)) {
    if (Within(h.x, 0, s) && Within(h.z, 0, s))
      pick(kPlaneXZ);
    else if (Within(h.z, 0, 5 * s) && Within(h.x, -0.5f * s, 0.5f * s))
      pick(kArrowZ);
  }
  if (HitPlane(ray, 0, h)) {
    if (Within(h.y, 0, s) && Within(h.z, 0, s)) pick(kPlaneYZ);
  }
}

tI32 tAxisWidget::Interact(const tGizmoInput& input, const tCamera& camera) {
  const tRay ray = PickRay(input, camera);
  if (!input.IsDragHeld()) {
    Hover(ray);
    return 0;
  }
  if (activeHandle == kNone) return 0;
  tVector3 hit(0, 0, 0);
  if (!HitPlane(ray, DragPlane(activeHandle), hit)) hit = tVector3(0, 0, 0);
  // Only the components the handle moves.
  tVector3 delta = hit - dragPoint;
  const bool x = activeHandle == kPlaneXY || activeHandle == kPlaneXZ || activeHandle == kArrowX;
  const bool y = activeHandle == kPlaneXY || activeHandle == kPlaneYZ || activeHandle == kArrowY;
  const bool z = activeHandle == kPlaneXZ || activeHandle == kPlaneYZ || activeHandle == kArrowZ;
  if (!x) delta.x = 0;
  if (!y) delta.y = 0;
  if (!z) delta.z = 0;
  Drag(hit, delta);
  return 1;
}

void tTranslateWidget::Drag(const tVector3&, const tVector3& delta) {
  // The grab point keeps its offset from the moving centre.
  value += delta;
  position += delta;
}

void tScaleWidget::Drag(const tVector3& hit, const tVector3& delta) {
  // 2 per world unit of cursor travel, whatever the widget's size.
  value += delta * 2.0f;
  dragPoint = hit;
}

// ---- rotate
// ---------------------------------------------------------------------------------------

tRotateWidget::tRotateWidget() {
  static const tI32 kHighlighted[kViews] = {kNone, 1, 3, 2};
  for (tU32 i = 0; i < kViews; ++i) BuildRingView(views[i].mesh, &material, kHighlighted[i]);
  currentInstance = &views[0].instance;
}

tTransformWidgetView& tRotateWidget::View(tI32 ring) { return views[ViewIndex(ring)]; }

tI32 tRotateWidget::Interact(const tGizmoInput& input, const tCamera& camera) {
  const tRay ray = PickRay(input, camera);
  // Ring r lies in the plane normal to axis 3 - r: z = 0, y = 0, x = 0.
  if (!input.IsDragHeld()) {
    Select(kNone, &views[0].instance, dragPoint);
    const tF32 radius = 5 * screenScale;
    for (tI32 ring = 1; ring <= 3; ++ring) {
      tVector3 h;
      // The band is half a world unit either side, whatever the widget's size.
      if (HitPlane(ray, tU32(3 - ring), h) && Within(h.Length(), radius - 0.5f, radius + 0.5f)) {
        Select(ring, &View(ring).instance, h);
        break;
      }
    }
    return 0;
  }
  if (activeHandle == kNone) return 0;
  tVector3 h(0, 0, 0);
  if (!HitPlane(ray, tU32(3 - activeHandle), h)) h = tVector3(0, 0, 0);
  const tVector3& g = dragPoint;
  if (activeHandle == 1)
    value.z += (Angle(g.y, g.x) - Angle(h.y, h.x)) / kTwoPi;
  else if (activeHandle == 2)
    value.y += (Angle(h.z, h.x) - Angle(g.z, g.x)) / kTwoPi;
  else
    value.x += (Angle(g.z, g.y) - Angle(h.z, h.y)) / kTwoPi;
  dragPoint = h;
  return 1;
}

// ---- set
// ------------------------------------------------------------------------------------------

tI32 tTransformWidgetSet::Process(const tGizmoInput& input, const tCamera& camera,
                                  tSceneData& sceneData, tVector3& scale, tVector3& rotation,
                                  tVector3& translation) {
  scaleWidget.value = scale;
  rotateWidget.value = rotation;
  translateWidget.value = translation;
  const tI32 result = current->Process(input, camera, sceneData);
  scale = scaleWidget.value;
  rotation = rotateWidget.value;
  translation = translateWidget.value;
  return result;
}

void tTransformWidgetSet::SetMode(tI32 mode) {
  if (mode == kTranslate)
    current = &translateWidget;
  else if (mode == kRotate)
    current = &rotateWidget;
  else if (mode == kScale)
    current = &scaleWidget;
}

void tTransformWidgetSet::SetPosition(const tVector3& p) {
  scaleWidget.position = p;
  rotateWidget.position = p;
  translateWidget.position = p;
}
