// Constants of every value kind, units and quantities in expressions, pointer types, enumerations of
// the system's own, inherited lookups and the shared counts of types and their default properties.
#include <gtest/gtest.h>

#include "IdentRegTestSupport.h"
#include "Platform/Core/SysUtils.h"

using namespace Vesk;
using namespace Vesk::IdentReg;
using namespace Vesk::IdentRegTest;

namespace {

// Tests for the identifier register. Constants of each value kind land in their typed records and
// evaluate back. Units are registered with prefixes and resolved in expressions, also from child
// and importing registers, and their unit strings survive the global clean-up while something
// holds them. Pointer types reach record properties, enumeration type information gives constants
// and bounds, and type names evaluate as classes. The tests also cover inherited lookups through a
// Self local and the reference count a type shares with its own default property. Each test builds
// its own TRootRegister, but units go through the global UnitRegister, so unit string counts are
// measured against a baseline.
struct TTestPoint {
  int32_t X;
};
// Three enumerators numbered 0 to 2; the enumeration test relies on tcBlue being 2 and High minus
// Low being 2 minus 0.
enum TTestColour : uint8_t { tcRed, tcGreen, tcBlue };

}  // namespace

// Type information for the record and the enumeration; the enumerator names given here are the
// constant names the register exposes under TTestColour.
VESK_RECORD_TYPEINFO(TTestPoint)
VESK_ENUM_TYPEINFO(TTestColour, u"tcRed", u"tcGreen", u"tcBlue")

namespace {

// X of the point its instance points to.
class TPointXFunction : public TTypedFunctionValueProvider<bxInt32> {
  VESK_CLASS(TPointXFunction, TTypedParameterAbstractFunction)
  using TTypedFunctionValueProvider::TTypedFunctionValueProvider;
  using TTypedFunctionValueProvider::GetValue;
  // Reads the typed pointer from the only parameter and passes any result other than sOk straight
  // back. A pointer whose type information is not TTestPoint, or a null pointer, is refused with
  // eprConvertError before the cast, so only a real TTestPoint is dereferenced. For the point {17}
  // it delivers 17.
  TProviderResult GetValue(int32_t& Value) override {
    TTypedPointer P;
    const TProviderResult R = FParameters[0]->GetValue(P);
    if (R != sOk) return R;
    if (P.TypeInfo != Vesk::TypeInfo<TTestPoint>() || !P.Pointer) return eprConvertError;
    Value = static_cast<TTestPoint*>(P.Pointer)->X;
    return sOk;
  }
};
// One input parameter of kind bxPointer; the function class then gives the name, this parameter
// table, a count of 1 that matches it, a result of kind bxInt32 and the factory.
constinit const TParameterInfo cPointParam[] = {{u"P"_us, bxPointer, u"Pointer"_us, pikInput}};
constinit const TFunctionClass cPointX{u"TPointXFunction"_us, cPointParam, 1, true, bxInt32,
                                       &MakeFunction<TPointXFunction>};

// The length of the name of the class it is called on.
class TNameLengthFunction : public TTypedFunctionValueProvider<bxInt32> {
  VESK_CLASS(TNameLengthFunction, TTypedParameterAbstractFunction)
  using TTypedFunctionValueProvider::TTypedFunctionValueProvider;
  using TTypedFunctionValueProvider::GetValue;
  // Reads the class from the only parameter and returns the length of its ClassName; for
  // TUnitTestObject this is 15, the count of characters in that name.
  TProviderResult GetValue(int32_t& Value) override {
    TClass C = nullptr;
    const TProviderResult R = FParameters[0]->GetValue(C);
    if (R != sOk) return R;
    Value = C->ClassName().Length();
    return sOk;
  }
};
constinit const TParameterInfo cClassParam[] = {{u"C"_us, bxClass, u"TClass"_us, pikInput}};
constinit const TFunctionClass cNameLength{u"TNameLengthFunction"_us, cClassParam, 1, true, bxInt32,
                                           &MakeFunction<TNameLengthFunction>};
// Same parameters, result and factory as cNameLength, but a distinct object, so tests can tell by
// address which of the two a lookup chose; it serves as the virtual twin and as a property getter.
constinit const TFunctionClass cGetter1{u"TGetter1"_us, cClassParam, 1, true, bxInt32,
                                        &MakeFunction<TNameLengthFunction>};

// Minimal class whose StaticClass is used as a class constant, as a class qualifier and as the
// class of objects held by locals.
class TUnitTestObject : public TObject {
  VESK_CLASS(TUnitTestObject, TObject)
};

// A parse failure is recorded as a test failure rather than an abort, and the decimal is returned
// anyway.
TDecimal Dec(const char16_t* Text) {
  TDecimal D;
  EXPECT_TRUE(D.FromString(Text));
  return D;
}

// Builds the unit string of a product of units raised to exponents through the global unit
// register; for example {{metre, 1}, {second, -2}} is an acceleration.
PUnitString Product(std::initializer_list<TUnitCombiElement> Elements) {
  return UnitRegister().GetUnitString(Elements.begin(), static_cast<uint32_t>(Elements.size()));
}

}  // namespace

// ---- constants -------------------------------------------------------------------------------------------

TEST(IdentifierRegisterConstantKinds, EveryKindLandsInItsPoolAndDeliversItsValue) {
  // The root register brings the system's own entries, such as the quantity type named Quantity
  // that a later test looks up.
  TRootRegister Root;
  TIdentifierRegister& R = Root.R;
  PUnitRecord M = R.AddUnit(u"Metre"_us, u"m"_us, {Kilo, Milli}, nullptr, false, Kilo);
  const TGUID G = TGUID::FromLiteral("{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // Each case pairs the record returned by AddConstant with the kind it must carry and the record
  // type that kind maps to; the overload is chosen by the type of the value passed.
  struct {
    PRegistrationBaseRecord Registration;
    TIdentifierRegKind Kind;
    TRegistrationRecordType RecordType;
  } const Cases[] = {
      {R.AddConstant(u"D"_us, Dec(u"1.25")), cDecimalConst, rcrtDecimalConst},
      {R.AddConstant(u"Q"_us, TQuantity(2.5, 0.5, M->RecUnit->RecUnitString)), cQuantityConst, rcrtQuantityConst},
      {R.AddConstant(u"DQ"_us, TDecimalQuantity{Dec(u"7.5"), {}, M->RecUnit->RecUnitString}), cDecimalQuantityConst,
       rcrtDecimalQuantityConst},
      {R.AddConstant(u"G"_us, G), cGUIDConst, rctGUIDConst},
      {R.AddConstant(u"A"_us, AnsiString("abc")), cAnsiStringConst, rctAnsiString},
      {R.AddConstant(u"C"_us, TUnitTestObject::StaticClass()), cClassOfObjectConst, rctqClassOfObject},
  };
  // Both the kind on the record and the kind-to-record-type mapping are checked, so a constant
  // stored in the wrong pool shows up even when its kind looks right.
  for (const auto& C : Cases) {
    EXPECT_EQ(C.Registration->RecRegistrationType, C.Kind);
    EXPECT_EQ(RecordTypeOfKind(C.Kind), C.RecordType);
  }
  EXPECT_TRUE(Evaluate<TDecimal>(R, u"D"_us, bxDecimal) == Dec(u"1.25"));
  const TQuantity Q = Evaluate<TQuantity>(R, u"Q"_us, bxQuantity);
  EXPECT_EQ(Q.RecValue, 2.5);
  EXPECT_EQ(Q.RecUncertainty, 0.5);
  EXPECT_EQ(Q.RecUnit, M->RecUnit->RecUnitString);
  const TDecimalQuantity DQ = Evaluate<TDecimalQuantity>(R, u"DQ"_us, bxDecimalQuantity);
  EXPECT_TRUE(DQ.RecValue == Dec(u"7.5"));
  // The GUID constant is read back as a box, and its VType and VGUID are compared.
  TBoxedValue Boxed = Evaluate<TBoxedValue>(R, u"G"_us, bxGUID);
  EXPECT_EQ(Boxed.VType, bxGUID);
  EXPECT_TRUE(Boxed.VGUID == G);
  EXPECT_EQ(Evaluate<AnsiString>(R, u"A"_us, bxAnsiString), AnsiString("abc"));
  EXPECT_EQ(Evaluate<TClass>(R, u"C"_us, bxClass), TUnitTestObject::StaticClass());
  // A constant in an expression: the quantity doubles with its unit.
  EXPECT_EQ(Evaluate<TQuantity>(R, u"Q * 2"_us, bxQuantity).RecValue, 5.0);
  // Names are compared without regard to case, so "g" collides with the GUID constant "G"; the
  // message names both the kind being added and the kind already there.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { R.AddConstant(u"g"_us, AnsiString("x")); }),
            "\"g\" could not be registered as a string constant, a guid constant with this name already exists");
}

TEST(IdentifierRegisterConstantKinds, BoxedAndProvidedValuesGoToTheirTypedRecords) {
  TRootRegister Root;
  TIdentifierRegister& R = Root.R;
  TBoxedValue V;
  V.SetAnsiString(AnsiString("text"));
  // A box holding an AnsiString does not stay boxed; it becomes a typed string constant.
  EXPECT_EQ(R.AddConstant(u"S8"_us, V, nullptr)->RecRegistrationType, cAnsiStringConst);
  // The box is cleared before it is reused with another type.
  ClearBoxedValue(V);
  V.VType = bxGUID;
  V.VGUID = TGUID::FromLiteral("{00000000-0000-0000-0000-000000000001}");
  EXPECT_EQ(R.AddConstant(u"Id"_us, V, nullptr)->RecRegistrationType, cGUIDConst);
  // Decimals stay boxed when they come as a box.
  V.VType = bxDecimal;
  V.VDecimal = Dec(u"3.5");
  EXPECT_EQ(R.AddConstant(u"Boxed"_us, V, nullptr)->RecRegistrationType, cBoxedValueConst);

  // From a constant expression: the typed record; a quantity is held in the unit asked for.
  PUnitRecord M = R.AddUnit(u"Metre"_us, u"m"_us, {Kilo}, nullptr, false, Kilo);
  // Inch is given Metre's unit string as its fourth argument; the constant below is then held in
  // Inch's unit string.
  PUnitRecord Inch = R.AddUnit(u"Inch"_us, u"in"_us, {}, M->RecUnit->RecUnitString, false, Kilo);
  TComPtr<ICodeElementServices> Length = R.GetEvaluatedCode(u"1.5\u2320km\u2321"_us, grExpression, esGetValue);
  // The provider's 1.5 km is stored as 1500, which is 1.5 × 10^3, under the unit string asked for.
  PRegistrationBaseRecord L = R.AddConstantByProvider(u"L"_us, Length->GetValueProvider(false, bxQuantity).Get(),
                                                      bxQuantity, Inch->RecUnit->RecUnitString, nullptr);
  ASSERT_EQ(L->RecRegistrationType, cQuantityConst);
  EXPECT_EQ(As<TQuantityConstRecord>(L)->RecValue.RecUnit, Inch->RecUnit->RecUnitString);
  EXPECT_EQ(As<TQuantityConstRecord>(L)->RecValue.RecValue, 1500.0);
  // Second is unrelated to the metre the expression delivers, so asking for it fails with
  // EUnitMismatch naming the expected unit and the one delivered.
  PUnitRecord Second = R.AddUnit(u"Second"_us, u"s"_us, {}, nullptr, false, Kilo);
  EXPECT_EQ(RaisedMessage<EUnitMismatch>([&] {
              R.AddConstantByProvider(u"T"_us, Length->GetValueProvider(false, bxQuantity).Get(), bxQuantity,
                                      Second->RecUnit->RecUnitString, nullptr);
            }),
            "Unit \"s\" was expected instead of unit \"m\"");
  // A quoted Unicode character is delivered as a Unicode string and becomes its typed constant.
  TComPtr<ICodeElementServices> Text = R.GetEvaluatedCode(u"'\u20AC'"_us, grExpression, esGetValue);
  EXPECT_EQ(R.AddConstantByProvider(u"Euro"_us, Text->GetValueProvider(false, bxUnicodeString).Get(), bxUnicodeString,
                                    nullptr, nullptr)
                ->RecRegistrationType,
            cUnicodeStringConst);
  // A value the expression does not deliver is refused with the provider's result.
  TResultCache Empty{};
  PResultCache Slot = &Empty;
  // A local is registered with the address of a slot that points to its result cache; the register
  // reads through the slot, so slot and cache must outlive every evaluation of the local.
  R.AddLocal(u"Unset"_us, &Slot, Root.STR->GetBaseTypeType(bxInt32), {sOk});
  TComPtr<ICodeElementServices> Unset = R.GetEvaluatedCode(u"Unset"_us, grExpression, esGetValue);
  EXPECT_EQ(RaisedMessage<EInvalidConstantExpression>([&] {
              R.AddConstantByProvider(u"U"_us, Unset->GetValueProvider(false, bxInt32).Get(), bxInt32, nullptr, nullptr);
            }),
            "Invalid constant expression value: no value");
}

// ---- units -----------------------------------------------------------------------------------------------

TEST(IdentifierRegisterUnits, UnitSymbolsAreFoundInTextAlsoFromChildRegisters) {
  TRootRegister Root;
  PUnitRecord M = Root.R.AddUnit(u"Metre"_us, u"m"_us, {Kilo, Milli}, nullptr, false, Kilo);
  // The test takes no reference of its own, so the count of 1 belongs to the registration alone.
  EXPECT_EQ(M->RecUnit->RecRefCount, 1u);  // the registration holds the unit
  // Unit lookup ignores case, so "metre" finds Metre.
  EXPECT_EQ(Root.R.GetUnit(u"metre"_us), M->RecUnit);
  EXPECT_EQ(RaisedMessage<EIdentifierNotFound>([&] { Root.R.GetUnit(u"Inch"_us); }),
            "Requested was an unit type named \"Inch\", but it could not be found");
  // A name that exists under another kind is reported with the kind actually found rather than as
  // missing.
  EXPECT_EQ(RaisedMessage<EIdentifierNotFound>([&] { Root.R.GetUnit(u"Quantity"_us); }),
            "Requested was an unit type named \"Quantity\", but a quantity type with this name was found");
  const std::u16string_view Km = u"km";
  int16_t Prefix = 0;
  // The symbol is given by its first and its last character, both inclusive: "km" spans index 0 to
  // 1 and resolves to metre with prefix exponent 3, while the span of "k" alone matches nothing.
  EXPECT_EQ(Root.R.FindUnitSymbol(Km.data(), Km.data() + 1, Prefix), M->RecUnit);
  EXPECT_EQ(Prefix, 3);
  EXPECT_EQ(Root.R.FindUnitSymbol(Km.data(), Km.data(), Prefix), nullptr);  // "k" alone
  {
    // A child of the root that also lists the root as an external register named System, so the
    // root's units are known in its expressions.
    TIdentifierRegister Program(&Root.R, {});
    Program.AddExternalRegister(&Root.R, u"System"_us);
    // 1.5 km × 2 is 3 km, which is held as 3000 in metre's unit string.
    const TQuantity Q = Evaluate<TQuantity>(Program, u"1.5\u2320km\u2321 * 2"_us, bxQuantity);
    EXPECT_EQ(Q.RecValue, 3000.0);
    EXPECT_EQ(Q.RecUnit, M->RecUnit->RecUnitString);
    int32_t Exponent = 0;
    // "mm" decodes to metre with the milli prefix, returned as exponent -3.
    EXPECT_EQ(Program.DecodeUnitDisplayString(u"mm"_us, Exponent).RecValue, M->RecUnit->RecUnitString);
    EXPECT_EQ(Exponent, -3);
    // A unit declared in the program is found there only.
    Program.AddUnit(u"Second"_us, u"s"_us, {Milli}, nullptr, false, Kilo);
    EXPECT_EQ(Evaluate<TQuantity>(Program, u"2\u2320s\u2321"_us, bxQuantity).RecValue, 2.0);
    // The root register does not see units of its children, so parsing the same text there fails.
    EXPECT_THROW(Root.R.GetEvaluatedCode(u"2\u2320s\u2321"_us, grExpression, esGetValue), ECodeParsing);
  }
  // A symbol that collides is refused; the registration made before the check stays.
  EXPECT_EQ(RaisedMessage<Exception>([&] { Root.R.AddUnit(u"Mile"_us, u"m"_us, {}, nullptr, false, Kilo); }),
            "Conflicting unit symbol or prefix");
  PRegistrationBaseRecord Mile = nullptr;
  EXPECT_TRUE(Root.R.FindQualifiedDeep(u"Mile"_us, nullptr, Mile));
  // "METRE" matches Metre when case is ignored; its new symbol "mt" does not prevent the duplicate
  // error.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { Root.R.AddUnit(u"METRE"_us, u"mt"_us, {}, nullptr, false, Kilo); }),
            "\"METRE\" could not be registered as an unit type, an unit type with this name already exists");
}

TEST(IdentifierRegisterUnits, AnImportedUnitEntersTheSymbolsOfTheImportingRegister) {
  TRootRegister Root;
  TIdentifierRegister Library(&Root.R, {});
  TIdentifierRegister Program(&Root.R, {});
  PUnitRecord Volt = Library.AddUnit(u"Volt"_us, u"V"_us, {Milli}, nullptr, false, Kilo);
  // The program's parent is the root, not the library, so "mV" is unknown until the unit is
  // imported.
  EXPECT_THROW(Program.GetEvaluatedCode(u"5\u2320mV\u2321"_us, grExpression, esGetValue), ECodeParsing);
  Program.Import(&Volt->RecBase);
  EXPECT_EQ(Evaluate<TQuantity>(Program, u"5\u2320mV\u2321"_us, bxQuantity).RecValue, 0.005);
  // One reference comes from the library's registration and one from the program's import.
  EXPECT_EQ(Volt->RecBase._RefCount, 2);  // both links
}

TEST(IdentifierRegisterUnits, TheUnitsOfConstantsAndQuantityTypesSurviveTheCleanUp) {
  // Unreferenced unit strings left by earlier tests are dropped first, so the baseline counts only
  // strings that are still held.
  UnitRegister().CleanUp();
  const uint32_t Baseline = UnitRegister().UnitStringCount();
  {
    TRootRegister Root;
    PUnitRecord M = Root.R.AddUnit(u"Metre"_us, u"m"_us, {}, nullptr, false, Kilo);
    PUnitRecord S = Root.R.AddUnit(u"Second"_us, u"s"_us, {}, nullptr, false, Kilo);
    PUnitString Acceleration = Product({{M->RecUnit, 1}, {S->RecUnit, -2}});
    PUnitString Area = Product({{M->RecUnit, 2}});
    PUnitString Speed = Product({{M->RecUnit, 1}, {S->RecUnit, -1}});
    PUnitString Volume = Product({{M->RecUnit, 3}});
    Root.R.AddConstant(u"g"_us, TQuantity(9.81, 0, Acceleration));
    Root.R.AddQuantity(u"Velocity"_us, Speed);
    TBoxedValue V;
    V.VType = bxUnitString;
    V.VUnitString.RecValue = Volume;
    Root.R.AddConstant(u"Litre"_us, V, nullptr);
    // Six new unit strings follow from the two units and the four products.
    ASSERT_EQ(UnitRegister().UnitStringCount(), Baseline + 6);
    UnitRegister().CleanUp();
    // Area alone is held by nothing.
    EXPECT_EQ(UnitRegister().UnitStringCount(), Baseline + 5);
    // The held acceleration still renders as metre times second to the power -2.
    EXPECT_EQ(UnitRegister().UnitStringToStr(Evaluate<TQuantity>(Root.R, u"g"_us, bxQuantity).RecUnit),
              u"m\u00B7s\u207B\u00B2"_us);
    (void)Area;
  }
  // With the register gone nothing holds them.
  UnitRegister().CleanUp();
  // Destroying the root releases every holder, so the count returns exactly to the baseline.
  EXPECT_EQ(UnitRegister().UnitStringCount(), Baseline);
}

// ---- pointer types ---------------------------------------------------------------------------------------

TEST(IdentifierRegisterPointerTypes, PropertiesOfThePointedRecordAreReachedThroughAPointerValue) {
  TRootRegister Root;
  TIdentifierRegister& R = Root.R;
  // Asking again for the same type information returns the existing record even when the name
  // differs in case; the same name for other type information is refused with
  // EIdentifierNotUnique.
  PPointerTypeRecord P = R.GetPointerType(TypeInfo<TTestPoint>(), u"PTestPoint"_us);
  EXPECT_EQ(R.GetPointerType(TypeInfo<TTestPoint>(), u"ptestpoint"_us), P);
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { R.GetPointerType(TypeInfo<TTestColour>(), u"PTestPoint"_us); }),
            "\"PTestPoint\" could not be registered as a pointer type different a pointer type already exists");
  // The last argument, true, makes X the default property of the pointer type, as the next checks
  // show.
  PPropertyRecord X = R.AddPointerTypeTargetProperty(u"X"_us, &P->RecBase, &cPointX, nullptr, nullptr, true);
  EXPECT_EQ(X->RecPropertyType, ptPointerProperty);
  EXPECT_EQ(R.GetVType(&P->RecBase), bxPointer);
  // The default property stays with the pointer type, but only the inheriting types offer one.
  EXPECT_EQ(P->_RecDefaultProperty, X);
  EXPECT_EQ(R.GetDefaultProperty(P), nullptr);

  // The local's cache holds a typed pointer to this point with TTestPoint's type information,
  // which TPointXFunction checks before reading X; the point must outlive the evaluation.
  TTestPoint Point{17};
  TResultCache Cache{};
  Cache.RecValue.VType = bxPointer;
  Cache.RecValue.VPointer = {&Point, TypeInfo<TTestPoint>()};
  Cache.RecValueStatus = sOk;
  PResultCache Slot = &Cache;
  PLocalRecord L = R.AddLocal(u"Pt"_us, &Slot, &P->RecBase, {sOk});
  EXPECT_TRUE(R.GetIdentifierServices(L, ipkNone).Contains(isPointerInstance));
  // Pt.X delivers the point's 17, plus 1 is 18.
  EXPECT_EQ(Evaluate<int32_t>(R, u"Pt.X + 1"_us, bxInt32), 18);
}

// ---- enumerations of the system's own --------------------------------------------------------------------

TEST(IdentifierRegisterEnumerations, AnEnumerationTypeInformationGivesItsValuesAndBounds) {
  TRootRegister Root;
  // The qualifier carries the enumeration's name from its type information, and its values are of
  // kind bxInt32.
  PQualifierRecord T = Root.R.AddEnumerationConstants(TypeInfo<TTestColour>(), true);
  EXPECT_EQ(T->RecVType, bxInt32);
  EXPECT_EQ(T->RecBase.RecIdentifier, u"TTestColour"_us);
  EXPECT_EQ(Evaluate<int32_t>(Root.R, u"TTestColour.tcBlue"_us, bxInt32), 2);
  // High and Low are the bounds of the enumerators, 2 and 0.
  EXPECT_EQ(Evaluate<int32_t>(Root.R, u"TTestColour.High - TTestColour.Low"_us, bxInt32), 2);
  // Registering the same type information again is refused whatever the flag passed.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { Root.R.AddEnumerationConstants(TypeInfo<TTestColour>(), false); }),
            "\"TTestColour\" could not be registered as an enumeration type, an enumeration type with this name already "
            "exists");
}

// ---- types used as values --------------------------------------------------------------------------------

TEST(IdentifierRegisterTypes, ATypeNameUsedAsAValueIsItsClassAndReachesClassMembers) {
  TRootRegister Root;
  TIdentifierRegister& R = Root.R;
  // Registers an object type for the class, to which a class function is then attached.
  PObjectTypeRecord T = R.GetClassQualifier(TUnitTestObject::StaticClass());
  R.AddClassFunction(u"NameLength"_us, &T->RecBase, cNameLength);
  EXPECT_EQ(Evaluate<TClass>(R, u"TUnitTestObject"_us, bxClass), TUnitTestObject::StaticClass());
  // Calling NameLength on the class gives 15, the length of "TUnitTestObject".
  EXPECT_EQ(Evaluate<int32_t>(R, u"TUnitTestObject.NameLength"_us, bxInt32), 15);
  // As a qualifier the type offers a class instance, but on its own it offers no value provider.
  EXPECT_TRUE(R.GetIdentifierServices(T, ipkNormal).Contains(isClassInstance));
  EXPECT_FALSE(R.GetIdentifierServices(T, ipkNone).Contains(isGetValueProvider));
}

// ---- inherited lookups -----------------------------------------------------------------------------------

TEST(IdentifierRegisterInherited, OnlyAMethodOfADerivedDataClassHasAnInheritedInstance) {
  TRootRegister Root;
  PObjectTypeRecord T = Root.R.GetClassQualifier(TUnitTestObject::StaticClass());
  TIdentifierInfoHandle Self = nullptr, Info = nullptr;
  bool Consumes = true;
  // With no Self registration there is no instance to inherit from.
  EXPECT_EQ(Root.R.FindInheritedIdentifierInfo(u"Name"_us, 0, ipkNone, Self, Info, Consumes), ireNoInheritedInstance);
  // Self found in an external register, but an object type is not a data class.
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  // Self is a local typed by the plain object type, set as the root's self registration and
  // reached by Scope through an external register.
  PLocalRecord SelfLocal = Root.R.AddLocal(u"Self"_us, &Slot, &T->RecBase, {sOk});
  Root.R.SetSelfRegistration(&SelfLocal->RecBase);
  TIdentifierRegister Scope(&Root.R, {});
  Scope.AddExternalRegister(&Root.R, {});
  EXPECT_EQ(Scope.FindInheritedIdentifierInfo(u"ClassName"_us, 0, ipkNone, Self, Info, Consumes), ireNoInheritedInstance);
  // The self registration points at a local of this register and is cleared before the test ends.
  Root.R.SetSelfRegistration(nullptr);
}

// A data object type as the data classes lay it out: what inherited lookups read of it is its parent.
TEST(IdentifierRegisterInherited, AnInheritedCallResolvesToTheNonVirtualTwinInTheParentType) {
  TRootRegister Root;
  TIdentifierRegister& R = Root.R;
  PObjectTypeRecord Parent = R.GetClassQualifier(TUnitTestObject::StaticClass());
  // Registers a virtual twin (cGetter1) and a non-virtual twin (cNameLength) under one name in the
  // parent type.
  R.GenericAddDualProcedure(&Parent->RecBase, u"NameLength"_us, ptVirtualObjectFunction, ptObjectFunction, cGetter1,
                            cNameLength, nullptr, nullptr, nullptr, nullptr, nullptr);
  // A data object type record built by hand: its shared count points at its own counter, set to 1
  // for the test's own reference, and its parent is the registered object type.
  TInheritingTypeRecord Derived{};
  Derived.RecBase.RecRefCount = &Derived.RecBase._RefCount;
  Derived.RecBase._RefCount = 1;  // held by the test itself
  Derived.RecBase.RecIdentifier = u"TDerived"_us;
  Derived.RecBase.RecRegistrationType = cDataObjectTypeConst;
  Derived.RecParent = reinterpret_cast<TInheritingTypeRecord*>(Parent);
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  TIdentifierRegister Method(&R, {});
  Method.AddExternalRegister(&R, {});
  PLocalRecord Self = Method.AddLocal(u"Self"_us, &Slot, &Derived.RecBase, {sOk});
  Method.SetSelfRegistration(&Self->RecBase);
  TIdentifierRegister Block(&R, {});  // a scope inside the method finds self through its owner
  Block.AddExternalRegister(&Method, {});
  TIdentifierInfoHandle SelfInfo = nullptr, Info = nullptr;
  bool Consumes = true;
  // Lookup ignores case and, through Block and Method, reaches Self; it resolves to the parent's
  // non-virtual twin, ptObjectFunction with cNameLength, and reports that the name consumes no
  // further qualifier.
  ASSERT_EQ(Block.FindInheritedIdentifierInfo(u"namelength"_us, 0, ipkNormal, SelfInfo, Info, Consumes),
            irsIdentifierFoundQualified);
  EXPECT_EQ(SelfInfo, static_cast<TIdentifierInfoHandle>(Self));
  EXPECT_FALSE(Consumes);
  EXPECT_EQ(static_cast<TProcedureRecord*>(Info)->RecProcedureType, ptObjectFunction);
  EXPECT_EQ(static_cast<TProcedureRecord*>(Info)->RecClass, &cNameLength);
  // A name the parent lacks is reported as not found, unlike the missing instance below.
  EXPECT_EQ(Block.FindInheritedIdentifierInfo(u"Missing"_us, 0, ipkNormal, SelfInfo, Info, Consumes),
            ireIdentifierNotFound);
  // Without a parent there is nothing to inherit from.
  Derived.RecParent = nullptr;
  EXPECT_EQ(Block.FindInheritedIdentifierInfo(u"NameLength"_us, 0, ipkNormal, SelfInfo, Info, Consumes),
            ireNoInheritedInstance);
  Method.SetSelfRegistration(nullptr);
}

TEST(IdentifierRegisterConstantKinds, ALocalTypedByAClassConstantHoldsObjectsOfThatClass) {
  TRootRegister Root;
  // A class constant is used as the type of the local below.
  PRegistrationBaseRecord Cls = Root.R.AddConstant(u"TUnitTestObject"_us, TUnitTestObject::StaticClass());
  auto Object = New<TUnitTestObject>();
  TResultCache Cache{};
  Cache.RecValue.VType = bxObject;
  Cache.RecValue.VObject = Object.get();
  Cache.RecValueStatus = sOk;
  PResultCache Slot = &Cache;
  Root.R.AddLocal(u"O"_us, &Slot, Cls, {sOk});
  // An object of exactly that class is delivered as is.
  EXPECT_EQ(Evaluate<TObject*>(Root.R, u"O"_us, bxObject), Object.get());
  auto Stranger = New<TObject>();
  // A plain TObject in the same cache is not of the constant's class, so the provider reports
  // eprConvertError instead of delivering it.
  Cache.RecValue.VObject = Stranger.get();
  TObject* Got = nullptr;
  EXPECT_EQ(Root.R.GetEvaluatedCode(u"O"_us, grExpression, esGetValue)->GetValueProvider(false, bxObject)->GetValue(Got),
            eprConvertError);
}

// ---- shared counts ---------------------------------------------------------------------------------------

TEST(RegistrationRecords, ATypeAndItsOwnDefaultPropertyShareOneCountAndLeaveTogether) {
  TRootRegister Root;
  TIdentifierRegister& R = Root.R;
  PObjectTypeRecord T = R.GetClassQualifier(TUnitTestObject::StaticClass());
  // The type's count before the property is added, covering its link and any links from child
  // classes.
  const int32_t TypeCount = T->RecBase._RefCount;
  // The final true makes Items the type's own default property, which moves type and property onto
  // one shared count.
  PPropertyRecord Items = R.AddObjectProperty(u"Items"_us, &T->RecBase, &cGetter1, nullptr, nullptr, true);
  // Outside references: the type's own (link, child class links ...) and the property's link.
  ASSERT_NE(T->RecBase.RecRefCount, &T->RecBase._RefCount);
  EXPECT_EQ(T->RecBase.RecRefCount, Items->RecBase.RecRefCount);
  // The shared count is the type's former count plus the property's link.
  EXPECT_EQ(*T->RecBase.RecRefCount, TypeCount + 1);
  EXPECT_EQ(R.GetDefaultProperty(T), static_cast<TIdentifierInfoHandle>(Items));
  // A type takes only one default property; the second is refused.
  EXPECT_EQ(RaisedMessage<IdentReg::EInvalidOperation>(
                [&] { R.AddObjectProperty(u"Other"_us, &T->RecBase, &cGetter1, nullptr, nullptr, true); }),
            "A default property for a object type named \"TUnitTestObject\" was already supplied");

  // A default property registered under another type is an ordinary counted reference.
  TIdentifierRegister Child(&R, {});
  // A second object type registered in a child register under its own name.
  PObjectTypeRecord Other = Child.GetClassQualifier(TObject::StaticClass(), u"TOther"_us);
  const int32_t Before = *Items->RecBase.RecRefCount;
  // A standalone pool of shared reference records, used here only to join and to refuse joins.
  TQualifierDefaultPropertySharedRefRecordAllocater Pool(65536, alNativeSize, plGlobal);
  Pool.SetQualifierField(&Other->RecBase, reinterpret_cast<PRegistrationBaseRecord*>(&Other->_RecDefaultProperty),
                         &Items->RecBase);
  // Items lives under another type, so joining adds an ordinary reference to its count, leaves
  // Other on its own counter and takes no record from the pool.
  EXPECT_EQ(*Items->RecBase.RecRefCount, Before + 1);
  EXPECT_EQ(Other->RecBase.RecRefCount, &Other->RecBase._RefCount);
  EXPECT_EQ(Pool.UsedRecords(), 0u);
  // A second join is refused and changes nothing.
  PRegistrationBaseRecord* Field = reinterpret_cast<PRegistrationBaseRecord*>(&T->_RecDefaultProperty);
  // T's field already holds a joined default property, so setting it again is refused and the
  // count stays as it was.
  EXPECT_EQ(RaisedMessage<IdentReg::EInvalidOperation>([&] { Pool.SetQualifierField(&T->RecBase, Field, &Items->RecBase); }),
            "Unable to set a shared reference in this state");
  EXPECT_EQ(*Items->RecBase.RecRefCount, Before + 1);
}

TEST(RegistrationRecords, TheLastOutsideReferenceReleasesTheJoinedPairOnce) {
  TRootRegister Root;
  const TRegistrationAllocaters& Pools = Root.R.Allocaters();
  // Pool usage before the scope, so the checks below measure only what the scope allocates and
  // releases.
  const uint32_t Types = Pools[rctqObjectType]->UsedRecords();
  const uint32_t Properties = Pools[rfcProperty]->UsedRecords();
  const uint32_t Aliases = Pools[rctAlias]->UsedRecords();
  {
    TIdentifierRegister Scope(&Root.R, {});
    PObjectTypeRecord T = Scope.GetClassQualifier(TUnitTestObject::StaticClass(), u"TScoped"_us);
    Scope.AddObjectProperty(u"Items"_us, &T->RecBase, &cGetter1, nullptr, nullptr, true);
    Scope.AddAlias(u"Default"_us, &T->RecBase);  // one more outside reference
    // Three outside references: the scope's link of the type, the property's link and the alias.
    EXPECT_EQ(*T->RecBase.RecRefCount, 3);
    EXPECT_EQ(Pools[rfcProperty]->UsedRecords(), Properties + 1);
  }
  // Each record of the pair went back to its pool exactly once (a second release would show in ASan).
  EXPECT_EQ(Pools[rctqObjectType]->UsedRecords(), Types);
  EXPECT_EQ(Pools[rfcProperty]->UsedRecords(), Properties);
  EXPECT_EQ(Pools[rctAlias]->UsedRecords(), Aliases);
}
