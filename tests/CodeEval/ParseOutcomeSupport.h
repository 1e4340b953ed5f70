// The printed outcome of one parse, and the comparison of a parser's common-shape reading with its
// engine on the same text: the unit tests and the parser's fuzz target share them (no test framework
// here).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "CodeEval/uclsCodeParser.h"
#include "CodeEval/uclsExpressionReporter.h"
#include "Platform/Core/Exceptions.h"
#include "Platform/Core/Strings.h"

namespace Vesk::ParseOutcome {

inline std::string Utf8(std::u16string_view S) { return UnicodeToUTF8(S); }

inline std::string Hex(const void* Data, std::size_t Size) {
  std::string r;
  char b[3];
  for (std::size_t i = 0; i < Size; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const unsigned char*>(Data)[i]);
    r += b;
  }
  return r;
}

// Every element with its type, payload and children; a value by its kind and bytes (strings by text),
// a resolved name by its handle, conversion and instance flag.
inline std::string Dump(PCodeElement E) {
  if (E == nullptr) return "-";
  std::string r = std::to_string(static_cast<int>(E->RecType));
  switch (E->RecType) {
    case etIdentifier: r += "'" + Utf8(E->RecIdentifier->RecIdentifier.view()) + "'"; break;
    case etOperator: r += "op" + std::to_string(static_cast<int>(E->RecOperator)); break;
    case etReservedWord: r += "rw" + std::to_string(static_cast<int>(E->RecReservedWord)); break;
    case etBoxedValueConst: {
      const TBoxedValue& v = E->RecBoxedValueConst->RecVarData;
      r += "v" + std::to_string(static_cast<int>(v.VType)) + ":";
      if (v.VType == bxUnicodeString)
        r += "'" + Utf8(v.VUnicodeString.View()) + "'";
      else
        r += Hex(&v, offsetof(TBoxedValue, VType));
      break;
    }
    case etScaledUnitString:
      r += "u" + Hex(&E->RecScaledUnitString->RecUnitString, sizeof(TUnitString)) + "e" +
           std::to_string(E->RecScaledUnitString->RecScale);
      break;
    case etTypedIdentifier: {
      const PTypedIdentifierElementRecord t = E->RecTypedIdentifierElement;
      r += "h" + Hex(&t->RecIdentifierInfoHandle, sizeof t->RecIdentifierInfoHandle) + "c" +
           std::to_string(static_cast<int>(t->RecIdentifierConversion)) + (t->RecObjectInstanceAsClassInstance ? "!" : "") +
           "{" + Dump(t->RecInstance) + "}" + Dump(t->RecParameters);
      break;
    }
    default: break;
  }
  r += "(";
  for (PConsolidatedRecordLinkRecord l = E->RecChildLinks; l != nullptr; l = l->RecNext)
    r += (l == E->RecChildLinks ? "" : " ") + Dump(l->RecItem);
  return r + ")";
}

// The outcome of parsing Text as Kind: "ok" with the tree; "ambiguous"; or "error" with the report the
// system shows for it (a second parse with best-matching paths: position and expected items); or
// "raised" with the message of an error the handlers raised.
inline std::string Outcome(TCodeParser& Parser, std::u16string_view Text, TGrammarKind Kind, TParseOptions Options,
                           IIdentifierInfoProvider* Provider) {
  const UnicodeString code(Text.data(), Text.size());
  struct THeld {
    TCodeParser& Parser;
    PParsedExpression Parsed = nullptr;
    ~THeld() {
      if (Parsed != nullptr) Parser.FreeParsedExpression(Parsed);
    }
  };
  try {
    THeld r{Parser, Parser.ParseCode(code, Kind, Options, Provider)};
    const PParsedExpression p = r.Parsed;
    std::string s = std::to_string(p->RecResultCount) + ":";
    if (p->RecParseResult == prSuccess) return s + "ok " + Dump(p->RecCodeElement);
    if (p->RecParseResult == prAmbiguous) return s + "ambiguous";
    THeld again{Parser, Parser.ParseCode(code, Kind, Options + TParseOptions{poRegisterBestMatchingPath}, Provider)};
    TMuliLineCodeReporter reporter;
    return s + "error @" + std::to_string(again.Parsed->RecBestMatchingCharIndex) + " " +
           Utf8(reporter.ReportParsedExpression(Parser, again.Parsed).view());
  } catch (const Exception& e) {
    return "raised " + Utf8(e.Message().view());
  }
}

// Empty where Parser gives the same outcome with its common-shape reading as through its engine alone;
// else both outcomes. The parser's setting is left as it was.
inline std::string FastFullDifference(TCodeParser& Parser, std::u16string_view Text, TGrammarKind Kind,
                                      TParseOptions Options, IIdentifierInfoProvider* Provider) {
  const bool was = Parser.FastPath();
  Parser.SetFastPath(true);
  const std::string fast = Outcome(Parser, Text, Kind, Options, Provider);
  Parser.SetFastPath(false);
  const std::string full = Outcome(Parser, Text, Kind, Options, Provider);
  Parser.SetFastPath(was);
  if (fast == full) return {};
  return "fast: " + fast + "\nfull: " + full;
}

}  // namespace Vesk::ParseOutcome
