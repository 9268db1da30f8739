#pragma once
// tEditMesh: the editable polygon mesh every mesh operator works on. A plain value: six
// growable arrays (tArray's memory policy: byte-copied records, doubling on append, nothing
// shrinks unless said), a bounding box and the all-triangles flag. Faces share positions
// through wedges (one position, normal and texture coordinate per face corner). Materials are
// shared, never owned. One thread at a time; no locks.
//
// Meshes arrive from operators and files, so every operation tolerates broken faces (corner
// counts outside 3..8, indices past the arrays, not-a-number positions): they are skipped or
// given zero measures, and nothing reads outside an array.
//
// The edge list, the faces' edge indices, area weights and corner angles are snapshots of the
// last UpdateEdges / UpdateNormals (UpdateNormals(true) leaves the edges current when no face
// is broken, naming the corners' new wedges); the box is that of the last UpdateBoundingBox or
// Merge.

#include "math/color.hpp"
#include "math/geometry.hpp"
#include "math/vector.hpp"
#include "system/array.hpp"

class tMaterial;

class tEditMesh {
 public:
  static constexpr tU32 kMaxCorners = 8;
  static constexpr tU32 kNone = 0xFFFFFFFFu;  // an index that names nothing

  struct Position {
    tVector3 position;
    tU32 scratch;  // operators' own bookkeeping; 0 when appended
    tU8 selected;  // vertex selection mark
    tU8 selectionTag;
  };
  struct TexCoord {
    tF32 u, v;
    tColor colour;  // opaque black unless given
  };
  struct Wedge {
    tU32 position, normal, texCoord;
    tU32 scratch;  // 0 when appended; RemoveUnusedVertices marks renumbered wedges with it
  };
  struct Face {
    tVector3 normal;              // unit face normal from UpdateNormals; zero when appended
    tMaterial* material;          // never null after AddFace (the default material); not owned
    tU32 wedges[kMaxCorners];     // slots past the corner count are 0
    tU32 positions[kMaxCorners];  // the position of each corner's wedge
    tU32 edges[kMaxCorners];      // edge starting at each corner; valid after UpdateEdges only
    tF32 areaWeight;              // |(p1 - p0) x (p2 - p0)|, from UpdateNormals(true)
    tU8 selectionTag;
    tU8 selected;
    tU8 cornerCount;  // 3..8
  };
  struct Edge {
    tU32 startWedge, endWedge;
    tU32 face;
    tU32 next, previous;  // edges of the neighbouring corners of the same face
    tI32 twin;            // edge of a neighbour face between the same two positions, or -1
    tF32 cornerAngle;     // radians at the start corner, from UpdateNormals(true)
  };

  tEditMesh();
  tEditMesh(const tEditMesh& other);
  tEditMesh& operator=(const tEditMesh& other);

  // Frees all six arrays and sets the all-triangles flag; the box stays as it was.
  void Clear();
  // Count and capacity of all six arrays to zero (storage goes at the next growth); empties
  // the box and sets the flag.
  void Reset();
  // The counts of positions, normals, texture coordinates, wedges and faces to 0 with their
  // storage kept for a refill; empties the box and sets the flag. The edges stay.
  void Empty();
  void Reserve(tU32 vertexCount, tU32 faceCount);
  // Bytes of the six arrays' elements in use (count x element size).
  tU32 GetByteSize() const;

  tU32 AddPosition(const tVector3& position);
  tU32 AddNormal(const tVector3& normal);  // stored as given
  tU32 AddTexCoord(const tVector2& uv, const tColor& colour);
  tU32 AddWedge(tU32 position, tU32 normal, tU32 texCoord);
  // A normal, a texture coordinate, a position and the wedge that joins them; the wedge index.
  tU32 AddVertex(const tVector3& position, const tVector3& normal, const tVector2& uv,
                 const tColor& colour);
  // count 3..8 (more are cut to 8; fewer make a broken face that the operations skip); null
  // material: the default material. Returns the face index.
  tU32 AddFace(const tU32* wedges, tU32 count, tMaterial* material);
  tU32 AddTriangle(tU32 w0, tU32 w1, tU32 w2, tMaterial* material);
  tU32 AddQuad(tU32 w0, tU32 w1, tU32 w2, tU32 w3, tMaterial* material);

  // Appends other under the transform (row vectors); other may be this mesh.
  void Merge(const tEditMesh& other, const tMatrix4x4& transform);
  // indices: distinct, descending; indices past the face array are ignored. Then
  // RemoveUnusedVertices. Face order is not kept.
  void RemoveFaces(const tU32* indices, tU32 count);
  void RemoveUnusedVertices();
  // Fans every face of more than three corners into triangles, unless the flag says all are.
  void Triangulate();
  // Merges positions closer than epsilon on every axis into the first of them (a hash of
  // epsilon-sized cells finds the partners; linear for meshes without crowds of duplicates).
  void WeldPositions(tF32 epsilon);
  // Moves the positions so that the box's minimum (mode 0), centre (1) or maximum (2) lies at
  // the origin on each selected axis. Needs an up-to-date box; an empty box moves nothing.
  void Align(bool x, bool y, bool z, tU32 xMode, tU32 yMode, tU32 zMode);
  void UpdateBoundingBox();

  // Shared builders of the mesh operators (editmesh_builders.cpp).
  // Appends a flat grid of sx x sy quads in the plane y = 0, centred on the origin and facing
  // up, size.x wide along x and size.y deep along z: (sx + 1)(sy + 1) vertices with normals
  // (0, 1, 0) and opaque white coordinates u = j / sx (from x = -w/2), v = i / sy (from
  // z = +h/2), wedge base + i (sx + 1) + j, base the wedge count on entry. Counts of 0 count
  // as 1. Face normals are (0, 1, 0); edges and the box are not touched.
  void AddGrid(tU32 sx, tU32 sy, const tVector2& size, tMaterial* material);
  // Recomputes every face corner's texture coordinate. mode: 0 cube (by the face normal's
  // dominant axis, from the box-normalised position or, with nonNormalized, the position),
  // 1 sphere (direction from the origin, poles from their neighbours), 2 cylinder (angle
  // about y and normalised height), 3 none ((0, 0)); above 3 counts as 0. flipAxisMask bits
  // X 1, Y 2, Z 4 swap the two axes of faces facing that axis (Z is inverted first, so 0
  // gives (z, y), (z, x), (x, y) for faces facing X, Y, Z). Corners whose shared coordinate
  // would change get a wedge and coordinate of their own; in modes 1 and 2 faces across the
  // wrap of the angle are moved by 1. Then the scale, normals (recalculateNormals) and
  // compaction. Needs up-to-date face normals in mode 0.
  void LayoutUV(const tVector2& scale, tU32 mode, bool recalculateNormals, bool flipUV,
                tU32 flipAxisMask, bool nonNormalized);
  // The weld tolerance of generated meshes: 1e-5 of the largest side of the positions' box,
  // so meshes of any size merge the same seams; FLT_MIN (equal positions) when that side is 0,
  // not finite or so small that the tolerance would be a denormal. Reads the positions, not
  // the stored box.
  tF32 GetWeldEpsilon() const;

  // Derived data (editmesh_derived.cpp).
  void UpdateEdges();
  // True when the edge list is exactly what UpdateEdges would build from the faces now (the
  // corner angles aside), whatever happened to the mesh since.
  bool EdgesAreCurrent() const;
  // Face normals; with vertexNormals also area weights, corner angles and one smoothed normal
  // and wedge per face corner (neighbours bending by less than about 90 degrees are smoothed).
  // Large meshes are worked on by several threads, with the same result as on one.
  void UpdateNormals(bool vertexNormals);
  // At most this many threads for the normal passes of any mesh; 0 (the start) lets them use
  // up to 8, as the machine has them.
  static void SetThreadLimit(tU32 threads);
  void GetPositionNormals(tArray<tVector3>& out) const;
  tF32 GetFaceArea(tU32 face) const;  // 0 for broken faces
  tF32 GetSurfaceArea() const;
  tVector3& GetFaceCenter(tVector3& out, tU32 face) const;
  // Running area sums divided by the total; returns the total. Faces whose area is not finite
  // count as 0.
  tF32 GetFaceAreaCdf(tArray<tF32>& out) const;
  // u, v in [0, 1): a point of fan triangle floor(u (corners - 2)); zeros for a broken face.
  void GetRandomFacePoint(tU32 face, tF32 u, tF32 v, tVector3& position, tVector3& normal) const;
  // The face after r in the table, then GetRandomFacePoint; kNone for an empty table.
  tU32 GetRandomSurfacePoint(const tArray<tF32>& cdf, tF32 r, tF32 u, tF32 v, tVector3& position,
                             tVector3& normal) const;
  // count points weighted by area, each followed by its face normal; none when the surface
  // has no area. state is the Park-Miller state itself.
  void SampleSurface(tU32 state, tU32 count, tArray<tVector3>& out) const;
  // The first entry of a cumulative table greater than value, clamped to count - 1.
  static tU32 SearchCdf(const tArray<tF32>& cdf, tF32 value);

  // Subdivision and relaxation (editmesh_subdivide.cpp).
  // Appends one level of source to this mesh (expected empty; source's edges current): a face
  // point per face, an edge point per edge (the midpoint blended by smoothness towards the
  // mean of the ends and both face points; a border edge keeps its midpoint), a vertex point
  // per position ((n - 2)/n P + S/n^2 with S the sum of its edge and face points, blended by
  // smoothness; a border position with two border neighbours Q1, Q2 moves by smoothness
  // towards (Q1 + 6P + Q2) / 8, other border positions stay) and n quads per face of n
  // corners with its material. Wedges are shared where the two faces of an edge share theirs.
  // A smoothness that is not finite counts as 0. Normals and the box are the caller's.
  void Subdivide(const tEditMesh& source, tF32 smoothness);
  // Rebuilds the edges and moves every position by amount towards the mean of itself and its
  // edge neighbours, each edge counted once, all means taken before anything moves. An amount
  // that is not finite counts as 0. Normals and the box are the caller's.
  void Smooth(tF32 amount);

  // True when the face has 3..8 corners and every index it holds (and its wedges hold) names
  // an element.
  bool IsFaceUsable(const Face& face) const;

  // Moves the kept elements of a to the front in order, turning keep (non-zero: kept) into
  // the new indices; returns the kept count.
  static tU32 Compact(tArrayBase& a, tArray<tU32>& keep);
  static void SwapArrays(tArrayBase& a, tArrayBase& b);

  tArray<Position> positions;
  tArray<tVector3> normals;
  tArray<TexCoord> texCoords;
  tArray<Wedge> wedges;
  tArray<Face> faces;
  tArray<Edge> edges;
  tAABB boundingBox;
  bool allTriangles;

 private:
  // The last step of UpdateNormals: fresh[e] is the smoothed normal of edge e's corner (fresh is
  // the normals array itself when no face is broken).
  void AdoptCornerNormals(tArray<tVector3>& fresh, bool broken);
  // Gives a usable face's corners the wedges w0 + edge of AdoptCornerNormals; without broken
  // faces also its edges the new wedges.
  void AdoptFaceWedges(Face& f, tU32 w0, bool broken);
  // RemoveUnusedVertices in two steps: the faces' marks (keepP: positions the faces name,
  // keepW: corners per wedge), then the removal by those marks.
  void MarkFaceUses(tArray<tU32>& keepP, tArray<tU32>& keepW) const;
  void RemoveUnused(tArray<tU32>& keepP, tArray<tU32>& keepW);
};
