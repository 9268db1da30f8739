/*
 * Draws a generated city as coloured lines and circles into the gizmo's auxiliary mesh. The entry
 * function outlines the area, then passes streets, junctions, blocks and lots in turn to a draw
 * helper for each, and these all write through one Pen that wraps the mesh. The city data is only
 * read. Ground coordinates are (x, y) pairs with a separate height, so a mesh point is built as
 * (x, height, y). The mesh is finished last, after all lines are in, and also when there is no
 * city to draw.
 */
#include "math/quat.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "opstacking/opgizmo.hpp"
#include "system/random.hpp"

namespace {

constexpr tU32 kAreaColour = 0xFF3264C8u;
constexpr tU32 kStartRetraction = 0xFF32FAFAu;
constexpr tU32 kEndRetraction = 0xFFFAFA32u;
constexpr tU32 kInnerSection = 0xFF7896C8u;
constexpr tU32 kOuterSection = 0xFF5096C8u;
constexpr tU32 kJunction = 0xFF00FA00u;

tU32 EdgeColour(tStreetEdgeState s) {
  switch (s) {
    case tStreetEdgeState::New:
      return 0xFFFA00FAu;
    case tStreetEdgeState::Open:
      return 0xFFFA0000u;
    case tStreetEdgeState::Closed:
      return 0xFFFAFAFAu;
    case tStreetEdgeState::Deferred:
      return 0xFF00FA00u;
    case tStreetEdgeState::Rejected:
      return 0xFF0000FAu;
  }
  // Reached only by a value outside the enumerators above; none of them uses this colour.
  return 0xFF000000u;
}

tU32 ZoneColour(tU32 zone) {
  static const tU32 kZones[4] = {0xFF3232C8u, 0xFF32C8C8u, 0xFFC83232u, 0xFF32C832u};
  return zone < 4 ? kZones[zone] : 0xFF000000u;
}

// Kinds 0 and 1 have their own colours and every other value shares the third. SubdivideLotObb
// writes 0 for street edges, 1 for side edges and 2 for the rest.
tU32 EdgeKindColour(tU32 kind) {
  return kind == 0 ? 0xFF00FF00u : kind == 1 ? 0xFFFF0000u : 0xFF0000FFu;
}

class Pen {
 public:
  // The quarter turn about x is built once and reused by every Circle call to lay it flat.
  explicit Pen(tMesh& mesh) : aux(mesh), flat(tVector3(0.5f * 3.1415927f, 0, 0)) {}

  void Line(const tVector3& a, const tVector3& b, tU32 colour) {
    aux.AddColoredLine(a, b, tColor::FromPacked(colour));
  }
  // A circle of radius r lying in the ground plane about at.
  void Circle(tU32 segments, const tVector3& at, tF32 r, tU32 colour) {
    tMatrix4x4 m;
    m.Transformation(at, flat, tVector3(r, r, r), 0);
    aux.AddCircle(segments, m, tColor::FromPacked(colour));
  }

 private:
  tMesh& aux;
  tQuat flat;
};

tVector3 Ground(const tVector2& p, tF32 height) { return tVector3(p.x, height, p.y); }

void DrawEdge(Pen& pen, const tStreetEdge& e) {
  const tVector3 a(e.start->x, e.start->height, e.start->y);
  const tVector3 b(e.end->x, e.end->height, e.end->y);
  tVector3 d = b - a;
  const tF32 length = d.Length();
  // Coinciding end points leave d at zero, so the arrow and the retraction marks collapse onto the
  // node instead of dividing by zero.
  if (length > 0) d /= length;
  const tVector3 side(-d.z, 0, d.x);
  const tVector3 a1 = a + d * e.retractionStart, b1 = b - d * e.retractionEnd;
  const tU32 colour = EdgeColour(e.state);
  pen.Line(a, b, colour);
  // The arrow head sits three quarters of the way from start to end and shows the street's
  // direction; its two strokes run backwards and sideways from there.
  const tVector3 m = a + (b - a) * 0.75f;
  pen.Line(m, m + side * 0.3f - d * 0.3f, colour);
  pen.Line(m, m - side * 0.3f - d * 0.3f, colour);
  // The two retraction lines are shifted to opposite sides of the centre line, so they stay
  // readable when they overlap along the street.
  pen.Line(a + side * 0.1f, a1 + side * 0.1f, kStartRetraction);
  pen.Line(b - side * 0.1f, b1 - side * 0.1f, kEndRetraction);
  pen.Circle(8, a1, 0.03f, kStartRetraction);
  pen.Circle(8, b1, 0.03f, kEndRetraction);
  for (tU32 i = 0; i < e.sideAVertices.count; i++) {
    // Side B can hold fewer vertices than side A; a null entry then takes its place and is passed
    // over below.
    const tStreetVertex* sides[2] = {e.sideAVertices[i],
                                     i < e.sideBVertices.count ? e.sideBVertices[i] : nullptr};
    for (const tStreetVertex* v : sides) {
      if (!v) continue;
      pen.Circle(8, v->inner, 0.05f, kInnerSection);
      pen.Circle(8, v->outer, 0.05f, kOuterSection);
    }
  }
}

void DrawNode(Pen& pen, const tStreetNode& n) {
  pen.Circle(16, tVector3(n.x, n.height, n.y), 0.5f, kJunction);
  for (const tStreetCorner* c : n.corners) {
    const bool right = c->kind == tStreetCornerKind::Right;
    const tF32 r = c->kind == tStreetCornerKind::Curve ? 0.05f : 0.1f;
    pen.Circle(8, Ground(c->inner, n.height), r, right ? 0xFFC89664u : 0xFF6496C8u);
    pen.Circle(8, Ground(c->outer, n.height), r, right ? 0xFFC89632u : 0xFF3296C8u);
  }
}

void DrawBlock(Pen& pen, const tStreetBlock& b, tU32 position) {
  // The colour depends only on the block's position, so a block keeps it from one draw to the
  // next. The + 1 avoids the seed 0, which a Park-Miller generator can never leave.
  const tU32 r1 = tParkMillerStep(position + 1);
  const tU32 r2 = tParkMillerStep(r1);
  const tU32 r3 = tParkMillerStep(r2);
  const tU32 colour = 0xFF000000u + (r1 % 256) * 65536 + (r2 % 256) * 256 + r3 % 256;
  const tU32 n = b.outline.count;
  for (tU32 j = 0; j < n; j++) {
    pen.Circle(16, b.outline[j], 0.03f, colour);
    // The modulo joins the last outline point back to the first.
    pen.Line(b.outline[j], b.outline[(j + 1) % n], colour);
  }
}

void DrawLot(Pen& pen, const tCityLot& lot) {
  const tU32 colour = ZoneColour(lot.zone);
  const tVector3 c(lot.centre.x, lot.meanHeight, lot.centre.y);
  tF32 radius = 2;
  // Density shows as concentric circles of doubling radius: density 0 gives one of radius 2,
  // density 2 gives 2, 4 and 8. The bound of 32 keeps a huge density from drawing without end.
  for (tU32 i = 0; i <= lot.density && i < 32; i++, radius *= 2) pen.Circle(16, c, radius, colour);
  for (const tCityLotPoint& p : lot.points) {
    // The points must already be linked into a ring, as next is followed without a null check.
    const tCityLotPoint& q = *p.next;
    pen.Line(tVector3(p.x, p.height, p.y), tVector3(q.x, q.height, q.y), colour);
    const tVector2 m((p.x + q.x) / 2, (p.y + q.y) / 2);
    const tF32 h = (p.height + q.height) / 2;
    // The edge direction turned by a quarter: from (0, 0) to (4, 0) it gives (0, 1), so the spike
    // runs from the midpoint (2, 0) to (2, 3). An edge of no length keeps a zero vector and its
    // spike has no length either.
    tVector2 out(-(q.y - p.y), q.x - p.x);
    const tF32 length = out.Length();
    if (length > 0) out /= length;
    const tVector2 tip = m + out * 3;
    const tU32 kind = EdgeKindColour(p.edgeKind);
    pen.Line(Ground(m, h), Ground(tip, h), kind);
    pen.Circle(16, Ground(tip, lot.meanHeight), 2, kind);
  }
}

}  // namespace

void tCityCityOp_Gizmo(tCityOpResult* result, tOpGizmoContext* context) {
  tMesh& aux = context->auxMesh;
  const tStreetGenerator* g = result ? result->generator : nullptr;
  if (g) {
    Pen pen(aux);
    // Half extents, since the area is centred on the origin.
    const tF32 w = g->size.x / 2, h = g->size.y / 2;
    const tVector3 corners[4] = {tVector3(-w, 0, -h), tVector3(w, 0, -h), tVector3(w, 0, h),
                                 tVector3(-w, 0, h)};
    for (tU32 i = 0; i < 4; i++) pen.Line(corners[i], corners[(i + 1) % 4], kAreaColour);
    for (const tStreetEdge* e : g->edges) DrawEdge(pen, *e);
    for (const tStreetNode* n : g->nodes) DrawNode(pen, *n);
    for (tU32 k = 0; k < g->blocks.count; k++) DrawBlock(pen, *g->blocks[k], k);
    for (const tCityLot* lot : g->lots) DrawLot(pen, *lot);
  }
  aux.FinishLoading(tMesh::kDynamic, true);
}
