/*
 * Tests how blocks are divided into lots, how lot rings are turned, and how simple buildings are
 * raised on lots, all without opening an engine. Subdivide runs the whole operator on a city of
 * two blocks, while SubdivideLotSkeleton, LotRingCounterClockwise and BuildLotRoof are also called
 * directly on lots made by hand. Blocks come clockwise, and TwiceArea is positive for a
 * counter-clockwise ring, which is how the tests see that an outline was reversed. The random
 * draws start from state 1, so heights and grey levels are checked against known numbers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "engine/editmesh.hpp"
#include "opstacking/opresults.hpp"
#include "tests/modules/city/city_fixture.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

// ---- Lot Subdivision -----------------------------------------------------------------------

TEST(LotSubdivision, WithoutSubdividersEveryBlockIsOneLotAndTheInputStays) {
  std::unique_ptr<tCityOpResult> city(TwoBlockCity());
  const tStreetGenerator& in = *city->generator;
  const tU32 edges = in.edges.count;
  // The outlines are copied out before the run and compared exactly afterwards, which shows that
  // the operator works on a generator of its own and leaves the input alone.
  std::vector<tF32> outline;
  for (const tStreetBlock* b : in.blocks)
    for (const tVector3& p : b->outline) outline.insert(outline.end(), {p.x, p.y, p.z});
  LotArgs a;
  // With both subdividers off the blocks pass through whole, and with a parks amount of 0 none of
  // them may become a park.
  a.obb = a.skeleton = 0;
  a.parks = 0;
  tIOpResult* slot = nullptr;
  LogLines log;
  tCityOpResult* r = Subdivide(a, city.get(), &slot);
  ASSERT_NE(r->generator, nullptr);
  EXPECT_NE(r->generator, city->generator);
  const tStreetGenerator& g = *r->generator;
  ASSERT_EQ(g.lots.count, 2u);
  for (tU32 i = 0; i < 2; i++) {
    ASSERT_EQ(g.lots[i]->points.count, in.blocks[i]->outline.count);
    for (const tCityLotPoint& p : g.lots[i]->points) EXPECT_EQ(p.edgeKind, 0u);
    EXPECT_NE(g.lots[i]->zone, tU32(kLotPark));
  }
  EXPECT_EQ(g.subdividers.count, 0u);
  EXPECT_EQ(r->populationTexels.count, 0u);
  EXPECT_EQ(r->seedState, 1u);
  // The phase line.
  bool timed = false;
  // Other lines may be logged as well, so the phase line is looked for among all of them.
  for (const std::string& l : log.lines)
    timed =
        timed || std::regex_match(l, std::regex("\\d+ milliseconds elapsed to create 2 lots\\."));
  EXPECT_TRUE(timed);
  // The input is unchanged.
  EXPECT_EQ(in.edges.count, edges);
  // The new lots belong to the result's generator; the input still has none.
  EXPECT_EQ(in.lots.count, 0u);
  std::vector<tF32> after;
  for (const tStreetBlock* b : in.blocks)
    for (const tVector3& p : b->outline) after.insert(after.end(), {p.x, p.y, p.z});
  EXPECT_EQ(after, outline);
  delete slot;
}

TEST(LotSubdivision, ParksAmountOneMakesEveryLotAPark) {
  std::unique_ptr<tCityOpResult> city(TwoBlockCity());
  LotArgs a;
  a.parks = 1;
  tIOpResult* slot = nullptr;
  tCityOpResult* r = Subdivide(a, city.get(), &slot);
  // Two lots for two blocks: a block that becomes a park is not divided further.
  ASSERT_EQ(r->generator->lots.count, 2u);
  for (const tCityLot* l : r->generator->lots) EXPECT_EQ(l->zone, tU32(kLotPark));
  delete slot;
}

TEST(LotSubdivision, BoxLotsLieAtHeightZeroWithTheirEdgeKinds) {
  std::unique_ptr<tCityOpResult> city(TwoBlockCity(0.9f, true));
  LotArgs a;
  // This leaves the box subdivider to work alone.
  a.skeleton = 0;
  a.parks = 0;
  // Small limits next to the size of the blocks, so that many lots are cut and each kind of edge
  // turns up.
  a.front = 5;
  a.areaMin = 100;
  a.areaMax = 800;
  tIOpResult* slot = nullptr;
  tCityOpResult* r = Subdivide(a, city.get(), &slot);
  const tStreetGenerator& g = *r->generator;
  ASSERT_GT(g.lots.count, 10u);
  bool seen[3] = {false, false, false};
  for (const tCityLot* l : g.lots) {
    EXPECT_EQ(l->minHeight, 0);
    EXPECT_EQ(l->maxHeight, 0);
    EXPECT_GT(TwiceArea(l->points), 0);  // the block reversed
    for (const tCityLotPoint& p : l->points) {
      EXPECT_EQ(p.height, 0);
      ASSERT_LE(p.edgeKind, 2u);
      seen[p.edgeKind] = true;
      // The points are linked by address. Lots whose points were copied or moved without linking
      // them again would fail here.
      EXPECT_EQ(p.next->prev, &p);
    }
  }
  // Each of the three edge kinds must occur, or the range check above would prove little.
  EXPECT_TRUE(seen[0] && seen[1] && seen[2]);
  delete slot;
}

TEST(LotSubdivision, SkeletonLotsLieAtTheLowestOutlineHeightOfTheirFace) {
  // A clockwise square (as blocks are) with a height per corner.
  std::unique_ptr<tCityLot> block(
      HandLot({tVector2(0, 0), tVector2(0, 2), tVector2(2, 2), tVector2(2, 0)}));
  const tF32 heights[4] = {1, 2, 3, 4};
  // Each edge joins two neighbouring corners, so the four edges have the heights 1 and 2, 2 and 3,
  // 3 and 4, 4 and 1.
  for (tU32 i = 0; i < 4; i++) block->points[i].height = heights[i];
  block->zone = kLotBusiness;
  block->meanPopulation = 0.5f;
  tSkeletonLotParams params = {0, 0};
  tArray<tCityLot*> out;
  LogLines log;
  // The lots put into out belong to the caller, which deletes them in the loop below.
  EXPECT_TRUE(SubdivideLotSkeleton(block.get(), out, &params));
  ASSERT_EQ(out.count, 4u);
  std::vector<std::pair<tF32, tF32>> ranges;
  for (tCityLot* l : out) {
    EXPECT_EQ(l->zone, tU32(kLotBusiness));
    EXPECT_EQ(l->meanPopulation, 0.5f);
    ASSERT_EQ(l->points.count, 3u);
    // The skeleton of a 2 x 2 square meets in the middle and cuts it into four triangles of area
    // 1, so twice the area is 2.
    EXPECT_NEAR(TwiceArea(l->points), 2, 1e-5);  // counter-clockwise, area 1
    for (const tCityLotPoint& p : l->points) {
      EXPECT_EQ(p.edgeKind, 0u);
      EXPECT_EQ(p.height, l->minHeight);
    }
    // The lot lies flat at its lowest height but remembers the range. The face on the edge with
    // heights 4 and 1 lies at 1 and has a mean of 2.5.
    EXPECT_EQ(l->meanHeight, (l->minHeight + l->maxHeight) / 2);
    ranges.emplace_back(l->minHeight, l->maxHeight);
    delete l;
  }
  // Sorted, because the order of the faces is not what is tested here.
  std::sort(ranges.begin(), ranges.end());
  const std::vector<std::pair<tF32, tF32>> expected = {{1, 2}, {1, 4}, {2, 3}, {3, 4}};
  EXPECT_EQ(ranges, expected);
  // The reversed outline after the skeleton's own lines.
  const std::vector<std::string> dump = {"----", "2.000000 0.000000", "2.000000 2.000000",
                                         "0.000000 2.000000", "0.000000 0.000000"};
  ASSERT_GE(log.lines.size(), dump.size());
  // Only the last five lines are compared, as the skeleton logs lines of its own before them.
  EXPECT_EQ(std::vector<std::string>(log.lines.end() - 5, log.lines.end()), dump);
}

TEST(LotSubdivision, AFailingSkeletonStillDumpsTheOutline) {
  // No points and two points both give no skeleton. The dump still has its dashes, followed by the
  // points from last to first.
  const struct {
    std::vector<tVector2> points;
    std::vector<std::string> dump;
  } cases[] = {
      {{}, {"----"}},
      {{tVector2(0, 0), tVector2(5, 0)}, {"----", "5.000000 0.000000", "0.000000 0.000000"}},
  };
  for (const auto& c : cases) {
    tCityLot block;
    std::vector<tVector3> p;
    for (const tVector2& q : c.points) p.push_back(tVector3(q.x, 0, q.y));
    block.SetPoints(p.data(), tU32(p.size()), 0);
    tSkeletonLotParams params = {0, 0};
    tArray<tCityLot*> out;
    LogLines log;
    EXPECT_FALSE(SubdivideLotSkeleton(&block, out, &params));
    EXPECT_EQ(out.count, 0u);
    // This must stop the test when there are too few lines, since the next line counts back from
    // the end of the log.
    ASSERT_GE(log.lines.size(), c.dump.size());
    EXPECT_EQ(std::vector<std::string>(log.lines.end() - c.dump.size(), log.lines.end()), c.dump);
  }
}

TEST(LotSubdivision, ASkeletonCityHasStreetEdgesOnly) {
  std::unique_ptr<tCityOpResult> city(TwoBlockCity(0.9f, true));
  tIOpResult* slot = nullptr;
  tCityOpResult* r = Subdivide(LotArgs::SkeletonOnly(), city.get(), &slot);
  // More than two lots means that the two blocks really were divided.
  ASSERT_GT(r->generator->lots.count, 2u);
  for (const tCityLot* l : r->generator->lots)
    for (const tCityLotPoint& p : l->points) {
      EXPECT_EQ(p.edgeKind, 0u);
      EXPECT_EQ(p.height, l->minHeight);
    }
  delete slot;
}

TEST(LotSubdivision, EveryParameterAtTheEndsOfItsRangeFinishes) {
  std::unique_ptr<tCityOpResult> city(TwoBlockCity(0.5f, true));
  const tF32 big = 3.4028235e38f;
  // Each case starts from the default arguments and moves a few of them to an end of their range;
  // case 4, for instance, changes the split and the access together.
  std::vector<LotArgs> cases(10);
  cases[0].areaMax = 0;
  cases[1].minLot = big;
  cases[2].areaMin = big;
  cases[3].front = big;
  cases[4].split = tVector2(1, 1);
  cases[4].access = 0;
  cases[5].maxRuntime = big;
  cases[6].maxRuntime = 1e-30f;
  cases[7].areaMax = big;
  cases[8].industrial = cases[8].residential = 1;
  cases[8].seed = 65535;
  cases[9].industrial = cases[9].residential = 0;
  cases[9].areaMin = cases[9].front = 0;
  // One slot serves all the cases, so each run also has to clear away the lots of the one before.
  tIOpResult* slot = nullptr;
  for (const LotArgs& a : cases) {
    tCityOpResult* r = Subdivide(a, city.get(), &slot);
    ASSERT_NE(r->generator, nullptr);
    for (const tCityLot* l : r->generator->lots) {
      // Four zones, the park among them, and three densities.
      EXPECT_LE(l->zone, 3u);
      EXPECT_LE(l->density, 2u);
    }
  }
  // Without an input generator the result holds none.
  tCityOpResult empty;
  // The slot still holds the lots of the last case, so a null generator here shows that the refill
  // dropped them.
  EXPECT_EQ(Subdivide(LotArgs(), &empty, &slot)->generator, nullptr);
  EXPECT_EQ(Subdivide(LotArgs(), nullptr, &slot)->generator, nullptr);
  delete slot;
}

// ---- lot rings -----------------------------------------------------------------------------

TEST(LotRings, AClockwiseLotIsWalkedInReverseKeepingEachEdgesKind) {
  // Clockwise: (0,0) -> (0,10) is kind 0, (0,10) -> (10,10) kind 1, then 2, then 1.
  std::unique_ptr<tCityLot> lot(
      HandLot({tVector2(0, 0), tVector2(0, 10), tVector2(10, 10), tVector2(10, 0)}));
  // The kind at a point is that of the edge leaving it.
  const tU32 kinds[4] = {0, 1, 2, 1};
  for (tU32 i = 0; i < 4; i++) lot->points[i].edgeKind = kinds[i];
  tArray<tCityLotPoint> ring;
  LotRingCounterClockwise(*lot, ring);
  ASSERT_EQ(ring.count, 4u);
  EXPECT_GT(TwiceArea(ring), 0);
  // Each row is x, y and kind. Point 0 stays first and the others follow in reverse, so an edge
  // now starts at its other end and its kind has to move there. The edge from (0, 0) to (10, 0)
  // was stored at (10, 0), point 3, with kind 1, and that 1 now sits at (0, 0).
  const tF32 expected[4][3] = {{0, 0, 1}, {10, 0, 2}, {10, 10, 1}, {0, 10, 0}};
  for (tU32 i = 0; i < 4; i++) {
    EXPECT_EQ(ring[i].x, expected[i][0]);
    EXPECT_EQ(ring[i].y, expected[i][1]);
    EXPECT_EQ(ring[i].edgeKind, tU32(expected[i][2])) << i;
    // The links point into the ring's own array, so they hold only as long as that array is not
    // resized or moved.
    EXPECT_EQ(ring[i].next, &ring[(i + 1) % 4]);
    EXPECT_EQ(ring[i].prev, &ring[(i + 3) % 4]);
  }
  // The lot itself is not touched; a counter-clockwise ring and one without area stay as made.
  EXPECT_EQ(lot->points[1].y, 10);
  // The ring from above is used again, so for the empty lot it has to shrink to nothing.
  for (const auto& ground :
       {std::vector<tVector2>{tVector2(0, 0), tVector2(10, 0), tVector2(10, 10)},
        std::vector<tVector2>{tVector2(0, 0), tVector2(10, 0)}, std::vector<tVector2>{}}) {
    tCityLot same;
    std::vector<tVector3> p;
    for (const tVector2& q : ground) p.push_back(tVector3(q.x, 0, q.y));
    same.SetPoints(p.data(), tU32(p.size()), 0);
    // A kind other than 0 on the first point shows that kinds are copied even when nothing is
    // reversed.
    if (!ground.empty()) same.points[0].edgeKind = 2;
    LotRingCounterClockwise(same, ring);
    ASSERT_EQ(ring.count, same.points.count);
    for (tU32 i = 0; i < ring.count; i++) {
      EXPECT_EQ(ring[i].x, same.points[i].x);
      EXPECT_EQ(ring[i].edgeKind, same.points[i].edgeKind);
    }
  }
}

// ---- simple buildings and roofs ------------------------------------------------------------

tMeshOpResult* SimpleBuildings(tCityOpResult* city, tIOpResult** slot) {
  tMeshCitySimpleBuildingsOp_Exec(slot, nullptr, city);
  return static_cast<tMeshOpResult*>(*slot);
}

// The plain mean of the corners. The face must have at least one corner, since the sum is divided
// by their number.
tVector3 FaceCentre(const tEditMesh& m, const tEditMesh::Face& f) {
  tVector3 c;
  for (tU32 i = 0; i < f.cornerCount; i++) c += m.positions[f.positions[i]].position;
  return c / tF32(f.cornerCount);
}

TEST(SimpleBuildings, WallsFaceOutAndTheHipRoofRisesOnBothWindings) {
  for (bool clockwise : {false, true}) {
    std::unique_ptr<tCityOpResult> city(LotCity(
        {clockwise
             ? HandLot({tVector2(0, 0), tVector2(0, 10), tVector2(10, 10), tVector2(10, 0)})
             : HandLot({tVector2(0, 0), tVector2(10, 0), tVector2(10, 10), tVector2(0, 10)})}));
    tIOpResult* slot = nullptr;
    tMeshOpResult* m = SimpleBuildings(city.get(), &slot);
    // The extra height of the first lot: the third draw from 1.
    const tF32 top = tF32(1622650073u) * (1.0f / 2147483648.0f) * 20;
    tU32 walls = 0, plinths = 0, roofs = 0;
    tF32 peak = -1;
    for (const tEditMesh::Face& f : m->faces) {
      const tVector3 c = FaceCentre(*m, f);
      // Faces are sorted by their shape: an upright one is a wall, a flat one at height 0 is a
      // plinth, and what remains is roof.
      if (std::fabs(f.normal.y) < 1e-4f) {
        walls++;
        // Outward: away from the middle of the lot, and the wall one unit inside the ring.
        EXPECT_GT(f.normal.x * (c.x - 5) + f.normal.z * (c.z - 5), 0.9f * 4) << clockwise;
        // Corners move one unit along their chord normal: 1 / sqrt(2) on each axis here.
        EXPECT_NEAR(std::max(std::fabs(c.x - 5), std::fabs(c.z - 5)), 5 - std::sqrt(0.5f), 1e-4);
      } else if (c.y == 0) {
        plinths++;
        EXPECT_GT(f.normal.y, 0.99f);
      } else {
        roofs++;
        // The roof rises one unit for each unit of offset, so the normal's y is about 0.707. A
        // face wound the wrong way would give a negative value.
        EXPECT_GT(f.normal.y, 0.5f) << clockwise;  // the hip's slopes face up
        for (tU32 i = 0; i < 3; i++) peak = std::max(peak, m->positions[f.positions[i]].position.y);
      }
    }
    EXPECT_EQ(walls, 4u);
    EXPECT_EQ(plinths, 4u);
    EXPECT_GE(roofs, 4u);
    // The square is 10 wide, so its skeleton meets 5 units in from each side and the peak lies
    // near 15.11 + 5 = 20.11.
    EXPECT_NEAR(peak, top + 5, 1e-3) << clockwise;  // the skeleton meets at offset 5
    delete slot;
  }
}

TEST(SimpleBuildings, TheSameInputGivesTheSameBitsAndGreyLevels) {
  // Each call makes new lots with equal contents, so a result that depended on addresses or on an
  // earlier run would differ.
  auto make = [] {
    return LotCity(
        {HandLot({tVector2(0, 0), tVector2(10, 0), tVector2(10, 10), tVector2(0, 10)}),
         HandLot({tVector2(20, 0), tVector2(20, 8), tVector2(30, 8), tVector2(30, 0)}, kLotPark),
         HandLot({tVector2(0, 20), tVector2(6, 20), tVector2(3, 25)})});
  };
  std::unique_ptr<tCityOpResult> city(make());
  tIOpResult* first = nullptr;
  tIOpResult* second = nullptr;
  tMeshOpResult* a = SimpleBuildings(city.get(), &first);
  // This fills the same slot, so a now points to the second filling, and that is what is compared
  // below.
  SimpleBuildings(city.get(), &first);  // a refill gives the same again
  std::unique_ptr<tCityOpResult> other(make());
  tMeshOpResult* b = SimpleBuildings(other.get(), &second);
  ASSERT_EQ(a->positions.count, b->positions.count);
  ASSERT_EQ(a->faces.count, b->faces.count);
  for (tU32 i = 0; i < a->positions.count; i++)
    EXPECT_EQ(std::memcmp(&a->positions[i].position, &b->positions[i].position, 12), 0) << i;
  ASSERT_EQ(a->texCoords.count, b->texCoords.count);
  EXPECT_EQ(std::memcmp(a->texCoords.Data(), b->texCoords.Data(),
                        a->texCoords.count * sizeof(tEditMesh::TexCoord)),
            0);
  // Grey, from the first draw of each lot: 16807 % 128 + 128 for the first.
  EXPECT_EQ(a->texCoords[0].colour.r, 16807 % 128 + 128);
  for (const tEditMesh::TexCoord& t : a->texCoords) {
    EXPECT_GE(t.colour.r, 128);
    EXPECT_EQ(t.colour.g, t.colour.r);
    EXPECT_EQ(t.colour.b, t.colour.r);
    EXPECT_EQ(t.colour.a, 255);
  }
  // The park lot got a building too: faces above x = 20.
  bool park = false;
  for (const tEditMesh::Position& p : a->positions) park = park || p.position.x > 20;
  EXPECT_TRUE(park);
  delete first;
  delete second;
}

TEST(SimpleBuildings, AFailingSkeletonGivesAFlatFanAtTheTop) {
  // Two points: no skeleton, so no roof triangles.
  tCityLot* lot = HandLot({tVector2(0, 0), tVector2(5, 0)}, 0, 0, 0, 2);
  // The extra height is added to the lot's highest point, so the top is 3 + 15.11 and not 2 +
  // 15.11.
  lot->maxHeight = 3;
  std::unique_ptr<tCityOpResult> city(LotCity({lot}));
  tArray<tVector3> roof;
  // A false return comes with an empty roof, and the building then closes its top with a fan of
  // triangles instead.
  EXPECT_FALSE(BuildLotRoof(*lot, roof));
  EXPECT_EQ(roof.count, 0u);
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = SimpleBuildings(city.get(), &slot);
  const tF32 top = 3 + tF32(1622650073u) * (1.0f / 2147483648.0f) * 20;
  tU32 fans = 0;
  for (const tEditMesh::Face& f : m->faces) {
    // Walls and plinths have a different number of corners, so the triangles are the fan.
    if (f.cornerCount != 3) continue;
    fans++;
    for (tU32 i = 0; i < 3; i++) EXPECT_EQ(m->positions[f.positions[i]].position.y, top);
  }
  EXPECT_EQ(fans, 2u);
  EXPECT_EQ(m->faces.count, 6u);  // a fan triangle, a wall and a plinth per point
  delete slot;
}

TEST(SimpleBuildings, DegenerateLotsFinish) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  tCityLot* none = HandLot({});
  tCityLot* one = HandLot({tVector2(1, 1)});
  tCityLot* two = HandLot({tVector2(1, 1), tVector2(4, 1)});
  // Repeated points make edges without length, which have no direction to move a wall along.
  tCityLot* repeated =
      HandLot({tVector2(0, 0), tVector2(0, 0), tVector2(5, 0), tVector2(5, 5), tVector2(5, 5)});
  tCityLot* unknown = HandLot({tVector2(0, 0), tVector2(5, 0), tVector2(5, 5)}, 0, 0, 0, nan);
  std::unique_ptr<tCityOpResult> city(LotCity({none, one, two, repeated, unknown}));
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = SimpleBuildings(city.get(), &slot);
  // Points 0 + 1 + 2 + 5 + 3 with a wall and a plinth each, and roof faces of their own.
  EXPECT_GE(m->faces.count, 2u * 11u);
  // A lot without points adds nothing.
  std::unique_ptr<tCityOpResult> empty(LotCity({HandLot({})}));
  tIOpResult* other = nullptr;
  EXPECT_EQ(SimpleBuildings(empty.get(), &other)->faces.count, 0u);
  delete other;
  delete slot;
}

TEST(SimpleBuildings, TheRoofOperatorMakesNothing) {
  tIOpResult* slot = nullptr;
  // The operator makes an empty mesh result whatever its arguments are, and the slot must not stay
  // null.
  tMeshRoofOp_Exec(&slot, 3, "1,2,3", nullptr);
  tMeshOpResult* m = static_cast<tMeshOpResult*>(slot);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->faces.count, 0u);
  EXPECT_EQ(m->positions.count, 0u);
  // A position put in by hand shows that the second run really empties the result.
  m->AddPosition(tVector3(1, 2, 3));
  tMeshRoofOp_Exec(&slot, 0, "", nullptr);  // refilled empty
  EXPECT_EQ(m->positions.count, 0u);
  delete slot;
}

}  // namespace
