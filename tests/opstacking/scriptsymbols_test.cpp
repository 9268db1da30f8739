/*
 * Turns operator descriptors into script symbols and checks their names, slots, types and ranges,
 * then compiles scripts built from those symbols for the whole descriptor table. A slot tells
 * whether a value lies in the float or the int array, how many components it has and where it
 * starts. Float symbols are listed before int ones, and colours come after the Int, Enum and Bool
 * values whatever their place in the descriptor.
 */
#include "opstacking/scriptsymbols.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

tOpParamDescriptor Param(tParamType type, const char* name, tF32 lo, tF32 hi) {
  tOpParamDescriptor p{};
  p.type = type;
  // p starts zeroed and at most size - 1 bytes are copied, so the name stays terminated even when
  // it is cut.
  std::strncpy(p.name, name, sizeof(p.name) - 1);
  p.minValue = lo;
  p.maxValue = hi;
  return p;
}

struct Expected {
  const char* name;
  tU16 slot;
  tU32 type;
  tF32 lo, hi;
};

void ExpectSymbols(const tOpDescriptor& d, const std::vector<Expected>& expected) {
  tArray<tScriptSymbolDef> defs;
  defs.Append(tScriptMakeParamSymbol("stale", true, 1, 0, 0, 1));  // replaced, not kept
  tScriptBuildOpSymbols(d, defs);
  // The 2 stands for the predefined symbols. ASSERT leaves here on a mismatch, before the loop
  // could index past a shorter list.
  ASSERT_EQ(defs.count, expected.size() + 2);
  EXPECT_STREQ(defs[0].name, "time");
  EXPECT_STREQ(defs[1].name, "instance");
  for (size_t i = 0; i < expected.size(); i++) {
    const tScriptSymbolDef& s = defs[tU32(i + 2)];
    EXPECT_STREQ(s.name, expected[i].name);
    EXPECT_EQ(s.slot, expected[i].slot) << expected[i].name;
    EXPECT_EQ(s.type, expected[i].type) << expected[i].name;
    EXPECT_EQ(s.minimum, expected[i].lo) << expected[i].name;
    EXPECT_EQ(s.maximum, expected[i].hi) << expected[i].name;
    EXPECT_EQ(s.constant, 0) << expected[i].name;
  }
}

TEST(ScriptSymbols, FollowTheOperatorValueLayout) {
  // Float3, Int, Rgba, Link, Float, String: floats Position x y z, Scale; ints Count,
  // Color r g b a, Material.
  tOpDescriptor d{};
  d.params[0] = Param(tParamType::Float3, "Position", -10, 10);
  d.params[1] = Param(tParamType::Int, "Count", 0, 255);
  d.params[2] = Param(tParamType::Rgba, "Color", 0, 255);
  d.params[3] = Param(tParamType::Link, "Material", 0, 0);
  d.params[4] = Param(tParamType::Float, "Scale", 0, 100);
  d.params[5] = Param(tParamType::String, "Text", 0, 0);
  // The slots fit index * 8 + (components - 1) * 2, plus 1 for floats: Position 0 + 4 + 1 = 5,
  // Scale 3 * 8 + 0 + 1 = 25, Color 1 * 8 + 6 = 14.
  ExpectSymbols(d, {{"Position", 5, tST_VECTOR, -10, 10},
                    {"Scale", 25, tST_SCALAR, 0, 100},
                    {"Count", 0, tST_SCALAR, 0, 255},
                    {"Color", 14, tST_VECTOR, 0, 255}});
}

TEST(ScriptSymbols, NonNumericParametersTakePositionsButNoSymbol) {
  tOpDescriptor d{};
  d.params[0] = Param(tParamType::Enum, "Mode", 0, 0);
  // Characters that cannot stand in a script name turn into underscores one for one: "Tint 0 "
  // becomes Tint_0_ and "Size (px)" becomes Size__px_.
  d.params[1] = Param(tParamType::Rgb, "Tint 0 ", 0, 255);
  d.params[2] = Param(tParamType::Bool, "Wrap", 0, 0);
  d.params[3] = Param(tParamType::Int2, "Size (px)", 1, 4096);
  d.params[4] = Param(tParamType::Path, "Track", 0, 0);
  d.params[5] = Param(tParamType::Float2, "UV", -1, 1);
  // Ends the list: later slots are not parameters.
  d.params[7] = Param(tParamType::Float, "Ghost", 0, 1);
  // Int kind first: Mode 0, Wrap 1, Size 2-3; then the colour at 4.
  ExpectSymbols(d, {{"UV", tScriptMakeSlot(true, 2, 0), tST_VECTOR, -1, 1},
                    {"Size__px_", tScriptMakeSlot(false, 2, 2), tST_VECTOR, 1, 4096},
                    {"Tint_0_", tScriptMakeSlot(false, 3, 4), tST_VECTOR, 0, 255}});
}

TEST(ScriptSymbols, TableOperatorsCompileScriptsOverEveryParameter) {
  // Every numeric parameter of every operator type can be read and written by a script.
  tU32 assignments = 0;
  for (const tOpDescriptor& d : g_opDescriptors) {
    tArray<tScriptSymbolDef> defs;
    tScriptBuildOpSymbols(d, defs);
    std::string source;
    for (tU32 i = 2; i < defs.count; i++) {
      bool duplicate = false;
      for (tU32 j = 2; j < i; j++) duplicate |= std::strcmp(defs[i].name, defs[j].name) == 0;
      if (duplicate) continue;  // the first symbol of a name wins
      source += std::string(defs[i].name) + " = " + defs[i].name + ";\n";
      assignments++;
    }
    tScriptCompiler compiler;
    tCompiledScript script;
    EXPECT_TRUE(compiler.Compile(source.c_str(), script, defs))
        << d.opClass << " " << d.name << ": " << script.errors.c_str();
  }
  // Keeps the loop from passing emptily if the table or the symbol builder yields next to nothing.
  EXPECT_GT(assignments, 400u);
}

}  // namespace
