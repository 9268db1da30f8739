// The model operators: result classes, get-or-create, scene assembly, the composition
// operators, Light and IBL.
//
// Index:
//   1. Results         tModelOpResult::GetOrCreate, tModelModelOpResult
//   2. Assembly        AssembleScene
//   3. Composition     Model, Transform, Merge, Multiply, Center, Instancing, AssembleParams,
//                      Assemble, Split tagged mesh
//   4. Lighting        BuildIrradianceMatrix, the sceneries, Light, IBL

#include "opstacking/modelops.hpp"

#include <algorithm>

#include "engine/editmesh.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/multiply.hpp"
#include "opstacking/op.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

namespace {

constexpr tF32 kTwoPi = 6.2831855f;

// A null parameter pointer reads as the zero vector, so an absent translation or rotation means
// none; any other pointer must have three floats behind it.
tVector3 Vec(const tF32* v) { return v ? tVector3(v[0], v[1], v[2]) : tVector3(0, 0, 0); }

// An unchecked cast: the caller must know that the slot or input holds a model result, since a
// mesh result passed here would be misread without any error.
tModelOpResult* AsModel(tIOpResult* r) { return static_cast<tModelOpResult*>(r); }

// Reads in0 .. in(count - 1) only: the caller handed over no more.
#define tMODEL_COLLECT_8(p, base)                \
  if (count > base + 0) inputs[base + 0] = p##0; \
  if (count > base + 1) inputs[base + 1] = p##1; \
  if (count > base + 2) inputs[base + 2] = p##2; \
  if (count > base + 3) inputs[base + 3] = p##3; \
  if (count > base + 4) inputs[base + 4] = p##4; \
  if (count > base + 5) inputs[base + 5] = p##5; \
  if (count > base + 6) inputs[base + 6] = p##6; \
  if (count > base + 7) inputs[base + 7] = p##7;
// Declares the local array inputs and lowers the caller's own count to 64, so the array forms that
// follow index within bounds. Slots from count upwards stay null. It expands to several statements
// and a declaration, so it belongs at the top level of a function body with parameters named in00
// to in77.
#define tMODEL_COLLECT_64                                                           \
  tIOpResult* inputs[64] = {};                                                      \
  if (count > 64) count = 64;                                                       \
  tMODEL_COLLECT_8(in0, 0) tMODEL_COLLECT_8(in1, 8) tMODEL_COLLECT_8(in2, 16)       \
      tMODEL_COLLECT_8(in3, 24) tMODEL_COLLECT_8(in4, 32) tMODEL_COLLECT_8(in5, 40) \
          tMODEL_COLLECT_8(in6, 48) tMODEL_COLLECT_8(in7, 56)

}  // namespace

// ---------------------------------------------------------------------------------------------
// 1. Results
// ---------------------------------------------------------------------------------------------

tModelOpResult* tModelOpResult::GetOrCreate(tIOpResult** slot) {
  // A filled slot is emptied and handed back, never replaced, because other results may hold
  // pointers into this one. Callers can therefore fill the returned result without clearing it
  // themselves.
  if (*slot) {
    tModelOpResult* r = AsModel(*slot);
    r->Clear();
    return r;
  }
  return tGetOrCreateOpResult<tModelOpResult>(slot, "modelops", __LINE__);
}

// meshInst starts null so that ModelModel can delete it unconditionally, even on the first run.
tModelModelOpResult::tModelModelOpResult() : lods{}, meshInst(nullptr) {}

// The destructor body runs before the members are destroyed, so the instance goes while the lods
// and meshes it was built over still exist.
tModelModelOpResult::~tModelModelOpResult() { delete meshInst; }

// n is both the next free level and the count so far: the caller starts it at 0 and passes the
// same variable each time, which keeps the levels gapless.
void tModelModelOpResult::AddLod(const tEditMesh& editMesh, bool dynamic, tF32 distance, tU32& n) {
  if (n >= kLods) return;
  meshes[n].FromEditMesh(editMesh, dynamic ? tMesh::kDynamic : tMesh::kStatic);
  // The level points into this object's own meshes array, so the pointer holds for as long as the
  // result itself.
  lods[n] = tMeshInst::Lod{&meshes[n], distance};
  n++;
}

// ---------------------------------------------------------------------------------------------
// 2. Assembly
// ---------------------------------------------------------------------------------------------

tU32 AssembleScene(tSceneData& target, const tSceneData& source, const tMatrix4x4& parent,
                   tU32& counter, tF32 localTime, tF32 duration, tF32 spread,
                   const tVector3& direction, const tVector3& rotation, tF32 connectionLength,
                   tIRenderable* connection, tIRenderable* marker, tF32 connectionSecs) {
  tVector3 dir = direction;
  // A zero direction cannot be normalised and stays zero; the parts then only rotate into place.
  // Recursive calls pass the normalised vector on, so the speed stays one unit per second at every
  // depth.
  if (dir.Length() > 0) dir.Normalize();
  tQuat q;
  // The turn between the flight direction and the Y axis, worked out once here and shared by the
  // connection pieces of this call.
  q.FromArc(dir, tVector3(0, 1, 0));
  tMatrix4x4 pieceRotation(q);
  tU32 capped = 0;
  for (const tSceneData::Entry& e : source.entries) {
    // Matrices compose left to right: the entry's own transform acts first, then its parent's.
    const tMatrix4x4 place = e.transform * parent;
    if (e.child) {
      // counter travels by reference, so parts inside the child take the next numbers and the
      // entries after it carry on from there. The cut chains of the child are added to this call's
      // total.
      capped += AssembleScene(target, *e.child, place, counter, localTime, duration, spread, dir,
                              rotation, connectionLength, connection, marker, connectionSecs);
      continue;
    }
    // An entry with neither child nor renderable takes no number, so it leaves no gap in the
    // timing of the parts behind it.
    if (!e.renderable) continue;
    const tF32 k = tF32(counter);
    tF32 t = duration - (localTime - k * spread);
    if (!(t > 0)) t = 0;  // a time that is not a number leaves the part in place
    const tVector3 offset = dir * t;
    tMatrix4x4 a;
    a.Rotate(rotation * t);
    a.Translate(offset);
    // The motion stands left of place, so the part turns and shifts in its own space before it is
    // placed. At t = 0 the motion is the identity and the part sits exactly at place.
    target.AddRenderable(e.renderable, a * place);
    counter++;

    if (marker) {
      const tAABB box = e.renderable->GetBoundingBox();
      // An empty box counts as size zero, which scales the marker down to nothing instead of using
      // the extents of an invalid box.
      const tVector3 size = box.IsEmpty() ? tVector3(0, 0, 0) : box.GetSize();
      const tF32 s = size.x > size.y && size.x > size.z   ? size.x
                     : size.y > size.x && size.y > size.z ? size.y
                                                          : size.z;
      tMatrix4x4 m;
      m.Scale(tVector3(s, s, s));
      m.GetTranslation() = place.GetTranslation() + offset;
      target.AddRenderable(marker, m);
    }

    // The chain shows only during the last connectionSecs before landing. At t = 0 the offset has
    // no length, so a part that has arrived gets no pieces.
    if (connection && t < connectionSecs) {
      const tF32 length = offset.Length();
      tF32 pieces = length / connectionLength;
      // Written as a negated comparison so that a NaN, such as zero length over zero piece length,
      // also ends up as 0 pieces.
      if (!(pieces >= 0)) pieces = 0;
      // Rounding up lets the chain cover the whole distance: a length of 2.5 with pieces of 1
      // gives 3 pieces, starting at 0, 1 and 2.
      pieces = tF32(tCeil(pieces));
      // The cap is tested on the float before the conversion, because converting a float too large
      // for tU32 is undefined behaviour.
      tU32 n = pieces > tF32(kMaxConnectionPieces) ? kMaxConnectionPieces : tU32(pieces);
      // Counts the part once, however many pieces were cut from its chain.
      if (pieces > tF32(kMaxConnectionPieces)) capped++;
      // One connectionLength along the offset. The other branch only avoids dividing by zero; n is
      // 0 there, so its step is not used.
      const tVector3 step =
          length > 0 ? offset * (connectionLength / length) : offset * connectionLength;
      for (tU32 j = 0; j < n; j++) {
        tMatrix4x4 m = pieceRotation;
        // Only the translation is replaced and the shared rotation stays. The product with place
        // then puts the chain in the same space as the part's own motion.
        m.GetTranslation() = step * tF32(j);
        target.AddRenderable(connection, m * place);
      }
    }
  }
  return capped;
}

// ---------------------------------------------------------------------------------------------
// 3. Composition
// ---------------------------------------------------------------------------------------------

tMatrix4x4 MakeModelTransform(const tF32* translate, const tF32* rotate, tF32 scale) {
  tMatrix4x4 m;
  m.Scale(tVector3(scale, scale, scale));
  tQuat q;
  // Angles arrive in turns and FromEuler gets radians: 0.25 becomes about 1.5708, a quarter turn.
  q.FromEuler(Vec(rotate) * kTwoPi);
  m = m * tMatrix4x4(q);
  m.Translate(Vec(translate));
  return m;
}

// Rebuilds the levels, then the instance over them, then the scene entry. The input becomes level
// 0 at distance 0 and the linked meshes follow in order. Missing links are skipped without a gap:
// with no input and only the second link set, that mesh becomes lods[0] with distances[1].
void ModelModel(tIOpResult** result, bool dynamic, const tF32* distances, bool castsShadow,
                bool buildRaytraceTree, tIOpResult* const* links, tIOpResult* input) {
  tModelModelOpResult* r = tGetOrCreateOpResult<tModelModelOpResult>(result, "modelops", __LINE__);
  tU32 n = 0;
  const tMeshOpResult* in = static_cast<const tMeshOpResult*>(input);
  if (in) r->AddLod(*in, dynamic, 0, n);
  for (tU32 i = 0; i < 3; i++) {
    if (links[i]) r->AddLod(*static_cast<const tMeshOpResult*>(links[i]), dynamic, distances[i], n);
  }
  // The old instance was built over lods and meshes that have just been refilled, so it is
  // replaced on each run rather than kept.
  delete r->meshInst;
  // Without any mesh there is nothing to instance (an instance always draws its first level).
  r->meshInst = n ? new ("modelops", __LINE__)
                        tMeshInst(r->lods, n, castsShadow, buildRaytraceTree, in)
                  : nullptr;
  // The entry from the previous run still points at the instance deleted above, so the scene data
  // has to be emptied before the new one is added.
  r->Clear();
  r->AddRenderable(r->meshInst, tMatrix4x4());
}

void tModelModelOp_Exec(tIOpResult** result, tOp* op, tF32 distance1, tF32 distance2,
                        tF32 distance3, tI32 castsShadow, tI32 buildRaytraceTree,
                        tI32 /*animatedMesh*/, tIOpResult* mesh1, tIOpResult* mesh2,
                        tIOpResult* mesh3, tIOpResult* input) {
  const tF32 distances[3] = {distance1, distance2, distance3};
  tIOpResult* const links[3] = {mesh1, mesh2, mesh3};
  // Whether the GPU buffers are dynamic follows from the operator's stack being animated; without
  // an operator they are static.
  ModelModel(result, op && op->IsStackAnimated(), distances, castsShadow != 0,
             buildRaytraceTree != 0, links, input);
}

void tModelTransformOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                            tF32 scale, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  // Without an input the result stays empty but valid, and its tree is still marked below so that
  // it matches the empty entry list.
  if (input) r->Merge(*AsModel(input), MakeModelTransform(translate, rotate, scale));
  MarkRaytraceTree(r);
}

// Merges the inputs in order at their own places, skipping null ones. mergeType is clamped to 0 to
// 4: 0 only marks the tree, while 1 to 4 select build modes 0 to 3, so 3 gives mode 2 and 9 is
// treated as 4, giving mode 3.
void ModelMerge(tIOpResult** result, tI32 mergeType, tU32 count, tIOpResult* const* inputs) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  for (tU32 i = 0; i < count; i++) {
    if (inputs[i]) r->Merge(*AsModel(inputs[i]), tMatrix4x4());
  }
  const tI32 type = mergeType < 0 ? 0 : mergeType > 4 ? 4 : mergeType;
  if (type == 0)
    MarkRaytraceTree(r);
  else
    r->raytraceData.BuildFromScene(r->entries, false, tRaytraceBuildMode(type - 1));
}

void tModelMergeOp_Exec(tIOpResult** result, tI32 mergeType, tU32 count, tMODEL_INPUTS_64) {
  tMODEL_COLLECT_64 ModelMerge(result, mergeType, count, inputs);
}

namespace {
// Callback for the shared copy generator, run for a copy of the input. user must be the
// tModelOpResult that tModelMultiplyOp_Exec passes as r, since it is cast back unchecked. A model
// copy needs only its placement, so the next matrix and the continuous flag are ignored.
void MergeModelCopy(void* user, tIOpResult* input, const tMatrix4x4& placement,
                    const tMatrix4x4& /*next*/, bool /*continuous*/) {
  static_cast<tModelOpResult*>(user)->Merge(*AsModel(input), placement);
}
}  // namespace

void tModelMultiplyOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                           const tF32* linearScale, tF32 radius, const tF32* rotation,
                           tF32 timeStart, tF32 timeEnd, const tF32* scale, const tF32* upVector,
                           const tF32* randomTrans, const tF32* randomRotation,
                           const tF32* randomScale, tI32 mode, tI32 count, tI32 uniformScale,
                           tI32 seed, tI32 continuous, tI32 rotateFirst, const char* funcName,
                           tIOpResult* path, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  if (!input) return;
  // The generator works out the placements and hands them to MergeModelCopy, so the result fills
  // up during this call and its tree can be marked only afterwards.
  GenerateMultiplyCopiesForExec(translate, rotate, linearScale, radius, rotation, timeStart,
                                timeEnd, scale, upVector, randomTrans, randomRotation, randomScale,
                                mode, count, uniformScale, seed, continuous, rotateFirst, funcName,
                                path, r, input, MergeModelCopy);
  MarkRaytraceTree(r);
}

// Moves the input so that its box centre lies at 0 on the chosen axes, given as bits 1, 2 and 4
// for x, y and z. With axes 5 and a centre of (3, 4, 5) the translation is (-3, 0, -5).
void tModelCenterOp_Exec(tIOpResult** result, tI32 axes, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  if (input) {
    const tModelOpResult* in = AsModel(input);
    tVector3 t(0, 0, 0);
    // An empty box has no usable centre; the input is then merged where it is.
    if (!in->boundingBox.IsEmpty()) {
      const tVector3& c = in->boundingBox.centre;
      if (axes & 1) t.x = -c.x;
      if (axes & 2) t.y = -c.y;
      if (axes & 4) t.z = -c.z;
    }
    tMatrix4x4 m;
    m.Translate(t);
    r->Merge(*in, m);
  }
  MarkRaytraceTree(r);
}

// Adds at most one instance per call and is called once per instance, with repeatCount keeping the
// state between calls. 0 means the next call starts a new run. For 3 instances the calls see
// instance numbers 0, 2 and 1, so each number occurs once, though not in rising order.
void ModelInstancing(tIOpResult** result, const tF32* translate, const tF32* rotate, tF32 scale,
                     tF32 skipProbability, tI32 numInstances, tI32 useAbove, tU32 count,
                     tIOpResult* const* inputs) {
  // Reads the slot directly, because GetOrCreate would clear the instances merged by the earlier
  // calls of this run.
  tModelOpResult* r = *result ? AsModel(*result) : nullptr;
  // The script's instance number of this run: 0 on the first, then the count still due.
  tU32 instance = r ? r->repeatCount : 0;
  if (!r || r->repeatCount == 0) {
    r = tModelOpResult::GetOrCreate(result);
    // At least 1, since the decrement below would wrap an unsigned 0 round to a huge count; the
    // upper limit bounds the memory reserved next.
    const tU32 n = numInstances < 1 ? 1u : numInstances > 10000000 ? 10000000u : tU32(numInstances);
    r->entries.Reserve(n);
    r->repeatCount = n;
    instance = 0;
  }
  // Counts down even when the instance is skipped or has no input, otherwise the run would not
  // end.
  r->repeatCount--;
  // Instance i is left out when its hash, as a fraction of 2^32, lies below the probability:
  // the same instances every update, none at 0, all at 1.
  const bool skip = tF64(tHashInt(instance)) * (1.0 / 4294967296.0) < tF64(skipProbability);
  if (!skip && count > 0) {
    // Out-of-range choices go to the nearest input: with 3 inputs, -1 picks the first and 7 the
    // last. The test on count above keeps count - 1 from wrapping.
    const tU32 i = useAbove < 0 ? 0 : tU32(useAbove) >= count ? count - 1 : tU32(useAbove);
    if (inputs[i]) r->Merge(*AsModel(inputs[i]), MakeModelTransform(translate, rotate, scale));
  }
  // Marked only by the last call, when the entry list is complete.
  if (r->repeatCount == 0) MarkRaytraceTree(r);
}

void tModelInstancingOp_Exec(tIOpResult** result, const tF32* translate, const tF32* rotate,
                             tF32 scale, tF32 skipProbability, tI32 numInstances, tI32 useAbove,
                             tU32 count, tMODEL_INPUTS_64) {
  tMODEL_COLLECT_64 ModelInstancing(result, translate, rotate, scale, skipProbability, numInstances,
                                    useAbove, count, inputs);
}

void tModelAssembleParamsOp_Exec(tIOpResult** result, tF32 timeOffset, const tF32* direction,
                                 const tF32* rotation, tF32 connectionSecs, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  if (input) r->Merge(*AsModel(input), tMatrix4x4());
  // Written after the merge, so this operator's values are the ones that stand. The leading 1 is
  // the enabled flag by which tModelAssembleOp_Exec prefers them to its own parameters.
  r->assembleParams = {1.0f, timeOffset, Vec(direction), Vec(rotation), connectionSecs};
}

namespace {
// The renderable of a linked model's first entry; null without one or when it is a child.
tIRenderable* FirstRenderable(tIOpResult* model) {
  if (!model) return nullptr;
  const tModelOpResult* m = AsModel(model);
  return m->entries.count ? m->entries[0].renderable : nullptr;
}
tF32 AtLeast(tF32 v, tF32 lo) { return v >= lo ? v : lo; }  // a NaN becomes lo too
}  // namespace

// Runs AssembleScene once per linked input, all into one result, with the same duration, spread,
// connection and marker.
void tModelAssembleOp_Exec(tIOpResult** result, tF32 time, tF32 duration, tF32 spread,
                           tF32 timeOffset, const tF32* direction, const tF32* rotation,
                           tF32 connectionLength, tF32 connectionSecs, tIOpResult* connectionModel,
                           tIOpResult* markerModel, tIOpResult* markerPov, tU32 count,
                           tIOpResult* in0, tIOpResult* in1, tIOpResult* in2, tIOpResult* in3,
                           tIOpResult* in4, tIOpResult* in5, tIOpResult* in6, tIOpResult* in7) {
  tIOpResult* inputs[8] = {};
  if (count > 8) count = 8;
  tMODEL_COLLECT_8(in, 0) tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  tIRenderable* connection = FirstRenderable(connectionModel);
  // The marker model takes effect only when markerPov is linked too.
  tIRenderable* marker = markerPov ? FirstRenderable(markerModel) : nullptr;
  // AssembleScene divides by this length, so it is kept above zero.
  const tF32 length = AtLeast(connectionLength, 0.01f);
  tU32 capped = 0;
  for (tU32 i = 0; i < count; i++) {
    if (!inputs[i]) continue;
    const tModelOpResult* in = AsModel(inputs[i]);
    // Input i starts i times timeOffset later: with 0.5, the input at index 2 runs 1 second behind
    // the first. An empty slot still uses up its index, so unlinking one input does not shift the
    // others in time.
    tF32 offset = tF32(i) * timeOffset, secs = connectionSecs;
    tVector3 dir = Vec(direction), rot = Vec(rotation);
    if (in->assembleParams.enabled != 0) {
      // An input's own parameters replace the defaults entirely; its offset is not added to the
      // staggered one.
      offset = in->assembleParams.timeOffset;
      dir = in->assembleParams.direction;
      rot = in->assembleParams.rotation;
      secs = in->assembleParams.connectionSecs;
    }
    // Starts again at 0 for each input, so the spread is counted from that input's own first part.
    tU32 counter = 0;
    capped += AssembleScene(*r, *in, tMatrix4x4(), counter, time - offset, duration, spread, dir,
                            rot, length, connection, marker, AtLeast(secs, 0.01f));
  }
  // One log line per run with the total over the inputs, not one per part.
  if (capped) {
    tString line("Assemble: connection chains of ");
    line += tString::FromInt(tI32(capped));
    line += " parts cut at 10000 pieces";
    tWriteLog(line.c_str());
  }
}

// Cuts a mesh into one model per selection tag by sorting the face numbers by tag and turning each
// run of equal tags into its own mesh, instance and scene entry.
void tModelSplitTaggedMeshOp_Exec(tIOpResult** result, tU32 count, tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  // Drops the meshes and models of the last run. The entries pointing at them were already cleared
  // by GetOrCreate, so none is left dangling.
  r->DeleteSubResults();
  const tMeshOpResult* in = count ? static_cast<const tMeshOpResult*>(input) : nullptr;
  if (in) {
    struct TagFace {
      tU32 tag, face;
    };
    tArray<TagFace> order;
    order.Reserve(in->faces.count);
    for (tU32 f = 0; f < in->faces.count; f++) order.Append(TagFace{in->faces[f].selectionTag, f});
    // Highest tag first, and within a tag the highest face number first. Comparing the face too
    // makes the order unique, which matters because std::sort does not keep equal elements in
    // order. Tags 2, 5, 2 on faces 0, 1, 2 give the pieces {1} and {2, 0}.
    std::sort(order.begin(), order.end(), [](const TagFace& a, const TagFace& b) {
      return a.tag != b.tag ? a.tag > b.tag : a.face > b.face;
    });
    for (tU32 first = 0; first < order.count;) {
      tU32 end = first;
      while (end < order.count && order[end].tag == order[first].tag) end++;
      tMeshOpResult* piece = new ("modelops", __LINE__) tMeshOpResult();
      for (tU32 j = first; j < end; j++) {
        const tEditMesh::Face& f = in->faces[order[j].face];
        tU32 wedges[tEditMesh::kMaxCorners];
        tU32 corners = 0;
        for (tU32 c = 0; c < f.cornerCount && c < tEditMesh::kMaxCorners; c++) {
          // A corner with an invalid wedge index is left out, so a quad with one such corner goes
          // on as a triangle. With fewer than three corners left the face is dropped.
          if (f.wedges[c] >= in->wedges.count) continue;
          const tEditMesh::Wedge& w = in->wedges[f.wedges[c]];
          // Invalid position, normal or texture indices fall back to zero vectors and a default
          // colour, so the corner itself is kept.
          const tVector3 p = w.position < in->positions.count ? in->positions[w.position].position
                                                              : tVector3(0, 0, 0);
          const tVector3 n =
              w.normal < in->normals.count ? in->normals[w.normal] : tVector3(0, 0, 0);
          tVector2 uv(0, 0);
          tColor colour;
          if (w.texCoord < in->texCoords.count) {
            uv.Set(in->texCoords[w.texCoord].u, in->texCoords[w.texCoord].v);
            colour = in->texCoords[w.texCoord].colour;
          }
          wedges[corners++] = piece->AddVertex(p, n, uv, colour);
        }
        // The whole face, so quads keep their fourth corner.
        if (corners >= 3 && in->GetFaceArea(order[j].face) > 0.00001f) {
          const tU32 nf = piece->AddFace(wedges, corners, f.material);
          // The source normal and tag are copied onto the new face, so a piece keeps the shading
          // and selection of the original mesh.
          piece->faces[nf].normal = f.normal;
          piece->faces[nf].selectionTag = f.selectionTag;
        }
      }
      piece->UpdateBoundingBox();
      tModelModelOpResult* model = new ("modelops", __LINE__) tModelModelOpResult();
      model->meshes[0].FromEditMesh(*piece, tMesh::kStatic);
      // Wires up a single level by hand, in the order ModelModel uses: mesh, level, instance, then
      // the scene entry. The instance casts no shadow and asks for a ray-tracing tree.
      model->lods[0] = tMeshInst::Lod{&model->meshes[0], 0.0f};
      model->meshInst = new ("modelops", __LINE__)
          tMeshInst(model->lods, 1, false, true, static_cast<const tEditMesh*>(piece));
      model->Clear();
      model->AddRenderable(model->meshInst, tMatrix4x4());
      // r takes over both objects and must keep them together: the merged entry points at the
      // model's instance, which was built with a pointer to piece.
      r->subResults.Append(tModelOpResult::SubResultPair{piece, model});
      r->Merge(*model, tMatrix4x4());
      // The next group starts where this run of equal tags ended; end is at least first + 1, so
      // the loop advances.
      first = end;
    }
  }
  MarkRaytraceTree(r);
}

// ---------------------------------------------------------------------------------------------
// 4. Lighting
// ---------------------------------------------------------------------------------------------

void BuildIrradianceMatrix(const tF32* l, tMatrix4x4& out) {
  // The matrix is symmetric, so each off-diagonal term counts twice in n M n^T, while the last
  // column and row carry the linear terms. With L00 = 1 and the rest 0, only the corner element
  // 0.886227 remains and the irradiance is the same for every normal.
  const tF32 c1 = 0.429043f, c2 = 0.511664f, c3 = 0.743125f, c4 = 0.886227f, c5 = 0.247708f;
  // l: L00, L1-1, L10, L11, L2-2, L2-1, L20, L21, L22
  out = tMatrix4x4(c1 * l[8], c1 * l[4], c1 * l[7], c2 * l[3],   //
                   c1 * l[4], -c1 * l[8], c1 * l[5], c2 * l[1],  //
                   c1 * l[7], c1 * l[5], c3 * l[6], c2 * l[2],   //
                   c2 * l[3], c2 * l[1], c2 * l[2], c4 * l[0] - c5 * l[6]);
}

void GetSceneryIrradiance(tI32 scenery, tMatrix4x4* out) {
  // [scenery][coefficient][channel]
  static const tF32 kCoefficients[3][9][3] = {
      {{0.79f, 0.44f, 0.54f},
       {0.39f, 0.35f, 0.60f},
       {-0.34f, -0.18f, -0.27f},
       {-0.29f, -0.06f, 0.01f},
       {-0.11f, -0.05f, -0.12f},
       {-0.26f, -0.22f, -0.47f},
       {-0.16f, -0.09f, -0.15f},
       {0.56f, 0.21f, 0.14f},
       {0.21f, -0.05f, -0.30f}},
      {{0.38f, 0.43f, 0.45f},
       {0.29f, 0.36f, 0.41f},
       {0.04f, 0.03f, 0.01f},
       {-0.10f, -0.10f, -0.09f},
       {-0.06f, -0.06f, -0.04f},
       {0.01f, -0.01f, -0.05f},
       {-0.09f, -0.13f, -0.15f},
       {-0.06f, -0.05f, -0.04f},
       {0.02f, 0.00f, -0.05f}},
      {{0.36f, 0.26f, 0.23f},
       {0.18f, 0.14f, 0.13f},
       {-0.02f, -0.01f, 0.00f},
       {0.03f, 0.02f, 0.01f},
       {0.02f, 0.01f, 0.00f},
       {-0.05f, -0.03f, -0.01f},
       {-0.09f, -0.08f, -0.07f},
       {0.01f, 0.00f, 0.00f},
       {-0.08f, -0.06f, 0.00f}},
  };
  // Negative numbers also select the last scenery, so the table index stays within 0 to 2.
  const tU32 s = scenery == 0 ? 0 : scenery == 1 ? 1 : 2;
  for (tU32 c = 0; c < 3; c++) {
    tF32 l[9];
    // Gathers one colour channel across the nine coefficients, since the table is stored by
    // coefficient and BuildIrradianceMatrix wants a single channel. out must have room for three
    // matrices.
    for (tU32 i = 0; i < 9; i++) l[i] = kCoefficients[s][i][c];
    BuildIrradianceMatrix(l, out[c]);
  }
}

void tModelLightOp_Exec(tIOpResult** result, const tF32* position, tF32 range, tF32 brightness,
                        tF32 shadowBias, tI32 castsShadows, tI32 shadowedFaces, tU32 diffuse,
                        tU32 ambient, tU32 count, tIOpResult* input) {
  tModelLightOpResult* r = tGetOrCreateOpResult<tModelLightOpResult>(result, "modelops", __LINE__);
  r->Clear();
  // Merging comes first, so lights brought in by the input stand before this operator's own in the
  // list.
  if (count && input) r->Merge(*AsModel(input), tMatrix4x4());
  tLight& l = r->light;
  l.position = Vec(position);
  l.range = range;
  l.brightness = brightness;
  l.diffuse = tColor::FromPacked(diffuse);
  l.ambient = tColor::FromPacked(ambient);
  // The parameter is in thousandths: 5 becomes a bias of 0.005.
  l.shadowBias = shadowBias * 0.001f;
  // Bit i of the mask switches the shadow of face i: 5 enables faces 0 and 2. With castsShadows at
  // 0 all six are off whatever the mask says.
  for (tU32 i = 0; i < 6; i++) l.shadowedFaces[i] = castsShadows && (shadowedFaces >> i & 1);
  // The list stores a pointer to the light inside this result, which stays valid because the slot
  // keeps the same object between runs.
  r->lights.Append(&l);
}

void tModelIBLOp_Exec(tIOpResult** result, tF32 brightness, tI32 scenery, tU32 count,
                      tIOpResult* input) {
  tModelOpResult* r = tModelOpResult::GetOrCreate(result);
  if (count && input) r->Merge(*AsModel(input), tMatrix4x4());
  // Done after the merge, so this operator's scenery and brightness replace any image-based
  // lighting set by the input. The brightness is kept apart and not multiplied into the matrices.
  GetSceneryIrradiance(scenery, r->irradiance);
  r->imageLightingIntensity = brightness;
  r->hasImageLighting = true;
}
