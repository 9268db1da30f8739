#pragma once
// tRenderTargetPool (g_renderTargetPool): lends render targets by width, height, format and
// mip flag with reference counts, so that passes and effects can take temporary targets every
// frame without creating textures every frame. Every Acquire and AddRef is matched by one
// Release. Targets nobody used for more than 2000 ms are destroyed by Purge at the end of a
// frame. GUI thread only.
//
// Memory policy: one tArray of entries in creation order that only grows; a purged entry keeps
// its slot (texture null) and is reused by the next creation.

#include "system/array.hpp"
#include "system/types.hpp"

struct tTexture2dDx11;

struct tRenderTargetPoolEntry {
  tTexture2dDx11* texture;  // the pooled target; null after a purge destroyed it
  tU32 references;          // holders; 0 = free for reuse
  tU32 lastUse;             // ms of the clock at the last Acquire or AddRef
};

class tRenderTargetPool {
 public:
  typedef tU32 (*tClockMs)();  // a millisecond clock that wraps at 2^32
  enum : tU32 { kPurgeAfterMs = 2000 };

  // clock: tTimer::GetTimeMs unless a test injects its own.
  explicit tRenderTargetPool(tClockMs clock = nullptr);
  ~tRenderTargetPool();  // removes every texture; the device layer must still exist
  tRenderTargetPool(const tRenderTargetPool&) = delete;
  tRenderTargetPool& operator=(const tRenderTargetPool&) = delete;

  // A free target of exactly this key, or a new one; one reference for the caller. The entry
  // pointer is valid until the next Acquire. format: tTexFormat.
  tRenderTargetPoolEntry* Acquire(tU32 width, tU32 height, tU32 format, bool mipmapped);
  // The same for sizes a user chose: null, and nothing taken, when the device cannot create
  // the target (too large, out of memory).
  tTexture2dDx11* TryAcquireTarget(tU32 width, tU32 height, tU32 format, bool mipmapped);
  tTexture2dDx11* AcquireTarget(tU32 width, tU32 height, tU32 format, bool mipmapped) {
    return Acquire(width, height, format, mipmapped)->texture;
  }
  tTexture2dDx11* AcquireDepthTarget(tU32 width, tU32 height);
  // Textures not in the pool (and null) are ignored by both.
  void AddRef(tTexture2dDx11* texture);
  void Release(tTexture2dDx11* texture);
  // Destroys the free targets last used more than 2000 ms ago. Called by EndFrame.
  void Purge();

  const tArray<tRenderTargetPoolEntry>& GetEntries() const { return m_entries; }

 private:
  tRenderTargetPoolEntry* Find(tTexture2dDx11* texture);
  tRenderTargetPoolEntry* Acquire(tU32 width, tU32 height, tU32 format, bool mipmapped,
                                  bool mayFail);

  tArray<tRenderTargetPoolEntry> m_entries;
  tClockMs m_clock;
};

// The one pool; created by engine start-up after the device window, null outside.
extern tRenderTargetPool* g_renderTargetPool;
