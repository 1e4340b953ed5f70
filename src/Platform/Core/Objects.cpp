#include "Platform/Core/Objects.h"

#include <cstdio>
#include <cstdlib>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

// Reaches TObject's private mark from the creation path.
struct TObjectAccess {
  static bool EnteredAsPlain(const TObject* o) noexcept { return o->FEnteredAsPlain; }
};

namespace {

// Class records by number: a registry slot holds a class's number, not its address, to fit one word.
constexpr uint32_t MaxClasses = 1u << 20;
std::atomic<TClass> GClassesById[MaxClasses];
std::atomic<uint32_t> GNextClassId{1};  // 0 marks an empty slot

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
class TLiveObjects {
 public:
  // False when a node of the map could not be allocated or the address lies outside the map.
  bool Enter(const void* p, TClass c) noexcept {
    std::atomic<uint32_t>* slot = SlotOf(p, true);
    if (!slot) return false;
    slot->store(Encode(p, c), std::memory_order_release);
    return true;
  }

  void Leave(const void* p) noexcept {
    if (std::atomic<uint32_t>* slot = SlotOf(p, false)) slot->store(0, std::memory_order_release);
  }

  void Record(const void* p, TClass c) noexcept {
    if (std::atomic<uint32_t>* slot = SlotOf(p, false))
      if (Matches(p, slot->load(std::memory_order_relaxed))) slot->store(Encode(p, c), std::memory_order_release);
  }

  // The class recorded for P; null when P is not a live object.
  TClass ClassOf(const void* p) noexcept {
    if (reinterpret_cast<uintptr_t>(p) & 7) return nullptr;
    std::atomic<uint32_t>* slot = SlotOf(p, false);
    if (!slot) return nullptr;
    const uint32_t v = slot->load(std::memory_order_acquire);
    return Matches(p, v) ? GClassesById[v >> 1].load(std::memory_order_acquire) : nullptr;
  }

  // Walks the whole map: for leak checks in tests, not for hot paths.
  std::size_t Count() noexcept {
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

  struct TLeaf {
    std::atomic<uint32_t> Slots[std::size_t(1) << LeafBits];
  };
  struct TMiddle {
    std::atomic<TLeaf*> Leaves[std::size_t(1) << MiddleBits];
  };

  static uint32_t Encode(const void* p, TClass c) noexcept {
    return c->Id << 1 | static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p) >> 3 & 1);
  }
  static bool Matches(const void* p, uint32_t v) noexcept {
    return v != 0 && (v & 1) == (reinterpret_cast<uintptr_t>(p) >> 3 & 1);
  }

  // Nodes are zeroed memory: calloc of these sizes maps fresh pages, committed when first written.
  template <class T>
  static T* Publish(std::atomic<T*>& at) noexcept {
    T* made = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (!made) return nullptr;
    T* expected = nullptr;
    if (at.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
    std::free(made);
    return expected;
  }

  std::atomic<uint32_t>* SlotOf(const void* p, bool make) noexcept {
    const auto a = reinterpret_cast<uintptr_t>(p);
    if (a >> 48) return nullptr;
    std::atomic<TMiddle*>& mid = FRoot[a >> (Granularity + LeafBits + MiddleBits)];
    TMiddle* m = mid.load(std::memory_order_acquire);
    if (!m && (!make || !(m = Publish(mid)))) return nullptr;
    std::atomic<TLeaf*>& leaf = m->Leaves[a >> (Granularity + LeafBits) & ((1u << MiddleBits) - 1)];
    TLeaf* l = leaf.load(std::memory_order_acquire);
    if (!l && (!make || !(l = Publish(leaf)))) return nullptr;
    return &l->Slots[a >> Granularity & ((1u << LeafBits) - 1)];
  }

  std::atomic<TMiddle*> FRoot[std::size_t(1) << RootBits] = {};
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
  rec.Id = GNextClassId.fetch_add(1, std::memory_order_relaxed);
  if (rec.Id >= MaxClasses) {
    std::fputs("Morvane: too many classes for the live-object registry\n", stderr);
    std::abort();
  }
  GClassesById[rec.Id].store(&rec, std::memory_order_release);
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
