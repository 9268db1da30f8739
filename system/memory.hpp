#pragma once
// Counted global allocation. Every new/delete of the process (ours and the GUI toolkit's) adds
// or subtracts the block's heap size (malloc_usable_size) and counts blocks; relaxed atomics,
// so any thread may allocate. The figures feed statistics only; nothing is limited by them.

#include <cstddef>

#include "system/types.hpp"

// Allocation form carrying a source position (ignored), used by the system's own code.
void* operator new(size_t size, const char* file, int line);
void* operator new[](size_t size, const char* file, int line);
void operator delete(void* p, const char* file, int line) noexcept;
void operator delete[](void* p, const char* file, int line) noexcept;

// The matching releases of the positioned forms; exactly the global delete.
void tTrackedDelete(void* p, const char* file, int line);
void tTrackedDeleteArray(void* p, const char* file, int line);

// 16-byte aligned block of `size` bytes, counted; released only with tFreeAligned.
// A size whose padded block would not fit 32 bits is refused like any failed allocation
// (std::bad_alloc after a log line), never wrapped into a small block.
void* tAllocAligned(tU32 size);
void tFreeAligned(void* block);  // null does nothing

tU64 tGetAllocatedBytes();
tU64 tGetAllocatedBlocks();

// Process memory figures in bytes.
struct tMemoryStatusInfo {
  tU64 totalVirtual;
  tU64 usedVirtual;  // total - available
  tU64 totalPhysical;
  tU64 usedPhysical;  // total - available
};
// False, with the record untouched, when the query fails.
bool tMemoryStatus(tMemoryStatusInfo* out);
