/*
 * Grows a city's street network into an operator result and logs how long each phase takes. The
 * exec reads the population and height maps back from their textures, makes a new generator, then
 * grows the streets, collects the nodes, prunes dead ends on request, builds the geometry and
 * traces the blocks, in that order. The result owns the generator, and the mesh and model
 * operators read the network and lots from it. Between pruning and geometry, a grid search reports
 * nodes that lie too close together.
 */
#include "modules/city/citygen/citygen.hpp"

#include "modules/city/citygen/citylots.hpp"
#include "modules/city/citygen/citymesh.hpp"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "engine/graphics_dx11.hpp"
#include "math/scalar.hpp"
#include "opstacking/opexec.hpp"
#include "opstacking/opresults.hpp"
#include "system/cstr.hpp"
#include "system/log.hpp"
#include "system/string.hpp"
#include "system/timer.hpp"

namespace {

// The bitmap's texels and size; nothing without a texture or when the read-back fails.
void ReadMap(tBmpOpResult* bitmap, tVector2& size, tArray<tU32>& texels) {
  size = tVector2();
  texels.Clear();
  tTexture2dDx11* t = bitmap ? bitmap->texture : nullptr;
  if (!t || !g_graphics || !g_graphics->ReadTexture2d(t, texels)) {
    texels.Clear();
    return;
  }
  size = tVector2(tF32(t->width), tF32(t->height));
}

// NaN fails both comparisons, so it gives 0, as do negative values and values from 2^32 up;
// converting those directly would be undefined.
tU32 ToPixels(tF32 v) { return v > 0 && v < 4294967296.0f ? tU32(v) : 0; }

}  // namespace

void LogCityPhase(tI32 ms, const char* text, tU32 count, const char* tail) {
  tString line(tIntToStr(ms));
  line = line + text + tIntToStr(tI32(count)) + tail;
  tWriteLog(line.c_str());
}

// Sorts the nodes into grid cells, so that a node is measured only against its own and the eight
// surrounding cells. With minimum 10 a cell is 10.001 wide: a node at x = 25 is in column 2, and
// columns 1 to 3 span 10.001 to 40.004, which covers everything within 10 of it.
tU32 ReportCloseNodes(const tStreetGenerator& g, tF32 minimum) {
  const tArray<tStreetNode*>& nodes = g.nodes;
  // Cells a little larger than the distance: a close pair lies in neighbouring cells. Nodes
  // that are not finite (and every node, when the distance is not finite) meet all others.
  const tF32 cell = minimum * 1.0001f;
  const bool gridded = tIsFinite(cell) && cell > 0 && cell < 1e30f;
  auto cellOf = [cell](tF32 v) {
    // The clamp keeps the quotient inside the range of a 64-bit integer, with room for the
    // neighbour offsets.
    tF32 q = tFloor(v / cell);
    return tI64(q < -1e15f ? -1e15f : q > 1e15f ? 1e15f : q);
  };
  // Different cells can share a key. That only adds candidates, since the distance test below
  // decides.
  auto key = [](tI64 x, tI64 y) { return tU64(x) * 0x9E3779B97F4A7C15ull ^ tU64(y); };
  std::unordered_map<tU64, std::vector<tU32>> cells;
  std::vector<tU32> wild;
  for (tU32 i = 0; i < nodes.count; i++) {
    const tStreetNode* n = nodes[i];
    if (!gridded || !tIsFinite(n->x) || !tIsFinite(n->y))
      wild.push_back(i);
    else
      cells[key(cellOf(n->x), cellOf(n->y))].push_back(i);
  }
  tU32 close = 0;
  std::vector<tU32> partners;
  for (tU32 i = 0; i < nodes.count; i++) {
    const tStreetNode* a = nodes[i];
    partners.clear();
    const bool isWild = !gridded || !tIsFinite(a->x) || !tIsFinite(a->y);
    if (isWild) {
      for (tU32 j = i + 1; j < nodes.count; j++) partners.push_back(j);
    } else {
      const tI64 cx = cellOf(a->x), cy = cellOf(a->y);
      for (tI64 dx = -1; dx <= 1; dx++) {
        for (tI64 dy = -1; dy <= 1; dy++) {
          auto it = cells.find(key(cx + dx, cy + dy));
          if (it == cells.end()) continue;
          for (tU32 j : it->second)
            if (j > i) partners.push_back(j);
        }
      }
      for (tU32 j : wild)
        if (j > i) partners.push_back(j);
      // Cells with equal keys can list a partner twice, which would count the pair twice. Sorting
      // also makes the report follow node order instead of cell order.
      std::sort(partners.begin(), partners.end());
      partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
    }
    for (tU32 j : partners) {
      const tStreetNode* b = nodes[j];
      const tF32 dx = b->x - a->x, dy = b->y - a->y;
      const tF32 d = tSqrt(dx * dx + dy * dy);
      // A NaN distance fails this test, so a node with a NaN coordinate counts as close to every
      // other node.
      if (d >= minimum) continue;
      // Counting goes on past the line limit: of 130 close pairs, 100 are logged here and the
      // closing line reports 30 more.
      if (close++ >= kCityCloseNodeLines) continue;
      tString line("Nodes ");
      line = line + tIntToStr(tI32(a->id));
      line = line + " and " + tIntToStr(tI32(b->id));
      line = line + " have too low distance: " + tFloatToStr(d);
      tWriteLog(line.c_str());
    }
  }
  if (close > kCityCloseNodeLines) {
    tString line(tIntToStr(tI32(close - kCityCloseNodeLines)));
    line = line + " more node pairs have too low distance.";
    tWriteLog(line.c_str());
  }
  return close;
}

void tCityCityOp_Exec(tIOpResult** result, tF32 /*height: read by nothing*/, tF32 streetWidth,
                      tF32 streetLength, tF32 curbWidth, tF32 curbHeight, tF32 curveRetraction,
                      tF32 curveControl, tF32 heightmapScale, tI32 seed, tI32 radius, tI32 maxSteps,
                      tI32 cornerSegments, tI32 removeOneWays, tI32 waterLevel,
                      tBmpOpResult* populationMap, tBmpOpResult* heightMap, tU32 /*inputCount*/) {
  tCityOpResult* r = tGetOrCreateOpResult<tCityOpResult>(result, "citygen", __LINE__);
  delete r->generator;
  r->generator = nullptr;
  ReadMap(populationMap, r->populationSize, r->populationTexels);
  ReadMap(heightMap, r->heightSize, r->heightTexels);
  // Seed -1 would wrap to state 0, so it takes 1, the same state as seed 0.
  r->seedState = seed == -1 ? 1u : tU32(seed) + 1u;

  const tF32 side = 2.0f * tF32(radius);
  tStreetGenerator* g = tStreetGenerator::Create(seed, tVector2(side, side), cornerSegments,
                                                 streetWidth, streetLength, curbHeight, curbWidth,
                                                 curveRetraction, curveControl, waterLevel);
  r->generator = g;
  g->InitStreetTypes();
  tArray<tU32> heights(r->heightTexels);
  g->SetHeightMap(heights, ToPixels(r->heightSize.x), ToPixels(r->heightSize.y), heightmapScale);
  tArray<tU32> population(r->populationTexels);
  g->SetPopulationMap(population, ToPixels(r->populationSize.x), ToPixels(r->populationSize.y));
  g->Start(tVector2(0, 0), tVector2(0, streetLength));

  tTimer timer;
  timer.Restart();
  tGrowStreetNetwork(*g, maxSteps);
  LogCityPhase(tI32(timer.Restart()), " milliseconds elapsed to create ", g->edges.count,
               " streets.");

  g->CollectNodes();
  if (removeOneWays) g->RemoveDeadEnds();
  LogCityPhase(tI32(timer.Restart()),
               " milliseconds elapsed to remove one ways. Remaining streets: ", g->edges.count, "");

  ReportCloseNodes(*g, 2 * streetWidth);

  // Restarted with its value dropped, so that the time of the spacing report is not charged to the
  // geometry phase.
  timer.Restart();
  g->BuildGeometry();
  g->ExtractBlocks();
  LogCityPhase(tI32(timer.Restart()), " milliseconds elapsed to create ", g->blocks.count,
               " parcels.");
}

bool RegisterCityOps() {
  bool ok = tRegisterOpExec<&tCityCityOp_Exec>("tCityCityOp_Exec");
  // The call stands before ok, so an earlier mismatch does not stop the remaining execs from being
  // registered.
  ok = RegisterCityStreetOps() && ok;
  return RegisterCityLotOps() && ok;
}
