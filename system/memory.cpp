/*
 * Replaces the global new and delete so that each block is counted on its way in and out. The
 * allocating forms end in malloc or posix_memalign followed by Counted, and the releasing forms
 * end in Uncounted, which subtracts the same measure and frees. The 16-byte aligned blocks are
 * built on top of the counted new[], so they appear in the totals too. The two getters add up the
 * per-thread shards.
 */
#include "system/memory.hpp"

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/os/os.hpp"
#include "system/log.hpp"

// Referenced by the link options of the system library so this object is always linked.
extern "C" {
int tCountedAllocatorAnchor = 0;
}

namespace {
// The counters are spread over cache-line sized shards picked per thread, so threads that
// allocate at the same time do not fight over one line; a reading sums the shards (modulo
// 2^64, so a block freed on another thread than it was allocated on still balances out).
constexpr unsigned kShards = 64;
// The alignment also pads the struct to 64 bytes, so neighbouring array elements never share a
// line.
struct alignas(64) tShard {
  std::atomic<tU64> bytes{0};
  std::atomic<tU64> blocks{0};
};
tShard g_shards[kShards];
std::atomic<unsigned> g_nextShard{0};
// kShards is no valid index and means that this thread has not picked a shard yet.
thread_local unsigned t_shard = kShards;

inline tShard& MyShard() {
  // Shards are handed out in turn, so the 65th thread shares the first one's. Sharing is harmless
  // to the sums because the counters are atomic.
  if (t_shard == kShards) t_shard = g_nextShard.fetch_add(1, std::memory_order_relaxed) % kShards;
  return g_shards[t_shard];
}

inline void* Counted(void* p) {
  tShard& s = MyShard();
  // The usable size can exceed the requested one. It is used because a release can ask the heap
  // for the same figure without storing the request.
  s.bytes.fetch_add(malloc_usable_size(p), std::memory_order_relaxed);
  s.blocks.fetch_add(1, std::memory_order_relaxed);
  return p;
}

inline void Uncounted(void* p) {
  if (!p) return;
  tShard& s = MyShard();
  // The size must be read before free, while the block still belongs to the program. If another
  // thread allocated it, this shard may wrap: 0 - 100 here and +100 there still sum to 0.
  s.bytes.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
  s.blocks.fetch_sub(1, std::memory_order_relaxed);
  free(p);
}

void* AllocOrThrow(size_t size) {
  // The standard contract of operator new: the handler may release memory and return, which leads
  // to another try, or it may throw. Without a handler the failure is reported as bad_alloc.
  for (;;) {
    // A request for 0 bytes still has to yield a distinct non-null pointer, hence at least 1.
    void* p = malloc(size ? size : 1);
    if (p) return Counted(p);
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}

void* AllocAlignedOrThrow(size_t size, size_t align) {
  // posix_memalign rejects alignments below the size of a pointer.
  if (align < sizeof(void*)) align = sizeof(void*);
  for (;;) {
    void* p = nullptr;
    if (posix_memalign(&p, align, size ? size : 1) == 0) return Counted(p);
    std::new_handler h = std::get_new_handler();
    if (!h) throw std::bad_alloc();
    h();
  }
}
}  // namespace

void* operator new(size_t size) { return AllocOrThrow(size); }
void* operator new[](size_t size) { return AllocOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  void* p = malloc(size ? size : 1);
  return p ? Counted(p) : nullptr;
}
void* operator new[](size_t size, const std::nothrow_t& t) noexcept {
  return operator new(size, t);
}
void* operator new(size_t size, std::align_val_t a) { return AllocAlignedOrThrow(size, size_t(a)); }
void* operator new[](size_t size, std::align_val_t a) {
  return AllocAlignedOrThrow(size, size_t(a));
}
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  void* p = nullptr;
  size_t al = size_t(a) < sizeof(void*) ? sizeof(void*) : size_t(a);
  return posix_memalign(&p, al, size ? size : 1) == 0 ? Counted(p) : nullptr;
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t& t) noexcept {
  return operator new(size, a, t);
}

// Memory from posix_memalign is released by plain free as well, so the aligned and unaligned forms
// can share one path.
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Uncounted(p); }

void* operator new(size_t size, const char*, int) { return operator new(size); }
void* operator new[](size_t size, const char*, int) { return operator new[](size); }
// The language calls this form itself when a constructor throws after the matching positioned new.
void operator delete(void* p, const char*, int) noexcept { operator delete(p); }
void operator delete[](void* p, const char*, int) noexcept { operator delete[](p); }

void tTrackedDelete(void* p, const char*, int) { operator delete(p); }
void tTrackedDeleteArray(void* p, const char*, int) { operator delete[](p); }

// Layout: raw block of n + 23 bytes; the returned address is (raw + 23) & ~15, at least
// raw + 8, and the raw address sits in the 8 bytes just before it.
void* tAllocAligned(tU32 size) {
  if (size > 0xFFFFFFFFu - 23u) {
    char msg[96];
    snprintf(msg, sizeof msg,
             "tAllocAligned: refused a block of %u bytes (over 4 GiB with padding)", size);
    tWriteLog(msg);
    throw std::bad_alloc();
  }
  char* raw = new char[size_t(size) + 23];
  // The room for the saved pointer is there in either case: raw 0x1000 gives 0x1010, 16 bytes on,
  // and raw 0x1008 also gives 0x1010, exactly 8 bytes on. The address is at most raw + 23, so size
  // bytes always fit behind it.
  char* block = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(raw) + 23) & ~uintptr_t(15));
  reinterpret_cast<char**>(block)[-1] = raw;
  return block;
}

void tFreeAligned(void* block) {
  if (!block) return;
  char* raw = reinterpret_cast<char**>(block)[-1];
  if (raw) delete[] raw;
}

tU64 tGetAllocatedBytes() {
  tU64 sum = 0;
  // The shards are read one after another, so the sum is no exact snapshot while other threads
  // allocate.
  for (const tShard& s : g_shards) sum += s.bytes.load(std::memory_order_relaxed);
  return sum;
}

tU64 tGetAllocatedBlocks() {
  tU64 sum = 0;
  for (const tShard& s : g_shards) sum += s.blocks.load(std::memory_order_relaxed);
  return sum;
}

bool tMemoryStatus(tMemoryStatusInfo* out) {
  tOs::tMemoryFigures f;
  if (!tOs::QueryMemory(&f)) return false;
  out->totalVirtual = f.totalVirtual;
  out->usedVirtual = f.totalVirtual - f.availVirtual;
  out->totalPhysical = f.totalPhysical;
  out->usedPhysical = f.totalPhysical - f.availPhysical;
  return true;
}
