// Registration records: one fixed-size record per registered name, taken from a pool per record layout.
// Records point at each other (qualifier, type, parent, overloads) and every such pointer holds a count
// on its target; at zero a record drops what it holds and goes back to its pool.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "CodeEval/uclsExpressionObjects.h"
#include "Platform/Core/Interfaces.h"
#include "Platform/Core/Strings.h"
#include "Platform/Core/TypInfo.h"
#include "Utils/uclsRecordAllocationUtils.h"
#include "Utils/uclsUnitUtils.h"
#include "Utils/uclsVarRecUtils.h"

namespace Vesk {

enum TIdentifierRegKind : uint32_t {
  crtNone, crtAlias, qLibraryQualifier, cBooleanConst, cUInt32Const, cUInt64Const, cInt32Const, cInt64Const,
  cExtendedConst, cDecimalConst, cQuantityConst, cDecimalQuantityConst, cAnsiCharConst, cWideCharConst,
  cAnsiStringConst, cUnicodeStringConst, cObject, cInterfaceconst, cGUIDConst, cBoxedValueConst,
  cClassOfObjectConst, crtClassOfDataObject, ctqInterfaceType, ctqObjectType, ctqClassOfObjectType,
  cDataObjectTypeConst, ctqClassOfDataObjectType, qQualifier, qEnumerationType, dcVirtualMethodSlot,
  dcFieldManagement, lcLocal, lcLocalReadOnly, conProcedureContainer, conMethodContainer, fcProcedure, fcMethod,
  fcProperty, tSimpleType, qPointerType, tUnit, tQuantity, tDecimalQuantity,
};
constexpr int IdentifierRegKindCount = tDecimalQuantity + 1;

enum TRegistrationRecordType : uint8_t {
  rctNone, rctAlias, rqLibraryQualifier, rctBooleanConst, rctIntegerConst, rctCharConst, rcExtendedConst,
  rctAnsiString, rctUnicodeString, rctObject, rctInterface, rctGUIDConst, rctBoxedValue, rctqClassOfObject,
  rqInterfaceType, rctClassOfDataClassType, rctqObjectType, rctqClassOfObjectType, rctqDataObjectType, rqQualifier,
  rdcVirtualMethodSlot, rdcFieldManagement, rlcLocal, rconProcedureContainer, rfcProperty, rtSimpleType,
  rqPointerType, rfcProcedure, rtUnit, rtQuantity, rcrtQuantityConst, rcrtDecimalQuantityConst, rcrtDecimalConst,
};
constexpr int RegistrationRecordTypeCount = rcrtDecimalConst + 1;

enum TProcedureType : uint8_t {
  ptProcedure, ptFunction, ptObjectProcedure, ptVirtualObjectProcedure, ptObjectFunction, ptVirtualObjectFunction,
  ptInterfaceProcedure, ptInterfaceFunction, ptClassProcedure, ptVirtualClassProcedure, ptClassFunction,
  ptVirtualClassFunction, ptConstructor, ptVirtualConstructor,
};

enum TPropertyType : uint8_t { ptObjectProperty, ptInterfaceProperty, ptClassProperty, ptPointerProperty, ptBaseTypeProperty };

enum TSkipField : uint8_t { sfQualifier, sfDefaultProperty };
using TSkipFields = TSet<TSkipField, 8>;

struct TRegistrationBaseRecord;
using PRegistrationBaseRecord = TRegistrationBaseRecord*;
// A type id: the registration of a script-visible type; null means no declared type.
using DT = PRegistrationBaseRecord;

struct TRegistrationBaseRecord {
  int32_t* RecRefCount;  // normally &_RefCount
  int32_t _RefCount;
  UnicodeString RecIdentifier;
  PRegistrationBaseRecord RecQualifier;  // counted
  uint32_t RecHashValue;
  TIdentifierRegKind RecRegistrationType;
};

struct TAliasRecord { TRegistrationBaseRecord RecBase; PRegistrationBaseRecord RecRefersTo; };
class TIdentifierRegister;
struct TLibraryQualifierRecord { TRegistrationBaseRecord RecBase; TIdentifierRegister* RecRegister; };
struct TBooleanConstRecord { TRegistrationBaseRecord RecBase; bool RecValue; };
struct TIntegerConstRecord {
  TRegistrationBaseRecord RecBase;
  union { uint32_t RecUInt32; uint64_t RecUInt64; int32_t RecInt32; int64_t RecInt64; };
};
struct TCharConstRecord { TRegistrationBaseRecord RecBase; union { char RecAnsiChar; char16_t RecWideChar; }; };
struct TExtendedConstRecord { TRegistrationBaseRecord RecBase; double RecValue; };
struct TDecimalConstRecord { TRegistrationBaseRecord RecBase; TDecimal RecValue; };
struct TQuantityConstRecord { TRegistrationBaseRecord RecBase; TQuantity RecValue; };
struct TDecimalQuantityConstRecord { TRegistrationBaseRecord RecBase; TDecimalQuantity RecValue; };
struct TGUIDConstRecord { TRegistrationBaseRecord RecBase; TGUID RecValue; };
struct TAnsiStringConstRecord { TRegistrationBaseRecord RecBase; AnsiString RecValue; };
struct TUnicodeStringConstRecord { TRegistrationBaseRecord RecBase; UnicodeString RecValue; };
struct TClassOfObjectRecord { TRegistrationBaseRecord RecBase; TClass RecValue; };
struct TObjectConstRecord { TRegistrationBaseRecord RecBase; PRegistrationBaseRecord RecTypeID; TObject* RecValue; };
struct TInterfaceConstRecord { TRegistrationBaseRecord RecBase; PRegistrationBaseRecord RecTypeID; TComPtr<IInterface> RecValue; };
struct TBoxedValueConstRecord {
  TRegistrationBaseRecord RecBase;
  PRegistrationBaseRecord RecTypeID;
  TBoxedValue RecValue;  // owned
  ~TBoxedValueConstRecord() { ClearBoxedValue(RecValue); }
};
struct TPropertyRecord;
// The leading fields that every inheriting type (object, interface and data object type) shares, so
// that ancestors and default properties are reached the same way for all three.
struct TInheritingTypeRecord {
  TRegistrationBaseRecord RecBase;
  TInheritingTypeRecord* RecParent;       // counted
  TPropertyRecord* _RecDefaultProperty;   // counted, or joined with the type through a shared count
};
struct TObjectTypeRecord {
  TRegistrationBaseRecord RecBase;
  TObjectTypeRecord* RecParent;
  TPropertyRecord* _RecDefaultProperty;
  TClass RecValue;
};
struct TInterfaceQualifierRecord {
  TRegistrationBaseRecord RecBase;
  TInterfaceQualifierRecord* RecParent;
  TPropertyRecord* _RecDefaultProperty;
  TGUID RecGUID;
};
struct TClassOfObjectTypeRecord {
  TRegistrationBaseRecord RecBase;
  TObjectTypeRecord* RecObjectType;  // counted
  TClass RecValue;
};
struct TPointerTypeRecord {
  TRegistrationBaseRecord RecBase;
  TPropertyRecord* _RecDefaultProperty;
  PTypeInfo RecTypeInfo;  // the description of the record pointed to, as given at registration
};
// A unit of measure declared by name; the record holds one count on the unit.
struct TUnitRecord {
  TRegistrationBaseRecord RecBase;
  PUnit RecUnit;
  ~TUnitRecord() { if (RecUnit) --RecUnit->RecRefCount; }
};
struct TQuantityRecord {
  TRegistrationBaseRecord RecBase;
  PUnitString RecUnit;
  bool RecHasDefinedUnits;
};
struct TSimpleTypeRecord { TRegistrationBaseRecord RecBase; TBaseType RecVType; };
struct TQualifierRecord { TRegistrationBaseRecord RecBase; TBaseType RecVType; };
struct TLocalRecord {
  TRegistrationBaseRecord RecBase;
  PRegistrationBaseRecord RecTypeID;
  PPResultCache RecVariable;
  TProviderResults RecAllowedStatusses;
};
struct TProcedureRecord;
struct TProcedureContainerRecord { TRegistrationBaseRecord RecBase; TProcedureRecord* RecFirstProcedure; };
struct TProcedureRecord {
  TRegistrationBaseRecord RecBase;
  TProcedureRecord* RecNext;
  int32_t RecParameterCount;
  const TFunctionClass* RecClass;
  void* RecData;
  void* RecContext;
  TProcedureType RecProcedureType;
  PRegistrationBaseRecord RecTypeID;   // counted
  TComPtr<IInterface> RecRefIntf;
  TProcedureRecord* RecInheritSafe;    // counted; the non-virtual twin
  ~TProcedureRecord() { if (RecClass) RecClass->ReleaseContext(RecContext, RecData, RecParameterCount); }
};
struct TPropertyRecord {
  TRegistrationBaseRecord RecBase;
  TPropertyType RecPropertyType;
  const TFunctionClass* RecGetterClass;
  const TFunctionClass* RecSetterClass;
  void* RecGetterData;
  void* RecSetterData;
  void* RecGetterContext;
  void* RecSetterContext;
  PRegistrationBaseRecord RecTypeID;  // counted
  int32_t RecParameterCount;
  TComPtr<IInterface> RecGetterRefIntf;
  TComPtr<IInterface> RecSetterRefIntf;
};

// Data classes: a data object type, its class-of type, and the members a script declares on it.
class TDataClass;
class TVirtualMethodSlot;
class TBasicFieldManagement;
struct TDataObjectTypeRecord {
  TRegistrationBaseRecord RecBase;
  TDataObjectTypeRecord* RecParent;  // counted, may be nil
  TPropertyRecord* _RecDefaultProperty;
  TDataClass* RecDataClass;          // not owned
};
struct TClassOfDataObjectTypeRecord {
  TRegistrationBaseRecord RecBase;
  TDataObjectTypeRecord* RecDataObjectType;  // counted
};
struct TVirtualMethodSlotRecord {
  TRegistrationBaseRecord RecBase;
  std::unique_ptr<TVirtualMethodSlot> RecVirtualMethodSlot;  // owned
};
struct TFieldManagementRecord {
  TRegistrationBaseRecord RecBase;
  PRegistrationBaseRecord RecTypeID;           // counted
  TBasicFieldManagement* RecFieldManagement;  // not owned: its data class owns it
};
using PDataObjectTypeRecord = TDataObjectTypeRecord*;
using PClassOfDataObjectTypeRecord = TClassOfDataObjectTypeRecord*;
using PVirtualMethodSlotRecord = TVirtualMethodSlotRecord*;
using PFieldManagementRecord = TFieldManagementRecord*;

using PLocalRecord = TLocalRecord*;
using PProcedureRecord = TProcedureRecord*;
using PPropertyRecord = TPropertyRecord*;
using PObjectTypeRecord = TObjectTypeRecord*;
using PInterfaceQualifierRecord = TInterfaceQualifierRecord*;
using PSimpleTypeRecord = TSimpleTypeRecord*;
using PQualifierRecord = TQualifierRecord*;
using PClassOfObjectTypeRecord = TClassOfObjectTypeRecord*;
using PQuantityRecord = TQuantityRecord*;
using PPointerTypeRecord = TPointerTypeRecord*;
using PUnitRecord = TUnitRecord*;
using PClassOfObjectRecord = TClassOfObjectRecord*;
using PInheritingTypeRecord = TInheritingTypeRecord*;

template <class T>
T* As(PRegistrationBaseRecord R) noexcept { return reinterpret_cast<T*>(R); }

struct TRegistrationLinkRecord {
  PRegistrationBaseRecord RecItem;  // holds one reference
  TRegistrationLinkRecord* RecHashSlotNext;
  TRegistrationLinkRecord* RecNext;
};
using PRegistrationLinkRecord = TRegistrationLinkRecord*;

static_assert(offsetof(TObjectTypeRecord, RecParent) == offsetof(TInheritingTypeRecord, RecParent) &&
              offsetof(TObjectTypeRecord, _RecDefaultProperty) == offsetof(TInheritingTypeRecord, _RecDefaultProperty) &&
              offsetof(TInterfaceQualifierRecord, RecParent) == offsetof(TInheritingTypeRecord, RecParent) &&
              offsetof(TInterfaceQualifierRecord, _RecDefaultProperty) ==
                  offsetof(TInheritingTypeRecord, _RecDefaultProperty) &&
              offsetof(TDataObjectTypeRecord, RecParent) == offsetof(TInheritingTypeRecord, RecParent) &&
              offsetof(TDataObjectTypeRecord, _RecDefaultProperty) ==
                  offsetof(TInheritingTypeRecord, _RecDefaultProperty));

// Object, interface and data object types: they have ancestors and a default property.
constexpr bool IsInheritingTypeKind(TIdentifierRegKind K) noexcept {
  return K == ctqInterfaceType || K == ctqObjectType || K == cDataObjectTypeConst;
}
inline PRegistrationBaseRecord ParentOfType(PRegistrationBaseRecord R) noexcept {
  return R && IsInheritingTypeKind(R->RecRegistrationType)
             ? reinterpret_cast<PRegistrationBaseRecord>(reinterpret_cast<TInheritingTypeRecord*>(R)->RecParent)
             : nullptr;
}
// The default-property field of a type that has one (inheriting types and pointer types), else null.
inline TPropertyRecord** DefaultPropertyField(PRegistrationBaseRecord R) noexcept {
  if (!R) return nullptr;
  if (IsInheritingTypeKind(R->RecRegistrationType)) return &reinterpret_cast<TInheritingTypeRecord*>(R)->_RecDefaultProperty;
  if (R->RecRegistrationType == qPointerType) return &reinterpret_cast<TPointerTypeRecord*>(R)->_RecDefaultProperty;
  return nullptr;
}

TRegistrationRecordType RecordTypeOfKind(TIdentifierRegKind Kind) noexcept;
UnicodeString IdentifierKindName(TIdentifierRegKind Kind);
UnicodeString ProcedureTypeName(TProcedureType ProcedureType);
constexpr int32_t VisibleParameterCount(TProcedureType ProcedureType, int32_t ParameterCount) noexcept {
  return ProcedureType == ptProcedure || ProcedureType == ptFunction ? ParameterCount : ParameterCount - 1;
}

// The pool of one record layout. A record layout this build has no record for has no pool.
class TRegistrationRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TRegistrationRecordAllocater, TRecordAllocater)
  TRegistrationRecordAllocater(TRegistrationRecordType RecordType, uint32_t RecordSize, uint32_t MaxPageSize,
                               TRecordAlignment RecordAlignment, TRecordFinalizer Finalizer);
  TRegistrationRecordType RecordType() const noexcept { return FRecordType; }
  PRegistrationBaseRecord NewRegistration();

 private:
  TRegistrationRecordType FRecordType;
};

using TRegistrationAllocaters = std::array<TRegistrationRecordAllocater*, RegistrationRecordTypeCount>;

// Creates the pools of the record layouts that exist; the caller owns them.
void CreateRegistrationAllocaters(TRegistrationAllocaters& Allocaters);
void FreeRegistrationAllocaters(TRegistrationAllocaters& Allocaters) noexcept;

inline void AddRef(PRegistrationBaseRecord R) noexcept { ++*R->RecRefCount; }
inline void AddRefChk(PRegistrationBaseRecord R) noexcept { if (R) ++*R->RecRefCount; }
// Drops one reference; at zero the record releases its counted fields and returns to its pool.
void ReleaseRef(PRegistrationBaseRecord Registration, const TRegistrationAllocaters& Allocaters) noexcept;
inline void ReleaseRefChk(PRegistrationBaseRecord R, const TRegistrationAllocaters& A) noexcept {
  if (R) ReleaseRef(R, A);
}
void ReleaseFieldRefs(PRegistrationBaseRecord Registration, const TRegistrationAllocaters& Allocaters,
                      TSkipFields SkipFields) noexcept;

// ---- shared counts ----------------------------------------------------------------------------------
// A type and a default property registered under that very type would hold each other; instead both
// records point their RecRefCount at one shared count that counts only the references from outside
// the pair, and leave together when it reaches zero.

class TBaseSRefRecordAllocater;
struct TBaseSRefRecord {
  int32_t RecRefCount;  // first: the records' RecRefCount points here
  TBaseSRefRecordAllocater* RecAllocater;
};
using PBaseSRefRecord = TBaseSRefRecord*;
struct TQualifierFieldSharedRefRecord {
  TBaseSRefRecord RecBase;
  PRegistrationBaseRecord RecQualifier;
  PRegistrationBaseRecord RecOther;
};
using PQualifierFieldSharedRefRecord = TQualifierFieldSharedRefRecord*;

class TBaseSRefRecordAllocater : public TRecordAllocater {
  VESK_CLASS(TBaseSRefRecordAllocater, TRecordAllocater)
  using TRecordAllocater::TRecordAllocater;
  // Runs when the shared count reaches zero.
  virtual void ReleaseRecords(PBaseSRefRecord SRefRecord, const TRegistrationAllocaters& RegistrationAllocaters) noexcept = 0;
};

class TQualifierFieldSharedRefRecordAllocater : public TBaseSRefRecordAllocater {
  VESK_CLASS(TQualifierFieldSharedRefRecordAllocater, TBaseSRefRecordAllocater)
  TQualifierFieldSharedRefRecordAllocater(uint32_t MaxPageSize, TRecordAlignment RecordAlignment,
                                          TRecordPoolLevel PoolLevel)
      : TBaseSRefRecordAllocater(sizeof(TQualifierFieldSharedRefRecord), MaxPageSize, RecordAlignment, PoolLevel) {}
  // Stores FieldTargetRecord in the field of QualifierRecord with a counted reference; a target
  // registered under QualifierRecord itself joins the two records through a shared count.
  void SetQualifierField(PRegistrationBaseRecord QualifierRecord, PRegistrationBaseRecord* FieldOnQualifierRecordRef,
                         PRegistrationBaseRecord FieldTargetRecord);
};

class TQualifierDefaultPropertySharedRefRecordAllocater : public TQualifierFieldSharedRefRecordAllocater {
  VESK_CLASS(TQualifierDefaultPropertySharedRefRecordAllocater, TQualifierFieldSharedRefRecordAllocater)
  using TQualifierFieldSharedRefRecordAllocater::TQualifierFieldSharedRefRecordAllocater;
  void ReleaseRecords(PBaseSRefRecord SRefRecord, const TRegistrationAllocaters& RegistrationAllocaters) noexcept override;
};

}  // namespace Vesk
