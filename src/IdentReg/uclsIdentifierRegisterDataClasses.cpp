// The register's data-class operations: data object types and their class-of types, virtual method
// slots, fields, data-class constants, and the binding of these kinds.
#include "IdentReg/uclsDataClass.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsStructuredTypes.h"
#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"
#include "Utils/uclsHashUtils.h"

namespace Vesk {

using namespace IdentReg;

namespace {
// Throws the refusal message for a service a record does not offer, naming the record's kind and
// name; What is indexed directly by Service, so its three phrases must stay in the order of the
// TElementService values they stand for.
[[noreturn]] void RaiseRefusal(PRegistrationBaseRecord R, const UnicodeString& Name, TElementService Service) {
  static constexpr const char16_t* What[] = {SCannotBeExecuted, SCannotProvideValue, SCannotConsumeValue};
  throw EIdentifierRegister(
      Format(SProvidedWhich, {IdentifierKindName(R->RecRegistrationType), Name, UnicodeString(What[Service])}));
}
}  // namespace

// Finds or adds the data object type under Qualifier and returns whether it was already there; a
// non-empty ClassOfIdentifier also adds a class-of type holding a counted reference to it. The
// class-of out-parameter is cleared first, so it is null whenever this call added no class-of
// type.
bool TIdentifierRegister::AddDataClass(const UnicodeString& Identifier, const UnicodeString& ClassOfIdentifier,
                                       PDataObjectTypeRecord& Registration,
                                       PClassOfDataObjectTypeRecord& ClassOfDataObjectTypeRegistration,
                                       bool ExceptionOnExist, PRegistrationBaseRecord Qualifier) {
  ClassOfDataObjectTypeRegistration = nullptr;
  PRegistrationBaseRecord R = nullptr;
  const bool Existed = FindOrAddRegistration(Identifier, Qualifier, R, cDataObjectTypeConst, ExceptionOnExist);
  // A name of another kind is never taken for a class.
  if (Existed && R->RecRegistrationType != cDataObjectTypeConst)
    RaiseDuplicate(Qualifier, Identifier, cDataObjectTypeConst, R->RecRegistrationType);
  Registration = As<TDataObjectTypeRecord>(R);
  if (!ClassOfIdentifier.IsEmpty()) {
    // A class-of type is attached only to a type this call created; asking for one on an existing
    // type throws instead of adding a second class-of name.
    if (Existed) throw EIdentifierRegister(SClassOfOnExistingClass);
    PRegistrationBaseRecord C = nullptr;
    FindOrAddRegistration(ClassOfIdentifier, Qualifier, C, ctqClassOfDataObjectType, true);
    auto* T = As<TClassOfDataObjectTypeRecord>(C);
    T->RecDataObjectType = Registration;
    // RecDataObjectType is a counted field: this count is the one ReleaseFieldRefs drops in its
    // rctClassOfDataClassType case.
    AddRef(&Registration->RecBase);
    ClassOfDataObjectTypeRegistration = T;
  }
  return Existed;
}

// Registers the slot name with the data object type as qualifier and gives the record a new slot
// object for SlotIndex and the type's data class; the returned pointer stays owned by the record.
TVirtualMethodSlot* TIdentifierRegister::AddVirtualMethodSlot(PDataObjectTypeRecord ClassTypeInfo,
                                                              const UnicodeString& Identifier, int32_t SlotIndex) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, &ClassTypeInfo->RecBase, R, dcVirtualMethodSlot, true);
  auto& Slot = As<TVirtualMethodSlotRecord>(R)->RecVirtualMethodSlot;
  // Assigning the unique_ptr destroys any slot object an earlier record of the same name held, so
  // a pointer returned for it before no longer points at a live slot.
  Slot = New<TVirtualMethodSlot>(SlotIndex, ClassTypeInfo->RecDataClass);
  return Slot.get();
}

// Registers a field under the data object type; Value is stored without ownership, and the type id
// takes one count.
PFieldManagementRecord TIdentifierRegister::AddFieldManagement(PDataObjectTypeRecord ClassTypeInfo,
                                                               const UnicodeString& Identifier,
                                                               TBasicFieldManagement* Value, DT TypeID) {
  PRegistrationBaseRecord R = nullptr;
  FindOrAddRegistration(Identifier, &ClassTypeInfo->RecBase, R, dcFieldManagement, true);
  auto* F = As<TFieldManagementRecord>(R);
  F->RecFieldManagement = Value;
  // With no type id given, it is taken from the base type of the field's value type when FSTR is
  // set; it may still be null, which AddRefChk skips.
  if (!TypeID && FSTR) TypeID = FSTR->GetBaseTypeType(Value->GetVType());
  F->RecTypeID = TypeID;
  AddRefChk(TypeID);
  return F;
}

PRegistrationBaseRecord TIdentifierRegister::AddDataClassTypeConstant(const UnicodeString& Identifier, TObject* Value,
                                                                      DT TypeID, PRegistrationBaseRecord Qualifier) {
  // KindRows maps crtClassOfDataObject to the rctObject layout, so the new record is a
  // TObjectConstRecord; the object is stored uncounted and only TypeID takes a count.
  PRegistrationBaseRecord R = NewConstant(Identifier, Qualifier, crtClassOfDataObject);
  As<TObjectConstRecord>(R)->RecValue = Value;
  As<TObjectConstRecord>(R)->RecTypeID = TypeID;
  AddRefChk(TypeID);
  return R;
}

TVirtualMethodSlot* TIdentifierRegister::GetVirtualMethodSlot(PRegistrationBaseRecord Qualifier,
                                                              const UnicodeString& Identifier) {
  // Either the data object type or its class-of type may be the qualifier; a class-of type is
  // followed to its data object type, while messages keep the name under the original qualifier. A
  // null or other qualifier throws EIdentifierResolving.
  PRegistrationBaseRecord T = Qualifier;
  if (T && T->RecRegistrationType == ctqClassOfDataObjectType)
    T = reinterpret_cast<PRegistrationBaseRecord>(As<TClassOfDataObjectTypeRecord>(T)->RecDataObjectType);
  const UnicodeString Name = EncodeQualifiedIdentifier(Qualifier, Identifier);
  if (!T || T->RecRegistrationType != cDataObjectTypeConst)
    throw EIdentifierResolving(Format(SOnlyDataObjectClassesVirtual, {Name}));
  PRegistrationBaseRecord R = nullptr;
  // Searched from the type up, so that inherited slots are found.
  if (!HashedFindDeep(T, Identifier, AddressHashAsciiCase(Identifier.view()), R))
    throw EIdentifierNotFound(Format(SRequestedNotFound, {UnicodeString(SKindVirtualMethod), Name}));
  // A name found under the type but of another kind is reported as not found, naming the kind that
  // was found.
  if (R->RecRegistrationType != dcVirtualMethodSlot)
    throw EIdentifierNotFound(Format(SRequestedFoundOther, {UnicodeString(SKindVirtualMethod), Name,
                                                            IdentifierKindName(R->RecRegistrationType)}));
  return As<TVirtualMethodSlotRecord>(R)->RecVirtualMethodSlot.get();
}

PDataObjectTypeRecord TIdentifierRegister::GetDataClassType(const UnicodeString& QualifiedIdentifier) {
  PRegistrationBaseRecord R = nullptr;
  // Searched from the root with the full qualified name; a missing name and a name of another kind
  // give separate messages.
  if (!FindQualifiedDeep(QualifiedIdentifier, nullptr, R))
    throw EIdentifierNotFound(Format(SRequestedNotFound, {IdentifierKindName(cDataObjectTypeConst), QualifiedIdentifier}));
  if (R->RecRegistrationType != cDataObjectTypeConst)
    throw EIdentifierNotFound(Format(SRequestedFoundOther, {IdentifierKindName(cDataObjectTypeConst), QualifiedIdentifier,
                                                            IdentifierKindName(R->RecRegistrationType)}));
  return As<TDataObjectTypeRecord>(R);
}

// Data object types and data class references give only a value and take no parameters; every
// other kind reaching here is treated as a field record whose getter or setter is bound to
// Parameters.
TComPtr<ICodeElementServices> TIdentifierRegister::GetDataClassElementServices(PRegistrationBaseRecord R,
                                                                               TIdentifierConversion Conversion,
                                                                               const TCodeElementServicesArray& Parameters,
                                                                               TElementService RequestedService) {
  const TIdentifierRegKind K = R->RecRegistrationType;
  const auto d = static_cast<int32_t>(Parameters.size());
  const auto ParametersIncorrect = [&] {
    return EIdentifierRegister(Format(SParametersIncorrect, {IdentifierKindName(K), EncodeQualifiedIdentifier(R)}));
  };
  if (K == cDataObjectTypeConst || K == crtClassOfDataObject) {
    if (RequestedService != esGetValue) RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
    if (d != 0) throw ParametersIncorrect();
    if (K == crtClassOfDataObject) {
      // The reference holds a plain object; a null one or one that is not a TDataClass throws
      // SInvalidOperation.
      TDataClass* C = CheckedObjectCast<TDataClass>(As<TObjectConstRecord>(R)->RecValue);
      if (!C) throw EIdentifierRegister(SInvalidOperation);
      return New<TDataClassTypeConstValueProvider>(C);
    }
    // A data object type gives its data class as a value only when used as a class; under any
    // other conversion the read is refused.
    if (Conversion != icTypeAsClass) RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
    return New<TDataClassTypeConstValueProvider>(As<TDataObjectTypeRecord>(R)->RecDataClass);
  }
  // A field: read with exactly its property arguments, written with one more (the value).
  TBasicFieldManagement* F = As<TFieldManagementRecord>(R)->RecFieldManagement;
  if (RequestedService == esExecute) RaiseRefusal(R, EncodeQualifiedIdentifier(R), RequestedService);
  // For a field with two property parameters, a read needs exactly 2 parameters and a write 3, the
  // last being the value.
  const int32_t n = F->PropertyParamCount() + (RequestedService == esSetValue ? 1 : 0);
  if (d != n) throw ParametersIncorrect();
  TComPtr<TAbstractFunction> Fn = RequestedService == esGetValue ? F->GetPropertyGetter(d) : F->GetPropertySetter(d);
  return Fn->Bind(Parameters);
}

}  // namespace Vesk
