// Song player and audio output figures.
// - BM_RenderBlock: one tWlPlayer::RenderBlock of a 32-instrument song (each instrument two
//   held notes through three unison pairs and the low-pass filter, every third one with a
//   delay and every third with a reverb), as a real-time factor: seconds of audio per block
//   (11.61 ms) over the time a block takes; the "x_realtime" column is the figure.
// - BM_OutputCpu: the CPU the whole process uses (output thread and SDL's audio thread) while
//   the output runs for two seconds with no player ("idle") and with the 32-instrument song
//   playing, in percent of one core ("cpu_percent"). Runs on SDL_AUDIODRIVER (dummy when
//   unset), which pulls blocks in real time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "synth/wldxthread.hpp"
#include "tests/support/song_writer.hpp"

namespace {

std::vector<uint8_t> Song32() {
  tTestSong song;
  song.bpm = 125;
  for (int k = 0; k < 32; k++) {
    tTestInstrument ins = ToneInstrument();
    ins.params[kWlParamPolyphony] = 20;  // four voices
    ins.params[kWlPatchUnisonPairs] = 25;
    ins.params[kWlPatchSpread] = 30;
    ins.params[kWlPatchLowPassOn] = 100;
    ins.params[kWlPatchLowPassCutoff] = 60;
    ins.params[tWlPatchEffectType(0)] = k % 3 == 1 ? 20 : (k % 3 == 2 ? 50 : 0);  // delay, reverb
    ins.params[87] = ins.params[88] = 20;                                         // delay times
    ins.params[89] = 40;
    ins.events = {{0, uint8_t(36 + k), 100}, {0, uint8_t(43 + k), 100}};
    song.instruments.push_back(ins);
  }
  return song.Bytes();
}

std::unique_ptr<tWlPlayer> MakePlayer() {
  std::unique_ptr<tWlPlayer> p(new tWlPlayer);
  p->Init(2024);
  const std::vector<uint8_t> bytes = Song32();
  p->LoadSong(bytes.data(), tU32(bytes.size()));
  p->Play(0.0f);
  return p;
}

void BM_RenderBlock(benchmark::State& state) {
  std::unique_ptr<tWlPlayer> player = MakePlayer();
  tI16* block;
  for (int b = 0; b < 50; b++) player->RenderBlock(&block);  // past the attacks
  for (auto _ : state) {
    player->RenderBlock(&block);
    benchmark::DoNotOptimize(block);
  }
  state.counters["x_realtime"] = benchmark::Counter(double(kWlBlockFrames) / double(kWlSampleRate),
                                                    benchmark::Counter::kIsIterationInvariantRate);
}

double ProcessCpuSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

void BM_OutputCpu(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  std::unique_ptr<tWlPlayer> player;
  if (state.range(0)) {
    player = MakePlayer();
    wlDxAddPlayer(player.get());
  }
  if (!wlDxInit()) {
    state.SkipWithError("no audio output");
    return;
  }
  double cpu = 0.0, wall = 0.0;
  tU64 blocks = 0;
  for (auto _ : state) {
    const tU64 b0 = wlDxBlocksWritten();
    const double c0 = ProcessCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cpu += ProcessCpuSeconds() - c0;
    blocks += wlDxBlocksWritten() - b0;
  }
  wlDxShutdown();
  if (player) wlDxRemovePlayer(player.get());
  state.counters["cpu_percent"] = 100.0 * cpu / wall;
  state.counters["blocks_per_s"] = double(blocks) / wall;
}

}  // namespace

BENCHMARK(BM_RenderBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OutputCpu)
    ->ArgName("playing")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

TAVRIN_BENCHMARK_MAIN()
