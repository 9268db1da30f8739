// ConnectPages over documents of 20 pages whose operators stand in stacks 50 deep, one in ten
// carrying a link to an operator higher up on any page: time per call and per operator from
// 1,000 to 40,000 operators, with the fitted growth (linear would keep us_per_op flat).
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "opstacking/demodoc.hpp"
#include "system/random.hpp"

namespace {

constexpr tI32 kPages = 20;
constexpr tI32 kDepth = 50;

tU32 FindLinkParam(const tOp* op) {
  for (tU32 i = 0; i < op->paramCount; i++) {
    if (op->descriptor->params[i].type == tParamType::Link) return i;
  }
  return 0;
}

// Builds the document into g_demoDoc. Links point only to rows above their operator, so the
// graph has no cycle and every operator validates in full.
void BuildDocument(tI32 opCount) {
  tDemoDoc::Create();
  tI32 stacksPerPage = opCount / (kPages * kDepth);
  tRandom rnd(7);
  struct Placed {
    tOp* op;
    tI32 row;
  };
  tArray<Placed> placed;
  for (tI32 p = 0; p < kPages; p++) {
    tOpPage* page = g_demoDoc->AddPage();
    for (tI32 s = 0; s < stacksPerPage; s++) {
      for (tI32 row = 0; row < kDepth; row++) {
        const char* name = row == 0 ? "Cube" : row % 10 == 5 ? "Multiply" : "Transform";
        tOp* op = page->AddOp("Mesh", name, tPoint(s * 4, row), tPoint(4, 1));
        placed.Append(Placed{op, row});
      }
    }
  }
  for (const Placed& p : placed) {
    if (p.row % 10 != 5) continue;
    for (;;) {
      const Placed& target = placed[rnd.NextInt(0, placed.count - 1)];
      if (target.row >= p.row) continue;
      p.op->SetLink(FindLinkParam(p.op), target.op->id);
      break;
    }
  }
}

void BM_ConnectPages(benchmark::State& state) {
  BuildDocument(tI32(state.range(0)));
  g_demoDoc->ConnectPages();
  double start = tBenchThreadCpuSeconds();
  for (auto _ : state) {
    g_demoDoc->ConnectPages();
    benchmark::ClobberMemory();
  }
  // Thread CPU time: the figure that waiting on a busy machine does not inflate.
  double us = (tBenchThreadCpuSeconds() - start) * 1e6 / double(state.iterations());
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  state.counters["operators"] = double(g_demoDoc->GetOpCount());
  state.counters["us_per_op"] = us / double(g_demoDoc->GetOpCount());
  tDemoDoc::Destroy();
}
BENCHMARK(BM_ConnectPages)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Arg(40000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

// The same after moving one stack's top sideways and back, so that pass 1 finds changed
// inputs and pass 5 marks the stack below changed again.
void BM_ConnectPagesAfterMove(benchmark::State& state) {
  BuildDocument(tI32(state.range(0)));
  g_demoDoc->ConnectPages();
  tOpPage* page = g_demoDoc->pages[0];
  tOp* top = page->GetOpAt(tPoint(0, 0));
  tArray<tOp*> group;
  group.Append(top);
  tI32 dx = 100;
  for (auto _ : state) {
    page->MoveOps(group, tPoint(dx, 0));
    dx = -dx;
    g_demoDoc->ConnectPages();
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  tDemoDoc::Destroy();
}
BENCHMARK(BM_ConnectPagesAfterMove)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
