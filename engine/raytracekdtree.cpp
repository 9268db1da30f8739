// The stand-in ray-tracing structure: a record of the mesh it was built from.

#include "engine/raytracekdtree.hpp"

#include "engine/mesh.hpp"

tRaytraceKdTree::tRaytraceKdTree() : triangleCount(0), nodeCount(0), rebuildPending(true) {}

tRaytraceKdTree::~tRaytraceKdTree() {}

void tRaytraceKdTree::BuildFromMesh(tMesh* mesh, const tEditMesh* editMesh) {
  (void)editMesh;  // the real tree reads ray-tracer material data from it
  box.Clear();
  triangleCount = 0;
  materials.Clear();
  rebuildPending = false;
  if (!mesh) return;
  box = mesh->boundingBox;
  for (const tMesh::Section* s : mesh->sections) {
    if (!s->inUse || s->primitiveType != tMesh::kTriangles) continue;
    triangleCount += s->primitives.count;
    if (materials.Find(s->material) < 0) materials.Append(s->material);
  }
}
