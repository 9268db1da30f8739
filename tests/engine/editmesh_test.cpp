// Edit meshes: appends and flags, merging, face removal, triangulation, welding, alignment,
// edges and twins, normals, areas and surface sampling, and broken input from operators and
// files.

#include "engine/editmesh.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/material.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "system/memory.hpp"

namespace {

// A wedge of its own (normal, texture coordinate) for an existing position.
tU32 Corner(tEditMesh& m, tU32 position) {
  return m.AddWedge(position, m.AddNormal(tVector3(0, 0, 0)),
                    m.AddTexCoord(tVector2(0, 0), tColor()));
}

// Unit cube of six quads over eight shared positions, outward normals (clockwise seen from
// outside, the left-handed front).
void BuildCube(tEditMesh& m) {
  for (tU32 i = 0; i < 8; ++i)
    m.AddPosition(tVector3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f));
  static const tU32 kQuads[6][4] = {
      {0, 2, 3, 1},  // -z
      {4, 5, 7, 6},  // +z
      {0, 4, 6, 2},  // -x
      {1, 3, 7, 5},  // +x
      {0, 1, 5, 4},  // -y
      {2, 6, 7, 3},  // +y
  };
  for (const auto& q : kQuads) {
    tU32 w[4];
    for (int k = 0; k < 4; ++k) w[k] = Corner(m, q[k]);  // in order: arguments are not
    m.AddFace(w, 4, nullptr);
  }
}

// A regular n-gon in the xy plane, one wedge per corner.
tU32 AddPolygon(tEditMesh& m, tU32 n, const tVector3& centre) {
  std::vector<tU32> w;
  for (tU32 i = 0; i < n; ++i) {
    const float a = -2.0f * tPI * float(i) / float(n);
    w.push_back(Corner(m, m.AddPosition(centre + tVector3(std::cos(a), std::sin(a), 0))));
  }
  return m.AddFace(w.data(), n, nullptr);
}

// A triangle of three new positions, each with its own wedge.
tU32 AddLooseTriangle(tEditMesh& m, const tVector3& a, const tVector3& b, const tVector3& c) {
  const tU32 w0 = Corner(m, m.AddPosition(a));
  const tU32 w1 = Corner(m, m.AddPosition(b));
  const tU32 w2 = Corner(m, m.AddPosition(c));
  return m.AddTriangle(w0, w1, w2, nullptr);
}

// The corner normals as described, one walk per edge, with the library's atan2: what the
// chain-sharing pass must reproduce.
std::vector<tVector3> ReferenceCornerNormals(tEditMesh m) {
  m.UpdateEdges();
  for (tEditMesh::Face& f : m.faces) {
    tVector3 n = tVector3::Cross(
        m.positions[f.positions[1]].position - m.positions[f.positions[0]].position,
        m.positions[f.positions[2]].position - m.positions[f.positions[0]].position);
    f.areaWeight = n.Length();
    f.normal = n.Normalized();
  }
  auto startOf = [&](tU32 e) { return m.wedges[m.edges[e].startWedge].position; };
  for (tEditMesh::Edge& e : m.edges) {
    const tVector3& v = m.positions[m.wedges[e.startWedge].position].position;
    const tVector3 a = m.positions[m.wedges[e.endWedge].position].position - v;
    const tVector3 b = m.positions[startOf(e.previous)].position - v;
    e.cornerAngle = std::atan2(tVector3::Cross(a, b).Length(), tVector3::Dot(a, b));
  }
  std::vector<tVector3> out(m.edges.count);
  for (tU32 i = 0; i < m.edges.count; ++i) {
    const tU32 v = startOf(i);
    const tVector3 ne = m.faces[m.edges[i].face].normal;
    tU32 first = i;
    for (;;) {
      const tI32 t = m.edges[m.edges[first].previous].twin;
      if (t < 0 || startOf(tU32(t)) != v) break;
      first = tU32(t);
      if (first == i) break;
    }
    tVector3 sum;
    for (tU32 f = first;;) {
      const tEditMesh::Edge& fe = m.edges[f];
      const tEditMesh::Face& face = m.faces[fe.face];
      if (tVector3::Dot(face.normal, ne) > 0.001f)
        sum += face.normal * (face.areaWeight * fe.cornerAngle);
      if (fe.twin < 0) break;
      const tU32 next = m.edges[tU32(fe.twin)].next;
      if (next == first || startOf(next) != v) break;
      f = next;
    }
    out[i] = sum.Normalized();
  }
  // Per face corner, in face order.
  std::vector<tVector3> corners;
  for (const tEditMesh::Face& f : m.faces)
    for (tU32 k = 0; k < f.cornerCount; ++k) corners.push_back(out[f.edges[k]]);
  return corners;
}

// A closed sphere of pole fans and quad rings, and a rolling grid with a flipped triangle and a
// fin of three faces on one edge.
void BuildSphereAndGrid(tEditMesh& m) {
  const tU32 rings = 7, segments = 11;
  const tU32 top = m.AddPosition(tVector3(0, 1, 0));
  for (tU32 r = 1; r <= rings; ++r)
    for (tU32 s = 0; s < segments; ++s) {
      const float t = tPI * float(r) / float(rings + 1), p = 2 * tPI * float(s) / float(segments);
      m.AddPosition(tVector3(std::sin(t) * std::cos(p), std::cos(t), std::sin(t) * std::sin(p)));
    }
  const tU32 bottom = m.AddPosition(tVector3(0, -1, 0));
  auto ring = [&](tU32 r, tU32 s) { return 1 + (r - 1) * segments + s % segments; };
  for (tU32 s = 0; s < segments; ++s) {
    const tU32 a = Corner(m, top), b = Corner(m, ring(1, s + 1)), c = Corner(m, ring(1, s));
    m.AddTriangle(a, b, c, nullptr);
    const tU32 d = Corner(m, bottom), e = Corner(m, ring(rings, s)),
               f = Corner(m, ring(rings, s + 1));
    m.AddTriangle(d, e, f, nullptr);
    for (tU32 r = 1; r < rings; ++r) {
      const tU32 w0 = Corner(m, ring(r, s)), w1 = Corner(m, ring(r, s + 1)),
                 w2 = Corner(m, ring(r + 1, s + 1)), w3 = Corner(m, ring(r + 1, s));
      m.AddQuad(w0, w1, w2, w3, nullptr);
    }
  }
  const tU32 n = 6, base = m.positions.count;
  for (tU32 y = 0; y <= n; ++y)
    for (tU32 x = 0; x <= n; ++x)
      m.AddPosition(tVector3(float(x) + 5, 0.3f * std::sin(float(x * y)), float(y)));
  for (tU32 y = 0; y < n; ++y)
    for (tU32 x = 0; x < n; ++x) {
      const tU32 a = base + y * (n + 1) + x, b = a + 1, c = a + n + 1, d = c + 1;
      const tU32 w0 = Corner(m, a), w1 = Corner(m, c), w2 = Corner(m, d);
      m.AddTriangle(w0, w1, w2, nullptr);
      const tU32 w3 = Corner(m, a), w4 = Corner(m, d), w5 = Corner(m, b);
      if (x == 2 && y == 3)
        m.AddTriangle(w3, w5, w4, nullptr);  // flipped
      else
        m.AddTriangle(w3, w4, w5, nullptr);
    }
  const tU32 fin = m.AddPosition(tVector3(7.5f, 2, 2.5f));
  const tU32 f0 = Corner(m, base + 2 * (n + 1) + 2), f1 = Corner(m, base + 3 * (n + 1) + 3),
             f2 = Corner(m, fin);
  m.AddTriangle(f0, f1, f2, nullptr);
}

TEST(EditMeshTest, AppendsAndTheTriangleFlag) {
  tEditMesh m;
  EXPECT_TRUE(m.allTriangles);
  EXPECT_TRUE(m.boundingBox.IsEmpty());
  const tU32 w =
      m.AddVertex(tVector3(1, 2, 3), tVector3(0, 2, 0), tVector2(0.5f, 0.25f), tColor(1, 2, 3, 4));
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(m.normals[0], tVector3(0, 2, 0));  // not normalised
  EXPECT_EQ(m.texCoords[0].colour, tColor(1, 2, 3, 4));
  EXPECT_EQ(m.AddTexCoord(tVector2(0, 0), tColor()), 1u);
  EXPECT_EQ(m.texCoords[1].colour, tColor(0, 0, 0, 255));
  AddLooseTriangle(m, tVector3(0, 0, 0), tVector3(0, 1, 0), tVector3(1, 0, 0));
  EXPECT_TRUE(m.allTriangles);
  EXPECT_EQ(m.faces[0].material, &g_defaultMaterial);
  tMaterial own;
  const tU32 q = m.AddQuad(1, 2, 3, 1, &own);
  EXPECT_FALSE(m.allTriangles);
  EXPECT_EQ(m.faces[q].material, &own);
  EXPECT_EQ(m.faces[q].positions[1], m.wedges[2].position);
  EXPECT_EQ(m.faces[q].wedges[4], 0u);
}

TEST(EditMeshTest, TriangulateQuadAndPentagon) {
  tEditMesh quad;
  const tU32 w[4] = {Corner(quad, quad.AddPosition(tVector3(0, 0, 0))),
                     Corner(quad, quad.AddPosition(tVector3(0, 1, 0))),
                     Corner(quad, quad.AddPosition(tVector3(1, 1, 0))),
                     Corner(quad, quad.AddPosition(tVector3(1, 0, 0)))};  // braces: in order
  quad.AddFace(w, 4, nullptr);
  quad.faces[0].selected = 1;
  quad.Triangulate();
  ASSERT_EQ(quad.faces.count, 2u);
  EXPECT_TRUE(quad.allTriangles);
  const tU32 expected[2][3] = {{w[0], w[1], w[2]}, {w[0], w[2], w[3]}};
  for (tU32 f = 0; f < 2; ++f) {
    EXPECT_EQ(quad.faces[f].cornerCount, 3);
    EXPECT_EQ(quad.faces[f].selected, 1);
    for (tU32 k = 0; k < 3; ++k) EXPECT_EQ(quad.faces[f].wedges[k], expected[f][k]);
  }

  tEditMesh penta;
  AddPolygon(penta, 5, tVector3(0, 0, 0));
  const tF32 area = penta.GetSurfaceArea();
  penta.Triangulate();
  ASSERT_EQ(penta.faces.count, 3u);
  const tU32 fans[3][3] = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
  for (tU32 f = 0; f < 3; ++f)
    for (tU32 k = 0; k < 3; ++k) EXPECT_EQ(penta.faces[f].positions[k], fans[f][k]);
  EXPECT_NEAR(penta.GetSurfaceArea(), area, 1e-5f);

  // A set flag is trusted, even when stale.
  tEditMesh stale;
  AddPolygon(stale, 4, tVector3(0, 0, 0));
  stale.allTriangles = true;
  stale.Triangulate();
  EXPECT_EQ(stale.faces.count, 1u);
}

TEST(EditMeshTest, RemoveFacesRenumbers) {
  tEditMesh m;
  for (int i = 0; i < 3; ++i)
    AddLooseTriangle(m, tVector3(float(i), 0, 0), tVector3(float(i), 1, 0),
                     tVector3(float(i) + 1, 0, 0));
  const tU32 gone[2] = {2, 0};
  m.RemoveFaces(gone, 2);
  ASSERT_EQ(m.faces.count, 1u);
  EXPECT_EQ(m.positions.count, 3u);
  EXPECT_EQ(m.wedges.count, 3u);
  EXPECT_EQ(m.normals.count, 3u);
  EXPECT_EQ(m.texCoords.count, 3u);
  for (tU32 k = 0; k < 3; ++k) {
    EXPECT_EQ(m.faces[0].wedges[k], k);
    EXPECT_EQ(m.faces[0].positions[k], k);
    EXPECT_EQ(m.wedges[k].position, k);
    EXPECT_EQ(m.wedges[k].normal, k);
  }
  EXPECT_EQ(m.positions[0].position, tVector3(1, 0, 0));  // the old face 1 remains
  // Indices past the array (a repeated one included) are ignored.
  const tU32 again[2] = {5, 1};
  m.RemoveFaces(again, 2);
  EXPECT_EQ(m.faces.count, 1u);

  // A mesh that uses everything is left as it is.
  tEditMesh cube;
  BuildCube(cube);
  tEditMesh copy(cube);
  cube.RemoveUnusedVertices();
  EXPECT_EQ(cube.positions.count, copy.positions.count);
  EXPECT_EQ(cube.wedges.count, copy.wedges.count);
  for (tU32 f = 0; f < cube.faces.count; ++f)
    for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(cube.faces[f].wedges[k], copy.faces[f].wedges[k]);
}

TEST(EditMeshTest, WeldWithItsEpsilon) {
  struct Case {
    float epsilon;
    tU32 positions;
  } const cases[] = {{0.0f, 4}, {0.005f, 4}, {0.02f, 3}, {0.5f, 2}, {NAN, 4}};
  for (const Case& k : cases) {
    tEditMesh m;
    AddLooseTriangle(m, tVector3(0, 0, 0), tVector3(0.01f, 0, 0), tVector3(1, 0, 0));
    const tU32 w = Corner(m, m.AddPosition(tVector3(1.2f, 0, 0)));
    m.AddTriangle(w, 0, 1, nullptr);
    m.WeldPositions(k.epsilon);
    EXPECT_EQ(m.positions.count, k.positions) << k.epsilon;
    for (const tEditMesh::Face& f : m.faces)
      for (tU32 c = 0; c < 3; ++c) {
        ASSERT_LT(f.positions[c], m.positions.count);
        EXPECT_EQ(f.positions[c], m.wedges[f.wedges[c]].position);
      }
  }
  // Chains merge into the first: 0.1 apart steps with epsilon 0.15.
  tEditMesh chain;
  AddLooseTriangle(chain, tVector3(0, 0, 0), tVector3(0.1f, 0, 0), tVector3(0.2f, 0, 0));
  chain.WeldPositions(0.15f);
  EXPECT_EQ(chain.positions.count, 1u);
}

TEST(EditMeshTest, MergeShiftsIndicesAndTransforms) {
  tEditMesh a, b;
  AddLooseTriangle(a, tVector3(0, 0, 0), tVector3(0, 1, 0), tVector3(1, 0, 0));
  AddPolygon(b, 4, tVector3(0, 0, 0));
  b.normals[0] = tVector3(0, 0, 3);
  b.UpdateBoundingBox();
  a.UpdateBoundingBox();
  tMatrix4x4 t;
  t.Scale(tVector3(2, 2, 2));
  t.Translate(tVector3(10, 0, 0));
  a.Merge(b, t);
  EXPECT_EQ(a.faces.count, 2u);
  EXPECT_FALSE(a.allTriangles);
  EXPECT_EQ(a.faces[1].wedges[0], 3u);
  EXPECT_EQ(a.faces[1].positions[3], 6u);
  EXPECT_EQ(a.wedges[3].normal, 3u);
  EXPECT_EQ(a.wedges[6].texCoord, 6u);
  EXPECT_EQ(a.positions[3].position, tVector3(12, 0, 0));
  EXPECT_EQ(a.normals[3], tVector3(0, 0, 1));  // renormalised
  EXPECT_NEAR(a.boundingBox.GetMax().x, 12.0f, 1e-5f);
  EXPECT_NEAR(a.boundingBox.GetMin().x, 0.0f, 1e-5f);
  // Into itself: a second copy, not a mesh read while it grows.
  a.Merge(a, tMatrix4x4());
  EXPECT_EQ(a.faces.count, 4u);
  EXPECT_EQ(a.faces[3].positions[0], a.faces[1].positions[0] + 7);
  // Into an empty mesh the box is the other's.
  tEditMesh e;
  e.Merge(b, tMatrix4x4());
  EXPECT_NEAR(e.boundingBox.GetMax().y, b.boundingBox.GetMax().y, 1e-5f);
}

TEST(EditMeshTest, AlignAndBox) {
  tEditMesh m;
  AddLooseTriangle(m, tVector3(1, 2, 3), tVector3(3, 4, 5), tVector3(2, 6, 4));
  m.UpdateBoundingBox();
  m.Align(true, true, false, 0, 2, 1);
  EXPECT_EQ(m.positions[0].position, tVector3(0, -4, 3));
  EXPECT_NEAR(m.boundingBox.GetMin().x, 0.0f, 1e-5f);
  EXPECT_NEAR(m.boundingBox.GetMax().y, 0.0f, 1e-5f);
  tEditMesh empty;
  empty.UpdateBoundingBox();
  EXPECT_TRUE(empty.boundingBox.IsEmpty());
  empty.Align(true, true, true, 0, 0, 0);
  EXPECT_TRUE(empty.boundingBox.IsEmpty());
}

TEST(EditMeshTest, ClearFreesTheEdgesTooAndKeepsTheBox) {
  tEditMesh m;
  BuildCube(m);
  m.UpdateEdges();
  m.UpdateBoundingBox();
  ASSERT_EQ(m.edges.count, 24u);
  ASSERT_GT(m.GetByteSize(), 0u);
  const tAABB box = m.boundingBox;
  ASSERT_FALSE(box.IsEmpty());
  m.allTriangles = false;
  m.Clear();
  EXPECT_EQ(m.GetByteSize(), 0u);
  EXPECT_EQ(m.edges.data, nullptr);
  EXPECT_EQ(m.faces.data, nullptr);
  // The box is a snapshot: Clear leaves it for the next UpdateBoundingBox.
  EXPECT_EQ(m.boundingBox.centre, box.centre);
  EXPECT_EQ(m.boundingBox.halfSize, box.halfSize);
  EXPECT_TRUE(m.allTriangles);
  BuildCube(m);
  m.UpdateEdges();
  m.Reset();
  EXPECT_EQ(m.GetByteSize(), 0u);
  BuildCube(m);  // the old blocks go as the arrays grow again
  EXPECT_EQ(m.faces.count, 6u);
}

TEST(EditMeshTest, TwinsOfClosedAndOpenMeshes) {
  tEditMesh cube;
  BuildCube(cube);
  cube.UpdateEdges();
  ASSERT_EQ(cube.edges.count, 24u);
  for (tU32 i = 0; i < cube.edges.count; ++i) {
    const tEditMesh::Edge& e = cube.edges[i];
    ASSERT_GE(e.twin, 0) << i;
    const tEditMesh::Edge& t = cube.edges[tU32(e.twin)];
    EXPECT_EQ(t.twin, tI32(i));
    EXPECT_NE(t.face, e.face);
    // Opposite directions over the same positions, through different wedges.
    EXPECT_EQ(cube.wedges[t.startWedge].position, cube.wedges[e.endWedge].position);
    EXPECT_NE(t.startWedge, e.endWedge);
    EXPECT_EQ(cube.edges[e.next].previous, i);
    EXPECT_EQ(cube.edges[e.next].face, e.face);
  }
  for (tU32 f = 0; f < 6; ++f)
    for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(cube.edges[cube.faces[f].edges[k]].face, f);

  // An open box (no +y face): the four rim edges stay unmatched.
  tEditMesh open;
  BuildCube(open);
  open.faces.count = 5;  // drop the last face but keep its vertices
  open.UpdateEdges();
  tU32 boundary = 0;
  for (const tEditMesh::Edge& e : open.edges) boundary += e.twin < 0;
  EXPECT_EQ(boundary, 4u);
}

TEST(EditMeshTest, CubeNormalsStaySplit) {
  tEditMesh m;
  BuildCube(m);
  m.UpdateNormals(true);
  EXPECT_EQ(m.wedges.count, 24u);
  EXPECT_EQ(m.normals.count, 24u);
  for (const tEditMesh::Face& f : m.faces) {
    EXPECT_NEAR(f.areaWeight, 1.0f, 1e-5f);
    EXPECT_NEAR(f.normal.Length(), 1.0f, 1e-5f);
    // Outward: the face normal points away from the centre.
    EXPECT_GT(tVector3::Dot(f.normal, m.positions[f.positions[0]].position), 0.0f);
    for (tU32 k = 0; k < 4; ++k) EXPECT_EQ(m.normals[m.wedges[f.wedges[k]].normal], f.normal);
  }
  for (const tEditMesh::Edge& e : m.edges) EXPECT_NEAR(e.cornerAngle, tPI / 2, 1e-5f);
  tArray<tVector3> pn;
  m.GetPositionNormals(pn);
  ASSERT_EQ(pn.count, 8u);
  for (tU32 i = 0; i < 8; ++i) EXPECT_EQ(pn[i], m.positions[i].position.Normalized() * 1.0f) << i;
}

TEST(EditMeshTest, GentleBendsAreSmoothed) {
  // Two triangles sharing an edge (different wedges), folded by 30 degrees: the shared
  // corners get one averaged normal, the outer ones keep their face's.
  tEditMesh m;
  const tU32 p[4] = {m.AddPosition(tVector3(0, 0, 0)),
                     m.AddPosition(tVector3(0, 1, 0)),  // in order
                     m.AddPosition(tVector3(1, 0, 0)),
                     m.AddPosition(tVector3(-std::cos(0.5236f), 0, std::sin(0.5236f)))};
  for (const tU32* t : {p, p + 1}) {
    const tU32 a = Corner(m, t == p ? p[0] : p[1]);
    const tU32 b = Corner(m, t == p ? p[1] : p[0]);
    const tU32 c = Corner(m, t == p ? p[2] : p[3]);
    m.AddTriangle(a, b, c, nullptr);
  }
  m.UpdateEdges();
  tU32 twins = 0;
  for (const tEditMesh::Edge& e : m.edges) twins += e.twin >= 0;
  EXPECT_EQ(twins, 2u);
  m.UpdateNormals(true);
  const tVector3 n0 = m.faces[0].normal, n1 = m.faces[1].normal;
  const tVector3 shared = (n0 + n1).Normalized();
  auto normalAt = [&](tU32 face, tU32 corner) {
    return m.normals[m.wedges[m.faces[face].wedges[corner]].normal];
  };
  // Equal areas and equal angles at the shared corners: the plain average.
  EXPECT_EQ(normalAt(0, 0), shared);
  EXPECT_EQ(normalAt(1, 1), shared);
  EXPECT_EQ(normalAt(0, 2), n0);
  EXPECT_EQ(normalAt(1, 2), n1);
  EXPECT_EQ(m.wedges.count, 6u);
  // Without vertex normals nothing but the face normals is touched.
  tEditMesh before(m);
  m.faces[0].normal.Zero();
  m.UpdateNormals(false);
  EXPECT_EQ(m.faces[0].normal, n0);
  EXPECT_EQ(m.wedges.count, before.wedges.count);
  EXPECT_EQ(m.normals, before.normals);
  EXPECT_EQ(m.edges, before.edges);
}

TEST(EditMeshTest, CornerNormalsMatchOneWalkPerEdge) {
  tEditMesh m;
  BuildSphereAndGrid(m);
  const std::vector<tVector3> expected = ReferenceCornerNormals(m);
  m.UpdateNormals(true);
  tU32 corners = 0, smoothed = 0;
  for (const tEditMesh::Face& f : m.faces)
    for (tU32 k = 0; k < f.cornerCount; ++k, ++corners) {
      ASSERT_LT(corners, expected.size());
      const tVector3& n = m.normals[m.wedges[f.wedges[k]].normal];
      EXPECT_EQ(n, expected[corners]) << "corner " << corners;
      smoothed += !(n == f.normal);
    }
  EXPECT_EQ(m.wedges.count, corners);
  EXPECT_EQ(m.normals.count, corners);
  EXPECT_GT(smoothed, corners / 2);  // the sphere and the grid are mostly smooth
}

// A grid relief folded along its middle with shared wedges, like the converters build.
void BuildRelief(tEditMesh& m) {
  m.AddGrid(5, 4, tVector2(5, 4), nullptr);
  for (tEditMesh::Position& p : m.positions) p.position.y = std::fabs(p.position.x) * 0.7f;
}

void BuildCubeSphereAndGrid(tEditMesh& m) {
  BuildCube(m);
  BuildSphereAndGrid(m);
}

// Ways a mesh changes after its edges were built: the normal update must come out as after a
// full rebuild whether it may keep the edges (current) or not.
TEST(EditMeshTest, NormalsWithKeptEdgesMatchAFullRebuild) {
  using Edit = void (*)(tEditMesh&);
  struct Case {
    const char* name;
    void (*build)(tEditMesh&);
    Edit edit;
    bool current;
  } const cases[] = {
      {"untouched cube", BuildCube, [](tEditMesh&) {}, true},
      {"smoothed sphere", BuildSphereAndGrid, [](tEditMesh& m) { m.Smooth(0.5f); }, true},
      {"smoothed relief", BuildRelief, [](tEditMesh& m) { m.Smooth(1); }, true},
      {"moved positions", BuildCubeSphereAndGrid,
       [](tEditMesh& m) {
         for (tEditMesh::Position& p : m.positions) p.position = p.position * 2 + tVector3(1, 0, 0);
       },
       true},
      {"normals updated before", BuildSphereAndGrid, [](tEditMesh& m) { m.UpdateNormals(true); },
       true},
      {"normals updated twice", BuildCubeSphereAndGrid,
       [](tEditMesh& m) {
         m.UpdateNormals(true);
         for (tEditMesh::Position& p : m.positions) p.position.y += p.position.x * 0.5f;
         m.UpdateNormals(true);
       },
       true},
      {"face removed", BuildCubeSphereAndGrid,
       [](tEditMesh& m) {
         const tU32 last = 3;
         m.RemoveFaces(&last, 1);
       },
       false},
      {"face added", BuildRelief,
       [](tEditMesh& m) { m.AddTriangle(0, 1, m.faces[0].wedges[2], nullptr); }, false},
      {"cube triangulated", BuildCube, [](tEditMesh& m) { m.Triangulate(); }, false},
      {"face flipped", BuildSphereAndGrid,
       [](tEditMesh& m) {
         tEditMesh::Face& f = m.faces[2];
         std::swap(f.wedges[0], f.wedges[2]);
         std::swap(f.positions[0], f.positions[2]);
       },
       false},
      {"corners rotated", BuildRelief,
       [](tEditMesh& m) {
         tEditMesh::Face& f = m.faces[7];
         const tU32 w = f.wedges[0], p = f.positions[0];
         for (tU32 k = 0; k < 3; ++k) {
           f.wedges[k] = f.wedges[k + 1];
           f.positions[k] = f.positions[k + 1];
         }
         f.wedges[3] = w;
         f.positions[3] = p;
       },
       false},
      {"corner on another wedge of its position", BuildCube,
       [](tEditMesh& m) {
         tEditMesh::Face& f = m.faces[1];
         f.wedges[0] = m.AddWedge(f.positions[0], 0, 0);
       },
       false},
      {"face split off its neighbours", BuildRelief,
       [](tEditMesh& m) {
         tEditMesh::Face& f = m.faces[6];
         for (tU32 k = 0; k < 4; ++k) {
           tEditMesh::Wedge& w = m.wedges[f.wedges[k]];
           // Shared wedges: every face on them leaves the neighbours with the copy.
           const tVector3 p = m.positions[w.position].position;  // appending may move it
           w.position = m.AddPosition(p);
         }
         for (tEditMesh::Face& g : m.faces)
           for (tU32 k = 0; k < g.cornerCount; ++k) g.positions[k] = m.wedges[g.wedges[k]].position;
       },
       false},
      {"split and welded back", BuildRelief,
       [](tEditMesh& m) {
         tEditMesh::Face& f = m.faces[0];
         const tVector3 p = m.positions[f.positions[0]].position;
         f.wedges[0] = m.AddWedge(m.AddPosition(p), 0, 0);
         f.positions[0] = m.wedges[f.wedges[0]].position;
         m.WeldPositions(1e-4f);
       },
       false},
      {"twin cut by hand", BuildCube,
       [](tEditMesh& m) {
         m.edges[tU32(m.edges[5].twin)].twin = -1;
         m.edges[5].twin = -1;
       },
       false},
      {"twins swapped by hand", BuildSphereAndGrid,
       [](tEditMesh& m) {
         // Two pairs exchanging partners: every twin still names one back.
         tU32 a = 0;
         while (m.edges[a].twin < 0) ++a;
         tU32 b = a + 2;
         while (m.edges[b].twin < 0 || tU32(m.edges[b].twin) == a) ++b;
         const tU32 ta = tU32(m.edges[a].twin), tb = tU32(m.edges[b].twin);
         m.edges[a].twin = tI32(tb);
         m.edges[tb].twin = tI32(a);
         m.edges[b].twin = tI32(ta);
         m.edges[ta].twin = tI32(b);
       },
       false},
      {"edge records swapped", BuildCube, [](tEditMesh& m) { std::swap(m.edges[0], m.edges[9]); },
       false},
      {"face broken", BuildSphereAndGrid, [](tEditMesh& m) { m.faces[4].positions[1] = 99999; },
       false},
      {"edges cleared", BuildCube, [](tEditMesh& m) { m.edges.Clear(); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tEditMesh kept;
    c.build(kept);
    kept.UpdateEdges();
    c.edit(kept);
    EXPECT_EQ(kept.EdgesAreCurrent(), c.current);
    tEditMesh rebuilt(kept);
    rebuilt.UpdateEdges();
    EXPECT_TRUE(rebuilt.EdgesAreCurrent());
    rebuilt.edges.Clear();  // nothing to keep: the full build
    ASSERT_FALSE(rebuilt.EdgesAreCurrent());
    kept.UpdateNormals(true);
    rebuilt.UpdateNormals(true);
    EXPECT_EQ(kept.positions, rebuilt.positions);
    EXPECT_EQ(kept.normals, rebuilt.normals);
    EXPECT_EQ(kept.texCoords, rebuilt.texCoords);
    EXPECT_EQ(kept.wedges, rebuilt.wedges);
    EXPECT_EQ(kept.faces, rebuilt.faces);
    EXPECT_EQ(kept.edges, rebuilt.edges);
    EXPECT_GT(kept.normals.count, 0u);
  }
}

// A mesh large enough for the normal passes to split their work: the parts must give exactly
// what one thread gives, across creases, borders, closed and open fans and a broken face.
TEST(EditMeshTest, NormalsOnManyThreadsMatchOne) {
  struct Case {
    const char* name;
    bool broken;
  } const cases[] = {{"creased relief and spheres", false}, {"with a broken face", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tEditMesh m;
    m.AddGrid(260, 250, tVector2(26, 25), nullptr);
    for (tEditMesh::Position& p : m.positions)
      p.position.y = std::fabs(p.position.x) * 0.7f + std::sin(p.position.z * 3.0f) * 0.2f;
    for (tU32 i = 0; i < 40; ++i) {
      tEditMesh part;
      BuildCubeSphereAndGrid(part);
      tMatrix4x4 at;
      at.Translate(tVector3(tF32(i) * 3.0f, 5, 0));
      m.Merge(part, at);
    }
    if (c.broken) m.faces[m.faces.count / 3].positions[1] = 0xFFFFFF;
    tEditMesh one(m), many(m);
    tEditMesh::SetThreadLimit(1);
    one.UpdateNormals(true);
    tEditMesh::SetThreadLimit(5);
    many.UpdateNormals(true);
    tEditMesh::SetThreadLimit(0);
    EXPECT_EQ(one.positions, many.positions);
    EXPECT_EQ(one.normals, many.normals);
    EXPECT_EQ(one.wedges, many.wedges);
    EXPECT_EQ(one.faces, many.faces);
    EXPECT_EQ(one.edges, many.edges);
    EXPECT_GT(many.normals.count, 250000u);
  }
}

// Merge copies large meshes in parts: into an empty mesh and behind another one, under a
// transform, the parts give what one thread gives.
TEST(EditMeshTest, MergeOnManyThreadsMatchesOne) {
  tEditMesh big;
  big.AddGrid(300, 300, tVector2(3, 3), nullptr);
  for (tEditMesh::Position& p : big.positions) p.position.y = std::sin(p.position.x * 5.0f);
  big.UpdateNormals(true);
  big.UpdateBoundingBox();
  tMatrix4x4 turn;
  turn.Transformation(tVector3(1, 2, 3), tQuat(tVector3(0.3f, 0.2f, 0.1f)), tVector3(2, 1, 0.5f),
                      0);
  for (const bool behind : {false, true}) {
    SCOPED_TRACE(behind ? "behind a cube" : "into an empty mesh");
    // One cube copied into both: the arrays compare bytes, padding too.
    tEditMesh cube;
    if (behind) BuildCube(cube);
    tEditMesh one(cube), many(cube);
    tEditMesh::SetThreadLimit(1);
    one.Merge(big, turn);
    tEditMesh::SetThreadLimit(5);
    many.Merge(big, turn);
    tEditMesh::SetThreadLimit(0);
    EXPECT_EQ(one.positions, many.positions);
    EXPECT_EQ(one.normals, many.normals);
    EXPECT_EQ(one.texCoords, many.texCoords);
    EXPECT_EQ(one.wedges, many.wedges);
    EXPECT_EQ(one.faces, many.faces);
    ASSERT_EQ(many.faces.count, big.faces.count + (behind ? 6u : 0u));
    const tEditMesh::Face& last = many.faces[many.faces.count - 1];
    const tEditMesh::Face& source = big.faces[big.faces.count - 1];
    EXPECT_EQ(last.positions[0], source.positions[0] + (behind ? 8u : 0u));
    EXPECT_EQ(many.wedges[last.wedges[0]].position, last.positions[0]);
  }
}

// The box of the positions, taken in parts on a large mesh, is the one walk's to the bit, with
// a not-a-number coordinate passed over.
TEST(EditMeshTest, BoxOnManyThreadsMatchesOneWalk) {
  tEditMesh m;
  m.AddGrid(700, 500, tVector2(7, 5), nullptr);
  for (tEditMesh::Position& p : m.positions) p.position.y = std::sin(p.position.x * 3.0f);
  m.positions[m.positions.count / 2].position.x = -4.0f;
  m.positions[m.positions.count - 5].position.y = std::nanf("");
  tAABB walked;
  walked.FromPoints(m.positions.Data(), sizeof(tEditMesh::Position), m.positions.count);
  for (const tU32 threads : {1u, 3u, 8u}) {
    tEditMesh::SetThreadLimit(threads);
    m.UpdateBoundingBox();
    EXPECT_EQ(memcmp(&m.boundingBox, &walked, sizeof walked), 0) << threads;
  }
  tEditMesh::SetThreadLimit(0);
  EXPECT_EQ(m.boundingBox.GetMin().x, -4.0f);
}

// The normal update keeps its working memory for the next update of a mesh that size, but not
// after one huge mesh while only small ones follow.
TEST(EditMeshTest, NormalsGiveBackTheWorkingMemoryOfAHugeMesh) {
  {
    tEditMesh big;
    big.AddGrid(700, 700, tVector2(1, 1), nullptr);  // about 2 M corners
    big.UpdateNormals(true);
  }
  tEditMesh small;
  BuildCube(small);
  small.UpdateNormals(true);
  const tU64 afterFirst = tGetAllocatedBytes();
  {
    tEditMesh big;
    big.AddGrid(700, 700, tVector2(1, 1), nullptr);
    big.UpdateNormals(true);
  }
  // Held while the big mesh is gone: its edge records and normal passes, tens of megabytes.
  const tU64 held = tGetAllocatedBytes();
  small.UpdateNormals(true);
  const tU64 afterSmall = tGetAllocatedBytes();
  EXPECT_GT(held, afterSmall + (tU64(16) << 20));
  EXPECT_LE(afterSmall, afterFirst + (tU64(1) << 20));
}

TEST(EditMeshTest, AreasCentresAndFacePoints) {
  tEditMesh m;
  AddPolygon(m, 4, tVector3(0, 0, 0));  // a square of diagonal 2: area 2
  EXPECT_NEAR(m.GetFaceArea(0), 2.0f, 1e-5f);
  tEditMesh unit;
  const tU32 w[4] = {Corner(unit, unit.AddPosition(tVector3(0, 0, 0))),
                     Corner(unit, unit.AddPosition(tVector3(0, 1, 0))),
                     Corner(unit, unit.AddPosition(tVector3(1, 1, 0))),
                     Corner(unit, unit.AddPosition(tVector3(1, 0, 0)))};
  unit.AddFace(w, 4, nullptr);
  EXPECT_NEAR(unit.GetFaceArea(0), 1.0f, 1e-6f);
  tVector3 c;
  EXPECT_EQ(unit.GetFaceCenter(c, 0), tVector3(0.5f, 0.5f, 0));
  const tU32 d = AddLooseTriangle(unit, tVector3(1, 1, 1), tVector3(1, 1, 1), tVector3(1, 1, 1));
  EXPECT_EQ(unit.GetFaceArea(d), 0.0f);
  EXPECT_EQ(unit.GetFaceArea(99), 0.0f);

  tEditMesh t;
  const tVector3 p0(0, 0, 0), p1(4, 0, 0), p2(0, 2, 0);
  AddLooseTriangle(t, p0, p1, p2);
  t.UpdateNormals(false);
  tVector3 pos, nrm;
  t.GetRandomFacePoint(0, 0, 0, pos, nrm);
  EXPECT_EQ(pos, p2);
  t.GetRandomFacePoint(0, 0.5f, 0.25f, pos, nrm);
  EXPECT_EQ(pos, p0 * 0.5f + p1 * 0.25f + p2 * 0.25f);
  EXPECT_EQ(nrm, t.faces[0].normal);
}

TEST(EditMeshTest, SurfaceSamplesFollowTheAreas) {
  // Two triangles of areas 1 and 3, apart in x: a chi-square test on 40,000 samples.
  tEditMesh m;
  AddLooseTriangle(m, tVector3(0, 0, 0), tVector3(0, 2, 0), tVector3(1, 0, 0));
  AddLooseTriangle(m, tVector3(10, 0, 0), tVector3(10, 2, 0), tVector3(13, 0, 0));
  m.UpdateNormals(false);
  tArray<tF32> cdf;
  EXPECT_NEAR(m.GetFaceAreaCdf(cdf), 4.0f, 1e-5f);
  EXPECT_NEAR(cdf[0], 0.25f, 1e-6f);
  EXPECT_EQ(cdf[1], 1.0f);
  const tU32 n = 40000;
  tArray<tVector3> out;
  m.SampleSurface(12345, n, out);
  ASSERT_EQ(out.count, 2 * n);
  double counts[2] = {0, 0};
  for (tU32 i = 0; i < n; ++i) {
    const tVector3& p = out[2 * i];
    const bool second = p.x >= 10;
    counts[second] += 1;
    // Inside its triangle, with that face's normal.
    const float x = second ? p.x - 10 : p.x, w = second ? 3.0f : 1.0f;
    EXPECT_GE(x, -1e-5f);
    EXPECT_LE(x / w + p.y / 2, 1.0f + 1e-5f);
    EXPECT_EQ(out[2 * i + 1], m.faces[second].normal);
  }
  const double expected[2] = {0.25 * n, 0.75 * n};
  double chi2 = 0;
  for (int k = 0; k < 2; ++k)
    chi2 += (counts[k] - expected[k]) * (counts[k] - expected[k]) / expected[k];
  EXPECT_LT(chi2, 10.83);  // one degree of freedom, p = 0.001

  tArray<tVector3> again;
  m.SampleSurface(12345, n, again);
  EXPECT_EQ(again, out);
  m.SampleSurface(54321, 10, again);
  EXPECT_NE(again[0], out[0]);
}

TEST(EditMeshTest, BrokenInputIsSkippedSafely) {
  tEditMesh m;
  BuildCube(m);
  const tU32 two[2] = {0, 1};
  m.AddFace(two, 2, nullptr);  // too few corners
  const tU32 far[3] = {0, 1, 999};
  m.AddFace(far, 3, nullptr);  // a wedge past the array
  // Nine corners of a nonagon away from the cube, cut to the eight a face holds.
  const tU32 cut = AddPolygon(m, 9, tVector3(5, 0, 0));
  EXPECT_EQ(m.faces[cut].cornerCount, 8);
  float cutArea = 0;
  for (tU32 k = 2; k < 8; ++k)
    cutArea += 0.5f * tTriangleArea2(m.positions[m.faces[cut].positions[0]].position,
                                     m.positions[m.faces[cut].positions[k - 1]].position,
                                     m.positions[m.faces[cut].positions[k]].position);
  m.faces[7].positions[0] = 12345;  // an operator wrote past the positions
  const tU32 nanFace =
      AddLooseTriangle(m, tVector3(NAN, 0, 0), tVector3(0, 1, 0), tVector3(1, 0, 0));
  const tU32 flat = AddLooseTriangle(m, tVector3(2, 2, 2), tVector3(2, 2, 2), tVector3(3, 3, 3));
  const tU32 faceCount = m.faces.count;
  m.UpdateBoundingBox();
  m.Triangulate();
  m.UpdateNormals(true);
  EXPECT_GE(m.faces.count, faceCount);
  for (const tEditMesh::Face& f : m.faces) {
    EXPECT_TRUE(std::isfinite(f.normal.x) && std::isfinite(f.normal.y) &&
                std::isfinite(f.normal.z));
    EXPECT_TRUE(std::isfinite(f.areaWeight));
  }
  for (const tVector3& n : m.normals)
    EXPECT_TRUE(std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z));
  EXPECT_EQ(m.faces[nanFace].normal, tVector3(0, 0, 0));
  EXPECT_EQ(m.faces[flat].normal, tVector3(0, 0, 0));
  // The cube (its quads now fanned into triangles) still came out right.
  for (tU32 f = 0; f < 6; ++f)
    for (tU32 k = 0; k < m.faces[f].cornerCount; ++k)
      EXPECT_EQ(m.normals[m.wedges[m.faces[f].wedges[k]].normal], m.faces[f].normal);
  tArray<tF32> cdf;
  EXPECT_NEAR(m.GetFaceAreaCdf(cdf), 6.0f + cutArea, 1e-4f);  // the NaN face has no share
  for (tF32 v : cdf) EXPECT_TRUE(std::isfinite(v));
  tArray<tVector3> pn;
  m.GetPositionNormals(pn);
  tArray<tVector3> samples;
  m.SampleSurface(7, 100, samples);
  EXPECT_EQ(samples.count, 200u);
  m.WeldPositions(0.01f);
  const tU32 all[3] = {faceCount - 1, 7, 6};
  m.RemoveFaces(all, 3);
  m.Merge(m, tMatrix4x4());
  tVector3 c;
  m.GetFaceCenter(c, 6);

  // No area at all: no samples, and no face from an empty table.
  tEditMesh flatOnly;
  AddLooseTriangle(flatOnly, tVector3(1, 1, 1), tVector3(2, 2, 2), tVector3(3, 3, 3));
  flatOnly.SampleSurface(1, 50, samples);
  EXPECT_EQ(samples.count, 0u);
  tEditMesh empty;
  empty.SampleSurface(1, 50, samples);
  EXPECT_EQ(samples.count, 0u);
  tArray<tF32> none;
  tVector3 p, n;
  EXPECT_EQ(empty.GetRandomSurfacePoint(none, 0.5f, 0.5f, 0.5f, p, n), tEditMesh::kNone);
  EXPECT_EQ(p, tVector3(0, 0, 0));
}

TEST(EditMeshTest, SearchInTheAreaTable) {
  tArray<tF32> cdf;
  for (float v : {0.25f, 0.25f, 0.5f, 1.0f}) cdf.Append(v);
  struct Case {
    float value;
    tU32 face;
  } const cases[] = {{0.0f, 0}, {0.2499f, 0}, {0.25f, 2}, {0.75f, 3}, {1.0f, 3}, {2.0f, 3}};
  for (const Case& k : cases) EXPECT_EQ(tEditMesh::SearchCdf(cdf, k.value), k.face) << k.value;
}

}  // namespace
