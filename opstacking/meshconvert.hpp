#pragma once
// The mesh operators that derive a mesh from another kind of result: "Bitmap to mesh" and
// "Create displaced" (a bitmap read back from the device), "Silhouette Extrude" (a mesh seen
// along an axis) and "Model To Mesh" (a model's ray-traceable meshes). Each creates its result
// first, so the slot holds a mesh on every path, and refills it completely. GUI thread only,
// inside stack processing; arguments follow the exec calling convention (opexec.hpp).

#include "opstacking/meshops.hpp"

// Meshes the bitmap converters build at most: a bitmap whose mesh would pass this many
// vertices gives an empty mesh and one log line instead of exhausting memory.
constexpr tU32 kBitmapMeshMaxVertices = 16777216;

// The bitmap result's RGBA8 pixels, row by row from the top, red in the lowest byte; false
// (pixels untouched, sizes 0) without a bitmap, a texture or the device.
bool ReadBitmapPixels(tIOpResult* bitmap, tArray<tU32>& pixels, tU32& width, tU32& height);

// One square per lit pixel (red not 0), pixel (x, y) covering x / (w - 1) .. (x + 1) / (w - 1)
// and -y / (h - 1) .. -(y + 1) / (h - 1) in z = 0, each with four vertices of its own facing
// +z; the last row and column are never used. Normals are not recomputed, edges not built.
void tMeshBitmapToMeshOp_Exec(tIOpResult** result, tIOpResult* bitmap);

// A double-sided relief over size.x x size.y: every pixel with a lit neighbour (of its eight;
// outside counts as black) gets a top vertex at +(red / 255 x scale + thickness / 2) and a
// bottom one mirrored below, the cells between them faces by AddDisplacedCellFaces, then
// tEditMesh::Smooth by smoothness, full normals and the box.
void tMeshCreateDisplacedOp_Exec(tIOpResult** result, tVector2 size, tF32 scale, tF32 thickness,
                                 tF32 smoothness, tIOpResult* material, tIOpResult* bitmap);

// The faces of one cell of "Create displaced": top[k] and bottom[k] are the wedges of its
// corners TL, TR, BR, BL (kNone where the pixel has no vertices). Four corners give a top and a
// bottom quad; three a top and a bottom triangle and a wall across the gap; two along a side a
// wall; two across a diagonal, one or none nothing. Returns the faces added.
tU32 AddDisplacedCellFaces(tEditMesh& mesh, const tU32* top, const tU32* bottom,
                           tMaterial* material);

// The silhouette edges of input seen along axis (0 x, 1 y, 2 z; other values count as x):
// edges between two faces whose stored normals' signs along the axis differ (the sign of 0
// being 0), each undirected edge once, border edges never. Two vertices per edge, start then
// end, and no faces. Rebuilds the input's edges in place.
void tMeshSilhouetteExtrudeOp_Exec(tIOpResult** result, tI32 axis, tIOpResult* input);

// Every edit mesh a mesh-level ray-tracing tree of the model's scene was built from, merged
// under its entry's accumulated transform (MergeSceneEntryMeshes). Normals are not recomputed
// and no edges built.
void tMeshModelToMeshOp_Exec(tIOpResult** result, tIOpResult* input);
