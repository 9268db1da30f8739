/*
 * Runs the straight skeleton on outlines and checks its nodes, faces and roof triangles. A run
 * goes through Init, an optional maximum time and Run, which gives 2 for a finished skeleton and 1
 * for one that failed. After a 2, BuildGraph, ExtractFaces and BuildRoofTriangles follow in that
 * order. Squares are checked against values worked out by hand; random polygons are checked by
 * comparing the sum of the face areas with the area of the outline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/city/skeleton/skeleton.hpp"
#include "system/random.hpp"
#include "tests/modules/city/grammar_fixture.hpp"

namespace {

// Pairs Create with Destroy, also when an ASSERT leaves the test early. A copy would destroy the
// same skeleton twice.
struct Skeleton {
  tStraightSkeleton* s = tStraightSkeleton::Create();
  ~Skeleton() { s->Destroy(); }
  tStraightSkeleton* operator->() { return s; }
};

// The maximum time is set between Init and Run, and 0 means no limit. The local LogLines takes
// over the log handler and clears it at the end, so a LogLines held by the caller receives nothing
// from this call or after it.
tI32 RunOn(Skeleton& k, std::vector<std::pair<double, double>> pts, double maxTime = 0) {
  tArray<tVector2d> points;
  for (const auto& p : pts) points.Append(tVector2d(p.first, p.second));
  LogLines quiet;  // the event lines
  k->Init(points, tArray<tF64>());
  k->maximumTime = maxTime;
  return k->Run();
}

const std::vector<std::pair<double, double>> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};

// The area of the outline as kept (points closer than 0.001 to the previous one are dropped).
double OutlineArea(Skeleton& k) {
  // The shoelace sum, positive for counter-clockwise outlines: kSquare gives 0.5 * (0 + 4 + 4 + 0)
  // = 4.
  double area = 0;
  const std::vector<tSkelVertex*>& o = k->outline.vertices;
  for (size_t i = 0; i < o.size(); i++) {
    const tVector2d a = *o[i]->position, b = *o[(i + 1) % o.size()]->position;
    area += a.x * b.y - b.x * a.y;
  }
  return 0.5 * area;
}

// Looks up the far end by position, because the outline corners are reached through arcs and are
// not in the list of nodes.
bool HasArcTo(const tSkelNode* n, double x, double y) {
  for (const tSkelNode* a : n->arcs)
    if (std::fabs(a->position.x - x) < 1e-9 && std::fabs(a->position.y - y) < 1e-9) return true;
  return false;
}

TEST(Skeleton, ASquareMeetsAtItsCentre) {
  Skeleton k;
  // The sides move inwards at speed 1 and are 1 away from the centre, so all four corners meet
  // there at time 1. They must give one shared node, not several at the same place.
  ASSERT_EQ(RunOn(k, kSquare), 2);
  ASSERT_EQ(k->nodes.size(), 1u);
  const tSkelNode* c = k->nodes[0];
  EXPECT_NEAR(c->position.x, 1, 1e-9);
  EXPECT_NEAR(c->position.y, 1, 1e-9);
  EXPECT_NEAR(c->time, 1, 1e-9);
  ASSERT_EQ(c->arcs.size(), 4u);
  for (const auto& p : kSquare) EXPECT_TRUE(HasArcTo(c, p.first, p.second)) << p.first << p.second;
  for (const tSkelNode* a : c->arcs) EXPECT_EQ(a->time, 0);
}

TEST(Skeleton, AMaximumTimeStopsAtTheInsetSquare) {
  Skeleton k;
  LogLines log;
  // At time 0.5 the square has shrunk to a side of 1, with corners at 0.5 and 1.5. The nodes come
  // in the order of the outline corners, which the loop relies on.
  ASSERT_EQ(RunOn(k, kSquare, 0.5), 2);
  ASSERT_EQ(k->nodes.size(), 4u);
  for (size_t i = 0; i < 4; i++) {
    const tSkelNode* n = k->nodes[i];
    EXPECT_NEAR(n->time, 0.5, 1e-12);
    const double cx = kSquare[i].first, cy = kSquare[i].second;
    EXPECT_NEAR(n->position.x, cx == 0 ? 0.5 : 1.5, 1e-9);
    EXPECT_NEAR(n->position.y, cy == 0 ? 0.5 : 1.5, 1e-9);
    EXPECT_TRUE(HasArcTo(n, cx, cy));
    // Linked to the node of the neighbouring corner.
    const tSkelNode* prev = k->nodes[(i + 3) % 4];
    EXPECT_TRUE(std::find(n->arcs.begin(), n->arcs.end(), prev) != n->arcs.end());
  }
  // A further step after the end changes nothing in the result.
  EXPECT_EQ(k->Step(), 2);
}

TEST(Skeleton, FacesMergeAndRoofs) {
  // The square gives four triangles of area 2 * 1 / 2 = 1. A minimum of 1.5 merges them into two
  // pairs of 2. A minimum of 10 cannot be met, so merging ends with one face of 4.
  const struct {
    double minimum;
    std::vector<double> areas;
  } cases[] = {{0, {1, 1, 1, 1}}, {1.5, {2, 2}}, {-1, {1, 1, 1, 1}}, {10, {4}}};
  for (const auto& c : cases) {
    Skeleton k;
    ASSERT_EQ(RunOn(k, kSquare), 2);
    k->BuildGraph();
    k->ExtractFaces(c.minimum);
    std::vector<double> areas;
    for (const tSkelFace* f : k->faces) areas.push_back(f->area);
    ASSERT_EQ(areas.size(), c.areas.size()) << c.minimum;
    for (size_t i = 0; i < areas.size(); i++) EXPECT_NEAR(areas[i], c.areas[i], 1e-9);
    if (c.minimum != 0) continue;
    for (const tSkelFace* f : k->faces) {
      ASSERT_EQ(f->corners.size(), 3u);
      // Two faces beside it; none across its outline edge.
      tU32 beside = 0;
      // The neighbour across an outline edge is null, so code that follows neighbours has to check
      // for it.
      for (const tSkelFace* n : f->neighbours) beside += n != nullptr;
      EXPECT_EQ(beside, 2u);
    }
    k->BuildRoofTriangles();
    for (const tSkelFace* f : k->faces) {
      ASSERT_EQ(f->roofTriangles.count, 3u);
      for (const tSkelRoofCorner& r : f->roofTriangles) {
        const bool centre = std::fabs(r.x - 1) < 1e-6f && std::fabs(r.y - 1) < 1e-6f;
        // The roof height equals the time at which the skeleton reached the point: 1 at the
        // centre, 0 on the outline.
        EXPECT_FLOAT_EQ(r.height, centre ? 1.0f : 0.0f);
      }
    }
  }
}

TEST(Skeleton, OutlinesItCannotTriangulateFail) {
  const std::vector<std::vector<std::pair<double, double>>> bad = {
      {{0, 0}, {0, 2}, {2, 2}, {2, 0}},  // clockwise
      {{0, 0}, {2, 0}},                  // two points
      {{0, 0}, {1, 0}, {2, 0}, {3, 0}},  // collinear
      {},
  };
  for (const auto& o : bad) {
    Skeleton k;
    EXPECT_EQ(RunOn(k, o), 1);
  }
}

TEST(Skeleton, CloseAndClosingPoints) {
  Skeleton k;
  tArray<tVector2d> points;
  // The second point is 0.0005 from the one before it, under the limit of 0.001. The last point is
  // compared with (0,2), not with the first point, so it is 2 away and is kept: 6 - 1 = 5.
  const double p[6][2] = {{0, 0}, {0.0005, 0}, {2, 0}, {2, 2}, {0, 2}, {0, 0}};
  for (auto& q : p) points.Append(tVector2d(q[0], q[1]));
  LogLines quiet;
  k->Init(points, tArray<tF64>());
  // The near point goes; the closing copy of the first stays.
  EXPECT_EQ(k->outline.vertices.size(), 5u);
}

TEST(Skeleton, BadOutlinesEndWithinTheStepLimit) {
  const struct {
    std::vector<std::pair<double, double>> outline;
    double maxTime, minimumArea;
  } cases[] = {
      {{{0, 0}, {2, 2}, {2, 0}, {0, 2}}, 0, 0.5},    // bow-tie
      {{{0, 0}, {NAN, 0}, {2, 2}, {0, 2}}, 0, 0.5},  // not a number
      {{{0, 0}, {1e300, 0}, {1e300, 1e300}, {0, 1e300}}, 0, 0.5},
      {{{0, 0}, {4, 0}, {4, 4}, {2, 1}, {0, 4}}, 0, 0.5},  // reflex
      {{{0, 0}, {3, 0}, {3, 0}, {3, 3}, {0, 3}}, 0, 0.5},  // repeated point
      // Folds back on itself: a merged face was still named by a face outside the merged run.
      {{{0, 0}, {0, 24.5}, {0, -0.25}, {-0.25, -0.25}, {-0.25, 0}, {-6144, -6144}, {2560, 0}},
       1.875,
       63.25},
      // Flips that trade one diagonal for another at one moment, forever.
      {{{0, 0}, {30, 30}, {20, 30}, {-20, 502}, {10, 2378}, {10, 30}, {0, 30}}, 0, 2},
  };
  for (const auto& c : cases) {
    Skeleton k;
    const tI32 r = RunOn(k, c.outline, c.maxTime);
    // Either result will do; what counts is that the run ends. The later stages are tried on
    // finished skeletons only.
    EXPECT_TRUE(r == 1 || r == 2) << r;
    if (r != 2) continue;
    k->BuildGraph();
    k->ExtractFaces(c.minimumArea);
    for (const tSkelFace* f : k->faces)
      for (const tSkelFace* n : f->neighbours)
        EXPECT_TRUE(!n || std::find(k->faces.begin(), k->faces.end(), n) != k->faces.end())
            << "a face names one that was merged away";
    k->BuildRoofTriangles();
  }
}

TEST(Skeleton, ConvexPolygonsFinishAndTheirFacesCoverThem) {
  tRandom random(11);
  tU32 finished = 0;
  for (int run = 0; run < 200; run++) {
    const tU32 n = 5 + random.Next() % 56;
    std::vector<double> angles;
    for (tU32 i = 0; i < n; i++) angles.push_back(random.NextFloat(0, 6.2831853f));
    // Sorted angles on an ellipse give a convex, counter-clockwise outline. Points that fall close
    // together are dropped by Init, so the faces are compared with the area of the kept outline.
    std::sort(angles.begin(), angles.end());
    std::vector<std::pair<double, double>> pts;
    const double rx = random.NextFloat(5, 50), ry = random.NextFloat(5, 50);
    for (double a : angles) pts.emplace_back(rx * std::cos(a), ry * std::sin(a));
    Skeleton k;
    const tI32 r = RunOn(k, pts);
    const double area = OutlineArea(k);
    EXPECT_EQ(r, 2) << run << " n=" << n;
    if (r != 2) continue;
    finished++;
    k->BuildGraph();
    k->ExtractFaces(0);
    double faces = 0;
    for (const tSkelFace* f : k->faces) faces += f->area;
    EXPECT_NEAR(faces, area, area * 1e-9) << run;
  }
  EXPECT_EQ(finished, 200u);
}

TEST(Skeleton, StarShapedPolygonsEndAndFinishedOnesAreCovered) {
  tRandom random(5);
  tU32 finished = 0;
  for (int run = 0; run < 200; run++) {
    const tU32 n = 5 + random.Next() % 40;
    std::vector<std::pair<double, double>> pts;
    for (tU32 i = 0; i < n; i++) {
      // Even angles with random radii give outlines with inward corners that do not cross
      // themselves. Unlike in the convex test, a result of 1 is accepted, and the number of
      // finished runs is printed but not checked.
      const double a = 6.283185307179586 * i / n, r = random.NextFloat(3, 30);
      pts.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    Skeleton k;
    const tI32 r = RunOn(k, pts);
    EXPECT_TRUE(r == 1 || r == 2) << run;
    if (r != 2) continue;
    finished++;
    const double area = OutlineArea(k);
    k->BuildGraph();
    k->ExtractFaces(0);
    double faces = 0;
    for (const tSkelFace* f : k->faces) faces += f->area;
    EXPECT_NEAR(faces, area, area * 1e-9) << run;
  }
  printf("star-shaped: %u of 200 finished\n", finished);
}

}  // namespace
