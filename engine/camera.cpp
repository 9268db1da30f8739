// Camera projections, frustum planes, the box test and activation.

#include "engine/camera.hpp"

#include <cstring>

#include "engine/graphics_dx11.hpp"

// Turns a view matrix and projection parameters into the matrices, culling planes and shader
// constants of a draw. Update must follow a change to the view or the parameters: it derives the
// inverse view and projection, then the planes that IsBoxVisible tests. Activate combines the
// current view with the results of the last Update and publishes them in these globals, which
// GetBillboardAxes reads without a camera.
tMatrix4x4 g_currentViewMatrix;
tMatrix4x4 g_currentProjectionMatrix;
tMatrix4x4 g_currentModelMatrix;

tCamera::tCamera(tF32 fovYDegrees, tF32 nearZ_, tF32 farZ_) {
  InitCommon();
  projectionType = tCamera_Perspective;
  fovY = fovYDegrees;
  nearZ = nearZ_;
  farZ = farZ_;
}

tCamera::tCamera(tF32 left, tF32 right, tF32 bottom, tF32 top, tF32 nearZ_, tF32 farZ_) {
  InitCommon();
  projectionType = tCamera_Orthographic;
  orthoLeft = left;
  orthoRight = right;
  orthoBottom = bottom;
  orthoTop = top;
  orthoNear = nearZ_;
  orthoFar = farZ_;
}

// Runs first in both constructors because it zeroes the parameters of both projection types. Until
// Update, the placeholder planes pass just the boxes whose centre has y >= 0, as absNormal is
// zero.
void tCamera::InitCommon() {
  for (tFrustumPlane& p : planes) {
    p.normal.Set(0, 1, 0);
    p.d = 0;
    p.absNormal.Zero();
  }
  orthoLeft = orthoRight = orthoBottom = orthoTop = orthoNear = orthoFar = 0;
  fovY = nearZ = farZ = 0;
  aspect = -1;
  clearColour = tColor(0, 0, 0, 255);
}

// The constant buffer is default-constructed first, so its data pointer refers to this object's
// own constants before the assignment fills them.
tCamera::tCamera(const tCamera& other) { *this = other; }

tCamera& tCamera::operator=(const tCamera& o) {
  if (this == &o) return *this;
  projectionType = o.projectionType;
  memcpy(planes, o.planes, sizeof planes);
  orthoLeft = o.orthoLeft, orthoRight = o.orthoRight;
  orthoBottom = o.orthoBottom, orthoTop = o.orthoTop;
  orthoNear = o.orthoNear, orthoFar = o.orthoFar;
  fovY = o.fovY, nearZ = o.nearZ, farZ = o.farZ, aspect = o.aspect;
  clearColour = o.clearColour;
  view = o.view;
  inverseView = o.inverseView;
  projection = o.projection;
  // The buffer object stays this camera's own: only the bytes it uploads are copied.
  m_constantBuffer.consts = o.m_constantBuffer.consts;
  return *this;
}

void tCamera::Update(tU32 width, tU32 height) {
  // GetInverse keeps the view itself when it cannot be inverted.
  inverseView = view.GetInverse();
  if (projectionType == tCamera_Orthographic) {
    projection.Ortho(orthoLeft, orthoRight, orthoBottom, orthoTop, orthoNear, orthoFar);
  } else if (projectionType == tCamera_Perspective) {
    // The height must not be zero; 1920 x 1080 gives about 1.78. An orthographic camera ignores
    // the size and leaves aspect as it was.
    aspect = tF32(width) / tF32(height);
    projection.Perspective(fovY, aspect, nearZ, farZ);
  }
  UpdateFrustumPlanes();
}

void tCamera::UpdateFrustumPlanes() {
  const tMatrix4x4 m = (view * projection).GetInverse();
  // Clip-box corner (x, y, z) with x, y in {-1, 1} and z in {0, 1}, by index x | y << 1 | z << 2.
  tVector3 corner[8];
  for (tU32 i = 0; i < 8; ++i) {
    tVector4 c((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : 0.0f, 1.0f);
    c = c * m;
    // Under a perspective projection w differs from 1 after the inverse, so the division is needed
    // to get the world position.
    corner[i].Set(c.x / c.w, c.y / c.w, c.z / c.w);
  }
  // Three corners a, b, c per plane, ordered so that (c - a) x (b - a) points inwards.
  static const tU8 kCorners[tFrustum_PlaneCount][3] = {
      {0, 2, 1},  // near: (-1,-1,0) (-1,+1,0) (+1,-1,0)
      {6, 5, 7},  // far: (-1,+1,1) (+1,-1,1) (+1,+1,1)
      {0, 4, 2},  // left: (-1,-1,0) (-1,-1,1) (-1,+1,0)
      {1, 3, 5},  // right: (+1,-1,0) (+1,+1,0) (+1,-1,1)
      {2, 6, 3},  // top: (-1,+1,0) (-1,+1,1) (+1,+1,0)
      {0, 1, 4},  // bottom: (-1,-1,0) (+1,-1,0) (-1,-1,1)
  };
  for (tU32 i = 0; i < tFrustum_PlaneCount; ++i) {
    const tVector3& a = corner[kCorners[i][0]];
    const tVector3& b = corner[kCorners[i][1]];
    const tVector3& c = corner[kCorners[i][2]];
    tFrustumPlane& p = planes[i];
    // With identity matrices the near plane has c - a = (2,0,0) and b - a = (0,2,0); their cross
    // product (0,0,4) points towards the far side. Swapping two corners would flip the plane and
    // cull what is in view.
    p.normal = tVector3::Cross(c - a, b - a);
    p.normal.Normalize();
    p.d = -tVector3::Dot(p.normal, a);
    p.absNormal.Set(tAbs(p.normal.x), tAbs(p.normal.y), tAbs(p.normal.z));
  }
}

bool tCamera::IsBoxVisible(const tAABB& box) const {
  for (const tFrustumPlane& p : planes) {
    // This is the signed distance of the box corner furthest along the normal. For normal (0,0,1),
    // d = 0 and centre z = -1, a half size of 2 gives 1 and passes, while 0.5 gives -0.5 and
    // fails.
    tF32 v = tVector3::Dot(p.normal, box.centre) + tVector3::Dot(p.absNormal, box.halfSize) + p.d;
    if (!(v >= 0)) return false;  // not-a-number counts as outside
  }
  return true;
}

void tCamera::Activate(const tMatrix4x4& model) const {
  ShaderConsts& c = m_constantBuffer.consts;
  c.view = view;
  c.projection = projection;
  c.modelViewProjection = model * view * projection;
  c.inverseViewTransposed = inverseView.GetTransposed();
  c.inverseView = inverseView;
  // The slot holds a pointer into this camera, so the camera must live until the draw, and another
  // Activate before it replaces the constants.
  if (g_graphics) g_graphics->GetRenderState().constantBuffers[0] = &m_constantBuffer;
  g_currentProjectionMatrix = projection;
  g_currentViewMatrix = view;
  g_currentModelMatrix = model;
}

void tCamera::GetBillboardAxes(tVector3& right, tVector3& up, tVector3* forward) {
  const tF32* m = g_currentViewMatrix.m;
  right = tVector3(m[0], m[4], m[8]).Normalized();
  up = tVector3(m[1], m[5], m[9]).Normalized();
  if (forward) *forward = tVector3(m[2], m[6], m[10]).Normalized();
}
