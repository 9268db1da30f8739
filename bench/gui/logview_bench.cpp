// A burst of 10,000 log lines into a shown log view (the log's handler: conversion from UTF-8,
// plain-text append, scrolling to the newest line, flush) beside QPlainTextEdit::appendPlainText
// of the same lines alone into a plain editor of the same size. Goal: within 2x ("ratio"
// against "goal_ratio"), so that a burst of log lines does not freeze the editor.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "gui/dockwidgets/logview/logview.hpp"
#include "gui/startup.hpp"
#include "system/log.hpp"

namespace {

const int kLines = 10000;

// Lines of the kinds the editor writes: messages, shader errors, paths.
std::vector<std::string> Lines() {
  std::vector<std::string> lines;
  for (int i = 0; i < kLines; i++) {
    switch (i % 3) {
      case 0:
        lines.push_back("Stack update of operator " + std::to_string(i) + " took 3 ms");
        break;
      case 1:
        lines.push_back("shaders/deferred.hlsl(" + std::to_string(i) +
                        ",5): error X3004: undeclared identifier 'g_shadowMap'");
        break;
      default:
        lines.push_back("Saved /home/user/demos/Rock & Roll/" + std::to_string(i) + ".tprj");
    }
  }
  return lines;
}

void BM_LogBurst(benchmark::State& state) {
  const std::vector<std::string> lines = Lines();
  std::vector<QString> texts;
  for (const std::string& l : lines) texts.push_back(QString::fromStdString(l));
  double viewMs = 0, plainMs = 0;
  for (auto _ : state) {
    LogView view(nullptr);
    view.resize(800, 300);
    view.show();
    QPlainTextEdit plain;
    plain.setLineWrapMode(QPlainTextEdit::NoWrap);
    plain.resize(800, 300);
    plain.show();
    QApplication::processEvents();

    QElapsedTimer clock;
    clock.start();
    for (const std::string& l : lines) LogView::lineHandler(l.c_str(), &view);
    QApplication::processEvents();  // what the burst left for the event loop counts too
    viewMs += double(clock.nsecsElapsed()) / 1e6;

    clock.restart();
    for (const QString& t : texts) plain.appendPlainText(t);
    QApplication::processEvents();
    plainMs += double(clock.nsecsElapsed()) / 1e6;
    tSetLogHandler(nullptr, nullptr);
  }
  const double n = double(state.iterations());
  state.counters["logview_ms"] = viewMs / n;
  state.counters["appendPlainText_ms"] = plainMs / n;
  state.counters["ratio"] = plainMs > 0 ? viewMs / plainMs : 0.0;
  state.counters["goal_ratio"] = 2.0;
  state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_LogBurst)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  tInitResources();
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
