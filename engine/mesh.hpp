#pragma once
// tMesh: the drawable form of a mesh, 52-byte vertices (vertex layout 0) and one draw section
// per (material, primitive type), each with a geometry of the device layer. Built from an edit
// mesh or vertex by vertex (gizmos, overlays); point sections are drawn as camera-facing quads
// rebuilt at every draw. Owned by its operator result or editor object; materials are not
// owned. A section's vertex list points into the vertex array, so vertices must not be added or
// removed between FinishLoading and the last draw. GUI thread only.
//
// Memory policy: sections are never deleted before the mesh, only marked free by Clear and
// reused by GetSection; every array keeps its storage across rebuilds.
//
// tMeshInst: a mesh in a scene, with up to five levels of detail chosen by camera distance.

#include "engine/geometry_dx11.hpp"
#include "engine/scene.hpp"
#include "math/color.hpp"
#include "math/geometry.hpp"
#include "system/array.hpp"

class tEditMesh;
class tMaterial;

class tMesh {
 public:
  enum : tU32 { kPoints = 0, kLines = 1, kTriangles = 2 };
  enum : tU32 { kStatic = 0, kDynamic = 1 };

  struct Vertex {  // vertex layout 0
    tVector3 position;
    tF32 id;  // triangle identifier + 0.5 for edit-mesh triangles, 1 for point quads, else 0
    tVector3 normal;
    tF32 u, v;
    tColor colour;
    tVector3 faceNormal;
  };
  struct Primitive {
    tU32 index[3];  // vertex indices; slots past the primitive's size are 0
  };
  struct Section {
    tArray<Primitive> primitives;
    tArray<Vertex*> vertexList;  // FinishLoading: distinct vertices in first-use order
    tArray<tU32> indexList;      // FinishLoading: indices into the vertex list
    tMaterial* material;         // not owned
    tGeometryDx11* geometry;     // null until FinishLoading
    tU32 primitiveType;          // kPoints, kLines, kTriangles
    bool inUse;
  };

  tMesh();
  ~tMesh();  // releases every section's geometry (while the device layer exists)
  tMesh(const tMesh&) = delete;
  tMesh& operator=(const tMesh&) = delete;

  void Clear();
  void Reserve(tU32 count);
  Section* GetSection(tMaterial* material, tU32 primitiveType);
  tU32 AddVertex(const tVector3& position, const tColor& colour);
  // count 1..3 indices; out-of-range counts add nothing.
  void AddPrimitive(Section& section, const tU32* indices, tU32 count);
  void AddPoint(tU32 index, tMaterial* material);
  void AddLine(tU32 index0, tU32 index1, tMaterial* material);
  void AddTriangle(tU32 index0, tU32 index1, tU32 index2, tMaterial* material);
  void AddColoredPoint(const tVector3& position, const tColor& colour, tMaterial* material);
  void AddColoredLine(const tVector3& position0, const tVector3& position1, const tColor& colour);
  // n segments of the unit circle in the xy plane under the transform, plus a line from vertex
  // 0 to vertex n / 2 that shows its orientation; line material.
  void AddCircle(tU32 segments, const tMatrix4x4& transform, const tColor& colour);
  // Eight corners (null: the unit cube about the origin) and their twelve edges.
  void AddWireBox(const tVector3* corners, const tColor& colour);

  // Builds vertices, sections and geometries; a copy is triangulated when needed.
  void FromEditMesh(const tEditMesh& editMesh, tU32 usageMode);
  // Vertices and sections from an all-triangle edit mesh: one vertex per triangle corner,
  // with the triangle's identifier and face normal. Broken faces are skipped. No geometry.
  void BuildFromEditMesh(const tEditMesh& editMesh);
  // Vertex and index lists of every section in use and their geometries; static ones are
  // filled at once. Needs g_graphics.
  void FinishLoading(tU32 usageMode, bool recomputeBox);
  // The device layer's fill callback; user data is the section.
  static void FillGeometry(tGeometryDx11* geometry, void* section);

  tArray<Vertex> vertices;
  tArray<Section*> sections;  // owned
  tAABB boundingBox;
  tU32 usageMode;  // of the last FinishLoading

 private:
  void ReleaseGeometry(Section& section);
};
static_assert(sizeof(tMesh::Vertex) == 52, "vertex layout 0");
static_assert(sizeof(tMesh::Primitive) == 12, "three indices");

class tMeshInst : public tIRenderable {
 public:
  static constexpr tU32 kMaxLods = 5;
  struct Lod {
    tMesh* mesh;    // not owned
    tF32 distance;  // camera distance from which this level is used
  };

  // count is clamped to 1..5; with buildRaytraceData a ray-tracing tree is built from level 0.
  tMeshInst(const Lod* levels, tU32 count, bool castsShadow, bool buildRaytraceData,
            const tEditMesh* editMesh);
  tMeshInst(tMesh* mesh, bool castsShadow, bool buildRaytraceData, const tEditMesh* editMesh);

  void GetRenderJobs(const tMatrix4x4& world, tF32 distance, tRenderJobQueue& queue) override;
  tAABB GetBoundingBox() override;
  // The level GetRenderJobs uses at that distance.
  tU32 ChooseLod(tF32 distance) const;

  Lod lods[kMaxLods];
  tU32 count;
  bool castsShadow;

 private:
  void Init(const Lod* levels, tU32 n, bool castsShadow, bool buildRaytraceData,
            const tEditMesh* editMesh);
};
