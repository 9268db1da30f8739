// Evaluations per second of a six-channel path with 1,000 cubic keys per channel, evaluated
// directly and looked up through the sampled table.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/support/bench_support.hpp"
#include "engine/path.hpp"
#include "system/random.hpp"

namespace {

// Times direct evaluation of a path, lookup in its sampled table, and the making of that table.
// Fixed seeds give each benchmark the same keys, and the first two the same times, so their rates
// compare directly; the third counts table rows instead.
constexpr tU32 kKeys = 1000;
constexpr int kTimes = 4096;

void BuildPath(tPath& p) {
  tRandom r(17);
  // Fills channels up to kMaxChannels, whatever count the path was constructed with, with keys at
  // 0 to 999.
  for (tU32 c = 0; c < tPath::kMaxChannels; c++)
    for (tU32 k = 0; k < kKeys; k++) p.channels[c].AddKey(tF32(k), r.NextFloat(-1, 1), tPATH_CUBIC);
}

std::vector<tF32> RandomTimes() {
  tRandom r(5);
  std::vector<tF32> t(kTimes);
  // The range is -10 to 1500 and the last key is at 999, so about a third of the times fall beyond
  // it.
  for (tF32& x : t) x = r.NextFloat(-10, tF32(kKeys) * 1.5f);  // before, inside and looping
  return t;
}

void BM_PathEvaluate(benchmark::State& state) {
  tPath p(6);
  BuildPath(p);
  const std::vector<tF32> times = RandomTimes();
  tF32 out[6];
  for (auto _ : state) {
    for (tF32 t : times) {
      p.Evaluate(t, out);
      benchmark::DoNotOptimize(out);
    }
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}

void BM_PathSamplerLookup(benchmark::State& state) {
  tPath p(6);
  BuildPath(p);
  tPathSampler sampler;
  // Sampled before the loop, so the lookup rate leaves out the table's cost.
  sampler.Sample(p, 60);
  const std::vector<tF32> times = RandomTimes();
  for (auto _ : state) {
    for (tF32 t : times) benchmark::DoNotOptimize(sampler.Lookup(t));
  }
  state.SetItemsProcessed(state.iterations() * kTimes);
}

void BM_PathSample(benchmark::State& state) {
  tPath p(6);
  BuildPath(p);
  tPathSampler sampler;
  for (auto _ : state) {
    sampler.Sample(p, 60);
    benchmark::DoNotOptimize(sampler.rows.Data());
  }
  state.SetItemsProcessed(state.iterations() * sampler.rows.count);
}

BENCHMARK(BM_PathEvaluate);
BENCHMARK(BM_PathSamplerLookup);
BENCHMARK(BM_PathSample);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
