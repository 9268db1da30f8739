// The ellipse operators: ring sampling, Ellipse, Ellipse Segment and Extract Ellipse Mesh.

#include "opstacking/ellipseops.hpp"

#include <cmath>

#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opinputs.hpp"
#include "opstacking/opparams.hpp"

namespace {

constexpr tU32 kArcSteps = 62832;
constexpr tF64 kArcStep = 0.0001;
constexpr tF32 kTwoPi = 6.2831855f;
constexpr tF32 kWeldEpsilon = 0.00001f;

tF64 ArcSpeed(tF64 a, tF64 b, tF64 theta) {
  const tF64 x = a * std::sin(theta), z = b * std::cos(theta);
  return tSqrt(x * x + z * z);
}

tF64 ArcSum(tF64 a, tF64 b) {
  tF64 sum = 0;
  for (tU32 i = 0; i < kArcSteps; i++) sum += ArcSpeed(a, b, tF64(i) * kArcStep);
  return sum;
}

// The non-negative remainder of i modulo n (n > 0).
tU32 WrapIndex(tI64 i, tU32 n) {
  const tI64 r = i % tI64(n);
  return tU32(r < 0 ? r + n : r);
}

// The radial share of x across the ring's thickness, 0 at the inner edge a - T, 1 at the outer
// edge a and beyond; a zero thickness (which makes it 0 / 0 at the edge) counts as inner.
tF32 RadialShare(tF32 x, tF32 a, tF32 thickness) {
  const tF32 t = (x - (a - thickness)) / thickness;
  return t > 0 ? (t < 1 ? t : 1) : 0;
}

tVector3 On3D(const tVector2& p) { return tVector3(p.x, 0, p.y); }

// One edge of a ring piece: its midpoint, length and the frame that maps (0, y, s), s in
// -0.5 .. 0.5, to height y above the edge at s along it.
struct tPieceEdge {
  tVector2 mid;
  tQuat turn;  // +X onto the edge's normal in the ring plane
  tMatrix4x4 frame;

  tPieceEdge(const tVector2& p0, const tVector2& p1) : mid((p0 + p1) * 0.5f) {
    const tVector2 d = p1 - p0;
    const tF32 length = d.Length();
    const tVector2 e = d.Normalized();  // a zero edge stays zero
    // The shortest arc from +X to the normal (e.y, 0, -e.x), taken about Y by its angle: the
    // arc between vectors loses its precision as they become opposite (on the side of the ring
    // facing -X), so neighbouring pieces would no longer meet, and exactly opposite ones give
    // no turn at all.
    turn.FromAxisAngle(tVector3(0, 1, 0), tATan2(e.x, e.y));
    frame.Scale(tVector3(1, 1, length));
    frame = frame * tMatrix4x4(turn);
    frame.Translate(On3D(mid));
  }
};

// The geometry of piece D: outer corners on the ring, inner corners T towards the (displaced)
// centre.
struct tPiece {
  tPieceEdge inner, outer;
};

tPiece MakePiece(const tArray<tVector2>& points, tU32 d, tF32 b, tF32 thickness,
                 tF32 centerDisplace) {
  const tU32 n = points.count;
  const tVector2 p0 = points[WrapIndex(tI64(d) - 1, n)], p1 = points[d];
  const tF32 h = (b - thickness) * centerDisplace;
  const tVector2 c0(0, h * tSin((tF32(d) - 0.5f) * kTwoPi / tF32(n)));
  const tVector2 c1(0, h * tSin((tF32(d) + 0.5f) * kTwoPi / tF32(n)));
  const tVector2 q0 = p0 + (c0 - p0).Normalized() * thickness;
  const tVector2 q1 = p1 + (c1 - p1).Normalized() * thickness;
  return tPiece{tPieceEdge(q0, q1), tPieceEdge(p0, p1)};
}

enum class tInputKind { None, Mesh, Model };

// A result handed over without its operator (or by a structure operator) is told by its class,
// which is the producing operator's output type in every case.
tInputKind KindOf(tIOpResult* input) {
  if (dynamic_cast<tMeshOpResult*>(input)) return tInputKind::Mesh;
  if (dynamic_cast<tModelOpResult*>(input)) return tInputKind::Model;
  return tInputKind::None;
}

// The ring layout of one run and what the pieces are built into.
struct tEllipseRun {
  tModelEllipseOpResult* r;
  tArray<tVector2> points;
  tF32 a, b, thickness, centerDisplace;
  bool singleSegmentModels, throwsShadows;
  bool markTree;

  // Bends a copy of the input over the piece; merged into the result's mesh or made a model.
  void BuildMeshPiece(const tPiece& piece, const tMeshOpResult& in) {
    tEditMesh* copy = new ("modelops", __LINE__) tEditMesh(in);
    tF32 zmin = 0, zmax = 0;
    for (tU32 i = 0; i < in.positions.count; i++) {
      const tF32 z = in.positions[i].position.z;
      if (i == 0 || z < zmin) zmin = z;
      if (i == 0 || z > zmax) zmax = z;
    }
    const tF32 depth = zmax - zmin;
    for (const tEditMesh::Wedge& w : copy->wedges) {
      if (w.position >= in.positions.count) continue;
      const tVector3& p = in.positions[w.position].position;
      const tF32 t = RadialShare(p.x, a, thickness);
      const tF32 s = depth > 0 ? (p.z - zmin) / depth - 0.5f : 0.0f;
      const tVector3 local(0, p.y, s);
      copy->positions[w.position].position =
          (local * piece.inner.frame) * (1 - t) + (local * piece.outer.frame) * t;
    }
    if (!singleSegmentModels) {
      r->mesh.Merge(*copy, tMatrix4x4());
      r->segments.Append(tModelEllipseOpResult::Segment{nullptr, copy});
      return;
    }
    copy->UpdateBoundingBox();
    copy->UpdateNormals(false);
    tModelModelOpResult* model = new ("modelops", __LINE__) tModelModelOpResult();
    tU32 lods = 0;
    model->AddLod(*copy, false, 0, lods);
    model->meshInst =
        new ("modelops", __LINE__) tMeshInst(model->lods, 1, throwsShadows, true, copy);
    model->AddRenderable(model->meshInst, tMatrix4x4());
    r->segments.Append(tModelEllipseOpResult::Segment{model, copy});
  }

  // Turns the input from the inner towards the outer edge's direction by its box centre's
  // radial share and places it between the edges' midpoints (beyond them outside 0 .. 1).
  void BuildModelPiece(const tPiece& piece, const tModelOpResult& in) {
    if (in.boundingBox.IsEmpty()) return;  // nothing would be entered
    const tF32 cx = in.boundingBox.centre.x;
    tF32 t = thickness != 0 ? (cx - (a - thickness)) / thickness : 0.0f;
    if (!tIsFinite(t)) t = 0;
    const tQuat turn = piece.inner.turn.Slerp(t > 0 ? (t < 1 ? t : 1) : 0, piece.outer.turn);
    const tVector2 at = piece.inner.mid + (piece.outer.mid - piece.inner.mid) * t;
    tMatrix4x4 m;
    m.Translate(tVector3(-cx, 0, 0));
    m = m * tMatrix4x4(turn);
    m.Translate(On3D(at));
    r->Merge(in, m);
    markTree = true;
  }

  void BuildPiece(tU32 d, tIOpResult* input) {
    const tPiece piece = MakePiece(points, d, b, thickness, centerDisplace);
    switch (KindOf(input)) {
      case tInputKind::Mesh:
        BuildMeshPiece(piece, *static_cast<tMeshOpResult*>(input));
        break;
      case tInputKind::Model:
        BuildModelPiece(piece, *static_cast<tModelOpResult*>(input));
        break;
      case tInputKind::None:
        break;
    }
  }

  void FinishMerged() {
    tEditMesh& m = r->mesh;
    m.UpdateBoundingBox();
    m.RemoveUnusedVertices();
    m.WeldPositions(kWeldEpsilon);
    m.RemoveUnusedVertices();
    m.UpdateNormals(false);
    tU32 lods = 0;
    r->AddLod(m, false, 0, lods);
    r->meshInst = new ("modelops", __LINE__) tMeshInst(r->lods, 1, throwsShadows, true, &m);
    r->Clear();
    r->AddRenderable(r->meshInst, tMatrix4x4());
  }
};

}  // namespace

tModelEllipseOpResult::~tModelEllipseOpResult() { DeleteSegments(); }

void tModelEllipseOpResult::DeleteSegments() {
  for (Segment& s : segments) {
    delete s.model;
    delete s.mesh;
  }
  segments.Clear();
}

tF32 EllipseArcLengthSum(tF32 a, tF32 b) { return tF32(ArcSum(a, b)); }

void SampleEllipse(tArray<tVector2>& points, tF32 a, tF32 b, tU32 n) {
  if (!n) return;
  points.Reserve(points.count + n);
  const tF64 perimeter = ArcSum(a, b);
  tU32 made = 0;
  if (!(perimeter > 0 && tIsFinite(perimeter))) {
    for (; made < n; made++) points.Append(tVector2(0, 0));
    return;
  }
  tF64 s = -perimeter / (2.0 * n), theta = 0;
  tVector2 p(a, 0);
  for (tU32 i = 1; i <= kArcSteps; i++) {
    theta = tF64(i) * kArcStep;
    p.Set(tF32(a * std::cos(theta)), tF32(b * std::sin(theta)));
    const tF64 v = tF64(n) * s / perimeter;
    for (; made < n && v >= 0 && std::floor(v) >= tF64(made); made++) points.Append(p);
    s += ArcSpeed(a, b, theta);
  }
  for (; made < n; made++) points.Append(p);
}

void ModelEllipse(tIOpResult** result, tVector2 radius, tF32 thickness, tF32 centerDisplace,
                  tI32 count, tI32 offset, tI32 stride, tI32 limitIn, tI32 mirroring,
                  bool singleSegmentModels, bool throwsShadows, tIOpResult* inputSelector,
                  tU32 inputCount, tIOpResult* const* inputs) {
  tModelEllipseOpResult* r =
      tGetOrCreateOpResult<tModelEllipseOpResult>(result, "modelops", __LINE__);
  r->Clear();
  r->DeleteSegments();
  r->mesh.Empty();
  delete r->meshInst;
  r->meshInst = nullptr;
  if (inputCount > kOpMaxInputs) inputCount = kOpMaxInputs;

  const tU32 n = tOpClampCount(count, 3, 65535);
  tEllipseRun run;
  run.r = r;
  run.a = tOpFiniteOr0(radius.x);
  run.b = tOpFiniteOr0(radius.y);
  run.thickness = tOpFiniteOr0(thickness);
  run.centerDisplace = tOpFiniteOr0(centerDisplace);
  run.singleSegmentModels = singleSegmentModels;
  run.throwsShadows = throwsShadows;
  run.markTree = false;
  r->segments.Reserve(n);
  SampleEllipse(run.points, run.a, run.b, n);

  enum { kNone, kOneAxis, kTwoAxis, kHalfRotation };
  // Values past the list mirror as one axis does (two passes).
  const tI32 mode = mirroring < 0 ? kNone : mirroring > kHalfRotation ? kOneAxis : mirroring;
  const tU32 passes = mode == kNone ? 1 : mode == kTwoAxis ? 4 : 2;
  const tI64 half = n / 2, quarter = n / 4;
  const tI64 step = tOpClampCount(stride, 1, 65535);
  const tI64 o = offset;
  tI64 limit = tOpClampCount(limitIn, 0, 65535);
  const tPath* selector = inputSelector ? static_cast<tPathOpResult*>(inputSelector) : nullptr;

  for (tI64 p = 0; p < tI64(passes); p++) {
    tI64 start = o;
    if (mode != kHalfRotation && (p & 1)) start = half - (limit - 1) * step - o;
    if (p > 1 || (mode == kHalfRotation && p == 1)) start += half;
    tI64 built = 0;
    for (tI64 j = 0; j < tI64(n); j += step) {
      tI64 d = start + j;
      tU32 c = 0;
      if (selector) {
        tF32 channels[tPath::kMaxChannels] = {};
        selector->EvaluateNormalized((tF32(j) + 0.5f) / tF32(n), channels);
        // The whole-number part names the input: not a number, or below 0 (a value at or
        // below -1), or past the inputs leaves the piece empty.
        const tF32 v = channels[0];
        if (!(v > -1.0f) || v >= tF32(inputCount)) continue;
        c = tU32(v > 0 ? v : 0);
        if (mode == kHalfRotation)
          d = j + p * half;
        else if (mode == kTwoAxis)
          d = (p & 1) ? (p + 1) * quarter - j : j + p * quarter;
        else
          d = p == 0 ? j : tI64(n) - j - 1;
      }
      run.BuildPiece(WrapIndex(d, n), c < inputCount ? inputs[c] : nullptr);
      built++;
      if (selector && mode != kNone) limit = (mode == kTwoAxis ? quarter : half) + 1;
      if (limit != 0 && built >= limit) break;
    }
  }

  switch (KindOf(inputCount ? inputs[0] : nullptr)) {
    case tInputKind::Mesh:
      if (!singleSegmentModels) {
        run.FinishMerged();
      } else {
        for (const tModelEllipseOpResult::Segment& s : r->segments)
          if (s.model) r->Merge(*s.model, tMatrix4x4());
        run.markTree = true;
      }
      break;
    case tInputKind::Model:
    case tInputKind::None:
      break;
  }
  if (run.markTree) MarkRaytraceTree(r);
}

void tModelEllipseOp_Exec(tIOpResult** result, tVector2 radius, tF32 thickness, tF32 centerDisplace,
                          tI32 count, tI32 offset, tI32 stride, tI32 limit, tI32 mirroring,
                          tI32 singleSegmentModels, tI32 throwsShadows, tIOpResult* inputSelector,
                          tU32 inputCount, ...) {
  tOP_READ_VARIADIC_INPUTS(inputs, inputCount);
  ModelEllipse(result, radius, thickness, centerDisplace, count, offset, stride, limit, mirroring,
               singleSegmentModels != 0, throwsShadows != 0, inputSelector, inputCount, inputs);
}

void tMeshEllipseSegmentOp_Exec(tIOpResult** result, tVector2 radius, tF32 thicknessIn,
                                tIOpResult* input) {
  tMeshOpResult* r = tMeshOpResult::GetOrCreate(result);
  if (input) r->Merge(*static_cast<tMeshOpResult*>(input), tMatrix4x4());
  const tF32 a = tOpFiniteOr0(radius.x), b = tOpFiniteOr0(radius.y);
  const tF32 thickness = tOpFiniteOr0(thicknessIn);
  const tF64 outer = ArcSum(a, b);
  const tF32 ratio = outer > 0 ? tF32(ArcSum(a - thickness, b - thickness) / outer) : 1.0f;
  for (tEditMesh::Position& p : r->positions) {
    const tF32 t = RadialShare(p.position.x, a, thickness);
    const tF32 rz = ratio * p.position.z;
    p.position.z = (p.position.z - rz) * t + rz;
  }
  r->UpdateEdges();
  r->UpdateNormals(true);
  r->UpdateBoundingBox();
}

void tMeshExtractEllipseMeshOp_Exec(tIOpResult** result, tIOpResult* input) {
  tMeshOpResult* r = tMeshOpResult::GetOrCreate(result);
  // The input slot takes any model; only an Ellipse has a merged mesh to give.
  const tModelEllipseOpResult* in = dynamic_cast<tModelEllipseOpResult*>(input);
  if (in) r->Merge(in->mesh, tMatrix4x4());
  r->WeldPositions(kWeldEpsilon);
  r->UpdateEdges();
  r->UpdateNormals(true);
  r->UpdateBoundingBox();
}
