// "Subdivide" with 3 passes of a 10,000-quad torus, what a user waits for after changing its
// smoothness (copy of the input, three levels with their edges, box and full normals), and the
// three levels alone, each beside OpenSubdiv refining the same mesh uniformly to level 3 with
// the positions interpolated (topology built from the faces, refined, positions pushed level by
// level). The torus is closed, so both schemes meet no boundary. The goal is within 2x of
// OpenSubdiv. Times are of this thread's processor, the exec's also elapsed.
#include <benchmark/benchmark.h>

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefinerFactory.h>

#include <vector>

#include "bench/support/bench_support.hpp"
#include "opstacking/meshops.hpp"

namespace {

constexpr double kGoalOverOpenSubdiv = 2.0;
constexpr tI32 kSegments = 100;  // 100 x 100 quads
constexpr tI32 kLevels = 3;

using namespace OpenSubdiv;

struct tOsdPoint {
  void Clear(void* = nullptr) { x = y = z = 0; }
  void AddWithWeight(const tOsdPoint& p, float w) {
    x += w * p.x;
    y += w * p.y;
    z += w * p.z;
  }
  float x, y, z;
};

// Refines the faces and positions of m to kLevels; returns the last level's vertex count.
size_t RefineWithOpenSubdiv(const tEditMesh& m, const std::vector<int>& vertsPerFace,
                            const std::vector<int>& indices, std::vector<tOsdPoint>& points) {
  using Factory = Far::TopologyRefinerFactory<Far::TopologyDescriptor>;
  Far::TopologyDescriptor d;
  d.numVertices = int(m.positions.count);
  d.numFaces = int(m.faces.count);
  d.numVertsPerFace = vertsPerFace.data();
  d.vertIndicesPerFace = indices.data();
  Sdc::Options options;
  options.SetVtxBoundaryInterpolation(Sdc::Options::VTX_BOUNDARY_EDGE_ONLY);
  Far::TopologyRefiner* refiner =
      Factory::Create(d, Factory::Options(Sdc::SCHEME_CATMARK, options));
  refiner->RefineUniform(Far::TopologyRefiner::UniformOptions(kLevels));
  points.resize(size_t(refiner->GetNumVerticesTotal()));
  for (tU32 i = 0; i < m.positions.count; ++i) {
    const tVector3& p = m.positions[i].position;
    points[i] = tOsdPoint{p.x, p.y, p.z};
  }
  Far::PrimvarRefiner primvar(*refiner);
  tOsdPoint* src = points.data();
  for (int level = 1; level <= kLevels; ++level) {
    tOsdPoint* dst = src + refiner->GetLevel(level - 1).GetNumVertices();
    primvar.Interpolate(level, src, dst);
    src = dst;
  }
  const size_t last = size_t(refiner->GetLevel(kLevels).GetNumVertices());
  delete refiner;
  return last;
}

void BM_SubdivideTorusThreePasses(benchmark::State& state) {
  tIOpResult* input = nullptr;
  tMeshTorusOp_Exec(&input, 1, 0.25f, 0, 1, tPoint(kSegments, kSegments), nullptr);
  const tEditMesh& torus = *static_cast<tMeshOpResult*>(input);
  std::vector<int> vertsPerFace, indices;
  for (const tEditMesh::Face& f : torus.faces) {
    vertsPerFace.push_back(f.cornerCount);
    for (tU32 k = 0; k < f.cornerCount; ++k) indices.push_back(int(f.positions[k]));
  }
  tIOpResult* slot = nullptr;
  tEditMesh first(torus), levels[2];
  std::vector<tOsdPoint> points;
  double execSeconds = 0, execWallSeconds = 0, passSeconds = 0, osdSeconds = 0;
  size_t osdVertices = 0;
  tF32 smoothness = 1;
  for (auto _ : state) {
    smoothness = smoothness == 1 ? 0.999f : 1;  // the value the user drags
    const auto wall = std::chrono::steady_clock::now();
    const double t0 = tBenchThreadCpuSeconds();
    tMeshSubdivideOp_Exec(&slot, smoothness, kLevels - 1, input);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    execWallSeconds += tBenchSecondsSince(wall);
    tEditMesh* source = &first;
    for (tI32 level = 0; level < kLevels; ++level) {
      tEditMesh& target = levels[level & 1];
      target.positions.Clear();
      target.normals.Clear();
      target.texCoords.Clear();
      target.wedges.Clear();
      target.faces.Clear();
      source->UpdateEdges();
      target.Subdivide(*source, smoothness);
      source = &target;
    }
    benchmark::ClobberMemory();
    const double t2 = tBenchThreadCpuSeconds();
    osdVertices = RefineWithOpenSubdiv(torus, vertsPerFace, indices, points);
    benchmark::DoNotOptimize(points.data());
    benchmark::ClobberMemory();
    const double t3 = tBenchThreadCpuSeconds();
    execSeconds += t1 - t0;
    passSeconds += t2 - t1;
    osdSeconds += t3 - t2;
  }
  const tEditMesh& out = *static_cast<tMeshOpResult*>(slot);
  const double runs = double(state.iterations());
  state.counters["input_quads"] = double(torus.faces.count);
  state.counters["quads"] = double(out.faces.count);
  state.counters["positions"] = double(levels[(kLevels - 1) & 1].positions.count);
  state.counters["osd_vertices"] = double(osdVertices);
  state.counters["exec_ms"] = execSeconds * 1e3 / runs;
  state.counters["passes_ms"] = passSeconds * 1e3 / runs;
  state.counters["osd_ms"] = osdSeconds * 1e3 / runs;
  state.counters["exec_over_osd"] = execSeconds / osdSeconds;
  // The edges and normals of a mesh this size run on several threads: the elapsed time counts
  // them all (on a busy machine it also counts the waits for a core).
  state.counters["exec_wall_ms"] = execWallSeconds * 1e3 / runs;
  state.counters["exec_wall_over_osd"] = execWallSeconds / osdSeconds;
  state.counters["passes_over_osd"] = passSeconds / osdSeconds;
  state.counters["goal_at_most"] = kGoalOverOpenSubdiv;
  delete slot;
  delete input;
}
BENCHMARK(BM_SubdivideTorusThreePasses)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
