// One frame of a full particle system: Update by 1/60 s and the quad fill of 20,000 live
// particles into the device's dynamic ring (headless), in microseconds of this thread's CPU
// time beside the goal. Separate figures for the update and the fill show where the time goes.
#include <benchmark/benchmark.h>

#include "bench/support/bench_support.hpp"
#include "bench_device.hpp"
#include "engine/camera.hpp"
#include "engine/particlesystem.hpp"

namespace {

// Our budget for one frame of 20,000 particles: an eighth of a 60 Hz frame.
constexpr double kFrameGoalUs = 2000.0;

// A system kept at 20,000 live particles: they live 0.8 to 1 s and 40,000 are emitted per second.
tParticleSystem* FullSystem() {
  tBenchDevice(256, 256);
  static tParticleSystem* ps = [] {
    tParticleSystem* p = new tParticleSystem();
    p->lifeTime = 1.0f;
    p->frequency = 40000;
    p->randomization = 0.2f;
    for (int i = 1; i <= 60; ++i) p->Update(tF32(i) / 60.0f);
    return p;
  }();
  tCamera camera(45, 0.1f, 1000);
  camera.view.LookAt(tVector3(0, 2, -10), tVector3(0, 0, 0), tVector3(0, 1, 0));
  camera.Update(256, 256);
  camera.Activate(tMatrix4x4());
  return ps;
}

void Report(benchmark::State& state, double start, tParticleSystem* ps) {
  const double us = (tBenchThreadCpuSeconds() - start) * 1e6 / double(state.iterations());
  state.counters["live"] = ps->liveCount;
  state.counters["us_per_frame"] = us;
  state.counters["goal_us"] = kFrameGoalUs;
  state.counters["of_goal"] = us / kFrameGoalUs;
}

// range(0): bit 0 updates by 1/60 s, bit 1 fills the quads; 3 is the whole frame.
void BM_ParticleFrame(benchmark::State& state) {
  tParticleSystem* ps = FullSystem();
  const bool update = state.range(0) & 1, fill = state.range(0) & 2;
  tF32 t = ps->lastTime;
  const double start = tBenchThreadCpuSeconds();
  for (auto _ : state) {
    t += 1.0f / 60.0f;
    if (update) ps->Update(t);
    if (fill) tParticleSystem::FillGeometry(ps->geometry, ps);
  }
  Report(state, start, ps);
}
BENCHMARK(BM_ParticleFrame)
    ->ArgName("update1_fill2")
    ->Arg(3)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

TAVRIN_BENCHMARK_MAIN()
