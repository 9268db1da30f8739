#pragma once
// The torus the ray-tracing benchmarks share: about n triangles over a shared vertex grid with
// normals and texture coordinates, made once per process (the first call's n) and kept.
#include <cmath>

#include "engine/mesh.hpp"

// A torus of about n triangles over a shared grid of vertices, with normals and texture
// coordinates.
inline tMesh* tBenchTorus(tU32 n) {
  static tMesh* cached = nullptr;
  if (cached) return cached;
  tMesh* m = new tMesh();
  const tU32 seg = tU32(std::sqrt(double(n) / 2.0));
  for (tU32 i = 0; i < seg; i++)
    for (tU32 j = 0; j < seg; j++) {
      const double u = 2 * M_PI * i / seg, v = 2 * M_PI * j / seg;
      const double r = 1.0 + 0.35 * std::cos(v);
      const tU32 k = m->AddVertex(
          tVector3(float(r * std::cos(u)), float(0.35 * std::sin(v)), float(r * std::sin(u))),
          tColor(255, 255, 255, 255));
      tMesh::Vertex& x = m->vertices[k];
      x.normal = tVector3(float(std::cos(v) * std::cos(u)), float(std::sin(v)),
                          float(std::cos(v) * std::sin(u)));
      x.u = float(i) / seg, x.v = float(j) / seg;
    }
  auto at = [seg](tU32 i, tU32 j) { return (i % seg) * seg + j % seg; };
  for (tU32 i = 0; i < seg; i++)
    for (tU32 j = 0; j < seg; j++) {
      m->AddTriangle(at(i, j), at(i + 1, j), at(i, j + 1), nullptr);
      m->AddTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), nullptr);
    }
  m->boundingBox.FromPoints(m->vertices.Data(), sizeof(tMesh::Vertex), m->vertices.count);
  cached = m;
  return m;
}

inline tU32 tBenchTriangleCount(const tMesh* m) {
  tU32 n = 0;
  for (const tMesh::Section* s : m->sections) n += s->primitives.count;
  return n;
}
