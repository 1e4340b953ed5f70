#include "IdentReg/uclsStructuredTypes.h"

#include "IdentReg/uclsIdentifierRegister.h"

namespace Vesk {

namespace {
// The simple standard types in registration order, with the value type each stands for. TObject, TClass
// and IInterface come after "Variant", the quantities after "Decimal".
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
constexpr TSimpleRow LastSimple[] = {
    {u"string", bxUnicodeString}, {u"Cardinal", bxUInt32}, {u"TDateTime", bxExtended}, {u"Byte", bxInt32},
    {u"Word", bxInt32},           {u"DWord", bxUInt32},    {u"NativeInt", bxInt64},   {u"NativeUInt", bxUInt64},
    {u"TFlags", bxUInt64},        {u"THandle", bxUInt64},  {u"Integer", bxInt32},     {u"ViString", bxAnsiString},
    {u"Double", bxExtended},      {u"Single", bxExtended},
};
}  // namespace

void TStructuredTypeIdentifierRegistration::Bind(TIdentifierRegister* IdentifierRegister) {
  FIdentifierRegister = IdentifierRegister;
  RegisterStandardTypes();
}

DT TStructuredTypeIdentifierRegistration::GetStandardType(const UnicodeString& Name) const noexcept {
  for (const TStandard& S : FStandardTypes)
    if (SameText(Name.view(), std::u16string_view(S.Name))) return S.Type;
  return nullptr;
}

void TStructuredTypeIdentifierRegistration::RegisterStandardTypes() {
  TIdentifierRegister& R = *FIdentifierRegister;
  FStandardTypes.clear();
  const auto Simple = [&](const TSimpleRow& Row) {
    DT T = &R.GetSimpleType(Row.VType, UnicodeString(Row.Name))->RecBase;
    FStandardTypes.push_back({Row.Name, T});
    return T;
  };
  for (const TSimpleRow& Row : FirstSimple) FBaseTypeTypes[Row.VType] = Simple(Row);
  PObjectTypeRecord TObj = R.GetClassQualifier(TObject::StaticClass(), u"TObject");
  FTObject = &TObj->RecBase;
  FStandardTypes.push_back({u"TObject", FTObject});
  DT TCls = &R.GetClassOfObjectQualifier(TObject::StaticClass(), u"TClass", TObj)->RecBase;
  FStandardTypes.push_back({u"TClass", TCls});
  FIInterface = &R.GetInterfaceQualifier(u"IInterface", IInterface::IID, nullptr)->RecBase;
  FStandardTypes.push_back({u"IInterface", FIInterface});
  for (const TSimpleRow& Row : MiddleSimple) FBaseTypeTypes[Row.VType] = Simple(Row);
  DT Q = &R.GetQuantity(u"Quantity", nullptr, tQuantity)->RecBase;
  DT DQ = &R.GetQuantity(u"DecimalQuantity", nullptr, tDecimalQuantity)->RecBase;
  FStandardTypes.push_back({u"Quantity", Q});
  FStandardTypes.push_back({u"DecimalQuantity", DQ});
  FBaseTypeTypes[bxObject] = FTObject;
  FBaseTypeTypes[bxClass] = TCls;
  FBaseTypeTypes[bxInterface] = FIInterface;
  FBaseTypeTypes[bxQuantity] = Q;
  FBaseTypeTypes[bxDecimalQuantity] = DQ;
  for (const TSimpleRow& Row : LastSimple) Simple(Row);
}

}  // namespace Vesk
