// Mesh deformers: "Transform", "Center", "Bend", "Twist", "Bulge", "Wave", "Vertex noise",
// "Attractor" and "Displace". Each copies its input and moves positions in place; topology
// stays. A parameter set that would divide by zero (a zero extent, axis length, range or
// radius) leaves the positions where they are, so no NaN reaches the mesh.

#include <cmath>
#include <cstring>

#include "engine/editmesh_parts.hpp"
#include "engine/graphics_dx11.hpp"
#include "engine/profiler_queries_dx11.hpp"  // the profiler, as the engine exposes it
#include "math/geometry.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "system/random.hpp"

namespace {

constexpr tF32 kTwoPi = 6.2831855f;

tVector3 Vec(const tF32* v) { return tVector3(v[0], v[1], v[2]); }

// The finishes of the table: full normals (with edges) then the box, or the other way round.
void NormalsThenBox(tEditMesh& m) {
  m.UpdateNormals(true);
  m.UpdateBoundingBox();
}
void BoxThenNormals(tEditMesh& m) {
  m.UpdateBoundingBox();
  m.UpdateNormals(true);
}

// The Euler angles holding angle on axis (0..2) and 0 elsewhere.
tVector3 AxisAngles(tU32 axis, tF32 angle) {
  tVector3 a(0, 0, 0);
  a[axis] = angle;
  return a;
}

}  // namespace

tVector3 GetSelectionBounds(const tEditMesh& mesh, tI32 selection, tI32 tag, tVector3& min,
                            tVector3& max) {
  min = tVector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
  max = tVector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
  for (const tEditMesh::Position& p : mesh.positions) {
    if (!PassesPositionFilter(p, selection, tag)) continue;
    min.Min(p.position);
    max.Max(p.position);
  }
  return (max - min) * 0.5f + min;
}

void TransformPositions(tEditMesh& mesh, const tVector3& translate, const tVector3& rotate,
                        const tVector3& scale, tI32 selection, tI32 tag) {
  const tQuat q(rotate * kTwoPi);
  tMatrix4x4 m;
  m.Transformation(translate, q, scale, 0);
  tEditMesh::Position* positions = mesh.positions.Data();
  const tEditMesh::Wedge* wedges = mesh.wedges.Data();
  const tU32 positionCount = mesh.positions.count, normalCount = mesh.normals.count;
  const tU32 wedgeCount = mesh.wedges.count;
  const tMatrix3x3 r = q.ToMatrix3x3();
  tVector3* normals = mesh.normals.Data();
  // A position moves when a wedge refers to it and it passes the filter, a normal turns when
  // one of its wedges refers to a moved position: each once, normals never scaled. The filter
  // reads only a position's own flag and tag, which moving does not change, so the marks can
  // be set in passes that each run in parts side by side; the marks two parts may share are
  // set with atomic stores of the same value.
  tArray<tU8> marks;
  marks.Resize(positionCount > normalCount ? positionCount : normalCount);
  tU8* mark = marks.Data();
  auto setMark = [](tU8* m) { __atomic_store_n(m, tU8(1), __ATOMIC_RELAXED); };
  if (marks.count) memset(mark, 0, marks.count);
  tForEditMeshParts(wedgeCount, 65536, [&](tU32 b, tU32 e) {
    for (tU32 i = b; i < e; ++i)
      if (wedges[i].position < positionCount) setMark(mark + wedges[i].position);
  });
  tForEditMeshParts(positionCount, 65536, [&](tU32 b, tU32 e) {
    for (tU32 i = b; i < e; ++i) {
      tEditMesh::Position& p = positions[i];
      const bool move = mark[i] && PassesPositionFilter(p, selection, tag);
      p.scratch = move ? 1 : 0;
      if (move) p.position = p.position * m;
      mark[i] = 0;  // free for the normals' marks
    }
  });
  tForEditMeshParts(wedgeCount, 65536, [&](tU32 b, tU32 e) {
    for (tU32 i = b; i < e; ++i) {
      const tEditMesh::Wedge& w = wedges[i];
      if (w.position < positionCount && positions[w.position].scratch && w.normal < normalCount)
        setMark(mark + w.normal);
    }
  });
  tForEditMeshParts(normalCount, 65536, [&](tU32 b, tU32 e) {
    for (tU32 i = b; i < e; ++i)
      if (mark[i]) {
        normals[i] = normals[i] * r;
        normals[i].Normalize();
      }
  });
}

void tMeshTransformOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                           const tF32* scale, tI32 selection, tI32 tag, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  TransformPositions(*r, Vec(translate), Vec(rotate), Vec(scale), selection, tag);
  r->UpdateNormals(false);
  r->UpdateBoundingBox();
}

void tMeshCenterOp_Exec(tIOpResult** result, tI32 axes, tI32 modeX, tI32 modeY, tI32 modeZ,
                        tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  r->Align(axes & 1, axes & 2, axes & 4, tU32(modeX), tU32(modeY), tU32(modeZ));
}

void tMeshBendOp_Exec(tIOpResult** result, const tF32* up, const tF32* axis0, const tF32* axis1,
                      const tF32* control0, const tF32* control1, const tF32* control2,
                      const tF32* control3, tI32 keepAlignment, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tVector3 u = Vec(up).Normalized(), a0 = Vec(axis0);
  tVector3 a = Vec(axis1) - a0;
  const tF32 c = a.Length();
  if (c > 0 && tIsFinite(c)) {
    a.Normalize();
    const tVector3 zero(0, 0, 0), p0 = Vec(control0), p1 = Vec(control1), p2 = Vec(control2),
                                  p3 = Vec(control3);
    // LookAt's columns are the axis frame, so a row vector times l gives axis-frame
    // coordinates and times its transpose (the inverse of a rotation) the world again; the same
    // for the curve's frame, where the transpose also stays finite for a tangent along "Up".
    tMatrix4x4 l;
    l.LookAt(zero, a, u);
    const tMatrix4x4 toWorld = l.GetTransposed();
    for (tEditMesh::Position& pos : r->positions) {
      const tVector3 local = (pos.position - a0) * l;
      const tF32 s = local.z / c, t = s < 0 ? 0 : s > 1 ? 1 : s;
      tVector3 b, db;
      EvalCubicBezier(t, p0, p1, p2, p3, b, db);
      const tVector3 curve = a0 + tVector3(b.x, b.y, b.z * c) * toWorld;
      const tVector3 offset(local.x, local.y, (s - t) * c);
      if (keepAlignment) {
        pos.position = curve + offset * toWorld;
      } else {
        const tVector3 tangent = tVector3(db.x, db.y, db.z * c).Normalized() * toWorld;
        tMatrix4x4 f;
        f.LookAt(zero, tangent, u);
        pos.position = curve + offset * f.GetTransposed();
      }
    }
  }
  NormalsThenBox(*r);
}

void tMeshTwistOp_Exec(tIOpResult** result, tF32 angle, tI32 axis, tI32 selection, tI32 tag,
                       tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  tVector3 min, max;
  const tVector3 c = GetSelectionBounds(*r, selection, tag, min, max);
  if (axis >= 0 && axis < 3) {
    const tU32 k = tU32(axis);
    const tF32 d = max[k] - c[k];
    // No passing position (a non-finite centre) or a flat extent: nothing to twist over.
    if (d > 0 && tIsFinite(d))
      for (tEditMesh::Position& p : r->positions) {
        if (!PassesPositionFilter(p, selection, tag)) continue;
        tVector3 v = p.position - c;
        const tF32 theta = tAbs(v[k]) / d * angle;
        v[k] = 0;
        v.Rotate(AxisAngles(k, theta));
        const tF32 along = p.position[k];
        p.position = c + v;
        p.position[k] = along;
      }
  }
  NormalsThenBox(*r);
}

void tMeshBulgeOp_Exec(tIOpResult** result, tF32 amount, tF32 slope, const tF32* center, tI32 axis,
                       tI32 selection, tI32 tag, tI32 affects, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  tVector3 min, max;
  tVector3 c = GetSelectionBounds(*r, selection, tag, min, max);
  if (axis >= 0 && axis < 3 && tIsFinite(c[tU32(axis)])) {
    const tU32 k = tU32(axis);
    const tVector3 shift = Vec(center);
    tF32 f = (max[k] - c[k]) + tAbs(shift[k]);
    if (f == 0) f = 1;
    c += shift;
    for (tEditMesh::Position& p : r->positions) {
      if (!PassesPositionFilter(p, selection, tag)) continue;
      const tF32 h = tPow(tAbs(p.position[k] - c[k]) / f, 2 * slope);
      const tF32 s = h * (1 - amount) + amount;
      for (tU32 j = 0; j < 3; ++j)
        if (j != k && (affects & (1 << j))) p.position[j] = (p.position[j] - c[j]) * s + c[j];
    }
  }
  NormalsThenBox(*r);
}

void tMeshWaveOp_Exec(tIOpResult** result, tF32 speed, tF32 amount, tF32 radius, tF32 time,
                      tI32 target, tI32 affect, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tF32 r2 = radius * radius;
  if (r2 > 0 && tIsFinite(r2) && target >= 0 && target < 3)
    for (tEditMesh::Position& pos : r->positions) {
      tVector3& p = pos.position;
      const tF32 v = amount * tSin(p.LengthSqr() / r2 + speed * time);
      if (target == 0) {
        for (tU32 j = 0; j < 3; ++j)
          if (affect & (1 << j)) p[j] += v;
      } else if (target == 1) {
        const tF32 w = v / 360 * kTwoPi;  // the wave is in degrees here
        p.Rotate(tVector3(affect & 1 ? w : 0, affect & 2 ? w : 0, affect & 4 ? w : 0));
      } else {
        const tF32 w = 1 - amount + v;
        for (tU32 j = 0; j < 3; ++j)
          if (affect & (1 << j)) p[j] *= w;
      }
    }
  BoxThenNormals(*r);
}

void tMeshVertexNoiseOp_Exec(tIOpResult** result, const tF32* amount, tI32 seed, tI32 mode,
                             tI32 selection, tI32 tag, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  tRandom random{tU32(seed)};
  tArray<tVector3> normals;
  if (mode == 1) r->GetPositionNormals(normals);
  const tVector3 a = Vec(amount);
  constexpr tF32 kScale = 1.0f / 2147483648.0f;
  for (tU32 i = 0; i < r->positions.count; ++i) {
    tEditMesh::Position& p = r->positions[i];
    if (!PassesPositionFilter(p, selection, tag)) continue;  // draws nothing
    const tF32 r1 = tF32(random.Next()) * kScale - 0.5f;
    const tF32 r2 = tF32(random.Next()) * kScale - 0.5f;
    const tF32 r3 = tF32(random.Next()) * kScale - 0.5f;
    tVector3 d(r3 * a.x, r2 * a.y, r1 * a.z);
    if (mode == 1)
      d = d * (i < normals.count ? normals[i] : tVector3(0, 0, 0));
    else if (mode != 0)
      continue;
    p.position += d;
  }
  BoxThenNormals(*r);
}

void tMeshAttractorOp_Exec(tIOpResult** result, const tF32* position, tF32 range, tF32 power,
                           tI32 affects, tIOpResult* input) {
  tMeshOpResult* r = CopyMeshInput(result, input);
  const tVector3 at = Vec(position);
  const tF32 range2 = range * range, e = tAbs(power) < 1e-5f ? 0.01f : power;
  if (range2 > 0 && tIsFinite(range2))
    for (tEditMesh::Position& pos : r->positions) {
      const tVector3 delta = at - pos.position;
      const tF32 d2 = delta.LengthSqr();
      // At the attractor already (and pow(0, negative) would be infinite).
      if (d2 > range2 || d2 == 0) continue;
      const tF32 pull = 1 - tPow(d2 / range2, e);
      for (tU32 j = 0; j < 3; ++j)
        if (affects & (1 << j)) pos.position[j] += delta[j] * pull;
    }
  NormalsThenBox(*r);
}

tF32 SampleGrey(const tU32* pixels, tU32 width, tU32 height, tF32 u, tF32 v) {
  auto clamp01 = [](tF32 x) { return x > 0 ? (x < 1 ? x : 1.0f) : 0.0f; };  // NaN gives 0
  const tF32 x = clamp01(u) * tF32(width - 1), y = clamp01(1 - v) * tF32(height - 1);
  const tU32 x0 = tU32(x), y0 = tU32(y);
  const tF32 fx = x - tF32(x0), fy = y - tF32(y0);
  const tU32 xa = x0 < width - 1 ? x0 : width - 1, xb = x0 + 1 < width - 1 ? x0 + 1 : width - 1;
  const tU32 ya = y0 < height - 1 ? y0 : height - 1, yb = y0 + 1 < height - 1 ? y0 + 1 : height - 1;
  auto grey = [&](tU32 px, tU32 py) {
    const tU32 c = pixels[tU64(py) * width + px];
    return tF32((11 * (c & 0xFF) + 16 * ((c >> 8) & 0xFF) + 5 * ((c >> 16) & 0xFF)) >> 5);
  };
  return grey(xa, ya) * (1 - fx) * (1 - fy) + grey(xb, ya) * fx * (1 - fy) +
         grey(xa, yb) * (1 - fx) * fy + grey(xb, yb) * fx * fy;
}

void tMeshDisplaceOp_Exec(tIOpResult** result, tF32 range, tI32 mode, tI32 selection, tI32 tag,
                          tIOpResult* input, tIOpResult* bitmap) {
  static const tProfilerZone zone("tMeshDisplaceOp_Exec");
  tProfilerCpuScope scope(&zone);
  tMeshOpResult* r = CopyMeshInput(result, input);
  tTexture2dDx11* texture = bitmap ? static_cast<tBmpOpResult*>(bitmap)->texture : nullptr;
  tArray<tU32> pixels;
  const bool read = texture && g_graphics && texture->width && texture->height &&
                    g_graphics->ReadTexture2d(texture, pixels) &&
                    pixels.count >= texture->width * texture->height;
  if (read) {
    r->UpdateNormals(true);
    // The texture coordinate of each position is that of its last wedge after the rebuild
    // (the rebuild renumbers wedges); a position no wedge refers to stays.
    tArray<tU32> lastWedge;
    lastWedge.Resize(r->positions.count);
    for (tU32& w : lastWedge) w = tEditMesh::kNone;
    for (tU32 i = 0; i < r->wedges.count; ++i)
      if (r->wedges[i].position < lastWedge.count) lastWedge[r->wedges[i].position] = i;
    tArray<tVector3> normals;
    r->GetPositionNormals(normals);
    for (tU32 i = 0; i < r->positions.count; ++i) {
      tEditMesh::Position& p = r->positions[i];
      if (lastWedge[i] == tEditMesh::kNone || !PassesPositionFilter(p, selection, tag)) continue;
      const tU32 tc = r->wedges[lastWedge[i]].texCoord;
      if (tc >= r->texCoords.count) continue;
      const tF32 d = SampleGrey(pixels.Data(), texture->width, texture->height, r->texCoords[tc].u,
                                r->texCoords[tc].v) *
                     (1.0f / 255) * range;
      if (mode == 0)
        p.position *= d;
      else if (mode == 1 && i < normals.count)
        p.position += normals[i] * d;
    }
  }
  NormalsThenBox(*r);
}
