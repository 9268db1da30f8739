// Edit mesh builders: the flat grid, the texture-coordinate layout in its four modes and with
// its switches, the weld tolerance and the hashed weld, and face normals of faces whose first
// corners coincide.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "engine/editmesh.hpp"
#include "system/random.hpp"
#include "tests/support/expect_vec3.hpp"

namespace {

// Unit cube centred on the origin: six quads over eight positions, outward, each corner with
// a wedge and a texture coordinate of its own; face normals up to date.
void BuildCube(tEditMesh& m, tF32 size = 1) {
  const tF32 h = size / 2;
  for (tU32 i = 0; i < 8; ++i)
    m.AddPosition(tVector3((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h));
  static const tU32 kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                    {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  for (const auto& q : kQuads) {
    tU32 w[4];
    for (int k = 0; k < 4; ++k)
      w[k] = m.AddWedge(q[k], m.AddNormal(tVector3()), m.AddTexCoord(tVector2(), tColor()));
    m.AddFace(w, 4, nullptr);
  }
  m.UpdateNormals(false);
}

// The same cube with one texture coordinate per position, shared by the corners on it.
void BuildSharedCube(tEditMesh& m) {
  BuildCube(m);
  for (tEditMesh::Wedge& w : m.wedges) w.texCoord = w.position;
}

tVector2 CornerUV(const tEditMesh& m, const tEditMesh::Face& f, tU32 k) {
  const tEditMesh::TexCoord& t = m.texCoords[m.wedges[f.wedges[k]].texCoord];
  return tVector2(t.u, t.v);
}

TEST(EditMeshGridTest, OneQuadAndItsLayout) {
  tEditMesh m;
  m.AddGrid(1, 1, tVector2(1, 1), nullptr);
  ASSERT_EQ(m.positions.count, 4u);
  ASSERT_EQ(m.faces.count, 1u);
  const tVector3 positions[4] = {tVector3(-0.5f, 0, 0.5f), tVector3(0.5f, 0, 0.5f),
                                 tVector3(-0.5f, 0, -0.5f), tVector3(0.5f, 0, -0.5f)};
  const tVector2 uvs[4] = {tVector2(0, 0), tVector2(1, 0), tVector2(0, 1), tVector2(1, 1)};
  for (tU32 i = 0; i < 4; ++i) {
    const tEditMesh::Wedge& w = m.wedges[i];
    ExpectVec3(m.positions[w.position].position, positions[i]);
    ExpectVec3(m.normals[w.normal], 0, 1, 0);
    EXPECT_FLOAT_EQ(m.texCoords[w.texCoord].u, uvs[i].x);
    EXPECT_FLOAT_EQ(m.texCoords[w.texCoord].v, uvs[i].y);
    EXPECT_EQ(m.texCoords[w.texCoord].colour.GetPacked(), 0xFFFFFFFFu);
  }
  const tEditMesh::Face& f = m.faces[0];
  EXPECT_EQ(f.cornerCount, 4);
  const tU32 order[4] = {0, 1, 3, 2};
  for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(f.wedges[k], order[k]);
  ExpectVec3(f.normal, 0, 1, 0);
  EXPECT_FALSE(m.allTriangles);
  // The corner order faces up by the face-normal rule.
  m.UpdateNormals(false);
  ExpectVec3(m.faces[0].normal, 0, 1, 0);
}

TEST(EditMeshGridTest, CountsAndAppending) {
  struct Case {
    tU32 sx, sy, before;
  } const cases[] = {{1, 1, 10}, {3, 2, 0}, {2, 5, 7}, {0, 0, 0}};
  for (const Case& c : cases) {
    tEditMesh m;
    for (tU32 i = 0; i < c.before; ++i)
      m.AddVertex(tVector3(tF32(i), 5, 0), tVector3(), tVector2(), tColor());
    m.AddGrid(c.sx, c.sy, tVector2(2, 3), nullptr);
    const tU32 sx = c.sx ? c.sx : 1, sy = c.sy ? c.sy : 1;
    EXPECT_EQ(m.wedges.count, c.before + (sx + 1) * (sy + 1)) << c.sx << "x" << c.sy;
    ASSERT_EQ(m.faces.count, sx * sy);
    EXPECT_EQ(m.faces[0].wedges[0], c.before);
    EXPECT_EQ(m.faces[0].wedges[3], c.before + sx + 1);
    const tEditMesh::Face& last = m.faces[m.faces.count - 1];
    EXPECT_EQ(last.wedges[2], m.wedges.count - 1);
    // The far corner: x = +w/2, z = -h/2, u = v = 1.
    const tEditMesh::Wedge& w = m.wedges[last.wedges[2]];
    ExpectVec3(m.positions[w.position].position, 1, 0, -1.5f, 1e-5f);
    EXPECT_NEAR(m.texCoords[w.texCoord].u, 1, 1e-6f);
    EXPECT_NEAR(m.texCoords[w.texCoord].v, 1, 1e-6f);
    for (const tEditMesh::Face& f : m.faces) {
      EXPECT_EQ(f.selected, 0);
      for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(f.positions[k], m.wedges[f.wedges[k]].position);
    }
  }
}

// The coordinates of every corner, face by face.
std::vector<tVector2> AllCornerUVs(const tEditMesh& m) {
  std::vector<tVector2> out;
  for (const tEditMesh::Face& f : m.faces)
    for (tU32 k = 0; k < f.cornerCount; ++k) out.push_back(CornerUV(m, f, k));
  return out;
}

TEST(EditMeshLayoutTest, ModesAboveThreeAreTheCubeAndNoneIsZero) {
  tEditMesh a, b, none;
  BuildCube(a);
  BuildCube(b);
  BuildCube(none);
  a.LayoutUV(tVector2(1, 1), 0, false, false, 0, false);
  b.LayoutUV(tVector2(1, 1), 7, false, false, 0, false);
  none.LayoutUV(tVector2(1, 1), 3, false, false, 0, false);
  const std::vector<tVector2> ua = AllCornerUVs(a), ub = AllCornerUVs(b), un = AllCornerUVs(none);
  ASSERT_EQ(ua.size(), ub.size());
  for (size_t i = 0; i < ua.size(); ++i) {
    EXPECT_FLOAT_EQ(ua[i].x, ub[i].x);
    EXPECT_FLOAT_EQ(ua[i].y, ub[i].y);
    EXPECT_EQ(un[i].x, 0.0f);
    EXPECT_EQ(un[i].y, 0.0f);
  }
}

// Which position axes give u and v on the faces facing X, Y and Z.
struct AxisCase {
  tU32 mask;
  bool flipUV;
  bool nonNormalized;
  tU32 u[3], v[3];  // by facing axis
};

TEST(EditMeshLayoutTest, CubeModeTakesTheAxesByTheFaceNormal) {
  const AxisCase cases[] = {
      {0, false, false, {2, 2, 0}, {1, 0, 1}},  // (z, y), (z, x), (x, y)
      {4, false, false, {2, 2, 1}, {1, 0, 0}},  // the Z faces unswapped
      {1, false, false, {1, 2, 0}, {2, 0, 1}},  // X faces swapped
      {2, false, false, {2, 0, 0}, {1, 2, 1}},  // Y faces swapped
      {0, true, false, {1, 0, 1}, {2, 2, 0}},   // u and v exchanged
      {0, false, true, {2, 2, 0}, {1, 0, 1}},   // positions themselves
  };
  for (const AxisCase& c : cases) {
    tEditMesh m;
    BuildCube(m);
    m.LayoutUV(tVector2(1, 1), 0, false, c.flipUV, c.mask, c.nonNormalized);
    for (const tEditMesh::Face& f : m.faces) {
      const tU32 a = f.normal.MaxAbsComponent();
      for (tU32 k = 0; k < f.cornerCount; ++k) {
        const tVector3& p = m.positions[f.positions[k]].position;
        const tF32 offset = c.nonNormalized ? 0.0f : 0.5f;  // (p - min) / 1 on a unit cube
        const tVector2 uv = CornerUV(m, f, k);
        EXPECT_NEAR(uv.x, p[c.u[a]] + offset, 1e-6f) << "mask " << c.mask << " axis " << a;
        EXPECT_NEAR(uv.y, p[c.v[a]] + offset, 1e-6f) << "mask " << c.mask << " axis " << a;
      }
    }
  }
}

TEST(EditMeshLayoutTest, CubeModeSpansEverySideAndScalesEachCoordinateOnce) {
  struct Case {
    tVector2 scale;
  } const cases[] = {{tVector2(1, 1)}, {tVector2(2, 3)}, {tVector2(-1, 0.5f)}};
  for (const Case& c : cases) {
    tEditMesh m;
    BuildSharedCube(m);  // 8 shared coordinates: most corners need their own
    m.LayoutUV(c.scale, 0, false, false, 0, false);
    for (const tEditMesh::Face& f : m.faces) {
      tF32 lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
      for (tU32 k = 0; k < 4; ++k) {
        const tVector2 uv = CornerUV(m, f, k);
        lo[0] = std::fmin(lo[0], uv.x), hi[0] = std::fmax(hi[0], uv.x);
        lo[1] = std::fmin(lo[1], uv.y), hi[1] = std::fmax(hi[1], uv.y);
      }
      EXPECT_FLOAT_EQ(std::fmin(0.0f, c.scale.x), lo[0]);
      EXPECT_FLOAT_EQ(std::fmax(0.0f, c.scale.x), hi[0]);
      EXPECT_FLOAT_EQ(std::fmin(0.0f, c.scale.y), lo[1]);
      EXPECT_FLOAT_EQ(std::fmax(0.0f, c.scale.y), hi[1]);
    }
    // Unused coordinates and wedges are gone.
    std::vector<int> used(m.texCoords.count, 0);
    for (const tEditMesh::Face& f : m.faces)
      for (tU32 k = 0; k < 4; ++k) used[m.wedges[f.wedges[k]].texCoord] = 1;
    for (int u : used) EXPECT_EQ(u, 1);
  }
  // A top face: u from z, v from x, normalised by the box.
  tEditMesh m;
  BuildCube(m);
  m.LayoutUV(tVector2(1, 1), 0, false, false, 0, false);
  const tEditMesh::Face& top = m.faces[5];
  ASSERT_GT(top.normal.y, 0.9f);
  for (tU32 k = 0; k < 4; ++k) {
    const tVector3& p = m.positions[top.positions[k]].position;
    EXPECT_FLOAT_EQ(CornerUV(m, top, k).x, p.z + 0.5f);
    EXPECT_FLOAT_EQ(CornerUV(m, top, k).y, p.x + 0.5f);
  }
}

TEST(EditMeshLayoutTest, CornersShareACoordinateOnlyWithinTheTolerance) {
  struct Case {
    tF32 offset;  // between the two corners' layouts, along v
    bool shared;
  } const cases[] = {{0, true}, {5e-6f, true}, {2e-5f, false}, {0.25f, false}};
  for (const Case& c : cases) {
    tEditMesh m;
    // Two triangles facing up; the first corner of the second names the first's coordinate.
    const tU32 a = m.AddVertex(tVector3(0, 0, 0), tVector3(), tVector2(), tColor());
    const tU32 a1 = m.AddVertex(tVector3(0, 0, 1), tVector3(), tVector2(), tColor());
    const tU32 a2 = m.AddVertex(tVector3(1, 0, 0), tVector3(), tVector2(), tColor());
    m.AddTriangle(a, a1, a2, nullptr);
    const tU32 p = m.AddPosition(tVector3(c.offset, 0, 0));
    const tU32 b = m.AddWedge(p, m.AddNormal(tVector3()), m.wedges[a].texCoord);
    const tU32 b1 = m.AddVertex(tVector3(c.offset, 0, 2), tVector3(), tVector2(), tColor());
    const tU32 b2 = m.AddVertex(tVector3(1, 0, 1), tVector3(), tVector2(), tColor());
    m.AddTriangle(b, b1, b2, nullptr);
    m.UpdateNormals(false);
    // Positions themselves: faces facing Y take u from z and v from x.
    m.LayoutUV(tVector2(1, 1), 0, false, false, 0, true);
    const tU32 ta = m.wedges[m.faces[0].wedges[0]].texCoord;
    const tU32 tb = m.wedges[m.faces[1].wedges[0]].texCoord;
    EXPECT_EQ(ta == tb, c.shared) << c.offset;
    EXPECT_FLOAT_EQ(m.texCoords[tb].v, c.shared ? 0.0f : c.offset);
    EXPECT_EQ(m.texCoords.count, c.shared ? 5u : 6u);
  }
}

TEST(EditMeshLayoutTest, CoincidingPositionsGiveFiniteCoordinates) {
  for (tU32 mode = 0; mode < 4; ++mode) {
    tEditMesh m;
    for (tU32 i = 0; i < 4; ++i) m.AddVertex(tVector3(), tVector3(), tVector2(), tColor());
    m.AddQuad(0, 1, 2, 3, nullptr);
    m.AddTriangle(0, 2, 3, nullptr);
    m.UpdateNormals(false);
    m.LayoutUV(tVector2(1, 1), mode, true, false, 0, false);
    for (const tEditMesh::TexCoord& t : m.texCoords) {
      EXPECT_TRUE(std::isfinite(t.u)) << "mode " << mode;
      EXPECT_TRUE(std::isfinite(t.v)) << "mode " << mode;
    }
  }
  // No positions: only the updates run.
  tEditMesh empty;
  empty.LayoutUV(tVector2(1, 1), 1, true, false, 0, false);
  EXPECT_TRUE(empty.boundingBox.IsEmpty());
}

TEST(EditMeshLayoutTest, RecalculatingGivesCornerNormals) {
  tEditMesh m;
  BuildCube(m);
  m.LayoutUV(tVector2(1, 1), 0, true, false, 0, false);
  ASSERT_EQ(m.wedges.count, 24u);
  for (const tEditMesh::Face& f : m.faces)
    for (tU32 k = 0; k < 4; ++k) ExpectVec3(m.normals[m.wedges[f.wedges[k]].normal], f.normal);
}

// A closed band of quads around y at radius 0.25 and height 1 (the box's largest side), in the
// order the cylinder builds: one coordinate per position, so the layout must split the seam itself.
void BuildBand(tEditMesh& m, tU32 edges) {
  for (tU32 i = 0; i < 2; ++i)
    for (tU32 j = 0; j < edges; ++j) {
      const tF32 a = tF32(j) * 6.2831855f / tF32(edges) + 0.3f;
      m.AddVertex(tVector3(0.25f * std::cos(a), tF32(i) - 0.5f, 0.25f * std::sin(a)), tVector3(),
                  tVector2(), tColor());
    }
  for (tU32 j = 0; j < edges; ++j) {
    const tU32 n = (j + 1) % edges;
    m.AddQuad(j, edges + j, edges + n, n, nullptr);
  }
  m.UpdateNormals(false);
}

TEST(EditMeshLayoutTest, CylinderModeRepairsOnlyTheWrappingCoordinate) {
  for (bool flip : {false, true}) {
    tEditMesh m;
    BuildBand(m, 8);
    m.LayoutUV(tVector2(1, 1), 2, false, flip, 0, false);
    const tU32 around = flip ? 1 : 0;
    for (const tEditMesh::Face& f : m.faces) {
      tF32 lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
      for (tU32 k = 0; k < 4; ++k) {
        const tVector2 uv = CornerUV(m, f, k);
        const tF32 c[2] = {uv.x, uv.y};
        for (int i = 0; i < 2; ++i) lo[i] = std::fmin(lo[i], c[i]), hi[i] = std::fmax(hi[i], c[i]);
      }
      EXPECT_LT(hi[around] - lo[around], 0.5f) << "flip " << flip;
      // The height keeps 0 .. 1 on every face: nothing moved it to 1 .. 2.
      EXPECT_FLOAT_EQ(lo[1 - around], 0.0f) << "flip " << flip;
      EXPECT_FLOAT_EQ(hi[1 - around], 1.0f) << "flip " << flip;
    }
  }
}

// The quadratic weld the hashed one must reproduce: each position merges into the survivor of
// the first earlier position within epsilon on every axis.
std::vector<tU32> ReferenceWeld(const std::vector<tVector3>& p, tF32 eps) {
  std::vector<tU32> map(p.size());
  tU32 survivors = 0;
  for (size_t j = 0; j < p.size(); ++j) {
    size_t k = 0;
    for (; k < j; ++k)
      if (std::fabs(p[j].x - p[k].x) < eps && std::fabs(p[j].y - p[k].y) < eps &&
          std::fabs(p[j].z - p[k].z) < eps)
        break;
    map[j] = k < j ? map[k] : survivors++;
  }
  return map;
}

TEST(EditMeshWeldTest, HashedWeldMatchesTheQuadraticOne) {
  struct Case {
    tF32 spread, jitter, epsilon;
    tU32 count;
  } const cases[] = {
      {1, 0.001f, 0.002f, 2000},  {1, 0, 1e-5f, 500}, {1000, 0.5f, 0.4f, 1500},
      {1e-4f, 1e-9f, 1e-9f, 800}, {1, 0.01f, 5, 300}, {1, 0.05f, 0.03f, 3000},
  };
  tU32 state = 12345;
  for (const Case& c : cases) {
    tEditMesh m;
    std::vector<tVector3> points;
    for (tU32 i = 0; i < c.count; ++i) {
      // Clusters on a coarse lattice, jittered, so that chains and cell borders occur.
      tVector3 p(tF32(tParkMillerStep(state) % 9) - 4, tF32(tParkMillerStep(state) % 5),
                 tF32(tParkMillerStep(state) % 3));
      p *= c.spread * 0.25f;
      for (tU32 a = 0; a < 3; ++a)
        p[a] += c.jitter * (tF32(tParkMillerStep(state)) / 2147483648.0f - 0.5f);
      points.push_back(p);
      m.AddVertex(p, tVector3(), tVector2(), tColor());
    }
    points.push_back(tVector3(NAN, 0, 0));
    m.AddVertex(points.back(), tVector3(), tVector2(), tColor());
    for (tU32 i = 0; i + 2 < m.wedges.count; i += 3) m.AddTriangle(i, i + 1, i + 2, nullptr);
    const std::vector<tU32> expected = ReferenceWeld(points, c.epsilon);
    m.WeldPositions(c.epsilon);
    tU32 survivors = 0;
    for (tU32 e : expected) survivors = e + 1 > survivors ? e + 1 : survivors;
    EXPECT_EQ(m.positions.count, survivors) << "epsilon " << c.epsilon;
    for (tU32 w = 0; w < m.wedges.count; ++w) ASSERT_EQ(m.wedges[w].position, expected[w]);
  }
}

TEST(EditMeshWeldTest, EpsilonFollowsTheLargestSide) {
  struct Case {
    tF32 size;
    tF32 epsilon;
  } const cases[] = {{1, 1e-5f}, {200, 2e-3f}, {1e-4f, 1e-9f}, {0, FLT_MIN}};
  for (const Case& c : cases) {
    tEditMesh m;
    EXPECT_EQ(m.GetWeldEpsilon(), FLT_MIN);
    BuildCube(m, c.size);
    EXPECT_FLOAT_EQ(m.GetWeldEpsilon(), c.epsilon) << c.size;
  }
  // Equal positions still weld when the mesh has no size.
  tEditMesh point;
  BuildCube(point, 0);
  point.WeldPositions(point.GetWeldEpsilon());
  EXPECT_EQ(point.positions.count, 1u);
}

TEST(EditMeshNormalsTest, FacesWithCoincidingFirstCornersTakeTheirPolygonsNormal) {
  struct Case {
    tVector3 p[4];
    tVector3 normal;
  } const cases[] = {
      // A cone's tip band: corners 1 and 2 on the tip.
      {{tVector3(1, 0, 0), tVector3(0, 1, 0), tVector3(0, 1, 0), tVector3(0, 0, 1)},
       tVector3(1, 1, 1).Normalized()},
      // A ring's inner band at radius 0: corners 0 and 1 on the centre, facing up.
      {{tVector3(0, 0, 0), tVector3(0, 0, 0), tVector3(-1, 0, 1), tVector3(1, 0, 1)},
       tVector3(0, 1, 0)},
      // An ordinary quad keeps the first three corners' normal.
      {{tVector3(0, 0, 0), tVector3(0, 0, 1), tVector3(1, 0, 1), tVector3(1, 0, 0)},
       tVector3(0, 1, 0)},
  };
  for (const Case& c : cases) {
    tEditMesh m;
    for (const tVector3& p : c.p) m.AddVertex(p, tVector3(), tVector2(), tColor());
    m.AddQuad(0, 1, 2, 3, nullptr);
    m.UpdateNormals(true);
    ExpectVec3(m.faces[0].normal, c.normal);
    EXPECT_GT(m.faces[0].areaWeight, 0.0f);
    for (tU32 k = 0; k < 4; ++k) ExpectVec3(m.normals[m.wedges[k].normal], c.normal);
  }
}

}  // namespace
