// What the parsing targets share: a small identifier provider and one checked parse.
#pragma once

#include "CodeEval/uclsCodeParser.h"
#include "FuzzSupport.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Objects.h"
#include "Utils/uclsUnitUtils.h"

namespace Vesk::Fuzz {

// A small world of names: the units m, s and g with every prefix; variables x and y (object instances of
// type T, with the member Bar), List (default property Items), functions f (one argument) and Max (two),
// the type T, and Width found on Self. Handles are the names as C strings.
class TSmallWorldProvider : public TInterfacedObject, public IIdentifierInfoProvider {
 public:
  TSmallWorldProvider() {
    TPrefixes all;
    for (int p = 0; p < cPrefixCount; ++p) all.Include(static_cast<TPrefix>(p));
    FUnits[0] = UnitRegister().NewUnit(u"m", nullptr, all, false, Kilo);
    FUnits[1] = UnitRegister().NewUnit(u"s", nullptr, all, false, Kilo);
    FUnits[2] = UnitRegister().NewUnit(u"g", nullptr, all, true, Kilo);
  }

  PUnit FindUnitSymbol(const char16_t* First, const char16_t* Last, int16_t& Prefix) override {
    const std::u16string_view symbol(First, static_cast<std::size_t>(Last - First + 1));
    Prefix = 0;
    if (PUnit u = Unit(symbol)) return u;
    for (const TPrefixInfo& p : PrefixInfo)
      if (symbol.size() > p.Symbol.size() && symbol.substr(0, p.Symbol.size()) == p.Symbol)
        if (PUnit u = Unit(symbol.substr(p.Symbol.size()))) {
          Prefix = p.Power;
          return u;
        }
    return nullptr;
  }
  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle Qualifier, const UnicodeString& Identifier,
                                           int32_t ParameterCount, TIdentifierInfoParameterKind Kind,
                                           TIdentifierInfoHandle& SelfInfo, TIdentifierInfoHandle& Info,
                                           bool& Consumes) override {
    Consumes = false;
    const std::u16string_view name = Identifier.view();
    const std::u16string_view q = Name(Qualifier);
    Info = Handle(name);
    if (q == u"T" && name == u"Bar") return irsIdentifierFound;
    if (!q.empty() || Info == nullptr) {
      Info = nullptr;
      return ireIdentifierNotFound;
    }
    if (name == u"x" || name == u"y" || name == u"List")
      return ParameterCount == 0 || Kind == ipkProperty ? irsIdentifierFound : ireFoundNoParamsSupported;
    if (name == u"f") return ParameterCount == 1 ? irsIdentifierFound : ireFoundParamCountMismatch;
    if (name == u"Max") return ParameterCount == 2 ? irsIdentifierFound : ireFoundParamCountMismatch;
    if (name == u"T") return ParameterCount == 1 ? irsIdentifierFoundAsTypeCast : irsIdentifierFoundAsTypeAsClass;
    if (name == u"Width") {
      SelfInfo = Handle(u"Self");
      return irsIdentifierFoundOnSelf;
    }
    Info = nullptr;
    return ireIdentifierNotFound;
  }
  TIdentifierInfoResult FindInheritedIdentifierInfo(const UnicodeString&, int32_t, TIdentifierInfoParameterKind,
                                                    TIdentifierInfoHandle&, TIdentifierInfoHandle&,
                                                    bool& Consumes) override {
    Consumes = false;
    return ireNoInheritedInstance;
  }
  TIdentifierInfoHandle GetRegistrationType(TIdentifierInfoHandle, TIdentifierInfoHandle Registration) override {
    const std::u16string_view name = Name(Registration);
    if (name == u"x" || name == u"y") return Handle(u"T");
    if (name == u"List") return Handle(u"TList");
    return nullptr;
  }
  TIdentifierInfoHandle GetDefaultProperty(TIdentifierInfoHandle Qualifier) override {
    return Name(Qualifier) == u"TList" ? Handle(u"Items") : nullptr;
  }
  TIdentifierServices GetIdentifierServices(TIdentifierInfoHandle Registration, TIdentifierInfoParameterKind) override {
    const std::u16string_view name = Name(Registration);
    if (name == u"x" || name == u"y" || name == u"List" || name == u"Self") return {isGetValueProvider, isObjectInstance};
    if (name == u"Bar" || name == u"Items" || name == u"Width") return {isGetValueProvider, isTakesObjectInstance};
    return {isGetValueProvider};
  }
  TIdentifierServices GetInstanceQualifier(TIdentifierInfoHandle Registration, TIdentifierInfoHandle& Q) override {
    Q = Registration;
    return {isGetValueProvider, isObjectInstance};
  }
  TIdentifierServices GetTypeServices(TIdentifierInfoHandle) override { return {isGetValueProvider, isObjectInstance}; }
  UnicodeString GetRegistrationName(TIdentifierInfoHandle Registration) override {
    const std::u16string_view n = Registration != nullptr ? Name(Registration) : u"nil";
    return UnicodeString(n.data(), n.size());
  }
  UnicodeString GetQualifiedIdentifierName(TIdentifierInfoHandle, const UnicodeString& Identifier) override {
    return Identifier;
  }
  UnicodeString GetRegistrationKindName(TIdentifierInfoHandle) override { return {}; }

 private:
  PUnit Unit(std::u16string_view Symbol) const {
    if (Symbol == u"m") return FUnits[0];
    if (Symbol == u"s") return FUnits[1];
    if (Symbol == u"g") return FUnits[2];
    return nullptr;
  }
  // The known names; a handle points at its entry.
  static constexpr std::u16string_view cNames[] = {u"x", u"y", u"List", u"f", u"Max", u"T", u"Width",
                                                   u"Self", u"Bar", u"TList", u"Items"};
  static TIdentifierInfoHandle Handle(std::u16string_view Name) {
    for (const std::u16string_view& n : cNames)
      if (n == Name) return const_cast<std::u16string_view*>(&n);
    return nullptr;
  }
  static std::u16string_view Name(TIdentifierInfoHandle Handle) {
    return Handle != nullptr ? *static_cast<const std::u16string_view*>(Handle) : std::u16string_view();
  }
  PUnit FUnits[3];
};

// Parses Text as Kind and checks what must hold of any parse: a result always comes back; a success has
// an element; a failure with best-matching paths names a position inside the text (the end counts); a
// parse cut short by an error of the system carries a message and leaves the parser usable.
inline void ParseOnce(TCodeParser& Parser, std::u16string_view Text, TGrammarKind Kind, TParseOptions Options,
                      IIdentifierInfoProvider* Provider, int32_t ChunkSize) {
  try {
    PParsedExpression r;
    if (ChunkSize > 0) {
      TComPtr<TChunkedProvider<char16_t>> chunks = New<TChunkedProvider<char16_t>>(Text, ChunkSize);
      r = Parser.ParseCode(chunks.Get(), Kind, Options, Provider);
    } else {
      r = Parser.ParseCode(UnicodeString(Text.data(), Text.size()), Kind, Options, Provider);
    }
    MORVANE_FUZZ_REQUIRE(r != nullptr);
    if (r->RecParseResult == prSuccess) MORVANE_FUZZ_REQUIRE(r->RecCodeElement != nullptr);
    if (r->RecParseResult != prSuccess && Options.Contains(poRegisterBestMatchingPath)) {
      // No path at all (the first character fits nothing) leaves the position at 0.
      MORVANE_FUZZ_REQUIRE(r->RecBestMatchingCount > 0 || r->RecBestMatchingCharIndex == 0);
      MORVANE_FUZZ_REQUIRE(r->RecBestMatchingCharIndex >= 0);
      MORVANE_FUZZ_REQUIRE(r->RecBestMatchingCharIndex <= static_cast<int32_t>(Text.size()));
    }
    Parser.FreeParsedExpression(r);
  } catch (const Exception& e) {
    MORVANE_FUZZ_REQUIRE(!e.Message().IsEmpty());
    PParsedExpression again = Parser.ParseCode(UnicodeString(u"x"), grIdentifier, {}, nullptr);
    MORVANE_FUZZ_REQUIRE(again->RecParseResult == prSuccess);
    Parser.FreeParsedExpression(again);
  }
}

// ParseOnce until the parser stays as it is, then once more. The pools keep freed records on free
// lists of their own, so a leak shows as growth: a parse of the same text after one that changed
// nothing in the parser needs no record and leaves no object that the one before did not. A parse that
// teaches the parser an enter state to remember ended invocations at is not such a parse: the next one
// holds those successes and may need an element record more, so it is not the one compared. That
// learning ends (each state is learnt once), and for one text within a few parses.
// While fuzzing, a parse that changed nothing in the parser and also took no record and left no object
// (most inputs: the parse before was of another text, yet nothing is held from it) needs no second
// one: a leak would have shown there already, unless records held from the text before were given back
// in exactly the number leaked. The replay always parses once more.
inline void CheckedParse(TCodeParser& Parser, std::u16string_view Text, TGrammarKind Kind, TParseOptions Options,
                         IIdentifierInfoProvider* Provider, int32_t ChunkSize) {
  constexpr int cMaxLearningParses = 8;
  TCodeElementRecordAllocater& elements = Parser.ConsolidatedElementRecordAllocater();
  int parses = 0;
  uint32_t learnt;
  uint32_t elementsBefore;
  std::size_t objectsBefore;
  do {
    learnt = Parser.RememberingStates();
    elementsBefore = elements.UsedRecords();
    objectsBefore = TObject::LiveObjectCount();
    ParseOnce(Parser, Text, Kind, Options, Provider, ChunkSize);
    MORVANE_FUZZ_REQUIRE(++parses <= cMaxLearningParses);
  } while (Parser.RememberingStates() != learnt);
#ifndef MORVANE_FUZZ_REPLAY
  if (elements.UsedRecords() == elementsBefore && TObject::LiveObjectCount() == objectsBefore) return;
#endif
  elementsBefore = elements.UsedRecords();
  objectsBefore = TObject::LiveObjectCount();
  ParseOnce(Parser, Text, Kind, Options, Provider, ChunkSize);
  MORVANE_FUZZ_REQUIRE(elements.UsedRecords() == elementsBefore);
  MORVANE_FUZZ_REQUIRE(Parser.RememberingStates() == learnt);
  MORVANE_FUZZ_REQUIRE(TObject::LiveObjectCount() == objectsBefore);
}

}  // namespace Vesk::Fuzz
