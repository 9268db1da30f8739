/*
 * Feeds short script sources to the compiler and checks what comes out: success flag, error text,
 * instruction bytes and their readable listing. Most tests go through CompileInto, which supplies
 * two predefined symbols and two sample parameters and gathers the results in one struct. Path
 * calls look up operators through a fake finder that the test fills before compiling. Tests about
 * state kept between compilations call the compiler directly, so that one script object passes
 * through several runs. The last tests build code bytes and parameter symbols by hand and check
 * the listing and the slot numbers without compiling a source.
 */
#include "opstacking/scriptcompiler.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

// Operators of a pretend document, looked up by user name for path calls.
class FakeFinder : public tIScriptOpFinder {
 public:
  struct Entry {
    const char* name;
    tU32 id;
    tU16 type;
  };
  // Matches point at these elements, so all entries must be added before compiling; a later Add
  // could move the vector's storage and leave those pointers dangling. The names are borrowed,
  // which suits the string literals used here.
  std::vector<Entry> ops;
  void Add(const char* name, tU32 id, tU16 type) { ops.push_back(Entry{name, id, type}); }
  // Returns how many matches were written, not how many exist: once maxMatches entries are filled,
  // further ones are passed over. Two entries with one name therefore come back as two matches,
  // which is how the ambiguous case is produced.
  tU32 FindOpsByUserName(const char* name, tMatch* matches, tU32 maxMatches) override {
    tU32 n = 0;
    for (Entry& e : ops) {
      if (std::string(e.name) != name || n == maxMatches) continue;
      // The cast only gives the compiler a distinct address to hand back. It must not be
      // dereferenced as a tOp, since an Entry lies behind it.
      matches[n].op = reinterpret_cast<tOp*>(&e);
      matches[n].id = e.id;
      matches[n].resultType = e.type;
      n++;
    }
    return n;
  }
};

// Builds a new table on each call, so no test sees another's symbols. The ranges given here turn
// up in the code of parameter writes.
tArray<tScriptSymbolDef> OperatorSymbols() {
  tArray<tScriptSymbolDef> defs;
  tScriptAppendPredefinedSymbols(defs);
  // A Float3 "Position" at float position 0 and an Int "Count" (0..255) at int position 0.
  defs.Append(tScriptMakeParamSymbol("Position", true, 3, 0, -100.0f, 100.0f));
  defs.Append(tScriptMakeParamSymbol("Count", false, 1, 0, 0.0f, 255.0f));
  return defs;
}

// The script is kept beside the copied texts, so a test can plant old contents before compiling
// and look at the fields afterwards.
struct Compiled {
  bool ok;
  std::string errors;
  std::string listing;
  tCompiledScript script;
};

// Takes the result by reference because the caller may have filled the script beforehand. Without
// a finder, path calls have nothing to search and are reported as not found.
void CompileInto(Compiled& c, const char* source, tIScriptOpFinder* finder = nullptr) {
  tScriptCompiler compiler;
  c.ok = compiler.Compile(source, c.script, OperatorSymbols(), finder);
  c.errors = c.script.errors.c_str();
  c.listing = tScriptCompiler::GetAssemblerText(c.script.code).c_str();
}

std::vector<tU8> Bytes(const tArray<tU8>& a) { return std::vector<tU8>(a.begin(), a.end()); }

// Locals are numbered in floats in order of declaration, so a is m0 and b is m1. For a * 2 the
// left operand is pushed first, then the constant, then the multiplication takes both and the
// store empties the stack.
TEST(ScriptCompiler, ListingOfDeclarationsAndArithmetic) {
  Compiled c;
  CompileInto(c, "scalar a, b; a = 1.5; b = a * 2;");
  ASSERT_TRUE(c.ok) << c.errors;
  EXPECT_EQ(c.errors, "");
  EXPECT_EQ(c.script.localCount, 2u);
  EXPECT_EQ(c.listing, "scalar\t1.5\npops\tm0\npushs\tm0\nscalar\t2\nmuls\t\npops\tm1\n");
}

// Compares only the end of the code, so a case can leave out the instructions that lead up to the
// one it is about. In the first, v fills addresses 0 to 3 and v.y is therefore address 1.
TEST(ScriptCompiler, EncodesInstructionsAndOperands) {
  struct Case {
    const char* source;
    std::vector<tU8> tail;  // the last bytes of the code
  };
  const Case cases[] = {
      // A swizzled local store addresses the component itself.
      {"vector v; v = [1, 2, 3, 4]; v.y = 0;", {8, 0, 0, 0, 4, 1, 0}},
      // 0.1 is stored as a truncated 24-bit float.
      {"scalar a; a = 0.1;", {8, 0x7B, 0x98, 0x99, 4, 0, 0}},
      // A parameter component write carries slot, component and the parameter's limits.
      {"Position.y = 1;", {8, 0x7F, 0, 0, 6, 5, 0, 1, 0x85, 0x01, 0x90, 0x85, 0x00, 0x90}},
      // Reading "time" and "instance" uses their reserved slots.
      {"scalar a; a = time + instance;", {2, 0xFF, 0xFF, 0, 2, 0xFE, 0xFF, 0, 9, 4, 0, 0}},
      // Int parameters have int-storage slots (bit 0 clear).
      {"Count = 3;", {8, 0x80, 0x00, 0x80, 6, 0, 0, 0, 0, 0, 0, 0x86, 0x00, 0xFE}},
  };
  for (const Case& cs : cases) {
    Compiled c;
    CompileInto(c, cs.source);
    ASSERT_TRUE(c.ok) << cs.source << ": " << c.errors;
    std::vector<tU8> code = Bytes(c.script.code);
    // Must stop the test when the code is too short, because stepping back from the end would
    // otherwise leave the buffer.
    ASSERT_GE(code.size(), cs.tail.size()) << cs.source;
    EXPECT_EQ(std::vector<tU8>(code.end() - cs.tail.size(), code.end()), cs.tail) << cs.source;
  }
}

TEST(ScriptCompiler, VectorSubtractionAndDivisionPushTheRightOperandFirst) {
  // subv and divv compute right - left and right / left, so a - b is emitted as b, a.
  Compiled c;
  // Each vector takes four floats, so a, b and c start at m0, m4 and m8. The sum keeps source
  // order, which shows that the swap is limited to subtraction and division.
  CompileInto(c, "vector a, b, c; c = a - b; c = a / b; c = a + b;");
  ASSERT_TRUE(c.ok) << c.errors;
  EXPECT_EQ(c.listing,
            "pushv\tm4\npushv\tm0\nsubv\t\npopv\tm8\n"
            "pushv\tm4\npushv\tm0\ndivv\t\npopv\tm8\n"
            "pushv\tm0\npushv\tm4\naddv\t\npopv\tm8\n");
}

// No statements counts as success, not as an error, and the result must be empty even if the
// script object held code before.
TEST(ScriptCompiler, EmptyAndCommentOnlyScriptsHaveNoCode) {
  for (const char* source : {"", "// nothing here\n  // nor here", "\n\n\t \r\n"}) {
    Compiled c;
    c.script.code.Append(tU8(tSOP_ADDS));  // leftovers of an earlier compilation go away
    c.script.localCount = 7;
    CompileInto(c, source);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.script.code.count, 0u);
    EXPECT_EQ(c.script.localCount, 0u);
    EXPECT_EQ(c.errors, "");
  }
}

TEST(ScriptCompiler, ReportsErrorsWithTheirLines) {
  struct Case {
    const char* source;
    const char* errors;
  };
  const Case cases[] = {
      {"time = 1;", "1: 'time' is a constant"},
      {"instance = 1;", "1: 'instance' is a constant"},
      {"1 = a;", "1: l-value required"},
      {"scalar s; s = [1,2,3,4];", "1: type mismatch"},
      {"scalar s; vector v; v = s + v;", "1: type mismatch"},
      {"scalar s; s.x = 1;", "1: swizzling only allowed on array types"},
      {"vector v; v.q = 1;", "1: only 'x', 'y', 'z', 'w' allowed as swizzle"},
      {"vector v; v.2 = 1;", "1: only 'x', 'y', 'z', 'w' allowed as swizzle"},
      {"scalar a; a = sin(1, 2);", "1: too many parameters for 'sin'"},
      {"scalar a; a = pow(1);", "1: not enough parameters for 'pow'"},
      {"scalar a; a = foo(1);", "1: intrinsic 'foo' is unknown"},
      {"scalar a; a = sqrt([1, 2, 3, 4]);", "1: wrong parameter type"},
      {"scalar a; a = b;", "1: undefined symbol 'b'"},
      {"scalar a; scalar b, a;", "1: symbol 'a' already declared"},
      {"scalar time;", "1: symbol 'time' already declared"},
      {"scalar a;\na = 1", "2: expected ;"},
      {"scalar a; a 1;", "1: expected ="},
      {"scalar ;", "1: expected identifier"},
      {"vector v; v = [1, 2, 3];", "1: expected ,"},
      {"vector v; v = [1, 2, 3, 4;", "1: expected ]"},
      {"scalar a; a = (1 + 2;", "1: expected )"},
      {"scalar a; a = -;", "1: expression expected"},
      {"scalar a; a = 1 + ;", "1: syntax error"},
      {"scalar a; a = * 2;", "1: syntax error"},
      {"scalar a; a = 1.5.3;", "1: expected ;"},
      {"scalar a; a = .5;", "1: syntax error"},
      {"vector v; v = [1, 2, 3, [1, 2, 3, 4]];", "1: vector elements must be scalars"},
      {"vector v; v = path(\"p\", 0, 0);", "1: path operator not found"},
      {"vector v; v = path(p, 0, 0);", "1: undefined symbol 'p'"},
      {"vector v; v = path(\"p 0, 0);", "1: expected \" (quote)"},
      {"scalar a; a = \"p\";", "1: type mismatch"},
  };
  for (const Case& cs : cases) {
    Compiled c;
    CompileInto(c, cs.source);
    EXPECT_FALSE(c.ok) << cs.source;
    EXPECT_EQ(c.errors, cs.errors) << cs.source;
  }
}

TEST(ScriptCompiler, RecoversAtTheNextStatement) {
  struct Case {
    const char* source;
    const char* errors;
  };
  const Case cases[] = {
      // Two faulty statements: two lines, joined by one line feed, none at the end.
      {"scalar a;\nb = 1;\na = 2;\na = 3;\nc = 4;\na = 5;",
       "2: undefined symbol 'b'\n5: undefined symbol 'c'"},
      // The skip to the next ";" swallows the second assignment.
      {"scalar a, b;\na = 1 b = 2;", "2: expected ;"},
      // A declaration error does not hide a later one.
      {"scalar a; scalar a;\nvector a;\nq = 1;",
       "1: symbol 'a' already declared\n2: symbol 'a' already declared\n3: undefined symbol 'q'"},
      // A missing ";" at the very end stops at the end of the text.
      {"scalar a;\na = 1;\na = foo(", "3: expected )"},
  };
  for (const Case& cs : cases) {
    Compiled c;
    CompileInto(c, cs.source);
    EXPECT_FALSE(c.ok) << cs.source;
    EXPECT_EQ(c.errors, cs.errors) << cs.source;
  }
}

// These inputs look malformed but must go on compiling. Only success is checked here, not the code
// produced.
TEST(ScriptCompiler, AcceptsLooseForms) {
  const char* sources[] = {
      "scalar a; a = min(1 2);",    // commas between arguments are optional
      "scalar a; a = max(1, 2,);",  // a trailing comma is accepted
      "scalar a; a = 1 # { } ;",    // unknown characters are dropped
      "scalar a; a = -a*2;",        // unary minus on a primary
      "scalar a; a = --1;",        "vector v; v.x = v.w;",
  };
  for (const char* source : sources) {
    Compiled c;
    CompileInto(c, source);
    EXPECT_TRUE(c.ok) << source << ": " << c.errors;
  }
}

// Runs one script object through a good, a failing and another good compilation, each with its own
// compiler, to separate what a failure replaces from what it leaves alone.
TEST(ScriptCompiler, FailedCompilationKeepsTheLastGoodCode) {
  tCompiledScript script;
  tArray<tScriptSymbolDef> defs = OperatorSymbols();
  {
    tScriptCompiler compiler;
    ASSERT_TRUE(compiler.Compile("scalar a; a = 2;", script, defs));
  }
  std::vector<tU8> good = Bytes(script.code);
  // Stands for a value left in the locals by running the script. It must survive the failed
  // compilation and be cleared by the next good one.
  script.locals.Append(5.0f);
  {
    tScriptCompiler compiler;
    // This source declares two vectors, eight floats, before its fault, yet localCount must stay
    // at 1 because it belongs with the code that was kept.
    EXPECT_FALSE(compiler.Compile("vector v, w; v = 1;", script, defs));
  }
  EXPECT_EQ(Bytes(script.code), good);
  EXPECT_EQ(script.localCount, 1u);
  EXPECT_EQ(script.locals.count, 1u);
  // Source and errors do change on failure, so they describe the latest attempt while the code
  // still comes from the earlier source.
  EXPECT_STREQ(script.source.c_str(), "vector v, w; v = 1;");
  EXPECT_STREQ(script.errors.c_str(), "1: type mismatch");
  {
    tScriptCompiler compiler;
    EXPECT_TRUE(compiler.Compile("scalar a, b; b = 1;", script, defs));
  }
  // Both declared scalars count, although a is never used.
  EXPECT_EQ(script.localCount, 2u);
  EXPECT_EQ(script.locals.count, 0u);
  EXPECT_STREQ(script.errors.c_str(), "");
}

// Covers the outcomes of a name lookup: one match, two matches, a match whose type does not fit,
// and none. The entries of type 256 are accepted as paths, the one of type 1 is not.
TEST(ScriptCompiler, ResolvesPathOperatorsByUserName) {
  FakeFinder finder;
  finder.Add("camPath", 123456, 256);
  finder.Add("twin", 7, 256);
  finder.Add("twin", 8, 256);
  finder.Add("mesh", 9, 1);

  Compiled c;
  CompileInto(c, "vector v; v = path(\"camPath\", time, 1) + path(\"camPath\", 0, 2);", &finder);
  ASSERT_TRUE(c.ok) << c.errors;
  // Each path call adds its own reference, so naming the same operator twice stores its id twice.
  ASSERT_EQ(c.script.opRefs.count, 2u);
  EXPECT_EQ(c.script.opRefs[0], 123456u);
  EXPECT_EQ(c.script.opRefs[1], 123456u);
  // The quoted name pushes nothing; path takes time and selector and pushes a vector.
  EXPECT_EQ(c.listing,
            "epushs\tm65535\nscalar\t1\npath\tid=123456\n"
            "scalar\t0\nscalar\t2\npath\tid=123456\naddv\t\npopv\tm0\n");

  // The last two pairs fail on the argument itself: a minus sign in front of the name or a number
  // in its place is refused as a parameter type before a lookup could succeed.
  const std::pair<const char*, const char*> faults[] = {
      {"vector v; v = path(\"twin\", 0, 0);",
       "1: more than one operator with the same name exist. don't know which to pick"},
      {"vector v; v = path(\"mesh\", 0, 0);", "1: referenced operator has wrong class"},
      {"vector v; v = path(\"nobody\", 0, 0);", "1: path operator not found"},
      {"vector v; v = path(-\"camPath\", 0, 0);", "1: wrong parameter type"},
      {"vector v; v = path(1, 0, 0);", "1: wrong parameter type"},
  };
  for (const auto& f : faults) {
    Compiled e;
    CompileInto(e, f.first, &finder);
    EXPECT_FALSE(e.ok) << f.first;
    EXPECT_EQ(e.errors, f.second) << f.first;
  }
}

// The entries are added as a, b but used as b, a, so the expected pointers are ops[1] and then
// ops[0]. The list is read from the compiler, which therefore has to outlive the Compile call
// here.
TEST(ScriptCompiler, ReferencedOperatorsFollowSourceOrder) {
  FakeFinder finder;
  finder.Add("a", 1, 256);
  finder.Add("b", 2, 256);
  tScriptCompiler compiler;
  tCompiledScript script;
  ASSERT_TRUE(compiler.Compile("vector v; v = path(\"b\", 0, 0); v = path(\"a\", 0, 0);", script,
                               OperatorSymbols(), &finder));
  ASSERT_EQ(compiler.ReferencedOps().count, 2u);
  EXPECT_EQ(compiler.ReferencedOps()[0], reinterpret_cast<tOp*>(&finder.ops[1]));
  EXPECT_EQ(compiler.ReferencedOps()[1], reinterpret_cast<tOp*>(&finder.ops[0]));
}

std::string Repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += s;
  return r;
}

// "v0,v1,...," with n distinct names.
std::string Names(int n) {
  std::string r;
  for (int i = 0; i < n; i++) r += "v" + std::to_string(i) + ",";
  return r;
}

// Places most limits between a source that just fits and one that just does not. 498 additions
// need 499 constants, 498 sums, the target and the assignment, 999 nodes, and one addition more
// makes 1001. 127 nested sums push 128 vectors, 512 values, and 16384 vectors use up all 65536
// float addresses.
TEST(ScriptCompiler, RefusesInputBeyondItsCapacities) {
  struct Case {
    std::string source;
    const char* errors;  // null: must compile
  };
  // One name at the limit and one just past it; the longer one is tried both as a declaration and
  // as a use.
  const std::string name63(63, 'n'), name64(64, 'n');
  const Case cases[] = {
      {"scalar " + name63 + "; " + name63 + " = 1;", nullptr},
      {"scalar " + name64 + ";", "1: identifier too long (at most 63 characters)"},
      {"scalar a; a = " + name64 + ";", "1: identifier too long (at most 63 characters)"},
      {"scalar a; a = " + Repeat("(", 199) + "1" + Repeat(")", 199) + ";", nullptr},
      {"scalar a; a = " + Repeat("(", 300) + "1" + Repeat(")", 300) + ";",
       "1: expression nested too deeply (more than 200 levels)"},
      {"scalar a; a = " + Repeat("-", 5000) + "1;",
       "1: expression nested too deeply (more than 200 levels)"},
      // 498 additions make 999 nodes with the target and the assignment; one more does not fit.
      {"scalar a; a = 1" + Repeat("+1", 498) + ";", nullptr},
      {"scalar a; a = 1" + Repeat("+1", 499) + ";",
       "1: statement too long (more than 1000 syntax-tree nodes)"},
      // The pool holds one statement: long scripts of short statements compile.
      {"scalar a;" + Repeat("a = a + 1;\n", 2000), nullptr},
      // Right-nested vector sums keep one vector per level on the stack: 128 fit in 512.
      {"vector v; v = " + Repeat("v+(", 127) + "v" + Repeat(")", 127) + ";", nullptr},
      {"vector v; v = " + Repeat("v+(", 128) + "v" + Repeat(")", 128) + ";",
       "1: statement needs more than 512 values on the stack"},
      // 16384 vectors fill the 16-bit local addresses.
      {"vector " + Names(16383) + "w;", nullptr},
      {"vector " + Names(16384) + "w;", "1: too many locals (at most 65536 floats)"},
  };
  for (const Case& cs : cases) {
    Compiled c;
    CompileInto(c, cs.source.c_str());
    if (cs.errors) {
      // Prints only the start of the source, since some of them run to many thousands of
      // characters.
      EXPECT_FALSE(c.ok) << cs.source.substr(0, 60);
      EXPECT_EQ(c.errors, cs.errors) << cs.source.substr(0, 60);
    } else {
      EXPECT_TRUE(c.ok) << cs.source.substr(0, 60) << ": " << c.errors;
    }
  }
}

// Operand lengths matter as much as values: if the component and limit bytes of epopv were not
// skipped in full, the listing would read them as opcodes. Addresses are stored low byte first, so
// 0x34, 0x12 is 0x1234, or 4660. An unknown byte is listed alone and decoding resumes at the next
// one, and an instruction missing part of its operand prints nothing.
TEST(ScriptCompiler, ListingDecodesEveryOperandForm) {
  tArray<tU8> code;
  const tU8 bytes[] = {
      tSOP_PUSHV,  0x34,       0x12,  // m4660
      tSOP_EPOPV,  0x19,       0x00, 2,    0,
      0,           0,          0x7F, 0,    0,     // slot 25; component and limits skipped
      tSOP_SCALAR, 0x80,       0x01, 0x40,        // -2.5
      tSOP_PATH,   0xFE,       0xFF, 0xFF, 0xFF,  // an id above 2^31 prints unsigned
      200,                                        // not an opcode
      tSOP_NEGV,   tSOP_PUSHS, 0x01,              // cut short: the listing ends
  };
  for (tU8 b : bytes) code.Append(b);
  EXPECT_STREQ(tScriptCompiler::GetAssemblerText(code).c_str(),
               "pushv\tm4660\nepopv\tm25\nscalar\t-2.5\npath\tid=4294967294\nunknown\t200\n"
               "negv\t\n");
  EXPECT_STREQ(tScriptCompiler::GetAssemblerText(tArray<tU8>()).c_str(), "");
}

// The expected slots follow position * 8 + (components - 1) * 2, plus 1 for float storage: Scale
// gives 3 * 8 + 0 + 1 = 25 and Color gives 8 + 6 + 0 = 14. A space or dot in a name becomes an
// underscore, so that a script can write it as an identifier, and more than one component makes a
// vector.
TEST(ScriptCompiler, ParameterSymbolsFollowTheSlotLayout) {
  struct Case {
    const char* name;
    bool isFloat;
    tU32 components, position;
    const char* symbol;
    tU16 slot;
    tU32 type;
  };
  const Case cases[] = {
      {"Scale", true, 1, 3, "Scale", 25, tST_SCALAR},
      {"Color", false, 4, 1, "Color", 14, tST_VECTOR},
      {"Light pos. ", true, 3, 0, "Light_pos__", 5, tST_VECTOR},
      {"Count", false, 1, 0, "Count", 0, tST_SCALAR},
  };
  for (const Case& cs : cases) {
    tScriptSymbolDef d =
        tScriptMakeParamSymbol(cs.name, cs.isFloat, cs.components, cs.position, -1.0f, 2.0f);
    EXPECT_STREQ(d.name, cs.symbol);
    EXPECT_EQ(d.slot, cs.slot) << cs.name;
    EXPECT_EQ(d.type, cs.type) << cs.name;
    EXPECT_EQ(d.constant, 0) << cs.name;
    // The accessors must recover the three inputs from the slot alone, which catches a change made
    // to only one side of the packing.
    EXPECT_EQ(tScriptSlotPosition(d.slot), cs.position);
    EXPECT_EQ(tScriptSlotComponents(d.slot), cs.components);
    EXPECT_EQ(tScriptSlotIsFloat(d.slot), cs.isFloat);
  }
  tArray<tScriptSymbolDef> defs;
  tScriptAppendPredefinedSymbols(defs);
  // Both names sit at the top of the 16-bit slot range and carry constant 1, where parameters
  // carry 0. This is the reserved slot that the listing of time shows as m65535.
  ASSERT_EQ(defs.count, 2u);
  EXPECT_STREQ(defs[0].name, "time");
  EXPECT_EQ(defs[0].slot, 0xFFFF);
  EXPECT_STREQ(defs[1].name, "instance");
  EXPECT_EQ(defs[1].slot, 0xFFFE);
  for (const tScriptSymbolDef& d : defs) {
    EXPECT_EQ(d.constant, 1);
    EXPECT_EQ(d.type, tST_SCALAR);
    EXPECT_EQ(d.minimum, 0.0f);
    EXPECT_EQ(d.maximum, FLT_MAX);
  }
}

}  // namespace
