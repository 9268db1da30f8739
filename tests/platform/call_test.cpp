/*
 * Calls functions through an array of 64-bit slots and checks that each argument arrives
 * unchanged. A signature yields the argument kinds, an interface is prepared from them, and the
 * call then spreads the slots over registers and stack. The callees store what they receive in
 * globals, which the tests clear or overwrite and then compare. A second form of the call takes no
 * interface and treats each slot as an integer.
 */
#include "platform/call/call.hpp"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstring>
#include <vector>

#include "system/types.hpp"

namespace {

struct tF2 {
  float x, y;
};
struct tI2 {
  tI32 x, y;
};

}  // namespace

// A specialization may not stand in the unnamed namespace, as the template lives outside it, so
// that namespace is closed here and opened again below. It must also come before the first
// signature that uses the type.
template <>
struct tCallArgKindOf<tF2> {
  static constexpr tCallArgKind kind = tCallArgKind::FloatPair;
};
template <>
struct tCallArgKindOf<tI2> {
  static constexpr tCallArgKind kind = tCallArgKind::IntPair;
};

namespace {

tU64 Slot(float f) {
  tU32 bits;
  std::memcpy(&bits, &f, 4);
  return tU64(bits) | 0xdeadbeef00000000ull;  // the high half must be ignored
}
// The first float goes into the low half, matching the struct's layout in little-endian memory:
// -2.0 and 8.25 give 0x41040000c0000000.
tU64 Pair(float a, float b) {
  tU32 lo, hi;
  std::memcpy(&lo, &a, 4);
  std::memcpy(&hi, &b, 4);
  return tU64(lo) | tU64(hi) << 32;
}
tU64 Ptr(const void* p) { return tU64(reinterpret_cast<uintptr_t>(p)); }

// Enough floats and integers that both register sequences spill to the stack, mixed with
// pairs of both kinds.
struct tSeen {
  float f[10];
  tF2 fp;
  tI2 ip;
  tI32 i[7];
  tU64 wide;
  const char* text;
};
// The callee is reached through a bare function pointer and returns nothing, so it can report only
// through a global.
tSeen g_seen;

// Ten floats and the float pair compete for vector registers, while seven ints, the int pair, the
// wide integer and the pointer compete for integer registers. Interleaving them shows up any slot
// assigned to the wrong sequence.
void Wide(float f0, tI32 i0, float f1, tF2 fp, float f2, float f3, tI32 i1, float f4, float f5,
          tI2 ip, tI32 i2, float f6, float f7, tI32 i3, float f8, tI32 i4, tI32 i5, tU64 wide,
          const char* text, float f9, tI32 i6) {
  g_seen = tSeen{
      {f0, f1, f2, f3, f4, f5, f6, f7, f8, f9}, fp, ip, {i0, i1, i2, i3, i4, i5, i6}, wide, text};
}

TEST(PlatformCall, TypedInterfacePassesEveryKindInOrder) {
  using Sig = tCallSignature<decltype(&Wide)>;
  static_assert(Sig::count == 21, "count");
  static_assert(Sig::kinds[3] == tCallArgKind::FloatPair, "pair of floats");
  static_assert(Sig::kinds[9] == tCallArgKind::IntPair, "pair of ints");
  static_assert(Sig::kinds[17] == tCallArgKind::Int64, "64-bit integer");
  tCallInterface ci;
  ASSERT_TRUE(ci.Prepare(Sig::kinds, 21, tCallReturnKind::Void));
  EXPECT_EQ(ci.GetArgCount(), 21u);
  const char* text = "slot";
  // Negative ints pass through tU32 first, or sign extension would fill the high half. In the int
  // pair that would overwrite y: -3 belongs in the low half and 44 in the high one.
  tU64 slots[21] = {Slot(0.5f), tU64(tU32(-1)),
                    Slot(1.5f), Pair(-2.0f, 8.25f),
                    Slot(2.5f), Slot(3.5f),
                    11,         Slot(4.5f),
                    Slot(5.5f), tU64(tU32(-3)) | tU64(44) << 32,
                    12,         Slot(6.5f),
                    Slot(7.5f), 13,
                    Slot(8.5f), 14,
                    15,         0x0123456789abcdefull,
                    Ptr(text),  Slot(9.5f),
                    16};
  // Cleared so that values left by an earlier call cannot satisfy the checks.
  g_seen = tSeen{};
  EXPECT_EQ(CallWithArgArray(ci, reinterpret_cast<tCallFunc>(&Wide), slots, 21), 0u);
  for (int i = 0; i < 10; i++) EXPECT_EQ(g_seen.f[i], 0.5f + float(i)) << i;
  EXPECT_EQ(g_seen.fp.x, -2.0f);
  EXPECT_EQ(g_seen.fp.y, 8.25f);
  EXPECT_EQ(g_seen.ip.x, -3);
  EXPECT_EQ(g_seen.ip.y, 44);
  const tI32 ints[7] = {-1, 11, 12, 13, 14, 15, 16};
  for (int i = 0; i < 7; i++) EXPECT_EQ(g_seen.i[i], ints[i]) << i;
  EXPECT_EQ(g_seen.wide, 0x0123456789abcdefull);
  EXPECT_EQ(g_seen.text, text);
  // A count that does not match the interface calls nothing.
  g_seen = tSeen{};
  CallWithArgArray(ci, reinterpret_cast<tCallFunc>(&Wide), slots, 20);
  // Wide would have stored a non-null text, so null shows it did not run.
  EXPECT_EQ(g_seen.text, nullptr);
}

// Each argument has its own weight, so swapping two different values changes the sum. The eighth
// is read through its pointer, which fails if the address was cut.
tU64 Sum9(tU64 a, tU64 b, tU64 c, tU64 d, tU64 e, tU64 f, tU64 g, const tU64* h, tU64 i) {
  return a + 2 * b + 3 * c + 4 * d + 5 * e + 6 * f + 7 * g + 8 * *h + 9 * i;
}
void* Third(void*, void*, void* c) { return c; }

TEST(PlatformCall, GenericEntryPassesSlotsAsIntegersAndReturnsTheResult) {
  tU64 eight = 1000;
  // The last slot adds 9 times 2 to the 40th, so both the argument and the result need their full
  // 64 bits.
  tU64 slots[9] = {1, 10, 100, 1u << 20, 3, 5, 7, Ptr(&eight), tU64(1) << 40};
  EXPECT_EQ(CallWithArgArray(reinterpret_cast<tCallFunc>(&Sum9), slots, 9),
            Sum9(1, 10, 100, 1u << 20, 3, 5, 7, &eight, tU64(1) << 40));
  int x;
  tU64 three[3] = {0, 0, Ptr(&x)};
  EXPECT_EQ(CallWithArgArray(reinterpret_cast<tCallFunc>(&Third), three, 3), Ptr(&x));
  // The array has three slots, so a count above the limit must be refused before any slot is read.
  // The result is then 0.
  EXPECT_EQ(CallWithArgArray(reinterpret_cast<tCallFunc>(&Third), three, kCallMaxArgs + 1), 0u);
}

// Named floats in vector registers, then pointers past the integer registers in the variadic
// part: the plain call interface lays both out as the callee reads them.
float g_variadicFloats[2];
std::vector<const void*> g_variadicSeen;
void Variadic(float a, tI32 count, float b, ...) {
  g_variadicFloats[0] = a;
  g_variadicFloats[1] = b;
  g_variadicSeen.clear();
  va_list args;
  va_start(args, b);
  for (tI32 i = 0; i < count; i++) g_variadicSeen.push_back(va_arg(args, const void*));
  va_end(args);
}

TEST(PlatformCall, AVariadicCalleeReadsItsTailAsPointers) {
  using Sig = tCallSignature<decltype(&Variadic)>;
  static_assert(Sig::variadic && Sig::count == 3, "named parameters only");
  static_assert(!tCallSignature<decltype(&Third)>::variadic, "not variadic");
  int marks[12];
  // On x86-64 the count takes one of six integer registers, so a tail of 5 fills the rest and a
  // tail of 12 leaves seven pointers on the stack.
  for (tU32 tail : {0u, 1u, 5u, 12u}) {
    std::vector<tCallArgKind> kinds(Sig::kinds, Sig::kinds + 3);
    std::vector<tU64> slots = {Slot(1.25f), tail, Slot(-6.5f)};
    for (tU32 i = 0; i < tail; i++) {
      // The signature covers the named parameters alone, so each pointer of the tail needs its
      // kind added along with its slot.
      kinds.push_back(tCallArgKind::Pointer);
      slots.push_back(Ptr(&marks[i]));
    }
    tCallInterface ci;
    ASSERT_TRUE(ci.Prepare(kinds.data(), tU32(kinds.size()), tCallReturnKind::Void));
    CallWithArgArray(ci, reinterpret_cast<tCallFunc>(&Variadic), slots.data(), tU32(slots.size()));
    EXPECT_EQ(g_variadicFloats[0], 1.25f);
    EXPECT_EQ(g_variadicFloats[1], -6.5f);
    ASSERT_EQ(g_variadicSeen.size(), tail);
    for (tU32 i = 0; i < tail; i++) EXPECT_EQ(g_variadicSeen[i], &marks[i]) << i;
  }
}

TEST(PlatformCall, PrepareRefusesTooManyArguments) {
  tCallArgKind kinds[kCallMaxArgs + 1] = {};
  tCallInterface ci;
  EXPECT_TRUE(ci.Prepare(kinds, kCallMaxArgs, tCallReturnKind::Int64));
  EXPECT_FALSE(ci.Prepare(kinds, kCallMaxArgs + 1, tCallReturnKind::Int64));
  // A refused Prepare also drops the interface that the same object held from the successful call
  // before.
  EXPECT_FALSE(ci.IsPrepared());
  EXPECT_EQ(ci.GetArgCount(), 0u);
}

}  // namespace
