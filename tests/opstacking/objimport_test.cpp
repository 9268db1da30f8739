// "ObjImport": the OBJ line kinds and face parser, materials by name, scaling and limits, bad
// faces, and the sample grid bake with its heights, ranking and refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/material.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "tests/support/demo_doc_fixture.hpp"
#include "tests/support/expect_vec3.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/op_params.hpp"

namespace {

using tSlot = std::unique_ptr<tIOpResult>;

const std::string kData = std::string(TAVRIN_TEST_DATA) + "/obj/";

struct tImportOptions {
  tF32 size = 1;
  tI32 maxTriangles = 10000000;
  bool flatten = true;
  tI32 gridX = 600, gridY = 400;
  std::vector<tIOpResult*> materials;
};

tMeshOpResult* Mesh(const tSlot& s) { return static_cast<tMeshOpResult*>(s.get()); }

// Runs the exec into slot (kept between runs when given).
tMeshOpResult* Import(tSlot& slot, const std::string& path, const tImportOptions& o = {}) {
  tIOpResult* r = slot.release();
  const std::vector<tIOpResult*>& m = o.materials;
  switch (m.size()) {
    case 0:
      tMeshObjImportOp_Exec(&r, o.size, o.maxTriangles, o.flatten, o.gridX, o.gridY, path.c_str(),
                            0);
      break;
    case 3:
      tMeshObjImportOp_Exec(&r, o.size, o.maxTriangles, o.flatten, o.gridX, o.gridY, path.c_str(),
                            3, m[0], m[1], m[2]);
      break;
    default:
      ADD_FAILURE() << "no call for " << m.size() << " materials";
  }
  slot.reset(r);
  return Mesh(slot);
}

class ObjImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/objimport_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string Write(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  std::string dir;
};

tVector3 Corner(const tEditMesh& m, tU32 face, tU32 corner) {
  return m.positions[m.wedges[m.faces[face].wedges[corner]].position].position;
}
tVector3 CornerNormal(const tEditMesh& m, tU32 face, tU32 corner) {
  return m.normals[m.wedges[m.faces[face].wedges[corner]].normal];
}
tVector2 CornerUV(const tEditMesh& m, tU32 face, tU32 corner) {
  const tEditMesh::TexCoord& t = m.texCoords[m.wedges[m.faces[face].wedges[corner]].texCoord];
  return tVector2(t.u, t.v);
}

// The "v" positions of text in order.
std::vector<tVector3> Positions(const std::string& text) {
  std::vector<tVector3> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    float x = 0, y = 0, z = 0;
    if (line.rfind("v ", 0) == 0 && sscanf(line.c_str() + 2, "%f %f %f", &x, &y, &z) == 3)
      out.push_back(tVector3(x, y, z));
    at = end + 1;
  }
  return out;
}

// The faces are the triangles of the given 1-based "v" lines, in order, centred and scaled to
// size as the import does.
void ExpectTriangles(const tEditMesh& m, const std::vector<tVector3>& v,
                     const std::vector<std::vector<tU32>>& triangles, tF32 size = 1) {
  ASSERT_EQ(m.faces.count, triangles.size());
  tVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const std::vector<tU32>& t : triangles)
    for (tU32 i : t) {
      lo.Min(v[i - 1]);
      hi.Max(v[i - 1]);
    }
  const tAABB box(lo, hi);
  const tF32 s = size / (2 * std::max(box.halfSize.x, std::max(box.halfSize.y, box.halfSize.z)));
  for (tU32 f = 0; f < triangles.size(); ++f) {
    ASSERT_EQ(m.faces[f].cornerCount, 3u);
    for (tU32 c = 0; c < 3; ++c) {
      const tVector3 want = (v[triangles[f][c] - 1] - box.centre) * s;
      const tVector3 got = Corner(m, f, c);
      EXPECT_NEAR(got.x, want.x, 1e-5f) << "face " << f << " corner " << c;
      EXPECT_NEAR(got.y, want.y, 1e-5f) << "face " << f << " corner " << c;
      EXPECT_NEAR(got.z, want.z, 1e-5f) << "face " << f << " corner " << c;
    }
  }
}

// ---- OBJ parser -----------------------------------------------------------------------------

const char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
const char kFour[] = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 1\n";

TEST_F(ObjImportTest, ParserTable) {
  struct Case {
    const char* name;
    std::string text;
    const char* file;
    std::vector<std::vector<tU32>> triangles;
    std::vector<tU8> tags;
  };
  const Case cases[] = {
      {"quad fans", std::string(kFour) + "f 1 2 3 4\n", "a.obj", {{1, 2, 3}, {1, 3, 4}}, {0, 0}},
      {"after o",
       std::string(kTriangle) + "o second\nv 0 0 5\nv 2 0 5\nv 0 3 5\nf 1 2 3\n",
       "a.obj",
       {{4, 5, 6}},
       {0}},
      {"negative", std::string(kFour) + "v 5 5 5\nf -3 -2 -1\n", "a.obj", {{3, 4, 5}}, {0}},
      {"groups",
       std::string(kTriangle) + "f 1 2 3\ng one\nf 1 2 3\ng two\nf 1 2 3\n",
       "a.obj",
       {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
       {0, 0, 1}},
      {"leading blank",
       std::string(kTriangle) + " f 1 2 3\n v 9 9 9\nf 1 2 3\n",
       "a.obj",
       {{1, 2, 3}},
       {0}},
      {"upper-case xyz is OBJ", std::string(kTriangle) + "f 1 2 3\n", "scan.XYZ", {{1, 2, 3}}, {0}},
      {"comments and others",
       std::string("# v 9 9 9\nmtllib x.mtl\ns 1\nv\t7 7 7\n") + kTriangle + "l 1 2\nf 1 2 3\n",
       "a.obj",
       {{1, 2, 3}},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tSlot slot;
    const tEditMesh& m = *Import(slot, Write(c.file, c.text));
    ExpectTriangles(m, Positions(c.text), c.triangles);
    ASSERT_EQ(m.faces.count, c.tags.size());
    for (tU32 f = 0; f < m.faces.count; ++f) {
      EXPECT_EQ(m.faces[f].selectionTag, c.tags[f]);
      EXPECT_EQ(m.faces[f].material, &g_defaultMaterial);
    }
    // Nothing is shared: every corner has its own wedge, position, normal and coordinate.
    EXPECT_EQ(m.positions.count, 3 * m.faces.count);
    EXPECT_EQ(m.wedges.count, 3 * m.faces.count);
  }
}

TEST_F(ObjImportTest, FanGivesEachVertexOneFaceNormal) {
  // A bent quad: the second fan triangle adds its normal to its last corner only.
  tSlot slot;
  tImportOptions o;
  o.flatten = false;
  const tEditMesh& m = *Import(slot, Write("bent.obj", std::string(kFour) + "f 1 2 3 4\n"), o);
  ASSERT_EQ(m.faces.count, 2u);
  const tF32 k = 1 / std::sqrt(3.0f);
  for (tU32 c = 0; c < 3; ++c) ExpectVec3(CornerNormal(m, 0, c), 0, 0, 1);
  ExpectVec3(CornerNormal(m, 1, 0), 0, 0, 1);
  ExpectVec3(CornerNormal(m, 1, 1), 0, 0, 1);
  ExpectVec3(CornerNormal(m, 1, 2), k, -k, k);
  // With "Flatten Normals" every corner has its face's normal.
  tImportOptions flat;
  const tEditMesh& f = *Import(slot, Write("bent.obj", std::string(kFour) + "f 1 2 3 4\n"), flat);
  ASSERT_EQ(f.faces.count, 2u);
  for (tU32 c = 0; c < 3; ++c) ExpectVec3(CornerNormal(f, 1, c), k, -k, k);
  ExpectVec3(f.faces[1].normal, k, -k, k);
}

TEST_F(ObjImportTest, TextureCoordinatesAndListedNormals) {
  const std::string head = std::string(kTriangle) +
                           "vt 0.25 0.5\nvt 0.75 0.5\nvt 0.5 1\nvt 0.5 0.5\n"
                           "vn 1 0 0\nvn 0 1 0\nvn 0 0 -1\n";
  struct Case {
    const char* face;
    bool flatten;
    tVector2 uv[3];
    tVector3 normal[3];
  };
  const tVector3 up(0, 0, 1);
  const Case cases[] = {
      // Two equal texture indices: the fallback.
      {"f 1/1 2/1 3/2", true, {{0, 0}, {1, 1}, {1, 0}}, {up, up, up}},
      // A texture triangle of zero area: the fallback.
      {"f 1/1 2/4 3/2", true, {{0, 0}, {1, 1}, {1, 0}}, {up, up, up}},
      {"f 1/1 2/2 3/3", true, {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 1}}, {up, up, up}},
      // The empty texture items are equal: no coordinates, but the listed normals.
      {"f 1//1 2//2 3//3",
       false,
       {{0, 0}, {1, 1}, {1, 0}},
       {tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 0, -1)}},
      {"f 1/1/3 2/2/2 3/3/1",
       false,
       {{0.25f, 0.5f}, {0.75f, 0.5f}, {0.5f, 1}},
       {tVector3(0, 0, -1), tVector3(0, 1, 0), tVector3(1, 0, 0)}},
      {"f 1//1 2//2 3//3", true, {{0, 0}, {1, 1}, {1, 0}}, {up, up, up}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    tSlot slot;
    tImportOptions o;
    o.flatten = c.flatten;
    const tEditMesh& m = *Import(slot, Write("t.obj", head + c.face + "\n"), o);
    ASSERT_EQ(m.faces.count, 1u);
    for (tU32 k = 0; k < 3; ++k) {
      EXPECT_FLOAT_EQ(CornerUV(m, 0, k).x, c.uv[k].x);
      EXPECT_FLOAT_EQ(CornerUV(m, 0, k).y, c.uv[k].y);
      ExpectVec3(CornerNormal(m, 0, k), c.normal[k].x, c.normal[k].y, c.normal[k].z);
      const tColor& colour = m.texCoords[m.wedges[m.faces[0].wedges[k]].texCoord].colour;
      EXPECT_EQ(colour.r + colour.g + colour.b + colour.a, 4 * 255);  // opaque white
    }
  }
}

TEST_F(ObjImportTest, MaterialsFollowNamesInOrderOfAppearance) {
  tMatOpResult red, green, blue;
  tSlot slot;
  tImportOptions o;
  o.materials = {&red, &green, &blue};
  const tEditMesh& m = *Import(slot, kData + "materials.obj", o);
  // Before any name: the first input. Then red, green, blue, red, a fourth name, and the
  // names "ab" and "ba", whose bytes XOR alike and so share one slot (the fifth: input 0).
  const tMaterial* want[] = {&red, &red, &green, &blue, &red, &red, &red, &red};
  ASSERT_EQ(m.faces.count, 8u);
  for (tU32 f = 0; f < 8; ++f) EXPECT_EQ(m.faces[f].material, want[f]) << "face " << f;

  tSlot none;
  const tEditMesh& d = *Import(none, kData + "materials.obj");
  ASSERT_EQ(d.faces.count, 8u);
  for (const tEditMesh::Face& f : d.faces) EXPECT_EQ(f.material, &g_defaultMaterial);
}

TEST_F(ObjImportTest, SharedSlotIsNotASecondSlot) {
  // "ab" opens slot 0, "ba" reuses it, so "cd" opens slot 1: the second input.
  tMatOpResult a, b, c;
  tSlot slot;
  tImportOptions o;
  o.materials = {&a, &b, &c};
  const std::string text =
      std::string(kTriangle) + "usemtl ab\nf 1 2 3\nusemtl ba\nf 1 2 3\nusemtl cd\nf 1 2 3\n";
  const tEditMesh& m = *Import(slot, Write("m.obj", text), o);
  ASSERT_EQ(m.faces.count, 3u);
  EXPECT_EQ(m.faces[0].material, &a);
  EXPECT_EQ(m.faces[1].material, &a);
  EXPECT_EQ(m.faces[2].material, &b);
}

TEST_F(ObjImportTest, LimitScaleAndArea) {
  {
    SCOPED_TRACE("MaxTriangles 1 on a quad of two faces");
    tSlot slot;
    tImportOptions o;
    o.maxTriangles = 1;
    o.flatten = false;
    const tEditMesh& m =
        *Import(slot, Write("q.obj", std::string(kFour) + "f 1 2 3\nf 1 3 4\n"), o);
    ASSERT_EQ(m.faces.count, 1u);
    const tF32 k = 1 / std::sqrt(3.0f);
    // Vertices 1 and 3 average both faces' normals (not renormalised), vertex 2 only the first.
    ExpectVec3(CornerNormal(m, 0, 0), k / 2, -k / 2, (1 + k) / 2);
    ExpectVec3(CornerNormal(m, 0, 1), 0, 0, 1);
    ExpectVec3(CornerNormal(m, 0, 2), k / 2, -k / 2, (1 + k) / 2);
  }
  {
    SCOPED_TRACE("Size 2");
    tSlot slot;
    tImportOptions o;
    o.size = 2;
    const tEditMesh& m = *Import(slot, Write("s.obj", "v 0 0 0\nv 10 0 0\nv 10 4 2\nf 1 2 3\n"), o);
    ASSERT_EQ(m.faces.count, 1u);
    ExpectVec3(m.boundingBox.GetMin(), -1, -0.4f, -0.2f);
    ExpectVec3(m.boundingBox.GetMax(), 1, 0.4f, 0.2f);
  }
  {
    SCOPED_TRACE("area");
    tSlot slot;
    const std::string text =
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 0.004 0 0\nv 0 0.004 0\nv 0.005 0 0\nv 0 0.005 0\n"
        "f 1 2 3\nf 1 4 5\nf 1 6 7\n";
    const tEditMesh& m = *Import(slot, Write("a.obj", text), {});
    ExpectTriangles(m, Positions(text), {{1, 2, 3}, {1, 6, 7}});
  }
  {
    SCOPED_TRACE("one point");
    tSlot slot;
    const tEditMesh& m = *Import(slot, Write("p.obj", "v 1 1 1\nf 1 1 1\n"), {});
    EXPECT_EQ(m.faces.count, 0u);
    EXPECT_TRUE(m.boundingBox.IsEmpty() || m.positions.count == 0);
  }
}

TEST_F(ObjImportTest, RefillsTheSameResultAndMissingFileGivesEmptyMesh) {
  tSlot slot;
  tMeshOpResult* first = Import(slot, Write("t.obj", std::string(kTriangle) + "f 1 2 3\n"));
  ASSERT_EQ(first->faces.count, 1u);
  tLogCapture log;
  tMeshOpResult* second = Import(slot, dir + "/missing.obj");
  EXPECT_EQ(second, first);
  EXPECT_EQ(second->faces.count, 0u);
  EXPECT_EQ(second->positions.count, 0u);
  EXPECT_TRUE(log.lines.empty()) << log.Text();
}

// ---- bad faces ------------------------------------------------------------------------------

TEST_F(ObjImportTest, BadFacesAreDroppedWithOneSummaryLine) {
  // Index 0, past the end, two corners, negative before the start and a letter are dropped;
  // CR LF, double and trailing blanks and tabs read as plain faces; texture indices past the
  // list count as none.
  tLogCapture log;
  tSlot slot;
  tImportOptions o;
  o.flatten = false;
  const std::string path = kData + "bad_faces.obj";
  const tEditMesh& m = *Import(slot, path, o);
  const std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\n";  // the fixture's positions
  ExpectTriangles(m, Positions(text),
                  {{1, 2, 3}, {1, 2, 4}, {1, 2, 4}, {2, 3, 4}, {1, 3, 4}, {1, 2, 3}});
  EXPECT_FLOAT_EQ(CornerUV(m, 5, 1).x, 1);  // the fallback (0, 0), (1, 1), (1, 0)
  int summaries = 0;
  for (const std::string& line : log.lines) summaries += line.find("dropped") != std::string::npos;
  EXPECT_EQ(summaries, 1) << log.Text();
  EXPECT_EQ(log.Count("ObjImport: \"" + path +
                      "\": 5 faces dropped (first at line 6), texture or normal indices "
                      "ignored on 1 triangles"),
            1)
      << log.Text();
}

TEST_F(ObjImportTest, LongFaceLineGrowsItsList) {
  // 1,500 corners on a circle: one polygon of 1,498 fan triangles, the smallest above the
  // area threshold at Size 100.
  std::string text;
  const tU32 n = 1500;
  for (tU32 i = 0; i < n; ++i) {
    const double a = 6.283185307179586 * i / n;
    text +=
        "v " + std::to_string(std::cos(a) * 100) + " " + std::to_string(std::sin(a) * 100) + " 0\n";
  }
  text += "f";
  for (tU32 i = 1; i <= n; ++i) text += " " + std::to_string(i);
  text += "\n";
  tLogCapture log;
  tSlot slot;
  tImportOptions o;
  o.size = 100;
  const tEditMesh& m = *Import(slot, Write("circle.obj", text), o);
  EXPECT_EQ(m.faces.count, n - 2);
  EXPECT_FALSE(log.Contains("dropped")) << log.Text();
}

TEST_F(ObjImportTest, PositionsThatAreNotFiniteDropTheirFacesOnly) {
  for (const char* bad : {"inf 0 0", "0 nan 0", "0 0 -inf"}) {
    SCOPED_TRACE(bad);
    tLogCapture log;
    tSlot slot;
    const std::string text = std::string(kTriangle) + "v " + bad + "\nf 1 2 3\nf 1 2 4\n";
    const std::string path = Write("inf.obj", text);
    const tEditMesh& m = *Import(slot, path);
    ASSERT_EQ(m.faces.count, 1u);
    ExpectVec3(m.boundingBox.GetMin(), -0.5f, -0.5f, 0);
    ExpectVec3(m.boundingBox.GetMax(), 0.5f, 0.5f, 0);
    EXPECT_EQ(log.Count("ObjImport: \"" + path + "\": 1 faces dropped (first at line 6)"), 1)
        << log.Text();
  }
}

TEST_F(ObjImportTest, LinesLongerThanTheBufferReadOnAsTheNextLine) {
  // A comment of 150,000 characters whose tail, read as a line of its own, is a face.
  std::string text = std::string(kTriangle) + "#" + std::string(99998, 'x') + "f 1 2 3\n";
  tSlot slot;
  const tEditMesh& m = *Import(slot, Write("long.obj", text));
  EXPECT_EQ(m.faces.count, 1u);
}

// ---- sample grid ----------------------------------------------------------------------------

TEST_F(ObjImportTest, SampleGridTriangles) {
  tSlot slot;
  tImportOptions o;
  o.gridX = 3;
  o.gridY = 2;
  tLogCapture log;
  const tEditMesh& m = *Import(slot, Write("g.xyz", "0 0 0\n3 2 0\n"), o);
  // Grid point i at (i % 3, 0, i / 3); each cell's two triangles wind up.
  const tU32 want[4][3] = {{0, 4, 1}, {0, 3, 4}, {1, 5, 2}, {1, 4, 5}};
  ASSERT_EQ(m.faces.count, 4u) << log.Text();
  for (tU32 f = 0; f < 4; ++f) {
    for (tU32 c = 0; c < 3; ++c)
      ExpectVec3(Corner(m, f, c), tF32(want[f][c] % 3), 0, tF32(want[f][c] / 3));
    ExpectVec3(m.faces[f].normal, 0, 1, 0);
    for (tU32 c = 0; c < 3; ++c) ExpectVec3(CornerNormal(m, f, c), 0, 1, 0);
  }
  // Without "Flatten Normals" the averaged grid normals: up as well.
  o.flatten = false;
  const tEditMesh& s = *Import(slot, Write("g.xyz", "0 0 0\n3 2 0\n"), o);
  ASSERT_EQ(s.faces.count, 4u);
  for (tU32 f = 0; f < 4; ++f) ExpectVec3(s.faces[f].normal, 0, 1, 0);
}

TEST_F(ObjImportTest, SampleGridLogLines) {
  tSlot slot;
  tImportOptions o;
  o.gridX = 1;
  o.gridY = 2;
  tLogCapture log;
  const tEditMesh& m = *Import(slot, Write("g.xyz", "0 0 0\n3 2 1\n"), o);
  EXPECT_EQ(m.faces.count, 0u);
  const std::vector<std::string> starts = {"Finish loading",         "Building Grid from 2 samples",
                                           "Line 0 of 2  ETA: ",     "Line 1 of 2  ETA: ",
                                           "Ranking grid locations", "Calculating Gridline 0",
                                           "Calculating Gridline 1", "MinMaxScore:",
                                           "Building Tris"};
  ASSERT_EQ(log.lines.size(), starts.size()) << log.Text();
  for (size_t i = 0; i < starts.size(); ++i)
    EXPECT_EQ(log.lines[i].rfind(starts[i], 0), 0u) << log.lines[i];
  EXPECT_NE(log.lines[3].find("s ("), std::string::npos);
  EXPECT_NE(log.lines[3].find("m)   TimePerSample:"), std::string::npos);
  EXPECT_EQ(log.lines[3].substr(log.lines[3].size() - 2), "ns");
}

TEST_F(ObjImportTest, SampleLinesAndLimit) {
  {
    SCOPED_TRACE("a header line is the sample (0, 0, 0)");
    tSlot slot;
    tImportOptions o;
    o.gridX = o.gridY = 2;
    tLogCapture log;
    const tEditMesh& m = *Import(slot, Write("h.xyz", "x y z\n5 5 1\n6 6 1\n"), o);
    EXPECT_EQ(log.Count("Building Grid from 3 samples"), 1) << log.Text();
    ASSERT_EQ(m.faces.count, 2u);
    EXPECT_FLOAT_EQ(m.boundingBox.GetMin().x, 0);
    EXPECT_FLOAT_EQ(m.boundingBox.GetMin().z, 0);
  }
  {
    SCOPED_TRACE("MaxTriangles 1000");
    std::string text;
    for (int i = 0; i < 1500; ++i)
      text += std::to_string(i % 40) + " " + std::to_string(i / 40) + " 1\n";
    tSlot slot;
    tImportOptions o;
    o.maxTriangles = 1000;
    o.gridX = o.gridY = 4;
    tLogCapture log;
    const tEditMesh& m = *Import(slot, Write("n.xyz", text), o);
    EXPECT_EQ(log.Count("Building Grid from 1000 samples"), 1) << log.Text();
    // Rows 0..24 of the samples: the grid ends before z = 25.
    EXPECT_LT(m.boundingBox.GetMax().z, 25);
  }
  {
    SCOPED_TRACE("Size scales the first two values only");
    tSlot slot;
    tImportOptions o;
    o.size = 2;
    o.gridX = o.gridY = 2;
    const tEditMesh& m = *Import(slot, Write("s.xyz", "0 0 3\n1 1 3\n"), o);
    ASSERT_EQ(m.faces.count, 2u);
    ExpectVec3(m.boundingBox.GetMin(), 0, 3, 0);
    ExpectVec3(m.boundingBox.GetMax(), 1, 3, 1);  // grid points stop one cell before the end
  }
}

TEST_F(ObjImportTest, GridHeightsByCellAndNearestSample) {
  // Samples of height 1 left of x = 2 and 2 right of it (two in one cell averaging 2); row 1
  // has samples only in its last cell, so its other cells take the nearest sample's height.
  tSlot slot;
  tImportOptions o;
  o.gridX = 4;
  o.gridY = 2;
  o.flatten = false;
  const tEditMesh& m = *Import(slot, kData + "halves.xyz", o);
  ASSERT_EQ(m.faces.count, 6u);
  for (tU32 f = 0; f < m.faces.count; ++f)
    for (tU32 c = 0; c < 3; ++c) {
      const tVector3 p = Corner(m, f, c);
      EXPECT_FLOAT_EQ(p.y, p.x < 1.5f ? 1 : 2) << "at " << p.x << ", " << p.z;
    }
}

TEST_F(ObjImportTest, EmptyAndOversizedGrids) {
  {
    tSlot slot;
    tLogCapture log;
    const tEditMesh& m = *Import(slot, Write("e.xyz", ""));
    EXPECT_EQ(m.faces.count, 0u);
    ASSERT_EQ(log.lines.size(), 2u) << log.Text();
    EXPECT_EQ(log.lines[1], "Building Grid from 0 samples");
  }
  {
    tSlot slot;
    tImportOptions o;
    o.gridX = 5000;
    o.gridY = 4000;
    tLogCapture log;
    const tEditMesh& m = *Import(slot, Write("big.xyz", "0 0 0\n1 1 1\n"), o);
    EXPECT_EQ(m.faces.count, 0u);
    ASSERT_EQ(log.lines.size(), 1u) << log.Text();
    EXPECT_NE(log.lines[0].find("16777216"), std::string::npos);
  }
  {
    // Samples on one vertical line: a zero extent along x builds and ranks without dividing
    // by zero.
    tSlot slot;
    tImportOptions o;
    o.gridX = o.gridY = 3;
    tLogCapture log;
    const tEditMesh& m = *Import(slot, Write("line.xyz", "1 0 0\n1 1 1\n1 2 2\n"), o);
    EXPECT_EQ(log.Count("Building Tris"), 1) << log.Text();
    for (const tEditMesh::Position& p : m.positions) {
      EXPECT_FLOAT_EQ(p.position.x, 1);  // every grid point shares the samples' x
      EXPECT_TRUE(std::isfinite(p.position.y) && std::isfinite(p.position.z));
    }
    EXPECT_FALSE(log.Contains("nan")) << log.Text();
  }
}

// The bake runs again only for other samples or another grid: a second exec with the same
// file and grid, or another "Size" (x and z scale, heights do not), reuses the last one.
TEST_F(ObjImportTest, SampleGridIsBakedAgainOnlyForNewSamplesOrGrid) {
  std::string text;
  for (int i = 0; i < 12; ++i)
    for (int j = 0; j < 10; ++j)
      text +=
          std::to_string(i) + " " + std::to_string(j) + " " + std::to_string((i * j) % 5) + "\n";
  const std::string path = Write("peak.xyz", text);
  tImportOptions o;
  o.gridX = 7;
  o.gridY = 5;
  const char* kReused = "ObjImport: samples and grid unchanged; the last bake is reused";
  // Each step: what changes, whether the bake runs.
  struct Step {
    const char* what;
    std::function<void()> change;
    bool bakes;
  };
  tSlot slot;
  std::vector<tVector3> first;
  const Step steps[] = {
      {"first", [] {}, true},
      {"again", [] {}, false},
      {"flattened normals", [&] { o.flatten = false; }, false},
      {"Size 2.5", [&] { o.size = 2.5f; }, false},
      {"GridX", [&] { o.gridX = 8; }, true},
      {"GridY", [&] { o.gridY = 6; }, true},
      {"MaxTriangles", [&] { o.maxTriangles = 100; }, true},
      {"same again", [] {}, false},
      {"other heights", [&] { Write("peak.xyz", "0 0 3\n" + text.substr(6)); }, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    tLogCapture log;
    const tEditMesh& m = *Import(slot, path, o);
    EXPECT_EQ(log.Count("Finish loading"), step.bakes ? 1 : 0) << log.Text();
    EXPECT_EQ(log.Count(kReused), step.bakes ? 0 : 1) << log.Text();
    ASSERT_EQ(m.faces.count, 2u * (tU32(o.gridX) - 1) * (tU32(o.gridY) - 1));
    std::vector<tVector3> corners;
    for (tU32 f = 0; f < m.faces.count; ++f)
      for (tU32 c = 0; c < 3; ++c) corners.push_back(Corner(m, f, c));
    if (first.empty()) first = corners;
    if (o.gridX == 7 && o.gridY == 5)
      for (size_t i = 0; i < corners.size(); ++i) {
        EXPECT_NEAR(corners[i].x, first[i].x * o.size, 1e-5f) << i;
        EXPECT_EQ(corners[i].y, first[i].y) << i;
        EXPECT_NEAR(corners[i].z, first[i].z * o.size, 1e-5f) << i;
      }
  }
}

// TimePerSample is the row's time per grid point in millionths of a second: times the row's
// points it cannot exceed the time since the first row, which the ETA of the second of two
// rows equals.
TEST_F(ObjImportTest, TimePerSampleIsInMillionthsOfASecond) {
  tSlot slot;
  tImportOptions o;
  o.gridX = 20000;
  o.gridY = 2;
  tLogCapture log;
  Import(slot, Write("row.xyz", "0 0 0\n50 1 1\n"), o);
  float eta = -1, minutes = -1, perSample = -1;
  bool found = false;
  for (const std::string& line : log.lines)
    found |= sscanf(line.c_str(), "Line 1 of 2  ETA: %fs (%fm)   TimePerSample:%fns", &eta,
                    &minutes, &perSample) == 3;
  ASSERT_TRUE(found) << log.Text();
  ASSERT_GT(perSample, 0) << "a row of 20000 points takes some time";
  EXPECT_LE(perSample * 1e-6 * o.gridX, eta * (1 + 1e-4)) << log.Text();
}

// Grids whose working memory would pass 1 GiB are refused before the file is read; the
// default grid is well within.
TEST_F(ObjImportTest, GridsAboveTheMemoryBudgetAreRefused) {
  EXPECT_LT(GetObjImportGridBytes(600, 400), tU64(256) << 20);
  // Each of the 2 (columns - 1)(rows - 1) triangles has three vertices of its own in the mesh.
  EXPECT_GT(GetObjImportGridBytes(600, 400),
            2 * 599 * 399 * 3 * tU64(sizeof(tEditMesh::Position) + sizeof(tEditMesh::Wedge)));
  EXPECT_GT(GetObjImportGridBytes(4096, 4096), tU64(1) << 30);
  tSlot slot;
  tImportOptions o;
  o.gridX = 2000;
  o.gridY = 2000;
  ASSERT_GT(GetObjImportGridBytes(2000, 2000), tU64(1) << 30);
  tLogCapture log;
  const tEditMesh& m = *Import(slot, Write("wide.xyz", "0 0 0\n1 1 1\n"), o);
  EXPECT_EQ(m.faces.count, 0u);
  ASSERT_EQ(log.lines.size(), 1u) << log.Text();
  EXPECT_EQ(log.lines[0], "ObjImport: a grid of 2000 x 2000 points needs " +
                              std::to_string(GetObjImportGridBytes(2000, 2000) >> 20) +
                              " MB, above the budget of 1024 MB; nothing built");
}

// ---- ranking --------------------------------------------------------------------------------

// The two numbers of the "MinMaxScore:" line.
bool MinMax(const tLogCapture& log, float& lo, float& hi) {
  for (const std::string& line : log.lines)
    if (sscanf(line.c_str(), "MinMaxScore:%f %f", &lo, &hi) == 2) return true;
  return false;
}

TEST_F(ObjImportTest, RankingScores) {
  {
    SCOPED_TRACE("flat: no direction scores");
    tSlot slot;
    tImportOptions o;
    o.gridX = o.gridY = 4;
    tLogCapture log;
    Import(slot, Write("flat.xyz", "0 0 5\n30 30 5\n"), o);
    float lo = -1, hi = -1;
    ASSERT_TRUE(MinMax(log, lo, hi)) << log.Text();
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
  }
  {
    SCOPED_TRACE("a plain with one peak: flat locations score");
    std::string text = "100 100 10\n";
    for (int i = 0; i < 100; i += 5)
      for (int j = 0; j < 100; j += 5) text += std::to_string(i) + " " + std::to_string(j) + " 0\n";
    tSlot slot;
    tImportOptions o;
    o.gridX = o.gridY = 50;
    tLogCapture log;
    Import(slot, Write("plain.xyz", text), o);
    float lo = -1, hi = -1;
    ASSERT_TRUE(MinMax(log, lo, hi)) << log.Text();
    EXPECT_GE(lo, 0);
    EXPECT_GT(hi, 0);
    EXPECT_LE(hi, 5000);
    EXPECT_LE(lo, hi);
  }
}

TEST(ObjImportMedianTest, OddEvenAndEmpty) {
  struct Case {
    std::vector<tF32> scores;
    tF32 median;
  };
  const Case cases[] = {
      {{3, 1, 2}, 2}, {{4, 1, 3, 2}, 2.5f}, {{}, 0}, {{7}, 7}, {{5, 5, 1, 9, 9, 0}, 5},
  };
  for (const Case& c : cases) {
    std::vector<tF32> s = c.scores;
    EXPECT_FLOAT_EQ(GetObjImportMedian(s.data(), tU32(s.size())), c.median) << s.size();
  }
}

// ---- through the exec call ------------------------------------------------------------------

class ObjImportProcessTest : public tDemoDocTest {};

TEST_F(ObjImportProcessTest, ExecCallHandsOverFileAndParameters) {
  char pattern[] = "/tmp/objimport_process_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/t.obj";
  std::ofstream(path) << kFour << "f 1 2 3 4\n";
  tOp* op = Add("Mesh", "ObjImport", 0, 0, 4, 1);
  ASSERT_NE(op, nullptr);
  op->SetString(tOpParamIndex(*op->descriptor, "File name"), path.c_str());
  *op->GetIntBase(tOpParamIndex(*op->descriptor, "MaxTriangles")) = 1;
  op->GetIntAnim(tOpParamIndex(*op->descriptor, "MaxTriangles"))[0] = 1;
  Connect();
  EXPECT_EQ(op->Process(0, nullptr, nullptr), 1);
  const tEditMesh& m = *static_cast<tMeshOpResult*>(op->result);
  EXPECT_EQ(m.faces.count, 1u);
  std::filesystem::remove_all(pattern);
}

}  // namespace
