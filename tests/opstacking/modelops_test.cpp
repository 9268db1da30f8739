// Model results and the model operators that only reference their inputs: get-or-create, scene
// assembly, Transform, Merge, Center, Instancing, AssembleParams, Assemble, Light and IBL, over
// renderables of the test's own (no GPU needed).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "opstacking/demodoc.hpp"
#include "opstacking/modelops.hpp"
#include "opstacking/multiply.hpp"
#include "opstacking/opexec.hpp"
#include "system/random.hpp"
#include "tests/opstacking/box_model.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"

namespace {

// A renderable that only has a box.
class tBoxRenderable : public tIRenderable {
 public:
  // The half sizes differ on each axis, so a mix-up of axes shows. The full extents are 1, 2 and
  // 0.5, and y is the largest.
  explicit tBoxRenderable(const tVector3& halfSize = tVector3(0.5f, 1.0f, 0.25f)) {
    box.centre.Zero();
    box.halfSize = halfSize;
  }
  void GetRenderJobs(const tMatrix4x4&, tF32, tRenderJobQueue&) override {}
  tAABB GetBoundingBox() override { return box; }
  tAABB box;
};

// A new matrix is the identity, so this is a pure translation.
tMatrix4x4 At(const tVector3& t) {
  tMatrix4x4 m;
  m.Translate(t);
  return m;
}

void ExpectMatrix(const tMatrix4x4& a, const tMatrix4x4& b, tF32 tol = 1e-5f) {
  for (int i = 0; i < 16; i++) EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

// A model result holding the given renderables at the given places.
struct tPartsModel {
  // The model only refers to its parts, and this struct owns them. It must outlive the use of
  // every result that has merged the model.
  tModelOpResult model;
  std::vector<tBoxRenderable*> parts;
  ~tPartsModel() {
    for (tBoxRenderable* p : parts) delete p;
  }
  tBoxRenderable* Add(const tMatrix4x4& place) {
    // Both lists grow together, so parts[k] is the renderable of model.entries[k]. The tests rely
    // on that when they compare the order.
    parts.push_back(new tBoxRenderable());
    model.AddRenderable(parts.back(), place);
    return parts.back();
  }
};

// A second call on a filled slot returns the same object with its entries, lights, image lighting
// and box cleared. The assemble parameters and the sub-results stay, so an operator that uses them
// has to reset them itself.
TEST(ModelResult, GetOrCreateReusesAndClearsOnlyTheSceneData) {
  tIOpResult* slot = nullptr;
  tModelOpResult* r = tModelOpResult::GetOrCreate(&slot);
  ASSERT_EQ(slot, r);
  EXPECT_EQ(r->assembleParams.enabled, 0.0f);
  // Part and light live on the stack, so the result may refer to them but must not delete them.
  tBoxRenderable part;
  tLight light;
  r->AddRenderable(&part, tMatrix4x4());
  r->lights.Append(&light);
  r->hasImageLighting = true;
  r->assembleParams.enabled = 1.0f;
  r->assembleParams.timeOffset = 3.0f;
  // This raw pointer passes to the result, which deletes it at the end of the test.
  r->subResults.Append(tModelOpResult::SubResultPair{new tModelOpResult(), nullptr});
  EXPECT_EQ(tModelOpResult::GetOrCreate(&slot), r);
  EXPECT_EQ(r->entries.count, 0u);
  EXPECT_EQ(r->lights.count, 0u);
  EXPECT_FALSE(r->hasImageLighting);
  EXPECT_TRUE(r->boundingBox.IsEmpty());
  EXPECT_EQ(r->assembleParams.enabled, 1.0f);
  EXPECT_EQ(r->assembleParams.timeOffset, 3.0f);
  EXPECT_EQ(r->subResults.count, 1u);
  // A light result in the slot is cleared as a model result, not replaced.
  tIOpResult* lightSlot = new tModelLightOpResult();
  EXPECT_EQ(tModelOpResult::GetOrCreate(&lightSlot), lightSlot);
  delete lightSlot;
  delete slot;  // deletes the sub-result with it
}

// ---------------------------------------------------------------------------------------------
// AssembleScene

struct tAssembled {
  tSceneData target;
  // AssembleScene takes this by reference and raises it by one per part, also through nested
  // scenes. The value a part finds here is its index k in the start order.
  tU32 counter = 0;
  // Takes the return value of AssembleScene, the number of parts whose connection chain was cut at
  // the cap.
  tU32 capped = 0;
};

// Part k reaches its place at k * spread + duration. The last of the three has k = 2 and arrives
// at 2 * 0.1 + 1 = 1.2, which is the time passed in. The earlier parts are overdue by then, and
// their remaining time must stop at 0 instead of carrying them past their place.
TEST(AssembleScene, LateEnoughReproducesThePlacement) {
  tPartsModel src;
  src.Add(At(tVector3(1, 0, 0)));
  src.Add(At(tVector3(0, 2, 0)));
  src.Add(At(tVector3(0, 0, 3)));
  tBoxRenderable connection, marker;
  const tMatrix4x4 parent = At(tVector3(10, 0, 0));
  const tF32 spread = 0.1f, duration = 1.0f;
  tAssembled a;
  AssembleScene(a.target, src.model, parent, a.counter, 2 * spread + duration, duration, spread,
                tVector3(0, 3, 0), tVector3(1, 1, 1), 0.5f, &connection, &marker, 2.0f);
  EXPECT_EQ(a.counter, 3u);
  // Part, then its marker; no connection pieces (t = 0 gives none).
  ASSERT_EQ(a.target.entries.count, 6u);
  // With no connection pieces in between, the entries alternate: part k is at 2k and its marker at
  // 2k + 1.
  for (tU32 k = 0; k < 3; k++) {
    const tSceneData::Entry& part = a.target.entries[2 * k];
    const tSceneData::Entry& m = a.target.entries[2 * k + 1];
    EXPECT_EQ(part.renderable, src.parts[k]);
    // Vectors multiply from the left here, so the part's own placement applies first and the
    // parent's after it.
    ExpectMatrix(part.transform, src.model.entries[k].transform * parent);
    EXPECT_EQ(m.renderable, &marker);
    // Scaled by the part's largest full extent (y: 2), at the part's place.
    ExpectVec3(m.transform.GetTranslation(),
               (src.model.entries[k].transform * parent).GetTranslation());
    EXPECT_FLOAT_EQ(m.transform.m[0], 2.0f);
    EXPECT_FLOAT_EQ(m.transform.m[5], 2.0f);
  }
  EXPECT_EQ(a.target.lights.count, 0u);
}

// A part that is t seconds from its place is t units away along the normalized direction. The
// chain between place and part has t / length pieces, rounded up, and is left out when t exceeds
// the connection seconds.
TEST(AssembleScene, ConnectionPiecesAndFlyingParts) {
  struct Case {
    const char* what;
    // The duration is 1 and the only part has index 0, so t is 1 - localTime. The spread has no
    // effect.
    tF32 localTime, length, secs;
    tVector3 direction;
    // 0.5 / 1 rounds up to 1, 1 / 0.25 is 4, 1 / 0.5 stays 2, and 0.75 / 0.2 = 3.75 rounds up to
    // 4. In the fourth case t = 1 is above the limit of 0.5 seconds, hence 0.
    tU32 pieces;
    tF32 t;  // seconds away from the place
  } cases[] = {
      {"longer than the way: one piece", 0.5f, 1.0f, 2.0f, {0, 2, 0}, 1, 0.5f},
      {"several pieces", 0.0f, 0.25f, 2.0f, {0, 1, 0}, 4, 1.0f},
      {"a whole quotient stays", 0.0f, 0.5f, 2.0f, {0, 1, 0}, 2, 1.0f},
      {"past the connection seconds: none", 0.0f, 0.25f, 0.5f, {0, 1, 0}, 0, 1.0f},
      {"a direction across", 0.25f, 0.2f, 2.0f, {3, 0, 0}, 4, 0.75f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tPartsModel src;
    src.Add(At(tVector3(5, 0, 0)));
    tBoxRenderable connection;
    tAssembled a;
    AssembleScene(a.target, src.model, tMatrix4x4(), a.counter, c.localTime, 1.0f, 0.1f,
                  c.direction, tVector3(0, 0, 0), c.length, &connection, nullptr, c.secs);
    ASSERT_EQ(a.target.entries.count, 1u + c.pieces);
    // Two of the directions have lengths 2 and 3. Only their heading counts, not their length, so
    // the expected positions use the unit vector.
    const tVector3 dir = c.direction.Normalized();
    ExpectVec3(a.target.entries[0].transform.GetTranslation(), tVector3(5, 0, 0) + dir * c.t);
    // Pieces lead from the place towards the part, one connection length apart, the piece's y
    // axis along the direction.
    for (tU32 j = 0; j < c.pieces; j++) {
      const tSceneData::Entry& e = a.target.entries[1 + j];
      EXPECT_EQ(e.renderable, &connection);
      // Piece 0 sits at the place itself. In the last case the pieces are at x = 5, 5.2, 5.4 and
      // 5.6, and the part is at 5.75.
      ExpectVec3(e.transform.GetTranslation(), tVector3(5, 0, 0) + dir * (c.length * j));
      const tVector3 yAxis(e.transform.m[4], e.transform.m[5], e.transform.m[6]);
      // The piece may point either way along the direction, so the sign of the dot product is
      // dropped.
      EXPECT_NEAR(tAbs(tVector3::Dot(yAxis, dir)), 1.0f, 1e-5f);
    }
  }
}

// The root holds two child scenes and no renderable of its own. The part index keeps counting from
// one child into the next, so the part in the second child has k = 2 and is 3 units away, not 1.
TEST(AssembleScene, NestedScenesFlattenDepthFirst) {
  tPartsModel inner, outer;
  inner.Add(At(tVector3(1, 0, 0)));
  inner.Add(At(tVector3(2, 0, 0)));
  outer.Add(At(tVector3(0, 0, 7)));
  tSceneData root;
  root.Merge(inner.model, At(tVector3(0, 0, 1)));
  root.Merge(outer.model, tMatrix4x4());
  tAssembled a;
  // Spread 1, duration 1, time 0: part k is 1 + k seconds (units along y) away.
  AssembleScene(a.target, root, tMatrix4x4(), a.counter, 0.0f, 1.0f, 1.0f, tVector3(0, 1, 0),
                tVector3(0, 0, 0), 1.0f, nullptr, nullptr, 2.0f);
  ASSERT_EQ(a.target.entries.count, 3u);
  EXPECT_EQ(a.counter, 3u);
  // Each is the part's place, plus the offset its scene was merged with, plus 1 + k along y. For k
  // = 1 that is (2, 0, 0) + (0, 0, 1) + (0, 2, 0) = (2, 2, 1).
  const tVector3 expected[3] = {{1, 1, 1}, {2, 2, 1}, {0, 3, 7}};
  const tIRenderable* order[3] = {inner.parts[0], inner.parts[1], outer.parts[0]};
  for (tU32 k = 0; k < 3; k++) {
    EXPECT_EQ(a.target.entries[k].renderable, order[k]);
    // The output names the renderables directly and keeps no reference to a nested scene.
    EXPECT_EQ(a.target.entries[k].child, nullptr);
    ExpectVec3(a.target.entries[k].transform.GetTranslation(), expected[k]);
  }
}

// A tiny piece length against a long way would otherwise fill memory with entries. The limit of
// 1e9 connection seconds is far above the 30000 used, so only the cap can shorten the chains.
TEST(AssembleScene, ChainsAreCutAtTheCap) {
  tPartsModel src;
  src.Add(tMatrix4x4());
  src.Add(tMatrix4x4());
  tBoxRenderable connection;
  tAssembled a;
  // Thirty thousand seconds away at 0.01 per piece: three million pieces each, uncapped.
  a.capped = AssembleScene(a.target, src.model, tMatrix4x4(), a.counter, 0.0f, 30000.0f, 0.0f,
                           tVector3(0, 1, 0), tVector3(0, 0, 0), 0.01f, &connection, nullptr, 1e9f);
  // Both parts lost pieces, and each is counted once, however many pieces were dropped.
  EXPECT_EQ(a.capped, 2u);
  // A cut chain still keeps its part: one entry for the part plus the full cap of pieces, twice.
  EXPECT_EQ(a.target.entries.count, 2u * (1u + kMaxConnectionPieces));
}

// ---------------------------------------------------------------------------------------------
// Composition operators

TEST(ModelOps, TransformMergesUnderScaleRotationTranslation) {
  tPartsModel src;
  src.Add(tMatrix4x4());
  tIOpResult* slot = nullptr;
  // The rotation is given in turns, not radians: 0.25 is a quarter turn, which the expected value
  // converts with 2 pi.
  const tF32 t[3] = {1, 2, 3}, r[3] = {0, 0.25f, 0};
  tModelTransformOp_Exec(&slot, t, r, 2.0f, &src.model);
  tModelOpResult* m = static_cast<tModelOpResult*>(slot);
  ASSERT_EQ(m->entries.count, 1u);
  // The input's scene is referred to as a child under the new matrix, so its entries are not
  // copied.
  EXPECT_EQ(m->entries[0].child, &src.model);
  // (1, 0, 0): scaled to 2, a quarter turn about y, then moved.
  tQuat q;
  q.FromEuler(tVector3(0, 0.25f * 6.2831855f, 0));
  // Sending a point through the matrix checks the order of the steps. If the move came before the
  // scale, the offset (1, 2, 3) would be doubled too.
  ExpectVec3(tVector3(1, 0, 0) * m->entries[0].transform, tVector3(2, 0, 0) * q + tVector3(1, 2, 3),
             1e-5f);
  EXPECT_TRUE(m->raytraceData.pending);
  delete slot;
}

// The lighting comes from the last input alone, even if that one has none. In the third case a lit
// input is followed by a plain one, and the merged scene must be unlit.
TEST(ModelOps, MergeNoneOnlyMarksAndTakesTheLastInputsLighting) {
  tPartsModel a, b;
  a.Add(tMatrix4x4());
  b.Add(At(tVector3(4, 0, 0)));
  tIOpResult* ibl = nullptr;
  tModelIBLOp_Exec(&ibl, 1.0f, 0, 1, &a.model);
  tIOpResult* ibl2 = nullptr;
  tModelIBLOp_Exec(&ibl2, 2.0f, 2, 1, &b.model);
  // One slot serves all cases, so the unlit third case runs into a result that was lit before and
  // must clear that lighting.
  tIOpResult* slot = nullptr;
  struct Case {
    std::vector<tIOpResult*> inputs;
    bool lit;
    tF32 intensity;
  } cases[] = {
      {{ibl, ibl2}, true, 2.0f}, {{ibl2, ibl}, true, 1.0f}, {{ibl, &b.model}, false, 1.0f}};
  for (const Case& c : cases) {
    ModelMerge(&slot, 0, tU32(c.inputs.size()), c.inputs.data());
    tModelOpResult* m = static_cast<tModelOpResult*>(slot);
    EXPECT_EQ(m->entries.count, c.inputs.size());
    EXPECT_EQ(m->hasImageLighting, c.lit);
    if (c.lit) {
      EXPECT_EQ(m->imageLightingIntensity, c.intensity);
      const tModelOpResult* last = static_cast<tModelOpResult*>(c.inputs.back());
      // The matrices are taken over unchanged, so the comparison is exact to the byte.
      EXPECT_EQ(0, memcmp(m->irradiance, last->irradiance, sizeof m->irradiance));
    }
    EXPECT_TRUE(m->raytraceData.pending);  // None: only marked
    EXPECT_EQ(m->raytraceData.words.count, 0u);
  }
  // The merged result goes first, because its entries point to the two IBL results.
  delete slot;
  delete ibl;
  delete ibl2;
}

// The axes are bits: 1 for x, 2 for y, 4 for z. The box starts centred at (1, 2, 3), and each set
// bit brings that coordinate to 0, so 2 gives (1, 0, 3).
TEST(ModelOps, CenterMovesOnlyTheFlaggedAxes) {
  tPartsModel src;
  src.Add(At(tVector3(1, 2, 3)));
  struct Case {
    tI32 axes;
    tVector3 centre;
  } cases[] = {{7, {0, 0, 0}}, {2, {1, 0, 3}}, {1, {0, 2, 3}}, {4, {1, 2, 0}}, {0, {1, 2, 3}}};
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    tModelCenterOp_Exec(&slot, c.axes, &src.model);
    ExpectVec3(static_cast<tModelOpResult*>(slot)->boundingBox.centre, c.centre);
  }
  delete slot;
}

// Runs the executions of one update as the framework does: again while repeatCount is not 0.
tU32 RunInstancingUpdate(tIOpResult** slot, tF32 skip, tI32 n, tI32 useAbove,
                         const std::vector<tIOpResult*>& inputs, tU32* marksBeforeLast = nullptr) {
  // Used for both translation and rotation. With a scale of 1 as well, all instances coincide, and
  // only their number and their input can differ.
  const tF32 zero[3] = {0, 0, 0};
  tU32 runs = 0;
  do {
    // A new result's tree starts pending: only runs into an existing result can tell.
    const bool existed = *slot != nullptr;
    // Clears the mark before the run, so that a mark found afterwards was set by this very run.
    if (existed) static_cast<tModelOpResult*>(*slot)->raytraceData.pending = false;
    ModelInstancing(slot, zero, zero, 1.0f, skip, n, useAbove, tU32(inputs.size()), inputs.data());
    runs++;
    tModelOpResult* r = static_cast<tModelOpResult*>(*slot);
    // A repeatCount other than 0 means that more runs follow in this update. A mark set at this
    // point came too early, before the scene was complete.
    if (marksBeforeLast && existed && r->repeatCount != 0 && r->raytraceData.pending)
      ++*marksBeforeLast;
  } while ((*slot)->repeatCount != 0);
  // One run per instance is expected, whether or not the instance was kept.
  return runs;
}

// Each instance is kept or skipped by a hash of its number instead of a running random generator,
// so the choice can be repeated in every update.
TEST(ModelOps, InstancingSkipsByHashAndUsesTheLastInputAbove) {
  tPartsModel a, b;
  a.Add(tMatrix4x4());
  b.Add(tMatrix4x4());
  struct Case {
    tF32 skip;
    tI32 n;
    tU32 lo, hi;  // instances kept
  } cases[] = {{0.0f, 200, 200, 200}, {1.0f, 200, 0, 0}, {0.5f, 200, 70, 130}, {0.0f, 1, 1, 1}};
  // A skip of 0 keeps all instances and 1 keeps none. At 0.5 about 100 of 200 are expected, and
  // the range of 70 to 130 leaves room for an uneven hash. A single instance must end after one
  // run.
  for (const Case& c : cases) {
    tIOpResult* slot = nullptr;
    tU32 early = 0;
    EXPECT_EQ(RunInstancingUpdate(&slot, c.skip, c.n, 0, {&a.model}, &early), tU32(c.n));
    EXPECT_EQ(early, 0u);  // marked in the last run only
    tModelOpResult* r = static_cast<tModelOpResult*>(slot);
    EXPECT_TRUE(r->raytraceData.pending);
    const tU32 kept = r->entries.count;
    EXPECT_GE(kept, c.lo) << c.skip;
    EXPECT_LE(kept, c.hi) << c.skip;
    // A copy is needed because the next update refills the same array.
    std::vector<tSceneData::Entry> first(r->entries.begin(), r->entries.end());
    RunInstancingUpdate(&slot, c.skip, c.n, 0, {&a.model});
    ASSERT_EQ(r->entries.count, kept);  // the same ones each update
    if (kept) {
      // Equal counts are not enough: a different choice of the same size would make instances jump
      // from frame to frame. The bytes compare the matrices and references too.
      EXPECT_EQ(0, memcmp(first.data(), r->entries.Data(), kept * sizeof(tSceneData::Entry)));
    }
    delete slot;
  }
  // UseAbove past the last input: the last one.
  tIOpResult* slot = nullptr;
  // UseAbove is 40 with only two inputs, so the input index has to be limited to 1.
  RunInstancingUpdate(&slot, 0.0f, 3, 40, {&a.model, &b.model});
  tModelOpResult* r = static_cast<tModelOpResult*>(slot);
  ASSERT_EQ(r->entries.count, 3u);
  for (const tSceneData::Entry& e : r->entries) EXPECT_EQ(e.child, &b.model);
  delete slot;
}

// Input i runs on its own clock, behind the global time by i times the offset. Parameters attached
// to an input replace the offset and direction for that input.
TEST(ModelOps, AssembleParamsOverrideTheAssemblesValues) {
  tPartsModel a, b;
  a.Add(tMatrix4x4());
  b.Add(tMatrix4x4());
  const tF32 up[3] = {0, 1, 0}, zero[3] = {0, 0, 0}, side[3] = {1, 0, 0};
  // The fixed values are time 0.5, duration 1, spread 0.1 and offset 0.5, with no connection,
  // marker or point of view. Only the first two of the eight inputs are linked.
  auto assemble = [&](tIOpResult** slot, tIOpResult* in0, tIOpResult* in1) {
    tModelAssembleOp_Exec(slot, 0.5f, 1.0f, 0.1f, 0.5f, up, zero, 1.0f, 2.0f, nullptr, nullptr,
                          nullptr, 2, in0, in1, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr);
    return static_cast<tModelOpResult*>(*slot);
  };
  tIOpResult* slot = nullptr;
  tModelOpResult* r = assemble(&slot, &a.model, &b.model);
  ASSERT_EQ(r->entries.count, 2u);
  // The second input starts 0.5 s later: at time 0.5 it is 1 s away, the first 0.5 s.
  ExpectVec3(r->entries[0].transform.GetTranslation(), 0, 0.5f, 0);
  // Its local time is 0.5 - 1 * 0.5 = 0, which leaves the whole duration of 1. The part index
  // starts again at 0 for each input, otherwise the spread would make this 1.1.
  ExpectVec3(r->entries[1].transform.GetTranslation(), 0, 1.0f, 0);

  // AssembleParams on the second input: its own offset (not times the index) and direction.
  tIOpResult* params = nullptr;
  tModelAssembleParamsOp_Exec(&params, 0.25f, side, zero, 2.0f, &b.model);
  tModelOpResult* p = static_cast<tModelOpResult*>(params);
  EXPECT_EQ(p->assembleParams.enabled, 1.0f);
  // The operator also passes its input's scene on, so it can stand in the stack between a model
  // and the Assemble.
  ASSERT_EQ(p->entries.count, 1u);
  r = assemble(&slot, &a.model, params);
  ASSERT_EQ(r->entries.count, 2u);
  // The local time is now 0.5 - 0.25 = 0.25, so 1 - 0.25 = 0.75 remains, along x instead of y. The
  // duration still comes from the Assemble.
  ExpectVec3(r->entries[1].transform.GetTranslation(), 0.75f, 0, 0);
  delete params;
  delete slot;
}

// A marker model alone is not enough. Without the linked point of view the scene has the part
// only, and with it the marker follows as a second entry.
TEST(ModelOps, AssembleMarkersNeedThePov) {
  tPartsModel a, markerModel;
  a.Add(tMatrix4x4());
  tBoxRenderable* marker = markerModel.Add(tMatrix4x4());
  tModelOpResult pov;  // any non-null result stands for the linked point of view
  const tF32 up[3] = {0, 1, 0}, zero[3] = {0, 0, 0};
  tIOpResult* slot = nullptr;
  for (tIOpResult* link : {static_cast<tIOpResult*>(nullptr), static_cast<tIOpResult*>(&pov)}) {
    // At time 5 the part has long landed (duration 1), and no connection model is given. The
    // entries can then only be the part and its marker.
    tModelAssembleOp_Exec(&slot, 5.0f, 1.0f, 0.1f, 0.5f, up, zero, 1.0f, 2.0f, nullptr,
                          &markerModel.model, link, 1, &a.model, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr);
    tModelOpResult* r = static_cast<tModelOpResult*>(slot);
    ASSERT_EQ(r->entries.count, link ? 2u : 1u);
    if (link) {
      EXPECT_EQ(r->entries[1].renderable, marker);
    }
  }
  delete slot;
}

// ---------------------------------------------------------------------------------------------
// Light and IBL

tModelLightOpResult* RunLight(tIOpResult** slot, tF32 bias, tI32 casts, tI32 faces,
                              tIOpResult* input, const tF32* position = nullptr) {
  // The position used when the caller gives none. The list test relies on it when it looks for
  // (10, 10, 10) under a Transform.
  const tF32 p[3] = {10, 10, 10};
  tModelLightOp_Exec(slot, position ? position : p, 50, 10, bias, casts, faces, 0xFF0080FFu,
                     0x10203040u, input ? 1 : 0, input);
  return static_cast<tModelLightOpResult*>(*slot);
}

// Bit i of the face mask switches shadows for face i, and the cast flag overrules the mask when it
// is 0. A mask of 5 = 1 + 4 sets faces 0 and 2, and 32 | 2 sets faces 5 and 1.
TEST(LightOp, FacesBiasColoursAndTheLightList) {
  struct Case {
    tI32 casts, faces;
    bool expected[6];
  } cases[] = {{0, 63, {0, 0, 0, 0, 0, 0}},
               {1, 63, {1, 1, 1, 1, 1, 1}},
               {1, 5, {1, 0, 1, 0, 0, 0}},
               {1, 32 | 2, {0, 1, 0, 0, 0, 1}}};
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    tModelLightOpResult* r = RunLight(&slot, 0.01f, c.casts, c.faces, nullptr);
    for (int i = 0; i < 6; i++) EXPECT_EQ(r->light.shadowedFaces[i], c.expected[i]) << i;
  }
  tModelLightOpResult* r = static_cast<tModelLightOpResult*>(slot);
  // The operator's bias is in thousandths: 0.01 becomes 0.01 / 1000 = 0.00001.
  EXPECT_FLOAT_EQ(r->light.shadowBias, 0.00001f);
  EXPECT_FLOAT_EQ(r->light.range, 50.0f);
  EXPECT_FLOAT_EQ(r->light.brightness, 10.0f);
  // Red is the lowest byte of the packed colour and alpha the highest. 0xFF0080FF gives red 0xFF
  // and green 0x80, and 0x10203040 gives alpha 0x10.
  EXPECT_EQ(r->light.diffuse.r, 0xFF);
  EXPECT_EQ(r->light.diffuse.g, 0x80);
  EXPECT_EQ(r->light.ambient.a, 0x10);
  ASSERT_EQ(r->lights.count, 1u);
  // The list points to the light stored inside the result itself, so whoever takes over the list
  // depends on this result staying alive.
  EXPECT_EQ(r->lights[0], &r->light);

  // Over an input with a light: two lights, the input's first.
  tIOpResult* top = nullptr;
  tModelLightOpResult* t = RunLight(&top, 0.01f, 0, 63, slot);
  ASSERT_EQ(t->lights.count, 2u);
  EXPECT_EQ(t->lights[0], &r->light);
  EXPECT_EQ(t->lights[1], &t->light);
  // The list is cleared and rebuilt in each run. Without that, a rerun would append both lights
  // again and give four.
  RunLight(&top, 0.01f, 0, 63, slot);  // rerun: still two
  EXPECT_EQ(t->lights.count, 2u);

  // Under a Transform the light keeps its own (world) position.
  const tF32 move[3] = {100, 0, 0}, zero[3] = {0, 0, 0};
  tIOpResult* transform = nullptr;
  tModelTransformOp_Exec(&transform, move, zero, 3.0f, slot);
  tModelOpResult* m = static_cast<tModelOpResult*>(transform);
  ASSERT_EQ(m->lights.count, 1u);
  // Neither the move by 100 nor the scale of 3 reaches the light: the Transform hands on the same
  // pointer.
  ExpectVec3(m->lights[0]->position, 10, 10, 10);
  // Deleted from the top of the stack down, since the upper results point to the light in the
  // lowest one.
  delete transform;
  delete top;
  delete slot;
}

// Irradiance at a unit normal from the SH coefficients directly: the sum of A_l L_lm Y_lm(n),
// with the real SH basis and the clamped-cosine factors pi, 2 pi / 3, pi / 4.
tF64 ShIrradiance(const tF32* l, tF64 x, tF64 y, tF64 z) {
  // Worked in double precision, so the rounding in the comparison comes mainly from the float
  // matrices under test.
  const tF64 pi = 3.14159265358979;
  const tF64 y00 = 0.282095, y1 = 0.488603, y2 = 1.092548, y20 = 0.315392, y22 = 0.546274;
  // The nine coefficients are ordered by band: l[0] is constant, l[1] to l[3] go with y, z and x,
  // and l[4] to l[8] with xy, yz, 3z² - 1, xz and x² - y².
  return pi * l[0] * y00 + 2 * pi / 3 * (l[1] * y1 * y + l[2] * y1 * z + l[3] * y1 * x) +
         pi / 4 *
             (l[4] * y2 * x * y + l[5] * y2 * y * z + l[6] * y20 * (3 * z * z - 1) +
              l[7] * y2 * x * z + l[8] * y22 * (x * x - y * y));
}

// For a unit normal n and v = (n, 1), the irradiance is the quadratic form v M v. The test
// evaluates it through the matrix and through the basis functions and compares the two.
TEST(IblOp, MatricesMatchTheShIrradiance) {
  const tF32 coefficientSets[2][9] = {
      {0.79f, 0.39f, -0.34f, -0.29f, -0.11f, -0.26f, -0.16f, 0.56f, 0.21f},
      {0.3f, -0.7f, 0.2f, 0.9f, -0.4f, 0.5f, 0.6f, -0.8f, 0.1f}};
  // The fixed seed gives the same normals in each run, so a failure can be repeated.
  tRandom random(5);
  for (const tF32* l : coefficientSets) {
    tMatrix4x4 m;
    BuildIrradianceMatrix(l, m);
    for (int i = 0; i < 200; i++) {
      tVector3 n(random.NextFloat(-1, 1), random.NextFloat(-1, 1), random.NextFloat(-1, 1));
      // Very short vectors are left out, as normalizing them would magnify rounding or divide by
      // zero.
      if (n.Length() < 0.1f) continue;
      n.Normalize();
      const tVector4 v(n.x, n.y, n.z, 1);
      const tVector4 mv = v * m;
      // The dot product of v M with v. The last component of v is 1, so mv.w is added without a
      // factor.
      const tF64 e = tF64(mv.x) * n.x + tF64(mv.y) * n.y + tF64(mv.z) * n.z + mv.w;
      // The tolerance covers float rounding and the basis constants, which are given to six digits
      // only.
      EXPECT_NEAR(e, ShIrradiance(l, n.x, n.y, n.z), 2e-4) << n.x << " " << n.y << " " << n.z;
    }
  }
}

TEST(IblOp, SceneriesBrightnessAndTheInput) {
  tPartsModel src;
  src.Add(tMatrix4x4());
  tIOpResult* slot = nullptr;
  tModelIBLOp_Exec(&slot, 0.5f, 0, 1, &src.model);
  tModelOpResult* r = static_cast<tModelOpResult*>(slot);
  EXPECT_TRUE(r->hasImageLighting);
  EXPECT_FLOAT_EQ(r->imageLightingIntensity, 0.5f);
  EXPECT_EQ(r->entries.count, 1u);
  // The corner element joins the constant and the 3z² - 1 coefficient: 0.886227 * 0.79 - 0.247708
  // * -0.16 = 0.739753.
  EXPECT_NEAR(r->irradiance[0].m[15], 0.739753f, 1e-6f);  // Grace Cathedral red (3, 3)
  // The y² element is the negative of the x² - y² coefficient, 0.21 here, times its factor.
  EXPECT_NEAR(r->irradiance[0].m[5], -0.429043f * 0.21f, 1e-6f);
  tMatrix4x4 peters[3];
  GetSceneryIrradiance(2, peters);
  // Scenery 7 is outside the list and must give the same matrices as scenery 2.
  for (tI32 scenery : {2, 7}) {
    tModelIBLOp_Exec(&slot, 1.0f, scenery, 0, nullptr);
    EXPECT_EQ(0, memcmp(r->irradiance, peters, sizeof peters)) << scenery;
    // Without an input the scene is empty. The same result held one entry from the first run, so
    // this also shows that the entries are cleared.
    EXPECT_EQ(r->entries.count, 0u);
  }
  tMatrix4x4 grove[3];
  GetSceneryIrradiance(1, grove);
  // Guards against one scenery being returned for every number, which the comparisons above could
  // not tell for 1 and 2.
  EXPECT_NE(0, memcmp(grove, peters, sizeof peters));
  EXPECT_NEAR(grove[2].m[15], 0.886227f * 0.45f - 0.247708f * -0.15f, 1e-6f);
  delete slot;
}

// ---------------------------------------------------------------------------------------------
// Instancing through stack processing: the script sees instance 0, then n - 1 down to 1.

class InstancingProcessTest : public tDemoDocTest {};

// One Process call must repeat the operator until all instances are there, with the script run
// anew before each, or all three would get the same translation.
TEST_F(InstancingProcessTest, ScriptRunsPerInstanceInFrameworkOrder) {
  const tOpDescriptor& source = tTestModelSourceDescriptor();
  tOp* src = Place(source, 0, 0);
  // Placed one row below the source, so that Connect stacks it on the source.
  tOp* inst = Add("Model", "Instancing", 0, 1);
  Connect();
  ASSERT_EQ(inst->stackedInputs.count, 1u);
  ASSERT_EQ(inst->CompileScript("NumInstances = 3; Translate.x = instance;"), tString(""));
  EXPECT_EQ(inst->Process(0.0f, nullptr, nullptr), 1);
  tModelOpResult* r = static_cast<tModelOpResult*>(inst->result);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries.count, 3u);
  // The remaining count serves as the instance number. After instance 0 it counts down, so with
  // three instances the script sees 0, 2, 1, and the entries are in that order.
  const tF32 xs[3] = {0, 2, 1};
  for (tU32 i = 0; i < 3; i++) {
    EXPECT_EQ(r->entries[i].child, static_cast<tModelOpResult*>(src->result));
    EXPECT_FLOAT_EQ(r->entries[i].transform.GetTranslation().x, xs[i]) << i;
  }
  // At 0 the framework stops repeating. A value left over would make the next update start in the
  // middle.
  EXPECT_EQ(r->repeatCount, 0u);
  EXPECT_TRUE(r->raytraceData.pending);
}

TEST_F(InstancingProcessTest, MergeReadsEveryStackedInputThroughTheExecCall) {
  const tOpDescriptor& source = tTestModelSourceDescriptor();
  // Nine inputs: past the registers and past the first block of eight.
  std::vector<tOp*> sources;
  // Each source is 4 wide and they stand side by side, covering columns 0 to 35.
  for (tI32 i = 0; i < 9; i++) sources.push_back(Place(source, 4 * i, 0, 4));
  // With a width of 9 * 4 = 36 the Merge lies under all nine sources, so Connect finds every one
  // of them.
  tOp* merge = Add("Model", "Merge", 0, 1, 36, 1);
  Connect();
  ASSERT_EQ(merge->stackedInputs.count, 9u);
  EXPECT_EQ(merge->Process(0.0f, nullptr, nullptr), 1);
  tModelOpResult* r = static_cast<tModelOpResult*>(merge->result);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries.count, 9u);
  // The entries must follow the sources from left to right. A misread argument would show as a
  // wrong or repeated child at its index.
  for (tU32 i = 0; i < 9; i++)
    EXPECT_EQ(r->entries[i].child, static_cast<tModelOpResult*>(sources[i]->result)) << i;
}

// Ties category and name to the address of the exec function, so a swapped entry fails here even
// if the functions themselves work. The tests above mostly call the functions directly and would
// not notice.
TEST(ModelOps, TableEntriesNameTheExecs) {
  ExpectTableEntry<&tMeshMultiplyOp_Exec>("Mesh", "Multiply");
  ExpectTableEntry<&tModelModelOp_Exec>("Model", "Model");
  ExpectTableEntry<&tModelTransformOp_Exec>("Model", "Transform");
  ExpectTableEntry<&tModelMergeOp_Exec>("Model", "Merge");
  ExpectTableEntry<&tModelMultiplyOp_Exec>("Model", "Multiply");
  ExpectTableEntry<&tModelCenterOp_Exec>("Model", "Center");
  ExpectTableEntry<&tModelLightOp_Exec>("Model", "Light");
  ExpectTableEntry<&tModelIBLOp_Exec>("Model", "IBL");
  ExpectTableEntry<&tModelAssembleOp_Exec>("Model", "Assemble");
  ExpectTableEntry<&tModelAssembleParamsOp_Exec>("Model", "AssembleParams");
  ExpectTableEntry<&tModelSplitTaggedMeshOp_Exec>("Model", "Split tagged mesh");
  ExpectTableEntry<&tModelInstancingOp_Exec>("Model", "Instancing");
}

}  // namespace
