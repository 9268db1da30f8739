// Fracture: polygon and mesh splitting by a plane, hole capping, the enclosed volume and the
// "Slice" operator.

#include "modules/physics/physicsops.hpp"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "math/matrix.hpp"
#include "opstacking/op.hpp"
#include "opstacking/opexec.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"
#include "system/timer.hpp"

namespace {

// Half the thickness of the plane: a corner nearer than this counts as lying on it, which avoids
// sliver pieces and divisions by tiny distances. SplitMesh welds with the same distance.
constexpr tF32 kOnPlane = 1e-5f;

// The polygon's corners appended to m as one face, when it has 3..8 of them.
void AddPolygon(tEditMesh& m, const tSlicePolygon& p) {
  // One or two corners are what is left of a polygon that merely touches the plane on that side;
  // they enclose no area.
  if (p.count < 3 || p.count > tEditMesh::kMaxCorners) return;
  tU32 w[tEditMesh::kMaxCorners];
  for (tU32 k = 0; k < p.count; ++k)
    w[k] = m.AddVertex(p.positions[k], p.normals[k], p.texCoords[k], tOPAQUE_WHITE);
  m.AddFace(w, p.count, nullptr);
}

}  // namespace

// A full polygon drops the corner instead of writing past its arrays. The corner index must be
// valid in the source polygon.
void tSlicePolygon::Append(const tSlicePolygon& from, tU32 corner) {
  if (count >= kMaxCorners) return;
  positions[count] = from.positions[corner];
  texCoords[count] = from.texCoords[corner];
  normals[count] = from.normals[corner];
  ++count;
}

// Walks once round the polygon and looks at each edge from the previous corner p to the current
// corner c; the sides of the two decide what the edge adds to each part. Corners keep their order,
// so both parts keep the winding. Returns true when some edge runs straight from front to back.
// The outputs are emptied first, so neither may be the input polygon.
bool SplitPolygon(const tSlicePolygon& polygon, const tPlane& plane, tSlicePolygon& front,
                  tSlicePolygon& back) {
  front.count = back.count = 0;
  const tU32 n =
      polygon.count < tSlicePolygon::kMaxCorners ? polygon.count : tSlicePolygon::kMaxCorners;
  if (!n) return false;
  enum tSide { kBack, kOn, kFront };
  tF32 e[tSlicePolygon::kMaxCorners];
  tSide side[tSlicePolygon::kMaxCorners];
  for (tU32 k = 0; k < n; ++k) {
    e[k] = plane.GetDistance(polygon.positions[k]);
    // A distance that is not a number counts as on the plane.
    side[k] = e[k] > kOnPlane ? kFront : e[k] < -kOnPlane ? kBack : kOn;
  }
  // The crossing point from corner a towards corner b at t, appended to target.
  auto cross = [&](tU32 a, tU32 b, tF32 t, tSlicePolygon& target) {
    if (target.count >= tSlicePolygon::kMaxCorners) return;
    const tU32 k = target.count++;
    target.positions[k] = polygon.positions[a] + (polygon.positions[b] - polygon.positions[a]) * t;
    target.texCoords[k] = polygon.texCoords[a] + (polygon.texCoords[b] - polygon.texCoords[a]) * t;
    target.normals[k] = polygon.normals[a] + (polygon.normals[b] - polygon.normals[a]) * t;
  };
  bool crossed = false;
  for (tU32 c = 0; c < n; ++c) {
    // The edge that ends at corner 0 starts at the last corner, which closes the loop.
    const tU32 p = c ? c - 1 : n - 1;
    // Packs the two sides into one number from 0 to 8: front to back is 2 * 3 + 0 = 6.
    switch (side[p] * 3 + side[c]) {
      case kBack * 3 + kBack:
        back.Append(polygon, c);
        break;
      case kBack * 3 + kOn:
        front.Append(polygon, c);
        back.Append(polygon, c);
        break;
      case kBack * 3 + kFront: {
        // Measured from the front corner c towards p: distances 3 and -1 give t = 3 / 4, and 3 -
        // 0.75 * 4 = 0 is on the plane. The two lie on opposite sides of the tolerance band, so
        // the divisor is never near zero.
        const tF32 t = e[c] / (e[c] - e[p]);
        cross(c, p, t, front);
        front.Append(polygon, c);
        cross(c, p, t, back);
        break;
      }
      case kOn * 3 + kBack:
        back.Append(polygon, p);
        back.Append(polygon, c);
        break;
      case kFront * 3 + kBack: {
        // Again measured from the front corner, here p. Two neighbouring faces run along a shared
        // edge in opposite directions, and starting from the same end gives both the same cut
        // point, which the weld can then join.
        const tF32 t = e[p] / (e[p] - e[c]);
        cross(p, c, t, front);
        cross(p, c, t, back);
        back.Append(polygon, c);
        crossed = true;
        break;
      }
      default:  // on or in front after on or in front
        front.Append(polygon, c);
        break;
    }
  }
  return crossed;
}

// Rebuilds each usable face as a free polygon, cuts it and adds the parts as new faces. Materials
// and colours are not carried over: the new faces get no material and white corners. Both outputs
// are emptied first, so the input must be a third mesh.
void SplitFaces(const tEditMesh& s, const tPlane& plane, tEditMesh& front, tEditMesh& back) {
  front.Empty();
  back.Empty();
  tSlicePolygon polygon, fp, bp;
  // Each part goes straight into its mesh: the same order as listing them first.
  for (tU32 i = s.faces.count; i-- > 0;) {
    const tEditMesh::Face& f = s.faces[i];
    if (!s.IsFaceUsable(f)) continue;
    polygon.count = f.cornerCount;
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      const tEditMesh::Wedge& w = s.wedges[f.wedges[k]];
      const tEditMesh::TexCoord& t = s.texCoords[w.texCoord];
      polygon.positions[k] = s.positions[w.position].position;
      polygon.texCoords[k].Set(t.u, t.v);
      polygon.normals[k] = s.normals[w.normal];
    }
    if (SplitPolygon(polygon, plane, fp, bp)) {
      if (fp.count) AddPolygon(front, fp);
      if (bp.count) AddPolygon(back, bp);
    } else if (fp.count) {
      AddPolygon(front, fp);
    } else if (bp.count) {
      AddPolygon(back, bp);
    }
  }
}

void SplitMesh(const tEditMesh& s, const tPlane& plane, tEditMesh& front, tEditMesh& back,
               bool closeHoles) {
  SplitFaces(s, plane, front, back);
  // AddPolygon adds corners face by face, so matching positions are joined before the holes are
  // closed: CloseHoles takes a half-edge without a twin for the rim of a hole.
  front.WeldPositions(1e-5f);
  back.WeldPositions(1e-5f);
  if (closeHoles) {
    // The front part lies on the side the normal points to, so its cap looks the opposite way, out
    // of the piece; the back part's cap looks along the normal.
    CloseHoles(front, -plane.normal);
    CloseHoles(back, plane.normal);
  }
  // Runs after the capping so that the new faces are covered too. A side that received nothing is
  // skipped.
  for (tEditMesh* m : {&front, &back}) {
    if (!m->positions.count) continue;
    m->UpdateNormals(true);
    m->UpdateBoundingBox();
  }
}

// Finds each loop of border half-edges and fills it with a face or a fan of triangles. It closes
// every open border of the mesh, also one that was there before a cut. The normal is used only for
// the fans.
void CloseHoles(tEditMesh& m, const tVector3& normal) {
  m.UpdateEdges();
  // The border half-edges in order, and for each position the border half-edges ending there,
  // in the same order: the first one not yet chained continues a chain.
  tArray<tU32> border;
  for (tU32 h = 0; h < m.edges.count; ++h)
    if (m.edges[h].twin < 0) border.Append(h);
  if (!border.count) return;
  const tU32 positionCount = m.positions.count;
  auto endOf = [&](tU32 h) { return m.wedges[m.edges[h].endWedge].position; };
  auto startOf = [&](tU32 h) { return m.wedges[m.edges[h].startWedge].position; };
  tArray<tU32> start, list, cursor;
  // start and list form a table of the border half-edges by end position: the entries for position
  // i are list[start[i]] up to, but not including, list[start[i + 1]]. The extra element lets the
  // last position have an end as well.
  start.Resize(positionCount + 1);
  memset(start.Data(), 0, (positionCount + 1) * sizeof(tU32));
  // Counts go in one place further on, so the running sum turns them into starts: half-edges
  // ending at positions 0, 2 and 2 of three give 0, 1, 0, 2 and then 0, 1, 1, 3.
  for (tU32 h : border) start[endOf(h) + 1]++;
  for (tU32 i = 0; i < positionCount; ++i) start[i + 1] += start[i];
  list.Resize(border.count);
  cursor.Resize(positionCount);
  memcpy(cursor.Data(), start.Data(), positionCount * sizeof(tU32));
  for (tU32 j = 0; j < border.count; ++j) list[cursor[endOf(border[j])]++] = j;
  // Filling the list moved the cursors to the end of their ranges; they go back to the start for
  // the search below.
  memcpy(cursor.Data(), start.Data(), positionCount * sizeof(tU32));
  tArray<tU8> taken;  // per border list entry
  taken.Resize(border.count);
  memset(taken.Data(), 0, border.count);

  tArray<tU32> chain;  // from-wedges in chain order
  for (tU32 first = 0; first < border.count; ++first) {
    if (taken[first]) continue;
    taken[first] = 1;
    chain.Clear();
    // Each step goes to a half-edge that ends where the current one starts, so the chain runs
    // backwards along the border. The cap therefore uses each border edge in the opposite
    // direction to the face beside it, as a consistently wound surface needs.
    chain.Append(m.edges[border[first]].startWedge);
    for (tU32 at = startOf(border[first]);;) {
      // A reference, so the cursor's progress is kept: entries found taken are passed once and not
      // looked at again when another chain comes through this position.
      tU32& c = cursor[at];
      while (c < start[at + 1] && taken[list[c]]) ++c;
      // No unused half-edge ends here: the loop has come round to its start, or the border breaks
      // off.
      if (c == start[at + 1]) break;
      const tU32 j = list[c];
      taken[j] = 1;
      chain.Append(m.edges[border[j]].startWedge);
      at = startOf(border[j]);
    }
    const tU32 k = chain.count;
    // Two corners or fewer enclose no area.
    if (k <= 2) continue;
    // The corners' own wedges over the border wedges' positions and coordinates.
    auto capWedge = [&](tU32 corner, const tVector3& n) {
      // Copied and not referenced, because AddWedge below adds to the same array and could move
      // its elements.
      const tEditMesh::Wedge w = m.wedges[chain[corner]];
      return m.AddWedge(w.position, m.AddNormal(n), w.texCoord);
    };
    if (k <= tEditMesh::kMaxCorners) {
      tU32 w[tEditMesh::kMaxCorners];
      // A cap made of one face starts with zero normals; in SplitMesh the normal update comes
      // after this.
      for (tU32 i = 0; i < k; ++i) w[i] = capWedge(i, tVector3(0, 0, 0));
      m.AddFace(w, k, nullptr);
    } else {
      // A fan round corner 0 with k - 2 triangles: a chain of 9 corners gives 7. It follows the
      // outline properly when the hole is convex.
      for (tU32 j = 1; j + 1 < k; ++j) {
        const tU32 w0 = capWedge(0, normal);
        const tU32 w1 = capWedge(j, normal);
        const tU32 w2 = capWedge(j + 1, normal);
        m.AddTriangle(w0, w1, w2, nullptr);
      }
    }
  }
}

// Uses the divergence theorem: the volume is the sum over the faces of n.x times the integral of x
// over the face. The mesh must be closed, its face normals current and of unit length; normals
// that point inwards give a negative volume. For a unit cube with a corner at the origin, the face
// at x = 1 adds 1 and the other five add 0.
tF64 ComputeVolume(const tEditMesh& m) {
  tF64 t0 = 0;
  for (const tEditMesh::Face& f : m.faces) {
    if (!m.IsFaceUsable(f)) continue;
    const tVector3& n = f.normal;
    const tF64 nx = tAbs(n.x), ny = tAbs(n.y), nz = tAbs(n.z);
    // Projects along the axis where the normal is largest, so the projected face keeps as much
    // area as possible and the division by n[c] stays accurate.
    const tU32 c = nx > ny && nx > nz ? 0 : ny > nz ? 1 : 2;
    // Just a zero normal gets here, since n[c] is the largest component; such a face has no
    // direction to project along.
    if (n[c] == 0) continue;
    // The other two axes in cyclic order, which keeps the orientation: c = 0 gives 1 and 2, c = 1
    // gives 2 and 0.
    const tU32 a = (c + 1) % 3, b = (a + 1) % 3;
    // Projection integrals of 1, alpha and beta over the polygon projected on (a, b).
    tF64 p1 = 0, pa = 0, pb = 0;
    // Sums over the edges instead of the area (Green's theorem). For the unit square,
    // counter-clockwise from the origin, only the edge at a = 1 adds to p1 and pa: 2 / 2 = 1 is
    // the area and 3 / 6 = 0.5 the integral of a.
    for (tU32 k = 0, count = f.cornerCount; k < count; ++k) {
      const tVector3& q0 = m.positions[f.positions[k]].position;
      const tVector3& q1 = m.positions[f.positions[k + 1 < count ? k + 1 : 0]].position;
      const tF64 a0 = q0[a], b0 = q0[b], a1 = q1[a], b1 = q1[b];
      const tF64 da = a1 - a0, db = b1 - b0;
      const tF64 c1 = a1 + a0;
      const tF64 ca = a1 * c1 + a0 * a0;
      const tF64 cb = b1 * (b1 + b0) + b0 * b0;
      p1 += db * c1;
      pa += db * ca;
      pb += da * cb;
    }
    p1 /= 2.0;
    pa /= 6.0;
    pb /= -6.0;
    // Face integrals, then the volume integral's share of the face.
    const tF64 w = -(tF64(n.x) * m.positions[f.positions[0]].position.x +
                     tF64(n.y) * m.positions[f.positions[0]].position.y +
                     tF64(n.z) * m.positions[f.positions[0]].position.z);
    // Dividing by n[c] turns projected area back into area on the face. Along c the coordinate
    // follows from the plane equation n . p + w = 0, hence the mixed term in fc.
    const tF64 k1 = 1.0 / tF64(n[c]), k2 = k1 * k1;
    const tF64 fa = k1 * pa, fb = k1 * pb;
    const tF64 fc = -k2 * (tF64(n[a]) * pa + tF64(n[b]) * pb + w * p1);
    // Picks the integral that belongs to x, which may be the first, second or projected axis here.
    t0 += tF64(n.x) * (a == 0 ? fa : b == 0 ? fb : fc);
  }
  return t0;
}

// Cuts every piece once per pass by a random plane, so the number of pieces at most doubles each
// time. A piece for which no attempt gives two areas within the limits is carried on whole. The
// caller owns the meshes returned in current; pointers already in it are dropped without being
// deleted.
void SlicePieces(const tEditMesh& input, tF32 minimumArea, tF32 maximumArea, tU32 passes,
                 tU32 attempts, tU32 seed, bool closeHoles, tU32 maxPieces,
                 tArray<tEditMesh*>& current) {
  tRandom random{seed};
  // Maps a draw of 0 to -1 and one of 0.5 to 0.
  auto draw = [&]() { return 2 * random.NextFloat() - 1; };
  current.Clear();
  tEditMesh* whole = new tEditMesh;
  whole->Merge(input, tMatrix4x4());
  current.Append(whole);
  tArray<tEditMesh*> next;
  bool full = false;
  for (tU32 pass = 0; pass < passes && !full; ++pass) {
    next.Clear();
    for (tU32 i = current.count; i-- > 0;) {
      const tEditMesh& q = *current[i];
      // Splitting adds one piece to those made and those still to visit.
      if (next.count + i + 2 > maxPieces) {
        if (!full) {
          char line[96];
          snprintf(line, sizeof line, "Slice: %u pieces reached, no further cuts", maxPieces);
          tWriteLog(line);
        }
        full = true;
        next.Append(new tEditMesh(q));
        continue;
      }
      const tVector3 c = q.boundingBox.centre, h = q.boundingBox.halfSize;
      tEditMesh* f = new tEditMesh;
      tEditMesh* b = new tEditMesh;
      bool accepted = false;
      for (tU32 t = 0; t < attempts && !accepted; ++t) {
        tVector3 p, n;
        // One draw per statement in a fixed order (z, y, x, then the normal): the same seed gives
        // the same cuts, and changing the order would change every result. The factor 2 lets the
        // point fall outside the box, so some planes miss the piece and the attempt fails.
        p.z = c.z + draw() * 2 * h.z;
        p.y = c.y + draw() * 2 * h.y;
        p.x = c.x + draw() * 2 * h.x;
        n.z = draw();
        n.y = draw();
        n.x = draw();
        const tF32 length = n.Length();
        if (length > 0) n *= 1.0f / length;
        tPlane plane;
        plane.normal = n;
        // Chosen so that the point p lies on the plane: n . p + d = 0.
        plane.d = -(n.x * p.x + n.y * p.y + n.z * p.z);
        // The two meshes are reused from attempt to attempt, since the split empties them first.
        SplitMesh(q, plane, *f, *b, closeHoles);
        const tF32 af = f->GetSurfaceArea(), ab = b->GetSurfaceArea();
        // Both halves must pass. With closed holes the caps count towards the areas. An area that
        // is not a number fails the comparisons and rejects the cut.
        accepted = minimumArea <= af && af <= maximumArea && minimumArea <= ab && ab <= maximumArea;
      }
      if (accepted) {
        next.Append(f);
        next.Append(b);
      } else {
        delete f;
        delete b;
        next.Append(new tEditMesh(q));
      }
    }
    // Every piece has been copied or split into next by now, so the old ones can go. After the
    // swap next holds the deleted pointers, which the next pass clears without touching them.
    for (tEditMesh* piece : current) delete piece;
    tEditMesh::SwapArrays(current, next);
  }
}

void tMeshSliceOp_Exec(tIOpResult** result, tF32 minimumArea, tF32 maximumArea, tI32 cuts,
                       tI32 tries, tI32 seed, tI32 closeHoles, tIOpResult* input) {
  if (!*result) tGetOrCreateOpResult<tMeshOpResult>(result, "physicsops", __LINE__);
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  // At least one pass and one attempt: 0 and negative values become 1, large ones stop at 65535.
  const tU32 passes = tU32(cuts < 1 ? 1 : cuts > 65535 ? 65535 : cuts);
  const tU32 attempts = tU32(tries < 1 ? 1 : tries > 65535 ? 65535 : tries);
  const tEditMesh empty;
  tArray<tEditMesh*> pieces;
  SlicePieces(input ? *static_cast<tMeshOpResult*>(input) : empty, minimumArea, maximumArea, passes,
              attempts, tU32(seed), closeHoles != 0, kSliceMaxPieces, pieces);
  const tMatrix4x4 identity;
  for (tU32 i = 0; i < pieces.count; ++i) {
    tEditMesh* piece = pieces[i];
    // Set before the merge, so the joined mesh can still be told apart piece by piece; the explode
    // operator makes one part per tag. The tag has 8 bits: piece 254 gets 255, piece 255 gets 0
    // and piece 256 gets 1 again.
    for (tEditMesh::Face& f : piece->faces) f.selectionTag = tU8((i + 1) & 255);
    mesh->Merge(*piece, identity);
    delete piece;
  }
}

// ---- Explode --------------------------------------------------------------------------------

tExplodeClock g_explodeClock = &tTimer::GetTimeMs;

tModelExplodeOp::tModelExplodeOp()
    : cachedPosition(0, 0, 0),
      cachedForce(0, 0, 0),
      cachedGravity(0, 0, 0),
      cachedIgnitionTime(0),
      cachedAngularSpeed(0),
      lastTime(-1.0f) {}

tModelExplodeOp::~tModelExplodeOp() {
  ClearParts();
  parts.Free();
  sources.Free();
}

// The parts own these three objects; their renderable belongs to the input model and is left
// alone. The instance was built from the two meshes, so it goes first. Pointers a part does not
// use are null, and deleting null does nothing.
void tModelExplodeOp::ClearParts() {
  for (Part& p : parts) {
    delete p.meshInst;
    delete p.mesh;
    delete p.editMesh;
  }
  parts.Clear();
  sources.Clear();
}

// Copies the usable faces with one tag into t. Four tables map old indices to new ones, so data
// shared between faces stays shared and only what these faces use is copied. Positions go through
// the matrix; normals are copied as they are.
void tModelExplodeOp::CopyTaggedFaces(const tEditMesh& e, tU8 tag, tEditMesh& t,
                                      const tMatrix4x4& matrix) {
  tArray<tU32> position, normal, texCoord, wedge;
  auto unmapped = [](tArray<tU32>& map, tU32 n) {
    // Filling with 0xFF bytes makes every entry all ones, the mark for not copied yet that is
    // compared with kNone below.
    map.Resize(n);
    if (n) memset(map.Data(), 0xFF, n * sizeof(tU32));
  };
  unmapped(position, e.positions.count);
  unmapped(normal, e.normals.count);
  unmapped(texCoord, e.texCoords.count);
  unmapped(wedge, e.wedges.count);
  for (const tEditMesh::Face& f : e.faces) {
    if (f.selectionTag != tag || !e.IsFaceUsable(f)) continue;
    tU32 corners[tEditMesh::kMaxCorners];
    for (tU32 k = 0; k < f.cornerCount; ++k) {
      const tU32 wi = f.wedges[k];
      const tEditMesh::Wedge& w = e.wedges[wi];
      if (position[w.position] == tEditMesh::kNone)
        position[w.position] = t.AddPosition(e.positions[w.position].position * matrix);
      if (normal[w.normal] == tEditMesh::kNone) normal[w.normal] = t.AddNormal(e.normals[w.normal]);
      if (texCoord[w.texCoord] == tEditMesh::kNone) {
        const tEditMesh::TexCoord& c = e.texCoords[w.texCoord];
        texCoord[w.texCoord] = t.AddTexCoord(tVector2(c.u, c.v), c.colour);
      }
      if (wedge[wi] == tEditMesh::kNone)
        wedge[wi] = t.AddWedge(position[w.position], normal[w.normal], texCoord[w.texCoord]);
      corners[k] = wedge[wi];
    }
    t.AddFace(corners, f.cornerCount, f.material);
  }
  t.UpdateNormals(false);
  t.UpdateBoundingBox();
}

// Renderables with the same source mesh share one entry. Returns an index and not a reference,
// since a later append may move the array.
tU32 tModelExplodeOp::FindOrAddSource(const tEditMesh* editMesh) {
  for (tU32 i = 0; i < sources.count; ++i)
    if (sources[i].editMesh == editMesh) return i;
  sources.Append(Source{editMesh, nullptr});
  return sources.count - 1;
}

// A renderable's own ray-trace data comes before that of its scene. The result is null when the
// tree has no source mesh, and callers then skip the renderable.
const tEditMesh* tModelExplodeOp::SourceOf(tIRenderable* renderable, tSceneData& scene) {
  const tRaytraceKdTree* tree =
      renderable->raytraceData ? renderable->raytraceData : &scene.raytraceData;
  return tree->sourceMesh;
}

// An entry's transform takes it into its scene, so it applies before the scene's own matrix
// (row vectors), as scenes flatten for drawing: parts are built and drawn where their
// renderables were.
void tModelExplodeOp::CollectSources(tSceneData& scene, const tMatrix4x4& matrix) {
  for (const tSceneData::Entry& entry : scene.entries) {
    const tMatrix4x4 m = entry.transform * matrix;
    if (entry.renderable) {
      if (const tEditMesh* e = SourceOf(entry.renderable, scene))
        sources[FindOrAddSource(e)].holder = &scene;
    } else if (entry.child) {
      CollectSources(*entry.child, m);
    }
  }
}

void tModelExplodeOp::CollectParts(tSceneData& scene, const tMatrix4x4& matrix) {
  for (const tSceneData::Entry& entry : scene.entries) {
    const tMatrix4x4 m = entry.transform * matrix;
    if (entry.renderable) {
      if (const tEditMesh* e = SourceOf(entry.renderable, scene))
        AddModelPart(entry.renderable, e, m);
    } else if (entry.child) {
      CollectParts(*entry.child, m);
    }
  }
}

// The transformed copy serves to find volume and centre; what Update draws is the model's own
// renderable. Reads m_inputOp and m_inputRenderables, so it may run only from within Update.
void tModelExplodeOp::AddModelPart(tIRenderable* renderable, const tEditMesh* source,
                                   const tMatrix4x4& matrix) {
  const bool animated = m_inputOp && m_inputOp->IsStackAnimated();
  tString line = tString::FromInt(tI32(parts.count));
  line += " / ";
  line += tString::FromInt(tI32(m_inputRenderables));
  line += ": mtx: ";
  line += matrix.ToString();
  line += animated ? " Anim:1" : " Anim:0";
  tWriteLog(line.c_str());
  Part p;
  // Zeroes all pointers, so the mesh instance this kind of part never gets is null when ClearParts
  // deletes it.
  memset(static_cast<void*>(&p), 0, sizeof p);
  p.rotation = tQuat();
  p.editMesh = new tEditMesh;
  CopyTaggedFaces(*source, 0, *p.editMesh, matrix);
  p.baseMatrix = matrix;
  p.sourceIndex = tI32(FindOrAddSource(source));
  p.renderable = renderable;
  p.editMesh->UpdateNormals(true);
  p.mesh = new tMesh;
  p.mesh->FromEditMesh(*p.editMesh, animated ? tMesh::kDynamic : tMesh::kStatic);
  parts.Append(p);
}

// Needs both meshes of the part. The centre is the plain average of the drawn vertices, so it
// leans towards densely meshed areas; a part without vertices gets the origin.
void tModelExplodeOp::ComputeMassProperties(Part& part) {
  part.volume = tF32(ComputeVolume(*part.editMesh));
  tVector3 sum;
  const tU32 n = part.mesh->vertices.count;
  for (const tMesh::Vertex& v : part.mesh->vertices) sum += v.position;
  part.centre = n ? sum * (1.0f / tF32(n)) : tVector3(0, 0, 0);
}

// Gives the part its launch velocity, away from the blast position, and a random spin axis. state
// moves on with each draw, so the parts differ from one another.
void tModelExplodeOp::InitPart(Part& part, const tVector3& position, const tVector3& force,
                               const tVector3& forceRandom, tF32 massDensity, tU32& state) {
  ComputeMassProperties(part);
  tVector3 d = part.centre - position;
  const tF32 length = d.Length();
  // A part centred exactly on the blast has no direction: d stays zero, and just gravity and spin
  // move it.
  if (length > 0) d *= 1.0f / length;
  // Flat or open parts can have almost no volume; they count as volume 1 so that the division
  // below does not blow up.
  const tF32 v = tAbs(part.volume) < 1e-5f ? 1.0f : part.volume;
  const tF32 inverseMass = 1 / (v * massDensity);
  const tVector3 r = tVector3::Random(forceRandom, state);
  // Lighter parts fly faster: force 99 with no random part, volume 2 and density 1 give 100 * 0.5
  // * 0.01 = 0.5 along d. The added 1 keeps a push even at zero force.
  part.velocity.Set((force.x + r.x + 1) * inverseMass * 0.01f * d.x,
                    (force.y + r.y + 1) * inverseMass * 0.01f * d.y,
                    (force.z + r.z + 1) * inverseMass * 0.01f * d.z);
  part.angularFactor = 0.17320508f;
  part.axis = tVector3::Random(tVector3(1, 1, 1), state);
  part.axis.Normalize();
}

// Rebuilds the parts when the input has changed, resets their motion when a setting has, then
// places each part for this time and adds it to the scene. Parts outlive the call, while the
// scene's entries are made anew each time.
void tModelExplodeOp::Update(tF32 time, const tVector3& gravity, tF32 massDensity,
                             tF32 angularSpeed, tF32 ignitionTime, const tVector3& position,
                             const tVector3& force, const tVector3& forceRandom,
                             tIOpResult* input) {
  const tU32 now = g_explodeClock();
  // Seeds from the clock, so each reset scatters the parts differently. The largest value would
  // wrap to zero and becomes 1 instead.
  tU32 state = now == 0xFFFFFFFFu ? 1u : now + 1u;
  Clear();
  m_inputOp = input ? input->op : nullptr;
  const bool inputChanged = m_inputOp && m_inputOp->changed;
  // Without an operator (a result handed over directly) the result's own class tells.
  tMeshOpResult* meshInput = nullptr;
  tModelOpResult* modelInput = nullptr;
  if (input && m_inputOp) {
    const tU16 type = m_inputOp->GetResultType();
    if (type == tU16(tOpResultType::Mesh)) meshInput = static_cast<tMeshOpResult*>(input);
    if (type == tU16(tOpResultType::Model)) modelInput = static_cast<tModelOpResult*>(input);
  } else if (input) {
    meshInput = dynamic_cast<tMeshOpResult*>(input);
    modelInput = dynamic_cast<tModelOpResult*>(input);
  }
  bool rebuilt = false;
  // With no parts yet, a build is tried on every call until the input yields some.
  if (inputChanged || !parts.count) {
    ClearParts();
    rebuilt = true;
    const bool animated = m_inputOp && m_inputOp->IsStackAnimated();
    if (meshInput) {
      // Collects the tags in order of first appearance: faces tagged 1, 1, 2, 1 make two parts.
      // 256 slots cover every 8-bit tag.
      bool seen[256] = {};
      tU8 tags[256];
      tU32 tagCount = 0;
      for (const tEditMesh::Face& f : meshInput->faces)
        if (!seen[f.selectionTag]) {
          seen[f.selectionTag] = true;
          tags[tagCount++] = f.selectionTag;
        }
      for (tU32 k = 0; k < tagCount; ++k) {
        Part p;
        memset(static_cast<void*>(&p), 0, sizeof p);
        p.rotation = tQuat();
        p.baseMatrix = tMatrix4x4();
        p.editMesh = new tEditMesh;
        CopyTaggedFaces(*meshInput, tags[k], *p.editMesh, tMatrix4x4());
        // Marks a part cut from a mesh, drawn through its own instance; parts from a model have an
        // index of 0 or more.
        p.sourceIndex = -1;
        p.mesh = new tMesh;
        p.mesh->FromEditMesh(*p.editMesh, animated ? tMesh::kDynamic : tMesh::kStatic);
        p.meshInst = new tMeshInst(p.mesh, true, true, p.editMesh);
        parts.Append(p);
      }
    } else if (modelInput) {
      m_inputRenderables = modelInput->renderableCount;
      tString line("Creating from model");
      line += tString::FromInt(tI32(m_inputRenderables));
      tWriteLog(line.c_str());
      CollectSources(*modelInput, tMatrix4x4());
      parts.Reserve(m_inputRenderables);
      CollectParts(*modelInput, tMatrix4x4());
    }
  }
  // Written as a negated test so that a value that is not a number counts as moved.
  auto moved = [](const tVector3& a, const tVector3& b) {
    return !(tAbs(a.x - b.x) < 1e-5f && tAbs(a.y - b.y) < 1e-5f && tAbs(a.z - b.z) < 1e-5f);
  };
  // Time standing still or running backwards also resets. That puts the parts back in place when
  // the time returns to before the ignition, because the loop below then leaves rotation and
  // displacement untouched.
  if (rebuilt || time <= lastTime || inputChanged || moved(position, cachedPosition) ||
      moved(force, cachedForce) || moved(gravity, cachedGravity) ||
      angularSpeed != cachedAngularSpeed || ignitionTime != cachedIgnitionTime) {
    cachedPosition = position;
    cachedForce = force;
    cachedGravity = gravity;
    cachedAngularSpeed = angularSpeed;
    cachedIgnitionTime = ignitionTime;
    lastTime = time;
    for (Part& p : parts) {
      p.rotation = tQuat();
      p.displacement.Set(0, 0, 0);
      InitPart(p, position, force, forceRandom, massDensity, state);
    }
  }
  for (Part& p : parts) {
    if (time > ignitionTime) {
      // The pose follows from the time since ignition alone and is not built up step by step, so a
      // jump forward lands in the same place as many small steps.
      const tF32 dt = time - ignitionTime;
      // Half the angle turned, as a quaternion takes it: 2 seconds at speed 10 give 2 * 0.1732 *
      // 10 * 0.5 = 1.732, a turn of 3.464 radians.
      const tF32 h = dt * p.angularFactor * angularSpeed * 0.5f;
      const tF32 s = tSin(h);
      p.rotation = tQuat(p.axis.x * s, p.axis.y * s, p.axis.z * s, tCos(h));
      // Uniform acceleration from the launch velocity: gravity -10 over 2 seconds adds -20.
      p.displacement = p.velocity * dt + gravity * (0.5f * dt * dt);
    }
    // T(-centre) R T(centre) D in one: the rotation, and the translation
    // centre - centre R + displacement (row vectors).
    const tMatrix3x3 r = p.rotation.ToMatrix3x3();
    const tVector3 t = p.centre - p.centre * r + p.displacement;
    // Extreme settings can overflow: a mass density of 0 makes the velocity infinite or not a
    // number. Such a part is left out of the scene and of the ray-trace tree.
    bool finite = tIsFinite(t.x) && tIsFinite(t.y) && tIsFinite(t.z);
    for (tU32 i = 0; i < 9; ++i) finite = finite && tIsFinite(r.m[i]);
    if (!finite) continue;  // left out this time
    const tMatrix4x4 m(r.m[0], r.m[1], r.m[2], 0, r.m[3], r.m[4], r.m[5], 0, r.m[6], r.m[7], r.m[8],
                       0, t.x, t.y, t.z, 1);
    if (p.sourceIndex < 0) {
      AddRenderable(p.meshInst, m);
    } else if (p.renderable) {
      // The part's own renderable alone: its holder would bring every renderable it holds.
      AddRenderable(p.renderable, p.baseMatrix * m);
    }
  }
  lastTime = time;
  // Built last, from the entries just added, so that the tree matches what is drawn.
  raytraceData.BuildFromScene(entries, true, FastKd);
  // Valid only during the call; the next update sets it again from its own input.
  m_inputOp = nullptr;
}

void tModelExplodeOp_Exec(tIOpResult** result, tF32 time, const tF32* gravity, tF32 massDensity,
                          tF32 angularSpeed, tF32 ignitionTime, tF32 /*airDensity*/,
                          tF32 /*airConstant*/, const tF32* position, tF32 /*range*/,
                          const tF32* force, const tF32* forceRandom, tF32 /*delay*/,
                          const tF32* /*collapseRadius*/, tI32 /*type*/, tI32 /*collapseShape*/,
                          tIOpResult* input) {
  tModelExplodeOp* r = tGetOrCreateOpResult<tModelExplodeOp>(result, "physicsops", __LINE__);
  auto vec = [](const tF32* v) { return tVector3(v[0], v[1], v[2]); };
  r->Update(time, vec(gravity), massDensity, angularSpeed, ignitionTime, vec(position), vec(force),
            vec(forceRandom), input);
}

bool RegisterPhysicsOps() {
  // Kept in a variable and tested last, so that a failure here does not stop the second
  // registration: && would skip its right-hand side.
  const bool slice = tRegisterOpExec<&tMeshSliceOp_Exec>("tMeshSliceOp_Exec");
  return tRegisterOpExec<&tModelExplodeOp_Exec>("tModelExplodeOp_Exec") && slice;
}
