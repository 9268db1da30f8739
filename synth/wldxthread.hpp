#pragma once
// The audio output: one looping ring of one second (176,400 bytes of 16-bit stereo at
// 44,100 Hz, platform/audio), a list of registered song players and one output thread,
// tWlDxThread, that keeps the ring filled half a second ahead of the play cursor with blocks
// of 512 frames. All of it is process-wide: there is at most one output.
//
// Threads: wlDxInit, wlDxShutdown, wlDxAddPlayer and wlDxRemovePlayer on the GUI thread;
// the output thread holds wlAudioLock() (wlplayer.hpp) around each block, and the list
// changes take it too, so a player is never removed or freed in the middle of a render.
// wlDxInit and wlDxShutdown must not be called with that lock held (shutdown waits for the
// thread, which may be waiting for the lock).

#include "synth/wlplayer.hpp"
#include "system/thread.hpp"

constexpr tU32 kWlDxBufferBytes = 176400;  // one second
constexpr tU32 kWlDxBlockBytes = 2048;     // one RenderBlock: 512 frames x 4 bytes

class tWlDxThread : public tThread {
 public:
  tWlDxThread();
  ~tWlDxThread() override;  // waits for the thread to end; wlDxShutdown sets the stop flag
  // Until the stop flag is set: when a block is due, renders every playing player and writes
  // the last one's block (silence when none plays); otherwise sleeps a fraction of a block.
  tU32 Run() override;

  tI16 silence[kWlDxBlockBytes / 2];  // written when no player plays
};

// Opens the output (the sound device, else the silent dummy driver, said once in the log),
// write cursor half a buffer ahead, starts the thread at time-critical priority and the ring
// playing. False when no output at all can be opened. An output already on is shut first.
bool wlDxInit();
// Stops the ring, ends and deletes the thread, closes the output; harmless when off.
void wlDxShutdown();
// Sets the player's rate to 44,100 Hz and appends it; the caller keeps ownership. Players
// registered while the output is off play once it is on.
void wlDxAddPlayer(tWlPlayer* player);
// Removes the first entry equal to player, keeping the order; unknown pointers change nothing.
// Once it returns, the output thread no longer touches the player.
void wlDxRemovePlayer(tWlPlayer* player);
// Writes 2048 bytes at the write cursor (wrapping) and advances it; nothing while off.
void wlDxWriteBlock(const void* block);
// The cursor rule: d = write cursor - play cursor (plus the size when negative); a block is
// due when d < size / 2 or d > size / 2 + 2048. False while off.
bool wlDxNeedsBlock();

// For tests and the status of the output: the driver in use ("" while off), whether it is the
// fallback, and the number of blocks written since wlDxInit.
const char* wlDxDriverName();
bool wlDxFellBack();
tU64 wlDxBlocksWritten();
