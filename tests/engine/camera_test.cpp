// Cameras: projections, the frustum planes of a known camera, the box test, copies and the
// process-wide matrices of the latest activation.

#include "engine/camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics_dx11.hpp"

namespace {

// The tolerance is absolute, and a failure names the index of the element that differs.
void ExpectMatrixNear(const tMatrix4x4& a, const tMatrix4x4& b) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], 1e-5f) << "element " << i;
}

// At 90 degrees and a square viewport the side planes lie at 45 degrees: at depth z the view
// reaches from -z to z in x and y. Near is 1 and far is 100.
tCamera LookingAlongZ() {
  tCamera c(90.0f, 1.0f, 100.0f);
  c.view.LookAt(tVector3(0, 0, 0), tVector3(0, 0, 1), tVector3(0, 1, 0));
  c.Update(100, 100);
  return c;
}

TEST(CameraTest, FrustumPlanesOfTheNinetyDegreeCamera) {
  const tCamera c = LookingAlongZ();
  const float h = std::sqrt(0.5f);
  // Normals point into the frustum, so dot(normal, point) + d is positive inside: near is z - 1,
  // far is 100 - z, and left is (x + z) * sqrt(0.5). The rows must keep the order of tCamera's
  // planes array, because the loop pairs them by index.
  struct Expected {
    const char* name;
    float x, y, z, d;
  } const planes[6] = {
      {"near", 0, 0, 1, -1},  {"far", 0, 0, -1, 100}, {"left", h, 0, h, 0},
      {"right", -h, 0, h, 0}, {"top", 0, -h, h, 0},   {"bottom", 0, h, h, 0},
  };
  for (int i = 0; i < 6; ++i) {
    const tFrustumPlane& p = c.planes[i];
    const Expected& e = planes[i];
    EXPECT_NEAR(p.normal.x, e.x, 1e-4f) << e.name;
    EXPECT_NEAR(p.normal.y, e.y, 1e-4f) << e.name;
    EXPECT_NEAR(p.normal.z, e.z, 1e-4f) << e.name;
    EXPECT_NEAR(p.d, e.d, 1e-3f) << e.name;
    EXPECT_FLOAT_EQ(p.absNormal.x, std::fabs(p.normal.x)) << e.name;
    EXPECT_FLOAT_EQ(p.absNormal.y, std::fabs(p.normal.y)) << e.name;
    EXPECT_FLOAT_EQ(p.absNormal.z, std::fabs(p.normal.z)) << e.name;
    // A point well inside is in front of every plane.
    EXPECT_GT(tVector3::Dot(p.normal, tVector3(0, 0, 50)) + p.d, 0.0f) << e.name;
  }
}

TEST(CameraTest, ConstructionDefaults) {
  tCamera p(45.0f, 0.1f, 1000.0f);
  EXPECT_EQ(p.projectionType, tCamera_Perspective);
  EXPECT_EQ(p.aspect, -1.0f);
  // Until the first Update the matrices are the identity and the planes hold placeholders, so a
  // new camera is not ready for culling.
  ExpectMatrixNear(p.projection, tMatrix4x4());
  ExpectMatrixNear(p.GetConsts().modelViewProjection, tMatrix4x4());
  EXPECT_EQ(p.clearColour, tColor(0, 0, 0, 255));
  for (const tFrustumPlane& plane : p.planes) {
    EXPECT_EQ(plane.normal, tVector3(0, 1, 0));
    EXPECT_EQ(plane.d, 0.0f);
    EXPECT_EQ(plane.absNormal, tVector3(0, 0, 0));
  }
  // Update derives the aspect from the viewport, 200 / 100 = 2, replacing the -1 set at
  // construction.
  p.Update(200, 100);
  EXPECT_FLOAT_EQ(p.aspect, 2.0f);
  tMatrix4x4 expected;
  expected.Perspective(45.0f, 2.0f, 0.1f, 1000.0f);
  ExpectMatrixNear(p.projection, expected);

  tCamera o(-2, 2, -1, 1, 0, 10);
  EXPECT_EQ(o.projectionType, tCamera_Orthographic);
  o.Update(640, 480);
  EXPECT_EQ(o.aspect, -1.0f);  // an orthographic camera has no aspect of its own
  expected.Ortho(-2, 2, -1, 1, 0, 10);
  ExpectMatrixNear(o.projection, expected);
  // The box planes of an orthographic camera: x = -2 and x = 2 bound it.
  EXPECT_NEAR(o.planes[tFrustum_Left].normal.x, 1.0f, 1e-5f);
  // The left plane is x + 2 >= 0, which gives normal x = 1 and d = 2.
  EXPECT_NEAR(o.planes[tFrustum_Left].d, 2.0f, 1e-4f);
  EXPECT_NEAR(o.planes[tFrustum_Right].normal.x, -1.0f, 1e-5f);
}

TEST(CameraTest, InverseViewAndPosition) {
  tCamera c(60.0f, 0.5f, 50.0f);
  c.view.LookAt(tVector3(3, 4, -5), tVector3(0, 0, 0), tVector3(0, 1, 0));
  c.Update(64, 64);
  EXPECT_EQ(c.GetPosition(), tVector3(3, 4, -5));
  ExpectMatrixNear(c.view * c.inverseView, tMatrix4x4());
  // A view that cannot be inverted is kept as its own inverse.
  tCamera s(60.0f, 0.5f, 50.0f);
  s.view.Zero();
  // A single non-zero element leaves the matrix singular, yet different from both zero and
  // identity, so the check below can tell that the view itself was kept.
  s.view.m[0] = 2;
  s.Update(64, 64);
  ExpectMatrixNear(s.inverseView, s.view);
}

// Worked against the planes: the box left of the frustum has its centre at (-30 + 10) * 0.707 =
// -14.1 from the left plane and reaches only 1.4 back towards it, so it is out. The box touching
// near spans z = 0 to 1 and just meets the plane, which counts as visible. A NaN centre must give
// false.
TEST(CameraTest, BoxVisibility) {
  const tCamera c = LookingAlongZ();
  struct Case {
    const char* name;
    tVector3 centre, half;
    bool visible;
  } const cases[] = {
      {"inside", {0, 0, 10}, {1, 1, 1}, true},
      {"behind", {0, 0, -5}, {1, 1, 1}, false},
      {"beyond far", {0, 0, 150}, {1, 1, 1}, false},
      {"touching near from outside", {0, 0, 0.5f}, {0.5f, 0.5f, 0.5f}, true},
      {"left of the frustum", {-30, 0, 10}, {1, 1, 1}, false},
      {"straddling the right plane", {10, 0, 10}, {1, 1, 1}, true},
      {"above", {0, 40, 10}, {1, 1, 1}, false},
      {"not a number", {NAN, 0, 10}, {1, 1, 1}, false},
  };
  for (const Case& k : cases) {
    tAABB box;
    box.centre = k.centre;
    box.halfSize = k.half;
    EXPECT_EQ(c.IsBoxVisible(box), k.visible) << k.name;
  }
}

TEST(CameraTest, CopiesKeepTheirOwnConstantBuffer) {
  g_graphics = new tGraphicsDx11();  // the render state only; no device is opened
  tCamera a = LookingAlongZ();
  // Built with different parameters, so the checks after the assignment cannot pass on b's old
  // values.
  tCamera b(30.0f, 1.0f, 2.0f);
  b = a;
  EXPECT_EQ(b.fovY, 90.0f);
  ExpectMatrixNear(b.projection, a.projection);
  EXPECT_NE(b.GetConstantBuffer(), a.GetConstantBuffer());
  // The copy's buffer must point at its own constants; pointing at a's would draw with the wrong
  // matrices and dangle once a is gone.
  EXPECT_EQ(b.GetConstantBuffer()->data, &b.GetConsts());
  b.Activate(tMatrix4x4());
  EXPECT_EQ(g_graphics->GetRenderState().constantBuffers[0], b.GetConstantBuffer());
  {
    // Covers the copy constructor, and destroys c while its buffer is still bound to slot 0.
    tCamera c(a);
    c.Activate(tMatrix4x4());
    EXPECT_EQ(g_graphics->GetRenderState().constantBuffers[0], c.GetConstantBuffer());
  }
  // The destroyed copy unbound itself.
  EXPECT_EQ(g_graphics->GetRenderState().constantBuffers[0], nullptr);
  delete g_graphics;
  // a and b are destroyed after this, so the tCamera destructor must cope with a null g_graphics.
  g_graphics = nullptr;
}

TEST(CameraTest, ActivationFillsConstantsAndPublishesTheMatrices) {
  tCamera a = LookingAlongZ();
  tCamera b(50.0f, 2.0f, 20.0f);
  b.view.LookAt(tVector3(1, 2, 3), tVector3(0, 0, 0), tVector3(0, 1, 0));
  b.Update(32, 16);
  tMatrix4x4 model;
  model.Translate(tVector3(5, 0, 0));
  // a is activated first so that the globals checked below have to come from b, the later
  // activation.
  a.Activate(tMatrix4x4());
  b.Activate(model);
  const tCamera::ShaderConsts& k = b.GetConsts();
  ExpectMatrixNear(k.view, b.view);
  ExpectMatrixNear(k.projection, b.projection);
  // Vectors are rows multiplied from the left, so the model matrix applies first and the
  // projection last.
  ExpectMatrixNear(k.modelViewProjection, model * b.view * b.projection);
  ExpectMatrixNear(k.inverseViewTransposed, b.inverseView.GetTransposed());
  ExpectMatrixNear(k.inverseView, b.inverseView);
  ExpectMatrixNear(g_currentViewMatrix, b.view);
  ExpectMatrixNear(g_currentProjectionMatrix, b.projection);
  ExpectMatrixNear(g_currentModelMatrix, model);

  tVector3 right, up, forward;
  // Takes no camera: the axes come from the view published by the last Activate, here b's.
  tCamera::GetBillboardAxes(right, up, &forward);
  // Elements 0, 4 and 8 form the view matrix's first column, the camera's right axis in world
  // space; 1, 5 and 9 form its up axis. Forward runs from the eye to the target.
  EXPECT_EQ(right, tVector3(b.view.m[0], b.view.m[4], b.view.m[8]).Normalized());
  EXPECT_EQ(up, tVector3(b.view.m[1], b.view.m[5], b.view.m[9]).Normalized());
  EXPECT_EQ(forward, (tVector3(0, 0, 0) - tVector3(1, 2, 3)).Normalized());
}

}  // namespace
