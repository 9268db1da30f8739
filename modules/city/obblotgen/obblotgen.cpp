/*
 * Turns one street block into building lots. Subdivide keeps a queue of polygons; one that is too
 * large gets its box from ConvexHull and FitBox, and tPolySplitter::Split cuts it along a line
 * between two opposite box sides. The pieces are then measured, and either they all go back to the
 * queue or the polygon is put out whole. The vertex order has to be counter-clockwise, because the
 * area test, the calipers and the pairing of cut points rely on it. For a given seed the order of
 * the random draws decides the result.
 */
#include "modules/city/obblotgen/obblotgen.hpp"

#include <deque>

#include "math/scalar.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/random.hpp"
#include "system/string.hpp"

namespace {

constexpr tF32 kDrawScale = 4.656613e-10f;  // 2^-31

tF32 Cross(tVector2 u, tVector2 v) { return u.x * v.y - u.y * v.x; }
tVector2 Mid(tVector2 a, tVector2 b) { return (a + b) * 0.5f; }
tVector2 Unit(tVector2 v) {
  v.Normalize();
  return v;
}

// p + t u meets q + s v.
tVector2 Meet(tVector2 p, tVector2 u, tVector2 q, tVector2 v) {
  // Taking the cross product with v removes s and leaves t. With p = (0, 0), u = (0, 1), q = (5,
  // 3), v = (1, 0), t is -3 / -1 = 3 and the point is (0, 3). Parallel directions would divide by
  // zero; UpdateBox passes perpendicular ones.
  return p + u * (Cross(q - p, v) / Cross(u, v));
}

// The threshold applies to a cross product, which is distance times the length of the cutting
// segment: for a segment 100 long, points within 0.00001 of the line count as on it.
tI32 SideOf(tF32 s) { return s > 0.001f ? kLineRight : s < -0.001f ? kLineLeft : kLineOn; }

tLotPolygon* Copy(const tLotPolygon& p) {
  tLotPolygon* c = new tLotPolygon;
  *c = p;
  return c;
}

tObbBox BoxOf(const tLotPolygon& p, tArray<tVector2>& hull) {
  tObbLotGen::ConvexHull(p, hull);
  return tObbLotGen::FitBox(hull);
}

}  // namespace

// ---- the cut --------------------------------------------------------------------------------

void tPolySplitter::FreePieces() {
  for (tLotPolygon* p : pieces) delete p;
  pieces.Clear();
}

// Adds a node where an edge crosses the line, joins the nodes into a ring, pairs the on-line nodes
// along the line and cuts the ring with one bridge per pair. Each ring left at the end becomes a
// piece.
void tPolySplitter::Split(const tLotPolygon& p, tVector2 a, tVector2 b) {
  FreePieces();
  nodes.Clear();
  onLine.Clear();
  const tU32 n = p.count;
  const tVector2 d = b - a;
  auto side = [&](const tLotVertex& v) { return SideOf((v.x - a.x) * d.y - (v.y - a.y) * d.x); };
  // Count first: every vertex, an intersection per crossed edge and two copies per bridge,
  // at most one bridge per on-line node.
  tU32 crossings = 0, on = 0;
  for (tU32 i = 0; i < n; i++) {
    const tI32 s = side(p[i]), t = side(p[(i + 1) % n]);
    if (s == kLineOn)
      on++;
    else if (t != s && t != kLineOn)
      crossings++;
  }
  nodes.Reserve(n + crossings + 2 * (on + crossings) + 2);

  for (tU32 i = 0; i < n; i++) {
    const tLotVertex& v = p[i];
    const tLotVertex& q = p[(i + 1) % n];
    const tI32 s = side(v), t = side(q);
    tSplitNode* node = nodes.Append();
    *node = tSplitNode{v, s, nullptr, nullptr, 0, false, false, false};
    if (s == kLineOn) {
      onLine.Append(node);
      continue;
    }
    if (t == s || t == kLineOn) continue;
    // Fraction of the edge, from v, at which it crosses. The ends lie on opposite sides here, so
    // the divisor is not zero: side values of -2 and 6 give 2 / 8 = 0.25.
    const tF32 u =
        ((a.x - v.x) * d.y - (a.y - v.y) * d.x) / ((q.x - v.x) * d.y - (q.y - v.y) * d.x);
    tLotVertex x = {v.x + u * (q.x - v.x), v.y + u * (q.y - v.y), kLotEdgeBack, false};
    // A halved side edge stays a side edge only in the half that still has an end on the street;
    // the other half becomes a back edge.
    if (v.kind == kLotEdgeSide) {
      x.kind = q.onStreet ? kLotEdgeSide : kLotEdgeBack;
      if (!v.onStreet) node->vertex.kind = kLotEdgeBack;
    } else if (v.kind == kLotEdgeStreet) {
      x.kind = kLotEdgeStreet;
      x.onStreet = true;
    }
    tSplitNode* cut = nodes.Append();
    *cut = tSplitNode{x, kLineOn, nullptr, nullptr, 0, false, false, false};
    onLine.Append(cut);
  }
  const tU32 m = nodes.count;
  for (tU32 i = 0; i < m; i++) {
    nodes[i].next = &nodes[(i + 1) % m];
    nodes[i].prev = &nodes[(i + m - 1) % m];
  }
  for (tSplitNode* x : onLine)
    x->distOnLine = (x->vertex.x - a.x) * d.x + (x->vertex.y - a.y) * d.y;
  onLine.Sort(
      [](const tSplitNode* l, const tSplitNode* r) { return l->distOnLine > r->distOnLine; });

  tSplitNode* carried = nullptr;
  for (tU32 i = 0; i < onLine.count; i++) {
    tSplitNode* source = carried;
    if (!source) {
      for (; i < onLine.count; i++) {
        tSplitNode* c = onLine[i];
        const tI32 ps = c->prev->side, qs = c->next->side;
        // A source is where the outline goes from left to right, so the interior of a
        // counter-clockwise polygon lies ahead along the line. When a neighbour is on the line
        // too, the node further along is taken.
        if ((ps == kLineLeft && qs == kLineRight) ||
            (ps == kLineLeft && qs == kLineOn && c->distOnLine > c->next->distOnLine) ||
            (ps == kLineOn && qs == kLineRight && c->distOnLine > c->prev->distOnLine)) {
          source = c;
          source->isSrc = true;
          i++;
          break;
        }
      }
    }
    tSplitNode* destination = nullptr;
    for (; i < onLine.count; i++) {
      tSplitNode* c = onLine[i];
      const tI32 ps = c->prev->side, qs = c->next->side;
      if (ps == kLineRight || (ps == kLineOn && qs == kLineLeft) ||
          (ps == kLineLeft && qs == kLineLeft)) {
        destination = c;
        destination->isDst = true;
        break;
      }
    }
    carried = nullptr;
    if (!source || !destination) continue;
    CreateBridge(source, destination);
    // CreateBridge has put the destination's copy before the source, so source->prev->prev is the
    // node that came before the destination. If that is on the left, the outline only touched the
    // line there, and the copy starts the next bridge.
    if (source->prev->prev->side == kLineLeft) {
      carried = source->prev;
      carried->isSrc = true;
    } else if (destination->next->side == kLineRight) {
      carried = destination;
      carried->isSrc = true;
    }
  }

  for (tSplitNode& start : nodes) {
    if (start.visited) continue;
    tLotPolygon* piece = new tLotPolygon;
    tU32 guard = nodes.count;
    for (tSplitNode* c = &start; c && !c->visited && guard; c = c->next, guard--) {
      c->visited = true;
      piece->Append(c->vertex);
    }
    pieces.Append(piece);
  }
}

// Doubles both ends, so that one ring runs through s2 to d and the other through d2 to s. The
// copies take the old prev links before those are overwritten, so the order of the assignments
// matters.
void tPolySplitter::CreateBridge(tSplitNode* s, tSplitNode* d) {
  if (nodes.count + 2 > nodes.capacity) return;  // never: the cut reserved room for it
  tSplitNode* s2 = nodes.Append();
  *s2 = *s;
  tSplitNode* d2 = nodes.Append();
  *d2 = *d;
  const tI32 kind = s2->vertex.onStreet || d2->vertex.onStreet ? kLotEdgeSide : kLotEdgeBack;
  s2->vertex.kind = d2->vertex.kind = kind;
  s2->next = d;
  s2->prev = s->prev;
  d2->next = s;
  d2->prev = d->prev;
  s->prev->next = s2;
  s->prev = d2;
  d->prev->next = d2;
  d->prev = s2;
}

// ---- geometry -------------------------------------------------------------------------------

tF32 tObbLotGen::PolygonArea(const tLotPolygon& p) {
  const tU32 n = p.count;
  if (n < 3) return 0;
  tF32 sum = 0;
  for (tU32 i = 0; i < n; i++) {
    const tLotVertex &a = p[i], &b = p[(i + 1) % n];
    sum += (a.y + b.y) * (a.x - b.x);
  }
  return 0.5f * sum;
}

void tObbLotGen::ConvexHull(const tLotPolygon& p, tArray<tVector2>& hull) {
  hull.Clear();
  if (p.count < 3) return;
  tArray<tVector2> w;
  w.Reserve(p.count);
  tU32 first = 0;
  for (tU32 i = 0; i < p.count; i++) {
    w.Append(tVector2(p[i].x, p[i].y));
    if (p[i].x < p[first].x || (p[i].x == p[first].x && p[i].y < p[first].y)) first = i;
  }
  const tVector2 start(p[first].x, p[first].y);
  hull.Append(start);
  // Each round takes the point furthest counter-clockwise as seen from the last one, and of nearly
  // collinear points the more distant. That walks the hull clockwise, and Reverse turns it round.
  for (tU32 guard = p.count + 1; guard; guard--) {
    const tVector2 last = hull[hull.count - 1];
    tU32 best = 0;
    for (tU32 j = 1; j < w.count; j++) {
      const tVector2 b = w[best] - last, c = w[j] - last;
      const tF32 cross = Cross(b, c);
      if (cross > 0.01f)
        best = j;
      else if (!(cross < -0.01f) && c.LengthSqr() > b.LengthSqr())
        best = j;
    }
    // Written as a negation so that a coordinate that is not a number also ends the walk.
    if (!(tAbs(w[best].x - start.x) >= 0.01f || tAbs(w[best].y - start.y) >= 0.01f)) break;
    hull.Append(w[best]);
    w.RemoveSwap(best);
    if (!w.count) break;
  }
  hull.Reverse();
}

void tObbLotGen::UpdateBox(tObbBox& box, const tArray<tVector2>& hull, const tU32* support,
                           const tVector2* direction) {
  const tVector2 left = hull[support[0]], right = hull[support[1]];
  const tVector2 top = hull[support[2]], bottom = hull[support[3]];
  tObbBox b;
  b.c0 = Meet(left, direction[0], top, direction[2]);
  b.c1 = Meet(left, direction[0], bottom, direction[3]);
  b.c2 = Meet(right, direction[1], bottom, direction[3]);
  b.c3 = Meet(right, direction[1], top, direction[2]);
  b.area = (b.c0 - b.c3).Length() * (b.c0 - b.c1).Length();
  if (b.area < box.area) box = b;
}

tObbBox tObbLotGen::FitBox(const tArray<tVector2>& hull) {
  tObbBox box = {tF32_MAX, tVector2(), tVector2(), tVector2(), tVector2()};
  const tU32 n = hull.count;
  if (!n) return box;
  tArray<tVector2> edge;
  edge.Reserve(n);
  for (tU32 i = 0; i < n; i++) edge.Append(Unit(hull[(i + 1) % n] - hull[i]));
  // Supports and directions in the order left, right, top, bottom.
  tU32 support[4] = {0, 0, 0, 0};
  for (tU32 i = 1; i < n; i++) {
    if (hull[i].x < hull[support[0]].x) support[0] = i;
    if (hull[i].x > hull[support[1]].x) support[1] = i;
    if (hull[i].y > hull[support[2]].y) support[2] = i;
    if (hull[i].y < hull[support[3]].y) support[3] = i;
  }
  tVector2 dir[4] = {tVector2(0, -1), tVector2(0, 1), tVector2(-1, 0), tVector2(1, 0)};
  auto angle = [](tVector2 v) { return tATan2(v.x, v.y); };
  for (tU32 step = 0; step < n; step++) {
    tU32 chosen = 0;
    tF32 best = 0;
    for (tU32 k = 0; k < 4; k++) {
      const tF32 phi = tAbs(angle(dir[k]) - angle(edge[support[k]]));
      if (k == 0 || phi < best) {
        best = phi;
        chosen = k;
      }
    }
    const tVector2 e = edge[support[chosen]];
    tVector2 l;
    // Works back from the chosen edge to the direction of the left line, from which the other
    // three follow. A top edge of (-1, 0) gives l = (0, -1), straight down.
    switch (chosen) {
      case 0:
        l = e;
        break;
      case 1:
        l = tVector2(-e.x, -e.y);
        break;
      case 2:
        l = tVector2(-e.y, e.x);
        break;
      default:
        l = tVector2(e.y, -e.x);
        break;
    }
    dir[0] = l;
    dir[1] = tVector2(-l.x, -l.y);
    dir[2] = tVector2(l.y, -l.x);
    dir[3] = tVector2(-l.y, l.x);
    support[chosen] = (support[chosen] + 1) % n;
    UpdateBox(box, hull, support, dir);
  }
  return box;
}

bool tObbLotGen::OnBlockBoundary(tVector2 p, const tArray<tVector2>& block) {
  const tU32 n = block.count;
  for (tU32 i = 0; i < n; i++) {
    const tVector2 a = block[i], b = block[(i + 1) % n];
    const tF32 v = (b.y - a.y) * (p.x - a.x) - (p.y - a.y) * (b.x - a.x);
    // v is distance times edge length, so the tolerance shrinks on long edges: for an edge 100
    // long it is 0.001.
    if (v >= -0.1f && v <= 0.1f) return true;
  }
  return false;
}

tF32 tObbLotGen::StreetFrontLength(const tLotPolygon& piece, const tArray<tVector2>& block) {
  tF32 longest = 0, run = 0;
  bool inRun = false;
  tVector2 previous;
  for (const tLotVertex& v : piece) {
    const tVector2 p(v.x, v.y);
    if (!OnBlockBoundary(p, block)) {
      inRun = false;
      continue;
    }
    if (inRun) {
      run += (p - previous).Length();
      longest = run > longest ? run : longest;
    } else {
      inRun = true;
      run = 0;
    }
    previous = p;
  }
  // A piece that shares no length with the boundary reports the largest float, so that a finite
  // minFront accepts it in Subdivide.
  return longest > 0 ? longest : tF32_MAX;
}

bool tObbLotGen::HasStreetEdge(const tLotPolygon& p) {
  for (const tLotVertex& v : p)
    if (v.kind == kLotEdgeStreet) return true;
  return false;
}

// ---- subdivision ----------------------------------------------------------------------------

void tObbLotGen::Subdivide(tArray<tLotPolygon*>& lots, const tArray<tVector2>& block,
                           tVector2 splitRandom, tF32 accessProbability, tF32 minArea, tF32 maxArea,
                           tF32 minFront, tI32 seed) {
  for (tLotPolygon* p : lots) delete p;
  lots.Clear();
  // A seed of -1 would wrap to state 0, which a Park-Miller generator never leaves, so it starts
  // at 1, as seed 0 does.
  tU32 state = seed == -1 ? 1u : tU32(seed) + 1u;
  auto draw = [&state]() { return tF32(state = tParkMillerStep(state)) * kDrawScale; };
  tLotPolygon* first = new tLotPolygon;
  for (const tVector2& c : block) first->Append(tLotVertex{c.x, c.y, kLotEdgeStreet, true});
  // Taken from the back, new pieces put in at the front: a first-in first-out queue.
  std::deque<tLotPolygon*> work;
  work.push_back(first);
  const bool cutting = tIsFinite(maxArea) && maxArea > 0;
  tPolySplitter splitter;
  tArray<tVector2> hull;
  bool capped = false;

  while (!work.empty()) {
    tLotPolygon* p = work.back();
    work.pop_back();
    // A clockwise polygon has a negative area and therefore comes out uncut.
    if (!cutting || capped || PolygonArea(*p) <= maxArea) {
      lots.Append(p);
      continue;
    }
    // Counts this polygon as the two it would become: with 19999 lots and none waiting the sum is
    // 20001, and cutting stops for the rest of the call.
    if (lots.count + work.size() + 2 > kMaxLotsPerBlock) {
      capped = true;
      tString line("Lot subdivision stopped at ");
      line = line + tIntToStr(tI32(kMaxLotsPerBlock)) + " lots; the waiting pieces stay uncut.";
      tWriteLog(line.c_str());
      lots.Append(p);
      continue;
    }
    const tObbBox box = BoxOf(*p, hull);
    const tF32 c = (box.c0 - box.c1).Length(), d = (box.c0 - box.c3).Length();
    const tF32 longest = c > d ? c : d;
    auto cut = [&](tVector2 a0, tVector2 b0) {
      // Both ends get the same shift, so the cut stays parallel. A longest side of 40,
      // splitRandom.x of 0.2 and r2 of 0.75 move it by 40 * 0.2 * 0.25 = 2 in x.
      const tF32 r1 = draw(), r2 = draw();
      const tVector2 o(longest * splitRandom.x * (r2 - 0.5f),
                       longest * splitRandom.y * (r1 - 0.5f));
      splitter.Split(*p, a0 + o, b0 + o);
    };
    if (c > d)
      cut(Mid(box.c0, box.c1), Mid(box.c2, box.c3));
    else
      cut(Mid(box.c0, box.c3), Mid(box.c2, box.c1));
    bool streetless = false;
    for (const tLotPolygon* piece : splitter.pieces)
      streetless = streetless || !HasStreetEdge(*piece);
    // Some piece has no street edge, so the perpendicular cut may replace the first one. The draw
    // happens only in this case, which shifts the later draws of the seed.
    if (streetless && draw() <= accessProbability) {
      if (d < c)
        cut(Mid(box.c0, box.c3), Mid(box.c1, box.c2));
      else
        cut(Mid(box.c0, box.c1), Mid(box.c2, box.c3));
    }
    bool accepted = splitter.pieces.count >= 2;
    for (tU32 i = 0; accepted && i < splitter.pieces.count; i++) {
      const tLotPolygon& piece = *splitter.pieces[i];
      const tObbBox own = BoxOf(piece, hull);
      const tF32 a = (own.c0 - own.c1).Length(), b = (own.c0 - own.c3).Length();
      // A box of zero width gives an infinite ratio or one that is not a number, and both fail the
      // test below.
      const tF32 aspect = a > b ? a / b : b / a;
      accepted = aspect < 4.0f && PolygonArea(piece) >= minArea &&
                 StreetFrontLength(piece, block) >= minFront;
    }
    if (accepted) {
      // The next Split frees the splitter's pieces, so the queue takes copies of its own. p is
      // deleted once its pieces replace it and otherwise passes to lots.
      for (const tLotPolygon* piece : splitter.pieces) work.push_front(Copy(*piece));
      delete p;
    } else {
      lots.Append(p);
    }
  }
}
