// Idle track edits: each one polls its bound value every 50 ms, so a parameter view full of
// them (200) or a long key panel of the path editor (1,000) costs CPU while nothing changes.
// Shown in a window and left alone for a few seconds of the event loop; the GUI thread's CPU
// time over that wall time, in percent of one core ("cpu_pct"), beside the goal ("goal_pct":
// under 1 % for 200 edits, under 3 % for 1,000).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "gui/widgets/trackedit.hpp"

namespace {

void BM_IdleTrackEdits(benchmark::State& state) {
  const int count = int(state.range(0));
  std::vector<float> values(size_t(count), 1.0f);
  QWidget window;
  auto* layout = new QGridLayout(&window);
  for (int i = 0; i < count; i++) {
    layout->addWidget(new tFloatTrackEdit(values[size_t(i)], 0.0f, 10.0f, nullptr), i / 20, i % 20);
  }
  window.show();
  QApplication::processEvents();
  // Let the first layout and paints pass before measuring.
  QEventLoop settle;
  QTimer::singleShot(300, &settle, &QEventLoop::quit);
  settle.exec();

  double cpu = 0, wall = 0;
  for (auto _ : state) {
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    const double start = tBenchThreadCpuSeconds();
    clock.start();
    loop.exec();
    cpu += tBenchThreadCpuSeconds() - start;
    wall += double(clock.nsecsElapsed()) * 1e-9;
  }
  state.counters["edits"] = count;
  state.counters["cpu_pct"] = wall > 0 ? cpu / wall * 100.0 : 0.0;
  state.counters["goal_pct"] = count <= 200 ? 1.0 : 3.0;
}

}  // namespace

BENCHMARK(BM_IdleTrackEdits)->Arg(200)->Arg(1000)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
