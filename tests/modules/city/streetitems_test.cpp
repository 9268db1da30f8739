#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "modules/city/citygen/citygen.hpp"
#include "modules/city/citygen/streetitems.hpp"
#include "opstacking/opresults.hpp"
#include "tests/modules/city/grammar_fixture.hpp"
#include "tests/modules/city/street_fixture.hpp"

namespace {

// A side path through the given inner points, the outer points 3 units further in -y.
tPath SidePath(std::initializer_list<tVector3> points) {
  std::vector<tStreetVertex> v;
  for (const tVector3& p : points) {
    tStreetVertex s;
    s.inner = p;
    s.outer = p + tVector3(0, 0, -3);
    v.push_back(s);
  }
  tArray<tStreetVertex*> list;
  for (tStreetVertex& s : v) list.Append(&s);
  tPath path;
  BuildStreetSidePath(path, list, 0, 0, list.count);
  return path;
}

// A model with a unit box, so that merging it enters the scene.
struct Model {
  tModelOpResult model;
  Model() {
    model.boundingBox.halfSize = tVector3(1, 1, 1);
    model.boundingBox.centre = tVector3(0, 0, 0);
  }
};

tVector3 Row(const tSceneData& s, tU32 entry, tU32 row) {
  const tF32* m = s.entries[entry].transform.m + row * 4;
  return tVector3(m[0], m[1], m[2]);
}

void ExpectNear3(const tVector3& a, const tVector3& b, tF32 tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

tPlacement Placing(tF32 start, tF32 spacing, bool skipFirst = false, bool tilt = false) {
  tPlacement p;
  p.start = start, p.spacing = spacing, p.skipFirst = skipFirst, p.tilt = tilt;
  return p;
}

TEST(SidePath, KeysAreDistancesAlongTheCurbLine) {
  std::vector<tStreetVertex> v(4);
  const tVector3 inner[] = {{0, 1, 0}, {3, 5, 0}, {3, 5, 0}, {3, 5, 2}};
  for (tU32 i = 0; i < 4; i++) v[i].inner = inner[i], v[i].outer = inner[i] + tVector3(1, 0, 0);
  tArray<tStreetVertex*> list;
  for (tStreetVertex& s : v) list.Append(&s);
  tPath path;
  BuildStreetSidePath(path, list, 0.5f, 1, 10);  // cut to the list: vertices 1..3
  for (const tPathChannel& c : path.channels) {
    EXPECT_NE(c.holdLast, 0u);
    ASSERT_EQ(c.keys.count, 3u);
    EXPECT_EQ(c.keys[0].time, 0);
    EXPECT_EQ(c.keys[2].time, 2);
    EXPECT_EQ(c.keys[2].interpolation, tU32(tPATH_LINEAR));
  }
  tF32 out[6];
  path.Evaluate(2, out);
  EXPECT_EQ(out[1], 5.5f);  // Position Y is the height, raised by the offset
  EXPECT_EQ(out[2], 2);
  EXPECT_EQ(out[3], 4);     // Target X
  path.Evaluate(100, out);  // held, not wrapped
  EXPECT_EQ(out[2], 2);
}

TEST(SidePath, MirroringRunsThePathTheOtherWay) {
  tPath p = SidePath({{0, 0, 0}, {3, 0, 0}, {10, 0, 0}});
  MirrorPathKeys(p);
  tF32 out[6];
  for (tF32 t : {0.0f, 3.0f, 7.0f, 10.0f}) {
    p.Evaluate(t, out);
    EXPECT_NEAR(out[0], 10 - t, 1e-5) << t;
  }
  EXPECT_EQ(p.channels[4].keys[0].time, 0);
  EXPECT_EQ(p.GetEndTime(), 10);
}

TEST(PlaceAlongPath, ItemsAtTheirDistances) {
  const struct {
    tF32 length, start, spacing;
    bool skipFirst;
    std::vector<tF32> at;
  } cases[] = {
      {20, 4, 4, false, {4, 8, 12}},  // ceil((20 - 8) / 4) = 3
      {5, 4, 4, false, {}},           // 5 - 8 < 0
      {8, 4, 4, false, {}},           // no room left: a count of 0
      {20, 0, 0, false, {0, 20}},     // spacing 0: one at each end
      {20, 0, 0, true, {20}},         // the traffic lights: only the far end
      {20, 0, 3.4e38f, false, {0}},  {20, 3.4e38f, 4, false, {}},
      {20, 0, 1e-45f, false, {}},  // a count that is not finite
      {20, 0, -4, false, {}},
  };
  Model m;
  for (const auto& c : cases) {
    tPath path = SidePath({{0, 2, 0}, {c.length, 2, 0}});
    tSceneData scene;
    tPlacement p = Placing(c.start, c.spacing, c.skipFirst);
    p.lateral = 0.5f;
    EXPECT_EQ(PlaceAlongPath(scene, &m.model, path, p), c.at.size())
        << c.length << " " << c.spacing;
    ASSERT_EQ(scene.entries.count, c.at.size());
    for (tU32 i = 0; i < c.at.size(); i++) {
      ExpectNear3(Row(scene, i, 3), tVector3(c.at[i], 2, -1.5f));  // half way to the target
      EXPECT_EQ(scene.entries[i].child, &m.model);
    }
  }
  tSceneData scene;
  tPath path = SidePath({{0, 0, 0}, {20, 0, 0}});
  EXPECT_EQ(PlaceAlongPath(scene, nullptr, path, Placing(4, 4)), 0u);
}

TEST(PlaceAlongPath, PathsWithoutLengthPlaceNothing) {
  Model m;
  for (tPath path : {tPath(), SidePath({{5, 0, 5}})}) {
    tSceneData scene;
    EXPECT_EQ(PlaceAlongPath(scene, &m.model, path, Placing(0, 0, true)), 0u);
    EXPECT_EQ(PlaceAlongPath(scene, &m.model, path, Placing(0, 1)), 0u);
    EXPECT_EQ(scene.entries.count, 0u);
  }
}

TEST(PlaceAlongPath, ItemsHeadAlongThePathAndTiltOnlyWhenAsked) {
  // The item's x axis follows the path; upright items keep y up and turn only about it.
  const tF32 s = std::sqrt(0.5f);
  const struct {
    tVector3 to;
    bool tilt;
    tVector3 x, y;
  } cases[] = {
      {{10, 0, 0}, false, {1, 0, 0}, {0, 1, 0}},      {{0, 0, 10}, false, {0, 0, 1}, {0, 1, 0}},
      {{-10, 0, -10}, false, {-s, 0, -s}, {0, 1, 0}}, {{10, 10, 0}, false, {1, 0, 0}, {0, 1, 0}},
      {{10, 10, 0}, true, {s, s, 0}, {-s, s, 0}},     {{0, 10, 10}, true, {0, s, s}, {0, s, -s}},
      {{0, -10, -10}, true, {0, -s, -s}, {0, s, -s}},
  };
  Model m;
  for (const auto& c : cases) {
    tPath path = SidePath({{0, 0, 0}, c.to});
    tSceneData scene;
    tPlacement p = Placing(2, 100, false, c.tilt);
    p.scale = 2;
    ASSERT_EQ(PlaceAlongPath(scene, &m.model, path, p), 1u);
    ExpectNear3(Row(scene, 0, 0), c.x * 2);
    ExpectNear3(Row(scene, 0, 1), c.y * 2);
    EXPECT_NEAR(Row(scene, 0, 2).Length(), 2, 1e-5);
  }
}

TEST(PlaceAlongPath, TheBudgetIsSharedAndRefusalsAreKept) {
  Model m;
  tPath path = SidePath({{0, 0, 0}, {20, 0, 0}});
  tPlacementBudget budget;
  budget.left = 7;
  tPlacement p = Placing(0, 1);  // 20 items
  p.budget = &budget;
  tSceneData scene;
  EXPECT_EQ(PlaceAlongBothPaths(scene, &m.model, path, path, p), 7u);
  EXPECT_TRUE(budget.refused);
  EXPECT_EQ(budget.left, 0u);
  LogLines log;
  budget.Report("Street Items");
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0], "Street Items: placements stopped at the cap of " +
                              std::to_string(kMaxStreetPlacements) + " per run.");
}

// ---- the Street Items operator ----------------------------------------------------------------

// One street from (0, 0) to (len, 0) with the given curb height, on flat ground.
struct OneStreet {
  tCityOpResult city;
  tStreetEdge* edge;
  explicit OneStreet(tF32 len = 200) {
    auto g = NewStreets();
    edge = Lay(*g, Node(*g, 0, 0), Node(*g, len, 0));
    g->BuildGeometry();
    city.generator = g.release();
  }
  tF32 SideLength(bool b) const {
    tPath p;
    const tArray<tStreetVertex*>& side = b ? edge->sideBVertices : edge->sideAVertices;
    BuildStreetSidePath(p, side, 0, 0, side.count);
    return p.GetEndTime();
  }
};

struct Items {
  Model trafficLight, lamp, mailbox, bench;
  tIOpResult* slot = nullptr;
  ~Items() { delete slot; }
  tModelOpResult* Run(tCityOpResult* city, tF32 scale = 1, tF32 lampDistance = 4,
                      tF32 mailboxDistance = 9, tF32 benchDistance = 9, bool all = true) {
    tModelStreetItemsOp_Exec(&slot, scale, lampDistance, mailboxDistance, 0.5f, benchDistance, 0.5f,
                             all ? &trafficLight.model : nullptr, &lamp.model,
                             all ? &mailbox.model : nullptr, all ? &bench.model : nullptr, city);
    return static_cast<tModelOpResult*>(slot);
  }
  tU32 Count(const tSceneData& s, const Model& m) const {
    tU32 n = 0;
    for (const tSceneData::Entry& e : s.entries) n += e.child == &m.model;
    return n;
  }
};

TEST(StreetItemsOp, RowsAlongBothSides) {
  OneStreet street;
  Items items;
  tModelOpResult* r = items.Run(&street.city);
  const tF32 la = street.SideLength(false), lb = street.SideLength(true);
  ASSERT_GT(la, 100);
  auto rowCount = [](tF32 len, tF32 d) { return tU32(std::ceil((len - 2 * d) / d)); };
  EXPECT_EQ(items.Count(*r, items.lamp), rowCount(la, 4) + rowCount(lb, 4));
  EXPECT_EQ(items.Count(*r, items.mailbox), rowCount(la, 9) + rowCount(lb, 9));
  EXPECT_EQ(items.Count(*r, items.bench), rowCount(la, 9) + rowCount(lb, 9));
  EXPECT_EQ(items.Count(*r, items.trafficLight), 2u);  // one per side

  // Rows in order: lamps (A, then B), mailboxes, benches (B, then A), traffic lights (B, A).
  const tF32 curb = street.city.generator->curbHeight;
  const tStreetVertex* a0 = street.edge->sideAVertices[0];
  const tStreetVertex* aLast = street.edge->sideAVertices[street.edge->sideAVertices.count - 1];
  const tStreetVertex* b0 = street.edge->sideBVertices[0];
  const tSceneData::Entry* first = &r->entries[0];
  // The first lamp stands 4 along side A, a tenth of the way to the outer edge, on the curb.
  EXPECT_NEAR(first->transform.m[12], a0->inner.x + 4, 1e-3);
  EXPECT_NEAR(first->transform.m[13], a0->inner.y + curb, 1e-5);
  const tF32 laneA = a0->inner.z + 0.1f * (a0->outer.z - a0->inner.z);
  EXPECT_NEAR(first->transform.m[14], laneA, 1e-3);
  // Side B counts from the other end: its traffic light stands at B's first vertex, A's at
  // A's last.
  const tU32 n = r->entries.count;
  EXPECT_NEAR(r->entries[n - 2].transform.m[12], b0->inner.x + 0.1f * (b0->outer.x - b0->inner.x),
              1e-3);
  EXPECT_NEAR(r->entries[n - 1].transform.m[12],
              aLast->inner.x + 0.1f * (aLast->outer.x - aLast->inner.x), 1e-3);
  // The first lamp of side B stands 4 from B's far end.
  const tU32 lampsA = rowCount(la, 4);
  EXPECT_GT(r->entries[lampsA].transform.m[12], r->entries[lampsA + 1].transform.m[12]);
  // Upright lamps and traffic lights: y stays up.
  ExpectNear3(Row(*r, 0, 1), tVector3(0, 1, 0));
  ExpectNear3(Row(*r, n - 1, 1), tVector3(0, 1, 0));
}

TEST(StreetItemsOp, BenchesFollowTheSlopeLampsStayUpright) {
  OneStreet street;
  // A slope of 0.5 along the street.
  for (tStreetVertex* v : street.edge->sideAVertices) v->inner.y = v->outer.y = v->inner.x * 0.5f;
  for (tStreetVertex* v : street.edge->sideBVertices) v->inner.y = v->outer.y = v->inner.x * 0.5f;
  Items items;
  tModelOpResult* r = items.Run(&street.city);
  bool sawBench = false, sawLamp = false;
  for (tU32 i = 0; i < r->entries.count; i++) {
    const tSceneData::Entry& e = r->entries[i];
    const tVector3 up = Row(*r, i, 1);
    if (e.child == &items.lamp.model || e.child == &items.trafficLight.model) {
      ExpectNear3(up, tVector3(0, 1, 0));
      sawLamp = true;
    } else if (e.child == &items.bench.model) {
      EXPECT_LT(up.y, 0.95f);  // tilted with the slope of 0.5
      EXPECT_NEAR(up.Length(), 1, 1e-5);
      sawBench = true;
    }
  }
  EXPECT_TRUE(sawBench);
  EXPECT_TRUE(sawLamp);
}

TEST(StreetItemsOp, StreetsWithoutSectionsGetNothing) {
  auto g = NewStreets();
  tStreetEdge* e = Lay(*g, Node(*g, 0, 0), Node(*g, 200, 0));
  e->state = tStreetEdgeState::Deferred;
  g->BuildGeometry();
  ASSERT_EQ(e->sideAVertices.count, 0u);
  tCityOpResult city;
  city.generator = g.release();
  Items items;
  EXPECT_EQ(items.Run(&city)->entries.count, 0u);
  // No network, no input: an empty scene.
  tCityOpResult empty;
  EXPECT_EQ(items.Run(&empty)->entries.count, 0u);
  EXPECT_EQ(items.Run(nullptr)->entries.count, 0u);
}

TEST(StreetItemsOp, ParametersAtTheEndsOfTheirRanges) {
  OneStreet street(400);
  Items items;
  const struct {
    tF32 scale, distance;
    bool capped;
  } cases[] = {{0, 0.1f, false}, {3.4e38f, 3.4e38f, false}, {1, 1e-4f, true}, {1, 1e-44f, false}};
  for (const auto& c : cases) {
    LogLines log;
    tModelOpResult* r = items.Run(&street.city, c.scale, c.distance, c.distance, c.distance, false);
    tU32 lines = 0;
    for (const std::string& l : log.lines)
      lines += l.find("placements stopped") != std::string::npos;
    EXPECT_EQ(lines, c.capped ? 1u : 0u) << c.distance;
    if (c.capped) {
      EXPECT_EQ(r->entries.count, kMaxStreetPlacements);
    }
  }
  // Negative distances (out of range, as a project file may hold) place nothing; the traffic
  // lights still stand one per side.
  tModelStreetItemsOp_Exec(&items.slot, 1, -1, -1, 0.5f, -1, 0.5f, &items.trafficLight.model,
                           &items.lamp.model, &items.mailbox.model, &items.bench.model,
                           &street.city);
  EXPECT_EQ(static_cast<tModelOpResult*>(items.slot)->entries.count, 2u);
  // The same run again places the same items.
  tModelOpResult* r = items.Run(&street.city);
  const tU32 n = r->entries.count;
  EXPECT_EQ(items.Run(&street.city)->entries.count, n);
}

}  // namespace
