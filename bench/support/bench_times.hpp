#pragma once
// A console reporter that also keeps every run's time per iteration by benchmark name, for a
// main that prints its figures beside a reference's after the runs.
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"

class tBenchTimeReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;  // in the run's time unit (milliseconds for ours)
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) ms[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  bool Has(std::initializer_list<const char*> names) const {
    for (const char* n : names)
      if (!ms.count(n)) return false;
    return true;
  }
};

// tBenchInit, every benchmark through the reporter, then Shutdown; false when the build was
// refused (main then returns tBenchRefusedExitCode).
inline bool tBenchRunTimed(int* argc, char** argv, tBenchTimeReporter& reporter) {
  if (!tBenchInit(argc, argv)) return false;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return true;
}
