// Polygon triangulator: squares, holes, crossings and long contours through the tessellator,
// contours of more than 255 points, broken contours, and the triangles into an edit mesh.

#include "engine/polygontriangulator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/editmesh.hpp"

namespace {

typedef std::vector<tVector3> Points;

Points Square(float x0, float y0, float size) {
  return {tVector3(x0, y0, 0), tVector3(x0 + size, y0, 0), tVector3(x0 + size, y0 + size, 0),
          tVector3(x0, y0 + size, 0)};
}

// count points on a circle of the radius, counter-clockwise.
Points Circle(tU32 count, float radius) {
  Points p;
  for (tU32 i = 0; i < count; ++i) {
    const double a = 2 * 3.14159265358979 * i / count;
    p.push_back(tVector3(float(radius * std::cos(a)), float(radius * std::sin(a)), 0));
  }
  return p;
}

double PolygonArea(const Points& p) {
  double twice = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const tVector3 &a = p[i], &b = p[(i + 1) % p.size()];
    twice += double(a.x) * b.y - double(b.x) * a.y;
  }
  return std::fabs(twice) / 2;
}

double TriangleArea(const tPolygonTriangulator& t, tU32 i) {
  const tVector3 &a = t.points[t.triangleIndices[i]], &b = t.points[t.triangleIndices[i + 1]],
                 &c = t.points[t.triangleIndices[i + 2]];
  return std::fabs((double(b.x) - a.x) * (double(c.y) - a.y) -
                   (double(c.x) - a.x) * (double(b.y) - a.y)) /
         2;
}

// Whole triples over existing points; their summed area.
double CheckedArea(const tPolygonTriangulator& t) {
  EXPECT_EQ(t.triangleIndices.count % 3, 0u);
  double area = 0;
  for (tU32 i = 0; i + 3 <= t.triangleIndices.count; i += 3) {
    for (tU32 k = 0; k < 3; ++k) EXPECT_LT(t.triangleIndices[i + k], t.points.count);
    area += TriangleArea(t, i);
  }
  return area;
}

// Every third point of a 7-point circle: each edge crosses four others.
Points Star7() {
  const Points circle = Circle(7, 3);
  Points star;
  for (tU32 i = 0; i < 7; ++i) star.push_back(circle[(i * 3) % 7]);
  return star;
}

void Add(tPolygonTriangulator& t, const Points& p) { t.AddContour(p.data(), tU32(p.size())); }

TEST(PolygonTriangulator, SquareGivesTwoTrianglesOverItsPoints) {
  tPolygonTriangulator t;
  Add(t, Square(0, 0, 1));
  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.firstError, 0u);
  ASSERT_EQ(t.triangleIndices.count, 6u);
  EXPECT_EQ(t.points.count, 4u);
  EXPECT_NEAR(CheckedArea(t), 1.0, 1e-6);
}

TEST(PolygonTriangulator, InnerSquareIsAHoleAndTheRingIsFilled) {
  tPolygonTriangulator t;
  Add(t, Square(0, 0, 4));
  Add(t, Square(1, 1, 2));
  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.triangleIndices.count, 8u * 3);  // 8 points, one hole: 8 triangles
  EXPECT_NEAR(CheckedArea(t), 16.0 - 4.0, 1e-5);
  for (tU32 i = 0; i < t.triangleIndices.count; i += 3) {
    tVector3 c;
    for (tU32 k = 0; k < 3; ++k) c += t.points[t.triangleIndices[i + k]];
    c *= 1.0f / 3;
    EXPECT_FALSE(c.x > 1 && c.x < 3 && c.y > 1 && c.y < 3) << "triangle in the hole";
  }
}

TEST(PolygonTriangulator, CrossingContourUsesTheCrossingPoint) {
  // A bow tie: the edges 0-1 and 2-3 cross at (1, 1).
  tPolygonTriangulator t;
  Add(t, {tVector3(0, 0, 0), tVector3(2, 2, 0), tVector3(2, 0, 0), tVector3(0, 2, 0)});
  EXPECT_TRUE(t.Triangulate());
  ASSERT_EQ(t.points.count, 5u);
  EXPECT_NEAR(t.points[4].x, 1.0f, 1e-5f);
  EXPECT_NEAR(t.points[4].y, 1.0f, 1e-5f);
  EXPECT_EQ(t.triangleIndices.count, 6u);
  for (tU32 i = 0; i < t.triangleIndices.count; i += 3)
    EXPECT_TRUE(t.triangleIndices[i] == 4 || t.triangleIndices[i + 1] == 4 ||
                t.triangleIndices[i + 2] == 4);
  EXPECT_NEAR(CheckedArea(t), 2.0, 1e-5);

  // A second run starts from the contours again instead of piling up crossings.
  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.points.count, 5u);
  EXPECT_EQ(t.triangleIndices.count, 6u);
}

TEST(PolygonTriangulator, NoContoursGiveNoTriangles) {
  tPolygonTriangulator t;
  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.triangleIndices.count, 0u);
  Add(t, Square(0, 0, 1));
  t.Triangulate();
  t.Clear();
  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.triangleIndices.count, 0u);
  EXPECT_EQ(t.points.count, 0u);
}

// Contours longer than 255 points keep every point and their place: the vector-graphics
// import passes thousands per outline.
TEST(PolygonTriangulator, LongContoursKeepTheirCountAndStart) {
  tPolygonTriangulator t;
  const Points outer = Circle(2000, 10), inner = Circle(300, 4);
  Add(t, outer);
  Add(t, inner);
  ASSERT_EQ(t.contours.count, 2u);
  EXPECT_EQ(t.contours[0].first, 0u);
  EXPECT_EQ(t.contours[0].count, 2000u);
  EXPECT_EQ(t.contours[1].first, 2000u);
  EXPECT_EQ(t.contours[1].count, 300u);
  ASSERT_EQ(t.points.count, 2300u);
  EXPECT_EQ(t.points[2000].x, inner[0].x);
  EXPECT_EQ(t.points[2299].y, inner[299].y);

  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.triangleIndices.count, 2300u * 3);  // n points and one hole: n triangles
  EXPECT_NEAR(CheckedArea(t), PolygonArea(outer) - PolygonArea(inner), 1e-2);
}

TEST(PolygonTriangulator, TwoThousandPointContourTriangulates) {
  // A star: every other point inwards, so the contour is far from convex.
  Points star = Circle(2000, 10);
  for (size_t i = 1; i < star.size(); i += 2) star[i] *= 0.5f;
  tPolygonTriangulator t;
  Add(t, star);
  EXPECT_TRUE(t.Triangulate());
  EXPECT_EQ(t.triangleIndices.count, 1998u * 3);
  EXPECT_NEAR(CheckedArea(t), PolygonArea(star), 1e-2);
}

// Broken contours from files: whatever comes back is whole triangles over known points, and
// the expected area when the contour still encloses one.
TEST(PolygonTriangulator, BrokenContoursNeverCrash) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<Points> contours;
    bool succeeds;
    double area;  // < 0: any
  };
  const Case kCases[] = {
      {"empty contour", {{}}, true, 0},
      {"one point", {{tVector3(1, 1, 0)}}, true, 0},
      {"two points", {{tVector3(0, 0, 0), tVector3(1, 1, 0)}}, true, 0},
      {"all points the same", {Points(5, tVector3(2, 3, 0))}, true, 0},
      {"repeated corners",
       {{tVector3(0, 0, 0), tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 1, 0),
         tVector3(1, 1, 0), tVector3(0, 1, 0), tVector3(0, 0, 0)}},
       true,
       1},
      {"collinear points", {{tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(2, 0, 0)}}, true, 0},
      {"contour crossing itself many times", {Star7()}, true, -1},
      {"two overlapping squares", {Square(0, 0, 2), Square(1, 1, 2)}, true, 6},
      {"square with a NaN corner",
       {{tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, 1, 0), tVector3(nan, 0.5f, 0),
         tVector3(0, 1, 0)}},
       false,
       1},
      {"all NaN", {Points(4, tVector3(nan, nan, nan))}, false, 0},
      {"infinite point", {{tVector3(0, 0, 0), tVector3(inf, 0, 0), tVector3(0, 1, 0)}}, false, 0},
      {"huge coordinates", {Square(-1e30f, -1e30f, 2e30f)}, true, -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    tPolygonTriangulator t;
    for (const Points& p : c.contours) Add(t, p);
    EXPECT_EQ(t.Triangulate(), c.succeeds);
    EXPECT_EQ(t.firstError != 0, !c.succeeds);
    const double area = CheckedArea(t);
    if (c.area >= 0) {
      EXPECT_NEAR(area, c.area, 1e-5);
    }
  }
}

// Winding number of a closed contour around (x, y).
int Winding(const Points& p, double x, double y) {
  int w = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const tVector3 &a = p[i], &b = p[(i + 1) % p.size()];
    const double side = (double(b.x) - a.x) * (y - a.y) - (x - a.x) * (double(b.y) - a.y);
    if (a.y <= y && b.y > y && side > 0) ++w;
    if (a.y > y && b.y <= y && side < 0) --w;
  }
  return w;
}

bool Covered(const tPolygonTriangulator& t, double x, double y) {
  for (tU32 i = 0; i + 3 <= t.triangleIndices.count; i += 3) {
    int positive = 0, negative = 0;
    for (tU32 k = 0; k < 3; ++k) {
      const tVector3 &a = t.points[t.triangleIndices[i + k]],
                     &b = t.points[t.triangleIndices[i + (k + 1) % 3]];
      const double side = (double(b.x) - a.x) * (y - a.y) - (x - a.x) * (double(b.y) - a.y);
      positive += side > 0, negative += side < 0;
    }
    if (!positive || !negative) return true;
  }
  return false;
}

// The odd winding rule over a star whose regions are wound 1, 2 and 3 times: a sample is
// covered exactly when its winding number is odd.
TEST(PolygonTriangulator, StarPolygonFillsTheOddlyWoundRegions) {
  const Points star = Star7();
  tPolygonTriangulator t;
  Add(t, star);
  EXPECT_TRUE(t.Triangulate());
  EXPECT_GT(t.points.count, 7u);  // the crossings
  int windings[4] = {};
  for (double y = -3.1; y < 3.1; y += 0.0731)
    for (double x = -3.1; x < 3.1; x += 0.0697) {
      const int w = std::abs(Winding(star, x, y));
      ASSERT_LE(w, 3);
      ++windings[w];
      EXPECT_EQ(Covered(t, x, y), (w & 1) != 0) << x << ", " << y << " wound " << w;
    }
  EXPECT_GT(windings[2], 0);
  EXPECT_GT(windings[3], 0);
}

TEST(PolygonTriangulator, TrianglesBecomeEditMeshFaces) {
  tPolygonTriangulator t;
  Add(t, Square(0, 0, 4));
  Add(t, Square(1, 1, 2));
  ASSERT_TRUE(t.Triangulate());
  tEditMesh mesh;
  mesh.AddVertex(tVector3(9, 9, 9), tVector3(0, 1, 0), tVector2(0, 0), tColor());
  EXPECT_EQ(t.AddToMesh(mesh, nullptr), 0u);
  EXPECT_EQ(mesh.positions.count, 1u + 8);
  ASSERT_EQ(mesh.faces.count, 8u);
  for (tU32 f = 0; f < mesh.faces.count; ++f) {
    EXPECT_EQ(mesh.faces[f].cornerCount, 3u);
    EXPECT_TRUE(mesh.IsFaceUsable(mesh.faces[f]));
    for (tU32 k = 0; k < 3; ++k)
      EXPECT_EQ(mesh.faces[f].wedges[k], 1 + t.triangleIndices[f * 3 + k]);
  }
  const tVector3 n = mesh.normals[mesh.wedges[1].normal];
  EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-6f);
  EXPECT_NEAR(mesh.GetSurfaceArea(), 12.0f, 1e-4f);
}

}  // namespace
