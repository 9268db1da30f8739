// Edit-mesh edges and normals on a 10^6-triangle height field, side by side with OpenMesh on
// the same triangles: our edge list against building its half-edge mesh, and our smoothed
// corner normals against its update_normals. Prints triangles per second and the ratios. Also
// the GPU mesh's BuildFromEditMesh of the same triangles. The normal passes may use several
// threads, so their rates are taken over elapsed time (on a busy machine they gain less).

#include <benchmark/benchmark.h>

#include <OpenMesh/Core/Mesh/TriMesh_ArrayKernelT.hh>
#include <cmath>
#include <cstdio>
#include <vector>

#include "bench/engine/bench_rates.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/editmesh.hpp"
#include "engine/mesh.hpp"

namespace {

typedef OpenMesh::TriMesh_ArrayKernelT<> tLibraryMesh;

const tU32 kColumns = 1000, kRows = 500;  // quads: 2 x 1000 x 500 = 10^6 triangles

// The rolling height field's grid points and triangles, shared by both meshes.
struct Field {
  std::vector<tVector3> points;
  std::vector<tU32> triangles;  // three point indices each, clockwise seen from above
  Field() {
    for (tU32 r = 0; r <= kRows; ++r)
      for (tU32 c = 0; c <= kColumns; ++c)
        points.push_back(tVector3(float(c) * 0.01f,
                                  0.05f * std::sin(float(c) * 0.07f) * std::cos(float(r) * 0.05f),
                                  float(r) * 0.01f));
    for (tU32 r = 0; r < kRows; ++r)
      for (tU32 c = 0; c < kColumns; ++c) {
        const tU32 a = r * (kColumns + 1) + c, b = a + 1, d = a + kColumns + 1, e = d + 1;
        for (tU32 i : {a, d, e, a, e, b}) triangles.push_back(i);
      }
  }
  tU32 TriangleCount() const { return tU32(triangles.size() / 3); }
};

const Field& TheField() {
  static const Field field;
  return field;
}

// One wedge per grid point, as the mesh operators build them.
const tEditMesh& TheEditMesh() {
  static const tEditMesh mesh = [] {
    const Field& f = TheField();
    tEditMesh m;
    m.Reserve(tU32(f.points.size()), f.TriangleCount());
    for (const tVector3& p : f.points)
      m.AddVertex(p, tVector3(0, 1, 0), tVector2(p.x, p.z), tColor());
    for (size_t i = 0; i < f.triangles.size(); i += 3)
      m.AddTriangle(f.triangles[i], f.triangles[i + 1], f.triangles[i + 2], nullptr);
    return m;
  }();
  return mesh;
}

void BuildLibraryMesh(tLibraryMesh& mesh) {
  const Field& f = TheField();
  std::vector<tLibraryMesh::VertexHandle> v;
  v.reserve(f.points.size());
  for (const tVector3& p : f.points)
    v.push_back(mesh.add_vertex(tLibraryMesh::Point(p.x, p.y, p.z)));
  for (size_t i = 0; i < f.triangles.size(); i += 3)
    mesh.add_face(v[f.triangles[i]], v[f.triangles[i + 1]], v[f.triangles[i + 2]]);
}

void SetTriangleRate(benchmark::State& state) {
  state.SetItemsProcessed(int64_t(state.iterations()) * TheField().TriangleCount());
}

void BM_EditMeshUpdateEdges(benchmark::State& state) {
  tEditMesh m = TheEditMesh();
  for (auto _ : state) {
    m.UpdateEdges();
    benchmark::DoNotOptimize(m.edges.Data());
  }
  SetTriangleRate(state);
}

void BM_LibraryHalfEdgeBuild(benchmark::State& state) {
  TheField();
  for (auto _ : state) {
    tLibraryMesh* mesh = new tLibraryMesh();
    BuildLibraryMesh(*mesh);
    benchmark::DoNotOptimize(mesh->n_halfedges());
    state.PauseTiming();  // its teardown is not part of building
    delete mesh;
    state.ResumeTiming();
  }
  SetTriangleRate(state);
}

void BM_EditMeshUpdateNormals(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    tEditMesh m = TheEditMesh();  // every run starts from one wedge per position
    state.ResumeTiming();
    m.UpdateNormals(true);
    benchmark::DoNotOptimize(m.normals.Data());
    state.PauseTiming();
    m.Clear();
    state.ResumeTiming();
  }
  SetTriangleRate(state);
}

// What a deformer's normal update finds: the faces of the last update, their positions moved.
// The edges and arrays of the last update are there to be kept, as OpenMesh keeps its
// connectivity between its update_normals.
// The argument: the thread limit (0: the machine's).
void BM_EditMeshUpdateNormalsKept(benchmark::State& state) {
  tEditMesh::SetThreadLimit(tU32(state.range(0)));
  tEditMesh m = TheEditMesh();
  m.UpdateNormals(true);
  tF32 lift = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lift += 1e-3f;
    for (tEditMesh::Position& p : m.positions) p.position.y += lift;
    state.ResumeTiming();
    m.UpdateNormals(true);
    benchmark::DoNotOptimize(m.normals.Data());
  }
  tEditMesh::SetThreadLimit(0);
  SetTriangleRate(state);
}

void BM_LibraryUpdateNormals(benchmark::State& state) {
  tLibraryMesh mesh;
  mesh.request_face_normals();
  mesh.request_vertex_normals();
  BuildLibraryMesh(mesh);
  for (auto _ : state) {
    mesh.update_normals();
    benchmark::DoNotOptimize(mesh.vertex_normals());
  }
  SetTriangleRate(state);
}

// The same work as our UpdateNormals from the same start: connectivity from the triangles,
// then the normals.
void BM_LibraryBuildAndUpdateNormals(benchmark::State& state) {
  TheField();
  for (auto _ : state) {
    tLibraryMesh* mesh = new tLibraryMesh();
    mesh->request_face_normals();
    mesh->request_vertex_normals();
    BuildLibraryMesh(*mesh);
    mesh->update_normals();
    benchmark::DoNotOptimize(mesh->vertex_normals());
    state.PauseTiming();
    delete mesh;
    state.ResumeTiming();
  }
  SetTriangleRate(state);
}

void BM_EditMeshFaceNormalsOnly(benchmark::State& state) {
  tEditMesh m = TheEditMesh();
  for (auto _ : state) {
    m.UpdateNormals(false);
    benchmark::DoNotOptimize(m.faces.Data());
  }
  SetTriangleRate(state);
}

void BM_LibraryFaceNormalsOnly(benchmark::State& state) {
  tLibraryMesh mesh;
  mesh.request_face_normals();
  BuildLibraryMesh(mesh);
  for (auto _ : state) {
    mesh.update_face_normals();
    benchmark::DoNotOptimize(mesh.normal(*mesh.faces_begin()));
  }
  SetTriangleRate(state);
}

// The drawable form of the smoothed mesh: one vertex per triangle corner with its identifier.
void BM_MeshBuildFromEditMesh(benchmark::State& state) {
  tEditMesh m = TheEditMesh();
  m.UpdateNormals(true);
  tMesh mesh;
  for (auto _ : state) {
    mesh.BuildFromEditMesh(m);
    benchmark::DoNotOptimize(mesh.vertices.Data());
  }
  state.counters["vertices"] = mesh.vertices.count;
  SetTriangleRate(state);
}

BENCHMARK(BM_EditMeshUpdateEdges)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryHalfEdgeBuild)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EditMeshUpdateNormals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditMeshUpdateNormalsKept)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_LibraryUpdateNormals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryBuildAndUpdateNormals)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EditMeshFaceNormalsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibraryFaceNormalsOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MeshBuildFromEditMesh)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  tBenchRateReporter reporter;
  if (!reporter.RunAll(&argc, argv)) return tBenchRefusedExitCode;
  static const char* const kPairs[][2] = {
      {"BM_EditMeshUpdateEdges", "BM_LibraryHalfEdgeBuild"},
      {"BM_EditMeshUpdateNormalsKept/0/real_time", "BM_LibraryUpdateNormals/real_time"},
      {"BM_EditMeshUpdateNormalsKept/1/real_time", "BM_LibraryUpdateNormals/real_time"},
      {"BM_EditMeshUpdateNormals/real_time", "BM_LibraryBuildAndUpdateNormals/real_time"},
      {"BM_EditMeshFaceNormalsOnly/real_time", "BM_LibraryFaceNormalsOnly/real_time"},
  };
  std::printf(
      "\n%u triangles; ours against OpenMesh (triangles/s, above 1 means we are "
      "faster; goal: at least 1, kept normals against update_normals at least 0.5):\n",
      unsigned(TheField().TriangleCount()));
  for (const auto& pair : kPairs) reporter.PrintRatio(pair[0], pair[1]);
  return 0;
}
