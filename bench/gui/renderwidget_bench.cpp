// The render widget's frames on llvmpipe (headless device under Qt's offscreen platform):
// - its own share of a frame for an up-to-date stack of 1,000 operators (processing, dispatch,
//   the cached overlays and the scene submission; presentation excluded), goal < 1 ms;
// - the whole frame of the default cube at 1280 x 720, presentation included (printed).
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/oppage.hpp"

namespace {

constexpr double kOwnShareGoalMs = 1.0;

// A "Cube" under 999 mesh "Transform" operators, each stacked on the one above (wired
// directly: a page has fewer rows), processed once.
tOp* MakeMeshChain(tOpPage* page, tU32 count) {
  tOp* above = page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(3, 1));
  const tOpDescriptor* transform = FindOpDescriptor("Mesh", "Transform");
  for (tU32 i = 1; i < count; i++) {
    tOp* op = new tOp(transform);
    op->page = page;
    page->ops.Insert(tU32(~page->SearchId(op->id)), op);
    op->inputs.Append(above);
    op->stackedInputs.Append(above);
    above->outputs.Append(op);
    above->stackedOutputs.Append(op);
    above = op;
  }
  above->Process(0.0f, nullptr, nullptr);
  return above;
}

void BM_OwnShareOfAFrame1000Ops(benchmark::State& state) {
  tRenderWidget widget(nullptr);
  tOpPage* page = g_demoDoc->AddPage();
  tOp* bottom = MakeMeshChain(page, 1000);
  widget.setOperator(bottom);
  widget.renderFrame();
  std::vector<double> ms, processMs;
  for (auto _ : state) {
    for (int run = 0; run < 200; run++) {
      g_graphics->BeginFrame();
      double start = tBenchThreadCpuSeconds();
      widget.drawShownOp();
      ms.push_back((tBenchThreadCpuSeconds() - start) * 1e3);
      g_graphics->EndFrame();
      start = tBenchThreadCpuSeconds();
      if (bottom->Process(0.0f, nullptr, nullptr) != 2) state.SkipWithError("not up to date");
      processMs.push_back((tBenchThreadCpuSeconds() - start) * 1e3);
    }
  }
  const double median = tReportMedian(state, ms, kOwnShareGoalMs);
  const double process = tMedian(processMs);
  state.counters["process_ms"] = process;
  std::printf(
      "render widget, own share of a frame, 1,000-operator mesh stack up to date: %.3f ms "
      "(goal < %.1f ms; of it the stack check %.3f ms)\n",
      median, kOwnShareGoalMs, process);
}
BENCHMARK(BM_OwnShareOfAFrame1000Ops)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_DefaultCubeFrame1280x720(benchmark::State& state) {
  tRenderWidget widget(nullptr);
  g_graphics->Resize(1280, 720);
  tOpPage* page = g_demoDoc->AddPage();
  tOp* cube = page->AddOp("Mesh", "Cube", tPoint(0, 0), tPoint(3, 1));
  widget.setOperator(cube);
  widget.setCamera(tVector3(2.2f, 2.2f, 2.2f), tVector3(0, 0, 0), tVector3(0, 1, 0));
  widget.renderFrame();
  std::vector<double> ms;
  for (auto _ : state) {
    for (int run = 0; run < 60; run++) {
      QElapsedTimer clock;
      clock.start();
      widget.renderFrame();
      ms.push_back(double(clock.nsecsElapsed()) * 1e-6);
    }
  }
  const double median = tMedian(ms);
  state.counters["median_ms"] = median;
  std::printf("render widget, whole frame of the default cube at 1280 x 720 on llvmpipe: %.2f ms\n",
              median);
}
BENCHMARK(BM_DefaultCubeFrame1280x720)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  const int refused = tStartGuiBench(&argc, argv, home);
  if (refused >= 0) return refused;
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
