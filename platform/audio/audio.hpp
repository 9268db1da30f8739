#pragma once
// The audio layer: one looping ring of 16-bit stereo frames with a play cursor, played by the
// sound device (SDL2's audio callback reads the ring at the play cursor and wraps). The writer
// keeps the ring filled ahead of the cursor; the ring plays whatever it holds, like a looping
// hardware buffer.
//
// When no device can be opened (a server, CI), the ring falls back to SDL's silent "dummy"
// driver, whose callback still runs in real time, so the cursor keeps moving. On SDL's "disk"
// driver (a file, nobody listening) the callback waits for the writer instead of reading bytes
// not written yet, so the file holds exactly what was written, in order.
//
// Threads: Open, Play, Stop and Close on one controlling thread; Write and the cursor queries
// from the writing thread; the callback runs on SDL's audio thread. At most one ring is open
// per process (SDL's audio driver is process-wide). No SDL type appears in this header.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace tAudio {

class tRing {
 public:
  tRing();
  ~tRing();  // closes
  tRing(const tRing&) = delete;
  tRing& operator=(const tRing&) = delete;

  // Opens the default device for 16-bit stereo at `rate` frames per second with a ring of
  // `bytes` (a multiple of 4), cleared to silence and paused, play cursor 0. The first
  // `primedBytes` of the ring count as written (silence that may be played before the writer
  // starts). Falls back to the dummy driver when the chosen driver cannot open a device;
  // FellBack() and FallbackReason() tell why. False only when even that fails (Error()).
  bool Open(uint32_t rate, uint32_t bytes, uint32_t primedBytes);
  void Close();  // stops the device and frees the ring; harmless when closed
  bool IsOpen() const { return device != 0; }

  void Play();  // starts the device, looping over the ring from the play cursor
  void Stop();  // pauses it; the cursor stays

  // Byte offset of the play cursor in the ring, 0..bytes-1: where the device reads next.
  uint32_t PlayCursor() const;
  // Bytes the device has taken since Open (the cursor without the wrap).
  uint64_t PlayedBytes() const { return played.load(std::memory_order_acquire); }
  // Sleeps until the device has taken bytes beyond `played` (a PlayedBytes() value), the ring
  // closes, or `timeoutUs` pass; true when the cursor moved. The writer's way to wait for room
  // without polling.
  bool WaitForCursor(uint64_t played, uint32_t timeoutUs);
  // Copies `count` bytes (at most the ring size) to `offset` (0..bytes-1), wrapping into two
  // regions at the end of the ring. The region must lie ahead of the play cursor.
  void Write(uint32_t offset, const void* src, uint32_t count);

  uint32_t Size() const { return size; }
  const char* DriverName() const { return driver; }  // "pulseaudio", "alsa", "dummy", "disk", ...
  bool FellBack() const { return fellBack; }
  const char* FallbackReason() const { return reason; }  // the driver's error, "" without
  const char* Error() const { return reason; }
  bool Paced() const { return paced; }  // the callback waits for the writer (disk driver)

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  bool OpenDevice(uint32_t rate);

  uint32_t device;  // SDL device id, 0 while closed
  uint8_t* ring;    // `size` bytes, owned
  uint32_t size;
  bool paced;
  bool fellBack;
  bool audioInit;  // our SDL_AudioInit is in force
  char driver[32];
  char reason[256];
  std::atomic<uint64_t> played;    // bytes read by the callback since Open
  std::atomic<uint64_t> writeEnd;  // absolute end of the latest write (publishes the bytes)
  std::atomic<bool> closing;       // releases a waiting callback and a waiting writer
  std::mutex moveLock;             // with `moved`: the callback wakes a waiting writer
  std::condition_variable moved;
};

}  // namespace tAudio
