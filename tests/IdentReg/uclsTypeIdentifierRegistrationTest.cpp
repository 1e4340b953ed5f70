// The type catalogue: getters register on first use, then check that the caller means the same type.
#include <gtest/gtest.h>

#include "IdentRegTestSupport.h"
#include "Platform/Classes/StringLists.h"
#include "Platform/Core/SysUtils.h"

using namespace Vesk;
using namespace Vesk::IdentReg;
using namespace Vesk::IdentRegTest;

namespace {

// A class unrelated to TStringList with its own name, so passing it to a getter already bound to
// TStringList trips the uniqueness check.
class TOtherStringList : public TObject {
  VESK_CLASS(TOtherStringList, TObject)
};
// Plain record types, neither objects nor simple types; the VESK_RECORD_TYPEINFO lines below give
// both of them type info.
struct TCodeElementStandIn {};
struct TParsedExpressionStandIn {};

// Every GUID here shares the same tail and differs only in D1, so two infos with one name and
// another D1 count as different interfaces.
constexpr TGUID Guid(uint32_t D1) { return TGUID{D1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }
// Parent links form Parameters -> _DynaCollection -> _Collection -> IDispatch -> IInterface, with
// Errors branching off _Collection.
const TInterfaceTypeInfo IDispatchInfo{u"IDispatch", Guid(0x00020400), &IInterfaceTypeInfo};
const TInterfaceTypeInfo CollectionInfo{u"_Collection", Guid(0x00000512), &IDispatchInfo};
const TInterfaceTypeInfo DynaCollectionInfo{u"_DynaCollection", Guid(0x00000513), &CollectionInfo};
const TInterfaceTypeInfo ParametersInfo{u"Parameters", Guid(0x0000050D), &DynaCollectionInfo};
const TInterfaceTypeInfo ErrorsInfo{u"Errors", Guid(0x00000501), &CollectionInfo};
const TInterfaceTypeInfo OtherDispatchInfo{u"IDispatch", Guid(0x12345678), &IInterfaceTypeInfo};

// Reinterprets an interface qualifier's RecParent as a base record pointer so it compares directly
// with getter results; T must be an interface qualifier.
PRegistrationBaseRecord ParentOfInterface(DT T) {
  return reinterpret_cast<PRegistrationBaseRecord>(As<TInterfaceQualifierRecord>(T)->RecParent);
}

}  // namespace

VESK_RECORD_TYPEINFO(TCodeElementStandIn)
VESK_RECORD_TYPEINFO(TParsedExpressionStandIn)

TEST(TypeCatalogue, AClassGetterRegistersOnceAndRefusesAnotherClass) {
  TRootRegister Root;
  DT T = Root.STR->GetTStringList(TStringList::StaticClass());
  EXPECT_EQ(T->RecIdentifier, u"TStringList"_us);
  EXPECT_EQ(Root.STR->GetTStringList(TStringList::StaticClass()), T);
  // The message names the requested class, not the one already bound.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { Root.STR->GetTStringList(TOtherStringList::StaticClass()); }),
            "Requested was a object type with the name \"TOtherStringList\", but it's uniqueness check fails");
  EXPECT_EQ(Root.STR->GetTStringList(TStringList::StaticClass()), T);  // the cached id stays
  // Its ancestry ends in the standard TObject.
  DT Root_ = T;
  while (As<TObjectTypeRecord>(Root_)->RecParent) Root_ = &As<TObjectTypeRecord>(Root_)->RecParent->RecBase;
  // Walking RecParent until null reaches the record GetTObject returns without an argument.
  EXPECT_EQ(Root_, Root.STR->GetTObject());
  EXPECT_EQ(Root.STR->GetTObject(TObject::StaticClass()), Root.STR->GetTObject());
  // A getter with a name of its own registers the class passed under that name.
  DT Ansi = Root.STR->GetCustomTAnsiMaskManager(TStringList::StaticClass());
  // The record takes the getter's own name, although the class passed is TStringList.
  EXPECT_EQ(Ansi->RecIdentifier, u"TAnsiMaskManager"_us);
  // A name already registered as another kind passes the register's own error through.
  Root.R.AddConstant(u"TOtherStringList"_us, int32_t{1});
  // The register's EDuplicateIdentifier comes through as is, not turned into EIdentifierNotUnique.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { Root.STR->GetTStrings(TOtherStringList::StaticClass()); }),
            "\"TOtherStringList\" could not be registered as a object type, an int32 constant with this name already "
            "exists");
}

TEST(TypeCatalogue, InterfaceGettersRegisterTheParentChain) {
  TRootRegister Root;
  // Registering IDispatch also registers its parent, the same record GetIInterface returns.
  DT Dispatch = Root.STR->GetIDispatch(&IDispatchInfo);
  EXPECT_EQ(ParentOfInterface(Dispatch), Root.STR->GetIInterface());
  EXPECT_EQ(Root.STR->GetIUnknown(&IInterfaceTypeInfo), Root.STR->GetIInterface(&IInterfaceTypeInfo));
  // Same name, other GUID: the catalogue refuses, and the register called directly below refuses
  // in its own wording.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { Root.STR->GetIDispatch(&OtherDispatchInfo); }),
            "Requested was an interface qualifier with the name \"IDispatch\", but it's uniqueness check fails");
  // The register refuses the same name with another identifier as well.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { Root.R.GetInterfaceQualifier(&OtherDispatchInfo, nullptr); }),
            "\"IDispatch\" could not be registered as an interface qualifier different an interface qualifier already "
            "exists");
}

TEST(TypeCatalogue, AdoGettersTakeTheirParentFromANamedAncestor) {
  TRootRegister Root;
  // The chain above Parameters is registered on the way, with _Collection stored under the name
  // AdoCollection.
  DT Parameters = Root.STR->GetCustomAdoParameters(&ParametersInfo);
  EXPECT_EQ(Parameters->RecIdentifier, u"Parameters"_us);
  DT Dyna = ParentOfInterface(Parameters);
  EXPECT_EQ(Dyna->RecIdentifier, u"_DynaCollection"_us);
  DT Collection = ParentOfInterface(Dyna);
  EXPECT_EQ(Collection->RecIdentifier, u"AdoCollection"_us);
  EXPECT_EQ(ParentOfInterface(Collection)->RecIdentifier, u"IDispatch"_us);
  EXPECT_EQ(Root.STR->GetCustomAdoErrors(&ErrorsInfo)->RecIdentifier, u"AdoErrors"_us);
  // AdoErrors links to the same AdoCollection record the Parameters chain created.
  EXPECT_EQ(ParentOfInterface(Root.STR->GetCustomAdoErrors(&ErrorsInfo)), Collection);
  // The ancestor is looked for on every call.
  EXPECT_EQ(RaisedMessage<EIdentifierResolving>([&] { Root.STR->GetCustomAdoErrors(&IDispatchInfo); }),
            "Interface \"IDispatch\" doesn't have a ancestor named \"_Collection\"");
  // Here the ancestor lookup passes, and the uniqueness check then refuses a second info for
  // AdoErrors.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { Root.STR->GetCustomAdoErrors(&DynaCollectionInfo); }),
            "Requested was an interface qualifier with the name \"_DynaCollection\", but it's uniqueness check fails");
  // The ancestor name is compared without regard to case; an empty name selects the direct parent.
  EXPECT_EQ(TStructuredTypeIdentifierRegistration::FindInterfaceAncestor(&ErrorsInfo, u"_COLLECTION"_us), &CollectionInfo);
  EXPECT_EQ(TStructuredTypeIdentifierRegistration::FindInterfaceAncestor(&ErrorsInfo, {}), &CollectionInfo);
  // IInterface tops the chain, so asking for its parent raises rather than returning null.
  EXPECT_EQ(RaisedMessage<EIdentifierResolving>(
                [&] { TStructuredTypeIdentifierRegistration::FindInterfaceAncestor(&IInterfaceTypeInfo, {}); }),
            "Interface \"IInterface\" doesn't have a parent");
}

TEST(TypeCatalogue, SimpleGettersFindTheStandardTypesAndCheckTheValueType) {
  TRootRegister Root;
  struct {
    DT Got;
    const char16_t* Name;
  } const Cases[] = {
      {Root.STR->Get_string(TypeInfo<UnicodeString>()), u"string"},
      {Root.STR->GetUnicodeString(TypeInfo<UnicodeString>()), u"UnicodeString"},
      {Root.STR->GetUInt32(TypeInfo<uint32_t>()), u"UInt32"},
      {Root.STR->GetDWord(TypeInfo<uint32_t>()), u"DWord"},
      {Root.STR->GetTHandle(TypeInfo<uint64_t>()), u"THandle"},
      {Root.STR->GetWideChar(TypeInfo<char16_t>()), u"Char"},
      {Root.STR->GetDecimal(TypeInfo<TDecimal>()), u"Decimal"},
      {Root.STR->GetUnitString(TypeInfo<TUnitString>()), u"UnitString"},
  };
  // Standard names need not match the getter: GetWideChar yields Char, Get_string yields string.
  for (const auto& C : Cases) EXPECT_EQ(C.Got->RecIdentifier, UnicodeString(C.Name));
  // Integer's record refuses an int64 value type, and the message names that type as Int64.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { Root.STR->GetInteger(TypeInfo<int64_t>()); }),
            "Requested was a simpletype with the name \"Int64\", but it's uniqueness check fails");
  EXPECT_EQ(RaisedMessage<EInvalidType>([&] { Root.STR->GetBoolean(TypeInfo<TCodeElementStandIn>()); }),
            "Identifier \"\" not supported as a simpletype");
  // Called directly with a name, the register puts that name in the message.
  EXPECT_EQ(RaisedMessage<EInvalidType>([&] { Root.R.GetSimpleType(TypeInfo<TCodeElementStandIn>(), u"Odd"_us); }),
            "Identifier \"Odd\" not supported as a simpletype");
}

TEST(TypeCatalogue, QuantityAndPointerGetters) {
  TRootRegister Root;
  PUnitRecord M = Root.R.AddUnit(u"Metre"_us, u"m"_us, {}, nullptr, false, Kilo);
  EXPECT_EQ(Root.STR->GetQuantity(nullptr), Root.STR->GetBaseTypeType(bxQuantity));
  EXPECT_EQ(Root.STR->GetDecimalQuantity(nullptr), Root.STR->GetBaseTypeType(bxDecimalQuantity));
  // Metre's unit string m differs from the unit GetQuantity expects, so EUnitMismatch names both.
  EXPECT_EQ(RaisedMessage<EUnitMismatch>([&] { Root.STR->GetQuantity(M->RecUnit->RecUnitString); }),
            "Unit \"\" was expected instead of unit \"m\"");

  DT P = Root.STR->GetPCodeElement(TypeInfo<TCodeElementStandIn>());
  EXPECT_EQ(P->RecIdentifier, u"PCodeElement"_us);
  EXPECT_EQ(P->RecRegistrationType, qPointerType);
  EXPECT_EQ(Root.STR->GetPCodeElement(TypeInfo<TCodeElementStandIn>()), P);
  // A second target type for PCodeElement is refused, and the message names that target.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { Root.STR->GetPCodeElement(TypeInfo<TParsedExpressionStandIn>()); }),
            "Requested was a pointer type with the name \"TParsedExpressionStandIn\", but it's uniqueness check fails");
}
