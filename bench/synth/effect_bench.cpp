// Instrument effects: one 512-frame stereo block through one instance, as a share of the
// block's 11.61 ms of audio on one core (CPU time of the thread). The goal: ten slots of the
// heaviest type together under 5 % of one core ("ten_slots_%" against "goal_%").
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "synth/wleffect.hpp"
#include "synth/wlsynth.hpp"
#include "system/random.hpp"

namespace {

const char* const kNames[kWlEffectTypes + 1] = {"",        "distortion", "delay",   "chorus",
                                                "flanger", "reverb",     "formant", "equaliser"};

void BM_EffectBlock(benchmark::State& state) {
  const tU32 type = tU32(state.range(0));
  tWlSynth synth;
  synth.Init(7);
  tWlInstrument ins(&synth);
  for (tF32& p : ins.params) p = 0.5f;
  ins.params[87] = ins.params[88] = 0.3f;  // 300 ms echoes
  void* effect = tWlEffectCreate(type, synth);
  tF32 noise[2][kWlBlockFrames];
  tRandom random(3);
  for (auto& channel : noise)
    for (tF32& x : channel) x = random.NextFloat(-0.5f, 0.5f);
  tF32 left[kWlBlockFrames], right[kWlBlockFrames];
  tWlSetRenderFloatMode();
  const double start = tBenchThreadCpuSeconds();
  for (auto _ : state) {
    // Fresh input every block (about 0.1 us of the figure), so saturating types keep working.
    for (tU32 i = 0; i < kWlBlockFrames; i++) left[i] = noise[0][i], right[i] = noise[1][i];
    tWlEffectProcess(type, effect, synth, ins, left, right, kWlBlockFrames);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
  const double seconds = tBenchThreadCpuSeconds() - start;
  tWlEffectDestroy(type, effect);
  state.SetLabel(kNames[type]);
  // Share of one core: seconds per block over the block's seconds of audio, in percent.
  const double blockSeconds = double(kWlBlockFrames) / double(kWlSampleRate);
  const double share =
      state.iterations() ? seconds / double(state.iterations()) / blockSeconds * 100.0 : 0.0;
  state.counters["block_%"] = share;
  state.counters["ten_slots_%"] = share * 10.0;
  state.counters["goal_%"] = 5.0;
}

}  // namespace

BENCHMARK(BM_EffectBlock)->DenseRange(1, kWlEffectTypes)->Unit(benchmark::kMicrosecond);

TAVRIN_BENCHMARK_MAIN()
