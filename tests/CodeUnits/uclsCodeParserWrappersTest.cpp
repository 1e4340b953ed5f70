#include "CodeUnits/uclsCodeParserWrappers.h"

#include <gtest/gtest.h>

#include <deque>

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsScriptParseResults.h"
#include "CodeUnitsTestSupport.h"

namespace Vesk::CodeUnits::Testing {
namespace {

// Parsers P and Q, results R and R2, elements E and E2 of the shared world, typed as scripts declare
// them, and a nil result pointer.
struct TParserVariables {
  std::deque<TResultCache> Caches;
  std::deque<TResultCache*> Slots;
  TResultCache* Element = nullptr;

  TResultCache& Add(const char16_t* Name, DT Type) {
    TResultCache& C = Caches.emplace_back();
    Slots.push_back(&C);
    World().Register.AddLocal(UnicodeString(Name), &Slots.back(), Type, {sOk});
    return C;
  }
  TParserVariables() {
    auto& STR = *World().STR;
    for (const char16_t* N : {u"CP", u"CQ"}) Add(N, STR.GetTCodeParser(TCodeParser::StaticClass()));
    const DT Result = STR.GetPParsedExpression(TypeInfo<TParsedExpression>());
    for (const char16_t* N : {u"CR", u"CR2"}) Add(N, Result);
    const DT ElementType = STR.GetPCodeElement(TypeInfo<TCodeElement>());
    Element = &Add(u"CE", ElementType);
    Add(u"CE2", ElementType);
    TResultCache& Nil = Add(u"CNil", Result);
    StoreInBox<bxPointer>(Nil.RecValue, TTypedPointer{nullptr, TypeInfo<TParsedExpression>()});
    Nil.RecValueStatus = sOk;
  }
};

TParserVariables& Variables() {
  static TParserVariables V;
  return V;
}

class CodeParserWrappers : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Variables(); }
  void SetUp() override {
    Execute(u"CP := TCodeParser.Create");
    Execute(u"CQ := TCodeParser.Create");
  }
  // Every parser made is freed, with whatever results the test left it.
  void TearDown() override {
    Execute(u"CP.Free");
    Execute(u"CQ.Free");
  }
  static std::string Raised(const char16_t* Code) {
    return RaisedMessage([&] { Eval(Code); });
  }
  static std::string RunRaised(const char16_t* Code) {
    return RaisedMessage([&] { Execute(Code); });
  }
};

TEST_F(CodeParserWrappers, ParsesAndReadsTheRootElement) {
  const struct {
    const char16_t* Parse;
    const char* Type;
    const char* Name;
    const char* Identifier;
  } Cases[] = {
      {u"CP.ParseCode('a.b.c', TGrammarKind.grQualifiedIdentifier)", "sOk: 3", "sOk: QualifiedIdentifier",
       "sOk: a.b.c"},
      // One part makes no qualified identifier.
      {u"CP.ParseCode('Abc', TGrammarKind.grQualifiedIdentifier)", "sOk: 1", "sOk: Identifier", "sOk: Abc"},
      {u"CP.ParseCode('abc', TGrammarKind.grIdentifier)", "sOk: 1", "sOk: Identifier", "sOk: abc"},
      {u"CP.ParseCode(' x1 ', TGrammarKind.grIdentifier)", "sOk: 1", "sOk: Identifier", "sOk: x1"},
      // A constant is no identifier: the silent failure of the value path.
      {u"CP.ParseCode('12', TGrammarKind.grNumber)", "sOk: 0", "sOk: Const", "eInvalidParameter"},
  };
  for (const auto& C : Cases) {
    Execute((u"CR := "_us + UnicodeString(C.Parse)).c_str());
    Execute(u"CE := CR.CodeElement");
    EXPECT_EQ(Eval(u"CE.ElementType"), C.Type) << ToUTF8(UnicodeString(C.Parse));
    EXPECT_EQ(Eval(u"CE.ElementName"), C.Name) << ToUTF8(UnicodeString(C.Parse));
    EXPECT_EQ(Eval(u"CE.Identifier"), C.Identifier) << ToUTF8(UnicodeString(C.Parse));
    Execute(u"CP.FreeParsedExpression(CR)");
  }
  EXPECT_EQ(Eval(u"TElementType.etQualifiedIdentifier"), "sOk: 3");
  EXPECT_EQ(Eval(u"TGrammarKind.grDisplayUnitString"), "sOk: 99");
}

// Every element type has its own name; two differ from their enumeration names.
TEST_F(CodeParserWrappers, ElementNamesOfEveryType) {
  PTypeInfo Info = TypeInfo<TElementType>();
  ASSERT_EQ(Info->EnumNames.size(), std::size_t(cElementTypeCount));
  TParsedExpression Result{};
  TCodeElement Element{};
  ScriptParseResults::Add(nullptr, &Result);
  ScriptParseResults::AddRoot(&Result, &Element);
  TResultCache& E = *Variables().Element;
  ClearResultCache(E);
  StoreInBox<bxPointer>(E.RecValue, TTypedPointer{&Element, TypeInfo<TCodeElement>()});
  E.RecValueStatus = sOk;
  const auto NameOf = [&](int32_t T) {
    Element.RecType = static_cast<TElementType>(T);
    return Eval(u"CE.ElementName");
  };
  for (int32_t T = 0; T < cElementTypeCount; ++T) {
    std::u16string Expected = Info->EnumNames[T] + 2;
    if (T == etBoxedValueConst) Expected = u"Const";
    if (T == etScaledUnitString) Expected = u"UnitDisplayString";
    EXPECT_EQ(NameOf(T), "sOk: " + ToUTF8(UnicodeString(Expected))) << T;
  }
  EXPECT_EQ(NameOf(0), "sOk: Const");
  EXPECT_EQ(NameOf(57), "sOk: CompoundStmt");
  EXPECT_EQ(NameOf(98), "sOk: UnitString");
  EXPECT_EQ(NameOf(99), "sOk: UnitDisplayString");
  // Identifier of an element that is neither kind of identifier.
  Element.RecType = etStmtList;
  EXPECT_EQ(Eval(u"CE.Identifier"), "eInvalidParameter");
  ScriptParseResults::Remove(nullptr, &Result);
  EXPECT_EQ(Raised(u"CE.ElementName"), "PCodeElementGetElementNameFunction: could not acquire typed pointer");
}

TEST_F(CodeParserWrappers, AFailedParseHasNoElement) {
  Execute(u"CR := CP.ParseCode('a..b', TGrammarKind.grQualifiedIdentifier)");
  Execute(u"CE := CR.CodeElement");
  EXPECT_EQ(Raised(u"CE.ElementType"), "PCodeElementGetElementTypeFunction: typed pointer is nil");
  EXPECT_EQ(Raised(u"CE.Identifier"), "PCodeElementGetIdentifierFunction: typed pointer is nil");
  Execute(u"CP.FreeParsedExpression(CR)");
}

// Grammar kinds outside the enumeration parse nothing; a kind the parser cannot parse on its own is
// its error.
TEST_F(CodeParserWrappers, GrammarKindsOutsideTheEnumerationAreRefused) {
  for (const char16_t* Code :
       {u"CP.ParseCode('a', 100)", u"CP.ParseCode('a', -1)", u"CP.ParseCode('a', 'x')"})
    EXPECT_EQ(Eval(Code), "eInvalidParameter") << ToUTF8(UnicodeString(Code));
  EXPECT_NE(Raised(u"CP.ParseCode('a', TGrammarKind.grRoot)"), "(nothing raised)");
}

// A result is given back once, through the parser that made it; what was given back or belonged to a
// freed parser is refused, never read.
TEST_F(CodeParserWrappers, StaleAndForeignPointersAreRefused) {
  const std::string FreeRefused = "TCodeParserFreeParsedExpressionProcedure: could not acquire typed pointer";
  const std::string ElementRefused = "PCodeElementGetElementTypeFunction: could not acquire typed pointer";
  Execute(u"CR := CP.ParseCode('a.b', TGrammarKind.grQualifiedIdentifier)");
  Execute(u"CE := CR.CodeElement");
  EXPECT_EQ(RunRaised(u"CQ.FreeParsedExpression(CR)"), FreeRefused);
  EXPECT_EQ(Eval(u"CE.Identifier"), "sOk: a.b");  // still held: the refusal freed nothing
  EXPECT_EQ(RunRaised(u"CP.FreeParsedExpression(CNil)"), "(nothing raised)");
  EXPECT_EQ(RunRaised(u"CP.FreeParsedExpression(CE)"),
            "TCodeParserFreeParsedExpressionProcedure: invalid value for parameter 2 "
            "(ParsedExpression: PParsedExpression)");
  Execute(u"CP.FreeParsedExpression(CR)");
  EXPECT_EQ(RunRaised(u"CP.FreeParsedExpression(CR)"), FreeRefused);
  EXPECT_EQ(Raised(u"CE.ElementType"), ElementRefused);
  EXPECT_EQ(Raised(u"CR.CodeElement"),
            "ParsedExpressionGetCodeElementFunction: could not acquire typed pointer");

  // A parser freed with results still held takes them along.
  Execute(u"CR2 := CQ.ParseCode('x.y', TGrammarKind.grQualifiedIdentifier)");
  Execute(u"CE2 := CR2.CodeElement");
  Execute(u"CQ.Free");
  EXPECT_EQ(Raised(u"CE2.ElementType"), ElementRefused);
  EXPECT_EQ(Raised(u"CR2.CodeElement"),
            "ParsedExpressionGetCodeElementFunction: could not acquire typed pointer");
  Execute(u"CQ := TCodeParser.Create");
}

// The registration reads both records: the element record first, then the parser's.
TEST(CodeParserRegistration, BothNameRecordsAreRead) {
  TRegInfo Info;
  TRegInfoEx InfoEx;
  InitCodeParserRegNames(Info);
  InitCodeElementRegNames(InfoEx);
  ASSERT_EQ(Info.RecNames.size(), 3u);
  ASSERT_EQ(InfoEx.RecNames.size(), 4u);
  const auto Raised = [](TRegInfo Names, TRegInfoEx NamesEx) {
    TIdentifierRegister R(nullptr, {});
    auto STR = New<TStructuredTypeIdentifierIdentifierRegisterRegistration>();
    R.SetSTR(STR.get());
    return RaisedMessage([&] { RegisterCodeParserWrappers(R, *STR, Names, NamesEx); });
  };
  TRegInfoEx ShortEx = InfoEx;
  ShortEx.RecNames = InfoEx.RecNames.first(3);
  EXPECT_EQ(Raised(Info, ShortEx), "Name record of uclsCodeParserWrappers holds too few names (3)");
  TRegInfo Short = Info;
  Short.RecNames = Info.RecNames.first(2);
  EXPECT_EQ(Raised(Short, InfoEx), "Name record of uclsCodeParserWrappers holds too few names (2)");
  EXPECT_EQ(Raised(Info, InfoEx), "(nothing raised)");
}

}  // namespace
}  // namespace Vesk::CodeUnits::Testing
