// The Multiply copy generator: placements of the four modes, the random transform's draws, the
// Mesh exec with its Continuous stretch, and counts out of range.

#include <gtest/gtest.h>

#include <vector>

#include "engine/path.hpp"
#include "math/quat.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/modelops.hpp"
#include "opstacking/multiply.hpp"
#include "opstacking/runtimemodule.hpp"
#include "system/random.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

// Every parameter of the generator at its descriptor default.
struct tMultiplyArgs {
  tI32 mode = kMultiplyLinear;
  tI32 count = 1;
  tVector3 translate{1, 0, 0};
  tVector3 rotate{0, 0, 0};
  tVector3 linearScale{1, 1, 1};
  tF32 radius = 5;
  tVector3 rotation{0, 0, 0};
  tF32 timeStart = 0, timeEnd = 1;
  tVector3 scale{1, 1, 1};
  tVector3 up{0, 1, 0};
  const tPath* path = nullptr;
  const char* func = "";
  tVector3 randomTrans{0, 0, 0}, randomRotation{0, 0, 0}, randomScale{0, 0, 0};
  bool uniformScale = false;
  tU32 seed = 0;
  bool continuous = false, rotateFirst = false;
};

struct tCopy {
  tMatrix4x4 placement, next;
};

void Record(void* user, tIOpResult*, const tMatrix4x4& placement, const tMatrix4x4& next, bool) {
  static_cast<std::vector<tCopy>*>(user)->push_back(tCopy{placement, next});
}

std::vector<tCopy> Generate(const tMultiplyArgs& a) {
  std::vector<tCopy> copies;
  const tU32 n = GenerateMultiplyCopies(
      a.mode, a.count, a.translate, a.rotate, a.linearScale, a.radius, a.rotation, a.timeStart,
      a.timeEnd, a.scale, a.up, a.path, a.func, a.randomTrans, a.randomRotation, a.randomScale,
      a.uniformScale, a.seed, a.continuous, a.rotateFirst, &copies, nullptr, Record);
  EXPECT_EQ(n, copies.size());
  return copies;
}

// A unit cube about the origin: six quads over 24 corners.
void AddUnitCube(tEditMesh& m) {
  static const tF32 kFaces[6][4][3] = {{{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
                                       {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
                                       {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
                                       {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
                                       {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
                                       {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}}};
  for (const auto& f : kFaces) {
    tU32 w[4];
    for (int c = 0; c < 4; c++)
      w[c] = m.AddVertex(tVector3(f[c][0], f[c][1], f[c][2]) * 0.5f, tVector3(0, 0, 0),
                         tVector2(0, 0), tColor());
    m.AddQuad(w[0], w[1], w[2], w[3], nullptr);
  }
  m.UpdateBoundingBox();
}

tMeshOpResult* RunMeshMultiply(tIOpResult** slot, const tMultiplyArgs& a, tIOpResult* input,
                               tIOpResult* path = nullptr) {
  auto p = [](const tVector3& v) { return &v.x; };
  tMeshMultiplyOp_Exec(slot, p(a.translate), p(a.rotate), p(a.linearScale), a.radius, p(a.rotation),
                       a.timeStart, a.timeEnd, p(a.scale), p(a.up), p(a.randomTrans),
                       p(a.randomRotation), p(a.randomScale), a.mode, a.count, a.uniformScale,
                       tI32(a.seed), a.continuous, a.rotateFirst, a.func, path, input);
  return static_cast<tMeshOpResult*>(*slot);
}

TEST(MultiplyGenerator, LinearAccumulatesTheStep) {
  tMultiplyArgs a;
  std::vector<tCopy> c = Generate(a);  // Count 1: the input and the input at (1, 0, 0)
  ASSERT_EQ(c.size(), 2u);
  ExpectVec3(tVector3(0, 0, 0) * c[0].placement, 0, 0, 0);
  ExpectVec3(tVector3(0, 0, 0) * c[1].placement, 1, 0, 0);
  ExpectVec3(tVector3(0, 0, 0) * c[0].next, 1, 0, 0);  // the next copy's place

  a.count = 3;
  a.rotate = tVector3(0, 0.25f, 0);
  c = Generate(a);
  ASSERT_EQ(c.size(), 4u);
  // Each step scales, turns a quarter about y, then moves by (1, 0, 0): the step's translation
  // comes after its rotation, so copy k's origin is the sum of k turned steps.
  tQuat quarter;
  quarter.FromEuler(tVector3(0, 0.25f * 6.2831855f, 0));
  tMatrix4x4 expected;
  for (tU32 k = 0; k < c.size(); k++) {
    for (const tVector3& p : {tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(0, 0, 1)})
      ExpectVec3(p * c[k].placement, p * expected, 1e-4f);
    tMatrix4x4 step(quarter);
    step.Translate(tVector3(1, 0, 0));
    expected = expected * step;
  }
  // Copy k is turned k quarter turns about y: its x axis lies on the xz axes, one quarter
  // further per copy, back to x after four.
  tVector3 axis(1, 0, 0);
  for (tU32 k = 0; k < 4; k++) {
    const tVector3 d = tVector3(1, 0, 0) * c[k].placement - tVector3(0, 0, 0) * c[k].placement;
    ExpectVec3(d, axis, 1e-4f);
    EXPECT_NEAR(tAbs(d.x) + tAbs(d.z), 1.0f, 1e-4f) << k;
    axis = axis * quarter;
  }
  ExpectVec3(axis, 1, 0, 0, 1e-4f);
}

TEST(MultiplyGenerator, CircularStandsCopiesOnTheCircle) {
  tMultiplyArgs a;
  a.mode = kMultiplyCircular;
  a.count = 3;
  a.radius = 5;
  std::vector<tCopy> c = Generate(a);
  ASSERT_EQ(c.size(), 4u);
  for (tU32 k = 0; k < 4; k++) {
    // (0, 0, 5) turned by (k + 1) quarter turns about y.
    tQuat q;
    q.FromEuler(tVector3(0, tF32(k + 1) * 0.25f * 6.2831855f, 0));
    const tVector3 at = tVector3(0, 0, 0) * c[k].placement;
    ExpectVec3(at, tVector3(0, 0, 5) * q, 1e-4f);
    EXPECT_NEAR(at.Length(), 5.0f, 1e-4f);
    EXPECT_EQ(0, memcmp(&c[k].placement, &c[k].next, sizeof(tMatrix4x4)));
  }
  ExpectVec3(tVector3(0, 0, 0) * c[3].placement, 0, 0, 5, 1e-4f);  // 360 degrees

  // "Rotation" adds (k + 1) quarter turns to copy k (k from 1): 2, 3, 4, 5 extra quarters.
  a.rotation = tVector3(0, 0.25f, 0);
  c = Generate(a);
  for (tU32 k = 0; k < 4; k++) {
    tQuat q;
    q.FromEuler(tVector3(0, tF32(2 * (k + 1) + 1) * 0.25f * 6.2831855f, 0));
    ExpectVec3(tVector3(0, 0, 0) * c[k].placement, tVector3(0, 0, 5) * q, 1e-3f);
  }
}

TEST(MultiplyGenerator, AlongPathWithoutTimeSpanCollapsesOntoThePoint) {
  tPathOpResult path;
  for (tU32 ch = 0; ch < 3; ch++) {
    path.channels[ch].AddKey(0.0f, tF32(ch + 1), 0);
    path.channels[ch].AddKey(1.0f, tF32(ch + 2), 0);
  }
  tMultiplyArgs a;
  a.mode = kMultiplyAlongPath;
  a.count = 3;
  a.path = &path;
  a.timeStart = a.timeEnd = 0.5f;
  a.scale = tVector3(2, 1, -1);
  tF32 p0[6] = {};
  path.Evaluate(0.5f, p0);
  const tVector3 point = a.scale * tVector3(p0[0], p0[1], p0[2]);
  std::vector<tCopy> c = Generate(a);
  ASSERT_EQ(c.size(), 3u);
  for (const tCopy& copy : c) {
    for (const tVector3& p : {tVector3(0, 0, 0), tVector3(3, -1, 2)})
      ExpectVec3(p * copy.placement, point, 1e-5f);
  }
  a.path = nullptr;  // nothing without a path
  EXPECT_TRUE(Generate(a).empty());
}

TEST(MultiplyGenerator, CountsOutOfTheTableRange) {
  struct Case {
    tI32 mode, count;
    size_t copies;
  } cases[] = {
      {kMultiplyLinear, 0, 1},
      {kMultiplyCircular, 0, 1},
      {kMultiplyAlongPath, 0, 0},
      {kMultiplyFunc, 0, 0},
      {kMultiplyLinear, -5, 1},
      {kMultiplyFunc, 3, 3},
      {kMultiplyLinear, 1 << 30, 65537},
      {4, 5, 0},
      {-1, 5, 0},
  };
  tPathOpResult path;
  for (const Case& k : cases) {
    tMultiplyArgs a;
    a.mode = k.mode;
    a.count = k.count;
    a.path = &path;
    a.func = "no_such_function";
    EXPECT_EQ(Generate(a).size(), k.copies) << "mode " << k.mode << " count " << k.count;
  }
  // Circular with Count 0: one copy after a full turn, no division by zero.
  tMultiplyArgs a;
  a.mode = kMultiplyCircular;
  a.count = 0;
  const tVector3 at = tVector3(0, 0, 0) * Generate(a)[0].placement;
  ExpectVec3(at, 0, 0, 5, 1e-4f);
}

TEST(MultiplyGenerator, RandomTransformDrawsSevenOrNineValues) {
  struct Case {
    bool uniform;
    int draws;
  } cases[] = {{true, 7}, {false, 9}};
  for (const Case& c : cases) {
    tU32 state = 1, expected = 1;
    for (int i = 0; i < c.draws; i++) expected = tParkMillerStep(expected);
    tMatrix4x4 m;
    MakeRandomTransform(m, &state, tVector3(1, 2, 3), tVector3(0.1f, 0.2f, 0.3f),
                        tVector3(0.5f, 0.5f, 0.5f), c.uniform, false);
    EXPECT_EQ(state, expected) << c.draws;
  }
  // Zero extents: the identity, the state still advanced.
  tU32 state = 7;
  tMatrix4x4 m;
  MakeRandomTransform(m, &state, tVector3(0, 0, 0), tVector3(0, 0, 0), tVector3(0, 0, 0), false,
                      true);
  const tMatrix4x4 identity;
  EXPECT_EQ(0, memcmp(&m, &identity, sizeof m));
  EXPECT_NE(state, 7u);
  // Uniform scale: one draw for all three axes.
  state = 1;
  MakeRandomTransform(m, &state, tVector3(0, 0, 0), tVector3(0, 0, 0), tVector3(1, 1, 1), true,
                      false);
  EXPECT_FLOAT_EQ(m.m[0], m.m[5]);
  EXPECT_FLOAT_EQ(m.m[0], m.m[10]);
}

TEST(MultiplyGenerator, OneSeedRepeatsItsCopies) {
  tMultiplyArgs a;
  a.count = 5;
  a.randomTrans = tVector3(1, 1, 1);
  a.randomRotation = tVector3(0.5f, 0.5f, 0.5f);
  a.randomScale = tVector3(0.3f, 0.3f, 0.3f);
  a.seed = 42;
  const std::vector<tCopy> first = Generate(a), second = Generate(a);
  ASSERT_EQ(first.size(), second.size());
  for (size_t k = 0; k < first.size(); k++)
    EXPECT_EQ(0, memcmp(&first[k].placement, &second[k].placement, sizeof(tMatrix4x4)));
  a.seed = 43;
  const std::vector<tCopy> other = Generate(a);
  EXPECT_NE(0, memcmp(&first[1].placement, &other[1].placement, sizeof(tMatrix4x4)));
  // Seed 0 starts the state at 1: copy 0's random part is the one drawn from state 1.
  a.seed = 0;
  a.count = 0;
  tU32 state = 1;
  tMatrix4x4 x;
  MakeRandomTransform(x, &state, a.randomTrans, a.randomRotation, a.randomScale, false, false);
  EXPECT_EQ(0, memcmp(&Generate(a)[0].placement, &x, sizeof x));
}

TEST(MeshMultiply, CopiesOfTheInputAndTheSameMeshTwice) {
  tMeshOpResult input;
  AddUnitCube(input);
  tIOpResult* slot = nullptr;
  tMultiplyArgs a;
  tMeshOpResult* r = RunMeshMultiply(&slot, a, &input);
  ASSERT_EQ(r->positions.count, 2 * input.positions.count);
  ASSERT_EQ(r->faces.count, 2 * input.faces.count);
  for (tU32 i = 0; i < input.positions.count; i++) {
    ExpectVec3(r->positions[i].position, input.positions[i].position);
    ExpectVec3(r->positions[input.positions.count + i].position,
               input.positions[i].position + tVector3(1, 0, 0));
  }
  ExpectVec3(r->boundingBox.GetMin(), -0.5f, -0.5f, -0.5f);
  ExpectVec3(r->boundingBox.GetMax(), 1.5f, 0.5f, 0.5f);

  // The same seed twice gives identical meshes; the refill reuses the result.
  a.count = 4;
  a.randomTrans = tVector3(2, 2, 2);
  a.randomScale = tVector3(0.5f, 0.5f, 0.5f);
  a.seed = 9;
  RunMeshMultiply(&slot, a, &input);
  std::vector<tEditMesh::Position> before(r->positions.begin(), r->positions.end());
  EXPECT_EQ(RunMeshMultiply(&slot, a, &input), r);
  ASSERT_EQ(before.size(), r->positions.count);
  EXPECT_EQ(0, memcmp(before.data(), r->positions.Data(), before.size() * sizeof before[0]));
  // Without an input the result is empty.
  RunMeshMultiply(&slot, a, nullptr);
  EXPECT_EQ(r->positions.count, 0u);
  delete slot;
}

TEST(MeshMultiply, ContinuousCopiesJoinIntoOneBar) {
  tMeshOpResult input;
  AddUnitCube(input);
  tIOpResult* slot = nullptr;
  tMultiplyArgs a;
  a.count = 2;
  a.translate = tVector3(2, 0, 0);
  a.continuous = true;
  tMeshOpResult* r = RunMeshMultiply(&slot, a, &input);
  ASSERT_EQ(r->positions.count, 3 * input.positions.count);
  ExpectVec3(r->boundingBox.GetMin(), 0, -0.5f, -0.5f);
  ExpectVec3(r->boundingBox.GetMax(), 6, 0.5f, 0.5f);
  for (tU32 k = 0; k < 3; k++) {
    for (tU32 i = 0; i < input.positions.count; i++) {
      const tVector3& in = input.positions[i].position;
      const tVector3& out = r->positions[k * input.positions.count + i].position;
      EXPECT_FLOAT_EQ(out.x, in.x < 0 ? 2.0f * k : 2.0f * k + 2.0f) << k << " " << i;
      EXPECT_FLOAT_EQ(out.y, in.y);
      EXPECT_FLOAT_EQ(out.z, in.z);
    }
  }
  delete slot;
}

TEST(ModelMultiply, CopiesTheInputSceneAndMarksTheTree) {
  tModelOpResult input;
  tIOpResult* slot = nullptr;
  const tF32 zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, x[3] = {1, 0, 0}, up[3] = {0, 1, 0};
  auto run = [&](tI32 count, tIOpResult* in) {
    tModelMultiplyOp_Exec(&slot, x, zero, one, 5, zero, 0, 1, one, up, zero, zero, zero,
                          kMultiplyLinear, count, 0, 0, 0, 0, "", nullptr, in);
    return static_cast<tModelOpResult*>(slot);
  };
  // An empty input scene is entered by nobody; copies of the lights show the copy count.
  tLight light;
  input.lights.Append(&light);
  tModelOpResult* r = run(2, &input);
  EXPECT_EQ(r->lights.count, 3u);
  EXPECT_TRUE(r->raytraceData.pending);
  r->raytraceData.pending = false;
  run(0, &input);
  EXPECT_EQ(r->lights.count, 1u);  // Count 0: one copy
  r->raytraceData.pending = false;
  run(3, nullptr);
  EXPECT_EQ(r->lights.count, 0u);
  EXPECT_FALSE(r->raytraceData.pending);  // nothing marked without an input
  delete slot;
}

// The copies of a model are entries that draw the input scene under their placements: a
// linear row steps by "Translate" and grows by "Scale" per copy; a circle stands its copies
// on the radius a quarter turn apart, each facing out; the box holds every copy.
TEST(ModelMultiply, PlacesEachCopyOfTheInputScene) {
  tModelOpResult input;
  input.boundingBox = tAABB(tVector3(-0.5f, -0.5f, -0.5f), tVector3(0.5f, 0.5f, 0.5f));
  tIOpResult* slot = nullptr;
  const tF32 zero[3] = {0, 0, 0}, one[3] = {1, 1, 1}, up[3] = {0, 1, 0};
  auto run = [&](tI32 mode, tI32 count, const tF32* translate, const tF32* linearScale) {
    tModelMultiplyOp_Exec(&slot, translate, zero, linearScale, 5, zero, 0, 1, one, up, zero, zero,
                          zero, mode, count, 0, 0, 0, 0, "", nullptr, &input);
    return static_cast<tModelOpResult*>(slot);
  };
  auto origin = [](const tSceneData::Entry& e) { return tVector3(0, 0, 0) * e.transform; };
  auto axis = [&](const tSceneData::Entry& e, const tVector3& a) {
    return a * e.transform - origin(e);
  };

  const tF32 step[3] = {2, 0, 0};
  tModelOpResult* r = run(kMultiplyLinear, 3, step, one);
  ASSERT_EQ(r->entries.count, 4u);
  for (tU32 k = 0; k < 4; ++k) {
    EXPECT_EQ(r->entries[k].child, &input);
    ExpectVec3(origin(r->entries[k]), 2.0f * k, 0, 0, 1e-5f);
    ExpectVec3(axis(r->entries[k], tVector3(0, 1, 0)), 0, 1, 0, 1e-5f);
  }
  ExpectVec3(r->boundingBox.GetMin(), -0.5f, -0.5f, -0.5f);
  ExpectVec3(r->boundingBox.GetMax(), 6.5f, 0.5f, 0.5f);

  // Each step scales by 2 before it moves: copy k is 2^k large, its origin at 2 (2^k - 1).
  const tF32 twice[3] = {2, 2, 2};
  r = run(kMultiplyLinear, 2, step, twice);
  ASSERT_EQ(r->entries.count, 3u);
  for (tU32 k = 0; k < 3; ++k) {
    const tF32 size = tF32(1u << k);
    ExpectVec3(origin(r->entries[k]), 2 * (size - 1), 0, 0, 1e-4f);
    EXPECT_NEAR(axis(r->entries[k], tVector3(1, 0, 0)).Length(), size, 1e-4f) << k;
    EXPECT_NEAR(axis(r->entries[k], tVector3(0, 0, 1)).Length(), size, 1e-4f) << k;
  }

  r = run(kMultiplyCircular, 3, step, one);
  ASSERT_EQ(r->entries.count, 4u);
  tVector3 sum(0, 0, 0);
  for (tU32 k = 0; k < 4; ++k) {
    const tVector3 at = origin(r->entries[k]);
    EXPECT_NEAR(at.Length(), 5, 1e-4f) << k;
    EXPECT_NEAR(at.y, 0, 1e-4f) << k;
    // Facing out: the copy's z axis along its radius, its y axis still up, no scale.
    ExpectVec3(axis(r->entries[k], tVector3(0, 0, 1)), at * 0.2f, 1e-4f);
    ExpectVec3(axis(r->entries[k], tVector3(0, 1, 0)), 0, 1, 0, 1e-4f);
    const tVector3 next = origin(r->entries[(k + 1) % 4]);
    EXPECT_NEAR(tVector3::Dot(at, next), 0, 1e-3f) << "a quarter turn to the next, " << k;
    sum += at;
  }
  ExpectVec3(sum, 0, 0, 0, 1e-3f);
  ExpectVec3(r->boundingBox.GetMin(), -5.5f, -0.5f, -5.5f, 1e-3f);
  ExpectVec3(r->boundingBox.GetMax(), 5.5f, 0.5f, 5.5f, 1e-3f);
  delete slot;
}

}  // namespace
