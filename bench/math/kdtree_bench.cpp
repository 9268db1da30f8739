// kd-tree figures: the surface-area build over triangles of a generated mesh and of random
// triangles, side by side with a library BVH build of the same triangles (on one thread and on
// all cores, wall-clock time), and nearest-neighbour queries against a library kd-tree over the
// same points.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <nanoflann.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "bench/support/embree_bvh.hpp"
#include "math/kdtree.hpp"
#include "system/core.hpp"

namespace {

// One triangle as three corner points with no index buffer, so neighbouring triangles repeat their
// shared corners.
struct Tri {
  tVector3 a, b, c;
};

// A torus of n triangles: long thin and well-shaped triangles mixed, as real meshes are.
std::vector<Tri> TorusMesh(size_t n) {
  // Each of the seg x seg cells yields two triangles, and the + 1 makes up for the truncated root.
  // For n = 10000 the root is 70.7, so seg = 71 and the grid could give 10082 triangles; the size
  // checks in the loops stop at exactly n.
  size_t seg = size_t(std::sqrt(double(n) / 2.0)) + 1;
  std::vector<Tri> tris;
  auto at = [&](size_t i, size_t j) {
    // The modulo wraps index seg back to 0, so the last row and column of cells join the first and
    // the surface closes without duplicate seam positions.
    double u = 2 * M_PI * double(i % seg) / double(seg),
           v = 2 * M_PI * double(j % seg) / double(seg);
    double r = 1.0 + 0.35 * std::cos(v);
    return tVector3(float(r * std::cos(u)), float(0.35 * std::sin(v)), float(r * std::sin(u)));
  };
  for (size_t i = 0; i < seg && tris.size() < n; i++)
    for (size_t j = 0; j < seg && tris.size() < n; j++) {
      tris.push_back({at(i, j), at(i + 1, j), at(i, j + 1)});
      if (tris.size() < n) tris.push_back({at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)});
    }
  return tris;
}

// The fixed seed gives the same triangles on each run. A centre is drawn in the cube from -1 to 1,
// then each corner strays from it by at most 0.02 per axis, which keeps the triangles small
// against the whole scene.
std::vector<Tri> RandomTris(size_t n) {
  tRandom r(1234);
  std::vector<Tri> tris(n);
  for (Tri& t : tris) {
    tVector3 c(r.NextFloat(-1, 1), r.NextFloat(-1, 1), r.NextFloat(-1, 1));
    auto jitter = [&] {
      return tVector3(c.x + r.NextFloat(-0.02f, 0.02f), c.y + r.NextFloat(-0.02f, 0.02f),
                      c.z + r.NextFloat(-0.02f, 0.02f));
    };
    t = {jitter(), jitter(), jitter()};
  }
  return tris;
}

void Bounds(const Tri& t, tVector3& lo, tVector3& hi) {
  lo = tVector3(std::min({t.a.x, t.b.x, t.c.x}), std::min({t.a.y, t.b.y, t.c.y}),
                std::min({t.a.z, t.b.z, t.c.z}));
  hi = tVector3(std::max({t.a.x, t.b.x, t.c.x}), std::max({t.a.y, t.b.y, t.c.y}),
                std::max({t.a.z, t.b.z, t.c.z}));
}

// Takes two passes, because the frame that normalizes the boxes comes from the bounds of the whole
// mesh and must be known before the first primitive is set. Reset sizes the tree for the triangle
// count ahead of the SetPrimitive calls. The benchmark calls this inside its timed loop, so its
// cost is part of the build rate.
void FillTree(tKdTree& tree, const std::vector<Tri>& tris) {
  tVector3 lo(1e30f, 1e30f, 1e30f), hi(-1e30f, -1e30f, -1e30f);
  for (const Tri& t : tris) {
    tVector3 l, h;
    Bounds(t, l, h);
    lo = tVector3(std::min(lo.x, l.x), std::min(lo.y, l.y), std::min(lo.z, l.z));
    hi = tVector3(std::max(hi.x, h.x), std::max(hi.y, h.y), std::max(hi.z, h.z));
  }
  tVector4 frame;
  tKdTree::UnitFrameFromBox(frame, tAABB(lo, hi));
  tree.Reset(tU32(tris.size()));
  for (tU32 i = 0; i < tris.size(); i++) {
    tVector3 l, h, nl, nh;
    Bounds(tris[i], l, h);
    tKdTree::NormalizePoint(frame, nl, l);
    tKdTree::NormalizePoint(frame, nh, h);
    tree.SetPrimitive(i, nl, nh, 1.0f);
  }
}

// Surface-area cost of a built tree relative to its root: one per traversal step, one per
// primitive reference in a leaf.
double SahCost(const tKdTree& tree) {
  double total = 0;
  if (tree.nodes.count == 0) return 0;
  // This is half the surface of a box; the factor cancels because only ratios to the root are
  // used. The products are taken in double, so large integer extents cannot overflow them.
  auto area = [](const tVector3i& lo, const tVector3i& hi) {
    double x = hi.x - lo.x, y = hi.y - lo.y, z = hi.z - lo.z;
    return x * y + y * z + z * x;
  };
  double rootArea = area(tree.rootMin, tree.rootMax);
  struct Item {
    tU32 node;
    tVector3i lo, hi;
  };
  // An explicit stack replaces recursion and carries each node's box along, since the boxes are
  // derived from the splits on the way down.
  std::vector<Item> stack{{0, tree.rootMin, tree.rootMax}};
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    tKdNode n = tree.nodes[it.node];
    // Weighting by area relative to the root makes the root weigh 1. For a 10 x 10 x 10 root split
    // at x = 4 into two leaves of one primitive each, the cost is 1 + 180/300 + 220/300 = 2.33.
    double a = area(it.lo, it.hi) / rootArea;
    if (tKdTree::IsLeaf(n)) {
      total += a * tKdTree::LeafCount(n);
    } else {
      total += a;
      tU32 ax = tKdTree::Axis(n);
      // The children share the split plane: the left box keeps the parent's minimum and ends at
      // the split, the right one starts there and keeps the maximum. The other two axes stay as
      // they are.
      tVector3i lh = it.hi, rl = it.lo;
      lh[ax] = rl[ax] = tI32(tKdTree::Split(n));
      stack.push_back({tKdTree::Left(n), it.lo, lh});
      stack.push_back({tKdTree::Right(n), rl, it.hi});
    }
  }
  return total;
}

// Triangles are generated once per kind and power of ten, so both builders get the very same input
// and generation stays out of the timings. 10000 lands in slot 4 and 1000000 in slot 6, the last
// one. Two sizes with the same number of digits would share a slot and get whichever set came
// first, so a new size needs a power of ten of its own.
const std::vector<Tri>& Input(int kind, size_t n) {
  static std::vector<Tri> cache[2][7];
  int slot = int(std::log10(double(n)));
  std::vector<Tri>& v = cache[kind][slot];
  if (v.empty()) v = kind == 0 ? TorusMesh(n) : RandomTris(n);
  return v;
}

void BM_KdSahBuild(benchmark::State& state) {
  const std::vector<Tri>& tris = Input(int(state.range(1)), size_t(state.range(0)));
  tKdTree tree;
  for (auto _ : state) {
    FillTree(tree, tris);
    if (!tKdTreeGeneratorSah::Generate(tree, 64, tU64(state.range(2)), nullptr,
                                       tU32(state.range(3))))
      state.SkipWithError("build refused: the tree exceeds the node encoding");
  }
  // The library divides a kIsRate counter by the elapsed time, here wall-clock time because of
  // UseRealTime. 100000 triangles over 10 iterations give 1.0, which in half a second reads as 2
  // Mprims/s. RatioReporter looks the counter up by this exact name.
  state.counters["Mprims/s"] = benchmark::Counter(
      double(tris.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
  // Worked out after the loop from the last tree built, so the walk adds nothing to the measured
  // time.
  state.counters["SAHcost"] = SahCost(tree);
  state.counters["nodes"] = tree.nodes.count;
}

void BM_LibraryBvhBuild(benchmark::State& state) {
  const std::vector<Tri>& tris = Input(int(state.range(1)), size_t(state.range(0)));
  // Embree reads threads=0 as its default of using all cores, which matches the 0 in the
  // benchmark's thread argument.
  RTCDevice device = rtcNewDevice(state.range(2) == 1 ? "threads=1" : "threads=0");
  std::vector<RTCBuildPrimitive> prims(tris.size());
  for (auto _ : state) {
    // The boxes are computed inside the timed loop, as FillTree does for our build, so both rates
    // cover the same kind of work. Embree may also rearrange its build array, so each build starts
    // from a fresh one.
    for (size_t i = 0; i < tris.size(); i++) {
      tVector3 l, h;
      Bounds(tris[i], l, h);
      prims[i] = {l.x, l.y, l.z, 0, h.x, h.y, h.z, unsigned(i)};
    }
    benchmark::DoNotOptimize(tBenchEmbree::Build(device, prims));
  }
  rtcReleaseDevice(device);
  state.counters["Mprims/s"] = benchmark::Counter(
      double(tris.size()) * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}

constexpr tU32 kPoints = 100000;

// Gives nanoflann access to the points through the member names it expects, without copying them.
struct Cloud {
  std::vector<tVector3> pts;
  size_t kdtree_get_point_count() const { return pts.size(); }
  float kdtree_get_pt(size_t i, size_t d) const {
    return d == 0 ? pts[i].x : d == 1 ? pts[i].y : pts[i].z;
  }
  // Returning false tells nanoflann to compute the bounding box itself from the points.
  template <class B>
  bool kdtree_get_bbox(B&) const {
    return false;
  }
};

const Cloud& Points() {
  static Cloud c;
  if (c.pts.empty()) {
    tRandom r(77);
    for (tU32 i = 0; i < kPoints; i++)
      c.pts.emplace_back(r.NextFloat(), r.NextFloat(), r.NextFloat());
  }
  return c;
}

// The tree is built once before the loop, so only queries are timed. Each point goes in as a box
// whose minimum and maximum coincide. The query generator has the same seed as in
// BM_LibraryNearest.
void BM_KdNearest(benchmark::State& state) {
  const Cloud& c = Points();
  tKdTree tree;
  tree.Reset(kPoints);
  for (tU32 i = 0; i < kPoints; i++) tree.SetPrimitive(i, c.pts[i], c.pts[i], 1.0f);
  tKdTreeGeneratorSimple::Generate(tree, 64, 8);
  tArray<tKdNeighbour> res;
  tRandom r(5);
  tU32 k = tU32(state.range(0));
  for (auto _ : state) {
    tree.FindNearest(res, k, tVector3(r.NextFloat(), r.NextFloat(), r.NextFloat()));
    benchmark::DoNotOptimize(res.data);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_LibraryNearest(benchmark::State& state) {
  const Cloud& c = Points();
  typedef nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<float, Cloud>, Cloud, 3>
      Index;
  // The index keeps a reference to the cloud instead of a copy, which is fine because Points
  // returns a static object. The 8 is nanoflann's maximum leaf size.
  Index index(3, c, nanoflann::KDTreeSingleIndexAdaptorParams(8));
  index.buildIndex();
  tRandom r(5);
  size_t k = size_t(state.range(0));
  // knnSearch writes up to k indices and squared distances through raw pointers, so both buffers
  // need k elements up front.
  std::vector<uint32_t> idx(k);
  std::vector<float> dist(k);
  for (auto _ : state) {
    float q[3] = {r.NextFloat(), r.NextFloat(), r.NextFloat()};
    benchmark::DoNotOptimize(index.knnSearch(q, k, idx.data(), dist.data()));
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Arguments: triangle count, input (0 generated torus mesh, 1 random triangles), for our build
// the minimum primitive count of a split (0 as the ray tracer's mesh trees, 8 as a leaf size
// like the library's), and last the threads (1, or 0 for one per core).
BENCHMARK(BM_KdSahBuild)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}, {0, 8}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// The thread argument has to stay last and the first two lists have to match those of our build,
// because Counterpart pairs runs by their names. Two of our runs, with minimum 0 and 8, share each
// library run.
BENCHMARK(BM_LibraryBvhBuild)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_KdNearest)->Arg(1)->Arg(8);
BENCHMARK(BM_LibraryNearest)->Arg(1)->Arg(8);

namespace {
// Keeps each run's rate so main can print ours against the library's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> rate;
  // Runs during the benchmarks and fills the map that main reads afterwards. Builds carry the
  // primitive rate, while the queries have the items_per_second that SetItemsProcessed produces.
  // The base call still prints the usual table.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      auto prims = r.counters.find("Mprims/s");
      auto items = r.counters.find("items_per_second");
      if (prims != r.counters.end())
        rate[r.benchmark_name()] = prims->second;
      else if (items != r.counters.end())
        rate[r.benchmark_name()] = items->second;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The library run measuring the same input as one of ours: the same triangles and threads.
std::string Counterpart(const std::string& name) {
  const std::string build = "BM_KdSahBuild", near = "BM_KdNearest";
  // rfind with position 0 is a prefix test. For /10000/0/8/1/real_time the two searches find the
  // slash before 1 and the one before 8; cutting out what lies between leaves
  // /10000/0/1/real_time, the library's name for that input.
  if (name.rfind(build, 0) == 0) {
    std::string args = name.substr(build.size());  // /count/input/minPrims/threads/real_time
    size_t threads = args.rfind('/', args.rfind('/') - 1);
    size_t minPrims = args.rfind('/', threads - 1);
    return "BM_LibraryBvhBuild" + args.substr(0, minPrims) + args.substr(threads);
  }
  if (name.rfind(near, 0) == 0) return "BM_LibraryNearest" + name.substr(near.size());
  return std::string();
}

// Our single-threaded run of the same build, for the speed-up of one on all cores.
std::string SingleThreaded(const std::string& name) {
  const std::string allCores = "/0/real_time";
  // The size test comes first because the subtraction is unsigned and would wrap for a short name.
  // Matching only at the end keeps an input or minimum of 0 from passing for the thread argument.
  if (name.rfind("BM_KdSahBuild", 0) != 0 || name.size() < allCores.size() ||
      name.compare(name.size() - allCores.size(), allCores.size(), allCores) != 0)
    return std::string();
  return name.substr(0, name.size() - allCores.size()) + "/1/real_time";
}
}  // namespace

int main(int argc, char** argv) {
  if (!tBenchInit(&argc, argv)) return tBenchRefusedExitCode;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\nours against the library (rate ratio, above 1 means we are faster):\n");
  for (auto& [name, ours] : reporter.rate) {
    std::string other = Counterpart(name);
    // A filtered run may lack its partner. Testing with count before using operator[] avoids
    // inserting an empty entry into the map being iterated and dividing by its zero rate.
    if (other.empty() || !reporter.rate.count(other)) continue;
    std::printf("  %-44s %12.4g vs %12.4g  ratio %.2f\n", name.c_str(), ours, reporter.rate[other],
                ours / reporter.rate[other]);
  }
  std::printf("\nour build on all cores (%u) against ours on one (rate ratio):\n",
              std::thread::hardware_concurrency());
  for (auto& [name, ours] : reporter.rate) {
    std::string single = SingleThreaded(name);
    if (single.empty() || !reporter.rate.count(single)) continue;
    std::printf("  %-44s speed-up %.2f\n", name.c_str(), ours / reporter.rate[single]);
  }
  return 0;
}
