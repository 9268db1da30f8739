// The profiler's queries through the device layer. The answer is read from the GPU layer
// directly because the profiler must tell "not yet" from "failed".

#include "engine/profiler_queries_dx11.hpp"

#include "engine/graphics_dx11.hpp"

tQueryDx11* tProfilerQueriesDx11::AddQuery(bool disjoint) { return g_graphics->AddQuery(disjoint); }

void tProfilerQueriesDx11::RemoveQuery(tQueryDx11*& query) {
  // Without a device layer this does nothing and leaves the caller's pointer as it was; the other
  // calls need g_graphics to exist.
  if (g_graphics) g_graphics->RemoveQuery(query);
}

void tProfilerQueriesDx11::BeginQuery(tQueryDx11* query) { g_graphics->BeginQuery(query); }
void tProfilerQueriesDx11::EndQuery(tQueryDx11* query) { g_graphics->EndQuery(query); }

// Writes value only when the answer is Ready; otherwise the caller's old number stays in it.
tProfilerQueryAnswer tProfilerQueriesDx11::GetQueryData(tQueryDx11* query, tU64& value) {
  tGpu::tContext* context = g_graphics->GetContext();
  tGpu::tResult r;
  // Kind 0 yields a raw timestamp; other kinds yield the tick frequency needed to turn timestamps
  // into time.
  if (query->kind == 0) {
    tU64 timestamp = 0;
    r = context->GetData(query->query, &timestamp, sizeof timestamp, true);
    if (r == tGpu::kOk) value = timestamp;
  } else {
    tGpu::tTimestampDisjoint d = {0, 0};
    r = context->GetData(query->query, &d, sizeof d, true);
    // A frequency of 0 cannot convert ticks, so it counts as a failure like a disjoint interval.
    if (r == tGpu::kOk && (d.disjoint || d.frequency == 0)) return tProfilerQuery_Failed;
    if (r == tGpu::kOk) value = d.frequency;
  }
  if (r == tGpu::kNotReady) return tProfilerQuery_NotReady;
  return r == tGpu::kOk ? tProfilerQuery_Ready : tProfilerQuery_Failed;
}

tIProfilerGpuQueries* GetProfilerQueriesDx11() {
  static tProfilerQueriesDx11 queries;
  return &queries;
}
