#include "Platform/Core/Objects.h"

#include <cstdlib>
#include <thread>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

// Reaches TObject's private mark from the creation path.
struct TObjectAccess {
  static bool EnteredAsPlain(const TObject* o) noexcept { return o->FEnteredAsPlain; }
};

namespace {

// The live-object registry: (address, class) pairs in shards of open-addressing tables, each shard on
// a cache line of its own with a spin lock that is held for a few probes. The shard is chosen by the
// 64 KiB region of the address, so a thread's objects, which its allocator keeps in its own arena,
// meet other threads' only where their regions share a shard. Slots hold the pair itself: entering an
// object allocates nothing except when a shard's table grows.
class TLiveObjects {
 public:
  // False when the table could not grow (out of memory).
  bool Enter(const void* p, TClass c) noexcept {
    TShard& s = ShardOf(p);
    TShardLock lock(s);
    if ((s.Count + 1) * 2 > s.Capacity() && !s.Resize(s.Capacity() ? s.Capacity() * 2 : MinCapacity)) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(p);
    std::size_t i = SlotOf(key, s.Mask);
    while (s.Slots[i].Key != 0 && s.Slots[i].Key != key) i = (i + 1) & s.Mask;
    if (s.Slots[i].Key == 0) ++s.Count;
    s.Slots[i] = {key, c};
    return true;
  }

  bool Leave(const void* p) noexcept {
    TShard& s = ShardOf(p);
    TShardLock lock(s);
    std::size_t i;
    if (!s.Find(reinterpret_cast<uintptr_t>(p), i)) return false;
    // Backward-shift deletion: later members of the probe run move up, so no tombstones pile up.
    for (std::size_t j = (i + 1) & s.Mask; s.Slots[j].Key != 0; j = (j + 1) & s.Mask) {
      const std::size_t home = SlotOf(s.Slots[j].Key, s.Mask);
      // Slot j may fill the hole at i unless its home lies cyclically in (i, j].
      if (((j - home) & s.Mask) >= ((j - i) & s.Mask)) {
        s.Slots[i] = s.Slots[j];
        i = j;
      }
    }
    s.Slots[i] = {};
    --s.Count;
    if (s.Capacity() > MinCapacity && s.Count * 8 < s.Capacity()) s.Resize(s.Capacity() / 2);
    return true;
  }

  void Record(const void* p, TClass c) noexcept {
    TShard& s = ShardOf(p);
    TShardLock lock(s);
    std::size_t i;
    if (s.Find(reinterpret_cast<uintptr_t>(p), i)) s.Slots[i].Class = c;
  }

  // The class recorded for P; null when P is not a live object.
  TClass ClassOf(const void* p) noexcept {
    TShard& s = ShardOf(p);
    TShardLock lock(s);
    std::size_t i;
    return s.Find(reinterpret_cast<uintptr_t>(p), i) ? s.Slots[i].Class : nullptr;
  }

  std::size_t Count() noexcept {
    std::size_t n = 0;
    for (TShard& s : FShards) {
      TShardLock lock(s);
      n += s.Count;
    }
    return n;
  }

 private:
  static constexpr std::size_t ShardCount = 256;
  static constexpr std::size_t MinCapacity = 16;

  struct TSlot {
    uintptr_t Key;  // 0: empty
    TClass Class;
  };

  struct alignas(64) TShard {
    std::atomic<bool> Locked{false};
    std::size_t Count = 0;
    std::size_t Mask = 0;  // capacity - 1; 0 before the first entry
    TSlot* Slots = nullptr;

    std::size_t Capacity() const noexcept { return Slots ? Mask + 1 : 0; }
    bool Find(uintptr_t key, std::size_t& at) const noexcept {
      if (!Slots) return false;
      for (std::size_t i = SlotOf(key, Mask);; i = (i + 1) & Mask) {
        if (Slots[i].Key == key) {
          at = i;
          return true;
        }
        if (Slots[i].Key == 0) return false;
      }
    }
    bool Resize(std::size_t capacity) noexcept {
      auto* slots = static_cast<TSlot*>(std::calloc(capacity, sizeof(TSlot)));
      if (!slots) return false;
      const std::size_t mask = capacity - 1;
      for (std::size_t i = 0; i < Capacity(); ++i) {
        if (Slots[i].Key == 0) continue;
        std::size_t j = SlotOf(Slots[i].Key, mask);
        while (slots[j].Key != 0) j = (j + 1) & mask;
        slots[j] = Slots[i];
      }
      std::free(Slots);
      Slots = slots;
      Mask = mask;
      return true;
    }
  };

  class TShardLock {
   public:
    explicit TShardLock(TShard& s) noexcept : FShard(s) {
      while (FShard.Locked.exchange(true, std::memory_order_acquire)) {
        // Wait without writing, so the holder's line is not taken from it; yield if it was preempted.
        for (int spins = 0; FShard.Locked.load(std::memory_order_relaxed); ++spins)
          if (spins > 64) std::this_thread::yield();
      }
    }
    ~TShardLock() { FShard.Locked.store(false, std::memory_order_release); }
    TShardLock(const TShardLock&) = delete;
    TShardLock& operator=(const TShardLock&) = delete;

   private:
    TShard& FShard;
  };

  static std::size_t SlotOf(uintptr_t key, std::size_t mask) noexcept {
    return static_cast<std::size_t>((key >> 3) * 0x9E3779B97F4A7C15ull >> 32) & mask;
  }
  TShard& ShardOf(const void* p) noexcept {
    const auto region = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p) >> 16);
    return FShards[(region * 0x9E3779B97F4A7C15ull) >> 56];
  }
  static_assert(ShardCount == 256, "ShardOf takes the top eight bits");

  TShard FShards[ShardCount];
};

// Constant-initialised and never destroyed: objects with static storage may be freed after this unit's
// statics are gone, and a thread may still be making objects while the process exits.
constinit TLiveObjects GLiveObjects;

thread_local Detail::TCreationClaim GClaim;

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
                       const std::type_info& type) noexcept {
  rec.Name = name;
  rec.Parent = parent;
  rec.Factory = factory;
  rec.Depth = parent ? parent->Depth + 1 : 0;
  rec.StaticData = nullptr;
  rec.Type = &type;
  return &rec;
}

TCreationClaim ExchangeCreationClaim(TCreationClaim claim) noexcept {
  TCreationClaim previous = GClaim;
  GClaim = claim;
  return previous;
}

void DiscardObject(TObject* obj, void* block) noexcept {
  obj->~TObject();
  ::operator delete(block);
}

void CompleteCreation(TObject* obj, void* block, TClass cls) {
  try {
    obj->AfterConstruction();
  } catch (...) {
    DiscardObject(obj, block);
    throw;
  }
  if (TObjectAccess::EnteredAsPlain(obj)) {
    // Another TObject took the claim first (a class whose first base is no TObject but holds one):
    // the object entered as a plain one and leaves in its TObject destructor; give it its class.
    GLiveObjects.Record(obj, cls);
  } else if (!GLiveObjects.Enter(obj, cls)) {
    DiscardObject(obj, block);
    throw std::bad_alloc();
  }
}

void RecordLiveClass(const TObject* obj, TClass cls) noexcept { GLiveObjects.Record(obj, cls); }
}  // namespace Detail

// The first TObject constructed inside a block that the creation path claimed is that block's object;
// every other one (a local, a member, an argument copied by value) enters the registry at once.
TObject::TObject() noexcept {
  const auto self = reinterpret_cast<uintptr_t>(this);
  if (self >= GClaim.Begin && self < GClaim.End) {
    GClaim = {};
    FEnteredAsPlain = false;
  } else {
    FEnteredAsPlain = GLiveObjects.Enter(this, StaticClass());
  }
}

TObject::TObject(const TObject&) noexcept : TObject() {}

TObject::~TObject() {
  if (FEnteredAsPlain) GLiveObjects.Leave(this);
}

void TObject::operator delete(TObject* obj, std::destroying_delete_t) noexcept {
  // Out of the registry before anything runs: from here on no one may be handed this object.
  if (!obj->FEnteredAsPlain) GLiveObjects.Leave(obj);
  obj->BeforeDestruction();
  void* block = dynamic_cast<void*>(obj);
  obj->~TObject();
  ::operator delete(block);
}

TClass TObject::StaticClass() noexcept {
  static TClassRecord rec;
  static const TClass cls =
      Detail::MakeClassRecord(rec, u"TObject", nullptr, &Detail::DefaultFactory<TObject>, typeid(TObject));
  return cls;
}

bool TObject::IsLiveObject(const void* p) noexcept { return p && GLiveObjects.ClassOf(p) != nullptr; }

bool TObject::IsLiveObjectOf(const void* p, TClass c) noexcept {
  if (!p) return false;
  TClass own = GLiveObjects.ClassOf(p);
  return own && own->InheritsFrom(c);
}

std::size_t TObject::LiveObjectCount() noexcept { return GLiveObjects.Count(); }

}  // namespace Vesk
