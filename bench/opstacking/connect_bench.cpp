// ConnectPages over documents of 20 pages whose operators stand in stacks 50 deep, one in ten
// carrying a link to an operator higher up on any page: time per call and per operator from
// 1,000 to 40,000 operators, with the fitted growth (linear would keep us_per_op flat), and the
// time of 40x the operators against that of the smallest document beside the goal.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

#include "bench/support/bench_support.hpp"
#include "opstacking/demodoc.hpp"
#include "system/random.hpp"

namespace {

constexpr tI32 kPages = 20;
constexpr tI32 kDepth = 50;

// Microseconds per operator of BM_ConnectPages by operator count.
std::map<tI64, double>& PerOp() {
  static std::map<tI64, double> m;
  return m;
}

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
  PerOp()[state.range(0)] = us / double(g_demoDoc->GetOpCount());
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

int main(int argc, char** argv) {
  int code = tBenchMain(argc, argv);
  const std::map<tI64, double>& m = PerOp();
  if (code == 0 && m.count(1000) && m.count(40000)) {
    double perOp = m.at(40000) / m.at(1000);
    std::printf(
        "\nConnectPages: %.3f us per operator at 1,000, %.3f at 40,000: 40x the operators cost "
        "%.0fx the time (goal: at most 60x; linear 40x)\n",
        m.at(1000), m.at(40000), 40.0 * perOp);
  }
  return code;
}
