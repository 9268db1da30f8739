// Edit mesh: construction, appends, merging, removal, fan triangulation, welding, alignment and
// the bounding box. Edges, normals, areas and sampling are in editmesh_derived.cpp.

#include "engine/editmesh.hpp"

#include <cstring>
#include <initializer_list>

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
  // a budget believe freed memory is still held.
  positions.Free();
  normals.Free();
  texCoords.Free();
  wedges.Free();
  faces.Free();
  edges.Free();
  boundingBox.Clear();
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
  if (o.texCoords.count) texCoords.Reserve(t0 + o.texCoords.count);

  tMatrix3x3 nm = m.GetRotation3x3();
  nm.Transpose();
  {
    tMatrix3x3 inv = nm;
    if (inv.Invert()) nm = inv;
  }
  for (tU32 i = 0; i < o.positions.count; ++i) {
    Position& p = positions[p0 + i];
    p = o.positions[i];
    p.position = o.positions[i].position * m;
  }
  for (tU32 i = 0; i < o.normals.count; ++i) normals[n0 + i] = (o.normals[i] * nm).Normalized();
  for (tU32 i = 0; i < o.wedges.count; ++i) {
    Wedge& w = wedges[w0 + i];
    w = o.wedges[i];
    w.position += p0;
    w.normal += n0;
    w.texCoord += t0;
  }
  for (tU32 i = 0; i < o.faces.count; ++i) {
    Face& f = faces[f0 + i];
    f = o.faces[i];
    f.normal = (f.normal * nm).Normalized();
    for (tU32 k = 0; k < Corners(f); ++k) {
      f.wedges[k] += w0;
      f.positions[k] += p0;
    }
  }
  for (const TexCoord& t : o.texCoords) texCoords.Append(t);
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
  char* base = static_cast<char*>(a.data);
  tU32 n = 0;
  for (tU32 i = 0; i < a.count; ++i) {
    if (!keep[i]) continue;
    if (n != i) memcpy(base + tU64(n) * a.elemSize, base + tU64(i) * a.elemSize, a.elemSize);
    keep[i] = n++;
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

void tEditMesh::RemoveUnusedVertices() {
  // Keep tables: 0 dropped, else kept; compaction turns them into the new indices.
  tArray<tU32> keepP, keepW, keepN, keepT;
  keepP.Resize(positions.count);
  keepW.Resize(wedges.count);
  keepN.Resize(normals.count);
  keepT.Resize(texCoords.count);
  for (tArray<tU32>* k : {&keepP, &keepW, &keepN, &keepT})
    if (k->count) memset(k->Data(), 0, k->count * sizeof(tU32));
  for (const Face& f : faces) {
    for (tU32 k = 0; k < Corners(f); ++k) {
      if (f.positions[k] < positions.count) keepP[f.positions[k]] = 1;
      if (f.wedges[k] >= wedges.count) continue;
      Wedge& w = wedges[f.wedges[k]];
      w.scratch = 0;
      keepW[f.wedges[k]] = 1;
      if (w.position < positions.count) keepP[w.position] = 1;
      if (w.normal < normals.count) keepN[w.normal] = 1;
      if (w.texCoord < texCoords.count) keepT[w.texCoord] = 1;
    }
  }
  Compact(positions, keepP);
  Compact(wedges, keepW);
  Compact(normals, keepN);
  Compact(texCoords, keepT);
  // Indices that named nothing keep naming nothing.
  auto renumber = [](tU32 index, const tArray<tU32>& keep) {
    return index < keep.count ? keep[index] : kNone;
  };
  for (Face& f : faces) {
    for (tU32 k = 0; k < Corners(f); ++k) {
      const tU32 old = f.wedges[k];
      f.wedges[k] = renumber(old, keepW);
      f.positions[k] = renumber(f.positions[k], keepP);
      if (f.wedges[k] == kNone) continue;
      Wedge& w = wedges[f.wedges[k]];
      if (w.scratch != 0) continue;
      w.position = renumber(w.position, keepP);
      w.normal = renumber(w.normal, keepN);
      w.texCoord = renumber(w.texCoord, keepT);
      w.scratch = 1;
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

void tEditMesh::WeldPositions(tF32 epsilon) {
  const tU32 n = positions.count;
  tArray<tU32> map;
  map.Resize(n);
  tArray<tU32> survivors;  // old index of each new position
  bool merged = false;
  for (tU32 j = 0; j < n; ++j) {
    const tVector3& pj = positions[j].position;
    tU32 found = kNone;
    for (tU32 k = 0; k < j; ++k) {
      const tVector3& pk = positions[k].position;
      if (tAbs(pj.x - pk.x) < epsilon && tAbs(pj.y - pk.y) < epsilon &&
          tAbs(pj.z - pk.z) < epsilon) {
        found = map[k];
        break;
      }
    }
    if (found != kNone) {
      map[j] = found;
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
  boundingBox.FromPoints(positions.Data(), sizeof(Position), positions.count);
}
