/*
 * Turns a street network into mesh faces: road, lane marks, curbs and sidewalks for streets, and
 * road, curb and sidewalk for junctions. Streets are built segment by segment between consecutive
 * cross-sections, junctions as a fan around the node, and both hand their corners to the same two
 * face helpers. Appending faces is kept apart from finishing the mesh, because the bounding box
 * and normals are computed over the whole mesh. The single-street and single-junction builders
 * finish at once, while the operator appends the entire network first and finishes once.
 */
#include "modules/city/citygen/citymesh.hpp"

#include <utility>

#include "engine/editmesh.hpp"
#include "modules/city/citygen/citygen.hpp"
#include "modules/city/citygen/streetitems.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"

namespace {

const tColor kWhite(255, 255, 255, 255);

// One face of 3 or 4 corners, each a vertex of its own (zero normal, white), appended in
// corner order. Junction rings run counter-clockwise in the ground plane, so their faces are
// wound backwards (first corner kept) to face the same way as the streets' faces.
void Face(tEditMesh& m, tU32 n, const tVector3* p, const tVector2* uv, tMaterial* material,
          bool backwards = false) {
  tU32 w[4];
  for (tU32 k = 0; k < n; k++) w[k] = m.AddVertex(p[k], tVector3(0, 0, 0), uv[k], kWhite);
  if (backwards)
    for (tU32 k = 1; k < n - k; k++) std::swap(w[k], w[n - k]);
  m.AddFace(w, n, material);
}

// A face whose texture coordinates are its corners' ground-plane positions scaled.
void PlanarFace(tEditMesh& m, tU32 n, const tVector3* p, tVector2 scale, tMaterial* material,
                bool backwards = false) {
  tVector2 uv[4];
  // The world z axis is the second ground-plane axis. As the coordinates depend on position alone,
  // the texture runs on without a seam between neighbouring faces of equal scale.
  for (tU32 k = 0; k < n; k++) uv[k] = tVector2(scale.x * p[k].x, scale.y * p[k].z);
  Face(m, n, p, uv, material, backwards);
}

tVector3 AtHeight(const tVector2& p, tF32 h) { return tVector3(p.x, h, p.y); }

void Finish(tEditMesh& mesh) {
  mesh.UpdateBoundingBox();
  mesh.UpdateNormals(true);
}

void AppendEdge(const tStreetEdge& e, const tStreetGenerator& g, tEditMesh& mesh, tVector2 streetUv,
                tVector2 curbUv, tMaterial* streetMaterial, tMaterial* curbMaterial,
                tMaterial* marksMaterial, const tStreetMeshParts& parts) {
  // The sides are paired by index, so vertices beyond the shorter side's count are left out.
  const tU32 n =
      e.sideAVertices.count < e.sideBVertices.count ? e.sideAVertices.count : e.sideBVertices.count;
  // Side vertices lie at sidewalk height; subtracting this offset gives the road level.
  const tVector3 offset(0, g.curbHeight, 0);
  // Four cross-sections give three segments. Writing i + 1 < n rather than i < n - 1 matters for a
  // side without vertices, where the unsigned n - 1 would wrap to a huge count.
  for (tU32 i = 0; i + 1 < n; i++)
    BuildStreetSegment(*e.sideAVertices[i], *e.sideBVertices[i], *e.sideAVertices[i + 1],
                       *e.sideBVertices[i + 1], streetUv, curbUv, offset, mesh, streetMaterial,
                       curbMaterial, marksMaterial, parts);
}

// Walks the corner ring once, pairing each corner with the next and the last with the first. Each
// pair gives one road triangle to the node's centre and, away from street mouths, a curb wall and
// a strip of sidewalk between the inner and outer points. Fewer than two corners give no faces.
void AppendNode(const tStreetNode& node, const tStreetGenerator& g, tEditMesh& mesh,
                tVector2 streetUv, tVector2 curbUv, tMaterial* streetMaterial,
                tMaterial* curbMaterial, bool street, bool sidewalk, bool curb) {
  const tU32 m = node.corners.count;
  if (m < 2) return;
  // The node's height is that of the sidewalk: with height 10 and a curb of 0.2, the road lies at
  // 9.8.
  const tF32 h = node.height, c = g.curbHeight, low = h - c;
  for (tU32 i = 0; i < m; i++) {
    const tStreetCorner& ci = *node.corners[i];
    const tStreetCorner& d = *node.corners[(i + 1) % m];
    // The road comes before the mouth test because the fan must also cover the triangles in front
    // of the streets.
    if (street) {
      const tVector3 p[] = {tVector3(node.x, low, node.y), AtHeight(ci.inner, low),
                            AtHeight(d.inner, low)};
      PlanarFace(mesh, 3, p, streetUv, streetMaterial, true);
    }
    // Between the two corners of one street lies its mouth: no curb, no sidewalk there. Curve
    // corners belong to no street, so a run of them is sidewalk all along.
    const bool bothCurve =
        ci.kind == tStreetCornerKind::Curve && d.kind == tStreetCornerKind::Curve;
    if (ci.edge == d.edge && !bothCurve) continue;
    if (curb) {
      const tVector3 p[] = {AtHeight(d.inner, low), AtHeight(ci.inner, low), AtHeight(ci.inner, h),
                            AtHeight(d.inner, h)};
      const tVector2 uv[] = {tVector2(curbUv.x, 0), tVector2(0, 0), tVector2(0, curbUv.y * c),
                             tVector2(curbUv.x, curbUv.y * c)};
      Face(mesh, 4, p, uv, curbMaterial, true);
    }
    if (sidewalk) {
      const tVector3 p[] = {AtHeight(d.inner, h), AtHeight(ci.inner, h), AtHeight(ci.outer, h),
                            AtHeight(d.outer, h)};
      PlanarFace(mesh, 4, p, curbUv, curbMaterial, true);
    }
  }
}

}  // namespace

void BuildStreetSegment(const tStreetVertex& a0, const tStreetVertex& b0, const tStreetVertex& a1,
                        const tStreetVertex& b1, tVector2 streetUv, tVector2 curbUv,
                        const tVector3& offset, tEditMesh& mesh, tMaterial* streetMaterial,
                        tMaterial* curbMaterial, tMaterial* marksMaterial,
                        const tStreetMeshParts& parts) {
  if (parts.street) {
    const tVector3 p[] = {b0.inner - offset, b1.inner - offset, a1.inner - offset,
                          a0.inner - offset};
    PlanarFace(mesh, 4, p, streetUv, streetMaterial);
  }
  if (parts.marks && marksMaterial) {
    // Lifted by 30 % of the curb above the road, repeating along the segment by its length
    // over its width.
    const tVector3 lift = offset * 0.7f;
    const tF32 f = (a1.inner - b0.inner).Length() / (b0.inner - a0.inner).Length();
    const tVector3 p[] = {b0.inner - lift, b1.inner - lift, a1.inner - lift, a0.inner - lift};
    const tVector2 uv[] = {tVector2(0, 0), tVector2(0, f), tVector2(1, f), tVector2(1, 0)};
    Face(mesh, 4, p, uv, marksMaterial);
  }
  if (parts.curb) {
    const tVector3 pb[] = {b1.inner, b1.inner - offset, b0.inner - offset, b0.inner};
    const tVector2 uvb[] = {tVector2(0, 0), tVector2(0, 1), tVector2(1, 0), tVector2(1, 1)};
    Face(mesh, 4, pb, uvb, curbMaterial);
    const tVector3 pa[] = {a0.inner, a0.inner - offset, a1.inner - offset, a1.inner};
    const tVector2 uva[] = {tVector2(0, 0), tVector2(0, curbUv.y), tVector2(curbUv.x, 0),
                            tVector2(curbUv.x, curbUv.y)};
    Face(mesh, 4, pa, uva, curbMaterial);
  }
  if (parts.sidewalk) {
    // Side B is listed from the far end back and side A from the near end on. The outer points lie
    // on opposite sides of the road, so the opposite orders make both sidewalks face the same way.
    const tVector3 pb[] = {b1.inner, b0.inner, b0.outer, b1.outer};
    PlanarFace(mesh, 4, pb, curbUv, curbMaterial);
    const tVector3 pa[] = {a0.inner, a1.inner, a1.outer, a0.outer};
    PlanarFace(mesh, 4, pa, curbUv, curbMaterial);
  }
}

// Adds to what the mesh already holds; the box and normals are then remade for all of it.
void tStreetEdge::BuildMesh(const tStreetGenerator& generator, tEditMesh& mesh, tVector2 streetUv,
                            tVector2 curbUv, tMaterial* streetMaterial, tMaterial* curbMaterial,
                            tMaterial* marksMaterial, const tStreetMeshParts& parts) const {
  AppendEdge(*this, generator, mesh, streetUv, curbUv, streetMaterial, curbMaterial, marksMaterial,
             parts);
  Finish(mesh);
}

void tStreetNode::BuildMesh(const tStreetGenerator& generator, tEditMesh& mesh, tVector2 streetUv,
                            tVector2 curbUv, tMaterial* streetMaterial, tMaterial* curbMaterial,
                            bool street, bool sidewalk, bool curb) const {
  AppendNode(*this, generator, mesh, streetUv, curbUv, streetMaterial, curbMaterial, street,
             sidewalk, curb);
  Finish(mesh);
}

void tMeshCityMeshOp_Exec(tIOpResult** result, tI32 mode, tCityOpResult* input) {
  tMeshOpResult* r = tMeshOpResult::GetOrCreate(result);
  const tStreetGenerator* g = input ? input->generator : nullptr;
  if (g) {
    tStreetMeshParts parts;
    parts.street = tOpEnumIndex(mode, 2, 0) == 1;
    // The two modes exclude each other, so the mesh holds either road or sidewalk faces, not both.
    parts.sidewalk = !parts.street;
    const tVector2 one(1, 1);
    // Normals are made once for the whole network: after every street they would cost time
    // quadratic in the streets and end the same.
    for (const tStreetEdge* e : g->edges)
      AppendEdge(*e, *g, *r, one, one, nullptr, nullptr, nullptr, parts);
    for (const tStreetNode* n : g->nodes)
      AppendNode(*n, *g, *r, one, one, nullptr, nullptr, parts.street, parts.sidewalk, false);
  }
  // Runs without a network too, so that even an empty result has its box and normals brought up to
  // date.
  Finish(*r);
}

bool RegisterCityStreetOps() {
  bool ok = tRegisterOpExec<&tMeshCityMeshOp_Exec>("tMeshCityMeshOp_Exec");
  // The call comes first in the expression, so a failed exec does not keep the later ones from
  // registering.
  ok = tRegisterOpExec<&tModelStreetItemsOp_Exec>("tModelStreetItemsOp_Exec") && ok;
  ok = tRegisterOpExec<&tModelStreetsOp_Exec>("tModelStreetsOp_Exec") && ok;
  return ok;
}
