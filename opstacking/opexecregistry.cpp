/*
 * Keeps exec functions and gizmo callbacks registered at run time in two arrays that run parallel
 * to the descriptor table. Registration finds an entry by name and writes the slot at its index,
 * and the getters read that same slot back. The signature check is done by the caller and arrives
 * here as a plain bool.
 */
#include "opstacking/opexec.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

// Static storage starts both arrays as null, which the getters return for a type with nothing
// registered.
const tOpExecFunc* g_registeredExecs[kOpDescriptorCount];
const tOpGizmoFunc* g_registeredGizmos[kOpDescriptorCount];

// The first match in table order wins; entries without a name are skipped.
const tOpDescriptor* FindByName(const char* name, bool gizmo) {
  if (!name) return nullptr;
  for (const tOpDescriptor& d : g_opDescriptors) {
    const char* n = gizmo ? d.gizmoName : d.execName;
    if (n && tStrEqual(n, name)) return &d;
  }
  return nullptr;
}

// Tests d before matches because tRegisterOpExec also passes false when d is null. Registering
// again overwrites the slot.
bool Store(const tOpDescriptor* d, const char* name, const tOpExecFunc* func, bool matches,
           const tOpExecFunc** table) {
  if (!d) {
    tWriteLog((tString(name) + ": no operator type names this function").c_str());
    return false;
  }
  if (!matches) {
    tWriteLog((tString(name) + ": its parameters do not match the operator type").c_str());
    return false;
  }
  table[GetOpDescriptorIndex(d)] = func;
  return true;
}

}  // namespace

const tOpDescriptor* FindOpDescriptorByExecName(const char* name) {
  return FindByName(name, false);
}
const tOpDescriptor* FindOpDescriptorByGizmoName(const char* name) {
  return FindByName(name, true);
}

bool tSetRegisteredOpExec(const tOpDescriptor* d, const char* name, const tOpExecFunc* func,
                          bool matches) {
  return Store(d, name, func, matches, g_registeredExecs);
}

bool tSetRegisteredOpGizmo(const tOpDescriptor* d, const char* name, const tOpGizmoFunc* func,
                           bool matches) {
  // Must come first: it rejects a null d, which the loop dereferences.
  if (!Store(d, name, func, matches, g_registeredGizmos)) return false;
  // Types may share a callback (both city types draw their network with one): each gets it.
  for (const tOpDescriptor& other : g_opDescriptors)
    if (&other != d && other.gizmoName && tStrEqual(other.gizmoName, d->gizmoName))
      g_registeredGizmos[GetOpDescriptorIndex(&other)] = func;
  return true;
}

const tOpExecFunc* GetOpExecFunc(const tOpDescriptor* d) {
  if (d->execFunc) return d->execFunc;
  const tU32 i = GetOpDescriptorIndex(d);
  return i < kOpDescriptorCount ? g_registeredExecs[i] : nullptr;
}

const tOpGizmoFunc* GetOpGizmoFunc(const tOpDescriptor* d) {
  if (d->gizmoFunc) return d->gizmoFunc;
  const tU32 i = GetOpDescriptorIndex(d);
  return i < kOpDescriptorCount ? g_registeredGizmos[i] : nullptr;
}
