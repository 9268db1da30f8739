#pragma once
// A small song writer for the tests: builds song blobs byte by byte in the player's format
// (little-endian u16 counts and deltas, 112 parameter bytes per instrument, three skipped
// words), so tests can make exact, damaged or oversized songs.

#include <cstdint>
#include <vector>

#include "tests/support/synth_patch.hpp"

struct tTestEvent {
  uint16_t delta;  // rows after the previous event of the instrument
  uint8_t note;
  uint8_t velocity;
};

struct tTestInstrument {
  uint8_t params[112] = {};
  std::vector<tTestEvent> events;
};

struct tTestSong {
  uint16_t bpm = 120;
  std::vector<tTestInstrument> instruments;
  uint32_t skipped[3] = {0xDEADBEEFu, 0x01234567u, 0xFFFFFFFFu};  // never examined

  static void Put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
  }
  static void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
  }

  std::vector<uint8_t> Bytes() const {
    std::vector<uint8_t> out;
    Put16(out, uint32_t(instruments.size()));
    Put16(out, bpm);
    for (const tTestInstrument& ins : instruments) Put16(out, uint32_t(ins.events.size()));
    Put32(out, skipped[0]);
    for (const tTestInstrument& ins : instruments)
      out.insert(out.end(), ins.params, ins.params + 112);
    Put32(out, skipped[1]);
    for (const tTestInstrument& ins : instruments) {
      for (const tTestEvent& e : ins.events) Put16(out, e.delta);
      for (const tTestEvent& e : ins.events) out.push_back(e.note);
      for (const tTestEvent& e : ins.events) out.push_back(e.velocity);
    }
    Put32(out, skipped[2]);
    return out;
  }
};

// A clean, sustained tone: one partial, unit gain, centred, 16 voices, sustain 0.8.
inline tTestInstrument ToneInstrument() {
  tTestInstrument ins;
  ins.params[kWlParamGain] = 50;  // 1
  ins.params[kWlPatchVoiceVolume] = 50;
  ins.params[kWlPatchPan] = 50;         // centre
  ins.params[kWlPatchOctave] = 50;      // factor 1
  ins.params[kWlParamPolyphony] = 100;  // 16 voices
  ins.params[kWlPatchEnv1Sustain] = 80;
  return ins;
}
