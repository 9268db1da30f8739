/*
 * Converts operating-system counter ticks into milliseconds, for stopwatches and for a clock
 * counted from process start, and feeds each restart interval into a smoothed average.
 */
#include "system/timer.hpp"

#include <cmath>

#include "platform/os/os.hpp"

namespace {
struct tClockState {
  tI64 frequency;
  tI64 processStart;
  tClockState() : frequency(tOs::CounterFrequency()), processStart(tOs::CounterTicks()) {}
};
// Queried during start-up, before main runs.
const tClockState g_clock;
}  // namespace

void tSmoothedValue::Add(tF32 x, tF32 dt) {
  // With rate 5 and dt 0.2 the exponent is 1 and c is 0.5, so the history counts half. Dividing by
  // weight makes the first sample come out unscaled.
  tF32 c = powf(0.5f, dt * rate);
  weight = c * weight + 1.0f;
  sum = c * sum + x;
  value = sum / weight;
}

tTimer::tTimer() : start(GetTicks()), avg() {}

tF32 tTimer::Restart() {
  tI64 now = GetTicks();
  tF32 ms = tF32(double(now - start) / double(GetFrequency()) * 1000.0);
  start = now;
  avg.Add(ms, ms * 0.001f);
  return ms;
}

tF32 tTimer::GetElapsedMs() const {
  return tF32(double(GetTicks() - start) / double(GetFrequency()) * 1000.0);
}

tI64 tTimer::GetElapsedTicks() const { return GetTicks() - start; }

tI64 tTimer::GetFrequency() {
  // Zero means another file's static initialiser called before g_clock was constructed, so the
  // counter is asked directly.
  return g_clock.frequency ? g_clock.frequency : tOs::CounterFrequency();
}

tI64 tTimer::GetTicks() { return tOs::CounterTicks(); }

tF32 tTimer::TicksToMs(tI64 ticks) {
  return tF32(double(tU64(ticks)) / double(GetFrequency()) * 1000.0);
}

tU32 tTimer::GetTimeMs() {
  tI64 start = g_clock.processStart;
  if (start == 0) start = tOs::CounterTicks();  // called during static initialisation
  tI64 elapsed = tOs::CounterTicks() - start;
  return tU32(tU64(elapsed) / tU64(GetFrequency() / 1000));
}
