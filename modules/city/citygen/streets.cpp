// The Streets operator (declared in streetitems.hpp).
#include "modules/city/citygen/streetitems.hpp"

#include "engine/editmesh.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "opstacking/miscresults.hpp"

void tModelStreetsOp_Exec(tIOpResult** result, tF32 cornerStoneDistance,
                          tF32 junctionCornerStoneDistance, tF32 junctionPostDistance,
                          tVector2 streetUv, tVector2 curbUv, tMatOpResult* streetMaterial,
                          tMatOpResult* curbMaterial, tMatOpResult* marksMaterial,
                          tModelOpResult* cornerStone, tModelOpResult* junctionCornerStone,
                          tModelOpResult* junctionPost, tCityOpResult* input) {
  tCityModelOpResult* r = tGetOrCreateOpResult<tCityModelOpResult>(result, "citygen", __LINE__);
  r->Clear();
  const tStreetGenerator* g = input ? input->generator : nullptr;
  const tArray<tStreetEdge*> noEdges;
  const tArray<tStreetNode*> noNodes;
  tMaterial* street = streetMaterial;
  tMaterial* curb = curbMaterial;
  tStreetMeshParts all;
  all.street = all.sidewalk = all.curb = all.marks = true;
  tPlacementBudget budget;
  tPlacement along;  // on the curb line, following the slope
  along.tilt = true;
  along.budget = &budget;
  for (const tStreetEdge* e : g ? g->edges : noEdges) {
    tEditMesh mesh;
    e->BuildMesh(*g, mesh, streetUv, curbUv, street, curb, marksMaterial, all);
    r->AddMesh(mesh, *r);
    if (!cornerStone) continue;
    tPath a, b;
    BuildStreetSidePath(a, e->sideAVertices, 0, 0, e->sideAVertices.count);
    BuildStreetSidePath(b, e->sideBVertices, 0, 0, e->sideBVertices.count);
    MirrorPathKeys(b);
    along.spacing = cornerStoneDistance;
    PlaceAlongBothPaths(*r, cornerStone, a, b, along);
  }
  for (const tStreetNode* n : g ? g->nodes : noNodes) {
    tEditMesh mesh;
    n->BuildMesh(*g, mesh, streetUv, curbUv, street, curb, true, true, true);
    r->AddMesh(mesh, *r);
    if (!junctionCornerStone && !junctionPost) continue;
    // Each ring start ends one sidewalk corner of the junction, which begins after the
    // previous one.
    tU32 from = 0;
    for (tI32 to : n->ringStarts) {
      if (to < tI32(from)) continue;
      tPath corner;
      BuildStreetSidePath(corner, n->ringVertices, 0, from, tU32(to) - from + 1);
      from = tU32(to) + 1;
      along.spacing = junctionCornerStoneDistance;
      PlaceAlongPath(*r, junctionCornerStone, corner, along);
      along.spacing = junctionPostDistance;
      PlaceAlongPath(*r, junctionPost, corner, along);
    }
  }
  budget.Report("Streets");
  // Left pending: the tracer flattens this scene into its instances, each mesh record with a
  // tree of its own built at the first scene build that takes it in. A tree over the whole
  // network would be built at every exec and never read.
  r->raytraceData.Invalidate();
}
