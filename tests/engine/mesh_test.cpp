// GPU meshes without a device: sections, circles and wire boxes, building from edit meshes
// (vertex split, triangle identifiers, materials) and the level-of-detail choice.

#include "engine/mesh.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/editmesh.hpp"
#include "engine/material.hpp"
#include "engine/renderjob.hpp"
#include "system/random.hpp"

namespace {

// Each call adds its own normal and texture coordinate, so wedges share no attribute entry, yet
// hold equal values that tests can compare with constants. The returned wedge index is what
// AddTriangle takes.
tU32 Corner(tEditMesh& m, tU32 position) {
  return m.AddWedge(position, m.AddNormal(tVector3(0, 1, 0)),
                    m.AddTexCoord(tVector2(0.25f, 0.75f), tColor(9, 8, 7, 6)));
}

// A cube of 12 triangles over 8 positions and 8 shared wedges.
void BuildTriangleCube(tEditMesh& m, tMaterial* material) {
  // Bits 0, 1 and 2 of i pick the sign of x, y and z: i = 5 gives (0.5, -0.5, 0.5). The mesh must
  // be empty on entry, because the returned wedge indices are dropped and kQuads counts on wedge i
  // sitting at corner i.
  for (tU32 i = 0; i < 8; ++i)
    Corner(m, m.AddPosition(tVector3((i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f,
                                     (i & 4) ? 0.5f : -0.5f)));
  // Corners run round the rim of a side, neighbours differing in one bit, so the cut from q[0] to
  // q[2] below is a true diagonal. Faces 2n and 2n + 1 come from quad n.
  static const tU32 kQuads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 4, 6, 2},
                                    {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
  for (const auto& q : kQuads) {
    m.AddTriangle(q[0], q[1], q[2], material);
    m.AddTriangle(q[0], q[2], q[3], material);
  }
  // Fills the face normals that the vertex test reads from e.faces; the wedge normals are expected
  // to remain (0, 1, 0) afterwards.
  m.UpdateNormals(false);
}

TEST(MeshTest, CubeOfTwelveTrianglesBuildsThirtySixVertices) {
  tEditMesh e;
  tMaterial material;
  BuildTriangleCube(e, &material);
  tMesh m;
  m.BuildFromEditMesh(e);
  EXPECT_EQ(m.vertices.count, 36u);
  ASSERT_EQ(m.sections.count, 1u);
  const tMesh::Section& s = *m.sections[0];
  EXPECT_EQ(s.material, &material);
  EXPECT_EQ(s.primitiveType, tMesh::kTriangles);
  ASSERT_EQ(s.primitives.count, 12u);
  // No two triangles share a vertex; each vertex carries its triangle's face normal and id.
  std::vector<int> uses(m.vertices.count, 0);
  for (tU32 t = 0; t < 12; ++t)
    for (tU32 k = 0; k < 3; ++k) {
      const tMesh::Vertex& v = m.vertices[s.primitives[t].index[k]];
      uses[s.primitives[t].index[k]]++;
      EXPECT_EQ(v.faceNormal, e.faces[t].normal);
      EXPECT_EQ(v.normal, tVector3(0, 1, 0));  // the wedge normal stays
      EXPECT_EQ(v.id, m.vertices[s.primitives[t].index[0]].id);
      EXPECT_EQ(v.colour, tColor(9, 8, 7, 6));
      EXPECT_EQ(v.u, 0.25f);
    }
  // 36 references spread over 36 vertices: a count of exactly one rules out both a shared vertex
  // and an unused one.
  for (int n : uses) EXPECT_EQ(n, 1);
}

TEST(MeshTest, TriangleIdentifierIsAHashOfTheCorners) {
  tEditMesh e;
  tMaterial refract;
  refract.reflectionMode = 2;
  const tVector3 p[3] = {tVector3(1, 2, 3), tVector3(-4, 5, 0.5f), tVector3(0, 0, 7)};
  tU32 w[3];
  for (int k = 0; k < 3; ++k) w[k] = Corner(e, e.AddPosition(p[k]));
  // The same three wedges go in twice with different materials, so the corner hash is equal and a
  // difference between the two identifiers can come only from the material.
  e.AddTriangle(w[0], w[1], w[2], nullptr);
  e.AddTriangle(w[0], w[1], w[2], &refract);
  tU32 h = 0;
  for (const tVector3& c : p)
    for (float f : {c.x, c.y, c.z}) {
      tU32 bits;
      // Copies the raw bits of the float. A numeric conversion would turn 0.5 into 0 and is
      // undefined for -4.
      memcpy(&bits, &f, sizeof bits);
      h ^= tHashInt(bits);
    }
  tMesh m;
  m.BuildFromEditMesh(e);
  ASSERT_EQ(m.sections.count, 2u);
  // The low 14 bits plus a half: h = 0x12345 leaves 0x2345 = 9029, so the id is 9029.5. The XOR
  // makes h independent of the corner order.
  EXPECT_EQ(m.vertices[m.sections[0]->primitives[0].index[2]].id, float(h & 0x3FFF) + 0.5f);
  // With reflectionMode 2 the same hash moves up by 0x4000, 9029.5 becoming 25413.5, so the two
  // ranges cannot overlap.
  EXPECT_EQ(m.vertices[m.sections[1]->primitives[0].index[1]].id,
            float((h & 0x3FFF) + 0x4000) + 0.5f);
  EXPECT_EQ(m.vertices.count, 6u);
}

TEST(MeshTest, SectionsPerMaterialInOrderOfFirstUse) {
  tEditMesh e;
  tMaterial a, b;
  BuildTriangleCube(e, &a);
  // Faces 3 and 7 are not neighbours in the list but must land in one section, which shows
  // grouping by material and not by runs: 12 - 2 = 10 triangles stay with a.
  e.faces[3].material = &b;
  e.faces[7].material = &b;
  tMesh m;
  m.BuildFromEditMesh(e);
  ASSERT_EQ(m.sections.count, 2u);
  EXPECT_EQ(m.sections[0]->material, &a);
  EXPECT_EQ(m.sections[0]->primitives.count, 10u);
  EXPECT_EQ(m.sections[1]->primitives.count, 2u);
  // Rebuilt with one material: the surplus section is kept but not in use (the last free one
  // is the one reused).
  tEditMesh one;
  BuildTriangleCube(one, &a);
  m.BuildFromEditMesh(one);
  ASSERT_EQ(m.sections.count, 2u);
  EXPECT_FALSE(m.sections[0]->inUse);
  EXPECT_TRUE(m.sections[1]->inUse);
  EXPECT_EQ(m.sections[1]->primitives.count, 12u);
  tMeshInst inst(&m, false, false, nullptr);
  tRenderJobQueue q;
  // A made-up non-null address for both sections, as there is no device to create geometry. The
  // single job then shows that a section out of use is passed over even when its geometry is set.
  // The address must not be dereferenced.
  for (tMesh::Section* s : m.sections)
    s->geometry = reinterpret_cast<tGeometryDx11*>(uintptr_t(64));
  inst.GetRenderJobs(tMatrix4x4(), 0, q);
  EXPECT_EQ(q.GetCount(), 1u);
  EXPECT_EQ(q.GetJob(0).material, &a);
  // Taken out again before the mesh is destroyed, since no object lives at that address.
  for (tMesh::Section* s : m.sections) s->geometry = nullptr;
}

TEST(MeshTest, BrokenEditMeshFacesAreLeftOut) {
  tEditMesh e;
  BuildTriangleCube(e, nullptr);
  const tU32 far[3] = {0, 1, 77};
  e.AddFace(far, 3, nullptr);
  const tU32 two[2] = {0, 1};
  e.AddFace(two, 2, nullptr);
  // Set by hand after the two-corner face, so the build meets a mesh whose flag disagrees with its
  // faces.
  e.allTriangles = true;
  tMesh m;
  m.BuildFromEditMesh(e);
  EXPECT_EQ(m.vertices.count, 36u);
  EXPECT_EQ(m.sections[0]->primitives.count, 12u);
  tEditMesh none;
  m.BuildFromEditMesh(none);
  EXPECT_EQ(m.vertices.count, 0u);
  EXPECT_FALSE(m.sections[0]->inUse);
}

TEST(MeshTest, CirclesAndWireBoxes) {
  tMesh m;
  m.AddCircle(16, tMatrix4x4(), tColor(1, 2, 3, 4));
  EXPECT_EQ(m.vertices.count, 16u);
  ASSERT_EQ(m.sections.count, 1u);
  const tMesh::Section& s = *m.sections[0];
  EXPECT_EQ(s.material, &g_lineMaterial);
  // 16 edges close the ring and one more line joins vertex 0 to vertex 8, half way round.
  ASSERT_EQ(s.primitives.count, 17u);
  EXPECT_EQ(s.primitives[15].index[0], 15u);
  EXPECT_EQ(s.primitives[15].index[1], 0u);
  EXPECT_EQ(s.primitives[16].index[0], 0u);
  EXPECT_EQ(s.primitives[16].index[1], 8u);
  EXPECT_EQ(m.vertices[4].position, tVector3(1, 0, 0));  // sin, cos: a quarter turn
  m.AddWireBox(nullptr, tColor());
  EXPECT_EQ(m.vertices.count, 24u);
  // The box adds 8 vertices and 12 edges to the same line section: 17 + 12 = 29.
  EXPECT_EQ(s.primitives.count, 29u);
  EXPECT_EQ(m.vertices[16].position, tVector3(-0.5f, -0.5f, -0.5f));
  // The opposite corner is the box's number 6, not 7, so its corners do not follow the bit order
  // of BuildTriangleCube.
  EXPECT_EQ(m.vertices[22].position, tVector3(0.5f, 0.5f, 0.5f));
  EXPECT_EQ(s.primitives[28].index[0], 19u);
  EXPECT_EQ(s.primitives[28].index[1], 23u);
  m.Clear();
  EXPECT_EQ(m.vertices.count, 0u);
  EXPECT_FALSE(m.sections[0]->inUse);
}

TEST(MeshTest, LevelOfDetailByDistance) {
  tMesh a, b, c;
  const tMeshInst::Lod lods[3] = {{&a, 0}, {&b, 10}, {&c, 20}};
  tMeshInst inst(lods, 3, true, false, nullptr);
  struct Case {
    float distance;
    // A level starts at its own distance, so 10 already picks level 1; a negative distance falls
    // back to level 0.
    tU32 level;
  } const cases[] = {{5, 0}, {10, 1}, {15, 1}, {25, 2}, {-1, 0}};
  for (const Case& k : cases) EXPECT_EQ(inst.ChooseLod(k.distance), k.level) << k.distance;
  EXPECT_TRUE(inst.GetBoundingBox().IsEmpty());  // all meshes empty
  // Set after the instance was built and on the middle level: the box must be gathered when asked
  // for, and from more than the first mesh.
  b.boundingBox.SetMinMax(tVector3(-1, -1, -1), tVector3(1, 2, 1));
  EXPECT_EQ(inst.GetBoundingBox().GetMax(), tVector3(1, 2, 1));
}

}  // namespace
