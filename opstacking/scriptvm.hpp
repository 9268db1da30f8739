#pragma once
// The script virtual machine: a stack machine over 32-bit floats with byte opcodes that runs
// a tCompiledScript. It reaches the outside world only through its virtual operations.
//
// A machine lives for one run, on the caller's stack, on the GUI thread; it owns nothing and
// allocates nothing per instruction (the stack is a fixed array inside the object, never
// cleared: nothing reads a float before it was pushed; the only allocation is growing the
// script's locals). The bytecode is checked once, not per instruction (tScriptCheck: the
// compiler checks what it writes, Run checks code that does not match its last check): the run
// ends before an operand cut off by the end of the code, a local outside localCount or a
// stack that would under- or overflow its 512 floats, so no bytecode can make the machine read
// or write outside its stack, its locals or the code.

#include "opstacking/script.hpp"

class tScriptVm {
 public:
  tScriptVm();
  virtual ~tScriptVm();
  tScriptVm(const tScriptVm&) = delete;
  tScriptVm& operator=(const tScriptVm&) = delete;

  // The three virtual operations run in the middle of an instruction: Depth() is the depth
  // there, and whatever they push or pop, the run goes on with the depth the instruction
  // leaves.
  // Fills values (scalar: values[0]; vector: up to four) with the external variable's current
  // value; components it does not read keep their contents. The default reads nothing.
  virtual void GetVariable(tU32 slot, tF32* values, bool scalar, tU32 component);
  // Stores values into the external variable; answers whether anything changed. The default
  // stores nothing.
  virtual bool SetVariable(tU32 slot, const tF32* values, bool scalar, tU32 component);
  // Evaluates the path result of operator opId at time (seconds) into its six channels
  // (channels the path does not have stay as given, 0). Answers false when there is no such
  // operator or it has no path result; the path instruction then yields (0, 0, 0, 1).
  virtual bool EvaluatePath(tU32 opId, tF32 time, tF32 channels[6]);

  // Runs the whole bytecode once (up to the first instruction tScriptCheck refuses). Returns
  // true when at least one external write changed a value. Empty code returns false at once
  // and touches nothing.
  bool Run(tCompiledScript& script);

  // Push n floats in order / pop the top n so that values[n - 1] receives the top. Both
  // refuse (return false, nothing moved) when the stack would over- or underflow.
  bool Push(const tF32* values, tU32 n);
  bool Pop(tF32* values, tU32 n);
  bool PushScalar(tF32 v) { return Push(&v, 1); }
  bool PopScalar(tF32& v) { return Pop(&v, 1); }
  bool PushVector(const tF32 v[4]) { return Push(v, 4); }
  bool PopVector(tF32 v[4]);  // starts v as (0, 0, 0, 1)

  // Floats currently on the stack.
  tU32 Depth() const { return tU32(top + 1); }

 protected:
  // Operand readers; the check of the code made sure the operands are there.
  tU8 FetchByte() { return *pc++; }
  tU16 FetchU16();
  tU32 FetchU32();
  tF32 FetchFloat24();
  // The path instruction on pc (its operand) and top.
  void ExecPath();

  // The interpreter loop over checked code [p, end): returns the stack pointer (one past the
  // top) where it ended; changed is set when an external write changed a value.
  tF32* Interpret(const tU8* p, const tU8* end, tF32* locals, bool& changed);
  // The instructions that call the virtual operations: p points at the instruction's operands
  // and moves past them, sp is one past the top; each returns the new sp.
  tF32* ReadExternal(const tU8*& p, tF32* sp, bool scalar);
  tF32* WriteExternal(const tU8*& p, tF32* sp, bool scalar, bool& changed);
  tF32* Path(const tU8*& p, tF32* sp);

  const tU8* pc;  // next bytecode byte
  tF32 stack[tSCRIPT_STACK_SIZE];
  tI32 top;         // index of the top element, -1 when empty
  tF32 scratch[4];  // external reads and writes pass through it; (0, 0, 0, 1) at run start
};

// The operator-side storage a script reads and writes. Base values are read, animated values
// written; both arrays of a storage class have the same count. Pointers are not owned.
struct tScriptParamValues {
  const tF32* floatBase = nullptr;
  tF32* floatAnim = nullptr;
  tU32 floatCount = 0;
  const tI32* intBase = nullptr;
  tI32* intAnim = nullptr;
  tU32 intCount = 0;
};

// The machine bound to one operator's values, a time (seconds) and an instance number: "time"
// and "instance" read those, parameter slots read base values and write animated values
// (float storage as is, int storage truncated toward zero). A write counts as a change when
// the stored value differs from the old one (a not-a-number never counts). Positions outside
// the arrays are neither read nor written. The operator object adds path evaluation.
class tParamScriptVm : public tScriptVm {
 public:
  tParamScriptVm(const tScriptParamValues& values, tF32 time, tF32 instance);

  void GetVariable(tU32 slot, tF32* values, bool scalar, tU32 component) override;
  bool SetVariable(tU32 slot, const tF32* values, bool scalar, tU32 component) override;

  tU8 timeUsed;  // set when the run read "time"; processing reads it afterwards

 protected:
  tScriptParamValues params;
  tF32 time;
  tF32 instance;
};
