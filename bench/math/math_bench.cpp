// Matrix product and point transform throughput of the math library beside the same loops
// written with Eigen (row-major matrices, row vectors), with the time ratios printed at the end.
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "math/math.hpp"
#include "system/random.hpp"

namespace {

constexpr int kMatrices = 1024;
constexpr int kPoints = 4096;

// Row-major storage matches the element order of the math library's matrices, so ToEigen can map
// their floats directly.
typedef Eigen::Matrix<float, 4, 4, Eigen::RowMajor> EigenMat4;

// The same seed yields the same matrices, which is how the two sides of a comparison get identical
// operands from separate calls.
std::vector<tMatrix4x4> RandomMatrices(tU32 seed) {
  tRandom r(seed);
  std::vector<tMatrix4x4> v(kMatrices);
  for (tMatrix4x4& m : v)
    for (tF32& e : m.m) e = r.NextFloat(-1, 1);
  return v;
}

std::vector<EigenMat4> ToEigen(const std::vector<tMatrix4x4>& src) {
  std::vector<EigenMat4> v(src.size());
  // The Map only views the 16 source floats; the assignment copies them, so the result does not
  // depend on src staying alive.
  for (size_t i = 0; i < src.size(); i++) v[i] = Eigen::Map<const EigenMat4>(src[i].m);
  return v;
}

void BM_Mat4Multiply_Tavrin(benchmark::State& state) {
  const std::vector<tMatrix4x4> a = RandomMatrices(1), b = RandomMatrices(2);
  std::vector<tMatrix4x4> out(kMatrices);
  for (auto _ : state) {
    for (int i = 0; i < kMatrices; i++) a[i].Multiply(b[i], out[i]);
    // Handing out the pointer and then clobbering memory makes the compiler treat the results as
    // read, so it cannot drop the products or move them out of the loop.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}

void BM_Mat4Multiply_Eigen(benchmark::State& state) {
  const std::vector<EigenMat4> a = ToEigen(RandomMatrices(1)), b = ToEigen(RandomMatrices(2));
  std::vector<EigenMat4> out(kMatrices);
  for (auto _ : state) {
    // noalias lets Eigen write straight into the destination without a temporary. That is valid
    // only because out shares no storage with a or b.
    for (int i = 0; i < kMatrices; i++) out[i].noalias() = a[i] * b[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kMatrices);
}

std::vector<tVector3> RandomPoints() {
  tRandom r(3);
  std::vector<tVector3> v(kPoints);
  for (tVector3& p : v) p.Set(r.NextFloat(-10, 10), r.NextFloat(-10, 10), r.NextFloat(-10, 10));
  return v;
}

void BM_Vec3Transform_Tavrin(benchmark::State& state) {
  const std::vector<tVector3> in = RandomPoints();
  std::vector<tVector3> out(kPoints);
  const tMatrix4x4 m = RandomMatrices(4)[0];
  for (auto _ : state) {
    for (int i = 0; i < kPoints; i++) out[i] = in[i] * m;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

void BM_Vec3Transform_Eigen(benchmark::State& state) {
  const std::vector<tVector3> src = RandomPoints();
  std::vector<Eigen::RowVector3f> in(kPoints), out(kPoints);
  for (int i = 0; i < kPoints; i++) in[i] = Eigen::RowVector3f(src[i].x, src[i].y, src[i].z);
  const EigenMat4 m = ToEigen(RandomMatrices(4))[0];
  // With row vectors a point maps to p * rot + trans, the translation sitting in row 3. The fourth
  // column takes no part. Both pieces are extracted before the loop, so their cost is not timed.
  const Eigen::Matrix3f rot = m.topLeftCorner<3, 3>();
  const Eigen::RowVector3f trans = m.row(3).head<3>();
  for (auto _ : state) {
    for (int i = 0; i < kPoints; i++) out[i].noalias() = in[i] * rot + trans;
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kPoints);
}

// main finds its pairs by the _Tavrin and _Eigen endings, so a renamed benchmark drops out of the
// ratio printout.
BENCHMARK(BM_Mat4Multiply_Tavrin);
BENCHMARK(BM_Mat4Multiply_Eigen);
BENCHMARK(BM_Vec3Transform_Tavrin);
BENCHMARK(BM_Vec3Transform_Eigen);

// Console output plus the CPU time of every run, to print ours against Eigen's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Keyed by the bare function name, which has no aggregate suffix, so the median lands on the
  // same key as the single runs and, being reported after them, replaces their value.
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark.
    for (const Run& r : runs)
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name == "median")
        times[r.run_name.function_name] = r.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  // Arguments still left after tBenchInit end the program with code 1 before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* name : {"BM_Mat4Multiply", "BM_Vec3Transform"}) {
    auto ours = reporter.times.find(std::string(name) + "_Tavrin");
    auto theirs = reporter.times.find(std::string(name) + "_Eigen");
    // A filter can leave either side unmeasured, and then no ratio is printed. These are times, so
    // below 1 means ours is faster: 12 ns against 10 ns prints 1.20.
    if (ours != reporter.times.end() && theirs != reporter.times.end() && theirs->second > 0)
      std::printf("%s: time ratio ours / Eigen = %.2f\n", name, ours->second / theirs->second);
  }
  benchmark::Shutdown();
  return 0;
}
