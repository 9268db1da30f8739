#include "synth/wldxthread.hpp"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/audio/audio.hpp"
#include "system/log.hpp"

namespace {

constexpr tU32 kSampleRate = 44100;

struct tWlDxState {
  tAudio::tRing ring;                // the looping buffer; closed while off
  std::atomic<tU32> writeCursor{0};  // byte offset of the next block; output thread
  tU32 bufferSize = kWlDxBufferBytes;
  tU32 sampleRate = kSampleRate;
  tArray<tWlPlayer*> players;  // registered players in order; not owned; under wlAudioLock
  std::atomic<bool> stop{false};
  std::atomic<tU64> blocks{0};
  tWlDxThread* thread = nullptr;  // owned; null while off
  bool fallbackLogged = false;
};

tWlDxState& State() {
  static tWlDxState* state = new tWlDxState;  // lives for the process: players outlive main
  return *state;
}

// The cursor rule: d = write cursor - play cursor, plus the size when negative; a block is due
// when d < size / 2 or d > size / 2 + one block.
bool Due(tWlDxState& s, tU32 playCursor) {
  tI32 d = tI32(s.writeCursor.load(std::memory_order_relaxed)) - tI32(playCursor);
  if (d < 0) d += tI32(s.bufferSize);
  const tI32 half = tI32(s.bufferSize / 2);
  return d < half || d > half + tI32(kWlDxBlockBytes);
}

}  // namespace

tWlDxThread::tWlDxThread() : silence{} {}

tWlDxThread::~tWlDxThread() { Join(); }

tU32 tWlDxThread::Run() {
  tWlDxState& s = State();
  while (!s.stop.load(std::memory_order_acquire)) {
    if (!s.ring.IsOpen()) {
      std::this_thread::sleep_for(std::chrono::microseconds(500));
      continue;
    }
    // The cursor is read once: if it moves after this read, the wait below returns at once.
    const tU64 played = s.ring.PlayedBytes();
    if (!Due(s, tU32(played % s.bufferSize))) {
      // Not due: sleep until the device takes its next bytes (about every 11.6 ms in real
      // time), or at most 20 ms; a zero-length sleep here would spin a core.
      s.ring.WaitForCursor(played, 20000);
      continue;
    }
    tScopedLock lock(wlAudioLock());
    const tI16* block = silence;
    for (tU32 i = 0; i < s.players.count; i++) {  // the count is read again after each render
      tWlPlayer* p = s.players[i];
      if (!p->playing) continue;
      tI16* out = nullptr;
      p->RenderBlock(&out);
      block = out;
    }
    wlDxWriteBlock(block);
  }
  return 0;
}

bool wlDxInit() {
  tWlDxState& s = State();
  if (s.thread || s.ring.IsOpen()) wlDxShutdown();
  s.bufferSize = kWlDxBufferBytes;
  s.sampleRate = kSampleRate;
  // The first half of the ring is the silence played before the first block is due.
  if (!s.ring.Open(s.sampleRate, s.bufferSize, s.bufferSize / 2)) {
    char line[384];
    snprintf(line, sizeof(line), "Audio output could not be opened: %s", s.ring.Error());
    tWriteLog(line);
    return false;
  }
  if (s.ring.FellBack() && !s.fallbackLogged) {
    char line[384];
    snprintf(line, sizeof(line),
             "No sound device could be opened (%s): songs play on the silent dummy output",
             s.ring.FallbackReason());
    tWriteLog(line);
    s.fallbackLogged = true;
  }
  s.stop.store(false);
  s.writeCursor.store(s.bufferSize / 2);
  s.blocks.store(0);
  s.thread = new tWlDxThread;
  s.thread->Start();
  s.thread->SetPriority(8);
  s.ring.Play();
  return true;
}

void wlDxShutdown() {
  tWlDxState& s = State();
  s.ring.Stop();
  if (s.thread) {
    s.stop.store(true, std::memory_order_release);
    delete s.thread;  // waits for the thread's end
    s.thread = nullptr;
  }
  s.ring.Close();
}

void wlDxAddPlayer(tWlPlayer* player) {
  if (!player) return;
  tWlDxState& s = State();
  tScopedLock lock(wlAudioLock());
  player->SetSampleRate(s.sampleRate);
  s.players.Append(player);
}

void wlDxRemovePlayer(tWlPlayer* player) {
  tWlDxState& s = State();
  tScopedLock lock(wlAudioLock());
  const tI32 i = s.players.Find(player);
  if (i >= 0) s.players.RemoveAt(tU32(i));
}

void wlDxWriteBlock(const void* block) {
  tWlDxState& s = State();
  if (!s.ring.IsOpen()) return;
  const tU32 cursor = s.writeCursor.load(std::memory_order_relaxed);
  s.ring.Write(cursor, block, kWlDxBlockBytes);
  s.writeCursor.store((cursor + kWlDxBlockBytes) % s.bufferSize, std::memory_order_relaxed);
  s.blocks.fetch_add(1, std::memory_order_relaxed);
}

bool wlDxNeedsBlock() {
  tWlDxState& s = State();
  return s.ring.IsOpen() && Due(s, s.ring.PlayCursor());
}

const char* wlDxDriverName() {
  tWlDxState& s = State();
  return s.ring.IsOpen() ? s.ring.DriverName() : "";
}

bool wlDxFellBack() { return State().ring.IsOpen() && State().ring.FellBack(); }

tU64 wlDxBlocksWritten() { return State().blocks.load(std::memory_order_relaxed); }
