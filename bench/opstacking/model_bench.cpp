// Instancing: one execution per instance, 100,000 instances per update, per instance beside a
// bare exec call of a mid-sized exec function through the same slots (goal: at most 3 times).
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/opstacking/bench_box.hpp"
#include "bench/support/bench_exec.hpp"
#include "bench/support/bench_support.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/modelops.hpp"

namespace {

constexpr tI32 kInstances = 100000;
constexpr double kGoalRatio = 3.0;

tBoxRenderable g_part;

// Each run adds a single entry pointing at the shared g_part, so the entry count of the Instancing
// result tells how many times its input was executed.
void SourceExec(tIOpResult** result) {
  tModelOpResult::GetOrCreate(result)->AddRenderable(&g_part, tMatrix4x4());
}

tOpDescriptor MakeSourceDescriptor() {
  tOpDescriptor d{};
  d.typeId = 251;
  d.outputType = tOpResultType::Model;
  std::strcpy(d.name, "BenchSource");
  std::strcpy(d.opClass, "Model");
  d.execFunc = tOpExecAddress<&SourceExec>();
  return d;
}
const tOpDescriptor g_sourceDescriptor = MakeSourceDescriptor();
const tOpDescriptor g_benchDescriptor = MakeBenchExecDescriptor();

tOp* PlaceOp(tOpPage* page, const tOpDescriptor* d, tI32 x, tI32 y) {
  tOp* op = new tOp(d);
  op->pos = tPoint(x, y);
  op->size = tPoint(4, 1);
  op->page = page;
  // SearchId gives the complement of the insertion index for an id not yet on the page, so ~ turns
  // -3 into slot 2 and the ops stay ordered by id.
  page->ops.Insert(tU32(~page->SearchId(op->id)), op);
  return op;
}

void BM_InstancingBesideBareExec(benchmark::State& state) {
  tDemoDoc::Create();
  tOpPage* page = g_demoDoc->AddPage();
  PlaceOp(page, &g_sourceDescriptor, 0, 0);
  tOp* inst = page->AddOp("Model", "Instancing", tPoint(0, 1), tPoint(0, 0));
  // The source covers x 0 to 3 in row 0 with Instancing right below it; at x 20 this operator
  // stays clear of that stack and is timed alone.
  tOp* bare = PlaceOp(page, &g_benchDescriptor, 20, 0);
  g_demoDoc->ConnectPages();
  // The parameter is found by name, so its position in the descriptor does not matter; if none
  // matches, the entry count check after the loop reports it.
  for (tU32 i = 0; i < inst->paramCount; i++) {
    if (!std::strcmp(inst->GetParamDescriptor(i).name, "NumInstances"))
      *inst->GetIntBase(i) = kInstances;
  }
  // One untimed run of both sides keeps first-time setup out of the figures.
  inst->SetChanged(true);
  inst->Process(0.0f, nullptr, nullptr);
  bare->Execute();
  double instancingSeconds = 0, bareSeconds = 0;
  for (auto _ : state) {
    inst->SetChanged(true);
    double t0 = tBenchThreadCpuSeconds();
    inst->Process(0.0f, nullptr, nullptr);
    double t1 = tBenchThreadCpuSeconds();
    for (tI32 i = 0; i < kInstances; i++) bare->Execute();
    double t2 = tBenchThreadCpuSeconds();
    instancingSeconds += t1 - t0;
    bareSeconds += t2 - t1;
  }
  const tModelOpResult* r = static_cast<const tModelOpResult*>(inst->result);
  if (!r || r->entries.count != tU32(kInstances)) state.SkipWithError("instances missing");
  // Both sides ran kInstances times per iteration, so they share one divisor: 5 iterations give
  // 500,000, and 0.5 s in total is 1 us each.
  const double n = double(state.iterations()) * kInstances;
  const double perInstance = instancingSeconds * 1e6 / n, perExec = bareSeconds * 1e6 / n;
  state.counters["instances"] = kInstances;
  state.counters["us_per_instance"] = perInstance;
  state.counters["us_per_bare_exec"] = perExec;
  state.counters["ratio"] = perInstance / perExec;
  state.counters["goal_ratio"] = kGoalRatio;
  // The result read above is reached through an operator of this document, so the document goes
  // last.
  tDemoDoc::Destroy();
}
BENCHMARK(BM_InstancingBesideBareExec)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
