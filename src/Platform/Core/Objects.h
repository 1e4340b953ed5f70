// The root class TObject, its class references (TClass) and the registry of live objects.
//
// Every TObject is entered in a process-wide registry while it exists, so that a pointer that a script
// hands back to the system can be checked before it is used: a freed or foreign pointer is an error
// message, never a crash.
#pragma once

#include <cstdint>
#include <type_traits>

#include "Platform/Core/Strings.h"

namespace Vesk {

class TObject;
struct TClassRecord;
// A class reference: the metaclass record of one class. Null is "no class".
using TClass = const TClassRecord*;

// The metaclass record: what the runtime knows of a class. One per class, built on first use.
struct TClassRecord {
  const char16_t* Name;        // the class name exactly as the system spells it
  TClass Parent;               // null only for TObject
  TObject* (*Factory)();       // virtual default constructor; null when the class cannot be made so
  int32_t Depth;               // 0 for TObject
  // Per-class static data of class functions (what a class variable holds in the runtime); the class
  // that uses it owns what it points to.
  mutable void* StaticData;

  UnicodeString ClassName() const { return UnicodeString(Name); }
  bool ClassNameIs(std::u16string_view name) const noexcept;  // ASCII case-insensitive, as the runtime
  bool InheritsFrom(TClass ancestor) const noexcept;
  // Makes an instance through the virtual constructor; raises when there is none.
  TObject* Create() const;
};

class TObject {
 public:
  TObject() noexcept;
  TObject(const TObject&) noexcept;
  TObject& operator=(const TObject&) noexcept { return *this; }
  virtual ~TObject();

  static TClass StaticClass() noexcept;
  virtual TClass ClassType() const noexcept { return StaticClass(); }

  UnicodeString ClassName() const { return ClassType()->ClassName(); }
  bool ClassNameIs(std::u16string_view name) const noexcept { return ClassType()->ClassNameIs(name); }
  bool InheritsFrom(TClass c) const noexcept { return ClassType()->InheritsFrom(c); }
  template <class T>
  bool Is() const noexcept { return InheritsFrom(T::StaticClass()); }

  // Called after the most derived constructor and before the destructor, where the design uses them.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  // The live-object registry. O(1) on average; safe to call with any pointer value.
  static bool IsLiveObject(const void* p) noexcept;
  // True when P is a live object of class C or a descendant. The object cannot be freed while it is
  // asked about; an object still being constructed or destroyed answers with the class it has so far.
  static bool IsLiveObjectOf(const void* p, TClass c) noexcept;
  // Number of live objects (for leak checks in tests).
  static std::size_t LiveObjectCount() noexcept;
};

// Casts a pointer that came from a script to T when it is a live object of T's class; null otherwise.
template <class T>
T* CheckedObjectCast(const void* p) noexcept {
  if (!TObject::IsLiveObjectOf(p, T::StaticClass())) return nullptr;
  return static_cast<T*>(static_cast<TObject*>(const_cast<void*>(p)));
}

namespace Detail {
TClass MakeClassRecord(TClassRecord& rec, const char16_t* name, TClass parent, TObject* (*factory)()) noexcept;
template <class T>
TObject* DefaultFactory() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return new T();
  } else {
    return nullptr;
  }
}
template <class T>
constexpr auto FactoryOf() -> TObject* (*)() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) return &DefaultFactory<T>;
  else return nullptr;
}
}  // namespace Detail

}  // namespace Vesk

// Put at the top of a class body that derives from TObject (directly or not):
//   class TFoo : public TBar { VESK_CLASS(TFoo, TBar) ... };
// It declares the class reference and leaves the members after it public.
#define VESK_CLASS(Name, ParentName)                                                              \
 public:                                                                                          \
  using inherited = ParentName;                                                                   \
  static ::Vesk::TClass StaticClass() noexcept {                                                  \
    static ::Vesk::TClassRecord rec_;                                                             \
    static const ::Vesk::TClass cls_ = ::Vesk::Detail::MakeClassRecord(                           \
        rec_, u## #Name, ParentName::StaticClass(), ::Vesk::Detail::FactoryOf<Name>());            \
    return cls_;                                                                                  \
  }                                                                                               \
  ::Vesk::TClass ClassType() const noexcept override { return StaticClass(); }

// The same for a class whose name, as scripts see it, differs from its C++ name.
#define VESK_CLASS_NAMED(Name, ParentName, ScriptName)                                            \
 public:                                                                                          \
  using inherited = ParentName;                                                                   \
  static ::Vesk::TClass StaticClass() noexcept {                                                  \
    static ::Vesk::TClassRecord rec_;                                                             \
    static const ::Vesk::TClass cls_ = ::Vesk::Detail::MakeClassRecord(                           \
        rec_, ScriptName, ParentName::StaticClass(), ::Vesk::Detail::FactoryOf<Name>());           \
    return cls_;                                                                                  \
  }                                                                                               \
  ::Vesk::TClass ClassType() const noexcept override { return StaticClass(); }
