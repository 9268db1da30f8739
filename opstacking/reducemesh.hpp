#pragma once
// "ReduceMesh": edge rotations between pairs of neighbouring quads, one per repetition, and the
// removal of the quads they collapse. A face's removal mark lives in the word UpdateNormals
// keeps its area weight in (all bits set: removed). GUI thread only, inside stack processing.

#include "opstacking/opresults.hpp"

// The mark of a removed face in its area-weight word.
constexpr tU32 kReduceMeshRemoved = 0xFFFFFFFFu;
tU32 GetReduceMeshMark(const tEditMesh::Face& face);
void SetReduceMeshMark(tEditMesh::Face& face, tU32 mark);

// A copy of the input with fresh edges, one log line per face that is not a quad, then
// numIterations - 1 repetitions (1..255) of one rotation each: the first half-edge, from index
// 0, that RotateQuadEdge turns. The collapsed quads are removed with the vertices no face uses
// any longer; corner positions, edges and the box are renewed. Epsilon is not used.
void tMeshReduceMeshOp_Exec(tIOpResult** result, tF32 epsilon, tI32 numIterations,
                            tIOpResult* input);

// Rotates the edge of half-edge h one step around the hexagon of its two quads: F = (a, b, c, d)
// and G = (b, a, e, f), h running from a to b, become (a, e, c, d) and (b, c, e, f), the
// half-edges' start wedges and twins following; then MarkCollapsedQuads. 1.0 after a rotation;
// -1.0 (nothing written) for a border half-edge, one next to a removed face or a face that is
// not a quad, or an index outside the mesh. Needs the edges of UpdateEdges; the corners'
// position slots and the edges' end wedges are left for the caller to renew.
tF32 RotateQuadEdge(tEditMesh& mesh, tU32 h);

// True for a quad whose corners 0 and 2, or 1 and 3, have wedges on the same position.
bool IsCollapsedQuad(const tEditMesh& mesh, const tEditMesh::Face& face);
// Marks every collapsed quad removed.
void MarkCollapsedQuads(tEditMesh& mesh);
