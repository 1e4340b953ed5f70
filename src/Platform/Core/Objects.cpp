#include "Platform/Core/Objects.h"

#include <array>
#include <memory>
#include <mutex>
#include <unordered_set>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

// The live-object registry, split into shards so that threads creating objects rarely meet.
class TLiveObjects {
 public:
  void Add(const void* p) {
    TShard& s = ShardOf(p);
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Objects.insert(p);
  }
  void Remove(const void* p) noexcept {
    TShard& s = ShardOf(p);
    std::lock_guard<std::mutex> lock(s.Lock);
    s.Objects.erase(p);
  }
  bool Contains(const void* p) noexcept {
    TShard& s = ShardOf(p);
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Objects.count(p) != 0;
  }
  // The class test runs under the shard's lock: an object's destructor removes it under the same
  // lock, so the memory cannot be freed between the lookup and the reading of its class.
  bool ContainsOf(const void* p, TClass c) noexcept {
    TShard& s = ShardOf(p);
    std::lock_guard<std::mutex> lock(s.Lock);
    return s.Objects.count(p) != 0 && static_cast<const TObject*>(p)->InheritsFrom(c);
  }
  std::size_t Count() noexcept {
    std::size_t n = 0;
    for (TShard& s : FShards) {
      std::lock_guard<std::mutex> lock(s.Lock);
      n += s.Objects.size();
    }
    return n;
  }

 private:
  struct TShard {
    std::mutex Lock;
    std::unordered_set<const void*> Objects;
  };
  TShard& ShardOf(const void* p) noexcept {
    auto v = reinterpret_cast<uintptr_t>(p);
    return FShards[(v >> 4 ^ v >> 12) % FShards.size()];
  }
  std::array<TShard, 16> FShards;
};

TLiveObjects& LiveObjects() {
  // Never destroyed: objects with static storage may be freed after this unit's statics are gone.
  static TLiveObjects* objects = new TLiveObjects();
  return *objects;
}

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
  std::unique_ptr<TObject> o(Factory());
  // An object whose construction fails is destroyed, as the runtime does.
  o->AfterConstruction();
  return o.release();
}

namespace Detail {
TClass MakeClassRecord(TClassRecord& rec, const char16_t* name, TClass parent, TObject* (*factory)()) noexcept {
  rec.Name = name;
  rec.Parent = parent;
  rec.Factory = factory;
  rec.Depth = parent ? parent->Depth + 1 : 0;
  rec.StaticData = nullptr;
  return &rec;
}
}  // namespace Detail

TObject::TObject() noexcept { LiveObjects().Add(this); }
TObject::TObject(const TObject&) noexcept { LiveObjects().Add(this); }
TObject::~TObject() { LiveObjects().Remove(this); }

TClass TObject::StaticClass() noexcept {
  static TClassRecord rec;
  static const TClass cls = Detail::MakeClassRecord(rec, u"TObject", nullptr, &Detail::DefaultFactory<TObject>);
  return cls;
}

bool TObject::IsLiveObject(const void* p) noexcept { return p && LiveObjects().Contains(p); }

bool TObject::IsLiveObjectOf(const void* p, TClass c) noexcept { return p && LiveObjects().ContainsOf(p, c); }

std::size_t TObject::LiveObjectCount() noexcept { return LiveObjects().Count(); }

}  // namespace Vesk
