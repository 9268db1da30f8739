// The path view on a real X11 window in the test program's own Xvfb, with the built-in style: a
// three-channel path shows its curves in the channels' colours and one edit pair per key in the
// panel beside it; with TAVRIN_SCREENSHOT_DIR set the view is saved there as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>

#include "engine/path.hpp"
#include "gui/dockwidgets/pathview/pathview.hpp"
#include "gui/style.hpp"
#include "gui/widgets/trackedit.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/support/screenshot.hpp"

namespace {

bool HasColor(const QImage& image, QRgb color) {
  for (int y = 0; y < image.height(); y++) {
    for (int x = 0; x < image.width(); x++) {
      if ((image.pixel(x, y) & 0xffffff) == (color & 0xffffff)) return true;
    }
  }
  return false;
}

TEST(PathViewOnX11, ThreeChannelPathAndItsPanel) {
  Style style(":/style/tbench.css", false);
  ASSERT_TRUE(style.load());
  tDemoDoc::Create();
  {
    tOpPage* page = g_demoDoc->AddPage(0);
    page->name = "Camera";
    tOp* op = page->AddOp("Misc", "Path", tPoint(0, 0), tPoint(3, 1));
    ASSERT_TRUE(op);
    op->userName.AssignCStr("flight");
    g_demoDoc->ConnectPages();
    tPath* path = static_cast<tPath*>(op->params[0].baseValue);
    path->channelCount = 3;
    const tF32 keys[3][4][2] = {{{0, 0}, {2, 4}, {5, -2}, {8, 3}},
                                {{0, 2}, {3, 2}, {6, 5}, {8, 5}},
                                {{1, -3}, {4, -1}, {7, -4}, {8, -4}}};
    for (tU32 c = 0; c < 3; c++) {
      for (const auto& k : keys[c]) path->channels[c].AddKey(k[0], k[1], c);
    }
    path->channels[1].keys[2].selected = 1;
    path->channels[2].holdLast = 1;
    PathView view(nullptr);
    view.resize(842, 480);
    view.show();
    tEventManager::instance()->broadcast(tEvent(ProjectLoaded));
    tEventManager::instance()->broadcast(tEvent(PathOpEdit, op));
    tEventManager::instance()->broadcast(tEvent(TimeChanged, 3.5f));
    tSettle();
    ASSERT_EQ(op, view.m_pathView->getPathOp());
    const QImage curves = view.m_pathView->viewport()->grab().toImage();
    for (tU32 c = 0; c < 3; c++) {
      EXPECT_TRUE(HasColor(curves, tPathWidget::channelColor(c).rgb())) << c;
    }
    QWidget* panel = view.m_pathEditWidgetsCont->widget();
    EXPECT_EQ(24, panel->findChildren<tFloatTrackEdit*>().size());
    for (tFloatTrackEdit* e : panel->findChildren<tFloatTrackEdit*>()) {
      EXPECT_TRUE(e->isVisible());
      EXPECT_GT(e->width(), 30);
    }
    tSaveScreenshot(view, "42-path-three-channels.png");
    tEventManager::instance()->broadcast(tEvent(PathOpEdit, static_cast<tOp*>(nullptr)));
  }
  tDemoDoc::Destroy();
  qApp->setStyleSheet(QString());
}

}  // namespace
