// The "tSVG" import (see tsvgops.hpp). The bits are read most significant first, unlike the
// core's tBitStream, so the reader is its own.
//
// Contents:
//   bit fields      tSvgBitReader, LoadBitArray, FreeBitArray
//   outlines        SubdivideSegment, Decoder
//   mesh and exec   tSvgImport, tMeshSvgOp_Exec, RegisterTsvgOps
#include "modules/tsvg/tsvgops.hpp"

#include <cmath>

#include "engine/polygontriangulator.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "system/file.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

// When the bits run out, the value gathered so far is dropped and position stays at count, so
// later reads of one bit or more fail as well. A width of 0 yields 0 and leaves ended alone. Bits
// 1, 0, 1 read as 5.
tU64 tSvgBitReader::Read(tU32 n) {
  tU64 value = 0;
  for (tU32 i = 0; i < n; i++) {
    if (position >= count) {
      ended = true;
      return 0;
    }
    value = value * 2 + (bits[position++] & 1);
  }
  return value;
}

void ExpandBits(const tU8* bytes, tU32 count, tArray<tU8>& bits) {
  // Eight bits per byte must still fit the reader's 32-bit positions.
  if (count > 0x1FFFFFFFu - bits.count / 8) count = 0x1FFFFFFFu - bits.count / 8;
  // Bits already in the array stay in front of the new ones. The byte 0xA0 appends 1, 0, 1, 0, 0,
  // 0, 0, 0.
  const tU32 first = bits.count;
  bits.Resize(first + count * 8);
  for (tU32 i = 0; i < count; i++)
    for (tU32 b = 0; b < 8; b++) bits[first + i * 8 + b] = tU8((bytes[i] >> (7 - b)) & 1);
}

bool LoadBitArray(tArray<tU8>& bits, const char* path) {
  tArray<tU8> bytes;
  if (!path || !*path || !tFile::ReadAll(path, bytes)) return false;
  ExpandBits(bytes.Data(), bytes.count, bits);
  return true;
}

void FreeBitArray(tArray<tU8>& bits) { bits.Free(); }

void SubdivideSegment(const tVector2* cp, tArray<tVector3>& contour, tU32 detail) {
  if (detail == 0) detail = 1;
  contour.Reserve(contour.count + detail + 1);
  // Both ends are included, so the point where two segments meet is appended twice. Detail 1 gives
  // just the two end points.
  for (tU32 i = 0; i <= detail; i++) {
    const tF32 t = tF32(i) / tF32(detail), u = 1 - t;
    const tF32 b0 = u * u * u, b1 = 3 * t * u * u, b2 = 3 * t * t * u, b3 = t * t * t;
    const tF32 x = b0 * cp[0].x + b1 * cp[1].x + b2 * cp[2].x + b3 * cp[3].x;
    const tF32 y = b0 * cp[0].y + b1 * cp[1].y + b2 * cp[2].y + b3 * cp[3].y;
    // Mirroring both axes is a half turn, which keeps the winding: (1, 0.25) becomes (-0.5, 0.25).
    contour.Append(tVector3(0.5f - x, 0.5f - y, 0));
  }
}

namespace {

constexpr double kE = 2.7182817;
constexpr double kPi = 3.14159265358979323846;

tF32 Clamp01(tF32 v) { return v < 0 ? 0 : v > 1 ? 1 : v; }
tVector2 Clamp01(const tVector2& v) { return tVector2(Clamp01(v.x), Clamp01(v.y)); }
// Repeats the step from previous to p, held to the unit square: 0.5 then 0.6 predicts 0.7. Equal
// points predict p itself.
tVector2 Predict(const tVector2& p, const tVector2& previous) {
  return Clamp01(tVector2(2 * p.x - previous.x, 2 * p.y - previous.y));
}

// One pass over the file. Without subdivision it only counts the segments, which sizes the
// detail of the pass that builds the mesh.
class Decoder {
 public:
  // The reader keeps the bits pointer, so the array must outlive the decoder. A null mesh selects
  // the counting pass.
  Decoder(const tU8* bits, tU32 count, tU32 detail, tU32 maxSegments, tEditMesh* mesh)
      : in(bits, count), detail(detail), maxSegments(maxSegments), mesh(mesh) {}

  enum class Stop { None, Ended, Full };

  // Decodes every shape; returns the number completed, stop says why it ended early.
  tU32 Run() {
    P = tU32(in.Read(6));
    // Nothing uses these four bits, but they must be consumed or each later field would start four
    // bits early.
    in.Read(4);
    V = tU32(in.Read(6));
    B = tU32(in.Read(4));
    C = tU32(in.Read(4));
    I = tU32(in.Read(4));
    N = tU32(in.Read(4));
    const tU32 shapes = tU32(in.Read(16));
    if (in.ended) return Fail(Stop::Ended, 0);
    for (tU32 s = 0; s < shapes; s++) {
      if (!DecodeShape()) return Fail(full ? Stop::Full : Stop::Ended, s);
      // Triangles are added after the shape's last outline has decoded, so a broken shape leaves
      // none in the mesh, though its finished segments stay in segments.
      if (mesh) EmitShape(s);
    }
    return shapes;
  }

  Stop stop = Stop::None;
  tArray<tSvgSegment> segments;

 private:
  tU32 Fail(Stop why, tU32 completed) {
    stop = why;
    return completed;
  }

  bool Add(const tSvgSegment& s) {
    if (segments.count >= maxSegments) {
      full = true;
      return false;
    }
    if (mesh) SubdivideSegment(s.p, contour, detail);
    segments.Append(s);
    return true;
  }

  bool DecodeShape() {
    in.Read(24);  // the colour, unused
    shapePoints.Clear();
    contours.Clear();
    for (;;) {
      const tU64 bit = in.Read(1);
      if (in.ended) return false;
      // A 1 ends the shape and a 0 announces another outline. A shape that starts with 1 has no
      // outline but still counts and uses up a tag.
      if (bit) return true;
      if (!DecodeOutline()) return false;
    }
  }

  bool DecodeOutline() {
    // Widths of the angle and radius fields for this whole outline: with B = 3, a C-bit field
    // holding 2 gives 5 bits.
    const tU32 wa = B + tU32(in.Read(C)), wr = B + tU32(in.Read(C));
    const bool negative = in.Read(1) != 0;
    const tU32 magnitudeBits = V ? V - 1 : 0;
    // V = 0 leaves no magnitude bits: no scale.
    const double y = V ? double(in.Read(magnitudeBits)) / std::ldexp(1.0, tI32(magnitudeBits)) : 0;
    const double scale = negative ? -y : y;
    const tU32 first = segments.count;
    contour.Clear();
    // The radius carries over from one control point to the next and across segments; each r field
    // only changes it.
    tF32 g = 0;
    bool started = false;
    tVector2 c, q;
    for (;;) {
      const tU64 command = in.Read(1);
      if (in.ended) return false;
      if (command) {
        tSvgSegment s;
        // The start point is stored just once, before the outline's first curve. After a copy,
        // curves continue from the copied end instead. With P = 5 the unit is 16, so a field of 8
        // means 0.5.
        if (!started) {
          const double unit = std::ldexp(1.0, tI32(P) - 1);
          const double x = double(in.Read(P)), yy = double(in.Read(P));
          c = q = tVector2(tF32(x / unit), tF32(yy / unit));
        }
        s.p[0] = c;
        s.p[1] = Predict(c, q);
        for (tU32 k = 1; k <= 3; k++) {
          const double a = double(in.Read(wa)), r = double(in.Read(wr));
          // z is the middle of the field's range and means no change. With wr = 4, z is 8: r = 0
          // gives -1, r = 8 gives 0 and r = 15 gives 1.
          const double z = std::ldexp(1.0, tI32(wr) - 1);
          double rho;
          if (r >= z)
            // A width of 1 makes 0 / 0: no radius step.
            rho = z > 1 ? std::pow((r - z) / (z - 1), kE) : 0;
          else
            rho = -std::pow(1 - r / z, kE);
          g = Clamp01(tF32(g + rho * scale));
          const double theta = (a / std::ldexp(1.0, tI32(wa)) - 0.5) * 2 * kPi;
          const tF32 length = tF32(double(g) * std::sqrt(2.0));
          s.p[k].x += tF32(std::cos(theta)) * length;
          s.p[k].y += tF32(std::sin(theta)) * length;
          // This needs p[k] with its offset already applied. The prediction is clamped, but the
          // offset added to it next round may leave the unit square.
          if (k < 3) s.p[k + 1] = Predict(s.p[k], s.p[k - 1]);
        }
        // One check covers all reads above, since reads past the end yield 0 and ended persists.
        if (in.ended) return false;
        s.link = tI32(segments.count) - 1;
        if (!Add(s)) return false;
        q = s.p[2];
        c = s.p[3];
        started = true;
        continue;
      }
      tU64 j = in.Read(I);
      const tU64 k = in.Read(N);
      if (in.ended) return false;
      // A copy of zero segments is the end mark of the outline.
      if (N == 0 || k == 0) break;
      for (tU64 n = 0; n < k; n++) {
        // An index or link naming no segment (-1 included) ends the copy.
        if (j >= segments.count) break;
        // Taken by value, because Add appends to segments and may move its storage.
        const tSvgSegment source = segments[tU32(j)];
        tSvgSegment s;
        for (tU32 i = 0; i < 4; i++) s.p[i] = source.p[3 - i];
        s.link = tI32(segments.count) - 1;
        if (!Add(s)) return false;
        q = s.p[2];
        c = s.p[3];
        started = true;
        // Following link backwards while reversing each curve walks the border the other way: in a
        // ring 0, 1, 2, a copy of two from 1 gives 1 reversed, then 0 reversed.
        j = source.link < 0 ? ~tU64(0) : tU64(source.link);
      }
    }
    // Closes the ring now that the last index is known: segments 3, 4, 5 end up with links 5, 3,
    // 4.
    if (segments.count > first) segments[first].link = tI32(segments.count) - 1;
    if (contour.count >= 3) {
      contours.Append(contour.count);
      for (const tVector3& p : contour) shapePoints.Append(p);
    }
    return true;
  }

  void EmitShape(tU32 shape) {
    if (!contours.count) return;
    triangulator.Clear();
    tU32 start = 0;
    for (tU32 n : contours) {
      triangulator.AddContour(shapePoints.Data() + start, n);
      start += n;
    }
    // A failed tessellation keeps the triangles it completed.
    triangulator.Triangulate();
    const tVector2 uvs[3] = {tVector2(0, 0), tVector2(0, 1), tVector2(1, 1)};
    const tColor white(255, 255, 255, 255);
    // The tag wraps at a byte: shape 254 gets 255 and shape 255 gets 0.
    const tU8 tag = tU8((shape + 1) & 255);
    const tArray<tU32>& t = triangulator.triangleIndices;
    for (tU32 i = 0; i + 3 <= t.count; i += 3) {
      tU32 w[3];
      for (tU32 k = 0; k < 3; k++)
        w[k] = mesh->AddVertex(triangulator.points[t[i + k]], tVector3(0, 1, 0), uvs[k], white);
      mesh->faces[mesh->AddTriangle(w[0], w[1], w[2], nullptr)].selectionTag = tag;
    }
  }

  tSvgBitReader in;
  tU32 detail, maxSegments;
  tEditMesh* mesh;
  tU32 P = 0, V = 0, B = 0, C = 0, I = 0, N = 0;
  bool full = false;
  tArray<tVector3> contour, shapePoints;
  tArray<tU32> contours;  // point counts of the shape's contours in shapePoints
  tPolygonTriangulator triangulator;
};

}  // namespace

tU32 tSvgReadSegments(const tU8* bits, tU32 count, tArray<tSvgSegment>& segments,
                      tU32 maxSegments) {
  Decoder decoder(bits, count, 1, maxSegments, nullptr);
  const tU32 shapes = decoder.Run();
  segments = decoder.segments;
  return shapes;
}

tU32 tSvgImport(const tU8* bits, tU32 count, tU32 detail, tEditMesh& mesh, tU32 maxPoints) {
  if (maxPoints < 2) maxPoints = 2;
  if (detail < 1) detail = 1;
  // Every segment gives at least two points.
  tArray<tSvgSegment> records;
  tSvgReadSegments(bits, count, records, maxPoints / 2);
  const tU32 segments = records.count;
  records.Free();
  tU32 used = detail;
  if (segments && tU64(segments) * (tU64(detail) + 1) > maxPoints) {
    // The first pass stops at maxPoints / 2 segments, so this is at least 1. With 100 points, 30
    // segments and detail 10, it gives 100 / 30 - 1 = 2, hence 90 points.
    used = maxPoints / segments - 1;
    tWriteLog((tString("tSVG: detail ") + tString::FromInt(tI32(detail)) + " lowered to " +
               tString::FromInt(tI32(used)) + " for " + tString::FromInt(tI32(segments)) +
               " segments")
                  .c_str());
  }
  // The cap is in segments, each costing used + 1 points. The lowered detail leaves room for all
  // segments counted above.
  Decoder decoder(bits, count, used, maxPoints / (used + 1), &mesh);
  const tU32 shapes = decoder.Run();
  if (decoder.stop == Decoder::Stop::Ended)
    tWriteLog((tString("tSVG: the file ends inside a field; ") + tString::FromInt(tI32(shapes)) +
               " shapes kept")
                  .c_str());
  else if (decoder.stop == Decoder::Stop::Full)
    tWriteLog((tString("tSVG: more than ") + tString::FromInt(tI32(maxPoints)) + " points; " +
               tString::FromInt(tI32(shapes)) + " shapes kept")
                  .c_str());
  return shapes;
}

void tMeshSvgOp_Exec(tIOpResult** result, tI32 detail, const char* fileName, tU32) {
  tMeshOpResult* mesh = *result ? tMeshOpResult::GetOrCreate(result)
                                : tGetOrCreateOpResult<tMeshOpResult>(result, "tsvgops", __LINE__);
  tArray<tU8> bits;
  if (LoadBitArray(bits, fileName))
    tSvgImport(bits.Data(), bits.count, detail < 1 ? 1u : tU32(detail), *mesh);
  FreeBitArray(bits);
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

bool RegisterTsvgOps() { return tRegisterOpExec<&tMeshSvgOp_Exec>("tMeshSvgOp_Exec"); }
