// Instrument rendering speed as a real-time factor: seconds of audio per block (512 frames at
// 44,100 Hz, 11.61 ms) divided by the time one block takes, on one core. The patch runs ten
// unison pairs, band-limited noise, all four voice filters and both LFOs and envelopes
// through the modulation slots; the "x_realtime" column is the figure, "goal_x_realtime" the goal
// at 16 voices.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "bench/support/bench_support.hpp"
#include "synth/wlsynth.hpp"

namespace {

void HeavyPatch(tF32* p) {
  for (tU32 i = 0; i < kWlParamCount; i++) p[i] = 0.5f;
  p[12] = 1.0f;                            // 16 voices
  p[14] = 1.0f;                            // ten unison pairs
  p[15] = 0.3f;                            // unison spread
  p[17] = 0.3f;                            // noise
  p[19] = 0.3f;                            // noise band limit on: two more filters
  p[20] = p[23] = p[106] = p[109] = 1.0f;  // low-pass, high-pass, band-pass, notch
  p[28] = 0.8f;                            // sustain: held notes keep sounding
  for (tU32 j = 0; j < 8; j++) {
    p[44 + 3 * j] = tF32(1 + j % 4) / 14.0f;  // LFO 1, LFO 2, envelope 1, envelope 2
    p[45 + 3 * j] = 0.5f;                     // amount 1
    p[46 + 3 * j] = tF32(1 + 2 * j) / 39.0f;  // spectrum, volume, pitch, filters ...
  }
  for (tU32 i = 74; i < 84; i++) p[i] = 0.0f;  // no effects: voices only
}

void BM_RenderInstrument(benchmark::State& state) {
  const tU32 voices = tU32(state.range(0));
  std::unique_ptr<tWlSynth> synth(new tWlSynth);
  synth->Init(2024);
  std::unique_ptr<tWlInstrument> ins(new tWlInstrument(synth.get()));
  ins->Reset();
  HeavyPatch(ins->params);
  for (tU32 v = 0; v < voices; v++) ins->NoteOn(36 + 3 * v, 100);
  tF32 left[kWlBlockFrames], right[kWlBlockFrames];
  // Past the attack, so every voice sounds at its sustained level.
  for (int b = 0; b < 50; b++) synth->RenderInstrument(ins.get(), left, right);
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (tU32 i = 0; i < kWlBlockFrames; i++) left[i] = right[i] = 0.0f;
    synth->RenderInstrument(ins.get(), left, right);
    benchmark::DoNotOptimize(left);
    benchmark::DoNotOptimize(right);
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  tU32 sounding = 0;
  for (const tWlVoice& v : ins->voices) sounding += v.active || v.sounding;
  state.counters["voices"] = sounding;
  // Seconds of audio rendered per second of rendering: times faster than real time.
  const double audio = double(state.iterations()) * kWlBlockFrames / kWlSampleRate;
  state.counters["x_realtime"] = seconds > 0 ? audio / seconds : 0.0;
  // The goal per core: a full instrument of 16 voices at least 50 times faster than real time.
  if (voices == 16) state.counters["goal_x_realtime"] = 50;
}

}  // namespace

BENCHMARK(BM_RenderInstrument)->Arg(1)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

TAVRIN_BENCHMARK_MAIN()
