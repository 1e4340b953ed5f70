// The exception tree of the identifier register. The names of the expression engine's classes recur
// here (EInvalidOperation), so these live in the nested namespace IdentReg.
#pragma once

#include "Platform/Core/Exceptions.h"

namespace Vesk::IdentReg {

VESK_EXCEPTION(EIdentifierRegisterException, Exception)
VESK_EXCEPTION(EDataClassInvalidOperation, EIdentifierRegisterException)
VESK_EXCEPTION(EDataClassAcquireValueFailure, EIdentifierRegisterException)
VESK_EXCEPTION(EIdentifierRegister, EIdentifierRegisterException)
VESK_EXCEPTION(EImportIdentifier, EIdentifierRegister)
VESK_EXCEPTION(EInvalidOperation, EIdentifierRegister)
VESK_EXCEPTION(EInvalidConstantExpression, EIdentifierRegister)
VESK_EXCEPTION(EDuplicateIdentifier, EIdentifierRegister)
VESK_EXCEPTION(EIdentifierNotUnique, EIdentifierRegister)
VESK_EXCEPTION(EInvalidType, EIdentifierRegister)
VESK_EXCEPTION(EIdentifierNotFound, EIdentifierRegister)
VESK_EXCEPTION(ECodeParsing, EIdentifierRegisterException)
VESK_EXCEPTION(ECodeEvaluation, EIdentifierRegisterException)
VESK_EXCEPTION(EIdentifierResolving, EIdentifierRegisterException)
VESK_EXCEPTION(EVirtualMethod, EIdentifierRegister)

// Keeps the report of a failed parse beside the one-line message; the exception dialog shows both.
class ECodeParsingExt : public ECodeParsing {
  VESK_CLASS(ECodeParsingExt, ECodeParsing)
  ECodeParsingExt(const UnicodeString& Message, const UnicodeString& MultiLineMessage)
      : ECodeParsing(Message), FMultiLineMessage(MultiLineMessage) {}
  [[noreturn]] void RaiseCopy() const override { throw *this; }
  const UnicodeString& MultiLineMessage() const noexcept { return FMultiLineMessage; }

 private:
  UnicodeString FMultiLineMessage;
};

}  // namespace Vesk::IdentReg
