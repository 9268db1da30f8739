// The mesh operator "Text 3D": the front with its holes, the reversed back, the side walls and
// their twins, flat text, scale against depth, alignment of lines, the relief plate, the
// fallback face and bad parameters.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "opstacking/meshops.hpp"
#include "platform/text/text.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using tTestMeshes::Exec;
using tTestMeshes::Mesh;
using tTestMeshes::tSlot;

// Style values are bits that combine, so 3 asks for relief and bold together, while the alignments
// on the next line are plain numbers of which one applies.
constexpr tI32 kRelief = 1, kBold = 2, kItalic = 4, kUnderline = 8;
constexpr tI32 kLeft = 0, kRight = 1, kCenter = 2;

// The defaults describe a plain, left-aligned solid 0.25 deep, so a test names just the arguments
// it varies. Passing a null text is allowed.
tSlot Text3D(const char* text, tF32 size = 1, tF32 depth = 0.25f, tI32 style = 0,
             tI32 align = kLeft, const char* font = "DejaVu Sans") {
  return Exec([&](tIOpResult** r) {
    tMeshText3DOp_Exec(r, size, depth, style, align, font, text, nullptr);
  });
}

// A corner is two lookups away: the face holds wedge indices, and each wedge holds the index of
// its position. Indexing positions directly with a face's values would read the wrong points.
tVector3 Corner(const tEditMesh& m, const tEditMesh::Face& f, tU32 k) {
  return m.positions[m.wedges[f.wedges[k]].position].position;
}

// Signed area in the xy plane of the triangles whose corners all lie at z.
double FrontArea(const tEditMesh& m, tF32 z, tU32* count = nullptr) {
  // Half the cross product of two sides is positive for a counter-clockwise triangle seen from +z:
  // (0,0), (1,0), (0,1) gives +0.5. Front faces wind the other way, so their sum is negative and
  // callers negate it.
  double area = 0;
  tU32 n = 0;
  for (const tEditMesh::Face& f : m.faces) {
    // Quads are side walls and would not belong to a cap.
    if (f.cornerCount != 3) continue;
    const tVector3 a = Corner(m, f, 0), b = Corner(m, f, 1), c = Corner(m, f, 2);
    // The comparison is exact, so callers pass a depth whose half has an exact float value, such
    // as 0.125, or zero.
    if (a.z != z || b.z != z || c.z != z) continue;
    area += 0.5 * (double(b.x - a.x) * (c.y - a.y) - double(c.x - a.x) * (b.y - a.y));
    n++;
  }
  if (count) *count = n;
  return area;
}

// The outline contours of one character at the operator's cell height, in units.
tText::tPolylines Outline(unsigned char c, const char* family = "DejaVu Sans") {
  // Family, height and sizing must match what the operator uses, or the contour areas and point
  // counts could not be compared with the mesh.
  tText::tFontDesc d;
  d.family = family;
  d.height = 500;
  d.sizing = tText::tSizing::CellHeight;
  tText::tFont font;
  tText::tPolylines p;
  // If the font cannot be opened the contours stay empty, which the caller's check on the number
  // of contours then reports.
  if (font.Open(d)) font.OutlineChar(c, p);
  return p;
}

// Looks at positions and normals and gives true for an empty mesh, so a test that needs geometry
// has to check the counts as well.
bool AllFinite(const tEditMesh& m) {
  for (const tEditMesh::Position& p : m.positions)
    if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
        !std::isfinite(p.position.z))
      return false;
  for (const tVector3& n : m.normals)
    if (!std::isfinite(n.x) || !std::isfinite(n.y) || !std::isfinite(n.z)) return false;
  return true;
}

TEST(Text3DTable, EntryHoldsItsExec) { ExpectTableEntry<&tMeshText3DOp_Exec>("Mesh", "Text 3D"); }

TEST(Text3DTest, EmptyTextGivesAnEmptyMesh) {
  // The null needs the cast because both list elements must have the same type, const char*, for
  // the loop to deduce one.
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    tSlot r = Text3D(text);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Mesh(r)->positions.count, 0u);
    EXPECT_EQ(Mesh(r)->faces.count, 0u);
  }
}

TEST(Text3DTest, AnOIsARingWithAReversedBackAndSideWallsOnBothOutlines) {
  const tText::tPolylines o = Outline('O');
  ASSERT_EQ(o.ends.size(), 2u);
  // Scale from font units to mesh units at size 1: a height of 500 units becomes 1.25. Areas need
  // it squared.
  const double s = 0.0025;
  // The outer outline's area less the hole's, whichever comes first.
  const double outer = std::fmax(std::fabs(o.Area(0)), std::fabs(o.Area(1)));
  const double inner = std::fmin(std::fabs(o.Area(0)), std::fabs(o.Area(1)));
  EXPECT_LT(o.Area(0) * o.Area(1), 0) << "the hole runs the other way";
  const double ring = (outer - inner) * s * s;

  tSlot r = Text3D("O", 1, 0.25f);
  tMeshOpResult& m = *Mesh(r);
  tU32 front = 0, back = 0, quads = 0;
  const double frontArea = FrontArea(m, -0.125f, &front);
  const double backArea = FrontArea(m, 0.125f, &back);
  for (const tEditMesh::Face& f : m.faces) quads += f.cornerCount == 4;
  // Front triangles wind clockwise seen from +z (facing -z), the back the other way.
  EXPECT_NEAR(-frontArea, ring, ring * 1e-4);
  EXPECT_NEAR(backArea, ring, ring * 1e-4);
  EXPECT_GT(front, 0u);
  // Equal counts on both caps fit a back made from the front's triangles with the winding
  // reversed.
  EXPECT_EQ(back, front);
  EXPECT_EQ(quads, o.PointCount()) << "one quad per outline edge, outer and inner";
  // The three groups add up to the whole mesh, so no face lies at another depth or has another
  // number of corners.
  EXPECT_EQ(m.faces.count, front + back + quads);
  for (const tEditMesh::Face& f : m.faces) {
    if (f.cornerCount == 4) {
      // Walls run along z, so their normals have no z part.
      EXPECT_NEAR(f.normal.z, 0, 1e-4);
    } else {
      EXPECT_NEAR(std::fabs(f.normal.z), 1, 1e-4);
      // The cap at negative z must face -z and the one at positive z +z, so both point out of the
      // solid.
      EXPECT_EQ(f.normal.z < 0, Corner(m, f, 0).z < 0);
    }
  }
  // The solid is closed: every half-edge has a twin.
  m.UpdateEdges();
  // A negative twin marks a half-edge without a partner, which would be a gap or a crack between
  // cap and wall.
  tU32 open = 0;
  for (const tEditMesh::Edge& e : m.edges) open += e.twin < 0;
  EXPECT_EQ(open, 0u);
  // Without this, an edge list that was never built would pass the check for open edges.
  EXPECT_GT(m.edges.count, 0u);
  // Centred on its box.
  EXPECT_NEAR(m.boundingBox.centre.x, 0, 1e-6);
  EXPECT_NEAR(m.boundingBox.halfSize.z, 0.125f, 1e-6);
  EXPECT_TRUE(AllFinite(m));
}

TEST(Text3DTest, DepthZeroGivesTheFrontAloneAtZZero) {
  tSlot r = Text3D("O", 1, 0);
  const tMeshOpResult& m = *Mesh(r);
  tU32 front = 0;
  FrontArea(m, 0, &front);
  EXPECT_GT(front, 0u);
  // When the triangles at z = 0 account for all faces, there is neither a back nor a wall.
  EXPECT_EQ(front, m.faces.count);
  for (const tEditMesh::Position& p : m.positions) EXPECT_EQ(p.position.z, 0);
  // No side walls without depth, and NaN depth is none.
  tSlot nan = Text3D("O", 1, std::numeric_limits<tF32>::quiet_NaN());
  EXPECT_EQ(Mesh(nan)->faces.count, m.faces.count);
}

TEST(Text3DTest, SizeScalesXAndYButNotTheDepth) {
  tSlot one = Text3D("Ag", 1, 0.3f), two = Text3D("Ag", 2, 0.3f);
  const tMeshOpResult &a = *Mesh(one), &b = *Mesh(two);
  ASSERT_EQ(a.positions.count, b.positions.count);
  ASSERT_EQ(a.faces.count, b.faces.count);
  // Comparing by index works because the same text must yield its positions in the same order at
  // both sizes.
  for (tU32 i = 0; i < a.positions.count; i++) {
    const tVector3 p = a.positions[i].position, q = b.positions[i].position;
    EXPECT_FLOAT_EQ(q.x, 2 * p.x) << i;
    EXPECT_FLOAT_EQ(q.y, 2 * p.y) << i;
    EXPECT_FLOAT_EQ(q.z, p.z) << i;
  }
  // Half of the depth 0.3, although the size was doubled.
  EXPECT_FLOAT_EQ(b.boundingBox.halfSize.z, 0.15f);
}

TEST(Text3DTest, RightAlignedLinesEndTogetherAndCentredLinesShareAnAxis) {
  struct Line {
    // The extents start inverted, so the first position of a line replaces both ends.
    tF32 x0 = 1e30f, x1 = -1e30f;
  };
  auto lines = [](const tMeshOpResult& m, Line& upper, Line& lower) {
    for (const tEditMesh::Position& p : m.positions) {
      // The sign of y tells the lines apart, as the block of two lines is centred around y = 0.
      Line& l = p.position.y > 0 ? upper : lower;
      l.x0 = std::fmin(l.x0, p.position.x);
      l.x1 = std::fmax(l.x1, p.position.x);
    }
  };
  const tF32 unit = 0.0025f;
  {
    tSlot r = Text3D("AAA\nA", 1, 0, 0, kRight);
    Line upper, lower;
    lines(*Mesh(r), upper, lower);
    EXPECT_NEAR(upper.x1, lower.x1, 1e-5);
    // The upper line has three letters against one. The factor makes sure the two lines really
    // differ in width, since lines of equal width would end together under any alignment.
    EXPECT_GT(upper.x1 - upper.x0, 2.5f * (lower.x1 - lower.x0));
  }
  {
    tSlot r = Text3D("AAA\nA", 1, 0, 0, kCenter);
    Line upper, lower;
    lines(*Mesh(r), upper, lower);
    // Each sum is twice the middle of its line, so a tolerance of two font units lets the middles
    // differ by one, as halving an odd width in whole units may cause.
    EXPECT_NEAR(upper.x0 + upper.x1, lower.x0 + lower.x1, 2 * unit);
  }
  {
    tSlot r = Text3D("AAA\nA", 1, 0, 0, kLeft);
    Line upper, lower;
    lines(*Mesh(r), upper, lower);
    EXPECT_NEAR(upper.x0, lower.x0, 1e-5);
  }
}

TEST(Text3DTest, ReliefIsAPlateOverTheLineWithTheLettersAsHoles) {
  tText::tFontDesc d;
  d.family = "DejaVu Sans";
  d.height = 500;
  d.sizing = tText::tSizing::CellHeight;
  tText::tFont font;
  ASSERT_TRUE(font.Open(d));
  tText::tPolylines a;
  const int advance = font.OutlineChar('A', a);
  double letter = 0;
  // Areas are signed and the hole of the A runs against its outline, so the plain sum leaves the
  // ink alone.
  for (size_t c = 0; c < a.ends.size(); c++) letter += a.Area(c);
  const double s = 0.0025;
  // The plate is the advance times the cell height, with the ink cut out of it.
  const double plate = (double(advance) * font.CellHeight() - letter) * s * s;

  tSlot r = Text3D("A", 1, 0, kRelief);
  const tMeshOpResult& m = *Mesh(r);
  EXPECT_NEAR(-FrontArea(m, 0), plate, plate * 1e-4);
  // The plate spans the full advance, not just the width of the ink.
  EXPECT_NEAR(2 * m.boundingBox.halfSize.x, advance * s, 1e-4);
  EXPECT_NEAR(2 * m.boundingBox.halfSize.y, font.CellHeight() * s, 1e-4);
}

TEST(Text3DTest, StylesChangeTheOutlines) {
  tSlot plain = Text3D("Ab", 1, 0);
  const double area = FrontArea(*Mesh(plain), 0);
  for (tI32 style : {kBold, kUnderline}) {
    tSlot r = Text3D("Ab", 1, 0, style);
    // Both areas are negative, so "less than" means more ink: for a plain -0.40 the styled text
    // must fall below -0.42.
    EXPECT_LT(FrontArea(*Mesh(r), 0), area * 1.05) << style << ": more ink";
  }
  tSlot italic = Text3D("Ab", 1, 0, kItalic);
  // Slanting moves points without changing the area, so the number of positions is compared
  // instead. It differs when the italic has outlines of its own.
  EXPECT_NE(Mesh(italic)->positions.count, Mesh(plain)->positions.count);
}

TEST(Text3DTest, AnUnknownFamilyUsesTheFallbackAndLogsOnce) {
  // The capture has to exist before the first call, as that is the one expected to log. No other
  // test here uses this family name, so the single report cannot have been spent earlier.
  tLogCapture log;
  tSlot first = Text3D("Hi", 1, 0.1f, 0, kLeft, "NoSuchFamily");
  tSlot again = Text3D("Hi", 1, 0.1f, 0, kLeft, "NoSuchFamily");
  EXPECT_GT(Mesh(first)->faces.count, 0u);
  EXPECT_EQ(Mesh(first)->faces.count, Mesh(again)->faces.count);
  int lines = 0;
  for (const std::string& line : log.lines) lines += line.find("NoSuchFamily") != std::string::npos;
  EXPECT_EQ(lines, 1) << log.Text();
}

TEST(Text3DTest, BadParametersGiveFiniteGeometry) {
  std::string big;
  // Gives 20 letters, 1980 line feeds and 98000 blanks: 2000 indices are multiples of 50, and 20
  // of those are multiples of 5000 and become letters.
  for (int i = 0; i < 100000; i++) big += i % 5000 == 0 ? 'x' : i % 50 == 0 ? '\n' : ' ';
  std::string high;
  // The bytes 0x80 to 0xff are negative where char is signed, so using one directly as an index
  // would go wrong.
  for (int c = 0x80; c < 0x100; c++) high += char(c);
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  const tF32 inf = std::numeric_limits<tF32>::infinity();
  // The largest finite float: doubling it already gives infinity.
  const tF32 huge = 3.4028235e38f;
  // Alignments 99 and -3 lie outside the three known values, and style 0xff sets bits beyond the
  // four named ones.
  struct Case {
    std::string text;
    tF32 size, depth;
    tI32 style, align;
  } cases[] = {{big, 1, 0.25f, 0, kLeft},
               {high, 1, 0.25f, kRelief, kCenter},
               {"\n\n\n", 1, 0.25f, kRelief, 0},
               {"Ab", -2, 0.25f, 0, kRight},
               {"Ab", huge, huge, kUnderline, 0},
               {"Ab", nan, nan, 0, 0},
               {"Ab", inf, inf, 0, 0},
               {"Ab", 1, -5, 0, 99},
               {"Ab", -huge, 1, 0xff, -3}};
  for (const Case& c : cases) {
    tSlot r = Text3D(c.text.c_str(), c.size, c.depth, c.style, c.align);
    EXPECT_TRUE(AllFinite(*Mesh(r))) << c.text.size() << " " << c.size << " " << c.depth;
  }
  tSlot feeds = Text3D("\n\n\n");
  // Line feeds alone have no outlines, so without the relief plate nothing is left to build.
  EXPECT_EQ(Mesh(feeds)->faces.count, 0u);
}

}  // namespace
