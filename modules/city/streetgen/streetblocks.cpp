// The geometry of a grown network: junction corners and their curves, corner rings, street
// cross-sections, the blocks between the streets, the copy for the lot stage and the lots.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "math/scalar.hpp"
#include "modules/city/streetgen/streetgen.hpp"
#include "system/log.hpp"

namespace {

constexpr tF32 kStraight = 0.174f;  // radians off a straight continuation

tF32 CornerAngle(const tVector2& direction) { return tATan2(-direction.y, -direction.x); }

// Ascending angle; within 1e-5 Right, Curve, Left.
void SortCorners(tArray<tStreetCorner*>& corners) {
  corners.Sort([](const tStreetCorner* a, const tStreetCorner* b) {
    if (tAbs(a->angle - b->angle) < tEPSILON) return tU32(a->kind) > tU32(b->kind);
    return a->angle > b->angle;
  });
}

// Where p + t pd meets q + s qd; false when the lines are parallel.
bool IntersectLines(tVector2 p, tVector2 pd, tVector2 q, tVector2 qd, tVector2& at) {
  const tF32 den = qd.y * pd.x - qd.x * pd.y;
  if (tAbs(den) < tEPSILON) return false;
  const tF32 t = ((q.x - p.x) * qd.y - (q.y - p.y) * qd.x) / den;
  at = p + pd * t;
  return true;
}

tVector2 Bezier(tVector2 p0, tVector2 p1, tVector2 p2, tVector2 p3, tF32 t) {
  const tVector2 a = tVector2::Lerp(p0, p1, t), b = tVector2::Lerp(p1, p2, t);
  const tVector2 c = tVector2::Lerp(p2, p3, t);
  const tVector2 d = tVector2::Lerp(a, b, t), e = tVector2::Lerp(b, c, t);
  return tVector2::Lerp(d, e, t);
}

tF32& RetractionAt(tStreetEdge* e, const tStreetNode* n) {
  return e->start == n ? e->retractionStart : e->retractionEnd;
}

// A copy of the corner's points at its node's height (its own height without a node).
tStreetVertex* MakeVertex(tStreetCorner* c) {
  const tF32 h = c->node ? c->node->height : c->height;
  tStreetVertex* v = new tStreetVertex;
  v->corner = c;
  v->inner = tVector3(c->inner.x, h, c->inner.y);
  v->outer = tVector3(c->outer.x, h, c->outer.y);
  c->vertex = v;
  return v;
}

void AddCurve(tStreetNode& n, const tStreetGenerator& g, const tStreetCorner* q,
              const tStreetCorner* r) {
  const tI32 s = g.cornerSegments;
  if (s < 2) return;
  const tF32 mf = tFloor(tAbs(tPI - tAbs(q->angle - r->angle)) / tPI * tF32(s - 2) + 0.5f);
  // Not-a-number or infinity never becomes an integer.
  const tI32 m = !tIsFinite(mf) ? 0 : mf < tF32(s) ? tI32(mf) : s;
  const tF32 cc = g.curveControl;
  const tVector2 i1 = q->inner + q->direction * (cc * q->retraction);
  const tVector2 i2 = r->inner + r->direction * (cc * r->retraction);
  const tVector2 o1 = q->outer + q->direction * (cc * q->retraction);
  const tVector2 o2 = r->outer + r->direction * (cc * r->retraction);
  for (tI32 i = 1; i <= m + 1; i++) {
    const tF32 t = tF32(i) / tF32(m + 2);
    tStreetCorner* c = new tStreetCorner;
    c->inner = Bezier(q->inner, i1, i2, r->inner, t);
    c->outer = Bezier(q->outer, o1, o2, r->outer, t);
    c->direction = tVector2(n.x - c->inner.x, n.y - c->inner.y).Normalized();
    c->angle = CornerAngle(c->direction);
    c->kind = tStreetCornerKind::Curve;
    c->node = &n;
    c->height = n.height;
    n.corners.Append(c);
  }
}

// Drops every corner of a street whose junction geometry is not finite (and non-finite curve
// corners): such a street gets no corners here, so no cross-sections and no block through it.
bool DropNonFinite(tStreetNode& n) {
  std::vector<const tStreetEdge*> bad;
  bool dropped = false;
  for (const tStreetCorner* c : n.corners) {
    if (tIsFinite(c->inner) && tIsFinite(c->outer) && tIsFinite(c->retraction) &&
        tIsFinite(c->curveOffset))
      continue;
    dropped = true;
    if (c->edge) bad.push_back(c->edge);
  }
  if (!dropped) return false;
  auto isBad = [&bad](const tStreetEdge* e) {
    for (const tStreetEdge* b : bad)
      if (b == e) return true;
    return false;
  };
  tU32 kept = 0;
  for (tStreetCorner* c : n.corners) {
    const bool finite = tIsFinite(c->inner) && tIsFinite(c->outer) && tIsFinite(c->retraction) &&
                        tIsFinite(c->curveOffset);
    if (!finite || (c->edge && isBad(c->edge))) {
      delete c;
      continue;
    }
    n.corners[kept++] = c;
  }
  n.corners.count = kept;
  for (tStreetEdge* e : n.edges) {
    if (!isBad(e)) continue;
    if (e->start == &n) {
      e->startRight = e->startLeft = nullptr;
      e->retractionStart = 0;
    }
    if (e->end == &n) {
      e->endRight = e->endLeft = nullptr;
      e->retractionEnd = 0;
    }
  }
  return true;
}

std::string JsonLine(const tVector2& p, const tVector2& direction) {
  const char* format =
      "{ \"x1\": %f, \"y1\": %f, \"x2\": %f, \"y2\": %f, \"col\": \"%s\", \"id\": %i },";
  const double x2 = double(p.x + direction.x), y2 = double(p.y + direction.y);
  const int n = std::snprintf(nullptr, 0, format, double(p.x), double(p.y), x2, y2, "#ff0000", 0);
  if (n < 0) return std::string();
  std::string s(size_t(n) + 1, '\0');
  std::snprintf(&s[0], s.size(), format, double(p.x), double(p.y), x2, y2, "#ff0000", 0);
  s.resize(size_t(n));
  return s;
}

// c = one cross-section more per 2 degrees of slope; 1 when the slope is not finite.
tI32 SectionCount(tF32 rise) {
  if (rise < -1) rise = -1;
  if (rise > 1) rise = 1;
  const tF32 c = tFloor(tAbs(90.0f - tRadToDeg(tACos(rise))) * 0.5f) + 1;
  return tIsFinite(c) && c >= 1 ? tI32(c) : 1;
}

// An end section's four points (Right inner, Right outer, Left inner, Left outer) measured
// along u from origin: how far the junction's corners reach into the street (the largest
// projection) and the sidewalk width the section keeps beyond that (|p[0] - p[1]|).
struct tSectionEnd {
  tF32 proj[4];
  tF32 most;
  tF32 margin;
  tF32 Reach() const { return margin + most; }
};

tSectionEnd MeasureSection(const tVector3* p, tVector3 origin, tVector2 u) {
  tSectionEnd m;
  m.most = 0;
  for (tU32 i = 0; i < 4; i++) {
    m.proj[i] = (p[i].x - origin.x) * u.x + (p[i].z - origin.z) * u.y;
    m.most = i == 0 || m.proj[i] > m.most ? m.proj[i] : m.most;
  }
  m.margin = (p[0] - p[1]).Length();
  return m;
}

// Moves the points along u (horizontally) so that each projection on u becomes reach.
void MoveSection(tVector3* p, const tSectionEnd& m, tVector2 u, tF32 reach) {
  for (tU32 i = 0; i < 4; i++) {
    p[i].x += u.x * (reach - m.proj[i]);
    p[i].z += u.y * (reach - m.proj[i]);
  }
}

// Below this share of the street's length left between the two junctions' corners there is
// no room for a section that faces up.
constexpr tF32 kMinRoom = 1e-3f;

tStreetCorner* NewSectionCorner(tStreetEdge* e, const tVector3& inner, const tVector3& outer,
                                tStreetVertex*& vertex) {
  tStreetCorner* c = new tStreetCorner;
  c->inner = tVector2(inner.x, inner.z);
  c->outer = tVector2(outer.x, outer.z);
  c->angle = CornerAngle(c->direction);
  c->height = inner.y;
  c->edge = e;
  c->kind = tStreetCornerKind::Curve;
  vertex = new tStreetVertex;
  vertex->corner = c;
  vertex->inner = inner;
  vertex->outer = outer;
  c->vertex = vertex;
  return c;
}

void AppendSideCorners(const tStreetEdge* e, const tStreetNode* from,
                       tArray<tStreetCorner*>& walked) {
  const tU32 count = e->sideACorners.count;
  if (count <= 2 || e->sideBCorners.count != count) return;
  if (from == e->start) {
    for (tU32 i = 1; i + 1 < count; i++) walked.Append(e->sideACorners[i]);
  } else {
    for (tU32 i = count - 2; i >= 1; i--) walked.Append(e->sideBCorners[i]);
  }
}

// The next junction round the block arriving at x from y, the corners passed appended; via
// is the street taken.
tStreetNode* NextAroundBlock(tStreetNode* x, const tStreetNode* y, tArray<tStreetCorner*>& walked,
                             tStreetEdge** via) {
  tStreetCorner* left = nullptr;
  for (tStreetCorner* c : x->corners) {
    if (c->kind == tStreetCornerKind::Left && c->edge && c->edge->Other(x) == y) {
      left = c;
      break;
    }
  }
  if (!left) return nullptr;
  walked.Append(left);
  tU32 guard = x->corners.count;
  for (tStreetCorner* c = left->next; c && guard; c = c->next, guard--) {
    walked.Append(c);
    if (c->kind == tStreetCornerKind::Left) return nullptr;
    if (c->kind == tStreetCornerKind::Right) {
      AppendSideCorners(c->edge, x, walked);
      *via = c->edge;
      return c->edge->Other(x);
    }
  }
  return nullptr;
}

// Marks a street as walked away from node; false when it was walked that way already.
bool MarkWalked(tStreetEdge* e, const tStreetNode* from, std::vector<tStreetEdge*>& marked) {
  const tU8 bit = e->start == from ? 1 : 2;
  if (e->walked & bit) return false;
  e->walked |= bit;
  marked.push_back(e);
  return true;
}

// The walk from current (arriving from previous) round the block until it comes back to start
// heading for first: the junctions passed, last first, or null. A street walked twice the same
// way without closing ends the walk; a junction may be passed more than once (a dead end
// inside the block turns back to it).
tStreetBlock* TraceBlockWalk(tStreetNode* previous, tStreetNode* current, tStreetNode* start,
                             tStreetNode* first, tArray<tStreetCorner*>& walked,
                             std::vector<tStreetEdge*>& marked) {
  std::vector<tStreetNode*> path;
  bool closed = false;
  for (;;) {
    tStreetEdge* via = nullptr;
    tStreetNode* next = NextAroundBlock(current, previous, walked, &via);
    if (!next) break;
    if (current == start && next == first) {
      closed = true;
      break;
    }
    if (!MarkWalked(via, current, marked)) break;
    path.push_back(current);
    previous = current;
    current = next;
  }
  if (!closed) return nullptr;
  tStreetBlock* b = new tStreetBlock;
  for (size_t i = path.size(); i-- > 0;) b->nodes.Append(path[i]);
  return b;
}

// Rotates the node list to start at its smallest id; where that id comes more than once (a
// junction passed twice), at the rotation whose id sequence is the smallest.
void NormaliseBlock(tStreetBlock* b) {
  const tU32 n = b->nodes.count;
  if (n < 2) return;
  tU32 best = 0;
  for (tU32 j = 1; j < n; j++) {
    for (tU32 k = 0; k < n; k++) {
      const tU32 u = b->nodes[(j + k) % n]->id, v = b->nodes[(best + k) % n]->id;
      if (u != v) {
        if (u < v) best = j;
        break;
      }
    }
  }
  if (!best) return;
  tArray<tStreetNode*> rotated;
  rotated.Reserve(n);
  for (tU32 j = 0; j < n; j++) rotated.Append(b->nodes[(best + j) % n]);
  b->nodes = rotated;
}

tU64 BlockKey(const tStreetBlock* b) {
  tU64 h = 1469598103934665603ull ^ b->nodes.count;
  for (const tStreetNode* n : b->nodes) h = (h ^ n->id) * 1099511628211ull;
  return h;
}

bool SameIds(const tStreetBlock* a, const tStreetBlock* b) {
  if (a->nodes.count != b->nodes.count) return false;
  for (tU32 i = 0; i < a->nodes.count; i++)
    if (a->nodes[i]->id != b->nodes[i]->id) return false;
  return true;
}

}  // namespace

// ---- corners --------------------------------------------------------------------------------

void WriteCornerPairJson(const tStreetCorner& q, const tStreetCorner& r) {
  tWriteLog("[");
  tWriteLog(JsonLine(q.inner, q.direction).c_str());
  tWriteLog(JsonLine(r.inner, r.direction).c_str());
  tWriteLog(JsonLine(q.outer, q.direction).c_str());
  tWriteLog(JsonLine(r.outer, r.direction).c_str());
  tWriteLog("]");
}

tStreetNode::~tStreetNode() {
  FreeCorners();
  for (tStreetVertex* v : ringVertices) delete v;
}

void tStreetNode::FreeCorners() {
  for (tStreetCorner* c : corners) delete c;
  corners.Clear();
}

void tStreetNode::BuildCorners(tStreetGenerator& g) {
  FreeCorners();
  for (tStreetEdge* e : edges) {
    if (e->start == this) {
      e->retractionStart = 0;
      e->startRight = e->startLeft = nullptr;
    }
    if (e->end == this) {
      e->retractionEnd = 0;
      e->endRight = e->endLeft = nullptr;
    }
  }
  const tF32 w = g.streetWidth, cw = g.curbWidth, rr = g.curveRetraction;
  for (tStreetEdge* e : edges) {
    if (e->state != tStreetEdgeState::Open && e->state != tStreetEdgeState::Closed) continue;
    const tStreetNode* other = e->Other(this);
    if (!other || !e->type) continue;
    tVector2 d(other->x - x, other->y - y);
    d.Normalize();
    const tF32 half = e->type->widthFactor * w * 0.5f;
    const tVector2 n(x, y), right(d.y, -d.x), left(-d.y, d.x);
    tStreetCorner* rc = new tStreetCorner;
    tStreetCorner* lc = new tStreetCorner;
    rc->inner = n + right * half;
    rc->outer = n + right * (half + cw);
    lc->inner = n + left * half;
    lc->outer = n + left * (half + cw);
    for (tStreetCorner* c : {rc, lc}) {
      c->direction = -d;
      c->angle = CornerAngle(c->direction);
      c->edge = e;
      c->node = this;
      c->height = height;
    }
    rc->kind = tStreetCornerKind::Right;
    lc->kind = tStreetCornerKind::Left;
    corners.Append(rc);
    corners.Append(lc);
    if (e->start == this) {
      e->startRight = rc;
      e->startLeft = lc;
    } else {
      e->endRight = rc;
      e->endLeft = lc;
    }
  }
  SortCorners(corners);

  const tU32 k = corners.count;
  for (tU32 i = 0; i < k; i++) {
    tStreetCorner* q = corners[i];
    tStreetCorner* r = corners[(i + 1) % k];
    const tF32 a = tAbs(q->angle - r->angle);
    if (a < tEPSILON) continue;
    const bool straight = tAbs(a - tPI) < kStraight;
    tF32 dot = tVector2::Dot(q->direction, r->direction);
    dot = dot < -1 ? -1 : dot > 1 ? 1 : dot;
    const tF32 d = rr * w / tSin(tACos(dot) * 0.5f);
    bool outerDone = false;
    tVector2 xo;
    if (straight) {
      xo = q->outer;
      q->inner -= q->direction * 2;
      q->outer -= q->direction * 2;
      r->inner -= r->direction * 2;
      r->outer -= r->direction * 2;
      outerDone = true;
    } else {
      tVector2 xi;
      const bool innerDone = IntersectLines(q->inner, q->direction, r->inner, r->direction, xi);
      if (innerDone) {
        q->inner = xi - q->direction * d;
        r->inner = xi - r->direction * d;
      }
      outerDone = IntersectLines(q->outer, q->direction, r->outer, r->direction, xo);
      if (outerDone) {
        q->outer = xo - q->direction * d;
        r->outer = xo - r->direction * d;
      }
      if (innerDone != outerDone) WriteCornerPairJson(*q, *r);
    }
    q->retraction = r->retraction = d;
    if (outerDone) {
      const tVector2 off(xo.x - x, xo.y - y);
      const tF32 gl = off.Length(), u = tATan2(off.y, off.x);
      q->curveOffset = tCos(q->angle - u) * gl;
      r->curveOffset = tCos(r->angle - u) * gl;
    }
    for (tStreetCorner* c : {q, r}) {
      if (!c->edge) continue;
      const tF32 f = d + c->curveOffset;
      tF32& ret = RetractionAt(c->edge, this);
      ret = f == 0 ? 0 : (f > ret ? f : ret);
    }
    if (tAbs(q->inner.x - r->inner.x) >= tEPSILON || tAbs(q->inner.y - r->inner.y) >= tEPSILON)
      AddCurve(*this, g, q, r);
  }
  if (DropNonFinite(*this)) g.droppedGeometry = true;
  SortCorners(corners);
  const tU32 m = corners.count;
  for (tU32 i = 0; i < m; i++) {
    corners[i]->prev = corners[(i + m - 1) % m];
    corners[i]->next = corners[(i + 1) % m];
  }
}

void tStreetNode::BuildRing() {
  for (tStreetVertex* v : ringVertices) delete v;
  ringVertices.Clear();
  ringStarts.Clear();
  const tU32 k = corners.count;
  if (!k) return;
  tU32 start = 0;
  const tStreetEdge* street = nullptr;
  for (tU32 step = 0; step <= k; step++) {
    const tStreetCorner* c = corners[step % k];
    if (!c->edge) continue;
    if (c->edge == street) {
      start = step % k;
      break;
    }
    street = c->edge;
  }
  // Each ring start is where the corners of the next street begin.
  for (tU32 i = 0; i < k; i++) {
    tStreetCorner* c = corners[(start + i) % k];
    ringVertices.Append(MakeVertex(c));
    if (c->edge && c->edge != street) {
      ringStarts.Append(tI32(i));
      street = c->edge;
    }
  }
  // The ring ends with the first corner of the street it started in, which closed the last
  // run already; a second k - 1 would only add an empty run.
  if (!ringStarts.count || ringStarts[ringStarts.count - 1] != tI32(k) - 1)
    ringStarts.Append(tI32(k) - 1);
}

// ---- cross-sections -------------------------------------------------------------------------

tStreetEdge::~tStreetEdge() {
  FreeSides();
  delete direction;
}

void tStreetEdge::FreeSides() {
  for (tArray<tStreetCorner*>* side : {&sideACorners, &sideBCorners}) {
    for (tU32 i = 1; i + 1 < side->count; i++) delete (*side)[i];
    side->Clear();
  }
  for (tStreetVertex* v : sideAVertices) delete v;
  for (tStreetVertex* v : sideBVertices) delete v;
  sideAVertices.Clear();
  sideBVertices.Clear();
}

bool tStreetEdge::BuildCrossSections() {
  FreeSides();
  if (!startRight || !startLeft || !endRight || !endLeft) return true;
  const tF32 ha = start->height, hb = end->height;
  tVector3 d(endRight->outer.x - startRight->outer.x, hb - ha,
             endRight->outer.y - startRight->outer.y);
  if (d.Length() > 0) d.Normalize();
  const tI32 c = SectionCount(d.y);

  const tVector3 a3(start->x, ha, start->y), b3(end->x, hb, end->y);
  const tVector2 ab = tVector2(end->x - start->x, end->y - start->y).Normalized();
  auto at = [](const tStreetCorner* k, tF32 h, bool outer) {
    const tVector2& p = outer ? k->outer : k->inner;
    return tVector3(p.x, h, p.y);
  };
  tVector3 s[4] = {at(startRight, ha, false), at(startRight, ha, true), at(startLeft, ha, false),
                   at(startLeft, ha, true)};
  tVector3 e[4] = {at(endRight, hb, false), at(endRight, hb, true), at(endLeft, hb, false),
                   at(endLeft, hb, true)};
  const tSectionEnd ma = MeasureSection(s, a3, ab), mb = MeasureSection(e, b3, -ab);
  tF32 reachA = ma.Reach(), reachB = mb.Reach();
  const tF32 length = Length();
  if (reachA + reachB >= length) {
    // Junctions too close for their retractions: the end sections would meet or pass each
    // other and turn the stretch between them over. Between corners that meet or pass each
    // other there is no stretch at all; the junctions cover the street. Otherwise both
    // sidewalk margins shrink by one factor to half the room, the middle keeps the other half.
    const tF32 room = length - ma.most - mb.most;
    if (!(room > kMinRoom * length)) return tIsFinite(room) && tIsFinite(reachA + reachB);
    const tF32 f = room / (2 * (ma.margin + mb.margin));
    reachA = ma.most + ma.margin * f;
    reachB = mb.most + mb.margin * f;
  }
  MoveSection(s, ma, ab, reachA);
  MoveSection(e, mb, -ab, reachB);
  for (const tVector3& p : s)
    if (!tIsFinite(p)) return false;
  for (const tVector3& p : e)
    if (!tIsFinite(p)) return false;

  sideAVertices.Append(MakeVertex(startRight));
  sideBVertices.Append(MakeVertex(startLeft));
  sideACorners.Append(startRight);
  sideBCorners.Append(startLeft);
  tStreetVertex* endRightVertex = MakeVertex(endRight);
  tStreetVertex* endLeftVertex = MakeVertex(endLeft);
  for (tI32 i = 0; i <= c; i++) {
    const tF32 t = tF32(i) / tF32(c);
    const tF32 h = ha + (0.5f - 0.5f * tCos(t * tPI)) * (hb - ha);
    // Side A runs from R_a to L_b, side B from L_a to R_b.
    tVector3 ai = tVector3::Lerp(s[0], e[2], t), ao = tVector3::Lerp(s[1], e[3], t);
    tVector3 bi = tVector3::Lerp(s[2], e[0], t), bo = tVector3::Lerp(s[3], e[1], t);
    ai.y = ao.y = bi.y = bo.y = h;
    tStreetVertex* v;
    sideACorners.Append(NewSectionCorner(this, ai, ao, v));
    sideAVertices.Append(v);
    sideBCorners.Append(NewSectionCorner(this, bi, bo, v));
    sideBVertices.Append(v);
  }
  sideAVertices.Append(endLeftVertex);
  sideACorners.Append(endLeft);
  sideBVertices.Append(endRightVertex);
  sideBCorners.Append(endRight);
  return true;
}

// ---- the geometry stage ---------------------------------------------------------------------

void tStreetGenerator::SampleNodes() {
  for (tStreetNode* n : nodes) {
    n->height =
        heightMap ? tF32(heightMap->SampleWorld(n->x, n->y)) / 255.0f * heightMap->scale : 0.0f;
    if (populationMap) n->population = tF32(populationMap->SampleWorld(n->x, n->y)) / 255.0f;
  }
}

void tStreetGenerator::BuildGeometry() {
  droppedGeometry = false;
  SampleNodes();
  for (tStreetNode* n : nodes) {
    n->BuildCorners(*this);
    n->BuildRing();
  }
  for (tStreetEdge* e : edges) {
    if (!e->startRight || !e->startLeft || !e->endRight || !e->endLeft) continue;
    if (!e->BuildCrossSections()) droppedGeometry = true;
  }
  if (droppedGeometry)
    tWriteLog("Streets whose junction or cross-section geometry is not finite were left out.");
}

// ---- blocks ---------------------------------------------------------------------------------

void tStreetGenerator::ExtractBlocks() {
  for (tStreetBlock* b : blocks) delete b;
  blocks.Clear();
  std::unordered_map<tU64, std::vector<tU32>> known;
  tArray<tStreetBlock*> found;
  std::vector<tStreetEdge*> marked;
  // Every arrival (at p from n) of a walk that closed: a walk starting from one of them runs
  // round the same block again and would only be freed as a duplicate (or by its area), so it
  // is skipped. Without this the outside of a large network is walked once per junction on it.
  std::unordered_set<tU64> traced;
  std::vector<tU64> arrivals;
  auto arrival = [](const tStreetNode* from, const tStreetNode* at) {
    return tU64(from->id) << 32 | at->id;
  };
  for (tStreetNode* n : nodes) {
    found.Clear();
    for (tU32 i = 0; i < n->neighbours.count; i++) {
      tStreetNode* p = n->neighbours[i];
      if (!p || (useIndex && traced.count(arrival(n, p)))) continue;
      tArray<tStreetCorner*> walked;
      tStreetEdge* via = nullptr;
      tStreetNode* r = NextAroundBlock(p, n, walked, &via);
      if (!r) continue;
      MarkWalked(via, p, marked);
      tStreetBlock* b = TraceBlockWalk(p, r, n, p, walked, marked);
      for (tStreetEdge* e : marked) e->walked = 0;
      marked.clear();
      if (!b) continue;
      // The walk's arrivals: at p from n, at r from p, then along the path back to n.
      arrivals.clear();
      const tStreetNode* from = n;
      const tStreetNode* at = p;
      arrivals.push_back(arrival(from, at));
      from = p;
      for (tU32 j = b->nodes.count; j-- > 0;) {
        arrivals.push_back(arrival(from, b->nodes[j]));
        from = b->nodes[j];
      }
      arrivals.push_back(arrival(from, n));
      traced.insert(arrivals.begin(), arrivals.end());
      b->nodes.Append(p);
      b->nodes.Append(n);
      tF32 area = 0;
      const tU32 count = b->nodes.count;
      for (tU32 j = 0; j < count; j++) {
        const tStreetNode* u = b->nodes[j];
        const tStreetNode* v = b->nodes[(j + 1) % count];
        area += (u->y + v->y) * (u->x - v->x);
      }
      if (0.5f * area > 0) {
        b->corners = walked;
        found.Append(b);
      } else {
        delete b;
      }
    }
    for (tStreetBlock* b : found) {
      NormaliseBlock(b);
      std::vector<tU32>& same = known[BlockKey(b)];
      bool duplicate = false;
      for (tU32 j : same) duplicate = duplicate || SameIds(blocks[j], b);
      if (duplicate) {
        delete b;
        continue;
      }
      same.push_back(blocks.count);
      blocks.Append(b);
    }
  }
  for (tStreetBlock* b : blocks) {
    b->outline.Clear();
    for (const tStreetCorner* c : b->corners)
      b->outline.Append(tVector3(c->outer.x, c->height, c->outer.y));
    tF32 area = 0;
    const tU32 count = b->outline.count;
    for (tU32 j = 0; j < count; j++) {
      const tVector3& p = b->outline[j];
      const tVector3& q = b->outline[(j + 1) % count];
      area += q.x * p.z - p.x * q.z;
    }
    b->area = 0.5f * area;
  }
}

// ---- the lot stage --------------------------------------------------------------------------

void tCityLot::SetPoints(const tVector3* p, tU32 count, tU32 edgeKind) {
  points.Clear();
  points.Reserve(count);
  for (tU32 i = 0; i < count; i++)
    points.Append(tCityLotPoint{edgeKind, p[i].x, p[i].y, p[i].z, nullptr, nullptr});
  for (tU32 i = 0; i < count; i++) {
    points[i].prev = &points[(i + count - 1) % count];
    points[i].next = &points[(i + 1) % count];
  }
}

tStreetGenerator* tStreetGenerator::CloneForLots() const {
  tStreetGenerator* g = new tStreetGenerator;
  g->size = size;
  g->halfDiagonal = halfDiagonal;
  g->cornerSegments = cornerSegments;
  g->streetWidth = streetWidth;
  g->curbHeight = curbHeight;
  g->curbWidth = curbWidth;
  g->curveRetraction = curveRetraction;
  g->curveControl = curveControl;
  g->waterLevel = waterLevel;
  g->nodeCounter = nodeCounter;
  if (heightMap) g->heightMap = new tStreetMap(*heightMap);
  if (populationMap) g->populationMap = new tStreetMap(*populationMap);
  std::unordered_map<const tStreetNode*, tStreetNode*> copyOf;
  std::unordered_map<tU32, tStreetNode*> byId;
  for (const tStreetNode* n : nodes) {
    tStreetNode* c = new tStreetNode(n->x, n->y, n->id, n->step);
    c->height = n->height;
    c->population = n->population;
    g->nodes.Append(c);
    g->nodeStore.Append(c);
    if (n == root) g->root = c;
    copyOf.emplace(n, c);
    byId.emplace(n->id, c);
  }
  for (const tStreetNode* n : nodes) {
    tStreetNode* c = copyOf[n];
    for (const tStreetNode* p : n->neighbours) {
      auto it = copyOf.find(p);
      if (it != copyOf.end()) c->neighbours.Append(it->second);
    }
  }
  for (const tStreetBlock* b : blocks) {
    tStreetBlock* c = new tStreetBlock;
    c->area = b->area;
    c->outline = b->outline;
    for (const tStreetNode* n : b->nodes) {
      auto it = byId.find(n->id);
      if (it != byId.end()) c->nodes.Append(it->second);
    }
    g->blocks.Append(c);
  }
  return g;
}

void tStreetGenerator::AddLotSubdivider(tLotSubdivider subdivider, void* params) {
  subdividers.Append(subdivider);
  subdividerParams.Append(params);
}

void tStreetGenerator::ExtractLots(tF32 industrial, tF32 residential, tF32 parksAmount) {
  for (tCityLot* l : lots) delete l;
  lots.Clear();
  tU32 shuffle = 1;
  tArray<tCityLot*> cut;
  for (tStreetBlock* b : blocks) {
    tCityLot* lot = new tCityLot;
    lot->SetPoints(b->outline.Data(), b->outline.count, 0);
    lot->minHeight = tF32_MAX;
    for (const tCityLotPoint& p : lot->points)
      lot->minHeight = p.height < lot->minHeight ? p.height : lot->minHeight;
    const tU32 n = b->nodes.count;
    tF32 population = 0, height = 0, top = 0;
    tVector2 centre;
    for (const tStreetNode* node : b->nodes) {
      population += node->population;
      height += node->height;
      lot->minHeight = node->height < lot->minHeight ? node->height : lot->minHeight;
      top = node->height > top ? node->height : top;
      centre += tVector2(node->x, node->y);
    }
    if (n) {
      lot->meanPopulation = population / tF32(n);
      lot->meanHeight = height / tF32(n);
      lot->centre = centre / tF32(n);
    }
    lot->maxHeight = top;
    lot->block = b;
    const tF32 o = lot->meanPopulation;
    tF32 v;
    if (o < industrial) {
      lot->zone = kLotIndustrial;
      v = o / industrial;
    } else if (o > residential) {
      lot->zone = kLotResidential;
      v = (o - residential) / (1 - residential);
    } else {
      lot->zone = kLotBusiness;
      v = (o - industrial) / (residential - industrial);
    }
    lot->density = v < 0.33f ? kLotLow : v > 0.66f ? kLotHigh : kLotMedium;
    if (!(tF32(NextRandom()) * 4.656613e-10f > parksAmount)) {
      lot->zone = kLotPark;
      lots.Append(lot);
      continue;
    }
    if (!subdividers.count) {
      lots.Append(lot);
      continue;
    }
    const tU32 count = subdividers.count;
    if (count >= 2) {
      for (tU32 i = 0; i < count; i++) {
        const tLotSubdivider f = subdividers[0];
        void* const params = subdividerParams[0];
        subdividers.RemoveAt(0);
        subdividerParams.RemoveAt(0);
        shuffle = tParkMillerStep(shuffle);
        subdividers.Insert(shuffle % count, f);
        subdividerParams.Insert(shuffle % count, params);
      }
    }
    for (tU32 i = 0; i < count; i++) {
      cut.Clear();
      const bool taken = subdividers[i](lot, cut, subdividerParams[i]);
      if (!taken) {
        for (tCityLot* c : cut) delete c;
        continue;
      }
      for (tCityLot* c : cut) {
        tVector2 mean;
        for (const tCityLotPoint& p : c->points) mean += tVector2(p.x, p.y);
        if (c->points.count) c->centre = mean / tF32(c->points.count);
        c->zone = lot->zone;
        c->meanPopulation = lot->meanPopulation;
        c->density = lot->density;
        lots.Append(c);
      }
      break;
    }
    delete lot;
  }
}
