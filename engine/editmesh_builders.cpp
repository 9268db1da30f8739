// Edit mesh builders shared by the mesh operators: the flat grid, the texture-coordinate
// layout and the weld tolerance of generated meshes.

#include <cfloat>
#include <cstring>

#include "engine/editmesh.hpp"

void tEditMesh::AddGrid(tU32 sx, tU32 sy, const tVector2& size, tMaterial* material) {
  if (sx == 0) sx = 1;
  if (sy == 0) sy = 1;
  const tU32 base = wedges.count;
  // The grid's own counts: a single grid on an emptied mesh allocates once, and callers that
  // append several grids reserve their total first.
  Reserve((sx + 1) * (sy + 1), sx * sy);
  const tF32 stepX = size.x / tF32(sx), stepZ = size.y / tF32(sy);
  const tVector3 up(0, 1, 0);
  tF32 z = size.y * 0.5f;
  for (tU32 i = 0; i <= sy; ++i, z -= stepZ) {
    const tF32 v = tF32(i) / tF32(sy);
    tF32 x = -size.x * 0.5f;
    for (tU32 j = 0; j <= sx; ++j, x += stepX) {
      const tU32 t = AddTexCoord(tVector2(tF32(j) / tF32(sx), v), tOPAQUE_WHITE);
      const tU32 n = AddNormal(up);
      AddWedge(AddPosition(tVector3(x, 0, z)), n, t);
    }
  }
  const tU32 row = sx + 1;
  for (tU32 i = 0; i < sy; ++i)
    for (tU32 j = 0; j < sx; ++j) {
      const tU32 w = base + i * row + j;
      Face& f = faces[AddQuad(w, w + 1, w + row + 1, w + row, material)];
      f.normal = up;
      f.selected = 0;
    }
}

tF32 tEditMesh::GetWeldEpsilon() const {
  tF32 extent = 0;
  if (positions.count) {
    tAABB box;
    box.FromPoints(positions.Data(), sizeof(Position), positions.count);
    const tVector3 size = box.GetSize();
    extent = size.x > size.y ? size.x : size.y;
    extent = size.z > extent ? size.z : extent;
  }
  const tF32 epsilon = 1e-5f * extent;
  // At least FLT_MIN, never a denormal: flushing denormals to zero would make it 0 and merge
  // nothing.
  return epsilon >= FLT_MIN && tIsFinite(epsilon) ? epsilon : FLT_MIN;
}

namespace {

// Layout state of one face: the texture coordinate each corner uses now.
struct tLayoutFace {
  tU32 corners;
  tU32 texCoord[tEditMesh::kMaxCorners];
};

// The angle about y of direction d as 0..1 (0.5 on +x).
inline tF32 AroundY(const tVector3& d) { return tATan2(d.z, d.x) * 0.15915494f + 0.5f; }

}  // namespace

void tEditMesh::LayoutUV(const tVector2& scale, tU32 mode, bool recalculateNormals, bool flipUV,
                         tU32 flipAxisMask, bool nonNormalized) {
  if (mode > 3) mode = 0;
  flipAxisMask ^= 4;
  // The layout reads no edges, and the new wedges and the compaction below leave any edge
  // list out of date again, so the edges are not rebuilt here: whoever reads them next does.
  UpdateBoundingBox();
  if (positions.count == 0) return;
  const tVector3 min = boundingBox.GetMin(), size = boundingBox.GetSize();
  tF32 extent = size.x > size.y ? size.x : size.y;
  extent = size.z > extent ? size.z : extent;
  // Coinciding positions (a box of no size) keep their coordinates as they are.
  tF32 s = 1.0f / extent;
  if (!(extent > 0) || !tIsFinite(s)) s = 1;
  // Only the angle wraps from 1 to 0; after a flip it is v.
  const tU32 wrapping = flipUV ? 1 : 0;

  // Per texture coordinate: not yet written, written by the current face, or finished (scaled).
  enum : tU8 { kFree = 0, kVisited = 1, kScaled = 2 };
  tArray<tU8> visited;
  visited.Resize(texCoords.count);
  if (visited.count) memset(visited.Data(), kFree, visited.count);
  // The angle modes give every corner of a position the same (u, v) away from the poles:
  // each position's pair is worked out once (0 in known: not yet).
  const bool angleMode = mode == 1 || mode == 2;
  tArray<tVector2> byPosition;
  tArray<tU8> known;
  if (angleMode) {
    byPosition.Resize(positions.count);
    known.Resize(positions.count);
    memset(known.Data(), 0, known.count);
  }

  // A texture coordinate and a wedge of the corner's own: the corner's wedge's position and
  // normal with the coordinate (u, v) in opaque white.
  // Corners per wedge. A wedge that only the corner uses takes the corner's new coordinate
  // itself (the same mesh as a new wedge with the old one dropped, without renumbering every
  // face in the final compaction); a shared one stays with the others.
  // The counts and the faces' positions are also the marks of the final compaction.
  tArray<tU32> usedPositions, users;
  MarkFaceUses(usedPositions, users);
  auto ownCorner = [&](Face& f, tLayoutFace& lf, tU32 k, tF32 u, tF32 v) {
    const tU32 w = f.wedges[k];
    const tU32 t = AddTexCoord(tVector2(u, v), tOPAQUE_WHITE);
    visited.Append(kVisited);
    if (users[w] == 1) {
      wedges[w].texCoord = t;
    } else {
      users[w]--;
      const Wedge old = wedges[w];
      f.wedges[k] = AddWedge(old.position, old.normal, t);
      users.Append(1);
    }
    lf.texCoord[k] = t;
  };

  // The (u, v) of face f's corner k before any flip; remembered per position where it
  // depends on the position alone.
  auto layoutCorner = [&](const Face& f, tU32 k) {
    const tU32 c = f.cornerCount;
    const tU32 pi = f.positions[k];
    const tVector3& p = positions[pi].position;
    tF32 u = 0, v = 0;
    const tVector3 n = (p - min) * s;
    const tF32 length = p.Length();
    tVector3 d = length > 0 ? p * (1.0f / length) : p;
    switch (mode) {
      case 0: {
        const tVector3& fn = f.normal;
        tU32 a = tAbs(fn.y) > tAbs(fn.x) ? 1 : 0;
        if (tAbs(fn.z) > tAbs(fn[a])) a = 2;
        tU32 first = a == 0 ? 1 : 0;
        tU32 second = 0;
        while (second == a || second == first) ++second;
        if (flipAxisMask >> a & 1) {
          const tU32 t = first;
          first = second;
          second = t;
        }
        const tVector3& q = nonNormalized ? p : n;
        u = q[second];
        v = q[first];
        break;
      }
      case 1: {
        const bool pole = tAbs(tAbs(d.y) - 1) < 1e-5f;
        if (pole) {
          // On a pole the direction names no angle: take the one between the next corners.
          tVector3 between = positions[f.positions[(k + 1) % c]].position +
                             positions[f.positions[(k + 2) % c]].position;
          between.Normalize();
          d.x = between.x;
          d.z = between.z;
          d.y = d.y > 0 ? 1.0f : -1.0f;
        }
        u = AroundY(d);
        v = 0.5f - tASin(d.y) * 0.31830987f;
        if (!pole) {
          byPosition[pi].Set(u, v);
          known[pi] = 1;
        }
        break;
      }
      case 2:
        u = AroundY(d);
        v = n.y;
        byPosition[pi].Set(u, v);
        known[pi] = 1;
        break;
      default:
        break;
    }
    return tVector2(u, v);
  };

  for (tU32 fi = 0; fi < faces.count; ++fi) {
    Face& f = faces[fi];
    // The layout reads the corners' positions and texture coordinates; a face naming any
    // that do not exist is skipped.
    bool usable = f.cornerCount >= 3 && f.cornerCount <= kMaxCorners;
    for (tU32 k = 0; usable && k < f.cornerCount; ++k)
      usable = f.positions[k] < positions.count && f.wedges[k] < wedges.count &&
               wedges[f.wedges[k]].texCoord < texCoords.count;
    if (!usable) continue;
    tLayoutFace lf;
    lf.corners = f.cornerCount;
    const tU32 c = lf.corners;
    for (tU32 k = 0; k < c; ++k) {
      const tU32 pi = f.positions[k];
      const tVector2 uv = angleMode && known[pi] ? byPosition[pi] : layoutCorner(f, k);
      tF32 u = uv.x, v = uv.y;
      if (flipUV) {
        const tF32 t = u;
        u = v;
        v = t;
      }
      tU32 t = wedges[f.wedges[k]].texCoord;
      if (!visited[t]) {
        texCoords[t].u = u;
        texCoords[t].v = v;
        visited[t] = kVisited;
      } else {
        const TexCoord& stored = texCoords[t];
        // A coordinate an earlier face has scaled is shared only where scaling it again
        // changes nothing; otherwise this face's scaling would move the other face's corner.
        const bool differs = tAbs(stored.u - u) >= 1e-5f || tAbs(stored.v - v) >= 1e-5f;
        const bool rescaled = visited[t] == kScaled &&
                              (stored.u * scale.x != stored.u || stored.v * scale.y != stored.v);
        if (differs || rescaled) {
          ownCorner(f, lf, k, u, v);
          continue;
        }
      }
      lf.texCoord[k] = t;
    }

    // A face across the wrap has corners near 1 and near 0: move the lone low corner up, or
    // the two others of a high one, onto coordinates of their own. A face whose coordinates
    // lie within less than 0.5 has nothing to move.
    bool wraps = false;
    if (angleMode) {
      tF32 lo = 1e30f, hi = -1e30f;
      for (tU32 k = 0; k < c; ++k) {
        const TexCoord& t = texCoords[lf.texCoord[k]];
        const tF32 w = wrapping ? t.v : t.u;
        lo = w < lo ? w : lo;
        hi = w > hi ? w : hi;
      }
      wraps = !(hi - lo < 0.5f);
    }
    if (wraps) {
      for (tU32 k = 0; k < c; ++k) {
        const tU32 b = (k + 1) % c, e = (k + 2) % c;
        const TexCoord ta = texCoords[lf.texCoord[k]], tb = texCoords[lf.texCoord[b]],
                       te = texCoords[lf.texCoord[e]];
        const tF32 va = (&ta.u)[wrapping], vb = (&tb.u)[wrapping], ve = (&te.u)[wrapping];
        if (!(tAbs(vb - va) >= 0.5f && tAbs(ve - va) >= 0.5f)) continue;
        auto lifted = [&](const TexCoord& t, tU32 corner) {
          tF32 uv[2] = {t.u, t.v};
          uv[wrapping] += 1;
          ownCorner(f, lf, corner, uv[0], uv[1]);
        };
        if (va < 0.5f) {
          lifted(ta, k);
        } else {
          lifted(tb, b);
          lifted(te, e);
        }
      }
    }

    // Each coordinate the face uses is scaled once, also when corners share it. A scale of
    // (1, 1) changes nothing (and makes no coordinate one that scaling again would move).
    if (scale.x == 1 && scale.y == 1) continue;
    for (tU32 k = 0; k < c; ++k) {
      bool seen = false;
      for (tU32 j = 0; j < k && !seen; ++j) seen = lf.texCoord[j] == lf.texCoord[k];
      if (seen) continue;
      TexCoord& t = texCoords[lf.texCoord[k]];
      t.u *= scale.x;
      t.v *= scale.y;
      visited[lf.texCoord[k]] = kScaled;
    }
  }
  if (recalculateNormals) {
    UpdateNormals(true);  // new wedges: the counts no longer apply
    RemoveUnusedVertices();
  } else {
    RemoveUnused(usedPositions, users);
  }
}
