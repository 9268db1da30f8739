#pragma once
// tPolygonTriangulator: planar contours (glyph outlines, the shapes of a vector drawing) to
// triangles through the GLU polygon tessellator, which resolves holes (odd winding rule) and
// self-intersections. The result is index triples into the points; crossings the tessellator
// creates are appended to the points. One thread at a time; no locks.
//
// Contours come from files, so anything goes: contours of fewer than three points, repeated
// points, crossings and non-finite coordinates never crash. Points with a non-finite
// coordinate are left out of the tessellation; such points and the tessellator's own errors
// make Triangulate return false with whatever triangles were complete (possibly none).

#include "math/vector.hpp"
#include "system/array.hpp"

class tEditMesh;
class tMaterial;

class tPolygonTriangulator {
 public:
  // The first point and the point count of a contour, kept apart so a contour may hold any
  // number of points (vector drawings pass thousands).
  struct Contour {
    tU32 first;
    tU32 count;
  };
  // The error of a point with a non-finite coordinate; other errors are the tessellator's
  // numbers (GLU_TESS_ERROR1..8, GLU_OUT_OF_MEMORY).
  static constexpr tU32 kErrorNotFinite = 1;

  // Appends a closed contour (the last point joins the first).
  void AddContour(const tVector3* contourPoints, tU32 count);
  // Forgets the contours, points, triangles and error.
  void Clear();
  // Fills the triangle indices from all contours; false when the tessellator reported an error
  // or a point was left out (firstError says which), the complete triangles are kept.
  bool Triangulate();
  // Appends one position and wedge per point and one face per triangle; the normals are the
  // triangles' common unit normal (+z when they have no area), the texture coordinates the
  // points' x and y. Returns the index of the first appended face.
  tU32 AddToMesh(tEditMesh& mesh, tMaterial* material) const;

  tArray<tVector3> points;
  tArray<tU32> triangleIndices;  // three per triangle
  tArray<Contour> contours;
  tU32 firstError = 0;  // 0 when the last Triangulate went without error
};
