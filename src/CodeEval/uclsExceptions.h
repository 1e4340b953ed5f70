// The exception tree of the expression engine. ECodeEvaluationException is its root and is never
// raised itself; each subclass carries a message only.
//
// The runtime layer already has an EInvalidOperation of its own, so the engine's classes live in the
// nested namespace CodeEval; the engine's code names them unqualified from inside that namespace or as
// CodeEval::EInvalidOperation.
#pragma once

#include "Platform/Core/Exceptions.h"

namespace Vesk::CodeEval {

VESK_EXCEPTION(ECodeEvaluationException, Exception)
VESK_EXCEPTION(ENotImplemented, ECodeEvaluationException)
VESK_EXCEPTION(EInvalidParameters, ECodeEvaluationException)
VESK_EXCEPTION(EInvalidParameterValue, ECodeEvaluationException)
VESK_EXCEPTION(EInvalidOperation, ECodeEvaluationException)
VESK_EXCEPTION(EInvalidAssignment, ECodeEvaluationException)
VESK_EXCEPTION(ECodeEvalaluationFatalException, ECodeEvaluationException)
VESK_EXCEPTION(ECodeEvaluator, ECodeEvaluationException)
VESK_EXCEPTION(EConstantInit, ECodeEvaluationException)
VESK_EXCEPTION(ESelfReference, ECodeEvaluationException)
VESK_EXCEPTION(EFunctionResultError, ECodeEvaluationException)
VESK_EXCEPTION(EDesignatorError, ECodeEvaluationException)
VESK_EXCEPTION(EUnitError, ECodeEvaluationException)

}  // namespace Vesk::CodeEval
