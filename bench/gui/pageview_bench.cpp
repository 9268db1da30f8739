// The page view under Qt's offscreen platform: a repaint of the whole viewport over a page of
// 2,000 operators while the shown operator's input tree holds about 1,000 of them, and copy
// and paste of 1,000 operators through the system clipboard.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "bench/support/bench_support.hpp"
#include "gui/dialogs/dialoghooks.hpp"
#include "gui/dockwidgets/opview/guiop.hpp"
#include "gui/dockwidgets/opview/guioppage.hpp"
#include "gui/dockwidgets/opview/opview.hpp"
#include "gui/dockwidgets/opview/pagetree.hpp"
#include "gui/dockwidgets/opview/pageview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"
#include "system/log.hpp"
#include "tests/support/test_home.hpp"

namespace {

// Two benchmarks time the page view, and main prints their medians against the goals.
// BM_PageRepaint builds the big page and an empty second one through g_context, then times forced
// repaints of the viewport. BM_CopyPaste1000 builds nothing itself: it copies from that page and
// pastes into the second, so it has to run after the repaint benchmark. The medians and operator
// counts stay in globals, because main reports them after the view and the document are gone.
constexpr double kGoalRepaintMs = 16;
constexpr double kGoalCopyPasteMs = 500;
constexpr int kRows = 42;  // stack depth above each merge

double g_repaintMs = 0, g_copyPasteMs = 0;
int g_ops = 0, g_tree = 0, g_copied = 0;

void QuietLog(const char*, void*) {}

// Only an item that really got an operator joins the scene; otherwise the item is deleted and the
// result is null.
tGuiOp* Add(tGuiOpPage* scene, const char* opClass, const char* name, int x, int y, int w) {
  tGuiOp* item = new tGuiOp(opClass, name, tPoint(x, y), scene, tPoint(w, 1), 0, false);
  if (!item->getOp()) {
    delete item;
    return nullptr;
  }
  scene->addItem(item);
  return item;
}

struct tBenchContext {
  OpView* view = nullptr;
  tGuiOpPage* page = nullptr;
  tGuiOpPage* target = nullptr;
  tGuiOp* shown = nullptr;
};
tBenchContext* g_context = nullptr;

// Two groups of stacks (24 and 23 columns, 42 deep) each merged by one wide operator below,
// and a row of 24 single cubes: 2,000 operators.
void BuildPage(tBenchContext& c) {
  // The operators add up as 24 * 42 + 1 in the first group, 23 * 42 + 1 in the second and 24 loose
  // cubes: 1009 + 967 + 24 = 2000.
  c.view->resetProject();
  c.page = c.view->createPage("Bench");
  c.target = c.view->createPage("Paste");
  const int groups[2] = {24, 23};
  int column = 0;
  for (int g = 0; g < 2; g++) {
    const int first = column;
    for (int s = 0; s < groups[g]; s++, column++) {
      for (int row = 0; row < kRows; row++) {
        Add(c.page, "Mesh", row == 0 ? "Cube" : "Transform", column * 4, row, 3);
      }
    }
    // Columns are 4 apart and 3 wide, so the merge ends flush with its last column: for 24 columns
    // it is 95 wide and covers x 0 to 94.
    tGuiOp* merge = Add(c.page, "Mesh", "Merge", first * 4, kRows, groups[g] * 4 - 1);
    if (g == 0) c.shown = merge;
  }
  for (int k = 0; k < 24; k++) Add(c.page, "Mesh", "Cube", k * 4, kRows + 5, 3);
  g_demoDoc->ConnectPages();
  g_ops = int(c.page->getPage()->ops.count);
  tArray<tOp*> tree;
  tree.Reserve(g_demoDoc->GetOpCount());
  g_tree = int(c.shown->getOp()->GetStackOps(tree));
  // Makes the first merge the shown operator, whose input tree the repaint has to deal with.
  tGuiOp::shownOpId = c.shown->getOp()->id;
}

void BM_PageRepaint(benchmark::State& state) {
  tBenchContext& c = *g_context;
  BuildPage(c);
  c.view->getPageTree()->selectPage(c.page->getPage());
  tPageView* pv = c.view->getPageView();
  pv->setZoom(1.0f);
  pv->setScrollPos(tPoint(0, 0));
  // Handles the events left over from selecting, zooming and scrolling, so that they don't fall
  // into the first sample.
  QApplication::processEvents();
  pv->viewport()->repaint();  // the bodies' pixmaps drawn once
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // repaint() paints before it returns, whereas update() would only queue a paint and leave the
    // clock nothing to measure.
    pv->viewport()->repaint();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  g_repaintMs = tReportMedian(state, ms, kGoalRepaintMs);
  state.counters["operators"] = g_ops;
  state.counters["shown_tree"] = g_tree;
}
BENCHMARK(BM_PageRepaint)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyPaste1000(benchmark::State& state) {
  tBenchContext& c = *g_context;
  tPageView* pv = c.view->getPageView();
  std::vector<double> ms;
  for (auto _ : state) {
    state.PauseTiming();
    c.view->getPageTree()->selectPage(c.page->getPage());
    c.page->clearSelection();
    int n = 0;
    for (QGraphicsItem* item : c.page->items()) {
      tGuiOp* op = qgraphicsitem_cast<tGuiOp*>(item);
      // x below 96 takes in the first group, its merge and the loose cubes, 1009 + 24 = 1033
      // candidates, of which the first 1000 are selected. The second group starts at x = 96.
      if (op && op->getOp()->pos.x < 4 * 24 && n < 1000) {
        op->setSelected(true);
        n++;
      }
    }
    g_copied = n;
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    pv->_onOpCopy();
    // The page switch is part of the timed span: the paste has to land on the target page, whose
    // operators are counted below.
    c.view->getPageTree()->selectPage(c.target->getPage());
    pv->_onOpPaste();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
    state.PauseTiming();
    if (int(c.target->getPage()->ops.count) != n) state.SkipWithError("not everything pasted");
    {
      // The target must be empty again before the next round, or the count check would fail. The
      // inner block ends the batch before the timing resumes.
      tGuiOpPage::tBatchRemoval batch;
      c.target->clear();
    }
    state.ResumeTiming();
  }
  g_copyPasteMs = tReportMedian(state, ms, kGoalCopyPasteMs);
  state.counters["operators"] = g_copied;
}
BENCHMARK(BM_CopyPaste1000)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  const int start = tStartGuiBench(&argc, argv, home);
  // A negative result means carry on; anything else is the exit code.
  if (start >= 0) return start;
  QApplication app(argc, argv);
  tSetLogHandler(&QuietLog, nullptr);
  tGuiOpPage::setDpiOverride(96);
  tDemoDoc::Create();
  {
    tBenchContext context;
    context.view = new OpView(nullptr);
    context.view->resize(1920, 1080);
    // Qt ignores repaint() on a hidden widget, so the view has to be shown even offscreen.
    context.view->show();
    g_context = &context;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    context.view->resetProject();
    delete context.view;
    g_context = nullptr;
  }
  tDemoDoc::Destroy();
  // A median still at 0 means that the benchmark did not run, and its figures are left out.
  if (g_repaintMs > 0) {
    std::printf("\npage of %d operators, shown input tree %d:\n", g_ops, g_tree);
    std::printf("  repaint %.2f ms (goal: under %.0f ms) %s\n", g_repaintMs, kGoalRepaintMs,
                g_repaintMs < kGoalRepaintMs ? "within" : "MISSED");
  }
  if (g_copyPasteMs > 0) {
    std::printf("  copy and paste of %d operators %.1f ms (goal: under %.0f ms) %s\n", g_copied,
                g_copyPasteMs, kGoalCopyPasteMs,
                g_copyPasteMs < kGoalCopyPasteMs ? "within" : "MISSED");
  }
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figures above are not comparable.\n");
  return 0;
}
