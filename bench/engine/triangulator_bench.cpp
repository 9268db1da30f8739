// Polygon triangulation of a 10,000-point outline with holes (a star of 8,000 points around four
// round holes of 500), our GLU-backed triangulator side by side with CGAL's constrained
// Delaunay triangulation of the same contours, its faces inside the outline marked as the
// triangles. Prints points per second and the ratio.

#include <benchmark/benchmark.h>

#include <CGAL/Constrained_Delaunay_triangulation_2.h>
#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Triangulation_face_base_with_info_2.h>
#include <cmath>
#include <cstdio>
#include <list>
#include <string>
#include <vector>

#include "bench/engine/bench_rates.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/polygontriangulator.hpp"

namespace {

// Times two ways of triangulating the same outline with holes and prints their rates side by side.
// The points are built once and shared. Our triangulator keeps its contours between passes, while
// the CGAL side builds a new triangulation in each pass, numbers its faces by nesting and counts
// the odd ones. Both report a triangle count, so a difference there shows that the two did not
// solve the same problem.
typedef CGAL::Exact_predicates_inexact_constructions_kernel tKernel;
typedef CGAL::Triangulation_vertex_base_2<tKernel> tVertexBase;
typedef CGAL::Triangulation_face_base_with_info_2<int, tKernel> tFaceInfo;  // nesting level
typedef CGAL::Constrained_triangulation_face_base_2<tKernel, tFaceInfo> tFaceBase;
typedef CGAL::Triangulation_data_structure_2<tVertexBase, tFaceBase> tTds;
typedef CGAL::Constrained_Delaunay_triangulation_2<tKernel, tTds, CGAL::Exact_predicates_tag> tCdt;

const tU32 kOuterPoints = 8000, kHoles = 4, kHolePoints = 500;

typedef std::vector<std::vector<tVector3>> tContours;

const tContours& TheContours() {
  static const tContours contours = [] {
    const double pi = 3.14159265358979;
    tContours c(1);
    for (tU32 i = 0; i < kOuterPoints; ++i) {
      // Radii alternate between 10 and 9, which needs an even kOuterPoints: with an odd count the
      // last and first points would both lie at 10.
      const double a = 2 * pi * i / kOuterPoints, r = (i & 1) ? 9.0 : 10.0;
      c[0].push_back(tVector3(float(r * std::cos(a)), float(r * std::sin(a)), 0));
    }
    for (tU32 h = 0; h < kHoles; ++h) {
      // The bits of h choose the quadrant: h = 1 gives (4, -4). No hole point lies farther out
      // than sqrt(32) + 2 = 7.66, inside the star's inner radius of 9, so the contours do not
      // cross.
      const double cx = (h & 1) ? 4 : -4, cy = (h & 2) ? 4 : -4;
      c.emplace_back();
      for (tU32 i = 0; i < kHolePoints; ++i) {
        const double a = -2 * pi * i / kHolePoints;  // clockwise, as outline fonts wind holes
        c.back().push_back(tVector3(float(cx + 2 * std::cos(a)), float(cy + 2 * std::sin(a)), 0));
      }
    }
    return c;
  }();
  return contours;
}

tU32 PointCount() { return kOuterPoints + kHoles * kHolePoints; }

void BM_TriangulatorGlu(benchmark::State& state) {
  tPolygonTriangulator t;
  for (const auto& c : TheContours()) t.AddContour(c.data(), tU32(c.size()));
  for (auto _ : state) {
    if (!t.Triangulate()) state.SkipWithError("the tessellator reported an error");
    benchmark::DoNotOptimize(t.triangleIndices.Data());
  }
  // A triangulation that uses all n points with h holes has n + 2h - 2 triangles, here 10000 + 8 -
  // 2 = 10006, a figure to check both counters against.
  state.counters["triangles"] = double(t.triangleIndices.count / 3);
  state.SetItemsProcessed(int64_t(state.iterations()) * PointCount());
}

// Nesting levels by flood fill across constrained edges: odd levels lie inside the outline and
// outside the holes, the same odd rule the tessellator applies.
void MarkDomains(tCdt& cdt) {
  // -1 means not visited. Infinite faces need it too, because the first fill starts from one of
  // them.
  for (auto f = cdt.all_faces_begin(); f != cdt.all_faces_end(); ++f) f->info() = -1;
  std::list<tCdt::Edge> border;
  // Numbers one region, stopping at constrained edges, which it leaves in border for later. A face
  // can be queued twice through different neighbours, hence the second check when it is taken out.
  auto fill = [&](tCdt::Face_handle start, int level) {
    std::list<tCdt::Face_handle> queue{start};
    while (!queue.empty()) {
      tCdt::Face_handle f = queue.front();
      queue.pop_front();
      if (f->info() != -1) continue;
      f->info() = level;
      for (int i = 0; i < 3; ++i) {
        tCdt::Face_handle n = f->neighbor(i);
        if (n->info() != -1) continue;
        if (cdt.is_constrained(tCdt::Edge(f, i)))
          border.push_back(tCdt::Edge(f, i));
        else
          queue.push_back(n);
      }
    }
  };
  fill(cdt.infinite_face(), 0);
  while (!border.empty()) {
    tCdt::Edge e = border.front();
    border.pop_front();
    tCdt::Face_handle n = e.first->neighbor(e.second);
    // Another edge of the same contour may have led to this region already; of a hole's 500 edges,
    // one does the work. Levels come out as 0 outside, 1 in the star and 2 in the holes.
    if (n->info() == -1) fill(n, e.first->info() + 1);
  }
}

void BM_TriangulatorCgalCdt(benchmark::State& state) {
  std::vector<std::vector<tKernel::Point_2>> contours;
  for (const auto& c : TheContours()) {
    contours.emplace_back();
    for (const tVector3& p : c) contours.back().push_back(tKernel::Point_2(p.x, p.y));
  }
  size_t triangles = 0;
  for (auto _ : state) {
    tCdt cdt;
    // The final true closes the contour by joining its last point to its first.
    for (const auto& c : contours) cdt.insert_constraint(c.begin(), c.end(), true);
    MarkDomains(cdt);
    triangles = 0;
    // The low bit adds 1 for level 1 and 0 for levels 0 and 2. An unvisited -1 would count as
    // well, so MarkDomains has to run first and reach all faces.
    for (auto f = cdt.finite_faces_begin(); f != cdt.finite_faces_end(); ++f)
      triangles += f->info() & 1;
    benchmark::DoNotOptimize(triangles);
    state.PauseTiming();  // its teardown is not part of triangulating
    cdt.clear();
    state.ResumeTiming();
  }
  state.counters["triangles"] = double(triangles);
  state.SetItemsProcessed(int64_t(state.iterations()) * PointCount());
}

BENCHMARK(BM_TriangulatorGlu)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulatorCgalCdt)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  tBenchRateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A benchmark filter can leave either name without a rate, so the ratio is printed when both are
  // found.
  auto ours = reporter.rate.find("BM_TriangulatorGlu");
  auto other = reporter.rate.find("BM_TriangulatorCgalCdt");
  if (ours != reporter.rate.end() && other != reporter.rate.end())
    std::printf(
        "\n%u points in %u contours; GLU tessellator against CGAL constrained Delaunay "
        "(points/s, above 1 means ours is faster): %.4g vs %.4g, ratio %.2f\n",
        unsigned(PointCount()), unsigned(TheContours().size()), ours->second, other->second,
        ours->second / other->second);
  if (!tBenchBuildFitForFigures())
    std::printf("WARNING: unoptimised or sanitizer build: the figures above are not comparable.\n");
  return 0;
}
