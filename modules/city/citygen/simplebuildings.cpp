/*
 * Turns each city lot into a simple building: walls set in from the lot's edge, a ground strip
 * around them and a roof on top. The operator walks the lots with one running random state, asks
 * for roof triangles from a straight skeleton and passes them to the mesh builder. When the
 * skeleton does not finish, the triangle list is empty and the builder closes the top with a flat
 * fan instead. Normals and the bounding box are computed once, after all lots are in the mesh.
 */
#include "engine/editmesh.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "modules/city/skeleton/skeleton.hpp"
#include "opstacking/meshops.hpp"
#include "system/random.hpp"

// Fills a flat list with three points per triangle, each stored as (x, height, y). The list is
// cleared first, so after a failed run it is empty and holds nothing from the previous lot.
bool BuildLotRoof(const tCityLot& lot, tArray<tVector3>& roofTriangles) {
  roofTriangles.Clear();
  tArray<tCityLotPoint> ring;
  LotRingCounterClockwise(lot, ring);
  tArray<tVector2d> points;
  tArray<tF64> heights;
  points.Reserve(ring.count);
  heights.Reserve(ring.count);
  for (const tCityLotPoint& p : ring) {
    points.Append(tVector2d(p.x, p.y));
    heights.Append(p.height);
  }
  tStraightSkeleton* s = tStraightSkeleton::Create();
  s->Init(points, heights);
  const bool finished = s->Run(tStraightSkeleton::kMaxSteps) == 2;
  if (finished) {
    s->BuildGraph();
    s->ExtractFaces(0);
    s->BuildRoofTriangles();
    for (const tSkelFace* f : s->faces)
      for (const tSkelRoofCorner& c : f->roofTriangles)
        roofTriangles.Append(tVector3(c.x, c.height, c.y));
  }
  s->Destroy();
  return finished;
}

void tCityLot::BuildSimpleBuilding(const tArray<tVector3>& roofTriangles, tEditMesh& mesh,
                                   tF32 extraHeight, tMaterial* material, tColor colour) const {
  tArray<tCityLotPoint> ring;
  LotRingCounterClockwise(*this, ring);
  const tU32 n = ring.count;
  const tF32 base = minHeight, top = maxHeight + extraHeight;
  tArray<tVector2> inset;
  inset.Reserve(n);
  for (const tCityLotPoint& p : ring) {
    // The line from the previous to the next point stands for the tangent at this corner, and its
    // right-hand normal points outwards on a counter-clockwise ring. Subtracting it moves the
    // corner one unit in: for a square with corners (0, 0), (10, 0), (10, 10) and (0, 10), the
    // first has d = (10, -10) and lands near (0.71, 0.71).
    const tVector2 d(p.next->x - p.prev->x, p.next->y - p.prev->y);
    const tF32 length = d.Length();
    const tVector2 normal = length > 0 ? tVector2(d.y, -d.x) / length : tVector2(d.y, -d.x);
    inset.Append(tVector2(p.x, p.y) - normal);
  }
  const tVector3 zero;
  // Vertices get a zero normal here; the operator's UpdateNormals call fills it in later.
  auto corner = [&](const tVector2& at, tF32 height, const tVector2& uv) {
    return mesh.AddVertex(tVector3(at.x, height, at.y), zero, uv, colour);
  };
  const tVector2 middle = centre;
  for (tU32 j = 0; j < n; j++) {
    const tVector2 p(ring[j].x, ring[j].y), q(ring[j].next->x, ring[j].next->y);
    const tVector2 i = inset[j], k = inset[(j + 1) % n];
    if (!roofTriangles.count)
      mesh.AddTriangle(corner(middle, top, middle), corner(k, top, k), corner(i, top, i), material);
    // The wall from top to base on the inset outline, then the level strip at base height between
    // the lot's edge and the wall.
    mesh.AddQuad(corner(i, top, tVector2(0, 0)), corner(k, top, tVector2(1, 0)),
                 corner(k, base, tVector2(1, 1)), corner(i, base, tVector2(0, 1)), material);
    mesh.AddQuad(corner(q, base, tVector2(1, 0)), corner(p, base, tVector2(0, 0)),
                 corner(i, base, tVector2(0, 1)), corner(k, base, tVector2(1, 1)), material);
  }
  // Roof heights are added to the wall top. The bound t + 2 ignores an incomplete last triple.
  for (tU32 t = 0; t + 2 < roofTriangles.count; t += 3) {
    tU32 w[3];
    for (tU32 c = 0; c < 3; c++) {
      const tVector3& p = roofTriangles[t + c];
      w[c] = corner(tVector2(p.x, p.z), p.y + top, tVector2(p.x, p.z));
    }
    // The second and third corners are swapped to turn the triangle's winding round.
    mesh.AddTriangle(w[0], w[2], w[1], material);
  }
}

void tMeshCitySimpleBuildingsOp_Exec(tIOpResult** result, tIOpResult* material,
                                     tCityOpResult* input) {
  tMeshOpResult* r = tMeshOpResult::GetOrCreate(result);
  const tStreetGenerator* g = input ? input->generator : nullptr;
  tMaterial* m = GetLinkedMaterial(material);
  // The fixed start value gives the same greys and heights on each run over the same lots. Every
  // lot takes three steps, so a change in that number alters all later buildings.
  tU32 state = 1;
  tArray<tVector3> roof;
  for (tU32 e = 0; g && e < g->lots.count; e++) {
    const tCityLot& lot = *g->lots[e];
    state = tParkMillerStep(state);
    const tU8 grey = tU8(state % 128 + 128);
    // The return value is not needed, because an empty roof list already selects the flat top.
    BuildLotRoof(lot, roof);
    state = tParkMillerStep(tParkMillerStep(state));
    // Scales the state to an extra height between 0 and 20.
    const tF32 extra = tF32(state) * (1.0f / 2147483648.0f) * 20;
    lot.BuildSimpleBuilding(roof, *r, extra, m, tColor(grey, grey, grey, 255));
  }
  r->UpdateBoundingBox();
  r->UpdateNormals(true);
}

void tMeshRoofOp_Exec(tIOpResult** result, tF32 /*height*/, const char* /*coords*/,
                      tIOpResult* /*material*/) {
  tMeshOpResult::GetOrCreate(result);
}
