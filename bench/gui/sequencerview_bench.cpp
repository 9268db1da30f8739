// The sequencer view's two costs a user feels, on llvmpipe through the engine widget's headless
// device: a repaint of 200 entries whose visible previews are cached (goal under 16 ms), and one
// preview slot rendered (process, run, read back at 32 x 32; goal under 5 ms). Medians over
// repeated runs ("median_ms") beside the goal ("goal_ms"), offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "gui/dockwidgets/renderview/enginewidget.hpp"
#include "gui/dockwidgets/sequencerview/demoseqitem.hpp"
#include "gui/dockwidgets/sequencerview/demoseqview.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {

// A demo whose stacked inputs are `count` overlay entries of 4 s each on eight tracks, every
// one over its own filled bitmap. The entries live outside the pages (a page row holds fewer
// than 200 operators side by side); they are the demo's inputs all the same.
struct Show {
  explicit Show(int count) {
    page = g_demoDoc->AddPage(0);
    demo = page->AddOp("Misc", "Demo", tPoint(0, 1), tPoint(3, 1));
    for (int i = 0; i < count; i++) {
      tOp* fill = new tOp(FindOpDescriptor("Bitmap", "Fill"));
      fill->GetIntBase(0)[0] = fill->GetIntBase(0)[1] = 8;
      fill->GetIntBase(1)[0] = (i * 37) & 255;
      tOp* entry = new tOp(FindOpDescriptor("Sequencer", "Overlay"));
      *entry->GetFloatBase(0) = tF32(i / 8) * 4;
      *entry->GetFloatBase(1) = 4;
      *entry->GetIntBase(2) = i % 8;
      entry->stackedInputs.Append(fill);
      entry->inputs.Append(fill);
      fill->outputs.Append(entry);
      demo->stackedInputs.Append(entry);
      owned.push_back(std::unique_ptr<tOp>(fill));
      owned.push_back(std::unique_ptr<tOp>(entry));
    }
  }
  ~Show() {
    demo->stackedInputs.Clear();
    g_demoDoc->RemovePage(page->id);
  }
  tOpPage* page;
  tOp* demo;
  std::vector<std::unique_ptr<tOp>> owned;
};

void BM_SequencerRepaint(benchmark::State& state) {
  Show show(200);
  tDemoSeqView view(nullptr);
  view.resize(1280, 520);
  view.setTimeScale(60);  // 240 px per entry: six preview slots each
  view.show();
  view.setDemoOp(show.demo);
  for (const auto& op : show.owned) op->Process(0, nullptr, nullptr);
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  view.viewport()->render(&image);  // renders and keeps the visible previews
  int cached = 0;
  for (tDemoSeqItem* e : view.getEntries()) {
    for (int j = 0; j < e->slotCount(); j++) cached += e->hasPreview(j);
  }
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 30; run++) {
      QElapsedTimer clock;
      clock.start();
      view.viewport()->render(&image);
      ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
    }
  }
  const double median = tReportMedian(state, ms, 16.0);
  std::printf("sequencer repaint, 200 entries, %d cached previews: %.2f ms (goal < 16 ms)\n",
              cached, median);
  view.setDemoOp(nullptr);
}

void BM_SequencerPreviewSlot(benchmark::State& state) {
  Show show(1);
  tDemoSeqView view(nullptr);
  view.resize(40, 120);  // only slot 0 lies in view
  view.show();
  view.setDemoOp(show.demo);
  view.setTimeScale(60);
  for (const auto& op : show.owned) op->Process(0, nullptr, nullptr);
  tDemoSeqItem* entry = view.getEntries().first();
  int rendered = 0;
  QImage image(view.viewport()->size(), QImage::Format_ARGB32_Premultiplied);
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 40; run++) {
      // A new time scale clears the previews: the next paint renders the visible slots
      // again (the bitmap below stays up to date, as in a scroll over a loaded demo).
      entry->setTimeScale(run % 2 ? 60.0f : 60.5f);
      show.owned[1]->changed = 1;
      QElapsedTimer clock;
      clock.start();
      view.viewport()->render(&image);
      const double elapsed = double(clock.nsecsElapsed()) * 1e-6;
      // The slots in view, each rendered once: the time of one.
      int previews = 0;
      for (int j = 0; j < entry->slotCount(); j++) previews += entry->hasPreview(j);
      rendered += previews;
      ms.push_back(elapsed / std::max(1, previews));
    }
  }
  const double median = tReportMedian(state, ms, 5.0);
  std::printf("sequencer preview slot, 32 x 32: %.2f ms (goal < 5 ms), %d slots rendered\n", median,
              rendered);
  view.setDemoOp(nullptr);
}

}  // namespace

BENCHMARK(BM_SequencerRepaint)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SequencerPreviewSlot)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  QTemporaryDir home;
  const int refused = tStartGuiBench(&argc, argv, home);
  if (refused >= 0) return refused;
  QApplication app(argc, argv);
  int code = 0;
  {
    tEngineWidget engine(nullptr);  // the device, the pool, the profiler and the document
    benchmark::RunSpecifiedBenchmarks();
  }
  benchmark::Shutdown();
  return code;
}
