/*
 * Works out at compile time whether this build can give usable figures, and ties the start-up of
 * Google Benchmark to the answer. Compiler macros set two constants, which feed both the printed
 * build line and the fitness test. tBenchInit must run before any benchmark, since it either
 * refuses or initialises the library; tBenchMain adds the argument check, the run and the
 * shutdown.
 */
#include "bench/support/bench_support.hpp"

#include <time.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
constexpr bool kSanitized = true;
#else
// The tests above cover named sanitizers only; otherwise the build's own setting decides.
constexpr bool kSanitized = TAVRIN_BENCH_SANITIZE;
#endif
#else
constexpr bool kSanitized = TAVRIN_BENCH_SANITIZE;
#endif

#ifdef __OPTIMIZE__
// Reflects the flags this file is compiled with, not those of other objects linked in.
constexpr bool kOptimised = true;
#else
constexpr bool kOptimised = false;
#endif

const char* const kAnyBuild = "--any-build";

}  // namespace

const char* tBenchBuildDescription() {
  // Built on the first call and kept until exit, so the returned pointer stays valid.
  static const std::string text = [] {
    std::string t = TAVRIN_BENCH_BUILD_TYPE[0] ? TAVRIN_BENCH_BUILD_TYPE : "no build type";
    t += kOptimised ? ", optimised" : ", NOT optimised";
    t += TAVRIN_BENCH_IPO ? ", link-time optimisation" : ", no link-time optimisation";
    if (kSanitized) t += ", SANITIZERS";
#ifndef NDEBUG
    t += ", assertions";
#endif
    return t;
  }();
  return text.c_str();
}

bool tBenchBuildFitForFigures() { return kOptimised && !kSanitized; }

double tBenchThreadCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool tBenchInit(int* argc, char** argv) {
  bool anyBuild = false;
  int kept = 1;
  for (int i = 1; i < *argc; i++) {
    // Dropped here because the later check for unrecognised arguments would reject it. {prog,
    // --any-build, x} becomes {prog, x} with a count of 2, and the list is terminated by null
    // again.
    if (std::strcmp(argv[i], kAnyBuild) == 0)
      anyBuild = true;
    else
      argv[kept++] = argv[i];
  }
  *argc = kept;
  argv[kept] = nullptr;

  std::printf("build: %s\n", tBenchBuildDescription());
  if (!tBenchBuildFitForFigures()) {
    if (!anyBuild) {
      std::printf(
          "bench: refusing to measure: figures from an unoptimised or sanitizer build say nothing "
          "about the program. Build with bash scripts/build.sh (a release build), or pass %s to "
          "run anyway.\n",
          kAnyBuild);
      std::fflush(stdout);
      return false;
    }
    std::printf(
        "WARNING: figures below come from an unoptimised or sanitizer build and are not "
        "comparable with release figures.\n");
  }
  std::fflush(stdout);
  benchmark::AddCustomContext("tavrin_build", tBenchBuildDescription());
  benchmark::Initialize(argc, argv);
  return true;
}

int tBenchMain(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figures above are not comparable.\n");
  return 0;
}
