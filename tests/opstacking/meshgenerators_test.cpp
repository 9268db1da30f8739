// Mesh generators: the rings of "Ribbon", with their frame, clamping and bad input, and the
// generators' entries in the descriptor table.

#include <gtest/gtest.h>

#include <cmath>

#include "opstacking/meshops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opexec.hpp"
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
        ExpectVec3(m->positions[m->wedges[i * 4 + j].position].position,
                   (ring[j] + tVector3(0, 0, z)) * scale, 1e-5f);
    }
    // Quads face away from the path.
    for (const tEditMesh::Face& face : m->faces) {
      tVector3 centre;
      for (tU32 c = 0; c < 4; ++c)
        centre += m->positions[m->wedges[face.wedges[c]].position].position;
      centre = centre * 0.25f;
      EXPECT_GT(tVector3::Dot(face.normal, tVector3(centre.x, centre.y, 0)), 0);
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
    EXPECT_NEAR(m->positions[m->wedges[0].position].position.z, c.first, 1e-5f);
    EXPECT_NEAR(m->positions[m->wedges[8 * 6].position].position.z, c.last, 1e-5f);
    EXPECT_NEAR(m->positions[m->wedges[7 * 6].position].position.z, c.last, 1e-5f);
    // Rows step evenly up to the clamp: no ring collapses onto the start.
    for (tU32 i = 1; i < 8; ++i)
      EXPECT_GT(m->positions[m->wedges[i * 6].position].position.z,
                m->positions[m->wedges[(i - 1) * 6].position].position.z);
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
    ExpectVec3(m->positions[m->wedges[2 * 5 + j].position].position,
               m->positions[m->wedges[5 + j].position].position, 1e-6f);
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
        const tVector3 p = m->positions[m->wedges[i * 8 + j].position].position;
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

// ---- the descriptor table -------------------------------------------------------------------

template <auto F>
void ExpectEntry(const char* name) {
  const tOpDescriptor* d = FindOpDescriptor("Mesh", name);
  ASSERT_NE(d, nullptr) << name;
  EXPECT_EQ(d->execFunc, tOpExecAddress<F>()) << name;
  EXPECT_TRUE(tOpExecSignatureMatches<decltype(F)>(*d)) << name;
  EXPECT_FALSE(IsOpExecMissing(*d)) << name;
}

TEST(MeshGeneratorsTest, TableEntriesNameTheExecsWithTheirSignatures) {
  ExpectEntry<&tMeshRibbonOp_Exec>("Ribbon");
}

}  // namespace
