// The bitmap "Text" operator on llvmpipe: the copy, the kept alpha, the glyphs as the text
// layer draws them, line feeds, the extra advance, the fallback face and bad parameters.

#include <cmath>
#include <limits>
#include <string>

#include "bitmap_fixture.hpp"
#include "platform/text/text.hpp"
#include "table_entry.hpp"
#include "tests/support/log_capture.hpp"

namespace {

using tBmpRef::Image;

// Both sides are 128 px, so a fraction converts to the same number of pixels across and down:
// 1/128 is one pixel and 0.125 is 16 px.
constexpr tU32 kW = 128, kH = 128;

// One complete parameter set whose defaults draw white text from pixel (16, 16). A test changes
// just the fields it is about, so two runs can be compared for the effect of those fields alone.
struct TextParams {
  tVector2 position{0.125f, 0.125f};
  tF32 size = 0.25f;  // 32 px
  tF32 stretch = 0;
  tF32 leading = 0.25f;  // 32 px
  tF32 kerning = 0;
  tI32 flags = 0;
  tU32 color = 0xffffffu;
  const char* font = "DejaVu Sans";
};

class BitmapTextTest : public BitmapOpTest {
 public:
  // The output comes back as an Image, which can serve as the input of a later run. The line feed
  // test uses this to build its expected picture part by part.
  Image Run(const Image& input, const char* text, const TextParams& p = TextParams()) {
    tIOpResult** slot = Slot();
    tBmpTextOp_Exec(slot, p.position, p.size, p.stretch, p.leading, p.kerning, p.flags, p.color,
                    p.font, text, Input(input));
    return Read(*slot);
  }
  static Image Black() { return Constant(kW, kH, 0xff000000u); }
  // Counts differing pixels, not bytes: each element of `bytes` is one packed 32-bit pixel with
  // alpha on top. Unequal sizes add 100000, more than the 16384 pixels of a 128 x 128 picture, so
  // they cannot pass as a small difference.
  static int Differences(const Image& a, const Image& b) {
    int n = 0;
    for (size_t i = 0; i < a.bytes.size() && i < b.bytes.size(); i++) n += a.bytes[i] != b.bytes[i];
    return n + int(a.bytes.size() != b.bytes.size()) * 100000;
  }
};

TEST(BitmapTextTable, EntryHoldsItsExec) { ExpectTableEntry<&tBmpTextOp_Exec>("Bitmap", "Text"); }

TEST_F(BitmapTextTest, EmptyTextGivesAnExactCopy) {
  const Image input = Gradient(kW, kH);
  // An empty string and a null pointer must behave alike. The cast is needed because the braced
  // list must deduce one element type.
  for (const char* text : {"", static_cast<const char*>(nullptr)}) {
    const Image got = Run(input, text);
    EXPECT_EQ(got.w, kW);
    EXPECT_EQ(got.h, kH);
    EXPECT_EQ(Differences(got, input), 0);
  }
}

TEST_F(BitmapTextTest, AlphaStaysTheInputsUnderTheGlyphsToo) {
  const Image input = Gradient(kW, kH);
  TextParams p;
  p.size = 0.5f;
  p.position = tVector2(0, 0);
  p.color = 0x00ff00u;
  const Image got = Run(input, "WM\nWM", p);
  int changed = 0;
  for (size_t i = 0; i < got.bytes.size(); i++) {
    EXPECT_EQ(got.bytes[i] >> 24, input.bytes[i] >> 24) << i;
    changed += (got.bytes[i] & 0xffffffu) != (input.bytes[i] & 0xffffffu);
  }
  // The alpha check would also pass if nothing were drawn, so more than 1000 pixels must have
  // changed colour.
  EXPECT_GT(changed, 1000);
}

TEST_F(BitmapTextTest, GlyphsAreTheLayersAtTheTruncatedCharacterHeight) {
  TextParams p;
  p.size = 0.2f;        // 25.6 -> 25 px
  p.color = 0x0000ffu;  // red: no red-blue exchange on our pixels
  const Image got = Run(Black(), "Ag", p);
  // The expected picture comes from the font class directly. What is tested is therefore the
  // operator's height, start position and step between characters, not the shapes of the glyphs.
  tText::tFontDesc d;
  d.family = "DejaVu Sans";
  d.height = 25;
  tText::tFont font;
  ASSERT_TRUE(font.Open(d));
  Image expected = Black();
  font.DrawChar(expected.bytes.data(), kW, kH, 16, 16, kW, kH, 16, 16, 'A', 0x0000ffu);
  // With no kerning the second character starts one font advance after the first, and the first
  // starts at 0.125 x 128 = 16.
  const int x = 16 + font.Advance('A');
  font.DrawChar(expected.bytes.data(), kW, kH, x, 16, kW, kH, x, 16, 'g', 0x0000ffu);
  EXPECT_EQ(Differences(got, expected), 0);
  int red = 0;
  for (tU32 px : got.bytes) {
    // Red is the lowest byte, so on a black bitmap green and blue must stay zero in partly covered
    // edge pixels too. The mask leaves out alpha.
    EXPECT_EQ(px & 0xffff00u, 0u);
    red += (px & 255u) != 0;
  }
  EXPECT_GT(red, 50);
}

TEST_F(BitmapTextTest, LineFeedsGoBackToStartXOneLineAdvanceLower) {
  // Each text draws like its parts drawn one after the other, each from the start x at its
  // own start y (the start is 16 px down and the line advance 32 px).
  struct Part {
    const char* text;
    tF32 y;
  };
  // The start y grows by 32 px for each line feed: one gives 16 + 32 = 48, two give 16 + 64 = 80.
  struct Case {
    const char* text;
    std::vector<Part> parts;
  } cases[] = {{"\nA", {{"A", 48.0f / 128}}},
               {"\n\nA", {{"A", 80.0f / 128}}},
               {"W\nA", {{"W", 16.0f / 128}, {"A", 48.0f / 128}}},
               {"Wi\n\nAj", {{"Wi", 16.0f / 128}, {"Aj", 80.0f / 128}}}};
  for (const Case& c : cases) {
    Image expected = Black();
    for (const Part& part : c.parts) {
      TextParams p;
      p.position.y = part.y;
      // Each part is drawn over the picture the earlier parts left.
      expected = Run(expected, part.text, p);
    }
    const Image got = Run(Black(), c.text);
    EXPECT_EQ(Differences(got, expected), 0) << c.text;
    // Rules out a match between two pictures that are both blank.
    EXPECT_GT(Differences(got, Black()), 20) << c.text;
  }
}

TEST_F(BitmapTextTest, KerningMovesTheNthCharacterNTimesTheExtraAdvance) {
  // Three spaces, then an A: with kerning k (floor(128 x 0.05) = 6 px) the A lands 18 px
  // further right, as it does without kerning from a start 18 px further right.
  TextParams kerned;
  kerned.kerning = 0.05f;
  TextParams moved;
  // 16 px of normal start plus 3 x 6 px of extra advance is 34 px.
  moved.position.x = 34.0f / 128;
  const Image got = Run(Black(), "   A", kerned);
  EXPECT_EQ(Differences(got, Run(Black(), "   A", moved)), 0);
  // If kerning and position were both ignored, the comparison above would still match; this one
  // would not.
  EXPECT_NE(Differences(got, Run(Black(), "   A")), 0);
}

TEST_F(BitmapTextTest, AnUnknownFamilyDrawsWithTheFallbackAndLogsOnce) {
  // Capture has to begin before the first run, since that is the run expected to log.
  tLogCapture log;
  TextParams p;
  p.font = "NoSuchFamily";
  const Image first = Run(Black(), "Hello", p);
  const Image again = Run(Black(), "Hello", p);
  EXPECT_GT(Differences(first, Black()), 50);
  EXPECT_EQ(Differences(first, again), 0);
  int lines = 0;
  // Counts just the lines that name the family, so unrelated messages do not disturb the result.
  for (const std::string& line : log.lines) lines += line.find("NoSuchFamily") != std::string::npos;
  EXPECT_EQ(lines, 1) << log.Text();
}

TEST_F(BitmapTextTest, BoldItalicAndUnderlineChangeTheGlyphs) {
  const Image plain = Run(Black(), "Ab");
  // Each flag bit is tried alone, so one without effect cannot hide behind another.
  for (tI32 flags : {1, 2, 4}) {
    TextParams p;
    p.flags = flags;
    EXPECT_GT(Differences(Run(Black(), "Ab", p), plain), 20) << flags;
  }
}

TEST_F(BitmapTextTest, BadParametersKeepTheSizeAndTheAlpha) {
  const Image input = Gradient(kW, kH);
  std::string big;
  // Every seventh byte is a line feed and the others run from 0x20 to 0x20 + 223 = 0xff. None is
  // zero, so c_str() passes the full 100000 bytes.
  for (int i = 0; i < 100000; i++) big += char(i % 7 == 0 ? '\n' : 0x20 + i % 224);
  std::string high;
  for (int c = 0x80; c < 0x100; c++) high += char(c);
  const tF32 nan = std::numeric_limits<tF32>::quiet_NaN();
  const tF32 inf = std::numeric_limits<tF32>::infinity();
  struct Case {
    const char* what;
    std::string text;
    TextParams p;
  };
  std::vector<Case> cases;
  cases.push_back({"100000 bytes", big, TextParams()});
  cases.push_back({"Latin-1 upper half", high, TextParams()});
  cases.push_back({"only line feeds", std::string(500, '\n'), TextParams()});
  // Each parameter alone at each bad value.
  tF32 TextParams::*const floats[] = {&TextParams::size, &TextParams::stretch, &TextParams::leading,
                                      &TextParams::kerning};
  for (tF32 v : {-3.0f, 1e30f, -1e30f, nan, inf}) {
    for (tF32 TextParams::*field : floats) {
      TextParams p;
      p.*field = v;
      cases.push_back({"a length", "Ab\n\nc", p});
    }
    TextParams p;
    p.position = tVector2(v, v);
    cases.push_back({"position", "Abc", p});
  }
  tLogCapture log;
  for (const Case& c : cases) {
    const Image got = Run(input, c.text.c_str(), c.p);
    // The size must be asserted before the alpha loop, which indexes the input with the result's
    // pixel count.
    ASSERT_EQ(got.w, kW) << c.what;
    ASSERT_EQ(got.h, kH) << c.what;
    int alpha = 0;
    for (size_t i = 0; i < got.bytes.size(); i++)
      alpha += got.bytes[i] >> 24 != input.bytes[i] >> 24;
    EXPECT_EQ(alpha, 0) << c.what;
  }
  // The capture spans all the cases, so one matching line from any of them is enough.
  EXPECT_TRUE(log.Contains("16384")) << log.Text();
}

TEST_F(BitmapTextTest, NoInputLeavesAResultWithoutTexture) {
  tIOpResult** slot = Slot();
  TextParams p;
  tBmpTextOp_Exec(slot, p.position, p.size, p.stretch, p.leading, p.kerning, p.flags, p.color,
                  p.font, "A", nullptr);
  // The result object must exist even without an input; the cast below dereferences it.
  ASSERT_NE(*slot, nullptr);
  EXPECT_EQ(static_cast<tBmpOpResult*>(*slot)->texture, nullptr);
}

// An input the device cannot read back (a float texture here) leaves a transparent black
// result of the input's size, not what the reused texture held from the run before.
TEST_F(BitmapTextTest, AnInputThatCannotBeReadBackGivesAClearedResult) {
  tIOpResult** slot = Slot();
  const TextParams p;
  tBmpTextOp_Exec(slot, p.position, p.size, p.stretch, p.leading, p.kerning, p.flags, p.color,
                  p.font, "Abc", Input(Gradient(kW, kH)));
  // Shows that the slot's texture really holds drawn pixels, without which the later check for a
  // cleared result would prove nothing.
  ASSERT_NE(Differences(Read(*slot), Constant(kW, kH, 0)), 0) << "drawn on the gradient";
  tIOpResult** floatSlot = Slot();
  tBmpOpResult* floats = tGetOrCreateOpResult<tBmpOpResult>(floatSlot, "test", __LINE__);
  // The input result is built by hand to get a half-float format, which the Gradient input does
  // not provide.
  floats->texture = g_graphics->TryAddTexture2d(kW, kH, tTexture_NoMips, tTexFormat_RGBA16F);
  ASSERT_NE(floats->texture, nullptr);
  tLogCapture log;
  // Uses the first run's slot again, so old pixels would show if the texture were not cleared.
  tBmpTextOp_Exec(slot, p.position, p.size, p.stretch, p.leading, p.kerning, p.flags, p.color,
                  p.font, "Abc", floats);
  const Image got = Read(*slot);
  ASSERT_EQ(got.w, kW);
  ASSERT_EQ(got.h, kH);
  EXPECT_EQ(Differences(got, Constant(kW, kH, 0)), 0);
  EXPECT_EQ(log.Count("Text: the input bitmap cannot be read back; the result is cleared"), 1)
      << log.Text();
}

}  // namespace
