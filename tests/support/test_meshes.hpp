#pragma once
// Small drawable meshes for GPU tests and benchmarks, built vertex by vertex into a tMesh with
// their normals and finished as static geometry (g_graphics must be open).
#include <cmath>

#include "engine/mesh.hpp"

namespace tTestMeshes {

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

}  // namespace tTestMeshes
