/*
 * Google Test cases for TIdentifierRegister, covering several areas. They check the name store:
 * slot growth, lookup without case per qualifier, ancestor and alias lookup, owner registers and
 * imports. They also check overloads chosen by argument count, properties, enumerations, dotted
 * locals and the standard type catalogue. Text compiled by GetEvaluatedCode is checked as value
 * providers and executable process items. TTwiceFunction with the constinit function classes gives
 * one callable function plus count-only overloads, and EvalInt32/EvalBool compile an expression
 * and read its value. Each test builds its own ownerless register, calling SetSTR before it relies
 * on standard types.
 */
#include "IdentReg/uclsIdentifierRegister.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "IdentReg/uclsStructuredTypes.h"
#include "IdentRegTestSupport.h"
#include "Platform/Core/SysUtils.h"

using namespace Vesk;
using namespace Vesk::IdentReg;
using namespace Vesk::IdentRegTest;

namespace {

// Twice(X): 2 * X as Int32.
class TTwiceFunction : public TTypedFunctionValueProvider<bxInt32> {
  // Both inherited GetValue overloads stay visible through the using-declaration, and the int32
  // one is overridden below.
  VESK_CLASS(TTwiceFunction, TTypedParameterAbstractFunction)
  using TTypedFunctionValueProvider::TTypedFunctionValueProvider;
  using TTypedFunctionValueProvider::GetValue;
  // Reads the single argument from FParameters[0] and returns its result unchanged when it is not
  // sOk, so a failing argument never writes Value; otherwise doubles it, e.g. X = -21 gives -42.
  TProviderResult GetValue(int32_t& Value) override {
    int32_t X = 0;
    const TProviderResult R = FParameters[0]->GetValue(X);
    if (R != sOk) return R;
    Value = 2 * X;
    return sOk;
  }
};
// One int32 input named X; cTwice and the count-only classes below all point at this one table.
constinit const TParameterInfo cOneInt[] = {{u"X"_us, bxInt32, u"Int32"_us, pikInput}};
// Declares one parameter and an Int32 result, and builds TTwiceFunction through MakeFunction;
// EvaluatedCode tests reach it by the name Twice.
constinit const TFunctionClass cTwice{u"TTwiceFunction"_us, cOneInt, 1, true, bxInt32, &MakeFunction<TTwiceFunction>};

// Classes that only carry a parameter count, for registration tests (never called).
constinit const TFunctionClass cCount0{u"TCount0"_us, nullptr, 0, true, bxInt32, &MakeFunction<TTwiceFunction>};
// The declared counts 0 to 4 are what the overload and property tests compare; the same factory
// sits behind each.
constinit const TFunctionClass cCount1{u"TCount1"_us, cOneInt, 1, true, bxInt32, &MakeFunction<TTwiceFunction>};
constinit const TFunctionClass cCount2{u"TCount2"_us, cOneInt, 2, true, bxInt32, &MakeFunction<TTwiceFunction>};
constinit const TFunctionClass cCount3{u"TCount3"_us, cOneInt, 3, true, bxInt32, &MakeFunction<TTwiceFunction>};
constinit const TFunctionClass cCount4{u"TCount4"_us, cOneInt, 4, true, bxInt32, &MakeFunction<TTwiceFunction>};
// Count check for the open parameter list: an argument count is accepted only when even, so 4
// passes and 5 does not.
bool OnlyEven(void*, void*, int32_t Count) { return Count % 2 == 0; }
// Parameter count -1 marks an open list whose accepted counts are decided by OnlyEven, passed as
// the last field.
constinit const TFunctionClass cOpenEven{u"TOpenEven"_us, nullptr, -1, true, bxInt32, &MakeFunction<TTwiceFunction>,
                                         nullptr, &OnlyEven};

// Two-level class hierarchy: registering TTestChild also yields a record for TTestObject as its
// parent.
class TTestObject : public TObject {
  VESK_CLASS(TTestObject, TObject)
};
class TTestChild : public TTestObject {
  VESK_CLASS(TTestChild, TTestObject)
};

// Compiles Code as an expression for its value and reads it as int32; a non-sOk read fails the
// current test with the code in the message but still returns the untouched 0.
int32_t EvalInt32(TIdentifierRegister& R, const UnicodeString& Code) {
  TComPtr<ICodeElementServices> S = R.GetEvaluatedCode(Code, grExpression, esGetValue);
  int32_t V = 0;
  EXPECT_EQ(S->GetValueProvider(false, bxInt32)->GetValue(V), sOk) << ToUTF8(Code);
  return V;
}

// Same as EvalInt32 for boolean results; a failed read returns false after recording the failure.
bool EvalBool(TIdentifierRegister& R, const UnicodeString& Code) {
  TComPtr<ICodeElementServices> S = R.GetEvaluatedCode(Code, grExpression, esGetValue);
  bool V = false;
  EXPECT_EQ(S->GetValueProvider(false, bxBoolean)->GetValue(V), sOk) << ToUTF8(Code);
  return V;
}

}  // namespace

// ---- store and lookup ----------------------------------------------------------------------------------

TEST(IdentifierRegisterStore, TableGrowsAtTheThresholdAndKeepsEveryName) {
  // A fresh ownerless register starts with 768 slots and grows once it holds more than 459 names.
  TIdentifierRegister R(nullptr, {});
  EXPECT_EQ(R.HashSlotCapacity(), 768u);
  EXPECT_EQ(R.HashSlotGrowCount(), 459);
  // Adds N0 to N458, exactly HashSlotGrowCount entries, which must not yet trigger growth.
  for (int32_t i = 0; i < 459; ++i) R.AddConstant(UnicodeString(u"N") + IntToStr(i), i);
  EXPECT_EQ(R.HashSlotCapacity(), 768u);
  R.AddConstant(u"N459"_us, int32_t{459});
  // The 460th name passes the threshold: capacity becomes 1380 and the next threshold 828.
  EXPECT_EQ(R.HashSlotCapacity(), 1380u);
  EXPECT_EQ(R.HashSlotGrowCount(), 828);
  for (int32_t i : {0, 17, 458, 459}) {
    PRegistrationBaseRecord Found = nullptr;
    const UnicodeString Name = UnicodeString(u"n") + IntToStr(i);
    // Lowercase "n" proves lookup ignores case after rehashing; names from both ends and the one
    // that caused growth must still be found.
    ASSERT_TRUE(R.HashedFindDeep(nullptr, Name, 0, Found) || R.FindQualifiedDeep(Name, nullptr, Found));
    EXPECT_EQ(As<TIntegerConstRecord>(Found)->RecInt32, i);
  }
}

// Each qualifier has its own name space, so the same name may appear once under A and once under
// B.
TEST(IdentifierRegisterStore, NamesCompareWithoutCasePerQualifier) {
  TIdentifierRegister R(nullptr, {});
  PQualifierRecord A = R.GetEnumerationQualifier(nullptr, u"A"_us);
  PQualifierRecord B = R.GetEnumerationQualifier(nullptr, u"B"_us);
  R.AddConstant(u"Count"_us, int32_t{1}, &A->RecBase);
  R.AddConstant(u"Count"_us, int32_t{2}, &B->RecBase);  // another qualifier: another name
  // "COUNT" clashes with "Count" in A regardless of case and of value type; the message uses the
  // spelling that was refused.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { R.AddConstant(u"COUNT"_us, u"x"_us, &A->RecBase); }),
            "\"A.COUNT\" could not be registered as a string constant, an int32 constant with this name already exists");
  PRegistrationBaseRecord Found = nullptr;
  // The qualifier part of a dotted name is matched without case too, and picks B's constant with
  // value 2.
  ASSERT_TRUE(R.FindQualifiedDeep(u"b.COUNT"_us, nullptr, Found));
  EXPECT_EQ(As<TIntegerConstRecord>(Found)->RecInt32, 2);
  // An unregistered qualifier gives false rather than raising.
  EXPECT_FALSE(R.FindQualifiedDeep(u"C.Count"_us, nullptr, Found));
}

TEST(IdentifierRegisterStore, MembersAreFoundInAncestorTypesAndAliasesYieldTheirTarget) {
  TIdentifierRegister R(nullptr, {});
  // Registering the child creates the parent's record too, linked through RecParent.
  PObjectTypeRecord Child = R.GetClassQualifier(TTestChild::StaticClass());
  PObjectTypeRecord Parent = R.GetClassQualifier(TTestObject::StaticClass());
  EXPECT_EQ(Child->RecParent, Parent);
  EXPECT_EQ(R.GetClassQualifier(TTestChild::StaticClass()), Child);  // asked again: the same record
  // The name TTestChild is already bound to another class, so giving TTestObject that name raises.
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { R.GetClassQualifier(TTestObject::StaticClass(), u"TTestChild"_us); }),
            "\"TTestChild\" could not be registered as a object type different a object type already exists");
  PRegistrationBaseRecord C = R.AddConstant(u"Size"_us, int32_t{7}, &Parent->RecBase);
  PRegistrationBaseRecord Found = nullptr;
  // A member registered on the parent is reachable through the child's qualifier.
  ASSERT_TRUE(R.FindQualifiedDeep(u"TTestChild.Size"_us, nullptr, Found));
  EXPECT_EQ(Found, C);
  // An alias resolves to its target record, here found with a lowercased alias name.
  R.AddAlias(u"Grootte"_us, C);
  ASSERT_TRUE(R.FindQualifiedDeep(u"grootte"_us, nullptr, Found));
  EXPECT_EQ(Found, C);
}

TEST(IdentifierRegisterStore, ChildRegistersSearchTheirOwnerAndLibraryQualifiersOnlyTheirRegister) {
  TIdentifierRegister Root(nullptr, {});
  Root.AddConstant(u"Limit"_us, int32_t{10});
  {
    // Program's owner is Root and it also names Root as the library qualifier System.
    TIdentifierRegister Program(&Root, {});
    Program.AddExternalRegister(&Root, u"System"_us);
    Program.AddConstant(u"Limit"_us, int32_t{20});  // hides the root's
    Program.AddConstant(u"Local"_us, int32_t{5});
    // The unqualified name takes Program's own Limit (20), while System.Limit reaches Root's 10.
    EXPECT_EQ(EvalInt32(Program, u"-Limit"_us), -20);
    EXPECT_EQ(EvalInt32(Program, u"-System.Limit"_us), -10);
    TIdentifierInfoHandle Self = nullptr, Info = nullptr;
    bool Consumes = false;
    PRegistrationBaseRecord Sys = nullptr;
    ASSERT_TRUE(Program.FindQualifiedDeep(u"System"_us, nullptr, Sys));
    // Local lives only in Program, and a lookup under the library qualifier searches only Root, so
    // it is not found.
    EXPECT_EQ(Program.FindIdentifierInfo(Sys, u"Local"_us, 0, ipkNone, Self, Info, Consumes), ireIdentifierNotFound);
    EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { Program.AddExternalRegister(&Root, u"System"_us); }),
              "\"System\" could not be registered as an library qualifier, an library qualifier with this name already exists");
  }
  // Program's constants were added to Program alone; Root still holds just its own Limit after
  // Program is destroyed.
  EXPECT_EQ(Root.Count(), 1);
}

TEST(IdentifierRegisterStore, ImportLinksARecordOnceAndRefusesAnotherOfTheSameName) {
  TIdentifierRegister Root(nullptr, {});
  TIdentifierRegister Library(&Root, {});
  TIdentifierRegister Program(&Root, {});
  PRegistrationBaseRecord Pi = Library.AddConstant(u"Pi"_us, 3.0);
  // Importing the same record twice links it once, so Program counts one name.
  Program.Import(Pi);
  Program.Import(Pi);
  EXPECT_EQ(Program.Count(), 1);
  TIdentifierRegister Other(&Root, {});
  Other.AddConstant(u"PI"_us, 4.0);
  // Other already has PI, equal to Pi without case, so importing Pi raises rather than shadowing
  // it.
  EXPECT_EQ(RaisedMessage<EImportIdentifier>([&] { Other.Import(Pi); }),
            "Could not import an extended constant named \"Pi\" already exists as an extended constant");
}

// ---- registration operations ---------------------------------------------------------------------------

TEST(IdentifierRegisterProcedures, OverloadsDifferInParameterCountAndAreChosenByIt) {
  // Names differing only in case share one procedure container; its overloads are told apart by
  // parameter count.
  TIdentifierRegister R(nullptr, {});
  PRegistrationBaseRecord C1 = R.AddFunction(u"Copy"_us, cCount2);
  PRegistrationBaseRecord C2 = R.AddFunction(u"copy"_us, cCount3);
  EXPECT_EQ(C1, C2);
  EXPECT_EQ(C1->RecRegistrationType, conProcedureContainer);
  // A procedure with 2 parameters clashes with the function of 2 parameters already in the
  // container.
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.AddProcedure(u"Copy"_us, cCount2); }),
            "Could register a procedure named \"Copy\", a function with a matching signature (2 parameters) already exists");
  PObjectTypeRecord T = R.GetClassQualifier(TTestObject::StaticClass());
  // For object methods the class count includes the instance, so cCount3 is reported below as 2
  // parameters.
  R.AddObjectFunction(u"Mid"_us, &T->RecBase, cCount3);
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.AddObjectProcedure(u"Mid"_us, &T->RecBase, cCount3); }),
            "Could register a object procedure named \"TTestObject.Mid\", a object function with a matching signature "
            "(2 parameters) already exists");
  // A constant cannot reuse a procedure name, and neither can a method registered without a
  // qualifier.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { R.AddConstant(u"Copy"_us, true); }),
            "\"Copy\" could not be registered as a boolean constant, a procedure with this name already exists");
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { R.AddObjectProcedure(u"Copy"_us, nullptr, cCount1); }),
            "\"Copy\" could not be registered as a method, a procedure with this name already exists");

  // The open list sorts first and is taken for the counts it accepts.
  R.AddFunction(u"Copy"_us, cOpenEven);
  // The open-list overload was added last yet is the container's first procedure.
  auto* First = As<TProcedureContainerRecord>(C1)->RecFirstProcedure;
  EXPECT_EQ(First->RecParameterCount, -1);
  struct {
    int32_t Count;
    TIdentifierInfoResult Result;
    int32_t Chosen;
  } const Cases[] = {{2, irsIdentifierFound, 2}, {3, irsIdentifierFound, 3}, {4, irsIdentifierFound, -1},
                     {5, ireFoundParamCountMismatch, 0}};
  for (const auto& C : Cases) {
    TIdentifierInfoHandle Self = nullptr, Info = nullptr;
    bool Consumes = false;
    EXPECT_EQ(R.FindIdentifierInfo(nullptr, u"COPY"_us, C.Count, ipkNormal, Self, Info, Consumes), C.Result) << C.Count;
    if (C.Result == irsIdentifierFound) {
      EXPECT_EQ(static_cast<TProcedureRecord*>(Info)->RecParameterCount, C.Chosen) << C.Count;
    }
  }
  // A method with overloads of 1 and 3 parameters besides the instance, called with 2.
  R.AddObjectFunction(u"Pick"_us, &T->RecBase, cCount2);
  // Pick takes 1 or 3 arguments besides the instance; 2 fits neither, and 3 finds the cCount4
  // overload.
  R.AddObjectFunction(u"Pick"_us, &T->RecBase, cCount4);
  TIdentifierInfoHandle Self = nullptr, Info = nullptr;
  bool Consumes = false;
  EXPECT_EQ(R.FindIdentifierInfo(T, u"Pick"_us, 2, ipkNormal, Self, Info, Consumes), ireFoundParamCountMismatch);
  EXPECT_EQ(R.FindIdentifierInfo(T, u"Pick"_us, 3, ipkNormal, Self, Info, Consumes), irsIdentifierFoundQualified);

  // A child's overloads add to its ancestor's: the counts the child lacks are found on the parent, from
  // the child type as from an ancestor's (smtp.Disconnect without arguments is its ancestor's).
  PObjectTypeRecord C = R.GetClassQualifier(TTestChild::StaticClass());
  // Halt on the parent takes 0 arguments besides the instance, and on the child 2.
  R.AddObjectFunction(u"Halt"_us, &T->RecBase, cCount1);
  R.AddObjectFunction(u"Halt"_us, &C->RecBase, cCount3);
  struct {
    int32_t Count;
    TIdentifierInfoResult Result;
    int32_t Chosen;
  } const Inherited[] = {{0, irsIdentifierFoundQualified, 1}, {2, irsIdentifierFoundQualified, 3},
                         {1, ireFoundParamCountMismatch, 0}};
  for (const auto& I : Inherited) {
    // Info is reset so a value left by an earlier lookup cannot pass the check.
    Info = nullptr;
    EXPECT_EQ(R.FindIdentifierInfo(C, u"Halt"_us, I.Count, ipkNormal, Self, Info, Consumes), I.Result) << I.Count;
    if (I.Result == irsIdentifierFoundQualified) {
      EXPECT_EQ(static_cast<TProcedureRecord*>(Info)->RecParameterCount, I.Chosen) << I.Count;
    }
  }
}

TEST(IdentifierRegisterProperties, ParameterCountsAndDefaultProperties) {
  TIdentifierRegister R(nullptr, {});
  PObjectTypeRecord T = R.GetClassQualifier(TTestObject::StaticClass());
  // The property count comes from the getter (2); a setter must have exactly one more, so cCount2
  // with cCount3 is accepted.
  EXPECT_EQ(R.AddObjectProperty(u"Items"_us, &T->RecBase, &cCount2, &cCount3, nullptr, true)->RecParameterCount, 2);
  // With only a setter the count is its count minus one: cCount2 gives 1.
  EXPECT_EQ(R.AddObjectProperty(u"Sink"_us, &T->RecBase, nullptr, &cCount2)->RecParameterCount, 1);
  // A getter of 2 with a setter of 4 breaks the one-more rule and raises.
  EXPECT_EQ(RaisedMessage<IdentReg::EInvalidOperation>([&] { R.AddObjectProperty(u"Bad"_us, &T->RecBase, &cCount2, &cCount4); }),
            "Bad: number of parameters of getter and setter don't match");
  // TTestObject already has Items as its default property, so a second default raises.
  EXPECT_EQ(RaisedMessage<IdentReg::EInvalidOperation>(
                [&] { R.AddObjectProperty(u"Other"_us, &T->RecBase, &cCount1, nullptr, nullptr, true); }),
            "A default property for a object type named \"TTestObject\" was already supplied");
  // A default property needs an owning type; without a qualifier the operation is refused.
  EXPECT_EQ(RaisedMessage<IdentReg::EInvalidOperation>([&] {
              R.AddObjectProperty(u"Loose"_us, nullptr, &cCount1, nullptr, nullptr, true);
            }),
            "Invalid operation");
  // The child has no default of its own and reports its parent's Items.
  EXPECT_EQ(static_cast<PPropertyRecord>(R.GetDefaultProperty(R.GetClassQualifier(TTestChild::StaticClass())))
                ->RecBase.RecIdentifier,
            u"Items"_us);
  // An indexed property with two index parameters, used with two parameters, consumes them.
  TIdentifierInfoHandle Self = nullptr, Info = nullptr;
  bool Consumes = false;
  // One argument with the property kind finds Items and sets Consumes; two arguments is a count
  // mismatch, and the normal kind is refused for a property.
  EXPECT_EQ(R.FindIdentifierInfo(T, u"Items"_us, 1, ipkProperty, Self, Info, Consumes), irsIdentifierFoundQualified);
  EXPECT_TRUE(Consumes);
  EXPECT_EQ(R.FindIdentifierInfo(T, u"Items"_us, 2, ipkProperty, Self, Info, Consumes), ireFoundParamCountMismatch);
  EXPECT_EQ(R.FindIdentifierInfo(T, u"Items"_us, 1, ipkNormal, Self, Info, Consumes),
            ireFoundPropertyNoNormalParametersSupported);
}

// Each row gives an element list, the values expected in order and the chosen value type, or the
// exact message expected instead.
TEST(IdentifierRegisterEnumerations, ValuesRangesAndErrors) {
  struct {
    const char16_t* Elements;
    std::vector<int64_t> Values;
    TBaseType Range;
    const char* Error;
  } const Cases[] = {
      {u"A, B = 5, C", {0, 5, 6}, bxUInt32, nullptr},
      {u"A = -1, B", {-1, 0}, bxInt32, nullptr},
      {u"A = -1, B = 9223372036854775807", {-1, INT64_MAX}, bxInt64, nullptr},
      {u"A = 2147483647, B", {2147483647, 2147483648LL}, bxUInt32, nullptr},
      {u"A = 3, B = 3", {}, bxUInt32, "Expression of enumeration \"B\" of type \"E\" does not deliver an increasing value"},
      {u"A = 1, B = -1", {}, bxUInt32, "Expression of enumeration \"B\" of type \"E\" does not deliver an increasing value"},
      {u"A = 18446744073709551615, B", {}, bxUInt32,
       "Expression of enumeration \"B\" of type \"E\" does not deliver an increasing value"},
      {u"A = -1, B = 18446744073709551615", {}, bxUInt32,
       "Expression of enumeration \"B\" of type \"E\" delivers an overflowing value"},
      {u"A = 1.5", {}, bxUInt32, "Expression of enumeration \"A\" of type \"E\" does not deliver a valid value"},
      {u"A, ", {}, bxUInt32, "Enumeration elementlist \"A, \" of type \"E\" could not be parsed"},
  };
  // A fresh register per row keeps the type name E free for each case.
  for (const auto& C : Cases) {
    SCOPED_TRACE(ToUTF8(UnicodeString(C.Elements)));
    TIdentifierRegister R(nullptr, {});
    TRegistrationBaseRecordArray Elements;
    if (C.Error) {
      try {
        R.NewEnumerationType(nullptr, u"E"_us, C.Elements, {}, {}, false, Elements);
        ADD_FAILURE() << "nothing raised";
      } catch (const EIdentifierRegisterException& E) {
        EXPECT_EQ(std::string(E.what()), C.Error);
      }
      continue;
    }
    PQualifierRecord T = R.NewEnumerationType(nullptr, u"E"_us, C.Elements, {}, {}, false, Elements);
    EXPECT_EQ(T->RecVType, C.Range);
    ASSERT_EQ(Elements.size(), C.Values.size());
    for (size_t i = 0; i < Elements.size(); ++i) {
      auto* V = As<TIntegerConstRecord>(Elements[i]);
      // Reads the value from the field that matches the element's registration type; a UInt64
      // value is cast to int64 for comparison.
      const int64_t Got = Elements[i]->RecRegistrationType == cInt32Const    ? V->RecInt32
                          : Elements[i]->RecRegistrationType == cUInt32Const ? V->RecUInt32
                          : Elements[i]->RecRegistrationType == cInt64Const  ? V->RecInt64
                                                                              : static_cast<int64_t>(V->RecUInt64);
      EXPECT_EQ(Got, C.Values[i]) << i;
      // Each element is registered under the enumeration type, not at top level.
      EXPECT_EQ(Elements[i]->RecQualifier, &T->RecBase);
    }
  }
}

TEST(IdentifierRegisterEnumerations, AliasesComeFirstAndLastAndElementsResolveInCode) {
  TIdentifierRegister R(nullptr, {});
  TRegistrationBaseRecordArray Elements;
  // Low and High are alias names added around the three elements, giving 5 records.
  R.NewEnumerationType(nullptr, u"Colour"_us, u"Red, Green = 4, Blue"_us, u"Low"_us, u"High"_us, false, Elements);
  ASSERT_EQ(Elements.size(), 5u);
  EXPECT_EQ(Elements.front()->RecIdentifier, u"Low"_us);
  // Low takes Red's value 0 and High takes Blue's value 5, which follows Green = 4.
  EXPECT_EQ(As<TIntegerConstRecord>(Elements.front())->RecUInt32, 0u);
  EXPECT_EQ(Elements.back()->RecIdentifier, u"High"_us);
  EXPECT_EQ(As<TIntegerConstRecord>(Elements.back())->RecUInt32, 5u);
  // Elements are reachable in code through the type name: -Colour.Blue is -5.
  EXPECT_EQ(EvalInt32(R, u"-Colour.Blue"_us), -5);
}

TEST(IdentifierRegisterLocals, DottedNamesMakeNamespacesAndDecodeBack) {
  TIdentifierRegister R(nullptr, {});
  // The cache and its pointer live on this stack frame for as long as the register uses them.
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  // The dotted name creates namespaces A and A.B and puts the local X under A.B.
  PLocalRecord L = R.AddLocal(u"A.B.X"_us, &Slot, nullptr, {sOk});
  EXPECT_EQ(R.GetLocal(u"a.b.x"_us), L);
  PRegistrationBaseRecord Q = nullptr;
  UnicodeString Id;
  // A.B exists, so decoding splits off C as identifier even though C is not registered.
  ASSERT_TRUE(R.TryDecodeQualifiedIdentifier(u"A.B.C"_us, Q, Id));
  EXPECT_EQ(R.EncodeQualifiedIdentifier(Q), u"A.B"_us);
  EXPECT_EQ(Id, u"C"_us);
  // Decoding fails for a missing namespace (Z) and for an empty part between two dots.
  EXPECT_FALSE(R.TryDecodeQualifiedIdentifier(u"A.Z.C"_us, Q, Id));
  EXPECT_FALSE(R.TryDecodeQualifiedIdentifier(u"A..C"_us, Q, Id));
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.AddLocal(u"A.1"_us, &Slot, nullptr, {sOk}); }),
            "Invalid qualified identifier: \"A.1\"");
  // A.B names a namespace, so asking for it as a local raises with a message saying so.
  EXPECT_EQ(RaisedMessage<EIdentifierNotFound>([&] { R.GetLocal(u"A.B"_us); }),
            "Requested was a variable/parameter named \"A.B\", but a qualifier with this name was found");
  EXPECT_EQ(RaisedMessage<EIdentifierNotFound>([&] { R.GetLocal(u"Nope"_us); }),
            "Requested was a variable/parameter named \"Nope\", but it could not be found");
}

// ---- catalogue -----------------------------------------------------------------------------------------

TEST(TypeCatalogue, StandardTypesAndTheirValueTypes) {
  // SetSTR installs the standard type records that the following lookups depend on.
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  EXPECT_EQ(STR->GetBaseTypeType(bxUnicodeString)->RecIdentifier, u"UnicodeString"_us);
  // Array, data-class and zero base types have no standard type record, so nullptr is returned.
  EXPECT_EQ(STR->GetBaseTypeType(bxArray), nullptr);
  EXPECT_EQ(STR->GetBaseTypeType(bxDataClass), nullptr);
  EXPECT_EQ(STR->GetBaseTypeType(static_cast<TBaseType>(0)), nullptr);
  EXPECT_EQ(STR->GetBaseTypeType(bxObject)->RecIdentifier, u"TObject"_us);
  struct {
    const char16_t* Name;
    TBaseType VType;
  } const Cases[] = {{u"Byte", bxInt32}, {u"Word", bxInt32}, {u"THandle", bxUInt64}, {u"string", bxUnicodeString},
                     {u"TDateTime", bxExtended}, {u"Quantity", bxQuantity}, {u"TObject", bxObject},
                     {u"TClass", bxClass}, {u"IInterface", bxInterface}, {u"ViString", bxAnsiString}};
  // Each standard type name maps to the value type it is evaluated with, e.g. Byte and Word to
  // Int32.
  for (const auto& C : Cases) EXPECT_EQ(R.GetVType(R.GetDataTypeInfo(C.Name)), C.VType) << ToUTF8(UnicodeString(C.Name));
  // A class registered later finds TObject as its root ancestor.
  EXPECT_EQ(&R.GetClassQualifier(TTestChild::StaticClass())->RecParent->RecParent->RecBase, STR->GetTObject());
  // A function without a declared type gets the standard type of its wrapper's value type.
  PRegistrationBaseRecord F = R.AddFunction(u"Twice"_us, cTwice);
  // The function class declares only Int32, so its procedure record gets the standard Int32 type.
  EXPECT_EQ(As<TProcedureContainerRecord>(F)->RecFirstProcedure->RecTypeID, STR->GetBaseTypeType(bxInt32));
  // Standard type names such as Integer are taken, and re-registering Byte with another base type
  // raises.
  EXPECT_EQ(RaisedMessage<EDuplicateIdentifier>([&] { R.AddConstant(u"Integer"_us, int32_t{1}); }),
            "\"Integer\" could not be registered as an int32 constant, a simpletype with this name already exists");
  EXPECT_EQ(RaisedMessage<EIdentifierNotUnique>([&] { R.GetSimpleType(bxInt64, u"Byte"_us); }),
            "\"Byte\" could not be registered as a simpletype different a simpletype already exists");
}

// ---- evaluated code ------------------------------------------------------------------------------------

TEST(EvaluatedCode, ConstantsLocalsAndFunctionsThroughText) {
  // Constants, a function and a typed local, all used through compiled text with names matched
  // without case.
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  R.AddConstant(u"Limit"_us, int32_t{21});
  R.AddConstant(u"Enabled"_us, true);
  R.AddFunction(u"Twice"_us, cTwice);
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  R.AddLocal(u"X"_us, &Slot, STR->GetBaseTypeType(bxInt32), {sOk});
  EXPECT_FALSE(EvalBool(R, u"not Enabled"_us));
  EXPECT_TRUE(EvalBool(R, u"not (not ENABLED)"_us));
  EXPECT_EQ(EvalInt32(R, u"-limit"_us), -21);
  // Twice(-21) is -42, and -Twice(Twice(21)) is -(2*42) = -84.
  EXPECT_EQ(EvalInt32(R, u"Twice(-Limit)"_us), -42);
  EXPECT_EQ(EvalInt32(R, u"-Twice(Twice(Limit))"_us), -84);
  EXPECT_TRUE(EvalBool(R, u"not (Limit < 0)"_us));
  EXPECT_FALSE(EvalBool(R, u"Twice(Limit) <= Limit"_us));

  // A statement compiled for execution; running its process item stores -42 into X's cache.
  TComPtr<ICodeElementServices> Assign = R.GetEvaluatedCode(u"X := -Twice(Limit)"_us, grStatement, esExecute);
  Assign->GetProcessItem(false)->Execute();
  EXPECT_EQ(EvalInt32(R, u"-X"_us), 42);
  EXPECT_TRUE(EvalBool(R, u"X = -Twice(Limit)"_us));
}

// The evaluator hands its operator nodes out again once nobody holds them, and shares the nodes of
// recent literals and variable reads: a node still held keeps its operands, and each read is its own.
TEST(EvaluatedCode, HeldNodesKeepTheirExpressionWhileOthersAreBound) {
  // Held is compiled before the loop and kept; (1 + 2) * -(3 - 0) evaluates to 3 * -3 = -9.
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  TComPtr<ICodeElementServices> Held = R.GetEvaluatedCode(u"(1 + 2) * -(3 - 0)"_us, grExpression, esGetValue);
  // Only the value provider of this expression is kept; (4 - 1) * (2 + -1) is 3 * 1 = 3.
  TComPtr<IValueProvider> Made = R.GetEvaluatedCode(u"(4 - 1) * (2 + -1)"_us, grExpression, esGetValue)
                                     ->GetValueProvider(false, bxInt32);
  // Builds and drops 80 expressions so released operator nodes and shared literal nodes are handed
  // out again; for i = 3 the first gives 5 * 4 mod 7 = 6.
  for (int i = 0; i < 40; ++i) {
    const UnicodeString Code =
        UTF8ToUnicode("(" + std::to_string(i) + " + 2) * (" + std::to_string(i) + " - -1) mod 7");
    EXPECT_EQ(EvalInt32(R, Code), (i + 2) * (i + 1) % 7) << ToUTF8(Code);
    EXPECT_EQ(EvalBool(R, UTF8ToUnicode(std::to_string(i) + " < 20")), i < 20);
  }
  // After all that reuse, both kept expressions must still evaluate to their own values.
  int32_t V = 0;
  ASSERT_EQ(Held->GetValueProvider(false, bxInt32)->GetValue(V), sOk);
  EXPECT_EQ(V, -9);
  ASSERT_EQ(Made->GetValue(V), sOk);
  EXPECT_EQ(V, 3);
}

// Eighty locals, even indexes Int64 and odd ones Int32, each read by several statements.
TEST(EvaluatedCode, StatementsOverManyVariablesReadEachTheirOwn) {
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  constexpr int N = 80;  // more variables than recent reads are kept for
  TResultCache Caches[N]{};
  PResultCache Slots[N];
  for (int i = 0; i < N; ++i) {
    Slots[i] = &Caches[i];
    R.AddLocal(UTF8ToUnicode("V" + std::to_string(i)), &Slots[i],
               STR->GetBaseTypeType(i % 2 ? bxInt32 : bxInt64), {sOk});
  }
  // Made first, turned into its statement only after all the others.
  TComPtr<ICodeElementServices> Held = R.GetEvaluatedCode(u"V0 := 1 + 1"_us, grStatement, esExecute);
  // Per variable, Vi := 3i, then for i > 0 Vi := Vi + V(i-1), so run in order each Vi ends as 0 +
  // 3 + ... + 3i.
  std::vector<TComPtr<IProcessItem>> Items;
  for (int i = 0; i < N; ++i) {
    const std::string Name = "V" + std::to_string(i);
    Items.push_back(
        R.GetEvaluatedCode(UTF8ToUnicode(Name + " := " + std::to_string(i * 3)), grStatement, esExecute)
            ->GetProcessItem(false));
    if (i > 0)
      Items.push_back(R.GetEvaluatedCode(UTF8ToUnicode(Name + " := " + Name + " + V" + std::to_string(i - 1)),
                                         grStatement, esExecute)
                          ->GetProcessItem(false));
  }
  // Held runs last, so the other statements read V0 as 0 and only afterwards V0 becomes 2.
  Items.push_back(Held->GetProcessItem(false));
  for (const auto& Item : Items) Item->Execute();
  int64_t Sum = 0;
  for (int i = 0; i < N; ++i) {
    Sum += i * 3;
    // Sum accumulates 3i to match the chain, e.g. V2 = 0 + 3 + 6 = 9; multiplying by 1 lets the
    // Int64 variables be read as int32.
    EXPECT_EQ(EvalInt32(R, UTF8ToUnicode("V" + std::to_string(i) + " * 1")), i == 0 ? 2 : Sum) << i;
  }
}

TEST(EvaluatedCode, FailuresNameWhatWentWrong) {
  TIdentifierRegister R(nullptr, {});
  R.AddConstant(u"Limit"_us, int32_t{1});
  R.AddProcedure(u"Beep"_us, cCount0);
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  // Index can be read but not assigned.
  R.AddReadOnlyLocal(u"Index"_us, &Slot, nullptr, nullptr, {sOk});
  try {
    R.GetEvaluatedCode(u"not (Limit"_us, grExpression, esGetValue);
    ADD_FAILURE() << "nothing raised";
  } catch (const ECodeParsingExt& E) {
    // The short message names the code; the multi-line form carries further detail.
    EXPECT_EQ(std::string(E.what()), "Code \"not (Limit\" could not be parsed");
    EXPECT_FALSE(E.MultiLineMessage().IsEmpty());
  }
  // Assigning to a constant is refused while the code is compiled.
  EXPECT_EQ(RaisedMessage<EIdentifierRegisterException>([&] { R.GetEvaluatedCode(u"Limit := 2"_us, grStatement, esExecute); }),
            "Provided was an int32 constant named \"Limit\" which cannot consume a value");
  // Assigning to the read-only local raises only once the process item is requested.
  EXPECT_EQ(RaisedMessage<IdentReg::EInvalidOperation>([&] {
              R.GetEvaluatedCode(u"Index := 2"_us, grStatement, esExecute)->GetProcessItem(false);
            }),
            "Index: a read-only variable cannot be assigned");
  // A procedure gives no value, so it cannot be an operand of unary minus.
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.GetEvaluatedCode(u"-Beep"_us, grExpression, esGetValue); }),
            "Provided was a procedure named \"Beep\" which cannot provide a value");
}

TEST(EvaluatedCode, OrdinalSelections) {
  TIdentifierRegister R(nullptr, {});
  R.AddConstant(u"Five"_us, int32_t{5});
  // Five is a constant, so 3..Five yields a start entry of 3 and an end entry of 5 after the
  // single 1.
  TOrdinalSelectionArray S = R.GetOrdinalSelection(u"1, 3..Five"_us, okInteger);
  ASSERT_EQ(S.size(), 3u);
  EXPECT_EQ(S[0].RecIntegerSelectionType, isSingle);
  EXPECT_EQ(S[0].RecValue.VUInt32, 1u);
  EXPECT_EQ(S[1].RecIntegerSelectionType, isStartRange);
  EXPECT_EQ(S[1].RecValue.VUInt32, 3u);
  EXPECT_EQ(S[2].RecIntegerSelectionType, isEndRange);
  EXPECT_EQ(S[2].RecValue.VUInt32, 5u);
  // A negative single value is stored as a signed Int32.
  TOrdinalSelectionArray Neg = R.GetOrdinalSelection(u"-2"_us, okInteger);
  ASSERT_EQ(Neg.size(), 1u);
  EXPECT_EQ(Neg[0].RecValue.IntType, itInt32);
  EXPECT_EQ(Neg[0].RecValue.VInt32, -2);
  // With the wide-char kind a character range gives two entries, the end holding the code of 'z'.
  TOrdinalSelectionArray Chars = R.GetOrdinalSelection(u"'a'..'z'"_us, okWideChar);
  ASSERT_EQ(Chars.size(), 2u);
  EXPECT_EQ(Chars[1].RecValue.VUInt32, static_cast<uint32_t>(u'z'));
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  R.AddLocal(u"V"_us, &Slot, nullptr, {sOk});
  // A variable in a selector is refused because selectors must be constant, and a string does not
  // fit the integer kind.
  EXPECT_EQ(RaisedMessage<ECodeEvaluation>([&] { R.GetOrdinalSelection(u"1, V"_us, okInteger); }),
            "Expression of selector \"1, V\" is not constant");
  EXPECT_EQ(RaisedMessage<ECodeEvaluation>([&] { R.GetOrdinalSelection(u"'s'"_us, okInteger); }),
            "Expression of selector \"'s'\" does not deliver a valid value");
}

// Binding happens while code is compiled on the loading thread; a worker only evaluates the result.
class TCountingRegister : public TIdentifierRegister {
 public:
  using TIdentifierRegister::TIdentifierRegister;
  // Atomic because the worker thread increments it while the test thread reads it after join.
  std::atomic<int> WorkerCalls{0};
  // Default-constructed, it matches no running thread until the test sets it.
  std::thread::id Worker;
  // Counts a call only when made on the worker thread; calls from the compiling thread are
  // ignored.
  void Note() {
    if (std::this_thread::get_id() == Worker) ++WorkerCalls;
  }
  // Passes every argument on to the base lookup after counting the call.
  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Q, const UnicodeString& I, int32_t C,
                                           TIdentifierInfoParameterKind K, TIdentifierInfoHandle& S,
                                           TIdentifierInfoHandle& Info, bool& P) override {
    Note();
    return TIdentifierRegister::FindIdentifierInfo(Q, I, C, K, S, Info, P);
  }
  // Passes every argument on to the base after counting the call.
  TComPtr<ICodeElementServices> GetElementServices(TIdentifierInfoHandle R, TIdentifierConversion C,
                                                   const TCodeElementServicesArray& P, TElementService S) override {
    Note();
    return TIdentifierRegister::GetElementServices(R, C, P, S);
  }
};

TEST(EvaluatedCode, NoBindingOnTheWorkerPath) {
  TCountingRegister R(nullptr, {});
  R.AddConstant(u"Limit"_us, int32_t{4});
  R.AddFunction(u"Twice"_us, cTwice);
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  R.AddLocal(u"X"_us, &Slot, nullptr, {sOk});
  // Both pieces of code are compiled here on the test thread, so all binding calls happen before
  // the worker exists.
  TComPtr<IProcessItem> Item = R.GetEvaluatedCode(u"X := Twice(-Limit)"_us, grStatement, esExecute)->GetProcessItem(false);
  TComPtr<IValueProvider> Value = R.GetEvaluatedCode(u"-X"_us, grExpression, esGetValue)->GetValueProvider(false, bxInt32);
  int32_t Got = 0;
  // The worker only executes and reads: X becomes Twice(-4) = -8, so -X is 8.
  std::thread T([&] {
    Item->Execute();
    Value->GetValue(Got);
  });
  R.Worker = T.get_id();
  T.join();
  EXPECT_EQ(Got, 8);
  // No lookup or element-service call was made from the worker thread.
  EXPECT_EQ(R.WorkerCalls.load(), 0);
}

TEST(IdentifierRegisterServices, FunctionsOfEveryKindDeliverValuesSoThatCallsChain) {
  TIdentifierRegister R(nullptr, {});
  // An interface qualifier IDoc; SelectNode's last argument gives IDoc as its result type.
  PInterfaceQualifierRecord I = R.GetInterfaceQualifier(u"IDoc"_us, IInterface::IID, nullptr);
  PObjectTypeRecord T = R.GetClassQualifier(TTestObject::StaticClass());
  R.AddInterfaceFunction(u"SelectNode"_us, &I->RecBase, cCount2, &I->RecBase);
  // Area is registered as a virtual object function with a non-virtual twin.
  R.GenericAddDualProcedure(&T->RecBase, u"Area"_us, ptVirtualObjectFunction, ptObjectFunction, cCount1, cCount1,
                            nullptr, nullptr, nullptr, nullptr, nullptr);
  R.AddInterfaceProcedure(u"Save"_us, &I->RecBase, cCount1);
  struct {
    PRegistrationBaseRecord Qualifier;
    const char16_t* Name;
    int32_t Count;
    bool Delivers;
    TIdentifierService Takes;
  } const Cases[] = {{&I->RecBase, u"SelectNode", 1, true, isTakesInterfaceInstance},
                     {&T->RecBase, u"Area", 0, true, isTakesObjectInstance},
                     {&I->RecBase, u"Save", 0, false, isTakesInterfaceInstance}};
  for (const auto& C : Cases) {
    TIdentifierInfoHandle Self = nullptr, Info = nullptr;
    bool Consumes = false;
    ASSERT_EQ(R.FindIdentifierInfo(C.Qualifier, C.Name, C.Count, ipkNormal, Self, Info, Consumes),
              irsIdentifierFoundQualified);
    // Functions provide a value and the procedure does not; each reports the kind of instance it
    // takes.
    const TIdentifierServices S = R.GetIdentifierServices(Info, ipkNone);
    EXPECT_EQ(S.Contains(isGetValueProvider), C.Delivers) << ToUTF8(UnicodeString(C.Name));
    EXPECT_TRUE(S.Contains(C.Takes));
  }
  // The result of SelectNode is an IDoc again, whose members are found on it.
  TIdentifierInfoHandle Self = nullptr, Info = nullptr;
  bool Consumes = false;
  // SelectNode's result is an IDoc instance again, so a member call can follow on its result.
  R.FindIdentifierInfo(I, u"SelectNode"_us, 1, ipkNormal, Self, Info, Consumes);
  EXPECT_TRUE(R.GetIdentifierServices(Info, ipkNone).Contains(isInterfaceInstance));
  EXPECT_EQ(R.GetRegistrationType(nullptr, Info), static_cast<TIdentifierInfoHandle>(I));
  // The virtual method keeps its non-virtual twin for inherited calls.
  R.FindIdentifierInfo(T, u"Area"_us, 0, ipkNormal, Self, Info, Consumes);
  // RecInheritSafe points to the non-virtual twin with procedure type ptObjectFunction.
  ASSERT_NE(static_cast<TProcedureRecord*>(Info)->RecInheritSafe, nullptr);
  EXPECT_EQ(static_cast<TProcedureRecord*>(Info)->RecInheritSafe->RecProcedureType, ptObjectFunction);
}

TEST(IdentifierRegisterConstants, BoxedProviderAndInterfaceConstantsDeliverTheirValues) {
  TIdentifierRegister R(nullptr, {});
  TBoxedValue V;
  V.VType = bxCurrency;
  V.VCurrency = Currency::FromScaled(12345);
  // V is cleared right after registering, yet Price still gives 12345 below, so the record does
  // not depend on V.
  PRegistrationBaseRecord C = R.AddConstant(u"Price"_us, V, nullptr);
  ClearBoxedValue(V);
  EXPECT_EQ(C->RecRegistrationType, cBoxedValueConst);
  TBoxedValue Got;
  ASSERT_EQ(R.GetEvaluatedCode(u"Price"_us, grExpression, esGetValue)->GetValueProvider(false, bxVariant)->GetValue(Got), sOk);
  EXPECT_EQ(Got.VType, bxCurrency);
  EXPECT_EQ(Got.VCurrency.Value, 12345);
  ClearBoxedValue(Got);

  // A null interface constant is read back with sOk as an empty pointer.
  R.AddConstant(u"Nothing"_us, TComPtr<IInterface>(), nullptr);
  TComPtr<IInterface> I;
  EXPECT_EQ(R.GetEvaluatedCode(u"Nothing"_us, grExpression, esGetValue)->GetValueProvider(false, bxInterface)->GetValue(I), sOk);
  EXPECT_FALSE(I);

  TComPtr<ICodeElementServices> Five = New<TInt32ConstValueProvider>(int64_t{-5});
  // The provider is read once at registration and stored as an int32 constant of -5.
  PRegistrationBaseRecord K = R.AddConstantByProvider(u"K"_us, Five->GetValueProvider(false, bxInt32).Get(), bxInt32, nullptr, nullptr);
  EXPECT_EQ(As<TIntegerConstRecord>(K)->RecInt32, -5);
  EXPECT_EQ(EvalInt32(R, u"-K"_us), 5);
}

TEST(IdentifierRegisterTypes, QuantityTypesReportTheirUnitAndMembersOfTheStandardQuantity) {
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  // Only the record's address is compared; its fields stay zero.
  TUnitStringRecord UnitRecord{};  // only its identity is used here
  PQuantityRecord Length = R.AddQuantity(u"Length"_us, &UnitRecord);
  PQuantityRecord Plain = R.AddDecimalQuantity(u"Amount"_us, nullptr);
  PUnitString Unit = nullptr;
  // GetVType also reports the unit: Length gives its unit record, the decimal Amount gives none.
  EXPECT_EQ(R.GetVType(&Length->RecBase, Unit), bxQuantity);
  EXPECT_EQ(Unit, &UnitRecord);
  EXPECT_EQ(R.GetVType(&Plain->RecBase, Unit), bxDecimalQuantity);
  EXPECT_EQ(Unit, nullptr);
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  // A local typed Length has the standard Quantity type as registration type, where members are
  // looked up.
  PLocalRecord L = R.AddLocal(u"Width"_us, &Slot, &Length->RecBase, {sOk});
  // Members are looked up on the standard Quantity type.
  EXPECT_EQ(R.GetRegistrationType(nullptr, L), static_cast<TIdentifierInfoHandle>(STR->GetBaseTypeType(bxQuantity)));
  // GetVType is for types, so passing a local raises with a message naming what was found.
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.GetVType(&L->RecBase); }),
            "Requested type \"Width\" could not be not found, instead a variable/parameter with this name was found");
}

TEST(IdentifierRegisterStore, AnUnqualifiedNameIsFirstAMemberOfSelf) {
  TIdentifierRegister R(nullptr, {});
  PObjectTypeRecord T = R.GetClassQualifier(TTestObject::StaticClass());
  R.AddObjectFunction(u"Area"_us, &T->RecBase, cCount1);
  R.AddConstant(u"Limit"_us, int32_t{3});
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  // Self is a local of the object type; once set as Self registration its members resolve without
  // qualifier.
  PLocalRecord Self = R.AddLocal(u"Self"_us, &Slot, &T->RecBase, {sOk});
  R.SetSelfRegistration(&Self->RecBase);
  TIdentifierInfoHandle SelfInfo = nullptr, Info = nullptr;
  bool Consumes = false;
  // "area" is not registered at top level, so it is found on Self and SelfInfo returns the Self
  // local.
  EXPECT_EQ(R.FindIdentifierInfo(nullptr, u"area"_us, 0, ipkNormal, SelfInfo, Info, Consumes), irsIdentifierFoundOnSelf);
  EXPECT_EQ(SelfInfo, static_cast<TIdentifierInfoHandle>(Self));
  // A top-level constant is still found plainly while Self is set.
  EXPECT_EQ(R.FindIdentifierInfo(nullptr, u"Limit"_us, 0, ipkNone, SelfInfo, Info, Consumes), irsIdentifierFound);
  EXPECT_EQ(R.FindInheritedIdentifierInfo(u"Area"_us, 0, ipkNormal, SelfInfo, Info, Consumes), ireNoInheritedInstance);
  PRegistrationBaseRecord Const = R.AddConstant(u"Two"_us, int32_t{2});
  // Only a record that can stand for an instance may become Self; a constant is refused.
  EXPECT_EQ(RaisedMessage<EIdentifierRegister>([&] { R.SetSelfRegistration(Const); }), "Invalid operation");
  // With Self cleared, the unqualified method name no longer resolves.
  R.SetSelfRegistration(nullptr);
  EXPECT_EQ(R.FindIdentifierInfo(nullptr, u"Area"_us, 0, ipkNormal, SelfInfo, Info, Consumes), ireIdentifierNotFound);
}

TEST(IdentifierRegisterProperties, ABaseTypePropertyOfQuantityIsFoundOnEveryDeclaredQuantityType) {
  TIdentifierRegister R(nullptr, {});
  auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
  R.SetSTR(STR.get());
  // The property is registered on the standard Quantity type with a getter counting the instance,
  // so it is found with 0 arguments.
  R.AddBaseTypeProperty(u"Uncertainty"_us, STR->GetBaseTypeType(bxQuantity), &cCount1, nullptr);
  PQuantityRecord Length = R.AddQuantity(u"Length"_us, nullptr);
  TResultCache Cache{};
  PResultCache Slot = &Cache;
  PLocalRecord L = R.AddLocal(u"Width"_us, &Slot, &Length->RecBase, {sOk});
  // Q is the standard Quantity type reached from the Length local, not the Length record itself.
  TIdentifierInfoHandle Self = nullptr, Info = nullptr, Q = R.GetRegistrationType(nullptr, L);
  bool Consumes = false;
  EXPECT_EQ(R.FindIdentifierInfo(Q, u"Uncertainty"_us, 0, ipkNone, Self, Info, Consumes), irsIdentifierFoundQualified);
  // The property found there takes the quantity value as its base-type instance.
  EXPECT_TRUE(R.GetIdentifierServices(Info, ipkNone).Contains(isTakesBaseTypeInstance));
}
