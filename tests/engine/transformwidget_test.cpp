// The transform gizmos on llvmpipe (their meshes need the device): pre-highlighted meshes,
// picking priorities where handles overlap on screen, scripted drags of the three widgets, the
// size that follows the camera distance, and the widget set's modes and values.

#include "engine/transformwidget.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/renderjob.hpp"
#include "engine/scene.hpp"
#include "tests/support/gizmo_cursor.hpp"

namespace {

const tU32 kSize = 1000;  // back buffer: a pixel is 0.02 widget units at any distance

class GizmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = new tEngine();
    engine->OpenWindow(tWindow_Headless, tEngineSize{kSize, kSize}, 0);
  }
  void TearDown() override { delete engine; }

  // A 45-degree camera at eye looking at the origin.
  static tCamera Camera(const tVector3& eye) {
    tCamera c(45.0f, 0.1f, 1000.0f);
    c.view.LookAt(eye, tVector3(0, 0, 0), tVector3(0, 1, 0));
    c.Update(kSize, kSize);
    return c;
  }
  // The cursor over a world point.
  static tGizmoInput Cursor(const tCamera& c, const tVector3& p, tU32 buttons = 0) {
    return tGizmoCursorAt(c, p, kSize, kSize, buttons);
  }
  // Where the cursor ray meets the plane normal to axis, relative to the widget.
  static tVector3 Hit(const tITransformWidget& w, const tGizmoInput& in, const tCamera& c,
                      tU32 axis) {
    tVector3 h(0, 0, 0);
    EXPECT_TRUE(tITransformWidget::HitPlane(w.PickRay(in, c), axis, h));
    return h;
  }
  static tU32 CountColour(const tMesh& m, const tColor& c) {
    tU32 n = 0;
    for (const tMesh::Vertex& v : m.vertices)
      n += v.colour.r == c.r && v.colour.g == c.g && v.colour.b == c.b && v.colour.a == c.a;
    return n;
  }

  tEngine* engine = nullptr;
  tSceneData scene;
};

// ---- meshes -------------------------------------------------------------------------------------

TEST_F(GizmoTest, EachViewHighlightsOneHandle) {
  tTranslateWidget t;
  tScaleWidget s;
  tRotateWidget r;
  const tColor xBright(255, 0, 0, 255), yBright(0, 255, 0, 255), zBright(0, 0, 255, 255),
      xDim(130, 0, 0, 255);
  // Translate: the YZ outline (3 vertices) is always bright; an arrow has 7 vertices; a
  // square's fill 4.
  EXPECT_EQ(CountColour(t.View(tITransformWidget::kNone).mesh, xBright), 3u);
  EXPECT_EQ(CountColour(t.View(tITransformWidget::kArrowX).mesh, xBright), 10u);
  EXPECT_EQ(CountColour(t.View(tITransformWidget::kPlaneYZ).mesh, xBright), 7u);
  EXPECT_EQ(CountColour(t.View(tITransformWidget::kPlaneXZ).mesh, yBright), 7u);
  EXPECT_EQ(CountColour(t.View(tITransformWidget::kPlaneXY).mesh, zBright), 7u);
  EXPECT_EQ(CountColour(t.View(tITransformWidget::kArrowX).mesh, xDim), 4u);
  EXPECT_EQ(&t.View(tITransformWidget::kPlaneYZ), &t.views[2]);  // idle, XY, YZ, XZ, ...
  // Scale: no outlines; a plane is one triangle.
  EXPECT_EQ(CountColour(s.View(tITransformWidget::kNone).mesh, xBright), 0u);
  EXPECT_EQ(CountColour(s.View(tITransformWidget::kPlaneYZ).mesh, xBright), 3u);
  EXPECT_EQ(CountColour(s.View(tITransformWidget::kArrowZ).mesh, zBright), 7u);
  // Rotate: 50 vertices per ring; views idle, z, x, y ring.
  EXPECT_EQ(CountColour(r.views[0].mesh, zBright), 0u);
  EXPECT_EQ(CountColour(r.views[1].mesh, zBright), 50u);
  EXPECT_EQ(CountColour(r.views[2].mesh, xBright), 50u);
  EXPECT_EQ(CountColour(r.views[3].mesh, yBright), 50u);
  for (const tTransformWidgetView& v : t.views) {
    EXPECT_EQ(v.mesh.vertices.count, 3u * 7u + 3u * 7u);
    EXPECT_NEAR(v.mesh.boundingBox.GetMax().x, 5.0f, 1e-5f);
  }
  EXPECT_EQ(t.currentInstance, &t.views[0].instance);
  EXPECT_EQ(t.material.renderPass, 255u);
  EXPECT_FALSE(t.material.depthTest);
  EXPECT_EQ(t.material.blendWord, 0u);
  EXPECT_EQ(t.baseMesh.vertices.count, 0u);
}

TEST_F(GizmoTest, TheHoveredHandleIsDrawnHighlighted) {
  // Pure red pixels: the YZ square's outline when idle, the X arrow's line and cone as well
  // when the cursor is over it.
  const tCamera camera = Camera(tVector3(8, 10, 12));
  const tF32 s = 0.04f * tVector3(8, 10, 12).Length();
  tTexture2dDx11* target =
      g_graphics->AddTexture2d(kSize, kSize, tTexture_RenderTarget, tTexFormat_RGBA8);
  auto redPixels = [&](const tVector3& cursorAt) {
    tTranslateWidget w;
    scene.Clear();
    w.Process(Cursor(camera, cursorAt), camera, scene);
    tRenderState& st = g_graphics->FreshRenderState();
    st.renderTargets[0] = target;
    st.depthTarget = nullptr;
    st.viewport = tRect(0, 0, kSize, kSize);
    g_graphics->Clear(tClear_Colour, tColor(0, 0, 0, 255));
    tScene flat;
    flat.SetSceneData(&scene);
    tRenderJobQueue queue;
    tCuller::Cull(flat, camera, queue);
    g_graphics->BeginFrame();
    queue.Render(camera, tPass_All, false);
    tArray<tU32> pixels;
    EXPECT_TRUE(g_graphics->ReadTexture2d(target, pixels));
    g_graphics->EndFrame();
    tU32 n = 0;
    for (tU32 p : pixels) n += (p & 0xFFFFFF) == 0xFF;
    return n;
  };
  const tU32 idle = redPixels(tVector3(3, 3, 0) * s);
  const tU32 hovered = redPixels(tVector3(3, 0.2f, 0) * s);
  EXPECT_GT(idle, 20u);
  EXPECT_GT(hovered, idle + 200);
  g_graphics->RemoveTexture2d(target);
}

// ---- picking ------------------------------------------------------------------------------------

TEST_F(GizmoTest, PickingPrioritiesWhereHandlesOverlap) {
  // The cursor over q (in units of the widget's size) seen from eye. Near the corner of the
  // three squares a ray meets two of them: the x = 0 plane wins over y = 0 over z = 0; on the
  // z = 0 plane the square wins over the arrows.
  struct Case {
    const char* what;
    tVector3 eye, q;
    tI32 want;
  } cases[] = {
      {"XY and YZ squares", tVector3(-10, 6, 12), tVector3(0.3f, 0.5f, 0.4f), 3},
      {"XY and XZ squares", tVector3(6, -10, 12), tVector3(0.5f, 0.3f, 0.4f), 2},
      {"XZ and YZ squares", tVector3(-10, 10, 4), tVector3(0.2f, 0.4f, 0.5f), 3},
      {"XY square over the Y arrow", tVector3(2, 3, 25), tVector3(0.25f, 0.6f, 0), 1},
      {"X arrow", tVector3(8, 10, 12), tVector3(3, 0.2f, 0), 4},
      {"Y arrow", tVector3(8, 10, 12), tVector3(0.2f, 3, 0), 5},
      {"Z arrow", tVector3(10, 12, 8), tVector3(0.2f, 0, 3), 6},
      {"nothing", tVector3(8, 10, 12), tVector3(3, 3, 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (bool scale : {false, true}) {
      tTranslateWidget translate;
      tScaleWidget scaleWidget;
      tAxisWidget& w = scale ? static_cast<tAxisWidget&>(scaleWidget) : translate;
      const tCamera camera = Camera(c.eye);
      const tF32 s = 0.04f * c.eye.Length();
      scene.Clear();
      EXPECT_EQ(w.Process(Cursor(camera, c.q * s), camera, scene), 0);
      EXPECT_NEAR(w.screenScale, s, 1e-4f);
      EXPECT_EQ(w.activeHandle, c.want);
      EXPECT_EQ(w.currentInstance, &w.View(c.want).instance);
      EXPECT_EQ(w.value, tVector3(0, 0, 0));
    }
  }
}

TEST_F(GizmoTest, RingsArePickedInAHalfUnitBandInOrderZYX) {
  struct Case {
    tVector3 eye, q;  // q in world units
    tI32 want;
  } cases[] = {
      {tVector3(2, 3, -20), tVector3(4.3f, 0.3f, 0), 1},  // radius 5 s = 4.1: inside the band
      {tVector3(2, 3, -20), tVector3(2.0f, 2.0f, 0), 0},  // 2.8: inside the ring
      {tVector3(2, 20, 3), tVector3(0.3f, 0, -4.4f), 2},  // from above: the y ring
      {tVector3(20, 2, 3), tVector3(0, -3.0f, 2.8f), 3},  // from the side: the x ring
  };
  for (const Case& c : cases) {
    tRotateWidget w;
    const tCamera camera = Camera(c.eye);
    scene.Clear();
    w.Process(Cursor(camera, c.q), camera, scene);
    EXPECT_EQ(w.activeHandle, c.want) << c.q.x << " " << c.q.y << " " << c.q.z;
    EXPECT_EQ(w.currentInstance, &w.View(c.want).instance);
  }
}

TEST_F(GizmoTest, TwiceAsFarIsTwiceAsLarge) {
  tTranslateWidget near, far;
  const tCamera a = Camera(tVector3(8, 10, 12)), b = Camera(tVector3(16, 20, 24));
  const tF32 s = 0.04f * tVector3(8, 10, 12).Length();
  near.Process(Cursor(a, tVector3(3, 0.2f, 0) * s), a, scene);
  far.Process(Cursor(b, tVector3(3, 0.2f, 0) * (2 * s)), b, scene);
  EXPECT_NEAR(far.screenScale, 2 * near.screenScale, 1e-4f);
  EXPECT_EQ(near.activeHandle, tITransformWidget::kArrowX);
  EXPECT_EQ(far.activeHandle, tITransformWidget::kArrowX);
  // The ring band stays half a unit wide: 1.5 units outside the ring misses at double size.
  tRotateWidget ring;
  const tCamera c = Camera(tVector3(2, 3, -40));
  const tF32 r = 5 * 0.04f * tVector3(2, 3, -40).Length();
  ring.Process(Cursor(c, tVector3(r + 0.3f, 0, 0)), c, scene);
  EXPECT_EQ(ring.activeHandle, 1);
  ring.Process(Cursor(c, tVector3(r + 1.5f, 0, 0)), c, scene);
  EXPECT_EQ(ring.activeHandle, 0);
}

// ---- dragging -----------------------------------------------------------------------------------

TEST_F(GizmoTest, ScriptedDragsGiveTheirValues) {
  const tCamera camera = Camera(tVector3(1, 1, -14));
  const tF32 s = 0.04f * tVector3(1, 1, -14).Length();
  {
    SCOPED_TRACE("scale XY by one unit along x");
    tScaleWidget w;
    const tGizmoInput a = Cursor(camera, tVector3(0.5f, 0.5f, 0) * s);
    tGizmoInput b = Cursor(camera, tVector3(0.5f, 0.5f, 0) * s + tVector3(1, 0, 0), 1);
    w.Process(a, camera, scene);
    ASSERT_EQ(w.activeHandle, tITransformWidget::kPlaneXY);
    const tVector3 from = Hit(w, a, camera, 2), to = Hit(w, b, camera, 2);
    EXPECT_NEAR(to.x - from.x, 1.0f, 0.03f);  // a pixel is 0.02 units here
    EXPECT_EQ(w.Process(b, camera, scene), 1);
    EXPECT_NEAR(w.value.x, 2 * (to.x - from.x), 1e-4f);
    EXPECT_NEAR(w.value.y, 2 * (to.y - from.y), 1e-4f);
    EXPECT_EQ(w.value.z, 0.0f);
    EXPECT_EQ(w.position, tVector3(0, 0, 0));
    EXPECT_EQ(w.Process(b, camera, scene), 1);  // the same cursor again: no further change
    EXPECT_NEAR(w.value.x, 2 * (to.x - from.x), 1e-4f);
  }
  {
    SCOPED_TRACE("translate along the X arrow");
    tTranslateWidget w;
    const tGizmoInput a = Cursor(camera, tVector3(3, 0.1f, 0) * s);
    const tGizmoInput b = Cursor(camera, tVector3(3, 0.1f, 0) * s + tVector3(1.5f, 0.4f, 0), 1);
    w.Process(a, camera, scene);
    ASSERT_EQ(w.activeHandle, tITransformWidget::kArrowX);
    const tVector3 from = Hit(w, a, camera, 2), to = Hit(w, b, camera, 2);
    EXPECT_EQ(w.Process(b, camera, scene), 1);
    EXPECT_NEAR(w.value.x, to.x - from.x, 1e-4f);
    EXPECT_EQ(w.value.y, 0.0f);
    EXPECT_EQ(w.value.z, 0.0f);
    EXPECT_EQ(w.position, w.value);  // the widget follows the cursor along x
    const tVector3 moved = w.value;
    EXPECT_EQ(w.Process(b, camera, scene), 1);  // the grab point kept its offset
    EXPECT_NEAR(w.value.x, moved.x, 1e-4f);
  }
  {
    SCOPED_TRACE("a quarter of the Z ring");
    tRotateWidget w;
    const tCamera top = Camera(tVector3(2, 3, -20));
    const tF32 r = 5 * 0.04f * tVector3(2, 3, -20).Length();
    const tF32 a0 = 0.5f, a1 = a0 + 1.5707963f;  // radians, not across 0
    const tGizmoInput a = Cursor(top, tVector3(std::cos(a0), std::sin(a0), 0) * r);
    const tGizmoInput b = Cursor(top, tVector3(std::cos(a1), std::sin(a1), 0) * r, 1);
    w.Process(a, top, scene);
    ASSERT_EQ(w.activeHandle, 1);
    EXPECT_EQ(w.Process(b, top, scene), 1);
    EXPECT_NEAR(std::fabs(w.value.z), 0.25f, 0.005f);
    EXPECT_EQ(w.value.x, 0.0f);
    EXPECT_EQ(w.value.y, 0.0f);
  }
}

TEST_F(GizmoTest, TheYArrowIsDraggedInThePlaneItWasPickedIn) {
  // Pressing the button without moving must not change the value.
  const tCamera camera = Camera(tVector3(8, 10, 12));
  const tF32 s = 0.04f * tVector3(8, 10, 12).Length();
  for (bool scale : {false, true}) {
    SCOPED_TRACE(scale ? "scale" : "translate");
    tTranslateWidget translate;
    tScaleWidget scaleWidget;
    tAxisWidget& w = scale ? static_cast<tAxisWidget&>(scaleWidget) : translate;
    tGizmoInput in = Cursor(camera, tVector3(0.2f, 3, 0) * s);
    w.Process(in, camera, scene);
    ASSERT_EQ(w.activeHandle, tITransformWidget::kArrowY);
    in.buttons = 1;
    EXPECT_EQ(w.Process(in, camera, scene), 1);
    EXPECT_NEAR(w.value.y, 0.0f, 1e-4f);
    in.y -= 50;  // up the screen
    w.Process(in, camera, scene);
    EXPECT_GT(w.value.y, 0.5f);
    EXPECT_EQ(w.value.x, 0.0f);
    EXPECT_EQ(w.value.z, 0.0f);
  }
}

TEST_F(GizmoTest, ButtonsThatDoNotDrag) {
  const tCamera camera = Camera(tVector3(8, 10, 12));
  const tF32 s = 0.04f * tVector3(8, 10, 12).Length();
  const tVector3 onArrow = tVector3(3, 0.2f, 0) * s, nothing = tVector3(3, 3, 0) * s;
  struct Case {
    const char* what;
    tVector3 hoverAt;
    tU32 buttons;  // held while the cursor moves onto the arrow and along it
    tI32 wantHandle;
  } cases[] = {
      {"right button over a handle", onArrow, tGizmoInput::kRight, tITransformWidget::kArrowX},
      {"middle button", onArrow, tGizmoInput::kMiddle, tITransformWidget::kArrowX},
      {"left button pressed over nothing", nothing, tGizmoInput::kLeft, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tTranslateWidget w;
    w.Process(Cursor(camera, c.hoverAt), camera, scene);
    EXPECT_EQ(w.Process(Cursor(camera, onArrow, c.buttons), camera, scene), 0);
    EXPECT_EQ(w.Process(Cursor(camera, onArrow + tVector3(1, 0, 0), c.buttons), camera, scene), 0);
    EXPECT_EQ(w.value, tVector3(0, 0, 0));
    EXPECT_EQ(w.position, tVector3(0, 0, 0));
    EXPECT_EQ(w.activeHandle, c.wantHandle);
  }
}

// ---- the set ------------------------------------------------------------------------------------

TEST_F(GizmoTest, SetModesValuesAndSceneEntry) {
  tTransformWidgetSet set;
  EXPECT_EQ(set.current, &set.translateWidget);
  struct Case {
    tI32 mode;
    tITransformWidget* want;
  } modes[] = {{1, &set.rotateWidget},
               {3, &set.rotateWidget},
               {2, &set.scaleWidget},
               {-1, &set.scaleWidget},
               {0, &set.translateWidget}};
  for (const Case& c : modes) {
    set.SetMode(c.mode);
    EXPECT_EQ(set.current, c.want) << c.mode;
  }
  set.SetPosition(tVector3(1, 2, 3));
  EXPECT_EQ(set.rotateWidget.position, tVector3(1, 2, 3));
  EXPECT_EQ(set.scaleWidget.position, tVector3(1, 2, 3));
  // A translate drag changes the translation only; the other two pass through.
  set.SetPosition(tVector3(0, 0, 0));
  const tCamera camera = Camera(tVector3(8, 10, 12));
  const tF32 s = 0.04f * tVector3(8, 10, 12).Length();
  tVector3 scale(1, 2, 3), rotation(0.1f, 0.2f, 0.3f), translation(5, 6, 7);
  scene.Clear();
  EXPECT_EQ(set.Process(Cursor(camera, tVector3(3, 0.2f, 0) * s), camera, scene, scale, rotation,
                        translation),
            0);
  ASSERT_EQ(scene.entries.count, 1u);  // the base instance is empty and not stored
  EXPECT_EQ(scene.entries[0].renderable, &set.translateWidget.View(4).instance);
  EXPECT_NEAR(scene.entries[0].transform.m[0], s, 1e-4f);
  EXPECT_EQ(scene.entries[0].transform.GetTranslation(), tVector3(0, 0, 0));
  EXPECT_EQ(set.Process(Cursor(camera, tVector3(3, 0.2f, 0) * s + tVector3(1, 0, 0), 1), camera,
                        scene, scale, rotation, translation),
            1);
  EXPECT_NEAR(translation.x, 6.0f, 0.05f);
  EXPECT_EQ(translation.y, 6.0f);
  EXPECT_EQ(translation.z, 7.0f);
  EXPECT_EQ(scale, tVector3(1, 2, 3));
  EXPECT_EQ(rotation, tVector3(0.1f, 0.2f, 0.3f));
}

}  // namespace
