// The skeleton's planar graph, its faces (one per outline edge, small ones merged into a
// neighbour) and the faces' roof triangles.
#include <algorithm>

#include "math/scalar.hpp"
#include "modules/city/skeleton/skeleton.hpp"

namespace {

// Turns the nodes of a skeleton run into a planar graph, walks that graph into faces and cuts the
// faces into triangles with heights. The stages build on each other: BuildGraph sorts the links of
// a graph node by direction, ExtractFaces relies on that order to walk round a face, and
// BuildRoofTriangles takes the faces left after merging. Faces hold plain pointers to graph nodes,
// and BuildGraph deletes the old nodes, so after another BuildGraph the existing faces are stale
// until ExtractFaces runs again.
constexpr tF64 kNear = tF64(1e-5f);

bool Near(const tVector2d& a, const tVector2d& b) {
  return tAbs(a.x - b.x) < kNear && tAbs(a.y - b.y) < kNear;
}

// The corners of a closed walk from start arriving from `from`, in the reverse of the walking
// order and ending with start; empty when no walk closes. Marks only while it runs.
std::vector<tSkelGraphNode*> TraceFace(tSkelGraphNode* start, tSkelGraphNode* from) {
  std::vector<tSkelGraphNode*> path;
  bool closed = false;
  tSkelGraphNode* cur = start;
  for (;;) {
    // A marked node means the walk has entered a loop that misses start; a node with fewer than
    // two links is a dead end. Both end the walk unclosed.
    if (cur->visiting || cur->neighbours.size() < 2) break;
    auto it = std::find(cur->neighbours.begin(), cur->neighbours.end(), from);
    if (it == cur->neighbours.end()) break;
    ++it;
    // Taking the link that follows the arrival link in clockwise order keeps the walk on one face.
    // In a unit square with one node at its centre, the walk from (0,0) arriving from (0,1) goes
    // to (0.5,0.5), then (0,1), then closes.
    tSkelGraphNode* next = it == cur->neighbours.end() ? cur->neighbours.front() : *it;
    path.push_back(cur);
    if (next == start) {
      closed = true;
      break;
    }
    cur->visiting = true;
    from = cur;
    cur = next;
  }
  for (tSkelGraphNode* n : path) n->visiting = false;
  if (!closed) return {};
  std::reverse(path.begin(), path.end());
  return path;
}

tF64 FaceArea(const tSkelFace* f) {
  tF64 sum = 0;
  const size_t n = f->corners.size();
  for (size_t i = 0; i < n; i++) {
    const tVector2d a = f->corners[i]->position, b = f->corners[(i + 1) % n]->position;
    sum += (b.y + a.y) * (a.x - b.x);
  }
  // The absolute value makes the winding irrelevant: (0,0), (0.5,0.5), (0,1) sums to 0.5 and gives
  // 0.25.
  return 0.5 * tAbs(sum);
}

// Faces wind the same way, so a shared edge runs a to b here and b to a in the neighbour. Corners
// are compared as pointers, not by position, and an edge without a match stays null.
void FindNeighbours(tSkelFace* f, const std::vector<tSkelFace*>& faces) {
  const size_t n = f->corners.size();
  f->neighbours.assign(n, nullptr);
  for (size_t i = 0; i < n; i++) {
    const tSkelGraphNode* a = f->corners[i];
    const tSkelGraphNode* b = f->corners[(i + 1) % n];
    for (tSkelFace* o : faces) {
      if (o == f) continue;
      const size_t m = o->corners.size();
      for (size_t j = 0; j < m; j++)
        if (o->corners[j] == b && o->corners[(j + 1) % m] == a) f->neighbours[i] = o;
    }
  }
}

template <class T>
void Rotate(std::vector<T>& v, size_t by) {
  std::rotate(v.begin(), v.begin() + tI64(by), v.end());
}

// Merges s into t; false (nothing changed) when they share no single run of edges.
bool MergeFaces(tSkelFace* t, tSkelFace* s) {
  const size_t n = t->corners.size();
  if (!n) return false;
  // A run that wraps past the end of t's lists is merged after rotating them to its start.
  if (t->neighbours[0] == s && t->neighbours[n - 1] == s) {
    // Finds where the run at the end of the list begins: neighbours {s, x, y, s} give first = 3,
    // and the rotation makes them {s, s, x, y}.
    size_t first = n - 1;
    while (first > 0 && t->neighbours[first - 1] == s) first--;
    if (first == 0) return false;  // every edge is shared
    // Both lists turn by the same amount, so neighbour i still belongs to the edge from corner i
    // to i + 1.
    Rotate(t->corners, first);
    Rotate(t->neighbours, first);
  }
  size_t b = 0;
  while (b < n && t->neighbours[b] != s) b++;
  if (b == n) return false;
  size_t e = b;
  while (e + 1 < n && t->neighbours[e + 1] == s) e++;
  for (size_t i = e + 1; i < n; i++)
    if (t->neighbours[i] == s) return false;  // two separate runs
  tSkelGraphNode* r = t->corners[b];
  const size_t a = e - b + 1;
  const size_t m = s->corners.size();
  auto at = std::find(s->corners.begin(), s->corners.end(), r);
  // s must keep at least one edge outside the run, otherwise nothing is left to splice in.
  if (at == s->corners.end() || m < a + 1) return false;
  const size_t ri = size_t(at - s->corners.begin());
  std::vector<tSkelGraphNode*> corners;
  std::vector<tSkelFace*> neighbours;
  // s passes the shared run backwards and reaches r at its end, so its unshared edges start at r.
  // That gives m - a edges but only m - a - 1 new corners, as t already has both ends of the run.
  // Two triangles sharing one edge add one corner and two edges in place of one: a quad.
  for (size_t i = 1; i + a < m; i++) corners.push_back(s->corners[(ri + i) % m]);
  for (size_t i = 0; i + a < m; i++) neighbours.push_back(s->neighbours[(ri + i) % m]);
  t->corners.erase(t->corners.begin() + tI64(b + 1), t->corners.begin() + tI64(e + 1));
  t->neighbours.erase(t->neighbours.begin() + tI64(b), t->neighbours.begin() + tI64(e + 1));
  t->corners.insert(t->corners.begin() + tI64(b + 1), corners.begin(), corners.end());
  t->neighbours.insert(t->neighbours.begin() + tI64(b), neighbours.begin(), neighbours.end());
  t->area += s->area;
  return true;
}

}  // namespace

void tStraightSkeleton::BuildGraph() {
  for (tSkelGraphNode* g : graph) delete g;
  graph.clear();
  const size_t corners = outline.vertices.size();
  for (size_t i = 0; i < corners; i++) {
    tSkelGraphNode* g = new tSkelGraphNode;
    g->index = tI32(i);
    g->position = *outline.vertices[i]->position;
    g->corner = outline.vertices[i];
    graph.push_back(g);
  }
  for (size_t j = 0; j < corners; j++) {
    graph[j]->previousCorner = graph[(j + corners - 1) % corners];
    graph[j]->neighbours.push_back(graph[(j + 1) % corners]);
    graph[j]->neighbours.push_back(graph[j]->previousCorner);
  }
  for (size_t j = 0; j < nodes.size(); j++) {
    tSkelGraphNode* g = new tSkelGraphNode;
    // The index equals the position in graph, which the linking loop below relies on when it reads
    // graph[corners + j].
    g->index = tI32(corners + j);
    g->position = nodes[j]->position;
    g->time = nodes[j]->time;
    g->node = nodes[j];
    graph.push_back(g);
  }
  for (size_t j = 0; j < nodes.size(); j++) {
    tSkelGraphNode* self = graph[corners + j];
    for (const tSkelNode* arc : nodes[j]->arcs) {
      for (tSkelGraphNode* g : graph) {
        // Arcs point to skeleton nodes, not graph nodes, so they are matched by position. The
        // first match wins, and outline corners come first in the list.
        if (!Near(g->position, arc->position)) continue;
        self->neighbours.push_back(g);
        g->neighbours.push_back(self);
        break;
      }
    }
  }
  // Clockwise from -x: key pi/2 - atan2 of the unit direction, ascending.
  for (tSkelGraphNode* g : graph) {
    tArray<tSkelGraphNode*> sorted;
    for (tSkelGraphNode* n : g->neighbours) {
      const tVector2d d = n->position - g->position;
      const tF64 l = d.Length();
      const tVector2d u = l > 0 ? d * (1.0 / l) : d;
      // The key is scratch space on the neighbour, valid only while this g is sorted. Directions
      // -x, +y, +x, -y get -pi/2, 0, pi/2 and pi.
      n->angleKey = tF64(tPI) / 2 - tATan2(u.y, u.x);
      sorted.Append(n);
    }
    sorted.Sort(
        [](const tSkelGraphNode* a, const tSkelGraphNode* b) { return a->angleKey > b->angleKey; });
    for (tU32 i = 0; i < sorted.count; i++) g->neighbours[i] = sorted[i];
  }
}

void tStraightSkeleton::ExtractFaces(tF64 minimumArea) {
  for (tSkelFace* f : faces) delete f;
  faces.clear();
  for (tSkelGraphNode* g : graph) {
    // Only outline corners have a previousCorner, so a walk starts once per outline edge, the one
    // from previousCorner to g.
    if (g->time != 0 || !g->previousCorner) continue;
    std::vector<tSkelGraphNode*> corners = TraceFace(g, g->previousCorner);
    if (corners.empty()) continue;
    tSkelFace* f = new tSkelFace;
    f->corners = corners;
    faces.push_back(f);
  }
  for (size_t i = 0; i < faces.size(); i++) {
    faces[i]->unmergeable = false;
    // Not renumbered after merging, so the index may then differ from the face's place in the
    // list.
    faces[i]->index = tI32(i);
    FindNeighbours(faces[i], faces);
    faces[i]->area = FaceArea(faces[i]);
  }
  if (!(minimumArea > 0)) return;
  for (;;) {
    tSkelFace* s = nullptr;
    // Each pass either removes a face or marks one unmergeable, so the loop ends. An unmergeable
    // face can still take in others.
    for (tSkelFace* f : faces)
      if (!f->unmergeable && (!s || f->area < s->area)) s = f;
    if (!s || !(s->area < minimumArea)) break;
    tSkelFace* t = nullptr;
    // A merge can leave a face naming itself as a neighbour, hence the test against s.
    for (tSkelFace* n : s->neighbours)
      if (n && n != s && (!t || n->area < t->area)) t = n;
    if (!t || !MergeFaces(t, s)) {
      s->unmergeable = true;
      continue;
    }
    faces.erase(std::find(faces.begin(), faces.end(), s));
    // Degenerate outlines can name a face across edges outside the merged run: every
    // remaining reference must move to the survivor before s goes.
    for (tSkelFace* f : faces)
      for (tSkelFace*& x : f->neighbours)
        if (x == s) x = t;
    delete s;
  }
}

void tStraightSkeleton::BuildRoofTriangles() {
  for (tSkelFace* f : faces) {
    f->roofTriangles.Clear();
    std::vector<tSkelVertex*> cycle;
    // Face corners are clockwise, so reading them backwards gives Triangulate a counter-clockwise
    // cycle.
    for (size_t i = f->corners.size(); i-- > 0;) {
      // The skeleton owns these vertices until Destroy; only the triangles are freed here.
      tSkelVertex* v = NewVertex(f->corners[i]->position);
      v->source = f->corners[i];
      cycle.push_back(v);
    }
    std::vector<tSkelPolygon*> triangles;
    Triangulate(cycle, triangles);
    for (tSkelPolygon* t : triangles) {
      if (t->vertices.size() == 3) {
        for (const tSkelVertex* v : t->vertices) {
          // source is set on the vertices made above, so a copy has to look it up through its
          // master.
          const tSkelGraphNode* g = (v->master ? v->master : v)->source;
          f->roofTriangles.Append(
              tSkelRoofCorner{tF32(v->position->x), tF32(v->position->y), tF32(g ? g->time : 0)});
        }
      }
      delete t;
    }
  }
}
