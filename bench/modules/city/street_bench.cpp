// Street network speed: growth at Radius 128, 512, 2000 and 10000 on fixed maps (time, edges,
// the plain whole-list scan beside the edge grid, and the fitted exponent of time over edges),
// then pruning, geometry and blocks of the Radius 2000 city. Goal: Radius 2000 grows in under
// 1 s, as the City operator runs it after every parameter change.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>

#include "bench/support/bench_support.hpp"
#include "modules/city/streetgen/streetgen.hpp"
#include "system/random.hpp"

namespace {

// 256 x 256 maps: population falling off from the centre with some grain, and ground with
// two lakes (bytes at or below the water level 16).
void SetMaps(tStreetGenerator& g) {
  const tU32 n = 256;
  tArray<tU32> people, ground;
  for (tU32 y = 0; y < n; y++) {
    for (tU32 x = 0; x < n; x++) {
      const float dx = float(x) - 128, dy = float(y) - 128;
      const float r = std::sqrt(dx * dx + dy * dy) / 128;
      const tU32 grain = tHashInt(x * 977 + y * 131) & 31;
      const float p = 255 * (1 - r) + float(grain);
      people.Append(0xFF000000u | tU32(p < 0 ? 0 : p > 255 ? 255 : p));
      const float l1 = (float(x) - 60) * (float(x) - 60) + (float(y) - 180) * (float(y) - 180);
      const float l2 = (float(x) - 200) * (float(x) - 200) + (float(y) - 70) * (float(y) - 70);
      ground.Append(0xFF000000u | (l1 < 400 || l2 < 250 ? 8u : 40u + (tHashInt(x + y * n) & 63)));
    }
  }
  g.SetHeightMap(ground, n, n, 100);
  g.SetPopulationMap(people, n, n);
}

// A grown network; seconds receives the growth's own time (maps and set-up excluded).
tStreetGenerator* Grown(tI32 radius, bool indexed, double* seconds = nullptr) {
  const tF32 side = 2.0f * tF32(radius);
  tStreetGenerator* g =
      tStreetGenerator::Create(0, tVector2(side, side), 6, 6, 100, 0.1f, 3, 0.5f, 0.9f, 16);
  g->InitStreetTypes();
  g->useIndex = indexed;
  SetMaps(*g);
  g->Start(tVector2(0, 0), tVector2(0, 100));
  const auto t0 = std::chrono::steady_clock::now();
  tGrowStreetNetwork(*g, 0);
  if (seconds) *seconds = tBenchSecondsSince(t0);
  return g;
}

struct Figure {
  double seconds = 0;
  double edges = 0;
};
std::map<tI32, Figure> g_growth;

void BM_Growth(benchmark::State& state) {
  const tI32 radius = tI32(state.range(0));
  const bool reference = state.range(1) != 0;
  double total = 0;
  tU32 edges = 0;
  for (auto _ : state) {
    double s = 0;
    tStreetGenerator* g = Grown(radius, !reference, &s);
    total += s;
    edges = g->edges.count;
    delete g;
  }
  const double s = total / double(state.iterations());
  state.counters["edges"] = edges;
  state.counters["growth_ms"] = s * 1e3;
  if (radius == 2000) state.counters["goal_ms"] = 1000;
  if (radius == 10000) state.counters["edge_budget"] = tStreetGenerator::kEdgeBudget;
  if (!reference) g_growth[radius] = Figure{s, double(edges)};
}

// log(time ratio) / log(edge ratio) between successive radii of the indexed growth.
void BM_FittedExponent(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(g_growth.size());
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  int n = 0;
  for (const auto& f : g_growth) {
    if (f.second.edges < 2 || f.second.seconds <= 0) continue;
    const double x = std::log(f.second.edges), y = std::log(f.second.seconds);
    sx += x, sy += y, sxx += x * x, sxy += x * y, n++;
  }
  if (n >= 2)
    state.counters["time_over_edges_exponent"] = (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// What follows growth in the City operator: node collection, pruning, junction geometry,
// cross-sections and blocks.
void BM_GeometryAndBlocks(benchmark::State& state) {
  double collect = 0, geometry = 0, blocks = 0;
  tU32 count = 0, edges = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tStreetGenerator* g = Grown(2000, true);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    g->CollectNodes();
    g->RemoveDeadEnds();
    collect += tBenchSecondsSince(t0);
    t0 = std::chrono::steady_clock::now();
    g->BuildGeometry();
    geometry += tBenchSecondsSince(t0);
    t0 = std::chrono::steady_clock::now();
    g->ExtractBlocks();
    blocks += tBenchSecondsSince(t0);
    count = g->blocks.count;
    edges = g->edges.count;
    state.PauseTiming();
    delete g;
    state.ResumeTiming();
  }
  const double n = double(state.iterations());
  state.counters["edges_after_pruning"] = edges;
  state.counters["blocks"] = count;
  state.counters["prune_ms"] = collect / n * 1e3;
  state.counters["geometry_ms"] = geometry / n * 1e3;
  state.counters["blocks_ms"] = blocks / n * 1e3;
}

BENCHMARK(BM_Growth)
    ->ArgNames({"radius", "plain_scan"})
    ->Args({128, 0})
    ->Args({512, 0})
    ->Args({2000, 0})
    ->Args({10000, 0})
    ->Args({128, 1})
    ->Args({512, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FittedExponent)->Iterations(1);
BENCHMARK(BM_GeometryAndBlocks)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
