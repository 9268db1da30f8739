// The text layer drawing 1,000 characters at 32 px into a 1024 x 1024 RGBA buffer, side by side
// with plain FreeType loading, rendering and blending the same glyphs at the same places (goal:
// the layer within 1.5 times plain FreeType's time; both blend by the layer's one rule). Then "Text
// 3D" of 200 characters per exec, with the share of the polygon triangulation in it.

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/bench_times.hpp"
#include "engine/polygontriangulator.hpp"
#include "opstacking/meshops.hpp"
#include "platform/text/text.hpp"

namespace {

constexpr int kSize = 1024, kPixelHeight = 32, kLineAdvance = 38, kChars = 1000;
// BM_PlainFreeType opens this file by path, while the layer is asked for a family name. The two
// draw the same glyphs only where that family resolves to this face.
const char* const kFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Appends the 64-character sample until there is enough, then cuts to exactly count: 1,000 takes
// 16 copies (1,024 characters) and drops the last 24.
std::string Text(int count) {
  const std::string sample = "The quick brown fox jumps over the lazy dog 0123456789 (&%$#@!) ";
  std::string s;
  while (int(s.size()) < count) s += sample;
  s.resize(size_t(count));
  return s;
}

void BM_LayerDraw(benchmark::State& state) {
  const std::string text = Text(kChars);
  // Filled once, outside the timed loop, so later iterations blend over glyphs already drawn.
  // BM_PlainFreeType does the same, which keeps the blending work alike.
  std::vector<uint32_t> pixels(size_t(kSize) * kSize, 0xff000000u);
  tText::tFontDesc desc;
  desc.family = "DejaVu Sans";
  desc.height = kPixelHeight;
  for (auto _ : state) {
    // Opened every time, as the operator does on every run.
    tText::tFont font;
    font.Open(desc);
    int x = 0, y = 0;
    for (char ch : text) {
      const unsigned char c = static_cast<unsigned char>(ch);
      const int advance = font.Advance(c);
      // Wraps before drawing. A character whose advance ends exactly at 1024 still stays on the
      // line.
      if (x + advance > kSize) {
        x = 0;
        y += kLineAdvance;
      }
      font.DrawChar(pixels.data(), kSize, kSize, x, y, kSize, kSize, x, y, c, 0xffffffu);
      x += advance;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}

void BM_PlainFreeType(benchmark::State& state) {
  const std::string text = Text(kChars);
  std::vector<uint32_t> pixels(size_t(kSize) * kSize, 0xff000000u);
  FT_Library library;
  FT_Face face;
  // The order matters: if the library fails to start, the short circuit keeps FT_New_Face from
  // using an unset handle.
  if (FT_Init_FreeType(&library) || FT_New_Face(library, kFace, 0, &face)) {
    state.SkipWithError("no FreeType face");
    return;
  }
  FT_Set_Pixel_Sizes(face, 0, kPixelHeight);
  // FreeType metrics are in 1/64 pixel, so adding 32 before the shift rounds to the nearest pixel:
  // 1952 (30.5 px) gives 1984 >> 6 = 31. The glyph advance below is rounded the same way.
  const int ascent = int((face->size->metrics.ascender + 32) >> 6);
  for (auto _ : state) {
    int x = 0, y = 0;
    for (char ch : text) {
      // A glyph that fails to load or render is skipped without moving the pen.
      if (FT_Load_Char(face, static_cast<unsigned char>(ch), FT_LOAD_DEFAULT) ||
          FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL))
        continue;
      const FT_GlyphSlot g = face->glyph;
      const int advance = int((g->advance.x + 32) >> 6);
      if (x + advance > kSize) {
        x = 0;
        y += kLineAdvance;
      }
      // bitmap_top counts upwards from the baseline while rows grow downwards, hence the
      // subtraction: y = 38, ascent = 30 and bitmap_top = 24 put the first row at 44.
      const int left = x + g->bitmap_left, top = y + ascent - g->bitmap_top;
      for (int r = 0; r < int(g->bitmap.rows); r++) {
        const int py = top + r;
        if (py < 0 || py >= kSize) continue;
        for (int col = 0; col < int(g->bitmap.width); col++) {
          const int px = left + col;
          // Rows are stepped by pitch, not width, because FreeType may pad them.
          const uint32_t cov = g->bitmap.buffer[r * g->bitmap.pitch + col];
          // Clips columns to the buffer, as the row test does above, and leaves pixels without
          // coverage untouched.
          if (px < 0 || px >= kSize || !cov) continue;
          uint32_t& p = pixels[size_t(py) * kSize + size_t(px)];
          p = tText::BlendCoverage(p, 0xffffffu, cov);
        }
      }
      x += advance;
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

// 200 characters in five lines of 40.
std::string Text3DText() {
  std::string s = Text(200);
  // The breaks replace characters 40, 80, 120 and 160 instead of being inserted, so the total
  // stays 200 and the lines after the first hold 39 visible positions.
  for (size_t i = 40; i < s.size(); i += 40) s[i] = '\n';
  return s;
}

void BM_Text3DExec(benchmark::State& state) {
  const std::string text = Text3DText();
  // The slot outlives the iterations: only the first run starts from null, and later ones are
  // handed the result left there.
  tIOpResult* result = nullptr;
  for (auto _ : state) {
    tMeshText3DOp_Exec(&result, 1, 0.25f, 0, 0, "DejaVu Sans", text.c_str(), nullptr);
    benchmark::DoNotOptimize(result);
  }
  state.counters["faces"] = double(static_cast<tMeshOpResult*>(result)->faces.count);
  delete result;
}

// Times the outlines alone. main subtracts this from the triangulated variant, so both must pass
// the same arguments.
void BM_Text3DContours(benchmark::State& state) {
  const std::string text = Text3DText();
  tPolygonTriangulator t;
  for (auto _ : state) {
    t.Clear();
    AddText3DContours(t, "DejaVu Sans", text.c_str(), 1, 0.25f, 0, 0);
    benchmark::DoNotOptimize(t.points.Data());
  }
  state.counters["points"] = double(t.points.count);
}

void BM_Text3DContoursTriangulated(benchmark::State& state) {
  const std::string text = Text3DText();
  tPolygonTriangulator t;
  for (auto _ : state) {
    // The triangulator is reused, so it is emptied before each run to keep contours from piling
    // up.
    t.Clear();
    AddText3DContours(t, "DejaVu Sans", text.c_str(), 1, 0.25f, 0, 0);
    t.Triangulate();
    benchmark::DoNotOptimize(t.triangleIndices.Data());
  }
  state.counters["triangles"] = double(t.triangleIndices.count / 3);
}

// The reporter stores times in each benchmark's own unit and main prints them as ms, so these
// units must stay milliseconds. The names must also match the strings main looks up.
BENCHMARK(BM_LayerDraw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFreeType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text3DExec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text3DContours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text3DContoursTriangulated)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tBenchTimeReporter reporter;
  if (!tBenchRunTimed(&argc, argv, reporter)) return tBenchRefusedExitCode;
  // A filter on the command line can leave benchmarks out. Without this test, indexing the map
  // would insert a zero time and the ratio would be meaningless.
  if (reporter.Has({"BM_LayerDraw", "BM_PlainFreeType"})) {
    const double ours = reporter.ms["BM_LayerDraw"], plain = reporter.ms["BM_PlainFreeType"];
    std::printf(
        "\n%d characters at %d px into %d x %d: text layer %.3f ms against plain FreeType %.3f "
        "ms, ratio %.2f (goal: at most 1.5)\n",
        kChars, kPixelHeight, kSize, kSize, ours, plain, ours / plain);
  }
  if (reporter.Has({"BM_Text3DExec", "BM_Text3DContours", "BM_Text3DContoursTriangulated"})) {
    const double exec = reporter.ms["BM_Text3DExec"];
    // A difference of two separate measurements, so noise goes straight into it. With 5 ms
    // triangulated, 2 ms for contours and 10 ms per exec, it prints 3 ms and 30 %.
    const double triangulation =
        reporter.ms["BM_Text3DContoursTriangulated"] - reporter.ms["BM_Text3DContours"];
    std::printf("Text 3D of 200 characters: %.3f ms per exec, triangulation %.3f ms (%.0f %%)\n",
                exec, triangulation, exec > 0 ? 100 * triangulation / exec : 0.0);
  }
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figures above are not comparable.\n");
  return 0;
}
