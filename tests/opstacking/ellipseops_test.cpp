// The ellipse operators without a GPU: ring sampling, which pieces Ellipse fills (model inputs,
// which it only references), the selector path, Ellipse Segment and Extract Ellipse Mesh over
// results that are not an Ellipse's.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "opstacking/demodoc.hpp"
#include "opstacking/ellipseops.hpp"
#include "opstacking/miscresults.hpp"
#include "tests/opstacking/box_model.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

constexpr double kPi = 3.14159265358979;
const tF32 kNaN = std::numeric_limits<tF32>::quiet_NaN();

// The parameter angle of an ellipse point in [0, 2 pi).
double AngleOf(const tVector2& p, tF32 a, tF32 b) {
  // Dividing by the radii maps the ellipse onto the unit circle, so this is t in (a cos t, b sin
  // t), not the direction of the point: with a = 1 and b = 100, (0.707, 70.7) gives pi / 4. atan2
  // returns -pi to pi, so negative angles get a full turn added.
  const double t = std::atan2(double(p.y) / b, double(p.x) / a);
  return t < 0 ? t + 2 * kPi : t;
}

// The expected angles are 45, 135, 225 and 315 degrees: ring points sit half a piece past each
// multiple of the piece angle, which centres piece 0 on angle 0.
TEST(SampleEllipse, FourPiecesOfACircleSitAtTheArcMidpoints) {
  tArray<tVector2> points;
  SampleEllipse(points, 1, 1, 4);
  ASSERT_EQ(points.count, 4u);
  for (tU32 k = 0; k < 4; k++) {
    EXPECT_NEAR(AngleOf(points[k], 1, 1), (2 * k + 1) * kPi / 4, 1e-3) << k;
    EXPECT_NEAR(points[k].Length(), 1.0f, 1e-5f) << k;
  }
  // 2 pi at about 0.0001 per step makes 62832 steps. The sum is not multiplied by the step size,
  // so it is no length by itself; only the ratio of two sums is meaningful, as in the Ellipse
  // Segment test below.
  EXPECT_FLOAT_EQ(EllipseArcLengthSum(1, 1), 62832.0f);  // every step adds 1
  EXPECT_EQ(EllipseArcLengthSum(0, 0), 0.0f);
}

// 65535 points outnumber the 62832 steps that the sum above adds up, so neighbouring points may
// coincide. Equal angles therefore pass, and only a smaller one counts as decreasing.
TEST(SampleEllipse, GivesEveryPointInOrder) {
  struct Case {
    tF32 a, b;
    tU32 n;
  } cases[] = {{1, 1, 65535}, {1, 100, 65535}, {100, 1, 65535}, {1, 100, 20000}, {2, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " x " << c.b << ", " << c.n);
    tArray<tVector2> points;
    points.Append(tVector2(7, 7));  // appended after what is there
    SampleEllipse(points, c.a, c.b, c.n);
    ASSERT_EQ(points.count, c.n + 1);
    EXPECT_EQ(points[0].x, 7.0f);
    // The last points may lie a step past the full turn: unwrap them.
    double previous = -1;
    tU32 decreasing = 0;
    for (tU32 k = 1; k < points.count; k++) {
      double t = AngleOf(points[k], c.a, c.b);
      // A drop of more than pi can only be the wrap at the full turn: 6.2831 followed by 0.0001
      // becomes 6.2833. Smaller drops stay as they are and are counted as wrong order.
      if (t < previous - kPi) t += 2 * kPi;
      if (t < previous) decreasing++;
      previous = t;
    }
    EXPECT_EQ(decreasing, 0u);
  }
}

TEST(SampleEllipse, WithoutRadiiAllPointsLieAtTheOrigin) {
  // A radius that is not a number is treated like no radius at all, and the requested number of
  // points is still appended.
  for (const tVector2 radius : {tVector2(0, 0), tVector2(kNaN, 1)}) {
    tArray<tVector2> points;
    SampleEllipse(points, radius.x, radius.y, 5);
    ASSERT_EQ(points.count, 5u);
    for (const tVector2& p : points) {
      EXPECT_EQ(p.x, 0.0f);
      EXPECT_EQ(p.y, 0.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Ellipse over model inputs

// A model whose box centre lies on the outer edge of the default test ring (a = 1), so each
// piece places it at the middle of its outer edge.
struct tRing {
  tVector2 radius{1, 1};
  tF32 thickness = 0.5f;
  tF32 centerDisplace = 0;
  tI32 count = 8, offset = 0, stride = 1, limit = 0, mirroring = 0;
};

// The caller keeps the slot across runs and deletes it once at the end. The inputs are often a
// temporary vector, so its data pointer is valid only during the call.
tModelEllipseOpResult* RunEllipse(tIOpResult** slot, const tRing& g, tIOpResult* selector,
                                  const std::vector<tIOpResult*>& inputs) {
  ModelEllipse(slot, g.radius, g.thickness, g.centerDisplace, g.count, g.offset, g.stride, g.limit,
               g.mirroring, false, false, selector, tU32(inputs.size()), inputs.data());
  return static_cast<tModelEllipseOpResult*>(*slot);
}

// The pieces of a circular ring that the result's entries sit at, in entry order.
std::vector<tI32> PiecesOf(const tModelOpResult& r, tU32 n) {
  std::vector<tI32> pieces;
  for (const tSceneData::Entry& e : r.entries) {
    // The entry's matrix takes the child's box centre to its place on the ring. Its direction in
    // the xz plane identifies the piece, which works only for a circular ring, where pieces are
    // evenly spaced in angle.
    const tVector3 at = e.child->boundingBox.centre * e.transform;
    const double t = std::atan2(double(at.z), double(at.x)) / (2 * kPi / n);
    // Piece k is centred on angle k * 2 pi / n, so rounding gives its number. Angles below zero
    // need the added n: -3 of 8 becomes 5. The cast keeps the remainder signed where long has 32
    // bits; there the unsigned n would turn -3 into a huge number first.
    pieces.push_back(tI32(((long long)std::lround(t) % n + n) % n));
  }
  return pieces;
}

// A selector path whose first channel is value everywhere.
struct tConstantPath : tPathOpResult {
  explicit tConstantPath(tF32 value) {
    channels[0].AddKey(0, value, tPATH_LINEAR);
    channels[0].AddKey(1, value, tPATH_LINEAR);
  }
};

TEST(Ellipse, PassesFillTheirPieces) {
  // The order matters, as these values are passed on as the mirroring mode.
  enum { kNone, kOneAxis, kTwoAxis, kHalfRotation };
  struct Case {
    const char* what;
    // With 8 pieces, mirroring across x = 0 takes piece k to 4 - k, so 0 and 1 also fill 4 and 3;
    // a half rotation takes k to k + 4. Stride 3 from 1 stops after 7 instead of wrapping to 2.
    // The 2 axis case fills 0 and 4 twice, as duplicates are kept.
    tI32 offset, stride, limit, mirroring;
    std::vector<tI32> pieces;
  } cases[] = {
      {"1 Axis mirrors across x = 0", 0, 1, 2, kOneAxis, {0, 1, 3, 4}},
      {"every piece", 0, 1, 0, kNone, {0, 1, 2, 3, 4, 5, 6, 7}},
      {"a negative offset wraps", -3, 1, 2, kNone, {5, 6}},
      {"stride", 1, 3, 0, kNone, {1, 4, 7}},
      {"half rotation", 0, 1, 2, kHalfRotation, {0, 1, 4, 5}},
      {"2 axis", 0, 1, 1, kTwoAxis, {0, 4, 4, 0}},
      {"a mode past the list mirrors as 1 Axis", 0, 1, 2, 9, {0, 1, 3, 4}},
      {"a limit above the count", 0, 2, 100, kNone, {0, 2, 4, 6}},
  };
  tTestBoxModel input(tVector3(1, 0, 0));
  // One slot serves all cases, so entries left over from an earlier case would show up as extra
  // pieces.
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tRing g;
    g.offset = c.offset, g.stride = c.stride, g.limit = c.limit, g.mirroring = c.mirroring;
    tModelEllipseOpResult* r = RunEllipse(&slot, g, nullptr, {&input});
    EXPECT_EQ(PiecesOf(*r, 8), c.pieces);
    for (const tSceneData::Entry& e : r->entries) EXPECT_EQ(e.child, &input);
    // Placed at the outer edge's midpoint, turned so the model's +X points outwards (also
    // at 180 degrees, where the turn is a half turn).
    for (const tSceneData::Entry& e : r->entries) {
      const tVector3 at = input.boundingBox.centre * e.transform;
      // The piece's outer edge is a straight chord between ring points 22.5 degrees to either
      // side, so its midpoint lies at cos(22.5 degrees) = 0.924 from the origin, not at 1.
      EXPECT_NEAR(at.Length(), std::cos(kPi / 8), 1e-4);
      const tF32* x = e.transform.m;  // row 0: where the model's +X goes
      // The dot product of the turned +X axis with the outward direction is 1 when they agree and
      // -1 when the model faces inwards.
      EXPECT_NEAR((x[0] * at.x + x[2] * at.z) / at.Length(), 1.0f, 1e-4f);
      EXPECT_NEAR(x[1], 0.0f, 1e-5f);
    }
    EXPECT_TRUE(r->segments.count == 0 && r->mesh.positions.count == 0);
    EXPECT_EQ(r->meshInst, nullptr);
  }
  delete slot;
}

// Even counts have a piece at 180 degrees, where atan2 jumps between pi and -pi. Blending an inner
// and an outer edge angle from both sides of that jump would give about 0 and turn the model
// inwards. Odd counts have no piece there.
TEST(Ellipse, EveryModelPieceFacesOutwards) {
  tTestBoxModel input(tVector3(1, 0, 0));
  tIOpResult* slot = nullptr;
  for (tI32 n : {3, 4, 5, 6, 64, 1000}) {
    SCOPED_TRACE(n);
    tRing g;
    g.count = n;
    tModelEllipseOpResult* r = RunEllipse(&slot, g, nullptr, {&input});
    ASSERT_EQ(r->entries.count, tU32(n));
    for (const tSceneData::Entry& e : r->entries) {
      const tVector3 at = input.boundingBox.centre * e.transform;
      const tF32* x = e.transform.m;
      EXPECT_NEAR((x[0] * at.x + x[2] * at.z) / at.Length(), 1.0f, 1e-3f);
    }
  }
  delete slot;
}

TEST(Ellipse, ModelPieceTurnsByItsClampedShareAndMovesByTheWholeShare) {
  // Piece 1 of 8 with the centre displaced: the inner edge leans against the outer one.
  tRing g;
  g.centerDisplace = 1, g.offset = 1, g.limit = 1;
  const tF32 a = g.radius.x, b = g.radius.y, thickness = g.thickness;
  tArray<tVector2> p;
  SampleEllipse(p, a, b, 8);
  // The centre moves along the second axis with the sine of the ring angle. Here h = 0.5, so c0 is
  // at 0.5 * sin(22.5 degrees) = 0.191 and c1 at 0.5 * sin(67.5 degrees) = 0.462.
  const tF32 h = (b - thickness) * g.centerDisplace;
  const tVector2 c0(0, h * std::sin(0.5f * 2 * tF32(kPi) / 8)),
      c1(0, h * std::sin(1.5f * 2 * tF32(kPi) / 8));
  // Each inner point lies one thickness from its outer point towards that point's own displaced
  // centre, so the inner edge is not parallel to the outer one.
  const tVector2 q0 = p[0] + (c0 - p[0]).Normalized() * thickness;
  const tVector2 q1 = p[1] + (c1 - p[1]).Normalized() * thickness;
  const tVector2 mi = (q0 + q1) * 0.5f, mo = (p[0] + p[1]) * 0.5f;
  // The angle about y of each edge's outward normal (e.y, 0, -e.x), as atan2(z, x).
  auto normalAngle = [](const tVector2& from, const tVector2& to) {
    const tVector2 e = (to - from).Normalized();
    return std::atan2(double(-e.x), double(e.y));
  };
  const double inner = normalAngle(q0, q1), outer = normalAngle(p[0], p[1]);
  // The outer normal is at 45 degrees and the inner one at about 55. Were they equal, the share
  // would not affect the turn and the checks below would prove nothing.
  ASSERT_GT(std::fabs(inner - outer), 0.05);
  tIOpResult* slot = nullptr;
  for (tF32 t : {0.0f, 0.5f, 1.0f, 2.0f, -1.0f}) {
    SCOPED_TRACE(t);
    // The box centre's x sets the share t across the thickness: 0.5 is the inner edge (0), 1 the
    // outer edge (1), and 1.5 gives 2. The result only references this input, which dies with each
    // round, so the next run must not read the old entries' children.
    tTestBoxModel input(tVector3(a - thickness + t * thickness, 0, 0));
    tModelEllipseOpResult* r = RunEllipse(&slot, g, nullptr, {&input});
    ASSERT_EQ(r->entries.count, 1u);
    const tMatrix4x4& m = r->entries[0].transform;
    // The position is extrapolated for t outside 0 to 1, while the turn below stops at the angle
    // of the nearer edge.
    const tVector2 at = mi + (mo - mi) * t;
    const tVector3 placed = input.boundingBox.centre * m;
    EXPECT_NEAR(placed.x, at.x, 1e-5f);
    EXPECT_NEAR(placed.z, at.y, 1e-5f);
    const double share = t < 0 ? 0 : t > 1 ? 1 : t;
    EXPECT_NEAR(std::atan2(m.m[2], m.m[0]), inner + share * (outer - inner), 1e-4);
  }
  delete slot;
}

TEST(Ellipse, SelectorPicksTheInputOrLeavesThePieceEmpty) {
  tTestBoxModel a(tVector3(1, 0, 0)), b(tVector3(1, 0, 0));
  struct Case {
    tF32 value;
    tModelOpResult* input;  // every piece's, or null for none
  } cases[] = {{1.7f, &b},       {0.2f, &a},       {-0.5f, &a},     {2.0f, nullptr},
               {-1.5f, nullptr}, {-1.0f, nullptr}, {kNaN, nullptr}, {1e30f, nullptr}};
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    tConstantPath path(c.value);
    tModelEllipseOpResult* r = RunEllipse(&slot, tRing(), &path, {&a, &b});
    ASSERT_EQ(r->entries.count, c.input ? 8u : 0u);
    for (const tSceneData::Entry& e : r->entries) EXPECT_EQ(e.child, c.input);
    if (c.input) {
      EXPECT_EQ(PiecesOf(*r, 8), (std::vector<tI32>{0, 1, 2, 3, 4, 5, 6, 7}));
    }
  }
  delete slot;
}

TEST(Ellipse, SelectorPiecesOfTwoAxisWrapIntoTheRing) {
  // Input 5 (none) before 0.71, input 0 after: the first pieces of each pass come late, so
  // the odd passes count below piece 0.
  tPathOpResult path;
  path.channels[0].AddKey(0, 5, tPATH_LINEAR);
  path.channels[0].AddKey(0.7f, 5, tPATH_LINEAR);
  path.channels[0].AddKey(0.71f, 0, tPATH_LINEAR);
  path.channels[0].AddKey(1, 0, tPATH_LINEAR);
  tTestBoxModel input(tVector3(1, 0, 0));
  tRing g;
  g.mirroring = 2;
  tIOpResult* slot = nullptr;
  tModelEllipseOpResult* r = RunEllipse(&slot, g, &path, {&input});
  // The limit becomes a quarter plus one after the first piece.
  EXPECT_EQ(PiecesOf(*r, 8), (std::vector<tI32>{6, 7, 6, 5, 2, 3, 2, 1}));
  delete slot;
}

TEST(Ellipse, BadInputKeepsMatricesFinite) {
  struct Case {
    const char* what;
    tRing g;
    // An upper bound: passes times pieces per pass. Stride 65535 leaves one piece in each of two
    // passes, so 2; limit 3 mirrored gives 6; five pieces with a half rotation give 10. A count of
    // -4 must still yield one to three entries.
    tU32 maxEntries;
  } cases[] = {
      {"largest count and stride, limit above the count",
       {{1, 1.5f}, 0.5f, 0.3f, 65535, 0, 65535, 70000, 1},
       2},
      {"negative offset", {{1, 1.5f}, 0.5f, 0.3f, 7, -100000, 1, 3, 1}, 6},
      {"no radius", {{0, 0}, 0.5f, 0.3f, 5, 0, 1, 0, 0}, 5},
      {"no thickness", {{1, 2}, 0, 1, 5, 0, 1, 0, 3}, 10},
      {"values that are not numbers", {{kNaN, 1}, kNaN, kNaN, 5, 0, 1, 0, 0}, 5},
      {"counts below their ranges", {{1, 1}, 0.5f, 0, -4, 0, -2, -1, -1}, 3},
  };
  tTestBoxModel input(tVector3(1, 0, 0));
  tIOpResult* slot = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tModelEllipseOpResult* r = RunEllipse(&slot, c.g, nullptr, {&input});
    EXPECT_GT(r->entries.count, 0u);
    EXPECT_LE(r->entries.count, c.maxEntries);
    for (const tSceneData::Entry& e : r->entries)
      for (tF32 v : e.transform.m) ASSERT_TRUE(std::isfinite(v));
  }
  delete slot;
}

TEST(Ellipse, InputsThatAreNeitherMeshNorModelBuildNothing) {
  tPathOpResult notAModel;
  tIOpResult* slot = nullptr;
  // The result object must exist even when nothing is built, since the counts are read through it.
  tModelEllipseOpResult* r = RunEllipse(&slot, tRing(), nullptr, {&notAModel});
  EXPECT_EQ(r->entries.count, 0u);
  EXPECT_EQ(r->segments.count, 0u);
  // The data pointer of an empty vector may be null, so with a count of 0 the inputs must not be
  // read.
  r = RunEllipse(&slot, tRing(), nullptr, {});
  EXPECT_EQ(r->entries.count, 0u);
  delete slot;
}

// ---------------------------------------------------------------------------------------------
// Ellipse Segment and Extract Ellipse Mesh

// The unit cube stretched to x0 .. x1 and z -1 .. 1.
tTestMeshes::tSlot Box(tF32 x0, tF32 x1) {
  tTestMeshes::tSlot cube = tTestMeshes::UnitCube();
  tMatrix4x4 m;
  // Scaling comes before moving, so the offset is not stretched: Box(1.5, 2) is 0.5 wide around x
  // = 1.75. The factor 2 takes the cube's z from -0.5 .. 0.5 to -1 .. 1.
  m.Scale(tVector3(x1 - x0, 1, 2));
  m.Translate(tVector3((x0 + x1) / 2, 0, 0));
  return tTestMeshes::Exec([&](tIOpResult** r) {
    tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(r);
    mesh->Merge(*tTestMeshes::Mesh(cube), m);
  });
}

TEST(EllipseSegment, InnerSideShrinksByThePerimeterRatio) {
  struct Case {
    const char* what;
    tF32 a, b, thickness;
    // The arc length sum of the inner ellipse, whose radii are each smaller by the thickness, over
    // that of the outer one: about 0.80 for 2 x 3 and 0.41 for the defaults. With thickness 1 and
    // radii 1 the inner ellipse is a point, hence 0.
    tF32 innerScale;
  } cases[] = {
      {"thickness equal to both radii", 1, 1, 1, 0},
      {"a ring of 2 x 3", 2, 3, 0.5f, EllipseArcLengthSum(1.5f, 2.5f) / EllipseArcLengthSum(2, 3)},
      {"the defaults", 78, 94, 51, EllipseArcLengthSum(27, 43) / EllipseArcLengthSum(78, 94)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tTestMeshes::tSlot in = Box(c.a - c.thickness, c.a);
    tTestMeshes::tSlot out = tTestMeshes::Exec([&](tIOpResult** r) {
      tMeshEllipseSegmentOp_Exec(r, tVector2(c.a, c.b), c.thickness, in.get());
    });
    const tMeshOpResult* m = tTestMeshes::Mesh(out);
    // Still eight when the scale is 0 and the inner corners coincide in pairs: positions are not
    // welded here, so index i means the same corner before and after.
    ASSERT_EQ(m->positions.count, 8u);
    for (tU32 i = 0; i < 8; i++) {
      const tVector3& before = tTestMeshes::Mesh(in)->positions[i].position;
      const tVector3& after = m->positions[i].position;
      // The box spans exactly the ring's thickness, so each corner is on the inner or the outer
      // side and the middle separates them.
      const bool inner = before.x < c.a - c.thickness / 2;
      EXPECT_NEAR(after.z, before.z * (inner ? c.innerScale : 1.0f), 1e-5f) << i;
      EXPECT_EQ(after.x, before.x);
      EXPECT_EQ(after.y, before.y);
    }
    EXPECT_NEAR(m->boundingBox.halfSize.z, 1.0f, 1e-5f);  // the outer side keeps its length
    EXPECT_EQ(m->faces.count, 6u);
  }
}

TEST(EllipseSegment, DegenerateRingsStayFinite) {
  struct Case {
    const char* what;
    tVector2 radius;
    tF32 thickness, x0, x1;
    // Each case takes away something a division could rely on: the extent in z, the thickness, or
    // the outer arc length sum, which is 0 without radii.
    bool flat;
  } cases[] = {
      {"flat in z", {2, 3}, 0.5f, 1.5f, 2, true},
      {"no thickness", {2, 3}, 0, 1.5f, 2.5f, false},
      {"no radius", {0, 0}, 0.5f, -1, 1, false},
      {"not a number", {kNaN, 3}, kNaN, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tTestMeshes::tSlot in = Box(c.x0, c.x1);
    if (c.flat)
      for (tEditMesh::Position& p : tTestMeshes::Mesh(in)->positions) p.position.z = 0.25f;
    tTestMeshes::tSlot out = tTestMeshes::Exec(
        [&](tIOpResult** r) { tMeshEllipseSegmentOp_Exec(r, c.radius, c.thickness, in.get()); });
    for (const tEditMesh::Position& p : tTestMeshes::Mesh(out)->positions) {
      EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.z));
    }
    EXPECT_EQ(tTestMeshes::Mesh(out)->positions.count, 8u);
  }
}

TEST(ExtractEllipseMesh, AnotherModelGivesAnEmptyMesh) {
  tTestBoxModel other;
  tModelEllipseOpResult unrun;
  // A model of another kind, an Ellipse result that never ran and no input at all must each still
  // produce a mesh result, with no geometry and an empty box.
  for (tIOpResult* input : {static_cast<tIOpResult*>(&other), static_cast<tIOpResult*>(&unrun),
                            static_cast<tIOpResult*>(nullptr)}) {
    tTestMeshes::tSlot out =
        tTestMeshes::Exec([&](tIOpResult** r) { tMeshExtractEllipseMeshOp_Exec(r, input); });
    EXPECT_EQ(tTestMeshes::Mesh(out)->positions.count, 0u);
    EXPECT_EQ(tTestMeshes::Mesh(out)->faces.count, 0u);
    EXPECT_TRUE(tTestMeshes::Mesh(out)->boundingBox.IsEmpty());
  }
}

// Through stack processing: the exec call hands over the radius pair, the link and the inputs.
class EllipseProcessTest : public tDemoDocTest {};

TEST_F(EllipseProcessTest, DefaultsPlaceTheInputOnEveryPiece) {
  tOp* source = Place(tTestModelSourceDescriptor(), 0, 0, 4);
  tOp* ellipse = Add("Model", "Ellipse", 0, 1, 4, 1);
  Connect();
  ASSERT_EQ(ellipse->stackedInputs.count, 1u);
  EXPECT_EQ(ellipse->Process(0.0f, nullptr, nullptr), 1);
  const tModelOpResult* r = static_cast<tModelOpResult*>(ellipse->result);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->entries.count, 4u);  // "Count" 4, no mirroring
  // The same placements as a direct call with the descriptor's defaults.
  tIOpResult* in = source->result;
  tIOpResult* slot = nullptr;
  // These literals repeat the descriptor's defaults and have to change together with them.
  ModelEllipse(&slot, tVector2(1, 1.5f), 0.5f, 0.3f, 4, 0, 1, 0, 0, false, false, nullptr, 1, &in);
  const tModelOpResult* direct = static_cast<tModelOpResult*>(slot);
  ASSERT_EQ(direct->entries.count, 4u);
  for (tU32 i = 0; i < 4; i++) {
    EXPECT_EQ(r->entries[i].child, static_cast<tModelOpResult*>(in));
    // A bytewise comparison is enough, without a tolerance, because equal arguments to the same
    // function must give identical floats.
    EXPECT_EQ(0, memcmp(r->entries[i].transform.m, direct->entries[i].transform.m,
                        sizeof direct->entries[i].transform.m))
        << i;
  }
  // Only the direct call's result belongs to the test; the operator's own result is left alone.
  delete slot;
}

// The names are the lookup keys, the same pair the process test above passes to Add for Ellipse,
// so renaming an operator must be matched here.
TEST(EllipseOps, TableEntriesNameTheExecs) {
  ExpectTableEntry<&tModelEllipseOp_Exec>("Model", "Ellipse");
  ExpectTableEntry<&tMeshEllipseSegmentOp_Exec>("Mesh", "Ellipse Segment");
  ExpectTableEntry<&tMeshExtractEllipseMeshOp_Exec>("Mesh", "Extract Ellipse Mesh");
}

}  // namespace
