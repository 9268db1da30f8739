#pragma once
// High-resolution clock, the millisecond clock and tTimer, a stopwatch that also keeps an
// exponentially smoothed average of the intervals it measures. Clock functions may be called
// from any thread; a tTimer or tSmoothedValue belongs to one thread.

#include "system/types.hpp"

// Weighted mean of samples, weights halving every 1 / rate seconds of sample time.
class tSmoothedValue {
 public:
  tSmoothedValue() : sum(0), weight(0), rate(5.0f), value(0) {}
  void Add(tF32 x, tF32 dt);  // dt: seconds since the previous sample
  tF32 Get() const { return value; }
  void Reset() { sum = weight = value = 0; }

  tF32 sum;
  tF32 weight;
  tF32 rate;  // decay per second
  tF32 value;
};

class tTimer {
 public:
  tTimer();
  tF32 Restart();  // ms since the last start, then restarts; feeds the average
  tF32 GetElapsedMs() const;
  tI64 GetElapsedTicks() const;
  tF32 GetAverageMs() const { return avg.value; }

  static tI64 GetFrequency();  // ticks per second
  static tI64 GetTicks();
  static tF32 TicksToMs(tI64 ticks);
  // Milliseconds since the process started. Counted from process start (not from boot) and
  // without a float step, so the resolution stays 1 ms however long the machine has run;
  // wraps after 49.7 days like any u32 millisecond clock.
  static tU32 GetTimeMs();

  tI64 start;  // counter at the last start or restart
  tSmoothedValue avg;
};
