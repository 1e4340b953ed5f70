// Functions that choose among their arguments and evaluate only the ones they need: "Coalesce" (the
// first argument with a value), "IndexOf" (the position of a value in a list), "Test" (the position of
// the first true condition), "ListValue" (the list element at a position, with a default) and "IfElse".
// "ListValue" of "Test" with a default and one value per case is the script's lazy case expression.
#pragma once

namespace Vesk {

class TIdentifierRegister;

void RegisterCoalesceFunctionWrappers(TIdentifierRegister& Register);

}  // namespace Vesk
