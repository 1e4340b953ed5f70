// The members of the character-tree registers and the mapping registers, wide and 8-bit.
//
// Nodes cross as typed pointers tagged with their family's own record type ("PCharNodeRecord",
// "PAnsiCharNodeRecord"), so a node of one family is refused by the other; a nil node is refused too,
// and the register itself refuses a node it did not make. A lookup that answers False clears its
// output variable.

#include "CodeUnits/uclsUtilClassWrappersRows.h"
#include "Utils/uclsAnsiCharacterTreeRegister.h"
#include "Utils/uclsCharacterTreeRegister.h"

// Both node record types get their type information here, at namespace scope, ahead of the
// `TypeInfo<TNode>()` calls in `Tagged` and `NodeType` below.
VESK_RECORD_TYPEINFO(Vesk::TCharNodeRecord)
VESK_RECORD_TYPEINFO(Vesk::TAnsiCharNodeRecord)

namespace Vesk::UtilClassWrappers {
// Named, so that the unit's files share one translation unit without their helpers meeting.
namespace CharTreeRows {
namespace {

using Bindings::Named;
using Bindings::ResultBy;
using Bindings::TTypeGetter;

// Only declared. Just the `char16_t` and `char` specialisations exist, so `TTreeRows` or
// `TMappingRows` with any other character type fails to compile.
template <class CharT>
struct TFamily;
// The wide family: `char16_t` characters, `UnicodeString` keys, and the wide register classes that
// `TTreeRows` and `TMappingRows` reach through the aliases below.
template <>
struct TFamily<char16_t> {
  using TNode = TCharNodeRecord;
  using TBase = TBaseCharacterTreeRegister;
  using TObjects = TCharacterTreeRegister;
  using TInt64s = TCharacterTreeInt64Register;
  using TMapping = TMappingRegister;
  using TKey = UnicodeString;
  // The script type name given to every Node argument in the `TTreeRows` tables, through
  // `Arg<u"Node", NodeName, bxPointer>`.
  static constexpr TRowName NodeName = u"PCharNodeRecord";
  // The result type of the two Find rows. `cNodeType` hands this getter to `ResultBy`, and it asks
  // the registration for a pointer type over this family's record.
  static DT NodeType(TStructuredTypeIdentifierRegistration& STR) {
    return STR.GetPCharNodeRecord(TypeInfo<TNode>());
  }
};
// The 8-bit twin of the wide family, with the same member names so one template body serves both.
// Keys are `AnsiString` and characters are `char`.
template <>
struct TFamily<char> {
  using TNode = TAnsiCharNodeRecord;
  using TBase = TBaseAnsiCharacterTreeRegister;
  using TObjects = TAnsiCharacterTreeRegister;
  using TInt64s = TAnsiCharacterTreeInt64Register;
  using TMapping = TAnsiMappingRegister;
  using TKey = AnsiString;
  // Must stay distinct from the wide `NodeName`; this name is what a Node argument of this family
  // is declared with.
  static constexpr TRowName NodeName = u"PAnsiCharNodeRecord";
  static DT NodeType(TStructuredTypeIdentifierRegistration& STR) {
    return STR.GetPAnsiCharNodeRecord(TypeInfo<TNode>());
  }
};

// Keys and characters count only when they arrive exactly: an 8-bit text that would lose characters is
// refused, not looked up by its best fit.

// Stores V when Found, else clears the variable.
template <class V, class T>
bool Answer(bool Found, TOut<V> Out, const T& Value) {
  // Found is passed through unchanged, so callers can return `Answer(...)` directly. A miss clears
  // the cache instead of storing the callee's default, such as `nullptr` or 0.
  if (Found)
    Out.Store(Value);
  else
    ClearResultCache(Out.Cache);
  return Found;
}

// One set of forwarding wrappers and row tables per character family. `W` and `A` below
// instantiate it, and the exported accessors return its three tables.
template <class CharT>
struct TTreeRows {
  using F = TFamily<CharT>;
  using TNode = typename F::TNode;
  using TBase = typename F::TBase;
  using TKey = typename F::TKey;
  using PNode = TPointerTo<TNode>;
  // Held as a static constexpr member so that `ResultBy<&cNodeType, ...>` can take its address as
  // a template argument.
  static constexpr TTypeGetter cNodeType = &F::NodeType;

  // Pairs the raw node with the type information of this family's record. A nil node from `Find`
  // is tagged just the same.
  static TTypedPointer Tagged(TNode* Node) { return TTypedPointer{Node, TypeInfo<TNode>()}; }

  // ---- the base: search and constructor ----
  // The constructor of the receiver's class; a mapping register needs its own two-argument Create.
  static TRowResult<TObject*> Create(TClassOf<TBase> C, bool CaseSensitive) {
    // Mapping classes are refused first. They are built through `TMappingRows::Create`, which also
    // takes `OwnsObjects`.
    if (C.Class->InheritsFrom(F::TMapping::StaticClass())) return eInvalidParameter;
    // The class only selects which register is built. A script class derived from
    // `TCharacterTreeRegister` still gets a plain `TObjects`, since `Detail::Create` is
    // instantiated with the family type, not `C.Class`.
    if (C.Class->InheritsFrom(F::TObjects::StaticClass()))
      return static_cast<TObject*>(HandToScript(Detail::Create<typename F::TObjects>(CaseSensitive)));
    if (C.Class->InheritsFrom(F::TInt64s::StaticClass()))
      return static_cast<TObject*>(HandToScript(Detail::Create<typename F::TInt64s>(CaseSensitive)));
    // Any class passing neither test gets the base register itself.
    return static_cast<TObject*>(HandToScript(Detail::Create<TBase>(CaseSensitive)));
  }
  static void SearchStart(TBase* Self) { Self->SearchStart(); }
  static void Optimize(TBase* Self) { Self->Optimize(); }
  static bool SearchAdvance(TBase* Self, TExact<CharT> Chr) { return Self->SearchAdvance(Chr.Value); }
  static TTypedPointer Find(TBase* Self, TExact<CharT> Chr) { return Tagged(Self->Find(Chr.Value)); }
  // A nil Node is refused with `eInvalidParameter` before `Find` sees it. Otherwise the
  // two-argument `Find` searches on from that node, and its answer is tagged like the one-argument
  // form.
  static TRowResult<TTypedPointer> FindAfter(TBase* Self, TExact<CharT> Chr, PNode Node) {
    if (!Node.Pointer) return eInvalidParameter;
    return Tagged(Self->Find(Chr.Value, Node.Pointer));
  }
  // The object comes back through `Obj`. When the register reports no object, `Answer` clears the
  // variable rather than storing the `nullptr` start value.
  static bool SearchObject(TBase* Self, TOut<TObject*> Obj) {
    TObject* O = nullptr;
    const bool Found = Self->SearchObject(O);
    return Answer(Found, Obj, O);
  }

  // ---- key to object ----
  using TObjects = typename F::TObjects;
  // Key is unwrapped from `TExact`, so a key that did not arrive exactly never reaches `Add`.
  static void ObjAdd(TObjects* Self, TExact<TKey> Key, TObject* Item) { Self->Add(Key.Value, Item); }
  static bool ObjGetItem(TObjects* Self, TExact<TKey> Key, TOut<TObject*> Item) {
    TObject* O = nullptr;
    const bool Found = Self->GetItem(Key.Value, O);
    return Answer(Found, Item, O);
  }
  static bool ObjSearchItem(TObjects* Self, TOut<TObject*> Item) {
    TObject* O = nullptr;
    const bool Found = Self->SearchItem(O);
    return Answer(Found, Item, O);
  }
  // Returns `TRowResult<bool>` rather than `bool`, so a nil node is an error (`eInvalidParameter`)
  // and not just a False answer. A non-nil node falls through to `GetNodeItem` and `Answer`.
  static TRowResult<bool> ObjGetNodeItem(TObjects* Self, PNode Node, TOut<TObject*> Item) {
    if (!Node.Pointer) return eInvalidParameter;
    TObject* O = nullptr;
    const bool Found = Self->GetNodeItem(Node.Pointer, O);
    return Answer(Found, Item, O);
  }
  // Read-only: the row passes `nullptr` as setter, so `ItemByKey` has no write path.
  static TObject* ObjItemByKey(TObjects* Self, TExact<TKey> Key) { return Self->GetObjectsByKey(Key.Value); }

  // ---- key to item number ----
  using TInt64s = typename F::TInt64s;
  // The third argument of `Add` is `nullptr`, so an item number added from a script never carries
  // an object.
  static void IntAdd(TInt64s* Self, TExact<TKey> Key, int64_t Item) { Self->Add(Key.Value, Item, nullptr); }
  // The item number starts at 0, but on a miss `Answer` clears `Item` rather than storing that 0.
  static bool IntGetItem(TInt64s* Self, TExact<TKey> Key, TOut<int64_t> Item) {
    int64_t I = 0;
    const bool Found = Self->GetItem(Key.Value, I);
    return Answer(Found, Item, I);
  }
  static bool IntSearchItem(TInt64s* Self, TOut<int64_t> Item) {
    int64_t I = 0;
    const bool Found = Self->SearchItem(I);
    return Answer(Found, Item, I);
  }
  // Same nil-node guard as `ObjGetNodeItem`: `eInvalidParameter` before the register is touched.
  static TRowResult<bool> IntGetNodeItem(TInt64s* Self, PNode Node, TOut<int64_t> Item) {
    if (!Node.Pointer) return eInvalidParameter;
    int64_t I = 0;
    const bool Found = Self->GetNodeItem(Node.Pointer, I);
    return Answer(Found, Item, I);
  }
  static int64_t IntItemByKey(TInt64s* Self, TExact<TKey> Key) { return Self->GetIDsByKey(Key.Value); }

  // Re-exposed so the `Arg` specs in the row tables can name it without going through `F`.
  static constexpr TRowName NodeName = F::NodeName;
  using B = TMembersOf<TBase>;
  // Built at compile time. The constructor row gets a wrapper class named from the base's script
  // name plus "CreateFunction". The second Find row uses `Named` with "FindFunction01" so the two
  // Find overloads get separate wrapper names, while both results are typed through `cNodeType`.
  static inline constinit const TClassMember BaseRows[] = {
      Bindings::Constructor(u"Create"_us, DerivedRowClass<JoinedName(ScriptNameOf<TBase>(), u"CreateFunction"), true,
                                                           &Create, u"CaseSensitive">),
      B::template Procedure<u"SearchStart", &SearchStart>(),
      B::template Procedure<u"Optimize", &Optimize>(),
      B::template Function<u"SearchAdvance", &SearchAdvance, u"Chr">(),
      B::template Function<ResultBy<&cNodeType, u"Find">, &Find, u"Chr">(),
      B::template Function<ResultBy<&cNodeType, Named<u"Find", JoinedName(ScriptNameOf<TBase>(), u"FindFunction01")>>,
                           &FindAfter, u"Chr", Arg<u"Node", NodeName, bxPointer>>(),
      B::template Function<u"SearchObject", &SearchObject, u"Obj">()};

  using O = TMembersOf<TObjects>;
  // Rows for the key-to-object register. `GetNodeItem` declares its Node with this family's
  // `NodeName`, so a node of the other family is refused at the argument.
  static inline constinit const TClassMember ObjectRows[] = {
      O::template Procedure<u"Add", &ObjAdd, u"Key", u"Item">(),
      O::template Function<u"GetItem", &ObjGetItem, u"Key", u"Item">(),
      O::template Function<u"SearchItem", &ObjSearchItem, u"Item">(),
      O::template Function<u"GetNodeItem", &ObjGetNodeItem, Arg<u"Node", NodeName, bxPointer>, u"Item">(),
      O::template Property<u"ItemByKey", &ObjItemByKey, nullptr, u"Key">()};

  using I = TMembersOf<TInt64s>;
  // The `int64_t` twin of `ObjectRows`, with the same names and argument lists, wired to the
  // `Int*` wrappers.
  static inline constinit const TClassMember Int64Rows[] = {
      I::template Procedure<u"Add", &IntAdd, u"Key", u"Item">(),
      I::template Function<u"GetItem", &IntGetItem, u"Key", u"Item">(),
      I::template Function<u"SearchItem", &IntSearchItem, u"Item">(),
      I::template Function<u"GetNodeItem", &IntGetNodeItem, Arg<u"Node", NodeName, bxPointer>, u"Item">(),
      I::template Property<u"ItemByKey", &IntItemByKey, nullptr, u"Key">()};
};

// ---- mapping registers ---------------------------------------------------------------------------------

template <class CharT>
struct TMappingRows {
  using F = TFamily<CharT>;
  using M = typename F::TMapping;
  using TKey = typename F::TKey;
  using R = TMembersOf<M>;
  // The default separator for the shortest `GetFlags` and `FlagsToString` overloads.
  static constexpr CharT cComma = CharT(',');

  static void Add(M* Self, TExact<TKey> Key, int64_t Item, TObject* Obj) { Self->Add(Key.Value, Item, Obj); }
  // The two-argument `Add` overload: no object, so `nullptr` is passed for it.
  static void Add01(M* Self, TExact<TKey> Key, int64_t Item) { Self->Add(Key.Value, Item, nullptr); }
  static void AddAlias(M* Self, TExact<TKey> Key, int64_t Item) { Self->AddAlias(Key.Value, Item); }
  static TObject* Objects(M* Self, int64_t Item) { return Self->GetObjects(Item); }
  static TKey Keys(M* Self, int64_t Item) { return Self->GetKeys(Item); }
  // The key string starts empty; on a miss `Answer` clears `Key` instead of storing it.
  static bool GetKey(M* Self, int64_t Item, TOut<TKey> Key) {
    TKey K;
    const bool Found = Self->GetKey(Item, K);
    return Answer(Found, Key, K);
  }
  // Both outputs go through `Answer` with the same Found. On a miss, `Item` and `Obj` are both
  // cleared, and the second call's return equals Found.
  static bool GetItem(M* Self, TExact<TKey> Key, TOut<int64_t> Item, TOut<TObject*> Obj) {
    int64_t I = 0;
    TObject* O = nullptr;
    const bool Found = Self->GetItem(Key.Value, I, O);
    Answer(Found, Item, I);
    return Answer(Found, Obj, O);
  }
  static bool GetItem01(M* Self, TExact<TKey> Key, TOut<int64_t> Item) {
    int64_t I = 0;
    const bool Found = Self->GetItem(Key.Value, I);
    return Answer(Found, Item, I);
  }
  static bool GetObject(M* Self, int64_t Item, TOut<TObject*> Key) {
    TObject* O = nullptr;
    const bool Found = Self->GetObject(Item, O);
    return Answer(Found, Key, O);
  }
  static bool SearchItem(M* Self, TOut<int64_t> Item) {
    int64_t I = 0;
    const bool Found = Self->SearchItem(I);
    return Answer(Found, Item, I);
  }
  // The class argument is ignored and `M` itself is always built, so a descendant class gets a
  // plain mapping register.
  static TObject* Create(TClassOf<M>, bool CaseSensitive, bool OwnsObjects) {
    return Detail::Create<M>(CaseSensitive, OwnsObjects);
  }
  static int64_t HighItem(M* Self) { return Self->HighItem(); }
  static int64_t IDsByKey(M* Self, TExact<TKey> Key) { return Self->GetIDsByKey(Key.Value); }
  static TObject* ObjectsByKey(M* Self, TExact<TKey> Key) { return Self->GetObjectsByKey(Key.Value); }
  // `Flags` receives the value only when `GetFlags` reports success; otherwise the variable is
  // cleared. `V` starts at 0 either way.
  static bool GetFlags(M* Self, TExact<TKey> KeySet, TOut<uint64_t> Flags, TExact<CharT> Seperator,
                       bool AllowWhiteSpace) {
    uint64_t V = 0;
    const bool Ok = Self->GetFlags(KeySet.Value, V, Seperator.Value, AllowWhiteSpace);
    return Answer(Ok, Flags, V);
  }
  // Defaults `AllowWhiteSpace` to true and forwards to the full overload, so the clear-on-failure
  // rule applies unchanged.
  static bool GetFlags01(M* Self, TExact<TKey> KeySet, TOut<uint64_t> Flags, TExact<CharT> Seperator) {
    return GetFlags(Self, KeySet, Flags, Seperator, true);
  }
  // Example: `GetFlags02(Self, KeySet, Flags)` behaves as `GetFlags(Self, KeySet, Flags, ',',
  // true)`.
  static bool GetFlags02(M* Self, TExact<TKey> KeySet, TOut<uint64_t> Flags) {
    return GetFlags(Self, KeySet, Flags, TExact<CharT>{cComma}, true);
  }
  static TKey FlagsToString(M* Self, uint64_t Flags, TExact<CharT> Seperator, bool AllowWhiteSpace) {
    return Self->FlagsToString(Flags, Seperator.Value, AllowWhiteSpace);
  }
  static TKey FlagsToString01(M* Self, uint64_t Flags, TExact<CharT> Seperator) {
    return Self->FlagsToString(Flags, Seperator.Value, true);
  }
  // Same defaults as `GetFlags02`: a comma separator and `AllowWhiteSpace` true.
  static TKey FlagsToString02(M* Self, uint64_t Flags) { return Self->FlagsToString(Flags, cComma, true); }

  // `Wrapper` joins this script name with a suffix, giving each overload its own wrapper class
  // name while the script still sees one member name.
  static constexpr TRowName cName = ScriptNameOf<M>();
  template <TRowName Suffix>
  static consteval TRowName Wrapper() {
    return JoinedName(cName, Suffix);
  }
  // `Flags` is declared as a Variant of script type `TFlags`, in the `GetFlags` rows and the
  // `FlagsToString` rows alike.
  static constexpr TParamSpec cFlags = Arg<u"Flags", u"TFlags", bxVariant>;

  // Each row is its own constexpr member rather than an array element, so the two member tables
  // below can list them in different orders.
  static constexpr TClassMember AddRow = R::template Procedure<u"Add", &Add, u"Key", u"Item", u"Obj">();
  // The first overload of a name keeps the plain wrapper name. Each further one gets `Named` with
  // a suffixed name from `Wrapper`, which keeps the wrapper classes apart.
  static constexpr TClassMember Add01Row =
      R::template Procedure<Named<u"Add", Wrapper<u"AddProcedure01">()>, &Add01, u"Key", u"Item">();
  static constexpr TClassMember AddAliasRow = R::template Procedure<u"AddAlias", &AddAlias, u"Key", u"Item">();
  static constexpr TClassMember ObjectsRow = R::template Property<u"Objects", &Objects, nullptr, u"Item">();
  static constexpr TClassMember KeysRow = R::template Property<u"Keys", &Keys, nullptr, u"Item">();
  static constexpr TClassMember GetKeyRow = R::template Function<u"GetKey", &GetKey, u"Item", u"Key">();
  static constexpr TClassMember GetItemRow =
      R::template Function<u"GetItem", &GetItem, u"Key", u"Item", u"Obj">();
  static constexpr TClassMember GetItem01Row =
      R::template Function<Named<u"GetItem", Wrapper<u"GetItemFunction01">()>, &GetItem01, u"Key", u"Item">();
  static constexpr TClassMember GetObjectRow = R::template Function<u"GetObject", &GetObject, u"Item", u"Key">();
  static constexpr TClassMember SearchItemRow = R::template Function<u"SearchItem", &SearchItem, u"Item">();
  // Both Booleans are passed on to `Detail::Create<M>` unchanged.
  static constexpr TClassMember CreateRow =
      R::template Constructor<u"Create", &Create, u"CaseSensitive", u"OwnsObjects">();
  static constexpr TClassMember HighItemRow = R::template Property<u"HighItem", &HighItem>();
  static constexpr TClassMember IDsByKeyRow = R::template Property<u"IDsByKey", &IDsByKey, nullptr, u"Key">();
  static constexpr TClassMember ObjectsByKeyRow =
      R::template Property<u"ObjectsByKey", &ObjectsByKey, nullptr, u"Key">();
  // `Seperator` is taken as `TExact<CharT>`, so a separator that does not arrive exactly as one
  // character of this family is refused.
  static constexpr TClassMember GetFlagsRow =
      R::template Function<u"GetFlags", &GetFlags, u"KeySet", cFlags, u"Seperator", u"AllowWhiteSpace">();
  static constexpr TClassMember GetFlags01Row =
      R::template Function<Named<u"GetFlags", Wrapper<u"GetFlagsFunction01">()>, &GetFlags01, u"KeySet", cFlags,
                           u"Seperator">();
  static constexpr TClassMember GetFlags02Row =
      R::template Function<Named<u"GetFlags", Wrapper<u"GetFlagsFunction02">()>, &GetFlags02, u"KeySet", cFlags>();
  static constexpr TClassMember FlagsToStringRow =
      R::template Function<u"FlagsToString", &FlagsToString, cFlags, u"Seperator", u"AllowWhiteSpace">();
  static constexpr TClassMember FlagsToString01Row =
      R::template Function<Named<u"FlagsToString", Wrapper<u"FlagsToStringFunction01">()>, &FlagsToString01,
                           cFlags, u"Seperator">();
  static constexpr TClassMember FlagsToString02Row =
      R::template Function<Named<u"FlagsToString", Wrapper<u"FlagsToStringFunction02">()>, &FlagsToString02,
                           cFlags>();
};

using W = TTreeRows<char16_t>;
using A = TTreeRows<char>;
using WM = TMappingRows<char16_t>;
using AM = TMappingRows<char>;

// The two twins list their members in orders of their own.
constinit const TClassMember cTMappingRegisterMembers[] = {
    WM::AddRow,         WM::Add01Row,        WM::AddAliasRow,     WM::ObjectsRow,         WM::KeysRow,
    WM::GetKeyRow,      WM::GetItemRow,      WM::GetItem01Row,    WM::GetObjectRow,       WM::SearchItemRow,
    WM::CreateRow,      WM::HighItemRow,     WM::IDsByKeyRow,     WM::ObjectsByKeyRow,    WM::GetFlagsRow,
    WM::GetFlags01Row, WM::GetFlags02Row, WM::FlagsToStringRow, WM::FlagsToString01Row,
    WM::FlagsToString02Row};
constinit const TClassMember cTAnsiMappingRegisterMembers[] = {
    AM::AddRow,          AM::Add01Row,           AM::AddAliasRow,        AM::ObjectsRow,      AM::KeysRow,
    AM::GetKeyRow,       AM::GetItemRow,         AM::GetItem01Row,       AM::SearchItemRow,   AM::GetObjectRow,
    AM::GetFlagsRow, AM::GetFlags01Row,    AM::GetFlags02Row,    AM::FlagsToStringRow,
    AM::FlagsToString01Row, AM::FlagsToString02Row, AM::CreateRow,   AM::HighItemRow,  AM::IDsByKeyRow,
    AM::ObjectsByKeyRow};

}  // namespace
}  // namespace CharTreeRows

// Each accessor hands out a static table by reference. Wide registers read from `W` and `WM`,
// 8-bit ones from `A` and `AM`.
TMembers TBaseCharacterTreeRegisterMembers() noexcept { return CharTreeRows::W::BaseRows; }
TMembers TBaseAnsiCharacterTreeRegisterMembers() noexcept { return CharTreeRows::A::BaseRows; }
TMembers TCharacterTreeRegisterMembers() noexcept { return CharTreeRows::W::ObjectRows; }
TMembers TCharacterTreeInt64RegisterMembers() noexcept { return CharTreeRows::W::Int64Rows; }
TMembers TMappingRegisterMembers() noexcept { return CharTreeRows::cTMappingRegisterMembers; }
TMembers TAnsiCharacterTreeRegisterMembers() noexcept { return CharTreeRows::A::ObjectRows; }
TMembers TAnsiCharacterTreeInt64RegisterMembers() noexcept { return CharTreeRows::A::Int64Rows; }
TMembers TAnsiMappingRegisterMembers() noexcept { return CharTreeRows::cTAnsiMappingRegisterMembers; }

}  // namespace Vesk::UtilClassWrappers
