#include "Platform/Core/Interfaces.h"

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

namespace Detail {
HRESULT QueryInterfaceOf(IInterface* self, const TGUID& iid, void** obj) noexcept {
  if (!obj) return E_POINTER;
  *obj = nullptr;
  void* p = nullptr;
  if (iid == IInterface::IID) {
    p = self;
  } else if (TInterfaceCaster caster = FindInterfaceCaster(iid)) {
    p = caster(self);
  }
  if (!p) return E_NOINTERFACE;
  self->_AddRef();
  *obj = p;
  return S_OK;
}
}  // namespace Detail

HRESULT TInterfacedObject::GetInterface(const TGUID& iid, void** obj) noexcept {
  return Detail::QueryInterfaceOf(this, iid, obj);
}

HRESULT TInterfacedObject::QueryInterface(const TGUID& iid, void** obj) noexcept { return GetInterface(iid, obj); }

int32_t TInterfacedObject::_AddRef() noexcept { return FRefCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int32_t TInterfacedObject::_Release() noexcept {
  int32_t n = FRefCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) {
    BeforeDestruction();
    delete this;
  }
  return n;
}

HRESULT TNoRefCountObject::QueryInterface(const TGUID& iid, void** obj) noexcept {
  return Detail::QueryInterfaceOf(this, iid, obj);
}

}  // namespace Vesk
