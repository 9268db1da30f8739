// Building-grammar speed: time per evaluated postfix token beside the same arithmetic in C++
// (the goal is within 10 times), and insertion plus occlusion query per shape on a tree of
// 10^5 shapes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "system/random.hpp"

namespace {

constexpr int kGroups = 10;  // each 'a*b+c*d-e' on five parameters of its own

// Group g takes p(5g) to p(5g+4): g = 1 adds "+p5*p6+p7*p8-p9". The plus is written only between
// groups, so the text never starts with a sign.
std::string ExpressionText() {
  std::string s;
  for (int g = 0; g < kGroups; g++) {
    auto p = [&](int i) { return "p" + std::to_string(g * 5 + i); };
    s += (g ? "+" : "") + p(0) + "*" + p(1) + "+" + p(2) + "*" + p(3) + "-" + p(4);
  }
  return s;
}

void BM_ExpressionVersusNative(benchmark::State& state) {
  tBuildingGrammar grammar;
  grammar.Compile("", nullptr, 0);
  CgaTextParts params;
  CgaShape shape;
  tRandom r(3);
  // Names and arguments are appended in step, so argument i holds the value of "p<i>". The native
  // loop relies on this order when it reads five arguments per group by position.
  for (int i = 0; i < kGroups * 5; i++) {
    CgaTextPart* p = params.Append();
    std::snprintf(p->text, sizeof p->text, "p%d", i);
    CgaShapeArg* a = shape.arguments.Append();
    // Values within 2 of zero keep a group within 4 + 4 + 2 = 10 and the whole sum within 100,
    // which gives the absolute tolerance of the final comparison its meaning.
    a->value = r.NextFloat(-2, 2);
    a->name[0] = 0;
  }
  CgaExpression e;
  try {
    e.Compile(ExpressionText().c_str(), grammar, params);
  } catch (const CgaCompileFault& f) {
    state.SkipWithError(f.message);
    return;
  }
  // This count divides the times of both sides, so the native figure is also per grammar token,
  // not per C++ operation.
  const tU32 tokens = e.tokens.count;
  // Short rounds, alternating, and the fastest round of each side: the machine is shared, and
  // the minimum is what the code costs when nothing else interferes.
  constexpr int kRounds = 25, kRuns = 20000;
  // Start values far above any real round, so the first round replaces them.
  double grammarSeconds = 1e9, nativeSeconds = 1e9;
  tF32 grammarResult = 0, nativeResult = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; round++) {
      auto t0 = std::chrono::steady_clock::now();
      for (int run = 0; run < kRuns; run++) {
        benchmark::DoNotOptimize(shape.arguments.data);
        grammarResult = e.Evaluate(grammar, shape.scope, &shape);
        benchmark::DoNotOptimize(grammarResult);
      }
      const double g = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (g < grammarSeconds) grammarSeconds = g;

      t0 = std::chrono::steady_clock::now();
      for (int run = 0; run < kRuns; run++) {
        benchmark::DoNotOptimize(shape.arguments.data);
        // The inputs never change between runs. Without this barrier the compiler could read them
        // once and move the inlined arithmetic out of the loop, leaving nothing to time.
        benchmark::ClobberMemory();
        const CgaShapeArg* a = shape.arguments.Data();
        tF32 sum = 0;
        for (int g = 0; g < kGroups; g++) {
          const CgaShapeArg* v = a + g * 5;
          const tF32 group = v[0].value * v[1].value + v[2].value * v[3].value - v[4].value;
          // The first group is assigned, not added to 0, so C++ does the same nine joining
          // additions as the text.
          sum = g ? sum + group : group;
        }
        nativeResult = sum;
        benchmark::DoNotOptimize(nativeResult);
      }
      const double n = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      if (n < nativeSeconds) nativeSeconds = n;
    }
  }
  // C++ adds finished groups while the text has no parentheses, so the last bits may differ. Near
  // 100 neighbouring floats are about 7.6e-6 apart, which leaves 1e-4 room for several such
  // roundings.
  if (std::fabs(grammarResult - nativeResult) > 1e-4f)
    state.SkipWithError("the grammar and C++ disagree");
  // Tokens of one round, because the kept times are those of a single round. With 100 tokens that
  // is 2,000,000, and a round of 0.01 s gives 5 ns per token.
  const double evaluated = double(kRuns) * tokens;
  state.counters["tokens"] = tokens;
  state.counters["grammar_ns_per_token"] = grammarSeconds * 1e9 / evaluated;
  state.counters["native_ns_per_token"] = nativeSeconds * 1e9 / evaluated;
  state.counters["grammar_over_native"] = grammarSeconds / nativeSeconds;
  state.counters["goal_ratio"] = 10;
}
// One iteration is enough, as the rounds inside it do the repeating.
BENCHMARK(BM_ExpressionVersusNative)->Iterations(1)->Unit(benchmark::kMillisecond);

// Boxes of a city block's buildings: a 1 km square, up to 60 m high, some turned.
std::vector<CgaShape*> CityShapes(tU32 n) {
  std::vector<CgaShape*> shapes;
  tRandom r(11);
  for (tU32 i = 0; i < n; i++) {
    CgaShape* s = new CgaShape;
    s->scope = CgaScope::FromBox(
        tVector3(r.NextFloat(0.5f, 8), r.NextFloat(0.5f, 6), r.NextFloat(0.5f, 8)),
        tVector3(r.NextFloat(-500, 500), r.NextFloat(0, 60), r.NextFloat(-500, 500)));
    // Shapes 0, 4, 8 and so on are turned about the vertical. The two new axes stay unit length
    // and perpendicular: a quarter turn gives X = (0, 0, -1) and Z = (1, 0, 0).
    if (i % 4 == 0) {
      const tF32 a = r.NextFloat(0, 6.2831853f);
      s->scope.axisX = tVector3(std::cos(a), 0, -std::sin(a));
      s->scope.axisZ = tVector3(std::sin(a), 0, std::cos(a));
      // The axes were written directly, so the centre has to be brought up to date afterwards.
      s->scope.UpdateCentre();
    }
    shapes.push_back(s);
  }
  return shapes;
}

void BM_OcclusionInsertAndQuery(benchmark::State& state) {
  const tU32 n = tU32(state.range(0));
  std::vector<CgaShape*> shapes = CityShapes(n);
  CgaOcclusionTree tree;
  double insertSeconds = 0, querySeconds = 0;
  tU32 occluded = 0;
  for (auto _ : state) {
    // Each iteration inserts the same shapes again, so the tree is emptied first, outside both
    // timed spans.
    tree.Reset();
    auto t0 = std::chrono::steady_clock::now();
    for (CgaShape* s : shapes) tree.Insert(s);
    insertSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    t0 = std::chrono::steady_clock::now();
    occluded = 0;
    // Queries start only after the last insertion, so each one meets the full tree. Summing the
    // results into a reported counter also keeps the calls from being dropped.
    for (CgaShape* s : shapes) occluded += tree.root->Query(s, false, true) == 0;
    querySeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Both times add up over all iterations: 2 iterations of 100,000 shapes make 200,000, so 0.4 s
  // of insertion reads as 2 us per shape.
  const double per = double(state.iterations()) * n;
  state.counters["insert_us_per_shape"] = insertSeconds * 1e6 / per;
  state.counters["query_us_per_shape"] = querySeconds * 1e6 / per;
  state.counters["insert_plus_query_us"] = (insertSeconds + querySeconds) * 1e6 / per;
  state.counters["nodes"] = tree.nodeCount;
  state.counters["occluded"] = occluded;
  for (CgaShape* s : shapes) delete s;
}
BENCHMARK(BM_OcclusionInsertAndQuery)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
