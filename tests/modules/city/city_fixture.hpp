#pragma once
// Helpers of the city operator tests: small hand-laid cities in City results, lots laid by
// hand, and the Lot Subdivision exec with its defaults.

#include <cmath>
#include <memory>
#include <vector>

#include "modules/city/citygen/citylots.hpp"
#include "tests/modules/city/street_fixture.hpp"

// Two 200 x 200 squares of streets side by side (two blocks), every node at the population,
// heights from a map rising along x when slope is set.
inline tCityOpResult* TwoBlockCity(tF32 population = 0.9f, bool slope = false) {
  std::unique_ptr<tStreetGenerator> g = NewStreets(StreetParams{0, 1000});
  if (slope)
    SetMap(
        *g, true, 8, 1, [](tU32 x, tU32) { return tU8(x * 30); }, 10);
  tStreetNode* a = Node(*g, 0, 0);
  tStreetNode* b = Node(*g, 200, 0);
  tStreetNode* c = Node(*g, 200, 200);
  tStreetNode* d = Node(*g, 0, 200);
  tStreetNode* e = Node(*g, 400, 0);
  tStreetNode* f = Node(*g, 400, 200);
  Lay(*g, a, b);
  Lay(*g, b, c);
  Lay(*g, c, d);
  Lay(*g, d, a);
  Lay(*g, b, e);
  Lay(*g, e, f);
  Lay(*g, f, c);
  g->BuildGeometry();
  g->ExtractBlocks();
  for (tStreetNode* n : g->nodes) n->population = population;
  tCityOpResult* r = new tCityOpResult;
  r->generator = g.release();
  return r;
}

// A City result whose generator holds only the given lots (owned by it).
inline tCityOpResult* LotCity(std::initializer_list<tCityLot*> lots) {
  tCityOpResult* r = new tCityOpResult;
  r->generator = new tStreetGenerator;
  r->generator->size = tVector2(100, 100);
  for (tCityLot* l : lots) r->generator->lots.Append(l);
  return r;
}

// A lot through the ground-plane points (x, y) at the heights, edges of kind.
inline tCityLot* HandLot(std::initializer_list<tVector2> ground, tU32 zone = kLotResidential,
                         tU32 density = kLotLow, tU32 kind = 0, tF32 height = 0) {
  std::vector<tVector3> p;
  tVector2 centre;
  for (const tVector2& q : ground) {
    p.push_back(tVector3(q.x, height, q.y));
    centre += q;
  }
  tCityLot* lot = new tCityLot;
  lot->SetPoints(p.data(), tU32(p.size()), kind);
  lot->zone = zone;
  lot->density = density;
  if (!p.empty()) lot->centre = centre / tF32(p.size());
  lot->minHeight = lot->maxHeight = lot->meanHeight = height;
  return lot;
}

// Twice the signed ground-plane area of a lot ring: positive counter-clockwise.
inline tF32 TwiceArea(const tArray<tCityLotPoint>& p) {
  tF32 a = 0;
  for (tU32 i = 0; i < p.count; i++)
    a += p[i].x * p[(i + 1) % p.count].y - p[(i + 1) % p.count].x * p[i].y;
  return a;
}

struct LotArgs {
  tF32 access = 1, areaMin = 200, areaMax = 500, front = 40;
  tVector2 split;
  tF32 minLot = 0, maxRuntime = 0, industrial = 0.3f, residential = 0.6f, parks = 0.1f;
  tI32 obb = 1, seed = 1, skeleton = 1;

  // The skeleton subdivider alone, no parks.
  static LotArgs SkeletonOnly() {
    LotArgs a;
    a.obb = 0;
    a.parks = 0;
    return a;
  }
};

inline tCityOpResult* Subdivide(const LotArgs& a, tCityOpResult* input, tIOpResult** slot) {
  tCityLotSubdivisionOp_Exec(slot, a.access, a.areaMin, a.areaMax, a.front, a.split, a.minLot,
                             a.maxRuntime, a.industrial, a.residential, a.parks, a.obb, a.seed,
                             a.skeleton, input);
  return static_cast<tCityOpResult*>(*slot);
}
