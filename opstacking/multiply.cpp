// The Multiply copy generator and the Mesh "Multiply" exec.

#include "opstacking/multiply.hpp"

#include "engine/path.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"
#include "opstacking/runtimemodule.hpp"
#include "system/random.hpp"

namespace {

// Produces the placements for the Multiply operators and merges mesh copies under them. The exec
// obtains its result object and hands its raw arguments on; null vectors become zeros there, and
// one switch on the mode then builds a matrix per copy and passes it to the callback at once, so
// no list of placements is kept. In every mode but Func a random matrix is multiplied in front of
// the placement, all of them drawn from one running state. For meshes the callback either merges
// the input directly or bends a private copy between two placements first.
constexpr tF32 kTwoPi = 6.2831855f;

// Reads three consecutive floats. A null pointer gives zeros even for a scale, so a null
// linearScale means scale 0, not 1.
tVector3 Vec(const tF32* v) { return v ? tVector3(v[0], v[1], v[2]) : tVector3(0, 0, 0); }

tMatrix4x4 TranslationMatrix(const tVector3& t) {
  tMatrix4x4 m;
  m.Translate(t);
  return m;
}

}  // namespace

void MakeRandomTransform(tMatrix4x4& out, tU32* state, const tVector3& randomTrans,
                         const tVector3& randomRotation, const tVector3& randomScale,
                         bool uniformScale, bool rotateFirst) {
  tVector3 s = uniformScale ? tVector3::RandomUniform(randomScale, *state)
                            : tVector3::Random(randomScale, *state);
  // Draws are offsets from full size: 0.25 gives a scale of 1.25. The scale is drawn before
  // translation and rotation, and reordering these statements would change the result of every
  // existing seed.
  const tVector3 scale = s + tVector3(1, 1, 1);
  const tVector3 translation = tVector3::Random(randomTrans, *state);
  const tVector3 angles = tVector3::Random(randomRotation * kTwoPi, *state);
  tQuat q;
  q.FromEuler(angles);
  q.Normalize();
  // The last argument selects the order of rotation and translation; the linear step below passes
  // the same 0 that rotateFirst gives here.
  out.Transformation(translation, q, scale, rotateFirst ? 0 : 1);
}

tU32 GenerateMultiplyCopies(tI32 mode, tI32 count, const tVector3& translate,
                            const tVector3& rotate, const tVector3& linearScale, tF32 radius,
                            const tVector3& rotation, tF32 timeStart, tF32 timeEnd,
                            const tVector3& scale, const tVector3& upVector, const tPath* path,
                            const char* funcName, const tVector3& randomTrans,
                            const tVector3& randomRotation, const tVector3& randomScale,
                            bool uniformScale, tU32 seed, bool continuous, bool rotateFirst,
                            void* user, tIOpResult* input, tMultiplyCopyCallback callback) {
  if (!callback) return 0;
  const tI32 n = count < 0 ? 0 : count > kMaxMultiplyCount ? kMaxMultiplyCount : count;
  tRandom random(seed);
  tU32 copies = 0;
  tMatrix4x4 x;
  // Overwrites the shared x and advances random.state, so it must run exactly once per copy. Copy
  // k then depends on the seed and k alone, and raising the count leaves the random parts of
  // earlier copies unchanged.
  auto randomPart = [&]() {
    MakeRandomTransform(x, &random.state, randomTrans, randomRotation, randomScale, uniformScale,
                        rotateFirst);
  };
  switch (mode) {
    case kMultiplyLinear: {
      tQuat q;
      q.FromEuler(rotate * kTwoPi);
      tMatrix4x4 step;
      step.Transformation(translate, q, linearScale, 0);
      tMatrix4x4 c;
      for (tI32 k = 0; k <= n; k++, copies++) {
        randomPart();
        // The placement is taken before c advances, so copy 0 has only its random part. After the
        // next line c is the following copy's place, which is what the callback needs as next; the
        // random part never enters c and so does not accumulate.
        const tMatrix4x4 placement = x * c;
        c = c * step;
        callback(user, input, placement, c, continuous);
      }
      break;
    }
    case kMultiplyCircular: {
      // The n + 1 copies share one full turn: a count of 3 gives quarter turns, with k = 1 to 4 at
      // 90, 180, 270 and 360 degrees before the extra rotation is added.
      const tF32 step = kTwoPi / tF32(n + 1);
      const tVector3 a = rotation * kTwoPi;
      for (tI32 k = 1; k <= n + 1; k++, copies++) {
        const tF32 f = tF32(k + 1);
        tQuat q;
        q.FromEuler(tVector3(f * a.x, f * a.y + tF32(k) * step, f * a.z));
        // Moving out along z before rotating carries the copy around the origin; the reverse order
        // would turn it on the spot.
        const tMatrix4x4 m = TranslationMatrix(tVector3(0, 0, radius)) * tMatrix4x4(q);
        randomPart();
        const tMatrix4x4 placement = x * m;
        callback(user, input, placement, placement, continuous);
      }
      break;
    }
    case kMultiplyAlongPath: {
      // Leaving on n == 0 also protects the division below.
      if (!path || n == 0) break;
      // Dividing by n leaves the end time itself unsampled: times 0 to 1 with 4 copies give 0,
      // 0.25, 0.5 and 0.75.
      const tF32 dt = (timeEnd - timeStart) / tF32(n);
      tF32 t = timeStart;
      for (tI32 k = 0; k < n; k++, copies++, t += dt) {
        tF32 p0[tPath::kMaxChannels] = {}, p1[tPath::kMaxChannels] = {};
        path->Evaluate(t, p0);
        // A second sample a tenth of a step ahead gives the direction of travel by forward
        // difference; with the 0.25 step above it lies 0.025 later.
        path->Evaluate(t + 0.1f * dt, p1);
        const tVector3 from(p0[0], p0[1], p0[2]);
        // The difference is scaled like the position, so the copy faces along the scaled path, not
        // the original one.
        tVector3 d = scale * (tVector3(p1[0], p1[1], p1[2]) - from);
        // Where the path stands still, or both times are equal, d has no length and stays zero,
        // which avoids a division by zero.
        if (d.Length() > 0) d.Normalize();
        tQuat q;
        q.FromArc(d, upVector);
        q.Conjugate();
        tMatrix4x4 m(q);
        m.Translate(scale * from);
        randomPart();
        const tMatrix4x4 placement = x * m;
        callback(user, input, placement, placement, continuous);
      }
      break;
    }
    case kMultiplyFunc: {
      if (!funcName || n == 0) break;
      const tRuntimeModule* module = tRuntimeModule::GetInstance();
      const tF32 dt = 1.0f / tF32(n);
      tF32 t = 0;
      // No random matrix is applied in this mode, so the seed and the random extents have no
      // effect.
      for (tI32 k = 0; k < n; k++, copies++, t += dt) {
        tVector3 p = module->CallPathFunction(funcName, t);
        if (!tIsFinite(p)) p.Zero();
        const tMatrix4x4 m = TranslationMatrix(p);
        callback(user, input, m, m, continuous);
      }
      break;
    }
    default:
      break;
  }
  return copies;
}

void MergeMultiplyCopy(void* user, tIOpResult* input, const tMatrix4x4& placement,
                       const tMatrix4x4& next, bool continuous) {
  tMeshOpResult* result = static_cast<tMeshOpResult*>(user);
  const tMeshOpResult* in = static_cast<const tMeshOpResult*>(input);
  // The generator still counts a copy that is skipped here.
  if (!result || !in) return;
  if (!continuous) {
    result->Merge(*in, placement);
    return;
  }
  // The positions are rewritten below, so the work is done on a copy and the input stays intact
  // for the next call.
  tEditMesh copy(*in);
  const tF32 minX = copy.boundingBox.GetMin().x;
  const tF32 width = copy.boundingBox.GetMax().x - minX;
  for (tEditMesh::Position& p : copy.positions) {
    // Position of the vertex across the box: with x from -1 to 3, a vertex at x = 0 gets t = 0.25.
    // A mesh without width gives 0 / 0, which the next line turns into 0, so it lands wholly on
    // placement.
    tF32 t = (p.position.x - minX) / width;
    t = tIsNan(t) ? 0.0f : t < 0 ? 0.0f : t > 1 ? 1.0f : t;
    // x is dropped because t already carries it. At t = 1 a vertex lies on next, where the
    // following linear copy has its t = 0 side, so neighbours meet when there is no random part.
    const tVector3 plane(0, p.position.y, p.position.z);
    const tVector3 a = plane * placement, b = plane * next;
    p.position = a + (b - a) * t;
  }
  // The positions are already placed, so the merge must not transform them again.
  result->Merge(copy, tMatrix4x4());
}

tU32 GenerateMultiplyCopiesForExec(const tF32* translate, const tF32* rotate,
                                   const tF32* linearScale, tF32 radius, const tF32* rotation,
                                   tF32 timeStart, tF32 timeEnd, const tF32* scale,
                                   const tF32* upVector, const tF32* randomTrans,
                                   const tF32* randomRotation, const tF32* randomScale, tI32 mode,
                                   tI32 count, tI32 uniformScale, tI32 seed, tI32 continuous,
                                   tI32 rotateFirst, const char* funcName, tIOpResult* path,
                                   void* user, tIOpResult* input, tMultiplyCopyCallback callback) {
  // The link is cast without a type check, so a path that is not null must be a tPathOpResult.
  const tPath* p = path ? static_cast<tPathOpResult*>(path) : nullptr;
  return GenerateMultiplyCopies(mode, count, Vec(translate), Vec(rotate), Vec(linearScale), radius,
                                Vec(rotation), timeStart, timeEnd, Vec(scale), Vec(upVector), p,
                                funcName, Vec(randomTrans), Vec(randomRotation), Vec(randomScale),
                                uniformScale != 0, tU32(seed), continuous != 0, rotateFirst != 0,
                                user, input, callback);
}

void tMeshMultiplyOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                          const tF32* linearScale, tF32 radius, const tF32* rotation,
                          tF32 timeStart, tF32 timeEnd, const tF32* scale, const tF32* upVector,
                          const tF32* randomTrans, const tF32* randomRotation,
                          const tF32* randomScale, tI32 mode, tI32 count, tI32 uniformScale,
                          tI32 seed, tI32 continuous, tI32 rotateFirst, const char* funcName,
                          tIOpResult* path, tIOpResult* input) {
  // r travels through void* and MergeMultiplyCopy casts it back to tMeshOpResult, so exactly this
  // pointer type has to be passed as user.
  tMeshOpResult* r = tMeshOpResult::GetOrCreate(result);
  GenerateMultiplyCopiesForExec(translate, rotate, linearScale, radius, rotation, timeStart,
                                timeEnd, scale, upVector, randomTrans, randomRotation, randomScale,
                                mode, count, uniformScale, seed, continuous, rotateFirst, funcName,
                                path, r, input, MergeMultiplyCopy);
  // Done once after all merges; a continuous Multiply fed with this result reads its width from
  // that box.
  r->UpdateBoundingBox();
}
