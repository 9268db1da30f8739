// The "Transform" exec on a mesh of about 10^6 positions while a user drags its rotation
// handle: what each frame waits for (copy of the input, the position and normal passes, face
// normals, box), and its position pass alone, each beside Eigen multiplying the same
// positions by the same matrix; the goal is within 3x of Eigen. Times are of this thread's
// processor, the exec's also elapsed.
#include <benchmark/benchmark.h>

#include <Eigen/Geometry>

#include "bench/support/bench_support.hpp"
#include "math/matrix.hpp"
#include "math/quat.hpp"
#include "opstacking/meshops.hpp"

namespace {

constexpr double kGoalOverEigen = 3.0;
constexpr tU32 kSide = 999;  // (kSide + 1)^2 = 10^6 positions

void BM_TransformDraggingRotation(benchmark::State& state) {
  tIOpResult* input = nullptr;
  tMeshOpResult& mesh = *tMeshOpResult::GetOrCreate(&input);
  mesh.AddGrid(kSide, kSide, tVector2(10, 10), nullptr);  // normals and face normals set
  mesh.UpdateBoundingBox();
  const tU32 n = mesh.positions.count;
  Eigen::Matrix3Xf points(3, n), moved(3, n);
  for (tU32 i = 0; i < n; ++i) {
    const tVector3& p = mesh.positions[i].position;
    points.col(i) = Eigen::Vector3f(p.x, p.y, p.z);
  }
  tIOpResult* slot = nullptr;
  tEditMesh work = mesh;
  const tVector3 translate(1, 2, 3), scale(1.5f, 1, 0.5f);
  tVector3 rotate(0.1f, 0, 0);
  double execSeconds = 0, execWallSeconds = 0, passSeconds = 0, eigenSeconds = 0;
  for (auto _ : state) {
    rotate.y += 1e-3f;
    const auto wall = std::chrono::steady_clock::now();
    const double t0 = tBenchThreadCpuSeconds();
    tMeshTransformOp_Exec(&slot, &translate.x, &rotate.x, &scale.x, 0, 0, input);
    benchmark::ClobberMemory();
    const double t1 = tBenchThreadCpuSeconds();
    execWallSeconds += tBenchSecondsSince(wall);
    TransformPositions(work, translate, rotate, scale, 0, 0);
    benchmark::ClobberMemory();
    const double t2 = tBenchThreadCpuSeconds();
    // The same matrix, columns as points: M^T p for the row-vector p x M.
    tMatrix4x4 m;
    m.Transformation(translate, tQuat(rotate * 6.2831855f), scale, 0);
    Eigen::Matrix3f linear;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) linear(r, c) = m.m[c * 4 + r];
    const Eigen::Vector3f t(m.m[12], m.m[13], m.m[14]);
    moved.noalias() = linear * points;
    moved.colwise() += t;
    benchmark::DoNotOptimize(moved.data());
    benchmark::ClobberMemory();
    const double t3 = tBenchThreadCpuSeconds();
    execSeconds += t1 - t0;
    passSeconds += t2 - t1;
    eigenSeconds += t3 - t2;
  }
  const double frames = double(state.iterations());
  state.counters["positions"] = n;
  state.counters["exec_ms"] = execSeconds * 1e3 / frames;
  state.counters["pass_ms"] = passSeconds * 1e3 / frames;
  state.counters["eigen_ms"] = eigenSeconds * 1e3 / frames;
  state.counters["exec_over_eigen"] = execSeconds / eigenSeconds;
  // The exec's copy and face normals run on several threads for a mesh this size: its elapsed
  // time counts them all (on a busy machine it also counts the waits for a core).
  state.counters["exec_wall_ms"] = execWallSeconds * 1e3 / frames;
  state.counters["exec_wall_over_eigen"] = execWallSeconds / eigenSeconds;
  state.counters["pass_over_eigen"] = passSeconds / eigenSeconds;
  state.counters["goal_at_most"] = kGoalOverEigen;
  delete slot;
  delete input;
}
BENCHMARK(BM_TransformDraggingRotation)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
