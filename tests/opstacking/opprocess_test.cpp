/*
 * Checks how operators run: which arguments an exec function receives, which operators an update
 * executes and in what order, and what a gizmo callback sees. A typical test places operators made
 * from small descriptors, calls Connect to turn their positions into stacked inputs, then calls
 * Process on the lowest one. The exec functions record what they were handed in globals, so a test
 * empties its global before the call it measures. Process answers 1 when something executed, 2
 * when nothing did and 0 for an update stopped by the progress callback. The random graph test
 * compares Process with a plain recursion that models the same rules.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "opexec_fixture.hpp"
#include "opstacking/opgizmo.hpp"
#include "system/random.hpp"
#include "tests/support/log_capture.hpp"

using namespace optest;

namespace {

constexpr tU8 kPassOp = tU8(tOpExecFlags::PassOp);
constexpr tU8 kPassUnresolved = tU8(tOpExecFlags::PassUnresolved);
constexpr tU8 kPassInputCount = tU8(tOpExecFlags::PassInputCount);
constexpr tU32 kAnyMask = tU32(tOpResultType::Any);

// ---------------------------------------------------------------------------------------------
// The argument slots: every kind, more slots than registers, in order

struct tProbeSeen {
  tIOpResult** result;
  tOp* op;
  tVector2 pair;
  const tF32* triple;
  tF32 single;
  tI32 number;
  tPoint ints;
  tU32 color;
  // Text stands before file here but after it in ProbeExec's argument list. Both have the same
  // type, so a mix-up in the initializer would still compile.
  const char* text;
  const char* file;
  void* bitmapLink;
  void* missingLink;
  tU32 count;
  void* in0;
  void* in1;
  tU32 calls;
};
tProbeSeen g_probe;

// The slots are grouped by kind: floats, integers with the colour last, strings, links, then the
// count and the stacked inputs. A Float2 or Int2 comes by value, a Float3 as a pointer.
void ProbeExec(tIOpResult** result, tOp* op, tVector2 pair, const tF32* triple, tF32 single,
               tI32 number, tPoint ints, tU32 color, const char* file, const char* text,
               void* bitmapLink, void* missingLink, tU32 count, void* in0, void* in1) {
  // The right side is built before the assignment, so the old call count is still readable.
  // Assigning an empty tProbeSeen restarts the count at 0.
  g_probe =
      tProbeSeen{result, op,   pair,       triple,      single, number, ints, color,
                 text,   file, bitmapLink, missingLink, count,  in0,    in1,  g_probe.calls + 1};
  EnsureResult(result);
}

// Descriptor order deliberately mixes the kinds: the slots regroup them.
constexpr tParamSpec kProbeParams[] = {
    {tParamType::Int, "Number", tOpParamValue(-7, 0, 0, 0), 0},
    {tParamType::File, "File", tOpParamValue("data.bin"), 0},
    {tParamType::Float2, "Pair", tOpParamValue(0.5f, 2.0f, 0.0f, 0.0f), 0},
    {tParamType::Rgba, "Color", tOpParamValue(255, 128, 0, 255), 0},
    {tParamType::Link, "Bitmap link", tOpParamValue(), tU32(tOpResultType::Bitmap)},
    {tParamType::Float3, "Triple", tOpParamValue(1.0f, 2.0f, 3.0f, 0.0f), 0},
    {tParamType::String, "Text", tOpParamValue("hello"), 0},
    {tParamType::Int2, "Ints", tOpParamValue(40, -41, 0, 0), 0},
    {tParamType::Float, "Single", tOpParamValue(-3.25f, 0.0f, 0.0f, 0.0f), 0},
    {tParamType::Link, "Other link", tOpParamValue(), kAnyMask},
};
// The two flags add the operator pointer after the result and the count before the inputs, of
// which at most two are allowed. Parameter indices in the tests are places in kProbeParams: 4 is
// the bitmap link, 5 the triple, 9 the other link.
constexpr tOpDescriptor kProbeType = MakeDescriptor(
    240, tOpResultType::Bitmap, kPassOp | kPassInputCount, kProbeParams, 2, kAnyMask);
const tOpDescriptor kProbe = WithExec(kProbeType, tOpExecAddress<&ProbeExec>());
static_assert(tOpExecSignatureMatches<decltype(&ProbeExec)>(kProbeType),
              "the probe's C++ signature follows its descriptor");

// Signatures that break the convention are caught at compile time.
using WrongOrder = void (*)(tIOpResult**, tOp*, const tF32*, tVector2, tF32, tI32, tPoint, tU32,
                            const char*, const char*, void*, void*, tU32);
using PairAsPointer = void (*)(tIOpResult**, tOp*, const tF32*, const tF32*, tF32, tI32, tPoint,
                               tU32, const char*, const char*, void*, void*, tU32);
using NoCount = void (*)(tIOpResult**, tOp*, tVector2, const tF32*, tF32, tI32, tPoint, tU32,
                         const char*, const char*, void*, void*);
using TooManyInputs = void (*)(tIOpResult**, tOp*, tVector2, const tF32*, tF32, tI32, tPoint, tU32,
                               const char*, const char*, void*, void*, tU32, void*, void*, void*);
static_assert(!tOpExecSignatureMatches<WrongOrder>(kProbeType), "order");
static_assert(!tOpExecSignatureMatches<PairAsPointer>(kProbeType), "pair by value");
static_assert(!tOpExecSignatureMatches<NoCount>(kProbeType), "input count");
// Three input pointers, one more than the descriptor allows.
static_assert(!tOpExecSignatureMatches<TooManyInputs>(kProbeType), "max inputs");

// Takes the result alone, because the descriptors using it have no flags, and their parameters and
// inputs add no slots that it needs to read.
void ProducerExec(tIOpResult** result) { EnsureResult(result); }
constexpr tParamSpec kNoParams[] = {{tParamType::None, "", tOpParamValue(), 0}};
constexpr tOpDescriptor kBitmapSourceType =
    MakeDescriptor(241, tOpResultType::Bitmap, 0, kNoParams, 0, 0);
const tOpDescriptor kBitmapSource = WithExec(kBitmapSourceType, tOpExecAddress<&ProducerExec>());
constexpr tOpDescriptor kMeshSourceType =
    MakeDescriptor(242, tOpResultType::Mesh, 0, kNoParams, 0, 0);
const tOpDescriptor kMeshSource = WithExec(kMeshSourceType, tOpExecAddress<&ProducerExec>());

class ExecTest : public DocTest {};

TEST_F(ExecTest, SlotsCarryEveryKindInOrderAndPacking) {
  tOp* in0 = Place(kBitmapSource, 0, 0);
  tOp* in1 = Place(kMeshSource, 4, 0);
  // Eight wide, so it rests on both sources, at x 0 and x 4. Their order from left to right
  // becomes in0 and in1.
  tOp* probe = Place(kProbe, 0, 1, 8);
  tOp* bitmap = Place(kBitmapSource, 20, 0);
  // The bitmap at x 20 is outside the stack and is reached by its id alone. Process must run it
  // too, or the link slot would carry a null result.
  probe->SetLink(4, bitmap->id);
  probe->SetLink(9, 12345);  // no such operator
  Connect();
  ASSERT_EQ(probe->stackedInputs.count, 2u);
  g_probe = tProbeSeen{};

  EXPECT_EQ(probe->Process(0.0f, nullptr, nullptr), 1);
  ASSERT_EQ(g_probe.calls, 1u);
  EXPECT_EQ(g_probe.result, &probe->result);
  EXPECT_EQ(g_probe.op, probe);
  EXPECT_EQ(g_probe.pair.x, 0.5f);
  EXPECT_EQ(g_probe.pair.y, 2.0f);
  // The slot points straight into the operator's animated values, so it equals the address of
  // parameter 5 itself.
  EXPECT_EQ(g_probe.triple, probe->GetFloatAnim(5));
  EXPECT_EQ(g_probe.triple[2], 3.0f);
  EXPECT_EQ(g_probe.single, -3.25f);
  EXPECT_EQ(g_probe.number, -7);
  EXPECT_EQ(g_probe.ints, tPoint(40, -41));
  tU8 bytes[4];
  std::memcpy(bytes, &g_probe.color, 4);
  EXPECT_EQ(std::vector<int>(bytes, bytes + 4), (std::vector<int>{255, 128, 0, 255}));
  // String storage in descriptor order: the file comes before the text here.
  EXPECT_STREQ(g_probe.file, "data.bin");
  EXPECT_STREQ(g_probe.text, "hello");
  EXPECT_EQ(g_probe.bitmapLink, bitmap->result);
  // The comparison above would also hold if both sides were null.
  EXPECT_NE(g_probe.bitmapLink, nullptr);
  EXPECT_EQ(g_probe.missingLink, nullptr);
  EXPECT_EQ(g_probe.count, 2u);
  EXPECT_EQ(g_probe.in0, in0->result);
  EXPECT_EQ(g_probe.in1, in1->result);
  EXPECT_NE(g_probe.in0, g_probe.in1);
  EXPECT_EQ(probe->result->op, probe);
}

TEST_F(ExecTest, ScriptWritesReachTheSlotsAsAnimatedValues) {
  tOp* probe = Place(kProbe, 0, 1, 8);
  Connect();
  // Pair.x keeps its default 0.5 while y becomes 8. Single takes the time 1.5 given to Process,
  // and 3.9 written to an integer parameter is cut to 3.
  ASSERT_EQ(probe->CompileScript("Pair.y = 8; Color.y = 7; Single = time; Number = 3.9;"),
            tString(""));
  g_probe = tProbeSeen{};
  EXPECT_EQ(probe->Process(1.5f, nullptr, nullptr), 1);
  EXPECT_EQ(g_probe.pair.x, 0.5f);
  EXPECT_EQ(g_probe.pair.y, 8.0f);
  // Bits 8 to 15 hold the second colour component.
  EXPECT_EQ((g_probe.color >> 8) & 0xff, 7u);
  EXPECT_EQ(g_probe.single, 1.5f);
  EXPECT_EQ(g_probe.number, 3);
  // No operator feeds the probe, yet the count slot is still passed, as 0.
  EXPECT_EQ(g_probe.count, 0u);
}

// A link is passed only when the linked operator's result type is one the link accepts.
TEST_F(ExecTest, LinkOfAWrongResultTypeIsPassedAsNull) {
  tOp* probe = Place(kProbe, 0, 1, 8);
  tOp* bitmap = Place(kBitmapSource, 20, 0);
  tOp* mesh = Place(kMeshSource, 30, 0);
  // Both nops are the same kind of operator. The type of the result they forward decides whether
  // the link accepts them.
  tOp* nopOnMesh = Add("Misc", "Nop", 30, 1);
  tOp* nopOnBitmap = Add("Misc", "Nop", 20, 1);
  Connect();
  ASSERT_EQ(nopOnMesh->stackedInputs.count, 1u);
  struct Case {
    const char* what;
    tOp* target;
    bool passed;
  };
  const Case cases[] = {
      {"bitmap", bitmap, true},
      {"mesh", mesh, false},
      {"nop forwarding a mesh", nopOnMesh, false},
      {"nop forwarding a bitmap", nopOnBitmap, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    probe->SetLink(4, c.target->id);
    Connect();
    probe->SetChanged(false);
    // The record is emptied each round so that the call count proves the exec ran. Otherwise a
    // null link in an empty record would look like a correct refusal.
    g_probe = tProbeSeen{};
    probe->Process(0.0f, nullptr, nullptr);
    ASSERT_EQ(g_probe.calls, 1u);
    EXPECT_EQ(g_probe.bitmapLink, c.passed ? c.target->GetResult() : nullptr);
    if (c.passed) {
      EXPECT_NE(g_probe.bitmapLink, nullptr);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// PassUnresolved

std::vector<void*> g_inputsSeen;
// The input is a void pointer because it is a result or an operator, depending on PassUnresolved.
void InputsExec(tIOpResult** result, void* in0) {
  g_inputsSeen.push_back(in0);
  EnsureResult(result);
}
constexpr tOpDescriptor kResolvedUserType =
    MakeDescriptor(243, tOpResultType::Bitmap, 0, kNoParams, 1, kAnyMask);
const tOpDescriptor kResolvedUser = WithExec(kResolvedUserType, tOpExecAddress<&InputsExec>());
// Apart from the id, only the flag differs from kResolvedUserType. Both use InputsExec, so a
// difference in what arrives comes from the flag.
constexpr tOpDescriptor kUnresolvedUserType =
    MakeDescriptor(244, tOpResultType::Bitmap, kPassUnresolved, kNoParams, 1, kAnyMask);
const tOpDescriptor kUnresolvedUser = WithExec(kUnresolvedUserType, tOpExecAddress<&InputsExec>());
static_assert(tOpExecSignatureMatches<decltype(&InputsExec)>(kResolvedUserType), "one input");

TEST_F(ExecTest, PassUnresolvedHandsTheNopItself) {
  tOp* source = Place(kBitmapSource, 0, 0);
  tOp* nop = Add("Misc", "Nop", 0, 1);
  tOp* unresolved = Place(kUnresolvedUser, 0, 2);
  tOp* source2 = Place(kBitmapSource, 10, 0);
  Add("Misc", "Nop", 10, 1);
  tOp* resolved = Place(kResolvedUser, 10, 2);
  Connect();
  g_inputsSeen.clear();
  // The order of these two calls fixes the places in g_inputsSeen: 0 for the unresolved user, 1
  // for the resolved one.
  unresolved->Process(0.0f, nullptr, nullptr);
  resolved->Process(0.0f, nullptr, nullptr);
  ASSERT_EQ(g_inputsSeen.size(), 2u);
  EXPECT_EQ(g_inputsSeen[0], nop);
  EXPECT_EQ(g_inputsSeen[1], source2->result);
  // Passing the nop itself does not skip what lies behind it: the source was still executed.
  EXPECT_NE(source->result, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Processing

struct tCounter {
  std::vector<std::pair<tU32, tU32>> calls;
  tU32 cancelAtDone = 0xffffffffu;
};
// Answers false, which asks for a cancel, when done equals cancelAtDone. The default 0xffffffff is
// far above the counts in these tests, so it lets an update finish.
bool CountProgress(tU32 done, tU32 total, void* user) {
  tCounter* c = static_cast<tCounter*>(user);
  c->calls.push_back({done, total});
  return done != c->cancelAtDone;
}

std::vector<tF32> g_timesSeen;
// Records the Seen parameter, which equals the time only when a script writes it there.
void TimeExec(tIOpResult** result, tF32 seen) {
  g_timesSeen.push_back(seen);
  EnsureResult(result);
}
constexpr tParamSpec kTimeParams[] = {{tParamType::Float, "Seen", tOpParamValue(), 0}};
constexpr tOpDescriptor kEffectSourceType =
    MakeDescriptor(245, tOpResultType::Effect, 0, kTimeParams, 1, kAnyMask);
const tOpDescriptor kEffectSource = WithExec(kEffectSourceType, tOpExecAddress<&TimeExec>());

class ProcessTest : public DocTest {};

TEST_F(ProcessTest, UpToDateStackReturnsTwoWithoutExecuting) {
  tOp* a = Place(kBitmapSource, 0, 0);
  tOp* b = Place(kResolvedUser, 0, 1);
  Connect();
  tCounter progress;
  g_inputsSeen.clear();
  EXPECT_EQ(b->Process(0.0f, CountProgress, &progress), 1);
  EXPECT_EQ(g_inputsSeen.size(), 1u);
  tTestResult* ar = static_cast<tTestResult*>(a->result);
  ASSERT_NE(ar, nullptr);
  EXPECT_EQ(ar->executions, 1u);
  // The callback is called once before the first operator and once after each, so two operators
  // give three calls.
  EXPECT_EQ(progress.calls, (std::vector<std::pair<tU32, tU32>>{{0, 2}, {1, 2}, {2, 2}}));
  for (tOp* o : {a, b}) {
    EXPECT_EQ(o->changed, 0);
    EXPECT_EQ(o->visited, 0);
    EXPECT_EQ(o->inUpdate, 0);
  }

  EXPECT_EQ(b->Process(0.0f, nullptr, nullptr), 2);
  EXPECT_EQ(g_inputsSeen.size(), 1u);
  EXPECT_EQ(ar->executions, 1u);

  a->SetChanged(true);  // marks b too
  EXPECT_EQ(b->Process(0.0f, nullptr, nullptr), 1);
  EXPECT_EQ(ar->executions, 2u);
  EXPECT_EQ(g_inputsSeen.size(), 2u);
}

TEST_F(ProcessTest, ScriptReadingTimeReExecutesOnlyWhenItChangesAValue) {
  tOp* e = Place(kEffectSource, 0, 0);
  Connect();
  // The script rounds time down: 1.2 and 1.7 both give 1, and 2.1 gives 2. The exec runs again
  // only when the written value differs from the last one.
  ASSERT_EQ(e->CompileScript("Seen = time - mod(time, 1);"), tString(""));
  g_timesSeen.clear();
  EXPECT_EQ(e->Process(1.2f, nullptr, nullptr), 1);
  EXPECT_EQ(e->usesTime, 1);
  EXPECT_EQ(e->Process(1.7f, nullptr, nullptr), 2);  // floor unchanged: no execution
  // The mark stays set although nothing executed, as the value still depends on time at the next
  // update.
  EXPECT_EQ(e->usesTime, 1);
  EXPECT_EQ(e->Process(2.1f, nullptr, nullptr), 1);
  EXPECT_EQ(g_timesSeen, (std::vector<tF32>{1.0f, 2.0f}));
  ASSERT_EQ(e->CompileScript("Seen = 4;"), tString(""));
  // The new script costs one execution and clears usesTime, so the later time 9 has no effect.
  EXPECT_EQ(e->Process(3.0f, nullptr, nullptr), 1);
  EXPECT_EQ(e->usesTime, 0);
  EXPECT_EQ(e->Process(9.0f, nullptr, nullptr), 2);
}

// The "Scene" entry with start 10 and duration 5: its whole input tree sees local time.
TEST_F(ProcessTest, SceneTimeWindowAppliesLocalTime) {
  // The copy leaves the table's entry untouched when execFunc is replaced. Being static, it
  // outlives the test body and any operator the fixture still holds.
  static tOpDescriptor scene = *FindOpDescriptor("Sequencer", "Scene");
  scene.execFunc = tOpExecAddress<&ProducerExec>();
  tOp* e = Place(kEffectSource, 0, 0);
  tOp* s = Place(scene, 0, 1);
  *s->GetFloatBase(0) = 10.0f;
  *s->GetFloatBase(1) = 5.0f;
  s->SetChanged(true);
  Connect();
  ASSERT_EQ(s->stackedInputs.count, 1u);
  ASSERT_EQ(e->CompileScript("Seen = time;"), tString(""));

  // The first update has no result yet: the window is not applied.
  g_timesSeen.clear();
  EXPECT_EQ(s->Process(3.0f, nullptr, nullptr), 1);
  EXPECT_EQ(g_timesSeen, std::vector<tF32>{3.0f});
  ASSERT_NE(s->result, nullptr);

  struct Case {
    tF32 time;
    tI32 answer;
    tU32 done;  // operators counted by the update
    std::vector<tF32> seen;
  };
  // The window includes both ends: 10 gives local time 0 and 15 gives 5, while 9 and 15.5 lie
  // outside. The answer 2 has two causes, told apart by done: 0 means the window was missed, 2
  // means both operators were visited but the repeated 15 changed no value. That last row needs
  // the one before it, so the order matters.
  const Case cases[] = {
      {9.0f, 2, 0, {}},      {15.5f, 2, 0, {}},     {12.0f, 1, 2, {2.0f}},
      {10.0f, 1, 2, {0.0f}}, {15.0f, 1, 2, {5.0f}}, {15.0f, 2, 2, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "time " << c.time);
    g_timesSeen.clear();
    tCounter progress;
    EXPECT_EQ(s->Process(c.time, CountProgress, &progress), c.answer);
    EXPECT_EQ(g_timesSeen, c.seen);
    ASSERT_FALSE(progress.calls.empty());
    EXPECT_EQ(progress.calls.back().first, c.done);
    // The total is 2 even outside the window, where no operator is counted as done.
    EXPECT_EQ(progress.calls.back().second, 2u);
  }
}

// An operator the update does not reach keeps its changed mark and runs when it is reached.
TEST_F(ProcessTest, OperatorsNotReachedKeepTheirChangedMark) {
  static tOpDescriptor scene = *FindOpDescriptor("Sequencer", "Scene");
  scene.execFunc = tOpExecAddress<&ProducerExec>();
  tOp* e = Place(kEffectSource, 0, 0);
  tOp* s = Place(scene, 0, 1);
  *s->GetFloatBase(0) = 10.0f;
  Connect();
  // Leaves both operators up to date and gives the scene its result. Without a result the window
  // would not be applied at time 5.
  EXPECT_EQ(s->Process(11.0f, nullptr, nullptr), 1);
  g_timesSeen.clear();
  *e->GetFloatBase(0) = 42.0f;
  // Writing through the base pointer marks nothing by itself. This call marks the operator and the
  // scene that uses it.
  e->SetChanged(true);
  // An answer of 2 says only that nothing executed, not that the stack is up to date: both marks
  // are still set.
  EXPECT_EQ(s->Process(5.0f, nullptr, nullptr), 2);
  EXPECT_EQ(e->changed, 1);
  EXPECT_EQ(s->changed, 1);
  EXPECT_EQ(e->inUpdate, 0);
  EXPECT_EQ(s->Process(12.0f, nullptr, nullptr), 1);
  EXPECT_EQ(g_timesSeen, std::vector<tF32>{42.0f});
  EXPECT_EQ(e->changed, 0);
  EXPECT_EQ(s->changed, 0);
}

TEST_F(ProcessTest, CancelStopsAfterTheCurrentOperatorAndKeepsTheRestChanged) {
  tOp* a = Place(kBitmapSource, 0, 0);
  tOp* b = Place(kResolvedUser, 0, 1);
  tOp* c = Place(kResolvedUser, 0, 2);
  Connect();
  tCounter progress;
  // The callback answers false once a is done. That operator counts as finished and loses its
  // mark, while b and c keep theirs.
  progress.cancelAtDone = 1;
  g_inputsSeen.clear();
  EXPECT_EQ(c->Process(0.0f, CountProgress, &progress), 0);
  EXPECT_NE(a->result, nullptr);
  EXPECT_TRUE(g_inputsSeen.empty());
  EXPECT_EQ(a->changed, 0);
  EXPECT_EQ(b->changed, 1);
  EXPECT_EQ(c->changed, 1);
  // The second update resumes where the first stopped: b and c run, a does not run again.
  EXPECT_EQ(c->Process(0.0f, nullptr, nullptr), 1);
  EXPECT_EQ(g_inputsSeen.size(), 2u);
  EXPECT_EQ(static_cast<tTestResult*>(a->result)->executions, 1u);
}

// The repeat protocol of "Instancing": N executions, the script seeing 0, N - 1, ..., 1.
std::vector<tF32> g_instancesSeen;
// The counter lives in the result, so it lasts from one execution to the next. With 4 instances
// the first call finds 0, sets 4 and leaves 3, and the later calls leave 2, 1 and 0, where the
// repetition ends. The script sees the value left by the previous call: 0, 3, 2, 1.
void InstancingExec(tIOpResult** result, tF32 instanceSeen, tI32 instances) {
  tTestResult* r = EnsureResult(result);
  if (r->repeatCount == 0) r->repeatCount = tU32(instances);
  g_instancesSeen.push_back(instanceSeen);
  r->repeatCount--;
}
// The instance count is listed first, yet InstancingExec takes it last, because float slots come
// before integer slots.
constexpr tParamSpec kInstancingParams[] = {
    {tParamType::Int, "NumInstances", tOpParamValue(4, 0, 0, 0), 0},
    {tParamType::Float, "Seen", tOpParamValue(), 0},
};
constexpr tOpDescriptor kInstancingType =
    MakeDescriptor(246, tOpResultType::Model, 0, kInstancingParams, 0, 0);
const tOpDescriptor kInstancing = WithExec(kInstancingType, tOpExecAddress<&InstancingExec>());
static_assert(tOpExecSignatureMatches<decltype(&InstancingExec)>(kInstancingType), "instancing");

TEST_F(ProcessTest, InstancingRepeatsOncePerInstance) {
  tOp* op = Place(kInstancing, 0, 0);
  Connect();
  ASSERT_EQ(op->CompileScript("Seen = instance;"), tString(""));
  g_instancesSeen.clear();
  EXPECT_EQ(op->Process(0.0f, nullptr, nullptr), 1);
  EXPECT_EQ(g_instancesSeen, (std::vector<tF32>{0, 3, 2, 1}));
  EXPECT_EQ(op->result->repeatCount, 0u);
  g_instancesSeen.clear();
  *op->GetIntBase(0) = 2;
  // The counter ended at 0, so this update starts over with the new count 2 and the script sees 0,
  // then 1.
  op->SetChanged(true);
  EXPECT_EQ(op->Process(0.0f, nullptr, nullptr), 1);
  EXPECT_EQ(g_instancesSeen, (std::vector<tF32>{0, 1}));
}

TEST_F(ProcessTest, CollectionVisitsInputsFirstOnceAndEndsAtACycle) {
  // A diamond: d uses b and c, both use a.
  tOp* a = Place(kBitmapSource, 0, 0, 8);
  tOp* b = Place(kResolvedUser, 0, 1);
  tOp* c = Place(kResolvedUser, 4, 1);
  tOp* d = Place(kProbe, 0, 2, 8);
  Connect();
  tArray<tOp*> list;
  // Inputs are listed before their users, and a appears once although both b and c lead to it.
  EXPECT_EQ(d->GetStackOps(list), 4u);
  std::vector<tOp*> got(list.begin(), list.end());
  EXPECT_EQ(got, (std::vector<tOp*>{a, b, c, d}));
  for (tOp* o : got) EXPECT_EQ(o->visited, 0);

  // A cycle made by hand (validation would report it): collection and processing end.
  tOp x(&kResolvedUser), y(&kResolvedUser);
  x.inputs.Append(&y);
  y.inputs.Append(&x);
  list.Clear();
  // From x the walk goes to y, finds x already visited and turns back, so y is listed before x.
  EXPECT_EQ(x.GetStackOps(list), 2u);
  EXPECT_EQ(list[0], &y);
  EXPECT_EQ(list[1], &x);
  EXPECT_EQ(x.Process(0.0f, nullptr, nullptr), 1);
  EXPECT_EQ(x.visited + y.visited + x.changed + y.changed, 0);
}

// ---------------------------------------------------------------------------------------------
// Gizmo call

struct tGizmoSeen {
  void* result;
  tOpGizmoContext* context;
  tOp* op;
  tU32 calls;
};
tGizmoSeen g_gizmo;
// The checks run inside the callback to show that the context is reset before the call. The state
// set here becomes the answer of ExecGizmo: true for a positive first float, false otherwise.
void TestGizmo(tIOpResult* result, tOpGizmoContext* context, tOp* op) {
  g_gizmo = tGizmoSeen{result, context, op, g_gizmo.calls + 1};
  EXPECT_EQ(context->gizmoState, 0);
  EXPECT_EQ(context->auxTransform.m[12], 0.0f);
  context->gizmoState = *op->GetFloatAnim(0) > 0 ? 1 : 0;
}

struct tCountingContext : tOpGizmoContext {
  void ClearAuxMesh() override { clears++; }
  int clears = 0;
};

TEST_F(ExecTest, ExecGizmoResetsTheContextAndAnswersTheDragState) {
  static tOpDescriptor d = kEffectSource;
  d.gizmoFunc = tOpExecAddress<&TestGizmo>();
  tOp* op = Place(d, 0, 0);
  Connect();
  tCountingContext context;
  context.gizmoState = 1;
  context.auxTransform.m[12] = 5.0f;
  g_gizmo = tGizmoSeen{};
  EXPECT_FALSE(op->ExecGizmo(&context));  // no result yet: no callback
  EXPECT_EQ(g_gizmo.calls, 0u);
  // The reset does not depend on a result: the mesh is cleared and the transform restored although
  // the callback was not called.
  EXPECT_EQ(context.clears, 1);
  EXPECT_EQ(context.auxTransform.m[12], 0.0f);

  // Creates the result that the gizmo call needs. The animated value is then written directly,
  // with no further update before the callback reads it.
  op->Process(0.0f, nullptr, nullptr);
  *op->GetFloatAnim(0) = 1.0f;
  context.gizmoState = 7;
  EXPECT_TRUE(op->ExecGizmo(&context));
  EXPECT_EQ(g_gizmo.calls, 1u);
  EXPECT_EQ(g_gizmo.result, op->result);
  EXPECT_EQ(g_gizmo.context, &context);
  EXPECT_EQ(g_gizmo.op, op);
  *op->GetFloatAnim(0) = 0.0f;
  EXPECT_FALSE(op->ExecGizmo(&context));
}

TEST(GizmoContext, HoldsTheEditorCameraAndTheOverlayInstance) {
  tOpGizmoContext context;
  EXPECT_EQ(context.camera.projectionType, tU32(tCamera_Perspective));
  EXPECT_EQ(context.camera.fovY, 45.0f);
  EXPECT_EQ(context.camera.nearZ, 0.1f);
  EXPECT_EQ(context.camera.farZ, 1000.0f);
  EXPECT_EQ(context.auxInstance.count, 1u);
  // The instance refers to the mesh inside the same context, so this pointer is tied to the
  // context's own address.
  EXPECT_EQ(context.auxInstance.lods[0].mesh, &context.auxMesh);
  EXPECT_FALSE(context.auxInstance.castsShadow);
  EXPECT_EQ(context.transformWidgets, nullptr);  // the view makes its handles
  EXPECT_EQ(context.sceneData, nullptr);
  EXPECT_EQ(context.gizmoState, 0);
}

// ---------------------------------------------------------------------------------------------
// Random graphs against the recursion as documented: which operators execute, in which order,
// what the callback sees, what an update answers and which marks it leaves, with cancellations
// at every point.

std::vector<tOp*> g_executed;
// Records the operator so that the order of execution can be compared. The unnamed integer is the
// slot of the Unused parameter.
void RecordExec(tIOpResult** result, tOp* op, tI32) {
  EnsureResult(result);
  g_executed.push_back(op);
}
constexpr tParamSpec kRecordParams[] = {{tParamType::Int, "Unused", tOpParamValue(), 0}};
constexpr tOpDescriptor kRecordType =
    MakeDescriptor(245, tOpResultType::Bitmap, kPassOp, kRecordParams, 0, kAnyMask);
const tOpDescriptor kRecord = WithExec(kRecordType, tOpExecAddress<&RecordExec>());
static_assert(tOpExecSignatureMatches<decltype(&RecordExec)>(kRecordType), "record");

// What the model expects from one update. The result starts at 2, for nothing executed, and
// reached covers every counted operator, executed or not.
struct tReference {
  std::vector<tOp*> executed;
  std::vector<std::pair<tU32, tU32>> calls;
  std::vector<bool> reached;
  tI32 result = 2;
  tU32 done = 0;
  tU32 total = 0;
  tU32 cancelAtDone = 0;
};

// Goes depth first and marks on entry, so a shared or repeated input is walked once. When the
// result is 0 after an input, the user returns before it is executed or counted, and so keeps its
// changed mark.
void ReferenceRecursion(tReference& r, const std::vector<tOp*>& ops, std::vector<bool>& marked,
                        const std::vector<bool>& changed, tOp* o) {
  auto index = [&ops](tOp* x) {
    return size_t(std::find(ops.begin(), ops.end(), x) - ops.begin());
  };
  marked[index(o)] = true;
  for (tOp* in : o->inputs) {
    if (!marked[index(in)]) ReferenceRecursion(r, ops, marked, changed, in);
    if (r.result == 0) return;
  }
  // Only the operator's own mark decides: a changed input does not make its users execute here.
  if (changed[index(o)]) {
    r.executed.push_back(o);
    r.result = 1;
  }
  r.reached[index(o)] = true;
  r.done++;
  r.calls.push_back({r.done, r.total});
  // By now the operator is counted and reached, so a cancel holds back only those after it.
  if (r.done == r.cancelAtDone) r.result = 0;
}

TEST_F(DocTest, UpdatesOfRandomGraphsFollowTheRecursion) {
  tU32 compared = 0;
  for (tU32 seed = 1; seed <= 40; seed++) {
    tRandom rnd(seed);
    std::vector<tOp*> ops;
    tU32 n = 2 + rnd.NextInt(0, 40);
    for (tU32 i = 0; i < n; i++) ops.push_back(new tOp(&kRecord));
    // Inputs only from later operators: a graph without cycles, shared inputs included.
    for (tU32 i = 0; i + 1 < n; i++) {
      tU32 count = rnd.NextInt(0, 3);
      // The last operator gets no inputs, so the range i + 1 to n - 1 is never empty. The same
      // input can be drawn twice.
      for (tU32 k = 0; k < count; k++) ops[i]->inputs.Append(ops[rnd.NextInt(i + 1, n - 1)]);
    }
    // Rounds 0 to 5 ask for a cancel at that done count and round 6 never does. The graph stays
    // the same and gets new marks each round.
    for (tU32 cancel = 0; cancel <= 6; cancel++) {
      std::vector<bool> changed;
      for (tOp* o : ops) {
        // Set directly instead of through SetChanged, so an operator can be changed while its
        // users are not. usesTime is random too but absent from the model: without a script it
        // must not cause an execution.
        o->changed = rnd.NextInt(0, 2) == 0;
        o->usesTime = rnd.NextInt(0, 3) == 0;
        // Kept separately because Process clears the marks of the operators it reaches.
        changed.push_back(o->changed != 0);
      }
      tReference ref;
      ref.reached.assign(n, false);
      tArray<tOp*> collected;
      ref.total = ops[0]->GetStackOps(collected);
      ref.cancelAtDone = cancel == 6 ? 0xffffffffu : cancel;
      ref.calls.push_back({0, ref.total});
      if (cancel == 0) ref.result = 0;
      std::vector<bool> marked(n, false);
      ReferenceRecursion(ref, ops, marked, changed, ops[0]);

      tCounter progress;
      progress.cancelAtDone = ref.cancelAtDone;
      g_executed.clear();
      ASSERT_EQ(ops[0]->Process(0.0f, CountProgress, &progress), ref.result) << seed;
      ASSERT_EQ(g_executed, ref.executed) << "seed " << seed << " cancel " << cancel;
      ASSERT_EQ(progress.calls, ref.calls) << "seed " << seed << " cancel " << cancel;
      for (tU32 i = 0; i < n; i++) {
        // Operators outside the stack of the first one keep their marks, as do those that a cancel
        // left unreached.
        bool inStack = collected.Find(ops[i]) >= 0;
        bool expected = inStack && ref.reached[i] ? false : changed[i];
        EXPECT_EQ(ops[i]->changed != 0, expected) << "seed " << seed << " op " << i;
        EXPECT_EQ(ops[i]->visited + ops[i]->inUpdate, 0);
      }
      compared++;
    }
    for (tOp* o : ops) delete o;
  }
  EXPECT_EQ(compared, 40u * 7u);
}

// The table's form of an entry with its exec function, checked while compiling.
constexpr tOpDescriptor kCheckedSource = tOpWithExec<&ProducerExec>(kBitmapSourceType);
static_assert(kCheckedSource.execFunc == tOpExecAddress<&ProducerExec>(), "exec set in place");
static_assert(kCheckedSource.typeId == kBitmapSourceType.typeId, "the rest of the entry kept");

void NoResultExec(tIOpResult**) {}
const tOpDescriptor kForgetful = WithExec(kBitmapSourceType, tOpExecAddress<&NoResultExec>());

TEST_F(ExecTest, AnExecLeavingNoResultIsLoggedAndNothingIsWrittenThroughIt) {
  tOp* op = Place(kForgetful, 0, 0);
  Connect();
  tLogCapture log;
  // Execute runs this one operator without an update. With a result present it also sets
  // result->op, a write that must not happen when the exec left null.
  op->Execute();
  EXPECT_EQ(op->result, nullptr);
  EXPECT_EQ(log.Count("Probe: the exec left no result"), 1) << log.Text();
  tOp* good = Place(kCheckedSource, 10, 0);
  good->Execute();
  ASSERT_NE(good->result, nullptr);
  EXPECT_EQ(good->result->op, good);
  // Still the single line from the first operator: an exec that leaves a result adds nothing to
  // the log.
  EXPECT_EQ(log.lines.size(), 1u) << log.Text();
}

TEST(ExecTable, EveryExecFunctionInTheTableIsNamedAndTheEffectsAreThere) {
  tU32 effects = 0;
  for (const tOpDescriptor& d : g_opDescriptors) {
    if (d.execFunc) {
      EXPECT_NE(d.execName, nullptr) << d.name;
      // execFunc is the address of a function pointer, so both levels have to be checked.
      EXPECT_NE(*d.execFunc, nullptr) << d.name;
    }
    const bool effect = std::strcmp(d.opClass, "Effect") == 0;
    const bool elsewhere =
        effect && (std::strcmp(d.name, "Raytrace") == 0 || std::strcmp(d.name, "Clouds") == 0);
    if (effect && !elsewhere) {
      EXPECT_FALSE(IsOpExecMissing(d)) << d.name;
      effects++;
    }
  }
  // A fixed count keeps the loop from passing when effect entries are absent. Raytrace and Clouds
  // are not part of the 15.
  EXPECT_EQ(effects, 15u);
}

}  // namespace
