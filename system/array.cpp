/*
 * Implements the untyped half of the array, working on raw bytes through elemSize so that one
 * compiled copy serves each element type. Growth funnels into Reserve, which alone allocates:
 * Resize and GrowForOne only choose the capacity to ask for. Indices are not checked, so callers
 * must keep them in range.
 */
#include "system/array.hpp"

#include <cstdio>
#include <new>

#include "system/log.hpp"

namespace {
// Byte size of n elements, refusing what does not fit the 32-bit sizes of the allocator.
tU32 CheckedBytes(tU32 n, tU32 elemSize) {
  tU64 bytes = tU64(n) * elemSize;
  if (bytes > 0xFFFFFFFFull - 23) {
    char msg[128];
    snprintf(msg, sizeof msg, "tArray: refused %u elements of %u bytes (over 4 GiB)", n, elemSize);
    tWriteLog(msg);
    throw std::bad_alloc();
  }
  return tU32(bytes);
}
}  // namespace

tArrayBase::tArrayBase(tU32 size, tU32 n) : data(nullptr), count(0), capacity(0), elemSize(size) {
  if (n > 0) {
    Reserve(n);
    // Reserve leaves count at 0 on a new block; the elements counted here are uninitialised.
    count = n;
  }
}

void tArrayBase::Free() {
  tFreeAligned(data);
  data = nullptr;
  count = 0;
  capacity = 0;
}

void tArrayBase::Reserve(tU32 n) {
  if (n == 0) {
    count = 0;
    return;
  }
  if (capacity >= n) return;
  // The size check throws before any member changes, so a refused request leaves the array intact.
  void* block = tAllocAligned(CheckedBytes(n, elemSize));
  if (data) {
    tU32 keep = count < n ? count : n;
    tMemCopy(block, data, keep * elemSize);
    tFreeAligned(data);
    count = keep;
  } else {
    count = 0;
  }
  data = block;
  capacity = n;
}

void tArrayBase::Resize(tU32 n) {
  if (n > capacity) {
    tU64 grown = tU64(capacity) * 13 / 10;
    // From capacity 100, Resize(101) reserves 130, while Resize(200) reserves exactly 200. Added
    // elements are not initialised.
    Reserve(tU32(grown > n ? (grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : grown) : n));
  }
  count = n;
}

void tArrayBase::GrowForOne() {
  if (count < capacity) return;
  if (capacity == 0) {
    Reserve(32);
  } else {
    tU64 doubled = tU64(capacity) * 2;
    Reserve(doubled > 0xFFFFFFFFu ? 0xFFFFFFFFu : tU32(doubled));
  }
}

// The element must not lie in this array, since growing frees the old block; index may equal
// count.
void tArrayBase::InsertRaw(tU32 index, const void* element) {
  GrowForOne();
  char* base = static_cast<char*>(data);
  // Runs from the end down so that each element is read before it is overwritten.
  for (tU32 i = count; i > index; i--)
    tMemCopy(base + i * elemSize, base + (i - 1) * elemSize, elemSize);
  tMemCopy(base + index * elemSize, element, elemSize);
  count++;
}

void tArrayBase::RemoveAt(tU32 index) {
  char* base = static_cast<char*>(data);
  for (tU32 i = index + 1; i < count; i++)
    tMemCopy(base + (i - 1) * elemSize, base + i * elemSize, elemSize);
  count--;
}

// Constant time, but the last element takes the freed place, so order is lost.
void tArrayBase::RemoveSwap(tU32 index) {
  if (index < count - 1) {
    char* base = static_cast<char*>(data);
    tMemCopy(base + index * elemSize, base + (count - 1) * elemSize, elemSize);
  }
  count--;
}

tI32 tArrayBase::FindRaw(const void* element) const {
  const char* base = static_cast<const char*>(data);
  for (tU32 i = 0; i < count; i++)
    if (tMemEqual(base + i * elemSize, element, elemSize)) return tI32(i);
  return -1;
}

bool tArrayBase::Equals(const tArrayBase& other) const {
  if (count != other.count) return false;
  if (count == 0) return true;
  // Bytes are compared, so differing padding makes elements unequal.
  return tMemEqual(data, other.data, count * elemSize);
}

void tArrayBase::AssignFrom(const tArrayBase& other) {
  if (elemSize != other.elemSize) {
    Free();  // the block's capacity was counted in the old element size
    elemSize = other.elemSize;
  }
  Reserve(other.capacity);
  count = other.count;
  if (count) tMemCopy(data, other.data, count * elemSize);
}

void tArrayBase::Reverse() {
  char* base = static_cast<char*>(data);
  char tmp[256];
  for (tU32 i = 0; i < count / 2; i++) {
    char* a = base + i * elemSize;
    char* b = base + (count - 1 - i) * elemSize;
    // Swaps through tmp piecewise: a 600-byte element takes chunks of 256, 256 and 88.
    for (tU32 off = 0; off < elemSize; off += sizeof tmp) {
      tU32 n = elemSize - off < sizeof tmp ? elemSize - off : tU32(sizeof tmp);
      tMemCopy(tmp, a + off, n);
      tMemCopy(a + off, b + off, n);
      tMemCopy(b + off, tmp, n);
    }
  }
}
