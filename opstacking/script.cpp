#include "opstacking/script.hpp"

#include "system/cstr.hpp"

// Rows in opcode order: the mnemonic is also the listing's text.
const tScriptOpInfo g_scriptOpcodes[tSCRIPT_OPCODE_COUNT] = {
    {tSOP_PUSHS, "pushs", 1, tST_SCALAR, {0, 0, 0, 0}},
    {tSOP_PUSHV, "pushv", 1, tST_VECTOR, {0, 0, 0, 0}},
    {tSOP_EPUSHS, "epushs", 1, tST_SCALAR, {0, 0, 0, 0}},
    {tSOP_EPUSHV, "epushv", 1, tST_VECTOR, {0, 0, 0, 0}},
    {tSOP_POPS, "pops", 1, tST_NONE, {tST_SCALAR, 0, 0, 0}},
    {tSOP_POPV, "popv", 1, tST_NONE, {tST_VECTOR, 0, 0, 0}},
    {tSOP_EPOPS, "epops", 1, tST_NONE, {tST_SCALAR, 0, 0, 0}},
    {tSOP_EPOPV, "epopv", 1, tST_NONE, {tST_VECTOR, 0, 0, 0}},
    {tSOP_SCALAR, "scalar", 1, tST_SCALAR, {0, 0, 0, 0}},
    {tSOP_ADDS, "adds", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_SUBS, "subs", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_MULS, "muls", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_DIVS, "divs", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_NEGS, "negs", 0, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_ADDV, "addv", 0, tST_VECTOR, {tST_VECTOR, tST_VECTOR, 0, 0}},
    {tSOP_SUBV, "subv", 0, tST_VECTOR, {tST_VECTOR, tST_VECTOR, 0, 0}},
    {tSOP_MULV, "mulv", 0, tST_VECTOR, {tST_VECTOR, tST_VECTOR, 0, 0}},
    {tSOP_DIVV, "divv", 0, tST_VECTOR, {tST_VECTOR, tST_VECTOR, 0, 0}},
    {tSOP_NEGV, "negv", 0, tST_VECTOR, {tST_VECTOR, 0, 0, 0}},
    {tSOP_SIN, "sin", 0, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_COS, "cos", 0, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_SQRT, "sqrt", 0, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_MIN, "min", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_MAX, "max", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_MOD, "mod", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_POW, "pow", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_ATAN2, "atan2", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_STEP, "step", 0, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_RANDOM, "random", 0, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_ABS, "abs", 0, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_PATH, "path", 3, tST_VECTOR, {tST_OPREF, tST_SCALAR, tST_SCALAR, 0}},
};

const tScriptOpInfo g_scriptIntrinsics[tSCRIPT_INTRINSIC_COUNT] = {
    {tSOP_SIN, "sin", 1, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_COS, "cos", 1, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_SQRT, "sqrt", 1, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_MIN, "min", 2, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_MAX, "max", 2, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_MOD, "mod", 2, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_POW, "pow", 2, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_ATAN2, "atan2", 2, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_STEP, "step", 2, tST_SCALAR, {tST_SCALAR, tST_SCALAR, 0, 0}},
    {tSOP_RANDOM, "random", 1, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_ABS, "abs", 1, tST_SCALAR, {tST_SCALAR, 0, 0, 0}},
    {tSOP_PATH, "path", 3, tST_VECTOR, {tST_OPREF, tST_SCALAR, tST_SCALAR, 0}},
};

const tScriptSwizzle g_scriptSwizzles[4] = {{"x", 0}, {"y", 1}, {"z", 2}, {"w", 3}};

tU32 tScriptOperandBytes(tU8 opcode) {
  switch (opcode) {
    case tSOP_PUSHS:
    case tSOP_PUSHV:
    case tSOP_POPS:
    case tSOP_POPV:
      return 2;  // u16 local address
    case tSOP_EPUSHS:
    case tSOP_EPUSHV:
      return 3;  // u16 slot, component
    case tSOP_EPOPS:
    case tSOP_EPOPV:
      return 9;  // u16 slot, component, f24 minimum, f24 maximum
    case tSOP_SCALAR:
      return 3;  // f24
    case tSOP_PATH:
      return 4;  // u32 operator id
    default:
      return 0;
  }
}

void tEncodeFloat24(tF32 value, tU8 out[3]) {
  tU32 bits;
  tMemCopy(&bits, &value, 4);
  tU32 w = (((bits >> 8) & 0x7FFFu) << 1) | (bits >> 31);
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
