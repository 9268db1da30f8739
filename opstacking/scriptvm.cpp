#include "opstacking/scriptvm.hpp"

#include <cmath>

#include "system/cstr.hpp"
#include "system/random.hpp"

namespace {

// Floats each opcode pops and pushes; the run checks both before the instruction executes.
const tU8 kPops[tSCRIPT_OPCODE_COUNT] = {
    0, 0, 0, 0, 1, 4, 1, 4,  // pushs .. epopv
    0,                       // scalar
    2, 2, 2, 2, 1,           // adds .. negs
    8, 8, 8, 8, 4,           // addv .. negv
    1, 1, 1,                 // sin cos sqrt
    2, 2, 2, 2, 2, 2,        // min .. step
    1, 1,                    // random abs
    2,                       // path
};
const tU8 kPushes[tSCRIPT_OPCODE_COUNT] = {
    1, 4, 1, 4, 0, 0, 0, 0,  // pushs .. epopv
    1,                       // scalar
    1, 1, 1, 1, 1,           // adds .. negs
    4, 4, 4, 4, 4,           // addv .. negv
    1, 1, 1,                 // sin cos sqrt
    1, 1, 1, 1, 1, 1,        // min .. step
    1, 1,                    // random abs
    4,                       // path
};
const tU8 kOperandBytes[tSCRIPT_OPCODE_COUNT] = {
    2, 2, 3, 3, 2, 2, 9, 9, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4,
};

inline tF32 Clamp(tF32 v, tF32 lo, tF32 hi) {
  if (v < lo || v != v) return lo;
  if (v > hi) return hi;
  return v;
}

inline tU32 ReadU16(const tU8* p) { return tU32(p[0]) | (tU32(p[1]) << 8); }

// Truncation toward zero that stays defined for every float.
inline tI32 TruncateToInt(tF32 v) {
  if (v != v) return 0;
  if (v >= 2147483647.0f) return 2147483647;
  if (v <= -2147483648.0f) return -2147483647 - 1;
  return tI32(v);
}

}  // namespace

tScriptVm::tScriptVm() : pc(nullptr), top(-1) {
  tMemSet(stack, 0, sizeof(stack));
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
  tU16 v = tU16(pc[0] | (pc[1] << 8));
  pc += 2;
  return v;
}

tU32 tScriptVm::FetchU32() {
  tU32 v = tU32(pc[0]) | (tU32(pc[1]) << 8) | (tU32(pc[2]) << 16) | (tU32(pc[3]) << 24);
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

bool tScriptVm::Run(tCompiledScript& script) {
  if (script.code.count == 0) return false;

  tU32 oldCount = script.locals.count;
  script.locals.Resize(script.localCount);
  // Locals that appear with a grown script start at 0 rather than at leftover memory.
  for (tU32 i = oldCount; i < script.localCount; i++) script.locals[i] = 0.0f;

  tMemSet(stack, 0, sizeof(stack));
  top = -1;
  pc = script.code.Data();
  const tU8* end = pc + script.code.count;
  scratch[0] = scratch[1] = scratch[2] = 0.0f;
  scratch[3] = 1.0f;
  bool changed = false;
  tF32* locals = script.locals.Data();
  const tU32 localCount = script.locals.count;
  tF32* const st = stack;

  // pc and top live in registers; they go back to the members around the virtual calls.
  const tU8* p = pc;
  tI32 t = -1;
  while (p < end) {
    tU8 op = *p++;
    if (op >= tSCRIPT_OPCODE_COUNT) continue;  // unknown opcodes are skipped without operands
    // Refuse anything that would read past the code or outside the stack.
    if (tU32(end - p) < kOperandBytes[op]) break;
    tI32 depth = t + 1;
    if (depth < kPops[op] || depth - kPops[op] + kPushes[op] > tI32(tSCRIPT_STACK_SIZE)) break;

    switch (op) {
      case tSOP_PUSHS: {
        tU32 a = ReadU16(p);
        p += 2;
        if (a >= localCount) goto done;
        st[++t] = locals[a];
        break;
      }
      case tSOP_PUSHV: {
        tU32 a = ReadU16(p);
        p += 2;
        if (a + 4 > localCount) goto done;
        for (tU32 i = 0; i < 4; i++) st[++t] = locals[a + i];
        break;
      }
      case tSOP_EPUSHS:
      case tSOP_EPUSHV: {
        tU32 slot = ReadU16(p);
        tU32 component = p[2];
        p += 3;
        bool scalar = op == tSOP_EPUSHS;
        pc = p;
        top = t;
        GetVariable(slot, scratch, scalar, component);
        Push(scratch, scalar ? 1 : 4);
        t = top;
        break;
      }
      case tSOP_POPS: {
        tU32 a = ReadU16(p);
        p += 2;
        if (a >= localCount) goto done;
        locals[a] = st[t--];
        break;
      }
      case tSOP_POPV: {
        tU32 a = ReadU16(p);
        p += 2;
        if (a + 4 > localCount) goto done;
        for (tU32 i = 4; i-- > 0;) locals[a + i] = st[t--];
        break;
      }
      case tSOP_EPOPS:
      case tSOP_EPOPV: {
        tU32 slot = ReadU16(p);
        tU32 component = p[2];
        tF32 lo = tDecodeFloat24(p + 3);
        tF32 hi = tDecodeFloat24(p + 6);
        p += 9;
        bool scalar = op == tSOP_EPOPS;
        tU32 n = scalar ? 1 : 4;
        top = t;
        Pop(scratch, n);
        t = top;
        pc = p;
        for (tU32 i = 0; i < n; i++) scratch[i] = Clamp(scratch[i], lo, hi);
        if (SetVariable(slot, scratch, scalar, component)) changed = true;
        break;
      }
      case tSOP_SCALAR:
        st[++t] = tDecodeFloat24(p);
        p += 3;
        break;
      case tSOP_ADDS:
        st[t - 1] = st[t - 1] + st[t];
        t--;
        break;
      case tSOP_SUBS:
        st[t - 1] = st[t - 1] - st[t];
        t--;
        break;
      case tSOP_MULS:
        st[t - 1] = st[t - 1] * st[t];
        t--;
        break;
      case tSOP_DIVS:
        st[t - 1] = st[t - 1] / st[t];
        t--;
        break;
      case tSOP_NEGS:
        st[t] = st[t] * -1.0f;
        break;
      // Vector operands: a (left) is below, b (right) on top; the result replaces a.
      case tSOP_ADDV: {
        tF32* a = st + t - 7;
        const tF32* b = a + 4;
        for (tU32 i = 0; i < 4; i++) a[i] = a[i] + b[i];
        t -= 4;
        break;
      }
      case tSOP_SUBV: {  // b - a: the instruction's own meaning, shared with the player
        tF32* a = st + t - 7;
        const tF32* b = a + 4;
        for (tU32 i = 0; i < 4; i++) a[i] = b[i] - a[i];
        t -= 4;
        break;
      }
      case tSOP_MULV: {
        tF32* a = st + t - 7;
        const tF32* b = a + 4;
        for (tU32 i = 0; i < 4; i++) a[i] = a[i] * b[i];
        t -= 4;
        break;
      }
      case tSOP_DIVV: {  // b / a as (1 / a) * b, likewise
        tF32* a = st + t - 7;
        const tF32* b = a + 4;
        for (tU32 i = 0; i < 4; i++) a[i] = (1.0f / a[i]) * b[i];
        t -= 4;
        break;
      }
      case tSOP_NEGV:
        for (tI32 i = 0; i < 4; i++) st[t - i] = st[t - i] * -1.0f;
        break;
      case tSOP_SIN:
        st[t] = std::sin(st[t]);
        break;
      case tSOP_COS:
        st[t] = std::cos(st[t]);
        break;
      case tSOP_SQRT:
        st[t] = std::sqrt(st[t]);
        break;
      case tSOP_MIN:
        st[t - 1] = st[t - 1] < st[t] ? st[t - 1] : st[t];
        t--;
        break;
      case tSOP_MAX:
        st[t - 1] = st[t - 1] > st[t] ? st[t - 1] : st[t];
        t--;
        break;
      case tSOP_MOD: {
        tF32 a = st[t - 1], b = st[t];
        st[t - 1] = a - std::floor(a / b) * b;
        t--;
        break;
      }
      case tSOP_POW:
        st[t - 1] = std::pow(st[t - 1], st[t]);
        t--;
        break;
      case tSOP_ATAN2:
        st[t - 1] = std::atan2(st[t - 1], st[t]);
        t--;
        break;
      case tSOP_STEP:
        st[t - 1] = st[t] >= st[t - 1] ? 1.0f : 0.0f;
        t--;
        break;
      case tSOP_RANDOM: {
        // Seeded from the value's bits: the same input gives the same output everywhere.
        tU32 bits;
        tMemCopy(&bits, &st[t], 4);
        tRandom r(bits);
        st[t] = r.NextGaussian(0.0f, 1.0f);
        break;
      }
      case tSOP_ABS:
        st[t] = std::fabs(st[t]);
        break;
      case tSOP_PATH:
        pc = p;
        top = t;
        ExecPath();
        p = pc;
        t = top;
        break;
    }
  }
done:
  pc = p;
  top = t;
  return changed;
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
