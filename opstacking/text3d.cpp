// The mesh operator "Text 3D": glyph outlines of the text layer triangulated with their holes,
// extruded into a solid with a reversed back copy and side walls, centred and box-mapped.

#include <cstring>

#include "engine/polygontriangulator.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opfont.hpp"
#include "opstacking/opparams.hpp"

namespace {

// The text's cell height in outline units: one unit becomes Size x 0.0025.
constexpr int kText3DCellHeight = 500;
constexpr tF32 kText3DUnit = 0.0025f;
// Scale and depth stay below these, so that positions, their cross products and the normals
// made of them stay finite for texts of any length.
constexpr tF32 kMaxScale = 1e10f;
constexpr tF32 kMaxDepth = 1e18f;

tF32 ClampMagnitude(tF32 v, tF32 limit) { return v < -limit ? -limit : v > limit ? limit : v; }

// Reused by every run: an unchanged frame allocates nothing. GUI thread.
struct tText3DWork {
  tText::tPolylines outlines;
  tArray<tVector3> contour;
  tPolygonTriangulator triangulator;
};
tText3DWork& Work() {
  static tText3DWork work;
  return work;
}

}  // namespace

bool AddText3DContours(tPolygonTriangulator& triangulator, const char* font, const char* text,
                       tF32 size, tF32 depth, tI32 style, tI32 align) {
  tText::tFontDesc desc;
  desc.family = font;
  desc.height = kText3DCellHeight;
  desc.sizing = tText::tSizing::CellHeight;
  desc.bold = (style & 2) != 0;
  desc.italic = (style & 4) != 0;
  desc.underline = (style & 8) != 0;
  tText::tFont f;
  if (!tOpenOpFont(f, desc)) return false;
  const tI32 alignIndex = tOpEnumIndex(align, 3, 0);
  const tText::tAlign layout = alignIndex == 1   ? tText::tAlign::Right
                               : alignIndex == 2 ? tText::tAlign::Center
                                                 : tText::tAlign::Left;
  tText3DWork& work = Work();
  tText::tPolylines& outlines = work.outlines;
  f.OutlineText(text, text ? strlen(text) : 0, layout, (style & 1) != 0, outlines);

  const tF32 s = ClampMagnitude(tOpFiniteOr0(size), kMaxScale / kText3DUnit) * kText3DUnit;
  const tF32 z = -ClampMagnitude(tOpFiniteOr0(depth), kMaxDepth) * 0.5f;
  tArray<tVector3>& contour = work.contour;
  tU32 first = 0;
  for (const tU32 end : outlines.ends) {
    contour.Clear();
    const tI32 x0 = outlines.xy[2 * first], y0 = outlines.xy[2 * first + 1];
    for (tU32 i = first; i < end; i++) {
      const tI32 x = outlines.xy[2 * i], y = outlines.xy[2 * i + 1];
      // A point back on its figure's first point closes the figure.
      if (i != first && x == x0 && y == y0) continue;
      contour.Append(tVector3(tF32(x) * s, -tF32(y) * s, z));
    }
    triangulator.AddContour(contour.Data(), contour.count);
    first = end;
  }
  return true;
}

void tMeshText3DOp_Exec(tIOpResult** result, tF32 size, tF32 depth, tI32 style, tI32 align,
                        const char* font, const char* text, tIOpResult* materialResult) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  if (!text || !*text) return;
  tMaterial* material = GetLinkedMaterial(materialResult);
  depth = ClampMagnitude(tOpFiniteOr0(depth), kMaxDepth);
  const bool extrude = depth > 0;

  tPolygonTriangulator& triangulator = Work().triangulator;
  triangulator.Clear();
  AddText3DContours(triangulator, font, text, size, depth, style, align);
  // A failed run keeps the triangles it completed.
  triangulator.Triangulate();

  // Front: one position, zero normal, white (0, 0) coordinate and wedge per point, so wedge i
  // is point i.
  const tColor white(255, 255, 255, 255);
  const tArray<tVector3>& points = triangulator.points;
  const tArray<tU32>& triangles = triangulator.triangleIndices;
  const tU32 f = points.count, c = triangles.count / 3;
  mesh->Reserve(extrude ? 2 * f + 4 * f : f, extrude ? 2 * c + f : c);
  auto addVertex = [&](const tVector3& p) {
    return mesh->AddWedge(mesh->AddPosition(p), mesh->AddNormal(tVector3(0, 0, 0)),
                          mesh->AddTexCoord(tVector2(0, 0), white));
  };
  for (const tVector3& p : points) addVertex(p);
  for (tU32 i = 0; i < c; i++)
    mesh->AddTriangle(triangles[3 * i], triangles[3 * i + 1], triangles[3 * i + 2], material);

  if (extrude) {
    // Back: the front mirrored to z = +depth / 2, faces reversed.
    for (tU32 i = 0; i < f; i++) {
      tVector3 p = mesh->positions[i].position;
      p.z = -p.z;
      addVertex(p);
    }
    for (tU32 i = 0; i < c; i++)
      mesh->AddTriangle(triangles[3 * i + 2] + f, triangles[3 * i + 1] + f, triangles[3 * i] + f,
                        material);
    // Side walls on the outline edges: front edge A -> B has no twin; the back face holds
    // B' -> A', and the quad (B', B, A, A') joins them.
    mesh->UpdateEdges();
    for (tU32 i = 0; i < c; i++) {
      for (tU32 k = 0; k < 3; k++) {
        const tU32 e = mesh->faces[i].edges[k];
        if (e == tEditMesh::kNone || mesh->edges[e].twin >= 0) continue;
        const tU32 a = mesh->wedges[mesh->edges[e].startWedge].position;
        const tU32 b = mesh->wedges[mesh->edges[e].endWedge].position;
        const tU32 quad[4] = {b + f, b, a, a + f};
        tU32 w[4];
        for (tU32 q = 0; q < 4; q++)
          w[q] = mesh->AddWedge(quad[q], mesh->AddNormal(tVector3(0, 0, 0)),
                                mesh->AddTexCoord(tVector2(0, 0), white));
        mesh->AddFace(w, 4, material);
      }
    }
  }

  mesh->UpdateBoundingBox();
  mesh->UpdateNormals(true);
  const tVector3 centre = mesh->boundingBox.centre;
  for (tEditMesh::Position& p : mesh->positions) p.position -= centre;
  mesh->boundingBox.centre.Zero();
  mesh->LayoutUV(tVector2(4, 4), 0, false, false, 0, false);
}
