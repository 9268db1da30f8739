#pragma once
// Small drawable meshes for GPU tests and benchmarks, built vertex by vertex into a tMesh with
// their normals and finished as static geometry (g_graphics must be open).
#include <cmath>

#include "engine/editmesh.hpp"
#include "engine/mesh.hpp"

namespace tTestMeshes {

// Scale by scale, then move to at.
inline tMatrix4x4 Placed(const tVector3& at, float scale = 1.0f) {
  tMatrix4x4 m;
  m.Scale(tVector3(scale, scale, scale));
  m.Translate(at);
  return m;
}

// A unit sphere about the origin with outward normals, rings x segments quads. Texture
// coordinates stay 0, so the derivative tangent frame is empty and the shading normal is the
// interpolated one.
inline void BuildSphere(tMesh& mesh, tMaterial* material, const tColor& colour, tU32 rings = 24,
                        tU32 segments = 48) {
  const float pi = 3.14159265358979f;
  for (tU32 r = 0; r <= rings; ++r)
    for (tU32 s = 0; s <= segments; ++s) {
      const float theta = pi * float(r) / float(rings), phi = 2 * pi * float(s) / float(segments);
      const tVector3 n(std::sin(theta) * std::cos(phi), std::cos(theta),
                       std::sin(theta) * std::sin(phi));
      tMesh::Vertex& v = mesh.vertices[mesh.AddVertex(n, colour)];
      v.normal = v.faceNormal = n;
    }
  for (tU32 r = 0; r < rings; ++r)
    for (tU32 s = 0; s < segments; ++s) {
      const tU32 a = r * (segments + 1) + s, b = a + segments + 1;
      mesh.AddTriangle(a, b, a + 1, material);
      mesh.AddTriangle(a + 1, b, b + 1, material);
    }
  mesh.FinishLoading(tMesh::kStatic, true);
}

// A square of side 2 about the origin in the xy plane, facing -z.
inline void BuildSquare(tMesh& mesh, tMaterial* material, const tColor& colour) {
  const tVector3 c[4] = {tVector3(-1, -1, 0), tVector3(-1, 1, 0), tVector3(1, 1, 0),
                         tVector3(1, -1, 0)};
  for (const tVector3& p : c) {
    tMesh::Vertex& v = mesh.vertices[mesh.AddVertex(p, colour)];
    v.normal = v.faceNormal = tVector3(0, 0, -1);
  }
  mesh.AddTriangle(0, 1, 2, material);
  mesh.AddTriangle(0, 2, 3, material);
  mesh.FinishLoading(tMesh::kStatic, true);
}

// The unit cube about the origin as its top and bottom quads in an edit mesh, every coordinate
// (7, 7): enough for a shape to fill its box.
inline void AddUnitCubeQuads(tEditMesh& m) {
  for (tF32 y : {-0.5f, 0.5f}) {
    const tU32 n = m.AddNormal(tVector3(0, y * 2, 0));
    tU32 w[4];
    const tF32 corners[4][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}};
    for (tU32 i = 0; i < 4; i++) {
      const tU32 p = m.AddPosition(tVector3(corners[i][0], y, corners[i][1]));
      w[i] = m.AddWedge(p, n, m.AddTexCoord(tVector2(7, 7), tColor()));
    }
    m.AddQuad(w[0], w[1], w[2], w[3], nullptr);
  }
  m.UpdateBoundingBox();
}

// Three quads on the edge (0, 0, 0)-(1, 0, 0), then a triangle of no area on a position of
// its own: input that mesh operations must survive. Returns the wedges at the shared edge's
// ends, a and b.
inline void AddNonManifoldQuads(tEditMesh& m, tU32& a, tU32& b) {
  auto v = [&](tF32 x, tF32 y, tF32 z) {
    return m.AddVertex(tVector3(x, y, z), tVector3(0, 0, 0), tVector2(0, 0), tColor());
  };
  a = v(0, 0, 0);
  b = v(1, 0, 0);
  m.AddQuad(a, b, v(1, 1, 0), v(0, 1, 0), nullptr);
  m.AddQuad(b, a, v(0, 0, 1), v(1, 0, 1), nullptr);
  m.AddQuad(a, b, v(1, -1, 0), v(0, -1, 0), nullptr);
  const tU32 c = v(2, 2, 2);
  m.AddTriangle(c, c, c, nullptr);
}

}  // namespace tTestMeshes
