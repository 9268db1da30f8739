// Polygon triangulator over the GLU tessellator. A tessellator object lives for one Triangulate
// run only, so no GLU state outlives the call and nothing of GL reaches the header.

#include "engine/polygontriangulator.hpp"

#include <GL/glu.h>

#include <cstdint>

#include "engine/editmesh.hpp"
#include "math/scalar.hpp"

namespace {

// Vertex data words are point indices plus one: the tessellator takes a null word from the
// combine callback for "no vertex made" and would drop a crossing at point 0.
void* IndexToData(tU32 index) { return reinterpret_cast<void*>(uintptr_t(index) + 1); }
tU32 DataToIndex(void* data) { return tU32(reinterpret_cast<uintptr_t>(data) - 1); }

bool IsFinitePoint(const tVector3& p) { return tIsFinite(p.x) && tIsFinite(p.y) && tIsFinite(p.z); }

// Registered only so that the tessellator emits independent triangles, never fans or strips.
void GLAPIENTRY OnEdgeFlag(GLboolean, void*) {}

void GLAPIENTRY OnVertex(void* vertexData, void* polygonData) {
  static_cast<tPolygonTriangulator*>(polygonData)->triangleIndices.Append(DataToIndex(vertexData));
}

void GLAPIENTRY OnError(GLenum error, void* polygonData) {
  tPolygonTriangulator* t = static_cast<tPolygonTriangulator*>(polygonData);
  if (!t->firstError) t->firstError = tU32(error);
}

void GLAPIENTRY OnCombine(GLdouble coords[3], void* [4], GLfloat[4], void** outData,
                          void* polygonData) {
  tPolygonTriangulator* t = static_cast<tPolygonTriangulator*>(polygonData);
  t->points.Append(tVector3(tF32(coords[0]), tF32(coords[1]), tF32(coords[2])));
  *outData = IndexToData(t->points.count - 1);
}

template <class F>
_GLUfuncptr Callback(F* f) {
  return reinterpret_cast<_GLUfuncptr>(f);
}

}  // namespace

void tPolygonTriangulator::AddContour(const tVector3* contourPoints, tU32 count) {
  if (!contourPoints) count = 0;
  Contour c = {points.count, count};
  contours.Append(c);
  points.Reserve(points.count + count);
  for (tU32 i = 0; i < count; ++i) points.Append(contourPoints[i]);
}

void tPolygonTriangulator::Clear() {
  points.Clear();
  triangleIndices.Clear();
  contours.Clear();
  firstError = 0;
}

bool tPolygonTriangulator::Triangulate() {
  triangleIndices.Clear();
  // Drop the crossings of an earlier run: they are appended after the contours' points.
  const tU32 contourPoints =
      contours.count ? contours[contours.count - 1].first + contours[contours.count - 1].count : 0;
  if (points.count > contourPoints) points.Resize(contourPoints);
  triangleIndices.Reserve(points.count * 3);
  firstError = 0;
  if (!contours.count) return true;

  GLUtesselator* tess = gluNewTess();
  if (!tess) {
    firstError = GLU_OUT_OF_MEMORY;
    return false;
  }
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, Callback(OnEdgeFlag));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, Callback(OnVertex));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, Callback(OnError));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, Callback(OnCombine));

  gluTessBeginPolygon(tess, this);
  for (tU32 c = 0; c < contours.count; ++c) {
    const Contour contour = contours[c];
    gluTessBeginContour(tess);
    for (tU32 i = contour.first; i < contour.first + contour.count; ++i) {
      const tVector3 p = points[i];  // a copy: the combine callback may grow the array
      if (!IsFinitePoint(p)) {
        // The sweep orders vertices by comparisons that a NaN defeats.
        if (!firstError) firstError = kErrorNotFinite;
        continue;
      }
      GLdouble coords[3] = {p.x, p.y, p.z};
      gluTessVertex(tess, coords, IndexToData(i));
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);

  // Keep whole triangles over known points only, whatever an aborted run left behind.
  tU32 kept = 0;
  for (tU32 i = 0; i + 3 <= triangleIndices.count; i += 3) {
    const tU32* t = &triangleIndices[i];
    if (t[0] >= points.count || t[1] >= points.count || t[2] >= points.count) continue;
    for (tU32 k = 0; k < 3; ++k) triangleIndices[kept + k] = t[k];
    kept += 3;
  }
  triangleIndices.Resize(kept);
  return firstError == 0;
}

tU32 tPolygonTriangulator::AddToMesh(tEditMesh& mesh, tMaterial* material) const {
  tVector3 sum;
  for (tU32 i = 0; i + 3 <= triangleIndices.count; i += 3) {
    const tVector3 &a = points[triangleIndices[i]], &b = points[triangleIndices[i + 1]],
                   &c = points[triangleIndices[i + 2]];
    sum += tVector3::Cross(b - a, c - a);
  }
  const tVector3 normal =
      sum.LengthSqr() > 0 && IsFinitePoint(sum) ? sum.Normalized() : tVector3(0, 0, 1);
  const tU32 firstFace = mesh.faces.count;
  const tU32 normalIndex = mesh.AddNormal(normal);
  const tU32 firstWedge = mesh.wedges.count;
  mesh.Reserve(mesh.positions.count + points.count, mesh.faces.count + triangleIndices.count / 3);
  for (tU32 i = 0; i < points.count; ++i) {
    const tVector3& p = points[i];
    const tU32 t = mesh.AddTexCoord(tVector2(p.x, p.y), tColor());
    mesh.AddWedge(mesh.AddPosition(p), normalIndex, t);
  }
  for (tU32 i = 0; i + 3 <= triangleIndices.count; i += 3)
    mesh.AddTriangle(firstWedge + triangleIndices[i], firstWedge + triangleIndices[i + 1],
                     firstWedge + triangleIndices[i + 2], material);
  return firstFace;
}
