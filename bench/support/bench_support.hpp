#pragma once
// Start-up of every benchmark program: prints how the code under measurement was built and
// refuses to measure an unoptimised or sanitizer build unless asked to, so no figure from such
// a build is ever mistaken for a real one.

#include <chrono>

// Prints the build line, removes the --any-build option and initialises Google Benchmark.
// False when the build is unfit for figures and --any-build was not given: the caller returns
// tBenchRefusedExitCode from main without running anything.
bool tBenchInit(int* argc, char** argv);
constexpr int tBenchRefusedExitCode = 2;

// The whole main of a benchmark without its own reporter.
int tBenchMain(int argc, char** argv);

// CPU time of the calling thread in seconds: figures that a busy machine's waiting does not
// inflate.
double tBenchThreadCpuSeconds();

// Wall-clock seconds since t0.
inline double tBenchSecondsSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The build as one line, e.g. "Release, optimised, link-time optimisation, debug info".
const char* tBenchBuildDescription();
// Whether figures from this build are comparable: optimised and without sanitizers.
bool tBenchBuildFitForFigures();

#define TAVRIN_BENCHMARK_MAIN() \
  int main(int argc, char** argv) { return tBenchMain(argc, argv); }
