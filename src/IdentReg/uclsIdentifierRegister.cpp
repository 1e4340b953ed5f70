/*
 * Keeps every name the expression engine can resolve: constants, types, procedures and their
 * overloads, properties, locals, units, aliases and qualifier namespaces. Each registration record
 * is owned through a link in one list and indexed by a chained hash table keyed on the case-folded
 * name combined with the qualifier's address. Registration methods funnel through
 * FindOrAddRegistration, which either returns the existing record (unaliased) or allocates,
 * references and links a new one. Lookups walk a type's ancestors and then the external registers
 * in turn. The IIdentifierInfoProvider methods answer the parser and evaluator, and
 * GetElementServices turns a found record into a value, execution or assignment node.
 */
#include "IdentReg/uclsIdentifierRegister.h"

#include "CodeEval/uclsExpressionReporter.h"
#include "IdentReg/uclsDataClass.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsHashUtils.h"

namespace Vesk {

using namespace IdentReg;

// Type information for the root interface; its parent is null, so the recursive parent
// registration in GetInterfaceQualifier(PInterfaceTypeInfo, ...) stops when it reaches this entry.
const TInterfaceTypeInfo IInterfaceTypeInfo{u"IInterface", IInterface::IID, nullptr};

namespace {

// Slot count used while the register holds fewer than 256 records; above that RehashRegistrations
// sizes the table at three times the record count.
constexpr uint32_t InitialSlotCount = 768;

// The register's comparison folds A-Z only (SameText); the hash folds the same way.
// Look-ups repeat names, and the parser hands out one shared string per recent name: the last hash is
// kept with the string it was made of, held so that its payload stays the same text.
uint32_t NameHash(const UnicodeString& S) noexcept {
  // One cache entry per thread, so concurrent registers on different threads never share or
  // overwrite each other's last hash.
  struct TLastName {
    UnicodeString Name;
    uint32_t Hash = 0;
  };
  thread_local TLastName Last;
  // Identity of the payload pointer, not text equality, decides a hit; a string with no payload is
  // never taken from the cache.
  if (S.RawData() != nullptr && S.RawData() == Last.Name.RawData()) return Last.Hash;
  const uint32_t h = AddressHashAsciiCase(S.view());
  // Holding a copy of the string keeps its payload alive, so its address cannot be handed to a
  // different text while it is still the cached key.
  Last.Name = S;
  Last.Hash = h;
  return h;
}
// XOR with the qualifier's address puts the same name under different qualifiers into different
// slots; with no qualifier (nullptr) the combined hash equals the name hash.
inline uint32_t CombinedHash(uint32_t BaseHash, PRegistrationBaseRecord Qualifier) noexcept {
  return BaseHash ^ static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Qualifier));
}

// Null-tolerant, so loops that climb ancestors can stop on a missing parent without a separate
// check.
bool IsInheritingType(PRegistrationBaseRecord R) noexcept { return R && IsInheritingTypeKind(R->RecRegistrationType); }
PRegistrationBaseRecord ParentOf(PRegistrationBaseRecord R) noexcept { return ParentOfType(R); }

// Resolves a single level only: an alias is replaced by the record it refers to, and any other
// record is returned unchanged.
PRegistrationBaseRecord Unalias(PRegistrationBaseRecord R) noexcept {
  return R->RecRegistrationType == crtAlias ? As<TAliasRecord>(R)->RecRefersTo : R;
}

// Every kind other than the three listed is stored in a method container, whose overloads count
// the instance as one extra parameter in DesignatorFindDeep.
bool IsMethodType(TProcedureType T) noexcept { return T != ptProcedure && T != ptFunction && T != ptVirtualConstructor; }
// Only these kinds get a result type derived from the function class when the caller passes none,
// in GenericAddProcedure and GenericAddDualProcedure.
bool TakesResultType(TProcedureType T) noexcept {
  return T == ptFunction || T == ptObjectFunction || T == ptVirtualObjectFunction || T == ptInterfaceFunction ||
         T == ptClassFunction;
}
// GetElementServices refuses esGetValue for these kinds, since a procedure delivers no value.
bool IsPlainProcedure(TProcedureType T) noexcept {
  return T == ptProcedure || T == ptObjectProcedure || T == ptVirtualObjectProcedure || T == ptInterfaceProcedure ||
         T == ptClassProcedure;
}

// Maps a type record to the kind of instance a value of that type is; a null type or any other
// kind adds no instance service.
TIdentifierServices InstanceKindOfType(PRegistrationBaseRecord T) noexcept {
  if (!T) return {};
  switch (T->RecRegistrationType) {
    case ctqInterfaceType: return {isInterfaceInstance};
    case ctqObjectType:
    case cDataObjectTypeConst: return {isObjectInstance};
    case ctqClassOfObjectType:
    case ctqClassOfDataObjectType: return {isClassInstance};
    case qPointerType: return {isPointerInstance};
    case tSimpleType:
    case tQuantity:
    case tDecimalQuantity: return {isBaseTypeInstance};
    default: return {};
  }
}

// The default branch covers every remaining procedure kind, the class and virtual class kinds and
// constructors among them, which take a class instance.
TIdentifierServices TakesOfProcedure(TProcedureType T) noexcept {
  switch (T) {
    case ptObjectProcedure: case ptVirtualObjectProcedure: case ptObjectFunction: case ptVirtualObjectFunction:
      return {isTakesObjectInstance};
    case ptInterfaceProcedure: case ptInterfaceFunction: return {isTakesInterfaceInstance};
    case ptProcedure: case ptFunction: return {};
    default: return {isTakesClassInstance};
  }
}

// Base-type properties and any other kind fall to the default branch and take a base-type
// instance.
TIdentifierServices TakesOfProperty(TPropertyType T) noexcept {
  switch (T) {
    case ptObjectProperty: return {isTakesObjectInstance};
    case ptInterfaceProperty: return {isTakesInterfaceInstance};
    case ptClassProperty: return {isTakesClassInstance};
    case ptPointerProperty: return {isTakesPointerInstance};
    default: return {isTakesBaseTypeInstance};
  }
}

// An assignment to a read-only local is refused when the code is compiled.
class TReadOnlyLocalServices : public TBaseCodeElementServices {
  VESK_CLASS(TReadOnlyLocalServices, TBaseCodeElementServices)
  explicit TReadOnlyLocalServices(UnicodeString Name) : FName(std::move(Name)) {}
  // Throwing here rather than at binding lets a read-only local be named as an assignment target
  // until the assignment is actually compiled.
  TComPtr<IProcessItem> GetProcessItem(bool) override {
    throw IdentReg::EInvalidOperation(Format(SReadOnlyLocal, {FName}));
  }

 private:
  UnicodeString FName;
};

// Scope guard for a parse result and the evaluator's proxies.
struct TParseScope {
  TCodeParser& Parser;
  TCodeEvaluator* Evaluator;
  PParsedExpression Parsed = nullptr;
  // The destructor runs on every exit path, including exceptions, so each parse result is returned
  // to the parser and the evaluator's proxies are cleared before the next parse.
  ~TParseScope() {
    Parser.FreeParsedExpression(Parsed);
    if (Evaluator) Evaluator->Clear();
  }
};

// The narrowest ordinal kind of a constant value, as enumerations and case selectors take it.
bool BoxedToOrdinal(const TBoxedValue& V, TOptimizedOrdinalValue& O) noexcept {
  // Starting from a value-initialised record means fields not set by the chosen branch are zero.
  O = {};
  switch (V.VType) {
    case bxUInt32: O.IntType = itUInt32; O.VUInt32 = V.VUInt32; return true;
    case bxUInt64:
      // A 64-bit unsigned value that fits 32 bits narrows: 5 becomes itUInt32 5; larger values
      // stay itUInt64.
      if (V.VUInt64 < 4294967295u) { O.IntType = itUInt32; O.VUInt32 = static_cast<uint32_t>(V.VUInt64); }
      else { O.IntType = itUInt64; O.VUInt64 = V.VUInt64; }
      return true;
    case bxInt32:
      // Negatives stay signed and non-negatives become unsigned: -3 gives itInt32, 7 gives
      // itUInt32 7.
      if (V.VInt32 < 0) { O.IntType = itInt32; O.VInt32 = V.VInt32; }
      else { O.IntType = itUInt32; O.VUInt32 = static_cast<uint32_t>(V.VInt32); }
      return true;
    case bxInt64: {
      const int64_t x = V.VInt64;
      // Four ranges, narrowest first: 10 gives itUInt32, 5000000000 gives itUInt64, -10 gives
      // itInt32, -5000000000 gives itInt64.
      if (x >= 0 && x < 4294967295LL) { O.IntType = itUInt32; O.VUInt32 = static_cast<uint32_t>(x); }
      else if (x >= 0) { O.IntType = itUInt64; O.VUInt64 = static_cast<uint64_t>(x); }
      else if (x >= INT32_MIN) { O.IntType = itInt32; O.VInt32 = static_cast<int32_t>(x); }
      else { O.IntType = itInt64; O.VInt64 = x; }
      return true;
    }
    // The character is read as an unsigned byte, so a byte above 127 yields 128..255 rather than a
    // negative number.
    case bxAnsiChar: O.IntType = itUInt32; O.VUInt32 = static_cast<uint8_t>(V.VAnsiChar); return true;
    case bxWideChar: O.IntType = itUInt32; O.VUInt32 = V.VWideChar; return true;
    // Strings, floating-point and every other kind are not ordinal; callers turn false into an
    // evaluation error.
    default: return false;
  }
}

}  // namespace

// ---- creation ----------------------------------------------------------------------------------------

TIdentifierRegister::TIdentifierRegister(TIdentifierRegister* ObjectOwner, TCodeParsingOptions CodeParsingOptions)
    : FObjectOwner(ObjectOwner) {
  // Each register gets its own reference taker, even when it shares the owner's parser and
  // allocators.
  FReferenceTaker = New<TReferenceTaker>();
  // A register with an owner shares the owner's structured-type registration, parser and record
  // allocators; the destructor leaves these to the owner.
  if (ObjectOwner) {
    FSTR = ObjectOwner->FSTR;
    FCodeParser = ObjectOwner->FCodeParser;
    FAllocaters = ObjectOwner->FAllocaters;
    FRegistrationLinkRecordAllocater = ObjectOwner->FRegistrationLinkRecordAllocater;
    FQualifierDefaultPropertySharedRefRecordAllocater = ObjectOwner->FQualifierDefaultPropertySharedRefRecordAllocater;
  } else {
    // A root register creates the shared structures itself; release() hands ownership to raw
    // pointers that only the root's destructor deletes.
    FRegistrationLinkRecordAllocater =
        New<TRecordAllocater>(static_cast<uint32_t>(sizeof(TRegistrationLinkRecord)), 16384u, alNativeSize, plGlobal)
            .release();
    CreateRegistrationAllocaters(FAllocaters);
    FQualifierDefaultPropertySharedRefRecordAllocater =
        New<TQualifierDefaultPropertySharedRefRecordAllocater>(65536u, alNativeSize, plGlobal).release();
    FCodeParser = New<TCodeParser>(CodeParsingOptions).release();
  }
  // Builds the initial slot table so FindInOwnTable and LinkRecord always have slots to index.
  RehashRegistrations();
  // The unit register calls back to learn which unit strings this register's records still use;
  // the destructor must unregister before the records go.
  UnitRegister().RegisterCallback(FUsedUnitStringCallback,
                                  [this](TUsedUnitStringsRegister& Register) { ReportUsedUnitStrings(Register); });
}

TIdentifierRegister::~TIdentifierRegister() {
  // Unregistering first keeps the unit register from calling ReportUsedUnitStrings while records
  // are being released.
  UnitRegister().UnRegisterCallback(FUsedUnitStringCallback);
  FUsedUnitStringCallback = nullptr;
  // Each link holds one reference to its record (taken in LinkRecord); releasing it and the link
  // node empties the store before the allocators can be freed.
  for (PRegistrationLinkRecord L = FRegistrationHead; L;) {
    PRegistrationLinkRecord Next = L->RecNext;
    ReleaseRef(L->RecItem, FAllocaters);
    FRegistrationLinkRecordAllocater->Release(L);
    L = Next;
  }
  FCodeEvaluator.reset();
  // Only the root register frees the parser and allocators, since child registers hold copies of
  // the owner's pointers.
  if (!FObjectOwner) {
    FreeRegistrationAllocaters(FAllocaters);
    delete FCodeParser;
    delete FRegistrationLinkRecordAllocater;
    delete FQualifierDefaultPropertySharedRefRecordAllocater;
  }
  FReferenceTaker.reset();
  // The external register list is a singly linked list built by AddExternalRegister; its nodes are
  // deleted one by one, keeping the next pointer before each delete.
  for (TExternalRegisterLink* E = FExternalRegisterHead; E;) {
    TExternalRegisterLink* Next = E->RecNext;
    delete E;
    E = Next;
  }
}

// ---- store -------------------------------------------------------------------------------------------

PRegistrationBaseRecord TIdentifierRegister::FindInOwnTable(PRegistrationBaseRecord Qualifier,
                                                            const UnicodeString& Identifier,
                                                            uint32_t Hash) const noexcept {
  // Only the one chain selected by the hash is walked; the stored hash is compared before the
  // qualifier and the text, so most non-matching entries are passed over without a string
  // comparison.
  for (PRegistrationLinkRecord L = FHashSlots[Hash % FHashSlotCapacity]; L; L = L->RecHashSlotNext) {
    PRegistrationBaseRecord R = L->RecItem;
    // Names are mostly written as declared: the exact comparison settles them before the folding one.
    if (R->RecHashValue == Hash && R->RecQualifier == Qualifier &&
        (R->RecIdentifier.view() == Identifier.view() || SameText(R->RecIdentifier.view(), Identifier.view())))
      return R;
  }
  return nullptr;
}

// The message names the full dotted path, the kind being registered and the kind already holding
// the name.
void TIdentifierRegister::RaiseDuplicate(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                         TIdentifierRegKind Kind, TIdentifierRegKind Existing) const {
  throw EDuplicateIdentifier(Format(SDuplicateIdentifier, {EncodeQualifiedIdentifier(Qualifier, Identifier),
                                                           IdentifierKindName(Kind), IdentifierKindName(Existing)}));
}

// Returns true when the name already exists under this exact qualifier in this register's own
// table (no ancestors, no externals), giving the unaliased record or throwing when
// ExceptionOnExists is set. Returns false otherwise: with Kind crtNone nothing is created and
// Registration is left untouched; with any other kind a new record of that kind is allocated,
// referenced and linked.
bool TIdentifierRegister::FindOrAddRegistration(const UnicodeString& Identifier, PRegistrationBaseRecord Qualifier,
                                                PRegistrationBaseRecord& Registration, TIdentifierRegKind Kind,
                                                bool ExceptionOnExists) {
  const uint32_t h = CombinedHash(NameHash(Identifier), Qualifier);
  if (PRegistrationBaseRecord R = FindInOwnTable(Qualifier, Identifier, h)) {
    // RaiseDuplicate never returns, so callers that pass true never receive an existing record.
    if (ExceptionOnExists) RaiseDuplicate(Qualifier, Identifier, Kind, R->RecRegistrationType);
    Registration = Unalias(R);
    return true;
  }
  // crtNone turns the call into a pure lookup, as TryDecodeQualifiedIdentifier and
  // GetInterfaceQualifier use it.
  if (Kind == crtNone) return false;
  // The kind selects which record allocator, and so which record layout, the new registration
  // gets.
  PRegistrationBaseRecord R = FAllocaters[RecordTypeOfKind(Kind)]->NewRegistration();
  R->RecHashValue = h;
  R->RecIdentifier = Identifier;
  R->RecQualifier = Qualifier;
  // The record keeps its qualifier alive for as long as it exists; a null qualifier takes no
  // reference.
  AddRefChk(Qualifier);
  R->RecRegistrationType = Kind;
  // Linking comes last, after hash, name, qualifier and kind are set, because LinkRecord files the
  // record under its stored hash.
  LinkRecord(R);
  Registration = R;
  return false;
}

// The link holds the record's first reference.
void TIdentifierRegister::LinkRecord(PRegistrationBaseRecord R) {
  // This reference belongs to the link and is the one the destructor releases.
  AddRef(R);
  auto* L = static_cast<PRegistrationLinkRecord>(FRegistrationLinkRecordAllocater->New());
  L->RecItem = R;
  L->RecNext = FRegistrationHead;
  FRegistrationHead = L;
  // When the count passes the grow threshold the whole table is rebuilt from the list, which
  // already contains the new link at its head, so the new link is not pushed onto a slot
  // separately.
  if (++FCount > FHashSlotGrowCount) {
    RehashRegistrations();
  } else {
    PRegistrationLinkRecord& Slot = FHashSlots[R->RecHashValue % FHashSlotCapacity];
    L->RecHashSlotNext = Slot;
    Slot = L;
  }
}

// Rebuilds the slot table from the registration list, so it can run at any time: at construction
// with an empty list, or from LinkRecord once the count passes the threshold.
void TIdentifierRegister::RehashRegistrations() {
  // Example: 1000 records give 3000 slots; under 256 records the table keeps InitialSlotCount
  // slots.
  const uint32_t c = FCount < 256 ? InitialSlotCount : 3u * static_cast<uint32_t>(FCount);
  uint32_t p = c;
  for (uint32_t Prime : HashGrowPrimes)
    if (Prime > c) { p = Prime; break; }
  // The next growth happens when the count exceeds half of the first listed prime above the new
  // slot count, or half the slot count itself when no listed prime is larger.
  FHashSlotGrowCount = static_cast<int32_t>(p / 2);
  FHashSlotCapacity = c;
  // All slots are cleared before relinking, so each link is pushed into exactly one chain.
  FHashSlots.assign(c, nullptr);
  for (PRegistrationLinkRecord L = FRegistrationHead; L; L = L->RecNext) {
    PRegistrationLinkRecord& Slot = FHashSlots[L->RecItem->RecHashValue % c];
    L->RecHashSlotNext = Slot;
    Slot = L;
  }
}

// ---- lookup ------------------------------------------------------------------------------------------

bool TIdentifierRegister::HashedFindDeep(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                         uint32_t BaseHashValue, PRegistrationBaseRecord& Registration) {
  // Looks under the given qualifier, then under each ancestor of an inheriting type, so a member
  // inherited from a parent type is found through the derived type.
  for (PRegistrationBaseRecord q = Qualifier; ;) {
    if (PRegistrationBaseRecord R = FindInOwnTable(q, Identifier, CombinedHash(BaseHashValue, q))) {
      Registration = Unalias(R);
      return true;
    }
    if (!IsInheritingType(q) || !ParentOf(q)) break;
    q = ParentOf(q);
  }
  // External registers are searched with the original qualifier, not the ancestor reached above,
  // and each runs its own ancestor walk and its own externals.
  for (TExternalRegisterLink* E = FExternalRegisterHead; E; E = E->RecNext)
    if (E->RecExternalRegister->HashedFindDeep(Qualifier, Identifier, BaseHashValue, Registration)) return true;
  return false;
}

// Resolves one designator step for the parser, checking that the found record can take
// ParameterCount parameters of ParameterKind. It looks under the qualifier and its ancestors, may
// retry unqualified once, and then asks the external registers. Error results are returned rather
// than thrown, so the parser can choose among them.
TIdentifierInfoResult TIdentifierRegister::DesignatorFindDeep(
    PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier, uint32_t Hash, int32_t ParameterCount,
    TIdentifierInfoParameterKind ParameterKind, bool ShouldRetryUnqualified, bool InheritedCall, bool SearchDeep,
    PRegistrationBaseRecord& SelfInfo, PRegistrationBaseRecord& IdentifierInfo, bool& ConsumesPropertyParams) {
  // A library qualifier sends the search to that library's register, top level only: no retry, no
  // inherited call and no further externals.
  if (Qualifier && Qualifier->RecRegistrationType == qLibraryQualifier)
    return As<TLibraryQualifierRecord>(Qualifier)->RecRegister->DesignatorFindDeep(
        nullptr, Identifier, Hash, ParameterCount, ParameterKind, false, false, false, SelfInfo, IdentifierInfo,
        ConsumesPropertyParams);
  bool viaSelf = false;
  // An unqualified name inside a method is first looked up among the self type's members, then
  // retried without a qualifier; viaSelf records that the hit must be reported as found on self.
  if (!Qualifier && FSelfRegistrationComplexType) {
    Qualifier = FSelfRegistrationComplexType;
    ShouldRetryUnqualified = true;
    viaSelf = true;
  }
  // The search below may spend the retry; the outer registers get their own (a method's statements reach
  // the program's names as well as its class's members).
  const bool RetryInExternals = ShouldRetryUnqualified;
  // q walks up the type chain, while Qualifier keeps the starting point that is passed on to the
  // external registers.
  PRegistrationBaseRecord q = Qualifier;
  // A type's methods add overloads to its ancestors' rather than hide them: "TFileStream.Create" without
  // arguments is TObject's, "smtp.Disconnect" without arguments its ancestor's. Set once a type's
  // methods of the name were passed over for their count.
  bool countMismatch = false;
  for (;;) {
    // Each level of the type chain has its own entries, since the combined hash includes the
    // qualifier's address.
    if (PRegistrationBaseRecord Found = FindInOwnTable(q, Identifier, CombinedHash(Hash, q))) {
      PRegistrationBaseRecord r = Unalias(Found);
      IdentifierInfo = r;
      switch (r->RecRegistrationType) {
        case ctqInterfaceType:
        case ctqObjectType:
        case cDataObjectTypeConst:
          // A type named without parameters is a constant of the type: an interface reference or
          // the object type's class.
          if (ParameterKind == ipkNone)
            return r->RecRegistrationType == ctqInterfaceType ? irsIdentifierFoundAsInterfaceAsConst
                                                              : irsIdentifierFoundAsTypeAsClass;
          // A type followed by exactly one normal argument is a type cast, except when reached
          // through self, where such a call is refused.
          if (ParameterKind == ipkNormal && ParameterCount == 1 && !viaSelf) return irsIdentifierFoundAsTypeCast;
          return ireFoundNoParamsSupported;
        case fcProperty:
        case dcFieldManagement: {
          // Properties and managed fields take index parameters only in property (bracket) form.
          if (ParameterKind == ipkNormal) return ireFoundPropertyNoNormalParametersSupported;
          const int32_t n = r->RecRegistrationType == fcProperty
                                ? As<TPropertyRecord>(r)->RecParameterCount
                                : As<TFieldManagementRecord>(r)->RecFieldManagement->PropertyParamCount();
          // n is the accessor's parameter count including the instance: a getter taking two
          // parameters matches a designator with one index, a count of 2 there gives a mismatch,
          // and an n of 0 or 1 is not checked here.
          if (n > 1) {
            if (n != ParameterCount + 1) return ireFoundParamCountMismatch;
            ConsumesPropertyParams = true;
          }
          break;
        }
        case conProcedureContainer:
        case conMethodContainer: {
          // Methods count the instance as one extra parameter: a method call with two arguments
          // looks for an overload with count 3. In property form the arguments are not counted.
          const int32_t wanted = (ParameterKind == ipkProperty ? 0 : ParameterCount) +
                                 (r->RecRegistrationType == conMethodContainer ? 1 : 0);
          TProcedureRecord* First = As<TProcedureContainerRecord>(r)->RecFirstProcedure;
          // An empty container counts as not found at this level, so the search climbs on to the
          // ancestors.
          if (!First) goto NotFoundHere;
          TProcedureRecord* P = First;
          while (P && P->RecParameterCount != wanted) P = P->RecNext;
          if (!P) {
            // An open parameter list (count -1) is always sorted first and is used only when its
            // function class accepts the wanted count.
            if (First->RecParameterCount == -1 &&
                First->RecClass->AcceptableParameterCount(First->RecContext, First->RecData, wanted)) {
              P = First;
            } else if (q && IsInheritingType(q) && ParentOf(q)) {
              countMismatch = true;
              q = ParentOf(q);
              continue;
            } else {
              // A non-inheriting or root qualifier has nowhere else to look, so the mismatch is
              // final.
              return ireFoundParamCountMismatch;
            }
          }
          // An inherited call to a virtual method or constructor switches to the non-virtual twin
          // registered by GenericAddDualProcedure, so it does not dispatch back to the override.
          if (InheritedCall && P->RecInheritSafe &&
              (P->RecProcedureType == ptVirtualObjectProcedure || P->RecProcedureType == ptVirtualObjectFunction ||
               P->RecProcedureType == ptVirtualClassProcedure || P->RecProcedureType == ptVirtualClassFunction ||
               P->RecProcedureType == ptConstructor))
            P = P->RecInheritSafe;
          // The result is the chosen overload's record, not the container, so later binding gets
          // the exact function class.
          IdentifierInfo = &P->RecBase;
          break;
        }
        default:
          if (ParameterKind == ipkNormal) return ireFoundNoParamsSupported;
          break;
      }
      // The result tells the parser how the name was reached: unqualified, through self (SelfInfo
      // then names the self registration), or through an explicit qualifier.
      if (!q) return irsIdentifierFound;
      if (viaSelf) {
        SelfInfo = FSelfRegistration;
        return irsIdentifierFoundOnSelf;
      }
      return irsIdentifierFoundQualified;
    }
  NotFoundHere:
    // Ancestors are searched before the unqualified retry, so an inherited member takes precedence
    // over a global of the same name.
    if (IsInheritingType(q) && ParentOf(q)) {
      q = ParentOf(q);
      continue;
    }
    // After a count mismatch anywhere up the chain the name counts as found with the wrong count,
    // and no unqualified or external search is made.
    if (countMismatch) return ireFoundParamCountMismatch;
    // The retry flag is spent here, so the unqualified search runs once; RetryInExternals keeps
    // the original value for the external registers.
    if (ShouldRetryUnqualified && q) {
      ShouldRetryUnqualified = false;
      q = nullptr;
      continue;
    }
    break;
  }
  // Only callers that set SearchDeep reach the external registers; nested calls made for a library
  // qualifier clear it.
  if (!SearchDeep) return ireIdentifierNotFound;
  TIdentifierInfoResult best = ireIdentifierNotFound;
  // Externals are asked in list order, most recently added first, each with the original qualifier
  // and the original retry flag.
  for (TExternalRegisterLink* E = FExternalRegisterHead; E; E = E->RecNext) {
    const TIdentifierInfoResult R = E->RecExternalRegister->DesignatorFindDeep(
        Qualifier, Identifier, Hash, ParameterCount, ParameterKind, RetryInExternals, InheritedCall, true,
        SelfInfo, IdentifierInfo, ConsumesPropertyParams);
    // An unqualified hit in an external register ends the search at once.
    if (R == irsIdentifierFound) return R;
    if (R == irsIdentifierFoundQualified) {
      if (viaSelf) {
        SelfInfo = FSelfRegistration;
        return irsIdentifierFoundOnSelf;
      }
      return R;
    }
    // Across externals the smallest result by enumeration order is kept, and any result other than
    // a count mismatch or not-found ends the search with that smallest result.
    best = std::min(best, R);
    if (R != ireFoundParamCountMismatch && R != ireIdentifierNotFound) return best;
  }
  return best;
}

// ---- procedures --------------------------------------------------------------------------------------

PRegistrationBaseRecord TIdentifierRegister::GenericAddProcedure(PRegistrationBaseRecord Qualifier,
                                                                 const UnicodeString& Identifier,
                                                                 TProcedureType ProcedureType,
                                                                 const TFunctionClass& FunctionClass, DT TypeID,
                                                                 void* Data, void* Context,
                                                                 const TComPtr<IInterface>& RefIntf) {
  // Adds one overload to the container that the name holds under the qualifier, creating the
  // container if needed, and returns the container. The overload record itself is not linked into
  // the hash table; it is reachable only through the container's chain.
  const int32_t count = FunctionClass.GetParameterCount(Context, Data);
  const bool IsMethod = IsMethodType(ProcedureType);
  const TIdentifierRegKind ContainerKind = IsMethod ? conMethodContainer : conProcedureContainer;
  PRegistrationBaseRecord Container = nullptr;
  // A name already held by a record of another kind (say, a constant) cannot take overloads and is
  // reported as a duplicate.
  if (FindOrAddRegistration(Identifier, Qualifier, Container, ContainerKind, false) &&
      Container->RecRegistrationType != ContainerKind)
    RaiseDuplicate(Qualifier, Identifier, ContainerKind, Container->RecRegistrationType);
  auto* C = As<TProcedureContainerRecord>(Container);
  // Overloads are sorted by parameter count; an open list (-1) comes first.
  TProcedureRecord** Place = &C->RecFirstProcedure;
  while (*Place && (*Place)->RecParameterCount < count) Place = &(*Place)->RecNext;
  // Two overloads with the same count cannot be told apart by DesignatorFindDeep, so a second one,
  // including a second open list (-1), is refused.
  if (*Place && (*Place)->RecParameterCount == count) {
    TProcedureRecord* Existing = *Place;
    throw EIdentifierRegister(Format(
        SMatchingSignature,
        {ProcedureTypeName(ProcedureType), EncodeQualifiedIdentifier(Qualifier, Identifier),
         ProcedureTypeName(Existing->RecProcedureType),
         VisibleParameterCount(Existing->RecProcedureType, Existing->RecParameterCount)}));
  }
  // Without an explicit result type, a constructor yields its qualifier type, and the function
  // kinds listed in TakesResultType yield the structured-type registration's type for the class's
  // base type, when that registration is set.
  if (!TypeID) {
    if (ProcedureType == ptConstructor) TypeID = Qualifier;
    else if (TakesResultType(ProcedureType) && FSTR) TypeID = FSTR->GetBaseTypeType(FunctionClass.GetClassBaseType());
  }
  auto* P = As<TProcedureRecord>(FAllocaters[rfcProcedure]->NewRegistration());
  // The overload copies the container's name and hash, so it can report its own qualified name.
  P->RecBase.RecIdentifier = Container->RecIdentifier;
  P->RecBase.RecQualifier = Qualifier;
  AddRefChk(Qualifier);
  P->RecBase.RecHashValue = Container->RecHashValue;
  P->RecBase.RecRegistrationType = IsMethod ? fcMethod : fcProcedure;
  P->RecParameterCount = count;
  P->RecClass = &FunctionClass;
  P->RecData = Data;
  P->RecContext = Context;
  P->RecProcedureType = ProcedureType;
  P->RecTypeID = TypeID;
  AddRefChk(TypeID);
  P->RecRefIntf = RefIntf;
  // This reference belongs to the container's chain, just as LinkRecord takes one for the table.
  AddRef(&P->RecBase);  // the container's reference
  P->RecNext = *Place;
  *Place = P;
  return Container;
}

// Registers a virtual overload V through GenericAddProcedure and gives it a non-virtual twin NV.
// The twin is reachable only through V's RecInheritSafe, which DesignatorFindDeep follows for
// inherited calls.
PRegistrationBaseRecord TIdentifierRegister::GenericAddDualProcedure(
    PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier, TProcedureType ProcedureTypeV,
    TProcedureType ProcedureTypeNV, const TFunctionClass& ClassV, const TFunctionClass& ClassNV, DT TypeID,
    void* DataV, void* DataNV, void* ContextV, void* ContextNV, const TComPtr<IInterface>& RefIntf) {
  // The result type is resolved from the non-virtual class before V is added, so V and its twin
  // share the same type.
  if (!TypeID && ProcedureTypeV != ptConstructor && TakesResultType(ProcedureTypeV) && FSTR)
    TypeID = FSTR->GetBaseTypeType(ClassNV.GetClassBaseType());
  PRegistrationBaseRecord Container =
      GenericAddProcedure(Qualifier, Identifier, ProcedureTypeV, ClassV, TypeID, DataV, ContextV, RefIntf);
  const int32_t count = ClassV.GetParameterCount(ContextV, DataV);
  // The overload just inserted has this count, so the walk always reaches it.
  TProcedureRecord* V = As<TProcedureContainerRecord>(Container)->RecFirstProcedure;
  while (V->RecParameterCount != count) V = V->RecNext;
  // The twin is neither linked into the table nor chained into the container; it shares V's name,
  // hash, kind and type but takes its own count, class, data and context.
  auto* NV = As<TProcedureRecord>(FAllocaters[rfcProcedure]->NewRegistration());
  NV->RecBase.RecIdentifier = V->RecBase.RecIdentifier;
  NV->RecBase.RecQualifier = Qualifier;
  AddRefChk(Qualifier);
  NV->RecBase.RecHashValue = V->RecBase.RecHashValue;
  NV->RecBase.RecRegistrationType = V->RecBase.RecRegistrationType;
  NV->RecParameterCount = ClassNV.GetParameterCount(ContextNV, DataNV);
  NV->RecClass = &ClassNV;
  NV->RecData = DataNV;
  NV->RecContext = ContextNV;
  NV->RecProcedureType = ProcedureTypeNV;
  NV->RecTypeID = V->RecTypeID;
  AddRefChk(NV->RecTypeID);
  NV->RecRefIntf = RefIntf;
  AddRef(&NV->RecBase);
  V->RecInheritSafe = NV;
  return Container;
}

// The function kind and the only wrapper here that passes a reference interface on; the remaining
// wrappers fix the procedure kind and leave RefIntf empty.
PRegistrationBaseRecord TIdentifierRegister::AddFunction(const UnicodeString& Identifier, const TFunctionClass& FunctionClass,
                                                         DT TypeID, void* Data, void* Context,
                                                         PRegistrationBaseRecord Qualifier,
                                                         const TComPtr<IInterface>& RefIntf) {
  return GenericAddProcedure(Qualifier, Identifier, ptFunction, FunctionClass, TypeID, Data, Context, RefIntf);
}
PRegistrationBaseRecord TIdentifierRegister::AddProcedure(const UnicodeString& Identifier,
                                                          const TFunctionClass& FunctionClass, void* Data,
                                                          void* Context, PRegistrationBaseRecord Qualifier) {
  // Procedures deliver no value, so no result type is passed.
  return GenericAddProcedure(Qualifier, Identifier, ptProcedure, FunctionClass, nullptr, Data, Context);
}
void TIdentifierRegister::AddObjectFunction(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                            const TFunctionClass& FunctionClass, DT TypeID, void* Data, void* Context) {
  GenericAddProcedure(ObjectType, Identifier, ptObjectFunction, FunctionClass, TypeID, Data, Context);
}
PRegistrationBaseRecord TIdentifierRegister::AddObjectProcedure(const UnicodeString& Identifier,
                                                                PRegistrationBaseRecord ObjectType,
                                                                const TFunctionClass& FunctionClass, void* Data,
                                                                void* Context) {
  return GenericAddProcedure(ObjectType, Identifier, ptObjectProcedure, FunctionClass, nullptr, Data, Context);
}
void TIdentifierRegister::AddClassFunction(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                           const TFunctionClass& FunctionClass, DT TypeID, void* Data, void* Context) {
  GenericAddProcedure(ObjectType, Identifier, ptClassFunction, FunctionClass, TypeID, Data, Context);
}
void TIdentifierRegister::AddClassProcedure(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                            const TFunctionClass& FunctionClass, void* Data, void* Context) {
  GenericAddProcedure(ObjectType, Identifier, ptClassProcedure, FunctionClass, nullptr, Data, Context);
}
void TIdentifierRegister::AddInterfaceFunction(const UnicodeString& Identifier,
                                               PRegistrationBaseRecord InterfaceQualifier,
                                               const TFunctionClass& FunctionClass, DT TypeID, void* Data,
                                               void* Context) {
  GenericAddProcedure(InterfaceQualifier, Identifier, ptInterfaceFunction, FunctionClass, TypeID, Data, Context);
}
void TIdentifierRegister::AddInterfaceProcedure(const UnicodeString& Identifier,
                                                PRegistrationBaseRecord InterfaceQualifier,
                                                const TFunctionClass& FunctionClass, void* Data, void* Context) {
  GenericAddProcedure(InterfaceQualifier, Identifier, ptInterfaceProcedure, FunctionClass, nullptr, Data, Context);
}
void TIdentifierRegister::AddObjectContructor(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                              const TFunctionClass& FunctionClass, void* Data, void* Context) {
  // No type is passed, so GenericAddProcedure makes the qualifier the result type: constructing
  // yields an instance of that type.
  GenericAddProcedure(ObjectType, Identifier, ptConstructor, FunctionClass, nullptr, Data, Context);
}

// ---- properties --------------------------------------------------------------------------------------

PPropertyRecord TIdentifierRegister::GenericAddProperty(
    const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType, TPropertyType PropertyType,
    const TFunctionClass* Getter, const TFunctionClass* Setter, DT TypeID, bool IsDefault, void* GetterData,
    void* SetterData, void* GetterContext, void* SetterContext, const TComPtr<IInterface>& GetterRefIntf,
    const TComPtr<IInterface>& SetterRefIntf) {
  // A property's count is its getter's, and the setter must take exactly one more, the assigned
  // value. With no getter the count is the setter's minus one, so at least one accessor must be
  // given.
  int32_t n;
  if (Getter) {
    n = Getter->GetParameterCount(GetterContext, GetterData);
    // Example: a getter taking 2 needs a setter taking 3; a setter taking 2 raises
    // SGetterSetterMismatch.
    if (Setter && Setter->GetParameterCount(SetterContext, SetterData) != n + 1)
      throw IdentReg::EInvalidOperation(Format(SGetterSetterMismatch, {Identifier}));
  } else {
    n = Setter->GetParameterCount(SetterContext, SetterData) - 1;
  }
  PRegistrationBaseRecord R = nullptr;
  // Properties never overwrite: an existing name under this qualifier raises a duplicate error.
  FindOrAddRegistration(Identifier, ObjectType, R, fcProperty, true);
  // Without an explicit type, a getter's base type gives the property's type; a write-only
  // property stays untyped.
  if (!TypeID && FSTR && Getter) TypeID = FSTR->GetBaseTypeType(Getter->GetClassBaseType());
  auto* P = As<TPropertyRecord>(R);
  P->RecPropertyType = PropertyType;
  P->RecGetterClass = Getter;
  P->RecSetterClass = Setter;
  P->RecGetterData = GetterData;
  P->RecSetterData = SetterData;
  P->RecGetterContext = GetterContext;
  P->RecSetterContext = SetterContext;
  P->RecTypeID = TypeID;
  AddRefChk(TypeID);
  P->RecParameterCount = n;
  P->RecGetterRefIntf = GetterRefIntf;
  P->RecSetterRefIntf = SetterRefIntf;
  // The property is linked first, then becomes the qualifier's default; a second default raises
  // after the property itself is already registered.
  if (IsDefault) SetDefaultProperty(ObjectType, P);
  return P;
}

PPropertyRecord TIdentifierRegister::AddObjectProperty(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                                       const TFunctionClass* Getter, const TFunctionClass* Setter,
                                                       DT TypeID, bool IsDefault, void* Data, void* Context) {
  // Getter and setter of these wrappers share one data and one context pointer; only
  // GenericAddProperty can give them separate ones.
  return GenericAddProperty(Identifier, ObjectType, ptObjectProperty, Getter, Setter, TypeID, IsDefault, Data, Data,
                            Context, Context);
}
PPropertyRecord TIdentifierRegister::AddClassProperty(const UnicodeString& Identifier, PRegistrationBaseRecord ObjectType,
                                                      const TFunctionClass* Getter, const TFunctionClass* Setter,
                                                      DT TypeID, bool IsDefault, void* Data, void* Context) {
  return GenericAddProperty(Identifier, ObjectType, ptClassProperty, Getter, Setter, TypeID, IsDefault, Data, Data,
                            Context, Context);
}
PPropertyRecord TIdentifierRegister::AddBaseTypeProperty(const UnicodeString& Identifier, PRegistrationBaseRecord TypeQualifier,
                                                         const TFunctionClass* Getter, const TFunctionClass* Setter,
                                                         DT TypeID, bool IsDefault, void* Data, void* Context) {
  return GenericAddProperty(Identifier, TypeQualifier, ptBaseTypeProperty, Getter, Setter, TypeID, IsDefault, Data,
                            Data, Context, Context);
}
PPropertyRecord TIdentifierRegister::AddInterfaceProperty(const UnicodeString& Identifier,
                                                          PRegistrationBaseRecord InterfaceQualifier,
                                                          const TFunctionClass* Getter, const TFunctionClass* Setter,
                                                          DT TypeID, bool IsDefault, void* Data, void* Context) {
  return GenericAddProperty(Identifier, InterfaceQualifier, ptInterfaceProperty, Getter, Setter, TypeID, IsDefault,
                            Data, Data, Context, Context);
}
PPropertyRecord TIdentifierRegister::AddPointerTypeTargetProperty(const UnicodeString& Identifier,
                                                                  PRegistrationBaseRecord PointerTypeQualifier,
                                                                  const TFunctionClass* Getter,
                                                                  const TFunctionClass* Setter, DT TypeID,
                                                                  bool IsDefault, void* Data, void* Context) {
  return GenericAddProperty(Identifier, PointerTypeQualifier, ptPointerProperty, Getter, Setter, TypeID, IsDefault,
                            Data, Data, Context, Context);
}

// Stores the qualifier's default property, the one GetDefaultProperty finds when an instance is
// indexed without naming a property.
void TIdentifierRegister::SetDefaultProperty(PRegistrationBaseRecord Qualifier, PPropertyRecord Property) {
  // A null field means the qualifier's kind holds no default property.
  TPropertyRecord** Field = DefaultPropertyField(Qualifier);
  if (!Field) throw IdentReg::EInvalidOperation(SInvalidOperation);
  // Each qualifier takes at most one default property.
  if (*Field)
    throw IdentReg::EInvalidOperation(Format(
        SDefaultPropertySupplied, {IdentifierKindName(Qualifier->RecRegistrationType), Qualifier->RecIdentifier}));
  // The assignment goes through the shared-reference allocator rather than writing the field
  // directly.
  FQualifierDefaultPropertySharedRefRecordAllocater->SetQualifierField(
      Qualifier, reinterpret_cast<PRegistrationBaseRecord*>(Field), &Property->RecBase);
}

// ---- constants ---------------------------------------------------------------------------------------

PRegistrationBaseRecord TIdentifierRegister::NewConstant(const UnicodeString& Identifier,
                                                         PRegistrationBaseRecord Qualifier, TIdentifierRegKind Kind) {
  // Constants are never overwritten: an existing name under the qualifier raises a duplicate
  // error.
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, Kind, true);
  return R;
}

PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, bool Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cBooleanConst);
  As<TBooleanConstRecord>(R)->RecValue = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, uint32_t Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cUInt32Const);
  As<TIntegerConstRecord>(R)->RecUInt32 = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, uint64_t Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cUInt64Const);
  As<TIntegerConstRecord>(R)->RecUInt64 = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, int32_t Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cInt32Const);
  As<TIntegerConstRecord>(R)->RecInt32 = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, int64_t Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cInt64Const);
  As<TIntegerConstRecord>(R)->RecInt64 = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, double Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cExtendedConst);
  As<TExtendedConstRecord>(R)->RecValue = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, char Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cAnsiCharConst);
  As<TCharConstRecord>(R)->RecAnsiChar = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, char16_t Value, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cWideCharConst);
  As<TCharConstRecord>(R)->RecWideChar = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const UnicodeString& Value,
                                                         PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cUnicodeStringConst);
  As<TUnicodeStringConstRecord>(R)->RecValue = Value;
  return R;
}
// Covers the constant kinds whose record has a single RecValue field of the value's type.
template <class TRecord, class TValue>
PRegistrationBaseRecord TIdentifierRegister::AddValueConstant(const UnicodeString& Identifier,
                                                              PRegistrationBaseRecord Qualifier,
                                                              TIdentifierRegKind Kind, const TValue& Value) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Qualifier, Kind);
  As<TRecord>(R)->RecValue = Value;
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const AnsiString& Value,
                                                         PRegistrationBaseRecord Q) {
  return AddValueConstant<TAnsiStringConstRecord>(Identifier, Q, cAnsiStringConst, Value);
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TDecimal& Value,
                                                         PRegistrationBaseRecord Q) {
  return AddValueConstant<TDecimalConstRecord>(Identifier, Q, cDecimalConst, Value);
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TQuantity& Value,
                                                         PRegistrationBaseRecord Q) {
  return AddValueConstant<TQuantityConstRecord>(Identifier, Q, cQuantityConst, Value);
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TDecimalQuantity& Value,
                                                         PRegistrationBaseRecord Q) {
  return AddValueConstant<TDecimalQuantityConstRecord>(Identifier, Q, cDecimalQuantityConst, Value);
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TGUID& Value,
                                                         PRegistrationBaseRecord Q) {
  return AddValueConstant<TGUIDConstRecord>(Identifier, Q, cGUIDConst, Value);
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, TClass Value,
                                                         PRegistrationBaseRecord Q) {
  return AddValueConstant<TClassOfObjectRecord>(Identifier, Q, cClassOfObjectConst, Value);
}
// Each ordinal width goes to its own overload, so the constant keeps the kind BoxedToOrdinal or
// the enumeration code chose; itInt64 takes the default branch.
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TOptimizedOrdinalValue& V,
                                                         PRegistrationBaseRecord Q) {
  switch (V.IntType) {
    case itUInt32: return AddConstant(Identifier, V.VUInt32, Q);
    case itUInt64: return AddConstant(Identifier, V.VUInt64, Q);
    case itInt32: return AddConstant(Identifier, V.VInt32, Q);
    default: return AddConstant(Identifier, V.VInt64, Q);
  }
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, TObject* Value, DT TypeID,
                                                         PRegistrationBaseRecord Q) {
  // Without a given type, an object constant is typed by its runtime class, which registers that
  // class and its ancestors if needed; a null object stays untyped.
  if (!TypeID && Value) TypeID = &GetClassQualifier(Value->ClassType())->RecBase;
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cObject);
  auto* C = As<TObjectConstRecord>(R);
  C->RecValue = Value;
  C->RecTypeID = TypeID;
  AddRefChk(TypeID);
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TComPtr<IInterface>& Value,
                                                         DT TypeID, PRegistrationBaseRecord Q) {
  PRegistrationBaseRecord R = NewConstant(Identifier, Q, cInterfaceconst);
  auto* C = As<TInterfaceConstRecord>(R);
  C->RecValue = Value;
  C->RecTypeID = TypeID;
  AddRefChk(TypeID);
  return R;
}
PRegistrationBaseRecord TIdentifierRegister::AddConstant(const UnicodeString& Identifier, const TBoxedValue& V, DT TypeID,
                                                         PRegistrationBaseRecord Q) {
  // Plain kinds become typed constant records; the boxed value's TypeID is used only by object
  // constants and by the boxed-value default.
  switch (V.VType) {
    case bxBoolean: return AddConstant(Identifier, V.VBoolean, Q);
    case bxUInt32: return AddConstant(Identifier, V.VUInt32, Q);
    case bxUInt64: return AddConstant(Identifier, V.VUInt64, Q);
    case bxInt32: return AddConstant(Identifier, V.VInt32, Q);
    case bxInt64: return AddConstant(Identifier, V.VInt64, Q);
    // The boxed extended value is narrowed to double, the storage of extended constants.
    case bxExtended: return AddConstant(Identifier, static_cast<double>(V.VExtended), Q);
    case bxAnsiChar: return AddConstant(Identifier, V.VAnsiChar, Q);
    case bxWideChar: return AddConstant(Identifier, V.VWideChar, Q);
    // Shares the payload, so that an 8-bit string keeps its code page.
    case bxAnsiString: return AddConstant(Identifier, AnsiString(*V.VAnsiString.Str()), Q);
    case bxUnicodeString: return AddConstant(Identifier, UnicodeString(*V.VUnicodeString.Str()), Q);
    case bxGUID: return AddConstant(Identifier, V.VGUID, Q);
    case bxObject: return AddConstant(Identifier, V.VObject, TypeID, Q);
    // bxDataClass belongs to the data-class constants (AddDataClassTypeConstant); until they exist
    // such a box is kept as a boxed-value constant.
    default: {
      // Any other box is copied whole into a boxed-value constant, which keeps the type for
      // GetRegistrationType and reports its unit through ReportUsedUnitStrings.
      PRegistrationBaseRecord R = NewConstant(Identifier, Q, cBoxedValueConst);
      auto* C = As<TBoxedValueConstRecord>(R);
      CopyBoxedValue(C->RecValue, V);
      C->RecTypeID = TypeID;
      AddRefChk(TypeID);
      return R;
    }
  }
}

namespace {
// The message includes the provider's result text.
[[noreturn]] void RaiseInvalidConstant(TProviderResult R) {
  throw EInvalidConstantExpression(Format(SInvalidConstantExpression, {ProviderResultToStr(R)}));
}
// Reads the provider's value through its getter of T; anything but sOk (also a lossy string) refuses.
template <class T>
T ReadConstant(IValueProvider* Provider) {
  // T selects the provider's overload of GetValue; a value-initialised T is read even when the
  // provider writes nothing.
  T V{};
  const TProviderResult R = Provider->GetValue(V);
  if (R != sOk) RaiseInvalidConstant(R);
  return V;
}
}  // namespace

// VType selects the typed getter used to read the provider's value; kinds without one are read as
// a boxed value.
PRegistrationBaseRecord TIdentifierRegister::AddConstantByProvider(const UnicodeString& Identifier, IValueProvider* Provider,
                                                                   TBaseType VType, PUnitString Unit, DT TypeID,
                                                                   PRegistrationBaseRecord Q) {
  switch (VType) {
    case bxBoolean: return AddConstant(Identifier, ReadConstant<bool>(Provider), Q);
    case bxUInt32: return AddConstant(Identifier, ReadConstant<uint32_t>(Provider), Q);
    case bxUInt64: return AddConstant(Identifier, ReadConstant<uint64_t>(Provider), Q);
    case bxInt32: return AddConstant(Identifier, ReadConstant<int32_t>(Provider), Q);
    case bxInt64: return AddConstant(Identifier, ReadConstant<int64_t>(Provider), Q);
    case bxExtended: return AddConstant(Identifier, ReadConstant<double>(Provider), Q);
    case bxAnsiChar: return AddConstant(Identifier, ReadConstant<char>(Provider), Q);
    case bxWideChar: return AddConstant(Identifier, ReadConstant<char16_t>(Provider), Q);
    case bxAnsiString: return AddConstant(Identifier, ReadConstant<AnsiString>(Provider), Q);
    case bxUnicodeString: return AddConstant(Identifier, ReadConstant<UnicodeString>(Provider), Q);
    case bxDecimal: return AddConstant(Identifier, ReadConstant<TDecimal>(Provider), Q);
    case bxQuantity: {
      TQuantity V = ReadConstant<TQuantity>(Provider);
      // A given unit is adopted into the read quantity's unit before it is stored.
      if (Unit) AdoptCompatibleUnit(V.RecUnit, Unit);
      return AddConstant(Identifier, V, Q);
    }
    case bxDecimalQuantity: {
      TDecimalQuantity V = ReadConstant<TDecimalQuantity>(Provider);
      if (Unit) AdoptCompatibleUnit(V.RecUnit, Unit);
      return AddConstant(Identifier, V, Q);
    }
    case bxObject: return AddConstant(Identifier, ReadConstant<TObject*>(Provider), TypeID, Q);
    case bxDataClass:
      // A data-class value is stored as an object constant.
      return AddConstant(Identifier, static_cast<TObject*>(ReadConstant<TBaseDataClass*>(Provider)), TypeID, Q);
    default: {
      TBoxedValue V;
      const TProviderResult R = GetProviderBoxedValue(Provider, V, VType);
      if (R != sOk) {
        // After a lossy string conversion the box holds a value that must be cleared before
        // raising; other failures are raised without clearing.
        if (R == sStringConversionDataLoss) ClearBoxedValue(V);
        RaiseInvalidConstant(R);
      }
      // AddConstant copies what it needs from the box, so the box is cleared on success and on any
      // exception alike.
      try {
        PRegistrationBaseRecord Result = AddConstant(Identifier, V, TypeID, Q);
        ClearBoxedValue(V);
        return Result;
      } catch (...) {
        ClearBoxedValue(V);
        throw;
      }
    }
  }
}

// ---- enumerations ------------------------------------------------------------------------------------

PQualifierRecord TIdentifierRegister::GetEnumerationQualifier(PRegistrationBaseRecord Qualifier,
                                                              const UnicodeString& Identifier) {
  // Enumeration types are unique under a qualifier and start as 32-bit signed; NewEnumerationType
  // narrows or widens this later.
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, qEnumerationType, true);
  As<TQualifierRecord>(R)->RecVType = bxInt32;
  return As<TQualifierRecord>(R);
}

// Parses an element list such as "A, B = 5, C", gives each element a constant under the new type,
// and sets the type's value kind to the narrowest range holding every element. Values without an
// initializer follow the previous one, explicit values must be constant, ordinal and increasing,
// and the element records are returned in order with the optional Low and High aliases.
PQualifierRecord TIdentifierRegister::NewEnumerationType(PRegistrationBaseRecord Qualifier, const UnicodeString& Identifier,
                                                         const UnicodeString& Elements, const UnicodeString& LowAlias,
                                                         const UnicodeString& HighAlias, bool /*Flags*/,
                                                         TRegistrationBaseRecordArray& ElementRegistrations) {
  PRegistrationBaseRecord TypeR = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, TypeR, qEnumerationType, true);
  auto* Type = As<TQualifierRecord>(TypeR);
  const auto Msg = [&](const char16_t* Fmt, const UnicodeString& A) { return Format(Fmt, {A, Identifier}); };
  // The scope frees the parse and clears the evaluator's proxies on every exit, also when an
  // element fails.
  TParseScope Scope{*FCodeParser, &Evaluator()};
  try {
    Scope.Parsed = FCodeParser->ParseCode(Elements, grEnumTypeElementList, {}, this);
  } catch (const Exception&) {
    // A parser exception is rethrown wrapped as a parsing error naming the element text.
    Exception::ThrowOuter(ECodeParsing(Msg(SEnumNotParsed, Elements)));
  }
  // A parse that ran but did not succeed is refused with the same message.
  if (Scope.Parsed->RecParseResult != prSuccess) throw ECodeParsing(Msg(SEnumNotParsed, Elements));
  PCodeElement Root = Scope.Parsed->RecCodeElement;
  if (!Root || Root->RecType != etEnumTypeElementList) throw ECodeEvaluation(Msg(SEnumNotEvaluated, Elements));
  TOptimizedOrdinalValue cur;
  cur.IntType = itUInt32;
  TIntType range = itUInt32;
  int32_t count = 0;
  ElementRegistrations.clear();
  // Elements are visited in written order, which is the order the increasing check relies on.
  for (PConsolidatedRecordLinkRecord L = Root->RecChildLinks; L; L = L->RecNext) {
    PCodeElement E = L->RecItem;
    UnicodeString Name;
    PCodeElement ValueElement = nullptr;
    // A bare identifier takes the next value; an element with an initializer carries its name and
    // value expression as children.
    if (E->RecType == etIdentifier) {
      Name = E->RecIdentifier->RecIdentifier;
    } else if (E->RecType == etEnumTypeElement) {
      for (PConsolidatedRecordLinkRecord C = E->RecChildLinks; C; C = C->RecNext) {
        // The first identifier child is the name; every other child is taken as the value
        // expression.
        if (C->RecItem->RecType == etIdentifier && Name.IsEmpty()) Name = C->RecItem->RecIdentifier->RecIdentifier;
        else ValueElement = C->RecItem;
      }
      if (Name.IsEmpty()) throw ECodeEvaluation(Msg(SEnumNotEvaluated, Elements));
    } else {
      throw ECodeParsing(Msg(SEnumNotEvaluated, Elements));
    }
    // Without an initializer the first element keeps the starting value and each later one gets
    // the previous value plus one.
    if (!ValueElement) {
      if (count > 0) {
        switch (cur.IntType) {
          case itUInt32:
            // Counting past the largest 32-bit values switches to 64 bits: after 4294967295 the
            // next element is itUInt64 4294967296, and after 2147483647 it is itInt64 2147483648.
            if (cur.VUInt32 == UINT32_MAX) { cur.IntType = itUInt64; cur.VUInt64 = 4294967296ull; }
            else ++cur.VUInt32;
            break;
          case itInt32:
            if (cur.VInt32 == INT32_MAX) { cur.IntType = itInt64; cur.VInt64 = 2147483648LL; }
            else ++cur.VInt32;
            break;
          // No value follows the largest one: refused rather than repeated.
          case itUInt64:
            if (cur.VUInt64 == UINT64_MAX) throw ECodeEvaluation(Format(SEnumNotIncreasing, {Name, Identifier}));
            ++cur.VUInt64;
            break;
          case itInt64:
            if (cur.VInt64 == INT64_MAX) throw ECodeEvaluation(Format(SEnumNotIncreasing, {Name, Identifier}));
            ++cur.VInt64;
            break;
        }
      }
    } else {
      // The value expression is compiled by the evaluator against this register, so earlier
      // elements and other registered constants can be used in it.
      TComPtr<ICodeElementServices> S;
      if (!FCodeEvaluator->GetCodeElementServices(ValueElement, esGetValue, S) || !S)
        throw ECodeEvaluation(Msg(SEnumNotEvaluated, Elements));
      TComPtr<IValueProvider> VP = S->GetValueProvider(false, static_cast<TBaseType>(0xFFFF));
      // Only a constant expression can give an element's value.
      if (!VP->IsConstant()) throw ECodeEvaluation(Format(SEnumNotConstant, {Name, Identifier}));
      TBoxedValue V;
      const TProviderResult PR = VP->GetValue(V);
      TOptimizedOrdinalValue O;
      const bool ok = PR == sOk && BoxedToOrdinal(V, O);
      // The box is cleared only when GetValue filled it, on success or on lossy conversion.
      if (PR == sOk || PR == sStringConversionDataLoss) ClearBoxedValue(V);
      if (!ok) throw ECodeEvaluation(Format(SEnumNoValidValue, {Name, Identifier}));
      // An explicit value counts as increasing only when the comparison returns 2; anything else
      // refuses the element, so the values stay strictly ordered.
      if (count > 0 && CompareOptimizedOrdinalValues(O, cur) != 2)
        throw ECodeEvaluation(Format(SEnumNotIncreasing, {Name, Identifier}));
      cur = O;
    }
    // The first element sets the range; later ones may widen it or overflow it.
    if (count == 0) {
      range = cur.IntType;
    } else {
      bool Overflow = false;
      switch (range) {
        // An unsigned 32-bit range widens to 64 bits for an unsigned 64-bit value; any other kind
        // there overflows.
        case itUInt32:
          if (cur.IntType == itUInt64) range = itUInt64;
          else Overflow = cur.IntType != itUInt32;
          break;
        case itUInt64: Overflow = cur.IntType == itInt32 || cur.IntType == itInt64; break;
        // A signed 32-bit range widens to 64 bits for values above INT32_MAX. Example: -1 followed
        // by 3000000000 ends in itInt64.
        case itInt32:
          if (cur.IntType == itUInt32) { if (cur.VUInt32 > INT32_MAX) range = itInt64; }
          else if (cur.IntType == itInt64) range = itInt64;
          else if (cur.IntType == itUInt64) { if (cur.VUInt64 > INT64_MAX) Overflow = true; else range = itInt64; }
          break;
        // A signed 64-bit range takes every value except unsigned ones above INT64_MAX.
        case itInt64: Overflow = cur.IntType == itUInt64 && cur.VUInt64 > INT64_MAX; break;
      }
      if (Overflow) throw ECodeEvaluation(Format(SEnumOverflow, {Name, Identifier}));
    }
    // The Low alias precedes the first element and shares its value; the High alias after the loop
    // takes the last element's value.
    if (count == 0 && !LowAlias.IsEmpty()) ElementRegistrations.push_back(AddConstant(LowAlias, cur, TypeR));
    ElementRegistrations.push_back(AddConstant(Name, cur, TypeR));
    ++count;
  }
  if (count > 0 && !HighAlias.IsEmpty()) ElementRegistrations.push_back(AddConstant(HighAlias, cur, TypeR));
  ElementRegistrations.shrink_to_fit();
  // Indexed by the final range, mapping each integer width to the matching base type.
  static constexpr TBaseType RangeTypes[] = {bxUInt32, bxUInt64, bxInt32, bxInt64};
  Type->RecVType = RangeTypes[range];
  return Type;
}

// Registers an enumeration from runtime type information; each value from MinValue to MaxValue
// becomes a 32-bit signed constant named by the type information.
PQualifierRecord TIdentifierRegister::AddEnumerationConstants(PTypeInfo TypeInfo, bool AddLowHighAlias,
                                                              PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord TypeR = nullptr;
  FindOrAddRegistration(UnicodeString(TypeInfo->Name), Qualifier, TypeR, qEnumerationType, true);
  As<TQualifierRecord>(TypeR)->RecVType = bxInt32;
  for (int64_t v = TypeInfo->MinValue; v <= TypeInfo->MaxValue; ++v)
    AddConstant(TypeInfo->GetEnumName(v), static_cast<int32_t>(v), TypeR);
  // The aliases are fixed to the names Low and High, with the first and last values.
  if (AddLowHighAlias) {
    AddConstant(u"Low"_us, static_cast<int32_t>(TypeInfo->MinValue), TypeR);
    AddConstant(u"High"_us, static_cast<int32_t>(TypeInfo->MaxValue), TypeR);
  }
  return As<TQualifierRecord>(TypeR);
}

// ---- units -------------------------------------------------------------------------------------------

namespace {
constexpr uint32_t cSymbolTreePageSize = 4096;
}

// The symbol tree is created on the first unit registered.
void TIdentifierRegister::AddUnitSymbol(PUnit Unit) {
  if (!FSymbolNodeAllocater) FSymbolNodeAllocater = New<TSymbolNodeAllocater>(cSymbolTreePageSize, alNativeSize, plGlobal);
  // A symbol already held by another unit is refused, so a symbol always resolves to one unit.
  if (!FSymbolNodeAllocater->AddSymbol(Unit)) throw Exception(SConflictingUnitSymbol);
}

// Creates a unit record, obtains the unit from the global unit register and makes its symbol
// findable by FindSymbolDeep.
PUnitRecord TIdentifierRegister::AddUnit(const UnicodeString& Identifier, const UnicodeString& Symbol, TPrefixes Prefixes,
                                         PUnitString ConsistsOf, bool ValidStandardPrefix, TPrefix StandardPrefix,
                                         PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, tUnit, true);
  auto* U = As<TUnitRecord>(R);
  U->RecUnit = UnitRegister().NewUnit(Symbol.view(), ConsistsOf, Prefixes, ValidStandardPrefix, StandardPrefix);
  // The record's hold is counted on the unit itself.
  ++U->RecUnit->RecRefCount;
  // The symbol is added after the record is linked, so a symbol conflict raises with the record
  // already registered.
  AddUnitSymbol(U->RecUnit);
  return U;
}

// Looks in this register's symbol tree first, then in each external register in turn; Prefix is
// written only when a unit is found.
PUnit TIdentifierRegister::FindSymbolDeep(const char16_t* FirstChar, const char16_t* LastChar, int16_t& Prefix) noexcept {
  if (FSymbolNodeAllocater)
    if (PSymbolNode N = FSymbolNodeAllocater->GetSymbol(FirstChar, LastChar); N && N->RecUnit) {
      Prefix = N->RecScale;
      return N->RecUnit;
    }
  for (TExternalRegisterLink* E = FExternalRegisterHead; E; E = E->RecNext)
    if (PUnit U = E->RecExternalRegister->FindSymbolDeep(FirstChar, LastChar, Prefix)) return U;
  return nullptr;
}

// Reports every unit string still held by constants and quantity types; quantity types without
// defined units hold none.
void TIdentifierRegister::ReportUsedUnitStrings(TUsedUnitStringsRegister& Register) {
  for (PRegistrationLinkRecord L = FRegistrationHead; L; L = L->RecNext) {
    PRegistrationBaseRecord R = L->RecItem;
    switch (R->RecRegistrationType) {
      case cQuantityConst: Register.Add(As<TQuantityConstRecord>(R)->RecValue.RecUnit); break;
      case cDecimalQuantityConst: Register.Add(As<TDecimalQuantityConstRecord>(R)->RecValue.RecUnit); break;
      case cBoxedValueConst: ReportBoxedValueUnitString(Register, As<TBoxedValueConstRecord>(R)->RecValue); break;
      case tQuantity:
      case tDecimalQuantity:
        if (As<TQuantityRecord>(R)->RecHasDefinedUnits) Register.Add(As<TQuantityRecord>(R)->RecUnit);
        break;
      default: break;
    }
  }
}

// ---- locals, aliases, external registers, imports ----------------------------------------------------

PLocalRecord TIdentifierRegister::AddLocal(const UnicodeString& Identifier, PPResultCache ResultCache,
                                           PRegistrationBaseRecord Qualifier, DT TypeID,
                                           TProviderResults AllowedStatusses) {
  // Local names may be dotted: the leading parts become qualifier namespaces and the last part the
  // local, which must not exist yet.
  auto* L = As<TLocalRecord>(FindOrAddQualifiedRegistration(Identifier, Qualifier, lcLocal));
  L->RecVariable = ResultCache;
  L->RecTypeID = TypeID;
  AddRefChk(TypeID);
  L->RecAllowedStatusses = AllowedStatusses;
  return L;
}

// Unlike AddLocal, the name is not split into parts; it is registered as given, directly under the
// qualifier.
PLocalRecord TIdentifierRegister::AddReadOnlyLocal(const UnicodeString& Identifier, PPResultCache ResultCache, DT TypeID,
                                                   PRegistrationBaseRecord Qualifier, TProviderResults AllowedStatusses) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, lcLocalReadOnly, true);
  auto* L = As<TLocalRecord>(R);
  L->RecVariable = ResultCache;
  L->RecTypeID = TypeID;
  AddRefChk(TypeID);
  L->RecAllowedStatusses = AllowedStatusses;
  return L;
}

// Returns false when the text does not parse as a qualified identifier, and throws when it parses
// but yields an unexpected shape.
bool TIdentifierRegister::ParseQualifiedIdentifier(const UnicodeString& Text, std::vector<UnicodeString>& Parts) {
  Parts.clear();
  TParseScope Scope{*FCodeParser, nullptr};
  // Surrounding white space is not accepted, so " A.B" fails instead of being trimmed.
  Scope.Parsed = FCodeParser->ParseCode(Text, grQualifiedIdentifier, {poDisallowSurroundingWhiteSpace}, nullptr);
  if (Scope.Parsed->RecParseResult != prSuccess) return false;
  PCodeElement Root = Scope.Parsed->RecCodeElement;
  // A single identifier yields a one-part result.
  if (Root && Root->RecType == etIdentifier) {
    Parts.push_back(Root->RecIdentifier->RecIdentifier);
    return true;
  }
  if (!Root || Root->RecType != etQualifiedIdentifier)
    throw EIdentifierRegister(Format(SUnexpectedQualifiedIdentifier, {Text}));
  // Every child must be a plain identifier; the parts come out in written order, outermost first.
  for (PConsolidatedRecordLinkRecord L = Root->RecChildLinks; L; L = L->RecNext) {
    if (L->RecItem->RecType != etIdentifier) throw EIdentifierRegister(Format(SUnexpectedQualifiedIdentifier, {Text}));
    Parts.push_back(L->RecItem->RecIdentifier->RecIdentifier);
  }
  return true;
}

// Leading parts become qualifier namespaces (any existing registration serves as one).
PRegistrationBaseRecord TIdentifierRegister::FindOrAddQualifiedRegistration(const UnicodeString& Identifier,
                                                                            PRegistrationBaseRecord Qualifier,
                                                                            TIdentifierRegKind Kind) {
  // Example: "A.B.x" finds or creates A under Qualifier, then B under A, then registers x under B.
  std::vector<UnicodeString> Parts;
  if (!ParseQualifiedIdentifier(Identifier, Parts))
    throw EIdentifierRegister(Format(SInvalidQualifiedIdentifier, {Identifier}));
  for (size_t i = 0; i + 1 < Parts.size(); ++i) {
    PRegistrationBaseRecord Q = nullptr;
    // Intermediate parts never raise duplicates; an existing record of any kind is reused as the
    // qualifier.
    FindOrAddRegistration(Parts[i], Qualifier, Q, qQualifier, false);
    Qualifier = Q;
  }
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Parts.back(), Qualifier, R, Kind, true);
  return R;
}

PQuantityRecord TIdentifierRegister::AddQuantity(const UnicodeString& Identifier, PUnitString ConsistsOf,
                                                 PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, tQuantity, true);
  As<TQuantityRecord>(R)->RecUnit = ConsistsOf;
  // A null unit string means the quantity has no defined units; GetVType and ReportUsedUnitStrings
  // then ignore RecUnit.
  As<TQuantityRecord>(R)->RecHasDefinedUnits = ConsistsOf != nullptr;
  return As<TQuantityRecord>(R);
}

PQuantityRecord TIdentifierRegister::AddDecimalQuantity(const UnicodeString& Identifier, PUnitString ConsistsOf,
                                                        PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, tDecimalQuantity, true);
  As<TQuantityRecord>(R)->RecUnit = ConsistsOf;
  As<TQuantityRecord>(R)->RecHasDefinedUnits = ConsistsOf != nullptr;
  return As<TQuantityRecord>(R);
}

PRegistrationBaseRecord TIdentifierRegister::AddAlias(const UnicodeString& Identifier, PRegistrationBaseRecord RefersTo,
                                                      PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, Qualifier, R, crtAlias, true);
  // Lookups through FindOrAddRegistration, HashedFindDeep and DesignatorFindDeep return this
  // target instead of the alias record.
  As<TAliasRecord>(R)->RecRefersTo = RefersTo;
  AddRefChk(RefersTo);
  return R;
}

// Makes another register's names visible to searches in this one; with a library qualifier those
// names can also be reached as "Library.Name".
void TIdentifierRegister::AddExternalRegister(TIdentifierRegister* ExternalRegister, const UnicodeString& LibraryQualifier) {
  if (!LibraryQualifier.IsEmpty()) {
    PRegistrationBaseRecord R = nullptr;
    FindOrAddRegistration(LibraryQualifier, nullptr, R, qLibraryQualifier, true);
    As<TLibraryQualifierRecord>(R)->RecRegister = ExternalRegister;
  }
  // New links go to the head, so the most recently added external register is searched first.
  FExternalRegisterHead = new TExternalRegisterLink{ExternalRegister, FExternalRegisterHead};
}

// Links a record created elsewhere into this register's table under its stored hash, without
// copying it.
void TIdentifierRegister::Import(PRegistrationBaseRecord Registration) {
  for (PRegistrationLinkRecord L = FHashSlots[Registration->RecHashValue % FHashSlotCapacity]; L; L = L->RecHashSlotNext) {
    PRegistrationBaseRecord R = L->RecItem;
    // Importing the same record twice is a no-op.
    if (R == Registration) return;
    // Another record with the same name under the same qualifier makes the import fail instead of
    // shadowing it.
    if (R->RecHashValue == Registration->RecHashValue && R->RecQualifier == Registration->RecQualifier &&
        SameText(R->RecIdentifier.view(), Registration->RecIdentifier.view()))
      throw EImportIdentifier(Format(SCouldNotImport, {IdentifierKindName(Registration->RecRegistrationType),
                                                       EncodeQualifiedIdentifier(Registration),
                                                       IdentifierKindName(R->RecRegistrationType)}));
  }
  LinkRecord(Registration);
  // An imported unit's symbol also becomes findable through this register's symbol tree.
  if (Registration->RecRegistrationType == tUnit) AddUnitSymbol(As<TUnitRecord>(Registration)->RecUnit);
}

// The structured-type registration supplies result types for functions, properties and quantities;
// binding it lets it reach back to this register.
void TIdentifierRegister::SetSTR(TStructuredTypeIdentifierIdentifierRegisterRegistration* Value) {
  FSTR = Value;
  if (Value) Value->Bind(this);
}

// Sets the instance whose members unqualified names reach first; null clears both fields.
void TIdentifierRegister::SetSelfRegistration(PRegistrationBaseRecord Value) {
  if (!Value) {
    FSelfRegistration = FSelfRegistrationComplexType = nullptr;
    return;
  }
  auto* t = static_cast<PRegistrationBaseRecord>(GetRegistrationType(Value, Value));
  // Only instances of interface, object or data object types can serve as self.
  if (!t || !(t->RecRegistrationType == ctqInterfaceType || t->RecRegistrationType == ctqObjectType ||
              t->RecRegistrationType == cDataObjectTypeConst || t->RecRegistrationType == ctqClassOfDataObjectType))
    throw EIdentifierRegister(SInvalidOperation);
  FSelfRegistration = Value;
  FSelfRegistrationComplexType = t;
}

// ---- type finders ------------------------------------------------------------------------------------

PObjectTypeRecord TIdentifierRegister::GetClassQualifier(TClass RegClass, const UnicodeString& RegIdentifier,
                                                         PRegistrationBaseRecord Qualifier) {
  // Without an explicit name the class's own name is used.
  const UnicodeString Name = RegIdentifier.IsEmpty() ? RegClass->ClassName() : RegIdentifier;
  PRegistrationBaseRecord R = nullptr;
  // Re-registering the same class under the same name returns the existing record; another kind or
  // another class under that name raises.
  if (FindOrAddRegistration(Name, Qualifier, R, ctqObjectType, false)) {
    if (R->RecRegistrationType != ctqObjectType) RaiseDuplicate(Qualifier, Name, ctqObjectType, R->RecRegistrationType);
    if (As<TObjectTypeRecord>(R)->RecValue != RegClass)
      throw EIdentifierNotUnique(Format(SNotUnique, {EncodeQualifiedIdentifier(Qualifier, Name), IdentifierKindName(ctqObjectType)}));
    return As<TObjectTypeRecord>(R);
  }
  auto* T = As<TObjectTypeRecord>(R);
  T->RecValue = RegClass;
  // The parent is registered first under the same qualifier, so registering a class also registers
  // its ancestor chain, up to a class with no parent or one already registered.
  if (RegClass->Parent) {
    T->RecParent = GetClassQualifier(RegClass->Parent, {}, Qualifier);
    AddRef(&T->RecParent->RecBase);
  }
  return T;
}

PInterfaceQualifierRecord TIdentifierRegister::GetInterfaceQualifier(PInterfaceTypeInfo TypeInfo,
                                                                     PInterfaceQualifierRecord Parent,
                                                                     const UnicodeString& RegIdentifier,
                                                                     PRegistrationBaseRecord Qualifier) {
  const UnicodeString Name = RegIdentifier.IsEmpty() ? UnicodeString(TypeInfo->Name) : RegIdentifier;
  PRegistrationBaseRecord R = nullptr;
  // A plain lookup decides whether the interface exists; the name overload then checks kind and
  // GUID and returns the existing record.
  if (FindOrAddRegistration(Name, Qualifier, R, crtNone, false))
    return GetInterfaceQualifier(Name, TypeInfo->GUID, Parent, Qualifier);  // checks kind and identifier
  // When not given, the parent is registered from the type information first, recursing until an
  // interface with no parent.
  if (!Parent && TypeInfo->Parent) Parent = GetInterfaceQualifier(TypeInfo->Parent, nullptr, {}, Qualifier);
  return GetInterfaceQualifier(Name, TypeInfo->GUID, Parent, Qualifier);
}

PPointerTypeRecord TIdentifierRegister::GetPointerType(PTypeInfo TypeInfo, const UnicodeString& Identifier,
                                                       PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  // Find or create: an existing pointer type of the same type information is returned, anything
  // else under the name raises.
  if (FindOrAddRegistration(Identifier, Qualifier, R, qPointerType, false)) {
    if (R->RecRegistrationType != qPointerType) RaiseDuplicate(Qualifier, Identifier, qPointerType, R->RecRegistrationType);
    if (As<TPointerTypeRecord>(R)->RecTypeInfo != TypeInfo)
      throw EIdentifierNotUnique(
          Format(SNotUnique, {EncodeQualifiedIdentifier(Qualifier, Identifier), IdentifierKindName(qPointerType)}));
    return As<TPointerTypeRecord>(R);
  }
  As<TPointerTypeRecord>(R)->RecTypeInfo = TypeInfo;
  return As<TPointerTypeRecord>(R);
}

PSimpleTypeRecord TIdentifierRegister::GetSimpleType(PTypeInfo TypeInfo, const UnicodeString& RegIdentifier,
                                                     PRegistrationBaseRecord Qualifier) {
  TBaseType VType{};
  // Type information that maps to no base type is refused as a simple type.
  if (!TypeInfo || !TypeInfoToBaseType(TypeInfo, VType))
    throw EInvalidType(Format(SNotSupportedAs, {EncodeQualifiedIdentifier(Qualifier, RegIdentifier),
                                                IdentifierKindName(tSimpleType)}));
  return GetSimpleType(VType, RegIdentifier.IsEmpty() ? UnicodeString(TypeInfo->Name) : RegIdentifier, Qualifier);
}

PInterfaceQualifierRecord TIdentifierRegister::GetInterfaceQualifier(const UnicodeString& RegIdentifier, const TGUID& GUID,
                                                                     PInterfaceQualifierRecord Parent,
                                                                     PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  // A re-registration must match kind and GUID; a matching interface keeps its existing parent.
  if (FindOrAddRegistration(RegIdentifier, Qualifier, R, ctqInterfaceType, false)) {
    if (R->RecRegistrationType != ctqInterfaceType)
      RaiseDuplicate(Qualifier, RegIdentifier, ctqInterfaceType, R->RecRegistrationType);
    if (!(As<TInterfaceQualifierRecord>(R)->RecGUID == GUID))
      throw EIdentifierNotUnique(
          Format(SNotUnique, {EncodeQualifiedIdentifier(Qualifier, RegIdentifier), IdentifierKindName(ctqInterfaceType)}));
    return As<TInterfaceQualifierRecord>(R);
  }
  auto* T = As<TInterfaceQualifierRecord>(R);
  T->RecGUID = GUID;
  T->RecParent = Parent;
  // The new interface holds a reference to its parent.
  if (Parent) AddRef(&Parent->RecBase);
  return T;
}

PSimpleTypeRecord TIdentifierRegister::GetSimpleType(TBaseType VType, const UnicodeString& RegIdentifier,
                                                     PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  // An existing simple type must carry the same base type, so the same name cannot alias two base
  // types.
  if (FindOrAddRegistration(RegIdentifier, Qualifier, R, tSimpleType, false)) {
    if (R->RecRegistrationType != tSimpleType) RaiseDuplicate(Qualifier, RegIdentifier, tSimpleType, R->RecRegistrationType);
    if (As<TSimpleTypeRecord>(R)->RecVType != VType)
      throw EIdentifierNotUnique(
          Format(SNotUnique, {EncodeQualifiedIdentifier(Qualifier, RegIdentifier), IdentifierKindName(tSimpleType)}));
    return As<TSimpleTypeRecord>(R);
  }
  As<TSimpleTypeRecord>(R)->RecVType = VType;
  return As<TSimpleTypeRecord>(R);
}

// ---- names -------------------------------------------------------------------------------------------

UnicodeString TIdentifierRegister::EncodeQualifiedIdentifier(PRegistrationBaseRecord Qualifier,
                                                             const UnicodeString& Identifier) const {
  // Prepends each qualifier's name: x under B under A gives "A.B.x".
  UnicodeString S = Identifier;
  for (PRegistrationBaseRecord q = Qualifier; q; q = q->RecQualifier) S = q->RecIdentifier + u"." + S;
  return S;
}

UnicodeString TIdentifierRegister::EncodeQualifiedIdentifier(PRegistrationBaseRecord Registration) const {
  return EncodeQualifiedIdentifier(Registration->RecQualifier, Registration->RecIdentifier);
}

// Resolves every part but the last to an existing registration in this register's own table (no
// externals) and returns the last part as a plain name, so the name itself need not exist.
bool TIdentifierRegister::TryDecodeQualifiedIdentifier(const UnicodeString& QualifiedIdentifier,
                                                       PRegistrationBaseRecord& Qualifier, UnicodeString& Identifier) {
  Qualifier = nullptr;
  std::vector<UnicodeString> Parts;
  try {
    if (!ParseQualifiedIdentifier(QualifiedIdentifier, Parts)) return false;
  } catch (const EIdentifierRegister&) {
    return false;
  }
  for (size_t i = 0; i + 1 < Parts.size(); ++i) {
    PRegistrationBaseRecord R = nullptr;
    // A missing intermediate part fails without creating anything.
    if (!FindOrAddRegistration(Parts[i], Qualifier, R, crtNone, false)) return false;
    Qualifier = R;
  }
  Identifier = Parts.back();
  return true;
}

// Resolves every part, each under the previous one, through ancestors and external registers,
// starting under the given qualifier.
bool TIdentifierRegister::FindQualifiedDeep(const UnicodeString& QualifiedIdentifier, PRegistrationBaseRecord Qualifier,
                                            PRegistrationBaseRecord& Registration) {
  std::vector<UnicodeString> Parts;
  if (!ParseQualifiedIdentifier(QualifiedIdentifier, Parts))
    throw EIdentifierRegister(Format(SInvalidQualifiedIdentifier, {QualifiedIdentifier}));
  for (const UnicodeString& Part : Parts) {
    PRegistrationBaseRecord R = nullptr;
    const uint32_t h = NameHash(Part);
    // A part that follows a library qualifier is looked up only at the top level of that library's
    // own table; the next part is searched again from this register.
    if (Qualifier && Qualifier->RecRegistrationType == qLibraryQualifier) {
      TIdentifierRegister* Reg = As<TLibraryQualifierRecord>(Qualifier)->RecRegister;
      R = Reg->FindInOwnTable(nullptr, Part, CombinedHash(h, nullptr));
      if (!R) return false;
      R = Unalias(R);
    } else if (!HashedFindDeep(Qualifier, Part, h, R)) {
      return false;
    }
    Qualifier = R;
  }
  Registration = Qualifier;
  return true;
}

namespace {
// The kinds GetDataTypeInfo accepts as a data type.
bool IsTypeKind(TIdentifierRegKind K) noexcept {
  switch (K) {
    case ctqInterfaceType: case ctqObjectType: case ctqClassOfObjectType: case cDataObjectTypeConst:
    case ctqClassOfDataObjectType: case qEnumerationType: case tSimpleType: case qPointerType: case tQuantity:
    case tDecimalQuantity:
      return true;
    default: return false;
  }
}
}  // namespace

// Only writable locals qualify; a read-only local is reported as found with another kind.
PLocalRecord TIdentifierRegister::GetLocal(const UnicodeString& QualifiedIdentifier) {
  PRegistrationBaseRecord R = nullptr;
  if (!FindQualifiedDeep(QualifiedIdentifier, nullptr, R))
    throw EIdentifierNotFound(Format(SRequestedNotFound, {IdentifierKindName(lcLocal), QualifiedIdentifier}));
  if (R->RecRegistrationType != lcLocal)
    throw EIdentifierNotFound(Format(SRequestedFoundOther, {IdentifierKindName(lcLocal), QualifiedIdentifier,
                                                            IdentifierKindName(R->RecRegistrationType)}));
  return As<TLocalRecord>(R);
}

TComPtr<ICodeElementServices> TIdentifierRegister::GetLocalProvider(const UnicodeString& QualifiedIdentifier) {
  return LocalReader(GetLocal(QualifiedIdentifier));
}

// Builds the assignment node for a local. With a unit a fresh node is always made; otherwise a
// cached node is reused when nothing else holds it.
TComPtr<ICodeElementServices> TIdentifierRegister::LocalAssignment(
    PPResultCache Variable, const TComPtr<ICodeElementServices>& Source, TBaseType VType, PUnitString Unit,
    TProviderResults AcceptedResults) {
  if (Unit) {
    const TUnitString Restricted{Unit};
    return New<TVariableAssignmentProcessItemObject>(Variable, Source, VType, &Restricted, AcceptedResults);
  }
  // A reference count of 1 means only this cache holds the node, so it can be reset for a new
  // target, provided Reuse accepts the new arguments.
  if (!FAssignment || FAssignment->RefCount() != 1 ||
      !FAssignment->Reuse(Variable, Source, VType, AcceptedResults))
    FAssignment =
        New<TVariableAssignmentProcessItemObject>(Variable, Source, VType, nullptr, AcceptedResults);
  return FAssignment;
}

// Returns a value provider for a local, cached per variable in a small table of slots.
TComPtr<ICodeElementServices> TIdentifierRegister::LocalReader(PLocalRecord L) {
  PPResultCache Variable = L->RecVariable;
  PUnitString Unit = nullptr;
  const TBaseType VType = GetVType(L->RecTypeID, Unit);
  // The variable's address is multiplied by a fixed constant and the top bits (shift 59) select
  // the slot, masked by the table size minus one.
  TLocalReaderSlot& Slot =
      FLocalReaders[(reinterpret_cast<uintptr_t>(Variable) * 0x9E3779B97F4A7C15ull) >> 59 &
                    (FLocalReaders.size() - 1)];
  // A slot is replaced whenever any of the fields the provider was built from differs, so a reused
  // provider always matches the local's current typing.
  if (!Slot.Node || Slot.Variable != Variable || Slot.VType != VType || Slot.Unit != Unit ||
      Slot.AcceptedResults != L->RecAllowedStatusses) {
    Slot.Node = New<TLocalValueProvider>(Variable, VType, Unit, L->RecAllowedStatusses);
    Slot.Variable = Variable;
    Slot.VType = VType;
    Slot.Unit = Unit;
    Slot.AcceptedResults = L->RecAllowedStatusses;
  }
  return Slot.Node;
}

PUnit TIdentifierRegister::GetUnit(const UnicodeString& QualifiedIdentifier) {
  PRegistrationBaseRecord R = nullptr;
  if (!FindQualifiedDeep(QualifiedIdentifier, nullptr, R))
    throw EIdentifierNotFound(Format(SRequestedNotFound, {IdentifierKindName(tUnit), QualifiedIdentifier}));
  if (R->RecRegistrationType != tUnit)
    throw EIdentifierNotFound(Format(SRequestedFoundOther, {IdentifierKindName(tUnit), QualifiedIdentifier,
                                                            IdentifierKindName(R->RecRegistrationType)}));
  return As<TUnitRecord>(R)->RecUnit;
}

// Returns the type record itself, which serves as the DT handle passed to the AddConstant and
// AddLocal methods.
DT TIdentifierRegister::GetDataTypeInfo(const UnicodeString& QualifiedIdentifier) {
  PRegistrationBaseRecord R = nullptr;
  if (!FindQualifiedDeep(QualifiedIdentifier, nullptr, R))
    throw EIdentifierNotFound(Format(SRequestedNotFound, {UnicodeString(SKindType), QualifiedIdentifier}));
  if (!IsTypeKind(R->RecRegistrationType))
    throw EIdentifierNotFound(Format(SRequestedFoundOther, {UnicodeString(SKindType), QualifiedIdentifier,
                                                            IdentifierKindName(R->RecRegistrationType)}));
  return R;
}

// Translates a type registration into the base type of its values, writing the unit string for
// quantity types that have defined units.
TBaseType TIdentifierRegister::GetVType(DT TypeID, PUnitString& Unit) {
  Unit = nullptr;
  // An untyped local or constant is a variant.
  if (!TypeID) return bxVariant;
  switch (TypeID->RecRegistrationType) {
    case ctqInterfaceType: return bxInterface;
    case ctqObjectType: case cDataObjectTypeConst: return bxObject;
    case ctqClassOfObjectType: return bxClass;
    case ctqClassOfDataObjectType: return bxDataClass;
    case qEnumerationType: return As<TQualifierRecord>(TypeID)->RecVType;
    case tSimpleType: return As<TSimpleTypeRecord>(TypeID)->RecVType;
    case qPointerType: return bxPointer;
    case tQuantity:
    case tDecimalQuantity:
      // Quantity types without defined units leave Unit null.
      if (As<TQuantityRecord>(TypeID)->RecHasDefinedUnits) Unit = As<TQuantityRecord>(TypeID)->RecUnit;
      return TypeID->RecRegistrationType == tQuantity ? bxQuantity : bxDecimalQuantity;
    default:
      throw EIdentifierRegister(Format(SRequestedTypeOther, {EncodeQualifiedIdentifier(TypeID),
                                                             IdentifierKindName(TypeID->RecRegistrationType)}));
  }
}

// ---- IIdentifierInfoProvider -------------------------------------------------------------------------

TIdentifierInfoHandle TIdentifierRegister::GetDefaultProperty(TIdentifierInfoHandle Qualifier) {
  // Pointer types can hold a default property too, but only the inheriting types offer one.
  for (auto* q = static_cast<PRegistrationBaseRecord>(Qualifier); IsInheritingType(q); q = ParentOf(q))
    if (TPropertyRecord* P = As<TInheritingTypeRecord>(q)->_RecDefaultProperty) return P;
  // Non-inheriting qualifiers, pointer types among them, and chains without a default give null;
  // the nearest ancestor's default wins.
  return nullptr;
}

// Entry point for the parser's designator lookups: a full search, self type and external registers
// included.
TIdentifierInfoResult TIdentifierRegister::FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                                              int32_t ParameterCount,
                                                              TIdentifierInfoParameterKind ParameterKind,
                                                              TIdentifierInfoHandle& SelfInfo,
                                                              TIdentifierInfoHandle& IdentifierInfo,
                                                              bool& ConsumesPropertyParams) {
  // Reset first, since DesignatorFindDeep only ever sets it.
  ConsumesPropertyParams = false;
  PRegistrationBaseRecord S = static_cast<PRegistrationBaseRecord>(SelfInfo), I = nullptr;
  const TIdentifierInfoResult R =
      DesignatorFindDeep(static_cast<PRegistrationBaseRecord>(Qualifier), Identifier, NameHash(Identifier),
                         ParameterCount, ParameterKind, false, false, true, S, I, ConsumesPropertyParams);
  SelfInfo = S;
  IdentifierInfo = I;
  return R;
}

// Resolves an inherited member: the search starts at the parent of the self type and prefers the
// non-virtual twins of virtual methods.
TIdentifierInfoResult TIdentifierRegister::FindInheritedIdentifierInfo(const UnicodeString& Identifier,
                                                                       int32_t ParameterCount,
                                                                       TIdentifierInfoParameterKind ParameterKind,
                                                                       TIdentifierInfoHandle& SelfInfo,
                                                                       TIdentifierInfoHandle& IdentifierInfo,
                                                                       bool& ConsumesPropertyParams) {
  TIdentifierRegister* SelfRegister = FindSelfRegister();
  // No register in the chain has a self registration, so there is no instance to inherit from.
  if (!SelfRegister) return ireNoInheritedInstance;
  PRegistrationBaseRecord Type = SelfRegister->FSelfRegistrationComplexType;
  // Only a data object type with a parent supports inherited calls.
  if (Type->RecRegistrationType != cDataObjectTypeConst || !ParentOf(Type)) return ireNoInheritedInstance;
  PRegistrationBaseRecord S = SelfRegister->FSelfRegistration, I = nullptr;
  SelfInfo = S;
  ConsumesPropertyParams = false;
  // The search runs in the register that holds self, starting at the parent type, with
  // InheritedCall set.
  const TIdentifierInfoResult R =
      SelfRegister->DesignatorFindDeep(ParentOf(Type), Identifier, NameHash(Identifier), ParameterCount, ParameterKind,
                                       false, true, true, S, I, ConsumesPropertyParams);
  IdentifierInfo = I;
  return R;
}

// Depth first: this register, then each external register with its own externals, most recently
// added first; the first with a self registration wins.
TIdentifierRegister* TIdentifierRegister::FindSelfRegister() noexcept {
  if (FSelfRegistration) return this;
  for (TExternalRegisterLink* E = FExternalRegisterHead; E; E = E->RecNext)
    if (TIdentifierRegister* R = E->RecExternalRegister->FindSelfRegister()) return R;
  return nullptr;
}

// A null handle gives an empty name.
UnicodeString TIdentifierRegister::GetRegistrationName(TIdentifierInfoHandle Registration) {
  return Registration ? EncodeQualifiedIdentifier(static_cast<PRegistrationBaseRecord>(Registration)) : UnicodeString();
}
UnicodeString TIdentifierRegister::GetQualifiedIdentifierName(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier) {
  return EncodeQualifiedIdentifier(static_cast<PRegistrationBaseRecord>(Qualifier), Identifier);
}
UnicodeString TIdentifierRegister::GetRegistrationKindName(TIdentifierInfoHandle Registration) {
  return IdentifierKindName(Registration ? static_cast<PRegistrationBaseRecord>(Registration)->RecRegistrationType : crtNone);
}

namespace {
// Every function kind delivers a value, also virtual object and interface functions, so that calls chain.
bool IsFunctionType(TProcedureType T) noexcept {
  return T == ptFunction || T == ptObjectFunction || T == ptVirtualObjectFunction || T == ptInterfaceFunction ||
         T == ptClassFunction || T == ptVirtualClassFunction || T == ptConstructor;
}
}  // namespace

// Lists what the parser may do with a registration: read it, assign it, call it with arguments,
// use it as a qualifier, or use it as an instance of some kind.
TIdentifierServices TIdentifierRegister::GetIdentifierServices(TIdentifierInfoHandle Registration,
                                                               TIdentifierInfoParameterKind ParameterKind) {
  auto* R = static_cast<PRegistrationBaseRecord>(Registration);
  if (!R) return {};
  const TIdentifierRegKind K = R->RecRegistrationType;
  switch (K) {
    case qLibraryQualifier: return {isLibraryQualifier};
    case qQualifier: case qEnumerationType: return {isQualifier};
    case cObject: return {isGetValueProvider, isObjectInstance};
    case cInterfaceconst: return {isGetValueProvider, isInterfaceInstance};
    case cClassOfObjectConst: case crtClassOfDataObject: return {isGetValueProvider, isClassInstance};
    case ctqInterfaceType: return {isGetValueProvider};
    case ctqObjectType: case cDataObjectTypeConst:
      // A type used as a class value (or cast) delivers its class.
      if (ParameterKind == ipkNormal) return {isComplexTypeQualifier, isGetValueProvider, isClassInstance};
      return {isComplexTypeQualifier};
    case ctqClassOfObjectType: case ctqClassOfDataObjectType: case qPointerType: return {isComplexTypeQualifier};
    case lcLocal:
      // A writable local is both a value and a variable; its type adds the kind of instance it
      // holds.
      return TIdentifierServices{isGetValueProvider, isGetVariable} + InstanceKindOfType(As<TLocalRecord>(R)->RecTypeID);
    case lcLocalReadOnly:
      return TIdentifierServices{isGetValueProvider} + InstanceKindOfType(As<TLocalRecord>(R)->RecTypeID);
    case dcFieldManagement:
      return TIdentifierServices{isGetValueProvider, isTakesObjectInstance, isProperty} +
             InstanceKindOfType(As<TFieldManagementRecord>(R)->RecTypeID);
    case fcProcedure: case fcMethod: {
      auto* P = As<TProcedureRecord>(R);
      TIdentifierServices S;
      // Only function kinds, constructors included, deliver a value, and then typed as their
      // result.
      if (IsFunctionType(P->RecProcedureType)) S = TIdentifierServices{isGetValueProvider} + InstanceKindOfType(P->RecTypeID);
      // An argument list is accepted unless the overload takes none: count 0 for a procedure, 1
      // (only the instance) for a method; an open list (-1) always takes one.
      if (P->RecParameterCount != (K == fcMethod ? 1 : 0)) S.Include(isProcessExpressionList);
      // Methods also need an instance, of the kind their procedure type names.
      if (K == fcMethod) S += TakesOfProcedure(P->RecProcedureType);
      return S;
    }
    case fcProperty: {
      auto* P = As<TPropertyRecord>(R);
      // A write-only property can be assigned but gives no value.
      if (!P->RecGetterClass) return {isProperty};
      return TIdentifierServices{isProperty, isGetValueProvider} + InstanceKindOfType(P->RecTypeID) +
             TakesOfProperty(P->RecPropertyType);
    }
    default:
      // Relies on the constant kinds lying between cBooleanConst and cBoxedValueConst in the kind
      // enumeration.
      if (K >= cBooleanConst && K <= cBoxedValueConst) return {isGetValueProvider};
      return {};
  }
}

TIdentifierServices TIdentifierRegister::GetTypeServices(TIdentifierInfoHandle TypeID) {
  return TIdentifierServices{isGetValueProvider} + InstanceKindOfType(static_cast<PRegistrationBaseRecord>(TypeID));
}

// An interface type qualifies its own instances; any other registration is qualified by its type
// and treated as an object instance.
TIdentifierServices TIdentifierRegister::GetInstanceQualifier(TIdentifierInfoHandle Registration,
                                                              TIdentifierInfoHandle& Qualifier) {
  auto* R = static_cast<PRegistrationBaseRecord>(Registration);
  if (R && R->RecRegistrationType == ctqInterfaceType) {
    Qualifier = R;
    return {isGetValueProvider, isInterfaceInstance};
  }
  // GetRegistrationType gets the registration as both arguments, so a constructor here yields its
  // own record.
  Qualifier = GetRegistrationType(Registration, Registration);
  return {isGetValueProvider, isObjectInstance};
}

// Finds the type whose members qualify a registration's value; kinds with no value type give null.
TIdentifierInfoHandle TIdentifierRegister::GetRegistrationType(TIdentifierInfoHandle InstanceType,
                                                               TIdentifierInfoHandle Registration) {
  auto* R = static_cast<PRegistrationBaseRecord>(Registration);
  if (!R) return nullptr;
  PRegistrationBaseRecord t = nullptr;
  switch (R->RecRegistrationType) {
    case qLibraryQualifier: case ctqInterfaceType: case ctqObjectType: case cDataObjectTypeConst: case qQualifier:
    case qEnumerationType: case tSimpleType: case qPointerType:
      t = R;
      break;
    case cObject: t = As<TObjectConstRecord>(R)->RecTypeID; break;
    case cInterfaceconst: t = As<TInterfaceConstRecord>(R)->RecTypeID; break;
    case cBoxedValueConst: t = As<TBoxedValueConstRecord>(R)->RecTypeID; break;
    case lcLocal: case lcLocalReadOnly: t = As<TLocalRecord>(R)->RecTypeID; break;
    case fcProcedure: case fcMethod: {
      auto* P = As<TProcedureRecord>(R);
      // A constructor yields the type being constructed, given by InstanceType, rather than its
      // stored type.
      t = P->RecProcedureType == ptConstructor ? static_cast<PRegistrationBaseRecord>(InstanceType) : P->RecTypeID;
      break;
    }
    // A write-only property has no value type.
    case fcProperty: t = As<TPropertyRecord>(R)->RecGetterClass ? As<TPropertyRecord>(R)->RecTypeID : nullptr; break;
    case dcFieldManagement: t = As<TFieldManagementRecord>(R)->RecTypeID; break;
    default: break;
  }
  // Members of a data class are looked up on its object type.
  if (t && t->RecRegistrationType == ctqClassOfDataObjectType)
    t = reinterpret_cast<PRegistrationBaseRecord>(As<TClassOfDataObjectTypeRecord>(t)->RecDataObjectType);
  // Quantity types are replaced by the structured-type registration's common quantity type, when
  // one is set.
  if (t && FSTR) {
    if (t->RecRegistrationType == tQuantity) t = FSTR->GetBaseTypeType(bxQuantity);
    else if (t->RecRegistrationType == tDecimalQuantity) t = FSTR->GetBaseTypeType(bxDecimalQuantity);
  }
  return t;
}

PUnit TIdentifierRegister::FindUnitSymbol(const char16_t* FirstChar, const char16_t* LastChar, int16_t& Prefix) {
  return FindSymbolDeep(FirstChar, LastChar, Prefix);
}

// ---- binding -----------------------------------------------------------------------------------------

namespace {
// What holds the refusal texts for executing, reading and assigning, indexed by the requested
// service.
[[noreturn]] void RaiseRefusal(PRegistrationBaseRecord R, const UnicodeString& Name, TElementService Service) {
  static constexpr const char16_t* What[] = {SCannotBeExecuted, SCannotProvideValue, SCannotConsumeValue};
  throw EIdentifierRegister(Format(SProvidedWhich, {IdentifierKindName(R->RecRegistrationType), Name,
                                                    UnicodeString(What[Service])}));
}

template <class TProvider, class TValue>
TComPtr<ICodeElementServices> Constant(const TValue& V) {
  return New<TProvider>(V);
}

// Each binding creates a fresh function object sized for the argument count and binds the
// arguments to it.
TComPtr<ICodeElementServices> BindFunction(const TFunctionClass& Cls, void* Context, void* Data,
                                           const TCodeElementServicesArray& Parameters) {
  TComPtr<TAbstractFunction> F = Cls.Create(Context, Data, nullptr, static_cast<int32_t>(Parameters.size()));
  return F->Bind(Parameters);
}
}  // namespace

// Turns a resolved registration into a node delivering the requested service, or raises when the
// registration cannot provide it. Constants become constant providers, locals become readers or
// assignments, procedures and properties become bound function nodes, and data-class records are
// handled by GetDataClassElementServices.
TComPtr<ICodeElementServices> TIdentifierRegister::GetElementServices(TIdentifierInfoHandle Registration,
                                                                      TIdentifierConversion Conversion,
                                                                      const TCodeElementServicesArray& Parameters,
                                                                      TElementService RequestedService) {
  auto* R = static_cast<PRegistrationBaseRecord>(Registration);
  const TIdentifierRegKind K = R->RecRegistrationType;
  const size_t d = Parameters.size();
  // Constants and interface or object types only give values and take no arguments; the kind range
  // relies on the enumeration order from cBooleanConst to cClassOfObjectConst.
  if ((K >= cBooleanConst && K <= cClassOfObjectConst) || K == ctqInterfaceType || K == ctqObjectType) {
    if (RequestedService != esGetValue) RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
    if (d != 0)
      throw EIdentifierRegister(Format(SParametersIncorrect, {IdentifierKindName(K), EncodeQualifiedIdentifier(R)}));
  }
  switch (K) {
    case cBooleanConst: return Constant<TBooleanConstValueProvider>(As<TBooleanConstRecord>(R)->RecValue);
    case cUInt32Const: return Constant<TUInt32ConstValueProvider>(As<TIntegerConstRecord>(R)->RecUInt32);
    case cUInt64Const: return Constant<TUInt64ConstValueProvider>(As<TIntegerConstRecord>(R)->RecUInt64);
    case cInt32Const: return Constant<TInt32ConstValueProvider>(static_cast<int64_t>(As<TIntegerConstRecord>(R)->RecInt32));
    case cInt64Const: return Constant<TInt64ConstValueProvider>(As<TIntegerConstRecord>(R)->RecInt64);
    case cExtendedConst: return Constant<TExtendedConstValueProvider>(As<TExtendedConstRecord>(R)->RecValue);
    case cAnsiCharConst: return Constant<TAnsiCharConstValueProvider>(As<TCharConstRecord>(R)->RecAnsiChar);
    case cWideCharConst: return Constant<TWideCharConstValueProvider>(As<TCharConstRecord>(R)->RecWideChar);
    case cUnicodeStringConst: return Constant<TUnicodeStringConstValueProvider>(As<TUnicodeStringConstRecord>(R)->RecValue);
    case cAnsiStringConst: return Constant<TAnsiStringConstValueProvider>(As<TAnsiStringConstRecord>(R)->RecValue);
    case cDecimalConst: return Constant<TDecimalConstValueProvider>(As<TDecimalConstRecord>(R)->RecValue);
    case cQuantityConst: return Constant<TQuantityConstValueProvider>(As<TQuantityConstRecord>(R)->RecValue);
    case cDecimalQuantityConst:
      return Constant<TDecimalQuantityConstValueProvider>(As<TDecimalQuantityConstRecord>(R)->RecValue);
    case cGUIDConst: return Constant<TGUIDConstValueProvider>(As<TGUIDConstRecord>(R)->RecValue);
    case cClassOfObjectConst: return Constant<TClassConstValueProvider>(As<TClassOfObjectRecord>(R)->RecValue);
    case cObject: return Constant<TObjectConstValueProvider>(As<TObjectConstRecord>(R)->RecValue);
    case cInterfaceconst: return Constant<TInterfaceConstValueProvider>(As<TInterfaceConstRecord>(R)->RecValue);
    case cBoxedValueConst: return New<TBoxedValueConstValueProvider>(As<TBoxedValueConstRecord>(R)->RecValue);
    case ctqInterfaceType:
      return Constant<TInterfaceReferenceConstValueProvider>(As<TInterfaceQualifierRecord>(R)->RecGUID);
    case ctqObjectType:
      // An object type gives a value only as its class (icTypeAsClass); every other use is
      // refused.
      if (Conversion == icTypeAsClass) return Constant<TClassConstValueProvider>(As<TObjectTypeRecord>(R)->RecValue);
      RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
    case lcLocal:
    case lcLocalReadOnly: {
      auto* L = As<TLocalRecord>(R);
      // A local can be read or assigned but never executed.
      if (RequestedService == esExecute) RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
      if (RequestedService == esGetValue) {
        // A local declared with a class constant as its type holds objects of that class.
        if (L->RecTypeID && L->RecTypeID->RecRegistrationType == cClassOfObjectConst)
          return New<TLocalObjectValueProvider>(
              L->RecVariable, As<TClassOfObjectRecord>(L->RecTypeID)->RecValue, L->RecAllowedStatusses);
        return LocalReader(L);
      }
      // A read-only local binds as an assignment target, and the refusal is raised when the
      // assignment is compiled.
      if (K == lcLocalReadOnly) return New<TReadOnlyLocalServices>(EncodeQualifiedIdentifier(R));
      // An assignment needs exactly one argument, the value to store.
      if (d != 1)
        throw EIdentifierRegister(Format(SSettingNeedsValue, {IdentifierKindName(K), EncodeQualifiedIdentifier(R)}));
      PUnitString Unit = nullptr;
      const TBaseType VType = GetVType(L->RecTypeID, Unit);
      // The assignment converts to the local's base type and restricts to its unit, when it has
      // one.
      return LocalAssignment(L->RecVariable, Parameters[0], VType, Unit, L->RecAllowedStatusses);
    }
    case fcProcedure:
    case fcMethod: {
      auto* P = As<TProcedureRecord>(R);
      // Executing is allowed for every procedure kind, functions included; reading is refused only
      // for the plain procedure kinds.
      if (RequestedService == esSetValue || (RequestedService == esGetValue && IsPlainProcedure(P->RecProcedureType)))
        RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
      return BindFunction(*P->RecClass, P->RecContext, P->RecData, Parameters);
    }
    case fcProperty: {
      auto* P = As<TPropertyRecord>(R);
      if (RequestedService == esExecute) RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
      // A missing accessor yields an empty pointer rather than an error.
      if (RequestedService == esGetValue)
        return P->RecGetterClass ? BindFunction(*P->RecGetterClass, P->RecGetterContext, P->RecGetterData, Parameters)
                                 : TComPtr<ICodeElementServices>();
      return P->RecSetterClass ? BindFunction(*P->RecSetterClass, P->RecSetterContext, P->RecSetterData, Parameters)
                               : TComPtr<ICodeElementServices>();
    }
    case cDataObjectTypeConst:
    case crtClassOfDataObject:
    // Data object types, class-of-data-object constants and managed fields are bound by
    // GetDataClassElementServices.
    case dcFieldManagement: return GetDataClassElementServices(R, Conversion, Parameters, RequestedService);
    // Any other kind (qualifiers, pointer or simple types, units) provides no service.
    default: RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
  }
}

// Wraps an instance so a member can be reached through its class: members of an object type get
// the class, members of a data object type the data class.
TComPtr<ICodeElementServices> TIdentifierRegister::GetInstanceAsQualifierServices(
    TIdentifierInfoHandle Registration, const TComPtr<ICodeElementServices>& InstanceServices) {
  auto* R = static_cast<PRegistrationBaseRecord>(Registration);
  const TIdentifierRegKind K = R->RecRegistrationType;
  // Object types accept methods, procedures and properties.
  if ((K == fcMethod || K == fcProcedure || K == fcProperty) && R->RecQualifier &&
      R->RecQualifier->RecRegistrationType == ctqObjectType)
    return New<TObjectAsClassTypeValueProvider>(InstanceServices);
  // Data object types also accept managed fields.
  if ((K == fcMethod || K == fcProcedure || K == fcProperty || K == dcFieldManagement) && R->RecQualifier &&
      R->RecQualifier->RecRegistrationType == cDataObjectTypeConst)
    return New<TDataObjectAsDataClassTypeValueProvider>(InstanceServices);
  throw EIdentifierRegister(SInvalidOperation);
}

// ---- evaluated code ----------------------------------------------------------------------------------

TCodeEvaluator& TIdentifierRegister::Evaluator() {
  // Created on first use and kept for later evaluations; it resolves names through this register.
  if (!FCodeEvaluator) FCodeEvaluator = New<TCodeEvaluator>(static_cast<IIdentifierInfoProvider*>(this));
  return *FCodeEvaluator;
}

// Parses and compiles code under the given grammar and returns a node delivering the requested
// service. A failed parse is retried once with best-path recording so the error can carry a
// multi-line report.
TComPtr<ICodeElementServices> TIdentifierRegister::GetEvaluatedCode(std::u16string_view Code,
                                                                    TGrammarKind GrammarKind,
                                                                    TElementService RequestedService) {
  TCodeEvaluator& E = Evaluator();
  TParseScope Scope{*FCodeParser, &E};
  // The character index provider is created once and repointed at the new code on each attempt.
  if (!FCodeCharacters) FCodeCharacters = New<TWideCharacterIndexProvider>();
  for (int Attempt = 0;; ++Attempt) {
    try {
      FCodeCharacters->InitView(Code);
      Scope.Parsed = FCodeParser->ParseCode(
          FCodeCharacters.Get(), GrammarKind,
          Attempt == 0 ? TParseOptions{} : TParseOptions{poRegisterBestMatchingPath}, this);
    } catch (const Exception&) {
      // A parser exception is rethrown wrapped as a parsing error naming the code.
      Exception::ThrowOuter(ECodeParsing(Format(SCodeNotParsed, {UnicodeString(Code)})));
    }
    if (Scope.Parsed->RecParseResult == prSuccess) break;
    // The second failure is final; the report is built from the parse made with the best matching
    // path recorded.
    if (Attempt == 1) {
      TMuliLineCodeReporter Reporter;
      throw ECodeParsingExt(Format(SCodeNotParsed, {UnicodeString(Code)}),
                            Reporter.ReportParsedExpression(*FCodeParser, Scope.Parsed));
    }
    // The first failed parse is freed and the pointer cleared, so the scope never frees it twice.
    FCodeParser->FreeParsedExpression(Scope.Parsed);
    Scope.Parsed = nullptr;
  }
  TComPtr<ICodeElementServices> Result;
  // Compiling through the evaluator may register proxies for names not yet bound.
  if (!Scope.Parsed->RecCodeElement || !E.GetCodeElementServices(Scope.Parsed->RecCodeElement, RequestedService, Result))
    throw ECodeEvaluation(Format(SCodeNotEvaluated, {UnicodeString(Code)}));
  // Every proxy must have been bound; one left without a stub means a referenced external name was
  // never resolved.
  for (const auto& Proxy : E.CodeElementServicesProxys())
    if (!Proxy->Stub())
      throw EIdentifierResolving(Format(
          SExternalNotReferenced, {Proxy->Identifier ? Proxy->Identifier->RecIdentifier : UnicodeString()}));
  if (!Result) throw ECodeEvaluation(Format(SCodeNotEvaluated, {UnicodeString(Code)}));
  return Result;
}

// Evaluates case labels such as "1, 3..5" into selection records: a single value gives one record,
// a range two (start, then end).
TOrdinalSelectionArray TIdentifierRegister::GetOrdinalSelection(const UnicodeString& SelectionCode, TOrdinalKind OrdinalKind) {
  TCodeEvaluator& E = Evaluator();
  TParseScope Scope{*FCodeParser, &E};
  try {
    Scope.Parsed = FCodeParser->ParseCode(SelectionCode, grCaseLabelList, {}, this);
  } catch (const Exception&) {
    Exception::ThrowOuter(ECodeParsing(Format(SSelectorNotParsed, {SelectionCode})));
  }
  if (Scope.Parsed->RecParseResult != prSuccess) throw ECodeParsing(Format(SSelectorNotParsed, {SelectionCode}));
  const auto NotEvaluated = [&] { return ECodeEvaluation(Format(SSelectorNotEvaluated, {SelectionCode})); };
  PCodeElement Root = Scope.Parsed->RecCodeElement;
  if (!Root || Root->RecType != etCaseLabelList) throw NotEvaluated();
  TOrdinalSelectionArray Result;
  for (PConsolidatedRecordLinkRecord L = Root->RecChildLinks; L; L = L->RecNext) {
    PCodeElement Label = L->RecItem;
    if (Label->RecType != etCaseLabel) throw NotEvaluated();
    // A label holds one expression, or two for a range; more than two or none is refused.
    PCodeElement Exprs[2] = {};
    int n = 0;
    for (PConsolidatedRecordLinkRecord C = Label->RecChildLinks; C; C = C->RecNext) {
      if (n == 2) throw NotEvaluated();
      Exprs[n++] = C->RecItem;
    }
    if (n == 0) throw NotEvaluated();
    for (int i = 0; i < n; ++i) {
      TComPtr<ICodeElementServices> S;
      if (!E.GetCodeElementServices(Exprs[i], esGetValue, S) || !S) throw NotEvaluated();
      TComPtr<IValueProvider> VP = S->GetValueProvider(false, static_cast<TBaseType>(0xFFFF));
      if (!VP->IsConstant()) throw ECodeEvaluation(Format(SSelectorNotConstant, {SelectionCode}));
      TIntegerSelectionRecord Rec;
      bool ok = false;
      // Integer selectors take any ordinal constant narrowed by BoxedToOrdinal.
      if (OrdinalKind == okInteger) {
        TBoxedValue V;
        const TProviderResult PR = VP->GetValue(V);
        ok = PR == sOk && BoxedToOrdinal(V, Rec.RecValue);
        if (PR == sOk || PR == sStringConversionDataLoss) ClearBoxedValue(V);
      } else if (OrdinalKind == okWideChar) {
        char16_t c;
        ok = VP->GetValue(c) == sOk;
        Rec.RecValue.IntType = itUInt32;
        Rec.RecValue.VUInt32 = ok ? c : 0;
      } else {
        char c;
        ok = VP->GetValue(c) == sOk;
        Rec.RecValue.IntType = itUInt32;
        Rec.RecValue.VUInt32 = ok ? static_cast<uint8_t>(c) : 0;
      }
      if (!ok) throw ECodeEvaluation(Format(SSelectorNoValidValue, {SelectionCode}));
      // Example: "3..5" yields isStartRange 3 then isEndRange 5; "7" yields isSingle 7.
      Rec.RecIntegerSelectionType = n == 1 ? isSingle : (i == 0 ? isStartRange : isEndRange);
      Result.push_back(Rec);
    }
  }
  Result.shrink_to_fit();
  return Result;
}

// Parses a unit display string as written, without surrounding white space, returning the unit
// string and its scale as Exponent.
TUnitString TIdentifierRegister::DecodeUnitDisplayString(const UnicodeString& UnitS, int32_t& Exponent) {
  TParseScope Scope{*FCodeParser, nullptr};
  Scope.Parsed = FCodeParser->ParseCode(UnitS, grDisplayUnitString, {poDisallowSurroundingWhiteSpace}, this);
  if (Scope.Parsed->RecParseResult != prSuccess)
    throw EIdentifierRegister(Format(SInvalidUnitDisplayString, {UnitS}));
  PCodeElement Root = Scope.Parsed->RecCodeElement;
  if (!Root || Root->RecType != etScaledUnitString) throw EIdentifierRegister(SInvalidOperation);
  // The scale is reported separately from the unit string.
  Exponent = Root->RecScaledUnitString->RecScale;
  return Root->RecScaledUnitString->RecUnitString;
}

}  // namespace Vesk

namespace Vesk {

// Find or create: an existing class-of record must be for the same class; a new one holds a
// reference to the object type, when one is given.
PClassOfObjectTypeRecord TIdentifierRegister::GetClassOfObjectQualifier(TClass RegClass, const UnicodeString& Identifier,
                                                                        PObjectTypeRecord ObjectTypeR,
                                                                        PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  if (FindOrAddRegistration(Identifier, Qualifier, R, ctqClassOfObjectType, false)) {
    if (R->RecRegistrationType != ctqClassOfObjectType)
      RaiseDuplicate(Qualifier, Identifier, ctqClassOfObjectType, R->RecRegistrationType);
    if (As<TClassOfObjectTypeRecord>(R)->RecValue != RegClass)
      throw EIdentifierNotUnique(Format(
          SNotUnique, {EncodeQualifiedIdentifier(Qualifier, Identifier), IdentifierKindName(ctqClassOfObjectType)}));
    return As<TClassOfObjectTypeRecord>(R);
  }
  auto* T = As<TClassOfObjectTypeRecord>(R);
  T->RecValue = RegClass;
  T->RecObjectType = ObjectTypeR;
  if (ObjectTypeR) AddRef(&ObjectTypeR->RecBase);
  return T;
}

// Find or create for quantity types: an existing record must be of the given kind and have the
// same unit string, or the same absence of one.
PQuantityRecord TIdentifierRegister::GetQuantity(const UnicodeString& Identifier, PUnitString ConsistsOf,
                                                 TIdentifierRegKind Kind, PRegistrationBaseRecord Qualifier) {
  PRegistrationBaseRecord R = nullptr;
  if (FindOrAddRegistration(Identifier, Qualifier, R, Kind, false)) {
    if (R->RecRegistrationType != Kind) RaiseDuplicate(Qualifier, Identifier, Kind, R->RecRegistrationType);
    auto* Q = As<TQuantityRecord>(R);
    // Units are compared by identity, so the same unit string must be passed again for a
    // re-registration to match.
    if (Q->RecHasDefinedUnits != (ConsistsOf != nullptr) || (ConsistsOf && Q->RecUnit != ConsistsOf))
      throw EIdentifierNotUnique(
          Format(SNotUnique, {EncodeQualifiedIdentifier(Qualifier, Identifier), IdentifierKindName(Kind)}));
    return Q;
  }
  auto* Q = As<TQuantityRecord>(R);
  // A quantity created without a unit string keeps the defaults its allocator gave it.
  if (ConsistsOf) {
    Q->RecUnit = ConsistsOf;
    Q->RecHasDefinedUnits = true;
  }
  return Q;
}

}  // namespace Vesk
