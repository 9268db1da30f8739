/*
 * Describes the script instructions in one constant table and works on bytecode with its help. The
 * compiler looks up callable names in it and takes opcodes and argument types from the row found;
 * the check walks finished bytecode by the rows' operand sizes and stack counts. The check stores
 * its outcome in the script together with a copy of what it covered, so that a later comparison
 * can tell whether it still applies. The 24-bit float pair packs and unpacks the immediates inside
 * that bytecode.
 */
#include "opstacking/script.hpp"

#include "system/cstr.hpp"

namespace {

// A row whose byte and stack counts follow from its operand kind and types, so that each fact
// is written once.
constexpr tScriptOpInfo Row(tScriptOpcode opcode, const char* name, bool callable,
                            tScriptOperandKind operands, tU32 result, tU32 arg0 = tST_NONE,
                            tU32 arg1 = tST_NONE, tU32 arg2 = tST_NONE) {
  // Value initialisation zeroes the row, which ends the copied name and leaves the unused argument
  // slots at tST_NONE.
  tScriptOpInfo r{};
  r.opcode = opcode;
  for (tU32 i = 0; name[i]; i++) r.name[i] = name[i];
  r.resultType = result;
  r.argTypes[0] = arg0;
  r.argTypes[1] = arg1;
  r.argTypes[2] = arg2;
  // The path row shows why arguments and floats are counted apart: it has 3 arguments, but the
  // operator reference takes no stack, so it pops 0 + 1 + 1 = 2 floats and pushes 4.
  r.count = callable ? (arg0 != 0) + (arg1 != 0) + (arg2 != 0) : 0;
  r.operands = operands;
  r.operandBytes = tU8(tScriptOperandKindBytes(operands));
  r.pops = tU8(tScriptTypeFloats(arg0) + tScriptTypeFloats(arg1) + tScriptTypeFloats(arg2));
  r.pushes = tU8(tScriptTypeFloats(result));
  return r;
}

const bool kCall = true;
const bool kCode = false;  // emitted by the compiler for operators, variables and constants
const tU32 S = tST_SCALAR;
const tU32 V = tST_VECTOR;

}  // namespace

// Rows in opcode order.
constexpr tScriptOpInfo g_scriptOpcodes[tSCRIPT_OPCODE_COUNT] = {
    Row(tSOP_PUSHS, "pushs", kCode, tSOK_LOCAL, S),
    Row(tSOP_PUSHV, "pushv", kCode, tSOK_LOCAL, V),
    Row(tSOP_EPUSHS, "epushs", kCode, tSOK_SLOT, S),
    Row(tSOP_EPUSHV, "epushv", kCode, tSOK_SLOT, V),
    Row(tSOP_POPS, "pops", kCode, tSOK_LOCAL, tST_NONE, S),
    Row(tSOP_POPV, "popv", kCode, tSOK_LOCAL, tST_NONE, V),
    Row(tSOP_EPOPS, "epops", kCode, tSOK_SLOT_CLAMP, tST_NONE, S),
    Row(tSOP_EPOPV, "epopv", kCode, tSOK_SLOT_CLAMP, tST_NONE, V),
    Row(tSOP_SCALAR, "scalar", kCode, tSOK_FLOAT24, S),
    Row(tSOP_ADDS, "adds", kCode, tSOK_NONE, S, S, S),
    Row(tSOP_SUBS, "subs", kCode, tSOK_NONE, S, S, S),
    Row(tSOP_MULS, "muls", kCode, tSOK_NONE, S, S, S),
    Row(tSOP_DIVS, "divs", kCode, tSOK_NONE, S, S, S),
    Row(tSOP_NEGS, "negs", kCode, tSOK_NONE, S, S),
    Row(tSOP_ADDV, "addv", kCode, tSOK_NONE, V, V, V),
    Row(tSOP_SUBV, "subv", kCode, tSOK_NONE, V, V, V),
    Row(tSOP_MULV, "mulv", kCode, tSOK_NONE, V, V, V),
    Row(tSOP_DIVV, "divv", kCode, tSOK_NONE, V, V, V),
    Row(tSOP_NEGV, "negv", kCode, tSOK_NONE, V, V),
    Row(tSOP_SIN, "sin", kCall, tSOK_NONE, S, S),
    Row(tSOP_COS, "cos", kCall, tSOK_NONE, S, S),
    Row(tSOP_SQRT, "sqrt", kCall, tSOK_NONE, S, S),
    Row(tSOP_MIN, "min", kCall, tSOK_NONE, S, S, S),
    Row(tSOP_MAX, "max", kCall, tSOK_NONE, S, S, S),
    Row(tSOP_MOD, "mod", kCall, tSOK_NONE, S, S, S),
    Row(tSOP_POW, "pow", kCall, tSOK_NONE, S, S, S),
    Row(tSOP_ATAN2, "atan2", kCall, tSOK_NONE, S, S, S),
    Row(tSOP_STEP, "step", kCall, tSOK_NONE, S, S, S),
    Row(tSOP_RANDOM, "random", kCall, tSOK_NONE, S, S),
    Row(tSOP_ABS, "abs", kCall, tSOK_NONE, S, S),
    Row(tSOP_PATH, "path", kCall, tSOK_OP_ID, V, tST_OPREF, S, S),
};

namespace {
constexpr bool RowsInOpcodeOrder() {
  for (tU32 i = 0; i < tSCRIPT_OPCODE_COUNT; i++)
    if (g_scriptOpcodes[i].opcode != i) return false;
  return true;
}
static_assert(RowsInOpcodeOrder(), "g_scriptOpcodes is indexed by opcode");
}  // namespace

const tScriptSwizzle g_scriptSwizzles[4] = {{"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}};

// Rows with a count of 0 are skipped, so a script cannot call an internal instruction such as
// "adds" by its mnemonic.
const tScriptOpInfo* tScriptFindIntrinsic(const char* name) {
  for (const tScriptOpInfo& info : g_scriptOpcodes)
    if (info.count && tStrCompare(info.name, name) == 0) return &info;
  return nullptr;
}

// Follows the stack depth through the code in one pass. That is enough because no opcode jumps:
// every run meets the instructions in this order and with these depths.
void tScriptCheck(tCompiledScript& script) {
  const tU8* code = script.code.Data();
  const tU32 count = script.code.count;
  tU32 depth = 0;
  tU32 i = 0;
  while (i < count) {
    const tScriptOpInfo* info = tScriptFindOpcode(code[i]);
    if (!info) {
      i++;
      continue;
    }
    // Written as a subtraction because i < count holds here, so it cannot wrap.
    if (count - i - 1 < info->operandBytes) break;
    // The pop test has to come first: with depth below pops the unsigned difference would wrap.
    if (depth < info->pops || depth - info->pops + info->pushes > tSCRIPT_STACK_SIZE) break;
    // A local operand addresses as many floats as the instruction moves.
    if (info->operands == tSOK_LOCAL &&
        tScriptReadU16(code + i + 1) + info->pops + info->pushes > script.localCount)
      break;
    depth = depth - info->pops + info->pushes;
    i += 1 + info->operandBytes;
  }
  script.checkedCode = script.code;
  script.checkedLocalCount = script.localCount;
  // After a break, i is still the start of the refused instruction, so the runnable part ends on
  // an instruction boundary.
  script.runnableBytes = i;
}

bool tScriptIsChecked(const tCompiledScript& script) {
  // The counts are compared first, so tMemEqual reads no further than either array reaches.
  return script.checkedLocalCount == script.localCount &&
         script.checkedCode.count == script.code.count &&
         tMemEqual(script.checkedCode.Data(), script.code.Data(), script.code.count);
}

// For -1.5 the bits are 0xBFC00000: the exponent byte is 0x7F, the kept mantissa 0x4000 and the
// sign 1, so w is 0x8001 and the bytes are 7F 01 80.
void tEncodeFloat24(tF32 value, tU8 out[3]) {
  tU32 bits;
  tMemCopy(&bits, &value, 4);
  tU32 w = (((bits >> 8) & 0x7FFFu) << 1) | (bits >> 31);
  // Bit 8 of the shifted value is the sign; the cast drops it, and w carries it instead.
  out[0] = tU8(bits >> 23);
  out[1] = tU8(w);
  out[2] = tU8(w >> 8);
}

tF32 tDecodeFloat24(const tU8 in[3]) {
  tU32 w = tU32(in[1]) | (tU32(in[2]) << 8);
  tU32 bits = (tU32(in[0]) << 23) | ((w >> 1) << 8) | ((w & 1u) << 31);
  tF32 value;
  tMemCopy(&value, &bits, 4);
  return value;
}
