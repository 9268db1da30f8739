// Geometry on llvmpipe, headless: the counts each draw adds to the statistics, the rings and
// their wrap, static appends, loads too large for a shared buffer, instance draws beyond the
// instance ring, and removal.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/geometry_dx11.hpp"

namespace {

// Runs geometry loads and draws inside one open frame and checks the bookkeeping around them:
// buffer choice, offsets, counts and statistics. A test adds a geometry, fills it through a paired
// BeginLoadGeometry and EndLoadGeometry, and draws it; the statistics are compared as differences,
// since they accumulate across draws. Shared buffers are reached by position: 0 is the dynamic
// vertex ring, 1 and 2 take dynamic 16-bit and 32-bit indices, and 4 holds instance matrices. Each
// test gets a new g_graphics, so its rings and counters owe nothing to an earlier test. Few tests
// look at buffer contents, and these go through ReadBack.
class GeometryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_graphics = new tGraphicsDx11();
    g_graphics->OpenWindow(64, 64, tWindow_Headless, 0);
    g_graphics->BeginFrame();
  }
  void TearDown() override {
    g_graphics->EndFrame();
    delete g_graphics;
    g_graphics = nullptr;
  }
  tU32 Stat(tU32 i) const { return g_graphics->GetStatistics()[i]; }
  tGeometryBufferDx11* Shared(tU32 i) const { return g_graphics->GetGeometryBuffers()[i]; }

  // Loads n zeroed vertices (and indices) into g.
  void Load(tGeometryDx11* g, tU32 n, tU32 indices = 0, tI32 written = -1) {
    // Both pointers start null, and the memsets below run only for a count above zero, because
    // memset must not be given a null pointer even for zero bytes.
    void *v = nullptr, *i = nullptr;
    g_graphics->BeginLoadGeometry(g, n, &v, indices, &i);
    if (n) memset(v, 0, size_t(n) * g->vertexSize);
    if (indices) memset(i, 0, size_t(indices) * g->indexSize);
    // The default of -1 commits the whole reservation; other values state how many vertices were
    // written.
    g_graphics->EndLoadGeometry(g, written);
  }
  // Statistics a draw adds: batches, instances, triangles, vertices, lines.
  std::vector<tU32> DrawDelta(tGeometryDx11* g, const void* instances, tU32 count) {
    // The order here is the order of the expected lists in the tests, so the two must change
    // together.
    const tU32 ids[] = {tStat_Batches, tStat_Instances, tStat_Triangles, tStat_Vertices,
                        tStat_Lines};
    // Counts are saved before the draw and subtracted after it, which keeps earlier draws of the
    // same frame out of the result.
    std::vector<tU32> before;
    for (tU32 id : ids) before.push_back(Stat(id));
    g_graphics->DrawGeometry(g, instances, count);
    std::vector<tU32> d;
    for (tU32 k = 0; k < 5; ++k) d.push_back(Stat(ids[k]) - before[k]);
    return d;
  }
};

TEST_F(GeometryTest, SharedBuffersAreCreatedWithTheWindow) {
  const tArray<tGeometryBufferDx11*>& b = g_graphics->GetGeometryBuffers();
  ASSERT_EQ(b.count, 5u);
  // In creation order, which is also the order Shared() relies on. The last entry's 4,194,304
  // bytes hold 65,536 instance matrices of 64 bytes.
  const struct {
    bool vertex;
    tU32 size;
  } expected[] = {
      {true, 33554432}, {false, 8388608}, {false, 16777216}, {false, 393216}, {true, 4194304}};
  tU32 sum = 0;
  for (tU32 i = 0; i < 5; ++i) {
    EXPECT_EQ(b[i]->vertex, expected[i].vertex) << i;
    EXPECT_EQ(b[i]->size, expected[i].size) << i;
    sum += expected[i].size;
  }
  EXPECT_EQ(Stat(tStat_GeometryBuffers), 5u);
  // Equality with the plain sum, 63,307,776 bytes, also shows that no static buffer exists before
  // the first static load.
  EXPECT_EQ(Stat(tStat_GeometryMemory), sum);
}

TEST_F(GeometryTest, DrawsCountTheirPrimitives) {
  // Incomplete primitives are dropped from the primitive count but their vertices still count: 7
  // vertices of a triangle list give 2 triangles and 7 vertices. Instances multiply both: 5
  // line-list vertices drawn twice give 2 x 2 lines and 10 vertices. Without matrices the instance
  // count stays 0.
  const struct {
    tI32 type;
    tU32 vertices, instances;
    std::vector<tU32> delta;  // batches, instances, triangles, vertices, lines
  } cases[] = {
      {tPrim_QuadList, 8, 0, {1, 0, 4, 8, 0}},     {tPrim_QuadList, 8, 3, {1, 3, 12, 24, 0}},
      {tPrim_LineStrip, 5, 0, {1, 0, 0, 5, 4}},    {tPrim_TriangleStrip, 5, 0, {1, 0, 3, 5, 0}},
      {tPrim_TriangleList, 7, 0, {1, 0, 2, 7, 0}}, {tPrim_LineList, 5, 2, {1, 2, 0, 10, 4}},
      {tPrim_TriangleList, 0, 0, {0, 0, 0, 0, 0}},  // nothing loaded: nothing drawn or counted
  };
  // Three matrices, enough for the largest instance count in the table.
  std::vector<float> matrices(3 * 16, 0.0f);
  for (const auto& c : cases) {
    tGeometryDx11* g = g_graphics->AddGeometry(1, 1, c.type, nullptr, nullptr);
    Load(g, c.vertices);
    EXPECT_EQ(DrawDelta(g, c.instances ? matrices.data() : nullptr, c.instances), c.delta)
        << "type " << c.type << ", " << c.vertices << " vertices";
  }
}

TEST_F(GeometryTest, IndexedGeometryCountsByVerticesAndKeepsItsIndexRange) {
  tGeometryDx11* g = g_graphics->AddGeometry(tGeometry_Dynamic | tGeometry_Indexed32, 0,
                                             tPrim_TriangleList, nullptr, nullptr);
  // Layout 0 has 52-byte vertices; layout 1, used by most tests here, has 20-byte ones. The byte
  // offsets below follow from these sizes.
  EXPECT_EQ(g->indexSize, 4u);
  EXPECT_EQ(g->vertexSize, 52u);
  Load(g, 4, 6);
  EXPECT_EQ(g->indexBuffer, Shared(2));
  EXPECT_EQ(g->indexCount, 6u);
  EXPECT_EQ(Shared(2)->writeOffset, g->indexOffset + 24);
  // One triangle, from 4 vertices / 3, although the 6 indices describe two.
  EXPECT_EQ(DrawDelta(g, nullptr, 0), (std::vector<tU32>{1, 0, 1, 4, 0}));
  tGeometryDx11* h = g_graphics->AddGeometry(tGeometry_Dynamic | tGeometry_Indexed16, 1,
                                             tPrim_TriangleList, nullptr, nullptr);
  Load(h, 3, 3);
  EXPECT_EQ(h->indexBuffer, Shared(1));
  // Three 16-bit indices take 6 bytes, with no padding added behind them.
  EXPECT_EQ(Shared(1)->writeOffset, h->indexOffset + 6);
}

TEST_F(GeometryTest, EndLoadTakesTheWrittenCountWithinTheReservation) {
  tGeometryDx11* g =
      g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_TriangleList, nullptr, nullptr);
  tGeometryBufferDx11* ring = Shared(0);
  // Offsets are compared relative to this position, so the test does not depend on where the ring
  // starts.
  tU32 start = ring->writeOffset;
  Load(g, 30);
  EXPECT_EQ(g->vertexCount, 30u);  // -1: the reserved count
  EXPECT_EQ(ring->writeOffset, start + 30 * 20);
  // Reserves 600 bytes but commits 12 vertices, so the next load may begin only 240 bytes further
  // on.
  Load(g, 30, 0, 12);
  EXPECT_EQ(g->vertexOffset, start + 600);
  EXPECT_EQ(g->vertexCount, 12u);
  EXPECT_EQ(ring->writeOffset, start + 600 + 12 * 20);  // advanced by what was written
  Load(g, 30, 0, 1000);
  EXPECT_EQ(g->vertexCount, 30u);  // never more than reserved
}

TEST_F(GeometryTest, RingWrapsToTheStartWhenALoadDoesNotFit) {
  tGeometryDx11* g =
      g_graphics->AddGeometry(tGeometry_Dynamic, 0, tPrim_TriangleList, nullptr, nullptr);
  const tU32 n = 300000;  // 15.6 MB of 52-byte vertices
  // Two loads take 31,200,000 of the ring's 33,554,432 bytes; a third would end at 46,800,000.
  Load(g, n);
  tU32 first = g->vertexOffset;
  Load(g, n);
  EXPECT_EQ(g->vertexOffset, first + n * 52);
  Load(g, n);  // does not fit behind the second: wraps
  EXPECT_EQ(g->vertexOffset, 0u);
  EXPECT_EQ(Shared(0)->writeOffset, n * 52);
}

// Bytes of a GPU buffer, through a staging copy.
std::vector<tU8> ReadBack(tGpu::tBuffer* buffer) {
  // Starting from the source's own description keeps the size equal, which a whole-resource copy
  // needs. Only usage, binding and access change, as a staging buffer is never bound to the
  // pipeline.
  tGpu::tBufferDesc d = buffer->Desc();
  d.usage = tGpu::kUsageStaging;
  d.bindFlags = 0;
  d.cpuAccess = tGpu::kCpuRead;
  d.miscFlags = 0;
  tGpu::tBuffer* staging = nullptr;
  EXPECT_EQ(g_graphics->GetDevice()->CreateBuffer(d, nullptr, &staging), tGpu::kOk);
  // An empty result lets the caller's size check fail instead of mapping a null buffer.
  if (!staging) return {};
  tGpu::tContext* ctx = g_graphics->GetContext();
  ctx->CopyResource(staging, buffer);
  tGpu::tMapped m;
  EXPECT_EQ(ctx->Map(staging, 0, tGpu::kMapRead, &m), tGpu::kOk);
  // The bytes are copied out here because the mapped pointer is valid only until Unmap.
  std::vector<tU8> bytes(static_cast<const tU8*>(m.data),
                         static_cast<const tU8*>(m.data) + d.byteWidth);
  ctx->Unmap(staging, 0);
  staging->Release();
  return bytes;
}

TEST_F(GeometryTest, RingKeepsEarlierLoadsUntilItWraps) {
  tGeometryDx11* g =
      g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_TriangleList, nullptr, nullptr);
  // Each load gets its own byte value, so the bytes found at an offset tell which load wrote them.
  auto fill = [&](tU32 n, tU8 value) {
    void *v, *i;
    g_graphics->BeginLoadGeometry(g, n, &v, 0, &i);
    memset(v, value, n * 20);
    g_graphics->EndLoadGeometry(g, -1);
    return g->vertexOffset;
  };
  const tU32 big = 1000000;  // 20 MB: two of them do not fit
  tU32 a = fill(100, 0xA1);
  tU32 b = fill(100, 0xB2);
  std::vector<tU8> bytes = ReadBack(Shared(0)->buffer);
  ASSERT_EQ(bytes.size(), 33554432u);
  EXPECT_EQ(bytes[a], 0xA1);  // the no-overwrite map kept the first load
  // 100 vertices of 20 bytes end at byte 1999 of the load, so first and last byte are both
  // checked.
  EXPECT_EQ(bytes[a + 1999], 0xA1);
  EXPECT_EQ(bytes[b], 0xB2);
  EXPECT_EQ(bytes[b + 1999], 0xB2);
  // Moves the write position past 20,000,000, so that the second big load cannot fit behind it.
  fill(big, 0xC3);
  tU32 d = fill(big, 0xD4);
  EXPECT_EQ(d, 0u);  // wrapped with a discard
  bytes = ReadBack(Shared(0)->buffer);
  EXPECT_EQ(bytes[0], 0xD4);
  EXPECT_EQ(bytes[big * 20 - 1], 0xD4);
}

TEST_F(GeometryTest, FillCallbackRunsBeforeEachDraw) {
  // The callback is a plain function pointer, so its state travels through the user pointer given
  // to AddGeometry.
  struct Fill {
    tU32 calls = 0;
    tU32 vertices = 0;
    static void Run(tGeometryDx11* g, void* user) {
      Fill* f = static_cast<Fill*>(user);
      f->calls++;
      void *v, *i;
      g_graphics->BeginLoadGeometry(g, f->vertices, &v, 0, &i);
      if (f->vertices) memset(v, 0, f->vertices * 20);
      g_graphics->EndLoadGeometry(g, -1);
    }
  } fill;
  tGeometryDx11* g =
      g_graphics->AddGeometry(tGeometry_Dynamic, 1, tPrim_QuadList, &Fill::Run, &fill);
  // The callback has to run first, since only its load tells the draw that there is nothing to do.
  EXPECT_EQ(DrawDelta(g, nullptr, 0)[0], 0u);  // loads nothing: skipped
  EXPECT_EQ(fill.calls, 1u);
  fill.vertices = 40;
  // 40 vertices make 10 quads, drawn as 20 triangles.
  EXPECT_EQ(DrawDelta(g, nullptr, 0), (std::vector<tU32>{1, 0, 20, 40, 0}));
  EXPECT_EQ(fill.calls, 2u);
  // A static geometry's callback is not called.
  tGeometryDx11* s = g_graphics->AddGeometry(1, 1, tPrim_QuadList, &Fill::Run, &fill);
  Load(s, 4);
  g_graphics->DrawGeometry(s, nullptr, 0);
  EXPECT_EQ(fill.calls, 2u);
}

TEST_F(GeometryTest, StaticLoadsAppendAndGrowNewBuffers) {
  tGeometryDx11* a = g_graphics->AddGeometry(1, 0, tPrim_TriangleList, nullptr, nullptr);
  tGeometryDx11* b = g_graphics->AddGeometry(1, 0, tPrim_TriangleList, nullptr, nullptr);
  Load(a, 3);
  // Five shared buffers plus two new ones; the index buffer appears although this load has no
  // indices.
  ASSERT_EQ(g_graphics->GetGeometryBuffers().count, 7u);  // a vertex and an index buffer
  EXPECT_EQ(a->vertexBuffer, g_graphics->GetGeometryBuffers()[5]);
  EXPECT_EQ(a->vertexBuffer->size, 33554432u);
  Load(b, 3);
  EXPECT_EQ(b->vertexBuffer, a->vertexBuffer);
  // b begins right behind a's three vertices, at byte 156.
  EXPECT_EQ(b->vertexOffset, 3u * 52u);
  tU32 memory = Stat(tStat_GeometryMemory);
  // Larger than a default static buffer: a buffer of exactly its size.
  tGeometryDx11* big = g_graphics->AddGeometry(1, 1, tPrim_TriangleList, nullptr, nullptr);
  Load(big, 2000000);  // 40 MB
  EXPECT_EQ(big->vertexBuffer->size, 40000000u);
  EXPECT_EQ(big->vertexOffset, 0u);
  // Grows by the vertex buffer alone: a load without indices needs no second index buffer here.
  EXPECT_EQ(Stat(tStat_GeometryMemory), memory + 40000000u);
  EXPECT_EQ(DrawDelta(big, nullptr, 0)[2], 2000000u / 3u);
}

TEST_F(GeometryTest, DynamicLoadLargerThanTheRingGetsABufferOfItsOwn) {
  tGeometryDx11* g = g_graphics->AddGeometry(tGeometry_Dynamic | tGeometry_Indexed16, 0,
                                             tPrim_TriangleList, nullptr, nullptr);
  // Saved before the load, to show that an oversized load leaves the ring's position and, after
  // removal, the totals as they were.
  tU32 ringOffset = Shared(0)->writeOffset;
  tU32 buffers = Stat(tStat_GeometryBuffers), memory = Stat(tStat_GeometryMemory);
  const tU32 n = 700000;  // 36.4 MB of 52-byte vertices: more than the 32 MiB ring
  Load(g, n, 5000000);    // 10 MB of 16-bit indices: more than their 8 MiB ring
  ASSERT_NE(g->ownVertexBuffer, nullptr);
  ASSERT_NE(g->ownIndexBuffer, nullptr);
  EXPECT_EQ(g->vertexBuffer, g->ownVertexBuffer);
  // At least the requested size, as the test leaves room for rounding up.
  EXPECT_GE(g->vertexBuffer->size, n * 52);
  EXPECT_GE(g->indexBuffer->size, 10000000u);
  EXPECT_EQ(Shared(0)->writeOffset, ringOffset);  // the shared ring is untouched
  EXPECT_EQ(Stat(tStat_GeometryBuffers), buffers + 2);
  EXPECT_EQ(DrawDelta(g, nullptr, 0)[2], n / 3);
  // The next load that fits uses the ring again; the own buffer stays for later.
  Load(g, 10, 6);
  EXPECT_EQ(g->vertexBuffer, Shared(0));
  EXPECT_EQ(g->indexBuffer, Shared(1));
  g_graphics->RemoveGeometry(g);
  // Own buffers count in the statistics until their geometry is removed, even while the geometry
  // draws from the rings.
  EXPECT_EQ(Stat(tStat_GeometryBuffers), buffers);
  EXPECT_EQ(Stat(tStat_GeometryMemory), memory);
}

TEST_F(GeometryTest, InstanceDrawsBeyondTheRingAreSplit) {
  tGeometryDx11* g = g_graphics->AddGeometry(1, 1, tPrim_TriangleList, nullptr, nullptr);
  Load(g, 3);
  // 6,400,000 bytes of matrices against a ring of 4,194,304: the draw goes out as 65,536 and then
  // 34,464 instances, yet counts as one batch.
  const tU32 n = 100000;
  std::vector<float> matrices(size_t(n) * 16, 1.0f);
  EXPECT_EQ(DrawDelta(g, matrices.data(), n), (std::vector<tU32>{1, n, n, 3 * n, 0}));
  // The last part of the draw holds the last 34464 matrices.
  EXPECT_EQ(Shared(4)->writeOffset, (n - 65536) * 64);
  // Ten more matrices fit behind the 34,464, so they are appended without a wrap.
  g_graphics->DrawGeometry(g, matrices.data(), 10);
  EXPECT_EQ(Shared(4)->writeOffset, (n - 65536 + 10) * 64);
}

TEST_F(GeometryTest, RemoveDropsTheRecordButNotItsData) {
  tGeometryDx11* g = g_graphics->AddGeometry(1, 1, tPrim_TriangleList, nullptr, nullptr);
  Load(g, 3);
  tU32 geometries = Stat(tStat_Geometries), memory = Stat(tStat_GeometryMemory);
  // RemoveGeometry sets the pointer it is given to null, so the second call needs the old address
  // from a copy.
  tGeometryDx11* copy = g;
  g_graphics->RemoveGeometry(g);
  EXPECT_EQ(g, nullptr);
  EXPECT_EQ(Stat(tStat_Geometries), geometries - 1);
  // The vertices stay in the static buffer, which other geometries may share, so no memory is
  // given back.
  EXPECT_EQ(Stat(tStat_GeometryMemory), memory);
  g_graphics->RemoveGeometry(copy);  // no longer listed: nothing happens
  EXPECT_EQ(Stat(tStat_Geometries), geometries - 1);
}

}  // namespace
