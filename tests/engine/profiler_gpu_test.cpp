// The GPU profiler on the device layer's timestamp queries, on llvmpipe: frames resolve with
// the device's rate, queries are pooled, and every query goes when the profiler does.

#include <gtest/gtest.h>

#include <string>

#include "engine/graphics_dx11.hpp"
#include "engine/profiler_queries_dx11.hpp"
#include "platform/os/os.hpp"

namespace {

TEST(ProfilerGpu, FramesResolveOnTheDeviceQueries) {
  g_graphics = new tGraphicsDx11();
  g_graphics->OpenWindow(32, 32, tWindow_Headless, 0);
  const tU32* stats = g_graphics->GetStatistics();
  tU32 queriesBefore = stats[tStat_Queries];
  tProfiler::Create(GetProfilerQueriesDx11());
  g_mainProfiler->RegisterCurrentThread();
  tProfilerGpuThread& gpu = g_mainProfiler->GetGpuThread();
  tIProfilerFrame frame;
  for (int i = 0; i < 20; ++i) {
    g_graphics->BeginFrame();
    {
      tPROFILE_GPU("tTest::Clear");
      g_graphics->Clear(tClear_Colour, tColor(10, 20, 30));
    }
    g_graphics->EndFrame();
    gpu.NextFrame();
    tProfilerCpuThread::GetCurrent()->NextFrame();
    EXPECT_LE(gpu.GetQueuedCount(), 4u);
  }
  // Answers arrive once the GPU has done the work.
  for (int i = 0; i < 200 && gpu.GetQueuedCount(); ++i) {
    gpu.CopyLastFrame(frame);
    tOs::SleepMs(1);
  }
  gpu.CopyLastFrame(frame);
  ASSERT_EQ(frame.entryCount, 3u);
  EXPECT_STREQ(frame.entries[0].zone->name, "Master");
  EXPECT_STREQ(frame.entries[1].zone->name, "tTest::Clear");
  EXPECT_STREQ(frame.entries[2].zone->name, "tGraphicsDx11::EndFrame");  // measured by the layer
  EXPECT_EQ(frame.ticksPerSecond, 1000000000ull);
  EXPECT_GT(frame.entries[0].end, 0u);  // "Master" has its own end stamp
  EXPECT_GE(frame.entries[0].total, frame.entries[0].children);
  EXPECT_EQ(gpu.GetDroppedFrames(), 0u);
  tProfilerCpuFrame cpu;
  tProfilerCpuThread::GetCurrent()->CopyLastFrame(cpu);
  ASSERT_EQ(cpu.entryCount, 2u);
  EXPECT_STREQ(cpu.entries[1].zone->name, "tGraphicsDx11::EndFrame");
  // Pooled: a steady frame needs a bounded set of queries.
  EXPECT_LE(gpu.allQueries.count, 6u * 6u);  // six per frame, at most six frames in use
  EXPECT_GT(stats[tStat_Queries], queriesBefore);
  tProfiler::Destroy();
  EXPECT_EQ(stats[tStat_Queries], queriesBefore);
  delete g_graphics;
  g_graphics = nullptr;
}

}  // namespace
