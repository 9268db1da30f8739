#pragma once
// What the script compiler and the script machine share: the compiled script an operator owns,
// the opcode table, the 24-bit float immediates and the slot codes of external variables.
// Everything here runs on the GUI thread.

#include "system/array.hpp"
#include "system/string.hpp"
#include "system/types.hpp"

// One operator's compiled animation script. Owned by its operator; written by
// tScriptCompiler::Compile, run by tScriptVm::Run.
struct tCompiledScript {
  tArray<tU8> code;     // bytecode; empty when the operator has no script
  tU32 localCount = 0;  // float locals the bytecode addresses (0 .. localCount - 1)
  tArray<tF32> locals;  // storage for the locals; keeps its values from one run to the next
  tArray<tU32> opRefs;  // ids of the path operators the script refers to, in source order
  tString source;       // script source text
  tString errors;       // messages of the last compilation, empty when it compiled

  // The last check of the bytecode (tScriptCheck): a copy of the code and the localCount it
  // covered, and how many leading bytes of code the machine runs without checking each
  // instruction. Code that no longer matches the copy is checked again before it runs.
  tArray<tU8> checkedCode;
  tU32 checkedLocalCount = 0;
  tU32 runnableBytes = 0;
};

// Opcodes, one byte each; the value is the row in g_scriptOpcodes.
enum tScriptOpcode : tU8 {
  tSOP_PUSHS = 0,
  tSOP_PUSHV,
  tSOP_EPUSHS,
  tSOP_EPUSHV,
  tSOP_POPS,
  tSOP_POPV,
  tSOP_EPOPS,
  tSOP_EPOPV,
  tSOP_SCALAR,
  tSOP_ADDS,
  tSOP_SUBS,
  tSOP_MULS,
  tSOP_DIVS,
  tSOP_NEGS,
  tSOP_ADDV,
  tSOP_SUBV,  // pops b then a, pushes b - a (shared with the separate player: keep it)
  tSOP_MULV,
  tSOP_DIVV,  // pops b then a, pushes (1 / a) * b (shared with the separate player: keep it)
  tSOP_NEGV,
  tSOP_SIN,
  tSOP_COS,
  tSOP_SQRT,
  tSOP_MIN,
  tSOP_MAX,
  tSOP_MOD,
  tSOP_POW,
  tSOP_ATAN2,
  tSOP_STEP,
  tSOP_RANDOM,
  tSOP_ABS,
  tSOP_PATH,
};

// Expression types; also the result and argument types of the opcode table (0 = none).
enum tScriptType : tU32 {
  tST_NONE = 0,
  tST_SCALAR = 1,
  tST_VECTOR = 2,
  tST_OPREF = 3,  // a quoted operator name, only as the first argument of path
};

// Floats a value of the type takes on the machine's stack (an operator reference takes none).
constexpr tU32 tScriptTypeFloats(tU32 type) {
  return type == tST_SCALAR ? 1 : type == tST_VECTOR ? 4 : 0;
}

// How the operand bytes after an opcode read; u16 and u32 are little-endian.
enum tScriptOperandKind : tU8 {
  tSOK_NONE = 0,
  tSOK_LOCAL,       // u16 address of the first local float the instruction moves
  tSOK_SLOT,        // u16 slot, byte component
  tSOK_SLOT_CLAMP,  // u16 slot, byte component, f24 minimum, f24 maximum
  tSOK_FLOAT24,     // f24 value
  tSOK_OP_ID,       // u32 operator id (the export rewrites it)
};

constexpr tU32 tScriptOperandKindBytes(tU32 kind) {
  return kind == tSOK_LOCAL        ? 2
         : kind == tSOK_SLOT       ? 3
         : kind == tSOK_SLOT_CLAMP ? 9
         : kind == tSOK_FLOAT24    ? 3
         : kind == tSOK_OP_ID      ? 4
                                   : 0;
}

// One row of the opcode table: everything the compiler, the machine, the listing and the
// export know about an instruction.
struct tScriptOpInfo {
  tU32 opcode;
  char name[64];     // mnemonic of the listing; also the intrinsic's name when it is callable
  tU32 count;        // arguments when scripts call it by name (an intrinsic), 0 otherwise
  tU32 resultType;   // tScriptType
  tU32 argTypes[4];  // tScriptType per argument, 0 for an empty slot
  tU8 operands;      // tScriptOperandKind
  tU8 operandBytes;  // bytes of operands after the opcode
  tU8 pops;          // floats popped: the arguments' floats
  tU8 pushes;        // floats pushed: the result's floats
};

struct tScriptSwizzle {
  char name[4];
  tU32 component;
};

const tU32 tSCRIPT_OPCODE_COUNT = 31;
const tU32 tSCRIPT_STACK_SIZE = 512;  // floats on the machine's stack

extern const tScriptOpInfo g_scriptOpcodes[tSCRIPT_OPCODE_COUNT];
extern const tScriptSwizzle g_scriptSwizzles[4];

// The row of an opcode byte, or null for a byte that is no opcode (the machine skips those).
inline const tScriptOpInfo* tScriptFindOpcode(tU8 opcode) {
  return opcode < tSCRIPT_OPCODE_COUNT ? &g_scriptOpcodes[opcode] : nullptr;
}
// The callable row named name ("sin" .. "path"), or null.
const tScriptOpInfo* tScriptFindIntrinsic(const char* name);

// Bytes of operands that follow the opcode; 0 for a byte that is no opcode.
inline tU32 tScriptOperandBytes(tU8 opcode) {
  const tScriptOpInfo* info = tScriptFindOpcode(opcode);
  return info ? info->operandBytes : 0;
}

// Checks script.code against script.localCount once, so that runs need not check every
// instruction: fills the script's checked fields. The runnable bytes end before the first
// instruction whose operands the end of the code cuts off, whose local lies outside
// localCount, or that would pop more floats than the stack holds or push it past
// tSCRIPT_STACK_SIZE; unknown opcodes are skipped. The compiler checks what it writes.
void tScriptCheck(tCompiledScript& script);
// Whether the script's checked fields describe its code and localCount as they are now.
bool tScriptIsChecked(const tCompiledScript& script);

inline tU32 tScriptReadU16(const tU8* p) { return tU32(p[0]) | (tU32(p[1]) << 8); }
inline tU32 tScriptReadU32(const tU8* p) {
  return tU32(p[0]) | (tU32(p[1]) << 8) | (tU32(p[2]) << 16) | (tU32(p[3]) << 24);
}
inline void tScriptWriteU32(tU8* p, tU32 v) {
  for (tU32 k = 0; k < 4; k++) p[k] = tU8(v >> (8 * k));
}

// 24-bit float: byte 0 the exponent field, bytes 1-2 a little-endian word whose bit 0 is the
// sign and bits 1-15 the mantissa bits 8-22. Encoding truncates the eight lowest mantissa
// bits (toward zero in magnitude), so 0.1 comes back as 0.09999847412109375.
void tEncodeFloat24(tF32 value, tU8 out[3]);
tF32 tDecodeFloat24(const tU8 in[3]);

// Slot codes of external variables: two reserved codes, otherwise bit 0 = float storage,
// bits 1-2 = component count - 1, bits 3-15 = first position in the operator's value arrays.
const tU16 tSCRIPT_SLOT_TIME = 0xFFFF;
const tU16 tSCRIPT_SLOT_INSTANCE = 0xFFFE;

// position < 8191 (8191 with four components would collide with the reserved codes).
inline tU16 tScriptMakeSlot(bool floatStorage, tU32 components, tU32 position) {
  return tU16((((components - 1) | (position << 2)) << 1) | (floatStorage ? 1u : 0u));
}
inline tU32 tScriptSlotPosition(tU32 slot) { return slot >> 3; }
inline tU32 tScriptSlotComponents(tU32 slot) { return ((slot >> 1) & 3) + 1; }
inline bool tScriptSlotIsFloat(tU32 slot) { return (slot & 1) != 0; }
