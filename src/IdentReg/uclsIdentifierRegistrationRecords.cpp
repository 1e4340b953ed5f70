/*
 * Maps each identifier kind to a record layout and a phrase for messages, builds one pool per
 * layout, and releases records by reference count. ReleaseRef drops one count through the record's
 * RecRefCount pointer; at zero an ordinary record lets go of its counted fields in
 * ReleaseFieldRefs and returns to the pool of its kind's layout, while a record joined to another
 * through a shared count hands the pair to the shared record's allocator. SetQualifierField makes
 * such joins and ReleaseRecords undoes them, returning both records with skip flags so that
 * neither releases the other.
 */
#include "IdentReg/uclsIdentifierRegistrationRecords.h"

#include "IdentReg/uclsDataClass.h"

#include <cstring>
#include <new>

#include "IdentReg/uclsExceptions.h"
#include "IdentReg/ucstIdentRegMessages.h"

namespace Vesk {

namespace {

// One row per identifier kind: the record layout that kind is stored in and the phrase used in
// messages.
struct TKindRow {
  TRegistrationRecordType RecordType;
  const char16_t* Phrase;
};

// Indexed by TIdentifierRegKind, so the rows must follow that enum's order exactly (43 rows for 43
// kinds). Several kinds share a layout: the four integer constants share rctIntegerConst and its
// union, the data class reference uses the object constant layout, and decimal quantity types use
// the quantity layout.
constexpr TKindRow KindRows[IdentifierRegKindCount] = {
    {rctNone, u"none"},
    {rctAlias, u"an alias"},
    {rqLibraryQualifier, u"an library qualifier"},
    {rctBooleanConst, u"a boolean constant"},
    {rctIntegerConst, u"an uint32 constant"},
    {rctIntegerConst, u"an uint64 constant"},
    {rctIntegerConst, u"an int32 constant"},
    {rctIntegerConst, u"an int64 constant"},
    {rcExtendedConst, u"an extended constant"},
    {rcrtDecimalConst, u"a decimal constant"},
    {rcrtQuantityConst, u"a quantity constant"},
    {rcrtDecimalQuantityConst, u"a decimal quantity constant"},
    {rctCharConst, u"an ansichar constant"},
    {rctCharConst, u"an widechar constant"},
    {rctAnsiString, u"a string constant"},
    {rctUnicodeString, u"a string constant"},
    {rctObject, u"an object constant"},
    {rctInterface, u"an interface constant"},
    {rctGUIDConst, u"a guid constant"},
    {rctBoxedValue, u"a constant"},
    {rctqClassOfObject, u"a class constant"},
    {rctObject, u"a dataclass reference"},
    {rqInterfaceType, u"an interface qualifier"},
    {rctqObjectType, u"a object type"},
    {rctqClassOfObjectType, u"a class of object type"},
    {rctqDataObjectType, u"a data object type"},
    {rctClassOfDataClassType, u"a class of dataobject type"},
    {rqQualifier, u"a qualifier"},
    {rqQualifier, u"an enumeration type"},
    {rdcVirtualMethodSlot, u"a virtual method identifier"},
    {rdcFieldManagement, u"a field identifier"},
    {rlcLocal, u"a variable/parameter"},
    {rlcLocal, u"a variable/parameter"},
    {rconProcedureContainer, u"a procedure"},
    {rconProcedureContainer, u"a method"},
    {rfcProcedure, u"a procedure"},
    {rfcProcedure, u"a method"},
    {rfcProperty, u"a property"},
    {rtSimpleType, u"a simpletype"},
    {rqPointerType, u"a pointer type"},
    {rtUnit, u"an unit type"},
    {rtQuantity, u"a quantity type"},
    {rtQuantity, u"a decimal quantity type"},
};

// Indexed by TProcedureType; the fourteen phrases follow its fourteen values in order.
constexpr const char16_t* ProcedureTypePhrases[] = {
    u"a procedure",           u"a function",           u"a object procedure",    u"a virtual object procedure",
    u"a object function",     u"a virtual object function", u"an interface procedure", u"an interface function",
    u"a class procedure",     u"a virtual class procedure", u"a class function",  u"a virtual class function",
    u"a constructor",         u"a virtual constructor",
};

// Layouts built so far, with their pool parameters; the others have no pool.
struct TPoolRow {
  TRegistrationRecordType RecordType;
  uint32_t RecordSize;
  uint32_t PageSize;
  TRecordAlignment Alignment;
  TRecordFinalizer Finalizer;
};

// Size and finalizer both come from T, so a row cannot pair one layout's size with another type's
// finalizer.
template <class T>
constexpr TPoolRow Row(TRegistrationRecordType RT, uint32_t PageSize, TRecordAlignment Al) {
  return {RT, sizeof(T), PageSize, Al, TRecordFinalizer::Destroying<T>()};
}

// Every layout except rctNone has exactly one row here, so only Allocaters[rctNone] stays null
// after CreateRegistrationAllocaters.
const TPoolRow PoolRows[] = {
    Row<TAliasRecord>(rctAlias, 16384, al8),
    Row<TLibraryQualifierRecord>(rqLibraryQualifier, 16384, al8),
    Row<TBooleanConstRecord>(rctBooleanConst, 16384, al8),
    Row<TIntegerConstRecord>(rctIntegerConst, 16384, al8),
    Row<TCharConstRecord>(rctCharConst, 16384, al8),
    Row<TExtendedConstRecord>(rcExtendedConst, 16384, al8),
    Row<TAnsiStringConstRecord>(rctAnsiString, 16384, al8),
    Row<TUnicodeStringConstRecord>(rctUnicodeString, 16384, al8),
    Row<TObjectConstRecord>(rctObject, 16384, al8),
    Row<TInterfaceConstRecord>(rctInterface, 65536, alNativeSize),
    Row<TGUIDConstRecord>(rctGUIDConst, 16384, alNativeSize),
    Row<TBoxedValueConstRecord>(rctBoxedValue, 16384, alNativeSize),
    Row<TClassOfObjectRecord>(rctqClassOfObject, 16384, al8),
    Row<TInterfaceQualifierRecord>(rqInterfaceType, 16384, alNativeSize),
    Row<TObjectTypeRecord>(rctqObjectType, 65536, alNativeSize),
    Row<TQualifierRecord>(rqQualifier, 16384, al8),
    Row<TClassOfObjectTypeRecord>(rctqClassOfObjectType, 65536, alNativeSize),
    Row<TQuantityRecord>(rtQuantity, 65536, alNativeSize),
    Row<TLocalRecord>(rlcLocal, 16384, al8),
    Row<TProcedureContainerRecord>(rconProcedureContainer, 16384, al8),
    Row<TPropertyRecord>(rfcProperty, 16384, alNativeSize),
    Row<TSimpleTypeRecord>(rtSimpleType, 16384, alNativeSize),
    Row<TPointerTypeRecord>(rqPointerType, 16384, alNativeSize),
    Row<TProcedureRecord>(rfcProcedure, 16384, alNativeSize),
    Row<TDataObjectTypeRecord>(rctqDataObjectType, 16384, al8),
    Row<TClassOfDataObjectTypeRecord>(rctClassOfDataClassType, 65536, alNativeSize),
    Row<TVirtualMethodSlotRecord>(rdcVirtualMethodSlot, 16384, al8),
    Row<TFieldManagementRecord>(rdcFieldManagement, 16384, al8),
    Row<TUnitRecord>(rtUnit, 65536, alNativeSize),
    Row<TQuantityConstRecord>(rcrtQuantityConst, 65536, alNativeSize),
    Row<TDecimalQuantityConstRecord>(rcrtDecimalQuantityConst, 65536, alNativeSize),
    Row<TDecimalConstRecord>(rcrtDecimalConst, 65536, alNativeSize),
};

// A default property joined with its type through a shared count is released with the pair, which
// passes sfDefaultProperty; any other default property is an ordinary counted reference.
void ReleaseDefaultProperty(TPropertyRecord* Property, const TRegistrationAllocaters& A, TSkipFields SkipFields) noexcept {
  if (Property && !SkipFields.Contains(sfDefaultProperty)) ReleaseRef(&Property->RecBase, A);
}

// Fields are released before the record goes back, because once Release has taken it back the
// record's fields may not be read.
void ReturnToPool(PRegistrationBaseRecord R, const TRegistrationAllocaters& A, TSkipFields SkipFields) noexcept {
  ReleaseFieldRefs(R, A, SkipFields);
  A[RecordTypeOfKind(R->RecRegistrationType)]->Release(R);
}

}  // namespace

// No range check: Kind must be below IdentifierRegKindCount, and the same holds for
// IdentifierKindName.
TRegistrationRecordType RecordTypeOfKind(TIdentifierRegKind Kind) noexcept { return KindRows[Kind].RecordType; }
UnicodeString IdentifierKindName(TIdentifierRegKind Kind) { return UnicodeString(KindRows[Kind].Phrase); }
UnicodeString ProcedureTypeName(TProcedureType ProcedureType) {
  return UnicodeString(ProcedureTypePhrases[ProcedureType]);
}

TRegistrationRecordAllocater::TRegistrationRecordAllocater(TRegistrationRecordType RecordType, uint32_t RecordSize,
                                                           uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                                                           TRecordFinalizer Finalizer)
    : TRecordAllocater(RecordSize, MaxPageSize, RecordAlignment, plGlobal, Finalizer), FRecordType(RecordType) {}

// The pool hands out zeroed memory, which is a valid value of every record (strings and interface
// pointers empty); the header's count pointer is the one field to set.
PRegistrationBaseRecord TRegistrationRecordAllocater::NewRegistration() {
  void* Data = New();
  std::memset(Data, 0, RecordSize());
  auto* R = static_cast<PRegistrationBaseRecord>(Data);
  // _RefCount is zero after the memset, so a new record holds no reference until its first AddRef.
  R->RecRefCount = &R->_RefCount;
  return R;
}

void CreateRegistrationAllocaters(TRegistrationAllocaters& Allocaters) {
  // Nulls first so layouts with no row keep a null pool, which FreeRegistrationAllocaters can
  // delete without effect.
  Allocaters.fill(nullptr);
  for (const TPoolRow& P : PoolRows)
    Allocaters[P.RecordType] =
        New<TRegistrationRecordAllocater>(P.RecordType, P.RecordSize, P.PageSize, P.Alignment, P.Finalizer).release();
}

void FreeRegistrationAllocaters(TRegistrationAllocaters& Allocaters) noexcept {
  // Deletes in reverse layout order and clears each slot, so a second call finds only nulls.
  for (int i = RegistrationRecordTypeCount - 1; i >= 0; --i) {
    delete Allocaters[i];
    Allocaters[i] = nullptr;
  }
}

void ReleaseRef(PRegistrationBaseRecord Registration, const TRegistrationAllocaters& Allocaters) noexcept {
  // Decrements whatever count RecRefCount points at: the record's own _RefCount, or the shared
  // count of a joined pair.
  if (--*Registration->RecRefCount != 0) return;
  if (Registration->RecRefCount == &Registration->_RefCount) {
    ReturnToPool(Registration, Allocaters, {});
    return;
  }
  // RecRefCount is the first field of TBaseSRefRecord, so the pointer to it is also the address of
  // the shared record, whose allocator releases both records.
  auto* Shared = reinterpret_cast<PBaseSRefRecord>(Registration->RecRefCount);
  Shared->RecAllocater->ReleaseRecords(Shared, Allocaters);
}

void ReleaseFieldRefs(PRegistrationBaseRecord R, const TRegistrationAllocaters& A, TSkipFields SkipFields) noexcept {
  // Dispatches on layout, not kind, and drops each counted pointer field; uncounted pointers such
  // as RecDataClass, RecFieldManagement and object values are left alone.
  switch (RecordTypeOfKind(R->RecRegistrationType)) {
    case rctAlias: ReleaseRefChk(As<TAliasRecord>(R)->RecRefersTo, A); break;
    case rctBoxedValue: ReleaseRefChk(As<TBoxedValueConstRecord>(R)->RecTypeID, A); break;
    case rctObject: ReleaseRefChk(As<TObjectConstRecord>(R)->RecTypeID, A); break;
    case rctInterface: ReleaseRefChk(As<TInterfaceConstRecord>(R)->RecTypeID, A); break;
    case rlcLocal: ReleaseRefChk(As<TLocalRecord>(R)->RecTypeID, A); break;
    case rfcProperty: ReleaseRefChk(As<TPropertyRecord>(R)->RecTypeID, A); break;
    case rdcFieldManagement: ReleaseRefChk(As<TFieldManagementRecord>(R)->RecTypeID, A); break;
    case rctClassOfDataClassType:
      ReleaseRefChk(reinterpret_cast<PRegistrationBaseRecord>(As<TClassOfDataObjectTypeRecord>(R)->RecDataObjectType), A);
      break;
    case rctqObjectType:
    case rqInterfaceType:
    case rctqDataObjectType: {
      // The three inheriting layouts keep RecParent and _RecDefaultProperty at the same offsets,
      // which the header's static_assert checks, so one cast serves all of them.
      auto* T = As<TInheritingTypeRecord>(R);
      ReleaseRefChk(reinterpret_cast<PRegistrationBaseRecord>(T->RecParent), A);
      ReleaseDefaultProperty(T->_RecDefaultProperty, A, SkipFields);
      break;
    }
    case rqPointerType: ReleaseDefaultProperty(As<TPointerTypeRecord>(R)->_RecDefaultProperty, A, SkipFields); break;
    case rctqClassOfObjectType:
      ReleaseRefChk(reinterpret_cast<PRegistrationBaseRecord>(As<TClassOfObjectTypeRecord>(R)->RecObjectType), A);
      break;
    case rfcProcedure: {
      auto* P = As<TProcedureRecord>(R);
      ReleaseRefChk(P->RecTypeID, A);
      ReleaseRefChk(reinterpret_cast<PRegistrationBaseRecord>(P->RecInheritSafe), A);
      break;
    }
    case rconProcedureContainer: {
      TProcedureRecord* P = As<TProcedureContainerRecord>(R)->RecFirstProcedure;
      while (P) {
        // Next is read first because ReleaseRef may return P to its pool.
        TProcedureRecord* Next = P->RecNext;
        ReleaseRef(&P->RecBase, A);
        P = Next;
      }
      break;
    }
    default: break;
  }
  // The qualifier is released last unless the caller skips it because the qualifier is being
  // returned separately.
  if (!SkipFields.Contains(sfQualifier)) ReleaseRefChk(R->RecQualifier, A);
}

// ---- shared counts ----------------------------------------------------------------------------------

void TQualifierFieldSharedRefRecordAllocater::SetQualifierField(PRegistrationBaseRecord QualifierRecord,
                                                                PRegistrationBaseRecord* FieldOnQualifierRecordRef,
                                                                PRegistrationBaseRecord FieldTargetRecord) {
  // A target registered under another qualifier forms no cycle, so it gets an ordinary counted
  // reference.
  if (FieldTargetRecord->RecQualifier != QualifierRecord) {
    *FieldOnQualifierRecordRef = FieldTargetRecord;
    AddRef(FieldTargetRecord);
    return;
  }
  // Joining needs an empty field and two records that still use their own counts; a record already
  // in a pair cannot join a second one.
  if (*FieldOnQualifierRecordRef || QualifierRecord->RecRefCount != &QualifierRecord->_RefCount ||
      FieldTargetRecord->RecRefCount != &FieldTargetRecord->_RefCount)
    throw IdentReg::EInvalidOperation(IdentReg::SSharedRefState);
  auto* S = static_cast<PQualifierFieldSharedRefRecord>(New());
  std::memset(static_cast<void*>(S), 0, sizeof(*S));
  // The target's reference to its qualifier and the new field reference stay inside the pair.
  S->RecBase.RecRefCount = QualifierRecord->_RefCount + FieldTargetRecord->_RefCount - 1;
  S->RecBase.RecAllocater = this;
  S->RecQualifier = QualifierRecord;
  S->RecOther = FieldTargetRecord;
  QualifierRecord->RecRefCount = &S->RecBase.RecRefCount;
  // From here ReleaseRef sees a RecRefCount that is not &_RefCount and goes through the shared
  // record; the records' own _RefCount values are left stale.
  FieldTargetRecord->RecRefCount = &S->RecBase.RecRefCount;
  *FieldOnQualifierRecordRef = FieldTargetRecord;
}

void TQualifierDefaultPropertySharedRefRecordAllocater::ReleaseRecords(PBaseSRefRecord SRefRecord,
                                                                       const TRegistrationAllocaters& A) noexcept {
  // RecQualifier is the type and RecOther its default property, as SetQualifierField stored them.
  auto* S = reinterpret_cast<PQualifierFieldSharedRefRecord>(SRefRecord);
  PRegistrationBaseRecord Type = S->RecQualifier;
  PRegistrationBaseRecord Property = S->RecOther;
  // Both records were read out above, before the shared record goes back to its pool.
  Release(S);
  // Each record goes back with its own count, so that its pool sees an ordinary record.
  Type->RecRefCount = &Type->_RefCount;
  Property->RecRefCount = &Property->_RefCount;
  // The type skips its default property and the property skips its qualifier, because each is
  // returned here directly; all their other counted fields are released as usual.
  ReturnToPool(Type, A, TSkipFields{sfDefaultProperty});
  ReturnToPool(Property, A, TSkipFields{sfQualifier});
}

}  // namespace Vesk
