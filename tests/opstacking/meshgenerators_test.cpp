// Mesh generators: the rings of "Ribbon", with their frame, clamping and bad input; the rows,
// columns, sides and caps of "RevolvedSurface"; the segments and log of "Coral"; the flat
// "PL Logo"; and the generators' entries in the descriptor table.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
#include "system/log.hpp"
#include "system/string.hpp"
#include "tests/opstacking/table_entry.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

tMeshOpResult* Mesh(tIOpResult* r) { return static_cast<tMeshOpResult*>(r); }

// A path result with linear keys: channel c gets the value values[k][c] at times[k].
struct PathFixture {
  tPathOpResult path;
  void Key(tF32 time, const tVector3& p, tF32 fourth = 0) {
    for (tU32 c = 0; c < 3; ++c) path.channels[c].AddKey(time, p[c], tPATH_LINEAR);
    path.channels[3].AddKey(time, fourth, tPATH_LINEAR);
  }
};

void ExpectFinite(const tMeshOpResult& m) {
  for (const tEditMesh::Position& p : m.positions)
    EXPECT_TRUE(std::isfinite(p.position.x) && std::isfinite(p.position.y) &&
                std::isfinite(p.position.z));
}

tMeshOpResult* Ribbon(tIOpResult** slot, tPathOpResult* path, tVector3 scale, tF32 length,
                      tI32 segments, tI32 edges) {
  const tF32 s[3] = {scale.x, scale.y, scale.z};
  tMeshRibbonOp_Exec(slot, s, length, segments, edges, path, nullptr);
  return Mesh(*slot);
}

// ---- Ribbon ---------------------------------------------------------------------------------

TEST(MeshRibbonTest, RingsTurnAboutTheTangentFromTheYAxisAndScaleWithThePath) {
  PathFixture f;
  f.Key(0, tVector3(0, 0, 0));
  f.Key(1, tVector3(0, 0, 1));
  const tVector3 scales[] = {tVector3(1, 1, 1), tVector3(2, 3, 0.5f)};
  for (const tVector3& scale : scales) {
    tIOpResult* slot = nullptr;
    tMeshOpResult* m = Ribbon(&slot, &f.path, scale, 1, 4, 4);
    ASSERT_EQ(m->positions.count, 5u * 4);
    ASSERT_EQ(m->faces.count, 4u * 4);
    const tVector3 ring[4] = {tVector3(0, 1, 0), tVector3(-1, 0, 0), tVector3(0, -1, 0),
                              tVector3(1, 0, 0)};
    for (tU32 i = 0; i < 5; ++i) {
      // Ring i sits at the later time of its row, the last two both at the end.
      const tF32 z = i < 4 ? tF32(i + 1) / 4 : 1.0f;
      for (tU32 j = 0; j < 4; ++j)
        ExpectVec3(m->positions[i * 4 + j].position, (ring[j] + tVector3(0, 0, z)) * scale, 1e-5f);
    }
    // Quads face away from the path; the last row lies between two rings at the end.
    for (tU32 i = 0; i < 3 * 4; ++i) {
      const tEditMesh::Face& face = m->faces[i];
      tVector3 centre;
      for (tU32 c = 0; c < 4; ++c) centre += m->positions[face.positions[c]].position;
      EXPECT_GT(tVector3::Dot(face.normal, tVector3(centre.x, centre.y, 0)), 0) << i;
    }
    ExpectVec3(m->boundingBox.centre, tVector3(0, 0, 0.625f) * scale, 1e-5f);
    delete slot;
  }
}

TEST(MeshRibbonTest, LengthCutsTheRowsAndClampsRingTimesWithinThePathsSpan) {
  struct Case {
    tF32 start, end;
    tF32 first, last;  // times of the first and last ring
  } const cases[] = {{0, 1, 0.0625f, 0.5f}, {2, 4, 2.125f, 3.0f}};
  for (const Case& c : cases) {
    PathFixture f;
    // The path's z is its time, so a ring's z tells its time.
    f.Key(c.start, tVector3(0, 0, c.start));
    f.Key(c.end, tVector3(0, 0, c.end));
    tIOpResult* slot = nullptr;
    tMeshOpResult* m = Ribbon(&slot, &f.path, tVector3(1, 1, 1), 0.5f, 16, 6);
    ASSERT_EQ(m->positions.count, 9u * 6) << c.start;
    EXPECT_EQ(m->faces.count, 8u * 6);
    EXPECT_NEAR(m->positions[0].position.z, c.first, 1e-5f);
    EXPECT_NEAR(m->positions[8 * 6].position.z, c.last, 1e-5f);
    EXPECT_NEAR(m->positions[7 * 6].position.z, c.last, 1e-5f);
    // Rows step evenly up to the clamp: no ring collapses onto the start.
    for (tU32 i = 1; i < 8; ++i)
      EXPECT_GT(m->positions[i * 6].position.z, m->positions[(i - 1) * 6].position.z);
    delete slot;
  }
}

TEST(MeshRibbonTest, AStandingLastRowKeepsThePreviousTangent) {
  PathFixture f;
  f.Key(0, tVector3(0, 0, 0));
  f.Key(1, tVector3(1, 0, 1));
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = Ribbon(&slot, &f.path, tVector3(1, 1, 1), 1, 2, 5);
  ASSERT_EQ(m->positions.count, 3u * 5);
  // The last two rings both sit at the end with the same frame.
  for (tU32 j = 0; j < 5; ++j)
    ExpectVec3(m->positions[2 * 5 + j].position, m->positions[5 + j].position, 1e-6f);
  delete slot;
}

TEST(MeshRibbonTest, TangentsAlongTheXAxisGiveUnitRingsAroundThePath) {
  // A path running towards -x has the tangent +x, where the frame formula divides by zero.
  for (const tF32 direction : {-1.0f, 1.0f}) {
    PathFixture f;
    f.Key(0, tVector3(0, 0, 0));
    f.Key(1, tVector3(direction, 0, 0));
    tIOpResult* slot = nullptr;
    tMeshOpResult* m = Ribbon(&slot, &f.path, tVector3(1, 1, 1), 1, 4, 8);
    ASSERT_EQ(m->positions.count, 5u * 8);
    ExpectFinite(*m);
    for (tU32 i = 0; i < 5; ++i)
      for (tU32 j = 0; j < 8; ++j) {
        const tVector3 p = m->positions[i * 8 + j].position;
        EXPECT_NEAR(tSqrt(p.y * p.y + p.z * p.z), 1, 1e-5f) << direction;
      }
    for (const tVector3& n : m->normals)
      EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
    delete slot;
  }
}

TEST(MeshRibbonTest, MissingPathShortLengthOrNoSpanLeaveTheMeshEmpty) {
  PathFixture f;
  f.Key(0, tVector3(0, 0, 0));
  f.Key(1, tVector3(0, 0, 1));
  PathFixture standing;
  standing.Key(3, tVector3(1, 2, 3));
  tIOpResult* slot = nullptr;
  Ribbon(&slot, &f.path, tVector3(1, 1, 1), 1, 4, 4);
  ASSERT_GT(Mesh(slot)->positions.count, 0u);
  EXPECT_EQ(Ribbon(&slot, nullptr, tVector3(1, 1, 1), 1, 4, 4)->positions.count, 0u);
  EXPECT_EQ(Ribbon(&slot, &f.path, tVector3(1, 1, 1), 5e-6f, 4, 4)->positions.count, 0u);
  EXPECT_EQ(Ribbon(&slot, &f.path, tVector3(1, 1, 1), NAN, 4, 4)->positions.count, 0u);
  EXPECT_EQ(Ribbon(&slot, &standing.path, tVector3(1, 1, 1), 1, 4, 4)->faces.count, 0u);
  delete slot;
}

TEST(MeshRibbonTest, CountsBelowTheirRangesAndBadKeysGiveFiniteRings) {
  PathFixture f;
  f.Key(0, tVector3(0, 0, 0));
  f.Key(1, tVector3(0, 0, 1));
  tIOpResult* slot = nullptr;
  // Segments 0 and Edges 2 count as 1 and 3.
  tMeshOpResult* m = Ribbon(&slot, &f.path, tVector3(1, 1, 1), 1, 0, 2);
  EXPECT_EQ(m->positions.count, 2u * 3);
  EXPECT_EQ(m->faces.count, 3u);
  ExpectFinite(*m);

  PathFixture bad;
  bad.Key(-1e38f, tVector3(NAN, 1e38f, 0));
  bad.Key(1e38f, tVector3(1, -1e38f, NAN));
  m = Ribbon(&slot, &bad.path, tVector3(1e10f, 1e10f, 1e10f), 1, 16, 8);
  EXPECT_GT(m->positions.count, 0u);
  ExpectFinite(*m);
  delete slot;
}

// ---- RevolvedSurface ------------------------------------------------------------------------

tMeshOpResult* Revolved(tIOpResult** slot, tPathOpResult* path, tPoint segments, bool revolve,
                        tF32 size = 1) {
  tMeshRevolvedSurfaceOp_Exec(slot, size, segments, revolve ? 1 : 0, path, nullptr);
  return Mesh(*slot);
}

// A profile at radius x from the top (t 0) to the bottom (t 1), its fourth channel constant.
struct ProfileFixture : PathFixture {
  ProfileFixture(tF32 x0, tF32 x1, tF32 fourth = 0) {
    Key(0, tVector3(x0, 0, 0), fourth);
    Key(1, tVector3(x1, 0, 0), fourth);
  }
};

TEST(MeshRevolvedSurfaceTest, AConstantFourthChannelSpacesRowsEvenlyInPathTime) {
  const tI32 rowCounts[] = {1, 3, 7, 8, 100};
  for (const tF32 fourth : {0.0f, -3.0f}) {
    ProfileFixture f(1, 1, fourth);
    for (const tI32 sy : rowCounts) {
      tIOpResult* slot = nullptr;
      tMeshOpResult* m = Revolved(&slot, &f.path, tPoint(4, sy), true);
      const tU32 rows = tU32(sy) + 1;
      ASSERT_EQ(m->positions.count, rows * 4 + 2 * 4) << sy;
      for (tU32 j = 0; j <= 4; ++j)
        for (tU32 k = 0; k < rows; ++k) {
          const tEditMesh::TexCoord& t = m->texCoords[rows * j + k];
          // Within one table step (1e-4) and its rounding; the last row stops at the table's
          // last entry.
          if (k < rows - 1) {
            EXPECT_NEAR(t.v, tF32(k) / tF32(sy), 1.01e-4f) << sy << " " << k;
          } else {
            EXPECT_EQ(t.v, 9999 * 0.000099999997f);
          }
          EXPECT_NEAR(t.u, tF32(j) / 4, 1e-6f);
          // The height follows the row's time.
          if (j < 4) {
            EXPECT_NEAR(m->positions[rows * j + k].position.y, 1 - t.v, 1e-5f);
          }
        }
      delete slot;
    }
  }
}

TEST(MeshRevolvedSurfaceTest, ALargerFourthChannelPacksRowsWhereItIs) {
  // Weight 2^(|c| + 1) with c rising from 0 to 8: rows crowd towards the end.
  ProfileFixture f(1, 1);
  f.path.channels[3].Clear();
  f.path.channels[3].AddKey(0, 0, tPATH_LINEAR);
  f.path.channels[3].AddKey(1, 8, tPATH_LINEAR);
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = Revolved(&slot, &f.path, tPoint(3, 4), true);
  const tF32 mid = m->texCoords[2].v;
  EXPECT_GT(mid, 0.75f);
  EXPECT_LT(mid, 1.0f);
  delete slot;
}

TEST(MeshRevolvedSurfaceTest, RevolveOffMirrorsTheHalvesWithZOffsetsAndClosesOnColumnZero) {
  ProfileFixture f(1, 1);
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = Revolved(&slot, &f.path, tPoint(8, 2), false);
  const tF32 offsets[8] = {0, -0.25f, -0.5f, -0.75f, -0.75f, -0.5f, -0.25f, 0};
  for (tU32 j = 0; j < 8; ++j)
    for (tU32 k = 0; k < 3; ++k) {
      const tVector3 p = m->positions[3 * j + k].position;
      EXPECT_NEAR(p.x, j < 4 ? 1.0f : -1.0f, 1e-6f) << j;
      EXPECT_NEAR(p.z, offsets[j], 1e-6f) << j;
    }
  // The last column's sides end on column 0's positions with u = 1.
  ASSERT_EQ(m->faces.count, 8u * 2 + 2 * 8);
  for (tU32 k = 0; k < 2; ++k) {
    const tEditMesh::Face& face = m->faces[7 * 2 + k];
    ASSERT_EQ(face.cornerCount, 4);
    EXPECT_EQ(face.positions[2], k + 1);
    EXPECT_EQ(face.positions[3], k);
    EXPECT_EQ(m->texCoords[m->wedges[face.wedges[2]].texCoord].u, 1.0f);
    EXPECT_EQ(m->texCoords[m->wedges[face.wedges[3]].texCoord].u, 1.0f);
  }
  delete slot;
}

TEST(MeshRevolvedSurfaceTest, SidesFaceOutwardAndCapsCloseTheTopUpAndTheBottomDown) {
  ProfileFixture f(1, 1);
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = Revolved(&slot, &f.path, tPoint(6, 3), true, 2);
  ASSERT_EQ(m->faces.count, 6u * 3 + 2 * 6);
  const tF32 bottom = 2 * (1 - 9999 * 0.000099999997f);
  for (tU32 i = 0; i < 18; ++i) {
    const tEditMesh::Face& face = m->faces[i];
    EXPECT_EQ(face.cornerCount, 4);
    const tVector3 p = m->positions[face.positions[0]].position;
    EXPECT_GT(tVector3::Dot(face.normal, tVector3(p.x, 0, p.z)), 0) << i;
  }
  for (tU32 i = 18; i < 30; ++i) {
    const tEditMesh::Face& face = m->faces[i];
    EXPECT_EQ(face.cornerCount, 3);
    ExpectVec3(face.normal, 0, i < 24 ? 1.0f : -1.0f, 0, 1e-5f);
    // The centre sits on the axis at the row's height; the last row at t = 0.9999.
    ExpectVec3(m->positions[face.positions[2]].position, 0, i < 24 ? 2.0f : bottom, 0, 1e-5f);
  }
  ExpectVec3(m->boundingBox.centre, 0, (2 + bottom) / 2, 0, 1e-5f);
  delete slot;
}

TEST(MeshRevolvedSurfaceTest, AProfileTouchingTheAxisGivesTrianglesThereAndNoCap) {
  ProfileFixture f(0, 1);  // on the axis at the top row
  tIOpResult* slot = nullptr;
  tMeshOpResult* m = Revolved(&slot, &f.path, tPoint(5, 4), true);
  tU32 triangles = 0, quads = 0;
  for (const tEditMesh::Face& face : m->faces) {
    if (face.cornerCount == 3) {
      ++triangles;
    } else {
      EXPECT_EQ(face.cornerCount, 4);
      ++quads;
    }
  }
  // Five triangles at the top, five quads in each of the other three rows, five triangles in
  // the bottom cap; the top cap collapses to nothing.
  EXPECT_EQ(triangles, 5u + 5);
  EXPECT_EQ(quads, 5u * 3);
  for (const tEditMesh::Face& face : m->faces) EXPECT_NEAR(face.normal.Length(), 1, 1e-4f);
  delete slot;
}

TEST(MeshRevolvedSurfaceTest, BadCountsAndBadKeysGiveFiniteRowsAndNoPathNothing) {
  tIOpResult* slot = nullptr;
  ProfileFixture f(1, 0.5f);
  // Segments (3, 0) count as (3, 1): three side quads and a cap of three at each end.
  tMeshOpResult* m = Revolved(&slot, &f.path, tPoint(3, 0), true);
  EXPECT_EQ(m->positions.count, 3u * 2 + 2 * 3);
  EXPECT_EQ(m->faces.count, 3u + 2 * 3);
  // A single column turns onto itself: nothing with an area is left.
  EXPECT_EQ(Revolved(&slot, &f.path, tPoint(-4, 0), true)->faces.count, 0u);

  // A constant weight, however large, still spaces the rows evenly.
  for (const tF32 fourth : {1e38f, -1e38f}) {
    ProfileFixture huge(1, 1, fourth);
    m = Revolved(&slot, &huge.path, tPoint(8, 16), true);
    ASSERT_EQ(m->faces.count, 8u * 16 + 2 * 8);
    for (tU32 k = 0; k < 16; ++k) EXPECT_NEAR(m->texCoords[k].v, tF32(k) / 16, 1.01e-4f);
  }
  for (const tF32 fourth : {1e38f, NAN}) {
    PathFixture bad;
    bad.Key(0, tVector3(1, NAN, 0), fourth);
    bad.Key(1, tVector3(1e30f, 0, NAN), NAN);
    m = Revolved(&slot, &bad.path, tPoint(8, 16), true, 1e38f);
    EXPECT_GT(m->faces.count, 0u);
    ExpectFinite(*m);
    for (const tEditMesh::TexCoord& t : m->texCoords)
      EXPECT_TRUE(std::isfinite(t.v) && t.v >= 0 && t.v <= 1);
  }
  EXPECT_EQ(Revolved(&slot, nullptr, tPoint(8, 8), true)->positions.count, 0u);
  delete slot;
}

// ---- Coral ----------------------------------------------------------------------------------

// Collects the log lines written while it lives.
struct LogCapture {
  std::vector<std::string> lines;
  tLogHandler previous;
  void* previousContext;
  LogCapture() {
    previous = tGetLogHandler(&previousContext);
    tSetLogHandler(
        [](const char* text, void* self) { static_cast<LogCapture*>(self)->lines.push_back(text); },
        this);
  }
  ~LogCapture() { tSetLogHandler(previous, previousContext); }
};

// Segment i of the coral: the corners of its degenerate triangle.
void Segment(const tMeshOpResult& m, tU32 i, tVector3& start, tVector3& end) {
  const tEditMesh::Face& face = m.faces[i];
  start = m.positions[face.positions[0]].position;
  end = m.positions[face.positions[1]].position;
  EXPECT_EQ(face.positions[2], face.positions[0]);
}

TEST(MeshCoralTest, NoIterationsLeaveTheArchAsDegenerateTriangles) {
  LogCapture log;
  tIOpResult* slot = nullptr;
  tMeshCoralOp_Exec(&slot, 2, 1.5f, 0.5f, 0, 6);
  const tMeshOpResult* m = Mesh(slot);
  ASSERT_EQ(m->faces.count, 6u);
  EXPECT_EQ(m->positions.count, 12u);
  EXPECT_TRUE(log.lines.empty());
  for (tU32 j = 0; j < 6; ++j) {
    tVector3 a, b;
    Segment(*m, j, a, b);
    const tF32 u = tF32(j) / 6, v = tF32(j + 1) / 6;
    ExpectVec3(a, 3 * u, 1 * tSin(tPI * u), 0, 1e-5f);
    ExpectVec3(b, 3 * v, 1 * tSin(tPI * v), 0, 1e-5f);
    EXPECT_EQ(m->faces[j].cornerCount, 3);
  }
  ExpectVec3(m->boundingBox.centre, 1.5f, 0.5f, 0, 1e-5f);
  delete slot;
}

TEST(MeshCoralTest, OneIterationSplitsAGrowingSegmentAndLogsItsAngle) {
  LogCapture log;
  tIOpResult* slot = nullptr;
  tMeshCoralOp_Exec(&slot, 1, 1, 0.5f, 1, 1);
  const tMeshOpResult* m = Mesh(slot);
  ASSERT_EQ(m->faces.count, 4u);
  const tVector3 a(0, 0, 0), b(1, 0.5f * tSin(tPI), 0);
  const tVector3 d = (b - a) / (b - a).Length();
  const tF32 alpha = std::acos(d.y);
  ASSERT_EQ(log.lines.size(), 1u);
  const std::string expected = std::string("Alpha: ") + tString::FromFloat(alpha).c_str() +
                               " Sin: " + tString::FromFloat(std::sin(alpha)).c_str() +
                               " Cos: " + tString::FromFloat(std::cos(alpha)).c_str();
  EXPECT_EQ(log.lines[0], expected);
  EXPECT_EQ(log.lines[0].rfind("Alpha: 1.57", 0), 0u) << log.lines[0];
  // The parent twice (finished), the branch from its middle up by v (finished), and the
  // growing copy of the parent's extent moved by v = (0, 1, 0).
  tVector3 s, e;
  Segment(*m, 0, s, e);
  ExpectVec3(s, a, 1e-6f);
  ExpectVec3(e, b, 1e-6f);
  Segment(*m, 3, s, e);
  ExpectVec3(s, a, 1e-6f);
  ExpectVec3(e, b, 1e-6f);
  Segment(*m, 1, s, e);
  ExpectVec3(s, 0.5f, 0, 0, 1e-6f);
  ExpectVec3(e, 0, 1, 0, 1e-6f);
  Segment(*m, 2, s, e);
  ExpectVec3(s, -0.5f, 1, 0, 1e-6f);
  ExpectVec3(e, 0.5f, 1, 0, 1e-6f);
  delete slot;
}

TEST(MeshCoralTest, SegmentsAndLogLinesGrowLinearlyWithIterations) {
  struct Case {
    tI32 iterations, initial;
  } const cases[] = {{2, 1}, {3, 4}, {10, 10}, {-5, 0}, {255, 255}};
  for (const Case& c : cases) {
    LogCapture log;
    tIOpResult* slot = nullptr;
    tMeshCoralOp_Exec(&slot, 1, 1, 0.5f, c.iterations, c.initial);
    // Counts outside their ranges are brought into them (Iterations 0.., InitialSegments 1..).
    const tU32 k = tU32(c.iterations < 0 ? 0 : c.iterations),
               n = tU32(c.initial < 1 ? 1 : c.initial);
    EXPECT_EQ(Mesh(slot)->faces.count, n * (3 * k + 1)) << c.iterations;
    EXPECT_EQ(log.lines.size(), size_t(n) * k) << c.iterations;
    ExpectFinite(*Mesh(slot));
    delete slot;
  }
}

// ---- PL Logo --------------------------------------------------------------------------------

TEST(MeshPLLogoTest, AFlatUpFacingLogoInItsExtentWithTheLinkedMaterial) {
  tMatOpResult material;
  tIOpResult* slot = nullptr;
  for (int run = 0; run < 2; ++run) {
    tMeshPLLogoOp_Exec(&slot, run ? &material : nullptr);
    const tMeshOpResult* m = Mesh(slot);
    ASSERT_EQ(m->positions.count, 32u);
    ASSERT_EQ(m->faces.count, 32u);
    for (const tEditMesh::Position& p : m->positions) EXPECT_EQ(p.position.y, 0.0f);
    for (const tEditMesh::TexCoord& t : m->texCoords) {
      EXPECT_TRUE(t.u >= 0 && t.u <= 1 && t.v >= 0 && t.v <= 1);
      EXPECT_EQ(t.colour, tColor(255, 255, 255, 255));
    }
    for (const tEditMesh::Face& f : m->faces) {
      EXPECT_EQ(f.cornerCount, 3);
      ExpectVec3(f.normal, 0, 1, 0, 1e-5f);
      EXPECT_EQ(f.material == static_cast<tMaterial*>(&material), run == 1);
    }
    ExpectVec3(m->boundingBox.GetMin(), -0.49f, 0, -0.41f, 1e-6f);
    ExpectVec3(m->boundingBox.GetMax(), 0.49f, 0, 0.35f, 1e-6f);
  }
  delete slot;
}

// ---- the descriptor table -------------------------------------------------------------------

TEST(MeshGeneratorsTest, TableEntriesNameTheExecsWithTheirSignatures) {
  ExpectTableEntry<&tMeshRibbonOp_Exec>("Mesh", "Ribbon");
  ExpectTableEntry<&tMeshRevolvedSurfaceOp_Exec>("Mesh", "RevolvedSurface");
  ExpectTableEntry<&tMeshCoralOp_Exec>("Mesh", "Coral");
  ExpectTableEntry<&tMeshPLLogoOp_Exec>("Mesh", "PL Logo");
}

}  // namespace
