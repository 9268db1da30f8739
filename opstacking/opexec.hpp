#pragma once
// The exec calling convention in C++ terms: the argument kinds an operator type's exec function
// receives, derived from its descriptor, and a compile-time check that a C++ exec function
// declares exactly those.
//
// An exec function takes, in order: the address of the operator's result pointer; the operator
// (PassOp); the Float-kind parameters (one component tF32, two tVector2 by value, three or four
// const tF32* to the animated components); the Int-kind parameters (enum, flags and bool
// included) by the same rule with tI32, tPoint and const tI32*; each colour as a tU32 packed
// red | green << 8 | blue << 16 | alpha << 24; each string, text or file as const char*; each
// path as tPath*; each link as a pointer (the linked result, or the operator with
// PassUnresolved; null when missing or of a type the link does not accept); the number of
// stacked inputs as tU32 (PassInputCount); then one pointer per stacked input.

#include "math/vector.hpp"
#include "opstacking/opdescriptors.hpp"
#include "platform/call/call.hpp"

template <>
struct tCallArgKindOf<tVector2> {
  static constexpr tCallArgKind kind = tCallArgKind::FloatPair;
};
template <>
struct tCallArgKindOf<tPoint> {
  static constexpr tCallArgKind kind = tCallArgKind::IntPair;
};

// Slots before the stacked inputs: result, operator, 32 parameters, count.
constexpr tU32 kOpExecMaxFixedArgs = 35;
// Capacity of an exec call's slot array: result, operator, 32 parameters, count, two spare and
// one per stacked input.
constexpr tU32 kOpExecMaxSlots = 37 + kOpMaxInputs;

// The kinds of the arguments before the stacked inputs, in slot order; returns their count.
constexpr tU32 GetOpExecFixedKinds(const tOpDescriptor& d, tCallArgKind* kinds) {
  tU32 n = 0;
  kinds[n++] = tCallArgKind::Pointer;
  if (HasOpExecFlag(d.execFlags, tOpExecFlags::PassOp)) kinds[n++] = tCallArgKind::Pointer;
  tU32 count = 0;
  while (count < kOpMaxParams && d.params[count].type != tParamType::None) count++;
  // Groups in slot order: floats, ints, colours, string storage, paths, links.
  for (tU32 group = 0; group < 6; group++) {
    for (tU32 i = 0; i < count; i++) {
      tParamType t = d.params[i].type;
      tParamKind kind = GetParamKind(t);
      tU32 comps = GetParamComponents(t);
      switch (group) {
        case 0:
          if (kind == tParamKind::Float) {
            kinds[n++] = comps == 1   ? tCallArgKind::Float32
                         : comps == 2 ? tCallArgKind::FloatPair
                                      : tCallArgKind::Pointer;
          }
          break;
        case 1:
          if (kind == tParamKind::Int) {
            kinds[n++] = comps <= 1   ? tCallArgKind::Int32
                         : comps == 2 ? tCallArgKind::IntPair
                                      : tCallArgKind::Pointer;
          }
          break;
        case 2:
          if (kind == tParamKind::Color) kinds[n++] = tCallArgKind::Int32;
          break;
        case 3:
          if (GetParamStorage(t) == tParamStorage::String) kinds[n++] = tCallArgKind::Pointer;
          break;
        case 4:
          if (kind == tParamKind::Path) kinds[n++] = tCallArgKind::Pointer;
          break;
        case 5:
          if (kind == tParamKind::Link) kinds[n++] = tCallArgKind::Pointer;
          break;
      }
    }
  }
  if (HasOpExecFlag(d.execFlags, tOpExecFlags::PassInputCount)) kinds[n++] = tCallArgKind::Int32;
  return n;
}

// Whether the C++ function type F (a function pointer type) can be the exec function of d:
// the fixed arguments of d in order, then at most maxInputs pointers for the stacked inputs.
// A function reads only as many inputs as it was handed (the count tells it when it asks for
// PassInputCount). A type taking up to 64 inputs with their count may declare them as a
// variadic tail (`tU32 count, ...`, read with va_arg as pointers); only such a type may.
// Use in a static_assert on a constexpr descriptor.
template <class F>
constexpr bool tOpExecSignatureMatches(const tOpDescriptor& d) {
  tCallArgKind kinds[kOpExecMaxFixedArgs] = {};
  tU32 n = GetOpExecFixedKinds(d, kinds);
  using Sig = tCallSignature<F>;
  if (Sig::variadic && !HasOpExecFlag(d.execFlags, tOpExecFlags::PassInputCount)) return false;
  if (Sig::count < n || Sig::count > n + d.maxInputs) return false;
  for (tU32 i = 0; i < n; i++) {
    if (Sig::kinds[i] != kinds[i]) return false;
  }
  for (tU32 i = n; i < Sig::count; i++) {
    if (Sig::kinds[i] != tCallArgKind::Pointer) return false;
  }
  return true;
}

// An enum parameter's item index as an exec may use it: index when it names one of the count
// items, else fallback (the parameter's default). Project files and scripts can hold any value.
constexpr tI32 tOpEnumIndex(tI32 index, tI32 count, tI32 fallback) {
  return index >= 0 && index < count ? index : fallback;
}

// The exec function F (or a gizmo callback) as the descriptor table stores it.
template <auto F>
constexpr const tOpExecFunc* tOpExecAddress() {
  return &tOpFuncHolder<F>::func;
}

// Declared only: a constant evaluation that reaches it fails, naming it in the error.
void tOpExecSignatureDoesNotMatchDescriptor();

// The table entry d with F as its exec function; in the constexpr table a signature that does
// not match d stops the compilation. Constant evaluation only.
template <auto F>
constexpr tOpDescriptor tOpWithExec(tOpDescriptor d) {
  if (!tOpExecSignatureMatches<decltype(F)>(d)) tOpExecSignatureDoesNotMatchDescriptor();
  d.execFunc = tOpExecAddress<F>();
  return d;
}

// The prepared call interface for d's exec function with inputCount stacked inputs (0..64),
// derived on first use and kept for the process. Null when it cannot be prepared. GUI thread.
const tCallInterface* GetOpExecInterface(const tOpDescriptor* d, tU32 inputCount);
// Whether d's exec function opens a sequencer time window ("Scene" and "Overlay"). Operators
// keep the answer (tOp::sequencerWindow).
bool IsOpSequencerWindow(const tOpDescriptor* d);

// Exec functions and render-view callbacks of modules above this layer, which the constant
// table cannot name: a module registers them at start-up under the names the table gives
// (tOpDescriptor::execName, gizmoName), each checked against its entry as tOpWithExec checks.
// A table entry's own function wins over a registered one. GUI thread.

// The descriptor whose execName (or gizmoName) is name, or null.
const tOpDescriptor* FindOpDescriptorByExecName(const char* name);
const tOpDescriptor* FindOpDescriptorByGizmoName(const char* name);
// Stores func for d when matches (a callback also for every other type naming it); otherwise
// (or without d) logs why and returns false.
bool tSetRegisteredOpExec(const tOpDescriptor* d, const char* name, const tOpExecFunc* func,
                          bool matches);
bool tSetRegisteredOpGizmo(const tOpDescriptor* d, const char* name, const tOpGizmoFunc* func,
                           bool matches);
// d's exec function (or callback): the table's, else the registered one, else null.
const tOpExecFunc* GetOpExecFunc(const tOpDescriptor* d);
const tOpGizmoFunc* GetOpGizmoFunc(const tOpDescriptor* d);

// A gizmo callback takes (result, gizmo context, operator) as pointers, or a leading part.
template <class F>
constexpr bool tOpGizmoSignatureMatches() {
  using Sig = tCallSignature<F>;
  if (Sig::variadic || Sig::count > 3) return false;
  for (tU32 i = 0; i < Sig::count; i++)
    if (Sig::kinds[i] != tCallArgKind::Pointer) return false;
  return true;
}

template <auto F>
bool tRegisterOpExec(const char* execName) {
  const tOpDescriptor* d = FindOpDescriptorByExecName(execName);
  return tSetRegisteredOpExec(d, execName, tOpExecAddress<F>(),
                              d && tOpExecSignatureMatches<decltype(F)>(*d));
}

template <auto F>
bool tRegisterOpGizmo(const char* gizmoName) {
  return tSetRegisteredOpGizmo(FindOpDescriptorByGizmoName(gizmoName), gizmoName,
                               tOpExecAddress<F>(), tOpGizmoSignatureMatches<decltype(F)>());
}
