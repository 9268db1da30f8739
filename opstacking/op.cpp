// The operator object: construction of the value storage, change propagation, resolution of
// structure operators and the script symbols.

#include "opstacking/op.hpp"

#include "engine/path.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opscript.hpp"
#include "system/cstr.hpp"
#include "system/timer.hpp"

tOpScriptCompileFunc g_opScriptCompile = tCompileOpScript;

namespace {

bool IsStructureType(tU16 type) { return type == tU16(tOpResultType::Any); }

char* CopyText(const char* text) {
  if (!text) text = "";
  tU32 n = tStrLength(text) + 1;
  char* copy = new char[n];
  tMemCopy(copy, text, n);
  return copy;
}

// Seed of an operator id: the high-resolution clock in ms, taken as f32 and truncated.
tU32 OpIdSeed() {
  double ms = double(tTimer::GetTicks()) * 1000.0 / double(tTimer::GetFrequency());
  tF32 f = tF32(ms);
  // The truncation must stay inside u32: the clock counts from boot and f32 rounds up.
  tU32 seed = f < 4294967040.0f && f >= 0.0f ? tU32(f) : tU32(tU64(ms) & 0xFFFFFFFFu);
  seed += 1;
  return seed == 0 ? 1 : seed;
}

template <class T>
void CopyValues(tArray<T>& dst, const tArray<T>& src) {
  // Byte copy: the slots point into dst, so its block must not move.
  if (src.count) tMemCopy(dst.Data(), src.Data(), src.count * tU32(sizeof(T)));
}

// Working lists of the graph walks; the walks never nest and run on the GUI thread only.
struct tPropagateEntry {
  tOp* op;
  tU16 mask;
};
tArray<tPropagateEntry>& PropagateStack() {
  static tArray<tPropagateEntry> s;
  return s;
}
tArray<tOp*>& WalkStack() {
  static tArray<tOp*> s;
  return s;
}
tArray<tOp*>& WalkTouched() {
  static tArray<tOp*> s;
  return s;
}

// Depth-first walk below the changed operator, in the order a recursion over the outputs
// lists would take (the marks depend on that order where structure operators pass a change
// on). A Mesh or Model operator that a pure Material change passes through is visited once,
// which keeps diamonds linear and ends cycles of such operators.
void PropagateWalk(tOp* const* starts, tU32 count, tU16 mask) {
  tArray<tPropagateEntry>& stack = PropagateStack();
  tArray<tOp*>& touched = WalkTouched();
  stack.Clear();
  touched.Clear();
  for (tU32 i = count; i-- > 0;) stack.Append(tPropagateEntry{starts[i], mask});
  while (stack.count) {
    tPropagateEntry e = stack[stack.count - 1];
    stack.count--;
    tOp* o = e.op;
    if (o->changed) continue;
    tU16 type = tU16(o->descriptor->outputType);
    tU16 m = e.mask;
    if ((type == tU16(tOpResultType::Mesh) || type == tU16(tOpResultType::Model)) &&
        m == tU16(tOpResultType::Material)) {
      if (o->walkMark) continue;
      o->walkMark = 1;
      touched.Append(o);
    } else {
      o->changed = 1;
      if (!IsStructureType(type)) m = tU16(m | type);
    }
    for (tU32 i = o->outputs.count; i-- > 0;) stack.Append(tPropagateEntry{o->outputs[i], m});
  }
  for (tOp* o : touched) o->walkMark = 0;
  touched.Clear();
}

}  // namespace

const char* GetOpErrorText(tOpError error) {
  switch (error) {
    case tOpError::None:
      return "OK";
    case tOpError::TooManyInputs:
      return "Error: Too many operators above!";
    case tOpError::TooFewInputs:
      return "Error: Not enough operators above!";
    case tOpError::InputNotAllowed:
      return "Error: An operator above is not allowed!";
    case tOpError::InputErroneous:
      return "Error: An operator input is erroneous!";
    case tOpError::Cycle:
      return "Error: There is a cycle in the stack!";
    case tOpError::LinkMissing:
      return "Error: A required link is not specified!";
  }
  return "Error: Unknown error!";
}

tOp::tOp(const tOpDescriptor* d)
    : size(4 * (d->maxInputs < 1   ? 1
                : d->maxInputs > 3 ? 3
                                   : tI32(d->maxInputs)),
           1),
      pos(0, 0),
      page(nullptr),
      hidden(0),
      bypassed(0),
      validating(0),
      error(tOpError::None),
      userName(),
      inUpdate(0),
      paramCount(0),
      descriptor(d),
      result(nullptr),
      changed(1),
      id(0),
      usesTime(1),
      visited(0),
      resolving(0),
      walkMark(0),
      walkIndex(0),
      walkLow(0),
      budgetEntry(0),
      budgetStamp(0),
      budgetSizeStale(1),
      sequencerWindow(IsOpSequencerWindow(d) ? 1 : 0) {
  tMemSet(params, 0, sizeof(params));
  // Most operators have one or two connections: small list blocks keep a large document's
  // connection passes in cache (they grow by doubling when needed).
  inputs.Reserve(4);
  outputs.Reserve(4);
  stackedInputs.Reserve(2);
  stackedOutputs.Reserve(2);
  linkedBy.Reserve(2);
  linkInputs.Reserve(2);

  tOpParamCounts counts = UnpackOpParamSignature(d->paramSignature);
  stringValues.Resize(counts.strings);
  pathValues.Resize(counts.paths);
  tU32 intCount = counts.links + 4 * counts.colors + counts.ints;
  intBase.Resize(intCount);
  intAnim.Resize(intCount);
  floatBase.Resize(counts.floats);
  floatAnim.Resize(counts.floats);
  for (tU32 i = 0; i < stringValues.count; i++) stringValues[i] = nullptr;
  for (tU32 i = 0; i < pathValues.count; i++) pathValues[i] = nullptr;
  if (intCount) tMemSet(intBase.Data(), 0, intCount * 4);
  if (counts.floats) tMemSet(floatBase.Data(), 0, counts.floats * 4);

  // Positions by kind first, descriptor order second.
  tU32 floatPos = 0, intPos = 0, stringPos = 0, pathPos = 0;
  tU32 total = GetOpParamCount(*d);
  for (tU32 kind = 0; kind <= tU32(tParamKind::File); kind++) {
    for (tU32 i = 0; i < total; i++) {
      const tOpParamDescriptor& p = d->params[i];
      if (tU32(GetParamKind(p.type)) != kind) continue;
      tOpParamSlot& slot = params[i];
      tU32 comps = GetParamComponents(p.type);
      switch (GetParamStorage(p.type)) {
        case tParamStorage::Float:
          slot.baseValue = &floatBase[floatPos];
          slot.animValue = &floatAnim[floatPos];
          tMemCopy(&floatBase[floatPos], p.defaultValue.f, comps * 4);
          floatPos += comps;
          break;
        case tParamStorage::Int:
          slot.baseValue = &intBase[intPos];
          slot.animValue = &intAnim[intPos];
          tMemCopy(&intBase[intPos], p.defaultValue.i, comps * 4);
          // An Rgb has no alpha of its own: opaque, so the packed colour is usable as it is.
          if (p.type == tParamType::Rgb) intBase[intPos + 3] = 255;
          intPos += GetParamKind(p.type) == tParamKind::Color ? 4 : comps;
          break;
        case tParamStorage::String:
          stringValues[stringPos] = CopyText(p.defaultValue.s);
          slot.baseValue = &stringValues[stringPos];
          slot.animValue = nullptr;
          stringPos++;
          break;
        case tParamStorage::Path:
          pathValues[pathPos] = new tPath(4);
          slot.baseValue = pathValues[pathPos];
          slot.animValue = nullptr;
          pathPos++;
          break;
      }
      paramCount++;
    }
  }
  CopyValues(floatAnim, floatBase);
  CopyValues(intAnim, intBase);

  id = tDrawUniqueId(OpIdSeed(), [](tID candidate) {
    return g_demoDoc != nullptr && g_demoDoc->FindOp(candidate) != nullptr;
  });
}

tOp::~tOp() {
  tOpBudget::RemoveOp(this);
  delete result;
  for (char* s : stringValues) delete[] s;
  for (tPath* p : pathValues) delete p;
}

void tOp::SetString(tU32 index, const char* text) {
  char** entry = static_cast<char**>(params[index].baseValue);
  char* copy = CopyText(text);
  delete[] * entry;
  *entry = copy;
}

void tOp::SetChanged(bool copyBaseToAnim) {
  if (copyBaseToAnim) {
    CopyValues(floatAnim, floatBase);
    CopyValues(intAnim, intBase);
  }
  if (changed) return;
  changed = 1;
  tU16 type = tU16(descriptor->outputType);
  PropagateWalk(outputs.Data(), outputs.count, IsStructureType(type) ? 0 : type);
}

void tOp::PropagateChanged(tU16 mask) {
  tOp* self = this;
  PropagateWalk(&self, 1, mask);
}

tOp* tOp::Resolve() {
  if (resolving) return this;
  // Follow the chain of structure operators; a chain that comes back to an operator already
  // on it answers that operator, as a guarded recursion would.
  tOp* o = this;
  tOp* answer = this;
  for (;;) {
    if (!IsStructureType(tU16(o->descriptor->outputType))) {
      answer = o;
      break;
    }
    o->resolving = 1;
    tOp* next = o->stackedInputs.count ? o->stackedInputs[0]
                : o->linkInputs.count  ? o->linkInputs[0]
                                       : nullptr;
    if (!next) {
      answer = o;
      break;
    }
    if (next->resolving) {
      answer = next;
      break;
    }
    o = next;
  }
  for (o = this; o && o->resolving;) {
    o->resolving = 0;
    o = o->stackedInputs.count ? o->stackedInputs[0]
        : o->linkInputs.count  ? o->linkInputs[0]
                               : nullptr;
  }
  return answer;
}

tU16 tOp::GetResultType() { return tU16(Resolve()->descriptor->outputType); }

void tOp::BuildScriptSymbols(tArray<tScriptSymbolDef>& symbols) const {
  symbols.Clear();
  tScriptAppendPredefinedSymbols(symbols);
  // One position counter per storage class, advanced for every parameter as the constructor
  // advances it, so the slots address exactly the constructor's positions.
  tU32 position[4] = {0, 0, 0, 0};
  for (tU32 kind = 0; kind <= tU32(tParamKind::File); kind++) {
    for (tU32 i = 0; i < paramCount; i++) {
      const tOpParamDescriptor& p = descriptor->params[i];
      if (tU32(GetParamKind(p.type)) != kind) continue;
      tU32 storage = tU32(GetParamStorage(p.type));
      tU32 comps = GetParamComponents(p.type);
      if (IsParamNumeric(p.type)) {
        symbols.Append(tScriptMakeParamSymbol(p.name, storage == tU32(tParamStorage::Float), comps,
                                              position[storage], p.minValue, p.maxValue));
      }
      position[storage] += GetParamKind(p.type) == tParamKind::Color ? 4 : comps;
    }
  }
}

tString tOp::CompileScript(const tString& source) {
  tString text(source);  // source may be script.source itself
  tArray<tScriptSymbolDef> symbols;
  BuildScriptSymbols(symbols);
  CopyValues(floatAnim, floatBase);
  CopyValues(intAnim, intBase);
  tArray<tU32> oldRefs(script.opRefs);
  if (g_opScriptCompile) {
    g_opScriptCompile(*this, text, symbols);
  } else {
    script.source = text;
  }
  // Script references are link inputs: a new set needs new connection lists.
  if (oldRefs != script.opRefs && g_demoDoc) g_demoDoc->ConnectPages();
  SetChanged(false);
  return script.errors;
}

bool tOp::IsStackAnimated() {
  tArray<tOp*>& stack = WalkStack();
  tArray<tOp*>& touched = WalkTouched();
  stack.Clear();
  touched.Clear();
  stack.Append(this);
  walkMark = 1;
  touched.Append(this);
  bool animated = false;
  while (stack.count && !animated) {
    tOp* o = stack[stack.count - 1];
    stack.count--;
    if (o->script.code.count) {
      animated = true;
      break;
    }
    for (tOp* in : o->inputs) {
      if (in->walkMark) continue;
      in->walkMark = 1;
      touched.Append(in);
      stack.Append(in);
    }
  }
  for (tOp* o : touched) o->walkMark = 0;
  touched.Clear();
  stack.Clear();
  return animated;
}
