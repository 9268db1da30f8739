// The straight skeleton against CGAL's interior straight skeleton on random convex polygons and
// on star-shaped outlines in general position: the same node positions and times.
#include <gtest/gtest.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/create_straight_skeleton_2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "modules/city/skeleton/skeleton.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;

struct Point3 {
  double x, y, t;
};

// Distinct (within tol) points, keeping the first of each.
std::vector<Point3> Distinct(const std::vector<Point3>& in, double tol) {
  std::vector<Point3> out;
  for (const Point3& p : in) {
    bool seen = false;
    for (const Point3& q : out)
      seen = seen || (std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol);
    if (!seen) out.push_back(p);
  }
  return out;
}

TEST(SkeletonAgainstCgal, RandomConvexPolygonsHaveTheSameNodes) {
  tSetLogHandler([](const char*, void*) {}, nullptr);
  tRandom random(17);
  for (int run = 0; run < 200; run++) {
    const tU32 n = 5 + random.Next() % 56;
    std::vector<double> angles;
    for (tU32 i = 0; i < n; i++) angles.push_back(random.NextFloat(0, 6.2831853f));
    std::sort(angles.begin(), angles.end());
    const double rx = random.NextFloat(5, 50), ry = random.NextFloat(5, 50);
    tStraightSkeleton* k = tStraightSkeleton::Create();
    tArray<tVector2d> points;
    for (double a : angles) points.Append(tVector2d(rx * std::cos(a), ry * std::sin(a)));
    k->Init(points, tArray<tF64>());
    const tI32 r = k->Run();
    ASSERT_EQ(r, 2) << run;
    // CGAL on the outline as kept.
    CGAL::Polygon_2<K> poly;
    for (const tSkelVertex* v : k->outline.vertices)
      poly.push_back(K::Point_2(v->position->x, v->position->y));
    auto ss = CGAL::create_interior_straight_skeleton_2(poly.vertices_begin(), poly.vertices_end());
    ASSERT_TRUE(ss) << run;
    const double scale = std::max(rx, ry), tol = 1e-6 * scale;
    std::vector<Point3> theirs, ours;
    for (auto v = ss->vertices_begin(); v != ss->vertices_end(); ++v)
      if (v->is_skeleton()) theirs.push_back({v->point().x(), v->point().y(), v->time()});
    for (const tSkelNode* node : k->nodes)
      ours.push_back({node->position.x, node->position.y, node->time});
    theirs = Distinct(theirs, tol);
    ours = Distinct(ours, tol);
    EXPECT_EQ(ours.size(), theirs.size()) << run << " n=" << k->outline.vertices.size();
    for (const Point3& p : theirs) {
      bool matched = false;
      for (const Point3& q : ours)
        matched = matched || (std::fabs(p.x - q.x) <= tol && std::fabs(p.y - q.y) <= tol &&
                              std::fabs(p.t - q.t) <= tol);
      EXPECT_TRUE(matched) << run << ": " << p.x << ", " << p.y << " at " << p.t;
    }
    k->Destroy();
  }
  tSetLogHandler(nullptr, nullptr);
}

// In general position (no two events at one moment) the skeleton is unique: one node per event,
// n - 2 of them for n corners, each of CGAL's matched by one of ours at the same place and time.
TEST(SkeletonAgainstCgal, StarOutlinesInGeneralPositionHaveTheSameNodes) {
  tSetLogHandler([](const char*, void*) {}, nullptr);
  tRandom random(9);
  for (int run = 0; run < 200; run++) {
    const tU32 n = 4 + random.Next() % 37;
    tArray<tVector2d> points;
    for (tU32 i = 0; i < n; i++) {
      const double a = 6.283185307179586 * i / n, r = random.NextFloat(10, 40);
      // A small offset of each corner breaks the symmetries of regular angles.
      points.Append(tVector2d(r * std::cos(a) + random.NextFloat(-0.004f, 0.004f),
                              r * std::sin(a) + random.NextFloat(-0.004f, 0.004f)));
    }
    tStraightSkeleton* k = tStraightSkeleton::Create();
    k->Init(points, tArray<tF64>());
    EXPECT_EQ(k->Run(), 2) << run;
    CGAL::Polygon_2<K> poly;
    for (const tSkelVertex* v : k->outline.vertices)
      poly.push_back(K::Point_2(v->position->x, v->position->y));
    auto ss = CGAL::create_interior_straight_skeleton_2(poly.vertices_begin(), poly.vertices_end());
    ASSERT_TRUE(ss) << run;
    const double tol = 40e-6;
    std::vector<Point3> theirs;
    for (auto v = ss->vertices_begin(); v != ss->vertices_end(); ++v)
      if (v->is_skeleton()) theirs.push_back({v->point().x(), v->point().y(), v->time()});
    EXPECT_EQ(k->nodes.size(), theirs.size()) << run << " n=" << n;
    std::vector<bool> used(k->nodes.size(), false);
    for (const Point3& p : theirs) {
      bool matched = false;
      for (size_t i = 0; i < k->nodes.size() && !matched; i++) {
        const tSkelNode* q = k->nodes[i];
        matched = !used[i] && std::fabs(p.x - q->position.x) <= tol &&
                  std::fabs(p.y - q->position.y) <= tol && std::fabs(p.t - q->time) <= tol;
        used[i] = used[i] || matched;
      }
      EXPECT_TRUE(matched) << run << ": " << p.x << ", " << p.y << " at " << p.t;
    }
    k->Destroy();
  }
  tSetLogHandler(nullptr, nullptr);
}

}  // namespace
