#pragma once
// The GPU profiler's timestamp queries on the device layer (g_graphics): records made by
// AddQuery, so they count in the query statistic and go away with the device layer's lists.
// Create the profiler with GetProfilerQueriesDx11() after the device window is open and destroy
// it before the device layer. GUI thread only.

#include "utils/profiler.hpp"

class tProfilerQueriesDx11 : public tIProfilerGpuQueries {
 public:
  tQueryDx11* AddQuery(bool disjoint) override;
  void RemoveQuery(tQueryDx11*& query) override;
  void BeginQuery(tQueryDx11* query) override;
  void EndQuery(tQueryDx11* query) override;
  // Failed on an error answer and on a disjoint interval, whose timestamps are not comparable.
  tProfilerQueryAnswer GetQueryData(tQueryDx11* query, tU64& value) override;
};

// The process-wide instance handed to tProfiler::Create.
tIProfilerGpuQueries* GetProfilerQueriesDx11();
