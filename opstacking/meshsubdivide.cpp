// Mesh operators "Subdivide" and "Smooth" over tEditMesh::Subdivide and tEditMesh::Smooth.

#include "math/matrix.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"

namespace {

// The count-only emptying of a result's refill: storage stays for the next pass.
void Empty(tEditMesh& m) {
  m.positions.Clear();
  m.normals.Clear();
  m.texCoords.Clear();
  m.wedges.Clear();
  m.faces.Clear();
  m.boundingBox.Clear();
  m.allTriangles = true;
}

}  // namespace

void tMeshSubdivideOp_Exec(tIOpResult** result, tF32 smoothness, tI32 iterations,
                           tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  const tU32 passes = tU32(tOpEnumIndex(iterations, 6, 0)) + 1;
  tEditMesh temporary;
  tEditMesh* source = mesh;
  tEditMesh* target = &temporary;
  for (tU32 i = 0; i < passes; ++i) {
    Empty(*target);
    source->UpdateEdges();
    target->Subdivide(*source, smoothness);
    tEditMesh* t = source;
    source = target;
    target = t;
  }
  if (source == &temporary) {
    // The arrays change hands instead of being copied back.
    tEditMesh::SwapArrays(mesh->positions, temporary.positions);
    tEditMesh::SwapArrays(mesh->normals, temporary.normals);
    tEditMesh::SwapArrays(mesh->texCoords, temporary.texCoords);
    tEditMesh::SwapArrays(mesh->wedges, temporary.wedges);
    tEditMesh::SwapArrays(mesh->faces, temporary.faces);
    mesh->allTriangles = temporary.allTriangles;
  }
  mesh->UpdateBoundingBox();
  mesh->UpdateNormals(true);
}

void tMeshSmoothOp_Exec(tIOpResult** result, tF32 amount, tIOpResult* input) {
  tMeshOpResult* mesh = CopyMeshInput(result, input);
  if (!input) return;
  mesh->Smooth(amount);
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}
