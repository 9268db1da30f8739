// Model operators that lay out or animate copies of their inputs: Sequence, Nixie, Nixie Switch
// and Flash.

#include "opstacking/modelfx.hpp"

#include <cstring>

#include "engine/profiler_queries_dx11.hpp"  // the profiler, as the engine exposes it
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opinputs.hpp"
#include "opstacking/opparams.hpp"
#include "system/random.hpp"

namespace {

// Builds models by merging copies of input models or meshes into an operator result. Sequence
// picks one input per item and merges it under a computed placement. Nixie joins a base and
// character meshes into one mesh and records a face range per character, which Nixie Switch uses
// to relight one character in its own copy. Flash keeps state between runs: time and a random
// state give birth to strikes, each run merges the segments visible now, and finished strikes pass
// through a retired list that frees their matrices.
constexpr tF32 kTwoPi = 6.2831855f;

// A null v gives the zero vector, so an absent scale is a scale of 0, not 1. Otherwise v must
// point at three floats; a NaN or infinite component becomes 0 and the others are kept.
tVector3 FiniteVec(const tF32* v) {
  return v ? tVector3(tOpFiniteOr0(v[0]), tOpFiniteOr0(v[1]), tOpFiniteOr0(v[2]))
           : tVector3(0, 0, 0);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Sequence
// ---------------------------------------------------------------------------------------------

void ModelSequence(tIOpResult** result, tF32 timeIn, const tF32* translation, const tF32* rotation,
                   const tF32* scale, tF32 sineFreq, tF32 sineAmp, tF32 radius, tF32 arc,
                   tF32 pathLen, tI32 count, tI32 modeIn, const char* text, const char* alphabet,
                   tIOpResult* pathResult, tU32 inputCount, tIOpResult* const* inputs) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  if (inputCount > kOpMaxInputs) inputCount = kOpMaxInputs;
  if (!inputCount) return;
  enum { kLinear, kSine, kRadial, kPath };
  const tI32 mode = tOpEnumIndex(modeIn, 4, kLinear);
  // The cast is unchecked, so pathResult must be a tPathOpResult. It has to go through that class
  // because tPath is its second base, which lies at another address than the tIOpResult.
  const tPath* path = pathResult ? static_cast<tPathOpResult*>(pathResult) : nullptr;
  if (mode == kPath && !path) return;

  const tF32 time = tOpFiniteOr0(timeIn);
  // Towards zero; far times (outside the text either way) are cut so the conversion is defined.
  const tI64 textStart = tI64(time < -1e18f ? -1e18f : time > 1e18f ? 1e18f : time);
  // The lower limit of 3 also keeps the divisions by n defined.
  const tU32 n = tOpClampCount(count, 3, 65535);
  const tF32 step = 1.0f / tF32(n);
  const tVector3 move = FiniteVec(translation), turn = FiniteVec(rotation);
  const tVector3 growth = FiniteVec(scale);
  const tF32 freq = tOpFiniteOr0(sineFreq), amp = tOpFiniteOr0(sineAmp);
  const tF32 ringRadius = tOpFiniteOr0(radius), arcShare = tOpFiniteOr0(arc);
  const tF32 length = tOpFiniteOr0(pathLen);
  const tI64 textLength = text ? tI64(strlen(text)) : 0;
  const tU32 alphabetLength = alphabet ? tU32(strlen(alphabet)) : 0;
  // inputCount is at least 1 here, so the unsigned subtraction cannot wrap. Alphabet characters
  // without an input of their own are ignored.
  const tU32 choices = alphabetLength < inputCount - 1 ? alphabetLength : inputCount - 1;

  tVector3 s = growth;
  for (tU32 u = 0; u < n; u++) {
    tIOpResult* chosen = inputs[0];
    // With text "AB", alphabet "AB" and time 0, item 0 shows inputs[1], item 1 inputs[2], and
    // later items fall outside the text and show inputs[0]. At time 1.7 the text starts one
    // character later, so item 0 shows inputs[2].
    if (alphabetLength) {
      const tI64 at = textStart + tI64(u);
      // Both sides compare as unsigned char values, so characters above 127 match and -1, for a
      // place outside the text, matches nothing.
      const int c = at >= 0 && at < textLength ? static_cast<unsigned char>(text[at]) : -1;
      for (tU32 k = 0; k < choices; k++)
        if (static_cast<unsigned char>(alphabet[k]) == c) chosen = inputs[k + 1];
    }
    tMatrix4x4 m;
    const tF32 fu = tF32(u);
    switch (mode) {
      case kLinear:
      case kSine: {
        tVector3 t = move * fu;
        if (mode == kSine) t.y += tSin((fu + time) * freq) * amp;
        m.Scale(s);
        m.Rotate(turn * fu);
        m.Translate(t);
        break;
      }
      // The order matters: the scale comes after the move and so scales the move too, while the
      // ring radius is added afterwards and stays unscaled. With arc 1 and 4 items the angles are
      // 0, 90, 180 and 270 degrees, so the last item does not land on the first.
      case kRadial:
        m.Rotate(turn);
        m.Translate(move);
        m.Scale(s);
        m.Translate(tVector3(ringRadius, 0, 0));
        m.Rotate(tVector3(0, fu * kTwoPi * arcShare / tF32(n), 0));
        break;
      default: {
        // Items sit at u / n of the length, so the end itself is not reached: 4 items over length
        // 2 stand at 0, 0.5, 1 and 1.5. The second sample, a tenth of a step ahead, gives the
        // direction. This mode uses neither translation, rotation nor scale.
        const tF32 t = fu * step * length;
        tF32 here[tPath::kMaxChannels] = {}, ahead[tPath::kMaxChannels] = {};
        path->Evaluate(t, here);
        path->Evaluate(t + 0.1f * step * length, ahead);
        const tVector3 p(here[0], here[1], here[2]);
        const tVector3 d = (tVector3(ahead[0], ahead[1], ahead[2]) - p).Normalized();
        tQuat q;
        q.FromArc(d, tVector3(0, 1, 0));
        m = tMatrix4x4(q.GetConjugate());  // +Y onto the path's direction
        m.Translate(p);
        break;
      }
    }
    // A null input leaves a gap: the item is not drawn, but the scale still advances for the next
    // one.
    if (chosen) r->Merge(*static_cast<tModelOpResult*>(chosen), m);
    if (mode != kPath) s = tVector3(s.x * growth.x, s.y * growth.y, s.z * growth.z);
  }
  MarkRaytraceTree(r);
}

void tModelSequenceOp_Exec(tIOpResult** result, tF32 time, const tF32* translation,
                           const tF32* rotation, const tF32* scale, tF32 sineFreq, tF32 sineAmp,
                           tF32 radius, tF32 arc, tF32 pathLen, tI32 count, tI32 mode,
                           const char* text, const char* alphabet, tIOpResult* path,
                           tU32 inputCount, ...) {
  tOP_READ_VARIADIC_INPUTS(inputs, inputCount);
  ModelSequence(result, time, translation, rotation, scale, sineFreq, sineAmp, radius, arc, pathLen,
                count, mode, text, alphabet, path, inputCount, inputs);
}

// ---------------------------------------------------------------------------------------------
// Nixie
// ---------------------------------------------------------------------------------------------

namespace {

// meshes[0] from the mesh, a new single-level instance over it and the scene data holding only
// that instance.
void RebuildNixieInstance(tModelNixieOpResult* r) {
  // Reads r's mesh, castsShadow and buildRaytraceTree, so callers must have set these before. The
  // instance is given the address of r's mesh and belongs to r, which replaces it on each call.
  r->meshes[0].FromEditMesh(r->mesh, tMesh::kStatic);
  r->lods[0] = tMeshInst::Lod{&r->meshes[0], 0.0f};
  delete r->meshInst;
  r->meshInst = new ("modelops", __LINE__)
      tMeshInst(r->lods, 1, r->castsShadow, r->buildRaytraceTree, &r->mesh);
  r->Clear();
  r->AddRenderable(r->meshInst, tMatrix4x4());
}

}  // namespace

void ModelNixie(tIOpResult** result, const tF32* charOffset, const tF32* charStride,
                bool castsShadow, bool buildRaytraceTree, tU32 inputCount,
                tIOpResult* const* inputs) {
  tModelNixieOpResult* r = tGetOrCreateOpResult<tModelNixieOpResult>(result, "modelops", __LINE__);
  if (inputCount > kOpMaxInputs) inputCount = kOpMaxInputs;
  r->glowMaterial = inputCount > 0 ? GetLinkedMaterial(inputs[0]) : nullptr;
  // The mesh and the ranges are emptied together because the ranges index the mesh's faces. The
  // base goes in first: with 100 base faces, characters of 20 and 30 faces get the ranges 100 ..
  // 120 and 120 .. 150, each end exclusive.
  r->mesh.Empty();
  r->charFaces.Clear();
  if (inputCount > 1 && inputs[1])
    r->mesh.Merge(*static_cast<const tMeshOpResult*>(inputs[1]), tMatrix4x4());
  tMatrix4x4 m;
  m.Translate(FiniteVec(charOffset));
  const tVector3 stride = FiniteVec(charStride);
  for (tU32 k = 2; k < inputCount; k++) {
    const tMeshOpResult* c = static_cast<const tMeshOpResult*>(inputs[k]);
    // A character without faces records no range but keeps its place.
    if (c && c->faces.count) {
      const tU32 first = r->mesh.faces.count;
      r->mesh.Merge(*c, m);
      r->charFaces.Append(tModelNixieOpResult::CharFaces{first, r->mesh.faces.count});
    }
    // Runs for null and empty characters as well. With offset 1 and stride 2 along x, characters
    // stand at 1, 3 and 5 even if the middle one is missing; the third then has range index 1.
    m.Translate(stride);
  }
  r->castsShadow = castsShadow;
  r->buildRaytraceTree = buildRaytraceTree;
  RebuildNixieInstance(r);
}

void tModelNixieOp_Exec(tIOpResult** result, const tF32* charOffset, const tF32* charStride,
                        tI32 castsShadow, tI32 buildRaytraceTree, tU32 inputCount, ...) {
  tOP_READ_VARIADIC_INPUTS(inputs, inputCount);
  ModelNixie(result, charOffset, charStride, castsShadow != 0, buildRaytraceTree != 0, inputCount,
             inputs);
}

void tModelNixieSwitchOp_Exec(tIOpResult** result, tI32 which, tIOpResult* input) {
  tModelNixieOpResult* r = tGetOrCreateOpResult<tModelNixieOpResult>(result, "modelops", __LINE__);
  // The input slot takes any model; only a Nixie has characters to light.
  const tModelNixieOpResult* in = dynamic_cast<const tModelNixieOpResult*>(input);
  // Also taken for a null input. The pointer is reset after the delete so that a later rebuild
  // does not delete the instance twice.
  if (!in) {
    r->mesh.Empty();
    r->charFaces.Clear();
    r->glowMaterial = nullptr;
    delete r->meshInst;
    r->meshInst = nullptr;
    r->Clear();
    return;
  }
  r->buildRaytraceTree = in->buildRaytraceTree;
  r->castsShadow = in->castsShadow;
  // The faces are relit in r's own mesh, so the input Nixie keeps its materials and can feed
  // several switches.
  r->mesh = in->mesh;
  r->charFaces = in->charFaces;
  r->glowMaterial = in->glowMaterial;
  // Faces keep a material: without a glow material nothing is lit.
  if (which >= 0 && tU32(which) < r->charFaces.count && r->glowMaterial) {
    const tModelNixieOpResult::CharFaces& range = r->charFaces[tU32(which)];
    for (tU32 f = range.first; f < range.end && f < r->mesh.faces.count; f++)
      r->mesh.faces[f].material = r->glowMaterial;
  }
  RebuildNixieInstance(r);
}

// ---------------------------------------------------------------------------------------------
// Flash
// ---------------------------------------------------------------------------------------------

tModelFlashOpResult::~tModelFlashOpResult() {
  // A Strike has no destructor, so its matrices must be deleted by hand. Records move between
  // strikes and retired by plain copy and must stay in just one of the two, or the same array
  // would be freed twice.
  for (Strike& s : strikes) delete[] s.matrices;
  FreeRetired();
}

void tModelFlashOpResult::FreeRetired() {
  for (Strike& s : retired) delete[] s.matrices;
  retired.Clear();
}

namespace {

// The parameters a strike is made from, read once per run.
struct tFlashParams {
  tU32 detail;
  // The variations are spreads of normal draws: detailVariation relative to detail, sizeVariation
  // around a factor of 1. directionRandom and the square of attraction are blend weights, 0
  // leaving the direction as it was.
  tF32 detailVariation, size, sizeVariation, directionRandom, range, attraction, distraction;
  tVector3 target;
  tF32 pieceHeight;  // of the piece's box; 0 without a box
};

// Row i of the rotation matrix m, normalised.
tVector3 UnitRow(const tMatrix3x3& m, tU32 i) {
  const tF32* row = m.GetRow(i);
  return tVector3(row[0], row[1], row[2]).Normalized();
}

// The turn by angle about a unit axis.
tQuat AxisTurn(const tVector3& axis, tF32 angle) {
  // A rotation quaternion holds half the angle, in radians. The axis must have unit length or the
  // result is not a unit quaternion.
  const tF32 s = tSin(angle * 0.5f);
  return tQuat(axis.x * s, axis.y * s, axis.z * s, tCos(angle * 0.5f));
}

// Appends a strike starting at startTime: its segment count, size and the placement of every
// segment along its path from near the origin towards the target.
void CreateStrike(tModelFlashOpResult* r, tRandom& rng, const tFlashParams& p, tF32 startTime) {
  tModelFlashOpResult::Strike strike{};
  strike.startTime = startTime;
  const tF32 d = tF32(p.detail);
  tF32 segments = rng.NextGaussian(d, d * p.detailVariation);
  // Limited before the conversion, so there is at least one segment and the cast is defined.
  // Detail 10 with variation 0.2 draws around 10 with a spread of 2, kept within 1 .. 20; 12.9
  // gives 12 segments.
  segments = segments < 1 ? 1 : segments > 2 * d ? 2 * d : segments;
  strike.segmentCount = tU32(segments);
  tF32 sizeFactor = rng.NextGaussian(1, p.sizeVariation);
  sizeFactor = sizeFactor < 0.01f ? 0.01f : sizeFactor > 2 ? 2 : sizeFactor;
  strike.size = sizeFactor * p.size;
  // The height of the scaled piece is also the distance between segments, which chains them end to
  // end.
  const tF32 length = p.pieceHeight * strike.size;
  strike.matrices = new ("modelops", __LINE__) tMatrix4x4[strike.segmentCount];

  const tVector3 toTarget = p.target.Normalized();
  tQuat q0;
  q0.FromArc(toTarget, tVector3(0, 1, 0));
  const tF32 r1 = rng.NextFloat(), r2 = rng.NextFloat(), r3 = rng.NextFloat();
  const tQuat random(tVector3(r3, r2, r1) * kTwoPi);
  tQuat q = q0.Slerp(p.directionRandom, random);
  // The frame turns +Y towards the target for q = q0: the rotation of q's conjugate.
  tMatrix3x3 frame = q.GetConjugate().ToMatrix3x3();
  const tF32 r4 = rng.NextFloat();
  // Half a segment ahead, since segments are placed by their middle, plus a random shift along the
  // strike's own first direction.
  tVector3 at = toTarget * (length / 2) + UnitRow(frame, 1) * (r4 * p.range);
  // The value is dropped but the draw counts: it moves the state that seeds own and that later
  // strikes continue from. Drawing the per-segment numbers from own keeps the caller's generator
  // independent of the segment count.
  rng.NextFloat();
  tRandom own;  // this strike's distraction draws
  own.Seed(rng.state);
  const tF32 deviation = (p.distraction / 2) * (p.distraction / 2);
  for (tU32 k = 0; k < strike.segmentCount; k++) {
    tMatrix4x4& m = strike.matrices[k];
    m.Scale(tVector3(strike.size, strike.size, strike.size));
    m = m * tMatrix4x4(q.GetConjugate());
    m.Translate(at);
    const tVector3 x = UnitRow(frame, 0), dir = UnitRow(frame, 1), z = UnitRow(frame, 2);
    // The matrix above uses the current position and turn; from here on the next segment is
    // prepared. It is turned part of the way towards the target, an attraction of 0.5 giving a
    // weight of 0.25, then by small random angles about the two axes across the direction.
    at += dir * length;
    tQuat arc, attracted;
    arc.FromArc((p.target - at).Normalized(), dir);
    q.Multiply(arc, attracted);
    q = q.Slerp(p.attraction * p.attraction, attracted);
    const tF32 a = own.NextGaussian(0, deviation), c = own.NextGaussian(0, deviation);
    q *= AxisTurn(x, a);
    q *= AxisTurn(z, c);
    frame = q.GetConjugate().ToMatrix3x3();
  }
  r->strikes.Append(strike);
}

// The segment index floor(n x share) limited to lo .. n.
tU32 SegmentAt(tU32 n, tF64 share, tU32 lo) {
  // Compared as a double before the conversion, so negative or huge shares are cut and not
  // converted: n 10 gives 3 for share 0.37, 10 for share 2 and lo for -0.5. lo must not exceed n.
  const tF64 k = std::floor(tF64(n) * share);
  return k < lo ? lo : k > n ? n : tU32(k);
}

}  // namespace

void tModelFlashOp_Exec(tIOpResult** result, tF32 detailVariation, tF32 size, tF32 sizeVariation,
                        tF32 timeIn, tF32 frequencyIn, tF32 strikeDurationIn, tF32 fadeDurationIn,
                        tF32 directionRandom, tF32 range, const tF32* target, tF32 attraction,
                        tF32 distraction, tI32 /*seed*/, tI32 detail, tIOpResult* piece,
                        tU32 /*inputCount*/) {
  static const tProfilerZone zone("tModelFlashOp_Exec");
  tProfilerCpuScope scope(&zone);
  tModelFlashOpResult* r = tGetOrCreateOpResult<tModelFlashOpResult>(result, "modelops", __LINE__);
  r->Clear();
  const tF32 time = tOpFiniteOr0(timeIn), frequency = tOpFiniteOr0(frequencyIn);
  const tF32 strikeDuration = tOpFiniteOr0(strikeDurationIn);
  const tF32 fadeDuration = tOpFiniteOr0(fadeDurationIn);
  const tModelOpResult* pieceModel = static_cast<const tModelOpResult*>(piece);

  // Going back in time retires every strike.
  const tF32 previous = r->lastTime;
  if (time < previous) {
    for (const tModelFlashOpResult::Strike& s : r->strikes) r->retired.Append(s);
    r->strikes.Clear();
  }
  r->lastTime = time;

  tRandom rng;
  rng.state = r->randomState;
  // Strikes expected since the previous run, at most 10; none for a frequency of 0 or below
  // (which would count a step back as strikes ahead).
  tF32 expected = frequency > 0 ? (time - previous) * frequency : 0.0f;
  if (expected > 10) expected = 10;
  // One draw decides the whole number of births. With 2.5 expected, u 0.4 gives three strikes and
  // u 0.7 gives two, so the mean follows the expectation.
  const tF32 u = rng.NextFloat();
  if (u < expected) {
    tFlashParams p;
    p.detail = tOpClampCount(detail, 1, 65535);
    p.detailVariation = tOpFiniteOr0(detailVariation);
    p.size = tOpFiniteOr0(size);
    p.sizeVariation = tOpFiniteOr0(sizeVariation);
    p.directionRandom = tOpFiniteOr0(directionRandom);
    p.range = tOpFiniteOr0(range);
    p.attraction = tOpFiniteOr0(attraction);
    p.distraction = tOpFiniteOr0(distraction);
    p.target = FiniteVec(target);
    // A piece without a box has no height to chain.
    p.pieceHeight = pieceModel && !pieceModel->boundingBox.IsEmpty()
                        ? 2 * pieceModel->boundingBox.halfSize.y
                        : 0.0f;
    if (!tIsFinite(p.pieceHeight)) p.pieceHeight = 0;
    tF32 start = time;
    do {
      CreateStrike(r, rng, p, start);
      expected -= 1;
      // Only reached with a frequency above 0. Further strikes start in the future, at frequency 2
      // half a second apart, and wait undrawn until time reaches them.
      start += 1 / frequency;
    } while (u < expected);
  }
  r->randomState = rng.state;

  // A strike of no duration is whole at once and fades as one of 1e-6 s.
  const bool instant = !(strikeDuration > 0);
  const tF64 duration = instant ? 1e-6 : strikeDuration;
  for (tU32 i = 0; i < r->strikes.count;) {
    const tModelFlashOpResult::Strike& s = r->strikes[i];
    const tF64 d = tF64(time) - s.startTime;
    if (d >= 0 && pieceModel) {
      const tU32 n = s.segmentCount;
      // The visible part is a window sliding along the strike. With 10 segments, duration 2, fade
      // 1 and an age of 1.5, last is 7 and first is 2, so segments 2 to 6 are drawn; at age 3 both
      // are 10 and nothing is left.
      const tU32 last = instant ? n : SegmentAt(n, d / duration, 1);
      const tU32 first = SegmentAt(n, (d - fadeDuration) / duration, 0);
      for (tU32 k = first; k < last; k++) r->Merge(*pieceModel, s.matrices[k]);
    }
    if (d > duration + fadeDuration) {
      // The record is copied out before RemoveSwap, because s refers to the slot being removed. i
      // then stays put, since another strike may now occupy that slot.
      r->retired.Append(s);
      r->strikes.RemoveSwap(i);
    } else {
      i++;
    }
  }
  // Frees the strikes set aside by a step back as well as those that ended in the loop, so retired
  // is empty between runs.
  r->FreeRetired();
  MarkRaytraceTree(r);
}
