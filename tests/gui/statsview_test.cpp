// The statistics view: byte and usage texts, the form's initial texts, the document walk, the
// budgets, and rows whose source does not exist.
#include "gui/dockwidgets/statsview/statsview.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <memory>

#include "engine/graphics_dx11.hpp"
#include "tests/support/demo_doc_fixture.hpp"

namespace {

// One row of the format table. The same byte count may appear with different decimals, so a
// failure prints both inputs.
struct ByteCase {
  tU64 bytes;
  int decimals;
  const char* text;
};

// A unit is left only when the amount exceeds 1024 of it: 1024 is still "1024 Bytes", while 1025 /
// 1024 = 1.001 gives "1.0 KB". TB is the last unit, so the largest 64-bit value, 2^64 / 2^40 =
// 2^24, prints as 16777216 TB.
TEST(StatsViewFormat, ByteSizesUseStrictThresholds) {
  const ByteCase cases[] = {
      {0, 1, "0 Bytes"},
      {1024, 1, "1024 Bytes"},
      {1025, 1, "1.0 KB"},
      {1025, 0, "1 KB"},
      {1048576, 1, "1024.0 KB"},
      {1048577, 1, "1.0 MB"},
      {1073741824, 0, "1024 MB"},
      {1610612736, 1, "1.5 GB"},
      {1099511627776, 1, "1024.0 GB"},
      {1099511627777, 1, "1.0 TB"},
      {~0ull, 0, "16777216 TB"},
  };
  for (const ByteCase& c : cases)
    EXPECT_EQ(StatsView::formatByteSize(c.bytes, c.decimals).toStdString(), c.text)
        << c.bytes << " " << c.decimals;
}

struct UsageCase {
  tU64 used, total;
  const char* text;
};

// The used amount is given one decimal and the total none. 999 of 1000 is 99.9 %, cut to 99 and
// not rounded up to 100. A total of exactly 1 GB reads "1024 MB" because of the strict thresholds.
// In the last case the percentage is far beyond an int and stops at its maximum, 2147483647.
TEST(StatsViewFormat, UsageShowsBothAmountsAndTheTruncatedPercentage) {
  const UsageCase cases[] = {
      {536870912, 1073741824, "512.0 MB / 1024 MB (50 %)"},
      {1610612736, 1073741824, "1.5 GB / 1024 MB (150 %)"},
      {999, 1000, "999 Bytes / 1000 Bytes (99 %)"},
      {0, 0, "0 Bytes / 0 Bytes (0 %)"},
      {5, 0, "5 Bytes / 0 Bytes (0 %)"},  // no total: no percentage to speak of
      {~0ull, 1, "16777216.0 TB / 1 Bytes (2147483647 %)"},
  };
  for (const UsageCase& c : cases)
    EXPECT_EQ(StatsView::formatUsage(c.used, c.total).toStdString(), c.text) << c.used;
}

TEST(StatsViewFormat, AvailableFiguresAreCountedFromTheTable) {
  EXPECT_EQ(StatsView::availableOpClasses(), 17u);  // 16 result types and "any"
  EXPECT_EQ(StatsView::availableOpTypes(), kOpDescriptorCount);
}

// The view is created after the base fixture's set-up and destroyed before its tear-down, so it
// lives inside the lifetime of what the base class prepares.
class StatsViewTest : public tDemoDocTest {
 protected:
  void SetUp() override {
    tDemoDocTest::SetUp();
    view.reset(new StatsView(nullptr));
  }
  void TearDown() override {
    view.reset();
    tDemoDocTest::TearDown();
  }
  // Finds a label by its object name. EXPECT is used because ASSERT cannot return from a function
  // with a result; a missing label is reported by name and yields an empty string.
  std::string Text(const char* name) const {
    QLabel* label = view->findChild<QLabel*>(name);
    EXPECT_NE(label, nullptr) << name;
    return label ? label->text().toStdString() : std::string();
  }
  std::unique_ptr<StatsView> view;
};

struct LabelText {
  const char* name;
  const char* text;
};

// Texts the form has before any update. "0 Bytes / 0 GB" cannot come from formatUsage, which gives
// "0 Bytes / 0 Bytes (0 %)" for zeros, so a row still showing it has not been written.
const LabelText kInitialTexts[] = {
    {"m_lblStatsVirtSysRam", "0 Bytes / 0 GB"},
    {"m_lblStatsPhysSysRam", "0 Bytes / 0 GB"},
    {"m_lblStatsVideoRam", "0 Bytes / 0 GB"},
    {"m_lblStatsOpPages", "0"},
    {"m_lblStatsOps", "0"},
    {"m_lblStatsOpClasses", "0 used / 0 available"},
    {"m_lblStatsOpTypes", "0 used / 0 available"},
    {"m_lblStatsBmpBudget", "0 Bytes / 0 MB (0 %)"},
    {"m_lblStatsMeshBudget", "0 Bytes / 0 MB (0 %)"},
    {"m_lblStatsTargets", "0"},
    {"m_lblStatsTex1d", "0"},
    {"m_lblStatsTex2d", "0"},
    {"m_lblStatsTex3d", "0"},
    {"m_lblStatsTexCube", "0"},
    {"m_lblStatsGeos", "0"},
    {"m_lblStatsGeoBufs", "0"},
    {"m_lblStatsShaders", "0"},
    {"m_lblStatsStateObjs", "0"},
    {"m_lblStatsCsBufs", "0"},
    {"m_lblStatsQueries", "0"},
    {"m_lblStatsConstBufs", "0"},
};

TEST_F(StatsViewTest, FormShowsItsInitialTextsUntilTheFirstTick) {
  EXPECT_EQ(view->objectName().toStdString(), "StatsView");
  for (const LabelText& l : kInitialTexts) EXPECT_EQ(Text(l.name), l.text) << l.name;
  // The captions, the uncoloned one included.
  QStringList captions;
  // A value label is told from a caption by its "m_lbl" prefix; a new value label without the
  // prefix would be counted as a caption below.
  for (QLabel* label : view->findChildren<QLabel*>()) {
    if (!label->objectName().startsWith("m_lbl")) captions << label->text();
  }
  for (const char* c : {"Memory", "Operator stacking", "3D Engine",
                        "Virtual memory:", "Operator types:", "3D textures", "Constant buffers:"})
    EXPECT_TRUE(captions.contains(c)) << c;
  // Three group headings and one caption for each of the 21 rows in kInitialTexts.
  EXPECT_EQ(captions.size(), 3 + 21);
}

TEST_F(StatsViewTest, TickReadsMemoryAndTheDocumentButLeavesMissingSourcesAlone) {
  // Preconditions: with a device or a Bitmap budget left over from elsewhere, the rows checked
  // below would be filled in and the test would say nothing about missing sources.
  ASSERT_EQ(g_graphics, nullptr);
  ASSERT_EQ(tOpBudget::Find(tU16(tOpResultType::Bitmap)), nullptr);
  // Goes through the event manager and not through updateStats(), so the view's own registration
  // as a listener is covered too.
  tEventManager::instance()->broadcast(tEvent(StatsTick));
  EXPECT_NE(Text("m_lblStatsVirtSysRam").find(", self allocated: "), std::string::npos);
  EXPECT_NE(Text("m_lblStatsPhysSysRam"), "0 Bytes / 0 GB");
  EXPECT_EQ(Text("m_lblStatsOpPages"), "1");
  EXPECT_EQ(Text("m_lblStatsOps"), "0");
  EXPECT_EQ(Text("m_lblStatsOpClasses"), "0 used / 17 available");
  EXPECT_EQ(Text("m_lblStatsOpTypes"), "0 used / 139 available");
  // No graphics device, no budgets: their rows keep the initial texts.
  EXPECT_EQ(Text("m_lblStatsVideoRam"), "0 Bytes / 0 GB");
  EXPECT_EQ(Text("m_lblStatsTargets"), "0");
  EXPECT_EQ(Text("m_lblStatsBmpBudget"), "0 Bytes / 0 MB (0 %)");
  EXPECT_EQ(Text("m_lblStatsMeshBudget"), "0 Bytes / 0 MB (0 %)");
  // Other events are ignored.
  tDemoDoc::Destroy();
  // The new document has no pages, but the label must go on showing "1" after a RenderTick; the
  // StatsTick that follows brings it to "0".
  tDemoDoc::Create();
  tEventManager::instance()->broadcast(tEvent(RenderTick));
  EXPECT_EQ(Text("m_lblStatsOpPages"), "1");
  tEventManager::instance()->broadcast(tEvent(StatsTick));
  EXPECT_EQ(Text("m_lblStatsOpPages"), "0");
  // Without a document the rows stay as last shown.
  tDemoDoc::Destroy();
  tEventManager::instance()->broadcast(tEvent(StatsTick));
  EXPECT_EQ(Text("m_lblStatsOpPages"), "0");
  tDemoDoc::Create();
  // Back to the state at the start of the test: a document with one page, and the fixture's
  // pointer no longer refers to the destroyed one.
  page = g_demoDoc->AddPage();
}

// Four operators on two pages. Fill occurs on both but is one type, so Fill, Nop and Load make 3
// types. Nop and Load share the output type "any", so with Bitmap there are 2 classes.
TEST_F(StatsViewTest, TypesAndClassesCountOnceAcrossPages) {
  tOpPage* second = g_demoDoc->AddPage();
  Add("Bitmap", "Fill", 0, 0);
  ASSERT_NE(second->AddOp("Bitmap", "Fill", tPoint(0, 0), tPoint(0, 0)), nullptr);
  Add("Misc", "Nop", 0, 4);
  Add("Misc", "Load", 0, 8);  // a second structure operator: output type "any" again
  view->updateStats();
  EXPECT_EQ(Text("m_lblStatsOpPages"), "2");
  EXPECT_EQ(Text("m_lblStatsOps"), "4");
  EXPECT_EQ(Text("m_lblStatsOpClasses"), "2 used / 17 available");
  EXPECT_EQ(Text("m_lblStatsOpTypes"), "3 used / 139 available");
}

TEST_F(StatsViewTest, BudgetsShowUsedAgainstTheirBytes) {
  tOpBudget::Set(tU16(tOpResultType::Bitmap), 1073741824u);
  tOpBudget::Set(tU16(tOpResultType::Mesh), 1000u);
  // Find returns the stored entry itself, so a write through it is what updateStats() reads. 999
  // of 1000 shows the truncated 99 %.
  tOpBudget::Find(tU16(tOpResultType::Mesh))->used = 999;
  view->updateStats();
  EXPECT_EQ(Text("m_lblStatsBmpBudget"), "0 Bytes / 1024 MB (0 %)");
  EXPECT_EQ(Text("m_lblStatsMeshBudget"), "999 Bytes / 1000 Bytes (99 %)");
}

// Each engine row shows its own counter: every counter gets a value of its own.
TEST_F(StatsViewTest, EngineRowsShowTheDeviceCounters) {
  std::unique_ptr<tGraphicsDx11> device(new tGraphicsDx11);  // no window: counters only
  g_graphics = device.get();
  tU32* stats = const_cast<tU32*>(device->GetStatistics());
  // Distinct values 100, 101, 102 and so on: a row wired to the wrong counter shows a wrong number
  // instead of passing by chance.
  for (tU32 i = 0; i < tStat_Count; i++) stats[i] = 100 + i;
  // Video memory in use is the sum of textures and geometry: 512 MB + 512 MB = 1024 MB of 2048 MB,
  // which is 50 %. The used part stays in MB, being exactly 1024, while the total passes the
  // threshold and reads "2 GB".
  stats[tStat_TextureMemory] = 512u << 20;
  stats[tStat_GeometryMemory] = 512u << 20;
  stats[tStat_VideoMemory] = 2048u << 20;
  view->updateStats();
  // Cleared before the checks, because the device dies with this test and the global must not
  // outlive it. The labels already hold their texts.
  g_graphics = nullptr;
  const struct {
    const char* label;
    tU32 stat;
  } rows[] = {
      {"m_lblStatsTargets", tStat_RenderTargets},   {"m_lblStatsTex1d", tStat_Textures1d},
      {"m_lblStatsTex2d", tStat_Textures2d},        {"m_lblStatsTex3d", tStat_Textures3d},
      {"m_lblStatsTexCube", tStat_TexturesCube},    {"m_lblStatsGeos", tStat_Geometries},
      {"m_lblStatsGeoBufs", tStat_GeometryBuffers}, {"m_lblStatsShaders", tStat_Shaders},
      {"m_lblStatsStateObjs", tStat_StateObjects},  {"m_lblStatsCsBufs", tStat_Buffers},
      {"m_lblStatsQueries", tStat_Queries},         {"m_lblStatsConstBufs", tStat_ConstantBuffers},
  };
  for (const auto& r : rows) EXPECT_EQ(Text(r.label), std::to_string(100 + r.stat)) << r.label;
  EXPECT_EQ(Text("m_lblStatsVideoRam"), "1024.0 MB / 2 GB (50 %)");
}

TEST_F(StatsViewTest, ADestroyedViewHearsNoMoreTicks) {
  // Counted while the fixture's view is alive, so the view itself is one of these listeners.
  const tU32 before = tEventManager::instance()->getListenerCount(StatsTick);
  view.reset();
  EXPECT_EQ(tEventManager::instance()->getListenerCount(StatsTick), before - 1);
  // Would call into a destroyed object if the view were still registered.
  tEventManager::instance()->broadcast(tEvent(StatsTick));
}

// Looks the module up without creating a view: the entry must be in the registry before any
// instance exists.
TEST(StatsViewRegistry, RegisteredAsStatistics) {
  const tUiModuleInfo* info = tUiModuleRegistry::instance()->find(StatsView::typeId());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->displayName.toStdString(), "Statistics");
  EXPECT_EQ(StatsView::typeName().toStdString(), "StatsView");
}

}  // namespace
