/*
 * Implements the register-backed catalogue. Each Register* override fills its catalogue field from
 * the identifier register on first use. On every call it then checks that the stored record
 * describes the same class, interface GUID, value type, pointer type info or unit, and raises
 * EIdentifierNotFound or EIdentifierNotUnique otherwise. Bind must run before any getter, since
 * every override dereferences FIdentifierRegister, and it registers the standard types at once.
 * Those standard types fill the same fields the simple-type getters use, so a later GetBoolean or
 * GetInt32 only compares value types. The value-type map read by GetBaseTypeType is filled here
 * too.
 */
#include "IdentReg/uclsStructuredTypes.h"

#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/ucstIdentRegMessages.h"
#include "Platform/Core/SysUtils.h"

namespace Vesk {

using namespace IdentReg;

namespace {

// The simple standard types in registration order, with the value type each stands for and the
// catalogue field that keeps it. TObject, TClass and IInterface come after "Variant", the quantities
// after "Decimal".
using TField = DT TStructuredTypeIdentifierIdentifierRegisterRegistration::*;
// One row per standard name; the row at index i pairs with the field at index i of the matching
// field table in RegisterStandardTypes.
struct TSimpleRow {
  const char16_t* Name;
  TBaseType VType;
};
constexpr TSimpleRow FirstSimple[] = {
    {u"Boolean", bxBoolean},   {u"Pointer", bxPointer},     {u"UInt32", bxUInt32},   {u"UInt64", bxUInt64},
    {u"Int32", bxInt32},       {u"Int64", bxInt64},         {u"Currency", bxCurrency}, {u"Extended", bxExtended},
    {u"AnsiChar", bxAnsiChar}, {u"Char", bxWideChar},       {u"AnsiString", bxAnsiString},
    {u"UnicodeString", bxUnicodeString}, {u"Variant", bxVariant},
};
constexpr TSimpleRow MiddleSimple[] = {{u"TGUID", bxGUID}, {u"UnitString", bxUnitString}, {u"Decimal", bxDecimal}};
// Several of these share a value type with an earlier row (string and UnicodeString are both
// bxUnicodeString), so they are registered without entering the value-type map.
constexpr TSimpleRow LastSimple[] = {
    {u"string", bxUnicodeString}, {u"Cardinal", bxUInt32}, {u"TDateTime", bxExtended}, {u"Byte", bxInt32},
    {u"Word", bxInt32},           {u"DWord", bxUInt32},    {u"NativeInt", bxInt64},   {u"NativeUInt", bxUInt64},
    {u"TFlags", bxUInt64},        {u"THandle", bxUInt64},  {u"Integer", bxInt32},     {u"ViString", bxAnsiString},
    {u"Double", bxExtended},      {u"Single", bxExtended},
};

// Both helpers build the message from the kind's display name and the type name, and never return,
// so callers use them as one-line guards.
[[noreturn]] void RaiseNotFound(TIdentifierRegKind Kind, const UnicodeString& Name) {
  throw EIdentifierNotFound(Format(STypeNotFound, {IdentifierKindName(Kind), Name}));
}
[[noreturn]] void RaiseNotUnique(TIdentifierRegKind Kind, const UnicodeString& Name) {
  throw EIdentifierNotUnique(Format(SUniquenessCheckFails, {IdentifierKindName(Kind), Name}));
}

}  // namespace

// The standard fields are filled here, before any catalogue getter can run against them.
void TStructuredTypeIdentifierIdentifierRegisterRegistration::Bind(TIdentifierRegister* IdentifierRegister) {
  FIdentifierRegister = IdentifierRegister;
  RegisterStandardTypes();
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterClassType(DT& Field, TClass RegClass,
                                                                            const UnicodeString& RegIdentifier) {
  // Only the first call reaches the register; afterwards Field already holds the record, so the
  // lookup is skipped but the identity check below still runs on every call.
  if (!Field) Field = &FIdentifierRegister->GetClassQualifier(RegClass, RegIdentifier)->RecBase;
  if (!Field) RaiseNotFound(ctqObjectType, RegClass->ClassName());
  // Reaching a record registered for one class with another class means one name is bound to two
  // classes.
  if (As<TObjectTypeRecord>(Field)->RecValue != RegClass) RaiseNotUnique(ctqObjectType, RegClass->ClassName());
  return Field;
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterInterfaceType(DT& Field, DT Parent,
                                                                                PInterfaceTypeInfo InterfaceTypeInfo,
                                                                                const UnicodeString& RegIdentifier) {
  // Parent is null for plain and named interfaces; the derived getters pass the record of the
  // catalogued ancestor.
  if (!Field)
    Field = &FIdentifierRegister
                 ->GetInterfaceQualifier(InterfaceTypeInfo, As<TInterfaceQualifierRecord>(Parent), RegIdentifier)
                 ->RecBase;
  const UnicodeString Name(InterfaceTypeInfo->Name);
  if (!Field) RaiseNotFound(ctqInterfaceType, Name);
  // Interfaces are matched by GUID, not by type info pointer.
  if (!(As<TInterfaceQualifierRecord>(Field)->RecGUID == InterfaceTypeInfo->GUID)) RaiseNotUnique(ctqInterfaceType, Name);
  return Field;
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterSimpleType(DT& Field, PTypeInfo TypeInfo,
                                                                             const UnicodeString& RegIdentifier) {
  if (!Field) Field = &FIdentifierRegister->GetSimpleType(TypeInfo, RegIdentifier)->RecBase;
  // A null type info gives an empty name in messages.
  const UnicodeString Name(TypeInfo ? TypeInfo->Name : u"");
  if (!Field) RaiseNotFound(tSimpleType, Name);
  TBaseType VType{};
  // Conversion is checked after the lookup, so a type with no value type is reported as
  // unsupported rather than as not unique.
  if (!TypeInfoToBaseType(TypeInfo, VType))
    throw EInvalidType(Format(SNotSupportedAs, {RegIdentifier, IdentifierKindName(tSimpleType)}));
  if (VType != As<TSimpleTypeRecord>(Field)->RecVType) RaiseNotUnique(tSimpleType, Name);
  return Field;
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterQuantity(DT& Field, PUnitString ConsistsOf,
                                                                           const UnicodeString& Identifier,
                                                                           TIdentifierRegKind Kind) {
  if (!Field) Field = &FIdentifierRegister->GetQuantity(Identifier, ConsistsOf, Kind)->RecBase;
  if (!Field) RaiseNotFound(Kind, Identifier);
  // Example: GetQuantity(nullptr) on a record without defined units skips the check, while passing
  // a unit to that record compares it against null.
  auto* Q = As<TQuantityRecord>(Field);
  // A unit passed must be the type's; a type bound to a unit accepts no call without one.
  if (ConsistsOf || Q->RecHasDefinedUnits)
    CheckCompatibleUnits(ConsistsOf, Q->RecHasDefinedUnits ? Q->RecUnit : nullptr);
  return Field;
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterQuantityType(DT& Field, PUnitString ConsistsOf,
                                                                               const UnicodeString& Identifier) {
  return RegisterQuantity(Field, ConsistsOf, Identifier, tQuantity);
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterDecimalQuantityType(DT& Field, PUnitString ConsistsOf,
                                                                                      const UnicodeString& Identifier) {
  return RegisterQuantity(Field, ConsistsOf, Identifier, tDecimalQuantity);
}

DT TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterPointerType(DT& Field, PTypeInfo PointerTypeInfo,
                                                                              const UnicodeString& Identifier) {
  if (!Field) Field = &FIdentifierRegister->GetPointerType(PointerTypeInfo, Identifier)->RecBase;
  const UnicodeString Name(PointerTypeInfo ? PointerTypeInfo->Name : u"");
  if (!Field) RaiseNotFound(qPointerType, Name);
  // Pointer types are matched by type info identity.
  if (As<TPointerTypeRecord>(Field)->RecTypeInfo != PointerTypeInfo) RaiseNotUnique(qPointerType, Name);
  return Field;
}

void TStructuredTypeIdentifierIdentifierRegisterRegistration::RegisterStandardTypes() {
  TIdentifierRegister& R = *FIdentifierRegister;
  using TSelf = TStructuredTypeIdentifierIdentifierRegisterRegistration;
  // The field tables line up index by index with the row tables; the static_assert below keeps
  // their lengths equal but cannot check the order.
  static constexpr TField FirstFields[] = {&TSelf::FBoolean,  &TSelf::Fpointer,  &TSelf::FUInt32,
                                           &TSelf::FUInt64,   &TSelf::FInt32,    &TSelf::FInt64,
                                           &TSelf::FCurrency, &TSelf::FExtended, &TSelf::FAnsiChar,
                                           &TSelf::FWideChar, &TSelf::FAnsiString, &TSelf::FUnicodeString,
                                           &TSelf::FVariant};
  static constexpr TField MiddleFields[] = {&TSelf::FTGUID, &TSelf::FUnitString, &TSelf::FDecimal};
  static constexpr TField LastFields[] = {
      &TSelf::F_string, &TSelf::FCardinal, &TSelf::FTDatetime, &TSelf::FByte,    &TSelf::FWord,
      &TSelf::FDWord,   &TSelf::FNativeInt, &TSelf::FNativeUInt, &TSelf::FTFlags, &TSelf::FTHandle,
      &TSelf::FInteger, &TSelf::FViString, &TSelf::FDouble,     &TSelf::FSingle};
  static_assert(std::size(FirstFields) == std::size(FirstSimple) && std::size(MiddleFields) == std::size(MiddleSimple) &&
                std::size(LastFields) == std::size(LastSimple));
  // Stores the registered record's base in the member named by Field and returns it, so the caller
  // can also enter it in the value-type map.
  const auto Simple = [&](const TSimpleRow& Row, TField Field) {
    this->*Field = &R.GetSimpleType(Row.VType, UnicodeString(Row.Name))->RecBase;
    return this->*Field;
  };
  // The map is indexed by value type, so entry 0 stays null.
  for (size_t i = 0; i < std::size(FirstSimple); ++i) FBaseTypeTypes[FirstSimple[i].VType] = Simple(FirstSimple[i], FirstFields[i]);
  // TObject is registered before TClass because the class-of qualifier is given the TObject
  // record.
  PObjectTypeRecord TObj = R.GetClassQualifier(TObject::StaticClass(), u"TObject");
  FTObject = &TObj->RecBase;
  FTClass = &R.GetClassOfObjectQualifier(TObject::StaticClass(), u"TClass", TObj)->RecBase;
  // IInterface is registered as a root, with no parent record.
  FIInterface = &R.GetInterfaceQualifier(&IInterfaceTypeInfo, nullptr)->RecBase;
  for (size_t i = 0; i < std::size(MiddleSimple); ++i)
    FBaseTypeTypes[MiddleSimple[i].VType] = Simple(MiddleSimple[i], MiddleFields[i]);
  // Filling FQuantity and FDecimalQuantity here means the quantity getters later only run the unit
  // check.
  FQuantity = &R.GetQuantity(u"Quantity", nullptr, tQuantity)->RecBase;
  FDecimalQuantity = &R.GetQuantity(u"DecimalQuantity", nullptr, tDecimalQuantity)->RecBase;
  FBaseTypeTypes[bxObject] = FTObject;
  FBaseTypeTypes[bxClass] = FTClass;
  FBaseTypeTypes[bxInterface] = FIInterface;
  FBaseTypeTypes[bxQuantity] = FQuantity;
  FBaseTypeTypes[bxDecimalQuantity] = FDecimalQuantity;
  // Alias rows fill only their fields; leaving the map alone keeps bxUnicodeString mapped to
  // UnicodeString rather than to string.
  for (size_t i = 0; i < std::size(LastSimple); ++i) Simple(LastSimple[i], LastFields[i]);
}

}  // namespace Vesk
