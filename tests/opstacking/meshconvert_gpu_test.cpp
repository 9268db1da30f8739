// "Bitmap to mesh" and "Create displaced" on the device: bitmaps uploaded, read back by the
// execs and turned into squares and reliefs.

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "opstacking/meshconvert.hpp"
#include "opstacking/miscresults.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/mesh_ops.hpp"

namespace {

using tTestMeshes::Mesh;
using tTestMeshes::tSlot;

// Runs the two bitmap operators on a headless device and checks the meshes they build. A test
// paints a bitmap through Bitmap or Solid, which upload it as a texture, then passes it to ToMesh
// or Displaced and inspects the returned mesh. The fixture owns the engine and every bitmap, while
// each test owns its meshes. Expected counts follow from the grid: w x h pixels span (w - 1) x (h
// - 1) cells.
constexpr tU32 kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;

class BitmapConvertTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine = std::make_unique<tEngine>();
    engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  }
  void TearDown() override {
    // The bitmaps hold textures of the device, so they have to go before the engine does.
    bitmaps.clear();
    engine.reset();
  }
  // A w x h bitmap of pixel(x, y) (red lowest byte).
  tIOpResult* Bitmap(tU32 w, tU32 h, const std::function<tU32(tU32, tU32)>& pixel) {
    // The empty slot makes GetOrCreate build a new result. The fixture's list then owns it, and
    // callers may use the returned pointer until TearDown.
    tIOpResult* slot = nullptr;
    tBmpOpResult* b = tBmpOpResult::GetOrCreate(&slot, w, h);
    bitmaps.emplace_back(slot);
    // Widening w first keeps the product from being computed in 32 bits.
    std::vector<tU32> pixels(size_t(w) * h);
    for (tU32 y = 0; y < h; ++y)
      for (tU32 x = 0; x < w; ++x) pixels[size_t(y) * w + x] = pixel(x, y);
    g_graphics->UpdateTexture2d(b->texture, pixels.data());
    return b;
  }
  tIOpResult* Solid(tU32 w, tU32 h, tU32 colour) {
    return Bitmap(w, h, [colour](tU32, tU32) { return colour; });
  }
  static tSlot ToMesh(tIOpResult* bitmap) {
    return tTestMeshes::Exec([&](tIOpResult** r) { tMeshBitmapToMeshOp_Exec(r, bitmap); });
  }
  // Takes the bitmap first, although the operator expects it last, so that the material can be
  // left out.
  static tSlot Displaced(tIOpResult* bitmap, tVector2 size, tF32 scale, tF32 thickness,
                         tF32 smoothness, tIOpResult* material = nullptr) {
    return tTestMeshes::Exec([&](tIOpResult** r) {
      tMeshCreateDisplacedOp_Exec(r, size, scale, thickness, smoothness, material, bitmap);
    });
  }

  std::unique_ptr<tEngine> engine;
  std::vector<tSlot> bitmaps;
};

TEST_F(BitmapConvertTest, OnePixelLitGivesOneUnitSquare) {
  // On 2 x 2 only pixel (0, 0) takes part: the last row and column are never used.
  const tSlot s = ToMesh(Bitmap(2, 2, [](tU32 x, tU32 y) { return x + y == 0 ? kWhite : kBlack; }));
  const tEditMesh& m = *Mesh(s);
  ASSERT_EQ(m.faces.count, 1u);
  ASSERT_EQ(m.positions.count, 4u);
  // Rows run downwards in the bitmap and y upwards in the mesh, so the lower corners are at y =
  // -1.
  const tVector3 corners[4] = {tVector3(0, 0, 0), tVector3(1, 0, 0), tVector3(1, -1, 0),
                               tVector3(0, -1, 0)};
  const tEditMesh::Face& f = m.faces[0];
  EXPECT_EQ(f.cornerCount, 4);
  EXPECT_EQ(f.material, &g_defaultMaterial);
  // The face normal is left at zero; the direction is carried by the wedges' normals, which point
  // along +z.
  EXPECT_EQ(f.normal, tVector3(0, 0, 0));
  for (tU32 k = 0; k < 4; ++k) {
    EXPECT_EQ(f.wedges[k], k);
    EXPECT_EQ(f.positions[k], m.wedges[k].position);
    EXPECT_EQ(m.positions[m.wedges[k].position].position, corners[k]) << k;
    EXPECT_EQ(m.normals[m.wedges[k].normal], tVector3(0, 0, 1));
    EXPECT_EQ(m.texCoords[m.wedges[k].texCoord].colour.a, 255);
  }
  EXPECT_FALSE(m.allTriangles);
  ExpectVec3(m.boundingBox.centre, 0.5f, -0.5f, 0);
  ExpectVec3(m.boundingBox.halfSize, 0.5f, 0.5f, 0);
}

TEST_F(BitmapConvertTest, SquaresPerLitPixelAndSizesWithoutCells) {
  // The red byte alone decides, and a value of 1 is enough. On 3 x 3 only 2 x 2 pixels take part,
  // hence 4 squares; a single row or column leaves none.
  const struct {
    const char* what;
    tU32 w, h;
    std::function<tU32(tU32, tU32)> pixel;
    tU32 squares;
  } cases[] = {
      {"only the unused corner lit", 2, 2,
       [](tU32 x, tU32 y) { return x + y == 2 ? kWhite : kBlack; }, 0},
      {"lit by red alone", 3, 3, [](tU32, tU32) { return 0xFF000001u; }, 4},
      {"green and blue do not light", 3, 3, [](tU32, tU32) { return 0xFFFFFF00u; }, 0},
      {"one pixel", 1, 1, [](tU32, tU32) { return kWhite; }, 0},
      {"one row", 5, 1, [](tU32, tU32) { return kWhite; }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const tSlot s = ToMesh(Bitmap(c.w, c.h, c.pixel));
    EXPECT_EQ(Mesh(s)->faces.count, c.squares);
    // Neighbouring squares share no vertices, so each brings four of its own.
    EXPECT_EQ(Mesh(s)->positions.count, 4 * c.squares);
    for (const tEditMesh::Position& p : Mesh(s)->positions) {
      EXPECT_GE(p.position.x, 0.0f);
      EXPECT_LE(p.position.x, 1.0f);
      EXPECT_GE(p.position.y, -1.0f);
      EXPECT_LE(p.position.y, 0.0f);
    }
  }
}

TEST_F(BitmapConvertTest, BlackAndSinglePixelsGiveEmptyReliefs) {
  // Black has no lit pixel to raise anything, and a single pixel, though white, spans no cell.
  for (tIOpResult* b : {Solid(4, 4, kBlack), Solid(1, 1, kWhite)}) {
    const tSlot s = Displaced(b, tVector2(1, 1), 1, 1, 1);
    EXPECT_EQ(Mesh(s)->positions.count, 0u);
    EXPECT_EQ(Mesh(s)->faces.count, 0u);
    EXPECT_EQ(Mesh(s)->boundingBox.halfSize.x, tAABB::kEmpty);
  }
}

TEST_F(BitmapConvertTest, OneLitPixelLeavesAHoleInsideItsNeighbours) {
  // 5 x 5 over 5 x 5 units: pixel (x, y) sits at (x - 2.5, z = 2.5 - y).
  const tSlot s =
      Displaced(Bitmap(5, 5, [](tU32 x, tU32 y) { return x == 2 && y == 2 ? kWhite : kBlack; }),
                tVector2(5, 5), 1, 1, 0);
  const tEditMesh& m = *Mesh(s);
  // The eight pixels around the lit one each get a top and a bottom vertex, 8 x 2 = 16.
  ASSERT_EQ(m.positions.count, 16u);
  tU32 top = 0, bottom = 0;
  for (const tEditMesh::Position& p : m.positions) {
    // Undoes the placement: pixel (1, 3) sits at x = -1.5, z = -0.5 and comes back as 1 and 3.
    // Halves are exact in floating point, so the comparisons below can use ==.
    const tF32 x = p.position.x + 2.5f, y = 2.5f - p.position.z;  // back to pixel units
    EXPECT_GE(x, 1.0f);
    EXPECT_LE(x, 3.0f);
    EXPECT_GE(y, 1.0f);
    EXPECT_LE(y, 3.0f);
    EXPECT_FALSE(x == 2.0f && y == 2.0f) << "the lit pixel itself has no vertex";
    // Their own red is 0: the base height only.
    top += p.position.y == 0.5f;
    bottom += p.position.y == -0.5f;
  }
  EXPECT_EQ(top, 8u);
  EXPECT_EQ(bottom, 8u);
  // Four cells around the hole with three corners (three faces each), two walls a side.
  EXPECT_EQ(m.faces.count, 4u * 3u + 4u * 2u);
}

TEST_F(BitmapConvertTest, WhiteIsASlabAtPlusAndMinusScalePlusHalfThickness) {
  // Declared before the mesh so that it outlives it, since the faces point at this material.
  tMatOpResult mat;
  const tSlot s = Displaced(Solid(3, 3, kWhite), tVector2(2, 2), 1, 1, 0, &mat);
  const tEditMesh& m = *Mesh(s);
  ASSERT_EQ(m.positions.count, 18u);
  // Full red times scale 1, plus half the thickness of 1, gives 1.5 above and below.
  for (const tEditMesh::Position& p : m.positions) EXPECT_EQ(tAbs(p.position.y), 1.5f);
  // A top and a bottom quad per cell and no walls along the bitmap's border.
  EXPECT_EQ(m.faces.count, 8u);
  for (const tEditMesh::Face& f : m.faces) {
    EXPECT_EQ(f.cornerCount, 4);
    EXPECT_EQ(f.material, static_cast<tMaterial*>(&mat));
  }
  // Pixels are 2/3 apart, at -1, -1/3 and 1/3, so the mesh spans 4/3 rather than the full size of
  // 2.
  ExpectVec3(m.boundingBox.halfSize, 2.0f / 3.0f, 1.5f, 2.0f / 3.0f);
  // The top faces up, the bottom down.
  tU32 up = 0, down = 0;
  for (const tEditMesh::Face& f : m.faces) {
    up += f.normal.y > 0.99f;
    down += f.normal.y < -0.99f;
  }
  EXPECT_EQ(up, 4u);
  EXPECT_EQ(down, 4u);
}

TEST_F(BitmapConvertTest, ValuesThatAreNotFiniteKeepTheReliefFinite) {
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN(),
             inf = std::numeric_limits<tF32>::infinity();
  const tSlot s = Displaced(Solid(4, 4, kWhite), tVector2(inf, nan), nan, inf, nan);
  // All 4 x 4 pixels still get their two vertices; bad parameters change values, not the
  // structure.
  ASSERT_EQ(Mesh(s)->positions.count, 32u);
  for (const tEditMesh::Position& p : Mesh(s)->positions) {
    EXPECT_TRUE(tIsFinite(p.position.x) && tIsFinite(p.position.y) && tIsFinite(p.position.z));
  }
  // A component that is infinite or not a number makes the sum so too, so one check covers all
  // three.
  for (const tVector3& n : Mesh(s)->normals) EXPECT_TRUE(tIsFinite(n.x + n.y + n.z));
}

TEST_F(BitmapConvertTest, HugeBitmapsPassingTheVertexCapGiveEmptyMeshes) {
  tIOpResult* white = Solid(8192, 8192, kWhite);
  // Started after the bitmap is made, so the two lines counted below belong to the two operators.
  tLogCapture log;
  const tSlot flat = ToMesh(white);
  const tSlot relief = Displaced(white, tVector2(1, 1), 1, 1, 1);
  EXPECT_EQ(Mesh(flat)->positions.count, 0u);
  EXPECT_EQ(Mesh(relief)->positions.count, 0u);
  ASSERT_EQ(log.lines.size(), 2u) << log.Text();
  // One square for each of 8191 x 8191 pixels, with 4 vertices each, makes 268369924.
  EXPECT_NE(log.lines[0].find("Bitmap to mesh: 268369924 vertices"), std::string::npos);
  // The relief counts two vertices for each of the 8192 x 8192 pixels, which makes 134217728.
  EXPECT_NE(log.lines[1].find("Create displaced: 134217728 vertices"), std::string::npos);
}

}  // namespace
