// The engine widget under Qt's offscreen platform: the device opens headless on llvmpipe.
#include "gui/dockwidgets/renderview/enginewidget.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "gui/mainwnd.hpp"
#include "opstacking/demodoc.hpp"
#include "synth/wldxthread.hpp"
#include "utils/profiler.hpp"

namespace {

// The output counts as on while the driver name is not empty; only its first character is read.
bool OutputOn() { return *wlDxDriverName() != 0; }

// What was still alive when the shutdown reported a step, so the order can be checked after
// everything is gone.
struct tShutdownRecord {
  std::string step;
  bool outputOn, profiler, device, document;
};
// Global because the probe is a plain function without access to the fixture. SetUp empties it, so
// steps never carry over from the test before.
std::vector<tShutdownRecord> g_steps;

void RecordStep(const char* step) {
  g_steps.push_back(
      {step, OutputOn(), g_mainProfiler != nullptr, g_graphics != nullptr, g_demoDoc != nullptr});
}

class EngineWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SDL's dummy driver needs no sound hardware. A driver already chosen in the environment is
    // respected.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER")) qputenv("SDL_AUDIODRIVER", "dummy");
    g_steps.clear();
    tEngineWidget::setShutdownProbe(&RecordStep);
  }
  void TearDown() override {
    // Letting go of a kept engine shuts it down when no widget is left, so a test that ends early
    // does not pass its engine on to the next.
    tEngineWidget::setEngineKept(false);
    tEngineWidget::setShutdownProbe(nullptr);
  }
};

// The argument may stand anywhere in the list, but other case, a longer word or a single dash
// leave the flags at 2.
TEST(EngineWidgetFlags, OnlyTheExactNoVsyncArgumentClearsVsync) {
  const struct {
    QStringList args;
    tU32 flags;
  } cases[] = {
      {{"tavrin-bench", "--no-vsync"}, 0u}, {{"tavrin-bench", "a.tprj", "--no-vsync"}, 0u},
      {{"tavrin-bench", "--No-vsync"}, 2u}, {{"tavrin-bench", "--no-vsync2"}, 2u},
      {{"tavrin-bench", "-no-vsync"}, 2u},  {{"tavrin-bench"}, 2u},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tEngineWidget::windowFlags(c.args), c.flags) << c.args.join(' ').toStdString();
}

TEST_F(EngineWidgetTest, BringsUpDeviceProfilerAndDocumentAndTakesThemDown) {
  {
    tEngineWidget widget(nullptr);
    ASSERT_NE(g_graphics, nullptr);
    EXPECT_EQ(g_graphics->GetWidth(), 320u);
    EXPECT_EQ(g_graphics->GetHeight(), 200u);
    EXPECT_EQ(g_graphics->GetWindow(), 0ul);  // offscreen: no native window to present to
    EXPECT_TRUE(widget.testAttribute(Qt::WA_PaintOnScreen));
    EXPECT_TRUE(widget.testAttribute(Qt::WA_NativeWindow));
    EXPECT_TRUE(widget.testAttribute(Qt::WA_OpaquePaintEvent));
    // Qt's own painting is switched off: a widget that draws to the screen by itself has no paint
    // engine.
    EXPECT_EQ(widget.paintEngine(), nullptr);
    ASSERT_NE(g_mainProfiler, nullptr);
    bool main = false;
    // Other threads may be registered as well; one with the right name is enough.
    for (tProfilerCpuThread* t : g_mainProfiler->cpuThreads)
      main |= std::string(t->GetName()) == "Main (CPU)";
    EXPECT_TRUE(main);
    EXPECT_NE(g_demoDoc, nullptr);
    EXPECT_NE(tMainWnd::engineHooks().reloadChangedShaders, nullptr);
    EXPECT_NE(tMainWnd::engineHooks().setShadowQuality, nullptr);
    tMainWnd::engineHooks().reloadChangedShaders();  // nothing changed: harmless
    tMainWnd::engineHooks().setShadowQuality(2);
    EXPECT_TRUE(widget.isPresenting());
  }
  EXPECT_EQ(g_graphics, nullptr);
  EXPECT_EQ(g_mainProfiler, nullptr);
  EXPECT_EQ(g_demoDoc, nullptr);
  // The hooks must be cleared with the engine, or the main window could still call into a device
  // that is gone.
  EXPECT_EQ(tMainWnd::engineHooks().reloadChangedShaders, nullptr);
  EXPECT_EQ(tMainWnd::engineHooks().setShadowQuality, nullptr);
}

TEST_F(EngineWidgetTest, SynthesizerSwitchesOncePerChangeAndStopsBeforeTheEngineGoes) {
  {
    tEngineWidget widget(nullptr);
    widget.setSynthEnabled(false);  // off while off
    EXPECT_FALSE(OutputOn());
    EXPECT_FALSE(widget.synthEnabled());
    widget.setSynthEnabled(true);
    ASSERT_TRUE(OutputOn());
    // Waits for real output, at most 300 times 10 ms, about 3 seconds, and stops as soon as four
    // blocks are written.
    for (int i = 0; i < 300 && wlDxBlocksWritten() < 4; i++) QThread::msleep(10);
    ASSERT_GE(wlDxBlocksWritten(), 4u);
    const tU64 blocks = wlDxBlocksWritten();
    widget.setSynthEnabled(true);  // a reopen would restart the block count
    EXPECT_GE(wlDxBlocksWritten(), blocks);
    EXPECT_TRUE(widget.synthEnabled());
    widget.setSynthEnabled(false);
    EXPECT_FALSE(OutputOn());
    // Switched on again so that the destructor finds a running output to stop; the checks on the
    // steps below depend on it.
    widget.setSynthEnabled(true);
    ASSERT_TRUE(OutputOn());
  }
  ASSERT_EQ(g_steps.size(), 4u);
  const char* order[] = {"document", "output", "profiler", "engine"};
  for (size_t i = 0; i < 4; i++) EXPECT_EQ(g_steps[i].step, order[i]);
  // A step is reported after its part has gone: at "document" the document is already null while
  // the output still runs.
  EXPECT_FALSE(g_steps[0].document);
  EXPECT_TRUE(g_steps[0].outputOn);
  // the output is off while the profiler and the device still exist
  EXPECT_FALSE(g_steps[1].outputOn);
  EXPECT_TRUE(g_steps[1].profiler);
  EXPECT_TRUE(g_steps[1].device);
  EXPECT_FALSE(g_steps[2].profiler);
  EXPECT_TRUE(g_steps[2].device);
  EXPECT_FALSE(g_steps[3].device);
  EXPECT_FALSE(tEngineWidget::synthEnabled());
}

TEST_F(EngineWidgetTest, KeptEngineOutlivesTheWidgetSoANewViewFindsTheSameProject) {
  // Has to be set before the first widget goes, since its destructor would otherwise take the
  // engine down.
  tEngineWidget::setEngineKept(true);
  auto first = std::make_unique<tEngineWidget>(nullptr);
  first->setSynthEnabled(true);
  // The pointers and the page's id are noted now, to tell the same device and document from newly
  // made ones.
  tGraphicsDx11* device = g_graphics;
  tDemoDoc* doc = g_demoDoc;
  ASSERT_NE(doc, nullptr);
  const tID page = doc->AddPage()->id;
  first.reset();  // the profile switch away
  // No recorded step means that the shutdown has not even begun.
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(g_graphics, device);
  EXPECT_EQ(g_demoDoc, doc);
  EXPECT_TRUE(OutputOn());

  tEngineWidget second(nullptr);  // and back
  EXPECT_EQ(g_graphics, device);
  EXPECT_EQ(g_demoDoc, doc);
  EXPECT_TRUE(g_demoDoc->PageExists(page));
  EXPECT_TRUE(second.isPresenting());
  {
    tEngineWidget third(nullptr);  // only the newest one presents
    EXPECT_TRUE(third.isPresenting());
    EXPECT_FALSE(second.isPresenting());
  }
  // When the newest widget goes, presenting falls back to the one before it.
  EXPECT_TRUE(second.isPresenting());
  tEngineWidget::setEngineKept(false);  // a widget is still there: nothing goes yet
  EXPECT_TRUE(g_steps.empty());
  EXPECT_EQ(g_graphics, device);
}

TEST_F(EngineWidgetTest, ReleasingTheKeptEngineWithoutWidgetsShutsItDown) {
  tEngineWidget::setEngineKept(true);
  { tEngineWidget widget(nullptr); }
  EXPECT_NE(g_graphics, nullptr);
  // With the last widget already gone, this call itself runs the whole shutdown, all four steps of
  // it.
  tEngineWidget::setEngineKept(false);
  EXPECT_EQ(g_graphics, nullptr);
  EXPECT_EQ(g_demoDoc, nullptr);
  EXPECT_EQ(g_steps.size(), 4u);
}

}  // namespace
