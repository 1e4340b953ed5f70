// What every binding unit of the code units shares: the member table (one row per bound member, its
// script types and the ownership of its results read from the C++ signature), the blocks of owner types
// that a unit registers in order, the registration row that pairs a position of the unit's name record
// with a wrapper's class record, and the helpers that spell parameter descriptions by hand.
//
//   constinit const TClassMember cTStringsMembers[] = {
//       TMembersOf<TStrings>::Function<u"Add", &TStrings::Add, u"S">(),
//       TMembersOf<TStrings>::Property<u"Capacity", &TStrings::Capacity, &TStrings::SetCapacity>(),
//       TMembersOf<TStrings>::Property<Default<u"Strings">, &TStrings::Strings, &TStrings::SetStrings, u"Index">(),
//       ...};
//
// - the wrapper's class name is <Owner>[Get|Set]<Member><Function|Procedure>; Named<u"Create",
//   u"TFileStreamCreateFunction01"> gives another;
// - the result's script type comes from the C++ result (T* of a catalogued class, TComPtr<I> of a
//   catalogued interface); ResultAs<T, u"Name"> names a wider type, ResultAs<void, ...> none;
// - a constructor's new object is handed to the script (HandToScript); the object a Part<u"Name"> getter
//   returns is marked as owned by its receiver, so the script cannot free it and it dies with its owner;
//   the new object a Handed<u"Name"> function makes for the script (a factory) is the script's, as a
//   constructor's is. Free accepts only the script's objects.
//
// Include only in binding units' .cpp files (it pulls in the template-heavy wrapper rows).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "CodeEval/uclsWrapperRows.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"

namespace Vesk {
class TIdentifierRegister;
class TRegNameReader;
}  // namespace Vesk

namespace Vesk::Bindings {

// One registration: its 1-based position in the registration order and its class record.
struct TUtilRow {
  int16_t Position;
  const TFunctionClass* Class;
};

// Parameter descriptions: name, value type, declared type name, kind.
consteval TParameterInfo In(UnicodeString Name, TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{Name, Kind, TypeName, pikInput, pmRequired};
}
consteval TParameterInfo Out(UnicodeString Name, TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{Name, Kind, TypeName, pikOutput, pmRequired};
}
consteval TParameterInfo InOut(UnicodeString Name, TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{Name, Kind, TypeName, pikInputOutput, pmRequired};
}
consteval TParameterInfo Str(UnicodeString Name) { return In(Name, bxUnicodeString, u"string"_us); }
// The receiver of a member: "Self", declared as its type.
consteval TParameterInfo Self(TBaseType Kind, UnicodeString TypeName) {
  return TParameterInfo{u"Self"_us, Kind, TypeName, pikSelf, pmRequired};
}

// Stores a value with status sOk into a by-reference variable (its old value released first).
template <TBaseType K, class V>
void StoreResult(TResultCache& Cache, const V& Value) {
  ClearResultCache(Cache);
  StoreInBox<K>(Cache.RecValue, Value);
  Cache.RecValueStatus = sOk;
}

// A new object that a constructor hands to the script: a reference-counted one gives up its creation
// reference, so that it lives without a counted reference until an interface to it is taken (and then
// as long as one is held), as scripts expect of such objects.
TObject* HandToScript(TObject* Object) noexcept;

// Makes an object of class C through its virtual constructor (the caller owns it). A class that has no
// constructor without arguments raises EInvalidOperation naming what makes one instead: the
// constructors registered for it or an ancestor (with their parameters), else the members whose result
// is such an object; only a class with neither gets the abstract-class error. The registration notes
// both as it registers the class library's members.
TObject* CreateInstanceOf(TClass C);

// ---- the type catalogue by C++ type --------------------------------------------------------------------

// How a registration obtains a script type: a catalogue getter with the type's class or description.
using TTypeGetter = DT (*)(TStructuredTypeIdentifierRegistration&);

// The description of an interface for the catalogue; specialised where the description is defined.
template <class I>
PInterfaceTypeInfo InterfaceTypeInfoOf() noexcept;

namespace MemberRows {
using TSTR = TStructuredTypeIdentifierRegistration;
template <class G>
struct TCatalogueEntry {
  const char16_t* Name;
  G Get;
};
// The catalogue's lists, by the names they register: a type is found by its script name, so the list
// needs none of the types declared here.
#define VESK_CATALOGUE_ENTRY(N) {u## #N, &TSTR::Get##N},
#define VESK_CATALOGUE_CUSTOM_ENTRY(N, ...) {u## #N, &TSTR::GetCustom##N},
inline constexpr TCatalogueEntry<DT (TSTR::*)(TClass)> cCatalogueClasses[] = {
    VESK_CATALOGUE_CLASSES(VESK_CATALOGUE_ENTRY) VESK_CATALOGUE_NAMED_CLASSES(VESK_CATALOGUE_CUSTOM_ENTRY)};
inline constexpr TCatalogueEntry<DT (TSTR::*)(PInterfaceTypeInfo)> cCatalogueInterfaces[] = {
    VESK_CATALOGUE_INTERFACES(VESK_CATALOGUE_ENTRY) VESK_CATALOGUE_NAMED_INTERFACES(VESK_CATALOGUE_CUSTOM_ENTRY)
        VESK_CATALOGUE_DERIVED_INTERFACES(VESK_CATALOGUE_CUSTOM_ENTRY)};
#undef VESK_CATALOGUE_ENTRY
#undef VESK_CATALOGUE_CUSTOM_ENTRY

consteval bool SameName(const char16_t* A, const char16_t* B) {
  for (; *A && *A == *B; ++A, ++B) {
  }
  return *A == *B;
}
// The position of T's getter in a list, or -1 (member pointers do not compare at compile time in every
// build: the sanitizers instrument the comparison).
template <class T, class G, std::size_t N>
consteval int FindGetter(const TCatalogueEntry<G> (&List)[N]) {
  for (std::size_t K = 0; K < N; ++K)
    if (SameName(List[K].Name, T::ScriptNameOf())) return static_cast<int>(K);
  return -1;
}
}  // namespace MemberRows

// Whether the catalogue has a getter for T (a class or interface with a script name of its own).
template <class T>
consteval bool IsCatalogued() {
  if constexpr (!requires { typename T::TScriptNameOwner; })
    return false;
  else if constexpr (!std::is_same_v<typename T::TScriptNameOwner, T>)
    return false;
  else if constexpr (std::is_base_of_v<TObject, T>)
    return MemberRows::FindGetter<T>(MemberRows::cCatalogueClasses) >= 0;
  else
    return MemberRows::FindGetter<T>(MemberRows::cCatalogueInterfaces) >= 0;
}

// The catalogue's id of T, registered on first use.
template <class T>
DT CatalogueType(TStructuredTypeIdentifierRegistration& STR) {
  static_assert(IsCatalogued<T>(),
                "the type is not in the catalogue (IdentReg/uclsTypeIdentifierRegistration.h): name one with ResultAs");
  if constexpr (std::is_base_of_v<TObject, T>) {
    constexpr int K = MemberRows::FindGetter<T>(MemberRows::cCatalogueClasses);
    return (STR.*MemberRows::cCatalogueClasses[K].Get)(T::StaticClass());
  } else {
    constexpr int K = MemberRows::FindGetter<T>(MemberRows::cCatalogueInterfaces);
    return (STR.*MemberRows::cCatalogueInterfaces[K].Get)(InterfaceTypeInfoOf<T>());
  }
}
template <class T>
inline constexpr TTypeGetter TypeOf = &CatalogueType<T>;

// ---- member tables -------------------------------------------------------------------------------------

// How a member is registered.
enum TMemberKind : uint8_t {
  mkConstructor,        // AddObjectContructor: a class receiver, a new object as result
  mkFunction,           // AddObjectFunction
  mkProcedure,          // AddObjectProcedure
  mkProperty,           // AddObjectProperty: a getter and, when writable, a setter
  mkClassFunction,      // AddClassFunction
  mkClassProcedure,     // AddClassProcedure
  mkClassProperty,      // AddClassProperty: a getter with a class receiver
  mkInterfaceFunction,  // AddInterfaceFunction
  mkGlobal,             // AddFunction: no owner
  mkInterfaceProcedure, // AddInterfaceProcedure
  mkInterfaceProperty,  // AddInterfaceProperty
};

// One member: its script name, how it is registered, its bindings and the result type it names.
struct TClassMember {
  UnicodeString Name;
  TMemberKind Kind;
  const TFunctionClass* Getter;  // the binding (of a property: its getter)
  const TFunctionClass* Setter = nullptr;
  TTypeGetter Result = nullptr;
  bool IsDefault = false;
  // The result is an object of exactly the class Result names, one that is not abstract: the member
  // is a way to obtain such objects (for the message of a class made without arguments).
  bool ResultConcrete = false;
};
using TMembers = std::span<const TClassMember>;

// The hand-written form (a binding made elsewhere, a result type named by hand). constexpr, not
// consteval: clang 14 refuses a consteval call in the table of a class template (a static member) as
// "not a constant expression"; the tables are constinit, so every row is still made while compiling.
constexpr TClassMember Constructor(UnicodeString Name, const TFunctionClass& C) {
  return {Name, mkConstructor, &C};
}
constexpr TClassMember Function(UnicodeString Name, const TFunctionClass& C, TTypeGetter Result = nullptr) {
  return {Name, mkFunction, &C, nullptr, Result};
}
constexpr TClassMember Procedure(UnicodeString Name, const TFunctionClass& C) {
  return {Name, mkProcedure, &C};
}
constexpr TClassMember Property(UnicodeString Name, const TFunctionClass& Getter,
                                const TFunctionClass* Setter = nullptr, TTypeGetter Result = nullptr,
                                bool IsDefault = false) {
  return {Name, mkProperty, &Getter, Setter, Result, IsDefault};
}
constexpr TClassMember ClassFunction(UnicodeString Name, const TFunctionClass& C,
                                     TTypeGetter Result = nullptr) {
  return {Name, mkClassFunction, &C, nullptr, Result};
}
constexpr TClassMember ClassProperty(UnicodeString Name, const TFunctionClass& Getter, TTypeGetter Result) {
  return {Name, mkClassProperty, &Getter, nullptr, Result};
}
constexpr TClassMember InterfaceFunction(UnicodeString Name, const TFunctionClass& C) {
  return {Name, mkInterfaceFunction, &C};
}

// A member as its row states it: a string literal is its script name; the variable templates below add
// what the signature cannot tell.
struct TMemberSpec {
  TRowName Name;
  TRowName ClassName;  // empty: derived from the owner and the member
  const TTypeGetter* Result = nullptr;  // a variable's address: a function's is no template argument here
  bool ResultStated = false;
  bool IsPart = false;
  bool IsDefault = false;
  bool IsHanded = false;
  TParamSpec Value = u"Value";  // a setter's value
  template <std::size_t N>
  consteval TMemberSpec(const char16_t (&S)[N]) noexcept : Name(S) {}
};

namespace MemberRows {
// constexpr, not consteval: clang 14 does not take a consteval call on a template parameter object in
// the variable templates below; their constexpr initialisers are evaluated while compiling all the same.
constexpr TMemberSpec With(TMemberSpec S, TRowName ClassName, const TTypeGetter* Result, int Flags) {
  if (ClassName.Size) S.ClassName = ClassName;
  if (Flags & 1) S.Result = Result, S.ResultStated = true;
  if (Flags & 2) S.IsPart = true;
  if (Flags & 4) S.IsDefault = true;
  if (Flags & 8) S.IsHanded = true;
  return S;
}
}  // namespace MemberRows

// The wrapper's class name where the design does not follow the rule.
template <TMemberSpec S, TRowName ClassName>
inline constexpr TMemberSpec Named = MemberRows::With(S, ClassName, nullptr, 0);
// A getter whose object its receiver owns.
template <TMemberSpec S>
inline constexpr TMemberSpec Part = MemberRows::With(S, {}, nullptr, 2);
// A result that is a new object made for the script (a factory, the answer of a search): the script's,
// as a constructor's is.
template <TMemberSpec S>
inline constexpr TMemberSpec Handed = MemberRows::With(S, {}, nullptr, 8);
// The default property of its owner.
template <TMemberSpec S>
inline constexpr TMemberSpec Default = MemberRows::With(S, {}, nullptr, 4);
// A property whose value the design declares as a type of its own (the "TDuplicates" read as Integer).
template <TMemberSpec S, TRowName TypeName, TBaseType Kind>
inline constexpr TMemberSpec ValueAs = [] {
  TMemberSpec R = S;
  R.Value = Arg<u"Value", TypeName, Kind>;
  return R;
}();
// The result's script type named by the design (R void: none).
inline constexpr TTypeGetter cNoType = nullptr;
template <class R, TMemberSpec S>
inline constexpr TMemberSpec ResultAs = MemberRows::With(S, {}, [] {
  if constexpr (std::is_void_v<R>)
    return &cNoType;
  else
    return &TypeOf<R>;
}(), 1);

// The result's script type from a getter of its own (a pointer type, ...).
template <const TTypeGetter* Getter, TMemberSpec S>
inline constexpr TMemberSpec ResultBy = MemberRows::With(S, {}, Getter, 1);

namespace MemberRows {

// A row function whose result passes through Post first.
template <auto G, auto Post, class Sig = std::remove_cv_t<decltype(G)>>
struct TAfter;
template <auto G, auto Post, class R, class... A>
struct TAfter<G, Post, R (*)(A...)> {
  static auto Call(A... Args) { return Post(G(std::forward<A>(Args)...)); }
};

// A new object of a constructor: the script's.
inline TObject* HandedToScript(TObject* Object) noexcept { return HandToScript(Object); }
// An object its receiver owns: the script may not free it, and a use after its owner died is refused.
template <class P>
P* MarkedAsPart(P* Object) noexcept {
  if (Object) TObject::MarkOwnedByObject(Object, true);
  return Object;
}

template <class P>
P* MarkedAsScripts(P* Object) noexcept {
  if (Object) HandToScript(Object);
  return Object;
}

template <class F>
struct TResultOf;
template <class R, class... A>
struct TResultOf<R (*)(A...)> {
  using Type = Vesk::Detail::Rows::TRowValue<std::remove_cvref_t<R>>;
};

// The script type the result of G names.
template <class G>
using TResultType = typename TResultOf<std::remove_cv_t<G>>::Type;

template <TMemberSpec S, auto G>
consteval TTypeGetter ResultTypeOf() {
  using R = TResultType<decltype(G)>;
  namespace Rows = Vesk::Detail::Rows;
  if constexpr (S.ResultStated) return *S.Result;
  else if constexpr (Rows::IsObjectPointer<R>) return TypeOf<std::remove_pointer_t<R>>;
  else if constexpr (Rows::TIsComPtr<R>::value) return TypeOf<typename Rows::TIsComPtr<R>::TInterface>;
  else return nullptr;
}

template <TMemberSpec S, auto G>
consteval bool ResultIsConcrete() {
  using R = TResultType<decltype(G)>;
  if constexpr (S.ResultStated || !Vesk::Detail::Rows::IsObjectPointer<R>) return false;
  else return !std::is_abstract_v<std::remove_pointer_t<R>>;
}

template <class T, TMemberSpec S, TRowName Prefix, TRowName Suffix>
consteval TRowName WrapperName() {
  if (S.ClassName.Size) return S.ClassName;
  TRowName N = ScriptNameOf<T>();
  N.Append(Prefix).Append(S.Name).Append(Suffix);
  return N;
}

template <class T, TMemberSpec S, auto F>
consteval auto GetterFunction() {
  constexpr auto G = RowFunction<T, F>();
  if constexpr (S.IsPart)
    return &TAfter<G, &MarkedAsPart<std::remove_pointer_t<TResultType<decltype(G)>>>>::Call;
  else if constexpr (S.IsHanded)
    return &TAfter<G, &MarkedAsScripts<std::remove_pointer_t<TResultType<decltype(G)>>>>::Call;
  else
    return G;
}

}  // namespace MemberRows

namespace MemberRows {
// The members of an interface are registered as interface members.
template <class T>
consteval TMemberKind KindFor(TMemberKind K) {
  if constexpr (std::is_base_of_v<TObject, T>) {
    return K;
  } else {
    if (K == mkFunction) return mkInterfaceFunction;
    if (K == mkProcedure) return mkInterfaceProcedure;
    if (K == mkProperty) return mkInterfaceProperty;
    return K;
  }
}
}  // namespace MemberRows

// The members of the bound type T, each a row whose descriptions, wrapper name and result type come
// from its function: F is a member function of T (or of an ancestor) or a plain function that takes
// the receiver first (T*, TClassOf<T> or TComPtr<T>); then one name per further parameter. The members
// of an interface T (its receiver a TComPtr<T>, queried for T) are registered as interface members.
template <class T>
struct TMembersOf {
  template <TMemberSpec S, auto F, TParamSpec... P>
  static consteval TClassMember Function() {
    return Make<mkFunction, S, F, u"", u"Function", P...>();
  }
  template <TMemberSpec S, auto F, TParamSpec... P>
  static consteval TClassMember Procedure() {
    return Make<mkProcedure, S, F, u"", u"Procedure", P...>();
  }
  template <TMemberSpec S, auto F, TParamSpec... P>
  static consteval TClassMember ClassFunction() {
    return Make<mkClassFunction, S, F, u"", u"Function", P...>();
  }
  template <TMemberSpec S, auto F, TParamSpec... P>
  static consteval TClassMember ClassProcedure() {
    return Make<mkClassProcedure, S, F, u"", u"Procedure", P...>();
  }
  template <TMemberSpec S, auto F, TParamSpec... P>
  static consteval TClassMember InterfaceFunction() {
    return Make<mkInterfaceFunction, S, F, u"", u"Function", P...>();
  }
  // F takes TClassOf<T> first and makes the object, which the row hands to the script.
  template <TMemberSpec S, auto F, TParamSpec... P>
  static consteval TClassMember Constructor() {
    constexpr auto G = &MemberRows::TAfter<RowFunction<T, F>(), &MemberRows::HandedToScript>::Call;
    using TRow = TDerivedRow<MemberRows::WrapperName<T, S, u"", u"Function">(), true, G, 0, P...>;
    return {RowString<S.Name>(), mkConstructor, &TRow::Row.Class};
  }
  // Get reads, Set (nullptr: read-only) writes the value after the same index parameters P.
  template <TMemberSpec S, auto Get, auto Set = nullptr, TParamSpec... P>
  static consteval TClassMember Property() {
    TClassMember M = Make<mkProperty, S, Get, u"Get", u"Function", P...>();
    if constexpr (!std::is_same_v<decltype(Set), std::nullptr_t>) {
      constexpr auto G = RowFunction<T, Set>();
      using TSetter = TDerivedRow<MemberRows::WrapperName<T, S, u"Set", u"Procedure">(), true, G, 0, P..., S.Value>;
      M.Setter = &TSetter::Row.Class;
    }
    M.IsDefault = S.IsDefault;
    return M;
  }
  template <TMemberSpec S, auto Get, TParamSpec... P>
  static consteval TClassMember ClassProperty() {
    TClassMember M = Make<mkClassProperty, S, Get, u"Get", u"Function", P...>();
    return M;
  }

 private:
  template <TMemberKind K, TMemberSpec S, auto F, TRowName Prefix, TRowName Suffix, TParamSpec... P>
  static consteval TClassMember Make() {
    constexpr auto G = MemberRows::GetterFunction<T, S, F>();
    using TRow = TDerivedRow<MemberRows::WrapperName<T, S, Prefix, Suffix>(), true, G, 0, P...>;
    TClassMember M{RowString<S.Name>(), MemberRows::KindFor<T>(K), &TRow::Row.Class, nullptr,
                   MemberRows::ResultTypeOf<S, G>()};
    M.ResultConcrete = MemberRows::ResultIsConcrete<S, G>();
    return M;
  }
};

// A routine without owner: T<Name>Function unless Named says otherwise.
template <TMemberSpec S, auto F, TParamSpec... P>
consteval TClassMember Global() {
  constexpr auto G = MemberRows::GetterFunction<void, S, F>();
  constexpr TRowName Name = S.ClassName.Size ? S.ClassName : JoinedName(u"T", S.Name, u"Function");
  using TRow = TDerivedRow<Name, false, G, 0, P...>;
  return {RowString<S.Name>(), mkGlobal, &TRow::Row.Class, nullptr, MemberRows::ResultTypeOf<S, G>()};
}

// ---- blocks of owner types -----------------------------------------------------------------------------

// An owner type in a unit's registration order: the run of positions its members take. A block without
// a member table keeps its positions free for the binding of its type (What says which); a block
// without positions only makes its type known to scripts (for declarations, "is" and "as").
struct TClassBlock {
  TTypeGetter Owner;  // null: routines without owner
  int16_t Count;
  TMembers (*Members)() noexcept;
  const char16_t* What;  // of a block not bound yet: its members
};

template <const auto& Table>
TMembers MembersOf() noexcept {
  return Table;
}
constexpr TClassBlock Bound(TTypeGetter Owner, int16_t Count, TMembers (*Members)() noexcept) {
  return {Owner, Count, Members, nullptr};
}
template <const auto& Table>
constexpr TClassBlock Bound(TTypeGetter Owner) {
  return {Owner, static_cast<int16_t>(std::size(Table)), &MembersOf<Table>, nullptr};
}
constexpr TClassBlock Known(TTypeGetter Owner) { return {Owner, 0, nullptr, nullptr}; }
constexpr TClassBlock Waiting(int16_t Count, const char16_t* What) { return {nullptr, Count, nullptr, What}; }

// The positions the blocks take, summed at compile time.
template <std::size_t N>
consteval int32_t PositionCount(const TClassBlock (&Blocks)[N]) {
  int32_t Count = 0;
  for (const TClassBlock& B : Blocks) Count += B.Count;
  return Count;
}

// The member names at their positions (empty where a block waits); a table whose members do not fill
// their block is a fault of the unit and stops the registration.
void FillBlockNames(std::span<const TClassBlock> Blocks, std::span<UnicodeString> Names, const char16_t* UnitName);
// A unit's name record, built from its blocks on first use and kept for the process.
template <const auto& Blocks>
const std::array<UnicodeString, PositionCount(Blocks)>& BlockNamesOf(const char16_t* UnitName) {
  static const auto Built = [UnitName] {
    std::array<UnicodeString, PositionCount(Blocks)> Names;
    FillBlockNames(Blocks, Names, UnitName);
    return Names;
  }();
  return Built;
}
// Registers the blocks in order, each member under the next name of the record.
void RegisterBlocks(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, TRegNameReader& Names,
                    std::span<const TClassBlock> Blocks);
void RegisterMember(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, DT Owner,
                    const UnicodeString& Name, const TClassMember& M);

}  // namespace Vesk::Bindings
