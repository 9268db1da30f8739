/*
 * Checks how a street network becomes corners, street cross sections, junction rings, blocks and
 * lots. Small networks laid by hand go through one stage at a time, and the results are compared
 * with values worked out from the street sizes. The stages build on each other: corners come from
 * nodes and their streets, cross sections and rings from corners, blocks from the built geometry,
 * and lots from a clone that has blocks but no streets. One test grows a whole network instead, to
 * compare block extraction with and without its shortcut. The lot tests plug in stub subdividers
 * that record the order in which they are called.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "modules/city/streetgen/streetgen.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/modules/city/street_fixture.hpp"

namespace {

// The comparison adds as 0 or 1, so k ends as the number of corners of that kind.
tU32 CountKind(const tStreetNode* n, tStreetCornerKind kind) {
  tU32 k = 0;
  for (const tStreetCorner* c : n->corners) k += c->kind == kind;
  return k;
}

// Curve corners met walking next links from one corner to another.
tU32 CurvesBetween(const tStreetCorner* from, const tStreetCorner* to) {
  // Counting starts behind from and stops at to, so neither end is counted. A null link ends the
  // walk with the count so far.
  tU32 k = 0;
  for (const tStreetCorner* c = from->next; c && c != to; c = c->next) {
    // Corner links form a ring, so a walk that misses to comes back to from. The 1000 is larger
    // than any count the tests expect and makes the comparison fail instead of looping for ever.
    if (c == from) return 1000;  // never reached to
    k += c->kind == tStreetCornerKind::Curve;
  }
  return k;
}

// ---- corners -------------------------------------------------------------------------------

TEST(StreetCorners, ADeadEndHasTwoCornersAndNoRetraction) {
  auto g = NewStreets();
  tStreetNode* a = Node(*g, 0, 0);
  tStreetNode* b = Node(*g, 100, 0);
  tStreetEdge* e = Lay(*g, a, b);
  a->BuildCorners(*g);
  ASSERT_EQ(a->corners.count, 2u);
  EXPECT_EQ(CountKind(a, tStreetCornerKind::Curve), 0u);
  EXPECT_EQ(e->retractionStart, 0);
  // The Right corner comes first in the node's list and the Left one second; the two next links
  // below close them into a ring of two.
  EXPECT_EQ(e->startRight, a->corners[0]);
  EXPECT_EQ(e->startLeft, a->corners[1]);
  // Right looks from the node along the street: (dy, -dx) = (0, -1) times half of 1.5 x 6.
  EXPECT_FLOAT_EQ(e->startRight->inner.y, -4.5f);
  // The outer point is the curb line plus the sidewalk: 4.5 + 3 = 7.5.
  EXPECT_FLOAT_EQ(e->startRight->outer.y, -7.5f);
  EXPECT_FLOAT_EQ(e->startLeft->inner.y, 4.5f);
  EXPECT_EQ(e->startRight->retraction, 0);
  EXPECT_EQ(e->startRight->curveOffset, 0);
  EXPECT_EQ(e->startRight->next, e->startLeft);
  EXPECT_EQ(e->startLeft->next, e->startRight);
}

// At 90 degrees the expected curve corners are half the segments, rounded down: 6 gives 3, 2 gives
// 1, and 1 gives none. The gap is walked from the east street's Left corner to the north street's
// Right corner, since both face the quarter between the two streets.
TEST(StreetCorners, ARightAngleGetsCurveCornersBySegments) {
  const struct {
    tI32 segments;
    tU32 between;
  } cases[] = {{6, 3}, {1, 0}, {2, 1}, {32, 16}};
  for (const auto& c : cases) {
    StreetParams p;
    p.segments = c.segments;
    auto g = NewStreets(p);
    tStreetNode* o = Node(*g, 0, 0);
    tStreetEdge* east = Lay(*g, o, Node(*g, 100, 0));
    tStreetEdge* north = Lay(*g, o, Node(*g, 0, 100));
    o->BuildCorners(*g);
    EXPECT_EQ(CurvesBetween(east->startLeft, north->startRight), c.between) << c.segments;
    if (c.segments == 1) {
      EXPECT_EQ(CountKind(o, tStreetCornerKind::Curve), 0u);
    }
    // Both corners of the pair retract by rr w / sin(45 degrees).
    EXPECT_NEAR(east->startLeft->retraction, 0.5f * 6 / std::sin(0.785398f), 1e-4);
    EXPECT_GT(east->retractionStart, 0);
  }
}

// Two streets in one line have no angle to round, yet each side still gets a curve corner: 2
// streets x 2 corners + 2 curves = 6. With the same 6 segments a right angle gets 3 curve corners
// and a straight side only 1.
TEST(StreetCorners, AStraightContinuationMovesItsCornersBack) {
  auto g = NewStreets();
  tStreetNode* o = Node(*g, 0, 0);
  tStreetEdge* up = Lay(*g, o, Node(*g, 0, 100));
  tStreetEdge* down = Lay(*g, o, Node(*g, 0, -100));
  o->BuildCorners(*g);
  ASSERT_EQ(o->corners.count, 6u);
  EXPECT_EQ(CountKind(o, tStreetCornerKind::Curve), 2u);  // one per side
  // Up's Right corner: (4.5, 0) moved 2 units up its street.
  EXPECT_NEAR(up->startRight->inner.x, 4.5f, 1e-5);
  EXPECT_NEAR(up->startRight->inner.y, 2, 1e-5);
  EXPECT_NEAR(up->startRight->outer.x, 7.5f, 1e-5);
  // Left and Right are seen from the node along each street, so down's Left corner lies on the
  // same side, x > 0, as up's Right corner.
  EXPECT_NEAR(down->startLeft->inner.y, -2, 1e-5);
  // The recorded retraction is 3 although the corner itself moved only 2 units, so one cannot
  // stand in for the other.
  EXPECT_NEAR(up->startRight->retraction, 0.5f * 6, 1e-5);
  EXPECT_NEAR(up->retractionStart, 3, 1e-4);
  EXPECT_NEAR(down->retractionStart, 3, 1e-4);
  // The single curve corner of a side lies half way, at the curb line.
  for (const tStreetCorner* c : o->corners) {
    if (c->kind != tStreetCornerKind::Curve) continue;
    EXPECT_NEAR(std::fabs(c->inner.x), 4.5f, 1e-4);
    EXPECT_NEAR(c->inner.y, 0, 1e-4);
  }
}

// Steeper streets are cut into more sections. The vertices of a side are its sections plus one
// node corner at each end: a flat street has 2 + 2 = 4, a rise of 3 degrees 3 + 2 = 5, and 11
// degrees up or down 7 + 2 = 9.
TEST(StreetCorners, CrossSectionsFollowTheSlope) {
  const struct {
    tF32 riseDegrees;
    tU32 vertices;
  } cases[] = {{0, 4}, {11, 9}, {-11, 9}, {3, 5}};
  for (const auto& c : cases) {
    auto g = NewStreets();
    tStreetNode* a = Node(*g, 0, 0);
    tStreetNode* b = Node(*g, 200, 0);
    tStreetEdge* e = Lay(*g, a, b);
    a->BuildCorners(*g);
    b->BuildCorners(*g);
    // The slope is read between the two Right corners' outer points.
    const tF32 run = (e->endRight->outer - e->startRight->outer).Length();
    // The heights are set after the corners, which supply the run, and before the cross sections,
    // which depend on the slope.
    a->height = 50;
    b->height = 50 + run * std::tan(c.riseDegrees * 3.14159265f / 180);
    e->BuildCrossSections();
    ASSERT_EQ(e->sideAVertices.count, c.vertices) << c.riseDegrees;
    ASSERT_EQ(e->sideBVertices.count, c.vertices);
    ASSERT_EQ(e->sideACorners.count, c.vertices);
    EXPECT_EQ(e->sideACorners[0], e->startRight);
    // Side A starts at the start node's Right corner and ends at the end node's Left one. Each
    // node looks along the street from its own end, so these two lie on the same side.
    EXPECT_EQ(e->sideACorners[c.vertices - 1], e->endLeft);
    EXPECT_EQ(e->sideBCorners[0], e->startLeft);
    EXPECT_EQ(e->sideBCorners[c.vertices - 1], e->endRight);
    EXPECT_EQ(e->startRight->vertex, e->sideAVertices[0]);
    // Eased heights: the ends at the node heights, the middle section half way.
    const tU32 sections = c.vertices - 2;
    // Index 0 is the node's own corner; the sections run from 1 to sections, which is also the
    // index of the last one.
    EXPECT_FLOAT_EQ(e->sideAVertices[1]->inner.y, a->height);
    EXPECT_FLOAT_EQ(e->sideAVertices[sections]->inner.y, b->height);
    for (tU32 i = 1; i <= sections; i++) {
      const tStreetCorner* k = e->sideACorners[i];
      EXPECT_EQ(k->edge, e);
      // A section corner belongs to its street and to no node, so code that reads node from a
      // street's or block's corners must expect null.
      EXPECT_EQ(k->node, nullptr);
      EXPECT_EQ(k->vertex, e->sideAVertices[i]);
    }
    // The end sections line up across the street.
    EXPECT_NEAR(e->sideAVertices[1]->inner.x, e->sideBVertices[1]->inner.x, 1e-4);
  }
}

// Coordinates near the largest float must be written in full. The dump is an opening bracket, four
// lines of one segment each, and a closing bracket.
TEST(StreetCorners, AFarCornerPairDumpsItsJsonWhole) {
  tStreetCorner q, r;
  q.inner = tVector2(3e9f, -2e9f);
  q.outer = tVector2(-3.4e38f, 1e12f);
  q.direction = tVector2(1, 0);
  r.inner = tVector2(1e10f, 4e9f);
  r.outer = tVector2(5, 6);
  r.direction = tVector2(0, -1);
  LogLines log;
  WriteCornerPairJson(q, r);
  ASSERT_EQ(log.lines.size(), 6u);
  EXPECT_EQ(log.lines[0], "[");
  EXPECT_EQ(log.lines[5], "]");
  for (int i = 1; i <= 4; i++) {
    const std::string& l = log.lines[size_t(i)];
    EXPECT_EQ(l.rfind("{ \"x1\": ", 0), 0u) << l;
    EXPECT_NE(l.find("\"col\": \"#ff0000\", \"id\": 0 },"), std::string::npos) << l;
  }
  EXPECT_EQ(log.lines[1].rfind("{ \"x1\": 3000000000.000000, \"y1\": -2000000000.000000", 0), 0u);
  // This line holds the outer point of q, with -3.4e38 as x, so two of its four numbers are 47
  // characters long with the sign.
  EXPECT_GT(log.lines[3].size(), 128u);  // the largest float alone takes 46 characters
  // A segment runs from the point to the point plus the corner's direction: (5, 6) + (0, -1) = (5,
  // 5).
  EXPECT_EQ(log.lines[4],
            "{ \"x1\": 5.000000, \"y1\": 6.000000, \"x2\": 5.000000, "
            "\"y2\": 5.000000, \"col\": \"#ff0000\", \"id\": 0 },");
}

// ---- rings ---------------------------------------------------------------------------------

TEST(StreetCorners, RingsStartAtTheSecondCornerOfAStreet) {
  // Three streets, east, north and west, leave three gaps, the one to the south being a straight
  // side.
  auto g = NewStreets();
  tStreetNode* o = Node(*g, 0, 0);
  Lay(*g, o, Node(*g, 100, 0));
  Lay(*g, o, Node(*g, 0, 100));
  Lay(*g, o, Node(*g, -100, 0));
  o->BuildCorners(*g);
  o->BuildRing();
  ASSERT_EQ(o->ringVertices.count, o->corners.count);
  // One run per gap between streets, the last one ending at the ring's end.
  ASSERT_EQ(o->ringStarts.count, 3u);
  // The entries of ringStarts are the indices at which runs end: a run goes from one street's Left
  // corner over the curve corners to the next street's Right corner. The last entry is therefore
  // the last index of the ring.
  EXPECT_EQ(o->ringStarts[2], tI32(o->corners.count) - 1);
  const tStreetCorner* first = o->ringVertices[0]->corner;
  EXPECT_EQ(first->kind, tStreetCornerKind::Left);
  for (tU32 i = 0; i < 3; i++) {
    const tStreetCorner* c = o->ringVertices[tU32(o->ringStarts[i])]->corner;
    EXPECT_EQ(c->kind, tStreetCornerKind::Right);
  }
}

// ---- blocks --------------------------------------------------------------------------------

struct Square {
  // The generator is the first member, so it exists before the constructor body makes nodes in it.
  // The node pointers are valid only as long as the Square lives.
  std::unique_ptr<tStreetGenerator> g = NewStreets();
  tStreetNode *a, *b, *c, *d;
  explicit Square(tF32 side = 200) {
    // Ids in an order whose smallest is not first round the block.
    c = Node(*g, side, side);
    a = Node(*g, 0, 0);
    b = Node(*g, side, 0);
    d = Node(*g, 0, side);
    Lay(*g, a, b);
    Lay(*g, b, c);
    Lay(*g, c, d);
    Lay(*g, d, a);
  }
  // A second square sharing the street b-c.
  void AddSquareToTheEast() {
    // The coordinates are fixed, so the second square fits only a Square with the default side of
    // 200. Call this before Build, or the new streets get no geometry and no block.
    tStreetNode* e = Node(*g, 400, 0);
    tStreetNode* f = Node(*g, 400, 200);
    Lay(*g, b, e);
    Lay(*g, e, f);
    Lay(*g, f, c);
  }
  void Build() {
    // Blocks gather the corners made by the geometry step, so this order matters.
    g->BuildGeometry();
    g->ExtractBlocks();
  }
};

// The streets also bound the endless area outside the square, which must not come out as a second
// block.
TEST(StreetBlocks, FourStreetsRoundASquareMakeOneBlock) {
  Square s;
  s.Build();
  ASSERT_EQ(s.g->blocks.count, 1u);
  const tStreetBlock* b = s.g->blocks[0];
  ASSERT_EQ(b->nodes.count, 4u);
  // A block's node list starts at its smallest id, wherever the walk began. Node c was made first
  // and has id 1.
  EXPECT_EQ(b->nodes[0]->id, 1u);  // c, the smallest id
  EXPECT_GT(b->area, 0);
  ASSERT_EQ(b->outline.count, b->corners.count);
  ASSERT_GT(b->outline.count, 4u * 4u);
  // Every outline point lies inside, on or beyond the outer sidewalk edge of its streets.
  const tF32 edge = 1.5f * 6 * 0.5f + 3;
  for (const tVector3& p : b->outline) {
    EXPECT_GE(p.x, edge - 1e-3f);
    EXPECT_LE(p.x, 200 - edge + 1e-3f);
    EXPECT_GE(p.z, edge - 1e-3f);
    EXPECT_LE(p.z, 200 - edge + 1e-3f);
  }
  // Some points lie exactly on it (the sidewalk along each street).
  tU32 onEdge = 0;
  for (const tVector3& p : b->outline) onEdge += std::fabs(p.x - edge) < 1e-3f;
  EXPECT_GE(onEdge, 2u);
  EXPECT_LT(b->area, 200.0f * 200.0f);
  // Rounded junctions cut into the 185 x 185 = 34225 square, so a tenth is allowed for them: the
  // area must exceed about 30800.
  EXPECT_GT(b->area, (200 - 2 * edge) * (200 - 2 * edge) * 0.9f);
}

TEST(StreetBlocks, ADeadEndInsideIsWalkedRound) {
  Square s;
  tStreetNode* e = Node(*s.g, 70, 100);
  Lay(*s.g, s.a, e);
  s.Build();
  ASSERT_EQ(s.g->blocks.count, 1u);
  const tStreetBlock* b = s.g->blocks[0];
  EXPECT_GE(b->nodes.Find(e), 0);
  EXPECT_EQ(b->nodes.count, 6u);  // a twice: before and after the dead end
  // Both sides of the dead-end street belong to the outline.
  tU32 atDeadEnd = 0;
  // Only e's own Right and Left corners match, because section corners along the street have a
  // null node.
  for (const tStreetCorner* c : b->corners) atDeadEnd += c->node == e;
  EXPECT_EQ(atDeadEnd, 2u);
  EXPECT_GT(b->area, 0);
}

TEST(StreetBlocks, TwoSquaresSideBySideAreTwoBlocks) {
  Square s;
  s.AddSquareToTheEast();
  s.Build();
  EXPECT_EQ(s.g->blocks.count, 2u);
  // Nodes b and c appear in both blocks, as the shared street is walked once on each side.
  for (const tStreetBlock* b : s.g->blocks) EXPECT_EQ(b->nodes.count, 4u);
}

TEST(StreetBlocks, SkippingWalkedBlocksChangesNoBlock) {
  std::vector<std::vector<tU32>> ids[2];
  std::vector<tU32> corners[2];
  for (int shortcut = 0; shortcut < 2; shortcut++) {
    StreetParams p;
    p.radius = 2000;
    auto g = NewStreets(p);
    // The switch is set before growth, so it covers growth as well as block extraction. The ids
    // can match only if neither of them depends on it.
    g->useIndex = shortcut == 1;
    g->Start(tVector2(0, 0), tVector2(0, 100));
    tGrowStreetNetwork(*g, 0);
    g->CollectNodes();
    g->RemoveDeadEnds();
    g->BuildGeometry();
    g->ExtractBlocks();
    for (const tStreetBlock* b : g->blocks) {
      ids[shortcut].emplace_back();
      for (const tStreetNode* n : b->nodes) ids[shortcut].back().push_back(n->id);
      corners[shortcut].push_back(b->corners.count);
    }
  }
  // Makes sure that there is something to compare; two empty lists would also be equal.
  EXPECT_GT(ids[0].size(), 50u);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(corners[0], corners[1]);
}

TEST(StreetBlocks, TheCloneHasNodesAndBlocksButNoEdges) {
  Square s;
  s.Build();
  // Set after Build and before cloning, so the value can reach the clone only by being copied with
  // the node.
  s.g->nodes[1]->population = 0.25f;
  std::unique_ptr<tStreetGenerator> c(s.g->CloneForLots());
  EXPECT_EQ(c->edges.count, 0u);
  ASSERT_EQ(c->nodes.count, 4u);
  EXPECT_EQ(c->nodeStore.count, 4u);
  EXPECT_EQ(c->randomState, 1u);
  EXPECT_EQ(c->root->id, s.g->root->id);
  // Same id but another object: the clone has nodes of its own, and its blocks point to those and
  // not to the source's.
  EXPECT_NE(c->root, s.g->root);
  EXPECT_EQ(c->nodes[1]->population, 0.25f);
  EXPECT_EQ(c->nodes[1]->neighbours.count, 2u);
  EXPECT_EQ(c->nodes[1]->neighbours[0]->id, s.g->nodes[1]->neighbours[0]->id);
  ASSERT_EQ(c->blocks.count, 1u);
  EXPECT_EQ(c->blocks[0]->area, s.g->blocks[0]->area);
  EXPECT_EQ(c->blocks[0]->outline.count, s.g->blocks[0]->outline.count);
  ASSERT_EQ(c->blocks[0]->nodes.count, 4u);
  EXPECT_EQ(c->blocks[0]->nodes[0], c->nodes[0]);
  EXPECT_EQ(c->blocks[0]->corners.count, 0u);
  EXPECT_EQ(c->streetTypes.count, 0u);
}

// ---- lots ----------------------------------------------------------------------------------

struct Stub {
  // Settings of one stub subdivider. Both stubs of a test share one calls vector through the
  // pointer, so it records their common order and must outlive ExtractLots.
  const char* name;
  bool accept;
  std::vector<std::string>* calls;
};

// Gets its Stub back through params, the pointer given to AddLotSubdivider. It logs the call
// before deciding, so refusals are recorded too.
bool StubSubdivide(tCityLot* lot, tArray<tCityLot*>& out, void* params) {
  Stub* s = static_cast<Stub*>(params);
  s->calls->push_back(s->name);
  if (!s->accept) {
    out.Append(new tCityLot);  // a refusing subdivider's pieces are not kept
    return false;
  }
  for (int i = 0; i < 2; i++) {
    tCityLot* piece = new tCityLot;
    // Right triangles whose centres are easy to tell apart: the mean of the points is (1, 2) for i
    // = 0, with 6 / 3 = 2, and (1, 3) for i = 1, with 9 / 3 = 3. The final argument of SetPoints
    // shows up later as edgeKind 1.
    const tVector3 p[3] = {tVector3(0, 0, 0), tVector3(3, 0, 0), tVector3(0, 0, 6 + 3 * i)};
    piece->SetPoints(p, 3, 1);
    out.Append(piece);
  }
  (void)lot;
  return true;
}

// Returns a clone that must stand alone, since the Square and its generator are destroyed on
// return. Every node gets the same population, so the mean of each block is that value.
std::unique_ptr<tStreetGenerator> TwoBlockClone(tF32 population) {
  Square s;
  s.AddSquareToTheEast();
  s.Build();
  std::unique_ptr<tStreetGenerator> c(s.g->CloneForLots());
  for (tStreetNode* n : c->nodes) n->population = population;
  return c;
}

TEST(StreetLots, WithoutSubdividersEachBlockIsOneLot) {
  auto g = TwoBlockClone(0.9f);
  g->ExtractLots(0.3f, 0.6f, 0);
  ASSERT_EQ(g->lots.count, 2u);
  for (tU32 i = 0; i < 2; i++) {
    const tCityLot* l = g->lots[i];
    EXPECT_EQ(l->block, g->blocks[i]);
    ASSERT_EQ(l->points.count, g->blocks[i]->outline.count);
    for (const tCityLotPoint& p : l->points) EXPECT_EQ(p.edgeKind, 0u);
    EXPECT_EQ(l->points[0].x, g->blocks[i]->outline[0].x);
    // The point links are addresses inside the lot's own array and close into a ring: the first
    // point's prev is the last point.
    EXPECT_EQ(l->points[0].next, &l->points[1]);
    EXPECT_EQ(l->points[0].prev, &l->points[l->points.count - 1]);
    EXPECT_EQ(l->zone, kLotResidential);  // 0.9 is above the residential threshold
    EXPECT_EQ(l->density, kLotHigh);      // (0.9 - 0.6) / 0.4 = 0.75
    EXPECT_NEAR(l->meanPopulation, 0.9f, 1e-6);
  }
}

// With thresholds 0.25 and 0.75, both limits themselves count as business. Density is the position
// within the zone's own range: 0.5 gives (0.5 - 0.25) / 0.5 = 0.5, medium, and 0.125 gives 0.125 /
// 0.25 = 0.5, also medium. A park amount of 1 turns every block into a park but leaves the density
// as it was. The populations are exact binary fractions, so no rounding shifts a case across a
// limit.
TEST(StreetLots, ParksAmountAndZones) {
  const struct {
    tF32 population, parks;
    tU32 zone, density;
  } cases[] = {
      {0.5f, 1, kLotPark, kLotMedium},          {0.25f, 0, kLotBusiness, kLotLow},
      {0.75f, 0, kLotBusiness, kLotHigh},       {0.5f, 0, kLotBusiness, kLotMedium},
      {0.125f, 0, kLotIndustrial, kLotMedium},  {0.0f, 0, kLotIndustrial, kLotLow},
      {0.875f, 0, kLotResidential, kLotMedium}, {1.0f, 0, kLotResidential, kLotHigh},
  };
  for (const auto& c : cases) {
    auto g = TwoBlockClone(c.population);
    g->ExtractLots(0.25f, 0.75f, c.parks);
    ASSERT_EQ(g->lots.count, 2u);
    for (const tCityLot* l : g->lots) {
      EXPECT_EQ(l->zone, c.zone) << c.population;
      EXPECT_EQ(l->density, c.density) << c.population;
    }
  }
}

// In block 1 first refuses and second accepts. In block 2 second is asked first and accepts, so
// first is not asked again.
TEST(StreetLots, SubdividersAreShuffledFromTheirOwnStateAndTheOrderPersists) {
  auto g = TwoBlockClone(0.9f);
  std::vector<std::string> calls;
  Stub first = {"first", false, &calls}, second = {"second", true, &calls};
  g->AddLotSubdivider(&StubSubdivide, &first);
  g->AddLotSubdivider(&StubSubdivide, &second);
  const tU32 state = g->randomState;
  g->ExtractLots(0.3f, 0.6f, 0);
  // Block 1: draws 16807 and 282475249 leave the order as it was; block 2: 1622650073 and
  // 984943658 put the second first.
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "second"}));
  // Two pieces for each of two blocks; the lot appended by the refusing stub is not among them.
  ASSERT_EQ(g->lots.count, 4u);
  for (const tCityLot* l : g->lots) {
    EXPECT_EQ(l->zone, kLotResidential);
    EXPECT_EQ(l->density, kLotHigh);
    EXPECT_EQ(l->points[0].edgeKind, 1u);
  }
  EXPECT_FLOAT_EQ(g->lots[0]->centre.x, 1);
  EXPECT_FLOAT_EQ(g->lots[0]->centre.y, 2);
  EXPECT_FLOAT_EQ(g->lots[1]->centre.y, 3);
  // The park draws come from the generator's own state, one per block.
  EXPECT_EQ(g->randomState, tParkMillerStep(tParkMillerStep(state)));
}

// Once subdividers are registered, a block refused by all of them does not fall back to being one
// whole lot. Both are asked for both blocks, which makes four calls.
TEST(StreetLots, ABlockNoSubdividerAcceptsYieldsNoLot) {
  auto g = TwoBlockClone(0.9f);
  std::vector<std::string> calls;
  Stub first = {"first", false, &calls}, second = {"second", false, &calls};
  g->AddLotSubdivider(&StubSubdivide, &first);
  g->AddLotSubdivider(&StubSubdivide, &second);
  g->ExtractLots(0.3f, 0.6f, 0);
  EXPECT_EQ(g->lots.count, 0u);
  EXPECT_EQ(calls.size(), 4u);
}

}  // namespace
