#include "Platform/Core/Objects.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <type_traits>
#include <utility>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

// Reaches TObject's private mark from the creation path.
struct TObjectAccess {
  static void SetBlockClass(TObject* o, uint8_t blockClass) noexcept { o->FBlockClass = blockClass; }
};

namespace {

// Class records by number: a registry slot holds a class's number, not its address, to fit one word.
// TObject's record is constant-initialised with number 1, so that entering a plain object (every
// object, while its constructors run) needs no look-up of it.
constexpr uint32_t MaxClasses = 1u << 20;
constexpr uint32_t ObjectClassId = 1;
std::atomic<TClass> GClassesById[MaxClasses];
std::atomic<uint32_t> GNextClassId{ObjectClassId + 1};  // 0 marks an empty slot

constinit TClassRecord GObjectClass{
    u"TObject",    nullptr,        &Detail::DefaultFactory<TObject>, 0, nullptr, &typeid(TObject),
    ObjectClassId, sizeof(TObject)};

TClass ClassById(uint32_t id) noexcept {
  return id == ObjectClassId ? &GObjectClass : GClassesById[id].load(std::memory_order_acquire);
}

// How many objects the registry holds, kept as objects enter and leave it, so that counting them walks
// no map. Each thread adds to a tally of its own with a plain load and store (no read-modify-write on
// the creation path); the count is the sum of all tallies. An object may leave on another thread than
// the one it entered on: the sum still comes right. Tallies are never freed: the tally of a thread that
// ended, with what it holds, goes to the next new thread, and Count never reads memory that went away
// with a thread. A thread that is ending (its thread-local destructors make or free objects after its
// tally was handed on) adds to a shared total instead.
//
// Each tally has a cache line of its own: tallies made one after another lie side by side, and the
// threads that take them over later (a worker started for every run) would otherwise write to one line
// at every creation and free, each write taking the line away from the other threads.
constexpr std::size_t cCacheLine = 64;
struct alignas(cCacheLine) TTally {
  std::atomic<int64_t> Net;  // objects entered less objects left; read by Count on any thread
  TTally* Next;              // every tally ever made
  TTally* NextFree;          // tallies of threads that ended
};
static_assert(sizeof(TTally) == cCacheLine);

struct TTallies {
  std::mutex Lock;
  TTally* All;
  TTally* Free;
  std::atomic<int64_t> Ending;
};
static_assert(std::is_trivially_destructible_v<std::mutex>);
// Never destroyed: objects with static storage are freed after this unit's statics are gone.
constinit TTallies GTallies{};

// Constant-initialised and trivially destructible, so reaching it costs no initialisation check.
struct TThreadTally {
  TTally* Mine;
  bool Ended;
};
constinit thread_local TThreadTally GThreadTally{};

void EndThreadTally() noexcept;
struct TThreadTallyEnd {
  bool Armed = false;
  ~TThreadTallyEnd() { EndThreadTally(); }
};
thread_local TThreadTallyEnd GThreadTallyEnd;

[[gnu::noinline]] void AddToTallySlow(int64_t n) noexcept {
  TThreadTally& t = GThreadTally;
  if (!t.Ended) {
    std::lock_guard<std::mutex> lock(GTallies.Lock);
    TTally* mine = GTallies.Free;
    if (mine) {
      GTallies.Free = mine->NextFree;
    } else if ((mine = static_cast<TTally*>(std::aligned_alloc(alignof(TTally), sizeof(TTally))))) {
      ::new (mine) TTally{};
      mine->Next = GTallies.All;
      GTallies.All = mine;
    }
    if (mine) {
      GThreadTallyEnd.Armed = true;
      mine->Net.store(mine->Net.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
      t.Mine = mine;
      return;
    }
  }
  GTallies.Ending.fetch_add(n, std::memory_order_relaxed);
}

inline void AddToTally(int64_t n) noexcept {
  TTally* mine = GThreadTally.Mine;
  if (!mine) [[unlikely]]
    return AddToTallySlow(n);
  mine->Net.store(mine->Net.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
}

void EndThreadTally() noexcept {
  TThreadTally& t = GThreadTally;
  t.Ended = true;
  if (TTally* mine = std::exchange(t.Mine, nullptr)) {
    std::lock_guard<std::mutex> lock(GTallies.Lock);
    mine->NextFree = GTallies.Free;
    GTallies.Free = mine;
  }
}

std::size_t TalliedCount() noexcept {
  std::lock_guard<std::mutex> lock(GTallies.Lock);
  int64_t n = GTallies.Ending.load(std::memory_order_relaxed);
  for (const TTally* t = GTallies.All; t; t = t->Next) n += t->Net.load(std::memory_order_relaxed);
  return static_cast<std::size_t>(n);
}

// The live-object registry: a sparse map of the address space with one slot per 16 bytes, so that an
// object's slot is found by arithmetic on its address, written by the one thread that makes or frees
// the object and read by any. Entering, leaving and asking are a few loads and one store, with no
// lock and no read-modify-write; threads whose objects lie apart never share a cache line of it.
// Two live TObjects start at least 16 bytes apart (each is at least that large), so no two share a
// slot; a slot keeps bit 3 of the address too, since objects are 8-aligned.
//
// The map has three levels: a root of 2^14 entries for bits 47..34, middle nodes of 2^14 entries for
// bits 33..20, and leaves of 2^16 slots (one MiB of address space each). Nodes are made on first use,
// published with a compare-and-swap, and never freed; their pages are committed only where written,
// at most 4 bytes for every 16 bytes of memory that holds objects.
// The object a reference last found live on this thread, with its class number: a reference read is
// nearly always followed at once by the class check of the same object (a receiver read from a variable,
// then checked), which takes the number from here instead of a second walk of the map. It is taken
// once, and forgotten when the object leaves the registry or changes its class on this thread.
struct TLastLive {
  const void* P;
  uint32_t Id;
};
constinit thread_local TLastLive GLastLive{nullptr, 0};

inline void ForgetLastLive(const void* p) noexcept {
  if (GLastLive.P == p) [[unlikely]]
    GLastLive.P = nullptr;
}

class TLiveObjects {
 public:
  // False when a node of the map could not be allocated or the address lies outside the map.
  bool Enter(const void* p, TClass c) noexcept { return Enter(p, c->Id); }
  bool Enter(const void* p, uint32_t classId) noexcept {
    std::atomic<uint32_t>* slot = SlotOf(p);
    if (!slot && !(slot = MakeSlotOf(p))) [[unlikely]]
      return false;
    slot->store(Encode(p, classId), std::memory_order_release);
    return true;
  }
  // Enter for an object new to the registry, which the count then includes.
  void EnterNew(const void* p) noexcept {
    if (Enter(p, ObjectClassId)) AddToTally(1);
  }

  void Leave(const void* p) noexcept {
    ForgetLastLive(p);
    if (std::atomic<uint32_t>* slot = SlotOf(p)) {
      slot->store(0, std::memory_order_release);
      AddToTally(-1);
    }
  }

  void Record(const void* p, TClass c) noexcept {
    ForgetLastLive(p);
    if (std::atomic<uint32_t>* slot = SlotOf(p))
      if (const uint32_t v = slot->load(std::memory_order_relaxed); Matches(p, v))
        slot->store(Encode(p, c->Id) | (v & Marks), std::memory_order_release);
  }

  // The number of the class recorded for P; 0 when P is not a live object.
  uint32_t ClassIdOf(const void* p) noexcept {
    if (reinterpret_cast<uintptr_t>(p) & 7) return 0;
    std::atomic<uint32_t>* slot = SlotOf(p);
    if (!slot) return 0;
    const uint32_t v = slot->load(std::memory_order_acquire);
    return Matches(p, v) ? (v & ~Marks) >> 1 : 0;
  }
  // The class recorded for P; null when P is not a live object.
  TClass ClassOf(const void* p) noexcept {
    const uint32_t id = ClassIdOf(p);
    return id ? ClassById(id) : nullptr;
  }

  // A mark of a live object; a compare-and-swap, so that a mark never lands in the slot of an object
  // that has just left.
  void SetMark(const void* p, uint32_t mark, bool on) noexcept {
    if (reinterpret_cast<uintptr_t>(p) & 7) return;
    std::atomic<uint32_t>* slot = SlotOf(p);
    if (!slot) return;
    uint32_t v = slot->load(std::memory_order_relaxed);
    while (Matches(p, v) && !slot->compare_exchange_weak(v, on ? v | mark : v & ~mark, std::memory_order_acq_rel,
                                                         std::memory_order_relaxed)) {}
  }
  bool HasMark(const void* p, uint32_t mark) noexcept {
    if (reinterpret_cast<uintptr_t>(p) & 7) return false;
    std::atomic<uint32_t>* slot = SlotOf(p);
    if (!slot) return false;
    const uint32_t v = slot->load(std::memory_order_acquire);
    return Matches(p, v) && (v & mark) != 0;
  }

  // The number of live objects: a walk of the whole map, which the tallies make unnecessary; kept to
  // check them against.
  std::size_t Walk() noexcept {
    std::size_t n = 0;
    for (auto& mid : FRoot) {
      TMiddle* m = mid.load(std::memory_order_acquire);
      if (!m) continue;
      for (auto& leaf : m->Leaves) {
        TLeaf* l = leaf.load(std::memory_order_acquire);
        if (!l) continue;
        for (auto& slot : l->Slots) n += slot.load(std::memory_order_relaxed) != 0;
      }
    }
    return n;
  }

 private:
  static constexpr unsigned LeafBits = 16, MiddleBits = 14, RootBits = 14, Granularity = 4;
  static_assert(Granularity + LeafBits + MiddleBits + RootBits == 48);
  // A slot holds bit 3 of the address in bit 0, the class number above it, and in its top bits whether
  // another object owns the object and whether it is the script's (SetMark); leaving the registry
  // clears them with the rest.
 public:
  static constexpr uint32_t OwnedMark = 1u << 31, ScriptMark = 1u << 30, Marks = OwnedMark | ScriptMark;
  static_assert(MaxClasses << 1 < ScriptMark);

 private:

  struct TLeaf {
    std::atomic<uint32_t> Slots[std::size_t(1) << LeafBits];
  };
  struct TMiddle {
    std::atomic<TLeaf*> Leaves[std::size_t(1) << MiddleBits];
  };

  static uint32_t Encode(const void* p, uint32_t classId) noexcept {
    return classId << 1 | static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 3 & 1);
  }
  static bool Matches(const void* p, uint32_t v) noexcept {
    return v != 0 && (v & 1) == (reinterpret_cast<uintptr_t>(p) >> 3 & 1);
  }

  // Nodes are fresh zeroed pages, committed when first written. Page-aligned, so that a cache line of
  // slots covers one aligned 256-byte span of objects: the small-block pool keeps such spans to one
  // thread, and slots of two threads' objects never share a line (calloc's header shifted the lines).
  template <class T>
  static T* Publish(std::atomic<T*>& at) noexcept {
    void* pages = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) return nullptr;
    T* made = static_cast<T*>(pages);
    T* expected = nullptr;
    if (at.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    ::munmap(pages, sizeof(T));
    return expected;
  }

  // The slot of P where its nodes exist; null where not, or outside the map.
  std::atomic<uint32_t>* SlotOf(const void* p) noexcept {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a >> 48) return nullptr;
    TMiddle* m = FRoot[a >> (Granularity + LeafBits + MiddleBits)].load(std::memory_order_acquire);
    if (!m) return nullptr;
    TLeaf* l = m->Leaves[a >> (Granularity + LeafBits) & ((1u << MiddleBits) - 1)].load(std::memory_order_acquire);
    if (!l) return nullptr;
    return &l->Slots[a >> Granularity & ((1u << LeafBits) - 1)];
  }

  // The same, making the nodes first; out of line, so the common path keeps no registers for it.
  [[gnu::noinline]] std::atomic<uint32_t>* MakeSlotOf(const void* p) noexcept {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a >> 48) return nullptr;
    std::atomic<TMiddle*>& mid = FRoot[a >> (Granularity + LeafBits + MiddleBits)];
    TMiddle* m = mid.load(std::memory_order_acquire);
    if (!m && !(m = Publish(mid))) return nullptr;
    std::atomic<TLeaf*>& leaf = m->Leaves[a >> (Granularity + LeafBits) & ((1u << MiddleBits) - 1)];
    TLeaf* l = leaf.load(std::memory_order_acquire);
    if (!l && !(l = Publish(leaf))) return nullptr;
    return &l->Slots[a >> Granularity & ((1u << LeafBits) - 1)];
  }

  std::atomic<TMiddle*> FRoot[std::size_t(1) << RootBits] = {};
};

// Constant-initialised and never destroyed: objects with static storage may be freed after this unit's
// statics are gone, and a thread may still be making objects while the process exits.
constinit TLiveObjects GLiveObjects;

}  // namespace

bool TClassRecord::ClassNameIs(std::u16string_view name) const noexcept { return SameText(std::u16string_view(Name), name); }

bool TClassRecord::InheritsFrom(TClass ancestor) const noexcept {
  if (!ancestor) return false;
  TClass c = this;
  // Walk up only as far as the ancestor's depth.
  while (c && c->Depth > ancestor->Depth) c = c->Parent;
  return c == ancestor;
}

TObject* TClassRecord::Create() const {
  if (!Factory) throw EAbstractError(Format(u"Cannot create an instance of abstract class %s", {UnicodeString(Name)}));
  return Factory();
}

namespace Detail {
TClass MakeClassRecord(TClassRecord& rec, const char16_t* name, TClass parent, TObject* (*factory)(),
                       const std::type_info& type, std::size_t instanceSize) noexcept {
  rec.Name = name;
  rec.InstanceSize = static_cast<uint32_t>(instanceSize);
  rec.Parent = parent;
  rec.Factory = factory;
  rec.Depth = parent ? parent->Depth + 1 : 0;
  rec.StaticData = nullptr;
  rec.Type = &type;
  rec.Id = GNextClassId.fetch_add(1, std::memory_order_relaxed);
  if (rec.Id >= MaxClasses) {
    std::fputs("Morvane: too many classes for the live-object registry\n", stderr);
    std::abort();
  }
  GClassesById[rec.Id].store(&rec, std::memory_order_release);
  return &rec;
}

void DiscardObject(TObject* obj, void* block, uint8_t blockClass) noexcept {
  // Not yet marked as made on the path: the TObject destructor leaves the registry.
  obj->~TObject();
  FreeObjectBlock(block, blockClass);
}

void CompleteCreation(TObject* obj, void* block, TClass cls, uint8_t blockClass) {
  try {
    obj->AfterConstruction();
  } catch (...) {
    DiscardObject(obj, block, blockClass);
    throw;
  }
  // The constructor entered it as a plain TObject (or found no memory for the registry's node).
  if (!GLiveObjects.Enter(obj, cls)) {
    DiscardObject(obj, block, blockClass);
    throw std::bad_alloc();
  }
  TObjectAccess::SetBlockClass(obj, blockClass);
}

void RecordLiveClass(const TObject* obj, TClass cls) noexcept { GLiveObjects.Record(obj, cls); }

std::size_t WalkLiveObjects() noexcept { return GLiveObjects.Walk(); }
}  // namespace Detail

namespace {
// Serials come to each thread in runs taken from one counter, so that making an object needs no
// read-modify-write on a shared line. 0 is never given: it is the serial of "no live object".
constexpr uint32_t cSerialRun = 4096;
std::atomic<uint32_t> GNextSerialRun{0};
constinit thread_local uint32_t GSerialNext = 0, GSerialEnd = 0;

[[gnu::noinline]] uint32_t TakeSerialRun() noexcept {
  GSerialNext = GNextSerialRun.fetch_add(cSerialRun, std::memory_order_relaxed);
  GSerialEnd = GSerialNext + cSerialRun;
  if (GSerialNext == 0) ++GSerialNext;
  return GSerialNext++;
}

inline uint32_t NextSerial() noexcept {
  if (GSerialNext == GSerialEnd) [[unlikely]]
    return TakeSerialRun();
  return GSerialNext++;
}
}  // namespace

// Every object enters as a plain TObject; the creation path records its class once it is complete.
TObject::TObject() noexcept : FBlockClass(0), FSerial(NextSerial()) { GLiveObjects.EnterNew(this); }

TObject::TObject(const TObject&) noexcept : TObject() {}

// An object completed on the path has left the registry in the destroying delete already.
TObject::~TObject() {
  if (FBlockClass == 0) GLiveObjects.Leave(this);
}

void TObject::operator delete(TObject* obj, std::destroying_delete_t) noexcept {
  // Out of the registry before anything runs: from here on no one may be handed this object.
  GLiveObjects.Leave(obj);
  obj->BeforeDestruction();
  void* block = dynamic_cast<void*>(obj);
  const uint8_t blockClass = obj->FBlockClass;
  obj->~TObject();
  Detail::FreeObjectBlock(block, blockClass);
}

TClass TObject::StaticClass() noexcept { return &GObjectClass; }

bool TObject::IsLiveObject(const void* p) noexcept { return p && GLiveObjects.ClassOf(p) != nullptr; }

bool TObject::IsLiveObjectOf(const void* p, TClass c) noexcept {
  if (!p) return false;
  TClass own = GLiveObjects.ClassOf(p);
  return own && own->InheritsFrom(c);
}

void TObject::MarkOwnedByObject(const TObject* Object, bool Owned) noexcept {
  GLiveObjects.SetMark(Object, TLiveObjects::OwnedMark, Owned);
}

bool TObject::IsOwnedByObject(const void* p) noexcept { return p && GLiveObjects.HasMark(p, TLiveObjects::OwnedMark); }

void TObject::MarkOwnedByScript(const TObject* Object, bool Owned) noexcept {
  GLiveObjects.SetMark(Object, TLiveObjects::ScriptMark, Owned);
}

bool TObject::IsOwnedByScript(const void* p) noexcept { return p && GLiveObjects.HasMark(p, TLiveObjects::ScriptMark); }

uint32_t TObject::SerialOfLive(const void* p) noexcept {
  const uint32_t id = GLiveObjects.ClassIdOf(p);
  if (!id) return 0;
  GLastLive = {p, id};
  return static_cast<const TObject*>(p)->FSerial;
}

bool TLiveObjectCheck::Passes(const void* p, TClass c) noexcept {
  if (!p || !c) return false;
  uint32_t id;
  if (GLastLive.P == p) {
    id = GLastLive.Id;
    GLastLive.P = nullptr;
  } else {
    id = GLiveObjects.ClassIdOf(p);
  }
  if (!id) return false;
  const uint64_t key = uint64_t(c->Id) << 32 | id;
  if (id == c->Id || FPassed.load(std::memory_order_relaxed) == key) return true;
  TClass own = ClassById(id);
  if (!own || !own->InheritsFrom(c)) return false;
  FPassed.store(key, std::memory_order_relaxed);
  return true;
}

std::size_t TObject::LiveObjectCount() noexcept { return TalliedCount(); }

}  // namespace Vesk
