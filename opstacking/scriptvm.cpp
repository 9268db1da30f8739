#include "opstacking/scriptvm.hpp"

#include <cmath>

#include "system/cstr.hpp"
#include "system/random.hpp"

namespace {

inline tF32 Clamp(tF32 v, tF32 lo, tF32 hi) {
  if (v < lo || v != v) return lo;
  if (v > hi) return hi;
  return v;
}

// Truncation toward zero that stays defined for every float.
inline tI32 TruncateToInt(tF32 v) {
  if (v != v) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return tI32(v);
}

// The instruction groups below work on sp, one past the top of the stack, and return the new
// sp; those with operands read them at p and move p past them. tScriptCheck has made sure that
// the operands are there and the stack and the locals hold what they touch.

constexpr tU32 kLocalBytes = tScriptOperandKindBytes(tSOK_LOCAL);
constexpr tU32 kFloat24Bytes = tScriptOperandKindBytes(tSOK_FLOAT24);

inline tF32* PushFloats(tF32* sp, const tF32* from, tU32 n) {
  for (tU32 i = 0; i < n; i++) sp[i] = from[i];
  return sp + n;
}
inline tF32* PopFloats(tF32* sp, tF32* to, tU32 n) {
  sp -= n;
  for (tU32 i = 0; i < n; i++) to[i] = sp[i];
  return sp;
}

// Locals: the u16 operand addresses the first of the n floats moved.
template <tU32 n>
inline tF32* PushLocal(tF32* sp, const tU8*& p, const tF32* locals) {
  const tF32* from = locals + tScriptReadU16(p);
  p += kLocalBytes;
  return PushFloats(sp, from, n);
}
template <tU32 n>
inline tF32* PopLocal(tF32* sp, const tU8*& p, tF32* locals) {
  tF32* to = locals + tScriptReadU16(p);
  p += kLocalBytes;
  return PopFloats(sp, to, n);
}

inline tF32* PushConstant(tF32* sp, const tU8*& p) {
  *sp = tDecodeFloat24(p);
  p += kFloat24Bytes;
  return sp + 1;
}

// Scalars: a below, b on top; the result replaces a.
inline tF32* Binary(tF32* sp, tF32 result) {
  sp[-2] = result;
  return sp - 1;
}
inline tF32 Modulo(tF32 a, tF32 b) { return a - std::floor(a / b) * b; }
// Seeded from the value's bits: the same input gives the same output everywhere.
inline tF32 Random(tF32 v) {
  tU32 bits;
  tMemCopy(&bits, &v, 4);
  tRandom r(bits);
  return r.NextGaussian(0.0f, 1.0f);
}

// Vectors: a (left) below, b (right) on top; the result replaces a.
template <class F>
inline tF32* VectorBinary(tF32* sp, F f) {
  tF32* a = sp - 8;
  const tF32* b = sp - 4;
  for (tU32 i = 0; i < 4; i++) a[i] = f(a[i], b[i]);
  return sp - 4;
}

}  // namespace

// The stack is not cleared: a checked run reads no float it has not pushed.
tScriptVm::tScriptVm() : pc(nullptr), top(-1) {
  scratch[0] = scratch[1] = scratch[2] = 0.0f;
  scratch[3] = 1.0f;
}

tScriptVm::~tScriptVm() {}

void tScriptVm::GetVariable(tU32, tF32*, bool, tU32) {}
bool tScriptVm::SetVariable(tU32, const tF32*, bool, tU32) { return false; }
bool tScriptVm::EvaluatePath(tU32, tF32, tF32*) { return false; }

bool tScriptVm::Push(const tF32* values, tU32 n) {
  if (tU32(top + 1) + n > tSCRIPT_STACK_SIZE) return false;
  for (tU32 i = 0; i < n; i++) stack[++top] = values[i];
  return true;
}

bool tScriptVm::Pop(tF32* values, tU32 n) {
  if (tU32(top + 1) < n) return false;
  for (tU32 i = n; i-- > 0;) values[i] = stack[top--];
  return true;
}

bool tScriptVm::PopVector(tF32 v[4]) {
  v[0] = v[1] = v[2] = 0.0f;
  v[3] = 1.0f;
  return Pop(v, 4);
}

tU16 tScriptVm::FetchU16() {
  tU16 v = tU16(tScriptReadU16(pc));
  pc += 2;
  return v;
}

tU32 tScriptVm::FetchU32() {
  tU32 v = tScriptReadU32(pc);
  pc += 4;
  return v;
}

tF32 tScriptVm::FetchFloat24() {
  tF32 v = tDecodeFloat24(pc);
  pc += 3;
  return v;
}

void tScriptVm::ExecPath() {
  tU32 id = FetchU32();
  tF32 s, t;
  PopScalar(s);
  PopScalar(t);
  tF32 channels[6] = {0, 0, 0, 0, 0, 0};
  tF32 result[4] = {0, 0, 0, 1};
  // A path operator that is gone (or has no path) yields the neutral (0, 0, 0, 1) so that the
  // stack stays balanced.
  if (EvaluatePath(id, t, channels)) {
    // Truncation toward zero; negative, not-a-number and 6 or more select channel 5.
    tI32 c = (s > -1.0f && s < 6.0f) ? tI32(s) : 5;
    tI32 n = 6 - c < 4 ? 6 - c : 4;
    for (tI32 i = 0; i < n; i++) result[i] = channels[c + i];
  }
  PushVector(result);
}

// External variables and path: the virtual operations see pc (past the instruction's
// operands) and top as they are at the instruction. The stack moves by what the instruction's
// row says whatever they do, so the run keeps the depth its check assumed.
tF32* tScriptVm::ReadExternal(const tU8*& p, tF32* sp, bool scalar) {
  const tU8* operands = p;
  p = pc = operands + tScriptOperandKindBytes(tSOK_SLOT);
  top = tI32(sp - stack) - 1;
  GetVariable(tScriptReadU16(operands), scratch, scalar, operands[2]);
  return PushFloats(sp, scratch, scalar ? 1 : 4);
}

tF32* tScriptVm::WriteExternal(const tU8*& p, tF32* sp, bool scalar, bool& changed) {
  const tU8* operands = p;
  p = pc = operands + tScriptOperandKindBytes(tSOK_SLOT_CLAMP);
  tU32 n = scalar ? 1 : 4;
  sp = PopFloats(sp, scratch, n);
  top = tI32(sp - stack) - 1;
  tF32 lo = tDecodeFloat24(operands + 3);
  tF32 hi = tDecodeFloat24(operands + 6);
  for (tU32 i = 0; i < n; i++) scratch[i] = Clamp(scratch[i], lo, hi);
  if (SetVariable(tScriptReadU16(operands), scratch, scalar, operands[2])) changed = true;
  return sp;
}

tF32* tScriptVm::Path(const tU8*& p, tF32* sp) {
  pc = p;
  top = tI32(sp - stack) - 1;
  ExecPath();  // reads the operand, pops the selector and the time, pushes the vector
  p += tScriptOperandKindBytes(tSOK_OP_ID);
  return sp - 2 + 4;
}

bool tScriptVm::Run(tCompiledScript& script) {
  if (script.code.count == 0) return false;
  // Compiled code was checked by the compiler; anything else is checked here once.
  if (!tScriptIsChecked(script)) tScriptCheck(script);

  tU32 oldCount = script.locals.count;
  script.locals.Resize(script.localCount);
  // Locals that appear with a grown script start at 0 rather than at leftover memory.
  for (tU32 i = oldCount; i < script.localCount; i++) script.locals[i] = 0.0f;

  scratch[0] = scratch[1] = scratch[2] = 0.0f;
  scratch[3] = 1.0f;
  const tU8* code = script.code.Data();
  bool changed = false;
  tF32* sp = Interpret(code, code + script.runnableBytes, script.locals.Data(), changed);
  top = tI32(sp - stack) - 1;
  return changed;
}

tF32* tScriptVm::Interpret(const tU8* p, const tU8* end, tF32* locals, bool& changed) {
  tF32* sp = stack;  // the stack top stays in a register; members see it at virtual calls
  while (p < end) {
    // clang-format off
    switch (*p++) {
      // Locals
      case tSOP_PUSHS: sp = PushLocal<1>(sp, p, locals); break;
      case tSOP_PUSHV: sp = PushLocal<4>(sp, p, locals); break;
      case tSOP_POPS: sp = PopLocal<1>(sp, p, locals); break;
      case tSOP_POPV: sp = PopLocal<4>(sp, p, locals); break;
      // External variables
      case tSOP_EPUSHS: sp = ReadExternal(p, sp, true); break;
      case tSOP_EPUSHV: sp = ReadExternal(p, sp, false); break;
      case tSOP_EPOPS: sp = WriteExternal(p, sp, true, changed); break;
      case tSOP_EPOPV: sp = WriteExternal(p, sp, false, changed); break;
      // Constants
      case tSOP_SCALAR: sp = PushConstant(sp, p); break;
      // Scalar arithmetic
      case tSOP_ADDS: sp = Binary(sp, sp[-2] + sp[-1]); break;
      case tSOP_SUBS: sp = Binary(sp, sp[-2] - sp[-1]); break;
      case tSOP_MULS: sp = Binary(sp, sp[-2] * sp[-1]); break;
      case tSOP_DIVS: sp = Binary(sp, sp[-2] / sp[-1]); break;
      case tSOP_NEGS: sp[-1] = sp[-1] * -1.0f; break;
      // Vector arithmetic; subv and divv compute b - a and (1 / a) * b, the instructions' own
      // meaning shared with the separate player.
      case tSOP_ADDV: sp = VectorBinary(sp, [](tF32 a, tF32 b) { return a + b; }); break;
      case tSOP_SUBV: sp = VectorBinary(sp, [](tF32 a, tF32 b) { return b - a; }); break;
      case tSOP_MULV: sp = VectorBinary(sp, [](tF32 a, tF32 b) { return a * b; }); break;
      case tSOP_DIVV: sp = VectorBinary(sp, [](tF32 a, tF32 b) { return (1.0f / a) * b; }); break;
      case tSOP_NEGV: for (tI32 i = 1; i <= 4; i++) sp[-i] = sp[-i] * -1.0f; break;
      // Intrinsics
      case tSOP_SIN: sp[-1] = std::sin(sp[-1]); break;
      case tSOP_COS: sp[-1] = std::cos(sp[-1]); break;
      case tSOP_SQRT: sp[-1] = std::sqrt(sp[-1]); break;
      case tSOP_MIN: sp = Binary(sp, sp[-2] < sp[-1] ? sp[-2] : sp[-1]); break;
      case tSOP_MAX: sp = Binary(sp, sp[-2] > sp[-1] ? sp[-2] : sp[-1]); break;
      case tSOP_MOD: sp = Binary(sp, Modulo(sp[-2], sp[-1])); break;
      case tSOP_POW: sp = Binary(sp, std::pow(sp[-2], sp[-1])); break;
      case tSOP_ATAN2: sp = Binary(sp, std::atan2(sp[-2], sp[-1])); break;
      case tSOP_STEP: sp = Binary(sp, sp[-1] >= sp[-2] ? 1.0f : 0.0f); break;
      case tSOP_RANDOM: sp[-1] = Random(sp[-1]); break;
      case tSOP_ABS: sp[-1] = std::fabs(sp[-1]); break;
      case tSOP_PATH: sp = Path(p, sp); break;
      default: break;  // unknown opcodes are skipped without operands
    }
    // clang-format on
  }
  pc = p;
  return sp;
}

// ---------------------------------------------------------------------------------------------

tParamScriptVm::tParamScriptVm(const tScriptParamValues& values, tF32 t, tF32 inst)
    : timeUsed(0), params(values), time(t), instance(inst) {}

void tParamScriptVm::GetVariable(tU32 slot, tF32* values, bool scalar, tU32 component) {
  if (slot == tSCRIPT_SLOT_INSTANCE) {
    values[0] = instance;
    return;
  }
  if (slot == tSCRIPT_SLOT_TIME) {
    values[0] = time;
    timeUsed = 1;
    return;
  }
  tU32 p = tScriptSlotPosition(slot);
  tU32 n = tScriptSlotComponents(slot);
  bool isFloat = tScriptSlotIsFloat(slot);
  tU32 limit = p + n;
  tU32 arrayCount = isFloat ? params.floatCount : params.intCount;
  if (arrayCount < limit) limit = arrayCount;
  tU32 count = scalar ? 1 : n;
  for (tU32 i = 0; i < count; i++) {
    tU32 pos = p + component + i;
    if (pos >= limit) break;
    values[i] = isFloat ? params.floatBase[pos] : tF32(params.intBase[pos]);
  }
}

bool tParamScriptVm::SetVariable(tU32 slot, const tF32* values, bool scalar, tU32 component) {
  if (slot == tSCRIPT_SLOT_INSTANCE || slot == tSCRIPT_SLOT_TIME) return false;
  tU32 p = tScriptSlotPosition(slot);
  tU32 n = tScriptSlotComponents(slot);
  bool isFloat = tScriptSlotIsFloat(slot);
  tU32 limit = p + n;
  tU32 arrayCount = isFloat ? params.floatCount : params.intCount;
  if (arrayCount < limit) limit = arrayCount;
  tU32 count = scalar ? 1 : n;
  bool changed = false;
  for (tU32 i = 0; i < count; i++) {
    tU32 pos = p + component + i;
    if (pos >= limit) break;
    if (isFloat) {
      tF32 old = params.floatAnim[pos];
      tF32 v = values[i];
      params.floatAnim[pos] = v;
      if (v < old || v > old) changed = true;  // a not-a-number compares as no change
    } else {
      tI32 old = params.intAnim[pos];
      tI32 v = TruncateToInt(values[i]);
      params.intAnim[pos] = v;
      if (v != old) changed = true;
    }
  }
  return changed;
}
