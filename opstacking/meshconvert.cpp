// Mesh converters: "Bitmap to mesh" and "Create displaced" over a bitmap read back from the
// device, "Silhouette Extrude" and "Model To Mesh".

#include "opstacking/meshconvert.hpp"

#include "engine/graphics_dx11.hpp"
#include "engine/scenemeshes.hpp"
#include "math/matrix.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opparams.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

constexpr tF32 kByteToUnit = 0.003921569f;

// Only the red byte counts: a pure green or blue pixel is dark, whatever its alpha.
bool IsLit(tU32 pixel) { return (pixel & 0xFF) != 0; }

// The converters refuse a mesh that would pass the vertex cap with one log line.
bool FitsVertexCap(const char* opName, tU64 vertices) {
  // The count is 64-bit, so a huge bitmap cannot wrap round to a small number before this test.
  // Passing it also makes the callers' later casts to tU32 lossless.
  if (vertices <= kBitmapMeshMaxVertices) return true;
  tWriteLog((tString(opName) + ": " +
             tString::FromInt(tI32(vertices > 0x7FFFFFFF ? 0x7FFFFFFF : vertices)) +
             " vertices are above the limit of 16777216; nothing built")
                .c_str());
  return false;
}

// Faces of a cell by the validity of its corners TL 1, TR 2, BR 4, BL 8.
tU32 CellFaceCount(tU32 valid) {
  // These counts size the Reserve of "Create displaced", so they must match what
  // AddDisplacedCellFaces returns for the same mask. The diagonal pairs 5 and 10 fall to the
  // default and give no faces.
  switch (valid) {
    case 15:
      return 2;
    case 7:
    case 11:
    case 13:
    case 14:
      return 3;
    case 3:
    case 6:
    case 12:
    case 9:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

bool ReadBitmapPixels(tIOpResult* bitmap, tArray<tU32>& pixels, tU32& width, tU32& height) {
  width = height = 0;
  // The cast is unchecked: a non-null argument must be a bitmap result.
  tTexture2dDx11* texture = bitmap ? static_cast<tBmpOpResult*>(bitmap)->texture : nullptr;
  if (!texture || !g_graphics || !texture->width || !texture->height) return false;
  // A readback shorter than width x height is refused, because callers index pixels by the
  // returned sizes. The product is taken in 64 bits so that it cannot wrap.
  if (!g_graphics->ReadTexture2d(texture, pixels) ||
      tU64(pixels.count) < tU64(texture->width) * texture->height)
    return false;
  width = texture->width;
  height = texture->height;
  return true;
}

// ---- Bitmap to mesh -------------------------------------------------------------------------

void tMeshBitmapToMeshOp_Exec(tIOpResult** result, tIOpResult* bitmap) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tArray<tU32> pixels;
  tU32 w = 0, h = 0;
  // With a single row or column there is no square to build, and the steps below would divide by w
  // - 1 or h - 1 = 0.
  if (!ReadBitmapPixels(bitmap, pixels, w, h) || w < 2 || h < 2) return;
  const tU32* px = pixels.Data();
  tU64 squares = 0;
  // This pass must visit the same pixels with the same test as the building loop, or the reserved
  // sizes would not fit. Writing y + 1 < h avoids the unsigned wrap of h - 1.
  for (tU32 y = 0; y + 1 < h; ++y)
    for (tU32 x = 0; x + 1 < w; ++x) squares += IsLit(px[tU64(y) * w + x]);
  if (!FitsVertexCap("Bitmap to mesh", squares * 4)) return;
  // Exactly what the squares need, so nothing grows inside the loop.
  mesh->Reserve(tU32(squares * 4), tU32(squares));
  // A width of 5 gives e = 0.25, so pixel 3 spans 0.75 to 1. g is negative because rows run
  // downwards from y = 0.
  const tF32 e = 1.0f / tF32(w - 1), g = -1.0f / tF32(h - 1);
  const tVector3 facing(0, 0, 1);
  for (tU32 y = 0; y + 1 < h; ++y)
    for (tU32 x = 0; x + 1 < w; ++x) {
      if (!IsLit(px[tU64(y) * w + x])) continue;
      const tF32 x0 = tF32(x) * e, x1 = tF32(x + 1) * e, y0 = tF32(y) * g, y1 = tF32(y + 1) * g;
      const tU32 a = mesh->AddVertex(tVector3(x0, y0, 0), facing, tVector2(0, 0), tOPAQUE_WHITE);
      const tU32 b = mesh->AddVertex(tVector3(x1, y0, 0), facing, tVector2(0, 0), tOPAQUE_WHITE);
      const tU32 c = mesh->AddVertex(tVector3(x1, y1, 0), facing, tVector2(0, 0), tOPAQUE_WHITE);
      const tU32 d = mesh->AddVertex(tVector3(x0, y1, 0), facing, tVector2(0, 0), tOPAQUE_WHITE);
      mesh->AddQuad(a, b, c, d, nullptr);
    }
  mesh->UpdateBoundingBox();
}

// ---- Create displaced -----------------------------------------------------------------------

tU32 AddDisplacedCellFaces(tEditMesh& mesh, const tU32* top, const tU32* bottom,
                           tMaterial* material) {
  tU32 valid = 0;
  // Only the top wedges are tested, so bottom must be kNone in exactly the same corners.
  for (tU32 k = 0; k < 4; ++k)
    if (top[k] != tEditMesh::kNone) valid |= 1u << k;
  // Corner numbers wrap round the cell, so the cases below can count on past 3: T(4) is T(0).
  auto T = [&](tU32 k) { return top[k & 3]; };
  auto B = [&](tU32 k) { return bottom[k & 3]; };
  switch (valid) {
    case 15:
      mesh.AddQuad(T(0), T(1), T(2), T(3), material);
      // The reverse corner order turns the bottom face the other way from the top one.
      mesh.AddQuad(B(3), B(2), B(1), B(0), material);
      return 2;
    case 7:
    case 11:
    case 13:
    case 14: {
      // s: the corner after the missing one; the top and bottom triangles keep the three,
      // the wall closes the diagonal across the gap.
      const tU32 missing = valid == 7 ? 3 : valid == 11 ? 2 : valid == 13 ? 1 : 0;
      // Mask 7 lacks BL (3), so s = 4 and the triangle takes corners 0, 1, 2 = TL, TR, BR; the
      // wall then stands on the diagonal from TL to BR.
      const tU32 s = missing + 1;
      mesh.AddTriangle(T(s), T(s + 1), T(s + 2), material);
      mesh.AddQuad(T(s), T(s + 2), B(s + 2), B(s), material);
      mesh.AddTriangle(B(s + 2), B(s + 1), B(s), material);
      return 3;
    }
    case 3:
    case 6:
    case 12:
    case 9: {
      // The first corner of the side in cell order. Mask 9 holds TL and BL and starts at 3, so its
      // wall runs from BL round to TL.
      const tU32 a = valid == 3 ? 0 : valid == 6 ? 1 : valid == 12 ? 2 : 3;
      mesh.AddQuad(T(a), T(a + 1), B(a + 1), B(a), material);
      return 1;
    }
    default:
      return 0;
  }
}

void tMeshCreateDisplacedOp_Exec(tIOpResult** result, tVector2 size, tF32 scale, tF32 thickness,
                                 tF32 smoothness, tIOpResult* material, tIOpResult* bitmap) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  tArray<tU32> pixels;
  tU32 w = 0, h = 0;
  if (!ReadBitmapPixels(bitmap, pixels, w, h)) return;
  tMaterial* mat = GetLinkedMaterial(material);
  size.Set(tOpFiniteOr0(size.x), tOpFiniteOr0(size.y));
  scale = tOpFiniteOr0(scale);
  thickness = tOpFiniteOr0(thickness);
  const tU32* px = pixels.Data();

  // Lit flags with a border of black, so the eight neighbours are read without bounds tests
  // (GetPixelOrBlack's rule: outside is black).
  const tU64 pw = tU64(w) + 2;
  tArray<tU8> lit;
  // One spare cell on every side: pixel (x, y) lies at row y + 1, column x + 1.
  lit.Resize(tU32(pw * (tU64(h) + 2)));
  tU8* L = lit.Data();
  for (tU64 i = 0; i < lit.count; ++i) L[i] = 0;
  for (tU32 y = 0; y < h; ++y)
    for (tU32 x = 0; x < w; ++x) L[(y + 1) * pw + x + 1] = IsLit(px[tU64(y) * w + x]);

  // The top wedge per pixel (the bottom one follows it), kNone without vertices.
  tArray<tU32> topWedge;
  topWedge.Resize(w * h);
  tU32* map = topWedge.Data();
  tU64 vertices = 0;
  for (tU32 y = 0; y < h; ++y) {
    const tU8* above = L + y * pw;
    const tU8* row = above + pw;
    const tU8* below = row + pw;
    for (tU32 x = 0; x < w; ++x) {
      // The pixel itself, row[x + 1], is left out. In a 3 x 3 bitmap with only the centre lit, the
      // eight outer pixels get vertices and the centre none: 16 vertices, and four cells of three
      // corners with 3 faces each.
      const bool hasLitNeighbour = above[x] | above[x + 1] | above[x + 2] | row[x] | row[x + 2] |
                                   below[x] | below[x + 1] | below[x + 2];
      // 0 only marks that vertices are due; the vertex loop replaces it with the real wedge index.
      map[tU64(y) * w + x] = hasLitNeighbour ? 0 : tEditMesh::kNone;
      vertices += hasLitNeighbour ? 2 : 0;
    }
  }
  if (!FitsVertexCap("Create displaced", vertices)) return;
  tU64 faces = 0;
  for (tU32 y = 0; y + 1 < h; ++y)
    for (tU32 x = 0; x + 1 < w; ++x) {
      const tU32* r0 = map + tU64(y) * w + x;
      const tU32* r1 = r0 + w;
      // The bits follow the corner order TL, TR, BR, BL, the same order in which the face loop
      // fills top[].
      faces += CellFaceCount(
          (r0[0] != tEditMesh::kNone ? 1u : 0u) | (r0[1] != tEditMesh::kNone ? 2u : 0u) |
          (r1[1] != tEditMesh::kNone ? 4u : 0u) | (r1[0] != tEditMesh::kNone ? 8u : 0u));
    }
  mesh->Reserve(tU32(vertices), tU32(faces));

  // A placeholder normal: UpdateNormals computes the real ones once the faces exist.
  const tVector3 facing(0, 0, 1);
  const tF32 stepX = size.x / tF32(w), stepZ = size.y / tF32(h);
  for (tU32 y = 0; y < h; ++y)
    for (tU32 x = 0; x < w; ++x) {
      tU32& top = map[tU64(y) * w + x];
      if (top == tEditMesh::kNone) continue;
      // A dark pixel beside a lit one stays at thickness / 2. Red 255 with scale 2 and thickness 1
      // gives 2.5, and the bottom vertex lies at -2.5.
      const tF32 t = tF32(px[tU64(y) * w + x] & 0xFF) * kByteToUnit * scale + thickness * 0.5f;
      // The step divides by w, not w - 1: size 2 over 4 pixels gives x from -1 to 0.5.
      const tF32 posX = tF32(x) * stepX - size.x * 0.5f, posZ = size.y * 0.5f - tF32(y) * stepZ;
      const tF32 u = tF32(x) / tF32(w), v = tF32(y) / tF32(h);
      top = mesh->AddVertex(tVector3(posX, t, posZ), facing, tVector2(u, v), tOPAQUE_WHITE);
      // The bottom vertex must directly follow its top one, because the face loop finds it as top
      // + 1.
      mesh->AddVertex(tVector3(posX, -t, posZ), facing, tVector2(u + 0.001f, v + 0.001f),
                      tOPAQUE_WHITE);
    }

  // A separate pass, since a cell also needs the wedges of the row below, which must all have been
  // added by then.
  for (tU32 y = 0; y + 1 < h; ++y)
    for (tU32 x = 0; x + 1 < w; ++x) {
      const tU32* r0 = map + tU64(y) * w + x;
      const tU32* r1 = r0 + w;
      const tU32 top[4] = {r0[0], r0[1], r1[1], r1[0]};
      tU32 bottom[4];
      // kNone is carried over as it is; adding 1 would make it look like a real wedge.
      for (tU32 k = 0; k < 4; ++k) bottom[k] = top[k] == tEditMesh::kNone ? top[k] : top[k] + 1;
      AddDisplacedCellFaces(*mesh, top, bottom, mat);
    }

  // Smoothing comes first because the normals and the box are computed from the final positions.
  mesh->Smooth(smoothness);
  mesh->UpdateNormals(true);
  mesh->UpdateBoundingBox();
}

// ---- Silhouette Extrude ---------------------------------------------------------------------

void tMeshSilhouetteExtrudeOp_Exec(tIOpResult** result, tI32 axis, tIOpResult* input) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  if (input) {
    tEditMesh& in = *static_cast<tMeshOpResult*>(input);
    // This writes to the input mesh, and must come before the loop reads its edges and their
    // twins.
    in.UpdateEdges();
    const tU32 a = tU32(tOpEnumIndex(axis, 3, 0));
    // Zero is a class of its own, so a face seen edge-on differs from one facing either way. An
    // axis-aligned cube seen along x gives the 8 edges round its two x faces, not the 4 between
    // its side faces.
    auto sign = [a](const tVector3& n) { return n[a] > 0 ? 1 : n[a] < 0 ? -1 : 0; };
    // Each undirected edge is tested once, from the first of its two half-edges.
    tArray<tU8> done;
    done.Resize(in.edges.count);
    for (tU8& d : done) d = 0;
    tArray<tVector3> ends;
    for (tU32 h = 0; h < in.edges.count; ++h) {
      const tEditMesh::Edge& e = in.edges[h];
      // A negative twin is a border edge. If the twin is already marked, this edge was handled
      // from its other half.
      if (e.twin < 0 || tU32(e.twin) >= in.edges.count || done[tU32(e.twin)]) continue;
      // Marked before the remaining tests, so an edge they reject is not tried again from its
      // twin.
      done[h] = 1;
      const tEditMesh::Edge& t = in.edges[tU32(e.twin)];
      if (e.face >= in.faces.count || t.face >= in.faces.count) continue;
      if (sign(in.faces[e.face].normal) == sign(in.faces[t.face].normal)) continue;
      if (e.startWedge >= in.wedges.count || e.endWedge >= in.wedges.count) continue;
      const tU32 p0 = in.wedges[e.startWedge].position, p1 = in.wedges[e.endWedge].position;
      if (p0 >= in.positions.count || p1 >= in.positions.count) continue;
      ends.Append(in.positions[p0].position);
      ends.Append(in.positions[p1].position);
    }
    // The end points were gathered first so that the exact vertex count is known here, two for
    // each edge found.
    mesh->Reserve(ends.count, 0);
    for (const tVector3& p : ends)
      mesh->AddVertex(p, tVector3(0, 0, 0), tVector2(0, 0), tOPAQUE_WHITE);
  }
  // No faces: no normal to compute, and the full normal update would drop every vertex no face
  // uses, which is all of them.
  mesh->UpdateBoundingBox();
}

// ---- Model To Mesh --------------------------------------------------------------------------

void tMeshModelToMeshOp_Exec(tIOpResult** result, tIOpResult* input) {
  tMeshOpResult* mesh = tMeshOpResult::GetOrCreate(result);
  // The cast is unchecked, so a non-null input must be a model result; without one, nothing is
  // merged.
  if (input)
    MergeSceneEntryMeshes(*mesh, static_cast<tModelOpResult*>(input)->entries, tMatrix4x4());
}
