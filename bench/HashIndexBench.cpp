// The hash index against std::unordered_map: lookups that hit and that miss among 10^6 keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "PeerRatio.h"
#include "Platform/Core/Strings.h"
#include "Utils/uclsHashUtils.h"

namespace {

constexpr int KeyCount = 1000000;

// Multiplies the key by a 64-bit constant and keeps the high 32 bits, which every key bit has
// reached; keys 0, 2, 4 that differ only in low bits still spread over the whole range.
uint32_t Mix(int64_t k) { return uint32_t((uint64_t(k) * 0x9E3779B97F4A7C15ull) >> 32); }

// The record the index stores for each key.
struct TIntRecord {
  int64_t RecKey;
  int64_t RecValue;
};

// Supplies TAbstractHashIndex with its record size, key comparison, the two hashes and the setup
// of new records; Get and Put reach the base only through Find.
class TIntIndex : public Vesk::TAbstractHashIndex {
 public:
  // Find with false makes nothing; when it answers true, data points at the stored record.
  TIntRecord* Get(int64_t key) {
    void* data;
    return Find(&key, data, false) ? static_cast<TIntRecord*>(data) : nullptr;
  }
  // The code relies on Find with true leaving data at a record, found or just made by
  // InitializeData, so a repeated key overwrites its value.
  void Put(int64_t key, int64_t value) {
    void* data;
    Find(&key, data, true);
    static_cast<TIntRecord*>(data)->RecValue = value;
  }

 protected:
  // Tells the base how many bytes each record takes.
  void InitializeParams(Vesk::TAbstractHashIndexParamsRecord& P) override { P.RecDataRecordSize = sizeof(TIntRecord); }
  // Parameter is the probe key (an int64_t) and Data is a stored record; the third argument is not
  // used.
  bool Compare(const void* Parameter, const void* Data, uint32_t) override {
    return static_cast<const TIntRecord*>(Data)->RecKey == *static_cast<const int64_t*>(Parameter);
  }
  // This hash of a stored record and the hash of a probe key below must agree for equal keys, or a
  // stored key would never be found.
  uint32_t DetermineHashValue(const void* Data) override { return Mix(static_cast<const TIntRecord*>(Data)->RecKey); }
  uint32_t DetermineParameterHashValue(const void* Parameter) override { return Mix(*static_cast<const int64_t*>(Parameter)); }
  // A new record starts with the probe key and value 0, and Put then sets the value.
  void InitializeData(void* Data, const void* Parameter, uint32_t) override {
    *static_cast<TIntRecord*>(Data) = TIntRecord{*static_cast<const int64_t*>(Parameter), 0};
  }
};

// Keys 0, 2, 4, ...: odd numbers miss. Probed in a shuffled order.
std::vector<int64_t> ProbeKeys(int count, bool hit) {
  // For count 3, hits are {0, 2, 4} and misses {1, 3, 5}; the fixed seed gives the same shuffled
  // order in every run.
  std::vector<int64_t> keys(count);
  for (int i = 0; i < count; ++i) keys[i] = int64_t(i) * 2 + (hit ? 0 : 1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(1));
  return keys;
}

// One index per size, built on first request and kept for the run, so the hit and miss cases of a
// size share one build that neither case times.
TIntIndex& Index(int count) {
  static std::unordered_map<int, TIntIndex*> indexes;
  // A reference to the map slot, so assigning to it stores the new index.
  TIntIndex*& index = indexes[count];
  if (index == nullptr) {
    index = Vesk::New<TIntIndex>().release();
    for (int i = 0; i < count; ++i) index->Put(int64_t(i) * 2, i);
  }
  return *index;
}

// The same cache for the std::unordered_map peer, filled with the same keys and values.
std::unordered_map<int64_t, int64_t>& Map(int count) {
  static std::unordered_map<int, std::unordered_map<int64_t, int64_t>*> maps;
  auto*& map = maps[count];
  if (map == nullptr) {
    map = new std::unordered_map<int64_t, int64_t>;
    for (int i = 0; i < count; ++i) (*map)[int64_t(i) * 2] = i;
  }
  return *map;
}

// 10^6 keys, the size asked of the index; 10^4 keys show the cost when everything is in cache.
void BM_HashIndexFind(benchmark::State& state) {
  TIntIndex& index = Index(int(state.range(0)));
  std::vector<int64_t> keys = ProbeKeys(int(state.range(0)), state.range(1) != 0);
  std::size_t i = 0;
  // Walks the shuffled keys and starts over after the last one, so each key is probed once per
  // pass.
  for (auto _ : state) {
    benchmark::DoNotOptimize(index.Get(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_HashIndexFind)->ArgNames({"keys", "hit"})->Args({KeyCount, 1})->Args({KeyCount, 0})->Args({10000, 1})->Args({10000, 0});

void BM_UnorderedMapFind(benchmark::State& state) {
  auto& map = Map(int(state.range(0)));
  std::vector<int64_t> keys = ProbeKeys(int(state.range(0)), state.range(1) != 0);
  std::size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(keys[i]);
    benchmark::DoNotOptimize(it == map.end() ? nullptr : &it->second);
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapFind)->ArgNames({"keys", "hit"})->Args({KeyCount, 1})->Args({KeyCount, 0})->Args({10000, 1})->Args({10000, 0});

// A new index each round, so its growth from empty and its destruction at the end of the round are
// both timed.
void BM_HashIndexBuild(benchmark::State& state) {
  for (auto _ : state) {
    TIntIndex index;
    for (int i = 0; i < KeyCount; ++i) index.Put(int64_t(i) * 2, i);
    benchmark::DoNotOptimize(index.Count());
  }
  // Items are insertions: 10^6 per round.
  state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_HashIndexBuild)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapBuild(benchmark::State& state) {
  for (auto _ : state) {
    std::unordered_map<int64_t, int64_t> map;
    for (int i = 0; i < KeyCount; ++i) map[int64_t(i) * 2] = i;
    benchmark::DoNotOptimize(map.size());
  }
  state.SetItemsProcessed(state.iterations() * KeyCount);
}
BENCHMARK(BM_UnorderedMapBuild)->Unit(benchmark::kMillisecond);

// The build against std::unordered_map in one run: "ratio" is the index's best round over the map's.
void BM_HashIndexBuildAgainstUnorderedMap(benchmark::State& state) {
  // Both builds, the same as in BM_HashIndexBuild and BM_UnorderedMapBuild, go to RunAgainstPeer
  // with KeyCount as the item count.
  Vesk::Bench::RunAgainstPeer(
      state, KeyCount,
      [] {
        TIntIndex index;
        for (int i = 0; i < KeyCount; ++i) index.Put(int64_t(i) * 2, i);
        benchmark::DoNotOptimize(index.Count());
      },
      [] {
        std::unordered_map<int64_t, int64_t> map;
        for (int i = 0; i < KeyCount; ++i) map[int64_t(i) * 2] = i;
        benchmark::DoNotOptimize(map.size());
      });
}
BENCHMARK(BM_HashIndexBuildAgainstUnorderedMap)->UseManualTime()->Unit(benchmark::kMillisecond);

// Identifier-like string keys through the addressing hash, as the string-keyed registers use it.
struct TStringRecord {
  // The only field, which the index keeps in each of its records.
  Vesk::UnicodeString RecKey;
};

class TStringIndex : public Vesk::TAbstractHashIndex {
 public:
  // Gives the base a finalizer made for TStringRecord, which TIntIndex does without; these records
  // hold a UnicodeString.
  TStringIndex() : TAbstractHashIndex(Vesk::TRecordFinalizer::Destroying<TStringRecord>()) {}
  bool Has(const Vesk::UnicodeString& key) {
    void* data;
    return Find(&key, data, false);
  }
  void Put(const Vesk::UnicodeString& key) {
    void* data;
    // Only whether the key is present matters, so data is not used.
    Find(&key, data, true);
  }

 protected:
  void InitializeParams(Vesk::TAbstractHashIndexParamsRecord& P) override { P.RecDataRecordSize = sizeof(TStringRecord); }
  bool Compare(const void* Parameter, const void* Data, uint32_t) override {
    return static_cast<const TStringRecord*>(Data)->RecKey == *static_cast<const Vesk::UnicodeString*>(Parameter);
  }
  // Both hashes use AddressHash of the same string, so a stored key and an equal probe key hash
  // alike.
  uint32_t DetermineHashValue(const void* Data) override {
    return Vesk::AddressHash(static_cast<const TStringRecord*>(Data)->RecKey);
  }
  uint32_t DetermineParameterHashValue(const void* Parameter) override {
    return Vesk::AddressHash(*static_cast<const Vesk::UnicodeString*>(Parameter));
  }
  void InitializeData(void* Data, const void* Parameter, uint32_t) override {
    // The base's own setup runs first, and the key is then copied into the record.
    Vesk::TAbstractHashIndex::InitializeData(Data, Parameter, 0);
    static_cast<TStringRecord*>(Data)->RecKey = *static_cast<const Vesk::UnicodeString*>(Parameter);
  }
};

// Names such as Item0 and Item1; the Miss prefix makes every miss differ from every stored key.
std::vector<Vesk::UnicodeString> Identifiers(int count, const char* prefix) {
  std::vector<Vesk::UnicodeString> keys;
  for (int i = 0; i < count; ++i) keys.push_back(Vesk::U(std::string(prefix) + std::to_string(i)));
  return keys;
}

void BM_HashIndexStringFind(benchmark::State& state) {
  const int count = int(state.range(0));
  static std::vector<Vesk::UnicodeString> stored, misses;
  static TStringIndex* index = nullptr;
  // The static index is rebuilt only when the size changes, with the old one deleted first; with
  // the cases in registered order, both cases of a size share one build, done before timing
  // starts.
  if (index == nullptr || int(stored.size()) != count) {
    delete index;
    index = Vesk::New<TStringIndex>().release();
    stored = Identifiers(count, "Item");
    misses = Identifiers(count, "Miss");
    for (auto& k : stored) index->Put(k);
  }
  // hit = 1 probes the stored names, and hit = 0 probes names never added.
  const auto& keys = state.range(1) ? stored : misses;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(index->Has(keys[i]));
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_HashIndexStringFind)->ArgNames({"keys", "hit"})->Args({10000, 1})->Args({10000, 0})->Args({100000, 1})->Args({100000, 0});

void BM_UnorderedMapStringFind(benchmark::State& state) {
  const int count = int(state.range(0));
  // Unlike the index above, the map and its keys are built anew for every case, still outside the
  // timed loop.
  std::vector<Vesk::UnicodeString> stored = Identifiers(count, "Item");
  std::vector<Vesk::UnicodeString> misses = Identifiers(count, "Miss");
  std::unordered_map<Vesk::UnicodeString, int> map;
  for (auto& k : stored) map[k] = 1;
  const auto& keys = state.range(1) ? stored : misses;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(keys[i]) != map.end());
    if (++i == keys.size()) i = 0;
  }
}
BENCHMARK(BM_UnorderedMapStringFind)->ArgNames({"keys", "hit"})->Args({10000, 1})->Args({10000, 0})->Args({100000, 1})->Args({100000, 0});

}  // namespace
