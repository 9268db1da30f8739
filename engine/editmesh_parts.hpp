#pragma once
// The edit mesh's passes over large arrays, split into parts that run side by side.

#include <atomic>
#include <thread>
#include <vector>

#include "system/types.hpp"

// tEditMesh::SetThreadLimit's value: 0 lets the passes use up to 8 threads.
extern std::atomic<tU32> g_editMeshThreadLimit;

// Runs body(begin, end) over consecutive parts of [0, n), one part per thread: the calling
// thread takes the first. Below minPart elements a part is not worth a thread, so small meshes
// run on the caller alone. Each part must write only what its own elements own.
constexpr tU32 kEditMeshMaxParts = 8;  // the passes are bound by memory beyond that

// As tForEditMeshParts, body(part, begin, end) with the part's index below kEditMeshMaxParts.
template <class F>
void tForEditMeshIndexedParts(tU32 n, tU32 minPart, const F& body) {
  tU32 threads = g_editMeshThreadLimit.load(std::memory_order_relaxed);
  if (!threads) threads = std::thread::hardware_concurrency();
  if (threads > kEditMeshMaxParts) threads = kEditMeshMaxParts;
  const tU32 parts = n / minPart < threads ? n / minPart : threads;
  if (parts <= 1) {
    body(tU32(0), tU32(0), n);
    return;
  }
  std::vector<std::thread> workers;
  workers.reserve(parts - 1);
  const tU64 step = (tU64(n) + parts - 1) / parts;
  for (tU32 p = 1; p < parts; ++p) {
    const tU32 b = tU32(step * p), e = tU32(step * (p + 1) < n ? step * (p + 1) : n);
    workers.emplace_back([&body, p, b, e] { body(p, b, e); });
  }
  body(tU32(0), tU32(0), tU32(step));
  for (std::thread& t : workers) t.join();
}

template <class F>
void tForEditMeshParts(tU32 n, tU32 minPart, const F& body) {
  tForEditMeshIndexedParts(n, minPart, [&body](tU32, tU32 b, tU32 e) { body(b, e); });
}
