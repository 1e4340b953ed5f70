// Parse results and code elements that scripts hold. A script keeps them as raw typed pointers into
// its parser's record pools, so every result a script's parser hands out is recorded with that parser,
// and every element handed to a script with the results it was reached through. A pointer that is no
// longer recorded (its result given back, its parser freed) or a result given back through another
// parser is refused before it is read. Any thread.
#pragma once

#include <vector>

#include "CodeEval/uclsCodeParserRecords.h"
#include "Platform/Core/TypInfo.h"

namespace Vesk {
class TCodeParser;
}

VESK_DECLARE_TYPEINFO(Vesk::TParsedExpression)
VESK_DECLARE_TYPEINFO(Vesk::TCodeElement)
VESK_DECLARE_TYPEINFO(Vesk::TGrammarKind)
VESK_DECLARE_TYPEINFO(Vesk::TElementType)

namespace Vesk::ScriptParseResults {

// Result, just made by Parser, is now held by a script.
void Add(const TCodeParser* Parser, PParsedExpression Result);
// Forgets Result when Parser made it and it is still held; false (nothing forgotten) otherwise.
bool Remove(const TCodeParser* Parser, PParsedExpression Result);
// Forgets every result Parser made and returns those still held, for the parser to free.
std::vector<PParsedExpression> RemoveParser(const TCodeParser* Parser);
bool IsLive(PParsedExpression Result) noexcept;

// Element, the root of the live Result, is handed to a script.
void AddRoot(PParsedExpression Result, PCodeElement Element);
// Child, a child of the live element Parent, is handed to a script; false when Parent is not live.
bool AddChild(PCodeElement Parent, PCodeElement Child);
bool IsLive(PCodeElement Element) noexcept;

}  // namespace Vesk::ScriptParseResults
