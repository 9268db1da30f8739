// Geometry records, the shared geometry buffers with their rings, loading and drawing with the
// statistics of each draw.

#include "engine/geometry_dx11.hpp"

#include <cstring>

#include "system/log.hpp"

namespace {

// Keeps vertices and indices in large shared buffers, addressed by fixed list position, and draws
// ranges of them. A load runs from BeginLoadGeometry, which picks buffers and hands out write
// pointers, to EndLoadGeometry, which commits the data and advances each buffer's writeOffset.
// Static data passes through two staging arrays shared by all geometries, so one load must end
// before the next begins. DrawGeometry refills dynamic geometry through its callback, updates the
// statistics, then binds and draws, splitting what exceeds the instance ring or 16-bit quad
// indices.
enum : tU32 {
  kBufDynamicVertices = 0,
  kBufDynamicIndices16 = 1,
  kBufDynamicIndices32 = 2,
  kBufQuadIndices = 3,
  kBufInstances = 4,
  kBufFirstStatic = 5,
};

tU32 LayoutVertexSize(tU32 layout) { return layout == 0 ? 52 : 20; }

// Triangles and lines one instance of the geometry counts, from its vertex count.
void PrimitiveCounts(const tGeometryDx11* g, tU32& triangles, tU32& lines) {
  // Integer division drops an incomplete primitive: 10 vertices make 3 listed triangles, 2 quads
  // (4 triangles) or 5 listed lines.
  tU32 v = g->vertexCount;
  triangles = lines = 0;
  switch (g->primitiveType) {
    case tPrim_TriangleList:
      triangles = v / 3;
      break;
    case tPrim_QuadList:
      triangles = v / 4 * 2;
      break;
    case tPrim_LineList:
      lines = v / 2;
      break;
    case tPrim_TriangleStrip:
      // The counts are unsigned, so without the test a single vertex would give 4294967295
      // triangles.
      triangles = v >= 2 ? v - 2 : 0;
      break;
    case tPrim_LineStrip:
      lines = v >= 1 ? v - 1 : 0;
      break;
  }
}

tGpu::tTopology Topology(tI32 primitiveType) {
  switch (primitiveType) {
    case tPrim_LineList:
      return tGpu::kTopologyLineList;
    case tPrim_TriangleStrip:
      return tGpu::kTopologyTriangleStrip;
    case tPrim_LineStrip:
      return tGpu::kTopologyLineStrip;
    default:
      return tGpu::kTopologyTriangleList;  // triangle and quad lists
  }
}

// Bytes of count elements of size bytes; a request beyond 4 GiB cannot be honoured.
tU32 ByteSize(tU32 count, tU32 size) {
  // Multiplied in 64 bits, since 100,000,000 vertices of 52 bytes would wrap to 905,032,704 in 32
  // bits and pass the test.
  tU64 bytes = tU64(count) * size;
  if (bytes > 0xFFFFFFFFull) {
    tShowError("Geometry load larger than 4 GB");
    tExit();
  }
  return tU32(bytes);
}

}  // namespace

// ---- shared buffers -------------------------------------------------------------------------

tGeometryBufferDx11* tGraphicsDx11::NewGeometryBuffer(bool vertex, tU32 size, bool dynamic,
                                                      const void* init) {
  tGeometryBufferDx11* b = new tGeometryBufferDx11();
  b->vertex = vertex;
  b->size = size;
  b->writeOffset = 0;
  b->dynamic = dynamic;
  tGpu::tBufferDesc desc;
  memset(&desc, 0, sizeof desc);
  desc.byteWidth = size;
  desc.usage = dynamic ? tGpu::kUsageDynamic : tGpu::kUsageDefault;
  desc.bindFlags = vertex ? tGpu::kBindVertexBuffer : tGpu::kBindIndexBuffer;
  desc.cpuAccess = dynamic ? tGpu::kCpuWrite : 0;
  tGPU_CHECK(m_device->CreateBuffer(desc, init, &b->buffer));
  // Counted here for shared and own buffers alike. The caller decides who owns the result: the
  // shared list or one geometry's record.
  m_stats[tStat_GeometryBuffers]++;
  m_stats[tStat_GeometryMemory] += size;
  return b;
}

void tGraphicsDx11::CreateGeometryBuffers() {
  // The order of the appends must match the kBuf positions above, because later code finds these
  // buffers by index alone.
  m_geometryBuffers.Append(NewGeometryBuffer(true, tGEOMETRY_DYNAMIC_VERTEX_BYTES, true, nullptr));
  m_geometryBuffers.Append(
      NewGeometryBuffer(false, tGEOMETRY_DYNAMIC_INDEX16_BYTES, true, nullptr));
  m_geometryBuffers.Append(
      NewGeometryBuffer(false, tGEOMETRY_DYNAMIC_INDEX32_BYTES, true, nullptr));
  // Quad q uses vertices 4q .. 4q + 3 (taken modulo 65536 past quad 16383: draws never reach
  // there, they start a new base vertex every 16384 quads instead).
  tArray<tU16> quads;
  quads.Resize(tGEOMETRY_QUAD_COUNT * 6);
  for (tU32 q = 0; q < tGEOMETRY_QUAD_COUNT; ++q) {
    tU16 b = tU16(4 * q);
    // Two triangles share the diagonal from the first to the third vertex: quad 3 becomes 12, 13,
    // 14 and 12, 14, 15.
    tU16* idx = quads.Data() + q * 6;
    idx[0] = b;
    idx[1] = tU16(b + 1);
    idx[2] = tU16(b + 2);
    idx[3] = b;
    idx[4] = tU16(b + 2);
    idx[5] = tU16(b + 3);
  }
  m_geometryBuffers.Append(NewGeometryBuffer(false, quads.count * 2, false, quads.Data()));
  m_geometryBuffers.Append(NewGeometryBuffer(true, tGEOMETRY_INSTANCE_BYTES, true, nullptr));
}

static void DeleteGeometryBuffer(tGeometryBufferDx11*& b) {
  if (!b) return;
  if (b->buffer) b->buffer->Release();
  delete b;
  b = nullptr;
}

void tGraphicsDx11::ReleaseGeometry() {
  // vertexBuffer and indexBuffer only refer to a shared or an own buffer, so they are not freed
  // through the record; that would release a buffer twice.
  for (tGeometryDx11* g : m_geometries) {
    DeleteGeometryBuffer(g->ownVertexBuffer);
    DeleteGeometryBuffer(g->ownIndexBuffer);
    delete g;
  }
  m_geometries.Clear();
  for (tGeometryBufferDx11*& b : m_geometryBuffers) DeleteGeometryBuffer(b);
  m_geometryBuffers.Clear();
}

// Returns the write position but does not advance it: the caller unmaps, uses writeOffset as the
// start of its data, then adds the bytes written. bytes must not exceed the buffer's size.
void* tGraphicsDx11::MapRing(tGeometryBufferDx11* b, tU32 bytes) {
  tGpu::tMapType type = tGpu::kMapWriteNoOverwrite;
  // The comparison is strict, so a request that would exactly fill the buffer wraps too: in a ring
  // of 100 bytes at offset 60, 39 bytes stay and 40 start over at 0.
  if (!(b->writeOffset + tU64(bytes) < b->size)) {
    // Wrapped: a fresh buffer, so the draws still reading the old contents need no wait.
    b->writeOffset = 0;
    type = tGpu::kMapWriteDiscard;
  }
  tGpu::tMapped mapped;
  tGPU_CHECK(m_context->Map(b->buffer, 0, type, &mapped));
  return static_cast<tU8*>(mapped.data) + b->writeOffset;
}

// ---- records --------------------------------------------------------------------------------

tGeometryDx11* tGraphicsDx11::AddGeometry(tU32 flags, tU32 vertexLayout, tI32 primitiveType,
                                          tGeometryFillCallback fill, void* user) {
  tGeometryDx11* g = new tGeometryDx11();
  // Zero counts make DrawGeometry skip the record until a load completes, and null own buffers
  // tell OwnRing that there is nothing to reuse.
  memset(static_cast<void*>(g), 0, sizeof *g);
  g->indexed = (flags & (tGeometry_Indexed16 | tGeometry_Indexed32)) != 0;
  g->dynamic = (flags & tGeometry_Dynamic) != 0;
  g->primitiveType = primitiveType;
  g->vertexLayout = vertexLayout;
  g->vertexSize = LayoutVertexSize(vertexLayout);
  // 32-bit wins when both index flags are given; geometry without indices gets 2 as well.
  g->indexSize = (flags & tGeometry_Indexed32) ? 4 : 2;
  g->fillCallback = fill;
  g->userData = user;
  m_geometries.Append(g);
  m_stats[tStat_Geometries]++;
  return g;
}

void tGraphicsDx11::RemoveGeometry(tGeometryDx11*& geometry) {
  // A null pointer or one not in the list is ignored, leaving the statistics untouched.
  tI32 index = geometry ? m_geometries.Find(geometry) : -1;
  if (index < 0) return;
  // Only the own buffers are given back. A range in a shared static buffer stays used up, as
  // writeOffset never moves back there.
  for (tGeometryBufferDx11** own : {&geometry->ownVertexBuffer, &geometry->ownIndexBuffer}) {
    if (!*own) continue;
    m_stats[tStat_GeometryBuffers]--;
    m_stats[tStat_GeometryMemory] -= (*own)->size;
    DeleteGeometryBuffer(*own);
  }
  delete geometry;
  m_geometries.RemoveAt(tU32(index));
  geometry = nullptr;
  m_stats[tStat_Geometries]--;
}

// ---- loading --------------------------------------------------------------------------------

tGeometryBufferDx11* tGraphicsDx11::OwnRing(tGeometryBufferDx11*& own, bool vertex, tU32 bytes) {
  // Grows but never shrinks: after a 40 MiB load, one of 35 MiB reuses the same buffer.
  if (own && own->size >= bytes) return own;
  if (own) {
    m_stats[tStat_GeometryBuffers]--;
    m_stats[tStat_GeometryMemory] -= own->size;
    DeleteGeometryBuffer(own);
  }
  // Sized to exactly this load, so MapRing's strict test discards the old contents on this load.
  own = NewGeometryBuffer(vertex, bytes, true, nullptr);
  return own;
}

void tGraphicsDx11::BeginLoadGeometry(tGeometryDx11* g, tU32 vertices, void** v, tU32 indices,
                                      void** i) {
  tU32 vb = ByteSize(vertices, g->vertexSize);
  tU32 ib = ByteSize(indices, g->indexSize);
  g->reservedVertices = vertices;
  g->reservedIndices = indices;
  // EndLoadGeometry adds to these counts, so they must start from zero; until then the geometry
  // counts as empty.
  g->vertexCount = 0;
  g->indexCount = 0;
  if (i) *i = nullptr;
  if (g->dynamic) {
    tGeometryBufferDx11* ring = m_geometryBuffers[kBufDynamicVertices];
    // Larger than the whole ring: one load must never write past its buffer.
    if (vb > ring->size) ring = OwnRing(g->ownVertexBuffer, true, vb);
    // Chosen anew at each load: once the data fits again, the geometry returns to the shared ring
    // and its own buffer waits unused.
    g->vertexBuffer = ring;
    *v = MapRing(ring, vb);
    g->indexBuffer = nullptr;
    if (g->indexed) {
      ring = m_geometryBuffers[g->indexSize == 4 ? kBufDynamicIndices32 : kBufDynamicIndices16];
      if (ib > ring->size) ring = OwnRing(g->ownIndexBuffer, false, ib);
      g->indexBuffer = ring;
      void* mapped = MapRing(ring, ib);
      if (i) *i = mapped;
    }
  } else {
    g->vertexBuffer = nullptr;
    g->indexBuffer = nullptr;
    // First fit, with vertices and indices searched independently. Nothing is reserved here:
    // writeOffset moves only in EndLoadGeometry, so a second static load begun before that would
    // be given the same range.
    for (tU32 k = kBufFirstStatic; k < m_geometryBuffers.count; ++k) {
      tGeometryBufferDx11* b = m_geometryBuffers[k];
      if (!g->vertexBuffer && b->vertex && b->writeOffset + tU64(vb) < b->size) g->vertexBuffer = b;
      if (!g->indexBuffer && !b->vertex && b->writeOffset + tU64(ib) < b->size) g->indexBuffer = b;
    }
    if (!g->vertexBuffer) {
      g->vertexBuffer = NewGeometryBuffer(
          true, vb > tGEOMETRY_STATIC_VERTEX_BYTES ? vb : tGEOMETRY_STATIC_VERTEX_BYTES, false,
          nullptr);
      m_geometryBuffers.Append(g->vertexBuffer);
    }
    // Chosen for geometry without indices too, like every static load.
    if (!g->indexBuffer) {
      g->indexBuffer = NewGeometryBuffer(
          false, ib > tGEOMETRY_STATIC_INDEX_BYTES ? ib : tGEOMETRY_STATIC_INDEX_BYTES, false,
          nullptr);
      m_geometryBuffers.Append(g->indexBuffer);
    }
    // The caller writes to these arrays, not to the GPU buffer; resizing them for another load
    // would invalidate pointers still in use.
    m_stagingVertices.Resize(vb);
    m_stagingIndices.Resize(ib);
    *v = m_stagingVertices.Data();
    if (i) *i = m_stagingIndices.Data();
  }
  // Read only after MapRing, which may have reset writeOffset to 0.
  g->vertexOffset = g->vertexBuffer->writeOffset;
  g->indexOffset = g->indexBuffer ? g->indexBuffer->writeOffset : 0;
}

void tGraphicsDx11::EndLoadGeometry(tGeometryDx11* g, tI32 vertices) {
  // A negative count means that all the reserved vertices were written.
  tU32 n = vertices < 0 ? g->reservedVertices : tU32(vertices);
  if (n > g->reservedVertices) n = g->reservedVertices;  // never past what was reserved
  g->vertexCount += n;
  // The index count is not shortened along with the vertices: every reserved index is drawn, so
  // the caller must fill them all.
  g->indexCount += g->reservedIndices;
  if (g->indexed) {
    tGeometryBufferDx11* b = g->indexBuffer;
    tU32 bytes = g->indexSize * g->indexCount;
    if (g->dynamic) {
      m_context->Unmap(b->buffer, 0);
    } else if (bytes) {
      // For a buffer the box is a byte range along x, with height and depth of 1. It starts at the
      // append position, so the advance below must come after the copy.
      tGpu::tBox box = {b->writeOffset, 0, 0, b->writeOffset + bytes, 1, 1};
      m_context->UpdateSubresource(b->buffer, 0, &box, m_stagingIndices.Data(), 0);
    }
    b->writeOffset += bytes;
  }
  tGeometryBufferDx11* b = g->vertexBuffer;
  tU32 bytes = g->vertexSize * g->vertexCount;
  if (g->dynamic) {
    m_context->Unmap(b->buffer, 0);
  } else if (bytes) {
    tGpu::tBox box = {b->writeOffset, 0, 0, b->writeOffset + bytes, 1, 1};
    m_context->UpdateSubresource(b->buffer, 0, &box, m_stagingVertices.Data(), 0);
  }
  // Only committed bytes are consumed: reserving 1000 vertices of 52 bytes and ending with 600
  // advances by 31200, not 52000.
  b->writeOffset += bytes;
}

// ---- drawing --------------------------------------------------------------------------------

void tGraphicsDx11::DrawGeometry(tGeometryDx11* g, const void* instances, tU32 count) {
  if (!g) return;
  // Runs before the count test because the callback's load sets vertexCount.
  if (g->dynamic && g->fillCallback) g->fillCallback(g, g->userData);
  if (g->vertexCount == 0) return;
  if (!instances) count = 0;
  tU32 triangles, lines;
  PrimitiveCounts(g, triangles, lines);
  // A draw without instances counts once. 300 listed vertices with 10 instances add 1000 triangles
  // and 3000 vertices but one batch, even if the draw is split below.
  tU32 k = count ? count : 1;
  m_stats[tStat_Batches]++;
  m_stats[tStat_Instances] += count;
  m_stats[tStat_Triangles] += triangles * k;
  m_stats[tStat_Lines] += lines * k;
  m_stats[tStat_Vertices] += g->vertexCount * k;

  ApplyRenderState();
  m_context->SetTopology(Topology(g->primitiveType));
  m_context->SetInputLayout(GetInputLayout(g->vertexLayout));
  tGpu::tBuffer* vb = g->vertexBuffer->buffer;
  // Binding at the geometry's byte offset makes its first vertex number 0, so its indices are
  // relative to its own range.
  tU32 stride = g->vertexSize, offset = g->vertexOffset;
  m_context->SetVertexBuffers(0, 1, &vb, &stride, &offset);
  if (count == 0) {
    DrawGeometryRange(g, 0);
    return;
  }
  // The instance ring holds 65536 matrices: larger counts go in several draws of that many.
  tGeometryBufferDx11* ring = m_geometryBuffers[kBufInstances];
  const tU8* source = static_cast<const tU8*>(instances);
  // 150000 instances become draws of 65536, 65536 and 18928. A full piece equals the ring's size,
  // so MapRing gives it a fresh buffer.
  for (tU32 first = 0; first < count; first += tGEOMETRY_INSTANCES_PER_DRAW) {
    tU32 n = count - first < tGEOMETRY_INSTANCES_PER_DRAW ? count - first
                                                          : tU32(tGEOMETRY_INSTANCES_PER_DRAW);
    tU32 bytes = n * tGEOMETRY_INSTANCE_SIZE;
    void* dst = MapRing(ring, bytes);
    memcpy(dst, source + tU64(first) * tGEOMETRY_INSTANCE_SIZE, bytes);
    m_context->Unmap(ring->buffer, 0);
    tGpu::tBuffer* ib = ring->buffer;
    // Taken between MapRing and the advance, when writeOffset still points at this piece. Slot 1
    // is bound again for each piece; slot 0 keeps the vertices.
    tU32 instanceStride = tGEOMETRY_INSTANCE_SIZE, instanceOffset = ring->writeOffset;
    m_context->SetVertexBuffers(1, 1, &ib, &instanceStride, &instanceOffset);
    ring->writeOffset += bytes;
    DrawGeometryRange(g, n);
  }
}

// Expects DrawGeometry to have set the state, topology, layout and vertex buffers. Zero instances
// selects the plain draw calls.
void tGraphicsDx11::DrawGeometryRange(tGeometryDx11* g, tU32 instances) {
  if (g->primitiveType == tPrim_QuadList) {
    // 16-bit quad indices reach 65536 vertices: every 16384 quads start at a new base vertex,
    // so each quad keeps vertices of its own.
    m_context->SetIndexBuffer(m_geometryBuffers[kBufQuadIndices]->buffer, 2, 0);
    tU32 quads = g->vertexCount / 4;
    for (tU32 first = 0; first < quads; first += tGEOMETRY_QUADS_PER_DRAW) {
      tU32 n =
          quads - first < tGEOMETRY_QUADS_PER_DRAW ? quads - first : tU32(tGEOMETRY_QUADS_PER_DRAW);
      // The GPU adds the base vertex to each index: 20000 quads draw as 16384 from vertex 0, then
      // 3616 from vertex 65536.
      tI32 base = tI32(first * 4);
      if (instances)
        m_context->DrawIndexedInstanced(n * 6, instances, 0, base, 0);
      else
        m_context->DrawIndexed(n * 6, 0, base);
    }
  } else if (g->indexed) {
    m_context->SetIndexBuffer(g->indexBuffer->buffer, g->indexSize, g->indexOffset);
    if (instances)
      m_context->DrawIndexedInstanced(g->indexCount, instances, 0, 0, 0);
    else
      m_context->DrawIndexed(g->indexCount, 0, 0);
  } else {
    m_context->SetIndexBuffer(nullptr, 2, 0);
    if (instances)
      m_context->DrawInstanced(g->vertexCount, instances, 0, 0);
    else
      m_context->Draw(g->vertexCount, 0);
  }
}
