#include "platform/audio/audio.hpp"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace tAudio {

namespace {
// The longest a paced callback waits for the writer before it plays what the ring holds, so a
// writer that stopped can never hang the device thread.
constexpr int kPacedWaitMs = 250;
}  // namespace

tRing::tRing()
    : device(0),
      ring(nullptr),
      size(0),
      paced(false),
      fellBack(false),
      audioInit(false),
      driver{},
      reason{},
      played(0),
      writeEnd(0),
      closing(false) {}

tRing::~tRing() { Close(); }

bool tRing::OpenDevice(uint32_t rate) {
  SDL_AudioSpec want, have;
  SDL_zero(want);
  SDL_zero(have);
  want.freq = int(rate);
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 512;
  want.callback = &tRing::Callback;
  want.userdata = this;
  // No changes allowed: SDL converts when the device differs, so the ring's format holds.
  device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  return device != 0;
}

bool tRing::Open(uint32_t rate, uint32_t bytes, uint32_t primedBytes) {
  Close();
  fellBack = false;
  reason[0] = 0;
  size = bytes & ~3u;
  ring = new uint8_t[size];
  memset(ring, 0, size);
  played.store(0);
  writeEnd.store(primedBytes < size ? primedBytes : size);
  closing.store(false);

  // The driver named by SDL_AUDIODRIVER, else SDL's own choice; on a machine without sound
  // either fails (no server, no card), and the silent dummy driver keeps the clock running.
  bool ok = SDL_AudioInit(nullptr) == 0;
  audioInit = ok;
  if (ok) ok = OpenDevice(rate);
  if (!ok) {
    snprintf(reason, sizeof(reason), "%s", SDL_GetError());
    if (audioInit) SDL_AudioQuit();
    audioInit = SDL_AudioInit("dummy") == 0;
    fellBack = true;
    if (!audioInit || !OpenDevice(rate)) {
      snprintf(reason, sizeof(reason), "%s", SDL_GetError());
      Close();
      return false;
    }
  }
  const char* name = SDL_GetCurrentAudioDriver();
  snprintf(driver, sizeof(driver), "%s", name ? name : "");
  paced = strcmp(driver, "disk") == 0;
  return true;
}

void tRing::Close() {
  closing.store(true);
  { std::lock_guard<std::mutex> guard(moveLock); }
  moved.notify_all();
  if (device) SDL_CloseAudioDevice(device);  // waits for a running callback
  device = 0;
  if (audioInit) SDL_AudioQuit();
  audioInit = false;
  delete[] ring;
  ring = nullptr;
  size = 0;
  paced = false;
}

void tRing::Play() {
  if (device) SDL_PauseAudioDevice(device, 0);
}

void tRing::Stop() {
  if (device) SDL_PauseAudioDevice(device, 1);
}

uint32_t tRing::PlayCursor() const {
  return size ? uint32_t(played.load(std::memory_order_acquire) % size) : 0;
}

bool tRing::WaitForCursor(uint64_t since, uint32_t timeoutUs) {
  std::unique_lock<std::mutex> guard(moveLock);
  return moved.wait_for(guard, std::chrono::microseconds(timeoutUs), [&] {
    return played.load(std::memory_order_acquire) != since || closing.load();
  }) && !closing.load();
}

void tRing::Write(uint32_t offset, const void* src, uint32_t count) {
  if (!ring || offset >= size) return;
  if (count > size) count = size;
  uint32_t first = count;
  if (offset + first > size) first = size - offset;
  memcpy(ring + offset, src, first);
  memcpy(ring, static_cast<const uint8_t*>(src) + first, count - first);
  // The write lies ahead of the cursor: its absolute start is the cursor's position plus the
  // distance to the offset.
  const uint64_t p = played.load(std::memory_order_acquire);
  const uint64_t start = p + (uint64_t(offset) + size - p % size) % size;
  const uint64_t end = start + count;
  // One writer: a plain store publishes; the release makes the copied bytes visible.
  const uint64_t cur = writeEnd.load(std::memory_order_relaxed);
  writeEnd.store(end > cur ? end : cur, std::memory_order_release);
}

void tRing::Callback(void* userdata, uint8_t* stream, int len) {
  tRing* self = static_cast<tRing*>(userdata);
  const uint64_t pos = self->played.load(std::memory_order_relaxed);
  if (self->paced) {
    for (int waited = 0;
         pos + uint64_t(len) > self->writeEnd.load(std::memory_order_acquire) &&
         !self->closing.load(std::memory_order_relaxed) && waited < kPacedWaitMs * 10;
         waited++)
      std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  (void)self->writeEnd.load(std::memory_order_acquire);  // the writer's bytes are visible
  const uint32_t size = self->size;
  const uint32_t off = uint32_t(pos % size);
  uint32_t n = uint32_t(len);
  if (n > size) n = size;
  uint32_t first = n;
  if (off + first > size) first = size - off;
  memcpy(stream, self->ring + off, first);
  memcpy(stream + first, self->ring, n - first);
  if (n < uint32_t(len)) memset(stream + n, 0, size_t(len) - n);
  {
    // Under the lock, so a writer between its test and its wait cannot miss the wake.
    std::lock_guard<std::mutex> guard(self->moveLock);
    self->played.store(pos + uint32_t(len), std::memory_order_release);
  }
  self->moved.notify_all();
}

}  // namespace tAudio
