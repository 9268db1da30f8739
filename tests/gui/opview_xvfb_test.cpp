// The operator view on a real X11 window with the built-in style, after a project was loaded:
// the page tree with its nesting, the stored-operator list and the first page's operators.
// With TAVRIN_SCREENSHOT_DIR set, the view is saved there to look at.
#include <QTreeWidget>
#include <memory>

#include "gui/style.hpp"
#include "opview_fixture.hpp"
#include "tests/support/screenshot.hpp"

namespace {

class OpViewOnX11 : public tOpViewTest {
 protected:
  void SetUp() override {
    style.reset(new Style(":/style/tbench.css", false));
    ASSERT_TRUE(style->load());
    tOpViewTest::SetUp();
    tGuiOpPage::setDpiOverride(96);
  }
  void TearDown() override {
    tOpViewTest::TearDown();
    qApp->setStyleSheet(QString());
  }
  std::unique_ptr<Style> style;
};

TEST_F(OpViewOnX11, ALoadedProjectShowsItsFirstPageTreeAndStoredOperators) {
  tGuiOpPage* intro = AddPage("Intro", 100);
  tGuiOpPage* scene = AddPage("Scene", 200);
  AddPage("Details", 300);
  tGuiOp* fill = AddOp(intro, "Bitmap", "Fill", 2, 2, 4);
  AddOp(intro, "Bitmap", "Blur", 2, 3, 4);
  AddOp(scene, "Mesh", "Cube", 4, 4, 4);
  ASSERT_TRUE(fill);
  fill->getOp()->userName.AssignCStr("texture");
  const std::string text = Save();
  view->resetProject();

  view->resize(1000, 600);
  view->show();
  ASSERT_TRUE(Load(text, "shown.tprj"));
  tSettle();
  tPageTree* tree = view->getPageTree();
  ASSERT_EQ(tree->topLevelItemCount(), 3);
  EXPECT_EQ(tree->topLevelItem(0)->text(0), "Intro");
  EXPECT_EQ(tree->topLevelItem(0)->text(1), "2");
  ASSERT_EQ(view->getStoredOpsTree()->topLevelItemCount(), 1);
  EXPECT_EQ(view->getStoredOpsTree()->topLevelItem(0)->text(0), "texture");
  EXPECT_EQ(view->getStoredOpsTree()->topLevelItem(0)->text(1), "2/2");
  tPageView* pv = view->getPageView();
  ASSERT_NE(pv->pageScene(), nullptr);
  EXPECT_STREQ(pv->pageScene()->getPage()->name.c_str(), "Intro");

  // The Fill box is drawn in the bitmap class colour where its cells lie.
  const QImage image = pv->viewport()->grab().toImage();
  const QColor inside = image.pixelColor(pv->mapFromScene(QPointF(2 * 20 + 6, 2 * 17 + 3)));
  EXPECT_GT(inside.green(), inside.red()) << inside.name().toStdString();
  EXPECT_GT(inside.green(), inside.blue()) << inside.name().toStdString();
  tSaveScreenshot(*view, "40-opview-loaded.png");
}

}  // namespace
