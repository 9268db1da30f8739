// The profiler view's drawing: one paint of two threads with 512 zones each (the most a frame
// holds), nested up to four levels, into an image the size of a docked view and into one
// holding the whole picture. Goal: a paint under 2 ms of CPU time ("ms" against "goal_ms").
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "gui/dockwidgets/profilerview/profilerwidget.hpp"
#include "tests/support/fake_profiler_thread.hpp"

namespace {

// 512 zones: "Master", then groups of a parent, four children and a grandchild under each.
void FillFrame(tFakeProfilerThread& thread, std::vector<tProfilerZone>& zones) {
  const auto full = [&] { return thread.frame.entryCount >= tPROFILER_FRAME_ENTRIES; };
  tU64 t = 0;
  size_t z = 1;
  thread.Add(&zones[0], 0, 1000000);
  while (!full()) {
    const int parent = int(thread.Add(&zones[z++ % zones.size()], t, t + 1800, 0));
    for (tU32 k = 0; k < 4 && !full(); k++) {
      const tU64 s = t + 10 + 400 * k;
      const int child = int(thread.Add(&zones[z++ % zones.size()], s, s + 380, parent));
      if (!full()) thread.Add(&zones[z++ % zones.size()], s + 20, s + 200, child);
    }
    t += 1900;
  }
}

void BM_ProfilerPaint(benchmark::State& state) {
  static std::vector<std::string> names;
  static std::vector<tProfilerZone> zones;
  if (zones.empty()) {
    names.push_back("Master");
    for (int i = 1; i < 64; i++) names.push_back("tSubsystem" + std::to_string(i) + "::Update");
    for (const std::string& n : names) zones.emplace_back(n.c_str());
  }
  tFakeProfilerThread gpu("Main (GPU)", 1000000000), cpu("Main (CPU)");
  FillFrame(gpu, zones);
  FillFrame(cpu, zones);
  tArray<tIProfilerThread*> threads;
  threads.Append(&gpu);
  threads.Append(&cpu);
  tIProfilerFrame scratch;
  const bool whole = state.range(0) != 0;
  int height = 800;
  if (whole) {
    QImage probe(8, 8, QImage::Format_RGB32);
    QPainter painter(&probe);
    height = tProfilerWidget::Paint(painter, 8, &threads, scratch, probe.rect());
  }
  QImage image(1000, height, QImage::Format_RGB32);
  double seconds = 0;
  for (auto _ : state) {
    image.fill(Qt::black);
    const double start = tBenchThreadCpuSeconds();
    QPainter painter(&image);
    painter.setPen(Qt::white);
    benchmark::DoNotOptimize(
        tProfilerWidget::Paint(painter, image.width(), &threads, scratch, image.rect()));
    painter.end();
    seconds += tBenchThreadCpuSeconds() - start;
  }
  state.SetLabel(whole ? "whole picture" : "1000 x 800 view");
  state.counters["ms"] = state.iterations() ? seconds * 1000.0 / double(state.iterations()) : 0.0;
  state.counters["goal_ms"] = 2.0;
  state.counters["height_px"] = height;
}

}  // namespace

BENCHMARK(BM_ProfilerPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
