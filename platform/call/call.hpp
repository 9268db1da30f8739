#pragma once
// Calls a function whose argument list is known only at run time: the arguments travel as an
// array of 64-bit slots and a call interface, derived once from the list of argument kinds,
// tells how each slot is handed over on this platform's calling convention (libffi).
//
// Slot contents by kind (little-endian): a pointer or a 64-bit integer fills the slot; a 32-bit
// integer or float sits in the low 32 bits (the high half is ignored); a pair of 32-bit values
// passed by value (tVector2, tPoint) has the first component in the low and the second in the
// high 32 bits.
//
// Threads: a prepared interface is read-only and may be used by any thread; Prepare must not
// run while another thread calls through the same interface.

#include <cstdint>

enum class tCallArgKind : uint8_t {
  Pointer = 0,
  Int32 = 1,
  Float32 = 2,
  FloatPair = 3,  // struct of two floats, by value
  IntPair = 4,    // struct of two 32-bit integers, by value
  Int64 = 5,
};

enum class tCallReturnKind : uint8_t {
  Void = 0,
  Int64 = 1,  // a 64-bit integer or pointer
};

typedef void (*tCallFunc)();

// Most arguments one call can take.
constexpr uint32_t kCallMaxArgs = 128;

class tCallInterface {
 public:
  tCallInterface() : impl(nullptr), argCount(0) {}
  ~tCallInterface();
  tCallInterface(const tCallInterface&) = delete;
  tCallInterface& operator=(const tCallInterface&) = delete;

  // Derives the interface for count arguments (at most kCallMaxArgs) of the given kinds.
  // False, and the interface unprepared, when the count is too large or the platform refuses.
  bool Prepare(const tCallArgKind* kinds, uint32_t count, tCallReturnKind ret);
  bool IsPrepared() const { return impl != nullptr; }
  uint32_t GetArgCount() const { return argCount; }

  // Calls f with slots[0 .. GetArgCount() - 1] as its arguments; returns f's 64-bit integer
  // result (0 for a Void interface). The interface must be prepared.
  uint64_t Call(tCallFunc f, const uint64_t* slots) const;

 private:
  void* impl;  // owned: the platform's call description and its type list
  uint32_t argCount;
};

// The generic entry: calls f with count slots (at most kCallMaxArgs), each passed as a 64-bit
// integer argument, and returns f's 64-bit integer result. Suits callees that take only
// pointers and integers; the interfaces for every count are prepared once, on first use.
uint64_t CallWithArgArray(tCallFunc f, const uint64_t* slots, uint32_t count);
// The typed entry: calls f through ci, which must be prepared for exactly count arguments.
uint64_t CallWithArgArray(const tCallInterface& ci, tCallFunc f, const uint64_t* slots,
                          uint32_t count);

// ---------------------------------------------------------------------------------------------
// Compile-time kinds of a C++ signature
// ---------------------------------------------------------------------------------------------

// The kind a parameter type travels as. Types without a specialisation cannot be passed
// (using them is a compile error). Layers with pair types of their own specialise it.
template <class T>
struct tCallArgKindOf;
template <class T>
struct tCallArgKindOf<T*> {
  static constexpr tCallArgKind kind = tCallArgKind::Pointer;
};
template <>
struct tCallArgKindOf<int32_t> {
  static constexpr tCallArgKind kind = tCallArgKind::Int32;
};
template <>
struct tCallArgKindOf<uint32_t> {
  static constexpr tCallArgKind kind = tCallArgKind::Int32;
};
template <>
struct tCallArgKindOf<int64_t> {
  static constexpr tCallArgKind kind = tCallArgKind::Int64;
};
template <>
struct tCallArgKindOf<uint64_t> {
  static constexpr tCallArgKind kind = tCallArgKind::Int64;
};
template <>
struct tCallArgKindOf<float> {
  static constexpr tCallArgKind kind = tCallArgKind::Float32;
};

// The parameter kinds of a function pointer type, in order (kinds has one extra trailing
// entry so that a function without parameters still has an array).
template <class F>
struct tCallSignature;
template <class R, class... A>
struct tCallSignature<R (*)(A...)> {
  static constexpr uint32_t count = sizeof...(A);
  static constexpr bool variadic = false;
  static constexpr tCallArgKind kinds[sizeof...(A) + 1] = {tCallArgKindOf<A>::kind...,
                                                           tCallArgKind::Pointer};
};
// A variadic function: count and kinds describe its named parameters. Slots past them reach it
// as its variadic part; only pointer and 64-bit integer slots may follow (no promotion is
// applied). The call interfaces describe such a call as a plain one, which the x86-64 and
// AArch64 Linux conventions lay out alike (libffi sets the vector-register count on every
// x86-64 call).
template <class R, class... A>
struct tCallSignature<R (*)(A..., ...)> {
  static constexpr uint32_t count = sizeof...(A);
  static constexpr bool variadic = true;
  static constexpr tCallArgKind kinds[sizeof...(A) + 1] = {tCallArgKindOf<A>::kind...,
                                                           tCallArgKind::Pointer};
};
