// The render job queue without drawing: pairs merged into jobs, the table's growth, record
// reuse, the stable radix sort and the pass filters.

#include "engine/renderjob.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/material.hpp"

namespace {

// Geometry records are only compared by address here.
tGeometryDx11* FakeGeometry(uintptr_t n) { return reinterpret_cast<tGeometryDx11*>(n * 64); }

tMatrix4x4 At(float x) {
  tMatrix4x4 m;
  m.Translate(tVector3(x, 0, 0));
  return m;
}

TEST(RenderJobQueueTest, PairsBecomeOneJobEach) {
  tRenderJobQueue q;
  tMaterial a, b;
  q.Add(FakeGeometry(1), &a, At(1), true);
  q.Add(FakeGeometry(1), &a, At(2), false);  // the first add's shadow flag stays
  q.Add(FakeGeometry(1), &b, At(3), false);
  q.Add(FakeGeometry(2), &a, At(4), false);
  ASSERT_EQ(q.GetCount(), 3u);
  EXPECT_EQ(q.GetJob(0).instances.count, 2u);
  EXPECT_TRUE(q.GetJob(0).castsShadows);
  EXPECT_EQ(q.GetJob(0).instances[1].m[12], 2.0f);
  EXPECT_EQ(q.GetJob(1).material, &b);
  // Nothing sound to draw: dropped.
  tMatrix4x4 bad = At(5);
  bad.m[5] = NAN;
  q.Add(FakeGeometry(1), &a, bad, true);
  q.Add(nullptr, &a, At(1), true);
  q.Add(FakeGeometry(3), nullptr, At(1), true);
  EXPECT_EQ(q.GetCount(), 3u);
  EXPECT_EQ(q.GetJob(0).instances.count, 2u);
}

TEST(RenderJobQueueTest, The513thPairGrowsTheTable) {
  tRenderJobQueue q;
  tMaterial m;
  EXPECT_EQ(q.GetSlotCount(), 1024u);
  for (uintptr_t i = 1; i <= 512; ++i) q.Add(FakeGeometry(i), &m, At(0), false);
  EXPECT_EQ(q.GetSlotCount(), 1024u);
  q.Add(FakeGeometry(513), &m, At(0), false);
  EXPECT_EQ(q.GetSlotCount(), 2048u);
  // Every earlier pair is still found: adding it again makes no new job.
  for (uintptr_t i = 1; i <= 513; ++i) q.Add(FakeGeometry(i), &m, At(1), false);
  EXPECT_EQ(q.GetCount(), 513u);
  for (tU32 i = 0; i < q.GetCount(); ++i) EXPECT_EQ(q.GetJob(i).instances.count, 2u);
}

TEST(RenderJobQueueTest, ClearKeepsTheRecords) {
  tRenderJobQueue q;
  tMaterial m;
  for (uintptr_t i = 1; i <= 5; ++i) q.Add(FakeGeometry(i), &m, At(0), false);
  q.Clear();
  EXPECT_EQ(q.GetCount(), 0u);
  q.Add(FakeGeometry(9), &m, At(0), false);
  q.Add(FakeGeometry(1), &m, At(0), false);
  EXPECT_EQ(q.GetCount(), 2u);
  EXPECT_EQ(q.GetRecordCount(), 5u);  // reused, not made anew
  EXPECT_EQ(q.GetJob(1).instances.count, 1u);
}

TEST(RenderJobQueueTest, SortIsAscendingAndStable) {
  tRenderJobQueue q;
  tMaterial pass1, blended, opaque0, opaque1;
  pass1.renderPass = 1;
  blended.blendWord = tBlend_Add;
  // Four pairs per material, added interleaved.
  std::vector<tMaterial*> order = {&pass1, &blended, &opaque0, &opaque1};
  uintptr_t g = 1;
  for (int round = 0; round < 4; ++round)
    for (tMaterial* m : order) q.Add(FakeGeometry(g++), m, At(0), false);
  q.Sort();
  ASSERT_EQ(q.GetCount(), 16u);
  for (tU32 i = 1; i < q.GetCount(); ++i) {
    const tU32 k0 = q.GetJob(i - 1).material->GetSortKey(), k1 = q.GetJob(i).material->GetSortKey();
    EXPECT_LE(k0, k1) << i;
    // Equal keys (the two opaque materials share theirs) keep the order of first adding.
    if (k0 == k1) {
      EXPECT_LT(q.GetJob(i - 1).geometry, q.GetJob(i).geometry) << i;
    }
  }
  EXPECT_EQ(q.GetJob(15).material, &pass1);
  EXPECT_EQ(q.GetJob(8).material, &blended);
}

TEST(RenderJobQueueTest, PassFilters) {
  tMaterial opaqueLit, blendedUnlit;
  blendedUnlit.blendWord = tBlend_Alpha;
  blendedUnlit.lighted = false;
  tRenderJob a;
  a.geometry = FakeGeometry(1);
  a.material = &opaqueLit;
  a.castsShadows = true;
  tRenderJob b;
  b.geometry = FakeGeometry(2);
  b.material = &blendedUnlit;
  b.castsShadows = false;
  struct Case {
    tU32 flags;
    bool a, b;
  } const cases[] = {
      {0, false, false},   {tPass_All, true, true}, {0x3E, true, false}, {0x3D, false, true},
      {0x1E, true, false}, {0x2F, false, true},     {0x37, true, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(tRenderJobQueue::Admits(a, k.flags), k.a) << k.flags;
    EXPECT_EQ(tRenderJobQueue::Admits(b, k.flags), k.b) << k.flags;
  }
}

}  // namespace
