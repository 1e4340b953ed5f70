// What making, freeing and querying objects costs against their plain C++ peers. Every object the
// engine makes passes the creation path and the live-object registry, so the peer is a plain
// polymorphic object made with new and freed with delete; a query for an interface is set against
// a plain copy of the reference it starts from.
#include <benchmark/benchmark.h>

#include "Platform/Core/Interfaces.h"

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

}  // namespace
}  // namespace Vesk
