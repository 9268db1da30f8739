// Lot subdividers' speed: the straight skeleton of lot polygons (4 to 40 vertices: blocks of a
// generated city, and random star-shaped outlines) run to its roofs, beside CGAL's interior
// straight skeleton (inexact-constructions kernel) on the same outlines, with the ratio and the
// topology compared; goal: at least 10x faster, timed on the outlines CGAL finishes. The
// outlines run twice: as they are, where the blocks' parallel streets and regular corners make
// many events simultaneous, and with every corner moved by a random offset of 1e-4 of the
// outline's size, in general position, where the skeleton is unique and ours must be CGAL's.
// Then the oriented-box subdivision per block of the city.
//
// CGAL runs in a child process of its own per outline, limited to kCgalMemoryLimit of address
// space and kCgalSeconds of time: on some nearly degenerate blocks its exact fall-back takes
// gigabytes. Such outlines count as "cgal_over_limit" and are left out of the comparison.
#include <benchmark/benchmark.h>

#include <CGAL/Exact_predicates_inexact_constructions_kernel.h>
#include <CGAL/Polygon_2.h>
#include <CGAL/create_straight_skeleton_2.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "modules/city/obblotgen/obblotgen.hpp"
#include "modules/city/skeleton/skeleton.hpp"
#include "modules/city/streetgen/streetgen.hpp"
#include "system/log.hpp"
#include "system/random.hpp"

namespace {

typedef CGAL::Exact_predicates_inexact_constructions_kernel K;

constexpr rlim_t kCgalMemoryLimit = rlim_t(2) << 30;
constexpr unsigned kCgalSeconds = 60;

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

double Size(const std::vector<tVector2d>& o) {
  double s = 0;
  for (const tVector2d& p : o) s = std::max(s, std::max(std::fabs(p.x), std::fabs(p.y)));
  return s;
}

std::vector<tVector2d> Perturbed(const std::vector<tVector2d>& o, tRandom& random) {
  const double d = 1e-4 * Size(o);
  std::vector<tVector2d> out = o;
  for (tVector2d& p : out) {
    p.x += d * random.NextFloat(-1, 1);
    p.y += d * random.NextFloat(-1, 1);
  }
  return out;
}

// A skeleton as distinct points (within the tolerance) and the arcs between them; corners of
// the outline are points too.
struct Graph {
  double tol = 0;
  std::vector<tVector2d> points;
  std::vector<double> times;
  std::vector<bool> inner;  // a skeleton node, not an outline corner
  std::vector<std::pair<size_t, size_t>> arcs;

  size_t Point(double x, double y, double t, bool node) {
    for (size_t i = 0; i < points.size(); i++)
      if (std::fabs(points[i].x - x) <= tol && std::fabs(points[i].y - y) <= tol) {
        inner[i] = inner[i] || node;
        return i;
      }
    points.emplace_back(x, y);
    times.push_back(t);
    inner.push_back(node);
    return points.size() - 1;
  }
  void Arc(size_t a, size_t b) {
    if (a == b) return;
    const std::pair<size_t, size_t> e(std::min(a, b), std::max(a, b));
    if (std::find(arcs.begin(), arcs.end(), e) == arcs.end()) arcs.push_back(e);
  }
  size_t Nodes() const { return size_t(std::count(inner.begin(), inner.end(), true)); }
};

// CGAL's skeleton of the outline in a child process: false when it failed, ran out of its
// memory or time, or gave no skeleton.
bool CgalSkeleton(const std::vector<tVector2d>& o, Graph& g, double& seconds, bool& overLimit) {
  overLimit = false;
  int fd[2];
  if (pipe(fd) != 0) return false;
  fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const rlimit memory{kCgalMemoryLimit, kCgalMemoryLimit};
    setrlimit(RLIMIT_AS, &memory);
    alarm(kCgalSeconds);
    std::vector<double> out(1, 0);  // seconds, then per vertex x, y, time, kind; -1; arcs
    try {
      CGAL::Polygon_2<K> poly;
      for (const tVector2d& p : o) poly.push_back(K::Point_2(p.x, p.y));
      // Once untimed first: a fresh process would otherwise time its allocator's first growth.
      CGAL::create_interior_straight_skeleton_2(poly.vertices_begin(), poly.vertices_end());
      const auto t0 = std::chrono::steady_clock::now();
      auto ss =
          CGAL::create_interior_straight_skeleton_2(poly.vertices_begin(), poly.vertices_end());
      out[0] = tBenchSecondsSince(t0);
      if (ss) {
        for (auto v = ss->vertices_begin(); v != ss->vertices_end(); ++v)
          out.insert(out.end(), {v->point().x(), v->point().y(), v->time(),
                                 v->is_skeleton() ? 1.0 : 0.0, double(v->id())});
        out.push_back(-1);
        for (auto h = ss->halfedges_begin(); h != ss->halfedges_end(); ++h)
          if (h->is_bisector() && h->id() < h->opposite()->id())
            out.insert(out.end(),
                       {double(h->vertex()->id()), double(h->opposite()->vertex()->id())});
      }
    } catch (...) {
      _exit(3);
    }
    const char* bytes = reinterpret_cast<const char*>(out.data());
    for (size_t at = 0, n = out.size() * sizeof(double); at < n;) {
      const ssize_t w = write(fd[1], bytes + at, n - at);
      if (w <= 0) _exit(4);
      at += size_t(w);
    }
    _exit(0);
  }
  close(fd[1]);
  std::vector<double> in;
  double buf[512];
  for (ssize_t r; (r = read(fd[0], buf, sizeof buf)) > 0;)
    in.insert(in.end(), buf, buf + size_t(r) / sizeof(double));
  close(fd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    overLimit = true;  // out of memory (the allocation throws) or of time (the alarm)
    return false;
  }
  if (in.size() < 2) return false;
  seconds = in[0];
  std::vector<std::pair<double, size_t>> ids;  // CGAL's vertex id, our point
  size_t i = 1;
  for (; i + 5 <= in.size() && in[i] != -1; i += 5)
    ids.emplace_back(in[i + 4], g.Point(in[i], in[i + 1], in[i + 2], in[i + 3] != 0));
  auto point = [&](double id) {
    for (const auto& p : ids)
      if (p.first == id) return p.second;
    return size_t(0);
  };
  for (i++; i + 2 <= in.size(); i += 2) g.Arc(point(in[i]), point(in[i + 1]));
  return true;
}

void OurGraph(const tStraightSkeleton* k, Graph& g) {
  for (const tSkelNode* n : k->nodes) {
    const size_t at = g.Point(n->position.x, n->position.y, n->time, true);
    for (const tSkelNode* a : n->arcs)
      g.Arc(at, g.Point(a->position.x, a->position.y, a->time, a->time > 0));
  }
}

// The same nodes (place and time) and the same arcs between them and the corners.
enum Difference { kSame, kOursFailed, kNodeCount, kNodePlaces, kArcs };
Difference Compare(const Graph& ours, const Graph& theirs) {
  if (ours.Nodes() != theirs.Nodes()) return kNodeCount;
  std::vector<size_t> map(theirs.points.size(), size_t(-1));
  for (size_t i = 0; i < theirs.points.size(); i++)
    for (size_t j = 0; j < ours.points.size() && map[i] == size_t(-1); j++)
      if (std::fabs(theirs.points[i].x - ours.points[j].x) <= theirs.tol &&
          std::fabs(theirs.points[i].y - ours.points[j].y) <= theirs.tol &&
          (!theirs.inner[i] || std::fabs(theirs.times[i] - ours.times[j]) <= theirs.tol))
        map[i] = j;
  for (size_t i = 0; i < theirs.points.size(); i++)
    if (theirs.inner[i] && map[i] == size_t(-1)) return kNodePlaces;
  if (ours.arcs.size() != theirs.arcs.size()) return kArcs;
  for (const auto& e : theirs.arcs) {
    if (map[e.first] == size_t(-1) || map[e.second] == size_t(-1)) return kArcs;
    const std::pair<size_t, size_t> m(std::min(map[e.first], map[e.second]),
                                      std::max(map[e.first], map[e.second]));
    if (std::find(ours.arcs.begin(), ours.arcs.end(), m) == ours.arcs.end()) return kArcs;
  }
  return kSame;
}

void BM_SkeletonBesideCgal(benchmark::State& state) {
  tSetLogHandler([](const char*, void*) {}, nullptr);
  Prepare();
  double ours = 0, theirs = 0;
  // Per pass (0: as they are, 1: in general position): outcome counts.
  tU32 same[2], oursFailed[2], cgalFailed[2], overLimit[2], count[2], places[2], arcs[2];
  for (auto _ : state) {
    for (int pass = 0; pass < 2; pass++) {
      same[pass] = oursFailed[pass] = cgalFailed[pass] = overLimit[pass] = 0;
      count[pass] = places[pass] = arcs[pass] = 0;
      tRandom random(5);
      for (const std::vector<tVector2d>& given : g_outlines) {
        const std::vector<tVector2d> o = pass ? Perturbed(given, random) : given;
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
        const double oursSeconds = tBenchSecondsSince(t0);
        std::vector<tVector2d> kept;
        for (const tSkelVertex* v : k->outline.vertices) kept.push_back(*v->position);
        Graph mine, cgal;
        mine.tol = cgal.tol = 1e-6 * Size(o);
        double seconds = 0;
        bool over = false;
        const bool cgalOk = CgalSkeleton(kept, cgal, seconds, over);
        // The times of the outlines both sides finish: a failing CGAL run says nothing of speed.
        if (pass == 0 && cgalOk) {
          ours += oursSeconds;
          theirs += seconds;
        }
        if (!cgalOk) {
          (over ? overLimit : cgalFailed)[pass]++;
        } else if (r != 2) {
          oursFailed[pass]++;
        } else {
          OurGraph(k, mine);
          switch (Compare(mine, cgal)) {
            case kSame:
              same[pass]++;
              break;
            case kNodeCount:
              count[pass]++;
              break;
            case kNodePlaces:
              places[pass]++;
              break;
            default:
              arcs[pass]++;
              break;
          }
        }
        k->Destroy();
      }
    }
  }
  const double it = double(state.iterations());
  state.counters["outlines"] = double(g_outlines.size());
  const char* const suffix[2] = {"", "_general"};
  for (int pass = 0; pass < 2; pass++) {
    const std::string s = suffix[pass];
    state.counters["same_topology" + s] = same[pass];
    state.counters["ours_failed" + s] = oursFailed[pass];
    state.counters["cgal_failed" + s] = cgalFailed[pass];
    state.counters["cgal_over_limit" + s] = overLimit[pass];
    state.counters["other_node_count" + s] = count[pass];
    state.counters["other_node_places" + s] = places[pass];
    state.counters["other_arcs" + s] = arcs[pass];
  }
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
