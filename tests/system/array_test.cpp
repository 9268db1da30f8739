/*
 * Checks how tArray grows, copies, edits and compares its elements, and how its Sort orders them.
 * The growth tests read capacity and data directly, because spare room and a kept block do not
 * show in the elements. The sorting tests first compare the result with std::sort, then use
 * records with a tag beside the key, so that the order among equal keys becomes visible and can be
 * held fixed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

#include "system/core.hpp"

namespace {

TEST(Array, AppendDoublesFrom32) {
  tArray<int> a;
  EXPECT_EQ(a.data, nullptr);
  a.Append(1);
  EXPECT_EQ(a.capacity, 32u);
  // Slot 0 already holds 1, so these 31 appends fill the first block exactly and the next one has
  // to grow it.
  for (int i = 1; i < 32; i++) a.Append(i);
  EXPECT_EQ(a.capacity, 32u);
  a.Append(32);
  EXPECT_EQ(a.capacity, 64u);
  EXPECT_EQ(a.count, 33u);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data) % 16, 0u);
  for (int i = 0; i < 33; i++) EXPECT_EQ(a[i], i == 0 ? 1 : i);
}

// The first Resize takes exactly what is asked; growing again adds 30 percent, 10 x 1.3 = 13,
// which covers the 11 wanted. Shrinking lowers the count alone.
TEST(Array, ResizeGrowsByThirtyPercent) {
  tArray<int> a;
  a.Resize(10);
  EXPECT_EQ(a.capacity, 10u);
  a.Resize(11);
  EXPECT_EQ(a.capacity, 13u);
  a.Resize(5);
  EXPECT_EQ(a.capacity, 13u);
  EXPECT_EQ(a.count, 5u);
}

TEST(Array, ReserveZeroClearsAndKeepsBlock) {
  tArray<int> a;
  for (int i = 0; i < 40; i++) a.Append(i);
  void* block = a.data;
  a.Reserve(0);
  EXPECT_EQ(a.count, 0u);
  EXPECT_EQ(a.capacity, 64u);
  EXPECT_EQ(a.data, block);
  a.Reserve(10);  // smaller than capacity: nothing
  EXPECT_EQ(a.data, block);
}

TEST(Array, ConstructWithCountReservesExactly) {
  tArray<short> a(7);
  EXPECT_EQ(a.count, 7u);
  EXPECT_EQ(a.capacity, 7u);
}

TEST(Array, AssignmentTakesOverCapacity) {
  tArray<int> src;
  src.Reserve(100);
  for (int i = 0; i < 3; i++) src.Append(i * 7);
  tArray<int> dst;
  // src holds 3 elements in room for at least 100, so a copy sized by count would fail the
  // capacity check.
  dst = src;
  EXPECT_GE(dst.capacity, 100u);
  EXPECT_EQ(dst.count, 3u);
  EXPECT_TRUE(dst == src);
  dst[0] = 99;
  EXPECT_EQ(src[0], 0);  // independent copies
}

TEST(Array, FindAndEquality) {
  tArray<int> a;
  EXPECT_EQ(a.Find(3), -1);
  tArray<char> c;
  tArray<int> e;
  EXPECT_TRUE(static_cast<tArrayBase&>(c).Equals(e));  // empty arrays of any element size
  a.Append(5);
  a.Append(3);
  a.Append(3);
  // 3 stands at indices 1 and 2; the lower index is the answer.
  EXPECT_EQ(a.Find(3), 1);
  tArray<int> b;
  b.Append(5);
  EXPECT_FALSE(a == b);
}

TEST(Array, InsertRemoveAndSwap) {
  tArray<int> a;
  for (int i = 0; i < 5; i++) a.Append(i);  // 0 1 2 3 4
  a.Insert(2, 9);                           // 0 1 9 2 3 4
  a.Insert(a.count, 7);                     // ... 4 7
  EXPECT_EQ(a.count, 7u);
  EXPECT_EQ(a[2], 9);
  EXPECT_EQ(a[6], 7);
  a.RemoveAt(0);  // 1 9 2 3 4 7
  EXPECT_EQ(a[0], 1);
  a.RemoveSwap(1);  // 1 7 2 3 4
  EXPECT_EQ(a[1], 7);
  EXPECT_EQ(a.count, 5u);
  // Index 4 is the last element, so no other one moves: 1 7 2 3 remain.
  a.RemoveSwap(4);
  EXPECT_EQ(a.count, 4u);
  EXPECT_EQ(a[3], 3);
  a.Reverse();
  EXPECT_EQ((std::vector<int>(a.begin(), a.end())), (std::vector<int>{3, 2, 7, 1}));
}

TEST(Array, AppendOfOwnElementSurvivesGrowth) {
  tArray<int> a;
  for (int i = 0; i < 32; i++) a.Append(i + 100);
  a.Append(a[5]);  // grows while the argument points into the old block
  EXPECT_EQ(a[32], 105);
}

TEST(Array, ByteSizesOver4GiBAreRefused) {
  struct Big {
    char b[1 << 16];
  };
  tArray<Big> a;
  // The product is 4587520000 bytes; cut to 32 bits it would be 292552704, far too small a block
  // for the capacity.
  EXPECT_THROW(a.Reserve(70000), std::bad_alloc);  // 70000 * 64 KiB does not fit 32 bits
  EXPECT_EQ(a.capacity, 0u);
}

TEST(QuickSort, SortsAndIsRepeatable) {
  for (int n : {0, 1, 2, 3, 10, 1000, 100000}) {
    tArray<tU32> a;
    tRandom r(n);
    // Keys stay below 1000, so the largest array repeats them heavily and tests partitioning among
    // equal keys too.
    for (int i = 0; i < n; i++) a.Append(r.Next() % 1000);
    std::vector<tU32> expect(a.begin(), a.end());
    std::sort(expect.begin(), expect.end());
    // The predicate tells whether x belongs after y, so > sorts ascending, as std::sort does by
    // default.
    a.Sort([](const tU32& x, const tU32& y) { return x > y; });
    EXPECT_EQ(std::vector<tU32>(a.begin(), a.end()), expect) << n;
  }
}

TEST(QuickSort, EqualKeysGetTheSameOrderEveryTime) {
  struct Rec {
    int key;
    int tag;
  };
  auto run = [] {
    tArray<Rec> a;
    for (int i = 0; i < 200; i++) a.Append(Rec{i % 7, i});
    a.Sort([](const Rec& x, const Rec& y) { return x.key > y.key; });
    std::vector<int> tags;
    for (const Rec& r : a) tags.push_back(r.tag);
    return tags;
  };
  std::vector<int> first = run();
  EXPECT_EQ(first, run());
}

TEST(QuickSort, PivotSequenceIsParkMillerFromStateOne) {
  // Three elements: the first pivot index is 16807 mod 3 = 1, so the middle key is placed
  // first; with equal keys the final order reveals the pivot choice.
  struct Rec {
    int key;
    char tag;
  };
  // A stable sort would leave a b c, so the expected order can only come from the pivot moves.
  tArray<Rec> a;
  a.Append(Rec{1, 'a'});
  a.Append(Rec{1, 'b'});
  a.Append(Rec{1, 'c'});
  a.Sort([](const Rec& x, const Rec& y) { return x.key > y.key; });
  // Pivot b goes to slot 1 after the two moves of the partition: c b a.
  EXPECT_EQ(a[0].tag, 'c');
  EXPECT_EQ(a[1].tag, 'b');
  EXPECT_EQ(a[2].tag, 'a');
}

}  // namespace
