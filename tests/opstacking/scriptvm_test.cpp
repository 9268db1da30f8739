/*
 * Runs compiled scripts and hand-made bytecode on the script stack machine, without a demo
 * document. Operator holds base and animated arrays plus the compiled script; Machine points its
 * base class at those arrays and answers path calls; RunLocals compiles, runs once and hands back
 * the locals. Locals belong to the script, not the machine, so they outlast a run. The last tests
 * cover the check that decides how many bytes of a script may run and when that verdict no longer
 * holds.
 */
#include "opstacking/scriptvm.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "opstacking/scriptcompiler.hpp"
#include "system/random.hpp"

namespace {

// Answers every path call with one operator whose path yields fixed channels.
class PathFinder : public tIScriptOpFinder {
 public:
  // Returns the number of matches written: one for "track" (id 42) or "gone" (id 43), none for
  // other names. The id is what later reaches Machine::EvaluatePath, so op may stay null; the
  // result type lets the compiler accept the match as a path.
  tU32 FindOpsByUserName(const char* name, tMatch* matches, tU32) override {
    if (std::strcmp(name, "track") && std::strcmp(name, "gone")) return 0;
    matches[0].op = nullptr;
    matches[0].id = std::strcmp(name, "track") == 0 ? 42 : 43;
    matches[0].resultType = tSCRIPT_PATH_RESULT_TYPE;
    return 1;
  }
};

// An operator's values: Float3 "Position" (-100..100), Float "Scale" (0..10) in the float
// arrays; Int "Count" (0..255), Int "Offset" (-10..10), Rgba "Color" in the int arrays.
struct Operator {
  // The animated arrays start as copies of the base arrays, which works because members are
  // initialised in declaration order: each base array has to stay declared before its copy.
  std::vector<tF32> floatBase{1, 2, 3, 0.5f}, floatAnim = floatBase;
  std::vector<tI32> intBase{7, 0, 10, 20, 30, 255}, intAnim = intBase;
  tCompiledScript script;
  std::vector<tF32> pathTimes;  // times the path was evaluated at

  tArray<tScriptSymbolDef> Symbols() const {
    tArray<tScriptSymbolDef> defs;
    tScriptAppendPredefinedSymbols(defs);
    defs.Append(tScriptMakeParamSymbol("Position", true, 3, 0, -100.0f, 100.0f));
    defs.Append(tScriptMakeParamSymbol("Scale", true, 1, 3, 0.0f, 10.0f));
    defs.Append(tScriptMakeParamSymbol("Count", false, 1, 0, 0.0f, 255.0f));
    defs.Append(tScriptMakeParamSymbol("Offset", false, 1, 1, -10.0f, 10.0f));
    defs.Append(tScriptMakeParamSymbol("Color", false, 4, 2, 0.0f, 255.0f));
    return defs;
  }
  void Compile(const char* source) {
    tScriptCompiler compiler;
    PathFinder finder;
    ASSERT_TRUE(compiler.Compile(source, script, Symbols(), &finder)) << script.errors.c_str();
  }
};

class Machine : public tParamScriptVm {
 public:
  Machine(Operator& op, tF32 time, tF32 instance)
      : tParamScriptVm(Values(op), time, instance), op(op) {}
  // Static because it runs while the base class is being constructed, before any member of Machine
  // exists. The pointers go straight into op's vectors, so op must outlive the machine and its
  // vectors must not be resized meanwhile.
  static tScriptParamValues Values(Operator& op) {
    tScriptParamValues v;
    v.floatBase = op.floatBase.data();
    v.floatAnim = op.floatAnim.data();
    v.floatCount = tU32(op.floatBase.size());
    v.intBase = op.intBase.data();
    v.intAnim = op.intAnim.data();
    v.intCount = tU32(op.intBase.size());
    return v;
  }
  // Operator 42 has four channels (1, 2, 3, 4) at every time; 43 is gone.
  bool EvaluatePath(tU32 id, tF32 t, tF32 channels[6]) override {
    if (id != 42) return false;
    op.pathTimes.push_back(t);
    // Only four of the six channels are filled, so the zeros that path selections read beyond them
    // must come from the machine clearing the array first.
    for (int i = 0; i < 4; i++) channels[i] = tF32(i + 1);
    return true;
  }
  Operator& op;
};

// Runs source once and returns the first n locals.
std::vector<tF32> RunLocals(const char* source, tU32 n, bool* timeUsed = nullptr) {
  Operator op;
  op.Compile(source);
  Machine vm(op, 2.0f, 3.0f);
  vm.Run(op.script);
  if (timeUsed) *timeUsed = vm.timeUsed != 0;
  EXPECT_EQ(vm.Depth(), 0u) << source;  // every statement leaves the stack as it found it
  EXPECT_GE(op.script.locals.count, n);
  // Locals follow declaration order with four floats per vector, so in "vector a, b, r" r starts
  // at 8. The result is a copy because op and its script end here.
  return std::vector<tF32>(op.script.locals.Data(), op.script.locals.Data() + n);
}

TEST(ScriptFloat24, EncodesAndDecodes) {
  struct Case {
    tF32 value;
    tU8 bytes[3];
    tF32 decoded;
  };
  const Case cases[] = {
      {1.0f, {0x7F, 0x00, 0x00}, 1.0f},
      {-2.5f, {0x80, 0x01, 0x40}, -2.5f},
      {0.1f, {0x7B, 0x98, 0x99}, 0.09999847412109375f},
      {0.0f, {0x00, 0x00, 0x00}, 0.0f},
      {-0.0f, {0x00, 0x01, 0x00}, -0.0f},
      {-0.1f, {0x7B, 0x99, 0x99}, -0.09999847412109375f},
  };
  for (const Case& c : cases) {
    tU8 out[3];
    tEncodeFloat24(c.value, out);
    EXPECT_EQ(out[0], c.bytes[0]) << c.value;
    EXPECT_EQ(out[1], c.bytes[1]) << c.value;
    EXPECT_EQ(out[2], c.bytes[2]) << c.value;
    tF32 back = tDecodeFloat24(c.bytes);
    EXPECT_EQ(back, c.decoded) << c.value;
    // -0.0f == 0.0f holds, so the sign has to be compared separately.
    EXPECT_EQ(std::signbit(back), std::signbit(c.decoded)) << c.value;
  }
  // The dropped bits always shrink the magnitude.
  tRandom r(5);
  for (int i = 0; i < 1000; i++) {
    tF32 v = r.NextFloat(-1e6f, 1e6f);
    tU8 out[3];
    tEncodeFloat24(v, out);
    tF32 back = tDecodeFloat24(out);
    EXPECT_LE(std::fabs(back), std::fabs(v));
    // 1/32768 is 2^-15, the relative loss allowed when 15 fraction bits are kept and the rest cut.
    // For 0.1 the decoded 0.0999985 is short by about 1.5e-6, against a limit of about 3.1e-6.
    EXPECT_LE(std::fabs(v - back), std::fabs(v) * (1.0f / 32768.0f));
  }
}

TEST(ScriptVm, ConstantsArePushedAsTruncatedImmediates) {
  std::vector<tF32> l = RunLocals("scalar a, b; a = 0.1; b = 1.5;", 2);
  EXPECT_EQ(l[0], 0.09999847412109375f);
  EXPECT_EQ(l[1], 1.5f);
}

TEST(ScriptVm, ScalarArithmeticAndIntrinsics) {
  struct Case {
    const char* expression;
    tF32 expected;
  };
  const tF32 pi = 3.14159265358979f;
  // The cases pin grouping and edge rules: 8 - 2 - 1 is 5 (from the left, not 7), mod(-1, 3) is 2
  // where fmod would give -1, and step(2, 2) is 1, so the edge itself counts as reached. RunLocals
  // sets time 2 and instance 3, so time * 10 + instance is 23.
  const Case cases[] = {
      {"1 - 2", -1.0f},        {"1 / 2", 0.5f},        {"2 * 3 + 4", 10.0f},
      {"2 + 3 * 4", 14.0f},    {"(2 + 3) * 4", 20.0f}, {"8 - 2 - 1", 5.0f},
      {"8 / 2 / 2", 2.0f},     {"-2 * 3", -6.0f},      {"--2", 2.0f},
      {"step(1, 2)", 1.0f},    {"step(2, 1)", 0.0f},   {"step(2, 2)", 1.0f},
      {"mod(-1, 3)", 2.0f},    {"mod(7, 3)", 1.0f},    {"atan2(1, 0)", pi / 2},
      {"atan2(0, 1)", 0.0f},   {"min(3, 2)", 2.0f},    {"max(3, 2)", 3.0f},
      {"pow(2, 10)", 1024.0f}, {"sqrt(9)", 3.0f},      {"abs(-3)", 3.0f},
      {"sin(0)", 0.0f},        {"cos(0)", 1.0f},       {"time * 10 + instance", 23.0f},
  };
  for (const Case& c : cases) {
    std::string source = std::string("scalar a; a = ") + c.expression + ";";
    std::vector<tF32> l = RunLocals(source.c_str(), 1);
    EXPECT_NEAR(l[0], c.expected, 1e-6f) << c.expression;
  }
  EXPECT_TRUE(std::isnan(RunLocals("scalar a; a = mod(1, 0);", 1)[0]));
  // With n not-a-number both comparisons inside step fail, so each call gives 0 whichever argument
  // holds it.
  EXPECT_EQ(RunLocals("scalar a, n; n = 0 / 0; a = step(n, 1) + step(1, n);", 1)[0], 0.0f);
}

TEST(ScriptVm, VectorArithmeticMeansWhatTheScriptSays) {
  struct Case {
    const char* expression;
    tF32 expected[4];
  };
  // Minus and divide appear in both orders because a machine that took its stack operands the
  // wrong way round would give 9 instead of -9, or 10 instead of 0.1. Grouping matters too: b - a
  // - a is 10 - 1 - 1 = 8, while b - (a - a) is 10.
  const Case cases[] = {
      {"a - b", {-9, -18, -27, -36}},
      {"b - a", {9, 18, 27, 36}},
      {"a / b", {1.0f / 10, 2.0f / 20, 3.0f / 30, 4.0f / 40}},
      {"b / a", {10, 10, 10, 10}},
      {"a + b", {11, 22, 33, 44}},
      {"a * b", {10, 40, 90, 160}},
      {"-a", {-1, -2, -3, -4}},
      {"b - a - a", {8, 16, 24, 32}},
      {"b - (a - a)", {10, 20, 30, 40}},
      {"[a.w, a.z, a.y, a.x]", {4, 3, 2, 1}},
  };
  for (const Case& c : cases) {
    std::string source = std::string("vector a, b, r; a = [1, 2, 3, 4]; b = [10, 20, 30, 40];") +
                         "r = " + c.expression + ";";
    std::vector<tF32> l = RunLocals(source.c_str(), 12);
    for (int i = 0; i < 4; i++) EXPECT_NEAR(l[8 + i], c.expected[i], 1e-6f) << c.expression;
  }
}

TEST(ScriptVm, RandomIsSeededFromTheValueBits) {
  std::vector<tF32> l = RunLocals(
      "scalar a, b, c, d; a = random(0); b = random(0);"
      "c = random(1); d = random(-0);",
      4);
  EXPECT_EQ(l[0], l[1]);
  // The seeds are the raw float bits of 0, 1 and -0. Since 0 and -0 differ in the sign bit,
  // random(0) and random(-0) use different seeds although the two compare equal. Each call starts
  // a fresh generator, so equal arguments give equal numbers.
  tRandom zero(0), one(0x3F800000u), minusZero(0x80000000u);
  EXPECT_EQ(l[0], zero.NextGaussian(0.0f, 1.0f));
  EXPECT_EQ(l[2], one.NextGaussian(0.0f, 1.0f));
  EXPECT_EQ(l[3], minusZero.NextGaussian(0.0f, 1.0f));
  EXPECT_NE(l[0], l[2]);
  // Another machine on another run draws the same value.
  EXPECT_EQ(RunLocals("scalar a; a = random(0);", 1)[0], l[0]);
}

TEST(ScriptVm, WritesClampAndTruncateIntoAnimatedValues) {
  struct Case {
    const char* source;
    int index;  // into intAnim, or floatAnim when isFloat
    bool isFloat;
    tF32 expected;
  };
  // Ints are cut toward zero: -2.7 becomes -2, not -3. Position.x + Scale is 1 + 0.5 = 1.5. Color
  // starts at int 2, so its third component 7.9 lands as 7 at index 4, and Color.w = 7 * 2 = 14 at
  // index 5.
  const Case cases[] = {
      {"Count = 300;", 0, false, 255},
      {"Count = 2.7;", 0, false, 2},
      {"Count = -5;", 0, false, 0},
      {"Offset = -2.7;", 1, false, -2},
      {"Offset = 0 / 0;", 1, false, -10},  // not-a-number clamps to the minimum
      {"Scale = 12.5;", 3, true, 10},
      {"Position.y = -1000;", 1, true, -100},
      {"Position.z = Position.x + Scale;", 2, true, 1.5f},
      {"Color = [300, -1, 7.9, 128];", 4, false, 7},
      {"Color.w = Count * 2;", 5, false, 14},
  };
  for (const Case& c : cases) {
    Operator op;
    op.Compile(c.source);
    Machine vm(op, 0, 0);
    EXPECT_TRUE(vm.Run(op.script)) << c.source;
    tF32 got = c.isFloat ? op.floatAnim[c.index] : tF32(op.intAnim[c.index]);
    EXPECT_EQ(got, c.expected) << c.source;
    // Base values are never written.
    EXPECT_EQ(op.floatBase, (std::vector<tF32>{1, 2, 3, 0.5f})) << c.source;
    EXPECT_EQ(op.intBase, (std::vector<tI32>{7, 0, 10, 20, 30, 255})) << c.source;
  }
  Operator op;
  op.Compile("Color = [300, -1, 7.9, 128];");
  Machine vm(op, 0, 0);
  vm.Run(op.script);
  EXPECT_EQ(op.intAnim, (std::vector<tI32>{7, 0, 255, 0, 7, 128}));
}

TEST(ScriptVm, ChangedOnlyWhenAStoredValueDiffers) {
  struct Case {
    const char* source;
    bool firstRun;
  };
  // The comparison is made on the value as stored, after clamping and truncation: 7.9 becomes 7,
  // equal to the base, so nothing changed; 20 becomes 10, which differs from 0.5.
  const Case cases[] = {
      {"Scale = 0.5;", false},  // the base value again
      {"Scale = 20;", true},    // clamped to 10, then 10 again
      {"Count = 7.9;", false},  // truncates to the value it had
      {"Position = Position;", false}, {"Position.x = 2;", true},
  };
  for (const Case& c : cases) {
    Operator op;
    op.Compile(c.source);
    {
      Machine vm(op, 0, 0);
      EXPECT_EQ(vm.Run(op.script), c.firstRun) << c.source;
    }
    Machine again(op, 0, 0);
    EXPECT_FALSE(again.Run(op.script)) << c.source;
  }
}

TEST(ScriptVm, ReportsWhetherTheRunReadTime) {
  struct Case {
    const char* source;
    bool timeUsed;
  };
  // The flag records that time was read, not that it affected the outcome: time * 0 still counts.
  const Case cases[] = {
      {"scalar a; a = time * 0;", true},
      {"scalar a; a = instance;", false},
      {"Scale = sin(time);", true},
      {"Scale = 1;", false},
  };
  for (const Case& c : cases) {
    bool used = false;
    RunLocals(c.source, 0, &used);
    EXPECT_EQ(used, c.timeUsed) << c.source;
  }
  // Empty code: nothing runs, nothing is reported.
  tCompiledScript empty;
  Operator op;
  Machine vm(op, 0, 0);
  EXPECT_FALSE(vm.Run(empty));
  EXPECT_EQ(vm.timeUsed, 0);
  EXPECT_EQ(empty.locals.count, 0u);
}

TEST(ScriptVm, LocalsKeepTheirValuesBetweenRuns) {
  Operator op;
  op.Compile("scalar n; n = n + 1; Scale = n;");
  // n sits in script.locals, so each new machine continues from the last value and Scale becomes
  // 1, 2, 3. Without the reset on recompiling, the run after this loop would give 4.
  for (int i = 1; i <= 3; i++) {
    Machine vm(op, 0, 0);
    vm.Run(op.script);
    EXPECT_EQ(op.floatAnim[3], tF32(i));
  }
  // A recompiled script starts its locals at 0, the new ones included.
  op.Compile("scalar n; vector v; n = n + 1; Scale = n + v.w;");
  Machine vm(op, 0, 0);
  vm.Run(op.script);
  EXPECT_EQ(op.floatAnim[3], 1.0f);
}

TEST(ScriptVm, PathSelectsChannels) {
  struct Case {
    const char* selector;
    tF32 expected[4];
  };
  // Selection starts at the truncated selector in the six channels (1, 2, 3, 4, 0, 0), and
  // components falling past the sixth keep their value from (0, 0, 0, 1). So 2 gives (3, 4, 0, 0),
  // while 3 gives (4, 0, 0, 1). -0.5 truncates to 0; a selector of -1, 7 or not-a-number selects
  // nothing.
  const Case cases[] = {
      {"0", {1, 2, 3, 4}},     {"1", {2, 3, 4, 0}},    {"2", {3, 4, 0, 0}},  {"2.9", {3, 4, 0, 0}},
      {"3", {4, 0, 0, 1}},     {"4", {0, 0, 0, 1}},    {"-1", {0, 0, 0, 1}}, {"7", {0, 0, 0, 1}},
      {"0 / 0", {0, 0, 0, 1}}, {"-0.5", {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    std::string source =
        std::string("vector v; v = path(\"track\", time + 1, ") + c.selector + ");";
    Operator op;
    op.Compile(source.c_str());
    Machine vm(op, 2.5f, 0);
    vm.Run(op.script);
    EXPECT_EQ(vm.Depth(), 0u);
    for (int i = 0; i < 4; i++) EXPECT_EQ(op.script.locals[i], c.expected[i]) << c.selector;
    ASSERT_EQ(op.pathTimes.size(), 1u);
    EXPECT_EQ(op.pathTimes[0], 3.5f);
  }
}

TEST(ScriptVm, PathToAMissingOperatorYieldsTheNeutralVector) {
  // The arguments are popped and (0, 0, 0, 1) pushed, so later statements still work.
  std::vector<tF32> l =
      RunLocals("vector v; scalar s; v = [5, 5, 5, 5]; v = path(\"gone\", 1, 2); s = 9;", 5);
  EXPECT_EQ(l, (std::vector<tF32>{0, 0, 0, 1, 9}));
}

// v + (v + (... v)): 128 vectors on the stack at once, all 512 floats.
std::string DeepestStatement() {
  std::string source = "vector v, r; v = [1, 1, 1, 1]; r = ";
  // Every "v+(" leaves its left operand waiting: 127 waiting vectors plus the innermost one make
  // 128 * 4 = 512 floats. Adding up 128 ones gives 128 in each component of r, which is locals 4
  // to 7.
  for (int i = 0; i < 127; i++) source += "v+(";
  source += "v";
  for (int i = 0; i < 127; i++) source += ")";
  return source + ";";
}

TEST(ScriptVm, DeepestCompilableStatementFitsTheStack) {
  std::vector<tF32> l = RunLocals(DeepestStatement().c_str(), 8);
  EXPECT_EQ(l[4], 128.0f);
  EXPECT_EQ(l[7], 128.0f);
}

// The opcode table is what the compiler and the machine's checks go by: every instruction must
// move the stack and read the operand bytes its row says.
TEST(ScriptVm, EveryInstructionMovesTheStackAsItsRowSays) {
  for (tU32 op = 0; op < tSCRIPT_OPCODE_COUNT; op++) {
    const tScriptOpInfo& info = g_scriptOpcodes[op];
    Operator o;
    o.script.localCount = 8;
    // Eight floats of 2, the instruction with zero operands (local 0, slot 0, id 0), then a
    // constant 1: an operand read too short or too long would misplace that constant.
    for (int i = 0; i < 8; i++)
      for (tU8 b : {tU8(tSOP_SCALAR), tU8(0x80), tU8(0), tU8(0)}) o.script.code.Append(b);
    o.script.code.Append(tU8(op));
    for (tU32 i = 0; i < info.operandBytes; i++) o.script.code.Append(tU8(0));
    for (tU8 b : {tU8(tSOP_SCALAR), tU8(0x7F), tU8(0), tU8(0)}) o.script.code.Append(b);
    Machine vm(o, 0, 0);
    vm.Run(o.script);
    // Eight floats, minus what the row pops, plus what it pushes, plus the trailing constant: an
    // instruction that pops 2 and pushes 1 must leave 8 - 2 + 1 + 1 = 8.
    EXPECT_EQ(vm.Depth(), 8u - info.pops + info.pushes + 1) << info.name;
    tF32 last = 0;
    ASSERT_TRUE(vm.PopScalar(last)) << info.name;
    EXPECT_EQ(last, 1.0f) << info.name;
  }
}

// Hand-made bytecode: the machine must stop, not read or write outside its stack.
TEST(ScriptVm, MalformedBytecodeEndsTheRun) {
  struct Case {
    const char* what;
    std::vector<tU8> code;
    tU32 depth;   // floats left on the stack
    tF32 local0;  // the first local afterwards (the script has two)
  };
  std::vector<tU8> overflow;
  for (int i = 0; i < 600; i++) overflow.insert(overflow.end(), {tSOP_SCALAR, 0x7F, 0, 0});
  overflow.insert(overflow.end(), {tSOP_POPS, 0, 0});
  std::vector<tU8> vectorOverflow;
  for (int i = 0; i < 129; i++) vectorOverflow.insert(vectorOverflow.end(), {tSOP_EPUSHV, 5, 0, 0});
  // A refused instruction ends the run with the stack as it was. The 513th scalar is refused, so
  // the store after the 600 never runs and local 0 stays 0; 128 vectors fill the same 512 floats.
  // With two locals, index 2 is outside, and a vector at local 0 would need four. Opcodes 99 and
  // 255 take one byte each and do nothing, so 1 still reaches local 0.
  const Case cases[] = {
      {"pop from an empty stack", {tSOP_ADDS, tSOP_SCALAR, 0x7F, 0, 0, tSOP_POPS, 0, 0}, 0, 0},
      {"vector pop from a short stack", {tSOP_SCALAR, 0x7F, 0, 0, tSOP_POPV, 0, 0}, 1, 0},
      {"more than 512 floats", overflow, 512, 0},
      {"vector reads past 512", vectorOverflow, 512, 0},
      {"local beyond localCount", {tSOP_SCALAR, 0x7F, 0, 0, tSOP_POPS, 2, 0}, 1, 0},
      {"vector local crossing the end", {tSOP_PUSHV, 0, 0}, 0, 0},
      {"operand cut by the end of code", {tSOP_SCALAR, 0x7F, 0}, 0, 0},
      {"path operand cut", {tSOP_SCALAR, 0, 0, 0, tSOP_SCALAR, 0, 0, 0, tSOP_PATH, 1, 0}, 2, 0},
      {"path without arguments", {tSOP_PATH, 42, 0, 0, 0}, 0, 0},
      {"unknown opcodes are skipped", {99, 255, tSOP_SCALAR, 0x7F, 0, 0, tSOP_POPS, 0, 0}, 0, 1},
  };
  for (const Case& c : cases) {
    Operator op;
    op.script.localCount = 2;
    for (tU8 b : c.code) op.script.code.Append(b);
    Machine vm(op, 0, 0);
    vm.Run(op.script);
    EXPECT_EQ(vm.Depth(), c.depth) << c.what;
    EXPECT_EQ(op.script.locals[0], c.local0) << c.what;
  }
}

TEST(ScriptCheck, CompiledCodeIsCheckedAndRunsToTheEnd) {
  const std::string deep = DeepestStatement();
  const char* sources[] = {
      "scalar a; a = 1;",
      "vector v; v = path(\"track\", time, 0) - [1, 2, 3, 4]; Position = v;",
      "Color = [Count, Offset, 7.9, 128] / [2, 2, 2, 2]; Scale = sin(time) * mod(instance, 3);",
      deep.c_str(),
  };
  for (const char* source : sources) {
    Operator op;
    op.Compile(source);
    EXPECT_TRUE(tScriptIsChecked(op.script)) << source;
    EXPECT_EQ(op.script.runnableBytes, op.script.code.count) << source;
  }
}

TEST(ScriptCheck, RunnableBytesEndBeforeTheFirstRefusedInstruction) {
  struct Case {
    const char* what;
    std::vector<tU8> code;
    tU32 runnable;
  };
  // The count is in bytes up to the refused instruction: a scalar takes 4 and a local store 3, so
  // the balanced script has 7. The add needs two floats but finds one, which ends that script at
  // 4. Unknown opcodes count one byte each: 1 + 1 + 4 = 6.
  const Case cases[] = {
      {"balanced", {tSOP_SCALAR, 0x7F, 0, 0, tSOP_POPS, 1, 0}, 7},
      {"pop from an empty stack", {tSOP_SCALAR, 0x7F, 0, 0, tSOP_ADDS, tSOP_POPS, 0, 0}, 4},
      {"local beyond localCount", {tSOP_PUSHS, 1, 0, tSOP_PUSHS, 2, 0}, 3},
      {"vector local crossing the end", {tSOP_PUSHV, 0, 0}, 0},
      {"operand cut by the end", {tSOP_SCALAR, 0x7F, 0, 0, tSOP_PATH, 1, 2, 3}, 4},
      {"unknown opcodes count as runnable", {200, 31, tSOP_SCALAR, 0x7F, 0, 0}, 6},
  };
  for (const Case& c : cases) {
    tCompiledScript script;
    script.localCount = 2;
    for (tU8 b : c.code) script.code.Append(b);
    EXPECT_FALSE(tScriptIsChecked(script)) << c.what;
    tScriptCheck(script);
    EXPECT_TRUE(tScriptIsChecked(script)) << c.what;
    EXPECT_EQ(script.runnableBytes, c.runnable) << c.what;
  }
}

// Bytecode changed after its check (in place, same length) or a changed localCount must be
// checked again, not run on the strength of the old check.
TEST(ScriptCheck, CodeChangedAfterItsCheckIsCheckedAgain) {
  Operator op;
  op.Compile("scalar a, b; a = 1; b = 2;");  // scalar 1, pops 0, scalar 2, pops 1
  // Two pairs of scalar (4 bytes) and pops (3 bytes) make 14. The second pops starts at byte 11,
  // so byte 12 holds the local it writes. With 9 there, a = 1 still runs, the 2 is pushed and
  // stays on the stack, and b remains 0.
  ASSERT_EQ(op.script.code.count, 14u);
  ASSERT_EQ(op.script.code[12], 1);
  op.script.code[12] = 9;  // pops 9: outside the two locals
  EXPECT_FALSE(tScriptIsChecked(op.script));
  {
    Machine vm(op, 0, 0);
    vm.Run(op.script);
    EXPECT_EQ(vm.Depth(), 1u);
    EXPECT_EQ(op.script.locals[0], 1.0f);
    EXPECT_EQ(op.script.locals[1], 0.0f);
    EXPECT_TRUE(tScriptIsChecked(op.script)) << "the run checked it";
  }
  op.script.code[12] = 1;
  // The code is good again, so only the smaller localCount makes the old check void. The next run
  // has a single local and again stops before the second pops, leaving the 2 on the stack.
  op.script.localCount = 1;  // now pops 1 is outside
  EXPECT_FALSE(tScriptIsChecked(op.script));
  Machine vm(op, 0, 0);
  vm.Run(op.script);
  EXPECT_EQ(vm.Depth(), 1u);
  EXPECT_EQ(op.script.locals.count, 1u);
}

}  // namespace
