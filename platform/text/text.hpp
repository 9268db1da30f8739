#pragma once
// The text layer: faces found by family name (fontconfig), glyph coverage blended onto 32-bit
// pixels and glyph outlines flattened into closed polylines (FreeType). Characters are bytes of
// the Latin-1 set (byte b is code point b); a byte the face has no glyph for gets the face's
// missing-glyph shape.
//
// Threads: a font is used by one thread at a time; the face lookup and its cache are shared
// and may be used from the GUI thread only. No FreeType or fontconfig type appears here.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tText {

// Receiver of the layer's log lines (one line each, no line end). The default writes them to
// the debugger output; the operator library points it at the system log.
typedef void (*tLogSink)(const char* line);
void SetLogSink(tLogSink sink);

// Pixel heights (and the horizontal scale a width asks for) above this are lowered to it, with
// one log line each: FreeType would otherwise render glyphs of millions of pixels.
constexpr int kMaxPixelSize = 16384;
// Longer family names are cut to this many bytes, as a face record of 32 bytes holds them.
constexpr size_t kMaxFamilyName = 31;

// What a height means: the em height of the characters (ascent plus descent minus the
// internal leading), or the height of a character cell (ascent plus descent).
enum class tSizing { CharHeight, CellHeight };
enum class tAlign { Left, Right, Center };

struct tFontDesc {
  const char* family = "";  // null or empty: fontconfig's default family
  int height = 16;          // pixels (units for outlines); below 1 the font draws nothing
  tSizing sizing = tSizing::CharHeight;
  int width = 0;  // 0: the face's own widths; else the average character width in pixels
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// The face a request resolved to.
struct tFaceInfo {
  std::string file;         // the font file
  int index = 0;            // the face inside the file
  std::string family;       // the face's first family name
  std::string style;        // "Bold", "Oblique", ...
  bool fallback = false;    // the named family matched nothing; fontconfig's choice is used
  bool emboldened = false;  // bold is synthesised (the family has no bold face)
  bool slanted = false;     // italic is synthesised by a shear
};

// The face request as fontconfig answers it (cached per family, bold and italic). A fallback
// writes one log line per family name. False when fontconfig knows no usable face at all.
bool ResolveFace(const char* family, bool bold, bool italic, tFaceInfo& out);

// Closed polylines in whole units, y down: contour c holds the points from ends[c - 1] (0 for
// the first) up to ends[c], the last point joining the first (never repeated). Outer outlines
// run clockwise as seen with y down (positive shoelace sum in these coordinates), holes the
// other way, whatever the font format.
struct tPolylines {
  std::vector<int32_t> xy;     // x0, y0, x1, y1, ...
  std::vector<uint32_t> ends;  // point index one past each contour
  size_t PointCount() const { return xy.size() / 2; }
  // Half the shoelace sum of contour c: positive for outer outlines.
  double Area(size_t c) const {
    const uint32_t first = c ? ends[c - 1] : 0, end = ends[c];
    double sum = 0;
    for (uint32_t i = first; i < end; i++) {
      const uint32_t j = i + 1 < end ? i + 1 : first;
      sum += double(xy[2 * i]) * xy[2 * j + 1] - double(xy[2 * j]) * xy[2 * i + 1];
    }
    return sum * 0.5;
  }
  void Clear() {
    xy.clear();
    ends.clear();
  }
};

// A pixel (red lowest byte) with the red, green and blue of rgb blended in by the coverage
// c / 255 (0..255), rounded; the alpha byte stays.
inline uint32_t BlendCoverage(uint32_t pixel, uint32_t rgb, uint32_t c) {
  uint32_t out = pixel & 0xff000000u;
  for (int s = 0; s < 24; s += 8) {
    const uint32_t d = (pixel >> s) & 255u, t = (rgb >> s) & 255u;
    out |= ((d * (255u - c) + t * c + 127u) / 255u) << s;
  }
  return out;
}

class tFont {
 public:
  tFont();
  ~tFont();
  tFont(const tFont&) = delete;
  tFont& operator=(const tFont&) = delete;

  // Resolves and loads the face and sizes it. False (the font draws and outlines nothing)
  // when no face could be loaded. A font may be opened again with another request.
  bool Open(const tFontDesc& desc);
  bool IsOpen() const;
  const tFaceInfo& Face() const { return m_face; }

  // Cell metrics in pixels: ascent above the baseline, descent below it, their sum.
  int Ascent() const { return m_ascent; }
  int Descent() const { return m_descent; }
  int CellHeight() const { return m_ascent + m_descent; }
  // The horizontal advance of one character in whole pixels (what measuring it alone gives).
  int Advance(unsigned char c);
  // The underline's top below the baseline and its thickness (at least 1), in pixels.
  void UnderlineGeometry(int* offset, int* thickness) const;

  // Draws c with its cell's top-left corner at (x, y) onto width x height pixels of four bytes
  // (red lowest, rows top first), blending rgb by the glyph's antialiased coverage
  // (BlendCoverage). Only pixels inside [x0, x1) x [y0, y1), cut to the image, change. The
  // underline (when asked) spans the advance with full coverage.
  void DrawChar(uint32_t* pixels, int width, int height, int x0, int y0, int x1, int y1, int64_t x,
                int64_t y, unsigned char c, uint32_t rgb);

  // Outlines of length bytes laid out as lines one cell height apart (line i's cell top at
  // y = i x cell height); a line feed, a carriage return or the pair of both starts a new line.
  // Left puts each line's start at x = 0, Right its end, Center its middle (rounded toward
  // the start). Opaque adds each non-empty line's cell rectangle (its background), underline
  // each line's underline rectangle, both as outer outlines. Curves are flattened to within
  // half a unit; repeated points and contours of fewer than three points are dropped.
  void OutlineText(const char* text, size_t length, tAlign align, bool opaque, tPolylines& out);
  // One glyph's outline at pen (0, 0) on the baseline, y down, and its advance in units.
  int OutlineChar(unsigned char c, tPolylines& out);

 private:
  struct tImpl;
  tImpl* m;
  tFaceInfo m_face;
  int m_ascent = 0, m_descent = 0;
};

}  // namespace tText
