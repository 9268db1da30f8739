/*
 * Runs scripts on operators of a live demo document: a source is compiled against the owning
 * operator's parameter symbols, path calls are resolved to other operators by user name, and
 * tOpScriptVm then executes the bytecode, reading base values and writing animated ones. The
 * fixture builds a new global document with one page for each test and puts the global path
 * evaluator back afterwards. Path references are kept as operator ids and also feed linkInputs, so
 * linking, deletion and script results are watched together.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "opstacking/demodoc.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opscript.hpp"

namespace {

class ScriptOpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // One test below replaces this global hook with a fake or null. TearDown puts the saved
    // pointer back, because the test that asserts the default evaluator would otherwise depend on
    // test order.
    saved = g_scriptPathEvaluate;
    tDemoDoc::Create();
    page = g_demoDoc->AddPage();
  }
  void TearDown() override {
    g_scriptPathEvaluate = saved;
    tDemoDoc::Destroy();
  }
  tOp* Add(const char* opClass, const char* name, tI32 x, tI32 y, const char* userName = "") {
    tOp* op = page->AddOp(opClass, name, tPoint(x, y), tPoint(0, 0));
    EXPECT_NE(op, nullptr);
    op->userName = userName;
    return op;
  }
  tOpPage* page = nullptr;
  tScriptPathEvaluateFunc saved = nullptr;
};

// Mesh "Transform": Translate, Rotate, Scale (Float3 each, floats 0-8), Selection (Enum,
// int 0), Tag (Int 0..255, int 1).
TEST_F(ScriptOpTest, CompileScriptUsesTheCompilerAndTheOperatorSymbols) {
  tOp* t = Add("Mesh", "Transform", 0, 0);
  EXPECT_EQ(t->CompileScript("Scale.y = 2; Tag = Tag + 1;"), tString(""));
  EXPECT_NE(t->script.code.count, 0u);
  // Selection is an Enum, and enums get no script symbol, so the compiler does not know the name.
  // The failed compile still replaces script.source, while script.code keeps the bytecode of the
  // previous success.
  EXPECT_EQ(t->CompileScript("Selection = 1;"), tString("1: undefined symbol 'Selection'"));
  EXPECT_NE(t->script.code.count, 0u) << "the last good bytecode stays";
  EXPECT_EQ(t->script.source, tString("Selection = 1;"));
}

TEST_F(ScriptOpTest, DocumentCompilesEveryOperatorsScript) {
  // After a load only the sources are known; the path operator is named in another page.
  tOp* t = Add("Mesh", "Transform", 0, 0);
  tOp* bad = Add("Mesh", "Transform", 0, 2);
  tOp* path = g_demoDoc->AddPage()->AddOp("Misc", "Path", tPoint(0, 0), tPoint(0, 0));
  path->userName = "cam";
  t->script.source = "Translate = path(\"cam\", time, 0);";
  // The second statement assigns four components to the scalar Tag, hence the 2 in front of the
  // error for its line. This operator never compiled before, so there is no earlier bytecode to
  // keep and its code stays empty.
  bad->script.source = "Scale.x = 1;\nTag = [1, 2, 3, 4];";
  g_demoDoc->CompileScripts();
  EXPECT_EQ(t->script.errors, tString(""));
  EXPECT_NE(t->script.code.count, 0u);
  ASSERT_EQ(t->linkInputs.count, 1u);
  EXPECT_EQ(t->linkInputs[0], path);
  EXPECT_STREQ(bad->script.errors.c_str(), "2: type mismatch");
  EXPECT_EQ(bad->script.code.count, 0u);
}

TEST_F(ScriptOpTest, MachineReadsBaseValuesAndWritesAnimatedValues) {
  tOp* t = Add("Mesh", "Transform", 0, 0);
  // With time 1.5, instance 3 and a Scale base of (2, 1, 1) the product is (2 * 1.5, 1 * 3, 1 * 1)
  // = (3, 3, 1). Rotate.z then reads Translate.x from the base and gets 7, not the 3 just written
  // by the first statement.
  ASSERT_EQ(t->CompileScript("Translate = Scale * [time, instance, 1, 1]; Tag = 300;"
                             "Rotate.z = Translate.x;"),
            tString(""));
  t->GetFloatBase(2)[0] = 2.0f;  // Scale.x
  t->GetFloatBase(0)[0] = 7.0f;  // Translate.x: read from the base, not the animated value
  tOpScriptVm vm(t, 1.5f, 3.0f);
  EXPECT_TRUE(vm.Run(t->script));
  EXPECT_EQ(vm.timeUsed, 1);
  const tF32* translate = t->GetFloatAnim(0);
  EXPECT_EQ(translate[0], 3.0f);
  EXPECT_EQ(translate[1], 3.0f);
  EXPECT_EQ(translate[2], 1.0f);
  EXPECT_EQ(t->GetFloatAnim(1)[2], 7.0f);
  EXPECT_EQ(t->GetIntAnim(4)[0], 255);  // clamped to the Tag's range
  EXPECT_EQ(t->GetFloatBase(0)[1], 0.0f) << "base values are never written";
  EXPECT_EQ(t->GetIntBase(4)[0], 0);
}

TEST_F(ScriptOpTest, PathCallsFindOperatorsByUserNameAndLinkThem) {
  tOp* path = Add("Misc", "Path", 40, 0, "cam");
  Add("Misc", "Path", 40, 2, "twin");
  Add("Misc", "Path", 40, 4, "twin");
  Add("Mesh", "Cube", 60, 0, "box");
  tOp* t = Add("Mesh", "Transform", 0, 0);
  g_demoDoc->ConnectPages();

  EXPECT_EQ(t->CompileScript("Translate = path(\"cam\", time, 0);"), tString(""));
  ASSERT_EQ(t->script.opRefs.count, 1u);
  EXPECT_EQ(t->script.opRefs[0], path->id);
  ASSERT_EQ(t->linkInputs.count, 1u) << "a new reference reconnects the pages";
  EXPECT_EQ(t->linkInputs[0], path);

  const std::pair<const char*, const char*> faults[] = {
      {"Translate = path(\"twin\", 0, 0);",
       "1: more than one operator with the same name exist. don't know which to pick"},
      {"Translate = path(\"box\", 0, 0);", "1: referenced operator has wrong class"},
      {"Translate = path(\"nobody\", 0, 0);", "1: path operator not found"},
  };
  for (const auto& f : faults) EXPECT_EQ(t->CompileScript(f.first), tString(f.second));
}

// Ignores the result and yields time + i for the first four channels, leaving the last two as the
// caller set them. At time 10 the channels are 10, 11, 12, 13, so selecting from channel 1 gives
// (11, 12, 13).
bool FakePath(tIOpResult*, tF32 time, tF32 channels[6]) {
  for (int i = 0; i < 4; i++) channels[i] = time + tF32(i);
  return true;
}

TEST_F(ScriptOpTest, PathCallsEvaluateThePathOrYieldTheNeutralVector) {
  tOp* path = Add("Misc", "Path", 40, 0, "cam");
  tOp* t = Add("Mesh", "Transform", 0, 0);
  ASSERT_EQ(t->CompileScript("Translate = path(\"cam\", 10, 1); Tag = 9;"), tString(""));
  struct Case {
    const char* what;
    bool hasResult;
    bool evaluator;
    bool deleted;
    tF32 expected[3];
  };
  // The cases share one compiled script, and the deletion has to come last: it takes away the path
  // operator together with its attached result, and path must not be used after it.
  const Case cases[] = {
      {"no result yet", false, true, false, {0, 0, 0}},
      {"no path runtime", true, false, false, {0, 0, 0}},
      {"evaluated from channel 1", true, true, false, {11, 12, 13}},
      {"operator deleted", true, true, true, {0, 0, 0}},
  };
  tIOpResult* result = new tIOpResult;  // owned by the path operator once attached
  for (const Case& c : cases) {
    if (c.deleted) {
      page->RemoveOp(path->id);
      g_demoDoc->ConnectPages();
    } else {
      path->result = c.hasResult ? result : nullptr;
    }
    g_scriptPathEvaluate = c.evaluator ? FakePath : nullptr;
    // Clearing the animated Tag makes the 9 checked below prove that this run, not an earlier
    // case, got past the path statement.
    t->GetIntAnim(4)[0] = 0;
    tOpScriptVm vm(t, 0, 0);
    vm.Run(t->script);
    EXPECT_EQ(vm.Depth(), 0u) << c.what;
    for (int i = 0; i < 3; i++) EXPECT_EQ(t->GetFloatAnim(0)[i], c.expected[i]) << c.what;
    EXPECT_EQ(t->GetIntAnim(4)[0], 9) << c.what << ": the statement after the path ran";
  }
}

TEST_F(ScriptOpTest, EveryNumericParameterOfEveryOperatorTypeIsScriptable) {
  tU32 assignments = 0;
  for (const tOpDescriptor& d : g_opDescriptors) {
    tOp op(&d);
    tArray<tScriptSymbolDef> defs;
    op.BuildScriptSymbols(defs);
    std::string source;
    // Symbols 0 and 1 are the predefined time and instance, so the operator's own parameters start
    // at 2. Each becomes a statement of the form Name = Name, which is valid for scalars and
    // vectors alike and covers both a read and a write.
    for (tU32 i = 2; i < defs.count; i++) {
      bool duplicate = false;
      for (tU32 j = 2; j < i; j++) duplicate |= std::strcmp(defs[i].name, defs[j].name) == 0;
      if (duplicate) continue;  // the first symbol of a name wins
      source += std::string(defs[i].name) + " = " + defs[i].name + ";\n";
      assignments++;
    }
    EXPECT_EQ(op.CompileScript(source.c_str()), tString(""))
        << d.opClass << " " << d.name << ": " << source;
    // Every slot stays inside the operator's arrays and every statement is balanced.
    tOpScriptVm vm(&op, 0, 0);
    vm.Run(op.script);
    EXPECT_EQ(vm.Depth(), 0u) << d.opClass << " " << d.name;
  }
  EXPECT_GT(assignments, 400u);
}

TEST_F(ScriptOpTest, PathCallsReadThePathResultUntilItsOperatorIsDeleted) {
  ASSERT_EQ(g_scriptPathEvaluate, &tPathOpResult::EvaluateForScript);
  tOp* path = Add("Misc", "Path", 40, 0, "cam");
  tOp* t = Add("Mesh", "Transform", 0, 0);
  ASSERT_EQ(t->CompileScript("Translate = path(\"cam\", 2, 1);"), tString(""));
  tPathOpResult* result = new tPathOpResult();  // owned by the path operator
  EXPECT_EQ(result->channelCount, 4u);
  for (tU32 c = 0; c < 4; c++) {
    // Channel c runs linearly from c at time 0 to c + 8 at time 4, so at time 2 it stands at c +
    // 4; channels 1 to 3 give 5, 6 and 7.
    result->channels[c].AddKey(0, tF32(c), tPATH_LINEAR);
    result->channels[c].AddKey(4, tF32(c) + 8, tPATH_LINEAR);
  }
  path->result = result;
  struct Case {
    const char* what;
    bool deleted;
    tF32 expected[3];
  } cases[] = {
      {"channels 1 to 3 at t = 2", false, {1 + 4, 2 + 4, 3 + 4}},
      {"operator deleted", true, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    if (c.deleted) {
      page->RemoveOp(path->id);
      g_demoDoc->ConnectPages();
    }
    tOpScriptVm vm(t, 0, 0);
    vm.Run(t->script);
    for (int i = 0; i < 3; i++) EXPECT_FLOAT_EQ(t->GetFloatAnim(0)[i], c.expected[i]) << c.what;
  }
}

TEST(PathResultHook, ChannelsBeyondThePathsCountReadZero) {
  tPathOpResult r;
  // All channels get the key 7, so the zeros expected past the fourth come from the path's channel
  // count, not from missing keys. The -1 prefill shows that the evaluator writes those two entries
  // itself.
  for (tU32 c = 0; c < tPath::kMaxChannels; c++) r.channels[c].AddKey(0, 7, tPATH_STEP);
  tF32 channels[6] = {-1, -1, -1, -1, -1, -1};
  ASSERT_TRUE(tPathOpResult::EvaluateForScript(&r, 1, channels));
  const tF32 expected[6] = {7, 7, 7, 7, 0, 0};
  for (int i = 0; i < 6; i++) EXPECT_EQ(channels[i], expected[i]) << i;
}

}  // namespace
