// COM-shaped basics: GUIDs, HRESULT codes, IInterface, TInterfacedObject and the smart pointer TComPtr.
//
// Interfaces derive virtually from IInterface, so that one implementation of the three basic
// operations (in TInterfacedObject or TNoRefCountObject) serves every interface a class implements.
// Each interface declares its id with VESK_INTERFACE; querying by id then works for any class. What a
// class answers for an id is kept in a table per class, filled on the first query for that id and read
// without a lock afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "Platform/Core/Objects.h"

namespace Vesk {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003);
constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004);
constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006);
constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007);
constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008);
constexpr HRESULT DISP_E_EXCEPTION = static_cast<HRESULT>(0x80020009);
constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000A);
constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000B);
constexpr HRESULT DISP_E_UNKNOWNLCID = static_cast<HRESULT>(0x8002000C);
constexpr HRESULT DISP_E_ARRAYISLOCKED = static_cast<HRESULT>(0x8002000D);
constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000E);
constexpr HRESULT DISP_E_PARAMNOTOPTIONAL = static_cast<HRESULT>(0x8002000F);
constexpr HRESULT DISP_E_DIVBYZERO = static_cast<HRESULT>(0x80020012);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = static_cast<HRESULT>(0x80030002);
constexpr HRESULT STG_E_ACCESSDENIED = static_cast<HRESULT>(0x80030005);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);
constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057);
constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103);
constexpr HRESULT STG_E_REVERTED = static_cast<HRESULT>(0x80030102);

constexpr bool Succeeded(HRESULT hr) noexcept { return hr >= 0; }
constexpr bool Failed(HRESULT hr) noexcept { return hr < 0; }
// The HRESULT of a Windows error code (facility 7).
constexpr HRESULT HResultFromWin32(uint32_t code) noexcept {
  return code == 0 ? S_OK : static_cast<HRESULT>((code & 0xFFFFu) | 0x80070000u);
}

// A GUID, stored as the registry form reads it.
struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  friend constexpr bool operator==(const TGUID& a, const TGUID& b) noexcept {
    if (a.D1 != b.D1 || a.D2 != b.D2 || a.D3 != b.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (a.D4[i] != b.D4[i]) return false;
    return true;
  }
  constexpr bool IsEmpty() const noexcept { return *this == TGUID{}; }

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces required, hex digits of either case).
  static bool TryParse(std::u16string_view text, TGUID& out) noexcept;
  // As TryParse; raises EConvertError "'%s' is not a valid GUID value" on bad text.
  static TGUID Parse(std::u16string_view text);
  // The registry form in upper case: "{00000000-0000-0000-C000-000000000046}".
  UnicodeString ToString() const;
  // A new random (version 4) GUID.
  static TGUID Create();

  // Compile-time parse of a registry-form literal, for interface ids.
  static consteval TGUID FromLiteral(const char (&s)[39]) {
    auto hex = [&](int pos, int digits) consteval {
      uint32_t v = 0;
      for (int i = 0; i < digits; ++i) {
        char c = s[pos + i];
        uint32_t d = (c >= '0' && c <= '9')   ? uint32_t(c - '0')
                     : (c >= 'a' && c <= 'f') ? uint32_t(c - 'a' + 10)
                     : (c >= 'A' && c <= 'F') ? uint32_t(c - 'A' + 10)
                                              : throw "bad GUID literal";
        v = v * 16 + d;
      }
      return v;
    };
    if (s[0] != '{' || s[9] != '-' || s[14] != '-' || s[19] != '-' || s[24] != '-' || s[37] != '}')
      throw "bad GUID literal";
    TGUID g;
    g.D1 = hex(1, 8);
    g.D2 = static_cast<uint16_t>(hex(10, 4));
    g.D3 = static_cast<uint16_t>(hex(15, 4));
    g.D4[0] = static_cast<uint8_t>(hex(20, 2));
    g.D4[1] = static_cast<uint8_t>(hex(22, 2));
    for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
    return g;
  }
};

class IInterface;
namespace Detail {
// Casts an IInterface to the interface with the given id; null when the object does not implement it.
using TInterfaceCaster = void* (*)(IInterface*);
bool RegisterInterface(const TGUID& iid, TInterfaceCaster caster, const char16_t* name) noexcept;
TInterfaceCaster FindInterfaceCaster(const TGUID& iid) noexcept;
// The name an interface was declared with; "IInterface" for an id nobody declared.
const char16_t* InterfaceName(const TGUID& iid) noexcept;
// The query by id through the class's interface table (Object is Self as a TObject); adds a reference
// through Self on success.
HRESULT QueryInterfaceOf(IInterface* self, const TObject& object, const TGUID& iid, void** obj) noexcept;
template <class T>
void* CastInterface(IInterface* p) {
  return dynamic_cast<T*>(p);
}
}  // namespace Detail

// The basic interface. Its three operations are the only ones every interface has.
class IInterface {
 public:
  static constexpr TGUID IID = TGUID::FromLiteral("{00000000-0000-0000-C000-000000000046}");
  using TScriptNameOwner = IInterface;
  static constexpr const char16_t* ScriptNameOf() noexcept { return u"IInterface"; }
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept = 0;
  virtual int32_t _AddRef() noexcept = 0;
  virtual int32_t _Release() noexcept = 0;

 protected:
  virtual ~IInterface() = default;
};

// Declares an interface's id inside its body and registers it for query by id:
//   class IFoo : public virtual IInterface { VESK_INTERFACE(IFoo, "{...}") public: ... };
#define VESK_INTERFACE(Name, GuidLiteral)                                                            \
 public:                                                                                             \
  static constexpr ::Vesk::TGUID IID = ::Vesk::TGUID::FromLiteral(GuidLiteral);                      \
  using TScriptNameOwner = Name;                                                                      \
  static constexpr const char16_t* ScriptNameOf() noexcept { return u## #Name; }                      \
  static inline const bool Registered_ =                                                             \
      ::Vesk::Detail::RegisterInterface(IID, &::Vesk::Detail::CastInterface<Name>, u## #Name);

// The owning smart pointer of reference-counted interfaces.
template <class I>
class TComPtr {
 public:
  TComPtr() noexcept = default;
  TComPtr(std::nullptr_t) noexcept {}
  TComPtr(I* p) noexcept : FPtr(p) { if (FPtr) FPtr->_AddRef(); }
  TComPtr(const TComPtr& o) noexcept : TComPtr(o.FPtr) {}
  TComPtr(TComPtr&& o) noexcept : FPtr(o.FPtr) { o.FPtr = nullptr; }
  template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
  TComPtr(const TComPtr<J>& o) noexcept : TComPtr(static_cast<I*>(o.Get())) {}
  // A derived pointer that is given up hands its reference over: no count is touched.
  template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
  TComPtr(TComPtr<J>&& o) noexcept : FPtr(static_cast<I*>(o.Detach())) {}
  ~TComPtr() { Reset(); }

  TComPtr& operator=(const TComPtr& o) noexcept { return *this = o.FPtr; }
  // Takes the new pointer before releasing the old one: O may live inside the object this pointer
  // holds (head = std::move(head->Next)).
  TComPtr& operator=(TComPtr&& o) noexcept {
    if (this != &o) {
      I* old = std::exchange(FPtr, std::exchange(o.FPtr, nullptr));
      if (old) old->_Release();
    }
    return *this;
  }
  TComPtr& operator=(I* p) noexcept {
    if (p) p->_AddRef();
    I* old = FPtr;
    FPtr = p;
    if (old) old->_Release();
    return *this;
  }
  TComPtr& operator=(std::nullptr_t) noexcept { Reset(); return *this; }

  void Reset() noexcept {
    if (I* p = std::exchange(FPtr, nullptr)) p->_Release();
  }
  I* Get() const noexcept { return FPtr; }
  I* operator->() const noexcept { return FPtr; }
  I& operator*() const noexcept { return *FPtr; }
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  // Takes over a reference that the caller already holds (as QueryInterface hands one out).
  static TComPtr Adopt(I* p) noexcept { TComPtr r; r.FPtr = p; return r; }
  // Gives up the reference without releasing it.
  I* Detach() noexcept { return std::exchange(FPtr, nullptr); }
  // For out parameters: releases what is held and hands out the slot.
  I** Out() noexcept { Reset(); return &FPtr; }

  friend bool operator==(const TComPtr& a, const TComPtr& b) noexcept { return a.FPtr == b.FPtr; }
  friend bool operator==(const TComPtr& a, std::nullptr_t) noexcept { return a.FPtr == nullptr; }

 private:
  I* FPtr = nullptr;
};

// Queries Source for interface T; an empty pointer when Source is empty or lacks it.
template <class T, class S>
TComPtr<T> Supports(S* source) noexcept {
  if (!source) return {};
  if constexpr (requires { T::Registered_; }) (void)T::Registered_;
  void* out = nullptr;
  if (source->QueryInterface(T::IID, &out) != S_OK || !out) return {};
  return TComPtr<T>::Adopt(static_cast<T*>(out));
}
template <class T, class S>
TComPtr<T> Supports(const TComPtr<S>& source) noexcept { return Supports<T>(source.Get()); }

// A TObject with a reference count: it deletes itself when the last reference is released. The count
// starts at 1, the creation reference that New hands to the caller, so that a constructor may hand
// `this` to code that takes and drops a reference. An object made outside the creation path (a local)
// keeps that reference for ever and is never deleted by a release.
class TInterfacedObject : public TObject, public virtual IInterface {
  VESK_CLASS(TInterfacedObject, TObject)
  using TReferenceCounted = void;  // New hands it out as TComPtr
  TInterfacedObject() noexcept = default;
  HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
  int32_t _AddRef() noexcept override;
  int32_t _Release() noexcept override;
  int32_t RefCount() const noexcept { return FRefCount.load(std::memory_order_relaxed); }
  // Gives up the creation reference of an object that nobody else holds yet: it then lives without a
  // counted reference (its owner deletes it) until one is taken, and the last release destroys it.
  void ReleaseCreationReference() noexcept { FRefCount.store(0, std::memory_order_relaxed); }

 protected:
  // The query by id through the class's interface table; derived classes that aggregate call it too.
  HRESULT GetInterface(const TGUID& iid, void** obj) noexcept;

 private:
  std::atomic<int32_t> FRefCount{1};
};

// An interfaced object whose owner decides its lifetime: add-reference and release return -1.
class TNoRefCountObject : public TObject, public virtual IInterface {
  VESK_CLASS(TNoRefCountObject, TObject)
  HRESULT QueryInterface(const TGUID& iid, void** obj) noexcept override;
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
};

// Makes a reference-counted object through the creation path and hands it out through one of its
// interfaces.
template <class T, class I = T, class... Args>
TComPtr<I> MakeInterfaced(Args&&... args) {
  return TComPtr<I>::Adopt(static_cast<I*>(Detail::Create<T>(std::forward<Args>(args)...)));
}

}  // namespace Vesk

template <>
struct std::hash<Vesk::TGUID> {
  std::size_t operator()(const Vesk::TGUID& g) const noexcept {
    uint64_t a = g.D1, b = 0;
    for (int i = 0; i < 8; ++i) b = (b << 8) | g.D4[i];
    return std::size_t(a * 0x9E3779B97F4A7C15ull ^ (uint64_t(g.D2) << 16 | g.D3) ^ b * 0xC2B2AE3D27D4EB4Full);
  }
};
