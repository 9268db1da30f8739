// The page view on a real X11 window with the built-in style: links, the grid and the add
// popup at the insert cell. With TAVRIN_SCREENSHOT_DIR set, the view and the screen with the
// popup are saved there to look at.
#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <memory>

#include "gui/dialogs/addopdlg.hpp"
#include "gui/style.hpp"
#include "pageview_fixture.hpp"
#include "tests/support/screenshot.hpp"

namespace {

// Within one step of each 8-bit channel: the painter rounds the darkened colours.
bool Near(const QColor& a, const QColor& b) {
  const QColor x = a.toRgb(), y = b.toRgb();
  return std::abs(x.red() - y.red()) <= 1 && std::abs(x.green() - y.green()) <= 1 &&
         std::abs(x.blue() - y.blue()) <= 1;
}

class PageViewOnX11 : public tPageViewTest {
 protected:
  void SetUp() override {
    style.reset(new Style(":/style/tbench.css", false));
    ASSERT_TRUE(style->load());
    tPageViewTest::SetUp();
  }
  void TearDown() override {
    tPageViewTest::TearDown();
    qApp->setStyleSheet(QString());
  }
  std::unique_ptr<Style> style;
};

TEST_F(PageViewOnX11, LinksGridAndTheAddPopup) {
  tGuiOp* tex = Op("Bitmap", "Fill", 2, 2, 4, "tex");
  Op("Bitmap", "Blur", 2, 3, 4);
  tGuiOp* cube = Op("Mesh", "Cube", 12, 2, 4, "box");
  tGuiOp* field = Op("Model", "Heightfield", 12, 7, 5);
  tGuiOp* load = Op("Misc", "Load", 22, 4, 4);
  ASSERT_TRUE(tex && cube && field && load);
  Op("Model", "Model", 12, 3, 5)->getOp()->SetLink(0, cube->getOp()->id);
  field->getOp()->SetLink(Param(field->getOp(), "Heightmap"), tex->getOp()->id);
  load->getOp()->SetLink(0, tex->getOp()->id);
  g_demoDoc->ConnectPages();
  tGuiOp::shownOpId = field->getOp()->id;
  pv->findAction("Show grid")->trigger();
  scene->getInsertAt() = tPoint(2, 4);
  tSettle();
  ASSERT_TRUE(pv->isGridShown());

  // Grid lines every cell in the background's colour darkened less than the background.
  const QImage image = pv->viewport()->grab().toImage();
  const QColor window = pv->palette().color(QPalette::Window);
  const QPoint line = ToView(QPointF(40 * 20, 40 * 17 + 8));
  const QPoint inside = ToView(QPointF(40 * 20 + 10, 40 * 17 + 8));
  EXPECT_TRUE(Near(image.pixelColor(line), window.darker(110)))
      << image.pixelColor(line).name().toStdString();
  EXPECT_TRUE(Near(image.pixelColor(inside), window.darker(130)))
      << image.pixelColor(inside).name().toStdString();
  EXPECT_FALSE(Near(window.darker(110), window.darker(130)));
  tSaveScreenshot(*view, "36-pageview-page.png");

  // The add popup, filtered by the Blur above the insert cell, opens at the cell.
  tAddOpDlg* add = pv->getAddDialog();
  add->filterOps(scene->getPage()->GetOpAt(tPoint(2, 3)));
  add->move(pv->viewport()->mapToGlobal(ToView(QPointF(2 * 20, 4 * 17))));
  add->show();
  tSettle();
  EXPECT_TRUE(add->isVisible());
  EXPECT_EQ(QApplication::topLevelAt(add->geometry().center()), add);
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  const QByteArray dir = qgetenv("TAVRIN_SCREENSHOT_DIR");
  if (!dir.isEmpty()) {
    EXPECT_TRUE(screen.save(QString::fromLocal8Bit(dir) + "/36-pageview-add.png"));
  }
  add->reject();
}

}  // namespace
