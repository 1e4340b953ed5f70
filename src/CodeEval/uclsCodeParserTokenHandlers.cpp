/*
 * Turns the replayed steps of token grammars into single code elements: white space, quoted
 * strings, identifiers, reserved words and natural numbers. One handler object serves every
 * replay, so each handler resets its own state in StartGrammar. Its events then read each step's
 * character or consolidated element through the GetPath readers and accumulate text or digits.
 * EndGrammar allocates the one resulting element from the shared allocator. Failures are reported
 * through ParseResult, except an allocation failure while collecting a word, which throws;
 * identifiers and quoted strings reuse the strings of recent spellings through TRecentStrings.
 */
#include "CodeEval/uclsCodeParserTokenHandlers.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "Utils/uclsDecimalUtils.h"

namespace Vesk {

// ---- TEventHandler ------------------------------------------------------------------------------

void TEventHandler::StartGrammar(PPath, TParseResult&) {}
void TEventHandler::ClearGrammar() {}
bool TEventHandler::PassesUp(PCodeElement) const noexcept { return false; }

// Sets prInvalidToken unconditionally, whatever the character, so any path reaching this event
// fails.
void TEventHandler::HandleInvalidChar(PPath, PTransition, TParseResult& ParseResult) { ParseResult = prInvalidToken; }

// The default refuses every run, so the engine calls the per-character event once for each
// character.
bool TEventHandler::HandleCharRun(PPath, PTransition, std::u16string_view, TParseResult&) { return false; }

// A code unit above 255 does not fit the byte and is reported as prInternalError; a zero character
// has already failed in GetPathChar.
bool TEventHandler::GetPathAnsiChar(PPath Path, TParseResult& ParseResult, char& Value) {
  char16_t c;
  if (!GetPathChar(Path, ParseResult, c)) return false;
  if (c > 255) {
    ParseResult = prInternalError;
    return false;
  }
  Value = static_cast<char>(c);
  return true;
}

// Reads the step's consolidated element, which must be a boxed value constant holding a whole
// number that fits int64; anything else, such as a UInt64 of 9223372036854775808, falls through to
// prInternalError.
bool TEventHandler::GetPathInt64(PPath Path, TParseResult& ParseResult, int64_t& Value) {
  constexpr uint64_t cMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  PCodeElement e = Path->RecConsolidatedElement;
  if (e != nullptr && e->RecType == etBoxedValueConst && e->RecBoxedValueConst != nullptr) {
    const TBoxedValue& v = e->RecBoxedValueConst->RecVarData;
    switch (v.VType) {
      case bxUInt32: Value = v.VUInt32; return true;
      case bxInt32: Value = v.VInt32; return true;
      case bxInt64: Value = v.VInt64; return true;
      case bxUInt64:
        if (v.VUInt64 <= cMax) {
          Value = static_cast<int64_t>(v.VUInt64);
          return true;
        }
        break;
      case bxDecimal:
      case bxDecimalQuantity: {
        const TDecimal& d = v.VType == bxDecimal ? v.VDecimal : v.VDecimalQuantity.RecValue;
        uint64_t magnitude = 0;
        // The magnitude is taken unsigned and the sign applied afterwards from RecSign; a
        // magnitude no larger than cMax negates without overflow.
        if (d.IntValueNS(magnitude) == cOk && magnitude <= cMax) {
          Value = d.RecSign < 0 ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
          return true;
        }
        break;
      }
      default: break;
    }
  }
  ParseResult = prInternalError;
  return false;
}

bool TEventHandler::GetPathWord(PPath Path, TParseResult& ParseResult, uint16_t& Value) {
  int64_t v;
  if (!GetPathInt64(Path, ParseResult, v)) return false;
  // Out of range gives prCharacterOverflow rather than prInternalError; HandleNumChar relies on
  // that difference to retry as a code point.
  if (v < 0 || v > 65535) {
    ParseResult = prCharacterOverflow;
    return false;
  }
  Value = static_cast<uint16_t>(v);
  return true;
}

bool TEventHandler::GetPathCardinal(PPath Path, TParseResult& ParseResult, uint32_t& Value) {
  int64_t v;
  if (!GetPathInt64(Path, ParseResult, v)) return false;
  if (v < 0 || v > 4294967295) {
    ParseResult = prCharacterOverflow;
    return false;
  }
  Value = static_cast<uint32_t>(v);
  return true;
}

// ---- white space and null -----------------------------------------------------------------------

void TWhiteSpaceHandler::EndGrammar(TParseResult&, PCodeElement& ConsolidatedElement) {
  ConsolidatedElement = FConsolidatedElementRecordAllocater->New(etWhiteSpace);
}

// Null yields the same white-space element as white space does.
void TNullHandler::EndGrammar(TParseResult&, PCodeElement& ConsolidatedElement) {
  ConsolidatedElement = FConsolidatedElementRecordAllocater->New(etWhiteSpace);
}

// ---- quoted strings -----------------------------------------------------------------------------

void TRecentStrings::Share(UnicodeString& Target, std::u16string_view Text) {
  // Empty texts and texts longer than cMaxLength get a string of their own and leave every slot
  // untouched.
  const std::size_t n = Text.size();
  if (n == 0 || n > cMaxLength) {
    Target = UnicodeString(Text.data(), n);
    return;
  }
  // The slot comes from the length and the first, last and middle characters; for "ab": 2*31 +
  // 97*7 + 98*13 + 98 = 2113, and 2113 % 256 = 65.
  UnicodeString& slot = FSlots[(n * 31u + Text[0] * 7u + Text[n - 1] * 13u + Text[n / 2]) % cSlots];
  // Same length, then the characters (an empty slot has neither); the texts are short, so they are
  // compared here, four at a time, rather than through a call.
  bool same = slot.size() == n;
  if (same) {
    const char16_t* a = slot.data();
    const char16_t* b = Text.data();
    std::size_t i = 0;
    // Each memcpy moves eight bytes, four char16_t, without depending on the alignment of either
    // buffer.
    for (; same && i + 4 <= n; i += 4) {
      uint64_t x, y;
      std::memcpy(&x, a + i, sizeof x);
      std::memcpy(&y, b + i, sizeof y);
      same = x == y;
    }
    for (; same && i < n; ++i) same = a[i] == b[i];
  }
  // On a clash or a new spelling the slot is replaced; either way Target ends up sharing the
  // slot's string.
  if (!same) slot = UnicodeString(Text.data(), n);
  Target = slot;
}

TQuotedStringHandler::TQuotedStringHandler(TCodeElementRecordAllocater& AConsolidatedElementRecordAllocater)
    : TEventHandler(AConsolidatedElementRecordAllocater), FStringBuilder(New<TUnicodeStringStream>()) {}

// The builder is emptied here because the same handler replays every quoted string.
void TQuotedStringHandler::StartGrammar(PPath, TParseResult&) { FStringBuilder->Clear(); }

void TQuotedStringHandler::HandleChar(PPath Path, PTransition, TParseResult& ParseResult) {
  char16_t c;
  if (GetPathChar(Path, ParseResult, c)) FStringBuilder->WriteChar(c);
}

bool TQuotedStringHandler::HandleCharRun(PPath, PTransition Transition, std::u16string_view Chars,
                                         TParseResult& ParseResult) {
  // Only plain quoted-string characters are taken as a run; any other transition falls back to the
  // per-character event.
  if (Transition->RecTransitionKind != CodeEval::tkQuotedStringChar) return false;
  // A NUL is refused as HandleChar refuses it (0 marks the end of the text), after what comes before it.
  const std::size_t nul = Chars.find(u'\0');
  FStringBuilder->WriteChars(Chars.data(), static_cast<int32_t>(nul == Chars.npos ? Chars.size() : nul));
  if (nul != Chars.npos) ParseResult = prInternalError;
  return true;
}

// Tries the number as one UTF-16 unit first and retries as a code point only on
// prCharacterOverflow; other failures keep their result.
void TQuotedStringHandler::HandleNumChar(PPath Path, PTransition, TParseResult& ParseResult) {
  constexpr uint32_t cMaxCodePoint = 0x10FFFF;
  uint16_t unit;
  if (GetPathWord(Path, ParseResult, unit)) {
    // Codes of the surrogate range append a lone surrogate, as written.
    FStringBuilder->WriteChar(static_cast<char16_t>(unit));
    return;
  }
  if (ParseResult != prCharacterOverflow) return;
  // GetPathWord left prCharacterOverflow in the result; it is cleared so the retry starts from
  // success.
  ParseResult = prSuccess;
  uint32_t code;
  if (!GetPathCardinal(Path, ParseResult, code)) return;
  if (code > cMaxCodePoint) {
    ParseResult = prCharacterOverflow;
    return;
  }
  // Example: #128512 (0x1F600) gives (0x7D + 0xD7C0) = 0xD83D and (0x200 | 0xDC00) = 0xDE00.
  const char16_t pair[2] = {static_cast<char16_t>((code >> 10) + 55232), static_cast<char16_t>((code & 1023) | 56320)};
  FStringBuilder->WriteChars(pair, 2);
}

void TQuotedStringHandler::EndGrammar(TParseResult&, PCodeElement& ConsolidatedElement) {
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etBoxedValueConst);
  UnicodeString text;
  // The builder's buffer is viewed with its Count, and the recent-strings cache decides whether a
  // new string is allocated.
  FRecentTexts.Share(text, {FStringBuilder->Buffer(), static_cast<std::size_t>(FStringBuilder->Count())});
  e->RecBoxedValueConst->RecVarData.SetUnicodeString(std::move(text));
  ConsolidatedElement = e;
}

// ---- identifiers and reserved words -------------------------------------------------------------

TWordCollectingHandler::~TWordCollectingHandler() { std::free(FWideStringData); }

void TWordCollectingHandler::StartGrammar(PPath Path, TParseResult&) {
  // The guard comes from the transition that entered the grammar; with none, the guard is null.
  FGuardData = Path->RecTransition != nullptr ? Path->RecTransition->RecGuardData : nullptr;
  // Only the count is reset; the buffer and its capacity are kept for the next word.
  FCount = 0;
}

void TWordCollectingHandler::HandleChar(PPath Path, PTransition, TParseResult& ParseResult) {
  char16_t c;
  if (!GetPathChar(Path, ParseResult, c)) return;
  // Grows by cWordBufferGrowth characters; realloc leaves the old buffer in place on failure, and
  // the thrown bad_alloc aborts the whole parse.
  if (FCount == FCapacity) {
    const int32_t capacity = FCapacity + cWordBufferGrowth;
    void* grown = std::realloc(FWideStringData, static_cast<std::size_t>(capacity) * sizeof(char16_t));
    if (grown == nullptr) throw std::bad_alloc();
    FWideStringData = static_cast<char16_t*>(grown);
    FCapacity = capacity;
  }
  FWideStringData[FCount++] = c;
}

void TIdentifierHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  TReservedWordKind kind;
  // A reserved spelling fails as prReservedWordAsIdentifier unless the guard accepts that word; a
  // null guard accepts none.
  if (FReservedWordsRegister->FindReservedWord(Text(), kind) &&
      (FGuardData == nullptr || !FGuardData->RecAcceptableReservedWords.Contains(kind))) {
    ParseResult = prReservedWordAsIdentifier;
    return;
  }
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etIdentifier);
  FRecentNames.Share(e->RecIdentifier->RecIdentifier, Text());
  ConsolidatedElement = e;
}

// Applies the same rule as EndGrammar but reports refusal by returning nullptr instead of setting
// a result.
PCodeElement TIdentifierHandler::IdentifierElement(std::u16string_view Text, PGuardData GuardData) {
  TReservedWordKind kind;
  if (FReservedWordsRegister->FindReservedWord(Text, kind) &&
      (GuardData == nullptr || !GuardData->RecAcceptableReservedWords.Contains(kind)))
    return nullptr;
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etIdentifier);
  FRecentNames.Share(e->RecIdentifier->RecIdentifier, Text);
  return e;
}



void TReservedWordHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  TReservedWordKind kind;
  // Here, unlike identifiers, a null guard accepts every reserved word; an unknown spelling fails
  // as prInvalidToken.
  if (!FReservedWordsRegister->FindReservedWord(Text(), kind) ||
      (FGuardData != nullptr && !FGuardData->RecAcceptableReservedWords.Contains(kind))) {
    ParseResult = prInvalidToken;
    return;
  }
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etReservedWord);
  e->RecReservedWord = kind;
  ConsolidatedElement = e;
}

// ---- natural numbers ----------------------------------------------------------------------------

void TNaturalNumberHandler::StartGrammar(PPath, TParseResult&) {
  // Reset per replay, since one handler reads every number.
  FNumber = 0;
  FNumberOverFlowed = false;
}

void TNaturalNumberHandler::HandleDigitBase0(PPath Path, PTransition, TParseResult& ParseResult) {
  // cLastSafe is the largest value that can be multiplied by 10 without wrapping; at
  // 1844674407370955161, digits 0 to 5 still fit, but 6 to 9 overflow.
  constexpr uint64_t cLastSafe = 0x1999999999999999;  // 10 x this + 9 may still wrap; checked below
  int32_t d;
  if (!GetPathDigit(Path, u'0', ParseResult, d)) return;
  if (d < 0 || d > 9) {
    ParseResult = prInternalError;
    return;
  }
  // Later digits are still checked, but their values are ignored; EndGrammar turns the noted
  // overflow into prUInt64Overflow.
  if (FNumberOverFlowed) return;
  // A decimal overflow is only noted: the digits that follow are still part of this number.
  if (FNumber <= cLastSafe && FNumber * 10 <= std::numeric_limits<uint64_t>::max() - static_cast<uint64_t>(d))
    FNumber = FNumber * 10 + static_cast<uint64_t>(d);
  else
    FNumberOverFlowed = true;
}

// The digit value is the character minus Base plus Offset, for example 'c' with base 'a' and
// offset 10 gives 12. Unlike decimal, hex overflow fails at once: the value must be below 2^60
// before the shift, allowing 16 significant hex digits.
void TNaturalNumberHandler::AddHexDigit(PPath Path, char16_t Base, int32_t Offset, int32_t Low, int32_t High,
                                        TParseResult& ParseResult) {
  int32_t d;
  if (!GetPathDigit(Path, Base, ParseResult, d)) return;
  d += Offset;
  if (d < Low || d > High) {
    ParseResult = prInternalError;
    return;
  }
  if (FNumber < (uint64_t(1) << 60))
    FNumber = FNumber * 16 + static_cast<uint64_t>(d);
  else
    ParseResult = prUInt64Overflow;
}

void TNaturalNumberHandler::HandleHexDigitBase0(PPath Path, PTransition, TParseResult& ParseResult) {
  AddHexDigit(Path, u'0', 0, 0, 9, ParseResult);
}
void TNaturalNumberHandler::HandleHexDigitBaseLowerCaseA(PPath Path, PTransition, TParseResult& ParseResult) {
  AddHexDigit(Path, u'a', 10, 10, 15, ParseResult);
}
void TNaturalNumberHandler::HandleHexDigitBaseUpperCaseA(PPath Path, PTransition, TParseResult& ParseResult) {
  AddHexDigit(Path, u'A', 10, 10, 15, ParseResult);
}

void TNaturalNumberHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  if (FNumberOverFlowed) {
    ParseResult = prUInt64Overflow;
    return;
  }
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etBoxedValueConst);
  TBoxedValue& v = e->RecBoxedValueConst->RecVarData;
  // Values up to 4294967295 are boxed as UInt32, larger ones as UInt64.
  if (FNumber <= 4294967295u) {
    v.VUInt32 = static_cast<uint32_t>(FNumber);
    v.VType = bxUInt32;
  } else {
    v.VUInt64 = FNumber;
    v.VType = bxUInt64;
  }
  ConsolidatedElement = e;
}

// ---- reserved-word recognisers ------------------------------------------------------------------

void TReservedWordExpandedHandler::StartGrammar(PPath Path, TParseResult&) {
  FGuardData = Path->RecTransition != nullptr ? Path->RecTransition->RecGuardData : nullptr;
}

void TReservedWordExpandedHandler::HandleEnding(PPath, PTransition Transition, TParseResult&) {
  // The kind of the word comes from the ending transition, not from the characters read.
  FReservedWordKind = Transition->RecReservedWord;
}

void TReservedWordExpandedHandler::EndGrammar(TParseResult& ParseResult, PCodeElement& ConsolidatedElement) {
  // A null guard accepts every word; otherwise a word outside the guard's set fails as
  // prInvalidToken.
  if (FGuardData != nullptr && !FGuardData->RecAcceptableReservedWords.Contains(FReservedWordKind)) {
    ParseResult = prInvalidToken;
    return;
  }
  PCodeElement e = FConsolidatedElementRecordAllocater->New(etReservedWord);
  e->RecReservedWord = FReservedWordKind;
  ConsolidatedElement = e;
}

}  // namespace Vesk
