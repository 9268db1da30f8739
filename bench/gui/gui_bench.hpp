#pragma once
// Shared by the editor's benchmarks: the start of a program that measures Qt widgets under a
// private home on the offscreen platform (unless the caller named another), and the median.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QByteArray>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "tests/support/test_home.hpp"

// Before the QApplication is made: -1 to go on, else the exit code for main.
inline int tStartGuiBench(int* argc, char** argv, const QTemporaryDir& home) {
  if (!tUsePrivateHome(home)) return 2;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (!tBenchInit(argc, argv)) return tBenchRefusedExitCode;
  if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return 1;
  return -1;
}

// The whole main of a benchmark program that needs nothing but the application: the
// registered benchmarks under a private home on the offscreen platform.
inline int tRunGuiBenchmarks(int argc, char** argv) {
  QTemporaryDir home;
  const int refused = tStartGuiBench(&argc, argv, home);
  if (refused >= 0) return refused;
  QApplication app(argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

inline double tMedian(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The median of the timings, also set as the counter median_ms beside goal_ms.
inline double tReportMedian(benchmark::State& state, const std::vector<double>& ms, double goal) {
  const double median = tMedian(ms);
  state.counters["median_ms"] = median;
  state.counters["goal_ms"] = goal;
  return median;
}
