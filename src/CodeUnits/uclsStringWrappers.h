// Basic text functions over both string widths: substrings, lengths, emptiness tests, replacement,
// character access and character codes.
#pragma once

#include "Platform/Core/Strings.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

void RegisterStringFunctions(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR);

// The runtime's replace: the first occurrence of OldPattern (every one with ReplaceAll) replaced by
// NewPattern, case ignored by simple case folding with IgnoreCase (8-bit text is read in code page
// 1252). An empty OldPattern replaces nothing.
UnicodeString StringReplace(const UnicodeString& Source, std::u16string_view OldPattern,
                            std::u16string_view NewPattern, bool ReplaceAll, bool IgnoreCase);
AnsiString StringReplace(const AnsiString& Source, std::string_view OldPattern, std::string_view NewPattern,
                         bool ReplaceAll, bool IgnoreCase);

// Whether Pattern occurs in Text (case ignored as above); an empty Pattern occurs nowhere.
bool ContainsString(std::u16string_view Text, std::u16string_view Pattern, bool IgnoreCase);
bool ContainsString(std::string_view Text, std::string_view Pattern, bool IgnoreCase);

}  // namespace Vesk
