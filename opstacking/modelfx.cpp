// Model operators that lay out or animate copies of their inputs: Sequence, Nixie and Nixie
// Switch.

#include "opstacking/modelfx.hpp"

#include <cstring>

#include "math/quat.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opinputs.hpp"
#include "opstacking/opparams.hpp"

namespace {

constexpr tF32 kTwoPi = 6.2831855f;

tVector3 FiniteVec(const tF32* v) {
  return v ? tVector3(tOpFiniteOr0(v[0]), tOpFiniteOr0(v[1]), tOpFiniteOr0(v[2]))
           : tVector3(0, 0, 0);
}

void MarkRaytraceTree(tModelOpResult* r) {
  r->raytraceData.BuildFromScene(r->entries, true, GoodKd);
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
  const tPath* path = pathResult ? static_cast<tPathOpResult*>(pathResult) : nullptr;
  if (mode == kPath && !path) return;

  const tF32 time = tOpFiniteOr0(timeIn);
  // Towards zero; far times (outside the text either way) are cut so the conversion is defined.
  const tI64 textStart = tI64(time < -1e18f ? -1e18f : time > 1e18f ? 1e18f : time);
  const tU32 n = tOpClampCount(count, 3, 65535);
  const tF32 step = 1.0f / tF32(n);
  const tVector3 move = FiniteVec(translation), turn = FiniteVec(rotation);
  const tVector3 growth = FiniteVec(scale);
  const tF32 freq = tOpFiniteOr0(sineFreq), amp = tOpFiniteOr0(sineAmp);
  const tF32 ringRadius = tOpFiniteOr0(radius), arcShare = tOpFiniteOr0(arc);
  const tF32 length = tOpFiniteOr0(pathLen);
  const tI64 textLength = text ? tI64(strlen(text)) : 0;
  const tU32 alphabetLength = alphabet ? tU32(strlen(alphabet)) : 0;
  const tU32 choices = alphabetLength < inputCount - 1 ? alphabetLength : inputCount - 1;

  tVector3 s = growth;
  for (tU32 u = 0; u < n; u++) {
    tIOpResult* chosen = inputs[0];
    if (alphabetLength) {
      const tI64 at = textStart + tI64(u);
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
      case kRadial:
        m.Rotate(turn);
        m.Translate(move);
        m.Scale(s);
        m.Translate(tVector3(ringRadius, 0, 0));
        m.Rotate(tVector3(0, fu * kTwoPi * arcShare / tF32(n), 0));
        break;
      default: {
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
