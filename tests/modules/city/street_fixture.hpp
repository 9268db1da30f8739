#pragma once
// Helpers of the street tests: generators with the City operator's defaults, networks laid by
// hand, maps made of bytes and a hash of a grown network.

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>

#include "modules/city/streetgen/streetgen.hpp"

struct StreetParams {
  tI32 seed = 0;
  tI32 radius = 128;
  tI32 segments = 6;
  tF32 width = 6, length = 100, curbHeight = 0.1f, curbWidth = 3;
  tF32 retraction = 0.5f, control = 0.9f;
  tI32 waterLevel = 16;
};

inline std::unique_ptr<tStreetGenerator> NewStreets(const StreetParams& p = StreetParams()) {
  std::unique_ptr<tStreetGenerator> g(tStreetGenerator::Create(
      p.seed, tVector2(2.0f * p.radius, 2.0f * p.radius), p.segments, p.width, p.length,
      p.curbHeight, p.curbWidth, p.retraction, p.control, p.waterLevel));
  g->InitStreetTypes();
  return g;
}

// A w x h map whose red byte is f(x, y).
inline void SetMap(tStreetGenerator& g, bool height, tU32 w, tU32 h,
                   const std::function<tU8(tU32, tU32)>& f, tF32 scale = 100) {
  tArray<tU32> texels;
  for (tU32 y = 0; y < h; y++)
    for (tU32 x = 0; x < w; x++) texels.Append(0xFF000000u | f(x, y));
  if (height)
    g.SetHeightMap(texels, w, h, scale);
  else
    g.SetPopulationMap(texels, w, h);
}

// A Closed street of the given type between two nodes, laid without checks.
inline tStreetEdge* Lay(tStreetGenerator& g, tStreetNode* a, tStreetNode* b, tU32 type = 0) {
  tStreetEdge* e = new tStreetEdge;
  e->type = &g.streetTypes[type];
  e->state = tStreetEdgeState::Closed;
  e->SetNodes(a, b);
  g.edges.Append(e);
  return e;
}

// Nodes made by hand join the final node list at once.
inline tStreetNode* Node(tStreetGenerator& g, tF32 x, tF32 y) {
  tStreetNode* n = g.NewNode(x, y);
  g.nodes.Append(n);
  if (!g.root) g.root = n;
  return n;
}

// FNV-1a over every edge's end positions, node ids and state, in list order.
inline tU64 EdgeHash(const tStreetGenerator& g) {
  tU64 h = 1469598103934665603ull;
  auto mix = [&h](tU32 v) {
    for (int i = 0; i < 4; i++) h = (h ^ ((v >> (8 * i)) & 255u)) * 1099511628211ull;
  };
  auto bits = [](tF32 f) {
    tU32 u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  for (const tStreetEdge* e : g.edges) {
    mix(e->start->id);
    mix(e->end->id);
    mix(bits(e->start->x));
    mix(bits(e->start->y));
    mix(bits(e->end->x));
    mix(bits(e->end->y));
    mix(tU32(e->state));
  }
  return h;
}

inline bool Finite2(const tVector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }
inline bool Finite3(const tVector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether any corner, vertex or outline of the network holds a value that is not finite.
inline bool AnyNonFinite(const tStreetGenerator& g) {
  for (const tStreetNode* n : g.nodes) {
    for (const tStreetCorner* c : n->corners)
      if (!Finite2(c->inner) || !Finite2(c->outer)) return true;
    for (const tStreetVertex* v : n->ringVertices)
      if (!Finite3(v->inner) || !Finite3(v->outer)) return true;
  }
  for (const tStreetEdge* e : g.edges) {
    for (const tArray<tStreetCorner*>* side : {&e->sideACorners, &e->sideBCorners})
      for (const tStreetCorner* c : *side)
        if (!Finite2(c->inner) || !Finite2(c->outer)) return true;
    for (const tArray<tStreetVertex*>* side : {&e->sideAVertices, &e->sideBVertices})
      for (const tStreetVertex* v : *side)
        if (!Finite3(v->inner) || !Finite3(v->outer)) return true;
  }
  for (const tStreetBlock* b : g.blocks)
    for (const tVector3& p : b->outline)
      if (!Finite3(p)) return true;
  return false;
}
