// The sequencer view on a real X11 window in the test program's own Xvfb, with the built-in
// style and the engine on llvmpipe: three overlay entries with a gap and an overlap show their
// previews once the demo has run; with TAVRIN_SCREENSHOT_DIR set the view is saved as a PNG.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "gui/dockwidgets/sequencerview/demoseqview.hpp"
#include "gui/dockwidgets/sequencerview/sequencerview.hpp"
#include "gui/style.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "tests/support/screenshot.hpp"

namespace {

TEST(SequencerViewOnX11, EntriesPreviewsGapAndOverlap) {
  Style style(":/style/tbench.css", false);
  ASSERT_TRUE(style.load());
  tEngineWidget engine(nullptr);
  ASSERT_TRUE(g_demoDoc);
  {
    tOpPage* page = g_demoDoc->AddPage(0);
    page->name = "Show";
    const struct {
      const char* name;
      tF32 start, duration;
      tI32 track;
      tI32 rgb[3];
    } entries[] = {{"sunrise", 0, 12, 0, {230, 120, 20}},
                   {"", 10, 10, 0, {30, 90, 220}},        // overlaps the first from 10 to 12
                   {"titles", 24, 8, 1, {40, 200, 60}}};  // after a gap from 20 to 24
    for (int i = 0; i < 3; i++) {
      tOp* fill = page->AddOp("Bitmap", "Fill", tPoint(3 * i, 0), tPoint(3, 1));
      tOp* entry = page->AddOp("Sequencer", "Overlay", tPoint(3 * i, 1), tPoint(3, 1));
      ASSERT_TRUE(fill && entry);
      fill->GetIntBase(0)[0] = fill->GetIntBase(0)[1] = 8;
      for (int c = 0; c < 3; c++) fill->GetIntBase(1)[c] = entries[i].rgb[c];
      entry->userName.AssignCStr(entries[i].name);
      *entry->GetFloatBase(0) = entries[i].start;
      *entry->GetFloatBase(1) = entries[i].duration;
      *entry->GetIntBase(2) = entries[i].track;
    }
    tOp* demo = page->AddOp("Misc", "Demo", tPoint(0, 2), tPoint(9, 1));
    demo->userName.AssignCStr("party");
    g_demoDoc->ConnectPages();
    for (tOp* op : page->ops) op->SetChanged(true);  // the values above reach the execs
    SequencerView view(nullptr);
    view.resize(1000, 260);
    view.show();
    tEventManager::instance()->broadcast(tEvent(ProjectLoaded));
    tEventManager::instance()->broadcast(tEvent(TimeChanged, 17.5f));
    view.m_demoSeqView->setTimeScale(30);
    ASSERT_EQ(1, demo->Process(0, nullptr, nullptr));
    tSettle();
    view.m_demoSeqView->viewport()->repaint();
    tSettle();
    ASSERT_EQ(3, view.m_demoSeqView->getEntries().size());
    for (tDemoSeqItem* e : view.m_demoSeqView->getEntries()) {
      ASSERT_TRUE(e->hasPreview(0)) << e->title().toStdString();
      const QRgb p = e->preview(0).toImage().pixel(16, 16);
      EXPECT_GT(qRed(p) + qGreen(p) + qBlue(p), 100) << e->title().toStdString();
    }
    ASSERT_EQ(1, view.m_demoSeqView->gaps().size());
    EXPECT_EQ(20, view.m_demoSeqView->gaps()[0].start);
    tSaveScreenshot(view, "43-sequencer.png");
    tEventManager::instance()->broadcast(tEvent(DemoOpEdit, static_cast<tOp*>(nullptr)));
  }
  qApp->setStyleSheet(QString());
}

}  // namespace
