// The root class TObject, its class references (TClass), the one creation path and the registry of live
// objects.
//
// Every TObject is entered in a process-wide registry while it exists, so that a pointer that a script
// hands back to the system can be checked before it is used: a freed or foreign pointer is an error
// message, never a crash.
//
// Objects are made through one path: New<T>(...) (and MakeInterfaced, and the class factory, which use
// it). It takes a block from the small-block pool (SmallBlocks.h; a larger object from operator new),
// runs the constructors, calls AfterConstruction, and only then records the object in the registry
// under its class. Freeing (delete, the owner New hands out, the last release of a reference-counted
// object) leaves the registry first, then calls BeforeDestruction, then runs the destructors and gives
// the block back. `new T` itself does not compile for a TObject; `::new` would bypass the path and is
// not to be used.
//
// Every object also carries a serial number, given when it is made and never given again (32 bits from
// one counter: an address would have to be reused with exactly the serial of four thousand million
// objects later). A reference that scripts hold (TObjectReference: boxes, and through them variables,
// fields, arrays and Variants) keeps the serial beside the pointer, so that a freed object whose address
// a new object took is still a freed object to it.
//
// Which objects a script may free is positive: the script's mark (MarkOwnedByScript) is set when a
// constructor the script called made the object, or a statement hands it over as the script's; an
// object another object owns carries that owner's mark (MarkOwnedByObject) while it is owned. Both marks
// live in the registry entry and leave with it.
//
// TObject's own constructor enters every object as a plain TObject, and its destructor leaves the
// registry unless the creation path completed the object (the destroying delete has then left it). So
// an object made outside the path (a local, a member, an element held by value) is live for its whole
// life, and IsLiveObjectOf says true for it only for TObject's class, because the registry never reads
// an object to learn its class; an object under construction on the path is likewise known only as a
// TObject. Such an object gets no AfterConstruction or BeforeDestruction call. Where a local or member
// must be known by its class (handed to code that checks it), declare it as TInPlace<T>.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <typeinfo>

#include "Platform/Core/SmallBlocks.h"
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
  // The C++ type that declared the record: a subclass that declares no record of its own reports its
  // parent's record but has another layout, so per-class caches check it.
  const std::type_info* Type;
  // The class's number in the live-object registry.
  uint32_t Id;
  // The size of an instance in bytes.
  uint32_t InstanceSize;
  // The interface table of the class (Interfaces.cpp), published once filled; never freed.
  mutable std::atomic<const void*> InterfaceTable{nullptr};

  UnicodeString ClassName() const { return UnicodeString(Name); }
  bool ClassNameIs(std::u16string_view name) const noexcept;  // ASCII case-insensitive, as the runtime
  bool InheritsFrom(TClass ancestor) const noexcept;
  // Makes an instance through the virtual constructor (the creation path); raises when there is none.
  // The caller owns the result: it deletes it, or adopts the one reference a reference-counted object
  // is handed out with (TComPtr<T>::Adopt).
  TObject* Create() const;
};

class TObject {
 public:
  TObject() noexcept;
  TObject(const TObject&) noexcept;
  TObject& operator=(const TObject&) noexcept { return *this; }
  virtual ~TObject();

  // Heap objects come from New<T>; delete leaves the registry and calls BeforeDestruction before any
  // destructor runs.
  static void* operator new(std::size_t) = delete;
  static void operator delete(TObject* obj, std::destroying_delete_t) noexcept;

  static TClass StaticClass() noexcept;
  using TScriptNameOwner = TObject;
  static constexpr const char16_t* ScriptNameOf() noexcept { return u"TObject"; }
  virtual TClass ClassType() const noexcept { return StaticClass(); }

  UnicodeString ClassName() const { return ClassType()->ClassName(); }
  bool ClassNameIs(std::u16string_view name) const noexcept { return ClassType()->ClassNameIs(name); }
  bool InheritsFrom(TClass c) const noexcept { return ClassType()->InheritsFrom(c); }
  template <class T>
  bool Is() const noexcept { return InheritsFrom(T::StaticClass()); }

  // Called after the most derived constructor and before the destructor, where the design uses them.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  // The live-object registry: a few loads, without a lock; safe to call with any pointer value, and
  // answered from the registry's own record: the object itself is never read.
  static bool IsLiveObject(const void* p) noexcept;
  // True when P is a live object of class C or a descendant. An object made through the path is known
  // by its class from the end of its construction to the start of its destruction; one made outside
  // it only as a TObject (see the top of this file).
  static bool IsLiveObjectOf(const void* p, TClass c) noexcept;
  // Objects that another object owns and frees with itself (the encoding a string stream owns, the
  // stream of an adapter that owns it) carry their owner's mark while it owns them, so that whoever
  // frees objects on a script's behalf can refuse them. The mark lives in the object's registry entry
  // and leaves with it; an object that is not live cannot be marked.
  static void MarkOwnedByObject(const TObject* Object, bool Owned) noexcept;
  static bool IsOwnedByObject(const void* p) noexcept;
  // The script's mark: set by whoever hands a new object to a script as the script's own; Free and the
  // other releases of a script are allowed only for a marked object that no other object owns.
  static void MarkOwnedByScript(const TObject* Object, bool Owned) noexcept;
  static bool IsOwnedByScript(const void* p) noexcept;
  // The serial number of a live object (never 0).
  uint32_t Serial() const noexcept { return FSerial; }
  // The serial of P when it is a live object; 0 otherwise. The object is read only once the registry
  // says it is live.
  static uint32_t SerialOfLive(const void* p) noexcept;
  // Number of live objects, for leak checks: a sum of per-thread tallies, exact when no other thread
  // is making or freeing objects.
  static std::size_t LiveObjectCount() noexcept;
  // Made outside the creation path (a local, a member, a copy such as a thrown exception): its storage
  // belongs to whoever holds it, so it is never freed through delete.
  bool IsPlainObject() const noexcept { return FBlockClass == 0; }

 private:
  friend struct TObjectAccess;
  // The pool class of the block the creation path made the object in (Detail::BlockClassOf); 0 for an
  // object made outside the path, or one whose creation has not completed. It lives in padding that
  // the class has anyway.
  uint8_t FBlockClass;
  // Lives in the same padding.
  uint32_t FSerial;
};

// A reference to an object as scripts hold it: the pointer and the serial of the object it named when it
// was stored. Reading it gives the object while that object lives, and once it is freed a pointer that
// no live check passes (the address with its lowest bit set), also after a new object took the address:
// every place that checks objects handed to it then reports the instance error, and such a reference
// compares unequal to every live object. Null stays null. Trivially copyable, so boxes copy it as bytes.
struct TObjectReference {
  TObject* FObject;
  uint32_t FSerial;

  TObjectReference() noexcept = default;
  TObjectReference(TObject* Object) noexcept : FObject(Object), FSerial(Object ? TObject::SerialOfLive(Object) : 0) {}
  TObjectReference& operator=(TObject* Object) noexcept { return *this = TObjectReference(Object); }
  operator TObject*() const noexcept { return Get(); }
  TObject* Get() const noexcept {
    if (!FObject || (FSerial != 0 && TObject::SerialOfLive(FObject) == FSerial)) return FObject;
    return Stale(FObject);
  }
  // The pointer as stored, for messages and for what never dereferences it.
  TObject* Raw() const noexcept { return FObject; }
  // The pointer that stands for a freed object at P: no live check passes it.
  static TObject* Stale(TObject* p) noexcept {
    return reinterpret_cast<TObject*>(reinterpret_cast<uintptr_t>(p) | 1);
  }
};
static_assert(std::is_trivially_copyable_v<TObjectReference> && std::is_trivially_default_constructible_v<TObjectReference>);

// IsLiveObjectOf for a call site that meets objects of one class again and again (a member called in a
// script loop): it remembers the last class that passed against the class asked for, and answers an
// object of that class from the registry entry alone, without walking the class's ancestry. Class
// numbers are never reused, so what it remembers stays true. Any thread; a copy starts empty.
class TLiveObjectCheck {
 public:
  TLiveObjectCheck() noexcept = default;
  TLiveObjectCheck(const TLiveObjectCheck&) noexcept {}
  TLiveObjectCheck& operator=(const TLiveObjectCheck&) noexcept { return *this; }
  bool Passes(const void* p, TClass c) noexcept;

 private:
  // The number of the class asked for (high half) and of the one that passed.
  std::atomic<uint64_t> FPassed{0};
};

// Casts a pointer that came from a script to T when it is a live object of T's class; null otherwise.
template <class T>
T* CheckedObjectCast(const void* p) noexcept {
  if (!TObject::IsLiveObjectOf(p, T::StaticClass())) return nullptr;
  return static_cast<T*>(static_cast<TObject*>(const_cast<void*>(p)));
}

namespace Detail {
TClass MakeClassRecord(TClassRecord& rec, const char16_t* name, TClass parent, TObject* (*factory)(),
                       const std::type_info& type, std::size_t instanceSize) noexcept;

// The pool class of a block of Size bytes: 1..SmallBlockClasses for the small-block pool (SmallBlocks.h),
// LargeBlock for operator new.
constexpr uint8_t LargeBlock = 255;
constexpr uint8_t BlockClassOf(std::size_t size) noexcept {
  return size <= SmallBlockGranularity * SmallBlockClasses
             ? static_cast<uint8_t>((size + SmallBlockGranularity - 1) / SmallBlockGranularity)
             : LargeBlock;
}
// The block of an object of Size bytes, and its return.
void* AllocateObjectBlock(uint8_t blockClass, std::size_t size);
void FreeObjectBlock(void* block, uint8_t blockClass) noexcept;
// Ends a creation: AfterConstruction, then the registry. On failure the object is destroyed (without
// BeforeDestruction: it never was complete) and freed, and the exception passes on.
void CompleteCreation(TObject* obj, void* block, TClass cls, uint8_t blockClass);
// Frees an object whose constructor has run but that never completed creation.
void DiscardObject(TObject* obj, void* block, uint8_t blockClass) noexcept;
// Records the object under a new class (TInPlace).
void RecordLiveClass(const TObject* obj, TClass cls) noexcept;
// The live objects counted one by one in the registry (a walk of all of it), to check LiveObjectCount.
std::size_t WalkLiveObjects() noexcept;

// The creation path. The result is complete, registered and owned by the caller; a reference-counted
// object holds its creation reference (count 1) from before its constructors run.
template <class T, class... Args>
T* Create(Args&&... args) {
  static_assert(std::is_base_of_v<TObject, T>, "only TObject classes are made through the creation path");
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "over-aligned objects are not supported");
  constexpr uint8_t blockClass = BlockClassOf(sizeof(T));
  void* block = AllocateObjectBlock(blockClass, sizeof(T));
  T* obj;
  try {
    obj = ::new (block) T(std::forward<Args>(args)...);
  } catch (...) {
    FreeObjectBlock(block, blockClass);
    throw;
  }
  CompleteCreation(obj, block, T::StaticClass(), blockClass);
  return obj;
}

template <class T>
TObject* DefaultFactory() {
  if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
    return Create<T>();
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

template <class I>
class TComPtr;

// Makes an object through the creation path. A reference-counted class (one that derives from
// TInterfacedObject) comes as TComPtr<T> holding the creation reference; any other as std::unique_ptr<T>,
// whose delete leaves the registry before the destructors run.
template <class T, class... Args>
auto New(Args&&... args) {
  T* obj = Detail::Create<T>(std::forward<Args>(args)...);
  if constexpr (requires { typename T::TReferenceCounted; }) {
    return TComPtr<T>::Adopt(obj);
  } else {
    return std::unique_ptr<T>(obj);
  }
}

// A local or member object made through the creation path: it is known to the registry by its class
// and gets AfterConstruction and BeforeDestruction, as a heap object made by New does.
template <class T>
class TInPlace final : public T {
 public:
  template <class... Args>
  explicit TInPlace(Args&&... args) : T(std::forward<Args>(args)...) {
    this->AfterConstruction();
    Detail::RecordLiveClass(this, T::StaticClass());
  }
  ~TInPlace() override {
    Detail::RecordLiveClass(this, TObject::StaticClass());
    this->BeforeDestruction();
  }
  TInPlace(const TInPlace&) = delete;
  TInPlace& operator=(const TInPlace&) = delete;
};

}  // namespace Vesk

// Put at the top of a class body that derives from TObject (directly or not):
//   class TFoo : public TBar { VESK_CLASS(TFoo, TBar) ... };
// It declares the class reference and leaves the members after it public.
#define VESK_CLASS(Name, ParentName)                                                                    \
 public:                                                                                                \
  using inherited = ParentName;                                                                         \
  static ::Vesk::TClass StaticClass() noexcept {                                                        \
    static ::Vesk::TClassRecord rec_;                                                                   \
    static const ::Vesk::TClass cls_ =                                                                  \
        ::Vesk::Detail::MakeClassRecord(rec_, u## #Name, ParentName::StaticClass(),                     \
                                        ::Vesk::Detail::FactoryOf<Name>(), typeid(Name), sizeof(Name)); \
    return cls_;                                                                                        \
  }                                                                                                     \
  /* The script name at compile time, for binding tables; TScriptNameOwner tells an inherited one. */   \
  using TScriptNameOwner = Name;                                                                        \
  static constexpr const char16_t* ScriptNameOf() noexcept { return u## #Name; }                        \
  ::Vesk::TClass ClassType() const noexcept override { return StaticClass(); }

// The same for a class whose name, as scripts see it, differs from its C++ name.
#define VESK_CLASS_NAMED(Name, ParentName, ScriptName)                                                  \
 public:                                                                                                \
  using inherited = ParentName;                                                                         \
  static ::Vesk::TClass StaticClass() noexcept {                                                        \
    static ::Vesk::TClassRecord rec_;                                                                   \
    static const ::Vesk::TClass cls_ =                                                                  \
        ::Vesk::Detail::MakeClassRecord(rec_, ScriptName, ParentName::StaticClass(),                    \
                                        ::Vesk::Detail::FactoryOf<Name>(), typeid(Name), sizeof(Name)); \
    return cls_;                                                                                        \
  }                                                                                                     \
  ::Vesk::TClass ClassType() const noexcept override { return StaticClass(); }
