// Core runtime figures: the quicksort against std::sort, and the counted allocator against
// plain malloc/free, on one and on eight threads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "bench/support/bench_support.hpp"
#include "system/core.hpp"

namespace {

// Runs two implementations on identical input, so the figures to compare are those within a pair.
// The sort benchmarks build fixed-seed data once, then refill a work vector with the clock paused
// before each timed sort. The allocation benchmarks step through the same cycle of block sizes and
// free each block at once, on one thread and on eight.
constexpr int kSortCount = 1000000;

std::vector<tU32> Keys() {
  std::vector<tU32> v(kSortCount);
  tRandom r(42);
  for (tU32& x : v) x = r.Next();
  return v;
}

// Pointers to records, ordered by the record's key: the shape of the operator sort.
struct Rec {
  tU32 key;
  tU32 pad[3];
};

void BM_QuickSortU32(benchmark::State& state) {
  const std::vector<tU32> keys = Keys();
  std::vector<tU32> work;
  for (auto _ : state) {
    state.PauseTiming();
    // The sort works in place, so without this copy later iterations would time input that is
    // already sorted.
    work = keys;
    state.ResumeTiming();
    tQuickSort(work.data(), tI32(work.size()), [](const tU32& a, const tU32& b) { return a > b; });
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_StdSortU32(benchmark::State& state) {
  const std::vector<tU32> keys = Keys();
  std::vector<tU32> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = keys;
    state.ResumeTiming();
    std::sort(work.begin(), work.end());
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortCount);
}

// The returned pointers refer into recs, so the caller must keep recs alive and unresized while
// using them. The shuffle walks down from the last slot and swaps slot i with one in 0 to i: at i
// = 2, a draw of 7 picks slot 7 % 3 = 1.
std::vector<Rec*> Pointers(std::vector<Rec>& recs) {
  tRandom r(7);
  recs.resize(kSortCount);
  for (Rec& x : recs) x.key = r.Next();
  std::vector<Rec*> p(kSortCount);
  for (int i = 0; i < kSortCount; i++) p[i] = &recs[i];
  // Shuffle so the pointer order says nothing about the key order.
  for (int i = kSortCount - 1; i > 0; i--) std::swap(p[i], p[r.Next() % tU32(i + 1)]);
  return p;
}

void BM_QuickSortPointers(benchmark::State& state) {
  std::vector<Rec> recs;
  const std::vector<Rec*> ptrs = Pointers(recs);
  std::vector<Rec*> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = ptrs;
    state.ResumeTiming();
    tQuickSort(work.data(), tI32(work.size()),
               [](Rec* const& a, Rec* const& b) { return a->key > b->key; });
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortCount);
}

void BM_StdSortPointers(benchmark::State& state) {
  std::vector<Rec> recs;
  const std::vector<Rec*> ptrs = Pointers(recs);
  std::vector<Rec*> work;
  for (auto _ : state) {
    state.PauseTiming();
    work = ptrs;
    state.ResumeTiming();
    std::sort(work.begin(), work.end(), [](Rec* a, Rec* b) { return a->key < b->key; });
    benchmark::DoNotOptimize(work.data());
  }
  state.SetItemsProcessed(state.iterations() * kSortCount);
}

// Sizes cycle through small blocks, as the system's objects are.
void BM_CountedNewDelete(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The mask keeps the addend in 0 to 127, so sizes run from 16 to 143 bytes and the 129th
    // iteration is back at 16. Each thread counts with its own i.
    char* p = new char[16 + (i++ & 127)];
    benchmark::DoNotOptimize(p);
    delete[] p;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlainMallocFree(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    void* p = malloc(16 + (i++ & 127));
    // Without this the compiler may drop the malloc and free pair altogether.
    benchmark::DoNotOptimize(p);
    free(p);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_QuickSortU32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortU32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuickSortPointers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdSortPointers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountedNewDelete)->Threads(1)->Threads(8);
BENCHMARK(BM_PlainMallocFree)->Threads(1)->Threads(8);

TAVRIN_BENCHMARK_MAIN()
