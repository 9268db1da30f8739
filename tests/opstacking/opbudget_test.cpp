#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "opexec_fixture.hpp"
#include "tests/support/log_capture.hpp"

using namespace optest;

namespace {

constexpr tU32 kMB = 1024 * 1024;

// A bitmap whose result holds as many bytes as its "Bytes" parameter says.
void SizedExec(tIOpResult** result, tI32 bytes) { EnsureResult(result)->bytes = tU32(bytes); }
constexpr tParamSpec kSizedParams[] = {
    {tParamType::Int, "Bytes", tOpParamValue(4 * kMB, 0, 0, 0), 0}};
constexpr tOpDescriptor kSizedBitmapType =
    MakeDescriptor(247, tOpResultType::Bitmap, 0, kSizedParams, 3, tU32(tOpResultType::Any));
const tOpDescriptor kSizedBitmap = WithExec(kSizedBitmapType, tOpExecAddress<&SizedExec>());
constexpr tOpDescriptor kSizedModelType =
    MakeDescriptor(248, tOpResultType::Model, 0, kSizedParams, 3, tU32(tOpResultType::Any));
const tOpDescriptor kSizedModel = WithExec(kSizedModelType, tOpExecAddress<&SizedExec>());
static_assert(tOpExecSignatureMatches<decltype(&SizedExec)>(kSizedBitmapType), "sized");

class BudgetTest : public DocTest {
 protected:
  void SetUp() override {
    DocTest::SetUp();
    tOpBudget::Set(tU16(tOpResultType::Bitmap), 10 * kMB);
    tOpBudget::Set(tU16(tOpResultType::Mesh), 10 * kMB);
  }
  static tOpBudget* Bitmaps() { return tOpBudget::Find(tU16(tOpResultType::Bitmap)); }
  static std::vector<tOp*> Entries(tOpBudget* b) {
    tArray<tOpBudgetEntry> entries;
    b->GetEntriesByRecency(entries);
    std::vector<tOp*> ops;
    for (const tOpBudgetEntry& e : entries) ops.push_back(e.op);
    return ops;
  }
  static tU32 Released(tOp* op) { return static_cast<tTestResult*>(op->result)->released; }
  size_t Warnings() const {
    return size_t(log.Count("Warning: Budget for operator class 'Bitmap' too small!"));
  }

  tLogCapture log;
};

TEST_F(BudgetTest, SeparateUpdatesReleaseTheLeastRecentlyUsed) {
  tOp* a = Place(kSizedBitmap, 0, 0);
  tOp* b = Place(kSizedBitmap, 10, 0);
  tOp* c = Place(kSizedBitmap, 20, 0);
  Connect();
  EXPECT_EQ(a->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(b->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(Bitmaps()->used, 8 * kMB);
  EXPECT_EQ(c->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(Bitmaps()->used, 8 * kMB);
  EXPECT_EQ(Entries(Bitmaps()), (std::vector<tOp*>{c, b}));
  EXPECT_EQ(Released(a), 1u);
  EXPECT_EQ(Released(b) + Released(c), 0u);
  EXPECT_EQ(a->changed, 1);
  EXPECT_EQ(Warnings(), 0u);

  // Using a again refills it and releases b, now the least recently used.
  EXPECT_EQ(a->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(static_cast<tTestResult*>(a->result)->bytes, 4 * kMB);
  EXPECT_EQ(Entries(Bitmaps()), (std::vector<tOp*>{a, c}));
  EXPECT_EQ(Released(b), 1u);
  EXPECT_TRUE(log.lines.empty());
}

TEST_F(BudgetTest, OperatorsOfTheUpdateAreSparedAndTheWarningIsLoggedOnce) {
  // Three 4 MB bitmaps stacked into one fourth: all of them belong to the one update.
  tOp* a = Place(kSizedBitmap, 0, 0);
  tOp* b = Place(kSizedBitmap, 4, 0);
  tOp* c = Place(kSizedBitmap, 8, 0);
  tOp* top = Place(kSizedBitmap, 0, 1, 12);
  *top->GetIntBase(0) = 0;
  top->SetChanged(true);
  Connect();
  ASSERT_EQ(top->stackedInputs.count, 3u);
  EXPECT_EQ(top->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(Bitmaps()->used, 12 * kMB);
  EXPECT_EQ(Released(a) + Released(b) + Released(c), 0u);
  EXPECT_EQ(Warnings(), 1u);  // enforced after c and after top, logged once
  EXPECT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(Bitmaps()->warned, 1);

  // The next enforcement outside that update releases the least recently used, a.
  tOp* lone = Place(kSizedBitmap, 40, 0);
  *lone->GetIntBase(0) = 0;
  lone->SetChanged(true);
  Connect();
  EXPECT_EQ(lone->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(Released(a), 1u);
  EXPECT_EQ(Bitmaps()->used, 8 * kMB);
  EXPECT_EQ(Bitmaps()->warned, 0);
  EXPECT_EQ(Warnings(), 1u);

  // Set clears the warning state: the next excess logs again.
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 1 * kMB);
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 1 * kMB);
  EXPECT_EQ(top->Process(0, nullptr, nullptr), 1);  // a is rebuilt
  EXPECT_EQ(Warnings(), 2u);
  EXPECT_EQ(tOpBudget::GetAll()->count, 2u);
}

TEST_F(BudgetTest, DeletingAnOperatorForgetsItsBytesAndModelsAreNeverCounted) {
  tOp* a = Place(kSizedBitmap, 0, 0);
  tOp* b = Place(kSizedBitmap, 10, 0);
  tOp* model = Place(kSizedModel, 20, 0);
  Connect();
  a->Process(0, nullptr, nullptr);
  b->Process(0, nullptr, nullptr);
  model->Process(0, nullptr, nullptr);
  EXPECT_EQ(Bitmaps()->used, 8 * kMB);
  EXPECT_EQ(tOpBudget::Find(tU16(tOpResultType::Model)), nullptr);
  page->RemoveOp(a->id);
  EXPECT_EQ(Bitmaps()->used, 4 * kMB);
  EXPECT_EQ(Entries(Bitmaps()), std::vector<tOp*>{b});
  // Touching again after a size change counts the new size only.
  *b->GetIntBase(0) = tI32(kMB);
  b->SetChanged(true);
  b->Process(0, nullptr, nullptr);
  EXPECT_EQ(Bitmaps()->used, 1 * kMB);
}

// Updates that execute nothing still keep the books: an excess left by an earlier update is
// released by the next one, budgets made again after FreeAll count the operators afresh, and
// an execution outside an update is recounted.
TEST_F(BudgetTest, UpdatesWithoutExecutionStillEnforceAndRecount) {
  tOp* a = Place(kSizedBitmap, 0, 0);
  tOp* b = Place(kSizedBitmap, 4, 0);
  tOp* c = Place(kSizedBitmap, 8, 0);
  tOp* top = Place(kSizedBitmap, 0, 1, 12);
  *top->GetIntBase(0) = 0;
  top->SetChanged(true);
  Connect();
  EXPECT_EQ(top->Process(0, nullptr, nullptr), 1);
  EXPECT_EQ(Bitmaps()->used, 12 * kMB);
  EXPECT_EQ(Bitmaps()->warned, 1);

  // a alone is up to date: nothing runs, yet b, now the least recently used, is released.
  EXPECT_EQ(a->Process(0, nullptr, nullptr), 2);
  EXPECT_EQ(Released(b), 1u);
  EXPECT_EQ(b->changed, 1);
  EXPECT_EQ(Released(a) + Released(c), 0u);
  EXPECT_EQ(Bitmaps()->used, 8 * kMB);
  EXPECT_EQ(Bitmaps()->warned, 0);
  EXPECT_EQ(Entries(Bitmaps()), (std::vector<tOp*>{a, top, c}));

  tOpBudget::FreeAll();
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 10 * kMB);
  EXPECT_EQ(a->Process(0, nullptr, nullptr), 2);
  EXPECT_EQ(Bitmaps()->used, 4 * kMB);
  EXPECT_EQ(Entries(Bitmaps()), std::vector<tOp*>{a});

  // An execution outside an update changes the size the next update counts.
  *a->GetIntAnim(0) = tI32(kMB);
  a->Execute();
  EXPECT_EQ(a->Process(0, nullptr, nullptr), 2);
  EXPECT_EQ(Bitmaps()->used, 1 * kMB);
}

// Random touches, removals and releases of many operators against a plain most-recently-used
// list: the counted bytes, the recency order and the released operators agree throughout.
TEST_F(BudgetTest, BookkeepingOfManyOperatorsFollowsAPlainMostRecentlyUsedList) {
  constexpr tU32 kOps = 300;
  std::vector<tOp*> ops;
  for (tU32 i = 0; i < kOps; i++) {
    tOp* op = new tOp(&kSizedBitmap);
    tTestResult* r = new tTestResult();
    r->bytes = 1 + (i * 7919u) % 1000u;
    op->result = r;
    op->changed = 0;
    ops.push_back(op);
  }
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 60000);
  std::vector<tOp*> mru;  // reference, most recent first
  std::vector<bool> alive(kOps, true);
  tU32 state = 12345;
  auto next = [&state](tU32 n) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % n;
  };
  auto sizeOf = [](tOp* op) { return static_cast<tTestResult*>(op->result)->bytes; };
  for (int step = 0; step < 20000; step++) {
    tU32 i = next(kOps);
    tOp* op = ops[i];
    if (!alive[i]) continue;
    auto at = std::find(mru.begin(), mru.end(), op);
    if (next(10) == 0) {
      tOpBudget::RemoveOp(op);
      if (at != mru.end()) mru.erase(at);
    } else {
      if (next(4) == 0) static_cast<tTestResult*>(op->result)->bytes = 1 + next(1500);
      tOpBudget::Touch(op);
      if (at != mru.end()) mru.erase(at);
      mru.insert(mru.begin(), op);
      op->inUpdate = next(3) == 0;
      // The reference releases from the end, sparing operators in the update.
      tU32 used = 0;
      for (tOp* o : mru) used += sizeOf(o);
      std::vector<tOp*> released;
      for (size_t k = mru.size(); k-- > 0 && used > 60000;) {
        if (mru[k]->inUpdate) continue;
        used -= sizeOf(mru[k]);
        released.push_back(mru[k]);
        mru.erase(mru.begin() + long(k));
      }
      tOpBudget::Enforce();
      for (tOp* o : released) {
        EXPECT_EQ(o->changed, 1) << "step " << step;
        EXPECT_EQ(static_cast<tTestResult*>(o->result)->released, 1u) << "step " << step;
        o->changed = 0;
        static_cast<tTestResult*>(o->result)->released = 0;
      }
      op->inUpdate = 0;
    }
    tU32 used = 0;
    for (tOp* o : mru) used += sizeOf(o);
    ASSERT_EQ(Bitmaps()->used, used) << "step " << step;
    ASSERT_EQ(Entries(Bitmaps()).size(), mru.size()) << "step " << step;
    ASSERT_EQ(Entries(Bitmaps()), mru) << "step " << step;
  }
  for (tOp* op : ops) delete op;
  EXPECT_EQ(Bitmaps()->used, 0u);
  EXPECT_EQ(Bitmaps()->entries.count, 0u);
}

}  // namespace
