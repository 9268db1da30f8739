/*
 * Checks how a block outline is divided into lots, first through Subdivide as a whole and then
 * through the steps it can be taken apart into. Subdivide fills a list of polygons that the caller
 * owns. The step tests turn points into a lot polygon, take its convex hull and fit the smallest
 * box around that, or cut a polygon along a line and measure its street frontage. Expected values
 * come from shapes simple enough to work out by hand, or from a brute-force search.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/city/obblotgen/obblotgen.hpp"
#include "system/random.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

// The corners run counter-clockwise from the origin, about which the rectangle is turned. The
// clockwise form is the same rectangle with its corners in reverse order, which makes its signed
// area negative.
tArray<tVector2> Rect(tF32 w, tF32 h, tF32 turnDegrees = 0, bool clockwise = false) {
  const tF32 a = turnDegrees * 3.14159265f / 180, c = std::cos(a), s = std::sin(a);
  tArray<tVector2> r;
  const tF32 corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  for (int i = 0; i < 4; i++) {
    const int k = clockwise ? 3 - i : i;
    const tF32 x = corners[k][0], y = corners[k][1];
    r.Append(tVector2(x * c - y * s, x * s + y * c));
  }
  return r;
}

// Positive when b lies counter-clockwise of a. Summed around an outline it gives twice the signed
// area.
tF32 Cross2(tVector2 a, tVector2 b) { return a.x * b.y - a.y * b.x; }

// The kind stored in a vertex describes the edge from that vertex to the next, so here the whole
// outline gets one kind.
tLotPolygon Lot(const tArray<tVector2>& points, tI32 kind = kLotEdgeStreet) {
  tLotPolygon p;
  for (const tVector2& v : points) p.Append(tLotVertex{v.x, v.y, kind, kind == kLotEdgeStreet});
  return p;
}

// Owns the polygons that Subdivide appends. Pass it by reference, because a copy would delete the
// same pointers again.
struct Lots {
  tArray<tLotPolygon*> list;
  ~Lots() {
    for (tLotPolygon* p : list) delete p;
  }
};

// Takes the maximum area before the minimum, while tObbLotGen::Subdivide takes the minimum first.
// The seed is fixed at 0.
void Subdivide(Lots& out, const tArray<tVector2>& block, tF32 maxArea, tF32 minArea = 0,
               tF32 access = 0, tF32 minFront = 0, tVector2 random = tVector2()) {
  tObbLotGen::Subdivide(out.list, block, random, access, minArea, maxArea, minFront, 0);
}

void Bounds(const tLotPolygon& p, tF32& x0, tF32& y0, tF32& x1, tF32& y1) {
  x0 = y0 = 1e30f;
  x1 = y1 = -1e30f;
  for (const tLotVertex& v : p) {
    x0 = std::min(x0, v.x), y0 = std::min(y0, v.y);
    x1 = std::max(x1, v.x), y1 = std::max(y1, v.y);
  }
}

// ---- subdivision ---------------------------------------------------------------------------

TEST(ObbLots, ASmallBlockComesBackWhole) {
  Lots lots;
  // The area equals the maximum of 100, which is still accepted without a cut.
  Subdivide(lots, Rect(10, 10), 100);
  ASSERT_EQ(lots.list.count, 1u);
  ASSERT_EQ(lots.list[0]->count, 4u);
  for (const tLotVertex& v : *lots.list[0]) {
    EXPECT_EQ(v.kind, kLotEdgeStreet);
    EXPECT_TRUE(v.onStreet);
  }
}

TEST(ObbLots, AClockwiseBlockIsNotCut) {
  Lots lots;
  // The signed area is -400, below the maximum of 100, whereas the same block counter-clockwise
  // has 400 and is cut.
  Subdivide(lots, Rect(40, 10, 0, true), 100);
  ASSERT_EQ(lots.list.count, 1u);
  EXPECT_LT(tObbLotGen::PolygonArea(*lots.list[0]), 0);
}

// The area of 400 is halved to two lots of 20 by 10 and again to four of 10 by 10, where 100 meets
// the maximum. The second round sets the minimum to the same 100, so a lot must pass both limits
// at equality.
TEST(ObbLots, A40By10RectangleBecomesFourSquares) {
  for (tF32 minArea : {0.0f, 100.0f}) {  // an area equal to the minimum passes
    Lots lots;
    Subdivide(lots, Rect(40, 10), 100, minArea);
    ASSERT_EQ(lots.list.count, 4u) << minArea;
    std::vector<tF32> lefts;
    for (const tLotPolygon* p : lots.list) {
      tF32 x0, y0, x1, y1;
      Bounds(*p, x0, y0, x1, y1);
      EXPECT_NEAR(x1 - x0, 10, 1e-4);
      EXPECT_NEAR(y1 - y0, 10, 1e-4);
      EXPECT_NEAR(tObbLotGen::PolygonArea(*p), 100, 1e-3);
      lefts.push_back(x0);
      // Every edge across the block (from x to the same x) is a cut from street to street.
      for (tU32 i = 0; i < p->count; i++) {
        const tLotVertex &a = (*p)[i], &b = (*p)[(i + 1) % p->count];
        // A vertical edge strictly between x = 0 and x = 40 can only come from a cut. The edges at
        // the two ends and along the long sides belong to the block and must stay street edges.
        const bool cutEdge = std::fabs(a.x - b.x) < 1e-4f && a.x > 1e-4f && a.x < 40 - 1e-4f;
        EXPECT_EQ(a.kind, cutEdge ? kLotEdgeSide : kLotEdgeStreet) << a.x << "," << a.y;
      }
    }
    // Sorted because the test does not depend on the order in which the lots are returned.
    std::sort(lefts.begin(), lefts.end());
    EXPECT_NEAR(lefts[0], 0, 1e-4);
    EXPECT_NEAR(lefts[1], 10, 1e-4);
    EXPECT_NEAR(lefts[2], 20, 1e-4);
    EXPECT_NEAR(lefts[3], 30, 1e-4);
  }
}

TEST(ObbLots, HalvesOfAspectFourAreRefused) {
  Lots lots;
  // The area of 800 is over the maximum, but the halves would be 40 by 10, an aspect of 4. The
  // block stays whole and too large rather than giving such strips; the halves of a 40 by 10 block
  // have an aspect of 2 and are accepted.
  Subdivide(lots, Rect(80, 10), 400);
  ASSERT_EQ(lots.list.count, 1u);
  EXPECT_EQ(lots.list[0]->count, 4u);
}

TEST(ObbLots, StreetAccessProbabilityDecidesTheRecut) {
  std::vector<tU32> counts;
  std::vector<tU32> streetless;
  // The order matters: index 0 of the results is the run with probability 0, index 1 the run with
  // probability 1.
  for (tF32 access : {0.0f, 1.0f}) {
    Lots lots;
    Subdivide(lots, Rect(100, 100), 150, 0, access);
    tU32 without = 0;
    for (const tLotPolygon* p : lots.list) without += !tObbLotGen::HasStreetEdge(*p);
    counts.push_back(lots.list.count);
    streetless.push_back(without);
  }
  EXPECT_GT(streetless[0], 0u);  // interior pieces kept without a second try
  EXPECT_LT(streetless[1], streetless[0]);
}

TEST(ObbLots, AreaMaxThatCannotBeMetMakesNoCut) {
  // No lot with a positive area can get down to 0 or -5, so cutting towards them would not end.
  // Comparing an area as greater than NAN or INFINITY is false.
  for (tF32 maxArea : {0.0f, -5.0f, NAN, INFINITY}) {
    Lots lots;
    Subdivide(lots, Rect(40, 10), maxArea);
    EXPECT_EQ(lots.list.count, 1u) << maxArea;
  }
}

TEST(ObbLots, ATinyAreaMaxStopsAtTheCap) {
  Lots lots;
  LogLines log;
  // Reaching 0.01 would take 100 million lots, so the cap has to end the work. The total area is
  // checked below because pieces still waiting for a cut at that moment must be returned, not
  // lost.
  Subdivide(lots, Rect(1000, 1000), 0.01f);
  EXPECT_LE(lots.list.count, tObbLotGen::kMaxLotsPerBlock);
  EXPECT_GE(lots.list.count, tObbLotGen::kMaxLotsPerBlock - 2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("stopped"), std::string::npos);
  tF32 total = 0;
  for (const tLotPolygon* p : lots.list) total += tObbLotGen::PolygonArea(*p);
  EXPECT_NEAR(total, 1e6f, 1e6f * 1e-3f);
}

TEST(ObbLots, SameInputsGiveTheSameLots) {
  std::vector<std::vector<tF32>> runs;
  for (int run = 0; run < 2; run++) {
    Lots lots;
    tObbLotGen::Subdivide(lots.list, Rect(120, 70, 20), tVector2(0.7f, 0.4f), 0.5f, 10, 300, 2,
                          run == 0 ? 0 : -1);
    runs.emplace_back();
    for (const tLotPolygon* p : lots.list)
      for (const tLotVertex& v : *p) runs.back().push_back(v.x), runs.back().push_back(v.y);
  }
  // An uncut block would give just 8 numbers, so this makes sure that the comparison covers real
  // cuts.
  EXPECT_GT(runs[0].size(), 40u);
  EXPECT_EQ(runs[0], runs[1]);  // seed -1 starts like seed 0
}

TEST(ObbLots, OutlinesAsTheyComeEndTheCut) {
  const std::vector<std::vector<std::pair<tF32, tF32>>> outlines = {
      {{0, 0}, {20, 20}, {20, 0}, {0, 20}},                   // bow-tie
      {{0, 0}, {0, 0}, {30, 0}, {30, 0}, {30, 30}, {0, 30}},  // repeated points
      {{0, 0}, {10, 0}, {20, 0}},                             // zero area
      {{0, 0}, {NAN, 5}, {40, 40}, {0, 40}},                  // not a number
      {{0, 0}, {3e38f, 0}, {3e38f, 3e38f}, {0, 3e38f}},       // huge
      {{0, 0}, {INFINITY, 0}, {5, 5}},
      {{1, 1}},
      {},
  };
  for (const auto& o : outlines) {
    tArray<tVector2> block;
    for (const auto& q : o) block.Append(tVector2(q.first, q.second));
    for (tF32 maxArea : {1.0f, 50.0f, 1e30f}) {
      Lots lots;
      tObbLotGen::Subdivide(lots.list, block, tVector2(1, 1), 1, 0, maxArea, 0, 3);
      // Even the empty outline gives one lot.
      EXPECT_GE(lots.list.count, 1u);
      EXPECT_LE(lots.list.count, tObbLotGen::kMaxLotsPerBlock);
    }
  }
}

// ---- the splitter --------------------------------------------------------------------------

TEST(ObbSplitter, ALineThroughBothArmsOfAUCutsThreePieces) {
  // The line y = 20 cuts a 10 by 10 tip off each arm and leaves a base piece of 500, together the
  // 700 of the whole U. Its end points lie outside the polygon on both sides.
  tArray<tVector2> u;
  const tF32 pts[8][2] = {{0, 0},   {30, 0},  {30, 30}, {20, 30},
                          {20, 10}, {10, 10}, {10, 30}, {0, 30}};
  for (auto& q : pts) u.Append(tVector2(q[0], q[1]));
  const tLotPolygon p = Lot(u);
  tPolySplitter s;
  s.Split(p, tVector2(-5, 20), tVector2(40, 20));
  ASSERT_EQ(s.pieces.count, 3u);
  tF32 total = 0;
  for (const tLotPolygon* piece : s.pieces) {
    EXPECT_GT(tObbLotGen::PolygonArea(*piece), 0);
    total += tObbLotGen::PolygonArea(*piece);
  }
  EXPECT_NEAR(total, tObbLotGen::PolygonArea(p), 1e-3);
  // A line that misses the polygon leaves it whole.
  s.Split(p, tVector2(-5, 50), tVector2(40, 50));
  // One piece, not four: a new Split replaces the pieces of the one before.
  ASSERT_EQ(s.pieces.count, 1u);
  EXPECT_EQ(s.pieces[0]->count, 8u);
}

// ---- hull and box --------------------------------------------------------------------------

TEST(ObbHull, DropsCollinearAndDoubledPoints) {
  tArray<tVector2> pts;
  const tF32 q[6][2] = {{0, 0}, {5, 0}, {10, 0}, {10, 10}, {10, 10}, {0, 10}};
  for (auto& v : q) pts.Append(tVector2(v[0], v[1]));
  tArray<tVector2> hull;
  tObbLotGen::ConvexHull(Lot(pts), hull);
  ASSERT_EQ(hull.count, 4u);
  EXPECT_EQ(hull[3].x, 0);  // ends with the start point, the smallest x then y
  EXPECT_EQ(hull[3].y, 0);
  tF32 twice = 0;
  for (tU32 i = 0; i < 4; i++) twice += Cross2(hull[i], hull[(i + 1) % 4]);
  EXPECT_NEAR(twice, 200, 1e-3);  // counter-clockwise
}

TEST(ObbHull, FitBoxOfATurnedRectangle) {
  for (tF32 turn : {0.0f, 30.0f, 45.0f, 75.0f, 120.0f}) {
    tArray<tVector2> hull;
    tObbLotGen::ConvexHull(Lot(Rect(40, 10, turn)), hull);
    // At 30 degrees a box along the axes would measure about 39.6 by 28.7, or 1136, so an area of
    // 400 shows that the box turns with the rectangle. Which side comes first is left open, hence
    // the larger of the two.
    const tObbBox b = tObbLotGen::FitBox(hull);
    EXPECT_NEAR(b.area, 400, 400 * 1e-4) << turn;
    const tF32 c = (b.c0 - b.c1).Length(), d = (b.c0 - b.c3).Length();
    EXPECT_NEAR(std::max(c, d), 40, 1e-3) << turn;
  }
  // With no points the area is the largest finite tF32, so a real box compares as smaller.
  EXPECT_EQ(tObbLotGen::FitBox(tArray<tVector2>()).area, 3.4028235e38f);
}

// The smallest rectangle has a side on a hull edge: try them all.
double BruteBox(const tArray<tVector2>& h) {
  double best = 1e300;
  for (tU32 i = 0; i < h.count; i++) {
    const tVector2 a = h[i], b = h[(i + 1) % h.count];
    double ux = b.x - a.x, uy = b.y - a.y;
    const double l = std::sqrt(ux * ux + uy * uy);
    // An edge without length has no direction, and dividing by l would spoil the minimum.
    if (l == 0) continue;
    ux /= l, uy /= l;
    double s0 = 1e300, s1 = -1e300, t0 = 1e300, t1 = -1e300;
    for (const tVector2& p : h) {
      // s is the distance along the edge and t the distance across it; their ranges are the sides
      // of the rectangle.
      const double s = p.x * ux + p.y * uy, t = -p.x * uy + p.y * ux;
      s0 = std::min(s0, s), s1 = std::max(s1, s), t0 = std::min(t0, t), t1 = std::max(t1, t);
    }
    best = std::min(best, (s1 - s0) * (t1 - t0));
  }
  return best;
}

TEST(ObbHull, FitBoxMatchesTheBruteForceMinimum) {
  tRandom random(3);
  tU32 checked = 0;
  for (int k = 0; k < 1000; k++) {
    tArray<tVector2> pts;
    const tU32 n = 3 + random.Next() % 30;
    const tF32 sx = random.NextFloat(1, 200), sy = random.NextFloat(1, 200);
    for (tU32 i = 0; i < n; i++)
      pts.Append(tVector2(random.NextFloat(-sx, sx), random.NextFloat(-sy, sy)));
    tArray<tVector2> hull;
    tObbLotGen::ConvexHull(Lot(pts), hull);
    if (hull.count < 3) continue;
    const double expected = BruteBox(hull);
    EXPECT_NEAR(tObbLotGen::FitBox(hull).area, expected, expected * 1e-4) << k;
    checked++;
  }
  // Skipped hulls must stay rare, or the test could pass with hardly a comparison made.
  EXPECT_GT(checked, 950u);
}

TEST(ObbLots, FrontageRunsAlongTheBlockEdges) {
  const tArray<tVector2> block = Rect(40, 10);
  // In the second case the edges add up to 10 + 10 + 10 = 30, and the middle one counts although
  // it crosses the block, because its two ends lie on block lines. In the third, the edge from
  // (0,2) to (0,7) gives 5, while (9,0) stands alone after an inner point and is not joined to the
  // first vertex.
  const struct {
    tF32 q[4][2];
    tF32 front;
  } cases[] = {
      {{{10, 0}, {20, 0}, {20, 5}, {10, 5}}, 10},
      // Every vertex on a block line: one run through three edges, not wrapping to the first.
      {{{10, 0}, {20, 0}, {20, 10}, {10, 10}}, 30},
      // Two runs; the longer counts.
      {{{0, 2}, {0, 7}, {3, 5}, {9, 0}}, 5},
  };
  for (const auto& c : cases) {
    tArray<tVector2> piece;
    for (auto& v : c.q) piece.Append(tVector2(v[0], v[1]));
    EXPECT_NEAR(tObbLotGen::StreetFrontLength(Lot(piece), block), c.front, 1e-4);
  }
  // Nothing on the block's lines: passes any minimum.
  tArray<tVector2> inner;
  const tF32 r[3][2] = {{5, 3}, {8, 3}, {6, 6}};
  for (auto& v : r) inner.Append(tVector2(v[0], v[1]));
  EXPECT_EQ(tObbLotGen::StreetFrontLength(Lot(inner), block), 3.4028235e38f);
  EXPECT_FALSE(tObbLotGen::OnBlockBoundary(tVector2(1, 1), tArray<tVector2>()));
}

}  // namespace
