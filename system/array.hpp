#pragma once
// tArray<T>: the growable array of plain data used everywhere.
//
// Memory policy: one 16-byte aligned block from tAllocAligned holding `capacity` elements.
// Elements are moved and copied as bytes: no constructor, destructor or assignment of T ever
// runs, so T must survive a byte copy. Append/Insert double the capacity (32 when empty),
// Resize grows to max(n, capacity * 13 / 10), assignment reserves the other's capacity, and
// nothing ever shrinks (Clear and Reserve(0) keep the block). Sizes that would not fit in 32
// bits are refused like a failed allocation instead of wrapping.

#include <type_traits>

#include "system/cstr.hpp"
#include "system/memory.hpp"
#include "system/random.hpp"
#include "system/types.hpp"

class tArrayBase {
 public:
  explicit tArrayBase(tU32 elemSize, tU32 n = 0);
  ~tArrayBase() { Free(); }
  tArrayBase(const tArrayBase&) = delete;

  void Free();
  void Reserve(tU32 n);
  void Resize(tU32 n);
  void Clear() { count = 0; }
  // Makes room for one more element (Append's growth rule) and returns its address. Inline:
  // every hot loop appends, and only a full block needs the out-of-line growth.
  void* AppendRaw() {
    if (count >= capacity) GrowForOne();
    return static_cast<char*>(data) + tU64(count++) * elemSize;
  }
  void InsertRaw(tU32 index, const void* element);
  void RemoveAt(tU32 index);
  void RemoveSwap(tU32 index);
  tI32 FindRaw(const void* element) const;
  bool Equals(const tArrayBase& other) const;
  void AssignFrom(const tArrayBase& other);
  void Reverse();

  void* data;     // null until something is reserved
  tU32 count;     // elements in use
  tU32 capacity;  // elements the block holds
  tU32 elemSize;  // bytes per element

 protected:
  void GrowForOne();
};

template <class T>
class tArray : public tArrayBase {
 public:
  explicit tArray(tU32 n = 0) : tArrayBase(sizeof(T), n) { CheckElement(); }
  tArray(const tArray& other) : tArrayBase(sizeof(T)) {
    CheckElement();
    AssignFrom(other);
  }
  tArray& operator=(const tArray& other) {
    if (this != &other) AssignFrom(other);
    return *this;
  }

  T* Data() { return static_cast<T*>(data); }
  const T* Data() const { return static_cast<const T*>(data); }
  T& operator[](tU32 i) { return Data()[i]; }
  const T& operator[](tU32 i) const { return Data()[i]; }

  T* Append() { return static_cast<T*>(AppendRaw()); }
  void Append(const T& e) {
    // The element may live inside this array: copy it before growing.
    alignas(T) unsigned char copy[sizeof(T)];
    tMemCopy(copy, &e, sizeof(T));
    tMemCopy(AppendRaw(), copy, sizeof(T));
  }
  void Insert(tU32 index, const T& e) {
    alignas(T) unsigned char copy[sizeof(T)];
    tMemCopy(copy, &e, sizeof(T));
    InsertRaw(index, copy);
  }
  tI32 Find(const T& e) const { return FindRaw(&e); }
  bool operator==(const tArray& o) const { return Equals(o); }
  bool operator!=(const tArray& o) const { return !Equals(o); }

  template <class Pred>
  void Sort(Pred pred);

  T* begin() { return Data(); }
  T* end() { return Data() + count; }
  const T* begin() const { return Data(); }
  const T* end() const { return Data() + count; }

 private:
  // Checked where an array is made, where T is complete.
  static void CheckElement() {
    static_assert(std::is_trivially_copyable<T>::value,
                  "tArray moves and copies its elements as bytes: T must be trivially copyable");
  }
};

// Non-recursive quicksort with a Park-Miller pivot (state 1 at every call) and an explicit
// stack of 300 bounds; the smaller part is sorted first. pred(a, b) is true when a belongs
// after b. Not stable: the pivot sequence decides the order of equal keys.
template <class T, class Pred>
void tQuickSort(T* a, tI32 count, Pred pred) {
  tI32 begin[300], end[300];
  tI32 i = 0;
  begin[0] = 0;
  end[0] = count;
  tU32 state = 1;
  alignas(16) unsigned char pivotBytes[sizeof(T)];
  T& pivot = *reinterpret_cast<T*>(pivotBytes);
  auto move = [](T& dst, const T& src) { tMemCopy(&dst, &src, sizeof(T)); };
  while (i >= 0) {
    tI32 L = begin[i];
    tI32 R = end[i] - 1;
    if (L < R) {
      state = tParkMillerStep(state);
      tI32 p = L + tI32(state % tU32(end[i] - L));
      move(pivot, a[p]);
      move(a[p], a[L]);
      while (L < R) {
        while (L < R && pred(a[R], pivot)) R--;
        if (L < R) move(a[L++], a[R]);
        while (L < R && pred(pivot, a[L])) L++;
        if (L < R) move(a[R--], a[L]);
      }
      move(a[L], pivot);
      begin[i + 1] = L + 1;
      end[i + 1] = end[i];
      end[i] = L;
      i++;
      if (end[i] - begin[i] > end[i - 1] - begin[i - 1]) {
        tI32 t = begin[i];
        begin[i] = begin[i - 1];
        begin[i - 1] = t;
        t = end[i];
        end[i] = end[i - 1];
        end[i - 1] = t;
      }
    } else {
      i--;
    }
  }
}

template <class T>
template <class Pred>
void tArray<T>::Sort(Pred pred) {
  tQuickSort(Data(), tI32(count), pred);
}
