#include <gtest/gtest.h>

#include <cmath>

#include "modules/tinylsys3/tinylsys3ops.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

constexpr tF32 kPi = 3.1415927f;

tArray<tLsys3Symbol> Symbols(const char* text) {
  tArray<tLsys3Symbol> p;
  for (const char* c = text; *c; c++) p.Append(tLsys3Symbol(tU8(*c)));
  return p;
}

// The segments of production under turtle, with their frames.
tArray<tLsys3TurtleState> Walk(tLsys3Turtle& turtle, const char* production) {
  tArray<tLsys3TurtleState> segments;
  turtle.Run(tLsys3TurtleState(), Symbols(production), segments);
  ComputeSegmentFrames(segments);
  return segments;
}

tVector3 Heading(const tQuat& q) { return q.Normalized().GetConjugate().Rotate(tVector3(0, 0, 1)); }

void ExpectQuat(const tQuat& q, const tQuat& e) {
  EXPECT_NEAR(q.x, e.x, 1e-6f);
  EXPECT_NEAR(q.y, e.y, 1e-6f);
  EXPECT_NEAR(q.z, e.z, 1e-6f);
  EXPECT_NEAR(q.w, e.w, 1e-6f);
}

TEST(Lsys3Turtle, BranchLeavesTheStemTurnedAboutX) {
  tLsys3Turtle turtle;
  turtle.angleUnits = tVector3(0.5f, 1, 1) * kPi;
  tArray<tLsys3TurtleState> s = Walk(turtle, "F[+F]F");
  ASSERT_EQ(s.count, 4u);
  const tI32 parents[4] = {-1, 0, 1, 1};
  for (tU32 i = 0; i < 4; i++) EXPECT_EQ(s[i].parent, parents[i]) << i;
  ExpectVec3(s[0].position, 0, 0, 0);
  ExpectVec3(s[1].position, 0, 0, 1);
  ExpectVec3(s[3].position, 0, 0, 2);  // the stem goes on straight after "]"
  ExpectQuat(s[3].rotation, tQuat());
  // The branch: a quarter turn about the turtle's x axis at the stem's end.
  const tF32 h = std::sqrt(0.5f);
  ExpectQuat(s[2].localRotation, tQuat(h, 0, 0, h));
  ExpectQuat(s[2].rotation, tQuat(h, 0, 0, h));
  ExpectVec3(Heading(s[2].rotation), 0, 1, 0);
  ExpectVec3(s[2].position, 0, 1, 1);
  EXPECT_EQ(turtle.branchStack.count, 0u);
}

TEST(Lsys3Turtle, UnmatchedCloseIsIgnored) {
  tLsys3Turtle turtle;
  tArray<tLsys3TurtleState> s = Walk(turtle, "F]]F");
  ASSERT_EQ(s.count, 3u);
  EXPECT_EQ(s[2].parent, 1);
  ExpectVec3(s[2].position, 0, 0, 2);
  // Unclosed "[" leave their states on the stack and change nothing.
  s = Walk(turtle, "F[[F");
  ASSERT_EQ(s.count, 3u);
  ExpectVec3(s[2].position, 0, 0, 2);
  EXPECT_EQ(turtle.branchStack.count, 2u);
}

TEST(Lsys3Turtle, MovesJoinTheNextSegment) {
  tLsys3Turtle turtle;
  turtle.decay = 0.5f;
  // G moves without a segment; its move is part of the next F's.
  tArray<tLsys3TurtleState> s = Walk(turtle, "GFG");
  ASSERT_EQ(s.count, 2u);
  ExpectVec3(s[1].position, 0, 0, 1.5f);
  EXPECT_FLOAT_EQ(s[1].length, 1.5f);
  EXPECT_FLOAT_EQ(s[1].width, 0.25f);
}

TEST(Lsys3Turtle, ApplyTable) {
  struct Case {
    char symbol;
    tF32 p0;
    bool emits;
    tF32 offsetZ, length, step, width;
    tI32 material;
  } cases[] = {
      // Initial state: step 2 and width 3, decay 0.5, step factor 2.
      {'F', 2, true, 4, 4, 1, 1.5f, 0},
      {'G', 2, false, 4, 4, 1, 1.5f, 0},
      {'<', 5, false, 0, 0, 1, 3, 0},
      {'>', 5, false, 0, 0, 4, 3, 0},
      {'#', 5, false, 0, 0, 2, 5, 0},
      {'!', 5, false, 0, 0, 2, 3, 1},
      {'x', 5, false, 0, 0, 2, 3, 0},
      {'F', INFINITY, true, 0, 0, 1, 1.5f, 0},  // a move that is not finite is no move
      {'F', NAN, true, 0, 0, 1, 1.5f, 0},
      {'#', NAN, false, 0, 0, 2, 0, 0},  // nor is such a width
      {'#', -INFINITY, false, 0, 0, 2, 0, 0},
  };
  tLsys3Turtle turtle;
  turtle.decay = 0.5f;
  for (const Case& c : cases) {
    tLsys3TurtleState state;
    state.step = 2;
    state.width = 3;
    tF32 params[8] = {c.p0, 7, 7, 7, 7, 7, 7, 9};
    EXPECT_EQ(turtle.Apply(c.symbol, params, state), c.emits) << c.symbol;
    EXPECT_EQ(state.offset.z, c.offsetZ) << c.symbol << c.p0;
    EXPECT_EQ(state.length, c.length) << c.symbol << c.p0;
    EXPECT_EQ(state.step, c.step) << c.symbol;
    EXPECT_EQ(state.width, c.width) << c.symbol << c.p0;
    EXPECT_EQ(state.material, c.material) << c.symbol;
    EXPECT_EQ(state.params[7], c.symbol == 'F' ? 9.0f : 1.0f) << "only F keeps its parameters";
    ExpectQuat(state.localRotation, tQuat());
  }
}

TEST(Lsys3Turtle, TurnsAboutTheLocalAxes) {
  struct Case {
    char symbol;
    tU32 axis;
    tF32 sign;
  } cases[] = {{'+', 0, 1}, {'-', 0, -1}, {'^', 1, 1}, {'&', 1, -1}, {'/', 2, 1}, {'\\', 2, -1}};
  tLsys3Turtle turtle;
  turtle.angleUnits = tVector3(0.25f, 0.5f, 0.75f);
  for (const Case& c : cases) {
    tLsys3TurtleState state;
    const tF32 params[8] = {2, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_FALSE(turtle.Apply(c.symbol, params, state));
    const tF32 angle = c.sign * 2 * (&turtle.angleUnits.x)[c.axis];
    tQuat expected(0, 0, 0, std::cos(angle / 2));
    (&expected.x)[c.axis] = std::sin(angle / 2);
    ExpectQuat(state.localRotation, expected);
  }
  // A second turn is about the axis the first one moved: x then the turned y.
  tLsys3TurtleState state;
  turtle.Turn(state, 0, kPi / 2);
  const tQuat first = state.localRotation;
  turtle.Turn(state, 1, kPi / 2);
  const tVector3 u = first.GetAxis(1);
  const tF32 h = std::sqrt(0.5f);
  tQuat expected;
  tQuat(u.x * h, u.y * h, u.z * h, h).Multiply(first, expected);
  ExpectQuat(state.localRotation, expected);
  // Angles of 0, infinity or not-a-number leave the rotation as it is.
  for (tF32 a : {0.0f, INFINITY, NAN}) {
    tLsys3TurtleState s;
    turtle.Turn(s, 2, a);
    ExpectQuat(s.localRotation, tQuat());
  }
}

TEST(Lsys3Turtle, FramesFollowTheParents) {
  tArray<tLsys3TurtleState> s;
  s.Resize(3);
  for (tLsys3TurtleState& e : s) e = tLsys3TurtleState();
  s[1].parent = 0;
  s[1].offset = tVector3(0, 0, 2);
  s[1].localRotation = tQuat(tVector3(0, 1, 0), kPi / 2);
  s[2].parent = 1;
  s[2].offset = tVector3(0, 0, 3);
  s[2].localRotation = tQuat(tVector3(0, 1, 0), kPi / 2);
  ComputeSegmentFrames(s);
  // Offsets turn by the inverse of the rotation: q-bar (v, 0) q.
  ExpectVec3(s[1].position, -2, 0, 0);
  ExpectVec3(s[2].position, -2, 0, -3, 1e-5f);
  ExpectQuat(s[2].rotation, tQuat(tVector3(0, 1, 0), kPi));
}

}  // namespace
