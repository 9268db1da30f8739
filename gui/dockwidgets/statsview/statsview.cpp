/*
 * Shows memory, resource and operator figures as label texts, polled rather than pushed: onEvent
 * answers a StatsTick with updateStats, which takes one source after another and skips those that
 * are absent. The two static formatters turn raw byte counts into text. For the operator rows, the
 * "available" half comes from the constant descriptor table and the "used" half from a walk over
 * the open document; both go through AddDescriptor, so the two halves count by the same rule.
 */
#include "gui/dockwidgets/statsview/statsview.hpp"

#include <bitset>
#include <climits>

#include "engine/graphics_dx11.hpp"
#include "opstacking/demodoc.hpp"
#include "opstacking/opbudget.hpp"
#include "opstacking/opdescriptors.hpp"
#include "system/memory.hpp"

tUI_MODULE_REGISTER(StatsView, "Statistics")

    namespace {
  // Sets of 16-bit output types and 8-bit type ids, on the stack: a tick allocates nothing for
  // the walk.
  typedef std::bitset<65536> tOutputTypeSet;
  typedef std::bitset<256> tTypeIdSet;

  // Setting a bit twice changes nothing, so duplicates count once: three operators with the same
  // type id add 1 to ids.count(). The cast keeps the index below 65536, the size of the set.
  void AddDescriptor(const tOpDescriptor& d, tOutputTypeSet& outputs, tTypeIdSet& ids) {
    outputs.set(tU16(d.outputType));
    ids.set(d.typeId);
  }

  QString UsedOfAvailable(tU32 used, tU32 available) {
    return QString("%1 used / %2 available").arg(used).arg(available);
  }

  struct tTableCounts {
    tU32 classes;
    tU32 types;
  };

  // Counted once: the table is constant data.
  const tTableCounts& TableCounts() {
    static const tTableCounts counts = [] {
      tOutputTypeSet outputs;
      tTypeIdSet ids;
      for (const tOpDescriptor& d : g_opDescriptors) AddDescriptor(d, outputs, ids);
      return tTableCounts{tU32(outputs.count()), tU32(ids.count())};
    }();
    return counts;
  }

}  // namespace

StatsView::StatsView(QWidget* parent) : StatsViewUiModule(parent) {
  // Named before setupUi, which gives the widget a name only if it has none yet. The labels must
  // exist before the first tick can reach updateStats, so the listener is added last.
  setObjectName(typeName());
  setupUi(this);
  tEventManager::instance()->addListener(StatsTick, this);
}

void StatsView::onEvent(tEvent event) {
  if (event.type == StatsTick) updateStats();
}

QString StatsView::formatByteSize(tU64 bytes, int decimals) {
  static const struct {
    tU64 unit;
    const char* name;
  } kUnits[] = {{1ull << 40, " TB"}, {1ull << 30, " GB"}, {1ull << 20, " MB"}, {1ull << 10, " KB"}};
  // The units run from largest to smallest, so the first one exceeded is the right one: 1536
  // passes over TB, GB and MB and gives "1.5 KB" with one decimal.
  for (const auto& u : kUnits) {
    if (bytes > u.unit)
      return QString::number(double(bytes) / double(u.unit), 'f', decimals) + u.name;
  }
  return QString::number(bytes) + " Bytes";
}

QString StatsView::formatUsage(tU64 used, tU64 total) {
  // A total of 0 must not be divided by, and the cap keeps the cast to tI32 below within range.
  // For example, 1536 of 4096 is 37.5 and gives "1.5 KB / 4 KB (37 %)".
  double percent = total ? double(used) / double(total) * 100.0 : 0.0;
  if (percent > double(INT_MAX)) percent = double(INT_MAX);
  return QString("%1 / %2 (%3 %)")
      .arg(formatByteSize(used, 1), formatByteSize(total, 0))
      .arg(tI32(percent));
}

tU32 StatsView::availableOpClasses() { return TableCounts().classes; }

tU32 StatsView::availableOpTypes() { return TableCounts().types; }

void StatsView::updateStats() {
  tMemoryStatusInfo memory;
  if (tMemoryStatus(&memory)) {
    m_lblStatsVirtSysRam->setText(
        formatUsage(memory.usedVirtual, memory.totalVirtual) +
        QString(", self allocated: %1").arg(formatByteSize(tGetAllocatedBytes(), 1)));
    m_lblStatsPhysSysRam->setText(formatUsage(memory.usedPhysical, memory.totalPhysical));
  }

  if (g_graphics) {
    const tU32* stats = g_graphics->GetStatistics();
    // Each counter is widened before the addition, since a 32-bit sum would wrap at 4 GiB: 3 GiB
    // of textures and 2 GiB of geometry would show as 1 GiB.
    m_lblStatsVideoRam->setText(
        formatUsage(tU64(stats[tStat_TextureMemory]) + tU64(stats[tStat_GeometryMemory]),
                    tU64(stats[tStat_VideoMemory])));
    const struct {
      QLabel* label;
      tGraphicsStat stat;
    } kCounters[] = {
        {m_lblStatsTargets, tStat_RenderTargets},   {m_lblStatsTex1d, tStat_Textures1d},
        {m_lblStatsTex2d, tStat_Textures2d},        {m_lblStatsTex3d, tStat_Textures3d},
        {m_lblStatsTexCube, tStat_TexturesCube},    {m_lblStatsGeos, tStat_Geometries},
        {m_lblStatsGeoBufs, tStat_GeometryBuffers}, {m_lblStatsShaders, tStat_Shaders},
        {m_lblStatsStateObjs, tStat_StateObjects},  {m_lblStatsCsBufs, tStat_Buffers},
        {m_lblStatsQueries, tStat_Queries},         {m_lblStatsConstBufs, tStat_ConstantBuffers},
    };
    for (const auto& c : kCounters) c.label->setText(QString::number(tI32(stats[c.stat])));
  }

  // Looked up again on each tick, so a budget that appears later is picked up without a
  // notification.
  if (const tOpBudget* bitmap = tOpBudget::Find(tU16(tOpResultType::Bitmap)))
    m_lblStatsBmpBudget->setText(formatUsage(bitmap->used, bitmap->budget));
  if (const tOpBudget* mesh = tOpBudget::Find(tU16(tOpResultType::Mesh)))
    m_lblStatsMeshBudget->setText(formatUsage(mesh->used, mesh->budget));

  if (g_demoDoc) {
    m_lblStatsOpPages->setText(QString::number(g_demoDoc->pages.count));
    m_lblStatsOps->setText(QString::number(g_demoDoc->GetOpCount()));
    // Built from empty sets on each tick, so a type whose last operator was removed drops out of
    // the count.
    tOutputTypeSet outputs;
    tTypeIdSet ids;
    for (const tOpPage* page : g_demoDoc->pages) {
      for (const tOp* op : page->ops) AddDescriptor(*op->descriptor, outputs, ids);
    }
    m_lblStatsOpClasses->setText(UsedOfAvailable(tU32(outputs.count()), availableOpClasses()));
    m_lblStatsOpTypes->setText(UsedOfAvailable(tU32(ids.count()), availableOpTypes()));
  }
}
