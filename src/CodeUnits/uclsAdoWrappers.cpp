// One row per member of the database objects. The common rules: a receiver is read as the interface
// its type wraps (another interface is refused, never called through); an OleVariant argument counts
// only when its box is read with sOk and has a variant form; enumerations cross as unsigned 32-bit
// values (so ADO's negative constants arrive with their own bit pattern, and a negative literal is
// refused); "Byte" arguments keep their low eight bits; positions read as unsigned 64-bit numbers;
// variant results are boxed with empty variants boxed too. The objects' failures leave as they are
// (EOleException with ADO's number and a text without secrets).
#include "CodeUnits/uclsAdoWrappers.h"

#include <type_traits>

#include "CodeUnits/uclsBindingRows.h"
#include "IdentReg/uclsIdentifierRegister.h"
#include "IdentReg/uclsTypeIdentifierRegistration.h"
#include "Tarnic/ProcessItems/uclsAdoProcessItems.h"
#include "TypeLibs/utlbAdo.h"

namespace Vesk {

// The catalogue's descriptions of the model's interfaces (their ancestors as scripts know them).
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoCollection>() noexcept { return &cAdoCollectionTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoDynaCollection>() noexcept { return &cAdoDynaCollectionTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoProperty>() noexcept { return &cAdoPropertyTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoProperties>() noexcept { return &cAdoPropertiesTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoObj>() noexcept { return &cAdoObjTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoError>() noexcept { return &cAdoErrorTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoErrors>() noexcept { return &cAdoErrorsTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<Connection>() noexcept { return &cAdoConnectionTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<Field>() noexcept { return &cAdoFieldTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<Fields>() noexcept { return &cAdoFieldsTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<Recordset>() noexcept { return &cAdoRecordsetTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<Parameter>() noexcept { return &cAdoParameterTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoParameters>() noexcept { return &cAdoParametersTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<Command>() noexcept { return &cAdoCommandTypeInfo; }
template <>
PInterfaceTypeInfo Bindings::InterfaceTypeInfoOf<AdoRecord>() noexcept { return &cAdoRecordTypeInfo; }

namespace AdoWrappers {
namespace {

using Bindings::Default;
using Bindings::Named;
using Bindings::PositionCount;
using Bindings::ResultBy;
using Bindings::TClassBlock;
using Bindings::TClassMember;
using Bindings::TMembersOf;
using Bindings::TMemberSpec;
using Bindings::TTypeGetter;
using Bindings::TypeOf;
using Bindings::ValueAs;

// The unit name passed both to FillBlockNames when the names are made and to TRegNameReader when
// they are read back, so the names written and the names read stay under one key.
constexpr const char16_t* cAdoUnitName = u"uclsAdoWrappers";
// Sizes the static Names array and is checked against PositionCount(cAdoBlocks) below. Adding or
// removing a row in any member table means changing this number too, or the static_assert stops
// the build.
constexpr int32_t cAdoRegistrationCount = 159;

// ---- argument and result forms -------------------------------------------------------------------------

// An OleVariant argument: the box read with sOk exactly (a lossy string is refused too) and converted.
struct TOle {
  // Holds the converted argument. It is meaningful only when ReadFrom returned true, and the
  // wrappers read it only then.
  OleVariant V;
  // Three outcomes. A provider status with no value returns false without touching the box. A
  // value with a status other than sOk is cleared and refused unconverted. An sOk value is
  // converted, and the conversion's own status then decides. True comes back only when both the
  // read and the conversion end in sOk.
  static bool ReadFrom(IValueProvider* P, TOle& Out) {
    TBoxedValue Box;
    // R is reused for the conversion's status, so the single comparison at the return covers both
    // the read and the conversion.
    TProviderResult R = P->GetValue(Box);
    if (HasValue(R)) {
      if (R == sOk) R = BoxedValueToOleVariant(Box, Out.V);
      // Runs on every path where the provider filled the box, whether or not it was converted, so
      // a refused argument releases the box's contents as an accepted one does.
      ClearBoxedValue(Box);
    }
    return R == sOk;
  }
};

// Turns a Variant result into a fresh box. It uses the same call and flag as StoreVariant, so
// function results and RecordsAffected values are boxed alike.
TBoxedValue Boxed(const Variant& V) {
  TBoxedValue Box;
  VariantToBoxedValue(V, Box, true);
  return Box;
}

// The caller's RecordsAffected variable receives the object's variant, boxed as a result is.
void StoreVariant(TResultCache& Cache, const Variant& V) {
  // The cache is cleared before the new value is written, so a value left by an earlier call is
  // released rather than overwritten.
  ClearResultCache(Cache);
  VariantToBoxedValue(V, Cache.RecValue, true);
  // The status is set only after the box is filled, so a cache never reads as holding a value
  // before it has one.
  Cache.RecValueStatus = sOk;
}

// Declared but never defined. Only member-function pointers that match the specialization below
// have Class, Result and Argument, so Get, Set and the rest do not compile for anything else.
template <class M>
struct TMemberOf;
// Argument is the first parameter type, or void when there is none, because void is appended to
// the pack. For void (C::*)(const Variant&) the tuple is <const Variant&, void> and element 0 is
// const Variant&. For R (C::*)() the tuple is <void> and element 0 is void.
template <class C, class R, class... A>
struct TMemberOf<R (C::*)(A...)> {
  using Class = C;
  using Result = R;
  using Argument = std::tuple_element_t<0, std::tuple<A..., void>>;
};
// The receiver is a counted pointer to the class that declares M, so the binding's receiver check
// reads the object as exactly that interface before M is called.
template <auto M>
using TOwner = TComPtr<typename TMemberOf<decltype(M)>::Class>;

// What a setter of M reads: an OleVariant for a Variant, an Int32 for a byte, any interface for an
// interface pointer, the value itself otherwise.
template <class A>
struct TSetArgument {
  using Type = std::remove_cvref_t<A>;
};
// A Variant setter reads its value through TOle, so the strict sOk rule and the OleVariant
// conversion apply to every Variant property.
template <>
struct TSetArgument<const Variant&> {
  using Type = TOle;
};
// A byte property is written from an Int32 and narrowed in Set. 300 arrives as 300 and is stored
// as 44.
template <>
struct TSetArgument<uint8_t> {
  using Type = int32_t;
};
// An interface setter reads any interface as a counted pointer. Set hands the raw pointer from
// Get() to the object, and the counted pointer keeps its reference for the length of the call.
template <>
struct TSetArgument<IInterface*> {
  using Type = TComPtr<IInterface>;
};
// The script-side type of M's value argument, picked by the TSetArgument cases above.
template <auto M>
using TSetOf = typename TSetArgument<typename TMemberOf<decltype(M)>::Argument>::Type;

// Chooses the script form from M's C++ result type. Variant results are boxed, bytes are widened,
// and anything else is returned as the member gives it.
template <auto M>
auto Get(TOwner<M> Self) {
  using R = typename TMemberOf<decltype(M)>::Result;
  // The branches are if constexpr, so only the matching return is compiled, and each M gives Get a
  // single return type. A Byte property holding 200 reads as the Int32 200, matching the "Byte"
  // rows declared as bxInt32.
  if constexpr (std::is_same_v<R, Variant>) return Boxed((Self.Get()->*M)());
  else if constexpr (std::is_same_v<R, uint8_t>) return int32_t{(Self.Get()->*M)()};
  else return (Self.Get()->*M)();
}
// An enumeration's value, as scripts see the unsigned constants.
template <auto M>
uint32_t GetEnum(TOwner<M> Self) {
  // A signed 32-bit answer keeps its bit pattern, so -1 reads as 4294967295. That is the same
  // pattern the registered constants carry, so a script can compare the two directly.
  return static_cast<uint32_t>((Self.Get()->*M)());
}
// A position or page: unsigned, so ADO's negative answers (adPosBOF, ...) read as large numbers.
template <auto M>
uint64_t GetPosition(TOwner<M> Self) {
  // The cast is modular whatever the member's signed width. -1 reads as 18446744073709551615 and
  // -2 as 18446744073709551614, and these are the numbers scripts compare against.
  return static_cast<uint64_t>((Self.Get()->*M)());
}

// The inverse of Get. The value arrives in the TSetOf form and is brought back to the argument
// type the member declares.
template <auto M>
void Set(TOwner<M> Self, TSetOf<M> Value) {
  using A = typename TMemberOf<decltype(M)>::Argument;
  // As in Get, only one branch is compiled for each M. The OleVariant held by the TOle is passed
  // by reference.
  if constexpr (std::is_same_v<A, const Variant&>) (Self.Get()->*M)(Value.V);
  else if constexpr (std::is_same_v<A, uint8_t>) (Self.Get()->*M)(static_cast<uint8_t>(Value));  // low 8 bits
  else if constexpr (std::is_same_v<A, IInterface*>) (Self.Get()->*M)(Value.Get());
  else (Self.Get()->*M)(Value);
}
// Reverses GetEnum. 4294967295 becomes -1 by modular conversion, so a value read and written back
// reaches the object unchanged.
template <auto M>
void SetEnum(TOwner<M> Self, uint32_t Value) {
  (Self.Get()->*M)(static_cast<int32_t>(Value));
}
// Reverses GetPosition. 18446744073709551615 becomes -1, so a position read from the object can be
// assigned back to it.
template <auto M>
void SetPosition(TOwner<M> Self, uint64_t Value) {
  (Self.Get()->*M)(static_cast<int64_t>(Value));
}
// For argument-free members whose result, if any, is dropped. It is registered only as a procedure
// row, never as a property.
template <auto M>
void Call(TOwner<M> Self) {
  (Self.Get()->*M)();
}

// Declared types of the parameters, as the type library names them.
template <TRowName N>
inline constexpr TParamSpec Ole = Arg<N, u"OleVariant", bxVariant>;
template <TRowName N>
inline constexpr TParamSpec Wide = Arg<N, u"WideString", bxUnicodeString>;
template <TRowName N>
inline constexpr TParamSpec Int = Arg<N, u"Integer", bxInt32>;
// The declared type shown to scripts is the enumeration's own name, while the value crosses as an
// unsigned 32-bit number that the wrappers cast back to signed.
template <TRowName N, TRowName E>
inline constexpr TParamSpec Enum = Arg<N, E, bxUInt32>;
// A 64-bit signed argument under ADO's declared type name. It is used for sizes, record counts and
// skip amounts, which the wrappers pass on without conversion.
template <TRowName N>
inline constexpr TParamSpec LongPtr = Arg<N, u"ADO_LONGPTR", bxInt64>;
// Booleans arrive as bool and reach the object unchanged.
template <TRowName N>
inline constexpr TParamSpec WordBool = Arg<N, u"WordBool", bxBoolean>;

// The ValueAs forms give a property's value its declared type and box kind. The getter's result
// and the setter's argument are described alike.
template <TMemberSpec S>
inline constexpr TMemberSpec OleValue = ValueAs<S, u"OleVariant", bxVariant>;
template <TMemberSpec S>
inline constexpr TMemberSpec WideValue = ValueAs<S, u"WideString", bxUnicodeString>;
template <TMemberSpec S>
inline constexpr TMemberSpec IntValue = ValueAs<S, u"Integer", bxInt32>;
// The property counterpart of Enum: the enumeration's name for the type, UInt32 for the box.
template <TMemberSpec S, TRowName E>
inline constexpr TMemberSpec EnumValue = ValueAs<S, E, bxUInt32>;

// Result types the C++ result does not tell.
constexpr TTypeGetter cIInterfaceType = [](TStructuredTypeIdentifierRegistration& STR) {
  // For properties whose C++ result is a generic interface pointer, which the result type alone
  // does not describe. They are registered as IUnknown through IInterfaceTypeInfo.
  return STR.GetIUnknown(&IInterfaceTypeInfo);
};
constexpr TTypeGetter cIDispatchType = [](TStructuredTypeIdentifierRegistration& STR) {
  // Gives the ActiveCommand property a dispatch-interface type described by cAdoDispatchTypeInfo
  // instead of the plain IInterface its wrapper returns.
  return STR.GetIDispatch(&cAdoDispatchTypeInfo);
};

// A read-write property whose two wrappers are named by hand (ADO's Type, registered as "Type_").
template <class T, TRowName GetName, TRowName SetName, auto G, auto S, TParamSpec V>
consteval TClassMember NamedProperty(UnicodeString Name) {
  // Builds the getter and setter rows directly with their hand-given row names. V describes the
  // setter's value parameter. The template argument T is not used in the body.
  return Bindings::Property(Name, DerivedRowClass<GetName, true, G>, &DerivedRowClass<SetName, true, S, V>);
}

// ---- collections, properties, errors ---------------------------------------------------------------------

using TC = TMembersOf<AdoCollection>;
// The row order in every table is also the order in which names are filled and read back, so a row
// moved here moves its name with it.
constinit const TClassMember cAdoCollectionMembers[] = {
    TC::Procedure<u"Refresh", &Call<&AdoCollection::Refresh>>(),
    TC::Property<u"Count", &Get<&AdoCollection::Count>>(),
};

using TP = TMembersOf<AdoProperty>;
// Type_ has a getter and no setter, so scripts can read a property's type but not assign it.
constinit const TClassMember cAdoPropertyMembers[] = {
    TP::Property<OleValue<u"Value">, &Get<&AdoProperty::Value>, &Set<&AdoProperty::SetValue>>(),
    TP::Property<u"Name", &Get<&AdoProperty::Name>>(),
    TP::Property<Named<u"Type_", u"AdoPropertyGetTypeFunction">, &GetEnum<&AdoProperty::Type>>(),
    TP::Property<IntValue<u"Attributes">, &Get<&AdoProperty::Attributes>, &Set<&AdoProperty::SetAttributes>>(),
};

// The index is an OleVariant, so a name or a number can select the item. An index that fails the
// TOle read stops the call before Item is reached.
TComPtr<AdoProperty> PropertiesItem(TComPtr<AdoProperties> Self, TOle Index) { return Self->Item(Index.V); }
// Default marks Item as the default property. The nullptr setter makes it read-only.
constinit const TClassMember cAdoPropertiesMembers[] = {
    TMembersOf<AdoProperties>::Property<Default<u"Item">, &PropertiesItem, nullptr, Ole<u"Index">>(),
};

// Gives every object of the AdoObj interface its Properties collection as a read-only property.
constinit const TClassMember cAdoObjMembers[] = {
    TMembersOf<AdoObj>::Property<u"Properties", &Get<&AdoObj::Properties>>(),
};

using TE = TMembersOf<AdoError>;
// Every error member is read-only, because no setter is given.
constinit const TClassMember cAdoErrorMembers[] = {
    TE::Property<u"Number", &Get<&AdoError::Number>>(),
    TE::Property<u"Source", &Get<&AdoError::Source>>(),
    TE::Property<u"Description", &Get<&AdoError::Description>>(),
    TE::Property<u"HelpFile", &Get<&AdoError::HelpFile>>(),
    TE::Property<u"HelpContext", &Get<&AdoError::HelpContext>>(),
    TE::Property<u"SQLState", &Get<&AdoError::SQLState>>(),
    TE::Property<u"NativeError", &Get<&AdoError::NativeError>>(),
};

// Same Item pattern as PropertiesItem: the OleVariant index is read strictly and then passed
// through.
TComPtr<AdoError> ErrorsItem(TComPtr<AdoErrors> Self, TOle Index) { return Self->Item(Index.V); }
// Clear goes through Call with no arguments. Item is the default property, with a read-only index.
constinit const TClassMember cAdoErrorsMembers[] = {
    TMembersOf<AdoErrors>::Procedure<u"Clear", &Call<&AdoErrors::Clear>>(),
    TMembersOf<AdoErrors>::Property<Default<u"Item">, &ErrorsItem, nullptr, Ole<u"Index">>(),
};

// ---- connections -----------------------------------------------------------------------------------------

TComPtr<Recordset> ConnectionExecute(TComPtr<Connection> Self, UnicodeString CommandText, TResultCache& RecordsAffected,
                                     int32_t Options) {
  // Receives the count from Execute. It is stored into the caller's variable only after Execute
  // returns, so if Execute raises, the variable keeps its earlier value.
  Variant Affected;
  auto Rows = Self->Execute(CommandText, Affected, Options);
  // The stored value is boxed with the same flag as results, so an empty count still reaches the
  // variable.
  StoreVariant(RecordsAffected, Affected);
  return Rows;
}
void ConnectionOpen(TComPtr<Connection> Self, UnicodeString ConnectionString, UnicodeString UserID,
                    UnicodeString Password, uint32_t Options) {
  // Options comes in unsigned, as all enumerations do, and goes back to signed for the object.
  Self->Open(ConnectionString, UserID, Password, static_cast<int32_t>(Options));
}
// Schema is cast to signed like every enumeration. Restrictions and SchemaID must both pass the
// strict TOle read.
TComPtr<Recordset> ConnectionOpenSchema(TComPtr<Connection> Self, uint32_t Schema, TOle Restrictions, TOle SchemaID) {
  return Self->OpenSchema(static_cast<int32_t>(Schema), Restrictions.V, SchemaID.V);
}

using TCn = TMembersOf<Connection>;
using C = Connection;
// Properties with a setter are read-write and the rest are read-only. Enumerations use GetEnum and
// SetEnum so that both directions keep the unsigned form.
constinit const TClassMember cConnectionMembers[] = {
    TCn::Procedure<u"Close", &Call<&C::Close>>(),
    TCn::Function<u"Execute", &ConnectionExecute, Wide<u"CommandText">, Ole<u"RecordsAffected">, Int<u"Options">>(),
    TCn::Function<u"BeginTrans", &Get<&C::BeginTrans>>(),
    TCn::Procedure<u"CommitTrans", &Call<&C::CommitTrans>>(),
    TCn::Procedure<u"RollbackTrans", &Call<&C::RollbackTrans>>(),
    TCn::Procedure<u"Open", &ConnectionOpen, Wide<u"ConnectionString">, Wide<u"UserID">, Wide<u"Password">,
                   Enum<u"Options", u"ConnectOptionEnum">>(),
    TCn::Function<u"OpenSchema", &ConnectionOpenSchema, Enum<u"Schema", u"SchemaEnum">, Ole<u"Restrictions">,
                  Ole<u"SchemaID">>(),
    TCn::Property<WideValue<u"ConnectionString">, &Get<&C::ConnectionString>, &Set<&C::SetConnectionString>>(),
    TCn::Property<IntValue<u"CommandTimeout">, &Get<&C::CommandTimeout>, &Set<&C::SetCommandTimeout>>(),
    TCn::Property<IntValue<u"ConnectionTimeout">, &Get<&C::ConnectionTimeout>, &Set<&C::SetConnectionTimeout>>(),
    TCn::Property<u"Version", &Get<&C::Version>>(),
    TCn::Property<u"Errors", &Get<&C::Errors>>(),
    TCn::Property<WideValue<u"DefaultDatabase">, &Get<&C::DefaultDatabase>, &Set<&C::SetDefaultDatabase>>(),
    TCn::Property<EnumValue<u"IsolationLevel", u"IsolationLevelEnum">, &GetEnum<&C::IsolationLevel>,
                  &SetEnum<&C::SetIsolationLevel>>(),
    TCn::Property<IntValue<u"Attributes">, &Get<&C::Attributes>, &Set<&C::SetAttributes>>(),
    TCn::Property<EnumValue<u"CursorLocation", u"CursorLocationEnum">, &GetEnum<&C::CursorLocation>,
                  &SetEnum<&C::SetCursorLocation>>(),
    TCn::Property<EnumValue<u"Mode", u"ConnectModeEnum">, &GetEnum<&C::Mode>, &SetEnum<&C::SetMode>>(),
    TCn::Property<WideValue<u"Provider">, &Get<&C::Provider>, &Set<&C::SetProvider>>(),
    TCn::Property<u"State", &Get<&C::State>>(),
    TCn::Procedure<u"Cancel", &Call<&C::Cancel>>(),
};

// ---- fields ----------------------------------------------------------------------------------------------

void FieldAppendChunk(TComPtr<Field> Self, TOle Data) { Self->AppendChunk(Data.V); }
// The chunk is returned boxed, so byte arrays and empty results reach scripts in the same form as
// other variant results.
TBoxedValue FieldGetChunk(TComPtr<Field> Self, int32_t Length) { return Boxed(Self->GetChunk(Length)); }

using TF = TMembersOf<Field>;
// Type_ is built by NamedProperty because both of its wrappers carry hand names. Precision and
// NumericScale are Bytes that scripts read and write as Int32.
constinit const TClassMember cFieldMembers[] = {
    TF::Procedure<u"AppendChunk", &FieldAppendChunk, Ole<u"Data">>(),
    TF::Function<u"GetChunk", &FieldGetChunk, Int<u"Length">>(),
    TF::Property<u"ActualSize", &Get<&Field::ActualSize>>(),
    TF::Property<IntValue<u"Attributes">, &Get<&Field::Attributes>, &Set<&Field::SetAttributes>>(),
    TF::Property<ValueAs<u"DefinedSize", u"ADO_LONGPTR", bxInt64>, &Get<&Field::DefinedSize>,
                 &Set<&Field::SetDefinedSize>>(),
    TF::Property<u"Name", &Get<&Field::Name>>(),
    NamedProperty<Field, u"FieldGetTypeFunction", u"FieldSetTypeProcedure", &GetEnum<&Field::Type>,
                  &SetEnum<&Field::SetType>, Enum<u"Value", u"DataTypeEnum">>(u"Type_"_us),
    TF::Property<OleValue<u"Value">, &Get<&Field::Value>, &Set<&Field::SetValue>>(),
    TF::Property<ValueAs<u"Precision", u"Byte", bxInt32>, &Get<&Field::Precision>, &Set<&Field::SetPrecision>>(),
    TF::Property<ValueAs<u"NumericScale", u"Byte", bxInt32>, &Get<&Field::NumericScale>,
                 &Set<&Field::SetNumericScale>>(),
    TF::Property<u"OriginalValue", &Get<&Field::OriginalValue>>(),
    TF::Property<u"UnderlyingValue", &Get<&Field::UnderlyingValue>>(),
    TF::Property<ResultBy<&cIInterfaceType, ValueAs<u"DataFormat", u"IUnknown", bxInterface>>,
                 &Get<&Field::DataFormat>, &Set<&Field::SetDataFormat>>(),
    TF::Property<u"Status", &Get<&Field::Status>>(),
};

// Another OleVariant-indexed Item. The Field it returns is typed from the wrapper's C++ result.
TComPtr<Field> FieldsItem(TComPtr<Fields> Self, TOle Index) { return Self->Item(Index.V); }
// The four-argument form, registered as "_Append", passes EmptyParam() in place of FieldValue so
// the object receives an omitted value.
void FieldsAppend4(TComPtr<Fields> Self, UnicodeString Name, uint32_t Type, int64_t DefinedSize, uint32_t Attrib) {
  Self->Append(Name, static_cast<int32_t>(Type), DefinedSize, static_cast<int32_t>(Attrib), EmptyParam());
}
// The five-argument form takes FieldValue as a strictly read OleVariant. It carries the script
// name "Append".
void FieldsAppend5(TComPtr<Fields> Self, UnicodeString Name, uint32_t Type, int64_t DefinedSize, uint32_t Attrib,
                   TOle FieldValue) {
  Self->Append(Name, static_cast<int32_t>(Type), DefinedSize, static_cast<int32_t>(Attrib), FieldValue.V);
}
// The index follows the same strict OleVariant rule as Item.
void FieldsDelete(TComPtr<Fields> Self, TOle Index) { Self->Delete(Index.V); }
// The single enumeration is cast back to signed before the object is called.
void FieldsResync(TComPtr<Fields> Self, uint32_t ResyncValues) { Self->Resync(static_cast<int32_t>(ResyncValues)); }

using TFs = TMembersOf<Fields>;
constinit const TClassMember cFieldsMembers[] = {
    TFs::Property<Default<u"Item">, &FieldsItem, nullptr, Ole<u"Index">>(),
    TFs::Procedure<Named<u"_Append", u"FieldsAppendProcedure">, &FieldsAppend4, Wide<u"Name">,
                   Enum<u"Type_", u"DataTypeEnum">, LongPtr<u"DefinedSize">, Enum<u"Attrib", u"FieldAttributeEnum">>(),
    TFs::Procedure<u"Delete", &FieldsDelete, Ole<u"Index">>(),
    TFs::Procedure<Named<u"Append", u"FieldsAppendProcedure01">, &FieldsAppend5, Wide<u"Name">,
                   Enum<u"Type_", u"DataTypeEnum">, LongPtr<u"DefinedSize">, Enum<u"Attrib", u"FieldAttributeEnum">,
                   Ole<u"FieldValue">>(),
    TFs::Procedure<u"Update", &Call<&Fields::Update>>(),
    TFs::Procedure<u"Resync", &FieldsResync, Enum<u"ResyncValues", u"ResyncEnum">>(),
    TFs::Procedure<u"CancelUpdate", &Call<&Fields::CancelUpdate>>(),
};

// ---- recordsets ------------------------------------------------------------------------------------------

using R = Recordset;
using TRs = TComPtr<Recordset>;

// Counted in 64 bits for scripts, as ADO declares it.
int64_t RecordCountOf(TRs Self) { return Self->RecordCount(); }
// Both arguments must pass the strict TOle read. Either one failing refuses the whole call.
void RsAddNew(TRs Self, TOle FieldList, TOle Values) { Self->AddNew(FieldList.V, Values.V); }
void RsDelete(TRs Self, uint32_t AffectRecords) { Self->Delete(static_cast<int32_t>(AffectRecords)); }
// Rows is an Int32. Start and FieldList are variants, and the returned array comes back boxed.
TBoxedValue RsGetRows(TRs Self, int32_t Rows, TOle Start, TOle FieldList) {
  return Boxed(Self->GetRows(Rows, Start.V, FieldList.V));
}
// NumRecords is signed 64-bit, so a negative count reaches Move unchanged.
void RsMove(TRs Self, int64_t NumRecords, TOle Start) { Self->Move(NumRecords, Start.V); }
void RsOpen(TRs Self, TOle Source, TOle ActiveConnection, uint32_t CursorType, uint32_t LockType, uint32_t Options) {
  Self->Open(Source.V, ActiveConnection.V, static_cast<int32_t>(CursorType), static_cast<int32_t>(LockType),
             static_cast<int32_t>(Options));
}
// Options crosses as Int32 here, not through the unsigned enumeration form.
void RsRequery(TRs Self, int32_t Options) { Self->Requery(Options); }
// Passes 2 as the second Resync argument, so a script calling "_xResync" supplies AffectRecords
// only.
void RsXResync(TRs Self, uint32_t AffectRecords) { Self->Resync(static_cast<int32_t>(AffectRecords), 2); }
void RsUpdate(TRs Self, TOle FieldList, TOle Values) { Self->Update(FieldList.V, Values.V); }
// "_xClone" takes no arguments and clones with adLockUnspecified as the lock type. Clone below
// lets the script choose the lock type.
TRs RsXClone(TRs Self) { return Self->Clone(Ado::adLockUnspecified); }
void RsUpdateBatch(TRs Self, uint32_t AffectRecords) { Self->UpdateBatch(static_cast<int32_t>(AffectRecords)); }
void RsCancelBatch(TRs Self, uint32_t AffectRecords) { Self->CancelBatch(static_cast<int32_t>(AffectRecords)); }
// Follows the same order as ConnectionExecute: the count is stored only after NextRecordset has
// returned.
TRs RsNextRecordset(TRs Self, TResultCache& RecordsAffected) {
  Variant Affected;
  auto Next = Self->NextRecordset(Affected);
  StoreVariant(RecordsAffected, Affected);
  return Next;
}
// CursorOptions crosses unsigned like other enumerations and is cast back to signed for Supports.
bool RsSupports(TRs Self, uint32_t CursorOptions) { return Self->Supports(static_cast<int32_t>(CursorOptions)); }
void RsFind(TRs Self, UnicodeString Criteria, int64_t SkipRecords, uint32_t SearchDirection, TOle Start) {
  Self->Find(Criteria, SkipRecords, static_cast<int32_t>(SearchDirection), Start.V);
}
TBoxedValue RsGetCollect(TRs Self, TOle Index) { return Boxed(Self->Collect(Index.V)); }
void RsSetCollect(TRs Self, TOle Index, TOle Value) { Self->SetCollect(Index.V, Value.V); }
// The file name is wrapped into an OLE string variant, because Save takes a variant destination.
void RsXSave(TRs Self, UnicodeString FileName, uint32_t PersistFormat) {
  Self->Save(Variant::FromOleStr(FileName), static_cast<int32_t>(PersistFormat));
}
// The comparison result is treated like an enumeration: cast to unsigned, so a negative answer
// keeps its bit pattern.
uint32_t RsCompareBookmarks(TRs Self, TOle Bookmark1, TOle Bookmark2) {
  return static_cast<uint32_t>(Self->CompareBookmarks(Bookmark1.V, Bookmark2.V));
}
// The same Clone member as "_xClone", here with the script's lock type.
TRs RsClone(TRs Self, uint32_t LockType) { return Self->Clone(static_cast<int32_t>(LockType)); }
void RsResync(TRs Self, uint32_t AffectRecords, uint32_t ResyncValues) {
  Self->Resync(static_cast<int32_t>(AffectRecords), static_cast<int32_t>(ResyncValues));
}
// The object's answer is wrapped as a counted IInterface. Its script type is set by cIDispatchType
// in the table.
TComPtr<IInterface> RsActiveCommand(TRs Self) { return TComPtr<IInterface>(Self->ActiveCommand()); }
// KeyValues must pass the strict TOle read. SeekOption is cast back to signed.
void RsSeek(TRs Self, TOle KeyValues, uint32_t SeekOption) { Self->Seek(KeyValues.V, static_cast<int32_t>(SeekOption)); }
// Unlike "_xSave", the destination is any OleVariant the script supplies.
void RsSave(TRs Self, TOle Destination, uint32_t PersistFormat) {
  Self->Save(Destination.V, static_cast<int32_t>(PersistFormat));
}

using TR = TMembersOf<Recordset>;
// AbsolutePosition and AbsolutePage use the unsigned 64-bit position form in both directions.
// RecordCount goes through RecordCountOf as a signed 64-bit value.
constinit const TClassMember cRecordsetMembers[] = {
    TR::Procedure<u"AddNew", &RsAddNew, Ole<u"FieldList">, Ole<u"Values">>(),
    TR::Procedure<u"CancelUpdate", &Call<&R::CancelUpdate>>(),
    TR::Procedure<u"Close", &Call<&R::Close>>(),
    TR::Procedure<u"Delete", &RsDelete, Enum<u"AffectRecords", u"AffectEnum">>(),
    TR::Function<u"GetRows", &RsGetRows, Int<u"Rows">, Ole<u"Start">, Ole<u"Fields">>(),
    TR::Procedure<u"Move", &RsMove, LongPtr<u"NumRecords">, Ole<u"Start">>(),
    TR::Procedure<u"MoveNext", &Call<&R::MoveNext>>(),
    TR::Procedure<u"MovePrevious", &Call<&R::MovePrevious>>(),
    TR::Procedure<u"MoveFirst", &Call<&R::MoveFirst>>(),
    TR::Procedure<u"MoveLast", &Call<&R::MoveLast>>(),
    TR::Procedure<u"Open", &RsOpen, Ole<u"Source">, Ole<u"ActiveConnection">, Enum<u"CursorType", u"CursorTypeEnum">,
                  Enum<u"LockType", u"LockTypeEnum">, Enum<u"Options", u"UInt32">>(),
    TR::Procedure<u"Requery", &RsRequery, Int<u"Options">>(),
    TR::Procedure<Named<u"_xResync", u"RecordsetXResyncProcedure">, &RsXResync, Enum<u"AffectRecords", u"AffectEnum">>(),
    TR::Procedure<u"Update", &RsUpdate, Ole<u"Fields">, Ole<u"Values">>(),
    TR::Function<Named<u"_xClone", u"RecordsetXCloneFunction">, &RsXClone>(),
    TR::Procedure<u"UpdateBatch", &RsUpdateBatch, Enum<u"AffectRecords", u"AffectEnum">>(),
    TR::Procedure<u"CancelBatch", &RsCancelBatch, Enum<u"AffectRecords", u"AffectEnum">>(),
    TR::Function<u"NextRecordset", &RsNextRecordset, Ole<u"RecordsAffected">>(),
    TR::Function<u"Supports", &RsSupports, Enum<u"CursorOptions", u"CursorOptionEnum">>(),
    TR::Procedure<u"Find", &RsFind, Wide<u"Criteria">, LongPtr<u"SkipRecords">,
                  Enum<u"SearchDirection", u"SearchDirectionEnum">, Ole<u"Start">>(),
    TR::Property<ValueAs<u"AbsolutePosition", u"PositionEnum_Param", bxUInt64>, &GetPosition<&R::AbsolutePosition>,
                 &SetPosition<&R::SetAbsolutePosition>>(),
    TR::Property<Named<u"BOF", u"RecordsetGetBOFFunction">, &Get<&R::Bof>>(),
    TR::Property<OleValue<u"Bookmark">, &Get<&R::Bookmark>, &Set<&R::SetBookmark>>(),
    TR::Property<IntValue<u"CacheSize">, &Get<&R::CacheSize>, &Set<&R::SetCacheSize>>(),
    TR::Property<EnumValue<u"CursorType", u"CursorTypeEnum">, &GetEnum<&R::CursorType>, &SetEnum<&R::SetCursorType>>(),
    TR::Property<Named<u"EOF", u"RecordsetGetEOFFunction">, &Get<&R::Eof>>(),
    TR::Property<u"Fields", &Get<&R::GetFields>>(),
    TR::Property<EnumValue<u"LockType", u"LockTypeEnum">, &GetEnum<&R::LockType>, &SetEnum<&R::SetLockType>>(),
    TR::Property<ValueAs<u"MaxRecords", u"ADO_LONGPTR", bxInt64>, &Get<&R::MaxRecords>, &Set<&R::SetMaxRecords>>(),
    TR::Property<u"RecordCount", &RecordCountOf>(),
    TR::Property<ValueAs<u"AbsolutePage", u"PositionEnum_Param", bxUInt64>, &GetPosition<&R::AbsolutePage>,
                 &SetPosition<&R::SetAbsolutePage>>(),
    TR::Property<u"EditMode", &GetEnum<&R::EditMode>>(),
    TR::Property<OleValue<u"Filter">, &Get<&R::Filter>, &Set<&R::SetFilter>>(),
    TR::Property<u"PageCount", &Get<&R::PageCount>>(),
    TR::Property<IntValue<u"PageSize">, &Get<&R::PageSize>, &Set<&R::SetPageSize>>(),
    TR::Property<WideValue<u"Sort">, &Get<&R::Sort>, &Set<&R::SetSort>>(),
    TR::Property<u"Status", &Get<&R::Status>>(),
    TR::Property<u"State", &Get<&R::State>>(),
    TR::Property<EnumValue<u"CursorLocation", u"CursorLocationEnum">, &GetEnum<&R::CursorLocation>,
                 &SetEnum<&R::SetCursorLocation>>(),
    TR::Property<OleValue<u"Collect">, &RsGetCollect, &RsSetCollect, Ole<u"Index">>(),
    TR::Property<EnumValue<u"MarshalOptions", u"MarshalOptionsEnum">, &GetEnum<&R::MarshalOptions>,
                 &SetEnum<&R::SetMarshalOptions>>(),
    TR::Procedure<u"Cancel", &Call<&R::Cancel>>(),
    TR::Procedure<Named<u"_xSave", u"RecordsetXSaveProcedure">, &RsXSave, Wide<u"FileName">,
                  Enum<u"PersistFormat", u"PersistFormatEnum">>(),
    TR::Function<u"CompareBookmarks", &RsCompareBookmarks, Ole<u"Bookmark1">, Ole<u"Bookmark2">>(),
    TR::Function<u"Clone", &RsClone, Enum<u"LockType", u"LockTypeEnum">>(),
    TR::Procedure<u"Resync", &RsResync, Enum<u"AffectRecords", u"AffectEnum">, Enum<u"ResyncValues", u"ResyncEnum">>(),
    TR::Property<ResultBy<&cIInterfaceType, ValueAs<u"DataSource", u"IUnknown", bxInterface>>, &Get<&R::DataSource>,
                 &Set<&R::SetDataSource>>(),
    TR::Property<ResultBy<&cIDispatchType, u"ActiveCommand">, &RsActiveCommand>(),
    TR::Property<ValueAs<u"StayInSync", u"WordBool", bxBoolean>, &Get<&R::StayInSync>, &Set<&R::SetStayInSync>>(),
    TR::Property<WideValue<u"DataMember">, &Get<&R::DataMember>, &Set<&R::SetDataMember>>(),
    TR::Procedure<u"Seek", &RsSeek, Ole<u"KeyValues">, Enum<u"SeekOption", u"SeekEnum">>(),
    TR::Property<WideValue<u"Index">, &Get<&R::Index>, &Set<&R::SetIndex>>(),
    TR::Procedure<u"Save", &RsSave, Ole<u"Destination">, Enum<u"PersistFormat", u"PersistFormatEnum">>(),
};

// ---- parameters and commands -----------------------------------------------------------------------------

using TPm = TMembersOf<Parameter>;
// Type_ is built the same way as Field's, with the row names of Parameter.
constinit const TClassMember cParameterMembers[] = {
    TPm::Property<WideValue<u"Name">, &Get<&Parameter::Name>, &Set<&Parameter::SetName>>(),
    TPm::Property<OleValue<u"Value">, &Get<&Parameter::Value>, &Set<&Parameter::SetValue>>(),
    NamedProperty<Parameter, u"ParameterGetTypeFunction", u"ParameterSetTypeProcedure", &GetEnum<&Parameter::Type>,
                  &SetEnum<&Parameter::SetType>, Enum<u"Value", u"DataTypeEnum">>(u"Type_"_us),
    TPm::Property<EnumValue<u"Direction", u"ParameterDirectionEnum">, &GetEnum<&Parameter::Direction>,
                  &SetEnum<&Parameter::SetDirection>>(),
    TPm::Property<ValueAs<u"Precision", u"Byte", bxInt32>, &Get<&Parameter::Precision>,
                  &Set<&Parameter::SetPrecision>>(),
    TPm::Property<ValueAs<u"NumericScale", u"Byte", bxInt32>, &Get<&Parameter::NumericScale>,
                  &Set<&Parameter::SetNumericScale>>(),
    TPm::Property<ValueAs<u"Size", u"ADO_LONGPTR", bxInt64>, &Get<&Parameter::Size>, &Set<&Parameter::SetSize>>(),
    TPm::Property<IntValue<u"Attributes">, &Get<&Parameter::Attributes>, &Set<&Parameter::SetAttributes>>(),
};

// The object is passed as a raw pointer. The counted pointer holds its reference until Append
// returns.
void DynaAppend(TComPtr<AdoDynaCollection> Self, TComPtr<IInterface> Object) { Self->Append(Object.Get()); }
// The index is read under the same strict OleVariant rule as the collections' Item.
void DynaDelete(TComPtr<AdoDynaCollection> Self, TOle Index) { Self->Delete(Index.V); }
// Append accepts any interface, declared to scripts as IDispatch.
constinit const TClassMember cAdoDynaCollectionMembers[] = {
    TMembersOf<AdoDynaCollection>::Procedure<u"Append", &DynaAppend, Arg<u"Object_", u"IDispatch", bxInterface>>(),
    TMembersOf<AdoDynaCollection>::Procedure<u"Delete", &DynaDelete, Ole<u"Index">>(),
};

// Another OleVariant-indexed Item, read-only through the table's nullptr setter.
TComPtr<Parameter> ParametersItem(TComPtr<AdoParameters> Self, TOle Index) { return Self->Item(Index.V); }
constinit const TClassMember cAdoParametersMembers[] = {
    TMembersOf<AdoParameters>::Property<Default<u"Item">, &ParametersItem, nullptr, Ole<u"Index">>(),
};

using Cm = Command;
// The setter takes a Connection, not a variant, so a script can assign only an object of that
// interface.
void CommandSetConnection(TComPtr<Command> Self, TComPtr<Connection> Value) { Self->SetActiveConnection(Value.Get()); }
// Same order as ConnectionExecute: Parameters is read strictly, and the count is stored after
// Execute returns.
TRs CommandExecute(TComPtr<Command> Self, TResultCache& RecordsAffected, TOle Parameters, uint32_t Options) {
  Variant Affected;
  auto Rows = Self->Execute(Affected, Parameters.V, static_cast<int32_t>(Options));
  StoreVariant(RecordsAffected, Affected);
  return Rows;
}
// Type and Direction are cast back to signed. Size is passed as a signed 64-bit value, and Value
// must pass the strict TOle read.
TComPtr<Parameter> CommandCreateParameter(TComPtr<Command> Self, UnicodeString Name, uint32_t Type, uint32_t Direction,
                                          int64_t Size, TOle Value) {
  return Self->CreateParameter(Name, static_cast<int32_t>(Type), static_cast<int32_t>(Direction), Size, Value.V);
}
// Any interface is accepted and handed over as a raw pointer for the length of the call.
void CommandSetStream(TComPtr<Command> Self, TComPtr<IInterface> Stream) { Self->SetCommandStream(Stream.Get()); }

using TCm = TMembersOf<Command>;
// ActiveConnection and CommandStream are registered as separate functions and procedures under
// hand names, not as single properties.
constinit const TClassMember cCommandMembers[] = {
    TCm::Function<Named<u"Get_ActiveConnection", u"CommandGetActiveConnectionFunction">, &Get<&Cm::ActiveConnection>>(),
    TCm::Procedure<Named<u"Set_ActiveConnection", u"CommandSetActiveConnectionProcedure">, &CommandSetConnection,
                   Arg<u"ppvObject", u"Connection", bxInterface>>(),
    TCm::Function<u"Execute", &CommandExecute, Ole<u"RecordsAffected">, Ole<u"Parameters">, Enum<u"Options", u"UInt32">>(),
    TCm::Function<u"CreateParameter", &CommandCreateParameter, Wide<u"Name">, Enum<u"Type_", u"DataTypeEnum">,
                  Enum<u"Direction", u"ParameterDirectionEnum">, LongPtr<u"Size">, Ole<u"Value">>(),
    TCm::Property<WideValue<u"CommandText">, &Get<&Cm::CommandText>, &Set<&Cm::SetCommandText>>(),
    TCm::Property<IntValue<u"CommandTimeout">, &Get<&Cm::CommandTimeout>, &Set<&Cm::SetCommandTimeout>>(),
    TCm::Property<ValueAs<u"Prepared", u"WordBool", bxBoolean>, &Get<&Cm::Prepared>, &Set<&Cm::SetPrepared>>(),
    TCm::Property<u"Parameters", &Get<&Cm::GetParameters>>(),
    TCm::Property<EnumValue<u"CommandType", u"CommandTypeEnum">, &GetEnum<&Cm::CommandType>,
                  &SetEnum<&Cm::SetCommandType>>(),
    TCm::Property<WideValue<u"Name">, &Get<&Cm::Name>, &Set<&Cm::SetName>>(),
    TCm::Procedure<u"Cancel", &Call<&Cm::Cancel>>(),
    TCm::Property<u"State", &Get<&Cm::State>>(),
    TCm::Procedure<Named<u"_Set_CommandStream", u"CommandSetCommandStreamProcedure">, &CommandSetStream,
                   Arg<u"pvStream", u"IUnknown", bxInterface>>(),
    TCm::Function<Named<u"Get_CommandStream", u"CommandGetCommandStreamFunction">, &Get<&Cm::CommandStream>>(),
    TCm::Property<WideValue<u"Dialect">, &Get<&Cm::Dialect>, &Set<&Cm::SetDialect>>(),
    TCm::Property<ValueAs<u"NamedParameters", u"WordBool", bxBoolean>, &Get<&Cm::NamedParameters>,
                  &Set<&Cm::SetNamedParameters>>(),
};

// ---- records and creators --------------------------------------------------------------------------------

UnicodeString RecordMove(TComPtr<AdoRecord> Self, UnicodeString Source, UnicodeString Destination,
                         UnicodeString UserName, UnicodeString Password, uint32_t Options, bool Async) {
  // Options is cast back to signed. The returned string is whatever MoveRecord gives back.
  return Self->MoveRecord(Source, Destination, UserName, Password, static_cast<int32_t>(Options), Async);
}
// Mirrors RecordMove, with CopyRecord's options enumeration.
UnicodeString RecordCopy(TComPtr<AdoRecord> Self, UnicodeString Source, UnicodeString Destination,
                         UnicodeString UserName, UnicodeString Password, uint32_t Options, bool Async) {
  return Self->CopyRecord(Source, Destination, UserName, Password, static_cast<int32_t>(Options), Async);
}
// Source and Async reach DeleteRecord unchanged.
void RecordDelete(TComPtr<AdoRecord> Self, UnicodeString Source, bool Async) { Self->DeleteRecord(Source, Async); }
// Mode, CreateOptions and Options are all cast back to signed. Source and ActiveConnection must
// pass the strict TOle read.
void RecordOpen(TComPtr<AdoRecord> Self, TOle Source, TOle ActiveConnection, uint32_t Mode, uint32_t CreateOptions,
                uint32_t Options, UnicodeString UserName, UnicodeString Password) {
  Self->Open(Source.V, ActiveConnection.V, static_cast<int32_t>(Mode), static_cast<int32_t>(CreateOptions),
             static_cast<int32_t>(Options), UserName, Password);
}

using TRc = TMembersOf<AdoRecord>;
constinit const TClassMember cAdoRecordMembers[] = {
    TRc::Function<u"MoveRecord", &RecordMove, Wide<u"Source">, Wide<u"Destination">, Wide<u"UserName">,
                  Wide<u"Password">, Enum<u"Options", u"MoveRecordOptionsEnum">, WordBool<u"Async">>(),
    TRc::Function<u"CopyRecord", &RecordCopy, Wide<u"Source">, Wide<u"Destination">, Wide<u"UserName">,
                  Wide<u"Password">, Enum<u"Options", u"CopyRecordOptionsEnum">, WordBool<u"Async">>(),
    TRc::Procedure<u"DeleteRecord", &RecordDelete, Wide<u"Source">, WordBool<u"Async">>(),
    TRc::Procedure<u"Open", &RecordOpen, Ole<u"Source">, Ole<u"ActiveConnection">, Enum<u"Mode", u"ConnectModeEnum">,
                   Enum<u"CreateOptions", u"RecordCreateOptionsEnum">, Enum<u"Options", u"RecordOpenOptionsEnum">,
                   Wide<u"UserName">, Wide<u"Password">>(),
    TRc::Procedure<u"Close", &Call<&AdoRecord::Close>>(),
    TRc::Procedure<u"Cancel", &Call<&AdoRecord::Cancel>>(),
    TRc::Property<u"State", &GetEnum<&AdoRecord::State>>(),
    TRc::Property<EnumValue<u"Mode", u"ConnectModeEnum">, &GetEnum<&AdoRecord::Mode>, &SetEnum<&AdoRecord::SetMode>>(),
    TRc::Property<u"ParentURL", &Get<&AdoRecord::ParentURL>>(),
    TRc::Property<u"Fields", &Get<&AdoRecord::GetFields>>(),
    TRc::Property<u"RecordType", &GetEnum<&AdoRecord::RecordType>>(),
};

// The creators make nothing but the class they are: a descendant class is refused by the receiver check.
template <class Co>
auto Create(TClassOf<Co>) {
  // The class argument only selects the overload. The object comes from Co::Create.
  return Co::Create();
}
template <class Co>
auto CreateRemote(TClassOf<Co>, UnicodeString MachineName) {
  // MachineName reaches CreateRemote unchanged.
  return Co::CreateRemote(MachineName);
}
// Token pasting names each table, for example cCoConnectionMembers, which is the name cAdoBlocks
// refers to.
#define VESK_ADO_CREATOR(Co)                                                        \
  constinit const TClassMember c##Co##Members[] = {                                 \
      TMembersOf<Co>::ClassFunction<u"Create", &Create<Co>>(),                      \
      TMembersOf<Co>::ClassFunction<u"CreateRemote", &CreateRemote<Co>, u"MachineName">(), \
  };
// These five tables each add two class functions, one for Create and one for CreateRemote.
VESK_ADO_CREATOR(CoConnection)
VESK_ADO_CREATOR(CoRecord)
VESK_ADO_CREATOR(CoCommand)
VESK_ADO_CREATOR(CoRecordset)
VESK_ADO_CREATOR(CoParameter)
#undef VESK_ADO_CREATOR

// ---- registration ----------------------------------------------------------------------------------------

constexpr TClassBlock cAdoBlocks[] = {
    Bindings::Bound<cAdoCollectionMembers>(TypeOf<AdoCollection>),
    Bindings::Bound<cAdoPropertyMembers>(TypeOf<AdoProperty>),
    Bindings::Bound<cAdoPropertiesMembers>(TypeOf<AdoProperties>),
    Bindings::Bound<cAdoObjMembers>(TypeOf<AdoObj>),
    Bindings::Bound<cAdoErrorMembers>(TypeOf<AdoError>),
    Bindings::Bound<cAdoErrorsMembers>(TypeOf<AdoErrors>),
    Bindings::Bound<cConnectionMembers>(TypeOf<Connection>),
    Bindings::Bound<cFieldMembers>(TypeOf<Field>),
    Bindings::Bound<cFieldsMembers>(TypeOf<Fields>),
    Bindings::Bound<cRecordsetMembers>(TypeOf<Recordset>),
    Bindings::Bound<cParameterMembers>(TypeOf<Parameter>),
    Bindings::Bound<cAdoDynaCollectionMembers>(TypeOf<AdoDynaCollection>),
    Bindings::Bound<cAdoParametersMembers>(TypeOf<AdoParameters>),
    Bindings::Bound<cCommandMembers>(TypeOf<Command>),
    Bindings::Bound<cAdoRecordMembers>(TypeOf<AdoRecord>),
    Bindings::Bound<cCoConnectionMembers>(TypeOf<CoConnection>),
    Bindings::Bound<cCoRecordMembers>(TypeOf<CoRecord>),
    Bindings::Bound<cCoCommandMembers>(TypeOf<CoCommand>),
    Bindings::Bound<cCoRecordsetMembers>(TypeOf<CoRecordset>),
    Bindings::Bound<cCoParameterMembers>(TypeOf<CoParameter>),
};
// Checks at compile time that the rows in all blocks add up to the size of the Names array. Each
// row must get exactly one name.
static_assert(PositionCount(cAdoBlocks) == cAdoRegistrationCount, "the member tables do not make the 159 names");

// Interface members go to the interface registrations; the creators' class functions to the class's.
void RegisterAdoMember(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, DT Owner,
                       const UnicodeString& Name, const TClassMember& M) {
  // Only rows that declare a result getter resolve a type. Procedures and rows typed by their C++
  // result get nullptr.
  const DT Result = M.Result ? M.Result(STR) : nullptr;
  switch (M.Kind) {
    // Procedures and functions call through *M.Getter, so these row kinds need a getter.
    // Properties pass Getter and Setter as pointers, with nullptr meaning that side is absent.
    case Bindings::mkProcedure: R.AddInterfaceProcedure(Name, Owner, *M.Getter); break;
    case Bindings::mkFunction: R.AddInterfaceFunction(Name, Owner, *M.Getter, Result); break;
    case Bindings::mkProperty: R.AddInterfaceProperty(Name, Owner, M.Getter, M.Setter, Result, M.IsDefault); break;
    // Any other kind, such as the creators' class functions, goes to the shared RegisterMember.
    default: Bindings::RegisterMember(R, STR, Owner, Name, M); break;
  }
}

}  // namespace
}  // namespace AdoWrappers

using namespace AdoWrappers;

// Info.RecNames is left pointing at the static array, which lives for the rest of the program.
void InitAdoRegNames(TRegInfo& Info) {
  // Filled once from the tables: the names are literals, so this allocates nothing.
  static UnicodeString Names[cAdoRegistrationCount];
  // A function-local static is initialized once even when several threads call at the same moment.
  // The comma expression runs the fill and then stores true.
  static const bool Filled = (Bindings::FillBlockNames(cAdoBlocks, Names, cAdoUnitName), true);
  (void)Filled;
  Info.RecNames = Names;
}

// Reads names in the same block and row order that InitAdoRegNames wrote them, so the n-th row
// gets the n-th name.
void RegisterAdoWrappers(TIdentifierRegister& R, TStructuredTypeIdentifierRegistration& STR, const TRegInfo& Info) {
  // Runs before the loop, so it comes before any owner type is resolved.
  RegisterAdoClasses();
  TRegNameReader Names(Info, cAdoUnitName);
  for (const TClassBlock& B : cAdoBlocks) {
    // Each block's owner type is resolved once and shared by every member row in that block.
    const DT Owner = B.Owner(STR);
    for (const TClassMember& M : B.Members()) RegisterAdoMember(R, STR, Owner, Names.Next(), M);
  }
  // Closes the reader after every row has taken its name.
  Names.Done();
}

}  // namespace Vesk
