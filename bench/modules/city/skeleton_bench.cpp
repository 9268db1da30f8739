// Lot subdividers' speed: the straight skeleton of lot polygons (4 to 40 vertices: blocks of a
// generated city, and random star-shaped outlines) run to its roofs, beside CGAL's interior
// straight skeleton (inexact-constructions kernel) on the same outlines, with the ratio and
// the topology compared (node count, positions within 1e-6 relative); goal: at least 10x
// faster. Then the oriented-box subdivision per block of the city.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/create_straight_skeleton_2.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "modules/city/obblotgen/obblotgen.hpp"
#include "modules/city/skeleton/skeleton.hpp"
#include "modules/city/streetgen/streetgen.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;

// Outlines of 4 to 40 vertices, counter-clockwise, points at least 0.01 apart.
std::vector<std::vector<tVector2d>> g_outlines;
std::vector<tArray<tVector2>> g_blocks;

void Prepare() {
  if (!g_outlines.empty()) return;
  tStreetGenerator* g =
      tStreetGenerator::Create(0, tVector2(4000, 4000), 6, 6, 100, 0.1f, 3, 0.5f, 0.9f, 16);
  g->InitStreetTypes();
  g->Start(tVector2(0, 0), tVector2(0, 100));
  tGrowStreetNetwork(*g, 0);
  g->CollectNodes();
  g->RemoveDeadEnds();
  g->BuildGeometry();
  g->ExtractBlocks();
  for (const tStreetBlock* b : g->blocks) {
    // Blocks run clockwise: reversed for the skeleton, which wants counter-clockwise.
    std::vector<tVector2d> o;
    for (tU32 i = b->outline.count; i-- > 0;) {
      const tVector2d p(b->outline[i].x, b->outline[i].z);
      if (o.empty() || (p - o.back()).Length() > 0.01) o.push_back(p);
    }
    tArray<tVector2> block;
    for (const tVector2d& p : o) block.Append(tVector2(tF32(p.x), tF32(p.y)));
    g_blocks.push_back(block);
    if (o.size() >= 4 && o.size() <= 40) g_outlines.push_back(o);
  }
  delete g;
  tRandom random(9);
  for (int k = 0; k < 200; k++) {
    const tU32 n = 4 + random.Next() % 37;
    std::vector<tVector2d> o;
    for (tU32 i = 0; i < n; i++) {
      const double a = 6.283185307179586 * i / n, r = random.NextFloat(10, 40);
      o.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    g_outlines.push_back(o);
  }
}

void BM_SkeletonBesideCgal(benchmark::State& state) {
  tSetLogHandler([](const char*, void*) {}, nullptr);
  Prepare();
  double ours = 0, theirs = 0;
  tU32 finished = 0, same = 0, compared = 0;
  for (auto _ : state) {
    finished = same = compared = 0;
    for (const std::vector<tVector2d>& o : g_outlines) {
      tArray<tVector2d> pts;
      for (const tVector2d& p : o) pts.Append(p);
      auto t0 = std::chrono::steady_clock::now();
      tStraightSkeleton* k = tStraightSkeleton::Create();
      k->Init(pts, tArray<tF64>());
      const tI32 r = k->Run();
      if (r == 2) {
        k->BuildGraph();
        k->ExtractFaces(0);
        k->BuildRoofTriangles();
      }
      ours += tBenchSecondsSince(t0);
      CGAL::Polygon_2<K> poly;
      for (const tSkelVertex* v : k->outline.vertices)
        poly.push_back(K::Point_2(v->position->x, v->position->y));
      t0 = std::chrono::steady_clock::now();
      auto ss =
          CGAL::create_interior_straight_skeleton_2(poly.vertices_begin(), poly.vertices_end());
      theirs += tBenchSecondsSince(t0);
      if (r == 2 && ss) {
        finished++;
        compared++;
        // Topology: the same number of distinct nodes, each of ours near one of theirs.
        double scale = 0;
        for (const tVector2d& p : o)
          scale = std::max(scale, std::max(std::fabs(p.x), std::fabs(p.y)));
        const double tol = 1e-6 * scale;
        std::vector<std::pair<double, double>> cg;
        for (auto v = ss->vertices_begin(); v != ss->vertices_end(); ++v) {
          if (!v->is_skeleton()) continue;
          bool seen = false;
          for (const auto& q : cg)
            seen = seen || (std::fabs(q.first - v->point().x()) <= tol &&
                            std::fabs(q.second - v->point().y()) <= tol);
          if (!seen) cg.emplace_back(v->point().x(), v->point().y());
        }
        bool match = cg.size() == k->nodes.size();
        for (const tSkelNode* n : k->nodes) {
          bool near = false;
          for (const auto& q : cg)
            near = near || (std::fabs(q.first - n->position.x) <= tol &&
                            std::fabs(q.second - n->position.y) <= tol);
          match = match && near;
        }
        same += match;
      }
      k->Destroy();
    }
  }
  const double it = double(state.iterations());
  state.counters["outlines"] = double(g_outlines.size());
  state.counters["finished"] = finished;
  state.counters["same_topology"] = same;
  state.counters["compared"] = compared;
  state.counters["ours_ms"] = ours / it * 1e3;
  state.counters["cgal_ms"] = theirs / it * 1e3;
  state.counters["cgal_over_ours"] = theirs / ours;
  state.counters["goal_ratio"] = 10;
  tSetLogHandler(nullptr, nullptr);
}

void BM_SubdividePerBlock(benchmark::State& state) {
  Prepare();
  double total = 0;
  tU32 lots = 0;
  for (auto _ : state) {
    lots = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (const tArray<tVector2>& b : g_blocks) {
      tArray<tLotPolygon*> out;  // the blocks as kept above, counter-clockwise
      tObbLotGen::Subdivide(out, b, tVector2(0.5f, 0.5f), 0.5f, 100, 800, 5, 0);
      lots += out.count;
      for (tLotPolygon* p : out) delete p;
    }
    total += tBenchSecondsSince(t0);
  }
  const double it = double(state.iterations());
  state.counters["blocks"] = double(g_blocks.size());
  state.counters["lots"] = lots;
  state.counters["per_block_us"] = total / it / double(g_blocks.size()) * 1e6;
}

BENCHMARK(BM_SkeletonBesideCgal)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SubdividePerBlock)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
