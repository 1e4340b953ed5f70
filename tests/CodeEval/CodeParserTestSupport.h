// Helpers of the parser tests: a chunked character provider, a small identifier provider, a handler
// that records its replays, and parsers whose expression grammar is a test grammar.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsExceptions.h"

namespace Vesk::CodeEval::Testing {

// Serves a text in the given chunks; an empty chunk is handed out as it is.
class TChunkedProvider : public TInterfacedObject, public IWideCharacterIndexProvider {
 public:
  TChunkedProvider(std::vector<std::u16string> Chunks, int32_t StartIndex) : FChunks(std::move(Chunks)), FIndex(StartIndex) {}
  bool GetNextChunk(const char16_t*& Buffer, int32_t& StartIndex, int32_t& Count) override {
    const std::u16string& c = FChunks[FNext];
    Buffer = c.data();
    StartIndex = FIndex;
    Count = static_cast<int32_t>(c.size());
    FIndex += Count;
    return ++FNext < FChunks.size();
  }
  bool GetPendingCount(int32_t& Count) override {
    Count = 0;
    return false;
  }

 private:
  std::vector<std::u16string> FChunks;
  std::size_t FNext = 0;
  int32_t FIndex;
};

// Knows nothing; counts how often it is asked for a registration name (the handlers of these tests
// ask it to show that the provider of the running parse is reachable).
class TTestIdentifierProvider : public TInterfacedObject, public IIdentifierInfoProvider {
 public:
  TIdentifierInfoHandle GetDefaultProperty(TIdentifierInfoHandle) override { return nullptr; }
  TIdentifierInfoResult FindIdentifierInfo(TIdentifierInfoHandle, const UnicodeString&, int32_t,
                                           TIdentifierInfoParameterKind, TIdentifierInfoHandle&,
                                           TIdentifierInfoHandle&, bool& Consumes) override {
    Consumes = false;
    return ireIdentifierNotFound;
  }
  TIdentifierInfoResult FindInheritedIdentifierInfo(const UnicodeString&, int32_t, TIdentifierInfoParameterKind,
                                                    TIdentifierInfoHandle&, TIdentifierInfoHandle&,
                                                    bool& Consumes) override {
    Consumes = false;
    return ireNoInheritedInstance;
  }
  UnicodeString GetRegistrationName(TIdentifierInfoHandle) override {
    ++FAsked;
    return UnicodeString(u"x");
  }
  UnicodeString GetQualifiedIdentifierName(TIdentifierInfoHandle, const UnicodeString& Identifier) override {
    return Identifier;
  }
  UnicodeString GetRegistrationKindName(TIdentifierInfoHandle) override { return {}; }
  TIdentifierServices GetIdentifierServices(TIdentifierInfoHandle, TIdentifierInfoParameterKind) override { return {}; }
  TIdentifierServices GetTypeServices(TIdentifierInfoHandle) override { return {}; }
  TIdentifierServices GetInstanceQualifier(TIdentifierInfoHandle, TIdentifierInfoHandle& Q) override {
    Q = nullptr;
    return {};
  }
  TIdentifierInfoHandle GetRegistrationType(TIdentifierInfoHandle, TIdentifierInfoHandle) override { return nullptr; }
  PUnit FindUnitSymbol(const char16_t*, const char16_t*, int16_t& Prefix) override {
    Prefix = 0;
    return nullptr;
  }
  int FAsked = 0;
};

// Records what a replay sees: every character an event receives, and the element of every consolidated
// step. EndGrammar gives an identifier element holding the characters, or passes a single element up
// when there were no characters. Optionally rejects or raises.
class TRecordingHandler : public TEventHandler {
  VESK_CLASS(TRecordingHandler, TEventHandler)
  explicit TRecordingHandler(TCodeElementRecordAllocater& Elements, TComPtr<IIdentifierInfoProvider>* Provider = nullptr)
      : TEventHandler(Elements), FProvider(Provider) {}

  void StartGrammar(PPath, TParseResult&) override {
    FText.clear();
    FElement = nullptr;
    ++FStarts;
  }
  void EndGrammar(TParseResult& Result, PCodeElement& Element) override {
    ++FEnds;
    if (RejectText == FText) {
      Result = prInvalidToken;
      return;
    }
    if (FText.empty() && FElement != nullptr) {
      Element = FElement;
      return;
    }
    Element = FConsolidatedElementRecordAllocater->New(etIdentifier);
    Element->RecIdentifier->RecIdentifier = UnicodeString(FText.data(), FText.size());
  }
  void ClearGrammar() override { ++FClears; }
  void HandleChar(PPath Path, PTransition, TParseResult&) {
    if (ThrowOnChar != 0 && Path->RecChar == ThrowOnChar) throw CodeEval::EInvalidOperation(u"handler failed");
    if (NestedParser != nullptr) NestedParser->ParseCode(UnicodeString(u"x"), grIdentifier, {}, nullptr);
    if (FProvider != nullptr && *FProvider) (*FProvider)->GetRegistrationName(nullptr);
    FText += Path->RecChar;
  }
  void HandleElement(PPath Path, PTransition, TParseResult&) { FElement = Path->RecConsolidatedElement; }

  std::u16string RejectText = u"\uFFFF";
  char16_t ThrowOnChar = 0;
  TCodeParser* NestedParser = nullptr;  // parsed with from an event
  int FStarts = 0, FEnds = 0, FClears = 0;

 private:
  std::u16string FText;
  PCodeElement FElement = nullptr;
  TComPtr<IIdentifierInfoProvider>* FProvider;
};

// The text of the element a parse produced ("" when none, the identifier's text, or a boxed string).
inline std::u16string ElementText(PCodeElement E) {
  if (E == nullptr) return u"<none>";
  if (E->RecType == etIdentifier) return E->RecIdentifier->RecIdentifier.str();
  if (E->RecType == etBoxedValueConst && E->RecBoxedValueConst->RecVarData.VType == bxUnicodeString)
    return std::u16string(E->RecBoxedValueConst->RecVarData.VUnicodeString.View());
  return u"<other>";
}

// A parse that frees its result.
class TParseResultHolder {
 public:
  TParseResultHolder(TCodeParser& Parser, PParsedExpression Result) : FParser(Parser), FResult(Result) {}
  ~TParseResultHolder() { FParser.FreeParsedExpression(FResult); }
  TParseResultHolder(const TParseResultHolder&) = delete;
  PParsedExpression operator->() const { return FResult; }
  PParsedExpression Get() const { return FResult; }

 private:
  TCodeParser& FParser;
  PParsedExpression FResult;
};

inline TParseResultHolder Parse(TCodeParser& Parser, std::u16string_view Text, TGrammarKind Kind,
                                TParseOptions Options = {}, IIdentifierInfoProvider* Provider = nullptr) {
  return TParseResultHolder(Parser, Parser.ParseCode(UnicodeString(Text.data(), Text.size()), Kind, Options, Provider));
}

}  // namespace Vesk::CodeEval::Testing
