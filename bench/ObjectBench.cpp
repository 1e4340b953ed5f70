// What making, freeing and querying objects costs against their plain C++ peers. Every object the
// engine makes passes the creation path and the live-object registry, so the peer is a plain
// polymorphic object made with new and freed with delete (for a reference-counted object, one with
// a virtual base and an atomic count); a query for an interface is set against a plain copy of the
// reference it starts from. The batch cases make a thousand objects before freeing them, as loading
// a program does, so the allocator cannot hand the same block back every time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "PeerRatio.h"
#include "Platform/Core/Interfaces.h"
#include "SmokeRun.h"

namespace Vesk {
namespace {

class TMinimal : public TObject {
  VESK_CLASS(TMinimal, TObject)
};

struct TPlainBase {
  virtual ~TPlainBase() = default;
};
struct TPlain final : TPlainBase {};

class IShape : public virtual IInterface {
  VESK_INTERFACE(IShape, "{2E0B6C51-7D1A-4C3B-9A0E-5F7D6E1B2C30}")
  virtual int Corners() = 0;
};
class INamed : public virtual IInterface {
  VESK_INTERFACE(INamed, "{2E0B6C51-7D1A-4C3B-9A0E-5F7D6E1B2C31}")
  virtual int NameLength() = 0;
};

class IAbsent : public virtual IInterface {
  VESK_INTERFACE(IAbsent, "{2E0B6C51-7D1A-4C3B-9A0E-5F7D6E1B2C32}")
};

class TSquare : public TInterfacedObject, public IShape, public INamed {
  VESK_CLASS(TSquare, TInterfacedObject)
  int Corners() override { return 4; }
  int NameLength() override { return 6; }
};

void BM_TObjectNewDelete(benchmark::State& State) {
  for (auto _ : State) {
    auto o = New<TMinimal>();
    benchmark::DoNotOptimize(o.get());
  }
}
BENCHMARK(BM_TObjectNewDelete)->Threads(1)->Threads(4)->UseRealTime();

void BM_PlainNewDelete(benchmark::State& State) {
  for (auto _ : State) {
    TPlainBase* o = new TPlain();
    benchmark::DoNotOptimize(o);
    delete o;
  }
}
BENCHMARK(BM_PlainNewDelete)->Threads(1)->Threads(4)->UseRealTime();

// Threads started afresh for every round, as a program's worker threads come and go: each makes and
// frees its objects one at a time, and the round is set against the same round of plain objects made
// right after it. A fresh thread takes over what earlier threads left (their registry tallies and their
// pool's blocks), so whatever those threads shared lands on the new ones; a benchmark whose threads live
// across rounds keeps its first layout and does not show it. A round's time is the processor time its
// threads took, per object: on a loaded machine a thread that waits for a processor costs nothing, while
// one that waits for a cache line another thread took away still counts. "ratio" is the best round of
// TObjects over the best round of plain objects.
constexpr int cObjectsPerThread = 200000;

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <class Make>
double RoundSeconds(int threads, Make make) {
  std::atomic<int> ready{0};
  std::atomic<bool> go{false};
  std::atomic<int64_t> nanoseconds{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t)
    pool.emplace_back([&] {
      ready.fetch_add(1);
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      const double start = ThreadSeconds();
      for (int i = 0; i < cObjectsPerThread; ++i) make();
      nanoseconds.fetch_add(int64_t((ThreadSeconds() - start) * 1e9));
    });
  while (ready.load() < threads) std::this_thread::yield();
  go.store(true, std::memory_order_release);
  for (std::thread& t : pool) t.join();
  return double(nanoseconds.load()) * 1e-9 / threads;
}

void BM_TObjectFreshThreads(benchmark::State& State) {
  const int threads = static_cast<int>(State.range(0));
  double best = 1e9, bestPlain = 1e9;
  for (auto _ : State) {
    const double s = RoundSeconds(threads, [] {
      auto o = New<TMinimal>();
      benchmark::DoNotOptimize(o.get());
    });
    const double plain = RoundSeconds(threads, [] {
      TPlainBase* o = new TPlain();
      benchmark::DoNotOptimize(o);
      delete o;
    });
    State.SetIterationTime(s);
    best = std::min(best, s);
    bestPlain = std::min(bestPlain, plain);
  }
  State.counters["ns/object"] = best * 1e9 / cObjectsPerThread;
  State.counters["plain ns/object"] = bestPlain * 1e9 / cObjectsPerThread;
  State.counters["ratio"] = best / bestPlain;
}
BENCHMARK(BM_TObjectFreshThreads)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->UseManualTime()
    ->Iterations(Bench::FixedIterations(20));

class TCounted : public TInterfacedObject {
  VESK_CLASS(TCounted, TInterfacedObject)
};

struct TPlainInterface {
  virtual void AddRef() = 0;
  virtual void Release() = 0;

 protected:
  virtual ~TPlainInterface() = default;
};
struct TPlainCounted final : virtual TPlainInterface {
  std::atomic<int> Count{1};
  void AddRef() override { Count.fetch_add(1, std::memory_order_relaxed); }
  void Release() override {
    if (Count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
};

void BM_InterfacedNewRelease(benchmark::State& State) {
  for (auto _ : State) {
    TComPtr<IInterface> o = MakeInterfaced<TCounted, IInterface>();
    benchmark::DoNotOptimize(o.Get());
  }
}
BENCHMARK(BM_InterfacedNewRelease)->Threads(1)->Threads(4)->UseRealTime();

void BM_PlainCountedNewRelease(benchmark::State& State) {
  for (auto _ : State) {
    TPlainInterface* o = new TPlainCounted();
    benchmark::DoNotOptimize(o);
    o->Release();
  }
}
BENCHMARK(BM_PlainCountedNewRelease)->Threads(1)->Threads(4)->UseRealTime();

constexpr int BatchSize = 1000;

void BM_TObjectBatch(benchmark::State& State) {
  std::vector<std::unique_ptr<TMinimal>> batch(BatchSize);
  for (auto _ : State) {
    for (auto& o : batch) o = New<TMinimal>();
    benchmark::DoNotOptimize(batch.data());
    for (auto& o : batch) o.reset();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * BatchSize);
}
BENCHMARK(BM_TObjectBatch);

void BM_PlainBatch(benchmark::State& State) {
  std::vector<std::unique_ptr<TPlainBase>> batch(BatchSize);
  for (auto _ : State) {
    for (auto& o : batch) o.reset(new TPlain());
    benchmark::DoNotOptimize(batch.data());
    for (auto& o : batch) o.reset();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * BatchSize);
}
BENCHMARK(BM_PlainBatch);

void BM_InterfacedBatch(benchmark::State& State) {
  std::vector<TComPtr<IInterface>> batch(BatchSize);
  for (auto _ : State) {
    for (auto& o : batch) o = MakeInterfaced<TCounted, IInterface>();
    benchmark::DoNotOptimize(batch.data());
    for (auto& o : batch) o = nullptr;
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * BatchSize);
}
BENCHMARK(BM_InterfacedBatch);

void BM_PlainCountedBatch(benchmark::State& State) {
  std::vector<TPlainInterface*> batch(BatchSize);
  for (auto _ : State) {
    for (auto& o : batch) o = new TPlainCounted();
    benchmark::DoNotOptimize(batch.data());
    for (auto& o : batch) o->Release();
  }
  State.SetItemsProcessed(int64_t(State.iterations()) * BatchSize);
}
BENCHMARK(BM_PlainCountedBatch);

TComPtr<IShape> MakeSquare() { return MakeInterfaced<TSquare, IShape>(); }

void BM_Supports(benchmark::State& State) {
  TComPtr<IShape> shape = MakeSquare();
  for (auto _ : State) {
    TComPtr<INamed> named = Supports<INamed>(shape);
    benchmark::DoNotOptimize(named.Get());
  }
}
BENCHMARK(BM_Supports);

void BM_SupportsMissing(benchmark::State& State) {
  TComPtr<IShape> shape = MakeSquare();
  for (auto _ : State) {
    TComPtr<IAbsent> absent = Supports<IAbsent>(shape);
    benchmark::DoNotOptimize(absent.Get());
  }
}
BENCHMARK(BM_SupportsMissing);

void BM_ComPtrCopy(benchmark::State& State) {
  TComPtr<IShape> shape = MakeSquare();
  for (auto _ : State) {
    TComPtr<IShape> copy = shape;
    benchmark::DoNotOptimize(copy.Get());
  }
}
BENCHMARK(BM_ComPtrCopy);

// The receiver check of a member call: an object two classes below the class the member is bound to
// (a memory stream handed to a member of TStream), asked of the registry and of a check that remembers
// the class that passed last. The peer is a dynamic_cast of a plain object, which walks its type the
// same way but cannot tell a freed pointer.
class TMiddle : public TMinimal {
  VESK_CLASS(TMiddle, TMinimal)
};
class TLeaf : public TMiddle {
  VESK_CLASS(TLeaf, TMiddle)
};
struct TPlainMiddle : TPlainBase {};
struct TPlainLeaf final : TPlainMiddle {};

void BM_LiveObjectOf(benchmark::State& State) {
  auto Leaf = New<TLeaf>();
  const void* P = Leaf.get();
  for (auto _ : State) {
    benchmark::DoNotOptimize(P);
    benchmark::DoNotOptimize(TObject::IsLiveObjectOf(P, TMinimal::StaticClass()));
  }
}
BENCHMARK(BM_LiveObjectOf);

void BM_LiveObjectCheck(benchmark::State& State) {
  auto Leaf = New<TLeaf>();
  const void* P = Leaf.get();
  TLiveObjectCheck Check;
  for (auto _ : State) {
    benchmark::DoNotOptimize(P);
    benchmark::DoNotOptimize(Check.Passes(P, TMinimal::StaticClass()));
  }
}
BENCHMARK(BM_LiveObjectCheck);

void BM_PlainDynamicCast(benchmark::State& State) {
  auto Leaf = std::make_unique<TPlainLeaf>();
  TPlainBase* P = Leaf.get();
  for (auto _ : State) {
    benchmark::DoNotOptimize(P);
    benchmark::DoNotOptimize(dynamic_cast<TPlainMiddle*>(P));
  }
}
BENCHMARK(BM_PlainDynamicCast);

// A method call through a reference that a script holds: the receiver read from where the script keeps
// it, checked as a member call checks it, then called. Ours keeps the serial beside the pointer and
// reads it through TObjectReference (the freed-object check); the peer is the same call through a bare
// pointer with the registry check alone, as receivers were checked before serials. Both in one round
// each, side by side (PeerRatio.h).
class TCounter : public TMiddle {
  VESK_CLASS(TCounter, TMiddle)
  [[gnu::noinline]] virtual int32_t Count() const noexcept { return FCount; }
  int32_t FCount = 3;
};

void BM_MethodCallThroughReference(benchmark::State& State) {
  constexpr int cCalls = 1000;
  auto Object = New<TCounter>();
  TObjectReference Held = Object.get();
  TObject* Bare = Object.get();
  TLiveObjectCheck Check, PeerCheck;
  int64_t Sum = 0;
  auto Call = [&](TObject* O, TLiveObjectCheck& C) {
    if (C.Passes(O, TMinimal::StaticClass())) Sum += static_cast<TCounter*>(O)->Count();
  };
  Bench::RunAgainstPeer(
      State, cCalls,
      [&] {
        for (int K = 0; K < cCalls; ++K) {
          benchmark::DoNotOptimize(Held);
          Call(Held.Get(), Check);
        }
      },
      [&] {
        for (int K = 0; K < cCalls; ++K) {
          benchmark::DoNotOptimize(Bare);
          Call(Bare, PeerCheck);
        }
      });
  if (Sum != int64_t(State.iterations()) * cCalls * 3 * 2) State.SkipWithError("a call did not pass its check");
}
BENCHMARK(BM_MethodCallThroughReference)->UseManualTime();

}  // namespace
}  // namespace Vesk
