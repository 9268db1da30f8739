// Mesh generators: "Ribbon", "RevolvedSurface", "Coral" and "PL Logo".

#include "math/matrix.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"

namespace {

const tColor kOpaqueWhite(255, 255, 255, 255);
const tVector3 kZero(0, 0, 0);
constexpr tF32 kTwoPi = 6.2831855f;

tU32 Count(tI32 value, tI32 lo, tI32 hi) { return tU32(value < lo ? lo : value > hi ? hi : value); }
tF32 Finite(tF32 value) { return tIsFinite(value) ? value : 0.0f; }

// The first three channels of a path evaluation, each finite.
tVector3 PathPoint(const tPath& path, tF32 time) {
  tF32 v[tPath::kMaxChannels] = {};
  path.Evaluate(time, v);
  return tVector3(Finite(v[0]), Finite(v[1]), Finite(v[2]));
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
  length = Finite(length);
  if (tAbs(length) < 1e-5f || !pathResult) return;
  length = length > 1 ? 1 : length < 0 ? 0 : length;
  const tPath& path = *static_cast<tPathOpResult*>(pathResult);
  const tF32 start = path.GetStartTime(), end = path.GetEndTime();
  const tF32 span = end - start;
  if (span == 0 || !tIsFinite(span) || !tIsFinite(start)) return;
  const tVector3 scale(Finite(scaleIn[0]), Finite(scaleIn[1]), Finite(scaleIn[2]));
  const tU32 s = Count(segments, 1, 128), e = Count(edges, 3, 32);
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
      mesh->AddVertex(tVector3(Finite(p.x), Finite(p.y), Finite(p.z)), kZero,
                      tVector2(tF32(i) / tF32(s + 1), tF32(j) / tF32(e)), kOpaqueWhite);
    }
  }
  for (tU32 k = 0; k < n; ++k)
    for (tU32 j = 1; j <= e; ++j)
      mesh->AddQuad(k * e + j - 1, k * e + j % e, (k + 1) * e + j % e, (k + 1) * e + j - 1,
                    nullptr);
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}
