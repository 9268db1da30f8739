// Edit mesh subdivision (one quad level with a smoothness blend) and neighbour relaxation.

#include <cstring>

#include "engine/editmesh.hpp"
#include "engine/material.hpp"
#include "utils/profiler.hpp"

namespace {

// An index table of n entries, every one kNone.
void FillNone(tArray<tU32>& a, tU32 n) {
  a.Resize(n);
  if (n) memset(a.Data(), 0xFF, tU64(n) * sizeof(tU32));
}

template <class T>
void FillZero(tArray<T>& a, tU32 n) {
  a.Resize(n);
  if (n) memset(static_cast<void*>(a.Data()), 0, tU64(n) * sizeof(T));
}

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
  auto point = [&](tU32 wedge) -> const tVector3& {
    return src.positions[src.wedges[wedge].position].position;
  };

  // Each edge's twin among the faces taken, kNone on a border; and the counts of what this
  // level appends, so each array grows once.
  tArray<tU32> twins;
  twins.Resize(edgeCount);
  tU32 edgePositions = 0;
  for (tU32 h = 0; h < edgeCount; ++h) {
    const tI32 t = src.edges[h].twin;
    const bool ok = t >= 0 && tU32(t) < edgeCount && live[src.edges[tU32(t)].face];
    twins[h] = ok ? tU32(t) : kNone;
    if (live[src.edges[h].face]) edgePositions += !ok || tU32(t) > h ? 1 : 0;
  }
  auto twinOf = [&](tU32 h) { return twins[h]; };
  positions.Reserve(positions.count + faceCount + edgePositions + positionCount);
  const tU32 attributes = faceCount + corners + wedgeCount;
  normals.Reserve(normals.count + attributes);
  texCoords.Reserve(texCoords.count + attributes);
  wedges.Reserve(wedges.count + attributes);

  auto addPoint = [&](const tVector3& p) {
    *positions.Append() = Position{p, 0, 0, 0};
    return positions.count - 1;
  };
  auto addWedge = [&](tU32 position, const tVector3& normal, tF32 u, tF32 v, const tColor& c) {
    normals.Append(normal);
    *texCoords.Append() = TexCoord{u, v, c};
    *wedges.Append() = Wedge{position, normals.count - 1, texCoords.count - 1, 0};
    return wedges.count - 1;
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
    facePosition[i] = addPoint(centre * inv);
    faceWedge[i] = addWedge(facePosition[i], tVector3(0, 0, 0), u * inv, v * inv, tOPAQUE_WHITE);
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
      edgePosition[h] = addPoint(p);
      if (t != kNone) edgePosition[t] = edgePosition[h];
    }
    const Wedge &wa = src.wedges[e.startWedge], &wb = src.wedges[e.endWedge];
    const TexCoord &ta = src.texCoords[wa.texCoord], &tb = src.texCoords[wb.texCoord];
    edgeWedge[h] =
        addWedge(edgePosition[h], (src.normals[wa.normal] + src.normals[wb.normal]) * 0.5f,
                 (ta.u + tb.u) * 0.5f, (ta.v + tb.v) * 0.5f, tOPAQUE_WHITE);
    if (t != kNone && src.edges[t].startWedge == e.endWedge &&
        src.edges[t].endWedge == e.startWedge)
      edgeWedge[t] = edgeWedge[h];
  }

  // 3. Incident corners, per position in face and corner order: their count, the sum of each
  // one's next edge point and face point, and the border edges leaving or entering there with
  // their other ends. These are all the vertex rule reads of a corner list, so any valence
  // needs no more than these running sums.
  tArray<tU32> cornersAt, bordersAt;
  tArray<tVector3> sumAt, borderSumAt;
  tArray<tU8> used;  // per wedge: a corner uses it
  FillZero(cornersAt, positionCount);
  FillZero(bordersAt, positionCount);
  FillZero(sumAt, positionCount);
  FillZero(borderSumAt, positionCount);
  FillZero(used, wedgeCount);
  for (tU32 i = 0; i < faceCount; ++i) {
    if (!live[i]) continue;
    const Face& f = src.faces[i];
    const tVector3& fp = positions[facePosition[i]].position;
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      const tU32 pi = f.positions[k], e = f.edges[k], previous = src.edges[e].previous;
      used[f.wedges[k]] = 1;
      cornersAt[pi]++;
      sumAt[pi] += positions[edgePosition[e]].position + fp;
      if (twinOf(e) == kNone) {
        bordersAt[pi]++;
        borderSumAt[pi] += point(src.edges[e].endWedge);
      }
      if (twinOf(previous) == kNone) {
        bordersAt[pi]++;
        borderSumAt[pi] += point(src.edges[previous].startWedge);
      }
    }
  }

  // 4. Vertex points: one position per source position, one wedge per source wedge.
  tArray<tU32> vertexPosition, vertexWedge;
  FillNone(vertexPosition, positionCount);
  FillNone(vertexWedge, wedgeCount);
  for (tU32 w = 0; w < wedgeCount; ++w) {
    if (!used[w]) continue;
    const Wedge& wedge = src.wedges[w];
    const tU32 pi = wedge.position;
    if (vertexPosition[pi] == kNone) {
      const tVector3& p = src.positions[pi].position;
      const tU32 n = cornersAt[pi], borders = bordersAt[pi];
      tVector3 q = p;
      if (borders == 0 && n > 0) {
        const tF32 fn = tF32(n);
        q = p + (p * ((fn - 2) / fn) + sumAt[pi] * (1 / (fn * fn)) - p) * s;
      } else if (borders == 2 && n > 1) {
        // Along a border only the border curve pulls; a corner of one face, or a position
        // where several borders meet, stays.
        q = p + ((borderSumAt[pi] + p * 6) * 0.125f - p) * s;
      }
      vertexPosition[pi] = addPoint(q);
    }
    const TexCoord& t = src.texCoords[wedge.texCoord];
    vertexWedge[w] = addWedge(vertexPosition[pi], src.normals[wedge.normal], t.u, t.v, t.colour);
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
      const tU32 e = f.edges[k], previous = src.edges[e].previous, w = f.wedges[k];
      memset(static_cast<void*>(out), 0, sizeof *out);
      out->material = material;
      out->cornerCount = 4;
      out->wedges[0] = vertexWedge[w];
      out->wedges[1] = edgeWedge[e];
      out->wedges[2] = faceWedge[i];
      out->wedges[3] = edgeWedge[previous];
      out->positions[0] = vertexPosition[src.wedges[w].position];
      out->positions[1] = edgePosition[e];
      out->positions[2] = facePosition[i];
      out->positions[3] = edgePosition[previous];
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
