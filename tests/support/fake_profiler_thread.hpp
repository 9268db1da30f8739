#pragma once
// A profiler thread whose last frame is whatever the test builds: zones with chosen start and
// end ticks and parents, for drawing and copying without timing anything.
#include "utils/profiler.hpp"

class tFakeProfilerThread : public tIProfilerThread {
 public:
  explicit tFakeProfilerThread(const char* name, tU64 ticksPerSecond = 1000000)
      : tIProfilerThread(name) {
    frame.ticksPerSecond = ticksPerSecond;
  }
  void NextFrame() override {}
  tIProfilerFrame& CopyLastFrame(tIProfilerFrame& out) override {
    out.CopyFrom(frame);
    return out;
  }

  // Appends a closed zone from start to end ticks inside the entry at index parent (-1: the
  // root); the parent's self time shrinks by the zone's total. Returns its index. A full frame
  // (tPROFILER_FRAME_ENTRIES zones) takes no more: the last index is returned again.
  tU32 Add(const tProfilerZone* zone, tU64 start, tU64 end, int parent = -1) {
    if (frame.entryCount >= tPROFILER_FRAME_ENTRIES) return tPROFILER_FRAME_ENTRIES - 1;
    tProfilerEntry& e = frame.entries[frame.entryCount];
    e.zone = zone;
    e.start = start;
    e.end = end;
    e.total = end - start;
    e.self = e.total;
    e.children = 0;
    e.parent = parent >= 0 ? &frame.entries[parent] : nullptr;
    if (e.parent) {
      e.parent->children += e.total;
      e.parent->self -= e.total;
    }
    return frame.entryCount++;
  }

  tIProfilerFrame frame;
};
