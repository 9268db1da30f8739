/*
 * Checks the allocation counters, the aligned allocator, the memory status query, the log, the C
 * string functions and the number helpers. The counting tests take a baseline of the global
 * counters and expect to return to it, so an allocation left alive between two readings would
 * spoil them. Several log tests put a tLogCapture in place as the handler for one scope and catch
 * stderr around the writes, because a line goes to both. Lines written on another thread wait in a
 * queue until tFlushLog runs, so those tests depend on the order of write, join and flush.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "system/core.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// Keeps the compiler from eliding a new/delete pair.
void* volatile g_sink;

TEST(CountedAllocation, NewAndDeleteRestoreCounters) {
  // The readings go into locals and the expectations come last, so whatever gtest allocates while
  // checking cannot shift the numbers.
  tU64 bytes = tGetAllocatedBytes(), blocks = tGetAllocatedBlocks();
  int* p = new int[100];
  g_sink = p;
  tU64 bytesLive = tGetAllocatedBytes(), blocksLive = tGetAllocatedBlocks();
  delete[] static_cast<int*>(g_sink);
  tU64 bytesAfter = tGetAllocatedBytes(), blocksAfter = tGetAllocatedBlocks();
  // The null passes through the volatile as well, so the compiler cannot know the value and drop
  // the delete.
  int* nullp = static_cast<int*>(g_sink = nullptr);
  delete nullp;
  tU64 blocksNull = tGetAllocatedBlocks();
  // 100 ints of 4 bytes make 400. Only a lower bound is checked, which leaves room for a counter
  // that includes more than the requested size.
  EXPECT_GE(bytesLive, bytes + 400);
  EXPECT_EQ(blocksLive, blocks + 1);
  EXPECT_EQ(bytesAfter, bytes);
  EXPECT_EQ(blocksAfter, blocks);
  EXPECT_EQ(blocksNull, blocks);
}

TEST(CountedAllocation, OverAlignedFormsAreCounted) {
  // An alignment of 64 is above what plain operator new promises on usual platforms, so new and
  // delete pick the overloads that take an alignment. Those must count too.
  struct alignas(64) Wide {
    char b[64];
  };
  tU64 blocks = tGetAllocatedBlocks();
  Wide* w = new Wide;
  g_sink = w;
  tU64 blocksLive = tGetAllocatedBlocks();
  delete static_cast<Wide*>(g_sink);
  tU64 blocksAfter = tGetAllocatedBlocks();
  EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
  EXPECT_EQ(blocksLive, blocks + 1);
  EXPECT_EQ(blocksAfter, blocks);
}

TEST(CountedAllocation, ThreadsUpdateCountersSafely) {
  std::vector<std::thread> threads;
  // Room for the eight threads is made before the first reading. If the vector grew inside the
  // loop, its new block would still be counted at the last reading.
  threads.reserve(8);
  tU64 bytes = tGetAllocatedBytes(), blocks = tGetAllocatedBlocks();
  std::atomic<int> done{0};
  for (int t = 0; t < 8; t++)
    threads.emplace_back([&done] {
      for (int i = 0; i < 20000; i++) {
        // Sizes run from 40 to 139 bytes, so a lost update in either direction leaves the byte
        // total off. The volatile pointer keeps the pair from being removed.
        char* volatile p = new char[40 + i % 100];
        delete[] p;
      }
      done++;
    });
  for (auto& t : threads) t.join();
  tU64 bytesAfter = tGetAllocatedBytes(), blocksAfter = tGetAllocatedBlocks();
  EXPECT_EQ(done, 8);
  EXPECT_EQ(bytesAfter, bytes);
  EXPECT_EQ(blocksAfter, blocks);
}

TEST(AlignedBlocks, ZeroSizeIsValidAlignedAndCounted) {
  tU64 bytes = tGetAllocatedBytes(), blocks = tGetAllocatedBlocks();
  // The sizes sit around the 16-byte alignment: nothing, one byte, one below, exact, and a larger
  // one. A request for 0 bytes still gets a block of its own.
  for (tU32 n : {0u, 1u, 15u, 16u, 1000u}) {
    void* b = tAllocAligned(n);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 16, 0u) << n;
    EXPECT_EQ(tGetAllocatedBlocks(), blocks + 1);
    tFreeAligned(b);
  }
  // Freeing null must leave both counters alone, which the two checks after it confirm.
  tFreeAligned(nullptr);
  EXPECT_EQ(tGetAllocatedBytes(), bytes);
  EXPECT_EQ(tGetAllocatedBlocks(), blocks);
}

TEST(AlignedBlocks, SizesThatWouldWrapAreRefused) {
  // Rounding up to 16 in 32 bits would wrap here: 0xFFFFFFFF + 15 becomes 14, and a tiny block
  // would be handed out for a huge request.
  EXPECT_THROW(tAllocAligned(0xFFFFFFFFu), std::bad_alloc);
  // This size is already a multiple of 16, so it wraps only when extra room is added: 0xFFFFFFF0 +
  // 16 is 0.
  EXPECT_THROW(tAllocAligned(0xFFFFFFF0u), std::bad_alloc);
}

TEST(MemoryStatus, ReportsPlausibleFigures) {
  tMemoryStatusInfo m;
  ASSERT_TRUE(tMemoryStatus(&m));
  EXPECT_GT(m.totalPhysical, 0u);
  EXPECT_LE(m.usedPhysical, m.totalPhysical);
  EXPECT_GT(m.usedVirtual, 0u);
  EXPECT_LE(m.usedVirtual, m.totalVirtual);
}

TEST(Log, HandlerReceivesLinesWithoutLineEnd) {
  tLogCapture log;
  testing::internal::CaptureStderr();
  tWriteLog("hello");
  tWriteLog("----");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"hello", "----"}));
  EXPECT_EQ(err, "hello\n----\n");
}

TEST(Log, LinesFromOtherThreadsReachTheHandlerOnItsThread) {
  tLogCapture log;
  testing::internal::CaptureStderr();
  std::thread([] { tWriteLog("from worker"); }).join();
  // The worker has ended but its line is still queued, which shows that it did not call the
  // handler on its own thread.
  EXPECT_TRUE(log.lines.empty());
  tFlushLog();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.lines, (std::vector<std::string>{"from worker"}));
}

TEST(Log, WakeupRunsOncePerBurstOfQueuedLines) {
  // Static, because a lambda without captures is the kind that converts to a plain function
  // pointer. It is reset by hand since it keeps its value when the test is repeated in one
  // process.
  static int wakeups;
  wakeups = 0;
  tSetLogWakeup([] { wakeups++; });
  {
    tLogCapture log;
    void* context = nullptr;
    EXPECT_NE(tGetLogHandler(&context), nullptr);
    EXPECT_EQ(context, &log);
    testing::internal::CaptureStderr();
    tWriteLog("own thread");  // delivered at once: no wakeup
    EXPECT_EQ(wakeups, 0);
    std::thread([] {
      tWriteLog("a");
      tWriteLog("b");
    }).join();
    // Two lines were queued with no flush between them, so only the first one woke the handler's
    // side.
    EXPECT_EQ(wakeups, 1);
    tFlushLog();
    std::thread([] { tWriteLog("c"); }).join();
    // The flush emptied the queue, so the next line starts a new burst and wakes again.
    EXPECT_EQ(wakeups, 2);
    tFlushLog();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"own thread", "a", "b", "c"}));
  }
  // Starts out non-null, so the check below proves that the getter clears the context when no
  // handler is set.
  void* context = &wakeups;
  EXPECT_EQ(tGetLogHandler(&context), nullptr);
  EXPECT_EQ(context, nullptr);
  // without a handler nothing is queued, so nobody is woken
  testing::internal::CaptureStderr();
  std::thread([] { tWriteLog("nobody"); }).join();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(wakeups, 2);
  tSetLogWakeup(nullptr);
}

TEST(Log, ShowErrorUsesTheBoxHookAndReturns) {
  testing::internal::CaptureStderr();
  int r = tShowError("Scale too low");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, 1);
  EXPECT_EQ(err, "Tavrin - Error: Scale too low\n");
}

// The exit runs in a child process. The system keeps only the low 8 bits of the code, so -1 is
// seen as 255.
TEST(Log, ExitEndsWithCodeMinusOne) { EXPECT_EXIT(tExit(), testing::ExitedWithCode(255), ""); }

TEST(CStrings, NCopyTruncatesAndPads) {
  char d[6];
  tMemSet(d, 'z', 6);
  // The size counts the terminator: with 2, one character and the zero are written and d[2] stays
  // untouched.
  tStrNCopy(d, "abc", 2);
  EXPECT_EQ(d[0], 'a');
  EXPECT_EQ(d[1], 0);
  EXPECT_EQ(d[2], 'z');
  tMemSet(d, 'z', 6);
  tStrNCopy(d, "ab", 5);
  EXPECT_TRUE(tMemEqual(d, "ab\0\0\0z", 6));
  tMemSet(d, 'z', 6);
  // With size 0 nothing is written, not even a terminator.
  tStrNCopy(d, "abc", 0);
  EXPECT_EQ(d[0], 'z');
}

TEST(CStrings, CompareIsUnsignedBytewise) {
  EXPECT_EQ(tStrCompare("abc", "abc"), 0);
  EXPECT_EQ(tStrCompare("ab", "abc"), -1);
  EXPECT_EQ(tStrCompare("b", "a"), 1);
  // As a signed char 0x80 is -128 and would sort before 'a' (97); as an unsigned byte it is 128
  // and sorts after it.
  EXPECT_EQ(tStrCompare("\x80", "a"), 1);
  char s[] = "aZ9_x";
  EXPECT_STREQ(tStrUpper(s), "AZ9_X");
}

TEST(CStrings, MoveHandlesOverlap) {
  char b[] = "abcdef";
  // The target starts inside the source, so a plain front-to-back copy would smear the first
  // letter and give "aaaaaf".
  tMemMove(b + 1, b, 4);
  EXPECT_STREQ(b, "aabcdf");
  char c[] = "abcdef";
  // The opposite overlap: here a back-to-front copy would smear and give "eeeeef".
  tMemMove(c, c + 1, 4);
  EXPECT_STREQ(c, "bcdeef");
}

TEST(NumberText, IntegersAndFloats) {
  // Parsing takes an optional minus and then digits up to the first other character. A plus sign
  // or a leading space already ends it, which gives 0.
  struct {
    const char* in;
    int out;
  } ints[] = {{"-42x", -42}, {"x", 0}, {"", 0}, {"+5", 0}, {" 5", 0}, {"2147483647", 2147483647}};
  for (auto& c : ints) EXPECT_EQ(tStrToInt(c.in), c.out) << c.in;
  EXPECT_STREQ(tIntToStr(0), "0");
  EXPECT_STREQ(tIntToStr(-7), "-7");
  // The smallest int has no positive counterpart, so a conversion that simply negates its input
  // would overflow here.
  EXPECT_STREQ(tIntToStr(-2147483647 - 1), "-2147483648");
  struct {
    float in;
    const char* out;
  } floats[] = {{0.1f, "0.1"},       {1000000.0f, "1e+06"}, {1.5f, "1.5"},
                {0.00001f, "1e-05"}, {-0.0f, "-0"},         {123456.0f, "123456"}};
  for (auto& c : floats) EXPECT_STREQ(tFloatToStr(c.in), c.out);
}

TEST(NumberHelpers, RoundUpModLog) {
  EXPECT_EQ(tRoundUp100(0), 0u);
  EXPECT_EQ(tRoundUp100(101), 200u);
  EXPECT_EQ(tRoundUp100(300), 300u);
  // The % operator gives -1 for -1 % 5; the helper moves the result into 0..4.
  EXPECT_EQ(tPositiveMod(-1, 5), 4);
  EXPECT_EQ(tPositiveMod(7, 5), 2);
  EXPECT_NEAR(tLog2(8.0f), 3.0f, 1e-5f);
}

}  // namespace
