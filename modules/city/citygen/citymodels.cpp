/*
 * Turns the lots of a city into scene models: grammar buildings on the lots that are not parks,
 * ground and trees on the park lots. For a building, the lot's points become a counter-clockwise
 * ring, the ring a footprint, and the footprint and a grammar a set of shapes, which are converted
 * into a scene of models and one merged mesh. Both operators start by clearing their result, which
 * owns the mesh records and sub-scenes that its output scene draws on. The ray-tracing tree of the
 * whole output is built last, when all entries are in.
 */
#include "engine/editmesh.hpp"
#include "engine/raytracekdtree.hpp"
#include "math/quat.hpp"
#include "modules/city/buildingops/buildingops.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "opstacking/meshops.hpp"
#include "opstacking/opexec.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

// The sign of the shoelace sum tells the direction: the square (0,0), (0,1), (1,1), (1,0) sums to
// -2 and is reversed. The ring must not be the lot's own point array, which is still read after
// the ring is cleared.
void LotRingCounterClockwise(const tCityLot& lot, tArray<tCityLotPoint>& ring) {
  const tArray<tCityLotPoint>& p = lot.points;
  const tU32 n = p.count;
  tF32 twiceArea = 0;
  for (tU32 i = 0; i < n; i++) {
    const tCityLotPoint& a = p[i];
    const tCityLotPoint& b = p[(i + 1) % n];
    twiceArea += a.x * b.y - b.x * a.y;
  }
  ring.Clear();
  ring.Reserve(n);
  if (twiceArea < 0) {
    // Point k of the reversed ring is point -k; the edge from it runs back along the edge
    // that ended there, so it takes the kind of that edge's start, point -k - 1.
    for (tU32 k = 0; k < n; k++) {
      // With four points the order becomes 0, 3, 2, 1. Position 1 holds point 3 and now leads to
      // point 2, so it takes the kind stored at point 2, where that edge used to start.
      tCityLotPoint q = p[(n - k) % n];
      q.edgeKind = p[(2 * n - k - 1) % n].edgeKind;
      ring.Append(q);
    }
  } else {
    for (const tCityLotPoint& q : p) ring.Append(q);
  }
  // Linked only after the last append, since a growing array could move its elements and leave the
  // pointers dangling. For the same reason the caller must not append to the ring while it uses
  // the links.
  for (tU32 i = 0; i < n; i++) {
    ring[i].prev = &ring[(i + n - 1) % n];
    ring[i].next = &ring[(i + 1) % n];
  }
}

// ---- mesh records and the result -----------------------------------------------------------

tCityMeshRecord::tCityMeshRecord(const tEditMesh& mesh) : source(mesh) {
  // Built from the record's copy, not the argument. The instance is given the addresses of this
  // record's members, so a record must stay where it was created; that is why copying is deleted
  // and the result holds records by pointer.
  meshes[0].FromEditMesh(source, 0);
  lods = tMeshInst::Lod{&meshes[0], 0.0f};
  instance = new tMeshInst(&lods, 1, false, false, &source);
  // A city has hundreds of thousands of triangles in these meshes and is rarely ray traced:
  // each tree is built when a scene build first takes it in.
  instance->raytraceData = new tRaytraceKdTree();
  instance->raytraceData->DeferMeshBuild(&meshes[0], &source);
}

// The body runs before the members are destroyed, so the instance goes while the levels, mesh and
// edit mesh it points to still exist.
tCityMeshRecord::~tCityMeshRecord() { delete instance; }

tCityModelOpResult::~tCityModelOpResult() { Clear(); }

void tCityModelOpResult::Clear() {
  // The output scene drops its entries first, because they refer to instances that the records are
  // about to delete.
  tSceneData::Clear();
  for (tCityMeshRecord* m : meshes) delete m;
  for (tSceneData* s : scenes) delete s;
  meshes.Clear();
  scenes.Clear();
}

// The record belongs to this result whichever scene is passed; the scene only receives the
// instance. The caller may reuse its edit mesh afterwards, as the record has copied it.
tCityMeshRecord* tCityModelOpResult::AddMesh(const tEditMesh& mesh, tSceneData& scene) {
  tCityMeshRecord* record = new tCityMeshRecord(mesh);
  meshes.Append(record);
  scene.AddRenderable(record->instance, tMatrix4x4());
  return record;
}

namespace {

tCityModelOpResult* CityModelResult(tIOpResult** result) {
  // Noted before the call below fills in the pointer. A result from an earlier run still holds
  // that run's meshes and scenes, which would otherwise stay in the new output.
  const bool existed = *result != nullptr;
  tCityModelOpResult* r = tGetOrCreateOpResult<tCityModelOpResult>(result, "citygen", __LINE__);
  if (existed) r->Clear();
  return r;
}

tVector3 PointOf(const tCityLotPoint& p) { return tVector3(p.x, p.height, p.y); }

// The record of the edge from a to b.
tBuildingFootprintEdge* FootprintEdge(const tCityLotPoint& a, const tCityLotPoint& b) {
  tBuildingFootprintEdge* e = new tBuildingFootprintEdge;
  const tVector3 from = PointOf(a), along = PointOf(b) - from;
  const tF32 length = along.Length();
  e->scope.size = tVector3(length, 0, 0);
  e->scope.position = from;
  // Two coincident points have no direction; the axis then stays zero instead of dividing by zero.
  e->scope.axisX = length > 0 ? along / length : along;
  e->scope.axisY = tVector3(0, 1, 0);
  e->scope.axisZ = tVector3(-e->scope.axisX.z, 0, e->scope.axisX.x);
  e->scope.centre = tVector3();
  e->use = a.edgeKind == 0 ? 1 : 0;
  return e;
}

}  // namespace

// ---- City buildings --------------------------------------------------------------------------

void tModelCityBuildingsOp_Exec(tIOpResult** result, tBuildingGrammarOpResult* residentialLow,
                                tBuildingGrammarOpResult* residentialMedium,
                                tBuildingGrammarOpResult* residentialHigh,
                                tBuildingGrammarOpResult* industrialLow,
                                tBuildingGrammarOpResult* industrialMedium,
                                tBuildingGrammarOpResult* industrialHigh,
                                tBuildingGrammarOpResult* businessLow,
                                tBuildingGrammarOpResult* businessMedium,
                                tBuildingGrammarOpResult* businessHigh, tCityOpResult* input) {
  tBuildingGrammarOpResult* const grammars[9] = {residentialLow, residentialMedium, residentialHigh,
                                                 industrialLow,  industrialMedium,  industrialHigh,
                                                 businessLow,    businessMedium,    businessHigh};
  tCityModelOpResult* r = CityModelResult(result);
  const tStreetGenerator* g = input ? input->generator : nullptr;
  tEditMesh mesh;
  tArray<tCityLotPoint> ring;
  tArray<CgaShape*> shapes;
  r->shapeCount = 0;
  // Without an input network the loop does not run and the result is an empty scene.
  for (tU32 e = 0; g && e < g->lots.count; e++) {
    const tCityLot& lot = *g->lots[e];
    if (lot.zone == kLotPark) continue;
    LotRingCounterClockwise(lot, ring);
    tArray<tBuildingFootprintEdge*> footprint;
    footprint.Reserve(ring.count);
    for (const tCityLotPoint& p : ring) footprint.Append(FootprintEdge(p, *p.next));
    tArray<tArray<tBuildingFootprintEdge*>*> footprints;
    footprints.Append(&footprint);
    tWriteLog(tFloatToStr(lot.meanPopulation));

    // Three densities per zone, in the order of the table above: zone 1 with density 2 gives 5,
    // the industrialHigh grammar. An index past the table or an unlinked grammar derives nothing
    // for the lot.
    const tU32 link = lot.zone * 3 + lot.density;
    tBuildingGrammarOpResult* grammar = link < 9 ? grammars[link] : nullptr;
    if (grammar) grammar->grammar.Derive(tI32(e), shapes, 0, &footprints);
    for (tBuildingFootprintEdge* f : footprint) delete f;

    tSceneData* models = new tSceneData;
    tSceneData* meshScene = new tSceneData;
    // One edit mesh serves all lots, so the previous building has to be emptied out first.
    mesh.Empty();
    for (const CgaShape* s : shapes) AddShapeToScene(*models, mesh, s);
    r->scenes.Append(models);
    r->scenes.Append(meshScene);
    r->AddMesh(mesh, *meshScene);
    r->Merge(*models, tMatrix4x4());
    r->Merge(*meshScene, tMatrix4x4());
    // The instance's own tree already holds the mesh: the sub-scene's tree is made over it
    // at its first use rather than built from the same triangles a second time.
    meshScene->raytraceData.BuildFromScene(meshScene->entries, true, GoodKd);
    models->raytraceData.BuildFromScene(models->entries, true, GoodKd);
    for (CgaShape* s : shapes) {
      // Counted before the delete, since the count walks the shape's tree.
      CgaShape::CountNodes(s, r->shapeCount);
      delete s;
    }
    // The pointers are now dangling. A following lot without a grammar skips the derivation and
    // would otherwise convert the deleted shapes again.
    shapes.Clear();
  }
  r->raytraceData.BuildFromScene(r->entries, true, GoodKd);
}

// ---- City parks ------------------------------------------------------------------------------

tU32 tCityLot::BuildParkGround(tEditMesh& mesh, tVector2 uv, tMaterial* material) const {
  const tU32 n = points.count;
  const tColor white = tColor::FromPacked(0xFFFFFFFFu);
  const tVector3 zero;
  const tVector3 c(centre.x, meanHeight, centre.y);
  auto corner = [&](const tVector3& p) {
    return mesh.AddVertex(p, zero, tVector2(p.x * uv.x, p.z * uv.y), white);
  };
  for (tU32 j = 0; j < n; j++) {
    const tU32 a = corner(c);
    const tU32 b = corner(PointOf(points[j]));
    const tU32 d = corner(PointOf(points[(j + 1) % n]));
    mesh.AddTriangle(a, b, d, material);
  }
  return n;
}

void tModelCityParksOp_Exec(tIOpResult** result, tVector2 uvScaling, tModelOpResult* tree,
                            tIOpResult* material, tCityOpResult* input) {
  tCityModelOpResult* r = CityModelResult(result);
  const tStreetGenerator* g = input ? input->generator : nullptr;
  tMaterial* groundMaterial = GetLinkedMaterial(material);
  // Starts at 1 on each run and carries on from lot to lot, so equal inputs give equal trees,
  // while a change in one park's point count shifts the trees of the parks after it.
  tU32 state = 1;
  constexpr tF32 kUnit = 1.0f / 2147483648.0f;
  constexpr tF32 kSpread = 0.79999995f;  // one unit below 0.8
  for (tU32 e = 0; g && e < g->lots.count; e++) {
    const tCityLot& lot = *g->lots[e];
    if (lot.zone != kLotPark) continue;
    tEditMesh ground;
    lot.BuildParkGround(ground, uvScaling, groundMaterial);
    // The mesh takes its box from here: without it the ground would never enter the scene.
    ground.UpdateBoundingBox();
    ground.UpdateNormals(true);
    r->AddMesh(ground, *r);
    if (!tree) continue;
    const tU32 n = lot.points.count;
    const tVector3 c(lot.centre.x, lot.meanHeight, lot.centre.y);
    // One tree for each boundary edge, placed in the triangle of the centre and that edge's ends.
    for (tU32 j = 0; j < n; j++) {
      const tVector3 p = PointOf(lot.points[j]), q = PointOf(lot.points[(j + 1) % n]);
      // Three draws per tree, in a fixed order: two for the position and one for the turn.
      const tU32 a = state = tParkMillerStep(state);
      const tU32 b = state = tParkMillerStep(state);
      const tU32 d = state = tParkMillerStep(state);
      // Maps the draw to 0.1 up to 0.9: 1073741824 is half of 2^31 and gives 0.5 x 0.8 + 0.1 =
      // 0.5.
      const tF32 u = tF32(a) * kUnit * kSpread + 0.1f;
      const tF32 v = tF32(b) * kUnit * kSpread + 0.1f;
      const tF32 phi = tF32(d) * kUnit * 2 * 3.1415927f;
      // First a point between the centre and p, then one between that point and q. As neither
      // fraction reaches 0 or 1, the tree stays off the triangle's sides; with both at 0.5 the
      // weights are a quarter centre, a quarter p and half q.
      const tVector3 t1 = c + (p - c) * u;
      tMatrix4x4 place(tQuat(tVector3(0, phi, 0)));
      place.GetTranslation() = t1 + (q - t1) * v;
      r->Merge(*tree, place);
    }
  }
  r->raytraceData.BuildFromScene(r->entries, true, GoodKd);
}

bool RegisterCityLotOps() {
  bool ok = tRegisterOpExec<&tCityLotSubdivisionOp_Exec>("tCityLotSubdivisionOp_Exec");
  ok = tRegisterOpExec<&tModelCityBuildingsOp_Exec>("tModelCityBuildingsOp_Exec") && ok;
  ok = tRegisterOpExec<&tModelCityParksOp_Exec>("tModelCityParksOp_Exec") && ok;
  ok = tRegisterOpExec<&tMeshCitySimpleBuildingsOp_Exec>("tMeshCitySimpleBuildingsOp_Exec") && ok;
  ok = tRegisterOpExec<&tMeshRoofOp_Exec>("tMeshRoofOp_Exec") && ok;
  // The callback is registered even when an exec above has failed, and the result is true only if
  // all of them matched.
  return tRegisterOpGizmo<&tCityCityOp_Gizmo>("tCityCityOp_Gizmo") && ok;
}
