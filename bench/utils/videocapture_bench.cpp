// The capture writer at 1920 x 1080, 30 fps, 80 Mbit/s (the capture dialog's defaults), with
// one frame's share of audio per frame: frames encoded per second, colour conversion, H.264,
// AAC and muxing included (the file is completed after each run of frames).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "utils/videocapture.hpp"

namespace {
void BM_CaptureWrite1080p(benchmark::State& state) {
  const tU32 w = 1920, h = 1080, fps = 30;
  const int frames = 60;
  char pattern[] = "/tmp/tavrin-capture-bench-XXXXXX";
  if (!mkdtemp(pattern)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(pattern) + "/bench.mp4";
  std::vector<tU32> frame(size_t(w) * h);
  std::vector<tI16> pcm(2 * 1470, 0);
  tVideoCapture capture;
  for (auto _ : state) {
    if (!capture.Open(path.c_str(), w, h, fps, 80000000, 24000, true)) {
      state.SkipWithError("cannot open the writer");
      break;
    }
    for (int n = 0; n < frames; n++) {
      // A moving gradient, so the encoder has motion to code.
      for (tU32 y = 0; y < h; y++) {
        for (tU32 x = 0; x < w; x++)
          frame[size_t(y) * w + x] = ((x + tU32(n) * 8) & 0xff) | (y & 0xff) << 8;
      }
      capture.WriteVideoFrame(frame.data());
      capture.WriteAudio(pcm.data(), 1470);
    }
    capture.Close();
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(double(state.iterations()) * frames, benchmark::Counter::kIsRate);
  std::remove(path.c_str());
  rmdir(pattern);
}
BENCHMARK(BM_CaptureWrite1080p)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
}  // namespace

TAVRIN_BENCHMARK_MAIN()
