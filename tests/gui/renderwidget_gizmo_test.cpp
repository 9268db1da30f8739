// The render widget's gizmo step under Qt's offscreen platform: the selected mesh Transform's
// translate handle dragged by a scripted cursor and left button (through the window system, as
// the gizmo step reads them), then the operator executed again at the next frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QTest>
#include <memory>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"
#include "opstacking/opresults.hpp"
#include "tests/support/gizmo_cursor.hpp"

namespace {

class RenderGizmoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    widget.reset(new tRenderWidget(nullptr));
    page = g_demoDoc->AddPage();
  }
  void TearDown() override {
    widget->setOperator(nullptr);
    widget->setGizmoOperator(nullptr);
    widget.reset();
  }
  // The widget's point over a world point, seen by the editor camera as the view sets it up.
  QPoint Over(const tVector3& p) const {
    tCamera camera(45.0f, 0.1f, 10000.0f);
    camera.view.LookAt(widget->getEye(), widget->getTarget(), widget->getUp());
    camera.Update(g_graphics->GetWidth(), g_graphics->GetHeight());
    const tGizmoInput in =
        tGizmoCursorAt(camera, p, g_graphics->GetWidth(), g_graphics->GetHeight());
    return QPoint(in.x, in.y);
  }
  void MoveCursor(const QPoint& at) { QCursor::setPos(widget->mapToGlobal(at)); }

  std::unique_ptr<tRenderWidget> widget;
  tOpPage* page = nullptr;
};

TEST_F(RenderGizmoTest, DraggingTheTranslateHandleMovesTheShownTransform) {
  page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(3, 1));
  tOp* transform = page->AddOp("Mesh", "Transform", tPoint(0, 1), tPoint(3, 1));
  ASSERT_NE(transform, nullptr);
  g_demoDoc->ConnectPages();
  widget->resize(int(g_graphics->GetWidth()), int(g_graphics->GetHeight()));
  widget->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
  widget->setCamera(tVector3(8, 10, 12), tVector3(0, 0, 0), tVector3(0, 1, 0));
  widget->setOperator(transform);
  widget->setGizmoOperator(transform);

  // Idle: the handles sit at the cube's centre, the origin; then the cursor over the X arrow.
  const tF32 s = 0.04f * tVector3(8, 10, 12).Length();
  const tVector3 onArrow = tVector3(3, 0.2f, 0) * s;
  MoveCursor(Over(tVector3(0, 5, 0)));
  widget->renderFrame();
  MoveCursor(Over(onArrow));
  widget->renderFrame();
  EXPECT_FALSE(widget->isGizmoDragging());
  EXPECT_EQ(transform->GetFloatBase(0)[0], 0.0f);

  QWindow* window = widget->windowHandle();
  ASSERT_NE(window, nullptr);
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, Over(onArrow));
  ASSERT_EQ(QApplication::mouseButtons(), Qt::LeftButton);
  widget->renderFrame();  // the press grabs the handle, so the move below turns no camera
  EXPECT_TRUE(widget->isGizmoDragging());
  const QPoint to = Over(onArrow + tVector3(1, 0, 0));
  MoveCursor(to);
  QTest::mouseMove(window, to);
  transform->changed = 0;
  widget->renderFrame();
  EXPECT_TRUE(widget->isGizmoDragging());
  EXPECT_NEAR(transform->GetFloatBase(0)[0], 1.0f, 0.1f);
  EXPECT_EQ(transform->GetFloatBase(0)[1], 0.0f);
  EXPECT_EQ(transform->changed, 1);
  // The camera stayed while the handle was dragged.
  EXPECT_EQ(widget->getEye(), tVector3(8, 10, 12));

  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, to);
  widget->renderFrame();  // executes the Transform with the new value
  EXPECT_FALSE(widget->isGizmoDragging());
  EXPECT_EQ(transform->changed, 0);
  const tAABB& box = static_cast<tMeshOpResult*>(transform->result)->boundingBox;
  EXPECT_NEAR(box.centre.x, transform->GetFloatBase(0)[0], 1e-5f);
}

}  // namespace
