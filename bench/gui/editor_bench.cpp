// The editor with the sample project (tests/data/sample.tprj) on llvmpipe, the device headless
// under Qt's offscreen platform:
// - start to the first drawn frame: the program's start (Qt's application object and the
//   resources) and the main window opening the sample to its first render tick, goal < 1 s;
// - frames per second of the sample demo at 1280 x 720 in the render view, the time running
//   as while it plays, goal >= 60 on a quiet machine;
// - resident memory after loading, and where it lies, goal < 300 MB.
#include <malloc.h>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/gui/gui_bench.hpp"
#include "engine/graphics_dx11.hpp"
#include "gui/dockwidgets/renderview/renderview.hpp"
#include "gui/dockwidgets/renderview/renderwidget.hpp"
#include "gui/mainwnd.hpp"
#include "gui/startup.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/oppage.hpp"

namespace {

constexpr double kStartGoalMs = 1000.0;
constexpr double kFpsGoal = 60.0;

QElapsedTimer g_programClock;  // from the start of main
double g_appMs = 0;            // main's start to the application object and resources

constexpr double kMemoryGoalMb = 300.0;
constexpr double kMb = 1024.0 * 1024.0;

// One "<key>:  <n> kB" line of /proc/self/status, in MB; 0 when absent.
double StatusMegabytes(const char* key) {
  QFile status("/proc/self/status");
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine()) {
    if (line.startsWith(key)) {
      return line.mid(int(strlen(key))).trimmed().split(' ')[0].toDouble() / 1024.0;
    }
  }
  return 0;
}

double ResidentMegabytes() { return StatusMegabytes("VmRSS:"); }

// Where the resident memory lies: the device's own count of its textures and geometry buffers
// (llvmpipe keeps both in the process's heap), the rest of the heap, mapped files (code and
// libraries) and the remainder (stacks, the driver's and Qt's anonymous mappings).
void PrintMemoryBreakdown(double rss) {
  const struct mallinfo2 heap = mallinfo2();
  const double heapMb = double(heap.uordblks + heap.hblkhd) / kMb;
  const tU32* stats = g_graphics ? g_graphics->GetStatistics() : nullptr;
  const double textures = stats ? double(stats[tStat_TextureMemory]) / kMb : 0;
  const double geometry = stats ? double(stats[tStat_GeometryMemory]) / kMb : 0;
  const double files = StatusMegabytes("RssFile:"), shared = StatusMegabytes("RssShmem:");
  const double anonymous = StatusMegabytes("RssAnon:");
  std::printf("resident memory after loading the sample: %.0f MB (goal < %.0f MB)\n", rss,
              kMemoryGoalMb);
  std::printf("  device textures (%u 2D, %u cube)        %7.1f MB\n",
              stats ? stats[tStat_Textures2d] : 0u, stats ? stats[tStat_TexturesCube] : 0u,
              textures);
  std::printf("  device geometry buffers                 %7.1f MB\n", geometry);
  std::printf("  rest of the heap in use                 %7.1f MB\n",
              heapMb > textures + geometry ? heapMb - textures - geometry : 0.0);
  std::printf("  other anonymous memory                  %7.1f MB\n",
              anonymous > heapMb ? anonymous - heapMb : 0.0);
  std::printf("  mapped files (code, libraries, fonts)   %7.1f MB\n", files);
  std::printf("  shared memory                           %7.1f MB\n", shared);
}

tOp* SampleDemo() {
  for (tOpPage* page : g_demoDoc->pages) {
    for (tOp* op : page->ops) {
      if (op->userName.EqualsCStr("sample")) return op;
    }
  }
  return nullptr;
}

void BM_StartToFirstFrameAndDemoFps(benchmark::State& state) {
  for (auto _ : state) {
    QElapsedTimer clock;
    clock.start();
    std::unique_ptr<tMainWnd> wnd(new tMainWnd(QString(TAVRIN_TEST_DATA) + "/sample.tprj"));
    wnd->show();
    tEventManager::instance()->broadcast(tEvent(RenderTick));
    const double windowMs = double(clock.nsecsElapsed()) * 1e-6;
    const double rss = ResidentMegabytes();
    PrintMemoryBreakdown(rss);
    tOp* demo = SampleDemo();
    if (!demo) {
      state.SkipWithError("the sample has no demo \"sample\"");
      return;
    }
    tEventManager::instance()->broadcast(tEvent(OpShow, demo));
    RenderView* view = wnd->findChild<RenderView*>();
    g_graphics->Resize(1280, 720);
    view->getRenderWidget()->renderFrame();  // the first frame builds the whole stack
    const int frames = 300;
    const double cpuStart = tBenchThreadCpuSeconds();
    clock.restart();
    for (int i = 0; i < frames; i++) {
      tEventManager::instance()->broadcast(tEvent(TimeChanged, 0.5f + float(i) / 30.0f));
      view->getRenderWidget()->renderFrame();
    }
    const double fps = double(frames) / (double(clock.nsecsElapsed()) * 1e-9);
    const double guiMs = (tBenchThreadCpuSeconds() - cpuStart) * 1e3 / frames;
    const double startMs = g_appMs + windowMs;
    state.counters["start_ms"] = startMs;
    state.counters["fps"] = fps;
    state.counters["gui_ms"] = guiMs;
    state.counters["rss_mb"] = rss;
    std::printf(
        "editor start to the first drawn frame with the sample: %.0f ms (goal < %.0f ms; "
        "application %.0f ms, main window with the project %.0f ms)\n",
        startMs, kStartGoalMs, g_appMs, windowMs);
    std::printf(
        "sample demo at 1280 x 720 in the render view on llvmpipe: %.1f frames/s (goal >= %.0f; "
        "the GUI thread's own CPU %.1f ms a frame, the rest is llvmpipe's rasteriser)\n",
        fps, kFpsGoal, guiMs);
    wnd->setWindowModified(false);
  }
}
BENCHMARK(BM_StartToFirstFrameAndDemoFps)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  g_programClock.start();
  QTemporaryDir home;
  const int refused = tStartGuiBench(&argc, argv, home);
  if (refused >= 0) return refused;
  if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
  QApplication app(argc, argv);
  tInitResources();
  // As the editor runs: from its folder, where the sample's relative song path starts.
  QDir::setCurrent(TAVRIN_EDITOR_DIR);
  g_appMs = double(g_programClock.nsecsElapsed()) * 1e-6;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
