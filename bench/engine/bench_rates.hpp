#pragma once
// Shared by the engine benchmarks that print ours against a reference: a console reporter that
// keeps every run's items-per-second rate by benchmark name, and the ratio line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"

class tBenchRateReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  // The start of every such main: checks the build, runs the benchmarks through this reporter
  // and shuts the library down. False when the build is unfit for figures: main then returns
  // tBenchRefusedExitCode.
  bool RunAll(int* argc, char** argv) {
    if (!tBenchInit(argc, argv)) return false;
    benchmark::RunSpecifiedBenchmarks(this);
    benchmark::Shutdown();
    return true;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto items = r.counters.find("items_per_second");
      if (items != r.counters.end()) rate[r.benchmark_name()] = items->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
  // "  ours vs other  a vs b  ratio r" when both ran; false otherwise.
  bool PrintRatio(const char* ours, const char* other) const {
    auto a = rate.find(ours), b = rate.find(other);
    if (a == rate.end() || b == rate.end()) return false;
    std::printf("  %-40s vs %-42s %10.4g vs %10.4g  ratio %.2f\n", ours, other, a->second,
                b->second, a->second / b->second);
    return true;
  }
};
