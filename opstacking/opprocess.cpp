// Stack processing: collection of an operator's input tree, the recursive update with the
// sequencer time windows, scripts and repeats, the exec call built from the descriptor, and the
// gizmo call.

#include "opstacking/demodoc.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opgizmo.hpp"
#include "opstacking/opscript.hpp"
#include "opstacking/sequencerops.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"

#include <cstring>

namespace {

// ---------------------------------------------------------------------------------------------
// Call interfaces per descriptor

// How one parameter becomes its slot.
enum class tSlotAction : tU8 {
  One,      // the first animated 32-bit component
  Two,      // the first two animated components, low and high half
  Pointer,  // the address of the first animated component
  Color,    // the four animated components' low bytes, packed
  String,   // the char* of string storage
  Path,     // the tPath*
  Link,     // the linked operator or its result
};

struct tOpExecCallInfo {
  const tOpDescriptor* descriptor;
  // The parameters in slot order (floats, ints, colours, string storage, paths, links) with
  // the way each is packed.
  tU8 planParam[kOpMaxParams];
  tSlotAction planAction[kOpMaxParams];
  tU32 planCount;
  tCallArgKind kinds[kOpExecMaxSlots];
  tU32 fixedCount;
  bool broken;                                 // more fixed slots than a call can take
  tCallInterface* byInputs[kOpMaxInputs + 1];  // owned; made on first use
};

struct tOpExecCallCache {
  tOpExecCallInfo* table[kOpDescriptorCount] = {};  // the descriptors of g_opDescriptors
  tArray<tOpExecCallInfo*> others;                  // descriptors elsewhere (tests, tools)

  ~tOpExecCallCache() {
    for (tOpExecCallInfo* info : table) Delete(info);
    for (tOpExecCallInfo* info : others) Delete(info);
  }
  static void Delete(tOpExecCallInfo* info) {
    if (!info) return;
    for (tCallInterface* ci : info->byInputs) delete ci;
    delete info;
  }
};

tOpExecCallCache& CallCache() {
  static tOpExecCallCache cache;
  return cache;
}

tOpExecCallInfo* MakeCallInfo(const tOpDescriptor* d) {
  tOpExecCallInfo* info = new tOpExecCallInfo();
  info->descriptor = d;
  info->fixedCount = GetOpExecFixedKinds(*d, info->kinds);
  info->broken = info->fixedCount > kOpExecMaxFixedArgs;
  for (tU32 i = info->fixedCount; i < kOpExecMaxSlots; i++) info->kinds[i] = tCallArgKind::Pointer;
  for (tCallInterface*& ci : info->byInputs) ci = nullptr;
  tU32 count = GetOpParamCount(*d);
  info->planCount = 0;
  for (tU32 group = 0; group < 6; group++) {
    for (tU32 i = 0; i < count; i++) {
      tParamType t = d->params[i].type;
      tParamKind kind = GetParamKind(t);
      tU32 comps = GetParamComponents(t);
      bool take = false;
      tSlotAction action = tSlotAction::One;
      switch (group) {
        case 0:
        case 1:
          take = kind == (group == 0 ? tParamKind::Float : tParamKind::Int);
          action = comps <= 1   ? tSlotAction::One
                   : comps == 2 ? tSlotAction::Two
                                : tSlotAction::Pointer;
          break;
        case 2:
          take = kind == tParamKind::Color;
          action = tSlotAction::Color;
          break;
        case 3:
          take = GetParamStorage(t) == tParamStorage::String;
          action = tSlotAction::String;
          break;
        case 4:
          take = kind == tParamKind::Path;
          action = tSlotAction::Path;
          break;
        case 5:
          take = kind == tParamKind::Link;
          action = tSlotAction::Link;
          break;
      }
      if (!take) continue;
      info->planParam[info->planCount] = tU8(i);
      info->planAction[info->planCount] = action;
      info->planCount++;
    }
  }
  return info;
}

tOpExecCallInfo* GetCallInfo(const tOpDescriptor* d) {
  tOpExecCallCache& cache = CallCache();
  if (d >= g_opDescriptors && d < g_opDescriptors + kOpDescriptorCount) {
    tOpExecCallInfo*& info = cache.table[d - g_opDescriptors];
    if (!info) info = MakeCallInfo(d);
    return info;
  }
  for (tOpExecCallInfo* info : cache.others) {
    if (info->descriptor == d) return info;
  }
  cache.others.Append(MakeCallInfo(d));
  return cache.others[cache.others.count - 1];
}

// ---------------------------------------------------------------------------------------------
// Slot packing

// The 32-bit pattern of a float or int component.
inline tU64 Bits(const void* value) {
  tU32 bits;
  std::memcpy(&bits, value, 4);
  return bits;
}

tU64 PointerSlot(const void* p) { return tU64(reinterpret_cast<uintptr_t>(p)); }

// A link's argument: the operator whose id the link names, or its resolved result. Null when no
// operator has the id or the linked operator's result type is not one the link accepts, so an
// exec function never casts a result of another class.
tU64 LinkSlot(tOp* op, tU32 index, bool unresolved) {
  tID id = op->GetLink(index);
  tOp* target = id && g_demoDoc ? g_demoDoc->FindOp(id) : nullptr;
  if (!target) return 0;
  if ((target->GetResultType() & op->GetParamDescriptor(index).linkTypes) == 0) return 0;
  return unresolved ? PointerSlot(target) : PointerSlot(target->Resolve()->result);
}

// ---------------------------------------------------------------------------------------------
// The update

struct tUpdate {
  tArray<tOp*> list;
  tU32 done;
  tI32 result;
  tOpProgressCallback callback;
  void* user;
};

// inUpdate values: collected, and collected and reached by the recursion (step 4 ran).
constexpr tU8 kInUpdate = 1;
constexpr tU8 kInUpdateReached = 2;

// Runs o's script in a fresh machine; answers whether it changed an animated value. The first
// run of an update decides usesTime.
bool RunScript(tOp* o, tF32 time, tF32 instance, bool decidesUsesTime) {
  tOpScriptVm vm(o, time, instance);
  bool changed = vm.Run(o->script);
  if (decidesUsesTime) o->usesTime = vm.timeUsed;
  return changed;
}

// Steps after o's inputs: the script, the executions, the count, the callback and the
// budgets. Only an executed operator can have changed its result's size, and the budgets can
// only release something while a class is over budget or warned.
void FinishOp(tUpdate& u, tOp* o, tF32 time) {
  if (o->usesTime || o->changed) {
    if (RunScript(o, time, 0.0f, true) && !o->changed) o->SetChanged(false);
    if (o->changed) {
      o->Execute();
      while (o->result && o->result->repeatCount != 0) {
        RunScript(o, time, tF32(o->result->repeatCount), false);
        o->Execute();
      }
      u.result = 1;
    }
  }
  o->inUpdate = kInUpdateReached;
  u.done++;
  if (u.callback && !u.callback(u.done, u.list.count, u.user)) u.result = 0;
  tOpBudget::TouchProcessed(o);
  if (tOpBudget::IsEnforceNeeded()) tOpBudget::Enforce();
}

void ProcessRecursive(tUpdate& u, tOp* o, tF32 time) {
  o->visited = 1;
  if (o->sequencerWindow && o->GetResult()) {
    tF32 start = o->floatBase.count > 0 ? o->floatBase[0] : 0.0f;
    tF32 duration = o->floatBase.count > 1 ? o->floatBase[1] : 0.0f;
    if (time < start || time > start + duration) return;
    time -= start;
  }
  for (tOp* in : o->inputs) {
    if (!in->visited) ProcessRecursive(u, in, time);
    if (u.result == 0) return;
  }
  FinishOp(u, o, time);
}

// The same walk over the collected list when no sequencer window can cut a subtree off or
// shift the time: collection and recursion visit the inputs in the same depth-first order, so
// the list is the recursion's order, and a cancellation unwinds the recursion right after the
// operator that caused it.
void ProcessList(tUpdate& u, tF32 time) {
  for (tOp* o : u.list) {
    o->visited = 1;
    FinishOp(u, o, time);
    if (u.result == 0) return;
  }
}

// Appends o's input tree like tOp::CollectStack and answers whether a sequencer window is
// among the collected operators.
bool CollectUpdate(tOp* o, tArray<tOp*>& list) {
  if (o->visited) return false;
  o->visited = 1;
  bool window = o->sequencerWindow;
  for (tOp* in : o->inputs) window |= CollectUpdate(in, list);
  // The list was reserved for the document: append without the out-of-line growth check.
  if (list.count < list.capacity) {
    list.Data()[list.count++] = o;
  } else {
    *list.Append() = o;
  }
  return window;
}

}  // namespace

const tCallInterface* GetOpExecInterface(const tOpDescriptor* d, tU32 inputCount) {
  if (inputCount > kOpMaxInputs) return nullptr;
  tOpExecCallInfo* info = GetCallInfo(d);
  if (info->broken) return nullptr;
  tCallInterface*& ci = info->byInputs[inputCount];
  if (!ci) {
    ci = new tCallInterface();
    if (!ci->Prepare(info->kinds, info->fixedCount + inputCount, tCallReturnKind::Void)) {
      tWriteLog("Error: The exec call of an operator type could not be prepared.");
    }
  }
  return ci->IsPrepared() ? ci : nullptr;
}

bool IsOpSequencerWindow(const tOpDescriptor* d) {
  // The sequencer entries are known by their exec function: by its address, and by its name,
  // so that a copy of either type with a stand-in exec keeps its window.
  if (d->execFunc && (d->execFunc == tOpExecAddress<&tSeqSceneOp_Exec>() ||
                      d->execFunc == tOpExecAddress<&tSeqOverlayOp_Exec>())) {
    return true;
  }
  return d->execName && (tStrCompare(d->execName, "tSeqSceneOp_Exec") == 0 ||
                         tStrCompare(d->execName, "tSeqOverlayOp_Exec") == 0);
}

void tOp::CollectStack(tArray<tOp*>& list) {
  // Marked before the inputs, so that an input tree with a cycle ends at the repeated operator
  // instead of recursing forever; without a cycle the order is the same.
  CollectUpdate(this, list);
}

tU32 tOp::GetStackOps(tArray<tOp*>& list) {
  list.Reserve(g_demoDoc ? g_demoDoc->GetOpCount() : 0);
  tU32 first = list.count;
  CollectStack(list);
  for (tU32 i = first; i < list.count; i++) list[i]->visited = 0;
  return list.count - first;
}

tI32 tOp::Process(tF32 time, tOpProgressCallback callback, void* user) {
  tUpdate u;
  u.done = 0;
  u.result = 2;
  u.callback = callback;
  u.user = user;
  u.list.Reserve(g_demoDoc ? g_demoDoc->GetOpCount() : 0);
  bool windows = CollectUpdate(this, u.list);
  for (tOp* o : u.list) {
    o->visited = 0;
    o->inUpdate = kInUpdate;
  }
  if (callback && !callback(0, u.list.count, user)) u.result = 0;
  if (!visited) {
    if (windows) {
      ProcessRecursive(u, this, time);
    } else {
      ProcessList(u, time);
    }
  }
  // Operators the recursion did not reach (outside a sequencer window, after a cancellation)
  // keep their changed mark, so that they are executed when an update reaches them.
  for (tOp* o : u.list) {
    if (o->inUpdate == kInUpdateReached) o->changed = 0;
    o->visited = 0;
    o->inUpdate = 0;
  }
  u.list.Free();
  return u.result;
}

void tOp::Execute() {
  const tOpExecFunc* execFunc = GetOpExecFunc(descriptor);
  if (!execFunc) return;
  const tOpExecCallInfo* info = GetCallInfo(descriptor);
  const bool unresolved = HasOpExecFlag(descriptor->execFlags, tOpExecFlags::PassUnresolved);
  tU64 slots[kOpExecMaxSlots];
  tU32 n = 0;
  slots[n++] = PointerSlot(&result);
  if (HasOpExecFlag(descriptor->execFlags, tOpExecFlags::PassOp)) slots[n++] = PointerSlot(this);
  for (tU32 k = 0; k < info->planCount; k++) {
    tU32 i = info->planParam[k];
    const tI32* c = static_cast<const tI32*>(params[i].animValue);
    switch (info->planAction[k]) {
      case tSlotAction::One:
        slots[n++] = Bits(c);
        break;
      case tSlotAction::Two:
        slots[n++] = Bits(c) | Bits(c + 1) << 32;
        break;
      case tSlotAction::Pointer:
        slots[n++] = PointerSlot(c);
        break;
      case tSlotAction::Color:
        slots[n++] = tU64(tU32(c[0] & 0xff) | tU32(c[1] & 0xff) << 8 | tU32(c[2] & 0xff) << 16 |
                          tU32(c[3] & 0xff) << 24);
        break;
      case tSlotAction::String:
        slots[n++] = PointerSlot(GetString(i));
        break;
      case tSlotAction::Path:
        slots[n++] = PointerSlot(params[i].baseValue);
        break;
      case tSlotAction::Link:
        slots[n++] = LinkSlot(this, i, unresolved);
        break;
    }
  }
  if (HasOpExecFlag(descriptor->execFlags, tOpExecFlags::PassInputCount)) {
    slots[n++] = stackedInputs.count;
  }
  tU32 inputCount = stackedInputs.count <= kOpMaxInputs ? stackedInputs.count : kOpMaxInputs;
  for (tU32 i = 0; i < inputCount; i++) {
    tOp* in = stackedInputs[i];
    slots[n++] = unresolved ? PointerSlot(in) : PointerSlot(in->Resolve()->result);
  }
  // Validation keeps operators with too few inputs out of processing; a direct call still
  // hands the exec every input it declares, the missing ones null.
  tU32 passed = inputCount;
  for (; passed < descriptor->minInputs && passed < kOpMaxInputs; passed++) slots[n++] = 0;
  const tCallInterface* ci = GetOpExecInterface(descriptor, passed);
  if (!ci) return;
  CallWithArgArray(*ci, *execFunc, slots, n);
  if (!result) {
    // Every exec leaves a result; one that does not is a fault of that exec, kept visible.
    tWriteLog((tString(descriptor->name) + ": the exec left no result").c_str());
    return;
  }
  result->op = this;
  budgetSizeStale = 1;
}

bool tOp::ExecGizmo(tOpGizmoContext* context) {
  context->gizmoState = 0;
  context->auxTransform.SetIdentity();
  context->ClearAuxMesh();
  const tOpGizmoFunc* gizmoFunc = GetOpGizmoFunc(descriptor);
  if (gizmoFunc && result) {
    tU64 slots[3] = {PointerSlot(result), PointerSlot(context), PointerSlot(this)};
    CallWithArgArray(*gizmoFunc, slots, 3);
  }
  return context->gizmoState == 1;
}
