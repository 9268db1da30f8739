// Script machine speed against the same expression written in C++, and compile time of a
// 1,000-line script. The figure to watch is the machine/native ratio against its goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "opstacking/scriptcompiler.hpp"
#include "opstacking/scriptvm.hpp"

namespace {

// Ten statements of ten instructions each: pushs r, pushs a, muls, pushs b, pushs c, muls,
// adds, pushs d, subs, pops r.
std::string HundredInstructionScript() {
  std::string s = "scalar r, a, b, c, d; ";
  for (int i = 0; i < 10; i++) s += "r = r * a + b * c - d;\n";
  return s;
}

bool CompileLocalsOnly(const std::string& source, tCompiledScript& script) {
  tArray<tScriptSymbolDef> defs;
  tScriptAppendPredefinedSymbols(defs);
  tScriptCompiler compiler;
  return compiler.Compile(source.c_str(), script, defs);
}

tU32 InstructionCount(const tCompiledScript& script) {
  tString listing = tScriptCompiler::GetAssemblerText(script.code);
  tU32 lines = 0;
  for (tU32 i = 0; i < listing.Length(); i++) lines += listing[i] == '\n';
  return lines;
}

// The machine and C++ alternate in rounds, so that a load change on the shared machine hits
// both sides; the ratio reported is the median of the rounds' ratios.
constexpr int kRounds = 11;
constexpr int kRunsPerRound = 100000;
constexpr double kGoalRatio = 10.0;  // the machine at most this many times slower than C++
double g_medianRatio = 0;

template <class F>
double Seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_ScriptVmVersusNative(benchmark::State& state) {
  tCompiledScript script;
  if (!CompileLocalsOnly(HundredInstructionScript(), script)) {
    state.SkipWithError(script.errors.c_str());
    return;
  }
  const tU32 instructions = InstructionCount(script);
  if (instructions != 100) {
    state.SkipWithError("the script is not 100 instructions long");
    return;
  }
  const tF32 inputs[5] = {0.0f, 0.5f, 0.25f, 2.0f, 0.1f};
  double vmSeconds = 0, nativeSeconds = 0;
  std::vector<double> ratios;
  bool agree = true;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; round++) {
      tScriptVm sizer;
      sizer.Run(script);  // sizes the locals
      for (int i = 0; i < 5; i++) script.locals[i] = inputs[i];
      double vm = Seconds([&] {
        for (int run = 0; run < kRunsPerRound; run++) {
          tScriptVm machine;
          machine.Run(script);
        }
      });
      tF32 r = inputs[0], a = inputs[1], b = inputs[2], c = inputs[3], d = inputs[4];
      double native = Seconds([&] {
        for (int run = 0; run < kRunsPerRound; run++) {
          benchmark::DoNotOptimize(a);
          benchmark::DoNotOptimize(b);
          benchmark::DoNotOptimize(c);
          benchmark::DoNotOptimize(d);
          for (int i = 0; i < 10; i++) r = r * a + b * c - d;
          benchmark::DoNotOptimize(r);
        }
      });
      if (script.locals[0] != r) agree = false;
      vmSeconds += vm;
      nativeSeconds += native;
      ratios.push_back(vm / native);
    }
  }
  if (!agree) state.SkipWithError("the machine and C++ disagree");
  std::sort(ratios.begin(), ratios.end());
  g_medianRatio = ratios[ratios.size() / 2];
  const double executed = double(state.iterations()) * kRounds * kRunsPerRound * instructions;
  state.counters["vm_ns_per_instruction"] = vmSeconds * 1e9 / executed;
  state.counters["native_ns_per_instruction"] = nativeSeconds * 1e9 / executed;
  state.counters["vm_over_native"] = g_medianRatio;
  state.counters["goal_vm_over_native"] = kGoalRatio;
}
BENCHMARK(BM_ScriptVmVersusNative)->Iterations(1)->Unit(benchmark::kMillisecond);

// A 1,000-line script touching every kind of statement the editor sees.
std::string ThousandLineScript() {
  std::string s = "scalar a, b, c; vector v, w;\n";
  const char* lines[] = {
      "a = a * 0.5 + sin(time) * b - c;",
      "v = [a, b, c, 1] * w - [1, 2, 3, 4] / v;",
      "b = max(min(a, 1), 0) + mod(time, 2.5) // keep it in range\n;",
      "w.y = atan2(v.x, v.z) + pow(a, 2) - sqrt(abs(b));",
      "c = step(0.5, random(instance)) * -a;",
  };
  for (int i = 1; i < 1000; i++) s += std::string(lines[i % 5]) + "\n";
  return s;
}

void BM_ScriptCompileThousandLines(benchmark::State& state) {
  const std::string text = ThousandLineScript();
  const tString source(text.c_str());
  tArray<tScriptSymbolDef> defs;
  tScriptAppendPredefinedSymbols(defs);
  tCompiledScript script;
  for (auto _ : state) {
    tScriptCompiler compiler;
    if (!compiler.Compile(source, script, defs)) {
      state.SkipWithError(script.errors.c_str());
      break;
    }
    benchmark::DoNotOptimize(script.code.Data());
  }
  state.counters["lines"] = 1000;
  state.counters["code_bytes"] = script.code.count;
}
BENCHMARK(BM_ScriptCompileThousandLines)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_medianRatio > 0)
    std::printf("\nscript machine / C++ on the same expression: %.2fx (goal: at most %.0fx) %s\n",
                g_medianRatio, kGoalRatio, g_medianRatio <= kGoalRatio ? "within" : "MISSED");
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figures above are not comparable.\n");
  return 0;
}
