// The text layer on FreeType and fontconfig. Coverage comes from FreeType's own renderer with
// its default (hinted) load, so a glyph looks exactly as plain FreeType draws it; outlines are
// loaded unscaled and scaled here in doubles so that whole units are rounded once.

#include "platform/text/text.hpp"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "platform/os/os.hpp"

namespace tText {

namespace {

// Turns a family name and a pixel size into glyph coverage and polygon outlines. Resolve asks
// fontconfig for a face file and keeps the answer; tFont::Open loads that file and works out
// scale, ascent and descent. Two tables per font then fill on first use: Glyph holds hinted
// coverage for Advance and DrawChar, Outline holds unhinted polygons for OutlineChar and
// OutlineText. Both load into the face's single glyph slot and set its transform first, so neither
// relies on what the other left. The library, the face cache and the log sink are shared by all
// fonts without a lock.
void DefaultSink(const char* line) {
  tOs::DebugOutput(line);
  tOs::DebugOutput("\n");
}

tLogSink g_sink = &DefaultSink;

void Log(const char* line) { g_sink(line); }

// The static is initialised once, at the first call. A failure is kept as null and not tried
// again, and Open then returns false.
FT_Library Library() {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l)) l = nullptr;
    return l;
  }();
  return library;
}

bool FontconfigReady() {
  static const bool ready = FcInit() == FcTrue;
  return ready;
}

// fontconfig's own rule for family names: blanks and ASCII case do not count.
bool SameFamily(const char* a, const char* b) {
  // Blanks are skipped on both sides before each comparison, the end test included, so "My Font "
  // equals "myfont".
  for (;;) {
    while (*a == ' ') a++;
    while (*b == ' ') b++;
    const char ca = char(*a >= 'A' && *a <= 'Z' ? *a + 32 : *a);
    const char cb = char(*b >= 'A' && *b <= 'Z' ? *b + 32 : *b);
    if (ca != cb) return false;
    // Both characters are equal here, so a zero means that both names ended together.
    if (!ca) return true;
    a++;
    b++;
  }
}

// Generic names fontconfig's configuration maps to a face: never a fallback.
bool IsGenericFamily(const std::string& name) {
  static const char* const generic[] = {"sans-serif", "sans",      "serif",   "monospace",
                                        "mono",       "system-ui", "cursive", "fantasy"};
  for (const char* g : generic)
    if (SameFamily(g, name.c_str())) return true;
  return false;
}

// A null family becomes the empty name, which Resolve takes as no wish. Names that agree up to the
// limit share one cache entry, because the cut comes before the key is built.
std::string CutFamily(const char* family) {
  std::string name = family ? family : "";
  if (name.size() > kMaxFamilyName) name.resize(kMaxFamilyName);
  return name;
}

// One cached answer: the public face data plus the slant matrix, which ResolveFace leaves out and
// Open needs.
struct tResolved {
  tFaceInfo info;
  bool slant = false;               // matrix valid
  double matrix[4] = {1, 0, 0, 1};  // xx, xy, yx, yy
};

std::map<std::string, tResolved>& Cache() {
  static std::map<std::string, tResolved> cache;
  return cache;
}

bool Resolve(const char* familyIn, bool bold, bool italic, tResolved& out) {
  const std::string family = CutFamily(familyIn);
  // The name comes from a C string and holds no zero byte, so the separator keeps it apart from
  // the two style digits: "Sans" in bold upright gives "Sans", a zero byte, "10".
  const std::string key = family + '\0' + char('0' + bold) + char('0' + italic);
  auto hit = Cache().find(key);
  if (hit != Cache().end()) {
    out = hit->second;
    return true;
  }
  if (!FontconfigReady()) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  if (!family.empty())
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  // This is a preference for the matcher and no guarantee, so Open still tests FT_IS_SCALABLE.
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // fontconfig requires both substitutions before FcFontMatch; they add the configured aliases and
  // fill in the properties left unset.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;

  tResolved r;
  FcChar8* s = nullptr;
  // The strings belong to match, so they are copied into r.info before the pattern is destroyed. A
  // match without a file is rejected only after that, so the pattern is released on this path too.
  bool ok = FcPatternGetString(match, FC_FILE, 0, &s) == FcResultMatch && s;
  if (ok) r.info.file = reinterpret_cast<const char*>(s);
  int index = 0;
  if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) r.info.index = index;
  if (FcPatternGetString(match, FC_FAMILY, 0, &s) == FcResultMatch && s)
    r.info.family = reinterpret_cast<const char*>(s);
  if (FcPatternGetString(match, FC_STYLE, 0, &s) == FcResultMatch && s)
    r.info.style = reinterpret_cast<const char*>(s);
  FcBool embolden = FcFalse;
  if (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) == FcResultMatch)
    r.info.emboldened = embolden == FcTrue;
  FcMatrix* m = nullptr;
  // An identity matrix counts as no slant, which spares such faces a transform at every load.
  if (FcPatternGetMatrix(match, FC_MATRIX, 0, &m) == FcResultMatch && m &&
      (m->xx != 1 || m->xy != 0 || m->yx != 0 || m->yy != 1)) {
    r.slant = true;
    r.matrix[0] = m->xx;
    r.matrix[1] = m->xy;
    r.matrix[2] = m->yx;
    r.matrix[3] = m->yy;
    r.info.slanted = true;
  }
  // A face of the asked family matches any of its names; otherwise the name found nothing.
  if (!family.empty() && !IsGenericFamily(family)) {
    bool named = false;
    for (int i = 0; !named && FcPatternGetString(match, FC_FAMILY, i, &s) == FcResultMatch; i++)
      named = SameFamily(reinterpret_cast<const char*>(s), family.c_str());
    r.info.fallback = !named;
  }
  FcPatternDestroy(match);
  if (!ok) return false;

  static std::set<std::string> reported;
  // insert reports true only for a new name, so a missing family is logged once even when it is
  // asked for again in bold, which has a cache key of its own.
  if (r.info.fallback && reported.insert(family).second) {
    char line[256];
    snprintf(line, sizeof line, "Text: no face named \"%s\"; using \"%s\" instead", family.c_str(),
             r.info.family.c_str());
    Log(line);
  }
  // Only successes are stored; a failed lookup goes to fontconfig again the next time.
  Cache()[key] = r;
  out = r;
  return true;
}

// Curves are flattened to within this many output units of the true curve.
constexpr double kFlatness = 0.5;
// Glyph images up to this many pixels are rendered once and kept; larger ones (huge sizes) are
// rendered for the visible part only, at every draw.
constexpr int64_t kMaxCachedPixels = 1 << 20;

struct tPointD {
  double x, y;
};

// Collects one glyph's contours in output units while FreeType walks its outline.
struct tOutlineWalk {
  // Pen position on the baseline and output units per font unit; they must be set before the walk
  // begins.
  double penX, baseY, sx, sy;
  std::vector<std::vector<tPointD>> contours;
  tPointD last{0, 0};

  // The minus turns FreeType's upward y into downward y: with baseY 0 and sy 0.01, a point at
  // height 700 lands at -7, above the baseline.
  tPointD Map(const FT_Vector* v) const {
    return {penX + double(v->x) * sx, baseY - double(v->y) * sy};
  }
  // Needs an open contour, which MoveTo provides at the start of each one. last becomes the
  // starting point of the next segment or curve.
  void Line(tPointD p) {
    contours.back().push_back(p);
    last = p;
  }
  // Cutting a curve into n equal steps of t divides its deviation by n squared, so n is the
  // rounded-up root of deviation over kFlatness: 8 / 0.5 = 16 gives 4 pieces. The result stays
  // within 1 to 256.
  static int Segments(double deviation) {
    const double n = std::ceil(std::sqrt(deviation / kFlatness));
    return n < 1 ? 1 : n > 256 ? 256 : int(n);
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    tOutlineWalk* w = static_cast<tOutlineWalk*>(user);
    w->contours.emplace_back();
    w->Line(w->Map(to));
    // Zero tells FT_Outline_Decompose to go on; any other value would end the walk.
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    tOutlineWalk* w = static_cast<tOutlineWalk*>(user);
    w->Line(w->Map(to));
    return 0;
  }
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    tOutlineWalk* w = static_cast<tOutlineWalk*>(user);
    const tPointD p0 = w->last, p1 = w->Map(control), p2 = w->Map(to);
    // A quadratic curve strays from its chord by a quarter of this second difference. Points
    // (0,0), (10,20), (20,0) give (0,-40), a deviation of 10 and, as the root of 20 is 4.47, 5
    // segments.
    const double dx = p0.x - 2 * p1.x + p2.x, dy = p0.y - 2 * p1.y + p2.y;
    const int n = Segments(std::sqrt(dx * dx + dy * dy) * 0.25);
    // Starts at 1 because p0 is already in the contour; at i == n, t is exactly 1 and the last
    // point is p2 itself.
    for (int i = 1; i <= n; i++) {
      const double t = double(i) / n, u = 1 - t;
      w->Line({u * u * p0.x + 2 * u * t * p1.x + t * t * p2.x,
               u * u * p0.y + 2 * u * t * p1.y + t * t * p2.y});
    }
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    tOutlineWalk* w = static_cast<tOutlineWalk*>(user);
    const tPointD p0 = w->last, p1 = w->Map(c1), p2 = w->Map(c2), p3 = w->Map(to);
    // The second derivative of a cubic is at most six times the larger of its two second
    // differences, and the chord error at most an eighth of that, hence the factor 0.75 below.
    const double ax = p0.x - 2 * p1.x + p2.x, ay = p0.y - 2 * p1.y + p2.y;
    const double bx = p1.x - 2 * p2.x + p3.x, by = p1.y - 2 * p2.y + p3.y;
    const double d = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
    const int n = Segments(d * 0.75);
    for (int i = 1; i <= n; i++) {
      const double t = double(i) / n, u = 1 - t;
      const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, e = t * t * t;
      w->Line(
          {a * p0.x + b * p1.x + c * p2.x + e * p3.x, a * p0.y + b * p1.y + c * p2.y + e * p3.y});
    }
    return 0;
  }
};

int32_t RoundUnit(double v) {
  // The negated comparisons also catch NaN, which fails every comparison and ends at the lower
  // limit. Both limits lie inside the int32_t range, so the conversion cannot overflow.
  if (!(v > -2147483000.0)) return -2147483000;
  if (!(v < 2147483000.0)) return 2147483000;
  return int32_t(std::lround(v));
}

// Appends one contour in whole units: repeated points and the closing repeat of the first
// dropped, fewer than three points dropped altogether; reversed when asked.
void AppendContour(const std::vector<tPointD>& in, bool reverse, tPolylines& out) {
  // Marks where this contour begins in the shared array, so repeats are sought only within it and
  // a contour that proves too short can be taken back.
  const size_t start = out.xy.size();
  for (size_t k = 0; k < in.size(); k++) {
    const tPointD& p = in[reverse ? in.size() - 1 - k : k];
    const int32_t x = RoundUnit(p.x), y = RoundUnit(p.y);
    const size_t n = out.xy.size();
    // Compared after rounding, since distinct points of a finely cut curve often fall on the same
    // whole unit.
    if (n > start && out.xy[n - 2] == x && out.xy[n - 1] == y) continue;
    out.xy.push_back(x);
    out.xy.push_back(y);
  }
  // Four values are two points, so a lone point is never compared with itself. The contour (0,0),
  // (5,0), (5,5), (0,0) loses its last point and keeps three.
  while (out.xy.size() - start >= 4 && out.xy[start] == out.xy[out.xy.size() - 2] &&
         out.xy[start + 1] == out.xy[out.xy.size() - 1])
    out.xy.resize(out.xy.size() - 2);
  if (out.xy.size() - start < 6) {
    out.xy.resize(start);
    return;
  }
  // Counts points from the start of out, one past the contour's last: contours of 4 and then 3
  // points give 4 and 7.
  out.ends.push_back(uint32_t(out.xy.size() / 2));
}

// An outer outline (clockwise with y down) over [x0, x1) x [y0, y1).
void AppendRect(int64_t x0, int64_t y0, int64_t x1, int64_t y1, tPolylines& out) {
  // An empty text line has no width and so adds no contour.
  if (x1 <= x0 || y1 <= y0) return;
  const std::vector<tPointD> r = {{double(x0), double(y0)},
                                  {double(x1), double(y0)},
                                  {double(x1), double(y1)},
                                  {double(x0), double(y1)}};
  AppendContour(r, false, out);
}

// One character's entry in the coverage table. loaded without cached means that the image is too
// large to keep or that loading or rendering failed; DrawChar then tries the outline itself.
struct tGlyph {
  bool loaded = false;
  bool cached = false;    // the coverage is in bytes
  int advance = 0;        // whole pixels
  int left = 0, top = 0;  // image top-left from the pen, top upward
  int w = 0, h = 0;
  std::vector<uint8_t> bytes;
};

}  // namespace

// Null brings back the default sink, so Log can call g_sink without a test.
void SetLogSink(tLogSink sink) { g_sink = sink ? sink : &DefaultSink; }

bool ResolveFace(const char* family, bool bold, bool italic, tFaceInfo& out) {
  tResolved r;
  if (!Resolve(family, bold, italic, r)) return false;
  out = r.info;
  return true;
}

struct tFont::tImpl {
  FT_Face face = nullptr;
  bool embolden = false;
  bool slant = false;
  // The identity in 16.16 fixed point, where 0x10000 is 1.
  FT_Matrix matrix = {0x10000, 0, 0, 0x10000};
  bool underline = false;
  bool drawable = false;  // a face is loaded and the height is at least 1
  double sx = 0, sy = 0;  // output units per font unit (outlines)
  int underlineOffset = 0, underlineThickness = 1;
  // An unsigned char indexes these tables, so 256 entries cover all its values and no range check
  // is needed.
  tGlyph glyphs[256];
  // Outlines at pen (0, 0) on the baseline and their advances in units, made on first use.
  tPolylines outlines[256];
  int outlineAdvance[256] = {};
  bool outlineMade[256] = {};

  ~tImpl() { Close(); }
  // Runs in the destructor and at the start of each Open. The tables are emptied because their
  // contents belong to the old face and size; with drawable false, Glyph and Outline return empty
  // entries and leave the face alone.
  void Close() {
    if (face) FT_Done_Face(face);
    face = nullptr;
    drawable = false;
    for (tGlyph& g : glyphs) g = tGlyph();
    for (int c = 0; c < 256; c++) {
      outlines[c].Clear();
      outlineAdvance[c] = 0;
      outlineMade[c] = false;
    }
  }

  const tPolylines& Outline(unsigned char c) {
    tPolylines& out = outlines[c];
    if (outlineMade[c] || !drawable) return out;
    // Set before the load, so a character that fails is not tried at every use; it stays empty
    // with advance 0.
    outlineMade[c] = true;
    // Clears the slant that LoadHinted may have set on the face; here the matrix is applied by
    // hand, after the emboldening.
    FT_Set_Transform(face, nullptr, nullptr);
    if (FT_Load_Glyph(face, Index(c), FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP)) return out;
    FT_GlyphSlot slot = face->glyph;
    // With FT_LOAD_NO_SCALE the advance is in font units, like the outline.
    double advance = double(slot->advance.x);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline& outline = slot->outline;
      if (embolden) {
        // The strength FreeType's own emboldening uses, in font units.
        const FT_Pos strength = FT_Pos(face->units_per_EM / 24);
        FT_Outline_EmboldenXY(&outline, strength, strength);
        // The advance grows with the strokes: a face of 2048 units per em gets 2048 / 24 = 85
        // units more.
        advance += double(strength);
      }
      if (slant) FT_Outline_Transform(&outline, &matrix);
      // TrueType outer outlines run clockwise with y up, which the flip to y down turns into
      // the orientation promised; PostScript outlines run the other way round.
      const bool reverse = FT_Outline_Get_Orientation(&outline) == FT_ORIENTATION_POSTSCRIPT;
      tOutlineWalk walk;
      walk.penX = 0;
      walk.baseY = 0;
      walk.sx = sx;
      walk.sy = sy;
      FT_Outline_Funcs funcs = {&tOutlineWalk::MoveTo,
                                &tOutlineWalk::LineTo,
                                &tOutlineWalk::ConicTo,
                                &tOutlineWalk::CubicTo,
                                0,
                                0};
      FT_Outline_Decompose(&outline, &funcs, &walk);
      for (const std::vector<tPointD>& contour : walk.contours)
        AppendContour(contour, reverse, out);
    }
    // Rounded once per character. OutlineText measures and places with the same whole numbers, so
    // the last pen position matches the measured width.
    outlineAdvance[c] = RoundUnit(advance * sx);
    return out;
  }

  // The byte itself is the character code, so a Unicode character map reads it as Latin-1. A code
  // the face lacks gives index 0, the missing glyph.
  FT_UInt Index(unsigned char c) const { return FT_Get_Char_Index(face, FT_ULong(c)); }

  // The hinted glyph in the slot, emboldened as the face asks.
  bool LoadHinted(unsigned char c) {
    // FreeType applies the transform while it loads, so it must be set, or cleared, before
    // FT_Load_Glyph.
    FT_Set_Transform(face, slant ? &matrix : nullptr, nullptr);
    if (FT_Load_Glyph(face, Index(c), FT_LOAD_DEFAULT)) return false;
    if (embolden) FT_GlyphSlot_Embolden(face->glyph);
    return true;
  }

  tGlyph& Glyph(unsigned char c) {
    tGlyph& g = glyphs[c];
    if (g.loaded || !drawable) return g;
    // Set before the attempt, so a failing glyph is not loaded again for each Advance call.
    g.loaded = true;
    if (!LoadHinted(c)) return g;
    FT_GlyphSlot slot = face->glyph;
    // The advance is in 64ths of a pixel, and adding 32 rounds to the nearest: 672 is 10.5 pixels
    // and gives 704 >> 6 = 11.
    g.advance = int((slot->advance.x + 32) >> 6);
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_BBox box;
      FT_Outline_Get_CBox(&slot->outline, &box);
      // Widens the box to whole pixels. The lower edge needs floor because it can be negative:
      // xMin -10 and xMax 700 give -1 and 11, so 12 pixels.
      const int64_t w = (int64_t(box.xMax) + 63) / 64 - int64_t(std::floor(box.xMin / 64.0));
      const int64_t h = (int64_t(box.yMax) + 63) / 64 - int64_t(std::floor(box.yMin / 64.0));
      // The advance is already stored, so Advance and the underline work for a glyph without a
      // cached image.
      if (w * h > kMaxCachedPixels) return g;  // drawn from the outline, visible part only
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL)) return g;
    const FT_Bitmap& b = slot->bitmap;
    g.cached = true;
    g.left = slot->bitmap_left;
    g.top = slot->bitmap_top;
    g.w = int(b.width);
    g.h = int(b.rows);
    g.bytes.resize(size_t(g.w) * size_t(g.h));
    for (int y = 0; y < g.h; y++) {
      // The pitch may exceed the width or be negative, so the step is signed; the copy in g.bytes
      // has no padding between rows.
      const unsigned char* row = b.buffer + ptrdiff_t(y) * b.pitch;
      for (int x = 0; x < g.w; x++) {
        uint8_t v = 0;
        // 256 levels are copied as they are and fewer are stretched: level 2 of 5 gives 2 * 255 /
        // 4 = 127. In one-bit images the highest bit is the leftmost pixel. Other formats leave v
        // at 0.
        if (b.pixel_mode == FT_PIXEL_MODE_GRAY)
          v = uint8_t(b.num_grays == 256 ? row[x] : row[x] * 255 / (b.num_grays - 1));
        else if (b.pixel_mode == FT_PIXEL_MODE_MONO)
          v = (row[x >> 3] & (0x80 >> (x & 7))) ? 255 : 0;
        g.bytes[size_t(y) * size_t(g.w) + size_t(x)] = v;
      }
    }
    return g;
  }
};

tFont::tFont() : m(new tImpl) {}
tFont::~tFont() { delete m; }

bool tFont::IsOpen() const { return m->face != nullptr; }

bool tFont::Open(const tFontDesc& desc) {
  // Everything is reset first, so a failed Open leaves a closed font with zero ascent and descent,
  // not the previous one.
  m->Close();
  m_face = tFaceInfo();
  m_ascent = m_descent = 0;
  tResolved r;
  if (!Library() || !Resolve(desc.family, desc.bold, desc.italic, r)) return false;
  m_face = r.info;
  if (FT_New_Face(Library(), r.info.file.c_str(), r.info.index, &m->face)) {
    // IsOpen and Close both go by this pointer, so it must be null after a failure.
    m->face = nullptr;
    return false;
  }
  FT_Face face = m->face;
  m->embolden = r.info.emboldened;
  m->slant = r.slant;
  // Converts to 16.16 fixed point: a shear of 0.2 becomes 13107.
  m->matrix = {
      FT_Fixed(std::lround(r.matrix[0] * 65536)), FT_Fixed(std::lround(r.matrix[1] * 65536)),
      FT_Fixed(std::lround(r.matrix[2] * 65536)), FT_Fixed(std::lround(r.matrix[3] * 65536))};
  m->underline = desc.underline;
  if (desc.height < 1 || !FT_IS_SCALABLE(face)) return true;  // open, draws nothing

  const double upem = face->units_per_EM ? face->units_per_EM : 2048;
  const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  double ascent = face->ascender, descent = -double(face->descender);
  // FreeType marks a missing OS/2 table with version 0xFFFF. The Windows ascent and descent
  // replace the face's own figures unless both are zero.
  if (os2 && os2->version != 0xFFFF && int(os2->usWinAscent) + int(os2->usWinDescent) > 0) {
    ascent = os2->usWinAscent;
    descent = os2->usWinDescent;
  }
  // Keeps the division by ascent + descent below from meeting zero or a negative sum.
  if (ascent + descent <= 0) {
    ascent = upem * 0.8;
    descent = upem * 0.2;
  }
  int height = desc.height;
  if (height > kMaxPixelSize) {
    char line[160];
    snprintf(line, sizeof line, "Text: a height of %d pixels is lowered to %d", height,
             kMaxPixelSize);
    Log(line);
    height = kMaxPixelSize;
  }
  // CharHeight takes the height as the em size; otherwise ascent plus descent must fill it. A
  // height of 20 with 2048 units per em and a sum of 2560 gives 16 pixels per em.
  double yppem = desc.sizing == tSizing::CharHeight ? height : height * upem / (ascent + descent);
  double xppem = yppem;
  if (desc.width > 0) {
    // A width asks for that average character width: 8 pixels with an average of 1024 in 2048
    // units gives 16 pixels per em. Without a usable average, half an em is taken.
    const double average = os2 && os2->xAvgCharWidth > 0 ? os2->xAvgCharWidth : upem * 0.5;
    xppem = desc.width * upem / average;
    if (xppem > kMaxPixelSize) {
      char line[160];
      snprintf(line, sizeof line, "Text: a width of %d pixels is lowered to %d", desc.width,
               int(kMaxPixelSize * average / upem));
      Log(line);
      xppem = kMaxPixelSize;
    }
  }
  // The request below is in 64ths of a pixel, so anything under half a step would round to zero.
  yppem = std::max(yppem, 1.0 / 64);
  xppem = std::max(xppem, 1.0 / 64);
  FT_Size_RequestRec request = {FT_SIZE_REQUEST_TYPE_NOMINAL, FT_Long(std::lround(xppem * 64)),
                                FT_Long(std::lround(yppem * 64)), 0, 0};
  // The font then counts as open but draws nothing, because drawable is still false.
  if (FT_Request_Size(face, &request)) return true;
  // The scales are 16.16 factors from font units to 64ths of a pixel, hence the two divisors. They
  // are read back from FreeType so that outlines follow the size it has set.
  m->sx = double(face->size->metrics.x_scale) / (65536.0 * 64.0);
  m->sy = double(face->size->metrics.y_scale) / (65536.0 * 64.0);
  m_ascent = int(std::lround(ascent * m->sy));
  m_descent = int(std::lround(descent * m->sy));
  const double thickness = std::max(1.0, std::round(face->underline_thickness * m->sy));
  m->underlineThickness = int(thickness);
  // The face gives the centre of the line, negative below the baseline; this is its top edge,
  // counted downward. Position -250 at scale 0.01 with thickness 1 gives 2.5 - 0.5 = 2.
  m->underlineOffset = int(std::lround(-face->underline_position * m->sy - thickness * 0.5));
  // Set last, when the scales and metrics that the drawing methods read are complete.
  m->drawable = true;
  return true;
}

// Renders and caches the whole glyph on first use; 0 when the font is not drawable or the glyph
// fails to load.
int tFont::Advance(unsigned char c) { return m->Glyph(c).advance; }

void tFont::UnderlineGeometry(int* offset, int* thickness) const {
  if (offset) *offset = m->underlineOffset;
  if (thickness) *thickness = m->underlineThickness;
}

void tFont::DrawChar(uint32_t* pixels, int width, int height, int x0, int y0, int x1, int y1,
                     int64_t x, int64_t y, unsigned char c, uint32_t rgb) {
  if (!pixels || !m->drawable) return;
  // The clip is half-open and is cut to the bitmap here, so blend needs no further bounds check on
  // pixels.
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, width);
  y1 = std::min(y1, height);
  if (x0 >= x1 || y0 >= y1) return;
  tGlyph& g = m->Glyph(c);
  // y is the top of the text cell, and the ascent leads down to the baseline.
  const int64_t baseline = y + m_ascent;
  // Blends a w x h coverage image whose top-left lands at (ix, iy), cut to the clip.
  auto blend = [&](const uint8_t* bytes, int64_t ix, int64_t iy, int64_t w, int64_t h,
                   int64_t pitch) {
    // Positions are 64-bit, so text far outside the bitmap gives an empty range instead of an
    // overflow.
    const int64_t bx0 = std::max<int64_t>(ix, x0), by0 = std::max<int64_t>(iy, y0);
    const int64_t bx1 = std::min<int64_t>(ix + w, x1), by1 = std::min<int64_t>(iy + h, y1);
    for (int64_t py = by0; py < by1; py++) {
      uint32_t* row = pixels + py * width;
      for (int64_t px = bx0; px < bx1; px++) {
        // Indexed from the image's own corner, so a glyph cut at the left or top still reads the
        // right bytes. Null bytes mean full coverage, as the underline uses.
        const uint32_t cov = bytes ? bytes[(py - iy) * pitch + (px - ix)] : 255u;
        if (cov) row[px] = BlendCoverage(row[px], rgb, cov);
      }
    }
  };
  if (g.cached) {
    blend(g.bytes.data(), x + g.left, baseline - g.top, g.w, g.h, g.w);
  } else if (m->LoadHinted(c) && m->face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
    // A huge glyph: render only the part inside the clip, moving the outline so that the
    // clip's corner lands on the bitmap's.
    FT_Outline& outline = m->face->glyph->outline;
    FT_BBox box;
    FT_Outline_Get_CBox(&outline, &box);
    const int64_t gx0 = x + int64_t(std::floor(box.xMin / 64.0)), gx1 = x + (box.xMax + 63) / 64;
    const int64_t gy0 = baseline - (box.yMax + 63) / 64;
    const int64_t gy1 = baseline - int64_t(std::floor(box.yMin / 64.0));
    // Only the overlap of glyph box and clip gets a buffer, so memory follows the visible area and
    // not the glyph's size.
    const int64_t cx0 = std::max<int64_t>(gx0, x0), cx1 = std::min<int64_t>(gx1, x1);
    const int64_t cy0 = std::max<int64_t>(gy0, y0), cy1 = std::min<int64_t>(gy1, y1);
    if (cx0 < cx1 && cy0 < cy1) {
      // Starts at zero because FreeType writes only where the outline covers the bitmap.
      std::vector<uint8_t> bytes(size_t((cx1 - cx0) * (cy1 - cy0)), 0);
      FT_Bitmap target = {};
      target.rows = unsigned(cy1 - cy0);
      target.width = unsigned(cx1 - cx0);
      target.pitch = int(cx1 - cx0);
      target.buffer = bytes.data();
      target.num_grays = 256;
      target.pixel_mode = FT_PIXEL_MODE_GRAY;
      // A positive pitch puts the top row first while the outline's y runs up from the bottom row.
      // With the baseline at 100 and cy1 at 110, the outline moves up 10 pixels, and its points 10
      // below the baseline land on the lower edge.
      FT_Outline_Translate(&outline, FT_Pos((x - cx0) * 64), FT_Pos((cy1 - baseline) * 64));
      if (!FT_Outline_Get_Bitmap(Library(), &outline, &target))
        blend(bytes.data(), cx0, cy0, cx1 - cx0, cy1 - cy0, cx1 - cx0);
    }
  }
  // Drawn over the full advance, so the lines of neighbouring characters join when the caller
  // steps by Advance; blanks get one too.
  if (m->underline)
    blend(nullptr, x, baseline + m->underlineOffset, g.advance, m->underlineThickness, 0);
}

int tFont::OutlineChar(unsigned char c, tPolylines& out) {
  const tPolylines& g = m->Outline(c);
  // Appends to what out already holds, so the glyph's ends are shifted by the points present:
  // after 5 points, an end of 4 becomes 9.
  const size_t base = out.PointCount();
  out.xy.insert(out.xy.end(), g.xy.begin(), g.xy.end());
  for (uint32_t e : g.ends) out.ends.push_back(uint32_t(base + e));
  return m->outlineAdvance[c];
}

void tFont::OutlineText(const char* text, size_t length, tAlign align, bool opaque,
                        tPolylines& out) {
  // Unlike OutlineChar, this starts from an empty result, which is also what a font that is not
  // drawable gives.
  out.Clear();
  if (!text || !m->drawable) return;
  const int64_t cell = CellHeight();
  int64_t top = 0;
  size_t i = 0;
  for (;;) {
    size_t end = i;
    while (end < length && text[end] != '\n' && text[end] != '\r') end++;
    int64_t lineWidth = 0;
    // A first pass only measures, because right and centred lines need their width before the
    // first glyph is placed.
    for (size_t k = i; k < end; k++) {
      // Plain char may be signed; without the cast, bytes from 0x80 up would give negative
      // indices.
      const unsigned char c = static_cast<unsigned char>(text[k]);
      m->Outline(c);
      lineWidth += m->outlineAdvance[c];
    }
    const int64_t start = align == tAlign::Left    ? 0
                          : align == tAlign::Right ? -lineWidth
                                                   : -(lineWidth / 2);
    // Added before the glyphs of its line, so the background comes first in contour order.
    if (opaque) AppendRect(start, top, start + lineWidth, top + cell, out);
    int64_t pen = start;
    for (size_t k = i; k < end; k++) {
      const unsigned char c = static_cast<unsigned char>(text[k]);
      const tPolylines& g = m->Outline(c);
      const size_t base = out.PointCount();
      out.xy.reserve(out.xy.size() + g.xy.size());
      for (size_t p = 0; p < g.xy.size(); p += 2) {
        // The sum is formed in double and limited by RoundUnit, so a very long line stops at the
        // limit instead of wrapping.
        out.xy.push_back(RoundUnit(double(g.xy[p]) + double(pen)));
        out.xy.push_back(RoundUnit(double(g.xy[p + 1]) + double(top + m_ascent)));
      }
      for (uint32_t e : g.ends) out.ends.push_back(uint32_t(base + e));
      pen += m->outlineAdvance[c];
    }
    if (m->underline) {
      const int64_t u = top + m_ascent + m->underlineOffset;
      AppendRect(start, u, start + lineWidth, u + m->underlineThickness, out);
    }
    top += cell;
    // Tested after the line is placed, so a trailing break yields one more empty line: "a\n" ends
    // its first line at 1, goes on at 2 and stops there.
    if (end >= length) break;
    // "\r\n" counts as one break and skips two characters; a lone '\r' or '\n' skips one.
    i = end + (text[end] == '\r' && end + 1 < length && text[end + 1] == '\n' ? 2 : 1);
  }
}

}  // namespace tText
