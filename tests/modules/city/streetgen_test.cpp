/*
 * Checks street growth from the first random draw to the pruned network, together with the map
 * lookups and limits that steer it. A run starts with one seed street, and growth then adds
 * generations of streets until nothing is left to grow or a step or street budget ends it. Nodes
 * are collected next, dead ends removed, and geometry and blocks built, in that order. Streets
 * change state on the way: a committed candidate is New, becomes Open at the end of its step and
 * is Closed once it has grown its own candidates. Hashes over the street list show whether two
 * runs gave the same network.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "modules/city/streetgen/streetgen.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/modules/city/street_fixture.hpp"

namespace {

// Compares positions exactly and in direction, so a street laid from the other end is not found.
// Returns null when there is no match.
const tStreetEdge* FindEdge(const tStreetGenerator& g, tF32 x0, tF32 y0, tF32 x1, tF32 y1) {
  for (const tStreetEdge* e : g.edges)
    if (e->start->x == x0 && e->start->y == y0 && e->end->x == x1 && e->end->y == y1) return e;
  return nullptr;
}

tU32 CountState(const tStreetGenerator& g, tStreetEdgeState s) {
  tU32 n = 0;
  for (const tStreetEdge* e : g.edges) n += e->state == s;
  return n;
}

// ---- random draws and placement ------------------------------------------------------------

TEST(StreetGrowth, FirstGenerationFollowsTheDrawOrder) {
  // Each step multiplies the state by 16807 modulo 2147483647. From state 1 the second value is
  // simply 16807 x 16807 = 282475249; the third is the first one to wrap.
  EXPECT_EQ(tParkMillerStep(1), 16807u);
  EXPECT_EQ(tParkMillerStep(16807), 282475249u);
  EXPECT_EQ(tParkMillerStep(282475249), 1622650073u);

  auto g = NewStreets();
  g->Start(tVector2(0, 0), tVector2(0, 100));
  ASSERT_EQ(g->edges.count, 1u);
  tStreetEdge* seed = g->edges[0];
  EXPECT_EQ(seed->type, &g->streetTypes[0]);  // the centre's type
  EXPECT_EQ(seed->state, tStreetEdgeState::Open);
  // Done by hand because this test calls SpawnCandidate directly; in normal growth Step closes the
  // street.
  seed->state = tStreetEdgeState::Closed;
  // (0, 100) lies beyond half the half diagonal: the outer type.
  const tStreetType* t = g->FindType(100, 0);
  ASSERT_EQ(t, &g->streetTypes[2]);
  // This candidate uses up the first three draws: 16807, 282475249 and 1622650073. The next is
  // 984943658, and 984943658 / 2147483647 = 0.459. One draw more or fewer here would change every
  // street after it.
  tStreetEdge* first = g->SpawnCandidate(seed, t, t->probabilityFirstSide, t->firstSideFrom,
                                         t->firstSideTo, t->lengthMin, t->lengthMax);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->end->x, 315);
  EXPECT_EQ(first->end->y, 254);
  EXPECT_EQ(first->joined, 0);
  ASSERT_NE(first->direction, nullptr);
  EXPECT_EQ(first->direction->y, 1);
  // The next draw, 0.459, is above the side chance.
  EXPECT_EQ(g->SpawnCandidate(seed, t, t->probabilitySecondSide, t->secondSideFrom, t->secondSideTo,
                              t->lengthMin, t->lengthMax),
            nullptr);
  EXPECT_TRUE(g->CommitEdge(first));
  EXPECT_EQ(first->state, tStreetEdgeState::New);
}

TEST(StreetGrowth, StepGrowsTheFirstCandidateAndCountsTheGeneration) {
  auto g = NewStreets();
  g->Start(tVector2(0, 0), tVector2(0, 100));
  EXPECT_TRUE(g->Step());
  EXPECT_EQ(g->stepCount, 1);
  // The same street as the hand-driven test above places, now reached through Step.
  const tStreetEdge* e = FindEdge(*g, 0, 100, 315, 254);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->state, tStreetEdgeState::Open);
  EXPECT_EQ(g->edges[0]->state, tStreetEdgeState::Closed);
}

// The state starts at seed + 1, so seed 0 gives 1 and seed 7 gives 8. Seed -1 would give 0, a
// state that multiplication never leaves, and is therefore treated as seed 0.
TEST(StreetGrowth, SameInputsGiveTheSameNetworkAndSeedMinusOneIsSeedZero) {
  tU64 hashes[3];
  const tI32 seeds[3] = {0, 0, -1};
  for (int i = 0; i < 3; i++) {
    StreetParams p;
    p.seed = seeds[i];
    p.radius = 1000;
    auto g = NewStreets(p);
    EXPECT_EQ(g->randomState, 1u);
    g->Start(tVector2(0, 0), tVector2(0, 100));
    tGrowStreetNetwork(*g, 0);
    EXPECT_GT(g->edges.count, 10u);
    hashes[i] = EdgeHash(*g);
  }
  EXPECT_EQ(hashes[0], hashes[1]);
  EXPECT_EQ(hashes[0], hashes[2]);
  StreetParams other;
  other.seed = 7;
  other.radius = 1000;
  auto g = NewStreets(other);
  EXPECT_EQ(g->randomState, 8u);
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tGrowStreetNetwork(*g, 0);
  EXPECT_NE(EdgeHash(*g), hashes[0]);
}

// Each case is grown with the index off and then on. The hash depends on list order and node ids,
// so the index must keep the order in which streets are found and added, not just the final set of
// streets.
TEST(StreetGrowth, TheEdgeIndexChangesNoResult) {
  const struct {
    tI32 radius, seed;
    tF32 length;
  } cases[] = {{1000, 0, 100}, {2000, 1, 100}, {600, 5, 40}, {400, 2, 15}, {128, 0, 100}};
  for (const auto& c : cases) {
    tU64 hashes[2];
    tU32 counts[2];
    for (int indexed = 0; indexed < 2; indexed++) {
      StreetParams p;
      p.radius = c.radius;
      p.seed = c.seed;
      p.length = c.length;
      auto g = NewStreets(p);
      g->useIndex = indexed == 1;
      g->Start(tVector2(0, 0), tVector2(0, c.length));
      tGrowStreetNetwork(*g, 0);
      hashes[indexed] = EdgeHash(*g);
      counts[indexed] = g->edges.count;
    }
    EXPECT_EQ(counts[0], counts[1]) << c.radius;
    EXPECT_EQ(hashes[0], hashes[1]) << c.radius;
  }
}

TEST(StreetGrowth, EveryEdgeSitsInBothNodesLists) {
  auto g = NewStreets();
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tGrowStreetNetwork(*g, 0);
  for (const tStreetEdge* e : g->edges) {
    // Find takes a pointer to a non-const street, hence the cast; nothing is changed.
    EXPECT_GE(e->start->edges.Find(const_cast<tStreetEdge*>(e)), 0);
    EXPECT_GE(e->end->edges.Find(const_cast<tStreetEdge*>(e)), 0);
    EXPECT_GE(e->start->neighbours.Find(e->end), 0);
    EXPECT_GE(e->end->neighbours.Find(e->start), 0);
  }
  // And no node lists an edge that is gone: one neighbour per edge.
  for (const tStreetNode* n : g->nodeStore) EXPECT_EQ(n->edges.count, n->neighbours.count);
}

// ---- the step budget and pruning -----------------------------------------------------------

TEST(StreetGrowth, OneStepKeepsItsDeferredStreetsUnpromoted) {
  // The first seed whose first generation leaves a minor street waiting.
  std::unique_ptr<tStreetGenerator> g;
  // The generator of the last seed tried stays in g for the checks below. If none of the 50 seeds
  // leaves a Deferred street, the expectation after the loop fails.
  for (tI32 seed = 0; seed < 50; seed++) {
    StreetParams p;
    p.seed = seed;
    p.radius = 1000;
    g = NewStreets(p);
    g->Start(tVector2(0, 0), tVector2(0, 100));
    // The second argument limits the number of steps; 0, used elsewhere, means no limit.
    tGrowStreetNetwork(*g, 1);
    EXPECT_EQ(g->stepCount, 1);
    if (CountState(*g, tStreetEdgeState::Deferred)) break;
  }
  EXPECT_GT(CountState(*g, tStreetEdgeState::Deferred), 0u);
  g->CollectNodes();
  for (const tStreetEdge* e : g->edges)
    if (e->state == tStreetEdgeState::Deferred) {
      // Collecting must also reach the far end of a Deferred street, or the street would point to
      // a node outside the final list.
      EXPECT_GE(g->nodes.Find(e->end), 0);
    }
  // Deferred streets take no part in the corner polygons.
  g->BuildGeometry();
  for (const tStreetEdge* e : g->edges) {
    if (e->state != tStreetEdgeState::Deferred) continue;
    EXPECT_EQ(e->startRight, nullptr);
    EXPECT_EQ(e->endLeft, nullptr);
    EXPECT_EQ(e->sideACorners.count, 0u);
  }
}

TEST(StreetGrowth, UnlimitedGrowthLeavesNoNewOrDeferredStreet) {
  auto g = NewStreets();
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tGrowStreetNetwork(*g, 0);
  EXPECT_EQ(CountState(*g, tStreetEdgeState::New), 0u);
  EXPECT_EQ(CountState(*g, tStreetEdgeState::Deferred), 0u);
  EXPECT_EQ(CountState(*g, tStreetEdgeState::Rejected), 0u);
  EXPECT_GT(g->stepCount, 1);
}

TEST(StreetGrowth, AllWaterLeavesTheSeedStreetWhichPruningRemoves) {
  auto g = NewStreets();
  // A height equal to the water level already counts as water, so every candidate is refused. The
  // seed street is laid by Start and stays.
  SetMap(*g, true, 4, 4, [](tU32, tU32) { return tU8(16); });  // at the water level
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tGrowStreetNetwork(*g, 0);
  ASSERT_EQ(g->edges.count, 1u);
  g->CollectNodes();
  g->RemoveDeadEnds();
  EXPECT_EQ(g->edges.count, 0u);
  // The root outlives its last street, so a fully pruned network still has one node.
  ASSERT_NE(g->root, nullptr);
  EXPECT_EQ(g->root->x, 0);
  EXPECT_EQ(g->root->y, 100);
  EXPECT_EQ(g->nodes.count, 1u);
}

TEST(StreetGrowth, OuterStreetsSurviveDeadEndRemoval) {
  auto g = NewStreets();
  tStreetNode* a = Node(*g, 0, 0);
  tStreetNode* b = Node(*g, 100, 0);
  tStreetNode* c = Node(*g, 100, 300);
  tStreetNode* d = Node(*g, 100, -300);
  Lay(*g, a, b, 0);
  Lay(*g, b, c, 2);  // type 2 keeps dead ends
  Lay(*g, b, d, 1);
  g->RemoveDeadEnds();
  // a's and d's streets go; c's stays, and then b is the end of a kept street.
  ASSERT_EQ(g->edges.count, 1u);
  EXPECT_EQ(g->edges[0]->end, c);
  EXPECT_EQ(g->nodes.count, 2u);
  // Node made a the root because it was the first node. Since a is removed with its street, the
  // root has to move to a node that remains.
  EXPECT_EQ(g->root, b);
}

// The checks return 0 for a street that may stay and 1 for one that is refused. Without a map
// there is nothing to refuse by.
TEST(StreetGrowth, MissingMapsPassEveryMapCheck) {
  auto g = NewStreets();
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tStreetEdge* seed = g->edges[0];
  EXPECT_EQ(CheckWater(*g, seed), 0);
  EXPECT_EQ(CheckDensity(*g, seed), 0);
  tStreetEdge minor;
  minor.type = &g->streetTypes[3];
  minor.start = seed->start;
  minor.end = seed->end;
  EXPECT_EQ(CheckMinorPopulation(*g, &minor), 0);
  // 2 / 255 = 0.0078, just below the limit.
  SetMap(*g, false, 2, 2, [](tU32, tU32) { return tU8(2); });  // 2 / 255 is not above 0.01
  EXPECT_EQ(CheckMinorPopulation(*g, &minor), 1);
  EXPECT_EQ(CheckMinorPopulation(*g, seed), 0);  // only minor streets need people
  // The local street only borrowed the seed's nodes and is not in their lists, so it lets go of
  // them before it is destroyed.
  minor.start = minor.end = nullptr;
}

TEST(StreetMaps, SampleClampsAndCentresOnTheOrigin) {
  auto g = NewStreets();  // 256 x 256 units
  // Each texel holds 10 x row + column, so a sampled value names its pixel: 13 is row 1, column 3.
  SetMap(*g, true, 4, 2, [](tU32 x, tU32 y) { return tU8(10 * y + x); });
  const tStreetMap& m = *g->heightMap;
  EXPECT_EQ(m.unitsPerPixelX, 64);
  EXPECT_EQ(m.unitsPerPixelY, 128);
  // World positions are shifted by half the size, 128, then divided by 64 across and 128 down. So
  // (0, 0) is column 2, row 1, which is 12, and (63.9, 0) is still column 2 as 191.9 / 64 = 2.998.
  // Positions outside clamp to the border, and NaN reads pixel (0, 0).
  struct Case {
    tF32 x, y;
    tU8 value;
  } cases[] = {{0, 0, 12},    {-1, -1, 1},  {-128, -128, 0}, {1e9f, 1e9f, 13}, {-1e9f, 5, 10},
               {NAN, NAN, 0}, {127, -1, 3}, {63.9f, 0, 12},  {64, 0, 13}};
  for (const Case& c : cases) EXPECT_EQ(m.SampleWorld(c.x, c.y), c.value) << c.x << ", " << c.y;
}

TEST(StreetGrowth, TheEdgeBudgetEndsGrowth) {
  StreetParams p;
  p.radius = 10000;
  p.length = 10;
  p.width = 0.01f;
  auto g = NewStreets(p);
  EXPECT_EQ(g->edgeBudget, tStreetGenerator::kEdgeBudget);
  g->edgeBudget = 5000;  // the same stop, sooner
  g->Start(tVector2(0, 0), tVector2(0, 10));
  bool over = false;
  {
    LogLines log;
    tGrowStreetNetwork(*g, 0, &over);
    // Compares the whole log, so the message must appear once and nothing else with it.
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"Street growth stopped at the budget of 5000 streets."});
  }
  EXPECT_TRUE(over);
  EXPECT_GE(g->edges.count, 5000u);
  // Growth does not stop at exactly 5000; the network may overshoot, but must stay below 20000.
  EXPECT_LT(g->edges.count, 4 * 5000u);
  // A network under its budget is not stopped.
  auto small = NewStreets();
  small->Start(tVector2(0, 0), tVector2(0, 100));
  // The flag is still true from the first run, so growth has to write false and not merely leave
  // it alone.
  tGrowStreetNetwork(*small, 0, &over);
  EXPECT_FALSE(over);
}

// ---- bad input -----------------------------------------------------------------------------

TEST(StreetGrowth, ParametersAtTheEndsOfTheirRangesStayFinite) {
  struct Case {
    tI32 radius, segments, water;
    tF32 width, length, curb;
    bool map1x1, allWater;
  } cases[] = {
      {32, 1, 0, 0.01f, 0.01f, 0.01f, false, false},
      {32, 32, 255, 3.4e38f, 3.4e38f, 3.4e38f, true, false},
      {10000, 32, 16, 0.01f, 3.4e38f, 0.01f, true, false},
      {128, 6, 16, 3.4e38f, 100, 3, false, false},
      {128, 6, 16, 6, 100, 3.4e38f, false, false},
      {128, 32, 16, 6, 0.01f, 3, false, true},
      {2000, 1, 0, 6, 100, 3, true, false},
  };
  for (const Case& c : cases) {
    StreetParams p;
    p.radius = c.radius;
    p.segments = c.segments;
    p.waterLevel = c.water;
    p.width = c.width;
    p.length = c.length;
    p.curbWidth = c.curb;
    auto g = NewStreets(p);
    if (c.map1x1)
      SetMap(
          *g, true, 1, 1, [](tU32, tU32) { return tU8(200); }, 3.4e38f);
    if (c.allWater) SetMap(*g, true, 8, 8, [](tU32, tU32) { return tU8(0); });
    g->Start(tVector2(0, 0), tVector2(0, c.length));
    tGrowStreetNetwork(*g, 0);
    g->CollectNodes();
    g->RemoveDeadEnds();
    // Logging is captured from here on, so only lines from the geometry and block steps are
    // counted.
    LogLines log;
    g->BuildGeometry();
    g->ExtractBlocks();
    EXPECT_FALSE(AnyNonFinite(*g)) << c.radius << " " << c.width << " " << c.length;
    tU32 dropLines = 0;
    for (const std::string& l : log.lines) dropLines += l.find("not finite") != std::string::npos;
    // However many items are dropped in a run, the message may appear at most once.
    EXPECT_LE(dropLines, 1u);
  }
}

}  // namespace
