// L-system speed: the rewrite and the tubes of a branching production of 10^5 F symbols with
// "Details" (4, 8) (4.5 million vertices), what a user editing rules waits for, beside a plain
// write of the same vertex and index bytes (goal: within 4x); then the whole exec, which adds
// the mesh's draw lists and its instance, on the headless device.
#include <benchmark/benchmark.h>

#include "bench/engine/bench_device.hpp"
#include "bench/support/bench_support.hpp"
#include "engine/material.hpp"
#include "modules/tinylsys3/tinylsys3ops.hpp"

namespace {

// Five iterations: 10^4 D, each ten F of a stem with five side branches.
const char* const kRules =
    "W;AAAAAAAAAA;\nA;BBBBBBBBBB;\nB;CCCCCCCCCC;\nC;DDDDDDDDDD;\n"
    "D;F[+F][-F]F/F[&F]F\\F[^F]F;";
constexpr tU32 kIterations = 5;
constexpr tU32 kDx = 4, kDy = 8;
const tF32 kRotationUnits[3] = {0.15f, 0.15f, 0.15f};
const tF32 kScaleDecayUV[4] = {1, 1, 1, 1};
const tF32 kAxiomParams[4] = {1, 1, 1, 1};

// Steps 3 to 8 of the exec on r: rules, rewrite, turtle, frames and tubes. Returns seconds of
// thread time per stage in out[0..2]: rewrite, turtle and frames, tubes.
void RewriteAndTubes(tLsys3OpResult& r, double out[3]) {
  const double t0 = tBenchThreadCpuSeconds();
  tString text;
  tLsys3StripRules(kRules, text);
  r.grammar.Load(text);
  tLsys3Symbol axiom('W');
  r.production.Clear();
  r.grammar.Rewrite(axiom, r.production, kIterations, 1);
  const double t1 = tBenchThreadCpuSeconds();
  r.turtle.angleUnits = tVector3(kRotationUnits[0], kRotationUnits[1], kRotationUnits[2]) * tPI;
  r.turtle.decay = kScaleDecayUV[1];
  r.turtle.Run(tLsys3TurtleState(), r.production, r.segments);
  ComputeSegmentFrames(r.segments);
  const double t2 = tBenchThreadCpuSeconds();
  r.mesh.Clear();
  r.sections.Clear();
  r.sections.Append(r.mesh.GetSection(&g_defaultMaterial, tMesh::kTriangles));
  r.BuildTubes(kScaleDecayUV, 0, false, kDx, kDy);
  const double t3 = tBenchThreadCpuSeconds();
  out[0] += t1 - t0;
  out[1] += t2 - t1;
  out[2] += t3 - t2;
}

// The same bytes written plainly: every vertex field and every index, into storage kept
// from the first iteration as the mesh keeps its own.
void PlainWrite(tArray<tMesh::Vertex>& v, tArray<tMesh::Primitive>& p, tU32 vertices,
                tU32 triangles) {
  v.Resize(vertices);
  p.Resize(triangles);
  tMesh::Vertex* out = v.Data();
  for (tU32 i = 0; i < vertices; i++, out++) {
    const tF32 f = tF32(i);
    out->position = tVector3(f, f, f);
    out->id = 1.0f;
    out->normal = tVector3(0, 1, 0);
    out->u = f;
    out->v = f;
    out->colour = tColor(255, 255, 255, 255);
    out->faceNormal = out->normal;
  }
  tMesh::Primitive* t = p.Data();
  for (tU32 i = 0; i < triangles; i++, t++) *t = tMesh::Primitive{{i, i + 1, i + 2}};
  benchmark::DoNotOptimize(v.Data());
  benchmark::DoNotOptimize(p.Data());
  benchmark::ClobberMemory();
}

void BM_RewriteAndTubesBesidePlainWrite(benchmark::State& state) {
  tLsys3OpResult r;
  tArray<tMesh::Vertex> plainVertices;
  tArray<tMesh::Primitive> plainTriangles;
  double stages[3] = {0, 0, 0}, plain = 0;
  for (auto _ : state) {
    RewriteAndTubes(r, stages);
    const tU32 triangles = r.sections[0]->primitives.count;
    const double t0 = tBenchThreadCpuSeconds();
    PlainWrite(plainVertices, plainTriangles, r.mesh.vertices.count, triangles);
    plain += tBenchThreadCpuSeconds() - t0;
  }
  tU32 moves = 0;
  for (const tLsys3Symbol& s : r.production) moves += s.character == 'F';
  const double n = double(state.iterations());
  const double total = stages[0] + stages[1] + stages[2];
  state.counters["F_symbols"] = moves;
  state.counters["vertices"] = r.mesh.vertices.count;
  state.counters["triangles"] = r.sections[0]->primitives.count;
  state.counters["rewrite_ms"] = stages[0] / n * 1e3;
  state.counters["turtle_ms"] = stages[1] / n * 1e3;
  state.counters["tubes_ms"] = stages[2] / n * 1e3;
  state.counters["total_ms"] = total / n * 1e3;
  state.counters["plain_write_ms"] = plain / n * 1e3;
  state.counters["x_plain_write"] = total / plain;
  state.counters["goal_x"] = 4;
}

// The whole exec as the operator runs it, on the headless device: the tubes plus the mesh's
// draw lists (FinishLoading, dynamic) and the instance with its ray-tracing tree (refused
// above 2^20 triangles, which costs only the count).
void BM_Exec(benchmark::State& state) {
  tBenchDevice(16, 16);
  tIOpResult* result = nullptr;
  double total = 0;
  for (auto _ : state) {
    const double t0 = tBenchThreadCpuSeconds();
    tMiscLSys3Op_Exec(&result, kRotationUnits, kScaleDecayUV, kAxiomParams, 0, 0, 0,
                      tPoint(kIterations, 1), tPoint(kDx, kDy), kRules, 0);
    total += tBenchThreadCpuSeconds() - t0;
  }
  state.counters["exec_ms"] = total / double(state.iterations()) * 1e3;
  state.counters["vertices"] = static_cast<tLsys3OpResult*>(result)->mesh.vertices.count;
  delete result;
}

BENCHMARK(BM_RewriteAndTubesBesidePlainWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Exec)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

TAVRIN_BENCHMARK_MAIN();
