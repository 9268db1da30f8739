// The profiler without a GPU: zone colours, CPU frames on two threads, the zone limits, the GPU
// recorder's frame cycle against a scripted query source (answers late, fails, or at once),
// and the log timer's line.

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "tests/support/log_capture.hpp"
#include "utils/profiler.hpp"

// The device layer's query record, as far as this test plays the device layer.
struct tQueryDx11 {
  bool disjoint;
  bool issued;    // ended at least once
  tU64 value;     // timestamp stamped at the last end
  tU32 askedFor;  // polls since the last end
  bool fail;
};

namespace {

// Timestamps advance by 10 per issued query; an answer arrives after `delay` polls.
class ScriptedQueries : public tIProfilerGpuQueries {
 public:
  tQueryDx11* AddQuery(bool disjoint) override {
    ++live;
    return new tQueryDx11{disjoint, false, 0, 0, false};
  }
  void RemoveQuery(tQueryDx11*& q) override {
    if (!q) return;
    --live;
    delete q;
    q = nullptr;
  }
  void BeginQuery(tQueryDx11* q) override { events.push_back(q->disjoint ? "begin D" : "begin T"); }
  void EndQuery(tQueryDx11* q) override {
    clock += 10;
    q->issued = true;
    q->value = clock;
    q->askedFor = 0;
    q->fail = failNext > 0 && !q->disjoint && failNext-- > 0;
    events.push_back(q->disjoint ? "end D" : "end T");
  }
  tProfilerQueryAnswer GetQueryData(tQueryDx11* q, tU64& value) override {
    if (!q->issued) return tProfilerQuery_Failed;
    if (q->askedFor++ < delay) return tProfilerQuery_NotReady;
    if (q->fail) return tProfilerQuery_Failed;
    value = q->disjoint ? 1000000000ull : q->value;
    return tProfilerQuery_Ready;
  }

  int live = 0;
  tU64 clock = 1000;
  tU32 delay = 0;
  tU32 failNext = 0;  // timestamp queries still to fail
  std::vector<std::string> events;
};

std::vector<std::string> Names(const tIProfilerFrame& f) {
  std::vector<std::string> names;
  for (tU32 i = 0; i < f.entryCount; ++i) names.push_back(f.entries[i].zone->name);
  return names;
}

class ProfilerTest : public ::testing::Test {
 protected:
  void TearDown() override { tProfiler::Destroy(); }
  // A member, so it outlives the profiler frames that TearDown destroys.
  ScriptedQueries queries;
};

// ---- colours --------------------------------------------------------------------------------

// The colour rule written out independently: plain 64-bit Park-Miller, no Carta step.
tColor ReferenceColour(const char* name) {
  tU32 h = 5381;
  for (const char* p = name; *p; ++p) h = h * 33u + tU32(tI32(static_cast<signed char>(*p)));
  tU64 s = h == 0xFFFFFFFFu ? 1 : tU64(h) + 1;
  tU32 x[5];
  for (tU32& v : x) v = tU32(s = s * 16807u % 2147483647u);
  int c[3] = {int(x[0] & 0x7F) + 128, int(x[1] % 160) + 96, int(x[2] % 192) + 64};
  int t = int(x[3] % 3), k = int(x[4] & 1);
  return tColor(tU8(c[t]), tU8(c[(t + 1 + k) % 3]), tU8(c[(t - k + 5) % 3]));
}

TEST(ProfilerZone, ColoursFollowTheNameAndStayBright) {
  const char* names[] = {
      "tCuller::Cull", "tGraphicsDx11::EndFrame", "tParticleSystem::Update", "x", "", "Master ",
      "\xE4\xF6\xFC"};
  for (const char* name : names) {
    tProfilerZone a(name), b(name);
    SCOPED_TRACE(name);
    EXPECT_EQ(a.colour, b.colour);
    EXPECT_EQ(a.colour, ReferenceColour(name));
    EXPECT_EQ(a.colour.a, 255);
    // Every component comes from a different range: 128.., 96.., 64.. up to 255.
    int v[3] = {a.colour.r, a.colour.g, a.colour.b};
    bool permutation = false;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        if (i != j && v[i] >= 128 && v[j] >= 96 && v[3 - i - j] >= 64) permutation = true;
    EXPECT_TRUE(permutation);
  }
  EXPECT_EQ(tProfilerZone("Master").colour, tColor(255, 255, 255, 255));
  EXPECT_NE(tProfilerZone("tCuller::Cull").colour, tProfilerZone("tCuller::Culm").colour);
}

// ---- CPU frames -----------------------------------------------------------------------------

TEST_F(ProfilerTest, CpuFrameHoldsTheZoneTree) {
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  tProfilerCpuThread* t = tProfilerCpuThread::GetCurrent();
  ASSERT_NE(t, nullptr);
  tProfilerCpuFrame frame;
  EXPECT_EQ(t->CopyLastFrame(frame).entryCount, 0u);  // nothing finished yet

  t->NextFrame();
  EXPECT_EQ(t->CopyLastFrame(frame).entryCount, 1u);  // "Master" alone
  {
    tPROFILE_CPU("tOuter::Run");
    { tPROFILE_CPU("tInner::Step"); }
    { tPROFILE_CPU("tInner::Step2"); }
  }
  t->NextFrame();
  t->CopyLastFrame(frame);
  ASSERT_EQ(Names(frame),
            (std::vector<std::string>{"Master", "tOuter::Run", "tInner::Step", "tInner::Step2"}));
  const tProfilerEntry* e = frame.entries;
  EXPECT_EQ(e[0].parent, nullptr);
  EXPECT_EQ(e[1].parent, &e[0]);  // links point into the copy
  EXPECT_EQ(e[2].parent, &e[1]);
  EXPECT_EQ(e[2].GetDepth(), 2u);
  EXPECT_EQ(e[3].GetDepth(), 2u);
  EXPECT_EQ(e[1].children, e[2].total + e[3].total);
  for (tU32 i = 0; i < 4; ++i) {
    EXPECT_EQ(e[i].total, e[i].end - e[i].start);
    EXPECT_EQ(e[i].total, e[i].self + e[i].children);
  }
  EXPECT_EQ(e[0].children, e[1].total);
  EXPECT_GE(e[0].start, 1u);
  EXPECT_LE(e[1].start, e[2].start);
  EXPECT_LE(e[3].end, e[1].end);
  EXPECT_EQ(frame.ticksPerSecond, tU64(tTimer::GetFrequency()));
}

TEST_F(ProfilerTest, RingKeepsThirtyTwoFramesAndMasterSpansNextFrameToNextFrame) {
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  tProfilerCpuThread* t = tProfilerCpuThread::GetCurrent();
  tProfilerCpuFrame a, b;
  for (int i = 0; i < 40; ++i) t->NextFrame();
  EXPECT_EQ(t->frameIndex, 40u % 32u);
  t->CopyLastFrame(a);
  t->NextFrame();
  t->CopyLastFrame(b);
  // One "Master" per frame, from one NextFrame to the next: the frames follow without a gap
  // in which another frame could have begun.
  EXPECT_EQ(Names(a), std::vector<std::string>{"Master"});
  EXPECT_LE(a.entries[0].end, b.entries[0].start);
  EXPECT_LE(b.entries[0].start - a.entries[0].end, b.entries[0].total);
}

class RecordingThread : public tThread {
 public:
  tU32 Run() override {
    g_mainProfiler->RegisterCurrentThread();
    g_mainProfiler->RegisterCurrentThread();  // a second registration changes nothing
    tProfilerCpuThread* t = tProfilerCpuThread::GetCurrent();
    for (int i = 0; i < 3; ++i) {
      tPROFILE_CPU("tWorker::Mix");
      tPROFILE_CPU("tWorker::Voice");
    }
    t->NextFrame();
    recorder = t;
    done = true;
    while (!stop) Yield();
    return 0;
  }
  std::atomic<bool> done{false}, stop{false};
  tProfilerCpuThread* recorder = nullptr;
};

TEST_F(ProfilerTest, TwoThreadsRecordTheirOwnFrames) {
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  tProfilerCpuThread* mainThread = tProfilerCpuThread::GetCurrent();
  RecordingThread worker;
  worker.Start();
  { tPROFILE_CPU("tRenderView::Paint"); }
  while (!worker.done) tThread::Yield();
  mainThread->NextFrame();

  const tArray<tIProfilerThread*>& threads = g_mainProfiler->GetThreads();
  ASSERT_EQ(threads.count, 3u);  // GPU, main, worker
  EXPECT_STREQ(threads[0]->GetName(), "Main (GPU)");
  EXPECT_EQ(threads[1], mainThread);
  EXPECT_EQ(threads[2], worker.recorder);
  EXPECT_STREQ(threads[2]->GetName(), "Main (CPU)");
  EXPECT_NE(worker.recorder, mainThread);

  tProfilerCpuFrame frame;
  EXPECT_EQ(Names(threads[1]->CopyLastFrame(frame)),
            (std::vector<std::string>{"Master", "tRenderView::Paint"}));
  std::vector<std::string> workerNames = Names(threads[2]->CopyLastFrame(frame));
  ASSERT_EQ(workerNames.size(), 7u);
  EXPECT_EQ(workerNames[5], "tWorker::Mix");
  EXPECT_EQ(frame.entries[6].GetDepth(), 2u);
  worker.stop = true;
  worker.Join();
}

TEST_F(ProfilerTest, ZonesBeyondTheLimitsAreIgnoredAndEndsStillMatch) {
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  tProfilerCpuThread* t = tProfilerCpuThread::GetCurrent();
  static tProfilerZone wide("tTest::Wide"), deep("tTest::Deep"), after("tTest::After");
  for (int i = 0; i < 600; ++i) {
    t->BeginZone(&wide);
    t->EndZone();
  }
  t->NextFrame();
  tProfilerCpuFrame frame;
  EXPECT_EQ(t->CopyLastFrame(frame).entryCount, 512u);

  for (int i = 0; i < 40; ++i) t->BeginZone(&deep);
  for (int i = 0; i < 40; ++i) t->EndZone();
  t->BeginZone(&after);  // back at depth 1 once the deep chain is closed
  t->EndZone();
  t->NextFrame();
  t->CopyLastFrame(frame);
  ASSERT_EQ(frame.entryCount, 1u + 30u + 1u);
  EXPECT_EQ(frame.entries[30].GetDepth(), 30u);
  EXPECT_STREQ(frame.entries[31].zone->name, "tTest::After");
  EXPECT_EQ(frame.entries[31].GetDepth(), 1u);
  EXPECT_EQ(frame.entries[0].children, frame.entries[1].total + frame.entries[31].total);
}

TEST_F(ProfilerTest, ScopesOutsideAProfilerDoNothing) {
  {
    tPROFILE_CPU("tNobody::Listens");
    tPROFILE_GPU("tNobody::Draws");
  }
  EXPECT_EQ(tProfilerCpuThread::GetCurrent(), nullptr);
  tProfiler::Create(nullptr);
  g_mainProfiler->RegisterCurrentThread();
  tProfiler::Destroy();
  // The recorder left behind by the destroyed profiler is never followed.
  EXPECT_EQ(tProfilerCpuThread::GetCurrent(), nullptr);
  tProfiler::Create(nullptr);
  EXPECT_EQ(tProfilerCpuThread::GetCurrent(), nullptr);
  { tPROFILE_CPU("tNobody::Registered"); }
}

// ---- GPU frames -----------------------------------------------------------------------------

TEST_F(ProfilerTest, GpuFrameAnsweredAtOnceIsTheLastFrameAfterNextFrame) {
  ScriptedQueries& q = queries;
  tProfiler::Create(&q);
  tProfilerGpuThread& gpu = g_mainProfiler->GetGpuThread();
  tIProfilerFrame frame;
  EXPECT_EQ(gpu.CopyLastFrame(frame).entryCount, 0u);  // the empty last frame
  {
    tPROFILE_GPU("tDeferredRenderer::Render");
    tPROFILE_GPU("tDeferredRenderer::ShadowPass");
  }
  q.events.clear();
  gpu.NextFrame();
  // "Master" ends inside the frame's disjoint interval, before the frame is queued.
  ASSERT_GE(q.events.size(), 2u);
  EXPECT_EQ(q.events[0], "end T");
  EXPECT_EQ(q.events[1], "end D");

  gpu.CopyLastFrame(frame);
  ASSERT_EQ(Names(frame), (std::vector<std::string>{"Master", "tDeferredRenderer::Render",
                                                    "tDeferredRenderer::ShadowPass"}));
  EXPECT_EQ(frame.ticksPerSecond, 1000000000ull);
  const tProfilerEntry* e = frame.entries;
  // Stamps: Master 1010, Render 1020, Shadow 1030, Shadow end 1040, Render end 1050, Master
  // end 1060.
  EXPECT_EQ(e[0].total, 50u);
  EXPECT_EQ(e[1].total, 30u);
  EXPECT_EQ(e[2].total, 10u);
  EXPECT_EQ(e[1].self, 20u);
  EXPECT_EQ(e[0].self, 20u);
  EXPECT_EQ(e[2].GetDepth(), 2u);
  for (tU32 i = 0; i < 3; ++i) {
    EXPECT_EQ(e[i].startQuery, nullptr);
    EXPECT_EQ(e[i].endQuery, nullptr);
  }
}

TEST_F(ProfilerTest, SlowGpuKeepsAtMostFourFramesInFlight) {
  ScriptedQueries& q = queries;
  q.delay = 1000000;  // effectively never, until the recorder has to wait
  tProfiler::Create(&q);
  tProfilerGpuThread& gpu = g_mainProfiler->GetGpuThread();
  tIProfilerFrame frame;
  for (int i = 0; i < 4; ++i) {
    tPROFILE_GPU("tScene::Draw");
    gpu.NextFrame();
  }
  EXPECT_EQ(gpu.GetQueuedCount(), 4u);
  EXPECT_EQ(gpu.CopyLastFrame(frame).entryCount, 0u);  // nothing answered: the empty frame
  q.delay = 50;  // the next frame must wait for the oldest one
  gpu.NextFrame();
  EXPECT_LE(gpu.GetQueuedCount(), 4u);
  q.delay = 0;
  gpu.CopyLastFrame(frame);
  EXPECT_EQ(gpu.GetQueuedCount(), 0u);
  EXPECT_EQ(Names(frame), (std::vector<std::string>{"Master"}));  // the newest: frame 5
}

// Every parent link of a copied frame stays inside the copy: one of its recorded entries.
void ExpectLinksInside(const tIProfilerFrame& f) {
  for (tU32 i = 0; i < f.entryCount; ++i) {
    const tProfilerEntry* p = f.entries[i].parent;
    bool inside = false;
    for (tU32 k = 0; k < f.entryCount; ++k) inside |= p == f.entries + k;
    EXPECT_TRUE(!p || inside) << "entry " << i << " (" << f.entries[i].zone->name << ")";
  }
  if (f.entryCount) {
    EXPECT_EQ(f.entries[0].parent, nullptr);
  }
}

TEST_F(ProfilerTest, ZonesOpenAcrossNextFrameLinkNoOtherFrame) {
  tProfiler::Create(&queries);
  g_mainProfiler->RegisterCurrentThread();
  tProfilerGpuThread& gpu = g_mainProfiler->GetGpuThread();
  tProfilerCpuThread* cpu = tProfilerCpuThread::GetCurrent();
  ASSERT_NE(cpu, nullptr);
  tIProfilerFrame frame;
  for (int i = 0; i < 3; ++i) {
    tPROFILE_CPU("tRenderView::Paint");
    tPROFILE_GPU("tRenderView::Paint");
    { tPROFILE_GPU("tScene::Draw"); }
    gpu.NextFrame();
    cpu->NextFrame();
    ExpectLinksInside(gpu.CopyLastFrame(frame));
    ExpectLinksInside(cpu->CopyLastFrame(frame));
  }
}

TEST_F(ProfilerTest, FrameWithAFailedQueryIsDroppedAndItsQueriesReused) {
  ScriptedQueries& q = queries;
  tProfiler::Create(&q);
  tProfilerGpuThread& gpu = g_mainProfiler->GetGpuThread();
  tIProfilerFrame frame;
  { tPROFILE_GPU("tGood::Frame"); }
  gpu.NextFrame();
  EXPECT_EQ(Names(gpu.CopyLastFrame(frame)), (std::vector<std::string>{"Master", "tGood::Frame"}));
  { tPROFILE_GPU("tBad::Frame"); }
  q.failNext = 1;  // the end of tBad::Frame fails
  gpu.NextFrame();
  EXPECT_EQ(Names(gpu.CopyLastFrame(frame)), (std::vector<std::string>{"Master", "tGood::Frame"}));
  EXPECT_EQ(gpu.GetDroppedFrames(), 1u);
  EXPECT_EQ(gpu.GetQueuedCount(), 0u);
  tU32 queries = gpu.allQueries.count;
  for (int i = 0; i < 10; ++i) {
    tPROFILE_GPU("tBad::Frame");
    gpu.NextFrame();
    gpu.CopyLastFrame(frame);
  }
  EXPECT_EQ(gpu.allQueries.count, queries);  // the failed frame's queries came back
  EXPECT_EQ(Names(frame), (std::vector<std::string>{"Master", "tBad::Frame"}));
  tProfiler::Destroy();
  EXPECT_EQ(q.live, 0);  // every frame's and zone's query removed
}

// ---- log timer ------------------------------------------------------------------------------

TEST(ScopedLogTimer, WritesTheProfZoneLine) {
  EXPECT_STREQ(tScopedLogTimer::FormatLine("Upload", 2500, 1000000).c_str(),
               "ProfZone [Upload]: 2.5ms");
  EXPECT_STREQ(tScopedLogTimer::FormatLine("Build", 3, 1).c_str(), "ProfZone [Build]: 3000ms");
  tLogCapture log;
  { tScopedLogTimer timer("Upload"); }
  const std::vector<std::string>& lines = log.lines;
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("ProfZone [Upload]: ", 0), 0u);
  EXPECT_EQ(lines[0].substr(lines[0].size() - 2), "ms");
}

}  // namespace
