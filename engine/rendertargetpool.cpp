// The render-target pool: exact-key reuse, reference counts and the 2000 ms purge.

#include "engine/rendertargetpool.hpp"

#include <cstring>

#include "engine/graphics_dx11.hpp"
#include "system/timer.hpp"

// Hands out render targets by exact width, height, format and mip setting, and keeps released ones
// for reuse. Acquire takes an idle match or creates a texture, AddRef and Release count its
// holders, and Purge removes textures that have stood unused long enough. The entries in m_entries
// carry the shared state: the texture, its holder count and the time of last use.
tRenderTargetPool* g_renderTargetPool = nullptr;

tRenderTargetPool::tRenderTargetPool(tClockMs clock)
    : m_clock(clock ? clock : &tTimer::GetTimeMs) {}

// Needs g_graphics still alive; textures are removed even if holders remain.
tRenderTargetPool::~tRenderTargetPool() {
  for (tRenderTargetPoolEntry& e : m_entries) g_graphics->RemoveTexture2d(e.texture);
  m_entries.Free();
}

tRenderTargetPoolEntry* tRenderTargetPool::Acquire(tU32 width, tU32 height, tU32 format,
                                                   bool mipmapped) {
  return Acquire(width, height, format, mipmapped, false);
}

tTexture2dDx11* tRenderTargetPool::TryAcquireTarget(tU32 width, tU32 height, tU32 format,
                                                    bool mipmapped) {
  tRenderTargetPoolEntry* e = Acquire(width, height, format, mipmapped, true);
  return e ? e->texture : nullptr;
}

// With mayFail, a refused texture returns null and the pool stays unchanged. The result points
// into m_entries, so a later call that grows the array may move it.
tRenderTargetPoolEntry* tRenderTargetPool::Acquire(tU32 width, tU32 height, tU32 format,
                                                   bool mipmapped, bool mayFail) {
  tU32 now = m_clock();
  for (tRenderTargetPoolEntry& e : m_entries) {
    const tTexture2dDx11* t = e.texture;
    if (e.references == 0 && t && t->width == width && t->height == height && t->format == format &&
        t->mipmapped == mipmapped) {
      e.references = 1;
      e.lastUse = now;
      return &e;
    }
  }
  // sRGB and depth targets never take unordered views, and so never mips.
  tU32 flags = tTexture_RenderTarget;
  if (format != tTexFormat_RGBA8_SRGB && format != tTexFormat_Depth) {
    flags |= tTexture_Unordered;
    if (mipmapped) flags |= tTexture_MippedTarget;
  }
  // Created before an entry is taken, so a refused size leaves the pool as it was.
  tTexture2dDx11* texture = mayFail ? g_graphics->TryAddTexture2d(width, height, flags, format)
                                    : g_graphics->AddTexture2d(width, height, flags, format);
  if (!texture) return nullptr;
  tRenderTargetPoolEntry* entry = nullptr;
  for (tRenderTargetPoolEntry& e : m_entries)
    if (!e.texture) {
      entry = &e;
      break;
    }
  if (!entry) {
    entry = m_entries.Append();
    memset(entry, 0, sizeof *entry);
  }
  entry->texture = texture;
  entry->references = 1;
  entry->lastUse = now;
  return entry;
}

tTexture2dDx11* tRenderTargetPool::AcquireDepthTarget(tU32 width, tU32 height) {
  return Acquire(width, height, tTexFormat_Depth, false)->texture;
}

// Null is turned away first because an entry without a texture would match it.
tRenderTargetPoolEntry* tRenderTargetPool::Find(tTexture2dDx11* texture) {
  if (!texture) return nullptr;
  for (tRenderTargetPoolEntry& e : m_entries)
    if (e.texture == texture) return &e;
  return nullptr;
}

void tRenderTargetPool::AddRef(tTexture2dDx11* texture) {
  tRenderTargetPoolEntry* e = Find(texture);
  if (!e) return;
  e->references++;
  e->lastUse = m_clock();
}

// Dropping to zero keeps the texture for the next Acquire. lastUse is not refreshed, so a target's
// age counts from its last Acquire or AddRef.
void tRenderTargetPool::Release(tTexture2dDx11* texture) {
  tRenderTargetPoolEntry* e = Find(texture);
  // More releases than holders are outside the contract; the count never wraps below zero.
  if (e && e->references) e->references--;
}

// The comparison is strict: with lastUse at 1000, an idle texture survives a purge at 3000 and
// goes at 3001.
void tRenderTargetPool::Purge() {
  tU32 now = m_clock();
  for (tRenderTargetPoolEntry& e : m_entries)
    if (e.references == 0 && e.texture && tU32(e.lastUse + kPurgeAfterMs) < now)
      g_graphics->RemoveTexture2d(e.texture);
}
