// The whole city chain at Radius 256 as the editor runs it after a change to the City
// operator: City, Lot Subdivision, City buildings (a facade grammar in all nine links), City
// parks, City simple buildings, City mesh in both modes, Streets and Street Items, each
// operator's time
// with the lots and shapes it made. Goal: the chain in under 1 s.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "engine/engine.hpp"
#include "engine/graphics_dx11.hpp"
#include "modules/city/buildingops/buildingops.hpp"
#include "modules/city/citygen/citylots.hpp"
#include "modules/city/citygen/citymesh.hpp"
#include "modules/city/citygen/streetitems.hpp"
#include "opstacking/miscresults.hpp"
#include "system/random.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

// Every street edge of a lot grows a block of facades with floors of tiles.
const char* const kFacadeGrammar =
    "axiom:NULL->S(S.X,12,8);ExtractFacades(){Facade}\n"
    "Facade:NULL->RepeatY(3){Floor}\n"
    "Floor:NULL->RepeatX(2){Tile}\n"
    "Tile:NULL->I(0)";

// 256 x 256 maps: population falling off from the centre with some grain, gently rolling
// ground above the water level.
void FillMaps(tIOpResult** population, tIOpResult** height) {
  // Used for both the buffers and the textures, whose sizes must agree because UpdateTexture2d
  // gets only a bare pointer.
  const tU32 n = 256;
  std::vector<tU32> people(n * n), ground(n * n);
  for (tU32 y = 0; y < n; y++) {
    for (tU32 x = 0; x < n; x++) {
      const float dx = float(x) - 128, dy = float(y) - 128;
      // The distance is 0 at the centre, 1 at the middle of an edge and about 1.41 in a corner.
      const float r = std::sqrt(dx * dx + dy * dy) / 128;
      // The hash adds a repeatable grain of 0 to 31. At the centre the sum is 255 or more and is
      // cut to 255; in the corner at 0, 0 it starts near -106 and ends as 0. Clamping comes before
      // the cast because converting a negative float to an unsigned integer is undefined.
      const float p = 255 * (1 - r) + float(tHashInt(x * 977 + y * 131) & 31);
      people[y * n + x] = 0xFF000000u | tU32(p < 0 ? 0 : p > 255 ? 255 : p);
      // Ground values run from 40 to 55 in the low byte, under an opaque top byte.
      ground[y * n + x] = 0xFF000000u | (40u + (tHashInt(x + y * n) & 15));
    }
  }
  g_graphics->UpdateTexture2d(tBmpOpResult::GetOrCreate(population, n, n)->texture, people.data());
  g_graphics->UpdateTexture2d(tBmpOpResult::GetOrCreate(height, n, n)->texture, ground.data());
}

// Collects one operator's time summed over the iterations; the name becomes the stem of its
// counter.
struct Step {
  const char* name;
  double seconds = 0;
};

void BM_CityChainRadius256(benchmark::State& state) {
  tEngine* engine = new tEngine();
  // The engine has to be open before FillMaps, which uploads through g_graphics. The inner block
  // ends before the engine is deleted, so the local meshes and models are destroyed while it still
  // exists.
  engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  {
    tIOpResult *population = nullptr, *height = nullptr;
    FillMaps(&population, &height);
    tMeshOpResult cube;
    tTestMeshes::AddUnitCubeQuads(cube);
    tTextOpResult code;
    code.SetText(kFacadeGrammar);
    tIOpResult* grammar = nullptr;
    tMiscBuildingGrammarOp_Exec(&grammar, &code, 1, &cube);
    auto* g = static_cast<tBuildingGrammarOpResult*>(grammar);
    if (!g->compiled) state.SkipWithError("grammar does not compile");
    // A small sphere stands in for every tree and street item model. The instance points at the
    // mesh and the model is given the instance, so this declaration order makes them go away in
    // the reverse one.
    tMesh treeMesh;
    tTestMeshes::BuildSphere(treeMesh, nullptr, tColor(), 6, 8);
    tMeshInst treeInst(&treeMesh, false, false, nullptr);
    tModelOpResult tree;
    tree.AddRenderable(&treeInst, tMatrix4x4());

    // The order must follow the next calls below, which address the entries by index.
    Step steps[] = {{"city"},          {"lots"},        {"buildings"}, {"parks"},       {"simple"},
                    {"mesh_sidewalk"}, {"mesh_street"}, {"streets"},   {"street_items"}};
    // These slots live outside the loop, so from the second iteration on each operator is handed
    // the address of its previous result, as when the editor runs the chain again.
    tIOpResult *city = nullptr, *lots = nullptr, *buildings = nullptr, *parks = nullptr;
    tIOpResult *simple = nullptr, *sidewalk = nullptr, *street = nullptr, *items = nullptr;
    tIOpResult* streets = nullptr;
    double total = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      const auto start = t0;
      // Books the time since the last mark to the given step and sets a new mark, so the steps
      // follow each other without gaps. Each call must come straight after its operator, or the
      // time goes to the wrong entry.
      auto next = [&t0](Step& s) {
        s.seconds += tBenchSecondsSince(t0);
        t0 = std::chrono::steady_clock::now();
      };
      tCityCityOp_Exec(&city, 50, 6, 40, 3, 0.1f, 0.5f, 0.9f, 100, 0, 256, 0, 6, 1, 16,
                       static_cast<tBmpOpResult*>(population), static_cast<tBmpOpResult*>(height),
                       0);
      next(steps[0]);
      // Fetched only after the operator has run, since the slot is null before the first pass.
      // Lots, meshes, streets and street items build on this city, while buildings, parks and
      // simple buildings build on the lots.
      auto* c = static_cast<tCityOpResult*>(city);
      tCityLotSubdivisionOp_Exec(&lots, 1, 200, 500, 40, tVector2(), 0, 0, 0.3f, 0.6f, 0.1f, 1, 1,
                                 1, c);
      next(steps[1]);
      auto* l = static_cast<tCityOpResult*>(lots);
      tModelCityBuildingsOp_Exec(&buildings, g, g, g, g, g, g, g, g, g, l);
      next(steps[2]);
      tModelCityParksOp_Exec(&parks, tVector2(1, 1), &tree, nullptr, l);
      next(steps[3]);
      tMeshCitySimpleBuildingsOp_Exec(&simple, nullptr, l);
      next(steps[4]);
      // The two modes write to separate slots, so the second call does not touch the result of the
      // first.
      tMeshCityMeshOp_Exec(&sidewalk, 0, c);
      next(steps[5]);
      tMeshCityMeshOp_Exec(&street, 1, c);
      next(steps[6]);
      tModelStreetsOp_Exec(&streets, 1, 0.5f, 2, tVector2(1, 1), tVector2(1, 1), nullptr, nullptr,
                           nullptr, &tree, &tree, &tree, c);
      next(steps[7]);
      tModelStreetItemsOp_Exec(&items, 1, 4, 9, 0.5f, 9, 0.5f, &tree, &tree, &tree, &tree, c);
      next(steps[8]);
      total += tBenchSecondsSince(start);
    }
    // Sums become averages per iteration: 0.6 s over 3 iterations is reported as 200 ms.
    const double n = double(state.iterations());
    for (const Step& s : steps) state.counters[std::string(s.name) + "_ms"] = s.seconds / n * 1e3;
    // The lot result may have no generator, in which case the lot count is reported as 0.
    const tStreetGenerator* lg = static_cast<tCityOpResult*>(lots)->generator;
    state.counters["streets"] = static_cast<tCityOpResult*>(city)->generator->edges.count;
    state.counters["lots"] = lg ? lg->lots.count : 0;
    state.counters["shapes"] = static_cast<tCityModelOpResult*>(buildings)->shapeCount;
    state.counters["chain_s"] = total / n;
    state.counters["goal_s"] = 1;
    std::printf("City chain at Radius 256: %.3f s (goal under 1 s), %u lots, %u shapes\n",
                total / n, lg ? lg->lots.count : 0u,
                static_cast<tCityModelOpResult*>(buildings)->shapeCount);
    for (tIOpResult* r : {items, street, sidewalk, simple, parks, buildings, lots, city, grammar,
                          height, population})
      delete r;
  }
  delete engine;
}

// The fixed count keeps this long benchmark to three passes, the first of which also includes
// creating the results.
BENCHMARK(BM_CityChainRadius256)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
