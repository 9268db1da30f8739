// Edit mesh data derived from the faces: the edge list with its twins, face and smoothed
// corner normals, position normals, face areas, the area table and random surface points.

#include <atomic>
#include <cstring>

#include "engine/editmesh.hpp"
#include "engine/editmesh_parts.hpp"
#include "system/random.hpp"
#include "utils/profiler.hpp"

namespace {

// One per face corner, bucketed by the lower position of the corner's edge.
struct EdgeRecord {
  tU32 higher;      // the higher position of the edge
  tU32 faceCorner;  // face << 3 | corner
};

// The first three corners' cross product; when that is zero on a larger face (its first
// corners coincide, as in a cone's tip band), the polygon's own normal from Newell's sum,
// which has the same orientation and, for a planar face, twice its area as length.
inline tVector3 FaceCross(const tEditMesh& m, const tEditMesh::Face& f) {
  const tVector3& p0 = m.positions[f.positions[0]].position;
  const tVector3& p1 = m.positions[f.positions[1]].position;
  const tVector3& p2 = m.positions[f.positions[2]].position;
  const tVector3 n = tVector3::Cross(p1 - p0, p2 - p0);
  if (f.cornerCount <= 3 || n.x != 0 || n.y != 0 || n.z != 0) return n;
  tVector3 sum;
  for (tU32 k = 0, c = f.cornerCount; k < c; ++k) {
    const tVector3& a = m.positions[f.positions[k]].position;
    const tVector3& b = m.positions[f.positions[k + 1 < c ? k + 1 : 0]].position;
    sum.x += (a.y - b.y) * (a.z + b.z);
    sum.y += (a.z - b.z) * (a.x + b.x);
    sum.z += (a.x - b.x) * (a.y + b.y);
  }
  return sum;
}

// Working arrays of the edge and normal passes, kept per thread from one call to the next: a
// large mesh updated over and over (an operator being tuned) reuses memory already touched
// instead of faulting in fresh blocks each time. A block over 8 MB and four times what the
// current mesh needs is given back, so after one huge mesh the thread does not keep its memory
// while smaller ones are worked on.
struct Scratch {
  tArray<tU32> bucket;
  tArray<EdgeRecord> records;
  tArray<tVector4> weighted;  // per face: unit normal, area weight
  tArray<tU32> start;         // per edge: its start position
  tArray<tU8> done;
  tArray<tVector3> fresh;  // the corner normals when old ones must survive the update
  tArray<tEditMesh::Wedge> appended;
  tArray<tU32> keepP, keepT;
};
thread_local Scratch t_scratch;

// n elements, old contents dropped rather than copied when the block grows.
template <class T>
inline void Fit(tArray<T>& a, tU32 n) {
  if (a.capacity / 4 > n && tU64(a.capacity) * sizeof(T) > (tU64(8) << 20)) a.Free();
  a.Clear();
  a.Resize(n);
}

template <class T>
inline void FitZeroed(tArray<T>& a, tU32 n) {
  Fit(a, n);
  if (n) memset(static_cast<void*>(a.Data()), 0, tU64(n) * sizeof(T));
}

inline bool Finite(const tVector3& v) { return tIsFinite(v.x) && tIsFinite(v.y) && tIsFinite(v.z); }

inline tU32 NextCorner(tU32 k, tU32 c) { return k + 1 < c ? k + 1 : 0; }

// atan2(y, x) for y >= 0 (a cross product's length against a dot product), within a few units
// in the last place: octant reduction and the odd polynomial of the classic single-precision
// arctangent, about five times cheaper than the library call. 0 for y = x = 0.
inline tF32 CornerAngle(tF32 y, tF32 x) {
  const tF32 ax = tAbs(x);
  if (!(y > 0 || ax > 0)) return 0;
  const bool swap = y > ax;
  tF32 t = swap ? ax / y : y / ax;  // 0..1
  tF32 base = 0;
  if (t > 0.41421356f) {  // tan(pi / 8)
    t = (t - 1) / (t + 1);
    base = 0.78539816f;
  }
  const tF32 z = t * t;
  tF32 r = base + ((((8.05374449538e-2f * z - 1.38776856032e-1f) * z + 1.99777106478e-1f) * z -
                    3.33329491539e-1f) *
                       z * t +
                   t);
  if (swap) r = 1.57079633f - r;
  return x < 0 ? 3.14159265f - r : r;
}

}  // namespace

std::atomic<tU32> g_editMeshThreadLimit{0};

void tEditMesh::SetThreadLimit(tU32 threads) {
  g_editMeshThreadLimit.store(threads, std::memory_order_relaxed);
}

void tEditMesh::UpdateEdges() {
  tPROFILE_CPU("tEditMesh::UpdateEdges");
  // The records are ordered by (lower, higher) position: a counting sort on the lower one and
  // a small sort of each bucket by the higher one, so the cost stays linear in the corners.
  const tU32 positionCount = positions.count;
  Scratch& scratch = t_scratch;
  tArray<tU32>& bucket = scratch.bucket;
  FitZeroed(bucket, positionCount + 1);
  tU32 corners = 0;
  for (Face& f : faces) {
    if (!IsFaceUsable(f)) {
      // Broken faces get no edges; their slots name nothing.
      for (tU32& e : f.edges) e = kNone;
      continue;
    }
    f.edges[0] = 0;  // usable: rewritten below
    const tU32 c = f.cornerCount;
    for (tU32 k = 0; k < c; ++k) {
      const tU32 a = f.positions[k], b = f.positions[NextCorner(k, c)];
      bucket[(a < b ? a : b) + 1]++;
    }
    corners += c;
  }
  for (tU32 i = 0; i < positionCount; ++i) bucket[i + 1] += bucket[i];
  tArray<EdgeRecord>& records = scratch.records;
  Fit(records, corners);
  for (tU32 i = 0; i < faces.count; ++i) {
    const Face& f = faces[i];
    if (f.edges[0] == kNone) continue;
    const tU32 c = f.cornerCount;
    for (tU32 k = 0; k < c; ++k) {
      const tU32 a = f.positions[k], b = f.positions[NextCorner(k, c)];
      const tU32 lo = a < b ? a : b, hi = a < b ? b : a;
      records[bucket[lo]++] = EdgeRecord{hi, i << 3 | k};
    }
  }
  // bucket[lo] is now the end of lo's records, and the start of lo + 1's. Buckets are sorted
  // and turned into edges independently, so ranges of lower positions run side by side; each
  // record names its own corner.
  auto after = [](const EdgeRecord& x, const EdgeRecord& y) {
    return x.higher > y.higher || (x.higher == y.higher && x.faceCorner > y.faceCorner);
  };
  edges.Clear();
  edges.Resize(corners);
  tForEditMeshParts(positionCount, 16384, [&](tU32 loBegin, tU32 loEnd) {
    const tU32 first = loBegin ? bucket[loBegin - 1] : 0;
    tU32 begin = first;
    for (tU32 lo = loBegin; lo < loEnd; ++lo) {
      const tU32 end = bucket[lo];
      EdgeRecord* r = records.Data() + begin;
      const tU32 n = end - begin;
      if (n > 16) {
        tQuickSort(r, tI32(n), after);
      } else {
        for (tU32 i = 1; i < n; ++i) {
          const EdgeRecord x = r[i];
          tU32 j = i;
          for (; j > 0 && after(r[j - 1], x); --j) r[j] = r[j - 1];
          r[j] = x;
        }
      }
      begin = end;
    }
    tU32 r = first;
    for (tU32 lo = loBegin; lo < loEnd; ++lo) {
      const tU32 end = bucket[lo];
      tU32 candidate = kNone;  // the unmatched edge of the current pair, if any
      tU32 candidateHigher = kNone;
      for (; r < end; ++r) {
        const EdgeRecord& rec = records[r];
        const tU32 faceIndex = rec.faceCorner >> 3, corner = rec.faceCorner & 7;
        Face& f = faces[faceIndex];
        Edge& e = edges[r];
        e.startWedge = f.wedges[corner];
        e.endWedge = f.wedges[NextCorner(corner, f.cornerCount)];
        e.face = faceIndex;
        e.next = e.previous = 0;
        e.twin = -1;
        e.cornerAngle = 0;
        f.edges[corner] = r;
        if (rec.higher == candidateHigher && candidate != kNone) {
          e.twin = tI32(candidate);
          edges[candidate].twin = tI32(r);
          candidate = kNone;  // a third edge of the pair starts a new candidate
        } else {
          candidateHigher = rec.higher;
          candidate = r;
        }
      }
    }
  });
  // A face links its own edges.
  tForEditMeshParts(faces.count, 32768, [&](tU32 begin, tU32 end) {
    for (tU32 i = begin; i < end; ++i) {
      const Face& f = faces[i];
      if (f.edges[0] == kNone) continue;
      const tU32 c = f.cornerCount;
      for (tU32 k = 0; k < c; ++k) {
        const tU32 a = f.edges[k], b = f.edges[NextCorner(k, c)];
        edges[a].next = b;
        edges[b].previous = a;
      }
    }
  });
}

bool tEditMesh::EdgesAreCurrent() const {
  tPROFILE_CPU("tEditMesh::EdgesAreCurrent");
  // Checks the list against what UpdateEdges would build from the faces as they are, without
  // building it: one edge per usable corner, each naming that corner's wedges and neighbours,
  // ordered by (lower position, higher position, face corner), twinned in pairs of that order.
  // Every test reads an edge and the one before it, so parts of the list are checked side by
  // side.
  const tU32 edgeCount = edges.count;
  std::atomic<tU64> corners{0};
  std::atomic<bool> stale{false};
  tForEditMeshParts(faces.count, 32768, [&](tU32 begin, tU32 end) {
    tU64 partCorners = 0;
    for (tU32 i = begin; i < end; ++i) {
      const Face& f = faces[i];
      if (IsFaceUsable(f)) {
        partCorners += f.cornerCount;
        continue;
      }
      for (tU32 e : f.edges)
        if (e != kNone) {
          stale.store(true, std::memory_order_relaxed);
          return;
        }
    }
    corners.fetch_add(partCorners, std::memory_order_relaxed);
  });
  if (stale.load() || corners.load() != edgeCount) return false;
  // The sort key of edge e: its corner's lower and higher position and face << 3 | corner;
  // false when the edge names no corner of its face (also every broken face's, whose slots
  // name nothing).
  auto key = [&](tU32 e, tU32& lo, tU32& hi, tU32& corner, tU32& k) {
    const Edge& edge = edges[e];
    if (edge.face >= faces.count) return false;
    const Face& f = faces[edge.face];
    const tU32 c = f.cornerCount;
    k = 0;
    while (k < c && f.edges[k] != e) ++k;
    if (k == c) return false;
    const tU32 a = f.positions[k], b = f.positions[NextCorner(k, c)];
    lo = a < b ? a : b;
    hi = a < b ? b : a;
    corner = edge.face << 3 | k;
    return true;
  };
  // Each edge claims a distinct corner (the order below is strict), and there are as many
  // edges as corners: so every corner is claimed by the edge its slot names.
  tForEditMeshParts(edgeCount, 65536, [&](tU32 begin, tU32 end) {
    tU32 lastLo = 0, lastHi = 0, lastCorner = 0, k = 0;
    bool lastUnpaired = false;
    if (begin > 0) {
      // The edge before the part; its own part tests it.
      if (!key(begin - 1, lastLo, lastHi, lastCorner, k)) return;
      lastUnpaired = edges[begin - 1].twin < 0;
    }
    for (tU32 e = begin; e < end; ++e) {
      if ((e & 4095) == 0 && stale.load(std::memory_order_relaxed)) return;
      tU32 lo, hi, corner;
      if (!key(e, lo, hi, corner, k)) break;
      const Edge& edge = edges[e];
      const Face& f = faces[edge.face];
      const tU32 c = f.cornerCount;
      const tU32 nk = NextCorner(k, c), pk = k ? k - 1 : c - 1;
      if (edge.startWedge != f.wedges[k] || edge.endWedge != f.wedges[nk] ||
          edge.next != f.edges[nk] || edge.previous != f.edges[pk])
        break;
      const bool sameEdge = e > 0 && lo == lastLo && hi == lastHi;
      if (e > 0 && !(sameEdge ? corner > lastCorner : lo > lastLo || (lo == lastLo && hi > lastHi)))
        break;
      // UpdateEdges pairs an unmatched edge with the next one between the same positions.
      if (lastUnpaired && sameEdge) break;
      const tI32 t = edge.twin;
      if (t >= 0) {
        if (tU32(t) + 1 == e) {
          if (!sameEdge || edges[e - 1].twin != tI32(e)) break;
        } else if (tU32(t) != e + 1 || tU32(t) >= edgeCount || edges[e + 1].twin != tI32(e)) {
          break;  // the partner checks the positions when its turn comes
        }
      } else if (t != -1) {
        break;
      }
      lastUnpaired = t < 0;
      lastLo = lo;
      lastHi = hi;
      lastCorner = corner;
      if (e + 1 == end) return;
    }
    if (begin < end) stale.store(true, std::memory_order_relaxed);
  });
  return !stale.load();
}

void tEditMesh::UpdateNormals(bool vertexNormals) {
  tPROFILE_CPU("tEditMesh::UpdateNormals");
  // Smooth, among others, leaves the edges current: checking is far cheaper than rebuilding.
  Scratch& scratch = t_scratch;
  if (vertexNormals) {
    if (!EdgesAreCurrent()) {
      UpdateEdges();
    } else {
      // Kept edges need no records: large ones of an earlier mesh are given back.
      Fit(scratch.bucket, 0);
      Fit(scratch.records, 0);
    }
  }
  // The fan pass reads face normals and weights at random: a compact copy keeps them in cache.
  tArray<tVector4>& weighted = scratch.weighted;
  // The start position of every edge, for the fan walks.
  tArray<tU32>& start = scratch.start;
  const tU32 edgeCount = edges.count;
  if (vertexNormals) {
    Fit(weighted, faces.count);
    Fit(start, edgeCount);
  }
  // Faces write only their own normal, weight and edges: the parts run side by side.
  std::atomic<bool> anyBroken{false};
  tForEditMeshParts(faces.count, 16384, [&](tU32 begin, tU32 end) {
    bool partBroken = false;
    for (tU32 i = begin; i < end; ++i) {
      Face& f = faces[i];
      tVector3 n;
      // After UpdateEdges a broken face is the one without edges.
      const bool usable = vertexNormals ? f.edges[0] != kNone : IsFaceUsable(f);
      partBroken = partBroken || !usable;
      if (usable) n = FaceCross(*this, f);
      // Degenerate and not-a-number faces get a zero normal and no weight.
      if (!Finite(n)) n.Zero();
      const tF32 length = n.Length();
      f.normal = length > 0 ? n * (1.0f / length) : n;
      if (!vertexNormals) continue;
      f.areaWeight = length;
      weighted[i] = tVector4(f.normal, length);
      if (!usable) continue;
      // The corner angles while the face's positions are at hand.
      const tU32 c = f.cornerCount;
      for (tU32 k = 0; k < c; ++k) {
        const tVector3& v = positions[f.positions[k]].position;
        const tVector3 a = positions[f.positions[NextCorner(k, c)]].position - v;
        const tVector3 b = positions[f.positions[k ? k - 1 : c - 1]].position - v;
        const tF32 angle = CornerAngle(tVector3::Cross(a, b).Length(), tVector3::Dot(a, b));
        edges[f.edges[k]].cornerAngle = tIsFinite(angle) ? angle : 0.0f;
        start[f.edges[k]] = f.positions[k];
      }
    }
    if (partBroken) anyBroken.store(true, std::memory_order_relaxed);
  });
  const bool broken = anyBroken.load();
  if (!vertexNormals) return;

  // Every edge of one vertex fan walks the same chain of edges, so each chain is walked once
  // and its members' sums are taken from it: the same sums, added in the same order, as one
  // walk per edge. Edge e's smoothed normal goes to fresh[e]: straight into the mesh's own
  // normals when every face is usable, as the update then replaces them all.
  tArray<tVector3>& fresh = broken ? scratch.fresh : normals;
  Fit(fresh, edgeCount);
  // A chain is summed by the part holding its owner: an open chain's first edge, a closed
  // one's lowest. Chains never share an edge, so the parts write disjoint normals; each part
  // marks and reads the done flags of its own edges only.
  tArray<tU8>& done = scratch.done;
  FitZeroed(done, edgeCount);
  tForEditMeshParts(edgeCount, 32768, [&](tU32 begin, tU32 end) {
    tArray<tU32> chain;
    // Per chain edge: face normal, its weighted form.
    tArray<tVector3> chainNormal, contribution;
    for (tU32 i = begin; i < end; ++i) {
      if (done[i]) continue;
      const tU32 v = start[i];
      // Back to the fan's first edge. The walk follows only edges that start at the same
      // position, so a neighbour of opposite orientation ends it instead of leading it away.
      // The edges met on the way are kept: a closed fan's chain is them in reverse order after
      // the edge itself (the walk forward from an edge reaches the one the walk back met
      // before it), so only an open fan is walked forward again.
      tU32 first = i, lowest = i;
      bool closed = false;
      chain.Clear();
      for (;;) {
        const tI32 t = edges[edges[first].previous].twin;
        if (t < 0 || start[tU32(t)] != v) break;
        first = tU32(t);
        if (first == i) {
          closed = true;
          break;
        }
        chain.Append(first);
        lowest = first < lowest ? first : lowest;
      }
      const tU32 owner = closed ? lowest : first;
      if (owner < begin || owner >= end) continue;
      if (closed) {
        chain.Append(i);
        for (tU32 a = 0, b = chain.count - 1; a < b; ++a, --b) {
          const tU32 x = chain[a];
          chain[a] = chain[b];
          chain[b] = x;
        }
      } else {
        chain.Clear();
        for (tU32 f = first;;) {
          chain.Append(f);
          const tI32 t = edges[f].twin;
          if (t < 0) break;
          const tU32 nextEdge = edges[tU32(t)].next;
          if (nextEdge == first || start[nextEdge] != v) break;
          f = nextEdge;
        }
      }
      chainNormal.Resize(chain.count);
      contribution.Resize(chain.count);
      for (tU32 j = 0; j < chain.count; ++j) {
        const Edge& fe = edges[chain[j]];
        const tVector4& w = weighted[fe.face];
        chainNormal[j].Set(w.x, w.y, w.z);
        contribution[j] = chainNormal[j] * (w.w * fe.cornerAngle);
      }
      const tU32 n = chain.count;
      for (tU32 j = 0; j < n; ++j) {
        const tVector3 ne = chainNormal[j];
        // An open fan is summed from its first edge, a closed one from the edge itself.
        tVector3 sum;
        for (tU32 s = 0, k = closed ? j : 0; s < n; ++s, k = k + 1 < n ? k + 1 : 0)
          if (tVector3::Dot(chainNormal[k], ne) > 0.001f) sum += contribution[k];
        // A corner whose fan adds up to nothing (it sits where corners coincide, with no
        // angle to weigh) takes its face's normal rather than none.
        if (sum.x == 0 && sum.y == 0 && sum.z == 0) sum = ne;
        sum.Normalize();
        fresh[chain[j]] = sum;
        if (chain[j] >= begin && chain[j] < end) done[chain[j]] = 1;
      }
    }
  });
  AdoptCornerNormals(fresh, broken);
}

void tEditMesh::AdoptFaceWedges(Face& f, tU32 w0, bool broken) {
  if (f.edges[0] == kNone) return;
  const tU32 c = f.cornerCount;
  tU32 order[kMaxCorners];
  for (tU32 k = 0; k < c; ++k) {
    const tU32 e = f.edges[k];
    tU32 j = k;
    for (; j > 0 && order[j - 1] > e; --j) order[j] = order[j - 1];
    order[j] = e;
  }
  // New and old wedge numbers may overlap: a corner counts as holding its old wedge until it
  // has been given a new one.
  tU32 old[kMaxCorners];
  memcpy(old, f.wedges, sizeof old);
  tU32 given = 0;  // bit k: corner k holds its new wedge
  for (tU32 j = 0; j < c; ++j) {
    const tU32 e = order[j];
    for (tU32 k = 0; k < c; ++k) {
      if ((given >> k & 1) || old[k] != edges[e].startWedge) continue;
      f.wedges[k] = w0 + e;
      given |= 1u << k;
      break;
    }
  }
  if (broken) return;
  // The wedges are final and the positions are only compacted below, which keeps their
  // order: with each edge naming its corners' new wedges the list stays what UpdateEdges
  // would build, and the next update of the same faces keeps it.
  for (tU32 k = 0; k < c; ++k) {
    Edge& e = edges[f.edges[k]];
    e.startWedge = f.wedges[k];
    e.endWedge = f.wedges[NextCorner(k, c)];
  }
}

void tEditMesh::AdoptCornerNormals(tArray<tVector3>& fresh, bool broken) {
  // Edge e's normal and wedge are the e-th appended ones; each edge takes the first corner of
  // its face that still holds its start wedge, the edges of a face in edge order. Then the old
  // normals and wedges that no face uses any more are dropped.
  Scratch& scratch = t_scratch;
  const tU32 edgeCount = edges.count;
  const tU32 n0 = broken ? normals.count : 0, w0 = broken ? wedges.count : 0;
  // Without broken faces every corner gets a new wedge and nothing refers to the old ones, so
  // only the positions and texture coordinates that faces and new wedges name are kept, as
  // RemoveUnusedVertices would keep them; the marks are set on the passes below.
  tArray<tU32>&keepP = scratch.keepP, &keepT = scratch.keepT;
  if (!broken) {
    FitZeroed(keepP, positions.count);
    FitZeroed(keepT, texCoords.count);
  }
  // What edge e's new wedge takes from the old one at its start.
  tArray<Wedge>& appended = scratch.appended;
  Fit(appended, edgeCount);
  tForEditMeshParts(edgeCount, 65536, [&](tU32 begin, tU32 end) {
    for (tU32 e = begin; e < end; ++e) {
      const Wedge& old = wedges[edges[e].startWedge];
      appended[e] = Wedge{old.position, n0 + e, old.texCoord, 0};
    }
  });
  if (!broken) {
    // Elements share these marks: the parts set them with atomic stores of the same value.
    auto setMark = [](tU32& mark) { __atomic_store_n(&mark, 1u, __ATOMIC_RELAXED); };
    tForEditMeshParts(edgeCount, 65536, [&](tU32 begin, tU32 end) {
      for (tU32 e = begin; e < end; ++e) {
        setMark(keepP[appended[e].position]);
        setMark(keepT[appended[e].texCoord]);
      }
    });
    tForEditMeshParts(faces.count, 32768, [&](tU32 begin, tU32 end) {
      for (tU32 i = begin; i < end; ++i) {
        const Face& f = faces[i];
        for (tU32 k = 0; k < f.cornerCount; ++k) setMark(keepP[f.positions[k]]);
      }
    });
  }
  // A face rewrites only its own corners and edges.
  tForEditMeshParts(faces.count, 32768, [&](tU32 begin, tU32 end) {
    for (tU32 i = begin; i < end; ++i) AdoptFaceWedges(faces[i], w0, broken);
  });
  if (broken) {
    // Broken faces may still hold old wedges: append and let the general pass sort it out.
    const tU32 wc = wedges.count, nc = normals.count;
    wedges.Resize(wc + edgeCount);
    normals.Resize(nc + edgeCount);
    if (edgeCount) {
      memcpy(static_cast<void*>(wedges.Data() + wc), appended.Data(), edgeCount * sizeof(Wedge));
      memcpy(static_cast<void*>(normals.Data() + nc), fresh.Data(), edgeCount * sizeof(tVector3));
    }
    RemoveUnusedVertices();
    return;
  }
  // Every corner now holds its own new wedge: the new wedges replace the old whole in their
  // storage (the normals are there already), and positions and coordinates are compacted.
  const bool samePositions = Compact(positions, keepP) == keepP.count;
  const bool sameTexCoords = Compact(texCoords, keepT) == keepT.count;
  if (!samePositions)
    tForEditMeshParts(faces.count, 32768, [&](tU32 begin, tU32 end) {
      for (tU32 i = begin; i < end; ++i) {
        Face& f = faces[i];
        for (tU32 k = 0; k < f.cornerCount; ++k) f.positions[k] = keepP[f.positions[k]];
      }
    });
  // Room beyond the corners: operators that go on to split a few corners (the layouts' seams)
  // then append without moving them all.
  Fit(wedges, edgeCount + edgeCount / 16 + 1);
  wedges.Resize(edgeCount);
  Wedge* out = wedges.Data();
  tForEditMeshParts(edgeCount, 65536, [&](tU32 begin, tU32 end) {
    for (tU32 e = begin; e < end; ++e) {
      const Wedge& w = appended[e];
      // Scratch 1: as RemoveUnusedVertices leaves every wedge it renumbered.
      out[e] = Wedge{samePositions ? w.position : keepP[w.position], e,
                     sameTexCoords ? w.texCoord : keepT[w.texCoord], 1};
    }
  });
}

void tEditMesh::GetPositionNormals(tArray<tVector3>& out) const {
  out.Resize(positions.count);
  if (out.count) memset(static_cast<void*>(out.Data()), 0, out.count * sizeof(tVector3));
  for (const Wedge& w : wedges)
    if (w.position < positions.count && w.normal < normals.count)
      out[w.position] += normals[w.normal];
  for (tVector3& n : out) n.Normalize();
}

tF32 tEditMesh::GetFaceArea(tU32 face) const {
  if (face >= faces.count) return 0;
  const Face& f = faces[face];
  if (!IsFaceUsable(f)) return 0;
  const tVector3& p0 = positions[f.positions[0]].position;
  tF32 sum = 0;
  for (tU32 i = 2; i < f.cornerCount; ++i)
    sum += tVector3::Cross(positions[f.positions[i - 1]].position - p0,
                           positions[f.positions[i]].position - p0)
               .Length();
  return 0.5f * sum;
}

tF32 tEditMesh::GetSurfaceArea() const {
  tF32 sum = 0;
  for (tU32 i = 0; i < faces.count; ++i) sum += GetFaceArea(i);
  return sum;
}

tVector3& tEditMesh::GetFaceCenter(tVector3& out, tU32 face) const {
  out.Zero();
  if (face >= faces.count) return out;
  const Face& f = faces[face];
  const tU32 c = f.cornerCount < kMaxCorners ? f.cornerCount : kMaxCorners;
  tU32 n = 0;
  for (tU32 k = 0; k < c; ++k) {
    if (f.positions[k] >= positions.count) continue;
    out += positions[f.positions[k]].position;
    ++n;
  }
  if (n) out *= 1.0f / tF32(n);
  return out;
}

tF32 tEditMesh::GetFaceAreaCdf(tArray<tF32>& out) const {
  out.Resize(faces.count);
  tF32 total = 0;
  for (tU32 i = 0; i < faces.count; ++i) {
    const tF32 a = GetFaceArea(i);
    // One not-a-number face would poison every later entry: it gets no share instead.
    if (tIsFinite(a)) total += a;
    out[i] = total;
  }
  const tF32 k = 1.0f / total;
  for (tF32& v : out) v *= k;
  return total;
}

tU32 tEditMesh::SearchCdf(const tArray<tF32>& cdf, tF32 value) {
  if (cdf.count == 0) return kNone;
  tU32 lo = 0, hi = cdf.count;
  while (lo < hi) {
    const tU32 mid = (lo + hi) / 2;
    if (value >= cdf[mid])
      lo = mid + 1;
    else
      hi = mid;
  }
  return hi < cdf.count ? hi : cdf.count - 1;
}

void tEditMesh::GetRandomFacePoint(tU32 face, tF32 u, tF32 v, tVector3& position,
                                   tVector3& normal) const {
  position.Zero();
  normal.Zero();
  if (face >= faces.count || !IsFaceUsable(faces[face])) return;
  const Face& f = faces[face];
  const tF32 s = u * tF32(f.cornerCount - 2);
  tU32 k = s > 0 ? tU32(s) : 0;
  if (k > tU32(f.cornerCount - 3)) k = f.cornerCount - 3;  // u = 1 or beyond stays in the face
  tF32 a = s - tF32(k), b = v;
  if (a + b > 1) {
    a = 1 - a;
    b = 1 - b;
  }
  position = positions[f.positions[0]].position * a + positions[f.positions[k + 1]].position * b +
             positions[f.positions[k + 2]].position * (1 - a - b);
  normal = f.normal;
}

tU32 tEditMesh::GetRandomSurfacePoint(const tArray<tF32>& cdf, tF32 r, tF32 u, tF32 v,
                                      tVector3& position, tVector3& normal) const {
  const tU32 face = SearchCdf(cdf, r);
  GetRandomFacePoint(face, u, v, position, normal);
  return face;
}

void tEditMesh::SampleSurface(tU32 state, tU32 count, tArray<tVector3>& out) const {
  out.Clear();
  tArray<tF32> cdf;
  const tF32 total = GetFaceAreaCdf(cdf);
  // A surface without area (or with none that is finite) has nowhere to put a point.
  if (!(total > 0) || !tIsFinite(total)) return;
  out.Reserve(2 * count);
  const tF32 k = 1.0f / 2147483648.0f;
  for (tU32 i = 0; i < count; ++i) {
    const tU32 r1 = tParkMillerStep(state);
    const tU32 r2 = tParkMillerStep(r1);
    const tU32 r3 = tParkMillerStep(r2);
    state = r3;
    tVector3 p, n;
    GetRandomSurfacePoint(cdf, tF32(r3) * k, tF32(r2) * k, tF32(r1) * k, p, n);
    out.Append(p);
    out.Append(n);
  }
}
