// The generic call on libffi: one ffi_cif per interface, prepared once; a call hands libffi
// the address of every slot, which on a little-endian machine is exactly the address of the
// value of each kind.

#include "platform/call/call.hpp"

#include <ffi.h>

#include <new>

namespace {

// Each element list ends with nullptr because libffi walks it until it meets one.
ffi_type* g_floatPairElements[3] = {&ffi_type_float, &ffi_type_float, nullptr};
// Size and alignment start at 0, which makes ffi_prep_cif compute the struct's layout from the
// element list and store it here.
ffi_type g_floatPairType = {0, 0, FFI_TYPE_STRUCT, g_floatPairElements};
ffi_type* g_intPairElements[3] = {&ffi_type_sint32, &ffi_type_sint32, nullptr};
ffi_type g_intPairType = {0, 0, FFI_TYPE_STRUCT, g_intPairElements};

ffi_type* TypeOf(tCallArgKind kind) {
  switch (kind) {
    case tCallArgKind::Pointer:
      return &ffi_type_pointer;
    case tCallArgKind::Int32:
      return &ffi_type_sint32;
    case tCallArgKind::Float32:
      return &ffi_type_float;
    case tCallArgKind::FloatPair:
      return &g_floatPairType;
    case tCallArgKind::IntPair:
      return &g_intPairType;
    case tCallArgKind::Int64:
      return &ffi_type_uint64;
  }
  // A value outside the enumeration ends up here, and Prepare turns the null into a failure.
  return nullptr;
}

// The prepared cif keeps a pointer to the types array, so both sit in one heap block that must
// stay where it is for as long as the interface is in use.
struct tCallImpl {
  ffi_cif cif;
  ffi_type* types[kCallMaxArgs];
};

// Interfaces of the generic entry, one per count, all slots 64-bit integers.
struct tGenericInterfaces {
  tCallInterface byCount[kCallMaxArgs + 1];
  tGenericInterfaces() {
    tCallArgKind kinds[kCallMaxArgs];
    // One list serves each count, since Prepare reads just the first n kinds.
    for (uint32_t i = 0; i < kCallMaxArgs; i++) kinds[i] = tCallArgKind::Int64;
    for (uint32_t n = 0; n <= kCallMaxArgs; n++)
      byCount[n].Prepare(kinds, n, tCallReturnKind::Int64);
  }
};

}  // namespace

tCallInterface::~tCallInterface() { delete static_cast<tCallImpl*>(impl); }

bool tCallInterface::Prepare(const tCallArgKind* kinds, uint32_t count, tCallReturnKind ret) {
  // The old description goes first, so a failed Prepare leaves the object unprepared with a count
  // of 0 and never with its previous interface.
  delete static_cast<tCallImpl*>(impl);
  impl = nullptr;
  argCount = 0;
  if (count > kCallMaxArgs) return false;
  tCallImpl* p = new (std::nothrow) tCallImpl;
  if (!p) return false;
  for (uint32_t i = 0; i < count; i++) {
    p->types[i] = TypeOf(kinds[i]);
    if (!p->types[i]) {
      delete p;
      return false;
    }
  }
  ffi_type* rtype = ret == tCallReturnKind::Int64 ? &ffi_type_uint64 : &ffi_type_void;
  if (ffi_prep_cif(&p->cif, FFI_DEFAULT_ABI, count, rtype, p->types) != FFI_OK) {
    delete p;
    return false;
  }
  // The members are set after the last step that can fail, so IsPrepared is true only for a usable
  // description.
  impl = p;
  argCount = count;
  return true;
}

uint64_t tCallInterface::Call(tCallFunc f, const uint64_t* slots) const {
  tCallImpl* p = static_cast<tCallImpl*>(impl);
  void* values[kCallMaxArgs];
  // libffi only reads through these pointers.
  for (uint32_t i = 0; i < argCount; i++) values[i] = const_cast<uint64_t*>(slots + i);
  // libffi widens integer results to ffi_arg. A void callee writes nothing here, and the type
  // check below returns 0.
  ffi_arg answer = 0;
  ffi_call(&p->cif, f, &answer, values);
  return p->cif.rtype == &ffi_type_void ? 0 : uint64_t(answer);
}

uint64_t CallWithArgArray(tCallFunc f, const uint64_t* slots, uint32_t count) {
  // Built on the first call; C++ makes this initialisation safe when several threads arrive
  // together.
  static tGenericInterfaces generic;
  // Here f is not called, and the caller cannot tell this 0 from a result of 0.
  if (count > kCallMaxArgs) return 0;
  return generic.byCount[count].Call(f, slots);
}

uint64_t CallWithArgArray(const tCallInterface& ci, tCallFunc f, const uint64_t* slots,
                          uint32_t count) {
  // The count must match exactly because Call reads as many slots as the interface was prepared
  // for, whatever the array holds.
  if (!ci.IsPrepared() || ci.GetArgCount() != count) return 0;
  return ci.Call(f, slots);
}
