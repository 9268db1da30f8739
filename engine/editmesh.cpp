// Edit mesh: construction, appends, merging, removal, fan triangulation, welding, alignment and
// the bounding box. Edges, normals, areas and sampling are in editmesh_derived.cpp.

#include "engine/editmesh.hpp"

#include <cstring>
#include <initializer_list>

#include "engine/editmesh_parts.hpp"
#include "engine/material.hpp"

tEditMesh::tEditMesh() : allTriangles(true) {}

tEditMesh::tEditMesh(const tEditMesh& other) : allTriangles(true) { *this = other; }

tEditMesh& tEditMesh::operator=(const tEditMesh& o) {
  if (this == &o) return *this;
  positions = o.positions;
  normals = o.normals;
  texCoords = o.texCoords;
  wedges = o.wedges;
  faces = o.faces;
  edges = o.edges;
  boundingBox = o.boundingBox;
  allTriangles = o.allTriangles;
  return *this;
}

void tEditMesh::Clear() {
  // The edges go too: the byte count of a mesh result counts them, so keeping them would make
  // a budget believe freed memory is still held. The box is a snapshot of the last
  // UpdateBoundingBox and stays until the next one.
  positions.Free();
  normals.Free();
  texCoords.Free();
  wedges.Free();
  faces.Free();
  edges.Free();
  allTriangles = true;
}

void tEditMesh::Reset() {
  for (tArrayBase* a : {static_cast<tArrayBase*>(&positions), static_cast<tArrayBase*>(&normals),
                        static_cast<tArrayBase*>(&texCoords), static_cast<tArrayBase*>(&wedges),
                        static_cast<tArrayBase*>(&faces), static_cast<tArrayBase*>(&edges)}) {
    a->count = 0;
    a->capacity = 0;
  }
  boundingBox.Clear();
  allTriangles = true;
}

void tEditMesh::Empty() {
  positions.Clear();
  normals.Clear();
  texCoords.Clear();
  wedges.Clear();
  faces.Clear();
  boundingBox.Clear();
  allTriangles = true;
}

void tEditMesh::Reserve(tU32 vertexCount, tU32 faceCount) {
  // tArray::Reserve(0) would also empty an array: a zero count reserves nothing instead.
  if (vertexCount) {
    positions.Reserve(vertexCount);
    normals.Reserve(vertexCount);
    texCoords.Reserve(vertexCount);
    wedges.Reserve(vertexCount);
  }
  if (faceCount) faces.Reserve(faceCount);
}

tU32 tEditMesh::GetByteSize() const {
  tU64 bytes = tU64(positions.count) * sizeof(Position) + tU64(normals.count) * sizeof(tVector3) +
               tU64(texCoords.count) * sizeof(TexCoord) + tU64(wedges.count) * sizeof(Wedge) +
               tU64(faces.count) * sizeof(Face) + tU64(edges.count) * sizeof(Edge);
  return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : tU32(bytes);
}

// ---- appends --------------------------------------------------------------------------------

tU32 tEditMesh::AddPosition(const tVector3& position) {
  Position* p = positions.Append();
  p->position = position;
  p->scratch = 0;
  p->selected = 0;
  p->selectionTag = 0;
  return positions.count - 1;
}

tU32 tEditMesh::AddNormal(const tVector3& normal) {
  normals.Append(normal);
  return normals.count - 1;
}

tU32 tEditMesh::AddTexCoord(const tVector2& uv, const tColor& colour) {
  TexCoord* t = texCoords.Append();
  t->u = uv.x;
  t->v = uv.y;
  t->colour = colour;
  return texCoords.count - 1;
}

tU32 tEditMesh::AddWedge(tU32 position, tU32 normal, tU32 texCoord) {
  Wedge* w = wedges.Append();
  w->position = position;
  w->normal = normal;
  w->texCoord = texCoord;
  w->scratch = 0;
  return wedges.count - 1;
}

tU32 tEditMesh::AddVertex(const tVector3& position, const tVector3& normal, const tVector2& uv,
                          const tColor& colour) {
  tU32 n = AddNormal(normal);
  tU32 t = AddTexCoord(uv, colour);
  tU32 p = AddPosition(position);
  return AddWedge(p, n, t);
}

tU32 tEditMesh::AddFace(const tU32* w, tU32 count, tMaterial* material) {
  if (count > kMaxCorners) count = kMaxCorners;
  Face* f = faces.Append();
  memset(static_cast<void*>(f), 0, sizeof *f);
  f->material = material ? material : &g_defaultMaterial;
  f->cornerCount = tU8(count);
  for (tU32 k = 0; k < count; ++k) {
    f->wedges[k] = w[k];
    f->positions[k] = w[k] < wedges.count ? wedges[w[k]].position : kNone;
  }
  allTriangles = allTriangles && count == 3;
  return faces.count - 1;
}

tU32 tEditMesh::AddTriangle(tU32 w0, tU32 w1, tU32 w2, tMaterial* material) {
  const tU32 w[3] = {w0, w1, w2};
  return AddFace(w, 3, material);
}

tU32 tEditMesh::AddQuad(tU32 w0, tU32 w1, tU32 w2, tU32 w3, tMaterial* material) {
  const tU32 w[4] = {w0, w1, w2, w3};
  return AddFace(w, 4, material);
}

bool tEditMesh::IsFaceUsable(const Face& f) const {
  if (f.cornerCount < 3 || f.cornerCount > kMaxCorners) return false;
  for (tU32 k = 0; k < f.cornerCount; ++k) {
    if (f.wedges[k] >= wedges.count || f.positions[k] >= positions.count) return false;
    const Wedge& w = wedges[f.wedges[k]];
    if (w.position >= positions.count || w.normal >= normals.count || w.texCoord >= texCoords.count)
      return false;
  }
  return true;
}

// ---- editing --------------------------------------------------------------------------------

namespace {
// Corner count clamped to what a face record holds.
tU32 Corners(const tEditMesh::Face& f) {
  return f.cornerCount < tEditMesh::kMaxCorners ? f.cornerCount : tEditMesh::kMaxCorners;
}
}  // namespace

void tEditMesh::Merge(const tEditMesh& otherIn, const tMatrix4x4& m) {
  if (&otherIn == this) {
    // Growing our own arrays would move the source under the copy loops.
    const tEditMesh copy(*this);
    Merge(copy, m);
    return;
  }
  const tEditMesh& o = otherIn;
  const tU32 p0 = positions.count, n0 = normals.count, t0 = texCoords.count, w0 = wedges.count,
             f0 = faces.count;
  faces.Resize(f0 + o.faces.count);
  positions.Resize(p0 + o.positions.count);
  wedges.Resize(w0 + o.wedges.count);
  normals.Resize(n0 + o.normals.count);
  texCoords.Resize(t0 + o.texCoords.count);  // grows geometrically: merges come one by one

  tMatrix3x3 nm = m.GetRotation3x3();
  nm.Transpose();
  {
    tMatrix3x3 inv = nm;
    if (inv.Invert()) nm = inv;
  }
  // Every element is written from its source alone: large meshes are copied in parts side by
  // side. A copy into an empty mesh shifts no index.
  // Records are copied whole, padding too, a block at a time while it is in cache; then their
  // vectors are transformed in place.
  auto copyBlocks = [](void* to, const void* from, tU32 b, tU32 e, tU64 size, auto&& fix) {
    for (tU32 i = b; i < e; i += 1024) {
      const tU32 n = e - i < 1024 ? e - i : 1024;
      memcpy(static_cast<char*>(to) + i * size, static_cast<const char*>(from) + i * size,
             n * size);
      for (tU32 j = i; j < i + n; ++j) fix(j);
    }
  };
  Position* P = positions.Data() + p0;
  tForEditMeshParts(o.positions.count, 65536, [&](tU32 b, tU32 e) {
    copyBlocks(P, o.positions.Data(), b, e, sizeof(Position),
               [&](tU32 i) { P[i].position = P[i].position * m; });
  });
  tVector3* N = normals.Data() + n0;
  tForEditMeshParts(o.normals.count, 65536, [&](tU32 b, tU32 e) {
    for (tU32 i = b; i < e; ++i) N[i] = (o.normals[i] * nm).Normalized();
  });
  Wedge* W = wedges.Data() + w0;
  tForEditMeshParts(o.wedges.count, 65536, [&](tU32 b, tU32 e) {
    if (b < e) memcpy(static_cast<void*>(W + b), o.wedges.Data() + b, tU64(e - b) * sizeof(Wedge));
    if (p0 == 0 && n0 == 0 && t0 == 0) return;
    for (tU32 i = b; i < e; ++i) {
      W[i].position += p0;
      W[i].normal += n0;
      W[i].texCoord += t0;
    }
  });
  Face* F = faces.Data() + f0;
  tForEditMeshParts(o.faces.count, 16384, [&](tU32 b, tU32 e) {
    copyBlocks(F, o.faces.Data(), b, e, sizeof(Face), [&](tU32 i) {
      Face& f = F[i];
      f.normal = (f.normal * nm).Normalized();
      if (w0 == 0 && p0 == 0) return;
      for (tU32 k = 0; k < Corners(f); ++k) {
        f.wedges[k] += w0;
        f.positions[k] += p0;
      }
    });
  });
  TexCoord* T = texCoords.Data() + t0;
  tForEditMeshParts(o.texCoords.count, 65536, [&](tU32 b, tU32 e) {
    if (b < e)
      memcpy(static_cast<void*>(T + b), o.texCoords.Data() + b, tU64(e - b) * sizeof(TexCoord));
  });
  allTriangles = allTriangles && o.allTriangles;

  tAABB box = o.boundingBox;
  box.Transform(m);
  if (boundingBox.IsEmpty()) {
    boundingBox = box;
  } else {
    boundingBox.Merge(box);
  }
}

void tEditMesh::RemoveFaces(const tU32* indices, tU32 count) {
  for (tU32 i = 0; i < count; ++i) {
    const tU32 index = indices[i];
    if (index >= faces.count) continue;
    if (index < faces.count - 1) faces[index] = faces[faces.count - 1];
    faces.count--;
  }
  RemoveUnusedVertices();
}

tU32 tEditMesh::Compact(tArrayBase& a, tArray<tU32>& keep) {
  // Runs of kept elements move in one block each: few removals cost a few moves.
  char* base = static_cast<char*>(a.data);
  tU32 n = 0;
  for (tU32 i = 0; i < a.count;) {
    if (!keep[i]) {
      ++i;
      continue;
    }
    const tU32 start = i;
    for (; i < a.count && keep[i]; ++i) keep[i] = n + (i - start);
    const tU32 length = i - start;
    if (n != start)
      memmove(base + tU64(n) * a.elemSize, base + tU64(start) * a.elemSize,
              tU64(length) * a.elemSize);
    n += length;
  }
  a.count = n;
  return n;
}

void tEditMesh::SwapArrays(tArrayBase& a, tArrayBase& b) {
  void* data = a.data;
  tU32 count = a.count, capacity = a.capacity;
  a.data = b.data, a.count = b.count, a.capacity = b.capacity;
  b.data = data, b.count = count, b.capacity = capacity;
}

void tEditMesh::MarkFaceUses(tArray<tU32>& keepP, tArray<tU32>& keepW) const {
  keepP.Resize(positions.count);
  keepW.Resize(wedges.count);
  if (keepP.count) memset(keepP.Data(), 0, keepP.count * sizeof(tU32));
  if (keepW.count) memset(keepW.Data(), 0, keepW.count * sizeof(tU32));
  for (const Face& f : faces) {
    for (tU32 k = 0; k < Corners(f); ++k) {
      if (f.positions[k] < positions.count) keepP[f.positions[k]] = 1;
      if (f.wedges[k] < wedges.count) keepW[f.wedges[k]]++;
    }
  }
}

void tEditMesh::RemoveUnusedVertices() {
  tArray<tU32> keepP, keepW;
  MarkFaceUses(keepP, keepW);
  RemoveUnused(keepP, keepW);
}

void tEditMesh::RemoveUnused(tArray<tU32>& keepP, tArray<tU32>& keepW) {
  // Keep tables: 0 dropped, else kept; compaction turns them into the new indices. The faces
  // have marked their wedges (and their own position entries); the kept wedges, walked in
  // order, mark what they use.
  tArray<tU32> keepN, keepT;
  keepN.Resize(normals.count);
  keepT.Resize(texCoords.count);
  for (tArray<tU32>* k : {&keepN, &keepT})
    if (k->count) memset(k->Data(), 0, k->count * sizeof(tU32));
  for (tU32 i = 0; i < wedges.count; ++i) {
    if (!keepW[i]) continue;
    const Wedge& w = wedges[i];
    if (w.position < positions.count) keepP[w.position] = 1;
    if (w.normal < normals.count) keepN[w.normal] = 1;
    if (w.texCoord < texCoords.count) keepT[w.texCoord] = 1;
  }
  // An array that keeps every element keeps its indices: only indices that name nothing would
  // change (to kNone), so those arrays are renumbered all the same when such indices occur.
  const bool sameP = Compact(positions, keepP) == keepP.count;
  const bool sameW = Compact(wedges, keepW) == keepW.count;
  const bool sameN = Compact(normals, keepN) == keepN.count;
  const bool sameT = Compact(texCoords, keepT) == keepT.count;
  // Indices that named nothing keep naming nothing.
  auto renumber = [](tU32 index, const tArray<tU32>& keep) {
    return index < keep.count ? keep[index] : kNone;
  };
  for (Wedge& w : wedges) {
    if (!sameP || w.position >= keepP.count) w.position = renumber(w.position, keepP);
    if (!sameN || w.normal >= keepN.count) w.normal = renumber(w.normal, keepN);
    if (!sameT || w.texCoord >= keepT.count) w.texCoord = renumber(w.texCoord, keepT);
    w.scratch = 1;  // renumbered
  }
  for (Face& f : faces) {
    for (tU32 k = 0; k < Corners(f); ++k) {
      if (!sameW || f.wedges[k] >= keepW.count) f.wedges[k] = renumber(f.wedges[k], keepW);
      if (!sameP || f.positions[k] >= keepP.count) f.positions[k] = renumber(f.positions[k], keepP);
    }
  }
}

void tEditMesh::Triangulate() {
  if (allTriangles) return;
  tU64 total = 0;
  for (const Face& f : faces) total += f.cornerCount >= 3 ? Corners(f) - 2 : 0;
  const tU32 before = faces.count;
  if (total > before) faces.Reserve(tU32(total));
  for (tU32 i = 0; i < before; ++i) {
    const tU32 c = Corners(faces[i]);
    if (faces[i].cornerCount <= 3) continue;
    for (tU32 j = 3; j < c; ++j) {
      Face t = faces[i];
      t.wedges[1] = faces[i].wedges[j - 1];
      t.positions[1] = faces[i].positions[j - 1];
      t.wedges[2] = faces[i].wedges[j];
      t.positions[2] = faces[i].positions[j];
      for (tU32 k = 3; k < kMaxCorners; ++k) t.wedges[k] = t.positions[k] = t.edges[k] = 0;
      t.cornerCount = 3;
      faces.Append(t);
    }
    Face& f = faces[i];
    for (tU32 k = 3; k < kMaxCorners; ++k) f.wedges[k] = f.positions[k] = f.edges[k] = 0;
    f.cornerCount = 3;
  }
  allTriangles = true;
}

namespace {
// Cells of at least the weld distance, so that a position's partners lie in the cells its
// epsilon neighbourhood touches. The cells are hashed onto a table of chains; cells that share
// a chain only lengthen it, since every candidate's distance is tested.
class tWeldGrid {
 public:
  tWeldGrid(const tArray<tEditMesh::Position>& p, tF32 epsilon) : m_positions(p), m_eps(epsilon) {
    tVector3 lo(tF32_MAX, tF32_MAX, tF32_MAX), hi(-tF32_MAX, -tF32_MAX, -tF32_MAX);
    for (const tEditMesh::Position& q : p) {
      if (!Usable(q.position)) continue;
      lo.Min(q.position);
      hi.Max(q.position);
    }
    double extent = 0;
    for (tU32 a = 0; a < 3; ++a)
      extent = double(hi[a]) - lo[a] > extent ? double(hi[a]) - lo[a] : extent;
    // Cells of 64 epsilon: a position's neighbourhood mostly lies in one cell per axis. At
    // most about 2^20 cells per axis keep the cell numbers small; wider cells only mean
    // longer chains. Cell numbers are taken in double precision, so a margin of twice the
    // epsilon covers the rounding of the single-precision comparisons.
    double cell = extent * (1.0 / 1048576.0);
    if (!(cell > 64.0 * epsilon)) cell = 64.0 * epsilon;
    m_inverse = 1.0 / cell;
    if (!tIsFinite(m_inverse)) m_inverse = 0;  // one cell for everything: still exact
    m_marginCells = 2.0 * double(epsilon) * m_inverse;
    m_min = lo;
    // About one chain per position, four bytes each: the table stays in cache.
    tU32 capacity = 64;
    while (capacity < p.count) capacity <<= 1;
    m_heads.Resize(capacity);
    memset(m_heads.Data(), 0xFF, capacity * sizeof(tU32));
    m_next.Resize(p.count);
    // Each position's own chain up front, so the search can fetch the chains of the positions
    // ahead of it while it works (the table and the positions are read at random).
    m_own.Resize(p.count);
    for (tU32 j = 0; j < p.count; ++j) {
      const tVector3& v = p[j].position;
      if (!Usable(v)) {
        m_own[j] = tEditMesh::kNone;
        continue;
      }
      tI32 own[3];
      bool spans = false;
      for (tU32 a = 0; a < 3; ++a) {
        const double c = (double(v[a]) - double(m_min[a])) * m_inverse;
        own[a] = CellOf(c);
        spans = spans || CellOf(c - m_marginCells) != own[a] || CellOf(c + m_marginCells) != own[a];
      }
      m_own[j] = Slot(own[0], own[1], own[2]) | (spans ? kSpans : 0);
    }
  }

  // Finite positions only: anything else is never within epsilon of anything.
  static bool Usable(const tVector3& v) {
    return tIsFinite(v.x) && tIsFinite(v.y) && tIsFinite(v.z);
  }

  // The lowest index before j whose position is within epsilon of j's on every axis, or kNone;
  // then j joins its cell's chain. Called for j = 0, 1, 2, ... in order.
  tU32 FindAndInsert(tU32 j) {
    const tU32 own = m_own[j];
    if (own == tEditMesh::kNone) return tEditMesh::kNone;
    const tU32 n = m_own.count;
    if (j + 16 < n && m_own[j + 16] != tEditMesh::kNone)
      __builtin_prefetch(&m_heads[m_own[j + 16] & ~kSpans]);
    if (j + 8 < n && m_own[j + 8] != tEditMesh::kNone) {
      const tU32 ahead = m_heads[m_own[j + 8] & ~kSpans];
      if (ahead != tEditMesh::kNone) __builtin_prefetch(&m_positions[ahead]);
    }
    const tVector3& pj = m_positions[j].position;
    tU32 found = tEditMesh::kNone;
    auto search = [&](tU32 slot) {
      for (tU32 k = m_heads[slot]; k != tEditMesh::kNone; k = m_next[k]) {
        if (k >= found) continue;
        const tVector3& pk = m_positions[k].position;
        if (tAbs(pj.x - pk.x) < m_eps && tAbs(pj.y - pk.y) < m_eps && tAbs(pj.z - pk.z) < m_eps)
          found = k;
      }
    };
    if (own & kSpans) {
      tI32 lo[3], hi[3];
      for (tU32 a = 0; a < 3; ++a) {
        const double c = (double(pj[a]) - double(m_min[a])) * m_inverse;
        lo[a] = CellOf(c - m_marginCells);
        hi[a] = CellOf(c + m_marginCells);
      }
      for (tI32 x = lo[0]; x <= hi[0]; ++x)
        for (tI32 y = lo[1]; y <= hi[1]; ++y)
          for (tI32 z = lo[2]; z <= hi[2]; ++z) search(Slot(x, y, z));
    } else {
      search(own);
    }
    tU32& head = m_heads[own & ~kSpans];
    m_next[j] = head;
    head = j;
    return found;
  }

 private:
  // The cell of a position given in cells from the minimum.
  static tI32 CellOf(double c) {
    // Positions lie in about 0..2^20 cells and the margin reaches a cell below and above;
    // clamping only widens the outermost cells.
    if (!(c > -1.0)) return -1;
    if (c > 1048578.0) return 1048578;
    const tI32 i = tI32(c);
    return tF64(i) > c ? i - 1 : i;
  }
  tU32 Slot(tI32 x, tI32 y, tI32 z) const {
    const tU64 key = tU64(tU32(x + 1)) | tU64(tU32(y + 1)) << 21 | tU64(tU32(z + 1)) << 42;
    return tU32((key * 0x9E3779B97F4A7C15ull) >> 32) & (m_heads.count - 1);
  }

  const tArray<tEditMesh::Position>& m_positions;
  tF32 m_eps;
  double m_inverse, m_marginCells;
  tVector3 m_min;
  // In m_own: the position's neighbourhood reaches into other cells.
  static constexpr tU32 kSpans = 0x80000000u;

  tArray<tU32> m_heads;  // last position of each chain, kNone for an empty one
  tArray<tU32> m_next;   // the previous position of the same chain
  tArray<tU32> m_own;    // each position's chain slot (| kSpans), kNone when not finite
};
}  // namespace

void tEditMesh::WeldPositions(tF32 epsilon) {
  const tU32 n = positions.count;
  // Nothing is closer than an epsilon that is not above 0.
  if (n < 2 || !(epsilon > 0)) return;
  tArray<tU32> map;
  map.Resize(n);
  tArray<tU32> survivors;  // old index of each new position
  bool merged = false;
  tWeldGrid grid(positions, epsilon);
  for (tU32 j = 0; j < n; ++j) {
    const tU32 k = grid.FindAndInsert(j);
    if (k != kNone) {
      map[j] = map[k];
      merged = true;
    } else {
      map[j] = survivors.count;
      survivors.Append(j);
    }
  }
  if (!merged) return;
  for (Face& f : faces)
    for (tU32 k = 0; k < Corners(f); ++k)
      if (f.positions[k] < n) f.positions[k] = map[f.positions[k]];
  for (Wedge& w : wedges)
    if (w.position < n) w.position = map[w.position];
  for (tU32 s = 0; s < survivors.count; ++s) positions[s] = positions[survivors[s]];
  positions.count = survivors.count;
}

void tEditMesh::Align(bool x, bool y, bool z, tU32 xMode, tU32 yMode, tU32 zMode) {
  if (boundingBox.IsEmpty()) return;
  const bool on[3] = {x, y, z};
  const tU32 mode[3] = {xMode, yMode, zMode};
  tVector3 offset;
  for (tU32 a = 0; a < 3; ++a) {
    if (!on[a]) continue;
    const tF32 c = boundingBox.centre[a], h = boundingBox.halfSize[a];
    offset[a] = mode[a] == 0 ? c - h : mode[a] == 2 ? c + h : c;
  }
  for (Position& p : positions) p.position -= offset;
  boundingBox.centre -= offset;
}

void tEditMesh::UpdateBoundingBox() {
  if (positions.count == 0) {
    boundingBox.Clear();
    return;
  }
  // tAABB::FromPoints in parts side by side, the parts' extremes then taken in part order from
  // the same start: the same minimum and maximum (of equal ones the first) as one walk.
  const tVector3 top(tF32_MAX, tF32_MAX, tF32_MAX), bottom(-tF32_MAX, -tF32_MAX, -tF32_MAX);
  tVector3 lo[kEditMeshMaxParts], hi[kEditMeshMaxParts];
  for (tU32 k = 0; k < kEditMeshMaxParts; ++k) {
    lo[k] = top;
    hi[k] = bottom;
  }
  const Position* p = positions.Data();
  tForEditMeshIndexedParts(positions.count, 131072, [&](tU32 part, tU32 b, tU32 e) {
    tVector3 l = top, h = bottom;
    for (tU32 i = b; i < e; ++i) {
      l.Min(p[i].position);
      h.Max(p[i].position);
    }
    lo[part] = l;
    hi[part] = h;
  });
  tVector3 l = top, h = bottom;
  for (tU32 k = 0; k < kEditMeshMaxParts; ++k) {
    l.Min(lo[k]);
    h.Max(hi[k]);
  }
  boundingBox.SetMinMax(l, h);
}
