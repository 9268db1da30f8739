// Processing cost per frame when nothing changed (1,000 operators, goal below 20 us), and the
// exec call against a direct call of the same function.
#include <benchmark/benchmark.h>

#include "bench/support/bench_exec.hpp"
#include "bench/support/bench_support.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/opexec.hpp"

namespace {

const tOpDescriptor g_benchDescriptor = MakeBenchExecDescriptor();

// A document of count operators on one page, op i using ops 2i+1 and 2i+2 (a binary tree), all
// processed once, so that an update of op 0 finds everything up to date.
tOp* MakeTree(tU32 count) {
  tDemoDoc::Create();
  tOpPage* page = g_demoDoc->AddPage();
  tArray<tOp*> ops;
  for (tU32 i = 0; i < count; i++) {
    tOp* op = new tOp(&g_benchDescriptor);
    op->page = page;
    page->ops.Insert(tU32(~page->SearchId(op->id)), op);
    ops.Append(op);
  }
  for (tU32 i = 0; i < count; i++) {
    for (tU32 c = 2 * i + 1; c <= 2 * i + 2 && c < count; c++) {
      ops[i]->inputs.Append(ops[c]);
      ops[i]->stackedInputs.Append(ops[c]);
      ops[c]->outputs.Append(ops[i]);
      ops[c]->stackedOutputs.Append(ops[i]);
    }
  }
  ops[0]->Process(0.0f, nullptr, nullptr);
  return ops[0];
}

// The goal for one update of 1,000 unchanged operators, in microseconds.
constexpr double kUnchangedUpdateGoalUs = 20.0;

void BM_UpdateOfUnchangedDocument(benchmark::State& state) {
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 1u << 30);
  tOp* root = MakeTree(1000);
  double start = tBenchThreadCpuSeconds();
  for (auto _ : state) {
    tI32 answer = root->Process(1.0f, nullptr, nullptr);
    if (answer != 2) state.SkipWithError("the document was not up to date");
    benchmark::DoNotOptimize(answer);
  }
  // Thread CPU time: the figure that waiting on a busy machine does not inflate.
  double us = (tBenchThreadCpuSeconds() - start) * 1e6 / double(state.iterations());
  state.counters["ops"] = 1000;
  state.counters["us_per_update"] = us;
  state.counters["goal_us"] = kUnchangedUpdateGoalUs;
  state.counters["of_goal"] = us / kUnchangedUpdateGoalUs;
  tDemoDoc::Destroy();
  tOpBudget::FreeAll();
}
BENCHMARK(BM_UpdateOfUnchangedDocument)->Unit(benchmark::kMicrosecond);

// Execute: slots from the descriptor and the call through the cached interface.
void BM_ExecuteThroughSlots(benchmark::State& state) {
  tOp* root = MakeTree(3);
  for (auto _ : state) root->Execute();
  benchmark::DoNotOptimize(root->result);
  tDemoDoc::Destroy();
}
BENCHMARK(BM_ExecuteThroughSlots);

// The same function called directly with the same values.
void BM_DirectCall(benchmark::State& state) {
  tOp* root = MakeTree(3);
  tIOpResult* in0 = root->stackedInputs[0]->result;
  for (auto _ : state) {
    BenchExec(&root->result, tVector2(root->floatAnim[0], root->floatAnim[1]), &root->floatAnim[2],
              root->floatAnim[5], root->intAnim[0], root->intAnim[1], tU32(root->intAnim[2]),
              root->GetString(6), 2, in0);
    benchmark::ClobberMemory();
  }
  tDemoDoc::Destroy();
}
BENCHMARK(BM_DirectCall);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
