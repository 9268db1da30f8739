// The render widget's editor camera and input under Qt's offscreen platform: orbit, pan and
// look-around, the wheel, the held keys on the key clock, the bitmap view's wheel zoom, the
// right-click menu, gizmo drags and the effect camera modes on POV operators.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <cmath>
#include <memory>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/oppage.hpp"
#include "opstacking/opresults.hpp"

namespace {

// The reading in milliseconds that FakeClock gives the widget. Tests move it by hand and it isn't
// reset between them, so they rely on differences, not on a start value.
tU32 g_nowMs = 0;
tU32 FakeClock() { return g_nowMs; }

void ExpectNear(const tVector3& got, const tVector3& want, const char* what) {
  EXPECT_NEAR(got.x, want.x, 1e-4f) << what;
  EXPECT_NEAR(got.y, want.y, 1e-4f) << what;
  EXPECT_NEAR(got.z, want.z, 1e-4f) << what;
}

// The delta is in Qt's eighths of a degree, so 120 is one notch of a common wheel. sendEvent
// delivers at once, with no event loop needed.
void Wheel(QWidget& w, int delta) {
  QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&w, &e);
}

void Key(QWidget& w, QEvent::Type type, int key) {
  QKeyEvent e(type, key, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

void Mouse(QWidget& w, QEvent::Type type, QPoint at, Qt::MouseButton button,
           Qt::MouseButtons held) {
  QMouseEvent e(type, at, w.mapToGlobal(at), button, held, Qt::NoModifier);
  QApplication::sendEvent(&w, &e);
}

QAction* FindAction(tRenderWidget& w, const char* text) {
  for (QAction* a : w.actions())
    if (a->text() == QLatin1String(text)) return a;
  return nullptr;
}

class RenderCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget.reset(new tRenderWidget(nullptr));
    page = g_demoDoc->AddPage();
    tRenderWidget::setClock(&FakeClock);
  }
  void TearDown() override {
    // The clock is set for the class, not for one widget, so it would outlast this test if it
    // weren't taken back here.
    tRenderWidget::setClock(nullptr);
    widget.reset();
  }
  // Only places the operator, three columns wide and one row high; links appear when Show or
  // ConnectPages runs. The check is an EXPECT because an ASSERT can't be used in a function that
  // returns a value.
  tOp* Add(const char* cls, const char* name, int x, int y) {
    tOp* op = page->AddOp(cls, name, tPoint(x, y), tPoint(3, 1));
    EXPECT_NE(op, nullptr) << name;
    return op;
  }
  void Show(tOp* op) {
    g_demoDoc->ConnectPages();
    widget->setOperator(op);
  }
  // The angle between the view direction and the up vector.
  tF32 Polar() const {
    const tVector3 d = (widget->getTarget() - widget->getEye()).Normalized();
    return std::acos(tVector3::Dot(d, widget->getUp()));
  }
  std::unique_ptr<tRenderWidget> widget;
  tOpPage* page = nullptr;
};

TEST_F(RenderCameraTest, OrbitingOverThePoleStopsJustShortOfIt) {
  for (int sign : {1, -1}) {
    widget->setCamera(tVector3(10, 10, 10), tVector3(0, 0, 0), tVector3(0, 1, 0));
    // At 1/180 radian per unit, 200 steps of 4 make about 4.4 radians, more than the half circle
    // between the poles, so the camera would pass over one if nothing stopped it.
    for (int i = 0; i < 200; i++) {
      widget->moveCamera(3, sign * 4, 1);
      EXPECT_GT(Polar(), 0.05f);
      EXPECT_LT(Polar(), 3.0915928f);
      ExpectNear(widget->getUp(), tVector3(0, 1, 0), "up after an orbit step");
      ExpectNear(widget->getTarget(), tVector3(0, 0, 0), "the target stays");
    }
    // Distance to the nearer pole. A stop may come up to one step early, so the limit is 0.05 plus
    // a step of 4 / 180 = 0.022 plus 0.01 of tolerance.
    const tF32 gap = std::fmin(Polar(), 3.1415927f - Polar());
    EXPECT_LT(gap, 0.05f + 4.0f / 180.0f + 0.01f) << sign;
    EXPECT_NEAR(widget->getEye().Length(), std::sqrt(300.0f), 1e-3f);
  }
}

TEST_F(RenderCameraTest, PanMovesEyeAndTargetTogetherAndLookAroundKeepsTheEye) {
  widget->setCamera(tVector3(0, 0, -10), tVector3(0, 0, 0), tVector3(0, 1, 0));
  widget->moveCamera(0, 18, 2);  // b = 0.1: five times that along up
  ExpectNear(widget->getEye(), tVector3(0, 0.5f, -10), "pan eye");
  ExpectNear(widget->getTarget(), tVector3(0, 0.5f, 0), "pan target");
  widget->moveCamera(90, 0, 0);  // half a radian about the world's up
  ExpectNear(widget->getEye(), tVector3(0, 0.5f, -10), "look-around keeps the eye");
  EXPECT_NEAR(tVector3::Distance(widget->getEye(), widget->getTarget()), 10.0f, 1e-4f);
  EXPECT_NEAR(widget->getTarget().y, 0.5f, 1e-4f);
  // The turn moves the target on a circle of radius 10 round the eye: 10 x sin 0.5 = 4.79 aside
  // and -10 + 10 x cos 0.5 = -1.22 in z. fabs leaves the side open.
  EXPECT_NEAR(std::fabs(widget->getTarget().x), 10.0f * std::sin(0.5f), 1e-4f);
  EXPECT_NEAR(widget->getTarget().z, -10.0f + 10.0f * std::cos(0.5f), 1e-4f);
}

TEST_F(RenderCameraTest, TheWheelPushesTheTargetOnlyWhenAStepForwardWouldReachIt) {
  // The step is 0.02 of the eye's distance from the origin, not from the target. In the second row
  // it is 0.2 but the target is only 0.1 ahead, so the target moves by 0.2 too, from 9.9 to 9.7,
  // and the gap of 0.1 stays. At the origin the step is zero, and with eye and target in one place
  // there is no direction to go.
  const struct {
    tVector3 eye, target;
    int delta;
    tVector3 eyeAfter, targetAfter;
  } cases[] = {
      // |E| = 10: one notch is 0.2 along the view.
      {{10, 0, 0}, {0, 0, 0}, 120, {9.8f, 0, 0}, {0, 0, 0}},
      {{10, 0, 0}, {9.9f, 0, 0}, 120, {9.8f, 0, 0}, {9.7f, 0, 0}},    // pushes the target
      {{10, 0, 0}, {9.9f, 0, 0}, -120, {10.2f, 0, 0}, {9.9f, 0, 0}},  // backwards: never
      {{10, 0, 0}, {0, 0, 0}, 60, {10, 0, 0}, {0, 0, 0}},             // below one notch
      {{0, 0, 0}, {1, 0, 0}, 120, {0, 0, 0}, {1, 0, 0}},              // eye at the origin
      {{10, 0, 0}, {10, 0, 0}, 120, {10, 0, 0}, {10, 0, 0}},          // no view direction
  };
  for (const auto& c : cases) {
    widget->setCamera(c.eye, c.target, tVector3(0, 1, 0));
    Wheel(*widget, c.delta);
    ExpectNear(widget->getEye(), c.eyeAfter, "eye");
    ExpectNear(widget->getTarget(), c.targetAfter, "target");
  }
}

TEST_F(RenderCameraTest, HeldKeysMoveByTheTimeSinceTheLastStep) {
  // The eye looks along -x, so forward is -x and right is +z. In the pairs tested one key wins and
  // the moves don't add up: W goes before S, and A before Q. Shift multiplies the step by ten.
  const struct {
    std::vector<int> keys;
    tVector3 move;  // of eye and target, per unit of s
  } cases[] = {
      {{Qt::Key_W, Qt::Key_S}, {-1, 0, 0}},  // W wins: forward
      {{Qt::Key_S}, {1, 0, 0}},
      {{Qt::Key_A, Qt::Key_Q}, {0, 0, -1}},  // to the left only
      {{Qt::Key_D}, {0, 0, 1}},
      {{Qt::Key_Q}, {0, -1, 0}},
      {{Qt::Key_E}, {0, 1, 0}},
      {{Qt::Key_W, Qt::Key_Shift}, {-10, 0, 0}},
      {{}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    widget->setCamera(tVector3(10, 0, 0), tVector3(0, 0, 0), tVector3(0, 1, 0));
    for (int k : c.keys) Key(*widget, QEvent::KeyPress, k);
    g_nowMs = 1000;
    widget->moveCameraByKeys();  // the clock's previous reading becomes 1000 ms
    // The first step covered an unknown time since the last reading, so the camera is put back
    // before the measured 100 ms.
    widget->setCamera(tVector3(10, 0, 0), tVector3(0, 0, 0), tVector3(0, 1, 0));
    g_nowMs = 1100;
    widget->moveCameraByKeys();
    // s = |E| x 0.02 x k x (100 ms x 0.01 + 0.00001)
    const tF32 s = 10.0f * 0.02f * 1.00001f;
    ExpectNear(widget->getEye(), tVector3(10, 0, 0) + c.move * s, "eye");
    ExpectNear(widget->getTarget(), c.move * s, "target");
    for (int k : c.keys) Key(*widget, QEvent::KeyRelease, k);
  }
}

TEST_F(RenderCameraTest, TheWheelZoomsABitmapByWholeSteps) {
  Show(Add("Bitmap", "Fill", 0, 0));
  // One event is one doubling or halving, whatever its size: 240 gives 2, not 4, and 5 halves just
  // as -120 does.
  const struct {
    int delta;
    tF32 zoom;
  } cases[] = {{120, 2.0f}, {-120, 0.5f}, {5, 0.5f}, {240, 2.0f}};
  for (const auto& c : cases) {
    widget->setBitmapView(false, true, 1.0f, 10, 10);
    Wheel(*widget, c.delta);
    EXPECT_EQ(widget->getZoom(), c.zoom) << c.delta;
  }
  // A drag pans the bitmap with the pointer, whatever the button.
  widget->setBitmapView(false, false, 1.0f, 10, 10);
  // The move is (60 - 50, 45 - 50) = (10, -5), which takes the bitmap's corner from (10, 10) to
  // (20, 5).
  Mouse(*widget, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
  Mouse(*widget, QEvent::MouseMove, QPoint(60, 45), Qt::NoButton, Qt::RightButton);
  widget->renderFrame();
  tArray<tU32> px;
  ASSERT_TRUE(g_graphics->ReadTexture2d(g_graphics->GetBackBufferTarget(), px));
  const tU32 W = g_graphics->GetWidth();
  EXPECT_EQ(px[5 * W + 20] & 0xFFFFFF, 0u);  // the black bitmap's corner, now at (20, 5)
  // The neighbours to the left and above are background, which pins the corner to the exact pixel.
  EXPECT_NE(px[5 * W + 19] & 0xFFFFFF, 0u);
  EXPECT_NE(px[4 * W + 20] & 0xFFFFFF, 0u);
}

TEST_F(RenderCameraTest, ARightClickOpensTheMenuAndARightDragDoesNot) {
  Show(Add("Mesh", "Cube", 0, 0));
  widget->resize(320, 200);
  widget->show();
  // Measured from the press at (50, 50): an offset of (2, 1) still counts as a click, while (3, 1)
  // and (0, 4) are drags.
  const struct {
    QPoint release;
    bool opens;
  } cases[] = {{{52, 51}, true}, {{53, 51}, false}, {{50, 54}, false}};
  for (const auto& c : cases) {
    bool opened = false;
    // Queued before the release, so it runs whether the menu blocks in its own event loop or
    // returns at once. It closes the menu, and it has to fire by the processEvents below because
    // it writes to a local of this pass.
    QTimer::singleShot(0, [&] {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        opened = popup == &widget->contextMenu();
        popup->close();
      }
    });
    Key(*widget, QEvent::KeyPress, Qt::Key_W);
    Mouse(*widget, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
    Mouse(*widget, QEvent::MouseButtonRelease, c.release, Qt::RightButton, Qt::NoButton);
    QApplication::processEvents();
    EXPECT_EQ(opened, c.opens) << c.release.x() << "," << c.release.y();
    // The held keys are forgotten when the menu opens: W no longer moves the camera.
    widget->setCamera(tVector3(10, 0, 0), tVector3(0, 0, 0), tVector3(0, 1, 0));
    g_nowMs += 100;
    widget->moveCameraByKeys();
    EXPECT_EQ(widget->getEye().x == 10.0f, c.opens);
    Key(*widget, QEvent::KeyRelease, Qt::Key_W);
  }
}

// A gizmo that reports a handle drag while g_dragging is set.
bool g_dragging = false;
void DraggingGizmo(tIOpResult*, tOpGizmoContext* context, tOp*) {
  if (g_dragging) context->gizmoState = 1;
}

TEST_F(RenderCameraTest, TheCameraStaysWhileAGizmoHandleIsDragged) {
  // Works on a copy, so the gizmo function doesn't get into the shared descriptor. The cube is
  // given the address of the copy, which is declared first and thus outlives it.
  tOpDescriptor withGizmo = *FindOpDescriptor("Mesh", "Cube");
  withGizmo.gizmoFunc = tOpExecAddress<&DraggingGizmo>();
  tOp cube(&withGizmo);
  cube.Process(0.0f, nullptr, nullptr);
  widget->setOperator(&cube);
  widget->setGizmoOperator(&cube);
  for (bool dragging : {true, false}) {
    g_dragging = dragging;
    // The frame calls the gizmo and so settles the dragging state that the mouse events below are
    // judged by.
    widget->renderFrame();
    EXPECT_EQ(widget->isGizmoDragging(), dragging);
    widget->setCamera(tVector3(10, 10, 10), tVector3(0, 0, 0), tVector3(0, 1, 0));
    Mouse(*widget, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
    Mouse(*widget, QEvent::MouseMove, QPoint(70, 50), Qt::NoButton, Qt::LeftButton);
    // A left drag of 20 pixels across would orbit and change x and z; both stay exactly 10 only
    // while the handle is dragged.
    EXPECT_EQ(widget->getEye().x == 10.0f && widget->getEye().z == 10.0f, dragging);
  }
  // The cube is a local and goes before the fixture destroys the widget, so the widget must let go
  // of it here.
  widget->setOperator(nullptr);
  widget->setGizmoOperator(nullptr);
}

TEST(RenderGizmoInput, ButtonsReadOneTwoAndFour) {
  const struct {
    Qt::MouseButtons held;
    bool inside;
    tU32 buttons;
  } cases[] = {
      {Qt::LeftButton, true, 1},  {Qt::MiddleButton, true, 2},
      {Qt::RightButton, true, 4}, {Qt::LeftButton | Qt::RightButton, true, 5},
      {Qt::LeftButton, false, 0}, {Qt::NoButton, true, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tRenderWidget::gizmoButtons(c.held, c.inside), c.buttons);
    tGizmoInput input = {0, 0, 0, 0, c.buttons};
    EXPECT_EQ(input.IsDragHeld(), (c.buttons & 1) != 0);  // a right drag never edits
  }
}

// ---- effect camera modes -------------------------------------------------------------------

class EffectCameraTest : public RenderCameraTest {
 protected:
  // Builds a stack of Cube, Model, Scene and Camera, each right below the other, with the POV off
  // to the side at column 8. Position doesn't connect the POV; the Camera finds it through link 0
  // by id, which is set before Show connects the pages.
  void SetUp() override {
    RenderCameraTest::SetUp();
    pov = Add("Misc", "POV", 8, 0);
    pov->userName.AssignCStr("cam");
    // Float parameter 9 holds the position and 10 the look-at point, as the two readers below use
    // them.
    tF32* position = pov->GetFloatBase(9);
    position[0] = 1;
    position[1] = 2;
    position[2] = 3;
    pov->SetChanged(true);
    Add("Mesh", "Cube", 0, 0);
    Add("Model", "Model", 0, 1);
    Add("Misc", "Scene", 0, 2);
    camera = Add("Effect", "Camera", 0, 3);
    camera->SetLink(0, pov->id);
    Show(camera);
  }
  tVector3 PovPosition() {
    return tVector3(pov->GetFloatBase(9)[0], pov->GetFloatBase(9)[1], pov->GetFloatBase(9)[2]);
  }
  tVector3 PovLookAt() {
    return tVector3(pov->GetFloatBase(10)[0], pov->GetFloatBase(10)[1], pov->GetFloatBase(10)[2]);
  }
  tOp* pov = nullptr;
  tOp* camera = nullptr;
};

TEST_F(EffectCameraTest, TheModesLinkFreeAndFixTheStacksPointsOfView) {
  ASSERT_NE(FindAction(*widget, "Free camera"), nullptr);
  ASSERT_EQ(camera->error, tOpError::None);
  // Free adopts the POV's camera and gives the POV its own values back after every frame.
  FindAction(*widget, "Free camera")->trigger();
  EXPECT_EQ(widget->getFxCameraMode(), 1u);
  ExpectNear(widget->getEye(), tVector3(1, 2, 3), "adopted eye");
  ExpectNear(widget->getTarget(), tVector3(0, 0, 0), "adopted target");
  widget->setCamera(tVector3(5, 5, 5), tVector3(1, 0, 0), tVector3(0, 1, 0));
  // The editor camera differs from the POV during this frame, so a missing restore would show as
  // (5, 5, 5).
  widget->renderFrame();
  ExpectNear(PovPosition(), tVector3(1, 2, 3), "free: restored");
  EXPECT_FALSE(FindAction(*widget, "Fixed camera")->isChecked());

  // Link leaves the editor camera in the POV.
  FindAction(*widget, "Link camera")->trigger();
  // Choosing Link adopts the POV's camera as Free does, so the camera has to be set after the
  // trigger.
  widget->setCamera(tVector3(5, 5, 5), tVector3(1, 0, 0), tVector3(0, 1, 0));
  widget->renderFrame();
  ExpectNear(PovPosition(), tVector3(5, 5, 5), "link: position");
  ExpectNear(PovLookAt(), tVector3(1, 0, 0), "link: look-at");

  // Fixed never touches it.
  FindAction(*widget, "Fixed camera")->trigger();
  widget->setCamera(tVector3(7, 7, 7), tVector3(0, 0, 0), tVector3(0, 1, 0));
  widget->renderFrame();
  // Still the (5, 5, 5) that Link left, not the (1, 2, 3) from the setup.
  ExpectNear(PovPosition(), tVector3(5, 5, 5), "fixed");
}

TEST_F(EffectCameraTest, AdoptingKeepsTheCameraWithoutAFinitePointOfView) {
  // One component that is not a number is enough to refuse the whole point of view.
  pov->GetFloatBase(9)[0] = std::nanf("");
  widget->setCamera(tVector3(4, 4, 4), tVector3(0, 0, 0), tVector3(0, 1, 0));
  FindAction(*widget, "Link camera")->trigger();
  ExpectNear(widget->getEye(), tVector3(4, 4, 4), "not finite: kept");
  // A stack without POV operators keeps the camera too.
  Show(Add("Effect", "Blur", 12, 0));
  FindAction(*widget, "Free camera")->trigger();
  ExpectNear(widget->getEye(), tVector3(4, 4, 4), "no POV: kept");
}

}  // namespace

namespace {

// The kind menus' one-key shortcuts reach only the actions of the shown kind.
TEST_F(RenderCameraTest, TheKeyTPicksWhatTheShownKindMeansByIt) {
  widget->resize(320, 200);
  widget->show();
  QApplication::setActiveWindow(widget.get());
  widget->setFocus();
  tOp* bitmap = Add("Bitmap", "Fill", 0, 0);
  tOp* mesh = Add("Mesh", "Cube", 4, 0);
  tOp* effect = Add("Effect", "Blur", 8, 0);

  Show(bitmap);
  QTest::keyClick(widget.get(), Qt::Key_T);
  EXPECT_TRUE(widget->isTiled());
  EXPECT_TRUE(FindAction(*widget, "Show tiled")->isChecked());
  for (int i = 0; i < 3; i++) QTest::keyClick(widget.get(), Qt::Key_Plus);
  EXPECT_EQ(widget->getZoom(), 8.0f);
  QTest::keyClick(widget.get(), Qt::Key_R);
  EXPECT_EQ(widget->getZoom(), 1.0f);
  EXPECT_FALSE(widget->isTiled());
  EXPECT_FALSE(FindAction(*widget, "Show tiled")->isChecked());
  EXPECT_TRUE(FindAction(*widget, "Visualize alpha")->isChecked());

  Show(effect);
  // Leaves the fixed mode first; otherwise T choosing mode 0 would change nothing to see.
  FindAction(*widget, "Free camera")->trigger();
  ASSERT_EQ(widget->getFxCameraMode(), 1u);
  QTest::keyClick(widget.get(), Qt::Key_T);
  EXPECT_EQ(widget->getFxCameraMode(), 0u);
  EXPECT_TRUE(FindAction(*widget, "Fixed camera")->isChecked());
  EXPECT_FALSE(FindAction(*widget, "Free camera")->isChecked());

  Show(mesh);
  // For a mesh T must reach neither the bitmap's tiling nor the camera mode, so both keep the
  // values left above.
  QTest::keyClick(widget.get(), Qt::Key_T);
  EXPECT_FALSE(widget->isTiled());
  EXPECT_EQ(widget->getFxCameraMode(), 0u);
  // The transform widgets are exclusive.
  QTest::keyClick(widget.get(), Qt::Key_X);
  EXPECT_TRUE(FindAction(*widget, "Rotate widget")->isChecked());
  EXPECT_FALSE(FindAction(*widget, "Scale widget")->isChecked());
  EXPECT_FALSE(FindAction(*widget, "Translate widget")->isChecked());

  // Tab asks for full screen while the widget has the focus.
  QSignalSpy fullscreen(widget.get(), &tRenderWidget::onToggleFullscreen);
  QTest::keyClick(widget.get(), Qt::Key_Tab);
  EXPECT_EQ(fullscreen.count(), 1);
}

}  // namespace

namespace {

TEST_F(RenderCameraTest, AMeshWithANonFiniteBoxDrawsWithoutCrashAndKeepsTheCamera) {
  tOp* cube = Add("Mesh", "Cube", 0, 0);
  g_demoDoc->ConnectPages();
  ASSERT_EQ(cube->Process(0.0f, nullptr, nullptr), 1);
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(cube->GetResult());
  mesh->positions[0].position.x = std::nanf("");
  mesh->boundingBox.centre.x = std::nanf("");
  widget->setCamera(tVector3(4, 4, 4), tVector3(0, 0, 0), tVector3(0, 1, 0));
  widget->setOperator(cube);
  // These overlays draw from the box and the vertices, so the frame after them meets the bad
  // values.
  for (const char* overlay : {"Show bounding boxes", "Show normals", "Render wireframe"})
    FindAction(*widget, overlay)->trigger();
  widget->renderFrame();
  FindAction(*widget, "Reset viewport")->trigger();
  ExpectNear(widget->getEye(), tVector3(4, 4, 4), "not aimed at a box that is not finite");
  widget->renderFrame();
  // An empty mesh too.
  mesh->Clear();
  // Goes through null so that the emptied mesh is set as a new operator, not as the one already
  // shown.
  widget->setOperator(nullptr);
  widget->setOperator(cube);
  widget->renderFrame();
  FindAction(*widget, "Reset viewport")->trigger();
  ExpectNear(widget->getEye(), tVector3(4, 4, 4), "not aimed at an empty box");
}

}  // namespace

namespace {

// Hold S in the render widget, let the keyboard go elsewhere as a user would, release S there:
// the camera stands still from then on.
TEST_F(RenderCameraTest, AKeyReleasedElsewhereStopsTheCamera) {
  // Three ways the widget can miss the release: a click into another field, another window
  // becoming active, and a release that comes late.
  enum How { ClickElsewhere, AnotherWindow, ResetViewport };
  QWidget window;
  QLineEdit* elsewhere = new QLineEdit(&window);  // the page view's place, say
  // The fixture owns the widget: it leaves the window before the window goes, however the
  // test ends.
  struct tLeave {
    QWidget* w;
    ~tLeave() { w->setParent(nullptr); }
  } leave{widget.get()};
  widget->setParent(&window);
  QHBoxLayout* layout = new QHBoxLayout(&window);
  layout->addWidget(elsewhere);
  layout->addWidget(widget.get());
  window.resize(500, 300);
  window.show();
  QWidget other;
  other.show();
  Show(Add("Mesh", "Cube", 0, 0));
  for (How how : {ClickElsewhere, AnotherWindow, ResetViewport}) {
    QApplication::setActiveWindow(&window);
    widget->setFocus();
    ASSERT_TRUE(widget->hasFocus()) << how;
    QTest::keyPress(widget.get(), Qt::Key_S);
    widget->setCamera(tVector3(10, 0, 0), tVector3(0, 0, 0), tVector3(0, 1, 0));
    g_nowMs += 100;
    widget->renderFrame();
    // Proves that the key really was held, without which the checks below would pass for nothing.
    ASSERT_GT(widget->getEye().x, 10.0f) << how;  // S backs away while held
    QWidget* releasedIn = elsewhere;
    if (how == ClickElsewhere) {
      QTest::mouseClick(elsewhere, Qt::LeftButton);
      EXPECT_TRUE(elsewhere->hasFocus());
    } else if (how == AnotherWindow) {
      QApplication::setActiveWindow(&other);
      releasedIn = &other;
    } else {
      // The release never came (the window system kept it): the menu's reset stops the move.
      FindAction(*widget, "Reset viewport")->trigger();
      releasedIn = nullptr;
    }
    // The release goes to the other widget, so the render widget has to drop its keys when it
    // loses the focus.
    if (releasedIn) QTest::keyRelease(releasedIn, Qt::Key_S);
    EXPECT_TRUE(widget->heldKeys().isEmpty()) << how;
    // Each frame gets 100 ms of clock, enough to move the eye from 10 to about 10.2 if S were
    // still held.
    for (int frame = 0; frame < 3; frame++) {
      widget->setCamera(tVector3(10, 0, 0), tVector3(0, 0, 0), tVector3(0, 1, 0));
      g_nowMs += 100;
      widget->renderFrame();
      ExpectNear(widget->getEye(), tVector3(10, 0, 0), "the camera stands still");
    }
    if (!releasedIn) QTest::keyRelease(widget.get(), Qt::Key_S);
  }
}

}  // namespace
