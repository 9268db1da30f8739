// "ObjImport": a Wavefront OBJ file, or a ".xyz" file of point samples baked into a height
// grid, as a mesh of unshared triangles. One pass over the file with one line buffer; the work
// lists live for one exec.

#include <algorithm>
#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "math/kdtree.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opdescriptors.hpp"
#include "system/log.hpp"
#include "system/string.hpp"
#include "system/timer.hpp"

namespace {

constexpr tU32 kLineBuffer = 100000;  // characters including the terminator
constexpr tU32 kNoIndex = 0xFFFFFFFFu;
constexpr tF32 kMinArea = 1e-5f;
constexpr tU32 kMaxGridPoints = 16777216;
// Working memory a sample grid may need (its lists and the mesh built from them): above it
// the bake would hold the editor for minutes and could exhaust the machine.
constexpr tU64 kGridMemoryBudget = tU64(1) << 30;
constexpr tU32 kGridTriangleLimit = 100000000;
constexpr tU32 kRankDirections = 100;
constexpr tF32 kNoScoreDistance = 5000.0f;

struct ObjVertex {
  tVector3 position;
  tVector3 normalSum;
  tU32 normalCount;
};

struct ObjTriangle {
  tU32 positions[3];
  tU32 normals[3];    // all kNoIndex: none
  tU32 texCoords[3];  // all kNoIndex: none
  tU32 fanPosition;   // 1 for the first triangle of its face
  tMaterial* material;
  tU32 group;
  tU32 line;  // of its face line; 0 for grid triangles
};

struct MaterialSlot {
  tU32 hash;
  tMaterial* material;
};

struct ObjReader {
  tArray<ObjVertex> vertices;
  tArray<tVector3> normals;
  tArray<tVector2> texCoords;
  tArray<ObjTriangle> triangles;
  tArray<MaterialSlot> slots;
  tArray<tU32> items;  // index items of the current face line
  tU32 base[3] = {0, 0, 0};
  tMaterial* material = nullptr;
  tU32 group = 0;
  bool firstGroup = true;
  tMaterial* inputs[kOpMaxInputs];
  tU32 inputCount = 0;
  tU32 line = 0;
  // Faces that cannot be built: bad position index, not-finite position, under three corners.
  tU32 droppedFaces = 0;
  tU32 firstDroppedLine = 0;
  tU32 ignoredIndices = 0;  // triangles whose texture or normal indices named nothing

  void DropFace(tU32 atLine) {
    if (droppedFaces++ == 0 || atLine < firstDroppedLine) firstDroppedLine = atLine;
  }
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The C locale, whatever the process's locale: a decimal comma must not change the numbers.
locale_t CLocale() {
  static locale_t c = newlocale(LC_ALL_MASK, "C", nullptr);
  return c;
}

// One number as "%f" reads it in the C locale: white space, then the longest prefix that is a
// number ("inf" and "nan" included); returns the position after it, or p when there is none.
// Plain decimals of up to 19 digits are converted here, everything else by the C library.
const char* ParseFloat(const char* p, tF32& out) {
  static const double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  const char* s = p;
  const bool negative = *s == '-';
  if (*s == '-' || *s == '+') ++s;
  tU64 mantissa = 0;
  int digits = 0, exponent = 0;
  bool any = false, exact = true;
  if (s[0] == '0' && (s[1] | 0x20) == 'x') exact = false;  // hexadecimal
  for (; *s >= '0' && *s <= '9'; ++s, any = true) {
    if (digits < 19) {
      mantissa = mantissa * 10 + tU64(*s - '0');
      if (mantissa) ++digits;
    } else {
      ++exponent;
    }
  }
  if (*s == '.') {
    for (++s; *s >= '0' && *s <= '9'; ++s, any = true) {
      if (digits < 19) {
        mantissa = mantissa * 10 + tU64(*s - '0');
        if (mantissa) ++digits;
        --exponent;
      }
    }
  }
  if (!any) exact = false;  // "inf", "nan" or nothing
  if (exact && (*s | 0x20) == 'e') {
    const char* e = s + 1;
    const bool down = *e == '-';
    if (*e == '-' || *e == '+') ++e;
    if (*e >= '0' && *e <= '9') {
      int value = 0;
      for (; *e >= '0' && *e <= '9'; ++e)
        if (value < 100000) value = value * 10 + (*e - '0');
      exponent += down ? -value : value;
      s = e;
    }
  }
  if (exact && mantissa != 0 && (exponent < -22 || exponent > 22 || mantissa >> 53)) exact = false;
  if (!exact) {
    char* end = nullptr;
    const tF32 v = strtof_l(p, &end, CLocale());
    if (end == p) return p;
    out = v;
    return end;
  }
  double v = double(mantissa);
  v = exponent < 0 ? v / kPow10[-exponent] : v * kPow10[exponent];
  out = tF32(negative ? -v : v);
  return s;
}

// Up to n numbers separated by white space; the ones missing stay 0.
void ParseFloats(const char* p, tF32* out, tU32 n) {
  for (tU32 i = 0; i < n; ++i) out[i] = 0;
  for (tU32 i = 0; i < n; ++i) {
    const char* next = ParseFloat(p, out[i]);
    if (next == p) return;
    p = next;
  }
}

// "g" and "u" lines: the name from the eighth character picks or opens a material slot. Names
// whose bytes XOR to the same value share the slot.
void NameStep(ObjReader& r, const char* text, tU32 length) {
  tU32 hash = 0;
  for (tU32 i = 7; i < length; ++i) hash ^= tU32(tI32(static_cast<signed char>(text[i])));
  for (const MaterialSlot& slot : r.slots)
    if (slot.hash == hash) {
      r.material = slot.material;
      return;
    }
  const tU32 k = r.slots.count;
  tMaterial* m = r.inputCount == 0 ? nullptr : r.inputs[k < r.inputCount ? k : 0];
  r.slots.Append(MaterialSlot{hash, m});
  r.material = m;
}

// An item of a face corner as an index into its list (kind 0 positions, 1 texture
// coordinates, 2 normals); kNoIndex when it cannot name an element. Positive values count from
// the kind's base, negative ones back from the list's current end; range against the final
// list is checked after reading.
tU32 ResolveItem(const ObjReader& r, tU32 kind, tU64 value, bool negative, bool bad) {
  if (bad || kind > 2) return kNoIndex;
  const tI64 count = kind == 0 ? r.vertices.count : kind == 1 ? r.texCoords.count : r.normals.count;
  const tI64 index = negative ? count - tI64(value) : tI64(r.base[kind]) + tI64(value) - 1;
  return index < 0 || index >= tI64(kNoIndex) ? kNoIndex : tU32(index);
}

// "f" lines: corners separated by runs of blanks or tabs, items by '/'. The corner count is
// the item count over the most items any corner has; then a fan from corner 0.
void ParseFace(ObjReader& r, const char* text, tU32 length) {
  r.items.Clear();
  tU32 j = 0, maxJ = 0;
  tU64 value = 0;
  bool negative = false, bad = false, started = false;
  auto emit = [&]() {
    r.items.Append(ResolveItem(r, j, value, negative, bad));
    value = 0;
    negative = bad = false;
  };
  for (tU32 i = 2; i <= length; ++i) {
    const char c = i < length ? text[i] : 0;
    if (i == length || IsBlank(c)) {
      if (started) {
        emit();
        if (j > maxJ) maxJ = j;
        j = 0;
        started = false;
      }
    } else if (c == '/') {
      emit();
      ++j;
      started = true;
    } else {
      started = true;
      if (c == '-')
        negative = true;
      else if (c >= '0' && c <= '9')
        value = value > (tU64(1) << 40) ? value : value * 10 + tU64(c - '0');
      else
        bad = true;  // not a number: names nothing
    }
  }
  const tU32 g = maxJ + 1;
  const tU32 corners = r.items.count / g;
  if (corners < 3) {
    r.DropFace(r.line);
    return;
  }
  const tU32* items = r.items.Data();
  for (tU32 k = 1; k + 1 < corners; ++k) {
    const tU32 corner[3] = {0, k * g, (k + 1) * g};
    ObjTriangle& t = *r.triangles.Append();
    for (tU32 c = 0; c < 3; ++c) {
      t.positions[c] = items[corner[c]];
      t.texCoords[c] = g >= 2 ? items[corner[c] + 1] : kNoIndex;
      t.normals[c] = g >= 3 ? items[corner[c] + 2] : kNoIndex;
    }
    if (t.texCoords[0] == t.texCoords[1] || t.texCoords[1] == t.texCoords[2] ||
        t.texCoords[0] == t.texCoords[2])
      t.texCoords[0] = t.texCoords[1] = t.texCoords[2] = kNoIndex;
    t.fanPosition = k;
    t.material = r.material;
    t.group = r.group;
    t.line = r.line;
  }
}

void ReadObjLine(ObjReader& r, char* text, tU32 length) {
  switch (text[0]) {
    case 'o':
      r.base[0] = r.vertices.count;
      r.base[1] = r.texCoords.count;
      r.base[2] = r.normals.count;
      break;
    case 'g':
      if (r.firstGroup) {
        r.group = 0;
        r.firstGroup = false;
      } else {
        ++r.group;
      }
      NameStep(r, text, length);
      break;
    case 'u':
      NameStep(r, text, length);
      break;
    case 'v':
      if (text[1] == 'n') {
        tF32 v[3];
        ParseFloats(text + 2, v, 3);
        r.normals.Append(tVector3(v[0], v[1], v[2]));
      } else if (text[1] == 't') {
        tF32 v[2];
        ParseFloats(text + 2, v, 2);
        r.texCoords.Append(tVector2(v[0], v[1]));
      } else if (text[1] == ' ') {
        tF32 v[3];
        ParseFloats(text + 2, v, 3);
        ObjVertex& vertex = *r.vertices.Append();
        vertex.position.Set(v[0], v[1], v[2]);
        vertex.normalSum.Zero();
        vertex.normalCount = 0;
      }
      break;
    case 'f':
      ParseFace(r, text, length);
      break;
    default:
      break;
  }
}

bool AllBelow(const tU32* indices, tU32 count) {
  return indices[0] < count && indices[1] < count && indices[2] < count;
}

bool AnyGiven(const tU32* indices) {
  return indices[0] != kNoIndex || indices[1] != kNoIndex || indices[2] != kNoIndex;
}

// Drops every face (its run of fan triangles) with a position index outside the vertex list or
// on a position that is not finite; texture and normal indices that name nothing count as none.
void CheckTriangles(ObjReader& r) {
  tArray<tU8> finite(r.vertices.count);
  for (tU32 i = 0; i < r.vertices.count; ++i) finite[i] = tIsFinite(r.vertices[i].position);
  ObjTriangle* t = r.triangles.Data();
  const tU32 n = r.triangles.count;
  tU32 kept = 0;
  for (tU32 start = 0; start < n;) {
    tU32 end = start + 1;
    while (end < n && t[end].fanPosition != 1) ++end;
    bool valid = true;
    for (tU32 i = start; i < end && valid; ++i) {
      const tU32* p = t[i].positions;
      valid = AllBelow(p, r.vertices.count) && finite[p[0]] && finite[p[1]] && finite[p[2]];
    }
    if (!valid) {
      r.DropFace(t[start].line);
    } else {
      for (tU32 i = start; i < end; ++i) {
        ObjTriangle& k = t[kept++];
        k = t[i];
        if (AnyGiven(k.texCoords) && !AllBelow(k.texCoords, r.texCoords.count)) {
          k.texCoords[0] = k.texCoords[1] = k.texCoords[2] = kNoIndex;
          ++r.ignoredIndices;
        }
        if (AnyGiven(k.normals) && !AllBelow(k.normals, r.normals.count)) {
          k.normals[0] = k.normals[1] = k.normals[2] = kNoIndex;
          ++r.ignoredIndices;
        }
      }
    }
    start = end;
  }
  r.triangles.Resize(kept);
}

tVector3 FaceNormal(const tVector3& p0, const tVector3& p1, const tVector3& p2) {
  return tVector3::Cross(p1 - p0, p2 - p0).Normalized();
}

tF32 TriangleArea(const tVector3& p0, const tVector3& p1, const tVector3& p2) {
  return 0.5f * tVector3::Cross(p1 - p0, p2 - p0).Length();
}

// Each polygon adds its face normal once to each of its corners: the first triangle of a fan
// to all three, the later ones to their third corner only.
void AverageVertexNormals(ObjReader& r) {
  ObjVertex* v = r.vertices.Data();
  for (const ObjTriangle& t : r.triangles) {
    ObjVertex &a = v[t.positions[0]], &b = v[t.positions[1]], &c = v[t.positions[2]];
    const tVector3 n = tVector3::Cross((b.position - a.position).Normalized(),
                                       (c.position - a.position).Normalized())
                           .Normalized();
    if (t.fanPosition == 1) {
      a.normalSum += n;
      b.normalSum += n;
      ++a.normalCount;
      ++b.normalCount;
    }
    c.normalSum += n;
    ++c.normalCount;
  }
  for (ObjVertex& vertex : r.vertices)
    if (vertex.normalCount) vertex.normalSum *= 1.0f / tF32(vertex.normalCount);
}

// ---- sample grid ----------------------------------------------------------------------------

struct SampleGrid {
  tU32 columns, rows;
  tVector3 min, extent;
  tF32 cellX, cellZ;  // extents in the cell rule: 0 counts as 1
  tF32 size;
  tArray<tVector3> normals;
  const ObjVertex* points;

  tF32 Height(tU32 r, tU32 c) const { return points[r * columns + c].position.y; }

  // The cell holding (x, z): trunc(columns (x - min.x) / extent.x) and the same along z, or
  // false outside the grid. With clamp a point on the far edges belongs to the last cell.
  bool Cell(tF32 x, tF32 z, tU32& ci, tU32& cj, bool clamp) const {
    const tF32 fx = tF32(columns) * (x - min.x) / cellX, fz = tF32(rows) * (z - min.z) / cellZ;
    if (clamp) {
      if (!(fx >= 0) || !(fz >= 0) || !(fx <= tF32(columns)) || !(fz <= tF32(rows))) return false;
      ci = std::min(tU32(fx), columns - 1);
      cj = std::min(tU32(fz), rows - 1);
      return true;
    }
    if (!(fx > -1.0f) || !(fx < tF32(columns)) || !(fz > -1.0f) || !(fz < tF32(rows))) return false;
    ci = fx > 0 ? tU32(fx) : 0;
    cj = fz > 0 ? tU32(fz) : 0;
    return true;
  }
};

tF64 Seconds(tI64 ticks) { return tF64(ticks) / tF64(tTimer::GetFrequency()); }

void LogNumbers(const char* a, tF32 x, const char* b, tF32 y) {
  tWriteLog((tString(a) + tString::FromFloat(x) + tString(b) + tString::FromFloat(y)).c_str());
}

// Grid heights: the mean height of the samples in each point's cell; a cell without samples
// takes the height of the nearest sample in x-z.
void FillHeights(const SampleGrid& g, const tArray<tVector3>& samples, tArray<tF32>& heights) {
  const tU32 cells = g.columns * g.rows;
  tArray<tF64> sums(cells);
  tArray<tU32> counts(cells);
  memset(static_cast<void*>(sums.Data()), 0, cells * sizeof(tF64));
  memset(static_cast<void*>(counts.Data()), 0, cells * sizeof(tU32));
  for (const tVector3& s : samples) {
    tU32 ci, cj;
    if (!g.Cell(s.x, s.z, ci, cj, true)) continue;
    sums[cj * g.columns + ci] += s.y;
    ++counts[cj * g.columns + ci];
  }
  heights.Resize(cells);
  tKdTree tree;
  tVector4 frame;
  bool treeBuilt = false, treeFailed = false;
  tArray<tKdNeighbour> nearest;
  for (tU32 r = 0; r < g.rows; ++r)
    for (tU32 c = 0; c < g.columns; ++c) {
      const tU32 i = r * g.columns + c;
      if (counts[i]) {
        heights[i] = tF32(sums[i] / tF64(counts[i]));
        continue;
      }
      if (!treeBuilt) {
        treeBuilt = true;
        tArray<tVector3> flat;
        flat.Reserve(samples.count);
        for (const tVector3& s : samples) flat.Append(tVector3(s.x, 0, s.z));
        tAABB box;
        box.FromPoints(flat.Data(), sizeof(tVector3), flat.count);
        tKdTree::UnitFrameFromBox(frame, box);
        tree.Reset(flat.count);
        for (tU32 k = 0; k < flat.count; ++k) {
          tVector3 u;
          tKdTree::NormalizePoint(frame, u, flat[k]);
          tree.SetPrimitive(k, u, u, 1.0f);
        }
        treeFailed = !tKdTreeGeneratorSimple::Generate(tree, 64, 8);
        if (treeFailed)
          tWriteLog("ObjImport: no nearest-sample tree; empty grid cells take the mean height");
      }
      nearest.Clear();
      if (!treeFailed) {
        tVector3 q;
        tKdTree::NormalizePoint(
            frame, q,
            tVector3(g.min.x + (tF32(c) * (1.0f / tF32(g.columns))) * g.extent.x, 0,
                     g.min.z + (tF32(r) / tF32(g.rows)) * g.extent.z));
        tree.FindNearest(nearest, 1, q);
      }
      heights[i] = nearest.count && nearest[0].prim < samples.count
                       ? samples[tU32(nearest[0].prim)].y
                       : g.min.y + g.extent.y * 0.5f;
    }
}

// The score of one direction from P0 (normal N0), or false when it gives none: a march over
// the height grid with steps of the height above it until it comes down onto flat ground.
bool ScoreDirection(const SampleGrid& g, const tVector3& p0, const tVector3& n0, const tVector3& d,
                    tF32& score) {
  tVector3 p = p0, n1(0, 0, 0);
  tF32 t = 0, s = 1.6f;
  tU32 steps = 0;
  for (;;) {
    if (s > g.extent.y) return false;
    ++steps;
    p.x += s * d.x / g.size;
    p.y += s * d.y;
    p.z += s * d.z / g.size;
    t += s;
    tU32 ci, cj;
    if (!g.Cell(p.x, p.z, ci, cj, false)) return false;
    s = p.y - g.Height(cj, ci);
    n1 = g.normals[cj * g.columns + ci];
    if (!(steps <= 100 && s >= kMinArea)) break;
  }
  if (tIsNan(t) || t == FLT_MAX) return false;
  t += s;
  if (!(t <= kNoScoreDistance)) return false;  // also not a number
  if (n1.y < 0.8f || n0.y < 0.7f) return false;
  score = t < 0 ? 0 : std::min(t, kNoScoreDistance);
  return true;
}

// The heights of the last bake and what they were made from, so that an exec whose samples
// and grid are unchanged (a drag of "Size", a new material) does not bake again. One grid is
// kept; GUI thread only.
struct BakedGrid {
  bool valid = false;
  tU64 samplesHash = 0;
  tU32 sampleCount = 0, columns = 0, rows = 0;
  tF32 size = 0;  // the "Size" of the bake: min and extent are in its units
  tVector3 min, extent;
  tArray<tF32> heights;
};

BakedGrid& LastBake() {
  static BakedGrid grid;
  return grid;
}

void AppendGridPoint(ObjReader& r, const tVector3& min, const tVector3& extent, tU32 columns,
                     tU32 rows, tU32 row, tU32 c, tF32 height) {
  ObjVertex& v = *r.vertices.Append();
  v.position.Set(min.x + (tF32(c) * (1.0f / tF32(columns))) * extent.x, height,
                 min.z + (tF32(row) / tF32(rows)) * extent.z);
  v.normalSum.Zero();
  v.normalCount = 0;
}

void AppendGridTriangles(ObjReader& r, tU32 columns, tU32 rows) {
  if (columns > 1 && rows > 1) r.triangles.Reserve(2 * (columns - 1) * (rows - 1));
  for (tU32 row = 0; row + 1 < rows; ++row)
    for (tU32 c = 1; c < columns; ++c) {
      const tU32 a = row * columns + c - 1, b = row * columns + c;
      const tU32 cc = (row + 1) * columns + c, d = (row + 1) * columns + c - 1;
      // Counter-clockwise seen from above, so that the face normals point up like the grid's.
      const tU32 corners[2][3] = {{a, cc, b}, {a, d, cc}};
      for (const auto& k : corners) {
        ObjTriangle& t = *r.triangles.Append();
        for (tU32 i = 0; i < 3; ++i) {
          t.positions[i] = k[i];
          t.normals[i] = t.texCoords[i] = kNoIndex;
        }
        t.fanPosition = 1;
        t.material = r.material;
        t.group = 0;
        t.line = 0;
      }
    }
}

// The grid of the last bake at another "Size": x and z scale with it, heights do not.
void ReuseBake(ObjReader& r, const BakedGrid& b, tF32 size) {
  const tF32 k = size / b.size;
  const tVector3 min(b.min.x * k, b.min.y, b.min.z * k),
      extent(b.extent.x * k, b.extent.y, b.extent.z * k);
  r.vertices.Reserve(b.columns * b.rows);
  for (tU32 row = 0; row < b.rows; ++row)
    for (tU32 c = 0; c < b.columns; ++c)
      AppendGridPoint(r, min, extent, b.columns, b.rows, row, c, b.heights[row * b.columns + c]);
  AppendGridTriangles(r, b.columns, b.rows);
}

void BakeSampleGrid(ObjReader& r, const tArray<tVector3>& samples, tU32 columns, tU32 rows,
                    tF32 size, BakedGrid& baked) {
  baked.valid = false;
  tWriteLog("Finish loading");
  tAABB box;
  box.FromPoints(samples.Data(), sizeof(tVector3), samples.count);
  tWriteLog(
      (tString("Building Grid from ") + tString::FromInt(tI32(samples.count)) + tString(" samples"))
          .c_str());
  if (samples.count == 0) return;
  SampleGrid g;
  g.columns = columns;
  g.rows = rows;
  g.min = box.GetMin();
  g.extent = box.GetSize();
  g.cellX = g.extent.x > 0 ? g.extent.x : 1.0f;
  g.cellZ = g.extent.z > 0 ? g.extent.z : 1.0f;
  g.size = size;

  tArray<tF32>& heights = baked.heights;
  FillHeights(g, samples, heights);
  const tU32 count = columns * rows;
  r.vertices.Reserve(count);
  const tI64 start = tTimer::GetTicks();
  for (tU32 row = 0; row < rows; ++row) {
    const tI64 rowStart = tTimer::GetTicks();
    for (tU32 c = 0; c < columns; ++c)
      AppendGridPoint(r, g.min, g.extent, columns, rows, row, c, heights[row * columns + c]);
    const tI64 now = tTimer::GetTicks();
    const tF32 elapsed = tF32(Seconds(now - start));
    const tF32 perSample = tF32(Seconds(now - rowStart) / tF64(columns));
    const tF32 eta = row == 0 ? INFINITY : tF32(rows) * elapsed / tF32(row) - elapsed;
    tWriteLog((tString("Line ") + tString::FromInt(tI32(row)) + tString(" of ") +
               tString::FromInt(tI32(rows)) + tString("  ETA: ") + tString::FromFloat(eta) +
               tString("s (") + tString::FromFloat(eta / 60) + tString("m)   TimePerSample:") +
               tString::FromFloat(perSample * 1e6f) + tString("ns"))
                  .c_str());
  }
  g.points = r.vertices.Data();
  g.normals.Reserve(count);
  for (tU32 row = 0; row < rows; ++row)
    for (tU32 c = 0; c < columns; ++c) {
      const tF32 hl = c > 0 ? g.Height(row, c - 1) : 0;
      const tF32 hr = c + 1 < columns ? g.Height(row, c + 1) : 0;
      const tF32 hd = row > 0 ? g.Height(row - 1, c) : 0;
      const tF32 hu = row + 1 < rows ? g.Height(row + 1, c) : 0;
      tVector3 n(hl - hr, 2, hd - hu);
      const tF32 length = n.Length();
      if (length > 0) n *= 1.0f / length;
      g.normals.Append(n);
    }

  tVector3 directions[kRankDirections];
  for (tU32 j = 1; j <= kRankDirections; ++j) {
    const tF32 t = tF32(j) * 3.883222f * 0.15915494f;
    tF32 a = (t - tF32(tI32(t))) * 6.2831855f;
    if (a > 3.1415927f) a -= 6.2831855f;
    const tF32 e = asinf(tF32(j) * 2 * 0.01f - 1);
    directions[j - 1].Set(cosf(a) * cosf(e), sinf(a) * cosf(e), sinf(e));
  }

  tWriteLog("Ranking grid locations");
  tF32 smallest = FLT_MAX, largest = 0;
  tF32 scores[kRankDirections];
  for (tU32 row = 0; row < rows; ++row) {
    tWriteLog((tString("Calculating Gridline ") + tString::FromInt(tI32(row))).c_str());
    for (tU32 c = 0; c < columns; ++c) {
      const tVector3& p0 = g.points[row * columns + c].position;
      const tVector3& n0 = g.normals[row * columns + c];
      tU32 n = 0;
      for (const tVector3& d : directions)
        if (ScoreDirection(g, p0, n0, d, scores[n])) ++n;
      const tF32 score = GetObjImportMedian(scores, n);
      smallest = std::min(smallest, score);
      largest = std::max(largest, score);
    }
  }
  LogNumbers("MinMaxScore:", smallest, " ", largest);

  tWriteLog("Building Tris");
  AppendGridTriangles(r, columns, rows);
  baked.columns = columns;
  baked.rows = rows;
  baked.size = size;
  baked.min = g.min;
  baked.extent = g.extent;
  baked.valid = true;
}

// Reads lines of at most kLineBuffer - 1 characters (the rest of a longer line comes as the
// next) without their line end: LF, CR LF or a lone trailing CR.
class LineReader {
 public:
  explicit LineReader(FILE* f) : file(f), buffer(static_cast<char*>(malloc(kLineBuffer))) {}
  ~LineReader() { free(buffer); }
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  bool Next(tU32& length) {
    if (!buffer || !fgets_unlocked(buffer, int(kLineBuffer), file)) return false;
    length = tU32(strlen(buffer));
    if (length && buffer[length - 1] == '\n') buffer[--length] = 0;
    if (length && buffer[length - 1] == '\r') buffer[--length] = 0;
    return true;
  }
  char* Text() { return buffer; }

 private:
  FILE* file;
  char* buffer;
};

bool EndsWithXyz(const char* name) {
  const size_t n = strlen(name);
  return n >= 4 && memcmp(name + n - 4, ".xyz", 4) == 0;
}

tU32 ClampCount(tI32 value, tI32 hi) { return tU32(value < 1 ? 1 : value > hi ? hi : value); }

void ReportDropped(const ObjReader& r, const char* fileName) {
  if (!r.droppedFaces && !r.ignoredIndices) return;
  tString line = tString("ObjImport: \"") + tString(fileName) + tString("\": ") +
                 tString::FromInt(tI32(r.droppedFaces)) + tString(" faces dropped");
  if (r.droppedFaces && r.firstDroppedLine)
    line += tString(" (first at line ") + tString::FromInt(tI32(r.firstDroppedLine)) + tString(")");
  if (r.ignoredIndices)
    line += tString(", texture or normal indices ignored on ") +
            tString::FromInt(tI32(r.ignoredIndices)) + tString(" triangles");
  tWriteLog(line.c_str());
}

}  // namespace

tU64 GetObjImportGridBytes(tU32 columns, tU32 rows) {
  const tU64 points = tU64(columns) * rows;
  const tU64 triangles = 2 * tU64(columns > 1 ? columns - 1 : 0) * (rows > 1 ? rows - 1 : 0);
  // Per point: the vertex, its height (and the kept copy), normal and cell sums; per triangle
  // its record and the mesh's three vertices of its own and its face.
  const tU64 perPoint =
      sizeof(ObjVertex) + 2 * sizeof(tF32) + sizeof(tVector3) + sizeof(tF64) + sizeof(tU32);
  const tU64 perTriangle = sizeof(ObjTriangle) +
                           3 * (sizeof(tEditMesh::Position) + sizeof(tVector3) +
                                sizeof(tEditMesh::TexCoord) + sizeof(tEditMesh::Wedge)) +
                           sizeof(tEditMesh::Face);
  return points * perPoint + triangles * perTriangle;
}

tF32 GetObjImportMedian(tF32* scores, tU32 count) {
  if (count == 0) return 0;
  tF32* middle = scores + count / 2;
  std::nth_element(scores, middle, scores + count);
  if (count & 1) return *middle;
  const tF32 below = *std::max_element(scores, middle);
  return (below + *middle) * 0.5f;
}

void tMeshObjImportOp_Exec(tIOpResult** result, tF32 size, tI32 maxTriangles, tI32 flattenNormals,
                           tI32 gridX, tI32 gridY, const char* fileName, tU32 count, ...) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  ObjReader r;
  if (count > kOpMaxInputs) count = kOpMaxInputs;
  va_list args;
  va_start(args, count);
  for (tU32 i = 0; i < count; ++i) r.inputs[i] = GetLinkedMaterial(va_arg(args, tIOpResult*));
  va_end(args);
  r.inputCount = count;
  r.material = count ? r.inputs[0] : nullptr;
  if (!fileName) fileName = "";
  if (!tIsFinite(size)) size = 0;
  const tU32 limit = ClampCount(maxTriangles, 10000000);
  const bool samples = EndsWithXyz(fileName);
  const tU32 columns = ClampCount(gridX, 10000000), rows = ClampCount(gridY, 10000000);
  if (samples && tU64(columns) * rows > kMaxGridPoints) {
    tWriteLog((tString("ObjImport: a grid of ") + tString::FromInt(tI32(columns)) + tString(" x ") +
               tString::FromInt(tI32(rows)) +
               tString(" points is above the limit of 16777216; nothing built"))
                  .c_str());
    mesh->UpdateBoundingBox();
    return;
  }
  if (samples && GetObjImportGridBytes(columns, rows) > kGridMemoryBudget) {
    tWriteLog((tString("ObjImport: a grid of ") + tString::FromInt(tI32(columns)) + tString(" x ") +
               tString::FromInt(tI32(rows)) + tString(" points needs ") +
               tString::FromInt(tI32(GetObjImportGridBytes(columns, rows) >> 20)) +
               tString(" MB, above the budget of 1024 MB; nothing built"))
                  .c_str());
    mesh->UpdateBoundingBox();
    return;
  }
  FILE* file = fopen(fileName, "rb");
  if (!file) {
    mesh->UpdateBoundingBox();
    return;
  }
  tU32 triangleLimit = limit;
  {
    LineReader lines(file);
    tU32 length = 0;
    if (samples) {
      tArray<tVector3> points;
      tU32 notFinite = 0;
      tU64 hash = 14695981039346656037ull;  // FNV-1a over the kept samples' values as read
      for (tU32 read = 0; read < limit && lines.Next(length); ++read) {
        tF32 v[3];
        ParseFloats(lines.Text(), v, 3);
        const tVector3 p(v[0] * size, v[2], v[1] * size);
        if (!tIsFinite(p)) {
          ++notFinite;
          continue;
        }
        points.Append(p);
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(v);
        for (size_t k = 0; k < sizeof v; ++k) hash = (hash ^ bytes[k]) * 1099511628211ull;
      }
      if (notFinite)
        tWriteLog((tString("ObjImport: ") + tString::FromInt(tI32(notFinite)) +
                   tString(" samples that are not finite left out"))
                      .c_str());
      BakedGrid& last = LastBake();
      // Heights do not depend on "Size", so only a size of 0 (everything on one line) cannot
      // be scaled from the last bake.
      if (last.valid && last.samplesHash == hash && last.sampleCount == points.count &&
          last.columns == columns && last.rows == rows &&
          (last.size == size || (last.size != 0 && size != 0))) {
        tWriteLog("ObjImport: samples and grid unchanged; the last bake is reused");
        ReuseBake(r, last, size);
      } else {
        BakeSampleGrid(r, points, columns, rows, size, last);
        last.samplesHash = hash;
        last.sampleCount = points.count;
      }
      triangleLimit = kGridTriangleLimit;
    } else {
      while (lines.Next(length)) {
        ++r.line;
        ReadObjLine(r, lines.Text(), length);
      }
    }
  }
  fclose(file);

  CheckTriangles(r);
  AverageVertexNormals(r);
  const tU32 kept = std::min(triangleLimit, r.triangles.count);
  const ObjVertex* v = r.vertices.Data();

  // OBJ models are centred and scaled so that their longest side is "Size" long.
  tVector3 centre(0, 0, 0);
  tF32 scale = 1;
  if (!samples && kept) {
    tVector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (tU32 i = 0; i < kept; ++i)
      for (tU32 p : r.triangles[i].positions) {
        lo.Min(v[p].position);
        hi.Max(v[p].position);
      }
    const tAABB box(lo, hi);
    centre = box.centre;
    scale = size / (2 * std::max(box.halfSize.x, std::max(box.halfSize.y, box.halfSize.z)));
  }

  const tColor white(255, 255, 255, 255);
  const tVector2 fallbackUV[3] = {tVector2(0, 0), tVector2(1, 1), tVector2(1, 0)};
  mesh->Reserve(3 * kept, kept);
  for (tU32 i = 0; i < kept; ++i) {
    const ObjTriangle& t = r.triangles[i];
    const tVector3 p[3] = {v[t.positions[0]].position, v[t.positions[1]].position,
                           v[t.positions[2]].position};
    const tVector3 q[3] = {(p[0] - centre) * scale, (p[1] - centre) * scale,
                           (p[2] - centre) * scale};
    if (!(TriangleArea(q[0], q[1], q[2]) > kMinArea)) continue;
    tVector2 uv[3] = {fallbackUV[0], fallbackUV[1], fallbackUV[2]};
    if (t.texCoords[0] != kNoIndex) {
      const tVector2 &t0 = r.texCoords[t.texCoords[0]], &t1 = r.texCoords[t.texCoords[1]],
                     &t2 = r.texCoords[t.texCoords[2]];
      const tVector2 e1 = t1 - t0, e2 = t2 - t0;
      if (0.5f * tAbs(e1.x * e2.y - e1.y * e2.x) >= kMinArea) {
        uv[0] = t0;
        uv[1] = t1;
        uv[2] = t2;
      }
    }
    tVector3 n[3];
    if (flattenNormals) {
      n[0] = n[1] = n[2] = FaceNormal(p[0], p[1], p[2]);
    } else {
      for (tU32 c = 0; c < 3; ++c)
        n[c] = t.normals[0] != kNoIndex ? r.normals[t.normals[c]] : v[t.positions[c]].normalSum;
    }
    tU32 w[3];
    for (tU32 c = 0; c < 3; ++c) w[c] = mesh->AddVertex(q[c], n[c], uv[c], white);
    tEditMesh::Face& face = mesh->faces[mesh->AddFace(w, 3, t.material)];
    face.normal = ((n[0] + n[1] + n[2]) * (1.0f / 3)).Normalized();
    face.selectionTag = tU8(t.group & 0xFF);
  }
  ReportDropped(r, fileName);
  mesh->UpdateBoundingBox();
}
