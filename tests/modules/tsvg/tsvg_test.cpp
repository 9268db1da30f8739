// The packed vector-graphics import: header and commands, shared borders, tags and damaged
// files, on files made by tSvgWriter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "modules/tsvg/tsvgops.hpp"
#include "opstacking/opresults.hpp"
#include "system/file.hpp"
#include "tests/modules/tsvg/svg_writer.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_path.hpp"

namespace {

// Detail handed to the importer. A segment subdivided at this detail gives kDetail + 1 = 17
// points, so index kDetail - i walks the same points backwards.
constexpr tU32 kDetail = 16;

// The decoder reads one bit per byte, so the writer's vector goes in unpacked and bitCount can cut
// the data at any single bit. The result is the number of completed shapes.
tU32 Import(const tSvgWriter& w, tEditMesh& mesh, size_t bitCount, tU32 maxPoints = kSvgMaxPoints) {
  return tSvgImport(w.bits.data(), tU32(bitCount), kDetail, mesh, maxPoints);
}
tU32 Import(const tSvgWriter& w, tEditMesh& mesh) { return Import(w, mesh, w.bits.size()); }

tU32 Segments(const tSvgWriter& w, tArray<tSvgSegment>& out) {
  return tSvgReadSegments(w.bits.data(), tU32(w.bits.size()), out);
}

// Selects faces by selectionTag, which is the shape's index plus one, so tag 1 is the first shape.
// Past 255 shapes a tag can stand for several of them.
tF32 TagArea(const tEditMesh& mesh, tU8 tag) {
  tF32 sum = 0;
  for (tU32 f = 0; f < mesh.faces.count; f++)
    if (mesh.faces[f].selectionTag == tag) sum += mesh.GetFaceArea(f);
  return sum;
}

tU32 TagFaces(const tEditMesh& mesh, tU8 tag) {
  tU32 n = 0;
  for (const tEditMesh::Face& f : mesh.faces) n += f.selectionTag == tag;
  return n;
}

// Runs the exec on a file holding bytes (none: a path that does not exist).
void ExecFile(tIOpResult*& result, const std::vector<uint8_t>* bytes) {
  std::string path = tProcessTempPath("tsvg_test_file.bin");
  // Removed before the run too, so that the null case meets a missing path even when an earlier
  // run left its file behind.
  std::remove(path.c_str());
  if (bytes) {
    // A failed assertion returns from this helper only; the calling test carries on with result as
    // it was.
    ASSERT_TRUE(tFile::WriteAll(path.c_str(), bytes->data(), tU32(bytes->size())));
  }
  // The slot goes in by address, so a second call with the same pointer exercises the refill of an
  // existing result.
  tMeshSvgOp_Exec(&result, tI32(kDetail), path.c_str(), 0);
  std::remove(path.c_str());
}

// The traces read 0, 6 and 13: a header is 48 bits, or 6 bytes, and two empty shapes add 25 bits
// each, giving 98 bits padded to 13 bytes.
TEST(TsvgImport, MissingFileEmptyHeaderAndEmptyShapeGiveEmptyMeshes) {
  tSvgWriter none;
  none.Header(0);
  tSvgWriter bare;
  bare.Header(2);
  bare.Shape(), bare.EndShape();
  bare.Shape(), bare.EndShape();
  const std::vector<uint8_t> noShapes = none.Bytes(), emptyShapes = bare.Bytes();
  const std::vector<uint8_t>* files[] = {nullptr, &noShapes, &emptyShapes};
  for (const std::vector<uint8_t>* f : files) {
    SCOPED_TRACE(f ? f->size() : 0);
    tIOpResult* result = nullptr;
    ExecFile(result, f);
    tMeshOpResult* mesh = static_cast<tMeshOpResult*>(result);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->positions.count, 0u);
    EXPECT_EQ(mesh->faces.count, 0u);
    EXPECT_TRUE(mesh->boundingBox.IsEmpty());
    delete result;
  }
  tEditMesh mesh;
  // A shape without outlines still counts as completed, though it adds no faces.
  EXPECT_EQ(Import(bare, mesh), 2u);
  EXPECT_EQ(mesh.faces.count, 0u);
}

TEST(TsvgImport, ExecRefillsItsResultWithTheFlatMeshAndUpNormals) {
  tSvgWriter w;
  w.Header(1);
  w.LowerShape();
  const std::vector<uint8_t> bytes = w.Bytes();
  tIOpResult* result = nullptr;
  // The second run gets the first run's result. If the exec appended to old contents or kept stale
  // bounds, the same checks would fail on that pass.
  for (int run = 0; run < 2; run++) {
    ExecFile(result, &bytes);
    tMeshOpResult* mesh = static_cast<tMeshOpResult*>(result);
    ASSERT_GT(mesh->faces.count, 0u);
    EXPECT_EQ(mesh->positions.count, mesh->faces.count * 3);  // nothing shared
    EXPECT_FALSE(mesh->boundingBox.IsEmpty());
    EXPECT_NEAR(mesh->boundingBox.GetMin().z, 0, 1e-6);
    EXPECT_NEAR(mesh->boundingBox.GetMax().z, 0, 1e-6);
    // Faces with area face along z (the repeated segment ends make some without).
    tU32 flat = 0;
    for (tU32 f = 0; f < mesh->faces.count; f++) {
      if (mesh->GetFaceArea(f) < 1e-8f) continue;
      EXPECT_NEAR(std::fabs(mesh->faces[f].normal.z), 1, 1e-4);
      flat++;
    }
    EXPECT_GT(flat, mesh->faces.count / 2);
  }
  // The unit square maps onto [-0.5, 0.5]^2 turned by half a turn.
  tMeshOpResult* mesh = static_cast<tMeshOpResult*>(result);
  EXPECT_NEAR(mesh->boundingBox.GetMax().x, 0.5f, 1e-5);
  EXPECT_NEAR(mesh->boundingBox.GetMin().x, -0.5f, 1e-5);
  delete result;
}

// With V = 2 the scale field is one bit, and 0 there cancels the radii. The start fields are 8
// bits in steps of 1/128: 64 gives 0.5 and 32 gives 0.25.
TEST(TsvgImport, ZeroScaleCollapsesTheFirstSegmentOntoItsStart) {
  tSvgWriter w;
  w.Header(1);
  w.Shape();
  w.Outline(0, 0, false, 0);
  w.Curve({5, 7, 1, 7, 3, 7}, true, 64, 32);
  w.Curve({6, 7, 0, 4, 0, 0});
  w.EndOutline();
  w.EndShape();
  tArray<tSvgSegment> s;
  EXPECT_EQ(Segments(w, s), 1u);
  ASSERT_EQ(s.count, 2u);
  for (const tVector2& p : s[0].p) {
    EXPECT_FLOAT_EQ(p.x, 0.5f);
    EXPECT_FLOAT_EQ(p.y, 0.25f);
  }
}

TEST(TsvgImport, LinksRunBackwardsAroundEachOutline) {
  tSvgWriter w;
  w.Header(2);
  w.LowerShape();
  w.UpperShape(1);
  tArray<tSvgSegment> s;
  ASSERT_EQ(Segments(w, s), 2u);
  ASSERT_EQ(s.count, 6u);
  // Each segment links to the one before it, and the first of an outline to its last: 0 to 2 in
  // the first ring, 3 to 5 in the second.
  const tI32 links[6] = {2, 0, 1, 5, 3, 4};
  for (tU32 i = 0; i < 6; i++) EXPECT_EQ(s[i].link, links[i]) << i;
  // Segment 3 is the reversed copy of segment 1. The comparison is exact because a copy has to
  // repeat the coordinates, not decode them again.
  for (tU32 k = 0; k < 4; k++) {
    EXPECT_EQ(s[3].p[k].x, s[1].p[3 - k].x);
    EXPECT_EQ(s[3].p[k].y, s[1].p[3 - k].y);
  }
}

TEST(TsvgImport, TwoShapesSharingACurvedBorderTileTheSquare) {
  tSvgWriter w;
  w.Header(2);
  w.LowerShape();
  w.UpperShape(1);
  tArray<tSvgSegment> s;
  ASSERT_EQ(Segments(w, s), 2u);
  // The border is curved: its inner control points are off the diagonal.
  EXPECT_GT(s[1].p[1].x + s[1].p[1].y, 1.5f);
  tArray<tVector3> lower, upper;
  SubdivideSegment(s[1].p, lower, kDetail);
  SubdivideSegment(s[3].p, upper, kDetail);
  ASSERT_EQ(lower.count, kDetail + 1);
  ASSERT_EQ(upper.count, kDetail + 1);
  // The upper shape runs along the border the other way, so lower[0] meets upper[16].
  for (tU32 i = 0; i <= kDetail; i++) {
    EXPECT_NEAR(lower[i].x, upper[kDetail - i].x, 1e-6) << i;
    EXPECT_NEAR(lower[i].y, upper[kDetail - i].y, 1e-6) << i;
  }
  tEditMesh mesh;
  ASSERT_EQ(Import(w, mesh), 2u);
  const tF32 a = TagArea(mesh, 1), b = TagArea(mesh, 2);
  EXPECT_GT(a, 0.2f);
  EXPECT_GT(b, 0.2f);
  // A gap along the border would pull the sum below the square's area of 1, an overlap would push
  // it above.
  EXPECT_NEAR(a + b, 1.0f, 1e-5);
  EXPECT_NEAR(mesh.GetSurfaceArea(), 1.0f, 1e-5);
}

TEST(TsvgImport, FacesCarryTheirShapeNumberPlusOneModulo256) {
  tSvgWriter w;
  w.Header(257);
  for (int i = 0; i < 257; i++) w.LowerShape();
  tEditMesh mesh;
  ASSERT_EQ(Import(w, mesh), 257u);
  // Tag 2 serves as the yardstick because only the second shape has it; tag 1 is shared by shapes
  // 1 and 257.
  const tU32 perShape = TagFaces(mesh, 2);
  ASSERT_GT(perShape, 0u);
  EXPECT_EQ(TagFaces(mesh, 4), perShape);
  EXPECT_EQ(TagFaces(mesh, 255), perShape);
  EXPECT_EQ(TagFaces(mesh, 0), perShape);      // the 256th
  EXPECT_EQ(TagFaces(mesh, 1), perShape * 2);  // the first and the 257th
  EXPECT_EQ(mesh.faces.count, perShape * 257);
  // Faces lie in shape order, so this is the first face of the fourth shape.
  EXPECT_EQ(mesh.faces[perShape * 3].selectionTag, 4);
}

// A valid file of three shapes, the second sharing its border with the first.
tSvgWriter ThreeShapes() {
  tSvgWriter w;
  w.Header(3);
  w.LowerShape();
  w.UpperShape(1);
  w.LowerShape();
  return w;
}

TEST(TsvgImport, EveryTruncationKeepsTheShapesCompletedBeforeIt) {
  const tSvgWriter w = ThreeShapes();
  tEditMesh full;
  ASSERT_EQ(Import(w, full), 3u);
  // With three shapes each tag belongs to one shape, so these are the face counts per shape.
  const tU32 faces[3] = {TagFaces(full, 1), TagFaces(full, 2), TagFaces(full, 3)};
  // Each prefix is a fresh import, from no bits up to one bit short of the whole. A cut right on a
  // shape's end bit still logs, since the header promises three shapes.
  for (size_t n = 0; n < w.bits.size(); n++) {
    tLogCapture log;
    tEditMesh mesh;
    const tU32 shapes = Import(w, mesh, n);
    tU32 complete = 0, expected = 0;
    while (complete < 3 && w.shapeEnds[complete] <= n) expected += faces[complete++];
    ASSERT_EQ(shapes, complete) << n;
    ASSERT_EQ(mesh.faces.count, expected) << n;
    ASSERT_EQ(log.lines.size(), 1u) << n;
    EXPECT_TRUE(log.Contains("ends inside a field")) << log.Text();
  }
}

// The two curves make records 0 and 1. Copying follows the links backwards: from index 1 it takes
// 1, then 0, then meets -1 and stops, giving 4 records although 5 copies were asked for.
TEST(TsvgImport, BackReferencesNamingNoSegmentEndTheirCopy) {
  struct Case {
    const char* name;
    unsigned index, count;
    tU32 segments;  // records made in all
  };
  const Case cases[] = {
      {"the open outline's first record links to -1", 0, 5, 3},
      {"the index past the end", 9, 2, 2},
      {"the walk back from the second record reaches -1", 1, 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tSvgWriter w;
    w.Header(1);
    w.Shape();
    w.Outline(0, 0, false, 1);
    w.Curve({4, 7, 4, 0, 4, 0}, true, 0, 0);
    w.Curve({6, 7, 0, 4, 0, 0});
    w.BackRef(c.index, c.count);
    w.EndOutline();
    w.EndShape();
    tArray<tSvgSegment> s;
    // A copy that ends early doesn't spoil the shape, which still counts as completed.
    EXPECT_EQ(Segments(w, s), 1u);
    EXPECT_EQ(s.count, c.segments);
    tEditMesh mesh;
    EXPECT_EQ(Import(w, mesh), 1u);
  }
}

TEST(TsvgImport, ZeroValueWidthAndUnitRadiusWidthDecode) {
  struct Case {
    const char* name;
    unsigned V, B, C;
  };
  const Case cases[] = {{"V 0", 0, 3, 1}, {"radius width 1", 2, 1, 1}, {"widths 0", 2, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tSvgWriter w;
    // Outline adds 0 to B here, so the angle and radius fields take B bits each. With B 0 they
    // vanish from the stream, as the scale field does with V 0.
    w.V = c.V, w.B = c.B, w.C = c.C;
    w.Header(3);
    for (int i = 0; i < 3; i++) {
      w.Shape();
      w.Outline(0, 0, false, 1);
      w.Curve({1, 1, 1, 0, 0, 1}, true, 32, 200);
      w.Curve({0, 1, 1, 1, 1, 0});
      // In the first shape index 0 lies in the outline still open; in the later two it names the
      // first shape's closed ring.
      w.BackRef(0, 3);
      w.EndOutline();
      w.EndShape();
    }
    tArray<tSvgSegment> s;
    ASSERT_EQ(Segments(w, s), 3u);
    for (const tSvgSegment& seg : s)
      for (const tVector2& p : seg.p) EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    tEditMesh mesh;
    EXPECT_EQ(Import(w, mesh), 3u);
    for (const tEditMesh::Position& p : mesh.positions)
      EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y));
  }
  // V 0 has no scale: the start point's segment stays there.
  tSvgWriter w;
  w.V = 0;
  w.Header(1);
  w.Shape();
  w.Outline(0, 0, false, 0);
  w.Curve({4, 7, 4, 7, 4, 7}, true, 128, 64);
  w.EndOutline();
  w.EndShape();
  tArray<tSvgSegment> s;
  ASSERT_EQ(Segments(w, s), 1u);
  EXPECT_FLOAT_EQ(s[0].p[3].x, 1.0f);
  EXPECT_FLOAT_EQ(s[0].p[3].y, 0.5f);
}

TEST(TsvgImport, DetailIsLoweredToTheFilesPointCap) {
  const tSvgWriter w = ThreeShapes();  // nine segments
  tLogCapture log;
  tEditMesh capped;
  // Nine segments of 32 + 1 points fill the cap of 9 * 33 = 297 exactly, so the detail has to come
  // down to 32.
  ASSERT_EQ(tSvgImport(w.bits.data(), tU32(w.bits.size()), 10000000, capped, 9 * 33), 3u);
  EXPECT_EQ(log.Count("tSVG: detail 10000000 lowered to 32 for 9 segments"), 1) << log.Text();
  EXPECT_EQ(log.lines.size(), 1u);
  tEditMesh same;
  ASSERT_EQ(tSvgImport(w.bits.data(), tU32(w.bits.size()), 32, same, kSvgMaxPoints), 3u);
  EXPECT_EQ(capped.faces.count, same.faces.count);
}

TEST(TsvgImport, AnEndlessCopyAroundARingStopsAtThePointCap) {
  tSvgWriter w;
  w.Header(2);
  w.LowerShape();
  w.Shape();
  w.Outline(0, 0, false, 1);
  w.BackRef(2, 15);  // around the first ring five times
  w.EndOutline();
  w.EndShape();
  tLogCapture log;
  tEditMesh mesh;
  // Even at detail 1, 3 + 15 = 18 segments of two points need 36, over the cap of 20. Only the
  // first shape survives, hence the result 1 and nothing but tag 1 faces.
  EXPECT_EQ(tSvgImport(w.bits.data(), tU32(w.bits.size()), 1, mesh, 20), 1u);
  EXPECT_EQ(mesh.faces.count, TagFaces(mesh, 1));
  EXPECT_GT(mesh.faces.count, 0u);
  EXPECT_TRUE(log.Contains("more than 20 points")) << log.Text();
}

}  // namespace
