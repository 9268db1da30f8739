// Street network growth: street types, maps, the checks, candidate placement, crossings,
// promotion of the minor streets, node collection and dead-end removal. The junction geometry,
// blocks and lots are in streetblocks.cpp.
#include "modules/city/streetgen/streetgen.hpp"

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <unordered_map>
#include <vector>

#include "math/scalar.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/string.hpp"

namespace {

constexpr tF32 kDrawScale = 4.656613e-10f;  // 2^-31: a draw as a uniform number
constexpr tF32 kAcute = 0.5235988f;         // 30 degrees

// New counts here, so a street placed earlier in the same step can already be snapped to or
// crossed. Deferred and Rejected edges do not take part.
bool Growing(const tStreetEdge* e) {
  return e->state == tStreetEdgeState::New || e->state == tStreetEdgeState::Open ||
         e->state == tStreetEdgeState::Closed;
}
bool Grown(const tStreetEdge* e) {
  return e->state == tStreetEdgeState::Open || e->state == tStreetEdgeState::Closed;
}
bool AtPoint(const tStreetNode* n, tF32 x, tF32 y) {
  return tAbs(n->x - x) < tEPSILON && tAbs(n->y - y) < tEPSILON;
}

// Takes out one occurrence only. Two edges between the same nodes enter the neighbour twice, and
// detaching one of them must leave the other entry.
template <class T>
void RemoveFirst(tArray<T>& list, const T& value) {
  const tI32 i = list.Find(value);
  if (i >= 0) list.RemoveAt(tU32(i));
}

// Whether some other edge at node joins the same two node ids as c.
bool JoinsSameIds(const tStreetNode* node, const tStreetEdge* c) {
  for (const tStreetEdge* g : node->edges) {
    // Skips c itself, which may or may not be in this list yet, and edges still lacking an end,
    // whose ids cannot be read.
    if (g == c || !g->start || !g->end) continue;
    if ((g->start->id == c->start->id && g->end->id == c->end->id) ||
        (g->start->id == c->end->id && g->end->id == c->start->id))
      return true;
  }
  return false;
}

// The plain difference of the atan2 direction angles of a - at and b - at.
bool Acute(const tStreetNode* at, const tStreetNode* a, const tStreetNode* b) {
  const tF32 u = tATan2(a->y - at->y, a->x - at->x);
  const tF32 v = tATan2(b->y - at->y, b->x - at->x);
  return tAbs(u - v) < kAcute;
}

// Some Closed edge with an end at c.start (tested first) or c.end encloses an acute angle
// with c at their shared node.
bool AcuteToClosed(const tStreetEdge* c) {
  for (const tStreetNode* at : {c->start, c->end}) {
    // Both angles are measured outward from the shared node, so c contributes whichever of its
    // ends is the far one.
    const tStreetNode* far = at == c->start ? c->end : c->start;
    for (const tStreetEdge* g : at->edges) {
      if (g == c || g->state != tStreetEdgeState::Closed) continue;
      const tStreetNode* other = g->Other(at);
      if (other && Acute(at, far, other)) return true;
    }
  }
  return false;
}

void SegmentBox(const tStreetEdge* c, tF32& x0, tF32& y0, tF32& x1, tF32& y1) {
  x0 = c->start->x < c->end->x ? c->start->x : c->end->x;
  x1 = c->start->x < c->end->x ? c->end->x : c->start->x;
  y0 = c->start->y < c->end->y ? c->start->y : c->end->y;
  y1 = c->start->y < c->end->y ? c->end->y : c->start->y;
}

// Projects the point on the segment and clamps the foot to its ends. With a = (0,0), b = (10,0)
// and the point (13,4), t is 1.3, clamped to 1, and the distance is 5. A segment of zero length
// gives the distance to a.
tF32 DistanceToSegment(tF32 px, tF32 py, const tStreetNode* a, const tStreetNode* b) {
  const tF32 fx = b->x - a->x, fy = b->y - a->y;
  const tF32 l2 = fx * fx + fy * fy;
  tF32 t = l2 > 0 ? ((px - a->x) * fx + (py - a->y) * fy) / l2 : 0;
  if (!(t > 0)) t = 0;
  if (t > 1) t = 1;
  const tF32 dx = a->x + t * fx - px, dy = a->y + t * fy - py;
  return tSqrt(dx * dx + dy * dy);
}

// Returns a map the caller owns and empties texels. Only the low 8 bits of a texel are kept, and
// texels missing from a short array become 0. A world 4096 wide on 512 pixels gives 8 units per
// pixel.
tStreetMap* NewMap(tArray<tU32>& texels, tU32 width, tU32 height, tVector2 world, tF32 scale) {
  tStreetMap* m = new tStreetMap;
  // The product is taken in 64 bits so that a size beyond 32 bits is noticed; the map then stays
  // without values and samples as 0.
  const tU64 n = tU64(width) * height;
  if (n && n <= 0xFFFFFFFFu) {
    m->values.Resize(tU32(n));
    for (tU32 i = 0; i < tU32(n); i++) m->values[i] = i < texels.count ? tU8(texels[i]) : 0;
    m->width = width;
    m->height = height;
  }
  m->worldWidth = world.x;
  m->worldHeight = world.y;
  m->unitsPerPixelX = world.x / tF32(width);
  m->unitsPerPixelY = world.y / tF32(height);
  m->scale = scale;
  texels.Free();
  return m;
}

}  // namespace

// ---- the edge index -------------------------------------------------------------------------

// A uniform grid over the edges' boxes: each listed edge is entered in every cell its box
// meets when it is appended (a split only shrinks a box, so the cells stay a superset), and
// the whole grid is rebuilt when edges leave the list. Edges with a box that is not finite
// are candidates of every query.
class tStreetEdgeIndex {
 public:
  explicit tStreetEdgeIndex(tF32 cellSize) : cell(cellSize) {}

  void Clear() {
    cells.clear();
    wild.clear();
    // Zero no longer matches the count of a list that holds edges, which makes the next
    // AnyCandidate enter them all again.
    known = 0;
  }

  void Insert(tStreetEdge* e) {
    // Counts the non-finite edges too, since the total is compared with the length of the edge
    // list.
    known++;
    tF32 x0, y0, x1, y1;
    Box(e, x0, y0, x1, y1);
    if (!(tIsFinite(x0) && tIsFinite(y0) && tIsFinite(x1) && tIsFinite(y1))) {
      wild.push_back(e);
      return;
    }
    const tI32 cx0 = Cell(x0), cy0 = Cell(y0), cx1 = Cell(x1), cy1 = Cell(y1);
    for (tI32 cx = cx0; cx <= cx1; cx++)
      for (tI32 cy = cy0; cy <= cy1; cy++) cells[Key(cx, cy)].push_back(e);
  }

  // The candidates meeting the box (padded against rounding), each once, in list order;
  // false when the box spans too many cells or is not finite.
  bool Query(tF32 x0, tF32 y0, tF32 x1, tF32 y1, std::vector<tStreetEdge*>& out) {
    out.clear();
    if (!(tIsFinite(x0) && tIsFinite(y0) && tIsFinite(x1) && tIsFinite(y1))) return false;
    const tF32 big = std::max(std::max(tAbs(x0), tAbs(x1)), std::max(tAbs(y0), tAbs(y1)));
    // The pad grows with the coordinates because float precision falls with them: at 5000 it is
    // 0.01 + 0.5 = 0.51.
    const tF32 pad = 0.01f + big * 1e-4f;
    const tI32 cx0 = Cell(x0 - pad), cy0 = Cell(y0 - pad), cx1 = Cell(x1 + pad),
               cy1 = Cell(y1 + pad);
    const tU64 span = tU64(tI64(cx1) - cx0 + 1) * tU64(tI64(cy1) - cy0 + 1);
    // Walking many empty cells would cost more than a plain scan. With 10 occupied cells up to 56
    // are walked; beyond that the caller scans the whole list.
    if (span > 4 * tU64(cells.size()) + 16) return false;
    // A new stamp makes the marks of earlier queries stale, so Take accepts an edge once even if
    // it lies in several cells. The list is complete before any callback runs, so a nested query
    // may raise the stamp again.
    stamp++;
    for (tI32 cx = cx0; cx <= cx1; cx++) {
      for (tI32 cy = cy0; cy <= cy1; cy++) {
        auto it = cells.find(Key(cx, cy));
        if (it == cells.end()) continue;
        for (tStreetEdge* e : it->second) Take(e, out);
      }
    }
    for (tStreetEdge* e : wild) Take(e, out);
    // Cells are visited in grid order, but callers that stop at the first hit depend on list
    // order; sorting gives them the same edge as the plain scan.
    std::sort(out.begin(), out.end(), [](const tStreetEdge* a, const tStreetEdge* b) {
      return a->listIndex < b->listIndex;
    });
    return true;
  }

  tU32 known = 0;                                 // edges entered since the last clear
  // A deque, because adding a level at its end leaves references to the existing lists valid while
  // outer loops still walk them.
  std::deque<std::vector<tStreetEdge*>> scratch;  // query results per nesting level
  size_t depth = 0;

 private:
  static void Box(const tStreetEdge* e, tF32& x0, tF32& y0, tF32& x1, tF32& y1) {
    x0 = std::min(e->start->x, e->end->x);
    x1 = std::max(e->start->x, e->end->x);
    y0 = std::min(e->start->y, e->end->y);
    y1 = std::max(e->start->y, e->end->y);
    // std::min and std::max can drop a NaN depending on argument order, so one is put in the box
    // explicitly and Insert files the edge under wild.
    if (tIsNan(e->start->x + e->end->x + e->start->y + e->end->y)) x0 = NAN;
  }
  // Floor keeps cells even across zero: with cells of 200, -50 falls in cell -1 and 450 in cell 2.
  // The clamp comes before the conversion, as a float outside the integer range has no defined
  // result.
  tI32 Cell(tF32 v) const {
    tF32 q = tFloor(v / cell);
    q = q < -1e9f ? -1e9f : q > 1e9f ? 1e9f : q;
    return tI32(q);
  }
  // The cast to tU32 keeps a negative y from spreading its sign bits over the x half: (-1, 2)
  // gives 0xFFFFFFFF above and 2 below.
  static tU64 Key(tI32 x, tI32 y) { return tU64(tU32(x)) << 32 | tU32(y); }
  void Take(tStreetEdge* e, std::vector<tStreetEdge*>& out) {
    if (e->queryStamp == stamp) return;
    e->queryStamp = stamp;
    out.push_back(e);
  }

  tF32 cell;
  std::unordered_map<tU64, std::vector<tStreetEdge*>> cells;
  std::vector<tStreetEdge*> wild;
  tU32 stamp = 0;
};

// Calls f on edges in list order until it returns true. The box is only a filter: both the grid
// and the fallback scan also pass edges outside it, so f has to make the exact test itself.
template <class F>
bool tStreetGenerator::AnyCandidate(tF32 x0, tF32 y0, tF32 x1, tF32 y1, F f) {
  if (useIndex) {
    if (!index) {
      // Cells are two street lengths wide but no finer than 1/4096 of the world's width. A length
      // of 100 in a world 8192 wide gives 200, as the floor is only 2. Unusable sizes become 1e30,
      // which puts everything in a few cells.
      tF32 cell = 2 * streetLength;
      const tF32 finest = size.x / 4096;
      cell = cell > finest ? cell : finest;
      cell = tIsFinite(cell) && cell > 1e-3f ? (cell < 1e30f ? cell : 1e30f) : 1e30f;
      index = new tStreetEdgeIndex(cell);
    }
    if (index->known != edges.count) {  // edges listed by other means: enter them afresh
      index->Clear();
      for (tU32 i = 0; i < edges.count; i++) {
        // Query sorts by listIndex, so it has to match the position again after removals have
        // reordered the list.
        edges[i]->listIndex = i;
        index->Insert(edges[i]);
      }
    }
    // One list per nesting level: the snap search queries again inside its loop.
    if (index->depth == index->scratch.size()) index->scratch.emplace_back();
    std::vector<tStreetEdge*>& found = index->scratch[index->depth];
    if (index->Query(x0, y0, x1, y1, found)) {
      // Raised before the callbacks run, so that a query made inside f fills another list and not
      // the one being walked.
      index->depth++;
      bool hit = false;
      for (tStreetEdge* e : found) {
        if (f(e)) {
          hit = true;
          break;
        }
      }
      index->depth--;
      return hit;
    }
  }
  for (tU32 i = 0; i < edges.count; i++)
    if (f(edges[i])) return true;
  return false;
}

// The edge needs both ends, since the index reads its box. It is entered at once only if the index
// was in step with the list before; otherwise the next query rebuilds it.
void tStreetGenerator::AppendEdge(tStreetEdge* edge) {
  edge->listIndex = edges.count;
  edges.Append(edge);
  if (index && index->known + 1 == edges.count) index->Insert(edge);
}

// ---- maps -----------------------------------------------------------------------------------

tU8 tStreetMap::Sample(tF32 px, tF32 py) const {
  // A map without values reads as 0 everywhere.
  if (!values.count) return 0;
  const tF32 mx = tF32(width - 1), my = tF32(height - 1);
  // Points outside the map take the value of the nearest border pixel. The negated test also sends
  // NaN to 0, which keeps the index in range. On a map 4 wide, (2.7, 1.2) reads value 2 + 1 * 4 =
  // 6.
  if (!(px > 0)) px = 0;
  if (px > mx) px = mx;
  if (!(py > 0)) py = 0;
  if (py > my) py = my;
  return values[tU32(px) + tU32(py) * width];
}

tU8 tStreetMap::SampleWorld(tF32 x, tF32 y) const {
  // The world's origin lies at the middle of the map: at 8 units per pixel and 512 pixels, x =
  // -1024 gives -128 + 256 = pixel 128.
  return Sample(x / unitsPerPixelX + tF32(width) * 0.5f, y / unitsPerPixelY + tF32(height) * 0.5f);
}

// ---- edges ----------------------------------------------------------------------------------

void tStreetEdge::SetNodes(tStreetNode* s, tStreetNode* e) {
  // Detaching comes first, while start and end still name the old nodes. An edge with only a start
  // enters a null neighbour there, and the next call removes exactly that entry. Passing two nulls
  // takes the edge out of both nodes.
  if (start) {
    RemoveFirst(start->edges, this);
    RemoveFirst(start->neighbours, end);
  }
  if (end) {
    RemoveFirst(end->edges, this);
    RemoveFirst(end->neighbours, start);
  }
  start = s;
  end = e;
  if (start) {
    start->edges.Append(this);
    start->neighbours.Append(end);
  }
  if (end) {
    end->edges.Append(this);
    end->neighbours.Append(start);
  }
  UpdateBox();
}

void tStreetEdge::UpdateBox() {
  if (!start || !end) return;
  centreX = (start->x + end->x) * 0.5f;
  centreY = (start->y + end->y) * 0.5f;
  // Full widths, not half widths; the users of the box double the centre distance or halve the sum
  // accordingly. Whoever changes start or end without SetNodes has to call this.
  extentX = tAbs(start->x - end->x);
  extentY = tAbs(start->y - end->y);
}

tF32 tStreetEdge::Length() const {
  if (!start || !end) return 0;
  const tF32 dx = end->x - start->x, dy = end->y - start->y;
  return tSqrt(dx * dx + dy * dy);
}

bool StreetSegmentsCross(const tStreetEdge* c, const tStreetEdge* e, tVector2* at) {
  // Cheap rejection by the cached boxes, which therefore must match the current ends of both
  // edges.
  if (tAbs(c->centreX - e->centreX) * 2 > c->extentX + e->extentX) return false;
  if (tAbs(c->centreY - e->centreY) * 2 > c->extentY + e->extentY) return false;
  const tF32 dx = c->end->x - c->start->x, dy = c->end->y - c->start->y;
  const tF32 fx = e->end->x - e->start->x, fy = e->end->y - e->start->y;
  const tF32 den = fy * dx - fx * dy;
  // Parallel segments, overlapping ones included, never count as crossing.
  if (!(tAbs(den) >= tEPSILON)) return false;
  const tF32 sx = e->start->x - c->start->x, sy = e->start->y - c->start->y;
  // t runs along c and u along e. For c from (0,0) to (10,0) and e from (4,-2) to (4,6), den is
  // 80, t = 32 / 80 = 0.4 and u = 20 / 80 = 0.25, so they meet at (4,0).
  const tF32 t = (sx * fy - sy * fx) / den;
  const tF32 u = (sx * dy - sy * dx) / den;
  if (!(t >= 0 && t <= 1 && u >= 0 && u <= 1)) return false;
  const tF32 x = c->start->x + t * dx, y = c->start->y + t * dy;
  // A candidate grows out of an existing node, so contact at its own start is no crossing.
  if (AtPoint(c->start, x, y)) return false;
  if (at) at->Set(x, y);
  return true;
}

// ---- the checks -----------------------------------------------------------------------------

tI32 CheckTooShort(tStreetGenerator& g, tStreetEdge* c) {
  // Rejects anything under half the street length. The checks share one code: 0 passes, 1 refuses,
  // and 2 says the end was moved and the checks must start over.
  return 0.5f * g.streetLength > c->Length() ? 1 : 0;
}

tI32 CheckWater(tStreetGenerator& g, tStreetEdge* c) {
  // Only the end point is sampled. Without a height map the value lies just above the water, so
  // the check passes; a height equal to the level counts as water.
  const tI32 h = g.heightMap ? g.heightMap->SampleWorld(c->end->x, c->end->y) : g.waterLevel + 1;
  if (h > g.waterLevel) return 0;
  return g.Bend(c) ? 2 : 1;
}

tI32 CheckDensity(tStreetGenerator& g, tStreetEdge* c) {
  const tF32 v = g.densityMap ? g.densityMap->SampleWorld(c->end->x, c->end->y) : 0;
  // Too dense a spot first costs a retry through Bend; the candidate is refused once no retries
  // are left.
  if (v > c->type->threshold) return g.Bend(c) ? 2 : 1;
  return 0;
}

tI32 CheckMinorPopulation(tStreetGenerator& g, tStreetEdge* c) {
  if (c->type->minor != 1 || !g.populationMap) return 0;
  const tF32 p = tF32(g.populationMap->SampleWorld(c->end->x, c->end->y)) / 255.0f;
  // Texels 0 to 2 refuse the street and 3 is the first to pass, as 2 / 255 is 0.0078 and 3 / 255
  // is 0.0118.
  return p > 0.01f ? 0 : 1;
}

tI32 CheckArea(tStreetGenerator& g, tStreetEdge* c) {
  const tF32 hw = g.size.x / 2, hh = g.size.y / 2;
  const tStreetNode* s = c->start;
  // Tests the start, not the end, so a street may reach over the border, but none can grow on from
  // out there.
  return s->x >= -hw && s->x <= hw && s->y >= -hh && s->y <= hh ? 0 : 1;
}

tI32 CheckCrossesNew(tStreetGenerator& g, tStreetEdge* c) {
  tF32 x0, y0, x1, y1;
  SegmentBox(c, x0, y0, x1, y1);
  return g.AnyCandidate(x0, y0, x1, y1,
                        [c](const tStreetEdge* e) {
                          // Only streets still New are tested; crossings with older streets are
                          // left to PlaceAtCrossing, which makes a junction of them.
                          return e->state == tStreetEdgeState::New &&
                                 StreetSegmentsCross(c, e, nullptr);
                        })
             ? 1
             : 0;
}

tI32 CheckNearStreet(tStreetGenerator& g, tStreetEdge* c) {
  const tF32 limit = 3 * g.streetWidth;
  const tF32 px = c->end->x, py = c->end->y;
  // The box gap is a cheap filter before the true distance from c's end. Distances under tEPSILON
  // are ignored, so a street that c's end touches is not called too near. With a street width of 8
  // the limit is 24.
  auto near = [c, limit, px, py](const tStreetEdge* e) {
    if (e->state == tStreetEdgeState::Deferred) return false;
    const tF32 gy = tAbs(c->centreY - e->centreY) - (c->extentY + e->extentY) / 2;
    const tF32 gx = tAbs(c->centreX - e->centreX) - (c->extentX + e->extentX) / 2;
    const tF32 gap = gy < gx ? gy : gx;
    if (!(gap < limit && tAbs(gap) >= tEPSILON)) return false;
    const tF32 d = DistanceToSegment(px, py, e->start, e->end);
    return d < limit && tAbs(d) >= tEPSILON;
  };
  return g.AnyCandidate(px - limit, py - limit, px + limit, py + limit, near) ? 1 : 0;
}

tI32 CheckAngle(tStreetGenerator&, tStreetEdge* c) {
  // Edges of every state at the start node count, including sibling candidates that are attached
  // but not yet committed.
  for (const tStreetEdge* g : c->start->edges) {
    if (g == c) continue;
    const tStreetNode* other = g->Other(c->start);
    if (other && Acute(c->start, c->end, other)) return 1;
  }
  return 0;
}

// ---- the generator --------------------------------------------------------------------------

tStreetGenerator::tStreetGenerator() = default;

// nodeStore owns the nodes; root and nodes only point into it and are not freed separately.
tStreetGenerator::~tStreetGenerator() {
  for (tStreetEdge* e : edges) delete e;
  for (tStreetNode* n : nodeStore) delete n;
  for (tStreetBlock* b : blocks) delete b;
  for (tCityLot* l : lots) delete l;
  delete heightMap;
  delete densityMap;
  delete populationMap;
  delete index;
}

tStreetGenerator* tStreetGenerator::Create(tI32 seed, tVector2 size, tI32 cornerSegments,
                                           tF32 streetWidth, tF32 streetLength, tF32 curbHeight,
                                           tF32 curbWidth, tF32 curveRetraction, tF32 curveControl,
                                           tI32 waterLevel) {
  tStreetGenerator* g = new tStreetGenerator;
  // A multiplicative generator stays at zero forever, and -1 would give just that, so it is mapped
  // to 1. Seeds -1 and 0 therefore grow the same city.
  g->randomState = seed == -1 ? 1u : tU32(seed) + 1u;
  g->size = size;
  g->halfDiagonal = (size * 0.5f).Length();
  g->cornerSegments = cornerSegments;
  g->streetWidth = streetWidth;
  g->streetLength = streetLength;
  g->curbHeight = curbHeight;
  g->curbWidth = curbWidth;
  g->curveRetraction = curveRetraction;
  g->curveControl = curveControl;
  g->waterLevel = waterLevel;
  // checkOrder refers to these positions, so reordering the table changes which checks run.
  const tStreetCheck table[8] = {&CheckTooShort,        &CheckWater, &CheckDensity,
                                 &CheckMinorPopulation, &CheckArea,  &CheckCrossesNew,
                                 &CheckNearStreet,      &CheckAngle};
  for (tU32 i = 0; i < 8; i++) g->checks[i] = table[i];
  // Runs water to crossings in CommitEdge's loop. The length, near-street and angle checks are
  // left out because Place and CommitEdge call them directly, after snapping has been tried.
  for (tI32 i = 1; i <= 5; i++) g->checkOrder.Append(i);
  return g;
}

// Needs halfDiagonal and streetLength from Create, and has to run before Start, because growth
// reads the type of each open street. Angles are in degrees relative to the parent's direction.
void tStreetGenerator::InitStreetTypes() {
  const tF32 hd = halfDiagonal, L = streetLength;
  const tStreetType types[4] = {
      {0.25f * hd, 0.1f, 0.1f, 1.0f, 0.8f * L, 1.6f * L, -85, -95, 85, 95, 0, 0, 1.0f, 1.5f,
       0xFFC8DCDCu, 0, 0},
      {0.5f * hd, 0.07f, 0.07f, 1.0f, L, 2 * L, -60, -120, 60, 120, -30, 30, 1.0f, 1.5f,
       0xFF00FFFFu, 0, 0},
      {2 * hd, 0.03f, 0.03f, 1.0f, 2 * L, 4 * L, -60, -90, 60, 90, -20, 20, 1.0f, 2.5f, 0xFF0080FFu,
       0, 1},
      {2 * hd, 0.4f, 0.4f, 1.0f, L, L, -90, -90, 90, 90, 0, 0, 1.0f, 0.7f, 0xFFDCDCDCu, 1, 0},
  };
  for (const tStreetType& t : types) streetTypes.Append(t);
}

// Replaces an earlier map and takes the texels, leaving the caller's array empty.
void tStreetGenerator::SetHeightMap(tArray<tU32>& texels, tU32 width, tU32 height, tF32 scale) {
  delete heightMap;
  heightMap = NewMap(texels, width, height, size, scale);
}

void tStreetGenerator::SetPopulationMap(tArray<tU32>& texels, tU32 width, tU32 height) {
  delete populationMap;
  populationMap = NewMap(texels, width, height, size, 1.0f);
}

// Everything draws from this one sequence, so an added, dropped or reordered draw changes the rest
// of the city for a given seed.
tU32 tStreetGenerator::NextRandom() { return randomState = tParkMillerStep(randomState); }

// The node stays in nodeStore until the generator is destroyed, even if the candidate it was made
// for is refused.
tStreetNode* tStreetGenerator::NewNode(tF32 x, tF32 y) {
  tStreetNode* n = new tStreetNode(x, y, ++nodeCounter, tU32(stepCount));
  nodeStore.Append(n);
  return n;
}

// The first match wins, so types of one class must be listed from the inside out: with a half
// diagonal of 1000 the main limits are 250, 500 and 2000, and a distance of 400 takes the second.
// Edges keep the returned pointer, so the list must not move once streets exist.
const tStreetType* tStreetGenerator::FindType(tF32 distance, tU8 minor) const {
  for (const tStreetType& t : streetTypes)
    if (distance < t.radius && t.minor == minor) return &t;
  return nullptr;
}

// Detaching first keeps the nodes from holding a dead pointer. The edge must not be in the edge
// list.
void tStreetGenerator::FreeEdge(tStreetEdge* edge) {
  edge->SetNodes(nullptr, nullptr);
  delete edge;
}

// The first street is Open without any checks, and its type follows from the distance of its
// start. That start must lie within the radius of a main type, since Grow reads the type.
void tStreetGenerator::Start(tVector2 from, tVector2 to) {
  root = NewNode(from.x, from.y);
  tStreetNode* second = NewNode(to.x, to.y);
  tStreetEdge* e = new tStreetEdge;
  e->type = FindType(from.Length(), 0);
  e->state = tStreetEdgeState::Open;
  e->SetNodes(root, second);
  AppendEdge(e);
}

bool tStreetGenerator::Step() {
  bool open = false, deferred = false;
  for (const tStreetEdge* e : edges) {
    open = open || e->state == tStreetEdgeState::Open;
    deferred = deferred || e->state == tStreetEdgeState::Deferred;
  }
  if (open) {
    Grow();
    stepCount++;
    return true;
  }
  // Promotion opens new streets but still returns false; the caller has to step again to grow
  // them.
  if (deferred) PromoteDeferred();
  return false;
}

// A maxSteps of 0 or less means no limit, and only steps that grew something are counted.
void tGrowStreetNetwork(tStreetGenerator& g, tI32 maxSteps, bool* overBudget) {
  if (overBudget) *overBudget = false;
  tI32 used = 0;
  // The first pass grows the main streets and ends with the promotion of the deferred ones; the
  // second grows on from those.
  for (tU32 pass = 0; pass < 2; pass++) {
    for (;;) {
      if (maxSteps > 0 && used >= maxSteps) return;
      // Tested between steps, so the last step may carry the count past the budget.
      if (g.edges.count >= g.edgeBudget) {
        if (overBudget) *overBudget = true;
        tString line("Street growth stopped at the budget of ");
        line = line + tIntToStr(tI32(g.edgeBudget)) + " streets.";
        tWriteLog(line.c_str());
        return;
      }
      if (!g.Step()) break;
      used++;
    }
  }
}

void tStreetGenerator::Grow() {
  // Collected beforehand, because the loop below appends to edges, and only streets open at the
  // start of the step may sprout.
  tArray<tStreetEdge*> front;
  for (tStreetEdge* e : edges)
    if (e->state == tStreetEdgeState::Open) front.Append(e);
  for (tStreetEdge* p : front) {
    p->state = tStreetEdgeState::Closed;
    const tF32 d = tVector2(p->end->x, p->end->y).Length();
    // The type is looked up anew at the parent's end, so a street changes its type as it moves
    // outward. Beyond every radius it simply stops.
    const tStreetType* t = FindType(d, p->type->minor);
    if (!t) continue;
    // A braced list is evaluated from left to right, which fixes the order of the draws. All three
    // candidates exist before the first is committed, so the angle check sees its siblings.
    tStreetEdge* spawned[3] = {SpawnCandidate(p, t, t->probabilityFirstSide, t->firstSideFrom,
                                              t->firstSideTo, t->lengthMin, t->lengthMax),
                               SpawnCandidate(p, t, t->probabilitySecondSide, t->secondSideFrom,
                                              t->secondSideTo, t->lengthMin, t->lengthMax),
                               SpawnCandidate(p, t, t->probabilityStraight, t->straightFrom,
                                              t->straightTo, t->lengthMin, t->lengthMax)};
    // Records whether the draw gave a candidate, not whether it was accepted: a side refused by
    // CommitEdge gets no deferred minor street.
    const bool firstSpawned = spawned[0] != nullptr, secondSpawned = spawned[1] != nullptr;
    for (tStreetEdge* c : spawned)
      if (c && !CommitEdge(c)) FreeEdge(c);
    // Comes after the candidates are settled and before this parent's deferred streets are
    // attached to the node.
    p->end->BuildCorners(*this);
    if (p->type->minor == 1) continue;
    const tStreetType* u = FindType(d, 1);
    if (!u) continue;
    const bool missing[2] = {!firstSpawned, !secondSpawned};
    for (tU32 side = 0; side < 2; side++) {
      if (!missing[side]) continue;
      tStreetEdge* c = side == 0 ? SpawnCandidate(p, u, u->probabilityFirstSide, u->firstSideFrom,
                                                  u->firstSideTo, u->lengthMin, u->lengthMax)
                                 : SpawnCandidate(p, u, u->probabilitySecondSide, u->secondSideFrom,
                                                  u->secondSideTo, u->lengthMin, u->lengthMax);
      if (!c) continue;
      // Listed without any checks; they are made on promotion, once the main streets have finished
      // growing.
      c->state = tStreetEdgeState::Deferred;
      AppendEdge(c);
    }
  }
  // Opened only at the end of the step, because CheckCrossesNew recognises the streets of this
  // step by their New state.
  for (tStreetEdge* e : edges)
    if (e->state == tStreetEdgeState::New) e->state = tStreetEdgeState::Open;
}

tStreetEdge* tStreetGenerator::SpawnCandidate(tStreetEdge* parent, const tStreetType* type,
                                              tF32 probability, tF32 angleFrom, tF32 angleTo,
                                              tF32 lengthMin, tF32 lengthMax) {
  const tU32 r = NextRandom();
  // A probability of 0.1 lets about one draw in ten through. A failed draw uses up one random
  // number, a successful one three, with the two in PlaceEnd.
  if (tF32(r) * kDrawScale > probability) return nullptr;
  tVector2 dir(parent->end->x - parent->start->x, parent->end->y - parent->start->y);
  dir.Normalize();
  tStreetEdge* e = new tStreetEdge;
  e->type = type;
  e->state = tStreetEdgeState::New;
  // Attached at the start only; PlaceEnd reads the start and supplies the end.
  e->SetNodes(parent->end, nullptr);
  PlaceEnd(e, dir, angleFrom, angleTo, lengthMin, lengthMax);
  e->UpdateBox();
  return e;
}

// Turns dir by a random angle and rounds the end to whole units. From (10,20) with dir (1,0),
// length 100 and 90 degrees, the end is (10,120). The first draw sets the angle, the second the
// length.
void tStreetGenerator::PlaceEnd(tStreetEdge* edge, tVector2 dir, tF32 a0, tF32 a1, tF32 l0,
                                tF32 l1) {
  const tU32 r1 = NextRandom();
  const tU32 r2 = NextRandom();
  const tF32 length = tFloor(tF32(r2) * kDrawScale * (l1 - l0) + l0);
  const tF32 angle = (tF32(r1) * kDrawScale * (a1 - a0) + a0) * 0.0027777778f * 6.2831855f;
  const tVector2 v = dir * length;
  const tF32 c = tCos(angle), s = tSin(angle);
  const tStreetNode* from = edge->start;
  const tF32 px = tFloor(v.x * c - v.y * s + from->x + 0.5f);
  const tF32 py = tFloor(v.x * s + v.y * c + from->y + 0.5f);
  // An end landing on a node of the grown network shares it, and joined later makes CommitEdge
  // close the street.
  tStreetNode* end = NodeAt(px, py, false);
  edge->joined = end ? 1 : 0;
  if (!end) end = NewNode(px, py);
  edge->SetNodes(edge->start, end);
  // Kept from the first placement, so each Bend turns from the parent's direction and not from the
  // previous attempt.
  if (!edge->direction) edge->direction = new tVector2(dir);
}

// Draws another end within 45 degrees of the stored direction. Equal length limits keep the
// length, apart from rounding to whole units, though the length draw is still used up.
bool tStreetGenerator::Bend(tStreetEdge* edge) {
  if (edge->retries == 0) return false;
  edge->retries--;
  const tF32 len = edge->Length();
  PlaceEnd(edge, edge->direction ? *edge->direction : tVector2(), -45, 45, len, len);
  edge->UpdateBox();
  return true;
}

// On true the edge belongs to the list; on false the caller has to free it.
bool tStreetGenerator::CommitEdge(tStreetEdge* c) {
  if (!c) return false;
  for (tU32 i = 0; i < checkOrder.count;) {
    const tI32 r = checks[checkOrder[i]](*this, c);
    if (r == 1) return false;
    // A moved end voids the earlier results, so the checks start again. This ends because each
    // Bend uses up a retry.
    i = r == 2 ? 0 : i + 1;
  }
  tI32 s = Place(c);
  // Repeated here because Place may have moved the end and so changed the angle.
  if (CheckAngle(*this, c) == 1) s = 2;
  if (s == 2) {
    c->state = tStreetEdgeState::Rejected;
    return false;
  }
  // A street that ended on the existing network is finished; only one with a free end may sprout
  // in a later step.
  c->state = s == 0 || c->joined ? tStreetEdgeState::Closed : tStreetEdgeState::New;
  AppendEdge(c);
  return true;
}

// Returns 0 when the end was tied to the network, 1 when it stays free and 2 to refuse. Snapping
// goes first because it makes its own checks, and the crossing last because it may split another
// street.
tI32 tStreetGenerator::Place(tStreetEdge* c) {
  if (tStreetNode* n = SnapEnd(c)) {
    c->SetNodes(c->start, n);
    return 0;
  }
  if (CheckNearStreet(*this, c) == 1) return 2;
  if (JoinsSameIds(c->end, c)) return 2;
  if (CheckTooShort(*this, c) == 1) return 2;
  return PlaceAtCrossing(c);
}

// Takes the first acceptable end in list order, not the nearest. With a street length of 100 the
// reach is 25 and the snapped street must still be at least 50 long.
tStreetNode* tStreetGenerator::SnapEnd(tStreetEdge* c) {
  const tF32 reach = 0.25f * streetLength;
  tStreetNode* const drawn = c->end;
  tStreetNode* snapped = nullptr;
  AnyCandidate(drawn->x - reach, drawn->y - reach, drawn->x + reach, drawn->y + reach,
               [&](const tStreetEdge* e) {
                 if (!Growing(e)) return false;
                 const tF32 dx = e->end->x - drawn->x, dy = e->end->y - drawn->y;
                 if (!(tSqrt(dx * dx + dy * dy) <= reach)) return false;
                 c->end = e->end;  // tentative: the node lists stay as they are
                 // The crossing test reads the cached box, so it has to follow the tentative end.
                 c->UpdateBox();
                 const bool refused = c->start->id == c->end->id ||
                                      c->Length() < 0.5f * streetLength || CrossesAny(c) ||
                                      JoinsSameIds(e->end, c) || AcuteToClosed(c);
                 // Put back in either case: the drawn node still lists c, and SetNodes can only
                 // detach c from the node it finds in end.
                 c->end = drawn;
                 c->UpdateBox();
                 if (!refused) snapped = e->end;
                 return !refused;
               });
  return snapped;
}

bool tStreetGenerator::CrossesAny(const tStreetEdge* c) {
  tF32 x0, y0, x1, y1;
  SegmentBox(c, x0, y0, x1, y1);
  // No state is filtered here, so even a Deferred street blocks a snap.
  return AnyCandidate(x0, y0, x1, y1,
                      [c](const tStreetEdge* e) { return StreetSegmentsCross(c, e, nullptr); });
}

// Searches the ends of Open and Closed streets, not nodeStore, so nodes left behind by refused
// candidates are not found. With closeOpenEnd, an open street whose end is hit stops growing.
tStreetNode* tStreetGenerator::NodeAt(tF32 x, tF32 y, bool closeOpenEnd) {
  tStreetNode* found = nullptr;
  AnyCandidate(x - tEPSILON, y - tEPSILON, x + tEPSILON, y + tEPSILON, [&](tStreetEdge* e) {
    if (!Grown(e)) return false;
    if (AtPoint(e->start, x, y)) {
      found = e->start;
      return true;
    }
    if (!AtPoint(e->end, x, y)) return false;
    found = e->end;
    if (closeOpenEnd && e->state == tStreetEdgeState::Open) e->state = tStreetEdgeState::Closed;
    return true;
  });
  return found;
}

// Cuts c at the crossing nearest its start, so it never runs on through a street. The callback
// returns false throughout to see all crossings, comparing squared distances.
tI32 tStreetGenerator::PlaceAtCrossing(tStreetEdge* c) {
  tStreetEdge* hit = nullptr;
  tVector2 nearest;
  tF32 best = 0;
  tF32 x0, y0, x1, y1;
  SegmentBox(c, x0, y0, x1, y1);
  AnyCandidate(x0, y0, x1, y1, [&](tStreetEdge* e) {
    tVector2 x;
    if (!Growing(e) || !StreetSegmentsCross(c, e, &x)) return false;
    // Meeting a street at a common end point is a joint that exists already, not a crossing to be
    // made.
    if (AtPoint(c->end, x.x, x.y) && (AtPoint(e->start, x.x, x.y) || AtPoint(e->end, x.x, x.y)))
      return false;
    const tF32 dx = x.x - c->start->x, dy = x.y - c->start->y;
    const tF32 d = dx * dx + dy * dy;
    if (!hit || d < best) {
      hit = e;
      nearest = x;
      best = d;
    }
    return false;
  });
  if (!hit) return 1;
  tStreetNode* node = NodeAt(nearest.x, nearest.y, true);
  if (!node) {
    node = NewNode(nearest.x, nearest.y);
    // Refuses to leave a stub, before the struck street is touched. With a lengthMin of 80 the
    // limit is 20: a street from (0,0) to (100,0) may be split at (30,0) but not at (15,0).
    const tF32 minimum = 0.25f * hit->type->lengthMin;
    const tF32 ds =
        tVector2::Distance(tVector2(node->x, node->y), tVector2(hit->start->x, hit->start->y));
    const tF32 de =
        tVector2::Distance(tVector2(node->x, node->y), tVector2(hit->end->x, hit->end->y));
    if (ds < minimum || de < minimum) return 2;
    tStreetNode* const from = hit->start;
    // The struck street keeps its far end, so if it is still waiting to sprout it does so from the
    // right node. The new piece covers the part from the old start.
    hit->SetNodes(node, hit->end);
    tStreetEdge* piece = new tStreetEdge;
    piece->type = hit->type;
    piece->state = hit->state;
    piece->SetNodes(from, node);
    AppendEdge(piece);
  }
  c->SetNodes(c->start, node);
  return 0;
}

void tStreetGenerator::PromoteDeferred() {
  tArray<tStreetEdge*> deferred;
  for (tStreetEdge* e : edges)
    if (e->state == tStreetEdgeState::Deferred) deferred.Append(e);
  // Runs backwards because RemoveSwap fills the gap with the last entry, which has then been
  // looked at already. They must leave the list first, as CommitEdge appends the accepted ones
  // again.
  for (tI32 i = tI32(edges.count) - 1; i >= 0; i--)
    if (edges[tU32(i)]->state == tStreetEdgeState::Deferred) edges.RemoveSwap(tU32(i));
  if (index) index->Clear();  // entered afresh, in the new order, at the next query
  for (tStreetEdge* e : deferred)
    if (!CommitEdge(e)) FreeEdge(e);
  for (tStreetEdge* e : edges)
    if (e->state == tStreetEdgeState::New) e->state = tStreetEdgeState::Open;
}

// Starts with root and adds the end of each edge; a start needs no entry of its own, being root or
// the end of another edge. The visited flags prevent duplicates and are cleared afterwards for
// later users.
void tStreetGenerator::CollectNodes() {
  nodes.Clear();
  if (!root) return;
  nodes.Append(root);
  root->visited = 1;
  for (tStreetEdge* e : edges) {
    if (!e->end || e->end->visited) continue;
    nodes.Append(e->end);
    e->end->visited = 1;
  }
  for (tStreetNode* n : nodes) n->visited = 0;
}

void tStreetGenerator::RemoveDeadEnds() {
  // One pass detaches each pruned edge at once (later nodes of the pass see the new counts)
  // and compacts both lists at its end, which keeps their order like removing one by one.
  tArray<tStreetEdge*> pruned;
  // Repeats until a pass removes nothing, since cutting the tip of a chain can leave the next node
  // with a single edge. The nodes must have been collected before.
  for (bool changed = true; changed;) {
    changed = false;
    for (tStreetNode* n : nodes) {
      if (n->edges.count != 1) continue;
      tStreetEdge* e = n->edges[0];
      if (!e->type || e->type->keepDeadEnds) continue;
      // Read before SetNodes clears both ends; if the pruned tip was root, the node at the other
      // end takes over.
      tStreetNode* other = e->Other(n);
      e->SetNodes(nullptr, nullptr);
      e->state = tStreetEdgeState::Rejected;
      pruned.Append(e);
      // Marks the node for removal from the list below; its memory stays with nodeStore.
      n->visited = 1;
      if (n == root) root = other;
      changed = true;
    }
    if (!changed) break;
    tU32 kept = 0;
    for (tStreetNode* n : nodes) {
      if (n->visited) {
        n->visited = 0;
        continue;
      }
      nodes[kept++] = n;
    }
    nodes.count = kept;
    kept = 0;
    for (tStreetEdge* e : edges)
      if (e->state != tStreetEdgeState::Rejected) edges[kept++] = e;
    edges.count = kept;
    if (index) index->Clear();
    // Deleted last, because the compaction above still reads their state and the index held
    // pointers to them until it was cleared.
    for (tStreetEdge* e : pruned) delete e;
    pruned.Clear();
  }
}
