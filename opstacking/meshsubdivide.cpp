// Mesh operators "Subdivide" and "Smooth" over tEditMesh::Subdivide and tEditMesh::Smooth.

#include "math/matrix.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"

void tMeshSubdivideOp_Exec(tIOpResult** result, tF32 smoothness, tI32 iterations,
                           tIOpResult* input) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  const tU32 passes = tU32(tOpEnumIndex(iterations, 6, 0)) + 1;
  // The levels alternate between the result and a temporary mesh; the input starts in the one
  // that makes the last level land in the result, whose storage the next run reuses.
  tEditMesh temporary;
  tEditMesh* source = passes & 1 ? &temporary : mesh;
  tEditMesh* target = passes & 1 ? mesh : &temporary;
  if (input) source->Merge(*static_cast<tMeshOpResult*>(input), tMatrix4x4());
  for (tU32 i = 0; i < passes; ++i) {
    target->Empty();
    source->UpdateEdges();
    target->Subdivide(*source, smoothness);
    tEditMesh* t = source;
    source = target;
    target = t;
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
