#include "Platform/Core/Interfaces.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <unordered_map>

#include "Platform/Core/Exceptions.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

namespace {

struct TInterfaceEntry {
  Detail::TInterfaceCaster Caster;
  const char16_t* Name;
};

struct TInterfaceTable {
  std::mutex Lock;
  std::unordered_map<TGUID, TInterfaceEntry> Entries;
};

TInterfaceTable& Interfaces() {
  static TInterfaceTable* table = new TInterfaceTable();
  return *table;
}

int HexValue(char16_t c) noexcept {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

}  // namespace

namespace Detail {

bool RegisterInterface(const TGUID& iid, TInterfaceCaster caster, const char16_t* name) noexcept {
  TInterfaceTable& t = Interfaces();
  std::lock_guard<std::mutex> lock(t.Lock);
  t.Entries.emplace(iid, TInterfaceEntry{caster, name});
  return true;
}

TInterfaceCaster FindInterfaceCaster(const TGUID& iid) noexcept {
  TInterfaceTable& t = Interfaces();
  std::lock_guard<std::mutex> lock(t.Lock);
  auto it = t.Entries.find(iid);
  return it == t.Entries.end() ? nullptr : it->second.Caster;
}

const char16_t* InterfaceName(const TGUID& iid) noexcept {
  TInterfaceTable& t = Interfaces();
  std::lock_guard<std::mutex> lock(t.Lock);
  auto it = t.Entries.find(iid);
  return it == t.Entries.end() || !it->second.Name ? u"IInterface" : it->second.Name;
}

}  // namespace Detail

bool TGUID::TryParse(std::u16string_view s, TGUID& out) noexcept {
  if (s.size() != 38 || s[0] != u'{' || s[37] != u'}' || s[9] != u'-' || s[14] != u'-' || s[19] != u'-' || s[24] != u'-')
    return false;
  auto hex = [&](std::size_t pos, int digits, uint32_t& v) {
    v = 0;
    for (int i = 0; i < digits; ++i) {
      int d = HexValue(s[pos + static_cast<std::size_t>(i)]);
      if (d < 0) return false;
      v = v * 16 + static_cast<uint32_t>(d);
    }
    return true;
  };
  TGUID g;
  uint32_t v;
  if (!hex(1, 8, g.D1)) return false;
  if (!hex(10, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!hex(15, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 2; ++i) {
    if (!hex(20 + 2 * static_cast<std::size_t>(i), 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  for (int i = 0; i < 6; ++i) {
    if (!hex(25 + 2 * static_cast<std::size_t>(i), 2, v)) return false;
    g.D4[2 + i] = static_cast<uint8_t>(v);
  }
  out = g;
  return true;
}

TGUID TGUID::Parse(std::u16string_view text) {
  TGUID g;
  if (!TryParse(text, g)) throw EConvertError(Format(u"'%s' is not a valid GUID value", {UnicodeString(text)}));
  return g;
}

UnicodeString TGUID::ToString() const {
  static const char16_t* digits = u"0123456789ABCDEF";
  char16_t buf[38];
  std::size_t p = 0;
  auto put = [&](uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) buf[p++] = digits[(v >> (4 * i)) & 0xF];
  };
  buf[p++] = u'{';
  put(D1, 8);
  buf[p++] = u'-';
  put(D2, 4);
  buf[p++] = u'-';
  put(D3, 4);
  buf[p++] = u'-';
  put(D4[0], 2);
  put(D4[1], 2);
  buf[p++] = u'-';
  for (int i = 2; i < 8; ++i) put(D4[i], 2);
  buf[p++] = u'}';
  return UnicodeString(buf, p);
}

TGUID TGUID::Create() {
  static std::mutex lock;
  static std::random_device rd;
  static std::mt19937_64 gen(rd());
  uint64_t a, b;
  {
    std::lock_guard<std::mutex> l(lock);
    a = gen();
    b = gen();
  }
  TGUID g;
  g.D1 = static_cast<uint32_t>(a >> 32);
  g.D2 = static_cast<uint16_t>(a >> 16);
  g.D3 = static_cast<uint16_t>((a & 0x0FFF) | 0x4000);  // version 4
  for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
  g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
  return g;
}

namespace {

// What one class answers for the ids asked of it so far: the offset of the interface from the
// object's IInterface, or Absent. A table is immutable once published; a new id publishes a copy
// with one more entry. Older tables stay allocated (a reader may still be scanning one) and are
// chained from the newest, so they remain reachable; their number is bounded by the ids a class is
// asked for.
struct TClassInterfaces {
  static constexpr std::ptrdiff_t Absent = PTRDIFF_MIN;
  struct TEntry {
    TGUID IID;
    std::ptrdiff_t Offset;
  };
  const TClassInterfaces* Older;
  std::size_t Count;
  TEntry* Entries;  // right behind the table, in the same block

  const TEntry* Find(const TGUID& iid) const noexcept {
    for (std::size_t i = 0; i < Count; ++i)
      if (std::memcmp(&Entries[i].IID, &iid, sizeof(TGUID)) == 0) return &Entries[i];
    return nullptr;
  }
};
static_assert(sizeof(TGUID) == 16 && std::is_trivially_copyable_v<TGUID>);
static_assert(sizeof(TClassInterfaces) % alignof(TClassInterfaces::TEntry) == 0);

// Adds what the class answers for IID to its table. Lost races retry on the newer table; a failed
// allocation only means the next query asks the casters again.
void Remember(TClass cls, const TGUID& iid, std::ptrdiff_t offset) noexcept {
  auto* current = static_cast<const TClassInterfaces*>(cls->InterfaceTable.load(std::memory_order_acquire));
  for (;;) {
    if (current && current->Find(iid)) return;
    const std::size_t count = current ? current->Count + 1 : 1;
    auto* table = static_cast<TClassInterfaces*>(
        std::malloc(sizeof(TClassInterfaces) + count * sizeof(TClassInterfaces::TEntry)));
    if (!table) return;
    table->Older = current;
    table->Count = count;
    table->Entries = reinterpret_cast<TClassInterfaces::TEntry*>(table + 1);
    for (std::size_t i = 0; i + 1 < count; ++i) table->Entries[i] = current->Entries[i];
    table->Entries[count - 1] = {iid, offset};
    const void* expected = current;
    if (cls->InterfaceTable.compare_exchange_strong(expected, table, std::memory_order_acq_rel,
                                                    std::memory_order_acquire))
      return;
    std::free(table);
    current = static_cast<const TClassInterfaces*>(expected);
  }
}

}  // namespace

namespace Detail {
HRESULT QueryInterfaceOf(IInterface* self, const TObject& object, const TGUID& iid, void** obj) noexcept {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  void* p = nullptr;
  if (iid == IInterface::IID) {
    p = self;
  } else {
    TClass cls = object.ClassType();
    // Only objects of the very type that declared the record share its layout, hence its offsets.
    const bool ownLayout = *cls->Type == typeid(object);
    const auto* table =
        ownLayout ? static_cast<const TClassInterfaces*>(cls->InterfaceTable.load(std::memory_order_acquire)) : nullptr;
    if (const TClassInterfaces::TEntry* e = table ? table->Find(iid) : nullptr) {
      if (e->Offset != TClassInterfaces::Absent) p = reinterpret_cast<char*>(self) + e->Offset;
    } else if (TInterfaceCaster caster = FindInterfaceCaster(iid)) {
      p = caster(self);
      // An id that no interface has registered yet is not remembered: its interface may come later.
      if (ownLayout)
        Remember(cls, iid, p ? reinterpret_cast<char*>(p) - reinterpret_cast<char*>(self) : TClassInterfaces::Absent);
    }
  }
  if (!p) return E_NOINTERFACE;
  self->_AddRef();
  *obj = p;
  return S_OK;
}
}  // namespace Detail

HRESULT TInterfacedObject::GetInterface(const TGUID& iid, void** obj) noexcept {
  return Detail::QueryInterfaceOf(this, *this, iid, obj);
}

HRESULT TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) noexcept { return GetInterface(iid, obj); }

int32_t TInterfacedObject::_AddRef() noexcept { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t TInterfacedObject::_Release() noexcept {
  // The holder of the only reference is the only one who can reach the count: it needs no
  // read-modify-write, and the acquire orders every other thread's earlier release before the delete.
  if (FRefCount.load(std::memory_order_acquire) == 1) {
    FRefCount.store(0, std::memory_order_relaxed);  // as the destructors have always seen it
    delete this;
    return 0;
  }
  int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  // The delete leaves the registry and calls BeforeDestruction first.
  if (n == 0) delete this;
  return n;
}

HRESULT TNoRefCountObject::QueryInterface(const TGUID& iid, void** obj) noexcept {
  return Detail::QueryInterfaceOf(this, *this, iid, obj);
}

}  // namespace Vesk
