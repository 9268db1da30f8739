// The text layer: faces by family name, glyph coverage against plain FreeType, widths, the
// size cap and the clip, and the outlines' orientation and layout.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/text/text.hpp"

namespace {

// Opens fonts through tText and compares faces, advances, pixels and outlines with what FreeType
// yields for the same file, or with relations that must hold between two fonts. The DejaVu
// families must be installed, and this path must exist for the tests that use PlainFace. Pixels
// come from DrawChar, which places the cell's top left corner, while OutlineChar measures from the
// baseline with y pointing down. Log lines gather in g_lines through the sink that the fixture
// installs, and several tests count them exactly.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::vector<std::string> g_lines;
void Capture(const char* line) { g_lines.push_back(line); }

class TextLayer : public ::testing::Test {
 protected:
  // The lines are cleared before the sink goes in, so a test's counts start at zero whatever the
  // previous test logged.
  void SetUp() override {
    g_lines.clear();
    tText::SetLogSink(&Capture);
  }
  void TearDown() override { tText::SetLogSink(nullptr); }

  // Fills in only family, height and sizing. Width, bold, italic and underline keep the defaults
  // of tFontDesc, and tests that need them set them on the returned copy.
  static tText::tFontDesc Desc(const char* family, int height,
                               tText::tSizing sizing = tText::tSizing::CharHeight) {
    tText::tFontDesc d;
    d.family = family;
    d.height = height;
    d.sizing = sizing;
    return d;
  }
};

// Without a slash rfind returns npos, and npos + 1 wraps to 0, so a bare file name comes back
// whole.
std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Plain FreeType on the regular face file, sized by pixel height.
struct PlainFace {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // A constructor can't report failure here, so any error leaves face null and the tests assert on
  // that before using it.
  explicit PlainFace(int pixelHeight) {
    if (FT_Init_FreeType(&library)) return;
    if (FT_New_Face(library, kDejaVuSans, 0, &face)) face = nullptr;
    // A width of 0 tells FreeType to use the height for both directions.
    if (face) FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelHeight));
  }
  // The face goes first: FT_Done_FreeType destroys the faces that still belong to the library, and
  // freeing one afterwards would touch dead memory.
  ~PlainFace() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
};

// Starts inside out, so the first point sets all four sides. A range without points returns it
// unchanged, with x0 greater than x1.
struct Box {
  int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
};
// Takes contours from firstContour up to but not including endContour. ends[k] is the index one
// past the last point of contour k: with ends {4, 10}, contour 1 has points 4 to 9, which are
// xy[8] to xy[19].
Box Bounds(const tText::tPolylines& p, size_t firstContour = 0, size_t endContour = SIZE_MAX) {
  Box b;
  // Cuts the default SIZE_MAX down to the number of contours, so calling with the outline alone
  // measures all of it.
  endContour = std::min(endContour, p.ends.size());
  const uint32_t first = firstContour ? p.ends[firstContour - 1] : 0;
  const uint32_t end = endContour ? p.ends[endContour - 1] : 0;
  for (uint32_t i = first; i < end; i++) {
    b.x0 = std::min(b.x0, p.xy[2 * i]);
    b.x1 = std::max(b.x1, p.xy[2 * i]);
    b.y0 = std::min(b.y0, p.xy[2 * i + 1]);
    b.y1 = std::max(b.y1, p.xy[2 * i + 1]);
  }
  return b;
}

}  // namespace

TEST_F(TextLayer, FacesResolveByFamilyBoldAndItalic) {
  struct Case {
    bool bold, italic;
    const char* file;
  } cases[] = {{false, false, "DejaVuSans.ttf"},
               {true, false, "DejaVuSans-Bold.ttf"},
               {false, true, "DejaVuSans-Oblique.ttf"},
               {true, true, "DejaVuSans-BoldOblique.ttf"}};
  for (const Case& c : cases) {
    tText::tFaceInfo face;
    ASSERT_TRUE(tText::ResolveFace("DejaVu Sans", c.bold, c.italic, face));
    EXPECT_EQ(BaseName(face.file), c.file) << c.bold << c.italic;
    EXPECT_EQ(face.family, "DejaVu Sans");
    EXPECT_FALSE(face.fallback);
    EXPECT_FALSE(face.emboldened) << "the family has a bold face of its own";
    EXPECT_FALSE(face.slanted);
  }
  // A family that is found logs nothing; only a fallback is worth a line.
  EXPECT_TRUE(g_lines.empty());
}

TEST_F(TextLayer, BoldAndItalicAreSynthesisedWhereTheFamilyHasNeither) {
  // The math face has one regular style only: fontconfig asks for emboldening and a shear.
  const char* family = "DejaVu Math TeX Gyre";
  tText::tFaceInfo face;
  ASSERT_TRUE(tText::ResolveFace(family, true, true, face));
  // Stops here if fontconfig chose another family, since a face with a real bold or italic would
  // make the checks below meaningless.
  ASSERT_EQ(face.family, family);
  EXPECT_TRUE(face.emboldened);
  EXPECT_TRUE(face.slanted);
  tText::tFontDesc d = Desc(family, 500, tText::tSizing::CellHeight);
  tText::tFont regular, styled;
  ASSERT_TRUE(regular.Open(d));
  d.bold = d.italic = true;
  ASSERT_TRUE(styled.Open(d));
  tText::tPolylines plain, bold;
  // The letter l is a single contour, so area 0 is all of its ink and its edges show the slant
  // plainly. A cell of 500 units keeps rounding small against the differences measured.
  const int plainAdvance = regular.OutlineChar('l', plain);
  EXPECT_GT(styled.OutlineChar('l', bold), plainAdvance);
  ASSERT_EQ(bold.ends.size(), 1u);
  EXPECT_GT(bold.Area(0), plain.Area(0) * 1.2);
  // Sheared to the right by a fifth of the height: the top moves right against the foot.
  auto lean = [](const tText::tPolylines& p) {
    // With y pointing down, y0 is the top and y1 the foot. The rightmost point on each edge is
    // taken, and their distance is divided by the height. For a glyph 350 units high, a shear of
    // one fifth moves the top 70 units, and 70 / 350 = 0.2.
    const Box b = Bounds(p);
    int32_t topX = INT32_MIN, footX = INT32_MIN;
    for (size_t i = 0; i < p.PointCount(); i++) {
      if (p.xy[2 * i + 1] == b.y0) topX = std::max(topX, p.xy[2 * i]);
      if (p.xy[2 * i + 1] == b.y1) footX = std::max(footX, p.xy[2 * i]);
    }
    return double(topX - footX) / (b.y1 - b.y0);
  };
  // Subtracting the lean of the plain glyph takes out what its own shape adds, for instance a foot
  // that is wider than the top.
  EXPECT_NEAR(lean(bold) - lean(plain), 0.2, 0.05);
  d.height = 32;
  d.sizing = tText::tSizing::CharHeight;
  tText::tFont small;
  ASSERT_TRUE(small.Open(d));
  d.bold = d.italic = false;
  tText::tFont smallRegular;
  ASSERT_TRUE(smallRegular.Open(d));
  // The synthetic weight has to widen the advance at a small pixel size too, where it could be
  // lost in rounding to whole pixels.
  EXPECT_GT(small.Advance('l'), smallRegular.Advance('l'));
}

TEST_F(TextLayer, UnknownFamilyFallsBackWithOneLogLineAndEmptyTakesTheDefault) {
  tText::tFaceInfo face;
  // An unknown family is no error: the call still returns true with a usable file, and only the
  // fallback flag and the log line tell of the replacement.
  ASSERT_TRUE(tText::ResolveFace("NoSuchFamily", false, false, face));
  EXPECT_TRUE(face.fallback);
  EXPECT_FALSE(face.file.empty());
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find("\"NoSuchFamily\""), std::string::npos) << g_lines[0];
  // Once per name, whatever the style or the number of fonts.
  ASSERT_TRUE(tText::ResolveFace("NoSuchFamily", true, false, face));
  tText::tFont font;
  EXPECT_TRUE(font.Open(Desc("NoSuchFamily", 20)));
  EXPECT_TRUE(font.Face().fallback);
  EXPECT_GT(font.Advance('A'), 0);
  EXPECT_EQ(g_lines.size(), 1u);

  // An empty or null name asks for the default face on purpose, so it isn't marked as a fallback
  // and the line count stays at one.
  ASSERT_TRUE(tText::ResolveFace("", false, false, face));
  EXPECT_FALSE(face.fallback);
  EXPECT_FALSE(face.family.empty());
  ASSERT_TRUE(tText::ResolveFace(nullptr, false, false, face));
  EXPECT_EQ(g_lines.size(), 1u);
}

TEST_F(TextLayer, FamilyNamesAreCutAt31Bytes) {
  // fontconfig ignores blanks in family names, so the cut name is the serif family, while
  // the whole name would match nothing.
  std::string name = "DejaVu Serif";
  // The blanks pad the name up to the limit, so "XYZ" lies wholly behind the cut. Were it kept,
  // the name would match no family and the fallback flag would be set.
  name.resize(tText::kMaxFamilyName, ' ');
  tText::tFaceInfo face;
  ASSERT_TRUE(tText::ResolveFace((name + "XYZ").c_str(), false, false, face));
  EXPECT_EQ(face.family, "DejaVu Serif");
  EXPECT_FALSE(face.fallback);

  const std::string unknown = "NoSuchFamilyWithAVeryLongNameIndeedLongerThan31";
  ASSERT_TRUE(tText::ResolveFace(unknown.c_str(), false, false, face));
  ASSERT_EQ(g_lines.size(), 1u);
  // The closing quote right after the 31st byte proves the cut; without it, a log of the full name
  // would pass as well.
  EXPECT_NE(g_lines[0].find("\"" + unknown.substr(0, 31) + "\""), std::string::npos) << g_lines[0];
}

TEST_F(TextLayer, CoverageEqualsPlainFreeTypeByteForByte) {
  const int size = 32;
  PlainFace plain(size);
  ASSERT_NE(plain.face, nullptr);
  tText::tFont font;
  ASSERT_TRUE(font.Open(Desc("DejaVu Sans", size)));
  ASSERT_EQ(BaseName(font.Face().file), "DejaVuSans.ttf");
  const int W = 64, H = 64, ox = 9, oy = 7;
  // The codes above 127 are Latin-1, whose values equal the Unicode code points, so the same
  // number serves FreeType and DrawChar.
  for (int c :
       {int('A'), int('g'), int('@'), int('W'), int('%'), 0xE9 /* e acute */, 0xDF /* sharp s */}) {
    ASSERT_EQ(FT_Load_Char(plain.face, c, FT_LOAD_DEFAULT), 0);
    ASSERT_EQ(FT_Render_Glyph(plain.face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_GlyphSlot slot = plain.face->glyph;
    // FreeType gives advances in 64ths of a pixel, and adding 32 before the shift rounds to the
    // nearest: 1290 is 20.16 pixels, and (1290 + 32) >> 6 = 20.
    EXPECT_EQ(font.Advance((unsigned char)c), int((slot->advance.x + 32) >> 6)) << c;

    // White over black with alpha 0x80: the red byte is the coverage, alpha stays.
    std::vector<uint32_t> px(W * H, 0x80000000u);
    font.DrawChar(px.data(), W, H, 0, 0, W, H, ox, oy, (unsigned char)c, 0xffffffu);
    std::vector<uint8_t> expected(W * H, 0);
    // The baseline lies Ascent() rows below oy, and bitmap_top counts upward from the baseline to
    // the first bitmap row, so it is subtracted. The copy below doesn't clip, so the image must
    // stay large enough for the whole glyph at this offset.
    const int left = ox + slot->bitmap_left, top = oy + font.Ascent() - slot->bitmap_top;
    for (unsigned y = 0; y < slot->bitmap.rows; y++)
      for (unsigned x = 0; x < slot->bitmap.width; x++)
        expected[(top + y) * W + left + x] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    int covered = 0, mismatches = 0;
    for (int i = 0; i < W * H; i++) {
      const uint32_t p = px[i];
      covered += expected[i] != 0;
      mismatches += (p & 255u) != expected[i] || ((p >> 8) & 255u) != expected[i] ||
                    ((p >> 16) & 255u) != expected[i] || (p >> 24) != 0x80u;
    }
    // Guards the comparison: two blank images would also have no mismatches.
    EXPECT_GT(covered, 20) << int(c);
    EXPECT_EQ(mismatches, 0) << int(c);
  }
}

TEST(TextBlend, CoverageMixesTheColourInAndKeepsAlpha) {
  // The halfway row by hand, for the low byte: (0x60 * 127 + 0xff * 128) / 255 = 44832 / 255 =
  // 175.8, rounded to 176, or 0xb0. The other two bytes come to 31.9 and 15.9, giving 0x20 and
  // 0x10, so results round to nearest and don't truncate. The top byte is taken from the pixel in
  // all rows.
  struct Case {
    uint32_t pixel, rgb, coverage, expected;
  } cases[] = {{0xff204060u, 0x0000ffu, 0, 0xff204060u},
               {0xff204060u, 0x0000ffu, 255, 0xff0000ffu},
               {0xff204060u, 0x0000ffu, 128, 0xff1020b0u},
               {0x12ffffffu, 0x000000u, 51, 0x12ccccccu}};
  for (const Case& c : cases)
    EXPECT_EQ(tText::BlendCoverage(c.pixel, c.rgb, c.coverage), c.expected) << c.coverage;
}

TEST_F(TextLayer, BlendsTheColourByCoverageWithinTheClip) {
  tText::tFont font;
  ASSERT_TRUE(font.Open(Desc("DejaVu Sans", 40)));
  const int W = 48, H = 48;
  std::vector<uint32_t> full(W * H, 0xff204060u), clipped(W * H, 0xff204060u);
  font.DrawChar(full.data(), W, H, 0, 0, W, H, 2, 0, 'M', 0x0000ffu);
  // The same glyph at the same place, drawn only through the clip from (10, 12) up to but not
  // including (20, 30). Inside it the result must equal the full drawing, and outside it the
  // background must be untouched.
  font.DrawChar(clipped.data(), W, H, 10, 12, 20, 30, 2, 0, 'M', 0x0000ffu);
  int inside = 0;
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      const bool in = x >= 10 && x < 20 && y >= 12 && y < 30;
      const uint32_t p = full[y * W + x];
      EXPECT_EQ(clipped[y * W + x], in ? p : 0xff204060u) << x << "," << y;
      inside += in && p != 0xff204060u;
      // Pure red blended over (0x60, 0x40, 0x20): green and blue only fall, red only rises.
      EXPECT_GE(p & 255u, 0x60u);
      EXPECT_LE((p >> 8) & 255u, 0x40u);
      EXPECT_LE((p >> 16) & 255u, 0x20u);
      EXPECT_EQ(p >> 24, 0xffu);
    }
  // Makes sure the clip really crosses the letter; otherwise an empty drawing would pass.
  EXPECT_GT(inside, 10);
  EXPECT_NE(std::find(full.begin(), full.end(), 0xff0000ffu), full.end()) << "stems fully covered";
  // Nothing outside the image, whatever the position.
  font.DrawChar(full.data(), W, H, -100, -100, 1000, 1000, -1000000000000ll, 5, 'M', 0);
  // Neither this call nor the one before has a result to compare: they pass by returning, with a
  // glyph far outside and with no image at all.
  font.DrawChar(nullptr, W, H, 0, 0, W, H, 0, 0, 'M', 0);
}

TEST_F(TextLayer, AWidthScalesTheAdvancesSoTheAverageBecomesIt) {
  const int size = 64;
  PlainFace plain(size);
  ASSERT_NE(plain.face, nullptr);
  // The table belongs to the face, so plain has to stay alive as long as os2 is read.
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(plain.face, FT_SFNT_OS2));
  ASSERT_NE(os2, nullptr);
  // Turns font units into pixels. With an average of 1038 units in an em of 2048, size 64 gives
  // 32.4 pixels, half becomes 16, and each advance should shrink by 16 / 32.4.
  const double average = double(os2->xAvgCharWidth) * size / plain.face->units_per_EM;
  const int half = int(average / 2 + 0.5);
  tText::tFont natural, narrow;
  ASSERT_TRUE(natural.Open(Desc("DejaVu Sans", size)));
  tText::tFontDesc d = Desc("DejaVu Sans", size);
  d.width = half;
  ASSERT_TRUE(narrow.Open(d));
  EXPECT_EQ(narrow.Ascent(), natural.Ascent()) << "heights stay";
  for (unsigned char c : {'M', 'i', 'o', 'W', 'x', '0'}) {
    const double expected = natural.Advance(c) * half / average;
    // Both advances are whole pixels. Rounding costs up to half a pixel in each, and the natural
    // one's error is about halved by the scaling, so 1.0 leaves room.
    EXPECT_NEAR(narrow.Advance(c), expected, 1.0) << c;
  }
}

TEST_F(TextLayer, HeightsAreCappedWithOneLogLineAndHugeGlyphsDrawClipped) {
  tText::tFont font;
  ASSERT_TRUE(font.Open(Desc("DejaVu Sans", 2000000)));
  // Opening far above the cap succeeds with the capped size and leaves one line that names the
  // limit.
  ASSERT_EQ(g_lines.size(), 1u);
  EXPECT_NE(g_lines[0].find("16384"), std::string::npos) << g_lines[0];
  tText::tFont capped;
  ASSERT_TRUE(capped.Open(Desc("DejaVu Sans", tText::kMaxPixelSize)));
  EXPECT_EQ(g_lines.size(), 1u) << "the cap itself is allowed";
  EXPECT_EQ(font.Ascent(), capped.Ascent());
  EXPECT_GT(font.Advance('W'), 10000);

  // The stem of an I fills a small image drawn at its middle.
  const int W = 64, H = 64;
  // The origin is negative, so the image is a window into the glyph: an advance of 4800 gives x =
  // -2432, and column 0 then shows column 2432 of the cell. All 4096 pixels should be fully
  // covered.
  std::vector<uint32_t> px(W * H, 0xff000000u);
  // The I's stem lies between a sixth and five sixths of its advance.
  font.DrawChar(px.data(), W, H, 0, 0, W, H, -font.Advance('I') / 2 - 32, -font.Ascent() / 2, 'I',
                0xffffffu);
  int covered = 0;
  for (uint32_t p : px) covered += (p & 255u) == 255u;
  EXPECT_EQ(covered, W * H);

  tText::tFontDesc wide = Desc("DejaVu Sans", 20);
  // The width has a limit and a log line of its own, apart from the height's, which is why the
  // height of 20 must come through unchanged.
  wide.width = 1 << 30;
  tText::tFont stretched;
  ASSERT_TRUE(stretched.Open(wide));
  ASSERT_EQ(g_lines.size(), 2u);
  EXPECT_NE(g_lines[1].find("width"), std::string::npos) << g_lines[1];
  EXPECT_GT(stretched.Advance('W'), 10000);
  tText::tFont natural;
  ASSERT_TRUE(natural.Open(Desc("DejaVu Sans", 20)));
  EXPECT_EQ(stretched.Ascent(), natural.Ascent()) << "the height stays";

  tText::tFont none;
  // Height 0 opens successfully but measures and draws nothing, so callers need no special case.
  // Even the opaque plate is left out.
  EXPECT_TRUE(none.Open(Desc("DejaVu Sans", 0)));
  EXPECT_EQ(none.Advance('A'), 0);
  tText::tPolylines out;
  none.OutlineText("A", 1, tText::tAlign::Left, true, out);
  EXPECT_TRUE(out.ends.empty());
}

TEST_F(TextLayer, UnderlineSpansTheAdvanceBelowTheBaseline) {
  tText::tFontDesc d = Desc("DejaVu Sans", 32);
  d.underline = true;
  tText::tFont font;
  ASSERT_TRUE(font.Open(d));
  int offset = 0, thickness = 0;
  font.UnderlineGeometry(&offset, &thickness);
  EXPECT_GT(offset, 0);
  EXPECT_LT(offset, font.Descent());
  EXPECT_GE(thickness, 1);
  const int W = 64, H = 64;
  std::vector<uint32_t> px(W * H, 0);
  // The dot's ink stays above the baseline, so the row read below holds nothing but the underline.
  font.DrawChar(px.data(), W, H, 0, 0, W, H, 4, 0, '.', 0xffffffu);
  // The offset counts down from the baseline, which itself lies Ascent() rows below the cell's top
  // at 0.
  const int row = font.Ascent() + offset;
  for (int x = 0; x < W; x++)
    EXPECT_EQ(px[row * W + x] & 255u, x >= 4 && x < 4 + font.Advance('.') ? 255u : 0u) << x;
}

TEST_F(TextLayer, OutlinesRunOneWayWithHolesTheOtherInWholeUnits) {
  tText::tFont font;
  ASSERT_TRUE(font.Open(Desc("DejaVu Sans", 500, tText::tSizing::CellHeight)));
  EXPECT_NEAR(font.CellHeight(), 500, 1);
  struct Case {
    unsigned char c;
    std::vector<int> signs;  // per contour: 1 outer, -1 hole
  } cases[] = {{'O', {1, -1}}, {'i', {1, 1}}, {'B', {1, -1, -1}}, {'8', {1, -1, -1}}, {'l', {1}}};
  for (const Case& c : cases) {
    tText::tPolylines p;
    const int advance = font.OutlineChar(c.c, p);
    EXPECT_GT(advance, 100);
    ASSERT_EQ(p.ends.size(), c.signs.size()) << c.c;
    std::vector<int> signs;
    for (size_t k = 0; k < p.ends.size(); k++) signs.push_back(p.Area(k) > 0 ? 1 : -1);
    // Sorting through reverse iterators puts the outer contours first in both lists, so only the
    // number of outers and holes matters, not the order in which the font stores them.
    std::sort(signs.rbegin(), signs.rend());
    std::vector<int> want = c.signs;
    std::sort(want.rbegin(), want.rend());
    EXPECT_EQ(signs, want) << c.c;
    const Box b = Bounds(p);
    EXPECT_LT(b.y1, font.Descent() + 1) << "y down: the glyph sits on the baseline";
    EXPECT_GT(b.y0, -font.Ascent() - 1);
    // Heights above the baseline are negative, so this asks for a glyph at least 200 units tall
    // and would catch an outline left in unscaled or flipped coordinates.
    EXPECT_LT(b.y0, -200);
    // No repeated neighbours and no closing repeat of the first point.
    uint32_t first = 0;
    for (uint32_t e : p.ends) {
      EXPECT_GE(e - first, 3u);
      for (uint32_t i = first; i < e; i++) {
        // The last point is paired with the first, so a contour that repeats its start at the end
        // fails as well.
        const uint32_t j = i + 1 < e ? i + 1 : first;
        EXPECT_FALSE(p.xy[2 * i] == p.xy[2 * j] && p.xy[2 * i + 1] == p.xy[2 * j + 1]);
      }
      first = e;
    }
  }
  // The O's curves are flattened finely: its outer outline has many points.
  tText::tPolylines o;
  font.OutlineChar('O', o);
  // The first contour starts at point 0, so ends[0] is also its number of points.
  EXPECT_GT(o.ends[0], 24u);
}

TEST_F(TextLayer, LinesAreLaidOutOneCellApartAndAligned) {
  tText::tFont font;
  ASSERT_TRUE(font.Open(Desc("DejaVu Sans", 500, tText::tSizing::CellHeight)));
  const int cell = font.CellHeight();
  tText::tPolylines a;
  const int advanceA = font.OutlineChar('A', a);
  // Measured from the baseline at y = 0, while OutlineText counts from the top of the first line;
  // the expected rows below therefore add Ascent().
  const Box boxA = Bounds(a);
  const std::string text = "AAA\nA\r\nA\rA";

  tText::tPolylines left;
  font.OutlineText(text.data(), text.size(), tText::tAlign::Left, false, left);
  ASSERT_EQ(left.ends.size(), 6 * a.ends.size());
  // The fourth A starts the second line, the fifth the third (CR LF is one break), the
  // sixth the fourth.
  const size_t n = a.ends.size();
  for (int k = 0; k < 6; k++) {
    const Box b = Bounds(left, k * n, (k + 1) * n);
    const int line = k < 3 ? 0 : k - 2;
    const int column = k < 3 ? k : 0;
    EXPECT_EQ(b.x0, boxA.x0 + column * advanceA) << k;
    EXPECT_EQ(b.y0, boxA.y0 + line * cell + font.Ascent()) << k;
  }

  const std::string two = "AAA\nA";
  tText::tPolylines right, center;
  font.OutlineText(two.data(), two.size(), tText::tAlign::Right, false, right);
  font.OutlineText(two.data(), two.size(), tText::tAlign::Center, false, center);
  // Right alignment ends each line at x = 0, so the last letter of any line starts one advance to
  // the left of it, and the first of three starts three advances left.
  EXPECT_EQ(Bounds(right, 2 * n, 3 * n).x0, boxA.x0 - advanceA);
  EXPECT_EQ(Bounds(right, 3 * n, 4 * n).x0, boxA.x0 - advanceA);
  EXPECT_EQ(Bounds(right, 0, n).x0, boxA.x0 - 3 * advanceA);
  // The whole line's width is halved in integers: with an advance of 341, three letters start at
  // -(1023 / 2) = -511 and one letter at -170.
  EXPECT_EQ(Bounds(center, 0, n).x0, boxA.x0 - (3 * advanceA) / 2);
  EXPECT_EQ(Bounds(center, 3 * n, 4 * n).x0, boxA.x0 - advanceA / 2);

  // Opaque: each non-empty line's cell, as an outer outline, before the line's glyphs.
  const std::string gap = "AA\n\nA";
  tText::tPolylines plate;
  font.OutlineText(gap.data(), gap.size(), tText::tAlign::Left, true, plate);
  // Three letters plus one plate for each of the two lines that have text. With two contours per
  // letter that makes 8: plate 0, letters 1 to 4, plate 5, letter 6 to 7, so the second plate is
  // at 2 * n + 1.
  ASSERT_EQ(plate.ends.size(), 3 * n + 2);
  const Box r0 = Bounds(plate, 0, 1), r1 = Bounds(plate, 2 * n + 1, 2 * n + 2);
  EXPECT_EQ(plate.ends[0], 4u);
  EXPECT_GT(plate.Area(0), 0);
  EXPECT_EQ(r0.x0, 0);
  EXPECT_EQ(r0.x1, 2 * advanceA);
  EXPECT_EQ(r0.y0, 0);
  EXPECT_EQ(r0.y1, cell);
  // The empty line gets no plate but still takes its height, so the last line starts two cells
  // down.
  EXPECT_EQ(r1.y0, 2 * cell);
  EXPECT_EQ(r1.x1, advanceA);
  EXPECT_GT(plate.Area(2 * n + 1), 0);
}
