/*
 * Splits a city's blocks into building lots, either by oriented boxes or along a straight
 * skeleton. The operator resets its result, clones the input's generator, registers the chosen
 * subdividers with their parameter blocks and lets ExtractLots run them. Both subdividers share
 * one contract: they read a lot's outline, append newly allocated lots to the output array and
 * return whether the split succeeded. New lots inherit the zone, population and block of the lot
 * they come from, and their points are linked into a ring only after the last one is appended.
 */
#include <cstdio>

#include "math/scalar.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "modules/city/obblotgen/obblotgen.hpp"
#include "modules/city/skeleton/skeleton.hpp"
#include "opstacking/opexec.hpp"
#include "system/log.hpp"
#include "system/timer.hpp"

namespace {

// Links a lot's points into a ring once they are all in place (the array no longer moves).
void LinkRing(tArray<tCityLotPoint>& points) {
  // Adding n before the subtraction keeps the unsigned index from wrapping: with four points,
  // point 0 gets (0 + 3) % 4 = 3 as its predecessor. An empty array is left alone, and a single
  // point links to itself.
  const tU32 n = points.count;
  for (tU32 i = 0; i < n; i++) {
    points[i].prev = &points[(i + n - 1) % n];
    points[i].next = &points[(i + 1) % n];
  }
}

// Carries over only what all pieces of a block share. The caller still has to set the heights and
// points, and passes the lot on through its output array.
tCityLot* NewLotOf(const tCityLot& block) {
  tCityLot* lot = new tCityLot;
  lot->zone = block.zone;
  lot->meanPopulation = block.meanPopulation;
  lot->block = block.block;
  return lot;
}

void WriteOutlineDump(const tArray<tVector2d>& points) {
  tWriteLog("----");
  char line[192];
  for (const tVector2d& p : points) {
    // snprintf cuts off an overlong line and still terminates it, so extreme coordinates cannot
    // overrun the buffer.
    std::snprintf(line, sizeof(line), "%f %f", p.x, p.y);
    tWriteLog(line);
  }
}

}  // namespace

bool SubdivideLotObb(tCityLot* lot, tArray<tCityLot*>& out, void* params) {
  // The untyped pointer must be the block registered together with this function; the skeleton
  // subdivider expects a different struct.
  const tObbLotParams& p = *static_cast<const tObbLotParams*>(params);
  tArray<tVector2> polygon;
  polygon.Reserve(lot->points.count);
  for (const tCityLotPoint& q : lot->points) polygon.Append(tVector2(q.x, q.y));
  // The generator is given the outline in the opposite winding to the lot's points.
  polygon.Reverse();
  tArray<tLotPolygon*> pieces;
  tObbLotGen::Subdivide(pieces, polygon, p.splitRandom, p.streetAccessProbability, p.areaMin,
                        p.areaMax, p.frontSideMinimum, p.seed);
  for (tLotPolygon* piece : pieces) {
    tCityLot* c = NewLotOf(*lot);
    c->minHeight = c->maxHeight = c->meanHeight = 0;
    c->points.Reserve(piece->count);
    for (const tLotVertex& v : *piece) {
      const tU32 kind = v.kind == kLotEdgeStreet ? 0u : v.kind == kLotEdgeSide ? 1u : 2u;
      // These pieces are flat: the lot heights and all point heights are zero, whatever the height
      // of the source lot.
      c->points.Append(tCityLotPoint{kind, v.x, 0, v.y, nullptr, nullptr});
    }
    LinkRing(c->points);
    out.Append(c);
    // The pieces belong to this function once Subdivide has filled the array, and each is freed
    // after its vertices are copied.
    delete piece;
  }
  return pieces.count > 0;
}

bool SubdivideLotSkeleton(tCityLot* lot, tArray<tCityLot*>& out, void* params) {
  const tSkeletonLotParams& p = *static_cast<const tSkeletonLotParams*>(params);
  tArray<tVector2d> points;
  tArray<tF64> heights;
  points.Reserve(lot->points.count);
  heights.Reserve(lot->points.count);
  for (const tCityLotPoint& q : lot->points) {
    points.Append(tVector2d(q.x, q.y));
    heights.Append(q.height);
  }
  // Both arrays are reversed together, because a point and its height are matched by index.
  points.Reverse();
  heights.Reverse();
  tStraightSkeleton* s = tStraightSkeleton::Create();
  s->Init(points, heights);
  s->maximumTime = p.maxRuntime;
  const tI32 status = s->Run(tStraightSkeleton::kMaxSteps);
  // Only status 2 counts as finished. With any other status no graph is built, out stays untouched
  // and the function returns false.
  if (status == 2) {
    s->BuildGraph();
    s->ExtractFaces(p.minLotSize);
    for (const tSkelFace* f : s->faces) {
      tCityLot* c = NewLotOf(*lot);
      tF32 low = tF32_MAX, high = 0;
      for (const tSkelGraphNode* g : f->corners) {
        // Nodes without a corner carry no height to read, so they do not take part in the range.
        if (!g->corner) continue;
        const tF32 h = tF32(g->corner->height);
        low = h < low ? h : low;
        high = h > high ? h : high;
      }
      c->minHeight = low;
      c->maxHeight = high;
      c->meanHeight = (low + high) / 2;
      c->points.Reserve(tU32(f->corners.size()));
      // Walks the face backwards, undoing the reversal made on the way in: three corners are
      // visited as 2, 1, 0. The decrement inside the condition lets the unsigned index stop at
      // zero.
      for (size_t i = f->corners.size(); i-- > 0;) {
        const tVector2d& at = f->corners[i]->position;
        // Every point gets the face's lowest height, so the lot's ground is level; the spread
        // survives only in minHeight and maxHeight.
        c->points.Append(tCityLotPoint{0, tF32(at.x), low, tF32(at.y), nullptr, nullptr});
      }
      LinkRing(c->points);
      out.Append(c);
    }
  }
  // The faces and their corners are read through the skeleton, so it is destroyed only after the
  // lots have copied them.
  s->Destroy();
  WriteOutlineDump(points);
  return status == 2;
}

void tCityLotSubdivisionOp_Exec(tIOpResult** result, tF32 streetAccessProbability, tF32 areaMin,
                                tF32 areaMax, tF32 frontSideMinimum, tVector2 splitRandom,
                                tF32 minLotSize, tF32 maxRuntime, tF32 industrialThreshold,
                                tF32 residentialThreshold, tF32 parksAmount, tI32 useObb, tI32 seed,
                                tI32 useSkeleton, tCityOpResult* input) {
  tCityOpResult* r = tGetOrCreateOpResult<tCityOpResult>(result, "citygen", __LINE__);
  delete r->generator;
  // Cleared before the early return below, so a run without input leaves an empty result and not a
  // dangling pointer.
  r->generator = nullptr;
  r->populationTexels.Clear();
  r->heightTexels.Clear();
  r->populationSize = r->heightSize = tVector2();
  r->seedState = 1;
  if (!input || !input->generator) return;

  tObbLotParams obb = {streetAccessProbability, areaMin, areaMax,
                       frontSideMinimum,        seed,    splitRandom};
  tSkeletonLotParams skeleton = {minLotSize, maxRuntime};
  tStreetGenerator* g = input->generator->CloneForLots();
  // The result owns the clone from here on, and the next run deletes it.
  r->generator = g;
  if (useObb) g->AddLotSubdivider(&SubdivideLotObb, &obb);
  if (useSkeleton) g->AddLotSubdivider(&SubdivideLotSkeleton, &skeleton);

  tTimer timer;
  timer.Restart();
  g->ExtractLots(industrialThreshold, residentialThreshold, parksAmount);
  LogCityPhase(tI32(timer.Restart()), " milliseconds elapsed to create ", g->lots.count, " lots.");
  // The blocks above live on the stack: nothing may call the subdividers after this exec.
  g->subdividers.Clear();
  g->subdividerParams.Clear();
}
