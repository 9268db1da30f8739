// The bitmap operators on llvmpipe: result sizing and reuse, the dispatch path, the Cells point
// table, and the generators', filters' and combiners' shaders against their CPU references.

#include <cstring>

#include "bitmap_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using tBmpRef::Image;
using tBmpRef::Px;

// The references for generators, filters and combiners get this as width and height, and Check
// insists on it, so each case has to produce a square of this size.
constexpr tU32 kSize = 64;

// ---- results and the dispatch path

TEST_F(BitmapOpTest, FillReadsBackItsColourAndKeepsTheTextureUntilTheSizeChanges) {
  tIOpResult** slot = Slot();
  const tU32 color = Pack(10, 200, 30, 128);
  tBmpFillOp_Exec(slot, tPoint(40, 24), color);
  ASSERT_NE(*slot, nullptr);
  Image img = Read(*slot);
  ASSERT_EQ(img.w, 40u);
  ASSERT_EQ(img.h, 24u);
  // Every pixel is compared exactly, alpha of 128 included: a fill has no filtering that could
  // excuse a rounding difference.
  for (tU32 p : img.bytes) ASSERT_EQ(p, color);
  tTexture2dDx11* first = static_cast<tBmpOpResult*>(*slot)->texture;
  tIOpResult* object = *slot;
  // Same size, new colour: both the result object and its texture must be reused, so a parameter
  // that is animated doesn't allocate a texture each frame.
  tBmpFillOp_Exec(slot, tPoint(40, 24), Pack(1, 2, 3, 4));
  EXPECT_EQ(*slot, object);
  EXPECT_EQ(static_cast<tBmpOpResult*>(*slot)->texture, first);
  EXPECT_EQ(Read(*slot).bytes[5], Pack(1, 2, 3, 4));
  // Counted before the size changes. An equal count afterwards means that the old texture was
  // freed when the new one was made.
  const tU32 textures = g_graphics->GetStatistics()[tStat_Textures2d];
  tBmpFillOp_Exec(slot, tPoint(41, 24), color);
  // A change of size replaces the texture inside the result and not the result, so whoever holds
  // the result pointer keeps a valid one, while a saved texture pointer is stale.
  EXPECT_EQ(*slot, object);
  tTexture2dDx11* second = static_cast<tBmpOpResult*>(*slot)->texture;
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->width, 41u);
  EXPECT_EQ(g_graphics->GetStatistics()[tStat_Textures2d], textures);  // the old one went
  EXPECT_FALSE(second->mipmapped);
  // Compute shaders write their output through an unordered access view, which the texture must
  // have been created for.
  EXPECT_TRUE(second->unordered);
  EXPECT_EQ(second->format, tU32(tTexFormat_RGBA8));
}

TEST_F(BitmapOpTest, SizesOutsideTheRangeAreClamped) {
  // Each side is clamped on its own to 1 to 16384, the largest 2D texture side in Direct3D 11: (0,
  // -5) becomes 1 x 1, while 20000 x 2 keeps its height of 2.
  const struct {
    tPoint size;
    tU32 w, h;
  } cases[] = {{tPoint(0, -5), 1, 1}, {tPoint(20000, 2), 16384, 2}, {tPoint(3, 7), 3, 7}};
  for (const auto& c : cases) {
    tIOpResult** slot = Slot();
    tBmpFillOp_Exec(slot, c.size, 0);
    tTexture2dDx11* t = static_cast<tBmpOpResult*>(*slot)->texture;
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, c.w);
    EXPECT_EQ(t->height, c.h);
  }
}

TEST_F(BitmapOpTest, FilterTakesItsInputsSizeAndWritesEveryPixel) {
  tIOpResult* in = Input(Constant(300, 200, Pack(0, 0, 0, 255)));
  tIOpResult** slot = Slot();
  dispatches.clear();
  tBmpColorOp_Exec(slot, 4, 0, in);  // Invert: black becomes white
  ASSERT_EQ(dispatches.size(), 1u);
  // Groups cover 8 x 8 pixels and the count rounds up: 300 / 8 = 37.5 gives 38, and 200 / 8 is
  // exactly 25. Rounding down would leave the last four columns unwritten.
  EXPECT_EQ(dispatches[0].groupsX, 38u);
  EXPECT_EQ(dispatches[0].groupsY, 25u);
  EXPECT_EQ(dispatches[0].samplerKey, kBmpSamplerClamp);
  // A filter with a single input records 0 here; the count is filled by operators that combine
  // several inputs, as the merge in the next test shows with 2.
  EXPECT_EQ(dispatches[0].inputCount, 0u);
  Image img = Read(*slot);
  ASSERT_EQ(img.w, 300u);
  ASSERT_EQ(img.h, 200u);
  int unwritten = 0;
  // Inverting opaque black gives white with alpha still 255, so all bits of a written pixel are
  // set and any other value marks a gap.
  for (tU32 p : img.bytes) unwritten += p != 0xFFFFFFFFu;
  EXPECT_EQ(unwritten, 0);
}

TEST_F(BitmapOpTest, CombinersTakeTheSmallestWidthAndHeight) {
  // Neither input is smaller on both axes, so 256 x 128 requires a minimum per axis. The colours
  // are constant, which makes the sum independent of how the larger inputs are scaled down.
  tIOpResult* a = Input(Constant(256, 512, Pack(10, 10, 10, 255)));
  tIOpResult* b = Input(Constant(512, 128, Pack(20, 20, 20, 255)));
  tIOpResult** slot = Slot();
  dispatches.clear();
  tBmpMergeOp_Exec(slot, 0, 2, a, b, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  tTexture2dDx11* t = static_cast<tBmpOpResult*>(*slot)->texture;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 256u);
  EXPECT_EQ(t->height, 128u);
  ASSERT_EQ(dispatches.size(), 1u);
  EXPECT_EQ(dispatches[0].inputCount, 2u);
  EXPECT_EQ(dispatches[0].groupsX, 32u);
  EXPECT_EQ(dispatches[0].groupsY, 16u);
  // Mode 0 adds: 10 + 20 = 30 in the colour channels, while alpha stops at 255.
  EXPECT_EQ(Read(*slot).bytes[0], Pack(30, 30, 30, 255));
}

TEST_F(BitmapOpTest, ATextureTheDeviceCannotMakeLeavesNoTextureAndNoDispatch) {
  tLogCapture log;
  tIOpResult** slot = Slot();
  // Calls GetOrCreate directly, because an exec would clamp the width to 16384 first. 1 << 20 is
  // 1048576, which the device refuses; the slot still gets its object, only without a texture.
  tBmpOpResult* r = tBmpOpResult::GetOrCreate(slot, 1u << 20, 4);
  ASSERT_EQ(*slot, r);
  EXPECT_EQ(r->texture, nullptr);
  EXPECT_EQ(r->GetByteSize(), 0u);
  // Exactly one message, so a failed creation is reported without a flood, and its text names the
  // refused size.
  EXPECT_EQ(log.lines.size(), 1u) << log.Text();
  EXPECT_TRUE(log.Contains("1048576 x 4")) << log.Text();
  dispatches.clear();
  tIOpResult** filtered = Slot();
  // The result without a texture now serves as an input. Both execs must create their own result
  // object, leave its texture null and dispatch nothing, so the failure passes down a chain
  // without a crash.
  tBmpColorOp_Exec(filtered, 4, 0, r);
  tIOpResult** merged = Slot();
  tBmpMergeOp_Exec(merged, 0, 1, r, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(dispatches.empty());
  ASSERT_NE(*filtered, nullptr);
  ASSERT_NE(*merged, nullptr);
  EXPECT_EQ(static_cast<tBmpOpResult*>(*filtered)->texture, nullptr);
  EXPECT_EQ(static_cast<tBmpOpResult*>(*merged)->texture, nullptr);
}

TEST_F(BitmapOpTest, AfterTheBudgetsReleaseTheNextExecMakesTheTextureAgain) {
  tIOpResult** slot = Slot();
  tBmpFillOp_Exec(slot, tPoint(32, 16), Pack(1, 2, 3, 4));
  tIOpResult* r = *slot;
  EXPECT_EQ(r->GetByteSize(), 32u * 16u * 4u);
  // Frees the texture but keeps the object, and the reported size falls from 32 x 16 x 4 = 2048
  // bytes to 0.
  r->ReleaseData();
  EXPECT_EQ(r->GetByteSize(), 0u);
  tBmpFillOp_Exec(slot, tPoint(32, 16), Pack(1, 2, 3, 4));
  // The size asked for hasn't changed, so comparing sizes alone isn't enough: the exec also has to
  // notice that the texture is gone.
  EXPECT_EQ(*slot, r);
  tTexture2dDx11* t = static_cast<tBmpOpResult*>(r)->texture;
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->width, 32u);
  EXPECT_EQ(t->height, 16u);
  EXPECT_EQ(r->GetByteSize(), 32u * 16u * 4u);
  EXPECT_EQ(Read(r).bytes[7], Pack(1, 2, 3, 4));
}

// ---- Cells

TEST(BitmapCellsTable, RegularPointsSitAtTheCellCentresWhateverTheSeed) {
  // A regularity of 1 removes the jitter altogether, so very different seeds must give the same
  // table.
  for (tU32 seed : {0u, 1u, 77u, 65535u}) {
    tBmpCellsTable table;
    FillBmpCellsTable(table, 4, 1.0f, seed);
    // Centres lie at (k + 0.5) / 4, for example 2.5 / 4 = 0.625 for k = 2.
    const float centres[4] = {0.125f, 0.375f, 0.625f, 0.875f};
    for (tU32 j = 0; j < 4; j++) {
      for (tU32 k = 0; k < 4; k++) {
        // Points are stored row by row: j selects the row and sets y, k selects the column and
        // sets x.
        const tVector4& p = table.points[j * 4 + k];
        EXPECT_FLOAT_EQ(p.x, centres[k]) << "seed " << seed;
        EXPECT_FLOAT_EQ(p.y, centres[j]) << "seed " << seed;
        EXPECT_EQ(p.z, 0.0f);
        EXPECT_EQ(p.w, 1.0f);
      }
    }
    // 4 x 4 points use entries 0 to 15, so 16 is the first unused one and 1023 the last of the
    // table.
    EXPECT_EQ(table.points[16].x, 0.0f);  // the rest stays (0, 0, 0, 1)
    EXPECT_EQ(table.points[1023].w, 1.0f);
  }
}

TEST(BitmapCellsTable, JitteredPointsStayInsideTheirCellsAndFollowTheGenerator) {
  tBmpCellsTable table;
  FillBmpCellsTable(table, 5, 0.0f, 9);
  // A second generator with the same seed replays the sequence, so the order of the draws is part
  // of what is tested: x before y for each point, columns within rows.
  tRandom random(9);
  for (tU32 j = 0; j < 5; j++) {
    for (tU32 k = 0; k < 5; k++) {
      // Scales the draw by 1 / 2^31 into the range 0 to 1. A float can't hold every 31-bit
      // integer, so a draw close to the top may round up to exactly 1.
      float r1 = tF32(random.Next()) * (1.0f / 2147483648.0f);
      float r2 = tF32(random.Next()) * (1.0f / 2147483648.0f);
      const tVector4& p = table.points[j * 5 + k];
      // With a regularity of 0 this comes to (k + r1) / 5. For k = 2 and r1 = 0.25 it is 2.25 / 5
      // = 0.45, a quarter of the way into cell 2.
      EXPECT_FLOAT_EQ(p.x, ((r1 - 0.5f) + k + 0.5f) / 5.0f);
      EXPECT_FLOAT_EQ(p.y, ((r2 - 0.5f) + j + 0.5f) / 5.0f);
      EXPECT_GE(p.x * 5.0f, float(k));
      // The upper bound is inclusive, because a draw that rounds to 1 puts the point on the border
      // of the next cell.
      EXPECT_LE(p.x * 5.0f, float(k + 1));
    }
  }
}

TEST_F(BitmapOpTest, CellsUseAtMost32PointsPerAxisAndRepeatForTheSameSeed) {
  // Everything but the point count and the seed stays fixed, and each run gets a new slot, so
  // equal pixels can't come from a reused result. The regularity of 0.3 leaves enough jitter for
  // the seed to matter.
  auto run = [this](tI32 points, tI32 seed) {
    tIOpResult** slot = Slot();
    tBmpCellsOp_Exec(slot, 0.3f, 1.0f, 1.0f, tPoint(kSize, kSize), points, 0, seed,
                     Pack(255, 255, 255, 255), Pack(0, 0, 0, 255));
    return Read(*slot).bytes;
  };
  // 32 x 32 points fill the 1024 entries of the table exactly, so 40 has to be cut to 32 before
  // the table is written.
  EXPECT_EQ(run(40, 5), run(32, 5));
  EXPECT_EQ(run(7, 12), run(7, 12));
  EXPECT_NE(run(7, 12), run(7, 13));
}

// ---- every shader against its CPU reference

struct ShaderCase {
  const char* name;
  std::function<tIOpResult*(BitmapOpTest&)> run;
  std::function<Px(int, int)> expected;
};

class BitmapShaderTest : public BitmapOpTest {
 protected:
  // The size is asserted first because the references assume 64 x 64. A failed assert leaves this
  // function and skips the remaining cases, while a colour mismatch is reported and the loop goes
  // on.
  void Check(const std::vector<ShaderCase>& cases) {
    for (const ShaderCase& c : cases) {
      tIOpResult* r = c.run(*this);
      Image got = Read(r);
      ASSERT_EQ(got.w, kSize) << c.name;
      ASSERT_EQ(got.h, kSize) << c.name;
      std::string report;
      EXPECT_EQ(Mismatches(got, c.expected, 1, &report), 0) << c.name << "\n" << report;
    }
  }
};

TEST_F(BitmapShaderTest, GeneratorsMatchTheirReferences) {
  const tU32 c0 = Pack(250, 20, 90, 255), c1 = Pack(5, 180, 40, 100);
  // The block has its own field order: 4 and 2 come before 0.6 and 1.5 here, while the exec takes
  // them the other way round. The two must be kept in step by hand, and so must the seed of 7.
  tBmpPerlinConsts perlin = {4, 2, 0.6f, 1.5f, {}, {}, 7};
  tBmpRef::Px p0 = tBmpRef::Color(c0), p1 = tBmpRef::Color(c1);
  memcpy(perlin.color0, p0.c, 16);
  memcpy(perlin.color1, p1.c, 16);
  tBmpSinePlasmaConsts plasma = {{2, 3}, {0.1f, 0.3f}, {}, {}};
  memcpy(plasma.plasmaColor, p0.c, 16);
  memcpy(plasma.backgroundColor, p1.c, 16);
  // Builds the block for one pattern; the two Cells cases differ in nothing else, so they can
  // share one point table.
  auto cells = [&](tU32 pattern) {
    tBmpCellsConsts c = {{}, {}, 5, 0.25f, pattern, 3, 1.2f, 1.5f};
    memcpy(c.color0, p0.c, 16);
    memcpy(c.color1, p1.c, 16);
    return c;
  };
  static tBmpCellsTable table;
  // Filled with the same 5 points, regularity 0.25 and seed 3 as the exec calls below. With any
  // other value the reference would measure distances to different points than the shader.
  FillBmpCellsTable(table, 5, 0.25f, 3);
  const tBmpCellsConsts stone = cells(0), cobweb = cells(1);
  const std::vector<ShaderCase> cases = {
      {"Fill",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpFillOp_Exec(s, tPoint(kSize, kSize), c1);
         return *s;
       },
       [&](int, int) { return p1; }},
      {"Perlin",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpPerlinOp_Exec(s, 0.6f, 1.5f, tPoint(kSize, kSize), 4, 2, 7, c0, c1);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Perlin(perlin, x, y, kSize, kSize); }},
      {"Sine plasma",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpSinePlasmaOp_Exec(s, tVector2(0.1f, 0.3f), tPoint(kSize, kSize), tPoint(2, 3), c0, c1);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::SinePlasma(plasma, x, y, kSize, kSize); }},
      {"Cells stone",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpCellsOp_Exec(s, 0.25f, 1.2f, 1.5f, tPoint(kSize, kSize), 5, 0, 3, c0, c1);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Cells(stone, table, x, y, kSize, kSize); }},
      {"Cells cobweb",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpCellsOp_Exec(s, 0.25f, 1.2f, 1.5f, tPoint(kSize, kSize), 5, 1, 3, c0, c1);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Cells(cobweb, table, x, y, kSize, kSize); }},
  };
  Check(cases);
}

TEST_F(BitmapShaderTest, FiltersMatchTheirReferences) {
  const Image src = Gradient(kSize, kSize);
  tIOpResult* in = Input(src);
  const tU32 color = Pack(200, 100, 50, 128);
  const tBmpRef::Px pc = tBmpRef::Color(color);
  tBmpRectConsts rect = {{0.7f, 0.2f}, {0.25f, 0.6f}, {}};
  memcpy(rect.color, pc.c, 16);
  tBmpGlowConsts glow = {{0.4f, 0.5f}, {0.3f, 0.2f}, {}, 200, 100};
  memcpy(glow.color, pc.c, 16);
  const tBmpAdjustConsts adjust = {1.2f, 1.3f, 0.8f, 1.3f, 0.7f};
  // 30 percent and seed 5 must equal the exec's arguments. The choice of pixels depends on
  // position and seed, so the reference takes x and y as well as the source colour.
  tBmpPixelsConsts pixels = {{}, {}, 30.0f, 5};
  memcpy(pixels.color0, pc.c, 16);
  memcpy(pixels.color1, tBmpRef::Color(Pack(0, 255, 255, 255)).c, 16);
  std::vector<ShaderCase> cases = {
      {"Rect",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpRectOp_Exec(s, tVector2(0.7f, 0.2f), tVector2(0.25f, 0.6f), color, in);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Rect(rect, src.At(x, y), x, y, kSize, kSize); }},
      {"Glow",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpGlowOp_Exec(s, tVector2(0.4f, 0.5f), tVector2(0.3f, 0.2f), 200, 100, color, in);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Glow(glow, src.At(x, y), x, y, kSize, kSize); }},
      {"Adjust",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpAdjustOp_Exec(s, 1.2f, 1.3f, 0.8f, 1.3f, 0.7f, in);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Adjust(adjust, src.At(x, y)); }},
      {"Pixels",
       [&](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         tBmpPixelsOp_Exec(s, 30.0f, 5, color, Pack(0, 255, 255, 255), in);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Pixels(pixels, src.At(x, y), x, y); }},
  };
  // The mode and its constant block live for one iteration, and the cases run after the loop, so
  // the lambdas below copy them; the source image outlives the loop and can be captured by
  // reference.
  for (tU32 mode = 0; mode < 5; mode++) {
    tBmpColorConsts c = {{}, mode};
    memcpy(c.color, pc.c, 16);
    cases.push_back({"Color",
                     [=](BitmapOpTest& t) {
                       tIOpResult** s = t.Slot();
                       tBmpColorOp_Exec(s, tI32(mode), color, in);
                       return *s;
                     },
                     [=, &src](int x, int y) { return tBmpRef::ColorOp(c, src.At(x, y)); }});
  }
  Check(cases);
}

TEST_F(BitmapShaderTest, CombinersMatchTheirReferences) {
  const Image gradient = Gradient(kSize, kSize);
  // Unlike the gradient in all four channels, alpha included, so exchanged inputs or channels show
  // up. The formulas stay within a byte: the first channel ends at 255 - 63 x 3 = 66 and the third
  // at 63 x 2 + 60 = 186.
  const Image other = Bytes(kSize, kSize, [](int x, int y) {
    return Pack(255 - y * 3, (x * y) % 256, x * 2 + 60, (x * 5 + y * 3) % 256);
  });
  // The two flat colours push sums past the limit, 90 + 200 = 290 in the first channel, so
  // saturation is covered by constant inputs too.
  const Image flat = Constant(kSize, kSize, Pack(90, 160, 30, 200));
  const Image flat2 = Constant(kSize, kSize, Pack(200, 40, 130, 90));
  tIOpResult* g = Input(gradient);
  tIOpResult* o = Input(other);
  tIOpResult* f = Input(flat);
  tIOpResult* f2 = Input(flat2);
  std::vector<ShaderCase> cases;
  // Carries each input twice, as the result for the exec and as the image for the reference. The
  // lambdas copy these pointers, which stay valid because the images live until the end of the
  // test.
  const struct {
    const char* name;
    tIOpResult* a;
    tIOpResult* b;
    const Image* ia;
    const Image* ib;
  } pairs[] = {{"Merge gradient", g, o, &gradient, &other},
               {"Merge constant", f, f2, &flat, &flat2}};
  for (const auto& p : pairs) {
    // Runs all nine modes on both pairs, 18 cases in total.
    for (tU32 mode = 0; mode < 9; mode++) {
      cases.push_back({p.name,
                       [=](BitmapOpTest& t) {
                         tIOpResult** s = t.Slot();
                         tBmpMergeOp_Exec(s, tI32(mode), 2, p.a, p.b, nullptr, nullptr, nullptr,
                                          nullptr, nullptr, nullptr);
                         return *s;
                       },
                       [=](int x, int y) {
                         return tBmpRef::Merge(mode, {p.ia, p.ib}, x, y, kSize, kSize);
                       }});
    }
  }
  cases.push_back({"Merge average of three",
                   [=](BitmapOpTest& t) {
                     tIOpResult** s = t.Slot();
                     // The count of 3 has to match the inputs passed. With two inputs, dividing by
                     // the count and halving give the same average; a third input tells them
                     // apart.
                     tBmpMergeOp_Exec(s, 4, 3, g, o, f, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
                     return *s;
                   },
                   [&](int x, int y) {
                     return tBmpRef::Merge(4, {&gradient, &other, &flat}, x, y, kSize, kSize);
                   }});
  for (tU32 mode = 0; mode < 4; mode++) {
    cases.push_back({"Alpha",
                     [=](BitmapOpTest& t) {
                       tIOpResult** s = t.Slot();
                       tBmpAlphaOp_Exec(s, tI32(mode), 2, g, o);
                       return *s;
                     },
                     [&, mode](int x, int y) {
                       return tBmpRef::Alpha(mode, gradient, &other, x, y, kSize, kSize);
                     }});
  }
  cases.push_back(
      {"Alpha of input 2 without one",
       [=](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         // Mode 3 reads alpha from the second input, but the count is 1 and the pointer null, so
         // the exec needs a defined outcome for the absent input, the same as the reference's for
         // nullptr.
         tBmpAlphaOp_Exec(s, 3, 1, g, nullptr);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Alpha(3, gradient, nullptr, x, y, kSize, kSize); }});
  cases.push_back(
      {"Mask",
       [=](BitmapOpTest& t) {
         tIOpResult** s = t.Slot();
         // Three different images in a fixed order, so exchanging any two of them changes the
         // result.
         tBmpMaskOp_Exec(s, f, o, g);
         return *s;
       },
       [&](int x, int y) { return tBmpRef::Mask(flat, other, gradient, x, y, kSize, kSize); }});
  Check(cases);
}

TEST_F(BitmapOpTest, MaskBindsThreeInputsAndCountsThem) {
  tIOpResult* a = Input(Constant(16, 16, Pack(0, 0, 0, 255)));
  tIOpResult** slot = Slot();
  dispatches.clear();
  // The same input three times still counts as three: the bindings go by position and aren't
  // merged when they are equal.
  tBmpMaskOp_Exec(slot, a, a, a);
  ASSERT_EQ(dispatches.size(), 1u);
  EXPECT_EQ(dispatches[0].inputCount, 3u);
}

}  // namespace
