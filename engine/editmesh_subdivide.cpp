// Edit mesh subdivision (one quad level with a smoothness blend) and neighbour relaxation.

#include <cstring>

#include "engine/editmesh.hpp"
#include "engine/material.hpp"
#include "utils/profiler.hpp"

namespace {

const tColor kOpaqueWhite(255, 255, 255, 255);

// An index table of n entries, every one kNone.
void FillNone(tArray<tU32>& a, tU32 n) {
  a.Resize(n);
  if (n) memset(a.Data(), 0xFF, tU64(n) * sizeof(tU32));
}

// Counts per key turned into a flat list with offsets: entries of key i live at
// list[start[i] .. start[i + 1]).
struct tIncidence {
  tArray<tU32> start, list;

  void Reset(tU32 keys) {
    start.Resize(keys + 1);
    memset(start.Data(), 0, tU64(keys + 1) * sizeof(tU32));
  }
  void Count(tU32 key) { start[key + 1]++; }
  // After the counts: offsets, then Add in the same order as the counts.
  void Allocate() {
    for (tU32 i = 1; i < start.count; ++i) start[i] += start[i - 1];
    list.Resize(start[start.count - 1]);
    fill.Resize(start.count);
    memcpy(fill.Data(), start.Data(), tU64(start.count) * sizeof(tU32));
  }
  void Add(tU32 key, tU32 value) { list[fill[key]++] = value; }
  tU32 Size(tU32 key) const { return start[key + 1] - start[key]; }
  const tU32* Entries(tU32 key) const { return list.Data() + start[key]; }

 private:
  tArray<tU32> fill;
};

}  // namespace

void tEditMesh::Subdivide(const tEditMesh& src, tF32 s) {
  tPROFILE_CPU("tEditMesh::Subdivide");
  if (!tIsFinite(s)) s = 0;
  const tU32 faceCount = src.faces.count, edgeCount = src.edges.count;
  const tU32 wedgeCount = src.wedges.count, positionCount = src.positions.count;

  // Faces whose edges are those of the last UpdateEdges; others (broken faces, stale edges)
  // are left out, and edges of faces left out count as missing.
  tArray<tU8> live;
  live.Resize(faceCount);
  tU32 corners = 0;
  for (tU32 i = 0; i < faceCount; ++i) {
    const Face& f = src.faces[i];
    bool ok = src.IsFaceUsable(f);
    for (tU32 k = 0; ok && k < f.cornerCount; ++k)
      ok = f.edges[k] < edgeCount && src.edges[f.edges[k]].face == i;
    live[i] = ok;
    corners += ok ? f.cornerCount : 0;
  }
  auto twinOf = [&](tU32 h) -> tU32 {
    const tI32 t = src.edges[h].twin;
    return t >= 0 && tU32(t) < edgeCount && live[src.edges[tU32(t)].face] ? tU32(t) : kNone;
  };
  auto point = [&](tU32 wedge) -> const tVector3& {
    return src.positions[src.wedges[wedge].position].position;
  };

  // Counts of what this level appends, so each array grows once.
  tU32 edgePositions = 0;
  for (tU32 h = 0; h < edgeCount; ++h) {
    if (!live[src.edges[h].face]) continue;
    const tU32 t = twinOf(h);
    edgePositions += t == kNone || t > h ? 1 : 0;
  }
  positions.Reserve(positions.count + faceCount + edgePositions + positionCount);
  const tU32 attributes = faceCount + corners + wedgeCount;
  normals.Reserve(normals.count + attributes);
  texCoords.Reserve(texCoords.count + attributes);
  wedges.Reserve(wedges.count + attributes);
  faces.Reserve(faces.count + corners);

  auto addWedge = [&](tU32 position, const tVector3& normal, tF32 u, tF32 v, const tColor& c) {
    return AddWedge(position, AddNormal(normal), AddTexCoord(tVector2(u, v), c));
  };

  // 1. Face points: the corners' mean position and texture coordinate, no normal.
  tArray<tU32> faceWedge, facePosition;
  FillNone(faceWedge, faceCount);
  FillNone(facePosition, faceCount);
  for (tU32 i = 0; i < faceCount; ++i) {
    if (!live[i]) continue;
    const Face& f = src.faces[i];
    tVector3 centre;
    tF32 u = 0, v = 0;
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      centre += src.positions[f.positions[k]].position;
      const TexCoord& t = src.texCoords[src.wedges[f.wedges[k]].texCoord];
      u += t.u;
      v += t.v;
    }
    const tF32 inv = 1.0f / tF32(f.cornerCount);
    facePosition[i] = AddPosition(centre * inv);
    faceWedge[i] = addWedge(facePosition[i], tVector3(0, 0, 0), u * inv, v * inv, kOpaqueWhite);
  }

  // 2. Edge points: one position per edge, one wedge per side unless both sides share theirs.
  tArray<tU32> edgeWedge, edgePosition;
  FillNone(edgeWedge, edgeCount);
  FillNone(edgePosition, edgeCount);
  for (tU32 h = 0; h < edgeCount; ++h) {
    const Edge& e = src.edges[h];
    if (edgeWedge[h] != kNone || !live[e.face]) continue;
    const tU32 t = twinOf(h);
    if (edgePosition[h] == kNone) {
      const tVector3 &a = point(e.startWedge), &b = point(e.endWedge);
      const tVector3 mid = (a + b) * 0.5f;
      tVector3 p = mid;
      // Along a border the edge has one face: its point stays the midpoint.
      if (t != kNone) {
        const tVector3 mean = (a + b + positions[facePosition[e.face]].position +
                               positions[facePosition[src.edges[t].face]].position) *
                              0.25f;
        p = mid + (mean - mid) * s;
      }
      edgePosition[h] = AddPosition(p);
      if (t != kNone) edgePosition[t] = edgePosition[h];
    }
    const Wedge &wa = src.wedges[e.startWedge], &wb = src.wedges[e.endWedge];
    const TexCoord &ta = src.texCoords[wa.texCoord], &tb = src.texCoords[wb.texCoord];
    edgeWedge[h] =
        addWedge(edgePosition[h], (src.normals[wa.normal] + src.normals[wb.normal]) * 0.5f,
                 (ta.u + tb.u) * 0.5f, (ta.v + tb.v) * 0.5f, kOpaqueWhite);
    if (t != kNone && src.edges[t].startWedge == e.endWedge &&
        src.edges[t].endWedge == e.startWedge)
      edgeWedge[t] = edgeWedge[h];
  }

  // 3. Incident corners: the edge leaving each corner, listed per wedge and per position.
  tIncidence byWedge, byPosition;
  byWedge.Reset(wedgeCount);
  byPosition.Reset(positionCount);
  for (tU32 i = 0; i < faceCount; ++i) {
    if (!live[i]) continue;
    const Face& f = src.faces[i];
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      byWedge.Count(f.wedges[k]);
      byPosition.Count(f.positions[k]);
    }
  }
  byWedge.Allocate();
  byPosition.Allocate();
  for (tU32 i = 0; i < faceCount; ++i) {
    if (!live[i]) continue;
    const Face& f = src.faces[i];
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      byWedge.Add(f.wedges[k], f.edges[k]);
      byPosition.Add(f.positions[k], f.edges[k]);
    }
  }

  // 4. Vertex points: one position per source position, one wedge per source wedge.
  tArray<tU32> vertexPosition, vertexWedge;
  FillNone(vertexPosition, positionCount);
  FillNone(vertexWedge, edgeCount);
  for (tU32 w = 0; w < wedgeCount; ++w) {
    const tU32 users = byWedge.Size(w);
    if (!users) continue;  // no corner uses it
    const Wedge& wedge = src.wedges[w];
    const tU32 pi = wedge.position;
    if (vertexPosition[pi] == kNone) {
      const tVector3& p = src.positions[pi].position;
      const tU32 n = byPosition.Size(pi);
      const tU32* list = byPosition.Entries(pi);
      // Border edges at the position: those leaving it and those entering it.
      tU32 borders = 0;
      tVector3 neighbours;
      for (tU32 j = 0; j < n; ++j) {
        const tU32 e = list[j], previous = src.edges[e].previous;
        if (twinOf(e) == kNone) {
          ++borders;
          neighbours += point(src.edges[e].endWedge);
        }
        if (twinOf(previous) == kNone) {
          ++borders;
          neighbours += point(src.edges[previous].startWedge);
        }
      }
      tVector3 q = p;
      if (borders == 0 && n > 0) {
        tVector3 sum;
        for (tU32 j = 0; j < n; ++j)
          sum += positions[edgePosition[list[j]]].position +
                 positions[facePosition[src.edges[list[j]].face]].position;
        const tF32 fn = tF32(n);
        q = p + (p * ((fn - 2) / fn) + sum * (1 / (fn * fn)) - p) * s;
      } else if (borders == 2 && n > 1) {
        // Along a border only the border curve pulls; a corner of one face, or a position
        // where several borders meet, stays.
        q = p + ((neighbours + p * 6) * 0.125f - p) * s;
      }
      vertexPosition[pi] = AddPosition(q);
    }
    const TexCoord& t = src.texCoords[wedge.texCoord];
    const tU32 nw = addWedge(vertexPosition[pi], src.normals[wedge.normal], t.u, t.v, t.colour);
    const tU32* list = byWedge.Entries(w);
    for (tU32 j = 0; j < users; ++j) vertexWedge[list[j]] = nw;
  }

  // 5. Faces: per corner the quad of its vertex point, the next edge point, the face point
  // and the previous edge point.
  const tU32 firstFace = faces.count;
  faces.Resize(firstFace + corners);
  Face* out = faces.Data() + firstFace;
  for (tU32 i = 0; i < faceCount; ++i) {
    if (!live[i]) continue;
    const Face& f = src.faces[i];
    tMaterial* material = f.material ? f.material : &g_defaultMaterial;
    for (tU32 k = 0; k < f.cornerCount; ++k, ++out) {
      const tU32 e = f.edges[k];
      memset(static_cast<void*>(out), 0, sizeof *out);
      out->material = material;
      out->cornerCount = 4;
      out->wedges[0] = vertexWedge[e];
      out->wedges[1] = edgeWedge[e];
      out->wedges[2] = faceWedge[i];
      out->wedges[3] = edgeWedge[src.edges[e].previous];
      for (tU32 c = 0; c < 4; ++c) out->positions[c] = wedges[out->wedges[c]].position;
    }
  }
  if (corners) allTriangles = false;
}

void tEditMesh::Smooth(tF32 amount) {
  tPROFILE_CPU("tEditMesh::Smooth");
  UpdateEdges();
  if (!tIsFinite(amount)) amount = 0;
  const tU32 n = positions.count, edgeCount = edges.count;
  tArray<tVector3> sum;
  tArray<tU32> count;
  sum.Resize(n);
  count.Resize(n);
  for (tU32 i = 0; i < n; ++i) {
    sum[i] = positions[i].position;
    count[i] = 1;
  }
  // An edge between two faces has two half-edges: the second one met is skipped.
  tArray<tU8> done;
  done.Resize(edgeCount);
  if (edgeCount) memset(done.Data(), 0, edgeCount);
  for (tU32 h = 0; h < edgeCount; ++h) {
    const Edge& e = edges[h];
    if (e.twin >= 0 && tU32(e.twin) < edgeCount && done[tU32(e.twin)]) continue;
    const tU32 u = wedges[e.startWedge].position, v = wedges[e.endWedge].position;
    sum[u] += positions[v].position;
    count[u]++;
    sum[v] += positions[u].position;
    count[v]++;
    done[h] = 1;
  }
  for (tU32 i = 0; i < n; ++i) {
    tVector3& p = positions[i].position;
    p += (sum[i] * (1.0f / tF32(count[i])) - p) * amount;
  }
}
