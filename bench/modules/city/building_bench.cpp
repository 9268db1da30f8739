// Building speed: a facade grammar deriving about 10^5 shapes, derived and converted by the
// Building operator as a user dragging "Seed" waits for it (goal under 0.5 s), with the share
// the occlusion tree's inserts take of the derivation.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "bench/support/bench_support.hpp"
#include "engine/engine.hpp"
#include "modules/city/buildinggen/buildinggrammar.hpp"
#include "modules/city/buildinggen/cgaocclusion.hpp"
#include "modules/city/buildingops/buildingops.hpp"
#include "opstacking/miscresults.hpp"
#include "opstacking/opresults.hpp"
#include "tests/support/test_meshes.hpp"

namespace {

// Four facades of 100 floors by 125 tiles, each tile one instance: 1 + 4 + 400 + 2 x 50,000.
const char* const kGrammar =
    "axiom:NULL->S(250,300,250);ExtractFacades(){Facade}\n"
    "Facade:NULL->RepeatY(3){Floor}\n"
    "Floor:NULL->RepeatX(2){Tile}\n"
    "Tile:NULL->I(0)";

// Derivation alone, then the same shapes inserted into a fresh occlusion tree: the inserts'
// share of the derivation.
void BM_DeriveAndOcclusionShare(benchmark::State& state) {
  tBuildingGrammar g;
  if (!g.Compile(kGrammar, nullptr, 0)) {
    state.SkipWithError("grammar does not compile");
    return;
  }
  double derive = 0, insert = 0;
  tU32 shapes = 0;
  tI32 seed = 0;
  for (auto _ : state) {
    tArray<CgaShape*> roots;
    auto t0 = std::chrono::steady_clock::now();
    g.Derive(seed++, roots, 0, nullptr);
    derive += tBenchSecondsSince(t0);
    shapes = 0;
    for (CgaShape* r : roots) CgaVisitShapes(r, [&shapes](const CgaShape*) { shapes++; });
    {
      CgaOcclusionTree tree;  // gone before the shapes it lists
      t0 = std::chrono::steady_clock::now();
      for (CgaShape* r : roots)
        CgaVisitShapes(r, [&tree](const CgaShape* s) { tree.Insert(const_cast<CgaShape*>(s)); });
      insert += tBenchSecondsSince(t0);
    }
    for (CgaShape* r : roots) delete r;
  }
  const double n = double(state.iterations());
  state.counters["shapes"] = shapes;
  state.counters["derive_ms"] = derive / n * 1e3;
  state.counters["shapes_per_s"] = shapes / (derive / n);
  state.counters["occlusion_share"] = insert / derive;
}

// What a user dragging "Seed" waits for: the Building exec deriving and converting the shapes
// over a cube input into the model scene.
void BM_BuildingExecDraggingSeed(benchmark::State& state) {
  tEngine* engine = new tEngine();
  engine->OpenWindow(tWindow_Headless, tEngineSize{32, 32}, 0);
  {
    tMeshOpResult cube;
    tTestMeshes::AddUnitCubeQuads(cube);
    tTextOpResult code;
    code.SetText(kGrammar);
    tIOpResult* grammar = nullptr;
    tIOpResult* building = nullptr;
    tMiscBuildingGrammarOp_Exec(&grammar, &code, 1, &cube);
    auto* compiled = static_cast<tBuildingGrammarOpResult*>(grammar);
    if (!compiled->compiled) state.SkipWithError("grammar does not compile");
    double total = 0;
    tI32 seed = 0;
    for (auto _ : state) {
      auto t0 = std::chrono::steady_clock::now();
      tModelBuildingOp_Exec(&building, seed++, 0, compiled);
      total += tBenchSecondsSince(t0);
    }
    const double s = total / double(state.iterations());
    state.counters["exec_s"] = s;
    state.counters["goal_s"] = 0.5;
    state.counters["faces"] =
        double(static_cast<tModelBuildingOpResult*>(building)->editMesh.faces.count);
    delete building;
    delete grammar;
  }
  delete engine;
}

BENCHMARK(BM_DeriveAndOcclusionShare)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_BuildingExecDraggingSeed)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
