// Record pools against the general allocator: one record at a time, and a batch of records made and
// released together (the pattern of parser states and code elements).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "Utils/uclsRecordAllocationUtils.h"

namespace {

// Five fields, 32 bytes on a 64-bit target (8+8+8+4+4), the record size that both the pools and
// new/delete allocate here.
struct TRecord {
  TRecord* RecNext;
  void* RecData;
  int64_t RecValue;
  int32_t RecKind;
  int32_t RecFlags;
};

// A typical pool class: zero-filled records, nothing to finalise.
class TBenchAllocater : public Vesk::TRecordAllocater {
 public:
  explicit TBenchAllocater(Vesk::TRecordPoolLevel level)
      : TRecordAllocater(sizeof(TRecord), 65536, Vesk::alNativeSize, level) {}

 protected:
  // The zero fill matches the value-initialised new TRecord{} of the general-allocator cases, so
  // both sides do the same work per record.
  void InitRecord(void* Data) override { std::memset(Data, 0, sizeof(TRecord)); }
};

void BM_PoolNewRelease(benchmark::State& state) {
  // The pool level comes from the benchmark argument, so each pool case runs once for plGlobal,
  // plPage and plNoPool.
  TBenchAllocater pool(Vesk::TRecordPoolLevel(state.range(0)));
  // One New and Release before the timed loop, so any work done on a pool's first use is not
  // timed.
  pool.Release(pool.New());
  for (auto _ : state) {
    void* r = pool.New();
    benchmark::DoNotOptimize(r);
    pool.Release(r);
  }
}
BENCHMARK(BM_PoolNewRelease)->Arg(Vesk::plGlobal)->Arg(Vesk::plPage)->Arg(Vesk::plNoPool);

void BM_NewDelete(benchmark::State& state) {
  for (auto _ : state) {
    auto* r = new TRecord{};
    benchmark::DoNotOptimize(r);
    delete r;
  }
}
BENCHMARK(BM_NewDelete);

constexpr int Batch = 10000;

void BM_PoolBatch(benchmark::State& state) {
  TBenchAllocater pool(Vesk::TRecordPoolLevel(state.range(0)));
  // The vector is sized once, outside the loop, so only the pool calls are timed.
  std::vector<void*> records(Batch);
  for (auto _ : state) {
    for (int i = 0; i < Batch; ++i) records[i] = pool.New();
    // Makes the stored pointers count as written to memory, so the compiler cannot merge the
    // allocation and release loops.
    benchmark::ClobberMemory();
    for (int i = 0; i < Batch; ++i) pool.Release(records[i]);
  }
  state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_PoolBatch)->Arg(Vesk::plGlobal)->Arg(Vesk::plPage)->Arg(Vesk::plNoPool);

void BM_NewDeleteBatch(benchmark::State& state) {
  std::vector<TRecord*> records(Batch);
  for (auto _ : state) {
    for (int i = 0; i < Batch; ++i) records[i] = new TRecord{};
    benchmark::ClobberMemory();
    for (int i = 0; i < Batch; ++i) delete records[i];
  }
  state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_NewDeleteBatch);

void BM_StackPushPop(benchmark::State& state) {
  Vesk::TStackRecordAllocater stack(16, 16384, Vesk::alNativeSize);
  for (auto _ : state) {
    // Each result goes through DoNotOptimize, so none of the 10,000 pushes or pops can be dropped.
    for (int i = 0; i < Batch; ++i) benchmark::DoNotOptimize(stack.Push());
    for (int i = 0; i < Batch; ++i) benchmark::DoNotOptimize(stack.Pop());
  }
  state.SetItemsProcessed(state.iterations() * Batch);
}
BENCHMARK(BM_StackPushPop);

}  // namespace
