// Mesh generators: "Ribbon", "RevolvedSurface", "Coral" and "PL Logo".

#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opparams.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

const tVector3 kZero(0, 0, 0);
constexpr tF32 kTwoPi = 6.2831855f;

// The first three channels of a path evaluation, each finite.
tVector3 PathPoint(const tPath& path, tF32 time) {
  tF32 v[tPath::kMaxChannels] = {};
  path.Evaluate(time, v);
  return tVector3(tOpFiniteOr0(v[0]), tOpFiniteOr0(v[1]), tOpFiniteOr0(v[2]));
}

// v turned about the unit axis by angle (right-hand rule).
tVector3 TurnAbout(const tVector3& v, const tVector3& axis, tF32 angle) {
  const tF32 s = tSin(angle), c = tCos(angle);
  return v * c + tVector3::Cross(axis, v) * s + axis * (tVector3::Dot(axis, v) * (1 - c));
}

}  // namespace

void tMeshRibbonOp_Exec(tIOpResult** result, const tF32* scaleIn, tF32 length, tI32 segments,
                        tI32 edges, tIOpResult* pathResult, tIOpResult* /*material*/) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  length = tOpFiniteOr0(length);
  if (tAbs(length) < 1e-5f || !pathResult) return;
  length = length > 1 ? 1 : length < 0 ? 0 : length;
  const tPath& path = *static_cast<tPathOpResult*>(pathResult);
  const tF32 start = path.GetStartTime(), end = path.GetEndTime();
  const tF32 span = end - start;
  if (span == 0 || !tIsFinite(span) || !tIsFinite(start)) return;
  const tVector3 scale(tOpFiniteOr0(scaleIn[0]), tOpFiniteOr0(scaleIn[1]),
                       tOpFiniteOr0(scaleIn[2]));
  const tU32 s = tOpClampCount(segments, 1, 128), e = tOpClampCount(edges, 3, 32);
  // Rings end at the given fraction of the path's own span, wherever it starts.
  const tF32 maxT = start + span * length;
  const tU32 n = tU32(tF32(s) * length);
  const tF32 dt = span / tF32(s);
  mesh->Reserve(e * (n + 1), e * n);
  tVector3 tangent(0, 1, 0);
  for (tU32 i = 0; i <= n; ++i) {
    const tF32 t0 = start + tF32(i) * dt;
    const tF32 t1 = t0 + dt < maxT ? t0 + dt : maxT;
    const tVector3 c = PathPoint(path, t1);
    tVector3 d = PathPoint(path, t0) - c;
    const tF32 l = d.Length();
    if (l > 0) d = d / l;
    // A standing path keeps the previous row's direction.
    if (tVector3::Dot(d, d) >= 1e-5f) tangent = d;
    // The y axis through the reflection that swaps x and the tangent; along +x that
    // reflection is the identity and its formula divides by zero.
    tVector3 r0(0, 1, 0);
    if (!(tAbs(tangent.x - 1) < 1e-6f)) {
      const tF32 k = 1 / (tangent.x - 1);
      r0.Set(tangent.y, 1 + tangent.y * tangent.y * k, tangent.y * tangent.z * k);
    }
    for (tU32 j = 0; j < e; ++j) {
      const tVector3 r = TurnAbout(r0, tangent, -kTwoPi * tF32(j) / tF32(e));
      const tVector3 p = (c + r) * scale;
      mesh->AddVertex(tVector3(tOpFiniteOr0(p.x), tOpFiniteOr0(p.y), tOpFiniteOr0(p.z)), kZero,
                      tVector2(tF32(i) / tF32(s + 1), tF32(j) / tF32(e)), tOPAQUE_WHITE);
    }
  }
  for (tU32 k = 0; k < n; ++k)
    for (tU32 j = 1; j <= e; ++j)
      mesh->AddQuad(k * e + j - 1, k * e + j % e, (k + 1) * e + j % e, (k + 1) * e + j - 1,
                    nullptr);
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

namespace {

constexpr tU32 kDensityEntries = 10000;
// Keeps the running sum of 10,000 weights 2^e inside the float range (2^128).
constexpr tF32 kMaxDensityExponent = 100;

// The first three channels of a normalised path evaluation, each finite, and the fourth.
tVector3 NormalizedPathPoint(const tPath& path, tF32 x, tF32* fourth) {
  tF32 v[tPath::kMaxChannels] = {};
  path.EvaluateNormalized(x, v);
  if (fourth) *fourth = v[3];
  return tVector3(tOpFiniteOr0(v[0]), tOpFiniteOr0(v[1]), tOpFiniteOr0(v[2]));
}

bool Same(const tVector3& a, const tVector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

bool HasArea(const tVector3& a, const tVector3& b, const tVector3& c) {
  return tVector3::Cross(b - a, c - a).Length() > 0;
}

}  // namespace

void tMeshRevolvedSurfaceOp_Exec(tIOpResult** result, tF32 size, tPoint segments, tI32 revolve,
                                 tIOpResult* pathResult, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  if (!pathResult) return;
  const tPath& path = *static_cast<tPathOpResult*>(pathResult);
  tMaterial* mat = GetLinkedMaterial(material);
  size = tOpFiniteOr0(size);
  const tU32 sx = tOpClampCount(segments.x, 1, 512), sy = tOpClampCount(segments.y, 1, 512);
  const tU32 rows = sy + 1;
  mesh->Reserve(rows * (sx + 1) + 2 * sx, rows * (sx + 1));

  tArray<tF32> density;
  density.Resize(kDensityEntries);
  tF32 sum = 0;
  for (tU32 i = 0; i < kDensityEntries; ++i) {
    tF32 c = 0;
    NormalizedPathPoint(path, tF32(i) * 0.00010001f, &c);
    tF32 exponent = tIsNan(c) ? 1 : tAbs(c) + 1;
    if (exponent > kMaxDensityExponent) exponent = kMaxDensityExponent;
    sum += tPow(2.0f, exponent);
    density[i] = sum;
  }
  // The path time of each row: the first entry above its share of the total.
  tArray<tF32> rowTimes;
  rowTimes.Resize(rows);
  for (tU32 k = 0; k < rows; ++k) {
    const tF32 target = (tF32(k) / tF32(sy)) * sum;
    tU32 lo = 0, hi = kDensityEntries;
    while (lo < hi) {
      const tU32 mid = (lo + hi) / 2;
      if (density[mid] > target)
        hi = mid;
      else
        lo = mid + 1;
    }
    rowTimes[k] = tF32(lo < kDensityEntries ? lo : kDensityEntries - 1) * 0.000099999997f;
  }

  for (tU32 j = 0; j <= sx; ++j) {
    const tF32 l = tF32(j) / tF32(sx);
    tF32 theta = 0, m = 0;
    if (revolve) {
      theta = kTwoPi * l;
    } else if (l < 0.5f) {
      m = -2 * l;
    } else {
      theta = tPI;
      m = -(2 - 2 * (l + 1 / tF32(sx)));
    }
    const tF32 st = tSin(theta), ct = tCos(theta);
    for (tU32 k = 0; k < rows; ++k) {
      const tF32 t = rowTimes[k];
      if (j < sx) {
        const tVector3 p = NormalizedPathPoint(path, t, nullptr);
        mesh->AddVertex(
            tVector3(p.x * ct + p.z * st, p.y + (1 - t) * size, -p.x * st + p.z * ct + m), kZero,
            tVector2(l, t), tOPAQUE_WHITE);
      } else {
        // The closing column shares column 0's positions and normals.
        mesh->AddWedge(k, k, mesh->AddTexCoord(tVector2(1, t), tOPAQUE_WHITE));
      }
    }
  }

  auto position = [&](tU32 wedge) -> const tVector3& {
    return mesh->positions[mesh->wedges[wedge].position].position;
  };
  for (tU32 j = 0; j < sx; ++j)
    for (tU32 k = 0; k < sy; ++k) {
      const tU32 a = rows * j + k, b = a + 1, d = rows * (j + 1) + k, c = d + 1;
      const tVector3 &pa = position(a), &pb = position(b), &pc = position(c), &pd = position(d);
      // Where the profile meets the axis a side collapses to a triangle.
      if (Same(pd, pa)) {
        if (HasArea(pa, pb, pc)) mesh->AddTriangle(a, b, c, mat);
      } else if (Same(pc, pb)) {
        if (HasArea(pa, pb, pd)) mesh->AddTriangle(a, b, d, mat);
      } else if (HasArea(pa, pb, pc) && HasArea(pa, pb, pd)) {
        mesh->AddQuad(a, b, c, d, mat);
      }
    }

  for (tU32 cap = 0; cap < 2; ++cap) {
    const bool top = cap == 0;
    const tU32 r = top ? 0 : sy;
    tVector3 centre;
    for (tU32 j = 0; j < sx; ++j) centre += position(rows * j + r);
    centre = centre / tF32(sx);
    const tU32 first = mesh->wedges.count;
    for (tU32 j = 0; j < sx; ++j)
      mesh->AddVertex(centre, tVector3(0, top ? 1.0f : -1.0f, 0),
                      tVector2(top ? 0.5f : 1.0f, (tF32(j) + 0.5f) / tF32(sx)), tOPAQUE_WHITE);
    for (tU32 j = 0; j < sx; ++j) {
      const tU32 w0 = top ? rows * j : rows * (j + 1) + sy;
      const tU32 w1 = top ? rows * (j + 1) : rows * j + sy;
      const tU32 cw = first + j;
      if (HasArea(position(cw), position(w0), position(w1))) mesh->AddTriangle(w0, w1, cw, mat);
    }
  }
  mesh->UpdateEdges();
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

namespace {

struct tCoralSegment {
  tQuat rotation;
  tVector3 vector;
  tVector3 start, end;
  tU32 state;  // 1 growing, 0 finished
};

tCoralSegment CoralSegment(const tVector3& start, const tVector3& end, tU32 state) {
  tCoralSegment s;
  s.rotation = tQuat(0, 0, 0, 1);
  s.vector.Zero();
  s.start = start;
  s.end = end;
  s.state = state;
  return s;
}

}  // namespace

void tMeshCoralOp_Exec(tIOpResult** result, tF32 s, tF32 t, tF32 height, tI32 iterations,
                       tI32 initialSegments) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  s = tOpFiniteOr0(s);
  t = tOpFiniteOr0(t);
  height = tOpFiniteOr0(height);
  const tU32 n = tOpClampCount(initialSegments, 1, 255), iters = tOpClampCount(iterations, 0, 255);
  // Two lists alternating as source and target; the final one ends in source.
  tArray<tCoralSegment> lists[2];
  tArray<tCoralSegment>* source = &lists[0];
  tArray<tCoralSegment>* target = &lists[1];
  source->Reserve(n * (3 * iters + 1));
  target->Reserve(n * (3 * iters + 1));
  for (tU32 j = 0; j < n; ++j) {
    const tF32 a = tF32(j) / tF32(n), b = tF32(j + 1) / tF32(n);
    source->Append(CoralSegment(tVector3(s * t * a, s * height * tSin(tPI * a), 0),
                                tVector3(s * t * b, s * height * tSin(tPI * b), 0), 1));
  }
  for (tU32 iter = 0; iter < iters; ++iter) {
    target->Clear();
    for (const tCoralSegment& seg : *source) {
      if (!seg.state) {
        target->Append(seg);
        continue;
      }
      const tVector3 a = seg.start, b = seg.end;
      const tVector3 h((b.x - a.x) / 2, (b.y - a.y) / 2, 0);
      tVector3 d = b - a;
      const tF32 l = d.Length();
      if (l > 0) d = d / l;
      // acos of a rounded unit component must not leave its domain.
      const tF32 alpha = tACos(d.y > 1 ? 1.0f : d.y < -1 ? -1.0f : d.y);
      const tF32 sa = tSin(alpha), ca = tCos(alpha);
      const tVector3 v(-s * sa * ca, s * sa * sa, 0);
      const tString line = tString("Alpha: ") + tString::FromFloat(alpha) + tString(" Sin: ") +
                           tString::FromFloat(sa) + tString(" Cos: ") + tString::FromFloat(ca);
      tWriteLog(line.c_str());
      target->Append(CoralSegment(a, b, 0));
      target->Append(CoralSegment(tVector3(a.x + h.x, a.y + h.y, a.z), a + v, 0));
      target->Append(CoralSegment(tVector3(a.x + v.x - h.x, a.y + v.y - h.y, a.z + v.z),
                                  tVector3(a.x + v.x + h.x, a.y + v.y + h.y, a.z + v.z), 1));
      target->Append(CoralSegment(a, b, 0));
    }
    tArray<tCoralSegment>* swap = source;
    source = target;
    target = swap;
  }
  mesh->Reserve(2 * source->count, source->count);
  for (const tCoralSegment& seg : *source) {
    const tU32 w = mesh->AddVertex(seg.start, kZero, tVector2(0, 0), tOPAQUE_WHITE);
    mesh->AddVertex(seg.end, kZero, tVector2(0, 0), tOPAQUE_WHITE);
    mesh->AddTriangle(w, w + 1, w, nullptr);
  }
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

namespace {

// The logo: an elliptic ring, outer vertices 1..16 and inner 17..32 counterclockwise seen
// from below (+x towards +z), triangles wound to face +y.
const tF32 kLogoPositions[32][2] = {
    {0.49f, -0.03f},    {0.4527f, 0.1154f},   {0.3465f, 0.2387f},   {0.1875f, 0.3211f},
    {0.0f, 0.35f},      {-0.1875f, 0.3211f},  {-0.3465f, 0.2387f},  {-0.4527f, 0.1154f},
    {-0.49f, -0.03f},   {-0.4527f, -0.1754f}, {-0.3465f, -0.2987f}, {-0.1875f, -0.3811f},
    {0.0f, -0.41f},     {0.1875f, -0.3811f},  {0.3465f, -0.2987f},  {0.4527f, -0.1754f},
    {0.2695f, -0.03f},  {0.249f, 0.05f},      {0.1906f, 0.1178f},   {0.1031f, 0.1631f},
    {0.0f, 0.179f},     {-0.1031f, 0.1631f},  {-0.1906f, 0.1178f},  {-0.249f, 0.05f},
    {-0.2695f, -0.03f}, {-0.249f, -0.11f},    {-0.1906f, -0.1778f}, {-0.1031f, -0.2231f},
    {0.0f, -0.239f},    {0.1031f, -0.2231f},  {0.1906f, -0.1778f},  {0.249f, -0.11f}};
const tF32 kLogoTexCoords[32][2] = {
    {1.0f, 0.5f},   {0.9619f, 0.3087f}, {0.8536f, 0.1464f}, {0.6913f, 0.038f},
    {0.5f, 0.0f},   {0.3087f, 0.038f},  {0.1464f, 0.1464f}, {0.0381f, 0.3087f},
    {0.0f, 0.5f},   {0.0381f, 0.6913f}, {0.1464f, 0.8536f}, {0.3087f, 0.962f},
    {0.5f, 1.0f},   {0.6913f, 0.962f},  {0.8536f, 0.8536f}, {0.9619f, 0.6913f},
    {0.775f, 0.5f}, {0.7541f, 0.3947f}, {0.6945f, 0.3055f}, {0.6052f, 0.2459f},
    {0.5f, 0.225f}, {0.3948f, 0.2459f}, {0.3055f, 0.3055f}, {0.2459f, 0.3947f},
    {0.225f, 0.5f}, {0.2459f, 0.6053f}, {0.3055f, 0.6945f}, {0.3948f, 0.7541f},
    {0.5f, 0.775f}, {0.6052f, 0.7541f}, {0.6945f, 0.6945f}, {0.7541f, 0.6053f}};
const tU8 kLogoTriangles[32][3] = {
    {1, 18, 2},   {1, 17, 18},  {2, 19, 3},   {2, 18, 19},  {3, 20, 4},   {3, 19, 20},
    {4, 21, 5},   {4, 20, 21},  {5, 22, 6},   {5, 21, 22},  {6, 23, 7},   {6, 22, 23},
    {7, 24, 8},   {7, 23, 24},  {8, 25, 9},   {8, 24, 25},  {9, 26, 10},  {9, 25, 26},
    {10, 27, 11}, {10, 26, 27}, {11, 28, 12}, {11, 27, 28}, {12, 29, 13}, {12, 28, 29},
    {13, 30, 14}, {13, 29, 30}, {14, 31, 15}, {14, 30, 31}, {15, 32, 16}, {15, 31, 32},
    {16, 17, 1},  {16, 32, 17}};

}  // namespace

void tMeshPLLogoOp_Exec(tIOpResult** result, tIOpResult* material) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tMaterial* mat = GetLinkedMaterial(material);
  mesh->Reserve(32, 32);
  for (tU32 i = 0; i < 32; ++i)
    mesh->AddVertex(tVector3(kLogoPositions[i][0], 0, kLogoPositions[i][1]), kZero,
                    tVector2(kLogoTexCoords[i][0], kLogoTexCoords[i][1]), tOPAQUE_WHITE);
  for (const tU8* tri : kLogoTriangles)
    mesh->AddTriangle(tri[0] - 1u, tri[1] - 1u, tri[2] - 1u, mat);
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}
