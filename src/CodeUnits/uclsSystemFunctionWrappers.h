// The most basic global names of the expression language: the Boolean and Variant constants, casts, the
// properties of every Decimal, Quantity and DecimalQuantity value, formatting and text-code functions,
// value tests, flag functions, environment procedures and the mathematics functions.
//
// Three registration routines: RegisterSystemFunctions (constants, formatting, value tests, flags,
// environment, base-type properties), RegisterMathFunctions and RegisterEncodeFiletimeFunction, each
// called once by the start-up registration sequence in that order.
#pragma once

#include "Platform/Core/SysUtils.h"

namespace Vesk {

class TIdentifierRegister;
class TStructuredTypeIdentifierRegistration;

void RegisterSystemFunctions(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR);
void RegisterMathFunctions(TIdentifierRegister& Register, TStructuredTypeIdentifierRegistration& STR);
void RegisterEncodeFiletimeFunction(TIdentifierRegister& Register,
                                    TStructuredTypeIdentifierRegistration& STR);

// The two format-settings records that RegisterSystemFunctions builds: the locale settings (formatting
// functions) and the code settings ("." as decimal separator, for "FloatToCode"). Nothing changes them
// after registration.
const TFormatSettings& LocaleFormatSettings() noexcept;
const TFormatSettings& CodeFormatSettings() noexcept;

}  // namespace Vesk
