// The operators' render-view callbacks on llvmpipe (the handles and guide lines need the
// device), called through tOp::ExecGizmo as the render view calls them: scripted drags on the
// widget set, idle pivots, the selection cube's matrix, the bend guides and the light's range.

#include "opstacking/opgizmos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/modelops.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opdescriptors.hpp"
#include "tests/opstacking/box_model.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/gizmo_cursor.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

const tU32 kSize = 1000;  // back buffer: the widget tests' scale, a pixel is 0.02 units

tVector3 Vec3(const tF32* v) { return tVector3(v[0], v[1], v[2]); }

// The render view's gizmo record: its own widget set, camera and scene data.
struct tTestGizmoContext : tOpGizmoContext {
  tTestGizmoContext() {
    transformWidgets = &widgets;
    sceneData = &scene;
  }
  tTransformWidgetSet widgets;
  tSceneData scene;
};

class OpGizmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<tEngine>();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kSize, kSize}, 0);
    context = std::make_unique<tTestGizmoContext>();
    context->camera.view.LookAt(eye, tVector3(0, 0, 0), tVector3(0, 1, 0));
    context->camera.Update(kSize, kSize);
  }
  void TearDown() override {
    ops.clear();
    context.reset();
    cube.reset();
    engine.reset();
  }
  tOp* Op(const char* opClass, const char* name) {
    const tOpDescriptor* d = FindOpDescriptor(opClass, name);
    EXPECT_NE(d, nullptr) << name;
    EXPECT_NE(d->gizmoFunc, nullptr) << name;
    ops.push_back(std::make_unique<tOp>(d));
    return ops.back().get();
  }
  // The cursor over a world point (buttons held: 1 the left).
  tGizmoInput Cursor(const tVector3& p, tU32 buttons = 0) const {
    return tGizmoCursorAt(context->camera, p, kSize, kSize, buttons);
  }
  // One frame of the render view's gizmo step with the cursor record.
  bool Frame(tOp* op, const tGizmoInput& input) {
    context->input = input;
    context->scene.Clear();
    return op->ExecGizmo(context.get());
  }
  // Hovers over the X arrow of a translate or scale widget at the origin, then drags it by dx
  // world units along x: the state word of the drag frame.
  bool DragXArrow(tOp* op, tF32 dx) {
    const tF32 s = 0.04f * eye.Length();
    Frame(op, Cursor(tVector3(3, 0.1f, 0) * s));
    EXPECT_EQ(context->widgets.current->activeHandle, tITransformWidget::kArrowX);
    return Frame(op, Cursor(tVector3(3, 0.1f, 0) * s + tVector3(dx, 0, 0), 1));
  }
  // The vertices of the auxiliary mesh in one colour.
  std::vector<tVector3> Vertices(const tColor& c) const {
    std::vector<tVector3> v;
    for (const tMesh::Vertex& x : context->auxMesh.vertices)
      if (x.colour.r == c.r && x.colour.g == c.g && x.colour.b == c.b && x.colour.a == c.a)
        v.push_back(x.position);
    return v;
  }

  const tVector3 eye = tVector3(1, 1, -14);
  std::unique_ptr<tEngine> engine;
  std::unique_ptr<tTestGizmoContext> context;
  std::vector<std::unique_ptr<tOp>> ops;
  tTestMeshes::tSlot cube = tTestMeshes::UnitCube();
};

TEST_F(OpGizmoTest, ADraggedMeshTransformWritesTranslateAndIsMarkedChanged) {
  tOp* op = Op("Mesh", "Transform");
  tMeshTransformOp_Exec(&op->result, op->GetFloatAnim(0), op->GetFloatAnim(1), op->GetFloatAnim(2),
                        0, 0, cube.get());
  op->changed = 0;
  EXPECT_FALSE(Frame(op, Cursor(tVector3(20, 20, 0))));  // idle: the handles go to the box
  EXPECT_EQ(op->changed, 0);
  EXPECT_TRUE(DragXArrow(op, 1.5f));
  EXPECT_EQ(context->gizmoState, 1);
  EXPECT_NEAR(op->GetFloatBase(0)[0], 1.5f, 0.05f);
  EXPECT_EQ(op->GetFloatBase(0)[1], 0.0f);
  EXPECT_EQ(op->GetFloatAnim(0)[0], op->GetFloatBase(0)[0]);  // copied for the next update
  EXPECT_EQ(op->changed, 1);
  ExpectVec3(Vec3(op->GetFloatBase(2)), 1, 1, 1);  // the other values stay
}

TEST_F(OpGizmoTest, IdleMeshTransformHandlesSitAtTheBoxCentre) {
  tOp* op = Op("Mesh", "Transform");
  tF32* t = op->GetFloatBase(0);
  t[0] = 2, t[1] = 1, t[2] = -3;
  op->SetChanged(true);
  tMeshTransformOp_Exec(&op->result, op->GetFloatAnim(0), op->GetFloatAnim(1), op->GetFloatAnim(2),
                        0, 0, cube.get());
  for (tI32 mode : {tTransformWidgetSet::kTranslate, tTransformWidgetSet::kRotate,
                    tTransformWidgetSet::kScale}) {
    context->widgets.SetMode(mode);
    EXPECT_FALSE(Frame(op, Cursor(tVector3(30, 30, 0))));
    const tVector3 centre = static_cast<tMeshOpResult*>(op->result)->boundingBox.centre;
    ExpectVec3(centre, 2, 1, -3);
    EXPECT_EQ(context->widgets.translateWidget.position, centre);
    EXPECT_EQ(context->widgets.rotateWidget.position, centre);
    EXPECT_EQ(context->widgets.scaleWidget.position, centre);
  }
  EXPECT_EQ(context->auxMesh.vertices.count, 0u);
}

TEST_F(OpGizmoTest, SelectCubeDrawsItsSelectionVolume) {
  tOp* op = Op("Mesh", "Select cube");
  op->result = tTestMeshes::UnitCube().release();
  Frame(op, Cursor(tVector3(0, 0, 0)));
  // The default: a box of edge 1.25 about the origin.
  const std::vector<tVector3> corners = Vertices(kGizmoSelectionCubeColour);
  ASSERT_EQ(corners.size(), 8u);
  for (const tVector3& c : corners) {
    const tVector3 p = c * context->auxTransform;
    ExpectVec3(tVector3(std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)), 0.625f, 0.625f, 0.625f);
  }
  EXPECT_EQ(context->gizmoState, 0);
  // Moved, turned and stretched: the matrix of the selection.
  const tF32 translate[3] = {1, 2, 3}, rotate[3] = {0.1f, 0.2f, 0.3f}, scale[3] = {2, 1, 0.5f};
  for (tU32 k = 0; k < 3; ++k) {
    op->GetFloatBase(3)[k] = translate[k];
    op->GetFloatBase(4)[k] = rotate[k];
    op->GetFloatBase(5)[k] = scale[k];
  }
  Frame(op, Cursor(tVector3(0, 0, 0)));
  tMatrix4x4 want;
  want.Transformation(Vec3(translate), tQuat(Vec3(rotate) * 6.2831855f), Vec3(scale), 0);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(context->auxTransform.m[i], want.m[i]) << i;
  EXPECT_EQ(Vertices(kGizmoSelectionCubeColour).size(), 8u);  // emptied before each call
  EXPECT_NE(context->auxMesh.sections.count, 0u);
}

TEST_F(OpGizmoTest, DefaultBendMarksItsAxisAndControlPoints) {
  tOp* op = Op("Mesh", "Bend");
  op->result = tTestMeshes::UnitCube().release();
  op->changed = 0;
  Frame(op, Cursor(tVector3(0, 0, 0)));
  EXPECT_EQ(context->auxTransform.m[12], 0.0f);  // world space
  // Control points at 0, 0.333, 0.666 and 1 of the way from (0, 0, 0) to (0, 1, 0).
  const std::vector<tVector3> control = Vertices(kGizmoControlMarkerColour);
  ASSERT_EQ(control.size(), 4u * 3u * 2u);
  const tF32 at[4] = {0, 0.333f, 0.666f, 1};
  for (tU32 k = 0; k < 4; ++k)
    for (tU32 line = 0; line < 3; ++line) {
      const tVector3& a = control[(k * 3 + line) * 2];
      const tVector3& b = control[(k * 3 + line) * 2 + 1];
      ExpectVec3((a + b) * 0.5f, 0, at[k], 0);
      EXPECT_NEAR((b - a).Length(), 0.2f, 1e-5f);
    }
  // Crosses of length 1 across the axis at both ends.
  const std::vector<tVector3> axis = Vertices(kGizmoAxisMarkerColour);
  ASSERT_EQ(axis.size(), 2u * 2u * 2u);
  for (tU32 line = 0; line < 4; ++line) {
    const tVector3 &a = axis[line * 2], &b = axis[line * 2 + 1];
    ExpectVec3((a + b) * 0.5f, 0, line < 2 ? 0.0f : 1.0f, 0);
    EXPECT_NEAR((b - a).Length(), 1.0f, 1e-5f);
    EXPECT_NEAR((b - a).y, 0.0f, 1e-6f);
  }
  // The curve: 20 straight segments along the axis.
  const std::vector<tVector3> curve = Vertices(kGizmoCurveColour);
  ASSERT_EQ(curve.size(), 40u);
  for (const tVector3& p : curve) {
    EXPECT_NEAR(p.x, 0.0f, 1e-5f);
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
  }
  ExpectVec3(curve.front(), 0, 0, 0);
  ExpectVec3(curve.back(), 0, 1, 0);
  // An axis without length draws nothing.
  for (tU32 k = 0; k < 3; ++k) op->GetFloatAnim(3)[k] = op->GetFloatAnim(2)[k];
  Frame(op, Cursor(tVector3(0, 0, 0)));
  EXPECT_EQ(context->auxMesh.vertices.count, 0u);
  EXPECT_EQ(op->changed, 0);
}

// Along x with "Up" z the frame's across direction is y (up x axis): a curve whose last two
// control points lie 0.3 across ends 0.3 beside "Axis 1" and stays in the plane across "Up";
// the markers sit on the axis.
TEST_F(OpGizmoTest, BendAlongXDrawsItsCurveInItsOwnFrame) {
  tOp* op = Op("Mesh", "Bend");
  op->result = tTestMeshes::UnitCube().release();
  op->changed = 0;
  const tVector3 values[] = {tVector3(-1, 0, 0),          tVector3(1, 0, 0),
                             tVector3(0, 0, 0),           tVector3(0, 0, 1.0f / 3),
                             tVector3(0.3f, 0, 2.0f / 3), tVector3(0.3f, 0, 1)};
  for (tU32 v = 0; v < 6; ++v)
    for (tU32 k = 0; k < 3; ++k) op->GetFloatAnim(2 + v)[k] = values[v][k];
  Frame(op, Cursor(tVector3(0, 0, 0)));
  const std::vector<tVector3> control = Vertices(kGizmoControlMarkerColour);
  ASSERT_EQ(control.size(), 4u * 3u * 2u);
  const tVector3 at[4] = {tVector3(-1, 0, 0), tVector3(-1.0f / 3, 0, 0),
                          tVector3(1.0f / 3, 0.3f, 0), tVector3(1, 0.3f, 0)};
  for (tU32 k = 0; k < 4; ++k)
    for (tU32 line = 0; line < 3; ++line)
      ExpectVec3((control[(k * 3 + line) * 2] + control[(k * 3 + line) * 2 + 1]) * 0.5f, at[k].x,
                 at[k].y, at[k].z);
  const std::vector<tVector3> axis = Vertices(kGizmoAxisMarkerColour);
  ASSERT_EQ(axis.size(), 8u);
  for (tU32 line = 0; line < 4; ++line) {
    const tVector3 &a = axis[line * 2], &b = axis[line * 2 + 1];
    ExpectVec3((a + b) * 0.5f, line < 2 ? -1.0f : 1.0f, 0, 0);
    EXPECT_NEAR((b - a).x, 0.0f, 1e-6f) << "across the axis";
  }
  const std::vector<tVector3> curve = Vertices(kGizmoCurveColour);
  ASSERT_EQ(curve.size(), 40u);
  ExpectVec3(curve.front(), -1, 0, 0);
  ExpectVec3(curve.back(), 1, 0.3f, 0);
  for (const tVector3& p : curve) {
    EXPECT_NEAR(p.z, 0.0f, 1e-5f);
    EXPECT_GE(p.x, -1 - 1e-5f);
    EXPECT_LE(p.x, 1 + 1e-5f);
  }
}

TEST_F(OpGizmoTest, LightCirclesLieUnderItsRangeThenItsPosition) {
  tOp* op = Op("Model", "Light");
  op->result = new tModelLightOpResult();
  for (tF32 range : {50.0f, 0.01f}) {
    *op->GetFloatBase(1) = range;
    EXPECT_FALSE(Frame(op, Cursor(tVector3(0, 30, 0))));
    EXPECT_EQ(context->widgets.current, &context->widgets.translateWidget);
    const std::vector<tVector3> circles = Vertices(kGizmoSelectionCubeColour);
    ASSERT_EQ(circles.size(), 150u);
    const tVector3 position(10, 10, 10);
    for (const tVector3& v : circles) {
      EXPECT_NEAR(v.Length(), 1.0f, 1e-5f);
      // Within float rounding at a distance of 17 from the origin.
      EXPECT_NEAR(tVector3::Distance(v * context->auxTransform, position), range,
                  1e-5f + range * 1e-5f);
    }
    // One circle per axis plane.
    for (tU32 axis = 0; axis < 3; ++axis) {
      tU32 inPlane = 0;
      for (const tVector3& v : circles) inPlane += std::fabs(v[axis]) < 1e-5f;
      EXPECT_GE(inPlane, 50u) << axis;
    }
    // Idle, the pivots follow "Position".
    EXPECT_EQ(context->widgets.rotateWidget.position, position);
  }
}

TEST_F(OpGizmoTest, DraggingTheLightMovesItsPosition) {
  tOp* op = Op("Model", "Light");
  op->result = new tModelLightOpResult();
  tF32* position = op->GetFloatBase(0);
  position[0] = position[1] = position[2] = 0;
  op->changed = 0;
  EXPECT_TRUE(DragXArrow(op, -1.0f));
  EXPECT_NEAR(position[0], -1.0f, 0.05f);
  EXPECT_EQ(position[1], 0.0f);
  EXPECT_EQ(op->changed, 1);
  EXPECT_EQ(op->GetFloatAnim(0)[0], position[0]);
}

TEST_F(OpGizmoTest, ModelTransformAndInstancingPivotsAndTheirUniformScale) {
  tTestBoxRenderable part(tVector3(0, 0, 0), tVector3(1, 1, 1));
  tModelOpResult input;
  tMatrix4x4 away;
  away.Translate(tVector3(4, 0, 0));
  input.AddRenderable(&part, away);
  for (const char* name : {"Transform", "Instancing"}) {
    SCOPED_TRACE(name);
    tOp* op = Op("Model", name);
    op->GetFloatBase(0)[1] = 2;  // Translate (0, 2, 0)
    op->SetChanged(true);
    tModelTransformOp_Exec(&op->result, op->GetFloatAnim(0), op->GetFloatAnim(1),
                           *op->GetFloatAnim(2), &input);
    const tVector3 centre = static_cast<tModelOpResult*>(op->result)->boundingBox.centre;
    ExpectVec3(centre, 4, 2, 0);
    context->widgets.SetMode(tTransformWidgetSet::kTranslate);
    EXPECT_FALSE(Frame(op, Cursor(tVector3(30, 30, 0))));
    // At the box centre, not at "Translate".
    EXPECT_EQ(context->widgets.translateWidget.position, centre);
    EXPECT_EQ(context->widgets.scaleWidget.position, centre);

    // Scale has one component: the drag along x becomes the factor, and what follows it in
    // the operator's storage is left alone.
    const bool instancing = op->paramCount > 3;
    if (instancing) *op->GetFloatBase(4) = 0.25f;  // "SkipProbability"
    op->GetFloatBase(0)[1] = 0;
    context->widgets.SetPosition(tVector3(0, 0, 0));
    context->widgets.SetMode(tTransformWidgetSet::kScale);
    static_cast<tModelOpResult*>(op->result)->boundingBox.Clear();  // keep the pivot at 0
    op->changed = 0;
    EXPECT_TRUE(DragXArrow(op, 1.0f));
    EXPECT_NEAR(*op->GetFloatBase(2), 3.0f, 0.1f);  // 2 per unit of travel
    EXPECT_EQ(op->changed, 1);
    if (instancing) {
      EXPECT_EQ(*op->GetFloatBase(4), 0.25f);
    }
    ExpectVec3(Vec3(op->GetFloatBase(1)), 0, 0, 0);
  }
}

TEST(OpGizmoTable, EveryCallbackOfTheseTypesIsFilled) {
  const char* types[][2] = {{"Mesh", "Transform"},  {"Mesh", "Select cube"},
                            {"Mesh", "Bend"},       {"Model", "Light"},
                            {"Model", "Transform"}, {"Model", "Instancing"}};
  for (const auto& t : types) {
    const tOpDescriptor* d = FindOpDescriptor(t[0], t[1]);
    ASSERT_NE(d, nullptr) << t[1];
    EXPECT_FALSE(IsOpGizmoMissing(*d)) << t[1];
  }
  EXPECT_EQ(FindOpDescriptor("Model", "Transform")->gizmoFunc,
            FindOpDescriptor("Model", "Instancing")->gizmoFunc);
}

}  // namespace
