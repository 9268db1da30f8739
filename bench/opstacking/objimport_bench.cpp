// "ObjImport" on a generated OBJ of 10^6 triangles (positions, texture coordinates and
// normals; every other cell a quad, the rest two triangle lines) through the exec, beside
// tinyobjloader's LoadObj reading the same file; the goal is at least as fast. Then the bake
// of a ".xyz" terrain into the default 600 x 400 grid, with the share of its ranking pass
// (timed between its "Ranking grid locations" and "MinMaxScore:" log lines).
#include <benchmark/benchmark.h>
#include <tiny_obj_loader.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bench/support/bench_support.hpp"
#include "opstacking/meshops.hpp"
#include "system/log.hpp"

namespace {

constexpr tU32 kColumns = 1001, kRows = 501;  // 1000 x 500 cells: 10^6 triangles
constexpr double kGoalOverReference = 1.0;

std::string TempPath(const char* name) {
  static const std::string dir = [] {
    char pattern[] = "/tmp/bench_objimport_XXXXXX";
    return std::string(mkdtemp(pattern) ? pattern : "/tmp");
  }();
  return dir + "/" + name;
}

std::string WriteObj() {
  const std::string path = TempPath("million.obj");
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return path;
  for (tU32 r = 0; r < kRows; ++r)
    for (tU32 c = 0; c < kColumns; ++c) {
      const double x = c * 0.01, z = r * 0.01, y = 0.1 * std::sin(x * 3) * std::cos(z * 2);
      fprintf(f, "v %.6f %.6f %.6f\n", x, y, z);
      fprintf(f, "vt %.6f %.6f\n", double(c) / (kColumns - 1), double(r) / (kRows - 1));
      fprintf(f, "vn %.6f %.6f %.6f\n", -0.3 * std::cos(x * 3) * std::cos(z * 2), 1.0,
              0.2 * std::sin(x * 3) * std::sin(z * 2));
    }
  for (tU32 r = 0; r + 1 < kRows; ++r)
    for (tU32 c = 0; c + 1 < kColumns; ++c) {
      const tU32 a = r * kColumns + c + 1, b = a + 1, d = a + kColumns, e = d + 1;
      if ((r + c) & 1)
        fprintf(f, "f %u/%u/%u %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, d, d, d, e, e, e, b, b, b);
      else
        fprintf(f, "f %u/%u/%u %u/%u/%u %u/%u/%u\nf %u/%u/%u %u/%u/%u %u/%u/%u\n", a, a, a, d, d, d,
                e, e, e, a, a, a, e, e, e, b, b, b);
    }
  fclose(f);
  return path;
}

void BM_ObjImportMillionTriangles(benchmark::State& state) {
  const std::string path = WriteObj();
  tIOpResult* slot = nullptr;
  double execSeconds = 0, referenceSeconds = 0;
  size_t referenceTriangles = 0;
  for (auto _ : state) {
    const double t0 = tBenchThreadCpuSeconds();
    // Size 1000: a grid cell of the imported model is 1 x 1, far above the area threshold.
    tMeshObjImportOp_Exec(&slot, 1000, 10000000, 0, 600, 400, path.c_str(), 0);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    {
      tinyobj::attrib_t attrib;
      std::vector<tinyobj::shape_t> shapes;
      std::vector<tinyobj::material_t> materials;
      std::string warn, err;
      tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str());
      referenceTriangles = 0;
      for (const tinyobj::shape_t& s : shapes)
        referenceTriangles += s.mesh.num_face_vertices.size();
      benchmark::DoNotOptimize(attrib.vertices.data());
    }
    const double t2 = tBenchThreadCpuSeconds();
    execSeconds += t1 - t0;
    referenceSeconds += t2 - t1;
  }
  const double runs = double(state.iterations());
  state.counters["triangles"] = static_cast<tMeshOpResult*>(slot)->faces.count;
  state.counters["tinyobj_triangles"] = double(referenceTriangles);
  state.counters["exec_ms"] = execSeconds * 1e3 / runs;
  state.counters["tinyobj_ms"] = referenceSeconds * 1e3 / runs;
  state.counters["exec_over_tinyobj"] = execSeconds / referenceSeconds;
  state.counters["goal_at_most"] = kGoalOverReference;
  delete slot;
  unlink(path.c_str());
}
BENCHMARK(BM_ObjImportMillionTriangles)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// Ticks of the ranking's first and last log lines.
struct tRankingClock {
  tI64 start = 0, end = 0;
  static void Handler(const char* text, void* self) {
    tRankingClock& c = *static_cast<tRankingClock*>(self);
    if (!strcmp(text, "Ranking grid locations")) c.start = tBenchTicks();
    if (!strncmp(text, "MinMaxScore:", 12)) c.end = tBenchTicks();
  }
  static tI64 tBenchTicks() { return tI64(tBenchThreadCpuSeconds() * 1e9); }
};

void BM_ObjImportBakeDefaultGrid(benchmark::State& state) {
  // A terrain of 400 x 300 samples: rolling hills with flat valleys.
  const std::string path = TempPath("terrain.xyz");
  FILE* f = fopen(path.c_str(), "wb");
  for (int j = 0; j < 300; ++j)
    for (int i = 0; i < 400; ++i) {
      const double x = i * 0.5, z = j * 0.5;
      const double h = std::max(0.0, 20 * std::sin(x * 0.05) * std::cos(z * 0.07));
      fprintf(f, "%.4f %.4f %.4f\n", x, z, h);
    }
  fclose(f);
  tRankingClock clock;
  tSetLogHandler(&tRankingClock::Handler, &clock);
  tIOpResult* slot = nullptr;
  double bakeSeconds = 0, rankingSeconds = 0;
  for (auto _ : state) {
    const double t0 = tBenchThreadCpuSeconds();
    tMeshObjImportOp_Exec(&slot, 1, 10000000, 1, 600, 400, path.c_str(), 0);
    benchmark::ClobberMemory();
    bakeSeconds += tBenchThreadCpuSeconds() - t0;
    rankingSeconds += double(clock.end - clock.start) * 1e-9;
  }
  tSetLogHandler(nullptr, nullptr);
  const double runs = double(state.iterations());
  state.counters["triangles"] = static_cast<tMeshOpResult*>(slot)->faces.count;
  state.counters["bake_ms"] = bakeSeconds * 1e3 / runs;
  state.counters["ranking_ms"] = rankingSeconds * 1e3 / runs;
  state.counters["ranking_share"] = rankingSeconds / bakeSeconds;
  delete slot;
  unlink(path.c_str());
}
BENCHMARK(BM_ObjImportBakeDefaultGrid)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
