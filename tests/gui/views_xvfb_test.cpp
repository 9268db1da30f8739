// The statistics and profiler views as a user sees them: real X11 windows with the built-in
// style sheet, filled with figures and zones. The layout checks need a real display (offscreen
// lays out differently); with TAVRIN_SCREENSHOT_DIR set, each window is also saved there as a
// PNG to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QToolButton>
#include <memory>

#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/profilerview/profilerview.hpp"
#include "gui/dockwidgets/statsview/statsview.hpp"
#include "gui/style.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/screenshot.hpp"

namespace {

class ViewsOnX11 : public tDemoDocTest {
 protected:
  void SetUp() override {
    tDemoDocTest::SetUp();
    style.reset(new Style(":/style/tbench.css", false));
    ASSERT_TRUE(style->load());
  }
  void TearDown() override {
    qApp->setStyleSheet(QString());
    tDemoDocTest::TearDown();
  }
  std::unique_ptr<Style> style;
};

TEST_F(ViewsOnX11, StatisticsShowEveryRowBesideItsCaption) {
  for (int i = 0; i < 3; i++) Add("Bitmap", "Fill", 0, 2 * i);
  Add("Mesh", "Cube", 10, 0);
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 512u << 20);
  tOpBudget::Find(tU16(tOpResultType::Bitmap))->used = 200u << 20;
  tOpBudget::Set(tU16(tOpResultType::Mesh), 256u << 20);
  tGraphicsDx11 device;  // no window: its counters only
  tU32* stats = const_cast<tU32*>(device.GetStatistics());
  const tU32 counts[] = {0, 0, 0, 0, 0, 12, 0, 48, 0, 2, 30, 31, 64, 40, 6, 20, 25};
  for (tU32 i = 0; i < tStat_VideoMemory; i++) stats[i] = counts[i];
  stats[tStat_VideoMemory] = 2048u << 20;
  stats[tStat_TextureMemory] = 300u << 20;
  stats[tStat_GeometryMemory] = 40u << 20;
  g_graphics = &device;

  StatsView view(nullptr);
  view.setWindowTitle("Statistics");
  view.resize(440, 560);
  view.show();
  tSettle();
  tEventManager::instance()->broadcast(tEvent(StatsTick));
  g_graphics = nullptr;
  tSettle();

  EXPECT_EQ(view.m_lblStatsOpClasses->text().toStdString(), "2 used / 17 available");
  EXPECT_EQ(view.m_lblStatsVideoRam->text().toStdString(), "340.0 MB / 2 GB (16 %)");
  EXPECT_EQ(view.m_lblStatsBmpBudget->text().toStdString(), "200.0 MB / 512 MB (39 %)");
  // Every value label is shown in full, right of the 110 px caption column, one per row.
  const QList<QLabel*> labels = view.findChildren<QLabel*>();
  int values = 0;
  for (QLabel* label : labels) {
    if (!label->objectName().startsWith("m_lbl")) continue;
    values++;
    const QRect r(label->mapTo(&view, QPoint(0, 0)), label->size());
    EXPECT_TRUE(label->isVisible()) << label->objectName().toStdString();
    EXPECT_GE(r.left(), 110) << label->objectName().toStdString();
    EXPECT_LE(r.right(), view.width()) << label->objectName().toStdString();
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    for (QLabel* other : labels) {
      if (other == label || !other->objectName().startsWith("m_lbl")) continue;
      const QRect o(other->mapTo(&view, QPoint(0, 0)), other->size());
      EXPECT_FALSE(r.intersects(o))
          << label->objectName().toStdString() << " / " << other->objectName().toStdString();
    }
  }
  EXPECT_EQ(values, 21);
  tSaveScreenshot(view, "34-synthgui-statsview.png");
}

// Zones on the GUI thread's recorder, nested three deep, with a little work in each.
void RecordFrame() {
  tPROFILE_CPU("tMainWnd::RenderTick");
  {
    tPROFILE_CPU("tRenderer::Render");
    for (int i = 0; i < 3; i++) {
      tPROFILE_CPU("tRenderer::DrawPass");
      {
        tPROFILE_CPU("tGeometryDx11::Draw");
        QThread::usleep(300);
      }
      QThread::usleep(200);
    }
  }
  {
    tPROFILE_CPU("tSequencer::Update");
    QThread::usleep(800);
  }
}

TEST_F(ViewsOnX11, ProfilerDrawsTheFramesBelowItsToolBar) {
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  {
    ProfilerView view(nullptr);
    view.setWindowTitle("Profiler");
    view.resize(720, 360);
    view.show();
    tSettle();
    // Ticks right after the work, as the main window's frame timer gives them, so each frame
    // is mostly its zones.
    for (int frame = 0; frame < 3; frame++) {
      RecordFrame();
      tEventManager::instance()->broadcast(tEvent(ProfilerTick));
      QApplication::processEvents();
    }
    tSettle();
    // GPU thread (no device: its name only) and the GUI thread's seven zones below it.
    const int fh = view.m_profView->fontMetrics().height();
    EXPECT_EQ(view.m_profView->minimumHeight(),
              tProfilerWidget::MinimumHeightFor(2 * (fh + 1) + 27 + 8 * fh + 5));
    // The tool bar keeps its height and shows its controls in full.
    EXPECT_LE(view._profilerViewToolbar->height(), 40);
    EXPECT_GE(view._pauseButton->width(), view._pauseButton->sizeHint().width());
    EXPECT_GE(view._profilerFreqCombo->width(), view._profilerFreqCombo->minimumSizeHint().width());
    // The drawing is as wide as the scroll area less the margins and scrolls when taller.
    EXPECT_EQ(view.m_profView->width(), view.scrollArea->viewport()->width() - 30);
    view.resize(720, 200);
    tSettle();
    EXPECT_GT(view.scrollArea->verticalScrollBar()->maximum(), 0);
    view.resize(720, 360);
    tSettle();
    tSaveScreenshot(view, "34-synthgui-profilerview.png");
  }
  tProfiler::Destroy();
}

}  // namespace
