#pragma once
// tCamera: the camera of every 3D rendering. A plain value owned by whoever draws (operators,
// views, effects, the renderer) and copied freely; the owner writes the view matrix and calls
// Update with the viewport size before culling or drawing. Activate publishes the matrices of
// the draw process-wide for the billboard code. GUI thread only.

#include "engine/constbuffer_dx11.hpp"
#include "math/color.hpp"
#include "math/geometry.hpp"
#include "math/matrix.hpp"

// One culling plane: points p with normal . p + d = 0; the normal points into the frustum and
// absNormal holds |normal| per component for the box test.
struct tFrustumPlane {
  tVector3 normal;
  tF32 d;
  tVector3 absNormal;
};

enum : tU32 { tCamera_Orthographic = 0, tCamera_Perspective = 1 };
enum : tU32 {
  tFrustum_Near = 0,
  tFrustum_Far,
  tFrustum_Left,
  tFrustum_Right,
  tFrustum_Top,
  tFrustum_Bottom,
  tFrustum_PlaneCount
};

class tCamera {
 public:
  // Constant buffer slot 0, in shader packing: 320 bytes, five row-major matrices.
  struct ShaderConsts {
    tMatrix4x4 view;
    tMatrix4x4 projection;
    tMatrix4x4 modelViewProjection;
    tMatrix4x4 inverseViewTransposed;
    tMatrix4x4 inverseView;
  };

  // Perspective: vertical field of view in degrees, near and far plane distances.
  tCamera(tF32 fovYDegrees, tF32 nearZ, tF32 farZ);
  // Orthographic: the off-centre box.
  tCamera(tF32 left, tF32 right, tF32 bottom, tF32 top, tF32 nearZ, tF32 farZ);
  // Copies every field; the copy's constant buffer refers to its own constants.
  tCamera(const tCamera& other);
  tCamera& operator=(const tCamera& other);
  // The constant buffer's destructor unbinds it from the next render state.
  ~tCamera() = default;

  // Inverse view, projection and frustum planes for a viewport of that size in pixels.
  void Update(tU32 width, tU32 height);
  void UpdateFrustumPlanes();
  // False when the box lies wholly outside a plane (or has not-a-number components);
  // conservative: a box across a frustum corner can pass.
  bool IsBoxVisible(const tAABB& box) const;
  // Fills the constants for a draw under that model matrix, binds them to constant-buffer slot
  // 0 of the next render state (when the device layer exists) and publishes the matrices.
  void Activate(const tMatrix4x4& model) const;
  tVector3 GetPosition() const { return inverseView.GetTranslation(); }
  // Normalised columns 0, 1 (and 2 when forward is not null) of the current view matrix.
  static void GetBillboardAxes(tVector3& right, tVector3& up, tVector3* forward = nullptr);

  const ShaderConsts& GetConsts() const { return m_constantBuffer.consts; }
  const tIConstBufferDx11* GetConstantBuffer() const { return &m_constantBuffer; }

  tU32 projectionType;  // tCamera_*
  tFrustumPlane planes[tFrustum_PlaneCount];
  tF32 orthoLeft, orthoRight, orthoBottom, orthoTop, orthoNear, orthoFar;
  tF32 fovY;               // degrees, perspective only
  tF32 nearZ;              // perspective only
  tF32 farZ;               // perspective only
  tF32 aspect;             // width / height of the last Update; -1 before the first one
  tColor clearColour;      // what the geometry pass clears the output with; opaque black
  tMatrix4x4 view;         // world to view; set by the owner
  tMatrix4x4 inverseView;  // view to world; row 3 is the camera position
  tMatrix4x4 projection;   // identity until Update

 private:
  void InitCommon();
  // Activate fills it for each draw: the bytes it uploads are not the camera's state.
  mutable tConstBufferDx11<ShaderConsts, tStage_Pixel | tStage_Vertex> m_constantBuffer;
};
static_assert(sizeof(tCamera::ShaderConsts) == 320, "five 4 x 4 matrices");
static_assert(sizeof(tFrustumPlane) == 28, "seven floats");

// The view, projection and model matrix of the latest Activate of any camera; identity before
// the first. Plain globals, GUI thread only.
extern tMatrix4x4 g_currentViewMatrix;
extern tMatrix4x4 g_currentProjectionMatrix;
extern tMatrix4x4 g_currentModelMatrix;
