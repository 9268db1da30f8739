// What the code view and the grammar optimiser make a user wait for:
// - Compile of a 100-line source until the library is loaded (g++ included); goal under 2 s.
// - 10^6 CallPathFunction calls (name lookup each time, as the Multiply operator calls it)
//   beside 10^6 direct calls of the same function; the ratio is printed.
// - One 1000-generation optimiser run with its report lines (they go to the log and to
//   standard error), as the GeneticEvolution operator blocks the editor with it; goal under 1 s.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <vector>

#include "bench/gui/gui_bench.hpp"
#include "gui/dockwidgets/codeview/codeview.hpp"
#include "gui/startup.hpp"
#include "opstacking/genetic/geneticalgorithm.hpp"
#include "opstacking/runtimemodule.hpp"
#include "platform/module/module.hpp"
#include "system/log.hpp"

namespace {

// 20 path functions of 5 lines each.
QString HundredLines() {
  QString text;
  for (int i = 0; i < 20; i++)
    text += QString(
                "API void path%1(float t, float* x, float* y, float* z) {\n"
                "  *x = cosf(t * %1.0f) * (1.0f + 0.1f * t);\n"
                "  *y = sinf(t * %1.0f);\n"
                "  *z = t * t - %1.0f;\n"
                "}\n")
                .arg(i + 1);
  return text;
}

void BM_CompileToLoaded(benchmark::State& state) {
  QTemporaryDir dir;
  CodeView::setWorkFolder(dir.filePath("compiler"));
  CodeView view(nullptr);
  view.m_codeEditor->setPlainText(HundredLines());
  std::vector<double> ms;
  bool ok = true;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    ok = view.compile() && ok;
    ms.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  if (!ok) state.SkipWithError("compile failed");
  tReportMedian(state, ms, 2000);
  tRuntimeModule::GetInstance()->Unload();
  CodeView::setWorkFolder(QString());
}

typedef void (*tPathFunction)(float t, float* x, float* y, float* z);

void BM_CallPathFunction(benchmark::State& state) {
  QTemporaryDir dir;
  CodeView::setWorkFolder(dir.filePath("compiler"));
  CodeView view(nullptr);
  view.m_codeEditor->setPlainText(HundredLines());
  if (!view.compile()) {
    state.SkipWithError("compile failed");
    return;
  }
  // The same library opened once more, for the address of the function itself.
  tPlatformModule* own =
      tPlatformModuleOpen(QFile::encodeName(dir.filePath("compiler/runtime.so")).constData());
  tPathFunction direct =
      own ? reinterpret_cast<tPathFunction>(tPlatformModuleSymbol(own, "path7")) : nullptr;
  if (!direct) {
    state.SkipWithError("no function");
    tPlatformModuleClose(own);
    return;
  }
  const int kCalls = 1000000;
  const tRuntimeModule* module = tRuntimeModule::GetInstance();
  double byNameMs = 0, directMs = 0, sum = 0;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < kCalls; i++) {
      const tVector3 v = module->CallPathFunction("path7", float(i) * 1e-6f);
      sum += v.x;
    }
    byNameMs += double(clock.nsecsElapsed()) / 1e6;
    clock.restart();
    for (int i = 0; i < kCalls; i++) {
      float x = 0, y = 0, z = 0;
      direct(float(i) * 1e-6f, &x, &y, &z);
      sum += x;
    }
    directMs += double(clock.nsecsElapsed()) / 1e6;
  }
  benchmark::DoNotOptimize(sum);
  const double n = double(state.iterations());
  state.counters["by_name_ms"] = byNameMs / n;
  state.counters["direct_ms"] = directMs / n;
  state.counters["ratio"] = directMs > 0 ? byNameMs / directMs : 0.0;
  tPlatformModuleClose(own);
  tRuntimeModule::GetInstance()->Unload();
  CodeView::setWorkFolder(QString());
}

// The grammar application that goes on past the target, so that all 1000 generations run.
struct FullRun : GrammarApp {
  bool Report(tU32 generation, const tGeneticPopulation& population) override {
    GrammarApp::Report(generation, population);
    return true;
  }
};

void IgnoreLine(const char*, void*) {}

void BM_Evolution1000(benchmark::State& state) {
  tSetLogHandler(&IgnoreLine, nullptr);
  std::vector<double> ms;
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    FullRun app;
    tGeneticAlgorithm evolution(&app, 1);
    tString best;
    evolution.Run(
        "\xB0"
        "A",
        best);
    ms.push_back(double(clock.nsecsElapsed()) / 1e6);
  }
  tSetLogHandler(nullptr, nullptr);
  tReportMedian(state, ms, 1000);
}

}  // namespace

BENCHMARK(BM_CompileToLoaded)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CallPathFunction)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Evolution1000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
  QTemporaryDir home;
  const int refused = tStartGuiBench(&argc, argv, home);
  if (refused >= 0) return refused;
  QApplication app(argc, argv);
  tInitResources();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
