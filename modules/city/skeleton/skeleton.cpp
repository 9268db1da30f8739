// Straight skeleton by kinetic triangulation.
// Sections: geometry helpers; vertices and nodes; initialisation and ear clipping; collapse
// times and classification; the step; the three event handlers; folded vertices and the
// timeout finish; the graph, faces and roofs (skeletonfaces.cpp).
#include "modules/city/skeleton/skeleton.hpp"

#include <algorithm>
#include <initializer_list>

#include "math/scalar.hpp"
#include "system/array.hpp"
#include "system/log.hpp"

namespace {

constexpr tF64 kNever = 3.4028234663852886e38;
constexpr tF64 kFloatEps = tF64(1e-5f);  // the single-precision values of the rules
constexpr tF64 kFloat1e4 = tF64(1e-4f);
constexpr tF64 kFloat1e6 = tF64(1e-6f);
constexpr tF64 kFloat1e3 = tF64(0.001f);

// Links the vertices into a cycle in list order.
void LinkCycle(const std::vector<tSkelVertex*>& v) {
  const size_t n = v.size();
  for (size_t i = 0; i < n; i++) {
    v[i]->next = v[(i + 1) % n];
    v[i]->prev = v[(i + n - 1) % n];
  }
}

// Times that are zero, past or not a number count as never, so comparisons in ComputeEvent see
// only what lies ahead.
tF64 Never(tF64 x) { return x > 0 ? x : kNever; }
tF64 Cross(const tVector2d& u, const tVector2d& v) { return u.x * v.y - u.y * v.x; }
tVector2d Unit(tVector2d v) {
  const tF64 l = v.Length();
  return l > 0 ? v * (1.0 / l) : v;
}
// Triangles hold copies of wavefront vertices; the wavefront links, the speed and the frozen flag
// are read from the master. CopyOf points each copy at the master itself, so one step is enough.
tSkelVertex* MasterOf(tSkelVertex* v) { return v->master ? v->master : v; }
const tSkelVertex* MasterOf(const tSkelVertex* v) { return v->master ? v->master : v; }
tVector2d Velocity(const tSkelVertex* v) {
  // The direction is the copy's own, taken when the copy was made, while speed and frozen come
  // from the master. A frozen vertex has a huge or infinite speed and must stand still.
  const tSkelVertex* m = MasterOf(v);
  if (m->frozen) return tVector2d(0, 0);
  return v->direction * m->speed;
}

// Direction, then angle, frozen flag and speed, from the current neighbours.
void InitDirection(tSkelVertex* v) {
  if (!v->prev || !v->next) return;
  // The left normal of the summed edge directions points inwards for a counter-clockwise outline.
  // A corner at (0, 0) between (0, 1) and (1, 0) has the sum (1, -1) and points along (1, 1).
  const tVector2d a = Unit(*v->position - *v->prev->position);
  const tVector2d b = Unit(*v->next->position - *v->position);
  const tVector2d s = a + b;
  v->direction = Unit(tVector2d(-s.y, s.x));
}
void InitSpeed(tSkelVertex* v) {
  if (!v->prev || !v->next) return;
  const tVector2d a = *v->position - *v->next->position;
  const tVector2d b = *v->position - *v->prev->position;
  v->angle = 0;
  if (a.Length() > 0 && b.Length() > 0) {
    tF64 d = tVector2d::Dot(Unit(a), Unit(b));
    d = d < -1 ? -1 : d > 1 ? 1 : d;
    v->angle = tACos(d);
  }
  v->frozen = v->angle < 1e-6;
  // Makes each edge move inwards at speed 1 whatever the corner: a right angle gives 1 / sin 45° =
  // 1.414. A zero-length edge leaves the angle at 0, and the vertex is then frozen.
  v->speed = 1.0 / tSin(v->angle / 2);
}
// The neighbours' bisectors depend on v too, so all three are redone; v must be linked first.
void Refresh(tSkelVertex* v) {
  InitDirection(v);
  if (v->prev) InitDirection(v->prev);
  if (v->next) InitDirection(v->next);
  InitSpeed(v);
  if (v->prev) InitSpeed(v->prev);
  if (v->next) InitSpeed(v->next);
}

// Reflex flags over a cycle of vertices.
void MarkReflex(const std::vector<tSkelVertex*>& cycle) {
  for (tSkelVertex* v : cycle) {
    v->reflex = false;
    if (!v->prev || !v->next) continue;
    const tVector2d a = Unit(*v->prev->position - *v->position);
    const tVector2d b = Unit(*v->position - *v->next->position);
    v->reflex = Cross(a, b) < 0;
  }
}

// The moment a and b come closest, when they then meet within the tolerance (a squared
// distance).
tF64 EdgeCollapseTime(const tSkelVertex* a, const tSkelVertex* b, tF64 tolerance2 = kFloat1e4) {
  const tVector2d d = Velocity(a) - Velocity(b);
  const tF64 dd = tVector2d::Dot(d, d);
  if (dd == 0) return kNever;
  const tVector2d ab = *b->position - *a->position;
  // This is where the squared gap is least, and it may lie in the past. Points 4 apart that
  // approach each other at speed 1 give 4 * 2 / 4 = 2.
  const tF64 t = tVector2d::Dot(ab, d) / dd;
  const tVector2d gap = ab - d * t;
  if (!(tVector2d::Dot(gap, gap) < tolerance2)) return kNever;
  return t;
}

// Two vertices that are not wavefront neighbours meet only where the outline is degenerate; in
// general position they pass each other, however closely, and the triangle between them flips.
// Their meeting counts within rounding of the coordinates' size, not within the neighbours'
// tolerance.
tF64 InnerMeetingTolerance2(const tSkelVertex* a, const tSkelVertex* b) {
  const tVector2d pa = *a->position, pb = *b->position;
  const tF64 size = 1 + std::max({tAbs(pa.x), tAbs(pa.y), tAbs(pb.x), tAbs(pb.y)});
  const tF64 d = 1e-8 * size;
  return d * d;
}

tF64 VertexLineTime(const tSkelVertex* v, const tSkelVertex* a, const tSkelVertex* b) {
  const tVector2d u = Unit(*b->position - *a->position);
  const tVector2d n(-u.y, u.x);
  // The edge moves along n at speed 1, so the gap closes at 1 less the vertex's own speed along n:
  // a gap of 3 and a vertex coming at speed 1 give 3 / 2 = 1.5. This holds only for a wavefront
  // edge.
  return tVector2d::Dot(*v->position - *a->position, n) / (1 - tVector2d::Dot(Velocity(v), n));
}

tF64 TriangleCollapseTime(const tSkelPolygon* t) {
  if (t->vertices.size() != 3) return -1;
  // The signed area over time is alpha t² + beta t + gamma, summed edge by edge from the moving
  // corners.
  tF64 alpha = 0, beta = 0, gamma = 0;
  for (int i = 0; i < 3; i++) {
    const tSkelVertex* a = t->vertices[size_t(i)];
    const tSkelVertex* b = t->vertices[size_t((i + 1) % 3)];
    const tVector2d pa = *a->position, pb = *b->position, va = Velocity(a), vb = Velocity(b);
    alpha += 0.5 * Cross(va, vb);
    beta += 0.5 * (Cross(pa, vb) + Cross(va, pb));
    gamma += 0.5 * Cross(pa, pb);
  }
  if (alpha == 0) return beta != 0 ? -gamma / beta : kNever;  // a constant area never collapses
  tF64 disc = beta * beta - 4 * alpha * gamma;
  // Below zero the area never reaches zero: its least value is no collapse.
  if (disc <= -kFloat1e6) return kNever;
  if (disc < kFloat1e6) disc = 0;
  const tF64 root = tSqrt(disc);
  const tF64 r1 = (-beta - root) / (2 * alpha), r2 = (-beta + root) / (2 * alpha);
  // Picks the earlier root that lies ahead: roots of -1 and 3 give 3, roots of 2 and 5 give 2. If
  // neither is ahead the result is not positive, and Never turns it away.
  if (!tIsFinite(r1) || r1 < -kNever) return r2;
  if (tIsFinite(r2) && r2 >= -kNever && Never(r1) >= Never(r2)) return r2;
  return r1;
}

bool StandsFor(const tSkelVertex* copy, const tSkelVertex* master) {
  return MasterOf(copy) == master;
}

template <class T>
void EraseFirst(std::vector<T*>& list, const T* value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it != list.end()) list.erase(it);
}

// Sorts by time or, in the opposite sense, by longestLength. Events other than flips hold kNever
// as their length and so gather at one end.
void SortEvents(std::vector<tSkelEvent*>& list, bool ascendingTime) {
  tArray<tSkelEvent*> a;
  a.Reserve(tU32(list.size()));
  for (tSkelEvent* e : list) a.Append(e);
  if (ascendingTime)
    a.Sort([](const tSkelEvent* l, const tSkelEvent* r) { return l->time > r->time; });
  else
    a.Sort([](const tSkelEvent* l, const tSkelEvent* r) {
      return l->longestLength < r->longestLength;
    });
  for (tU32 i = 0; i < a.count; i++) list[i] = a[i];
}

}  // namespace

// ---- vertices and nodes ---------------------------------------------------------------------

tStraightSkeleton* tStraightSkeleton::Create() { return new tStraightSkeleton; }

// A triangle is in wavefront.triangles or deadTriangles and an event in events or priority, not in
// both, so each is deleted once. Copies are in allVertices beside their masters.
tStraightSkeleton::~tStraightSkeleton() {
  for (tSkelPolygon* t : wavefront.triangles) delete t;
  for (tSkelPolygon* t : deadTriangles) delete t;
  for (tSkelEvent* e : events) delete e;
  for (tSkelEvent* e : priority) delete e;
  for (tSkelVertex* v : allVertices) delete v;
  for (tSkelNode* n : allNodes) delete n;
  for (tSkelGraphNode* g : graph) delete g;
  for (tSkelFace* f : faces) delete f;
}

void tStraightSkeleton::Destroy() { delete this; }

tSkelVertex* tStraightSkeleton::NewVertex(const tVector2d& at) {
  tSkelVertex* v = new tSkelVertex;
  v->id = vertexCounter++;
  v->ownPosition = at;
  // Points into the vertex itself; start keeps the place of birth for Link after the vertex has
  // moved.
  v->position = &v->ownPosition;
  v->start = at;
  allVertices.push_back(v);
  return v;
}

tSkelVertex* tStraightSkeleton::CopyOf(tSkelVertex* v) {
  tSkelVertex* c = new tSkelVertex(*v);
  c->id = vertexCounter++;
  c->master = MasterOf(v);
  // Sharing the master's position means that moving the master moves its copies. The links are
  // cleared because the caller decides which triangle cycle the copy joins.
  c->position = c->master->position;
  c->next = c->prev = nullptr;
  allVertices.push_back(c);
  return c;
}

tSkelNode* tStraightSkeleton::NewNode(const tVector2d& at, tF64 time) {
  tSkelNode* n = new tSkelNode;
  n->id = nodeCounter++;
  n->position = at;
  n->time = time;
  allNodes.push_back(n);
  return n;
}

void tStraightSkeleton::Link(tSkelNode* node, tSkelVertex* v) {
  const tSkelVertex* m = MasterOf(v);
  tSkelNode* from = m->origin;
  // No origin means the vertex comes from the outline, so its arc starts at a new node at time 0.
  // That node stays out of the nodes list, and GetNode therefore does not reuse it.
  if (!from) {
    node->arcs.push_back(NewNode(m->start, 0));
    return;
  }
  if (from == node) return;
  for (const tSkelNode* a : node->arcs)
    if (a->id == from->id) return;
  node->arcs.push_back(from);
}

// Events within 0.00001 of each other on both axes share a node, which keeps the time of the
// first; the arcs then record where the meeting vertices came from.
tSkelNode* tStraightSkeleton::GetNode(tSkelVertex* a, tSkelVertex* b) {
  const tVector2d at = *a->position;
  tSkelNode* node = nullptr;
  for (tSkelNode* n : nodes) {
    if (tAbs(n->position.x - at.x) < kFloatEps && tAbs(n->position.y - at.y) < kFloatEps) {
      node = n;
      break;
    }
  }
  if (!node) {
    node = NewNode(at, clock);
    nodes.push_back(node);
  }
  Link(node, a);
  if (b) Link(node, b);
  return node;
}

// ---- initialisation and ear clipping --------------------------------------------------------

void tStraightSkeleton::Init(const tArray<tVector2d>& points, const tArray<tF64>& heights) {
  for (tU32 i = 0; i < points.count; i++) {
    const tVector2d p = points[i];
    if (!outline.vertices.empty()) {
      const tVector2d last = *outline.vertices.back()->position;
      if ((p - last).Length() < kFloat1e3) continue;
    }
    tSkelVertex* v = NewVertex(p);
    v->height = i < heights.count ? heights[i] : 0;
    outline.vertices.push_back(v);
  }
  LinkCycle(outline.vertices);
  MarkReflex(outline.vertices);
  for (tSkelVertex* o : outline.vertices) {
    // A second set of vertices with positions of their own: these move, while the outline stays
    // where it is.
    tSkelVertex* w = NewVertex(*o->position);
    w->height = o->height;
    w->reflex = o->reflex;
    wavefront.vertices.push_back(w);
  }
  LinkCycle(wavefront.vertices);
  // Must come before Triangulate, because the copies made there take over the direction and
  // Velocity reads it from the copy.
  for (tSkelVertex* w : wavefront.vertices) InitDirection(w);
  for (tSkelVertex* w : wavefront.vertices) InitSpeed(w);
  Triangulate(wavefront.vertices, wavefront.triangles);
  for (const tSkelPolygon* t : wavefront.triangles)
    badTriangulation = badTriangulation || t->vertices.size() != 3;
  if (wavefront.triangles.empty()) badTriangulation = true;
  ComputeAdjacency();
  RefreshEvents();
}

void tStraightSkeleton::Triangulate(const std::vector<tSkelVertex*>& cycle,
                                    std::vector<tSkelPolygon*>& out) {
  for (tSkelPolygon* t : out) delete t;
  out.clear();
  std::vector<tSkelVertex*> w;
  // Clipping relinks these copies, so the links of the cycle itself stay whole. The triangles get
  // copies again, whose master is still the original vertex.
  for (tSkelVertex* v : cycle) w.push_back(CopyOf(v));
  LinkCycle(w);
  auto makeTriangle = [&](tSkelVertex* a, tSkelVertex* b, tSkelVertex* c) {
    tSkelPolygon* t = new tSkelPolygon;
    for (tSkelVertex* v : {a, b, c}) t->vertices.push_back(CopyOf(v));
    LinkCycle(t->vertices);
    out.push_back(t);
  };
  while (w.size() > 3) {
    MarkReflex(w);
    size_t ear = w.size();
    for (size_t i = 0; i < w.size() && ear == w.size(); i++) {
      const tSkelVertex* r = w[i];
      if (r->reflex) continue;
      const tVector2d p = *r->prev->position, q = *r->position, nx = *r->next->position;
      const tF64 area = 0.5 * (q.x * (nx.y - p.y) + p.x * (q.y - nx.y) + nx.x * (p.y - q.y));
      if (!(area > kFloat1e4)) continue;
      bool empty = true;
      for (const tSkelVertex* o : w) {
        if (o == r || o == r->prev || o == r->next) continue;
        const tVector2d x = *o->position;
        const tF64 d1 = Cross(q - p, x - p), d2 = Cross(nx - q, x - q), d3 = Cross(p - nx, x - nx);
        if (d1 >= 0 && d2 >= 0 && d3 >= 0) {
          empty = false;
          break;
        }
      }
      if (empty) ear = i;
    }
    // No ear was found: the rest goes out as one polygon of more than three vertices, which makes
    // Init set badTriangulation and Step refuse to run.
    if (ear == w.size()) break;
    tSkelVertex* r = w[ear];
    r->prev->next = r->next;
    r->next->prev = r->prev;
    w.erase(w.begin() + tI64(ear));
    // r still has its own links, as only those of its neighbours were changed. Five vertices are
    // clipped twice and leave three, so three triangles come out.
    makeTriangle(r->prev, r, r->next);
  }
  // The rest, normally three vertices, is the last triangle.
  tSkelPolygon* last = new tSkelPolygon;
  for (tSkelVertex* v : w) last->vertices.push_back(CopyOf(v));
  LinkCycle(last->vertices);
  out.push_back(last);
}

void tStraightSkeleton::ComputeAdjacency() {
  std::vector<tSkelPolygon*>& ts = wavefront.triangles;
  for (tSkelPolygon* t : ts) {
    const size_t n = t->vertices.size();
    for (size_t k = 0; k < 3; k++) {
      t->neighbours[k] = nullptr;
      if (n != 3) continue;
      // Slot k belongs to the edge from vertex k to vertex k + 1. Both triangles run
      // counter-clockwise, so the other one has this edge reversed, hence a before b. Masters are
      // compared because each triangle has its own copies. An edge on the wavefront finds no
      // partner and keeps null.
      const tSkelVertex* a = MasterOf(t->vertices[(k + 1) % 3]);
      const tSkelVertex* b = MasterOf(t->vertices[k]);
      for (tSkelPolygon* o : ts) {
        if (o == t) continue;
        const size_t m = o->vertices.size();
        bool shares = false;
        for (size_t j = 0; j < m && !shares; j++)
          shares = MasterOf(o->vertices[j]) == a && MasterOf(o->vertices[(j + 1) % m]) == b;
        if (shares) {
          t->neighbours[k] = o;
          break;
        }
      }
    }
  }
}

// ---- collapse times and classification ------------------------------------------------------

void tStraightSkeleton::ComputeEvent(tSkelEvent* e) {
  tSkelPolygon* t = e->triangle;
  e->indices.clear();
  e->wavefrontEdges = 0;
  if (t->vertices.size() != 3) {
    e->kind = kSkelNone;
    e->time = kNever;
    return;
  }
  for (int i = 0; i < 3; i++) e->p[i] = t->vertices[size_t(i)];
  for (int k = 0; k < 3; k++) {
    const tSkelVertex* a = MasterOf(e->p[k]);
    const tSkelVertex* b = MasterOf(e->p[(k + 1) % 3]);
    e->wavefront[k] = a->next == b || a->prev == b;
    e->wavefrontEdges += e->wavefront[k];
  }
  e->triangleTime = TriangleCollapseTime(t);
  for (int k = 0; k < 3; k++) {
    const tSkelVertex *a = e->p[k], *b = e->p[(k + 1) % 3];
    e->edgeTime[k] = e->wavefront[k] ? EdgeCollapseTime(a, b)
                                     : EdgeCollapseTime(a, b, InnerMeetingTolerance2(a, b));
    e->vertexTime[k] = VertexLineTime(e->p[k], e->p[(k + 1) % 3], e->p[(k + 2) % 3]);
  }
  const tF64 T = e->triangleTime;
  const tF64 *E = e->edgeTime, *H = e->vertexTime;
  const bool* w = e->wavefront;
  auto set = [e](tI32 kind, std::initializer_list<tI32> idx, tF64 time) {
    e->kind = kind;
    e->indices.assign(idx);
    e->time = time;
  };
  switch (e->wavefrontEdges) {
    case 0:
      // A triangle made of diagonals only flips when its area vanishes before two of its corners
      // meet.
      if (Never(T) < Never(E[0]) && Never(T) < Never(E[1]) && Never(T) < Never(E[2]))
        set(kSkelFlip, {}, T);
      else if (Never(E[0]) < Never(E[1]) && Never(E[0]) < Never(E[2]))
        set(kSkelEdge, {0}, E[0]);
      else if (Never(E[1]) < Never(E[0]) && Never(E[1]) < Never(E[2]))
        set(kSkelEdge, {1}, E[1]);
      else if (Never(E[2]) < Never(E[0]) && Never(E[2]) < Never(E[1]))
        set(kSkelEdge, {2}, E[2]);
      break;
    case 1: {
      const int k = w[0] ? 0 : w[1] ? 1 : 2;
      // The corner across from edge k: either the edge shrinks to nothing first or this corner
      // reaches its line.
      const int opposite = (k + 2) % 3;
      if (Never(E[k]) <= Never(H[opposite]) && E[k] > 0)
        set(kSkelEdge, {k}, E[k]);
      else
        set(kSkelVertexReachesEdge, {opposite}, H[opposite]);
      break;
    }
    case 2:
      // The two wavefront edges share a corner. The earlier collapse wins; on a tie both are
      // listed, and the triangle's own time stands in when neither edge has one.
      if (w[0] && w[1]) {
        if (Never(E[0]) < Never(E[1]))
          set(kSkelEdge, {0}, E[0]);
        else if (E[1] < Never(E[0]))
          set(kSkelEdge, {1}, E[1]);
        else
          set(kSkelEdge, {0, 1}, E[0] == kNever ? T : E[0]);
      } else if (w[1] && w[2]) {
        if (Never(E[1]) < Never(E[2]))
          set(kSkelEdge, {1}, E[1]);
        else if (Never(E[2]) < Never(E[1]))
          set(kSkelEdge, {2}, E[2]);
        else
          set(kSkelEdge, {1, 2}, E[1] == kNever ? T : E[1]);
      } else {
        if (Never(E[2]) < Never(E[0]))
          set(kSkelEdge, {2}, E[2]);
        else if (Never(E[0]) < E[2])
          set(kSkelEdge, {0}, E[0]);
        else
          set(kSkelEdge, {0, 2}, E[0] == kNever ? T : E[0]);
      }
      break;
    default:
      set(kSkelEdge, {0, 1, 2}, T);
      break;
  }
  // Positions at the event time decide between a split and a flip, and the flip's key.
  tVector2d at[3];
  for (int i = 0; i < 3; i++) at[i] = *e->p[i]->position + Velocity(e->p[i]) * e->time;
  const tF64 side[3] = {(at[1] - at[0]).Length(), (at[2] - at[1]).Length(),
                        (at[0] - at[2]).Length()};
  if (e->kind == kSkelVertexReachesEdge) {
    const int k = w[0] ? 0 : w[1] ? 1 : 2;
    // The corner lands between the ends only if the edge is the longest side. With ends at 0 and
    // 4, a corner at 1 gives sides 4, 3, 1 and a split; one at 6 gives 4, 2, 6 and a flip.
    const bool longest = side[k] > side[(k + 1) % 3] && side[k] > side[(k + 2) % 3];
    e->kind = longest ? kSkelSplit : kSkelFlip;
  }
  e->longestLength = kNever;
  if (e->kind == kSkelFlip) {
    if (side[0] > side[1] && side[0] > side[2]) {
      e->longestIndex = 0;
    } else if (side[1] > side[0] && side[1] > side[2]) {
      e->longestIndex = 1;
    } else {
      e->longestIndex = 2;
    }
    e->longestLength = side[e->longestIndex];
  }
}

// Rebuilds events from the current positions; times count from now, not from the start. priority
// is not touched and has to be empty, or a triangle would have two events.
void tStraightSkeleton::RefreshEvents() {
  for (tSkelEvent* e : events) delete e;
  events.clear();
  for (tSkelPolygon* t : wavefront.triangles) {
    tSkelEvent* e = new tSkelEvent;
    e->triangle = t;
    ComputeEvent(e);
    events.push_back(e);
  }
  SortEvents(events, true);
}

// ---- the step -------------------------------------------------------------------------------

tI32 tStraightSkeleton::Step() {
  // Returns 0 to go on, 1 when it cannot, 2 when done. A call either handles one event due now or,
  // once none is left, moves the wavefront to the next moment and collects its events.
  if (badTriangulation) return 1;
  if (events.empty() && priority.empty()) return 2;
  if (!priority.empty()) {
    tSkelEvent* e = priority.front();
    // Taken off before the handling, because the handlers delete the triangle's events from both
    // lists and would free e as well.
    priority.erase(priority.begin());
    const bool handled = HandleEvent(e);
    delete e;
    if (!handled) return 1;
    stepCounter++;
    return 0;
  }
  tWriteLog("# Refreshing priority list");
  RefreshEvents();
  tF64 t = kNever;
  for (const tSkelEvent* e : events)
    if (e->time >= 0 && e->kind != kSkelNone && e->time < t - kFloatEps) t = e->time;
  // Also taken when no event is due, since t is then kNever; the wavefront covers what is left of
  // maximumTime and ends there.
  if (maximumTime > 0 && clock + t > maximumTime) {
    const tF64 step = maximumTime - clock;
    for (tSkelVertex* v : wavefront.vertices)
      if (!v->frozen) v->ownPosition += v->direction * (step * v->speed);
    clock = maximumTime;
    FinishAtTimeout();
    tWriteLog("# Timeout reached");
    return 2;
  }
  // Nothing due between now and never: advancing by never would only scatter the wavefront.
  if (!(t < kNever)) return 1;
  stalledRefreshes = t < kFloatEps ? stalledRefreshes + 1 : 0;
  // Bounds the refreshes in a row that advance less than 0.00001: ten outline vertices allow 104.
  if (stalledRefreshes > 4 * tI32(outline.vertices.size()) + 64) {
    tWriteLog("# No progress: the wavefront stopped moving");
    return 1;
  }
  for (tSkelVertex* v : wavefront.vertices)
    if (!v->frozen) v->ownPosition += v->direction * (t * v->speed);
  clock += t;
  // Edges go first, then splits, then flips. Events due within the tolerance of t move over, and
  // the rest are rebuilt at the next refresh.
  for (tI32 kind : {kSkelEdge, kSkelSplit, kSkelFlip}) {
    for (size_t i = 0; i < events.size();) {
      if (events[i]->kind == kind && tAbs(events[i]->time - t) < kFloatEps) {
        priority.push_back(events[i]);
        events.erase(events.begin() + tI64(i));
        i = 0;  // the first one again, as the search restarts
      } else {
        i++;
      }
    }
  }
  SortEvents(priority, false);
  stepCounter++;
  return 0;
}

tI32 tStraightSkeleton::Run(tI32 maxSteps) {
  tI32 r = 0;
  for (tI32 i = 0; i < maxSteps && r == 0; i++) r = Step();
  return r;
}

bool tStraightSkeleton::HandleEvent(tSkelEvent* e) {
  switch (e->kind) {
    case kSkelSplit: {
      tWriteLog("# Split event");
      if (e->triangle->dead) return true;
      if (e->indices.empty() || !HandleSplitEvent(e->triangle, e->indices[0])) return false;
      // Revalidate: the pending events of this moment that still hold.
      for (size_t i = priority.size(); i-- > 0;) {
        tSkelEvent* p = priority[i];
        if (!p->triangle->dead) ComputeEvent(p);
        if (p->triangle->dead || !(tAbs(p->time) < 1e-6)) {
          priority.erase(priority.begin() + tI64(i));
          delete p;
        }
      }
      return true;
    }
    case kSkelFlip:
      tWriteLog("# Flip event");
      // The handler picks its partner by neighbour slot, so the slots have to match the triangles
      // as they are now.
      ComputeAdjacency();
      return HandleFlipEvent(e->triangle);
    case kSkelEdge: {
      tWriteLog("# Edge event");
      if (e->triangle->dead) return true;
      const tI32 k = e->indices.empty() ? 0 : e->indices[0];
      HandleEdgeEvent(e->triangle, k);
      return true;
    }
    default:
      return false;
  }
}

// ---- event handlers -------------------------------------------------------------------------

namespace {

// Takes the triangle's events out of both lists and deletes them.
void RemoveEventsOf(std::vector<tSkelEvent*>& list, const tSkelPolygon* t) {
  for (size_t i = 0; i < list.size(); i++) {
    if (list[i]->triangle == t) {
      delete list[i];
      list.erase(list.begin() + tI64(i));
      return;
    }
  }
}

void ReplaceNeighbour(tSkelPolygon* in, const tSkelPolygon* from, tSkelPolygon* to) {
  if (!in) return;
  for (tSkelPolygon*& n : in->neighbours)
    if (n == from) n = to;
}

}  // namespace

// Replaces the ends of edge k by one new vertex x and closes the gap the triangle leaves.
void tStraightSkeleton::HandleEdgeEvent(tSkelPolygon* t, tI32 k) {
  if (t->vertices.size() != 3 || k < 0 || k > 2) return;
  tSkelVertex* r = t->vertices[size_t(k)];
  tSkelVertex* s = t->vertices[size_t((k + 1) % 3)];
  tSkelVertex* w = t->vertices[size_t((k + 2) % 3)];
  tSkelVertex *R = MasterOf(r), *S = MasterOf(s), *W = MasterOf(w);
  tSkelVertex* x = NewVertex(*r->position);
  EraseFirst(wavefront.triangles, t);
  t->dead = true;
  deadTriangles.push_back(t);
  RemoveEventsOf(priority, t);
  RemoveEventsOf(events, t);
  // Worked out before the links change, since the masters' next and prev give the answer.
  bool threeEdges = true;
  for (int i = 0; i < 3; i++) {
    const tSkelVertex* a = MasterOf(t->vertices[size_t(i)]);
    const tSkelVertex* b = MasterOf(t->vertices[size_t((i + 1) % 3)]);
    threeEdges = threeEdges && (a->next == b || a->prev == b);
  }
  std::vector<tSkelVertex*>& wf = wavefront.vertices;
  if (threeEdges) {
    // All three sides are wavefront edges, so this loop is gone: x only carries the node and joins
    // no cycle.
    for (tSkelVertex* m : {R, S, W}) {
      EraseFirst(wf, m);
      m->next = m->prev = nullptr;
    }
  } else {
    // Taking S out first leaves R between the outer neighbours, whichever side S was on, and x can
    // then take R's links.
    S->prev->next = S->next;
    S->next->prev = S->prev;
    EraseFirst(wf, S);
    x->prev = R->prev;
    x->next = R->next;
    R->prev->next = x;
    R->next->prev = x;
    auto it = std::find(wf.begin(), wf.end(), R);
    if (it != wf.end()) *it = x;
    S->next = S->prev = R->next = R->prev = nullptr;
    // Has to come before the copies of x further down, which take over its direction.
    Refresh(x);
  }
  x->origin = GetNode(r, s);
  if (threeEdges) Link(x->origin, w);
  // These lie across the two other edges; with r and s merged those edges coincide, so n1 and n2
  // become neighbours.
  tSkelPolygon* n1 = t->neighbours[(k + 1) % 3];
  tSkelPolygon* n2 = t->neighbours[(k + 2) % 3];
  ReplaceNeighbour(n1, t, n2);
  ReplaceNeighbour(n2, t, n1);
  for (tSkelPolygon* o : wavefront.triangles)
    for (tSkelVertex*& v : o->vertices)
      if (StandsFor(v, R) || StandsFor(v, S) || (threeEdges && StandsFor(v, W))) v = CopyOf(x);
  // The triangle beyond the collapsed edge now has x at two corners, so its pending event is
  // dropped.
  if (tSkelPolygon* across = t->neighbours[k]) {
    ReplaceNeighbour(across, t, nullptr);
    bool found = false;
    for (size_t i = 0; i < priority.size() && !found; i++) {
      if (priority[i]->triangle == across) {
        delete priority[i];
        priority.erase(priority.begin() + tI64(i));
        found = true;
      }
    }
    if (!found) RemoveEventsOf(events, across);
  }
  // Only due events are renewed here, and flips keep theirs; what waits in events is rebuilt by
  // RefreshEvents.
  for (tSkelPolygon* o : {n1, n2}) {
    if (!o) continue;
    for (tSkelEvent* e : priority)
      if (e->triangle == o && e->kind != kSkelFlip) ComputeEvent(e);
  }
  if (!threeEdges && x->frozen) CollapseFoldedVertex(x);
}

bool tStraightSkeleton::HandleSplitEvent(tSkelPolygon* t, tI32 k) {
  if (t->vertices.size() != 3 || k < 0 || k > 2) return false;
  tSkelVertex* r = t->vertices[size_t(k)];
  tSkelVertex* a = t->vertices[size_t((k + 1) % 3)];
  tSkelVertex* b = t->vertices[size_t((k + 2) % 3)];
  tSkelVertex *R = MasterOf(r), *A = MasterOf(a), *B = MasterOf(b);
  // The edge must run from A to B in the wavefront for the cut; anything else cannot be split.
  if (!R->next || !R->prev || A->next != B) return false;
  // The loop parts in two at r: A, x, old R->next on one side and old R->prev, y, B on the other.
  tSkelVertex* x = NewVertex(*r->position);
  tSkelVertex* y = NewVertex(*r->position);
  x->origin = y->origin = GetNode(r, nullptr);
  EraseFirst(wavefront.triangles, t);
  t->dead = true;
  deadTriangles.push_back(t);
  RemoveEventsOf(priority, t);
  RemoveEventsOf(events, t);
  A->next = x;
  x->prev = A;
  x->next = R->next;
  R->next->prev = x;
  B->prev = y;
  y->next = B;
  y->prev = R->prev;
  R->prev->next = y;
  std::vector<tSkelVertex*>& wf = wavefront.vertices;
  auto it = std::find(wf.begin(), wf.end(), R);
  if (it != wf.end()) {
    *it = y;
    wf.insert(it + 1, x);
  }
  R->next = R->prev = nullptr;
  Refresh(x);
  Refresh(y);
  ReplaceNeighbour(t->neighbours[k], t, nullptr);
  ReplaceNeighbour(t->neighbours[(k + 2) % 3], t, nullptr);
  const tVector2d at = *r->position;
  for (tSkelPolygon* o : wavefront.triangles) {
    const size_t m = o->vertices.size();
    for (size_t j = 0; j < m; j++) {
      tSkelVertex*& v = o->vertices[j];
      if (!StandsFor(v, R)) continue;
      // Assigns each triangle by the side of R's path on which its next corner lies. When R moves
      // along (0, 1), a corner towards (1, 0) gives a cross product of 1 and goes to x, on A's
      // side.
      const tVector2d u = Unit(*o->vertices[(j + 1) % m]->position - at);
      v = CopyOf(Cross(u, r->direction) >= 0 ? x : y);
    }
  }
  if (x->frozen) CollapseFoldedVertex(x);
  if (y->frozen) CollapseFoldedVertex(y);
  return true;
}

bool tStraightSkeleton::HandleFlipEvent(tSkelPolygon* t) {
  if (t->dead) return true;
  if (t->vertices.size() != 3) return false;
  tSkelVertex** p = t->vertices.data();
  const tF64 d01 = (*p[1]->position - *p[0]->position).Length();
  const tF64 d12 = (*p[2]->position - *p[1]->position).Length();
  const tF64 d20 = (*p[0]->position - *p[2]->position).Length();
  tI32 k;
  // Takes the longest side that has a neighbour, as the flip needs one; index 2 is what remains
  // and is checked next.
  if (d01 >= d20 && d01 >= d12 && t->neighbours[0])
    k = 0;
  else if (d12 >= d01 && d12 >= d20 && t->neighbours[1])
    k = 1;
  else
    k = 2;
  tSkelPolygon* n = t->neighbours[k];
  if (!n || n->vertices.size() != 3) return false;
  tSkelVertex* f = p[k];
  tSkelVertex* g = p[(k + 1) % 3];
  tSkelVertex* o = p[(k + 2) % 3];
  tSkelVertex* h = nullptr;
  // Finds the corner of n off the shared edge; masters are compared because the two triangles hold
  // different copies.
  for (tSkelVertex* v : n->vertices)
    if (!StandsFor(v, MasterOf(f)) && !StandsFor(v, MasterOf(g))) h = v;
  if (!h) return false;
  for (tSkelPolygon* dying : {t, n}) {
    EraseFirst(wavefront.triangles, dying);
    dying->dead = true;
    RemoveEventsOf(priority, dying);
    RemoveEventsOf(events, dying);
  }
  // The diagonal from f to g gives way to one from o to h, and both triangles keep the
  // counter-clockwise order of f, h, g, o. The wavefront cycle and the nodes stay as they are.
  const tSkelVertex* corners[2][3] = {{o, f, h}, {o, h, g}};
  for (const auto& c : corners) {
    tSkelPolygon* nt = new tSkelPolygon;
    for (const tSkelVertex* v : c) nt->vertices.push_back(CopyOf(const_cast<tSkelVertex*>(v)));
    LinkCycle(nt->vertices);
    wavefront.triangles.push_back(nt);
    tSkelEvent* e = new tSkelEvent;
    e->triangle = nt;
    events.push_back(e);
  }
  ComputeAdjacency();
  for (size_t i = events.size() - 2; i < events.size(); i++) ComputeEvent(events[i]);
  // Dead triangles are freed with the run: pending events may still name them.
  deadTriangles.push_back(t);
  deadTriangles.push_back(n);
  return true;
}

// ---- folded vertices and the timeout finish -------------------------------------------------

void tStraightSkeleton::CollapseFoldedVertex(tSkelVertex* v) {
  tSkelEvent* best = nullptr;
  tI32 bestEdge = 0;
  tSkelVertex* target = nullptr;
  tF64 bestDistance = 0;
  for (tSkelEvent* e : priority) {
    tSkelPolygon* t = e->triangle;
    if (t->dead || t->vertices.size() != 3) continue;
    for (int j = 0; j < 3; j++) {
      if (!StandsFor(t->vertices[size_t(j)], v)) continue;
      tSkelVertex* before = t->vertices[size_t((j + 2) % 3)];
      tSkelVertex* after = t->vertices[size_t((j + 1) % 3)];
      const struct {
        tSkelVertex* c;
        tI32 edge;
      } candidates[2] = {{before, (j + 2) % 3}, {after, j}};
      for (const auto& c : candidates) {
        const tSkelVertex* m = MasterOf(c.c);
        if (m != v->next && m != v->prev) continue;
        const tF64 d = (*c.c->position - *v->position).Length();
        if (!best || d < bestDistance) {
          best = e;
          bestEdge = c.edge;
          target = c.c;
          bestDistance = d;
        }
      }
    }
  }
  if (!best) return;
  // HandleEdgeEvent puts x at the first end of the edge, which may be v or target, so both must be
  // in one place first.
  v->ownPosition = *target->position;
  ComputeEvent(best);
  // This deletes best, so it must not be used afterwards. The call can lead back here, but each
  // round retires a triangle, which ends the recursion.
  HandleEdgeEvent(best->triangle, bestEdge);
}

void tStraightSkeleton::FinishAtTimeout() {
  for (tSkelVertex* v : wavefront.vertices) {
    // Each vertex gets a node of its own, without GetNode's search by place. All must exist before
    // the second loop, which reads the end node of the next vertex.
    tSkelNode* n = NewNode(*v->position, maximumTime);
    Link(n, v);
    nodes.push_back(n);
    v->endNode = n;
  }
  for (tSkelVertex* v : wavefront.vertices) {
    if (!v->next || !v->next->endNode) continue;
    // Joins neighbouring end nodes, so that the outline left at the time limit becomes part of the
    // arcs.
    tSkelNode* from = v->endNode;
    tSkelNode* to = v->next->endNode;
    if (from == to) continue;
    bool linked = false;
    for (const tSkelNode* a : to->arcs) linked = linked || a->id == from->id;
    if (!linked) to->arcs.push_back(from);
  }
  for (tSkelPolygon* t : wavefront.triangles) delete t;
  wavefront.triangles.clear();
  wavefront.vertices.clear();
  for (tSkelEvent* e : events) delete e;
  for (tSkelEvent* e : priority) delete e;
  events.clear();
  priority.clear();
}
